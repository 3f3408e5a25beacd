// The editing layer between the editor's windows and the map action store:
// display texts of actions, parameters and elements, an editable copy of an
// action's settings, creating, copying, moving and deleting actions,
// parameters and elements, element values parsed and formatted by parameter
// type, the choice lists of list-edited elements, and the view's map-action
// tool (markers, ground locations and angles). Actions are addressed by their
// index in the "map action" array, which the editor keeps dense.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/world.h"
#include "engine/map/markers.h"
#include "map_actions/map_actions.h"

enum map_action_editing_mode : int16_t
{
	_edit_not_supported = -1,
	_edit_by_text,
	_edit_by_string,
	_edit_by_list,
	_edit_by_mesh_location,
	_edit_by_object_marker,
	_edit_by_angle,
	_edit_by_model_marker,
	_edit_by_model_animation_marker,
	_edit_by_3d_location
};

enum
{
	MAP_ACTION_INFO_TEXT_LENGTH = 256,
	MAXIMUM_TAG_CHOICES = 1000,
	// Within this many world units a picked location selects an existing one.
	MAP_ACTION_LOCATION_PICK_DISTANCE = 51,
	// The first two entries of every choice list.
	NUMBER_OF_FIXED_CHOICES = 2,
	// The byte an initially active action's list text starts with.
	INITIALLY_ACTIVE_MARK = 165
};

struct map_action_info
{
	int16_t deactivation_mode;
	int32_t activates_only_once;
	int32_t initially_active;
	int32_t no_initial_delay;
	int32_t only_initial_delay;
	char name[MAP_ACTION_INFO_TEXT_LENGTH];
	char type[MAP_ACTION_INFO_TEXT_LENGTH];
	char trigger_time_lower_bound[MAP_ACTION_INFO_TEXT_LENGTH];
	char trigger_time_upper_bound[MAP_ACTION_INFO_TEXT_LENGTH];
};

struct map_action_parameter_info
{
	int16_t type;
	char field_name[MAP_ACTION_INFO_TEXT_LENGTH];
};

struct map_action_parameter_ui_definition
{
	int16_t editing_mode;
	const void *default_element; // NULL: all zero bytes
	const char *name;
};

typedef void (*map_action_text_procedure)(void *data, const char *text);
typedef void (*map_action_element_procedure)(tag field_name, void *data, const char *text);
typedef void (*map_action_parameter_procedure)(void *data, const map_action_parameter *parameter);
typedef void (*map_action_marker_element_procedure)(void *data, int16_t element_index, int16_t object_index);
typedef void (*map_action_location_procedure)(void *data, int16_t element_index, const world_point3d *point);

#define DEACTIVATION_MODE_NAMES_COUNT 5
#define NO_CHOICE_TEXT "<none>"
#define CHOICE_SEPARATOR_TEXT "-"
#define UNKNOWN_TYPE_TEXT "<unknown type>"
#define DELETED_ACTION_TEXT "<deleted action>"
#define INVALID_TAG_TEXT "<invalid>"
#define NO_STRING_TEXT "<no string>"
#define ELEMENT_ERROR_TEXT "<error>"
#define NEW_MAP_ACTION_NAME "new action"

// Actions ---------------------------------------------------------------------------

int16_t build_map_action_list(map_action_text_procedure procedure, void *data);
int16_t add_map_action(int16_t source_index);
void remove_map_action(int16_t index);
int16_t move_map_action(int16_t index, bool up);
int16_t get_map_action_indent(int16_t index);
void set_map_action_indent(int16_t index, int16_t level);
void adjust_map_action_indent(int16_t index, bool shallower);
void get_map_action_info(int16_t index, map_action_info *info);
void set_map_action_info(int16_t index, const map_action_info *info);

// Parameters ------------------------------------------------------------------------

int16_t count_map_action_parameters(int16_t index, map_action_parameter_procedure procedure, void *data);
int16_t add_map_action_parameter(int16_t index);
void remove_map_action_parameter(int16_t index, int16_t parameter_index);
void get_map_action_parameter_info(int16_t index, int16_t parameter_index, map_action_parameter_info *info);
void set_map_action_parameter_info(int16_t index, int16_t parameter_index, const map_action_parameter_info *info);
int16_t get_map_action_parameter_editing_mode(int16_t index, int16_t parameter_index);
const char *get_map_action_parameter_type_name(int16_t type);
const map_action_parameter_ui_definition *get_map_action_parameter_ui_definition(int16_t type);
void iterate_map_action_parameter_type_names(map_action_text_procedure procedure, void *data);
void iterate_map_action_deactivation_mode_names(map_action_text_procedure procedure, void *data);
const char *get_map_action_deactivation_mode_name(int16_t mode);
int16_t get_marker_type_for_parameter_type(int16_t type);
// Whether the type's elements are marker identifiers.
bool map_action_parameter_names_markers(int16_t type);

// Elements --------------------------------------------------------------------------

int16_t build_map_action_element_list(
	int16_t index, int16_t parameter_index, map_action_element_procedure procedure, void *data);
// Copied into a buffer shared by all callers; "<error>" without element n.
const char *get_map_action_element_text(int16_t index, int16_t parameter_index, int16_t element_index);
int16_t add_map_action_element(int16_t index, int16_t parameter_index, const void *value);
void remove_map_action_element(int16_t index, int16_t parameter_index, int16_t element_index);
void set_map_action_element_from_text(int16_t index, int16_t parameter_index, int16_t element_index, const char *text);
bool set_map_action_string(int16_t index, int16_t parameter_index, const char *text);
int16_t build_map_action_element_choices(
	int16_t index, int16_t parameter_index, int16_t element_index, map_action_text_procedure procedure, void *data);
void set_map_action_element_from_choice(int16_t index, int16_t parameter_index, int16_t element_index, int16_t choice);

// The view's map-action tool ----------------------------------------------------------

marker_data *get_map_action_element_marker(int16_t index, int16_t parameter_index, int16_t element_index);
int16_t iterate_map_action_marker_elements(
	int16_t index, int16_t parameter_index, map_action_marker_element_procedure procedure, void *data);
int16_t toggle_map_action_marker_element(int16_t index, int16_t parameter_index, int16_t object_index, bool remove);
int16_t add_map_action_marker_element(int16_t index, int16_t parameter_index, int16_t identifier);
void iterate_map_action_location_elements(
	int16_t index, int16_t parameter_index, map_action_location_procedure procedure, void *data);
int16_t place_map_action_location_element(
	int16_t index, int16_t parameter_index, int16_t selected_element, const world_point2d *point, bool replace);
int16_t place_map_action_angle_element(
	int16_t index, int16_t parameter_index, int16_t selected_element, angle facing, bool replace);

// Helpers -----------------------------------------------------------------------------

int16_t get_marker_definition_index(int16_t marker_type, int16_t identifier);
const char *get_map_action_tag_name(tag group_tag, tag subgroup_tag);
// The tag id of the first tag of the group with that name (names compare
// ignoring case), or NONE.
tag find_map_action_tag_by_name(tag group_tag, const char *name);
int16_t build_tag_choices(tag group_tag, tag subgroup_tag, map_action_text_procedure procedure, void *data);
tag get_tag_choice(tag group_tag, int16_t n);
// The group of a tag-valued parameter type ('prgr', 'stli', 'soun', 'proj', 'scen'), or NONE.
tag get_parameter_tag_group(int16_t type);
// The name of the definition a marker-referring element names, or "<unknown type>".
const char *get_marker_element_definition_name(int16_t type, int16_t identifier);
