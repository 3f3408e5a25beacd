/*
 * One execution turns the stored legion_state into orders in three steps: gather_legion fills the
 * unit list and strengths, update_legion_line picks the enemy supergroups and sets the legion's
 * point and facing, and order_legion settles hold or attack and orders each group. The order
 * matters, since every step reads what the one before left in the state or in the working data.
 * The state is a local copy of the '#glo' record, so its changes last only once legion_action_proc
 * writes it back. Legions affect one another through that record too: ask_legion_to_attack sets a
 * flag in an ally's stored copy.
 */
#include "map_actions/procedures/legion_action_proc.h"

#include <algorithm>
#include <cstring>

#include "cseries/assertions.h"
#include "engine/map/objects.h"
#include "engine/simulation/groups/formations.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "engine/simulation/units/monster_queries.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/map_action_unit_orders.h"
#include "map_actions/procedures/scripted_army_orders.h"

namespace
{
constexpr tag LINE_FIELD = four_cc("line");
constexpr tag CIRCLE_FIELD = four_cc("circ");
constexpr tag CENTRE_FIELD = four_cc("cent");
constexpr tag FACING_FIELD = four_cc("faci");
constexpr tag COUNT_FIELD = four_cc("coun");
constexpr tag GROUP_CENTRE_FIELD = four_cc("grce");
constexpr tag GROUP_FACING_FIELD = four_cc("grfa");
constexpr tag GROUP_FORMATION_FIELD = four_cc("grfo");
constexpr tag GROUP_GUARDS_FIELD = four_cc("grgd");
constexpr tag GROUP_UNITS_FIELD = four_cc("grun");
constexpr tag VIEW_RANGE_FIELD = four_cc("vira");
// Element 0 is the edge distance at which a holding legion may start to attack, element 1 the one
// within which an attacking legion stays attacking.
constexpr tag ATTACK_RANGE_FIELD = four_cc("atra");
constexpr tag RATIO_FIELD = four_cc("pora");
constexpr tag LOSS_FIELD = four_cc("vide");
constexpr tag STRONGER_DISTANCE_FIELD = four_cc("podt");
constexpr tag ALLIES_FIELD = four_cc("alli");
constexpr tag FALLBACK_FIELD = four_cc("fall");
constexpr tag ACTIVATE_ON_ATTACK_FIELD = four_cc("acat");
constexpr tag DEACTIVATE_ON_ATTACK_FIELD = four_cc("deat");
constexpr tag ACTIVATE_ON_HOLD_FIELD = four_cc("acmo");
constexpr tag DEACTIVATE_ON_HOLD_FIELD = four_cc("demo");
constexpr tag SUBJECTS_FIELD = four_cc("subj");
// Holds the raw bytes of legion_state, so a change to the struct's layout changes the meaning of
// records already stored.
constexpr tag STATE_FIELD = four_cc("#glo");

constexpr int16_t LISTS = MAXIMUM_MAP_ACTION_LIST_COUNT;
const map_action_parameter_expectation legion_parameters[] = {{LINE_FIELD, _parameter_world_point2d, int16_t(NONE)},
	{CENTRE_FIELD, _parameter_world_point2d, int16_t(NONE)}, {FACING_FIELD, _parameter_angle, int16_t(NONE)},
	{COUNT_FIELD, _parameter_integer, int16_t(NONE)}, {GROUP_CENTRE_FIELD, _parameter_world_point2d, int16_t(NONE)},
	{GROUP_FACING_FIELD, _parameter_angle, int16_t(NONE)}, {GROUP_FORMATION_FIELD, _parameter_integer, int16_t(NONE)},
	{GROUP_GUARDS_FIELD, _parameter_integer, int16_t(NONE)},
	{GROUP_UNITS_FIELD, _parameter_action_identifier, int16_t(NONE)},
	{VIEW_RANGE_FIELD, _parameter_world_distance, int16_t(NONE)},
	{ATTACK_RANGE_FIELD, _parameter_world_distance, int16_t(NONE)}, {RATIO_FIELD, _parameter_fixed, int16_t(NONE)},
	{LOSS_FIELD, _parameter_fixed, int16_t(NONE)}, {STRONGER_DISTANCE_FIELD, _parameter_world_distance, int16_t(NONE)},
	{ALLIES_FIELD, _parameter_action_identifier, LISTS}, {FALLBACK_FIELD, _parameter_action_identifier, LISTS},
	{ACTIVATE_ON_ATTACK_FIELD, _parameter_action_identifier, LISTS},
	{DEACTIVATE_ON_ATTACK_FIELD, _parameter_action_identifier, LISTS},
	{ACTIVATE_ON_HOLD_FIELD, _parameter_action_identifier, LISTS},
	{DEACTIVATE_ON_HOLD_FIELD, _parameter_action_identifier, LISTS}, {STATE_FIELD, _parameter_string, int16_t(NONE)}};

bool point_is_on_mesh(world_point2d point)
{
	// A point counts as on the mesh when clamping leaves it unchanged.
	world_point2d clamped = clamp_point_to_mesh(point);
	return clamped.x == point.x && clamped.y == point.y;
}

int64_t dot(int64_t ax, int64_t ay, int64_t bx, int64_t by)
{
	return ax * bx + ay * by;
}

// The group's place and facing in the layout standing at the legion's point
// with the legion's facing.
world_point2d group_point(const legion_state &state, const legion_group &group)
{
	// The stored offset is in the layout's frame, so it is turned by the legion's facing before it
	// is added. This undoes the turn build_legion made, and the clamp keeps a group's place on the
	// mesh when the legion stands near its edge.
	int64_t x, y;
	turn_offset(group.offset_x, group.offset_y, angle(state.facing), &x, &y);
	return clamp_point_to_mesh(offset_point(state.current_point, x, y));
}

// The record keeps the layout's facing less the group's; the group turns with
// the legion, so it faces the legion's facing less that difference.
angle group_facing(const legion_state &state, const legion_group &group)
{
	// The 16-bit arithmetic wraps round the full circle. With a layout facing of 1000 and a group
	// facing of 3000 the stored difference is -2000, and a legion facing of 500 then gives 500 +
	// 2000 = 2500, still 2000 past the legion.
	return angle(uint16_t(state.facing - uint16_t(group.facing_offset)));
}

// Where on the line a threat leaves the legion: the point of the segment
// nearest the threat's centre, or, when that lies within the threat's reach,
// the point nearer the start where the reach circle crosses the line. False
// when that crossing lies before the start (the line is overrun).
bool hold_point_on_line(const legion_state &state, world_point2d centre, int64_t reach, world_point2d *point)
{
	// For example, take a line from (0, 0) to (10000, 0), a threat centred on (8000, 600) and a
	// reach of 1000. The nearest point (8000, 0) is 600 away, so it is too close. The foot is
	// 8000, the way back is the root of 1000000 - 360000 = 800, and the held point becomes (7200,
	// 0).
	const world_point2d start = state.line_start, end = state.line_end;
	const int64_t lx = int64_t(end.x) - start.x, ly = int64_t(end.y) - start.y;
	const int64_t length_squared = dot(lx, ly, lx, ly);
	const int64_t cx = int64_t(centre.x) - start.x, cy = int64_t(centre.y) - start.y;
	// A line without length offers one place to stand and would make the divisions below divide by
	// zero.
	if (length_squared == 0)
	{
		*point = start;
		return exact_distance(start, centre) >= reach;
	}
	const int64_t projection = dot(cx, cy, lx, ly);
	// Clamping to the squared length keeps the nearest point between the two ends, and dividing by
	// that same square afterwards avoids a root.
	const int64_t t = std::clamp<int64_t>(projection, 0, length_squared);
	const world_point2d nearest = {pin_world_coordinate(start.x + lx * t / length_squared),
		pin_world_coordinate(start.y + ly * t / length_squared)};
	if (exact_distance(nearest, centre) >= reach)
	{
		*point = nearest;
		return true;
	}
	// The foot of the perpendicular, in distance along the line from the start.
	const int64_t length = integer_square_root64(uint64_t(length_squared));
	// The foot comes from the unclamped projection, so it may lie beyond either end. That is
	// needed for a threat centred past the line's end, whose circle must still be crossed at the
	// right place.
	const int64_t foot = length ? projection / length : 0;
	const int64_t perpendicular_squared = std::max<int64_t>(dot(cx, cy, cx, cy) - foot * foot, 0);
	// Rounding in the root can push either difference slightly below zero, so both are held at 0
	// before they are used as squares.
	const int64_t back = integer_square_root64(uint64_t(std::max<int64_t>(reach * reach - perpendicular_squared, 0)));
	const int64_t along = foot - back;
	if (along < 0)
	{
		*point = start;
		return false;
	}
	*point = {pin_world_coordinate(start.x + lx * along / length), pin_world_coordinate(start.y + ly * along / length)};
	return true;
}

void apply_lists_on_change(int16_t index, int16_t new_state)
{
	if (new_state == _legion_attacking)
	{
		// This marks the allies' stored records, and each ally acts on the mark when it next
		// executes.
		apply_to_listed_map_actions(ask_legion_to_attack, index, ALLIES_FIELD);
		// Deactivation comes before activation, so an action named in both lists ends with the
		// activation. The same order holds for the lists below.
		apply_to_listed_map_actions(deactivate_map_action, index, DEACTIVATE_ON_ATTACK_FIELD);
		apply_to_listed_map_actions(activate_map_action, index, ACTIVATE_ON_ATTACK_FIELD);
	}
	else
	{
		apply_to_listed_map_actions(deactivate_map_action, index, DEACTIVATE_ON_HOLD_FIELD);
		apply_to_listed_map_actions(activate_map_action, index, ACTIVATE_ON_HOLD_FIELD);
	}
}

bool read_integer(int16_t index, tag field_name, int16_t type, int32_t element, int32_t *value)
{
	return get_map_action_long_parameter(index, field_name, type, value, element);
}
} // namespace

