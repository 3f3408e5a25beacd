// The unit verbs played on the sample map: each is issued as player 0's
// order, goes out, comes back stamped and acts at its tick and not before; the
// filter keeps other players' units, routed units and busy units out; records
// that break their verb's limits are dropped with error 10 and change nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/map/objects.h"
#include "engine/simulation/commands.h"
#include "engine/simulation/groups/formations.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_actions.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monster_queries.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/units/unit_definitions.h"
#include "engine/simulation/unit_game_fixture.h"
#include "engine/simulation/world_checksum.h"

namespace
{
// The fixture for tests that give orders to units on the sample map. It sorts the units into two
// lists by team and offers a clock that runs an exact number of ticks. The lists hold slot
// indices, which the issue functions take; a record built by hand needs the unit's identifier
// instead, so the two must not be mixed.
class UnitCommands : public UnitGameTest
{
  protected:
	// The counts are asserted here because the tests index own[0] to own[3] and walk three targets
	// without checking again. A fatal failure in SetUp makes gtest skip the test body, so a
	// changed sample map stops here and not at a bad index.
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
		// Unused slots give a null pointer and are passed over. Team 0 goes into own and any other
		// team into theirs, both in rising slot order, so own[0] is the team's unit in the lowest
		// slot.
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			if (const monster_data *unit = get_monster_data_if_used(i))
				(unit->team_index == 0 ? own : theirs).push_back(i);
		ASSERT_EQ(own.size(), 4u);
		ASSERT_EQ(theirs.size(), 3u);
	}

	// Runs the clock until the game time has passed `ticks` more ticks.
	void run_ticks(int32_t ticks)
	{
		// The end is fixed before the loop, because game_time moves while it runs. One call of
		// update_game_time need not advance the game by a tick, so the calls are bounded as well:
		// for 2 ticks at most 104 calls. A clock that stands still then fails the assertion below
		// and does not hang the test.
		int32_t end = get_game_data()->game_time + ticks;
		for (int32_t guard = 0; get_game_data()->game_time < end && guard < 2 * ticks + 100; ++guard)
			update_game_time(1);
		// Equality also catches a clock that ran past the end. With ticks at 0 the loop is not
		// entered and this holds at once; a negative count fails here. The assertion leaves this
		// helper, not the test that called it.
		ASSERT_EQ(get_game_data()->game_time, end);
	}

  public:
	// Public, like the lists below, because the lambdas in the verb table reach them through a
	// UnitCommands pointer. The test class derives from this one, and C++ does not let it use
	// protected members through a pointer to its base.
	monster_data *unit(int16_t index)
	{
		return get_monster_data(index);
	}
	world_point2d position(int16_t index)
	{
		return get_monster_position(unit(index));
	}

	std::vector<int16_t> own, theirs;
};

