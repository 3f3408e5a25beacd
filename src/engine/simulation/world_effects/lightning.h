// Lightning: a bolt that grows from an origin to a destination along a
// randomly bent curve (a cubic Bezier whose inner points come from the
// synchronised generator), may follow a source and a target object, holds,
// then fades. While its head advances it strikes the ground along its path
// every 128 world units: area damage and scorch decals, at the same points
// on every machine. The 'ligh' definition (effect_definitions.h) gives its
// speed, timing, look and damage. A projectile that travels as lightning
// starts a system and follows its head.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/data.h"
#include "engine/data/world.h"

struct projectile_damage_request;

enum
{
	MAXIMUM_LIGHTNING_PER_MAP = 32,
	SIZEOF_STRUCT_LIGHTNING = 128,
	// The path is struck, and drawn, in segments of this length.
	LIGHTNING_SEGMENT_LENGTH = 128
};

enum
{
	_lightning_travelling = 0,
	_lightning_holding = 1,
	_lightning_fading = 2
};

struct lightning_data
{
	int16_t identifier;
	int16_t definition_index;
	int16_t color_table_index;
	int16_t source_object_index, source_object_identifier;
	int16_t target_object_index, target_object_identifier;
	int16_t unused_14;
	world_point3d origin;
	world_point3d destination;
	world_point3d control_points[2];
	world_point3d last_struck_point;
	int32_t age;
	int32_t ticks_in_state;
	int32_t time_to_target; // ticks the head needs to reach the destination
	int16_t segments; // of each drawn bolt; 0 draws nothing
	int16_t state;
	world_point3d head;
	uint8_t unused_104[24];
};
static_assert(sizeof(lightning_data) == SIZEOF_STRUCT_LIGHTNING);
static_assert(offsetof(lightning_data, origin) == 16 && offsetof(lightning_data, age) == 76);
static_assert(offsetof(lightning_data, head) == 92);

struct new_lightning_data
{
	int16_t definition_index; // NONE creates nothing
	int16_t source_object_index; // NONE for none
	int16_t target_object_index; // NONE for none
	world_point3d origin;
	world_point3d destination;
};

// What lightning calls in modules built beside it. A null entry does nothing.
struct lightning_hooks
{
	// Area damage at the request's location (no aggressor).
	void (*cause_area_damage)(projectile_damage_request *request);
};
void install_lightning_hooks(const lightning_hooks *hooks);

// Lifecycle: the "lightning data" slots; the 'ligh' group is readied with them.
void initialize_lightning(void);
void initialize_lightning_for_new_map(void);
void dispose_lightning_for_map(void);
data_array *get_lightning_data_array(void);

// The system's slot, or NONE (no map, definition NONE, a definition that
// cannot move, or all slots used).
int16_t new_lightning(const new_lightning_data *data);
lightning_data *get_lightning(int16_t lightning_index);
// Null when the slot is free or holds another system.
lightning_data *get_lightning_with_identifier(int16_t lightning_index, int16_t identifier);
// One game tick of every system, in slot order.
void update_lightning(void);
// Replaces the given ends (either may be null) and recomputes the travel.
void set_lightning_endpoints(int16_t lightning_index, const world_point3d *origin, const world_point3d *destination);
// Straight to fading; the tick count of the state is not restarted.
void end_lightning(int16_t lightning_index);
int16_t get_lightning_state(int16_t lightning_index);

// The point of the path at t (1/256 of the way, 0..255).
world_point3d lightning_path_point(const lightning_data *lightning, int32_t t);
// A distance along the bolt: the engine's distance, measured wide where an
// axis difference leaves 16 bits.
int32_t lightning_distance(const world_point3d *p0, const world_point3d *p1);

// Whether this map's systems exist (between its start and its disposal).
bool lightning_map_is_ready(void);
