// The pointer and keyboard as the engine's small utilities see them: taking a
// pending button or key press off the window system's queue, and the mouse
// cursor. The editor's window shell installs the real pieces at start-up.
// Without them the defaults are headless: no input ever arrives and the
// cursor is a display count with nothing to draw.
#pragma once

#include <cstdint>

// The kinds of pending input that can be taken, one kind at a time.
enum : int16_t
{
	_input_event_left_button_down = 0,
	_input_event_right_button_down,
	_input_event_key_down,
	// A key pressed together with Alt, or F10, as the window system reports it.
	_input_event_system_key_down,
	NUMBER_OF_INPUT_EVENT_KINDS
};

// Removes the first pending event of the kind from the queue, leaving events
// of every other kind queued; true when one was found. key_code receives the
// virtual-key code of a key event.
typedef bool (*platform_take_input_event_procedure)(int16_t kind, int32_t *key_code);

// Null while no window system is attached (headless).
platform_take_input_event_procedure get_platform_input_hook(void);
// Installs the window system's event source; null restores the headless default.
void set_platform_input_hook(platform_take_input_event_procedure hook);

// The cursor: a display count like the window system's (visible while it is 0
// or more), the standard arrow and the pointer's screen position.
struct platform_cursor_hooks
{
	// Raises (show) or lowers (hide) the display count by one; returns the new count.
	int32_t (*change_display_count)(bool show);
	bool (*set_arrow_cursor)(void);
	bool (*set_cursor_position)(int16_t x, int16_t y);
	// A pointer made from a picture: PLATFORM_CURSOR_SIZE rows of as many
	// 0xAARRGGBB pixels (alpha 0 is see-through) and its hot spot.
	bool (*set_shaped_cursor)(const uint32_t *pixels, int16_t hot_x, int16_t hot_y);
};

enum
{
	PLATFORM_CURSOR_SIZE = 16
};

int32_t platform_change_cursor_display_count(bool show);
bool platform_set_arrow_cursor(void);
bool platform_set_cursor_position(int16_t x, int16_t y);
bool platform_set_shaped_cursor(const uint32_t *pixels, int16_t hot_x, int16_t hot_y);
// Installs the window system's cursor; null restores the headless default.
void set_platform_cursor_hooks(const platform_cursor_hooks *hooks);
