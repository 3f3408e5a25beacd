// The world effects in a played game: a bolt between two units, a shock wave
// under them and a fire on the ground beside them, with the units ordered
// about by a script. Every machine must reach the same world.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "cseries/byte_swapping.h"
#include "engine/map/mesh.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/world_effects/fire.h"
#include "engine/simulation/world_effects/lightning.h"
#include "engine/simulation/world_effects/mesh_effects.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/unit_game_fixture.h"

// Plays a scripted game with lightning, a shock wave and fire, and checks that repeating it gives
// the same world. The test writes a script from the identifiers of two units, then play reopens
// the map, optionally starts the effects, runs 510 ticks and gathers checksums, a damage count and
// the number of burning cells. Two runs with effects must agree, and one without them must differ.
// Damage is counted by the hooks and not dealt.
class WorldEffectsGame : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		lightning_hooks hooks = {count_damage};
		install_lightning_hooks(&hooks);
		fire_hooks fire = {};
		fire.cause_area_damage = count_damage;
		install_fire_hooks(&fire);
	}

	void TearDown() override
	{
		close_map();
		clear_game_host_script();
		install_lightning_hooks(nullptr);
		fire_hooks none = {};
		install_fire_hooks(&none);
		set_fire_disabled(true);
		UnitGameTest::TearDown();
	}

	// Held in a static because the hooks are plain functions with no access to the fixture. It
	// outlasts a run, so play resets it.
	static int32_t &damage_count(void)
	{
		static int32_t count = 0;
		return count;
	}
	static void count_damage(projectile_damage_request *)
	{
		++damage_count();
	}
	static std::vector<uint32_t> &checksums(void)
	{
		static std::vector<uint32_t> list;
		return list;
	}
	static void collect(int32_t, uint32_t checksum)
	{
		checksums().push_back(checksum);
	}

	struct outcome
	{
		std::vector<uint32_t> checksums;
		int32_t damage = 0, burnt = 0;
	};

	// Opens the map, starts the effects (or not) and plays 510 ticks of the script.
	outcome play(bool effects)
	{
		// Reopening gives each run a fresh world; leftovers of the last one would change the
		// checksums.
		close_map();
		open_map();
		damage_count() = 0;
		std::string reason;
		EXPECT_TRUE(read_game_host_script("effects.txt", &reason)) << reason;
		if (effects)
		{
			EXPECT_TRUE(start_sample_world_effects_directly(&reason)) << reason;
		}
		checksums().clear();
		run_game_host_ticks(510, collect);
		outcome result;
		result.checksums = checksums();
		result.damage = damage_count();
		// Counts burning cells in the square from 30 to 49 on both axes.
		for (int32_t y = 30; y < 50; ++y)
			for (int32_t x = 30; x < 50; ++x)
				result.burnt += (get_mesh_cell(x, y)->flags & _mesh_cell_burning_flag) != 0;
		// Keeps fire from carrying over into a following run that asks for no effects.
		set_fire_disabled(true);
		return result;
	}
};

TEST_F(WorldEffectsGame, AGameWithLightningAShockWaveAndFirePlayedTwiceGivesTheSameChecksums)
{
	open_map();
	std::vector<int16_t> units;
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		if (const monster_data *unit = get_monster_data_if_used(i)) units.push_back(unit->identifier);
	ASSERT_GE(units.size(), 2u);
	{
		// The inner block closes the file, so the script is fully written before play reads it.
		std::ofstream script("effects.txt");
		script << "5 0 move units=" << units[0] << " waypoints=24000:22000\n"
			   << "40 1 move units=" << units[1] << " waypoints=20000:20000\n";
	}
	outcome first = play(true);
	ASSERT_EQ(first.checksums.size(), 3u);
	EXPECT_GT(first.damage, 0);
	EXPECT_GT(first.burnt, 2);
	outcome second = play(true);
	EXPECT_EQ(second.checksums, first.checksums);
	EXPECT_EQ(second.damage, first.damage);
	EXPECT_EQ(second.burnt, first.burnt);
	// If this run matched, the checksums would not be seeing the effects and the equality above
	// would mean nothing.
	EXPECT_NE(play(false).checksums, first.checksums);
}
