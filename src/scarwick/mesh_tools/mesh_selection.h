// The mesh selection: the vertices picked with Select Vertex and Select Cell,
// one bit each in a vector of mesh_width x (mesh_height + 1) bits (bit n is
// vertex (n mod width, n div width)), the vertex last clicked, and the
// operations that change the selected vertices' heights.
//
// A click follows the editor's one rule: plain replaces, Shift adds, Alt
// removes. Heights written here are clamped to the 16-bit range, so raising a
// high vertex never wraps it to a deep one.
#pragma once

#include <cstdint>

#include "cseries/bit_vectors.h"
#include "engine/data/world.h"

struct bitmap_definition;

enum
{
	NUMBER_OF_SELECTION_MODES = 2
};

struct mesh_vertex
{
	int16_t x, y;
};

bit_vector *get_mesh_selection(void);
void set_mesh_selection(bit_vector *selection);
// Frees the vector of the last map and makes a cleared one for the map that
// is open; halts when that fails.
void allocate_mesh_selection_for_map(void);
// Frees the vector (leaving a map).
void dispose_mesh_selection(void);
// The vector's length in bits.
uint32_t get_mesh_selection_bit_count(void);
// Makes the vector anew when there is none or it was sized for another map
// (a map opened without the editor's set-up).
void ensure_mesh_selection_for_map(void);

int32_t get_mesh_selection_mode(void);
void set_mesh_selection_mode(int32_t mode);

bool mesh_selection_exists(void);
void select_mesh_vertex_index(uint32_t bit);
void clear_mesh_selection(void);
bool mesh_vertex_is_selected(int32_t x, int32_t y);

void select_mesh_vertex(mesh_vertex vertex, uint32_t modifiers);
void select_cell_corners(const world_point2d *point, uint32_t modifiers);
void select_triangle_vertices(const world_point2d *point, uint32_t modifiers);

void set_current_mesh_vertex(mesh_vertex vertex);
mesh_vertex get_current_mesh_vertex(void);
int16_t get_current_height(void);
int16_t get_current_media_height(void);

// Each visits the selected vertices in bit order; vertices of the extra row
// (which have no cell) are passed over.
void set_selected_heights(int32_t height);
void set_selected_media_heights(int32_t height);
void raise_selected_vertices(int32_t delta);
void jitter_selected_vertices(int32_t amount);
// The height a vertex gets, kept within -32768..32767.
int16_t clamp_mesh_height(int64_t height);

// Yellow stubs along the last frame's mesh triangles at each selected vertex.
void draw_mesh_selection(bitmap_definition *destination);
