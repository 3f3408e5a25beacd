// The Direct3D back end's textures. Bitmaps of the scene and of the 2D copy go
// through a least-recently-used cache of up to 3000 device textures, each made
// for one bitmap and one shading table (8-bit pixels become 16-bit texels
// through the table on the way). Four preallocated sets hold what the engine
// builds itself: the status and control bars cut into tiles, the landscape
// tiles of the volatile colour map, and the hardware font atlas.
#pragma once

#include <cstdint>

struct bitmap_definition;
struct dialog_rasterization;

enum
{
	NUMBER_OF_PREALLOCATED_TEXTURES = 4,
	MAXIMUM_DIRECT3D_TEXTURES = 3000,
	MAXIMUM_CONVERTED_PIXMAP_SIZE = 0x100000,
	// A bitmap's own two handle slots live in its hardware_data word.
	DIRECT3D_BITMAP_TEXTURE_SLOTS = 2,
	INVALID_HARDWARE_ADDRESS = 0
};

enum
{
	_preallocated_status_bar = 0,
	_preallocated_landscape = 1,
	_preallocated_font = 2,
	_preallocated_control_bar = 3
};

void initialize_direct3d_texture_caches(void);
void dispose_direct3d_texture_caches(void);
void initialize_preallocated_textures(void);
void dispose_preallocated_textures(void);

// Makes the bitmap's texture for that table current; false (nothing
// selected) when the bitmap cannot be a texture (its sizes are refused).
bool select_direct3d_bitmap_texture(bitmap_definition *bitmap, const uint16_t *shading_table, bool prefer_4444);
// NONE purges the least recently used.
void purge_direct3d_texture(int32_t index);
int32_t get_direct3d_texture_count(void);

int32_t upload_dialog_to_preallocated_textures(dialog_rasterization *bar, int16_t header_index);
// Slot NONE takes the next; bytes per row 0: the buffer is already filled.
int16_t load_preallocated_texture(
	int16_t header_index, int16_t slot, int32_t identifier, const void *pixels, int32_t bytes_per_row);
void select_preallocated_texture(int16_t header_index, int16_t slot);
int16_t find_preallocated_texture(int16_t header_index, int32_t identifier);
void invalidate_preallocated_textures(int16_t header_index);
void get_preallocated_texture_layout(
	int16_t header_index, int16_t *width, int16_t *height, int16_t *rows, int16_t *columns);
uint16_t *get_preallocated_texture_buffer(int16_t header_index);

// The pixel conversions (16-bit texels from converted 8-bit or alpha-index
// pixels through a shading table).
uint16_t convert_1555_texel(uint16_t source, const uint16_t *shading_table, bool table_is_565);
uint16_t convert_4444_texel(uint16_t source, const uint16_t *shading_table, bool table_is_565);
uint16_t convert_font_texel(uint8_t coverage);
// The texture format of opaque bitmaps and of the screen (pixel types).
int16_t get_direct3d_texture_format(void);
int16_t get_direct3d_screen_format(void);
