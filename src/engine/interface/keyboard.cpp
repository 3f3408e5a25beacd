/*
 * Turns the platform's key and mouse state into action-queue entries and later refines their
 * flags. While queueing is on, each run of the timer task reads the devices, applies the bindings
 * in force, puts newly pressed keys in a ring and queues one entry with at most one typed key.
 * derive_action_flags then keeps counters per entry, so it must see entries once each and in
 * order. The threads share atomics for switches, pointer offset and device states, while the ring
 * belongs to the task and is reset on request through a flag.
 */
#include "engine/interface/keyboard.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <iterator>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "cseries/timer_task.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/screen.h"
#include "engine/interface/action_queue.h"
#include "platform/platform_keyboard.h"

namespace
{
// Sign-extends the byte: '1' stays 49, while 0xC1 becomes -63.
constexpr int16_t character(uint8_t byte)
{
	return int16_t(int8_t(byte));
}

struct key_character_row
{
	int16_t code;
	uint8_t plain, shift, option, shift_option;
};

// Keys with characters; every other code has none.
constexpr key_character_row key_character_rows[] = {{16, '`', '~', '`', '`'}, {17, '1', '!', 0xC1, 0xDA},
	{18, '2', '@', 0xAA, 0xDB}, {19, '3', '#', 0xA3, 0xDC}, {20, '4', '$', 0xA2, 0xDD}, {21, '5', '%', 0xB0, 0xDE},
	{22, '6', '^', 0xA4, 0xDF}, {23, '7', '&', 0xA6, 0xE0}, {24, '8', '*', 0xA5, 0xA1}, {25, '9', '(', 0xBB, 0xE1},
	{26, '0', ')', 0xBC, 0xE2}, {27, '-', '_', 0xD0, 0xD1}, {28, '=', '+', 0xAD, 0xB1}, {31, 'q', 'Q', 0xCF, 0xCE},
	{32, 'w', 'W', 0xB7, 0xE3}, {33, 'e', 'E', 0xAB, 0xAB}, {34, 'r', 'R', 0xA8, 0xE4}, {35, 't', 'T', 0xA0, 0xFF},
	{36, 'y', 'Y', 0xB4, 0xE7}, {37, 'u', 'U', 0xAC, 0xAC}, {38, 'i', 'I', 0xF6, 0xF6}, {39, 'o', 'O', 0xBF, 0xAF},
	{40, 'p', 'P', 0xB9, 0xB8}, {41, '[', '{', 0xD2, 0xD3}, {42, ']', '}', 0xD4, 0xD5}, {43, '\\', '|', 0xC7, 0xC8},
	{45, 'a', 'A', 0x8C, 0x81}, {46, 's', 'S', 0xA7, 0xEA}, {47, 'd', 'D', 0xB6, 0xEB}, {48, 'f', 'F', 0xC4, 0xEC},
	{49, 'g', 'G', 0xA9, 0xFD}, {50, 'h', 'H', 0xFA, 0xEE}, {51, 'j', 'J', 0xC6, 0xEF}, {52, 'k', 'K', 0xFB, 0xF0},
	{53, 'l', 'L', 0xC2, 0xF1}, {54, ';', ':', 0xC9, 0xF2}, {55, '\'', '"', 0xBE, 0xAE}, {58, 'z', 'Z', 0xBD, 0xFC},
	{59, 'x', 'X', 0xC5, 0xFE}, {60, 'c', 'C', 0x8D, 0x82}, {61, 'v', 'V', 0xC3, 0xD7}, {62, 'b', 'B', 0xBA, 0xF5},
	{63, 'n', 'N', 0xF7, 0xF7}, {64, 'm', 'M', 0xB5, 0xE5}, {65, ',', '<', 0xB2, 0xF8}, {66, '.', '>', 0xB3, 0xF9},
	{67, '/', '?', 0xD6, 0xC0}, {71, ' ', ' ', ' ', ' '}, {83, '=', '=', '=', '='}, {84, '/', '/', '/', '/'},
	{85, '*', '*', '*', '*'}, {86, '0', '0', '0', '0'}, {87, '1', '1', '1', '1'}, {88, '2', '2', '2', '2'},
	{89, '3', '3', '3', '3'}, {90, '4', '4', '4', '4'}, {91, '5', '5', '5', '5'}, {92, '6', '6', '6', '6'},
	{93, '7', '7', '7', '7'}, {94, '8', '8', '8', '8'}, {95, '9', '9', '9', '9'}, {96, '-', '-', '-', '-'},
	{97, '+', '+', '+', '+'}, {99, '.', '.', '.', '.'}};

constexpr int16_t no_repeat_keys[] = {
	_key_escape, _key_caps_lock, _key_return, _key_shift, _key_control, _key_windows, _key_alt};

struct key_character_table_data
{
	key_character_data keys[NUMBER_OF_KEY_CODES];
};

// Blanks the table before the rows are laid over it, because a zero left behind would count as a
// character where -1 means none. Escape, code 0, has no row and keeps -1 in all layers, yet its
// presses are still delivered by key code.
constexpr key_character_table_data build_key_character_table(void)
{
	key_character_table_data table = {};
	for (key_character_data &key : table.keys) key = {{-1, -1, -1, -1}, 0};
	for (const key_character_row &row : key_character_rows)
		table.keys[row.code].characters[0] = character(row.plain),
		table.keys[row.code].characters[1] = character(row.shift),
		table.keys[row.code].characters[2] = character(row.option),
		table.keys[row.code].characters[3] = character(row.shift_option);
	for (int16_t code : no_repeat_keys) table.keys[code].flags |= _key_never_repeats_flag;
	return table;
}

constexpr key_character_table_data key_characters = build_key_character_table();

// Keys whose right-hand twin counts as the key.
int16_t right_hand_twin(int16_t key_code)
{
	switch (key_code)
	{
	case _key_shift: return _platform_right_shift_key;
	case _key_control: return _platform_right_control_key;
	case _key_windows: return _platform_right_windows_key;
	case _key_alt: return _platform_right_alt_key;
	default: return NONE;
	}
}

struct typed_key
{
	int32_t character;
	int32_t key_code;
};

// Derived-flag rows.
enum derived_flag_kind : uint8_t
{
	_double_click_row,
	_press_edge_row
};

struct derived_flag_row
{
	derived_flag_kind kind;
	int16_t source;
	int16_t derived;
};

// A row's position picks its counter, so source 34 can feed a double click to 36 and an edge to 35
// independently. Where both numbers match, as with 10, the held flag itself is cut down to its
// edge, and no later row may use it as a source.
constexpr derived_flag_row derived_flag_rows[] = {{_double_click_row, 34, 36}, {_double_click_row, 37, 39},
	{_press_edge_row, 34, 35}, {_press_edge_row, 37, 38}, {_press_edge_row, 10, 10}, {_press_edge_row, 11, 11},
	{_press_edge_row, 12, 12}, {_press_edge_row, 13, 13}, {_press_edge_row, 16, 16}, {_press_edge_row, 17, 17},
	{_press_edge_row, 18, 18}, {_press_edge_row, 20, 20}, {_press_edge_row, 15, 45}, {_press_edge_row, 19, 46},
	{_press_edge_row, 21, 21}, {_press_edge_row, 22, 22}, {_press_edge_row, 24, 24}, {_press_edge_row, 25, 44},
	{_press_edge_row, 30, 30}, {_press_edge_row, 31, 31}, {_press_edge_row, 32, 32}, {_press_edge_row, 51, 51},
	{_press_edge_row, 52, 52}};
constexpr int NUMBER_OF_DERIVED_FLAG_ROWS = int(sizeof(derived_flag_rows) / sizeof(derived_flag_rows[0]));
static_assert(NUMBER_OF_DERIVED_FLAG_ROWS == 23);

// Each pair moves a flag from the first number to the second. No number stands in both columns, so
// one pair cannot move what another has just set.
constexpr int16_t alternate_movement_pairs[][2] = {{2, 8}, {3, 9}, {4, 0}, {5, 1}};

enum
{
	// A row's counter right after its source was down.
	DERIVED_FLAG_HELD_COUNT = 15,
	// A double click: released 1 to 9 polls ago.
	DOUBLE_CLICK_MINIMUM_COUNT = 5
};

struct keyboard_globals_data
{
	int32_t keyboard_queue_task = 0;
	// Once is enough however often the keyboard starts: the exit table is small.
	bool dispose_registered = false;
	std::atomic<bool> queue_enabled = false;
	// Set by the main thread, taken by the next poll: drop the typed keys.
	std::atomic<bool> typed_keys_reset = false;
	// x in the low half, y in the high half.
	std::atomic<uint32_t> pointer_offset = 0;
	std::atomic<bool> devices_ready = false;
	std::atomic<bool> paused = false;

