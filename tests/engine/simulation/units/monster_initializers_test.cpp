// Veterans: the list's big-endian block round-trips at its full 400 records
// and refuses blocks of the wrong size; survivors of one map carry their
// experience, rank, colours and name into units of the next; the matching
// rules (team mates, unused records, veterans switched off) and the limit.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/graphics/collection_references.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_initializers.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/units/unit_definitions.h"
#include "engine/simulation/unit_game_fixture.h"

namespace
{
// Checks the list that carries veterans from one map to the next, both as stored bytes and in
// play. The plain tests make records, turn them into a big-endian block, load it and read the list
// back. The fixture's tests open real maps, gather survivors into the list and let new units claim
// records from it. The list is global, so each test starts by initializing or clearing it, and a
// claimed record stays marked as used until the marks are reset or the list is rebuilt.
monster_initializer make_record(int32_t n)
{
	monster_initializer record = {};
	// Odd records start with the lowest flag set, which gives the load something to clear.
	record.flags = uint32_t(n & 1);
	record.player_identifier = 1000 + n;
	record.unit_tag = 0x756E0000 + n;
	record.monster_tag = 0x6D6F0000 - n;
	// The remainder keeps the value within 0 to 127, so it fits an int8_t for any of the 400
	// records.
	record.experience = int8_t(n % 128);
	record.rank = int8_t(n % 7);
	record.permutation = int8_t(n % 5);
	record.name_index = int8_t(n % 11);
	std::snprintf(record.name, sizeof(record.name), "veteran %d", int(n));
	return record;
}

// The block as a recording stores it: big-endian, whole records.
std::vector<uint8_t> stored_block(const std::vector<monster_initializer> &records)
{
	// The swap works in place, so it is done on a copy and the caller's records stay in native
	// order for later comparison.
	std::vector<monster_initializer> copy = records;
	byte_swap_monster_initializers(copy.data(), int32_t(copy.size()));
	std::vector<uint8_t> bytes(copy.size() * sizeof(monster_initializer));
	// An empty vector may return a null pointer, which memcpy must not be given even for zero
	// bytes.
	if (!bytes.empty()) std::memcpy(bytes.data(), copy.data(), bytes.size());
	return bytes;
}

TEST(MonsterInitializers, AFullListRoundTripsThroughItsStoredBlock)
{
	// These tests run without the game fixture, so they set up the error manager themselves before
	// touching the list.
	get_system_version();
	initialize_error_manager("scarwick");
	initialize_monster_initializers();
	std::vector<monster_initializer> records;
	for (int32_t n = 0; n < MAXIMUM_MONSTER_INITIALIZERS_PER_MAP; ++n) records.push_back(make_record(n));
	std::vector<uint8_t> block = stored_block(records);
	// 400 records of 40 bytes each.
	ASSERT_EQ(block.size(), 16000u);
	ASSERT_TRUE(set_monster_initializers(block.data(), int32_t(block.size())));

	int16_t count;
	const monster_initializer *list = get_monster_initializer_list(&count);
	ASSERT_EQ(count, 400);
	for (int32_t n = 0; n < count; ++n)
	{
		EXPECT_EQ(list[n].flags, 0u) << n; // the used bits are cleared
		EXPECT_EQ(list[n].player_identifier, records[size_t(n)].player_identifier);
		EXPECT_EQ(list[n].unit_tag, records[size_t(n)].unit_tag);
		EXPECT_EQ(list[n].experience, records[size_t(n)].experience);
		EXPECT_STREQ(list[n].name, records[size_t(n)].name);
	}
	int32_t size = -1;
	// With no buffer the call only reports the size needed; the second call fills a buffer of that
	// size.
	get_monster_initializers(nullptr, &size);
	EXPECT_EQ(size, 16000);
	std::vector<uint8_t> again(static_cast<size_t>(size));
	get_monster_initializers(again.data(), &size);
	// Loading cleared the flags, so the expected bytes must have them at zero too before the
	// blocks are compared whole.
	for (monster_initializer &record : records) record.flags = 0;
	EXPECT_EQ(again, stored_block(records));
	// The list itself stays in native order.
	EXPECT_EQ(get_monster_initializer_list(&count)[5].player_identifier, 1005);
}

TEST(MonsterInitializers, BlocksOfTheWrongSizeAreRefusedAndChangeNothing)
{
	get_system_version();
	initialize_error_manager("scarwick");
	initialize_monster_initializers();
	// Two good records go in first, so a refused block that still altered the list would change
	// the count.
	std::vector<uint8_t> two = stored_block({make_record(2), make_record(4)});
	ASSERT_TRUE(set_monster_initializers(two.data(), int32_t(two.size())));
	// The buffer really holds 401 records, so each positive size tried below stays inside it.
	std::vector<uint8_t> big(size_t(401) * SIZEOF_STRUCT_MONSTER_INITIALIZER, 0);
	// -40 divides evenly but is negative, 39 and 41 are not whole records, and 401 records (16040
	// bytes) are one more than the list holds.
	const int32_t sizes[] = {-40, 39, 41, int32_t(big.size())};
	for (int32_t size : sizes)
	{
		// Cleared at each pass, so the pending error can only come from this call.
		clear_error();
		EXPECT_FALSE(set_monster_initializers(big.data(), size)) << size;
		EXPECT_EQ(get_pending_error(), _error_data_corrupted) << size;
		int16_t count;
		get_monster_initializer_list(&count);
		EXPECT_EQ(count, 2) << size;
	}
	clear_error();
	// A null block of size 0 is valid and empties the list.
	EXPECT_TRUE(set_monster_initializers(nullptr, 0));
	int16_t count;
	get_monster_initializer_list(&count);
	EXPECT_EQ(count, 0);
}

class Veterans : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		// Veterans on, and kept from map to map.
		new_game.parameters.option_flags = 0x20 | 0x40;
		// The options keep veterans from map to map, so records left by an earlier test would
		// survive open_map if they were not cleared first.
		clear_monster_initializers();
		open_map();
	}

	// Returns slot numbers in ascending order as a snapshot; it does not follow units that die or
	// appear later.
	static std::vector<int16_t> units_of_team(int16_t team)
	{
		std::vector<int16_t> units;
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			if (const monster_data *unit = get_monster_data_if_used(i); unit && unit->team_index == team)
				units.push_back(i);
		return units;
	}
};

