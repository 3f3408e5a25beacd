#include "scarwick/mesh_tools/mesh_utilities.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/map/markers.h"
#include "engine/map/media_coverage.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_lod.h"
#include "engine/map/objects.h"
#include "engine/simulation/world_effects/mesh_effects.h"
#include "map_actions/map_actions.h"
#include "scarwick/mesh_tools/mesh_selection.h"
#include "scarwick/pictures/shadow_map_utils.h"
#include "scarwick/scarwick_shell.h"

namespace
{
enum
{
	// Cells beyond the vertex whose detail blocks are recomputed (one block).
	LOD_CELL_MARGIN = 2
};

struct mesh_utilities_globals_data
{
	int16_t mesh_edge_raise_amount = DEFAULT_MESH_EDGE_RAISE_AMOUNT;
};

mesh_utilities_globals_data mesh_utilities_globals;

// Peg points: where the old cells stay along x and along y.
enum peg_side : int8_t
{
	_peg_low,
	_peg_centre,
	_peg_high
};

constexpr peg_side peg_sides[NUMBER_OF_MESH_PEG_POINTS][2] = {{_peg_high, _peg_low}, {_peg_high, _peg_centre},
	{_peg_high, _peg_high}, {_peg_centre, _peg_low}, {_peg_centre, _peg_centre}, {_peg_centre, _peg_high},
	{_peg_low, _peg_low}, {_peg_low, _peg_centre}, {_peg_low, _peg_high}};

bool marker_type_has_world_object(int16_t type)
{
	// Models and model animations keep their own pools' indexes in object_index.
	return type != _marker_model && type != _marker_model_animation;
}

// The marker whose thing is this world object, or null.
marker_data *find_marker_of_object(int16_t object_index, const object_data *object)
{
	int32_t count;
	marker_data *markers = get_mesh_markers(&count);
	for (int32_t i = 0; i < count; ++i)
	{
		marker_data *marker = &markers[i];
		if (marker_type_has_world_object(marker->type) && marker->object_index == object_index &&
			marker->object_identifier == object->identifier)
			return marker;
	}
	return nullptr;
}

// The vertices x0..x1, y0..y1 (inclusive) changed height.
void update_vertices_cells(int32_t x0, int32_t y0, int32_t x1, int32_t y1, bool objects)
{
	int32_t i0 = std::max(0, x0 - 1), i1 = std::min(x1 + 1, get_mesh_width() - 1);
	int32_t j0 = std::max(0, y0 - 1), j1 = std::min(y1 + 1, get_mesh_height() - 1);
	for (int32_t j = j0; j <= j1; ++j)
	{
		for (int32_t i = i0; i <= i1; ++i)
		{
			calculate_mesh_cell_normals(i, j);
			if (objects) update_cell_object_heights(i, j);
			update_cell_media_terrain_types(i, j);
		}
	}
	// A block's edge flags are joined with its neighbours' across each shared
	// edge; recomputing one block further than the height change reaches
	// clears the flags the old heights lent them, so the result is the one a
	// whole-map rebuild would give.
	update_mesh_lod_data(x0 - LOD_CELL_MARGIN, y0 - LOD_CELL_MARGIN, x1 + LOD_CELL_MARGIN, y1 + LOD_CELL_MARGIN);
}

void update_vertex_cells(int32_t x, int32_t y, bool objects)
{
	update_vertices_cells(x, y, x, y, objects);
}

void offset_point(world_point3d *point, int32_t dx, int32_t dy)
{
	point->x += dx * WORLD_UNITS_PER_MESH_CELL;
	point->y += dy * WORLD_UNITS_PER_MESH_CELL;
}

bool point_inside_cells(
	const world_point3d *point, int32_t first_column, int32_t columns, int32_t first_row, int32_t rows)
{
	int64_t x = point->x, y = point->y;
	return x >= int64_t(first_column) * WORLD_UNITS_PER_MESH_CELL &&
		x < int64_t(first_column + columns) * WORLD_UNITS_PER_MESH_CELL &&
		y >= int64_t(first_row) * WORLD_UNITS_PER_MESH_CELL &&
		y < int64_t(first_row + rows) * WORLD_UNITS_PER_MESH_CELL;
}

// Things made from markers are taken down before the cells move and made
// again on the moved ground (a placed model marks the cells it stands on).
void destroy_marker_instances(void)
{
	int32_t count;
	marker_data *markers = get_mesh_markers(&count);
	for (int32_t i = 0; i < count; ++i)
	{
		const marker_type_definition *row = get_marker_type_definition(markers[i].type);
		if (!row->destructor || !row->creation || markers[i].object_index == NONE) continue;
		delete_marker_instance(&markers[i]);
		markers[i].object_index = markers[i].object_identifier = int16_t(NONE);
	}
}

void create_marker_instances(void)
{
	int32_t count;
	marker_data *markers = get_mesh_markers(&count);
	for (int32_t i = 0; i < count; ++i)
	{
		const marker_type_definition *row = get_marker_type_definition(markers[i].type);
		if (row->creation && markers[i].object_index == NONE) new_marker_instance(markers[i].type, &markers[i]);
	}
}

// Every marker moves by (dx, dy) cells.
void offset_all_markers(int32_t dx, int32_t dy)
{
	int32_t count;
	marker_data *markers = get_mesh_markers(&count);
	for (int32_t i = 0; i < count; ++i) offset_point(&markers[i].location, dx, dy);
}

// Every world object moves by (dx, dy) cells; those that would leave the new
// grid are deleted while the old lists still hold them.
void offset_world_objects(int32_t dx, int32_t dy, int32_t width, int32_t height)
{
	data_array *objects = get_object_data_array();
	if (!objects->data || objects->count == NONE) return;
	for (int32_t i = 0; i < objects->count; ++i)
	{
		object_data *object = get_object_if_used(int16_t(i));
		if (!object || (object->flags & _object_parasitic_flag)) continue;
		world_point3d moved = object->location.location;
		offset_point(&moved, dx, dy);
		if (!point_inside_cells(&moved, 0, width, 0, height)) delete_object(int16_t(i));
	}
	for (int32_t i = 0; i < objects->count; ++i)
		if (object_data *object = get_object_if_used(int16_t(i))) offset_point(&object->location.location, dx, dy);
}

// The one road of shift and resize: a new grid of width x height cells gets
// the copy_width x copy_height block of old cells from (source_x, source_y)
// at (destination_x, destination_y); everything standing on the map moves
// with its ground.
bool move_mesh_cells(int32_t width, int32_t height, int32_t destination_x, int32_t destination_y, int32_t source_x,
	int32_t source_y, int32_t copy_width, int32_t copy_height)
{
	int64_t size = int64_t(width) * height * int64_t(sizeof(mesh_cell));
	auto *cells = size <= INT32_MAX ? static_cast<mesh_cell *>(new_checked_pointer_here(int32_t(size))) : nullptr;
	if (!cells)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%lld bytes for new mesh cells", (long long)size);
		return false;
	}
	std::memset(cells, 0, size_t(size));
	// What shock waves changed is put back while it still names these cells.
	restore_mesh_effect_changes();
	for (int64_t i = 0; i < int64_t(width) * height; ++i)
	{
		cells[i].object_list_head = int16_t(NONE);
		cells[i].flags = NEW_MESH_CELL_TERRAIN;
	}
	int32_t old_width = get_mesh_width();
	const mesh_cell *old_cells = get_mesh_cells();
	for (int32_t j = 0; j < copy_height; ++j)
	{
		for (int32_t i = 0; i < copy_width; ++i)
		{
			mesh_cell *cell = &cells[int64_t(destination_y + j) * width + destination_x + i];
			*cell = old_cells[int64_t(source_y + j) * old_width + source_x + i];
			cell->object_list_head = int16_t(NONE);
		}
	}