bool legion_state_is_sound(const legion_state &state, int16_t index)
{
	// A record that carries another action's index is refused, as is one with a bit outside the
	// known flags.
	if (state.action_index != index || (state.flags & ~uint32_t(LEGION_RECORD_FLAGS)) != 0) return false;
	if (state.state != _legion_holding && state.state != _legion_attacking) return false;
	// The count is checked before the loop because it bounds the indexing of the groups array.
	if (state.group_count < 0 || state.group_count > MAXIMUM_LEGION_GROUPS) return false;
	if (!point_is_on_mesh(state.current_point) || !point_is_on_mesh(state.line_start) ||
		!point_is_on_mesh(state.line_end))
		return false;
	for (int32_t n = 0; n < state.group_count; ++n)
	{
		// The values checked here are later used as indices or compared as enumerators. The unit
		// count, first unit and centre are left out because gather_legion works them out afresh
		// before anything reads them.
		const legion_group &group = state.groups[n];
		if (!get_recorded_map_action(group.unit_container)) return false;
		if (group.guarded_group < NONE || group.guarded_group >= state.group_count) return false;
		if (group.formation_index < 0 || group.formation_index >= MAXIMUM_NUMBER_OF_FORMATIONS) return false;
		if (group.last_order_kind != _legion_order_move && group.last_order_kind != _legion_order_attack) return false;
		if (group.last_facing < 0 || group.last_facing > 0xFFFF) return false;
	}
	return true;
}

