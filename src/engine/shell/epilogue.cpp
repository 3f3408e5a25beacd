/*
 * Frames a single-player level with full-screen dialogs: pictures and rolling text before it, a
 * choice of what to do next after it, a closing text for the campaign, and a quit dialog during
 * play. The first three block their caller: a driver loop waits for the game's local clock, calls
 * a step procedure that changes the dialog, then polls for input, until the steps run out or the
 * shared context is marked done. The quit dialog instead stays open in epilogue_globals and acts
 * through its callback. An outcome has to be set before show_epilogue, which turns the player's
 * choice into the next game state.
 */
#include "engine/shell/epilogue.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/bitmap_item_control.h"
#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/postgame_report_control.h"
#include "bitmap_dialogs/prologue_control.h"
#include "bitmap_dialogs/static_text_control.h"
#include "cd_audio/cd_audio.h"
#include "cseries/assertions.h"
#include "cutscenes/cutscenes.h"
#include "cseries/system_utilities.h"
#include "engine/data/game_data.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/action_queue.h"
#include "engine/interface/interface.h"
#include "engine/lifecycle/game_clock.h"
#include "engine/lifecycle/recording.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/shell/front_end.h"
#include "engine/shell/main_menu.h"
#include "engine/shell/recording_dialogs.h"
#include "engine/shell/status_bar.h"
#include "platform/platform_time.h"
#include "sound/sound_manager.h"
#include "sound_utils/ambient_sound_definitions.h"
#include "tag_files/tag_files.h"

