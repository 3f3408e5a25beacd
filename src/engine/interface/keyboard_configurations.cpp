/*
 * Keeps the player's input sets in the preferences record and a working copy of the set in force.
 * initialize_keyboard_configurations must run first: it allocates the current and swap blocks and
 * fills the current one from the selected set. Work on the record follows one pattern of load,
 * copy, optional save and release, and no pointer into it is used after the release. Saving to the
 * record does not change the set in force; select_input_set does that. A mutex guards the current
 * block, since the input task copies it while the main thread may overwrite it.
 */
#include "engine/interface/keyboard_configurations.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <mutex>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/interface/action_queue.h"

// The entries follow the record's layout in order: two 2-byte fields, then per set a block ending
// in four 2-byte fields for each binding, then per set a 4-byte field and the 2-byte edge actions.
// A field added to the record needs a matching entry here.
const bs_data input_preferences_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, _bs_array_start, NUMBER_OF_INPUT_SETS,
	64, _4byte, 28, _bs_array_start, MAXIMUM_INPUT_CONTROLS, _2byte, _2byte, _2byte, _2byte, _bs_array_end,
	_bs_array_end, _bs_array_start, NUMBER_OF_INPUT_SETS, _4byte, _bs_array_start, NUMBER_OF_MOUSE_EDGE_ACTIONS, _2byte,
	_bs_array_end, _bs_array_end, _bs_array_end};

