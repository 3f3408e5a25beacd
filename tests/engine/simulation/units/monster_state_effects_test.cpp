// What units show and where they go beyond their sequences, on the sample
// map: state overlays ride on the body and run out, knocked-down units show
// theirs, a backing-off unit heads away from what is near it, a route a map
// action gave reports its end, a unit walking off the map leaves play through
// the died procedures, confused units wander, footprints darken the ground and
// fast units leave afterimages.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_actions.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monster_state_effects.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/unit_game_fixture.h"

namespace
{
// For a died call, value is the monster index and flag tells death from departure. For a success
// call, value is the map action's identifier and flag is just set to true.
struct recorded_call
{
	int16_t value;
	bool flag;
};
// Filled by the plain hook functions below and shared by all tests of the fixture, so SetUp must
// empty both.
std::vector<recorded_call> died_calls, succeeded_calls;

void record_died(int16_t monster_index, bool died)
{
	died_calls.push_back({monster_index, died});
}

void record_success(int16_t identifier)
{
	succeeded_calls.push_back({identifier, true});
}

class MonsterStateEffects : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
		// Runs after open_map, when the units exist. Team 0 goes to friends and every other team
		// to enemies, both in slot order, so friends[0] is the lowest used slot of team 0.
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			if (const monster_data *unit = get_monster_data_if_used(i))
				(unit->team_index == 0 ? friends : enemies).push_back(i);
		died_calls.clear();
		succeeded_calls.clear();
		const monster_movement_hooks hooks = {record_died, record_success};
		install_monster_movement_state_hooks(&hooks);
	}

	void TearDown() override
	{
		// The hooks go before the base class tears the game down, so units removed there add no
		// calls.
		install_monster_movement_state_hooks(nullptr);
		clear_game_host_script();
		UnitGameTest::TearDown();
	}

	static object_data *body(int16_t unit)
	{
		return get_object(get_monster_data(unit)->object_index);
	}

	// The body leaves the mesh while it still has its old position and joins again at the new one.
	// Changing the coordinates in between keeps the cell lists in step with where the body stands.
	// Height and facing stay as they were.
	static void place(int16_t unit, int32_t x, int32_t y)
	{
		const monster_data *monster = get_monster_data(unit);
		remove_object_from_mesh(monster->object_index);
		object_data *object = get_object(monster->object_index);
		object->location.location.x = x;
		object->location.location.y = y;
		add_object_to_mesh(monster->object_index);
	}

	// Effect copies standing in the world (afterimages), or riding on a body (overlays).
	static int32_t count_effect_copies(bool riding)
	{
		int32_t count = 0;
		data_array *objects = get_object_data_array();
		// Both kinds of copy have the same owner, and the parasitic flag tells them apart. The
		// masked bit is turned into a bool first, because its raw value need not equal true.
		for (int16_t i = 0; i < objects->maximum_count; ++i)
			if (const object_data *object = get_object_if_used(i))
				if (object->owner == _object_is_special_projectile &&
					bool(object->flags & _object_parasitic_flag) == riding)
					++count;
		return count;
	}

	// The test framework builds a new fixture for each test, so unlike the recorded calls these
	// start empty.
	std::vector<int16_t> friends, enemies;
};

TEST_F(MonsterStateEffects, AnOverlayRidesOnTheBodyUntilItRunsOut)
{
	ASSERT_FALSE(friends.empty());
	const int16_t unit = friends[0];
	monster_data *monster = get_monster_data(unit);
	// Cleared so that the flag checked below can only have been set by what follows.
	monster->display_dirty_flags = 0;
	// The low three bits of permutation hold the overlay and the rest the colour table. Masking
	// with ~7 keeps the part an overlay must leave alone.
	const uint8_t colours = body(unit)->permutation & ~7;

	apply_monster_state_overlay(unit, 1, 20);
	// Put elsewhere (as a script may): the copy still goes with its body.
	const object_data *start = body(unit);
	place(unit, start->location.location.x + 1500, start->location.location.y);
	apply_monster_state_overlay(unit, 2, 20);
	EXPECT_EQ(count_effect_copies(true), 1) << "a second overlay replaces the first";
	const int16_t parasite = body(unit)->parasitic_object_index;
	ASSERT_NE(parasite, NONE);
	EXPECT_EQ(get_object(parasite)->owner, _object_is_special_projectile);
	EXPECT_EQ(body(unit)->permutation, colours | 2) << "the colour table is kept";
	EXPECT_TRUE(monster->display_dirty_flags & _monster_state_overlay_changed_flag);

	// A still unit, so that nothing else makes effects meanwhile.
	set_monster_action(unit, _monster_action_brace, 100);
	// Ten ticks are within the overlay's 20, so the same copy must still be there. The 15 that
	// follow make 25, which is past its end.
	run_game_host_ticks(10, nullptr);
	EXPECT_EQ(body(unit)->parasitic_object_index, parasite);
	run_game_host_ticks(15, nullptr);
	EXPECT_EQ(body(unit)->parasitic_object_index, NONE) << "the copy has faded out";
	EXPECT_EQ(count_effect_copies(true), 0);
}

