// The landscape's pictures as planes of map pixels, for tests that move,
// resize or import them and compare what the tiles hold.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/map/mesh.h"

// One plane of the landscape (0 colour, 1 shadow), a byte per map pixel,
// row by row, copied from the tiles.
inline std::vector<uint8_t> landscape_plane(int32_t which)
{
	int32_t across = get_mesh_width() / 32, down = get_mesh_height() / 32, width = across * 256;
	std::vector<uint8_t> plane(size_t(width) * size_t(down * 256), 0);
	for (int32_t n = 0; n < across * down; ++n)
	{
		const uint8_t *tile = which ? get_mesh_shadow_tile(n) : get_mesh_texture_tile(n);
		EXPECT_NE(tile, nullptr) << "tile " << n;
		if (!tile) continue;
		for (int32_t i = 0; i < 256; ++i)
			std::memcpy(&plane[size_t((n / across) * 256 + i) * size_t(width) + size_t((n % across) * 256)],
				tile + i * 256, 256);
	}
	return plane;
}

// The first pixel where two planes of `width` pixels a row differ, as "x,y",
// or "" when they are the same.
inline std::string first_difference(const std::vector<uint8_t> &a, const std::vector<uint8_t> &b, int32_t width)
{
	if (a.size() != b.size()) return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size());
	auto mismatch = std::mismatch(a.begin(), a.end(), b.begin());
	if (mismatch.first == a.end()) return "";
	size_t at = size_t(mismatch.first - a.begin());
	return std::to_string(at % size_t(width)) + "," + std::to_string(at / size_t(width));
}
