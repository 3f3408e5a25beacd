// Command scripts of the headless host: lines become the records they name,
// lines that do not parse are refused with their reason, and a script of both
// players' orders played twice on the sample map gives the same checksums
// every 170 ticks (and others than the game without it).
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/unit_game_fixture.h"
#include "engine/simulation/world_checksum.h"
#include "game_host.h"

namespace
{
// Checks single lines first: the parser's output is compared byte by byte with a hand-built
// record, and its refusals by a fragment of their reason. The later tests play whole scripts
// through the fixture below. Its play() reopens the map, loads or clears the script, runs the
// ticks and returns the checksums that a callback gathered in a static list. Runs are then
// compared as whole lists, and the units are inspected on the map that the latest play() left
// open.
TEST(GameHostScript, ALineBecomesTheRecordItNames)
{
	command_buffer record;
	std::string reason;
	ASSERT_TRUE(
		parse_game_host_command("  7 2 attack_location flags=1 point=-1:2:70000 units=0x2711,10002", &record, &reason))
		<< reason;
	// flags, 2 reserved bytes, x, y, z, then the count and the identifiers, big-endian.
	const uint8_t expected[] = {
		0, 1, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 2, 0, 1, 0x11, 0x70, 0, 2, 0x27, 0x11, 0x27, 0x12};
	EXPECT_EQ(record.header()->verb, _attack_location_command);
	EXPECT_EQ(record.header()->player_index, 2);
	EXPECT_EQ(record.header()->time, 7);
	// The header takes 8 bytes and the body 22, so the record is 30 bytes long. The first unit is
	// given in hexadecimal and the second in decimal (10002 is 0x2712); both forms end up as
	// 16-bit identifiers.
	ASSERT_EQ(record.header()->size, 8 + sizeof(expected));
	EXPECT_EQ(std::memcmp(record.bytes + 8, expected, sizeof(expected)), 0);

	// Player -1 stands for no player. The text value runs to the end of the line, so its inner
	// blank stays while the trailing one is dropped.
	ASSERT_TRUE(parse_game_host_command("0 -1 chat text=two words ", &record, &reason)) << reason;
	EXPECT_EQ(record.header()->player_index, COMMAND_NO_PLAYER);
	EXPECT_STREQ(reinterpret_cast<const char *>(record.bytes + 10), "two words");

	struct refusal
	{
		const char *line, *reason;
	};
	// Each row has one thing wrong and a fragment of the reason expected for it. Some sit just
	// past a limit: player 16, a fifth waypoint, and flags of 70000, which does not fit the 16-bit
	// field.
	const refusal refusals[] = {
		{"x 0 null", "the tick must be"},
		{"1 16 null", "the player must be"},
		{"1 0 fly", "unknown verb 'fly'"},
		{"1 0 general type=stop", "units must hold 1..30 values"},
		{"1 0 general type=sleep units=1", "type must be"},
		{"1 0 move units=1 waypoints=1:1,2:2,3:3,4:4,5:5", "at most 4 waypoints"},
		{"1 0 target units=1 targets=1 units=2", "'units' given twice"},
		{"1 0 rotate units=1", "pivot must be 2 numbers"},
		{"1 0 null flags", "'flags' is not key=value"},
		{"1 0 null flags=70000", "flags must be one number"},
	};
	for (const refusal &test_case : refusals)
	{
		EXPECT_FALSE(parse_game_host_command(test_case.line, &record, &reason)) << test_case.line;
		EXPECT_NE(reason.find(test_case.reason), std::string::npos) << test_case.line << ": " << reason;
	}
	// A comment line also returns false, so only the empty reason tells it from a refusal. The
	// last refusal left its text in the string, so the parser has to clear it.
	EXPECT_FALSE(parse_game_host_command("   # a comment", &record, &reason));
	EXPECT_TRUE(reason.empty());
}

class GameHostScriptPlay : public UnitGameTest
{
  protected:
	void TearDown() override
	{
		// The script is held outside the fixture, so it is dropped here or it would carry over
		// into the next test's game.
		clear_game_host_script();
		UnitGameTest::TearDown();
	}

	static void collect(int32_t, uint32_t checksum)
	{
		checksums().push_back(checksum);
	}
	// The tick callback is a plain function without access to the fixture object, so the list it
	// fills is static and is emptied before each run.
	static std::vector<uint32_t> &checksums(void)
	{
		static std::vector<uint32_t> list;
		return list;
	}

