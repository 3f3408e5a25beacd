// The attack procedure: attackers handed to the attack AI, sent at a ground
// point (at the water's surface where the point lies under water), or set on
// defenders in batches a command can carry, the defenders filtered by a
// polygon; refusals of an empty point list and of a filter that keeps nobody;
// the end when every attacker is dead or the player's.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/simulation/groups/attack_ai.h"
#include "map_actions/procedures/attack_action_proc.h"
#include "map_actions/procedures/hunter_fixture.h"

namespace
{
// SUBJ lists the attackers and OBJE the defenders; WAYP holds ground points to attack and POLY the
// corners of the filter.
inline constexpr tag SUBJ = four_cc("subj"), OBJE = four_cc("obje"), WAYP = four_cc("wayp"), POLY = four_cc("poly");
constexpr world_point2d FIELD = {512 * 100, 512 * 20};

// Builds rows of attackers and defenders in an open order and judges an attack by the targets
// stored in the monsters, next to the procedure's result and log lines. What is attacked depends
// on which parameters and flags a test gives the action.
class Attack : public HunterTest
{
  protected:
	std::vector<int16_t> make_row(int16_t palette, int32_t count, int32_t y)
	{
		std::vector<int16_t> units;
		for (int32_t n = 0; n < count; ++n)
			units.push_back(make_unit(palette, FIELD.x + 200 * (n % 20), y + 200 * (n / 20)));
		return units;
	}
	static bool targets_one_of(int16_t unit, const std::vector<int16_t> &defenders)
	{
		const monster_data *monster = get_monster_data(unit);
		// The stored index counts as a target only while its flag is set, so the flag is tested
		// before the list is searched.
		return (monster->flags & _monster_has_valid_target_index_flag) &&
			std::find(defenders.begin(), defenders.end(), monster->target_monster_index) != defenders.end();
	}
};

TEST_F(Attack, SixtyFiveAttackersAreSetOnTheDefendersInBatches)
{
	std::vector<int16_t> attackers = make_row(0, 65, FIELD.y);
	// The attackers' lines reach y + 600, so defenders starting at y + 3000 stand well apart from
	// them.
	std::vector<int16_t> defenders = make_row(1, 5, FIELD.y + 3000);
	int16_t action = action_naming("attack", ATTACK_ACTION_TYPE, SUBJ, attackers);
	set_units(action, OBJE, defenders);
	EXPECT_EQ(run(attack_action_proc, action), _map_action_execution_succeeded_flag);
	EXPECT_TRUE(logged("normal attack: attackers: 65 defenders: 5"));
	// Every attacker is checked, not a sample, so a batch that was skipped or cut short would
	// show.
	for (int16_t attacker : attackers) EXPECT_TRUE(targets_one_of(attacker, defenders)) << "attacker " << attacker;
	EXPECT_FALSE(reported_error());
}

// One combination of polygon place and sense. A result of 0 also means that no attacker may have a
// defender as its target afterwards.
struct polygon_case
{
	const char *name;
	bool around_defenders, outside;
	int32_t result;
	const char *line;
};

TEST_F(Attack, APolygonFiltersTheDefenders)
{
	// Defenders are kept when exactly one of around_defenders and outside is true. The log line
	// gives the number kept by the filter, so it says 3 "inside geometry" even when the test asks
	// for those outside a distant polygon.
	const polygon_case cases[] = {
		{"inside a polygon around them", true, false, _map_action_execution_succeeded_flag,
			"3 defenders inside geometry"},
		{"outside a polygon around them", true, true, 0, "0 defenders inside geometry"},
		{"inside a polygon elsewhere", false, false, 0, "0 defenders inside geometry"},
		{"outside a polygon elsewhere", false, true, _map_action_execution_succeeded_flag,
			"3 defenders inside geometry"},
	};
	std::vector<int16_t> attackers = make_row(0, 2, FIELD.y);
	std::vector<int16_t> defenders = make_row(1, 3, FIELD.y + 3000);
	// The defenders stand at x + 0, 200 and 400 and at y + 3000, so the rectangle from x - 500 to
	// x + 1000 and y + 2500 to y + 3500 holds all three. The attackers at y + 0 are outside it.
	const int32_t x0 = FIELD.x - 500, x1 = FIELD.x + 1000, y0 = FIELD.y + 2500, y1 = FIELD.y + 3500;
	// Corners in the order the polygon test takes them.
	const std::vector<world_point2d> around = {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
	// The corners run round in the same sense as those above. The square ends at 900, far from
	// FIELD at 51200, 10240.
	const std::vector<world_point2d> elsewhere = {{100, 100}, {100, 900}, {900, 900}, {900, 100}};
	for (const polygon_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		log_lines().clear();
		// The first case leaves the attackers with targets and the next two expect none, so old
		// orders are cleared before each run.
		for (int16_t attacker : attackers) forget_orders(attacker);
		int16_t action = action_naming("attack", ATTACK_ACTION_TYPE, SUBJ, attackers);
		set_units(action, OBJE, defenders);
		set_elements<world_point2d>(action, POLY, _parameter_world_point2d, c.around_defenders ? around : elsewhere);
		// 'clpo' is set in all the cases and turns the filter on; 'repo' is added to keep those
		// outside instead.
		set_flag(action, four_cc("clpo"));
		if (c.outside) set_flag(action, four_cc("repo"));
		EXPECT_EQ(run(attack_action_proc, action), c.result);
		EXPECT_TRUE(logged(c.line));
		for (int16_t attacker : attackers) EXPECT_EQ(targets_one_of(attacker, defenders), c.result != 0);
	}
}

TEST_F(Attack, AGroundPointIsAttackedAtItsSurface)
{
	std::vector<int16_t> attackers = make_row(0, 3, FIELD.y);
	int16_t action = action_naming("attack", ATTACK_ACTION_TYPE, SUBJ, attackers);
	const world_point2d point = {FIELD.x + 2000, FIELD.y + 1000};
	set_elements<world_point2d>(action, WAYP, _parameter_world_point2d, {point});
	EXPECT_EQ(run(attack_action_proc, action), _map_action_execution_succeeded_flag);
	EXPECT_TRUE(logged("attacking (" + std::to_string(point.x) + ", " + std::to_string(point.y) + ")"));
	world_point2d p = point;
	int32_t ground = get_mesh_point_height(&p, _mesh_height_ground);
	const mesh_cell *cell = get_mesh_cell(p.x >> MESH_CELL_SHIFT, p.y >> MESH_CELL_SHIFT);
	// The expected height is the higher of ground and water, but water counts only in a cell
	// flagged as having it. With ground at 300 and water at 500 it is 500; with ground at 600 it
	// stays 600.
	if ((cell->flags & _mesh_cell_media_flags) && ground < cell->media_height) ground = cell->media_height;
	for (int16_t attacker : attackers)
	{
		const monster_data *monster = get_monster_data(attacker);
		EXPECT_TRUE(monster->flags & _monster_targets_location_flag);
		EXPECT_EQ(monster->target_point, point);
		EXPECT_EQ(monster->target_point_z, int16_t(ground));
		// The monster stores the action's identifier, not its index, so the index is converted
		// before comparing.
		EXPECT_EQ(monster->map_action_identifier, get_map_action_identifier(action));
	}
}

TEST_F(Attack, AllNearbyUnitsGoThroughTheAttackAI)
{
	std::vector<int16_t> attackers = make_row(0, 2, FIELD.y);
	int16_t action = action_naming("attack", ATTACK_ACTION_TYPE, SUBJ, attackers);
	set_flag(action, four_cc("_all"));
	// The counter is reset just before the run, so the requests counted are those of this run
	// alone. Two attackers must produce one request: they are handed over as a group.
	reset_attack_ai_requests();
	EXPECT_EQ(run(attack_action_proc, action), _map_action_execution_succeeded_flag);
	EXPECT_EQ(get_attack_ai_request_count(), 1);
	EXPECT_TRUE(logged("attacking all nearby units"));
}

// One reason not to attack. A null line means that the log is not checked, as in the cases that
// end the action.
struct refusal_case
{
	const char *name;
	int attackers_left; // 0: all dead; 1: one alive; 2: the only one the player's
	bool empty_points;
	int32_t result;
	const char *line;
};

TEST_F(Attack, Refusals)
{
	// Having no attacker that can be used finishes the action. An attacker with nothing to attack
	// gives 0 instead, without the finished flag.
	const refusal_case cases[] = {
		{"every attacker dead", 0, false, _map_action_finished_flag, nullptr},
		{"every attacker the player's", 2, false, _map_action_finished_flag, nullptr},
		{"an empty list of points", 1, true, 0, "no points to attack!"},
		{"no defender", 1, false, 0, "attacker count: 1 defender count: 0"},
	};
	for (const refusal_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		log_lines().clear();
		int16_t attacker = make_unit(0, FIELD.x, FIELD.y);
		int16_t action = action_naming("attack", ATTACK_ACTION_TYPE, SUBJ, {attacker});
		// The parameter exists but has no elements, which differs from leaving it out: the next
		// row leaves it out and is refused for its lack of defenders instead.
		if (c.empty_points) ASSERT_TRUE(set_map_action_parameter(action, WAYP, _parameter_world_point2d, 0, nullptr));
		if (c.attackers_left == 0) delete_monster(attacker, true);
		if (c.attackers_left == 2) get_monster_data(attacker)->flags |= _monster_is_player_commanded_flag;
		EXPECT_EQ(run(attack_action_proc, action), c.result);
		if (c.line) EXPECT_TRUE(logged(c.line));
		// A dead attacker was deleted before the run, so it is neither read nor deleted again. The
		// others are removed here to keep them out of the next case.
		if (c.attackers_left != 0)
		{
			EXPECT_FALSE(get_monster_data(attacker)->flags & _monster_targets_location_flag);
			delete_monster(attacker, false);
		}
	}
	// Checked once after the loop: none of the refusals may count as a script error.
	EXPECT_FALSE(reported_error());
}
} // namespace
