// The dormant projectile search: the stones lying within the circle, up to 16
// in slot order, recorded as the action's 'obje' list; flying stones never;
// the refusals of a search without a centre, radius or type, and the errors of
// one that names what the map does not have.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cseries/formatting.h"
#include "map_actions/procedures/find_projectiles_action_proc.h"
#include "map_actions/procedures/procedure_fixture.h"

namespace
{
// Far enough from the sample map's own stone that even the largest circle
// of the cases leaves it out.
constexpr int32_t CENTRE_X = 512 * 120, CENTRE_Y = 512 * 120;
inline constexpr tag CENT = four_cc("cent"), CEMO = four_cc("cemo"), RADI = four_cc("radi"), TYPE = four_cc("type"),
					 OBJE = four_cc("obje");

// search() only builds the action and found() only reads it back; each test runs the procedure
// itself in between, so it can change the parameters or lay stones first.
class FindProjectiles : public ProcedureTest
{
  protected:
	int16_t search(int32_t radius)
	{
		int16_t action = add_action("search", FIND_PROJECTILES_ACTION_TYPE);
		// The centre is given as a point here. A test that wants a unit as the centre has to
		// remove this parameter or build its own action.
		set_elements<world_point2d>(action, CENT, _parameter_world_point2d, {{CENTRE_X, CENTRE_Y}});
		set_elements<int32_t>(action, RADI, _parameter_world_distance, {radius});
		set_elements<int32_t>(action, TYPE, _parameter_field_name, {int32_t(stone_tag)});
		return action;
	}

