// Network games between real headless hosts on loopback: one process hosts,
// the others join, all play the scripted battle in step through the host's
// relay and print the same checksum at every check; one process put out of
// step is found at the next synchronisation check.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "platform/platform_time.h"
#include "test_support.h"
#include "sample_data_folder.h"

namespace
{
struct running_host
{
	pid_t process = -1;
	std::string output_path;
	int code = 0;
	std::string output;
};

class NetworkGame : public testing::Test
{
  protected:
	void SetUp() override
	{
		sample = std::filesystem::current_path() / "sample";
		std::string output;
		ASSERT_TRUE(write_sample_data_folder(sample, &output)) << output;
	}

	// One headless host in an application folder of its own (one copy of
	// the engine runs in a folder at a time).
	running_host start(const std::string &name, const std::vector<std::string> &options, int32_t ticks)
	{
		std::filesystem::path folder = std::filesystem::current_path() / name;
		std::filesystem::copy(sample, folder, std::filesystem::copy_options::recursive);
		running_host host;
		host.output_path = (std::filesystem::current_path() / (name + ".txt")).string();
		child_options child;
		child.output_file = host.output_path;
		child.output_too = true;
		std::vector<std::string> arguments = {folder.string(), "scripted battle", std::to_string(ticks)};
		arguments.insert(arguments.end(), options.begin(), options.end());
		host.process = start_child_process(program_beside_tests("headless_host"), arguments, child);
		return host;
	}

	// The port the host printed, or 0 when it did not within the time.
	static int port_of(const running_host &host)
	{
		const std::regex line("hosting on port ([0-9]+)");
		for (int poll = 0; poll < 1200; ++poll)
		{
			std::smatch match;
			std::string output = read_whole_file(host.output_path.c_str());
			if (std::regex_search(output, match, line)) return std::stoi(match[1]);
			usleep(50000);
		}
		return 0;
	}

	// A game of `players` processes; `client_options` go to each joining one.
	std::vector<running_host> play(int players, int32_t ticks, const std::vector<std::string> &client_options = {},
		const std::vector<std::string> &nudged_options = {})
	{
		std::vector<running_host> hosts;
		hosts.push_back(
			start("host", {"--host", "0", "--players", std::to_string(players), "--clock-rate", "40"}, ticks));
		int port = port_of(hosts[0]);
		EXPECT_NE(port, 0) << read_whole_file(hosts[0].output_path.c_str());
		for (int player = 1; player < players; ++player)
		{
			std::vector<std::string> options = {"--join", "127.0.0.1:" + std::to_string(port)};
			const std::vector<std::string> &more =
				player == 1 && !nudged_options.empty() ? nudged_options : client_options;
			options.insert(options.end(), more.begin(), more.end());
			hosts.push_back(start("player" + std::to_string(player), options, ticks));
		}
		for (running_host &host : hosts)
		{
			host.code = wait_for_child_process(host.process, 120);
			host.output = read_whole_file(host.output_path.c_str());
		}
		return hosts;
	}

	static std::vector<std::string> lines_starting(const std::string &output, const std::string &start)
	{
		std::vector<std::string> lines;
		std::istringstream stream(output);
		for (std::string line; std::getline(stream, line);)
			if (line.rfind(start, 0) == 0) lines.push_back(line);
		return lines;
	}

	std::filesystem::path sample;
};

TEST_F(NetworkGame, PlayersPlayInStepOverLoopback)
{
	// Short under the sanitizers; the long games run in the release build's
	// host stage of the test script.
	const struct
	{
		int players;
		int32_t ticks;
	} cases[] = {{2, 1700}, {4, 1020}};
	for (const auto &c : cases)
	{
		std::filesystem::current_path(std::filesystem::path(sample).parent_path());
		std::filesystem::path game = std::filesystem::current_path() / ("game" + std::to_string(c.players));
		std::filesystem::create_directories(game);
		std::filesystem::current_path(game);
		std::vector<running_host> hosts = play(c.players, c.ticks);
		ASSERT_EQ(hosts.size(), size_t(c.players));
		std::vector<std::string> expected = lines_starting(hosts[0].output, "tick ");
		EXPECT_EQ(expected.size(), size_t(c.ticks / 170)) << hosts[0].output;
		for (const running_host &host : hosts)
		{
			EXPECT_EQ(host.code, 0) << host.output;
			EXPECT_EQ(lines_starting(host.output, "tick "), expected) << host.output;
			EXPECT_TRUE(lines_starting(host.output, "out of sync").empty()) << host.output;
		}
	}
}

TEST_F(NetworkGame, AProcessOutOfStepIsFoundAtTheNextCheck)
{
	// The nudged process changes its world at tick 200. The seeds are
	// compared as of every 512th tick, by the check every machine sends
	// every 170 ticks: a machine finds the other out of step when it runs
	// the other's first check after tick 512, and halts with the error. The
	// relay keeps every machine within 340 ticks of the slowest.
	const int32_t nudge = 200, latest = 512 + 170 + 8 + 340;
	std::vector<running_host> hosts = play(2, 1700, {}, {"--nudge", std::to_string(nudge)});
	ASSERT_EQ(hosts.size(), 2u);
	const std::regex found("random seeds at t==#([0-9]+) do not match");
	const std::regex lost("network game stopped at tick ([0-9]+): the game's session was lost");
	// Which side runs the other's check first depends on the scheduling:
	// whichever does halts, and the other either finds it too, loses the
	// session the halted host served, or (the host) sees the nudged player go.
	bool detected[2] = {};
	for (size_t i = 0; i < hosts.size(); ++i)
	{
		const char *name = i ? "player1" : "host";
		std::string log = read_whole_file((std::filesystem::current_path() / name / "vorn_log.txt").c_str());
		std::smatch match;
		detected[i] = std::regex_search(log, match, found);
		if (detected[i])
		{
			EXPECT_EQ(hosts[i].code, 17) << name << " halts with the error: " << hosts[i].output;
			EXPECT_GT(std::stoi(match[1]), 512) << log;
			EXPECT_LE(std::stoi(match[1]), latest) << log;
		}
		else if (i == 1)
		{
			ASSERT_TRUE(std::regex_search(hosts[i].output, match, lost)) << hosts[i].output << log;
			EXPECT_EQ(hosts[i].code, 1) << hosts[i].output;
			EXPECT_LE(std::stoi(match[1]), latest) << hosts[i].output;
		}
		else
			EXPECT_NE(log.find("player 1 (player) left the game"), std::string::npos) << log;
		// The out-of-step world is never played on past the check that finds it.
		if (i == 1)
			for (const std::string &line : lines_starting(hosts[i].output, "tick "))
				EXPECT_LE(std::stoi(line.substr(5)), latest) << hosts[i].output;
	}
	EXPECT_TRUE(detected[0] || detected[1]) << hosts[0].output << hosts[1].output;
	// Up to the nudge the worlds agree.
	std::vector<std::string> host_ticks = lines_starting(hosts[0].output, "tick ");
	std::vector<std::string> nudged_ticks = lines_starting(hosts[1].output, "tick ");
	ASSERT_GE(host_ticks.size(), 2u);
	ASSERT_GE(nudged_ticks.size(), 2u);
	EXPECT_EQ(host_ticks[0], nudged_ticks[0]) << "tick 170 comes before the nudge";
	EXPECT_NE(host_ticks[1], nudged_ticks[1]) << "tick 340 comes after it";
}
}
