/*
 * Hunts one hidden unit with a list of pursuers, each stepped through its own states by a
 * countdown. An execution loads or rebuilds the record, drops lost pursuers, lets walking ones
 * notice the unit if it has moved, then advances the countdowns and saves. Orders are given and
 * states changed together in set_pursuer_state, which both noticing and advancing call. The hunt
 * finishes when the unit is gone, is no longer hidden, or no pursuer is left.
 */
#include "map_actions/procedures/invisible_action_proc.h"

#include <algorithm>
#include <cstring>

#include "cseries/assertions.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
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
constexpr tag INVISIBLE_FIELD = four_cc("invi");
constexpr tag PURSUERS_FIELD = four_cc("subj");
constexpr tag WAYPOINTS_FIELD = four_cc("wayp");
constexpr tag ON_LOSS_FIELD = four_cc("casu");
constexpr tag ON_VISIBLE_FIELD = four_cc("visi");
constexpr tag GLOBALS_FIELD = four_cc("#glo");

constexpr int16_t ANY = int16_t(NONE);
const map_action_parameter_expectation pursuit_parameters[] = {{INVISIBLE_FIELD, _parameter_monster_identifier, ANY},
	{PURSUERS_FIELD, _parameter_monster_identifier, ANY}, {WAYPOINTS_FIELD, _parameter_world_point2d, ANY},
	{ON_LOSS_FIELD, _parameter_action_identifier, ANY}, {ON_VISIBLE_FIELD, _parameter_action_identifier, ANY},
	{GLOBALS_FIELD, _parameter_string, ANY}};

// Indexed by state, so the names must keep the order of the state values.
const char *const pursuer_state_names[NUMBER_OF_PURSUER_STATES] = {"moving", "moving (don't interrupt)",
	"watching media", "yelling", "yelling and attacking gruond", "sniffing", "attacking", "attacking ground"};

// The unit when its slot still holds the identifier; null when it is gone.
monster_data *listed_monster(int16_t monster_index, int16_t identifier)
{
	monster_data *monster = get_recorded_monster(monster_index);
	return monster && monster->identifier == identifier ? monster : nullptr;
}

// Keeps the count within its eight bits. The floor of -1 is enough, as any negative count means
// expired.
int8_t clamp_countdown(int64_t countdown)
{
	return int8_t(std::clamp<int64_t>(countdown, -1, MAXIMUM_PURSUIT_COUNTDOWN));
}

// Executions a walk of that length takes at the pursuer's speed, and two
// more; an immobile pursuer waits the longest.
int8_t walking_countdown(int64_t distance, int16_t speed)
{
	if (speed <= 0) return MAXIMUM_PURSUIT_COUNTDOWN;
	// A walk of 6400 at speed 20 gives 6400 / 640 + 2 = 12, before the cap.
	return clamp_countdown(distance / (int64_t(speed) * 32) + 2);
}

// Moves each coordinate by a random amount from -scatter to scatter - 1: for 512, from -512 to
// 511. A scatter of 0 would divide by zero, which is why the soundness check refuses it.
world_point2d scattered_point(world_point2d point, int32_t scatter)
{
	const int64_t span = int64_t(scatter) * 2;
	return {pin_world_coordinate(point.x + int64_t(global_random()) % span - scatter),
		pin_world_coordinate(point.y + int64_t(global_random()) % span - scatter)};
}

// The ground at the point, or the water's surface over it.
int32_t attack_height(world_point2d point)
{
	point = clamp_point_to_mesh(point);
	int32_t height = get_mesh_point_height(&point, _mesh_height_ground);
	const mesh_cell *cell = get_mesh_cell(point.x >> MESH_CELL_SHIFT, point.y >> MESH_CELL_SHIFT);
	// The larger of the two, so media lying lower than the ground does not pull the target down.
	if (cell->flags & _mesh_cell_media_flags) height = std::max<int32_t>(height, cell->media_height);
	return height;
}

