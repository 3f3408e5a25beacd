// The geometry filter on the sample map's units, markers and stones: which
// candidates each test puts inside (the last test that runs decides), the
// lists written to the receiving action, and the refusals and errors.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/map/markers.h"
#include "map_actions/procedures/geometry_filter_action_proc.h"
#include "map_actions/procedures/procedure_fixture.h"

namespace
{
// The first tags name parameters a test sets on the filter action, while INSI, OUTS, INLO and OULO
// are fields whose value is itself a tag: the name under which the filter writes one of its result
// lists. A test therefore sets INSI to INSIDE_LIST and later reads INSIDE_LIST, never INSI.
inline constexpr tag SUBJ = four_cc("subj"), TYPE = four_cc("type"), OBJE = four_cc("obje"), MARK = four_cc("mark"),
					 UNCR = four_cc("uncr"), HOLD = four_cc("hold"), NOHO = four_cc("noho"),
					 HEF_BELOW = four_cc("hef<"), HEF_ABOVE = four_cc("hef>"), POLY = four_cc("poly"),
					 CLPO = four_cc("clpo"), CENT = four_cc("cent"), CEMO = four_cc("cemo"), RADI = four_cc("radi"),
					 WHOLE_MAP = four_cc("_map"), BMON = four_cc("bmon"), TEAM = four_cc("team"),
					 COUN = four_cc("coun"), RESU = four_cc("resu"), MAX = four_cc("_max"), INSI = four_cc("insi"),
					 OUTS = four_cc("outs"), INLO = four_cc("inlo"), OULO = four_cc("oulo");
// The names of the lists the filter writes.
inline constexpr tag INSIDE_LIST = four_cc("in  "), OUTSIDE_LIST = four_cc("out "), INSIDE_POINTS = four_cc("inpt"),
					 OUTSIDE_POINTS = four_cc("oupt");

// Fixture whose helpers and team are public because the case tables call them through a
// GeometryFilter pointer from lambdas outside the class, where protected members could not be
// reached.
class GeometryFilter : public ProcedureTest
{
  protected:
	void SetUp() override
	{
		ProcedureTest::SetUp();
		team = units_of_team(0);
		// The masks in the tables have one bit for each of four units: 0xF means the whole team,
		// and 0x2 with 0xD splits it. With another team size those masks would be wrong, and a
		// fatal failure here keeps the test body from running.
		ASSERT_EQ(team.size(), 4u);
	}

  public:
	// A filter with every list named, its candidates the first team's units.
	int16_t filter(void)
	{
		int16_t action = add_action("filter", GEOMETRY_FILTER_ACTION_TYPE);
		std::vector<int16_t> identifiers;
		// The candidates go in team order. The filter's lists are compared as ordered vectors, so
		// identifiers_of and points_of must walk the team in the same order.
		for (int16_t unit : team) identifiers.push_back(GeometryFilter::identifier_of(unit));
		GeometryFilter::set_elements<int16_t>(action, SUBJ, _parameter_monster_identifier, identifiers);
		name_lists(action);
		return action;
	}

	static void name_lists(int16_t action)
	{
		// Each field holds one tag, stored as a 32-bit integer. Naming all four lists lets a test
		// check the identifiers and the points on both sides.
		GeometryFilter::set_elements<int32_t>(action, INSI, _parameter_field_name, {int32_t(INSIDE_LIST)});
		GeometryFilter::set_elements<int32_t>(action, OUTS, _parameter_field_name, {int32_t(OUTSIDE_LIST)});
		GeometryFilter::set_elements<int32_t>(action, INLO, _parameter_field_name, {int32_t(INSIDE_POINTS)});
		GeometryFilter::set_elements<int32_t>(action, OULO, _parameter_field_name, {int32_t(OUTSIDE_POINTS)});
	}

