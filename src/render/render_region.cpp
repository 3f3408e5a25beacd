/*
 * Picks the stretch of mesh a frame covers, a window of up to 64 × 64 cells ahead of the eye, and
 * records which columns of each row belong to it. find_visible_mesh_region places the window,
 * floods it breadth first and turns the cells reached into row spans, with an empty vertex cache
 * for the mesh to fill. world_point_in_visible_region then tests points against those spans. A
 * shift by 9 turns world units into cells of 512.
 */
#include "render/render_region.h"

#include <algorithm>
#include <cstring>

#include "cseries/assertions.h"
#include "engine/map/mesh.h"
#include "engine/graphics/view.h"
#include "render/render.h"

namespace
{
enum
{
	RENDER_FILL_QUEUE_SIZE = 512,
	// Window cells the walk may queue: two short of the window's edge, so the
	// two-cell blocks of the mesh, rounded outward, stay inside it.
	REGION_WALK_MARGIN = 3,
	// Ahead of the eye: the window's centre and the walk's start.
	REGION_CENTRE_DISTANCE = 31,
	REGION_START_DISTANCE = 3072
};

struct fill_node
{
	int16_t x, y;
	int16_t flags; // always 0
};

// The window's size along one axis: 64 cells, or the whole mesh when it is
// smaller, so that no part of the window lies outside the mesh.
int32_t region_window_size(int32_t mesh_size)
{
	return std::clamp<int32_t>(mesh_size, 0, MAXIMUM_MESH_REGION_WIDTH);
}

// trig belongs to the heading behind the eye, so subtracting it moves the centre forward 31 cells;
// half a window less gives the corner. Eye in cell 100 with trig -16384: 100 + 31 - 32 = 99, made
// even to 98. The limits then hold the corner between 0 and the mesh size less 64, or at 0 on a
// smaller mesh.
int16_t region_origin(int32_t eye, int16_t trig, int32_t mesh_size)
{
	int32_t origin = (eye >> 9) - ((int32_t(trig) * REGION_CENTRE_DISTANCE) >> 14) - MAXIMUM_MESH_REGION_WIDTH / 2;
	origin = std::max(origin, 0) & ~1;
	return int16_t(std::min(origin, std::max(mesh_size - MAXIMUM_MESH_REGION_WIDTH, 0)));
}
} // namespace

int32_t get_mesh_region_window_width(void)
{
	return region_window_size(get_mesh_width());
}

int32_t get_mesh_region_window_height(void)
{
	return region_window_size(get_mesh_height());
}

