/*
 * Hands out address ranges from a fixed space in ring order, without touching the memory behind
 * them. A new block goes after the newest one, or back at the minimum when it would pass the end,
 * and the oldest blocks in its way are purged. The block records form a second ring, so running
 * out of records purges too. Owners learn their block index through the allocate procedure and its
 * loss through the purge procedure. The oldest, newest and wrap indices carry the ring's state
 * between calls.
 */
#include "hardware/lrar_cache.h"

#include <cstring>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"

namespace
{
constexpr uint32_t LRAR_CACHE_SIGNATURE = four_cc("lrar");
constexpr uint32_t LRAR_CACHE_BLOCK_SIGNATURE = four_cc("Rblk");

uint32_t round_up_to_alignment(uint32_t value, int16_t alignment_bit)
{
	uint32_t mask = alignment_bit >= 32 ? 0xFFFFFFFFu : (uint32_t(1) << alignment_bit) - 1;
	// With alignment bit 2 the mask is 3: 13 becomes 15 + 1 = 16, and 16 stays. Close to 4 GB the
	// sum wraps to 0, which the allocator checks for.
	return (value & mask) ? (value | mask) + 1 : value;
}

int16_t next_slot(const lrar_cache *cache, int16_t index)
{
	return int16_t(index + 1 == cache->block_count ? 0 : index + 1);
}

// Where a block of `size` bytes goes when it starts at `candidate`: moved up
// to the next boundary when it would cross one (its end taken as
// address + size, so one that would end on a boundary moves too).
uint64_t apply_boundary_rule(const lrar_cache *cache, uint64_t candidate, uint32_t size)
{
	if (cache->boundary_bit == NONE) return candidate;
	uint64_t step = uint64_t(1) << cache->boundary_bit;
	// With boundary bit 8 the step is 256: 100 bytes at 200 would end at 300, in the next step, so
	// the block moves to 256. The 64-bit sums cannot wrap.
	if ((candidate >> cache->boundary_bit) != ((candidate + size) >> cache->boundary_bit))
		candidate = (candidate & ~(step - 1)) + step;
	return candidate;
}

// Only tells the owner. The record keeps its signature and address until the slot is reused, so a
// purged index still passes verification and the owner must forget it.
void purge_block(lrar_cache *cache, int16_t index)
{
	cache->purge_procedure(cache->blocks[index].user_data);
}
} // namespace

// The default pair expects user_data to point to the owner's int16_t, which holds the block index
// while the block lives and NONE after its purge.
void default_lrar_allocate_procedure(void *user_data, int16_t block_index)
{
	*static_cast<int16_t *>(user_data) = block_index;
}

void default_lrar_purge_procedure(void *user_data)
{
	*static_cast<int16_t *>(user_data) = int16_t(NONE);
}

lrar_cache *new_lrar_cache(const char *name, uint32_t minimum_address, uint32_t maximum_address, int16_t block_count,
	int16_t alignment_bit, int16_t boundary_bit, lrar_allocate_procedure allocate_procedure,
	lrar_purge_procedure purge_procedure)
{
	lrar_cache *cache = static_cast<lrar_cache *>(new_checked_pointer_here(int32_t(sizeof(lrar_cache))));
	vassert(minimum_address < maximum_address, "minimum_address<maximum_address");
	vassert(alignment_bit >= 0 && alignment_bit < 32, "alignment_bit>=0");
	// An aligned start and rounded sizes keep the addresses aligned, provided boundary_bit, when
	// used, is not below alignment_bit.
	minimum_address = round_up_to_alignment(minimum_address, alignment_bit);
	// One missing procedure replaces both, since the two must agree on what user_data points to.
	if (!allocate_procedure || !purge_procedure)
	{
		allocate_procedure = default_lrar_allocate_procedure;
		purge_procedure = default_lrar_purge_procedure;
	}
	vassert(boundary_bit == NONE || (boundary_bit >= 0 && boundary_bit < 32), "boundary_bit==NONE || boundary_bit>=0");
	vassert(block_count > 0, "block_count>0");
	if (!cache) return nullptr;
	lrar_cache_block *blocks = static_cast<lrar_cache_block *>(
		new_checked_pointer_here(int32_t(sizeof(lrar_cache_block)) * int32_t(block_count)));
	if (!blocks)
	{
		dispose_checked_pointer_here(cache);
		return nullptr;
	}
	std::memset(blocks, 0, sizeof(lrar_cache_block) * size_t(block_count));
	std::memset(cache, 0, sizeof(lrar_cache));
	std::strncpy(cache->name, name ? name : "", MAXIMUM_LRAR_CACHE_NAME_LENGTH);
	cache->name[MAXIMUM_LRAR_CACHE_NAME_LENGTH] = 0;
	cache->alignment_bit = alignment_bit;
	cache->boundary_bit = boundary_bit;
	cache->minimum_address = minimum_address;
	cache->maximum_address = maximum_address;
	// A minimum rounded up past the maximum leaves no space: verification
	// refuses the cache.
	cache->address_range_size = minimum_address < maximum_address ? int32_t(maximum_address - minimum_address) : 0;
	cache->blocks = blocks;
	cache->oldest_block_index = cache->newest_block_index = cache->wrap_block_index = int16_t(NONE);
	cache->block_count = block_count;
	cache->allocate_procedure = allocate_procedure;
	cache->purge_procedure = purge_procedure;
	cache->signature = LRAR_CACHE_SIGNATURE;
	// Also halts on a range of 2 GB or more, whose size turns negative as an int32_t.
	verify_lrar_cache(cache);
	return cache;
}

