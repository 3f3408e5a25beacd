// Players and teams: the entry's byte swap, the entries set aside, teams from
// the palette, team forming (the smallest team dissolved first) and team
// choice at patch levels 2 and 3, colour separation, the teams the map's
// actions exclude, and names held inside their fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/data/world.h"
#include "engine/lifecycle/vorn.h"
#include "engine/simulation/players/alliances.h"
#include "engine/simulation/players/players.h"
#include "map_actions/map_action_fixture.h"

namespace
{
new_player_data make_entry(int32_t identifier, int32_t captain = NONE, uint16_t flags = 0)
{
	new_player_data entry;
	std::memset(&entry, 0, sizeof(entry));
	entry.preferred_team_index = int16_t(NONE);
	entry.player_identifier = identifier;
	entry.captain_identifier = captain;
	entry.flags = flags;
	entry.appearance.sort_order = int16_t(identifier % 7);
	std::snprintf(entry.appearance.name, PLAYER_NAME_LENGTH, "player %d", identifier);
	// Colours far apart, so that only the tests about colours see clashes.
	entry.appearance.primary_color = built_in_player_colors[(identifier * 7) % NUMBER_OF_BUILT_IN_PLAYER_COLORS];
	return entry;
}

std::vector<int16_t> teams_of_players(void)
{
	std::vector<int16_t> teams;
	for (int16_t i = 0; i < get_player_count(); ++i) teams.push_back(get_player_data(i)->team_index);
	return teams;
}

std::vector<int32_t> identifiers_of(const std::vector<new_player_data> &entries)
{
	std::vector<int32_t> identifiers;
	for (const new_player_data &entry : entries) identifiers.push_back(entry.player_identifier);
	return identifiers;
}

marker_palette_entry unit_entry(int16_t team_index)
{
	marker_palette_entry entry;
	std::memset(&entry, 0, sizeof(entry));
	entry.type = _marker_unit;
	entry.definition_tag = tag(NONE);
	entry.team_index = team_index;
	return entry;
}

bool clash(const rgb_color &a, const rgb_color &b)
{
	auto d = [](uint16_t x, uint16_t y) { return (int32_t(x) - int32_t(y)) >> 4; };
	int32_t dr = d(a.red, b.red), dg = d(a.green, b.green), db = d(a.blue, b.blue);
	return dr * dr + dg * dg + 2 * db * db < 1849600;
}

bool same_color(const rgb_color &a, const rgb_color &b)
{
	return a.red == b.red && a.green == b.green && a.blue == b.blue && a.flags == b.flags;
}
}

class PlayersTest : public MapActionTest
{
  protected:
	void SetUp() override
	{
		MapActionTest::SetUp();
		initialize_game_data();
		initialize_players();
		game_data *data = get_game_data();
		data->option_flags = 0;
		data->net_game_type = 2;
		data->team_setup_value = 5;
		data->team_setup_limit = 0;
	}

	void TearDown() override
	{
		dispose_players_for_map();
		MapActionTest::TearDown();
	}

	// An open map whose palette has unit entries of these teams.
	void open_map_with_teams(const std::vector<int16_t> &teams)
	{
		map_tag = new_map("teams", 1, 1);
		ASSERT_TRUE(open_map(map_tag));
		std::vector<marker_palette_entry> palette;
		for (int16_t team : teams) palette.push_back(unit_entry(team));
		ASSERT_TRUE(set_mesh_marker_palette(palette.data(), int32_t(palette.size())));
	}

	void start(std::vector<new_player_data> *entries, int16_t local = 0)
	{
		initialize_players_for_new_map(int16_t(entries->size()), entries->data(), local);
	}

	tag map_tag = tag(NONE);

	static void set_patch_level(int16_t level)
	{
		game_data *data = get_game_data();
		data->option_flags &= ~(GAME_OPTION_PATCH_LEVEL_MASK << GAME_OPTION_PATCH_LEVEL_SHIFT);
		data->option_flags |= uint32_t(level - MINIMUM_GAME_PATCH_LEVEL) << GAME_OPTION_PATCH_LEVEL_SHIFT;
	}
};