namespace
{
enum : int16_t
{
	M = _input_control_configurable_flag,
	// Shares its field with a small number: V | 9 on key 26 means action 25 with value 9.
	V = _input_control_has_value_flag
};

constexpr int16_t KEY = _input_device_keyboard;
constexpr int16_t MOUSE = _input_device_mouse;

const char *const input_set_names[NUMBER_OF_INPUT_SETS] = {"Right Handed", "Left Handed", "User 1", "User 2", "User 3"};

// The order matters beyond this table: make_left_handed_set replaces the key codes at positions 8
// to 17, so a row added or moved before them must be matched there. A key may have several rows;
// key 70 sets both action 40 and action 15.
constexpr input_definition make_right_handed_set(void)
{
	input_definition set = {};
	const input_control controls[MAXIMUM_INPUT_CONTROLS] = {{MOUSE, _mouse_left_button, 34, 0},
		{MOUSE, _mouse_right_button, 37, 0}, {MOUSE, _mouse_middle_button, 49, 0},
		{MOUSE, _mouse_control_never_down, 8, 0}, {KEY, 70, 40, 0}, {KEY, 69, 41, 0}, {KEY, 68, 42, 0},
		{KEY, 57, 43, 0}, {KEY, 32, 2, M}, {KEY, 46, 3, M}, {KEY, 58, 6, M}, {KEY, 59, 7, M}, {KEY, 45, 4, M},
		{KEY, 47, 5, M}, {KEY, 31, 0, M}, {KEY, 33, 1, M}, {KEY, 60, 8, M}, {KEY, 61, 9, M}, {KEY, 16, 10, M},
		{KEY, 48, 11, M}, {KEY, 71, 12, M}, {KEY, 56, 13, M}, {KEY, 29, 14, M}, {KEY, 70, 15, M}, {KEY, 50, 16, M},
		{KEY, 62, 17, M}, {KEY, 34, 18, M}, {KEY, 68, 19, M}, {KEY, 35, 20, M}, {KEY, 63, 21, M}, {KEY, 36, 22, M},
		{KEY, 43, 23, M}, {KEY, 49, 24, M}, {KEY, 30, 30, 0}, {KEY, 0, 31, 0}, {KEY, 28, 32, 0}, {KEY, 27, 33, 0},
		{KEY, 17, 25, V | 0}, {KEY, 18, 25, V | 1}, {KEY, 19, 25, V | 2}, {KEY, 20, 25, V | 3}, {KEY, 21, 25, V | 4},
		{KEY, 22, 25, V | 5}, {KEY, 23, 25, V | 6}, {KEY, 24, 25, V | 7}, {KEY, 25, 25, V | 8}, {KEY, 26, 25, V | 9},
		{KEY, 86, 48, 0}, {KEY, 37, 50, M}, {KEY, 75, 51, M}, {KEY, 74, 52, M}, {_input_device_none, 0, 0, 0}};
	for (int i = 0; i < MAXIMUM_INPUT_CONTROLS; ++i) set.controls[i] = controls[i];
	const char name[] = "Right Handed";
	for (size_t i = 0; i < sizeof(name); ++i) set.name[i] = name[i];
	return set;
}

constexpr input_definition make_left_handed_set(void)
{
	input_definition set = make_right_handed_set();
	// Movement moves to the keypad: bindings 8..17.
	const int16_t keypad_codes[] = {94, 91, 87, 89, 90, 92, 93, 95, 97, 96};
	// Just the code changes, so the action and modifiers stay: binding 8 goes from key 32 to key
	// 94 and still sets action 2.
	for (int i = 0; i < 10; ++i) set.controls[8 + i].code = keypad_codes[i];
	const char name[] = "Left Handed";
	for (size_t i = 0; i < INPUT_SET_NAME_LENGTH; ++i) set.name[i] = i < sizeof(name) ? name[i] : 0;
	return set;
}

const input_definition right_handed_set = make_right_handed_set();
const input_definition left_handed_set = make_left_handed_set();
const mouse_controls default_mouse_controls = {DEFAULT_MOUSE_CONTROL_FLAGS, {2, 3, 6, 7, 2, 3, 0, 1}};

struct input_settings
{
	input_definition *definition;
	mouse_controls *mouse;
};

struct keyboard_configurations_globals_data
{
	input_settings current;
	input_settings swap;
	int16_t current_set_index;
	// The input task copies the set in force while the main thread may replace it.
	std::mutex current_lock;
};

keyboard_configurations_globals_data keyboard_configurations_globals;

// Ties the record to its defaults, its check and its layout; every load, save and release here
// goes through this one object.
preferences_definition input_preferences_definition = {"input", SIZEOF_STRUCT_INPUT_PREFERENCES,
	INPUT_PREFERENCES_VERSION, default_input_preferences, validate_input_preferences, input_preferences_bs_data,
	PREFERENCES_VERSION_CODE};

void check_current_settings(void)
{
	vassert(keyboard_configurations_globals.current.definition, "current_settings.input_definition");
	vassert(keyboard_configurations_globals.current.mouse, "current_settings.mouse_controls");
}

void check_set_index(int16_t set_index)
{
	vassert(set_index >= 0 && set_index < NUMBER_OF_INPUT_SETS, "set_index>=0 && set_index<NUMBER_OF_INPUT_SETS");
}

// Each load that returns a record must be paired with release_input_preferences. On null the error
// is already reported and there is nothing to release.
input_preferences *load_input_preferences(void)
{
	auto *record = static_cast<input_preferences *>(load_preferences(&input_preferences_definition));
	if (!record) report_error_here(_error_out_of_memory, "out of memory loading keyboard sets!");
	return record;
}

void release_input_preferences(void)
{
	dispose_preferences(&input_preferences_definition);
}

template <typename type> type *allocate_settings_block(const char *what)
{
	void *block = new_checked_pointer_here(int32_t(sizeof(type)));
	if (!block)
		report_error_here(_error_out_of_memory, "out of memory allocating %d bytes for %s!", int(sizeof(type)), what);
	return static_cast<type *>(block);
}

void set_name(input_definition *set, const char *name)
{
	std::memset(set->name, 0, sizeof(set->name));
	std::strncpy(set->name, name, sizeof(set->name) - 1);
}

// Returns what is wrong with the binding, or null.
const char *input_control_fault(const input_control *control)
{
	// An empty or unused binding passes without its other fields being looked at.
	if (control->device < 0 || control->device >= NUMBER_OF_INPUT_DEVICES) return "unknown input device type";
	if (control->device == _input_device_none || control->device == _input_device_unused) return nullptr;
	if (control->device == _input_device_keyboard && (control->code < 0 || control->code >= NUMBER_OF_KEY_CODES))
		return "key code out of range";
	if (control->device == _input_device_mouse &&
		(control->code < _mouse_control_never_down || control->code > _mouse_middle_button))
		return "unknown mouse control";
	if (control->action_flag < 0 || control->action_flag >= NUMBER_OF_ACTION_FLAGS) return "action flag out of range";
	// The value is stored in the bits above the flag and must not cross into the next word.
	if ((control->modifiers & _input_control_has_value_flag) &&
		control->action_flag % LONG_BITS + NUMBER_KEY_VALUE_BITS >= LONG_BITS)
		return "no room for the value above its action flag";
	return nullptr;
}
}

bool input_control_is_valid(const input_control *control)
{
	return input_control_fault(control) == nullptr;
}

preferences_definition *get_input_preferences_definition(void)
{
	return &input_preferences_definition;
}

