// The lead procedure: a group member out of the range window makes the leader
// wait ahead of it towards the target and moves the route on to the point
// nearest the member, never back; beckoning with a limit runs its list at most
// that often until the mode changes; a flee limit of 0 never runs 'flee' while
// the leader still backs away; a carried target object ends the action when
// the leader's side carries it; the outcomes and the refusals of a script that
// names no leader or ranges out of order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/game_data.h"
#include "map_actions/procedures/hunter_fixture.h"
#include "map_actions/procedures/lead_action_proc.h"

namespace
{
// Places a leader, a group and sometimes an enemy or a carrier at known points of an emptied map,
// then runs the lead procedure on an action that leading() has filled in. The procedure keeps its
// memory between executions in integer parameters of the action, among them '#stt' for the mode,
// '#way' for the route index and '#bec' for the beckonings left. Tests write these with store() to
// begin in a chosen mode and read them with stored(). Results show in the returned flag, the log,
// the end of the leader's route and the active flags of the actions its lists name.
inline constexpr tag SUBJ = four_cc("subj"), LEAD = four_cc("lead"), WAYP = four_cc("wayp"), TYPE = four_cc("type");
constexpr world_point2d HERE = {512 * 100, 512 * 30};
// Must stay in ascending order, or the procedure refuses the script. The tests place a member 1000
// away to be in range and 5000 away to be out of it.
constexpr int32_t MINIMUM = 500, DESIRED = 1000, MAXIMUM = 2000;

// Deletes the action's own parameters of that name (of the type the procedure reads).
void delete_named_parameter(int16_t action, tag field, int16_t type)
{
	map_action_parameter parameter;
	// The same search is repeated after each deletion, so the loop ends when no parameter of that
	// name and type is found.
	while (find_map_action_parameter(
		&parameter, action, _map_action_iterator_no_links_flag | _map_action_iterator_include_empty_flag, field, type))
		delete_map_action_parameter(&parameter);
}

class Lead : public HunterTest
{
  protected:
	void SetUp() override
	{
		HunterTest::SetUp();
		// With the map's own units gone, no stray enemy or carrier can change what the leader
		// does.
		remove_map_units();
	}
	// Writes what both target kinds need. The caller must still add the target itself before
	// running: 'wayp' for waypoints or 'obje' for an object.
	int16_t leading(int16_t leader, const std::vector<int16_t> &group, int32_t kind)
	{
		int16_t action = action_naming("lead", LEAD_ACTION_TYPE, SUBJ, group);
		set_units(action, LEAD, {leader});
		set_elements<int32_t>(action, four_cc("mira"), _parameter_world_distance, {MINIMUM});
		set_elements<int32_t>(action, four_cc("dera"), _parameter_world_distance, {DESIRED});
		set_elements<int32_t>(action, four_cc("mara"), _parameter_world_distance, {MAXIMUM});
		set_elements<int32_t>(action, TYPE, _parameter_integer, {kind});
		return action;
	}
	// Makes the field's list hold one new plain action, whose active flag then tells whether the
	// procedure ran that list.
	int16_t list_action(tag field, int16_t action)
	{
		int16_t listed = add_plain_action(tag_to_string(field));
		set_elements<int16_t>(action, field, _parameter_action_identifier, {get_map_action_identifier(listed)});
		return listed;
	}
	// Clears the flag as it reads it, so that each execution is judged by itself. If the flag
	// stayed set, an action run in the first two of four executions would be counted four times.
	static bool take_activation(int16_t action)
	{
		map_action *record = get_map_action(action);
		const bool was = (record->flags & _map_action_active_flag) != 0;
		record->flags &= ~_map_action_active_flag;
		return was;
	}
	static int32_t stored(int16_t action, const char *field)
	{
		int32_t value = NONE;
		get_map_action_long_parameter(action, string_to_tag(field), _parameter_integer, &value, 0);
		return value;
	}
	static void store(int16_t action, const char *field, int32_t value)
	{
		ASSERT_TRUE(set_map_action_parameter(action, string_to_tag(field), _parameter_integer, 1, &value));
	}
	// The direction looking from the first point to the second; swapping them turns it half round.
	static angle bearing(world_point2d from, world_point2d to)
	{
		return arctangent(to.x - from.x, to.y - from.y);
	}
};

TEST_F(Lead, AMemberOutOfRangeMakesTheLeaderWaitAndMovesTheRouteOnNeverBack)
{
	struct
	{
		const char *name;
		int32_t start_index;
		int32_t expected_index;
	} cases[] = {{"from the first point to the one nearest the member", 0, 1}, {"already past it: stays", 2, 2}};
	// 3000 and 4000 off on the two axes put the member 5000 from the leader, beyond the maximum of
	// 2000.
	const world_point2d member_at = {HERE.x - 3000, HERE.y + 4000};
	// From the member the three points lie about 12649, 2000 and 13000 away, so index 1 is
	// nearest. A leader at index 0 moves on to it, while one at index 2 stays there although index
	// 1 is nearer.
	const std::vector<world_point2d> route = {
		{HERE.x + 9000, HERE.y}, {member_at.x, member_at.y + 2000}, {HERE.x + 9000, HERE.y + 9000}};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		int16_t leader = make_unit(0, HERE.x, HERE.y);
		int16_t member = make_unit(0, member_at.x, member_at.y);
		int16_t action = leading(leader, {member}, _lead_to_waypoints);
		set_elements<world_point2d>(action, WAYP, _parameter_world_point2d, route);
		// The mode and index are stored by hand and the run is not a first one, so the procedure
		// carries on from them as if from an earlier execution.
		store(action, "#stt", _leader_goes_its_way);
		store(action, "#way", c.start_index);
		EXPECT_EQ(run(lead_action_proc, action), 0);
		EXPECT_EQ(stored(action, "#stt"), _leader_waits);
		EXPECT_EQ(stored(action, "#way"), c.expected_index);
		const world_point2d target = route[size_t(c.expected_index)];
		// The waiting place is 1000 from the member towards the route point. In the first case
		// that point lies straight along +y from the member, so the leader waits at about HERE.x -
		// 3000, HERE.y + 5000.
		EXPECT_EQ(goal_of(leader), point_at_angle(member_at, bearing(member_at, target), DESIRED));
		EXPECT_EQ(get_monster_data(leader)->map_action_identifier, get_map_action_identifier(action));
		// Both units go before the next case, which makes its own at the same places.
		delete_monster(leader, false);
		delete_monster(member, false);
	}
	EXPECT_FALSE(reported_error());
}

