// What the world simulation answers the world model below it, on the sample
// map as the engine's own start-up wires it: a unit's carried artifact takes
// its damage, a projectile that survives detonation survives damage, a model
// effect launches its projectile, and a connector's cell freed with notice
// reaches the units standing around it.
#include <gtest/gtest.h>

#include <algorithm>

#include "cseries/byte_swapping.h"
#include "engine/data/data.h"
#include "engine/map/connectors.h"
#include "engine/map/mesh.h"
#include "engine/map/model_effects.h"
#include "engine/map/models.h"
#include "engine/map/object_motion.h"
#include "engine/map/objects.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/units/artifacts.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monsters.h"
#include "tag_files/tag_files.h"
#include "unit_game_fixture.h"

namespace
{
// Checks that calls made on objects, models and mesh cells reach the units, artifacts and
// projectiles above them, using the hooks installed by the engine's normal start-up. Set-up opens
// the sample map and keeps the first unit in use and a loaded projectile definition; the tests
// then act through lower-level calls such as apply_object_damage, start_model_effect and
// mark_mesh_cell_connector_flag. Results are read from the units' data, from return values, or by
// counting used slots in the projectile array before and after.
int32_t used_slots(data_array *array)
{
	int32_t count = 0;
	for (int16_t i = 0; i < array->maximum_count; ++i) count += get_datum_if_used(array, i) != nullptr;
	return count;
}

class WorldModelHooks : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
		// The unit field doubles as the stop condition, so the first slot in use is kept.
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP && unit == NONE; ++i)
			if (get_monster_data_if_used(i)) unit = i;
		ASSERT_NE(unit, NONE);
		stone_definition = load_projectile_definition(subgroup_tag_from_name(SAMPLE_PROJECTILE_NAME));
		ASSERT_NE(stone_definition, NONE);
	}

	// A charm whose damage modifiers are all `modifier`, written as a local tag.
	int32_t load_charm(const char *name, int16_t modifier)
	{
		artifact_definition artifact = *get_default_artifact_definition();
		artifact.uses_base = 1;
		// Borrowed from the loaded projectile, so the charm refers to a collection that the sample
		// data provides.
		artifact.collection_tag = get_projectile_definition(stone_definition)->collection_tag;
		artifact.sequences[0] = 0;
		artifact.attack = *get_default_monster_attack();
		artifact.string_list_tag = 0;
		std::fill(std::begin(artifact.damage_modifiers), std::end(artifact.damage_modifiers), modifier);
		// The attack nested in the artifact has a layout of its own, so it takes a separate pass
		// before the record is swapped and written.
		byte_swap_data(
			"monster attack", &artifact.attack, sizeof(artifact.attack), 1, monster_attack_definition_bs_data);
		byte_swap_data("artifact", &artifact, sizeof(artifact), 1, artifact_definition_bs_data);
		tag_index index = tag_file_create(ARTIFACT_DEFINITION_GROUP_TAG, name, ARTIFACT_DEFINITION_VERSION);
		// A tag that cannot be created or written gives NONE, the value the caller also tests for
		// after a failed load.
		if (index == NONE || !tag_file_write(&index, 0, int32_t(sizeof(artifact)), &artifact)) return NONE;
		return load_artifact_definition(tag_file_get_subgroup_tag(index));
	}

	// Launches from the unit's own location, which is sure to lie on the map. The caller checks
	// the result for NONE.
	int16_t launch_stone(void)
	{
		new_projectile_data request;
		initialize_new_projectile_data(&request, stone_definition);
		request.location.location = get_object(get_monster_data(unit)->object_index)->location.location;
		return new_projectile(&request);
	}

	int16_t unit = int16_t(NONE);
	int16_t stone_definition = int16_t(NONE);
};

TEST_F(WorldModelHooks, ACarriedArtifactsModifiersTakeTheUnitsDamage)
{
	const damage_definition blow = {0, 0};
	struct carrying_case
	{
		const char *charm;
		int16_t modifier; // 256 is 1.0
		int32_t dealt;
	};
	// Whatever the unit's own modifiers, the charm's decide.
	const carrying_case cases[] = {{"warding charm", 0, 0}, {"plain charm", 256, 300}, {"cursed charm", 512, 600}};
	for (const carrying_case &c : cases)
	{
		SCOPED_TRACE(c.charm);
		int32_t charm = load_charm(c.charm, c.modifier);
		ASSERT_NE(charm, NONE);
		monster_data *monster = get_monster_data(unit);
		monster->artifact_index = int16_t(charm);
		object_data *body = get_object(monster->object_index);
		// Restored for each case and kept above the largest expected damage of 600, so the figure
		// is not cut short by the vitality left. A modifier of 512 doubles the blow: 300 * 512 /
		// 256 = 600.
		body->vitality = body->maximum_vitality = 1000;
		// Starts at -1 so that the zero expected of the warding charm must really be written.
		int32_t dealt = -1;
		apply_object_damage(monster->object_index, &blow, 300, 0, nullptr, &dealt);
		EXPECT_EQ(dealt, c.dealt);
		monster->artifact_index = int16_t(NONE);
	}
}

