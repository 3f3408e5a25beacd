/*
 * Turns the open map's actions, their parameters and the parameters' elements into display text,
 * and writes edits back, for callers that hold only indices. Work on a parameter begins by
 * fetching its descriptor from an action index and a parameter index; the element bytes are then
 * read or written through the address derived from it. Lists go out row by row through a callback,
 * and the companion functions turn a chosen row back into an identifier or tag. Removing or moving
 * an action can change what an index refers to, so callers must renew the indices they hold
 * afterwards. Some text results point into two shared static buffers and last only until the next
 * call that fills the same buffer.
 */
#include "scarwick/map_action_editing/map_action_ui.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/data/data.h"
#include "engine/map/mesh.h"
#include "scarwick/map_action_editing/map_action_values.h"
#include "tag_files/tag_files.h"

namespace
{
// add_map_action_element copies these defaults byte for byte, taking as many bytes as one element
// of the type has, so each constant must be at least that large. A table row with a null default
// gives an element of all zero bytes.
const int16_t zero_identifier = 0;
const tag null_field_name = four_cc("null");
const tag none_tag = tag(NONE);

// The action_identifier default is the action's own identifier, filled in
// when an element is added.
const map_action_parameter_ui_definition parameter_ui_definitions[NUMBER_OF_MAP_ACTION_PARAMETER_TYPES] = {
	{_edit_by_text, nullptr, "flag"},
	{_edit_by_string, nullptr, "string"},
	{_edit_by_object_marker, nullptr, "monster_identifier"},
	{_edit_by_list, &zero_identifier, "action_identifier"},
	{_edit_by_angle, nullptr, "angle"},
	{_edit_by_text, nullptr, "integer"},
	{_edit_by_text, nullptr, "world_distance"},
	{_edit_by_text, &null_field_name, "field_name"},
	{_edit_by_text, nullptr, "fixed"},
	{_edit_by_list, &none_tag, "projectile_group_tag"},
	{_edit_by_list, &none_tag, "string_list_tag"},
	{_edit_by_list, &none_tag, "sound_tag"},
	{_edit_by_list, &none_tag, "projectile_tag"},
	{_edit_by_mesh_location, nullptr, "world_point2d"},
	{_edit_not_supported, nullptr, "world_rectangle2d"},
	{_edit_by_object_marker, nullptr, "object_identifier"},
	{_edit_by_model_marker, nullptr, "model_identifier"},
	{_edit_by_object_marker, nullptr, "sound_source_identifier"},
	{_edit_by_3d_location, nullptr, "world_point3d"},
	{_edit_by_object_marker, nullptr, "local_projectile_group_identifier"},
	{_edit_by_model_animation_marker, nullptr, "model_animation_identifier"},
	{_edit_by_object_marker, nullptr, "scenery_identifier"},
	{_edit_by_list, &none_tag, "scenery_tag"},
};

// The mode number is used directly as the index, so the order of these names is part of their
// meaning: mode 0 is "on trigger" and mode 3 is "never".
const char *const deactivation_mode_names[DEACTIVATION_MODE_NAMES_COUNT] = {
	"on trigger", "on execution", "on successful execution", "never", "on failed execution"};

// Holds text that is returned by pointer. There are two buffers because
// get_map_action_element_text formats into element_text while the marker name it prints may lie in
// tag_name; with a single buffer, source and destination would overlap.
struct map_action_ui_globals_data
{
	char element_text[MAP_ACTION_INFO_TEXT_LENGTH];
	char tag_name[MAXIMUM_TAG_NAME_LENGTH + 1];
};

map_action_ui_globals_data map_action_ui_globals;

// Fetches a fresh descriptor for each operation. Its type and count describe the parameter at that
// moment, so a descriptor taken before a change made through another one must not be used
// afterwards.
map_action_parameter parameter_of(int16_t index, int16_t parameter_index)
{
	map_action_parameter parameter;
	get_map_action_parameter(&parameter, index, parameter_index);
	return parameter;
}

// Valid indices run from 0 to count - 1, so a parameter without elements fails for every index.
// Functions that take an element index from the caller run this before they touch the element's
// bytes.
void check_element(const map_action_parameter &parameter, int16_t element_index)
{
	vassert(element_index >= 0 && element_index < parameter.count, "element_index>=0 && element_index<parameter.count");
}

// Elements lie packed one after another: with a size of 8, element 3 starts 24 bytes into the
// data. There is no range check here, so the index must already be known to be valid. Callers move
// values in and out with memcpy and so need no particular alignment.
uint8_t *element_address(const map_action_parameter &parameter, int16_t element_index)
{
	return static_cast<uint8_t *>(get_map_action_parameter_data(&parameter)) +
		int64_t(element_index) * get_parameter_definition(parameter.type)->size;
}

// Guards the functions that look up a marker type, since get_marker_type_for_parameter_type halts
// on a parameter that does not refer to markers.
void check_marker_mode(int16_t index, int16_t parameter_index)
{
	int16_t editing_mode = get_map_action_parameter_editing_mode(index, parameter_index);
	vassert(editing_mode == _edit_by_object_marker || editing_mode == _edit_by_model_marker ||
			editing_mode == _edit_by_model_animation_marker,
		"editing_mode==_edit_by_object_marker || editing_mode== _edit_by_model_marker || editing_mode== "
		"_edit_by_model_animation_marker");
}

// Reads the element's first two bytes as an identifier, so it is only meaningful for types that
// hold action or marker identifiers.
int16_t element_identifier(const map_action_parameter &parameter, int16_t element_index)
{
	int16_t identifier;
	std::memcpy(&identifier, element_address(parameter, element_index), sizeof(identifier));
	return identifier;
}

// The list text of one action (without its nesting level clamped away).
void action_list_text(int16_t index, char *text, size_t size)
{
	const map_action *action = get_map_action(index);
	// append_sprintf continues after the text already present, so the buffer must hold an empty
	// string before the first append.
	text[0] = 0;
	// An initially active action shows the mark in place of its indentation, so its nesting level
	// cannot be seen in the list.
	if (action->flags & _map_action_initially_active_flag)
	{
		text[0] = char(INITIALLY_ACTIVE_MARK);
		text[1] = 0;
	}
	else
	{
		// The stored level can lie outside the range because set_map_action_indent does not limit
		// it, so it is clamped for display. The loop includes the level itself: level 0 gives two
		// spaces and level 2 gives six.
		int16_t indent = std::clamp<int16_t>(action->indent, 0, MAXIMUM_MAP_ACTION_INDENT);
		for (int16_t n = 0; n <= indent; ++n) append_sprintf(text, size, "  ");
	}
	if (action->type != tag(NONE))
	{
		append_sprintf(text, size, "%s.", tag_to_string(action->type));
		// Runs before the name is appended, so only the type is shown in capitals and the name
		// keeps its own case.
		for (char *c = text; *c; ++c) *c = char(std::toupper(static_cast<unsigned char>(*c)));
	}
	append_sprintf(text, size, "%s", get_map_action_name(index));
}
}