TEST_F(Lead, BeckoningRunsAtMostItsLimitUntilTheModeChanges)
{
	int16_t leader = make_unit(0, HERE.x, HERE.y);
	int16_t member = make_unit(0, HERE.x - DESIRED, HERE.y);
	int16_t action = leading(leader, {member}, _lead_to_waypoints);
	// 20000 ahead, so the leader does not arrive and end the action while the beckonings are
	// counted.
	set_elements<world_point2d>(action, WAYP, _parameter_world_point2d, {{HERE.x + 20000, HERE.y}});
	set_elements<int32_t>(action, four_cc("bect"), _parameter_integer, {2});
	set_elements<int32_t>(action, four_cc("debe"), _parameter_integer, {0, 0});
	int16_t beckon = list_action(four_cc("beck"), action);
	store(action, "#stt", _leader_goes_its_way);
	// The count is refilled when the mode changes; as the mode above is set by hand, the count has
	// to be set with it.
	store(action, "#bec", 2);
	int beckons = 0;
	for (int execution = 0; execution < 4; ++execution)
	{
		get_game_data()->game_time += 32;
		EXPECT_EQ(run(lead_action_proc, action), 0);
		beckons += take_activation(beckon);
	}
	// The first two executions use up the count of 2, and the other two run nothing.
	EXPECT_EQ(beckons, 2);
	EXPECT_EQ(stored(action, "#bec"), 0);
	// The member strays: the leader waits; back in range and the leader on its way, it beckons again.
	move_unit_body(member, HERE.x - 5000, HERE.y);
	EXPECT_EQ(run(lead_action_proc, action), 0);
	EXPECT_EQ(stored(action, "#stt"), _leader_waits);
	EXPECT_EQ(stored(action, "#bec"), 2) << "reset as the mode changed";
	move_unit_body(member, HERE.x - DESIRED, HERE.y);
	// Puts the leader back on its way directly, without needing an execution that ends its wait.
	// The refilled count of 2 is still there, so it may beckon again.
	store(action, "#stt", _leader_goes_its_way);
	get_game_data()->game_time += 32;
	EXPECT_EQ(run(lead_action_proc, action), 0);
	EXPECT_TRUE(take_activation(beckon));
}

