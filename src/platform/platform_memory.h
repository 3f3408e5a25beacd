// The system allocator behind the heap: zero-filled blocks that know their own
// size, and a last-error value in the numbering the heap's debug lines use.
#pragma once

#include <cstddef>

// Last-error values.
enum
{
	_platform_memory_no_error = 0,
	_platform_memory_invalid_block = 6,
	_platform_memory_not_enough_memory = 8,
	_platform_memory_not_locked = 158
};

// A zero-filled block of `size` bytes aligned for any type, or null (not enough memory).
void *platform_allocate(size_t size);
// Resizes a block, which may move; bytes beyond the old size start zero. On
// failure returns null and the block stays as it was.
void *platform_resize(void *block, size_t new_size);
// False for a null block.
bool platform_free(void *block);
// The size the block was allocated or resized with; 0 for a null block.
size_t platform_block_size(const void *block);
// The error of this thread's last call above (0 after a success).
int platform_memory_last_error(void);

// Requests above this many bytes fail as if the system had no memory; returns
// the previous limit. By default only sizes no object could have are refused.
size_t set_platform_allocation_limit(size_t limit);
