// Route search on small hand-made grids: routes are followed leg by leg the
// way a unit follows them (asking again at each next point), every leg is
// checked against the walls by sampling, and the length walked is compared
// with a shortest path the test finds itself. Also: partial routes at the
// window's edge and toward unreachable goals, the no-route answer and its
// retry, clamping, fire, the passable directions and a full node pool.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <queue>
#include <vector>

#include "engine/map/mesh_tag.h"
#include "engine/simulation/routes/path.h"

namespace
{
constexpr uint16_t BLOCKING_TERRAIN = 1;
constexpr uint16_t MASK = 1u << BLOCKING_TERRAIN;
constexpr uint16_t BLOCKED_CELL = BLOCKING_TERRAIN | (BLOCKING_TERRAIN << 4);

struct test_grid
{
	int32_t width, height;
	std::vector<mesh_cell> cells;

	test_grid(int32_t w, int32_t h) : width(w), height(h), cells(size_t(w * h), mesh_cell{})
	{
	}
	mesh_cell &at(int32_t x, int32_t y)
	{
		return cells[size_t(y * width + x)];
	}
	void block(int32_t x, int32_t y)
	{
		at(x, y).flags = BLOCKED_CELL;
	}
	bool blocked(int32_t x, int32_t y) const
	{
		return x < 0 || y < 0 || x >= width || y >= height || cells[size_t(y * width + x)].flags == BLOCKED_CELL;
	}
	bool burning(int32_t x, int32_t y) const
	{
		return cells[size_t(y * width + x)].flags & _mesh_cell_burning_flag;
	}
	path_grid grid(void) const
	{
		return path_grid{cells.data(), width, height};
	}
};

world_point2d centre(int32_t x, int32_t y)
{
	return {512 * x + 256, 512 * y + 256};
}

// Whether a segment crosses a cell the predicate refuses, by sampling it
// every 4 world units (the test's own look at the line). A point exactly on
// a cell corner is in none of the four cells: a diagonal step may pass
// between two blocked cells that touch only there.
template <typename Refused> bool segment_crosses(const world_point2d &a, const world_point2d &b, Refused refused)
{
	double length = std::hypot(double(b.x - a.x), double(b.y - a.y));
	int32_t samples = int32_t(length / 4) + 1;
	for (int32_t i = 0; i <= samples; ++i)
	{
		double t = double(i) / samples;
		double px = a.x + (b.x - a.x) * t, py = a.y + (b.y - a.y) * t;
		if (std::fmod(px, 512.0) == 0 && std::fmod(py, 512.0) == 0) continue;
		int32_t x = int32_t(std::floor(px / 512.0)), y = int32_t(std::floor(py / 512.0));
		if (refused(x, y)) return true;
	}
	return false;
}

// The shortest 8-connected route between cell centres (a diagonal step
// needs only its diagonal cell open), in world units; -1 when none.
double shortest_route_length(const test_grid &g, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
	std::vector<double> best(g.cells.size(), 1e300);
	typedef std::pair<double, int32_t> entry;
	std::priority_queue<entry, std::vector<entry>, std::greater<entry>> open;
	best[size_t(y0 * g.width + x0)] = 0;
	open.push({0, y0 * g.width + x0});
	while (!open.empty())
	{
		auto [d, at] = open.top();
		open.pop();
		if (d > best[size_t(at)]) continue;
		int32_t x = at % g.width, y = at / g.width;
		if (x == x1 && y == y1) return d;
		for (int32_t dy = -1; dy <= 1; ++dy)
			for (int32_t dx = -1; dx <= 1; ++dx)
			{
				if ((!dx && !dy) || g.blocked(x + dx, y + dy)) continue;
				double step = (dx && dy) ? 512 * std::sqrt(2.0) : 512;
				int32_t next = (y + dy) * g.width + x + dx;
				if (d + step < best[size_t(next)])
				{
					best[size_t(next)] = d + step;
					open.push({d + step, next});
				}
			}
	}
	return -1;
}

struct walk_result
{
	bool reached = false;
	bool not_found = false;
	bool leg_crossed_wall = false;
	double length = 0;
	world_point2d at = {};
	int32_t legs = 0;
};

// Follows the route from point to point as a unit does.
walk_result walk(const test_grid &g, world_point2d start, world_point2d goal, int16_t fire_modifier = 0)
{
	walk_result result;
	result.at = start;
	path_grid grid = g.grid();
	for (int32_t leg = 0; leg < 400 && !result.reached; ++leg)
	{
		path_variables variables = {};
		variables.impassable_terrain_mask = MASK;
		variables.start = result.at;
		variables.goal = goal;
		world_point2d next = {};
		if (plan_path_route(&grid, &variables, fire_modifier, &next) == _path_route_not_found)
		{
			result.not_found = true;
			break;
		}
		if (segment_crosses(result.at, next, [&](int32_t x, int32_t y) { return g.blocked(x, y); }))
			result.leg_crossed_wall = true;
		result.length += std::hypot(double(next.x - result.at.x), double(next.y - result.at.y));
		result.at = next;
		result.legs += 1;
		result.reached = next.x == goal.x && next.y == goal.y;
	}
	return result;
}

TEST(PathRoutes, FollowedRoutesAvoidWallsAndComeCloseToTheShortest)
{
	struct maze
	{
		const char *name;
		int32_t width, height;
		std::vector<std::pair<int32_t, int32_t>> walls;
		int32_t x0, y0, x1, y1;
	};
	std::vector<maze> mazes;
	{
		maze open{"open field", 16, 16, {}, 1, 1, 14, 10};
		mazes.push_back(open);
	}
	{
		maze wall{"wall with a gap at the far end", 16, 16, {}, 2, 2, 13, 2};
		for (int32_t y = 0; y < 15; ++y) wall.walls.push_back({8, y});
		mazes.push_back(wall);
	}
	{
		maze serpent{"two staggered walls", 20, 12, {}, 1, 1, 18, 10};
		for (int32_t y = 0; y < 10; ++y) serpent.walls.push_back({6, y});
		for (int32_t y = 2; y < 12; ++y) serpent.walls.push_back({13, y});
		mazes.push_back(serpent);
	}
	{
		maze pocket{"a U-shaped pocket between start and goal", 24, 24, {}, 4, 12, 20, 12};
		for (int32_t y = 6; y <= 18; ++y) pocket.walls.push_back({12, y});
		for (int32_t x = 8; x <= 12; ++x) pocket.walls.push_back({x, 6}), pocket.walls.push_back({x, 18});
		mazes.push_back(pocket);
	}
	for (const maze &m : mazes)
	{
		SCOPED_TRACE(m.name);
		test_grid g(m.width, m.height);
		for (auto [x, y] : m.walls) g.block(x, y);
		walk_result w = walk(g, centre(m.x0, m.y0), centre(m.x1, m.y1));
		ASSERT_TRUE(w.reached);
		EXPECT_FALSE(w.leg_crossed_wall);
		double shortest = shortest_route_length(g, m.x0, m.y0, m.x1, m.y1);
		ASSERT_GT(shortest, 0);
		double straight = std::hypot(512.0 * (m.x1 - m.x0), 512.0 * (m.y1 - m.y0));
		EXPECT_GE(w.length, straight - 1);
		// Any-angle legs are no longer than grid steps, but the search is
		// greedy: allow a quarter more.
		EXPECT_LE(w.length, shortest * 1.25 + 512) << "shortest " << shortest;
	}
}

TEST(PathRoutes, AClearLineGoesStraightToTheGoal)
{
	// A corridor 40 cells long, one cell wide: one leg to the goal point.
	test_grid g(48, 8);
	for (int32_t x = 0; x < 48; ++x) g.block(x, 2), g.block(x, 4);
	path_grid grid = g.grid();
	path_variables variables = {};
	variables.impassable_terrain_mask = MASK;
	variables.start = {512 * 2 + 100, 512 * 3 + 200};
	variables.goal = {512 * 42 + 300, 512 * 3 + 50};
	world_point2d next = {};
	ASSERT_EQ(plan_path_route(&grid, &variables, 0, &next), _path_route_found);
	EXPECT_EQ(next.x, variables.goal.x);
	EXPECT_EQ(next.y, variables.goal.y);
	EXPECT_EQ(variables.flags, 0);
}

TEST(PathRoutes, SameCellStartAndGoalNeedNoSearch)
{
	test_grid g(8, 8);
	path_grid grid = g.grid();
	path_variables variables = {};
	variables.start = {512 * 3 + 10, 512 * 3 + 20};
	variables.goal = {512 * 3 + 500, 512 * 3 + 400};
	world_point2d next = {};
	ASSERT_EQ(plan_path_route(&grid, &variables, 0, &next), _path_route_found);
	EXPECT_EQ(next.x, 512 * 3 + 500);
	EXPECT_EQ(next.y, 512 * 3 + 400);
}

TEST(PathRoutes, PointsOffTheMapAreClampedIntoIt)
{
	test_grid g(10, 6);
	path_grid grid = g.grid();
	path_variables variables = {};
	variables.start = {-5000, -1};
	variables.goal = {512 * 10 + 7000, 1 << 30};
	world_point2d next = {};
	ASSERT_EQ(plan_path_route(&grid, &variables, 0, &next), _path_route_found);
	EXPECT_EQ(variables.start.x, 0);
	EXPECT_EQ(variables.start.y, 0);
	EXPECT_EQ(variables.goal.x, 512 * 10 - 1);
	EXPECT_EQ(variables.goal.y, 512 * 6 - 1);
	EXPECT_EQ(variables.x1, 9);
	EXPECT_EQ(variables.y1, 5);
	EXPECT_EQ(next.x, 512 * 10 - 1);
	EXPECT_EQ(next.y, 512 * 6 - 1);
}

TEST(PathRoutes, AnUnreachableGoalEndsAtTheNearestReachableCellThenAnswersNoRoute)
{
	// The goal (12, 5) sits in a closed box; the reachable cell nearest it
	// by the estimate is the one just left of the box's west wall (4 cells
	// away; the cells above and below the box are 5 away).
	test_grid g(17, 11);
	for (int32_t i = 9; i <= 15; ++i) g.block(i, 1), g.block(i, 9);
	for (int32_t y = 1; y <= 9; ++y) g.block(9, y), g.block(15, y);
	world_point2d goal = centre(12, 5);
	walk_result w = walk(g, centre(1, 5), goal);
	EXPECT_FALSE(w.reached);
	EXPECT_TRUE(w.not_found);
	EXPECT_FALSE(w.leg_crossed_wall);
	EXPECT_EQ(w.at.x >> 9, 8);
	EXPECT_EQ(w.at.y >> 9, 5);

	// The answer pulls the goal back to the start; asking again succeeds.
	path_grid grid = g.grid();
	path_variables variables = {};
	variables.impassable_terrain_mask = MASK;
	variables.start = w.at;
	variables.goal = goal;
	world_point2d next = {};
	ASSERT_EQ(plan_path_route(&grid, &variables, 0, &next), _path_route_not_found);
	EXPECT_EQ(variables.goal.x, w.at.x);
	EXPECT_EQ(variables.goal.y, w.at.y);
	ASSERT_EQ(plan_path_route(&grid, &variables, 0, &next), _path_route_found);
	EXPECT_EQ(next.x, w.at.x);
	EXPECT_EQ(next.y, w.at.y);
}

TEST(PathRoutes, AGoalOnABlockedCellEndsBesideIt)
{
	test_grid g(12, 12);
	g.block(9, 6);
	walk_result w = walk(g, centre(2, 6), centre(9, 6));
	EXPECT_TRUE(w.not_found);
	EXPECT_FALSE(w.leg_crossed_wall);
	EXPECT_EQ(w.at.x >> 9, 8);
	EXPECT_EQ(w.at.y >> 9, 6);
}

TEST(PathRoutes, AWalledInStartHasNoRoute)
{
	test_grid g(8, 8);
	for (int32_t dy = -1; dy <= 1; ++dy)
		for (int32_t dx = -1; dx <= 1; ++dx)
			if (dx || dy) g.block(3 + dx, 3 + dy);
	path_grid grid = g.grid();
	path_variables variables = {};
	variables.impassable_terrain_mask = MASK;
	variables.start = centre(3, 3);
	variables.goal = centre(6, 6);
	world_point2d next = {};
	EXPECT_EQ(plan_path_route(&grid, &variables, 0, &next), _path_route_not_found);
	EXPECT_EQ(variables.goal.x, variables.start.x);
	EXPECT_EQ(variables.goal.y, variables.start.y);
}

TEST(PathRoutes, AGoalBeyondTheWindowEndsAtItsEdgeAsAPartialRoute)
{
	// The window starts at the map's edge (the start is 10 cells in), so its
	// last column is 127; the goal is 240 cells away.
	test_grid g(300, 40);
	path_grid grid = g.grid();
	path_variables variables = {};
	variables.start = centre(10, 20);
	variables.goal = centre(250, 20);
	world_point2d next = {};
	path_search_statistics statistics = {};
	ASSERT_EQ(plan_path_route(&grid, &variables, 0, &next, &statistics), _path_route_found);
	EXPECT_TRUE(variables.flags & _path_is_partial_flag);
	EXPECT_EQ(next.x >> 9, 127);
	EXPECT_FALSE(statistics.pool_exhausted);

	// In the middle of a big map the window is centred: it ends 63 cells on.
	test_grid big(400, 40);
	grid = big.grid();
	variables = {};
	variables.start = centre(200, 20);
	variables.goal = centre(390, 20);
	ASSERT_EQ(plan_path_route(&grid, &variables, 0, &next), _path_route_found);
	EXPECT_TRUE(variables.flags & _path_is_partial_flag);
	EXPECT_EQ(next.x >> 9, 200 - 64 + 127);
}

TEST(PathRoutes, AFullNodePoolEndsTheSearchAtTheNodeNearestTheGoal)
{
	// The goal lies behind a wall whose only gap is far away: the search
	// floods the near side (1,920 cells) before it can get round.
	test_grid g(128, 128);
	for (int32_t y = 1; y < 128; ++y) g.block(15, y);
	path_grid grid = g.grid();
	path_variables variables = {};
	variables.impassable_terrain_mask = MASK;
	variables.start = centre(10, 100);
	variables.goal = centre(20, 100);
	world_point2d next = {};
	path_search_statistics statistics = {};
	ASSERT_EQ(plan_path_route(&grid, &variables, 0, &next, &statistics), _path_route_found);
	EXPECT_TRUE(statistics.pool_exhausted);
	EXPECT_EQ(statistics.nodes_used, MAXIMUM_NODES);
	EXPECT_TRUE(variables.flags & _path_is_partial_flag);
	EXPECT_FALSE(segment_crosses(variables.start, next, [&](int32_t x, int32_t y) { return g.blocked(x, y); }));
	// Nearest the goal by the estimate: against the wall, in the goal's row.
	EXPECT_EQ(next.x >> 9, 14);
	EXPECT_EQ(next.y >> 9, 100);
}

bool fire_is_out(int32_t, int32_t)
{
	return false;
}

TEST(PathRoutes, FireCostsOnlyUnitsThatFireHurts)
{
	// A burning band across the way, with a way round at the bottom. Without
	// the fire module's answer (a program that started it installs one) a
	// cell burns while its flag is set.
	install_path_fire_hooks(nullptr);
	test_grid g(16, 16);
	for (int32_t y = 0; y < 8; ++y) g.at(8, y).flags = _mesh_cell_burning_flag;
	auto through_fire = [&](const world_point2d &a, const world_point2d &b)
	{ return segment_crosses(a, b, [&](int32_t x, int32_t y) { return g.burning(x, y); }); };

	path_grid grid = g.grid();
	path_variables variables = {};
	variables.impassable_terrain_mask = MASK;
	variables.start = centre(2, 5);
	variables.goal = centre(13, 5);
	world_point2d next = {};
	// Fire does not hurt it: straight through.
	ASSERT_EQ(plan_path_route(&grid, &variables, 0, &next), _path_route_found);
	EXPECT_EQ(next.x, variables.goal.x);
	EXPECT_EQ(next.y, variables.goal.y);

	// It does (twice as much as plain damage): the route goes round.
	variables.start = centre(2, 5);
	variables.goal = centre(13, 5);
	ASSERT_EQ(plan_path_route(&grid, &variables, 512, &next), _path_route_found);
	EXPECT_FALSE(through_fire(variables.start, next));
	walk_result w = walk(g, centre(2, 5), centre(13, 5), 512);
	EXPECT_TRUE(w.reached);

	// The fire module says the flagged cells are out: straight through again.
	path_fire_hooks hooks = {fire_is_out};
	install_path_fire_hooks(&hooks);
	variables.start = centre(2, 5);
	variables.goal = centre(13, 5);
	ASSERT_EQ(plan_path_route(&grid, &variables, 256, &next), _path_route_found);
	install_path_fire_hooks(nullptr);
	EXPECT_EQ(next.x, variables.goal.x);
}

TEST(PathCells, PassableDirectionsFollowNeighboursAndTheCellsOwnTriangles)
{
	// Bits by direction: 0 (+1,+1) 1 (+1,-1) 2 (-1,-1) 3 (-1,+1) 4 (0,+1)
	// 5 (+1,0) 6 (0,-1) 7 (-1,0).
	struct row
	{
		const char *name;
		int32_t x, y;
		std::vector<std::pair<int32_t, int32_t>> blocked;
		uint16_t own_flags;
		uint8_t expected;
	};
	const row rows[] = {
		{"open", 4, 4, {}, 0, 0xFF},
		{"corner of the grid", 0, 0, {}, 0, 0x31}, // only +1,+1, 0,+1, +1,0
		{"diagonal squeeze: both straight neighbours blocked", 4, 4, {{5, 4}, {4, 5}}, 0, 0xCF},
		{"blocked diagonal neighbour only", 4, 4, {{5, 5}}, 0, 0xFE},
		{"type B impassable, odd cell", 4, 5, {}, uint16_t(BLOCKING_TERRAIN << 4), 0x3B},
		{"type B impassable, even cell", 4, 4, {}, uint16_t(BLOCKING_TERRAIN << 4), 0x67},
		{"type A impassable, odd cell", 4, 5, {}, BLOCKING_TERRAIN, 0xCE},
		{"type A impassable, even cell", 4, 4, {}, BLOCKING_TERRAIN, 0x9D},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.name);
		test_grid g(10, 10);
		for (auto [x, y] : r.blocked) g.block(x, y);
		g.at(r.x, r.y).flags = r.own_flags;
		path_grid grid = g.grid();
		EXPECT_EQ(get_cell_passable_directions(&grid, r.x, r.y, MASK), r.expected);
	}
}

