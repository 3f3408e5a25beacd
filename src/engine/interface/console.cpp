/*
 * Keeps a map's text console: live lines that age and fade, a longer history, a blinking centre
 * message and a prompt with typed entry. Added text goes into a packed pool with matching line
 * records, newest first, and is copied into the history; drawing reads both and is also where
 * expired lines are dropped. The block is allocated once by initialize_console, then cleared and
 * marked initialized for each map, and most accessors assert that mark. An entry is begun, fed
 * actions until it is accepted or cancelled, read by polling, and then ended by the caller.
 */
#include "engine/interface/console.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/data/game_data.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/interface/action_queue.h"
#include "engine/interface/console_menu.h"
#include "engine/interface/console_popup.h"
#include "engine/interface/interface.h"
#include "engine/interface/keyboard.h"
#include "engine/simulation/players/players.h"
#include "platform/hook_tables.h"

namespace
{
enum
{
	// Fonts and sizes; halved on a pixel-doubled bitmap.
	CONSOLE_LINE_HEIGHT = 20,
	CONSOLE_LINE_SPACING = 2,
	CONSOLE_NAME_COLUMN_WIDTH = 100,
	CONSOLE_PROMPT_RAISE = 30,
	CONSOLE_PROMPT_HEIGHT = 22,
	CONSOLE_PROMPT_INSET = 4,
	CONSOLE_PROMPT_GAP = 3,
	CENTER_MESSAGE_WIDTH = 300,
	CENTER_MESSAGE_HEIGHT = 22,
	// Out of every 30 ticks the caret shows for phases 0 to 21, fading over the last three of
	// them.
	CARET_PERIOD = 30,
	CARET_VISIBLE_PHASES = 22,
	CARET_FADE_START = 19,
	CARET_CHARACTER = 0xFF
};

// Fades run from 0, fully drawn, up toward 65536, gone; this is the middle.
constexpr uint16_t HALF_TRANSPARENT = 0x8000;
constexpr uint16_t SHADOW_TEXT_FLAGS = _text_vertically_centered_flag | _text_shadow_flag;

// A record holds no offset into the pool: a line's text is found by adding up the lengths of the
// newer lines before it, so records and texts must stay in the same order.
struct console_line
{
	int16_t player_index;
	int32_t time;
	int32_t length; // with the terminator
};

// The typed text of the prompt line.
struct console_entry_field
{
	char text[MAXIMUM_CONSOLE_ENTRY_LENGTH + 1];
	// Never above maximum_length, which is itself held to MAXIMUM_CONSOLE_ENTRY_LENGTH, so the
	// terminator has a byte.
	int16_t length;
	int16_t maximum_length;
};

struct console_globals_data
{
	int32_t initialized;
	int16_t show_live_lines;
	// A string index in center_list, or NONE when there is no message.
	int16_t center_message;
	int16_t line_count;
	// Newest first; only the first line_count records count.
	console_line lines[MAXIMUM_CONSOLE_LINES];
	int16_t mode;
	int32_t line_lifetime;
	int16_t maximum_lines;
	// The sum of the lengths of the current lines, terminators included.
	int32_t string_pool_size;
	char pool[MAXIMUM_CONSOLE_STRING_POOL_SIZE];
	char prompt_leading[CONSOLE_PROMPT_SIZE];
	char prompt_trailing[CONSOLE_PROMPT_SIZE];
	int32_t center_list;
	int16_t entry_state;
	// When the caret's blink last started over.
	int32_t entry_time;
	console_entry_field entry_field;
	// Oldest first, the reverse of the live lines.
	console_history_line history[NUMBER_OF_CONSOLE_HISTORY_LINES];
	int16_t history_count;
};

// What outlasts a map: the block itself, the chosen mode and the installed query. The block's
// contents are wiped for each new map.
struct console_module_data
{
	console_globals_data *console = nullptr;
	// Survives map changes.
	int16_t stored_mode = _console_mode_few_lines;
	// May be null, which counts as nothing covered.
	console_cover_query covered_height = nullptr;
};

console_module_data console_module;

void describe_console_hooks(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(visitor, context, "console_cover_query", console_module, covered_height);
}

// The value is not used; initializing it is what makes the registration run at start-up.
[[maybe_unused]] const bool console_hooks_described = register_hook_table(describe_console_hooks);

console_globals_data *initialized_console(void)
{
	console_globals_data *console = console_module.console;
	vassert(console && console->initialized, "console_globals && console_globals->initialized");
	return console;
}

int32_t local_time_now(void)
{
	game_data *game = get_game_data();
	// A relaxed load is enough because only the number is wanted, not any ordering with other
	// memory. With no game the time is 0.
	return game ? game->local_time.load(std::memory_order_relaxed) : 0;
}

void check_pool_size(const console_globals_data *console)
{
	assertion(console->string_pool_size >= 0 && console->string_pool_size <= MAXIMUM_CONSOLE_STRING_POOL_SIZE);
}

// The pool's newest text moves out and every older line moves one place newer.
void remove_newest_console_line(console_globals_data *console)
{
	// Needs at least one line; with none, the record move below would get a size of minus one.
	int32_t length = console->lines[0].length;
	// The newest text lies at the front, so the rest slides down over it: with lengths 5, 8 and 3,
	// the last 11 bytes move to the start and the pool shrinks to 11.
	std::memmove(console->pool, console->pool + length, size_t(console->string_pool_size - length));
	console->string_pool_size -= length;
	std::memmove(&console->lines[0], &console->lines[1], sizeof(console_line) * size_t(console->line_count - 1));
	--console->line_count;
	check_pool_size(console);
}

void remove_oldest_console_line(console_globals_data *console)
{
	// The oldest text lies at the pool's end, so shrinking the count and the size is enough and
	// nothing moves.
	vassert(console->line_count > 0, "console_globals->line_count>0");
	--console->line_count;
	console->string_pool_size -= console->lines[console->line_count].length;
	check_pool_size(console);
}

void add_history_line(console_globals_data *console, int16_t player_index, const char *text)
{
	// When full, the oldest entry is shifted out to leave the last place free.
	if (console->history_count == NUMBER_OF_CONSOLE_HISTORY_LINES)
	{
		std::memmove(&console->history[0], &console->history[1],
			sizeof(console_history_line) * (NUMBER_OF_CONSOLE_HISTORY_LINES - 1));
		--console->history_count;
	}
	console_history_line &line = console->history[console->history_count++];
	line.player_index = player_index;
	// The slot may hold an older text. Clearing it first also leaves the final byte zero when a
	// long text is cut by the copy below.
	std::memset(line.text, 0, sizeof(line.text));
	std::strncpy(line.text, text, sizeof(line.text) - 1);
}

const char *line_text(const console_globals_data *console, int16_t line)
{
	int32_t offset = 0;
	for (int16_t i = 0; i < line; ++i) offset += console->lines[i].length;
	return console->pool + offset;
}

// Edit field -------------------------------------------------------------------------------

bool entry_field_handle_key(console_entry_field *field, const action_queue_entry *entry)
{
	if (entry->key_code == _key_backspace)
	{
		// Backspace on an empty field still counts as handled.
		if (field->length > 0) field->text[--field->length] = 0;
		return true;
	}
	// Printable characters: the interface fonts' bytes above the control codes.
	if (entry->character == NONE || (entry->character >= 0 && entry->character < ' ')) return false;
	// A full field swallows the character and reports it handled, so it does not reach anything
	// else.
	if (field->length >= field->maximum_length) return true;
	field->text[field->length++] = char(entry->character);
	field->text[field->length] = 0;
	return true;
}

void set_entry_field_text(console_entry_field *field, const char *text, int16_t maximum_length)
{
	// The buffer is one byte longer than the largest limit, so the copy below leaves a terminator
	// even when the text fills it. A null text empties the field.
	field->maximum_length = std::clamp<int16_t>(maximum_length, 0, MAXIMUM_CONSOLE_ENTRY_LENGTH);
	std::memset(field->text, 0, sizeof(field->text));
	std::strncpy(field->text, text ? text : "", size_t(field->maximum_length));
	field->length = int16_t(std::strlen(field->text));
}

// Drawing ---------------------------------------------------------------------------------

struct console_drawing
{
	bitmap_definition *destination;
	bool doubled;
	int32_t font;
	rgb_color color;
	// The area for lines, which stack upward from its bottom; a shown prompt raises that bottom.
	rectangle2d bounds;
	// The lowest row left uncovered, plus one.
	int16_t floor;
	// Read once per drawing, so that lines, message and caret are all judged at the same moment.
	int32_t now;
};

int16_t scaled(const console_drawing &drawing, int32_t size)
{
	return int16_t(drawing.doubled ? size / 2 : size);
}

void draw_console_line(
	const console_drawing &drawing, int16_t position, uint16_t fade, int16_t player_index, const char *text)
{
	int16_t line_height = scaled(drawing, CONSOLE_LINE_HEIGHT);
	// Position 0 is the lowest. With the bottom at 400 and no doubling, the tops are 380, 358, 336
	// and so on; doubled, the step is 11 rows instead of 22.
	int16_t top =
		int16_t(drawing.bounds.bottom - line_height - position * (line_height + scaled(drawing, CONSOLE_LINE_SPACING)));
	rectangle2d strip = {top, 0, int16_t(top + line_height), drawing.destination->width};
	// A player's line begins with the player's name in a box of the player's
	// colour; a line from a player the game does not know is the game's own.
	if (player_index >= 0 && player_index < get_player_count())
	{
		const player_data *player = get_player_data(player_index);
		rectangle2d column = strip;
		column.right = scaled(drawing, CONSOLE_NAME_COLUMN_WIDTH);
		// The box starts a quarter transparent and goes out together with its text: fade 0 gives
		// 0x4000 and fade 65535 gives 65535, so the sum stays within 16 bits.
		fill_rectangle(drawing.destination, &player->appearance.primary_color, &column, nullptr,
			uint16_t(0x4000 + uint32_t(fade) * 3 / 4), get_transparency_table(0));
		char name[PLAYER_NAME_LENGTH + 1];
		// The precision stops the read at the field's length, so a name that fills its field
		// without a terminator is not read past.
		std::snprintf(name, sizeof(name), "%.*s", int(PLAYER_NAME_LENGTH), player->appearance.name);
		draw_text(drawing.destination, nullptr, &column, nullptr, drawing.font, int16_t(NONE), &drawing.color, name,
			SHADOW_TEXT_FLAGS | _text_right_justified_flag, fade);
		// The text starts after the name box; a line with no player keeps the full width.
		strip.left = column.right;
	}
	draw_text(drawing.destination, nullptr, &strip, nullptr, drawing.font, int16_t(NONE), &drawing.color, text,
		SHADOW_TEXT_FLAGS, fade);
}

void draw_live_lines(console_globals_data *console, const console_drawing &drawing)
{
	for (int16_t j = 0; j < console->line_count; ++j)
	{
		const console_line &line = console->lines[j];
		// A line stamped 1000 with a lifetime of 90 is drawn in full through tick 1090 and then
		// fades over CONSOLE_FADE_TICKS.
		int64_t expiry = int64_t(line.time) + console->line_lifetime;
		uint16_t fade = 0;
		if (drawing.now > expiry)
		{
			// Lines behind this one are older, so they go along with it, and the loop ends because
			// line j no longer exists. This cleanup happens only when live lines are drawn, not
			// while the history is shown.
			if (drawing.now >= expiry + CONSOLE_FADE_TICKS)
			{
				while (console->line_count > j) remove_oldest_console_line(console);
				break;
			}
			// Half way through the fade this is 32768. It stays below 65536 because the finished
			// case was taken above.
			fade = uint16_t(((drawing.now - expiry) * 65536) / CONSOLE_FADE_TICKS);
		}
		draw_console_line(drawing, j, fade, line.player_index, line_text(console, j));
	}
}

void draw_history(const console_globals_data *console, const console_drawing &drawing)
{
	for (int16_t i = 0; i < console->history_count; ++i)
		draw_console_line(drawing, int16_t(console->history_count - 1 - i), 0, console->history[i].player_index,
			console->history[i].text);
}

void draw_center_message(const console_globals_data *console, const console_drawing &drawing)
{
	// The mask looks at a cycle of 32 ticks and hides the message for ticks 8 to 15 of it, so it
	// blinks off for a quarter of the time.
	if (console->center_message == NONE || (drawing.now & 0x18) == 8) return;
	int16_t width = scaled(drawing, CENTER_MESSAGE_WIDTH), height = scaled(drawing, CENTER_MESSAGE_HEIGHT);
	int16_t left = int16_t((drawing.destination->width - width) / 2);
	// A third of the spare height goes above the box and two thirds below.
	int16_t top = int16_t((drawing.destination->height - height) / 3);
	rectangle2d box = {top, left, int16_t(top + height), int16_t(left + width)};
	const rgb_color black = {0, 0, 0, 0}, white = {65535, 65535, 65535, 0};
	fill_rectangle(drawing.destination, &black, &box, nullptr, HALF_TRANSPARENT, get_transparency_table(0));
	const char *text = get_string_from_list(console->center_list, console->center_message);
	draw_text(drawing.destination, nullptr, &box, nullptr, drawing.font, int16_t(NONE), &white, text,
		_text_centered_flag | _text_vertically_centered_flag, 0);
}

void draw_prompt(const console_globals_data *console, const console_drawing &drawing)
{
	int16_t inset = scaled(drawing, CONSOLE_PROMPT_INSET), height = scaled(drawing, CONSOLE_PROMPT_HEIGHT);
	// Height and lower margin take 26 rows, or 13 doubled, which fits in the 30 or 15 that
	// draw_console keeps clear of lines.
	int16_t top = int16_t(drawing.floor - height - (drawing.doubled ? 2 : CONSOLE_PROMPT_INSET));
	rectangle2d strip = {top, inset, int16_t(top + height), int16_t(drawing.destination->width - inset)};
	const rgb_color black = {0, 0, 0, 0};
	fill_rectangle(drawing.destination, &black, &strip, nullptr, HALF_TRANSPARENT, get_transparency_table(0));

	rectangle2d text_bounds = strip;
	// Each piece is drawn at the left edge of the remaining room and then moves that edge past
	// itself, so the calls must come in reading order. An empty piece takes no room and no gap.
	auto draw_piece = [&](const char *text, uint16_t fade, int16_t gap)
	{
		if (!*text) return;
		draw_text(drawing.destination, nullptr, &text_bounds, nullptr, drawing.font, int16_t(NONE), &drawing.color,
			text, _text_vertically_centered_flag, fade);
		// Held at the right edge, so a long piece cannot turn the rectangle inside out.
		text_bounds.left = int16_t(std::min<int32_t>(
			text_bounds.right, text_bounds.left + get_text_width(drawing.font, int16_t(NONE), text) + gap));
	};
	draw_piece(console->prompt_leading, 0, CONSOLE_PROMPT_GAP);
	if (console->entry_state == _console_entry_editing)
	{
		char typed[CONSOLE_ENTRY_FIELD_LENGTH + 1] = {};
		// The prompt shows at most CONSOLE_ENTRY_FIELD_LENGTH characters of what was typed.
		std::memcpy(typed, console->entry_field.text, strnlen(console->entry_field.text, CONSOLE_ENTRY_FIELD_LENGTH));
		draw_piece(typed, 0, 0);
		// Subtracting as unsigned keeps the elapsed time right if the clock wraps.
		int32_t phase = int32_t((uint32_t(drawing.now) - uint32_t(console->entry_time)) % CARET_PERIOD);
		if (phase < CARET_VISIBLE_PHASES)
		{
			// Phases 19, 20 and 21 give fades of 0, 21845 and 43690.
			uint16_t fade = phase >= CARET_FADE_START ? uint16_t(((phase - CARET_FADE_START) * 65536) / 3) : 0;
			const char caret[] = {char(CARET_CHARACTER), 0};
			draw_piece(caret, fade, 0);
		}
	}
	// Right-justified in whatever room the earlier pieces left.
	if (*console->prompt_trailing)
		draw_text(drawing.destination, nullptr, &text_bounds, nullptr, drawing.font, int16_t(NONE), &drawing.color,
			console->prompt_trailing, _text_vertically_centered_flag | _text_right_justified_flag, 0);
}

}

