/*
 * Steers a group of followers to a spot beside a leader or friendly group, a little further each
 * time the action runs. A run loads its record from '!glb' or builds a new one, lists the living
 * units, finds the followers' centre and takes one step: survey the groups nearby, choose a
 * target, order a move if the destination has shifted enough. The step's outcome is compared with
 * the flags of the previous run, so outcome lists run on a change and not on every run. The record
 * is stored again at the end, which carries the last destination and those flags forward.
 */
#include "map_actions/procedures/follow_action_proc.h"

#include <algorithm>
#include <cstring>

#include "cseries/assertions.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monster_queries.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/map_action_unit_orders.h"

namespace
{
constexpr tag SUBJECTS_FIELD = four_cc("subj");
constexpr tag LEADERS_FIELD = four_cc("obje");
constexpr tag RADIUS_FIELD = four_cc("radi");
constexpr tag FORWARD_FIELD = four_cc("fora");
constexpr tag STOP_FIELD = four_cc("stop");
constexpr tag ON_NOTHING_FIELD = four_cc("acab");
constexpr tag ON_FALLEN_BEHIND_FIELD = four_cc("acfa");
constexpr tag ON_FOLLOWERS_GONE_FIELD = four_cc("erel");
constexpr tag ON_LEADERS_GONE_FIELD = four_cc("edel");
constexpr tag GLOBALS_FIELD = four_cc("!glb");

constexpr int16_t ANY = int16_t(NONE);
const map_action_parameter_expectation follow_parameters[] = {{SUBJECTS_FIELD, _parameter_monster_identifier, ANY},
	{LEADERS_FIELD, _parameter_monster_identifier, ANY}, {RADIUS_FIELD, _parameter_world_distance, ANY},
	{FORWARD_FIELD, _parameter_world_distance, ANY}, {ON_NOTHING_FIELD, _parameter_action_identifier, ANY},
	{ON_FALLEN_BEHIND_FIELD, _parameter_action_identifier, ANY},
	{ON_FOLLOWERS_GONE_FIELD, _parameter_action_identifier, ANY},
	{ON_LEADERS_GONE_FIELD, _parameter_action_identifier, ANY}, {GLOBALS_FIELD, _parameter_string, ANY}};

// Starts a fresh record. The radius and forward distance are read here alone, so while a stored
// record stays sound, later changes to those parameters have no effect. The results of the reads
// are ignored, which is why each default is set first.
void build_follow(int16_t index, follow_globals *globals)
{
	std::memset(globals, 0, sizeof(*globals));
	globals->flags = map_action_has_flag(index, STOP_FIELD) ? _follow_stands_ground_flag : 0;
	globals->action_index = index;
	globals->radius = DEFAULT_FOLLOW_RADIUS;
	get_map_action_long_parameter(index, RADIUS_FIELD, _parameter_world_distance, &globals->radius, 0);
	globals->forward_distance = DEFAULT_FOLLOW_FORWARD_DISTANCE;
	get_map_action_long_parameter(index, FORWARD_FIELD, _parameter_world_distance, &globals->forward_distance, 0);
}

// The units of one run, rebuilt each time. The team is taken from the first follower and stands
// for them all.
struct follow_units
{
	int16_t followers[MAXIMUM_FOLLOWERS];
	int16_t follower_count;
	int16_t leaders[MAXIMUM_FOLLOWED_LEADERS];
	int16_t leader_count;
	int16_t team;
};

// Both are true when there is nothing to follow.
struct follow_outcome
{
	bool nothing_to_follow;
	bool fallen_behind;
};

// The friendly group to follow and the summed push of the enemy groups near
// the followers (16.16 once scaled by their strength).
struct follow_surroundings
{
	const spatial_supergroup *friend_group = nullptr;
	int64_t friend_distance = 0;
	int64_t threat_x = 0, threat_y = 0;
	int64_t threat_strength = 0;
};

// Distances run from the followers' centre to a group's edge, so with a radius of 7680 a group
// 8000 away and 500 wide in radius still counts, at 7500.
follow_surroundings look_around(const follow_globals &globals, int16_t team)
{
	follow_surroundings around;
	const world_point2d centre = globals.centre;
	for (const spatial_supergroup *group = get_first_spatial_supergroup(); group; group = group->next)
	{
		const world_point2d group_centre = {group->x, group->y};
		const int64_t between = exact_distance(centre, group_centre);
		const int64_t distance = between - group->radius;
		if (distance >= globals.radius) continue;
		if (group->team == team)
		{
			// A friendly group centred exactly on the followers gives no direction to go in, so it
			// is passed over.
			if (group_centre.x == centre.x && group_centre.y == centre.y) continue;
			// The nearest group wins, but a stronger one may be up to 1024 farther. With a group
			// of strength 10 chosen at 3000, one of strength 20 at 3900 replaces it, as 2876 is
			// less than 3000; later groups are then compared with 3900.
			const spatial_supergroup *chosen = around.friend_group;
			if (!chosen || distance < around.friend_distance ||
				(group->strength > chosen->strength &&
					distance - FOLLOW_STRONGER_GROUP_MARGIN < around.friend_distance))
			{
				around.friend_group = group;
				around.friend_distance = distance;
			}
		}
		else if (between != 0)
		{
			// Adds a vector pointing from the enemy to the followers, as long as the enemy is
			// strong. An enemy of strength 10 lying 300 away along +x adds -10 to x. The test
			// above keeps the divisor from being zero.
			around.threat_x += int64_t(group->strength) * (int64_t(centre.x) - group->x) / between;
			around.threat_y += int64_t(group->strength) * (int64_t(centre.y) - group->y) / between;
			around.threat_strength += group->strength;
		}
	}
	// Dividing by the total strength leaves a weighted mean direction, so the number of enemies
	// doesn't lengthen it. The lone enemy above gives x = -0x10000. Without enemies the push stays
	// zero and there is no division.
	if (around.threat_strength != 0)
	{
		around.threat_x = around.threat_x * 0x10000 / around.threat_strength;
		around.threat_y = around.threat_y * 0x10000 / around.threat_strength;
	}
	return around;
}

// Picks the point to stay behind, and how far its edge is from it: the radius for a friendly
// group, 0 for a single leader. It returns false when no target is found.
bool choose_target(int16_t index, const follow_globals &globals, const follow_units &units,
	const follow_surroundings &around, world_point2d *target, int64_t *base_distance)
{
	if (!(globals.flags & _follow_leaders_listed_flag))
	{
		if (!around.friend_group) return false;
		*target = {around.friend_group->x, around.friend_group->y};
		*base_distance = around.friend_group->radius;
		return true;
	}
	*base_distance = 0;
	int16_t nearest = int16_t(NONE);
	int64_t nearest_distance = 0;
	for (int16_t n = 0; n < units.leader_count; ++n)
	{
		const world_point2d position = get_monster_position(get_monster_data(units.leaders[n]));
		// The push points away from the enemies, so a negative product means the followers stand
		// on the enemy side of this leader. With a push along -x, a leader at x 1000 and followers
		// at 1500, it is 500 * -0x10000. That leader is taken at once, even if another is nearer.
		// Without enemies the product is 0 and the nearest leader wins.
		const int64_t dot = (int64_t(globals.centre.x) - position.x) * around.threat_x +
			(int64_t(globals.centre.y) - position.y) * around.threat_y;
		if (dot < 0)
		{
			map_action_debug_message(
				index, "too far forward %08x,%08x", unsigned(around.threat_x), unsigned(around.threat_y));
			*target = position;
			return true;
		}
		const int64_t distance = exact_distance(globals.centre, position);
		if (nearest == NONE || distance < nearest_distance)
		{
			nearest = units.leaders[n];
			nearest_distance = distance;
			*target = position;
		}
	}
	return nearest != NONE;
}

follow_outcome follow_step(int16_t index, follow_globals *globals, const follow_units &units)
{
	const follow_surroundings around = look_around(*globals, units.team);
	world_point2d target;
	int64_t base_distance = 0;
	if (!choose_target(index, *globals, units, around, &target, &base_distance))
	{
		// With no one to follow the units are told to retreat, and the last destination is left as
		// it was.
		const general_command_data retreat = {_command_general_flags, _general_command_retreat};
		issue_general_command_in_batches(SCRIPT_COMMAND_ISSUER, retreat, units.followers, units.follower_count);
		return {true, true};
	}
	const int64_t distance = base_distance + globals->forward_distance;
	// The direction from the target to the destination: along the push when enemies are near,
	// otherwise towards the followers, so that they stop on their own side of the target.
	const angle facing = around.threat_strength != 0
		? arctangent(pin_world_coordinate(around.threat_x), pin_world_coordinate(around.threat_y))
		: arctangent(pin_world_coordinate(int64_t(globals->centre.x) - target.x),
			  pin_world_coordinate(int64_t(globals->centre.y) - target.y));
	// For a leader at x 1000, a push along -x and the default forward distance of 256, this is x
	// 744.
	const world_point2d destination = point_at_angle(target, facing, distance);
	// The first run has no earlier destination and always orders a move. After that, shifts of up
	// to 512 are ignored, so the units aren't given new orders for every small movement of the
	// target. On such quiet runs the 'stop' flag makes them stand their ground.
	if (!(globals->flags & _follow_has_run_flag) ||
		exact_distance(destination, globals->last_destination) > FOLLOW_REORDER_DISTANCE)
	{
		// Turns the final facing half a circle from the offset direction, back towards the target
		// and any enemies beyond it.
		movement_command_data data = {_movement_has_final_facing_flag, 0, uint16_t(angle(facing - 0x8000)), 0};
		issue_movement_command(SCRIPT_COMMAND_ISSUER, &data, units.follower_count, units.followers, 1, &destination);
		globals->last_destination = destination;
	}
	else if (globals->flags & _follow_stands_ground_flag)
		for (int16_t n = 0; n < units.follower_count; ++n)
			get_monster_data(units.followers[n])->flags |= _monster_stands_ground_flag;
	// Two limits keep the state from flickering: units 2000 away aren't behind if they were
	// keeping up, but stay behind if they already were, until they are within 1536.
	const int64_t behind =
		(globals->flags & _follow_fallen_behind_flag) ? FOLLOW_STILL_BEHIND_DISTANCE : FOLLOW_FALLEN_BEHIND_DISTANCE;
	return {false, exact_distance(globals->centre, globals->last_destination) > behind};
}
}

