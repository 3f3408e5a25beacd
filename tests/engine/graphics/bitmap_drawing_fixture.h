// Small bitmaps for the drawing and copying tests: rows carry padding filled
// with a sentinel, so a write past a row's last pixel shows even where the
// sanitizer cannot see it (inside the block).
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmaps.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "test_support.h"

namespace drawing_test
{
enum
{
	ROW_PADDING = 4,
	SENTINEL_BYTE = 0xA5
};

inline int16_t byte_depth_of(int16_t encoding)
{
	return encoding == _bitmap_encoding_8bit ? 1 : encoding == _bitmap_encoding_32bit ? 4 : 2;
}

// A transparency table whose bytes tell row from column and level:
// (3 × destination + source + level) mod 32.
inline std::vector<uint8_t> make_marked_transparency_table()
{
	std::vector<uint8_t> table(16 * 1024);
	for (int32_t level = 0; level < 16; ++level)
		for (int32_t d = 0; d < 32; ++d)
			for (int32_t s = 0; s < 32; ++s) table[level * 1024 + d * 32 + s] = uint8_t((3 * d + s + level) & 31);
	return table;
}

inline uint32_t marked_blend(uint32_t level, uint32_t d, uint32_t s)
{
	return (3 * d + s + level) & 31;
}

class DrawingFixture : public testing::Test
{
  protected:
	void SetUp() override
	{
		get_system_version();
		initialize_error_manager("scarwick");
	}
	void TearDown() override
	{
		for (bitmap_definition *bitmap : bitmaps) dispose_bitmap(bitmap);
		clear_error();
	}

	// Every pixel `fill`, the padding after each row the sentinel.
	bitmap_definition *make_bitmap(
		int16_t width, int16_t height, int16_t encoding, uint32_t fill = 0, uint16_t flags = 0)
	{
		int16_t depth = byte_depth_of(encoding);
		bitmap_definition *bitmap = new_bitmap(width, height, int16_t(width * depth + ROW_PADDING), encoding, flags);
		EXPECT_NE(bitmap, nullptr);
		bitmaps.push_back(bitmap);
		for (int32_t y = 0; y < height; ++y)
		{
			std::memset(bitmap_row_address(bitmap, y) + width * depth, SENTINEL_BYTE, ROW_PADDING);
			for (int32_t x = 0; x < width; ++x) put(bitmap, x, y, fill);
		}
		return bitmap;
	}

	static uint32_t get(const bitmap_definition *bitmap, int32_t x, int32_t y)
	{
		int32_t depth = bitmap->logical_bit_depth / 8;
		const uint8_t *address = bitmap_row_address(bitmap, y) + x * depth;
		uint32_t value = 0;
		if (depth == 1) value = *address;
		if (depth == 2)
		{
			uint16_t v;
			std::memcpy(&v, address, 2);
			value = v;
		}
		if (depth == 4) std::memcpy(&value, address, 4);
		return value;
	}

	static void put(bitmap_definition *bitmap, int32_t x, int32_t y, uint32_t value)
	{
		int32_t depth = bitmap->logical_bit_depth / 8;
		uint8_t *address = bitmap_row_address(bitmap, y) + x * depth;
		if (depth == 1) *address = uint8_t(value);
		if (depth == 2)
		{
			uint16_t v = uint16_t(value);
			std::memcpy(address, &v, 2);
		}
		if (depth == 4) std::memcpy(address, &value, 4);
	}

	// The padding after every row still holds the sentinel.
	static bool padding_intact(const bitmap_definition *bitmap)
	{
		int32_t depth = bitmap->logical_bit_depth / 8;
		for (int32_t y = 0; y < bitmap->height; ++y)
			for (int32_t i = 0; i < ROW_PADDING; ++i)
				if (bitmap_row_address(bitmap, y)[bitmap->width * depth + i] != SENTINEL_BYTE) return false;
		return true;
	}

	// The pixels as rows of characters: '.' for `background`, '#' otherwise.
	static std::vector<std::string> picture(const bitmap_definition *bitmap, uint32_t background = 0)
	{
		std::vector<std::string> rows;
		for (int32_t y = 0; y < bitmap->height; ++y)
		{
			std::string row;
			for (int32_t x = 0; x < bitmap->width; ++x) row += get(bitmap, x, y) == background ? '.' : '#';
			rows.push_back(row);
		}
		return rows;
	}

	// The window of `big` at (left, top) the size of `small`, pixel for pixel.
	static bool window_matches(const bitmap_definition *big, int32_t left, int32_t top, const bitmap_definition *small)
	{
		for (int32_t y = 0; y < small->height; ++y)
			for (int32_t x = 0; x < small->width; ++x)
				if (get(big, left + x, top + y) != get(small, x, y)) return false;
		return true;
	}

	static std::string log_text()
	{
		return read_whole_file(LOG_FILE_NAME);
	}

	std::vector<bitmap_definition *> bitmaps;
};
} // namespace drawing_test
