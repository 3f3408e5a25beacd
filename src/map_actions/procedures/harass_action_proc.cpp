/*
 * Steers each listed unit through its own small state machine, giving orders as it goes. The
 * action's record is read back, or built from the parameters when it is missing or fails the
 * soundness check; then lost units are dropped, each remaining unit is stepped once, vitalities
 * are noted and the record is saved. Dropping comes before stepping because the steps look units
 * up without checking them. Units share the record: an item one has chosen is closed to the
 * others.
 */
#include "map_actions/procedures/harass_action_proc.h"

#include <algorithm>
#include <cstring>

#include "cseries/assertions.h"
#include "engine/map/objects.h"
#include "engine/simulation/groups/attack_ai.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/map_action_unit_orders.h"

namespace
{
constexpr tag SUBJECTS_FIELD = four_cc("subj");
constexpr tag RADIUS_FIELD = four_cc("radi");
constexpr tag PICK_UP_RANGE_FIELD = four_cc("prra");
constexpr tag RALLY_FIELD = four_cc("wayp");
constexpr tag ON_LOSS_FIELD = four_cc("casu");
constexpr tag GLOBALS_FIELD = four_cc("#glo");

constexpr int16_t ANY = int16_t(NONE);
const map_action_parameter_expectation harass_parameters[] = {{SUBJECTS_FIELD, _parameter_monster_identifier, ANY},
	{RADIUS_FIELD, _parameter_world_distance, ANY}, {PICK_UP_RANGE_FIELD, _parameter_world_distance, ANY},
	{RALLY_FIELD, _parameter_world_point2d, ANY}, {ON_LOSS_FIELD, _parameter_action_identifier, ANY},
	{GLOBALS_FIELD, _parameter_string, ANY}};

// The monster class of missile troops.
constexpr int16_t MISSILE_CLASS = 1;

// Fills the record from the parameters, with every unit idle. The results of the radius and range
// reads are ignored, so each default must be in place before its read.
bool build_harass(int16_t index, harass_globals *globals)
{
	std::memset(globals, 0, sizeof(*globals));
	globals->action_index = index;
	globals->radius = DEFAULT_HARASS_RADIUS;
	get_map_action_long_parameter(index, RADIUS_FIELD, _parameter_world_distance, &globals->radius, 0);
	globals->pick_up_range = DEFAULT_HARASS_PICK_UP_RANGE;
	get_map_action_long_parameter(index, PICK_UP_RANGE_FIELD, _parameter_world_distance, &globals->pick_up_range, 0);
	if (get_map_action_point2d_parameter(index, RALLY_FIELD, &globals->rally_point, 0))
		globals->flags |= _globals_has_waypoint_flag;
	int16_t units[MAXIMUM_HARASS_UNITS], count;
	if (!get_listed_monsters(index, SUBJECTS_FIELD, MAXIMUM_HARASS_UNITS, units, &count)) return false;
	for (int16_t n = 0; n < count; ++n)
		globals->units[n] = {units[n], get_monster_data(units[n])->identifier, 0, _harass_idle, int16_t(NONE)};
	globals->unit_count = count;
	globals->team = count > 0 ? int16_t(get_monster_data(units[0])->team_index) : int16_t(NONE);
	map_action_debug_message(index, "#%d harassing monsters active", int(count));
	return true;
}

// Drops the units that are gone, last first, running 'casu' for each.
void refresh_harass(int16_t index, harass_globals *globals)
{
	// Going backwards, the copy that closes a gap moves only entries already checked, so none is
	// skipped. With units 0 to 4 and 2 lost, 3 and 4 move down and 1 is next.
	for (int16_t n = int16_t(globals->unit_count - 1); n >= 0; --n)
	{
		const harass_unit_entry &entry = globals->units[n];
		const monster_data *monster = get_recorded_monster(entry.monster_index);
		if (monster && monster->identifier == entry.monster_identifier) continue;
		map_action_debug_message(index, "harassing unit #%d lost", int(n));
		std::copy(globals->units + n + 1, globals->units + globals->unit_count, globals->units + n);
		globals->unit_count -= 1;
		apply_to_listed_map_actions(activate_map_action, index, ON_LOSS_FIELD);
	}
	globals->team = globals->unit_count > 0 ? int16_t(get_monster_data(globals->units[0].monster_index)->team_index)
											: int16_t(NONE);
}

// Distances are to a group's centre and must be below the engagement radius: at the default of
// 20480, a group at exactly 20480 is ignored. Of groups equally near, the first in the list wins.
const spatial_group *nearest_enemy(const harass_globals &globals, const monster_data *monster, world_point2d p)
{
	const spatial_group *nearest = nullptr;
	int64_t nearest_distance = globals.radius;
	for (const spatial_group *group = get_first_spatial_group(); group; group = group->next)
	{
		if (!teams_are_enemies(monster->team_index, group->team)) continue;
		const int64_t distance = exact_distance(p, {group->x, group->y});
		if (distance < nearest_distance)
		{
			nearest = group;
			nearest_distance = distance;
		}
	}
	return nearest;
}

bool group_is_missile_troops(const spatial_group *group)
{
	return get_monster_definition(group->type)->monster_class == MISSILE_CLASS;
}

// Whether the point is inside the group's radius, reach and margin together. For a radius of 500
// and a reach of 1500 the limit is 3024 from the centre: 3023 is inside, 3024 is not.
bool within_reach(const spatial_group *group, world_point2d p)
{
	return exact_distance(p, {group->x, group->y}) - group->radius - group->reach - HARASS_REACH_MARGIN < 0;
}

void move_unit(int16_t monster_index, world_point2d point, angle facing)
{
	order_monster_to_point(SCRIPT_COMMAND_ISSUER, monster_index, point, facing);
}

void order_attack(int16_t monster_index, const spatial_group *group)
{
	attack_ai_parameters parameters;
	initialize_attack_ai_parameters(&parameters);
	parameters.x = group->x;
	parameters.y = group->y;
	parameters.radius = group->radius;
	parameters.flags &= ~_attack_ai_no_area_limit_flag;
	add_attack_ai_request(&monster_index, 1, &parameters);
}

angle bearing(world_point2d from, world_point2d to)
{
	return arctangent(pin_world_coordinate(int64_t(to.x) - from.x), pin_world_coordinate(int64_t(to.y) - from.y));
}

// Moves the unit a step of 2048, a thirty-second of a full turn, round the group, odd and even
// indices in opposite directions. An odd unit at bearing 0x4000 goes to 0x4800 and faces 0xC800,
// back at the centre.
void order_circle(int16_t monster_index, const spatial_group *group, world_point2d p)
{
	const world_point2d centre = {group->x, group->y};
	const angle theta = angle(bearing(centre, p) + ((monster_index & 1) ? HARASS_CIRCLE_STEP : -HARASS_CIRCLE_STEP));
	move_unit(monster_index, point_at_angle(centre, theta, group->radius), angle(theta - 0x8000));
}

// The point beside the group on the unit's side, square to its facing.
void order_flank(int16_t monster_index, const spatial_group *group, world_point2d p)
{
	const world_point2d centre = {group->x, group->y};
	const int64_t r =
		std::max<int64_t>(int64_t(group->radius) + group->reach + HARASS_REACH_MARGIN, HARASS_MINIMUM_FLANK_DISTANCE);
	// Which half of the circle the unit is in, relative to the group's facing. Facing 0x1000 with
	// the unit at 0x3000 gives 0x2000, so theta is 0x5000; with the unit at 0xF000 it gives
	// 0xE000, so theta is 0xD000.
	const angle side = angle(bearing(centre, p) - group->facing);
	const angle theta = angle(group->facing + (side < 0x8000 ? 0x4000 : 0xC000));
	move_unit(monster_index, point_at_angle(centre, theta, r), theta);
}

void order_rally(const harass_globals &globals, int16_t monster_index)
{
	move_unit(monster_index, globals.rally_point, 0x8000);
}

void order_pick_up(int16_t monster_index, int16_t object_index)
{
	const pick_up_command_data data = {0, 0, object_index, get_object(object_index)->identifier};
	issue_pick_up_command(SCRIPT_COMMAND_ISSUER, &data, 1, &monster_index);
}

// Picks the order by where the unit stands and returns the state that goes with it. Out of reach
// it is sent to attack; in reach it leaves the front for a flank, and from behind it closes on
// missile troops or circles others.
int16_t engage(int16_t monster_index, const spatial_group *group, world_point2d p)
{
	if (!within_reach(group, p))
	{
		order_attack(monster_index, group);
		return _harass_attacking;
	}
	// The dot product of the group's facing and the offset to the unit: positive in front,
	// negative behind. Exactly abreast gives 0 and counts as in front.
	const int64_t ahead = int64_t(cosine(group->facing)) * (int64_t(p.x) - group->x) +
		int64_t(sine(group->facing)) * (int64_t(p.y) - group->y);
	if (ahead >= 0)
	{
		order_flank(monster_index, group, p);
		return _harass_attacking;
	}
	if (group_is_missile_troops(group))
	{
		order_attack(monster_index, group);
		return _harass_closing;
	}
	order_circle(monster_index, group, p);
	return _harass_circling;
}

// The index comes from an earlier execution, so its range is checked before the lookup, and the
// object may since have been picked up or its slot used otherwise.
bool item_is_still_there(int16_t object_index)
{
	const data_array *objects = get_object_data_array();
	if (object_index < 0 || object_index >= objects->maximum_count) return false;
	const object_data *object = get_object_if_used(object_index);
	return object && object->owner == _object_is_dormant_projectile && !(object->flags & _object_invisible_flag);
}

// Gives the unit its orders and returns its next state; the caller stores it, so entry->state
// still holds the old one throughout.
int16_t run_state(harass_globals *globals, harass_unit_entry *entry)
{
	monster_data *monster = get_monster_data(entry->monster_index);
	const int16_t unit = entry->monster_index;
	const world_point2d p = get_monster_position(monster);
	const spatial_group *enemy = nearest_enemy(*globals, monster, p);
	const bool carries = monster->carried_object_index != NONE;
	const bool has_rally = (globals->flags & _globals_has_waypoint_flag) != 0;
	// Means something only with a rally point; without one it is measured from a zeroed point, and
	// each use below is behind has_rally.
	const int64_t from_rally = exact_distance(p, globals->rally_point);
	switch (entry->state)
	{
	case _harass_idle:
	{
		if (enemy) return engage(unit, enemy, p);
		if (get_monster_definition(monster->monster_definition_index)->item_kind != NONE && !carries)
			if (const int16_t item = find_harass_item(*globals, unit); item != NONE)
			{
				// Noting the item claims it: find_harass_item passes over objects that any entry
				// holds, so units later in the same pass look elsewhere.
				entry->item_object_index = item;
				order_pick_up(unit, item);
				return _harass_fetching;
			}
		if (has_rally && from_rally > HARASS_RALLY_DISTANCE)
		{
			order_rally(*globals, unit);
			return _harass_rallying;
		}
		return _harass_idle;
	}
	case _harass_fetching:
		if (enemy) return engage(unit, enemy, p);
		if (!carries)
		{
			if (!item_is_still_there(entry->item_object_index)) return _harass_idle;
			order_pick_up(unit, entry->item_object_index);
			return _harass_fetching;
		}
		if (has_rally)
		{
			if (from_rally < HARASS_RALLY_DISTANCE) return _harass_idle;
			order_rally(*globals, unit);
			return _harass_rallying;
		}
		entry->item_object_index = int16_t(NONE);
		return _harass_idle;
	case _harass_rallying:
		vassert(has_rally, "globals->flags & _globals_has_waypoint_flag");
		if (enemy) return engage(unit, enemy, p);
		if (from_rally < HARASS_RALLY_DISTANCE) return _harass_idle;
		order_rally(*globals, unit);
		return _harass_rallying;
	// Engaging anew each execution lets the unit change from attack to flank, closing or circling
	// as positions change.
	case _harass_attacking: return enemy ? engage(unit, enemy, p) : int16_t(_harass_idle);
	case _harass_closing:
		if (!enemy) return _harass_idle;
		if (!carries && !group_is_missile_troops(enemy))
		{
			order_circle(unit, enemy, p);
			return _harass_circling;
		}
		order_attack(unit, enemy);
		return _harass_closing;
	case _harass_fighting_back:
		if (!enemy) return _harass_idle;
		order_attack(unit, enemy);
		return _harass_fighting_back;
	case _harass_circling:
	{
		if (!enemy) return _harass_idle;
		if (!within_reach(enemy, p))
		{
			order_attack(unit, enemy);
			return _harass_attacking;
		}
		const object_data *object = get_monster_object(monster);
		// All three must hold: hurt since the last execution, near the group's centre, and below
		// half vitality. Of a maximum of 100, 49 passes and 50 does not.
		if (object && object->vitality < entry->last_vitality &&
			exact_distance(p, {enemy->x, enemy->y}) <= HARASS_FIGHT_BACK_DISTANCE &&
			int32_t(object->vitality) * 2 < object->maximum_vitality)
		{
			order_attack(unit, enemy);
			return _harass_fighting_back;
		}
		return _harass_circling;
	}
	default: vhalt("unit in illegal state in harass map action");
	}
	return _harass_idle;
}
}

