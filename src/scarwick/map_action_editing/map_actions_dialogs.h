// The modal dialogs of the Map Actions window (an action's settings, a
// parameter's name and type, a parameter from the templates, an element's
// value as a choice or as text), the action type list they offer, and the
// Selection menu's commands that make ready-made actions from the selection:
// a data container of units, a squad and an observer movement.
//
// The dialogs are laid out once by the window shell with their controls
// named by id; everything here reaches them through the dialog-control layer.
// The shell's layouts call the notifications below for OK, a combo box
// choice and the name's special characters.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"
#include "engine/map/markers.h"

enum : int16_t
{
	EDIT_MAP_ACTION_DIALOG_ID = 145,
	EDIT_PARAMETER_DIALOG_ID = 160,
	CHOOSE_PARAMETER_DIALOG_ID = 181,
	ELEMENT_CHOICE_DIALOG_ID = 182,
	ELEMENT_TEXT_DIALOG_ID = 183,

	MAP_ACTION_DIALOG_OK_ITEM = 1,
	MAP_ACTION_DIALOG_CANCEL_ITEM = 2,
	PARAMETER_COMMENT_ITEM = 1001,
	MAP_ACTION_NAME_ITEM = 1004,
	MAP_ACTION_TYPE_ITEM = 1005,
	ACTIVATES_ONLY_ONCE_ITEM = 1006,
	INITIALLY_ACTIVE_ITEM = 1007,
	NO_INITIAL_DELAY_ITEM = 1008,
	ONLY_INITIAL_DELAY_ITEM = 1009,
	EXPIRATION_MODE_ITEM = 1010,
	TRIGGER_TIME_LOWER_ITEM = 1011,
	TRIGGER_TIME_UPPER_ITEM = 1012,
	ELEMENT_VALUE_ITEM = 1056,
	FIRST_SPECIAL_CHARACTER_ITEM = 1118,
	LAST_SPECIAL_CHARACTER_ITEM = 1124,

	MAP_ACTION_TYPE_TEXT_SIZE = 64,
	MAP_ACTION_TYPE_ENTRY_SIZE = 68,
	PARAMETER_CHOICE_NAME_SIZE = 64,
	ELEMENT_TEXT_BUFFER_SIZE = 256,
	// The longest choice text the element choice dialog shows.
	MAXIMUM_ELEMENT_CHOICE_TEXT_LENGTH = 255
};

#define MAP_ACTION_TYPE_NONE_TEXT "NONE"
#define PARAMETER_CHOICE_SEPARATOR_TEXT "--------------------"
#define SQUAD_NAME_SUFFIX " squad"

// One entry of the action type list: the template's name and its type tag.
struct map_action_type_entry
{
	char text[MAP_ACTION_TYPE_TEXT_SIZE];
	tag type;
};
static_assert(sizeof(map_action_type_entry) == MAP_ACTION_TYPE_ENTRY_SIZE);

// One choice of the Edit Map Action Parameter dialog; type NONE is the separator.
struct parameter_choice_entry
{
	char name[PARAMETER_CHOICE_NAME_SIZE];
	tag field_name;
	int16_t type;
	bool from_default_template;
};

// The action type list ------------------------------------------------------------

// "NONE" first, then every 'temp' tag by its template name in byte order.
// False (reported) when there is no memory for it.
bool build_map_action_type_list(void);
void dispose_map_action_type_list(void);
int16_t get_map_action_type_entry_count(void);
const map_action_type_entry *get_map_action_type_entry(int16_t index);
// The first entry of that type, or NONE.
int16_t find_map_action_type_entry(tag type);

// The parameter choices of an action: its template's optional lines, a
// separator when there were any, then the 'defa' template's optional lines.
int16_t build_parameter_choice_list(int16_t action_index, parameter_choice_entry *entries, int16_t maximum);

// The dialogs ---------------------------------------------------------------------

// True on OK. `editing` is false for a new action: its expiration mode starts
// at its type's default.
bool edit_map_action_info(int16_t action_index, bool editing);
bool edit_map_action_parameter_info(int16_t action_index, int16_t parameter_index);
bool choose_map_action_parameter(int16_t action_index, int16_t parameter_index);
// By the parameter's editing mode; true when the element changed.
bool edit_map_action_element(int16_t action_index, int16_t parameter_index, int16_t element_index);
bool edit_map_action_element_choice(int16_t action_index, int16_t parameter_index, int16_t element_index);
// The text is shown and, on OK, replaced by what was typed.
bool edit_map_action_element_text(char text[ELEMENT_TEXT_BUFFER_SIZE]);

// From the dialogs' layouts: OK was pressed (before the dialog ends), and the
// user chose an item of a combo box.
void map_action_dialog_ok(void *dialog);
void map_action_dialog_combo_box_chosen(void *dialog, int16_t item);
// The Windows-1252 character a special-character button stands for, or 0.
char get_special_character(int16_t item);

// The marker dialog that edits a marker element; true on OK. Installed by
// the marker editing; without it marker elements are not edited.
typedef bool (*map_action_marker_editor)(marker_data *marker);
void install_map_action_marker_editor(map_action_marker_editor editor);

// Ready-made actions --------------------------------------------------------------

// The Selection menu's commands: each asks for a name first.
void create_data_container(void);
void create_squad(void);
void create_observer_movement_action(void);
// The builders behind them; each answers the new action's index, or NONE
// when the store had no room for it. What was made before a full store stays.
int16_t new_data_container(const char *name);
int16_t new_squad_action(const char *name);
int16_t new_observer_movement_action(const char *name);

int16_t add_text_element(int16_t action_index, int16_t parameter_index, const char *text);
int16_t add_location_element(int16_t action_index, int16_t parameter_index, const world_point2d *point);
int16_t add_object_marker_element(int16_t action_index, int16_t parameter_index, int16_t object_index);
// The mean position of the selected objects, each coordinate divided by the
// count before summing, as the selection keeps it; (0, 0) without one.
world_point2d get_map_action_selection_center(void);
