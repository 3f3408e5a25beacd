// The unit order procedures. Move sends its units along the route with the
// flags its parameters give (a cycle wins over back and forth) and refuses a
// missing subject list or a route of five waypoints; pick-up deals the
// objects out in turn; relocate places markers in the first free cell of
// rings around a team's largest force, shifts units onto a point, or lets
// units take others' places and standing; heal sends the first healer to the
// most wounded ally under the threshold, or triggers its fallback.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/objects.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/units/monster_queries.h"
#include "map_actions/procedures/heal_action_proc.h"
#include "map_actions/procedures/move_action_proc.h"
#include "map_actions/procedures/pick_up_action_proc.h"
#include "map_actions/procedures/relocate_action_proc.h"
#include "map_actions/procedures/scripted_army_fixture.h"
#include "map_actions/procedures/scripted_army_orders.h"

namespace
{
inline constexpr tag SUBJ = four_cc("subj"), WAYP = four_cc("wayp"), CYCL = four_cc("cycl"), BACK = four_cc("back"),
					 FIFA = four_cc("fifa"), OBFA = four_cc("obfa"), FORM = four_cc("form"), OBJE = four_cc("obje"),
					 TEAM = four_cc("team"), DEST = four_cc("dest"), TARG = four_cc("targ"), ALLY = four_cc("ally"),
					 VIT = four_cc("<vit"), FALL = four_cc("fall");

class UnitOrders : public ScriptedArmyTest
{
  protected:
	void SetUp() override
	{
		ScriptedArmyTest::SetUp();
		warriors = units_of_team(0);
		archers = units_of_team(1);
		// The tests below index warriors up to 3 and archers up to 1, so the sizes are settled
		// once here.
		ASSERT_GE(warriors.size(), 4u);
		ASSERT_GE(archers.size(), 3u);
		// A mesh cell is 512 units wide, so the teams gather around cells 40, 40 and 80, 80. The
		// archers thus lie diagonally from the warriors, which the facing test relies on.
		gather_team(0, 512 * 40, 512 * 40);
		gather_team(1, 512 * 80, 512 * 80);
	}