// One table drives the clock through the whole path of an order. The cases share one map and run
// in sequence, so each inherits what the earlier ones did to the units. A new case needs a check
// that is still false when its turn comes, or the two early expectations in the loop fail.
TEST_F(UnitCommands, EachVerbActsAtItsTickAndNotBefore)
{
	struct verb_case
	{
		// The name is printed with a failure, since every case runs through the same assertions
		// and the line alone would not tell them apart.
		const char *name;
		// Gives the order and returns whether it was accepted. It takes the fixture as an argument
		// so that the lambdas need no capture.
		std::function<bool(UnitCommands *)> issue;
		std::function<bool(UnitCommands *)> done; // true once the verb has acted
	};
	// Static, as are the two variables below, so that lambdas without a capture can use them. The
	// text has 18 characters; the rename case expects the first 17, which drops the final s.
	static char long_name[] = "a name of 18 chars";
	// Where a unit stood when its order was issued. The retreat and movement cases write it on
	// issue and read it in their check, by which time the unit may have walked.
	static world_point2d issued_at;
	static int16_t stone;
	const verb_case cases[] = {
		{"detach marks the units as a player's order",
			[](UnitCommands *t)
			{
				detach_command_data data = {0, 1};
				return issue_detach_command(-1, &data, 1, &t->own[1]);
			},
			[](UnitCommands *t)
			{
				const monster_data *u = t->unit(t->own[1]);
				return (u->flags & _monster_is_player_commanded_flag) && u->map_action_identifier == -1;
			}},
		{"general stop",
			[](UnitCommands *t)
			{
				// The count of 2 names own[0] and own[1]. The check also looks at own[2], which
				// must not carry the 0x400000 bit, so an order that spilled over to units it did
				// not name would fail. The mask 0x400040 demands that bit set and 0x40 clear.
				general_command_data data = {0, _general_command_stop};
				return issue_general_command(-1, &data, 2, t->own.data());
			},
			[](UnitCommands *t)
			{
				// The units stand their ground; their stop request was taken in the same tick.
				return (t->unit(t->own[0])->flags & 0x400040) == 0x400000 &&
					(t->unit(t->own[1])->flags & 0x400040) == 0x400000 && !(t->unit(t->own[2])->flags & 0x400000);
			}},
		{"general pause",
			[](UnitCommands *t)
			{
				general_command_data data = {0, _general_command_pause};
				return issue_general_command(-1, &data, 1, t->own.data());
			},
			[](UnitCommands *t)
			{
				const monster_data *u = t->unit(t->own[0]);
				// 30..49 loops (one may have ended in the tick).
				return u->action == 2 && u->action_parameter >= 29 && u->action_parameter <= 49;
			}},
		{"general taunt starts the taunt",
			[](UnitCommands *t)
			{
				general_command_data data = {0, _general_command_taunt};
				return issue_general_command(-1, &data, 1, &t->own[3]);
			},
			[](UnitCommands *t) { return t->unit(t->own[3])->action == _monster_action_taunt; }},
		{"general retreat sends a pushed unit one waypoint away from its neighbours",
			[](UnitCommands *t)
			{
				// Noted before the order goes out, since the check measures how far the waypoint
				// lies from this spot. The check asks for more than 2048, half the expected 4096,
				// and so depends neither on the direction chosen nor on a small shift of the unit
				// before the order acts.
				issued_at = t->position(t->own[2]);
				general_command_data data = {0, _general_command_retreat};
				return issue_general_command(-1, &data, 1, &t->own[2]);
			},
			[](UnitCommands *t)
			{
				// Its neighbours push it: the point lies 4096 units away.
				const monster_data *u = t->unit(t->own[2]);
				return u->waypoint_count == 1 && distance2d(&u->waypoints[0], &issued_at) > 2048;
			}},
		{"rename, cut to 17 characters",
			[](UnitCommands *t) { return issue_rename_command(-1, 0, 1, &t->own[1], long_name); },
			[](UnitCommands *t) { return std::strcmp(t->unit(t->own[1])->name, "a name of 18 char") == 0; }},
		{"attack location",
			[](UnitCommands *t)
			{
				attack_location_command_data data = {1, 0, 5000, 6000, 7};
				return issue_attack_location_command(-1, &data, 1, &t->own[2]);
			},
			[](UnitCommands *t)
			{
				// The mask holds seven bits and the expected value has six of them: 0x808037 less
				// 0x20 is 0x808017. So the 0x20 bit has to be clear again while the others are
				// set, and the waypoint count of 0 shows that the route of the earlier retreat is
				// gone from the same unit.
				const monster_data *u = t->unit(t->own[2]);
				// The new leg (0x20) is planned in the same tick.
				return (u->flags & 0x808037) == 0x808017 && u->target_point.x == 5000 && u->target_point.y == 6000 &&
					u->target_point_z == 7 && u->waypoint_count == 0;
			}},
		{"pick up the stone lying on the map, of the unit's carry class",
			[](UnitCommands *t)
			{
				// The stone is looked up through the map's projectile markers, so no object index
				// is written into the test. If there is no marker, or its object was not placed,
				// the case returns false and fails as an order that could not be issued.
				marker_iterator markers;
				marker_iterator_new(&markers, _marker_projectile, int16_t(NONE), int16_t(NONE));
				const marker_data *marker = marker_iterator_next(&markers);
				if (!marker || marker->object_index == NONE) return false;
				stone = marker->object_index;
				// The stone's class and the kind of item the unit carries are both set to 5 so
				// that they match. For a projectile object, owner_index serves as the index of its
				// definition. Both writes go to definitions, not to this one stone or unit, and
				// they stay in force for the cases that follow.
				get_projectile_definition(get_object(stone)->owner_index)->class_ = 5;
				get_monster_definition(t->unit(t->own[3])->monster_definition_index)->item_kind = 5;
				// The record names the stone twice, by object index and by the identifier the
				// object has now.
				pick_up_command_data data = {0, 0, stone, get_object(stone)->identifier};
				return issue_pick_up_command(-1, &data, 1, &t->own[3]);
			},
			[](UnitCommands *t)
			{
				const monster_data *u = t->unit(t->own[3]);
				return (u->flags & 0x4002) == 0x4002 && u->pick_up_object_index == stone;
			}},
		{"rotation a quarter turn about a point 1000 to the unit's east",
			[](UnitCommands *t)
			{
				world_point2d p = t->position(t->own[0]);
				// A full turn is 0x10000, so 0x4000 is 90 degrees. Seen from the pivot at p.x +
				// 1000 the unit stands at (-1000, 0); a quarter turn takes that to (0, -1000),
				// which gives the waypoint (p.x + 1000, p.y - 1000).
				rotation_command_data data = {0, 0x4000, p.x + 1000, p.y};
				return issue_rotation_command(-1, &data, 1, &t->own[0]);
			},
			[](UnitCommands *t)
			{
				const monster_data *u = t->unit(t->own[0]);
				// This is the position after the order has acted, not the one it was issued from.
				// The comparison therefore holds only as long as the unit has not yet left its
				// place.
				world_point2d p = t->position(t->own[0]);
				return u->waypoint_count == 1 && u->waypoints[0].x == p.x + 1000 && u->waypoints[0].y == p.y - 1000;
			}},
		{"target: four aggressors on three targets",
			[](UnitCommands *t)
			{
				target_command_data data = {0};
				return issue_target_command(-1, &data, 4, t->own.data(), 3, t->theirs.data());
			},
			[](UnitCommands *t)
			{
				// The check does not say who attacks whom. It asks that each aggressor has the 0x8
				// bit and a target from the enemy list; with four aggressors and three targets at
				// least two of them share one.
				std::set<int16_t> targets(t->theirs.begin(), t->theirs.end());
				for (int16_t index : t->own)
					if (!(t->unit(index)->flags & 0x8) || !targets.count(t->unit(index)->target_monster_index))
						return false;
				return true;
			}},
		{"movement keeps the unit's offset",
			[](UnitCommands *t)
			{
				// One assignment fills both the local copy and the static one. The order moves a
				// single unit, so the ordered point itself, 700 west and 900 along y from its
				// start, must come out as the unit's waypoint.
				world_point2d p = issued_at = t->position(t->own[3]);
				world_point2d waypoint = {p.x - 700, p.y + 900};
				movement_command_data data = {0, 0, 0, 0};
				return issue_movement_command(-1, &data, 1, &t->own[3], 1, &waypoint);
			},
			[](UnitCommands *t)
			{
				// The unit walks off in the same tick: the offset is from where it stood.
				const monster_data *u = t->unit(t->own[3]);
				const world_point2d p = issued_at;
				return u->waypoint_count == 1 && u->waypoints[0].x == p.x - 700 && u->waypoints[0].y == p.y + 900;
			}},
		{"formation data becomes player 0's record",
			[](UnitCommands *)
			{
				// The record starts as a copy of the default and differs in one value, so the
				// other values remain ones the checks accept. The check for "not yet" relies on
				// the spacing of player 0 not being 111 beforehand.
				formation_definition record = *get_default_formation_definition();
				record.values[_formation0_spacing] = 111;
				return issue_formation_data_command(-1, &record);
			},
			[](UnitCommands *) { return get_player_formation_definition(0)->values[_formation0_spacing] == 111; }},
		{"departure of the local player, last",
			[](UnitCommands *)
			{
				command_buffer buffer;
				return queue_outgoing_command(build_player_departure_command(&buffer, 0));
			},
			[](UnitCommands *) { return get_player_data(0)->team_index == NONE; }},
	};
	for (const verb_case &test_case : cases)
	{
		// Errors stay pending until cleared, so without this a leftover from an earlier case would
		// be blamed on this one at the end of the loop.
		clear_error();
		ASSERT_TRUE(test_case.issue(this)) << test_case.name;
		// One step of the clock lets the order leave the outgoing queue and get its tick. It must
		// not act in that step.
		update_game_time(1);
		EXPECT_FALSE(test_case.done(this)) << test_case.name << " acted before its tick";
		// Stamped with the target time the clock had before it moved on.
		int32_t due = get_game_data()->target_time - 1;
		// If the target time is 12 after the first step, the record is due at 11. The clock is run
		// up to 11, where nothing may have happened yet, and then one tick more: the tick that
		// starts at 11 and ends at 12 is the one that executes it. When the game already stands at
		// the due time, this runs no tick.
		run_ticks(due - get_game_data()->game_time);
		EXPECT_FALSE(test_case.done(this)) << test_case.name << " acted before its tick";
		run_ticks(1);
		EXPECT_TRUE(test_case.done(this)) << test_case.name;
		EXPECT_EQ(get_pending_error(), _error_none) << test_case.name << ": " << get_error_text();
	}
}

