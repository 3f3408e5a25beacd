#include "bitmap_dialogs/keybinding_control.h"

#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/bitmap_edittext.h"
#include "bitmap_dialogs/edittext_control.h"
#include "cseries/assertions.h"
#include "engine/data/string_definitions.h"

namespace
{
// Without the key-name list every key shows the string list's own
// "<missing string>": a missing tag of the game's data is no reason to halt.
intptr_t initialize_keybinding(dialog_data *dialog, int16_t item)
{
	const int32_t key_list_index = load_string_list(KEY_NAME_STRING_LIST_TAG);
	vwarn(key_list_index != NONE, "key_list_index!= NONE");
	set_dialog_item_value(dialog, item, key_list_index);
	return 0;
}

intptr_t click_keybinding(dialog_data *dialog, int16_t item, const control_event_data *click)
{
	auto *edit = static_cast<edittext_data *>(get_dialog_item_extra_data(dialog, item));
	if (!edit) return 0;
	if (test_action_flag(click->event, _dialog_mouse_down_flag))
	{
		if (get_dialog_focus_item(dialog) != item) set_dialog_focus_item(dialog, item);
		set_edittext_tracking(edit, 1);
	}
	else
	{
		set_edittext_tracking(edit, 0);
	}
	return 0;
}

intptr_t press_key(dialog_data *dialog, int16_t item, const control_event_data *key)
{
	if (key->event->key_code == NONE) return 0;
	set_keybinding_key_name(dialog, item, key->event->key_code);
	// Onward as Tab goes (the control list runs from the last item to the first).
	select_next_dialog_focus_item(dialog, true);
	return 1;
}
} // namespace

intptr_t keybinding_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	switch (verb)
	{
	case _control_verb_initialize: return initialize_keybinding(dialog, item);
	case _control_verb_click: return click_keybinding(dialog, item, static_cast<control_event_data *>(data));
	case _control_verb_key:
		if (!get_dialog_item_extra_data(dialog, item)) return 0;
		return press_key(dialog, item, static_cast<control_event_data *>(data));
	default: return edittext_control_handler(verb, dialog, item, data);
	}
}

void set_keybinding_key_name(dialog_data *dialog, int16_t item, int16_t key_code)
{
	set_edittext_control_text(dialog, item, get_string_from_list(get_dialog_item_value(dialog, item), key_code));
}