// Actions ---------------------------------------------------------------------------------

int16_t build_map_action_list(map_action_text_procedure procedure, void *data)
{
	int16_t count = get_map_action_count();
	// Without a callback this is just a count, and the slots are not checked.
	if (!procedure) return count;
	char text[MAP_ACTION_INFO_TEXT_LENGTH];
	for (int16_t index = 0; index < count; ++index)
	{
		// Rows are given in index order with no gaps, so row n is action n.
		// build_map_action_element_choices relies on that to turn an index into a row, which is
		// why an unused slot is an error here and not skipped.
		vassert(get_map_action_if_used(index), "SLOT_IS_USED(action)");
		action_list_text(index, text, sizeof(text));
		procedure(data, text);
	}
	return count;
}

int16_t add_map_action(int16_t source_index)
{
	int16_t index = new_map_action(source_index);
	// Only an action made without a source gets the default name here. One made from a source is
	// returned just as new_map_action left it.
	if (index == NONE || source_index != NONE) return index;
	// If the name is refused, the new action is deleted again, so that a result of NONE means no
	// action was added.
	if (!set_map_action_name(index, NEW_MAP_ACTION_NAME))
	{
		delete_map_action(index);
		return int16_t(NONE);
	}
	return index;
}

// Deleting leaves an unused slot, which build_map_action_list does not accept, so the actions are
// compacted at once. Indices held from before the call may then mean other actions.
void remove_map_action(int16_t index)
{
	delete_map_action(index);
	compact_map_actions();
}

// Swaps the whole record with its neighbour and returns the action's new index, so the caller can
// keep it selected. At either end nothing changes and the result is NONE: moving action 0 up gives
// position -1, which is rejected.
int16_t move_map_action(int16_t index, bool up)
{
	int16_t other = up ? int16_t(index - 1) : int16_t(index + 1);
	if (other < 0 || other >= get_map_action_count()) return int16_t(NONE);
	std::swap(*get_map_action(index), *get_map_action(other));
	return other;
}

int16_t get_map_action_indent(int16_t index)
{
	return get_map_action(index)->indent;
}

// Stores the level as given, with no limit. adjust_map_action_indent and the list text do their
// own clamping.
void set_map_action_indent(int16_t index, int16_t level)
{
	get_map_action(index)->indent = level;
}

void adjust_map_action_indent(int16_t index, bool shallower)
{
	map_action *action = get_map_action(index);
	// Computed in 32 bits so that a step from an extreme stored value cannot overflow. The clamp
	// then holds level 0 at 0 when made shallower, and brings a level from outside the range back
	// to the nearest limit.
	int32_t level = int32_t(action->indent) + (shallower ? -1 : 1);
	action->indent = int16_t(std::clamp<int32_t>(level, 0, MAXIMUM_MAP_ACTION_INDENT));
}

