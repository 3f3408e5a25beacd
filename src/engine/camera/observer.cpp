/*
 * Moves a viewpoint over the map in answer to action flags and derives from it the eye that a
 * frame is drawn from. An update steers the axis velocities, then moves in two passes, a straight
 * one and a swing round a point ahead, both held by the map's margins. Building a view works on a
 * copy of the location, so zoom, terrain height and shake do not alter the stored one. The state
 * is one record: the observer, allocated at start-up and kept from map to map, and the constants,
 * which belong to a map. Start-up has to come first, and an update also needs the map's constants
 * loaded.
 */
#include "engine/camera/observer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cseries/assertions.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/shape_caches.h"
#include "engine/map/markers.h"
#include "engine/map/media_definitions.h"
#include "engine/map/mesh.h"
#include "engine/camera/observer_constants.h"
#include "engine/services/simulation_services.h"
#include "engine/data/game_data.h"

namespace
{
enum
{
	// Bounds nearer than this keep their full margin whatever the facing.
	MINIMUM_OBSERVER_MARGIN = 2048,
	// The zoom's full range moves the eye this far along its line of sight.
	MAXIMUM_ZOOM_DISTANCE = 0x1400,
	// The zoom's full negative range lowers the pitch by this much (16.16).
	ZOOM_PITCH_FACTOR = 0x666,
	// Speed limits are kept well inside 32 bits, whatever factor a caller gives.
	MAXIMUM_OBSERVER_SPEED = 1 << 30,
	// Used when a shake is asked for with NONE. Strength is in world units, as it displaces the
	// eye's coordinates, and duration is in units of the game's local time.
	DEFAULT_RAMP_SHAKE_STRENGTH = 256,
	DEFAULT_RAMP_SHAKE_DURATION = 240,
	DEFAULT_FADE_SHAKE_STRENGTH = 128,
	DEFAULT_FADE_SHAKE_DURATION = 120
};

struct observer_globals_data
{
	observer_data *observer = nullptr;
	// The map's constants; null without a map.
	const observer_physics_constants *constants = nullptr;
	// weight(i, j) = exp(-(i² + j²) / 32), row by row (j outer).
	float height_filter[FILTER_DIAMETER * FILTER_DIAMETER] = {};
	// The storage behind get_observer_focus_point, written over by its next call.
	world_location focus_point = {};
};

observer_globals_data observer_globals;

observer_data *checked_observer(void)
{
	vassert(observer_globals.observer, "observer");
	return observer_globals.observer;
}

// Where the shape caches start their preload walk.
void get_observer_ground_position(int32_t *x, int32_t *y)
{
	// Without an observer the outputs are left as the caller set them.
	if (!observer_globals.observer) return;
	*x = observer_globals.observer->location.location.x;
	*y = observer_globals.observer->location.location.y;
}

// Clamps rather than wraps, so a coordinate pushed past the range stays at its end instead of
// jumping to the opposite side.
int32_t saturate_to_32_bits(int64_t value)
{
	return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// A speed limit scaled by a caller's factor, truncated toward zero; a factor
// that is not a number allows no speed.
int64_t speed_limit(int32_t maximum_speed, float factor)
{
	// Only the size of the factor counts, not its sign.
	float limit = float(maximum_speed) * std::fabs(factor);
	// Written as a negated comparison because a comparison with a NaN is false; testing for limit
	// < 0 would let it through to the conversion.
	if (!(limit >= 0.0f)) return 0;
	// Compared while still a float, since converting a float too large for the integer type is
	// undefined; an infinite limit ends here too.
	if (limit >= float(MAXIMUM_OBSERVER_SPEED)) return MAXIMUM_OBSERVER_SPEED;
	return int64_t(limit);
}

// One axis for one update: accelerate towards the direction asked for, or
// slow down to a stop when neither (or both) is asked for.
int32_t accelerate_axis(
	int32_t velocity, const observer_axis_constants *axis, bool positive, bool negative, float factor)
{
	// The sums are made in 64 bits so they cannot overflow. With acceleration 20 and limit 100, a
	// velocity of 90 becomes 100, not 110; released with deceleration 30 it runs 70, 40, 10, 0. A
	// velocity already above a lowered limit is cut to it at once while its direction is held.
	int64_t v = velocity;
	if (positive && !negative)
		v = std::min(v + axis->positive_acceleration, speed_limit(axis->maximum_positive_speed, factor));
	else if (negative && !positive)
		v = std::max(v - axis->negative_acceleration, -speed_limit(axis->maximum_negative_speed, factor));
	else if (v < 0)
		v = std::min<int64_t>(v + axis->negative_deceleration, 0);
	else
		v = std::max<int64_t>(v - axis->positive_deceleration, 0);
	return saturate_to_32_bits(v);
}

// A margin (world units) seen along a facing `distance` (0..0x8000) away from
// the edge: facing away from the edge lets the eye come closer to it.
int32_t observer_margin(int32_t margin, int32_t distance)
{
	if (margin <= MINIMUM_OBSERVER_MARGIN) return margin;
	// Facing the edge (distance 0) takes nothing off the margin, a quarter turn away takes off one
	// OBSERVER_FOCUS_DISTANCE and a half turn two, down to the minimum.
	int32_t reduction = ((TRIG_MAGNITUDE - cosine(angle(distance))) * OBSERVER_FOCUS_DISTANCE) >> 14;
	return std::max(margin - reduction, int32_t(MINIMUM_OBSERVER_MARGIN));
}

struct observer_bounds
{
	int64_t minimum_x, maximum_x, minimum_y, maximum_y;
};

observer_bounds get_observer_bounds(angle facing)
{
	const mesh_header *header = get_mesh_header();
	// The header keeps its margins in cells, in the order top, left, bottom, right. The facings
	// used below follow from the axes: 0 looks along +x, 0x4000 along +y, 0x8000 along -x and
	// 0xC000 along -y.
	int32_t top = header->observer_bounds[0] * WORLD_UNITS_PER_MESH_CELL;
	int32_t left = header->observer_bounds[1] * WORLD_UNITS_PER_MESH_CELL;
	int32_t bottom = header->observer_bounds[2] * WORLD_UNITS_PER_MESH_CELL;
	int32_t right = header->observer_bounds[3] * WORLD_UNITS_PER_MESH_CELL;
	observer_bounds bounds;
	bounds.minimum_x = observer_margin(left, absolute_angle_difference(facing, 0x8000));
	// The far limit is counted from the last mesh line: a mesh 65 wide ends 64 cells from the
	// origin, and the margin comes off that.
	bounds.maximum_x = int64_t(get_mesh_width() - 1) * WORLD_UNITS_PER_MESH_CELL -
		observer_margin(right, absolute_angle_difference(facing, 0));
	bounds.minimum_y = observer_margin(top, absolute_angle_difference(facing, 0xC000));
	bounds.maximum_y = int64_t(get_mesh_height() - 1) * WORLD_UNITS_PER_MESH_CELL -
		observer_margin(bottom, absolute_angle_difference(facing, 0x4000));
	// Margins wider than the map leave a single line, in their middle.
	if (bounds.minimum_x > bounds.maximum_x)
		bounds.minimum_x = bounds.maximum_x = (bounds.minimum_x + bounds.maximum_x) / 2;
	if (bounds.minimum_y > bounds.maximum_y)
		bounds.minimum_y = bounds.maximum_y = (bounds.minimum_y + bounds.maximum_y) / 2;
	return bounds;
}

// One pass's displacement, in 64 bits so that scaling it by a distance before dividing keeps its
// precision.
struct observer_motion
{
	int64_t dx, dy, dz, dfacing;
};

// One pass of movement; near a bound (when bounded) the motion is scaled down
// linearly over the last OBSERVER_BOUNDS_SLOWDOWN_DISTANCE units, and an
// observer found beyond a bound is put back on it. False when the pass moved
// too far for the observer to be still.
bool move_observer(observer_data *observer, observer_motion motion, const observer_bounds &bounds, bool orbit)
{
	world_point3d &p = observer->location.location;
	if (observer->flags & _observer_bounded_flag)
	{
		const int64_t slowdown = OBSERVER_BOUNDS_SLOWDOWN_DISTANCE;
		// kx and ky are the numerators of the scale, with slowdown as the denominator. A quarter
		// of the slowdown distance from a bound leaves a quarter of the motion, and on the bound
		// none.
		int64_t kx = slowdown, ky = slowdown;
		// A motion of zero passes this test and the opposite one, so an observer at rest beyond a
		// bound is still put back. Motion away from a bound is not slowed by it.
		if (motion.dx <= 0 && p.x - bounds.minimum_x < slowdown)
		{
			if (p.x < bounds.minimum_x) p.x = int32_t(bounds.minimum_x);
			kx = p.x - bounds.minimum_x;
			if (orbit) ky = kx;
		}
		if (motion.dx >= 0 && bounds.maximum_x - p.x < slowdown)
		{
			if (p.x > bounds.maximum_x) p.x = int32_t(bounds.maximum_x);
			kx = bounds.maximum_x - p.x;
			if (orbit) ky = kx;
		}
		if (motion.dy <= 0 && p.y - bounds.minimum_y < slowdown)
		{
			if (p.y < bounds.minimum_y) p.y = int32_t(bounds.minimum_y);
			ky = p.y - bounds.minimum_y;
			if (orbit) kx = std::min(kx, ky);
		}
		if (motion.dy >= 0 && bounds.maximum_y - p.y < slowdown)
		{
			if (p.y > bounds.maximum_y) p.y = int32_t(bounds.maximum_y);
			ky = bounds.maximum_y - p.y;
			if (orbit) kx = std::min(kx, ky);
		}
		motion.dx = motion.dx * kx / slowdown;
		motion.dy = motion.dy * ky / slowdown;
		// The turn takes the tighter of the two scales, so the facing does not go on swinging
		// while the eye is held at a bound.
		if (orbit) motion.dfacing = motion.dfacing * std::min(kx, ky) / slowdown;
	}

	p.x = saturate_to_32_bits(p.x + motion.dx);
	p.y = saturate_to_32_bits(p.y + motion.dy);
	p.z = saturate_to_32_bits(p.z + motion.dz);
	// Unsigned arithmetic lets the facing go round: a step of -1 from 0 gives 0xFFFF.
	observer->location.facing = angle(uint64_t(observer->location.facing) + uint64_t(motion.dfacing));
	// Judged on the motion after scaling, so an observer pushing against a bound it cannot pass
	// counts as still. Height and facing do not enter into it.
	return std::abs(motion.dx) + std::abs(motion.dy) <= MAXIMUM_STILL_MOVEMENT;
}

// NONE cannot equal a cell looked up later, because points are clamped to the map first. Zeroing
// would not do: the cache would then claim to hold cell 0, 0.
void empty_height_cache(observer_data *observer)
{
	observer->height_cache.cell_x = observer->height_cache.cell_y = int16_t(NONE);
}

// The filtered ground height at a point, between the filtered heights of the
// four cells around it. Points off the map take the edge's values, which the
// filter's window gives them anyway.
float get_filtered_point_height(observer_data *observer, world_point2d point)
{
	point.x = std::clamp(point.x, 0, get_mesh_width() * WORLD_UNITS_PER_MESH_CELL - 1);
	point.y = std::clamp(point.y, 0, get_mesh_height() * WORLD_UNITS_PER_MESH_CELL - 1);
	int32_t cell_x = point.x >> MESH_CELL_SHIFT, cell_y = point.y >> MESH_CELL_SHIFT;
	float fx = float(point.x - cell_x * WORLD_UNITS_PER_MESH_CELL) / float(WORLD_UNITS_PER_MESH_CELL);
	float fy = float(point.y - cell_y * WORLD_UNITS_PER_MESH_CELL) / float(WORLD_UNITS_PER_MESH_CELL);

	filtered_height_sample &cache = observer->height_cache;
	// Only a change of cell runs the costly filter four times; movement within a cell just repeats
	// the interpolation below.
	if (cache.cell_x != cell_x || cache.cell_y != cell_y)
	{
		cache.heights[0] = get_filtered_mesh_height(cell_x, cell_y);
		cache.heights[1] = get_filtered_mesh_height(cell_x + 1, cell_y);
		cache.heights[2] = get_filtered_mesh_height(cell_x, cell_y + 1);
		cache.heights[3] = get_filtered_mesh_height(cell_x + 1, cell_y + 1);
		cache.cell_x = int16_t(cell_x);
		cache.cell_y = int16_t(cell_y);
	}
	const float *h = cache.heights;
	// With heights 100, 200, 300, 400, fx 0.5 and fy 0.25, the far pair gives 350 and the near
	// pair 150, so the result is 350 * 0.25 + 150 * 0.75 = 200.
	return (fx * h[3] + (1.0f - fx) * h[2]) * fy + (fx * h[1] + (1.0f - fx) * h[0]) * (1.0f - fy);
}

// How far into its course a shake is, 0..1. A shake too short to ramp shakes
// at full strength for as long as it lasts.
float shake_fraction(int16_t kind, uint32_t elapsed, uint32_t duration)
{
	switch (kind)
	{
	case _observer_shake_ramp:
	{
		// For a duration of 240 the fraction is 0.5 at 60, 1 at 120, 0.5 again at 180 and 0 at
		// 240.
		uint32_t half = duration >> 1;
		if (half == 0) return 1.0f;
		if (elapsed <= half) return float(elapsed) / float(half);
		return float(duration - elapsed) / float(half);
	}
	case _observer_shake_fade:
		// Starts at full strength and falls evenly: a duration of 120 gives 0.75 after 30.
		if (duration == 0) return 1.0f;
		return float(duration - elapsed) / float(duration);
	default: vhalt("observer->shake_kind==_observer_shake_ramp || observer->shake_kind==_observer_shake_fade");
	}
	return 0.0f;
}

void shake_eye(observer_data *observer, world_location *eye, int32_t local_time)
{
	// The unsigned difference stays right when the time wraps; a time earlier than the start
	// becomes a huge value and ends the shake.
	uint32_t elapsed = uint32_t(local_time) - observer->shake_start;
	// The last moment, elapsed equal to duration, still shakes. So a shake of duration 0 lasts for
	// one time value, and duration - elapsed never goes below zero in shake_fraction.
	if (elapsed > observer->shake_duration)
	{
		observer->flags &= ~_observer_shaking_flag;
		return;
	}
	float fraction = shake_fraction(observer->shake_kind, elapsed, observer->shake_duration);
	int64_t m = int64_t(float(observer->shake_strength) * fraction);
	int32_t *coordinates[] = {&eye->location.x, &eye->location.y, &eye->location.z};
	for (int32_t *coordinate : coordinates)
	{
		// Each coordinate draws its own random number, and none is drawn once the strength has
		// sunk to zero.
		int64_t r = m > 0 ? (m * int64_t(local_random())) >> 16 : 0;
		*coordinate = saturate_to_32_bits(*coordinate + r - m);
	}
}
}

// Start-up and maps ------------------------------------------------------------------

void initialize_observer(void)
{
	// Set before the early return below, so that a repeated start registers it again.
	set_shape_cache_camera_procedure(get_observer_ground_position);
	// The engine may be started more than once in one program; the record stays.
	if (observer_globals.observer) return;
	observer_globals.observer = static_cast<observer_data *>(new_checked_pointer_here(sizeof(observer_data)));
	if (!observer_globals.observer)
	{
		report_error_here(
			_error_out_of_memory, "couldn't allocate #%d bytes for observer_data.", int(sizeof(observer_data)));
		return;
	}
	std::memset(observer_globals.observer, 0, sizeof(observer_data));
	initialize_observer_constants();
	// The centre weighs 1, and a diagonal neighbour exp(-2/32), about 0.94. The table does not
	// depend on the map, so it is built just once, with the record.
	for (int32_t j = -FILTER_RADIUS; j <= FILTER_RADIUS; ++j)
		for (int32_t i = -FILTER_RADIUS; i <= FILTER_RADIUS; ++i)
			observer_globals.height_filter[(j + FILTER_RADIUS) * FILTER_DIAMETER + i + FILTER_RADIUS] =
				std::exp(-float(i * i + j * j) / 32.0f);
}

bool initialize_observer_for_new_map(tag constants_tag)
{
	observer_data *observer = checked_observer();
	// This also clears the speed factors, and a factor of 0 allows an axis no speed, so
	// set_observer_movement_speeds has to come after this call.
	std::memset(observer, 0, sizeof(*observer));
	observer->flags = _observer_still_flag | _observer_bounded_flag;

	initialize_observer_constants_for_new_map();
	observer_globals.constants = load_observer_physics_constants(constants_tag);
	// On failure the observer has not been placed and the constants are null, which
	// update_observer asserts against.
	if (!observer_globals.constants) return false;

	// The map's centre, unless the local team (or, without one, team 0) has
	// an observer marker.
	observer_point start = {
		get_mesh_width() * WORLD_UNITS_PER_MESH_CELL / 2, get_mesh_height() * WORLD_UNITS_PER_MESH_CELL / 2, 0};
	int16_t local_team = get_local_team_index();
	marker_iterator iterator;
	marker_iterator_new(&iterator, _marker_observer, int16_t(NONE), int16_t(NONE));
	while (const marker_data *marker = marker_iterator_next(&iterator))
	{
		const marker_palette_entry *entry = get_marker_palette_entry(_marker_observer, marker->palette_index);
		if (!entry) continue;
		bool own_team = entry->team_index == local_team;
		if (own_team || (local_team == NONE && entry->team_index == 0))
			start = {marker->location.x, marker->location.y, angle(marker->placement[0])};
		// The local team's own marker settles the search. A team 0 marker does not stop it, so
		// without a local team the last one found is used.
		if (own_team) break;
	}
	set_observer_location_from_point(&start, observer);
	// The heights kept from the previous map, or the zeroes from the clearing above, must not pass
	// for this map's.
	empty_height_cache(observer);
	return true;
}

void dispose_observer_for_map(void)
{
	// The pointer is dropped before its constants are disposed of; the observer record itself
	// stays for the next map.
	observer_globals.constants = nullptr;
	dispose_observer_constants_for_map();
}

// Movement -------------------------------------------------------------------------

void update_observer(const action_queue_entry *entry)
{
	observer_data *observer = checked_observer();
	const observer_physics_constants *constants = observer_globals.constants;
	vassert(constants, "observer_physics_constants");
	const float *factors = observer->speed_factors;
	auto axis_step = [&](int32_t *velocity, int16_t axis, int16_t positive, int16_t negative, int16_t factor)
	{
		*velocity = accelerate_axis(*velocity, &constants->axes[axis], test_action_flag(entry, positive),
			test_action_flag(entry, negative), factors[factor]);
	};

	// Factors: turn, forward, sideways, orbit, zoom.
	axis_step(&observer->forward_velocity, _observer_axis_forward, _action_move_forward, _action_move_backward, 1);
	axis_step(
		&observer->sideways_velocity, _observer_axis_sideways, _action_sideways_positive, _action_sideways_negative, 2);
	axis_step(&observer->turn_velocity, _observer_axis_turn, _action_turn_positive, _action_turn_negative, 0);
	world_location &location = observer->location;
	// The turn comes before the bounds and the sine and cosine are taken, so this update's
	// movement already follows the new facing.
	location.facing = angle(uint32_t(location.facing) + uint32_t(observer->turn_velocity));
	axis_step(&observer->orbit_velocity, _observer_axis_orbit, _action_orbit_positive, _action_orbit_negative, 3);
	axis_step(&observer->zoom_velocity, _observer_axis_zoom, _action_zoom_positive, _action_zoom_negative, 4);

	// Starts from the turn alone; the two passes below can only clear it. Zoom and pitch do not
	// count as movement.
	bool still = std::abs(int64_t(observer->turn_velocity)) <= MAXIMUM_STILL_TURN_VELOCITY;
	observer_bounds bounds = get_observer_bounds(location.facing);
	int64_t sn = sine(location.facing), cs = cosine(location.facing);

	// Forward runs along (cos, sin) and sideways along (-sin, cos); at facing 0 they are plain +x
	// and +y. The shift by 14 takes out the scale of the sine table.
	observer_motion translation = {(observer->forward_velocity * cs - observer->sideways_velocity * sn) >> 14,
		(observer->forward_velocity * sn + observer->sideways_velocity * cs) >> 14, observer->vertical_velocity, 0};
	still &= move_observer(observer, translation, bounds, false);

	observer_motion orbit = {0, 0, 0, 0};
	if (observer->orbit_velocity != 0)
	{
		// The pivot lies OBSERVER_FOCUS_DISTANCE ahead and must stay there after the turn, so the
		// eye moves by the old direction minus the new one, times that distance. From facing 0, a
		// quarter turn would move it by (D, -D), where it faces +y and still looks at the same
		// point.
		angle a = angle(uint32_t(location.facing) + uint32_t(observer->orbit_velocity));
		orbit.dx = ((cs * OBSERVER_FOCUS_DISTANCE) >> 14) - ((int64_t(cosine(a)) * OBSERVER_FOCUS_DISTANCE) >> 14);
		orbit.dy = ((sn * OBSERVER_FOCUS_DISTANCE) >> 14) - ((int64_t(sine(a)) * OBSERVER_FOCUS_DISTANCE) >> 14);
		orbit.dfacing = observer->orbit_velocity;
	}
	still &= move_observer(observer, orbit, bounds, true);

	// The elevation is read as unsigned, so a stored -0x1000 is compared with the limits as
	// 0xF000.
	int64_t pitch = int64_t(uint16_t(location.elevation)) + observer->pitch_velocity;
	location.elevation = int16_t(std::clamp<int64_t>(pitch, MINIMUM_OBSERVER_PITCH, MAXIMUM_OBSERVER_PITCH));

	int64_t zoom = int64_t(observer->zoom) + observer->zoom_velocity;
	// Running into the limit also drops the velocity, so a reversal takes effect at once instead
	// of first working off the old speed.
	if (zoom > MAXIMUM_OBSERVER_ZOOM || zoom < -MAXIMUM_OBSERVER_ZOOM)
	{
		zoom = std::clamp<int64_t>(zoom, -MAXIMUM_OBSERVER_ZOOM, MAXIMUM_OBSERVER_ZOOM);
		observer->zoom_velocity = 0;
	}
	observer->zoom = int32_t(zoom);

	if (still)
		observer->flags |= _observer_still_flag;
	else
		observer->flags &= ~_observer_still_flag;
}

// The view ------------------------------------------------------------------------------

void build_observer_view(view_data *view, int16_t ticks)
{
	observer_data *observer = checked_observer();
	game_data *game = get_game_data();
	view->flags = 0;
	if (observer->flags & _observer_still_flag) view->flags |= _view_observer_still_flag;
	if (game->type == _game_type_local) view->flags |= _view_without_effects_flag;

	// A copy: what follows shifts the eye for this view only. For a zoom of -0x8000 the pitch goes
	// down by 0x333, half of ZOOM_PITCH_FACTOR.
	world_location eye = observer->location;
	view->local_time = game->local_time.load();
	view->real_ticks = ticks;
	view->ticks_elapsed = int16_t(game->ticks_elapsed);
	// The elapsed ticks are handed over once; a second view built before more of them are counted
	// gets 0.
	game->ticks_elapsed = 0;

	// Zooming out also looks further down.
	if (observer->zoom < 0)
		eye.elevation = int16_t(uint16_t(eye.elevation + ((observer->zoom * ZOOM_PITCH_FACTOR) >> 16)));

	const mesh_header *header = get_mesh_header();
	// On such maps the stored height is replaced. The ground is sampled at the point looked at,
	// not below the eye, so the eye rises as a hill comes into focus.
	if (header->map_flags & _map_observer_terrain_following_flag)
	{
		world_point2d ahead = {eye.location.x, eye.location.y};
		translate_point2d(&ahead, OBSERVER_FOCUS_DISTANCE, eye.facing);
		eye.location.z =
			saturate_to_32_bits(int64_t(get_filtered_point_height(observer, ahead) + float(OBSERVER_START_HEIGHT)));
	}

	// The zoom moves the eye along its line of sight, within the map and
	// never too near the ground.
	world_vector3d offset;
	// A zoom of 0x8000 moves the eye 0xA00 units forward, half of the maximum distance; a negative
	// zoom moves it backward.
	build_world_vector3d(&offset, (observer->zoom * MAXIMUM_ZOOM_DISTANCE) >> 16, eye.facing, angle(eye.elevation));
	int32_t maximum_x = (get_mesh_width() - 1) * WORLD_UNITS_PER_MESH_CELL - 1;
	int32_t maximum_y = (get_mesh_height() - 1) * WORLD_UNITS_PER_MESH_CELL - 1;
	eye.location.x = int32_t(std::clamp<int64_t>(int64_t(eye.location.x) + offset.x, 0, maximum_x));
	eye.location.y = int32_t(std::clamp<int64_t>(int64_t(eye.location.y) + offset.y, 0, maximum_y));
	world_point2d ground = {eye.location.x, eye.location.y};
	// Measured below the eye's new x and y, so this has to follow their clamping.
	int64_t lowest =
		int64_t(get_mesh_point_height(&ground, _mesh_height_surface)) + OBSERVER_MINIMUM_HEIGHT_ABOVE_SURFACE;
	eye.location.z = saturate_to_32_bits(std::max(int64_t(eye.location.z) + offset.z, lowest));

	if (observer->flags & _observer_shaking_flag)
	{
		shake_eye(observer, &eye, view->local_time);
		// A shake near an edge must not carry the eye off the map.
		eye.location.x = std::clamp(eye.location.x, 0, maximum_x);
		eye.location.y = std::clamp(eye.location.y, 0, maximum_y);
	}

	if (header->media_definition_index != NONE && (get_media_definition(header->media_definition_index)->flags & 0x1))
		view->flags |= _view_media_does_not_reflect_flag;

	// Records the eye as drawn, with zoom and shake, unlike the observer's own location.
	observer->last_view_location = eye;
	view->eye = eye;
	view->field_of_view = VIEW_FIELD_OF_VIEW;
	view->horizontal_scale = 1.0f;
	view->vertical_scale = 1.0f;
	view->vertical_centre_offset = VIEW_VERTICAL_CENTRE_OFFSET;
	view->horizontal_centre_offset = 0.0f;
	std::memset(view->dialog_overlap, 0, sizeof(view->dialog_overlap));
	view->rasterizer_code = 0;
}

float get_filtered_mesh_height(int32_t cell_x, int32_t cell_y)
{
	int32_t width = get_mesh_width(), height = get_mesh_height();
	// The window has to fit inside the mesh; otherwise the clamps below would get an upper limit
	// under their lower one, which is undefined.
	vassert(width > FILTER_DIAMETER, "mesh_width>FILTER_DIAMETER");
	vassert(height > FILTER_DIAMETER, "mesh_height>FILTER_DIAMETER");
	// Near an edge the whole window slides inward instead of shrinking, so cells within
	// FILTER_RADIUS of the edge share one value and an index just off the mesh is still usable.
	int32_t x0 = std::clamp(cell_x - FILTER_RADIUS, 0, width - FILTER_DIAMETER);
	int32_t y0 = std::clamp(cell_y - FILTER_RADIUS, 0, height - FILTER_DIAMETER);
	float result = get_mesh_cell(x0 + FILTER_RADIUS, y0 + FILTER_RADIUS)->height;
	// Takes the highest weighted cell, not an average: a peak of 1000 one cell away diagonally
	// already counts as about 939, so the height climbs ahead of the peak itself.
	for (int32_t j = 0; j < FILTER_DIAMETER; ++j)
		for (int32_t i = 0; i < FILTER_DIAMETER; ++i)
			result = std::max(result,
				float(get_mesh_cell(x0 + i, y0 + j)->height) * observer_globals.height_filter[j * FILTER_DIAMETER + i]);
	return result;
}

// Placement ----------------------------------------------------------------------------

world_location *get_observer_location(void)
{
	// This is the live location, so writing through the pointer moves the observer.
	return &checked_observer()->location;
}

observer_data *get_observer(void)
{
	return checked_observer();
}

bool observer_exists(void)
{
	// Unlike the accessors around it, this may be called before the observer exists.
	return observer_globals.observer != nullptr;
}

void get_observer_position(int32_t *x, int32_t *y, angle *facing)
{
	const world_location &location = checked_observer()->location;
	*x = location.location.x;
	*y = location.location.y;
	*facing = location.facing;
}

int32_t get_observer_zoom(void)
{
	return checked_observer()->zoom;
}

void set_observer_location_from_point(const observer_point *point, observer_data *observer)
{
	observer->location.location = {point->x, point->y, OBSERVER_START_HEIGHT};
	observer->location.velocity = {0, 0, 0};
	observer->location.height_above_ground = 0;
	observer->location.facing = point->facing;
	observer->location.elevation = int16_t(OBSERVER_START_PITCH);
	// Placement discards the zoom, so the callers that want one set it afterwards.
	observer->zoom = 0;
	observer->vertical_velocity = observer->pitch_velocity = 0;
	observer->forward_velocity = observer->sideways_velocity = 0;
	observer->turn_velocity = observer->orbit_velocity = 0;
}

void set_observer_position(const observer_point *point, const int32_t *zoom)
{
	observer_data *observer = checked_observer();
	set_observer_location_from_point(point, observer);
	if (zoom) observer->zoom = std::clamp(*zoom, -int32_t(MAXIMUM_OBSERVER_ZOOM), int32_t(MAXIMUM_OBSERVER_ZOOM));
}

void move_observer_to_point(const observer_point *point)
{
	observer_data *observer = checked_observer();
	const mesh_header *header = get_mesh_header();
	// All four limits are in cells; right and bottom are exclusive.
	int32_t top = header->observer_bounds[0], left = header->observer_bounds[1];
	int32_t right = get_mesh_width() - header->observer_bounds[3];
	int32_t bottom = get_mesh_height() - header->observer_bounds[2];

	// Straight behind the point first, then swinging further round each way.
	observer_point eye = {0, 0, 0};
	bool found = false;
	// Steps of 0x800 are a 32nd of a full turn, tried to either side in turn, so the 16th reaches
	// 0x8000, directly opposite.
	for (int32_t step = 0; step <= 16 && !found; ++step)
	{
		for (int32_t sign = -1; sign <= 1 && !found; sign += 2)
		{
			angle facing = angle(uint32_t(point->facing) + uint32_t(sign * step * 0x800));
			world_point2d candidate = {point->x, point->y};
			// The negative distance backs away from the point along the facing, which leaves the
			// eye looking straight at it.
			translate_point2d(&candidate, -OBSERVER_FOCUS_DISTANCE, facing);
			int32_t cell_x = candidate.x >> MESH_CELL_SHIFT, cell_y = candidate.y >> MESH_CELL_SHIFT;
			if (cell_x >= left && cell_x < right && cell_y >= top && cell_y < bottom)
			{
				eye = {candidate.x, candidate.y, facing};
				found = true;
			}
		}
	}
	if (!found)
	{
		// With no place on the circle inside the limits, the eye goes to the point itself, pulled
		// within the margins, and faces back towards it. The max keeps the clamp's range in order
		// when the margins are wider than the map.
		int64_t x = std::clamp<int64_t>(point->x, int64_t(left) * WORLD_UNITS_PER_MESH_CELL,
			std::max<int64_t>(left, right) * WORLD_UNITS_PER_MESH_CELL);
		int64_t y = std::clamp<int64_t>(point->y, int64_t(top) * WORLD_UNITS_PER_MESH_CELL,
			std::max<int64_t>(top, bottom) * WORLD_UNITS_PER_MESH_CELL);
		eye = {int32_t(x), int32_t(y), arctangent(int32_t(point->x - x), int32_t(point->y - y))};
	}

	// Read before the placement resets it. A zoom out is kept and a zoom in is dropped: -500
	// stays, 500 becomes 0.
	int32_t zoom = std::min(observer->zoom, 0);
	set_observer_location_from_point(&eye, observer);
	observer->zoom = zoom;
}

void adjust_observer_zoom(int16_t direction, int32_t amount)
{
	observer_data *observer = checked_observer();
	// Direction 0 lowers the zoom and any other value raises it, in 64 bits so that a large amount
	// cannot overflow before the clamp.
	int64_t zoom = direction == 0 ? int64_t(observer->zoom) - amount : int64_t(observer->zoom) + amount;
	observer->zoom = int32_t(std::clamp<int64_t>(zoom, -MAXIMUM_OBSERVER_ZOOM, MAXIMUM_OBSERVER_ZOOM));
}

bool observer_is_bounded(void)
{
	return (checked_observer()->flags & _observer_bounded_flag) != 0;
}

void set_observer_bounded(bool bounded)
{
	// Only the flag changes here; an observer outside the margins is put back by a later update.
	observer_data *observer = checked_observer();
	if (bounded)
		observer->flags |= _observer_bounded_flag;
	else
		observer->flags &= ~_observer_bounded_flag;
}

void shake_observer(int16_t kind, int32_t strength, int32_t duration)
{
	observer_data *observer = checked_observer();
	if (kind == NONE) kind = _observer_shake_ramp;
	// Shakes are asked for by map actions, which come with the map.
	if (kind < 0 || kind >= NUMBER_OF_OBSERVER_SHAKE_KINDS || (strength < 0 && strength != NONE) ||
		(duration < 0 && duration != NONE))
	{
		report_error_here(_error_data_corrupted, "observer shake refused: kind %d, strength %d, duration %d.",
			int(kind), int(strength), int(duration));
		return;
	}
	// A new shake replaces one in progress; their strengths are not added.
	observer->flags |= _observer_shaking_flag;
	observer->shake_start = uint32_t(get_game_data()->local_time.load());
	observer->shake_kind = kind;
	bool ramp = kind == _observer_shake_ramp;
	observer->shake_strength = strength != NONE ? strength
		: ramp                                  ? DEFAULT_RAMP_SHAKE_STRENGTH
												: DEFAULT_FADE_SHAKE_STRENGTH;
	observer->shake_duration = uint32_t(duration != NONE ? duration
			: ramp                                       ? DEFAULT_RAMP_SHAKE_DURATION
														 : DEFAULT_FADE_SHAKE_DURATION);
}

const world_location *get_observer_focus_point(void)
{
	// Without a map there is no focus to give, so the caller has to handle null.
	if (get_game_data()->flags.load() & _game_front_end_without_map_flag) return nullptr;
	world_location &focus = observer_globals.focus_point;
	focus = checked_observer()->location;
	world_point2d point = {focus.location.x, focus.location.y};
	translate_point2d(&point, OBSERVER_NEAR_FOCUS_DISTANCE, focus.facing);
	focus.location.x = point.x;
	focus.location.y = point.y;
	return &focus;
}

void get_observer_movement_speeds(float *turn, float *forward, float *sideways, float *orbit, float *zoom)
{
	const float *factors = checked_observer()->speed_factors;
	*turn = factors[0], *forward = factors[1], *sideways = factors[2], *orbit = factors[3], *zoom = factors[4];
}

void set_observer_movement_speeds(float turn, float forward, float sideways, float orbit, float zoom)
{
	// The order has to match the indexes update_observer uses. The factors scale the speed limits
	// only, not the accelerations.
	float *factors = checked_observer()->speed_factors;
	factors[0] = turn, factors[1] = forward, factors[2] = sideways, factors[3] = orbit, factors[4] = zoom;
}
