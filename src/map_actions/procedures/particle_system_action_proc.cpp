#include "map_actions/procedures/particle_system_action_proc.h"

#include <algorithm>

#include "engine/simulation/world_effects/particle_systems.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"

namespace
{
inline constexpr tag SWITCH_FIELD = four_cc("swit");
inline constexpr tag MULTIPLIER_FIELD = four_cc("mult");

const map_action_parameter_expectation particle_system_parameters[] = {
	{SWITCH_FIELD, _parameter_flag, int16_t(NONE)}, {MULTIPLIER_FIELD, _parameter_fixed, 1}};
}

int32_t particle_system_action_proc(int16_t index)
{
	if (!check_map_action_parameters(
			index, particle_system_parameters, int32_t(number_of_elements(particle_system_parameters))))
		return 0;
	// A script may well name the weather of a map that has none: nothing to
	// change.
	if (!get_particle_globals())
	{
		map_action_debug_message(index, "the map has no particle system");
		return 0;
	}
	bool acted = false;
	if (map_action_has_flag(index, SWITCH_FIELD))
	{
		switch_particle_system_state();
		map_action_debug_message(index, "Switching particle system state");
		acted = true;
	}
	int32_t multiplier;
	if (get_map_action_long_parameter(index, MULTIPLIER_FIELD, _parameter_fixed, &multiplier, 0))
	{
		// Fixed point to 1/256ths; beyond a short the multiplier means no more
		// than the largest one.
		set_particle_number_multiplier(int16_t(std::clamp<int32_t>(multiplier >> 8, 0, INT16_MAX)));
		map_action_debug_message(index, "changing target particle number multiplier");
		acted = true;
	}
	return acted ? _map_action_execution_succeeded_flag : 0;
}
