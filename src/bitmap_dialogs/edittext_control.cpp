#include "bitmap_dialogs/edittext_control.h"

#include <cstring>

#include "bitmap_dialogs/bitmap_controls.h"
#include "cseries/assertions.h"
#include "cseries/system_utilities.h"

namespace
{
constexpr uint16_t FOCUS_FRAME_TRANSPARENCY = 0x8000;

struct edittext_control_globals
{
	edittext_clock_procedure clock;
};
edittext_control_globals edittext_globals = {nullptr};

uint32_t now(void)
{
	return edittext_globals.clock ? edittext_globals.clock() : machine_tick_count();
}

edittext_data *get_edit(const dialog_data *dialog, int16_t item)
{
	return static_cast<edittext_data *>(get_dialog_item_extra_data(dialog, item));
}

edittext_data *get_existing_edit(const dialog_data *dialog, int16_t item)
{
	edittext_data *edit = get_edit(dialog, item);
	vassert(edit, "edit");
	return edit;
}

intptr_t create_edit(const control_create_data *create)
{
	create->definition->options |= _edittext_focus_frame_flag;
	edittext_data *edit = new_edittext(&create->definition->bounds, create->definition->options, 255);
	if (!edit) return 0;
	// The text comes from the resource: longer than the field holds, it is cut.
	char text[MAXIMUM_EDITTEXT_LENGTH];
	std::strncpy(text, create->text, sizeof(text) - 1);
	text[sizeof(text) - 1] = 0;
	set_edittext_text(edit, text);
	set_edittext_caret_time(edit, now());
	return reinterpret_cast<intptr_t>(edit);
}

intptr_t click_edit(dialog_data *dialog, int16_t item, edittext_data *edit, const control_event_data *click)
{
	if (!test_action_flag(click->event, _dialog_mouse_down_flag))
	{
		set_edittext_tracking(edit, 0);
		return 0;
	}
	if (get_edittext_tracking(edit) != 0) return 0;
	if (get_dialog_focus_item(dialog) == item)
	{
		set_edittext_selection(edit, EDITTEXT_SELECT_TO_END, EDITTEXT_SELECT_TO_END);
		set_edittext_tracking(edit, 2);
		set_edittext_caret_time(edit, now());
		redraw_dialog_item(dialog, item);
	}
	else
	{
		set_dialog_focus_item(dialog, item);
		set_edittext_tracking(edit, 1);
	}
	return 0;
}

intptr_t focus_edit(const dialog_data *dialog, int16_t item, edittext_data *edit, const control_focus_data *focus)
{
	if (!focus->gaining)
	{
		set_edittext_selection(edit, EDITTEXT_SELECT_TO_END, EDITTEXT_SELECT_TO_END);
		return 1;
	}
	if (!dialog_item_is_visible(dialog, item) || !dialog_item_is_enabled(dialog, item)) return 0;
	set_edittext_selection(edit, EDITTEXT_SELECT_FROM_START, EDITTEXT_SELECT_TO_END);
	return 1;
}

void draw_edit(const dialog_data *dialog, int16_t item, edittext_data *edit, const control_draw_data *draw)
{
	if (draw->has_focus && edittext_flag_is_set(edit, _edittext_focus_frame_flag))
	{
		const rgb_color black = {0, 0, 0, 0};
		rectangle2d frame;
		get_dialog_item_bounds(dialog, item, &frame);
		inset_rectangle2d(&frame, -4, -4);
		frame_rectangle(draw->destination, &black, &frame, nullptr, FOCUS_FRAME_TRANSPARENCY,
			get_dialog_transparency_table(FOCUS_FRAME_TRANSPARENCY));
		inset_rectangle2d(&frame, 1, 1);
		frame_rectangle(draw->destination, &black, &frame, nullptr, 0, nullptr);
	}
	draw_edittext(edit, draw->destination, draw->has_focus != 0);
}

// The caret shows for the first half of every second since the last key.
intptr_t blink_caret(const dialog_data *dialog, int16_t item, edittext_data *edit)
{
	if (get_dialog_focus_item(dialog) != item) return 0;
	int16_t start, end;
	get_edittext_selection(edit, &start, &end);
	if (start != end) return 0;
	const bool visible = (now() - get_edittext_caret_time(edit)) % EDITTEXT_CARET_PERIOD < EDITTEXT_CARET_VISIBLE_TIME;
	if (visible == edittext_flag_is_set(edit, _edittext_caret_visible_flag)) return 0;
	set_edittext_flags(edit, _edittext_caret_visible_flag, visible);
	return 1;
}
} // namespace

