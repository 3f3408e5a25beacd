// Unit placement trading on the sample map, with both unit kinds put on team 0
// (4 warrior markers, one of them hidden, and 3 archer markers) and given
// point costs of 3 and 2: the entries the captain is offered, the trades that
// go through (left-over points buy more of the first kinds) and those refused,
// and the unit-adjustment record that only the captain may send.
#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/map/markers.h"
#include "engine/simulation/commands.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_initializers.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/units/unit_definitions.h"
#include "engine/simulation/unit_game_fixture.h"
#include "engine/simulation/units/sample_trade_kinds.h"

namespace
{
enum
{
	// With three visible warriors and three archers the team is worth 3 * 3 + 3 * 2 = 15 points.
	// The hidden marker adds nothing to that sum, and the trades below are measured against it.
	WARRIOR_COST = 3,
	ARCHER_COST = 2
};

// Global because the hook is a plain function pointer and cannot carry the fixture. SetUp empties
// it, since it outlives each test.
std::vector<int32_t> booked;

void book(int16_t unit_type, int32_t unit_delta, int32_t)
{
	booked.push_back(unit_type);
	EXPECT_EQ(unit_delta, -1);
}

class Placement : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
		booked.clear();
		// Installed after open_map, so units made while the map opens are not booked. The first
		// hook stays null because no test here needs it.
		monster_placement_hooks hooks = {nullptr, book};
		install_monster_placement_hooks(&hooks);
		sample_trade_kinds kinds;
		// A failure here skips the test body but still runs TearDown, so the entry pointers are
		// not used while null.
		ASSERT_TRUE(set_up_sample_trade_kinds(true, WARRIOR_COST, ARCHER_COST, &kinds));
		warrior_entry = kinds.warriors;
		archer_entry = kinds.archers;
		warrior = kinds.warrior;
		archer = kinds.archer;
		// Trading needs both this option and a suitable phase. The window test further down varies
		// the two.
		get_game_data()->option_flags |= _game_option_unit_trading_flag;
		get_game_data()->game_phase = _game_phase_placement;
	}
	void TearDown() override
	{
		// Taken out before the base class tears the game down, so nothing removed there reaches
		// book.
		install_monster_placement_hooks(nullptr);
		UnitGameTest::TearDown();
	}

	// Units in play per unit definition, and hidden markers per palette entry.
	std::map<int16_t, int> units(void)
	{
		// Looking up a kind with no unit in play gives 0, so a test can compare any kind without
		// checking that it is there.
		std::map<int16_t, int> counts;
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			if (const monster_data *unit = get_monster_data_if_used(i)) counts[unit->unit_definition_index] += 1;
		return counts;
	}
	int hidden_markers(int16_t palette_index)
	{
		int hidden = 0;
		marker_iterator markers;
		marker_iterator_new(&markers, _marker_unit, palette_index, int16_t(NONE));
		while (const marker_data *marker = marker_iterator_next(&markers))
			hidden += (marker->flags & _unit_marker_hidden_flag) ? 1 : 0;
		return hidden;
	}
	// Taken slot by slot, with 0 for a free slot. A replaced unit can therefore show up even where
	// the number per kind is unchanged.
	std::vector<int16_t> identifiers(void)
	{
		std::vector<int16_t> all;
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			all.push_back(get_monster_data_if_used(i) ? get_monster_data(i)->identifier : int16_t(0));
		return all;
	}

	marker_palette_entry *warrior_entry = nullptr;
	marker_palette_entry *archer_entry = nullptr;
	int16_t warrior = int16_t(NONE), archer = int16_t(NONE);
};

