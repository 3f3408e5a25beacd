// Steering on the sample map: a warrior walks east along its route and an
// archer stands in various ways in the window ahead of it. A unit in the way
// is passed with room to spare and the unit is marked as avoiding; a clear
// way leaves the route's point alone; far points are brought in to 8192; the
// table of which bodies count as obstacles, and how.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/routes/path.h"
#include "engine/simulation/unit_game_fixture.h"

namespace
{
// Drives update_monster_path_target through one unit that owns a route and one enemy that a test
// puts in or beside its way. A test makes the route with route_to, places the archer, runs the
// update, then reads the mover's destination and avoiding flag and the obstacles from
// get_path_obstacles. The route comes first because the update steers toward the point stored in
// the mover's path. Other units and loose objects are cleared away beforehand, so the results
// depend on these two bodies and the terrain a test sets. Two tests use new_path alone, for a
// search that runs out of nodes and for a full path array.
class PathSteering : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
		// Indexed by team_index, so the sample map must hold teams 0 and 1 only, with at least one
		// unit in each.
		std::vector<int16_t> team[2];
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			if (const monster_data *unit = get_monster_data_if_used(i)) team[unit->team_index].push_back(i);
		ASSERT_FALSE(team[0].empty());
		ASSERT_FALSE(team[1].empty());
		mover = team[0][0];
		archer = team[1][0];
		// Everyone else far away in a row along the bottom.
		int32_t x = 4;
		// x runs on across both teams, so the units share one row at cells 4, 10, 16 and so on, 64
		// rows from the start cell.
		for (int t = 0; t < 2; ++t)
			for (int16_t unit : team[t])
				if (unit != mover && unit != archer) place(unit, 512 * x + 256, 512 * 124), x += 6;
		place(mover, start.x, start.y);
		// Parked 60 cells off on both axes, so a test that never places the archer steers over
		// empty ground.
		place(archer, 512 * 120, 512 * 120);
		monster_data *other = get_monster_data(archer);
		// An idle unit counts as an obstacle only while it is not about to move, so both the
		// action and the flag have to be set.
		other->action = _monster_action_idle;
		other->flags &= ~uint32_t(_monster_needs_movement_update_flag);
		clear_window_of_other_objects();
	}

	// Other things the map may have made near the start (stand-ins of other
	// markers) stop being solid, so that only the units count.
	void clear_window_of_other_objects(void)
	{
		// Sixteen cells of 512 are 8192 units, the same reach to which far points are brought in.
		for (int32_t y = (start.y >> 9) - 16; y <= (start.y >> 9) + 16; ++y)
			for (int32_t x = (start.x >> 9) - 16; x <= (start.x >> 9) + 16; ++x)
				for (int16_t i = get_mesh_cell(x, y)->object_list_head; i != NONE; i = get_object(i)->next_object)
					if (get_object(i)->owner != _object_is_unit) get_object(i)->flags &= ~uint32_t(_object_solid_flag);
	}

	void TearDown() override
	{
		// The route is given back while the unit that holds its index still exists, so this goes
		// before the base class's part.
		if (monster_data *unit = get_monster_data_if_used(mover)) delete_path(&unit->path_index);
		UnitGameTest::TearDown();
	}

	void place(int16_t unit, int32_t x, int32_t y, angle facing = 0)
	{
		monster_data *monster = get_monster_data(unit);
		monster->facing = facing;
		// Taken out of the mesh before its position changes: cells keep their objects in linked
		// lists, and the old position tells which list holds this one.
		remove_object_from_mesh(monster->object_index);
		object_data *object = get_object(monster->object_index);
		object->location.location.x = x;
		object->location.location.y = y;
		object->location.facing = facing;
		add_object_to_mesh(monster->object_index);
	}

	// A route for the mover toward the goal; its next point.
	world_point2d route_to(world_point2d goal)
	{
		monster_data *unit = get_monster_data(mover);
		// Frees the previous route first, so a test that calls this once per table row does not
		// use up path slots.
		delete_path(&unit->path_index);
		path_variables variables = {};
		variables.object_index = unit->object_index;
		// The search starts from the fixed start point, not from the unit's position; the two
		// agree as long as no test moves the mover.
		variables.start = start;
		variables.goal = goal;
		int16_t path = new_path(mover, &variables);
		// EXPECT and not ASSERT, because ASSERT can only be used in a function that returns void.
		EXPECT_GE(path, 0);
		unit->path_index = path;
		return {get_path_data(path)->x, get_path_data(path)->y};
	}

	static double distance_to_segment(world_point2d p, world_point2d a, world_point2d b)
	{
		double dx = b.x - a.x, dy = b.y - a.y;
		// t is where p projects onto the line, held to the segment's ends: for a = (0,0), b =
		// (100,0), p = (150,0) it is 1.5, cut to 1, and the distance is 50. The points a and b
		// must differ, or this divides zero by zero.
		double t = std::clamp(((p.x - a.x) * dx + (p.y - a.y) * dy) / (dx * dx + dy * dy), 0.0, 1.0);
		return std::hypot(a.x + t * dx - p.x, a.y + t * dy - p.y);
	}

	int16_t radius_of(int16_t unit)
	{
		return get_object(get_monster_data(unit)->object_index)->radius;
	}

	const world_point2d start = {512 * 60 + 256, 512 * 60 + 256};
	int16_t mover = 0, archer = 0;
};

