/*
 * Turns commands given to groups of units into orders in each unit's record. The group functions
 * work out a destination, target or point for each unit and pass it to one of the three setters;
 * the pick-up order writes the record itself. An accepted order replaces the one before it: the
 * unit's flags are masked, the new ones raised and the body's order flag cleared. A formation move
 * also stores a group serial, slot and facing in its units, and a later move reads them to decide
 * whether the slots can stay. Unit lists must fit the command's identifier limit, which sizes the
 * local arrays.
 */
#include "engine/simulation/units/monster_orders.h"

#include <algorithm>
#include <cstring>

#include "cseries/formatting.h"
#include "engine/map/mesh.h"
#include "engine/map/objects.h"
#include "engine/simulation/groups/formations.h"
#include "engine/simulation/units/monster_ownership.h"
#include "engine/simulation/units/monster_queries.h"

namespace
{
enum : uint32_t
{
	// The body's flag that an order clears (the unit simulation reads it).
	_object_order_pending_flag = 0x800000,

	// An order first ANDs the unit's flags with its keep mask, which drops bits left by the order
	// before, then ORs in its set flags. A new unit flag that must outlive orders of every kind
	// needs its bit in all of these keep masks.
	WAYPOINT_KEEP_MASK = 0x7F07B162,
	// Keeps all that WAYPOINT_KEEP_MASK keeps and five bits more, so a unit can be sent off
	// without losing its attack state.
	WAYPOINT_KEEP_ATTACK_STATE_MASK = 0x7F27B17F,
	WAYPOINT_SET_FLAGS = 0x1022,
	TARGET_KEEP_MASK = 0x7F07BF6F,
	TARGET_NEW_FLAGS = 0x8020,
	// Applied only when the target changes: it drops three bits that TARGET_KEEP_MASK lets
	// through, so a repeated order on the same target leaves them alone.
	TARGET_NEW_KEEP_MASK = 0xDFFEFEFF,
	TARGET_SET_FLAGS = 0x0F,
	ATTACK_LOCATION_KEEP_MASK = 0x7F06BF77,
	ATTACK_LOCATION_SET_FLAGS = 0x8037,
	PICK_UP_KEEP_MASK = 0x7F07FF62,
	PICK_UP_SET_FLAGS = 0x4022
};

// Target and pick-up orders clear both options, so neither carries over from an earlier move.
constexpr uint16_t ORDER_OPTION_EXTRA_FLAGS = _monster_ignores_models_flag | _monster_runs_flag;

void clear_body_order_flag(const monster_data *monster)
{
	if (object_data *object = get_monster_object(monster)) object->flags &= ~uint32_t(_object_order_pending_flag);
}

// Works in 64 bits because map distances overflow 32 when squared: 50000 apart on one axis already
// gives 2,500,000,000.
int64_t squared_distance(const world_point2d &a, const world_point2d &b)
{
	int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
	return dx * dx + dy * dy;
}

// A mesh cell is 512 units wide, so a map 64 cells wide allows x from 0 to 32767. The lower bound
// of 0 on the limits keeps std::clamp valid for a mesh of no size, where the upper limit would
// otherwise be -1.
world_point2d clamp_to_map(world_point2d point)
{
	int32_t right = std::max(0, get_mesh_width() * 512 - 1), bottom = std::max(0, get_mesh_height() * 512 - 1);
	return {std::clamp(point.x, 0, right), std::clamp(point.y, 0, bottom)};
}

// Pairs a sort key with a list position, so that the position survives the sort and leads back to
// the unsorted list.
struct keyed_slot
{
	int64_t key;
	int16_t slot;
};

// Compares instead of subtracting, since the difference of two 64-bit keys need not fit the int
// that heap_sort expects.
int compare_keys_largest_first(const void *a, const void *b)
{
	int64_t ka = static_cast<const keyed_slot *>(a)->key, kb = static_cast<const keyed_slot *>(b)->key;
	return ka > kb ? -1 : (ka < kb ? 1 : 0);
}

world_point2d position_of(int16_t monster_index)
{
	return get_monster_position(get_monster_data(monster_index));
}

// The nearest unit of the list not yet taken; the first in list order on ties.
int16_t nearest_untaken(const world_point2d &point, const int16_t *units, int16_t count, uint32_t taken)
{
	// The result is a position in `units`, not a unit index, and stays NONE once every position is
	// taken. Each position is one bit of the 32-bit mask, so a list can't be longer than 32.
	int16_t best = int16_t(NONE);
	int64_t best_distance = 0;
	for (int16_t i = 0; i < count; ++i)
	{
		if (taken & (1u << i)) continue;
		int64_t distance = squared_distance(point, position_of(units[i]));
		if (best == NONE || distance < best_distance)
		{
			best = i;
			best_distance = distance;
		}
	}
	return best;
}
}

