// The seventeen command verbs: what each record carries after its header, how
// players and scripts issue them, and what executing one does to units,
// players and teams. A player's order (issuer -1) goes out through the
// outgoing queue and comes back through the incoming queue stamped with the
// tick at which every machine executes it; scripts and the engine's own
// helpers (any other issuer) have their record executed at once. Records come
// from peers and recordings as well: every field is checked before anything
// acts on it, and a record that fails is dropped with error 10.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/world.h"
#include "engine/simulation/commands.h"
#include "engine/simulation/groups/formations.h"

enum command_verb : int8_t
{
	_null_command,
	_sync_command,
	_general_command,
	_movement_command,
	_target_command,
	_attack_location_command,
	_pick_up_command,
	_rename_command,
	_rotation_command,
	_player_departure_command,
	_chat_command,
	_detach_command,
	_unit_adjustment_command,
	_sketch_command,
	_ally_command,
	_preset_selection_command,
	_formation_data_command,
	NUMBER_OF_COMMAND_VERBS
};

enum
{
	MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND = 30,
	MAXIMUM_POINTS_PER_SKETCH_COMMAND = 20,
	MAXIMUM_CHAT_COMMAND_LENGTH = 49,
	// The issuer of a player's order.
	PLAYER_COMMAND_ISSUER = -1
};

// The flag bits each verb allows.
enum : int16_t
{
	_command_sync_flags = 0,
	_command_general_flags = 0,
	_command_movement_flags = 0x7F,
	_command_target_flags = 0x1F,
	_command_attack_location_flags = 0x3,
	_command_pick_up_flags = 0,
	_command_rename_flags = 0,
	_command_rotation_flags = 0,
	_command_chat_flags = 0x1,
	_command_detach_flags = 0,
	_command_unit_adjustment_flags = 0,
	_command_sketch_flags = 0x3,
	_command_ally_flags = 0,
	_command_preset_selection_flags = 0
};

// Movement flags.
enum : int16_t
{
	_movement_facings_follow_incoming_leg_flag = 0x01,
	_movement_goes_back_and_forth_flag = 0x02,
	_movement_keeps_attack_state_flag = 0x04,
	_movement_in_formation_flag = 0x08,
	_movement_has_final_facing_flag = 0x10,
	_movement_runs_flag = 0x20,
	_movement_returns_to_centre_flag = 0x40
};

// Target flags.
enum : int16_t
{
	_target_prefers_ranged_attack_flag = 0x01,
	_target_sets_0x800000_flag = 0x02,
	_target_spares_retaliating_flag = 0x04,
	_target_nearest_flag = 0x08,
	_target_spares_busy_flag = 0x10
};

// Attack-location flags.
enum : int16_t
{
	_attack_location_sets_0x800000_flag = 0x01,
	_attack_location_ignores_models_flag = 0x02
};

// Chat and sketch flags.
enum : int16_t
{
	_chat_to_team_only_flag = 0x1,
	_sketch_opens_overhead_map_flag = 0x1,
	_sketch_clears_flag = 0x2
};

enum general_command_type : int16_t
{
	_general_command_stop,
	_general_command_scatter,
	_general_command_retreat,
	_general_command_special_ability,
	_general_command_stand_ground,
	_general_command_taunt,
	_general_command_pause,
	NUMBER_OF_GENERAL_COMMAND_TYPES
};

// The data blocks of the verbs, in host order once decoded.
struct sync_command_data
{
	int16_t flags;
	int16_t reserved;
	uint32_t random_seed;
	int32_t verification_time;
};
static_assert(sizeof(sync_command_data) == 12);
inline constexpr bs_data sync_command_data_bs_data[] = {_bs_array_start, 1, _2byte, 2, _4byte, _4byte, _bs_array_end};

struct general_command_data
{
	int16_t flags;
	int16_t type;
};
inline constexpr bs_data general_command_data_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, _bs_array_end};

struct movement_command_data
{
	int16_t flags;
	int16_t formation_index;
	uint16_t facing;
	int16_t reserved;
};
static_assert(sizeof(movement_command_data) == 8);
inline constexpr bs_data movement_command_data_bs_data[] = {
	_bs_array_start, 1, _2byte, _2byte, _2byte, 2, _bs_array_end};

struct target_command_data
{
	int16_t flags;
};
inline constexpr bs_data flags_command_data_bs_data[] = {_bs_array_start, 1, _2byte, _bs_array_end};

struct attack_location_command_data
{
	int16_t flags;
	int16_t reserved;
	int32_t x, y, z;
};
static_assert(sizeof(attack_location_command_data) == 16);
inline constexpr bs_data attack_location_command_data_bs_data[] = {
	_bs_array_start, 1, _2byte, 2, _4byte, _4byte, _4byte, _bs_array_end};

struct pick_up_command_data
{
	int16_t flags;
	int16_t reserved;
	int16_t object_index;
	int16_t object_identifier;
};
static_assert(sizeof(pick_up_command_data) == 8);
inline constexpr bs_data pick_up_command_data_bs_data[] = {
	_bs_array_start, 1, _2byte, 2, _2byte, _2byte, _bs_array_end};