TEST_F(PathSteering, AUnitInTheWayIsPassedWithRoomToSpare)
{
	world_point2d goal = {start.x + 5000, start.y + 40};
	world_point2d next = route_to(goal);
	ASSERT_EQ(next.x, goal.x); // open ground: straight to the goal
	// At x + 1500 the straight way is at y + 12 (1500 * 40 / 5000), so the archer's centre is only
	// 8 units off it.
	world_point2d in_the_way = {start.x + 1500, start.y + 20};
	place(archer, in_the_way.x, in_the_way.y);
	update_monster_path_target(mover);

	const monster_data *unit = get_monster_data(mover);
	EXPECT_TRUE(unit->flags & _monster_is_avoiding_obstacle_flag);
	world_point2d heading = unit->destination;
	EXPECT_FALSE(heading.x == goal.x && heading.y == goal.y);
	// Measured from the archer's centre to the whole leg. The two bodies would overlap along it if
	// this fell below the sum of their radii.
	double clearance = distance_to_segment(in_the_way, start, heading);
	EXPECT_GE(clearance, radius_of(archer) + radius_of(mover)) << heading.x << "," << heading.y;
	// It still makes headway toward the goal.
	EXPECT_GT(heading.x, start.x);
}

TEST_F(PathSteering, ARoutePointInsideAUnitIsNeverWhereTheUnitHeads)
{
	world_point2d goal = {start.x + 3000, start.y};
	ASSERT_EQ(route_to(goal).x, goal.x);
	place(archer, goal.x, goal.y);
	update_monster_path_target(mover);
	const monster_data *unit = get_monster_data(mover);
	world_point2d heading = unit->destination;
	double apart = std::hypot(double(heading.x - goal.x), double(heading.y - goal.y));
	EXPECT_GE(apart, radius_of(archer) + radius_of(mover)) << heading.x << "," << heading.y;
	// Covers the leg as well as its end: a heading beyond the archer could be far enough away and
	// still lead through it.
	EXPECT_GE(distance_to_segment(goal, start, heading), radius_of(archer) + radius_of(mover));
}

TEST_F(PathSteering, WhenBothWaysRoundAreImpassableThePointStaysAndTheUnitIsMarkedAvoiding)
{
	world_point2d goal = {start.x + 4000, start.y};
	ASSERT_EQ(route_to(goal).x, goal.x);
	place(archer, start.x + 700, start.y);
	// Terrain type 15 on every cell of the window but the unit's own row,
	// and the warrior may not enter it.
	const int32_t row = start.y >> 9;
	// Keeps each cell with its old flags, so the terrain can be put back exactly.
	std::vector<std::pair<mesh_cell *, uint16_t>> saved;
	for (int32_t y = row - 12; y <= row + 12; ++y)
		for (int32_t x = (start.x >> 9) - 12; x <= (start.x >> 9) + 12; ++x)
			if (y != row)
			{
				mesh_cell *cell = get_mesh_cell(x, y);
				saved.push_back({cell, cell->flags});
				// Sets both type nibbles to 15, which shuts both triangles of the cell.
				cell->flags = uint16_t(cell->flags | 0xFF);
			}
	monster_definition *type = get_monster_definition(get_monster_data(mover)->monster_definition_index);
	uint16_t mask = type->impassable_terrain_mask;
	// The mask has one bit per terrain type, so bit 15 bars type 15. It sits in the definition,
	// which units of the same type share, and so it is put back right after the update.
	type->impassable_terrain_mask = uint16_t(1u << 15);
	update_monster_path_target(mover);
	type->impassable_terrain_mask = mask;
	for (auto [cell, flags] : saved) cell->flags = flags;

	const monster_data *unit = get_monster_data(mover);
	EXPECT_TRUE(unit->flags & _monster_is_avoiding_obstacle_flag);
	// The avoiding flag alone does not mean the point moved: here it is set while the destination
	// is still the route's point.
	EXPECT_EQ(unit->destination.x, goal.x);
	EXPECT_EQ(unit->destination.y, goal.y);
}

