/*
 * Keeps one word of detail flags for each block of 2 x 2 cells, telling which of the block's edges
 * need their middle vertex and which of its cells are open or covered by media. A word is first
 * computed from the block's own heights and cell flags, then edges are matched with the neighbours
 * so that both sides of a shared edge are subdivided alike. Updating a region does both steps in
 * separate passes; invalidating one simply turns on its edges without looking at the ground.
 */
#include "engine/map/mesh_lod.h"

#include <algorithm>
#include <cstdlib>

#include "engine/map/mesh.h"

namespace
{
struct lod_grid
{
	uint16_t *data;
	int32_t blocks_per_row;
	int32_t rows;
};

// Null data when the map has none.
lod_grid get_lod_grid(void)
{
	int32_t words;
	uint16_t *data = mesh_is_loaded() ? get_mesh_lod_data(&words) : nullptr;
	// Halving drops an odd last column or row of cells, which then belongs to no block.
	return {data, get_mesh_width() / 2, get_mesh_height() / 2};
}

int32_t ground_height(int32_t x, int32_t y)
{
	return get_mesh_cell(x, y)->height;
}

bool bends(int32_t first, int32_t second, int32_t middle)
{
	// Compares twice the middle's distance from the straight line between the ends, which avoids a
	// division. Ends of 10 and 20 with a middle of 18 give |30 - 36| = 6, for a point 3 above the
	// line.
	return std::abs(first + second - 2 * middle) > MESH_LOD_BEND_THRESHOLD;
}

int32_t clamp_block(int32_t value, int32_t count)
{
	// Needs a count of at least 1, or the bounds would be reversed.
	return std::clamp(value, 0, count - 1);
}

uint16_t block_word(const lod_grid &grid, int32_t bx, int32_t by)
{
	// Blocks off the map read as having no flags, so the map's border never forces an edge.
	if (bx < 0 || by < 0 || bx >= grid.blocks_per_row || by >= grid.rows) return 0;
	return grid.data[by * grid.blocks_per_row + bx];
}
}

void calculate_mesh_lod_block(int32_t bx, int32_t by, uint16_t *word)
{
	int32_t x = 2 * bx, y = 2 * by;
	// The far vertices of the last blocks would lie outside the map. In a map 64 cells wide, block
	// 31 starts at x = 62 and its x2 becomes 63, the same column as its middle.
	int32_t x2 = std::min(x + 2, get_mesh_width() - 1), y2 = std::min(y + 2, get_mesh_height() - 1);
	auto h = ground_height;
	// Edges are only gathered at first; the final step may clear them all again, so it has to stay
	// last.
	uint16_t bits = 0;

	if (bends(h(x2, y), h(x, y), h(x + 1, y))) bits |= _mesh_lod_top_edge_flag;
	if (bends(h(x2, y), h(x2, y2), h(x2, y + 1))) bits |= _mesh_lod_right_edge_flag;
	if (bends(h(x2, y2), h(x, y2), h(x + 1, y2))) bits |= _mesh_lod_bottom_edge_flag;
	if (bends(h(x, y), h(x, y2), h(x, y + 1))) bits |= _mesh_lod_left_edge_flag;
	// The centre vertex lies on no outer edge, so a bend through it, down or across, turns on all
	// four.
	if (bends(h(x + 1, y), h(x + 1, y2), h(x + 1, y + 1))) bits |= _mesh_lod_edge_flags;
	if (bends(h(x, y + 1), h(x2, y + 1), h(x + 1, y + 1))) bits |= _mesh_lod_edge_flags;

	// The cells run clockwise from the top left: q, r, s, t. A blocked cell subdivides the two
	// outer edges it touches, and an open one sets its open flag instead.
	uint16_t q = get_mesh_cell(x, y)->flags, r = get_mesh_cell(x + 1, y)->flags;
	uint16_t s = get_mesh_cell(x + 1, y + 1)->flags, t = get_mesh_cell(x, y + 1)->flags;
	auto blocked = [](uint16_t flags) { return flags & _mesh_cell_blocked_by_model_flag; };
	bits |= blocked(q) ? _mesh_lod_top_edge_flag | _mesh_lod_left_edge_flag : _mesh_lod_q_open_flag;
	bits |= blocked(r) ? _mesh_lod_top_edge_flag | _mesh_lod_right_edge_flag : _mesh_lod_r_open_flag;
	bits |= blocked(s) ? _mesh_lod_right_edge_flag | _mesh_lod_bottom_edge_flag : _mesh_lod_s_open_flag;
	bits |= blocked(t) ? _mesh_lod_bottom_edge_flag | _mesh_lod_left_edge_flag : _mesh_lod_t_open_flag;

	const uint16_t first = _mesh_cell_first_triangle_media_flag, second = _mesh_cell_second_triangle_media_flag;
	if (q & second) bits |= _mesh_lod_q_second_media_flag;
	if (r & first) bits |= _mesh_lod_r_first_media_flag;
	if (r & second) bits |= _mesh_lod_r_second_media_flag;
	if (s & second) bits |= _mesh_lod_s_second_media_flag;
	if (s & first) bits |= _mesh_lod_s_first_media_flag;
	if (t & second) bits |= _mesh_lod_t_second_media_flag;
	if (t & first) bits |= _mesh_lod_t_first_media_flag;
	if (q & first) bits |= _mesh_lod_q_first_media_flag;

	// Media starting along an edge subdivides it.
	if (bits & (_mesh_lod_q_second_media_flag | _mesh_lod_r_first_media_flag)) bits |= _mesh_lod_top_edge_flag;
	if (bits & (_mesh_lod_r_second_media_flag | _mesh_lod_s_second_media_flag)) bits |= _mesh_lod_right_edge_flag;
	if (bits & (_mesh_lod_s_first_media_flag | _mesh_lod_t_second_media_flag)) bits |= _mesh_lod_bottom_edge_flag;
	if (bits & (_mesh_lod_t_first_media_flag | _mesh_lod_q_first_media_flag)) bits |= _mesh_lod_left_edge_flag;

	// A block fully open and fully under media is one flat surface.
	if ((bits & _mesh_lod_open_and_covered_flags) == _mesh_lod_open_and_covered_flags)
		bits = uint16_t(bits & ~_mesh_lod_edge_flags);
	*word = bits;
}

