/*
 * Checks the action's parameters, sets the camera mode word, then starts a glide of the observer
 * and, if asked, a shake. Starting a glide only records its two ends and its step count in
 * observer_movement; the camera moves later, one step for each call of update_observer_movement.
 * There is one such record, so a new glide replaces the one under way, and a step count of 0 in it
 * means no move. A refused action leaves the camera in player mode and returns 0.
 */
#include "map_actions/procedures/observer_movement_action_proc.h"

#include <algorithm>
#include <cstdlib>

#include "engine/camera/observer.h"
#include "engine/data/game_data.h"
#include "engine/interface/camera_modes.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"

namespace
{
inline constexpr tag MODE_FIELD = four_cc("mode");
inline constexpr tag DESTINATION_FIELD = four_cc("dest");
inline constexpr tag FACING_FIELD = four_cc("faci");
inline constexpr tag SUBJECT_FIELD = four_cc("subj");
inline constexpr tag KEEP_MODE_FIELD = four_cc("drco");
inline constexpr tag LINEAR_FIELD = four_cc("line");
inline constexpr tag ANGULAR_FIELD = four_cc("angu");
inline constexpr tag TIME_FIELD = four_cc("time");
inline constexpr tag SHAKE_FIELD = four_cc("shak");
inline constexpr tag SHAKE_DURATION_FIELD = four_cc("dura");
inline constexpr tag SHAKE_INTENSITY_FIELD = four_cc("inte");

constexpr int32_t TICKS_PER_SECOND = 30;
// The most a camera mode number can shift 1 by in the 16-bit word.
constexpr int32_t MAXIMUM_CAMERA_MODE_NUMBER = 15;

const map_action_parameter_expectation observer_movement_parameters[] = {{MODE_FIELD, _parameter_integer, 1},
	{DESTINATION_FIELD, _parameter_world_point2d, 1}, {FACING_FIELD, _parameter_angle, 1},
	{SUBJECT_FIELD, _parameter_monster_identifier, int16_t(NONE)}, {KEEP_MODE_FIELD, _parameter_flag, int16_t(NONE)},
	{LINEAR_FIELD, _parameter_world_distance, 1}, {ANGULAR_FIELD, _parameter_integer, 1},
	{TIME_FIELD, _parameter_fixed, 1}, {SHAKE_FIELD, _parameter_flag, int16_t(NONE)},
	{SHAKE_DURATION_FIELD, _parameter_fixed, 1}, {SHAKE_INTENSITY_FIELD, _parameter_world_distance, 1}};

observer_movement_globals observer_movement;

// A configuration error hands the camera back to the player.
int32_t refuse(int16_t index, const char *message)
{
	map_action_debug_message(index, "%s", message);
	set_camera_mode(_camera_mode_player);
	return 0;
}

int32_t seconds_to_ticks(int32_t seconds)
{
	// Seconds are 16.16 fixed point: 1.5 is 98304, times 30 is 2949120, and the shift leaves 45
	// ticks. The product is taken in 64 bits because it outgrows 32 from about 1092 seconds on.
	return int32_t(std::clamp<int64_t>(int64_t(seconds) * TICKS_PER_SECOND >> 16, INT32_MIN, INT32_MAX));
}

// The destination and facing: behind the one living unit of 'subj', or
// 'dest' and 'faci'. Null message when found; else why not.
const char *find_destination(int16_t index, world_point2d *destination, angle *facing, bool *script_error)
{
	*script_error = false;
	// Room for two is enough to tell a single subject from a longer list.
	int16_t identifiers[2];
	int32_t listed =
		get_map_action_parameter_array(index, SUBJECT_FIELD, _parameter_monster_identifier, identifiers, 2);
	if (listed > 0)
	{
		int16_t units[2], unit_count = 0;
		// With script_error set, the caller hands the camera back without printing the message
		// returned here.
		if (!translate_listed_monsters(index, SUBJECT_FIELD, identifiers, int16_t(listed), units, &unit_count))
		{
			*script_error = true;
			return "unknown subject";
		}
		// One listed identifier can still translate to no unit, so both counts are tested.
		if (listed != 1 || unit_count != 1) return "only works with 1 monster in subject list";
		get_camera_spot_behind_unit(get_monster_data(units[0])->object_index, destination, facing);
		return nullptr;
	}
	if (!get_map_action_point2d_parameter(index, DESTINATION_FIELD, destination, 0)) return "missing destination";
	int16_t facing_value;
	if (!get_map_action_short_parameter(index, FACING_FIELD, _parameter_angle, &facing_value, 0))
		return "missing facing";
	*facing = angle(facing_value);
	return nullptr;
}

// The separations the action asks for; false for one that cannot be divided
// by (a zero step length, or an angular step of no angle units).
bool read_separations(int16_t index, int32_t *linear, int32_t *angular)
{
	*linear = DEFAULT_LINEAR_INTERPOLANT_SEPARATION;
	int32_t angular_units = DEFAULT_ANGULAR_INTERPOLANT_SEPARATION;
	// Both defaults stand unless the action has the field.
	get_map_action_long_parameter(index, LINEAR_FIELD, _parameter_world_distance, linear, 0);
	get_map_action_long_parameter(index, ANGULAR_FIELD, _parameter_integer, &angular_units, 0);
	*angular = int32_t(uint16_t(uint32_t(angular_units) << ANGULAR_INTERPOLANT_SHIFT));
	// The shift turns the default 8 into 512. It is cut to 16 bits, so 1024 wraps to 0 and is
	// refused here.
	return *linear > 0 && *angular > 0;
}

int32_t start_scripted_move(int16_t index)
{
	observer_movement.keep_camera_mode = map_action_has_flag(index, KEEP_MODE_FIELD);
	world_point2d destination;
	angle facing = 0;
	bool script_error;
	if (const char *problem = find_destination(index, &destination, &facing, &script_error))
	{
		if (script_error) set_camera_mode(_camera_mode_player);
		return script_error ? 0 : refuse(index, problem);
	}
	int32_t linear, angular;
	if (!read_separations(index, &linear, &angular)) return refuse(index, "step lengths must be above 0");
	// NONE means no time limit. A limit of 0 ticks is a real limit and turns any glide into a cut.
	int32_t longest = NONE, seconds;
	if (get_map_action_long_parameter(index, TIME_FIELD, _parameter_fixed, &seconds, 0))
		longest = seconds_to_ticks(seconds);
	start_observer_movement(&destination, facing, linear, angular, longest);
	if (longest != NONE)
		map_action_debug_message(index, "linear interp.= %d, angular interp.= %d, max. time= %d",
			observer_movement.linear_steps, observer_movement.angular_steps, longest);
	return _map_action_execution_succeeded_flag;
}

void shake_camera(int16_t index)
{
	// A field the action lacks goes on to shake_observer as NONE.
	int32_t duration = NONE, intensity = NONE, seconds;
	if (get_map_action_long_parameter(index, SHAKE_DURATION_FIELD, _parameter_fixed, &seconds, 0))
		duration = seconds_to_ticks(seconds);
	get_map_action_long_parameter(index, SHAKE_INTENSITY_FIELD, _parameter_world_distance, &intensity, 0);
	shake_observer(int16_t(NONE), intensity, duration);
	map_action_debug_message(index, "shaking camera");
}

// Steps needed to cover the distance at the separation; a long move is
// measured on coordinates divided by 8, so its square fits.
int32_t count_linear_steps(const world_point2d &from, const world_point2d &to, int32_t separation)
{
	world_point2d a = from, b = to;
	int32_t distance = distance2d(&a, &b);
	world_point2d a8 = {from.x / 8, from.y / 8}, b8 = {to.x / 8, to.y / 8};
	int32_t eighth = distance2d(&a8, &b8);
	// Both numbers shrink together, so the step count stays about the same: 16000 units at 32
	// apart become 2000 at 4, still 500 steps. The lower bound of 1 keeps a separation under 8
	// from becoming a zero divisor.
	if (eighth > LONG_OBSERVER_MOVEMENT_DISTANCE) distance = eighth, separation = std::max(1, separation / 8);
	return distance / separation;
}

int32_t interpolate(int32_t from, int32_t to, double fraction)
{
	// In doubles the difference of two far apart coordinates cannot overflow. The result is cut
	// toward zero.
	return int32_t(double(from) + (double(to) - double(from)) * fraction);
}
}