	// Opens the map, reads the script (none when empty) and plays 340 ticks.
	std::vector<uint32_t> play(const std::string &script)
	{
		// The tests have already opened the map to read its units; closing it first makes every
		// run start from the same fresh state.
		close_map();
		open_map();
		if (script.empty())
			clear_game_host_script();
		else
		{
			std::string reason;
			// This method returns a value, which rules out ASSERT_TRUE; after a failed read the
			// ticks still run.
			EXPECT_TRUE(read_game_host_script(script.c_str(), &reason)) << reason;
		}
		checksums().clear();
		run_game_host_ticks(340, collect);
		return checksums();
	}
};

TEST_F(GameHostScriptPlay, AScriptPlayedTwiceGivesTheSameChecksums)
{
	open_map();
	std::vector<int16_t> mine, theirs;
	// Identifiers are collected here rather than slots, because the script names units by
	// identifier.
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		if (const monster_data *unit = get_monster_data_if_used(i))
			(unit->owner_player_index == 0 ? mine : theirs).push_back(unit->identifier);
	ASSERT_GE(mine.size(), 2u);
	ASSERT_GE(theirs.size(), 1u);
	auto id = [](int16_t identifier) { return std::to_string(identifier); };
	{
		// The inner block closes the stream, so the file is fully written before play() reads it.
		std::ofstream script("orders.txt");
		// The formation_data order at tick 20 must take effect before the formation move at tick
		// 25, which lays its two units out with that record: 2 per row, 300 apart.
		script << "# both players' orders, out of tick order\n"
			   << "30 1 rename units=" << id(theirs[0]) << " name=Brann\n"
			   << "3 0 move units=" << id(mine[0]) << "," << id(mine[1]) << " waypoints=30000:30000\n"
			   << "3 1 target units=" << id(theirs[0]) << " targets=" << id(mine[0]) << "\n"
			   << "8 0 general type=pause units=" << id(mine[1]) << "\n"
			   << "20 0 formation_data values=2,300,8,640,4,1024,4,1024,640,768,384,1536,768,16384,21845,256,512,512,"
				  "768\n"
			   << "25 0 move flags=0x18 formation=0 facing=0x4000 units=" << id(mine[0]) << "," << id(mine[1])
			   << " waypoints=20000:21000\n"
			   << "200 0 chat text=done\n";
	}
	std::vector<uint32_t> first = play("orders.txt");
	// 340 ticks at one checksum every 170 give two.
	ASSERT_EQ(first.size(), 2u);
	// The orders took: a renamed unit, player 0's record, the formation slots.
	int16_t renamed = NONE;
	translate_monster_identifiers_to_indices(&theirs[0], &renamed, 1);
	ASSERT_NE(renamed, NONE);
	EXPECT_STREQ(get_monster_data(renamed)->name, "Brann");
	EXPECT_EQ(get_player_formation_definition(0)->values[_formation0_spacing], 300);
	int16_t units[2];
	translate_monster_identifiers_to_indices(mine.data(), units, 2);
	// Two rows of one... facing +y, so the two slots lie 150 either side across x.
	std::vector<int32_t> xs = {get_monster_data(units[0])->waypoints[0].x, get_monster_data(units[1])->waypoints[0].x};
	// The test does not depend on which unit takes which slot, so the two x values are sorted
	// before they are compared.
	std::sort(xs.begin(), xs.end());
	EXPECT_EQ(xs, (std::vector<int32_t>{20000 - 150, 20000 + 150}));

	EXPECT_EQ(play("orders.txt"), first);
	// Without this, equal runs would prove little: a script that was ignored would also repeat its
	// checksums.
	EXPECT_NE(play(""), first);
}

TEST_F(GameHostScriptPlay, AMovementScriptPlayedTwiceGivesTheSameChecksumsAndMovesTheUnits)
{
	open_map();
	// Three of player 0's units, then one of player 1's.
	std::vector<int16_t> mine, theirs;
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		if (const monster_data *unit = get_monster_data_if_used(i))
			(unit->owner_player_index == 0 ? mine : theirs).push_back(i);
	ASSERT_GE(mine.size(), 3u);
	ASSERT_GE(theirs.size(), 1u);
	// These are monster slots, used again after play() has reopened the map, so the test relies on
	// the same map filling the same slots.
	const std::vector<int16_t> walkers = {mine[0], mine[1], mine[2], theirs[0]};
	auto identifier = [](int16_t unit) { return std::to_string(get_monster_data(unit)->identifier); };
	auto position = [](int16_t unit)
	{
		const object_data *body = get_object(get_monster_data(unit)->object_index);
		return std::pair<int32_t, int32_t>(body->location.location.x, body->location.location.y);
	};
	std::vector<std::pair<int32_t, int32_t>> start;
	for (int16_t unit : walkers) start.push_back(position(unit));
	{
		std::ofstream script("walks.txt");
		// All three orders fall before tick 170, so both checksums cover units that have been sent
		// walking.
		script << "2 0 move units=" << identifier(walkers[0]) << "," << identifier(walkers[1])
			   << " waypoints=22000:21500,22600:22200\n"
			   << "4 1 move flags=0x3 units=" << identifier(walkers[3])
			   << " waypoints=41000:45500,41800:45500,41800:46300\n"
			   << "90 0 move flags=0x1 units=" << identifier(walkers[2]) << " waypoints=21000:22000,21500:22600\n";
	}
	std::vector<uint32_t> first = play("walks.txt");
	std::vector<std::pair<int32_t, int32_t>> end;
	// End positions have to be read before the next play() reopens the map and puts the units
	// back.
	for (int16_t unit : walkers) end.push_back(position(unit));
	for (size_t i : {0, 1, 2, 3}) EXPECT_NE(end[i], start[i]) << "unit " << i << " walked";
	EXPECT_EQ(play("walks.txt"), first);
	EXPECT_NE(play(""), first);
}
}
