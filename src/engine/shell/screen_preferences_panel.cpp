/*
 * Runs one dialog page as a small state machine over a private working copy of the screen
 * preferences. Verb 0 loads the copy and fills the controls, verb 2 moves list choices into it,
 * verb 3 reads the boxes and the slider and stores the record, and verb 4 drops the copy unsaved.
 * Verb 0 has to come first, because the handler asserts that the copy is open. Controls are looked
 * up before they are touched, so a dialog that lacks some of the items still works.
 */
#include "engine/shell/screen_preferences_panel.h"

#include <cstdio>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/slider_control.h"
#include "bitmap_dialogs/string_list_control.h"
#include "cseries/assertions.h"
#include "engine/graphics/screen_setup.h"
#include "hardware/hardware_rasterizers.h"

namespace
{
enum
{
	LIST_FLAG_SINGLE_SELECTION = 0x8,
	LIST_FLAG_MULTIPLE_SELECTION = 0x20,
	BRIGHTNESS_SLIDER_MINIMUM = 256,
	BRIGHTNESS_SLIDER_MAXIMUM = 682
};

struct screen_panel_globals_data
{
	bool open;
	screen_parameters prefs; // the stored record while the dialog is open
};
screen_panel_globals_data screen_panel = {};

bool has_item(const dialog_data *dialog, int16_t item)
{
	return get_dialog_control(dialog, item) != nullptr;
}

void enable(dialog_data *dialog, int16_t item, bool enabled)
{
	if (has_item(dialog, item)) set_dialog_item_enabled(dialog, item, enabled);
}

// The index comes from the stored record or from a list selection, so it is checked against the
// present device count before get_screen_device sees it.
bool device_is_listed(int16_t device_index)
{
	return device_index >= 0 && device_index < get_screen_device_count();
}

// What the selected device lets the player change.
void enable_for_device(dialog_data *dialog, bool set_values)
{
	if (!device_is_listed(screen_panel.prefs.device_index)) return;
	const screen_device *device = get_screen_device(screen_panel.prefs.device_index);
	bool software = device->rasterizer_code == 0;
	// With a nonzero rasterizer_code the box is forced on and then disabled, so verb 3 stores flag
	// 0x1 as set for such a device.
	if (has_item(dialog, SCREEN_PANEL_HIGH_RESOLUTION_ITEM) && !software)
		set_checkbox_value(dialog, SCREEN_PANEL_HIGH_RESOLUTION_ITEM, true);
	enable(dialog, SCREEN_PANEL_HIGH_RESOLUTION_ITEM, software);
	enable(dialog, SCREEN_PANEL_VIEW_OPTION_ITEM, software);
	bool fog = screen_device_has_fog(device);
	enable(dialog, SCREEN_PANEL_FOG_ITEM, fog);
	// With set_values false, a box the player has already changed is left as it is. A device
	// without fog clears it in either case, and verb 3 then clears flag 0x4.
	if (has_item(dialog, SCREEN_PANEL_FOG_ITEM) && (set_values || !fog))
		set_checkbox_value(dialog, SCREEN_PANEL_FOG_ITEM, fog && (screen_panel.prefs.flags & 0x4));
	bool gamma = screen_device_has_gamma_control(device);
	enable(dialog, SCREEN_PANEL_BRIGHTNESS_ITEM, gamma);
	enable(dialog, SCREEN_PANEL_BRIGHTNESS_LABEL_ITEM, gamma);
}

void select_mode(dialog_data *dialog)
{
	// A mode index belongs to one device's mode list. After a device change the old number is kept
	// only if the new device has that mode available; otherwise the first available one replaces
	// it in the working copy too.
	const screen_device *device = get_screen_device(screen_panel.prefs.device_index);
	if (!screen_mode_available(device, screen_panel.prefs.mode_index))
		screen_panel.prefs.mode_index = find_first_available_screen_mode(device);
	if (has_item(dialog, SCREEN_PANEL_MODE_ITEM))
		select_string_list_value(dialog, SCREEN_PANEL_MODE_ITEM, screen_panel.prefs.mode_index);
}
} // namespace

void fill_screen_device_menu(dialog_data *dialog, int16_t item)
{
	// The value given to each row is the device index, not the row position, so skipped devices do
	// not shift what a later selection returns.
	for (int16_t n = 0; n < get_screen_device_count(); ++n)
		if (screen_device_has_switchable_modes(n))
			add_string_list_string(dialog, item, get_screen_device(n)->name, n, true);
}

void fill_screen_mode_menu(dialog_data *dialog, int16_t item, int16_t device_index)
{
	const screen_device *device = get_screen_device(device_index);
	for (int16_t n = 0; n < device->mode_count; ++n)
	{
		if (!screen_mode_available(device, n)) continue;
		const screen_mode &mode = device->modes[n];
		char size[64], text[80];
		if (mode.refresh_rate)
			std::snprintf(size, sizeof(size), "%d x %d, %d Hz", mode.width, mode.height, mode.refresh_rate);
		else
			std::snprintf(size, sizeof(size), "%d x %d", mode.width, mode.height);
		// The default mode is wrapped in markers, so 800 by 600 without a refresh rate becomes
		// "|i800 x 600|p".
		if (mode.flags & _screen_mode_default_flag)
			std::snprintf(text, sizeof(text), "|i%s|p", size);
		else
			std::snprintf(text, sizeof(text), "%s", size);
		add_string_list_string(dialog, item, text, n, true);
	}
}

