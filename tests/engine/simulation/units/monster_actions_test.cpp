// Unit actions and movement on the sample map: a move order walks a unit to
// its destination at its speed, routes run once, looped or back and forth,
// walking friends with a crowd radius keep it between them, scenery that
// blocks its cells is no object to bump into, the map's border band ends a
// unit's play, and the action switch honours holding position.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_actions.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/unit_game_fixture.h"
#include "engine/simulation/world_effects/scenery.h"

namespace
{
// Puts units of the sample map into known situations and checks where they end up and what state
// they are left in. The fixture opens the map and sorts the units in use by team; a test then
// takes them by index. Some tests call one engine step directly, such as a collision check, an
// acting pass or a waypoint advance, after setting position, height, velocity and flags by hand.
// Others give a unit waypoints or a scripted order and run whole game ticks. Results are read back
// from the live unit and object records, which the tests and the engine share.
class UnitMovement : public UnitGameTest
{
  protected:
	// The map must be open before the unit table is scanned, as the lists are filled from the
	// units the map brought in. Unused slots are skipped, and a team other than 0 counts as an
	// enemy.
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			if (const monster_data *unit = get_monster_data_if_used(i))
				(unit->team_index == 0 ? friends : enemies).push_back(i);
	}

	// The order script goes first, while the base fixture is still up, so that orders loaded by
	// one test are not left for the next.
	void TearDown() override
	{
		clear_game_host_script();
		UnitGameTest::TearDown();
	}

	// A unit's position lives in its object, not in its unit record. The result is a copy, so a
	// point taken before a step still holds the old place afterwards.
	static world_point2d where(int16_t unit)
	{
		const object_data *object = get_object(get_monster_data(unit)->object_index);
		return {object->location.location.x, object->location.location.y};
	}

	static double distance(world_point2d a, world_point2d b)
	{
		return std::hypot(double(a.x) - b.x, double(a.y) - b.y);
	}

	// The mesh lists objects by cell, so the object leaves its list while its old position still
	// names the right cell and is linked again once the new one is set. The height is left alone:
	// a caller that depends on it sets z itself.
	static void place(int16_t unit, int32_t x, int32_t y)
	{
		const monster_data *monster = get_monster_data(unit);
		remove_object_from_mesh(monster->object_index);
		object_data *object = get_object(monster->object_index);
		object->location.location.x = x;
		object->location.location.y = y;
		add_object_to_mesh(monster->object_index);
	}

	// Unit indexes in ascending order, so friends[0] is the lowest-numbered unit of team 0.
	std::vector<int16_t> friends, enemies;
};

