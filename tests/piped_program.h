// A program of ours (a test server, a second player) run by a test with its
// standard input and output on pipes: the test reads its lines and ends it by
// closing its input.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform_time.h"

inline constexpr int PIPED_PROGRAM_LINE_TIMEOUT_MS = 5000;

// A program of ours with its standard input and output on pipes.
class piped_program
{
  public:
	bool start(const std::string &program, const std::vector<std::string> &arguments, const std::string &folder = "")
	{
		int to_child[2], from_child[2];
		if (pipe(to_child) != 0 || pipe(from_child) != 0) return false;
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_adddup2(&actions, to_child[0], 0);
		posix_spawn_file_actions_adddup2(&actions, from_child[1], 1);
		posix_spawn_file_actions_addclose(&actions, to_child[1]);
		posix_spawn_file_actions_addclose(&actions, from_child[0]);
		if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
		std::vector<std::string> all = {program};
		all.insert(all.end(), arguments.begin(), arguments.end());
		std::vector<char *> argv;
		for (std::string &argument : all) argv.push_back(argument.data());
		argv.push_back(nullptr);
		int started = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
		posix_spawn_file_actions_destroy(&actions);
		close(to_child[0]);
		close(from_child[1]);
		input = to_child[1];
		output = from_child[0];
		fcntl(output, F_SETFL, fcntl(output, F_GETFL) | O_NONBLOCK);
		return started == 0;
	}

	~piped_program()
	{
		stop();
	}

	void stop()
	{
		if (input >= 0) close(input);
		input = -1;
		if (pid > 0)
		{
			// Both programs end when their input closes; a stuck one is killed.
			for (int i = 0; i < 300 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) platform_sleep_milliseconds(10);
			if (waitpid(pid, nullptr, WNOHANG) == 0)
			{
				kill(pid, SIGKILL);
				waitpid(pid, nullptr, 0);
			}
		}
		pid = -1;
		if (output >= 0) close(output);
		output = -1;
	}

	void kill_now()
	{
		if (pid > 0)
		{
			kill(pid, SIGKILL);
			waitpid(pid, nullptr, 0);
			pid = -1;
		}
	}

	void send(const std::string &line)
	{
		std::string text = line + "\n";
		ASSERT_EQ(write(input, text.data(), text.size()), ssize_t(text.size()));
	}

	// The next line; empty after the time-out. `pump` runs while waiting,
	// so this process's own lobby goes on meanwhile.
	std::string next_line(const std::function<void()> &pump = nullptr, int timeout_ms = PIPED_PROGRAM_LINE_TIMEOUT_MS)
	{
		uint32_t start = platform_tick_count();
		for (;;)
		{
			size_t end = pending.find('\n');
			if (end != std::string::npos)
			{
				std::string line = pending.substr(0, end);
				pending.erase(0, end + 1);
				return line;
			}
			char buffer[1024];
			ssize_t got = read(output, buffer, sizeof(buffer));
			if (got > 0)
			{
				pending.append(buffer, size_t(got));
				continue;
			}
			if (got == 0 || int(platform_tick_count() - start) > timeout_ms) return "";
			if (pump) pump();
			platform_sleep_milliseconds(1);
		}
	}

	// Reads lines until one begins with the prefix; that line, empty when
	// none came in time.
	std::string wait_for(const std::string &prefix, const std::function<void()> &pump = nullptr)
	{
		for (;;)
		{
			std::string line = next_line(pump);
			if (line.empty() || line.rfind(prefix, 0) == 0) return line;
		}
	}

	pid_t pid = -1;

  private:
	int input = -1;
	int output = -1;
	std::string pending;
};