bool handle_screen_preferences_dialog(dialog_data *dialog, int16_t verb, int16_t item)
{
	vassert(verb >= 0 && verb <= 4, "verb >= 0 && verb <= 4");
	if (verb == 0)
	{
		get_screen_preferences(&screen_panel.prefs);
		screen_panel.open = true;
	}
	vassert(screen_panel.open, "active_screen.prefs");
	// A build without devices has nothing to show or choose.
	if (!device_is_listed(screen_panel.prefs.device_index))
	{
		// Verbs 3 and 4 both end the page, so the copy is closed here too, with nothing stored.
		if (verb >= 3) screen_panel.open = false;
		return true;
	}
	switch (verb)
	{
	case 0:
		for (int16_t list : {SCREEN_PANEL_DEVICE_ITEM, SCREEN_PANEL_MODE_ITEM})
		{
			if (!has_item(dialog, list)) continue;
			set_list_flag(dialog, list, LIST_FLAG_SINGLE_SELECTION, true);
			if (list == SCREEN_PANEL_DEVICE_ITEM) set_list_flag(dialog, list, LIST_FLAG_MULTIPLE_SELECTION, false);
			set_string_list_sorted(dialog, list, false);
		}
		if (has_item(dialog, SCREEN_PANEL_DEVICE_ITEM))
		{
			fill_screen_device_menu(dialog, SCREEN_PANEL_DEVICE_ITEM);
			select_string_list_value(dialog, SCREEN_PANEL_DEVICE_ITEM, screen_panel.prefs.device_index);
		}
		if (has_item(dialog, SCREEN_PANEL_MODE_ITEM))
		{
			fill_screen_mode_menu(dialog, SCREEN_PANEL_MODE_ITEM, screen_panel.prefs.device_index);
			select_string_list_value(dialog, SCREEN_PANEL_MODE_ITEM, screen_panel.prefs.mode_index);
		}
		if (has_item(dialog, SCREEN_PANEL_HIGH_RESOLUTION_ITEM))
			set_checkbox_value(dialog, SCREEN_PANEL_HIGH_RESOLUTION_ITEM, screen_panel.prefs.flags & 0x1);
		if (has_item(dialog, SCREEN_PANEL_VIEW_OPTION_ITEM))
			set_checkbox_value(dialog, SCREEN_PANEL_VIEW_OPTION_ITEM, screen_panel.prefs.flags & 0x2);
		if (has_item(dialog, SCREEN_PANEL_BRIGHTNESS_ITEM))
		{
			set_slider_range(
				dialog, SCREEN_PANEL_BRIGHTNESS_ITEM, BRIGHTNESS_SLIDER_MINIMUM, BRIGHTNESS_SLIDER_MAXIMUM);
			set_slider_value(
				dialog, SCREEN_PANEL_BRIGHTNESS_ITEM, brightness_to_slider_value(screen_panel.prefs.brightness));
		}
		// Has to follow the checkbox fill above, since it may override the high resolution value
		// taken from the flags.
		enable_for_device(dialog, true);
		break;
	case 2:
		if (item == SCREEN_PANEL_DEVICE_ITEM && has_item(dialog, SCREEN_PANEL_DEVICE_ITEM))
		{
			int32_t device = get_selected_string_list_value(dialog, SCREEN_PANEL_DEVICE_ITEM);
			if (device_is_listed(int16_t(device)))
			{
				screen_panel.prefs.device_index = int16_t(device);
				if (has_item(dialog, SCREEN_PANEL_MODE_ITEM))
				{
					// The fill only appends, and the old rows hold mode indices of the previous
					// device, so they must go first.
					remove_all_list_rows(dialog, SCREEN_PANEL_MODE_ITEM);
					fill_screen_mode_menu(dialog, SCREEN_PANEL_MODE_ITEM, screen_panel.prefs.device_index);
				}
				select_mode(dialog);
			}
		}
		if (item == SCREEN_PANEL_MODE_ITEM && has_item(dialog, SCREEN_PANEL_MODE_ITEM))
		{
			int32_t mode = get_selected_string_list_value(dialog, SCREEN_PANEL_MODE_ITEM);
			if (mode >= 0) screen_panel.prefs.mode_index = int16_t(mode);
		}
		enable_for_device(dialog, false);
		break;
	case 3:
	{
		// The boxes are read only on this verb. Flag bits outside the three listed here pass
		// through unchanged.
		const struct
		{
			int16_t item;
			int32_t flag;
		} boxes[] = {{SCREEN_PANEL_HIGH_RESOLUTION_ITEM, 0x1}, {SCREEN_PANEL_VIEW_OPTION_ITEM, 0x2},
			{SCREEN_PANEL_FOG_ITEM, 0x4}};
		for (const auto &box : boxes)
		{
			if (!has_item(dialog, box.item)) continue;
			if (get_checkbox_value(dialog, box.item))
				screen_panel.prefs.flags |= box.flag;
			else
				screen_panel.prefs.flags &= ~box.flag;
		}
		if (has_item(dialog, SCREEN_PANEL_BRIGHTNESS_ITEM))
			screen_panel.prefs.brightness =
				slider_value_to_brightness(int16_t(get_slider_value(dialog, SCREEN_PANEL_BRIGHTNESS_ITEM)));
		set_screen_preferences(&screen_panel.prefs);
		screen_panel.open = false;
		break;
	}
	case 4: screen_panel.open = false; break;
	default: break;
	}
	return true;
}
