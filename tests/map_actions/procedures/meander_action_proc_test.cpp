// The meander procedure: the wait after a walk, its units' first walks within
// twelve executions to points near the search points, flight straight away
// from a visible hostile unit (never from a hidden one or a comrade), 'casu'
// for each unit lost and the end with none left, and the refusals of a
// record that cannot be built or was damaged.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "map_actions/procedures/hunter_fixture.h"
#include "map_actions/procedures/meander_action_proc.h"

namespace
{
inline constexpr tag SUBJ = four_cc("subj"), WAYP = four_cc("wayp"), GLO = four_cc("#glo");
constexpr world_point2d HERE = {512 * 100, 512 * 30};

class Meander : public HunterTest
{
  protected:
	void SetUp() override
	{
		HunterTest::SetUp();
		remove_map_units();
	}
	int16_t wanderers(const std::vector<int16_t> &units, const std::vector<world_point2d> &points)
	{
		int16_t action = action_naming("meander", MEANDER_ACTION_TYPE, SUBJ, units);
		set_elements<world_point2d>(action, WAYP, _parameter_world_point2d, points);
		return action;
	}
	static meander_globals record_of(int16_t action)
	{
		return read_state_record<meander_globals>(action, GLO);
	}
};

struct countdown_case
{
	const char *name;
	int64_t distance;
	int16_t speed;
	uint32_t random;
	int16_t expected;
};

TEST_F(Meander, TheWaitFollowsTheLengthOfTheWalk)
{
	const countdown_case cases[] = {
		{"8000 at speed 25, the least draw", 8000, 25, 0, 6},
		{"8000 at speed 25, the largest draw", 8000, 25, 5, 11},
		{"8000 at speed 25, a draw that wraps", 8000, 25, 65535, 6 + 65535 % 6},
		{"a step (l = 2)", 10, 25, 12345, 1},
		{"a unit that cannot move", 8000, 0, 3, INT16_MAX},
		{"a negative speed", 8000, -5, 3, INT16_MAX},
		{"a walk across the whole world at the least speed", int64_t(1) << 33, 1, 0, INT16_MAX / 2},
	};
	for (const countdown_case &c : cases)
		EXPECT_EQ(meander_countdown(c.distance, c.speed, c.random), c.expected) << c.name;
}

TEST_F(Meander, UnitsWalkNearTheSearchPointsWithinTwelveExecutions)
{
	std::vector<int16_t> units = {make_unit(0, HERE.x, HERE.y), make_unit(0, HERE.x + 400, HERE.y)};
	const std::vector<world_point2d> points = {{HERE.x + 8000, HERE.y}, {HERE.x, HERE.y + 8000}};
	int16_t action = wanderers(units, points);
	EXPECT_EQ(run(meander_action_proc, action, true), 0);
	EXPECT_TRUE(logged("#2 meandering monsters active"));
	const meander_globals globals = record_of(action);
	EXPECT_EQ(globals.unit_count, 2);
	EXPECT_EQ(globals.waypoint_count, 2);
	EXPECT_EQ(globals.scatter, MEANDER_SCATTER);
	EXPECT_EQ(globals.threat_radius, DEFAULT_MEANDER_THREAT_CELLS);
	for (int execution = 1; execution < MEANDER_FIRST_COUNTDOWN; ++execution)
		EXPECT_EQ(run(meander_action_proc, action), 0);
	for (int16_t unit : units)
	{
		const world_point2d goal = goal_of(unit);
		EXPECT_EQ(get_monster_data(unit)->map_action_identifier, get_map_action_identifier(action));
		EXPECT_TRUE(std::any_of(points.begin(), points.end(),
			[&](world_point2d point)
			{ return std::abs(goal.x - point.x) <= MEANDER_SCATTER && std::abs(goal.y - point.y) <= MEANDER_SCATTER; }))
			<< "unit " << unit << " goes to (" << goal.x << ", " << goal.y << ")";
	}
	EXPECT_FALSE(reported_error());
}

struct threat_case
{
	const char *name;
	int16_t palette; // 1: an archer of the other team; 0: a comrade
	bool hidden, flees;
};

TEST_F(Meander, AUnitRunsStraightAwayFromAVisibleHostileUnit)
{
	const threat_case cases[] = {
		{"a hostile unit", 1, false, true},
		{"a hidden hostile unit", 1, true, false},
		{"a comrade", 0, false, false},
	};
	for (const threat_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		int16_t unit = make_unit(0, HERE.x, HERE.y);
		int16_t other = make_unit(c.palette, HERE.x + 600, HERE.y);
		if (c.hidden) get_monster_data(other)->extra_flags |= _monster_is_hidden_flag;
		int16_t action = wanderers({unit}, {{512 * 5, 512 * 5}});
		set_flag(action, four_cc("thre"));
		EXPECT_EQ(run(meander_action_proc, action, true), 0);
		const world_point2d away = {HERE.x - MEANDER_FLIGHT_DISTANCE, HERE.y};
		EXPECT_EQ(goal_of(unit) == away, c.flees);
		if (c.flees) EXPECT_EQ(record_of(action).units[0].countdown, 0);
		delete_monster(unit, false);
		delete_monster(other, false);
	}
	EXPECT_EQ(find_meander_threat({-100000, -100000}, 0, 2), NONE) << "a point off the map";
}

TEST_F(Meander, EachUnitLostRunsCasuAndNoneLeftFinishes)
{
	std::vector<int16_t> units = {
		make_unit(0, HERE.x, HERE.y), make_unit(0, HERE.x + 400, HERE.y), make_unit(0, HERE.x + 800, HERE.y)};
	int16_t action = wanderers(units, {{HERE.x, HERE.y + 5000}});
	int16_t lost = add_plain_action("lost");
	set_elements<int16_t>(action, four_cc("casu"), _parameter_action_identifier, {get_map_action_identifier(lost)});
	EXPECT_EQ(run(meander_action_proc, action, true), 0);
	delete_monster(units[0], true);
	delete_monster(units[2], true);
	EXPECT_EQ(run(meander_action_proc, action), 0);
	EXPECT_EQ(lines_saying("meandering unit #"), 2);
	EXPECT_TRUE(get_map_action(lost)->flags & _map_action_active_flag);
	ASSERT_EQ(record_of(action).unit_count, 1);
	EXPECT_EQ(record_of(action).units[0].monster_index, units[1]);
	delete_monster(units[1], true);
	EXPECT_EQ(run(meander_action_proc, action), _map_action_finished_flag);
}

TEST_F(Meander, ARecordThatCannotBeBuiltIsRefused)
{
	int16_t unit = make_unit(0, HERE.x, HERE.y);
	std::vector<world_point2d> many(MAXIMUM_MEANDER_WAYPOINTS + 1, world_point2d{HERE.x, HERE.y});
	struct
	{
		const char *name;
		std::vector<world_point2d> points;
		const char *line;
	} cases[] = {{"too many search points", many, "too many waypoints in search group!"},
		{"no search point", {}, "no search point"}};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.name);
		log_lines().clear();
		int16_t action = action_naming("meander", MEANDER_ACTION_TYPE, SUBJ, {unit});
		if (!c.points.empty()) set_elements<world_point2d>(action, WAYP, _parameter_world_point2d, c.points);
		EXPECT_EQ(run(meander_action_proc, action, true), 0);
		EXPECT_TRUE(logged(c.line));
		EXPECT_TRUE(logged("couldn't create globals"));
		EXPECT_EQ(get_monster_data(unit)->waypoint_count, 0);
	}
}