// Run before a stored record is used: it bounds the unit count that the loops rely on and the
// states that run_state accepts. Whether the monsters still exist is left to refresh_harass.
bool harass_globals_are_sound(const harass_globals &globals, int16_t action_index)
{
	if (globals.action_index != action_index || (globals.flags & ~HARASS_FLAGS) != 0) return false;
	if (globals.unit_count < 0 || globals.unit_count > MAXIMUM_HARASS_UNITS) return false;
	return std::all_of(globals.units, globals.units + globals.unit_count,
		[](const harass_unit_entry &entry)
		{
			return entry.monster_index >= 0 && entry.state >= 0 && entry.state < NUMBER_OF_HARASS_STATES &&
				entry.item_object_index >= NONE;
		});
}

int16_t find_harass_item(const harass_globals &globals, int16_t monster_index)
{
	const monster_data *monster = get_monster_data(monster_index);
	const int16_t kind = get_monster_definition(monster->monster_definition_index)->item_kind;
	const world_point2d p = get_monster_position(monster);
	const int64_t r = globals.radius;
	const data_array *objects = get_object_data_array();
	int16_t best = int16_t(NONE);
	int best_rank = 0;
	int64_t best_distance = 0;
	for (int32_t i = 0; i < objects->count; ++i)
	{
		const object_data *object = get_object_if_used(int16_t(i));
		if (!object || (object->flags & _object_invisible_flag) || object->owner != _object_is_dormant_projectile)
			continue;
		const int64_t dx = int64_t(object->location.location.x) - p.x, dy = int64_t(object->location.location.y) - p.y;
		// The box test comes first and keeps both differences below the radius, so the squares
		// summed after it stay small however far away the object lies.
		if (dx <= -r || dx >= r || dy <= -r || dy >= r || dx * dx + dy * dy >= r * r) continue;
		if (get_projectile_definition_tag(object->owner_index) == tag(NONE)) continue;
		const projectile_definition *definition = get_projectile_definition(object->owner_index);
		if (definition->item_kind != kind) continue;
		if (std::any_of(globals.units, globals.units + globals.unit_count,
				[i](const harass_unit_entry &entry) { return entry.item_object_index == i; }))
			continue;
		const int64_t distance = integer_square_root64(uint64_t(dx * dx + dy * dy));
		if (distance >= globals.pick_up_range) continue;
		const int rank = definition->class_ == HARASS_FIRST_ITEM_CLASS ? 2
			: definition->class_ == HARASS_SECOND_ITEM_CLASS           ? 1
																	   : 0;
		// Rank comes before distance: a first-class item at 9000 beats a second-class one at 500.
		// Equal ranks go to the nearer, and a full tie to the lower index.
		if (best == NONE || rank > best_rank || (rank == best_rank && distance < best_distance))
		{
			best = int16_t(i);
			best_rank = rank;
			best_distance = distance;
		}
	}
	return best;
}

