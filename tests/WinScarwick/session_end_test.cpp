// Ending the editor from outside: SIGTERM and SIGHUP are answered in the main
// loop by Quit, which asks about an open map's edits (and keeps the editor
// running when the user keeps the map); the real editor, sent either signal
// with no map open, closes down as Quit does and exits with 0 instead of
// dying by the signal.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "shell_fixture.h"
#include "WinScarwick/session_end.h"
#include "sample_folder.h"

extern char **environ;

namespace
{
class SessionEnd : public ShellFixture
{
  protected:
	void SetUp() override
	{
		ShellFixture::SetUp();
		install_session_end_handling();
	}

	void TearDown() override
	{
		remove_session_end_handling();
		ShellFixture::TearDown();
	}

	// Sends the signal to this process and runs the loop's event handling
	// until it has been answered.
	static void send_and_answer(int signal_number)
	{
		int before = get_session_end_counts().signals_received;
		ASSERT_EQ(raise(signal_number), 0);
		for (int turn = 0; turn < 200 && get_session_end_counts().signals_received == before; ++turn)
		{
			process_pending_qt_events();
			std::this_thread::sleep_for(std::chrono::milliseconds(5));
		}
		ASSERT_GT(get_session_end_counts().signals_received, before);
	}
};

std::string read_file(const std::filesystem::path &path)
{
	std::ifstream file(path);
	std::stringstream text;
	text << file.rdbuf();
	return text.str();
}

// True once the process catches the signal (its handler is installed).
bool process_catches(pid_t process, int signal_number)
{
	std::ifstream status("/proc/" + std::to_string(process) + "/status");
	std::string line;
	while (std::getline(status, line))
		if (line.rfind("SigCgt:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal_number - 1)) & 1;
	return false;
}

// How the process ended: its exit code, -signal when a signal ended it, or
// -1000 when it had not ended within the seconds.
int wait_for_end(pid_t process, int seconds)
{
	for (int i = 0; i < seconds * 20; ++i)
	{
		int status = 0;
		if (waitpid(process, &status, WNOHANG) == process)
			return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
		std::this_thread::sleep_for(std::chrono::milliseconds(50));
	}
	kill(process, SIGKILL);
	waitpid(process, nullptr, 0);
	return -1000;
}
}

TEST_F(SessionEnd, ASignalWithNoMapOpenQuits)
{
	for (int signal_number : {SIGTERM, SIGHUP})
	{
		quit_requested = false;
		send_and_answer(signal_number);
		EXPECT_TRUE(quit_requested) << signal_number;
	}
	EXPECT_EQ(get_session_end_counts().quits_asked, 2);
}

TEST_F(SessionEnd, ASignalOverAnOpenMapAsksAsQuitDoes)
{
	struct
	{
		bool close_answer;
		bool quits;
	} cases[] = {{false, false}, {true, true}};
	for (const auto &c : cases)
	{
		open_document_count = 1;
		quit_requested = false;
		recorded_input.close_requests = 0;
		recorded_input.close_answer = c.close_answer;
		send_and_answer(SIGTERM);
		EXPECT_EQ(recorded_input.close_requests, 1) << "the map's close step asks about its edits";
		EXPECT_EQ(quit_requested, c.quits);
		EXPECT_EQ(open_document_count, c.quits ? 0 : 1);
	}
}

TEST(SessionEndOfTheEditor, TheEditorSentASignalEndsAsQuitDoes)
{
	const std::filesystem::path parent = std::filesystem::current_path();
	const std::string editor = program_beside_tests("scarwick");
	for (int signal_number : {SIGTERM, SIGHUP})
	{
		ASSERT_NE(enter_sample_map_folder(), tag(NONE));
		const std::filesystem::path folder = std::filesystem::current_path();
		tag_files_close();
		std::filesystem::current_path(parent);

		std::vector<std::string> settings = {
			"QT_QPA_PLATFORM=offscreen", "XDG_CONFIG_HOME=" + folder.string(), "XDG_RUNTIME_DIR=" + folder.string()};
		std::vector<char *> environment;
		for (std::string &setting : settings) environment.push_back(setting.data());
		for (char **variable = environ; *variable; ++variable)
			if (!is_test_shard_setting(*variable)) environment.push_back(*variable);
		environment.push_back(nullptr);
		std::string program = editor, no_splash = "--no-splash";
		char *argv[] = {program.data(), no_splash.data(), nullptr};
		const std::string output = (folder / "editor output.txt").string();
		posix_spawn_file_actions_t actions;
		posix_spawn_file_actions_init(&actions);
		posix_spawn_file_actions_addopen(&actions, 2, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		posix_spawn_file_actions_adddup2(&actions, 2, 1);
		posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
		pid_t process;
		ASSERT_EQ(posix_spawn(&process, program.c_str(), &actions, nullptr, argv, environment.data()), 0);
		posix_spawn_file_actions_destroy(&actions);

		// Until the editor has started far enough to hear the signal.
		for (int i = 0; i < 1200 && !process_catches(process, signal_number); ++i)
			std::this_thread::sleep_for(std::chrono::milliseconds(50));
		EXPECT_TRUE(process_catches(process, signal_number)) << read_file(output);
		kill(process, signal_number);
		EXPECT_EQ(wait_for_end(process, 60), 0) << signal_number << "\n" << read_file(output);
		EXPECT_NE(read_file(folder / "vorn_log.txt").find("asked to end from outside"), std::string::npos);
	}
}
