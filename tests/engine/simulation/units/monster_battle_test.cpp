// A battle in the headless host: two teams mixed in one block find each
// other, fight with blows and stones under a script of orders, and the same
// battle played twice gives the same checksums every 170 ticks.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/simulation/units/monster_actions.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/unit_game_fixture.h"

namespace
{
int32_t blows_and_stones = 0;
void count_damage(projectile_damage_request *)
{
	++blows_and_stones;
}

class UnitBattle : public UnitGameTest
{
  protected:
	void TearDown() override
	{
		clear_game_host_script();
		install_projectile_hooks(nullptr);
		UnitGameTest::TearDown();
	}

	static void collect(int32_t, uint32_t checksum)
	{
		checksums().push_back(checksum);
	}
	static std::vector<uint32_t> &checksums(void)
	{
		static std::vector<uint32_t> list;
		return list;
	}

	// The map with 60 more units in a block (the teams alternate), the script, 510 ticks.
	std::vector<uint32_t> play(const std::string &script)
	{
		close_map();
		open_map();
		EXPECT_EQ(add_game_host_units(60), 60);
		projectile_hooks hooks = {};
		hooks.cause_area_damage = count_damage;
		install_projectile_hooks(&hooks);
		blows_and_stones = 0;
		if (script.empty())
			clear_game_host_script();
		else
		{
			std::string reason;
			EXPECT_TRUE(read_game_host_script(script.c_str(), &reason)) << reason;
		}
		checksums().clear();
		run_game_host_ticks(510, collect);
		return checksums();
	}

	static int32_t fighting_units(void)
	{
		int32_t fighting = 0;
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			if (const monster_data *unit = get_monster_data_if_used(i))
				fighting += (unit->flags & _monster_has_valid_target_index_flag) != 0;
		return fighting;
	}
};

TEST_F(UnitBattle, ABattlePlayedTwiceGivesTheSameChecksums)
{
	open_map();
	ASSERT_EQ(add_game_host_units(60), 60);
	// The block's first units of each team (the host alternates the palette entries).
	std::vector<int16_t> warriors, archers;
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		if (const monster_data *unit = get_monster_data_if_used(i))
			(unit->team_index == 0 ? warriors : archers).push_back(unit->identifier);
	ASSERT_GE(warriors.size(), 4u);
	ASSERT_GE(archers.size(), 4u);
	auto id = [](int16_t identifier) { return std::to_string(identifier); };
	{
		std::ofstream script("battle.txt");
		script << "5 0 target units=" << id(warriors[1]) << "," << id(warriors[2]) << " targets=" << id(archers[3])
			   << "\n"
			   << "40 1 move units=" << id(archers[1]) << " waypoints=30000:30000\n"
			   << "90 1 target units=" << id(archers[2]) << " targets=" << id(warriors[3]) << "\n"
			   << "200 0 general type=stop units=" << id(warriors[2]) << "\n";
	}
	std::vector<uint32_t> first = play("battle.txt");
	ASSERT_EQ(first.size(), 3u);
	// They fought: units hold targets and blows and stones landed.
	EXPECT_GT(fighting_units(), 0);
	EXPECT_GT(blows_and_stones, 0);
	const int32_t first_damage = blows_and_stones;

	EXPECT_EQ(play("battle.txt"), first);
	EXPECT_EQ(blows_and_stones, first_damage);
	EXPECT_NE(play(""), first);
}
}
