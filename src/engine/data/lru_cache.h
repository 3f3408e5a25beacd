// A least-recently-used block cache: one buffer divided into equal slots.
// Free slots are handed out in order; once all are in use, the unlocked slot
// used longest ago is purged and reused. Owners touch a slot whenever they
// read it and lock the slots that must stay.
//
// Slots live only in memory: a header holds the owner as a pointer-sized
// value and a 64-bit use stamp (a 32-bit clock would wrap after 2^32 uses and
// every slot would then look corrupt); headers are 24 bytes and slots
// multiples of 8, so every slot's data stays 8-byte aligned.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/lra_cache.h"

enum
{
	LRU_CACHE_NAME_SIZE = 32,
	LRU_CACHE_BLOCK_ALIGNMENT = 8
};

inline constexpr tag LRU_CACHE_SIGNATURE = four_cc("lruc");
inline constexpr tag LRU_CACHE_BLOCK_TAG = four_cc("Ublj");

enum
{
	_lru_cache_block_locked_bit
};

struct lru_cache_block_header
{
	void *owner;
	uint32_t tag; // LRU_CACHE_BLOCK_TAG with the locked bit
	uint32_t reserved;
	uint64_t stamp; // clock value of the last allocation or touch
};
static_assert(sizeof(lru_cache_block_header) == 24);

inline constexpr int32_t LRU_CACHE_BLOCK_HEADER_SIZE = int32_t(sizeof(lru_cache_block_header));

struct lru_cache
{
	char name[LRU_CACHE_NAME_SIZE];
	int32_t block_count;
	int32_t block_size; // header and data, a multiple of LRU_CACHE_BLOCK_ALIGNMENT
	int32_t total_size; // block_count x block_size
	cache_allocate_procedure allocate_procedure;
	cache_purge_procedure purge_procedure;
	uint8_t *buffer;
	int32_t owns_buffer;
	uint64_t clock; // the next use stamp
	int32_t used_count; // slots 0 .. used_count-1 are in use
	uint32_t signature;
	float misses;
	float accesses;
};

// As many slots of `data_size` bytes (plus the header) as fit in
// `total_size`. Either procedure null: both defaults (the owner is the address
// of the owner's pointer to the data). A given buffer must be 8-byte aligned
// and hold `total_size` bytes; it is never freed by the cache. Null when an
// allocation fails.
lru_cache *new_lru_cache(const char *name, int32_t total_size, int32_t data_size,
	cache_allocate_procedure allocate_procedure, cache_purge_procedure purge_procedure, void *buffer);
// Runs no purge procedure.
void dispose_lru_cache(lru_cache *cache);
// Purges every slot in use, locked ones too, and frees them all.
void purge_lru_cache(lru_cache *cache);
int32_t lru_cache_free_block_count(lru_cache *cache);

// A free slot, else the unlocked slot used longest ago (purged first); null,
// with nothing purged, when every slot is locked.
void *allocate_lru_cache_block(lru_cache *cache, void *owner);
// Gives the slot back without telling its owner (whose data it no longer
// holds, say after a failed read): it is the next one reused.
void release_lru_cache_block(lru_cache *cache, void *data);
void touch_lru_cache_block(lru_cache *cache, void *data);
lru_cache_block_header *lock_lru_cache_block(lru_cache *cache, void *data);
lru_cache_block_header *unlock_lru_cache_block(lru_cache *cache, void *data);

void record_lru_cache_access(lru_cache *cache, bool hit);
int32_t get_lru_cache_statistics(lru_cache *cache, float *misses, float *accesses, int32_t *total_size);
