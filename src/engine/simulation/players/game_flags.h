// Game flags: what team games are played for. A flag is a world object made
// from a map marker: a fixed flag that teams capture by standing near it
// (anybody's, or a team's own flag that the others must take), or a ball (a
// dormant projectile) that units push around and carry over a team's goal
// line. The module keeps the flags in the "flag" data array, decides each
// flag's controlling team from the units around it, colours the flag after
// its controller, counts flags per team for the score pass and turns a ball
// into a projectile while it moves.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/data.h"
#include "engine/data/world.h"

struct marker_data;
struct object_damage_record;
struct projectile_damage_definition;

enum
{
	MAXIMUM_GAME_FLAGS_PER_MAP = 32,
	MAXIMUM_FLAG_TEAM_AREAS = 16,
	// Units within this distance of a flag take part in deciding who holds it.
	GAME_FLAG_CAPTURE_RADIUS = 2560,
	// The capture radius of the scoring type below.
	GAME_FLAG_STAMPEDE_CAPTURE_RADIUS = 2048,
	GAME_FLAG_STAMPEDE_NET_GAME_TYPE = 10,
	// With the hold option a flag counts once held this long.
	GAME_FLAG_HOLD_TICKS = 180
};

enum : int16_t
{
	_game_flag_fixed = 0,
	_game_flag_ball = 1
};

// `game_flag_data` flags.
enum : uint16_t
{
	// A ball that a team takes leaves play (its marker's flag 0x2).
	_game_flag_removed_when_taken_flag = 0x1,
	// Copied from its marker's flag 0x1.
	_game_flag_marker_flag_0x1 = 0x2
};

// Marker flags a flag's marker carries.
enum : uint32_t
{
	_flag_marker_flag_0x1 = 0x1,
	_flag_marker_removed_when_taken_flag = 0x2
};

// Options of the score pass (`update_flag_owners`).
enum : uint32_t
{
	// Objective units at a flag their team may score at leave the map and
	// score; balls score at goal lines.
	_flag_units_score_option = 0x1,
	// A flag counts for every team present.
	_flag_counts_for_every_team_present_option = 0x2,
	// An abandoned flag stays with its last controller.
	_flag_abandoned_flag_stays_option = 0x4,
	// A flag counts once held for GAME_FLAG_HOLD_TICKS.
	_flag_must_be_held_option = 0x8,
	// Every flag must be held.
	_flag_every_flag_must_be_held_option = 0x10
};

// Object flags of a ball's object.
enum : uint32_t
{
	_game_flag_ball_object_flags = 0x500000
};

// Announcer sounds the flags play.
enum : int16_t
{
	_sound_flag_captured = 11,
	_sound_flag_lost = 12,
	_sound_flag_taken_from_us = 13,
	_sound_ball_captured = 14,
	_sound_ball_lost = 15,
	_sound_ball_taken_from_us = 16,
	_sound_we_scored_a_goal = 23,
	_sound_they_scored_a_goal = 24
};

// One flag (a slot of "flag"). The marker is kept as its place in the map's
// marker list: the record lives in a slot array, which has no room for a
// pointer of this platform.
struct game_flag_data
{
	int16_t identifier;
	int16_t kind;
	uint16_t flags;
	int16_t unused_6;
	int16_t object_index;
	int16_t projectile_index; // a ball's projectile definition; NONE for a fixed flag
	int16_t controlling_team;
	int16_t last_controlling_team;
	int16_t marker_team;
	int16_t owner_team; // NONE: anybody may capture it
	int32_t marker_index;
	int32_t ticks_controlled;
	int32_t unused_28;
};
static_assert(sizeof(game_flag_data) == 32);
static_assert(offsetof(game_flag_data, object_index) == 8 && offsetof(game_flag_data, marker_index) == 20);

// A team's goal line, in world units.
struct flag_team_area
{
	int16_t flags; // 0x1: set
	int16_t unused_2;
	world_point2d line[2];
};
static_assert(sizeof(flag_team_area) == 20);

// What the flags call in modules built beside them. Null entries do nothing.
struct game_flag_hooks
{
	void (*queue_game_sound)(int16_t sound);
	// A scoring unit leaves the map (mode 1).
	void (*deactivate_monster_marker)(int16_t monster_index, int16_t mode);
};
void install_game_flag_hooks(const game_flag_hooks *hooks);
const game_flag_hooks *get_game_flag_hooks(void);

// Lifecycle: allocates "flag" (and puts the flags' answer into the
// projectiles' hooks); readies it with cleared globals for every map.
void initialize_game_flags(void);
void initialize_game_flags_for_new_map(void);
void dispose_game_flags_for_map(void);
data_array *get_game_flag_data_array(void);

game_flag_data *get_game_flag(int16_t flag_index);
game_flag_data *get_game_flag_if_used(int16_t flag_index);

// Makes a flag of the marker's object; false when the marker has no object,
// its palette entry names a team without members, or the array is full.
bool new_game_flag(marker_data *marker, int16_t owner_team);
bool set_team_flag_area(int16_t team_index, int16_t point_count, const world_point2d *points);
const flag_team_area *get_team_flag_area(int16_t team_index);

// The score pass over the flags: `counts` (16 teams) gets each team's flags;
// true when every flag is held as the options ask.
bool update_flag_owners(int16_t *counts, uint32_t options, int32_t elapsed_ticks);

// Damage reaching a flag's object: only a ball moves.
void damage_flag_object(
	const projectile_damage_definition *damage, const object_damage_record *record, int16_t flag_index);
// A ball's object that came to rest is a flag object again.
void restore_flag_object(int16_t object_index);
// A unit pushes a ball; false unless the object is a ball flag's.
bool kick_flag_object(int16_t monster_index, int16_t object_index, int16_t strength);

int16_t get_number_of_flag_teams(void);
int16_t get_number_of_neutral_flags(void);
int16_t get_number_of_game_flags(void);
void remove_game_flag(int16_t flag_index);
void set_flag_controlling_team(int16_t flag_index, int16_t team_index);
// Who holds the flag now (NONE when contested); `team_bits` gets the teams
// present.
int16_t get_flag_controlling_team(int16_t flag_index, uint32_t options, uint32_t *team_bits);
// The flag whose object this is, or NONE.
int16_t find_game_flag_by_object(int16_t object_index);
// The capture radius of the game being played.
int32_t get_game_flag_capture_radius(void);