namespace
{
// Item numbers have a meaning only inside their own dialog, so values repeat: 1 is the fade item
// of the prologue and the epilogue but the text item of the campaign's ending. They have to agree
// with the controls in the dialog data.
enum
{
	// Prologue items.
	PROLOGUE_FADE_ITEM = 1,
	PROLOGUE_HIDDEN_ITEM = 2,
	PROLOGUE_TEXT_ITEM = 3,
	PROLOGUE_NAME_ITEM = 4,
	PROLOGUE_PAGE_ITEM = 5,
	PROLOGUE_CROSS_FADE_ITEM = 6,
	PROLOGUE_TITLE_SEQUENCE = 4,
	PROLOGUE_BACKGROUND_SEQUENCE = 0,
	PROLOGUE_PAGE_SEQUENCE = 2,
	PROLOGUE_COLOR_SEQUENCE = 3,
	PROLOGUE_NAME_FONT = 3,
	PROLOGUE_NAME_TEXT_FLAGS = 0x20,
	PROLOGUE_TEXT_FONT = 4,
	PROLOGUE_TEXT_SPEED = 150,
	PROLOGUE_SCROLL_TICKS = 3,
	PAGE_CROSS_FADE_FLAGS = 0x94,
	// Epilogue items.
	EPILOGUE_FADE_ITEM = 1,
	EPILOGUE_CONTINUE_ITEM = 2,
	EPILOGUE_RELOAD_ITEM = 3,
	EPILOGUE_RETRY_ITEM = 4,
	EPILOGUE_QUIT_ITEM = 5,
	EPILOGUE_ALTERNATIVE_ITEM = 6,
	EPILOGUE_REPORT_ITEM = 7,
	EPILOGUE_SAVE_REPLAY_ITEM = 9,
	EPILOGUE_REPORT_COLOR_SEQUENCE = 2,
	// The campaign's ending.
	CAMPAIGN_ENDING_TEXT_ITEM = 1,
	// No such item is expected in the dialog itself; show_campaign_ending adds the control under
	// this number once the text has rolled by.
	CAMPAIGN_ENDING_FADE_ITEM = 1000,
	CAMPAIGN_ENDING_COLOR_SEQUENCE = 1,
	CAMPAIGN_ENDING_SCROLL_TICKS = 4,
	// Step counts are intervals, not frames: the drivers run steps 0 to 8 inclusive, so this fade
	// takes nine passes.
	FADE_STEPS = 8,
	CROSS_FADE_STEPS = 6,
	SOUND_FADE_TICKS = 30,
	CD_AUDIO_FADE_TICKS = 60,
	// The quit dialog's button layout flags and pictures.
	QUIT_BUTTON_LAYOUT = 5,
	QUIT_PICTURE_FLAGS = 1,
	// The unit initialisers of a replayed level are kept (game option 0x40).
};

// Which items of the quit dialog each game type shows.
const uint32_t quit_dialog_masks[NUMBER_OF_GAME_TYPES] = {0x206, 0x206, 0x2BE, 0xFFFFFFFF};

// One instance serves the prologue, the epilogue, the campaign's ending and the quit dialog. The
// text buffer and the fade counter are shared by the prologue and the ending, so each sets them
// afresh before use.
struct epilogue_globals_data
{
	// NONE until set_epilogue_outcome stores a result; show_epilogue asserts that it is 1 to 3 on
	// entry and puts NONE back once the outcome has been acted on.
	int16_t outcome = int16_t(NONE);
	// Owned here while the dialog is open, null otherwise. Only close_quit_dialog disposes of it
	// once it has been stored.
	dialog_data *quit_dialog = nullptr;
	// The prologue's pages.
	int32_t page_times[MAXIMUM_PROLOGUE_PAGES] = {};
	// Only the first page_count entries of page_times belong to the current prologue; later
	// entries may be left over from an earlier one.
	int16_t page_count = 0;
	// NONE forces the next call of show_current_prologue_page to set a picture, even when page 0
	// is due.
	int16_t current_page = int16_t(NONE);
	uint32_t page_start = 0;
	int16_t page_collection = int16_t(NONE);
	// The scrolling text, kept while its control shows it.
	std::string prologue_text;
	// Counts the passes of a fade to black so that the text can scroll on every fourth one. It
	// must be zeroed before each fade.
	int32_t fade_out_calls = 0;
};

epilogue_globals_data epilogue_globals;

game_data *game(void)
{
	game_data *data = get_game_data();
	vassert(data, "game_data");
	return data;
}

// Waits until the local time has moved `ticks` past `last`, pumping the window
// meanwhile; gives up when the program is asked to quit or the clock stands
// (an inactive window holds the input task's queue).
int32_t wait_for_local_time(int32_t last, int16_t ticks)
{
	game_data *data = game();
	uint32_t started = machine_tick_count();
	for (;;)
	{
		// The local time is loaded atomically on every pass, since it advances outside this loop.
		// The current value is returned, not last plus ticks, so a late step delays the following
		// ones and they are not run in a burst to catch up.
		int32_t now = data->local_time.load();
		if (now - last >= ticks || front_end_quit_requested()) return now;
		// The clock only runs while the input task queues; a second without a
		// tick means it stands, and the animation goes on at wall-clock pace.
		if (machine_tick_count() - started > 1000) return now;
		pump_window_messages();
		platform_sleep_milliseconds(2);
	}
}

// The scrolling text takes clicks and keys itself; a dialog may lack it.
bool has_prologue_text(const dialog_data *dialog, int16_t item)
{
	// The handler is compared as well as the item's presence, because the same number could belong
	// to another kind of control, which the prologue_* calls do not fit. A null dialog counts as
	// having no text.
	const control_data *control = dialog ? get_dialog_control(dialog, item) : nullptr;
	return control && control->handler == prologue_control_handler;
}

bool text_was_clicked(const dialog_data *dialog, int16_t item)
{
	return has_prologue_text(dialog, item) && prologue_was_clicked(dialog, item);
}

void scroll_text(dialog_data *dialog, int16_t item)
{
	if (has_prologue_text(dialog, item)) scroll_prologue(dialog, item);
}

// Scrolled out once the control says so; a dialog without it has nothing to scroll.
bool text_finished(const dialog_data *dialog, int16_t item)
{
	return !has_prologue_text(dialog, item) || prologue_is_finished(dialog, item);
}

// Shared loop of the prologue and campaign-ending drivers. With steps set to NONE it runs until
// something sets context->done; a context that is already done gets no step at all, so callers
// must clear the flag before starting another animation on it. It does not write hit_item.
void run_animation(animation_context *context, int16_t steps, int16_t ticks_per_step, animation_step_procedure step,
	bool stop_on_click, int16_t click_item, bool sound_step)
{
	// Far enough in the past that the first step runs without waiting, given a local time of zero
	// or more.
	int32_t last = -1000;
	for (int32_t i = 0; !context->done && (steps == NONE || i <= steps); ++i)
	{
		if (sound_step) update_sound_manager(1);
		last = wait_for_local_time(last, ticks_per_step);
		if (step)
		{
			// Progress runs from 0 to 255. With 8 steps it is 0, 32, 64 and so on to 224, and the
			// last value, 256, is capped to 255. An endless or zero-step animation passes 255 each
			// time, which also avoids dividing by zero.
			int32_t s = steps == NONE || steps == 0 ? 255 : std::min<int32_t>(i * 256 / steps, 255);
			step(context, int16_t(s));
		}
		// Sampled before the dialog is polled, so that a press counts as a click even when it hits
		// no item.
		uint32_t presses = get_front_end_press_count();
		int16_t hit = context->dialog ? run_modal_dialog() : int16_t(NONE);
		// Four things count as a click: a hit on click_item, a hit on any item when click_item is
		// NONE, a new press anywhere, and a click that the scrolling text took for itself.
		if (stop_on_click &&
			(hit == click_item || (hit != NONE && click_item == NONE) || get_front_end_press_count() != presses ||
				text_was_clicked(context->dialog, click_item)))
			context->done = true;
		if (front_end_quit_requested()) context->done = true;
	}
}

// The prologue ------------------------------------------------------------------------------

void show_current_prologue_page(animation_context *context)
{
	// Unsigned subtraction keeps the elapsed time right when the millisecond counter wraps round
	// between the two readings.
	int32_t elapsed = int32_t(machine_tick_count() - epilogue_globals.page_start);
	int16_t page = get_prologue_page_due(epilogue_globals.page_times, epilogue_globals.page_count, elapsed);
	// Called on every scroll step, so the picture is touched only when the page changes. NONE
	// means the prologue has no timed pages.
	if (page == epilogue_globals.current_page || page == NONE) return;
	epilogue_globals.current_page = page;
	set_bitmap_item_shape(context->dialog, PROLOGUE_PAGE_ITEM, context->collection, PROLOGUE_PAGE_SEQUENCE, page);
	set_bitmap_item_flags(context->dialog, PROLOGUE_PAGE_ITEM, PAGE_CROSS_FADE_FLAGS);
}

void prologue_fade_in_step(animation_context *context, int16_t s)
{
	// The black fill over the dialog grows more transparent: 0 at the first step, 255 * 256 =
	// 65280 at the last.
	set_bitmap_item_transparency(context->dialog, PROLOGUE_FADE_ITEM, s * 256);
}

// Two opposite fades in one step: text, name and page go from transparent to opaque while the old
// title picture on the cross-fade item goes from opaque to transparent.
void prologue_cross_fade_step(animation_context *context, int16_t s)
{
	if (has_prologue_text(context->dialog, PROLOGUE_TEXT_ITEM))
		set_prologue_fade(context->dialog, PROLOGUE_TEXT_ITEM, uint16_t((255 - s) * 256));
	set_static_text_transparency(context->dialog, PROLOGUE_NAME_ITEM, int16_t((255 - s) * 256));
	set_bitmap_item_transparency(context->dialog, PROLOGUE_PAGE_ITEM, (255 - s) * 256);
	set_bitmap_item_transparency(context->dialog, PROLOGUE_CROSS_FADE_ITEM, s * 256);
}

void prologue_scroll_step(animation_context *context, int16_t)
{
	show_current_prologue_page(context);
	scroll_text(context->dialog, PROLOGUE_TEXT_ITEM);
	// A prologue without its text ends with its last page.
	bool text_done = text_finished(context->dialog, PROLOGUE_TEXT_ITEM);
	if (!has_prologue_text(context->dialog, PROLOGUE_TEXT_ITEM))
	{
		// The last entry is when the last page's time is up, as the times are cumulative. With no
		// pages the limit is 0, so the prologue ends as soon as no sound is playing.
		int32_t elapsed = int32_t(machine_tick_count() - epilogue_globals.page_start);
		int16_t count = epilogue_globals.page_count;
		text_done = elapsed >= (count > 0 ? epilogue_globals.page_times[count - 1] : 0);
	}
	// The narration may outlast the text, so the scrolling step keeps running until both are over.
	if (text_done && !sound_is_playing(int16_t(NONE))) context->done = true;
}

// With FADE_STEPS at 8 this runs nine times, so the text moves on the fourth and eighth calls.
void fade_out_step(animation_context *context, int16_t s)
{
	// The text goes on rolling, at a quarter of its pace, into the black.
	if (++epilogue_globals.fade_out_calls % 4 == 0) scroll_text(context->dialog, PROLOGUE_TEXT_ITEM);
	set_bitmap_item_transparency(context->dialog, PROLOGUE_FADE_ITEM, (255 - s) * 256);
}

// Gives a bitmap item a plain black colour and shows it, ready for a step procedure to vary its
// transparency. Pair it with clear_black_fill when the dialog stays up after the fade.
void show_black_fill(dialog_data *dialog, int16_t item)
{
	rgb_color black = {0, 0, 0, 0};
	set_bitmap_item_color(dialog, item, &black);
	set_dialog_item_visible(dialog, item, true);
}

void clear_black_fill(dialog_data *dialog, int16_t item)
{
	set_bitmap_item_color(dialog, item, nullptr);
	set_dialog_item_visible(dialog, item, false);
}

// The campaign's ending ------------------------------------------------------------------------

void campaign_ending_scroll_step(animation_context *context, int16_t)
{
	scroll_text(context->dialog, CAMPAIGN_ENDING_TEXT_ITEM);
	if (text_finished(context->dialog, CAMPAIGN_ENDING_TEXT_ITEM) && !sound_is_playing(int16_t(NONE)))
		context->done = true;
}

void campaign_ending_fade_out_step(animation_context *context, int16_t s)
{
	// The same quarter pace as in the prologue's fade, using the same counter. The text fades here
	// as well, its value rising from 0 to 65280 while the fill closes over it.
	if (++epilogue_globals.fade_out_calls % 4 == 0) scroll_text(context->dialog, CAMPAIGN_ENDING_TEXT_ITEM);
	set_bitmap_item_transparency(context->dialog, CAMPAIGN_ENDING_FADE_ITEM, (255 - s) * 256);
	// There is no has_prologue_text test here, so the step may only run on a dialog whose text
	// control has been checked, as show_campaign_ending does.
	set_prologue_fade(context->dialog, CAMPAIGN_ENDING_TEXT_ITEM, uint16_t(s * 256));
}

// The epilogue ------------------------------------------------------------------------------

void epilogue_fade_in_step(animation_context *context, int16_t s)
{
	set_bitmap_item_transparency(context->dialog, EPILOGUE_FADE_ITEM, s * 256);
}

void epilogue_fade_out_step(animation_context *context, int16_t s)
{
	set_bitmap_item_transparency(context->dialog, EPILOGUE_FADE_ITEM, (255 - s) * 256);
}

// The scrolling text (item 3) waits for its control: a dialog may lack it.
void show_item(dialog_data *dialog, int16_t item, bool visible)
{
	if (get_dialog_control(dialog, item)) set_dialog_item_visible(dialog, item, visible);
}

// The report takes its title, heading and line colours from the picture's
// colour sequence.
void show_report_colors(dialog_data *dialog, int16_t collection)
{
	const control_data *report = get_dialog_control(dialog, EPILOGUE_REPORT_ITEM);
	// The handler is checked before the report call, as with the scrolling text. A collection
	// without the colour sequence leaves the report's own colours alone.
	if (!report || report->handler != postgame_report_control_handler ||
		!collection_sequence_valid(collection, EPILOGUE_REPORT_COLOR_SEQUENCE))
		return;
	rgb_color colors[3];
	for (int32_t n = 0; n < 3; ++n) get_sequence_pixel_color(collection, EPILOGUE_REPORT_COLOR_SEQUENCE, n, &colors[n]);
	set_postgame_report_colors(dialog, EPILOGUE_REPORT_ITEM, &colors[0], &colors[1], &colors[2]);
}

// Both 0 and NONE stand for an absent tag in the map header, so a test against one of them is not
// enough.
bool tag_is_set(tag value)
{
	return value != tag(0) && value != tag(NONE);
}
}