// The verbs whose effect belongs to other modules still go out, come back at
// their tick and pass every check.
TEST_F(UnitCommands, TheOtherVerbsComeBackThroughTheQueuesAndPassTheirChecks)
{
	// The sketch points are packed, an x byte and a y byte in each 16-bit value, so the two values
	// make two points.
	const int16_t values[3] = {4, 2, 1}, points[2] = {0x0102, 0x0304};
	ally_command_data ally = {0, 0, {0, 1}};
	preset_selection_command_data preset = {0, 3};
	// The preset call takes identifiers, unlike the unit verbs, which take the slot indices in own
	// and theirs.
	int16_t identifier = unit(own[0])->identifier;
	command_buffer buffer;
	clear_error();
	ASSERT_TRUE(issue_chat_command(_chat_to_team_only_flag, "a line of chat"));
	ASSERT_TRUE(issue_unit_adjustment_command(0, 3, values));
	ASSERT_TRUE(issue_sketch_command(_sketch_clears_flag, 2, points));
	ASSERT_TRUE(issue_ally_command(-1, &ally));
	ASSERT_TRUE(issue_preset_selection_command(&preset, 1, &identifier));
	ASSERT_TRUE(queue_outgoing_command(build_null_command(&buffer)));
	ASSERT_TRUE(issue_sync_command());
	update_game_time(1);
	// An empty incoming queue reports its size less the reserve as free. Less than that means that
	// records have arrived and are waiting; after two more ticks the full figure has to return,
	// which shows that each record was taken out and none was left behind.
	EXPECT_LT(get_incoming_command_queue_free_space(), INCOMING_COMMAND_QUEUE_SIZE - INCOMING_COMMAND_QUEUE_RESERVE);
	run_ticks(2);
	EXPECT_EQ(get_incoming_command_queue_free_space(), INCOMING_COMMAND_QUEUE_SIZE - INCOMING_COMMAND_QUEUE_RESERVE);
	EXPECT_EQ(get_pending_error(), _error_none) << get_error_text();
	// The sync record queued above compares the game with itself, so it must not raise this flag.
	EXPECT_FALSE(get_game_data()->flags.load() & _game_out_of_sync_flag);
}

// A synchronised local game sends its sync records every 170 ticks; every
// machine agrees with itself, over verification times old and new.
TEST_F(UnitCommands, TheClocksSyncRecordsFindTheGameInStep)
{
	// SetUp has already opened the map as another type of game, and the type is part of the
	// parameters for a new game. It has to be set between closing and opening. The lists own and
	// theirs still describe the first map, and this test leaves them alone.
	close_map();
	new_game.parameters.type = _game_type_local_synchronized;
	open_map();
	clear_error();
	// 1100 ticks cover six sync intervals of 170, the sixth ending at 1020, so the comparison is
	// made repeatedly and not just once.
	run_ticks(1100);
	EXPECT_FALSE(get_game_data()->flags.load() & _game_out_of_sync_flag);
	EXPECT_EQ(get_pending_error(), _error_none) << get_error_text();
}

