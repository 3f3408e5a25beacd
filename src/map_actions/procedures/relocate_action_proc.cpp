/*
 * Moves units at once by writing their markers or bodies directly, without giving movement orders.
 * The action proc picks one way per run: a team parameter wins over a destination, and a
 * destination wins over a target list. The team way works on the raw identifiers and the markers
 * found for them, while the other two first translate the identifiers into units. Bodies are taken
 * off the mesh before their location changes and put back afterwards, because the mesh keeps a
 * list of objects for each cell. Every path returns the succeeded flag, including those that moved
 * nothing.
 */
#include "map_actions/procedures/relocate_action_proc.h"

#include <algorithm>
#include <cstring>

#include "cseries/assertions.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/objects.h"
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
constexpr tag SUBJECTS_FIELD = four_cc("subj");
constexpr tag TEAM_FIELD = four_cc("team");
constexpr tag DESTINATION_FIELD = four_cc("dest");
constexpr tag TARGETS_FIELD = four_cc("targ");

const map_action_parameter_expectation relocate_parameters[] = {
	{SUBJECTS_FIELD, _parameter_monster_identifier, int16_t(NONE)}, {TEAM_FIELD, _parameter_integer, int16_t(NONE)},
	{DESTINATION_FIELD, _parameter_world_point2d, int16_t(NONE)},
	{TARGETS_FIELD, _parameter_monster_identifier, int16_t(NONE)}};

// The cell size is a power of two, so shifting a coordinate right by MESH_CELL_SHIFT gives its
// cell, and multiplying a cell by this size gives the cell's lower corner.
constexpr int32_t CELL_SIZE = 1 << MESH_CELL_SHIFT;

// A unit whose body is moved by hand leaves the player's selection first.
void take_out_of_selection(object_data *body)
{
	body->flags &= ~uint32_t(_object_selection_flags);
}

// Walks the whole list of supergroups and keeps the one with the most members. The comparison is
// strict, so the earliest of equals stays chosen; the result is null when the team has no
// supergroup.
const spatial_supergroup *largest_force_of_team(int32_t team)
{
	const spatial_supergroup *largest = nullptr;
	for (const spatial_supergroup *supergroup = get_first_spatial_supergroup(); supergroup;
		 supergroup = supergroup->next)
		if (supergroup->team == team && (!largest || supergroup->member_count > largest->member_count))
			largest = supergroup;
	return largest;
}

// The first free cell in rings around the centre's cell, as the middle of
// that cell; the centre itself when every ring is taken.
world_point2d free_point_near(world_point2d centre)
{
	const int32_t width = get_mesh_width(), height = get_mesh_height();
	const int32_t x = std::clamp<int32_t>(centre.x >> MESH_CELL_SHIFT, 0, width - 1);
	const int32_t y = std::clamp<int32_t>(centre.y >> MESH_CELL_SHIFT, 0, height - 1);
	// Ring cells can fall outside the map, and is_cell_free asserts that its cell lies on it.
	// Clamping folds them onto the border: with x = 2 and r = 3 the left column -1 becomes 0. Some
	// border cells are therefore tested more than once, which does not change the answer.
	auto cell_x = [&](int32_t v) { return std::clamp<int32_t>(v, 0, width - 1); };
	auto cell_y = [&](int32_t v) { return std::clamp<int32_t>(v, 0, height - 1); };
	auto middle = [](int32_t cx, int32_t cy) {
		return world_point2d{cx * CELL_SIZE + CELL_SIZE / 2, cy * CELL_SIZE + CELL_SIZE / 2};
	};
	// Ring 0 is the centre's own cell, and the last ring lies RELOCATE_SEARCH_RINGS - 1 cells out.
	// Each ring tries its left and right columns before its two rows; for x = 10 and r = 1 the
	// columns are 9 and 11.
	for (int32_t r = 0; r < RELOCATE_SEARCH_RINGS; ++r)
	{
		for (int32_t side : {x - r, x + r})
			for (int32_t v = y - r; v <= y + r; ++v)
				if (is_cell_free(cell_x(side), cell_y(v))) return middle(cell_x(side), cell_y(v));
		for (int32_t side : {y - r, y + r})
			for (int32_t v = x - r; v <= x + r; ++v)
				if (is_cell_free(cell_x(v), cell_y(side))) return middle(cell_x(v), cell_y(side));
	}
	return centre;
}

