// The editor's menu commands: menu 129 and accelerator table 130 as tables,
// the dispatcher every menu and accelerator command goes through, and
// `update_menus`, which sets each item's enabled, grayed and checked state
// from the editor's state.
//
// A command without a body (Cut, Copy, Paste) is never a silent no-op: it
// stays grayed, and the dispatcher answers "not handled" for it.
#pragma once

#include <cstdint>

enum : uint16_t
{
	FIRST_MENU_COMMAND = 32771,
	LAST_MENU_COMMAND = 32896,

	_command_new = 32771,
	_command_open = 32772,
	_command_close = 32773,
	_command_save = 32775,
	_command_quit = 32776,
	_command_undo = 32861,
	_command_cut = 32862,
	_command_copy = 32863,
	_command_paste = 32864,
	_command_duplicate = 32865,
	_command_view_preferences = 32782,
	_command_tool_preferences = 32783,
	_command_bounded_observer = 32803,
	_command_create_new_connector = 32819,
	_command_remove_connector_from_selection = 32889,
	_command_remove_all_connectors = 32820,
	_command_edit_marker = 32821,
	_command_snap_markers_to_grid = 32890,
	_command_rotate_selection = 32822,
	_command_drop_observer = 32804,
	_command_set_model_location = 32802,
	_command_window_visual = 32826,
	_command_window_overhead = 32827,
	_command_window_tools = 32828,
	_command_zoom_in = 32829,
	_command_zoom_out = 32830,

	// The tool bar's buttons: tool 0 to 15.
	FIRST_TOOL_COMMAND = 32840,
	LAST_TOOL_COMMAND = 32855,

	// The framework's Help: does nothing.
	_command_help = 57670
};

enum
{
	MENU_RESOURCE_ID = 129,
	ACCELERATOR_RESOURCE_ID = 130,
	TOOL_BAR_RESOURCE_ID = 132,
	NUMBER_OF_MENU_POPUPS = 7,
	NUMBER_OF_TOOL_BUTTONS = LAST_TOOL_COMMAND - FIRST_TOOL_COMMAND + 1
};

// One item of menu 129: its popup (0 to 6), the submenu inside it (null for
// none), its command and its text ("\t" before the accelerator's name).
struct menu_item_definition
{
	int16_t popup;
	const char *submenu;
	uint16_t command;
	const char *text;
};

// One entry of accelerator table 130: the key as the toolkit spells it
// ("Ctrl+S", "+") and its command.
struct accelerator_definition
{
	const char *key;
	uint16_t command;
};

const char *get_menu_popup_name(int16_t popup);
int16_t get_menu_item_count(void);
const menu_item_definition *get_menu_item(int16_t index);
int16_t get_accelerator_count(void);
const accelerator_definition *get_accelerator(int16_t index);
// The tool bar's tool tip of tool 0 to 15, as stored ("\nPreview").
const char *get_tool_button_string(int16_t tool);

// How update_menus reaches the menu bar; the window shell installs it.
struct menu_state_procedures
{
	void (*set_item_state)(uint16_t command, bool enabled, bool checked);
	void (*set_popup_enabled)(int16_t popup, bool enabled);
	void (*redraw_menu_bar)(void);
	// The current check mark of an item.
	bool (*item_is_checked)(uint16_t command);
};
void install_menu_state_procedures(const menu_state_procedures *procedures);

// The command table -------------------------------------------------------------
//
// One row per command of the menu: its number, its body (null for the three
// clipboard commands: the item stays grayed and the dispatcher does not
// handle it), the rule that enables it and, for the two items with a check
// mark, the rule that checks it.

typedef void (*menu_command_procedure)(void);
typedef bool (*menu_rule)(void);

struct menu_command_row
{
	uint16_t command;
	menu_command_procedure body;
	menu_rule enabled;
	menu_rule checked;
};

// The rules. Every rule but the first three also needs an open map.
bool menu_rule_without_map(void);
bool menu_rule_new_map_possible(void);
bool menu_rule_always(void);
bool menu_rule_with_map(void);
bool menu_rule_never(void);
bool menu_rule_with_unsaved_changes(void);
bool menu_rule_with_undo(void);
bool menu_rule_with_objects_selected(void);
bool menu_rule_with_tool_preferences(void);
bool menu_rule_with_model_animation_selected(void);
bool menu_rule_with_model_selected(void);
bool menu_rule_with_mesh_selection(void);
bool menu_rule_zoom_in_possible(void);
bool menu_rule_zoom_out_possible(void);
bool menu_rule_observer_bounded(void);
bool menu_rule_connecting(void);

// What the rules read of the editor's other parts. Each module sets its own
// fields when it starts; a field left null answers "no".
struct menu_state_queries
{
	bool (*objects_are_selected)(void);
	bool (*model_is_selected)(void);
	bool (*model_animation_is_selected)(void);
	bool (*mesh_selection_exists)(void);
	// Whether the painter of the tool (2 height, 9 terrain) has something to undo.
	bool (*painter_can_undo)(int16_t tool);
	bool (*is_connecting)(void);
	// The overhead window's zoom and its limits; false while there is none.
	bool (*get_overhead_zoom)(float *zoom, float *minimum, float *maximum);
};
menu_state_queries *get_menu_state_queries(void);

int16_t get_menu_command_row_count(void);
const menu_command_row *get_menu_command_row(int16_t index);
const menu_command_row *find_menu_command_row(uint32_t command);

// Runs the command's body and then update_menus; false (and nothing done)
// for a number outside the tables, a command whose body is not built, and a
// command its rule grays now (an accelerator fires even inside a grayed menu).
bool handle_menu_command(uint32_t command);
void update_menus(void);
// True when the command's body is built.
bool menu_command_is_built(uint16_t command);
// True when the item is enabled in the editor's state now.
bool menu_command_is_enabled(uint16_t command);
// True when the command's rule enables it now, whether its body is built or not.
bool menu_command_rule_allows(uint16_t command);
// Flips the item's check mark; the new state.
bool toggle_menu_check(uint16_t command);

// Helpers for the command bodies ---------------------------------------------------

// The value prompt over a height shown in cells (world units / 512), bounds
// -10 and 10: on OK the value typed x 512, truncated.
bool run_height_prompt(int32_t initial_world_height, int32_t *world_height);
// Degrees to the 16-bit angle of a turn (degrees / 360 x 65536, truncated to 16 bits).
int16_t angle_from_degrees(float degrees);
