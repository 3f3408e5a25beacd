// The sample application folder with the sample map (and the scripted battle
// map), made once per process in
// a fresh folder, with the engine started in it; every benchmark of a played
// game shares it (the engine starts once and keeps its tag store open).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "benchmark_support.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "game_host.h"
#include "sample_data.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"

inline tag benchmark_sample_map(tag *battle_map = nullptr)
{
	static tag map = tag(NONE), battle = tag(NONE);
	if (battle_map) *battle_map = battle;
	static std::string folder;
	// Each benchmark stops its game when it ends: nothing stays to leave.
	enter_benchmark_setup(&map, nullptr);
	if (map != tag(NONE))
	{
		// A game opens the tag store of the working folder, which the
		// benchmarks of another file may have moved to a folder of theirs.
		std::filesystem::current_path(folder);
		return map;
	}
	folder = (std::filesystem::temp_directory_path() / "game-benchmark-XXXXXX").string();
	if (!mkdtemp(folder.data())) std::abort();
	std::filesystem::current_path(folder);
	get_system_version();
	initialize_error_manager("benchmarks");
	initialize_tag_files();
	if (!build_sample_application_folder()) std::abort();
	map = build_sample_map();
	battle = map != tag(NONE) ? build_sample_battle_map() : tag(NONE);
	if (map == tag(NONE) || battle == tag(NONE)) std::abort();
	if (battle_map) *battle_map = battle;
	tag_files_close();
	if (!start_game_host_engine(nullptr)) std::abort();
	return map;
}
