// Render tables: everything the rasterizer looks up instead of multiplying
// colours per pixel. Transparency tables (per 5-bit channel), shading tables
// (a collection's colours at a range of brightness), single-shade permutation
// and drawing tables, and the landscape colour blend table.
#pragma once

#include <cstdint>

#include "engine/graphics/bitmaps.h"

enum
{
	NUMBER_OF_TRANSPARENCY_LEVELS = 16,
	TRANSPARENCY_TABLE_SIZE = NUMBER_OF_TRANSPARENCY_LEVELS * 32 * 32,
	COLOR_BLEND_TABLE_SIZE = MAXIMUM_COLORS_PER_TABLE * MAXIMUM_COLORS_PER_TABLE,
	SHADE_ENTRY_COUNT = MAXIMUM_COLORS_PER_TABLE
};

enum
{
	_transparency_mix = 0, // level 0 the source, level 15 the destination
	_transparency_light = 1 // bright source channels show through: a glow
};

enum
{
	_tint_none = -1,
	_tint_colorize = 0,
	_tint_mix = 1
};

// Pixels from 16-bit intensities; each channel is first clamped to 0-65,535.
uint16_t pack_pixel_555(int32_t red, int32_t green, int32_t blue);
uint16_t pack_pixel_565(int32_t red, int32_t green, int32_t blue);
uint32_t pack_pixel_888(int32_t red, int32_t green, int32_t blue);

// Byte at level × 1024 + destination × 32 + source (5-bit channels).
void build_transparency_table(int16_t mode, uint8_t *table);

// `shade_count` shades of 256 entries (2 bytes at bit depth 16, 4 at 32) from
// the dark colour through the table's colours (at shade `midpoint`/65,536 of
// the way) to the light colour. Amounts are out of 256. Entries past the
// colour count are left as they were.
void build_shading_tables(int16_t bit_depth, int16_t encoding, int16_t shade_count, const color_table *table,
	void *output, int16_t dark_amount, const rgb_color *dark_color, int32_t midpoint, int16_t light_amount,
	const rgb_color *light_color);

// `shade_count` shades from black to the colours, tinted (_tint_none,
// _tint_colorize, _tint_mix) and lit.
void build_permutation_shading_table(int16_t bit_depth, int16_t encoding, int16_t shade_count, const color_table *table,
	void *output, int16_t tint_mode, int16_t tint_amount, const rgb_color *tint_color, int16_t light_amount,
	const rgb_color *light_color);

// Byte a + 256 × b: the colour index nearest the mix of colours a and b; index
// 0 is no colour (mixing with it leaves the other one).
void build_color_blend_table(const color_table *table, uint8_t *output);
