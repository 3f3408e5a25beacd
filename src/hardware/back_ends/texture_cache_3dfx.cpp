/*
 * Places textures in one texel unit's memory by wrapping an lrar cache, and passes downloads and
 * selections on to the board at the addresses it finds. An owner's word holds a block number, not
 * a board address; the two callbacks at the end keep it up to date, and the rest turn it into an
 * address at each use.
 */
#include "hardware/back_ends/texture_cache_3dfx.h"

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "hardware/lrar_cache.h"
#include "platform/platform_3dfx_board.h"

bool new_3dfx_texture_cache(glide_texture_cache *cache, uint32_t minimum_address, uint32_t maximum_address,
	int16_t block_count, int32_t unit, const char *name)
{
	cache->unit = unit;
	cache->cache =
		new_lrar_cache(name, minimum_address, maximum_address, block_count, GLIDE_TEXTURE_CACHE_ALIGNMENT_BIT,
			GLIDE_TEXTURE_CACHE_BOUNDARY_BIT, store_texture_cache_address, clear_texture_cache_address);
	return cache->cache != nullptr;
}

void dispose_3dfx_texture_cache(glide_texture_cache *cache)
{
	if (cache->cache) dispose_lrar_cache(cache->cache);
	// Cleared so that a second dispose does nothing.
	cache->cache = nullptr;
}

void purge_3dfx_texture_cache(glide_texture_cache *cache)
{
	purge_lrar_cache(cache->cache);
}

void allocate_3dfx_texture_memory(glide_texture_cache *cache, const board_texture_info *hardware_format, int32_t *owner)
{
	const uint32_t size = board_texture_memory_required_for(hardware_format->smallest_lod, hardware_format->largest_lod,
		hardware_format->aspect_ratio, hardware_format->format);
	// A size of 0 places nothing and leaves the owner's word as it was, so callers test that word
	// afterwards.
	if (size) allocate_lrar_cache_block(cache->cache, size, owner);
}

uint32_t get_3dfx_texture_address(glide_texture_cache *cache, int32_t hardware_address)
{
	vassert(hardware_address != INVALID_3DFX_HARDWARE_ADDRESS, "hardware_address!=INVALID_HARDWARE_ADDRESS");
	// Undoes the 1 added by store_texture_cache_address: word 1 is block 0.
	return get_lrar_cache_block_address(cache->cache, int16_t(hardware_address - 1));
}

void download_3dfx_texture(
	glide_texture_cache *cache, int32_t hardware_address, const board_texture_info *hardware_format)
{
	board_download_texture(cache->unit, get_3dfx_texture_address(cache, hardware_address), hardware_format);
}

bool select_3dfx_texture_memory(
	glide_texture_cache *cache, int32_t hardware_address, const board_texture_info *hardware_format)
{
	board_texture_source(cache->unit, get_3dfx_texture_address(cache, hardware_address), hardware_format);
	return true;
}

// One is added so that block 0 is stored as 1, leaving 0 free to mean that the texture has no
// place.
void store_texture_cache_address(void *owner, int16_t block_index)
{
	*static_cast<int32_t *>(owner) = block_index + 1;
}

void clear_texture_cache_address(void *owner)
{
	*static_cast<int32_t *>(owner) = INVALID_3DFX_HARDWARE_ADDRESS;
}
