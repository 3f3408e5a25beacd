#include "map_actions/procedures/map_action_parameter_checks.h"

#include <cstdarg>

#include "cseries/formatting.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"

namespace
{
const char *const parameter_type_names[NUMBER_OF_MAP_ACTION_PARAMETER_TYPES] = {"flag", "string", "monster_identifier",
	"action_identifier", "angle", "integer", "world_distance", "field_name", "fixed", "projectile_group_tag",
	"string_list_tag", "sound_tag", "projectile_tag", "world_point2d", "world_rectangle2d", "object_identifier",
	"model_identifier", "sound_source_identifier", "world_point3d", "local_projectile_group_identifier",
	"model_animation_identifier", "scenery_identifier", "scenery_tag"};

const char *parameter_type_name(int16_t type)
{
	return type >= 0 && type < NUMBER_OF_MAP_ACTION_PARAMETER_TYPES ? parameter_type_names[type] : "?";
}
}

bool map_action_has_flag(int16_t action_index, tag field_name)
{
	return find_map_action_parameter(
		nullptr, action_index, _map_action_iterator_include_empty_flag, field_name, _parameter_flag);
}

void report_map_action_configuration_error(int16_t action_index, const char *format, ...)
{
	char text[TEMPORARY_TEXT_SIZE];
	va_list arguments;
	va_start(arguments, format);
	bounded_vsprintf(text, BOUNDED_SPRINTF_LIMIT, format, arguments);
	va_end(arguments);
	map_action_message(action_index, "%s", text);
	map_action_had_error(action_index);
}

bool check_map_action_parameter_types(int16_t action_index, const map_action_parameter_rule *rules, int32_t count)
{
	map_action_parameter_iterator iterator;
	new_map_action_parameter_iterator(
		&iterator, action_index, _map_action_iterator_include_empty_flag, tag(NONE), int16_t(NONE));
	map_action_parameter parameter;
	while (map_action_parameter_iterator_next(&iterator, &parameter))
	{
		for (int32_t i = 0; i < count; ++i)
		{
			if (rules[i].field_name != parameter.field_name || rules[i].type == parameter.type) continue;
			report_map_action_configuration_error(action_index, "'%s' holds %s values, not %s ones",
				tag_to_string(parameter.field_name), parameter_type_name(parameter.type),
				parameter_type_name(rules[i].type));
			return false;
		}
	}
	return true;
}

bool check_listed_map_actions_exist(int16_t action_index, tag field_name, const int16_t *identifiers, int32_t count)
{
	for (int32_t i = 0; i < count; ++i)
	{
		if (find_map_action_by_identifier(identifiers[i]) != NONE) continue;
		report_map_action_configuration_error(
			action_index, "'%s' names action #%d, which doesn't exist", tag_to_string(field_name), int(identifiers[i]));
		return false;
	}
	return true;
}
