// The system allocator: calloc/realloc/free with the block's size kept in a
// prefix, so a block can report its size as the heap's callers expect.
#include "platform/platform_memory.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{
// The prefix keeps the caller's address aligned for any type.
constexpr size_t BLOCK_PREFIX_SIZE = alignof(std::max_align_t);
// The size is stored in the prefix itself, so it has to fit there.
static_assert(BLOCK_PREFIX_SIZE >= sizeof(size_t));

// Leaves room for the prefix, so prefix plus size stays within PTRDIFF_MAX and the sums given to
// calloc and realloc can't wrap.
constexpr size_t LARGEST_POSSIBLE_BLOCK = size_t(PTRDIFF_MAX) - BLOCK_PREFIX_SIZE;

struct platform_memory_globals_data
{
	size_t allocation_limit = LARGEST_POSSIBLE_BLOCK;
};

platform_memory_globals_data platform_memory_globals;
thread_local int platform_memory_error = _platform_memory_no_error;

unsigned char *prefix_of(const void *block)
{
	// Valid only for addresses that finish_block returned, as it steps back over a prefix that
	// must be there.
	return const_cast<unsigned char *>(static_cast<const unsigned char *>(block)) - BLOCK_PREFIX_SIZE;
}

size_t stored_size(const void *block)
{
	size_t size;
	std::memcpy(&size, prefix_of(block), sizeof(size));
	return size;
}

// Records the caller's size without the prefix, clears the error and returns the address just past
// the prefix, which is the one callers hold.
void *finish_block(unsigned char *raw, size_t size)
{
	std::memcpy(raw, &size, sizeof(size));
	platform_memory_error = _platform_memory_no_error;
	return raw + BLOCK_PREFIX_SIZE;
}

bool size_allowed(size_t size)
{
	if (size <= platform_memory_globals.allocation_limit) return true;
	platform_memory_error = _platform_memory_not_enough_memory;
	return false;
}
}

void *platform_allocate(size_t size)
{
	if (!size_allowed(size)) return nullptr;
	// A size of 0 still allocates the prefix, so success gives a non-null block that can be
	// resized and freed.
	auto *raw = static_cast<unsigned char *>(std::calloc(1, BLOCK_PREFIX_SIZE + size));
	if (!raw)
	{
		platform_memory_error = _platform_memory_not_enough_memory;
		return nullptr;
	}
	return finish_block(raw, size);
}

void *platform_resize(void *block, size_t new_size)
{
	if (!block)
	{
		platform_memory_error = _platform_memory_invalid_block;
		return nullptr;
	}
	if (!size_allowed(new_size)) return nullptr;
	// Read before realloc, which may free the old block along with its prefix. Growing from 10 to
	// 25 bytes then zeroes 15 bytes from offset 10.
	size_t old_size = stored_size(block);
	auto *raw = static_cast<unsigned char *>(std::realloc(prefix_of(block), BLOCK_PREFIX_SIZE + new_size));
	if (!raw)
	{
		platform_memory_error = _platform_memory_not_enough_memory;
		return nullptr;
	}
	// Growth starts zeroed like a new block, so no stale heap bytes leak into data.
	if (new_size > old_size) std::memset(raw + BLOCK_PREFIX_SIZE + old_size, 0, new_size - old_size);
	return finish_block(raw, new_size);
}

bool platform_free(void *block)
{
	if (!block)
	{
		platform_memory_error = _platform_memory_invalid_block;
		return false;
	}
	std::free(prefix_of(block));
	platform_memory_error = _platform_memory_no_error;
	return true;
}

size_t platform_block_size(const void *block)
{
	if (!block)
	{
		platform_memory_error = _platform_memory_invalid_block;
		return 0;
	}
	platform_memory_error = _platform_memory_no_error;
	return stored_size(block);
}

int platform_memory_last_error(void)
{
	return platform_memory_error;
}

size_t set_platform_allocation_limit(size_t limit)
{
	size_t previous = platform_memory_globals.allocation_limit;
	// Capped so that no limit can let the prefix sum overflow. Passing the returned value back
	// later restores the old limit.
	platform_memory_globals.allocation_limit = limit < LARGEST_POSSIBLE_BLOCK ? limit : LARGEST_POSSIBLE_BLOCK;
	return previous;
}
