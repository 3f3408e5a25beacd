// The scene renderer's per-frame memory: one pool that every record of a frame
// (surfaces, vertices, depth buckets, the view copy) is taken from by moving a
// top pointer, and that is handed back whole when the next frame starts.
#pragma once

#include <cstddef>
#include <cstdint>

enum : int32_t
{
	// Twice the 786,432 bytes a 32-bit build needed: surface heads grow from
	// 20 to 32 bytes and vertex entries from 12 to 16 with 8-byte pointers.
	RENDER_MEMORY_POOL_SIZE = 2 * 0xC0000,
	// Every block starts on a pointer boundary.
	RENDER_MEMORY_ALIGNMENT = 8
};

// Start-up: allocates the pool once (a failure is fatal, out of memory).
void initialize_render_memory_pool(void);
// End of the program.
void dispose_render_memory_pool(void);

// Sizes below 1 or not a multiple of 4 warn and are served anyway; each block
// is rounded up to RENDER_MEMORY_ALIGNMENT. A block that would reach the end
// of the pool is fatal.
void *render_malloc(int32_t size);
void reset_render_memory_pool(void);
// Bytes taken since the last reset.
int32_t get_render_memory_pool_used(void);