TEST_F(UnitMovement, AMoveCommandWalksTheUnitToItsDestinationAtItsSpeed)
{
	ASSERT_FALSE(friends.empty());
	const int16_t unit = friends[0];
	const world_point2d start = where(unit), goal = {start.x + 1000, start.y};
	{
		// The inner block closes the stream, which flushes the file before the host reads it
		// below.
		std::ofstream script("walk.txt");
		// The order names the unit by its identifier, not by its index in the unit table.
		script << "2 0 move units=" << get_monster_data(unit)->identifier << " waypoints=" << goal.x << ":" << goal.y
			   << "\n";
	}
	std::string reason;
	ASSERT_TRUE(read_game_host_script("walk.txt", &reason)) << reason;
	// The sample's walking frames last one tick: speed s moves s × (f + 1)
	// / 256 world units a frame, truncated, on terrain of factor f (the
	// same all the way here).
	const monster_data *walker = get_monster_data(unit);
	const int32_t factor = get_monster_definition_terrain_factor(
		walker->monster_definition_index, int16_t(get_mesh_point_terrain_type(&start)));
	// The time estimate uses a single factor, so both ends of the walk must agree on it.
	ASSERT_EQ(factor,
		get_monster_definition_terrain_factor(
			walker->monster_definition_index, int16_t(get_mesh_point_terrain_type(&goal))));
	// Integer division does the truncating: speed 20 on factor 200 gives 4020 / 256 = 15 units a
	// tick, and the 1000 units then take about 67 ticks.
	const double per_tick = walker->speed * (factor + 1) / 256;
	ASSERT_GT(per_tick, 0);
	const double expected_ticks = distance(start, goal) / per_tick;
	int32_t arrival = -1;
	// The game runs in batches of five ticks, so the arrival is known only to within a batch. The
	// limit of twice the estimate plus 120 ends the loop if the unit never gets there.
	for (int32_t tick = 0; tick < int32_t(expected_ticks * 2) + 120 && arrival < 0; tick += 5)
	{
		run_game_host_ticks(5, nullptr);
		const monster_data *monster = get_monster_data(unit);
		// The unit is also idle before its order takes hold, so idling in the first batches does
		// not count as arriving.
		if (tick > 10 && monster->action == _monster_action_idle) arrival = tick;
	}
	ASSERT_GE(arrival, 0) << "never arrived; at " << where(unit).x << ":" << where(unit).y;
	EXPECT_LT(distance(where(unit), goal), MONSTER_ARRIVAL_DISTANCE);
	// The margins absorb the batch size, starting and stopping. An estimate of 67 ticks accepts an
	// arrival above 50 and below 114.
	EXPECT_GT(arrival, expected_ticks * 0.9 - 10);
	EXPECT_LT(arrival, expected_ticks * 1.1 + 40);
	EXPECT_EQ(get_monster_data(unit)->waypoint_count, 0);
}

TEST_F(UnitMovement, AFlyerKeepsItsHeightAboveTheGroundAndAWalkerStandsOnIt)
{
	ASSERT_FALSE(friends.empty());
	const int16_t unit = friends[0];
	const int16_t object_index = get_monster_data(unit)->object_index;
	object_definition *physics = get_object_definition(get_object(object_index)->definition);
	// The definition is shared by the objects that use it, so its flags are kept here and put back
	// after the last case.
	const uint16_t saved_flags = physics->flags;
	const struct
	{
		bool flies;
		int32_t lift; // above the surface before the step
	} cases[] = {{true, 1500}, {true, 1280}, {false, 1500}, {false, 0}};
	for (const auto &c : cases)
	{
		physics->flags = c.flies ? uint16_t(saved_flags | _object_definition_follows_ground_flag)
								 : uint16_t(saved_flags & ~_object_definition_follows_ground_flag);
		object_data *object = get_object(object_index);
		world_point2d here = where(unit);
		// Each case starts where the previous step ended, so the height is worked out afresh from
		// the surface under the unit's present place.
		object->location.location.z = get_mesh_point_height(&here, _mesh_height_surface) + c.lift;
		// A blocked mark left by an earlier step must not decide this one.
		object->flags &= ~uint32_t(_object_blocked_flag);
		object->location.velocity = {300, 200, 0};
		check_monster_movement_collisions(object_index);
		world_point2d there = where(unit);
		// Without a real move both heights would be taken at the same point, and following the
		// ground would go untested.
		ASSERT_NE(there.x, here.x) << "the step was refused";
		// A flyer carries its lift over to the surface at the new point. A walker loses it in a
		// single step: from 1500 up it lands on the ground height.
		const int32_t expected = c.flies ? get_mesh_point_height(&there, _mesh_height_surface) + c.lift
										 : get_mesh_point_height(&there, _mesh_height_ground);
		EXPECT_EQ(get_object(object_index)->location.location.z, expected) << "flies " << c.flies << " lift " << c.lift;
	}
	physics->flags = saved_flags;
}

