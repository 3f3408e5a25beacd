// The keyboard and the mouse as the window system last reported them: one
// state per engine key (codes 0..99, plus the right-hand twins of Shift,
// Control, Windows and Alt), the three mouse buttons and the pointer. The
// window shell feeds it from its key and mouse events (translating its own key
// numbers into these codes); tests feed it directly. The input task reads it
// from its own thread, so every word is atomic.
#pragma once

#include <cstdint>

enum
{
	PLATFORM_NUMBER_OF_ENGINE_KEYS = 100,
	// The right-hand twins follow the engine's codes.
	_platform_right_shift_key = PLATFORM_NUMBER_OF_ENGINE_KEYS,
	_platform_right_control_key,
	_platform_right_windows_key,
	_platform_right_alt_key,
	PLATFORM_NUMBER_OF_KEYS
};

enum
{
	_platform_left_mouse_button,
	_platform_right_mouse_button,
	_platform_middle_mouse_button,
	PLATFORM_NUMBER_OF_MOUSE_BUTTONS
};

// A read state: down now, or pressed since the previous read (a tap shorter
// than one poll still counts once).
enum : uint8_t
{
	_platform_input_down_bit = 0x1,
	_platform_input_pressed_bit = 0x2
};

// Keys and buttons outside the table are ignored.
void platform_set_key_down(int16_t key, bool down);
void platform_set_mouse_button_down(int16_t button, bool down);
void platform_set_mouse_position(int16_t x, int16_t y);
// Everything up: the window lost the keyboard and will not hear the releases.
void platform_release_all_input(void);

// Whether each key (PLATFORM_NUMBER_OF_KEYS bytes) and each mouse button is
// down now or was pressed since the previous read; clears the pressed marks.
// One reader only (the input task).
void platform_read_input_state(uint8_t *keys, uint8_t *mouse_buttons);
bool platform_key_is_down(int16_t key);
void platform_get_mouse_position(int16_t *x, int16_t *y);