// The action stores its delay as a lower bound and a delta, while the editor shows two bounds. A
// lower bound of 30 with a delta of 15 is shown as the times 30 and 45, each formatted as seconds;
// the sum is taken in 64 bits so it cannot overflow.
void get_map_action_info(int16_t index, map_action_info *info)
{
	const map_action *action = get_map_action(index);
	info->deactivation_mode = action->deactivation_mode;
	info->activates_only_once = (action->flags & _map_action_activates_only_once_flag) != 0;
	info->initially_active = (action->flags & _map_action_initially_active_flag) != 0;
	info->no_initial_delay = (action->flags & _map_action_no_initial_delay_flag) != 0;
	info->only_initial_delay = (action->flags & _map_action_only_initial_delay_flag) != 0;
	std::snprintf(info->name, sizeof(info->name), "%s", get_map_action_name(index));
	std::snprintf(info->type, sizeof(info->type), "%s", tag_characters(action->type).c_str());
	format_map_action_seconds(
		info->trigger_time_lower_bound, sizeof(info->trigger_time_lower_bound), action->trigger_time_lower_bound);
	format_map_action_seconds(info->trigger_time_upper_bound, sizeof(info->trigger_time_upper_bound),
		int64_t(action->trigger_time_lower_bound) + action->trigger_time_delta);
}

// The reverse of get_map_action_info. All the fields are written together, so the caller should
// fill the structure from the action first and then change the parts that were edited.
void set_map_action_info(int16_t index, const map_action_info *info)
{
	map_action *action = get_map_action(index);
	action->deactivation_mode =
		std::clamp<int16_t>(info->deactivation_mode, 0, NUMBER_OF_MAP_ACTION_DEACTIVATION_MODES);
	// Changes a single flag bit and keeps the others, so flags that the info structure does not
	// carry survive an edit.
	auto set_flag = [&](uint32_t flag, int32_t on)
	{ action->flags = on ? action->flags | flag : action->flags & ~flag; };
	set_flag(_map_action_activates_only_once_flag, info->activates_only_once);
	set_flag(_map_action_initially_active_flag, info->initially_active);
	set_flag(_map_action_no_initial_delay_flag, info->no_initial_delay);
	set_flag(_map_action_only_initial_delay_flag, info->only_initial_delay);
	char type[MAP_ACTION_INFO_TEXT_LENGTH];
	// The info is const and lowercase_string works in place, so the type is lowered in a copy.
	// Type tags are stored in lower case; the capitals seen in the action list are for display
	// only.
	std::snprintf(type, sizeof(type), "%s", info->type);
	lowercase_string(type, int(std::strlen(type)));
	action->type = string_to_tag(type);
	int32_t lower = 0, upper = 0;
	parse_map_action_seconds(info->trigger_time_lower_bound, &lower);
	parse_map_action_seconds(info->trigger_time_upper_bound, &upper);
	action->trigger_time_lower_bound = lower;
	// Turns the upper bound back into a delta: times of 30 and 45 are stored as 30 and 15. Both
	// texts have to be parsed before this line, and the subtraction is done in 64 bits.
	action->trigger_time_delta = int32_t(int64_t(upper) - lower);
	set_map_action_name(index, info->name);
}

// Parameters ----------------------------------------------------------------------------------

int16_t count_map_action_parameters(int16_t index, map_action_parameter_procedure procedure, void *data)
{
	map_action_parameter_iterator iterator;
	// Links are left out and parameters without elements are included, so a parameter that has
	// just been added or emptied still gets its row. The callback may be null when only the count
	// is wanted.
	new_map_action_parameter_iterator(&iterator, index,
		_map_action_iterator_no_links_flag | _map_action_iterator_include_empty_flag, tag(NONE), int16_t(NONE));
	map_action_parameter parameter;
	int16_t count = 0;
	while (map_action_parameter_iterator_next(&iterator, &parameter))
	{
		if (procedure) procedure(data, &parameter);
		count += 1;
	}
	return count;
}

// A new parameter starts as a flag with the field name 'null'; set_map_action_parameter_info gives
// it its real type and name. The result is the new parameter's index, or NONE if it could not be
// created.
int16_t add_map_action_parameter(int16_t index)
{
	map_action_parameter parameter;
	if (!new_map_action_parameter(&parameter, index, null_field_name, _parameter_flag)) return int16_t(NONE);
	return parameter.parameter_index;
}

void remove_map_action_parameter(int16_t index, int16_t parameter_index)
{
	map_action_parameter parameter = parameter_of(index, parameter_index);
	delete_map_action_parameter(&parameter);
}

void get_map_action_parameter_info(int16_t index, int16_t parameter_index, map_action_parameter_info *info)
{
	map_action_parameter parameter = parameter_of(index, parameter_index);
	info->type = parameter.type;
	std::snprintf(info->field_name, sizeof(info->field_name), "%s", tag_characters(parameter.field_name).c_str());
}

void set_map_action_parameter_info(int16_t index, int16_t parameter_index, const map_action_parameter_info *info)
{
	map_action_parameter parameter = parameter_of(index, parameter_index);
	set_map_action_parameter_type(&parameter, info->type);
	set_map_action_parameter_field_name(&parameter, string_to_tag(info->field_name));
}

int16_t get_map_action_parameter_editing_mode(int16_t index, int16_t parameter_index)
{
	return get_map_action_parameter_ui_definition(parameter_of(index, parameter_index).type)->editing_mode;
}

