// What the 3dfx back end keeps in a board's texture memory, and its frame
// buffer. Collection bitmaps are converted once into board textures (the
// hardware format cache, in memory) and placed on demand in the texture
// cache's ring; four preallocated textures with room of their own hold the
// status and control bar strips, the landscape tiles and the font atlas. The
// frame buffer is described to the 2D layer as a hardware screen bitmap
// (encoding 5), locked for 16-bit drawing, read back and swapped. Main
// thread only.
#pragma once

#include <cstdint>

struct bitmap_definition;
struct board_texture_info;
struct dialog_rasterization;
struct lra_cache;
struct rectangle2d;

enum
{
	NUMBER_OF_3DFX_PREALLOCATED_TEXTURES = 4,
	GLIDE_LANDSCAPE_SLOTS = 32,
	GLIDE_HARDWARE_FORMAT_CACHE_SIZE = 8 << 20,
	MAXIMUM_GLIDE_TEXTURE_SIDE = 256
};

enum : int16_t
{
	_3dfx_preallocated_status_bar = 0,
	_3dfx_preallocated_landscape = 1,
	_3dfx_preallocated_font = 2,
	_3dfx_preallocated_control_bar = 3
};

int32_t glide_texture_format_size(int32_t format);
int32_t glide_lod_for_size(int32_t width, int32_t height);
int32_t glide_aspect_ratio_for_size(int32_t width, int32_t height);

void initialize_3dfx_texture_caches(int32_t unit, uint32_t minimum_address);
void dispose_3dfx_texture_caches(void);
// Takes every cached texture back (a new map's collections replace the old).
void purge_3dfx_texture_caches(void);
lra_cache *get_3dfx_hardware_format_cache(void);
// Makes the bitmap's texture current; false (nothing selected) when it
// cannot be converted or placed.
bool select_3dfx_bitmap_texture(bitmap_definition *bitmap);
// The two words the back end keeps for a bitmap: its hardware format (null
// when not converted) and hardware address (0 when not placed).
bool get_3dfx_bitmap_texture_words(const bitmap_definition *bitmap, void **hardware_format, int32_t *hardware_address);
int32_t get_3dfx_texture_cache_unit(void);
uint32_t get_3dfx_texture_cache_minimum_address(void);

uint32_t allocate_preallocated_textures(uint32_t start_address);
void dispose_3dfx_preallocated_textures(void);
void get_preallocated_texture_size(int16_t index, int16_t *width, int16_t *height, int16_t *count);
void *get_3dfx_preallocated_texture_buffer(int16_t index);
uint32_t get_3dfx_preallocated_slot_address(int16_t index, int16_t slot);
int16_t find_preallocated_texture_slot(int16_t index, int32_t identifier);
// Slot NONE takes the next round robin; bytes per row 0: the pixels are packed.
int16_t download_preallocated_texture(
	int16_t index, int16_t slot, int32_t identifier, const void *pixels, int32_t source_bytes_per_row);
void select_3dfx_preallocated_texture(int16_t index, int16_t slot);
int16_t forget_preallocated_texture_slots(int16_t index);
int32_t download_dialog_strips(dialog_rasterization *rasterization, int16_t index);

bitmap_definition *get_3dfx_screen_bitmap(const rectangle2d *rectangle);
// Null when the board refuses the lock.
bitmap_definition *lock_3dfx_back_buffer(const rectangle2d *rectangle);
void unlock_3dfx_back_buffer(void);
// The rectangle as 565 pixels (the bitmap's encoding becomes 565).
void copy_3dfx_screen_to_bitmap(const rectangle2d *rectangle, bitmap_definition *bitmap);
void swap_3dfx_buffers(void);
void set_3dfx_filtering(bool on);
// What the filtering switch turns with it: the map's fog, when it has one.
void set_3dfx_map_fog(bool fog);
void forget_3dfx_filtering(void);