// With a point the pursuer walks there, facing the way it goes; with null it goes to a scattered
// spot near a random waypoint, and NONE is passed as the facing. The count of waypoints is a
// divisor and must not be 0.
void order_walk(invisible_pursuit_globals *globals, pursuer_data *pursuer, const world_point2d *point)
{
	const int16_t issuer = map_action_command_issuer(globals->action_index);
	const monster_data *monster = get_monster_data(pursuer->monster_index);
	const world_point2d from = get_monster_position(monster);
	world_point2d target;
	if (point)
	{
		target = *point;
		order_monster_to_point(issuer, pursuer->monster_index, target,
			arctangent(
				pin_world_coordinate(int64_t(target.x) - from.x), pin_world_coordinate(int64_t(target.y) - from.y)));
	}
	else
	{
		const world_point2d waypoint = globals->waypoints[global_random() % uint32_t(globals->waypoint_count)];
		target = scattered_point(waypoint, globals->waypoint_scatter);
		order_monster_to_point(issuer, pursuer->monster_index, target, NONE);
	}
	pursuer->countdown = walking_countdown(exact_distance(from, target), monster->speed);
}

void order_ground_attack(invisible_pursuit_globals *globals, pursuer_data *pursuer, world_point2d point)
{
	const world_point2d spot = scattered_point(point, globals->ground_scatter / 2);
	attack_location_command_data data = {0, 0, spot.x, spot.y, attack_height(spot)};
	issue_attack_location_command(map_action_command_issuer(globals->action_index), &data, 1, &pursuer->monster_index);
	pursuer->countdown = 4;
	// A count still running is kept; at 0 a new one from 0 to 5 is drawn. As a count that runs
	// down to 0 is drawn again here, the attacks stop only after a draw of 0, when the next expiry
	// takes it below.
	if (pursuer->repeat_count == 0) pursuer->repeat_count = int8_t(global_random() % 6);
}

bool position_of_invisible(const invisible_pursuit_globals &globals, world_point2d *position)
{
	const monster_data *monster = listed_monster(globals.invisible_monster_index, globals.invisible_monster_identifier);
	if (!monster) return false;
	*position = get_monster_position(monster);
	return true;
}

// Builds the record from the parameters; false (reported) when they name no
// hunt that can run.
bool build_pursuit(int16_t index, invisible_pursuit_globals *globals)
{
	std::memset(globals, 0, sizeof(*globals));
	globals->action_index = index;
	int16_t invisible[1], invisible_count;
	if (!get_listed_monsters(index, INVISIBLE_FIELD, 1, invisible, &invisible_count)) return false;
	if (invisible_count != 1)
	{
		report_map_action_parameter_error(index, "unable to get the invisible unit! (or more than 1)");
		return false;
	}
	const monster_data *hidden = get_monster_data(invisible[0]);
	globals->invisible_monster_index = invisible[0];
	globals->invisible_monster_identifier = hidden->identifier;
	// Set to where the unit is now, so the execution that builds the record sees no movement.
	globals->last_position = get_monster_position(hidden);
	globals->media_notice_distance = PURSUIT_MEDIA_NOTICE_DISTANCE;
	globals->notice_distance = PURSUIT_NOTICE_DISTANCE;
	globals->notice_chance_step_up = PURSUIT_CHANCE_STEP_UP;
	globals->notice_chance_step_down = PURSUIT_CHANCE_STEP_DOWN;
	globals->ground_scatter = PURSUIT_GROUND_SCATTER;

	int16_t units[MAXIMUM_PURSUERS], count;
	if (!get_listed_monsters(index, PURSUERS_FIELD, MAXIMUM_PURSUERS, units, &count)) return false;
	for (int16_t n = 0; n < count; ++n)
	{
		pursuer_data &pursuer = globals->pursuers[n];
		pursuer.monster_index = units[n];
		pursuer.monster_identifier = get_monster_data(units[n])->identifier;
		pursuer.state = _pursuer_moving;
		// Random from 0 to 11, so that the pursuers do not all choose new waypoints in the same
		// execution.
		pursuer.countdown = int8_t(global_random() % 12);
	}
	globals->pursuer_count = count;
	map_action_debug_message(index, "#%d pursuing monsters active", int(count));

	// One more than allowed, so that a list too long shows as such rather than being cut to fit.
	world_point2d waypoints[MAXIMUM_PURSUIT_WAYPOINTS + 1];
	int16_t waypoint_count = int16_t(get_map_action_parameter_array(
		index, WAYPOINTS_FIELD, _parameter_world_point2d, waypoints, MAXIMUM_PURSUIT_WAYPOINTS + 1));
	if (waypoint_count > MAXIMUM_PURSUIT_WAYPOINTS)
	{
		report_map_action_parameter_error(index, "too many waypoints in search group!");
		return false;
	}
	// Patrolling picks among the search points: a hunt without one cannot run.
	if (waypoint_count == 0)
	{
		report_map_action_parameter_error(index, "no waypoints for the search group!");
		return false;
	}
	std::copy(waypoints, waypoints + waypoint_count, globals->waypoints);
	globals->waypoint_count = waypoint_count;
	globals->waypoint_scatter = PURSUIT_WAYPOINT_SCATTER;
	return true;
}