int32_t harass_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, harass_parameters, int32_t(number_of_elements(harass_parameters))))
		return 0;
	harass_globals globals;
	// A true result from the read means failure, so the record is checked only once it has been
	// read, and built only when either step fails.
	if ((get_map_action_state_record(index, GLOBALS_FIELD, int32_t(sizeof(globals)), &globals) ||
			!harass_globals_are_sound(globals, index)) &&
		!build_harass(index, &globals))
	{
		map_action_message(index, "couldn't create harass action proc globals");
		return 0;
	}
	refresh_harass(index, &globals);
	if (globals.unit_count == 0) return _map_action_finished_flag;
	for (int16_t n = 0; n < globals.unit_count; ++n)
	{
		harass_unit_entry &entry = globals.units[n];
		entry.state = run_state(&globals, &entry);
		map_action_debug_message(index, "unit %d set to state %d", int(n), int(entry.state));
	}
	// Noted after all units have been stepped, so that next time the circling state compares with
	// this execution's vitality.
	for (int16_t n = 0; n < globals.unit_count; ++n)
		if (const object_data *object = get_monster_object(get_monster_data(globals.units[n].monster_index)))
			globals.units[n].last_vitality = object->vitality;
	globals.flags |= _harass_has_run_flag;
	set_map_action_state_record(index, GLOBALS_FIELD, int32_t(sizeof(globals)), &globals);
	return 0;
}
