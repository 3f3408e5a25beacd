/*
 * Keeps the open dialogs in a list from bottom to top, builds their controls from resources, and
 * runs drawing, input and modal waits over that list. Changes don't paint: they mark controls
 * dirty or grow a dialog's dirty rectangle, and a later drawing pass paints what is marked. Events
 * go from the topmost dialog down, trying shortcuts, the idle time-out, the focused control and
 * then the mouse. A click that hits first runs through a press flash, and the dialog's procedure
 * hears of it afterwards. That procedure may close dialogs, so event code asks dialog_is_open
 * before using one again.
 */
#include "bitmap_dialogs/bitmap_dialogs.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/dialog_resources.h"
#include "bitmap_dialogs/snapshot_control.h"
#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/data/game_data.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/screen.h"
#include "hardware/hardware_rasterizers.h"
#include "engine/graphics/shape_rectangles.h"
#include "engine/graphics/shapes.h"
#include "engine/lifecycle/dialog_hooks.h"
#include "engine/lifecycle/recording.h"
#include "platform/hook_tables.h"
#include "tag_files/tag_files.h"

namespace
{
// Turned inside out: top and left hold the largest 16-bit value, bottom and right the smallest. It
// counts as empty, so a union with it gives the other rectangle unchanged.
constexpr rectangle2d EMPTY_DIRTY_BOUNDS = {0x7FFF, 0x7FFF, -0x8000, -0x8000};
constexpr int16_t MODAL_FRONT_END_STATE = 6;

struct bitmap_dialogs_globals
{
	// Head of the list linked through next. The head is the bottom dialog: drawn first, offered
	// events last.
	dialog_data *first_dialog;
	// Set for the length of run_modal_dialog. dispose_dialog clears it when that dialog closes,
	// which ends the run.
	dialog_data *modal_dialog;
	// NONE until an item of the modal dialog is reported hit.
	int16_t modal_result;
	dialog_main_idle_procedure main_idle_procedure;
	bool initialized;
};
bitmap_dialogs_globals dialogs_globals = {nullptr, nullptr, int16_t(NONE), nullptr, false};

void describe_dialog_main_idle_hook(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(visitor, context, "dialog_main_idle_procedure", dialogs_globals, main_idle_procedure);
}
[[maybe_unused]] const bool dialog_hooks_described = register_hook_table(describe_dialog_main_idle_hook);

// Rectangles ---------------------------------------------------------------------

bool rectangle_is_empty(const rectangle2d &rectangle)
{
	return rectangle.top >= rectangle.bottom || rectangle.left >= rectangle.right;
}

rectangle2d union_of_rectangles(const rectangle2d &a, const rectangle2d &b)
{
	// Without these two tests an empty {0, 0, 0, 0} would stretch the result to the origin.
	if (rectangle_is_empty(a)) return b;
	if (rectangle_is_empty(b)) return a;
	return {std::min(a.top, b.top), std::min(a.left, b.left), std::max(a.bottom, b.bottom), std::max(a.right, b.right)};
}

int16_t clamp_to_16_bits(int32_t value)
{
	// Sums are made in 32 bits and pinned here: 32760 + 20 gives 32767, where a plain cast would
	// wrap to -32756.
	return int16_t(std::clamp<int32_t>(value, -0x8000, 0x7FFF));
}

// Moved by (dx, dy), each edge kept within 16 bits.
rectangle2d moved_rectangle(const rectangle2d &rectangle, int32_t dx, int32_t dy)
{
	return {clamp_to_16_bits(rectangle.top + dy), clamp_to_16_bits(rectangle.left + dx),
		clamp_to_16_bits(rectangle.bottom + dy), clamp_to_16_bits(rectangle.right + dx)};
}

bool rectangles_meet(const rectangle2d &a, const rectangle2d &b)
{
	rectangle2d overlap;
	return intersect_rectangle2d(&a, &b, &overlap);
}

rectangle2d dialog_relative_bounds(const dialog_data *dialog)
{
	// The same size with its corner at 0, 0: top 100, left 50, bottom 300, right 450 becomes {0,
	// 0, 200, 400}. Control bounds and drawing use these coordinates.
	return {0, 0, clamp_to_16_bits(int32_t(dialog->bounds.bottom) - dialog->bounds.top),
		clamp_to_16_bits(int32_t(dialog->bounds.right) - dialog->bounds.left)};
}

rectangle2d control_screen_bounds(const dialog_data *dialog, const control_data *control)
{
	return moved_rectangle(control->bounds, dialog->bounds.left, dialog->bounds.top);
}

// The screen's rectangle; before the screen is set up (programs without a
// window), the size it will have.
rectangle2d get_dialog_screen_rectangle(void)
{
	rectangle2d screen = {0, 0, SCREEN_HEIGHT, SCREEN_WIDTH};
	if (active_screen.screen_initialized) get_screen_rectangle(&screen);
	return screen;
}

// Controls -----------------------------------------------------------------------

intptr_t send_control_verb(dialog_data *dialog, control_data *control, int16_t verb, void *data)
{
	// Handlers get the item number, not the control, and look the control up again when they need
	// it; it must be in the dialog's list for that to work.
	return control->handler(verb, dialog, control->item, data);
}

control_data *find_control_at_position(const dialog_data *dialog, int16_t position)
{
	// Position 0 is the head of the list, which is the control created or raised last. A position
	// past the end gives null.
	control_data *control = dialog->controls;
	for (int16_t n = 0; control && n < position; ++n) control = control->next;
	return control;
}

int16_t control_position(const dialog_data *dialog, int16_t item)
{
	int16_t position = 0;
	for (const control_data *control = dialog->controls; control; control = control->next, ++position)
		if (control->item == item) return position;
	return int16_t(NONE);
}

control_data *get_existing_control(const dialog_data *dialog, int16_t item)
{
	control_data *control = get_dialog_control(dialog, item);
	vassert(control, "control");
	return control;
}

bool control_takes_input(const control_data *control)
{
	return !(control->flags & (_control_disabled_flag | _control_hidden_flag));
}

void dispose_control(dialog_data *dialog, control_data *control)
{
	// Both callers unlink the control before coming here, so its handler must work from this data
	// rather than look the item up.
	control_dispose_data dispose = {control->extra_data, control};
	send_control_verb(dialog, control, _control_verb_dispose, &dispose);
	dispose_checked_pointer_here(control);
}

// Creates one control from a definition and links it at the head of the list;
// null when its type is not registered or memory runs out.
control_data *create_control(dialog_data *dialog, const control_definition *definition, const char *text, int16_t base)
{
	control_handler_proc handler = find_dialog_control_handler(definition->type);
	if (!handler)
	{
		print_debug_message("Didn't find handler for type: 0x%x", unsigned(definition->type));
		return nullptr;
	}
	control_data *control = static_cast<control_data *>(new_checked_pointer_here(sizeof(control_data)));
	if (!control) return nullptr;
	*control = control_data{};
	control->handler = handler;
	// base shifts the resource's own numbering: item 3 with base 5 becomes item 8.
	control->item = clamp_to_16_bits(int32_t(definition->item) + base);
	control->flags = definition->options;
	control->pressed = definition->state;
	control->bounds = definition->bounds;
	control->key = control->key_flag = int16_t(NONE);
	// Linked before the create verb is sent, so that the handler can already find the control by
	// its item number.
	control->next = dialog->controls;
	dialog->controls = control;

	// The handler gets a copy it may change without touching the resource. The control's bounds
	// were taken above, so changing them in the copy does not move the control.
	control_definition writable = *definition;
	control_create_data create = {&writable, text ? text : ""};
	control->extra_data = reinterpret_cast<void *>(send_control_verb(dialog, control, _control_verb_create, &create));
	// The definition's options sit in flags just while the create verb runs. They are cleared so
	// that their bits are not read as the disabled, hidden or dirty flags; a handler that needs
	// them later must keep them itself.
	control->flags = 0;
	control_initialize_data initialize = {control};
	send_control_verb(dialog, control, _control_verb_initialize, &initialize);
	// Asked once, after initialization. idle_dialog polls just the controls that said yes here, so
	// a later change of mind has to change the flag.
	if (send_control_verb(dialog, control, _control_verb_wants_idle, nullptr))
		control->flags |= _control_wants_idle_flag;
	return control;
}

// Every control of a resource, or none: a resource naming a type nobody
// registered is refused whole.
void load_dialog_resource(dialog_data *dialog, tag resource_id, int16_t base, bool take_bounds)
{
	dialog_resource resource;
	if (!read_dialog_resource(resource_id, &resource)) return;
	if (take_bounds) dialog->bounds = resource.header.bounds;
	// Both checks run over the whole resource before the first control is created, so a refusal
	// leaves no half-built set. The bounds have already been taken by then. This loop compares new
	// item numbers with the controls the dialog already has.
	for (const control_definition &definition : resource.definitions)
		if (get_dialog_control(dialog, clamp_to_16_bits(int32_t(definition.item) + base)))
		{
			report_error_here(_error_data_corrupted, "dialog resource '%s' reuses the dialog's item #%d.",
				tag_to_string(resource_id), int(definition.item) + base);
			return;
		}
	for (const control_definition &definition : resource.definitions)
		if (!find_dialog_control_handler(definition.type))
		{
			print_debug_message("Didn't find handler for type: 0x%x", unsigned(definition.type));
			report_error_here(_error_data_corrupted,
				"dialog resource '%s' names the control type '%s' nobody registered.", tag_to_string(resource_id),
				tag_to_string(definition.type));
			return;
		}
	// Has to come before the creation loop, because a control receives its text with the create
	// verb.
	if (string_lists_are_ready()) apply_dialog_string_list(&resource, load_dialog_string_list(resource_id), base);
	// Each new control goes to the head of the list, so definitions A, B, C end up as C, B, A. Tab
	// order and mouse search both depend on this reversal.
	for (size_t n = 0; n < resource.definitions.size(); ++n)
		create_control(dialog, &resource.definitions[n], resource.texts[n].c_str(), base);
}

// Dialog list ----------------------------------------------------------------------

bool dialog_is_open(const dialog_data *dialog)
{
	// Compares addresses without reading through dialog, so it can be asked about a dialog that
	// has just been disposed.
	for (const dialog_data *open = dialogs_globals.first_dialog; open; open = open->next)
		if (open == dialog) return true;
	return false;
}

dialog_data *get_topmost_dialog(void)
{
	dialog_data *dialog = dialogs_globals.first_dialog;
	while (dialog && dialog->next) dialog = dialog->next;
	return dialog;
}

void append_dialog(dialog_data *dialog)
{
	dialog->next = nullptr;
	if (!dialogs_globals.first_dialog)
	{
		dialogs_globals.first_dialog = dialog;
		return;
	}
	// The last dialog in the list is the topmost one, so a new dialog opens above the others.
	get_topmost_dialog()->next = dialog;
}

void unlink_dialog(dialog_data *dialog)
{
	// link points at the pointer that leads to the dialog, so the head and a later dialog are
	// unlinked by the same assignment. A dialog that is not in the list trips the assertion.
	dialog_data **link = &dialogs_globals.first_dialog;
	while (*link && *link != dialog) link = &(*link)->next;
	vassert(*link, "*link");
	*link = dialog->next;
	dialog->next = nullptr;
}

// Invalidates the rectangle in `dialog` and every dialog above it.
void invalidate_from_dialog(dialog_data *dialog, const rectangle2d *screen_rectangle)
{
	// Dialogs further along the list lie on top; repainting this one would paint over them, so
	// they are invalidated over the same area.
	for (; dialog; dialog = dialog->next) invalidate_dialog_rectangle(dialog, screen_rectangle);
}

// Drawing ------------------------------------------------------------------------

void draw_dialog_background(dialog_data *dialog, bitmap_definition *bitmap, const rectangle2d *rectangle)
{
	// The collection's picture takes precedence, and the plain colour is used just when there is
	// no collection. A collection whose sequence is not valid draws nothing at all, not even the
	// colour.
	if (dialog->background_collection != NONE)
	{
		if (!collection_sequence_valid(dialog->background_collection, dialog->background_sequence)) return;
		const rectangle2d whole = dialog_relative_bounds(dialog);
		draw_shape_border(
			bitmap, dialog->background_collection, dialog->background_sequence, 0, &whole, rectangle, nullptr, 0, 0);
	}
	else if (dialog->state & _dialog_fills_background_state)
	{
		fill_rectangle(bitmap, &dialog->background_color, rectangle, nullptr, 0, nullptr);
	}
}

void draw_dirty_controls(dialog_data *dialog, bitmap_definition *bitmap)
{
	for (control_data *control = dialog->controls; control; control = control->next)
	{
		if ((control->flags & _control_hidden_flag) || !(control->flags & _control_dirty_flag)) continue;
		// This flag marks a control that is repainted on its own. One repainted as part of a dirty
		// area has lost it in invalidate_dialog_rectangle, because the background there is already
		// painted.
		if (control->flags & _control_redraws_background_flag) draw_dialog_background(dialog, bitmap, &control->bounds);
		control_draw_data draw = {bitmap, control->item == dialog->focus_item};
		send_control_verb(dialog, control, _control_verb_draw, &draw);
		// Hidden controls were skipped above and keep their marks.
		control->flags &= uint16_t(~(_control_dirty_flag | _control_redraws_background_flag));
	}
}

bool dialog_needs_drawing(const dialog_data *dialog)
{
	return !rectangle_is_empty(dialog->dirty_bounds) || (dialog->state & _dialog_has_dirty_controls_state);
}

void fill_bitmap_black(bitmap_definition *bitmap)
{
	const rgb_color black = {0, 0, 0, 0};
	const rectangle2d whole = {0, 0, bitmap->height, bitmap->width};
	fill_rectangle(bitmap, &black, &whole, nullptr, 0, nullptr);
}

// Events --------------------------------------------------------------------------

void report_item_hit(dialog_data *dialog, int16_t item)
{
	// Recorded before the procedure runs: if the procedure disposes the dialog, modal_dialog
	// becomes null and the comparison would then miss the hit.
	if (dialog == dialogs_globals.modal_dialog) dialogs_globals.modal_result = item;
	if (dialog->proc) dialog->proc(dialog, item);
}

void set_control_pressed(dialog_data *dialog, control_data *control, int16_t pressed)
{
	if (control->pressed == pressed) return;
	control->pressed = pressed;
	redraw_dialog_item(dialog, control->item);
}

void start_press_flash(dialog_data *dialog, int16_t item, int32_t polls)
{
	// A new hit replaces a flash still pending on another item. The older item is drawn released
	// again and its hit is not reported.
	if (dialog->flash_item != NONE && dialog->flash_item != item)
	{
		control_data *old = get_dialog_control(dialog, dialog->flash_item);
		if (old)
		{
			old->pressed = 0;
			redraw_dialog_item(dialog, old->item);
		}
	}
	control_data *control = get_existing_control(dialog, item);
	const bool flashes = (control->flags & _control_flashes_flag) != 0;
	control->pressed = flashes ? 1 : 0;
	// An item that does not flash gets 0, so the next update_press_flash takes it to -1 and
	// reports the hit at once.
	dialog->flash_countdown = flashes ? polls : 0;
	dialog->flash_item = item;
	redraw_dialog_item(dialog, item);
}

// True while a flash was pending (the dialog takes no event in this dispatch).
bool update_press_flash(dialog_data *dialog)
{
	if (dialog->flash_item == NONE) return false;
	// Counts dispatches, not time. Started with 3 polls, the first two calls leave 2 and 1 and
	// report nothing; the third reaches 0 and reports the hit.
	dialog->flash_countdown -= 1;
	control_data *control = get_dialog_control(dialog, dialog->flash_item);
	if (dialog->flash_countdown > 0)
	{
		// The control looks pressed in the early part of the countdown and released for the last
		// PRESS_FLASH_RELEASED_POLLS, so the release is seen before the hit takes effect.
		if (control) set_control_pressed(dialog, control, dialog->flash_countdown > PRESS_FLASH_RELEASED_POLLS ? 1 : 0);
		return true;
	}
	const int16_t item = dialog->flash_item;
	// The flash is ended before the hit is reported, because the procedure may start another flash
	// or dispose the dialog; clearing afterwards would wipe out the new flash or write to freed
	// memory.
	dialog->flash_item = int16_t(NONE);
	dialog->flash_countdown = 0;
	if (control) set_control_pressed(dialog, control, 0);
	report_item_hit(dialog, item);
	return true;
}

bool key_hits_control(const dialog_data *dialog, const control_data *control, const action_queue_entry *event)
{
	if (control->item == dialog->default_item &&
		(event->key_code == _dialog_return_key || event->key_code == _dialog_enter_key))
		return true;
	if (control->item == dialog->cancel_item &&
		((event->character == '.' && test_action_flag(event, _dialog_command_flag)) ||
			event->key_code == _dialog_escape_key))
		return true;
	// The tests above go by item number, so the default and cancel items answer their keys without
	// a letter of their own. From here on a control needs one.
	if (control->key == NONE || event->character == NONE) return false;
	// tolower takes values in the range of unsigned char, hence the casts; 'S' and 's' match.
	const bool same = std::tolower(uint8_t(control->key)) == std::tolower(uint8_t(event->character));
	// A key_flag of NONE accepts the letter whatever modifiers are held; otherwise that one flag
	// must be set.
	return same && (control->key_flag == NONE || test_action_flag(event, control->key_flag));
}

bool handle_shortcut_keys(dialog_data *dialog, const action_queue_entry *event)
{
	for (control_data *control = dialog->controls; control; control = control->next)
	{
		if (!control_takes_input(control) || !key_hits_control(dialog, control, event)) continue;
		// A null event stands for a click at the control's centre. The key counts as used even
		// when the item's filter or handler turns the click down.
		click_dialog_item(dialog, nullptr, control->item);
		return true;
	}
	return false;
}

void run_idle_time_out(dialog_data *dialog)
{
	// A modal dialog is left out because run_modal_dialog counts its own budget. NONE means the
	// dialog does not time out.
	if (dialog == dialogs_globals.modal_dialog || dialog->idle_ticks == NONE) return;
	// Counts the dispatches that get this far: with idle_ticks 3, the third one calls the
	// procedure. A dispatch used up by a shortcut key is not counted.
	dialog->idle_countdown -= 1;
	if (dialog->idle_countdown > 0) return;
	if (!dialog->proc)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "dialog has no handler: bounds: (#%d,#%d,#%d,#%d)", dialog->bounds.left,
			dialog->bounds.top, dialog->bounds.right, dialog->bounds.bottom);
		vhalt(reason);
	}
	// Restarted before the call, since the procedure may dispose the dialog.
	dialog->idle_countdown = dialog->idle_ticks;
	dialog->proc(dialog, int16_t(NONE));
}

