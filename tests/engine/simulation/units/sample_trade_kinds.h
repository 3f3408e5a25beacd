// The sample map's two unit kinds set up for a trade: the warriors' and the
// archers' palette entries on the local team (team 0), tradable when asked,
// at the given point costs, and the last warrior marker hidden (a place a
// trade may fill).
#pragma once

#include <cstdint>

#include "engine/map/markers.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/units/unit_definitions.h"

struct sample_trade_kinds
{
	marker_palette_entry *warriors = nullptr, *archers = nullptr;
	int16_t warrior = 0, archer = 0; // their unit definitions
};

// False when the open map lacks the entries or a unit marker.
inline bool set_up_sample_trade_kinds(
	bool tradable, int16_t warrior_cost, int16_t archer_cost, sample_trade_kinds *kinds)
{
	kinds->warriors = get_marker_palette_entry(_marker_unit, 0);
	kinds->archers = get_marker_palette_entry(_marker_unit, 1);
	if (!kinds->warriors || !kinds->archers) return false;
	kinds->archers->team_index = 0;
	if (tradable)
	{
		kinds->warriors->flags |= _unit_palette_tradable_flag;
		kinds->archers->flags |= _unit_palette_tradable_flag;
	}
	kinds->warrior = kinds->warriors->definition_index;
	kinds->archer = kinds->archers->definition_index;
	get_monster_definition(get_unit_definition(kinds->warrior)->monster_definition_index)->point_cost = warrior_cost;
	get_monster_definition(get_unit_definition(kinds->archer)->monster_definition_index)->point_cost = archer_cost;
	marker_data *last_warrior = nullptr;
	marker_iterator markers;
	marker_iterator_new(&markers, _marker_unit, 0, int16_t(NONE));
	while (marker_data *marker = marker_iterator_next(&markers)) last_warrior = marker;
	if (!last_warrior) return false;
	last_warrior->flags |= _unit_marker_hidden_flag;
	return true;
}
