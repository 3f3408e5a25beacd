// The message console: short lines drawn over the view from the bottom edge
// up, each staying for a few seconds and fading out; a ten-line history shown
// while the Up arrow is held; one blinking centre message from the string list
// 'ince'; and a prompt line in which the player can type. Every subsystem
// prints to it through console_printf; the editor's status lines replace the
// newest line instead of scrolling. It draws itself as a render post effect.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/view.h"
#include "engine/services/action_flags.h"

inline constexpr tag CONSOLE_CENTER_MESSAGE_LIST_TAG = four_cc("ince");

enum
{
	MAXIMUM_CONSOLE_LINES = 50,
	MAXIMUM_CONSOLE_STRING_POOL_SIZE = 4096,
	CONSOLE_LINE_BUFFER_SIZE = 1024,
	NUMBER_OF_CONSOLE_HISTORY_LINES = 10,
	CONSOLE_HISTORY_TEXT_SIZE = 256,
	CONSOLE_PROMPT_SIZE = 129,
	MAXIMUM_CONSOLE_ENTRY_LENGTH = 255,
	CONSOLE_ENTRY_FIELD_LENGTH = 100,
	CONSOLE_FADE_TICKS = 15,
	CONSOLE_POST_EFFECT_PRIORITY = 2
};

enum : int16_t
{
	_console_mode_many_lines = 0, // 50 lines for 180 ticks
	_console_mode_few_lines = 1, // 6 lines for 90 ticks
	NUMBER_OF_CONSOLE_MODES
};

enum : int16_t
{
	_console_entry_none = 0,
	_console_entry_editing,
	_console_entry_accepted,
	_console_entry_cancelled
};

// One history line as saved games store it (258 bytes).
struct console_history_line
{
	int16_t player_index;
	char text[CONSOLE_HISTORY_TEXT_SIZE];
};
static_assert(sizeof(console_history_line) == 258);

enum
{
	CONSOLE_HISTORY_BUFFER_SIZE = NUMBER_OF_CONSOLE_HISTORY_LINES * sizeof(console_history_line)
};

void initialize_console(void);
bool console_exists(void);
// True between the new-map step and the dispose step.
bool console_is_initialized(void);
void initialize_console_for_new_map(void);
void dispose_console_for_map(void);

// Ignored while no map is open. The text never reaches a formatter again.
void console_printf(bool replace, const char *format, ...) __attribute__((format(printf, 2, 3)));
void add_console_line(bool replace, int16_t player_index, const char *text);

void set_console_mode(int16_t mode);
void show_console_center_message(int16_t index);
int16_t get_console_center_message(void);
// Either may be null (empty).
void set_console_prompt(const char *leading, const char *trailing);

void console_begin_entry(const char *initial_text, int16_t maximum_length);
int16_t console_get_entry(char *buffer, int32_t buffer_length);
void console_end_entry(void);
// True while the player is typing text into the console.
bool console_is_taking_text(void);
// True when the console took the entry (only while text is being typed).
bool console_handle_action(const action_queue_entry *entry);

// The whole history block (CONSOLE_HISTORY_BUFFER_SIZE bytes) and its count.
void get_console_history(void *buffer, int16_t *count);
// From outside (a saved game): every text is cut to fit and terminated.
void set_console_history(const void *buffer, int16_t count);

// Live lines, newest first.
int16_t get_console_line_count(void);
const char *get_console_line_text(int16_t line);
int32_t get_console_line_time(int16_t line);
int16_t get_console_history_count(void);
const console_history_line *get_console_history_line(int16_t line);

void draw_console(bitmap_definition *destination);
// How far up from the screen's bottom the game's interface covers the view,
// in full-size screen pixels (0 when nothing does): the console's lines, its
// prompt and its menu stand above it. The game's front end installs it (null
// removes it).
typedef int16_t (*console_cover_query)(void);
void install_console_cover_query(console_cover_query query);
// The row of the destination the console draws above: its bottom, less what
// the game's interface covers there (never above its top).
int16_t get_console_floor(const bitmap_definition *destination);
// The console over a drawn frame: a post effect of the renderer's at
// CONSOLE_POST_EFFECT_PRIORITY, registered by the world drawing.
void draw_console_post_effect(view_data *view);