// The stored record, or one built afresh; false when neither can be had.
bool load_pursuit(int16_t index, invisible_pursuit_globals *globals)
{
	if (!get_map_action_state_record(index, GLOBALS_FIELD, int32_t(sizeof(*globals)), globals) &&
		invisible_pursuit_globals_are_sound(*globals, index))
		return true;
	return build_pursuit(index, globals);
}

// Closes the gaps in place and in order. kept never exceeds n, so no entry is overwritten before
// it is read. The loss actions run once for each pursuer gone.
void drop_lost_pursuers(int16_t index, invisible_pursuit_globals *globals)
{
	int16_t kept = 0;
	for (int16_t n = 0; n < globals->pursuer_count; ++n)
	{
		const pursuer_data &pursuer = globals->pursuers[n];
		if (listed_monster(pursuer.monster_index, pursuer.monster_identifier))
		{
			globals->pursuers[kept++] = pursuer;
			continue;
		}
		map_action_debug_message(index, "pursuer #%d lost", int(n));
		apply_to_listed_map_actions(activate_map_action, index, ON_LOSS_FIELD);
	}
	globals->pursuer_count = kept;
}

bool lies_in_front(const monster_data *pursuer, world_point2d point)
{
	const world_point2d from = get_monster_position(pursuer);
	// Positive when the point is less than a quarter turn from the facing. A point straight to the
	// side, or the pursuer's own spot, gives 0 and is not in front.
	const int64_t dot = int64_t(cosine(pursuer->facing)) * (int64_t(point.x) - from.x) +
		int64_t(sine(pursuer->facing)) * (int64_t(point.y) - from.y);
	return dot > 0;
}

// Lets pursuers that are walking, and no others, react to the unit's movement. Needs the unit to
// exist and lost pursuers to be gone, as neither lookup is checked.
void notice_invisible(invisible_pursuit_globals *globals, world_point2d position)
{
	const monster_data *hidden = get_monster_data(globals->invisible_monster_index);
	const object_data *object = get_monster_object(hidden);
	const bool in_media = object && (object->flags & PURSUIT_MEDIA_OBJECT_FLAGS);
	const int32_t distance = in_media ? globals->media_notice_distance : globals->notice_distance;
	for (int16_t n = 0; n < globals->pursuer_count; ++n)
	{
		pursuer_data &pursuer = globals->pursuers[n];
		if (pursuer.state != _pursuer_moving && pursuer.state != _pursuer_moving_uninterrupted) continue;
		const monster_data *monster = get_monster_data(pursuer.monster_index);
		if (exact_distance(get_monster_position(monster), position) > distance) continue;
		// In front, noticing is certain; elsewhere the chance decides, out of 256. A chance of 64
		// succeeds one time in four, and 0, the starting value, never.
		if (lies_in_front(monster, position) || int32_t(global_random() & 0xFF) < pursuer.notice_chance)
			set_pursuer_state(globals, n, in_media ? _pursuer_watching_media : _pursuer_sniffing, &position);
	}
}

void raise_chance(invisible_pursuit_globals *globals, pursuer_data *pursuer)
{
	pursuer->notice_chance = int16_t(std::min<int32_t>(pursuer->notice_chance + globals->notice_chance_step_up, 256));
}

