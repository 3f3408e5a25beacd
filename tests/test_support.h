// Small helpers shared by the tests.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Run by the tests' entry point after the last test, before the process
// ends (while everything static is still alive); null for none.
inline void (*test_process_cleanup)(void) = nullptr;

// The working folder of the whole test process, removed when its last test
// has ended; empty in a death test's child, which must leave nothing behind.
inline std::filesystem::path test_process_folder;

// What no test may leave behind for the next one in the process, checked by
// the tests' entry point after each test: a check returns what it found left
// over, or an empty text. Test files of the modules that hold such state
// register theirs.
typedef std::string (*leftover_state_check)(void);
inline std::vector<leftover_state_check> &leftover_state_checks(void)
{
	static std::vector<leftover_state_check> checks;
	return checks;
}
inline bool register_leftover_state_check(leftover_state_check check)
{
	leftover_state_checks().push_back(check);
	return true;
}

inline std::string read_whole_file(const char *path)
{
	std::ifstream stream(path, std::ios::binary);
	std::ostringstream contents;
	contents << stream.rdbuf();
	return contents.str();
}

// Bytes from a fixed seed, the same on every run.
inline std::vector<uint8_t> random_bytes(size_t count, uint32_t seed)
{
	std::mt19937 generator(seed);
	std::vector<uint8_t> result(count);
	for (uint8_t &byte : result) byte = uint8_t(generator());
	return result;
}
