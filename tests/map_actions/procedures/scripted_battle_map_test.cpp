// The "scripted battle" sample map played by the real headless host: the
// warriors' platoon and melee group and the archers' legion and platoon meet,
// the legion turns to the attack, the melee group closes in, and the battle
// goes on until no archer is left, for team 0's victory, the same run after run.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "child_process.h"
#include "sample_map.h"
#include "test_support.h"
#include "sample_data_folder.h"

namespace
{
class ScriptedBattleMap : public testing::Test
{
  protected:
	void SetUp() override
	{
		folder = std::filesystem::current_path() / "battle-sample";
		std::string output;
		ASSERT_TRUE(write_sample_data_folder(folder, &output)) << output;
	}

	std::vector<std::string> play(const std::vector<std::string> &arguments)
	{
		std::string path =
			(std::filesystem::current_path() / ("battle-host-" + std::to_string(++runs) + ".txt")).string();
		child_options options;
		options.output_file = path;
		options.output_too = true;
		std::vector<std::string> all = {folder.string(), SAMPLE_BATTLE_MAP_NAME};
		all.insert(all.end(), arguments.begin(), arguments.end());
		EXPECT_EQ(run_child_process(program_beside_tests("headless_host"), all, options), 0);
		std::vector<std::string> lines;
		std::istringstream stream(read_whole_file(path.c_str()));
		for (std::string line; std::getline(stream, line);) lines.push_back(line);
		return lines;
	}

	// A line of that action saying that.
	static bool printed(const std::vector<std::string> &lines, const std::string &action, const std::string &text)
	{
		for (const std::string &line : lines)
			if (line.find(action) != std::string::npos && line.find(text) != std::string::npos) return true;
		return false;
	}

	std::filesystem::path folder;
	int runs = 0;
};

TEST_F(ScriptedBattleMap, TheArmiesFightUntilTheArchersAreGoneTheSameEveryRun)
{
	std::vector<std::string> first = play({"12000", "--actions", "1"});
	ASSERT_FALSE(first.empty());
	int tick = 0, state = -1;
	unsigned checksum = 0;
	ASSERT_EQ(std::sscanf(first.back().c_str(), "victory of team 0 (light) at tick %d, endgame state %d, checksum %x",
				  &tick, &state, &checksum),
		3)
		<< first.back();
	EXPECT_EQ(state, 1);
	// Each army's procedures, by what they say.
	const std::pair<const char *, const char *> said[] = {{"warrior platoon", "state set to: warriors march"},
		{"archer platoon", "state set to: archers march"}, {"archers march", "route done"},
		{"archer legion", "initialized"}, {"archer legion", "state 0 at"}, {"archer legion", "state 1 at"},
		{"warrior melee", "decision 0"}, {"warrior melee", "decision 1"}, {"archers gone", "test action successful"}};
	for (const auto &[action, text] : said) EXPECT_TRUE(printed(first, action, text)) << action << ": " << text;
	// Nothing the script did was refused.
	EXPECT_FALSE(printed(first, "", "names unit #"));
	EXPECT_FALSE(printed(first, "", "missing or invalid"));
	std::vector<std::string> second = play({"12000", "--actions", "1"});
	EXPECT_EQ(first, second);
}
}