object_data *get_monster_object(const monster_data *monster)
{
	return get_object_if_present(monster->object_index);
}

world_point2d get_monster_position(const monster_data *monster)
{
	const object_data *object = get_monster_object(monster);
	return object ? world_point2d{object->location.location.x, object->location.location.y} : world_point2d{0, 0};
}

// The array needs room for MAXIMUM_WAYPOINTS_PER_MONSTER points, since the centre is written
// behind the last one: a route of two becomes three, with the centre at index 2.
int16_t close_movement_route(int16_t flags, const world_point2d *centre, world_point2d *waypoints, int16_t count)
{
	if (!(flags & _movement_returns_to_centre_flag)) return count;
	if (count == MAXIMUM_WAYPOINTS_PER_MONSTER) count -= 1;
	waypoints[count] = *centre;
	return int16_t(count + 1);
}

void compute_movement_destinations(const movement_command_data *data, int16_t player_index, const int16_t *units,
	int16_t count, const world_point2d *waypoints, int16_t waypoint_count,
	world_point2d destinations[MAXIMUM_WAYPOINTS_PER_MONSTER][MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND],
	angle facings[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND])
{
	vassert(waypoint_count >= 0 && waypoint_count <= MAXIMUM_WAYPOINTS_PER_MONSTER,
		"waypoint_count>=0 && waypoint_count<=MAXIMUM_WAYPOINTS_PER_MONSTER");
	world_point2d centre;
	// The group's centre is the reference for the whole move: it gives the final facing when the
	// command has none, and the offsets that units keep outside a formation.
	compute_monster_group_center(count, units, &centre);
	angle final_facing;
	if (data->flags & _movement_has_final_facing_flag)
		final_facing = data->facing;
	else
	{
		vassert(waypoint_count > 0, "waypoint_count>0");
		const world_point2d &last = waypoints[waypoint_count - 1];
		final_facing = arctangent(last.x - centre.x, last.y - centre.y);
	}
	if (data->flags & _movement_in_formation_flag)
	{
		vassert(waypoint_count > 0, "waypoint_count>0");
		for (int16_t i = 0; i < waypoint_count; ++i)
		{
			// With a single waypoint the formation takes the final facing. On longer routes it
			// turns at each waypoint: along the leg that led there when the flag is set, otherwise
			// towards the next waypoint, with the last one keeping the final facing.
			angle facing = final_facing;
			if (waypoint_count >= 2)
			{
				world_point2d start, end;
				if (data->flags & _movement_facings_follow_incoming_leg_flag)
				{
					// No leg leads to the first waypoint, so the direction from it to the last
					// waypoint stands in.
					start = waypoints[i == 0 ? 0 : i - 1];
					end = waypoints[i == 0 ? waypoint_count - 1 : i];
					facing = arctangent(end.x - start.x, end.y - start.y);
				}
				else if (i + 1 < waypoint_count)
				{
					start = waypoints[i];
					end = waypoints[i + 1];
					facing = arctangent(end.x - start.x, end.y - start.y);
				}
			}
			// Destinations are kept per waypoint, but the same facings array is passed each time,
			// so what the caller finds in it was left by the last waypoint.
			build_formation(
				player_index, data->formation_index, &waypoints[i], destinations[i], facings, facing, count);
		}
	}
	else
	{
		// Every unit is shifted by the same vector, which keeps the group's shape. With the centre
		// at (1000, 1000) and a waypoint at (5000, 5000), a unit at (1100, 900) goes to (5100,
		// 4900).
		for (int16_t j = 0; j < count; ++j)
		{
			world_point2d position = position_of(units[j]);
			for (int16_t i = 0; i < waypoint_count; ++i)
				destinations[i][j] = {int32_t(int64_t(position.x) + waypoints[i].x - centre.x),
					int32_t(int64_t(position.y) + waypoints[i].y - centre.y)};
			facings[j] = final_facing;
		}
	}
	// Formation slots and offsets can both fall outside the map even when the waypoint lies
	// inside, so clamping comes last and covers both branches.
	for (int16_t i = 0; i < waypoint_count; ++i)
		for (int16_t j = 0; j < count; ++j) destinations[i][j] = clamp_to_map(destinations[i][j]);
}