	// Unit indices, not identifiers: action parameters take identifiers, so the lists pass through
	// identifiers_of first. Their order matters where the first of several equals is expected.
	std::vector<int16_t> warriors, archers;
};

// Move ----------------------------------------------------------------------------

struct move_flag_case
{
	const char *what;
	std::vector<tag> flags;
	// The flags expected on the unit. Back and forth sets both of them, so when 'cycl' and 'back'
	// are given together only the missing second flag shows that the cycle won.
	bool looped, back_and_forth;
};

class MoveFlags : public UnitOrders, public testing::WithParamInterface<move_flag_case>
{
};

TEST_P(MoveFlags, TheRouteFlagsComeFromTheParameters)
{
	int16_t move = add_action("move", MOVE_ACTION_TYPE);
	set_elements<int16_t>(move, SUBJ, _parameter_monster_identifier, identifiers_of({warriors[0]}));
	set_elements<world_point2d>(move, WAYP, _parameter_world_point2d, {{512 * 44, 512 * 40}, {512 * 44, 512 * 46}});
	for (tag flag : GetParam().flags) set_flag(move, flag);
	EXPECT_EQ(run(move_action_proc, move), 0);
	const monster_data *unit = get_monster_data(warriors[0]);
	EXPECT_EQ(unit->waypoint_count, 2) << GetParam().what;
	// The unit keeps the identifier of the action that ordered it. Other tests here use the same
	// field to show that a unit got no order.
	EXPECT_EQ(unit->map_action_identifier, get_map_action_identifier(move)) << GetParam().what;
	EXPECT_EQ((unit->flags & _monster_has_looped_waypoints_flag) != 0, GetParam().looped) << GetParam().what;
	EXPECT_EQ((unit->flags & _monster_has_back_and_forth_looped_waypoints_flag) != 0, GetParam().back_and_forth)
		<< GetParam().what;
	EXPECT_TRUE(logged("#1 monsters moved"));
}

// The tests are named by index because the descriptions contain spaces and a colon, which are not
// allowed in a test name.
INSTANTIATE_TEST_SUITE_P(Cases, MoveFlags,
	testing::Values(move_flag_case{"none", {}, false, false}, move_flag_case{"cycle", {CYCL}, true, false},
		move_flag_case{"back and forth", {BACK}, true, true},
		move_flag_case{"both: the cycle wins", {CYCL, BACK}, true, false}),
	[](const testing::TestParamInfo<move_flag_case> &info) { return std::to_string(info.index); });

TEST_F(UnitOrders, MoveFacesTheListedUnitsAtTheEndOrKeepsItsOwnFacing)
{
	int16_t move = add_action("move", MOVE_ACTION_TYPE);
	set_elements<int16_t>(move, SUBJ, _parameter_monster_identifier, identifiers_of({warriors[0], warriors[1]}));
	set_elements<world_point2d>(move, WAYP, _parameter_world_point2d, {{512 * 44, 512 * 40}});
	// 0x3000 is deliberately not the eighth turn, 0x2000, that leads to the archers, so the final
	// facing tells which parameter was used.
	set_elements<int16_t>(move, FIFA, _parameter_angle, {0x3000});
	// The archers stand at +x, +y of the warriors: facing them is an eighth turn.
	set_elements<int16_t>(move, OBFA, _parameter_monster_identifier, identifiers_of({archers[0]}));
	run(move_action_proc, move);
	// The tolerance of 0x300 is less than a fifth of the 0x1000 between the two facings, so a unit
	// that followed 'fifa' cannot pass.
	EXPECT_NEAR(absolute_angle_difference(angle(get_monster_data(warriors[0])->final_facing), 0x2000), 0, 0x300);
	// The faced unit gone, the list names nobody: 'fifa' holds.
	delete_monster(archers[0], true);
	// 'obfa' is still set, but its identifier no longer finds a unit. The same action must now
	// fall back to 'fifa' exactly.
	run(move_action_proc, move);
	EXPECT_EQ(get_monster_data(warriors[0])->final_facing, 0x3000);
}

TEST_F(UnitOrders, MoveLeavesOutUnitsAPlayerCommands)
{
	int16_t move = add_action("move", MOVE_ACTION_TYPE);
	set_elements<int16_t>(move, SUBJ, _parameter_monster_identifier, identifiers_of({warriors[0], warriors[1]}));
	set_elements<world_point2d>(move, WAYP, _parameter_world_point2d, {{512 * 44, 512 * 40}});
	get_monster_data(warriors[1])->flags |= _monster_is_player_commanded_flag;
	run(move_action_proc, move);
	// Two units are listed and one is logged: the commanded unit is dropped and the other still
	// gets its order.
	EXPECT_TRUE(logged("#1 monsters moved"));
	EXPECT_NE(get_monster_data(warriors[1])->map_action_identifier, get_map_action_identifier(move));
}

TEST_F(UnitOrders, MoveRefusesNoSubjectsAndLongRoutes)
{
	int16_t move = add_action("move", MOVE_ACTION_TYPE);
	// The action has neither subjects nor a route at this point, and it is the subjects that get
	// reported.
	run(move_action_proc, move);
	EXPECT_TRUE(logged("missing or invalid subject field"));
	set_elements<int16_t>(move, SUBJ, _parameter_monster_identifier, identifiers_of({warriors[0]}));
	set_elements<world_point2d>(move, WAYP, _parameter_world_point2d,
		{{512 * 44, 512 * 40}, {512 * 45, 512 * 40}, {512 * 46, 512 * 40}, {512 * 47, 512 * 40}, {512 * 48, 512 * 40}});
	run(move_action_proc, move);
	EXPECT_TRUE(logged("missing or invalid waypoint field"));
	// The long route is refused whole rather than cut to a length that fits, so the unit has no
	// waypoints at all.
	EXPECT_EQ(get_monster_data(warriors[0])->waypoint_count, 0);
}

TEST_F(UnitOrders, MoveWithoutRouteOrFacingOrdersNothing)
{
	// In formation, with neither a route nor a facing: nowhere to go.
	int16_t move = add_action("move", MOVE_ACTION_TYPE);
	set_elements<int16_t>(move, SUBJ, _parameter_monster_identifier, identifiers_of({warriors[0], warriors[1]}));
	// Only 'form' is added, which says how the units stand but not where, so the run gives 0 and
	// logs no move.
	set_elements<int32_t>(move, FORM, _parameter_integer, {2});
	EXPECT_EQ(run(move_action_proc, move), 0);
	EXPECT_FALSE(logged("monsters moved"));
	EXPECT_NE(get_monster_data(warriors[0])->map_action_identifier, get_map_action_identifier(move));
	// With a facing they turn where they stand.
	set_elements<int16_t>(move, FIFA, _parameter_angle, {0x2000});
	run(move_action_proc, move);
	EXPECT_TRUE(logged("#2 monsters moved"));
	EXPECT_EQ(get_monster_data(warriors[0])->final_facing, 0x2000);
}

// Pick up -------------------------------------------------------------------------

TEST_F(UnitOrders, PickUpDealsTheObjectsOutInTurn)
{
	// Stones are a class of item that every type may carry.
	const int16_t stone_class = 3;
	// A unit may carry an item when its type's item_kind matches the projectile's class, so both
	// sides are set to the same number.
	get_projectile_definition(stone)->class_ = stone_class;
	// One unit of each type is enough, because the definition is shared by the units of that type.
	for (int16_t unit : {warriors[0], archers[0]})
		get_monster_definition(get_monster_data(unit)->monster_definition_index)->item_kind = stone_class;
	const int16_t objects[] = {lay_stone(512 * 50, 512 * 50), lay_stone(512 * 52, 512 * 50)};
	// Five subjects for two objects: subjects 0, 2 and 4 get the first stone, 1 and 3 the second.
	// An object may therefore be given to several units.
	const std::vector<int16_t> five = {warriors[0], warriors[1], warriors[2], warriors[3], archers[0]};
	int16_t pick = add_action("pick", PICK_UP_ACTION_TYPE);
	set_elements<int16_t>(pick, SUBJ, _parameter_monster_identifier, identifiers_of(five));
	set_elements<int16_t>(pick, OBJE, _parameter_object_identifier,
		{get_object(objects[0])->identifier, get_object(objects[1])->identifier});
	EXPECT_EQ(run(pick_up_action_proc, pick), 0);
	for (size_t n = 0; n < five.size(); ++n)
	{
		const monster_data *unit = get_monster_data(five[n]);
		// The order is stored as an index together with the object's identifier, and both must
		// name the same stone.
		EXPECT_EQ(unit->pick_up_object_index, objects[n % 2]) << "subject " << n;
		EXPECT_EQ(unit->pick_up_object_identifier, get_object(objects[n % 2])->identifier) << "subject " << n;
		EXPECT_EQ(unit->map_action_identifier, get_map_action_identifier(pick)) << "subject " << n;
	}
}

TEST_F(UnitOrders, PickUpSaysWhatIsMissing)
{
	int16_t pick = add_action("pick", PICK_UP_ACTION_TYPE);
	run(pick_up_action_proc, pick);
	EXPECT_TRUE(logged("no monsters to pick up anything"));
	set_elements<int16_t>(pick, SUBJ, _parameter_monster_identifier, identifiers_of({warriors[0]}));
	// No object has the identifier 4321, so the list is present but finds nothing. The unit must
	// be left without a pick-up order.
	set_elements<int16_t>(pick, OBJE, _parameter_object_identifier, {4321});
	run(pick_up_action_proc, pick);
	EXPECT_TRUE(logged("no objects found to pick up"));
	EXPECT_EQ(get_monster_data(warriors[0])->pick_up_object_index, NONE);
}

// Relocate ------------------------------------------------------------------------

class Relocate : public UnitOrders
{
  protected:
	void SetUp() override
	{
		// The base set-up comes first, as it fills warriors and archers and gathers the teams that
		// the marker search is measured from.
		UnitOrders::SetUp();
		// The warriors stand in the open: their bodies block no cell.
		for (int16_t unit : warriors) get_object(get_monster_data(unit)->object_index)->flags &= ~_object_solid_flag;
		relocate = add_action("relocate", RELOCATE_ACTION_TYPE);
		// The subject is an archer, while 'team' below names the warriors: the marker of one
		// team's unit is placed near the force of another. The same identifier finds the unit and
		// its marker.
		marker_identifier = identifier_of(archers[0]);
		set_elements<int16_t>(relocate, SUBJ, _parameter_monster_identifier, {marker_identifier});
		set_elements<int32_t>(relocate, TEAM, _parameter_integer, {0});
	}