TEST_F(PlayersTest, TheEntrySwapCoversItsFieldsAndLeavesTheUnusedShorts)
{
	new_player_data entry = make_entry(0x01020304, 0x0A0B0C0D, 0x4142);
	entry.unused[0] = 0x1234;
	entry.appearance.primary_color = {0x1122, 0x3344, 0x5566, 0x7788};
	new_player_data swapped = entry;
	byte_swap_new_player_data(&swapped);
	const auto *bytes = reinterpret_cast<const uint8_t *>(&swapped);
	EXPECT_EQ(bytes[4], 0x41);
	EXPECT_EQ(bytes[5], 0x42);
	EXPECT_EQ(std::vector<uint8_t>(bytes + 8, bytes + 16), (std::vector<uint8_t>{10, 11, 12, 13, 1, 2, 3, 4}));
	EXPECT_EQ(swapped.unused[0], 0x1234);
	EXPECT_STREQ(swapped.appearance.name, entry.appearance.name);
	EXPECT_EQ(bytes[40 + 68], 0x11);
	EXPECT_EQ(bytes[40 + 69], 0x22);
	byte_swap_new_player_data(&swapped);
	EXPECT_EQ(std::memcmp(&swapped, &entry, sizeof(entry)), 0);

	// The new-game record swaps every entry with it.
	new_game_data new_game = {};
	new_game.players[3] = entry;
	byte_swap_new_game_data(&new_game);
	EXPECT_EQ(reinterpret_cast<const uint8_t *>(&new_game.players[3])[12], 1);
	byte_swap_new_game_data(&new_game);
	EXPECT_EQ(new_game.players[3].player_identifier, 0x01020304);
}

TEST_F(PlayersTest, EntriesThatTakeNoPartAreSetAsideWithTheLocalIndexFollowing)
{
	open_map_with_teams({0, 1, 2});
	// Entry 1 watches; 2 and 4 have it as their captain.
	std::vector<new_player_data> entries = {make_entry(10), make_entry(11, NONE, _new_player_takes_no_part_flag),
		make_entry(12, 11), make_entry(13), make_entry(14, 11)};
	start(&entries, 3);
	EXPECT_EQ(identifiers_of(entries), (std::vector<int32_t>{10, 13, 14, 12, 11}));
	EXPECT_EQ(get_local_player_index(), 1);
	ASSERT_EQ(get_player_count(), 5);
	for (int16_t i = 0; i < 5; ++i)
	{
		SCOPED_TRACE(i);
		bool aside = i >= 2;
		EXPECT_EQ((get_player_data(i)->flags & _player_takes_no_part_flag) != 0, aside);
		EXPECT_EQ(get_player_data(i)->team_index == NONE, aside);
		if (aside)
		{
			EXPECT_EQ(entries[size_t(i)].captain_identifier, NONE);
		}
	}
	EXPECT_EQ(get_local_team_index(), get_player_data(1)->team_index);
	EXPECT_EQ(find_player_by_identifier(14), 2);
	EXPECT_EQ(find_player_by_identifier(99), NONE);

	// The local entry itself set aside leaves no local player.
	std::vector<new_player_data> again = {make_entry(20), make_entry(21, NONE, _new_player_takes_no_part_flag)};
	start(&again, 1);
	EXPECT_EQ(get_local_player_index(), NONE);
	EXPECT_EQ(get_local_team_index(), NONE);
}

TEST_F(PlayersTest, AMapWithoutUnitEntriesHasNoTeams)
{
	open_map_with_teams({});
	std::vector<new_player_data> entries = {make_entry(1), make_entry(2, 1), make_entry(3)};
	start(&entries);
	EXPECT_EQ(get_team_count(), 0);
	EXPECT_EQ(teams_of_players(), (std::vector<int16_t>{NONE, NONE, NONE}));
	EXPECT_EQ(get_starting_team_count(), 0);
}

TEST_F(PlayersTest, ANewGameStartsWithoutAlliances)
{
	open_map_with_teams({0, 1});
	get_game_data()->option_flags |= _game_option_alliances_allowed_flag;
	std::vector<new_player_data> entries = {make_entry(1), make_entry(2)};
	start(&entries);
	ASSERT_EQ(get_team_count(), 2);
	set_alliance(1, 0, true);
	ASSERT_TRUE(teams_are_allied(1, 0));
	start(&entries);
	EXPECT_FALSE(teams_are_allied(1, 0));
}

TEST_F(PlayersTest, PaletteTeamsOutsideTheSixteenAreLeftOut)
{
	open_map_with_teams({1, 40, -5, 2});
	std::vector<new_player_data> entries = {make_entry(1)};
	start(&entries);
	EXPECT_EQ(get_team_count(), 3);
}