// Registered once at start-up, it stays for frames drawn with no map's
// console in place (a map opened without the game, a view drawn between
// maps): those have no console to draw.
void draw_console_post_effect(view_data *view)
{
	// The check has to come first, since draw_console asserts an initialized console.
	if (view->screen && console_is_initialized()) draw_console(view->screen);
}

void initialize_console(void)
{
	// A second call keeps the block and only marks it uninitialized. If allocation fails, the menu
	// and popup are not readied either.
	if (!console_module.console)
	{
		void *block = new_checked_pointer_here(int32_t(sizeof(console_globals_data)));
		if (!block) return;
		console_module.console = new (block) console_globals_data();
	}
	console_module.console->initialized = 0;
	initialize_console_menu();
	initialize_popup();
}

bool console_exists(void)
{
	return console_module.console != nullptr;
}

bool console_is_initialized(void)
{
	return console_module.console && console_module.console->initialized;
}

void initialize_console_for_new_map(void)
{
	console_globals_data *console = console_module.console;
	// Each map must be disposed before the next one is initialized.
	vassert(console && !console->initialized, "console_globals && !console_globals->initialized");
	// Wipes the lines, history, prompt and entry of the previous map, so every setting that must
	// not be zero follows it.
	std::memset(static_cast<void *>(console), 0, sizeof(*console));
	console->initialized = 1;
	console->show_live_lines = 1;
	// Zero would be taken as the index of a message to show.
	console->center_message = int16_t(NONE);
	// Also fills in the line limit and lifetime, which the clearing set to zero.
	set_console_mode(console_module.stored_mode);
	set_entry_field_text(&console->entry_field, "", CONSOLE_ENTRY_FIELD_LENGTH);
	console->center_list = load_string_list(CONSOLE_CENTER_MESSAGE_LIST_TAG);
	initialize_console_menu_for_new_map();
	initialize_popup_for_new_map();
}

