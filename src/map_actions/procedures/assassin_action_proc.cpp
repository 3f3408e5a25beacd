/*
 * Runs a small group of units one pass per call, keeping its state between calls in a record
 * stored with the action. A pass loads or rebuilds that record, brings in units whose delay has
 * run out, drops the ones that are gone, gives each present unit an order, and stores the record
 * again. The refresh must come before the orders, because move_assassin uses each entry's monster
 * index without checking it. The action finishes when no entry is left or the record cannot be
 * built.
 */
#include "map_actions/procedures/assassin_action_proc.h"

#include <algorithm>
#include <cstring>

#include "cseries/assertions.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monster_ownership.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/map_action_unit_orders.h"

namespace
{
constexpr tag SUBJECTS_FIELD = four_cc("subj");
constexpr tag DELAY_FIELD = four_cc("dela");
constexpr tag RADIUS_FIELD = four_cc("radi");
constexpr tag COUNTER_FIELD = four_cc("fedu");
constexpr tag GLOBALS_FIELD = four_cc("#glo");

constexpr int16_t ANY = int16_t(NONE);
// The '#glo' field is listed beside the script's own fields because the procedure stores its state
// under that name in the same action.
const map_action_parameter_expectation assassin_parameters[] = {{SUBJECTS_FIELD, _parameter_monster_identifier, ANY},
	{DELAY_FIELD, _parameter_integer, ANY}, {RADIUS_FIELD, _parameter_world_distance, ANY},
	{COUNTER_FIELD, _parameter_integer, ANY}, {GLOBALS_FIELD, _parameter_string, ANY}};

// Reads element 0 only. The fallback stands in for a value that cannot be read, not for a stored
// zero, which is returned as it is.
int32_t read_value(int16_t index, tag field_name, int16_t type, int32_t fallback)
{
	int32_t value;
	return get_map_action_long_parameter(index, field_name, type, &value, 0) ? value : fallback;
}

// Fills a fresh record from the script's parameters. One unknown identifier fails the whole build,
// and the caller then finishes the action without storing anything.
bool build_assassins(int16_t index, assassin_globals *globals)
{
	// Clearing the record first gives every entry a counter of 0 and leaves no stray bytes in what
	// is stored later.
	std::memset(globals, 0, sizeof(*globals));
	globals->action_index = index;
	globals->radius = read_value(index, RADIUS_FIELD, _parameter_world_distance, DEFAULT_ASSASSIN_RADIUS);
	globals->counter_start = read_value(index, COUNTER_FIELD, _parameter_integer, DEFAULT_ASSASSIN_COUNTER);
	const int32_t delay = read_value(index, DELAY_FIELD, _parameter_integer, 0);
	int16_t identifiers[MAXIMUM_ASSASSIN_UNITS];
	const int16_t count = int16_t(get_map_action_parameter_array(
		index, SUBJECTS_FIELD, _parameter_monster_identifier, identifiers, MAXIMUM_ASSASSIN_UNITS));
	for (int16_t n = 0; n < count; ++n)
	{
		if (!monster_identifier_is_known(identifiers[n]))
		{
			report_map_action_parameter_error(index, "'subj' #%d names no unit of the map", int(identifiers[n]));
			return false;
		}
		assassin_unit_entry &entry = globals->units[n];
		entry.monster_index = int16_t(NONE);
		entry.monster_identifier = identifiers[n];
		// The remainder keeps the dividend's sign: a negative 'dela' waits as its size.
		entry.entry_delay = delay != 0 ? int16_t(std::min<int64_t>(int64_t(global_random()) % delay, INT16_MAX)) : 0;
	}
	globals->unit_count = count;
	map_action_debug_message(index, "#%d assassin monsters active", int(count));
	return true;
}

// A stored record is used only when the read returns zero and the record passes the soundness
// test. Otherwise the group is built anew from 'subj', with newly drawn delays.
bool load_assassins(int16_t index, assassin_globals *globals)
{
	if (!get_map_action_state_record(index, GLOBALS_FIELD, int32_t(sizeof(*globals)), globals) &&
		assassin_globals_are_sound(*globals, index))
		return true;
	return build_assassins(index, globals);
}

// Brings waiting units in and drops those that are gone; the team of the last
// one left.
int16_t refresh_assassins(assassin_globals *globals)
{
	int16_t kept = 0, team = int16_t(NONE);
	for (int16_t n = 0; n < globals->unit_count; ++n)
	{
		// Works on a copy and packs the kept entries to the front. `kept` never passes `n`, so no
		// entry is overwritten before it has been read.
		assassin_unit_entry entry = globals->units[n];
		if (entry.entry_delay == 0)
		{
			if (entry.monster_index == NONE)
				entry.monster_index = activate_monster_marker(entry.monster_identifier, int16_t(NONE));
			const monster_data *monster = get_recorded_monster(entry.monster_index);
			// The identifier is compared as well because the index alone could by now lead to a
			// different unit. An entry whose marker gave no usable unit is dropped here too.
			if (!monster || monster->identifier != entry.monster_identifier) continue;
			team = monster->team_index;
		}
		globals->units[kept++] = entry;
	}
	globals->unit_count = kept;
	return team;
}

// A null pointer means that no such group was found, and its distance then means nothing.
// Distances run to the group's edge, not its centre.
struct assassin_choices
{
	const spatial_supergroup *solo = nullptr;
	int64_t solo_distance = 0;
	const spatial_supergroup *crowd = nullptr;
	int64_t crowd_distance = 0;
};

// One walk over the supergroups finds the nearest enemy with fewer than two members and the
// nearest larger one. A group 5000 away with radius 1000 counts as 4000, and the value is negative
// inside the radius. On a tie the earlier group stays.
assassin_choices choose_enemies(world_point2d p, int16_t team)
{
	assassin_choices choices;
	for (const spatial_supergroup *group = get_first_spatial_supergroup(); group; group = group->next)
	{
		if (!teams_are_enemies(team, group->team)) continue;
		const int64_t distance = exact_distance(p, {group->x, group->y}) - group->radius;
		if (group->member_count < 2)
		{
			if (!choices.solo || distance < choices.solo_distance)
			{
				choices.solo = group;
				choices.solo_distance = distance;
			}
		}
		else if (!choices.crowd || distance < choices.crowd_distance)
		{
			choices.crowd = group;
			choices.crowd_distance = distance;
		}
	}
	return choices;
}

// About 1024 world units of arc further round the circle, the other way round
// for odd unit slots.
world_point2d evasion_point(int16_t monster_index, world_point2d p, world_point2d centre, int64_t radius)
{
	// 1608 / 256 is about two pi. 0x4000000 is 1024 times 0x10000, so the quotient is the angle,
	// in 0x10000ths of a circle, that spans 1024 units of arc. For radius 4096 the circumference
	// is 25728 and the arc 2608.
	const int64_t circumference = (radius * 1608) / 256;
	int64_t arc = circumference > 0 ? 0x4000000 / circumference : 0;
	if (monster_index & 1) arc = -arc;
	const angle theta = angle(
		arctangent(pin_world_coordinate(int64_t(p.x) - centre.x), pin_world_coordinate(int64_t(p.y) - centre.y)) + arc);
	return point_at_angle(centre, theta, radius);
}

// Picks one order for a unit that is on the map: circle a near crowd, attack the nearest loner, or
// walk towards a crowd that is still far off. With no enemy group at all the unit gets no order.
void move_assassin(int16_t index, assassin_globals *globals, int16_t n, int16_t team)
{
	assassin_unit_entry &entry = globals->units[n];
	const world_point2d p = get_monster_position(get_monster_data(entry.monster_index));
	const assassin_choices choices = choose_enemies(p, team);
	const spatial_supergroup *solo = choices.solo, *crowd = choices.crowd;
	bool evade = false;
	if (crowd && choices.crowd_distance < ASSASSIN_EVADE_DISTANCE)
	{
		if (!solo)
			evade = true;
		else if (choices.solo_distance > choices.crowd_distance)
		{
			// The dot product is positive when crowd and loner lie less than a quarter turn apart
			// as seen from the unit. With the unit at (0, 0) and the loner at (5000, 0), a crowd
			// at (3000, 1000) gives 15000000 and is evaded; one at (-3000, 0) gives a negative
			// value and the attack goes on.
			const int64_t dot = (int64_t(solo->x) - p.x) * (int64_t(crowd->x) - p.x) +
				(int64_t(solo->y) - p.y) * (int64_t(crowd->y) - p.y);
			evade = dot > 0;
		}
	}
	if (evade)
	{
		const int64_t radius = int64_t(crowd->radius) + ASSASSIN_EVADE_DISTANCE;
		order_monster_to_point(SCRIPT_COMMAND_ISSUER, entry.monster_index,
			evasion_point(entry.monster_index, p, {crowd->x, crowd->y}, radius), NONE);
	}
	else if (solo)
	{
		vassert(solo, "solo_enemy_supergroup");
		// A representative that is gone leaves the unit to the next pass.
		if (get_recorded_monster(solo->first_unit))
		{
			const target_command_data data = {0};
			issue_target_command(index, &data, 1, &entry.monster_index, 1, &solo->first_unit);
		}
	}
	else if (crowd)
	{
		// The clamp fits the start value into 16 bits, so 40000 becomes 32767, and keeps it from
		// going negative, which the soundness test would refuse.
		entry.counter = int16_t(std::clamp<int32_t>(globals->counter_start, 0, INT16_MAX));
		order_monster_to_point(SCRIPT_COMMAND_ISSUER, entry.monster_index, {crowd->x, crowd->y}, NONE);
	}
	else
		map_action_debug_message(index, "assassin unit #%d idle", int(n));
	// Also runs in the pass that set the counter, so a start of 20 is stored as 19. The test stops
	// it at 0.
	if (entry.counter != 0) entry.counter -= 1;
}
}

