// Small screens whose row slack holds a marker, and surfaces built by hand.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/bitmaps.h"
#include "render/render_surfaces.h"

inline constexpr uint16_t SCREEN_MARKER = 0xBEEF;
inline constexpr int16_t SCREEN_SLACK_PIXELS = 2; // even widths keep rows 4-byte aligned

// A 16-bit screen whose every pixel, slack included, holds the marker.
struct test_screen
{
	bitmap_definition *bitmap;

	test_screen(int16_t width, int16_t height, int16_t encoding)
	{
		bitmap = new_bitmap(width, height, int16_t(2 * (width + SCREEN_SLACK_PIXELS)), encoding, 0);
		for (int32_t y = 0; y < height; ++y)
		{
			uint16_t *row = this->row(y);
			for (int32_t x = 0; x < width + SCREEN_SLACK_PIXELS; ++x) row[x] = SCREEN_MARKER;
		}
	}
	~test_screen()
	{
		dispose_bitmap(bitmap);
	}
	test_screen(const test_screen &) = delete;
	test_screen &operator=(const test_screen &) = delete;

	uint16_t *row(int32_t y) const
	{
		return reinterpret_cast<uint16_t *>(bitmap_row_address(bitmap, y));
	}
	uint16_t pixel(int32_t x, int32_t y) const
	{
		return row(y)[x];
	}
	int32_t width() const
	{
		return bitmap->width;
	}
	int32_t height() const
	{
		return bitmap->height;
	}

	// The slack past every row still holds the marker.
	bool slack_untouched() const
	{
		for (int32_t y = 0; y < height(); ++y)
			for (int32_t x = width(); x < width() + SCREEN_SLACK_PIXELS; ++x)
				if (pixel(x, y) != SCREEN_MARKER) return false;
		return true;
	}
};

// Vertices and a triangle surface body, owned by the test.
struct test_triangle
{
	render_vertex vertices[3] = {};
	textured_triangle_surface surface = {};

	test_triangle(const int32_t (&points)[3][2], const int32_t (&uv)[3][2] = {{0, 0}, {0, 0}, {0, 0}},
		int16_t routine = _rasterize_textured_triangle)
	{
		surface.head.shape = _surface_shape_triangle;
		surface.head.routine = routine;
		for (int i = 0; i < 3; ++i)
		{
			vertices[i].screen_x = int16_t(points[i][0]);
			vertices[i].screen_y = int16_t(points[i][1]);
			surface.vertices[i] = {&vertices[i], uv[i][0], uv[i][1]};
		}
	}
	render_surface *head()
	{
		return &surface.head;
	}
};

// A plain 8-bit power-of-two texture with the given texels, row by row.
inline bitmap_definition *new_test_texture(int16_t width_bits, int16_t height_bits, const std::vector<uint8_t> &texels)
{
	int16_t width = int16_t(1 << width_bits), height = int16_t(1 << height_bits);
	bitmap_definition *texture = new_bitmap(width, height, width, _bitmap_encoding_8bit, 0);
	texture->flags |= _power_of_two_flag;
	texture->width_bits = width_bits;
	texture->height_bits = height_bits;
	std::memcpy(bitmap_row_address(texture, 0), texels.data(), texels.size());
	return texture;
}

// A test name from a case's description: letters and digits, the rest '_'.
template <class test_case> std::string case_name(const testing::TestParamInfo<test_case> &info)
{
	std::string name = info.param.name;
	for (char &c : name)
		if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
	return name;
}