void dispose_console_for_map(void)
{
	console_globals_data *console = console_module.console;
	// Only the mark is dropped; the block is kept for the next map.
	if (console && console->initialized) console->initialized = 0;
	dispose_console_menu_for_map();
	dispose_popup_for_map();
}

void console_printf(bool replace, const char *format, ...)
{
	console_globals_data *console = console_module.console;
	// Quietly ignored when no map's console is in place, unlike the accessors that assert.
	if (!console || !console->initialized) return;
	char line[CONSOLE_LINE_BUFFER_SIZE];
	va_list arguments;
	va_start(arguments, format);
	// A longer text is cut, leaving room for the line's return.
	if (std::vsnprintf(line, CONSOLE_LINE_BUFFER_SIZE - 1, format, arguments) < 0) line[0] = 0;
	va_end(arguments);
	// The formatted text is at most CONSOLE_LINE_BUFFER_SIZE - 2 characters, so with the return
	// and terminator it exactly fills the buffer and still passes the length assertion in
	// add_console_line.
	std::strcat(line, "\r");
	add_console_line(replace, int16_t(NONE), line);
}

void add_console_line(bool replace, int16_t player_index, const char *text)
{
	console_globals_data *console = console_module.console;
	if (!console || !console->initialized) return;
	int32_t text_length = int32_t(std::strlen(text));
	vassert(text_length < CONSOLE_LINE_BUFFER_SIZE, "string_length<CONSOLE_LINE_BUFFER_SIZE");
	int32_t length = text_length + 1;

	// A replaced line gives its place back first, so replacing never pushes
	// out an older line that still fits.
	if (replace && console->line_count > 0) remove_newest_console_line(console);
	// Oldest lines go until both the bytes and the line count leave room. With a limit of 6 and
	// six lines present, one goes and the new line makes six again.
	while (console->line_count > 0 &&
		(MAXIMUM_CONSOLE_STRING_POOL_SIZE - console->string_pool_size < length ||
			console->line_count >= console->maximum_lines))
		remove_oldest_console_line(console);

	// Records and texts both shift one line back to open the front, which keeps their orders
	// matched. The ranges overlap, hence memmove.
	std::memmove(&console->lines[1], &console->lines[0], sizeof(console_line) * size_t(console->line_count));
	std::memmove(console->pool + length, console->pool, size_t(console->string_pool_size));
	std::memcpy(console->pool, text, size_t(length));
	console->lines[0] = {player_index, local_time_now(), length};
	++console->line_count;
	console->string_pool_size += length;
	check_pool_size(console);
	// A replacing line is appended like any other, so the history keeps the replaced text too.
	add_history_line(console, player_index, text);
}

