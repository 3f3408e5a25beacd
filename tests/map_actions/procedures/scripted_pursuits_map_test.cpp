// The "scripted pursuits" and "scripted hunters" sample maps played by the
// real headless host. The pursuits map's script runs the unit procedures (the
// hunt of a hidden archer, a suicide run, a surround and its proximity watch,
// random spreading, unit changes, a teleport gate and a test); the hunters map
// runs the same with the hunters and escorts beside them (a lone hunter, a
// skirmisher, an attack, a rout, a follower, a wanderer and a leader). Each
// plays to team 0's victory, the same run after run, and every procedure
// shows in the script's lines.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "sample_map.h"
#include "test_support.h"
#include "sample_data_folder.h"

namespace
{
struct scripted_map_case
{
	const char *map;
	std::vector<const char *> texts; // each procedure's own lines, by what it says
	std::vector<const char *> actions; // the engine's lines name each action that ran
};

class ScriptedPursuitsMap : public testing::TestWithParam<scripted_map_case>
{
  protected:
	void SetUp() override
	{
		// A folder and files of each map's own.
		name = std::string(GetParam().map).substr(std::string(GetParam().map).rfind(' ') + 1);
		folder = std::filesystem::current_path() / (name + "-sample");
		std::string output;
		ASSERT_TRUE(write_sample_data_folder(folder, &output)) << output;
	}

	std::vector<std::string> play(const std::vector<std::string> &arguments)
	{
		std::string path =
			(std::filesystem::current_path() / (name + "-host-" + std::to_string(++runs) + ".txt")).string();
		child_options options;
		options.output_file = path;
		options.output_too = true;
		std::vector<std::string> all = {folder.string(), GetParam().map};
		all.insert(all.end(), arguments.begin(), arguments.end());
		EXPECT_EQ(run_child_process(program_beside_tests("headless_host"), all, options), 0);
		std::vector<std::string> lines;
		std::istringstream stream(read_whole_file(path.c_str()));
		for (std::string line; std::getline(stream, line);) lines.push_back(line);
		return lines;
	}

	static bool printed(const std::vector<std::string> &lines, const std::string &text)
	{
		for (const std::string &line : lines)
			if (line.find(text) != std::string::npos) return true;
		return false;
	}

	std::filesystem::path folder;
	std::string name;
	int runs = 0;
};

TEST_P(ScriptedPursuitsMap, PlaysToTheWarriorsVictoryTheSameEveryRun)
{
	std::vector<std::string> first = play({"3000", "--actions", "1"});
	ASSERT_FALSE(first.empty());
	int tick = 0, state = -1;
	unsigned checksum = 0;
	ASSERT_EQ(std::sscanf(first.back().c_str(), "victory of team 0 (light) at tick %d, endgame state %d, checksum %x",
				  &tick, &state, &checksum),
		3)
		<< first.back();
	EXPECT_LE(tick, 1000);
	EXPECT_EQ(state, 1);
	for (const char *text : GetParam().texts) EXPECT_TRUE(printed(first, text)) << text;
	for (const char *name : GetParam().actions) EXPECT_TRUE(printed(first, name)) << name;
	EXPECT_EQ(first, play({"3000", "--actions", "1"}));
}

INSTANTIATE_TEST_SUITE_P(Maps, ScriptedPursuitsMap,
	testing::Values(
		scripted_map_case{SAMPLE_PURSUITS_MAP_NAME,
			{"pursuing monsters active", "suicide monsters active", "state set to: teleporting in",
				"no more waves to bring in (success)", "test action successful"},
			{"hide the archer", "hunt the hidden archer", "spread the warriors", "surround the archers", "archers near",
				"run at the warriors", "the gate", "the first wave leaves", "warriors still stand"}},
		scripted_map_case{SAMPLE_HUNTERS_MAP_NAME,
			{"pursuing monsters active", "suicide monsters active", "state set to: teleporting in",
				"no more waves to bring in (success)", "test action successful", "assassin monsters active",
				"harassing monsters active", "meandering monsters active",
				"attack closest: attackers: 2 defenders:", "leader is close enough to target"},
			{"hide the archer", "hunt the hidden archer", "spread the warriors", "surround the archers", "archers near",
				"run at the warriors", "hunt lone warriors", "attack the nearest warriors", "skirmish",
				"the archers are handed over", "the archers rout", "the follower falls behind", "wander",
				"lead along the route", "the leader arrives", "the gate", "the first wave leaves",
				"warriors still stand"}}),
	[](const testing::TestParamInfo<scripted_map_case> &info) { return info.index == 0 ? "pursuits" : "hunters"; });
}
