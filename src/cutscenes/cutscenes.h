// Cutscene movies: the front end's intro and the up to three movies a map
// names in its header (before its level, and after it won or lost), read from
// the "cutscenes" folder of the application folder and shown over the whole
// screen with their sound, until they end or a key or click skips them. A
// missing or damaged movie plays nothing, with a line in the log.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

struct platform_movie;
struct rgb_color;

// True when a movie was played (slot 0 before the level, 1 after it was won,
// 2 after it was lost).
bool play_map_cutscene(tag map, int16_t which_cutscene);
// `name` is a plain file name in "cutscenes"; volume 0..256.
bool play_cutscene_movie(const char *name, bool first_movie, int16_t volume);
// Shows the open movie's pictures at its pace with its sound until it ends
// or is skipped; false when it was skipped.
bool play_cutscene_movie_frames(platform_movie *movie, bool first_movie, int16_t volume);
bool cutscene_movie_exists(const char *name);
// The movies' volume: the sound preferences' master volume, or full.
int16_t get_cutscene_movie_volume(void);
void clear_screen_to_color(const rgb_color *color);