TEST(PathCells, TheLineTestNeverPassesACellTheSegmentCrosses)
{
	test_grid g(40, 40);
	for (int32_t i = 0; i < 60; ++i) g.block((i * 7) % 40, (i * 13) % 40);
	path_grid grid = g.grid();
	uint32_t seed = 12345;
	auto next = [&](int32_t range)
	{
		seed = seed * 1103515245u + 12345u;
		return int32_t((seed >> 8) % uint32_t(range));
	};
	int32_t clear = 0;
	for (int32_t i = 0; i < 2000; ++i)
	{
		world_point2d a = {next(512 * 40), next(512 * 40)};
		world_point2d b = {a.x + next(8000) - 4000, a.y + next(8000) - 4000};
		b.x = std::clamp(b.x, 0, 512 * 40 - 1);
		b.y = std::clamp(b.y, 0, 512 * 40 - 1);
		bool crosses = segment_crosses(a, b, [&](int32_t x, int32_t y) { return g.blocked(x, y); });
		bool answer = path_line_is_clear(&grid, &a, &b, MASK, true);
		if (crosses)
		{
			EXPECT_FALSE(answer) << a.x << "," << a.y << " -> " << b.x << "," << b.y;
		}
		clear += answer;
	}
	// Most short segments miss the scattered walls.
	EXPECT_GT(clear, 200);
}
} // namespace
