// The sample data of the game's front end: the main menu ('imm6' dialog and
// pictures), the start and end pictures ('prsc', 'inee') with their picture
// dialog ('imdc'), the quit dialog ('qudi', pictures 'ingp'), the prologue
// and epilogue dialogs ('prdi', 'epdi'), the level chooser ('nega'), and the
// single-player level "l1": the scripted sample map with its name, prologue
// pictures and text, and epilogue pictures. Made with the engine's writers.
#pragma once

#include <vector>

#include "sample_data.h"
#include "sample_dialog_data.h"

// The front end's palette: a night sky, earth, gold and parchment, greys.
enum : uint8_t
{
	SKY = 0, // 0..63 dark to light
	EARTH = 64, // 64..127
	GOLD = 128, // 128..191
	GREY = 192 // 192..255 black to white
};
color_table front_end_palette(void);
// The colour `t` (0..1) of the way up one of the palette's ramps.
uint8_t ramp(uint8_t base, double t);
// A bevelled panel with a gold trim around `face`.
uint8_t paint_panel(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t face);

// The single-player level: the scripted map under the first level's id.
inline constexpr char SAMPLE_LEVEL_NAME[] = "l1";
inline constexpr char SAMPLE_LEVEL_TITLE[] = "The Ford at Scarwick";
// Seconds after which the prologue's pages change, as its sequence is named.
inline constexpr char SAMPLE_PROLOGUE_PAGE_TIMES[] = "4,4";
// The movies in the "cutscenes" folder: the game's intro (the name the front
// end plays) and the level's, before it and after it was won or lost.
inline constexpr char SAMPLE_INTRO_MOVIE[] = "prologue.smk";
inline constexpr const char *SAMPLE_LEVEL_MOVIES[3] = {"l1_prologue.smk", "l1_won.smk", "l1_lost.smk"};
// Seconds each movie lasts (the intro long enough to be seen being skipped).
inline constexpr int32_t SAMPLE_INTRO_MOVIE_SECONDS = 8;
inline constexpr int32_t SAMPLE_LEVEL_MOVIE_SECONDS = 3;

// The front end's dialogs and pictures (for the small install).
std::vector<sample_dialog_resource> make_sample_front_end_dialog_resources(void);
const std::vector<sample_tag> &get_sample_front_end_tags(void);

// Writes the intro and the level's movies into "cutscenes"; false when one
// can't be written.
bool write_sample_cutscene_movies(void);

// Builds the level as local tags: the map, its string list, prologue text
// and collections, marked as a single-player entry point. Its id, or NONE.
tag build_sample_single_player_level(void);

// Builds the tutorial the main menu starts: its map, name and prologue text
// (the level's prologue pictures). Its id, or NONE.
tag build_sample_tutorial_level(void);
