/*
 * Turns the monster identifiers listed in an action into units and gives them one general command
 * in batches. The checks come before the command goes out, so a 0 result means that no unit was
 * commanded.
 */
#include "map_actions/procedures/general_command_action_proc.h"

#include "engine/simulation/units/monster_commands.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/map_action_unit_orders.h"

namespace
{
inline constexpr tag SUBJECTS_FIELD = four_cc("subj");
inline constexpr tag COMMAND_TYPE_FIELD = four_cc("type");

const map_action_parameter_expectation general_command_parameters[] = {
	{SUBJECTS_FIELD, _parameter_monster_identifier, int16_t(NONE)},
	{COMMAND_TYPE_FIELD, _parameter_integer, int16_t(NONE)}};

}

int32_t general_command_action_proc(int16_t index)
{
	if (!check_map_action_parameters(
			index, general_command_parameters, int32_t(number_of_elements(general_command_parameters))))
		return 0;

	int16_t identifiers[MAXIMUM_GENERAL_COMMAND_SUBJECTS];
	int16_t identifier_count = int16_t(get_map_action_parameter_array(
		index, SUBJECTS_FIELD, _parameter_monster_identifier, identifiers, MAXIMUM_GENERAL_COMMAND_SUBJECTS));
	int16_t units[MAXIMUM_GENERAL_COMMAND_SUBJECTS];
	int16_t unit_count;
	if (!translate_listed_monsters(index, SUBJECTS_FIELD, identifiers, identifier_count, units, &unit_count)) return 0;
	// This covers both an absent field and a list whose identifiers yielded no unit.
	if (unit_count == 0)
	{
		map_action_debug_message(index, "missing or invalid subject field");
		return 0;
	}
	int32_t type;
	if (!get_map_action_long_parameter(index, COMMAND_TYPE_FIELD, _parameter_integer, &type, 0))
	{
		map_action_debug_message(index, "missing or invalid type field");
		return 0;
	}
	// Only the low half is the command's type; a type the commands do not
	// know is the script's mistake, never the command's.
	general_command_data data = {_command_general_flags, int16_t(type)};
	// The cast above can wrap: 65538 arrives here as 2, while 40000 becomes -25536 and is caught
	// by the lower bound. Both bounds are therefore needed.
	if (data.type < 0 || data.type >= NUMBER_OF_GENERAL_COMMAND_TYPES)
	{
		report_map_action_parameter_error(index, "'type' #%d is no general command", data.type);
		return 0;
	}
	// The list may hold up to 400 units, which is why the batching call is used and not a single
	// command.
	issue_general_command_in_batches(map_action_command_issuer(index), data, units, unit_count);
	return _map_action_execution_succeeded_flag;
}
