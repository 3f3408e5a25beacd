// The attack AI on the sample map's units (four warriors of team 0, three
// archers of team 1, and more made from the map's palette where a scene needs
// them): attackers go to the nearest hostile group until their strength
// outweighs it, then to the next; an area limit and alliances keep groups out;
// each attacker takes the nearest member, and large crowds are ordered in
// batches. Requests share one fixed buffer whose edge is exact.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/interface/console.h"
#include "engine/map/markers.h"
#include "engine/map/objects.h"
#include "engine/simulation/groups/attack_ai.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "engine/simulation/unit_game_fixture.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"

namespace
{
constexpr int32_t CELL = 512;

class AttackAi : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		{
			const monster_data *unit = get_monster_data_if_used(i);
			if (!unit) continue;
			(unit->team_index == 0 ? warriors : archers).push_back(i);
		}
		ASSERT_EQ(warriors.size(), 4u);
		ASSERT_EQ(archers.size(), 3u);
		warrior_type = get_monster_data(warriors[0])->monster_definition_index;
		archer_type = get_monster_data(archers[0])->monster_definition_index;
		for (int16_t type : {warrior_type, archer_type})
		{
			monster_definition *definition = get_monster_definition(type);
			definition->monster_class = 0;
			definition->rank = 0;
			definition->flags &= ~uint32_t(0xC0);
		}
		get_monster_definition(warrior_type)->strength = 10;
		get_monster_definition(archer_type)->strength = 10;
		for (size_t i = 0; i < warriors.size(); ++i) place(warriors[i], CELL * (4 + 6 * int32_t(i)), CELL * 120);
		for (size_t i = 0; i < archers.size(); ++i) place(archers[i], CELL * (4 + 6 * int32_t(i)), CELL * 110);
		install_attack_ai_hooks(nullptr);
	}

	void TearDown() override
	{
		install_attack_ai_hooks(nullptr);
		UnitGameTest::TearDown();
	}

	static void place(int16_t unit, int32_t x, int32_t y)
	{
		int16_t body = get_monster_data(unit)->object_index;
		remove_object_from_mesh(body);
		object_data *object = get_object(body);
		object->location.location.x = x;
		object->location.location.y = y;
		add_object_to_mesh(body);
	}

	static int16_t target_of(int16_t unit)
	{
		const monster_data *monster = get_monster_data(unit);
		return (monster->flags & _monster_has_target_flag) ? monster->target_monster_index : int16_t(NONE);
	}

	// Builds the groups, files one request for the units and runs the AI.
	static void attack(const std::vector<int16_t> &units, const attack_ai_parameters *limits = nullptr)
	{
		build_spatial_groups();
		reset_attack_ai_requests();
		attack_ai_parameters parameters;
		initialize_attack_ai_parameters(&parameters);
		if (limits) parameters = *limits;
		add_attack_ai_request(units.data(), int16_t(units.size()), &parameters);
		run_attack_ai();
	}

	std::vector<int16_t> warriors, archers;
	int16_t warrior_type = 0, archer_type = 0;
};

TEST_F(AttackAi, AttackersGoToTheNearestHostileGroupUntilTheyOutweighIt)
{
	// One archer alone 4 cells east of the warriors, two archers together
	// far to the north (more than 10240 units away: no nearness bonus).
	place(archers[0], CELL * 24, CELL * 60);
	place(archers[1], CELL * 60, CELL * 20);
	place(archers[2], CELL * 60 + 300, CELL * 20);
	for (size_t i = 0; i < warriors.size(); ++i) place(warriors[i], CELL * 20, CELL * 58 + 400 * int32_t(i));
	attack(warriors);

	// Scores (nearness + (0x18000 - ratio) / 16): the lone archer (strength
	// 10) gives about 8180 + 6144 to the first warrior, then its ratio of 1.0
	// leaves 8180 + 2048 > 6144 for the second; at 2.0 it gives 8180 - 2048,
	// below the untouched pair's 6144, so the third goes north. The pair
	// (strength 20) is then at 0.5, 4096, and the fourth comes back.
	EXPECT_EQ(target_of(warriors[0]), archers[0]);
	EXPECT_EQ(target_of(warriors[1]), archers[0]);
	EXPECT_EQ(target_of(warriors[3]), archers[0]);
	// In the pair it takes the nearer of the two (the first at equal value).
	int16_t target = target_of(warriors[2]);
	EXPECT_TRUE(target == archers[1] || target == archers[2]) << target;
	// The archers' own side is never sent against itself.
	for (int16_t archer : archers) EXPECT_EQ(target_of(archer), NONE);
}

