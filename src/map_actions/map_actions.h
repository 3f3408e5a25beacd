// Map actions as data: the 64-byte `map_action` records of the "map action"
// array, their typed, named parameters, the one per-map parameter buffer that
// holds every action's parameter block, and the stored form inside the mesh
// tag. Nothing here runs a script; the action engine and the editor read and
// write actions only through these operations.
//
// Parameter blocks lie back to back in the buffer from offset 0. Every
// parameter is an 8-byte header followed by its elements padded to 4 bytes,
// so every header and element lies on a 4-byte boundary of the buffer.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/world.h"

enum
{
	MAXIMUM_MAP_ACTIONS_PER_MAP = 2048,
	SIZEOF_STRUCT_MAP_ACTION_RECORD = 64,
	SIZEOF_STRUCT_MAP_ACTION_PARAMETER_HEADER = 8,
	MAXIMUM_MAP_ACTION_PARAMETERS_SIZE = 1024,
	PARAMETER_BUFFER_SIZE = 0x20000,
	MAXIMUM_MAP_ACTION_ITERATOR_ENTRIES = 64,
	MAXIMUM_MAP_ACTION_INDENT = 5
};

enum map_action_deactivation_mode : int16_t
{
	_deactivate_on_trigger,
	_deactivate_on_execution,
	_deactivate_on_successful_execution,
	_deactivate_never,
	_deactivate_on_failed_execution,
	NUMBER_OF_MAP_ACTION_DEACTIVATION_MODES
};

// `map_action` flags: the first four are stored, the rest are the engine's.
enum : uint32_t
{
	_map_action_initially_active_flag = 0x1,
	_map_action_activates_only_once_flag = 0x2,
	_map_action_no_initial_delay_flag = 0x4,
	_map_action_only_initial_delay_flag = 0x8,
	_map_action_active_flag = 0x10,
	_map_action_succeeded_flag = 0x20,
	_map_action_has_activated_flag = 0x40,
	_map_action_first_execution_flag = 0x80,
	MAP_ACTION_RUN_TIME_FLAGS = 0xF0
};

struct map_action
{
	int16_t identifier; // the array's slot identifier, kept by load and save
	int16_t deactivation_mode;
	tag type; // selects the action procedure; NONE for none
	uint32_t flags;
	int32_t trigger_time_lower_bound; // ticks
	int32_t trigger_time_delta; // ticks
	int16_t parameter_count;
	int16_t parameters_size; // 0..MAXIMUM_MAP_ACTION_PARAMETERS_SIZE
	int32_t parameters_offset; // into the parameter buffer (stored: into the stored run)
	int16_t indent; // the editor's nesting level, 0..5; the engine never reads it
	uint8_t reserved[30];
	int32_t next_trigger_time; // run time only
};
static_assert(sizeof(map_action) == SIZEOF_STRUCT_MAP_ACTION_RECORD);
static_assert(offsetof(map_action, type) == 4 && offsetof(map_action, flags) == 8);
static_assert(offsetof(map_action, trigger_time_lower_bound) == 12 && offsetof(map_action, trigger_time_delta) == 16);
static_assert(offsetof(map_action, parameter_count) == 20 && offsetof(map_action, parameters_size) == 22);
static_assert(offsetof(map_action, parameters_offset) == 24 && offsetof(map_action, indent) == 28);
static_assert(offsetof(map_action, reserved) == 30 && offsetof(map_action, next_trigger_time) == 60);

inline constexpr bs_data map_action_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, _4byte, _4byte, _4byte, _4byte,
	_2byte, _2byte, _4byte, _2byte, 30, 4, _bs_array_end};