// True when the units can keep the slots they have: they share one group serial, every slot is
// below `count`, and on average they turn by no more than 0x4000. An empty list counts as
// unchanged.
bool formation_is_unchanged(const int16_t *units, int16_t count, const angle *facings)
{
	if (count <= 0) return true;
	const monster_data *first = get_monster_data(units[0]);
	int32_t sum = 0;
	for (int16_t j = 0; j < count; ++j)
	{
		const monster_data *monster = get_monster_data(units[j]);
		if (monster->formation_group != first->formation_group || monster->formation_slot < 0 ||
			monster->formation_slot >= count)
			return false;
		// Dividing each term first builds the average as it goes. Two units turning by 0x5000 and
		// 0x2000 add 0x2800 and 0x1000, so the sum of 0x3800 still passes.
		sum += absolute_angle_difference(monster->formation_facing, facings[j]) / count;
		if (sum > 0x4000) return false;
	}
	return true;
}

void set_monster_waypoints(
	int16_t monster_index, int16_t waypoint_count, const world_point2d *waypoints, int16_t flags, angle final_facing)
{
	vassert(waypoint_count >= 0 && waypoint_count <= MAXIMUM_WAYPOINTS_PER_MONSTER,
		"waypoint_count>=0 && waypoint_count<=MAXIMUM_WAYPOINTS_PER_MONSTER");
	monster_data *monster = get_monster_data(monster_index);
	// A unit already standing on its only waypoint is left as it is, so whatever order it had
	// before stays in force. Longer routes aren't tested, even if they start where the unit
	// stands.
	if (waypoint_count == 1)
	{
		const object_data *object = get_monster_object(monster);
		if (object && object->location.location.x == waypoints[0].x && object->location.location.y == waypoints[0].y)
			return;
	}
	clear_body_order_flag(monster);
	// Only a move that gives up the attack state also drops the ignore-models option; otherwise
	// the option of the running attack stays.
	if (flags & _movement_keeps_attack_state_flag)
		monster->flags &= WAYPOINT_KEEP_ATTACK_STATE_MASK;
	else
	{
		monster->flags &= WAYPOINT_KEEP_MASK;
		monster->extra_flags &= uint16_t(~_monster_ignores_models_flag);
	}
	monster->flags |= WAYPOINT_SET_FLAGS;
	monster->waypoint_index = 0;
	monster->waypoint_count = int8_t(waypoint_count);
	monster->final_facing = final_facing;
	// The path belonged to the old route, so the unit must not go on following it.
	monster->path_index = int16_t(NONE);
	for (int16_t i = 0; i < waypoint_count; ++i) monster->waypoints[i] = waypoints[i];
	// A route loops only with at least two waypoints, and back and forth is a variant of looping,
	// so its flag is not raised alone.
	if ((flags & _movement_facings_follow_incoming_leg_flag) && waypoint_count > 1)
	{
		monster->flags |= _monster_has_looped_waypoints_flag;
		if (flags & _movement_goes_back_and_forth_flag)
			monster->flags |= _monster_has_back_and_forth_looped_waypoints_flag;
	}
	if (flags & _movement_runs_flag)
		monster->extra_flags |= _monster_runs_flag;
	else
		monster->extra_flags &= uint16_t(~_monster_runs_flag);
}

// Gives the unit a target, or takes its target away when the index is NONE. Either way the route
// is dropped. A unit committed to an attack ignores the order, and so does one that is retaliating
// against a valid target if the caller asks for that.
void set_monster_target(int16_t monster_index, int16_t target_flags, int16_t target_index)
{
	monster_data *monster = get_monster_data(monster_index);
	if (monster->extra_flags & _monster_attack_committed_flag) return;
	const uint32_t retaliating = _monster_has_valid_target_index_flag | _monster_is_retaliating_flag;
	if ((target_flags & _target_spares_retaliating_flag) && (monster->flags & retaliating) == retaliating) return;
	// Has to be worked out before the flags and the target index are overwritten below. It lets a
	// repeated order refresh the flags without marking the target as new.
	bool same_target =
		(monster->flags & _monster_has_valid_target_index_flag) && monster->target_monster_index == target_index;
	clear_body_order_flag(monster);
	monster->flags &= TARGET_KEEP_MASK;
	monster->extra_flags &= uint16_t(~ORDER_OPTION_EXTRA_FLAGS);
	if (target_index != NONE)
	{
		if (!same_target)
		{
			monster->flags |= TARGET_NEW_FLAGS;
			monster->flags &= TARGET_NEW_KEEP_MASK;
		}
		monster->flags |= TARGET_SET_FLAGS;
		if (target_flags & _target_prefers_ranged_attack_flag) monster->flags |= _monster_prefers_ranged_attack_flag;
		if (target_flags & _target_sets_0x800000_flag)
			monster->flags |= _monster_flag_0x800000;
		else
			monster->flags &= ~uint32_t(_monster_flag_0x800000);
	}
	else
		monster->flags &= ~uint32_t(_monster_has_valid_target_index_flag);
	monster->target_monster_index = target_index;
	monster->waypoint_count = 0;
}

