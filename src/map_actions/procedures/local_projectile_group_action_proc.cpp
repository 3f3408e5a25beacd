/*
 * Makes, fades and ends groups of local projectiles listed by a map action. The parameters are
 * checked, and each identifier must have a marker or an existing group, before anything is
 * changed, so a bad list leaves the groups as they were. After that the order matters: missing
 * groups are made, identifiers are translated to indices, and the opacity and the ending are
 * applied through those indices.
 */
#include "map_actions/procedures/local_projectile_group_action_proc.h"

#include <algorithm>

#include "engine/map/markers.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"

namespace
{
inline constexpr tag GROUPS_FIELD = four_cc("grou");
inline constexpr tag ON_FIELD = four_cc("__on");
inline constexpr tag OFF_FIELD = four_cc("_off");
inline constexpr tag OPACITY_FIELD = four_cc("opac");

// A marker that is switched off makes no group when the map is placed.
constexpr uint32_t MARKER_SWITCHED_OFF_FLAG = 0x1;

// The limit on 'grou' matches the fixed arrays in the procedure, so a longer list is refused as an
// error before it is read.
const map_action_parameter_expectation local_projectile_group_parameters[] = {
	{GROUPS_FIELD, _parameter_local_projectile_group_identifier, int16_t(MAXIMUM_LOCAL_PROJECTILE_GROUP_ACTION_GROUPS)},
	{ON_FIELD, _parameter_flag, int16_t(NONE)}, {OFF_FIELD, _parameter_flag, int16_t(NONE)},
	{OPACITY_FIELD, _parameter_fixed, 1}};

bool group_exists(int16_t identifier)
{
	int16_t index;
	return translate_local_projectile_group_identifiers_to_indices(&identifier, &index, 1) == 1;
}

// Groups come from markers: an identifier no group marker carries names
// nothing the map can ever have.
bool check_group_identifiers(int16_t index, const int16_t *identifiers, int16_t count)
{
	for (int16_t n = 0; n < count; ++n)
		if (!find_marker(_marker_local_projectile_group, identifiers[n]) && !group_exists(identifiers[n]))
		{
			report_map_action_parameter_error(
				index, "'grou' names local projectile group #%d, which the map lacks", int(identifiers[n]));
			return false;
		}
	return true;
}

void create_missing_groups(const int16_t *identifiers, int16_t count)
{
	for (int16_t n = 0; n < count; ++n)
	{
		marker_data *marker = find_marker(_marker_local_projectile_group, identifiers[n]);
		// Existence is tested afresh for each entry, so an identifier listed twice finds the group
		// its first entry made.
		if (!marker || group_exists(identifiers[n])) continue;
		// The flag is cleared in the marker itself, not in a copy, so the change outlives this
		// call.
		marker->flags &= ~MARKER_SWITCHED_OFF_FLAG;
		new_local_projectile_group_from_marker(marker);
	}
}
}

int32_t local_projectile_group_action_proc(int16_t index)
{
	if (!check_map_action_parameters(
			index, local_projectile_group_parameters, int32_t(number_of_elements(local_projectile_group_parameters))))
		return 0;
	int16_t identifiers[MAXIMUM_LOCAL_PROJECTILE_GROUP_ACTION_GROUPS];
	int16_t count = int16_t(get_map_action_parameter_array(index, GROUPS_FIELD,
		_parameter_local_projectile_group_identifier, identifiers, MAXIMUM_LOCAL_PROJECTILE_GROUP_ACTION_GROUPS));
	if (!check_group_identifiers(index, identifiers, count)) return 0;
	// This must come before the translation below, or the new groups would have no index to fade
	// or end.
	if (map_action_has_flag(index, ON_FIELD)) create_missing_groups(identifiers, count);
	int16_t groups[MAXIMUM_LOCAL_PROJECTILE_GROUP_ACTION_GROUPS];
	int16_t group_count = translate_local_projectile_group_identifiers_to_indices(identifiers, groups, count);
	// Valid identifiers without a group at present are no error, so the action still succeeds.
	if (group_count == 0) return _map_action_execution_succeeded_flag;
	int32_t opacity;
	// Without the clamp the cast would wrap: 0x10000 would become 0 instead of 0xFFFF, and -1
	// would become 0xFFFF instead of 0.
	if (get_map_action_long_parameter(index, OPACITY_FIELD, _parameter_fixed, &opacity, 0))
		for (int16_t n = 0; n < group_count; ++n)
			set_local_projectile_group_opacity(groups[n], uint16_t(std::clamp<int32_t>(opacity, 0, 0xFFFF)));
	if (map_action_has_flag(index, OFF_FIELD))
		for (int16_t n = 0; n < group_count; ++n) end_local_projectile_group(groups[n]);
	map_action_debug_message(index, "%d local projectile groups", int(group_count));
	return _map_action_execution_succeeded_flag;
}
