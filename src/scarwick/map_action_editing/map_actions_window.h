// The Map Actions window's behaviour without the toolkit: the selection of
// actions, parameters and elements, the lists' texts and bold items, the
// buttons' enabled state, every button's command, and the view's map-action
// tool (what the view picks for the selected parameter and what a pick does
// to it). The window shell draws the lists and buttons and reports the
// user's clicks through the procedures here; it installs its view at start-up.
#pragma once

#include <cstdint>

#include "engine/data/world.h"

struct view_data;

enum : int16_t
{
	MAP_ACTIONS_WINDOW_ID = 185,

	MAP_ACTION_LIST_ITEM = 1082,
	ADD_MAP_ACTION_ITEM = 1083,
	DUPLICATE_MAP_ACTION_ITEM = 1084,
	EDIT_MAP_ACTION_ITEM = 1085,
	DELETE_MAP_ACTION_ITEM = 1086,
	MOVE_MAP_ACTION_UP_ITEM = 1087,
	MOVE_MAP_ACTION_DOWN_ITEM = 1088,
	INDENT_MAP_ACTION_ITEM = 1098,
	OUTDENT_MAP_ACTION_ITEM = 1099,

	PARAMETER_GROUP_ITEM = 1080,
	PARAMETER_LIST_ITEM = 1089,
	ADD_PARAMETER_ITEM = 1090,
	ADD_CUSTOM_PARAMETER_ITEM = 1091,
	EDIT_PARAMETER_ITEM = 1092,
	DELETE_PARAMETER_ITEM = 1093,
	DESCRIPTION_GROUP_ITEM = 1101,
	DESCRIPTION_ITEM = 1100,

	ELEMENT_GROUP_ITEM = 1081,
	ELEMENT_LIST_ITEM = 1094,
	ADD_ELEMENT_ITEM = 1095,
	EDIT_ELEMENT_ITEM = 1096,
	DELETE_ELEMENT_ITEM = 1097,

	// The action selection while several actions are selected.
	SEVERAL_MAP_ACTIONS_SELECTED = -2,

	// Mask bits of refresh_map_action_lists.
	_refresh_action_list = 0x1,
	_refresh_parameter_list = 0x2,
	_refresh_element_list = 0x4,
	_refresh_all_map_action_lists = 0x7
};

// What the view's map-action tool edits for the selected parameter.
enum map_action_tool_mode : int16_t
{
	_map_action_tool_objects = 0,
	_map_action_tool_models = 1,
	_map_action_tool_model_animations = 2,
	_map_action_tool_locations = 3,
	_map_action_tool_angles = 4
};

#define MAP_ACTIONS_WINDOW_TITLE "Map Actions"
#define DELETE_MAP_ACTIONS_CAPTION "Warning"
#define DELETE_SEVERAL_MAP_ACTIONS_FORMAT "Are you sure you want to delete these %d map actions?"
#define DELETE_ONE_MAP_ACTION_FORMAT "Are you sure you want to delete '%s'?"

// How the window's logic reaches the window. Lists are addressed by their
// item ids; texts are Windows-1252.
struct map_actions_window_view
{
	// Painting stays off between a lock and its unlock.
	void (*lock_painting)(bool locked);
	void (*clear_list)(int16_t list);
	void (*add_list_item)(int16_t list, const char *text, bool bold);
	// Selects items first .. first + count - 1 alone (count 0: none); with
	// `scroll`, the first of them is scrolled to the top.
	void (*select_list_items)(int16_t list, int16_t first, int16_t count, bool scroll);
	// The number of selected items and the lowest selected one.
	int16_t (*get_list_selection)(int16_t list, int16_t *first);
	void (*set_item_enabled)(int16_t item, bool enabled);
	void (*set_item_text)(int16_t item, const char *text);
	// Shows the window without activating it when hidden, then normally.
	void (*show)(void);
};
// Null removes it: the logic then keeps its selection and draws nothing.
void install_map_actions_window_view(const map_actions_window_view *view);

// Forgets every selection and sets the buttons, as when the window is made.
void initialize_map_actions_window(void);
// Empties the lists and forgets the selection: the map they showed is closing.
void clear_map_actions_window(void);
// Rebuilds every list without keeping the selections, then shows the window.
void refresh_map_actions_window(void);
void refresh_map_action_lists(int16_t mask, bool keep_selection);
void update_map_action_buttons(void);

// The selection: NONE, SEVERAL_MAP_ACTIONS_SELECTED or an action index.
int16_t get_selected_map_action(void);
int16_t get_first_selected_map_action(void);
int16_t get_selected_map_action_count(void);
int16_t get_selected_map_action_parameter(void);
int16_t get_selected_map_action_element(void);

// What the user did in the window.
void map_action_selection_changed(void);
void map_action_parameter_selection_changed(void);
void map_action_element_selection_changed(void);
// A double click runs the pane's Edit command when its button is enabled.
void map_action_list_double_clicked(int16_t list);
// A click on one of the window's buttons; false for an id that is no button.
bool map_actions_window_button_clicked(int16_t item);

// The view's map-action tool ------------------------------------------------------

bool map_action_tool_is_active(void);
// A map_action_tool_mode, or NONE without a single action and a parameter
// selected or for a parameter the view cannot edit.
int16_t get_map_action_tool_mode(void);
void map_action_tool_toggle_marker(int16_t object_index, bool remove);
void map_action_tool_place_angle(angle facing, bool replace);
void map_action_tool_place_location(const world_point2d *point, bool replace);
// Numbers the selected parameter's elements in the rendered view: a cross at
// each marker's object, model or model animation, an x at each location.
void map_action_tool_draw_marks(const view_data *view);
