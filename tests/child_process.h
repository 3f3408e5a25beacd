// Running a program, or this test binary on one of its disabled tests, as a
// child process: for what only a second process can show (a second running
// copy, a process that ends in the middle of a write, another user).
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

extern char **environ;

// What the child is given beyond its arguments. The parent's variables that
// begin with `dropped_prefix` are left out, so a setting of an earlier child
// never leaks into the next one.
struct child_options
{
	std::vector<std::string> settings;
	const char *dropped_prefix = "";
	// Where the child's standard error goes (with its output when
	// `output_too`); empty for the parent's.
	std::string output_file;
	bool output_too = false;
	// The child's working folder; empty for the parent's.
	std::string folder;
	// Seconds the child may run before it is killed (it then did not end by
	// exiting); 0 for no limit.
	int time_limit_seconds = 0;
};

// A child started on one test by its filter runs that test whatever share of
// the tests the parent was given: a shard setting would leave it none.
inline bool is_test_shard_setting(const char *variable)
{
	for (const char *name : {"GTEST_TOTAL_SHARDS=", "GTEST_SHARD_INDEX=", "GTEST_SHARD_STATUS_FILE="})
		if (std::strncmp(variable, name, std::strlen(name)) == 0) return true;
	return false;
}

// Starts the child and returns at once: its process id, or -1 when it could
// not be started.
inline pid_t start_child_process(
	const std::string &program, const std::vector<std::string> &arguments, const child_options &options)
{
	std::vector<std::string> all_arguments = {program};
	all_arguments.insert(all_arguments.end(), arguments.begin(), arguments.end());
	std::vector<char *> argv;
	for (std::string &argument : all_arguments) argv.push_back(argument.data());
	argv.push_back(nullptr);

	std::vector<std::string> settings = options.settings;
	std::vector<char *> environment;
	for (std::string &setting : settings) environment.push_back(setting.data());
	size_t prefix_length = std::strlen(options.dropped_prefix);
	for (char **variable = environ; *variable; ++variable)
		if ((!prefix_length || std::strncmp(*variable, options.dropped_prefix, prefix_length) != 0) &&
			!is_test_shard_setting(*variable))
			environment.push_back(*variable);
	environment.push_back(nullptr);

	posix_spawn_file_actions_t actions;
	posix_spawn_file_actions_init(&actions);
	if (!options.output_file.empty())
	{
		posix_spawn_file_actions_addopen(&actions, 2, options.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
		if (options.output_too) posix_spawn_file_actions_adddup2(&actions, 2, 1);
	}
	if (!options.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.folder.c_str());
	pid_t child;
	int started = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environment.data());
	posix_spawn_file_actions_destroy(&actions);
	return started == 0 ? child : -1;
}

// The exit code of a started child, or -1000 when it did not end by exiting
// (or, with a time limit, was killed when it ran past it).
inline int wait_for_child_process(pid_t child, int time_limit_seconds)
{
	if (child < 0) return -1000;
	int status = 0;
	if (time_limit_seconds > 0)
	{
		// Polled: a child past its time is killed and reaped.
		const int polls = time_limit_seconds * 20;
		pid_t ended = 0;
		for (int poll = 0; poll < polls && (ended = waitpid(child, &status, WNOHANG)) == 0; ++poll) usleep(50000);
		if (ended == 0)
		{
			kill(child, SIGKILL);
			waitpid(child, &status, 0);
			return -1000;
		}
		if (ended != child || !WIFEXITED(status)) return -1000;
		return WEXITSTATUS(status);
	}
	if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1000;
	return WEXITSTATUS(status);
}

// The child's exit code, or -1000 when it could not be started or did not
// end by exiting.
inline int run_child_process(
	const std::string &program, const std::vector<std::string> &arguments, const child_options &options)
{
	pid_t child = start_child_process(program, arguments, options);
	if (child < 0) return -1000;
	return wait_for_child_process(child, options.time_limit_seconds);
}

// This test binary started again on the one disabled test `test_name`
// ("Suite.DISABLED_Name").
inline int run_disabled_test_in_child(const char *test_name, const child_options &options)
{
	return run_child_process(
		"/proc/self/exe", {std::string("--gtest_filter=") + test_name, "--gtest_also_run_disabled_tests"}, options);
}

// A program the build puts beside the test program (the editor, the hosts,
// the sample-data writer).
inline std::string program_beside_tests(const char *name)
{
	return (std::filesystem::read_symlink("/proc/self/exe").parent_path() / name).string();
}
