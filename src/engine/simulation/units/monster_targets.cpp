#include "engine/simulation/units/monster_targets.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "cseries/cseries.h"
#include "engine/data/world.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/objects.h"
#include "engine/simulation/players/alliances.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/units/monster_actions.h"
#include "engine/simulation/units/monster_attacks.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/groups/spatial_groups.h"

namespace
{
enum
{
	// Offsets into the 'mons' words at 108 (108 is the turn rate).
	SEARCH_RADIUS_WORD = 1,
	ENGAGEMENT_DISTANCE_WORD = 2,
	ALERT_RADIUS_WORD = 3,
	KEEP_AWAY_DISTANCE_WORD = 4,
	CELL_SIZE = 512,
	// Flags a unit drops when it takes a new target.
	NEW_TARGET_CLEARED_FLAGS = _monster_is_avoiding_obstacle_flag | _monster_target_is_near_flag |
		_monster_attack_blocked_flag | _monster_repositioning_leg_flag | _monster_avoids_target_flag |
		_monster_is_backing_off_flag | _monster_uses_special_ability_flag | _monster_is_retaliating_flag,
	NEW_TARGET_SET_FLAGS = _monster_has_target_flag | _monster_has_valid_target_index_flag |
		_monster_needs_movement_update_flag | _monster_target_unaimed_flag,
	// Units in these states do not look for targets of their own.
	NO_SEARCH_FLAGS = _monster_has_waypoints_flag | _monster_has_ordered_target_flag | _monster_is_backing_off_flag |
		_monster_stands_ground_flag | _monster_wants_special_ability_flag | _monster_uses_special_ability_flag
};

int16_t definition_word(int16_t monster_definition_index, int32_t word)
{
	return get_monster_definition(monster_definition_index)->values_108[word];
}

int16_t class_of(const monster_data *monster)
{
	return get_monster_definition(monster->monster_definition_index)->monster_class;
}

const monster_data *valid_target(const monster_data *monster)
{
	if (!(monster->flags & _monster_has_valid_target_index_flag) || monster->target_monster_index == NONE)
		return nullptr;
	return get_monster_data_if_used(monster->target_monster_index);
}

bool targets(const monster_data *monster, int16_t target_index)
{
	return (monster->flags & _monster_has_valid_target_index_flag) && monster->target_monster_index == target_index;
}

int64_t squared_distance(const world_point3d &a, const world_point3d &b)
{
	int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
	return dx * dx + dy * dy;
}

int64_t horizontal_distance(const world_point3d &a, const world_point3d &b)
{
	return integer_square_root64(uint64_t(squared_distance(a, b)));
}

const object_data *body_of(const monster_data *monster)
{
	return get_object_if_present(monster->object_index);
}
} // namespace

int16_t get_monster_definition_search_radius(int16_t monster_definition_index)
{
	return definition_word(monster_definition_index, SEARCH_RADIUS_WORD);
}

int16_t get_monster_definition_engagement_distance(int16_t monster_definition_index)
{
	return definition_word(monster_definition_index, ENGAGEMENT_DISTANCE_WORD);
}

int16_t get_monster_definition_alert_radius(int16_t monster_definition_index)
{
	return definition_word(monster_definition_index, ALERT_RADIUS_WORD);
}

int16_t get_monster_definition_keep_away_distance(int16_t monster_definition_index)
{
	return definition_word(monster_definition_index, KEEP_AWAY_DISTANCE_WORD);
}

void get_target_search_box_corner(int32_t cx, int32_t cy, int32_t n, bool directional, uint16_t direction,
	int32_t width, int32_t height, int32_t *corner_x, int32_t *corner_y)
{
	int64_t fx = 0x8000, fy = 0x8000;
	if (directional)
	{
		uint32_t g = (uint32_t(direction) + 0x2000) & 0xFFFF;
		int64_t e = 2 * int64_t(g & 0x3FFF) + 0x4000;
		switch (g >> 14)
		{
		case 0: fx = 0x4000, fy = 0x10000 - e; break;
		case 1: fx = e, fy = 0x4000; break;
		case 2: fx = 0xC000, fy = e; break;
		default: fx = 0x10000 - e, fy = 0xC000; break;
		}
	}
	int64_t x = cx - ((int64_t(n) * fx) >> 16), y = cy - ((int64_t(n) * fy) >> 16);
	// A map smaller than the box keeps the box at its origin.
	*corner_x = int32_t(std::max<int64_t>(0, std::min<int64_t>(x, int64_t(width) - n)));
	*corner_y = int32_t(std::max<int64_t>(0, std::min<int64_t>(y, int64_t(height) - n)));
}

