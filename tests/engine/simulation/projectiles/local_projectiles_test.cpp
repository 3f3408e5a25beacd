// Local projectile groups over frames: how many ticks a frame advances, how
// the wanted count is kept or given up, the start-up and ending transitions,
// following an object, and the groups that markers make.
#include <gtest/gtest.h>

#include <cstring>

#include "engine/graphics/view.h"
#include "engine/map/markers.h"
#include "engine/map/objects.h"
#include "engine/simulation/local_effects_fixture.h"
#include "render/render_region.h"
#include "world_drawing/local_projectile_drawing.h"

namespace
{
// Tests start groups through the fixture and then either run whole frames, which update the group
// and its particles, or call update_local_projectile_group_state alone to look at the values of a
// transition. Ending a group only marks it; a later update frees it, so used is asked before and
// after.
class LocalProjectilesTest : public LocalEffectsTest
{
  protected:
	// A frame whose view sees nothing: the groups advance, nothing is drawn.
	static void frame(int16_t elapsed)
	{
		view_data view = {};
		view.ticks_elapsed = elapsed;
		mesh_region region = {};
		draw_local_projectile_groups(&view, &region);
	}

	// Asks whether the slot is taken without assuming that it is, which is what the tests need
	// once a group may have been freed.
	static bool used(int16_t group_index)
	{
		return get_datum_if_used(get_local_projectile_group_data_array(), group_index) != nullptr;
	}
};

TEST_F(LocalProjectilesTest, AFrameAdvancesAtMostSixTicks)
{
	local_projectile_group_definition group = still_group();
	group.flags |= _local_projectile_group_has_lifetime_flag;
	group.count = 2;
	// Longer than the 20 ticks the rows add up to, so no particle dies while its age is being
	// checked.
	group.lifetime = 100;
	int16_t index = start_group(load_group("aging", group), MIDDLE);
	ASSERT_EQ(particles_of(index).size(), 2u);
	const struct
	{
		// Ages add up from row to row: 40 ticks count as 6, -3 as none, then 2 and 6 bring the age
		// to 14, and 7 counts as 6 again, making 20.
		int16_t elapsed;
		int32_t age;
	} rows[] = {{40, 6}, {-3, 6}, {2, 8}, {6, 14}, {7, 20}};
	for (const auto &row : rows)
	{
		frame(row.elapsed);
		for (int16_t particle : particles_of(index))
			EXPECT_EQ(get_local_projectile(particle)->age, row.age) << row.elapsed;
	}
}

TEST_F(LocalProjectilesTest, ParticlesAddedByHandEndTheWantedCount)
{
	local_projectile_group_definition group = still_group();
	group.count = 5;
	int16_t index = start_group(load_group("fed", group), MIDDLE);
	// The wanted particles are there as soon as the group starts, before any frame.
	EXPECT_EQ(get_local_projectile_group(index)->count, 5);
	world_point3d point = {MIDDLE.x + 300, MIDDLE.y - 40, 25};
	add_local_projectile_to_group(index, &point);
	const local_projectile_group_data *state = get_local_projectile_group(index);
	// NONE means that no count is kept up any more; it differs from 0, which is a wanted count of
	// none.
	EXPECT_EQ(state->wanted_count, NONE);
	EXPECT_EQ(state->count, 6);
	// The newest particle is expected at the head of the group's list. Its offset is the given
	// world point minus the group's centre.
	const local_projectile_data *added = get_local_projectile(state->first_projectile);
	EXPECT_EQ(added->offset.x, 300);
	EXPECT_EQ(added->offset.y, -40);
	EXPECT_EQ(added->offset.z, 25);

	// Fed by hand from now on: a frame makes none of its own.
	set_local_projectile_group_projectile_count(index, int16_t(NONE));
	local_projectile_group_definition empty = still_group();
	int16_t hand = start_group(load_group("hand only", empty), MIDDLE);
	set_local_projectile_group_projectile_count(hand, int16_t(NONE));
	for (int i = 0; i < 3; ++i) frame(6);
	EXPECT_EQ(get_local_projectile_group(hand)->count, 0);
	add_local_projectile_to_group(hand, &point);
	// This frame neither removes the particle added by hand nor makes another beside it.
	frame(6);
	EXPECT_EQ(get_local_projectile_group(hand)->count, 1);
}

TEST_F(LocalProjectilesTest, DyingParticlesAreReplacedUnlessTheGroupDiesDown)
{
	for (bool dies_down : {false, true})
	{
		local_projectile_group_definition group = still_group();
		// Both passes use the same lifetime, so the flag alone decides whether the deaths lower
		// the wanted count.
		group.flags |= _local_projectile_group_has_lifetime_flag |
			(dies_down ? uint32_t(_local_projectile_group_dies_down_flag) : 0u);
		group.count = 4;
		group.lifetime = 3;
		int16_t index = start_group(load_group(dies_down ? "dwindling" : "replaced", group), MIDDLE);
		frame(2);
		// A particle dies when its age exceeds the lifetime, not when it reaches it.
		frame(2); // age 4 > 3: all four die
		const local_projectile_group_data *state = get_local_projectile_group(index);
		EXPECT_EQ(state->wanted_count, dies_down ? 0 : 4);
		// Replacements come one frame after the deaths. The pointer taken above refers to the live
		// group, so it shows the new count without another lookup.
		frame(1); // the replacements, if any, are made
		EXPECT_EQ(state->count, dies_down ? 0 : 4);
		// Deleting the group must free its particles too; the second pass then starts from an
		// empty array.
		delete_local_projectile_group(index);
		EXPECT_EQ(get_local_projectile_data_array()->actual_count, 0);
	}
}

TEST_F(LocalProjectilesTest, EndingGroupsVanishOrWaitForTheirParticles)
{
	// No ending transition: gone on the next frame, its particles with it.
	local_projectile_group_definition abrupt = still_group();
	abrupt.count = 3;
	int16_t first = start_group(load_group("abrupt", abrupt), MIDDLE);
	// The call leaves the group and its slot in place; the frame that follows does the freeing.
	end_local_projectile_group(first);
	EXPECT_TRUE(used(first));
	frame(1);
	EXPECT_FALSE(used(first));
	EXPECT_EQ(get_local_projectile_data_array()->actual_count, 0);

	// Ending lasts until empty: particles that live 5 ticks, no time limit.
	local_projectile_group_definition patient = still_group();
	// Particles have to be allowed to die and must not be replaced. Without the flag that stops
	// creation, the wanted count of 3 could refill the group after the deaths and keep it from
	// staying empty.
	patient.flags |= _local_projectile_group_has_ending_flag | _local_projectile_group_ends_when_empty_flag |
		_local_projectile_group_has_lifetime_flag | _local_projectile_group_stops_creating_when_ending_flag;
	patient.count = 3;
	patient.lifetime = 5;
	int16_t second = start_group(load_group("patient", patient), MIDDLE);
	end_local_projectile_group(second);
	// Age 3 is within the lifetime of 5, so the ending group keeps all its particles.
	frame(3);
	EXPECT_TRUE(used(second));
	EXPECT_EQ(get_local_projectile_group(second)->count, 3);
	frame(3); // age 6: the particles die
	EXPECT_TRUE(used(second));
	EXPECT_EQ(get_local_projectile_group(second)->count, 0);
	// The empty group is only noticed on the next frame, so it outlives its last particle by one.
	frame(1);
	EXPECT_FALSE(used(second));
}

TEST_F(LocalProjectilesTest, TransitionsFadeGrowAndScale)
{
	local_projectile_group_definition group = still_group();
	group.flags |= _local_projectile_group_has_startup_flag | _local_projectile_group_fades_in_flag |
		_local_projectile_group_grows_in_flag | _local_projectile_group_startup_width_flag |
		_local_projectile_group_has_ending_flag | _local_projectile_group_fades_out_flag |
		_local_projectile_group_thins_out_flag | _local_projectile_group_ending_height_flag;
	group.count = 8;
	group.startup_transition_time = 8;
	group.ending_transition_time = 4;
	// Scales run from the first value to the second over the transition, and 256 is full size.
	group.startup_width_scale[0] = 0;
	group.startup_width_scale[1] = 256;
	group.ending_height_scale[0] = 256;
	group.ending_height_scale[1] = 0;
	int16_t index = start_group(load_group("transitions", group), MIDDLE);
	EXPECT_EQ(get_local_projectile_group(index)->count, 0); // nothing before the start-up

	// A quarter into the start-up: 3/4 faded, 2 of 8 wanted, width 64.
	local_projectile_group_frame state;
	// Called directly, so the state moves on without a frame. True means the group still exists,
	// and the results are in the frame record.
	ASSERT_TRUE(update_local_projectile_group_state(index, 2, &state));
	// A quarter of the full 65534 is 16383.5, rounded down. The other values follow the same
	// share: 8 * 2 / 8 = 2 particles and 256 * 2 / 8 = 64 for the width.
	EXPECT_EQ(state.opacity, 16383);
	EXPECT_EQ(state.wanted_count, 2);
	EXPECT_EQ(state.width_scale, 64);
	// NONE stands for no scaling; the start-up has a width flag but no height flag.
	EXPECT_EQ(state.height_scale, NONE);
	// 2 + 6 reaches the start-up time of 8, so this same call already reports the running state,
	// with no width scale left.
	ASSERT_TRUE(update_local_projectile_group_state(index, 6, &state));
	EXPECT_EQ(get_local_projectile_group(index)->state, _local_projectile_group_running);
	EXPECT_EQ(state.opacity, 65534);
	EXPECT_EQ(state.wanted_count, 8);
	EXPECT_EQ(state.width_scale, NONE);

	// A quarter into the ending: a quarter faded, 2 wanted, height 192.
	end_local_projectile_group(index);
	ASSERT_TRUE(update_local_projectile_group_state(index, 1, &state));
	// Three quarters of 65534 is 49150.5, rounded down; the height falls from 256 to 192 by the
	// same share.
	EXPECT_EQ(state.opacity, 49150);
	EXPECT_EQ(state.wanted_count, 2);
	EXPECT_EQ(state.height_scale, 192);
	// 1 + 3 completes the 4 ticks of the ending. The call returns false and has already freed the
	// group, so its slot must not be read as a group afterwards.
	EXPECT_FALSE(update_local_projectile_group_state(index, 3, &state));
	EXPECT_FALSE(used(index));
}

TEST_F(LocalProjectilesTest, GroupsFollowTheirObjectAndEndWhenItGoes)
{
	int16_t collection, definition;
	ASSERT_TRUE(load_sample_sprite(&collection, &definition));
	new_object_data request;
	std::memset(&request, 0, sizeof(request));
	request.definition = definition;
	request.owner = _object_is_scenery;
	request.owner_index = int16_t(NONE);
	request.scale = OBJECT_FACTOR_ONE;
	request.location.location = {4000, 5000, 0};
	request.collection = collection;
	int16_t object = new_object(&request);
	ASSERT_NE(object, NONE);

	local_projectile_group_definition group = still_group();
	group.flags |= _local_projectile_group_has_ending_flag;
	// Long enough that the group is still there after the single frame that follows the object's
	// deletion; without an ending it would be gone and the last check would read a freed slot.
	group.ending_transition_time = 30;
	group.height = 50;
	group.count = 2;
	int16_t index = start_group(load_group("follower", group), MIDDLE);
	const std::vector<int16_t> particles = particles_of(index);
	// Taken while the group is still at MIDDLE, to compare with the place after its centre has
	// moved to the object.
	world_point3d before =
		get_local_projectile_point(get_local_projectile_group(index), get_local_projectile(particles[0]));
	// The identifier goes with the index, since a slot number alone cannot tell this object from a
	// later one in the same slot.
	set_local_projectile_group_central_object(index, object, get_object(object)->identifier);
	frame(1);
	const local_projectile_group_data *state = get_local_projectile_group(index);
	EXPECT_EQ(state->center.x, 4000);
	EXPECT_EQ(state->center.y, 5000);
	// The object stands at height 0, and the group's own height of 50 is added to it.
	EXPECT_EQ(state->center.z, 50);
	// Without flag 0x1000 the particles keep their place in the world.
	world_point3d after = get_local_projectile_point(state, get_local_projectile(particles[0]));
	// The centre has jumped, so the stored offsets must have shifted by the opposite amount to
	// leave the world position unchanged.
	EXPECT_EQ(after.x, before.x);
	EXPECT_EQ(after.y, before.y);

	delete_object(object);
	// The deletion itself does not touch the group; the next frame finds the object missing and
	// starts the ending.
	frame(1);
	EXPECT_EQ(state->state, _local_projectile_group_ending);
}

TEST_F(LocalProjectilesTest, MarkersMakeGroupsUnderTheirIdentifier)
{
	local_projectile_group_definition group = still_group();
	group.count = 1;
	load_group("marked", group);
	marker_palette_entry entry;
	std::memset(&entry, 0, sizeof(entry));
	entry.type = _marker_local_projectile_group;
	// The palette names the definition by its tag, so the group must be loaded under the same name
	// before the entry is resolved.
	entry.definition_tag = subgroup_tag_from_name("marked");
	ASSERT_TRUE(set_mesh_marker_palette(&entry, 1));
	marker_palette_entry *stored = get_marker_palette_entry(_marker_local_projectile_group, 0);
	ASSERT_NE(stored, nullptr);
	// Resolving turns the tag into a definition index. It is done on the entry fetched from the
	// palette, not on the local one.
	resolve_local_projectile_group_palette_entry(stored);
	ASSERT_NE(stored->definition_index, NONE);

	marker_data marker;
	std::memset(&marker, 0, sizeof(marker));
	marker.type = _marker_local_projectile_group;
	marker.identifier = 1234;
	marker.location = {7000, 8000, 10};
	marker.placement[0] = 0x2000;
	marker.placement[1] = 90;
	int16_t index = new_local_projectile_group_from_marker(&marker);
	ASSERT_NE(index, NONE);
	// The marker is written to as well: it remembers the group it made.
	EXPECT_EQ(marker.object_index, index);
	const local_projectile_group_data *state = get_local_projectile_group(index);
	EXPECT_EQ(state->identifier, 1234);
	// The marker's own height of 10 plus 90 from placement[1].
	EXPECT_EQ(state->center.z, 100);
	EXPECT_EQ(state->facing, 0x2000);
	const int16_t identifiers[] = {999, 1234};
	int16_t indices[2] = {-7, -7};
	// The unknown 999 is skipped and the found index moves to the front, so results do not line up
	// with the identifiers; the return value says how many are valid.
	EXPECT_EQ(translate_local_projectile_group_identifiers_to_indices(identifiers, indices, 2), 1);
	EXPECT_EQ(indices[0], index);

	// An identifier of 0 would make the slot look free: the group keeps its own.
	marker.identifier = 0;
	int16_t unnamed = new_local_projectile_group_from_marker(&marker);
	ASSERT_NE(unnamed, NONE);
	EXPECT_NE(get_local_projectile_group(unnamed)->identifier, 0);
	EXPECT_TRUE(used(unnamed));

	// A marker beyond the map is refused, not halted on; a hidden one makes nothing.
	marker.location.x = 64 * 512 + 10;
	EXPECT_EQ(new_local_projectile_group_from_marker(&marker), NONE);
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	// Cleared so that the error expected here is not still pending for later code.
	clear_error();
	// Back inside the map, so that only the flag can be the reason for the refusal.
	marker.location.x = 100;
	marker.flags = 1;
	EXPECT_EQ(new_local_projectile_group_from_marker(&marker), NONE);
}
} // namespace