void initialize_keyboard_configurations(void)
{
	// Blocks already present are kept, so a later call can finish what a failed allocation left
	// undone.
	keyboard_configurations_globals_data &globals = keyboard_configurations_globals;
	if (!globals.current.definition &&
		!(globals.current.definition = allocate_settings_block<input_definition>("current_settings.input_definition")))
		return;
	if (!globals.current.mouse &&
		!(globals.current.mouse = allocate_settings_block<mouse_controls>("current_settings.mouse_controls")))
		return;
	if (!globals.swap.definition &&
		!(globals.swap.definition = allocate_settings_block<input_definition>("swap_settings.input_definition")))
		return;
	if (!globals.swap.mouse &&
		!(globals.swap.mouse = allocate_settings_block<mouse_controls>("swap_settings.mouse_controls")))
		return;

	const input_preferences *record = load_input_preferences();
	if (!record)
	{
		report_error_here(_error_out_of_memory, "out of memory loading sets!");
		return;
	}
	int16_t selected = record->selected_set_index;
	release_input_preferences();
	select_input_set(selected);
}

// If the record cannot be loaded, the set in force stays. An index outside the range fails an
// assertion; validate_input_preferences brings a saved one into range.
void select_input_set(int16_t set_index)
{
	check_current_settings();
	check_set_index(set_index);
	const input_preferences *record = load_input_preferences();
	if (!record) return;
	set_current_input_settings(&record->sets[set_index], &record->mouse[set_index], set_index);
	release_input_preferences();
}

int16_t get_current_input_set_index(void)
{
	check_current_settings();
	return keyboard_configurations_globals.current_set_index;
}

// Points at the live block without taking the lock, so its contents change with the next
// selection. The input task uses copy_current_input_settings instead.
const input_definition *get_current_input_definition(void)
{
	check_current_settings();
	return keyboard_configurations_globals.current.definition;
}

const mouse_controls *get_current_mouse_controls(void)
{
	check_current_settings();
	return keyboard_configurations_globals.current.mouse;
}

bool copy_current_input_settings(input_definition *set, mouse_controls *mouse)
{
	keyboard_configurations_globals_data &globals = keyboard_configurations_globals;
	if (!globals.current.definition || !globals.current.mouse) return false;
	std::lock_guard<std::mutex> lock(globals.current_lock);
	*set = *globals.current.definition;
	*mouse = *globals.current.mouse;
	return true;
}

// The lock covers both copies, so the task never gets the bindings of one set with the mouse
// controls of another. It is not recursive: callers must not hold it, and
// swap_in_default_input_set finishes its own copy before coming here.
void set_current_input_settings(const input_definition *set, const mouse_controls *mouse, int16_t set_index)
{
	check_current_settings();
	check_set_index(set_index);
	keyboard_configurations_globals_data &globals = keyboard_configurations_globals;
	std::lock_guard<std::mutex> lock(globals.current_lock);
	*globals.current.definition = *set;
	*globals.current.mouse = *mouse;
	// Written after the copy, which brings along the source's own index; the built-in tables carry
	// 0 there.
	globals.current.definition->set_index = set_index;
	globals.current_set_index = set_index;
}

// Both arrays need room for NUMBER_OF_INPUT_SETS entries. Names come from the fixed list and not
// from the record; get_input_set_names returns the stored ones.
bool load_input_sets(input_definition *sets, mouse_controls *mouse)
{
	const input_preferences *record = load_input_preferences();
	if (!record) return false;
	for (int16_t i = 0; i < NUMBER_OF_INPUT_SETS; ++i)
	{
		sets[i] = record->sets[i];
		sets[i].set_index = i;
		set_name(&sets[i], input_set_names[i]);
		mouse[i] = record->mouse[i];
	}
	release_input_preferences();
	return true;
}

// Writes all sets to the record but leaves the set in force alone, so a changed set takes effect
// once select_input_set is called.
bool save_input_sets(const input_definition *sets, const mouse_controls *mouse, int16_t selected_set_index)
{
	check_set_index(selected_set_index);
	input_preferences *record = load_input_preferences();
	if (!record) return false;
	std::copy(sets, sets + NUMBER_OF_INPUT_SETS, record->sets);
	std::copy(mouse, mouse + NUMBER_OF_INPUT_SETS, record->mouse);
	record->selected_set_index = selected_set_index;
	save_preferences(&input_preferences_definition);
	release_input_preferences();
	return true;
}

