// The landscape's volatile maps as the landscape filler reads them: a colour
// index and a light value per texel of the 512 × 512 window over the visible
// mesh, and the two tables that turn them into screen pixels. This module
// only owns the storage; whoever builds the maps fills them.
#pragma once

#include <cstdint>

enum
{
	VOLATILE_MAP_SIZE_BITS = 9,
	VOLATILE_MAP_WIDTH = 1 << VOLATILE_MAP_SIZE_BITS,
	VOLATILE_MAP_TEXELS = VOLATILE_MAP_WIDTH * VOLATILE_MAP_WIDTH,
	// Spare bytes before and after each map: neighbour reads reach up to 513
	// texels outside it.
	VOLATILE_MAP_SPARE_BYTES = 516,
	VOLATILE_MAP_SHADES = 64,
	VOLATILE_MAP_SHADING_TABLE_ENTRIES = VOLATILE_MAP_SHADES * 256
};

struct volatile_maps
{
	uint8_t *color_map;  // VOLATILE_MAP_TEXELS colour indexes
	uint8_t *shadow_map; // VOLATILE_MAP_TEXELS light values, 255 fully lit
	// 64 shades × 256 colours of screen pixels, shade-major.
	const uint16_t *volatile_color_map_shading_table;
	// Byte a + 256 × b: the colour between colours a and b.
	const uint8_t *volatile_color_map_blend_table;
};

// Start-up: allocates both maps (zeroed, with their spare bytes) once; a
// failure is fatal (out of memory).
void initialize_volatile_maps(void);
void dispose_volatile_maps(void);
// The maps and the tables last set; the maps are NULL before start-up.
const volatile_maps *get_volatile_maps(void);
void set_volatile_color_map_tables(const uint16_t *shading_table, const uint8_t *blend_table);
