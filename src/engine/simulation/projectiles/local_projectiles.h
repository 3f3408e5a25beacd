// Local projectile groups: clouds of purely visual particles (smoke, sparks,
// flames, dust over water) that live on this machine only. A group has a
// centre, an 'lpgr' definition that says how many particles it keeps and how
// they start, animate, fade and die, and an optional local physics model that
// moves them. Nothing in the game state depends on a group: they draw from the
// local random generator, never enter game commands and stay out of the world
// checksum. The renderer's per-frame callback advances every group by the
// view's elapsed ticks and draws its particles in the visible region.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/data/data.h"
#include "engine/data/world.h"
#include "engine/simulation/projectiles/local_physics.h"

struct marker_data;
struct marker_palette_entry;

enum
{
	MAXIMUM_LOCAL_PROJECTILE_GROUPS_PER_MAP = 96,
	MAXIMUM_LOCAL_PROJECTILES_PER_MAP = 512,
	SIZEOF_STRUCT_LOCAL_PROJECTILE_GROUP_DATA = 128,
	SIZEOF_STRUCT_LOCAL_PROJECTILE_DATA = 104,
	SIZEOF_STRUCT_NEW_LOCAL_PROJECTILE_GROUP_DATA = 40,
	// A frame advances the groups by at most this many ticks.
	MAXIMUM_LOCAL_PROJECTILE_TICKS_PER_FRAME = 6
};

enum
{
	_local_projectile_group_invisible_flag = 0x1,
	_local_projectile_group_mirrored_flag = 0x2,
	NUMBER_OF_LOCAL_PROJECTILE_GROUP_FLAGS = 2
};

enum
{
	_local_projectile_group_starting,
	_local_projectile_group_running,
	_local_projectile_group_ending
};

enum
{
	NUMBER_OF_LOCAL_PROJECTILE_DATA_FLAGS = 0
};

struct local_projectile_group_data
{
	int16_t identifier;
	uint16_t flags;
	int16_t definition_index;
	int16_t wanted_count; // NONE: particles come only by hand
	int16_t count;
	int16_t first_projectile;
	world_point3d center; // z includes the definition's height
	int32_t lifetime;
	int16_t startup_transition_time;
	int16_t ending_transition_time;
	int16_t central_object_index, central_object_identifier;
	int16_t source_radius; // NONE without a source object
	int16_t source_low, source_high;
	int16_t unused_42;
	world_point3d source_location;
	uint16_t opacity; // 0xFFFF opaque
	angle facing;
	int16_t color_table_override;
	int16_t state;
	int16_t ticks_in_state;
	uint8_t unused_66[62];
};
static_assert(sizeof(local_projectile_group_data) == SIZEOF_STRUCT_LOCAL_PROJECTILE_GROUP_DATA);
static_assert(offsetof(local_projectile_group_data, center) == 12);
static_assert(offsetof(local_projectile_group_data, source_location) == 44);

struct local_projectile_data
{
	int16_t identifier;
	uint16_t flags;
	int16_t group_index, group_identifier;
	int16_t next;
	int16_t unused_10;
	local_physics_state physics;
	world_point3d offset; // from the group's centre
	angle facing;
	int16_t scale; // 256 = natural size
	int8_t sequence;
	int8_t frame;
	int8_t tick_in_frame;
	int8_t ticks_per_frame; // below 1: not animated
	uint8_t view;
	uint8_t unused_65[3];
	int32_t age;
	int32_t expiration_time;
	int16_t permutation;
	int16_t unused_78;
	world_point3d event_location;
	uint8_t unused_92[12];
};
static_assert(sizeof(local_projectile_data) == SIZEOF_STRUCT_LOCAL_PROJECTILE_DATA);
static_assert(offsetof(local_projectile_data, physics) == 12 && offsetof(local_projectile_data, offset) == 44);