void set_console_mode(int16_t mode)
{
	vassert(mode >= 0 && mode < NUMBER_OF_CONSOLE_MODES, "mode>=0 && mode<NUMBER_OF_CONSOLE_MODES");
	// Stored before the null check, so a mode set before the console exists is applied when a map
	// starts.
	console_module.stored_mode = mode;
	console_globals_data *console = console_module.console;
	if (!console) return;
	console->mode = mode;
	// Many lines means 50 lines for 180 ticks each; every other mode gets 6 lines for 90. Lines
	// beyond a lowered limit are dropped at once, oldest first.
	console->maximum_lines = mode == _console_mode_many_lines ? 50 : 6;
	console->line_lifetime = mode == _console_mode_many_lines ? 180 : 90;
	while (console->line_count > console->maximum_lines) remove_oldest_console_line(console);
}

void show_console_center_message(int16_t index)
{
	console_globals_data *console = initialized_console();
	// The first message wins: later ones are ignored until a new map resets it to NONE.
	if (console->center_message == NONE) console->center_message = index;
}

int16_t get_console_center_message(void)
{
	return initialized_console()->center_message;
}

void set_console_prompt(const char *leading, const char *trailing)
{
	console_globals_data *console = initialized_console();
	// Clearing first leaves a terminator after a cut copy, and makes a null piece empty. With both
	// pieces empty the prompt is not drawn, even during an entry.
	std::memset(console->prompt_leading, 0, sizeof(console->prompt_leading));
	std::memset(console->prompt_trailing, 0, sizeof(console->prompt_trailing));
	if (leading) std::strncpy(console->prompt_leading, leading, CONSOLE_PROMPT_SIZE - 1);
	if (trailing) std::strncpy(console->prompt_trailing, trailing, CONSOLE_PROMPT_SIZE - 1);
}