TEST_F(PlayersTest, MoreCaptainsThanTheLimitDissolveTheSmallestTeamFirst)
{
	open_map_with_teams({0, 1, 2, 3});
	get_game_data()->team_setup_limit = 2;
	// Captains 1 (with 2 and 3), 4 (with 5) and 6 alone, then 7 (with 8).
	// Limit 2: 6 goes first (one member), then 4 and 7 tie at two members
	// and 4 goes, being first; the freed players join the smallest teams.
	std::vector<new_player_data> entries = {make_entry(1, 1), make_entry(2, 1), make_entry(3, 1), make_entry(4, 4),
		make_entry(5, 4), make_entry(6, 6), make_entry(7, 7), make_entry(8, 7)};
	start(&entries);
	std::vector<int16_t> teams = teams_of_players();
	int16_t team_of_1 = teams[0], team_of_7 = teams[6];
	ASSERT_NE(team_of_1, NONE);
	ASSERT_NE(team_of_7, NONE);
	EXPECT_NE(team_of_1, team_of_7);
	for (size_t i : {1, 2}) EXPECT_EQ(teams[i], team_of_1);
	EXPECT_EQ(teams[7], team_of_7);
	EXPECT_TRUE(entries[3].captain_identifier == 7 || entries[3].captain_identifier == 1);
	int32_t members = 0;
	for (int16_t t = 0; t < get_team_count(); ++t) members += get_team_data(t)->member_count;
	EXPECT_EQ(members, 8);
	EXPECT_EQ(get_team_data(team_of_1)->member_count + get_team_data(team_of_7)->member_count, 8);
	// Each team takes in the freed players until the teams are level.
	EXPECT_EQ(get_team_data(team_of_1)->member_count, 4);
	EXPECT_EQ(get_team_data(team_of_1)->captain, 0);
	EXPECT_EQ(get_starting_team_count(), 2);
}

TEST_F(PlayersTest, ACaptainLeftAloneChoosesATeamOfItsOwn)
{
	open_map_with_teams({0, 1});
	std::vector<new_player_data> entries = {make_entry(1, 1), make_entry(2, 2), make_entry(3, 2)};
	start(&entries);
	std::vector<int16_t> teams = teams_of_players();
	EXPECT_NE(teams[0], NONE);
	EXPECT_NE(teams[1], NONE);
	EXPECT_NE(teams[0], teams[1]);
	EXPECT_EQ(teams[2], teams[1]);
}

TEST_F(PlayersTest, TeamChoiceFollowsTheSetUpSeedAtEachPatchLevel)
{
	open_map_with_teams({0, 1, 2, 3});
	get_game_data()->option_flags |= _game_option_kept_at_end_flag; // every player on its own
	const std::vector<new_player_data> list = {make_entry(1), make_entry(2), make_entry(3)};

	// Patch level 2: from (seed value + i) mod teams, the first free team on.
	set_patch_level(2);
	set_random_seed(777);
	std::vector<new_player_data> entries = list;
	start(&entries);
	EXPECT_EQ(teams_of_players(), (std::vector<int16_t>{1, 2, 3}));
	EXPECT_EQ(get_random_seed(), 777u);

	// A preferred team is taken when free; an excluded one is not preferred.
	entries = list;
	entries[1].preferred_team_index = 0;
	start(&entries);
	EXPECT_EQ(teams_of_players(), (std::vector<int16_t>{1, 0, 3}));

	// Patch level 3: a start drawn from the set-up seed, the game's seed
	// restored afterwards whatever it was.
	set_patch_level(3);
	std::vector<std::vector<int16_t>> results;
	for (uint32_t game_seed : {1u, 99999u})
	{
		set_random_seed(game_seed);
		entries = list;
		start(&entries);
		EXPECT_EQ(get_random_seed(), game_seed);
		results.push_back(teams_of_players());
	}
	EXPECT_EQ(results[0], results[1]);
	set_random_seed(uint32_t(int32_t(get_game_data()->team_setup_value)));
	int16_t first_start = int16_t(global_random() % 4);
	EXPECT_EQ(results[0][0], first_start);
}

