/*
 * Settles how much of the score overlay to show, then draws it line by line into a bitmap. A
 * visible mode implies that game data exists, so the drawing uses it without another check. One
 * layout serves the whole pass, and a line's rectangle follows from that layout, its number and
 * its indent. Skipped teams and players take no number, so the lines stay packed. The one state
 * kept between frames is the installed cover query.
 */
#include "world_drawing/player_statistics_drawing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engine/data/game_data.h"
#include "engine/data/string_definitions.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/interface/interface.h"
#include "engine/interface/keyboard.h"
#include "engine/simulation/players/alliances.h"
#include "engine/simulation/players/player_statistics.h"
#include "engine/simulation/players/players.h"
#include "platform/hook_tables.h"

namespace
{
enum
{
	// The game is being played.
	GAME_PLAYED_STATE = 2,
	_game_option_no_score_overlay_flag = 0x8,
	// The clock's last quarter minute, the first five seconds of each minute and
	// of the game, and the last five before the limit show the title.
	FINAL_TICKS = 900,
	MINUTE_TICKS = 1800,
	SHOWN_TICKS = 150,
	STATE_NAME_ENTRY = 4,
	LIGHT_FILL = 0x8000,
	DARK_FILL = 0xE000,
	DARK_TEXT = 0x8000,
	TEXT_SIZE = 64,
	NUMBER_OF_FLAG_DIGITS = 9,
	NAME_GAP = 10,
	STAR_POINTS = 10
};

// A star in a 100-unit box, drawn 80% of the line's height.
constexpr point2d star_points[STAR_POINTS] = {
	{50, 0}, {62, 36}, {100, 36}, {70, 60}, {82, 100}, {50, 76}, {16, 100}, {30, 60}, {0, 36}, {38, 36}};

// The strings are borrowed from the caller and need to last only for the draw_score_line call. A
// null or empty string is left out, and a null fill leaves the line without a bar, as on the title
// line.
struct overlay_line
{
	const char *name;
	const char *score;
	const char *right;
	const rgb_color *fill;
	bool alive;
	bool indented;
	bool title;
	int16_t team_index;
};

struct overlay_layout
{
	bitmap_definition *destination;
	int16_t column_width;
	// Still in full-size pixels: get_score_overlay_line_rectangle halves it when halved is set, so
	// it must not be halved before.
	int16_t covered;
	bool halved;
	int16_t font;
	rgb_color text_color;
};

struct score_overlay_globals_data
{
	score_overlay_cover_query covered_height;
};
score_overlay_globals_data score_overlay_globals = {nullptr};

void describe_score_overlay_hooks(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(visitor, context, "score_overlay_cover_query", score_overlay_globals, covered_height);
}

// The value is not read; initializing it is what registers the hook table at program start-up.
[[maybe_unused]] const bool score_overlay_hooks_described = register_hook_table(describe_score_overlay_hooks);

int16_t covered_height(void)
{
	return score_overlay_globals.covered_height ? std::max<int16_t>(0, score_overlay_globals.covered_height()) : 0;
}

bool team_is_alive(int16_t team_index)
{
	return !(get_team_data(team_index)->flags & _team_eliminated_flag);
}

int16_t scaled(int16_t value, bool halved)
{
	return halved ? int16_t(value / 2) : value;
}

// Shrinks the star about the box's middle before scaling it: with size 22, x = 0 becomes 10 and
// lands 2 pixels from left, and x = 100 becomes 90 and lands 19 pixels from it.
void draw_ally_star(const overlay_layout &layout, const rectangle2d &clip, int16_t left, int16_t top, int16_t size,
	const rgb_color *color)
{
	point2d points[STAR_POINTS];
	for (int i = 0; i < STAR_POINTS; ++i)
		points[i] = {int16_t(left + ((star_points[i].x - 50) * 80 / 100 + 50) * size / 100),
			int16_t(top + ((star_points[i].y - 50) * 80 / 100 + 50) * size / 100)};
	// The star is filled as a fan of triangles from its middle: the filler takes convex shapes only.
	const point2d middle = {int16_t(left + size / 2), int16_t(top + size / 2)};
	for (int i = 0; i < STAR_POINTS; ++i)
	{
		const point2d triangle[3] = {middle, points[i], points[(i + 1) % STAR_POINTS]};
		fill_polygon(layout.destination, color, &clip, 0, nullptr, triangle, 3);
	}
	frame_polygon(layout.destination, &layout.text_color, &clip, 0, nullptr, points, STAR_POINTS);
}

// Works from left to right through score column, ally stars and name, with the share set against
// the right edge; the name gets what the others leave. With a full-size box from 5 to 345, a
// column of 50, one star of 22 and a share 40 pixels wide, the name runs from 77 to 295.
void draw_score_line(const overlay_layout &layout, int16_t line_number, const overlay_line &line)
{
	bitmap_definition *destination = layout.destination;
	rectangle2d box = get_score_overlay_line_rectangle(
		line_number, line.indented, layout.column_width, destination->height, layout.covered, layout.halved);
	const rectangle2d screen = {0, 0, destination->height, destination->width};
	rectangle2d clip;
	if (!intersect_rectangle2d(&box, &screen, &clip)) return;
	const uint16_t text_translucency = line.alive || line.title ? 0 : DARK_TEXT;
	if (line.fill)
	{
		const uint16_t shade = line.alive ? LIGHT_FILL : DARK_FILL;
		fill_rectangle(destination, line.fill, &box, &clip, shade, get_transparency_table(0));
	}
	if (layout.font == NONE) return;
	const int32_t flags = _text_vertically_centered_flag | _text_shadow_flag;
	const int16_t height = int16_t(box.bottom - box.top);
	int16_t x = box.left;
	// A team line keeps its score column even when the score is empty, so stars and names start at
	// the same x on each team line of a column.
	if (!line.indented)
	{
		const rectangle2d score = {box.top, x, box.bottom, int16_t(x + layout.column_width)};
		if (line.score && line.score[0])
			draw_text(destination, nullptr, &score, &clip, layout.font, int16_t(NONE), &layout.text_color, line.score,
				flags, text_translucency);
		x = score.right;
		if (!line.title && line.team_index != NONE)
			for (int16_t other = 0; other < get_team_count(); ++other)
			{
				if (other == line.team_index || !teams_are_allied(line.team_index, other)) continue;
				const team_data *ally = get_team_data(other);
				if (ally->captain < 0 || ally->captain >= get_player_count()) continue;
				draw_ally_star(
					layout, clip, x, box.top, height, &get_player_data(ally->captain)->appearance.primary_color);
				x = int16_t(x + height);
			}
	}
	int32_t right_width = 0;
	if (line.right && line.right[0])
	{
		right_width = get_text_width(layout.font, int16_t(NONE), line.right);
		draw_text(destination, nullptr, &box, &clip, layout.font, int16_t(NONE), &layout.text_color, line.right,
			flags | _text_right_justified_flag, text_translucency);
	}
	// The right edge is held at x or beyond, so when stars and share use up the box the name's
	// rectangle is empty rather than reversed.
	const rectangle2d name = {
		box.top, x, box.bottom, int16_t(std::max<int32_t>(x, box.right - right_width - (right_width ? NAME_GAP : 0)))};
	rectangle2d name_clip;
	if (line.name && line.name[0] && intersect_rectangle2d(&name, &clip, &name_clip))
		draw_text(destination, nullptr, &name, &name_clip, layout.font, int16_t(NONE), &layout.text_color, line.name,
			flags, text_translucency);
}

// The buffer must hold TEXT_SIZE characters. Division drops the fraction, so 2 of 3 gives 66%, and
// a total of 0 gives 0% instead of dividing by it.
void format_share(char *text, int64_t part, int64_t total)
{
	std::snprintf(text, TEXT_SIZE, "%d%%", total == 0 ? 0 : int(part * 100 / total));
}
} // namespace

