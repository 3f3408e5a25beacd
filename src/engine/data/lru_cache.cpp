/*
 * Divides one buffer into equal slots, each a header followed by data, and hands out pointers to
 * the data part. Slots are first taken in address order while used_count grows; once it reaches
 * block_count, a scan picks a released slot or the unlocked one with the smallest stamp. The clock
 * advances with each allocation and touch, so comparing stamps is enough to order slots by use.
 * Calls on an existing cache check it first, and a data pointer passed in is turned back into its
 * header and checked too, halting on damage.
 */
#include "engine/data/lru_cache.h"

#include <cstring>

#include "cseries/memory.h"

// Checks ------------------------------------------------------------------------

static void verify_lru_cache(const lru_cache *cache)
{
	assertion(cache);
	// The product is taken in 64 bits so that damaged fields can't wrap into a match: 65536 x
	// 65536 would be 0 in 32 bits and agree with a total_size of 0.
	bool sound = cache->signature == LRU_CACHE_SIGNATURE && cache->buffer && cache->allocate_procedure &&
		cache->purge_procedure && cache->block_size >= LRU_CACHE_BLOCK_HEADER_SIZE && cache->block_count >= 0 &&
		int64_t(cache->block_size) * cache->block_count == cache->total_size && cache->used_count >= 0 &&
		cache->used_count <= cache->block_count;
	if (!sound)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(
			reason, "lru cache %s @%p appears to be corrupt", cache->name, static_cast<const void *>(cache));
		vhalt(reason);
	}
}

// A slot's header, checked: it must start a slot of the buffer before any of
// it is read.
static lru_cache_block_header *verified_block(const lru_cache *cache, uintptr_t address)
{
	// An address below the buffer gives a negative offset. The range and alignment tests come
	// first in the condition, so the header is read only once it is known to lie in the buffer.
	// Its stamp must be below the clock, which is the next stamp to be given out.
	int64_t offset = int64_t(address - reinterpret_cast<uintptr_t>(cache->buffer));
	auto *block = reinterpret_cast<lru_cache_block_header *>(address);
	bool sound = offset >= 0 && offset % cache->block_size == 0 && offset + cache->block_size <= cache->total_size &&
		(block->tag & ~(1u << _lru_cache_block_locked_bit)) == LRU_CACHE_BLOCK_TAG && block->reserved == 0 &&
		block->stamp < cache->clock;
	if (!sound)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "lru cache %s @%p block @%p appears to be corrupt", cache->name,
			static_cast<const void *>(cache), static_cast<const void *>(block));
		vhalt(reason);
	}
	return block;
}

static lru_cache_block_header *slot_block(const lru_cache *cache, int32_t slot)
{
	return verified_block(
		cache, reinterpret_cast<uintptr_t>(cache->buffer) + uintptr_t(slot) * uintptr_t(cache->block_size));
}

static lru_cache_block_header *data_block(const lru_cache *cache, void *data)
{
	return verified_block(cache, reinterpret_cast<uintptr_t>(data) - uintptr_t(LRU_CACHE_BLOCK_HEADER_SIZE));
}

// Default procedures --------------------------------------------------------------

static void set_owner_pointer(void *owner, void *data)
{
	*static_cast<void **>(owner) = data;
}

static void clear_owner_pointer(void *owner)
{
	*static_cast<void **>(owner) = nullptr;
}

// The cache's life --------------------------------------------------------------------

lru_cache *new_lru_cache(const char *name, int32_t total_size, int32_t data_size,
	cache_allocate_procedure allocate_procedure, cache_purge_procedure purge_procedure, void *buffer)
{
	int32_t block_size = data_size;
	assertion(block_size>=0);
	assertion(total_size>=block_size);
	if (!allocate_procedure || !purge_procedure)
	{
		// The defaults work as a pair, one storing the data's address through the owner and the
		// other clearing it, so one is not mixed with a caller's procedure.
		allocate_procedure = set_owner_pointer;
		purge_procedure = clear_owner_pointer;
	}
	// Rounds header plus data up to a multiple of 8: 100 bytes of data give (100 + 24 + 7) & ~7 =
	// 128. The sum is 64-bit because a data_size near the 32-bit limit would overflow it.
	int64_t slot_size = (int64_t(data_size) + LRU_CACHE_BLOCK_HEADER_SIZE + LRU_CACHE_BLOCK_ALIGNMENT - 1) &
		~int64_t(LRU_CACHE_BLOCK_ALIGNMENT - 1);
	// With 128-byte slots a total_size of 1000 gives 7 slots, or 896 bytes. A total_size below one
	// slot gives a cache of no slots, whose allocations return null.
	int32_t block_count = int32_t(total_size / slot_size);
	// Fits: block_count x slot_size <= total_size.
	int32_t slot_bytes = int32_t(slot_size * block_count);

	auto *cache = static_cast<lru_cache *>(new_checked_pointer_here(int32_t(sizeof(lru_cache))));
	if (!cache) return nullptr;
	bool owns_buffer = !buffer;
	if (owns_buffer && !(buffer = new_checked_pointer_here(slot_bytes)))
	{
		dispose_checked_pointer_here(cache);
		return nullptr;
	}
	uintptr_t base_address = reinterpret_cast<uintptr_t>(buffer);
	assertion(!(base_address&(LRU_CACHE_BLOCK_ALIGNMENT-1)));

	// Zeroing also starts the clock and used_count at 0 and ends the name, as the copy below
	// writes at most 31 of its 32 bytes.
	std::memset(cache, 0, sizeof(*cache));
	std::strncpy(cache->name, name ? name : "", LRU_CACHE_NAME_SIZE - 1);
	// A slot too large for 32 bits leaves an empty cache. Its block_size is then set to the header
	// size, the smallest that verify_lru_cache accepts.
	cache->block_count = slot_size > INT32_MAX ? 0 : block_count;
	cache->block_size = slot_size > INT32_MAX ? LRU_CACHE_BLOCK_HEADER_SIZE : int32_t(slot_size);
	cache->total_size = cache->block_count * cache->block_size;
	cache->allocate_procedure = allocate_procedure;
	cache->purge_procedure = purge_procedure;
	cache->buffer = static_cast<uint8_t *>(buffer);
	cache->owns_buffer = owns_buffer;
	cache->signature = LRU_CACHE_SIGNATURE;
	verify_lru_cache(cache);
	return cache;
}

