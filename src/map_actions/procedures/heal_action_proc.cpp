/*
 * Picks one patient and one healer each execution. Both lists are cut down to active units, the
 * allies are scanned for the smallest fraction of vitality, and the first healer is ordered to
 * that ally, with success reported. With no patient the fallback action is triggered; if either
 * list is empty or the threshold is missing, no order is given and no fallback runs.
 */
#include "map_actions/procedures/heal_action_proc.h"

#include "engine/map/objects.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/map_action_unit_orders.h"

namespace
{
constexpr tag SUBJECTS_FIELD = four_cc("subj");
constexpr tag ALLIES_FIELD = four_cc("ally");
constexpr tag THRESHOLD_FIELD = four_cc("<vit");
constexpr tag FALLBACK_FIELD = four_cc("fall");

const map_action_parameter_expectation heal_parameters[] = {
	{SUBJECTS_FIELD, _parameter_monster_identifier, int16_t(NONE)},
	{ALLIES_FIELD, _parameter_monster_identifier, int16_t(NONE)}, {THRESHOLD_FIELD, _parameter_fixed, int16_t(NONE)},
	{FALLBACK_FIELD, _parameter_action_identifier, int16_t(NONE)}};

// The listed units that live and are active.
bool get_active_units(int16_t index, tag field_name, int16_t *units, int16_t *count)
{
	if (!get_listed_monsters(index, field_name, MAXIMUM_HEAL_UNITS, units, count)) return false;
	*count = remove_inactive_monsters_from_list(units, *count);
	return true;
}
}

int32_t heal_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, heal_parameters, int32_t(number_of_elements(heal_parameters)))) return 0;
	int16_t healers[MAXIMUM_HEAL_UNITS], healer_count, allies[MAXIMUM_HEAL_UNITS], ally_count;
	if (!get_active_units(index, SUBJECTS_FIELD, healers, &healer_count) ||
		!get_active_units(index, ALLIES_FIELD, allies, &ally_count) || healer_count == 0 || ally_count == 0)
		return 0;
	int32_t threshold;
	if (!get_map_action_long_parameter(index, THRESHOLD_FIELD, _parameter_fixed, &threshold, 0))
	{
		map_action_debug_message(index, "No heal threshold!");
		return 0;
	}
	int16_t patient = NONE;
	int64_t lowest = 0;
	for (int16_t n = 0; n < ally_count; ++n)
	{
		const object_data *body = get_object_if_used(get_monster_data(allies[n])->object_index);
		// A body without a maximum has no fraction to fall below.
		if (!body || body->maximum_vitality <= 0) continue;
		// Widened to 64 bits before the multiplication, which could overflow 32. A vitality of 30
		// out of 120 gives a quarter of FIXED_ONE.
		const int64_t fraction = int64_t(body->vitality) * FIXED_ONE / body->maximum_vitality;
		// The second test keeps an ally at full vitality from being healed when the threshold is
		// set above one.
		if (fraction >= threshold || fraction >= FIXED_ONE) continue;
		// Strictly lower, so of allies equally hurt the first listed is kept.
		if (patient == NONE || fraction < lowest)
		{
			patient = allies[n];
			lowest = fraction;
		}
	}
	if (patient != NONE)
	{
		target_command_data data = {_target_sets_0x800000_flag};
		// Only one healer gets the order; the others listed are left as they are.
		issue_target_command(map_action_command_issuer(index), &data, 1, &healers[0], 1, &patient);
		map_action_debug_message(index, "healing monster #%d", int(get_monster_data(patient)->identifier));
		return _map_action_execution_succeeded_flag;
	}
	int16_t fallback_identifier;
	if (get_map_action_short_parameter(index, FALLBACK_FIELD, _parameter_action_identifier, &fallback_identifier, 0))
	{
		// The fallback may have been deleted; then nothing is triggered.
		const int16_t fallback = find_map_action_by_identifier(fallback_identifier);
		if (fallback != NONE) trigger_map_action(fallback);
	}
	return 0;
}