bool build_legion(int16_t index, legion_state *state)
{
	// Zeroing clears the executed flag, so a rebuilt legion goes through its first execution
	// again: it starts at the line's start, takes its current vitality as the baseline and orders
	// every group that has units.
	std::memset(state, 0, sizeof(*state));
	state->action_index = index;
	state->state = _legion_holding;
	state->view_range = DEFAULT_LEGION_VIEW_RANGE;
	state->attack_range = DEFAULT_LEGION_ATTACK_RANGE;
	state->keep_attacking_range = DEFAULT_LEGION_KEEP_ATTACKING_RANGE;
	state->ratio_threshold = 2 * FIXED_ONE;
	state->loss_threshold = FIXED_ONE;
	state->stronger_target_distance = DEFAULT_LEGION_STRONGER_TARGET_DISTANCE;
	int32_t value;
	if (read_integer(index, VIEW_RANGE_FIELD, _parameter_world_distance, 0, &value)) state->view_range = value;
	if (read_integer(index, ATTACK_RANGE_FIELD, _parameter_world_distance, 0, &value)) state->attack_range = value;
	// Keeping this range larger than the attack range, as the defaults do with 14336 against
	// 10240, stops a legion from switching back and forth while its target stays near the limit.
	if (read_integer(index, ATTACK_RANGE_FIELD, _parameter_world_distance, 1, &value))
		state->keep_attacking_range = value;
	if (read_integer(index, RATIO_FIELD, _parameter_fixed, 0, &value)) state->ratio_threshold = value;
	if (read_integer(index, LOSS_FIELD, _parameter_fixed, 0, &value)) state->loss_threshold = value;
	if (read_integer(index, STRONGER_DISTANCE_FIELD, _parameter_world_distance, 0, &value))
		state->stronger_target_distance = value;

	world_point2d line[2];
	if (get_map_action_parameter_array(index, LINE_FIELD, _parameter_world_point2d, line, 2) != 2)
	{
		map_action_message(index, "missing or incomplete line parameter");
		return false;
	}
	// The line is where the units stand: inside the map's cells.
	state->line_start = state->current_point = clamp_point_to_mesh(line[0]);
	state->line_end = clamp_point_to_mesh(line[1]);
	if (map_action_has_flag(index, CIRCLE_FIELD))
	{
		state->flags |= _legion_circle_flag;
		state->circle_radius = uint16_t(std::min<int64_t>(exact_distance(state->line_start, state->line_end), 0xFFFF));
	}

	int32_t count;
	if (!read_integer(index, COUNT_FIELD, _parameter_integer, 0, &count))
	{
		map_action_message(index, "missing group count");
		return false;
	}
	if (count < 0 || count > MAXIMUM_LEGION_GROUPS)
	{
		map_action_message(index, "invalid group count");
		return false;
	}

	// Without a layout facing or centre of its own, the layout takes those of group 0, which then
	// gets a zero offset. If group 0 has none either, zeros stand in.
	int16_t reference_facing = 0;
	if (!get_map_action_short_parameter(index, FACING_FIELD, _parameter_angle, &reference_facing, 0))
		get_map_action_short_parameter(index, GROUP_FACING_FIELD, _parameter_angle, &reference_facing, 0);
	world_point2d reference_centre = {0, 0};
	if (!get_map_action_point2d_parameter(index, CENTRE_FIELD, &reference_centre, 0))
		get_map_action_point2d_parameter(index, GROUP_CENTRE_FIELD, &reference_centre, 0);
	const angle reference = angle(uint16_t(reference_facing));
	// Together with the formula below this turns world offsets back by the reference facing, and
	// the shift by 14 removes the scale of the sine and cosine. With a reference of a quarter
	// turn, a group 1000 away along y gets the offset (1000, 0), which is straight ahead in the
	// layout's frame.
	const int64_t c = cosine(reference), s = sine(reference);

	for (int32_t n = 0; n < count; ++n)
	{
		legion_group &group = state->groups[n];
		const char *error = nullptr;
		bool stop = false;
		// A group without a facing of its own keeps the layout's, which makes its difference 0.
		int16_t facing = reference_facing;
		get_map_action_short_parameter(index, GROUP_FACING_FIELD, _parameter_angle, &facing, n);
		group.facing_offset = int16_t(uint16_t(reference_facing) - uint16_t(facing));
		group.formation_index = 1;
		if (read_integer(index, GROUP_FORMATION_FIELD, _parameter_integer, n, &value))
			group.formation_index = std::clamp<int32_t>(value, 0, MAXIMUM_NUMBER_OF_FORMATIONS - 1);
		world_point2d centre;
		if (get_map_action_point2d_parameter(index, GROUP_CENTRE_FIELD, &centre, n))
		{
			const int64_t dx = int64_t(centre.x) - reference_centre.x, dy = int64_t(centre.y) - reference_centre.y;
			group.offset_x = pin_world_coordinate((c * dx + s * dy) >> 14);
			group.offset_y = pin_world_coordinate((c * dy - s * dx) >> 14);
		}
		else if (count != 1)
		{
			// A lone group may omit its centre: its offset stays zero and it stands on the
			// legion's point. Among several groups the place would be unknown, so the list ends
			// here.
			error = "centerpoint";
			stop = true;
		}
		group.guarded_group = NONE;
		if (!stop && read_integer(index, GROUP_GUARDS_FIELD, _parameter_integer, n, &value))
		{
			// NONE is accepted as a plain way to say that the group guards nothing. An index out
			// of range is reported, but the group stays in as one without a guard duty.
			if (value >= NONE && value < count)
				group.guarded_group = value;
			else
				error = "guard dependency index";
		}
		int16_t container_identifier;
		if (!stop)
		{
			group.unit_container = get_map_action_short_parameter(
									   index, GROUP_UNITS_FIELD, _parameter_action_identifier, &container_identifier, n)
				? find_map_action_by_identifier(container_identifier)
				: int16_t(NONE);
			if (group.unit_container == NONE)
			{
				error = "unit container";
				stop = true;
			}
		}
		if (error) map_action_message(index, "group #%d/#%d has missing or invalid %s", int(n), int(count), error);
		// A group that can't be used ends the list but doesn't fail the build. With a count of 4
		// and no unit container for group #2, groups #0 and #1 remain and the group count is 2.
		if (stop) break;
		state->group_count = n + 1;
	}
	// A guard of a group left out guards nothing.
	for (int32_t n = 0; n < state->group_count; ++n)
		if (state->groups[n].guarded_group >= state->group_count) state->groups[n].guarded_group = NONE;
	map_action_debug_message(index, "initialized");
	return true;
}