	// The warriors' force: the centre, and its cell.
	static world_point2d force_centre(void)
	{
		build_spatial_groups();
		const spatial_supergroup *supergroup = get_first_spatial_supergroup();
		while (supergroup && supergroup->team != 0) supergroup = supergroup->next;
		EXPECT_NE(supergroup, nullptr);
		return supergroup ? world_point2d{supergroup->x, supergroup->y} : world_point2d{0, 0};
	}

	// Cells are 512 units wide, so the middle is 256 further on: cell 40 gives 40 * 512 + 256 =
	// 20736.
	static world_point2d middle_of_cell(int32_t x, int32_t y)
	{
		return {x * 512 + 256, y * 512 + 256};
	}

	const marker_data *marker(void) const
	{
		// Looked up anew on each call, so the tests see the marker as it is after the procedure
		// has run. The result is null if no such marker exists.
		return find_marker(_marker_unit, marker_identifier);
	}

	int16_t relocate = NONE, marker_identifier = NONE;
};

TEST_F(Relocate, MarkersGoToTheCentresOwnCellInTheOpen)
{
	const world_point2d centre = force_centre();
	EXPECT_EQ(run(relocate_action_proc, relocate), _map_action_execution_succeeded_flag);
	ASSERT_NE(marker(), nullptr);
	// Shifting right by 9 divides by 512 and gives the cell that holds the centre.
	const world_point2d cell = middle_of_cell(centre.x >> 9, centre.y >> 9);
	EXPECT_EQ(marker()->location.x, cell.x);
	EXPECT_EQ(marker()->location.y, cell.y);
	// The height is read at the force's centre, while x and y come from the middle of its cell.
	EXPECT_EQ(marker()->location.z, get_mesh_point_height(&centre, _mesh_height_ground));
}

TEST_F(Relocate, ABlockedCellSendsThemToTheFirstFreeCellOfTheNextRing)
{
	const world_point2d centre = force_centre();
	const int32_t x = centre.x >> 9, y = centre.y >> 9;
	// The offset of 100 keeps the stone inside the cell. It blocks the cell only because the solid
	// flag is added here.
	get_object(lay_stone(x * 512 + 100, y * 512 + 100))->flags |= _object_solid_flag;
	EXPECT_FALSE(is_cell_free(x, y));
	// An invisible solid object blocks nothing.
	int16_t hidden = lay_stone((x - 1) * 512 + 100, (y - 1) * 512 + 100);
	get_object(hidden)->flags |= _object_solid_flag | _object_invisible_flag;
	EXPECT_TRUE(is_cell_free(x - 1, y - 1));
	run(relocate_action_proc, relocate);
	// Ring 1 begins with the column at x - 1, from y - 1.
	const world_point2d cell = middle_of_cell(x - 1, y - 1);
	EXPECT_EQ(marker()->location.x, cell.x);
	EXPECT_EQ(marker()->location.y, cell.y);
	// The marker's first placement value is its facing, turned from its new cell towards the
	// force. Both sides are cast to 16 bits so that the same angle compares equal whatever its
	// sign.
	EXPECT_EQ(uint16_t(marker()->placement[0]), uint16_t(direction_between(cell, centre)));
}

TEST_F(Relocate, ATeamWithoutUnitsLeavesTheMarkersAlone)
{
	set_elements<int32_t>(relocate, TEAM, _parameter_integer, {5});
	const world_point3d before = marker()->location;
	// Having no force to go to still counts as success; only the markers' places show that nothing
	// was done.
	EXPECT_EQ(run(relocate_action_proc, relocate), _map_action_execution_succeeded_flag);
	EXPECT_EQ(marker()->location.x, before.x);
	EXPECT_EQ(marker()->location.y, before.y);
}

TEST_F(UnitOrders, RelocateShiftsTheUnitsSoThatTheirCentreLandsOnThePoint)
{
	int16_t relocate = add_action("relocate", RELOCATE_ACTION_TYPE);
	set_elements<int16_t>(relocate, SUBJ, _parameter_monster_identifier, identifiers_of(warriors));
	const world_point2d destination = {512 * 60, 512 * 20};
	set_elements<world_point2d>(relocate, DEST, _parameter_world_point2d, {destination});
	const world_point3d first_before = location_of(warriors[0]);
	world_point2d before;
	compute_monster_group_center(int16_t(warriors.size()), warriors.data(), &before);
	// Selected beforehand so that the test can see the move take the selection away.
	get_object(get_monster_data(warriors[0])->object_index)->flags |= _object_selected_flag;
	EXPECT_EQ(run(relocate_action_proc, relocate), _map_action_execution_succeeded_flag);
	world_point2d after;
	compute_monster_group_center(int16_t(warriors.size()), warriors.data(), &after);
	// The centre is an average in whole numbers, so rounding may put it a unit or two off the
	// point.
	EXPECT_NEAR(after.x, destination.x, 2);
	EXPECT_NEAR(after.y, destination.y, 2);
	const world_point3d first = location_of(warriors[0]);
	EXPECT_EQ(first.x - first_before.x, destination.x - before.x) << "every unit shifted alike";
	// The height is not carried along with the shift; it is read again from the ground at the new
	// place.
	const world_point2d ground = {first.x, first.y};
	EXPECT_EQ(first.z, get_mesh_point_height(&ground, _mesh_height_ground));
	EXPECT_FALSE(get_object(get_monster_data(warriors[0])->object_index)->flags & _object_selected_flag);
	// The body was linked again in its new cell.
	bool linked = false;
	// Walks the list of the cell the unit now stands in. A body whose location changed without
	// being linked again would still hang in its old cell's list.
	for (int16_t object = get_mesh_cell(first.x >> 9, first.y >> 9)->object_list_head; object != NONE;
		 object = get_object(object)->next_object)
		linked |= object == get_monster_data(warriors[0])->object_index;
	EXPECT_TRUE(linked);
}

TEST_F(UnitOrders, RelocatedUnitsTakeTheTargetsPlacesAndStanding)
{
	int16_t relocate = add_action("relocate", RELOCATE_ACTION_TYPE);
	// Three subjects, two targets: two pairs.
	set_elements<int16_t>(
		relocate, SUBJ, _parameter_monster_identifier, identifiers_of({warriors[0], warriors[1], warriors[2]}));
	// The lists are paired by position: warriors[0] with warriors[3], and warriors[1] with
	// archers[0]. The checks follow the second pair, which would fail if every subject took the
	// first target.
	set_elements<int16_t>(relocate, TARG, _parameter_monster_identifier, identifiers_of({warriors[3], archers[0]}));
	monster_data *veteran = get_monster_data(archers[0]);
	// Values a fresh unit is unlikely to have, so that finding them on the subject shows they came
	// from the target.
	veteran->rank = 4;
	veteran->experience = 30;
	std::strcpy(veteran->name, "Old Hand");
	object_data *veteran_body = get_object(veteran->object_index);
	veteran_body->vitality = 7;
	const world_point3d third_before = location_of(warriors[2]);
	run(relocate_action_proc, relocate);
	const monster_data *subject = get_monster_data(warriors[1]);
	const object_data *body = get_object(subject->object_index);
	// Read from the target after the run: it still stands there, so the place is copied and the
	// two are not swapped.
	EXPECT_EQ(body->location.location.x, veteran_body->location.location.x);
	EXPECT_EQ(body->location.location.y, veteran_body->location.location.y);
	EXPECT_EQ(body->location.facing, veteran_body->location.facing);
	EXPECT_EQ(body->vitality, 7);
	EXPECT_EQ(subject->rank, 4);
	EXPECT_EQ(subject->experience, 30);
	EXPECT_STREQ(subject->name, "Old Hand");
	// Rank and experience move to the subject and leave the target at 0, so the standing is not
	// doubled.
	EXPECT_EQ(veteran->rank, 0);
	EXPECT_EQ(veteran->experience, 0);
	EXPECT_STREQ(veteran->name, "Old Hand") << "the name is shared, not taken";
	EXPECT_EQ(location_of(warriors[2]).x, third_before.x) << "a subject without a target stays";
}

// Heal ----------------------------------------------------------------------------

class Heal : public UnitOrders
{
  protected:
	void SetUp() override
	{
		UnitOrders::SetUp();
		heal = add_action("heal", HEAL_ACTION_TYPE);
		set_elements<int16_t>(heal, SUBJ, _parameter_monster_identifier, identifiers_of({archers[0], archers[1]}));
		set_elements<int16_t>(heal, ALLY, _parameter_monster_identifier, identifiers_of(warriors));
		// The threshold is half of the maximum vitality, in fixed point.
		set_elements<int32_t>(heal, VIT, _parameter_fixed, {FIXED_ONE / 2});
		// The watch becomes active when the fallback action is triggered, so the tests look at the
		// watch and not at the fallback.
		fallback = add_watched_action("nobody to heal", &fallback_watch);
		set_actions(heal, FALL, {fallback});
		// All warriors start whole, so each test wounds only those it needs, and the others stay
		// above the threshold.
		for (int16_t unit : warriors) wound(unit, 100);
	}

