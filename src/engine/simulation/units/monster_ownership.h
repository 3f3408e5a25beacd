// How commands, map actions and the simulation change a unit's relation to
// the world: picking up what lies on the ground (rounds of its ammunition,
// items it carries), handing the unit to another player, bringing a unit
// marker's unit onto the map or taking it off with an arrival or departure
// effect, and hiding a unit from the other side.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

struct monster_attack_definition;

// Answer bits of `monster_can_pick_up_object`.
enum : uint16_t
{
	_pick_up_allowed_bit = 0x1,
	_pick_up_game_flag_bit = 0x2,
	_pick_up_ammunition_bit = 0x4,
	_pick_up_expiry_form_bit = 0x8
};

// Arrival effects (NONE: none).
enum
{
	_arrival_projectile_group = 0,
	_arrival_materialize_short = 1, // 30 ticks
	_arrival_materialize_long = 2 // 60 ticks
};

// Departure effects (NONE: none).
enum
{
	_departure_projectile_group = 0,
	_departure_vanish_short = 1, // 30 ticks
	_departure_vanish_long = 2, // 60 ticks
	_departure_plain_copy = 3 // shown 30..59 ticks
};

enum
{
	_game_sound_unit_lost = 19,
	_game_sound_unit_gained = 20,
	// Object flags of these operations.
	_object_picked_up_at_once_flag = 0x100000,
	_object_hidden_flag = 0x200000,
	_object_hidden_to_own_side_flag = 0x10000000,
	_object_hidden_to_other_side_flag = 0x20000000,
	// The state effects the arrival and departure copies end with.
	_state_effect_arrival_short = 9,
	_state_effect_departure_short = 10,
	_state_effect_arrival_long = 11,
	_state_effect_departure_long = 12
};

// What these operations need of modules built beside them. A null entry does
// nothing.
struct monster_ownership_hooks
{
	void (*queue_game_sound)(int16_t sound_index);
	// Runs the monster_died procedures for a unit that leaves play.
	void (*monster_died)(int16_t monster_index, bool died);
	// A unit ordered by a map action has done what it was told.
	void (*map_action_succeeded)(int16_t map_action_identifier);
};
void install_monster_ownership_hooks(const monster_ownership_hooks *hooks);
const monster_ownership_hooks *get_monster_ownership_hooks(void);

uint16_t monster_can_pick_up_object(int16_t monster_index, int16_t object_index, int16_t object_identifier);
uint16_t monster_pick_up_object(int16_t monster_index, int16_t object_index);
void change_monster_owner(int16_t monster_index, int16_t player_index, bool quiet);
int16_t activate_monster_marker(int16_t marker_identifier, int16_t arrival_effect);
void deactivate_monster_marker(int16_t marker_identifier, int16_t departure_effect);
void set_monster_hidden(int16_t monster_index, bool hide);

// Whether the object lies within the unit's reach: less than
// MONSTER_PICK_UP_REACH world units from it, horizontally, whatever their
// sizes; an object taken at once (_object_picked_up_at_once_flag) is never
// walked up to.
enum
{
	MONSTER_PICK_UP_REACH = 257
};
bool monster_object_is_in_reach(int16_t monster_index, int16_t object_index);
// The pick-up order: whether the unit's chosen object still lies there, may
// be taken and is within reach; and the pick-up action's key frame, which
// takes it and tells the ordering map action.
bool monster_pick_up_object_within_reach(int16_t monster_index);
void monster_pick_up_key_frame(int16_t monster_index);

// A carried artifact's own attack: the attack while the artifact overrides
// its carrier's attacks and, when it counts uses, has uses left (null
// otherwise); and one use spent when it fires, which discards an artifact
// that goes when used up as a throw would.
const monster_attack_definition *get_carried_artifact_attack(int16_t monster_index);
void spend_carried_artifact_use(int16_t monster_index);

// The 'mons' values these operations read (docs/simulation/units.md).
int16_t get_monster_definition_carry_class(int16_t monster_definition_index);
int16_t get_monster_definition_maximum_ammunition(int16_t monster_definition_index);
