// Units of the sample map for fights: the map's own units are removed, and
// each test places the few it needs in the open middle of the map (the
// warrior palette entry is team 0, the archer's team 1).
#pragma once

#include <gtest/gtest.h>

#include "engine/map/mesh.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/unit_game_fixture.h"

class UnitCombatTest : public UnitGameTest
{
  protected:
	enum
	{
		WARRIOR = 0,
		ARCHER = 1
	};

	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			if (get_monster_data_if_used(i)) delete_monster(i, false);
		// Nobody looks beyond its own cell or calls friends unless a test says so.
		for (int32_t i = 0; i < get_monster_definition_group()->count; ++i)
			for (int32_t word = 1; word <= 4; ++word) get_monster_definition(i)->values_108[word] = 0;
		centre_x = get_mesh_width() / 2;
		centre_y = get_mesh_height() / 2;
	}

	// A unit standing in the middle of cell (centre + dx, centre + dy).
	int16_t make_unit(int16_t palette, int32_t dx_cells, int32_t dy_cells, uint16_t facing = 0)
	{
		return make_unit_at(palette, (centre_x + dx_cells) * 512 + 256, (centre_y + dy_cells) * 512 + 256, facing);
	}

	int16_t make_unit_at(int16_t palette, int32_t x, int32_t y, uint16_t facing = 0)
	{
		marker_data marker = unit_marker(palette, x, y, int16_t(facing));
		int16_t unit = new_monster_from_marker(&marker);
		EXPECT_NE(unit, NONE);
		if (unit != NONE) get_object(get_monster_data(unit)->object_index)->location.facing = facing;
		return unit;
	}

	static object_data *body(int16_t unit)
	{
		return get_object(get_monster_data(unit)->object_index);
	}

	static monster_definition *definition(int16_t unit)
	{
		return get_monster_definition(get_monster_data(unit)->monster_definition_index);
	}

	// Makes `unit` fight `target` as a search would leave it.
	static void aim_at(int16_t unit, int16_t target)
	{
		monster_data *monster = get_monster_data(unit);
		monster->target_monster_index = target;
		monster->flags |= _monster_has_target_flag | _monster_has_valid_target_index_flag;
	}

	int32_t centre_x = 0, centre_y = 0;
};