TEST_F(Veterans, SurvivorsOfOneMapBecomeTheUnitsOfTheNext)
{
	std::vector<int16_t> warriors = units_of_team(0);
	ASSERT_EQ(warriors.size(), 4u);
	// The best unit is deliberately not the first, so it can head the list only if the survivors
	// are sorted.
	monster_data *best = get_monster_data(warriors[2]);
	best->experience = 90;
	best->rank = 2;
	std::strcpy(best->name, "Hereward");
	int8_t best_name_index = best->name_index;
	const unit_definition *unit = get_unit_definition(best->unit_definition_index);
	// The permutation sits above the three lowest bits of the object's field, hence the shift. It
	// is read through the unit's collection reference, so that it can be compared with a unit made
	// on another map.
	int16_t best_permutation = get_collection_reference_permutation(
		unit->collection_reference_index, int16_t(get_object(best->object_index)->permutation >> 3));
	get_monster_data(warriors[0])->experience = 40;
	// A dying unit is no survivor.
	get_monster_data(warriors[1])->action = _monster_action_dying;

	build_monster_initializers_from_survivors();
	int16_t count;
	const monster_initializer *list = get_monster_initializer_list(&count);
	ASSERT_EQ(count, 6); // seven units, one dying
	EXPECT_EQ(list[0].experience, 90);
	// Surviving a map raises the rank by one, from 2 to 3.
	EXPECT_EQ(list[0].rank, 3);
	EXPECT_STREQ(list[0].name, "Hereward");
	EXPECT_EQ(list[0].player_identifier, get_player_data(0)->player_identifier);
	EXPECT_EQ(list[0].unit_tag, int32_t(subgroup_tag_from_name(SAMPLE_WARRIOR_NAME)));
	EXPECT_EQ(list[0].monster_tag, int32_t(subgroup_tag_from_name(SAMPLE_WARRIOR_NAME)));
	EXPECT_EQ(list[1].experience, 40);
	// The list runs from the most experienced down, which is why the first claim gets the best
	// veteran.
	for (int16_t i = 1; i < count; ++i) EXPECT_GE(list[i - 1].experience, list[i].experience);

	// The next map: its markers' units take no veteran (their entries do not
	// ask for one); a marker of an entry that does takes the best one.
	close_map();
	open_map();
	get_monster_initializer_list(&count);
	ASSERT_EQ(count, 6); // kept: the new game keeps veterans
	marker_palette_entry *entry = get_marker_palette_entry(_marker_unit, 0);
	// Only units made from an entry with this flag take a record, so it is set after the map's own
	// units have been made.
	entry->flags = _unit_palette_takes_initializer_flag;
	marker_data marker = unit_marker(0, 512 * 60, 512 * 60);
	int16_t veteran = new_monster_from_marker(&marker);
	ASSERT_NE(veteran, NONE);
	const monster_data *taken = get_monster_data(veteran);
	EXPECT_EQ(taken->experience, 90);
	EXPECT_EQ(taken->rank, 3);
	EXPECT_STREQ(taken->name, "Hereward");
	EXPECT_EQ(taken->name_index, best_name_index);
	const unit_definition *taken_unit = get_unit_definition(taken->unit_definition_index);
	EXPECT_EQ(get_collection_reference_permutation(
				  taken_unit->collection_reference_index, int16_t(get_object(taken->object_index)->permutation >> 3)),
		best_permutation);
	// The second takes the next best; the first record is used.
	marker_data second_marker = unit_marker(0, 512 * 61, 512 * 60);
	// The same entry is used again, yet the 90 is not handed out twice because its record is
	// marked as used.
	int16_t second = new_monster_from_marker(&second_marker);
	ASSERT_NE(second, NONE);
	EXPECT_EQ(get_monster_data(second)->experience, 40);

	// The end of this map: the used records and the unused ones without
	// experience go; the new units' survivors come in.
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		if (monster_data *unit = get_monster_data_if_used(i); unit && i != veteran && i != second) unit->experience = 0;
	build_monster_initializers_from_survivors();
	list = get_monster_initializer_list(&count);
	// The units are still in play after the list is built, so counting them gives the number of
	// records that should have come in.
	int32_t survivors = int32_t(units_of_team(0).size() + units_of_team(1).size());
	ASSERT_EQ(count, survivors);
	EXPECT_EQ(list[0].experience, 90);
	// The veteran came in with rank 3 and survived a second map.
	EXPECT_EQ(list[0].rank, 4);
	EXPECT_EQ(list[1].experience, 40);
	for (int16_t i = 2; i < count; ++i) EXPECT_EQ(list[i].experience, 0);
}