// The type is the row number in the table, so the rows must stay in the order of the parameter
// type constants, and a new type needs its row at the matching place. A type outside the table
// asserts.
const map_action_parameter_ui_definition *get_map_action_parameter_ui_definition(int16_t type)
{
	vassert(type >= 0 && type < NUMBER_OF_MAP_ACTION_PARAMETER_TYPES,
		"type>=0 && type<NUMBER_OF_MAP_ACTION_PARAMETER_TYPES");
	return &parameter_ui_definitions[type];
}

const char *get_map_action_parameter_type_name(int16_t type)
{
	return get_map_action_parameter_ui_definition(type)->name;
}

// Names go out in table order, so the position of a name in a menu filled from here is the type's
// number.
void iterate_map_action_parameter_type_names(map_action_text_procedure procedure, void *data)
{
	for (const map_action_parameter_ui_definition &definition : parameter_ui_definitions)
		procedure(data, definition.name);
}

void iterate_map_action_deactivation_mode_names(map_action_text_procedure procedure, void *data)
{
	for (const char *name : deactivation_mode_names) procedure(data, name);
}

// A mode without a name gives an empty string, unlike a parameter type out of range, which
// asserts.
const char *get_map_action_deactivation_mode_name(int16_t mode)
{
	return mode >= 0 && mode < DEACTIVATION_MODE_NAMES_COUNT ? deactivation_mode_names[mode] : "";
}

// The types handled here must be the same as those in map_action_parameter_names_markers, which
// element_display_text asks first so that an ordinary type does not reach the halt.
int16_t get_marker_type_for_parameter_type(int16_t type)
{
	switch (type)
	{
	case _parameter_monster_identifier: return _marker_unit;
	case _parameter_object_identifier: return _marker_projectile;
	case _parameter_model_identifier: return _marker_model;
	case _parameter_sound_source_identifier: return _marker_sound_source;
	case _parameter_local_projectile_group_identifier: return _marker_local_projectile_group;
	case _parameter_model_animation_identifier: return _marker_model_animation;
	case _parameter_scenery_identifier: return _marker_scenery;
	default: vhalt("the parameter type refers to no marker type");
	}
}

bool map_action_parameter_names_markers(int16_t type)
{
	switch (type)
	{
	case _parameter_monster_identifier:
	case _parameter_object_identifier:
	case _parameter_model_identifier:
	case _parameter_sound_source_identifier:
	case _parameter_local_projectile_group_identifier:
	case _parameter_model_animation_identifier:
	case _parameter_scenery_identifier: return true;
	default: return false;
	}
}

// NONE means that the type is not chosen from a group of tags. Action identifiers are chosen from
// a list too but have no group, so the choice functions deal with them before they ask for one.
tag get_parameter_tag_group(int16_t type)
{
	switch (type)
	{
	case _parameter_projectile_group_tag: return four_cc("prgr");
	case _parameter_string_list_tag: return four_cc("stli");
	case _parameter_sound_tag: return four_cc("soun");
	case _parameter_projectile_tag: return four_cc("proj");
	case _parameter_scenery_tag: return four_cc("scen");
	default: return tag(NONE);
	}
}

// Elements -----------------------------------------------------------------------------------

namespace
{
// The display text of one element (n counts from 1).
void element_display_text(const map_action_parameter &parameter, int16_t element_index, char *text, size_t size)
{
	const uint8_t *element = element_address(parameter, element_index);
	int32_t n = element_index + 1;
	int16_t type = parameter.type;
	world_point3d point = {};
	// Copies at most three 4-byte coordinates, so a larger element cannot overrun the point and a
	// smaller one leaves the rest zero. The rectangle needs more than this and is copied again
	// from the element in its own case.
	std::memcpy(
		&point, element, size_t(get_parameter_definition(type)->size > 12 ? 12 : get_parameter_definition(type)->size));
	char a[64], b[64], c[64], d[64];
	switch (type)
	{
	case _parameter_world_point2d:
		format_map_action_world_units(a, sizeof(a), point.x);
		format_map_action_world_units(b, sizeof(b), point.y);
		std::snprintf(text, size, "#%d (%s,%s)", n, a, b);
		return;
	case _parameter_world_point3d:
		format_map_action_world_units(a, sizeof(a), point.x);
		format_map_action_world_units(b, sizeof(b), point.y);
		format_map_action_world_units(c, sizeof(c), point.z);
		std::snprintf(text, size, "#%d (%s,%s,%s)", n, a, b, c);
		return;
	case _parameter_world_rectangle2d:
	{
		world_rectangle2d rectangle;
		std::memcpy(&rectangle, element, sizeof(rectangle));
		format_map_action_world_units(a, sizeof(a), rectangle.x0);
		format_map_action_world_units(b, sizeof(b), rectangle.y0);
		format_map_action_world_units(c, sizeof(c), rectangle.x1);
		format_map_action_world_units(d, sizeof(d), rectangle.y1);
		// Four long numbers may not all fit: the shown text is cut short then.
		if (std::snprintf(text, size, "(%s,%s,%s,%s)", a, b, c, d) < 0) text[0] = 0;
		return;
	}
	case _parameter_monster_identifier:
	{
		int16_t identifier = element_identifier(parameter, element_index);
		const marker_data *marker = find_marker(_marker_unit, identifier);
		// Only minimum difficulty levels 3 and 4 add a suffix. If the marker no longer exists the
		// suffix stays empty and the name lookup supplies the text for an unknown type.
		const char *suffix = "";
		if (marker && marker->minimum_difficulty_level == 3) suffix = "(MAJOR DAMAGE)";
		if (marker && marker->minimum_difficulty_level == 4) suffix = "(TOTAL CARNAGE)";
		std::snprintf(text, size, "#%d %s %s", n, get_marker_element_definition_name(type, identifier), suffix);
		return;
	}
	default:
		// The marker test has to come first, because the name lookup halts for a type without
		// markers.
		if (map_action_parameter_names_markers(type))
			std::snprintf(text, size, "#%d %s", n,
				get_marker_element_definition_name(type, element_identifier(parameter, element_index)));
		else
			format_map_action_element(parameter.type, element, text, size);
		return;
	}
}
}

