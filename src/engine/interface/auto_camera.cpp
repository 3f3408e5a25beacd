/*
 * Steers the observer towards the most important object on offer. While the camera mode is
 * automatic, add_auto_camera_target fills a small table of slots; update_auto_camera ages them,
 * follows the most important one, refreshes the watched point and times the swings;
 * update_auto_camera_observer then turns the facing, glides between points and places the eye. All
 * of it works on the single auto_camera record, so initialize_auto_camera has to run first to
 * empty the slots and mark that nothing is being followed.
 */
#include "engine/interface/auto_camera.h"

#include <algorithm>
#include <cstdlib>

#include "engine/camera/observer.h"
#include "engine/data/game_data.h"
#include "engine/interface/camera_modes.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monsters.h"

namespace
{
auto_camera_globals auto_camera;

int32_t game_time_now(void)
{
	const game_data *game = get_game_data();
	return game ? game->game_time : 0;
}

bool automatic_camera_is_on(void)
{
	return (get_camera_mode() & _camera_mode_automatic_camera_flag) != 0;
}

void empty_slot(auto_camera_target *target)
{
	*target = {_auto_camera_ordinary_target, int16_t(NONE), int16_t(NONE), 0, 0};
}

bool slot_is_occupied(const auto_camera_target &target)
{
	return target.object_index != NONE && target.object_identifier != NONE;
}

// The object a slot names, or NULL when it is gone (its slot reused too).
object_data *find_target_object(int16_t object_index, int16_t identifier)
{
	if (object_index < 0 || object_index >= get_object_data_array()->maximum_count) return nullptr;
	object_data *object = get_object_if_used(object_index);
	return object && object->identifier == identifier ? object : nullptr;
}

// 120..239 ticks.
int32_t ordinary_dwell(void)
{
	return AUTO_CAMERA_MINIMUM_DWELL + int32_t((AUTO_CAMERA_MINIMUM_DWELL * (local_random() & 0xFFFF)) >> 16);
}

// The point watched: where the object stands, raised by its height.
world_point3d watched_point(const object_data *object)
{
	world_point3d point = object->location.location;
	point.z = pin_world_coordinate(int64_t(point.z) + object->top - object->bottom);
	return point;
}

int32_t occupied_slot_count(void)
{
	int32_t count = 0;
	for (const auto_camera_target &target : auto_camera.targets) count += slot_is_occupied(target) ? 1 : 0;
	return count;
}

// An ordinary target goes as soon as it cannot be watched, and otherwise loses dwell only while it
// is current. A projectile keeps its dwell until it stops being watchable; from then on it counts
// down if current and is dropped at once if not. The occupied count was taken before the pass, so
// slots cleared during it are still included.
void expire_slot(int16_t slot, int32_t occupied)
{
	auto_camera_target &target = auto_camera.targets[slot];
	const object_data *object = find_target_object(target.object_index, target.object_identifier);
	bool watchable = object && object_is_auto_camera_candidate(target.object_index);
	bool current = slot == auto_camera.current_target;
	if (target.kind == _auto_camera_ordinary_target)
	{
		if (!watchable)
			clear_auto_camera_target(slot);
		else if (current && --target.dwell < 1)
		{
			// A lone target is watched on; with others waiting it gives way.
			if (occupied < 2)
				target.dwell = ordinary_dwell();
			else
				clear_auto_camera_target(slot);
		}
		return;
	}
	// A projectile is followed a little past its end.
	if (!watchable && (--target.dwell < 1 || !current)) clear_auto_camera_target(slot);
}

// The slot to follow: the most important target, the current one on ties.
int16_t most_important_slot(void)
{
	// Starting from the current slot and testing with a strict greater-than avoids jumping between
	// equals. With no current slot, a live target is accepted however low its importance.
	int16_t best = auto_camera.current_target;
	int16_t best_importance = auto_camera.current_importance;
	for (int16_t slot = 0; slot < NUMBER_OF_AUTO_CAMERA_TARGETS; ++slot)
	{
		auto_camera_target &target = auto_camera.targets[slot];
		if (!slot_is_occupied(target)) continue;
		const object_data *object = find_target_object(target.object_index, target.object_identifier);
		if (!object) continue;
		target.importance = object->importance;
		if (best == NONE || target.importance > best_importance) best = slot, best_importance = target.importance;
	}
	return best;
}

// The slot's object must exist, since watched_point reads it unchecked. choose_auto_camera_target
// ensures this: a slot other than the current one comes back only after its object was found. The
// view cuts to the first target and to distant ones, and glides to one nearer than
// AUTO_CAMERA_GLIDE_DISTANCE.
void follow_slot(int16_t slot)
{
	const auto_camera_target &target = auto_camera.targets[slot];
	const object_data *object = find_target_object(target.object_index, target.object_identifier);
	world_point3d next = watched_point(object);
	world_point2d from = {auto_camera.target_point.x, auto_camera.target_point.y}, to = {next.x, next.y};
	if (!auto_camera.active)
	{
		auto_camera.active = true;
		auto_camera.transition_step = int16_t(NONE);
	}
	else if (distance2d(&from, &to) < AUTO_CAMERA_GLIDE_DISTANCE)
	{
		// A glide under way starts the next one from where it has got to.
		if (auto_camera.transition_step != NONE)
			get_auto_camera_target_point(
				auto_camera.transition_step, &auto_camera.transition_start_point, &auto_camera.transition_start_facing);
		else
		{
			auto_camera.transition_start_point = auto_camera.target_point;
			auto_camera.transition_start_facing = auto_camera.camera_facing;
		}
		auto_camera.transition_step = 0;
	}
	else
		auto_camera.transition_step = int16_t(NONE);
	auto_camera.current_target = slot;
	auto_camera.current_object_index = target.object_index;
	auto_camera.current_object_identifier = target.object_identifier;
	auto_camera.current_importance = target.importance;
	// Replaced only now, because the glide's start above is worked out from the old point and
	// facing.
	auto_camera.target_point = next;
	// A new side, within a quarter turn either way of the old one's left.
	auto_camera.camera_facing = angle(uint32_t(auto_camera.camera_facing) - 0x4000 + (local_random() & 0xFFFF) / 2);
	auto_camera.swing_state = _auto_camera_not_swinging;
	auto_camera.last_swing_change = game_time_now();
}

void update_swing(int32_t now)
{
	if (auto_camera.swing_state == _auto_camera_not_swinging)
	{
		// Drawn anew on each call, from 300 to 599 ticks, so a swing cannot start before 301 ticks
		// after the last change and is certain once 600 have passed.
		int32_t wait = 300 + int32_t((300 * (local_random() & 0xFFFF)) >> 16);
		if (now > auto_camera.last_swing_change + wait)
		{
			// The random bit picks between _auto_camera_swinging_down and the value after it,
			// which turn_with_swing treats as the opposite direction.
			auto_camera.swing_state = int16_t(_auto_camera_swinging_down + (local_random() & 1));
			auto_camera.swing_end = now + 60 + int32_t((30 * (local_random() & 0xFFFF)) >> 16);
		}
	}
	else if (now > auto_camera.swing_end)
	{
		auto_camera.swing_state = _auto_camera_not_swinging;
		auto_camera.last_swing_change = now;
	}
}

void turn_with_swing(void)
{
	if (auto_camera.swing_state == _auto_camera_not_swinging)
	{
		// Speed runs down without turning the facing, so the view stops at once and a later swing
		// starts from whatever speed is left.
		auto_camera.swing_speed = int16_t(std::max(0, auto_camera.swing_speed - AUTO_CAMERA_SWING_ACCELERATION));
		return;
	}
	auto_camera.swing_speed = int16_t(
		std::min<int32_t>(AUTO_CAMERA_MAXIMUM_SWING_SPEED, auto_camera.swing_speed + AUTO_CAMERA_SWING_ACCELERATION));
	int32_t turn =
		auto_camera.swing_state == _auto_camera_swinging_down ? -auto_camera.swing_speed : auto_camera.swing_speed;
	auto_camera.camera_facing = angle(uint32_t(auto_camera.camera_facing) + uint32_t(turn));
}

int32_t clamp_to_map(int64_t value, int32_t cells)
{
	// The last valid coordinate is one unit short of the far edge. The inner max keeps the upper
	// bound at 0 for a map with no cells, because std::clamp needs its bounds in order.
	return int32_t(std::clamp<int64_t>(value, 0, std::max<int64_t>(0, int64_t(cells) * WORLD_UNITS_PER_MESH_CELL - 1)));
}

// Places the eye at its height where its line of sight, at the pitch of the
// last view, passes through the point, looking back along the facing.
void place_observer_behind(const world_point3d &point, angle facing)
{
	observer_data *observer = get_observer();
	world_location &location = observer->location;
	angle down = angle(-int32_t(int16_t(observer->last_view_location.elevation)));
	int32_t sine_down = sine(down);
	// An eye that does not look down sees the point from nowhere above it.
	if (sine_down <= 0) return;
	// Height above the point times the cotangent of the pitch gives the ground distance. At 45
	// degrees sine and cosine are equal, so an eye 1000 units above stands 1000 away; a shallower
	// pitch moves it further off.
	int64_t distance = int64_t(cosine(down)) * (int64_t(location.location.z) - point.z) / sine_down;
	location.location.x = clamp_to_map(point.x + int64_t(cosine(facing)) * distance / TRIG_MAGNITUDE, get_mesh_width());
	location.location.y = clamp_to_map(point.y + int64_t(sine(facing)) * distance / TRIG_MAGNITUDE, get_mesh_height());
	location.facing = angle(uint32_t(facing) - 0x8000);
}
}