	// The devices as the last poll read them (written by the task, read by
	// key_is_down on the main thread too).
	std::atomic<uint8_t> key_states[PLATFORM_NUMBER_OF_KEYS] = {};
	std::atomic<uint8_t> mouse_button_states[PLATFORM_NUMBER_OF_MOUSE_BUTTONS] = {};

	// The input task's own.
	typed_key typed_keys[TYPED_KEY_RING_SIZE] = {};
	// Equal indices mean an empty ring, so one slot stays free and the 16 slots hold at most 15
	// keys.
	int16_t typed_key_write_index = 0;
	int16_t typed_key_read_index = 0;
	int32_t repeat_key_code = NONE;
	int32_t repeat_counter = 0;
	int32_t repeat_character = NONE;
	bool key_was_down[NUMBER_OF_KEY_CODES] = {};

	// The main thread's.
	int32_t derived_flag_counters[NUMBER_OF_DERIVED_FLAG_ROWS] = {};
};

keyboard_globals_data keyboard_globals;

void clear_repeat(void)
{
	keyboard_globals.repeat_key_code = NONE;
	keyboard_globals.repeat_counter = 0;
	keyboard_globals.repeat_character = NONE;
}

// Levelling the indices is enough, as old slots are not read until they are written again. It must
// not run beside a poll, because the indices are plain integers.
void clear_typed_keys(void)
{
	keyboard_globals.typed_key_write_index = 0;
	keyboard_globals.typed_key_read_index = 0;
	clear_repeat();
}

bool state_is_down(const std::atomic<uint8_t> &state)
{
	return state.load(std::memory_order_relaxed) != 0;
}

// A modifier counts as down if either side is held, so pressing the second Shift while the first
// is down is no new press.
bool keyboard_control_is_down(int16_t code)
{
	assertion(code >= 0 && code < NUMBER_OF_KEY_CODES);
	if (state_is_down(keyboard_globals.key_states[code])) return true;
	int16_t twin = right_hand_twin(code);
	return twin != NONE && state_is_down(keyboard_globals.key_states[twin]);
}

bool mouse_control_is_down(int16_t code)
{
	switch (code)
	{
	case _mouse_control_never_down: return false;
	case _mouse_left_button: return state_is_down(keyboard_globals.mouse_button_states[_platform_left_mouse_button]);
	case _mouse_right_button: return state_is_down(keyboard_globals.mouse_button_states[_platform_right_mouse_button]);
	case _mouse_middle_button:
		return state_is_down(keyboard_globals.mouse_button_states[_platform_middle_mouse_button]);
	default: vhalt("unknown mouse_state");
	}
	return false;
}

// The casts through uint16_t keep a negative x from filling the upper half with sign bits: -1 and
// 2 pack to 0x0002FFFF.
uint32_t pack_point(int16_t x, int16_t y)
{
	return uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16);
}