	int32_t dx = destination_x - source_x, dy = destination_y - source_y;
	destroy_marker_instances();
	offset_all_markers(dx, dy);
	offset_world_objects(dx, dy, width, height);
	replace_mesh_cells(cells, width, height);
	// Normals and flags along the new edges, and every object's list.
	update_mesh_cells(0, 0, width, height);
	delete_markers_outside(0, height, 0, width);
	create_marker_instances();
	mark_document_changed();
	return true;
}

// The media coverage region of a map of old_width x old_height texels,
// moved by (dx, dy) texels onto a map of width x height texels, read and
// written by the map's own rule. A damaged old region moves as no coverage.
std::vector<uint16_t> move_media_coverage(const uint16_t *words, int32_t word_count, int32_t old_width,
	int32_t old_height, int32_t width, int32_t height, int32_t dx, int32_t dy)
{
	std::vector<uint8_t> old_covered, covered(size_t(width) * size_t(height), 0);
	char reason[TEMPORARY_TEXT_SIZE];
	if (decode_media_coverage_region(words, word_count, old_width, old_height, &old_covered, reason))
	{
		for (int32_t y = std::max(dy, 0); y < std::min(height, old_height + dy); ++y)
		{
			const uint8_t *from = old_covered.data() + size_t(y - dy) * size_t(old_width);
			uint8_t *to = covered.data() + size_t(y) * size_t(width);
			for (int32_t x = std::max(dx, 0); x < std::min(width, old_width + dx); ++x) to[x] = from[x - dx];
		}
	}
	return encode_media_coverage_region(covered.data(), width, height);
}