TEST_F(Veterans, ATeamMatesVeteranServesAndAnEnemysDoesNot)
{
	const tag warrior = subgroup_tag_from_name(SAMPLE_WARRIOR_NAME);
	// The enemy stands first in the block and has more experience, so only the ownership rule can
	// make the search pass it over.
	monster_initializer enemy = make_record(1), mate = make_record(2);
	enemy.unit_tag = mate.unit_tag = int32_t(warrior);
	enemy.player_identifier = get_player_data(1)->player_identifier;
	enemy.experience = 100;
	mate.player_identifier = get_player_data(0)->player_identifier;
	mate.experience = 10;
	std::vector<uint8_t> block = stored_block({enemy, mate});
	ASSERT_TRUE(set_monster_initializers(block.data(), int32_t(block.size())));

	int16_t definition = get_marker_palette_entry(_marker_unit, 0)->definition_index;
	// Finding a record also marks it as used. The second search therefore returns null: the mate
	// is taken and the enemy does not qualify.
	monster_initializer *found = find_monster_initializer(definition);
	ASSERT_TRUE(found);
	EXPECT_EQ(found->experience, 10);
	EXPECT_TRUE(found->flags & _monster_initializer_used_flag);
	EXPECT_EQ(find_monster_initializer(definition), nullptr);
	// With the mark removed the mate would match again, so the null below is due to the option and
	// not to a used record.
	reset_monster_initializers_used();

	// With veterans off nothing matches.
	get_game_data()->option_flags &= ~0x20u;
	EXPECT_EQ(find_monster_initializer(definition), nullptr);
}

TEST_F(Veterans, AFullListTakesNoMoreSurvivors)
{
	std::vector<monster_initializer> records;
	for (int32_t n = 0; n < MAXIMUM_MONSTER_INITIALIZERS_PER_MAP; ++n)
	{
		monster_initializer record = make_record(n);
		record.flags = 0;
		// Values from 1 to 100: none is 0, which would let the rebuild drop the record, and none
		// is 127, the survivor's mark.
		record.experience = int8_t(1 + n % 100);
		records.push_back(record);
	}
	std::vector<uint8_t> block = stored_block(records);
	ASSERT_TRUE(set_monster_initializers(block.data(), int32_t(block.size())));
	// This unit would head a sorted list, so its absence shows that a full list does not give up a
	// weaker record for a stronger survivor.
	get_monster_data(units_of_team(0)[0])->experience = 127;
	build_monster_initializers_from_survivors();
	int16_t count;
	const monster_initializer *list = get_monster_initializer_list(&count);
	EXPECT_EQ(count, 400);
	for (int16_t i = 0; i < count; ++i) EXPECT_NE(list[i].experience, 127);
}
}
