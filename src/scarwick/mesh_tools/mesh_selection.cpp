/*
 * Keeps one bit per mesh vertex and turns clicks into changes of those bits, then lets height
 * edits and the selection overlay work from them. Clicks on cells and triangles become lists of
 * corners that go one by one through the same single-vertex routine, so the modifier keys mean the
 * same everywhere. Height edits walk the set bits and write through the mesh utilities, which
 * refresh the ground around each vertex. A vector sized for the open map has to be in place before
 * a vertex is selected; queries, clearing, edits and drawing do nothing useful but return quietly
 * without one.
 */
#include "scarwick/mesh_tools/mesh_selection.h"

#include <algorithm>

#include "cseries/cseries.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmaps.h"
#include "engine/map/mesh.h"
#include "render/render.h"
#include "render/render_surfaces.h"
#include "scarwick/mesh_tools/mesh_utilities.h"
#include "scarwick/scarwick_shell.h"

namespace
{
struct mesh_selection_globals_data
{
	// Owned here once installed: dispose_mesh_selection frees it. Pointer and bit_count are set
	// together in set_mesh_selection and must stay in step.
	bit_vector *selection = nullptr;
	uint32_t bit_count = 0;
	// Neither clearing the selection nor replacing the vector resets this.
	mesh_vertex current_vertex = {0, 0};
	int32_t mode = 0;
};

mesh_selection_globals_data mesh_selection_globals;

constexpr rgb_color selection_color = {0xFFFF, 0xFFFF, 0, 0};

// Row-major index: at width 64, vertex (2, 1) is bit 66. Callers check the range first, because
// (64, 0) would give bit 64, which is vertex (0, 1).
uint32_t vertex_bit(int32_t x, int32_t y)
{
	return uint32_t(x + y * get_mesh_width());
}

// x stops before the width, but y may equal the height: that is the extra row along the far edge,
// whose vertices can be selected though they have no cell.
bool vertex_in_vector(int32_t x, int32_t y)
{
	return x >= 0 && x < get_mesh_width() && y >= 0 && y <= get_mesh_height();
}

// Calls visit(x, y) for each selected vertex that has a cell, in bit order.
template <typename visitor> void for_each_selected_vertex(visitor visit)
{
	const mesh_selection_globals_data &globals = mesh_selection_globals;
	if (!globals.selection || globals.bit_count == 0) return;
	int32_t width = get_mesh_width(), height = get_mesh_height();
	uint32_t last = globals.bit_count - 1;
	// The search range is inclusive, so the walk ends once the bit just visited is the last one
	// instead of searching from beyond the end.
	for (int32_t bit = find_first_set_bit(globals.selection, 0, last); bit != NONE;
		 bit = uint32_t(bit) < last ? find_first_set_bit(globals.selection, uint32_t(bit) + 1, last) : NONE)
	{
		int32_t x = bit % width, y = bit / width;
		// The extra row's vertices have no cell and no height to change.
		if (y >= height) continue;
		visit(x, y);
	}
}

void apply_click(int32_t x, int32_t y, uint32_t modifiers)
{
	select_mesh_vertex({int16_t(x), int16_t(y)}, modifiers);
}

// The first corner takes the click's modifiers; the others are added (or,
// with Alt, removed too).
void select_corners(const int32_t (*corners)[2], int32_t count, uint32_t modifiers)
{
	// Passing a plain click's modifiers to every corner would clear the selection each time and
	// leave just the last corner selected; Shift makes the later ones add to the first.
	uint32_t others = (modifiers & _modifier_alt_bit) ? modifiers : uint32_t(_modifier_shift_bit);
	for (int32_t i = 0; i < count; ++i)
	{
		if (!vertex_in_vector(corners[i][0], corners[i][1])) continue;
		apply_click(corners[i][0], corners[i][1], i == 0 ? modifiers : others);
	}
	// The first corner also becomes the current vertex, even when Alt has just removed it from the
	// selection.
	if (vertex_in_vector(corners[0][0], corners[0][1]))
		set_current_mesh_vertex({int16_t(corners[0][0]), int16_t(corners[0][1])});
}

point2d screen_point(const render_vertex *vertex)
{
	return {vertex->screen_x, vertex->screen_y};
}

void draw_triangle_selection(
	bitmap_definition *destination, const rectangle2d *clip, const landscape_triangle_surface *triangle)
{
	// A's partner is B, B's is A, C's is A.
	static constexpr int partners[3] = {1, 0, 0};
	for (int v = 0; v < 3; ++v)
	{
		const render_vertex *vertex = triangle->vertices[v].vertex;
		if (!mesh_vertex_is_selected(vertex->identity_a, vertex->identity_b)) continue;
		const render_vertex *partner = triangle->vertices[partners[v]].vertex;
		point2d from = screen_point(vertex), to = screen_point(partner);
		// Mode 1 draws a whole edge, and just where both its ends are selected. Otherwise each
		// selected vertex gets a stub halfway to its partner: from 100 towards 107 it ends at 103.
		if (mesh_selection_globals.mode == 1)
		{
			if (!mesh_vertex_is_selected(partner->identity_a, partner->identity_b)) continue;
		}
		else
		{
			to.x = int16_t(from.x + (to.x - from.x) / 2);
			to.y = int16_t(from.y + (to.y - from.y) / 2);
		}
		draw_line(destination, &selection_color, 0, nullptr, clip, &from, &to);
	}
}
}

