// The keyboard and the mouse, read 30 times a second by the input task on the
// timer thread and turned into action-queue entries: the bindings in force
// set action flags, newly pressed keys go through a small typed-key ring with
// auto-repeat. Keys are named by the engine's own codes 0..99; the platform
// layer keeps their state as the window system reports it.
#pragma once

#include <cstdint>

#include "engine/interface/keyboard_configurations.h"
#include "engine/services/action_flags.h"

enum
{
	INPUT_TASK_RATE = 30,
	TYPED_KEY_RING_SIZE = 16,
	NUMBER_OF_KEY_CHARACTER_LAYERS = 4,
	// Polls from a key's delivery to its first repeat, and between repeats.
	KEY_REPEAT_DELAY = 10,
	KEY_REPEAT_PERIOD = 3
};

// Engine key codes the engine itself names.
enum : int16_t
{
	_key_escape = 0,
	_key_grave = 16,
	_key_1 = 17,
	_key_2 = 18,
	_key_0 = 26,
	_key_backspace = 29,
	_key_tab = 30,
	_key_q = 31,
	_key_w = 32,
	_key_caps_lock = 44,
	_key_a = 45,
	_key_return = 56,
	_key_shift = 57,
	_key_control = 68,
	_key_windows = 69,
	_key_alt = 70,
	_key_space = 71,
	_key_up_arrow = 72,
	_key_down_arrow = 73,
	_key_left_arrow = 74,
	_key_right_arrow = 75,
	_key_keypad_0 = 86,
	_key_keypad_8 = 94,
	_key_keypad_enter = 98
};

enum : uint32_t
{
	_key_never_repeats_flag = 0x1
};

// Characters are single bytes of the interface fonts' set, kept sign-extended
// in 16 bits; -1 is none.
struct key_character_data
{
	int16_t characters[NUMBER_OF_KEY_CHARACTER_LAYERS]; // plain, Shift, option, Shift+option
	uint32_t flags;
};
const key_character_data *get_key_character_data(int16_t key_code);

// Start-up (from the action queue's): readies the devices, starts the input
// task and registers its stop as an exit procedure.
void initialize_keyboard(void);
void dispose_keyboard(void);
bool keyboard_task_installed(void);

// Queueing is off until the owner turns it on; each change drops the typed
// keys not yet delivered and the repeat.
void set_keyboard_queue_enabled(bool enabled);
bool keyboard_queue_enabled(void);

bool key_is_down(int16_t key_code);
bool input_control_is_down(const input_control *control);
void get_mouse_position(int16_t *x, int16_t *y);
void set_mouse_position_offset(int16_t x, int16_t y);
void get_mouse_position_offset(int16_t *x, int16_t *y);

// The device layer over the platform's key and mouse state.
void initialize_input_devices(void);
// While paused every key and button reads as up.
void pause_input_devices(bool paused);
void dispose_input_devices(void);
void read_input_devices(void);

// One poll (the input task's, or a test's): devices, bindings, typed keys.
void poll_input(action_queue_entry *entry);
// The task's callback: polls and queues while queueing is on.
bool poll_and_queue_input(void);
void add_typed_key(int16_t key_code, bool shift, bool option);
void get_typed_key(action_queue_entry *entry);

// The main thread's step over every drained entry: press edges, double
// clicks and the alternate movement keys.
void derive_action_flags(action_queue_entry *entry);
// Start-up: every row's counter back to 0.
void reset_derived_action_flags(void);