bool handle_focus_keys(dialog_data *dialog, const action_queue_entry *event)
{
	if (event->key_code == NONE) return false;
	// Plain Tab walks the list backwards, because controls are listed last first; with Shift it
	// walks forwards. When the dialog claims Tab as a key of its own, the focused control gets it
	// below.
	if (event->key_code == _dialog_tab_key && !(dialog->flags & _dialog_tab_is_a_key_flag))
		return select_next_dialog_focus_item(dialog, !test_action_flag(event, _dialog_shift_flag));
	control_data *control = get_dialog_control(dialog, dialog->focus_item);
	if (!control) return false;
	// The handler works on a copy, so changes it makes do not reach later steps or other dialogs.
	action_queue_entry copy = *event;
	control_event_data key = {&copy};
	// A key the control refuses is not used up, and the same event goes on to the mouse step.
	if (!send_control_verb(dialog, control, _control_verb_key, &key)) return false;
	// Read now, because the control may be gone once the procedure has run.
	const int16_t item = control->item;
	report_item_hit(dialog, item);
	// The dialog's procedure may have closed the dialog or removed the item.
	if (dialog_is_open(dialog) && get_dialog_control(dialog, item)) redraw_dialog_item(dialog, item);
	return true;
}

bool handle_mouse(dialog_data *dialog, const action_queue_entry *event)
{
	const rectangle2d screen = get_dialog_screen_rectangle();
	// From screen to dialog coordinates: with the screen at 0 and the dialog's left edge at 100, a
	// mouse x of 130 becomes 30.
	const int32_t x = int32_t(event->mouse_x) - screen.left - dialog->bounds.left;
	const int32_t y = int32_t(event->mouse_y) - screen.top - dialog->bounds.top;
	const point2d point = {clamp_to_16_bits(x), clamp_to_16_bits(y)};
	const rectangle2d whole = dialog_relative_bounds(dialog);
	bool handled = false;
	if (test_action_flag(event, _dialog_mouse_pressed_flag) && point_in_rectangle2d(&whole, &point))
	{
		// A new press forgets what was tracked before. A press on empty space inside the dialog
		// still counts as handled, so it does not fall through to a dialog underneath.
		dialog->tracked_item = int16_t(NONE);
		// Where controls overlap, the first in the list that takes input gets the press.
		for (control_data *control = dialog->controls; control; control = control->next)
			if (control_takes_input(control) && point_in_rectangle2d(&control->bounds, &point))
			{
				dialog->tracked_item = control->item;
				break;
			}
		handled = true;
	}
	// Once pressed, a control gets every mouse event until the release, even with the pointer
	// outside it; this is how it learns that the pointer left or came back.
	if (dialog->tracked_item != NONE)
	{
		action_queue_entry relative = *event;
		relative.mouse_x = point.x;
		relative.mouse_y = point.y;
		click_dialog_item(dialog, &relative, dialog->tracked_item);
		// Tracking ends after the release has been delivered, because the default tracking answers
		// a hit on just that event.
		if (!test_action_flag(event, _dialog_mouse_down_flag)) dialog->tracked_item = int16_t(NONE);
		handled = true;
	}
	return handled;
}

