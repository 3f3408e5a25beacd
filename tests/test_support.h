// Small helpers shared by the tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Run by the tests' entry point after the last test, before the process
// ends (while everything static is still alive); null for none.
inline void (*test_process_cleanup)(void) = nullptr;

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