TEST_F(WorldModelHooks, AProjectileThatSurvivesDetonationIsNeverDestroyedByDamage)
{
	const damage_definition blow = {0, 0};
	projectile_definition *definition = get_projectile_definition(stone_definition);
	// The definition is changed in place, so its flags are kept here and put back after the loop.
	const uint32_t flags = definition->flags;
	for (bool survives : {false, true})
	{
		SCOPED_TRACE(survives ? "survives" : "does not survive");
		definition->flags = survives ? (flags | _projectile_survives_detonation_flag)
									 : (flags & ~uint32_t(_projectile_survives_detonation_flag));
		// A new projectile for each pass, because the first pass destroys the one it damages.
		int16_t projectile = launch_stone();
		ASSERT_NE(projectile, NONE);
		int16_t object_index = get_projectile(projectile)->object_index;
		// A vitality of 10 against a blow of 30000 leaves the flag as the one thing that can save
		// the projectile.
		get_object(object_index)->vitality = 10;
		// The return value tells whether the object was destroyed, so it must be the opposite of
		// survives.
		EXPECT_EQ(apply_object_damage(object_index, &blow, 30000, 0, nullptr, nullptr), !survives);
	}
	definition->flags = flags;
}

TEST_F(WorldModelHooks, AModelEffectLaunchesItsProjectile)
{
	int16_t model = NONE;
	data_array *models = get_model_data_array();
	for (int16_t i = 0; i < models->maximum_count && model == NONE; ++i)
		if (get_datum_if_used(models, i)) model = i;
	ASSERT_NE(model, NONE) << "the sample map places models";
	struct launch_case
	{
		tag projectile_tag;
		int32_t launched;
	};
	// The second tag names no projectile. The effect must still start; it just launches nothing.
	const launch_case cases[] = {{subgroup_tag_from_name(SAMPLE_PROJECTILE_NAME), 1}, {four_cc("none"), 0}};
	for (const launch_case &c : cases)
	{
		SCOPED_TRACE(tag_to_string(c.projectile_tag));
		model_effect_request request = {};
		request.flags = _model_effect_launch_projectile_flag;
		request.duration = 30;
		request.final_permutation = request.start_permutation = NONE;
		request.material = int16_t(NONE);
		request.projectile_location = get_object(get_monster_data(unit)->object_index)->location.location;
		request.projectile_tag = c.projectile_tag;
		// Compared as a difference, because the map may already hold projectiles.
		int32_t before = used_slots(get_projectile_data_array());
		EXPECT_TRUE(start_model_effect(model, NONE, &request));
		EXPECT_EQ(used_slots(get_projectile_data_array()) - before, c.launched);
		// Keeps an error raised in one case from reaching the next.
		clear_error();
	}
}

TEST_F(WorldModelHooks, AConnectorsCellFreedWithNoticeReachesTheUnitsAround)
{
	monster_data *monster = get_monster_data(unit);
	const object_data *body = get_object(monster->object_index);
	// Shifting by 9 turns world units into cells of 512. The connector mark goes on the cell at x
	// + 1, right beside the unit.
	const int32_t x = body->location.location.x >> 9, y = body->location.location.y >> 9;
	for (bool notify : {false, true})
	{
		SCOPED_TRACE(notify ? "with notice" : "without notice");
		mark_mesh_cell_connector_flag(x + 1, y, true, false);
		// Cleared after the cell is marked and before it is freed, so the flag can be set again by
		// the freeing alone. Earlier, it might be left over from the marking or from the map's
		// start.
		monster->flags &= ~uint32_t(_monster_needs_movement_update_flag);
		mark_mesh_cell_connector_flag(x + 1, y, false, notify);
		EXPECT_EQ((monster->flags & _monster_needs_movement_update_flag) != 0, notify);
	}
}
} // namespace