namespace
{
// A data array's slots as a search reads them: in place, its bounds and
// stride taken once, since a search reads hundreds of slots and nothing it
// does moves them. An array with no storage has no used slot.
struct slot_view
{
	const uint8_t *slots;
	int64_t stride;
	uint32_t limit;
};

slot_view view_of(const data_array *array)
{
	if (!array || !array->data || array->count == NONE || array->maximum_count <= 0) return {nullptr, 0, 0};
	return {static_cast<const uint8_t *>(array->data), array->size, uint32_t(array->maximum_count)};
}

// The record in a slot, or null when the slot is free or lies outside.
inline const uint8_t *used_slot(const slot_view &view, int16_t index)
{
	// A negative index wraps to a large one and fails the one comparison.
	if (uint32_t(int32_t(index)) >= view.limit) return nullptr;
	const uint8_t *slot = view.slots + int64_t(index) * view.stride;
	int16_t identifier;
	std::memcpy(&identifier, slot, sizeof(identifier));
	return identifier ? slot : nullptr;
}

inline const object_data *object_in_slot(const slot_view &objects, int16_t object_index)
{
	return reinterpret_cast<const object_data *>(used_slot(objects, object_index));
}

inline const monster_data *unit_in_slot(const slot_view &units, int16_t monster_index)
{
	return reinterpret_cast<const monster_data *>(used_slot(units, monster_index));
}

// A map has a handful of unit types: what a search learns of the first ones
// it keeps at hand.
constexpr int16_t KNOWN_UNIT_TYPES = 64;

// One target search: the searcher, what it already fights, the box centre,
// the best candidate so far, and what it has learnt about the units it met
// (their type's class and their team's friendship with the searcher), so
// that each unit of the box costs a few reads.
struct target_search
{
	slot_view objects, units;
	int16_t monster_index;
	const monster_data *monster;
	const object_data *body;
	const monster_data *match;
	int16_t excluded, mode, engagement;
	world_point3d centre;
	bool searcher_friendly_with_nobody;
	// Per unit type (the first ones): 0 not yet asked, 1 friends of nobody, 2 not.
	uint8_t type_friendlessness[KNOWN_UNIT_TYPES];
	// Per team: 0 not yet asked, 1 friends of the searcher's team, 2 not.
	uint8_t team_friendship[MAXIMUM_TEAMS_PER_MAP];