// A string is a single row although its count is its number of bytes: "door" is stored with a
// count of 5, including the terminator, yet gives one callback and a result of 1. An empty string
// parameter still gives one row, with a placeholder text. For other types there is one row for
// each element.
int16_t build_map_action_element_list(
	int16_t index, int16_t parameter_index, map_action_element_procedure procedure, void *data)
{
	map_action_parameter parameter = parameter_of(index, parameter_index);
	char text[MAP_ACTION_INFO_TEXT_LENGTH];
	if (parameter.type == _parameter_string)
	{
		if (parameter.count > 0)
			format_map_action_element(
				parameter.type, get_map_action_parameter_data(&parameter), text, sizeof(text), parameter.count);
		else
			std::snprintf(text, sizeof(text), "%s", NO_STRING_TEXT);
		procedure(parameter.field_name, data, text);
		return 1;
	}
	for (int16_t n = 0; n < parameter.count; ++n)
	{
		element_display_text(parameter, n, text, sizeof(text));
		procedure(parameter.field_name, data, text);
	}
	return parameter.count;
}

const char *get_map_action_element_text(int16_t index, int16_t parameter_index, int16_t element_index)
{
	map_action_parameter parameter = parameter_of(index, parameter_index);
	char *text = map_action_ui_globals.element_text;
	// The result lies in the shared element buffer, so it must be copied if it has to outlast the
	// next call. An index out of range gives an error text and does not assert; that includes
	// index 0 of a string without data, for which the list shows its placeholder.
	if (element_index < 0 || element_index >= parameter.count)
		std::snprintf(text, MAP_ACTION_INFO_TEXT_LENGTH, "%s", ELEMENT_ERROR_TEXT);
	else if (parameter.type == _parameter_string)
		format_map_action_element(parameter.type, get_map_action_parameter_data(&parameter), text,
			MAP_ACTION_INFO_TEXT_LENGTH, parameter.count);
	else
		element_display_text(parameter, element_index, text, MAP_ACTION_INFO_TEXT_LENGTH);
	return text;
}

// The new element comes from the first source that applies: the caller's value, the action's own
// identifier for an action reference, the default in the type table, or zeros. A value passed in
// must point to at least one whole element of the parameter's type, since that many bytes are
// copied.
int16_t add_map_action_element(int16_t index, int16_t parameter_index, const void *value)
{
	map_action_parameter parameter = parameter_of(index, parameter_index);
	// Sixteen bytes is the most that an element may take here; a parameter type with larger
	// elements needs a larger buffer.
	uint8_t element[16] = {};
	if (value)
		std::memcpy(element, value, size_t(get_parameter_definition(parameter.type)->size));
	else if (parameter.type == _parameter_action_identifier)
	{
		int16_t identifier = get_map_action_identifier(index);
		std::memcpy(element, &identifier, sizeof(identifier));
	}
	else if (const void *default_element = parameter_ui_definitions[parameter.type].default_element)
		std::memcpy(element, default_element, size_t(get_parameter_definition(parameter.type)->size));
	if (!append_map_action_parameter_elements(&parameter, 1, element)) return int16_t(NONE);
	// Relies on the append having updated the descriptor's count: adding to three elements makes
	// it 4, and the new element has index 3.
	return int16_t(parameter.count - 1);
}

void remove_map_action_element(int16_t index, int16_t parameter_index, int16_t element_index)
{
	map_action_parameter parameter = parameter_of(index, parameter_index);
	check_element(parameter, element_index);
	int32_t size = get_parameter_definition(parameter.type)->size;
	// One spare byte, so the copies never reach an empty vector's null data
	// when the last element goes.
	std::vector<uint8_t> kept(size_t(parameter.count - 1) * size_t(size) + 1);
	const auto *elements = static_cast<const uint8_t *>(get_map_action_parameter_data(&parameter));
	// Copies what lies before the removed element, then what follows it, closing the gap. With
	// four 2-byte elements and index 1, this takes 2 bytes and the next copy takes 4 bytes from
	// offset 4, leaving 6 bytes for three elements. A separate buffer keeps the source apart from
	// the data being replaced.
	std::memcpy(kept.data(), elements, size_t(element_index) * size_t(size));
	std::memcpy(kept.data() + size_t(element_index) * size_t(size), elements + size_t(element_index + 1) * size_t(size),
		size_t(parameter.count - element_index - 1) * size_t(size));
	bool shrunk = set_map_action_parameter_data(&parameter, int16_t(parameter.count - 1), kept.data());
	vassert(shrunk, "a parameter always shrinks");
}