void install_score_overlay_cover_query(score_overlay_cover_query query)
{
	score_overlay_globals.covered_height = query;
}

// The order settles overlapping cases: the hiding tests come first, so the option flag wins even
// over the held key, and the every-team test precedes the title test, so the opening ticks show
// all the teams.
int16_t get_player_statistics_overlay_mode(void)
{
	const game_data *game = get_game_data();
	if (!game || game->front_end_state != GAME_PLAYED_STATE || !player_statistics_initialized())
		return _score_overlay_hidden;
	if (get_player_statistics_score_pass_count() < 1 || (game->option_flags & _game_option_no_score_overlay_flag))
		return _score_overlay_hidden;
	if (game->game_time < SHOWN_TICKS || key_is_down(SCORE_OVERLAY_KEY_CODE) || (game->flags.load() & _game_ended_flag))
		return _score_overlay_every_team;
	const int32_t remaining = game->phase_countdown;
	const int16_t state = game->game_phase;
	// In a timed game with 9100 ticks left of 18000, 9100 % 1800 is 100 and the title shows; with
	// 9300 left the remainder is 300 and it stays hidden unless the game is won. An untimed game
	// reaches the title only through the won flag, and other phases show it throughout.
	if ((state != _game_phase_untimed && state != _game_phase_timed) ||
		(state == _game_phase_timed &&
			(remaining < FINAL_TICKS || remaining % MINUTE_TICKS < SHOWN_TICKS ||
				game->time_limit - remaining < SHOWN_TICKS)) ||
		(game->flags.load() & _game_won_flag))
		return _score_overlay_title_only;
	return _score_overlay_hidden;
}

