// Arena games between real processes on loopback: the tests' arena service
// starts a headless host for each player, each in an application folder of
// its own; they join the arena's game, play it in step through the arena
// (the game's creator runs the relay), and each reports the results to the
// arena at the end.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "test_support.h"

namespace
{
std::vector<std::string> lines_starting(const std::string &text, const std::string &start)
{
	std::vector<std::string> lines;
	std::istringstream stream(text);
	for (std::string line; std::getline(stream, line);)
		if (line.rfind(start, 0) == 0) lines.push_back(line);
	return lines;
}

// The value of `key` in a report line.
std::string field(const std::string &line, const std::string &key)
{
	std::smatch match;
	if (!std::regex_search(line, match, std::regex("(^| )" + key + " '([^']*)'"))) return "<none>";
	return match[2];
}

TEST(ArenaGame, PlayersStartedByTheArenaPlayInStepAndReportTheResults)
{
	std::filesystem::path base = std::filesystem::current_path();
	std::filesystem::path sample = base / "sample";
	std::string log = (base / "build.txt").string();
	child_options build;
	build.output_file = log;
	build.output_too = true;
	ASSERT_EQ(run_child_process(program_beside_tests("build_sample_data"), {sample.string()}, build), 0)
		<< read_whole_file(log.c_str());
	// Short under the sanitizers: two players and four (two teams of two).
	const struct
	{
		int players;
		int32_t ticks;
	} cases[] = {{2, 1020}, {4, 340}};
	for (const auto &c : cases)
	{
		std::filesystem::path game = base / ("arena" + std::to_string(c.players));
		std::filesystem::create_directories(game / "reports");
		for (int player = 0; player < c.players; ++player)
			std::filesystem::copy(
				sample, game / ("player" + std::to_string(player)), std::filesystem::copy_options::recursive);
		child_options service;
		service.output_file = (game / "arena.txt").string();
		service.output_too = true;
		int code = run_child_process(program_beside_tests("arena_server"),
			{"--players", std::to_string(c.players), "--name", "Dawn raid", "--reports", (game / "reports").string(),
				"--output", game.string(), "--timeout", "240", "--", program_beside_tests("headless_host"),
				(game / "player{player}").string(), "scripted battle", std::to_string(c.ticks), "--arena",
				std::to_string(c.players), "--clock-rate", "40"},
			service);
		std::string arena = read_whole_file(service.output_file.c_str());
		EXPECT_EQ(code, 0) << arena;

		std::vector<std::string> expected;
		for (int player = 0; player < c.players; ++player)
		{
			std::string name = "player" + std::to_string(player);
			std::string output = read_whole_file((game / (name + ".txt")).c_str());
			std::vector<std::string> ticks = lines_starting(output, "tick ");
			if (player == 0)
			{
				expected = ticks;
				EXPECT_EQ(expected.size(), size_t(c.ticks / 170)) << output;
			}
			EXPECT_EQ(ticks, expected) << name << ":\n" << output;
			EXPECT_TRUE(lines_starting(output, "out of sync").empty()) << output;

			// Every player's report: the game, each team in play, each player.
			std::string report =
				read_whole_file((game / "reports" / ("report" + std::to_string(player) + ".txt")).c_str());
			std::vector<std::string> games = lines_starting(report, "mapname ");
			std::vector<std::string> teams = lines_starting(report, "team_name ");
			std::vector<std::string> players = lines_starting(report, "name ");
			ASSERT_EQ(games.size(), 1u) << name << ":\n" << report << arena;
			EXPECT_EQ(teams.size(), 2u) << report;
			ASSERT_EQ(players.size(), size_t(c.players)) << report;
			EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), long(1 + 2 + c.players)) << report;
			EXPECT_EQ(field(games[0], "num_players"), std::to_string(c.players)) << report;
			EXPECT_EQ(field(games[0], "num_teams"), "2") << report;
			EXPECT_NE(field(games[0], "game_type"), "<none>") << report;
			for (int i = 0; i < c.players; ++i)
			{
				// The arena's names. The default team name ("PID's Team: <n>")
				// has a quote, which would end its value early: a blank in
				// the report.
				EXPECT_EQ(field(players[size_t(i)], "name"), "Player " + std::to_string(i)) << report;
				EXPECT_EQ(field(players[size_t(i)], "team_name"), "PID s Team: " + std::to_string(i)) << report;
			}
			int members = 0;
			for (const std::string &team : teams)
			{
				members += std::stoi(field(team, "num_players"));
				std::string leader = field(team, "team_leader");
				EXPECT_TRUE(leader == "Player 0" || leader == "Player 1") << report;
			}
			EXPECT_EQ(members, c.players) << report;
		}
		EXPECT_NE(arena.find("player 0 registered the game: name 'Dawn raid'"), std::string::npos) << arena;
	}
}
}
