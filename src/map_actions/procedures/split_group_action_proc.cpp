/*
 * Deals the units of an owning group out to newly made groups. The unit count selects a list of
 * templates, the groups left by an earlier run are deleted, and each template in list order builds
 * one group from the units still free. One distance array runs through all the templates and
 * doubles as the record of which units are taken, so earlier templates have first choice. The new
 * groups' identifiers gather in the action's own children list, which both feeds the owner's
 * states and tells the next run what to delete.
 */
#include "map_actions/procedures/split_group_action_proc.h"

#include <algorithm>

#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/group_action_proc.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/map_action_unit_orders.h"
#include "map_actions/procedures/scripted_army_orders.h"

namespace
{
constexpr tag OWNING_GROUP_FIELD = four_cc("owgr");
constexpr tag THRESHOLDS_FIELD = four_cc("thre");
constexpr tag SETUPS_FIELD = four_cc("setu");
constexpr tag CHILDREN_FIELD = four_cc("chil");
constexpr tag SUBJECTS_FIELD = four_cc("subj");
constexpr tag DECISION_POINT_FIELD = four_cc("deci");
constexpr tag COUNT_FIELD = four_cc("coun");
constexpr tag STATES_FIELD = four_cc("init");
// Marks a unit already dealt out. Real distances are kept below it, so the two cannot be confused.
constexpr int32_t TAKEN = INT32_MAX;

const map_action_parameter_expectation split_parameters[] = {
	{OWNING_GROUP_FIELD, _parameter_action_identifier, int16_t(NONE)},
	{THRESHOLDS_FIELD, _parameter_integer, int16_t(MAXIMUM_SPLIT_THRESHOLDS)},
	{SETUPS_FIELD, _parameter_field_name, int16_t(MAXIMUM_SPLIT_THRESHOLDS + 1)},
	{CHILDREN_FIELD, _parameter_action_identifier, int16_t(NONE)}};

// Replaces the group's states with the action identifiers the source lists under the field, at
// most MAXIMUM_GROUP_STATES of them.
void give_group_states(int16_t group, int16_t source, tag field_name)
{
	int16_t states[MAXIMUM_GROUP_STATES];
	int32_t count =
		get_map_action_parameter_array(source, field_name, _parameter_action_identifier, states, MAXIMUM_GROUP_STATES);
	set_group_state_actions(group, states, int16_t(count));
}

// Children that no longer exist are skipped, and the action never deletes itself even if its own
// identifier is in the list. The list goes too, so that no stale identifiers remain.
void delete_children(int16_t index)
{
	int16_t children[MAXIMUM_SPLIT_TEMPLATES];
	int32_t count = get_own_action_identifiers(index, CHILDREN_FIELD, children, MAXIMUM_SPLIT_TEMPLATES);
	for (int32_t n = 0; n < count; ++n)
		if (int16_t child = find_map_action_by_identifier(children[n]); child != NONE && child != index)
			delete_map_action_from_script(child);
	delete_own_map_action_parameters(index, CHILDREN_FIELD);
}

int32_t units_wanted(int16_t template_index, int32_t free)
{
	int32_t wanted = free, fraction;
	if (get_map_action_long_parameter(template_index, COUNT_FIELD, _parameter_integer, &wanted, 0))
		;
	else if (get_map_action_long_parameter(template_index, COUNT_FIELD, _parameter_fixed, &fraction, 0))
		wanted = int32_t((int64_t(fraction) * free) >> 16);
	// Asking for 12 with 10 free gives 10, and a negative count gives 0. The caller relies on this
	// upper limit to find a free unit on each pass of its loop.
	return std::clamp(wanted, 0, free);
}
}

void get_distances_to_point(int32_t *distances, world_point2d point, const int16_t *units, int16_t count)
{
	for (int16_t n = 0; n < count; ++n)
	{
		if (distances[n] == TAKEN) continue;
		world_point2d position;
		// A unit without a position gets the largest free distance: it is chosen last but can
		// still be chosen. Very long distances stop at the same value, so they do not read as
		// taken.
		distances[n] = get_listed_monster_position(units[n], &position)
			? int32_t(std::min<int64_t>(exact_distance(point, position), TAKEN - 1))
			: TAKEN - 1;
	}
}

int16_t take_nearest_unit(int32_t *distances, const int16_t *units, int16_t count)
{
	int16_t nearest = int16_t(NONE);
	// The strict comparison keeps the earlier unit among equals, so equal distances hand units out
	// in list order.
	for (int16_t n = 0; n < count; ++n)
		if (distances[n] != TAKEN && (nearest == NONE || distances[n] < distances[nearest])) nearest = n;
	if (nearest == NONE) return int16_t(NONE);
	distances[nearest] = TAKEN;
	return units[nearest];
}