void unpack_point(uint32_t packed, int16_t *x, int16_t *y)
{
	*x = int16_t(uint16_t(packed & 0xFFFF));
	*y = int16_t(uint16_t(packed >> 16));
}
}

const key_character_data *get_key_character_data(int16_t key_code)
{
	vassert(key_code >= 0 && key_code < NUMBER_OF_KEY_CODES, "key_code>=0 && key_code<NUMBER_OF_KEY_CODES");
	return &key_characters.keys[key_code];
}

// The devices and the flag counters are made ready before the task is installed, since a poll may
// come at once from the timer thread.
void initialize_keyboard(void)
{
	initialize_input_devices();
	reset_derived_action_flags();
	int32_t task = install_timer_task(INPUT_TASK_RATE, poll_and_queue_input);
	keyboard_globals.keyboard_queue_task = task == NONE ? 0 : task;
	vassert(keyboard_globals.keyboard_queue_task, "keyboard_globals.keyboard_queue_task");
	if (!keyboard_globals.dispose_registered)
	{
		keyboard_globals.dispose_registered = true;
		register_exit_procedure_here(dispose_keyboard);
	}
	// The game window pauses input while it is away.
	const game_window_input_hooks hooks = {pause_input_devices, set_keyboard_queue_enabled};
	install_game_window_input_hooks(&hooks);
}