void console_begin_entry(const char *initial_text, int16_t maximum_length)
{
	console_globals_data *console = initialized_console();
	// Starting over during an entry discards what was typed so far.
	console->entry_state = _console_entry_editing;
	console->entry_time = local_time_now();
	set_entry_field_text(&console->entry_field, initial_text, maximum_length);
}

int16_t console_get_entry(char *buffer, int32_t buffer_length)
{
	console_globals_data *console = initialized_console();
	// Text is copied while editing and after acceptance or cancellation alike, so the caller must
	// look at the returned state. With no entry the buffer is left untouched.
	if (console->entry_state != _console_entry_none && buffer_length > 0)
	{
		std::strncpy(buffer, console->entry_field.text, size_t(buffer_length - 1));
		buffer[buffer_length - 1] = 0;
	}
	return console->entry_state;
}

bool console_is_taking_text(void)
{
	// Tests instead of asserting, so it may be asked when no map is loaded.
	return console_is_initialized() && console_module.console->entry_state == _console_entry_editing;
}

void console_end_entry(void)
{
	// The typed text stays in the field until the next entry begins or a new map clears it; only
	// the state changes.
	initialized_console()->entry_state = _console_entry_none;
}

bool console_handle_action(const action_queue_entry *entry)
{
	console_globals_data *console = initialized_console();
	if (console->entry_state != _console_entry_editing) return false;
	// Acceptance only changes the state; the text waits in the field for console_get_entry.
	if (entry->key_code == _key_return || entry->key_code == _key_keypad_enter)
	{
		console->entry_state = _console_entry_accepted;
		return true;
	}
	// A click cancels the entry but returns false, so the caller can still act on the click
	// itself.
	if (test_action_flag(entry, _left_button_action_flag) || test_action_flag(entry, _right_button_action_flag))
	{
		console->entry_state = _console_entry_cancelled;
		return false;
	}
	// A handled key restarts the blink, keeping the caret visible during typing. Anything else is
	// also reported as taken while editing, so keys do not leak into other commands.
	if (entry_field_handle_key(&console->entry_field, entry)) console->entry_time = local_time_now();
	return true;
}