// Drivers -------------------------------------------------------------------------------------

void run_prologue_animation(animation_context *context, int16_t steps, int16_t ticks_per_step,
	animation_step_procedure step, bool stop_on_click)
{
	// The text item is the click target here. The last argument updates the sound manager on every
	// step, so the wait for the narration in prologue_scroll_step can come to an end.
	run_animation(context, steps, ticks_per_step, step, stop_on_click, PROLOGUE_TEXT_ITEM, true);
}

void run_epilogue_animation(animation_context *context, int16_t steps, int16_t ticks_per_step,
	animation_step_procedure step, bool stop_on_click)
{
	// Item 1 is the click target, which in the campaign's ending is the text. It matters only when
	// stop_on_click is set.
	run_animation(context, steps, ticks_per_step, step, stop_on_click, PROLOGUE_FADE_ITEM, true);
}

// The epilogue's own loop: it reports which button was pressed through context->hit_item, where
// run_animation only notes that a click happened. With steps set to NONE it waits until an item is
// chosen or the program is asked to quit.
void run_epilogue_dialog_animation(
	animation_context *context, int16_t steps, int16_t ticks_per_step, animation_step_procedure step)
{
	int32_t last = -1000;
	for (int32_t i = 0; !context->done && (steps == NONE || i <= steps); ++i)
	{
		last = wait_for_local_time(last, ticks_per_step);
		if (step)
		{
			int32_t s = steps == NONE || steps == 0 ? 255 : std::min<int32_t>(i * 256 / steps, 255);
			step(context, int16_t(s));
		}
		int16_t hit = run_modal_dialog();
		if (front_end_quit_requested())
		{
			// A request to leave the program is treated as a press of Quit, so the caller goes to
			// the main menu and does not start another level.
			context->hit_item = EPILOGUE_QUIT_ITEM;
			context->done = true;
			break;
		}
		switch (hit)
		{
		// These hits do not end the loop: nothing was hit, or the item is not a choice. Each break
		// leaves only the switch, and the animation goes on.
		case NONE:
		case EPILOGUE_FADE_ITEM:
		case EPILOGUE_REPORT_ITEM:
		case 8: break;
		case EPILOGUE_SAVE_REPLAY_ITEM:
			// The button is disabled after a successful save, so the same replay is not saved
			// twice. After a failed or abandoned save it stays enabled and the error is cleared.
			// Either way the epilogue stays on screen.
			if (save_last_recording_with_dialog(nullptr))
				set_dialog_item_enabled(context->dialog, EPILOGUE_SAVE_REPLAY_ITEM, false);
			else
				clear_error();
			break;
		default:
			context->hit_item = hit;
			context->done = true;
			break;
		}
	}
}