TEST_F(PlayersTest, TeamFormingDrawsFromTheGameGenerator)
{
	open_map_with_teams({0, 1});
	// Four free players and two teams: two become captains, two join them.
	std::vector<std::vector<int16_t>> first_runs;
	for (int run = 0; run < 2; ++run)
	{
		set_random_seed(4242);
		std::vector<new_player_data> entries = {make_entry(1), make_entry(2), make_entry(3), make_entry(4)};
		start(&entries);
		first_runs.push_back(teams_of_players());
	}
	EXPECT_EQ(first_runs[0], first_runs[1]);
	EXPECT_EQ(get_team_data(0)->member_count, 2);
	EXPECT_EQ(get_team_data(1)->member_count, 2);
}

TEST_F(PlayersTest, TheMapsActionsExcludeTeamsForTheNetgameType)
{
	open_map_with_teams({0, 1, 2, 3});
	int16_t action = add_action("teams out", four_cc("prta"));
	set_elements<int32_t>(action, four_cc("tea1"), _parameter_integer, {2, 1, 3, 3, 20, -1});
	set_elements<int32_t>(action, four_cc("tea2"), _parameter_integer, {7, 0});
	set_elements<int32_t>(action, four_cc("tea3"), _parameter_integer, {2});
	int16_t linked = add_action("linked", four_cc("prta"));
	set_elements<int32_t>(linked, four_cc("tea1"), _parameter_integer, {2, 2});
	link(action, {linked});
	set_elements<int32_t>(add_action("other type", four_cc("mele")), four_cc("tea1"), _parameter_integer, {2, 0});

	uint32_t mask;
	int16_t count;
	get_excluded_team_mask(&mask, &count);
	// "linked" is a 'prta' action of its own, so its team counts too.
	EXPECT_EQ(mask, (1u << 1) | (1u << 3) | (1u << 2));
	EXPECT_EQ(count, 3);

	delete_map_action(linked);
	get_excluded_team_mask(&mask, &count);
	EXPECT_EQ(mask, (1u << 1) | (1u << 3));
	get_game_data()->team_setup_limit = 0;
	std::vector<new_player_data> entries = {make_entry(1), make_entry(2)};
	entries[0].preferred_team_index = 1; // excluded: chooses like any other
	get_game_data()->option_flags |= _game_option_kept_at_end_flag;
	start(&entries);
	for (int16_t team : teams_of_players()) EXPECT_TRUE(team == 0 || team == 2) << team;
}

// An action may name teams the map does not have: only the map's own teams
// that are excluded leave fewer teams to play on.
TEST_F(PlayersTest, OnlyTheMapsOwnExcludedTeamsTakeTeamsAway)
{
	open_map_with_teams({0, 1});
	get_game_data()->option_flags |= _game_option_kept_at_end_flag; // every player on its own
	struct exclusion_case
	{
		const char *name;
		std::vector<int32_t> teams;
		std::vector<int16_t> expected;
	};
	// Seed value 5: player i starts its search at (5 + i) mod 2.
	const exclusion_case cases[] = {
		{"none excluded", {}, {1, 0}},
		{"teams the map does not have", {5, 7, 15}, {1, 0}},
		{"one of the map's and one it does not have", {1, 9}, {0, int16_t(NONE)}},
		{"both of the map's", {0, 1}, {int16_t(NONE), int16_t(NONE)}},
	};
	set_patch_level(2);
	for (const exclusion_case &c : cases)
	{
		int16_t action = add_action("teams out", four_cc("prta"));
		std::vector<int32_t> elements = {get_game_data()->net_game_type};
		elements.insert(elements.end(), c.teams.begin(), c.teams.end());
		if (c.teams.empty()) elements.push_back(-1);
		set_elements<int32_t>(action, four_cc("tea1"), _parameter_integer, elements);
		std::vector<new_player_data> entries = {make_entry(1), make_entry(2)};
		start(&entries);
		EXPECT_EQ(teams_of_players(), c.expected) << c.name;
		delete_map_action(action);
	}
}

// Alliances belong to one game's teams: a new game starts with none.
TEST_F(PlayersTest, ANewGameStartsWithoutTheLastGamesAlliances)
{
	open_map_with_teams({0, 1});
	get_game_data()->option_flags |= _game_option_alliances_allowed_flag;
	std::vector<new_player_data> entries = {make_entry(1), make_entry(2)};
	start(&entries);
	set_alliance(0, 1, true);
	ASSERT_TRUE(teams_are_allied(0, 1));
	entries = {make_entry(1), make_entry(2)};
	start(&entries);
	EXPECT_FALSE(teams_are_allied(0, 1));
	EXPECT_TRUE(teams_are_allied(1, 1));
}