TEST_F(MonsterStateEffects, AKnockedDownUnitShowsItsOverlayAndFadesBackWhenRising)
{
	ASSERT_FALSE(friends.empty());
	const int16_t unit = friends[0];
	monster_data *monster = get_monster_data(unit);
	set_monster_action(unit, _monster_action_knocked_down, _monster_down_falling);
	EXPECT_EQ(body(unit)->permutation & 7, 2);
	EXPECT_NE(body(unit)->parasitic_object_index, NONE);
	// The limit of 600 ticks keeps a unit that never rises from hanging the test; the assertion
	// after the loop then reports it.
	int32_t ticks = 0;
	while (monster->action_parameter != _monster_down_rising && ticks < 600) run_game_host_ticks(1, nullptr), ++ticks;
	ASSERT_EQ(monster->action_parameter, _monster_down_rising);
	EXPECT_EQ(body(unit)->permutation & 7, 0) << "rising shows the body as it was";
	EXPECT_NE(body(unit)->parasitic_object_index, NONE) << "while the fallen look fades";

	// Drained again while an overlay shows: the state lasts.
	monster->flags &= ~uint32_t(_monster_state_is_lasting_flag);
	// The overlay bits were just seen to be 0, so this makes them 1, as if an overlay were showing
	// when the drain starts.
	body(unit)->permutation |= 1;
	set_monster_action(unit, _monster_action_drain, 0);
	EXPECT_TRUE(monster->flags & _monster_state_is_lasting_flag);
	EXPECT_EQ(body(unit)->permutation & 7, 0);
}

TEST_F(MonsterStateEffects, ABackingOffUnitHeadsAwayFromWhatIsNearIt)
{
	ASSERT_GE(enemies.size(), 2u);
	ASSERT_FALSE(friends.empty());
	const int16_t unit = friends[0];
	// An empty stretch of the map, the unit in the middle of a cell.
	const int32_t ux = 512 * 100 + 256, uy = 512 * 40 + 256;
	place(unit, ux, uy);
	struct retreat_case
	{
		const char *name;
		bool from_point;
		int32_t qx, qy; // offsets of the point to flee from
		int32_t enemy_dx[2], enemy_dy[2]; // offsets of two enemies (0, 0: far away)
		bool clamped;
	};
	// The enemy offsets are two parallel arrays, x first and then y. In the second row {400,
	// -300}, {0, 200} puts the enemies at (400, 0) and (-300, 200).
	const retreat_case cases[] = {
		{"from a point only", true, -700, 300, {0, 0}, {0, 0}, false},
		{"from two enemies", false, 0, 0, {400, -300}, {0, 200}, false},
		{"from a point and two enemies beside", true, -900, 0, {0, 600}, {40, 700}, true},
	};
	for (const retreat_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		// The expected heading is worked out here independently. Each threat adds a vector of
		// length 1024 pointing away from it, so its direction counts but its distance does not.
		double sx = 0, sy = 0;
		if (c.from_point)
		{
			double d = std::hypot(c.qx, c.qy);
			sx -= c.qx * 1024.0 / d, sy -= c.qy * 1024.0 / d;
		}
		for (int32_t e = 0; e < 2; ++e)
		{
			int32_t dx = c.enemy_dx[e], dy = c.enemy_dy[e];
			if (dx == 0 && dy == 0)
			{
				// Moves the enemy some 80 cells off, which also clears away its position from the
				// case before.
				place(enemies[e], 512 * 10, 512 * 120 + e * 2048);
				continue;
			}
			place(enemies[e], ux + dx, uy + dy);
			double d = std::hypot(dx, dy);
			sx -= dx * 1024.0 / d, sy -= dy * 1024.0 / d;
		}
		double flee = std::atan2(sy, sx);
		if (c.from_point)
		{
			double away = std::atan2(-double(c.qy), -double(c.qx));
			// Of 65536 steps to a full turn, 10922 are just under 60 degrees. That is how far
			// enemies may bend the flight from the line straight away from the point.
			double limit = 10922 * 2 * M_PI / 65536;
			// The remainder folds the difference into half a turn either way, so two headings on
			// either side of the wrap do not look far apart.
			double g = std::remainder(flee - away, 2 * M_PI);
			// Checks the table itself. In the last row the vectors sum to about (358, -1801), a
			// heading near -79 degrees where straight away is 0, so the limit holds it at -60.
			EXPECT_EQ(std::abs(g) > limit, c.clamped);
			if (g > limit) flee = away + limit;
			if (g < -limit) flee = away - limit;
		}
		const world_point2d q = {ux + c.qx, uy + c.qy};
		world_point2d point;
		uint16_t facing;
		ASSERT_TRUE(compute_monster_retreat_point(unit, c.from_point ? &q : nullptr, &point, &facing));
		// The goal lies 4096 units along the heading. An error of 0.01 radians at that distance is
		// about 41 units, so this tolerance matches the one on the facing.
		EXPECT_NEAR(point.x, ux + 4096 * std::cos(flee), 40);
		EXPECT_NEAR(point.y, uy + 4096 * std::sin(flee), 40);
		double facing_radians = facing * 2 * M_PI / 65536;
		EXPECT_NEAR(std::remainder(facing_radians - flee, 2 * M_PI), 0, 0.01);
	}
	// Near the map's edge the point stays on the map.
	place(unit, 512 * 2, 512 * 40);
	// The threat is 100 units east, so the unit flees west: 1024 - 4096 would be -3072, and the
	// point is held at 0.
	const world_point2d east = {512 * 2 + 100, 512 * 40};
	world_point2d point;
	uint16_t facing;
	compute_monster_retreat_point(unit, &east, &point, &facing);
	EXPECT_EQ(point.x, 0);
}

