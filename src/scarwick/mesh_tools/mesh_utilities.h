// The editor's changes to the loaded mesh: single vertices written so that
// everything derived from them around the vertex (normals, the heights of the
// objects standing there, the media terrain types and the level of detail)
// stays in step, the Mesh menu's edge and media commands, and moving or
// resizing the whole cell array with everything that stands on it.
#pragma once

#include <cstdint>

#include "engine/data/world.h"
#include "engine/map/mesh.h"

enum
{
	NUMBER_OF_MESH_PEG_POINTS = 9,
	DEFAULT_MESH_EDGE_RAISE_AMOUNT = 3 * 512,
	// The Shift Mesh && Markers dialog's preset amounts, in cells.
	DEFAULT_MESH_SHIFT_AMOUNT = 16
};

// Writes the vertex's word, then brings the cells around it up to date.
void set_mesh_point_height(int32_t x, int32_t y, int16_t height);
void set_mesh_point_media_height(int32_t x, int32_t y, int16_t media_height);
// For whole-map imports, which place the objects afterwards.
void set_mesh_point_height_only(int32_t x, int32_t y, int16_t height);

// The cells that share the vertex (up to 3 x 3): normals, object heights,
// media terrain types; then the level of detail around it.
void update_mesh_around_vertex(int32_t x, int32_t y);
void update_mesh_around_vertex_without_objects(int32_t x, int32_t y);
// The same for every vertex of the half-open rectangle at once, after their
// heights were written: the painters change thousands of vertices a step, and
// one pass over the cells they share costs a ninth of one pass per vertex.
void update_mesh_around_vertices(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// The same, leaving the objects' heights as they are.
void update_mesh_around_vertices_without_objects(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Every object of the cell's list is put back on the ground (or on the media
// when it floats over a media triangle); its marker follows it.
void update_cell_object_heights(int32_t x, int32_t y);
// Every cell's media terrain types measured again (the mesh's
// `update_cell_media_terrain_types`).
void update_all_media_terrain_types(void);

void make_cell_impassable(int32_t x, int32_t y);
// Two rows and columns at the low sides, four at the high sides.
void make_mesh_edges_impassable(void);
void raise_mesh_edges(int16_t height);
void set_all_media_heights(int16_t media_height);
// Sized for the map and computed over all of it; false (error reported) when
// it could not be allocated.
bool rebuild_mesh_lod_data(void);

// Moves the cells by (dx, dy); cells moved off the map are lost, the cells
// uncovered are empty. Every object and every marker moves with its ground,
// and those moved off the map are deleted, so cell lists always match object
// positions. False (nothing changed) when the new array cannot be allocated.
bool shift_mesh_cells(int32_t dx, int32_t dy);
// The Shift Mesh && Markers command once its amounts are known (in cells, as
// the dialog answers them).
bool shift_mesh_and_markers(int32_t dx, int32_t dy);
// Where the old cells stay when the mesh changes size (peg table).
void get_mesh_peg_offsets(int16_t peg_point, int32_t old_width, int32_t old_height, int32_t new_width,
	int32_t new_height, int32_t *destination_x, int32_t *destination_y, int32_t *source_x, int32_t *source_y);
// Width and height are multiples of 32 cells; a peg outside 0..8 halts. The
// landscape's pictures, the media coverage and the markers stay on their
// ground; the landscape collection's tag is written again at the new size
// and the level of detail rebuilt. False (reported) when the cells could not
// be allocated (nothing changed) or the landscape could not be rebuilt (the
// new cells are in place).
bool resize_mesh(int32_t width, int32_t height, int16_t peg_point);
// Removes every marker (and the thing made from it) whose location lies
// outside the kept cells: x in [first_column, first_column + columns) x 512,
// y likewise.
void delete_markers_outside(int32_t first_row, int32_t rows, int32_t first_column, int32_t columns);

// The Reflection Painting click: flips the media flag of the triangle under
// the point.
void toggle_triangle_media_flag(uint32_t modifiers, const world_point2d *point, uint32_t tick);

int16_t get_mesh_edge_raise_amount(void);
void set_mesh_edge_raise_amount(int16_t amount);