void dispose_lru_cache(lru_cache *cache)
{
	verify_lru_cache(cache);
	// The buffer's address is read from the cache, so the buffer must go before the cache itself.
	if (cache->owns_buffer) dispose_checked_pointer_here(cache->buffer);
	cache->signature = 0;
	dispose_checked_pointer_here(cache);
}

void purge_lru_cache(lru_cache *cache)
{
	verify_lru_cache(cache);
	for (int32_t slot = 0; slot < cache->used_count; ++slot)
	{
		lru_cache_block_header *block = slot_block(cache, slot);
		if (block->owner) cache->purge_procedure(block->owner);
	}
	// Only the count is reset. Old headers stay until their slots are handed out again, and the
	// clock keeps running.
	cache->used_count = 0;
}

// Counts the slots not handed out since creation or the last purge. A released slot is still
// within used_count and is not included.
int32_t lru_cache_free_block_count(lru_cache *cache)
{
	verify_lru_cache(cache);
	return cache->block_count - cache->used_count;
}

// Slots --------------------------------------------------------------------------

void *allocate_lru_cache_block(lru_cache *cache, void *owner)
{
	verify_lru_cache(cache);
	lru_cache_block_header *block = nullptr;
	if (cache->used_count < cache->block_count)
	{
		// The header is not checked here, since a slot used for the first time has no valid tag
		// yet.
		block =
			reinterpret_cast<lru_cache_block_header *>(cache->buffer + int64_t(cache->used_count) * cache->block_size);
		cache->used_count += 1;
	}
	else
	{
		// A released slot, else the first of the smallest stamps (stamps
		// are distinct anyway).
		for (int32_t slot = 0; slot < cache->used_count; ++slot)
		{
			lru_cache_block_header *candidate = slot_block(cache, slot);
			if (candidate->tag & (1u << _lru_cache_block_locked_bit)) continue;
			// A null owner marks a released slot, so an unlocked slot allocated with a null owner
			// is also taken at once.
			if (!candidate->owner)
			{
				block = candidate;
				break;
			}
			// With stamps 5, 3 and 9 and the second slot locked, the first slot is chosen.
			if (!block || candidate->stamp < block->stamp) block = candidate;
		}
		if (!block) return nullptr;
		// A released slot has no owner left to tell.
		if (block->owner) cache->purge_procedure(block->owner);
	}

	// The whole header is rewritten after the old owner's purge, so the new slot starts unlocked.
	// It is complete before the allocate procedure runs.
	block->tag = LRU_CACHE_BLOCK_TAG;
	block->owner = owner;
	block->stamp = cache->clock++;
	block->reserved = 0;
	void *data = reinterpret_cast<uint8_t *>(block) + LRU_CACHE_BLOCK_HEADER_SIZE;
	cache->allocate_procedure(owner, data);
	return data;
}

void release_lru_cache_block(lru_cache *cache, void *data)
{
	verify_lru_cache(cache);
	lru_cache_block_header *block = data_block(cache, data);
	// The lock must go too, or the scan would pass over the slot despite its null owner.
	block->tag &= ~(1u << _lru_cache_block_locked_bit);
	block->owner = nullptr;
}

void touch_lru_cache_block(lru_cache *cache, void *data)
{
	verify_lru_cache(cache);
	// The newest stamp puts the slot last in the order of reuse; nothing has to be moved.
	data_block(cache, data)->stamp = cache->clock++;
}

lru_cache_block_header *lock_lru_cache_block(lru_cache *cache, void *data)
{
	verify_lru_cache(cache);
	lru_cache_block_header *block = data_block(cache, data);
	// The lock is one bit, not a count: a single unlock undoes any number of locks.
	block->tag |= 1u << _lru_cache_block_locked_bit;
	return block;
}

lru_cache_block_header *unlock_lru_cache_block(lru_cache *cache, void *data)
{
	verify_lru_cache(cache);
	lru_cache_block_header *block = data_block(cache, data);
	block->tag &= ~(1u << _lru_cache_block_locked_bit);
	return block;
}

// Statistics ---------------------------------------------------------------------

void record_lru_cache_access(lru_cache *cache, bool hit)
{
	verify_lru_cache(cache);
	if (!hit) cache->misses += 1.0f;
	cache->accesses += 1.0f;
}

int32_t get_lru_cache_statistics(lru_cache *cache, float *misses, float *accesses, int32_t *total_size)
{
	verify_lru_cache(cache);
	if (misses) *misses = cache->misses;
	if (accesses) *accesses = cache->accesses;
	if (total_size) *total_size = cache->total_size;
	return cache->total_size;
}