TEST_F(Placement, TheTeamsKindsAreOfferedTradableFirstThenDearestFirst)
{
	monster_placement_entry entries[MAXIMUM_MONSTER_PLACEMENT_ENTRIES];
	int16_t offered = NONE;
	ASSERT_EQ(build_monster_placement_entries(0, entries, &offered), 2);
	EXPECT_EQ(offered, 2);
	EXPECT_EQ(entries[0].unit_definition_index, warrior);
	EXPECT_EQ(entries[0].flags, _monster_placement_entry_is_tradable_flag);
	EXPECT_EQ(entries[0].count, 3);
	EXPECT_EQ(entries[0].minimum, 0);
	// The hidden marker counts here but not in count: three warriors stand on the map, and a trade
	// may ask for four.
	EXPECT_EQ(entries[0].maximum, 4);
	EXPECT_EQ(entries[0].cost, WARRIOR_COST);
	EXPECT_EQ(entries[1].unit_definition_index, archer);
	EXPECT_EQ(entries[1].count, 3);
	EXPECT_EQ(entries[1].maximum, 3);

	// Untradable markers count towards the minimum; an untradable kind comes
	// last however dear, and a kind with a negative cost costs nothing.
	archer_entry->flags &= int16_t(~_unit_palette_tradable_flag);
	// By price alone the archers would now come first, 50 against -7, so the order expected below
	// can only come from the tradable flag.
	get_monster_definition(get_unit_definition(archer)->monster_definition_index)->point_cost = 50;
	get_monster_definition(get_unit_definition(warrior)->monster_definition_index)->point_cost = -7;
	ASSERT_EQ(build_monster_placement_entries(0, entries, &offered), 2);
	EXPECT_EQ(entries[0].unit_definition_index, warrior);
	EXPECT_EQ(entries[0].cost, 0);
	EXPECT_EQ(entries[1].unit_definition_index, archer);
	EXPECT_EQ(entries[1].flags, 0);
	EXPECT_EQ(entries[1].minimum, 3);

	EXPECT_EQ(build_monster_placement_entries(1, entries, &offered), 0) << "team 1 has no kind left";
	EXPECT_EQ(build_monster_placement_entries(int16_t(NONE), entries, &offered), 0);
	EXPECT_EQ(offered, 0);
}

TEST_F(Placement, ATradeRemakesTheTeamsUnitsFromItsMarkers)
{
	// Values follow the order of the offered entries. Four warriors and one archer cost 12 + 2 =
	// 14 of the 15 points, and the point left is too little for another archer.
	const int16_t values[2] = {4, 1};
	ASSERT_TRUE(place_team_monsters(0, 2, values));
	std::map<int16_t, int> counts = units();
	EXPECT_EQ(counts[warrior], 4);
	EXPECT_EQ(counts[archer], 1);
	EXPECT_EQ(hidden_markers(0), 0);
	// One of the three archer markers is in use, so the other two must be hidden.
	EXPECT_EQ(hidden_markers(1), 2);
	EXPECT_EQ(booked.size(), 7u) << "every unit the trade took out is booked out, the hidden marker's too";
}

TEST_F(Placement, LeftOverPointsBuyMoreOfTheFirstKinds)
{
	// 0 warriors and 3 archers cost 6 of the 15 points: the 9 left buy 3 warriors.
	const int16_t values[2] = {0, 3};
	ASSERT_TRUE(place_team_monsters(0, 2, values));
	std::map<int16_t, int> counts = units();
	EXPECT_EQ(counts[warrior], 3);
	EXPECT_EQ(counts[archer], 3);
	// Nine points at 3 each buy three warriors and leave nothing, so one of the four markers stays
	// hidden.
	EXPECT_EQ(hidden_markers(0), 1);
}

