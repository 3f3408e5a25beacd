/*
 * Decides on each execution whether a platoon follows its route, attacks or scouts around an enemy
 * group, and gives the matching orders. The units are gathered afresh from the owner's squads, a
 * guard or scout decision picks the state, and one of move_along_route, attack and scout carries
 * it out. Progress lasts between executions only in the action's own parameters: the state in
 * '#sub', the place on the route in '#wpi', '#iwi' and '#iwc', and the last scouting order in
 * '#lde'. scout relies on the group that scout_decision has just stored.
 */
#include "map_actions/procedures/platoon_movement_action_proc.h"

#include <algorithm>

#include "cseries/assertions.h"
#include "engine/simulation/groups/attack_ai.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "engine/simulation/units/monster_queries.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/map_action_unit_orders.h"
#include "map_actions/procedures/platoon_action_proc.h"
#include "map_actions/procedures/scripted_army_orders.h"
#include "map_actions/procedures/squad_action_proc.h"

namespace
{
constexpr tag WAYPOINTS_FIELD = four_cc("wayp");
constexpr tag SCATTER_FIELD = four_cc("wayr");
constexpr tag INTERPOLATE_FIELD = four_cc("ntrp");
constexpr tag SPACING_FIELD = four_cc("spac");
constexpr tag LOOP_FIELD = four_cc("loop");
constexpr tag CONGREGATE_FIELD = four_cc("cong");
constexpr tag RADIUS_FIELD = four_cc("radi");
constexpr tag CHARGE_FIELD = four_cc("chrg");
constexpr tag OWNER_FIELD = four_cc("#own");
constexpr tag SUB_STATE_FIELD = four_cc("#sub");
constexpr tag WAYPOINT_INDEX_FIELD = four_cc("#wpi");
constexpr tag STEP_INDEX_FIELD = four_cc("#iwi");
constexpr tag STEP_COUNT_FIELD = four_cc("#iwc");
constexpr tag LAST_DESTINATION_FIELD = four_cc("#lde");
constexpr tag SQUADS_FIELD = four_cc("#squ");
constexpr tag SUBJECTS_FIELD = four_cc("subj");
constexpr tag ATTACK_REQUEST_FIELD = four_cc("#att");
constexpr tag ALLIES_FIELD = four_cc("alli");

// Scouting counts the friends whose groups stand within this of the platoon.
constexpr int64_t FRIENDS_DISTANCE = 12800;
// A monster definition flag: the type scouts take on whatever its reach.
constexpr uint32_t SCOUTS_ENGAGE_TYPE_FLAG = 0x80;
constexpr int64_t SCOUT_CHANGE_DISTANCE = 256;

const map_action_parameter_expectation movement_parameters[] = {
	{WAYPOINTS_FIELD, _parameter_world_point2d, int16_t(NONE)},
	{SCATTER_FIELD, _parameter_world_distance, int16_t(NONE)},
	{SPACING_FIELD, _parameter_world_distance, int16_t(NONE)}, {RADIUS_FIELD, _parameter_world_distance, int16_t(NONE)},
	{OWNER_FIELD, _parameter_action_identifier, int16_t(NONE)}, {SUB_STATE_FIELD, _parameter_integer, int16_t(NONE)},
	{WAYPOINT_INDEX_FIELD, _parameter_integer, int16_t(NONE)}, {STEP_INDEX_FIELD, _parameter_integer, int16_t(NONE)},
	{STEP_COUNT_FIELD, _parameter_integer, int16_t(NONE)},
	{LAST_DESTINATION_FIELD, _parameter_world_point2d, int16_t(NONE)}};

// The enemy group chosen by the latest scout_decision, shared by all platoons. The pointer leads
// into the spatial group list and owns nothing, so it is set again before each use.
struct platoon_movement_globals_data
{
	const spatial_group *group_to_scout;
};
platoon_movement_globals_data platoon_movement_globals;

// A picture of the platoon taken for one execution. The team is that of the first unit, or NONE
// when there are no units, and the decisions test the count before they use the team or the
// centre.
struct platoon_units
{
	int16_t owner; // the platoon's index
	int16_t units[MAXIMUM_PLATOON_UNITS];
	int16_t count;
	world_point2d centre;
	int16_t team;
};

bool read_integer(int16_t index, tag field_name, int32_t *value)
{
	return get_map_action_long_parameter(index, field_name, _parameter_integer, value, 0);
}

void write_integer(int16_t index, tag field_name, int32_t value)
{
	set_map_action_parameter(index, field_name, _parameter_integer, 1, &value);
}

bool gather_platoon_units(int16_t index, platoon_units *platoon)
{
	int16_t owner_identifier;
	platoon->owner =
		get_map_action_short_parameter(index, OWNER_FIELD, _parameter_action_identifier, &owner_identifier, 0)
		? find_map_action_by_identifier(owner_identifier)
		: int16_t(NONE);
	if (platoon->owner == NONE)
	{
		map_action_debug_message(index, "no owner platoon");
		return false;
	}
	if (!has_own_map_action_parameter(platoon->owner, SQUADS_FIELD, _parameter_action_identifier))
	{
		map_action_debug_message(index, "no squads");
		return false;
	}
	int16_t squads[MAXIMUM_PLATOON_SQUADS];
	int32_t squad_count = get_own_action_identifiers(platoon->owner, SQUADS_FIELD, squads, MAXIMUM_PLATOON_SQUADS);
	platoon->count = 0;
	for (int32_t n = 0; n < squad_count; ++n)
	{
		int16_t squad = find_map_action_by_identifier(squads[n]);
		if (squad == NONE) continue;
		// The room left shrinks as squads are added, so the units of all squads together cannot
		// run past the array.
		int16_t room = int16_t(MAXIMUM_PLATOON_UNITS - platoon->count), added;
		if (!get_listed_monsters(squad, SUBJECTS_FIELD, std::min<int16_t>(room, MAXIMUM_SQUAD_UNITS),
				platoon->units + platoon->count, &added))
			return false;
		platoon->count = int16_t(platoon->count + added);
	}
	compute_monster_group_center(platoon->count, platoon->units, &platoon->centre);
	platoon->team = platoon->count ? int16_t(get_monster_data(platoon->units[0])->team_index) : int16_t(NONE);
	return true;
}

bool read_radii(int16_t index, const char *complaint, int64_t *inner, int64_t *outer)
{
	int32_t radii[3];
	// Asking for three values lets a list that is too long be told from one with exactly two.
	if (get_map_action_parameter_array(index, RADIUS_FIELD, _parameter_world_distance, radii, 3) != 2)
	{
		map_action_debug_message(index, "%s", complaint);
		return false;
	}
	*inner = radii[0];
	*outer = radii[1];
	return true;
}

// Attacks or keeps moving by the distance to the edge of the nearest enemy group. Inside the inner
// radius it attacks, from the outer radius on it moves, and in between chance decides.
int32_t guard_decision(int16_t index, const platoon_units &platoon, int32_t state)
{
	int64_t inner, outer;
	if (platoon.count == 0 || !read_radii(index, "no guard radius", &inner, &outer)) return _platoon_moving;
	bool found = false;
	int64_t nearest = 0;
	for (const spatial_group *group = get_first_spatial_group(); group; group = group->next)
	{
		if (!teams_are_enemies(platoon.team, group->team)) continue;
		int64_t d = distance_to_group_edge(platoon.centre, *group);
		if (!found || d < nearest) nearest = d;
		found = true;
	}
	if (!found || nearest >= outer) return _platoon_moving;
	const int64_t diff = nearest - inner;
	if (diff < 0) return _platoon_attacking;
	if (diff >= 8192) return _platoon_moving;
	// Between the radii an attack under way goes on without a new throw, so the platoon does not
	// waver. An ally's request arrives as this same state.
	if (state == _platoon_attacking) return _platoon_attacking;
	// The chance is one in four at the inner radius and falls to nothing at the outer one. With
	// radii 2000 and 6000 and an enemy at 3000, the threshold is 16384 - 1000 * 16384 / 4000 =
	// 12288 out of 65536, about 19%. The divisor is above 0, because here nearest is at least
	// inner and below outer.
	const int64_t threshold = 0x4000 - diff * 0x4000 / (outer - inner);
	return int64_t(global_random() & 0xFFFF) < threshold ? _platoon_attacking : _platoon_moving;
}

// Picks one enemy group, then weighs strengths to choose between attacking it and keeping it in
// view. The inner radius is required but plays no part here.
int32_t scout_decision(int16_t index, const platoon_units &platoon, int32_t state)
{
	// Cleared first, so that a return before the choice does not leave an earlier group behind.
	platoon_movement_globals.group_to_scout = nullptr;
	int64_t inner, outer;
	if (platoon.count == 0 || !read_radii(index, "no scout radius", &inner, &outer)) return _platoon_moving;
	const bool charging = state == _platoon_attacking && map_action_has_flag(index, CHARGE_FIELD);
	const spatial_group *chosen = nullptr;
	int64_t chosen_diff = 0, chosen_edge = 0;
	int32_t chosen_class = 0;
	for (const spatial_group *group = get_first_spatial_group(); group; group = group->next)
	{
		if (!teams_are_enemies(platoon.team, group->team)) continue;
		// A negative diff means the platoon stands within the group's reach.
		const int64_t edge = distance_to_group_edge(platoon.centre, *group), diff = edge - group->reach;
		int32_t group_class;
		// Class 1 groups count at any distance: those of the flagged types, and all enemies while
		// charging. Other groups count only when the platoon is within their reach, as class 0.
		if (charging || (get_monster_type_flags(group->type) & SCOUTS_ENGAGE_TYPE_FLAG))
			group_class = 1;
		else if (diff < 0)
			group_class = 0;
		else
			continue;
		// The group whose reach comes closest to the platoon wins, and on a tie the one found
		// first.
		if (chosen && diff >= chosen_diff) continue;
		chosen = group;
		chosen_diff = diff;
		chosen_edge = edge;
		chosen_class = group_class;
	}
	// The outer radius is compared with the plain distance to the group's edge, without its reach.
	if (!chosen || chosen_edge >= outer) return _platoon_moving;
	const world_point2d group_centre = {chosen->x, chosen->y};
	const int64_t own = sum_monster_strength(platoon.units, platoon.count);
	int64_t theirs = chosen->strength;
	// A group facing more than a quarter turn away from the platoon counts for half its strength.
	if (absolute_angle_difference(chosen->facing, direction_between(group_centre, platoon.centre)) > 0x4000)
		theirs /= 2;
	const int64_t ratio = strength_ratio(own, theirs, INT32_MAX);
	platoon_movement_globals.group_to_scout = chosen;
	int32_t result = chosen_class == 1 ? _platoon_scouting_towards_allies : _platoon_scouting_from_route;
	// A group still far enough off is only scouted when the search in its direction also succeeds.
	// With radius 1000 and reach 3000, far enough is 2000 + 1500 = 3500 from centre to centre.
	// Charging skips this.
	if (!charging && exact_distance(platoon.centre, group_centre) >= 2 * int64_t(chosen->radius) + chosen->reach / 2 &&
		find_spatial_group_in_direction(&platoon.centre, chosen, platoon.team))
		return result;
	// The chance to attack grows with the ratio: none up to 0xC000, one in four at 0x10000,
	// certain from 0x1C000. An attack under way needs no throw, but against a class 0 group it
	// still breaks off once the ratio is no longer above 0xC000.
	if ((state == _platoon_attacking || int64_t(global_random() & 0xFFFF) < ratio - 0xC000) &&
		(chosen_class == 1 || ratio > 0xC000))
		result = _platoon_attacking;
	return result;
}

// Waypoint numbers depend on interpolate: without it they are indices from 0, with it they are
// legs from 1, where leg n starts at waypoints[n - 1].
struct route
{
	world_point2d waypoints[MAXIMUM_PLATOON_WAYPOINTS];
	int32_t count;
	bool interpolate, loop;
	int32_t spacing;
};

// Makes the platoon's present centre the first waypoint, so that the route starts from where the
// units stand.
void congregate(int16_t index, world_point2d centre)
{
	world_point2d waypoints[MAXIMUM_PLATOON_WAYPOINTS];
	map_action_parameter parameter;
	if (find_map_action_parameter(&parameter, index, 0, WAYPOINTS_FIELD, _parameter_world_point2d))
	{
		int32_t count = get_map_action_parameter_array(
			index, WAYPOINTS_FIELD, _parameter_world_point2d, waypoints + 1, MAXIMUM_PLATOON_WAYPOINTS);
		if (count < MAXIMUM_PLATOON_WAYPOINTS - 1)
		{
			waypoints[0] = centre;
			set_map_action_parameter(index, WAYPOINTS_FIELD, _parameter_world_point2d, int16_t(count + 1), waypoints);
			map_action_debug_message(index, "Adding centerpoint as new starting waypoint");
		}
		else
			map_action_message(
				index, "Can't have more than %d waypoints... add waypoint failed.", int(MAXIMUM_PLATOON_WAYPOINTS));
	}
	else
	{
		set_map_action_parameter(index, WAYPOINTS_FIELD, _parameter_world_point2d, 1, &centre);
		map_action_debug_message(index, "Creating new waypoint list for congregation");
	}
	// Without this the centre would be added again on the next execution.
	delete_own_map_action_parameters(index, CONGREGATE_FIELD);
}

int32_t nearest_waypoint(const route &path, world_point2d centre)
{
	int32_t nearest = 0;
	for (int32_t n = 1; n < path.count; ++n)
		if (exact_distance(path.waypoints[n], centre) < exact_distance(path.waypoints[nearest], centre)) nearest = n;
	// On equal distances the lowest index wins. The caller has already refused an empty route.
	return nearest;
}

void scatter(int16_t index, int32_t waypoint, world_point2d *point)
{
	int32_t radius;
	// Each waypoint number has a radius of its own in the list; without one above 0 the point
	// stays exact.
	if (!get_map_action_long_parameter(index, SCATTER_FIELD, _parameter_world_distance, &radius, waypoint) ||
		radius <= 0)
		return;
	angle theta = angle(global_random());
	// The distance runs from 0 to radius - 1. Sine and cosine are scaled by 16384, so a cosine of
	// 8192 at distance 600 shifts x by 300.
	int64_t distance = int64_t(global_random()) % radius;
	*point = offset_point(*point, int64_t(cosine(theta)) * distance >> 14, int64_t(sine(theta)) * distance >> 14);
}

void finish_route(int16_t index, int16_t owner)
{
	map_action_debug_message(index, "route done");
	map_action_succeeded(index);
	// Clearing the state makes the platoon itself finish the next time it runs.
	set_platoon_state(owner, int16_t(NONE));
}

// Whether every joined squad has arrived (an empty one counts as arrived).
bool squads_arrived(int16_t index, int16_t owner)
{
	if (!has_own_map_action_parameter(owner, SQUADS_FIELD, _parameter_action_identifier))
	{
		map_action_message(index, "platoon had no squads parameter");
		return false;
	}
	int16_t squads[MAXIMUM_PLATOON_SQUADS];
	int32_t count = get_own_action_identifiers(owner, SQUADS_FIELD, squads, MAXIMUM_PLATOON_SQUADS);
	// Squads without units are completed first, or the platoon would go on waiting for units that
	// cannot arrive.
	for (int32_t n = 0; n < count; ++n)
		if (int16_t squad = find_map_action_by_identifier(squads[n]); squad != NONE) complete_empty_squad(squad);
	return map_action_list_succeeded(squads, count, true);
}

// Sends the platoon to its next point, but only once its squads have reached the last one. When it
// comes back from another state it does not wait, and picks the route up again.
void move_along_route(int16_t index, const platoon_units &platoon, int32_t old_state)
{
	route path = {};
	path.interpolate = map_action_has_flag(index, INTERPOLATE_FIELD);
	// This may change 'wayp', so it comes before the waypoints are read.
	if (map_action_has_flag(index, CONGREGATE_FIELD)) congregate(index, platoon.centre);
	path.count = get_map_action_parameter_array(
		index, WAYPOINTS_FIELD, _parameter_world_point2d, path.waypoints, MAXIMUM_PLATOON_WAYPOINTS);
	// A single waypoint has no leg to divide.
	if (path.count == 1) path.interpolate = false;
	if (path.count == 0)
	{
		map_action_message(index, "no waypoints");
		return;
	}
	path.loop = map_action_has_flag(index, LOOP_FIELD);
	path.spacing = DEFAULT_INTERPOLANT_SPACING;
	get_map_action_long_parameter(index, SPACING_FIELD, _parameter_world_distance, &path.spacing, 0);
	// Starting values for a route that has not been saved yet; the reads below replace them.
	int32_t waypoint = path.interpolate ? 1 : 0, step = 0, steps = 0;
	read_integer(index, WAYPOINT_INDEX_FIELD, &waypoint);
	if (path.interpolate)
	{
		read_integer(index, STEP_INDEX_FIELD, &step);
		read_integer(index, STEP_COUNT_FIELD, &steps);
	}
	auto leg_steps = [&](int32_t leg)
	{ return get_leg_step_count(path.waypoints, path.count, path.loop, path.spacing, leg); };
	// Coming from another state, an interpolated route goes back to the start of its current leg,
	// and a plain one goes on from the waypoint nearest to the platoon.
	if (old_state != _platoon_moving)
	{
		if (path.interpolate)
		{
			step = 0;
			steps = leg_steps(waypoint);
		}
		else
			waypoint = nearest_waypoint(path, platoon.centre);
	}
	else
	{
		// Leaving here keeps the saved place on the route, so the same test is made at the next
		// execution.
		if (!squads_arrived(index, platoon.owner)) return;
		// The squads join again before move_platoon below, which orders only those found in
		// '#squ'.
		initialize_platoon_squads(platoon.owner);
		if (path.interpolate)
		{
			// With 4 steps to a leg, the steps run 0, 1, 2, 3, and the next advance starts the
			// following leg at step 0.
			if (++step >= steps)
			{
				step = 0;
				++waypoint;
				steps = leg_steps(waypoint);
			}
		}
		else
			++waypoint;
	}
	// Plain indices wrap from count to 0. Legs wrap one later, from count + 1 to 1, because in a
	// loop leg number count leads from the last waypoint back to the first.
	if (path.loop)
	{
		if (!path.interpolate && waypoint == path.count) waypoint = 0;
		if (path.interpolate && waypoint > path.count)
		{
			waypoint = 1;
			steps = leg_steps(waypoint);
		}
	}
	// Without a loop, running past the last waypoint or leg fails this test and ends the route.
	const bool inside = path.interpolate ? waypoint >= 1 && waypoint <= path.count && step >= 0 && step < steps
										 : waypoint >= 0 && waypoint < path.count;
	if (inside)
	{
		world_point2d point;
		angle facing;
		if (path.interpolate)
			get_interpolated_waypoint(
				path.waypoints, path.count, path.loop, path.spacing, waypoint, step, &point, &facing);
		else
		{
			point = path.waypoints[waypoint];
			// A lone waypoint has no direction and gets facing 0. The first one looks ahead to the
			// second, and the others look along the way the platoon came.
			facing = path.count == 1 ? angle(0)
				: waypoint == 0      ? direction_between(point, path.waypoints[1])
									 : direction_between(path.waypoints[waypoint - 1], point);
		}
		scatter(index, waypoint, &point);
		// The clamp comes after the scatter, which can push a point near the border off the mesh.
		move_platoon(platoon.owner, clamp_point_to_mesh(point), facing);
	}
	else
		finish_route(index, platoon.owner);
	// The next execution and the scouting direction both read this place on the route.
	write_integer(index, WAYPOINT_INDEX_FIELD, waypoint);
	if (path.interpolate)
	{
		write_integer(index, STEP_INDEX_FIELD, step);
		write_integer(index, STEP_COUNT_FIELD, steps);
	}
}

// Asks the allied platoons to attack too, then hands the units to the attack AI. The request is a
// flag without values on the ally, which its movement action takes up and removes when it next
// runs.
void attack(int16_t index, const platoon_units &platoon)
{
	int16_t allies[MAXIMUM_MAP_ACTION_LIST_COUNT];
	int32_t ally_count = get_map_action_parameter_array(
		platoon.owner, ALLIES_FIELD, _parameter_action_identifier, allies, MAXIMUM_MAP_ACTION_LIST_COUNT);
	for (int32_t n = 0; n < ally_count; ++n)
		if (int16_t ally = find_map_action_by_identifier(allies[n]); ally != NONE)
		{
			delete_own_map_action_parameters(ally, ATTACK_REQUEST_FIELD);
			set_map_action_parameter(ally, ATTACK_REQUEST_FIELD, _parameter_flag, 0, nullptr);
		}
	if (platoon.count == 0) return;
	attack_ai_parameters parameters;
	read_attack_ai_parameters(&parameters, index);
	int32_t outer;
	// Entry 1 is the outer radius; when present it replaces the radius read from the action's
	// other parameters.
	if (get_map_action_long_parameter(index, RADIUS_FIELD, _parameter_world_distance, &outer, 1))
		parameters.radius = outer;
	parameters.x = platoon.centre.x;
	parameters.y = platoon.centre.y;
	add_attack_ai_request(platoon.units, platoon.count, &parameters);
}

// The direction scouting should lean toward: from the current waypoint to the platoon, or toward
// nearby friends. It is 0 when there is nothing to go by.
angle preferred_scout_direction(int16_t index, const platoon_units &platoon, int32_t state)
{
	if (state == _platoon_scouting_from_route)
	{
		world_point2d waypoints[MAXIMUM_PLATOON_WAYPOINTS];
		int32_t count = get_map_action_parameter_array(
			index, WAYPOINTS_FIELD, _parameter_world_point2d, waypoints, MAXIMUM_PLATOON_WAYPOINTS);
		int32_t waypoint;
		if (count == 0)
			map_action_debug_message(index, "couldn't get waypoints for scouting");
		else if (!read_integer(index, WAYPOINT_INDEX_FIELD, &waypoint) || waypoint < 0 || waypoint >= count)
			map_action_debug_message(index, "couldn't get waypoint index for scouting");
		else
			return direction_between(waypoints[waypoint], platoon.centre);
		return 0;
	}
	int64_t x = 0, y = 0;
	for (const spatial_group *group = get_first_spatial_group(); group; group = group->next)
	{
		if (teams_are_enemies(platoon.team, group->team)) continue;
		const int64_t dx = int64_t(group->x) - platoon.centre.x, dy = int64_t(group->y) - platoon.centre.y;
		// Groups outside the square are dropped before anything is squared, which keeps the
		// products small.
		if (std::abs(dx) >= FRIENDS_DISTANCE || std::abs(dy) >= FRIENDS_DISTANCE) continue;
		const int64_t squared = dx * dx + dy * dy;
		// A group exactly on the platoon's centre has no direction, and its length of 0 could not
		// be divided by.
		if (squared <= 0 || squared >= FRIENDS_DISTANCE * FRIENDS_DISTANCE) continue;
		const int64_t length = integer_square_root64(uint64_t(squared));
		// Each friend adds a vector of the same length, so a far group pulls as hard as a near
		// one. One at (3000, 4000) has length 5000 and adds 0.6 and 0.8 of FIXED_ONE.
		x += dx * FIXED_ONE / length;
		y += dy * FIXED_ONE / length;
	}
	if (x == 0 && y == 0) return 0;
	return direction_between({0, 0},
		{int32_t(std::clamp<int64_t>(x, INT32_MIN / 2, INT32_MAX / 2)),
			int32_t(std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2))});
}

