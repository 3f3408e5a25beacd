/*
 * Each execution takes the action's record from '#glo', or builds it from the parameters, drops
 * the units that are gone, then gives each remaining unit one step: flight from a nearby threat,
 * or a countdown that ends in a new walk. The record is stored again at the end, so countdowns
 * carry over between executions. Units must be dropped before the step loop, which reads each
 * monster's data without a check of its own. The action finishes when no unit is left.
 */
#include "map_actions/procedures/meander_action_proc.h"

#include <algorithm>
#include <cstring>

#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/map_action_unit_orders.h"

namespace
{
constexpr tag SUBJECTS_FIELD = four_cc("subj");
constexpr tag WAYPOINTS_FIELD = four_cc("wayp");
constexpr tag THREAT_FIELD = four_cc("thre");
constexpr tag THREAT_CELLS_FIELD = four_cc("tscw");
constexpr tag ON_LOSS_FIELD = four_cc("casu");
constexpr tag GLOBALS_FIELD = four_cc("#glo");

constexpr int16_t ANY = int16_t(NONE);
const map_action_parameter_expectation meander_parameters[] = {{SUBJECTS_FIELD, _parameter_monster_identifier, ANY},
	{WAYPOINTS_FIELD, _parameter_world_point2d, ANY}, {THREAT_CELLS_FIELD, _parameter_integer, ANY},
	{ON_LOSS_FIELD, _parameter_action_identifier, ANY}, {GLOBALS_FIELD, _parameter_string, ANY}};

// A threat search wider than the largest map gains nothing.
constexpr int32_t MAXIMUM_THREAT_CELLS = 1024;

bool build_meander(int16_t index, meander_globals *globals)
{
	// Clears the padding and the unused entries too, since the struct is stored whole.
	std::memset(globals, 0, sizeof(*globals));
	globals->action_index = index;
	int16_t units[MAXIMUM_MEANDER_UNITS], count;
	if (!get_listed_monsters(index, SUBJECTS_FIELD, MAXIMUM_MEANDER_UNITS, units, &count)) return false;
	count = remove_dying_monsters_from_list(units, count);
	// The identifier is kept beside the index so that a slot taken over by another monster can be
	// told apart later. A first countdown of 0 walks on the first execution, 11 on the twelfth,
	// which spreads out the first walks.
	for (int16_t n = 0; n < count; ++n)
		globals->units[n] = {
			units[n], get_monster_data(units[n])->identifier, int16_t(global_random() % MEANDER_FIRST_COUNTDOWN)};
	globals->unit_count = count;
	map_action_debug_message(index, "#%d meandering monsters active", int(count));

	// One slot more than the limit, so a list that is too long shows up as a count of 33 instead
	// of being cut to 32 unnoticed.
	world_point2d waypoints[MAXIMUM_MEANDER_WAYPOINTS + 1];
	const int32_t waypoint_count = get_map_action_parameter_array(
		index, WAYPOINTS_FIELD, _parameter_world_point2d, waypoints, MAXIMUM_MEANDER_WAYPOINTS + 1);
	if (waypoint_count > MAXIMUM_MEANDER_WAYPOINTS)
	{
		map_action_message(index, "too many waypoints in search group!");
		return false;
	}
	// Wandering needs somewhere to wander to.
	if (waypoint_count == 0)
	{
		report_map_action_parameter_error(index, "'wayp' gives no search point to wander to");
		return false;
	}
	std::copy(waypoints, waypoints + waypoint_count, globals->waypoints);
	globals->waypoint_count = int16_t(waypoint_count);
	globals->scatter = MEANDER_SCATTER;
	int32_t cells = DEFAULT_MEANDER_THREAT_CELLS;
	get_map_action_long_parameter(index, THREAT_CELLS_FIELD, _parameter_integer, &cells, 0);
	globals->threat_radius = std::clamp<int32_t>(cells, 0, MAXIMUM_THREAT_CELLS);
	return true;
}

bool load_meander(int16_t index, meander_globals *globals)
{
	// A true result means no record was read, so the soundness test looks only at a filled one. A
	// missing or unsound record is rebuilt from the parameters, with new countdowns.
	if (!get_map_action_state_record(index, GLOBALS_FIELD, int32_t(sizeof(*globals)), globals) &&
		meander_globals_are_sound(*globals, index))
		return true;
	return build_meander(index, globals);
}

// Drops the units that are gone, running 'casu' for each.
void refresh_meander(int16_t index, meander_globals *globals)
{
	// Packs the survivors towards the front in place: kept never passes n, so no entry is
	// overwritten before it is read. With the second of three units lost, the third moves to slot
	// 1.
	int16_t kept = 0;
	for (int16_t n = 0; n < globals->unit_count; ++n)
	{
		const meander_unit_entry &entry = globals->units[n];
		const monster_data *monster = get_recorded_monster(entry.monster_index);
		if (!monster || monster->identifier != entry.monster_identifier)
		{
			map_action_debug_message(index, "meandering unit #%d lost", int(n));
			apply_to_listed_map_actions(activate_map_action, index, ON_LOSS_FIELD);
			continue;
		}
		globals->units[kept++] = entry;
	}
	globals->unit_count = kept;
}

// Gives an offset from -scatter to scatter - 1: with a scatter of 2560, a draw of 6000 leaves 880
// and gives -1680. The scatter must be above 0, or the remainder divides by zero.
int32_t scatter_offset(int32_t scatter)
{
	return int32_t(int64_t(global_random()) % (int64_t(scatter) * 2) - scatter);
}

void wander(int16_t index, const meander_globals &globals, meander_unit_entry *entry)
{
	const monster_data *monster = get_monster_data(entry->monster_index);
	const world_point2d from = get_monster_position(monster);
	// The remainder needs at least one waypoint, which both building and the soundness check
	// ensure.
	const world_point2d waypoint = globals.waypoints[global_random() % uint32_t(globals.waypoint_count)];
	const int32_t dx = scatter_offset(globals.scatter);
	const int32_t dy = scatter_offset(globals.scatter);
	const world_point2d target = {
		pin_world_coordinate(int64_t(waypoint.x) + dx), pin_world_coordinate(int64_t(waypoint.y) + dy)};
	order_monster_to_point(map_action_command_issuer(index), entry->monster_index, target, NONE);
	entry->countdown = meander_countdown(exact_distance(from, target), monster->speed, global_random());
}
}