void gather_legion(legion_state *state, legion_working_data *data)
{
	// The units of all groups share one array, each group owning the run from first_unit for
	// unit_count entries, so the groups must be gathered in order.
	data->unit_count = 0;
	data->total_vitality = 0;
	data->target = data->threat = nullptr;
	data->target_edge = 0;
	int64_t strength = 0;
	for (int32_t n = 0; n < state->group_count; ++n)
	{
		legion_group &group = state->groups[n];
		group.first_unit = data->unit_count;
		group.unit_count = 0;
		group.centre = {0, 0};
		int16_t listed[MAXIMUM_LEGION_UNITS], count = 0;
		// The array's limit is shared, so earlier groups can leave less room, or none, for later
		// ones. A group whose list can't be read is treated as empty and gets no orders.
		const int16_t room = int16_t(MAXIMUM_LEGION_UNITS - data->unit_count);
		if (room > 0 && !get_listed_monsters(group.unit_container, SUBJECTS_FIELD, room, listed, &count)) count = 0;
		for (int16_t m = 0; m < count; ++m)
		{
			const monster_data *monster = get_monster_data(listed[m]);
			// Dying units are dropped here so that they add neither strength nor vitality and
			// receive no orders.
			if (monster->action == _monster_action_dying) continue;
			data->units[data->unit_count++] = listed[m];
			if (const object_data *body = get_object_if_used(monster->object_index))
				data->total_vitality += std::max<int16_t>(body->vitality, 0);
		}
		group.unit_count = int16_t(data->unit_count - group.first_unit);
		if (group.unit_count > 0)
		{
			compute_monster_group_center(group.unit_count, data->units + group.first_unit, &group.centre);
			strength += sum_monster_strength(data->units + group.first_unit, group.unit_count);
		}
	}
	state->own_strength = int32_t(std::min<int64_t>(strength, INT32_MAX));
	// The recorded vitality moves only on the first execution or when a loss is noticed, so slow
	// losses add up. With a threshold of 65536 the margin is 256: from a recorded 2000, a total of
	// 1750 passes unnoticed, while 1700 raises the flag and becomes the new baseline. The flag
	// drops on the next execution without another such loss.
	const int64_t total = data->total_vitality;
	if (!(state->flags & _legion_executed_flag))
		state->recorded_vitality = int32_t(std::min<int64_t>(total, INT32_MAX));
	else if (total + (int64_t(state->loss_threshold) >> 8) < state->recorded_vitality)
	{
		state->flags |= _legion_taking_losses_flag;
		state->recorded_vitality = int32_t(total);
	}
	else
		state->flags &= ~uint32_t(_legion_taking_losses_flag);
	// The first unit speaks for the whole legion's team.
	data->team = data->unit_count ? int16_t(get_monster_data(data->units[0])->team_index) : int16_t(NONE);
}

