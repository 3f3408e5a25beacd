/*
 * Carves blocks out of one buffer and keeps them on a chain of offsets that runs in address order
 * from offset 0. Allocation starts behind the newest block, walks the chain for a gap or for
 * unlocked blocks it can displace, and only then purges and relinks. Freeing just marks a block
 * purged; its space comes back when allocation passes over it or the whole cache is purged. The
 * public calls on an existing cache check its signature and newest block first, and other blocks
 * are checked as they are reached.
 */
#include "engine/data/lra_cache.h"

#include <cstring>

#include "cseries/memory.h"

// Checks ------------------------------------------------------------------------

static int64_t round_up_to_alignment(int64_t size)
{
	// Adding 7 and clearing the low three bits rounds up to a multiple of 8: 5 data bytes and the
	// 24-byte header make 29, which becomes 32. The mask needs the alignment to be a power of two.
	return (size + LRA_CACHE_BLOCK_ALIGNMENT - 1) & ~int64_t(LRA_CACHE_BLOCK_ALIGNMENT - 1);
}

// Measured on addresses, so a stray pointer is caught before it is read.
static int64_t block_offset(const lra_cache *cache, const void *block)
{
	// An address below the buffer wraps in the unsigned subtraction and turns negative in the
	// cast, which the range check then catches.
	return int64_t(reinterpret_cast<uintptr_t>(block) - reinterpret_cast<uintptr_t>(cache->buffer));
}

[[noreturn]] static void block_is_corrupt(const lra_cache *cache, const void *block)
{
	char reason[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(reason, "lra cache %s @%p block @%p appears to be corrupt", cache->name,
		static_cast<const void *>(cache), block);
	vhalt(reason);
}

static void verify_lra_cache_block(const lra_cache *cache, const lra_cache_block_header *block)
{
	// The offset is tested before any header field is read. The tag comparison ignores the two low
	// bits, since they hold the locked and purged state.
	int64_t offset = block_offset(cache, block);
	if (offset < 0 || offset % LRA_CACHE_BLOCK_ALIGNMENT || offset + LRA_CACHE_BLOCK_HEADER_SIZE > cache->size)
		block_is_corrupt(cache, block);
	// The chain runs in address order, each block starting at or after the
	// end of the one before it.
	bool sound = (block->tag & ~uint32_t(3)) == LRA_CACHE_BLOCK_TAG && block->size >= LRA_CACHE_BLOCK_HEADER_SIZE &&
		offset + block->size <= cache->size &&
		(block->next == NONE ||
			(block->next >= offset + block->size && int64_t(block->next) + LRA_CACHE_BLOCK_HEADER_SIZE <= cache->size));
	if (!sound) block_is_corrupt(cache, block);
}

static void verify_lra_cache(const lra_cache *cache)
{
	assertion(cache);
	if (cache->signature != LRA_CACHE_SIGNATURE || !cache->buffer || cache->size < 0)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(
			reason, "lra cache %s @%p appears to be corrupt", cache->name, static_cast<const void *>(cache));
		vhalt(reason);
	}
	// Checks only the newest block, so the cost does not grow with the chain.
	if (cache->newest) verify_lra_cache_block(cache, cache->newest);
}

static lra_cache_block_header *block_at(lra_cache *cache, int32_t offset)
{
	return offset == NONE ? nullptr : reinterpret_cast<lra_cache_block_header *>(cache->buffer + offset);
}

static lra_cache_block_header *data_block(lra_cache *cache, void *data)
{
	auto *block = reinterpret_cast<lra_cache_block_header *>(
		reinterpret_cast<uintptr_t>(data) - uintptr_t(LRA_CACHE_BLOCK_HEADER_SIZE));
	verify_lra_cache_block(cache, block);
	return block;
}