void initialize_auto_camera(void)
{
	auto_camera.current_target = int16_t(NONE);
	auto_camera.current_object_index = auto_camera.current_object_identifier = int16_t(NONE);
	auto_camera.current_importance = 0;
	auto_camera.swing_state = _auto_camera_not_swinging;
	auto_camera.swing_speed = 0;
	auto_camera.last_swing_change = game_time_now();
	// While this is false update_auto_camera_observer leaves the observer alone, and the next
	// follow_slot cuts to its target instead of gliding from an old point.
	auto_camera.active = false;
	auto_camera.transition_step = int16_t(NONE);
	if (automatic_camera_is_on()) start_auto_camera();
	for (auto_camera_target &target : auto_camera.targets) empty_slot(&target);
}

void start_auto_camera(void)
{
}

void dispose_auto_camera(void)
{
}

bool object_is_auto_camera_candidate(int16_t object_index)
{
	const object_data *object = get_object_if_used(object_index);
	if (!object || (object->flags & _object_invisible_flag)) return false;
	// Units are judged by their class and need not be moving; a unit without a live monster record
	// is refused.
	if (object->owner == _object_is_unit)
	{
		const monster_data *monster = get_monster_data_if_used(object->owner_index);
		if (!monster) return false;
		const monster_definition *definition = get_monster_definition(monster->monster_definition_index);
		return definition && definition->monster_class != AUTO_CAMERA_IGNORED_UNIT_CLASS;
	}
	const world_vector3d &velocity = object->location.velocity;
	return velocity.x > AUTO_CAMERA_MINIMUM_VELOCITY || velocity.y > AUTO_CAMERA_MINIMUM_VELOCITY ||
		velocity.z > AUTO_CAMERA_MINIMUM_VELOCITY;
}