// The task is removed first, so that the ring and the key memory are not cleared under a running
// poll. A second call skips the removal, as the handle is already 0.
void dispose_keyboard(void)
{
	if (keyboard_globals.keyboard_queue_task)
	{
		remove_timer_task(keyboard_globals.keyboard_queue_task);
		keyboard_globals.keyboard_queue_task = 0;
	}
	// A later start begins as the first: queueing off, nothing typed, no key
	// remembered down. A task thread that outlived its removal still owns them.
	if (!timer_task_running())
	{
		keyboard_globals.queue_enabled.store(false);
		keyboard_globals.typed_keys_reset.store(false);
		clear_typed_keys();
		std::fill(std::begin(keyboard_globals.key_was_down), std::end(keyboard_globals.key_was_down), false);
	}
	dispose_input_devices();
}

bool keyboard_task_installed(void)
{
	return keyboard_globals.keyboard_queue_task != 0;
}

void set_keyboard_queue_enabled(bool enabled)
{
	// Ignoring calls made with no task installed keeps a late window hook from leaving queueing on
	// for the next start.
	if (!keyboard_globals.keyboard_queue_task) return;
	keyboard_globals.queue_enabled.store(enabled);
	// No poll runs while queueing is off, so a reset requested then waits for the first poll after
	// it is on again.
	keyboard_globals.typed_keys_reset.store(true);
}

bool keyboard_queue_enabled(void)
{
	return keyboard_globals.queue_enabled.load();
}

// Goes through a keyboard binding so that the ready test and the twin lookup apply here too. The
// answer is that of the last poll, not of this moment.
bool key_is_down(int16_t key_code)
{
	input_control control = {_input_device_keyboard, key_code, 0, 0};
	return input_control_is_down(&control);
}

bool input_control_is_down(const input_control *control)
{
	switch (control->device)
	{
	case _input_device_none:
	case _input_device_unused: return false;
	case _input_device_keyboard:
		return keyboard_globals.devices_ready.load() && keyboard_control_is_down(control->code);
	case _input_device_mouse: return keyboard_globals.devices_ready.load() && mouse_control_is_down(control->code);
	default: report_error_here(_error_data_corrupted, "unknown input device type"); return false;
	}
}

void get_mouse_position(int16_t *x, int16_t *y)
{
	platform_get_mouse_position(x, y);
}

void set_mouse_position_offset(int16_t x, int16_t y)
{
	// A single store carries both coordinates, so the task cannot pair a new x with an old y.
	keyboard_globals.pointer_offset.store(pack_point(x, y));
}

void get_mouse_position_offset(int16_t *x, int16_t *y)
{
	unpack_point(keyboard_globals.pointer_offset.load(), x, y);
}

// The device layer ----------------------------------------------------------------------