void get_console_history(void *buffer, int16_t *count)
{
	console_globals_data *console = initialized_console();
	// The whole array is copied whatever the count, so the buffer must hold
	// CONSOLE_HISTORY_BUFFER_SIZE bytes.
	std::memcpy(buffer, console->history, CONSOLE_HISTORY_BUFFER_SIZE);
	*count = console->history_count;
}

void set_console_history(const void *buffer, int16_t count)
{
	console_globals_data *console = initialized_console();
	std::memcpy(console->history, buffer, CONSOLE_HISTORY_BUFFER_SIZE);
	// The copied texts are terminated and the count is held to the array, since drawing and
	// indexing rely on both.
	for (console_history_line &line : console->history) line.text[CONSOLE_HISTORY_TEXT_SIZE - 1] = 0;
	console->history_count = std::clamp<int16_t>(count, 0, NUMBER_OF_CONSOLE_HISTORY_LINES);
}

int16_t get_console_line_count(void)
{
	return initialized_console()->line_count;
}

const char *get_console_line_text(int16_t line)
{
	console_globals_data *console = initialized_console();
	assertion(line >= 0 && line < console->line_count);
	return line_text(console, line);
}

int32_t get_console_line_time(int16_t line)
{
	console_globals_data *console = initialized_console();
	assertion(line >= 0 && line < console->line_count);
	return console->lines[line].time;
}