void add_auto_camera_target(int16_t object_index)
{
	if (!automatic_camera_is_on() || !object_is_auto_camera_candidate(object_index)) return;
	const object_data *object = get_object_if_used(object_index);
	int16_t empty = int16_t(NONE), least = int16_t(NONE);
	for (int16_t slot = 0; slot < NUMBER_OF_AUTO_CAMERA_TARGETS; ++slot)
	{
		const auto_camera_target &target = auto_camera.targets[slot];
		// Matching the identifier too tells a new object in a reused index from the one already
		// watched.
		if (target.object_index == object_index && target.object_identifier == object->identifier) return;
		if (!slot_is_occupied(target))
			empty = slot;
		else if (least == NONE || target.importance < auto_camera.targets[least].importance)
			least = slot;
	}
	int16_t slot = empty;
	// A full table gives up its least important slot only to something strictly more important, so
	// equals do not push each other out.
	if (slot == NONE && least != NONE && auto_camera.targets[least].importance < object->importance) slot = least;
	if (slot == NONE) return;
	auto_camera_target &target = auto_camera.targets[slot];
	target.object_index = object_index;
	target.object_identifier = object->identifier;
	target.importance = object->importance;
	bool projectile = object->owner == _object_is_projectile;
	target.kind = projectile ? _auto_camera_projectile_target : _auto_camera_ordinary_target;
	target.dwell = projectile ? int32_t(AUTO_CAMERA_PROJECTILE_DWELL) : ordinary_dwell();
}