void place_markers_near_team(const int16_t *identifiers, int16_t count, int32_t team)
{
	// Without a force there is no place to go to, and the markers stay where they are.
	const spatial_supergroup *force = largest_force_of_team(team);
	if (!force) return;
	const world_point2d centre = {force->x, force->y};
	const world_point2d point = free_point_near(clamp_point_to_mesh(centre));
	const world_point2d ground = clamp_point_to_mesh(centre);
	const int16_t height = get_mesh_point_height(&ground, _mesh_height_ground);
	// The point is chosen once, so all the markers found share it; an identifier without a unit
	// marker is skipped.
	for (int16_t n = 0; n < count; ++n)
		if (marker_data *marker = find_marker(_marker_unit, identifiers[n]))
		{
			marker->location = {point.x, point.y, height};
			// The direction runs from the chosen point towards the force's centre.
			marker->placement[0] = int16_t(direction_between(point, centre));
		}
}

void shift_units_to(const int16_t *units, int16_t count, world_point2d destination)
{
	world_point2d centre;
	compute_monster_group_center(count, units, &centre);
	// One offset serves the whole group, which keeps its formation. With the centre at (1000,
	// 2000) and the destination at (1500, 1800) the offset is (500, -200), and a unit at (1100,
	// 2050) lands on (1600, 1850). The subtraction is done in 64 bits so that distant coordinates
	// cannot overflow it.
	const int64_t dx = int64_t(destination.x) - centre.x, dy = int64_t(destination.y) - centre.y;
	for (int16_t n = 0; n < count; ++n)
	{
		const int16_t object = get_monster_data(units[n])->object_index;
		object_data *body = get_object_if_used(object);
		if (!body) continue;
		take_out_of_selection(body);
		// The body must leave its old cell's list while its location still names that cell, and it
		// joins the new cell's list only once the location is complete.
		remove_object_from_mesh(object);
		// Each point is clamped by itself, so a group shifted against the map's edge is squeezed
		// together there.
		const world_point2d point =
			clamp_point_to_mesh(offset_point({body->location.location.x, body->location.location.y}, dx, dy));
		body->location.location.x = point.x;
		body->location.location.y = point.y;
		// The height is read at the new point, since the ground there may differ from the ground
		// the unit left.
		body->location.location.z = get_mesh_point_height(&point, _mesh_height_ground);
		add_object_to_mesh(object);
	}
}

// The subject's body takes the target's place and state; the subject unit
// takes the target's standing, which the target loses.
void take_place_of(int16_t subject, int16_t target)
{
	monster_data *unit = get_monster_data(subject), *other = get_monster_data(target);
	object_data *body = get_object_if_used(unit->object_index);
	const object_data *other_body = get_object_if_used(other->object_index);
	// Both bodies are needed; if either is missing, neither unit has been changed yet.
	if (!body || !other_body) return;
	take_out_of_selection(body);
	remove_object_from_mesh(unit->object_index);
	// The target's body is only read, so after the copy both bodies have the same location.
	body->location = other_body->location;
	body->vitality = other_body->vitality;
	body->maximum_vitality = other_body->maximum_vitality;
	body->scale = other_body->scale;
	// The shape's state names sequences and frames of the body's own
	// collection: it is taken over only from a body drawn from the same one.
	if (body->collection == other_body->collection)
	{
		body->radius = other_body->radius;
		body->bottom = other_body->bottom;
		body->top = other_body->top;
		body->sequence = other_body->sequence;
		body->frame = other_body->frame;
		body->frame_tick = other_body->frame_tick;
		body->ticks_per_frame = other_body->ticks_per_frame;
		body->transfer_mode = other_body->transfer_mode;
		body->transfer_phase = other_body->transfer_phase;
		body->transfer_period = other_body->transfer_period;
	}
	add_object_to_mesh(unit->object_index);
	unit->rank = other->rank;
	unit->name_index = other->name_index;
	unit->blocked_neighbour_mask = other->blocked_neighbour_mask;
	unit->ammunition_count = other->ammunition_count;
	unit->experience = other->experience;
	std::memcpy(unit->name, other->name, sizeof(unit->name));
	// Rank and experience are handed over, not shared: a target with rank 3 and experience 12 ends
	// with 0 and 0. The name and the other copied fields stay with the target too.
	other->rank = 0;
	other->experience = 0;
}
}