void initialize_input_devices(void)
{
	for (std::atomic<uint8_t> &state : keyboard_globals.key_states) state.store(0);
	for (std::atomic<uint8_t> &state : keyboard_globals.mouse_button_states) state.store(0);
	keyboard_globals.paused.store(false);
	keyboard_globals.devices_ready.store(true);
}

void pause_input_devices(bool paused)
{
	keyboard_globals.paused.store(paused);
	// Keys released while the window was away are never heard of.
	if (paused) platform_release_all_input();
}

void dispose_input_devices(void)
{
	keyboard_globals.devices_ready.store(false);
}

void read_input_devices(void)
{
	uint8_t keys[PLATFORM_NUMBER_OF_KEYS];
	uint8_t buttons[PLATFORM_NUMBER_OF_MOUSE_BUTTONS];
	platform_read_input_state(keys, buttons);
	// Read once, so that a pause arriving midway cannot leave half of the keys zeroed and the rest
	// as reported.
	bool paused = keyboard_globals.paused.load();
	for (int16_t i = 0; i < PLATFORM_NUMBER_OF_KEYS; ++i)
		keyboard_globals.key_states[i].store(paused ? 0 : keys[i], std::memory_order_relaxed);
	for (int16_t i = 0; i < PLATFORM_NUMBER_OF_MOUSE_BUTTONS; ++i)
		keyboard_globals.mouse_button_states[i].store(paused ? 0 : buttons[i], std::memory_order_relaxed);
}

// Polling -------------------------------------------------------------------------------

void poll_input(action_queue_entry *entry)
{
	// The exchange takes the request and clears it in one step, so a request made just afterwards
	// is kept for the next poll.
	if (keyboard_globals.typed_keys_reset.exchange(false)) clear_typed_keys();
	read_input_devices();

	int16_t x, y, offset_x, offset_y;
	get_mouse_position(&x, &y);
	get_mouse_position_offset(&offset_x, &offset_y);
	entry->mouse_x = int16_t(x + offset_x);
	entry->mouse_y = int16_t(y + offset_y);
	std::memset(entry->action_flags, 0, sizeof(entry->action_flags));

	input_definition set;
	mouse_controls mouse;
	if (copy_current_input_settings(&set, &mouse))
	{
		for (const input_control &control : set.controls)
		{
			// The record was checked on load; a binding that is still bad is skipped.
			if (!input_control_is_valid(&control) || !input_control_is_down(&control)) continue;
			// The value goes in beside the flag: the built-in sets bind key 19 to action 25 with
			// value 2, so the entry gets both.
			if (control.modifiers & _input_control_has_value_flag)
				set_action_flag_value(entry, control.action_flag, control.modifiers & _input_control_value_mask);
			set_action_flag(entry, control.action_flag, true);
		}
	}

	// Shift and option are taken from the action flags, not from fixed keys, so the bindings
	// decide which keys change the typed character. They have to be read after the bindings are
	// applied.
	bool shift = test_action_flag(entry, _shift_modifier_action_flag);
	bool option = test_action_flag(entry, _option_modifier_action_flag);
	for (int16_t code = 0; code < NUMBER_OF_KEY_CODES; ++code)
	{
		bool down = key_is_down(code);
		if (down && !keyboard_globals.key_was_down[code]) add_typed_key(code, shift, option);
		keyboard_globals.key_was_down[code] = down;
	}
	// One typed key per entry: starting from an empty ring, three keys pressed in the same poll go
	// out in this entry and the next two.
	get_typed_key(entry);
}

bool poll_and_queue_input(void)
{
	// key_was_down is not updated while queueing is off, so a key pressed meanwhile and still held
	// is typed at the first poll afterwards.
	if (keyboard_globals.queue_enabled.load())
	{
		action_queue_entry entry = {};
		poll_input(&entry);
		queue_action(&entry);
	}
	return true;
}