int16_t get_score_overlay_column_width(int16_t type)
{
	switch (type)
	{
	case _net_game_body_count:
	case _net_game_territories:
	case _net_game_captures: return 50;
	case _net_game_steal_the_bacon:
	case _net_game_last_man_on_the_hill:
	case _net_game_capture_the_flag:
	case _net_game_balls_on_parade: return 20;
	case _net_game_scavenger_hunt:
	case _net_game_flag_rally: return 130;
	case _net_game_king_of_the_hill: return 60;
	case _net_game_stampede:
	case _net_game_assassination: return 40;
	case _net_game_hunting: return 35;
	default: return 0;
	}
}

rectangle2d get_score_overlay_line_rectangle(
	int16_t line, bool indented, int16_t column_width, int16_t destination_height, int16_t covered, bool halved)
{
	const int16_t height = scaled(SCORE_OVERLAY_LINE_HEIGHT, halved);
	const int16_t margin = halved ? int16_t(2) : int16_t(SCORE_OVERLAY_MARGIN);
	const int16_t column = scaled(column_width, halved);
	const int16_t width = int16_t(column + scaled(SCORE_OVERLAY_LINE_WIDTH, halved));
	// The columns run down the part of the view the interface leaves open.
	const int32_t first_top = std::clamp<int32_t>(scaled(covered, halved), 0, destination_height) + margin;
	// At least one row, even when the covered part leaves no room; otherwise the line number could
	// be divided by zero or by a negative count.
	const int32_t rows = std::max<int32_t>(1, (destination_height - first_top) / (height + margin));
	const int32_t row = line % rows, column_number = line / rows;
	const int32_t left = margin + column_number * (width + margin);
	const int32_t top = first_top + row * (height + margin);
	rectangle2d box = {int16_t(top), int16_t(left), int16_t(top + height), int16_t(left + width)};
	// An indented box ends 5 pixels beyond the team line's right edge (2 when halved), which just
	// fills the margin and stays off the next column.
	if (indented)
	{
		box.left = int16_t(left + column + scaled(SCORE_OVERLAY_INDENT, halved));
		box.right = int16_t(box.left + scaled(SCORE_OVERLAY_INDENTED_WIDTH, halved));
	}
	return box;
}

// The size must be at least 1, since the text is emptied before anything else; a bad team index,
// an unknown type or a suppressed zero score then leaves it empty.
void format_score_overlay_text(char *text, int32_t size, int16_t type, int16_t team_index)
{
	text[0] = 0;
	if (team_index < 0 || team_index >= get_team_count()) return;
	const team_data *team = get_team_data(team_index);
	const int32_t score = team->score;
	switch (type)
	{
	case _net_game_body_count: std::snprintf(text, size_t(size), "%d", score); break;
	case _net_game_steal_the_bacon:
	case _net_game_last_man_on_the_hill:
	case _net_game_capture_the_flag:
	case _net_game_balls_on_parade:
		if (score != 0) std::snprintf(text, size_t(size), "%s", get_check_mark_string());
		break;
	case _net_game_scavenger_hunt:
	case _net_game_flag_rally:
		// An untouched flag takes a space, so each digit keeps its place: bits 0 and 2 give "1 3"
		// followed by six spaces. The size test keeps room for one more character and the
		// terminator.
		for (int flag = 1; flag <= NUMBER_OF_FLAG_DIGITS && int32_t(std::strlen(text)) + 2 < size; ++flag)
		{
			const size_t used = std::strlen(text);
			if (team->numbered_flags_touched & (1u << (flag - 1)))
				std::snprintf(text + used, size_t(size) - used, "%d", flag);
			else
				std::snprintf(text + used, size_t(size) - used, " ");
		}
		break;
	case _net_game_territories:
	case _net_game_captures:
	case _net_game_stampede:
	case _net_game_assassination:
	case _net_game_hunting:
		if (score != 0) std::snprintf(text, size_t(size), "%d", score);
		break;
	case _net_game_king_of_the_hill:
		// The score is in ticks, 30 to a second: 4530 gives 4530 / 1800 = 2 and 151 % 60 = 31,
		// shown as 02:31.
		if (score != 0) std::snprintf(text, size_t(size), "%02d:%02d", score / 1800, (score / 30) % 60);
		break;
	default: break;
	}
}