	static std::vector<int16_t> inside(int16_t action, int16_t type = _parameter_monster_identifier)
	{
		// The element type is part of the lookup: a filter over units writes monster identifiers
		// under this name, one over projectiles writes object identifiers under the same name.
		return GeometryFilter::elements_of<int16_t>(action, INSIDE_LIST, type);
	}
	static std::vector<int16_t> outside(int16_t action, int16_t type = _parameter_monster_identifier)
	{
		return GeometryFilter::elements_of<int16_t>(action, OUTSIDE_LIST, type);
	}

	// The identifiers of the team's units picked by a mask (bit n: unit n).
	std::vector<int16_t> identifiers_of(uint32_t mask) const
	{
		// Mask 0xD is binary 1101, so it gives the identifiers of units 0, 2 and 3, in that order.
		// Mask 0 gives an empty vector.
		std::vector<int16_t> identifiers;
		for (size_t n = 0; n < team.size(); ++n)
			if (mask & (1u << n)) identifiers.push_back(GeometryFilter::identifier_of(team[n]));
		return identifiers;
	}
	std::vector<world_point2d> points_of(uint32_t mask) const
	{
		// Expected points come from the units' present locations with the height dropped, in the
		// same order as identifiers_of, so entry n of both lists belongs to the same unit.
		std::vector<world_point2d> points;
		for (size_t n = 0; n < team.size(); ++n)
			if (mask & (1u << n)) points.push_back({location_of(team[n]).x, location_of(team[n]).y});
		return points;
	}
	world_point2d where(size_t n) const
	{
		world_point3d location = location_of(team[n]);
		return {location.x, location.y};
	}
	static void circle(int16_t action, world_point2d centre, int32_t radius)
	{
		// A circle needs both parameters. Calling this again on the same action replaces the old
		// centre and radius.
		GeometryFilter::set_elements<world_point2d>(action, CENT, _parameter_world_point2d, {centre});
		GeometryFilter::set_elements<int32_t>(action, RADI, _parameter_world_distance, {radius});
	}
	// Wound the way the polygon test takes its inside.
	static void square(int16_t action, world_point2d centre, int32_t half)
	{
		// The order of the corners matters: low x and low y first, then along y, then along x. A
		// centre of (1000, 1000) with half 64 gives (936, 936), (936, 1064), (1064, 1064), (1064,
		// 936). CLPO is set along with the points.
		GeometryFilter::set_elements<world_point2d>(action, POLY, _parameter_world_point2d,
			{{centre.x - half, centre.y - half}, {centre.x - half, centre.y + half}, {centre.x + half, centre.y + half},
				{centre.x + half, centre.y - half}});
		GeometryFilter::set_flag(action, CLPO);
	}

