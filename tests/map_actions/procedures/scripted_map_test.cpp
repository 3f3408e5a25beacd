// The scripted sample map played by the real headless host: its script runs
// through the game's procedures to team 0's victory, which ends the run, the
// same run after run; played as the computer's game (type 3) no action runs
// and nobody wins.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "sample_map.h"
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

	std::vector<std::string> play(const std::vector<std::string> &arguments)
	{
		std::string path = (std::filesystem::current_path() / ("host-" + std::to_string(++runs) + ".txt")).string();
		child_options options;
		options.output_file = path;
		options.output_too = true;
		std::vector<std::string> all = {folder.string(), SAMPLE_SCRIPTED_MAP_NAME};
		all.insert(all.end(), arguments.begin(), arguments.end());
		EXPECT_EQ(run_child_process(program_beside_tests("headless_host"), all, options), 0);
		std::vector<std::string> lines;
		std::istringstream stream(read_whole_file(path.c_str()));
		for (std::string line; std::getline(stream, line);) lines.push_back(line);
		return lines;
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

TEST_F(ScriptedMap, TheComputersGameRunsNoScript)
{
	std::vector<std::string> lines = play({"680", "--game-type", "3"});
	ASSERT_FALSE(lines.empty());
	EXPECT_EQ(lines.back().rfind("tick 680 checksum ", 0), 0u) << lines.back();
}
}