TEST_F(UnitMovement, OnlyWhatOverlapsAUnitsHeightBlocksIt)
{
	ASSERT_FALSE(friends.empty());
	ASSERT_FALSE(enemies.empty());
	const int16_t mover = friends[0], other = enemies[0];
	const world_point2d start = where(mover);
	const int16_t mover_object = get_monster_data(mover)->object_index;
	const struct
	{
		int32_t other_lift; // the other unit's height above the ground
		bool hits;
	} cases[] = {{0, true}, {5000, false}, {-5000, false}};
	for (const auto &c : cases)
	{
		// Both units are put back for each case, because a step that is not blocked moves the unit
		// 100 closer to the other.
		place(mover, start.x, start.y);
		place(other, start.x + 150, start.y);
		world_point2d ground = where(other);
		// Only the height differs between the cases; in plan the two stand 150 apart every time.
		get_object(get_monster_data(other)->object_index)->location.location.z =
			get_mesh_point_height(&ground, _mesh_height_ground) + c.other_lift;
		object_data *object = get_object(mover_object);
		object->location.location.z = get_mesh_point_height(&start, _mesh_height_ground);
		object->flags &= ~uint32_t(_object_blocked_flag);
		object->location.velocity = {100, 0, 0};
		uint32_t result = check_monster_movement_collisions(mover_object);
		EXPECT_EQ((result & _movement_hit_object) != 0, c.hits) << "lift " << c.other_lift;
	}
}

// Near the corner of its cell a unit's step reaches into the next cell east.
// Of two units in its way the one in its own cell is met first, however many
// spent arrows lie in front of it in that cell's list; with a crowd of solid
// objects in the cell the lists are walked the same way.
TEST_F(UnitMovement, TheFirstUnitInTheCellsOrderIsTheOneBumpedInto)
{
	ASSERT_GE(enemies.size(), 2u);
	ASSERT_FALSE(friends.empty());
	const int16_t mover = friends[0], near_one = enemies[0], far_one = enemies[1];
	const int16_t mover_object = get_monster_data(mover)->object_index;
	const world_point2d start = where(mover);
	// Cells are 512 wide, and dividing then multiplying rounds down to the cell's west edge: 5000
	// becomes 4608. The y lies 300 into its cell.
	const int32_t base_x = start.x / 512 * 512, y = start.y / 512 * 512 + 300;
	std::vector<int16_t> dropped;
	// Lays a row of objects one unit apart, 200 to the side of the units in y. An ASSERT inside
	// the lambda returns from the lambda only, though the test is still marked as failed.
	auto drop = [&](int32_t x, int32_t count, uint32_t flags)
	{
		const object_data *model = get_object(mover_object);
		for (int32_t i = 0; i < count; ++i)
		{
			new_object_data request = {};
			request.definition = model->definition;
			request.owner = _object_is_dormant_projectile;
			request.owner_index = int16_t(NONE);
			request.scale = OBJECT_FACTOR_ONE;
			request.location.location = {x + i, y - 200, 0};
			request.collection = model->collection;
			const int16_t index = new_object(&request);
			ASSERT_NE(index, NONE);
			get_object(index)->flags |= flags;
			dropped.push_back(index);
		}
	};
	for (const bool crowded : {false, true})
	{
		SCOPED_TRACE(crowded ? "crowded" : "arrows only");
		// The far unit stands 18 units into the next cell and the near one in the unit's own.
		// After the step to 470 they are 60 and 50 away. The near unit is placed before the arrows
		// are dropped, so that the arrows come ahead of it in the list.
		place(far_one, base_x + 530, y);
		place(near_one, base_x + 420, y);
		drop(base_x + 100, 12, 0);
		if (crowded) drop(base_x + 20, 40, _object_solid_flag);
		place(mover, base_x + 460, y);
		object_data *object = get_object(mover_object);
		// Placing leaves heights untouched, so all three are set on the ground; otherwise a
		// difference in height could rule out a hit.
		for (int16_t unit : {mover, near_one, far_one})
		{
			object_data *body = get_object(get_monster_data(unit)->object_index);
			const world_point2d ground = where(unit);
			body->location.location.z = get_mesh_point_height(&ground, _mesh_height_ground);
		}
		object->flags &= ~uint32_t(_object_blocked_flag);
		object->location.velocity = {10, 0, 0};
		const uint32_t result = check_monster_movement_collisions(mover_object);
		EXPECT_TRUE(result & _movement_hit_object);
		// The upper 16 bits of the result hold the index of the object that was hit, the lower
		// ones the movement flags.
		EXPECT_EQ(int16_t(result >> 16), get_monster_data(near_one)->object_index);
		// The row is removed after each pass, so the crowded pass starts with exactly its own 12
		// arrows and 40 solid objects.
		for (int16_t index : dropped) delete_object(index);
		dropped.clear();
	}
}