int32_t observer_movement_action_proc(int16_t index)
{
	if (!check_map_action_parameters(
			index, observer_movement_parameters, int32_t(number_of_elements(observer_movement_parameters))))
	{
		set_camera_mode(_camera_mode_player);
		return 0;
	}
	const game_data *game = get_game_data();
	// For a game of type 0 the 'mode' field is not needed and the camera mode word stays as it is.
	if (game && game->type != 0)
	{
		int32_t mode;
		if (!get_map_action_long_parameter(index, MODE_FIELD, _parameter_integer, &mode, 0))
			return refuse(index, "missing camera mode");
		if (mode < -1 || mode > MAXIMUM_CAMERA_MODE_NUMBER) return refuse(index, "camera mode out of range");
		// The word has one bit for each mode: mode 3 gives 8, and -1 gives a word with no bits
		// set.
		set_camera_mode(mode < 0 ? uint16_t(0) : uint16_t(1u << mode));
	}
	// This test comes after the mode is set, since that mode can decide it. Without the action
	// camera or an observer the glide is skipped and the action can still succeed; a refused glide
	// returns before any shake.
	if (camera_action_mode_is_on() && observer_exists() && start_scripted_move(index) == 0) return 0;
	if (map_action_has_flag(index, SHAKE_FIELD)) shake_camera(index);
	return _map_action_execution_succeeded_flag;
}

