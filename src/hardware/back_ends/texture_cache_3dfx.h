// The ring of a board's texture memory that cached textures are placed in:
// an lrar cache over one texel unit's addresses, whose blocks tell their
// owners where they sit (block index + 1) and when they are taken back (0).
#pragma once

#include <cstdint>

struct lrar_cache;
struct board_texture_info;

enum
{
	INVALID_3DFX_HARDWARE_ADDRESS = 0,
	GLIDE_TEXTURE_CACHE_BLOCKS = 3000,
	GLIDE_TEXTURE_CACHE_ALIGNMENT_BIT = 4,
	GLIDE_TEXTURE_CACHE_BOUNDARY_BIT = 21
};

// Memory only.
struct glide_texture_cache
{
	int32_t unit;
	lrar_cache *cache;
};

bool new_3dfx_texture_cache(glide_texture_cache *cache, uint32_t minimum_address, uint32_t maximum_address,
	int16_t block_count, int32_t unit, const char *name);
void dispose_3dfx_texture_cache(glide_texture_cache *cache);
void purge_3dfx_texture_cache(glide_texture_cache *cache);
// Places the texture of `hardware_format` (a board texture info heading its
// texels) and writes its address into `owner` (an int32_t).
void allocate_3dfx_texture_memory(
	glide_texture_cache *cache, const board_texture_info *hardware_format, int32_t *owner);
void download_3dfx_texture(
	glide_texture_cache *cache, int32_t hardware_address, const board_texture_info *hardware_format);
bool select_3dfx_texture_memory(
	glide_texture_cache *cache, int32_t hardware_address, const board_texture_info *hardware_format);
uint32_t get_3dfx_texture_address(glide_texture_cache *cache, int32_t hardware_address);

void store_texture_cache_address(void *owner, int16_t block_index);
void clear_texture_cache_address(void *owner);