bool handle_dialog_event(dialog_data *dialog, const action_queue_entry *event)
{
	// The order matters: a shortcut wins over the focused control, so a letter bound to a button
	// does not reach a text field.
	if (handle_shortcut_keys(dialog, event)) return true;
	run_idle_time_out(dialog);
	// The time-out's procedure may have closed this dialog. Answering true stops the dispatch here
	// instead of going on with a dead pointer.
	if (!dialog_is_open(dialog)) return true;
	if (handle_focus_keys(dialog, event)) return true;
	if (!dialog_is_open(dialog)) return true;
	return handle_mouse(dialog, event);
}

void idle_dialog(dialog_data *dialog)
{
	// The next link is read after the idle verb returns, so an idle handler must not remove its
	// own control.
	for (control_data *control = dialog->controls; control; control = control->next)
		if ((control->flags & _control_wants_idle_flag) &&
			send_control_verb(dialog, control, _control_verb_idle, nullptr))
			redraw_dialog_item(dialog, control->item);
}

void warn_about_open_dialogs_hook(void)
{
	warn_about_open_dialogs();
}

void get_dialog_overlap_rectangle_hook(const rectangle2d *screen_rectangle, rectangle2d *overlap)
{
	get_dialog_overlap_rectangle(screen_rectangle, overlap);
}