	int16_t best;
	int32_t best_score;
	int64_t best_distance;
};

bool friendless_type(target_search *search, int16_t definition_index)
{
	if (definition_index < 0) return false;
	if (definition_index >= KNOWN_UNIT_TYPES)
		return get_monster_definition(definition_index)->monster_class == _monster_class_friendly_with_nobody;
	uint8_t &known = search->type_friendlessness[definition_index];
	if (!known)
		known = get_monster_definition(definition_index)->monster_class == _monster_class_friendly_with_nobody ? 1 : 2;
	return known == 1;
}

bool teams_are_friends(target_search *search, int16_t team_index)
{
	const int16_t own_team = search->monster->team_index;
	if (team_index < 0 || team_index >= MAXIMUM_TEAMS_PER_MAP || own_team >= MAXIMUM_TEAMS_PER_MAP)
		return teams_are_allied(own_team, team_index);
	uint8_t &known = search->team_friendship[team_index];
	if (!known) known = teams_are_allied(own_team, team_index) ? 1 : 2;
	return known == 1;
}

// The units' friendship as the alliances module decides it, in its order:
// routed units and units of a type friendly with nobody have no friends, and
// a unit of no team is a friend of itself alone.
bool searcher_is_friendly_with(target_search *search, const monster_data *other)
{
	if (search->searcher_friendly_with_nobody || (other->extra_flags & _monster_is_routed_flag) ||
		friendless_type(search, other->monster_definition_index))
		return false;
	if (search->monster->team_index < 0 || other->team_index < 0) return search->monster == other;
	return teams_are_friends(search, other->team_index);
}

// What a unit met in the box proposes: an enemy itself (but not to a search
// for friends' targets), a friend of the same kind the enemy it fights.
int16_t candidate_from(target_search *search, int16_t object_index, const object_data *object,
	const monster_data *other, const object_data **candidate_body, const monster_data **candidate)
{
	if (searcher_is_friendly_with(search, other))
	{
		if (!(other->flags & _monster_has_valid_target_index_flag) || other->target_monster_index == NONE ||
			(other->flags & (_monster_has_ordered_target_flag | _monster_avoids_target_flag)) ||
			other->unit_definition_index != search->monster->unit_definition_index)
			return int16_t(NONE);
		*candidate = unit_in_slot(search->units, other->target_monster_index);
		if (!*candidate) return int16_t(NONE);
		*candidate_body = object_in_slot(search->objects, (*candidate)->object_index);
		return other->target_monster_index;
	}
	if (search->mode == _target_search_friends_targets) return int16_t(NONE);
	*candidate = other;
	*candidate_body =
		other->object_index == object_index ? object : object_in_slot(search->objects, other->object_index);
	return object->owner_index;
}

// Scores a candidate and keeps it when it beats the best so far: a higher
// score, or the same score and nearer (the rounded-down distance); the first
// met wins a tie.
void consider_candidate(
	target_search *search, int16_t candidate, const monster_data *target, const object_data *target_body)
{
	// The distance is the rounded-down root of the square; for a whole
	// number k, root < k exactly when square < k * k, so the root is taken
	// only for a new best.
	const world_point3d &there = target_body->location.location;
	const int64_t dx = int64_t(there.x) - search->centre.x, dy = int64_t(there.y) - search->centre.y;
	const int64_t square = dx * dx + dy * dy;
	int32_t score = 0;
	if (search->match && target->monster_definition_index == search->match->monster_definition_index) ++score;
	if (search->engagement > 0 && square < int64_t(search->engagement) * search->engagement) ++score;
	if ((score > 0 || !search->match) && targets(target, search->monster_index)) ++score;
	bool better = search->best == NONE || score > search->best_score ||
		(score == search->best_score && square < search->best_distance * search->best_distance);
	if (better && !(target->extra_flags & _monster_is_not_targeted_flag))
	{
		search->best = candidate;
		search->best_score = score;
		search->best_distance = integer_square_root64(uint64_t(square));
	}
}

// A cell's units, from the first of them in its list: the search stops once
// it has met them all, without walking the objects left behind them.
void search_cell(target_search *search, const mesh_cell_units &cell)
{
	uint16_t units = cell.count;
	for (int16_t object_index = cell.first_object_index; units > 0 && object_index != NONE;)
	{
		const object_data *object = object_in_slot(search->objects, object_index);
		if (!object) break;
		const int16_t current = object_index;
		object_index = object->next_object;
		if (object->owner == _object_is_unit) --units;
		if ((object->flags & _object_invisible_flag) || object->owner != _object_is_unit) continue;
		if (((object->flags ^ search->body->flags) & _object_submerged_flag) != 0) continue;
		const monster_data *other = unit_in_slot(search->units, object->owner_index);
		if (!other) continue;
		const monster_data *target = nullptr;
		const object_data *target_body = nullptr;
		int16_t candidate = candidate_from(search, current, object, other, &target_body, &target);
		if (candidate == NONE || candidate == search->excluded || candidate == search->monster_index || !target_body)
			continue;
		consider_candidate(search, candidate, target, target_body);
	}
}
} // namespace

