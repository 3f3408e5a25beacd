// Key bindings: an input set maps keys and mouse buttons to action flags, and
// a mouse-controls record sets edge scrolling. Five sets live in the "input"
// preferences record, one of them in force at a time; the input task reads
// the set in force on every poll. The record is a file the user can write, so
// every binding in it is checked on load and a bad one repaired.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "engine/data/preferences.h"

enum
{
	NUMBER_OF_INPUT_SETS = 5,
	MAXIMUM_INPUT_CONTROLS = 52,
	INPUT_SET_NAME_LENGTH = 64,
	NUMBER_OF_MOUSE_EDGE_ACTIONS = 8,
	SIZEOF_STRUCT_INPUT_DEFINITION = 512,
	SIZEOF_STRUCT_INPUT_PREFERENCES = 2664,
	INPUT_PREFERENCES_VERSION = 2,
	NUMBER_OF_KEY_CODES = 100
};

enum
{
	_set_0,
	_set_1,
	_set_2,
	_set_3,
	_set_4
};

enum : int16_t
{
	_input_device_none = 0,
	_input_device_keyboard = 1,
	_input_device_mouse = 2,
	_input_device_unused = 3, // accepted, never down
	NUMBER_OF_INPUT_DEVICES
};

// Mouse controls of a binding.
enum : int16_t
{
	_mouse_control_never_down = 2,
	_mouse_left_button = 3,
	_mouse_right_button = 4,
	_mouse_middle_button = 5
};

enum : int16_t
{
	_input_control_value_mask = 0xF,
	_input_control_has_value_flag = 0x20,
	_input_control_configurable_flag = 0x80
};

enum : uint32_t
{
	_input_definition_built_in_flag = 0x2,
	_input_definition_right_button_clears_selection_flag = 0x4
};

enum : uint32_t
{
	_mouse_edge_scrolling_flag = 0x1,
	_mouse_reverse_horizontal_edges_flag = 0x2,
	_mouse_top_corners_turn_flag = 0x4,
	_mouse_bottom_corners_orbit_flag = 0x8,
	DEFAULT_MOUSE_CONTROL_FLAGS = 0xD
};

// Stored big-endian in the record.
struct input_control
{
	int16_t device;
	int16_t code;
	int16_t action_flag;
	int16_t modifiers;
};
static_assert(sizeof(input_control) == 8);

struct input_definition
{
	char name[INPUT_SET_NAME_LENGTH];
	uint32_t flags;
	uint8_t reserved[26];
	int16_t set_index; // rewritten on every load; travels unswapped
	input_control controls[MAXIMUM_INPUT_CONTROLS];
};
static_assert(sizeof(input_definition) == SIZEOF_STRUCT_INPUT_DEFINITION);
static_assert(offsetof(input_definition, flags) == 64 && offsetof(input_definition, set_index) == 94);
static_assert(offsetof(input_definition, controls) == 96);

struct mouse_controls
{
	uint32_t flags;
	int16_t edge_actions[NUMBER_OF_MOUSE_EDGE_ACTIONS]; // stored, read by nothing
};
static_assert(sizeof(mouse_controls) == 20);

// The "input" record.
struct input_preferences
{
	int16_t selected_set_index;
	int16_t unused;
	input_definition sets[NUMBER_OF_INPUT_SETS];
	mouse_controls mouse[NUMBER_OF_INPUT_SETS];
};
static_assert(sizeof(input_preferences) == SIZEOF_STRUCT_INPUT_PREFERENCES);
static_assert(offsetof(input_preferences, sets) == 4 && offsetof(input_preferences, mouse) == 2564);

extern const bs_data input_preferences_bs_data[];

// What get_input_set_names and set_input_set_names pass.
struct input_set_name
{
	int32_t built_in;
	char name[INPUT_SET_NAME_LENGTH];
};

void initialize_keyboard_configurations(void);
// The record's definition (the preferences store's, for tests and tools).
preferences_definition *get_input_preferences_definition(void);

void select_input_set(int16_t set_index);
int16_t get_current_input_set_index(void);
const input_definition *get_current_input_definition(void);
const mouse_controls *get_current_mouse_controls(void);
// The set in force, copied whole: the input task's read, safe against a
// replacement from the main thread. False before start-up.
bool copy_current_input_settings(input_definition *set, mouse_controls *mouse);
void set_current_input_settings(const input_definition *set, const mouse_controls *mouse, int16_t set_index);

// Each false (with error 8 reported) when the record can't be loaded.
bool load_input_sets(input_definition *sets, mouse_controls *mouse);
bool save_input_sets(const input_definition *sets, const mouse_controls *mouse, int16_t selected_set_index);
bool get_input_set_names(input_set_name *names);
bool set_input_set_names(const input_set_name *names);

void build_default_input_set(input_definition *set, mouse_controls *mouse, int16_t set_number);
void swap_in_default_input_set(void);
void restore_swapped_input_set(void);

void default_input_preferences(void *record);
// Terminates names, renumbers the sets, resets a bad selected index, and
// repairs every binding whose device, code or action flag is out of range
// (a warning names it). Never rejects the record.
bool validate_input_preferences(void *record);
// True when the binding can be evaluated without reaching outside a table.
bool input_control_is_valid(const input_control *control);
