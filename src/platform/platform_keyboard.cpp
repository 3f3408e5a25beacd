/*
 * Keeps key, mouse button and pointer state in atomics that one thread can write while another
 * reads. A press sets a down bit and a pressed bit, a release clears the first, and the polling
 * read clears the second, so even a short press lasts until it has been read.
 */
#include "platform/platform_keyboard.h"

#include <atomic>

namespace
{
struct platform_keyboard_globals_data
{
	std::atomic<uint8_t> keys[PLATFORM_NUMBER_OF_KEYS];
	std::atomic<uint8_t> mouse_buttons[PLATFORM_NUMBER_OF_MOUSE_BUTTONS];
	// x in the low half, y in the high half: one word, so a reader never sees
	// the x of one move with the y of another.
	std::atomic<uint32_t> mouse_position;
};

platform_keyboard_globals_data platform_keyboard_globals;

void set_state(std::atomic<uint8_t> *state, bool down)
{
	if (down)
		state->fetch_or(_platform_input_down_bit | _platform_input_pressed_bit);
	else
		state->fetch_and(uint8_t(~_platform_input_down_bit));
}

uint8_t take_state(std::atomic<uint8_t> *state)
{
	// fetch_and returns the value before the clear, so either bit yields 1. A tap goes to 3 on
	// press and 2 on release, then reads as 1 and leaves 0; a held key stays at 1 and keeps
	// reading as 1.
	return state->fetch_and(uint8_t(~_platform_input_pressed_bit)) != 0 ? 1 : 0;
}
}

void platform_set_key_down(int16_t key, bool down)
{
	if (key < 0 || key >= PLATFORM_NUMBER_OF_KEYS) return;
	set_state(&platform_keyboard_globals.keys[key], down);
}

void platform_set_mouse_button_down(int16_t button, bool down)
{
	if (button < 0 || button >= PLATFORM_NUMBER_OF_MOUSE_BUTTONS) return;
	set_state(&platform_keyboard_globals.mouse_buttons[button], down);
}

void platform_set_mouse_position(int16_t x, int16_t y)
{
	// Going through uint16_t stops a negative x from sign-extending over y: x = -1, y = 2 packs to
	// 0x0002FFFF.
	platform_keyboard_globals.mouse_position.store(uint32_t(uint16_t(x)) | (uint32_t(uint16_t(y)) << 16));
}

void platform_release_all_input(void)
{
	// Storing 0 drops the pressed bit too, so a tap not yet read is forgotten.
	for (std::atomic<uint8_t> &key : platform_keyboard_globals.keys) key.store(0);
	for (std::atomic<uint8_t> &button : platform_keyboard_globals.mouse_buttons) button.store(0);
}

void platform_read_input_state(uint8_t *keys, uint8_t *mouse_buttons)
{
	for (int16_t key = 0; key < PLATFORM_NUMBER_OF_KEYS; ++key)
		keys[key] = take_state(&platform_keyboard_globals.keys[key]);
	for (int16_t button = 0; button < PLATFORM_NUMBER_OF_MOUSE_BUTTONS; ++button)
		mouse_buttons[button] = take_state(&platform_keyboard_globals.mouse_buttons[button]);
}

bool platform_key_is_down(int16_t key)
{
	if (key < 0 || key >= PLATFORM_NUMBER_OF_KEYS) return false;
	// Tests the down bit alone and clears nothing, so the polling read isn't disturbed.
	return (platform_keyboard_globals.keys[key].load() & _platform_input_down_bit) != 0;
}

void platform_get_mouse_position(int16_t *x, int16_t *y)
{
	uint32_t position = platform_keyboard_globals.mouse_position.load();
	*x = int16_t(uint16_t(position & 0xFFFF));
	*y = int16_t(uint16_t(position >> 16));
}
