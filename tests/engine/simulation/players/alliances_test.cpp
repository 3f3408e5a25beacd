// Alliances on the sample map (two players on two teams, the first local):
// the matrix is directional and a team is its own ally; changes happen only in
// games that allow them and are announced with the announcer's sounds and the
// 'inal' texts; an ally record toggles; units of the class friendly with
// nobody and routed units are friends of no one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/interface/console.h"
#include "engine/interface/interface.h"
#include "engine/simulation/players/alliances.h"
#include "engine/simulation/commands.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/simulation_interface.h"
#include "engine/simulation/unit_game_fixture.h"

namespace
{
std::vector<int16_t> sounds;

void record_sound(int16_t sound)
{
	sounds.push_back(sound);
}

class Alliances : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
		sounds.clear();
		alliance_hooks hooks = {record_sound};
		install_alliance_hooks(&hooks);
		get_game_data()->option_flags |= _game_option_alliances_allowed_flag;
		ASSERT_EQ(get_team_count(), 2);
		ASSERT_EQ(get_local_team_index(), 0);
	}
	void TearDown() override
	{
		install_alliance_hooks(nullptr);
		UnitGameTest::TearDown();
	}

	std::string last_console_line(void)
	{
		// Newest first; the console ends each printed line with a return.
		return get_console_line_count() > 0 ? get_console_line_text(0) : "";
	}

	int16_t unit_of_team(int16_t team)
	{
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			if (const monster_data *unit = get_monster_data_if_used(i); unit && unit->team_index == team) return i;
		return int16_t(NONE);
	}
};

TEST_F(Alliances, TheMatrixIsDirectionalAndEveryTeamIsItsOwnAlly)
{
	for (int16_t team = 0; team < MAXIMUM_TEAMS_PER_MAP; ++team) EXPECT_TRUE(teams_are_allied(team, team));
	EXPECT_FALSE(teams_are_allied(0, 1));
	set_alliance(1, 0, true);
	EXPECT_TRUE(teams_are_allied(1, 0));
	EXPECT_FALSE(teams_are_allied(0, 1));
	// Invalid and equal teams are ignored.
	set_alliance(0, 5, true);
	set_alliance(0, 0, false);
	set_alliance(int16_t(NONE), 1, true);
	EXPECT_FALSE(teams_are_allied(0, 5));
	EXPECT_TRUE(teams_are_allied(0, 0));
	EXPECT_DEATH(teams_are_allied(0, MAXIMUM_TEAMS_PER_MAP), "MAXIMUM_TEAMS_PER_MAP");
}

TEST_F(Alliances, ChangesAreAnnouncedToTheLocalTeamBySoundAndToOthersInText)
{
	// The local team's own change: a sound, and no text in a game that is played.
	int16_t lines = get_console_line_count();
	set_alliance(0, 1, true);
	EXPECT_EQ(sounds, std::vector<int16_t>{26});
	EXPECT_EQ(get_console_line_count(), lines);
	set_alliance(0, 1, false);
	EXPECT_EQ(sounds, (std::vector<int16_t>{26, 27}));

	// The other team's change: text only, the local team named by the list.
	std::string captain0 = get_player_data(get_team_data(0)->captain)->appearance.name;
	std::string captain1 = get_player_data(get_team_data(1)->captain)->appearance.name;
	set_alliance(1, 0, true);
	EXPECT_EQ(sounds.size(), 2u);
	EXPECT_EQ(last_console_line(), captain1 + " is now allied with you.\r");
	set_alliance(1, 0, false);
	EXPECT_EQ(last_console_line(), captain1 + " has broken the alliance with you.\r");

	// In a replay every change is told in text, the local team by its name.
	get_game_data()->type = _game_type_playback;
	set_alliance(0, 1, true);
	EXPECT_EQ(last_console_line(), captain0 + " is now allied with " + captain1 + ".\r");
	EXPECT_EQ(sounds.back(), 26);
}