struct rotation_command_data
{
	int16_t flags;
	uint16_t angle;
	int32_t x, y;
};
static_assert(sizeof(rotation_command_data) == 12);
inline constexpr bs_data rotation_command_data_bs_data[] = {
	_bs_array_start, 1, _2byte, _2byte, _4byte, _4byte, _bs_array_end};

struct detach_command_data
{
	int16_t flags;
	int16_t player_index;
};

struct ally_command_data
{
	int16_t flags;
	int16_t reserved;
	int16_t team_indices[2];
};
static_assert(sizeof(ally_command_data) == 8);
inline constexpr bs_data ally_command_data_bs_data[] = {_bs_array_start, 1, _2byte, 2, _2byte, _2byte, _bs_array_end};

struct preset_selection_command_data
{
	int16_t flags;
	int16_t preset_index;
};

inline constexpr bs_data identifier_bs_data[] = {_bs_array_start, 1, _2byte, _bs_array_end};
inline constexpr bs_data waypoint_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, _bs_array_end};
// Sketch points travel as they are.
inline constexpr bs_data sketch_point_bs_data[] = {_bs_array_start, 1, 2, _bs_array_end};

// Builders that only return the record.
command_header *build_null_command(command_buffer *buffer);
command_header *build_player_departure_command(command_buffer *buffer, int16_t player_index);
command_header *build_sync_command(command_buffer *buffer);

// Issuers: unit arguments are slot indices. Issuer -1 queues the record
// outgoing (the answer is whether it was queued); any other issuer executes it
// at once (the answer is true).

bool issue_sync_command(void);
bool issue_general_command(int16_t issuer, const general_command_data *data, int16_t count, const int16_t *units);
bool issue_movement_command(int16_t issuer, const movement_command_data *data, int16_t count, const int16_t *units,
	int16_t waypoint_count, const world_point2d *waypoints);
bool issue_target_command(int16_t issuer, const target_command_data *data, int16_t aggressor_count,
	const int16_t *aggressors, int16_t target_count, const int16_t *targets);
bool issue_attack_location_command(
	int16_t issuer, const attack_location_command_data *data, int16_t count, const int16_t *units);
bool issue_pick_up_command(int16_t issuer, const pick_up_command_data *data, int16_t count, const int16_t *units);
bool issue_rename_command(int16_t issuer, int16_t flags, int16_t count, const int16_t *units, const char *name);
bool issue_rotation_command(int16_t issuer, const rotation_command_data *data, int16_t count, const int16_t *units);
bool issue_chat_command(int16_t flags, const char *text);
bool issue_detach_command(int16_t issuer, const detach_command_data *data, int16_t count, const int16_t *units);
bool issue_unit_adjustment_command(int16_t flags, int16_t count, const int16_t *values);
bool issue_sketch_command(int16_t flags, int16_t point_count, const int16_t *points);
bool issue_ally_command(int16_t issuer, const ally_command_data *data);
bool issue_preset_selection_command(
	const preset_selection_command_data *data, int16_t count, const int16_t *identifiers);
bool issue_formation_data_command(int16_t issuer, const formation_definition *definition);

// Executes every incoming record due at the game time, in queue order (the
// game's tick calls it before its first step).
void execute_due_commands(int32_t game_time);
// Every record that comes due at its tick (in host-order header, big-endian
// fields) is shown to the listener before it runs: the recorder keeps them.
typedef void (*executed_command_listener)(const command_header *record);
void install_executed_command_listener(executed_command_listener listener);
// Executes one record (host-order header, big-endian fields; decoded in place).
// Verbs 9, 10, 12, 13 and 15 act for the record's player and take no issuer.
void execute_command(command_header *record, int16_t issuer);

// True when the record decodes whole and every field is within its verb's
// limits (the record is left as it was).
bool command_is_well_formed(const command_header *record);

// Of the units named by a record (slot indices), keeps those the issuer may
// steer: for a player's order (issuer -1) the player's own units, or its
// team's when it is the captain, not uncontrollable and not in action 14, and
// marks them as commanded by a player; for every issuer it drops routed and
// confused units. Every unit named learns the issuer. The new count.
int16_t filter_commanded_monsters(const command_header *record, int16_t count, int16_t *units, int16_t issuer);

void toggle_monster_command_debug(void);
bool monster_command_debug_is_on(void);

// What the sketch and preset records do lies in the game's interface above:
// the overhead map and the unit selection put their procedures here when the
// game starts. Without them the records are checked and do nothing.
struct command_shell_hooks
{
	// Points as the record carries them: count pairs of bytes (x, y).
	void (*add_overhead_map_sketch_points)(int16_t player_index, int16_t count, const uint8_t *points);
	void (*open_overhead_map)(void);
	void (*clear_overhead_map_sketch)(void);
	void (*set_selection_preset)(int16_t index, int16_t count, const int16_t *identifiers);
};
// Null takes them out again.
void install_command_shell_hooks(const command_shell_hooks *hooks);
