/*
 * Checks a media's default and loaded settings, and where and how often its surface effect spawns
 * particles. Two test procedures take the effect's calls: one hands out group indices, the other
 * stores particle positions in a list at file level that the tests inspect. The fixture empties
 * that shared state before each test. The procedures are installed before the effect is
 * initialized, because that is when the group is made.
 */
#include <gtest/gtest.h>

#include <vector>

#include "expect_fatal.h"
#include "engine/data/world.h"
#include "engine/map/mesh_fixture.h"

namespace
{
std::vector<world_point3d> particles;
int16_t groups_made = 0;

// The map is 64 cells of 512 world units a side, so its centre is 32768 / 2 = 16384, or 256 * 64.
// The first group gets index 0, which the particles must then name.
int16_t new_test_group(int16_t, const world_point3d *centre)
{
	EXPECT_EQ(centre->x, 256 * 64);
	EXPECT_EQ(centre->y, 256 * 64);
	return groups_made++;
}

void add_test_particle(int16_t group_index, const world_point3d *location)
{
	EXPECT_EQ(group_index, 0);
	particles.push_back(*location);
}

class MediaDefinitions : public MeshTest
{
  protected:
	void SetUp() override
	{
		MeshTest::SetUp();
		// The surface effects draw from the local generator: each test starts
		// its sequence the same, whatever ran before it.
		set_local_random_seed(1);
		particles.clear();
		groups_made = 0;
		map = new_map("watery", 2, 2);
	}

	void TearDown() override
	{
		set_media_surface_effect_procedures(nullptr);
		MeshTest::TearDown();
	}

	// Opens the map with a media that has a surface effect group, and water
	// over a 4 x 4 patch of cells.
	media_definition *open_with_surface_effect(int16_t probability)
	{
		const media_surface_effect_procedures procedures = {new_test_group, add_test_particle, nullptr};
		set_media_surface_effect_procedures(&procedures);
		EXPECT_TRUE(open_map(map));
		int16_t media_index = get_mesh_header()->media_definition_index;
		EXPECT_NE(media_index, NONE);
		media_definition *media = get_media_definition(media_index);
		media->surface_effect_probability = probability;
		media->surface_effect_definition_index = 2; // as its group would resolve
		for (int32_t y = 4; y < 8; ++y)
			for (int32_t x = 4; x < 8; ++x) get_mesh_cell(x, y)->flags |= _mesh_cell_media_flags;
		get_mesh_cell(5, 5)->media_height = 77;
		// The media named no effect group when the map opened, so the effect is initialized again
		// now that the record has one.
		initialize_media_surface_effect(media_index);
		return media;
	}

	tag map = tag(NONE);
	// Row 5 runs off both sides of the map and row 90 lies past its last row, 63, so a spawn has
	// to clip the view.
	const media_cell_span view[3] = {{4, 0, 64}, {5, -10, 100}, {90, 0, 64}};
};

TEST_F(MediaDefinitions, DefaultsAndTheLoadedRecord)
{
	const media_definition *defaults = get_default_media_definition();
	EXPECT_EQ(defaults->surface_effect_tries_per_cell, 1);
	EXPECT_EQ(defaults->surface_effect_period, 30);
	EXPECT_EQ(defaults->projectile_group_tags[15], tag(NONE));
	EXPECT_EQ(get_media_definition_default_index(1234), NONE);

	ASSERT_TRUE(open_map(map));
	const media_definition *media = get_media_definition(get_mesh_header()->media_definition_index);
	EXPECT_EQ(media->surface_effect_period, 30);
	EXPECT_EQ(media->surface_effect_local_projectile_group, tag(NONE));
	// Without a surface effect group nothing runs and nothing spawns.
	EXPECT_EQ(media->surface_effect_group_index, NONE);
	spawn_media_surface_effects(100, view, 3);
	EXPECT_EQ(get_media_surface_effect_countdown(), -1);
	EXPECT_EQ(get_media_projectile_group(6), NONE);
	EXPECT_FATAL(get_media_projectile_group(7),
		"projectile_group_index>=0 && projectile_group_index<NUMBER_OF_MEDIA_DEFINITION_PROJECTILE_GROUPS");
}

TEST_F(MediaDefinitions, SurfaceEffectSpawnsOnCoveredCellsOncePerPeriod)
{
	media_definition *media = open_with_surface_effect(INT16_MAX);
	EXPECT_EQ(media->surface_effect_group_index, 0);
	media->surface_effect_tries_per_cell = 3;

	spawn_media_surface_effects(1, view, 3);
	// Rows 4 and 5 of the view, cells 4..7 each: 8 covered cells, 3 tries
	// each, about half of them below the highest probability.
	EXPECT_GT(particles.size(), 4u);
	EXPECT_LE(particles.size(), 24u);
	for (const world_point3d &particle : particles)
	{
		EXPECT_GE(particle.x, 4 * 512);
		EXPECT_LT(particle.x, 8 * 512);
		EXPECT_GE(particle.y, 4 * 512);
		EXPECT_LT(particle.y, 6 * 512);
		// Shifting by 9 divides by 512 and gives the cell; only cell (5, 5) had its media raised
		// to 77.
		EXPECT_EQ(particle.z, (particle.x >> 9) == 5 && (particle.y >> 9) == 5 ? 77 : 0);
	}
	EXPECT_EQ(get_media_surface_effect_countdown(), 30);

	size_t passes = 1, spawned = particles.size();
	// The first pass is already counted, and with a period of 30 the next fall on calls 30, 60 and
	// 90, making 4.
	for (int tick = 0; tick < 90; ++tick)
	{
		spawn_media_surface_effects(1, view, 3);
		if (particles.size() != spawned) passes += 1, spawned = particles.size();
	}
	EXPECT_EQ(passes, 4u);
}

TEST_F(MediaDefinitions, ProbabilityZeroSpawnsNothing)
{
	open_with_surface_effect(0);
	// 200 calls of 7 ticks make 1400 ticks, over 40 periods of 30, so passes do fall due and must
	// reject their tries.
	for (int tick = 0; tick < 200; ++tick) spawn_media_surface_effects(7, view, 3);
	EXPECT_TRUE(particles.empty());
}
}