void update_legion_line(legion_state *state, legion_working_data *data)
{
	if (!(state->flags & _legion_executed_flag)) state->current_point = state->line_start;
	const world_point2d current = state->current_point;
	int64_t threat_score = 0;
	data->threat = data->target = nullptr;
	for (const spatial_supergroup *supergroup = get_first_spatial_supergroup(); supergroup;
		 supergroup = supergroup->next)
	{
		// Supergroups without strength are passed over, so they become neither threat nor target.
		if (!teams_are_enemies(data->team, supergroup->team) || supergroup->strength == 0) continue;
		const world_point2d centre = {supergroup->x, supergroup->y};
		int64_t d = exact_distance(current, centre);
		if (dot(supergroup->velocity.x, supergroup->velocity.y, int64_t(centre.x) - current.x,
				int64_t(centre.y) - current.y) < 0)
			d *= 2;
		if (d >= state->view_range) continue;
		// The threat, which decides where the legion stands, is the supergroup with the smallest
		// distance less reach. The target, which decides whether it attacks, is chosen separately
		// and may be another one.
		if (!data->threat || d - supergroup->reach < threat_score)
		{
			data->threat = supergroup;
			threat_score = d - supergroup->reach;
		}
		const int64_t edge = d - supergroup->radius;
		// A stronger supergroup may take over although its edge is farther, within the allowance.
		// With a target edge of 3000 and an allowance of 2048, a stronger one at 4500 replaces it,
		// and later ones are then compared with 4500.
		if (!data->target || edge < data->target_edge ||
			(supergroup->strength > data->target->strength &&
				edge < data->target_edge + state->stronger_target_distance))
		{
			data->target = supergroup;
			data->target_edge = edge;
		}
	}

	world_point2d point;
	angle facing;
	bool overrun = false;
	if (!data->threat)
	{
		// With nothing in view the legion moves out to the far end of its line.
		point = state->line_end;
		facing = direction_between(state->line_start, state->line_end);
	}
	else if (state->flags & _legion_circle_flag)
	{
		// The first supergroup in view becomes both threat and target, so the target is set
		// whenever there is a threat. A circle is never overrun, because its radius doesn't depend
		// on the threat's reach.
		facing = direction_between(state->line_start, {data->target->x, data->target->y});
		point = clamp_point_to_mesh(
			point_at_angle(state->line_start, facing, exact_distance(state->line_start, state->line_end)));
	}
	else
	{
		const world_point2d centre = {data->threat->x, data->threat->y};
		overrun = !hold_point_on_line(*state, centre, data->threat->reach, &point);
		facing = direction_between(point, centre);
	}
	if (overrun)
		state->flags |= _legion_overrun_flag;
	else
		state->flags &= ~uint32_t(_legion_overrun_flag);

	// The range follows the state before this execution's decision, as order_legion runs later. A
	// target edge of 12000 is out of range for a holding legion under the defaults but in range
	// for one already attacking.
	const int64_t range = state->state == _legion_attacking ? state->keep_attacking_range : state->attack_range;
	if (data->target && data->target_edge < range)
		state->flags |= _legion_target_in_range_flag;
	else
		state->flags &= ~uint32_t(_legion_target_in_range_flag);

	// Once attacking, the legion never gives ground along its line.
	if (state->state == _legion_attacking &&
		dot(int64_t(point.x) - current.x, int64_t(point.y) - current.y, int64_t(state->line_end.x) - current.x,
			int64_t(state->line_end.y) - current.y) < 1)
		return;
	// An attacking legion that would stand still or go back has returned above and keeps its
	// facing as well as its point. The flags are set before that return, so they are up to date
	// either way.
	state->current_point = point;
	state->facing = uint16_t(facing);
}