intptr_t edittext_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	if (verb == _control_verb_create) return create_edit(static_cast<control_create_data *>(data));
	if (verb == _control_verb_wants_idle) return 1;
	if (verb == _control_verb_dispose)
	{
		void *extra_data = static_cast<control_dispose_data *>(data)->extra_data;
		if (extra_data) dispose_edittext(static_cast<edittext_data *>(extra_data));
		return 0;
	}
	edittext_data *edit = get_edit(dialog, item);
	if (!edit) return default_control_handler(verb, dialog, item, data);
	switch (verb)
	{
	case _control_verb_click: return click_edit(dialog, item, edit, static_cast<control_event_data *>(data));
	case _control_verb_key:
	{
		const bool consumed = edittext_handle_key(edit, static_cast<control_event_data *>(data)->event);
		set_edittext_caret_time(edit, now());
		return consumed;
	}
	case _control_verb_focus: return focus_edit(dialog, item, edit, static_cast<control_focus_data *>(data));
	case _control_verb_draw: draw_edit(dialog, item, edit, static_cast<control_draw_data *>(data)); return 0;
	case _control_verb_idle: return blink_caret(dialog, item, edit);
	default: return default_control_handler(verb, dialog, item, data);
	}
}

namespace
{
// A password's memory is wiped before it is freed, so that no later dump of
// the heap shows it.
void wipe_password(void *extra_data)
{
	auto *edit = static_cast<edittext_data *>(extra_data);
	if (!edit) return;
	volatile char *text = edit->text;
	for (size_t n = 0; n < sizeof(edit->text); ++n) text[n] = 0;
}
} // namespace

intptr_t password_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	if (verb == _control_verb_create)
		static_cast<control_create_data *>(data)->definition->options |= _edittext_password_flag;
	if (verb == _control_verb_dispose) wipe_password(static_cast<control_dispose_data *>(data)->extra_data);
	return edittext_control_handler(verb, dialog, item, data);
}

void set_edittext_control_text(dialog_data *dialog, int16_t item, const char *text)
{
	set_edittext_text(get_existing_edit(dialog, item), text);
	redraw_dialog_item(dialog, item);
}

void get_edittext_control_text(const dialog_data *dialog, int16_t item, char *buffer, int32_t length)
{
	get_edittext_text(get_existing_edit(dialog, item), buffer, length);
}

void set_edittext_control_selection(dialog_data *dialog, int16_t item, int32_t start, int32_t end)
{
	set_edittext_selection(get_existing_edit(dialog, item), start, end);
	redraw_dialog_item(dialog, item);
}

void set_edittext_control_flags(dialog_data *dialog, int16_t item, uint32_t flags, bool set)
{
	edittext_data *edit = get_edit(dialog, item);
	if (!edit) return;
	set_edittext_flags(edit, flags, set);
	redraw_dialog_item(dialog, item);
}

void set_edittext_control_text_flags(dialog_data *dialog, int16_t item, uint32_t text_flags, bool set)
{
	edittext_data *edit = get_edit(dialog, item);
	if (!edit) return;
	if (set)
		edit->text_flags |= text_flags;
	else
		edit->text_flags &= ~text_flags;
}

void set_edittext_control_clock(edittext_clock_procedure clock)
{
	edittext_globals.clock = clock;
}