bool is_cell_free(int32_t cell_x, int32_t cell_y)
{
	assertion(cell_x >= 0 && cell_x < get_mesh_width() && cell_y >= 0 && cell_y < get_mesh_height());
	// A list left from cells never emptied may run in a circle: no more steps
	// than the pool has objects.
	int16_t object = get_mesh_cell(cell_x, cell_y)->object_list_head;
	for (int32_t steps = 0; object != NONE && steps < MAXIMUM_OBJECTS_PER_MAP; ++steps)
	{
		// An entry that is no longer a used object ends the walk, and the cell counts as free if
		// nothing before it blocked.
		const object_data *body = get_object_if_used(object);
		if (!body) break;
		// Only an object that is both solid and visible blocks the cell.
		if ((body->flags & _object_solid_flag) && !(body->flags & _object_invisible_flag)) return false;
		object = body->next_object;
	}
	return true;
}

int32_t relocate_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, relocate_parameters, int32_t(number_of_elements(relocate_parameters))))
		return _map_action_execution_succeeded_flag;
	// The identifiers are kept untranslated at first because the team way looks up markers by
	// identifier.
	int16_t identifiers[MAXIMUM_RELOCATE_SUBJECTS];
	const int16_t identifier_count = int16_t(get_map_action_parameter_array(
		index, SUBJECTS_FIELD, _parameter_monster_identifier, identifiers, MAXIMUM_RELOCATE_SUBJECTS));
	if (identifier_count == 0) return _map_action_execution_succeeded_flag;
	int32_t team;
	world_point2d destination;
	// This is tested before translation, so units that are still to be placed can be named here.
	if (get_map_action_long_parameter(index, TEAM_FIELD, _parameter_integer, &team, 0))
	{
		place_markers_near_team(identifiers, identifier_count, team);
		map_action_debug_message(index, "markers placed near team #%d", int(team));
		return _map_action_execution_succeeded_flag;
	}
	int16_t units[MAXIMUM_RELOCATE_SUBJECTS], count;
	if (!translate_listed_monsters(index, SUBJECTS_FIELD, identifiers, identifier_count, units, &count) || count == 0)
		return _map_action_execution_succeeded_flag;
	if (get_map_action_point2d_parameter(index, DESTINATION_FIELD, &destination, 0))
	{
		shift_units_to(units, count, destination);
		map_action_debug_message(index, "#%d monsters moved", int(count));
		return _map_action_execution_succeeded_flag;
	}
	int16_t targets[MAXIMUM_RELOCATE_SUBJECTS], target_count;
	if (!get_listed_monsters(index, TARGETS_FIELD, MAXIMUM_RELOCATE_SUBJECTS, targets, &target_count))
		return _map_action_execution_succeeded_flag;
	// Units are paired by their position in the two lists, and the surplus of the longer list is
	// left alone: 5 subjects and 3 targets make 3 pairs. Pairs are handled in order, so a target
	// listed twice gives its rank and experience to its first subject, and the second receives 0.
	const int16_t pairs = std::min(count, target_count);
	for (int16_t n = 0; n < pairs; ++n) take_place_of(units[n], targets[n]);
	map_action_debug_message(index, "#%d monsters took the places of others", int(pairs));
	return _map_action_execution_succeeded_flag;
}