TEST_F(PathSteering, ARouteWhoseSearchFillsTheNodePoolIsPartialAndReported)
{
	// A wall across the whole map just east of the unit, open only in row 0:
	// the 7,800 cells west of it are more than the search's 1,024 nodes.
	const int32_t column = (start.x >> 9) + 3, row = start.y >> 9;
	std::vector<std::pair<mesh_cell *, uint16_t>> saved;
	// Starts at row 1, which leaves row 0 as the only gap.
	for (int32_t y = 1; y < get_mesh_height(); ++y)
	{
		mesh_cell *cell = get_mesh_cell(column, y);
		saved.push_back({cell, cell->flags});
		cell->flags = uint16_t(cell->flags | 0xFF);
	}
	monster_data *unit = get_monster_data(mover);
	path_variables variables = {};
	// Needed here, unlike in route_to: with an empty mask the wall would not count and the way
	// would be straight.
	variables.impassable_terrain_mask = uint16_t(1u << 15);
	variables.object_index = unit->object_index;
	variables.start = start;
	variables.goal = {512 * (column + 3) + 256, start.y};
	// Drops any earlier error, so the one read below comes from this search.
	clear_error();
	unit->path_index = new_path(mover, &variables);
	// Put back before the ASSERT, which would leave the test at once on failure.
	for (auto [cell, flags] : saved) cell->flags = flags;
	ASSERT_GE(unit->path_index, 0);
	EXPECT_EQ(get_pending_error(), _error_array_full);
	clear_error();
	const path_data *path = get_path_data(unit->path_index);
	EXPECT_TRUE(path->flags & _path_is_partial_flag);
	EXPECT_EQ(path->monster_index, mover);
	// The cell nearest the goal: against the wall, in the goal's row.
	EXPECT_EQ(path->x, 512 * (column - 1) + 256);
	// With the start in cell (60, 60) the wall is column 63, so the expected point is the centre
	// of cell (62, 60), which is (32000, 30976).
	EXPECT_EQ(path->y, 512 * row + 256);
	// No steering update has run in this test: new_path itself sets the unit's destination to the
	// route's first point.
	EXPECT_EQ(unit->destination.x, path->x);
	EXPECT_EQ(unit->destination.y, path->y);
}

TEST_F(PathSteering, RoutesTakeSlotsUntilTheArrayIsFull)
{
	std::vector<int16_t> paths;
	path_variables variables = {};
	// Expects to fill the whole array alone, so no other unit may hold a route when the test
	// starts.
	for (int32_t i = 0; i < MAXIMUM_PATHS_PER_MAP; ++i)
	{
		// Set afresh for each call, because a search may write to both points: it clamps them to
		// the map and, when it finds no route, pulls the goal back to the start.
		variables.start = start;
		variables.goal = {start.x + 2000, start.y};
		int16_t path = new_path(mover, &variables);
		ASSERT_GE(path, 0);
		paths.push_back(path);
	}
	variables.start = start;
	variables.goal = {start.x + 2000, start.y};
	EXPECT_EQ(new_path(mover, &variables), NONE);
	// Takes the index by pointer, frees the slot and writes NONE back. One free slot is enough for
	// the next call to succeed.
	delete_path(&paths[7]);
	EXPECT_EQ(paths[7], NONE);
	EXPECT_GE(new_path(mover, &variables), 0);
}

TEST_F(PathSteering, AClearWayLeavesTheRoutesPoint)
{
	world_point2d goal = {start.x + 3000, start.y - 700};
	route_to(goal);
	// Beside the way, not on it.
	place(archer, start.x + 1500, start.y + 2500);
	update_monster_path_target(mover);
	const monster_data *unit = get_monster_data(mover);
	EXPECT_EQ(unit->destination.x, goal.x);
	EXPECT_EQ(unit->destination.y, goal.y);
	int16_t count = 0;
	get_path_obstacles(&count);
	// The archer was collected and still did not bend the way. With a count of 0 the checks above
	// would pass without testing that.
	EXPECT_EQ(count, 1);
}

TEST_F(PathSteering, WithoutARouteTheUnitHeadsForWhereItStands)
{
	monster_data *unit = get_monster_data(mover);
	unit->path_index = int16_t(NONE);
	// A value far from the start, so a destination left untouched would fail the checks.
	unit->destination = {1, 2};
	update_monster_path_target(mover);
	EXPECT_EQ(unit->destination.x, start.x);
	EXPECT_EQ(unit->destination.y, start.y);
}

