/*
 * Shows the single waiting dialog that downloads, replays and map loads share, and keeps its state
 * in one global record. Each use has its own functions to open, advance and close it, and these go
 * through one command function that opens, fills, draws, polls and closes the dialog. Opening
 * while a dialog is up fails an assertion, so one use must close before the next opens. When the
 * dialog can't be created, the later bar, text and draw requests do nothing. A map load also
 * stores its step count in the preferences, and that count scales the bar of the next load.
 */
#include "engine/shell/progress_dialog.h"

#include <cstring>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/progress_bar_control.h"
#include "bitmap_dialogs/static_text_control.h"
#include "cseries/assertions.h"
#include "cseries/checked_formatting.h"
#include "cseries/system_utilities.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/lifecycle/recording.h"
#include "engine/map/mesh.h"
#include "engine/shell/front_end.h"

progress_bar_globals_data progress_bar_globals = {nullptr, false, false, 0, 0, 0, 0, int32_t(NONE), 0.0f, 0, ""};

namespace
{
enum
{
	PROGRESS_DIALOG_CREATION_FLAGS = 0x58,
	_map_loading_text = 0,
	_replay_text = 1,
	_map_loading_hint_text = 2
};

const char DEFAULT_PROGRESS_TEXT[] = "Loading...";

// A default of zero steps would make a map load open the dialog without a bar, so the count starts
// at 41.
void default_progress_preferences(void *block)
{
	auto *preferences = static_cast<progress_preferences *>(block);
	preferences->expected_steps = DEFAULT_PROGRESS_STEP_COUNT;
}

// Follows the fields of progress_preferences in order, 2 + 2 + 4 = 8 bytes; a change to that
// struct has to be made here and in its size constant as well.
constexpr bs_data progress_preferences_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, _4byte, _bs_array_end};

preferences_definition progress_preferences_definition = {"progress", SIZEOF_STRUCT_PROGRESS_PREFERENCES, 1,
	default_progress_preferences, nullptr, progress_preferences_bs_data, PREFERENCES_VERSION_CODE};

progress_clock_procedure progress_clock = machine_tick_count;

// Entry n of 'in05', empty when the list or the entry is missing.
const char *progress_text(int32_t n)
{
	int32_t list = load_string_list(PROGRESS_TEXTS);
	// A missing list only costs the wording, so the error is dropped rather than left for the
	// loading code to find.
	clear_error();
	if (list == NONE || n >= get_string_list_count(list)) return "";
	return get_string_from_list(list, n);
}

// Creates the dialog and resets what the updates compare against. The step counters are left
// alone, as the callers set them before they open.
void open_progress_dialog(bool bar, bool delayed, const char *text)
{
	vassert(!progress_bar_globals.dialog, "!progress_bar_globals.dialog");
	dialog_data *dialog =
		new_dialog(bar ? PROGRESS_BAR_DIALOG : PROGRESS_DIALOG, nullptr, nullptr, 0, PROGRESS_DIALOG_CREATION_FLAGS);
	if (!dialog)
	{
		// The global pointer stays null here, which is how callers learn that nothing opened.
		clear_error();
		return;
	}
	progress_bar_globals.dialog = dialog;
	progress_bar_globals.has_bar = bar;
	// No real progress is negative, so the first update differs from this even at 0 and draws the
	// bar.
	progress_bar_globals.shown_fraction = -1.0f;
	const char *shown = text && *text ? text : DEFAULT_PROGRESS_TEXT;
	if (get_dialog_control(dialog, PROGRESS_TEXT_ITEM)) set_static_text(dialog, PROGRESS_TEXT_ITEM, shown);
	// strncpy writes no terminator when the text fills the space, so the last byte is set by hand.
	std::strncpy(progress_bar_globals.last_text, shown, sizeof(progress_bar_globals.last_text) - 1);
	progress_bar_globals.last_text[sizeof(progress_bar_globals.last_text) - 1] = 0;
	int16_t collection = load_dialog_collection(bar ? PROGRESS_BAR_BACKGROUND : PROGRESS_BACKGROUND);
	clear_error();
	if (collection != NONE) set_dialog_background(dialog, collection, 0);
	if (delayed)
	{
		set_dialog_item_visible(dialog, PROGRESS_CANCEL_ITEM, false);
		progress_bar_globals.delayed_open_time = int32_t(progress_clock());
	}
	else
	{
		progress_bar_globals.delayed_open_time = int32_t(NONE);
	}
}

void draw_progress_dialog(void)
{
	// The subtraction is unsigned, so it holds when the clock wraps: opened at 0xFFFFFF00 and read
	// at 0x100 gives 512 ms elapsed. A dialog opened at 1000 is first drawn at 6000.
	if (progress_bar_globals.delayed_open_time != NONE &&
		progress_clock() - uint32_t(progress_bar_globals.delayed_open_time) < PROGRESS_DRAW_DELAY_MILLISECONDS)
		return;
	rectangle2d dirty;
	bool clear_screen = false;
	// The frame is redrawn only when some dialog has changed or the screen needs clearing, so
	// repeated draw commands cost little.
	if (get_dialogs_dirty_rectangle(&dirty, &clear_screen) || clear_screen) redraw_frame_now();
}

