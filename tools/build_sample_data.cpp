// Writes the sample application folder the editor starts in: the folders the
// tag store expects and the five foundation archives, made with the engine's
// own writers (the string lists, a font, the art), the sample map and the
// scripted map, and the game's single-player level. With --damage-main-menu
// a damaged local copy of the main menu's dialog shadows the good one (the
// game's checks of a damaged install). With --direct3d-screen the screen
// settings choose the second device, the Direct3D device the game lists when
// the graphics device opens (where it does not, the game takes the defaults);
// with --3dfx-screen the third, the 3dfx board the game lists after it, and
// with --rendition-screen the fourth, the Rendition device listed after that.
// Usage: build_sample_data <application folder> [--damage-main-menu | --direct3d-screen | --3dfx-screen |
// --rendition-screen]
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/graphics/screen_setup.h"
#include "sample_data.h"
#include "sample_map.h"
#include "sample_front_end_data.h"

int main(int argc, char **argv)
{
	bool damage_main_menu = argc == 3 && std::strcmp(argv[2], "--damage-main-menu") == 0;
	bool direct3d_screen = argc == 3 && std::strcmp(argv[2], "--direct3d-screen") == 0;
	bool glide_screen = argc == 3 && std::strcmp(argv[2], "--3dfx-screen") == 0;
	bool rendition_screen = argc == 3 && std::strcmp(argv[2], "--rendition-screen") == 0;
	if (argc != 2 && !damage_main_menu && !direct3d_screen && !glide_screen && !rendition_screen)
	{
		std::fprintf(stderr,
			"usage: build_sample_data <application folder> [--damage-main-menu | --direct3d-screen | --3dfx-screen | "
			"--rendition-screen]\n");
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
	// The game's single-player level: the scripted map with its prologue and epilogue.
	built = built && build_sample_single_player_level() != tag(NONE);
	// The tutorial the main menu's Tutorial starts.
	built = built && build_sample_tutorial_level() != tag(NONE);
	if (built && damage_main_menu)
	{
		// A header that claims more controls than the tag holds.
		static const uint8_t damaged[] = {0, 1, 0x7F, 0x7F, 0, 0, 0, 0, 1, 0xA0, 2, 0x80};
		const sample_tag menu = {DIALOG_RESOURCE_GROUP_TAG, "imm6", damaged, int32_t(sizeof(damaged)), int16_t(NONE)};
		built = write_sample_local_tag(&menu) != NONE;
	}
	if (built && (direct3d_screen || glide_screen || rendition_screen))
	{
		add_software_screen_device();
		screen_parameters parameters = {};
		set_default_screen_preferences(&parameters);
		parameters.device_index = direct3d_screen ? 1 : glide_screen ? 2 : 3;
		parameters.mode_index = 0;
		set_screen_preferences(&parameters);
	}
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