const lifecycle_dialog_hooks dialog_lifecycle_hooks = {warn_about_open_dialogs_hook, get_dialog_overlap_rectangle_hook};
} // namespace

// Start-up ------------------------------------------------------------------------

namespace
{
uint16_t *read_snapshot_of_saved_game(int32_t saved_game, int16_t *width, int16_t *height, int16_t *pixel_format)
{
	return read_saved_game_snapshot(tag_index(saved_game), width, height, pixel_format);
}

const snapshot_control_hooks saved_game_snapshot_hooks = {read_snapshot_of_saved_game};
} // namespace

void initialize_bitmap_dialogs(void)
{
	// Installed on each call, ahead of the guard; just the type registration is done once.
	install_lifecycle_dialog_hooks(&dialog_lifecycle_hooks);
	// The saved games' snapshots come from the recorder, below the dialogs.
	install_snapshot_control_hooks(&saved_game_snapshot_hooks);
	if (dialogs_globals.initialized) return;
	// A failure only warns and is not tried again. Resources that name a type missing from the
	// table are then refused by load_dialog_resource.
	vwarn(register_builtin_control_types(), "register_builtin_control_types()");
	dialogs_globals.initialized = true;
}

void set_dialog_main_idle_procedure(dialog_main_idle_procedure procedure)
{
	dialogs_globals.main_idle_procedure = procedure;
}

void check_dialog(const dialog_data *dialog)
{
	vassert(dialog, "dialog");
	// new_dialog sets the cookie and dispose_dialog zeroes it before freeing, so a stale pointer
	// is caught here as long as the memory has not been reused.
	vassert(dialog->cookie == DIALOG_COOKIE, "dialog->cookie== DIALOG_COOKIE");
}

// Dialogs -------------------------------------------------------------------------

dialog_data *new_dialog(
	tag resource_id, dialog_proc proc, dialog_item_hit_filter filter, int16_t idle_ticks, uint16_t flags)
{
	dialog_data *dialog = static_cast<dialog_data *>(new_checked_pointer_here(sizeof(dialog_data)));
	if (!dialog) return nullptr;
	*dialog = dialog_data{};
	dialog->state = (flags & _dialog_starts_hidden_flag) ? 0 : _dialog_visible_state;
	// Also NONE when the interface art cannot be loaded; the dialog then has no background
	// picture.
	dialog->background_collection =
		(flags & _dialog_has_no_background_flag) ? int16_t(NONE) : get_dialog_interface_collection();
	dialog->background_sequence = DIALOG_BACKGROUND_SEQUENCE;
	dialog->highlight_color = {0xEF00, 0x9200, 0x0E00, 0};
	dialog->cookie = DIALOG_COOKIE;
	dialog->dirty_bounds = EMPTY_DIRTY_BOUNDS;
	dialog->focus_item = dialog->tracked_item = dialog->flash_item = int16_t(NONE);
	dialog->default_item = dialog->cancel_item = int16_t(NONE);
	dialog->idle_ticks = dialog->idle_countdown = idle_ticks;
	const game_data *game = get_game_data();
	dialog->creation_time = game ? uint32_t(game->local_time.load()) : 0;
	dialog->proc = proc;
	dialog->item_hit_filter = filter;
	dialog->flags = flags;

	// A resource that cannot be read or is refused does not stop the dialog: it is still opened
	// and returned, without those controls.
	load_dialog_resource(dialog, resource_id, 0, true);
	if (flags & _dialog_is_centered_flag)
	{
		rectangle2d screen = get_dialog_screen_rectangle();
		// Both rectangles are moved to a 0, 0 corner first, so the centring starts from sizes
		// alone.
		const rectangle2d bounds = moved_rectangle(dialog->bounds, -dialog->bounds.left, -dialog->bounds.top);
		screen = moved_rectangle(screen, -screen.left, -screen.top);
		adjust_rectangle2d(&screen, &bounds, &dialog->bounds, _adjust_rectangle_centered);
	}
	// Nothing has the focus yet, so the search starts at the head of the list and the direction
	// given here makes no difference.
	select_next_dialog_focus_item(dialog, false);
	append_dialog(dialog);
	redraw_dialog(dialog);
	dialog->buffer_changed = 1;
	return dialog;
}

void dispose_dialog(dialog_data *dialog)
{
	check_dialog(dialog);
	// Unlinked first, so that dialog_is_open already answers false while the controls are being
	// disposed.
	unlink_dialog(dialog);
	// This is what makes run_modal_dialog leave its loop when the dialog closes without a hit.
	if (dialog == dialogs_globals.modal_dialog) dialogs_globals.modal_dialog = nullptr;
	if (dialog->buffer) dispose_bitmap(dialog->buffer);
	while (control_data *control = dialog->controls)
	{
		dialog->controls = control->next;
		dispose_control(dialog, control);
	}
	// Kept aside because the dialog is freed before its area is invalidated. Since it is out of
	// the list by then, just the remaining dialogs are marked.
	const rectangle2d covered = dialog->bounds;
	dialog->cookie = 0;
	dispose_checked_pointer_here(dialog);
	invalidate_dialogs_rectangle(&covered);
}

dialog_data *get_first_dialog(void)
{
	return dialogs_globals.first_dialog;
}

void warn_about_open_dialogs(void)
{
	for (dialog_data *dialog = dialogs_globals.first_dialog; dialog; dialog = dialog->next)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason,
			"dialog @%p is still open so i'm closing it!!!!!!! (#%d,#%d,#%d,#%d) (that's really bad, somebody's "
			"going to go looking for it and it won't be there and DREMMMMM!!!!;g;",
			static_cast<void *>(dialog), dialog->bounds.left, dialog->bounds.top, dialog->bounds.right,
			dialog->bounds.bottom);
		vwarn(false, reason);
	}
}

void set_dialog_visible(dialog_data *dialog, bool visible)
{
	check_dialog(dialog);
	if (visible)
	{
		// The state must be set before redraw_dialog, which marks nothing in a hidden dialog.
		dialog->state |= _dialog_visible_state;
		redraw_dialog(dialog);
	}
	else
	{
		dialog->state &= uint16_t(~_dialog_visible_state);
	}
}

void set_dialog_bounds(dialog_data *dialog, const rectangle2d *bounds)
{
	check_dialog(dialog);
	dialog->bounds = *bounds;
	redraw_dialog(dialog);
}

void get_dialog_bounds(const dialog_data *dialog, rectangle2d *bounds)
{
	check_dialog(dialog);
	*bounds = dialog->bounds;
}

void set_dialog_background(dialog_data *dialog, int16_t collection, int16_t sequence)
{
	check_dialog(dialog);
	// Nothing is marked here, so the new picture appears when the dialog is next redrawn.
	dialog->background_collection = collection;
	dialog->background_sequence = sequence;
}

void set_dialog_background_color(dialog_data *dialog, const rgb_color *color)
{
	check_dialog(dialog);
	// The colour is used just while background_collection is NONE; a dialog with a picture keeps
	// showing the picture.
	dialog->background_color = *color;
	redraw_dialog(dialog);
	dialog->state |= _dialog_fills_background_state;
}

void set_dialog_transparency(dialog_data *dialog, int16_t transparency)
{
	check_dialog(dialog);
	// The flag is given when the dialog is created; calling this for an opaque dialog trips the
	// assertion.
	vassert(dialog->flags & _dialog_is_transparent_flag, "dialog->flags & _dialog_is_transparent_flag");
	dialog->transparency = transparency;
	redraw_dialog(dialog);
}

int16_t get_dialog_interface_collection(void)
{
	return load_dialog_collection(INTERFACE_COLLECTION_TAG);
}

