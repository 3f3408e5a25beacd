// Mirror groups over a flat map's local projectile groups: the fade in, the
// run and the fade out tick by tick, decals under a mirrored group's new
// particles (at most seven a mirror), the fire they put out when they end,
// and the slots they take and give back.
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/simulation/local_effects_fixture.h"
#include "engine/simulation/projectiles/mirror_groups.h"

namespace
{
std::vector<std::pair<int32_t, int32_t>> extinguished;

class MirrorGroups : public LocalEffectsTest
{
  protected:
	void SetUp() override
	{
		LocalEffectsTest::SetUp();
		initialize_mirror_groups();
		initialize_mirror_groups_for_new_map();
		extinguished.clear();
		static const mirror_group_hooks hooks = {[](int32_t x, int32_t y) { extinguished.emplace_back(x, y); }};
		install_mirror_group_hooks(&hooks);
	}

	void TearDown() override
	{
		install_mirror_group_hooks(nullptr);
		dispose_mirror_groups_for_map();
		LocalEffectsTest::TearDown();
	}

	static int16_t mirror(int16_t group, world_point3d at, int32_t lifetime, int16_t startup, int16_t ending)
	{
		new_mirror_group_data data = {group, at, lifetime, startup, ending};
		return new_mirror_group(&data);
	}