bool enemy_near_point(const legion_state *, const legion_working_data *data, world_point2d point, int64_t limit)
{
	// Walks the spatial groups, not the supergroups that update_legion_line uses, and stops at the
	// first hostile edge strictly inside the limit.
	for (const spatial_group *group = get_first_spatial_group(); group; group = group->next)
		if (teams_are_enemies(data->team, group->team) && distance_to_group_edge(point, *group) < limit) return true;
	return false;
}

void order_legion(legion_state *state, legion_working_data *data)
{
	const int16_t old_state = state->state;
	switch (old_state)
	{
	case _legion_holding:
		// A request, losses or an overrun start an attack whatever the odds. Otherwise the target
		// must be in range and the strength ratio above the threshold, which by default means more
		// than twice the target's strength.
		if ((state->flags & (_legion_asked_to_attack_flag | _legion_taking_losses_flag | _legion_overrun_flag)) ||
			((state->flags & _legion_target_in_range_flag) && data->target &&
				strength_ratio(state->own_strength, data->target->strength, INT64_MAX) > state->ratio_threshold))
			state->state = _legion_attacking;
		break;
	case _legion_attacking:
		// An attack that began without a target in range therefore lasts one execution, unless one
		// comes within the keep-attacking range by the next.
		if (!(state->flags & _legion_target_in_range_flag)) state->state = _legion_holding;
		break;
	default: assertion(state->state == _legion_holding || state->state == _legion_attacking);
	}
	const bool changed = state->state != old_state;
	if (changed) apply_lists_on_change(state->action_index, state->state);

	const bool first = !(state->flags & _legion_executed_flag);
	for (int32_t n = 0; n < state->group_count; ++n)
	{
		legion_group &group = state->groups[n];
		if (group.unit_count <= 0) continue;
		world_point2d point = group_point(*state, group);
		const angle facing = group_facing(*state, group);
		// This relies on the state and order enumerators sharing values: holding equals move and
		// attacking equals attack.
		int16_t kind = state->state;
		if (state->state == _legion_attacking && group.guarded_group != NONE &&
			state->groups[group.guarded_group].unit_count > 0)
		{
			// A guard follows the group it guards by that group's drift from its ordered place. If
			// the guarded group was sent to (5000, 2000) and its centre is now at (5300, 2000),
			// the guard's place shifts by 300 along x. A guard whose charge has no units left
			// attacks like the others.
			const legion_group &guarded = state->groups[group.guarded_group];
			point = clamp_point_to_mesh(offset_point(point, int64_t(guarded.centre.x) - guarded.last_point.x,
				int64_t(guarded.centre.y) - guarded.last_point.y));
			const int64_t limit = group.last_order_kind == _legion_order_attack ? LEGION_GUARD_ATTACKING_DISTANCE
																				: LEGION_GUARD_NEAR_DISTANCE;
			kind = enemy_near_point(state, data, point, limit) ? _legion_order_attack : _legion_order_move;
		}
		bool reorder = false;
		// The last place and facing change only when a limit is passed, so small shifts add up:
		// moves of 400 each bring an order at the third, when 1200 exceeds 1024. The first
		// execution must order regardless, since the zeroed values describe no real order.
		if (first || absolute_angle_difference(facing, angle(group.last_facing)) > LEGION_REORDER_FACING ||
			exact_distance(point, group.last_point) > LEGION_REORDER_DISTANCE)
		{
			group.last_facing = facing;
			group.last_point = point;
			reorder = true;
		}
		// A group coming back from an attack needs a movement order even if its place hasn't
		// changed, as its last order was to fight.
		if (changed || (group.last_order_kind == _legion_order_attack && kind == _legion_order_move)) reorder = true;
		const int16_t *units = data->units + group.first_unit;
		// Attacks are requested on every execution, whereas movement is ordered only when
		// something has changed.
		if (kind == _legion_order_attack)
			request_attack_around(units, group.unit_count, state->current_point, state->keep_attacking_range);
		else if (reorder)
		{
			movement_command_data command = {};
			command.flags = _movement_in_formation_flag | _movement_has_final_facing_flag;
			command.formation_index = int16_t(group.formation_index);
			command.facing = uint16_t(group.last_facing);
			issue_movement_in_batches(SCRIPT_COMMAND_ISSUER, command, units, group.unit_count, &group.last_point, 1);
		}
		group.last_order_kind = kind;
	}
	// Cleared in either state, so a request that arrives during an attack is used up and can't
	// start another one later.
	state->flags &= ~uint32_t(_legion_asked_to_attack_flag);
}

