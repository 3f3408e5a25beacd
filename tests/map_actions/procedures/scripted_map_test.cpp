// The scripted sample map played by the real headless host: its script runs
// through the game's procedures to team 0's victory, which ends the run, the
// same run after run and whatever time limit the game has; played as the computer's game (type 3) no action runs
// and nobody wins. The scripted effects map's script, started by --effects 1,
// sets off every world effect through its action; a map without that script
// is refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <string>
#include <vector>

#include "child_process.h"
#include "engine/lifecycle/new_game.h"
#include "game_host.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"
#include "test_support.h"

namespace
{
class ScriptedMap : public testing::Test
{
  protected:
	void SetUp() override
	{
		folder = std::filesystem::current_path() / "scripted-sample";
		std::string log = (std::filesystem::current_path() / "build.txt").string();
		child_options options;
		options.output_file = log;
		options.output_too = true;
		ASSERT_EQ(run_child_process(program_beside_tests("build_sample_data"), {folder.string()}, options), 0)
			<< read_whole_file(log.c_str());
	}

	std::vector<std::string> play(
		const std::vector<std::string> &arguments, const char *map = SAMPLE_SCRIPTED_MAP_NAME, int expected_status = 0)
	{
		std::string path = (std::filesystem::current_path() / ("host-" + std::to_string(++runs) + ".txt")).string();
		child_options options;
		options.output_file = path;
		options.output_too = true;
		std::vector<std::string> all = {folder.string(), map};
		all.insert(all.end(), arguments.begin(), arguments.end());
		EXPECT_EQ(run_child_process(program_beside_tests("headless_host"), all, options), expected_status);
		std::vector<std::string> lines;
		std::istringstream stream(read_whole_file(path.c_str()));
		for (std::string line; std::getline(stream, line);) lines.push_back(line);
		return lines;
	}

	// Whether a line holds both texts.
	static bool has_line(const std::vector<std::string> &lines, const std::string &text, const std::string &too = "")
	{
		for (const std::string &line : lines)
			if (line.find(text) != std::string::npos && line.find(too) != std::string::npos) return true;
		return false;
	}

	std::filesystem::path folder;
	int runs = 0;
};

TEST_F(ScriptedMap, PlaysToTheLightsVictoryTheSameEveryRun)
{
	std::vector<std::string> first = play({"3000"});
	ASSERT_FALSE(first.empty());
	int tick = 0, state = -1;
	unsigned checksum = 0;
	ASSERT_EQ(std::sscanf(first.back().c_str(), "victory of team 0 (light) at tick %d, endgame state %d, checksum %x",
				  &tick, &state, &checksum),
		3)
		<< first.back();
	// The script: four releases 30 ticks apart from tick 32, the lock's keys
	// all on at the next script pass after the last.
	EXPECT_GT(tick, 150);
	EXPECT_LE(tick, 320);
	EXPECT_EQ(state, 1);
	EXPECT_EQ(first, play({"3000"}));
}

TEST_F(ScriptedMap, TheLightWinsAtTheSameTickWhateverTheTimeLimit)
{
	// The built-in game has the default limit of ten minutes.
	const std::vector<std::string> default_limit = play({"3000"});
	ASSERT_FALSE(default_limit.empty());
	int expected = 0;
	ASSERT_EQ(std::sscanf(default_limit.back().c_str(), "victory of team 0 (light) at tick %d", &expected), 1)
		<< default_limit.back();
	// The shortest limit a network game may have, one step above the default
	// (what a host who raises it once in the parameters dialog plays), and the
	// longest.
	for (int32_t time_limit : {1800, 21600, 162000})
	{
		new_game_data record;
		fill_game_host_new_game_data(&record, subgroup_tag_from_name(SAMPLE_SCRIPTED_MAP_NAME));
		record.parameters.time_limit = time_limit;
		byte_swap_new_game_data(&record);
		const std::string path = (std::filesystem::current_path() / ("limit-" + std::to_string(time_limit))).string();
		std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char *>(&record), sizeof(record));
		const std::vector<std::string> lines = play({"3000", "--new-game", path});
		ASSERT_FALSE(lines.empty());
		int tick = 0;
		EXPECT_EQ(std::sscanf(lines.back().c_str(), "victory of team 0 (light) at tick %d", &tick), 1)
			<< time_limit << " ticks: " << lines.back();
		EXPECT_EQ(tick, expected) << "a time limit of " << time_limit << " ticks";
	}
}

TEST_F(ScriptedMap, TheComputersGameRunsNoScript)
{
	std::vector<std::string> lines = play({"680", "--game-type", "3"});
	ASSERT_FALSE(lines.empty());
	EXPECT_EQ(lines.back().rfind("tick 680 checksum ", 0), 0u) << lines.back();
}

TEST_F(ScriptedMap, ItsScriptStartsEveryEffectThroughItsAction)
{
	std::vector<std::string> lines = play({"340", "--effects", "1", "--actions", "1"}, SAMPLE_EFFECTS_MAP_NAME);
	ASSERT_FALSE(lines.empty());
	EXPECT_EQ(lines.back().rfind("tick 340 checksum ", 0), 0u) << lines.back();
	// Each action's name and what its procedure said.
	const std::pair<const char *, const char *> said[] = {{"strike the archers", "lightning strikes unit #"},
		{"heavier rain", "changing target particle number multiplier"},
		{"sparks at the beacon", "1 local projectile groups"}, {"cycle the beacon", "succeeded"},
		{"turn the hut", "succeeded"}, {"reveal the stones", "revealing 1 objects"},
		{"scorched ground", "Killing cells"}, {"scorched ground", "Setting terrain cost to 3"},
		{"flag line", "team 0 flag area of 2 points"}, {"look at the lake", "shaking camera"},
		{"effects started", "succeeded"}};
	for (const auto &[name, text] : said) EXPECT_TRUE(has_line(lines, name, text)) << name << ": " << text;
	EXPECT_EQ(lines, play({"340", "--effects", "1", "--actions", "1"}, SAMPLE_EFFECTS_MAP_NAME));
	std::vector<std::string> quiet = play({"340", "--actions", "1"}, SAMPLE_EFFECTS_MAP_NAME);
	EXPECT_FALSE(has_line(quiet, "strike the archers"));
	EXPECT_NE(quiet.back(), lines.back()) << "the effects changed the world";
}

TEST_F(ScriptedMap, AMapWithoutTheEffectsScriptIsRefused)
{
	std::vector<std::string> lines = play({"10", "--effects", "1"}, SAMPLE_MAP_NAME, 1);
	EXPECT_FALSE(has_line(lines, "tick 10 checksum"));
}
}