// Rejects a record that names another action or has flag bits outside 0x1F, so the caller builds a
// new one instead.
bool follow_globals_are_sound(const follow_globals &globals, int16_t action_index)
{
	return globals.action_index == action_index && (globals.flags & ~FOLLOW_FLAGS) == 0;
}

int32_t follow_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, follow_parameters, int32_t(number_of_elements(follow_parameters))))
		return 0;
	follow_globals globals;
	// The order matters: the record is examined only after a successful read, since until then its
	// contents are undefined.
	if (get_map_action_state_record(index, GLOBALS_FIELD, int32_t(sizeof(globals)), &globals) ||
		!follow_globals_are_sound(globals, index))
		build_follow(index, &globals);
	vassert(index == globals.action_index, "action_index==globals.action_index");

	follow_units units;
	if (!get_listed_monsters(index, SUBJECTS_FIELD, MAXIMUM_FOLLOWERS, units.followers, &units.follower_count) ||
		!get_listed_monsters(index, LEADERS_FIELD, MAXIMUM_FOLLOWED_LEADERS, units.leaders, &units.leader_count))
		return 0;
	// Only the number of identifiers matters here. It tells an action that names no leaders, which
	// follows friendly groups, from one whose leaders are all gone, which must finish. The flag is
	// set afresh each run, whatever the record held.
	int16_t listed_leaders[MAXIMUM_FOLLOWED_LEADERS];
	if (get_map_action_parameter_array(
			index, LEADERS_FIELD, _parameter_monster_identifier, listed_leaders, MAXIMUM_FOLLOWED_LEADERS) > 0)
		globals.flags |= _follow_leaders_listed_flag;
	else
		globals.flags &= ~_follow_leaders_listed_flag;
	units.leader_count = remove_dying_monsters_from_list(units.leaders, units.leader_count);
	// Followers are tested first, so if both sides are gone only the followers' list runs. This
	// also guarantees a first follower for the team lookup below.
	if (units.follower_count == 0)
	{
		apply_to_listed_map_actions(activate_map_action, index, ON_FOLLOWERS_GONE_FIELD);
		return _map_action_finished_flag;
	}
	if (units.leader_count == 0 && (globals.flags & _follow_leaders_listed_flag))
	{
		apply_to_listed_map_actions(activate_map_action, index, ON_LEADERS_GONE_FIELD);
		return _map_action_finished_flag;
	}
	compute_monster_group_center(units.follower_count, units.followers, &globals.centre);
	units.team = get_monster_data(units.followers[0])->team_index;

	const follow_outcome outcome = follow_step(index, &globals, units);
	// Each list runs only when its state begins. Having nothing to follow takes precedence,
	// although that outcome also counts as fallen behind.
	if (outcome.nothing_to_follow && !(globals.flags & _follow_nothing_to_follow_flag))
		apply_to_listed_map_actions(activate_map_action, index, ON_NOTHING_FIELD);
	else if (outcome.fallen_behind && !(globals.flags & _follow_fallen_behind_flag))
		apply_to_listed_map_actions(activate_map_action, index, ON_FALLEN_BEHIND_FIELD);
	// The old flags are replaced only now, because the tests above need the state of the previous
	// run.
	globals.flags &= ~(_follow_fallen_behind_flag | _follow_nothing_to_follow_flag);
	if (outcome.fallen_behind) globals.flags |= _follow_fallen_behind_flag;
	if (outcome.nothing_to_follow) globals.flags |= _follow_nothing_to_follow_flag;
	globals.flags |= _follow_has_run_flag;
	set_map_action_state_record(index, GLOBALS_FIELD, int32_t(sizeof(globals)), &globals);
	// Zero leaves out the finished flag, unlike the two endings above.
	return 0;
}