TEST_F(Lead, WithAFleeLimitOfZeroTheLeaderBacksAwayWithoutFleeing)
{
	struct
	{
		const char *name;
		int32_t limit;
		bool flees;
	} cases[] = {{"a limit of 0", 0, false}, {"no limit", NONE, true}};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		int16_t leader = make_unit(0, HERE.x, HERE.y);
		int16_t member = make_unit(0, HERE.x - DESIRED, HERE.y);
		int16_t enemy = make_unit(1, HERE.x + 1500, HERE.y);
		int16_t action = leading(leader, {member}, _lead_to_waypoints);
		set_elements<world_point2d>(action, WAYP, _parameter_world_point2d, {{HERE.x + 20000, HERE.y}});
		// Without a limit the parameter is left out altogether, which differs from writing 0: a
		// missing limit lets 'flee' run, a 0 forbids it.
		if (c.limit != NONE) set_elements<int32_t>(action, four_cc("yect"), _parameter_integer, {c.limit});
		int16_t flee = list_action(four_cc("flee"), action);
		store(action, "#stt", _leader_goes_its_way);
		EXPECT_EQ(run(lead_action_proc, action), 0);
		// The group has one member, so its centre is that member's position.
		const world_point2d centre = {HERE.x - DESIRED, HERE.y};
		// The leader retreats to the far side of its group: the goal lies on the line from the
		// enemy through the centre, the default flight distance beyond the centre. It is the same
		// in both cases; only the running of 'flee' differs.
		EXPECT_EQ(goal_of(leader),
			point_at_angle(centre, bearing({HERE.x + 1500, HERE.y}, centre), DEFAULT_LEAD_FLIGHT_DISTANCE));
		EXPECT_EQ(take_activation(flee), c.flees);
		for (int16_t unit : {leader, member, enemy}) delete_monster(unit, false);
	}
}

TEST_F(Lead, ACarriedTargetObjectEndsTheActionWhenTheLeadersSideCarriesIt)
{
	struct
	{
		const char *name;
		int16_t carrier_palette;
		int32_t result;
		bool success;
	} cases[] = {{"carried by the leader's side", 0, _map_action_finished_flag, true},
		{"carried by the other side", 1, 0, false}};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		int16_t leader = make_unit(0, HERE.x, HERE.y);
		// Out of range on purpose, so that when the action goes on the leader has to wait, and its
		// waiting place shows which way it takes the target to be.
		int16_t member = make_unit(0, HERE.x - 5000, HERE.y);
		const world_point2d carrier_at = {HERE.x + 9000, HERE.y + 3000};
		int16_t carrier = make_unit(c.carrier_palette, carrier_at.x, carrier_at.y);
		const int16_t item = lay_stone(HERE.x + 12000, HERE.y);
		// Together with the carrier's index below, this sets the stone up as carried without
		// playing out a pickup.
		get_object(item)->flags |= _object_invisible_flag;
		get_monster_data(carrier)->carried_object_index = item;
		int16_t action = leading(leader, {member}, _lead_to_object);
		set_elements<int16_t>(action, four_cc("obje"), _parameter_object_identifier, {get_object(item)->identifier});
		int16_t success = list_action(four_cc("succ"), action);
		EXPECT_EQ(run(lead_action_proc, action, true), c.result);
		EXPECT_EQ(take_activation(success), c.success);
		if (!c.success)
		{
			const world_point2d member_at = {HERE.x - 5000, HERE.y};
			// The stone itself was laid straight along +x from the member, while the carrier
			// stands 3000 to the side. The goal therefore shows that the target is where the
			// carrier is, not where the stone was laid.
			EXPECT_EQ(goal_of(leader), point_at_angle(member_at, bearing(member_at, carrier_at), DESIRED))
				<< "it waits towards the carrier";
		}
		else
			EXPECT_TRUE(logged("Friendly monster picked up target object"));
		get_monster_data(carrier)->carried_object_index = int16_t(NONE);
		for (int16_t unit : {leader, member, carrier}) delete_monster(unit, false);
	}
}

