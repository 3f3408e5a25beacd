#include "scarwick/mesh_tools/terrain_window.h"

#include "cseries/cseries.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/editor_services.h"
#include "engine/interface/console.h"
#include "engine/map/mesh.h"
#include "scarwick/mesh_tools/terrain_painter.h"
#include "scarwick/mesh_tools/terrain_utils.h"

namespace
{
struct fill_cell
{
	int16_t column, row;
};

// The fill's list: it never shrinks, so a cell once listed is never listed
// again.
struct fill_list
{
	fill_cell cells[MAXIMUM_TERRAIN_FILL_CELLS];
	int32_t count;
};

// Directions 4 to 7 as (column, row) steps.
constexpr int16_t fill_steps[4][2] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};

// By 4 x (column + row even) + 2 x (A does not match) + (B does not match):
// the sides through which a cell's matching triangles touch its neighbours.
constexpr uint8_t fill_direction_sets[8] = {0xF0, 0xC0, 0x30, 0, 0xF0, 0x60, 0x90, 0};

bool type_matches(uint16_t mask, int32_t type)
{
	return !(mask & (1u << type));
}

// False when the list is full; a cell already listed counts as added.
bool add_fill_cell(fill_list *list, int32_t column, int32_t row)
{
	for (int32_t i = 0; i < list->count; ++i)
		if (list->cells[i].column == column && list->cells[i].row == row) return true;
	if (list->count == MAXIMUM_TERRAIN_FILL_CELLS) return false;
	list->cells[list->count++] = {int16_t(column), int16_t(row)};
	return true;
}

uint8_t channel(uint16_t component, uint32_t dim, uint32_t lift)
{
	return uint8_t((((uint32_t(component) / 256) * dim) >> 16) + lift);
}
}

bool terrain_window_is_wanted(void)
{
	return get_current_mesh_tool() == _mesh_tool_terrain_painting;
}

bool select_terrain_type_row(int32_t y)
{
	if (y < 0) return false;
	int32_t type = y / TERRAIN_WINDOW_ROW_HEIGHT;
	if (type >= NUMBER_OF_TERRAIN_TYPES || !terrain_type_is_selectable(int16_t(type))) return false;
	set_current_terrain_type(type);
	return true;
}

terrain_swatch_color get_terrain_type_swatch_color(int16_t terrain_type)
{
	const rgb_color *color = get_terrain_type_color(terrain_type);
	uint32_t overlay = get_terrain_type_overlay_opacity(terrain_type);
	uint32_t lift = (overlay * 255) >> 16, dim = (65536 - overlay) & 0xFFFF;
	terrain_swatch_color swatch = {
		channel(color->red, dim, lift), channel(color->green, dim, lift), channel(color->blue, dim, lift)};
	if (swatch.red == 0 && swatch.green == 0 && swatch.blue == 0) swatch = {255, 255, 255};
	return swatch;
}

int32_t fill_terrain(int32_t column, int32_t row, uint16_t mask)
{
	static fill_list list;
	list.count = 0;
	int32_t width = get_mesh_width(), height = get_mesh_height();
	if (column < 0 || column >= width || row < 0 || row >= height || !current_terrain_type_is_selectable()) return 0;
	uint16_t type = uint16_t(get_current_terrain_type() & 0xF);
	add_fill_cell(&list, column, row);
	bool full = false;
	for (int32_t position = 0; position != list.count && !full; ++position)
	{
		fill_cell here = list.cells[position];
		mesh_cell *cell = get_mesh_cell(here.column, here.row);
		bool a_matches = type_matches(mask, (cell->flags >> 4) & 0xF),
			 b_matches = type_matches(mask, cell->flags & 0xF);
		bool even = ((here.column + here.row) & 1) == 0;
		uint8_t directions = fill_direction_sets[4 * even + 2 * !a_matches + !b_matches];
		if (a_matches) cell->flags = uint16_t((cell->flags & ~0xF0u) | (type << 4));
		if (b_matches) cell->flags = uint16_t((cell->flags & ~0xFu) | type);
		// The painter keeps the fill in both its copies, so no later stroke
		// or undo puts the old types back.
		note_terrain_cell_changed(here.column, here.row);
		for (int32_t direction = 0; direction < 4 && !full; ++direction)
		{
			if (!(directions & (0x10 << direction))) continue;
			int32_t c = here.column + fill_steps[direction][0], r = here.row + fill_steps[direction][1];
			if (c < 0 || c >= width || r < 0 || r >= height) continue;
			full = !add_fill_cell(&list, c, r);
		}
	}
	if (full)
		console_printf(true, "Terrain fill stopped at %d cells; fill again to go on", int(MAXIMUM_TERRAIN_FILL_CELLS));
	return list.count;
}