TEST_F(Placement, TradesThatDontFitChangeNothing)
{
	struct trade
	{
		const char *why;
		int16_t count;
		int16_t values[3];
	};
	// Each row breaks one rule and keeps within the others. {4, 3} costs 18, while {5, 0} costs
	// exactly 15 and fails on the maximum alone. The last two rows ask for the affordable {3, 3}
	// and fail on the count.
	const trade refused[] = {
		{"dearer than the team's 15 points", 2, {4, 3, 0}},
		{"above the kind's maximum", 2, {5, 0, 0}},
		{"below the kind's minimum", 2, {-1, 3, 0}},
		{"too few values", 1, {3, 0, 0}},
		{"too many values", 3, {3, 3, 0}},
		{"a negative count", -1, {3, 3, 0}},
	};
	std::vector<int16_t> before = identifiers();
	for (const trade &t : refused)
	{
		EXPECT_FALSE(place_team_monsters(0, t.count, t.values)) << t.why;
		EXPECT_EQ(identifiers(), before) << t.why;
	}
	// Refusal has to come before the first unit is taken out, or the hook would have recorded it.
	EXPECT_TRUE(booked.empty());
}

TEST_F(Placement, TradingIsOpenBeforeTheBattleAndForTheFirst449TicksOfATimedGame)
{
	// This trade costs 14 points and leaves a team worth 14, so it still fits when the second open
	// row repeats it. A refusal below is thus due to the window.
	const int16_t values[2] = {4, 1};
	game_data *game = get_game_data();
	struct window
	{
		int16_t phase;
		int32_t elapsed;
		bool trading;
		bool open;
	};
	// Rows 450 and 449 pin the limit from both sides. The last row shows that elapsed time does
	// not matter during placement.
	const window windows[] = {
		{_game_phase_placement, 0, false, false},
		{_game_phase_untimed, 0, true, false},
		{_game_phase_timed, 450, true, false},
		{_game_phase_timed, 449, true, true},
		{_game_phase_placement, 5000, true, true},
	};
	for (const window &w : windows)
	{
		game->option_flags = w.trading ? game->option_flags | _game_option_unit_trading_flag
									   : game->option_flags & ~uint32_t(_game_option_unit_trading_flag);
		game->game_phase = w.phase;
		game->time_limit = 9000;
		// The countdown runs downwards, so elapsed time is the limit less what remains: 9000 - 449
		// leaves 8551.
		game->phase_countdown = 9000 - w.elapsed;
		EXPECT_EQ(place_team_monsters(0, 2, values), w.open) << w.phase << " " << w.elapsed;
	}
}

TEST_F(Placement, OnlyTheCaptainsUnitAdjustmentRecordIsCarriedOut)
{
	const int16_t values[2] = {4, 1};
	auto send = [&](uint8_t player)
	{
		command_buffer buffer;
		command_cursor cursor;
		int16_t flags = 0;
		begin_command_encoding(&cursor, &buffer, _unit_adjustment_command);
		// The flags word goes in ahead of the values; the order of these two calls fixes the
		// layout of the record.
		encode_command_data(&cursor, sizeof(flags), &flags, flags_command_data_bs_data);
		encode_command_array(&cursor, 2, 2, values, identifier_bs_data);
		buffer.header()->player_index = player;
		execute_command(buffer.header(), PLAYER_COMMAND_ISSUER);
	};
	// The two refused sends prove something only if player 0 really is the captain.
	ASSERT_EQ(get_team_data(0)->captain, 0);
	std::vector<int16_t> before = identifiers();
	send(1); // the other team's captain
	send(COMMAND_NO_PLAYER);
	EXPECT_EQ(identifiers(), before);
	send(0);
	EXPECT_EQ(units()[archer], 1);
}

TEST(PlacementRows, ARowMayRiseAsFarAsThePointsLeftAndItsMaximumAllow)
{
	monster_placement_entry entry = {};
	entry.maximum = 10;
	entry.cost = 4;
	// Nine points at 4 each buy two more, so 2 + 2 = 4. With 100 points the sum would be 2 + 25 =
	// 27, which the maximum cuts to 10.
	EXPECT_EQ(monster_placement_row_maximum(&entry, 2, 9), 4);
	EXPECT_EQ(monster_placement_row_maximum(&entry, 2, 100), 10);
	entry.cost = 0;
	// A free kind keeps its present value however many points are left, and the cost of 0 must not
	// be divided by.
	EXPECT_EQ(monster_placement_row_maximum(&entry, 3, 100), 3);
}
}
