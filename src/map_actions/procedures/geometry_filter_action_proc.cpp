/*
 * Sorts candidates into inside and outside and writes the two sides as lists on an action. One
 * request on the stack carries the candidates through gathering from a single source, testing, and
 * writing. The tests run in a fixed order and each one that runs sets the marks anew, so the last
 * one decides and the marks are never combined. The routed and team tests go further: they drop
 * the gathered candidates and collect units of their own.
 */
#include "map_actions/procedures/geometry_filter_action_proc.h"

#include <algorithm>
#include <array>

#include "cseries/formatting.h"
#include "engine/data/data.h"
#include "engine/data/game_data.h"
#include "engine/map/markers.h"
#include "engine/map/objects.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"

namespace
{
inline constexpr tag SUBJECTS_FIELD = four_cc("subj");
inline constexpr tag PROJECTILE_TYPE_FIELD = four_cc("type");
inline constexpr tag OBJECTS_FIELD = four_cc("obje");
inline constexpr tag MARKERS_FLAG = four_cc("mark");
inline constexpr tag UNCREATED_FLAG = four_cc("uncr");
inline constexpr tag HOLDING_FIELD = four_cc("hold");
inline constexpr tag NOT_HOLDING_FIELD = four_cc("noho");
inline constexpr tag HEALTH_BELOW_FIELD = four_cc("hef<");
inline constexpr tag HEALTH_ABOVE_FIELD = four_cc("hef>");
inline constexpr tag POLYGON_FIELD = four_cc("poly");
inline constexpr tag CLOSED_POLYGON_FLAG = four_cc("clpo");
inline constexpr tag CENTER_FIELD = four_cc("cent");
inline constexpr tag CENTER_MONSTER_FIELD = four_cc("cemo");
inline constexpr tag RADIUS_FIELD = four_cc("radi");
inline constexpr tag WHOLE_MAP_FLAG = four_cc("_map");
inline constexpr tag ROUTED_MONSTERS_FLAG = four_cc("bmon");
inline constexpr tag TEAM_FIELD = four_cc("team");
inline constexpr tag COUNT_FIELD = four_cc("coun");
inline constexpr tag RESULTS_ACTION_FIELD = four_cc("resu");
inline constexpr tag MAXIMUM_RESULTS_FIELD = four_cc("_max");
inline constexpr tag INSIDE_FIELD = four_cc("insi");
inline constexpr tag OUTSIDE_FIELD = four_cc("outs");
inline constexpr tag INSIDE_LOCATIONS_FIELD = four_cc("inlo");
inline constexpr tag OUTSIDE_LOCATIONS_FIELD = four_cc("oulo");

// Pairs each field with the parameter type its reader below asks for. A change to one must be made
// in the other.
const map_action_parameter_expectation geometry_filter_parameters[] = {
	{SUBJECTS_FIELD, _parameter_monster_identifier, int16_t(NONE)},
	{PROJECTILE_TYPE_FIELD, _parameter_field_name, int16_t(NONE)},
	{OBJECTS_FIELD, _parameter_object_identifier, int16_t(NONE)}, {MARKERS_FLAG, _parameter_flag, int16_t(NONE)},
	{UNCREATED_FLAG, _parameter_flag, int16_t(NONE)}, {HOLDING_FIELD, _parameter_field_name, int16_t(NONE)},
	{NOT_HOLDING_FIELD, _parameter_field_name, int16_t(NONE)}, {HEALTH_BELOW_FIELD, _parameter_fixed, int16_t(NONE)},
	{HEALTH_ABOVE_FIELD, _parameter_fixed, int16_t(NONE)}, {POLYGON_FIELD, _parameter_world_point2d, int16_t(NONE)},
	{CLOSED_POLYGON_FLAG, _parameter_flag, int16_t(NONE)}, {CENTER_FIELD, _parameter_world_point2d, int16_t(NONE)},
	{CENTER_MONSTER_FIELD, _parameter_monster_identifier, int16_t(NONE)},
	{RADIUS_FIELD, _parameter_world_distance, int16_t(NONE)}, {WHOLE_MAP_FLAG, _parameter_flag, int16_t(NONE)},
	{ROUTED_MONSTERS_FLAG, _parameter_flag, int16_t(NONE)}, {TEAM_FIELD, _parameter_integer, int16_t(NONE)},
	{COUNT_FIELD, _parameter_integer, int16_t(NONE)},
	{RESULTS_ACTION_FIELD, _parameter_action_identifier, int16_t(NONE)},
	{MAXIMUM_RESULTS_FIELD, _parameter_integer, int16_t(NONE)}, {INSIDE_FIELD, _parameter_field_name, int16_t(NONE)},
	{OUTSIDE_FIELD, _parameter_field_name, int16_t(NONE)},
	{INSIDE_LOCATIONS_FIELD, _parameter_field_name, int16_t(NONE)},
	{OUTSIDE_LOCATIONS_FIELD, _parameter_field_name, int16_t(NONE)}};

// One thing under test. The position means something only while has_position is true; otherwise it
// is zeroed, and zero is a coordinate like any other, so the shape tests look at has_position
// first.
struct geometry_candidate
{
	int16_t identifier;
	bool has_position;
	bool inside;
	world_point3d position;
};

// Unit markers name their units, so both write unit identifiers.
enum geometry_candidate_kind
{
	_candidates_are_units,
	_candidates_are_objects
};

// The first count entries of the list are valid. The kind decides the parameter type under which
// identifiers are written, while kind_word serves messages alone and keeps its value when a test
// swaps the candidates for units.
struct geometry_candidates
{
	std::array<geometry_candidate, MAXIMUM_GEOMETRY_FILTER_CANDIDATES> list;
	int16_t count;
	geometry_candidate_kind kind;
	// "monsters" with 'subj', else "objects", as every line says it.
	const char *kind_word;
};

// Has no initial values: the procedure sets action_index, and gather_candidates sets the count and
// kind before anything is added.
struct geometry_filter_request
{
	int16_t action_index;
	geometry_candidates candidates;
};

// Reads the first value of a field and returns false when there is none to read, so it also serves
// to ask whether a field is given.
bool get_short(int16_t action_index, tag field_name, int16_t type, int16_t *value)
{
	return get_map_action_short_parameter(action_index, field_name, type, value, 0);
}

bool get_long(int16_t action_index, tag field_name, int16_t type, int32_t *value)
{
	return get_map_action_long_parameter(action_index, field_name, type, value, 0);
}

bool full(const geometry_candidates &candidates)
{
	return candidates.count >= MAXIMUM_GEOMETRY_FILTER_CANDIDATES;
}

// Each identifier is a candidate once; a full list takes no more.
void add_candidate(geometry_candidates *candidates, int16_t identifier, const world_point3d *position)
{
	if (full(*candidates)) return;
	// The first occurrence wins and the order of arrival is kept, which 'coun' and '_max' depend
	// on when they take the first few. The search is linear: filling the list with 400 different
	// identifiers costs 79800 comparisons.
	for (int16_t n = 0; n < candidates->count; ++n)
		if (candidates->list[size_t(n)].identifier == identifier) return;
	geometry_candidate &candidate = candidates->list[size_t(candidates->count++)];
	// Candidates start outside, so whoever adds some after a test must mark them again.
	candidate = {identifier, position != nullptr, false, position ? *position : world_point3d{}};
}

void add_monster_candidate(geometry_candidates *candidates, int16_t monster_index)
{
	world_point3d position;
	// A unit without a location still becomes a candidate. It can be listed by identifier, but it
	// fails the polygon and circle tests and is left out of the location lists.
	bool placed = get_monster_location(monster_index, &position);
	add_candidate(candidates, get_monster_data(monster_index)->identifier, placed ? &position : nullptr);
}

// Candidates -----------------------------------------------------------------------

// The listed unit markers, with 'uncr' only those whose unit is still to come
// at this game's difficulty.
bool add_marker_candidates(geometry_filter_request *request, const int16_t *identifiers, int16_t count)
{
	bool uncreated_only = map_action_has_flag(request->action_index, UNCREATED_FLAG);
	const game_data *game = get_game_data();
	// With no game data the difficulty counts as 0, so 'uncr' then keeps just the markers whose
	// minimum is 0 or less.
	int16_t difficulty = game ? game->difficulty_level : int16_t(0);
	for (int16_t n = 0; n < count; ++n)
	{
		// One unknown identifier fails the whole action, and no list is written.
		const marker_data *marker = find_marker(_marker_unit, identifiers[n]);
		if (!marker)
		{
			report_map_action_parameter_error(
				request->action_index, "'subj' names unit marker #%d, which the map does not have", identifiers[n]);
			return false;
		}
		// A marker with an object index already has its unit, and one whose minimum lies above the
		// game's difficulty will not get one. At difficulty 2, a marker with minimum 2 stays and
		// one with minimum 3 is skipped.
		if (uncreated_only && (marker->object_index != NONE || marker->minimum_difficulty_level > difficulty)) continue;
		add_candidate(&request->candidates, marker->identifier, &marker->location);
	}
	return true;
}

// Whether the unit carries a dormant projectile of that type.
bool monster_holds(const monster_data *monster, tag projectile_tag)
{
	int16_t object_index = monster->carried_object_index;
	// The range is checked before the lookup; a unit that carries nothing has a negative index and
	// leaves here.
	if (object_index < 0 || object_index >= get_object_data_array()->maximum_count) return false;
	const object_data *object = get_object_if_used(object_index);
	// For a dormant projectile the object's owner_index is the projectile definition itself, so no
	// projectile record is looked up.
	return object && object->owner == _object_is_dormant_projectile &&
		get_projectile_definition_tag(object->owner_index) == projectile_tag;
}

// The body's vitality as a fraction of its maximum (FIXED_ONE is whole); a
// body without a maximum counts as spent.
int64_t monster_vitality_fraction(const monster_data *monster)
{
	if (monster->object_index < 0 || monster->object_index >= get_object_data_array()->maximum_count) return 0;
	const object_data *object = get_object_if_used(monster->object_index);
	if (!object || object->maximum_vitality <= 0) return 0;
	// The product is taken in 64 bits because vitality times FIXED_ONE may not fit in 32. A body
	// with 30 of 40 comes out as three quarters of FIXED_ONE; remainders are cut off.
	return int64_t(object->vitality) * FIXED_ONE / object->maximum_vitality;
}

// The filters on listed units. held_tag counts only with by_holding, and below and above only with
// their given flags, since an absent field leaves its bound unset.
struct monster_filters
{
	bool by_holding;
	bool inverted;
	tag held_tag;
	bool below_given, above_given;
	fixed below, above;
};

bool read_monster_filters(int16_t action_index, monster_filters *filters)
{
	int32_t held = NONE, not_held = NONE;
	bool holding = get_long(action_index, HOLDING_FIELD, _parameter_field_name, &held);
	bool not_holding = get_long(action_index, NOT_HOLDING_FIELD, _parameter_field_name, &not_held);
	filters->by_holding = holding || not_holding;
	filters->inverted = not_holding;
	// The tag comes from whichever field was given, and check_projectile_tag must accept it before
	// any unit is compared against it.
	filters->held_tag = tag(holding ? held : not_held);
	if (filters->by_holding &&
		!check_projectile_tag(action_index, holding ? HOLDING_FIELD : NOT_HOLDING_FIELD, filters->held_tag))
		return false;
	filters->below_given = get_long(action_index, HEALTH_BELOW_FIELD, _parameter_fixed, &filters->below);
	filters->above_given = get_long(action_index, HEALTH_ABOVE_FIELD, _parameter_fixed, &filters->above);
	return true;
}

bool monster_passes(const monster_data *monster, const monster_filters &filters)
{
	// Comparing with inverted covers both fields in one test. For 'hold' inverted is false, so a
	// unit without the projectile (false == false) is dropped; for 'noho' it is true, so a holder
	// is dropped.
	if (filters.by_holding && monster_holds(monster, filters.held_tag) == filters.inverted) return false;
	int64_t fraction = monster_vitality_fraction(monster);
	// Both bounds are strict, and together they form an open range: a unit at exactly half health
	// passes neither 'hef<' nor 'hef>' of one half.
	if (filters.below_given && !(fraction < filters.below)) return false;
	if (filters.above_given && !(filters.above < fraction)) return false;
	return true;
}

bool add_monster_candidates(geometry_filter_request *request, const int16_t *identifiers, int16_t count)
{
	int16_t units[MAXIMUM_GEOMETRY_FILTER_CANDIDATES];
	int16_t unit_count;
	monster_filters filters;
	// The filters are read after the translation has succeeded; a failure in either ends the
	// action before any unit is examined.
	if (!translate_listed_monsters(request->action_index, SUBJECTS_FIELD, identifiers, count, units, &unit_count) ||
		!read_monster_filters(request->action_index, &filters))
		return false;
	// Inactive units are taken out of the array in place, and the new count must be used from here
	// on. The filters then see active units alone.
	unit_count = remove_inactive_monsters_from_list(units, unit_count);
	for (int16_t n = 0; n < unit_count; ++n)
		if (monster_passes(get_monster_data(units[n]), filters)) add_monster_candidate(&request->candidates, units[n]);
	// Reports distinct units that passed the filters, which can be fewer than the identifiers
	// listed.
	map_action_debug_message(request->action_index, "found %d monsters", request->candidates.count);
	return true;
}

bool add_subject_candidates(geometry_filter_request *request)
{
	int16_t identifiers[MAXIMUM_GEOMETRY_FILTER_CANDIDATES];
	int16_t count = int16_t(get_map_action_parameter_array(request->action_index, SUBJECTS_FIELD,
		_parameter_monster_identifier, identifiers, MAXIMUM_GEOMETRY_FILTER_CANDIDATES));
	// With 'mark' the same identifiers are looked up among the map's unit markers, not the living
	// units. The holding and health filters are then not read, and 'uncr' has an effect on this
	// path alone.
	if (map_action_has_flag(request->action_index, MARKERS_FLAG))
		return add_marker_candidates(request, identifiers, count);
	return add_monster_candidates(request, identifiers, count);
}

// The definition of a projectile's object, flying or lying.
tag projectile_object_tag(const object_data *object)
{
	// owner_index changes its meaning with the owner: a definition for a dormant projectile, a
	// projectile record for a flying one, whose definition takes one more step. Any other object
	// gets the tag NONE, which matches no checked type.
	if (object->owner == _object_is_dormant_projectile) return get_projectile_definition_tag(object->owner_index);
	if (object->owner != _object_is_projectile) return tag(NONE);
	const projectile_data *projectile = get_projectile_if_used(object->owner_index);
	return projectile ? get_projectile_definition_tag(projectile->definition_index) : tag(NONE);
}

bool add_projectile_candidates(geometry_filter_request *request, tag projectile_tag)
{
	if (!check_projectile_tag(request->action_index, PROJECTILE_TYPE_FIELD, projectile_tag)) return false;
	data_array *objects = get_object_data_array();
	// Walks the slots in index order and stops at a full list, so when more than 400 objects
	// match, those in the lowest slots are kept.
	for (int32_t i = 0; i < objects->count && !full(request->candidates); ++i)
	{
		const object_data *object = get_object_if_used(int16_t(i));
		if (object && !(object->flags & _object_invisible_flag) && projectile_object_tag(object) == projectile_tag)
			add_candidate(&request->candidates, object->identifier, &object->location.location);
	}
	map_action_debug_message(
		request->action_index, "found %d objects of type %s", request->candidates.count, tag_to_string(projectile_tag));
	return true;
}

void add_object_candidates(geometry_filter_request *request)
{
	int16_t identifiers[MAXIMUM_GEOMETRY_FILTER_CANDIDATES];
	int16_t count = int16_t(get_map_action_parameter_array(request->action_index, OBJECTS_FIELD,
		_parameter_object_identifier, identifiers, MAXIMUM_GEOMETRY_FILTER_CANDIDATES));
	data_array *objects = get_object_data_array();
	// Candidates follow the order of the identifiers, not of the slots. If several visible objects
	// share an identifier, the first slot wins, because add_candidate refuses the repeat. An
	// identifier that no object has is passed over without an error, unlike a missing unit marker.
	for (int16_t n = 0; n < count; ++n)
		for (int32_t i = 0; i < objects->count && !full(request->candidates); ++i)
		{
			const object_data *object = get_object_if_used(int16_t(i));
			if (object && object->identifier == identifiers[n] && !(object->flags & _object_invisible_flag))
				add_candidate(&request->candidates, object->identifier, &object->location.location);
		}
	map_action_debug_message(request->action_index, "found %d object identifiers", request->candidates.count);
}

// Tests ------------------------------------------------------------------------------

void mark_all(geometry_candidates *candidates, bool inside)
{
	for (int16_t n = 0; n < candidates->count; ++n) candidates->list[size_t(n)].inside = inside;
}

bool test_polygon(geometry_filter_request *request)
{
	world_point2d points[MAXIMUM_GEOMETRY_FILTER_POLYGON_POINTS];
	int16_t count = int16_t(get_map_action_parameter_array(request->action_index, POLYGON_FIELD,
		_parameter_world_point2d, points, MAXIMUM_GEOMETRY_FILTER_POLYGON_POINTS));
	// No points means that no polygon test was asked for. The marks are left alone and the caller
	// goes on to the other tests.
	if (count == 0) return false;
	bool closed = map_action_has_flag(request->action_index, CLOSED_POLYGON_FLAG);
	geometry_candidates &candidates = request->candidates;
	map_action_debug_message(request->action_index, "testing %s against a %s polygon with %d points",
		candidates.kind_word, closed ? "closed" : "open", count);
	for (int16_t n = 0; n < candidates.count; ++n)
	{
		geometry_candidate &candidate = candidates.list[size_t(n)];
		// The height is dropped: the test is made on the flat map.
		world_point2d point = {candidate.position.x, candidate.position.y};
		// A candidate with no body stands nowhere: it is inside no shape.
		candidate.inside = candidate.has_position && point_in_polygon2d(&point, points, count, closed);
	}
	return true;
}

// Keeps a circle that was not given apart from one that is wrong. The first lets the remaining
// tests run, the second ends the action.
enum circle_test_result
{
	_circle_not_tested,
	_circle_tested,
	_circle_error
};

// Strictly inside: a candidate on the circle is outside.
bool strictly_within_circle(const world_point3d &point, const world_point2d &centre, int32_t radius)
{
	int64_t dx = int64_t(point.x) - centre.x, dy = int64_t(point.y) - centre.y;
	// The two side checks come first to keep the squares in range: once both distances are below a
	// 32-bit radius, their squares add up to less than 2^63. With radius 5, an offset of (3, 3)
	// gives 18 < 25 and is inside, while (3, 4) gives 25 and is outside. Radius 0 holds nothing.
	return std::abs(dx) < radius && std::abs(dy) < radius && dx * dx + dy * dy < int64_t(radius) * radius;
}

circle_test_result test_circle(geometry_filter_request *request)
{
	int16_t index = request->action_index;
	world_point2d centre;
	// A point in 'cent' takes precedence; 'cemo' is read only when there is none.
	if (!get_map_action_point2d_parameter(index, CENTER_FIELD, &centre, 0))
	{
		int16_t identifier, monster_index;
		world_point3d position;
		if (!get_short(index, CENTER_MONSTER_FIELD, _parameter_monster_identifier, &identifier))
			return _circle_not_tested;
		if (!find_listed_monster(index, CENTER_MONSTER_FIELD, identifier, &monster_index)) return _circle_error;
		// The centre unit may be missing or have no location without this being an error. The
		// circle is then skipped, and the action can still succeed through another test.
		if (monster_index == NONE || !get_monster_location(monster_index, &position)) return _circle_not_tested;
		centre = {position.x, position.y};
	}
	int32_t radius;
	// A centre without a radius skips the circle in the same way, with a message.
	if (!get_long(index, RADIUS_FIELD, _parameter_world_distance, &radius))
	{
		map_action_debug_message(index, "found a centerpoint but no radius!");
		return _circle_not_tested;
	}
	if (radius < 0)
	{
		report_map_action_parameter_error(index, "'radi' is negative (#%d)", radius);
		return _circle_error;
	}
	geometry_candidates &candidates = request->candidates;
	map_action_debug_message(
		index, "testing %s against a circle at (%d, %d) w/radius %d", candidates.kind_word, centre.x, centre.y, radius);
	for (int16_t n = 0; n < candidates.count; ++n)
	{
		geometry_candidate &candidate = candidates.list[size_t(n)];
		candidate.inside = candidate.has_position && strictly_within_circle(candidate.position, centre, radius);
	}
	return _circle_tested;
}

// The candidates become these units, all inside.
template <typename Keep> void replace_with_monsters(geometry_candidates *candidates, Keep keep)
{
	// Forgets the gathered candidates and earlier marks and reuses their storage. The kind must
	// change as well, or unit identifiers gathered in place of objects would be written as object
	// identifiers.
	candidates->count = 0;
	candidates->kind = _candidates_are_units;
	data_array *monsters = get_monster_data_array();
	for (int32_t i = 0; i < monsters->count && !full(*candidates); ++i)
	{
		const monster_data *monster = get_monster_data_if_used(int16_t(i));
		if (monster && keep(monster)) add_monster_candidate(candidates, int16_t(i));
	}
	// Needed because new candidates start outside. After this the outside lists are empty, unless
	// a count test follows and moves some there.
	mark_all(candidates, true);
}

void test_routed_monsters(geometry_filter_request *request)
{
	map_action_debug_message(request->action_index, "testing all monsters to see if they are berserk");
	replace_with_monsters(&request->candidates,
		[](const monster_data *monster) { return (monster->extra_flags & _monster_is_routed_flag) != 0; });
}

bool test_team(geometry_filter_request *request, int32_t team_index)
{
	// Checked before the candidates are replaced, so a bad team number ends the action with the
	// list untouched.
	if (team_index < 0 || team_index >= MAXIMUM_TEAMS_PER_MAP)
	{
		report_map_action_parameter_error(request->action_index, "'team' #%d is no team", team_index);
		return false;
	}
	map_action_debug_message(
		request->action_index, "testing %s against team index %d", request->candidates.kind_word, team_index);
	replace_with_monsters(&request->candidates,
		[team_index](const monster_data *monster)
		{
			if (monster->team_index != team_index || (monster->extra_flags & _monster_palette_flag_a)) return false;
			// A unit is matched to its marker by their common identifier. One without a marker
			// stays; one whose marker carries the off-map flag is left out.
			const marker_data *marker = find_marker(_marker_unit, monster->identifier);
			return !marker || !(marker->flags & _unit_marker_off_map_flag);
		});
	return true;
}

void test_count(geometry_candidates *candidates, int32_t count)
{
	// Splits by position in the list alone: with 5 candidates and a count of 2, the first two are
	// inside and the other three outside. A count of 0 or less puts all outside, and one above the
	// list's length puts all inside.
	for (int16_t n = 0; n < candidates->count; ++n) candidates->list[size_t(n)].inside = n < count;
}

// As with the circle, finding no test to run is told apart from a failed one, so that the
// procedure can report it.
enum tests_result
{
	_no_test_ran,
	_tests_ran,
	_tests_error
};

tests_result run_tests(geometry_filter_request *request)
{
	int16_t index = request->action_index;
	bool tested = test_polygon(request);
	// Called whether or not a polygon was tested. If both are given, the circle's marks replace
	// the polygon's, so the result is the circle and not the overlap.
	circle_test_result circle = test_circle(request);
	if (circle == _circle_error) return _tests_error;
	tested = tested || circle == _circle_tested;
	if (map_action_has_flag(index, WHOLE_MAP_FLAG))
	{
		map_action_debug_message(index, "testing %s against entire map", request->candidates.kind_word);
		mark_all(&request->candidates, true);
		tested = true;
	}
	if (map_action_has_flag(index, ROUTED_MONSTERS_FLAG))
	{
		test_routed_monsters(request);
		tested = true;
	}
	int32_t value;
	// Comes after the routed test and collects from all units again. With both 'bmon' and 'team'
	// given, the team's units are the result, routed or not.
	if (get_long(index, TEAM_FIELD, _parameter_integer, &value))
	{
		if (!test_team(request, value)) return _tests_error;
		tested = true;
	}
	// Runs last so that it can cut down what the tests above left: 'team' with a count of 3 puts
	// the first three units of that team inside and the rest outside.
	if (get_long(index, COUNT_FIELD, _parameter_integer, &value))
	{
		test_count(&request->candidates, value);
		tested = true;
	}
	return tested ? _tests_ran : _no_test_ran;
}

// Results ----------------------------------------------------------------------------

struct geometry_result_list
{
	// Describes one output list. The value of name_field in the filter's action is itself a field
	// name, the one under which the list is stored on the receiver. added_format takes a number,
	// the kind word and that name; ignored_format takes the first two.
	tag name_field;
	bool inside;
	bool locations;
	const char *added_format;
	const char *ignored_format;
};

// The rows are written in this order, and the formats must keep the argument order that
// write_result_list passes.
const geometry_result_list geometry_result_lists[] = {
	{INSIDE_FIELD, true, false, "%d %s inside geometry (added to %s)", "%d %s inside geometry ignored"},
	{OUTSIDE_FIELD, false, false, "%d %s oustide geometry (added to %s)", "%d %s outside geometry ignored"},
	{INSIDE_LOCATIONS_FIELD, true, true, "%d %s points inside geometry (added to %s)",
		"%d %s points inside geometry ignored"},
	{OUTSIDE_LOCATIONS_FIELD, false, true, "%d %s points outside geometry (added to %s)",
		"%d %s points outside geometry ignored"}};

// What the four writes share: the receiving action, the most entries a single list may have, and
// whether any list so far got an entry.
struct geometry_results
{
	int16_t receiver_index;
	int32_t limit;
	bool any_written;
};

int16_t count_side(const geometry_candidates &candidates, bool inside)
{
	int16_t count = 0;
	for (int16_t n = 0; n < candidates.count; ++n) count += candidates.list[size_t(n)].inside == inside;
	return count;
}

// Writes one list to the receiving action; false when it has no room.
bool write_result_list(
	const geometry_filter_request &request, const geometry_result_list &list, geometry_results *results)
{
	const geometry_candidates &candidates = request.candidates;
	int32_t name;
	// A list nobody named is a normal case: its size goes into a message and the next list
	// follows.
	if (!get_long(request.action_index, list.name_field, _parameter_field_name, &name))
	{
		map_action_debug_message(
			request.action_index, list.ignored_format, count_side(candidates, list.inside), candidates.kind_word);
		return true;
	}
	int16_t identifiers[MAXIMUM_GEOMETRY_FILTER_CANDIDATES];
	world_point2d points[MAXIMUM_GEOMETRY_FILTER_CANDIDATES];
	int16_t written = 0;
	// The limit counts entries written, not candidates looked at, and starts afresh for each list.
	// With '_max' 2 and five candidates inside, the first two of them are written.
	for (int16_t n = 0; n < candidates.count && written < results->limit; ++n)
	{
		const geometry_candidate &candidate = candidates.list[size_t(n)];
		// The location lists leave out candidates without a position, so they need not line up
		// with the identifier lists. Three candidates outside, one of them without a body, give
		// three entries for 'outs' but two for 'oulo'.
		if (candidate.inside != list.inside || (list.locations && !candidate.has_position)) continue;
		identifiers[written] = candidate.identifier;
		points[written++] = {candidate.position.x, candidate.position.y};
	}
	// The data goes out through an untyped pointer, so this choice and the choice of array below
	// must agree.
	int16_t type = list.locations                  ? int16_t(_parameter_world_point2d)
		: candidates.kind == _candidates_are_units ? int16_t(_parameter_monster_identifier)
												   : int16_t(_parameter_object_identifier);
	const void *data = list.locations ? static_cast<const void *>(points) : identifiers;
	// An empty side is passed on too, with a count of 0.
	if (!set_map_action_parameter(results->receiver_index, tag(name), type, written, data))
	{
		report_map_action_parameter_error(request.action_index, "no room for #%d results in '%s' of %s", written,
			tag_to_string(tag(name)), get_map_action_name(results->receiver_index));
		return false;
	}
	map_action_debug_message(
		request.action_index, list.added_format, written, candidates.kind_word, tag_to_string(tag(name)));
	results->any_written = results->any_written || written > 0;
	return true;
}

bool find_receiver(const geometry_filter_request &request, geometry_results *results)
{
	int16_t index = request.action_index;
	// Without 'resu' the lists go onto the filter's own action.
	results->receiver_index = index;
	int16_t identifier;
	if (get_short(index, RESULTS_ACTION_FIELD, _parameter_action_identifier, &identifier))
	{
		results->receiver_index = find_map_action_by_identifier(identifier);
		if (results->receiver_index == NONE)
		{
			map_action_message(index, "action to add results to is NONE!");
			report_map_action_parameter_error(
				index, "'resu' names action #%d, which the map does not have", identifier);
			return false;
		}
	}
	// Taken from the candidates as they stand after the tests, since the routed and team tests
	// change their number. '_max' can lower this limit but not raise it; 0 is accepted and leaves
	// every list empty, so the action does not succeed.
	results->limit = request.candidates.count;
	int32_t maximum;
	if (get_long(index, MAXIMUM_RESULTS_FIELD, _parameter_integer, &maximum))
	{
		if (maximum < 0)
		{
			report_map_action_parameter_error(index, "'_max' is negative (#%d)", maximum);
			return false;
		}
		results->limit = std::min<int32_t>(maximum, results->limit);
	}
	return true;
}

// Steps ------------------------------------------------------------------------------

bool gather_candidates(geometry_filter_request *request)
{
	int16_t index = request->action_index;
	int16_t subject;
	int16_t object_identifier;
	int32_t projectile_tag;
	// These reads find out which sources are given. Of the three values only the projectile tag is
	// used later; the identifier lists are read again in full.
	bool by_subjects = get_short(index, SUBJECTS_FIELD, _parameter_monster_identifier, &subject);
	bool by_type = get_long(index, PROJECTILE_TYPE_FIELD, _parameter_field_name, &projectile_tag);
	bool by_objects = get_short(index, OBJECTS_FIELD, _parameter_object_identifier, &object_identifier);
	// At most one source is allowed, because the candidates have a single kind and identifiers of
	// units and objects would mix in one list.
	if (int(by_subjects) + int(by_type) + int(by_objects) > 1)
	{
		map_action_debug_message(
			index, "geometry_filter action procs cannot contain both monsters, objects, and object identifiers!");
		return false;
	}
	geometry_candidates &candidates = request->candidates;
	candidates.count = 0;
	candidates.kind = by_subjects ? _candidates_are_units : _candidates_are_objects;
	candidates.kind_word = by_subjects ? "monsters" : "objects";
	// With no source given this still returns true and leaves the list empty, as 'team' and 'bmon'
	// find their own units.
	if (by_subjects) return add_subject_candidates(request);
	if (by_type) return add_projectile_candidates(request, tag(projectile_tag));
	if (by_objects) add_object_candidates(request);
	return true;
}
}

