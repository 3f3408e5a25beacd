// What the fuzz targets that play a map share: a sample application folder of
// their own (written once per process with our own sample writers), a game
// started on it as the game host starts one, and the map-action section in
// its stored form, as a seed input. Anything that cannot be made ends the
// run: a target without its game would test nothing.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "cseries/memory.h"
#include "fuzz_support.h"
#include "game_host.h"
#include "map_actions/map_actions.h"
#include "sample_data.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"

// Moves into a new folder named after the target, writes the sample folder
// and map there, and with a builder the builder's map too (the scripted map,
// say), whose tag then comes back; the map's tag.
inline tag enter_fuzz_sample_folder(const char *target, tag (*build_map)(void) = nullptr)
{
	std::string folder = (std::filesystem::temp_directory_path() / (std::string(target) + "-XXXXXX")).string();
	if (!mkdtemp(folder.data())) std::abort();
	std::filesystem::current_path(folder);
	initialize_tag_files();
	tag map = build_sample_application_folder() ? build_sample_map() : tag(NONE);
	if (map != tag(NONE) && build_map) map = build_map();
	tag_files_close();
	if (map == tag(NONE)) std::abort();
	return map;
}

// The game host's game on the map, as `headless_host` starts it.
inline void start_fuzz_game_host(tag map)
{
	static new_game_data new_game;
	fill_game_host_new_game_data(&new_game, map);
	if (!start_game_host(&new_game)) std::abort();
}

// The open map's actions as a map-actions input: a two-byte big-endian
// action count, then the stored section.
inline void add_map_actions_fuzz_seed(const char *name)
{
	int32_t count = 0, size = 0;
	uint8_t *block = build_map_actions_for_saving(&count, &size);
	if (!block) std::abort();
	std::vector<uint8_t> bytes = {uint8_t(count >> 8), uint8_t(count)};
	bytes.insert(bytes.end(), block, block + size);
	dispose_checked_pointer_here(block);
	add_fuzz_seed(name, bytes.data(), bytes.size());
}