// Stands the platoon off at the edge of the group's reach, facing it, and shifts it a little
// around the group toward the preferred direction.
void scout(int16_t index, const platoon_units &platoon, int32_t state)
{
	const spatial_group *group = platoon_movement_globals.group_to_scout;
	// scout_decision returns a scouting state only after it has stored a group.
	vassert(group, "group");
	const angle preferred = preferred_scout_direction(index, platoon, state);
	const world_point2d group_centre = {group->x, group->y};
	const angle c = direction_between(platoon.centre, group_centre);
	int32_t d = int32_t(c) - int32_t(preferred);
	if (d >= -0x8000 && d <= 0x8000)
		d = -d;
	else if (d < -0x8000)
		d += 0x8000;
	else
		d -= 0x8000;
	// The shift is at most a sixteenth of a circle. With the group at 0x4000 and 0x3800 preferred,
	// d is -0x800 and the facing becomes 0x3800; with 0 preferred, d is held at -0x1000 and the
	// facing is 0x3000.
	d = std::clamp(d, -0x1000, 0x1000);
	const angle facing = angle(int32_t(c) + d);
	const int64_t distance = int64_t(group->radius) + group->reach;
	// The offset is negative, so the spot lies behind the facing and the platoon looks at the
	// group from there. Radius 1000 and reach 3000 put it 4000 from the group's centre.
	world_point2d destination = clamp_point_to_mesh(offset_point(
		group_centre, -(int64_t(cosine(facing)) * distance >> 14), -(int64_t(sine(facing)) * distance >> 14)));
	world_point2d last;
	// Small changes do not renew the orders. The last destination is saved only when an order is
	// given, so a slow drift still adds up until it passes the limit.
	if (get_map_action_point2d_parameter(index, LAST_DESTINATION_FIELD, &last, 0) &&
		exact_distance(last, destination) <= SCOUT_CHANGE_DISTANCE)
		return;
	move_platoon(platoon.owner, destination, facing);
	set_map_action_parameter(index, LAST_DESTINATION_FIELD, _parameter_world_point2d, 1, &destination);
}
}

