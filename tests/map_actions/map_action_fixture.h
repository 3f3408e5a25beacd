// Map actions for the tests: an empty set of actions (with the map modules
// started, so a map can be opened too), and helpers that build actions and
// their parameters through the store's own operations.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cseries/memory.h"
#include "engine/map/mesh_fixture.h"
#include "map_actions/map_actions.h"

class MapActionTest : public MeshTest
{
  protected:
	void SetUp() override
	{
		MeshTest::SetUp();
		initialize_map_actions_for_new_map();
	}

	void TearDown() override
	{
		dispose_map_actions_for_map();
		MeshTest::TearDown();
	}

	// A new action with that name (and type).
	static int16_t add_action(const char *name, tag type = tag(NONE))
	{
		int16_t index = new_map_action(int16_t(NONE));
		EXPECT_NE(index, NONE);
		EXPECT_TRUE(set_map_action_name(index, name));
		set_map_action_type(index, type);
		return index;
	}

	template <typename T>
	static void set_elements(int16_t index, tag field_name, int16_t type, const std::vector<T> &elements)
	{
		ASSERT_EQ(sizeof(T), size_t(get_parameter_definition(type)->size));
		ASSERT_TRUE(set_map_action_parameter(index, field_name, type, int16_t(elements.size()), elements.data()));
	}

	static void link(int16_t index, const std::vector<int16_t> &targets)
	{
		std::vector<int16_t> identifiers;
		for (int16_t target : targets) identifiers.push_back(get_map_action_identifier(target));
		map_action_parameter parameter;
		ASSERT_TRUE(new_map_action_parameter(&parameter, index, MAP_ACTION_LINK_FIELD, _parameter_action_identifier));
		ASSERT_TRUE(set_map_action_parameter_data(&parameter, int16_t(identifiers.size()), identifiers.data()));
	}

	// The stored form of every action, as the writer stores it.
	static std::vector<uint8_t> stored_actions(int32_t *count)
	{
		int32_t size = 0;
		uint8_t *block = build_map_actions_for_saving(count, &size);
		EXPECT_TRUE(block);
		std::vector<uint8_t> bytes(block, block + size);
		dispose_checked_pointer_here(block);
		return bytes;
	}
};
