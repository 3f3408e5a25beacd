// The score overlay: over the finished frame of a game, a title line with the
// scoring rule's name and the clock, and (while the game starts, when the
// score key is held, or once the game is over) one line per team with its
// score, the stars of its allies, its share of the value still alive and its
// name, and under a team of several players one line per player. A render
// post effect, drawn every frame while its mode is not 0.
#pragma once

#include <cstdint>

#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmaps.h"

struct view_data;

enum
{
	PLAYER_STATISTICS_OVERLAY_PRIORITY = 2,
	// Keyboard key code that shows every team's line.
	SCORE_OVERLAY_KEY_CODE = 7,
	SCORE_OVERLAY_LINE_WIDTH = 290,
	SCORE_OVERLAY_LINE_HEIGHT = 22,
	SCORE_OVERLAY_MARGIN = 5,
	SCORE_OVERLAY_INDENT = 25,
	SCORE_OVERLAY_INDENTED_WIDTH = 270,
	SCORE_OVERLAY_TEXT_COLOR = 56
};

enum : int16_t
{
	_score_overlay_hidden = 0,
	_score_overlay_title_only,
	_score_overlay_every_team
};

// How far down the screen the game's interface covers the view along its
// top, in full-size screen pixels (0 when nothing does): the overlay's lines
// start below it. The game's front end installs it (null removes it).
typedef int16_t (*score_overlay_cover_query)(void);
void install_score_overlay_cover_query(score_overlay_cover_query query);

int16_t get_player_statistics_overlay_mode(void);
// The score column's width for a scoring rule (0 for an unknown one).
int16_t get_score_overlay_column_width(int16_t net_game_type);
// The rectangle of overlay line `line` in a destination of that height whose
// top `covered` full-size pixels are hidden by the interface.
rectangle2d get_score_overlay_line_rectangle(
	int16_t line, bool indented, int16_t column_width, int16_t destination_height, int16_t covered, bool halved);
// A team line's score text by scoring rule ("" when it shows none).
void format_score_overlay_text(char *text, int32_t size, int16_t net_game_type, int16_t team_index);
void draw_player_statistics_overlay(view_data *view);
// Into any bitmap (the view's screen in the game).
void draw_player_statistics_overlay_into(bitmap_definition *destination);
