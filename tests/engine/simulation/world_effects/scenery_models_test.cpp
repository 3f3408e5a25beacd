// Scenery standing on a model's cells, on the sample map with its beacon (a
// model animation of four frames): the animation's frame follows the
// scenery's damage, destruction starts the animation and turns the model
// toward the definition's frame offset.
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/map/model_animation_definitions.h"
#include "engine/map/model_animations.h"
#include "engine/map/model_definitions.h"
#include "engine/map/model_effects.h"
#include "engine/map/models.h"
#include "engine/map/objects.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/world_effects/scenery.h"
#include "engine/simulation/unit_game_fixture.h"

namespace
{
// Checks how damage to scenery shows in the animated model whose cell it stands on. Set-up opens
// the sample map, takes the first model animation in use and moves the banner onto the first cell
// that animation's model claims, so both tests act on one banner, model and scenery definition.
// One test writes the banner's vitality by hand and reads the animation's frame. The other deals
// damage through damage_scenery and reads the animation's state, the model effect and the model's
// permutation.
class SceneryOnModels : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
		data_array *animations = get_model_animation_data_array();
		for (int16_t i = 0; i < animations->maximum_count && animation == NONE; ++i)
			if (get_datum_if_used(animations, i)) animation = i;
		ASSERT_NE(animation, NONE);
		model = get_model_animation(animation)->frame_model;
		ASSERT_NE(model, NONE);
		// The banner of the map, moved onto a cell only the beacon claims.
		marker_data *markers;
		int32_t count = get_markers(_marker_scenery, &markers);
		for (int32_t i = 0; i < count; ++i)
			if (markers[i].palette_index == 2) banner = markers[i].object_index;
		ASSERT_NE(banner, NONE);
		bool found = false;
		for (int32_t y = 0; y < get_mesh_height() && !found; ++y)
			for (int32_t x = 0; x < get_mesh_width() && !found; ++x)
				if (get_mesh_cell_model(x, y) == model)
				{
					// The banner comes off the mesh while its location still names the old cell,
					// and goes back on after the move. A cell is 512 units wide, so the added 256
					// lands in its middle: cell 3 gives 3 * 512 + 256 = 1792.
					remove_object_from_mesh(banner);
					get_object(banner)->location.location.x = x * 512 + 256;
					get_object(banner)->location.location.y = y * 512 + 256;
					add_object_to_mesh(banner);
					found = true;
				}
		ASSERT_TRUE(found);
		definition = get_scenery_definition(get_object(banner)->owner_index);
		frames = get_model_animation_definition(get_model_animation(animation)->definition)->number_of_frames;
		ASSERT_EQ(frames, 4);
	}

	int16_t animation = NONE, model = NONE, banner = NONE;
	int32_t frames = 0;
	scenery_definition *definition = nullptr;
};

TEST_F(SceneryOnModels, TheModelsFrameFollowsTheDamage)
{
	struct damage_case
	{
		int16_t vitality, maximum;
		bool destroyed;
	};
	const damage_case cases[] = {
		{100, 100, false}, {60, 100, false}, {40, 100, false}, {1, 100, false}, {0, 0, false}, {50, 100, true}};
	for (const damage_case &c : cases)
	{
		object_data *object = get_object(banner);
		object->vitality = c.vitality;
		object->maximum_vitality = c.maximum;
		set_scenery_cell_model_damage_frame(banner, c.destroyed);
		// The share of vitality lost in 256ths, of the frames after the first.
		int32_t kept = c.maximum ? c.vitality * 256 / c.maximum : 256;
		// With four frames, 40 of 100 keeps 102, and (255 - 102) * 3 / 256 is frame 1; 1 of 100
		// keeps 2 and gives frame 2. Even 255 * 3 / 256 is 2, so the last frame is reached through
		// destruction alone. A maximum of 0 counts as undamaged.
		int32_t expected = c.destroyed ? frames - 1 : (kept >= 256 ? 0 : (255 - kept) * (frames - 1) / 256);
		EXPECT_EQ(get_model_animation(animation)->frame, expected) << c.vitality << "/" << c.maximum;
	}
}

TEST_F(SceneryOnModels, DestructionStartsTheAnimationAndTurnsTheModel)
{
	definition->flags |= _scenery_starts_model_animation_flag | _scenery_starts_model_effect_flag;
	const int32_t permutations = get_model_definition(get_model_data(model)->definition)->model_permutation_count;
	// With a single permutation the last one would be 0, and the check on the held offset would
	// show little.
	ASSERT_GE(permutations, 2);
	definition->model_effect_frame_offset = int16_t(permutations + 5);
	// Stopped first, so that finding it running afterwards can be put down to the damage.
	get_model_animation(animation)->state = _model_animation_stopped;
	projectile_damage_definition damage = {};
	object_damage_record record = {};
	record.damage = &damage;
	record.amount = 30000;
	record.location = get_object(banner)->location.location;
	record.group_index = int16_t(NONE);
	damage_scenery(&damage, &record, banner);
	EXPECT_EQ(get_model_animation(animation)->state, _model_animation_running);
	EXPECT_NE(find_model_effect(model), NONE);
	EXPECT_EQ(get_model_data(model)->fade_permutation, permutations - 1) << "the offset is held to the model's";
	// The flags and offset were written into the definition itself, not into a copy, so they are
	// cleared before the test ends.
	definition->flags &= ~uint32_t(_scenery_starts_model_animation_flag | _scenery_starts_model_effect_flag);
	definition->model_effect_frame_offset = 0;
}
} // namespace
