/*
 * Sends monsters to fetch objects. Both parameter lists are turned into indices first, and the
 * action stops if either comes out empty; then each unit gets a command of its own for one object.
 * The result is 0 on every path, so sending the units does not count as success here.
 */
#include "map_actions/procedures/pick_up_action_proc.h"

#include "engine/map/objects.h"
#include "engine/simulation/units/monster_commands.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/map_action_unit_orders.h"

namespace
{
constexpr tag SUBJECTS_FIELD = four_cc("subj");
constexpr tag OBJECTS_FIELD = four_cc("obje");

const map_action_parameter_expectation pick_up_parameters[] = {
	{SUBJECTS_FIELD, _parameter_monster_identifier, int16_t(NONE)},
	{OBJECTS_FIELD, _parameter_object_identifier, int16_t(NONE)}};
}

int32_t pick_up_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, pick_up_parameters, int32_t(number_of_elements(pick_up_parameters))))
		return 0;
	int16_t units[MAXIMUM_PICK_UP_SUBJECTS], count;
	if (!get_listed_monsters(index, SUBJECTS_FIELD, MAXIMUM_PICK_UP_SUBJECTS, units, &count)) return 0;
	if (count == 0)
	{
		map_action_debug_message(index, "no monsters to pick up anything");
		return 0;
	}
	int16_t identifiers[MAXIMUM_PICK_UP_OBJECTS], objects[MAXIMUM_PICK_UP_OBJECTS];
	int16_t identifier_count = int16_t(get_map_action_parameter_array(
		index, OBJECTS_FIELD, _parameter_object_identifier, identifiers, MAXIMUM_PICK_UP_OBJECTS));
	int16_t object_count = get_object_indices(identifiers, objects, identifier_count);
	// This also keeps the remainder in the loop below from dividing by zero.
	if (object_count == 0)
	{
		map_action_debug_message(index, "no objects found to pick up");
		return 0;
	}
	// The objects are dealt out in turn; each unit has an order of its own.
	const int16_t issuer = map_action_command_issuer(index);
	for (int16_t n = 0; n < count; ++n)
	{
		// Five units and two objects give objects 0, 1, 0, 1, 0. With more objects than units, the
		// last objects are assigned to nobody.
		const int16_t object = objects[n % object_count];
		pick_up_command_data data = {};
		data.object_index = object;
		data.object_identifier = get_object(object)->identifier;
		// The count of 1 gives this order to a single unit, since the next unit may need another
		// object.
		issue_pick_up_command(issuer, &data, 1, &units[n]);
	}
	map_action_debug_message(index, "#%d monsters sent for #%d objects", int(count), int(object_count));
	return 0;
}