TEST_F(MonsterStateEffects, TheEndOfARouteAMapActionGaveReportsSuccess)
{
	ASSERT_GE(friends.size(), 2u);
	const object_data *first = body(friends[0]);
	const world_point2d goal = {first->location.location.x + 3000, first->location.location.y};
	for (int16_t identifier : {int16_t(7), int16_t(NONE)})
	{
		// Each identifier gets its own unit, so the second route cannot disturb the first.
		const int16_t unit = identifier == NONE ? friends[1] : friends[0];
		set_monster_waypoints(unit, 1, &goal, 0, 0);
		get_monster_data(unit)->map_action_identifier = identifier;
		// Called directly, so nobody has to walk the 3000 units. The route has one waypoint, and
		// advancing past it ends the route.
		advance_looped_waypoints(unit);
	}
	ASSERT_EQ(succeeded_calls.size(), 1u) << "a route of the player's own reports to nobody";
	EXPECT_EQ(succeeded_calls[0].value, 7);
}

TEST_F(MonsterStateEffects, WalkingOffTheMapRunsTheDiedProceduresOnce)
{
	ASSERT_FALSE(friends.empty());
	const int16_t unit = friends[0];
	const int32_t y = body(unit)->location.location.y;
	// Starts just inside the border band, so the walk towards the goal at x = -4000 is short.
	place(unit, MONSTER_BORDER_BAND + 150, y);
	const world_point2d beyond = {-4000, y};
	set_monster_waypoints(unit, 1, &beyond, 0, 0);
	for (int32_t tick = 0; tick < 400 && !(get_monster_data(unit)->flags & _monster_is_inactive_flag); ++tick)
		run_game_host_ticks(1, nullptr);
	// The extra ticks give a second report the chance to appear, which the exact count below would
	// catch.
	run_game_host_ticks(5, nullptr);
	ASSERT_EQ(died_calls.size(), 1u);
	EXPECT_EQ(died_calls[0].value, unit);
	EXPECT_FALSE(died_calls[0].flag) << "it left; it did not die";
}

TEST_F(MonsterStateEffects, AConfusedIdleUnitWandersOffHalfACellAway)
{
	ASSERT_FALSE(friends.empty());
	for (int16_t unit : friends)
	{
		monster_data *monster = get_monster_data(unit);
		set_monster_action(unit, _monster_action_idle, 0);
		monster->extra_flags |= _monster_is_confused_flag;
		monster->confusion_timer = 200;
		const world_point2d here = {body(unit)->location.location.x, body(unit)->location.location.y};
		wander_confused_monster(unit);
		// The wander goal is stored in one of two places, and the flag tells which. Both are
		// accepted, since only the distance matters here.
		world_point2d goal;
		if (monster->flags & _monster_targets_location_flag)
			goal = monster->target_point;
		else
		{
			ASSERT_EQ(monster->waypoint_count, 1) << "unit " << unit;
			goal = monster->waypoints[0];
		}
		// The direction is free, but the goal must be 512 units away. The margin of 3 allows for
		// rounding to whole coordinates.
		EXPECT_NEAR(std::hypot(double(goal.x) - here.x, double(goal.y) - here.y), 512, 3) << "unit " << unit;
	}
	// In the game: a confused idle unit is soon under way.
	const int16_t unit = friends[0];
	// The unit is still confused from the loop above, so setting it idle is enough to make the
	// game itself send it wandering.
	set_monster_action(unit, _monster_action_idle, 0);
	run_game_host_ticks(3, nullptr);
	EXPECT_NE(get_monster_data(unit)->action, _monster_action_idle);
}

