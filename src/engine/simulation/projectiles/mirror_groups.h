// Mirror groups: the particles of one local projectile group shown at another
// place of the world, with a lifetime and fades of their own. One simulated
// group can so appear at many places for the price of one (a fire keeps a
// few flame and smoke groups for the whole map and shows them at every
// burning cell). When a mirrored group makes a particle, each of its mirrors
// may stamp a decal on the ground under it. Mirrors advance with the game's
// tick and are drawn after the local projectile groups, on maps that burn.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/data/data.h"
#include "engine/data/world.h"

struct local_projectile_group_data;

enum
{
	MAXIMUM_MIRROR_GROUPS_PER_MAP = 256,
	SIZEOF_STRUCT_MIRROR_GROUP_DATA = 36,
	// Decals one mirror may stamp in its life.
	MAXIMUM_MIRROR_GROUP_DECALS = 7
};

enum : int16_t
{
	_mirror_group_starting,
	_mirror_group_running,
	_mirror_group_ending
};

struct mirror_group_data
{
	int16_t identifier;
	int16_t group; // the local projectile group shown
	world_point3d location; // stands in for the group's centre
	int32_t lifetime; // ticks left while running; NONE runs until ended
	int16_t startup_transition_time;
	int16_t ending_transition_time;
	int16_t decals_left;
	uint16_t opacity; // 65535 opaque; 0 until the first update
	int16_t state;
	int16_t ticks_in_state; // not counted while running
	uint8_t unused_32[4];
};
static_assert(sizeof(mirror_group_data) == SIZEOF_STRUCT_MIRROR_GROUP_DATA);
static_assert(offsetof(mirror_group_data, location) == 4 && offsetof(mirror_group_data, lifetime) == 16);
static_assert(offsetof(mirror_group_data, decals_left) == 24 && offsetof(mirror_group_data, state) == 28);

struct new_mirror_group_data
{
	int16_t group;
	world_point3d location;
	int32_t lifetime;
	int16_t startup_transition_time;
	int16_t ending_transition_time;
};

// What mirrors need of modules built elsewhere: putting out the fire of a
// cell when a mirror of a mirrored (flame) group ends. Null: nothing.
struct mirror_group_hooks
{
	void (*extinguish_fire_cell)(int32_t cell_x, int32_t cell_y);
};
void install_mirror_group_hooks(const mirror_group_hooks *hooks);

// Lifecycle (safe to call again: the array is allocated once).
void initialize_mirror_groups(void);
void initialize_mirror_groups_for_new_map(void);
void dispose_mirror_groups_for_map(void);
data_array *get_mirror_group_data_array(void);
mirror_group_data *get_mirror_group(int16_t mirror_index);

// NONE when every slot is used, or when the group is not a used local
// projectile group.
int16_t new_mirror_group(const new_mirror_group_data *data);
void end_mirror_group(int16_t mirror_index);
// Decals under a new particle of the group, at each of its mirrors.
void issue_mirror_group_effects(int16_t group_index, const world_point3d *offset);
void delete_mirror_groups_of_local_projectile_group(int16_t group_index);

// One game tick of every mirror.
void update_mirror_groups(void);
// The local projectile group the mirror shows, null when it is gone.
const local_projectile_group_data *get_mirror_group_shown_group(const mirror_group_data *mirror);
