// Small helpers shared by the tests.
#pragma once

#include <fstream>
#include <sstream>
#include <string>

inline std::string read_whole_file(const char *path)
{
	std::ifstream stream(path, std::ios::binary);
	std::ostringstream contents;
	contents << stream.rdbuf();
	return contents.str();
}
