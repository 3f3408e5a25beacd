/*
 * Tests what a map's script hands to a procedure and turns its identifiers into indices, tags and
 * positions. The checks that take a field name or a table of expectations stop at the first
 * mistake, report it through one function that logs the text and then raises the action's error,
 * and return false so that the caller can give up. The plain lookups report nothing and leave the
 * meaning of a failure to the caller. A unit that is known but gone is not a mistake.
 */
#include "map_actions/procedures/map_action_parameter_checks.h"

#include <cstdarg>
#include <cstdio>

#include "cseries/formatting.h"
#include "engine/data/data.h"
#include "engine/data/definitions.h"
#include "engine/map/markers.h"
#include "engine/map/objects.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "tag_files/tag_files.h"

namespace
{
// The unit slot whose identifier this is, or NONE.
int16_t find_live_monster(int16_t identifier)
{
	int16_t index = int16_t(NONE);
	if (translate_monster_identifiers_to_indices(&identifier, &index, 1) != 1) return int16_t(NONE);
	return index;
}

// The first non-empty parameter the action reads under that name whose type or
// size is not what the procedure expects, if any.
bool find_unexpected_parameter(
	int16_t action_index, const map_action_parameter_expectation &expected, map_action_parameter *found)
{
	map_action_parameter_iterator iterator;
	// The type is left open as NONE so that parameters of the wrong type are visited too; asking
	// for the expected type would hide the very mismatch sought.
	new_map_action_parameter_iterator(&iterator, action_index, 0, expected.field_name, int16_t(NONE));
	while (map_action_parameter_iterator_next(&iterator, found))
		if (found->type != expected.type || (expected.maximum_count != NONE && found->count > expected.maximum_count))
			return true;
	return false;
}
}

void report_map_action_parameter_error(int16_t action_index, const char *format, ...)
{
	char text[256];
	va_list arguments;
	va_start(arguments, format);
	// Text beyond 255 characters is cut off, not written past the buffer.
	std::vsnprintf(text, sizeof(text), format, arguments);
	va_end(arguments);
	// The finished text goes through "%s" so that a percent sign inside it is not read as a format
	// again.
	map_action_message(action_index, "%s", text);
	map_action_had_error(action_index);
}

bool check_map_action_parameters(
	int16_t action_index, const map_action_parameter_expectation *expectations, int32_t expectation_count)
{
	for (int32_t n = 0; n < expectation_count; ++n)
	{
		const map_action_parameter_expectation &expected = expectations[n];
		map_action_parameter found;
		if (!find_unexpected_parameter(action_index, expected, &found)) continue;
		// The type is judged before the size, so a parameter wrong in both is reported for its
		// type.
		if (found.type != expected.type)
			report_map_action_parameter_error(action_index, "parameter '%s' has type #%d, not #%d",
				tag_to_string(expected.field_name), found.type, expected.type);
		else
			report_map_action_parameter_error(action_index, "parameter '%s' holds #%d elements, more than #%d",
				tag_to_string(expected.field_name), found.count, expected.maximum_count);
		return false;
	}
	return true;
}

bool monster_identifier_is_known(int16_t identifier)
{
	if (identifier == 0) return false;
	// The comparison is unsigned because high identifiers are negative in an int16_t: 0x8001 is
	// held as -32767.
	if (uint16_t(identifier) >= uint16_t(FIRST_DATUM_IDENTIFIER)) return true;
	return find_live_monster(identifier) != NONE || find_marker(_marker_unit, identifier) != nullptr;
}

bool find_listed_monster(int16_t action_index, tag field_name, int16_t identifier, int16_t *monster_index)
{
	*monster_index = find_live_monster(identifier);
	// True does not promise a living unit: for a known unit that is gone the index is NONE, and
	// callers must test it.
	if (*monster_index != NONE || monster_identifier_is_known(identifier)) return true;
	report_map_action_parameter_error(
		action_index, "'%s' names unit #%d, which the map does not have", tag_to_string(field_name), identifier);
	return false;
}

bool translate_listed_monsters(int16_t action_index, tag field_name, const int16_t *identifiers, int16_t count,
	int16_t *indices, int16_t *index_count)
{
	*index_count = 0;
	for (int16_t n = 0; n < count; ++n)
	{
		int16_t monster_index;
		if (!find_listed_monster(action_index, field_name, identifiers[n], &monster_index)) return false;
		// The indices are packed, so positions need not match the identifiers: if the second of
		// three units is gone, two indices come out. The output needs room for all the listed
		// identifiers.
		if (monster_index != NONE) indices[(*index_count)++] = monster_index;
	}
	return true;
}

bool check_projectile_tag(int16_t action_index, tag field_name, tag projectile_tag)
{
	if (projectile_tag != tag(NONE) && tag_file_find(PROJECTILE_DEFINITION_GROUP_TAG, projectile_tag) != NONE)
		return true;
	report_map_action_parameter_error(action_index, "'%s' names projectile '%s', which the tags do not have",
		tag_to_string(field_name), tag_to_string(projectile_tag));
	return false;
}

bool get_monster_location(int16_t monster_index, world_point3d *position)
{
	const monster_data *monster = get_monster_data_if_used(monster_index);
	// The object index is checked against the array's bounds before the lookup. The range of
	// monster_index itself is left to the caller, and the position is not written on failure.
	if (!monster || monster->object_index < 0 || monster->object_index >= get_object_data_array()->maximum_count)
		return false;
	const object_data *object = get_object_if_used(monster->object_index);
	if (!object) return false;
	*position = object->location.location;
	return true;
}

tag get_projectile_definition_tag(int32_t definition_index)
{
	definition_group *group = get_projectile_definition_group();
	if (group->count == NONE || definition_index < 0 || definition_index >= group->count) return tag(NONE);
	return get_definition_subgroup_tag(group, definition_index);
}

bool object_is_dormant_projectile_of_type(const object_data *object, tag projectile_tag)
{
	// The owner kind is tested first, because owner_index is taken as a projectile definition only
	// for a dormant projectile.
	return object->owner == _object_is_dormant_projectile &&
		get_projectile_definition_tag(object->owner_index) == projectile_tag;
}

bool map_action_has_flag(int16_t action_index, tag field_name)
{
	// Only presence matters, so no output is passed, and empty parameters are included because a
	// flag can be given without any elements.
	return find_map_action_parameter(
		nullptr, action_index, _map_action_iterator_include_empty_flag, field_name, _parameter_flag);
}

bool check_listed_map_actions_exist(int16_t action_index, tag field_name, const int16_t *identifiers, int32_t count)
{
	for (int32_t i = 0; i < count; ++i)
	{
		if (find_map_action_by_identifier(identifiers[i]) != NONE) continue;
		report_map_action_parameter_error(
			action_index, "'%s' names action #%d, which doesn't exist", tag_to_string(field_name), int(identifiers[i]));
		return false;
	}
	return true;
}