void advance_pursuer(invisible_pursuit_globals *globals, int16_t n, world_point2d position, bool moved)
{
	pursuer_data &pursuer = globals->pursuers[n];
	// Counts down before the state is looked at, and expires below 0: a countdown of 1 expires on
	// the second call.
	pursuer.countdown = clamp_countdown(int64_t(pursuer.countdown) - 1);
	const bool expired = pursuer.countdown < 0;
	switch (pursuer.state)
	{
	case _pursuer_watching_media:
		// Movement in the last stretch, at 1 or below, sets off the yell at once. Otherwise the
		// pursuer waits for expiry and then draws, either yelling or walking away.
		if (pursuer.countdown > 1 || !moved)
		{
			if (!expired) break;
			raise_chance(globals, &pursuer);
			if (int32_t(global_random() & 0xFF) >= pursuer.notice_chance)
				set_pursuer_state(globals, n, _pursuer_moving_uninterrupted, nullptr);
			else
				set_pursuer_state(globals, n, _pursuer_yelling, nullptr);
		}
		else
			set_pursuer_state(globals, n, _pursuer_yelling, nullptr);
		break;
	case _pursuer_yelling:
		if (expired) set_pursuer_state(globals, n, _pursuer_attacking, nullptr);
		break;
	case _pursuer_yelling_and_attacking_ground:
		if (expired) set_pursuer_state(globals, n, _pursuer_attacking_ground, &position);
		break;
	case _pursuer_sniffing:
		if (expired)
		{
			raise_chance(globals, &pursuer);
			// One draw decides among three outcomes. With a chance of 100, 0 to 49 yells and
			// attacks the ground, 50 to 99 walks to the unit's position, and 100 to 255 goes off
			// to a waypoint.
			const int32_t draw = int32_t(global_random() & 0xFF);
			if (draw >= pursuer.notice_chance)
				set_pursuer_state(globals, n, _pursuer_moving_uninterrupted, nullptr);
			else if (draw < pursuer.notice_chance / 2)
				set_pursuer_state(globals, n, _pursuer_yelling_and_attacking_ground, nullptr);
			else
				set_pursuer_state(globals, n, _pursuer_moving_uninterrupted, &position);
		}
		break;
	// No countdown ends this state; it lasts as long as the hunt or the pursuer does.
	case _pursuer_attacking: break;
	case _pursuer_attacking_ground:
		// Each execution in which the unit moves earns one more attack, up to a count of 127.
		if (moved && pursuer.repeat_count < INT8_MAX) pursuer.repeat_count += 1;
		if (!expired) break;
		pursuer.repeat_count -= 1;
		if (pursuer.repeat_count < 0)
		{
			pursuer.repeat_count = 0;
			set_pursuer_state(globals, n, _pursuer_moving, nullptr);
		}
		else
			set_pursuer_state(globals, n, _pursuer_attacking_ground, &position);
		break;
	case _pursuer_moving:
	case _pursuer_moving_uninterrupted:
		if (!expired) break;
		// A walk that ends without noticing anything leads to another waypoint and lowers the
		// chance, but not below 0.
		set_pursuer_state(globals, n, _pursuer_moving, nullptr);
		pursuer.notice_chance = int16_t(std::max(0, pursuer.notice_chance - globals->notice_chance_step_down));
		break;
	default: vassert(false, "what is state: %d?");
	}
}
}

// Checks a stored record before use: counts must fit their arrays, states must fit the name table,
// and the waypoint count and scatters must not end up as zero divisors. Whether the pursuers and
// the hidden unit still exist is tested later.
bool invisible_pursuit_globals_are_sound(const invisible_pursuit_globals &globals, int16_t action_index)
{
	if (globals.action_index != action_index) return false;
	if (globals.pursuer_count < 0 || globals.pursuer_count > MAXIMUM_PURSUERS) return false;
	if (globals.waypoint_count < 1 || globals.waypoint_count > MAXIMUM_PURSUIT_WAYPOINTS) return false;
	if (globals.waypoint_scatter <= 0 || globals.ground_scatter < 2) return false;
	if (globals.notice_chance_step_up < 0 || globals.notice_chance_step_down < 0) return false;
	return std::all_of(globals.pursuers, globals.pursuers + globals.pursuer_count,
		[](const pursuer_data &pursuer)
		{ return pursuer.state >= 0 && pursuer.state < NUMBER_OF_PURSUER_STATES && pursuer.notice_chance >= 0; });
}