void draw_player_statistics_overlay_into(bitmap_definition *destination)
{
	const int16_t mode = get_player_statistics_overlay_mode();
	if (mode == _score_overlay_hidden || !destination) return;
	const game_data *game = get_game_data();
	const int16_t type = game->net_game_type;
	overlay_layout layout = {destination, get_score_overlay_column_width(type), covered_height(),
		(destination->flags & _pixel_doubled_bitmap_flag) != 0, int16_t(NONE), {0xFFFF, 0xFFFF, 0xFFFF, 0}};
	if (interface_definition_loaded())
	{
		layout.font = get_interface_font(layout.halved ? 2 : 1);
		get_interface_color(SCORE_OVERLAY_TEXT_COLOR, &layout.text_color);
	}
	char time_text[GAME_TIME_TEXT_SIZE];
	format_game_time_text(time_text);
	const char *title = get_game_type_name();
	if (game->game_phase == _game_phase_placement && (get_game_display_flags() & _game_display_custom_title_flag))
		title = get_string_from_list(load_string_list(four_cc("inne")), STATE_NAME_ENTRY);
	int16_t line_number = 0;
	draw_score_line(layout, line_number++, {title, nullptr, time_text, nullptr, true, false, true, int16_t(NONE)});
	if (mode != _score_overlay_every_team) return;
	const score_entry *entries = get_team_score_entries();
	const int16_t team_count = std::min<int16_t>(get_team_count(), MAXIMUM_STATISTICS_TEAMS);
	for (int16_t e = 0; e < team_count; ++e)
	{
		const score_entry &entry = entries[e];
		if (entry.index < 0 || entry.index >= get_team_count()) continue;
		const team_data *team = get_team_data(entry.index);
		if (team->member_count <= 0 || team->captain < 0 || team->captain >= get_player_count()) continue;
		const player_data *captain = get_player_data(team->captain);
		if ((captain->flags & _player_takes_no_part_flag) || captain->entry_value != 0) continue;
		const int64_t total = int64_t(entry.value_alive) + entry.value_lost;
		char share[TEXT_SIZE], score[TEXT_SIZE], name[PLAYER_NAME_LENGTH];
		format_share(share, entry.value_alive, total);
		format_score_overlay_text(score, sizeof(score), type, entry.index);
		// The precision stops the copy at PLAYER_NAME_LENGTH - 1 characters, even if the stored
		// name has no terminator. A team of one goes by the player's own name.
		std::snprintf(name, sizeof(name), "%.*s", int(PLAYER_NAME_LENGTH - 1),
			team->member_count == 1 ? captain->appearance.name : captain->appearance.team_name);
		const bool alive = team_is_alive(entry.index);
		draw_score_line(layout, line_number++,
			{name, score, share, &captain->appearance.primary_color, alive, false, false, entry.index});
		if (team->member_count <= 1) continue;
		const score_entry *players = get_player_score_entries();
		for (int16_t p = 0; p < std::min<int16_t>(get_player_count(), MAXIMUM_STATISTICS_PLAYERS); ++p)
		{
			const score_entry &member = players[p];
			if (member.index < 0 || member.index >= get_player_count()) continue;
			const player_data *player = get_player_data(member.index);
			if (player->team_index != entry.index || (player->flags & _player_takes_no_part_flag)) continue;
			char member_share[TEXT_SIZE], member_name[PLAYER_NAME_LENGTH];
			// Measured against the whole team's total, so with 60 alive and 40 lost, a player with
			// 20 alive shows 20% under the team's 60%.
			format_share(member_share, member.value_alive, total);
			std::snprintf(
				member_name, sizeof(member_name), "%.*s", int(PLAYER_NAME_LENGTH - 1), player->appearance.name);
			draw_score_line(layout, line_number++,
				{member_name, nullptr, member_share, &player->appearance.secondary_color, alive, true, false,
					entry.index});
		}
	}
}

void draw_player_statistics_overlay(view_data *view)
{
	if (view && view->screen) draw_player_statistics_overlay_into(view->screen);
}