// Does not call the purge procedure; owners that must learn of the loss need purge_lrar_cache
// first.
void dispose_lrar_cache(lrar_cache *cache)
{
	verify_lrar_cache(cache);
	dispose_checked_pointer_here(cache->blocks);
	cache->signature = 0;
	dispose_checked_pointer_here(cache);
}

void purge_lrar_cache(lrar_cache *cache)
{
	verify_lrar_cache(cache);
	if (cache->oldest_block_index != NONE)
	{
		for (int16_t index = cache->oldest_block_index;; index = next_slot(cache, index))
		{
			purge_block(cache, index);
			// Tested after the purge, so a single block is purged once and a full ring, where the
			// newest's next slot is the oldest, still gets a whole round.
			if (index == cache->newest_block_index) break;
		}
	}
	cache->oldest_block_index = cache->newest_block_index = cache->wrap_block_index = int16_t(NONE);
}

// Returns the block's slot, or NONE when the size cannot fit. The refusals come before the loop,
// so a refused request purges nothing.
int16_t allocate_lrar_cache_block(lrar_cache *cache, uint32_t size, void *user_data)
{
	verify_lrar_cache(cache);
	uint64_t rounded = round_up_to_alignment(size, cache->alignment_bit);
	// Rounding a size near 4 GB up wraps to a small one: refuse it as too large.
	if (rounded < size || int32_t(rounded) < 0 || rounded > uint64_t(cache->address_range_size)) return int16_t(NONE);
	const uint32_t block_size = uint32_t(rounded);
	// A block that meets the boundary rule nowhere in the space can never be
	// placed; refusing it here keeps the loop below from running for ever.
	if (apply_boundary_rule(cache, cache->minimum_address, block_size) + block_size > cache->maximum_address)
		return int16_t(NONE);

	const int16_t slot = cache->newest_block_index == NONE ? int16_t(0) : next_slot(cache, cache->newest_block_index);
	int16_t oldest = cache->oldest_block_index;
	int32_t live = 0;
	if (oldest != NONE)
	{
		// Counts round the ring: oldest 3 and newest 7 give 5 live blocks; with 10 slots, oldest 8
		// and newest 2 also give 10 - 8 + 2 + 1 = 5.
		live = cache->newest_block_index >= oldest ? cache->newest_block_index - oldest + 1
												   : cache->block_count - oldest + cache->newest_block_index + 1;
	}

	uint64_t candidate;
	// Runs at most twice, as the test above has shown that the block fits from the minimum. In a
	// space of 0 to 100, blocks of 40 go to 0 and 40; the third would end at 120, so it wraps,
	// purges the block at 0 and takes its place.
	for (;;)
	{
		candidate = cache->newest_block_index == NONE ? uint64_t(cache->minimum_address)
													  : uint64_t(cache->blocks[cache->newest_block_index].address) +
				uint64_t(uint32_t(cache->blocks[cache->newest_block_index].size));
		candidate = apply_boundary_rule(cache, candidate, block_size);
		while (live > 0)
		{
			// When the oldest block holds the slot about to be reused, it must go wherever it
			// lies.
			if (oldest != slot)
			{
				// Before any wrap the live blocks lie below the candidate. Once the wrap block is
				// the oldest, those above it are gone. Otherwise the oldest is clear only if it
				// starts at or after the new block's end.
				if (cache->wrap_block_index == NONE || oldest == cache->wrap_block_index ||
					uint64_t(cache->blocks[oldest].address) >= candidate + block_size)
					break;
				// The wrap block may have given its slot away, and then the
				// oldest live block is one placed after the wrap: it lies at
				// or below the newest and is not in the way.
				if (cache->newest_block_index != NONE &&
					cache->blocks[oldest].address <= cache->blocks[cache->newest_block_index].address)
					break;
			}
			// The owner is called while the cache's indices still show the state before this
			// allocation, so a purge procedure must not allocate from or purge the same cache.
			purge_block(cache, oldest);
			oldest = next_slot(cache, oldest);
			--live;
		}
		if (candidate + block_size > cache->maximum_address)
		{
			cache->wrap_block_index = slot;
			// Makes the next pass start at the minimum address. The slot was chosen before the
			// loop and stays the same.
			cache->newest_block_index = int16_t(NONE);
			continue;
		}
		break;
	}

	lrar_cache_block *block = &cache->blocks[slot];
	block->user_data = user_data;
	block->signature = LRAR_CACHE_BLOCK_SIGNATURE;
	block->address = uint32_t(candidate);
	block->size = int32_t(block_size);
	// Called once the record is complete, so the procedure can already look up the block's
	// address.
	cache->allocate_procedure(user_data, slot);
	cache->newest_block_index = slot;
	// If everything was purged, the new block is the oldest as well.
	cache->oldest_block_index = live > 0 ? oldest : slot;
	return slot;
}