// Gives the order for the new state, then stores the state. point is required for watching,
// sniffing and ground attacks, is ignored for yelling and attacking, and for walking may be null
// to mean a random waypoint. Attacking sets no countdown, since advance_pursuer does not act on
// one there.
void set_pursuer_state(invisible_pursuit_globals *globals, int16_t n, int16_t state, const world_point2d *point)
{
	vassert(state >= 0 && state < NUMBER_OF_PURSUER_STATES, "what is state %d?");
	pursuer_data *pursuer = &globals->pursuers[n];
	const int16_t issuer = map_action_command_issuer(globals->action_index);
	switch (state)
	{
	case _pursuer_watching_media:
	case _pursuer_sniffing:
	{
		vassert(point, "target");
		const world_point2d from = get_monster_position(get_monster_data(pursuer->monster_index));
		order_monster_to_point(issuer, pursuer->monster_index, *point,
			arctangent(
				pin_world_coordinate(int64_t(point->x) - from.x), pin_world_coordinate(int64_t(point->y) - from.y)));
		pursuer->countdown = int8_t(2 + (global_random() & 3));
		break;
	}
	case _pursuer_yelling:
	case _pursuer_yelling_and_attacking_ground:
	{
		const general_command_data data = {_command_general_flags, _general_command_special_ability};
		issue_general_command(issuer, &data, 1, &pursuer->monster_index);
		pursuer->countdown = 1;
		break;
	}
	case _pursuer_attacking:
	{
		const target_command_data data = {0};
		issue_target_command(issuer, &data, 1, &pursuer->monster_index, 1, &globals->invisible_monster_index);
		break;
	}
	case _pursuer_attacking_ground:
		vassert(point, "target");
		order_ground_attack(globals, pursuer, *point);
		break;
	default: order_walk(globals, pursuer, point); break;
	}
	pursuer->state = state;
	map_action_debug_message(globals->action_index, "unit %d set to state %s", int(n), pursuer_state_names[state]);
}

int32_t invisible_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, pursuit_parameters, int32_t(number_of_elements(pursuit_parameters))))
		return 0;
	invisible_pursuit_globals globals;
	if (!load_pursuit(index, &globals))
	{
		map_action_message(index, "couldn't create globals");
		return _map_action_finished_flag;
	}
	world_point2d position = {0, 0};
	const bool present = position_of_invisible(globals, &position);
	bool moved = false;
	// Must come before noticing and advancing, which look pursuers up without checking.
	drop_lost_pursuers(index, &globals);
	if (present)
	{
		// Only the low 16 bits of each difference count.
		moved = int16_t(uint32_t(position.x) - uint32_t(globals.last_position.x)) != 0 ||
			int16_t(uint32_t(position.y) - uint32_t(globals.last_position.y)) != 0;
		if (moved) notice_invisible(&globals, position);
		globals.last_position = position;
	}
	globals.moved = moved;
	if (globals.pursuer_count == 0 || !present)
	{
		set_map_action_state_record(index, GLOBALS_FIELD, int32_t(sizeof(globals)), &globals);
		return _map_action_finished_flag;
	}
	// Tested only once the unit is known to exist. Coming into view ends the hunt and hands over
	// to the actions listed for it.
	if (!(get_monster_data(globals.invisible_monster_index)->extra_flags & _monster_is_hidden_flag))
	{
		apply_to_listed_map_actions(activate_map_action, index, ON_VISIBLE_FIELD);
		return _map_action_finished_flag;
	}
	for (int16_t n = 0; n < globals.pursuer_count; ++n) advance_pursuer(&globals, n, position, moved);
	set_map_action_state_record(index, GLOBALS_FIELD, int32_t(sizeof(globals)), &globals);
	return 0;
}