int32_t geometry_filter_action_proc(int16_t index)
{
	geometry_filter_request request;
	request.action_index = index;
	if (!check_map_action_parameters(
			index, geometry_filter_parameters, int32_t(number_of_elements(geometry_filter_parameters))) ||
		!gather_candidates(&request))
		return 0;
	int32_t unused;
	// An empty list ends the action here, except when a test that gathers its own units is to run.
	// The value read is not needed, only whether 'team' is there.
	if (request.candidates.count == 0 && !get_long(index, TEAM_FIELD, _parameter_integer, &unused) &&
		!map_action_has_flag(index, ROUTED_MONSTERS_FLAG))
	{
		map_action_debug_message(index, "nothing to test against!");
		return 0;
	}
	switch (run_tests(&request))
	{
	case _tests_ran: break;
	case _no_test_ran:
		map_action_debug_message(index, "didn't perform any tests (no circles or geometries)!");
		return 0;
	case _tests_error: return 0;
	}
	// Zeroed so that any_written starts false. find_receiver comes after the tests because it
	// takes its limit from the final number of candidates.
	geometry_results results = {};
	if (!find_receiver(request, &results)) return 0;
	// The first list that finds no room ends the action; nothing here takes back the lists written
	// before it.
	for (const geometry_result_list &list : geometry_result_lists)
		if (!write_result_list(request, list, &results)) return 0;
	// Success means that at least one list received an entry. Tests that ran but left every named
	// list empty give 0, as does an action that names no list.
	return results.any_written ? _map_action_execution_succeeded_flag : 0;
}