TEST_F(AttackAi, EachAttackerTakesTheMemberNearestToIt)
{
	// The three archers form one group; each warrior stands by one of them.
	const int32_t y = CELL * 60;
	for (size_t i = 0; i < archers.size(); ++i) place(archers[i], CELL * 30 + 500 * int32_t(i), y);
	place(warriors[0], CELL * 30 - 600, y);
	place(warriors[1], CELL * 30 + 1600, y);
	place(warriors[2], CELL * 30 + 500, y + 900);
	attack({warriors[0], warriors[1], warriors[2]});
	EXPECT_EQ(target_of(warriors[0]), archers[0]);
	EXPECT_EQ(target_of(warriors[1]), archers[2]);
	EXPECT_EQ(target_of(warriors[2]), archers[1]);
	EXPECT_EQ(target_of(warriors[3]), NONE); // not in the request
}

TEST_F(AttackAi, AllianceAndAreaLimitKeepGroupsOutAndTiesGoToTheFirstGroup)
{
	place(archers[0], CELL * 20, CELL * 40);
	place(archers[1], CELL * 40, CELL * 40);
	place(archers[2], CELL * 100, CELL * 100);
	place(warriors[0], CELL * 30, CELL * 40); // as near to either of the first two

	// A tie: the group first in the list (seeded by the lower slot) wins.
	attack({warriors[0]});
	build_spatial_groups();
	const spatial_group *first = nullptr;
	for (const spatial_group *g = get_first_spatial_group(); g && !first; g = g->next)
		if (g->team == 1) first = g;
	ASSERT_NE(first, nullptr);
	EXPECT_EQ(target_of(warriors[0]), first->members[0]);

	// An area around the far archer: only its group is within the radius.
	attack_ai_parameters limits = {0, CELL * 100, CELL * 100, CELL * 2};
	attack({warriors[0]}, &limits);
	EXPECT_EQ(target_of(warriors[0]), archers[2]);
	// A radius that reaches no group's edge sends nobody anywhere new.
	get_monster_data(warriors[1])->flags &= ~uint32_t(_monster_has_target_flag);
	limits = {0, CELL * 70, CELL * 70, CELL * 2};
	attack({warriors[1]}, &limits);
	EXPECT_EQ(target_of(warriors[1]), NONE);

	// Allied teams are no targets, even as the only groups there are.
	static const attack_ai_hooks everyone_allied = {[](int16_t, int16_t) { return true; }};
	install_attack_ai_hooks(&everyone_allied);
	attack({warriors[2]});
	EXPECT_EQ(target_of(warriors[2]), NONE);
}

TEST_F(AttackAi, ThirtyFiveAttackersOnOneTargetAreOrderedInTwoCommands)
{
	// 31 more warriors from the palette entry of the map's first warrior.
	const marker_data *first = find_marker_by_instance(_marker_unit, warriors[0]);
	ASSERT_NE(first, nullptr);
	int16_t palette = first->palette_index;
	std::vector<int16_t> crowd = warriors;
	for (int32_t i = 0; crowd.size() < 35; ++i)
	{
		marker_data marker = unit_marker(palette, CELL * (10 + 2 * (i % 10)), CELL * (70 + 2 * (i / 10)));
		marker.identifier = int16_t(20000 + i);
		int16_t unit = new_monster_from_marker(&marker);
		ASSERT_NE(unit, NONE);
		crowd.push_back(unit);
	}
	for (size_t i = 0; i < warriors.size(); ++i) place(warriors[i], CELL * 10 + 600 * int32_t(i), CELL * 90);
	place(archers[0], CELL * 30, CELL * 80);
	// The other archers stay out of the groups: one target for everyone.
	for (size_t i = 1; i < archers.size(); ++i)
		get_monster_data(archers[i])->extra_flags |= _monster_is_not_targeted_flag;
	attack(crowd);
	// One command carries at most 30 aggressors: every one of the 35 is ordered.
	for (int16_t unit : crowd) EXPECT_EQ(target_of(unit), archers[0]) << unit;
}

