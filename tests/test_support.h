// Small helpers shared by the tests.
#pragma once

#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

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