// The name lists how long each page lasts, in seconds; the result holds when each one ends.
// "5,12,20" gives 5000, 17000 and 37000, and returns 3. Text that does not start with a number
// gives 0.
int16_t parse_prologue_page_times(const char *name, int32_t times[MAXIMUM_PROLOGUE_PAGES])
{
	int16_t count = 0;
	int32_t total = 0;
	const char *p = name;
	while (p && *p && count < MAXIMUM_PROLOGUE_PAGES)
	{
		char *end = nullptr;
		// strtol reports a value out of range only through errno and does not clear it, so a value
		// left by an earlier call would otherwise end the list.
		errno = 0;
		long seconds = std::strtol(p, &end, 10);
		if (end == p) break;
		// A time out of reason (negative, or beyond a day) ends the list.
		if (errno || seconds < 0 || seconds > 86400) break;
		// The sum fits in 32 bits: 19 pages of 86400 seconds come to 1,641,600,000 milliseconds.
		// Raising either limit means checking this again.
		total += int32_t(seconds) * 1000;
		times[count++] = total;
		p = end;
		if (*p != ',') break;
		++p;
	}
	return count;
}

// The first page whose end time has not passed, with the last page held afterwards. For times
// 5000, 17000 and 37000, an elapsed time of 5000 still gives page 0, 5001 gives page 1 and 40000
// gives page 2. Times must be in ascending order.
int16_t get_prologue_page_due(const int32_t *times, int16_t count, int32_t elapsed)
{
	if (count <= 0) return int16_t(NONE);
	int16_t page = 0;
	while (page < count && times[page] < elapsed) ++page;
	return std::min<int16_t>(page, int16_t(count - 1));
}