TEST_F(Meander, ADamagedRecordIsBuiltAgain)
{
	int16_t unit = make_unit(0, HERE.x, HERE.y);
	int16_t action = wanderers({unit}, {{HERE.x, HERE.y + 5000}});
	EXPECT_EQ(run(meander_action_proc, action, true), 0);
	for (auto damage :
		{+[](meander_globals *g) { g->unit_count = 65; }, +[](meander_globals *g) { g->waypoint_count = 0; },
			+[](meander_globals *g) { g->waypoint_count = 33; }, +[](meander_globals *g) { g->scatter = 0; },
			+[](meander_globals *g) { g->threat_radius = -1; }, +[](meander_globals *g) { g->action_index = 77; },
			+[](meander_globals *g) { g->units[0].countdown = -30000; }})
	{
		meander_globals globals = record_of(action);
		damage(&globals);
		EXPECT_FALSE(meander_globals_are_sound(globals, action));
		ASSERT_TRUE(set_map_action_parameter(action, GLO, _parameter_string, int16_t(sizeof(globals)), &globals));
		EXPECT_EQ(run(meander_action_proc, action), 0);
		const meander_globals rebuilt = record_of(action);
		EXPECT_EQ(rebuilt.unit_count, 1);
		EXPECT_EQ(rebuilt.waypoint_count, 1);
		EXPECT_EQ(rebuilt.scatter, MEANDER_SCATTER);
	}
}
} // namespace