void add_typed_key(int16_t key_code, bool shift, bool option)
{
	keyboard_globals_data &globals = keyboard_globals;
	int16_t next = int16_t((globals.typed_key_write_index + 1) % TYPED_KEY_RING_SIZE);
	// A full ring drops the newest key; overwriting would make the ring read empty.
	if (next == globals.typed_key_read_index) return;
	// Shift adds 1 and option 2, matching the order of the characters: with both held, key 45
	// gives 0x81, stored as -127.
	int layer = (shift ? 1 : 0) + (option ? 2 : 0);
	globals.typed_keys[globals.typed_key_write_index] = {get_key_character_data(key_code)->characters[layer], key_code};
	globals.typed_key_write_index = next;
}

// A waiting key comes before any repeat, and delivering it restarts the repeat for that key.
// Otherwise the last delivered key is counted for as long as it stays down. Once it is up, or if
// it never repeats, the repeat is forgotten, and an older key still held does not take over.
void get_typed_key(action_queue_entry *entry)
{
	keyboard_globals_data &globals = keyboard_globals;
	entry->character = NONE;
	entry->key_code = NONE;
	if (globals.typed_key_read_index != globals.typed_key_write_index)
	{
		const typed_key &key = globals.typed_keys[globals.typed_key_read_index];
		entry->character = int16_t(key.character);
		entry->key_code = int16_t(key.key_code);
		globals.typed_key_read_index = int16_t((globals.typed_key_read_index + 1) % TYPED_KEY_RING_SIZE);
		globals.repeat_key_code = key.key_code;
		globals.repeat_character = key.character;
		globals.repeat_counter = 0;
	}
	else if (globals.repeat_key_code != NONE && key_is_down(int16_t(globals.repeat_key_code)) &&
		!(get_key_character_data(int16_t(globals.repeat_key_code))->flags & _key_never_repeats_flag))
	{
		// The counter is 0 on the first poll after delivery, so with a delay of 10 and a period of
		// 3 the first repeat comes at count 13, on the 14th poll, and then on every third poll.
		if (globals.repeat_counter > KEY_REPEAT_DELAY &&
			(globals.repeat_counter - KEY_REPEAT_DELAY) % KEY_REPEAT_PERIOD == 0)
		{
			entry->character = int16_t(globals.repeat_character);
			entry->key_code = int16_t(globals.repeat_key_code);
		}
		++globals.repeat_counter;
	}
	else
	{
		clear_repeat();
	}
}

// Derived flags ----------------------------------------------------------------------------

void derive_action_flags(action_queue_entry *entry)
{
	for (int row = 0; row < NUMBER_OF_DERIVED_FLAG_ROWS; ++row)
	{
		const derived_flag_row &rule = derived_flag_rows[row];
		int32_t &counter = keyboard_globals.derived_flag_counters[row];
		if (test_action_flag(entry, rule.source))
		{
			if (rule.kind == _double_click_row)
			{
				// Each entry with the source up takes 1 from 15. After 9 of them the counter is 6
				// and a press counts as a double click; after 10 it is 5 and does not. While the
				// source is held it is 15, which the upper bound rejects.
				if (counter > DOUBLE_CLICK_MINIMUM_COUNT && counter < DERIVED_FLAG_HELD_COUNT)
					set_action_flag(entry, rule.derived, true);
			}
			else
			{
				// At 0 or 14 this sets the flag, at 15 it clears it, so one entry with the source
				// up is enough for a new edge.
				set_action_flag(entry, rule.derived, counter != DERIVED_FLAG_HELD_COUNT);
			}
			counter = DERIVED_FLAG_HELD_COUNT;
		}
		else if (counter > 0)
		{
			--counter;
		}
	}
	if (test_action_flag(entry, _alternate_movement_action_flag))
	{
		for (const auto &pair : alternate_movement_pairs)
		{
			if (!test_action_flag(entry, pair[0])) continue;
			set_action_flag(entry, pair[0], false);
			set_action_flag(entry, pair[1], true);
		}
	}
}

void reset_derived_action_flags(void)
{
	for (int32_t &counter : keyboard_globals.derived_flag_counters) counter = 0;
}
