#include "render/render_maps.h"

#include <cstring>

#include "cseries/memory.h"
#include "engine/error_manager.h"

namespace
{
struct render_maps_globals
{
	volatile_maps maps;
	uint8_t *color_block;
	uint8_t *shadow_block;
};

render_maps_globals render_maps;

uint8_t *new_volatile_map_block(void)
{
	int32_t size = VOLATILE_MAP_TEXELS + 2 * VOLATILE_MAP_SPARE_BYTES;
	uint8_t *block = static_cast<uint8_t *>(new_checked_pointer_here(size));
	// Out of memory ends the program inside the report.
	if (!block)
		report_error_here(_error_out_of_memory, "unable to allocate %d bytes for a volatile map", int(size));
	else
		std::memset(block, 0, size_t(size));
	return block;
}
} // namespace

void initialize_volatile_maps(void)
{
	if (render_maps.color_block) return;
	render_maps.color_block = new_volatile_map_block();
	render_maps.shadow_block = new_volatile_map_block();
	render_maps.maps.color_map = render_maps.color_block + VOLATILE_MAP_SPARE_BYTES;
	render_maps.maps.shadow_map = render_maps.shadow_block + VOLATILE_MAP_SPARE_BYTES;
}

void dispose_volatile_maps(void)
{
	if (render_maps.color_block) dispose_checked_pointer_here(render_maps.color_block);
	if (render_maps.shadow_block) dispose_checked_pointer_here(render_maps.shadow_block);
	render_maps = render_maps_globals{};
}

const volatile_maps *get_volatile_maps(void)
{
	return &render_maps.maps;
}

void set_volatile_color_map_tables(const uint16_t *shading_table, const uint8_t *blend_table)
{
	render_maps.maps.volatile_color_map_shading_table = shading_table;
	render_maps.maps.volatile_color_map_blend_table = blend_table;
}
