// The observer: the camera the map is seen through. A point above the ground
// with a facing, a pitch and a zoom, moved once per input poll by the
// player's action flags within the speeds of the map's observer physics
// ('obpc'), kept inside the map's observer bounds, optionally shaken, and
// turned once per frame into the view the renderer draws.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/services/action_flags.h"
#include "engine/graphics/view.h"
#include "engine/data/world.h"

enum
{
	// Distance of the point the observer looks at and orbits about.
	OBSERVER_FOCUS_DISTANCE = 6272,
	// Of the point get_observer_focus_point gives.
	OBSERVER_NEAR_FOCUS_DISTANCE = 3072,
	OBSERVER_START_HEIGHT = 4096,
	OBSERVER_MINIMUM_HEIGHT_ABOVE_SURFACE = 1024,
	MAXIMUM_OBSERVER_ZOOM = 0xFFFF,
	// Turning faster than this per update is not being still.
	MAXIMUM_STILL_TURN_VELOCITY = 364,
	// Moving further than this (|dx| + |dy|) per update is not being still.
	MAXIMUM_STILL_MOVEMENT = 68,
	// Bounds closer than this to the eye slow it down.
	OBSERVER_BOUNDS_SLOWDOWN_DISTANCE = 512,
	// The height filter's window, in cells.
	FILTER_DIAMETER = 13,
	FILTER_RADIUS = FILTER_DIAMETER / 2,
	NUMBER_OF_OBSERVER_SPEED_FACTORS = 5
};

inline constexpr angle OBSERVER_START_PITCH = 0xECCC;
inline constexpr angle MINIMUM_OBSERVER_PITCH = 0xEACC;
inline constexpr angle MAXIMUM_OBSERVER_PITCH = 0xEDCC;

// Observer flags.
enum : uint32_t
{
	_observer_still_flag = 0x1,
	_observer_bounded_flag = 0x2,
	_observer_shaking_flag = 0x4
};

enum
{
	_observer_shake_ramp, // up to full strength halfway, then down
	_observer_shake_fade, // full strength at the start, fading out
	NUMBER_OF_OBSERVER_SHAKE_KINDS
};

// The filtered heights of cells (x, y), (x + 1, y), (x, y + 1), (x + 1, y + 1).
struct filtered_height_sample
{
	int16_t cell_x, cell_y; // NONE, NONE when empty
	float heights[4];
};

struct observer_data
{
	uint32_t flags;
	world_location location; // the elevation is the pitch
	int32_t zoom; // moves the eye along its line of sight
	int32_t vertical_velocity;
	int32_t pitch_velocity;
	int32_t forward_velocity;
	int32_t sideways_velocity;
	int32_t turn_velocity;
	int32_t orbit_velocity; // about the point OBSERVER_FOCUS_DISTANCE ahead
	int32_t zoom_velocity;
	world_location last_view_location; // the eye of the last view built
	filtered_height_sample height_cache;
	// Turn, forward, sideways, orbit, zoom: their magnitudes scale the speed limits.
	float speed_factors[NUMBER_OF_OBSERVER_SPEED_FACTORS];
	int16_t shake_kind;
	int32_t shake_strength; // world units of the largest displacement
	uint32_t shake_duration; // ticks of local time
	uint32_t shake_start;
};

// A point and the facing to look along there.
struct observer_point
{
	int32_t x, y;
	angle facing;
};

// Start-up: allocates the record once (error 8 and no observer on failure).
void initialize_observer(void);
// Loads the constants of that tag id and puts the observer at the local team's
// observer marker. False (the error reported) when the constants are missing
// or damaged.
bool initialize_observer_for_new_map(tag constants_tag);
void dispose_observer_for_map(void);

// One input step.
void update_observer(const action_queue_entry *entry);
void build_observer_view(view_data *view, int16_t ticks);

world_location *get_observer_location(void);
observer_data *get_observer(void);
// Whether an observer exists for the map (the readers below need one).
bool observer_exists(void);
void get_observer_position(int32_t *x, int32_t *y, angle *facing);
int32_t get_observer_zoom(void);

// A fresh placement at the point: z OBSERVER_START_HEIGHT, pitch
// OBSERVER_START_PITCH, zoom 0 and every velocity but the zoom's 0.
void set_observer_location_from_point(const observer_point *point, observer_data *observer);
// Placed as at a new map, then the zoom (when given) set.
void set_observer_position(const observer_point *point, const int32_t *zoom);
// Places the eye OBSERVER_FOCUS_DISTANCE behind the point, looking at it,
// inside the map's observer bounds; a positive zoom is dropped.
void move_observer_to_point(const observer_point *point);
// Direction 0 decreases.
void adjust_observer_zoom(int16_t direction, int32_t amount);

bool observer_is_bounded(void);
void set_observer_bounded(bool bounded);

// Each argument NONE for its default. An unknown kind is refused (error 10).
void shake_observer(int16_t kind, int32_t strength, int32_t duration);

// The point OBSERVER_NEAR_FOCUS_DISTANCE ahead of the observer (a static
// block), or null while the front end runs without a map.
const world_location *get_observer_focus_point(void);

void get_observer_movement_speeds(float *turn, float *forward, float *sideways, float *orbit, float *zoom);
void set_observer_movement_speeds(float turn, float forward, float sideways, float orbit, float zoom);

// The height filter over the 13 x 13 cells around a cell: the largest
// weighted height, at least the centre cell's own.
float get_filtered_mesh_height(int32_t cell_x, int32_t cell_y);