void show_level_prologue(tag map)
{
	flush_queued_actions();
	// Matched by the show_cursor near the end. There is no early return between them; keep it so,
	// or the cursor stays hidden.
	hide_cursor();
	mesh_header header;
	animation_context context = {nullptr, int16_t(NONE), int16_t(NONE), false};
	int32_t level_names = NONE;
	bool ready =
		read_mesh_header(map, &header) && tag_is_set(header.pregame_tag) && tag_is_set(header.pregame_text_tag);
	// Each piece is loaded only if its tag is set, and ready is narrowed again afterwards:
	// pictures, text and the colour sequence are required, while the level's name is optional and
	// falls back to an empty string.
	if (ready)
	{
		context.collection = load_collection(header.pregame_tag);
		if (tag_is_set(header.string_list_tag)) level_names = load_string_list(header.string_list_tag);
		if (tag_is_set(header.pregame_string_list_tag)) load_string_list(header.pregame_string_list_tag);
		int32_t text = load_text(header.pregame_text_tag);
		ready = context.collection != NONE && text != NONE &&
			collection_sequence_valid(context.collection, PROLOGUE_COLOR_SEQUENCE);
		int16_t length = 0;
		const char *characters = ready ? get_text(text, &length) : nullptr;
		epilogue_globals.prologue_text.assign(
			characters ? characters : "", characters ? size_t(std::max<int16_t>(length, 0)) : 0);
		// The text ends at its first NUL, if it has one.
		epilogue_globals.prologue_text.resize(std::strlen(epilogue_globals.prologue_text.c_str()));
	}
	// Created only when the required data is there. A null dialog, or one without the name item,
	// takes the branch that clears the error, and the level's movie still plays.
	if (ready) context.dialog = new_dialog(PROLOGUE_DIALOG, nullptr, nullptr, 0, _dialog_is_centered_flag);
	if (context.dialog && get_dialog_control(context.dialog, PROLOGUE_NAME_ITEM))
	{
		dialog_data *dialog = context.dialog;
		// 2.
		show_item(dialog, PROLOGUE_HIDDEN_ITEM, false);
		set_bitmap_item_flags(dialog, PROLOGUE_CROSS_FADE_ITEM, 0);
		set_bitmap_item_flags(dialog, PROLOGUE_FADE_ITEM, 0);
		set_dialog_item_enabled(dialog, PROLOGUE_CROSS_FADE_ITEM, false);
		rgb_color name_color;
		get_sequence_pixel_color(context.collection, PROLOGUE_COLOR_SEQUENCE, 0, &name_color);
		const char *name =
			level_names != NONE && get_string_list_count(level_names) > 0 ? get_string_from_list(level_names, 0) : "";
		set_static_text(dialog, PROLOGUE_NAME_ITEM, name);
		set_static_text_style(dialog, PROLOGUE_NAME_ITEM, get_interface_font(PROLOGUE_NAME_FONT), 0, &name_color,
			PROLOGUE_NAME_TEXT_FLAGS);
		if (has_prologue_text(dialog, PROLOGUE_TEXT_ITEM))
		{
			rgb_color text_color;
			get_sequence_pixel_color(context.collection, PROLOGUE_COLOR_SEQUENCE, 1, &text_color);
			set_prologue_text(dialog, PROLOGUE_TEXT_ITEM, PROLOGUE_TEXT_SPEED, &text_color,
				get_interface_font(PROLOGUE_TEXT_FONT), epilogue_globals.prologue_text.c_str());
		}
		// 3.
		epilogue_globals.page_count = 0;
		if (collection_sequence_valid(context.collection, PROLOGUE_PAGE_SEQUENCE))
		{
			sequence_reference *pages = get_collection_sequence_reference(context.collection, PROLOGUE_PAGE_SEQUENCE);
			// One byte longer than the sequence's name and zero-filled, so the copy ends in a NUL
			// for the parser even when the name fills its whole field.
			char names[sizeof(pages->name) + 1] = {};
			std::memcpy(names, pages->name, sizeof(pages->name));
			epilogue_globals.page_count = parse_prologue_page_times(names, epilogue_globals.page_times);
		}
		// Starts the clock so that the first page can be chosen now. It is started again when the
		// text begins to roll, so the title and the cross-fade do not use up the first page's
		// time.
		epilogue_globals.page_start = machine_tick_count();
		epilogue_globals.current_page = int16_t(NONE);
		show_current_prologue_page(&context);
		mark_entry_point_reached(map);
		// 4. Out of black over the title.
		set_dialog_background(dialog, context.collection, PROLOGUE_TITLE_SEQUENCE);
		for (int16_t item : {PROLOGUE_CROSS_FADE_ITEM, PROLOGUE_TEXT_ITEM, PROLOGUE_NAME_ITEM, PROLOGUE_PAGE_ITEM})
			show_item(dialog, item, false);
		show_black_fill(dialog, PROLOGUE_FADE_ITEM);
		run_prologue_animation(&context, CROSS_FADE_STEPS, 1, prologue_fade_in_step, false);
		clear_black_fill(dialog, PROLOGUE_FADE_ITEM);
		// 5. The title stays a while; a click goes on.
		if (!context.done) run_prologue_animation(&context, PROLOGUE_TITLE_PAUSE_STEPS, 1, nullptr, true);
		// 6. The pages come up over the title.
		if (!context.done)
		{
			// The background changes while the cross-fade item covers it with the title picture,
			// so the swap does not show; that item then fades away over the pages.
			set_dialog_background(dialog, context.collection, PROLOGUE_BACKGROUND_SEQUENCE);
			set_bitmap_item_shape(dialog, PROLOGUE_CROSS_FADE_ITEM, context.collection, PROLOGUE_TITLE_SEQUENCE, 0);
			for (int16_t item : {PROLOGUE_CROSS_FADE_ITEM, PROLOGUE_TEXT_ITEM, PROLOGUE_NAME_ITEM, PROLOGUE_PAGE_ITEM})
				show_item(dialog, item, true);
			run_prologue_animation(&context, CROSS_FADE_STEPS, 1, prologue_cross_fade_step, false);
			set_bitmap_item_shape(dialog, PROLOGUE_CROSS_FADE_ITEM, int16_t(NONE), 0, 0);
			set_dialog_item_visible(dialog, PROLOGUE_CROSS_FADE_ITEM, false);
			// A quit request can stop the cross-fade part way, so the name, page and text are set
			// to their final values and not left half transparent.
			set_static_text_transparency(dialog, PROLOGUE_NAME_ITEM, 0);
			set_bitmap_item_transparency(dialog, PROLOGUE_PAGE_ITEM, 0);
			if (has_prologue_text(dialog, PROLOGUE_TEXT_ITEM)) set_prologue_fade(dialog, PROLOGUE_TEXT_ITEM, 0);
		}
		// 7. The text rolls up while the pages change by their times.
		if (!context.done)
		{
			epilogue_globals.page_start = machine_tick_count();
			run_prologue_animation(&context, int16_t(NONE), PROLOGUE_SCROLL_TICKS, prologue_scroll_step, true);
		}
		// 8. Into black, whatever stopped it.
		fade_out_sounds(SOUND_FADE_TICKS);
		// A click or the end of the text leaves done set, and the fade below would then run no
		// step. If the program is quitting, the first step sets it again and the fade ends there.
		context.done = false;
		show_black_fill(dialog, PROLOGUE_FADE_ITEM);
		epilogue_globals.fade_out_calls = 0;
		run_prologue_animation(&context, FADE_STEPS, 1, fade_out_step, false);
		clear_black_fill(dialog, PROLOGUE_FADE_ITEM);
	}
	else
	{
		// A prologue whose header, pictures or text is missing goes straight on.
		clear_error();
	}
	if (context.dialog) dispose_dialog(context.dialog);
	show_cursor();
	// 9. The level's own movie.
	play_map_cutscene(map, 0);
}

// The epilogue ---------------------------------------------------------------------------------

void set_epilogue_outcome(int16_t outcome)
{
	epilogue_globals.outcome = outcome;
}

int16_t get_epilogue_outcome(void)
{
	return epilogue_globals.outcome;
}

