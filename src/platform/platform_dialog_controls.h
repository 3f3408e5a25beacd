// The controls of the window system's dialogs, addressed by a dialog and a
// numeric item id (every dialog is laid out once with its controls named by
// their ids), and modal dialogs run from a template of ours by id.
//
// The editor's window shell installs the real window system here at start-up.
// Without it (no window system, tests of the engine alone) no dialog exists:
// every item reads as missing and a modal dialog cannot be run.
#pragma once

#include <cstddef>
#include <cstdint>

// A control's rectangle in its dialog's client coordinates.
struct platform_control_rectangle
{
	int32_t left, top, right, bottom;
};

// Called for each control of a dialog; false stops the walk.
typedef bool (*platform_dialog_item_procedure)(void *dialog, int16_t item, void *context);
// Runs once when a modal dialog has been built, before it shows.
typedef void (*platform_dialog_initializer)(void *dialog, void *context);

struct platform_dialog_control_hooks
{
	// "Button", "ComboBox", "Edit", "Static" or another class name; null
	// when the dialog has no such item.
	const char *(*get_item_class_name)(void *dialog, int16_t item);
	void (*set_item_enabled)(void *dialog, int16_t item, bool enabled);
	bool (*item_is_enabled)(void *dialog, int16_t item);
	void (*set_item_visible)(void *dialog, int16_t item, bool visible);
	// Shows a button pushed in (or released).
	void (*set_button_pushed)(void *dialog, int16_t item, bool pushed);
	// 0 clear, 1 checked, 2 indeterminate.
	void (*set_button_check)(void *dialog, int16_t item, int16_t state);
	int16_t (*get_button_check)(void *dialog, int16_t item);
	void (*set_default_button)(void *dialog, int16_t item);
	// Texts are Windows-1252 bytes. The text is cut to fit the buffer
	// (terminator included); returns its length as stored.
	size_t (*get_item_text)(void *dialog, int16_t item, char *buffer, size_t size);
	void (*set_item_text)(void *dialog, int16_t item, const char *text);
	void (*select_item_text)(void *dialog, int16_t item, int32_t start, int32_t end);
	void (*get_item_rectangle)(void *dialog, int16_t item, platform_control_rectangle *rectangle);
	// Combo boxes. An owner-drawn box takes its items with their one-character
	// prefix ("E" enabled, "e" disabled, "-" in the first or second place a
	// separator) and shows them by it; a plain box shows texts as given.
	bool (*combo_box_is_owner_drawn)(void *dialog, int16_t item);
	void (*add_combo_box_item)(void *dialog, int16_t item, const char *text);
	void (*clear_combo_box)(void *dialog, int16_t item);
	int16_t (*get_combo_box_count)(void *dialog, int16_t item);
	// NONE selects nothing.
	void (*set_combo_box_selection)(void *dialog, int16_t item, int16_t index);
	// NONE when nothing is selected.
	int16_t (*get_combo_box_selection)(void *dialog, int16_t item);
	// The item text of entry `index`, prefix included for owner-drawn boxes.
	size_t (*get_combo_box_item_text)(void *dialog, int16_t item, int16_t index, char *buffer, size_t size);
	void (*for_each_item)(void *dialog, platform_dialog_item_procedure procedure, void *context);
	// Places the dialog's window frame at the bounds' corner (screen
	// coordinates) and gives the dialog the bounds' size.
	void (*move_dialog)(void *dialog, const platform_control_rectangle *bounds);
	// Runs the dialog of the template id modally, owned by the window in
	// front; buttons 1 and 2 end it. Returns the id of the button that ended
	// it, or NONE when the template is unknown.
	int16_t (*run_modal_dialog)(int16_t template_id, platform_dialog_initializer initializer, void *context);
};

const platform_dialog_control_hooks *get_platform_dialog_control_hooks(void);
// Null restores the headless default.
void set_platform_dialog_control_hooks(const platform_dialog_control_hooks *hooks);
