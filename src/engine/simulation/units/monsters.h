// Units: every unit of the world is one `monster_data` in the "monster" data
// array. The record ties a unit's body (a world object of owner type 2) to
// its unit and monster definitions, its team and owner, what it is doing,
// where it goes and what it fights. Units come from the map's unit markers;
// inside one machine a unit is its slot index, in commands and scripts its
// 16-bit slot identifier.
//
// The one record of the unit, as every part of the simulation reads it. Two
// names the older descriptions use map onto it: the 16-bit "display flags"
// are `extra_flags` (0x4000 routed: friendly with nobody; 0x800 objective:
// scores at flags; 0x8000 an attack is committed: attack orders wait; 0x100
// confused and 0x4000 routed: not commandable; 0x200 and 0x400 order
// options), the "renamed bit" is a non-empty `name`, the "commanding issuer"
// is `map_action_identifier`, the "formation serial" is `formation_group`,
// the "battles survived" is `rank` and the "name choice" is `name_index`.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/data.h"
#include "engine/data/game_data.h"
#include "engine/data/world.h"

struct marker_data;
struct marker_palette_entry;

enum
{
	MAXIMUM_MONSTERS_PER_MAP = 400,
	MAXIMUM_WAYPOINTS_PER_MONSTER = 4,
	MONSTER_NAME_LENGTH = 17,
	NUMBER_OF_MONSTER_DATA_FLAGS = 32,
	NUMBER_OF_MONSTER_EXTRA_FLAGS = 16,
	NUMBER_OF_MONSTER_DISPLAY_DIRTY_FLAGS = 8,
	MAXIMUM_MONSTER_EXPERIENCE = 127,
	// Units stamp their sight and think once every this many ticks.
	MONSTER_THINKING_PERIOD = 64,
	// The camera interest of a unit's body.
	MONSTER_OBJECT_IMPORTANCE = 25
};
static_assert(NUMBER_OF_MONSTER_DATA_FLAGS <= LONG_BITS);
static_assert(NUMBER_OF_MONSTER_DISPLAY_DIRTY_FLAGS <= 8);

// Actions (the per-tick update gives them their meaning).
enum : int8_t
{
	_monster_action_idle = 1,
	_monster_action_moving = 4,
	_monster_action_dying = 13,
	NUMBER_OF_MONSTER_ACTIONS = 16
};

// `flags`.
enum : uint32_t
{
	_monster_has_target_flag = 0x00000001,
	_monster_has_waypoints_flag = 0x00000002,
	_monster_has_ordered_target_flag = 0x00000004,
	_monster_has_valid_target_index_flag = 0x00000008,
	_monster_targets_location_flag = 0x00000010,
	_monster_needs_movement_update_flag = 0x00000020,
	_monster_stop_requested_flag = 0x00000040,
	_monster_is_avoiding_obstacle_flag = 0x00000080,
	_monster_target_is_near_flag = 0x00000100,
	_monster_has_looped_waypoints_flag = 0x00000200,
	_monster_has_back_and_forth_looped_waypoints_flag = 0x00000400,
	_monster_is_going_back_flag = 0x00000800,
	_monster_has_final_facing_flag = 0x00001000,
	_monster_has_fired_flag = 0x00002000,
	_monster_is_picking_up_flag = 0x00004000,
	_monster_target_unaimed_flag = 0x00008000,
	_monster_attack_blocked_flag = 0x00010000,
	_monster_is_repositioning_flag = 0x00020000,
	_monster_repositioning_leg_flag = 0x00040000,
	_monster_avoids_target_flag = 0x00080000,
	_monster_is_backing_off_flag = 0x00100000,
	_monster_prefers_ranged_attack_flag = 0x00200000,
	_monster_flag_0x400000 = 0x00400000,
	_monster_flag_0x800000 = 0x00800000,
	_monster_flag_0x1000000 = 0x01000000,
	_monster_flag_0x2000000 = 0x02000000,
	// The names the actions use for four of the bits above.
	_monster_stands_ground_flag = _monster_flag_0x400000,
	_monster_wants_special_ability_flag = _monster_flag_0x800000,
	_monster_uses_special_ability_flag = _monster_flag_0x1000000,
	_monster_has_celebrated_flag = _monster_flag_0x2000000,
	_monster_state_is_lasting_flag = 0x04000000,
	_monster_is_player_commanded_flag = 0x08000000,
	_monster_is_uncontrollable_flag = 0x10000000,
	_monster_is_retaliating_flag = 0x20000000,
	_monster_is_inactive_flag = 0x40000000,
	_monster_holds_position_flag = 0x80000000
};

