// Writes the sample application folder the editor starts in: the folders the
// tag store expects and the five foundation archives, made with the engine's
// own writers (the string lists, a font, the art), the sample map and the
// scripted map. Usage: build_sample_data <application folder>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "sample_data.h"
#include "sample_map.h"

int main(int argc, char **argv)
{
	if (argc != 2)
	{
		std::fprintf(stderr, "usage: build_sample_data <application folder>\n");
		return 2;
	}
	std::error_code error;
	std::filesystem::create_directories(argv[1], error);
	std::filesystem::current_path(argv[1], error);
	if (error)
	{
		std::fprintf(stderr, "build_sample_data: can't use the folder '%s': %s\n", argv[1], error.message().c_str());
		return 1;
	}

	get_system_version();
	initialize_error_manager("build_sample_data");
	initialize_tag_files();
	bool built = build_sample_application_folder();
	tag map_tag = built ? build_sample_map() : tag(NONE);
	tag scripted_map_tag = map_tag != tag(NONE) ? build_sample_scripted_map() : tag(NONE);
	tag pursuits_map_tag = scripted_map_tag != tag(NONE) ? build_sample_pursuits_map() : tag(NONE);
	tag hunters_map_tag = pursuits_map_tag != tag(NONE) ? build_sample_hunters_map() : tag(NONE);
	tag battle_map_tag = hunters_map_tag != tag(NONE) ? build_sample_battle_map() : tag(NONE);
	built = built && map_tag != tag(NONE) && scripted_map_tag != tag(NONE) && pursuits_map_tag != tag(NONE) &&
		hunters_map_tag != tag(NONE) && battle_map_tag != tag(NONE);
	built = built && build_sample_effects_map() != tag(NONE);
	tag_file_info filter;
	tag_file_initialize_filter(&filter);
	int32_t tag_count = built ? tag_file_search(&filter, nullptr, NONE) : 0;
	tag_files_close();
	if (!built)
	{
		std::fprintf(stderr, "build_sample_data: couldn't build the sample data in '%s' (see %s there)\n", argv[1],
			LOG_FILE_NAME);
		return 1;
	}
	std::printf(
		"build_sample_data: wrote %d foundation archives and the local maps '%s' (%s), '%s' (%s), '%s' (%s), '%s' "
		"(%s) and '%s' (%s), %d tags in all, in '%s'\n",
		int(NUMBER_OF_FOUNDATION_FILES), SAMPLE_MAP_NAME, tag_to_string(map_tag), SAMPLE_SCRIPTED_MAP_NAME,
		tag_to_string(scripted_map_tag), SAMPLE_PURSUITS_MAP_NAME, tag_to_string(pursuits_map_tag),
		SAMPLE_HUNTERS_MAP_NAME, tag_to_string(hunters_map_tag), SAMPLE_BATTLE_MAP_NAME, tag_to_string(battle_map_tag),
		int(tag_count), argv[1]);
	return 0;
}