// The orders here are issued as -2 and take effect inside the call, so the results are read
// straight away and no tick is run. The units therefore stay where they are through the whole
// test, and the positions and centres computed along the way remain valid.
TEST_F(UnitCommands, AMoveKeepsEachUnitsOffsetOrTakesFormationSlots)
{
	world_point2d centre;
	compute_monster_group_center(4, own.data(), &centre);
	std::vector<world_point2d> before;
	for (int16_t index : own) before.push_back(position(index));
	// The target is the group's centre moved by (1500, -700), and every unit should be moved by
	// the same amount. A unit standing at (100, 50) from the centre gets a waypoint at (1600,
	// -650) from it.
	const world_point2d target = {centre.x + 1500, centre.y - 700};

	movement_command_data data = {0, 0, 0, 0};
	ASSERT_TRUE(issue_movement_command(-2, &data, 4, own.data(), 1, &target));
	for (size_t i = 0; i < own.size(); ++i)
	{
		const monster_data *u = unit(own[i]);
		ASSERT_EQ(u->waypoint_count, 1);
		EXPECT_EQ(u->waypoints[0].x, before[i].x + 1500);
		EXPECT_EQ(u->waypoints[0].y, before[i].y - 700);
		// No facing was ordered, so the units are to end up facing the way the group travels, from
		// its centre to the target.
		EXPECT_EQ(u->final_facing, arctangent(1500, -700));
		EXPECT_EQ(u->flags & 0x1022, 0x1022u);
		EXPECT_EQ(u->map_action_identifier, -2);
		EXPECT_FALSE(u->flags & _monster_is_player_commanded_flag) << "a script's order is not a player's";
	}

	// In formation 0 facing east: the slots are the formation's, one unit each.
	data = {_movement_in_formation_flag | _movement_has_final_facing_flag, 0, 0, 0};
	// Facing 0 looks along x, so the row lies along y, centred on the target. Four slots 640 apart
	// fall at -1.5, -0.5, 0.5 and 1.5 times 640, which gives -960, -320, 320 and 960.
	ASSERT_TRUE(issue_movement_command(-2, &data, 4, own.data(), 1, &target));
	std::set<std::pair<int32_t, int32_t>> expected = {{target.x, target.y - 960}, {target.x, target.y - 320},
											  {target.x, target.y + 320}, {target.x, target.y + 960}},
										  actual;
	// Sets are compared because the test does not fix which unit takes which slot. Two units in
	// one slot would leave fewer than four entries and fail.
	std::set<int16_t> slots;
	for (int16_t index : own)
	{
		actual.insert({unit(index)->waypoints[0].x, unit(index)->waypoints[0].y});
		slots.insert(unit(index)->formation_slot);
		EXPECT_EQ(unit(index)->formation_group, unit(own[0])->formation_group);
		EXPECT_EQ(unit(index)->final_facing, 0);
	}
	EXPECT_EQ(actual, expected);
	EXPECT_EQ(slots, (std::set<int16_t>{0, 1, 2, 3}));

	// The same formation again, barely turned: every unit keeps its slot and serial.
	std::vector<int16_t> kept_slots;
	for (int16_t index : own) kept_slots.push_back(unit(index)->formation_slot);
	int16_t serial = unit(own[0])->formation_group;
	// 0x100 of a full turn of 0x10000 is about 1.4 degrees. The flags in data are still those of
	// the formation move. Were the slots dealt out afresh, units could cross each other's paths
	// for a turn this small, and the group's serial would change.
	data.facing = 0x100;
	ASSERT_TRUE(issue_movement_command(-2, &data, 4, own.data(), 1, &target));
	for (size_t i = 0; i < own.size(); ++i) EXPECT_EQ(unit(own[i])->formation_slot, kept_slots[i]);
	EXPECT_EQ(unit(own[0])->formation_group, serial);

	// With the return flag the route ends at the group's centre.
	compute_monster_group_center(1, &own[0], &centre);
	// The centre was recomputed for own[0] alone, since the earlier value belonged to all four
	// units. The three points of the route come first and the centre is appended, which makes four
	// waypoints with the centre at index 3.
	data = {_movement_returns_to_centre_flag, 0, 0, 0};
	const world_point2d route[3] = {{1000, 1000}, {2000, 1000}, {3000, 1000}};
	ASSERT_TRUE(issue_movement_command(-2, &data, 1, &own[0], 3, route));
	EXPECT_EQ(unit(own[0])->waypoint_count, 4);
	EXPECT_EQ(unit(own[0])->waypoints[3].x, centre.x);
	EXPECT_EQ(unit(own[0])->waypoints[3].y, centre.y);

	// A waypoint exactly where the unit stands changes nothing.
	monster_data copy = *unit(own[1]);
	// The unit still holds its slot and waypoint from the formation move, so the byte comparison
	// below shows that those survive as well. The order is nevertheless reported as issued.
	world_point2d here = position(own[1]);
	data = {0, 0, 0, 0};
	ASSERT_TRUE(issue_movement_command(-2, &data, 1, &own[1], 1, &here));
	EXPECT_EQ(std::memcmp(&copy, unit(own[1]), sizeof(copy)), 0);
}