int16_t search_monster_targets(int16_t monster_index, int16_t mode)
{
	monster_data *monster = get_monster_data(monster_index);
	const object_data *body = body_of(monster);
	if (!body || (monster->extra_flags & _monster_is_confused_flag)) return int16_t(NONE);
	const monster_data *match = valid_target(monster);
	const object_data *match_body = match ? body_of(match) : nullptr;
	if (!match_body) match = nullptr;
	int16_t excluded = int16_t(NONE);
	bool directional = true;
	world_point3d centre = body->location.location;
	const int16_t definition_index = monster->monster_definition_index;
	int32_t n = 0;
	switch (mode)
	{
	case _target_search_ahead:
	case _target_search_ahead_other:
	{
		int32_t radius = match ? int32_t(TARGET_SEARCH_RADIUS_WITH_TARGET)
							   : std::max<int32_t>(0, get_monster_definition_search_radius(definition_index));
		n = radius / CELL_SIZE + 1;
		if (mode == _target_search_ahead_other)
		{
			vassert(match, "match_target");
			excluded = monster->target_monster_index;
		}
		break;
	}
	case _target_search_around_target:
		vassert(match, "match_target");
		excluded = monster->target_monster_index;
		n = TARGET_SEARCH_AROUND_TARGET_CELLS;
		directional = false;
		centre = match_body->location.location;
		break;
	case _target_search_friends_targets: n = TARGET_SEARCH_FRIENDS_CELLS; break;
	default: vhalt("what is target search mode?");
	}
	if (monster->extra_flags & _monster_is_routed_flag)
	{
		n = TARGET_SEARCH_ROUTED_CELLS;
		directional = false;
	}
	const object_data *aim_body = match_body;
	if (match && class_of(monster) == _monster_class_ranged &&
		(monster->extra_flags & _monster_target_unreachable_flag) &&
		!(monster->flags & _monster_has_ordered_target_flag))
		match = nullptr;

	const int32_t width = get_mesh_width(), height = get_mesh_height();
	uint16_t direction = body->location.facing;
	if (aim_body)
	{
		const world_point3d &there = aim_body->location.location;
		direction = arctangent(there.x - body->location.location.x, there.y - body->location.location.y);
	}
	int32_t corner_x, corner_y;
	get_target_search_box_corner(
		centre.x / CELL_SIZE, centre.y / CELL_SIZE, n, directional, direction, width, height, &corner_x, &corner_y);
	const int32_t end_x = std::min(width, corner_x + n), end_y = std::min(height, corner_y + n);

	target_search search = {};
	search.objects = view_of(get_object_data_array());
	search.units = view_of(get_monster_data_array());
	search.monster_index = monster_index;
	search.monster = monster;
	search.body = body;
	search.match = match;
	search.excluded = excluded;
	search.mode = mode;
	search.engagement = get_monster_definition_engagement_distance(definition_index);
	search.centre = centre;
	search.searcher_friendly_with_nobody = (monster->extra_flags & _monster_is_routed_flag) ||
		(definition_index >= 0 && class_of(monster) == _monster_class_friendly_with_nobody);
	search.best = int16_t(NONE);
	// The box lies inside the map (its corner is clamped to it): its cells
	// and their objects are read in place.
	const mesh_cell_units *cells = get_mesh_cell_units();
	for (int32_t y = corner_y; y < end_y; ++y)
	{
		vassert(cells, "cell>=mesh_cells && cell<mesh_cells+mesh_width*mesh_height");
		const int64_t row = int64_t(y) * width;
		for (int32_t x = corner_x; x < end_x; ++x)
			if (cells[row + x].count) search_cell(&search, cells[row + x]);
	}
	return search.best;
}

bool set_monster_target(int16_t monster_index, int16_t target_index, monster_target_options options)
{
	monster_data *monster = get_monster_data(monster_index);
	monster_data *target = get_monster_data_if_used(target_index);
	if (!target || target_index == monster_index) return false;
	const int16_t monster_class = class_of(monster);
	bool accepted = false, decided = false;
	if ((monster->extra_flags & _monster_is_confused_flag) || monsters_are_friendly(monster, target) ||
		((monster->flags & _monster_has_waypoints_flag) && !(options & _target_option_forced)))
		decided = true;
	else if (!valid_target(monster))
		accepted = decided = true;
	const monster_data *current = decided ? nullptr : valid_target(monster);
	if (!decided)
	{
		bool unreachable = (monster->extra_flags & _monster_target_unreachable_flag) != 0;
		if (monster_class == _monster_class_ranged && unreachable &&
			!(monster->flags & _monster_has_ordered_target_flag))
			accepted = decided = true;
		else if (monster_class != _monster_class_ranged && unreachable && (options & _target_option_by_contact) &&
			current->monster_definition_index == target->monster_definition_index)
			accepted = decided = true;
	}
	if (!decided)
	{
		decided = true;
		if ((monster->flags & _monster_is_retaliating_flag) ||
			((monster->flags & _monster_has_ordered_target_flag) && !(options & _target_option_forced) &&
				current->monster_definition_index != target->monster_definition_index) ||
			!targets(target, monster_index) || targets(current, monster_index))
			accepted = false;
		else
		{
			const object_data *body = body_of(monster);
			const object_data *current_body = body_of(current), *target_body = body_of(target);
			if (!body || !current_body || !target_body)
				accepted = !current_body && target_body;
			else if (options & _target_option_by_contact)
			{
				const monster_definition *definition = get_monster_definition(monster->monster_definition_index);
				if (definition->flags & _monster_definition_compares_targets_by_direction_flag)
				{
					const world_point3d &here = body->location.location;
					const world_point3d &a = current_body->location.location, &b = target_body->location.location;
					int32_t to_current =
						absolute_angle_difference(body->location.facing, arctangent(a.x - here.x, a.y - here.y));
					int32_t to_target =
						absolute_angle_difference(body->location.facing, arctangent(b.x - here.x, b.y - here.y));
					accepted = to_current - TARGET_SWITCH_ANGLE_MARGIN > to_target;
				}
				else
					accepted = true;
			}
			else
				accepted = horizontal_distance(body->location.location, current_body->location.location) -
						TARGET_SWITCH_MARGIN >
					horizontal_distance(body->location.location, target_body->location.location);
		}
	}
	if (accepted && !targets(monster, target_index))
	{
		bool avoid = false;
		const int16_t target_class = class_of(target);
		switch (monster_class)
		{
		case _monster_class_melee:
		case _monster_class_3: avoid = target_class == _monster_class_skirmisher; break;
		case _monster_class_ranged: avoid = false; break;
		case _monster_class_skirmisher:
			avoid = valid_target(monster) ? (monster->flags & _monster_avoids_target_flag) != 0 : true;
			break;
		case 4:
		case 5:
		case 6: avoid = true; break;
		default:
			// The class comes from the unit type's tag: an unknown one fights.
			vwarn(false, "what is monster class?");
			break;
		}
		const monster_data *before = valid_target(monster);
		bool had_reachable_target = before && !(monster->extra_flags & _monster_target_unreachable_flag);
		if (object_data *body = get_object_if_present(monster->object_index))
			body->flags &= ~uint32_t(_object_blocked_flag);
		monster->target_monster_index = target_index;
		monster->flags &= ~uint32_t(NEW_TARGET_CLEARED_FLAGS);
		monster->extra_flags &= uint16_t(~(_monster_target_unreachable_flag | _monster_attack_committed_flag));
		monster->flags |= NEW_TARGET_SET_FLAGS;
		if (avoid) monster->flags |= _monster_avoids_target_flag;
		if (!had_reachable_target && (options & _target_option_alerts_friends) && !avoid)
			alert_nearby_monsters(monster_index, target_index);
	}
	return accepted || targets(monster, target_index);
}