int16_t load_dialog_collection(tag collection_tag)
{
	// Collections load only while a map's definition groups are ready; a
	// program without the art draws dialogs without pictures.
	const definition_group *group = get_collection_definition_group();
	if (!group->definitions || group->count == NONE) return int16_t(NONE);
	// A tag that no file holds is answered with NONE here, without asking for a load.
	if (tag_file_find(COLLECTION_GROUP_TAG, collection_tag) == NONE) return int16_t(NONE);
	return load_collection(collection_tag);
}

const uint8_t *get_dialog_transparency_table(uint16_t transparency)
{
	// Zero means no table; every other value gives the same table, number 0.
	return transparency ? get_transparency_table(0) : nullptr;
}

void get_dialog_color(rgb_color *color, int16_t n)
{
	const int16_t collection = get_dialog_interface_collection();
	// Without the art the answer is white, whatever n is.
	if (collection == NONE || !collection_sequence_valid(collection, DIALOG_COLOR_SEQUENCE))
	{
		*color = {0xFFFF, 0xFFFF, 0xFFFF, 0};
		return;
	}
	get_sequence_pixel_color(collection, DIALOG_COLOR_SEQUENCE, n, color);
}

int16_t count_dialog_controls(const dialog_data *dialog)
{
	check_dialog(dialog);
	int16_t count = 0;
	for (const control_data *control = dialog->controls; control; control = control->next) ++count;
	return count;
}

void append_dialog_resource(dialog_data *dialog, tag resource_id)
{
	check_dialog(dialog);
	// The current number of controls becomes the base: a dialog with 5 controls takes the
	// resource's items 1 to 3 as 6 to 8. The dialog keeps its own bounds. Should a number already
	// be in use, the whole resource is refused.
	load_dialog_resource(dialog, resource_id, count_dialog_controls(dialog), false);
	redraw_dialog(dialog);
}

void remove_dialog_controls_after(dialog_data *dialog, int16_t item_limit)
{
	check_dialog(dialog);
	// link moves on past a control that stays, but stays put after a removal, where it already
	// leads to the next control. With a limit of 5, items 6 and up go and the others keep their
	// order.
	control_data **link = &dialog->controls;
	while (control_data *control = *link)
	{
		if (control->item <= item_limit)
		{
			link = &control->next;
			continue;
		}
		*link = control->next;
		// Nothing may go on naming a control that is gone.
		if (dialog->focus_item == control->item) dialog->focus_item = int16_t(NONE);
		if (dialog->tracked_item == control->item) dialog->tracked_item = int16_t(NONE);
		if (dialog->flash_item == control->item) dialog->flash_item = int16_t(NONE);
		dispose_control(dialog, control);
	}
	redraw_dialog(dialog);
}

bool add_dialog_control(dialog_data *dialog, tag type, int16_t item, const rectangle2d *bounds, const char *text)
{
	check_dialog(dialog);
	control_definition definition = {};
	definition.type = type;
	definition.item = item;
	definition.bounds = *bounds;
	// base is 0, so the item number is used as given. The control goes to the head of the list and
	// is not marked for drawing here.
	if (create_control(dialog, &definition, text, 0)) return true;
	report_error_here(_error_data_missing, "couldn't add a control of type '%s' to a dialog.", tag_to_string(type));
	return false;
}

void raise_dialog_control(dialog_data *dialog, int16_t item)
{
	check_dialog(dialog);
	control_data **link = &dialog->controls;
	while (*link && (*link)->item != item) link = &(*link)->next;
	vassert(*link, "control");
	control_data *control = *link;
	*link = control->next;
	// At the head, the control is the first one asked about a mouse press or shortcut key. The
	// move also changes its place in the Tab order.
	control->next = dialog->controls;
	dialog->controls = control;
}

// Items ---------------------------------------------------------------------------

control_data *get_dialog_control(const dialog_data *dialog, int16_t item)
{
	check_dialog(dialog);
	// The first match from the head wins, so of two controls sharing a number the one nearer the
	// head is found.
	for (control_data *control = dialog->controls; control; control = control->next)
		if (control->item == item) return control;
	return nullptr;
}

control_data *get_dialog_controls(const dialog_data *dialog)
{
	check_dialog(dialog);
	return dialog->controls;
}

void set_dialog_item_bounds(dialog_data *dialog, int16_t item, const rectangle2d *bounds)
{
	control_data *control = get_existing_control(dialog, item);
	// The old area is invalidated while the control still has its old bounds, so that the place it
	// leaves is repainted. The second pass covers the place it moves to.
	const rectangle2d old_area = control_screen_bounds(dialog, control);
	invalidate_from_dialog(dialog, &old_area);
	control->bounds = *bounds;
	const rectangle2d new_area = control_screen_bounds(dialog, control);
	invalidate_from_dialog(dialog, &new_area);
}

void get_dialog_item_bounds(const dialog_data *dialog, int16_t item, rectangle2d *bounds)
{
	*bounds = get_existing_control(dialog, item)->bounds;
}

void set_dialog_item_key(dialog_data *dialog, int16_t item, int16_t character, int16_t action_flag)
{
	control_data *control = get_existing_control(dialog, item);
	control->key = character;
	control->key_flag = action_flag;
}

bool dialog_item_is_enabled(const dialog_data *dialog, int16_t item)
{
	const control_data *control = get_dialog_control(dialog, item);
	return control && !(control->flags & _control_disabled_flag);
}

// A hidden or disabled control that held the focus would go on taking the
// keys, and its focus frame, drawn round its bounds, would stay on the
// screen: the focus moves on to the next control that takes it, or to none.
namespace
{
void give_up_focus(dialog_data *dialog, control_data *control)
{
	if (dialog->focus_item != control->item) return;
	// As Tab moves it: the controls are listed last first.
	if (select_next_dialog_focus_item(dialog, true) && dialog->focus_item != control->item) return;
	// Reached when no other control takes the focus, including when the search went full circle
	// and came back to this one. It is told that it loses the focus, and no control is told that
	// it gains it.
	control_focus_data losing = {0};
	send_control_verb(dialog, control, _control_verb_focus, &losing);
	dialog->focus_item = int16_t(NONE);
	redraw_dialog(dialog);
}
} // namespace

void set_dialog_item_enabled(dialog_data *dialog, int16_t item, bool enabled)
{
	control_data *control = get_dialog_control(dialog, item);
	if (!control)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "Item %d doesn't exist", item);
		vwarn(false, reason);
		return;
	}
	const uint16_t old_flags = control->flags;
	if (enabled)
	{
		control->flags &= uint16_t(~_control_disabled_flag);
	}
	else
	{
		control->flags |= _control_disabled_flag;
		// Disabling a control while the mouse holds it also drops the pending flash, so its hit is
		// not reported afterwards.
		if (dialog->tracked_item == item)
		{
			dialog->tracked_item = dialog->flash_item = int16_t(NONE);
			dialog->flash_countdown = 0;
			control->pressed = 0;
			redraw_dialog_item(dialog, item);
		}
	}
	// Setting the state it already has sends no verb and causes no redraw.
	if (control->flags == old_flags) return;
	// The first field carries the enabled state and the second the visible state; -1 marks the one
	// that is not changing.
	control_state_change_data change = {enabled ? 1 : 0, -1};
	send_control_verb(dialog, control, _control_verb_state_changed, &change);
	redraw_dialog_item(dialog, item);
	// Comes after the flag is set and announced, so a handler that refuses focus while disabled is
	// already passed over in the search.
	if (!enabled) give_up_focus(dialog, control);
}

bool dialog_item_is_visible(const dialog_data *dialog, int16_t item)
{
	const control_data *control = get_dialog_control(dialog, item);
	return control && !(control->flags & _control_hidden_flag);
}