// These orders too are issued as -2 and act within the call. Distances are measured from the
// centre of the ordered units, not from each unit, so the centre has to be recomputed whenever the
// group changes.
TEST_F(UnitCommands, TargetsGoToTheNearestAndAFarTargetClearsThem)
{
	// Two aggressors, three targets: the two nearest targets are attacked.
	world_point2d centre;
	compute_monster_group_center(2, own.data(), &centre);
	std::vector<std::pair<double, int16_t>> by_distance;
	for (int16_t target : theirs)
	{
		double dx = position(target).x - centre.x, dy = position(target).y - centre.y;
		// The squared distance sorts in the same order as the distance, so no root is needed. It
		// is computed in double because the square of a large coordinate difference can overflow
		// 32 bits.
		by_distance.push_back({dx * dx + dy * dy, target});
	}
	std::sort(by_distance.begin(), by_distance.end());
	target_command_data data = {0};
	ASSERT_TRUE(issue_target_command(-2, &data, 2, own.data(), 3, theirs.data()));
	// The set tells nothing about which aggressor took which target, but if both had chosen the
	// same one it would have a single entry and the comparison would fail.
	std::set<int16_t> attacked = {unit(own[0])->target_monster_index, unit(own[1])->target_monster_index};
	EXPECT_EQ(attacked, (std::set<int16_t>{by_distance[0].second, by_distance[1].second}));

	// Nearest mode: every aggressor on the one nearest target.
	data = {_target_nearest_flag};
	ASSERT_TRUE(issue_target_command(-2, &data, 4, own.data(), 3, theirs.data()));
	// Now the centre of all four units, as four were ordered. Computing it after the order is
	// fine, because no tick has run and nobody has moved.
	compute_monster_group_center(4, own.data(), &centre);
	int16_t nearest = NONE;
	double best = 0;
	for (int16_t target : theirs)
	{
		double dx = position(target).x - centre.x, dy = position(target).y - centre.y;
		// The comma puts both assignments under the if. The strict comparison keeps the first of
		// two equally distant targets in slot order.
		if (nearest == NONE || dx * dx + dy * dy < best) nearest = target, best = dx * dx + dy * dy;
	}
	for (int16_t index : own) EXPECT_EQ(unit(index)->target_monster_index, nearest);

	// A target 30720 or more away along an axis is no target: the order is cleared.
	object_data *body = get_object(unit(theirs[0])->object_index);
	// The far point must stay on the map, whose extent along x is the mesh width times 512. If
	// 30720 to the east would pass the edge, the point is placed as far to the west. The target's
	// y and z are kept, since one axis is enough to put it out of range.
	const world_point3d far = {centre.x + 30720 < get_mesh_width() * 512 ? centre.x + 30720 : centre.x - 30720,
		body->location.location.y, body->location.location.z};
	body->location.location.x = far.x;
	ASSERT_TRUE(issue_target_command(-2, &data, 1, own.data(), 1, &theirs[0]));
	// own[0] still had its target from the nearest mode order, so finding NONE here shows that an
	// old target is removed and not merely that no new one was set.
	EXPECT_EQ(unit(own[0])->target_monster_index, NONE);
	EXPECT_FALSE(unit(own[0])->flags & 0x8);
}

TEST_F(UnitCommands, OnlyTheUnitsAPlayerMaySteerFollowItsOrder)
{
	// Three units of the player's own are ruled out, each for a different reason: the routed flag,
	// which lives in extra_flags, then a running action, then the uncontrollable flag. own[0] is
	// left as it was and is the one unit that should obey.
	unit(own[1])->extra_flags |= _monster_is_routed_flag;
	unit(own[2])->action = 14;
	unit(own[3])->flags |= _monster_is_uncontrollable_flag;
	std::vector<int16_t> all = own;
	// The enemy's units are named in the order too, so the filter has to reject them by their team
	// while it goes through the same list.
	all.insert(all.end(), theirs.begin(), theirs.end());
	general_command_data data = {0, _general_command_stop};
	ASSERT_TRUE(issue_general_command(-1, &data, int16_t(all.size()), all.data()));
	// A player's order travels through the queues, so a few ticks are needed before the results
	// can be read.
	run_ticks(3);
	for (int16_t index : all) EXPECT_EQ((unit(index)->flags & 0x400000) != 0, index == own[0]) << "unit " << index;
	// Every unit named learns who commanded it, kept or not.
	for (int16_t index : all) EXPECT_EQ(unit(index)->map_action_identifier, -1);
}

TEST_F(UnitCommands, RecordsOfAnUnknownPlayerOrDuringPlacementAreSkipped)
{
	command_buffer buffer;
	command_cursor cursor;
	int16_t identifier = unit(own[0])->identifier;
	// Builds a stop order by hand and puts it straight into the incoming queue. Issuing it in the
	// normal way would stamp it with the local player and a later tick, while here both are the
	// test's to choose.
	auto queue_stop = [&](int32_t time, uint8_t player)
	{
		begin_command_encoding(&cursor, &buffer, _general_command);
		general_command_data data = {0, _general_command_stop};
		encode_command_data(&cursor, sizeof(data), &data, general_command_data_bs_data);
		encode_command_array(&cursor, 1, 2, &identifier, identifier_bs_data);
		buffer.header()->time = time;
		buffer.header()->player_index = player;
		queue_incoming_command(buffer.header());
	};
	int32_t now = get_game_data()->game_time;
	queue_stop(now, 200);
	// Cleared after queueing, so the warning found below can come only from executing the record.
	// A player that does not exist earns a warning, not the corruption error that malformed
	// records get.
	clear_error();
	execute_due_commands(now);
	EXPECT_EQ(get_pending_error(), _error_warning);
	EXPECT_FALSE(unit(own[0])->flags & 0x400000);

	// Both records queued from here on are due now and come from player 0, who is valid. The phase
	// is what makes the difference: the stop order is passed over, while the formation data is
	// taken even during placement.
	get_game_data()->game_phase = _game_phase_placement;
	queue_stop(now, 0);
	formation_definition record = *get_default_formation_definition();
	record.values[_circle_spacing] = 999;
	begin_command_encoding(&cursor, &buffer, _formation_data_command);
	encode_command_data(&cursor, sizeof(record), &record, formation_definition_bs_data);
	buffer.header()->time = now;
	buffer.header()->player_index = 0;
	queue_incoming_command(buffer.header());
	execute_due_commands(now);
	EXPECT_FALSE(unit(own[0])->flags & 0x400000) << "unit orders wait for the placement to end";
	EXPECT_EQ(get_player_formation_definition(0)->values[_circle_spacing], 999);
	clear_error();
}

