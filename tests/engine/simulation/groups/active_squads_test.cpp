// Active squads kept in their shared member pool: chains in order, a unit in
// one squad at a time, squads that empty are deleted (except the one being
// set), a full pool and a full array.
#include <gtest/gtest.h>

#include <vector>

#include "engine/simulation/groups/active_squads.h"

namespace
{
// Drives the squad functions directly, without a map: monster indices here are plain numbers. Each
// test starts with freshly allocated squads and pool. make_squad() files a record of units, and
// members() reads the result back by following the chain from the squad's first entry through the
// pool, so the tests see the stored order as well as the contents.
class ActiveSquads : public testing::Test
{
  protected:
	void SetUp() override
	{
		allocate_active_squads();
		initialize_active_squads();
		ASSERT_NE(get_squad_pool(), nullptr);
	}
	void TearDown() override
	{
		dispose_active_squads();
	}

	static std::vector<int16_t> members(int16_t squad)
	{
		std::vector<int16_t> units;
		const squad_pool_entry *pool = get_squad_pool();
		// The size limit ends the walk after 301 units, so a chain that loops back on itself fails
		// a comparison instead of hanging the test.
		for (int16_t entry = get_active_squad(squad)->first_member; entry != NONE && units.size() <= 300;
			 entry = pool[entry].next)
			units.push_back(pool[entry].monster_index);
		return units;
	}
	static int16_t make_squad(std::vector<int16_t> units, int16_t value = 0)
	{
		// The record is reused between calls and only its first count entries are rewritten;
		// anything after them is left from earlier squads.
		static active_squad_units record;
		record.count = int16_t(units.size());
		record.value = value;
		for (size_t i = 0; i < units.size(); ++i) record.monster_indices[i] = units[i];
		return new_active_squad(&record);
	}
	static bool in_use(int16_t squad)
	{
		return get_datum_if_used(get_active_squad_data_array(), squad) != nullptr;
	}
};

TEST_F(ActiveSquads, ASquadKeepsItsUnitsInOrderAndItsValue)
{
	int16_t squad = make_squad({7, 3, 9}, 44);
	ASSERT_NE(squad, NONE);
	EXPECT_EQ(members(squad), (std::vector<int16_t>{7, 3, 9}));
	EXPECT_EQ(get_active_squad(squad)->squad_value, 44);
	// Entries 0 to 2 hold the three units, so the first free one is 3.
	EXPECT_EQ(find_free_squad_pool_entry(), 3);
}

TEST_F(ActiveSquads, SettingASquadToItsOwnUnitsKeepsEachOnce)
{
	int16_t squad = make_squad({1, 2});
	const int16_t same[2] = {1, 2};
	set_active_squad_monsters(squad, same, 2);
	EXPECT_TRUE(in_use(squad)) << "the squad being set is not deleted while it is empty";
	EXPECT_EQ(members(squad), (std::vector<int16_t>{1, 2}));
}

TEST_F(ActiveSquads, AUnitMovesBetweenSquadsAndAnEmptiedSquadGoes)
{
	int16_t first = make_squad({5, 6});
	int16_t second = make_squad({6, 8});
	// Unit 6 left the first squad when the second was made with it.
	EXPECT_EQ(members(first), std::vector<int16_t>{5});
	EXPECT_EQ(members(second), (std::vector<int16_t>{6, 8}));
	const int16_t leaving[2] = {5, 8};
	// Unit 5 was the last of the first squad, so that squad goes; the second loses 8 and keeps 6.
	// Entry 0, which held unit 5, is then the lowest free one.
	remove_monsters_from_active_squads(leaving, 2);
	EXPECT_FALSE(in_use(first));
	EXPECT_EQ(members(second), std::vector<int16_t>{6});
	EXPECT_EQ(find_free_squad_pool_entry(), 0) << "removed entries are free again";
}

TEST_F(ActiveSquads, AFullPoolAddsNothingMoreAndAFullArrayMakesNoSquad)
{
	std::vector<int16_t> many;
	for (int16_t i = 0; i < NUMBER_OF_SQUAD_POOL_ENTRIES; ++i) many.push_back(i);
	int16_t squad = make_squad(many);
	ASSERT_NE(squad, NONE);
	EXPECT_EQ(find_free_squad_pool_entry(), NONE);
	// Neither unit is in the pool yet, so both would need new entries. The squad is still made,
	// but stays empty.
	int16_t other = make_squad({1000, 1001});
	ASSERT_NE(other, NONE);
	EXPECT_TRUE(members(other).empty());
	EXPECT_EQ(members(squad).size(), size_t(NUMBER_OF_SQUAD_POOL_ENTRIES));
	// Two squads exist already, so the count starts at 2 and the loop fills the array exactly.
	for (int16_t i = 2; i < MAXIMUM_ACTIVE_SQUADS; ++i) ASSERT_NE(make_squad({}), NONE);
	EXPECT_EQ(make_squad({}), NONE);
}
}