TEST_F(PlayersTest, ColoursOfLeadersAndTeamMatesArePushedApart)
{
	std::vector<new_player_data> entries = {make_entry(1), make_entry(2), make_entry(3, 1)};
	entries[1].appearance.primary_color = entries[0].appearance.primary_color;
	rgb_color member_color = {0x1000, 0x2000, 0x3000, 0};
	entries[2].appearance.primary_color = member_color;
	assign_player_colors(entries.data(), 3);
	EXPECT_FALSE(clash(entries[0].appearance.primary_color, entries[1].appearance.primary_color));
	// The last leader moved, to the built-in colour its identifier points at.
	EXPECT_TRUE(same_color(entries[1].appearance.primary_color, built_in_player_colors[(2 * 46) % 20]));
	// The member wears its captain's colour, its own kept as the second.
	EXPECT_TRUE(same_color(entries[2].appearance.primary_color, entries[0].appearance.primary_color));
	EXPECT_TRUE(same_color(entries[2].appearance.secondary_color, member_color));
}

TEST_F(PlayersTest, AfterTwentyReplacementsAnEntryKeepsTheLastColour)
{
	// Thirteen members whose colours clash with every built-in colour, then
	// the entry that is adjusted first.
	const int built_ins[] = {4, 11, 3, 6, 13, 0, 1, 5, 7, 9, 15, 16, 17};
	std::vector<new_player_data> entries;
	for (int n : built_ins)
	{
		entries.push_back(make_entry(100 + n));
		entries.back().appearance.primary_color = built_in_player_colors[n];
	}
	entries.push_back(make_entry(3));
	entries.back().appearance.primary_color = built_in_player_colors[4];
	for (int n = 0; n < NUMBER_OF_BUILT_IN_PLAYER_COLORS; ++n)
	{
		bool covered = false;
		for (size_t m = 0; m + 1 < entries.size(); ++m)
			covered |= clash(built_in_player_colors[n], entries[m].appearance.primary_color);
		ASSERT_TRUE(covered) << n;
	}
	std::vector<int16_t> positions;
	for (size_t i = 0; i < entries.size(); ++i) positions.push_back(int16_t(i));
	adjust_colors_apart(positions.data(), int16_t(positions.size()), entries.data());
	EXPECT_TRUE(same_color(entries.back().appearance.primary_color, built_in_player_colors[(3 * 46 + 19) % 20]));
}

TEST_F(PlayersTest, SortingPutsEachCaptainBeforeItsMembers)
{
	// Sort orders 1..6 (identifier % 7): highest first, then members follow
	// their captain; 6 names a captain that is not in the list, so it loses
	// it and leads from the second pass on.
	std::vector<new_player_data> entries = {
		make_entry(1), make_entry(2, 5), make_entry(3, 3), make_entry(4, 3), make_entry(5, 5), make_entry(6, 60)};
	sort_players_by_team(entries.data(), int16_t(entries.size()), true);
	EXPECT_EQ(identifiers_of(entries), (std::vector<int32_t>{6, 5, 2, 3, 4, 1}));
	EXPECT_EQ(entries[5].captain_identifier, NONE);
	EXPECT_EQ(get_pending_error(), _error_none);
}

TEST_F(PlayersTest, NamesAreHeldInsideTheirFields)
{
	open_map_with_teams({0});
	std::vector<new_player_data> entries = {make_entry(1)};
	std::memset(entries[0].appearance.name, 'x', PLAYER_NAME_LENGTH);
	std::memset(entries[0].appearance.team_name, 'y', PLAYER_NAME_LENGTH);
	start(&entries);
	EXPECT_EQ(std::strlen(get_player_data(0)->appearance.name), size_t(PLAYER_NAME_LENGTH - 1));
	EXPECT_EQ(std::strlen(get_player_data(0)->appearance.team_name), size_t(PLAYER_NAME_LENGTH - 1));
}

TEST_F(PlayersTest, TheWriterStoresTheTeamCount)
{
	open_map_with_teams({0, 1, 4});
	std::vector<new_player_data> entries = {make_entry(1)};
	start(&entries);
	ASSERT_TRUE(write_mesh());
	EXPECT_EQ(stored_header(stored_map(map_tag)).team_count, 5);
}