TEST_F(UnitCommands, MalformedRecordsAreDroppedWithoutChangingTheWorld)
{
	// The identifier belongs to a real unit, so a record is refused for its one intended defect
	// and not for naming an unknown unit.
	int16_t identifier = unit(own[0])->identifier;
	struct malformed
	{
		const char *name;
		std::function<void(command_cursor *, command_buffer *)> encode;
	};
	// Appends a list of the given length by repeating the same valid identifier, two bytes for
	// each entry.
	auto ids = [&](command_cursor *cursor, int16_t count)
	{
		std::vector<int16_t> list(size_t(count), identifier);
		encode_command_array(cursor, count, 2, list.data(), identifier_bs_data);
	};
	const malformed cases[] = {
		{"31 units",
			[&](command_cursor *c, command_buffer *b)
			{
				begin_command_encoding(c, b, _general_command);
				general_command_data data = {0, 0};
				encode_command_data(c, sizeof(data), &data, general_command_data_bs_data);
				ids(c, 31);
			}},
		{"no units",
			[&](command_cursor *c, command_buffer *b)
			{
				begin_command_encoding(c, b, _general_command);
				general_command_data data = {0, 0};
				encode_command_data(c, sizeof(data), &data, general_command_data_bs_data);
				ids(c, 0);
			}},
		{"general type 7",
			[&](command_cursor *c, command_buffer *b)
			{
				begin_command_encoding(c, b, _general_command);
				general_command_data data = {0, 7};
				encode_command_data(c, sizeof(data), &data, general_command_data_bs_data);
				ids(c, 1);
			}},
		{"movement flag 0x80 and five waypoints",
			[&](command_cursor *c, command_buffer *b)
			{
				begin_command_encoding(c, b, _movement_command);
				movement_command_data data = {0x80, 0, 0, 0};
				encode_command_data(c, sizeof(data), &data, movement_command_data_bs_data);
				ids(c, 1);
				// All five points are really encoded, 40 bytes in total, so the record's length
				// agrees with its count and the refusal is due to the contents.
				world_point2d points[5] = {};
				encode_command_array(c, 5, 8, points, waypoint_bs_data);
			}},
		{"a formation move without a waypoint",
			[&](command_cursor *c, command_buffer *b)
			{
				begin_command_encoding(c, b, _movement_command);
				movement_command_data data = {_movement_in_formation_flag | _movement_has_final_facing_flag, 0, 0, 0};
				encode_command_data(c, sizeof(data), &data, movement_command_data_bs_data);
				ids(c, 1);
				// A count of 0 reads nothing from the list, so a null pointer will do. The units
				// and the flags are in order; what is lacking is a place for the formation to
				// stand.
				encode_command_array(c, 0, 8, nullptr, waypoint_bs_data);
			}},
		{"detach to player 9",
			[&](command_cursor *c, command_buffer *b)
			{
				begin_command_encoding(c, b, _detach_command);
				detach_command_data data = {0, 9};
				encode_command_data(c, sizeof(data), &data, general_command_data_bs_data);
				ids(c, 1);
			}},
		{"formation spacing 0",
			[&](command_cursor *c, command_buffer *b)
			{
				begin_command_encoding(c, b, _formation_data_command);
				formation_definition record = *get_default_formation_definition();
				// The value set to 0 is the number of units in a row. The rest of the record is
				// the default, so one bad value is enough to have the whole record refused.
				record.values[_formation0_units_per_row] = 0;
				encode_command_data(c, sizeof(record), &record, formation_definition_bs_data);
			}},
		{"verb 17", [&](command_cursor *c, command_buffer *b) { begin_command_encoding(c, b, 17); }},
		{"a record cut inside its units",
			[&](command_cursor *c, command_buffer *b)
			{
				begin_command_encoding(c, b, _rename_command);
				int16_t flags = 0;
				encode_command_data(c, 2, &flags, flags_command_data_bs_data);
				ids(c, 3);
				// Only the size in the header shrinks; the bytes remain in the buffer. Three
				// identifiers take six bytes, so with three bytes less the list announces more
				// than the record holds, and a reader must go by the size.
				b->header()->size = uint16_t(b->header()->size - 3);
			}},
	};
	// Taken once before the loop. As each case is compared with this same value, no change to the
	// world can slip into the baseline of the next case.
	uint32_t checksum = compute_world_checksum();
	for (const malformed &test_case : cases)
	{
		command_buffer buffer;
		command_cursor cursor;
		test_case.encode(&cursor, &buffer);
		buffer.header()->player_index = 0;
		buffer.header()->time = get_game_data()->game_time;
		clear_error();
		EXPECT_FALSE(command_is_well_formed(buffer.header())) << test_case.name;
		// The record is queued although the check has just refused it, to show that execution
		// drops it on its own account. The error is cleared once more after this, so the one read
		// below was raised during execution.
		queue_incoming_command(buffer.header());
		clear_error();
		execute_due_commands(get_game_data()->game_time);
		EXPECT_EQ(get_pending_error(), _error_data_corrupted) << test_case.name;
		EXPECT_EQ(compute_world_checksum(), checksum) << test_case.name;
	}
	clear_error();
}

