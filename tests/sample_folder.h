// A fresh application folder with the sample data and the sample map, for
// the fixtures that open the sample map as the editor or a game does.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "sample_data.h"
#include "sample_front_end_data.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"
#include "test_support.h"

namespace sample_folder_private
{
// What the store's writers leave in an application folder; the log is the
// working folder's own.
inline const char *const APPLICATION_FOLDERS[] = {"local", "plugins", "tags"};

struct built_sample_folder
{
	std::filesystem::path copy;
	tag map = tag(NONE);
	tag level = tag(NONE);
};

enum
{
	PLAIN_SAMPLE_FOLDER,
	SCRIPTED_SAMPLE_FOLDER,
	SAMPLE_LEVEL_FOLDER,
	NUMBER_OF_SAMPLE_FOLDER_KINDS
};

// Writing the sample folder through the engine's writers takes seconds under
// the sanitizers and gives the same bytes every time, so a test process
// builds each kind once and later tests start from a copy of it.
inline built_sample_folder built_sample_folders[NUMBER_OF_SAMPLE_FOLDER_KINDS];

inline bool copy_application_folders(const std::filesystem::path &from, const std::filesystem::path &to)
{
	std::error_code error;
	for (const char *name : APPLICATION_FOLDERS)
	{
		if (!std::filesystem::exists(from / name)) continue;
		std::filesystem::copy(from / name, to / name, std::filesystem::copy_options::recursive, error);
		if (error) return false;
	}
	return true;
}

// Keeps what was just built in the process's folder (a death test's child
// keeps nothing: it leaves no folder behind).
inline void keep_built_sample_folder(built_sample_folder &built, tag map, tag level = tag(NONE))
{
	if (test_process_folder.empty() || map == tag(NONE)) return;
	std::string copy = (test_process_folder / "sample-folder-XXXXXX").string();
	if (!mkdtemp(copy.data())) return;
	if (!copy_application_folders(std::filesystem::current_path(), copy)) return;
	built = {copy, map, level};
}

// A new folder below the working folder, entered, with the error manager
// and the tag store started; false when the folder could not be made.
inline bool enter_new_application_folder(std::string *folder)
{
	*folder = (std::filesystem::current_path() / "application-XXXXXX").string();
	if (!mkdtemp(folder->data())) return false;
	std::filesystem::current_path(*folder);
	get_system_version();
	initialize_error_manager("scarwick");
	initialize_tag_files();
	return true;
}
}

// Makes a new folder below the working folder and moves into it, starts the
// error manager and the tag store, writes the sample application folder and
// the sample map with the engine's own writers (or copies what this process
// wrote for an earlier test) and closes the store again. The map's tag, or
// NONE when something could not be made (the reason is in the log). With
// `scripted`, the scripted map is written beside it and is the one whose tag
// comes back.
inline tag enter_sample_map_folder(bool scripted = false)
{
	using namespace sample_folder_private;
	std::string folder;
	if (!enter_new_application_folder(&folder)) return tag(NONE);
	built_sample_folder &built = built_sample_folders[scripted ? SCRIPTED_SAMPLE_FOLDER : PLAIN_SAMPLE_FOLDER];
	if (!built.copy.empty() && copy_application_folders(built.copy, folder)) return built.map;
	tag map = build_sample_application_folder() ? build_sample_map() : tag(NONE);
	if (map != tag(NONE) && scripted) map = build_sample_scripted_map();
	tag_files_close();
	keep_built_sample_folder(built, map);
	return map;
}

// The scripted sample folder with the single-player level beside it, as the
// game's front end plays it: its tags and its map (whose tag goes to
// `level`), but without the level's movies, which play for seconds in real
// time (the tests that watch one write their own). The scripted map's tag,
// or NONE when something could not be made.
inline tag enter_sample_level_folder(tag *level)
{
	using namespace sample_folder_private;
	built_sample_folder &built = built_sample_folders[SAMPLE_LEVEL_FOLDER];
	*level = tag(NONE);
	if (!built.copy.empty())
	{
		std::string folder;
		if (!enter_new_application_folder(&folder)) return tag(NONE);
		if (!copy_application_folders(built.copy, folder)) return tag(NONE);
		*level = built.level;
		return built.map;
	}
	tag map = enter_sample_map_folder(true);
	if (map == tag(NONE) || !tag_files_open(false, nullptr, 0, int16_t(NONE))) return tag(NONE);
	*level = build_sample_single_player_level();
	if (*level != tag(NONE) && build_sample_tutorial_level() == tag(NONE)) *level = tag(NONE);
	tag_files_close();
	std::filesystem::remove_all("cutscenes");
	if (*level == tag(NONE)) return tag(NONE);
	keep_built_sample_folder(built, map, *level);
	return map;
}