void set_dialog_item_visible(dialog_data *dialog, int16_t item, bool visible)
{
	control_data *control = get_existing_control(dialog, item);
	const uint16_t old_flags = control->flags;
	if (visible)
		control->flags &= uint16_t(~_control_hidden_flag);
	else
		control->flags |= _control_hidden_flag;
	if (control->flags == old_flags) return;
	control_state_change_data change = {-1, visible ? 1 : 0};
	send_control_verb(dialog, control, _control_verb_state_changed, &change);
	// The area is invalidated with its background, because hidden controls are skipped when
	// drawing and redraw_dialog_item would not erase this one. When the control is shown, the same
	// pass marks it for drawing.
	const rectangle2d area = control_screen_bounds(dialog, control);
	invalidate_from_dialog(dialog, &area);
	if (!visible) give_up_focus(dialog, control);
}

void redraw_dialog_item(dialog_data *dialog, int16_t item)
{
	control_data *control = get_existing_control(dialog, item);
	dialog->state |= _dialog_has_dirty_controls_state;
	// The two flags together ask for this control alone with the background behind it, without
	// growing the dialog's dirty rectangle.
	control->flags |= _control_dirty_flag | _control_redraws_background_flag;
	if ((dialog->state & _dialog_visible_state) && dialog->next)
	{
		const rectangle2d area = control_screen_bounds(dialog, control);
		// Starts one dialog up: what lies above the control must be painted again over it, while
		// this dialog needs just the control.
		invalidate_from_dialog(dialog->next, &area);
	}
}

void set_dialog_focus_item(dialog_data *dialog, int16_t item)
{
	check_dialog(dialog);
	vassert(item != NONE, "item != NONE");
	control_focus_data losing = {0}, gaining = {1};
	// While the losing control is told, focus_item still names it; the gaining one is told after
	// the change. A handler that compares itself with focus_item depends on this order.
	if (control_data *old = get_dialog_control(dialog, dialog->focus_item))
		send_control_verb(dialog, old, _control_verb_focus, &losing);
	// An item that does not exist is accepted: it becomes the focus item, but no control is told.
	dialog->focus_item = item;
	if (control_data *control = get_dialog_control(dialog, item))
		send_control_verb(dialog, control, _control_verb_focus, &gaining);
	redraw_dialog(dialog);
}

int16_t get_dialog_focus_item(const dialog_data *dialog)
{
	check_dialog(dialog);
	return dialog->focus_item;
}

int16_t get_dialog_default_item(const dialog_data *dialog)
{
	check_dialog(dialog);
	return dialog->default_item;
}

void set_dialog_default_item(dialog_data *dialog, int16_t item)
{
	check_dialog(dialog);
	if (dialog->default_item != NONE)
	{
		if (get_dialog_control(dialog, dialog->default_item)) redraw_dialog_item(dialog, dialog->default_item);
		// The default item answers Return; a letter of its own would hit it twice.
		if (get_dialog_control(dialog, item)) set_dialog_item_key(dialog, item, int16_t(NONE), int16_t(NONE));
	}
	dialog->default_item = item;
	if (item != NONE && get_dialog_control(dialog, item)) redraw_dialog_item(dialog, item);
}

void set_dialog_cancel_item(dialog_data *dialog, int16_t item)
{
	check_dialog(dialog);
	if (dialog->cancel_item != NONE && get_dialog_control(dialog, dialog->cancel_item))
		redraw_dialog_item(dialog, dialog->cancel_item);
	dialog->cancel_item = item;
	if (item != NONE && get_dialog_control(dialog, item)) redraw_dialog_item(dialog, item);
}

// Drawing ------------------------------------------------------------------------

bool draw_dialogs(bitmap_definition *screen)
{
	bool drew = false;
	// Runs from the bottom up, so dialogs higher in the list are painted over lower ones.
	for (dialog_data *dialog = dialogs_globals.first_dialog; dialog; dialog = dialog->next)
	{
		if (!(dialog->state & _dialog_visible_state)) continue;
		// Outside a modal run a transparent dialog is repainted on each pass, since what shows
		// through it may have changed.
		if (!dialogs_globals.modal_dialog && (dialog->flags & _dialog_is_transparent_flag)) redraw_dialog(dialog);
		// Without a screen (a program that draws nothing) the dialog stays dirty.
		if (!screen || !dialog_needs_drawing(dialog)) continue;
		if (dialog->flags & _dialog_clears_screen_once_flag)
		{
			fill_bitmap_black(screen);
			// Cleared after the fill, so later passes leave the rest of the screen alone.
			dialog->flags &= uint16_t(~_dialog_clears_screen_once_flag);
		}
		drew |= draw_dialog_to_screen(screen, dialog);
	}
	return drew;
}

void draw_dialog(bitmap_definition *bitmap, dialog_data *dialog)
{
	check_dialog(dialog);
	// A hidden dialog keeps its marks, since they are cleared just at the end of a real draw.
	if (!(dialog->state & _dialog_visible_state)) return;
	if (!rectangle_is_empty(dialog->dirty_bounds))
	{
		// From screen to dialog coordinates: a dirty top of 120 in a dialog whose top is 100
		// becomes 20.
		const rectangle2d area = moved_rectangle(dialog->dirty_bounds, -dialog->bounds.left, -dialog->bounds.top);
		draw_dialog_background(dialog, bitmap, &area);
		draw_dirty_controls(dialog, bitmap);
	}
	else if (dialog->state & _dialog_has_dirty_controls_state)
	{
		// No area is dirty, so each marked control paints its own piece of background first.
		draw_dirty_controls(dialog, bitmap);
		dialog->buffer_changed = 1;
	}
	dialog->dirty_bounds = EMPTY_DIRTY_BOUNDS;
	dialog->state &= uint16_t(~_dialog_has_dirty_controls_state);
}

bool draw_dialog_to_screen(bitmap_definition *screen, dialog_data *dialog)
{
	check_dialog(dialog);
	vassert(screen, "screen");
	if (rasterizer_code_is_hardware(active_screen.rasterizer_code))
	{
		// With a hardware rasterizer the dialog is painted into its own buffer, and the screen
		// passed in is not touched.
		draw_dialog_to_hardware_buffer(dialog);
		return true;
	}
	// The view into the screen starts at the dialog's top-left corner, so a
	// dialog whose corner is off the screen has no view and is not drawn.
	const int32_t left = dialog->bounds.left, top = dialog->bounds.top;
	if (left < 0 || top < 0 || left >= screen->width || top >= screen->height || screen->bytes_per_row <= 0)
		return false;
	// Cut off at the right and bottom edges: on a screen 640 wide, a dialog at 600 with a width of
	// 100 gets a view 40 wide.
	const int32_t width = std::min<int32_t>(rectangle2d_width(&dialog->bounds), screen->width - left);
	const int32_t height = std::min<int32_t>(rectangle2d_height(&dialog->bounds), screen->height - top);
	if (width <= 0 || height <= 0) return false;
	const int32_t pixel_bytes = get_bitmap_encoding_byte_depth(screen->encoding);
	// The view borrows the screen's pixels, starting at the dialog's corner and keeping the
	// screen's row length. Drawing at 0, 0 in the view thus lands on that corner.
	uint8_t *pixels = bitmap_row_address(screen, top) + ptrdiff_t(left) * pixel_bytes;
	bitmap_definition *view =
		new_external_pixels_bitmap(int16_t(width), int16_t(height), screen->bytes_per_row, screen->encoding, 0, pixels);
	// Nothing has been drawn or cleared yet, so the dialog stays dirty and the next pass tries
	// again.
	if (!view) return false;
	draw_dialog(view, dialog);
	dispose_bitmap(view);
	return true;
}

namespace
{
// Dialog bounds come from resources; a buffer is never larger than this.
constexpr int32_t MAXIMUM_DIALOG_BUFFER_SIDE = 4096;
}