bit_vector *get_mesh_selection(void)
{
	return mesh_selection_globals.selection;
}

// Doesn't free the vector it replaces. The length is worked out from the open map, not from the
// vector, so the vector must have been made for that map: 64 x 64 cells need 64 * 65 = 4160 bits.
void set_mesh_selection(bit_vector *selection)
{
	mesh_selection_globals.selection = selection;
	mesh_selection_globals.bit_count = selection ? uint32_t(get_mesh_width() * (get_mesh_height() + 1)) : 0;
}

void allocate_mesh_selection_for_map(void)
{
	dispose_mesh_selection();
	set_mesh_selection(new_bit_vector(uint32_t(get_mesh_width() * (get_mesh_height() + 1))));
	vassert(get_mesh_selection(), "get_mesh_selection()");
}

void dispose_mesh_selection(void)
{
	if (mesh_selection_globals.selection) dispose_bit_vector(mesh_selection_globals.selection);
	set_mesh_selection(nullptr);
}

uint32_t get_mesh_selection_bit_count(void)
{
	return mesh_selection_globals.bit_count;
}

void ensure_mesh_selection_for_map(void)
{
	if (!mesh_is_loaded()) return;
	uint32_t wanted = uint32_t(get_mesh_width() * (get_mesh_height() + 1));
	// A vector whose length already matches is kept, along with its set bits.
	if (!mesh_selection_globals.selection || mesh_selection_globals.bit_count != wanted)
		allocate_mesh_selection_for_map();
}

int32_t get_mesh_selection_mode(void)
{
	return mesh_selection_globals.mode;
}

void set_mesh_selection_mode(int32_t mode)
{
	vassert(mode >= 0 && mode < NUMBER_OF_SELECTION_MODES, "mode>=0 && mode<NUMBER_OF_SELECTION_MODES");
	mesh_selection_globals.mode = mode;
}

// Bits of the extra row count too, so this can be true while a height edit finds no vertex to
// change. The bit_count test keeps bit_count - 1 from wrapping round at zero.
bool mesh_selection_exists(void)
{
	const mesh_selection_globals_data &globals = mesh_selection_globals;
	return globals.selection && globals.bit_count > 0 &&
		find_first_set_bit(globals.selection, 0, globals.bit_count - 1) != NONE;
}

// Adds to the selection without clearing it, and leaves the current vertex alone.
void select_mesh_vertex_index(uint32_t bit)
{
	assertion(mesh_selection_globals.selection && bit < mesh_selection_globals.bit_count);
	set_bit(mesh_selection_globals.selection, bit);
}

void clear_mesh_selection(void)
{
	const mesh_selection_globals_data &globals = mesh_selection_globals;
	if (globals.selection && globals.bit_count > 0) clear_bit_range(globals.selection, 0, globals.bit_count - 1);
}

bool mesh_vertex_is_selected(int32_t x, int32_t y)
{
	if (!mesh_selection_globals.selection || !vertex_in_vector(x, y)) return false;
	return test_bit(mesh_selection_globals.selection, vertex_bit(x, y)) != 0;
}

void select_mesh_vertex(mesh_vertex vertex, uint32_t modifiers)
{
	assertion(mesh_selection_globals.selection && vertex_in_vector(vertex.x, vertex.y) &&
		vertex_bit(vertex.x, vertex.y) < mesh_selection_globals.bit_count);
	// Alt wins when Shift is held with it: nothing is cleared here and the bit is removed below.
	if (!(modifiers & (_modifier_shift_bit | _modifier_alt_bit))) clear_mesh_selection();
	uint32_t bit = vertex_bit(vertex.x, vertex.y);
	if (modifiers & _modifier_alt_bit)
		clear_bit(mesh_selection_globals.selection, bit);
	else
		set_bit(mesh_selection_globals.selection, bit);
}

