// A flat map of 64 × 64 cells with the sample sprite's local effect tags, for
// the local projectile groups and their physics: definitions written as tags
// and loaded through the real loader, groups started from them.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_fixture.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "sample_data.h"
#include "sample_map.h"

class LocalEffectsTest : public MeshTest
{
  protected:
	void SetUp() override
	{
		MeshTest::SetUp();
		ASSERT_TRUE(write_sample_local_effect_tags());
		ASSERT_TRUE(open_map(new_map("effects", 2, 2)));
		for (int32_t y = 0; y < get_mesh_height(); ++y)
			for (int32_t x = 0; x < get_mesh_width(); ++x) get_mesh_cell(x, y)->height = 0;
		update_mesh_cells(0, 0, get_mesh_width(), get_mesh_height());
		clear_error();
	}

	// A group definition without physics: one standing blob (no rotation, one
	// frame), unanimated, none kept until a test asks.
	static local_projectile_group_definition still_group(void)
	{
		local_projectile_group_definition group = *get_default_local_projectile_group_definition();
		group.collection_reference_tag = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
		group.sequence = 0;
		group.flags = _local_projectile_group_not_animated_flag;
		group.count = 0;
		group.radius_range = 0;
		group.group_lifetime_range = 0;
		return group;
	}

	// Writes the tags under `name` (the physics too, when given) and loads the
	// group definition; its index or NONE.
	static int32_t load_group(
		const char *name, local_projectile_group_definition group, const local_physics_definition *physics = nullptr)
	{
		group.physics_tag = tag(NONE);
		if (physics)
		{
			std::vector<uint8_t> bytes = write_local_physics_tag_data(*physics);
			sample_tag sample = {
				LOCAL_PHYSICS_DEFINITION_GROUP_TAG, name, bytes.data(), int32_t(bytes.size()), int16_t(NONE)};
			EXPECT_NE(write_sample_local_tag(&sample), NONE);
			group.physics_tag = subgroup_tag_from_name(name);
		}
		std::vector<uint8_t> bytes = write_local_projectile_group_tag_data(group);
		sample_tag sample = {
			LOCAL_PROJECTILE_GROUP_DEFINITION_GROUP_TAG, name, bytes.data(), int32_t(bytes.size()), int16_t(NONE)};
		EXPECT_NE(write_sample_local_tag(&sample), NONE);
		return load_local_projectile_group_definition(subgroup_tag_from_name(name));
	}

	static int16_t start_group(int32_t definition_index, world_point3d centre, angle facing = 0, uint16_t flags = 0)
	{
		new_local_projectile_group_data data;
		initialize_new_local_projectile_group_data(&data, int16_t(definition_index), centre);
		data.flags = flags;
		data.facing = facing;
		return new_local_projectile_group(&data);
	}

	// The next n values of the local generator from `seed`, which is then
	// restarted, so the code under test draws the same values.
	static std::vector<uint32_t> draws(uint32_t seed, int n)
	{
		set_local_random_seed(seed);
		std::vector<uint32_t> values;
		for (int i = 0; i < n; ++i) values.push_back(local_random());
		set_local_random_seed(seed);
		return values;
	}

	static std::vector<int16_t> particles_of(int16_t group_index)
	{
		std::vector<int16_t> found;
		for (int16_t index = get_local_projectile_group(group_index)->first_projectile; index != NONE;
			 index = get_local_projectile(index)->next)
			found.push_back(index);
		return found;
	}

	static constexpr world_point3d MIDDLE = {16384, 16384, 0};
};