int32_t peg_offset(peg_side side, int32_t change)
{
	switch (side)
	{
	case _peg_low: return 0;
	case _peg_centre: return change / 2;
	default: return change;
	}
}
}

// Vertices ---------------------------------------------------------------------

void set_mesh_point_height(int32_t x, int32_t y, int16_t height)
{
	get_mesh_cell(x, y)->height = height;
	update_mesh_around_vertex(x, y);
}

void set_mesh_point_media_height(int32_t x, int32_t y, int16_t media_height)
{
	get_mesh_cell(x, y)->media_height = media_height;
	update_mesh_around_vertex(x, y);
}

void set_mesh_point_height_only(int32_t x, int32_t y, int16_t height)
{
	get_mesh_cell(x, y)->height = height;
	update_mesh_around_vertex_without_objects(x, y);
}

void update_mesh_around_vertex(int32_t x, int32_t y)
{
	update_vertex_cells(x, y, true);
}

void update_mesh_around_vertex_without_objects(int32_t x, int32_t y)
{
	update_vertex_cells(x, y, false);
}

void update_mesh_around_vertices(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
	if (x0 >= x1 || y0 >= y1) return;
	update_vertices_cells(x0, y0, x1 - 1, y1 - 1, true);
}

void update_mesh_around_vertices_without_objects(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
	if (x0 >= x1 || y0 >= y1) return;
	update_vertices_cells(x0, y0, x1 - 1, y1 - 1, false);
}

void update_cell_object_heights(int32_t x, int32_t y)
{
	const mesh_cell *cell = get_mesh_cell(x, y);
	for (int16_t index = cell->object_list_head; index != NONE;)
	{
		object_data *object = get_object(index);
		bool on_media = (cell->flags & _mesh_cell_media_flags) && (object->flags & _object_floats_flag);
		world_point2d point = {object->location.location.x, object->location.location.y};
		object->location.location.z =
			get_mesh_point_height(&point, on_media ? _mesh_height_media : _mesh_height_ground);
		if (marker_data *marker = find_marker_of_object(index, object))
		{
			marker->location = object->location.location;
			marker->placement[0] = int16_t(object->location.facing);
			marker->placement[1] = object->location.elevation;
		}
		index = object->next_object;
	}
}

void update_all_media_terrain_types(void)
{
	for (int32_t y = 0; y < get_mesh_height(); ++y)
		for (int32_t x = 0; x < get_mesh_width(); ++x) update_cell_media_terrain_types(x, y);
}

// The Mesh menu --------------------------------------------------------------------

void make_cell_impassable(int32_t x, int32_t y)
{
	mesh_cell *cell = get_mesh_cell(x, y);
	cell->flags = uint16_t((cell->flags & 0xFF00) | 0x00FF);
}