void clear_auto_camera_target(int16_t slot)
{
	vassert(slot >= 0 && slot < NUMBER_OF_AUTO_CAMERA_TARGETS, "slot>=0 && slot<NUMBER_OF_AUTO_CAMERA_TARGETS");
	empty_slot(&auto_camera.targets[slot]);
	// The current object's index and identifier are kept, so the view stays on that object, if it
	// still exists, until follow_slot picks another.
	if (auto_camera.current_target == slot) auto_camera.current_target = int16_t(NONE);
}

void choose_auto_camera_target(void)
{
	int32_t occupied = occupied_slot_count();
	for (int16_t slot = 0; slot < NUMBER_OF_AUTO_CAMERA_TARGETS; ++slot)
		if (slot_is_occupied(auto_camera.targets[slot])) expire_slot(slot, occupied);
	// Expiry runs first, so a target whose dwell has just ended cannot be chosen again unless it
	// is added anew, and even a less important one may take over.
	int16_t best = most_important_slot();
	if (best != NONE && best != auto_camera.current_target) follow_slot(best);
}

void update_auto_camera(void)
{
	int32_t now = game_time_now();
	choose_auto_camera_target();
	if (const object_data *object =
			find_target_object(auto_camera.current_object_index, auto_camera.current_object_identifier))
		auto_camera.target_point = watched_point(object);
	update_swing(now);
}

void update_auto_camera_observer(void)
{
	if (!auto_camera.active || !observer_exists()) return;
	turn_with_swing();
	const game_data *game = get_game_data();
	bool paused = game && (game->flags.load() & _game_paused_flag);
	if (paused || !find_target_object(auto_camera.current_object_index, auto_camera.current_object_identifier)) return;
	world_point3d point = auto_camera.target_point;
	angle facing = auto_camera.camera_facing;
	if (auto_camera.transition_step != NONE)
	{
		get_auto_camera_target_point(auto_camera.transition_step, &point, &facing);
		// Steps 0 to AUTO_CAMERA_GLIDE_STEPS are all used, and the last lands exactly on the
		// target.
		if (++auto_camera.transition_step > AUTO_CAMERA_GLIDE_STEPS) auto_camera.transition_step = int16_t(NONE);
	}
	place_observer_behind(point, facing);
}

void get_auto_camera_target_point(int16_t step, world_point3d *point, angle *facing)
{
	// Progress runs from 0 to 256. Halfway, at 128, a start of 1000 and an end of 2000 give 1000 +
	// (128 * 1000 >> 8) = 1500. The end is the live target point, so a glide follows an object
	// that moves.
	int64_t t = int64_t(step) * 256 / AUTO_CAMERA_GLIDE_STEPS;
	// The outputs may be the transition start itself, as in follow_slot: each coordinate is read
	// before it is written, and the facing is copied first.
	const world_point3d &start = auto_camera.transition_start_point, &end = auto_camera.target_point;
	point->x = pin_world_coordinate(start.x + ((t * (int64_t(end.x) - start.x)) >> 8));
	point->y = pin_world_coordinate(start.y + ((t * (int64_t(end.y) - start.y)) >> 8));
	point->z = pin_world_coordinate(start.z + ((t * (int64_t(end.z) - start.z)) >> 8));
	// The shorter way round; half a turn apart, the facing goes up.
	angle from = auto_camera.transition_start_facing;
	int32_t turn = int32_t((absolute_angle_difference(from, auto_camera.camera_facing) * t) >> 8);
	bool up = signed_angle_difference(from, auto_camera.camera_facing) > 0;
	*facing = angle(uint32_t(from) + uint32_t(up ? turn : -turn));
}

const auto_camera_globals *get_auto_camera_state(void)
{
	// Live state, not a copy: later updates show through the pointer.
	return &auto_camera;
}