void build_dialog_buffer(dialog_data *dialog)
{
	check_dialog(dialog);
	// Made once and then kept, so the buffer has the size the dialog had at that time.
	if (dialog->buffer) return;
	const int32_t width = rectangle2d_width(&dialog->bounds), height = rectangle2d_height(&dialog->bounds);
	if (width <= 0 || height <= 0 || width > MAXIMUM_DIALOG_BUFFER_SIDE || height > MAXIMUM_DIALOG_BUFFER_SIDE) return;
	// The width is rounded up to an even number of two-byte pixels: 5 becomes 6, which is 12
	// bytes. The side limit of 4096 gives 8192 bytes, well within 16 bits.
	const int16_t bytes_per_row = int16_t(((width + 1) & ~1) * 2);
	dialog->buffer = new_bitmap(int16_t(width), int16_t(height), bytes_per_row, active_screen.encoding, 0);
	dialog->buffer_changed = 1;
}

void draw_dialog_to_hardware_buffer(dialog_data *dialog)
{
	vassert(
		active_screen.rasterizer_code != _rasterizer_software, "active_screen.rasterizer_code!= _rasterizer_software");
	check_dialog(dialog);
	build_dialog_buffer(dialog);
	bitmap_definition *buffer = dialog->buffer;
	if (!buffer) return;
	if (dialog->flags & _dialog_is_transparent_flag)
	{
		// Zero is the pixel value copy_dialog_buffer_to_screen skips, so whatever is not drawn
		// afterwards lets the screen show through.
		for (int16_t row = 0; row < buffer->height; ++row)
			std::memset(bitmap_row_address(buffer, row), 0, size_t(buffer->bytes_per_row));
		// Cleared whole, so drawn whole: a dirty part alone would leave the
		// rest of the dialog blank.
		redraw_dialog(dialog);
	}
	draw_dialog(buffer, dialog);
}

void copy_dialog_buffer_to_screen(bitmap_definition *screen, const dialog_rasterization *rasterization)
{
	const bitmap_definition *buffer = rasterization->bitmap;
	if (!buffer) return;
	// Pixels are copied raw with no conversion, so both bitmaps must have the same layout.
	vassert(screen->encoding == buffer->encoding, "linear_backbuffer->encoding==dialog_rasterization.bitmap->encoding");
	vassert(screen->pixel_upshift == buffer->pixel_upshift,
		"linear_backbuffer->pixel_upshift==dialog_rasterization.bitmap->pixel_upshift");
	const bool see_through = rasterization->dialog && (rasterization->dialog->flags & _dialog_is_transparent_flag);
	// Clipped to the screen: a buffer 100 wide at left -10 covers screen columns 0 to 89, and
	// reading starts at its column 10.
	const int32_t left = std::max<int32_t>(rasterization->left, 0), top = std::max<int32_t>(rasterization->top, 0);
	const int32_t right = std::min<int32_t>(rasterization->left + buffer->width, screen->width);
	const int32_t bottom = std::min<int32_t>(rasterization->top + buffer->height, screen->height);
	if (left >= right || top >= bottom) return;
	for (int32_t y = top; y < bottom; ++y)
	{
		const uint16_t *from = reinterpret_cast<const uint16_t *>(bitmap_row_address(buffer, y - rasterization->top)) +
			(left - rasterization->left);
		uint16_t *to = reinterpret_cast<uint16_t *>(bitmap_row_address(screen, y)) + left;
		if (!see_through)
		{
			std::memcpy(to, from, size_t(right - left) * 2);
			continue;
		}
		for (int32_t x = 0; x < right - left; ++x)
			if (from[x]) to[x] = from[x];
	}
}

bool get_dialogs_dirty_rectangle(rectangle2d *rectangle, bool *clear_screen)
{
	rectangle2d dirty = EMPTY_DIRTY_BOUNDS;
	*clear_screen = false;
	for (const dialog_data *dialog = dialogs_globals.first_dialog; dialog; dialog = dialog->next)
	{
		if (!(dialog->state & _dialog_visible_state)) continue;
		if (dialog->flags & _dialog_clears_screen_flag) *clear_screen = true;
		const bool transparent = !dialogs_globals.modal_dialog && (dialog->flags & _dialog_is_transparent_flag);
		// A dialog counts with its whole bounds, even if a single control is dirty. The
		// transparency test matches the one in draw_dialogs, so an area about to be repainted
		// there is included here.
		if (transparent || dialog_needs_drawing(dialog)) dirty = union_of_rectangles(dirty, dialog->bounds);
	}
	*rectangle = dirty;
	return !rectangle_is_empty(dirty);
}

void redraw_dialog(dialog_data *dialog)
{
	check_dialog(dialog);
	// The old marks are dropped because the whole dialog is invalidated next. For a hidden dialog
	// nothing takes their place; set_dialog_visible redraws it when it is shown.
	dialog->dirty_bounds = EMPTY_DIRTY_BOUNDS;
	dialog->state &= uint16_t(~_dialog_has_dirty_controls_state);
	const rectangle2d bounds = dialog->bounds;
	invalidate_from_dialog(dialog, &bounds);
}

void redraw_all_dialogs(void)
{
	for (dialog_data *dialog = dialogs_globals.first_dialog; dialog; dialog = dialog->next) redraw_dialog(dialog);
}

void invalidate_dialog_rectangle(dialog_data *dialog, const rectangle2d *screen_rectangle)
{
	check_dialog(dialog);
	if (!(dialog->state & _dialog_visible_state)) return;
	rectangle2d overlap;
	if (!intersect_rectangle2d(screen_rectangle, &dialog->bounds, &overlap)) return;
	const rectangle2d dirty = union_of_rectangles(dialog->dirty_bounds, overlap);
	// Every control the area meets is drawn again whole, so the area grows by
	// it, and may then meet further controls: repeat until nothing changes.
	rectangle2d area = moved_rectangle(dirty, -dialog->bounds.left, -dialog->bounds.top);
	bool marked;
	// With the area at columns 0 to 50, control A at 40 to 80 and B at 70 to 120 listed before A,
	// the first round misses B, takes A and grows to 80. The second round takes B and grows to
	// 120, and the third finds nothing new.
	do
	{
		marked = false;
		for (control_data *control = dialog->controls; control; control = control->next)
		{
			if (control->flags & _control_hidden_flag) continue;
			const bool clean = !(control->flags & _control_dirty_flag);
			// A control already marked as part of a dirty area is passed over. Each marking moves
			// a control into that state, so the loop must come to an end.
			if (!clean && !(control->flags & _control_redraws_background_flag)) continue;
			if (!rectangles_meet(control->bounds, area)) continue;
			control->flags |= _control_dirty_flag;
			// The area's background will be painted beneath the control, so it need not paint its
			// own; doing so could wipe out a neighbour already drawn.
			control->flags &= uint16_t(~_control_redraws_background_flag);
			area = union_of_rectangles(area, control->bounds);
			marked = true;
		}
	} while (marked);
	dialog->dirty_bounds = moved_rectangle(area, dialog->bounds.left, dialog->bounds.top);
}

void invalidate_dialogs_rectangle(const rectangle2d *screen_rectangle)
{
	invalidate_from_dialog(dialogs_globals.first_dialog, screen_rectangle);
}

bool rectangle_intersects_dialogs(const rectangle2d *screen_rectangle)
{
	// Transparent dialogs count here, unlike in get_dialog_overlap_rectangle.
	for (const dialog_data *dialog = dialogs_globals.first_dialog; dialog; dialog = dialog->next)
		if ((dialog->state & _dialog_visible_state) && rectangles_meet(*screen_rectangle, dialog->bounds)) return true;
	return false;
}