TEST_F(UnitMovement, SceneryThatBlocksItsCellsIsNoObjectToBumpInto)
{
	ASSERT_FALSE(friends.empty());
	const int16_t mover = friends[0];
	const int16_t mover_object = get_monster_data(mover)->object_index;
	const world_point2d start = where(mover);
	marker_iterator iterator;
	marker_iterator_new(&iterator, _marker_scenery, int16_t(NONE), int16_t(NONE));
	int16_t scenery = int16_t(NONE);
	// Takes the first scenery marker whose object is in use, since a marker may have none.
	while (const marker_data *marker = marker_iterator_next(&iterator))
		if (marker->object_index != NONE && get_object_if_used(marker->object_index))
		{
			scenery = marker->object_index;
			break;
		}
	ASSERT_NE(scenery, NONE) << "the sample map has scenery";
	ASSERT_EQ(get_object(scenery)->owner, _object_is_scenery);
	// For a scenery object the owner index selects its scenery definition, which is why the owner
	// kind is checked first.
	scenery_definition *definition = get_scenery_definition(get_object(scenery)->owner_index);
	const uint32_t saved_flags = definition->flags;
	// The scenery stands solid just ahead of the unit, at its height.
	remove_object_from_mesh(scenery);
	object_data *stone = get_object(scenery);
	stone->location.location = {start.x + 150, start.y, 0};
	world_point2d ground = {start.x + 150, start.y};
	stone->location.location.z = get_mesh_point_height(&ground, _mesh_height_ground);
	stone->flags = (stone->flags | _object_solid_flag) & ~uint32_t(_object_invisible_flag);
	add_object_to_mesh(scenery);
	const struct
	{
		const char *what;
		bool blocks_cells;
		bool hits;
	} cases[] = {{"solid scenery", false, true}, {"scenery that blocks its cells", true, false}};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.what);
		// Only this definition flag changes between the cases. The object itself stays solid in
		// both, so the flag alone decides whether the unit bumps into it.
		definition->flags = c.blocks_cells ? saved_flags | _scenery_blocks_cells_flag
										   : saved_flags & ~uint32_t(_scenery_blocks_cells_flag);
		place(mover, start.x, start.y);
		object_data *object = get_object(mover_object);
		object->location.location.z = get_mesh_point_height(&start, _mesh_height_ground);
		object->flags &= ~uint32_t(_object_blocked_flag);
		object->location.velocity = {100, 0, 0};
		uint32_t result = check_monster_movement_collisions(mover_object);
		EXPECT_EQ((result & _movement_hit_object) != 0, c.hits);
		if (c.hits)
		{
			EXPECT_EQ(int16_t(result >> 16), scenery);
			EXPECT_LT(where(mover).x, start.x + 100) << "held off by the scenery";
		}
		else
		{
			EXPECT_EQ(where(mover).x, start.x + 100) << "walked on";
		}
	}
	definition->flags = saved_flags;
}