void make_mesh_edges_impassable(void)
{
	int32_t width = get_mesh_width(), height = get_mesh_height();
	const int32_t rows[] = {0, 1, height - 4, height - 3, height - 2, height - 1};
	const int32_t columns[] = {0, 1, width - 4, width - 3, width - 2, width - 1};
	for (int32_t y : rows)
		for (int32_t x = 0; x < width; ++x) make_cell_impassable(x, y);
	for (int32_t x : columns)
		for (int32_t y = 0; y < height; ++y) make_cell_impassable(x, y);
}

void raise_mesh_edges(int16_t height)
{
	int32_t width = get_mesh_width(), rows = get_mesh_height();
	for (int32_t y : {0, rows - 1, rows - 2})
		for (int32_t x = 0; x < width; ++x) set_mesh_point_height(x, y, height);
	for (int32_t y = 1; y <= rows - 2; ++y)
		for (int32_t x : {0, width - 1, width - 2}) set_mesh_point_height(x, y, height);
}

void set_all_media_heights(int16_t media_height)
{
	for (int32_t y = 0; y < get_mesh_height(); ++y)
		for (int32_t x = 0; x < get_mesh_width(); ++x) set_mesh_point_media_height(x, y, media_height);
}

bool rebuild_mesh_lod_data(void)
{
	int32_t size = (get_mesh_width() & ~1) * (get_mesh_height() / 2);
	int32_t words;
	get_mesh_lod_data(&words);
	if (words * 2 != size) discard_mesh_lod_data();
	if (!allocate_mesh_lod_data()) return false;
	update_mesh_lod_data(0, 0, get_mesh_width(), get_mesh_height());
	return true;
}

// Shift and resize ---------------------------------------------------------------

bool shift_mesh_cells(int32_t dx, int32_t dy)
{
	int32_t width = get_mesh_width(), height = get_mesh_height();
	int32_t copy_width = std::max(0, width - std::abs(dx)), copy_height = std::max(0, height - std::abs(dy));
	if (copy_width == 0) dx = dx < 0 ? -width : width;
	if (copy_height == 0) dy = dy < 0 ? -height : height;
	bool moved = move_mesh_cells(
		width, height, std::max(dx, 0), std::max(dy, 0), std::max(-dx, 0), std::max(-dy, 0), copy_width, copy_height);
	// The level of detail follows the moved ground.
	int32_t words;
	if (moved && get_mesh_lod_data(&words)) update_mesh_lod_data(0, 0, width, height);
	return moved;
}

bool shift_mesh_and_markers(int32_t dx, int32_t dy)
{
	// Markers move with the cells inside shift_mesh_cells; the map actions'
	// points follow them once the cells have moved.
	if (!shift_mesh_cells(dx, dy)) return false;
	offset_map_action_points(dx * WORLD_UNITS_PER_MESH_CELL, dy * WORLD_UNITS_PER_MESH_CELL);
	return true;
}

void get_mesh_peg_offsets(int16_t peg_point, int32_t old_width, int32_t old_height, int32_t new_width,
	int32_t new_height, int32_t *destination_x, int32_t *destination_y, int32_t *source_x, int32_t *source_y)
{
	vassert(peg_point >= 0 && peg_point < NUMBER_OF_MESH_PEG_POINTS,
		"peg_point >= 0 && peg_point < NUMBER_OF_MESH_PEG_POINTS");
	const peg_side *sides = peg_sides[peg_point];
	*destination_x = new_width > old_width ? peg_offset(sides[0], new_width - old_width) : 0;
	*source_x = new_width < old_width ? peg_offset(sides[0], old_width - new_width) : 0;
	*destination_y = new_height > old_height ? peg_offset(sides[1], new_height - old_height) : 0;
	*source_y = new_height < old_height ? peg_offset(sides[1], old_height - new_height) : 0;
}