TEST_F(UnitCommands, ASyncRecordWhoseSeedDiffersStopsTheGame)
{
	// The first record is built from the game's present state and executed at the same tick, so
	// its seed agrees. This shows that the exit further down comes from the changed seed and not
	// from the mere arrival of a sync record.
	command_buffer buffer;
	command_header *record = build_sync_command(&buffer);
	record->time = get_game_data()->game_time;
	record->player_index = 1;
	queue_incoming_command(record);
	execute_due_commands(get_game_data()->game_time); // the same seed: nothing happens
	EXPECT_FALSE(get_game_data()->flags.load() & _game_out_of_sync_flag);
	// EXPECT_EXIT runs the block in a child process, so the exit does not end the test program.
	// The record's data begins after the 8 bytes of the header. On a little-endian machine,
	// 0x01000000 touches the last byte in memory, which is the lowest byte of the big-endian seed,
	// so the seed differs by one.
	EXPECT_EXIT(
		{
			command_buffer other;
			command_header *mismatch = build_sync_command(&other);
			sync_command_data *data = reinterpret_cast<sync_command_data *>(other.bytes + 8);
			data->random_seed ^= 0x01000000; // big-endian in the record
			mismatch->time = get_game_data()->game_time;
			queue_incoming_command(mismatch);
			execute_due_commands(get_game_data()->game_time);
		},
		testing::ExitedWithCode(_error_out_of_sync), "");
}

TEST_F(UnitCommands, APlayersDepartureHandsTheTeamOnOrEndsIt)
{
	// Player 1 leads team 1 alone: no heir, the player leaves its team.
	command_buffer buffer;
	command_header *record = build_player_departure_command(&buffer, 1);
	// Executed directly, without the queues, so the effect can be read on the next line and the
	// header needs no time.
	execute_command(record, PLAYER_COMMAND_ISSUER);
	EXPECT_EQ(get_player_data(1)->team_index, NONE);
	EXPECT_TRUE(get_player_data(1)->flags & _player_takes_no_part_flag);
	// With nobody to take over, the team keeps the departed player as its captain; code that looks
	// up a captain cannot assume that this player still belongs to the team.
	EXPECT_EQ(get_team_data(1)->captain, 1);

	// A record of no player departs nobody.
	record = build_player_departure_command(&buffer, int16_t(COMMAND_NO_PLAYER));
	execute_command(record, PLAYER_COMMAND_ISSUER);
	EXPECT_EQ(get_player_data(0)->team_index, 0);
}
}

// Three players, the third on the first player's team under its captaincy.
class TeamCommands : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		new_game.player_count = 3;
		new_player_data &third = new_game.players[2];
		// The copy gives the third player the first one's team and has to come before the lines
		// below, which replace what must differ. The identifier must be its own, and the captain's
		// identifier is what places it under the first player. All of it must be ready before the
		// map is opened.
		third = new_game.players[0];
		third.player_identifier = 102;
		third.captain_identifier = new_game.players[0].player_identifier;
		std::strcpy(third.appearance.name, "player 3");
		open_map();
	}
};

TEST_F(TeamCommands, TheCaptainsDepartureHandsTheCaptaincyToTheNextTeamMate)
{
	// The captain is read from the team and not assumed to be player 0. The heir expected is the
	// first other player on the team in index order, which is what the loop finds.
	int16_t captain = get_team_data(0)->captain;
	ASSERT_EQ(get_player_data(captain)->team_index, 0);
	int16_t mate = NONE;
	for (int16_t i = 0; i < get_player_count() && mate == NONE; ++i)
		if (i != captain && get_player_data(i)->team_index == 0) mate = i;
	ASSERT_NE(mate, NONE);
	int16_t members = get_team_data(0)->member_count;
	// Collected before the departure, because afterwards the units no longer carry the captain's
	// index and could not be told from the heir's own.
	std::vector<int16_t> captains_units;
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		if (const monster_data *unit = get_monster_data_if_used(i); unit && unit->owner_player_index == captain)
			captains_units.push_back(i);
	ASSERT_FALSE(captains_units.empty());

	command_buffer buffer;
	execute_command(build_player_departure_command(&buffer, captain), PLAYER_COMMAND_ISSUER);
	for (int16_t i : captains_units)
	{
		EXPECT_EQ(get_monster_data(i)->owner_player_index, mate) << "the heir takes the departed player's units";
		// Ownership is recorded in two places, the unit on the map and its unit definition, and
		// both have to name the heir.
		EXPECT_EQ(get_unit_definition(get_monster_data(i)->unit_definition_index)->owner_player_index, mate);
	}
	EXPECT_EQ(get_team_data(0)->captain, mate);
	EXPECT_EQ(get_team_data(0)->member_count, members - 1);
	EXPECT_EQ(get_player_data(captain)->team_index, NONE);
	EXPECT_TRUE(get_player_data(captain)->flags & _player_takes_no_part_flag);

	// The new captain steers the whole team's units, its departed captain's too.
	std::vector<int16_t> team_units;
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		if (const monster_data *unit = get_monster_data_if_used(i); unit && unit->team_index == 0)
			team_units.push_back(i);
	ASSERT_FALSE(team_units.empty());
	general_command_data data = {0, _general_command_stop};
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, _general_command);
	encode_command_data(&cursor, sizeof(data), &data, general_command_data_bs_data);
	// The unit in the team's highest slot stands for the rest. The record carries its identifier,
	// not the slot index.
	int16_t identifier = get_monster_data(team_units.back())->identifier;
	encode_command_array(&cursor, 1, 2, &identifier, identifier_bs_data);
	buffer.header()->player_index = uint8_t(mate);
	buffer.header()->time = get_game_data()->game_time;
	// Cleared first, so that finding the flag set afterwards proves that this very order was
	// accepted from the new captain.
	get_monster_data(team_units.back())->flags &= ~uint32_t(_monster_is_player_commanded_flag);
	queue_incoming_command(buffer.header());
	execute_due_commands(get_game_data()->game_time);
	EXPECT_TRUE(get_monster_data(team_units.back())->flags & _monster_is_player_commanded_flag);
}

