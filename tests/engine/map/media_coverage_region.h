// Media coverage regions written by hand for the tests.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

// A region for a map `width` texels wide: the changes of the listed rows,
// every other row of `rows` holding only the width.
inline std::vector<int16_t> coverage_region(
	int32_t width, int32_t rows, const std::vector<std::pair<int32_t, std::vector<int16_t>>> &changes)
{
	std::vector<int16_t> region;
	for (int32_t y = 0; y < rows; ++y)
	{
		for (const auto &row : changes)
			if (row.first == y) region.insert(region.end(), row.second.begin(), row.second.end());
		region.push_back(int16_t(width));
	}
	return region;
}