enum map_action_parameter_type : int16_t
{
	_parameter_flag,
	_parameter_string,
	_parameter_monster_identifier,
	_parameter_action_identifier,
	_parameter_angle,
	_parameter_integer,
	_parameter_world_distance,
	_parameter_field_name,
	_parameter_fixed,
	_parameter_projectile_group_tag,
	_parameter_string_list_tag,
	_parameter_sound_tag,
	_parameter_projectile_tag,
	_parameter_world_point2d,
	_parameter_world_rectangle2d,
	_parameter_object_identifier,
	_parameter_model_identifier,
	_parameter_sound_source_identifier,
	_parameter_world_point3d,
	_parameter_local_projectile_group_identifier,
	_parameter_model_animation_identifier,
	_parameter_scenery_identifier,
	_parameter_scenery_tag,
	NUMBER_OF_MAP_ACTION_PARAMETER_TYPES
};

// The element of a world_rectangle2d parameter.
struct world_rectangle2d
{
	int32_t x0, y0, x1, y1; // minimum corner, then maximum corner
};
static_assert(sizeof(world_rectangle2d) == 16);

struct map_action_parameter_header
{
	int16_t type;
	int16_t count;
	tag field_name;
};
static_assert(sizeof(map_action_parameter_header) == SIZEOF_STRUCT_MAP_ACTION_PARAMETER_HEADER);

inline constexpr bs_data map_action_parameter_header_bs_data[] = {
	_bs_array_start, 1, _2byte, _2byte, _4byte, _bs_array_end};

struct map_action_parameter_definition
{
	int32_t size; // of one element
	const bs_data *element_bs_data;
};

// A reference to one parameter, valid until its action's block changes;
// every operation that takes one first checks it against the header.
struct map_action_parameter
{
	tag field_name;
	int16_t type;
	int16_t count;
	int16_t action_index;
	int16_t parameter_index;
};

// Iterator flags.
enum : int32_t
{
	_map_action_iterator_no_links_flag = 0x1,
	_map_action_iterator_include_empty_flag = 0x2,
	_map_action_iterator_skip_single_flag = 0x4
};

struct map_action_parameter_iterator_entry
{
	int16_t action_index;
	int16_t next_parameter_index;
};

struct map_action_parameter_iterator
{
	int32_t flags;
	tag field_name; // NONE: any
	int16_t type; // NONE: any
	int16_t position;
	int16_t entry_count;
	map_action_parameter_iterator_entry entries[MAXIMUM_MAP_ACTION_ITERATOR_ENTRIES];
};

inline constexpr tag MAP_ACTION_NAME_FIELD = four_cc("name");
inline constexpr tag MAP_ACTION_LINK_FIELD = four_cc("link");
#define UNNAMED_MAP_ACTION_NAME "<unnamed action>"

// Lifecycle ---------------------------------------------------------------------

// Start-up: the "map action" array; also hands the mesh its loader and writer.
void initialize_map_actions(void);
// The parameter buffer, and an empty array.
void initialize_map_actions_for_new_map(void);
// Safe when nothing is loaded.
void dispose_map_actions_for_map(void);
bool map_actions_initialized(void);
// Whether a map's actions are loaded (between its new-map step and its dispose).
bool map_actions_loaded(void);

// Actions -------------------------------------------------------------------------

int16_t get_map_action_count(void); // highest used index + 1
map_action *get_map_action(int16_t index);
map_action *get_map_action_if_used(int16_t index);
// NONE when the array is full, or when a source's block cannot be copied.
int16_t new_map_action(int16_t source_index);
void delete_map_action(int16_t index);
int16_t find_map_action_by_identifier(int16_t identifier);
map_action *get_map_action_with_identifier(int16_t identifier);
void set_map_action_type(int16_t index, tag type);
tag get_map_action_type(int16_t index);
int16_t get_map_action_identifier(int16_t index);
bool set_map_action_name(int16_t index, const char *text);
// The action's own first non-empty 'name' string, or UNNAMED_MAP_ACTION_NAME.
const char *get_map_action_name(int16_t index);
void set_map_action_trigger_time(int16_t index, int32_t lower_bound, int32_t delta);
// Moves the used actions to the front, keeping their order (indices change,
// identifiers do not).
void compact_map_actions(void);

