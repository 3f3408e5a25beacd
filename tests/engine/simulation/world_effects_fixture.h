// A flat map of 64 x 64 cells at height 0 with the world effects readied:
// lightning, mesh effects and fire, their definitions written as tags of the
// sample sprite and loaded through the real loader. Area damage is recorded
// instead of dealt.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cseries/byte_swapping.h"
#include "engine/errors/error_manager.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_fixture.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/world_effects/fire.h"
#include "engine/simulation/world_effects/lightning.h"
#include "engine/simulation/world_effects/mesh_effects.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "sample_data.h"
#include "sample_map.h"

// Readies a flat map on which lightning, mesh effects and fire can be tried without a full game.
// Set-up writes the sample tags, starts the modules, opens and flattens a map, then prepares the
// lightning definitions before the lightning itself. Tests take a ready-made definition from
// shock_wave or bolt, adjust it, and pass it to the matching load function, which stores it as a
// tag and loads it back. Damage requests from lightning end up as points in a shared list.
class WorldEffectsTest : public MeshTest
{
  protected:
	void SetUp() override
	{
		MeshTest::SetUp();
		ASSERT_TRUE(write_sample_local_effect_tags());
		initialize_lightning();
		initialize_mesh_effects();
		initialize_fire();
		ASSERT_TRUE(open_map(new_map("effects", 2, 2)));
		for (int32_t y = 0; y < get_mesh_height(); ++y)
			for (int32_t x = 0; x < get_mesh_width(); ++x)
			{
				mesh_cell *cell = get_mesh_cell(x, y);
				cell->height = cell->media_height = 0;
				cell->flags &= uint16_t(~(_mesh_cell_media_flags | _mesh_cell_burning_flag));
			}
		// Runs after the loop has written the raw heights and flags, and covers the whole mesh
		// because the loop changed it all.
		update_mesh_cells(0, 0, get_mesh_width(), get_mesh_height());
		initialize_lightning_definitions_for_new_map();
		initialize_lightning_for_new_map();
		initialize_mesh_effects_for_new_map();
		// The list is static and outlives a test, so points from the previous one are dropped
		// here.
		damage_points().clear();
		lightning_hooks hooks = {record_damage};
		install_lightning_hooks(&hooks);
		// Comes last, so an error left pending by set-up is not taken for one raised by the test.
		clear_error();
	}

	void TearDown() override
	{
		// The hooks go first, then the map data in reverse order of set-up: lightning is disposed
		// before the definitions it was prepared after.
		install_lightning_hooks(nullptr);
		fire_hooks none = {};
		install_fire_hooks(&none);
		dispose_fire_for_map();
		set_fire_disabled(true);
		dispose_mesh_effects_for_map();
		dispose_lightning_for_map();
		dispose_lightning_definitions_for_map();
		MeshTest::TearDown();
	}

	static std::vector<world_point3d> &damage_points(void)
	{
		static std::vector<world_point3d> points;
		return points;
	}

	static void record_damage(projectile_damage_request *request)
	{
		damage_points().push_back(request->location);
	}

	static void write_tag(tag group_tag, const char *name, std::vector<uint8_t> bytes)
	{
		// Failure is reported as a test failure with the tag's name, and the caller carries on.
		sample_tag sample = {group_tag, name, bytes.data(), int32_t(bytes.size()), int16_t(NONE)};
		EXPECT_NE(write_sample_local_tag(&sample), NONE) << name;
	}

	// Turns a record into the bytes of its tag. The record is passed by value, so the swap does
	// not touch the caller's definition; the layout must be the one belonging to T.
	template <typename T> static std::vector<uint8_t> stored(T record, const bs_data *layout)
	{
		byte_swap_data("test record", &record, sizeof(record), 1, layout);
		const auto *bytes = reinterpret_cast<const uint8_t *>(&record);
		return std::vector<uint8_t>(bytes, bytes + sizeof(record));
	}

	// A shock wave drawn with the sample sprite.
	static mesh_effect_definition shock_wave(void)
	{
		mesh_effect_definition definition = *get_default_mesh_effect_definition();
		definition.collection_reference_tag = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
		definition.sequence = 0;
		return definition;
	}

	// The name serves twice, to write the tag and to look it up again, so a second definition
	// under the same name would share its tag.
	static int16_t load_shock_wave(const char *name, const mesh_effect_definition &definition)
	{
		write_tag(MESH_EFFECT_DEFINITION_GROUP_TAG, name, stored(definition, mesh_effect_definition_bs_data));
		return int16_t(load_mesh_effect_definition(subgroup_tag_from_name(name)));
	}

	// A bolt of the sample sprite that strikes (damage and no decals) and holds long.
	static lightning_definition bolt(void)
	{
		lightning_definition definition = *get_default_lightning_definition();
		definition.collection_reference_tag = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
		// The sample sprite's sequence 0 stands in every slot, so no slot keeps a default sequence
		// number meant for another collection.
		for (int16_t &sequence : definition.sequences) sequence = 0;
		// Assigned and not added, so flags of the default definition are dropped.
		definition.flags = _lightning_applies_area_damage_flag;
		definition.damage[0] = 3;
		// Long hold and fade times keep the bolt alive while a test steps through its ticks.
		definition.hold_ticks = 1000;
		definition.fade_ticks = 1000;
		return definition;
	}

	static int16_t load_bolt(const char *name, const lightning_definition &definition)
	{
		write_tag(LIGHTNING_DEFINITION_GROUP_TAG, name, stored(definition, lightning_definition_bs_data));
		return int16_t(load_lightning_definition(subgroup_tag_from_name(name)));
	}

	// Takes cell coordinates, not world units. The height is 0 right after set-up.
	static int16_t ground(int32_t x, int32_t y)
	{
		return get_mesh_cell(x, y)->height;
	}
};