void ask_legion_to_attack(int16_t index)
{
	if (index == NONE) return;
	// The type is checked first because the bytes below are read as a legion_state.
	if (get_map_action_type(index) != LEGION_ACTION_TYPE)
	{
		map_action_message(index, "invalid legion ally: %s", "not a legion");
		return;
	}
	char bytes[sizeof(legion_state)];
	// An ally that yields no record isn't asked. The record isn't checked here, since the ally
	// checks it before use.
	if (!get_map_action_string_parameter(index, STATE_FIELD, int32_t(sizeof(bytes)), bytes)) return;
	legion_state ally;
	std::memcpy(&ally, bytes, sizeof(ally));
	ally.flags |= _legion_asked_to_attack_flag;
	set_map_action_state_record(index, STATE_FIELD, int32_t(sizeof(ally)), &ally);
}

int32_t legion_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, legion_parameters, int32_t(number_of_elements(legion_parameters))))
		return 0;
	legion_state state;
	// A true result means there is no record to go on with, so a new one must be built. A record
	// that was read but fails the check is rebuilt too, with a message.
	const bool rebuilt = get_map_action_state_record(index, STATE_FIELD, int32_t(sizeof(state)), &state);
	if (rebuilt || !legion_state_is_sound(state, index))
	{
		if (!rebuilt) map_action_debug_message(index, "legion state damaged, rebuilt");
		if (!build_legion(index, &state))
		{
			map_action_message(index, "couldn't create globals");
			return 0;
		}
	}
	assertion(state.action_index == index);
	legion_working_data data;
	gather_legion(&state, &data);
	// Without living units the action finishes and leaves the stored record as it was.
	if (data.unit_count == 0) return _map_action_finished_flag;
	update_legion_line(&state, &data);
	// If no fallback action is activated, the legion carries on and the overrun flag makes
	// order_legion attack instead.
	if ((state.flags & _legion_overrun_flag) && apply_to_listed_map_actions(activate_map_action, index, FALLBACK_FIELD))
	{
		map_action_debug_message(index, "overrun, falling back");
		set_map_action_state_record(index, STATE_FIELD, int32_t(sizeof(state)), &state);
		return _map_action_finished_flag;
	}
	order_legion(&state, &data);
	map_action_debug_message(
		index, "state %d at (%d, %d)", int(state.state), int(state.current_point.x), int(state.current_point.y));
	// Set after the three steps because each of them tests it to recognise the first execution.
	state.flags |= _legion_executed_flag;
	set_map_action_state_record(index, STATE_FIELD, int32_t(sizeof(state)), &state);
	return 0;
}
