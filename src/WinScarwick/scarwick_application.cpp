// The editor's start-up. The steps that exist so far run in the order the
// editor will always run them; the windows come later. Until they do, the
// editor opens the first map the store lists, draws the 3D view once and
// says in one line what it did.
#include <cstdio>
#include <cstring>
#include <vector>

#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/map/mesh.h"
#include "engine/errors/system_version.h"
#include "engine/graphics/screen.h"
#include "engine/lifecycle/vorn.h"
#include "platform/platform_screen.h"
#include "render/render.h"
#include "tag_files/tag_files.h"

namespace
{
// Opens the map, draws one frame of the observer's view and leaves the map.
// Writes what happened into `report`.
bool open_and_draw_map(const tag_file_entry_point_info *map, char *report, size_t report_size)
{
	new_game_data new_game = {};
	set_default_new_game_data(&new_game.parameters, _game_type_local, map->subgroup_tag);
	new_game.player_count = 1;
	new_game.local_player_index = 0;
	if (!initialize_vorn_for_new_map(&new_game))
	{
		dispose_vorn_for_map();
		std::snprintf(report, report_size, "map '%s' could not be opened (see the log)", map->title);
		return false;
	}

	uint32_t presented_before = get_platform_screen_counts().presented_frames;
	render_game_frame(1);
	render_statistics statistics = {};
	get_render_statistics(&statistics);
	const uint16_t *pixels = reinterpret_cast<const uint16_t *>(get_platform_screen_pixels());
	int32_t painted = 0;
	for (int32_t i = 0; i < PLATFORM_SCREEN_WIDTH * PLATFORM_SCREEN_HEIGHT; ++i)
		painted += pixels[i] != 0;
	std::snprintf(report, report_size,
		"map '%s' open (%d x %d cells), %u frame drawn: %d landscape triangles, %d%% of the view painted",
		map->title, int(get_mesh_width()), int(get_mesh_height()),
		unsigned(get_platform_screen_counts().presented_frames - presented_before),
		int(statistics.drawn[_render_statistics_mesh]),
		int(int64_t(painted) * 100 / (PLATFORM_SCREEN_WIDTH * PLATFORM_SCREEN_HEIGHT)));
	dispose_vorn_for_map();
	return true;
}
}

int main()
{
	// Debug lines always reach the editor's log.
	set_debug_output(true);
	// Before the log is created fresh and before the tag store is read: a copy
	// turned away here leaves the running copy's log and store alone.
	enter_exclusive_mode_or_halt();
	get_system_version();
	initialize_error_manager("scarwick");
	// Ends the program with a message when this machine lacks what it draws and times with.
	check_display_installation();
	// Every engine module's start-up in its fixed order; it opens the tag store.
	initialize_vorn();
	bool all_foundation_files = tag_files_have_all_foundation_files();

	int32_t built_steps, steps_not_built_yet;
	count_vorn_startup_steps(&built_steps, &steps_not_built_yet);

	char map_report[256] = "no map to open";
	bool map_drawn = true;
	std::vector<tag_file_entry_point_info> maps(size_t(tag_files_get_entry_points(nullptr)));
	if (!maps.empty())
	{
		tag_files_get_entry_points(maps.data());
		map_drawn = open_and_draw_map(&maps[0], map_report, sizeof(map_report));
	}

	std::printf("scarwick: engine started under %s (log %s): %d start-up steps ran, %d wait for modules not built "
				"yet; tag store open, %s; %s; the editor's windows are not built yet\n",
		get_system_name(), LOG_FILE_NAME, int(built_steps), int(steps_not_built_yet),
		all_foundation_files ? "all foundation files found" : "foundation files missing", map_report);
	// Leaves the way a quit does: the tag store closes and the lock that keeps
	// a second copy out is released.
	run_exit_procedures();
	return map_drawn ? 0 : 1;
}
