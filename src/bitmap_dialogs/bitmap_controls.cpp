/*
 * Keeps a growable table that maps a control type's code to its handler procedure, and supplies
 * fallback behaviour that handlers can share. The built-in types enter the table through
 * add_dialog_control_type, the same path later additions take, and the dialog code looks a handler
 * up by type when it creates a control. The remaining functions reach a control's value or extra
 * data through get_dialog_control, so a dialog and an item number are all a caller needs.
 */
#include "bitmap_dialogs/bitmap_controls.h"

#include <cstring>

#include "bitmap_dialogs/bitmap_item_control.h"
#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/color_picker_control.h"
#include "bitmap_dialogs/double_arrow_control.h"
#include "bitmap_dialogs/edittext_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/popup_control.h"
#include "bitmap_dialogs/progress_bar_control.h"
#include "bitmap_dialogs/slider_control.h"
#include "bitmap_dialogs/static_text_control.h"
#include "bitmap_dialogs/status_bar_control.h"
#include "bitmap_dialogs/string_list_control.h"
#include "bitmap_dialogs/tabbed_button_control.h"
#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"

namespace
{
struct control_handler_entry
{
	tag type;
	control_handler_proc handler;
};

// The block holds exactly count entries; while count is 0 there is no block and entries is null.
struct bitmap_controls_globals
{
	control_handler_entry *entries;
	int16_t count;
};
bitmap_controls_globals controls_globals = {nullptr, 0};

// The built-in types in their order.
const control_handler_entry builtin_control_types[NUMBER_OF_BUILTIN_CONTROL_TYPES] = {
	{four_cc("butt"), button_control_handler},
	{four_cc("stat"), static_text_control_handler},
	{four_cc("bitm"), bitmap_item_control_handler},
	{four_cc("radi"), radio_button_control_handler},
	{four_cc("chek"), checkbox_control_handler},
	{four_cc("edit"), edittext_control_handler},
	{four_cc("list"), list_control_handler},
	{four_cc("popu"), popup_control_handler},
	{four_cc("slst"), string_list_control_handler},
	{four_cc("pass"), password_control_handler},
	{four_cc("colr"), color_picker_control_handler},
	{four_cc("prog"), progress_bar_control_handler},
	{four_cc("slid"), slider_control_handler},
	{four_cc("numb"), double_arrow_control_handler},
	{four_cc("tabc"), tabbed_button_control_handler},
	{four_cc("sacc"), status_bar_control_handler},
};

// The default tracking: pressed while the button is down over the control,
// hit when it is released there.
intptr_t track_mouse(dialog_data *dialog, int16_t item, const control_event_data *click)
{
	control_data *control = get_dialog_control(dialog, item);
	vassert(control, "control");
	// The point is compared with the control's bounds as it stands, so the event must already be
	// relative to the dialog's corner.
	const point2d point = {click->event->mouse_x, click->event->mouse_y};
	const bool inside = point_in_rectangle2d(&control->bounds, &point);
	const bool down = test_action_flag(click->event, _dialog_mouse_down_flag);
	const int16_t pressed = inside && down ? 1 : 0;
	if (control->pressed != pressed)
	{
		control->pressed = pressed;
		redraw_dialog_item(dialog, item);
	}
	// A press dragged off the control and released outside gives 0, and pressed has gone back to 0
	// on the way out.
	return inside && !down;
}

intptr_t copy_control_text(const control_create_data *create)
{
	const size_t length = std::strlen(create->text);
	char *copy = static_cast<char *>(new_checked_pointer_here(int32_t(length + 1)));
	// When memory runs out the result is 0, which leaves the control with null extra data.
	if (copy) std::memcpy(copy, create->text, length + 1);
	return reinterpret_cast<intptr_t>(copy);
}
} // namespace

bool add_dialog_control_type(tag type, control_handler_proc handler)
{
	if (find_dialog_control_handler(type)) return true;
	// The block grows by one entry a call: with 16 types registered, the next call asks for 17
	// entries.
	const int32_t size = int32_t(sizeof(control_handler_entry)) * (controls_globals.count + 1);
	void *grown = controls_globals.entries ? reallocate_checked_pointer_here(controls_globals.entries, size)
										   : new_checked_pointer_here(size);
	if (!grown) return false;
	// The old pointer and count stay untouched until the new block is known to exist.
	controls_globals.entries = static_cast<control_handler_entry *>(grown);
	controls_globals.entries[controls_globals.count++] = {type, handler};
	return true;
}

control_handler_proc find_dialog_control_handler(tag type)
{
	for (int16_t n = 0; n < controls_globals.count; ++n)
		if (controls_globals.entries[n].type == type) return controls_globals.entries[n].handler;
	return nullptr;
}

bool register_builtin_control_types(void)
{
	for (const control_handler_entry &entry : builtin_control_types)
		if (!add_dialog_control_type(entry.type, entry.handler)) return false;
	return true;
}

int16_t count_dialog_control_types(void)
{
	return controls_globals.count;
}

intptr_t default_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	switch (verb)
	{
	case _control_verb_create: return copy_control_text(static_cast<control_create_data *>(data));
	case _control_verb_dispose:
		dispose_checked_pointer_here(static_cast<control_dispose_data *>(data)->extra_data);
		return 0;
	case _control_verb_click: return track_mouse(dialog, item, static_cast<control_event_data *>(data));
	default:
		// Known verbs without a case above answer 0, which callers read as a refusal: a control
		// relying on this handler takes no focus, no keys and no idle time.
		if (verb < 0 || verb >= NUMBER_OF_CONTROL_VERBS)
		{
			char reason[TEMPORARY_TEXT_SIZE];
			bounded_sprintf(reason, "What is verb: %d?", verb);
			vhalt(reason);
		}
		return 0;
	}
}

void *get_dialog_item_extra_data(const dialog_data *dialog, int16_t item)
{
	const control_data *control = get_dialog_control(dialog, item);
	// Null therefore also stands for a control that has no extra data.
	return control ? control->extra_data : nullptr;
}

void set_dialog_item_value(dialog_data *dialog, int16_t item, int32_t value)
{
	control_data *control = get_dialog_control(dialog, item);
	vassert(control, "control");
	// The value is just stored: no verb is sent and nothing is marked for redrawing. A missing
	// item trips the assertion, whereas reading one gives 0.
	control->user_value = value;
}

int32_t get_dialog_item_value(const dialog_data *dialog, int16_t item)
{
	const control_data *control = get_dialog_control(dialog, item);
	return control ? control->user_value : 0;
}
