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

// Makes a new folder below the working folder and moves into it, starts the
// error manager and the tag store, writes the sample application folder and
// the sample map with the engine's own writers and closes the store again.
// The map's tag, or NONE when something could not be made (the reason is in
// the log). With `scripted`, the scripted map is written beside it and is the
// one whose tag comes back.
inline tag enter_sample_map_folder(bool scripted = false)
{
	std::string folder = (std::filesystem::current_path() / "application-XXXXXX").string();
	if (!mkdtemp(folder.data())) return tag(NONE);
	std::filesystem::current_path(folder);
	get_system_version();
	initialize_error_manager("scarwick");
	initialize_tag_files();
	tag map = build_sample_application_folder() ? build_sample_map() : tag(NONE);
	if (map != tag(NONE) && scripted) map = build_sample_scripted_map();
	tag_files_close();
	return map;
}
