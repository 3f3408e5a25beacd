#include "render/render.h"

#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/error_manager.h"

namespace
{
struct render_pool_globals
{
	uint8_t *render_memory_pool;
	uint8_t *top_of_render_memory_pool;
};

render_pool_globals render_pool;
} // namespace

void initialize_render_memory_pool(void)
{
	if (render_pool.render_memory_pool) return;
	render_pool.render_memory_pool = static_cast<uint8_t *>(new_checked_pointer_here(RENDER_MEMORY_POOL_SIZE));
	if (!render_pool.render_memory_pool)
		report_error_here(_error_out_of_memory, "unable to allocate %d bytes for render_memory_pool",
			int(RENDER_MEMORY_POOL_SIZE));
	render_pool.top_of_render_memory_pool = render_pool.render_memory_pool;
}

void dispose_render_memory_pool(void)
{
	if (render_pool.render_memory_pool) dispose_checked_pointer_here(render_pool.render_memory_pool);
	render_pool = render_pool_globals{};
}

void *render_malloc(int32_t size)
{
	assertion(render_pool.render_memory_pool);
	if (size < 1 || size % 4 != 0)
		vwarn(false, bounded_sprintf(temporary_text, "somebody asked render_malloc() for #%d bytes", size));

	// Measured in 64 bits: a huge request must fail the check, not wrap past it.
	int64_t rounded = size < 0 ? 0 : (int64_t(size) + RENDER_MEMORY_ALIGNMENT - 1) & ~int64_t(RENDER_MEMORY_ALIGNMENT - 1);
	int64_t used = render_pool.top_of_render_memory_pool - render_pool.render_memory_pool;
	vassert(used + rounded < RENDER_MEMORY_POOL_SIZE,
		"top_of_render_memory_pool<(byte *)render_memory_pool+RENDER_MEMORY_POOL_SIZE");
	void *block = render_pool.top_of_render_memory_pool;
	render_pool.top_of_render_memory_pool += rounded;
	return block;
}

void reset_render_memory_pool(void)
{
	assertion(render_pool.render_memory_pool);
	render_pool.top_of_render_memory_pool = render_pool.render_memory_pool;
}

int32_t get_render_memory_pool_used(void)
{
	return int32_t(render_pool.top_of_render_memory_pool - render_pool.render_memory_pool);
}