int16_t make_group_from_template(int16_t template_index, const int16_t *units, int32_t *distances, int16_t count)
{
	int16_t group = new_map_action(int16_t(NONE));
	if (group == NONE) return int16_t(NONE);
	world_point2d decision_point;
	// Distances left by the previous template are overwritten either way. Without a decision point
	// every free unit gets 0, and the template takes them in list order.
	if (get_map_action_point2d_parameter(template_index, DECISION_POINT_FIELD, &decision_point, 0))
		get_distances_to_point(distances, decision_point, units, count);
	else
		for (int16_t n = 0; n < count; ++n)
			if (distances[n] != TAKEN) distances[n] = 0;
	set_map_action_type(group, GROUP_ACTION_TYPE);
	map_action_parameter subjects;
	// If the list cannot be made, the group is returned without units and none is marked taken, so
	// later templates can still have them.
	if (!new_map_action_parameter(&subjects, group, SUBJECTS_FIELD, _parameter_monster_identifier)) return group;
	int32_t free = int32_t(std::count_if(distances, distances + count, [](int32_t d) { return d != TAKEN; }));
	int32_t wanted = units_wanted(template_index, free);
	map_action_debug_message(template_index, "got #%d", int(wanted));
	for (int32_t n = 0; n < wanted; ++n)
	{
		// Cannot be NONE here, since wanted is no more than the number of free units; the monster
		// data is therefore read without a test.
		int16_t unit = take_nearest_unit(distances, units, count);
		// The group lists identifiers, while the unit array holds indices.
		int16_t identifier = get_monster_data(unit)->identifier;
		append_map_action_parameter_elements(&subjects, 1, &identifier);
	}
	map_action_parameter states;
	if (find_map_action_parameter(&states, template_index, 0, STATES_FIELD, _parameter_action_identifier))
		give_group_states(group, template_index, STATES_FIELD);
	return group;
}

int32_t split_group_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, split_parameters, int32_t(number_of_elements(split_parameters)))) return 0;
	int16_t owner_identifier, identifiers[MAXIMUM_SPLIT_UNITS], units[MAXIMUM_SPLIT_UNITS], count = 0;
	int32_t thresholds[MAXIMUM_SPLIT_THRESHOLDS];
	tag setups[MAXIMUM_SPLIT_THRESHOLDS + 1];
	int16_t owner =
		get_map_action_short_parameter(index, OWNING_GROUP_FIELD, _parameter_action_identifier, &owner_identifier, 0)
		? find_map_action_by_identifier(owner_identifier)
		: int16_t(NONE);
	int16_t identifier_count = owner == NONE ? 0
											 : int16_t(get_map_action_parameter_array(owner, SUBJECTS_FIELD,
												   _parameter_monster_identifier, identifiers, MAXIMUM_SPLIT_UNITS));
	int32_t threshold_count = get_map_action_parameter_array(
		index, THRESHOLDS_FIELD, _parameter_integer, thresholds, MAXIMUM_SPLIT_THRESHOLDS);
	int32_t setup_count = get_map_action_parameter_array(
		index, SETUPS_FIELD, _parameter_field_name, setups, MAXIMUM_SPLIT_THRESHOLDS + 1);
	// Two thresholds divide the counts into three bands, hence one setup more than there are
	// thresholds.
	if (identifier_count == 0 || threshold_count == 0 || setup_count != threshold_count + 1)
	{
		map_action_debug_message(index, "missing or corrupted basic parameters");
		return 0;
	}
	if (!translate_listed_monsters(owner, SUBJECTS_FIELD, identifiers, identifier_count, units, &count)) return 0;
	// The band is the number of leading thresholds below the count, so the thresholds have to
	// ascend. With 5 and 10, five units fall in band 0, six to ten in band 1 and eleven in band 2.
	int32_t band = 0;
	while (band < threshold_count && thresholds[band] < count) ++band;
	map_action_debug_message(index, "chose threshold #%d (#%d units)", int(band), int(count));
	int16_t templates[MAXIMUM_SPLIT_TEMPLATES];
	int32_t template_count = get_own_action_identifiers(index, setups[band], templates, MAXIMUM_SPLIT_TEMPLATES);
	// A setup list that exists but is empty passes: the old children go and no new ones are made.
	// A missing list stops here, before anything is deleted.
	if (!has_own_map_action_parameter(index, setups[band], _parameter_action_identifier))
	{
		map_action_debug_message(index, "missing setup data");
		return 0;
	}
	delete_children(index);
	// An empty list is made first because the loop below only appends to a list it can find.
	set_map_action_parameter(index, CHILDREN_FIELD, _parameter_action_identifier, 0, nullptr);
	// Zero everywhere means that all units start out free.
	int32_t distances[MAXIMUM_SPLIT_UNITS] = {};
	for (int32_t n = 0; n < template_count; ++n)
	{
		int16_t template_index = find_map_action_by_identifier(templates[n]);
		if (template_index == NONE) continue;
		int16_t group = make_group_from_template(template_index, units, distances, count);
		if (group == NONE) continue;
		const int16_t child = get_map_action_identifier(group);
		map_action_parameter children;
		if (find_map_action_parameter(&children, index,
				_map_action_iterator_no_links_flag | _map_action_iterator_include_empty_flag, CHILDREN_FIELD,
				_parameter_action_identifier))
			append_map_action_parameter_elements(&children, 1, &child);
	}
	// Runs once the children list is complete, because it copies the identifiers found there at
	// that moment.
	give_group_states(owner, index, CHILDREN_FIELD);
	return 0;
}