// unit_count is tested before it bounds the scan of the entries at the end. A stored countdown is
// never negative, because the step that takes one below 0 replaces it with a new wait.
bool meander_globals_are_sound(const meander_globals &globals, int16_t action_index)
{
	if (globals.action_index != action_index) return false;
	if (globals.unit_count < 0 || globals.unit_count > MAXIMUM_MEANDER_UNITS) return false;
	if (globals.waypoint_count < 1 || globals.waypoint_count > MAXIMUM_MEANDER_WAYPOINTS) return false;
	if (globals.scatter <= 0 || globals.threat_radius < 0 || globals.threat_radius > MAXIMUM_THREAT_CELLS) return false;
	return std::all_of(globals.units, globals.units + globals.unit_count,
		[](const meander_unit_entry &entry) { return entry.monster_index >= 0 && entry.countdown >= 0; });
}

int16_t meander_countdown(int64_t distance, int16_t speed, uint32_t random)
{
	if (speed <= 0) return INT16_MAX;
	// With distance 5120 and speed 40, l is 5120 / 1280 + 2 = 6, and the wait is 3 to 5
	// executions. The lower bound of 2 keeps l / 2 at 1 or more, so the remainder never divides by
	// zero.
	const int64_t l = std::clamp<int64_t>(distance / (int64_t(speed) * 32) + 2, 2, INT16_MAX);
	return int16_t(l / 2 + int64_t(random) % (l / 2));
}

