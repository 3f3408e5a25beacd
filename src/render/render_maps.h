// The landscape's volatile maps as the landscape filler reads them: a colour
// index and a light value per texel of the 512 × 512 window over the visible
// mesh, and the two tables that turn them into screen pixels. Each frame
// copies the visible cells' texels out of the mesh's tiles and stamps the
// frame's object shadows and lights into the light values. The module also
// paints decals into the mesh's own tiles, off the map's media coverage.
#pragma once

#include <cstdint>

#include "engine/map/media_coverage.h"

struct mesh_region;
struct view_data;

enum
{
	VOLATILE_MAP_SIZE_BITS = 9,
	VOLATILE_MAP_WIDTH = 1 << VOLATILE_MAP_SIZE_BITS,
	VOLATILE_MAP_TEXELS = VOLATILE_MAP_WIDTH * VOLATILE_MAP_WIDTH,
	// Spare bytes before and after each map: neighbour reads reach up to 513
	// texels outside it.
	VOLATILE_MAP_SPARE_BYTES = 516,
	VOLATILE_MAP_SHADES = 64,
	VOLATILE_MAP_SHADING_TABLE_ENTRIES = VOLATILE_MAP_SHADES * 256,
	VOLATILE_TEXTURE_WIDTH = VOLATILE_MAP_WIDTH,
	SUBMESH_CELL_TEXTURE_WIDTH = 8,
	// A stamp's bitmap may cover at most this many columns of the map.
	MAXIMUM_VOLATILE_STAMP_WIDTH = 31,
	// A tile for hardware rasterizers: 64 × 64 texels of a 6 × 6-cell block.
	VOLATILE_MAP_CELL_WIDTH = 64
};

// Modes of rasterize_volatile_maps.
enum
{
	_rasterize_shadow_maps = 0,
	_rasterize_light_maps = 1
};

struct volatile_maps
{
	uint8_t *color_map; // VOLATILE_MAP_TEXELS colour indexes
	uint8_t *shadow_map; // VOLATILE_MAP_TEXELS light values, 255 fully lit
	// 64 shades × 256 colours of screen pixels, shade-major.
	const uint16_t *volatile_color_map_shading_table;
	// Byte a + 256 × b: the colour between colours a and b.
	const uint8_t *volatile_color_map_blend_table;
	// The mesh cell of texel (0, 0): the last frame's region's left column
	// and first row.
	int16_t origin_x, origin_y;
};

// A shadow or light an object casts this frame, queued (from the render pool)
// by whoever submits the objects.
struct volatile_map_stamp
{
	// The bitmap's top-left corner in world units from the maps' origin, 64 to
	// the texel.
	int16_t x, y;
	uint8_t collection;
	int16_t shadow_bitmap_index; // a bitmap of that collection, 8 bits deep
	uint16_t strength; // 65,535 full
	volatile_map_stamp *next;
};

// A decal painted into the mesh's tiles: a frame of a sequence whose bitmap
// instance gives the colours and whose shadow map the darkening. The frame
// number picks the frame and the view; x and y are mesh texels.
struct mesh_map_decal
{
	int16_t collection;
	int16_t sequence;
	int32_t frame_number;
	int32_t x, y;
};

// Start-up: allocates both maps (zeroed, with their spare bytes) once; a
// failure is fatal (out of memory).
void initialize_volatile_maps(void);
void dispose_volatile_maps(void);
// The maps and the tables last set; the maps are NULL before start-up.
const volatile_maps *get_volatile_maps(void);
void set_volatile_color_map_tables(const uint16_t *shading_table, const uint8_t *blend_table);

// Frames -------------------------------------------------------------------------

// The next frame copies the colour map again, moved or not.
void invalidate_volatile_color_map(void);
// Whether the last frame copied the colour map.
bool volatile_color_map_changed(void);
// Copies the region's texels out of the mesh's tiles: light values every
// frame (wiping the last frame's stamps), colours when the view changed or a
// rebuild was forced. The maps' origin becomes the region's left column and
// first row. The region must fit the maps (at most 64 × 64 cells).
void build_volatile_color_map(const view_data *view, const mesh_region *region);
// Stamps each queued shadow (darkening, never below 64) or light (brightening,
// never above 255) into the light values, spread over four texels by the
// position's fraction of a texel. Stamps wider than the map allows are skipped.
void rasterize_volatile_maps(const volatile_map_stamp *stamps, int16_t mode);
// The 64 × 64 16-bit tile of the 6 × 6-cell block (block column + 256 × block
// row) for hardware rasterizers; texels outside the maps are left as they were.
void build_volatile_map_cell(int32_t texture_block, uint16_t *tile);

// Media coverage ---------------------------------------------------------------

// The map keeps the coverage (engine/map/media_coverage); when a map loads or
// leaves it, the renderer takes or drops the landscape's tables for its
// volatile maps, and the decals keep off the media.
void install_media_coverage_hooks(void);

// Decals -------------------------------------------------------------------------

// Paints the decal into the mesh's colour and shadow tiles, except where they
// lie under media, and forces the next frame to copy the colours again.
void stamp_sequence_into_mesh_maps(const mesh_map_decal *decal);