// Null before any scouting and whenever the latest scout decision chose no group. Guarding
// platoons leave it alone.
const spatial_group *get_group_to_scout(void)
{
	return platoon_movement_globals.group_to_scout;
}

// Counts whole steps: a leg of 1000 units at spacing 300 has 3. On a route without a loop, the
// last leg starts and ends at the last waypoint and so has one step, which is what brings the
// platoon to that point.
int32_t get_leg_step_count(const world_point2d *waypoints, int32_t count, bool loop, int32_t spacing, int32_t leg)
{
	if (count <= 0 || leg < 1 || leg > count) return 1;
	world_point2d start = waypoints[leg - 1];
	world_point2d end = leg < count ? waypoints[leg] : loop ? waypoints[0] : start;
	int64_t length = exact_distance(start, end);
	if (length == 0) return 1;
	// A leg shorter than one step is one step long.
	return int32_t(std::clamp<int64_t>(length / std::max(spacing, 1), 1, INT32_MAX));
}

void get_interpolated_waypoint(const world_point2d *waypoints, int32_t count, bool loop, int32_t spacing, int32_t leg,
	int32_t step, world_point2d *point, angle *facing)
{
	const int32_t steps = get_leg_step_count(waypoints, count, loop, spacing, leg);
	auto point_of = [&](int32_t i, int32_t j)
	{
		i = std::clamp(i, 1, count);
		world_point2d start = waypoints[i - 1];
		world_point2d end = i < count ? waypoints[i] : loop ? waypoints[0] : start;
		// The way along the leg in 256ths: step 1 of 3 is 85, which on a leg of 900 units gives
		// 298. The end of a leg is not reached by its own steps but by step 0 of the next.
		const int64_t f = int64_t(j) * 256 / steps;
		return offset_point(start, ((int64_t(end.x) - start.x) * f) >> 8, ((int64_t(end.y) - start.y) * f) >> 8);
	};
	*point = point_of(leg, step);
	// The very first point has none before it, so it faces the next one; the others face away from
	// the point before.
	if (leg == 1 && step == 0)
	{
		world_point2d next = step + 1 < steps ? point_of(leg, step + 1)
			: leg < count                     ? point_of(leg + 1, 0)
			: loop                            ? point_of(1, 0)
											  : point_of(count, 0);
		*facing = direction_between(*point, next);
	}
	else
	{
		world_point2d previous = step > 0 ? point_of(leg, step - 1) : point_of(leg - 1, steps - 1);
		*facing = direction_between(previous, *point);
	}
}

