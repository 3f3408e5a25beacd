/*
 * Gathers a group of units, narrows it by polygon, circle and activity, and puts those left
 * through a chain of conditions, where a condition whose parameter is absent counts as met. A
 * check still runs after an earlier one has failed, because some record state or write debug text.
 * Results are joined with "and", except that the player command test replaces what came before it
 * and the closeness test replaces the whole result. A small record in the action carries the
 * largest group seen and the first vitality from one execution to the next.
 */
#include "map_actions/procedures/test_action_proc.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "cseries/formatting.h"
#include "engine/data/game_data.h"
#include "engine/data/world.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_actions.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/map_action_unit_orders.h"

namespace
{
constexpr tag TEAM_FIELD = four_cc("team");
constexpr tag SUBJECTS_FIELD = four_cc("subj");
constexpr tag IGNORE_HIDDEN_FIELD = four_cc("igin");
constexpr tag REVERSE_FIELD = four_cc("repo");
constexpr tag POLYGON_FIELD = four_cc("poly");
constexpr tag CLOSED_POLYGON_FIELD = four_cc("clpo");
constexpr tag RADIUS_FIELD = four_cc("radi");
constexpr tag CIRCLE_RADIUS_FIELD = four_cc("crad");
constexpr tag WAYPOINT_FIELD = four_cc("fwan");
constexpr tag POWER_RATIO_AT_MOST_FIELD = four_cc("por<");
constexpr tag POWER_RATIO_AT_LEAST_FIELD = four_cc("por>");
constexpr tag COUNT_ABOVE_FIELD = four_cc("___>");
constexpr tag COUNT_BELOW_FIELD = four_cc("___<");
constexpr tag COUNT_EQUAL_FIELD = four_cc("___=");
constexpr tag AMMUNITION_FIELD = four_cc("ammo");
constexpr tag MANA_FIELD = four_cc("mana");
constexpr tag SELECTED_FIELD = four_cc("sele");
constexpr tag TAUNT_FIELD = four_cc("taun");
constexpr tag VITALITY_ABOVE_FIELD = four_cc(">vit");
constexpr tag VITALITY_BELOW_FIELD = four_cc("<vit");
constexpr tag VITALITY_CHANGE_FIELD = four_cc("devi");
constexpr tag POWER_ABOVE_FIELD = four_cc(">pow");
constexpr tag POWER_BELOW_FIELD = four_cc("<pow");
constexpr tag HOLD_FIELD = four_cc("hold");
constexpr tag HOLD_ALL_FIELD = four_cc("_all");
constexpr tag USER_FIELD = four_cc("user");
constexpr tag DIFFICULTY_AT_LEAST_FIELD = four_cc(">dif");
constexpr tag DIFFICULTY_AT_LEAST_OLD_FIELD = four_cc("diff");
constexpr tag DIFFICULTY_AT_MOST_FIELD = four_cc("<dif");
constexpr tag DIFFICULTY_EQUAL_FIELD = four_cc("=dif");
constexpr tag CLOSE_FIELD = four_cc("clos");
constexpr tag ENEMIES_FIELD = four_cc("enem");
constexpr tag GLOBALS_FIELD = four_cc("#glo");

constexpr int16_t ANY = int16_t(NONE);
const map_action_parameter_expectation test_parameters[] = {{TEAM_FIELD, _parameter_integer, ANY},
	{SUBJECTS_FIELD, _parameter_monster_identifier, ANY}, {POLYGON_FIELD, _parameter_world_point2d, ANY},
	{RADIUS_FIELD, _parameter_world_point2d, ANY}, {CIRCLE_RADIUS_FIELD, _parameter_world_distance, ANY},
	{WAYPOINT_FIELD, _parameter_world_point2d, ANY}, {POWER_RATIO_AT_MOST_FIELD, _parameter_fixed, ANY},
	{POWER_RATIO_AT_LEAST_FIELD, _parameter_fixed, ANY}, {COUNT_ABOVE_FIELD, _parameter_integer, ANY},
	{COUNT_BELOW_FIELD, _parameter_integer, ANY}, {COUNT_EQUAL_FIELD, _parameter_integer, ANY},
	{AMMUNITION_FIELD, _parameter_integer, ANY}, {MANA_FIELD, _parameter_fixed, ANY},
	{VITALITY_ABOVE_FIELD, _parameter_fixed, ANY}, {VITALITY_BELOW_FIELD, _parameter_fixed, ANY},
	{VITALITY_CHANGE_FIELD, _parameter_fixed, ANY}, {POWER_ABOVE_FIELD, _parameter_fixed, ANY},
	{POWER_BELOW_FIELD, _parameter_fixed, ANY}, {HOLD_FIELD, _parameter_field_name, ANY},
	{DIFFICULTY_AT_LEAST_FIELD, _parameter_integer, ANY}, {DIFFICULTY_AT_LEAST_OLD_FIELD, _parameter_integer, ANY},
	{DIFFICULTY_AT_MOST_FIELD, _parameter_integer, ANY}, {DIFFICULTY_EQUAL_FIELD, _parameter_integer, ANY},
	{CLOSE_FIELD, _parameter_world_distance, ANY}, {ENEMIES_FIELD, _parameter_monster_identifier, ANY},
	{GLOBALS_FIELD, _parameter_string, ANY}};

// The units still under test. Only the first count entries are set, and the filters shrink count
// in place.
struct subject_list
{
	int16_t units[MAXIMUM_TEST_ACTION_SUBJECTS];
	int16_t count;
};

bool read_integer(int16_t index, tag field_name, int16_t type, int32_t *value)
{
	return get_map_action_long_parameter(index, field_name, type, value, 0);
}

// Clamps before the cast, so that 3,000,000,000 becomes 2,147,483,647 and does not wrap to a
// negative number.
int32_t pin_to_32_bits(int64_t value)
{
	return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Gives null for an unused slot, so callers must test the result.
const object_data *monster_object(int16_t monster_index)
{
	const monster_data *monster = get_monster_data_if_used(monster_index);
	return monster ? get_monster_object(monster) : nullptr;
}

bool ignored(int16_t monster_index, bool ignore_hidden)
{
	return ignore_hidden && (get_monster_data(monster_index)->extra_flags & _monster_is_hidden_flag);
}

// Every used unit of the team, or the listed units.
bool gather_subjects(int16_t index, subject_list *subjects)
{
	int32_t team;
	// A team takes precedence: the listed units are read only when 'team' is absent.
	if (!read_integer(index, TEAM_FIELD, _parameter_integer, &team))
		return get_listed_monsters(
			index, SUBJECTS_FIELD, MAXIMUM_TEST_ACTION_SUBJECTS, subjects->units, &subjects->count);
	subjects->count = 0;
	const int16_t slots = get_monster_data_array()->count;
	// The capacity test in the loop condition keeps the write below inside the array; units of the
	// team beyond that number are not looked at.
	for (int16_t slot = 0; slot < slots && subjects->count < MAXIMUM_TEST_ACTION_SUBJECTS; ++slot)
	{
		const monster_data *monster = get_monster_data_if_used(slot);
		if (monster && monster->team_index == team) subjects->units[subjects->count++] = slot;
	}
	// A team with no units left is still a valid, empty group. The conditions then run on zero
	// units, so a count test for 0 can succeed.
	return true;
}

// Compacts the list in place and keeps its order. The write position never passes the read
// position, so no unit is overwritten before it is tested: 4, 7, 9 with 7 rejected becomes 4, 9
// with a count of 2.
template <typename keep_predicate> void keep_subjects(subject_list *subjects, keep_predicate keep)
{
	int16_t kept = 0;
	for (int16_t n = 0; n < subjects->count; ++n)
		if (keep(subjects->units[n])) subjects->units[kept++] = subjects->units[n];
	subjects->count = kept;
}

void filter_by_polygon(int16_t index, subject_list *subjects, bool ignore_hidden, bool reverse)
{
	world_point2d vertices[MAXIMUM_MAP_ACTION_PARAMETERS_SIZE / sizeof(world_point2d)];
	int16_t count = int16_t(get_map_action_parameter_array(
		index, POLYGON_FIELD, _parameter_world_point2d, vertices, int32_t(number_of_elements(vertices))));
	// Without a polygon the group stays as it is, even with 'repo' set.
	if (count == 0) return;
	const bool closed = map_action_has_flag(index, CLOSED_POLYGON_FIELD);
	keep_subjects(subjects,
		[&](int16_t unit)
		{
			world_point2d position;
			// Hidden units and those without a position are dropped before the reversal is
			// applied, so 'repo' does not bring them back as being outside.
			if (ignored(unit, ignore_hidden) || !get_listed_monster_position(unit, &position)) return false;
			// Comparing with reverse flips the test: a unit outside gives false, which differs
			// from a reverse of true, and is kept.
			return point_in_polygon2d(&position, vertices, count, closed) != reverse;
		});
}

void filter_by_radius(int16_t index, subject_list *subjects, bool ignore_hidden, bool reverse)
{
	world_point2d points[3];
	int16_t count = int16_t(get_map_action_parameter_array(index, RADIUS_FIELD, _parameter_world_point2d, points, 3));
	if (count == 0) return;
	// Two points give the centre and a point on the rim; one point gives the centre and takes its
	// radius from 'crad'. In other cases the radius stays 0, and since the test below is strict,
	// no unit counts as inside.
	int64_t radius = 0;
	if (count == 2)
		radius = exact_distance(points[0], points[1]);
	else if (count == 1)
	{
		int32_t circle_radius;
		if (read_integer(index, CIRCLE_RADIUS_FIELD, _parameter_world_distance, &circle_radius))
			radius = circle_radius;
		else
			map_action_debug_message(index, "expected radius about centerpoint but didn't get it");
	}
	keep_subjects(subjects,
		[&](int16_t unit)
		{
			const object_data *object = monster_object(unit);
			if (!object || (object->flags & _object_invisible_flag) || ignored(unit, ignore_hidden)) return false;
			world_point2d position = {object->location.location.x, object->location.location.y};
			// A unit exactly on the rim is outside, and so is kept only when reversed.
			return (exact_distance(position, points[0]) < radius) != reverse;
		});
}

// Holds when each unit's final waypoint lies near the 'fwan' point. An absent point or an empty
// group passes.
bool last_waypoints_near(int16_t index, const subject_list &subjects)
{
	world_point2d point;
	if (!get_map_action_point2d_parameter(index, WAYPOINT_FIELD, &point, 0)) return true;
	for (int16_t n = 0; n < subjects.count; ++n)
	{
		const monster_data *monster = get_monster_data(subjects.units[n]);
		// A unit with no waypoints fails the condition. The upper bound protects the array index
		// in the next test.
		if (monster->waypoint_count <= 0 || monster->waypoint_count > MAXIMUM_WAYPOINTS_PER_MONSTER) return false;
		if (exact_distance(monster->waypoints[monster->waypoint_count - 1], point) > TEST_ACTION_WAYPOINT_TOLERANCE)
			return false;
	}
	return true;
}

// A unit without a definition weighs nothing in the ratio and power sums.
int32_t monster_strength(int16_t monster_index)
{
	const monster_definition *definition =
		get_monster_definition(get_monster_data(monster_index)->monster_definition_index);
	return definition ? definition->strength : 0;
}

// Compares the strength of team 0 with that of team 1 among the subjects, as a 16.16 ratio:
// strengths of 30 and 20 give 30 * 65536 / 20 = 98304, or 1.5. Both bounds are inclusive.
bool power_ratio_holds(int16_t index, const subject_list &subjects)
{
	int32_t at_most, at_least;
	const bool has_at_most = read_integer(index, POWER_RATIO_AT_MOST_FIELD, _parameter_fixed, &at_most);
	const bool has_at_least = read_integer(index, POWER_RATIO_AT_LEAST_FIELD, _parameter_fixed, &at_least);
	if (!has_at_most && !has_at_least) return true;
	int64_t sums[2] = {0, 0};
	int32_t counts[2] = {0, 0};
	for (int16_t n = 0; n < subjects.count; ++n)
	{
		int8_t team = get_monster_data(subjects.units[n])->team_index;
		// The team indexes the two-entry arrays below, so units of other teams must be skipped.
		if (team != 0 && team != 1) continue;
		sums[team] += monster_strength(subjects.units[n]);
		counts[team] += 1;
	}
	// With no strength on team 1 the ratio counts as the largest value, which avoids dividing by
	// zero. A lower bound then holds, and an upper bound fails unless it is that largest value
	// itself. This applies too when both sums are zero.
	const int32_t ratio = sums[1] == 0 ? INT32_MAX : pin_to_32_bits(sums[0] * 65536 / sums[1]);
	bool holds = true;
	if (has_at_most && at_most < ratio) holds = false;
	if (has_at_least && ratio < at_least) holds = false;
	if (holds)
		map_action_debug_message(index, "#%d/#%d ==> #%d/#%d == %3.2f", int(counts[0]), int(counts[1]), int(sums[0]),
			int(sums[1]), double(ratio) / 65536.0);
	return holds;
}

// Each count field present must hold, and the first two are strict: above 2 together with below 5
// accepts 3 and 4 only.
bool counts_hold(int16_t index, int16_t count)
{
	bool holds = true;
	int32_t value;
	if (read_integer(index, COUNT_ABOVE_FIELD, _parameter_integer, &value))
	{
		if (count > value)
			map_action_debug_message(index, "count: %d>%d", int(count), int(value));
		else
			holds = false;
	}
	if (read_integer(index, COUNT_BELOW_FIELD, _parameter_integer, &value))
	{
		if (count < value)
			map_action_debug_message(index, "count: %d<%d", int(count), int(value));
		else
			holds = false;
	}
	if (read_integer(index, COUNT_EQUAL_FIELD, _parameter_integer, &value))
	{
		if (count == value)
			map_action_debug_message(index, "count: %d==%d", int(count), int(value));
		else
			holds = false;
	}
	return holds;
}

// Ammunition, mana and selection must hold for every unit, while taunting needs just one. An empty
// group therefore passes the first three but fails 'taun'.
bool unit_states_hold(int16_t index, const subject_list &subjects)
{
	int32_t ammunition = NONE, mana = NONE;
	const bool has_ammunition = read_integer(index, AMMUNITION_FIELD, _parameter_integer, &ammunition);
	const bool has_mana = read_integer(index, MANA_FIELD, _parameter_fixed, &mana);
	const bool selected = map_action_has_flag(index, SELECTED_FIELD);
	const bool taunt = map_action_has_flag(index, TAUNT_FIELD);
	if (!has_ammunition && !has_mana && !selected && !taunt) return true;
	bool holds = true, taunting = false;
	for (int16_t n = 0; n < subjects.count; ++n)
	{
		const monster_data *monster = get_monster_data(subjects.units[n]);
		const monster_definition *definition = get_monster_definition(monster->monster_definition_index);
		const object_data *object = get_monster_object(monster);
		// Ammunition must exceed the threshold, so a unit holding exactly that amount fails.
		if (has_ammunition && monster->ammunition_count <= ammunition) holds = false;
		// Mana is compared as a 16.16 share of the unit's maximum: 30 of 40 gives 49152, or 0.75.
		// Units whose maximum is zero are exempt, which also keeps the division valid.
		if (has_mana && definition && definition->maximum_mana > 0 &&
			int64_t(monster->mana) * 65536 / definition->maximum_mana <= mana)
			holds = false;
		if (selected && (!object || !(object->flags & _object_selected_flag))) holds = false;
		if (monster->action == _monster_action_taunt) taunting = true;
	}
	return holds && (!taunt || taunting);
}

// Σ (vitality × 65536 ÷ maximum vitality) ÷ n, in 16.16.
int32_t subjects_vitality(const subject_list &subjects, int16_t largest_count)
{
	// Guards the division below when no unit has ever been seen.
	if (largest_count <= 0) return 0;
	int64_t sum = 0;
	for (int16_t n = 0; n < subjects.count; ++n)
	{
		const object_data *object = monster_object(subjects.units[n]);
		if (object && object->maximum_vitality > 0) sum += int64_t(object->vitality) * 65536 / object->maximum_vitality;
	}
	// Dividing by the largest group seen makes lost units count as zero: two unhurt units left of
	// four give 131072 / 4 = 32768, or one half.
	return pin_to_32_bits(sum / largest_count);
}

// The strength per unit of the largest group seen, in 16.16, so losses lower it as well. Strengths
// of 10 and 20 left from a group of four give 30 * 65536 / 4 = 491520, or 7.5.
int32_t subjects_power(const subject_list &subjects, int16_t largest_count)
{
	if (largest_count <= 0) return 0;
	int64_t sum = 0;
	for (int16_t n = 0; n < subjects.count; ++n) sum += monster_strength(subjects.units[n]);
	return pin_to_32_bits(sum * 65536 / largest_count);
}

// Shared by vitality and power. Both bounds are strict, so a measure equal to either one fails.
bool measure_holds(int16_t index, tag above_field, tag below_field, const char *name, int32_t measure)
{
	bool holds = true;
	int32_t value;
	if (read_integer(index, above_field, _parameter_fixed, &value))
	{
		if (measure > value)
			map_action_debug_message(index, "%s: %d>%d", name, int(measure), int(value));
		else
			holds = false;
	}
	if (read_integer(index, below_field, _parameter_fixed, &value))
	{
		if (measure < value)
			map_action_debug_message(index, "%s: %d<%d", name, int(measure), int(value));
		else
			holds = false;
	}
	return holds;
}

// Compares the group's vitality with that of the first execution. The new baseline in globals
// lasts only because test_action_proc stores the record afterwards.
bool vitality_change_holds(int16_t index, test_action_globals *globals, int32_t vitality)
{
	int32_t threshold;
	if (!read_integer(index, VITALITY_CHANGE_FIELD, _parameter_fixed, &threshold)) return true;
	// The first execution sets the baseline and fails, as there is nothing yet to compare with.
	if (get_map_action(index)->flags & _map_action_first_execution_flag)
	{
		globals->first_vitality = vitality;
		return false;
	}
	// The difference is absolute, so healing counts as well as harm, and it is taken in 64 bits so
	// that it cannot overflow. From 65536 down to 40000 is 25536, which passes a threshold of
	// 16384.
	if (std::llabs(int64_t(globals->first_vitality) - vitality) <= threshold) return false;
	map_action_debug_message(index, "vitality changed more than threshold");
	return true;
}

bool carries_dormant_projectile(int16_t monster_index, tag projectile_tag)
{
	const monster_data *monster = get_monster_data(monster_index);
	const object_data *object = get_object_if_present(monster->carried_object_index);
	// The owner kind is tested first, because owner_index is a projectile index only for a dormant
	// projectile.
	return object && object->owner == _object_is_dormant_projectile &&
		get_projectile_definition_tag(object->owner_index) == projectile_tag;
}

// One carrier is enough, unless '_all' asks that every remaining unit carry the projectile.
bool holding_holds(int16_t index, const subject_list &subjects)
{
	int32_t projectile_tag;
	if (!read_integer(index, HOLD_FIELD, _parameter_field_name, &projectile_tag)) return true;
	int16_t carrying = 0;
	for (int16_t n = 0; n < subjects.count; ++n)
		carrying += carries_dormant_projectile(subjects.units[n], tag(projectile_tag));
	map_action_debug_message(index, "%d monsters carrying %s", int(carrying), tag_to_string(tag(projectile_tag)));
	// Testing for zero first keeps an empty group from meeting '_all' through 0 == 0.
	if (carrying == 0) return false;
	return !map_action_has_flag(index, HOLD_ALL_FIELD) || carrying == subjects.count;
}

bool some_subject_is_player_commanded(const subject_list &subjects)
{
	for (int16_t n = 0; n < subjects.count; ++n)
		if (get_monster_data(subjects.units[n])->flags & _monster_is_player_commanded_flag) return true;
	return false;
}

// The bounds are inclusive. '>dif' and 'diff' make the same test, so if both are given the higher
// one decides.
bool difficulty_holds(int16_t index)
{
	const int32_t level = get_game_data()->difficulty_level;
	int32_t value;
	bool holds = true;
	if (read_integer(index, DIFFICULTY_AT_LEAST_FIELD, _parameter_integer, &value) && level < value) holds = false;
	if (read_integer(index, DIFFICULTY_AT_LEAST_OLD_FIELD, _parameter_integer, &value) && level < value) holds = false;
	if (read_integer(index, DIFFICULTY_AT_MOST_FIELD, _parameter_integer, &value) && level > value) holds = false;
	if (read_integer(index, DIFFICULTY_EQUAL_FIELD, _parameter_integer, &value) && level != value) holds = false;
	return holds;
}

// Close within d0; between d0 and d1 by a chance that falls off to nothing at
// d1 (the zone is empty, and nothing divides, when d1 is not beyond d0).
bool objects_close_with_falloff(int16_t unit, int16_t other, int32_t d0, int32_t d1)
{
	const object_data *a = monster_object(unit), *b = monster_object(other);
	if (!a || !b) return false;
	const int64_t e = exact_distance(
		{a->location.location.x, a->location.location.y}, {b->location.location.x, b->location.location.y});
	// Testing d1 first means that past the next line d0 < e < d1 holds, so the divisor in the last
	// line is positive.
	if (e >= d1) return false;
	if (e <= d0) return true;
	// The right side shrinks as the distance grows: with d0 100 and d1 200, a distance of 150
	// gives 50 * 256 / 100 = 128. A random number is drawn only for pairs inside this zone.
	return int64_t(global_random() >> 8) < ((int64_t(d1) - e) * 256) / (int64_t(d1) - d0);
}

// Used when no enemies are listed: an active unit of another team, leaving out the ambient class.
// A unit without a definition still counts.
bool is_closeness_enemy(int16_t subject, int16_t other, bool ignore_hidden)
{
	const monster_data *monster = get_monster_data_if_used(other);
	if (!monster || (monster->flags & _monster_is_inactive_flag) || ignored(other, ignore_hidden)) return false;
	if (monster->team_index == get_monster_data(subject)->team_index) return false;
	const monster_definition *definition = get_monster_definition(monster->monster_definition_index);
	return !definition || definition->monster_class != TEST_ACTION_AMBIENT_CLASS;
}

// 'clos' on the action itself: the result is whether one pair is close.
bool closeness_result(int16_t index, const subject_list &subjects, bool ignore_hidden, bool *result)
{
	map_action_parameter parameter;
	// Without 'clos' the result built up so far stands.
	if (!find_map_action_parameter(
			&parameter, index, _map_action_iterator_no_links_flag, CLOSE_FIELD, _parameter_world_distance))
		return true;
	const int32_t *distances = static_cast<const int32_t *>(get_map_action_parameter_data(&parameter));
	const int32_t d0 = distances[0];
	// A single distance gets d1 = d0 + 1. Whole distances are then either at most d0 or at least
	// d1, so chance plays no part.
	const int32_t d1 = parameter.count > 1 ? distances[1] : pin_to_32_bits(int64_t(d0) + 1);
	subject_list enemies;
	const bool listed = find_map_action_parameter(nullptr, index, 0, ENEMIES_FIELD, _parameter_monster_identifier);
	// False tells the caller that the listed enemies could not be had, which is different from no
	// pair being close.
	if (listed &&
		!get_listed_monsters(index, ENEMIES_FIELD, MAXIMUM_TEST_ACTION_SUBJECTS, enemies.units, &enemies.count))
		return false;
	*result = false;
	// The result now starts from false, whatever the earlier conditions gave, and turns true at
	// the first close pair.
	const int16_t slots = get_monster_data_array()->count;
	for (int16_t n = 0; n < subjects.count; ++n)
	{
		const int16_t subject = subjects.units[n];
		if (listed)
		{
			// Listed units are taken as enemies without a look at their team or class.
			for (int16_t e = 0; e < enemies.count; ++e)
				if (!ignored(enemies.units[e], ignore_hidden) &&
					objects_close_with_falloff(subject, enemies.units[e], d0, d1))
					return *result = true;
		}
		else
		{
			for (int16_t other = 0; other < slots; ++other)
				if (is_closeness_enemy(subject, other, ignore_hidden) &&
					objects_close_with_falloff(subject, other, d0, d1))
					return *result = true;
		}
	}
	return true;
}

// A stored record is the map's data: a count beyond any unit list starts afresh.
void load_test_globals(int16_t index, test_action_globals *globals)
{
	bool rebuilt = get_map_action_state_record(index, GLOBALS_FIELD, int32_t(sizeof(*globals)), globals);
	if (!rebuilt && (globals->largest_count < 0 || globals->largest_count > MAXIMUM_TEST_ACTION_SUBJECTS))
	{
		map_action_debug_message(index, "test state damaged, rebuilt");
		std::memset(globals, 0, sizeof(*globals));
	}
}
}

int32_t test_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, test_parameters, int32_t(number_of_elements(test_parameters)))) return 0;
	const bool reverse = map_action_has_flag(index, REVERSE_FIELD);
	const bool ignore_hidden = map_action_has_flag(index, IGNORE_HIDDEN_FIELD);
	test_action_globals globals;
	load_test_globals(index, &globals);
	subject_list subjects;
	if (!gather_subjects(index, &subjects)) return 0;
	// Taken before the filters, so units that later fall outside the area or are inactive still
	// weigh in the vitality and power averages.
	globals.largest_count = std::max(globals.largest_count, subjects.count);

	filter_by_polygon(index, &subjects, ignore_hidden, reverse);
	filter_by_radius(index, &subjects, ignore_hidden, reverse);
	keep_subjects(&subjects, [](int16_t unit) { return !(get_monster_data(unit)->flags & _monster_is_inactive_flag); });

	bool result = true;
	// The call stands to the left of "&&" so that it runs even when result is already false.
	// Swapping the operands would skip the baseline in vitality_change_holds after an earlier
	// failure.
	result = last_waypoints_near(index, subjects) && result;
	result = power_ratio_holds(index, subjects) && result;
	result = counts_hold(index, subjects.count) && result;
	result = unit_states_hold(index, subjects) && result;
	const int32_t vitality = subjects_vitality(subjects, globals.largest_count);
	result = measure_holds(index, VITALITY_ABOVE_FIELD, VITALITY_BELOW_FIELD, "vitality", vitality) && result;
	result = vitality_change_holds(index, &globals, vitality) && result;
	const int32_t power = subjects_power(subjects, globals.largest_count);
	result = measure_holds(index, POWER_ABOVE_FIELD, POWER_BELOW_FIELD, "power", power) && result;
	result = holding_holds(index, subjects) && result;
	// This assigns without joining, so 'user' discards the conditions above it; the difficulty
	// still applies afterwards.
	if (map_action_has_flag(index, USER_FIELD)) result = some_subject_is_player_commanded(subjects);
	result = difficulty_holds(index) && result;
	if (!closeness_result(index, subjects, ignore_hidden, &result)) return 0;

	// Stored after a failed test too, since the largest count and first vitality must survive
	// until the next execution.
	set_map_action_state_record(index, GLOBALS_FIELD, int32_t(sizeof(globals)), &globals);
	map_action_debug_message(index, result ? "test action successful" : "test action failed");
	return result ? _map_action_execution_succeeded_flag : 0;
}