TEST_F(PathSteering, AFarPointIsBroughtInTo8192AlongTheSameLine)
{
	world_point2d goal = {start.x + 20000, start.y + 9000};
	ASSERT_EQ(route_to(goal).x, goal.x);
	update_monster_path_target(mover);
	int16_t count = 0;
	get_path_obstacles(&count);
	// An obstacle could bend the heading, and the scaling would then not be what is measured.
	ASSERT_EQ(count, 0);
	const monster_data *unit = get_monster_data(mover);
	double length = std::hypot(20000.0, 9000.0);
	// The goal is about 21932 units away, so the offset shrinks by 8192 / 21932 to about (7470,
	// 3362). The tolerance leaves room for integer rounding.
	EXPECT_NEAR(unit->destination.x, start.x + 20000 * 8192 / length, 1.5);
	EXPECT_NEAR(unit->destination.y, start.y + 9000 * 8192 / length, 1.5);
}

TEST_F(PathSteering, WhichBodiesAreObstaclesAndHow)
{
	struct row
	{
		const char *name;
		void (*prepare)(int16_t mover, int16_t archer);
		bool included;
		// Compared only when the archer is found; rows that leave it out carry 0.
		int16_t flags;
	};
	const row rows[] = {
		{"an idle enemy", [](int16_t, int16_t) {}, true, 0},
		{"a moving enemy (the pull-back ignores it)",
			[](int16_t, int16_t a) { get_monster_data(a)->action = _monster_action_moving; }, true,
			_path_obstacle_is_moving_flag},
		{"a hidden unit", [](int16_t, int16_t a) { get_monster_data(a)->extra_flags |= _monster_is_hidden_flag; },
			false, 0},
		{"an idle unit about to move",
			[](int16_t, int16_t a) { get_monster_data(a)->flags |= _monster_needs_movement_update_flag; }, false, 0},
		{"an ally moving the same way",
			[](int16_t m, int16_t a)
			{
				get_monster_data(a)->team_index = 0;
				get_monster_data(a)->action = _monster_action_moving;
				// Equal speeds mean the mover never catches up, so the ally is left out; the next
				// row makes the mover 10 faster and the ally counts.
				get_monster_data(m)->speed = get_monster_data(a)->speed;
			},
			false, 0},
		{"an ally moving the same way, overtaken closely",
			[](int16_t m, int16_t a)
			{
				get_monster_data(a)->team_index = 0;
				get_monster_data(a)->action = _monster_action_moving;
				get_monster_data(m)->speed = int16_t(get_monster_data(a)->speed + 10);
			},
			// Two walking friends ignore each other: measured by the crowd radius.
			true, _path_obstacle_uses_crowd_radius_flag | _path_obstacle_is_moving_flag},
		{"a flyer and a walker",
			[](int16_t, int16_t a)
			{ get_monster_definition(get_monster_data(a)->monster_definition_index)->values_500[0] = 200; },
			false, 0},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.name);
		route_to({start.x + 5000, start.y});
		place(archer, start.x + 900, start.y);
		monster_data *other = get_monster_data(archer);
		int8_t team = other->team_index;
		uint16_t extra = other->extra_flags;
		uint32_t flags = other->flags;
		int16_t speed = get_monster_data(mover)->speed;
		monster_definition *type = get_monster_definition(other->monster_definition_index);
		int16_t height = type->values_500[0];
		// Runs after the values are saved and the archer is placed, so a row's change is in force
		// for this one update.
		r.prepare(mover, archer);
		update_monster_path_target(mover);
		int16_t count = 0;
		const path_obstacle *obstacles = get_path_obstacles(&count);
		const path_obstacle *found = nullptr;
		for (int16_t i = 0; i < count; ++i)
			if (obstacles[i].object_index == other->object_index) found = &obstacles[i];
		EXPECT_EQ(found != nullptr, r.included);
		if (found)
		{
			EXPECT_EQ(found->flags, r.flags);
			EXPECT_EQ(found->x, start.x + 900);
		}
		other->team_index = team;
		other->extra_flags = extra;
		other->flags = flags;
		// Not saved above: idle is what SetUp gave the archer, so the next row starts from it.
		other->action = _monster_action_idle;
		get_monster_data(mover)->speed = speed;
		// This belongs to the shared definition, so leaving 200 in it would affect later rows.
		type->values_500[0] = height;
	}
}
} // namespace