uint32_t get_lrar_cache_block_address(lrar_cache *cache, int16_t block_index)
{
	return get_lrar_cache_block(cache, block_index)->address;
}

// Stays true from the first wrap until purge_lrar_cache resets the index.
bool lrar_cache_has_wrapped(lrar_cache *cache)
{
	verify_lrar_cache(cache);
	return cache->wrap_block_index != NONE;
}

lrar_cache_block *get_lrar_cache_block(lrar_cache *cache, int16_t block_index)
{
	verify_lrar_cache(cache);
	vassert(block_index >= 0 && block_index < cache->block_count, "block_index>=0 && block_index<cache->block_count");
	lrar_cache_block *block = &cache->blocks[block_index];
	// Halts for a slot never used, whose signature is still zero.
	verify_lrar_cache_block(cache, block);
	return block;
}

void verify_lrar_cache(lrar_cache *cache)
{
	if (cache && cache->signature == LRAR_CACHE_SIGNATURE && cache->minimum_address < cache->maximum_address &&
		cache->address_range_size > 0 && cache->block_count > 0)
		return;
	char reason[TEMPORARY_TEXT_SIZE];
	// The name is read only when the signature matches, since the pointer may be null or point to
	// something else.
	std::snprintf(reason, sizeof(reason), "lrar cache %s @%p appears to be corrupt",
		cache && cache->signature == LRAR_CACHE_SIGNATURE ? cache->name : "?", static_cast<void *>(cache));
	vhalt(reason);
}

void verify_lrar_cache_block(lrar_cache *cache, lrar_cache_block *block)
{
	// The end is summed in 64 bits: 0xFFFFFFF0 + 0x20 would wrap to 0x10 in 32 and pass as inside
	// the space.
	if (block->signature == LRAR_CACHE_BLOCK_SIGNATURE && block->size >= 0 &&
		block->address >= cache->minimum_address &&
		uint64_t(block->address) + uint64_t(uint32_t(block->size)) <= cache->maximum_address)
		return;
	char reason[TEMPORARY_TEXT_SIZE];
	std::snprintf(reason, sizeof(reason), "lrar cache %s @%p block @%p appears to be corrupt", cache->name,
		static_cast<void *>(cache), static_cast<void *>(block));
	vhalt(reason);
}
