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
};

// Writing the sample folder through the engine's writers takes seconds under
// the sanitizers and gives the same bytes every time, so a test process
// builds each kind once and later tests start from a copy of it.
inline built_sample_folder built_sample_folders[2];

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
inline void keep_built_sample_folder(built_sample_folder &built, tag map)
{
	if (test_process_folder.empty() || map == tag(NONE)) return;
	std::string copy = (test_process_folder / "sample-folder-XXXXXX").string();
	if (!mkdtemp(copy.data())) return;
	if (!copy_application_folders(std::filesystem::current_path(), copy)) return;
	built = {copy, map};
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
	std::string folder = (std::filesystem::current_path() / "application-XXXXXX").string();
	if (!mkdtemp(folder.data())) return tag(NONE);
	std::filesystem::current_path(folder);
	get_system_version();
	initialize_error_manager("scarwick");
	initialize_tag_files();
	built_sample_folder &built = built_sample_folders[scripted];
	if (!built.copy.empty() && copy_application_folders(built.copy, folder)) return built.map;
	tag map = build_sample_application_folder() ? build_sample_map() : tag(NONE);
	if (map != tag(NONE) && scripted) map = build_sample_scripted_map();
	tag_files_close();
	keep_built_sample_folder(built, map);
	return map;
}