// `extra_flags`.
enum : uint16_t
{
	_monster_moved_flag = 0x0001,
	_monster_has_no_sight_flag = 0x0002,
	_monster_is_hidden_flag = 0x0004,
	_monster_ignores_targets_flag = 0x0008,
	_monster_is_not_targeted_flag = 0x0010,
	_monster_target_unreachable_flag = 0x0020,
	_monster_passes_on_left_flag = 0x0040,
	_monster_is_confused_flag = 0x0100,
	_monster_ignores_models_flag = 0x0200,
	_monster_runs_flag = 0x0400,
	_monster_is_objective_flag = 0x0800,
	_monster_palette_flag_a = 0x1000,
	_monster_palette_flag_b = 0x2000,
	_monster_is_routed_flag = 0x4000,
	_monster_attack_committed_flag = 0x8000
};

// `display_dirty_flags`.
enum : uint8_t
{
	_monster_name_changed_flag = 0x01,
	_monster_experience_changed_flag = 0x02,
	_monster_carried_object_changed_flag = 0x08,
	_monster_state_overlay_changed_flag = 0x20,
	_monster_ammunition_changed_flag = 0x80,
	_monster_display_all_dirty = 0xFF
};

// Unit marker palette entry flags.
enum : int16_t
{
	_unit_palette_uncontrollable_flag = 0x1,
	_unit_palette_tradable_flag = 0x2,
	_unit_palette_takes_initializer_flag = 0x4,
	_unit_palette_needs_initializer_flag = 0x8,
	_unit_palette_flag_a = 0x10,
	_unit_palette_flag_b = 0x20
};

// Unit marker flags.
enum : uint32_t
{
	_unit_marker_hidden_flag = 0x1,
	_unit_marker_placed_dead_flag = 0x4,
	_unit_marker_off_map_flag = 0x8, // starts off the map; its sight is permanent
	_unit_marker_objective_flag = 0x10
};

// Monster definition flags the unit's creation reads.
enum : uint32_t
{
	_monster_definition_bobs_flag = 0x4,
	_monster_definition_does_not_bounce_flag = 0x10,
	_monster_definition_is_not_targeted_flag = 0x800,
	_monster_definition_undimmed_flag = 0x2000,
	_monster_definition_no_collisions_flag = 0x10000
};

// Raw object flags a unit's body gets at creation (the object module names
// the ones it reads itself).
enum : uint32_t
{
	_unit_object_flag_0x400000 = 0x400000,
	_unit_object_flag_0x4000000 = 0x4000000,
	_unit_object_flag_0x8000000 = 0x8000000,
	// Cleared in each thinking turn.
	_unit_object_flag_0x2000000 = 0x2000000
};