void set_bar_from_steps(void)
{
	// A count below 1 can't be divided by, so the default of 41 stands in for it.
	int32_t expected = progress_bar_globals.expected_steps < 1 ? int32_t(DEFAULT_PROGRESS_STEP_COUNT)
															   : progress_bar_globals.expected_steps;
	// Multiplying before dividing keeps the integer result useful: step 10 of 41 gives 2560 / 41 =
	// 62 of 256, while 10 / 41 first would give 0.
	progress_dialog_command(_progress_set_bar, nullptr, progress_bar_globals.steps * PROGRESS_BAR_MAXIMUM / expected);
	progress_dialog_command(_progress_draw, nullptr, 0);
}
} // namespace

preferences_definition *get_progress_preferences_definition(void)
{
	return &progress_preferences_definition;
}

void set_progress_dialog_clock(progress_clock_procedure clock)
{
	// Passing null puts the machine's own clock back.
	progress_clock = clock ? clock : machine_tick_count;
}

int32_t progress_dialog_command(int16_t command, const char *text, int32_t value)
{
	vassert(command >= 0 && command < NUMBER_OF_PROGRESS_DIALOG_COMMANDS,
		"command >= 0 && command < NUMBER_OF_PROGRESS_DIALOG_COMMANDS");
	// Read before the switch, so this is the dialog as it was when the command arrived; the open
	// commands change only the global.
	dialog_data *dialog = progress_bar_globals.dialog;
	switch (command)
	{
	case _progress_open_with_bar: open_progress_dialog(true, false, text); break;
	case _progress_open_without_bar: open_progress_dialog(false, false, text); break;
	case _progress_open_with_delayed_bar: open_progress_dialog(true, true, text); break;
	case _progress_close:
		if (dialog)
		{
			dispose_dialog(dialog);
			progress_bar_globals.dialog = nullptr;
			progress_bar_globals.has_bar = false;
			progress_bar_globals.delayed_open_time = int32_t(NONE);
		}
		break;
	case _progress_event_pass:
		// Unlike the bar, text and draw commands, polling needs an open dialog, so callers check
		// for one first.
		vassert(dialog, "progress_bar_globals.dialog");
		return run_modal_dialog() == PROGRESS_CANCEL_ITEM ? 1 : 0;
	case _progress_set_bar:
		// Without a dialog the command is ignored, but an open dialog that has no bar is a
		// caller's mistake.
		vassert(!dialog || progress_bar_globals.has_bar, "progress_bar_globals.has_bar");
		if (dialog) set_progress_bar_fill(dialog, PROGRESS_BAR_ITEM, value);
		break;
	case _progress_set_text:
		if (dialog) set_static_text(dialog, PROGRESS_TEXT_ITEM, text ? text : "");
		break;
	case _progress_draw:
		if (dialog) draw_progress_dialog();
		break;
	}
	return 0;
}

void open_progress_bar_dialog(const char *caption, int32_t total)
{
	vassert(!progress_bar_globals.dialog, "!progress_bar_globals.dialog");
	progress_bar_globals.no_bar = false;
	progress_bar_globals.steps = 0;
	progress_bar_globals.start_time = progress_clock();
	progress_dialog_command(_progress_open_with_bar, caption, 0);
	if (!progress_bar_globals.dialog) return;
	set_dialog_item_enabled(progress_bar_globals.dialog, PROGRESS_CANCEL_ITEM, true);
	progress_bar_globals.download_total = total;
	// An empty caption is remembered as empty although the dialog shows the default text, so an
	// update that passes "" leaves the default wording in place.
	const char *shown = caption ? caption : "";
	std::strncpy(progress_bar_globals.last_text, shown, sizeof(progress_bar_globals.last_text) - 1);
	progress_bar_globals.last_text[sizeof(progress_bar_globals.last_text) - 1] = 0;
}

int32_t update_progress_bar_dialog(int32_t done, const char *text)
{
	// Without a dialog there is no cancel button to hit, so the answer is 0 and the download
	// carries on.
	if (!progress_bar_globals.dialog) return 0;
	if (progress_bar_globals.has_bar)
	{
		// A download of unknown or damaged size shows an empty bar.
		float fraction =
			progress_bar_globals.download_total > 0 ? float(done) / float(progress_bar_globals.download_total) : 0.0f;
		if (fraction != progress_bar_globals.shown_fraction)
		{
			// Adding 0.5 rounds to the nearest step of the bar: 300 of 1000 is 76.8 of 256 and
			// becomes 77.
			progress_dialog_command(_progress_set_bar, nullptr, int32_t(fraction * float(PROGRESS_BAR_MAXIMUM) + 0.5f));
			progress_bar_globals.shown_fraction = fraction;
			progress_dialog_command(_progress_draw, nullptr, 0);
		}
	}
	// Text is set only when it differs from the last one shown; null means no change.
	if (text && std::strcmp(text, progress_bar_globals.last_text) != 0)
	{
		progress_dialog_command(_progress_set_text, text, 0);
		std::strncpy(progress_bar_globals.last_text, text, sizeof(progress_bar_globals.last_text) - 1);
		progress_bar_globals.last_text[sizeof(progress_bar_globals.last_text) - 1] = 0;
	}
	return progress_dialog_command(_progress_event_pass, nullptr, 0);
}

