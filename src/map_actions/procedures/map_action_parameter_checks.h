// What every procedure asks of its own action's parameters before it acts on
// them: that a field name it reads holds the type it reads it as, that the
// actions a list names exist, and whether a flag is present. A map's script is
// outside data: a wrong one is reported with the action's name and its error
// lists run, and the procedure does nothing.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

struct map_action_parameter_rule
{
	tag field_name;
	int16_t type;
};

// Present, empty or not, on the action or an action it links to.
bool map_action_has_flag(int16_t action_index, tag field_name);
// False, with the first wrong parameter reported and the action's error
// lists run, when a parameter of one of the rules' field names (links
// followed, empty ones too) has another type.
bool check_map_action_parameter_types(int16_t action_index, const map_action_parameter_rule *rules, int32_t count);
// False, reported as above, when one of the identifiers names no action.
bool check_listed_map_actions_exist(int16_t action_index, tag field_name, const int16_t *identifiers, int32_t count);
// Reports a configuration error of the action: the line is always shown and
// the action's error lists run.
void report_map_action_configuration_error(int16_t action_index, const char *format, ...)
	__attribute__((format(printf, 2, 3)));
