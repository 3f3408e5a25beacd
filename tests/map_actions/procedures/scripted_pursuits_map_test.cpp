// The "scripted pursuits" sample map played by the real headless host: its
// script runs the unit procedures (the hunt of a hidden archer, a suicide run,
// a surround and its proximity watch, random spreading, unit changes, a
// teleport gate and a test) to team 0's victory, the same run after run, and
// every one of them shows in the script's lines.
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
class ScriptedPursuitsMap : public testing::Test
{
  protected:
	void SetUp() override
	{
		folder = std::filesystem::current_path() / "pursuits-sample";
		std::string log = (std::filesystem::current_path() / "pursuits-build.txt").string();
		child_options options;
		options.output_file = log;
		options.output_too = true;
		ASSERT_EQ(run_child_process(program_beside_tests("build_sample_data"), {folder.string()}, options), 0)
			<< read_whole_file(log.c_str());
	}

	std::vector<std::string> play(const std::vector<std::string> &arguments)
	{
		std::string path =
			(std::filesystem::current_path() / ("pursuits-host-" + std::to_string(++runs) + ".txt")).string();
		child_options options;
		options.output_file = path;
		options.output_too = true;
		std::vector<std::string> all = {folder.string(), SAMPLE_PURSUITS_MAP_NAME};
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
	int runs = 0;
};

TEST_F(ScriptedPursuitsMap, PlaysToTheWarriorsVictoryTheSameEveryRun)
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
	// Each procedure's own lines, by what it says.
	for (const char *text : {"pursuing monsters active", "suicide monsters active", "state set to: teleporting in",
			 "no more waves to bring in (success)", "test action successful"})
		EXPECT_TRUE(printed(first, text)) << text;
	// And each action ran: the engine's lines name them.
	for (const char *name : {"hide the archer", "hunt the hidden archer", "spread the warriors", "surround the archers",
			 "archers near", "run at the warriors", "the gate", "the first wave leaves", "warriors still stand"})
		EXPECT_TRUE(printed(first, name)) << name;
	EXPECT_EQ(first, play({"3000", "--actions", "1"}));
}
}