void close_progress_bar_dialog(void)
{
	progress_dialog_command(_progress_close, nullptr, 0);
}

void open_replay_progress(int32_t steps)
{
	vassert(!progress_bar_globals.dialog, "!progress_bar_globals.dialog");
	progress_bar_globals.steps = 0;
	// The field holds 16 bits, so a longer replay is capped: 40000 steps become 32767.
	progress_bar_globals.expected_steps = int16_t(steps > INT16_MAX ? INT16_MAX : steps);
	char text[PROGRESS_TEXT_SIZE];
	const char *name = get_recording_name();
	// The format comes from the string list; if the result is empty, the open shows the default
	// text.
	format_data_text(text, sizeof(text), progress_text(_replay_text), "s", name ? name : "");
	progress_dialog_command(_progress_open_with_bar, text, 0);
	if (progress_bar_globals.dialog) set_dialog_item_visible(progress_bar_globals.dialog, PROGRESS_CANCEL_ITEM, false);
}

void step_replay_progress(void)
{
	if (!progress_bar_globals.dialog) return;
	progress_bar_globals.steps += 1;
	set_bar_from_steps();
}

void close_replay_progress(void)
{
	progress_dialog_command(_progress_close, nullptr, 0);
}

void open_map_loading_progress(tag map_id, bool show_hint)
{
	vassert(!progress_bar_globals.dialog, "!progress_bar_globals.dialog");
	// The count is copied out before the block is disposed of. Unreadable preferences count as 0
	// steps, which selects the dialog without a bar.
	auto *preferences = static_cast<progress_preferences *>(load_preferences(&progress_preferences_definition));
	progress_bar_globals.expected_steps = preferences ? preferences->expected_steps : int16_t(0);
	dispose_preferences(&progress_preferences_definition);
	progress_bar_globals.no_bar = progress_bar_globals.expected_steps == 0;
	progress_bar_globals.steps = 0;
	progress_bar_globals.start_time = progress_clock();

	char text[PROGRESS_TEXT_SIZE] = "";
	mesh_header header;
	// If the header can't be read, the text stays empty and the default wording is shown.
	if (read_mesh_header(map_id, &header))
	{
		int32_t strings = load_string_list(header.string_list_tag);
		const char *level_name =
			strings != NONE && get_string_list_count(strings) > 0 ? get_string_from_list(strings, 0) : "";
		format_data_text(text, sizeof(text), progress_text(_map_loading_text), "s", level_name);
	}
	// Failing to find the level's name must not look like a failure of the load that follows.
	clear_error();
	progress_dialog_command(
		progress_bar_globals.no_bar ? _progress_open_without_bar : _progress_open_with_bar, text, 0);
	dialog_data *dialog = progress_bar_globals.dialog;
	if (!dialog) return;
	set_dialog_item_visible(dialog, PROGRESS_CANCEL_ITEM, false);
	if (show_hint && get_dialog_control(dialog, PROGRESS_HINT_ITEM))
		set_static_text(dialog, PROGRESS_HINT_ITEM, progress_text(_map_loading_hint_text));
}

void reset_map_loading_progress(void)
{
	dialog_data *dialog = progress_bar_globals.dialog;
	if (dialog && get_dialog_control(dialog, PROGRESS_HINT_ITEM)) set_static_text(dialog, PROGRESS_HINT_ITEM, "");
	// With a dialog open, the step below brings this to 0 and redraws the bar as empty through the
	// usual path.
	progress_bar_globals.steps = -1;
	step_map_loading_progress();
}

void step_map_loading_progress(void)
{
	if (!progress_bar_globals.dialog) return;
	// Counted without a bar too: a load that showed none still teaches the
	// next one its length.
	progress_bar_globals.steps += 1;
	if (progress_bar_globals.has_bar) set_bar_from_steps();
}

void close_map_loading_progress(void)
{
	auto *preferences = static_cast<progress_preferences *>(load_preferences(&progress_preferences_definition));
	if (preferences)
	{
		// A load that took 57 steps makes the next one fill its bar at step 57, since 57 * 256 /
		// 57 = 256. Counts above 32767 are capped to fit the field.
		preferences->expected_steps =
			int16_t(progress_bar_globals.steps > INT16_MAX ? INT16_MAX : progress_bar_globals.steps);
		preferences->duration = 0;
		save_preferences(&progress_preferences_definition);
		dispose_preferences(&progress_preferences_definition);
	}
	progress_dialog_command(_progress_close, nullptr, 0);
}