// An ordinary win, or an alternative win on a map that names an alternative level, gives picture
// 0, cutscene 1 and Continue. An alternative win without such a level shares the choice of a loss:
// picture 1, cutscene 2, Reload and the retry layout. Any other outcome halts.
epilogue_choice choose_epilogue(int16_t outcome, bool map_names_alternative)
{
	bool last = outcome == _epilogue_outcome_won_alternative && !map_names_alternative;
	if (outcome == _epilogue_outcome_won || (outcome == _epilogue_outcome_won_alternative && !last))
		return {0, 1, EPILOGUE_CONTINUE_ITEM, false};
	if (outcome == _epilogue_outcome_won_alternative || outcome == _epilogue_outcome_lost)
		return {1, 2, EPILOGUE_RELOAD_ITEM, true};
	vhalt("epilogue outcome out of range");
}

void show_epilogue(tag map)
{
	flush_queued_actions();
	mesh_header header;
	if (!read_mesh_header(map, &header))
	{
		// Without a header there is no next level and no picture to show, so the main menu is the
		// only way on.
		clear_error();
		set_next_state(_main_menu_state);
		return;
	}
	int16_t outcome = epilogue_globals.outcome;
	assertion(outcome >= 1 && outcome <= NUMBER_OF_EPILOGUE_OUTCOMES);
	int16_t collection =
		tag_is_set(header.epilogue_collection_tag) ? load_collection(header.epilogue_collection_tag) : int16_t(NONE);
	if (tag_is_set(header.string_list_tag)) load_string_list(header.string_list_tag);
	// The header's defeat_tag is used as the level that follows an alternative win. A loss does
	// not lead there; it offers the same map again.
	tag next_level = header.victory_tag, alternative_level = header.defeat_tag;
	epilogue_choice choice = choose_epilogue(outcome, tag_is_set(alternative_level));
	// Recorded before any screen or movie, so the next level counts as reached even if the player
	// then quits to the main menu.
	if (outcome == _epilogue_outcome_won && tag_is_set(next_level)) mark_entry_point_reached(next_level);
	if (map == TUTORIAL_MAP)
	{
		set_next_state(_main_menu_state);
		return;
	}
	// The last level of the campaign that came with the game: its movie, then
	// the campaign's ending instead of the epilogue's screen.
	tag_index index = tag_file_find(four_cc("mesh"), map);
	tag_file_info information;
	// The order of the tests matters: information is filled in by tag_file_get_info, so its type
	// may be read only after a valid index and a successful call.
	bool foundation =
		index != NONE && tag_file_get_info(index, &information) && information.type == _tag_file_type_foundation;
	if (outcome != _epilogue_outcome_lost && !tag_is_set(next_level) && foundation)
	{
		play_map_cutscene(map, choice.cutscene);
		show_campaign_ending();
		set_next_state(_main_menu_state);
		epilogue_globals.outcome = int16_t(NONE);
		return;
	}
	// Stands unless the player picks something. If the pictures or the dialog are missing, a win
	// therefore goes on to the next level and a loss tries the last saved game.
	int16_t action = choice.default_action;
	if (collection != NONE && collection_sequence_valid(collection, choice.picture_sequence))
	{
		animation_context context = {nullptr, collection, int16_t(NONE), false};
		context.dialog = new_dialog(EPILOGUE_DIALOG, nullptr, nullptr, 0, _dialog_is_centered_flag);
		if (context.dialog && get_dialog_control(context.dialog, EPILOGUE_QUIT_ITEM))
		{
			dialog_data *dialog = context.dialog;
			set_dialog_item_visible(dialog, EPILOGUE_ALTERNATIVE_ITEM, false);
			tag ambient;
			if (!choice.retry_layout)
			{
				// A win hides Reload and Retry; the other layout hides Continue, and hides Reload
				// too when no saved game exists, leaving Retry as the default.
				ambient = VICTORY_AMBIENT_SOUND;
				set_dialog_item_visible(dialog, EPILOGUE_RELOAD_ITEM, false);
				set_dialog_item_visible(dialog, EPILOGUE_RETRY_ITEM, false);
				set_dialog_default_item(dialog, EPILOGUE_CONTINUE_ITEM);
			}
			else
			{
				ambient = DEFEAT_AMBIENT_SOUND;
				set_dialog_item_visible(dialog, EPILOGUE_CONTINUE_ITEM, false);
				// Reloading is offered, and is the default, when there is a saved game to go back to.
				bool reload = last_saved_game_exists();
				set_dialog_item_visible(dialog, EPILOGUE_RELOAD_ITEM, reload);
				set_dialog_default_item(dialog, reload ? EPILOGUE_RELOAD_ITEM : EPILOGUE_RETRY_ITEM);
			}
			set_dialog_cancel_item(dialog, EPILOGUE_QUIT_ITEM);
			// The sound is looked up first, so one that is absent is skipped without an attempt to
			// load it.
			if (tag_file_find(AMBIENT_SOUND_DEFINITION_GROUP_TAG, ambient) != NONE)
				set_background_ambient_sound(int16_t(load_ambient_sound_definition(ambient)));
			set_dialog_background(dialog, collection, choice.picture_sequence);
			show_report_colors(dialog, collection);
			set_bitmap_item_flags(dialog, EPILOGUE_FADE_ITEM, 0);
			set_dialog_item_enabled(dialog, EPILOGUE_FADE_ITEM, false);
			show_black_fill(dialog, EPILOGUE_FADE_ITEM);
			run_epilogue_dialog_animation(&context, FADE_STEPS, 1, epilogue_fade_in_step);
			clear_black_fill(dialog, EPILOGUE_FADE_ITEM);
			// Waits without limit for a choice, unless a button was already pressed during the
			// fade-in.
			if (!context.done) run_epilogue_dialog_animation(&context, int16_t(NONE), 1, nullptr);
			// Taken before the fade-out, because that runs the same driver and can overwrite
			// hit_item. A press during the fade can cut it short but does not change the choice.
			int16_t hit = context.hit_item;
			context.done = false;
			show_black_fill(dialog, EPILOGUE_FADE_ITEM);
			run_epilogue_dialog_animation(&context, FADE_STEPS, 1, epilogue_fade_out_step);
			clear_black_fill(dialog, EPILOGUE_FADE_ITEM);
			if (hit != NONE) action = hit;
		}
		else
		{
			clear_error();
		}
		if (context.dialog) dispose_dialog(context.dialog);
	}
	// The outcome's movie.
	if (choice.cutscene != NONE) play_map_cutscene(map, choice.cutscene);
	// Each way of starting or resuming a game falls back to the main menu on failure, so some next
	// state is set in every case.
	switch (action)
	{
	case EPILOGUE_CONTINUE_ITEM:
	{
		// Only an alternative win with its own level takes the alternative; otherwise the ordinary
		// next level is used. If that is unset too, the main menu follows.
		tag next = outcome == _epilogue_outcome_won_alternative && tag_is_set(alternative_level) ? alternative_level
																								 : next_level;
		if (!tag_is_set(next) || !start_new_single_player_game(next, false)) set_next_state(_main_menu_state);
		break;
	}
	case EPILOGUE_RETRY_ITEM:
		if (!start_new_single_player_game(map, true)) set_next_state(_main_menu_state);
		break;
	case EPILOGUE_QUIT_ITEM: set_next_state(_main_menu_state); break;
	default:
		// Reached for Reload. When the saved game cannot be resumed, the map is started again from
		// the beginning.
		if (!resume_last_saved_game() && !start_new_single_player_game(map, false)) set_next_state(_main_menu_state);
		break;
	}
	epilogue_globals.outcome = int16_t(NONE);
}