void get_dialog_overlap_rectangle(const rectangle2d *screen_rectangle, rectangle2d *overlap)
{
	*overlap = rectangle2d{0, 0, 0, 0};
	for (const dialog_data *dialog = dialogs_globals.first_dialog; dialog; dialog = dialog->next)
	{
		if (!(dialog->state & _dialog_visible_state) || (dialog->flags & _dialog_is_transparent_flag)) continue;
		rectangle2d covered;
		// Just the lowest visible opaque dialog that overlaps is reported; overlaps are not
		// merged. The result is relative to the given rectangle: for one starting at column 100, a
		// dialog covering 150 to 250 gives 50 to 150.
		if (!intersect_rectangle2d(screen_rectangle, &dialog->bounds, &covered)) continue;
		*overlap = moved_rectangle(covered, -screen_rectangle->left, -screen_rectangle->top);
		return;
	}
}

void get_dialog_buffer_info(dialog_data *dialog, dialog_rasterization *info)
{
	check_dialog(dialog);
	*info = {dialog, dialog->bounds.left, dialog->bounds.top, dialog->buffer, 0};
}

bool get_next_dialog_buffer_info(dialog_rasterization *info)
{
	// info is both the cursor and the result: a null dialog starts at the bottom, otherwise the
	// search goes on above the one it names. That dialog must therefore still be open. At the end
	// info is left as it was.
	dialog_data *dialog = info->dialog ? info->dialog->next : dialogs_globals.first_dialog;
	for (; dialog; dialog = dialog->next)
		if (dialog->buffer)
		{
			get_dialog_buffer_info(dialog, info);
			return true;
		}
	return false;
}

// Events and the modal run ---------------------------------------------------------

bool dispatch_dialog_event(const action_queue_entry *event)
{
	if (dialog_data *modal = dialogs_globals.modal_dialog)
	{
		// During a modal run an event the modal dialog refuses goes nowhere else. An event that
		// arrives during its flash just advances the countdown.
		if (update_press_flash(modal) || !dialog_is_open(modal)) return false;
		return (modal->state & _dialog_visible_state) && handle_dialog_event(modal, event);
	}
	// Pointers are collected first because procedures may open or close dialogs during the walk.
	// Counting starts from the bottom of the list, so with more than MAXIMUM_DIALOGS_TAKING_EVENTS
	// open, the ones at the top are left out.
	dialog_data *taking[MAXIMUM_DIALOGS_TAKING_EVENTS];
	int16_t count = 0;
	for (dialog_data *dialog = dialogs_globals.first_dialog; dialog && count < MAXIMUM_DIALOGS_TAKING_EVENTS;
		 dialog = dialog->next)
		taking[count++] = dialog;
	// Topmost first. A dialog busy with a flash is skipped, and the event goes on to those below
	// it.
	for (int16_t n = int16_t(count - 1); n >= 0; --n)
	{
		dialog_data *dialog = taking[n];
		// A dialog's procedure may have closed dialogs further down.
		if (!dialog_is_open(dialog) || update_press_flash(dialog)) continue;
		if (!dialog_is_open(dialog)) continue;
		if ((dialog->state & _dialog_visible_state) && handle_dialog_event(dialog, event)) return true;
	}
	return false;
}

void idle_dialogs(void)
{
	if (dialogs_globals.modal_dialog)
	{
		idle_dialog(dialogs_globals.modal_dialog);
		return;
	}
	for (dialog_data *dialog = dialogs_globals.first_dialog; dialog; dialog = dialog->next) idle_dialog(dialog);
}

int16_t run_modal_dialog(void)
{
	vassert(dialogs_globals.first_dialog, "first_dialog");
	dialog_data *dialog = get_topmost_dialog();
	check_dialog(dialog);
	vassert(!dialogs_globals.modal_dialog, "!the_modal_dialog");
	dialogs_globals.modal_result = int16_t(NONE);
	// The loop below does nothing but call this step. Without it no event could arrive, and a
	// dialog with no time limit would hang.
	if (!dialogs_globals.main_idle_procedure)
	{
		vwarn(false, "a modal dialog needs the host's main-loop step");
		return int16_t(NONE);
	}
	dialogs_globals.modal_dialog = dialog;
	const bool unlimited = dialog->idle_ticks == NONE;
	// Counts steps of the host, not time. The test comes after each step and lets 0 pass, so an
	// idle_ticks of 3 allows four steps.
	int32_t budget = dialog->idle_ticks;
	game_data *game = get_game_data();
	if (game)
	{
		game->saved_front_end_state = game->front_end_state;
		game->front_end_state = MODAL_FRONT_END_STATE;
	}
	// Ends on a hit, when the dialog is disposed, or when the budget is spent. The last two give
	// NONE, unless a hit was recorded in the same step. The dialog itself is not disposed here.
	do
	{
		dialogs_globals.main_idle_procedure();
	} while (
		dialogs_globals.modal_result == NONE && dialogs_globals.modal_dialog == dialog && (unlimited || --budget >= 0));
	if (game) game->front_end_state = game->saved_front_end_state;
	dialogs_globals.modal_dialog = nullptr;
	return dialogs_globals.modal_result;
}

dialog_data *get_modal_dialog(void)
{
	return dialogs_globals.modal_dialog;
}

bool click_dialog_item(dialog_data *dialog, const action_queue_entry *event, int16_t item)
{
	check_dialog(dialog);
	// The filter can refuse before the control hears of the click, so neither a pressed look nor a
	// flash appears.
	if (dialog->item_hit_filter && !dialog->item_hit_filter(dialog, item)) return false;
	control_data *control = get_existing_control(dialog, item);
	action_queue_entry copy = {};
	if (event)
	{
		copy = *event;
	}
	else
	{
		// The flags stay zero, so the button counts as up. With the point at the centre, default
		// tracking sees a release inside and answers a hit at once; left 10 and right 31 give x
		// 20.
		const game_data *game = get_game_data();
		copy.time = game ? game->local_time.load() : 0;
		copy.character = copy.key_code = int16_t(NONE);
		copy.mouse_x = int16_t(control->bounds.left + rectangle2d_width(&control->bounds) / 2);
		copy.mouse_y = int16_t(control->bounds.top + rectangle2d_height(&control->bounds) / 2);
	}
	control_event_data click = {&copy};
	if (!send_control_verb(dialog, control, _control_verb_click, &click)) return false;
	// The hit is not reported here: update_press_flash does that on a later dispatch, so the
	// caller still holds an open dialog on return.
	start_press_flash(dialog, item, PRESS_FLASH_POLLS);
	return true;
}

bool select_next_dialog_focus_item(dialog_data *dialog, bool backwards_in_list)
{
	check_dialog(dialog);
	const int16_t count = count_dialog_controls(dialog);
	// A focus item that no longer exists also gives NONE, and the search then starts afresh from
	// the head.
	int32_t position = dialog->focus_item == NONE ? NONE : control_position(dialog, dialog->focus_item);
	const int32_t step = position == NONE ? 1 : (backwards_in_list ? -1 : 1);
	control_focus_data offer = {1};
	// With count tries the search goes full circle and may end on the control that has the focus
	// now. With no controls the body does not run, so there is no division by zero.
	for (int16_t n = 0; n < count; ++n)
	{
		// Adding count keeps the remainder from going negative: with 5 controls, stepping back
		// from 0 gives 4.
		position = (position + step + count) % count;
		control_data *control = find_control_at_position(dialog, int16_t(position));
		// The focus verb doubles as a question, and a nonzero answer means the control takes the
		// focus. set_dialog_focus_item then sends it again, so handlers must put up with being
		// told twice.
		if (!send_control_verb(dialog, control, _control_verb_focus, &offer)) continue;
		set_dialog_focus_item(dialog, control->item);
		return true;
	}
	return false;
}