struct monster_data
{
	int16_t identifier;
	int8_t rank;
	int8_t name_index;
	uint32_t flags;
	int8_t monster_definition_index;
	int16_t unit_definition_index;
	uint8_t blocked_neighbour_mask;
	int8_t heading_countdown;
	uint16_t impassable_terrain_mask;
	int8_t team_index;
	int8_t owner_player_index;
	int8_t action;
	int8_t action_parameter;
	int8_t ammunition_count;
	uint8_t display_dirty_flags;
	uint16_t facing;
	int16_t action_counter;
	int16_t path_index;
	int16_t distance_to_destination;
	int8_t waypoint_count;
	int8_t waypoint_index;
	world_point2d waypoints[MAXIMUM_WAYPOINTS_PER_MONSTER];
	world_point2d destination;
	uint16_t extra_flags;
	uint16_t final_facing;
	int16_t target_monster_index;
	int16_t action_timer;
	int16_t lead_ticks;
	uint16_t launch_elevation;
	int16_t launch_speed;
	int16_t carried_object_index;
	world_point2d target_point;
	int16_t target_point_z;
	char name[MONSTER_NAME_LENGTH + 1];
	int16_t avoided_obstacle_index;
	int16_t pick_up_object_index;
	int16_t pick_up_object_identifier;
	int8_t experience;
	int16_t last_aggressor_index;
	int16_t map_action_identifier;
	int16_t object_index;
	int16_t artifact_index;
	// Memory only: the private state of the unit's ambient-life action.
	void *ambient_action_data;
	int16_t mana;
	int16_t speed;
	int16_t formation_group;
	int16_t formation_slot;
	int16_t formation_index;
	uint16_t formation_facing;
	int16_t confusion_timer;
	int16_t confusion_effect_index;
};
// The record lives only in memory (commands carry identifiers, saved games
// carry the data array image): sized for this platform's 8-byte pointer.
enum
{
	SIZEOF_STRUCT_MONSTER_DATA = 160
};
static_assert(offsetof(monster_data, identifier) == 0, "a data array slot starts with its identifier");
static_assert(alignof(monster_data) == alignof(void *) && offsetof(monster_data, ambient_action_data) == 136);

typedef void (*monster_died_procedure)(int16_t monster_index, bool died);

// Lifecycle.
void initialize_monsters(void);
void initialize_monsters_for_new_map(void);
void dispose_monsters_for_map(void);
data_array *get_monster_data_array(void);

// Puts the game's unit procedures into the marker type table's unit row, so
// that placing the map's markers makes its units (a program that plays maps
// calls it once; the editor puts its own there).
void install_unit_marker_procedures(void);

void add_unit_palette_entry(marker_palette_entry *entry);
int16_t new_monster_from_marker(marker_data *marker);
void delete_monster(int16_t monster_index, bool died);
// Deletes the unit of a unit marker (the row's destructor).
void delete_monster_for_marker(int16_t monster_index);

// The units' array. The accessors below read it in place: every unit asks
// them many times a tick.
extern data_array monster_array;
// A used slot, or a halt.
inline monster_data *get_monster_data(int16_t monster_index)
{
	return static_cast<monster_data *>(get_datum(&monster_array, monster_index));
}
// A used slot or null; an index outside the array halts.
inline monster_data *get_monster_data_if_used(int16_t monster_index)
{
	return static_cast<monster_data *>(get_datum_if_used(&monster_array, monster_index));
}
int16_t get_monster_count(void);

// At most 8; run in registration order by delete_monster.
void register_monster_died_procedure(monster_died_procedure procedure);
void call_monster_died_procedures(int16_t monster_index, bool died);

void assign_fresh_monster_identifier(int16_t monster_index);
void translate_monster_indices_to_identifiers(const int16_t *indices, int16_t *identifiers, int16_t count);
int16_t translate_monster_identifiers_to_indices(const int16_t *identifiers, int16_t *indices, int16_t count);

int16_t remove_dying_monsters_from_list(int16_t *indices, int16_t count);
int16_t remove_flagged_monsters_from_list(int16_t *indices, int16_t count, uint32_t mask);
int16_t remove_player_commanded_monsters_from_list(int16_t *indices, int16_t count);
int16_t remove_inactive_monsters_from_list(int16_t *indices, int16_t count);

// The common step every part uses to drop a unit's target.
void clear_monster_target(monster_data *monster);
// Switching actions and the per-tick handlers are in monster_actions.
void set_monster_action(int16_t monster_index, int8_t action, int8_t parameter);

// The per-tick update, in the tick order of docs/simulation/README.md. Today the
// thinking pass: the sight swap at every 64th tick, and each active unit
// stamps its sight in the tick whose time modulo 64 is its slot modulo 64.
void update_monsters(void);