// The unit count is checked before the entries because it bounds the walk over them. A negative
// delay is refused since counting down would lead it away from zero.
bool assassin_globals_are_sound(const assassin_globals &globals, int16_t action_index)
{
	if (globals.action_index != action_index) return false;
	if (globals.unit_count < 0 || globals.unit_count > MAXIMUM_ASSASSIN_UNITS) return false;
	return std::all_of(globals.units, globals.units + globals.unit_count,
		[](const assassin_unit_entry &entry)
		{ return entry.entry_delay >= 0 && entry.counter >= 0 && entry.monster_index >= NONE; });
}

// Bad parameters return 0 without finishing, while a failed build or an empty group finishes the
// action. The early returns leave the stored record untouched.
int32_t assassin_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, assassin_parameters, int32_t(number_of_elements(assassin_parameters))))
		return 0;
	assassin_globals globals;
	if (!load_assassins(index, &globals))
	{
		map_action_message(index, "couldn't create globals");
		return _map_action_finished_flag;
	}
	vassert(index == globals.action_index, "action_index==globals.action_index");
	const int16_t team = refresh_assassins(&globals);
	if (globals.unit_count == 0) return _map_action_finished_flag;
	for (int16_t n = 0; n < globals.unit_count; ++n)
	{
		assassin_unit_entry &entry = globals.units[n];
		// A delay of 3 is counted down in three passes; the refresh of the fourth brings the unit
		// in, and it gets its first order in that same pass.
		if (entry.entry_delay != 0)
			entry.entry_delay -= 1;
		else
			move_assassin(index, &globals, n, team);
	}
	globals.flags |= _assassin_after_first_pass_flag;
	// All changes so far were made to a local copy, so this store has to come last for the next
	// pass to see them.
	set_map_action_state_record(index, GLOBALS_FIELD, int32_t(sizeof(globals)), &globals);
	return 0;
}