// Parameters ----------------------------------------------------------------------

const map_action_parameter_definition *get_parameter_definition(int16_t type);
int32_t get_parameter_data_size(int16_t type, int32_t count, bool round);
map_action_parameter_header *get_map_action_parameter_header(int16_t index, int16_t parameter_index);
uint8_t *get_map_action_parameter_buffer(int32_t offset);
int32_t get_map_action_parameter_buffer_size(void);
void verify_map_action_parameter(const map_action_parameter *parameter);

bool new_map_action_parameter(map_action_parameter *parameter, int16_t index, tag field_name, int16_t type);
void delete_map_action_parameter(map_action_parameter *parameter);
bool set_map_action_parameter_data(map_action_parameter *parameter, int16_t count, const void *data);
bool append_map_action_parameter_elements(map_action_parameter *parameter, int16_t count, const void *data);
bool copy_map_action_parameter_data(const map_action_parameter *source, map_action_parameter *destination);
// Replaces the action's own parameters of that name and type by one holding
// `count` elements; false, with the old ones kept, when the new one does not fit.
bool set_map_action_parameter(int16_t index, tag field_name, int16_t type, int16_t count, const void *data);
void get_map_action_parameter(map_action_parameter *parameter, int16_t index, int16_t parameter_index);
void set_map_action_parameter_type(map_action_parameter *parameter, int16_t type);
void set_map_action_parameter_field_name(map_action_parameter *parameter, tag field_name);
void *get_map_action_parameter_data(const map_action_parameter *parameter);

void new_map_action_parameter_iterator(
	map_action_parameter_iterator *iterator, int16_t index, int32_t flags, tag field_name, int16_t type);
bool map_action_parameter_iterator_next(map_action_parameter_iterator *iterator, map_action_parameter *parameter);
bool find_map_action_parameter(
	map_action_parameter *parameter, int16_t index, int32_t flags, tag field_name, int16_t type);
int32_t get_map_action_parameter_array(
	int16_t index, tag field_name, int16_t type, void *buffer, int32_t maximum_count);

bool get_map_action_byte_parameter(int16_t index, tag field_name, int16_t type, uint8_t *result, int32_t element);
bool get_map_action_short_parameter(
	int16_t index, tag field_name, int16_t type, int16_t *short_integer, int32_t element);
bool get_map_action_long_parameter(int16_t index, tag field_name, int16_t type, int32_t *long_integer, int32_t element);
bool get_map_action_point2d_parameter(int16_t index, tag field_name, world_point2d *point, int32_t element);
bool get_map_action_rectangle2d_parameter(int16_t index, tag field_name, world_rectangle2d *rectangle, int32_t element);
bool get_map_action_point3d_parameter(int16_t index, tag field_name, world_point3d *point, int32_t element);
bool get_map_action_string_parameter(int16_t index, tag field_name, int32_t length, char *buffer);

// Resizes an action's whole block (always moving it to the end of the run),
// or one parameter (new_count NONE deletes it). False, with nothing changed,
// when the buffer or the block limit cannot take the new size.
bool resize_map_action_parameters(int16_t index, int32_t new_size);
bool resize_map_action_parameter(int16_t index, int16_t parameter_index, int32_t new_count);

// Map data --------------------------------------------------------------------------

// Takes the stored form (`count` records, then the parameter run). Every
// count, offset and size is checked before anything is taken: a damaged block
// is refused with error 10 and the actions stay empty.
bool load_map_actions(int32_t count, int32_t total_size, const void *data, bool byte_swap);
// The stored, big-endian form of every action (compacting the array first);
// the caller frees it with dispose_checked_pointer. NULL when it cannot be
// allocated.
uint8_t *build_map_actions_for_saving(int32_t *count, int32_t *size);
void offset_map_action_points(int32_t dx, int32_t dy);