void set_monster_attack_location(int16_t monster_index, const world_point3d *point, int16_t flags)
{
	monster_data *monster = get_monster_data(monster_index);
	if (monster->extra_flags & _monster_attack_committed_flag) return;
	const uint32_t attacking = _monster_has_target_flag | _monster_targets_location_flag;
	bool wants_0x800000 = (flags & _attack_location_sets_0x800000_flag) != 0;
	bool wants_ignore_models = (flags & _attack_location_ignores_models_flag) != 0;
	// Repeating the same order must not restart the attack. The point's x and y and both options
	// decide this; the height is not compared.
	if ((monster->flags & attacking) == attacking && monster->target_point.x == point->x &&
		monster->target_point.y == point->y && ((monster->flags & _monster_flag_0x800000) != 0) == wants_0x800000 &&
		((monster->extra_flags & _monster_ignores_models_flag) != 0) == wants_ignore_models)
		return;
	monster->target_point = {point->x, point->y};
	monster->target_point_z = int16_t(point->z);
	clear_body_order_flag(monster);
	monster->flags = (monster->flags & ATTACK_LOCATION_KEEP_MASK) | ATTACK_LOCATION_SET_FLAGS;
	// The keep mask has just removed this bit, so it is raised again only on request.
	if (wants_0x800000) monster->flags |= _monster_flag_0x800000;
	if (wants_ignore_models)
		monster->extra_flags |= _monster_ignores_models_flag;
	else
		monster->extra_flags &= uint16_t(~_monster_ignores_models_flag);
	monster->extra_flags &= uint16_t(~_monster_runs_flag);
	monster->waypoint_count = 0;
}

// Sends the whole group at one target, the one nearest to the group's centre. Ties go to the
// target listed first.
void attack_nearest_target(
	int16_t flags, int16_t aggressor_count, int16_t target_count, const int16_t *aggressors, const int16_t *targets)
{
	world_point2d centre;
	compute_monster_group_center(aggressor_count, aggressors, &centre);
	int16_t chosen = int16_t(NONE);
	int64_t chosen_distance = 0;
	for (int16_t i = 0; i < target_count; ++i)
	{
		world_point2d position = position_of(targets[i]);
		int64_t dx = int64_t(position.x) - centre.x, dy = int64_t(position.y) - centre.y;
		// A cheap box test per axis, with the limit itself outside: a target 30719 away along x
		// still counts, one 30720 away does not.
		if (dx <= -MAXIMUM_NEAREST_TARGET_DISTANCE || dx >= MAXIMUM_NEAREST_TARGET_DISTANCE ||
			dy <= -MAXIMUM_NEAREST_TARGET_DISTANCE || dy >= MAXIMUM_NEAREST_TARGET_DISTANCE)
			continue;
		int64_t distance = dx * dx + dy * dy;
		if (chosen == NONE || distance < chosen_distance)
		{
			chosen = targets[i];
			chosen_distance = distance;
		}
	}
	const uint32_t busy = _monster_has_valid_target_index_flag | _monster_targets_location_flag;
	for (int16_t i = 0; i < aggressor_count; ++i)
	{
		if ((flags & _target_spares_busy_flag) && (get_monster_data(aggressors[i])->flags & busy)) continue;
		// When no target was near enough, `chosen` is still NONE, and this call then clears the
		// aggressors' targets and routes.
		set_monster_target(aggressors[i], flags, chosen);
	}
}