namespace
{
// Records what the interface hooks were called with. The initial values mean "not called", so an
// untouched field shows that a record was held back.
struct shell_calls
{
	int16_t sketch_player = NONE, sketch_count = 0;
	uint8_t first_x = 0, first_y = 0;
	int opened = 0, cleared = 0;
	int16_t preset_index = NONE, preset_count = 0;
};
// The hook lambdas have no captures and write their results here. It outlives a single test, so a
// test resets it before use.
shell_calls calls;

// Builds a sketch of two points, (7, 9) and (0, 0), with two bytes for each point. The result
// points into the caller's buffer, so it is valid until the buffer goes or the next record is
// built in it. No time is set, as the record is executed directly.
command_header *sketch_record(command_buffer *buffer, int16_t flags, int16_t player)
{
	const uint8_t points[4] = {7, 9, 0, 0};
	command_cursor cursor;
	begin_command_encoding(&cursor, buffer, _sketch_command);
	encode_command_data(&cursor, 2, &flags, flags_command_data_bs_data);
	encode_command_array(&cursor, 2, 2, points, sketch_point_bs_data);
	buffer->header()->player_index = uint8_t(player);
	return buffer->header();
}

// Builds a preset record with a single identifier, under the same terms: it lives in the caller's
// buffer and is meant for direct execution.
command_header *preset_record(command_buffer *buffer, int16_t index, int16_t identifier, int16_t player)
{
	preset_selection_command_data data = {0, index};
	command_cursor cursor;
	begin_command_encoding(&cursor, buffer, _preset_selection_command);
	encode_command_data(&cursor, 4, &data, general_command_data_bs_data);
	encode_command_array(&cursor, 1, 2, &identifier, identifier_bs_data);
	buffer->header()->player_index = uint8_t(player);
	return buffer->header();
}
} // namespace

// The sketch and preset records act through the hooks the game's interface
// installs: a team mate's sketch is drawn (and opens or clears the map as its
// flags say), the local player's own and another team's are not; a preset
// record is taken only from the local player's replayed records.
TEST_F(UnitCommands, SketchAndPresetRecordsReachTheInterfaceThroughItsHooks)
{
	command_shell_hooks hooks = {};
	hooks.add_overhead_map_sketch_points = [](int16_t player, int16_t count, const uint8_t *points)
	{
		calls.sketch_player = player;
		calls.sketch_count = count;
		calls.first_x = points[0];
		calls.first_y = points[1];
	};
	hooks.open_overhead_map = [] { calls.opened += 1; };
	hooks.clear_overhead_map_sketch = [] { calls.cleared += 1; };
	hooks.set_selection_preset = [](int16_t index, int16_t count, const int16_t *)
	{
		calls.preset_index = index;
		calls.preset_count = count;
	};
	install_command_shell_hooks(&hooks);
	ASSERT_GE(get_player_count(), 2);
	// Some player other than the local one: player 1 if the local player is 0, otherwise player 0.
	// The count checked above makes sure that both exist.
	const int16_t local = get_local_player_index(), other = int16_t(local == 0 ? 1 : 0);
	command_buffer buffer;

	calls = {};
	execute_command(sketch_record(&buffer, 0, local), int16_t(NONE));
	EXPECT_EQ(calls.sketch_count, 0) << "the local player's own sketch is drawn as it is made";
	execute_command(sketch_record(&buffer, 0, other), int16_t(NONE));
	EXPECT_EQ(calls.sketch_count, 0) << "another team's sketch is not shown";
	int16_t team = get_player_data(other)->team_index;
	// The other player joins the local team just for the next record and goes back right after it.
	// The same sender was ignored a moment ago, so the team is what decides.
	get_player_data(other)->team_index = get_player_data(local)->team_index;
	execute_command(
		sketch_record(&buffer, _sketch_opens_overhead_map_flag | _sketch_clears_flag, other), int16_t(NONE));
	get_player_data(other)->team_index = team;
	EXPECT_EQ(calls.sketch_player, other);
	EXPECT_EQ(calls.sketch_count, 2);
	EXPECT_EQ(calls.first_x, 7);
	EXPECT_EQ(calls.first_y, 9);
	EXPECT_EQ(calls.opened, 1);
	EXPECT_EQ(calls.cleared, 1);

	int16_t identifier = unit(own[0])->identifier;
	execute_command(preset_record(&buffer, 3, identifier, local), int16_t(NONE));
	EXPECT_EQ(calls.preset_index, NONE) << "a live game's preset record changes nothing";
	int16_t type = get_game_data()->type;
	// The game is passed off as a playback for two records, and its real type is put back before
	// the results are checked. The other player's record has to go first: calls is not reset in
	// between, so once the local one is accepted, a refusal could no longer be seen.
	get_game_data()->type = _game_type_playback;
	execute_command(preset_record(&buffer, 3, identifier, other), int16_t(NONE));
	EXPECT_EQ(calls.preset_index, NONE) << "another player's presets are not ours";
	execute_command(preset_record(&buffer, 3, identifier, local), int16_t(NONE));
	get_game_data()->type = type;
	EXPECT_EQ(calls.preset_index, 3);
	EXPECT_EQ(calls.preset_count, 1);
	// The hooks are taken out again, so later tests do not write into calls.
	install_command_shell_hooks(nullptr);
	EXPECT_EQ(get_pending_error(), _error_none) << get_error_text();
}