bool resize_mesh(int32_t width, int32_t height, int16_t peg_point)
{
	vassert(peg_point >= 0 && peg_point < NUMBER_OF_MESH_PEG_POINTS,
		"peg_point >= 0 && peg_point < NUMBER_OF_MESH_PEG_POINTS");
	assertion(width > 0 && height > 0 && width % MESH_SIZE_UNIT == 0 && height % MESH_SIZE_UNIT == 0);
	int32_t old_width = get_mesh_width(), old_height = get_mesh_height();
	int32_t destination_x, destination_y, source_x, source_y;
	get_mesh_peg_offsets(
		peg_point, old_width, old_height, width, height, &destination_x, &destination_y, &source_x, &source_y);
	// The landscape and the coverage are read while they still have the old size.
	landscape_picture picture;
	take_landscape_picture(&picture);
	int32_t coverage_words;
	const uint16_t *coverage = get_mesh_media_coverage(&coverage_words);
	std::vector<uint16_t> old_coverage(coverage, coverage + coverage_words);
	if (!move_mesh_cells(width, height, destination_x, destination_y, source_x, source_y, std::min(width, old_width),
			std::min(height, old_height)))
		return false;
	int32_t shift_x = destination_x - source_x, shift_y = destination_y - source_y;
	// The landscape's pictures, the water's coverage and the level of detail
	// follow the ground they belong to, so the map draws as before around it.
	bool rebuilt = rebuild_landscape_collection(picture, shift_x, shift_y);
	// Handing the renderer its coverage also hands it the reloaded landscape's tables.
	std::vector<uint16_t> moved_coverage = old_coverage.empty()
		? std::vector<uint16_t>()
		: move_media_coverage(old_coverage.data(), int32_t(old_coverage.size()), old_width * MAP_BITMAP_PIXELS_PER_CELL,
			  old_height * MAP_BITMAP_PIXELS_PER_CELL, width * MAP_BITMAP_PIXELS_PER_CELL,
			  height * MAP_BITMAP_PIXELS_PER_CELL, shift_x * MAP_BITMAP_PIXELS_PER_CELL,
			  shift_y * MAP_BITMAP_PIXELS_PER_CELL);
	set_mesh_media_coverage(moved_coverage.data(), int32_t(moved_coverage.size()));
	rebuild_mesh_lod_data();
	// The selection is sized for the old grid: its bits would name other vertices.
	if (get_mesh_selection()) allocate_mesh_selection_for_map();
	return rebuilt;
}

void delete_markers_outside(int32_t first_row, int32_t rows, int32_t first_column, int32_t columns)
{
	int32_t count;
	marker_data *markers = get_mesh_markers(&count);
	std::vector<marker_data> kept;
	kept.reserve(size_t(count));
	for (int32_t i = 0; i < count; ++i)
	{
		marker_data *marker = &markers[i];
		if (point_inside_cells(&marker->location, first_column, columns, first_row, rows))
		{
			kept.push_back(*marker);
			continue;
		}
		const marker_type_definition *row = get_marker_type_definition(marker->type);
		if (row->destructor)
		{
			delete_marker_instance(marker);
		}
		else if (marker_type_has_world_object(marker->type) && marker->object_index != NONE)
		{
			object_data *object = get_object_if_used(marker->object_index);
			if (object && object->identifier == marker->object_identifier) delete_object(marker->object_index);
		}
	}
	if (int32_t(kept.size()) != count) set_mesh_markers(kept.data(), int32_t(kept.size()));
}

void toggle_triangle_media_flag(uint32_t, const world_point2d *point, uint32_t)
{
	int32_t x = point->x >> MESH_CELL_SHIFT, y = point->y >> MESH_CELL_SHIFT;
	mesh_cell *cell = get_mesh_cell(x, y);
	int16_t triangle = get_mesh_point_triangle(point->x, point->y);
	cell->flags ^= (triangle & 1) ? _mesh_cell_second_triangle_media_flag : _mesh_cell_first_triangle_media_flag;
	update_mesh_lod_data(x - LOD_CELL_MARGIN, y - LOD_CELL_MARGIN, x + LOD_CELL_MARGIN, y + LOD_CELL_MARGIN);
	mark_document_changed();
}

int16_t get_mesh_edge_raise_amount(void)
{
	return mesh_utilities_globals.mesh_edge_raise_amount;
}

void set_mesh_edge_raise_amount(int16_t amount)
{
	mesh_utilities_globals.mesh_edge_raise_amount = amount;
}