void start_observer_movement(const world_point2d *destination, angle facing, int32_t linear_separation,
	int32_t angular_separation, int32_t longest_ticks)
{
	// Both separations are divisors below.
	vassert(linear_separation > 0 && angular_separation > 0, "linear_separation>0 && angular_separation>0");
	int32_t x, y;
	angle start_facing;
	get_observer_position(&x, &y, &start_facing);
	// The start is wherever the observer is now, so a glide begun during another one carries on
	// from that place without a jump.
	observer_movement.start = {x, y};
	observer_movement.start_facing = start_facing;
	observer_movement.start_zoom = get_observer_zoom();
	// A glide ends at zoom 0, whatever zoom it starts from.
	observer_movement.end_zoom = 0;
	observer_movement.destination = *destination;
	observer_movement.destination_facing = facing;
	int32_t linear = count_linear_steps(observer_movement.start, *destination, linear_separation);
	int32_t angular = std::abs(int32_t(start_facing) - int32_t(facing)) / angular_separation;
	observer_movement.linear_steps = linear;
	observer_movement.angular_steps = angular;
	// The larger count wins, so neither the distance nor the turn has to exceed its separation:
	// 3200 units at 32 ask for 100 steps, a turn of 0x4000 at 512 asks for 32, and the glide takes
	// 100.
	int32_t count = std::max(linear, angular);
	// An observer already in place gives 0 steps, which step_observer_movement could not divide
	// by.
	if (count < 2) count = 1;
	// Too long for the time allowed: the camera cuts.
	if (longest_ticks != NONE && count > longest_ticks) count = 1;
	observer_movement.interpolant_count = count;
	observer_movement.interpolant_index = 0;
}

// The index runs from 0 through interpolant_count with both ends included. A count of 4 takes five
// calls, at fractions 0, 1/4, 1/2, 3/4 and 1; a cut, with a count of 1, takes two.
bool step_observer_movement(void)
{
	observer_movement_globals &move = observer_movement;
	vassert(move.interpolant_count >= 1, "move.interpolant_count>=1");
	double fraction = double(move.interpolant_index) / double(move.interpolant_count);
	world_location *location = get_observer_location();
	// Each step is worked out from the start of the move and not from the step before, so rounding
	// does not add up and fraction 1 lands on the destination.
	location->location.x = interpolate(move.start.x, move.destination.x, fraction);
	location->location.y = interpolate(move.start.y, move.destination.y, fraction);
	get_observer()->zoom = interpolate(move.start_zoom, move.end_zoom, fraction);
	int32_t difference = absolute_angle_difference(move.start_facing, move.destination_facing);
	if (difference != 0 && difference != 0x8000)
	{
		// The turn goes the short way round and wraps at 16 bits: from 0xF000 to 0x1000 is 0x2000
		// upward, so halfway adds 0x1000 and the facing is 0.
		int32_t turn = int32_t(double(difference) * fraction);
		bool up = signed_angle_difference(move.start_facing, move.destination_facing) > 0;
		location->facing = angle(uint32_t(move.start_facing) + uint32_t(up ? turn : -turn));
	}
	// After the last step the index stands above the count, which is how update_observer_movement
	// knows a finished move.
	return ++move.interpolant_index > move.interpolant_count;
}

void update_observer_movement(void)
{
	observer_movement_globals &move = observer_movement;
	if (move.interpolant_count < 1 || move.interpolant_index > move.interpolant_count || !observer_exists()) return;
	// The step stands first in the condition because it has to run whether or not the camera mode
	// is kept.
	if (step_observer_movement() && !move.keep_camera_mode) set_camera_mode(_camera_mode_player);
}

void get_camera_spot_behind_unit(int16_t object_index, world_point2d *destination, angle *facing)
{
	const world_point3d &unit = get_object(object_index)->location.location;
	const world_point3d &eye = get_observer_location()->location;
	world_point3d spot;
	get_point_toward(&unit, CAMERA_SPOT_BEHIND_UNIT_DISTANCE, &eye, &spot);
	// The largest coordinate inside the mesh. The lower bound of 0 applied below keeps the clamp's
	// limits in order even for a mesh without cells.
	int64_t width = int64_t(get_mesh_width()) * WORLD_UNITS_PER_MESH_CELL - 1;
	int64_t height = int64_t(get_mesh_height()) * WORLD_UNITS_PER_MESH_CELL - 1;
	destination->x = int32_t(std::clamp<int64_t>(spot.x, 0, std::max<int64_t>(0, width)));
	destination->y = int32_t(std::clamp<int64_t>(spot.y, 0, std::max<int64_t>(0, height)));
	*facing = arctangent(pin_world_coordinate(int64_t(unit.x) - eye.x), pin_world_coordinate(int64_t(unit.y) - eye.y));
}

const observer_movement_globals *get_observer_movement_state(void)
{
	// Points at the live state, so what the caller sees changes with each step.
	return &observer_movement;
}

void reset_observer_movement(void)
{
	observer_movement = {};
}