TEST_F(UnitMovement, ManaComesBackAtTheTypesRechargeUpToItsMaximum)
{
	ASSERT_FALSE(friends.empty());
	const int16_t unit = friends[0];
	monster_definition *type = get_monster_definition(get_monster_data(unit)->monster_definition_index);
	const int16_t saved_maximum = type->maximum_mana;
	type->maximum_mana = 20;
	// The recharge is the word at 594 of the type's value block (big-endian).
	const int32_t recharge_at = 594 - 540;
	const struct
	{
		int16_t recharge, mana, expected;
	} cases[] = {{0, 10, 10}, {1, 10, 11}, {5, 10, 15}, {5, 18, 20}, {5, 20, 20}};
	for (const auto &c : cases)
	{
		// The high byte goes first: a recharge of 5 is stored as 0, 5.
		type->raw_540[recharge_at] = uint8_t(uint16_t(c.recharge) >> 8);
		type->raw_540[recharge_at + 1] = uint8_t(c.recharge);
		get_monster_data(unit)->mana = c.mana;
		// One acting pass adds one recharge. From 18 with a recharge of 5 the sum of 23 is cut to
		// the maximum of 20.
		update_monster_actions(unit);
		EXPECT_EQ(get_monster_data(unit)->mana, c.expected) << "recharge " << c.recharge << " from " << c.mana;
	}
	type->raw_540[recharge_at] = type->raw_540[recharge_at + 1] = 0;
	type->maximum_mana = saved_maximum;
}

TEST_F(UnitMovement, RoutesRunOnceLoopedOrBackAndForth)
{
	ASSERT_FALSE(friends.empty());
	const int16_t unit = friends[0];
	const world_point2d here = where(unit);
	const world_point2d route[3] = {{here.x + 2000, here.y}, {here.x + 2000, here.y + 2000}, {here.x, here.y + 2000}};
	struct route_case
	{
		const char *name;
		int16_t flags;
		std::vector<int> visits;
		bool ends;
	};
	// Back and forth turns round at each end without visiting it twice: 0, 1, 2, then 1, 0, then
	// 1, 2, 1.
	const route_case cases[] = {
		{"once", 0, {0, 1, 2}, true},
		{"looped", _movement_facings_follow_incoming_leg_flag, {0, 1, 2, 0, 1, 2, 0}, false},
		{"back and forth", _movement_facings_follow_incoming_leg_flag | _movement_goes_back_and_forth_flag,
			{0, 1, 2, 1, 0, 1, 2, 1}, false},
	};
	for (const route_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		set_monster_waypoints(unit, 3, route, c.flags, 0);
		monster_data *monster = get_monster_data(unit);
		std::vector<int> visits;
		for (size_t leg = 0; leg < c.visits.size() && monster->waypoint_count > 0; ++leg)
		{
			// The index is noted before the advance, so the list starts with the first waypoint.
			// No ticks run here: each leg is ended by hand. In the single run the third advance
			// empties the route, which also stops the loop.
			visits.push_back(monster->waypoint_index);
			advance_looped_waypoints(unit);
		}
		EXPECT_EQ(visits, c.visits);
		EXPECT_EQ(monster->waypoint_count == 0, c.ends);
		if (c.ends)
		{
			EXPECT_EQ(monster->action, _monster_action_turn) << "turns to its final facing";
		}
	}
}