void select_cell_corners(const world_point2d *point, uint32_t modifiers)
{
	int32_t x = point->x >> MESH_CELL_SHIFT, y = point->y >> MESH_CELL_SHIFT;
	// In the last column x + 1 equals the width and select_corners skips those two corners; in the
	// last row y + 1 falls on the extra row and is accepted.
	const int32_t corners[4][2] = {{x, y}, {x + 1, y}, {x, y + 1}, {x + 1, y + 1}};
	select_corners(corners, 4, modifiers);
}

void select_triangle_vertices(const world_point2d *point, uint32_t modifiers)
{
	int32_t x = point->x >> MESH_CELL_SHIFT, y = point->y >> MESH_CELL_SHIFT;
	int16_t triangle = get_mesh_point_triangle(point->x, point->y);
	int32_t corners[3][2];
	for (int16_t n = 0; n < 3; ++n)
	{
		int32_t dx, dy;
		// The offsets are relative to the clicked cell, and vertex 0 of the triangle becomes the
		// current vertex.
		get_mesh_triangle_vertex_offset(triangle, n, &dx, &dy);
		corners[n][0] = x + dx, corners[n][1] = y + dy;
	}
	select_corners(corners, 3, modifiers);
}

void set_current_mesh_vertex(mesh_vertex vertex)
{
	mesh_selection_globals.current_vertex = vertex;
}

mesh_vertex get_current_mesh_vertex(void)
{
	return mesh_selection_globals.current_vertex;
}

// The current vertex outlives its map: one of a larger map that was open
// before answers for the nearest cell of this one.
static const mesh_cell *current_vertex_cell(void)
{
	mesh_vertex vertex = mesh_selection_globals.current_vertex;
	// This also covers a current vertex on the extra row, which reads the height of the last row's
	// cell.
	return get_mesh_cell(std::clamp<int32_t>(vertex.x, 0, get_mesh_width() - 1),
		std::clamp<int32_t>(vertex.y, 0, get_mesh_height() - 1));
}

int16_t get_current_height(void)
{
	return current_vertex_cell()->height;
}

int16_t get_current_media_height(void)
{
	return current_vertex_cell()->media_height;
}

// Takes 64 bits so that callers can add before clamping: 32760 raised by 10 arrives as 32770 and
// becomes 32767.
int16_t clamp_mesh_height(int64_t height)
{
	return int16_t(std::clamp<int64_t>(height, INT16_MIN, INT16_MAX));
}

void set_selected_heights(int32_t height)
{
	for_each_selected_vertex(
		[height](int32_t x, int32_t y)
		{
			set_mesh_point_height(x, y, clamp_mesh_height(height));
			// The current vertex ends on the last one visited, so get_current_height then answers
			// with the height just set. Raising and jittering leave it where it was.
			set_current_mesh_vertex({int16_t(x), int16_t(y)});
		});
}

void set_selected_media_heights(int32_t height)
{
	for_each_selected_vertex(
		[height](int32_t x, int32_t y)
		{
			set_mesh_point_media_height(x, y, clamp_mesh_height(height));
			set_current_mesh_vertex({int16_t(x), int16_t(y)});
		});
}

void raise_selected_vertices(int32_t delta)
{
	for_each_selected_vertex([delta](int32_t x, int32_t y)
		{ set_mesh_point_height(x, y, clamp_mesh_height(int64_t(get_mesh_cell(x, y)->height) + delta)); });
}

void jitter_selected_vertices(int32_t amount)
{
	for_each_selected_vertex(
		[amount](int32_t x, int32_t y)
		{
			int64_t range = 2 * int64_t(amount);
			// Scales 16 random bits to 0..range - 1; taking amount off below gives -amount..amount
			// - 1. For amount 10, 0 gives -10, 0x8000 gives 0 and 0xFFFF gives 19 - 10 = 9. An
			// amount of 0 leaves the height as it is.
			int64_t r = range > 0 ? (range * int64_t(local_random() & 0xFFFF)) >> 16 : 0;
			set_mesh_point_height(x, y, clamp_mesh_height(int64_t(get_mesh_cell(x, y)->height) + r - amount));
		});
}

void draw_mesh_selection(bitmap_definition *destination)
{
	surface_list *list = get_render_surface_list();
	if (!destination || !list || !mesh_selection_globals.selection || !mesh_is_loaded()) return;
	rectangle2d clip;
	set_rectangle2d(&clip, 0, 0, destination->width, destination->height);
	for (render_surface *surface = list->first_surface; surface; surface = surface->next)
	{
		// The cast below relies on this test, as the list holds surfaces of other kinds as well.
		if (surface->shape != _surface_shape_triangle || surface->routine != _rasterize_landscape_triangle) continue;
		if (surface->flags & (_surface_excluded_flag | _surface_reflected_flag)) continue;
		draw_triangle_selection(destination, &clip, reinterpret_cast<const landscape_triangle_surface *>(surface));
	}
}