void alert_nearby_monsters(int16_t monster_index, int16_t target_index)
{
	const monster_data *monster = get_monster_data(monster_index);
	const object_data *body = body_of(monster);
	if (!body) return;
	const int16_t monster_class = class_of(monster);
	const int32_t radius = std::max<int32_t>(0, get_monster_definition_alert_radius(monster->monster_definition_index));
	const int32_t k = (radius / CELL_SIZE) * 2 + 1;
	const int32_t width = get_mesh_width(), height = get_mesh_height();
	int32_t corner_x = std::max(0, std::min((body->location.location.x - radius) / CELL_SIZE, width - k));
	int32_t corner_y = std::max(0, std::min((body->location.location.y - radius) / CELL_SIZE, height - k));
	const int32_t end_x = std::min(width, corner_x + k), end_y = std::min(height, corner_y + k);
	const mesh_cell_units *cells = get_mesh_cell_units();
	for (int32_t y = corner_y; y < end_y; ++y)
		for (int32_t x = corner_x; x < end_x; ++x)
		{
			vassert(get_mesh_cell(x, y), "cell>=mesh_cells && cell<mesh_cells+mesh_width*mesh_height");
			visit_cell_unit_bodies(cells[int64_t(y) * width + x],
				[&](int16_t, const object_data *object)
				{
					if ((object->flags & _object_invisible_flag) || object->owner_index == monster_index) return;
					const monster_data *other = get_monster_data_if_used(object->owner_index);
					if (!other || (other->flags & _monster_stands_ground_flag) ||
						other->team_index != monster->team_index)
						return;
					int16_t other_class = class_of(other);
					if (other_class != monster_class || other_class == _monster_class_ambient) return;
					set_monster_target(object->owner_index, target_index, _target_option_none);
				});
		}
}

void think_about_monster_targets(int16_t monster_index)
{
	monster_data *monster = get_monster_data(monster_index);
	if (monster->action == _monster_action_moving || monster->action == _monster_action_pursue)
	{
		if (monster->flags & _monster_has_target_flag)
		{
			if (check_monster_attack_range(monster_index) != 0) monster->flags |= _monster_needs_movement_update_flag;
		}
	}
	if (monster->action == _monster_action_celebrate || monster->action == _monster_action_taunt ||
		monster->action == _monster_action_aim || (monster->flags & NO_SEARCH_FLAGS) ||
		(monster->extra_flags & _monster_ignores_targets_flag))
		return;
	int16_t target = search_monster_targets(monster_index, _target_search_ahead);
	if (target != NONE)
		set_monster_target(monster_index, target, _target_option_alerts_friends | _target_option_by_search);
}
