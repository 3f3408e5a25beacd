// The lead procedure: one leader unit guides a group to a target (a route of
// waypoints, a unit or an object). While the group keeps within range the
// leader goes its way and now and then beckons; when the group falls behind or
// crowds in, the leader places itself ahead of the nearest member towards the
// target and waits. An enemy near the leader makes it back away and flee. It
// ends with one of four outcomes, each with its list of actions.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"

inline constexpr tag LEAD_ACTION_TYPE = four_cc("lead");

enum
{
	MAXIMUM_LED_UNITS = 400,
	MAXIMUM_LEAD_WAYPOINTS = 15,
	// Actions of each list that run.
	MAXIMUM_LEAD_LIST_ACTIONS = 5,
	DEFAULT_LEAD_ARRIVAL_RADIUS = 1024,
	DEFAULT_LEAD_BACK_OFF_RADIUS = 3072,
	DEFAULT_LEAD_FLIGHT_DISTANCE = 1024,
	DEFAULT_LEAD_DELAY = 120
};

enum lead_target_kind : int32_t
{
	_lead_to_waypoints,
	_lead_to_unit,
	_lead_to_object
};

enum lead_mode : int32_t
{
	_leader_goes_its_way,
	_leader_waits
};

enum lead_outcome : int16_t
{
	_lead_no_outcome = -1,
	_lead_configuration_error,
	_lead_group_dead,
	_lead_leader_dead,
	_lead_target_gone,
	_lead_success
};

// What persists between executions, in the action's '#' integers.
struct lead_run_time
{
	int32_t mode;
	int32_t next_flee_time;
	int32_t flee_count;
	int32_t next_beckon_time;
	int32_t beckon_count;
	int32_t waypoint_index;
};

int32_t lead_action_proc(int16_t index);