	// Reads the recorded identifiers. Whether the list is there at all is counted separately with
	// parameters_named, because an empty list and no list are different outcomes of the procedure.
	static std::vector<int16_t> found(int16_t action)
	{
		return elements_of<int16_t>(action, OBJE, _parameter_object_identifier);
	}
};

struct circle_case
{
	const char *name;
	// Offsets instead of map positions, so a case can be checked by hand: the stone is found when
	// dx * dx + dy * dy is at most radius * radius.
	int32_t dx, dy; // of the stone from the centre
	int32_t radius;
	bool found;
};

class FindProjectilesCircle : public FindProjectiles, public testing::WithParamInterface<circle_case>
{
};

TEST_P(FindProjectilesCircle, FindsTheStonesWithinTheCircle)
{
	const circle_case &c = GetParam();
	// lay_stone gives the object's index, while the procedure records identifiers, hence the step
	// through get_object before comparing.
	int16_t object = lay_stone(CENTRE_X + c.dx, CENTRE_Y + c.dy);
	int16_t action = search(c.radius);
	int32_t result = find_projectiles_action_proc(action);
	// A search that finds nothing answers 0, the same as a refusal. The list and the log line
	// checked below tell the two apart.
	EXPECT_EQ(result, c.found ? _map_action_execution_succeeded_flag : 0);
	std::vector<int16_t> expected;
	if (c.found) expected.push_back(get_object(object)->identifier);
	EXPECT_EQ(found(action), expected);
	EXPECT_EQ(parameters_named(action, OBJE, _parameter_object_identifier), 1) << "an empty list when none was found";
	EXPECT_TRUE(logged(std::to_string(expected.size()) + " objects of type " + tag_to_string(stone_tag) + " found!"));
	EXPECT_FALSE(reported_error());
}

// 300 and 400 make a distance of exactly 500, so radius 500 finds the stone and 499 misses it:
// 250,000 against 249,001. For the large circle 47000 squared is 2,209,000,000, past the signed
// 32-bit limit of 2,147,483,647, while the stone's own squared distance of 1,800,000,000 still
// fits; a 32-bit square of the radius would turn negative and lose the stone.
INSTANTIATE_TEST_SUITE_P(Cases, FindProjectilesCircle,
	testing::Values(circle_case{"at_the_centre", 0, 0, 10, true},
		circle_case{"exactly_on_the_circle", 300, -400, 500, true}, circle_case{"just_outside", 300, -400, 499, false},
		circle_case{"a_radius_whose_square_passes_32_bits", -30000, -30000, 47000, true},
		circle_case{"radius_zero_beside_it", 1, 0, 0, false}),
	[](const testing::TestParamInfo<circle_case> &info) { return std::string(info.param.name); });

TEST_F(FindProjectiles, SeventeenStonesRecordTheFirstSixteenInSlotOrder)
{
	std::vector<int16_t> identifiers;
	// The farthest stone lies 40 * 16 = 640 from the centre, well within the radius of 2048, so
	// only the limit on the list can leave one out.
	for (int32_t n = 0; n < 17; ++n)
		identifiers.push_back(get_object(lay_stone(CENTRE_X + 40 * n, CENTRE_Y))->identifier);
	int16_t action = search(2048);
	EXPECT_EQ(find_projectiles_action_proc(action), _map_action_execution_succeeded_flag);
	// Slot order: the stones took ascending slots, so the last one is left out.
	std::vector<int16_t> slot_order;
	// The expected order is read from the object array itself. Matching against the identifiers
	// laid above keeps out the sample map's own stone, which is dormant too but lies outside the
	// circle.
	for (int16_t i = 0; i < get_object_data_array()->count; ++i)
		if (const object_data *object = get_object_if_used(i); object && object->owner == _object_is_dormant_projectile)
			for (int16_t identifier : identifiers)
				if (identifier == object->identifier) slot_order.push_back(identifier);
	// Cuts the seventeen matches down to the limit, dropping the one in the highest slot.
	slot_order.resize(MAXIMUM_FOUND_PROJECTILES);
	EXPECT_EQ(found(action), slot_order);
}

TEST_F(FindProjectiles, AFlyingStoneIsNeverFoundAndAnEarlierListIsReplaced)
{
	// Ten units from the centre and well within the radius, so nothing but its being in flight can
	// keep this stone out of the result.
	ASSERT_NE(throw_stone(CENTRE_X + 10, CENTRE_Y), NONE);
	int16_t action = search(1024);
	// Stale identifiers from an earlier run. Finding nothing must still empty the list, and the
	// count of one below shows that it is replaced and not joined by a second list.
	set_elements<int16_t>(action, OBJE, _parameter_object_identifier, {1234, 5678});
	EXPECT_EQ(find_projectiles_action_proc(action), 0);
	EXPECT_TRUE(found(action).empty());
	EXPECT_EQ(parameters_named(action, OBJE, _parameter_object_identifier), 1);
}

TEST_F(FindProjectiles, TheCentreCanBeAUnit)
{
	// The action gets no 'cent' at all, so the circle can only come from where this unit stands.
	// The stone lies 100 from it, inside the radius of 200.
	int16_t unit = units_of_team(1).front();
	world_point3d where = location_of(unit);
	int16_t object = lay_stone(where.x + 100, where.y);
	int16_t action = add_action("search", FIND_PROJECTILES_ACTION_TYPE);
	set_elements<int16_t>(action, CEMO, _parameter_monster_identifier, {identifier_of(unit)});
	set_elements<int32_t>(action, RADI, _parameter_world_distance, {200});
	set_elements<int32_t>(action, TYPE, _parameter_field_name, {int32_t(stone_tag)});
	EXPECT_EQ(find_projectiles_action_proc(action), _map_action_execution_succeeded_flag);
	EXPECT_EQ(found(action), std::vector<int16_t>{get_object(object)->identifier});
}

struct refusal_case
{
	const char *name;
	// Spoils one parameter of an otherwise complete search. A plain function pointer is enough
	// because the lambdas of the cases capture nothing.
	void (*damage)(int16_t action);
	const char *line; // the line the refusal logs
	// False for a parameter that is absent or a unit that is gone, which is refused with a log
	// line only; true for one that is present but wrong.
	bool error; // reported as the action's error
};

class FindProjectilesRefusal : public FindProjectiles, public testing::WithParamInterface<refusal_case>
{
};

// Searches afresh after each deletion until nothing matches. The flag makes the search see
// parameters without elements as well, which would otherwise be left behind.
void remove_parameter(int16_t action, tag field_name, int16_t type)
{
	map_action_parameter parameter;
	while (find_map_action_parameter(&parameter, action, _map_action_iterator_include_empty_flag, field_name, type))
		delete_map_action_parameter(&parameter);
}

TEST_P(FindProjectilesRefusal, RefusesWithoutTouchingItsList)
{
	const refusal_case &c = GetParam();
	// A stone right at the centre would be found by the intact search, so the 0 below comes from
	// the damage.
	lay_stone(CENTRE_X, CENTRE_Y);
	int16_t action = search(1024);
	c.damage(action);
	EXPECT_EQ(find_projectiles_action_proc(action), 0);
	// Unlike a search that finds nothing, a refusal does not even create an empty list.
	EXPECT_EQ(parameters_named(action, OBJE, _parameter_object_identifier), 0);
	EXPECT_TRUE(logged(c.line)) << c.line;
	EXPECT_EQ(reported_error(), c.error);
}

INSTANTIATE_TEST_SUITE_P(Cases, FindProjectilesRefusal,
	testing::Values(refusal_case{"no_centre", [](int16_t a) { remove_parameter(a, CENT, _parameter_world_point2d); },
						"unable to find centerpoint!", false},
		refusal_case{"a_centre_unit_that_died",
			[](int16_t a)
			{
				remove_parameter(a, CENT, _parameter_world_point2d);
				// As an int16_t this is -32477. It is treated as a unit that once existed, so the
				// refusal is quiet, whereas 999 further down is reported as an error.
				int16_t gone = int16_t(0x8123);
				set_map_action_parameter(a, CEMO, _parameter_monster_identifier, 1, &gone);
			},
			"unable to find centerpoint!", false},
		refusal_case{"no_radius", [](int16_t a) { remove_parameter(a, RADI, _parameter_world_distance); },
			"no radius found!", false},
		refusal_case{"no_type", [](int16_t a) { remove_parameter(a, TYPE, _parameter_field_name); },
			"no projectile type found!", false},
		refusal_case{"a_centre_unit_the_map_never_had",
			[](int16_t a)
			{
				// With the point gone the unit is the only centre left, so its identifier has to
				// be looked up.
				remove_parameter(a, CENT, _parameter_world_point2d);
				int16_t never = 999;
				set_map_action_parameter(a, CEMO, _parameter_monster_identifier, 1, &never);
			},
			"names unit #999", true},
		refusal_case{"a_type_the_tags_do_not_have",
			[](int16_t a)
			{
				int32_t missing = int32_t(four_cc("zzzz"));
				set_map_action_parameter(a, TYPE, _parameter_field_name, 1, &missing);
			},
			"names projectile 'zzzz'", true},
		refusal_case{"a_negative_radius",
			[](int16_t a)
			{
				int32_t negative = -5;
				set_map_action_parameter(a, RADI, _parameter_world_distance, 1, &negative);
			},
			"'radi' is negative", true},
		refusal_case{"a_centre_of_the_wrong_type",
			[](int16_t a)
			{
				// The x and y are those of the usual centre; it is the three-part type under
				// 'cent' that makes this an error.
				world_point3d point = {CENTRE_X, CENTRE_Y, 0};
				set_map_action_parameter(a, CENT, _parameter_world_point3d, 1, &point);
			},
			"parameter 'cent' has type", true}),
	[](const testing::TestParamInfo<refusal_case> &info) { return std::string(info.param.name); });
} // namespace
