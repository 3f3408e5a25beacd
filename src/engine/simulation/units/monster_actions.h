// Unit actions and movement: what a unit does each tick. A unit always does
// exactly one action; `set_monster_action` is the only way into one and
// `choose_next_monster_action` decides what follows. Moving units walk toward
// their steering point (`destination`, set by the path code) one animation
// frame at a time, turn at their type's turn rate, are held apart from other
// solid objects and kept off impassable terrain and the map's border band, and
// run their routes of waypoints (once, looped, or back and forth).
#pragma once

#include <cstdint>

#include "engine/data/world.h"

struct monster_data;

enum : int8_t
{
	_monster_action_celebrate = 2,
	_monster_action_taunt = 3,
	_monster_action_turn = 5,
	_monster_action_pursue = 6,
	_monster_action_aim = 7,
	_monster_action_attack = 8,
	_monster_action_brace = 9,
	_monster_action_pick_up = 10,
	_monster_action_drain = 11,
	_monster_action_held = 12,
	_monster_action_knocked_down = 14,
	_monster_action_flinch = 15
};

// Action parameters.
enum : int8_t
{
	_monster_move_runs = 19,
	_monster_move_alternate_gait = 20,
	_monster_dying_falling = 21,
	_monster_dying_dead = 22,
	_monster_down_falling = 23,
	_monster_down_lying = 24,
	_monster_down_rising = 25,
	_monster_idle_first = 26,
	_monster_idle_to_first = 27,
	_monster_idle_second = 28,
	_monster_idle_to_second = 29
};

// Monster definition sequence slots the actions play.
enum
{
	_monster_sequence_idle = 0,
	_monster_sequence_move = 1,
	_monster_sequence_blocked = 3,
	_monster_sequence_turn = 4,
	_monster_sequence_brace = 5,
	_monster_sequence_hurt = 6,
	_monster_sequence_pick_up = 7,
	_monster_sequence_celebrate = 9,
	_monster_sequence_picture = 8, // the unit's picture on the status bar
	_monster_sequence_idle_to_second = 10,
	_monster_sequence_second_idle = 11,
	_monster_sequence_idle_to_first = 12,
	_monster_sequence_run = 13,
	_monster_sequence_item_picture = 14, // its ammunition or carried item there
	_monster_sequence_pursue = 15,
	_monster_sequence_taunt = 16,
	_monster_sequence_alternate_gait = 17
};

// Monster definition flags movement reads.
enum : uint32_t
{
	_monster_definition_steps_every_tick_flag = 0x1,
	_monster_definition_no_ground_marks_flag = 0x4,
	_monster_definition_no_model_collisions_flag = 0x8,
	_monster_definition_not_solid_while_moving_flag = 0x4000,
	_monster_definition_leaves_afterimages_flag = 0x8000
};

// Results of check_monster_movement_collisions.
enum : uint32_t
{
	_movement_hit_object = 0x4,
	_movement_hit_second_object = 0x8,
	_movement_position_corrected = 0x10,
	_movement_reached_border = 0x20,
	_movement_either_does_not_bounce = 0x40,
	_movement_changed_cell = 0x80,
	_movement_entered_media = 0x100,
	_movement_left_media = 0x200
};

enum
{
	// Nothing of a unit comes nearer the map's edge than this.
	MONSTER_BORDER_BAND = 992,
	// A leg shorter than this has arrived.
	MONSTER_ARRIVAL_DISTANCE = 85,
	// Extra reach between two solid objects.
	MONSTER_COLLISION_MARGIN = 85,
	// Animation frames a unit may stay blocked before it shows it.
	MONSTER_BLOCKED_FRAMES = 30,
	MONSTER_HEADING_PERIOD = 15
};

// Object flag of a unit standing blocked.
enum : uint32_t
{
	_object_blocked_flag = 0x800000
};

// Installs the movement's answers into the path code's steering hooks.
void install_monster_movement_hooks(void);

void set_monster_action(int16_t monster_index, int8_t action, int8_t parameter);
void choose_next_monster_action(int16_t monster_index);
void start_monster_taunt(int16_t monster_index);
void start_monster_celebration(int16_t monster_index);
void start_monster_movement_action(int16_t monster_index, int8_t parameter);

// The acting pass of one active unit in this tick.
void update_monster_actions(int16_t monster_index);
// The same for the unit's record already in hand (the pass over every unit).
void update_present_monster_actions(int16_t monster_index, monster_data *monster);

void follow_monster_waypoints(int16_t monster_index);
void move_monster(int16_t monster_index);
uint32_t check_monster_movement_collisions(int16_t object_index);
void finish_movement_leg(int16_t monster_index);
void advance_looped_waypoints(int16_t monster_index);
bool monsters_ignore_each_other(int16_t monster_a, int16_t monster_b);

// Values of the unit type movement reads: the turn rate (angle per animation
// tick, 'mons' offset 108; 0 turns at once) and the speed factor of a terrain
// type (one byte per type at offset 92).
int16_t get_monster_definition_turn_rate(int16_t monster_definition_index);
int32_t get_monster_definition_terrain_factor(int16_t monster_definition_index, int16_t terrain_type);