TEST_F(Lead, TheOutcomesRunTheirListsAndEndTheAction)
{
	struct
	{
		const char *name;
		// A null list means that neither 'died' nor 'succ' may run, as when the group is lost.
		bool leader_dies, group_dies, at_target;
		const char *list;
		const char *line;
	} cases[] = {
		{"the leader dies", true, false, false, "died", "leader monster appears to be dead"},
		{"the group dies", false, true, false, nullptr, "group to be led appears to be dead"},
		{"the leader reaches the last point", false, false, true, "succ", "leader is close enough to target"},
	};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		// Otherwise a line logged by an earlier case could satisfy this one.
		log_lines().clear();
		int16_t leader = make_unit(0, HERE.x, HERE.y);
		int16_t member = make_unit(0, HERE.x - DESIRED, HERE.y);
		int16_t action = leading(leader, {member}, _lead_to_waypoints);
		// A last point 300 units ahead counts as reached on the first execution; one 9000 ahead
		// does not.
		const world_point2d last =
			c.at_target ? world_point2d{HERE.x + 300, HERE.y} : world_point2d{HERE.x + 9000, HERE.y};
		set_elements<world_point2d>(action, WAYP, _parameter_world_point2d, {last});
		int16_t died = list_action(four_cc("died"), action), succeeded = list_action(four_cc("succ"), action);
		// The units die after the action has been given their identifiers, so the script is
		// complete and only the units are missing.
		if (c.leader_dies) delete_monster(leader, true);
		if (c.group_dies) delete_monster(member, true);
		EXPECT_EQ(run(lead_action_proc, action, true), _map_action_finished_flag);
		EXPECT_TRUE(logged(c.line));
		// The null test must come first, since a std::string cannot be made from a null pointer.
		EXPECT_EQ(take_activation(died), c.list && std::string(c.list) == "died");
		EXPECT_EQ(take_activation(succeeded), c.list && std::string(c.list) == "succ");
		// Only the survivors are removed here; the others were deleted before the run.
		if (!c.leader_dies) delete_monster(leader, false);
		if (!c.group_dies) delete_monster(member, false);
	}
}

TEST_F(Lead, AScriptWithoutLeaderOrWithRangesOutOfOrderIsRefused)
{
	struct
	{
		const char *name;
		// Damages one thing in an otherwise complete script, so that the expected line can be
		// traced to it. The lambdas capture nothing, which lets them convert to this function
		// pointer.
		void (*spoil)(int16_t action);
		const char *line;
	} cases[] = {
		{"no leader", [](int16_t action) { delete_named_parameter(action, LEAD, _parameter_monster_identifier); },
			"missing or invalid leader monster identifier"},
		{"no desired range",
			[](int16_t action) { delete_named_parameter(action, four_cc("dera"), _parameter_world_distance); },
			"missing or invalid desired range"},
		{"ranges out of order",
			[](int16_t action)
			{
				// 2001 is above the minimum of 500 but one over the maximum of 2000, so only the
				// upper half of the order is broken.
				const int32_t wide = MAXIMUM + 1;
				set_map_action_parameter(action, four_cc("dera"), _parameter_world_distance, 1, &wide);
			},
			"min range must be <= desired range <= max range"},
		{"no target kind", [](int16_t action) { delete_named_parameter(action, TYPE, _parameter_integer); },
			"missing target type"},
		{"sixteen waypoints",
			[](int16_t action)
			{
				// One more than the 15 allowed; the points may all be the same, as only their
				// number matters here.
				std::vector<world_point2d> many(16, HERE);
				set_map_action_parameter(action, WAYP, _parameter_world_point2d, 16, many.data());
			},
			"Can't have more than 15 waypoints"},
		{"no waypoints", [](int16_t action) { delete_named_parameter(action, WAYP, _parameter_world_point2d); },
			"missing or invalid waypoint"},
	};
	// One pair serves all the cases, because a refused action is expected to leave the leader
	// without orders.
	int16_t leader = make_unit(0, HERE.x, HERE.y);
	int16_t member = make_unit(0, HERE.x - DESIRED, HERE.y);
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		log_lines().clear();
		int16_t action = leading(leader, {member}, _lead_to_waypoints);
		set_elements<world_point2d>(action, WAYP, _parameter_world_point2d, {{HERE.x + 9000, HERE.y}});
		c.spoil(action);
		// Starts each case without a route, so that the count of 0 checked below shows that the
		// refused action gave no order.
		forget_orders(leader);
		EXPECT_EQ(run(lead_action_proc, action, true), _map_action_finished_flag);
		EXPECT_TRUE(logged(c.line));
		EXPECT_EQ(get_monster_data(leader)->waypoint_count, 0);
	}
}
} // namespace