int16_t get_console_history_count(void)
{
	return initialized_console()->history_count;
}

const console_history_line *get_console_history_line(int16_t line)
{
	console_globals_data *console = initialized_console();
	assertion(line >= 0 && line < console->history_count);
	return &console->history[line];
}

void install_console_cover_query(console_cover_query query)
{
	console_module.covered_height = query;
}

int16_t get_console_floor(const bitmap_definition *destination)
{
	int32_t covered = console_module.covered_height ? console_module.covered_height() : 0;
	// The covered height is given in undoubled rows: 100 covered rows leave a floor of 380 on a
	// 480-row bitmap, and 190 on a doubled one of 240. Covering more than the bitmap gives 0.
	if (destination->flags & _pixel_doubled_bitmap_flag) covered /= 2;
	return int16_t(std::clamp<int32_t>(destination->height - covered, 0, destination->height));
}

void draw_console(bitmap_definition *destination)
{
	console_globals_data *console = initialized_console();
	console_drawing drawing = {};
	drawing.destination = destination;
	drawing.doubled = (destination->flags & _pixel_doubled_bitmap_flag) != 0;
	drawing.font = get_interface_font(console->mode == _console_mode_many_lines || drawing.doubled ? 2 : 1);
	get_interface_color(_interface_console_text_color, &drawing.color);
	drawing.now = local_time_now();
	drawing.floor = get_console_floor(destination);
	drawing.bounds = {0, 0, drawing.floor, destination->width};
	bool prompt_shown = *console->prompt_leading || *console->prompt_trailing;
	// Lines move up to clear the prompt, while drawing.floor stays put because the prompt is
	// placed from it.
	if (prompt_shown) drawing.bounds.bottom = int16_t(drawing.bounds.bottom - scaled(drawing, CONSOLE_PROMPT_RAISE));

	// Without a font no text is drawn and no line expires, but the menu and popup still get their
	// turn.
	if (drawing.font != NONE)
	{
		// Holding the up arrow shows the history in place of the live lines.
		console->show_live_lines = !key_is_down(_key_up_arrow);
		if (console->show_live_lines)
			draw_live_lines(console, drawing);
		else
			draw_history(console, drawing);
		draw_center_message(console, drawing);
		if (prompt_shown) draw_prompt(console, drawing);
	}
	// Drawn last, so the menu and then the popup lie over the console's text.
	draw_console_menu(destination);
	draw_popup(destination);
}