static uint8_t *block_data(lra_cache_block_header *block)
{
	return reinterpret_cast<uint8_t *>(block) + LRA_CACHE_BLOCK_HEADER_SIZE;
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

// Purging ----------------------------------------------------------------------

static void purge_block(lra_cache *cache, lra_cache_block_header *block)
{
	// The purged bit makes sure an owner is told once: a block freed earlier and later overwritten
	// does not call the purge procedure again.
	if (block->tag & (1u << _lra_cache_block_purged_bit)) return;
	cache->purge_procedure(block->owner);
	// Dropping the lock along with the purge keeps a dead block from standing in the way of later
	// allocations.
	block->tag = (block->tag & ~(1u << _lra_cache_block_locked_bit)) | (1u << _lra_cache_block_purged_bit);
}

// The cache's life --------------------------------------------------------------------

lra_cache *new_lra_cache(const char *name, int32_t size, cache_allocate_procedure allocate_procedure,
	cache_purge_procedure purge_procedure, void *buffer)
{
	assertion(size>=0);
	// Replaced as a pair, because the defaults share one view of what the owner pointer means.
	if (!allocate_procedure || !purge_procedure)
	{
		allocate_procedure = set_owner_pointer;
		purge_procedure = clear_owner_pointer;
	}

	auto *cache = static_cast<lra_cache *>(new_checked_pointer_here(int32_t(sizeof(lra_cache))));
	if (!cache) return nullptr;
	bool owns_buffer = !buffer;
	if (owns_buffer && !(buffer = new_checked_pointer_here(size)))
	{
		dispose_checked_pointer_here(cache);
		return nullptr;
	}
	uintptr_t base_address = reinterpret_cast<uintptr_t>(buffer);
	// Offsets are aligned relative to the buffer, so block addresses are aligned only if its start
	// is.
	assertion(!(base_address&(LRA_CACHE_BLOCK_ALIGNMENT-1)));

	// The zero fill also ends the name, as at most 31 characters are copied over it, and starts
	// the statistics at 0.
	std::memset(cache, 0, sizeof(*cache));
	std::strncpy(cache->name, name ? name : "", LRA_CACHE_NAME_SIZE - 1);
	cache->size = size;
	cache->buffer = static_cast<uint8_t *>(buffer);
	cache->owns_buffer = owns_buffer;
	cache->newest = nullptr;
	cache->allocate_procedure = allocate_procedure;
	cache->purge_procedure = purge_procedure;
	cache->signature = LRA_CACHE_SIGNATURE;
	verify_lra_cache(cache);
	return cache;
}

void dispose_lra_cache(lra_cache *cache)
{
	verify_lra_cache(cache);
	if (cache->owns_buffer) dispose_checked_pointer_here(cache->buffer);
	cache->signature = 0;
	dispose_checked_pointer_here(cache);
}

void purge_lra_cache(lra_cache *cache)
{
	verify_lra_cache(cache);
	// Without a newest block the buffer holds no valid header, so offset 0 must not be read.
	if (!cache->newest) return;
	// Once anything is allocated a block starts at offset 0, so the walk from there meets the
	// whole chain. Locked blocks are purged too.
	for (lra_cache_block_header *block = block_at(cache, 0); block; block = block_at(cache, block->next))
	{
		verify_lra_cache_block(cache, block);
		purge_block(cache, block);
	}
	cache->newest = nullptr;
}

// Blocks ------------------------------------------------------------------------

void *allocate_lra_cache_block(lra_cache *cache, int32_t data_size, void *owner, bool *purged)
{
	if (purged) *purged = false;
	verify_lra_cache(cache);
	// 64-bit, so a size near the 32-bit limit cannot wrap into a small one.
	int64_t need = round_up_to_alignment(int64_t(data_size) + LRA_CACHE_BLOCK_HEADER_SIZE);
	if (data_size < 0 || need > cache->size) return nullptr;

	// Example: a 96-byte buffer holds 32-byte blocks at 0, 32 and 64, the last being newest.
	// Another 32 bytes do not fit at 96, so the search wraps, takes the block at 0 as victim and
	// places the new one there, linked to 32. Had the block at 0 been locked, the new one would go
	// to 32 and displace that block instead.
	lra_cache_block_header *previous = cache->newest;
	lra_cache_block_header *candidate = previous ? block_at(cache, previous->next) : nullptr;
	lra_cache_block_header *first_victim = nullptr;
	bool wrapped = false;
	for (;;)
	{
		// The place tried lies directly behind the last block that stays, or at the buffer's start
		// if there is none.
		int64_t position = previous ? block_offset(cache, previous) + previous->size : 0;
		if (candidate)
		{
			verify_lra_cache_block(cache, candidate);
			if (position + need > block_offset(cache, candidate))
			{
				// In the way: a locked block moves the new one past itself.
				if (candidate->tag & (1u << _lra_cache_block_locked_bit))
				{
					// Victims gathered before the locked block are no longer in the way, so they
					// are forgotten and survive.
					first_victim = nullptr;
					previous = candidate;
				}
				else if (!first_victim)
				{
					// The first is enough: the victims are consecutive on the chain and end at
					// candidate.
					first_victim = candidate;
				}
				candidate = block_at(cache, candidate->next);
				continue;
			}
		}
		if (position + need > cache->size)
		{
			// A second run off the end means the whole buffer was tried; this exit also keeps the
			// loop finite.
			if (wrapped) return nullptr;
			wrapped = true;
			candidate = block_at(cache, 0);
			previous = nullptr;
			first_victim = nullptr;
			continue;
		}

		// Only now that a place is found do the blocks in its way go.
		for (lra_cache_block_header *victim = first_victim; victim && victim != candidate;
			 victim = block_at(cache, victim->next))
		{
			// Must finish before the new header is written, since that may overwrite a victim's
			// owner and link.
			purge_block(cache, victim);
			if (purged) *purged = true;
		}
		auto *block = reinterpret_cast<lra_cache_block_header *>(cache->buffer + position);
		block->owner = owner;
		block->tag = LRA_CACHE_BLOCK_TAG;
		block->size = int32_t(need);
		// Linking straight to candidate takes the victims off the chain. Any space left between is
		// an untracked gap, which the block check permits.
		block->next = candidate ? int32_t(block_offset(cache, candidate)) : int32_t(NONE);
		block->reserved = 0;
		// Runs before the block is linked and made newest, so the procedure must not allocate from
		// this cache: the nested search would not see this block.
		cache->allocate_procedure(owner, block_data(block));
		if (previous) previous->next = int32_t(position);
		cache->newest = block;
		return block_data(block);
	}
}

void free_lra_cache_block(lra_cache *cache, void *data)
{
	void *pointer = data;
	assertion(pointer);
	verify_lra_cache(cache);
	// The block stays on the chain and newest does not move back.
	purge_block(cache, data_block(cache, data));
}

void lock_lra_cache_block(lra_cache *cache, void *data)
{
	void *pointer = data;
	assertion(pointer);
	verify_lra_cache(cache);
	// One bit, not a count: a single unlock undoes any number of locks.
	data_block(cache, data)->tag |= 1u << _lra_cache_block_locked_bit;
}

void unlock_lra_cache_block(lra_cache *cache, void *data)
{
	void *pointer = data;
	assertion(pointer);
	verify_lra_cache(cache);
	data_block(cache, data)->tag &= ~(1u << _lra_cache_block_locked_bit);
}

// Statistics ---------------------------------------------------------------------

void record_lra_cache_access(lra_cache *cache, bool hit)
{
	verify_lra_cache(cache);
	if (!hit) cache->misses += 1.0f;
	cache->accesses += 1.0f;
}

int32_t get_lra_cache_statistics(lra_cache *cache, float *misses, float *accesses, int32_t *size)
{
	verify_lra_cache(cache);
	if (misses) *misses = cache->misses;
	if (accesses) *accesses = cache->accesses;
	if (size) *size = cache->size;
	return cache->size;
}

bool lra_cache_has_old_blocks(lra_cache *cache)
{
	verify_lra_cache(cache);
	// True when a block lies at a higher address than the newest. With the newest last in the
	// buffer this is false, even if older blocks lie before it.
	return cache->newest && cache->newest->next != NONE;
}

int32_t lra_cache_block_offset(lra_cache *cache, const lra_cache_block_header *block)
{
	verify_lra_cache(cache);
	verify_lra_cache_block(cache, block);
	return int32_t(block_offset(cache, block));
}
