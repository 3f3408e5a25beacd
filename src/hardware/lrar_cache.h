// A ring allocator over an address space the program does not hold itself
// (a board's texture memory, addressed by byte offsets). Each range goes
// right after the last one placed; at the end of the space placement starts
// again at the bottom, and the oldest ranges in the way are taken back from
// their owners. Nothing is freed one by one and free ranges are never joined.
// The index of a block in the cache's table is its owner's handle. Main
// thread only.
#pragma once

#include <cstdint>

typedef void (*lrar_allocate_procedure)(void *user_data, int16_t block_index);
typedef void (*lrar_purge_procedure)(void *user_data);

enum
{
	MAXIMUM_LRAR_CACHE_NAME_LENGTH = 31
};

// Memory only.
struct lrar_cache_block
{
	void *user_data;
	uint32_t signature; // 'Rblk'
	uint32_t address;
	int32_t size;
};

// Memory only.
struct lrar_cache
{
	char name[MAXIMUM_LRAR_CACHE_NAME_LENGTH + 1];
	int16_t alignment_bit;
	int16_t boundary_bit; // NONE: no boundary
	uint32_t minimum_address;
	uint32_t maximum_address; // exclusive
	int32_t address_range_size;
	lrar_cache_block *blocks;
	int16_t oldest_block_index;
	int16_t newest_block_index;
	int16_t wrap_block_index;
	int16_t block_count;
	lrar_allocate_procedure allocate_procedure;
	lrar_purge_procedure purge_procedure;
	uint32_t signature; // 'lrar'
};

// Null procedures take both defaults: the user data points at an int16_t
// that receives the block index, and NONE when the block is taken back.
// Null when memory runs out (no error is reported).
lrar_cache *new_lrar_cache(const char *name, uint32_t minimum_address, uint32_t maximum_address, int16_t block_count,
	int16_t alignment_bit, int16_t boundary_bit, lrar_allocate_procedure allocate_procedure,
	lrar_purge_procedure purge_procedure);
// Calls no purge procedure: purge first when owners must be told.
void dispose_lrar_cache(lrar_cache *cache);
void purge_lrar_cache(lrar_cache *cache);
// The block's index, or NONE when the request can never fit.
int16_t allocate_lrar_cache_block(lrar_cache *cache, uint32_t size, void *user_data);
uint32_t get_lrar_cache_block_address(lrar_cache *cache, int16_t block_index);
bool lrar_cache_has_wrapped(lrar_cache *cache);
lrar_cache_block *get_lrar_cache_block(lrar_cache *cache, int16_t block_index);
void verify_lrar_cache(lrar_cache *cache);
void verify_lrar_cache_block(lrar_cache *cache, lrar_cache_block *block);

void default_lrar_allocate_procedure(void *user_data, int16_t block_index);
void default_lrar_purge_procedure(void *user_data);
