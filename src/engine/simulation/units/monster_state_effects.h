// What a unit's actions show besides its sequences: the state effects (small
// projectile groups played when a unit is drained, knocked down, dying or
// held), the state overlay (a timed copy of the unit's body carried on it),
// afterimages of fast units, footprints and splashes, and the wandering of a
// confused unit. Also the point a unit backs off to, and the calls into
// modules built above the units, through `monster_movement_hooks`.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"

struct object_data;

enum
{
	NUMBER_OF_MONSTER_STATE_EFFECTS = 14,
	AFTERIMAGE_TICKS = 60,
	// How far a backing-off unit heads away, and the repulsion's reach in cells.
	MONSTER_RETREAT_DISTANCE = 4096,
	MONSTER_RETREAT_SEARCH_CELLS = 21,
	CONFUSED_WANDER_DISTANCE = 512,
	// How long each overlay lasts.
	DRAINED_OVERLAY_TICKS = 75,
	DYING_OVERLAY_TICKS = 45,
	KNOCKED_DOWN_OVERLAY_TICKS = 30
};

// State effect entries.
enum
{
	_state_effect_drain_start = 0,
	_state_effect_draining = 1,
	_state_effect_knocked_down_start = 2,
	_state_effect_knocked_down = 3,
	_state_effect_unused_4 = 4,
	_state_effect_dying_start = 5,
	_state_effect_dying = 6,
	_state_effect_hurt_while_dying = 7,
	_state_effect_died_while_dying = 8,
	_state_effect_arrival_1 = 9,
	_state_effect_departure_1 = 10,
	_state_effect_arrival_2 = 11,
	_state_effect_departure_2 = 12,
	_state_effect_held = 13
};

// State overlay kinds (the low three bits of the body's permutation byte).
enum
{
	_state_overlay_normal = 0,
	_state_overlay_dying = 1,
	_state_overlay_knocked_down = 2,
	STATE_OVERLAY_KIND_MASK = 7
};

// What movement asks of modules built above the units; a null entry does
// nothing.
struct monster_movement_hooks
{
	// A unit that walked off the map leaves play as if removed (died = false).
	void (*run_monster_died_procedures)(int16_t monster_index, bool died);
	// The route a map action gave a unit has ended.
	void (*map_action_succeeded)(int16_t map_action_identifier);
};
struct monster_data;
// Tells the map action that commanded the unit that its order succeeded.
void report_monster_map_action_success(const monster_data *monster);
void install_monster_movement_state_hooks(const monster_movement_hooks *hooks);
const monster_movement_hooks *get_monster_movement_state_hooks(void);

tag get_monster_state_effect_tag(int16_t entry);
// Fills the table from the loaded projectile groups (NONE where a tag does not load).
void load_monster_state_effects(void);
int16_t get_monster_state_effect(int16_t entry);
void play_monster_state_effect(int16_t monster_index, int16_t entry);
void apply_monster_state_overlay(int16_t monster_index, int16_t kind, int16_t ticks);
// The overlay a unit shows as it enters an action: knocked down, dying, or
// drained again while still showing one.
void show_monster_action_state_overlay(int16_t monster_index, int8_t action);
// Deletes the overlay the unit's body carries (and its effect), if any.
void remove_monster_state_overlay(int16_t monster_index);
// A body whose overlay has run out forgets it.
void forget_finished_monster_state_overlay(int16_t monster_index);
// The same for a body already in hand (every unit asks once a tick).
void forget_finished_body_overlay(object_data *body);

// A 60-tick copy of the unit's body left where it stands.
void leave_monster_afterimage(int16_t monster_index);
void leave_monster_ground_mark(int16_t object_index, int16_t terrain_type);
void wander_confused_monster(int16_t monster_index);

// A point 4096 units away from the units near u (and from q when given);
// false when nothing pushed the unit (the point then lies along +x).
bool compute_monster_retreat_point(
	int16_t monster_index, const world_point2d *from, world_point2d *point, uint16_t *facing);
