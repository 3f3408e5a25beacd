// A game of the sample map played without a window: a fresh application folder
// with the sample data, the engine started in it, the game's unit procedures
// in the marker table and the map opened from the host's new-game record (two
// players on two teams, the first local). The map's markers have made their
// units. Each test leaves the map and the unit row as it found them.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/interface/keyboard.h"
#include "engine/lifecycle/vorn.h"
#include "engine/map/markers.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_procedures.h"
#include "map_actions/procedures/game_action_procedures.h"
#include "game_host.h"
#include "sample_data.h"
#include "sample_map.h"
#include "sample_folder.h"
#include "tag_files/tag_files.h"

class UnitGameTest : public testing::Test
{
  protected:
	void SetUp() override
	{
		parent_folder = std::filesystem::current_path();
		map_tag = enter_sample_map_folder();
		ASSERT_NE(map_tag, tag(NONE));
		initialize_vorn();
		started = true;
		install_unit_marker_procedures();
		register_game_map_action_procedures();
		fill_game_host_new_game_data(&new_game, map_tag);
	}

	// Opens the map from `new_game` and plays it, as the game does.
	void open_map(void)
	{
		clear_error();
		ASSERT_TRUE(initialize_vorn_for_new_map(&new_game)) << get_error_text();
		set_map_played(true);
		map_open = true;
	}

	void close_map(void)
	{
		if (map_open) dispose_vorn_for_map();
		map_open = false;
	}

	void TearDown() override
	{
		close_map();
		install_marker_type_procedures(_marker_unit, nullptr, nullptr, nullptr);
		initialize_map_action_procedures();
		if (started)
		{
			exit_exclusive_mode();
			dispose_keyboard();
		}
		tag_files_close();
		std::filesystem::current_path(parent_folder);
	}

	// A marker of the map's unit palette entry, not in the map's list.
	static marker_data unit_marker(int16_t palette_index, int32_t x, int32_t y, int16_t facing = 0)
	{
		marker_data marker = {};
		marker.type = _marker_unit;
		marker.palette_index = palette_index;
		marker.location = {x, y, 0};
		marker.placement[0] = facing;
		marker.object_index = marker.object_identifier = int16_t(NONE);
		return marker;
	}

	std::filesystem::path parent_folder;
	tag map_tag = tag(NONE);
	new_game_data new_game = {};
	bool started = false;
	bool map_open = false;
};