TEST_F(UnitMovement, WalkingFriendsKeepTheirCrowdRadiusBetweenThem)
{
	ASSERT_GE(friends.size(), 3u);
	const int16_t crowd = 120;
	for (int16_t unit : friends)
		get_monster_definition(get_monster_data(unit)->monster_definition_index)->values_440[0] = crowd;
	// Three friends side by side, all sent to one point ahead of the middle one.
	const world_point2d middle = where(friends[0]);
	for (size_t i = 0; i < 3; ++i) place(friends[i], middle.x - 600 + int32_t(i) * 600, middle.y);
	// The middle unit has 700 to walk and the outer two about 922. Their paths meet at the goal,
	// which forces them together.
	const world_point2d goal = {middle.x, middle.y + 700};
	for (size_t i = 0; i < 3; ++i) set_monster_waypoints(friends[i], 1, &goal, 0, 0);
	double closest = 1e9;
	std::vector<world_point2d> before;
	for (size_t i = 0; i < 3; ++i) before.push_back(where(friends[i]));
	for (int32_t tick = 0; tick < 900; ++tick)
	{
		// The distances are measured after every single tick, so even a brief overlap shows up in
		// the minimum.
		run_game_host_ticks(1, nullptr);
		for (size_t a = 0; a < 3; ++a)
			for (size_t b = a + 1; b < 3; ++b)
				closest = std::min(closest, distance(where(friends[a]), where(friends[b])));
	}
	// Pushed out to the sum of the crowd radii (one unit of rounding).
	EXPECT_GE(closest, 2 * crowd - 1.5);
	// And they did walk toward the point.
	for (size_t i = 0; i < 3; ++i)
		EXPECT_LT(distance(where(friends[i]), goal), distance(before[i], goal) - 200) << "unit " << i;
}

TEST_F(UnitMovement, AUnitWalkingIntoTheBorderBandStopsThereAndLeavesPlay)
{
	ASSERT_FALSE(friends.empty());
	const int16_t unit = friends[0];
	const int32_t y = where(unit).y;
	// The unit starts 150 inside the band's edge and is sent to a negative x, so it has to cross
	// the edge on its way.
	place(unit, MONSTER_BORDER_BAND + 150, y);
	const world_point2d beyond = {-4000, y};
	set_monster_waypoints(unit, 1, &beyond, 0, 0);
	for (int32_t tick = 0; tick < 400 && !(get_monster_data(unit)->flags & _monster_is_inactive_flag); ++tick)
		run_game_host_ticks(1, nullptr);
	const monster_data *monster = get_monster_data(unit);
	EXPECT_TRUE(monster->flags & _monster_is_inactive_flag);
	// The unit is held exactly on the edge of the band, however far a step would have carried it
	// past.
	EXPECT_EQ(where(unit).x, MONSTER_BORDER_BAND);
	EXPECT_TRUE(get_object(monster->object_index)->flags & _object_invisible_flag);
}

TEST_F(UnitMovement, HoldingPositionTurnsAMoveIntoPursuitOrIdlingAndABlockedUnitKeepsStill)
{
	ASSERT_FALSE(friends.empty());
	const int16_t unit = friends[0];
	monster_data *monster = get_monster_data(unit);
	monster->flags |= _monster_holds_position_flag;
	set_monster_action(unit, _monster_action_moving, 0);
	EXPECT_EQ(monster->action, _monster_action_idle);
	// The flag alone makes the difference here: the same order that ended in idling now becomes a
	// pursuit.
	monster->flags |= _monster_has_valid_target_index_flag;
	set_monster_action(unit, _monster_action_moving, 0);
	EXPECT_EQ(monster->action, _monster_action_pursue);

	// Both flags are cleared so that the blocked mark is the only thing left that can stop the
	// move. The pursuit from the step above is still the current action, and it must survive the
	// refused order.
	monster->flags &= ~uint32_t(_monster_holds_position_flag | _monster_has_valid_target_index_flag);
	object_data *object = get_object(monster->object_index);
	object->flags |= _object_blocked_flag;
	set_monster_action(unit, _monster_action_moving, 0);
	EXPECT_EQ(monster->action, _monster_action_pursue) << "a blocked unit ignores a move";
	set_monster_action(unit, _monster_action_brace, 5);
	EXPECT_EQ(monster->action, _monster_action_brace);
	// Unlike a move, bracing is accepted while blocked and takes the mark off.
	EXPECT_FALSE(object->flags & _object_blocked_flag);
	// Bracing counts its parameter down each tick and then picks what is next.
	for (int32_t tick = 0; tick < 7; ++tick) run_game_host_ticks(1, nullptr);
	// The count started at 5, so seven ticks leave two to spare for choosing the next action.
	EXPECT_EQ(monster->action, _monster_action_idle);
}
}
