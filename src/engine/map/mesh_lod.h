// The mesh's level of detail: one 16-bit word per block of 2 x 2 cells telling
// the renderer which of the block's edges to subdivide (the ground bends
// there, media starts there, or a model blocks a cell) and which of its eight
// triangles carry media. Computed when the editor saves and patched where the
// ground changes while a map runs; every routine does nothing when the map has
// no level-of-detail data.
#pragma once

#include <cstdint>

enum : uint16_t
{
	_mesh_lod_top_edge_flag = 0x0001,
	_mesh_lod_right_edge_flag = 0x0002,
	_mesh_lod_bottom_edge_flag = 0x0004,
	_mesh_lod_left_edge_flag = 0x0008,
	_mesh_lod_edge_flags = 0x000F,
	// Cells q, r, s, t (top left, top right, bottom right, bottom left) not blocked.
	_mesh_lod_q_open_flag = 0x0010,
	_mesh_lod_r_open_flag = 0x0020,
	_mesh_lod_s_open_flag = 0x0040,
	_mesh_lod_t_open_flag = 0x0080,
	// Triangles carrying media.
	_mesh_lod_q_second_media_flag = 0x0100,
	_mesh_lod_r_first_media_flag = 0x0200,
	_mesh_lod_r_second_media_flag = 0x0400,
	_mesh_lod_s_second_media_flag = 0x0800,
	_mesh_lod_s_first_media_flag = 0x1000,
	_mesh_lod_t_second_media_flag = 0x2000,
	_mesh_lod_t_first_media_flag = 0x4000,
	_mesh_lod_q_first_media_flag = 0x8000,
	_mesh_lod_open_and_covered_flags = 0xFFF0,
	// Ground bending by more than this over three vertices in a line.
	MESH_LOD_BEND_THRESHOLD = 128
};

void calculate_mesh_lod_block(int32_t bx, int32_t by, uint16_t *word);
// Recomputes the blocks touched by the cell rectangle (corners in any order)
// and a margin of one block, then reconciles their shared edges.
void update_mesh_lod_data(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// Marks the blocks covering the cell rectangle as fully subdivided.
void invalidate_mesh_lod_data(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
void propagate_mesh_lod_edges(int32_t bx, int32_t by, uint16_t *data, int32_t blocks_per_row);
