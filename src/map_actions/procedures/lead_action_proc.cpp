/*
 * Makes one unit guide a group along waypoints, or to another unit or an object, keeping near the
 * group and drawing off when an enemy comes close. Each execution gathers the group and its
 * leader, reads the target, then takes one step. A fresh working record passes through these
 * stages, and once a stage sets an outcome the later ones are skipped. Mode, timers, counts and
 * route position must last between executions, so they are loaded from the action's own fields
 * before the step and written back after it. An outcome finishes the action and may activate a
 * list of other actions.
 */
#include "map_actions/procedures/lead_action_proc.h"

#include <algorithm>

#include "engine/data/game_data.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/map_action_unit_orders.h"

namespace
{
constexpr tag SUBJECTS_FIELD = four_cc("subj");
constexpr tag LEADER_FIELD = four_cc("lead");
constexpr tag MINIMUM_RANGE_FIELD = four_cc("mira");
constexpr tag DESIRED_RANGE_FIELD = four_cc("dera");
constexpr tag MAXIMUM_RANGE_FIELD = four_cc("mara");
constexpr tag TARGET_KIND_FIELD = four_cc("type");
constexpr tag WAYPOINTS_FIELD = four_cc("wayp");
constexpr tag TARGET_UNIT_FIELD = four_cc("mons");
constexpr tag TARGET_OBJECT_FIELD = four_cc("obje");
constexpr tag ARRIVAL_RADIUS_FIELD = four_cc("rata");
constexpr tag BACK_OFF_RADIUS_FIELD = four_cc("mrbf");
constexpr tag FLIGHT_DISTANCE_FIELD = four_cc("flra");
constexpr tag FLEE_DELAY_FIELD = four_cc("deby");
constexpr tag BECKON_DELAY_FIELD = four_cc("debe");
constexpr tag FLEE_LIMIT_FIELD = four_cc("yect");
constexpr tag BECKON_LIMIT_FIELD = four_cc("bect");
constexpr tag ON_BECKON_FIELD = four_cc("beck");
constexpr tag ON_FLEE_FIELD = four_cc("flee");
constexpr tag ON_LEADER_DIED_FIELD = four_cc("died");
constexpr tag ON_TARGET_GONE_FIELD = four_cc("gone");
constexpr tag ON_SUCCESS_FIELD = four_cc("succ");
// From here on the fields hold run time state: save_run_time writes them and load_run_time reads
// them back on the next execution.
constexpr tag MODE_FIELD = four_cc("#stt");
constexpr tag NEXT_FLEE_FIELD = four_cc("#tye");
constexpr tag FLEE_COUNT_FIELD = four_cc("#yel");
constexpr tag NEXT_BECKON_FIELD = four_cc("#tbe");
constexpr tag BECKON_COUNT_FIELD = four_cc("#bec");
constexpr tag WAYPOINT_INDEX_FIELD = four_cc("#way");

constexpr int16_t ANY = int16_t(NONE);
// Holds every field named above with its type. The run time fields must be listed too, because
// save_run_time stores them on the same action that is checked here.
const map_action_parameter_expectation lead_parameters[] = {{SUBJECTS_FIELD, _parameter_monster_identifier, ANY},
	{LEADER_FIELD, _parameter_monster_identifier, ANY}, {MINIMUM_RANGE_FIELD, _parameter_world_distance, ANY},
	{DESIRED_RANGE_FIELD, _parameter_world_distance, ANY}, {MAXIMUM_RANGE_FIELD, _parameter_world_distance, ANY},
	{TARGET_KIND_FIELD, _parameter_integer, ANY}, {WAYPOINTS_FIELD, _parameter_world_point2d, ANY},
	{TARGET_UNIT_FIELD, _parameter_monster_identifier, ANY}, {TARGET_OBJECT_FIELD, _parameter_object_identifier, ANY},
	{ARRIVAL_RADIUS_FIELD, _parameter_world_distance, ANY}, {BACK_OFF_RADIUS_FIELD, _parameter_world_distance, ANY},
	{FLIGHT_DISTANCE_FIELD, _parameter_world_distance, ANY}, {FLEE_DELAY_FIELD, _parameter_integer, ANY},
	{BECKON_DELAY_FIELD, _parameter_integer, ANY}, {FLEE_LIMIT_FIELD, _parameter_integer, ANY},
	{BECKON_LIMIT_FIELD, _parameter_integer, ANY}, {ON_BECKON_FIELD, _parameter_action_identifier, ANY},
	{ON_FLEE_FIELD, _parameter_action_identifier, ANY}, {ON_LEADER_DIED_FIELD, _parameter_action_identifier, ANY},
	{ON_TARGET_GONE_FIELD, _parameter_action_identifier, ANY}, {ON_SUCCESS_FIELD, _parameter_action_identifier, ANY},
	{MODE_FIELD, _parameter_integer, ANY}, {NEXT_FLEE_FIELD, _parameter_integer, ANY},
	{FLEE_COUNT_FIELD, _parameter_integer, ANY}, {NEXT_BECKON_FIELD, _parameter_integer, ANY},
	{BECKON_COUNT_FIELD, _parameter_integer, ANY}, {WAYPOINT_INDEX_FIELD, _parameter_integer, ANY}};

// A wait made of a fixed part and a random part; next_time turns it into a game time.
struct lead_delay
{
	int32_t base = DEFAULT_LEAD_DELAY;
	// Upper bound of the random part. Below 1 the wait is exactly the base.
	int32_t range = 0;
};

// The working record, built afresh on every execution.
struct lead_data
{
	int32_t target_kind = 0;
	// Anything but _lead_no_outcome ends the action at the close of this execution.
	int16_t outcome = _lead_no_outcome;
	lead_delay flee_delay, beckon_delay;
	// NONE means no limit; 0 means the matching list is not run.
	int32_t flee_limit = NONE, beckon_limit = NONE;
	// Mean position of the living members; the leader's flight is measured from here.
	world_point2d group_centre = {0, 0};
	// Position of the living member closest to the leader. The three ranges are measured from this
	// member, not from the centre.
	world_point2d nearest_member = {0, 0};
	int16_t leader = int16_t(NONE);
	world_point2d leader_position = {0, 0};
	int32_t arrival_radius = DEFAULT_LEAD_ARRIVAL_RADIUS;
	int32_t minimum_range = 0, desired_range = 0, maximum_range = 0;
	int32_t back_off_radius = DEFAULT_LEAD_BACK_OFF_RADIUS;
	int32_t flight_distance = DEFAULT_LEAD_FLIGHT_DISTANCE;
	// One slot more than a route may have, so that a list that is too long can be told from a full
	// one.
	world_point2d targets[MAXIMUM_LEAD_WAYPOINTS + 1] = {};
	int16_t target_count = 0;
};

// Gives the fallback when the field cannot be read, so callers pass the value already in the
// record to keep its default.
int32_t read_integer(int16_t index, tag field_name, int16_t type, int32_t fallback)
{
	int32_t value;
	return get_map_action_long_parameter(index, field_name, type, &value, 0) ? value : fallback;
}

// Both elements of a delay, only when it has exactly two.
void read_delay(int16_t index, tag field_name, lead_delay *delay)
{
	// Room for three, though two are wanted: a longer list then returns 3 and is ignored, where
	// asking for two could not tell it from a proper pair.
	int32_t values[3];
	if (get_map_action_parameter_array(index, field_name, _parameter_integer, values, 3) != 2) return;
	delay->base = values[0];
	delay->range = values[1];
}

// Activates the actions listed in the field, at most MAXIMUM_LEAD_LIST_ACTIONS of them.
void run_list(int16_t index, tag field_name)
{
	int16_t identifiers[MAXIMUM_LEAD_LIST_ACTIONS];
	// Never more than asked for; said again so that a whole-program build
	// sees the bound of what the list copies.
	const int32_t count = std::min<int32_t>(MAXIMUM_LEAD_LIST_ACTIONS,
		get_map_action_parameter_array(
			index, field_name, _parameter_action_identifier, identifiers, MAXIMUM_LEAD_LIST_ACTIONS));
	apply_to_map_action_list(activate_map_action, identifiers, count);
}

// Returns false in every case, so that read_configuration can report a fault and fail in one
// statement.
bool configuration_error(int16_t index, lead_data *lead, const char *message)
{
	map_action_message(index, "%s", message);
	lead->outcome = _lead_configuration_error;
	return false;
}

// Reads the leader and the ranges, stopping at the first fault. Success does not mean there is a
// leader to use: its index may still be NONE, which gather_group treats as a dead leader.
bool read_configuration(int16_t index, lead_data *lead)
{
	int16_t identifier;
	if (!get_map_action_short_parameter(index, LEADER_FIELD, _parameter_monster_identifier, &identifier, 0) ||
		!find_listed_monster(index, LEADER_FIELD, identifier, &lead->leader))
		return configuration_error(index, lead, "missing or invalid leader monster identifier");
	if (!get_map_action_long_parameter(index, MINIMUM_RANGE_FIELD, _parameter_world_distance, &lead->minimum_range, 0))
		return configuration_error(index, lead, "missing or invalid minimum range");
	if (!get_map_action_long_parameter(index, DESIRED_RANGE_FIELD, _parameter_world_distance, &lead->desired_range, 0))
		return configuration_error(index, lead, "missing or invalid desired range");
	if (!get_map_action_long_parameter(index, MAXIMUM_RANGE_FIELD, _parameter_world_distance, &lead->maximum_range, 0))
		return configuration_error(index, lead, "missing or invalid maximum range");
	// Equal values pass. Ranges of 1000, 2000 and 3000 are accepted; 1000, 4000 and 3000 are an
	// error, since the leader would be sent to a spot already out of range.
	if (lead->minimum_range > lead->desired_range || lead->desired_range > lead->maximum_range)
		return configuration_error(index, lead, "min range must be <= desired range <= max range");
	if (!get_map_action_long_parameter(index, TARGET_KIND_FIELD, _parameter_integer, &lead->target_kind, 0))
		return configuration_error(index, lead, "missing target type");
	return true;
}

// Searches the object slots in order. The index is written only on a match, so it must not be used
// after a null result.
const object_data *find_object_with_identifier(int16_t identifier, int16_t *object_index)
{
	const data_array *objects = get_object_data_array();
	for (int32_t i = 0; i < objects->count; ++i)
		if (const object_data *object = get_object_if_used(int16_t(i)); object && object->identifier == identifier)
		{
			*object_index = int16_t(i);
			return object;
		}
	return nullptr;
}

// The living unit carrying the object; null for none.
const monster_data *find_carrier(int16_t object_index)
{
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		if (const monster_data *monster = get_recorded_monster(i);
			monster && monster->carried_object_index == object_index && monster->action != _monster_action_dying)
			return monster;
	return nullptr;
}

// Fills in the optional settings, then the points to lead to. It needs the leader already found,
// because a carried object is judged by the leader's team.
void read_target(int16_t index, lead_data *lead)
{
	read_delay(index, FLEE_DELAY_FIELD, &lead->flee_delay);
	read_delay(index, BECKON_DELAY_FIELD, &lead->beckon_delay);
	lead->flee_limit = read_integer(index, FLEE_LIMIT_FIELD, _parameter_integer, NONE);
	lead->beckon_limit = read_integer(index, BECKON_LIMIT_FIELD, _parameter_integer, NONE);
	lead->arrival_radius = read_integer(index, ARRIVAL_RADIUS_FIELD, _parameter_world_distance, lead->arrival_radius);
	lead->back_off_radius =
		read_integer(index, BACK_OFF_RADIUS_FIELD, _parameter_world_distance, lead->back_off_radius);
	lead->flight_distance =
		read_integer(index, FLIGHT_DISTANCE_FIELD, _parameter_world_distance, lead->flight_distance);
	switch (lead->target_kind)
	{
	case _lead_to_waypoints:
	{
		// Asks for one more than the limit, so a count above the limit shows that the route is too
		// long.
		const int32_t count = get_map_action_parameter_array(
			index, WAYPOINTS_FIELD, _parameter_world_point2d, lead->targets, MAXIMUM_LEAD_WAYPOINTS + 1);
		if (count > MAXIMUM_LEAD_WAYPOINTS)
		{
			map_action_message(index, "Can't have more than %d waypoints", int(MAXIMUM_LEAD_WAYPOINTS));
			lead->outcome = _lead_configuration_error;
		}
		else if (count <= 0)
			configuration_error(index, lead, "missing or invalid waypoint");
		// The count is kept within the route limit even after an error; the outcome set above
		// already prevents the step from running.
		lead->target_count = int16_t(std::clamp<int32_t>(count, 0, MAXIMUM_LEAD_WAYPOINTS));
		break;
	}
	case _lead_to_unit:
	{
		int16_t identifier, target;
		if (!get_map_action_short_parameter(index, TARGET_UNIT_FIELD, _parameter_monster_identifier, &identifier, 0))
		{
			configuration_error(index, lead, "missing target monster parameter");
			break;
		}
		// A unit that cannot be looked up is a configuration error and runs no list, while one
		// that is known but dead or dying counts as gone and runs the target-gone list.
		if (!find_listed_monster(index, TARGET_UNIT_FIELD, identifier, &target))
			lead->outcome = _lead_configuration_error;
		else if (target == NONE || get_monster_data(target)->action == _monster_action_dying)
		{
			map_action_debug_message(index, "target monster is dead");
			lead->outcome = _lead_target_gone;
		}
		else
		{
			// Read again on each execution, so the leader follows a target that moves.
			lead->targets[0] = get_monster_position(get_monster_data(target));
			lead->target_count = 1;
		}
		break;
	}
	case _lead_to_object:
	{
		int16_t identifier, object_index;
		if (!get_map_action_short_parameter(index, TARGET_OBJECT_FIELD, _parameter_object_identifier, &identifier, 0))
		{
			configuration_error(index, lead, "missing target object parameter");
			break;
		}
		const object_data *object = find_object_with_identifier(identifier, &object_index);
		if (!object)
		{
			map_action_debug_message(index, "cannot find target object");
			lead->outcome = _lead_target_gone;
			break;
		}
		lead->targets[0] = {object->location.location.x, object->location.location.y};
		lead->target_count = 1;
		// A visible object lies where its own location says. Only an invisible one is looked for
		// among the units' carried objects.
		if (!(object->flags & _object_invisible_flag)) break;
		// Carried: where its carrier stands.
		if (const monster_data *carrier = find_carrier(object_index))
		{
			lead->targets[0] = get_monster_position(carrier);
			// A carrier on the leader's team ends the action with success at once, wherever the
			// leader and the group are. With any other carrier, the carrier's position becomes the
			// target.
			if (carrier->team_index == get_monster_data(lead->leader)->team_index)
			{
				map_action_debug_message(index, "Friendly monster picked up target object");
				lead->outcome = _lead_success;
			}
		}
		break;
	}
	default: break;
	}
}

// The stored run time, each value checked; the defaults on the action's first
// execution.
lead_run_time load_run_time(int16_t index, const lead_data &lead)
{
	lead_run_time run = {_leader_waits, 0, lead.flee_limit, 0, lead.beckon_limit, 0};
	// Values left in the fields by an earlier run are passed over on the first execution, so the
	// counts start at their limits and the route at its first point.
	if (get_map_action(index)->flags & _map_action_first_execution_flag) return run;
	run.mode = read_integer(index, MODE_FIELD, _parameter_integer, run.mode);
	run.next_flee_time = read_integer(index, NEXT_FLEE_FIELD, _parameter_integer, run.next_flee_time);
	run.flee_count = read_integer(index, FLEE_COUNT_FIELD, _parameter_integer, run.flee_count);
	run.next_beckon_time = read_integer(index, NEXT_BECKON_FIELD, _parameter_integer, run.next_beckon_time);
	run.beckon_count = read_integer(index, BECKON_COUNT_FIELD, _parameter_integer, run.beckon_count);
	run.waypoint_index = read_integer(index, WAYPOINT_INDEX_FIELD, _parameter_integer, run.waypoint_index);
	if (run.mode != _leader_goes_its_way && run.mode != _leader_waits) run.mode = _leader_waits;
	// NONE itself is kept, as it stands for no limit; only lower values are replaced by the
	// configured limit.
	if (run.flee_count < NONE) run.flee_count = lead.flee_limit;
	if (run.beckon_count < NONE) run.beckon_count = lead.beckon_limit;
	// The target count is read afresh on each execution, so a stored index is checked against the
	// present route and starts over if it falls outside.
	if (run.waypoint_index < 0 || run.waypoint_index > lead.target_count) run.waypoint_index = 0;
	return run;
}

void save_run_time(int16_t index, const lead_run_time &run)
{
	const std::pair<tag, int32_t> values[] = {{MODE_FIELD, run.mode}, {NEXT_FLEE_FIELD, run.next_flee_time},
		{FLEE_COUNT_FIELD, run.flee_count}, {NEXT_BECKON_FIELD, run.next_beckon_time},
		{BECKON_COUNT_FIELD, run.beckon_count}, {WAYPOINT_INDEX_FIELD, run.waypoint_index}};
	for (const auto &[field_name, value] : values)
		set_map_action_parameter(index, field_name, _parameter_integer, 1, &value);
}

// An index at or beyond the count gives the origin, not an unused slot. A negative index is not
// handled here; load_run_time has already turned it into 0.
world_point2d current_target(const lead_data &lead, int32_t waypoint_index)
{
	return waypoint_index < lead.target_count ? lead.targets[waypoint_index] : world_point2d{0, 0};
}

int32_t next_time(int32_t now, const lead_delay &delay)
{
	// Worked in 64 bits and clamped, so a long delay stops at the largest time and does not wrap
	// into the past. With now 1000, base 30, range 100 and a random value of 32768, the random
	// part is 50 and the result 1080.
	int64_t later = int64_t(now) + delay.base;
	if (delay.range >= 1) later += (int64_t(global_random()) * delay.range) >> 16;
	return int32_t(std::clamp<int64_t>(later, INT32_MIN, INT32_MAX));
}

// The nearest living unit of another team (not of none) to the point; null for none.
const monster_data *nearest_enemy(world_point2d point, int16_t team, int64_t *distance)
{
	const monster_data *nearest = nullptr;
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
	{
		const monster_data *monster = get_recorded_monster(i);
		if (!monster || monster->action == _monster_action_dying || monster->team_index == team ||
			monster->team_index == NONE)
			continue;
		world_point2d position;
		if (!get_listed_monster_position(i, &position)) continue;
		const int64_t d = exact_distance(point, position);
		// The distance is written only when a unit is found; the first one found is taken whatever
		// the caller's variable held. On a tie the lower index stays.
		if (!nearest || d < *distance)
		{
			nearest = monster;
			*distance = d;
		}
	}
	return nearest;
}

// Advances the route, settles the mode, then either gives way to an enemy or carries on. The order
// matters: the mode decides the point around which enemies are sought.
void lead_step(int16_t index, lead_data *lead, lead_run_time *run)
{
	if (exact_distance(lead->leader_position, current_target(*lead, run->waypoint_index)) < lead->arrival_radius)
	{
		// One point is passed per execution, and no order is given in that execution. On a route
		// of three, reaching index 2 makes it 3, which equals the count and means success. A unit
		// or object is a route of one.
		run->waypoint_index += 1;
		if (run->waypoint_index >= lead->target_count)
		{
			map_action_debug_message(index, "leader is close enough to target");
			lead->outcome = _lead_success;
		}
		return;
	}
	int32_t mode = run->mode;
	// The range test below comes later and so overrides this: a leader out of range of the group
	// waits even when the flag is set.
	if (get_map_action(index)->flags & _map_action_succeeded_flag) mode = _leader_goes_its_way;
	const int64_t apart = exact_distance(lead->nearest_member, lead->leader_position);
	// Between the two limits the mode stays as it was, so it does not flicker near the desired
	// range. With 1000, 2000 and 3000, a gap of 3500 sets waiting, and closing to 2500 does not by
	// itself end it.
	if (apart < lead->minimum_range || apart > lead->maximum_range)
	{
		mode = _leader_waits;
		// Never back along the route: the nearest point from the current one on.
		const int32_t first = run->waypoint_index;
		// Measured from the nearest member, not the leader, so the route resumes where the group
		// is. At index 1 of four, with the member closest to point 2, the index becomes 2 and
		// point 1 is dropped. A tie keeps the earlier point.
		int64_t best_distance = 0;
		for (int32_t n = first; n < lead->target_count; ++n)
			if (const int64_t d = exact_distance(lead->nearest_member, lead->targets[n]);
				n == first || d < best_distance)
			{
				best_distance = d;
				run->waypoint_index = n;
			}
	}
	// Compared before the stored mode is overwritten; afterwards the change could not be seen.
	const bool changed = mode != run->mode;
	run->mode = mode;

	world_point2d reference = lead->leader_position;
	if (mode == _leader_waits)
	{
		const world_point2d target = current_target(*lead, run->waypoint_index);
		// While waiting, this is the spot the leader is sent to, so enemies are sought around
		// where it will stand and not where it is now.
		reference = target;
		// When both points coincide there is no direction to take, and the target itself is used.
		// Otherwise, with the member at (0, 0), the target at (10000, 0) and a desired range of
		// 2000, the spot is (2000, 0).
		if (target.x != lead->nearest_member.x || target.y != lead->nearest_member.y)
			reference = point_at_angle(lead->nearest_member,
				arctangent(pin_world_coordinate(int64_t(target.x) - lead->nearest_member.x),
					pin_world_coordinate(int64_t(target.y) - lead->nearest_member.y)),
				lead->desired_range);
	}
	const int16_t team = get_monster_data(lead->leader)->team_index;
	int64_t enemy_distance = 0;
	const monster_data *enemy = nearest_enemy(reference, team, &enemy_distance);
	const int32_t now = get_game_data()->game_time;
	const int16_t issuer = map_action_command_issuer(index);
	// An enemy exactly at the back-off radius does not yet count as close.
	if (!enemy || enemy_distance >= lead->back_off_radius)
	{
		if (changed)
		{
			// A change of mode with no enemy close renews both allowances, so the lists can run
			// again after having been used up.
			run->flee_count = lead->flee_limit;
			run->beckon_count = lead->beckon_limit;
		}
		if (mode == _leader_goes_its_way)
		{
			// A limit of 2 allows two runs, 2 to 1 to 0, and then none until the count is renewed.
			// NONE passes the test and is never counted down.
			if (now >= run->next_beckon_time && (run->beckon_count == NONE || run->beckon_count > 0))
			{
				run_list(index, ON_BECKON_FIELD);
				run->next_beckon_time = next_time(now, lead->beckon_delay);
				if (run->beckon_count > 0) run->beckon_count -= 1;
			}
		}
		else
			order_monster_to_point(issuer, lead->leader, reference, NONE);
		return;
	}
	const world_point2d from = get_monster_position(enemy);
	// The direction runs from the enemy to the group's centre, so the leader ends up with the
	// group between them. With the enemy at (0, 0), the centre at (1000, 0) and a flight distance
	// of 500, it goes to (1500, 0).
	const angle away = arctangent(pin_world_coordinate(int64_t(lead->group_centre.x) - from.x),
		pin_world_coordinate(int64_t(lead->group_centre.y) - from.y));
	order_monster_to_point(issuer, lead->leader, point_at_angle(lead->group_centre, away, lead->flight_distance), NONE);
	// The timer and count limit only the list; the order to draw off is given on each execution
	// while the enemy is close.
	if (now >= run->next_flee_time && run->flee_count != 0)
	{
		run_list(index, ON_FLEE_FIELD);
		run->next_flee_time = next_time(now, lead->flee_delay);
		if (run->flee_count > 0) run->flee_count -= 1;
	}
}

// Finds the living members, the leader and their positions. The group is tested first, so when
// group and leader are both dead the outcome is a dead group and the leader-died list does not
// run.
void gather_group(int16_t index, lead_data *lead)
{
	int16_t units[MAXIMUM_LED_UNITS], count;
	if (!get_listed_monsters(index, SUBJECTS_FIELD, MAXIMUM_LED_UNITS, units, &count))
	{
		lead->outcome = _lead_configuration_error;
		return;
	}
	count = remove_dying_monsters_from_list(units, count);
	// This return also keeps the count above zero for the averages at the end.
	if (count == 0)
	{
		map_action_debug_message(index, "group to be led appears to be dead");
		lead->outcome = _lead_group_dead;
		return;
	}
	if (!read_configuration(index, lead)) return;
	if (lead->leader == NONE || get_monster_data(lead->leader)->action == _monster_action_dying)
	{
		map_action_debug_message(index, "leader monster appears to be dead");
		lead->outcome = _lead_leader_dead;
		return;
	}
	lead->leader_position = get_monster_position(get_monster_data(lead->leader));
	// 64-bit sums, since adding many 32-bit coordinates could overflow.
	int64_t sum_x = 0, sum_y = 0, nearest_distance = 0;
	for (int16_t n = 0; n < count; ++n)
	{
		const world_point2d p = get_monster_position(get_monster_data(units[n]));
		sum_x += p.x;
		sum_y += p.y;
		const int64_t d = exact_distance(p, lead->leader_position);
		if (n == 0 || d < nearest_distance)
		{
			nearest_distance = d;
			lead->nearest_member = p;
		}
	}
	lead->group_centre = {int32_t(sum_x / count), int32_t(sum_y / count)};
}
}

int32_t lead_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, lead_parameters, int32_t(number_of_elements(lead_parameters))))
		return _map_action_finished_flag;
	lead_data lead;
	gather_group(index, &lead);
	if (lead.outcome == _lead_no_outcome) read_target(index, &lead);
	if (lead.outcome == _lead_no_outcome)
	{
		lead_run_time run = load_run_time(index, lead);
		lead_step(index, &lead, &run);
		// Saved even when the step has set an outcome.
		save_run_time(index, run);
	}
	switch (lead.outcome)
	{
	// Returning 0, without the finished flag, keeps the action going for another execution.
	case _lead_no_outcome: return 0;
	case _lead_leader_dead: run_list(index, ON_LEADER_DIED_FIELD); break;
	case _lead_target_gone: run_list(index, ON_TARGET_GONE_FIELD); break;
	case _lead_success: run_list(index, ON_SUCCESS_FIELD); break;
	// These two finish the action without activating a list.
	case _lead_configuration_error:
	case _lead_group_dead: break;
	default: map_action_message(index, "What reason for deactivating is %d?", int(lead.outcome)); break;
	}
	return _map_action_finished_flag;
}
