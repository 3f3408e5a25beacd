// The application folder build_sample_data writes, for the tests that run
// the programs on it as a player would.
#pragma once

#include <filesystem>
#include <string>
#include <system_error>

#include "child_process.h"
#include "test_support.h"

namespace sample_data_folder_private
{
// Running the writer (the sanitizers' build, the movies and every archive
// flushed to disk) takes seconds and gives the same folder every time, so a
// test process writes it once and later tests start from a copy.
inline std::filesystem::path built_folder;

inline bool run_sample_data_writer(const std::filesystem::path &to, std::string *output)
{
	std::string log = (std::filesystem::current_path() / "build.txt").string();
	child_options options;
	options.output_file = log;
	options.output_too = true;
	int code = run_child_process(program_beside_tests("build_sample_data"), {to.string()}, options);
	*output = read_whole_file(log.c_str());
	return code == 0;
}

// A copy with the writer's modification times, so that nothing which
// compares a file's age with another's sees a different folder.
inline bool copy_folder(const std::filesystem::path &from, const std::filesystem::path &to)
{
	std::error_code error;
	std::filesystem::copy(from, to, std::filesystem::copy_options::recursive, error);
	if (error) return false;
	for (const auto &entry : std::filesystem::recursive_directory_iterator(from, error))
	{
		std::filesystem::path copy = to / std::filesystem::relative(entry.path(), from, error);
		std::filesystem::last_write_time(copy, entry.last_write_time(error), error);
		if (error) return false;
	}
	return !error;
}
}

// Gives `to` the sample application folder as build_sample_data writes it.
// False, with the writer's output, when it could not be written.
inline bool write_sample_data_folder(const std::filesystem::path &to, std::string *output)
{
	using namespace sample_data_folder_private;
	output->clear();
	// A death test's child has no process folder to keep a copy in.
	if (test_process_folder.empty()) return run_sample_data_writer(to, output);
	if (built_folder.empty() || !std::filesystem::exists(built_folder))
	{
		std::filesystem::path folder = test_process_folder / "built-sample-data";
		std::filesystem::remove_all(folder);
		if (!run_sample_data_writer(folder, output)) return false;
		built_folder = folder;
	}
	if (copy_folder(built_folder, to)) return true;
	*output = "could not copy " + built_folder.string() + " to " + to.string();
	return false;
}