void show_campaign_ending(void)
{
	flush_queued_actions();
	hide_cursor();
	// Both tags are looked up before loading, so data without a campaign ending yields NONE here
	// and the screen is skipped.
	int16_t collection = tag_file_find(COLLECTION_GROUP_TAG, CAMPAIGN_ENDING_DIALOG) != NONE
		? load_collection(CAMPAIGN_ENDING_DIALOG)
		: int16_t(NONE);
	int32_t text =
		tag_file_find(four_cc("text"), CAMPAIGN_ENDING_TEXT) != NONE ? load_text(CAMPAIGN_ENDING_TEXT) : int32_t(NONE);
	animation_context context = {nullptr, collection, int16_t(NONE), false};
	if (collection != NONE && text != NONE && collection_sequence_valid(collection, CAMPAIGN_ENDING_COLOR_SEQUENCE))
		context.dialog = new_dialog(CAMPAIGN_ENDING_DIALOG, nullptr, nullptr, 0, _dialog_is_centered_flag);
	if (context.dialog && has_prologue_text(context.dialog, CAMPAIGN_ENDING_TEXT_ITEM))
	{
		dialog_data *dialog = context.dialog;
		set_dialog_background(dialog, collection, 0);
		int16_t length = 0;
		const char *characters = get_text(text, &length);
		// The control is handed a pointer into this string, so the copy must not change while the
		// dialog is up. A null text becomes an empty string and a negative length counts as 0.
		epilogue_globals.prologue_text.assign(
			characters ? characters : "", characters ? size_t(std::max<int16_t>(length, 0)) : 0);
		epilogue_globals.prologue_text.resize(std::strlen(epilogue_globals.prologue_text.c_str()));
		rgb_color color;
		get_sequence_pixel_color(collection, CAMPAIGN_ENDING_COLOR_SEQUENCE, 1, &color);
		set_prologue_text(dialog, CAMPAIGN_ENDING_TEXT_ITEM, PROLOGUE_TEXT_SPEED, &color,
			get_interface_font(PROLOGUE_TEXT_FONT), epilogue_globals.prologue_text.c_str());
		// The whole text rolls by; a click does not cut it short.
		run_epilogue_animation(
			&context, int16_t(NONE), CAMPAIGN_ENDING_SCROLL_TICKS, campaign_ending_scroll_step, false);
		// Then into black over the whole dialog while the text fades.
		rectangle2d bounds;
		get_dialog_bounds(dialog, &bounds);
		// Moves the bounds to the dialog's own origin, keeping the size: top 60 and bottom 420
		// become 0 and 360. The right-hand side is complete before the assignment, so reading
		// bounds inside it is sound.
		bounds = {0, 0, int16_t(bounds.bottom - bounds.top), int16_t(bounds.right - bounds.left)};
		// If the control cannot be added, the ending closes without a fade.
		if (add_dialog_control(dialog, four_cc("bitm"), CAMPAIGN_ENDING_FADE_ITEM, &bounds, ""))
		{
			show_black_fill(dialog, CAMPAIGN_ENDING_FADE_ITEM);
			// The scroll step ended by setting done, so it must be cleared for the fade to run.
			context.done = false;
			epilogue_globals.fade_out_calls = 0;
			run_epilogue_animation(&context, FADE_STEPS, 1, campaign_ending_fade_out_step, false);
		}
	}
	else
	{
		clear_error();
	}
	if (context.dialog) dispose_dialog(context.dialog);
	show_cursor();
}

// The quit dialog ------------------------------------------------------------------------------

uint32_t get_quit_dialog_item_mask(int16_t game_type)
{
	vassert(game_type >= 0 && game_type < NUMBER_OF_GAME_TYPES,
		"get_game_type()>=0 && get_game_type()<NUMBER_OF_GAME_TYPES");
	// Bit i shows item i. 0x206 has bits 1, 2 and 9: quit, resume and the picture. 0x2BE adds
	// reload, restart, save and load (bits 3, 4, 5 and 7) but leaves out the two network items, 6
	// and 8.
	return quit_dialog_masks[game_type];
}