// Spreads aggressors over the targets as evenly as possible, the nearest targets getting the extra
// ones. At least one target is required, since otherwise the loop below would never use up its
// aggressors; order_monsters_to_target checks that.
void assign_targets_to_aggressors(
	int16_t flags, int16_t aggressor_count, int16_t target_count, const int16_t *aggressors, const int16_t *targets)
{
	world_point2d centre;
	compute_monster_group_center(aggressor_count, aggressors, &centre);
	keyed_slot sorted[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
	for (int16_t i = 0; i < target_count; ++i) sorted[i] = {squared_distance(position_of(targets[i]), centre), i};
	heap_sort(sorted, unsigned(target_count), sizeof(keyed_slot), compare_keys_largest_first);

	int16_t remaining_list[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
	int16_t remaining = 0;
	// Busy units are sorted out first, so the even split counts only those that will really get a
	// target.
	const uint32_t busy = _monster_has_valid_target_index_flag | _monster_targets_location_flag;
	for (int16_t i = 0; i < aggressor_count; ++i)
		if (!(flags & _target_spares_busy_flag) || !(get_monster_data(aggressors[i])->flags & busy))
			remaining_list[remaining++] = aggressors[i];
	uint32_t taken = 0;
	int16_t left = remaining;
	while (left > 0)
	{
		// Targets are sorted farthest first, so starting late skips the farthest. With 8
		// aggressors and 3 targets, two full passes use 6, and the third starts at 1 and serves
		// the two nearest targets. With 3 aggressors and 5 targets, the single pass starts at 2
		// and the two farthest get nobody.
		for (int16_t p = int16_t(std::max(0, target_count - left)); p < target_count && left > 0; ++p)
		{
			int16_t target = targets[sorted[p].slot];
			// The target picks its aggressor, not the other way round, so far targets choose
			// before near ones. While `left` is above zero an untaken aggressor exists, which is
			// what the assertion relies on.
			int16_t closest = nearest_untaken(position_of(target), remaining_list, remaining, taken);
			vassert(closest != NONE, "closest_aggressor_monster_array_index!=NONE");
			taken |= 1u << closest;
			left -= 1;
			set_monster_target(remaining_list[closest], flags, target);
		}
	}
}

void order_monsters_to_move(const movement_command_data *data, int16_t player_index, const int16_t *units,
	int16_t count, const world_point2d *route, int16_t route_count)
{
	if (count <= 0) return;
	world_point2d waypoints[MAXIMUM_WAYPOINTS_PER_MONSTER];
	// Closing the route may add or replace a waypoint, and the caller's route is read-only.
	std::copy(route, route + route_count, waypoints);
	world_point2d centre;
	compute_monster_group_center(count, units, &centre);
	int16_t waypoint_count = close_movement_route(data->flags, &centre, waypoints, route_count);

	world_point2d destinations[MAXIMUM_WAYPOINTS_PER_MONSTER][MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
	angle facings[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
	compute_movement_destinations(data, player_index, units, count, waypoints, waypoint_count, destinations, facings);

	// slot_units[j]: the list position of the unit that takes slot j.
	int16_t slot_units[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
	// Outside a formation, destination j was computed from unit j's own place, so the units stay
	// paired with their list positions.
	for (int16_t j = 0; j < count; ++j) slot_units[j] = j;
	if (data->flags & _movement_in_formation_flag)
	{
		if (formation_is_unchanged(units, count, facings))
		{
			// Each unit returns to the slot it holds, so nobody crosses the formation. This needs
			// the stored slots to be distinct, as the assignment below hands them out.
			for (int16_t j = 0; j < count; ++j) slot_units[get_monster_data(units[j])->formation_slot] = j;
		}
		else
		{
			bool single_line = formation_is_single_line(player_index, data->formation_index, count);
			int16_t serial = next_formation_serial();
			keyed_slot keys[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
			for (int16_t j = 0; j < count; ++j)
			{
				// Slots are filled in order of their distance from the group's present centre,
				// measured at the first waypoint. Normally the farthest slot chooses its unit
				// first; for a single line the negated key makes the nearest slot first.
				int64_t key = squared_distance(destinations[0][j], centre);
				keys[j] = {single_line ? -key : key, j};
			}
			heap_sort(keys, unsigned(count), sizeof(keyed_slot), compare_keys_largest_first);
			uint32_t taken = 0;
			for (int16_t k = 0; k < count; ++k)
			{
				int16_t slot = keys[k].slot;
				int16_t closest = nearest_untaken(destinations[0][slot], units, count, taken);
				vassert(closest != NONE, "closest_monster_array_index!=NONE");
				taken |= 1u << closest;
				get_monster_data(units[closest])->formation_slot = slot;
				slot_units[slot] = closest;
			}
			for (int16_t j = 0; j < count; ++j)
			{
				monster_data *monster = get_monster_data(units[j]);
				monster->formation_group = serial;
				// Stored by list position, not by slot, because formation_is_unchanged compares
				// them the same way.
				monster->formation_facing = facings[j];
			}
		}
	}
	for (int16_t j = 0; j < count; ++j)
	{
		world_point2d unit_route[MAXIMUM_WAYPOINTS_PER_MONSTER];
		for (int16_t i = 0; i < waypoint_count; ++i) unit_route[i] = destinations[i][j];
		set_monster_waypoints(units[slot_units[j]], waypoint_count, unit_route, data->flags, facings[j]);
	}
}

// Turns each unit's place around the pivot by the command's angle and turns its facing by the same
// amount.
void order_monsters_to_rotate(const rotation_command_data *data, const int16_t *units, int16_t count)
{
	const world_point2d pivot = {data->x, data->y};
	for (int16_t i = 0; i < count; ++i)
	{
		monster_data *monster = get_monster_data(units[i]);
		world_point2d reference;
		angle facing;
		// A unit under way is turned from the waypoint it is heading for, not from where it
		// stands, so successive rotations add up. The index is checked because it is used to read
		// the waypoint array.
		if (monster->waypoint_count > 0 && monster->waypoint_index >= 0 &&
			monster->waypoint_index < MAXIMUM_WAYPOINTS_PER_MONSTER)
		{
			reference = monster->waypoints[monster->waypoint_index];
			facing = monster->final_facing;
		}
		else
		{
			reference = get_monster_position(monster);
			const object_data *object = get_monster_object(monster);
			facing = object ? object->location.facing : angle(0);
		}
		angle new_facing = angle(facing + data->angle);
		// Group and slot are left alone, so the next formation move compares its facings with the
		// turned one and may keep the slots.
		monster->formation_facing = new_facing;
		int64_t distance = distance2d(&pivot, &reference);
		angle heading = angle(arctangent(reference.x - pivot.x, reference.y - pivot.y) + data->angle);
		// Sine and cosine are scaled by 0x4000, hence the division. A place 300 from the pivot
		// whose turned heading has cosine 0 and sine 0x4000 lands at the pivot's x and 300 above
		// its y value.
		world_point2d destination = clamp_to_map({int32_t(pivot.x + cosine(heading) * distance / 0x4000),
			int32_t(pivot.y + sine(heading) * distance / 0x4000)});
		// A route of several waypoints shrinks to this single one.
		set_monster_waypoints(units[i], 1, &destination, data->flags, new_facing);
	}
}

void order_monsters_to_target(const target_command_data *data, const int16_t *aggressors, int16_t aggressor_count,
	const int16_t *targets, int16_t target_count)
{
	if (aggressor_count <= 0 || target_count <= 0) return;
	if (data->flags & _target_nearest_flag)
		attack_nearest_target(data->flags, aggressor_count, target_count, aggressors, targets);
	else
		assign_targets_to_aggressors(data->flags, aggressor_count, target_count, aggressors, targets);
}

void order_monsters_to_attack_location(const attack_location_command_data *data, const int16_t *units, int16_t count)
{
	const world_point3d point = {data->x, data->y, data->z};
	for (int16_t i = 0; i < count; ++i) set_monster_attack_location(units[i], &point, data->flags);
}

void order_monsters_to_pick_up(const pick_up_command_data *data, const int16_t *units, int16_t count)
{
	for (int16_t i = 0; i < count; ++i)
	{
		// An object that is gone, or that this unit may not take, is no order.
		if (!monster_can_pick_up_object(units[i], data->object_index, data->object_identifier)) continue;
		monster_data *monster = get_monster_data(units[i]);
		clear_body_order_flag(monster);
		monster->flags = (monster->flags & PICK_UP_KEEP_MASK) | PICK_UP_SET_FLAGS;
		monster->extra_flags &= uint16_t(~ORDER_OPTION_EXTRA_FLAGS);
		// The identifier is stored with the index because the slot may hold another object by the
		// time the unit arrives; monster_pick_up_object_within_reach compares both.
		monster->pick_up_object_index = data->object_index;
		monster->pick_up_object_identifier = data->object_identifier;
		monster->waypoint_count = 0;
	}
}