mesh_region *find_visible_mesh_region(const view_data *view)
{
	mesh_region *region = static_cast<mesh_region *>(render_malloc(int32_t(sizeof(mesh_region))));
	mesh_region_row *rows =
		static_cast<mesh_region_row *>(render_malloc(int32_t(sizeof(mesh_region_row)) * MAXIMUM_MESH_REGION_WIDTH));
	constexpr int32_t cache_size =
		int32_t(sizeof(render_vertex *)) * MAXIMUM_MESH_REGION_WIDTH * MAXIMUM_MESH_REGION_WIDTH;
	region->vertex_cache = static_cast<render_vertex **>(render_malloc(cache_size));
	// A null entry means the vertex has not been made yet. draw_mesh_block_row tests for exactly
	// that, so the pool memory must be zeroed.
	std::memset(region->vertex_cache, 0, size_t(cache_size));

	const int32_t window_width = get_mesh_region_window_width(), window_height = get_mesh_region_window_height();
	const world_point3d &eye = view->eye.location;
	angle facing = view->eye.facing;
	angle behind = angle(facing + NUMBER_OF_ANGLES / 2);
	region->origin_x = region_origin(eye.x, cosine(behind), get_mesh_width());
	region->origin_y = region_origin(eye.y, sine(behind), get_mesh_height());
	region->left = region->origin_x;
	region->right = int16_t(region->origin_x + window_width - 1);
	region->first_row = region->origin_y;
	region->end_row = int16_t(region->origin_y + window_height - 1);
	// Reversed limits let the first cell reached set both ends, and an end still negative after
	// the walk marks an unreached row.
	for (int32_t i = 0; i < MAXIMUM_MESH_REGION_WIDTH; ++i) rows[i] = {INT16_MAX, INT16_MIN};

	// A breadth-first walk from the cell six cells ahead of the eye.
	uint64_t marks[MAXIMUM_MESH_REGION_WIDTH] = {};
	fill_node queue[RENDER_FILL_QUEUE_SIZE];
	int32_t read = 0, write = 0;
	int32_t start_x = ((eye.x + ((int32_t(cosine(facing)) * REGION_START_DISTANCE) >> 14)) >> 9) - region->origin_x;
	int32_t start_y = ((eye.y + ((int32_t(sine(facing)) * REGION_START_DISTANCE) >> 14)) >> 9) - region->origin_y;
	start_x = std::clamp(start_x, 0, window_width - 1);
	start_y = std::clamp(start_y, 0, window_height - 1);
	queue[write++] = {int16_t(start_x), int16_t(start_y), 0};
	// Each row's marks are one 64-bit word with a bit per column, so the window cannot exceed 64
	// columns without wider marks.
	marks[start_y] |= uint64_t(1) << start_x;

	constexpr int16_t steps[8][2] = {{1, 1}, {1, -1}, {-1, -1}, {-1, 1}, {0, 1}, {1, 0}, {0, -1}, {-1, 0}};
	const int32_t last_x = window_width - REGION_WALK_MARGIN, last_y = window_height - REGION_WALK_MARGIN;
	while (read != write)
	{
		fill_node node = queue[read];
		read = (read + 1) % RENDER_FILL_QUEUE_SIZE;
		vassert(node.x >= 0 && node.y >= 0 && node.x < MAXIMUM_MESH_REGION_WIDTH && node.y < MAXIMUM_MESH_REGION_WIDTH,
			"node->x>=0 && node->y>=0 && node->x<MAXIMUM_MESH_REGION_WIDTH && node->y<MAXIMUM_MESH_REGION_WIDTH");
		mesh_region_row &row = rows[node.y];
		int16_t column = int16_t(region->origin_x + node.x);
		row.start = std::min(row.start, column);
		row.end = std::max(row.end, column);

		for (const auto &step : steps)
		{
			int32_t x = node.x + step[0], y = node.y + step[1];
			// Only the margin and the marks stop the walk, not the terrain: along a 64-cell side
			// it queues cells 0 to 61. The range tests must come before marks is indexed.
			if (x < 0 || y < 0 || x > last_x || y > last_y || (marks[y] & (uint64_t(1) << x))) continue;
			queue[write] = {int16_t(x), int16_t(y), 0};
			write = (write + 1) % RENDER_FILL_QUEUE_SIZE;
			// Marking a cell when it is queued, not when it is read, keeps its other neighbours
			// from queueing it again.
			marks[y] |= uint64_t(1) << x;
			if (write == read) print_debug_message("overflowed render fill queue");
		}
	}

	int32_t first = NONE, last = NONE;
	for (int32_t i = 0; i < MAXIMUM_MESH_REGION_WIDTH; ++i)
	{
		region->left = std::min(region->left, rows[i].start);
		region->right = std::max(region->right, rows[i].end);
		if (rows[i].end < 0)
		{
			rows[i] = {0, 0};
			continue;
		}
		if (first == NONE) first = i;
		last = i;
	}
	// The start cell is always reached.
	region->first_row = int16_t(region->origin_y + first);
	region->end_row = int16_t(region->origin_y + last);
	// Readers index rows by mesh row minus first_row, so the pointer has to skip the unreached
	// rows at the top.
	region->rows = rows + first;
	return region;
}

bool world_point_in_visible_region(const world_point2d *point, const mesh_region *region)
{
	// The row test must precede the lookup, as rows only covers the region. With first_row 40, a y
	// of 21000 is row 41 and reads rows[1].
	int32_t row = point->y >> 9, column = point->x >> 9;
	if (row < region->first_row || row >= region->end_row) return false;
	const mesh_region_row &span = region->rows[row - region->first_row];
	return column >= span.start && column < span.end;
}