TEST_F(AttackAi, RequestsFillTheBufferToItsLastByteAndNoFurther)
{
	attack_ai_parameters parameters;
	initialize_attack_ai_parameters(&parameters);
	EXPECT_EQ(parameters.flags, _attack_ai_no_area_limit_flag);
	EXPECT_EQ(parameters.radius, 0);
	reset_attack_ai_requests();
	std::vector<int16_t> units(4000, warriors[0]);

	add_attack_ai_request(units.data(), 0, &parameters);
	EXPECT_EQ(get_attack_ai_buffer_used(), 0);
	EXPECT_EQ(get_attack_ai_request_count(), 0);

	add_attack_ai_request(units.data(), 4000, &parameters); // 28 + 8000
	add_attack_ai_request(units.data(), 68, &parameters); // 28 + 136: exactly 8192
	EXPECT_EQ(get_attack_ai_buffer_used(), 8192);
	EXPECT_EQ(get_attack_ai_request_count(), 2);
	int16_t lines = get_console_line_count();
	add_attack_ai_request(units.data(), 1, &parameters);
	EXPECT_EQ(get_attack_ai_buffer_used(), 8192);
	EXPECT_EQ(get_attack_ai_request_count(), 2);
	ASSERT_EQ(get_console_line_count(), lines + 1);
	EXPECT_EQ(std::string(get_console_line_text(0)).rfind("### overwrote attack ai buffer", 0), 0u);
	// A full buffer leaves no room for assignments: the run still ends.
	build_spatial_groups();
	run_attack_ai();

	reset_attack_ai_requests();
	EXPECT_EQ(get_attack_ai_buffer_used(), 0);
}

TEST_F(AttackAi, TeamRequestsDescriptionsParametersAndMatchups)
{
	reset_attack_ai_requests();
	get_monster_data(warriors[1])->flags |= _monster_is_inactive_flag;
	add_attack_ai_request_for_team(0);
	add_attack_ai_request_for_team(int16_t(NONE));
	attack_ai_parameters area = {0, 5 * CELL + CELL / 2, 7 * CELL, 3 * CELL};
	add_attack_ai_request(archers.data(), 2, &area);
	// Newest first; 3 active warriors, then 6 units of every team.
	char text[256] = "head\r";
	describe_attack_ai_requests(text, sizeof(text));
	EXPECT_STREQ(
		text, "head\r#2 units @(5.50,7.00) r==3.00\r#6 units @(0.00,0.00) r==0.00\r#3 units @(0.00,0.00) r==0.00\r");
	// A short buffer takes only the lines that fit whole.
	char short_text[40] = "";
	describe_attack_ai_requests(short_text, sizeof(short_text));
	EXPECT_STREQ(short_text, "#2 units @(5.50,7.00) r==3.00\r");

	// A map action's radius limits the area.
	int16_t action = new_map_action(int16_t(NONE));
	ASSERT_NE(action, NONE);
	attack_ai_parameters read;
	read_attack_ai_parameters(&read, action);
	EXPECT_EQ(read.flags, _attack_ai_no_area_limit_flag);
	int32_t radius = 4096;
	ASSERT_TRUE(set_map_action_parameter(action, four_cc("radi"), _parameter_world_distance, 1, &radius));
	read_attack_ai_parameters(&read, action);
	EXPECT_EQ(read.flags, 0);
	EXPECT_EQ(read.radius, 4096);

	// Matchups: 128 per rank of difference, 1024 more for a 0x40 attacker
	// against a 0x80 target, rebuilt at the next new map.
	get_monster_definition(warrior_type)->rank = 3;
	get_monster_definition(archer_type)->rank = 1;
	get_monster_definition(warrior_type)->flags |= 0x40;
	get_monster_definition(archer_type)->flags |= 0x80;
	initialize_attack_ai_for_new_map();
	EXPECT_EQ(get_attack_ai_matchup(warrior_type, archer_type), 1024 + 256);
	EXPECT_EQ(get_attack_ai_matchup(archer_type, warrior_type), -256);
	EXPECT_EQ(get_attack_ai_matchup(warrior_type, warrior_type), 0);
}

// The map-action update runs the AI every 32nd tick; in a demo game it
// commands every team in turn.
TEST_F(AttackAi, TheGameRunsItEvery32ndTickAndADemoCommandsEveryTeamInTurn)
{
	place(archers[0], CELL * 24, CELL * 60);
	place(warriors[0], CELL * 20, CELL * 60);
	game_data *game = get_game_data();
	game->type = _game_type_local;
	auto update_at = [&](int32_t time)
	{
		game->game_time = time;
		update_map_actions();
	};
	// Tick 0: team 0 of the rotation attacks; tick 32: team 1.
	update_at(1);
	EXPECT_EQ(target_of(warriors[0]), NONE);
	update_at(0);
	EXPECT_EQ(target_of(warriors[0]), archers[0]);
	EXPECT_EQ(target_of(archers[0]), NONE);
	update_at(32);
	EXPECT_EQ(target_of(archers[0]), warriors[0]);
	// A single-player game files no request of its own.
	game->type = _game_type_local_synchronized;
	update_at(64);
	EXPECT_EQ(get_attack_ai_request_count(), 0);
}
}