bool get_input_set_names(input_set_name *names)
{
	const input_preferences *record = load_input_preferences();
	if (!record) return false;
	for (int16_t i = 0; i < NUMBER_OF_INPUT_SETS; ++i)
	{
		names[i].built_in = (record->sets[i].flags & _input_definition_built_in_flag) != 0;
		std::memcpy(names[i].name, record->sets[i].name, sizeof(names[i].name));
	}
	release_input_preferences();
	return true;
}

bool set_input_set_names(const input_set_name *names)
{
	input_preferences *record = load_input_preferences();
	if (!record) return false;
	for (int16_t i = 0; i < NUMBER_OF_INPUT_SETS; ++i)
	{
		std::memset(record->sets[i].name, 0, INPUT_SET_NAME_LENGTH);
		std::strncpy(record->sets[i].name, names[i].name, INPUT_SET_NAME_LENGTH - 1);
		if (names[i].built_in)
			record->sets[i].flags |= _input_definition_built_in_flag;
		else
			record->sets[i].flags &= ~_input_definition_built_in_flag;
	}
	save_preferences(&input_preferences_definition);
	release_input_preferences();
	return true;
}

// The table is picked by number and renamed afterwards, so the user sets start as the right-handed
// bindings under their own names. set_index is left at the table's 0; validate_input_preferences
// and set_current_input_settings write the real one.
void build_default_input_set(input_definition *set, mouse_controls *mouse, int16_t set_number)
{
	check_set_index(set_number);
	*mouse = default_mouse_controls;
	*set = set_number == _set_1 ? left_handed_set : right_handed_set;
	set_name(set, input_set_names[set_number]);
}

// Saves the set in force in the swap block and puts the right-handed defaults in its place, under
// the unchanged index and without touching the preferences. A second call before
// restore_swapped_input_set would save the defaults over the player's set.
void swap_in_default_input_set(void)
{
	check_current_settings();
	keyboard_configurations_globals_data &globals = keyboard_configurations_globals;
	vassert(globals.swap.definition && globals.swap.mouse, "swap_settings");
	copy_current_input_settings(globals.swap.definition, globals.swap.mouse);
	set_current_input_settings(&right_handed_set, &default_mouse_controls, globals.current_set_index);
}

// Needs an earlier swap_in_default_input_set, as nothing else here fills the swap block.
void restore_swapped_input_set(void)
{
	check_current_settings();
	keyboard_configurations_globals_data &globals = keyboard_configurations_globals;
	set_current_input_settings(globals.swap.definition, globals.swap.mouse, globals.current_set_index);
}

void default_input_preferences(void *block)
{
	auto *record = static_cast<input_preferences *>(block);
	record->selected_set_index = 0;
	record->unused = 0;
	for (int16_t i = 0; i < NUMBER_OF_INPUT_SETS; ++i)
	{
		build_default_input_set(&record->sets[i], &record->mouse[i], i);
		record->sets[i].flags |= _input_definition_built_in_flag;
	}
}

// Repairs the record in place and accepts it whatever it held: a selected index of -1 becomes 0,
// and a faulty binding costs that binding and not the set.
bool validate_input_preferences(void *block)
{
	auto *record = static_cast<input_preferences *>(block);
	if (record->selected_set_index < 0 || record->selected_set_index >= NUMBER_OF_INPUT_SETS)
		record->selected_set_index = 0;
	int32_t removed = 0;
	char first[TEMPORARY_TEXT_SIZE] = "";
	for (int16_t i = 0; i < NUMBER_OF_INPUT_SETS; ++i)
	{
		input_definition *set = &record->sets[i];
		set->name[INPUT_SET_NAME_LENGTH - 1] = 0;
		set->set_index = i;
		for (int16_t c = 0; c < MAXIMUM_INPUT_CONTROLS; ++c)
		{
			input_control *control = &set->controls[c];
			const char *fault = input_control_fault(control);
			if (!fault) continue;
			// The counter rises with each fault, but the text is written while it is still 0: with
			// three bad bindings the warning says 3 and describes the first.
			if (!removed++)
				bounded_sprintf(first, "set %d binding %d (device %d, code %d, action %d): %s", i, c, control->device,
					control->code, control->action_flag, fault);
			// The file is the user's: the binding is dropped, the rest kept.
			*control = input_control{_input_device_none, 0, 0, 0};
		}
	}
	if (removed)
		report_error_here(
			_error_warning, "input preferences: %d bad key bindings removed, the first %s", int(removed), first);
	return true;
}