int16_t find_meander_threat(world_point2d point, int16_t team, int32_t cells)
{
	const int32_t width = get_mesh_width(), height = get_mesh_height();
	if (width <= 0 || height <= 0) return int16_t(NONE);
	point = clamp_point_to_mesh(point);
	const int32_t cx = point.x >> MESH_CELL_SHIFT, cy = point.y >> MESH_CELL_SHIFT;
	// The search covers a square of cells cut off at the map's edges: with cx 1, cells 3 and width
	// 64, x runs from 0 to 4.
	const int32_t x0 = std::max(0, cx - cells), x1 = std::min(width - 1, cx + cells);
	const int32_t y0 = std::max(0, cy - cells), y1 = std::min(height - 1, cy + cells);
	int16_t nearest = int16_t(NONE);
	int64_t nearest_distance = 0;
	for (int32_t y = y0; y <= y1; ++y)
		for (int32_t x = x0; x <= x1; ++x)
		{
			// Guards the list walk against a damaged chain.
			int32_t steps = 0;
			for (int16_t object_index = get_mesh_cell(x, y)->object_list_head;
				 object_index != NONE && steps < MAXIMUM_OBJECTS_PER_MAP; ++steps)
			{
				const object_data *object = get_object_if_present(object_index);
				if (!object) break;
				// Taken before the filters, so that their continue moves on to the next object.
				object_index = object->next_object;
				if (object->owner != _object_is_unit || (object->flags & _object_invisible_flag)) continue;
				const monster_data *monster = get_recorded_monster(object->owner_index);
				if (!monster || monster->team_index == team || (monster->extra_flags & _monster_is_hidden_flag))
					continue;
				const int64_t distance =
					exact_distance(point, {object->location.location.x, object->location.location.y});
				// The NONE test lets the first candidate in whatever its distance; on a tie the
				// one found earlier stays.
				if (nearest == NONE || distance < nearest_distance)
				{
					nearest = object->owner_index;
					nearest_distance = distance;
				}
			}
		}
	return nearest;
}

int32_t meander_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, meander_parameters, int32_t(number_of_elements(meander_parameters))))
		return 0;
	meander_globals globals;
	if (!load_meander(index, &globals))
	{
		map_action_message(index, "couldn't create globals");
		return 0;
	}
	refresh_meander(index, &globals);
	if (globals.unit_count == 0) return _map_action_finished_flag;
	const bool flees = map_action_has_flag(index, THREAT_FIELD);
	for (int16_t n = 0; n < globals.unit_count; ++n)
	{
		meander_unit_entry &entry = globals.units[n];
		const monster_data *monster = get_monster_data(entry.monster_index);
		const world_point2d position = get_monster_position(monster);
		const int16_t threat =
			flees ? find_meander_threat(position, monster->team_index, globals.threat_radius) : int16_t(NONE);
		if (threat == NONE)
		{
			if (--entry.countdown < 0) wander(index, globals, &entry);
			continue;
		}
		const world_point2d from = get_monster_position(get_monster_data(threat));
		// The vector from threat to unit points away from the threat: a unit at x 1000 and a
		// threat at x 400 with equal y give (600, 0).
		const angle away = arctangent(
			pin_world_coordinate(int64_t(position.x) - from.x), pin_world_coordinate(int64_t(position.y) - from.y));
		order_monster_to_point(
			SCRIPT_COMMAND_ISSUER, entry.monster_index, point_at_angle(position, away, MEANDER_FLIGHT_DISTANCE), NONE);
		// Once no threat is near, the next execution takes this below 0 and the unit wanders at
		// once.
		entry.countdown = 0;
	}
	set_map_action_state_record(index, GLOBALS_FIELD, int32_t(sizeof(globals)), &globals);
	return 0;
}