	static bool used(int16_t index)
	{
		return get_datum_if_used(get_mirror_group_data_array(), index) != nullptr;
	}
};

TEST_F(MirrorGroups, AMirrorFadesInRunsItsLifetimeFadesOutAndIsGone)
{
	int32_t definition = load_group("still", still_group());
	ASSERT_NE(definition, NONE);
	int16_t group = start_group(definition, MIDDLE);
	ASSERT_NE(group, NONE);
	int16_t index = mirror(group, {5000, 7000, 0}, 2, 4, 2);
	ASSERT_NE(index, NONE);
	const mirror_group_data *m = get_mirror_group(index);
	EXPECT_EQ(m->opacity, 0); // drawn before any update: invisible
	EXPECT_EQ(m->decals_left, 7);

	// (state, opacity) after each tick: fade = 65535 - t * 65536 / 4 while
	// starting, t * 65536 / 2 while ending; opacity = (65535 - fade) * 65535 / 65536.
	const std::pair<int16_t, uint16_t> expected[] = {
		{0, 16383}, {0, 32767}, {0, 49151}, {1, 65534}, {1, 65534}, {1, 65534}, {2, 65534}, {2, 32766}};
	for (const auto &[state, opacity] : expected)
	{
		update_mirror_groups();
		ASSERT_TRUE(used(index));
		EXPECT_EQ(m->state, state);
		EXPECT_EQ(m->opacity, opacity);
	}
	update_mirror_groups();
	EXPECT_FALSE(used(index));
	// The still group is not mirrored: no fire to put out.
	EXPECT_TRUE(extinguished.empty());
}

TEST_F(MirrorGroups, WithoutALifetimeAMirrorRunsUntilEndedAndEndingTwiceChangesNothing)
{
	int16_t group = start_group(load_group("still", still_group()), MIDDLE);
	int16_t index = mirror(group, {5000, 7000, 0}, int32_t(NONE), 0, 3);
	for (int i = 0; i < 100; ++i) update_mirror_groups();
	EXPECT_EQ(get_mirror_group(index)->state, _mirror_group_running);
	EXPECT_EQ(get_mirror_group(index)->lifetime, NONE);
	end_mirror_group(index);
	update_mirror_groups();
	update_mirror_groups();
	EXPECT_EQ(get_mirror_group(index)->ticks_in_state, 2);
	end_mirror_group(index);
	EXPECT_EQ(get_mirror_group(index)->ticks_in_state, 2);
	update_mirror_groups();
	EXPECT_FALSE(used(index));
}

TEST_F(MirrorGroups, NewParticlesOfAMirroredGroupStampAtMostSevenDecalsAMirror)
{
	local_projectile_group_definition with_decal = still_group();
	with_decal.decal_sequence = 0;
	int32_t decal = load_group("decal", with_decal);
	int32_t plain = load_group("plain", still_group());
	int16_t mirrored = start_group(decal, MIDDLE, 0, _local_projectile_group_mirrored_flag);
	int16_t unmirrored = start_group(decal, MIDDLE);
	int16_t no_decal = start_group(plain, MIDDLE, 0, _local_projectile_group_mirrored_flag);
	int16_t a = mirror(mirrored, {4000, 4000, 0}, int32_t(NONE), 0, 0);
	int16_t b = mirror(mirrored, {9000, 4000, 0}, int32_t(NONE), 0, 0);
	int16_t c = mirror(unmirrored, {4000, 9000, 0}, int32_t(NONE), 0, 0);
	int16_t d = mirror(no_decal, {9000, 9000, 0}, int32_t(NONE), 0, 0);

	for (int i = 0; i < 3; ++i)
		for (int16_t group : {mirrored, unmirrored, no_decal}) add_local_projectile_to_group(group, &MIDDLE);
	EXPECT_EQ(get_mirror_group(a)->decals_left, 4);
	EXPECT_EQ(get_mirror_group(b)->decals_left, 4);
	EXPECT_EQ(get_mirror_group(c)->decals_left, 7); // its group is not mirrored
	EXPECT_EQ(get_mirror_group(d)->decals_left, 7); // no decal sequence
	for (int i = 0; i < 10; ++i) add_local_projectile_to_group(mirrored, &MIDDLE);
	EXPECT_EQ(get_mirror_group(a)->decals_left, 0);
	EXPECT_EQ(get_mirror_group(b)->decals_left, 0);
}

TEST_F(MirrorGroups, EndingAFlameMirrorPutsOutItsCellAndGroupsTakeTheirMirrorsAlong)
{
	int32_t definition = load_group("still", still_group());
	int16_t flames = start_group(definition, MIDDLE, 0, _local_projectile_group_mirrored_flag);
	int16_t smoke = start_group(definition, MIDDLE);
	int16_t flame = mirror(flames, {512 * 7 + 300, 512 * 9 + 10, 0}, 0, 0, 1);
	int16_t puff = mirror(smoke, {512 * 3, 512 * 3, 0}, 0, 0, 1);
	for (int i = 0; i < 4; ++i) update_mirror_groups();
	EXPECT_FALSE(used(flame));
	EXPECT_FALSE(used(puff));
	ASSERT_EQ(extinguished.size(), 1u);
	EXPECT_EQ(extinguished[0], std::make_pair(7, 9));

	int16_t kept = mirror(smoke, {100, 100, 0}, int32_t(NONE), 0, 0);
	int16_t gone = mirror(flames, {100, 100, 0}, int32_t(NONE), 0, 0);
	delete_local_projectile_group(flames);
	EXPECT_FALSE(used(gone));
	EXPECT_TRUE(used(kept));
	// A group that is not there (a starter whose group could not be made).
	EXPECT_EQ(mirror(flames, {100, 100, 0}, int32_t(NONE), 0, 0), NONE);
	EXPECT_EQ(mirror(int16_t(NONE), {100, 100, 0}, int32_t(NONE), 0, 0), NONE);

	// All 256 slots: the next starter goes without.
	int32_t made = 1;
	while (mirror(smoke, {100, 100, 0}, int32_t(NONE), 0, 0) != NONE) ++made;
	EXPECT_EQ(made, MAXIMUM_MIRROR_GROUPS_PER_MAP);
	// Nothing runs once the map is gone.
	dispose_mirror_groups_for_map();
	update_mirror_groups();
	EXPECT_EQ(mirror(smoke, {100, 100, 0}, int32_t(NONE), 0, 0), NONE);
	initialize_mirror_groups_for_new_map();
	EXPECT_NE(mirror(smoke, {100, 100, 0}, int32_t(NONE), 0, 0), NONE);
}
}