TEST_F(MonsterStateEffects, FootprintsDarkenLightGroundOfSomeTerrain)
{
	ASSERT_FALSE(friends.empty());
	const int16_t unit = friends[0];
	object_data *object = body(unit);
	object->flags &= ~uint32_t(_object_in_media_flag | _object_bobbing_flag);
	object->location.facing = 0;
	object->frame = 0; // even frame: the mark is on the right of the facing
	const double half = object->radius / 2;
	// With facing 0 the unit looks along +x and its right is towards smaller y, so the mark falls
	// half the radius below the body's own y.
	const int32_t mx = int32_t(std::floor(object->location.location.x)),
				  my = int32_t(std::floor(object->location.location.y - half));
	// A shadow pixel covers 64 world units, hence the shift by 6.
	uint8_t *pixel = get_mesh_shadow_pixel_address(mx >> 6, my >> 6);
	ASSERT_NE(pixel, nullptr);
	struct mark_case
	{
		int16_t terrain;
		uint8_t before;
		bool darkens;
	};
	// Terrains 7, 9 and 10 take prints, 6 and 0 do not. The values 81 and 80 sit on either side of
	// the brightness limit: terrain 10 is marked at 150 but left alone at 80.
	const mark_case cases[] = {
		{7, 200, true}, {9, 81, true}, {10, 150, true}, {10, 80, false}, {6, 200, false}, {0, 200, false}};
	for (const mark_case &c : cases)
	{
		*pixel = c.before;
		leave_monster_ground_mark(get_monster_data(unit)->object_index, c.terrain);
		if (c.darkens)
		{
			// The subtraction is done in int, so a pixel that grew brighter gives a negative
			// number and fails here instead of wrapping round.
			EXPECT_GE(c.before - *pixel, 6) << "terrain " << c.terrain;
			EXPECT_LE(c.before - *pixel, 9) << "terrain " << c.terrain;
		}
		else
			EXPECT_EQ(*pixel, c.before) << "terrain " << c.terrain;
	}
	// Terrain 7 at brightness 200 was darkened in the first case, so only this flag can account
	// for the pixel staying as it is.
	object->flags |= _object_bobbing_flag;
	*pixel = 200;
	leave_monster_ground_mark(get_monster_data(unit)->object_index, 7);
	EXPECT_EQ(*pixel, 200) << "a floating body leaves no print";
}

TEST_F(MonsterStateEffects, FastUnitsLeaveAfterimagesThatDoNotBlock)
{
	ASSERT_FALSE(friends.empty());
	const int16_t unit = friends[0];
	// The definition belongs to the kind, so the flag set below applies to every unit that shares
	// it, not just this one.
	monster_definition *definition = get_monster_definition(get_monster_data(unit)->monster_definition_index);
	const world_point2d goal = {body(unit)->location.location.x + 4000, body(unit)->location.location.y};
	set_monster_waypoints(unit, 1, &goal, 0, 0);
	run_game_host_ticks(20, nullptr);
	EXPECT_EQ(count_effect_copies(false), 0) << "without the trail flag";

	definition->flags |= _monster_definition_leaves_afterimages_flag;
	run_game_host_ticks(20, nullptr);
	// Cleared before the copies are examined, so no new ones appear while the old ones are given
	// time to fade.
	definition->flags &= ~uint32_t(_monster_definition_leaves_afterimages_flag);
	EXPECT_GT(count_effect_copies(false), 0);
	data_array *objects = get_object_data_array();
	for (int16_t i = 0; i < objects->maximum_count; ++i)
	{
		const object_data *copy = get_object_if_used(i);
		if (copy && copy->owner == _object_is_special_projectile)
		{
			EXPECT_FALSE(copy->flags & _object_solid_flag);
		}
	}
	// The last copy was made before the flag was cleared, so twice the lifetime is enough for all
	// of them to be gone.
	run_game_host_ticks(2 * AFTERIMAGE_TICKS, nullptr);
	EXPECT_EQ(count_effect_copies(false), 0) << "they fade away";
}
} // namespace