struct new_local_projectile_group_data
{
	int16_t definition_index; // NONE creates nothing
	uint16_t flags;
	world_point3d center;
	int16_t central_object_index, central_object_identifier;
	int16_t source_object_index, source_object_identifier;
	uint16_t opacity; // NONE (0xFFFF): opaque
	angle facing;
	int16_t color_table_override;
	uint8_t unused_30[10];
};
static_assert(sizeof(new_local_projectile_group_data) == SIZEOF_STRUCT_NEW_LOCAL_PROJECTILE_GROUP_DATA);

struct new_local_projectile_data
{
	int16_t group_index, group_identifier;
	uint16_t flags;
	world_point3d offset;
	angle facing;
	local_physics_state physics;
};

// The map's wind in 16.16 world units per tick; false without wind.
bool get_local_projectile_wind(fixed_vector3d *wind);

// Lifecycle.
void initialize_local_projectiles(void);
void initialize_local_projectiles_for_new_map(void);
void dispose_local_projectiles_for_map(void);

data_array *get_local_projectile_group_data_array(void);
data_array *get_local_projectile_data_array(void);
local_projectile_group_data *get_local_projectile_group(int16_t group_index);
local_projectile_data *get_local_projectile(int16_t projectile_index);

// A request with nothing to follow, no source, opaque, in the group's own
// colours, facing 0.
void initialize_new_local_projectile_group_data(
	new_local_projectile_group_data *data, int16_t definition_index, const world_point3d &centre);
int16_t new_local_projectile_group(const new_local_projectile_group_data *data);
// A group at the centre that is fed by hand only and lives until the map
// ends (the media's surface effect, the weather's splashes); NONE when none.
int16_t new_unlimited_local_projectile_group(int16_t definition_index, const world_point3d *centre);
int16_t new_local_projectile_group_from_marker(marker_data *marker);
void resolve_local_projectile_group_palette_entry(marker_palette_entry *entry);
// The marker's group is found by the marker's identifier, which it took.
void delete_local_projectile_group_of_marker(int16_t group_index);
int16_t translate_local_projectile_group_identifiers_to_indices(
	const int16_t *identifiers, int16_t *indices, int16_t count);

void end_local_projectile_group(int16_t group_index);
void delete_local_projectile_group(int16_t group_index);
void move_local_projectile_group(int16_t group_index, const world_point3d *point);
void set_local_projectile_group_central_object(int16_t group_index, int16_t object_index, int16_t object_identifier);
void set_local_projectile_group_center(int16_t group_index, const world_point3d *point);
void set_local_projectile_group_projectile_count(int16_t group_index, int16_t count);
void set_local_projectile_group_opacity(int16_t group_index, uint16_t opacity);
// NONE: the group never runs out of time.
void set_local_projectile_group_lifetime(int16_t group_index, int32_t lifetime);
void add_local_projectile_to_group(int16_t group_index, const world_point3d *point);

// Advancing without drawing (fast-forward).
void advance_local_projectile_groups(int32_t ticks);

// The steps of a frame, for the renderer's callback and the fast-forward.
struct local_projectile_group_frame
{
	int16_t wanted_count;
	uint16_t opacity;
	int16_t width_scale, height_scale; // NONE: the particle's own scale
};
// False when the state machine deleted the group.
bool update_local_projectile_group_state(int16_t group_index, int32_t ticks, local_projectile_group_frame *frame);
// A frame's step of one group, as the drawing of a view takes it: the group
// follows its centre, runs its state machine by `ticks` and makes and moves
// its particles. False when there is no such group any more.
bool step_local_projectile_group_for_frame(int16_t group_index, int32_t ticks, local_projectile_group_frame *frame);
// Whether the groups' arrays exist for this map.
bool local_projectile_arrays_ready(void);
void create_local_projectiles(int16_t group_index, int16_t wanted_count);
// True when the particle was deleted.
bool update_local_projectile(int16_t projectile_index, int32_t ticks);
// The world point of a particle: its group's centre plus its offset.
world_point3d get_local_projectile_point(
	const local_projectile_group_data *group, const local_projectile_data *projectile);