// Runs one execution: gather the units, decide the state, act on it, then save it. The old state
// is kept apart from the new one, since move_along_route has to know whether the platoon was
// already moving.
int32_t platoon_movement_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, movement_parameters, int32_t(number_of_elements(movement_parameters))))
		return 0;
	platoon_units platoon;
	if (!gather_platoon_units(index, &platoon)) return 0;
	int32_t old_state = _platoon_entering;
	read_integer(index, SUB_STATE_FIELD, &old_state);
	int32_t state = old_state;
	// An ally leaves its request on the platoon, not on this action. It is removed at once so that
	// it counts for one execution, and it only sets the state the decision starts from, which can
	// still be turned down.
	if (has_own_map_action_parameter(platoon.owner, ATTACK_REQUEST_FIELD, _parameter_flag))
	{
		delete_own_map_action_parameters(platoon.owner, ATTACK_REQUEST_FIELD);
		state = _platoon_attacking;
	}
	const tag type = get_map_action_type(index);
	vassert(type == PLATOON_MOVE_ACTION_TYPE || type == PLATOON_SCOUT_ACTION_TYPE,
		"type==PLATOON_MOVE_ACTION_TYPE || type==PLATOON_SCOUT_ACTION_TYPE");
	state = type == PLATOON_MOVE_ACTION_TYPE ? guard_decision(index, platoon, state)
											 : scout_decision(index, platoon, state);
	if (state == _platoon_moving)
		move_along_route(index, platoon, old_state);
	else if (state == _platoon_attacking)
		attack(index, platoon);
	else
		scout(index, platoon, state);
	// Saved last, after the orders that depend on the old state.
	if (state != old_state) write_integer(index, SUB_STATE_FIELD, state);
	return 0;
}