void set_map_action_element_from_text(int16_t index, int16_t parameter_index, int16_t element_index, const char *text)
{
	map_action_parameter parameter = parameter_of(index, parameter_index);
	check_element(parameter, element_index);
	// Types that are not edited as text are refused here, since the parser writes straight into
	// the stored element.
	vassert(map_action_element_reads_text(parameter.type), "the element is edited as text");
	parse_map_action_element(parameter.type, text, element_address(parameter, element_index));
}

// A null text and an empty one differ: null leaves the parameter without data, shown as the
// placeholder, while "" stores one byte, its terminator. The count includes the terminator, so
// "door" is stored as 5. Text too long for the parameter store returns false and leaves the old
// string in place.
bool set_map_action_string(int16_t index, int16_t parameter_index, const char *text)
{
	map_action_parameter parameter = parameter_of(index, parameter_index);
	if (!text) return set_map_action_parameter_data(&parameter, 0, nullptr);
	size_t length = std::strlen(text);
	if (length + 1 >= MAXIMUM_MAP_ACTION_PARAMETERS_SIZE) return false;
	return set_map_action_parameter_data(&parameter, int16_t(length + 1), text);
}

// Sends the rows of a choice menu and returns the row to select. The two rows sent first must
// agree with NUMBER_OF_FIXED_CHOICES: an action at index 3 is then row 5. Row 0, no choice, is
// selected when the element is NONE or refers to something that cannot be found.
int16_t build_map_action_element_choices(
	int16_t index, int16_t parameter_index, int16_t element_index, map_action_text_procedure procedure, void *data)
{
	map_action_parameter parameter = parameter_of(index, parameter_index);
	check_element(parameter, element_index);
	procedure(data, NO_CHOICE_TEXT);
	procedure(data, CHOICE_SEPARATOR_TEXT);
	if (parameter.type == _parameter_action_identifier)
	{
		int16_t identifier = element_identifier(parameter, element_index);
		build_map_action_list(procedure, data);
		int16_t found = identifier == NONE ? int16_t(NONE) : find_map_action_by_identifier(identifier);
		return found == NONE ? 0 : int16_t(found + NUMBER_OF_FIXED_CHOICES);
	}
	tag group_tag = get_parameter_tag_group(parameter.type);
	vassert(group_tag != tag(NONE), "the element is chosen from a list");
	tag subgroup_tag;
	std::memcpy(&subgroup_tag, element_address(parameter, element_index), sizeof(subgroup_tag));
	int16_t found = build_tag_choices(group_tag, subgroup_tag, procedure, data);
	return found == NONE ? 0 : int16_t(found + NUMBER_OF_FIXED_CHOICES);
}

void set_map_action_element_from_choice(int16_t index, int16_t parameter_index, int16_t element_index, int16_t choice)
{
	map_action_parameter parameter = parameter_of(index, parameter_index);
	check_element(parameter, element_index);
	// Undoes the offset added by build_map_action_element_choices. With two fixed rows, row 5
	// becomes position 3, while rows 0 and 1 become -2 and -1; both are negative, so picking the
	// separator also stores NONE.
	int16_t position = int16_t(choice - NUMBER_OF_FIXED_CHOICES);
	uint8_t *element = element_address(parameter, element_index);
	if (parameter.type == _parameter_action_identifier)
	{
		int16_t identifier = position < 0 ? int16_t(NONE) : get_map_action_identifier(position);
		std::memcpy(element, &identifier, sizeof(identifier));
		return;
	}
	tag group_tag = get_parameter_tag_group(parameter.type);
	vassert(group_tag != tag(NONE), "the element is chosen from a list");
	tag value = position < 0 ? tag(NONE) : get_tag_choice(group_tag, position);
	std::memcpy(element, &value, sizeof(value));
}

// The view's map-action tool ----------------------------------------------------------------

marker_data *get_map_action_element_marker(int16_t index, int16_t parameter_index, int16_t element_index)
{
	check_marker_mode(index, parameter_index);
	map_action_parameter parameter = parameter_of(index, parameter_index);
	check_element(parameter, element_index);
	return find_marker(
		get_marker_type_for_parameter_type(parameter.type), element_identifier(parameter, element_index));
}