	// The percentage is the vitality left, not the damage done: 40 gives 200 * 40 / 100 = 80 of
	// 200. The maximum is fixed at 200 so that units of any type compare by the same scale.
	static void wound(int16_t unit, int32_t percent)
	{
		object_data *body = get_object(get_monster_data(unit)->object_index);
		body->maximum_vitality = 200;
		body->vitality = int16_t(200 * percent / 100);
	}

	// The target index means something only while its flag is set; without the flag this gives
	// NONE, whatever the field still holds.
	int16_t healer_target(void) const
	{
		const monster_data *healer = get_monster_data(archers[0]);
		return (healer->flags & _monster_has_valid_target_index_flag) ? healer->target_monster_index : int16_t(NONE);
	}

	int16_t heal = NONE, fallback = NONE, fallback_watch = NONE;
};

TEST_F(Heal, TheFirstHealerTendsTheMostWoundedAllyUnderTheThreshold)
{
	wound(warriors[1], 40);
	// Two warriors share the lowest vitality, 40 of 200, and a third has 80. The tie goes to the
	// one listed earlier, and the third shows that being under the threshold is not enough.
	wound(warriors[2], 20);
	wound(warriors[3], 20);
	EXPECT_EQ(run(heal_action_proc, heal), _map_action_execution_succeeded_flag);
	EXPECT_EQ(healer_target(), warriors[2]) << "the first of the most wounded";
	EXPECT_EQ(get_monster_data(archers[0])->map_action_identifier, get_map_action_identifier(heal));
	// One ally is tended by one healer: the second healer gets no target, although other wounded
	// allies remain.
	EXPECT_FALSE(get_monster_data(archers[1])->flags & _monster_has_valid_target_index_flag);
	EXPECT_FALSE(active(fallback_watch));
}

TEST_F(Heal, NobodyBelowTheThresholdTriggersTheFallbackEveryTime)
{
	// 60 percent is wounded but above the half, so there is still nobody to heal.
	wound(warriors[0], 60);
	for (int pass = 0; pass < 2; ++pass)
	{
		// Cleared before each pass. Otherwise the watch left active by the first pass would hide a
		// second pass that triggered nothing.
		deactivate_map_action(fallback_watch);
		EXPECT_EQ(run(heal_action_proc, heal), 0);
		EXPECT_TRUE(active(fallback_watch)) << "pass " << pass;
	}
	EXPECT_EQ(healer_target(), NONE);
}

TEST_F(Heal, RefusesWithoutThresholdHealersOrAllies)
{
	map_action_parameter parameter;
	// Deleting works on a parameter that has been found, so the threshold is looked up first and
	// the test stops if it is not there.
	ASSERT_TRUE(find_map_action_parameter(&parameter, heal, _map_action_iterator_no_links_flag, VIT, _parameter_fixed));
	delete_map_action_parameter(&parameter);
	// One ally is badly wounded, so the missing threshold is the only reason left for doing
	// nothing.
	wound(warriors[0], 10);
	EXPECT_EQ(run(heal_action_proc, heal), 0);
	EXPECT_TRUE(logged("No heal threshold!"));
	// Inactive healers heal nobody, and nothing is logged for them.
	set_elements<int32_t>(heal, VIT, _parameter_fixed, {FIXED_ONE / 2});
	for (int16_t archer : archers) get_monster_data(archer)->flags |= _monster_is_inactive_flag;
	EXPECT_EQ(run(heal_action_proc, heal), 0);
	EXPECT_EQ(healer_target(), NONE);
	// The fallback is for healers who find nobody to heal. Without an active healer it stays
	// untouched, even with an ally at 10 percent.
	EXPECT_FALSE(active(fallback_watch));
}

TEST_F(Heal, ABodyWithoutMaximumVitalityIsNeverChosen)
{
	// A share of a maximum of 0 cannot be worked out, so this body must be passed over before any
	// comparison. It stands first in the list, and the wounded warrior after it must still be
	// found.
	get_object(get_monster_data(warriors[0])->object_index)->maximum_vitality = 0;
	wound(warriors[1], 30);
	EXPECT_EQ(run(heal_action_proc, heal), _map_action_execution_succeeded_flag);
	EXPECT_EQ(healer_target(), warriors[1]);
}
}