// Opens the dialog and returns at once; the choice arrives later in quit_dialog_proc. A second
// call while it is open does nothing, and the game is paused only after the dialog has been fully
// set up.
void show_quit_dialog(void)
{
	if (epilogue_globals.quit_dialog) return;
	game_data *data = game();
	vassert(data->type >= 0 && data->type < NUMBER_OF_GAME_TYPES,
		"get_game_type()>=0 && get_game_type()<NUMBER_OF_GAME_TYPES");
	vassert(data->endgame_state >= 0 && data->endgame_state < NUMBER_OF_ENDGAME_STATES,
		"game->endgame_state>=0 && game->endgame_state<NUMBER_OF_ENDGAME_STATES");
	if (data->type == _game_type_local) return;
	int16_t collection = load_collection(QUIT_DIALOG_COLLECTION);
	dialog_data *dialog = new_dialog(QUIT_DIALOG, quit_dialog_proc, nullptr, int16_t(NONE), uint16_t(0x18));
	if (!dialog) return;
	if (!get_dialog_control(dialog, _quit_dialog_quit_item) || collection == NONE)
	{
		// A damaged quit dialog is refused; play goes on.
		dispose_dialog(dialog);
		handle_error();
		return;
	}
	// Stored only after the checks have passed, so quit_dialog_is_open does not report a dialog
	// that was refused.
	epilogue_globals.quit_dialog = dialog;
	set_dialog_background(dialog, collection, 0);
	const int16_t buttons[4] = {
		_quit_dialog_reload_item, _quit_dialog_restart_item, _quit_dialog_save_item, _quit_dialog_load_item};
	// Parallel to buttons: reload uses picture 6, restart 4, save 3 and load 5. The two arrays
	// must be changed together.
	const int16_t pictures[4] = {6, 4, 3, 5};
	for (int i = 0; i < 4; ++i)
	{
		// Only the quit item is required; other controls may be absent and are tested before each
		// use.
		if (!get_dialog_control(dialog, buttons[i])) continue;
		set_button_flags(dialog, buttons[i], QUIT_BUTTON_LAYOUT);
		set_button_shape(dialog, buttons[i], collection, pictures[i]);
	}
	if (get_dialog_control(dialog, _quit_dialog_picture_item))
	{
		set_bitmap_item_shape(
			dialog, _quit_dialog_picture_item, collection, data->type == _game_type_local_synchronized ? 1 : 2, 0);
		set_bitmap_item_flags(dialog, _quit_dialog_picture_item, QUIT_PICTURE_FLAGS);
	}
	uint32_t mask = get_quit_dialog_item_mask(data->type);
	// Visibility comes from the game type, and the tests that follow enable or disable by the
	// state of play, so a button can be shown and still be unavailable.
	for (int16_t item = 1; item <= _quit_dialog_picture_item; ++item)
		if (get_dialog_control(dialog, item)) set_dialog_item_visible(dialog, item, (mask >> item) & 1);
	// Saving only where the game can be saved; reloading a saved game that
	// still exists; loading one when there is one.
	if (get_dialog_control(dialog, _quit_dialog_save_item))
		set_dialog_item_enabled(dialog, _quit_dialog_save_item, can_save_game());
	if (get_dialog_control(dialog, _quit_dialog_reload_item))
		set_dialog_item_enabled(dialog, _quit_dialog_reload_item, last_saved_game_exists());
	if (get_dialog_control(dialog, _quit_dialog_load_item))
		set_dialog_item_enabled(dialog, _quit_dialog_load_item, any_saved_games_exist());
	// Resume is both the default and the cancel item, so neither shortcut can end the game by
	// accident.
	set_dialog_default_item(dialog, _quit_dialog_resume_item);
	set_dialog_cancel_item(dialog, _quit_dialog_resume_item);
	// Undone by close_quit_dialog, so the dialog has to be closed through that function or the
	// game stays paused.
	set_game_paused(true);
}

// Does nothing when no dialog is open. The pointer is cleared before the status bar's button is
// clicked, so code run by that click finds the dialog closed.
void close_quit_dialog(void)
{
	if (!epilogue_globals.quit_dialog) return;
	set_game_paused(false);
	dispose_dialog(epilogue_globals.quit_dialog);
	epilogue_globals.quit_dialog = nullptr;
	// The status bar's quit button follows the closed dialog.
	dialog_data *bar = get_status_bar_dialog();
	if (bar && get_button_state(bar, _status_bar_quit_item)) click_status_bar_quit_button();
}

bool quit_dialog_is_open(void)
{
	return epilogue_globals.quit_dialog != nullptr;
}

// Every handled choice closes the dialog first, which also lifts the pause, so quitting, saving or
// loading starts with no dialog left over. The dialog argument is unused because close_quit_dialog
// works on the stored pointer.
void quit_dialog_proc(dialog_data *, int16_t item)
{
	switch (item)
	{
	case _quit_dialog_quit_item:
		close_quit_dialog();
		quit_game();
		break;
	case _quit_dialog_resume_item: close_quit_dialog(); break;
	case _quit_dialog_reload_item:
		close_quit_dialog();
		// Started before the current game is replaced; restarting and loading a saved game do the
		// same, while saving leaves the music alone.
		fade_out_cd_audio(CD_AUDIO_FADE_TICKS, 1);
		resume_last_saved_game();
		break;
	case _quit_dialog_restart_item:
		close_quit_dialog();
		fade_out_cd_audio(CD_AUDIO_FADE_TICKS, 1);
		restart_current_map();
		break;
	case _quit_dialog_save_item:
		close_quit_dialog();
		// A failed or abandoned save drops its error and play goes on.
		if (!save_game()) clear_error();
		break;
	case _quit_dialog_load_item:
		close_quit_dialog();
		fade_out_cd_audio(CD_AUDIO_FADE_TICKS, 1);
		continue_saved_game();
		break;
	default: break;
	}
}