int16_t iterate_map_action_marker_elements(
	int16_t index, int16_t parameter_index, map_action_marker_element_procedure procedure, void *data)
{
	check_marker_mode(index, parameter_index);
	map_action_parameter parameter = parameter_of(index, parameter_index);
	int16_t marker_type = get_marker_type_for_parameter_type(parameter.type);
	// An element whose marker cannot be found gets no callback, but it keeps its place in the
	// numbering and is counted in the result. With three elements of which the second has lost its
	// marker, the callback sees 0 and 2 and the result is 3.
	for (int16_t n = 0; n < parameter.count; ++n)
		if (const marker_data *marker = find_marker(marker_type, element_identifier(parameter, n)))
			procedure(data, n, marker->object_index);
	return parameter.count;
}

// Views know markers by object index, while elements store marker identifiers, so each element is
// resolved to its marker before comparing. Without remove, an object already listed is just
// selected by returning its element, and otherwise it is added. With remove, its first matching
// element is deleted. NONE means that no element is left to select.
int16_t toggle_map_action_marker_element(int16_t index, int16_t parameter_index, int16_t object_index, bool remove)
{
	check_marker_mode(index, parameter_index);
	map_action_parameter parameter = parameter_of(index, parameter_index);
	int16_t marker_type = get_marker_type_for_parameter_type(parameter.type);
	for (int16_t n = 0; n < parameter.count; ++n)
	{
		const marker_data *marker = find_marker(marker_type, element_identifier(parameter, n));
		if (!marker || marker->object_index != object_index) continue;
		if (!remove) return n;
		// The descriptor held here is out of date once the element is gone, so the function
		// returns at once and does not continue the loop.
		remove_map_action_element(index, parameter_index, n);
		return int16_t(NONE);
	}
	if (remove) return int16_t(NONE);
	const marker_data *marker = find_marker_by_instance(marker_type, object_index);
	if (!marker) return int16_t(NONE);
	return add_map_action_element(index, parameter_index, &marker->identifier);
}

// Takes a marker identifier where toggle_map_action_marker_element takes an object index. The
// identifier is stored only if a marker of the parameter's type has it; elements already present
// are not compared.
int16_t add_map_action_marker_element(int16_t index, int16_t parameter_index, int16_t identifier)
{
	check_marker_mode(index, parameter_index);
	map_action_parameter parameter = parameter_of(index, parameter_index);
	const marker_data *marker = find_marker(get_marker_type_for_parameter_type(parameter.type), identifier);
	if (!marker) return int16_t(NONE);
	return add_map_action_element(index, parameter_index, &marker->identifier);
}

void iterate_map_action_location_elements(
	int16_t index, int16_t parameter_index, map_action_location_procedure procedure, void *data)
{
	vassert(get_map_action_parameter_editing_mode(index, parameter_index) == _edit_by_mesh_location,
		"get_map_action_parameter_editing_mode(action_index, parameter_index)==_edit_by_mesh_location");
	map_action_parameter parameter = parameter_of(index, parameter_index);
	// The last coordinate inside the mesh: a width of 65 spans 64 cells, so the limit is 64 cell
	// sizes less one unit.
	int32_t x_limit = (get_mesh_width() - 1) * WORLD_UNITS_PER_MESH_CELL - 1;
	int32_t y_limit = (get_mesh_height() - 1) * WORLD_UNITS_PER_MESH_CELL - 1;
	for (int16_t n = 0; n < parameter.count; ++n)
	{
		world_point2d point;
		std::memcpy(&point, element_address(parameter, n), sizeof(point));
		// Only the height lookup uses the clamped point; the callback gets the stored x and y, so
		// a location off the mesh is still reported where it is. A mesh width of 1 would give a
		// limit of -1, and std::clamp needs its upper bound not to be below the lower one, hence
		// the inner max.
		world_point2d clamped = {
			std::clamp(point.x, 0, std::max(x_limit, 0)), std::clamp(point.y, 0, std::max(y_limit, 0))};
		world_point3d location = {point.x, point.y, get_mesh_point_height(&clamped, _mesh_height_surface)};
		procedure(data, n, &location);
	}
}

int16_t place_map_action_location_element(
	int16_t index, int16_t parameter_index, int16_t selected_element, const world_point2d *point, bool replace)
{
	vassert(get_map_action_parameter_editing_mode(index, parameter_index) == _edit_by_mesh_location,
		"get_map_action_parameter_editing_mode(action_index, parameter_index)==_edit_by_mesh_location");
	map_action_parameter parameter = parameter_of(index, parameter_index);
	// A click near an existing location selects it, in replace mode too, so nothing is added or
	// moved. The first element within the pick distance wins, not the nearest, and a point exactly
	// at that distance does not count.
	for (int16_t n = 0; n < parameter.count; ++n)
	{
		world_point2d existing;
		std::memcpy(&existing, element_address(parameter, n), sizeof(existing));
		if (distance2d(&existing, point) < MAP_ACTION_LOCATION_PICK_DISTANCE) return n;
	}
	if (!replace) return add_map_action_element(index, parameter_index, point);
	if (selected_element == NONE) return int16_t(NONE);
	check_element(parameter, selected_element);
	std::memcpy(element_address(parameter, selected_element), point, sizeof(*point));
	return selected_element;
}

