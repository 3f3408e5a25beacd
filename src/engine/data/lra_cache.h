// A least-recently-allocated block cache: variable-sized blocks handed out
// from one fixed buffer as a ring. Each new block goes right after the newest
// one, wrapping to the buffer's start, and the older blocks in its way are
// purged, oldest first, unless they are locked. Owners learn where their
// block lies and when it is gone through two procedures.
//
// The buffer and its headers live only in memory, so a header holds the
// owner as a real pointer-sized value and links to the next block by its
// offset in the buffer; headers are 24 bytes and blocks multiples of 8, so
// every header and every block's data stays 8-byte aligned.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"

enum
{
	LRA_CACHE_NAME_SIZE = 32,
	LRA_CACHE_BLOCK_ALIGNMENT = 8
};

inline constexpr tag LRA_CACHE_SIGNATURE = four_cc("lrac");
inline constexpr tag LRA_CACHE_BLOCK_TAG = four_cc("Ablh");

// Bits of a block header's tag.
enum
{
	_lra_cache_block_locked_bit,
	_lra_cache_block_purged_bit
};

typedef void (*cache_allocate_procedure)(void *owner, void *data);
typedef void (*cache_purge_procedure)(void *owner);

struct lra_cache_block_header
{
	void *owner;
	uint32_t tag; // LRA_CACHE_BLOCK_TAG with the locked and purged bits
	int32_t size; // header and data, a multiple of LRA_CACHE_BLOCK_ALIGNMENT
	int32_t next; // offset of the following block in the buffer, NONE at the end
	uint32_t reserved;
};
static_assert(sizeof(lra_cache_block_header) == 24);
static_assert(sizeof(lra_cache_block_header) % LRA_CACHE_BLOCK_ALIGNMENT == 0);

inline constexpr int32_t LRA_CACHE_BLOCK_HEADER_SIZE = int32_t(sizeof(lra_cache_block_header));

struct lra_cache
{
	char name[LRA_CACHE_NAME_SIZE];
	int32_t size;
	uint8_t *buffer;
	int32_t owns_buffer;
	lra_cache_block_header *newest; // null while the cache is empty
	cache_allocate_procedure allocate_procedure;
	cache_purge_procedure purge_procedure;
	uint32_t signature;
	float misses;
	float accesses;
};

// Either procedure null: both defaults, which take the owner as the address
// of the owner's pointer to the data and set it or clear it. Without a buffer
// the cache allocates one of `size` bytes; a given buffer must be 8-byte
// aligned and is never freed by the cache. Null when an allocation fails.
lra_cache *new_lra_cache(const char *name, int32_t size, cache_allocate_procedure allocate_procedure,
	cache_purge_procedure purge_procedure, void *buffer);
// Runs no purge procedure: owners that must be told empty the cache first.
void dispose_lra_cache(lra_cache *cache);
void purge_lra_cache(lra_cache *cache);

// The new block's data, or null when the request cannot fit even after
// wrapping (nothing is purged then). `purged`, when given, tells whether
// older blocks were purged to make room.
void *allocate_lra_cache_block(lra_cache *cache, int32_t data_size, void *owner, bool *purged);
void free_lra_cache_block(lra_cache *cache, void *data);
void lock_lra_cache_block(lra_cache *cache, void *data);
void unlock_lra_cache_block(lra_cache *cache, void *data);

void record_lra_cache_access(lra_cache *cache, bool hit);
int32_t get_lra_cache_statistics(lra_cache *cache, float *misses, float *accesses, int32_t *size);
bool lra_cache_has_old_blocks(lra_cache *cache);
int32_t lra_cache_block_offset(lra_cache *cache, const lra_cache_block_header *block);