// The simulation sits below the interface: its text reaches the console only
// through the procedures the interface puts in place when it starts. Without
// them the change still happens, silently.
TEST_F(Alliances, TextReachesTheConsoleOnlyThroughTheInterfacesProcedures)
{
	std::string captain1 = get_player_data(get_team_data(1)->captain)->appearance.name;
	install_simulation_interface_hooks(nullptr);
	int16_t lines = get_console_line_count();
	set_alliance(1, 0, true);
	EXPECT_TRUE(teams_are_allied(1, 0));
	EXPECT_EQ(get_console_line_count(), lines);
	initialize_interface();
	set_alliance(1, 0, false);
	EXPECT_FALSE(teams_are_allied(1, 0));
	EXPECT_EQ(last_console_line(), captain1 + " has broken the alliance with you.\r");
}

TEST_F(Alliances, GamesWithoutTheOptionKeepTheMatrixAndStaySilent)
{
	get_game_data()->option_flags &= ~uint32_t(_game_option_alliances_allowed_flag);
	int16_t lines = get_console_line_count();
	set_alliance(1, 0, true);
	set_alliance(0, 1, true);
	EXPECT_FALSE(teams_are_allied(0, 1));
	EXPECT_FALSE(teams_are_allied(1, 0));
	EXPECT_TRUE(sounds.empty());
	EXPECT_EQ(get_console_line_count(), lines);
}

TEST_F(Alliances, BreakingAllSoundsOnlyWhenThereWasAnAlliance)
{
	break_all_alliances();
	EXPECT_TRUE(sounds.empty());
	set_alliance(1, 0, true);
	sounds.clear();
	break_all_alliances();
	EXPECT_FALSE(teams_are_allied(1, 0));
	EXPECT_EQ(sounds, std::vector<int16_t>{27});
}

TEST_F(Alliances, AnAllyRecordTogglesTheAlliance)
{
	ally_command_data data = {0, 0, {1, 0}};
	issue_ally_command(-2, &data);
	EXPECT_TRUE(teams_are_allied(1, 0));
	issue_ally_command(-2, &data);
	EXPECT_FALSE(teams_are_allied(1, 0));
	EXPECT_FALSE(teams_are_allied(0, 1));
}

TEST_F(Alliances, UnitsOfAlliedTeamsAreFriendsButNotRoutedOrUnfriendlyOnes)
{
	int16_t ours = unit_of_team(0), theirs = unit_of_team(1);
	ASSERT_NE(ours, NONE);
	ASSERT_NE(theirs, NONE);
	monster_data *a = get_monster_data(ours);
	monster_data *b = get_monster_data(theirs);
	EXPECT_TRUE(monsters_are_friendly(a, a));
	EXPECT_FALSE(monsters_are_friendly(a, b));
	set_alliance(0, 1, true);
	EXPECT_TRUE(monsters_are_friendly(a, b));
	EXPECT_FALSE(monsters_are_friendly(b, a)) << "only the first unit's team's view counts";

	b->extra_flags |= _monster_is_routed_flag;
	EXPECT_FALSE(monsters_are_friendly(a, b));
	b->extra_flags &= uint16_t(~_monster_is_routed_flag);

	monster_definition *definition = get_monster_definition(a->monster_definition_index);
	int16_t saved = definition->monster_class;
	definition->monster_class = _monster_class_friendly_with_nobody;
	EXPECT_FALSE(monsters_are_friendly(a, a)) << "not even with itself";
	EXPECT_FALSE(monsters_are_friendly(a, b));
	definition->monster_class = saved;
}

TEST_F(Alliances, ANewGameStartsWithoutAlliances)
{
	set_alliance(0, 1, true);
	close_map();
	open_map();
	EXPECT_FALSE(teams_are_allied(0, 1));
}

struct announcement_case
{
	const char *format;
	const char *expected;
};

TEST(AllianceAnnouncement, TagTextNeverReachesAFormatter)
{
	const announcement_case cases[] = {
		{"%s and %s", "Red and Blue"},
		{"%s %s %s", "Red Blue %s"},
		{"100%% %s", "100% Red"},
		{"%n%d%x %s", "%n%d%x Red"},
		{"trailing %", "trailing %"},
		{"", ""},
	};
	for (const announcement_case &c : cases)
	{
		char line[64];
		build_alliance_announcement(line, sizeof(line), c.format, "Red", "Blue");
		EXPECT_STREQ(line, c.expected) << c.format;
	}
	char small[6];
	build_alliance_announcement(small, sizeof(small), "%s and %s", "Red", "Blue");
	EXPECT_STREQ(small, "Red a");
}
}