// Works like placing a location but without the search for a nearby element: adding always appends
// a new angle, and replacing needs a selected element or returns NONE.
int16_t place_map_action_angle_element(
	int16_t index, int16_t parameter_index, int16_t selected_element, angle facing, bool replace)
{
	vassert(get_map_action_parameter_editing_mode(index, parameter_index) == _edit_by_angle,
		"get_map_action_parameter_editing_mode(action_index, parameter_index)==_edit_by_angle");
	if (!replace) return add_map_action_element(index, parameter_index, &facing);
	if (selected_element == NONE) return int16_t(NONE);
	map_action_parameter parameter = parameter_of(index, parameter_index);
	check_element(parameter, selected_element);
	std::memcpy(element_address(parameter, selected_element), &facing, sizeof(facing));
	return selected_element;
}

// Helpers --------------------------------------------------------------------------------------

int16_t get_marker_definition_index(int16_t marker_type, int16_t identifier)
{
	const marker_data *marker = find_marker(marker_type, identifier);
	if (!marker) return int16_t(NONE);
	const marker_palette_entry *entry = get_marker_palette_entry(marker_type, marker->palette_index);
	return entry ? entry->definition_index : int16_t(NONE);
}

// Goes from the identifier to the marker, to its palette entry, to the tag file, and gives the
// unknown-type text if any step fails. A name that is found lies in the tag name buffer, which
// get_map_action_tag_name also fills, so copy one result before asking for another.
const char *get_marker_element_definition_name(int16_t type, int16_t identifier)
{
	int16_t marker_type = get_marker_type_for_parameter_type(type);
	const marker_data *marker = find_marker(marker_type, identifier);
	const marker_palette_entry *entry = marker ? get_marker_palette_entry(marker_type, marker->palette_index) : nullptr;
	if (!entry) return UNKNOWN_TYPE_TEXT;
	// A unit entry is named by its 'unit' tag until the unit definitions
	// can name the 'mons' definition behind it.
	tag_index tag_index_of_entry = tag_file_find(get_marker_type_group_tag(marker_type), entry->definition_tag);
	if (tag_index_of_entry == NONE) return UNKNOWN_TYPE_TEXT;
	std::snprintf(map_action_ui_globals.tag_name, sizeof(map_action_ui_globals.tag_name), "%s",
		tag_file_get_name(tag_index_of_entry));
	return map_action_ui_globals.tag_name;
}

// Tells apart an element with nothing chosen, which is NONE, from one whose tag is set but has no
// file in the group; each has its own fixed text.
const char *get_map_action_tag_name(tag group_tag, tag subgroup_tag)
{
	if (group_tag == tag(NONE) || subgroup_tag == tag(NONE)) return NO_CHOICE_TEXT;
	tag_index index = tag_file_find(group_tag, subgroup_tag);
	if (index == NONE) return INVALID_TAG_TEXT;
	std::snprintf(
		map_action_ui_globals.tag_name, sizeof(map_action_ui_globals.tag_name), "%s", tag_file_get_name(index));
	return map_action_ui_globals.tag_name;
}

// Finds the subgroup tag for a name, ignoring case. The first match in group order wins, and NONE
// means that no tag among those searched has the name.
tag find_map_action_tag_by_name(tag group_tag, const char *name)
{
	int32_t count = std::min<int32_t>(tag_file_count_group(group_tag), MAXIMUM_TAGS_PER_GROUP_LIST);
	for (int32_t n = 0; n < count; ++n)
	{
		tag_index index = tag_file_get_nth_in_group(group_tag, n);
		if (index != NONE && compare_strings_ignoring_case(tag_file_get_name(index), name) == 0)
			return tag_file_get_subgroup_tag(index);
	}
	return tag(NONE);
}

int16_t build_tag_choices(tag group_tag, tag subgroup_tag, map_action_text_procedure procedure, void *data)
{
	// get_tag_choice applies the same limit, so the two functions accept the same range of
	// positions within the group.
	int32_t count = std::min<int32_t>(tag_file_count_group(group_tag), MAXIMUM_TAG_CHOICES);
	int16_t selected_index = int16_t(NONE);
	for (int32_t n = 0; n < count; ++n)
	{
		tag_index index = tag_file_get_nth_in_group(group_tag, n);
		if (index == NONE) continue;
		if (subgroup_tag != tag(NONE) && tag_file_get_subgroup_tag(index) == subgroup_tag)
		{
			// A subgroup tag must be unique within its group; a second match would make the
			// selected position ambiguous.
			vassert(selected_index == NONE, "selected_index==NONE");
			selected_index = int16_t(n);
		}
		if (procedure) procedure(data, tag_file_get_name(index));
	}
	return selected_index;
}

tag get_tag_choice(tag group_tag, int16_t n)
{
	int32_t count = std::min<int32_t>(tag_file_count_group(group_tag), MAXIMUM_TAG_CHOICES);
	// Unlike a failed name lookup, a position outside the group is a caller's error and asserts.
	vassert(n >= 0 && n < count, "index>=0 && index<count");
	tag_index index = tag_file_get_nth_in_group(group_tag, n);
	return index == NONE ? tag(NONE) : tag_file_get_subgroup_tag(index);
}