	// Monster indexes of team 0, not identifiers; the position in this vector is the bit number
	// used in the masks.
	std::vector<int16_t> team;
};

// One row of the sorting table: what to add to a fresh filter and which units must end on each
// side.
struct test_case
{
	const char *name;
	// Runs after filter() has set the candidates and list names and before the procedure is
	// called, so it can change units as well as parameters.
	std::function<void(GeometryFilter *, int16_t)> add_tests;
	uint32_t inside_mask;
	// Kept apart from inside_mask because the two need not add up to 0xF. A unit dropped before
	// the geometry test, such as one that fails a vitality limit, is on neither list.
	uint32_t outside_mask;
};

// A class of its own, so that the plain TEST_F tests can use GeometryFilter without needing a
// parameter.
class GeometryFilterTests : public GeometryFilter, public testing::WithParamInterface<test_case>
{
};

TEST_P(GeometryFilterTests, SortsTheUnitsIntoInsideAndOutside)
{
	const test_case &c = GetParam();
	int16_t action = filter();
	c.add_tests(this, action);
	int32_t result = geometry_filter_action_proc(action);
	EXPECT_FALSE(reported_error());
	EXPECT_EQ(result, _map_action_execution_succeeded_flag);
	// No RESU is set in these cases, so the lists are written to the filter action itself.
	EXPECT_EQ(inside(action), identifiers_of(c.inside_mask));
	EXPECT_EQ(outside(action), identifiers_of(c.outside_mask));
	EXPECT_EQ(GeometryFilter::elements_of<world_point2d>(action, INSIDE_POINTS, _parameter_world_point2d),
		points_of(c.inside_mask));
	EXPECT_EQ(GeometryFilter::elements_of<world_point2d>(action, OUTSIDE_POINTS, _parameter_world_point2d),
		points_of(c.outside_mask));
}

// In the first case the circle of radius 1 lies on unit 1 itself: its distance is 0, so it is
// inside, and the other three bits make 0xD.
INSTANTIATE_TEST_SUITE_P(Cases, GeometryFilterTests,
	testing::Values(test_case{"a_small_circle_around_one_unit",
						[](GeometryFilter *t, int16_t a) { t->circle(a, t->where(1), 1); }, 0x2, 0xD},
		test_case{"a_unit_exactly_on_the_circle_is_outside",
			[](GeometryFilter *t, int16_t a)
			{
				// Moving the centre 300 along x puts unit 2 at a distance of exactly 300. It must
				// count as outside, so the comparison with the radius is strict.
				world_point2d centre = t->where(2);
				t->circle(a, {centre.x + 300, centre.y}, 300);
			},
			0x0, 0xF},
		test_case{"a_circle_whose_square_passes_32_bits",
			[](GeometryFilter *t, int16_t a) {
				// 50000 squared is 2,500,000,000, more than the 2,147,483,647 a signed 32-bit
				// integer holds. The squares must be worked out in a wider type for all four units
				// to come out inside.
				t->circle(a, {0, 0}, 50000);
			},
			0xF, 0x0},
		test_case{"a_polygon", [](GeometryFilter *t, int16_t a) { t->square(a, t->where(3), 64); }, 0x8, 0x7},
		test_case{"a_polygon_then_a_circle_the_circle_decides",
			[](GeometryFilter *t, int16_t a)
			{
				// Alone, the square picks unit 3 (0x8) and the circle unit 0 (0x1). The expected
				// 0x1 shows that the later answer replaces the earlier one: joining them would
				// give 0x9, and keeping only what both accept would give 0x0.
				t->square(a, t->where(3), 64);
				t->circle(a, t->where(0), 10);
			},
			0x1, 0xE},
		test_case{"the_centre_is_a_unit",
			[](GeometryFilter *t, int16_t a)
			{
				// The centre is given as a unit's identifier instead of a point. That unit is also
				// a candidate and, at distance 0, lies inside its own circle.
				GeometryFilter::set_elements<int16_t>(
					a, CEMO, _parameter_monster_identifier, {GeometryFilter::identifier_of(t->team[2])});
				GeometryFilter::set_elements<int32_t>(a, RADI, _parameter_world_distance, {5});
			},
			0x4, 0xB},
		test_case{
			"the_whole_map", [](GeometryFilter *, int16_t a) { GeometryFilter::set_flag(a, WHOLE_MAP); }, 0xF, 0x0},
		test_case{"a_count_after_a_circle",
			[](GeometryFilter *t, int16_t a)
			{
				// The circle alone would give 0x8. The count of 2 overrides it with the first two
				// candidates, 0x3, and puts the remaining two on the outside list, 0xC.
				t->circle(a, t->where(3), 1);
				GeometryFilter::set_elements<int32_t>(a, COUN, _parameter_integer, {2});
			},
			0x3, 0xC},
		test_case{"the_routed_units",
			[](GeometryFilter *t, int16_t a)
			{
				// The flag is set straight on the unit's data. BMON needs no circle or polygon
				// beside it, and the three units that are not routed go on neither list.
				get_monster_data(t->team[2])->extra_flags |= _monster_is_routed_flag;
				GeometryFilter::set_flag(a, BMON);
			},
			0x4, 0x0},
		test_case{"units_below_half_vitality",
			[](GeometryFilter *t, int16_t a)
			{
				// Vitality is kept in the unit's object, not in its monster data, hence the lookup
				// through object_index. A quarter of the maximum is clearly below the limit of one
				// half.
				object_data *body = get_object(get_monster_data(t->team[1])->object_index);
				body->vitality = int16_t(body->maximum_vitality / 4);
				// The limit is a fixed-point fraction of the maximum vitality, so FIXED_ONE / 2 is
				// one half. The units it rejects never reach the whole-map test, which leaves the
				// outside mask at 0.
				GeometryFilter::set_elements<int32_t>(a, HEF_BELOW, _parameter_fixed, {FIXED_ONE / 2});
				GeometryFilter::set_flag(a, WHOLE_MAP);
			},
			0x2, 0x0},
		test_case{"units_above_half_vitality",
			[](GeometryFilter *t, int16_t a)
			{
				// The same wound as in the case before, with the limit turned round: now unit 1 is
				// the one dropped, leaving 0xD, and it is not written as outside either.
				object_data *body = get_object(get_monster_data(t->team[1])->object_index);
				body->vitality = int16_t(body->maximum_vitality / 4);
				GeometryFilter::set_elements<int32_t>(a, HEF_ABOVE, _parameter_fixed, {FIXED_ONE / 2});
				GeometryFilter::set_flag(a, WHOLE_MAP);
			},
			0xD, 0x0}),
	[](const testing::TestParamInfo<test_case> &info) { return std::string(info.param.name); });

TEST_F(GeometryFilter, TheMaximumKeepsTheFirstInCandidateOrder)
{
	int16_t action = filter();
	GeometryFilter::set_flag(action, WHOLE_MAP);
	// All four units pass the whole-map test, so only the maximum can shorten the list. Unlike
	// COUN, which puts the rest outside, MAX simply leaves the surplus units off both lists.
	GeometryFilter::set_elements<int32_t>(action, MAX, _parameter_integer, {2});
	EXPECT_EQ(geometry_filter_action_proc(action), _map_action_execution_succeeded_flag);
	EXPECT_EQ(inside(action), identifiers_of(0x3));
	EXPECT_TRUE(outside(action).empty());
}

TEST_F(GeometryFilter, AnEmptyInsideListIsWrittenAndTheResultIsNoSuccess)
{
	// Built by hand instead of with filter(), so that only the inside list is named and the other
	// three outputs have no name to go to.
	int16_t action = add_action("filter", GEOMETRY_FILTER_ACTION_TYPE);
	GeometryFilter::set_elements<int16_t>(action, SUBJ, _parameter_monster_identifier, identifiers_of(0xF));
	GeometryFilter::set_elements<int32_t>(action, INSI, _parameter_field_name, {int32_t(INSIDE_LIST)});
	// An old list under the output name. It must be replaced even though nothing is inside, or a
	// reader of the list would act on units from an earlier run.
	GeometryFilter::set_elements<int16_t>(action, INSIDE_LIST, _parameter_monster_identifier, {1, 2, 3});
	GeometryFilter::set_elements<world_point2d>(action, CENT, _parameter_world_point2d, {{100, 100}});
	GeometryFilter::set_elements<int32_t>(action, RADI, _parameter_world_distance, {10});
	EXPECT_EQ(geometry_filter_action_proc(action), 0);
	// The count shows that the parameter still exists, which the empty vector read next would not
	// show by itself.
	EXPECT_EQ(parameters_named(action, INSIDE_LIST, _parameter_monster_identifier), 1);
	EXPECT_TRUE(inside(action).empty());
	EXPECT_TRUE(logged("4 monsters outside geometry ignored"));
	EXPECT_FALSE(reported_error());
}

TEST_F(GeometryFilter, ATeamAloneIsTheCandidates)
{
	int16_t action = add_action("filter", GEOMETRY_FILTER_ACTION_TYPE);
	name_lists(action);
	// No SUBJ and no circle, polygon or whole-map flag. A team by itself is enough: its units are
	// the candidates and all come out inside, whereas listed units without any test are refused.
	GeometryFilter::set_elements<int32_t>(action, TEAM, _parameter_integer, {1});
	EXPECT_EQ(geometry_filter_action_proc(action), _map_action_execution_succeeded_flag);
	std::vector<int16_t> expected;
	for (int16_t unit : units_of_team(1)) expected.push_back(GeometryFilter::identifier_of(unit));
	EXPECT_EQ(inside(action), expected);
	EXPECT_EQ(GeometryFilter::elements_of<world_point2d>(action, INSIDE_POINTS, _parameter_world_point2d).size(),
		expected.size());
	EXPECT_TRUE(logged("testing objects against team index 1"));
}

TEST_F(GeometryFilter, TheResultsGoToTheNamedAction)
{
	int16_t receiver = add_plain_action("receiver");
	int16_t action = filter();
	// RESU takes an action's identifier, not the index that add_plain_action returns.
	int16_t identifier = get_map_action_identifier(receiver);
	GeometryFilter::set_elements<int16_t>(action, RESU, _parameter_action_identifier, {identifier});
	GeometryFilter::set_flag(action, WHOLE_MAP);
	EXPECT_EQ(geometry_filter_action_proc(action), _map_action_execution_succeeded_flag);
	EXPECT_EQ(inside(receiver), identifiers_of(0xF));
	// The lists move to the receiver; none is left behind on the filter.
	EXPECT_EQ(parameters_named(action, INSIDE_LIST, _parameter_monster_identifier), 0);
}

TEST_F(GeometryFilter, UnitMarkersAndTheOnesStillToCome)
{
	// The second unit's marker is made as if its unit had not come yet, the
	// third's as if it waited for a harder game.
	marker_data *second = find_marker(_marker_unit, GeometryFilter::identifier_of(team[1]));
	marker_data *third = find_marker(_marker_unit, GeometryFilter::identifier_of(team[2]));
	ASSERT_TRUE(second && third);
	// The test writes into the map's own markers, so both are copied here and put back at the end.
	const marker_data second_before = *second, third_before = *third;
	second->object_index = int16_t(NONE);
	third->object_index = int16_t(NONE);
	// One level above the current game, so this unit would not come at this difficulty even though
	// its marker, like the second, has no object.
	third->minimum_difficulty_level = int16_t(get_game_data()->difficulty_level + 1);
	for (bool uncreated : {false, true})
	{
		// A new filter for each pass, so that the flags and lists of the first pass cannot affect
		// the second.
		int16_t action = filter();
		GeometryFilter::set_flag(action, MARK);
		GeometryFilter::set_flag(action, WHOLE_MAP);
		if (uncreated) GeometryFilter::set_flag(action, UNCR);
		EXPECT_EQ(geometry_filter_action_proc(action), _map_action_execution_succeeded_flag);
		// Without UNCR all four markers count. With it only unit 1 does: units 0 and 3 have
		// already come, and unit 2 waits for a harder game.
		EXPECT_EQ(inside(action), identifiers_of(uncreated ? 0x2 : 0xF));
		// The expected point is where the marker stands, since the marker is what is being tested
		// here.
		std::vector<world_point2d> expected = {{second->location.x, second->location.y}};
		if (uncreated)
		{
			EXPECT_EQ(
				GeometryFilter::elements_of<world_point2d>(action, INSIDE_POINTS, _parameter_world_point2d), expected);
		}
	}
	*second = second_before;
	*third = third_before;
}

TEST_F(GeometryFilter, StonesOfATypeLyingOrFlying)
{
	// With a radius of 1000, the stones at 100 to either side are inside and the one at 3000 is
	// outside.
	world_point2d centre = {512 * 60, 512 * 60};
	int16_t near_stone = lay_stone(centre.x + 100, centre.y);
	int16_t far_stone = lay_stone(centre.x + 3000, centre.y);
	int16_t flying = throw_stone(centre.x - 100, centre.y);
	int16_t action = add_action("filter", GEOMETRY_FILTER_ACTION_TYPE);
	name_lists(action);
	// The candidates are chosen by projectile type alone; adding SUBJ as well would be refused.
	GeometryFilter::set_elements<int32_t>(action, TYPE, _parameter_field_name, {int32_t(stone_tag)});
	GeometryFilter::set_elements<world_point2d>(action, CENT, _parameter_world_point2d, {centre});
	GeometryFilter::set_elements<int32_t>(action, RADI, _parameter_world_distance, {1000});
	EXPECT_EQ(geometry_filter_action_proc(action), _map_action_execution_succeeded_flag);
	std::vector<int16_t> in = inside(action, _parameter_object_identifier);
	std::vector<int16_t> out = outside(action, _parameter_object_identifier);
	// The helpers return object indexes but the lists hold identifiers, so each index is
	// translated first. Looking for membership instead of equal lists lets the map hold other
	// stones of this type.
	auto has = [](const std::vector<int16_t> &list, int16_t object)
	{ return std::find(list.begin(), list.end(), get_object(object)->identifier) != list.end(); };
	EXPECT_TRUE(has(in, near_stone));
	EXPECT_TRUE(has(in, flying));
	EXPECT_TRUE(has(out, far_stone));
	EXPECT_TRUE(inside(action, _parameter_monster_identifier).empty());

	// The same stones by identifier.
	int16_t by_identifier = add_action("by identifier", GEOMETRY_FILTER_ACTION_TYPE);
	name_lists(by_identifier);
	// Here the candidates are just the two named stones, so the lists can be compared exactly; the
	// flying stone is not named and must not appear.
	GeometryFilter::set_elements<int16_t>(by_identifier, OBJE, _parameter_object_identifier,
		{get_object(far_stone)->identifier, get_object(near_stone)->identifier});
	GeometryFilter::set_elements<world_point2d>(by_identifier, CENT, _parameter_world_point2d, {centre});
	GeometryFilter::set_elements<int32_t>(by_identifier, RADI, _parameter_world_distance, {1000});
	EXPECT_EQ(geometry_filter_action_proc(by_identifier), _map_action_execution_succeeded_flag);
	EXPECT_EQ(
		inside(by_identifier, _parameter_object_identifier), std::vector<int16_t>{get_object(near_stone)->identifier});
	EXPECT_EQ(
		outside(by_identifier, _parameter_object_identifier), std::vector<int16_t>{get_object(far_stone)->identifier});
}

TEST_F(GeometryFilter, UnitsHoldingAStoneOrNot)
{
	int16_t carried = lay_stone(512 * 60, 512 * 60);
	// Writing the index is what makes unit 3 the holder; the stone itself stays where it was laid.
	get_monster_data(team[3])->carried_object_index = carried;
	for (tag field : {HOLD, NOHO})
	{
		int16_t action = filter();
		GeometryFilter::set_elements<int32_t>(action, field, _parameter_field_name, {int32_t(stone_tag)});
		GeometryFilter::set_flag(action, WHOLE_MAP);
		EXPECT_EQ(geometry_filter_action_proc(action), _map_action_execution_succeeded_flag);
		// The two fields are opposites over the same team: HOLD keeps only unit 3 (0x8), NOHO
		// keeps the other three (0x7).
		EXPECT_EQ(inside(action), identifiers_of(field == HOLD ? 0x8 : 0x7));
	}
	get_monster_data(team[3])->carried_object_index = int16_t(NONE);
}

// One row of the refusal table: a change that makes a working filter refuse, and what must then be
// logged.
struct refusal_case
{
	const char *name;
	std::function<void(GeometryFilter *, int16_t)> damage;
	const char *line;
	// True if the refusal must be reported as an error, false if it is only logged.
	bool error;
};

class GeometryFilterRefusal : public GeometryFilter, public testing::WithParamInterface<refusal_case>
{
};

TEST_P(GeometryFilterRefusal, WritesNoList)
{
	const refusal_case &c = GetParam();
	int16_t action = filter();
	// With the whole-map flag the filter would succeed, so a refusal can only come from the
	// damage. The flag has to be set first because one case deletes it.
	GeometryFilter::set_flag(action, WHOLE_MAP);
	c.damage(this, action);
	EXPECT_EQ(geometry_filter_action_proc(action), 0);
	// No list may be written, not even an empty one. A filter that merely finds nothing inside
	// also returns 0, but it does write its empty list.
	EXPECT_EQ(parameters_named(action, INSIDE_LIST, _parameter_monster_identifier), 0);
	EXPECT_TRUE(logged(c.line)) << c.line;
	EXPECT_EQ(reported_error(), c.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, GeometryFilterRefusal,
	testing::Values(
		refusal_case{"units_and_a_projectile_type",
			[](GeometryFilter *t, int16_t a)
			{ GeometryFilter::set_elements<int32_t>(a, TYPE, _parameter_field_name, {int32_t(t->stone_tag)}); },
			"cannot contain both monsters, objects, and object identifiers!", false},
		refusal_case{"units_and_objects",
			[](GeometryFilter *, int16_t a)
			{ GeometryFilter::set_elements<int16_t>(a, OBJE, _parameter_object_identifier, {5}); },
			"cannot contain both monsters, objects, and object identifiers!", false},
		refusal_case{"only_units_that_are_gone",
			[](GeometryFilter *, int16_t a)
			{ GeometryFilter::set_elements<int16_t>(a, SUBJ, _parameter_monster_identifier, {int16_t(0x8123)}); },
			"nothing to test against!", false},
		refusal_case{"no_test",
			[](GeometryFilter *, int16_t a)
			{
				map_action_parameter flag;
				// ASSERT_TRUE leaves only this lambda, not the test. The found parameter is then
				// deleted, which leaves candidates but no test to run on them.
				ASSERT_TRUE(find_map_action_parameter(
					&flag, a, _map_action_iterator_include_empty_flag, WHOLE_MAP, _parameter_flag));
				delete_map_action_parameter(&flag);
			},
			"didn't perform any tests (no circles or geometries)!", false},
		refusal_case{"a_unit_the_map_never_had",
			[](GeometryFilter *, int16_t a)
			{ GeometryFilter::set_elements<int16_t>(a, SUBJ, _parameter_monster_identifier, {999}); },
			"names unit #999", true},
		refusal_case{"a_marker_the_map_does_not_have",
			[](GeometryFilter *, int16_t a)
			{
				// The same identifier without MARK is only logged as nothing to test against.
				// Looked up as a marker it must exist on the map, so here it is an error.
				GeometryFilter::set_elements<int16_t>(a, SUBJ, _parameter_monster_identifier, {int16_t(0x8123)});
				GeometryFilter::set_flag(a, MARK);
			},
			"names unit marker", true},
		refusal_case{"a_receiver_the_map_does_not_have",
			[](GeometryFilter *, int16_t a)
			{ GeometryFilter::set_elements<int16_t>(a, RESU, _parameter_action_identifier, {12}); },
			"action to add results to is NONE!", true},
		refusal_case{"a_team_past_the_last",
			[](GeometryFilter *, int16_t a)
			{ GeometryFilter::set_elements<int32_t>(a, TEAM, _parameter_integer, {16}); },
			"is no team", true},
		refusal_case{"a_negative_maximum",
			[](GeometryFilter *, int16_t a)
			{ GeometryFilter::set_elements<int32_t>(a, MAX, _parameter_integer, {-1}); },
			"'_max' is negative", true},
		refusal_case{"a_negative_radius",
			[](GeometryFilter *t, int16_t a)
			{
				// The centre is valid, so the negative radius is the only thing wrong.
				GeometryFilter::set_elements<world_point2d>(a, CENT, _parameter_world_point2d, {t->where(0)});
				GeometryFilter::set_elements<int32_t>(a, RADI, _parameter_world_distance, {-1});
			},
			"'radi' is negative", true},
		refusal_case{"a_holding_type_the_tags_do_not_have",
			[](GeometryFilter *, int16_t a)
			{ GeometryFilter::set_elements<int32_t>(a, HOLD, _parameter_field_name, {int32_t(four_cc("zzzz"))}); },
			"names projectile 'zzzz'", true},
		refusal_case{"a_count_of_the_wrong_type",
			[](GeometryFilter *, int16_t a) { GeometryFilter::set_elements<int16_t>(a, COUN, _parameter_angle, {2}); },
			"parameter 'coun' has type", true}),
	[](const testing::TestParamInfo<refusal_case> &info) { return std::string(info.param.name); });
} // namespace