void propagate_mesh_lod_edges(int32_t bx, int32_t by, uint16_t *data, int32_t blocks_per_row)
{
	lod_grid grid = {data, blocks_per_row, get_mesh_height() / 2};
	if (!data || bx < 0 || by < 0 || bx >= grid.blocks_per_row || by >= grid.rows) return;
	// Bits are only added, and each mirrors one the neighbour already has. Nothing is passed on
	// further, so one pass in whatever order is enough.
	uint16_t &word = data[by * blocks_per_row + bx];
	if (block_word(grid, bx, by - 1) & _mesh_lod_bottom_edge_flag) word |= _mesh_lod_top_edge_flag;
	if (block_word(grid, bx + 1, by) & _mesh_lod_left_edge_flag) word |= _mesh_lod_right_edge_flag;
	if (block_word(grid, bx, by + 1) & _mesh_lod_top_edge_flag) word |= _mesh_lod_bottom_edge_flag;
	if (block_word(grid, bx - 1, by) & _mesh_lod_right_edge_flag) word |= _mesh_lod_left_edge_flag;
}

void update_mesh_lod_data(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
	lod_grid grid = get_lod_grid();
	if (!grid.data) return;
	// The corners may come in either order. One block more is taken on each side because
	// neighbours share vertices: a change at cell x = 10 belongs to block 5 but is also the right
	// end of block 4, so blocks 4 to 6 are redone.
	int32_t bx0 = clamp_block(std::min(x0, x1) / 2 - 1, grid.blocks_per_row);
	int32_t bx1 = clamp_block(std::max(x0, x1) / 2 + 1, grid.blocks_per_row);
	int32_t by0 = clamp_block(std::min(y0, y1) / 2 - 1, grid.rows);
	int32_t by1 = clamp_block(std::max(y0, y1) / 2 + 1, grid.rows);
	for (int32_t by = by0; by <= by1; ++by)
		for (int32_t bx = bx0; bx <= bx1; ++bx)
			calculate_mesh_lod_block(bx, by, &grid.data[by * grid.blocks_per_row + bx]);
	// Must follow the whole first pass, since calculating a block overwrites its word and would
	// discard edges already matched.
	for (int32_t by = by0; by <= by1; ++by)
		for (int32_t bx = bx0; bx <= bx1; ++bx) propagate_mesh_lod_edges(bx, by, grid.data, grid.blocks_per_row);
}

void invalidate_mesh_lod_data(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
	lod_grid grid = get_lod_grid();
	if (!grid.data) return;
	// Only the blocks holding the cells are taken here: cells 10 to 13 give blocks 5 and 6.
	int32_t bx0 = clamp_block(std::min(x0, x1) / 2, grid.blocks_per_row);
	int32_t bx1 = clamp_block(std::max(x0, x1) / 2, grid.blocks_per_row);
	int32_t by0 = clamp_block(std::min(y0, y1) / 2, grid.rows);
	int32_t by1 = clamp_block(std::max(y0, y1) / 2, grid.rows);
	// The open and media flags stay as last calculated; only the edge flags are raised, until
	// update_mesh_lod_data recomputes the words.
	for (int32_t by = by0; by <= by1; ++by)
		for (int32_t bx = bx0; bx <= bx1; ++bx) grid.data[by * grid.blocks_per_row + bx] |= _mesh_lod_edge_flags;

	const int32_t corners[4][2] = {{bx0 - 1, by0 - 1}, {bx0 - 1, by1 + 1}, {bx1 + 1, by0 - 1}, {bx1 + 1, by1 + 1}};
	for (const auto &corner : corners)
		propagate_mesh_lod_edges(clamp_block(corner[0], grid.blocks_per_row), clamp_block(corner[1], grid.rows),
			grid.data, grid.blocks_per_row);
}
