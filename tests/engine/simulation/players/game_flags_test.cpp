// Game flags on the sample map: who holds a flag from the units around it
// (one team, contested, nobody; the capture radius by netgame type; the
// map's edge column), what the score pass counts under its options, the
// announcer's sounds, a team's own flag taken once, a ball carried over a
// goal line, a kicked ball that comes to rest as a flag again, a walking unit
// that kicks the ball it runs into and is stopped by a fixed flag, and the
// wireframe's listing of flags.
#include <gtest/gtest.h>

#include <vector>

#include "engine/data/game_data.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/map/objects.h"
#include "engine/simulation/players/game_flags.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/players/player_statistics.h"
#include "engine/simulation/units/monster_actions.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/unit_game_fixture.h"
#include "render/render_region.h"
#include "render/render_wireframe.h"

namespace
{
std::vector<int16_t> sounds_heard;

void hear(int16_t sound)
{
	sounds_heard.push_back(sound);
}

// A spot of the sample map far from every unit and marker.
constexpr int32_t FLAG_X = 512 * 60 + 256, FLAG_Y = 512 * 62 + 256;

class GameFlags : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
		sounds_heard.clear();
		const game_flag_hooks hooks = {hear, nullptr};
		install_game_flag_hooks(&hooks);
		// Every unit starts far away; the tests bring the ones they need.
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			if (const monster_data *unit = get_monster_data_if_used(i))
			{
				units[unit->team_index].push_back(i);
				move_unit(
					i, 512 * 10, 512 * 110 + 600 * int32_t(units[unit->team_index].size()) * (unit->team_index + 1));
			}
		ASSERT_GE(units[0].size(), 2u);
		ASSERT_GE(units[1].size(), 2u);
	}

	void TearDown() override
	{
		install_game_flag_hooks(nullptr);
		UnitGameTest::TearDown();
	}

	static void move_object(int16_t object_index, int32_t x, int32_t y)
	{
		remove_object_from_mesh(object_index);
		object_data *object = get_object(object_index);
		object->location.location.x = x;
		object->location.location.y = y;
		add_object_to_mesh(object_index);
	}

	static void move_unit(int16_t unit, int32_t x, int32_t y)
	{
		move_object(get_monster_data(unit)->object_index, x, y);
	}

	// The first marker of the type that made an object, moved to (x, y).
	static marker_data *marker_with_object(int16_t type, int32_t x, int32_t y)
	{
		marker_iterator iterator;
		marker_iterator_new(&iterator, type, int16_t(NONE), int16_t(NONE));
		while (marker_data *marker = marker_iterator_next(&iterator))
			if (marker->object_index != NONE && get_object_if_used(marker->object_index))
			{
				move_object(marker->object_index, x, y);
				return marker;
			}
		return nullptr;
	}

	// A capturable flag at (x, y); its slot.
	int16_t make_flag(int16_t owner_team = int16_t(NONE), int32_t x = FLAG_X, int32_t y = FLAG_Y)
	{
		marker_data *marker = marker_with_object(_marker_scenery, x, y);
		EXPECT_TRUE(marker);
		if (!marker) return int16_t(NONE);
		int16_t object_index = marker->object_index;
		EXPECT_TRUE(new_game_flag(marker, owner_team));
		EXPECT_EQ(get_object(object_index)->owner, _object_is_game_flag);
		return get_object(object_index)->owner_index;
	}

	std::vector<int16_t> units[2];
};

TEST_F(GameFlags, TheTeamsWithinTheCaptureRadiusDecideWhoHoldsAFlag)
{
	struct row
	{
		const char *what;
		int16_t net_game_type;
		int32_t team_0_distance; // 0: not near
		int32_t team_1_distance;
		int16_t controller_before;
		int16_t expected;
		uint32_t expected_bits;
	};
	const row rows[] = {
		{"one team near", 2, 1000, 0, int16_t(NONE), 0, 0x1},
		{"two teams near: contested", 2, 1000, 1500, 0, int16_t(NONE), 0x3},
		{"nobody near keeps the controller", 2, 0, 0, 1, 1, 0},
		{"just inside the radius", 2, 2540, 0, int16_t(NONE), 0, 0x1},
		{"outside the radius", 2, 2600, 0, 1, 1, 0},
		{"inside 2560 but outside 2048 in type 10", 10, 2400, 0, 1, 1, 0},
		{"inside 2048 in type 10", 10, 2000, 3000, int16_t(NONE), 0, 0x1},
		{"the other team outside 2048 in type 10", 10, 1000, 2300, int16_t(NONE), 0, 0x1},
	};
	int16_t flag = make_flag();
	ASSERT_NE(flag, NONE);
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.what);
		get_game_data()->net_game_type = r.net_game_type;
		set_flag_controlling_team(flag, r.controller_before);
		if (r.team_0_distance) move_unit(units[0][0], FLAG_X + r.team_0_distance, FLAG_Y);
		if (r.team_1_distance) move_unit(units[1][0], FLAG_X, FLAG_Y - r.team_1_distance);
		uint32_t bits = 0xFFFF;
		EXPECT_EQ(get_flag_controlling_team(flag, 0, &bits), r.expected);
		EXPECT_EQ(bits, r.expected_bits);
		move_unit(units[0][0], 512 * 10, 512 * 100);
		move_unit(units[1][0], 512 * 12, 512 * 100);
	}
}

TEST_F(GameFlags, TheColumnAtTheMapsRightEdgeIsSearched)
{
	const int32_t right = get_mesh_width() * 512;
	int16_t flag = make_flag(int16_t(NONE), right - 700, FLAG_Y);
	ASSERT_NE(flag, NONE);
	// The unit stands in the last column, 600 units from the flag.
	move_unit(units[1][0], right - 100, FLAG_Y);
	ASSERT_EQ((right - 100) >> 9, get_mesh_width() - 1);
	uint32_t bits = 0;
	EXPECT_EQ(get_flag_controlling_team(flag, 0, &bits), 1);
	EXPECT_EQ(bits, 0x2u);
}

TEST_F(GameFlags, ControlChangesAreAnnouncedAndColourTheFlag)
{
	int16_t flag = make_flag();
	ASSERT_NE(flag, NONE);
	const int16_t object_index = get_game_flag(flag)->object_index;
	const int16_t neutral = int16_t(get_object(object_index)->permutation >> 3);
	ASSERT_EQ(get_local_team_index(), 0);
	int16_t counts[MAXIMUM_TEAMS_PER_MAP];

	// Team 1 takes the flag: a capture.
	move_unit(units[1][0], FLAG_X + 500, FLAG_Y);
	EXPECT_TRUE(update_flag_owners(counts, 0, 15));
	EXPECT_EQ(get_game_flag(flag)->controlling_team, 1);
	EXPECT_EQ(counts[1], 1);
	EXPECT_EQ(counts[0], 0);
	EXPECT_EQ(get_team_data(1)->time_of_last_capture, get_game_data()->game_time);

	// Team 0 arrives: contested, neutral again, and the pass is not complete.
	move_unit(units[0][0], FLAG_X - 500, FLAG_Y);
	EXPECT_FALSE(update_flag_owners(counts, 0, 15));
	EXPECT_EQ(get_game_flag(flag)->controlling_team, NONE);
	EXPECT_EQ(get_object(object_index)->permutation >> 3, neutral);

	// Team 1 leaves: the local team captures it.
	move_unit(units[1][0], 512 * 12, 512 * 100);
	EXPECT_TRUE(update_flag_owners(counts, 0, 15));
	EXPECT_EQ(get_game_flag(flag)->controlling_team, 0);

	// Team 1 takes it from the local team.
	move_unit(units[0][0], 512 * 10, 512 * 100);
	move_unit(units[1][0], FLAG_X + 500, FLAG_Y);
	EXPECT_TRUE(update_flag_owners(counts, 0, 15));
	const std::vector<int16_t> expected = {11, 12, 11, 13};
	EXPECT_EQ(sounds_heard, expected);
}

TEST_F(GameFlags, TheScorePassCountsFlagsAsItsOptionsAsk)
{
	int16_t flag = make_flag();
	ASSERT_NE(flag, NONE);
	int16_t counts[MAXIMUM_TEAMS_PER_MAP];

	// With the hold option the flag counts once held for 180 ticks.
	move_unit(units[0][0], FLAG_X + 500, FLAG_Y);
	int passes = 0;
	while (!update_flag_owners(counts, _flag_must_be_held_option, 15) && passes < 100) ++passes;
	// The first pass changes the controller (held 0 ticks); 12 more reach 180.
	EXPECT_EQ(passes, 12);

	// Contested with "every team present counts": both count, not complete.
	move_unit(units[1][0], FLAG_X - 500, FLAG_Y);
	EXPECT_FALSE(update_flag_owners(counts, _flag_counts_for_every_team_present_option, 15));
	EXPECT_EQ(counts[0], 1);
	EXPECT_EQ(counts[1], 1);
	EXPECT_EQ(get_game_flag(flag)->controlling_team, NONE);
	EXPECT_EQ(get_game_flag(flag)->last_controlling_team, 0);

	// Everybody leaves the contested flag.
	move_unit(units[0][0], 512 * 10, 512 * 100);
	move_unit(units[1][0], 512 * 12, 512 * 100);
	EXPECT_FALSE(update_flag_owners(counts, _flag_every_flag_must_be_held_option, 15));
	EXPECT_EQ(counts[0], 0);
	// With the abandoned-flag option the last controller has it back.
	EXPECT_TRUE(update_flag_owners(counts, _flag_abandoned_flag_stays_option, 15));
	EXPECT_EQ(counts[0], 1);
	EXPECT_EQ(get_game_flag(flag)->controlling_team, 0);
}

TEST_F(GameFlags, ATeamsOwnFlagIsTakenOnceByEachTeam)
{
	int16_t flag = make_flag(1);
	ASSERT_NE(flag, NONE);
	EXPECT_EQ(get_number_of_flag_teams(), 1);
	EXPECT_EQ(get_number_of_neutral_flags(), 0);
	int16_t counts[MAXIMUM_TEAMS_PER_MAP];
	ASSERT_EQ(get_team_data(0)->numbered_flags_touched, 0u);

	move_unit(units[1][0], FLAG_X + 500, FLAG_Y);
	EXPECT_TRUE(update_flag_owners(counts, 0, 15));
	EXPECT_EQ(get_team_data(1)->numbered_flags_touched, 0x2u);
	move_unit(units[1][0], 512 * 12, 512 * 100);

	// Team 0 alone takes team 1's flag.
	move_unit(units[0][0], FLAG_X + 500, FLAG_Y);
	EXPECT_TRUE(update_flag_owners(counts, 0, 15));
	EXPECT_EQ(get_team_data(0)->numbered_flags_touched, 0x2u);
	EXPECT_EQ(get_team_data(0)->numbered_flag_count, 1);
	EXPECT_EQ(get_game_flag(flag)->controlling_team, 0);
	// Again: nothing more is counted and the flag is nobody's.
	EXPECT_TRUE(update_flag_owners(counts, 0, 15));
	EXPECT_EQ(get_team_data(0)->numbered_flag_count, 1);
	EXPECT_EQ(get_game_flag(flag)->controlling_team, NONE);
	// Both teams there have taken it: the pass is complete.
	move_unit(units[1][0], FLAG_X - 500, FLAG_Y);
	EXPECT_TRUE(update_flag_owners(counts, 0, 15));
	const std::vector<int16_t> expected = {11, 11};
	EXPECT_EQ(sounds_heard, expected);
}

TEST_F(GameFlags, ATeamThatHasNotTakenAFlagLeavesThePassIncomplete)
{
	int16_t flag = make_flag(1);
	ASSERT_NE(flag, NONE);
	int16_t counts[MAXIMUM_TEAMS_PER_MAP];
	move_unit(units[0][0], FLAG_X + 500, FLAG_Y);
	move_unit(units[1][0], FLAG_X - 500, FLAG_Y);
	EXPECT_FALSE(update_flag_owners(counts, 0, 15));
	EXPECT_EQ(get_team_data(0)->numbered_flag_count, 0);
	EXPECT_EQ(get_team_data(1)->numbered_flag_count, 0);
}

class GameBalls : public GameFlags
{
  protected:
	// The sample's stone lying still, made a ball flag at (x, y); its slot.
	int16_t make_ball(int32_t x, int32_t y)
	{
		marker_data *marker = marker_with_object(_marker_projectile, x, y);
		EXPECT_TRUE(marker);
		if (!marker) return int16_t(NONE);
		ball_object = marker->object_index;
		EXPECT_EQ(get_object(ball_object)->owner, _object_is_dormant_projectile);
		EXPECT_TRUE(new_game_flag(marker, int16_t(NONE)));
		EXPECT_EQ(get_object(ball_object)->flags & 0x500000u, 0x500000u);
		int16_t flag = get_object(ball_object)->owner_index;
		EXPECT_EQ(get_game_flag(flag)->kind, _game_flag_ball);
		return flag;
	}

	int16_t ball_object = int16_t(NONE);
};

TEST_F(GameBalls, ABallOverAnotherTeamsGoalLineScoresForItsController)
{
	struct row
	{
		const char *what;
		int16_t line_team;
		// The line runs from (x0, y) to (x1, y); the ball lies below it for
		// a line drawn left to right.
		int32_t x0, x1;
		bool scores;
	};
	const int32_t line_y = FLAG_Y + 2048;
	const row rows[] = {
		{"team 1's line, ball on its scoring side", 1, FLAG_X - 4096, FLAG_X + 4096, true},
		{"team 1's line the other way round", 1, FLAG_X + 4096, FLAG_X - 4096, false},
		{"the controller's own line", 0, FLAG_X - 4096, FLAG_X + 4096, false},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.what);
		close_map();
		open_map();
		sounds_heard.clear();
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			if (get_monster_data_if_used(i)) move_unit(i, 512 * 10, 512 * 100);
		int16_t flag = make_ball(FLAG_X, FLAG_Y);
		ASSERT_NE(flag, NONE);
		move_unit(units[0][0], FLAG_X + 300, FLAG_Y);
		const world_point2d line[2] = {{r.x0, line_y}, {r.x1, line_y}};
		ASSERT_TRUE(set_team_flag_area(r.line_team, 2, line));
		int16_t counts[MAXIMUM_TEAMS_PER_MAP];
		const int16_t score_before = get_team_data(0)->score;
		update_flag_owners(counts, _flag_units_score_option, 15);
		if (r.scores)
		{
			EXPECT_EQ(get_team_data(0)->score, score_before + 1);
			EXPECT_EQ(get_game_flag_if_used(flag), nullptr);
			EXPECT_EQ(sounds_heard.back(), 23);
		}
		else
		{
			EXPECT_EQ(get_team_data(0)->score, score_before);
			ASSERT_NE(get_game_flag_if_used(flag), nullptr);
			EXPECT_EQ(get_game_flag(flag)->controlling_team, 0);
		}
	}
	EXPECT_FALSE(set_team_flag_area(16, 2, nullptr));
	const world_point2d one[1] = {{0, 0}};
	EXPECT_FALSE(set_team_flag_area(0, 1, one));
}

TEST_F(GameBalls, AKickedBallFliesAndComesToRestAsTheSameFlag)
{
	int16_t flag = make_ball(FLAG_X, FLAG_Y);
	ASSERT_NE(flag, NONE);
	int16_t fixed = make_flag(int16_t(NONE), FLAG_X + 5000, FLAG_Y);
	ASSERT_NE(fixed, NONE);
	EXPECT_FALSE(kick_flag_object(units[0][0], get_game_flag(fixed)->object_index, 300));

	move_unit(units[0][0], FLAG_X - 200, FLAG_Y);
	ASSERT_TRUE(kick_flag_object(units[0][0], ball_object, 40));
	const object_data *object = get_object(ball_object);
	ASSERT_EQ(object->owner, _object_is_projectile);
	EXPECT_GT(object->location.velocity.x, 0);
	EXPECT_TRUE(object->flags & _object_belongs_to_game_flag_flag);

	// Resting, it goes back to the flags through the projectiles' hook.
	make_projectile_dormant(object->owner_index);
	object = get_object(ball_object);
	EXPECT_EQ(object->owner, _object_is_game_flag);
	EXPECT_EQ(object->owner_index, flag);
	EXPECT_TRUE(object->flags & _object_solid_flag);
}

TEST_F(GameBalls, AWalkingUnitKicksTheBallItRunsIntoAndAFixedFlagStopsIt)
{
	struct row
	{
		const char *what;
		bool ball;
		int32_t x, y;
	};
	const row rows[] = {
		{"a ball", true, FLAG_X, FLAG_Y},
		{"a fixed flag", false, FLAG_X, FLAG_Y + 4096},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.what);
		const int16_t flag = r.ball ? make_ball(r.x, r.y) : make_flag(int16_t(NONE), r.x, r.y);
		ASSERT_NE(flag, NONE);
		const int16_t flag_object = get_game_flag(flag)->object_index;
		object_data *target = get_object(flag_object);
		// A ball is solid as it is made; the sample's scenery is not, so the
		// fixed flag is made to stand as solid scenery would.
		if (r.ball)
		{
			EXPECT_TRUE(target->flags & _object_solid_flag);
		}
		else
			target->flags |= _object_solid_flag;
		world_point2d ground = {r.x, r.y};
		target->location.location.z = get_mesh_point_height(&ground, _mesh_height_ground);

		// The unit walks east straight at the flag, one step short of touching it.
		const int16_t unit = units[0][0];
		monster_data *monster = get_monster_data(unit);
		object_data *body = get_object(monster->object_index);
		const int32_t reach = body->radius + target->radius + 85;
		move_unit(unit, r.x - reach - 1, r.y);
		world_point2d start = {r.x - reach - 1, r.y};
		body->location.location.z = get_mesh_point_height(&start, _mesh_height_ground);
		set_monster_action(unit, _monster_action_moving, 0);
		monster->destination = {r.x + 3000, r.y};
		monster->distance_to_destination = int16_t(reach + 3000);
		monster->facing = 0;
		monster->heading_countdown = 10;
		monster->action_counter = 0;
		body->location.facing = 0;
		body->flags = (body->flags | _object_frame_advanced_event) & ~uint32_t(_object_blocked_flag);
		move_monster(unit);

		const object_data *flag_body = get_object(flag_object);
		if (r.ball)
		{
			EXPECT_EQ(flag_body->owner, _object_is_projectile) << "the ball was kicked";
			EXPECT_GT(flag_body->location.velocity.x, 0) << "away from the unit";
			EXPECT_LE(flag_body->location.velocity.x, (2 * monster->speed) >> 8) << "as fast as twice its walk";
			EXPECT_EQ(monster->action_counter, 0) << "the bump is resolved";
		}
		else
		{
			EXPECT_EQ(flag_body->owner, _object_is_game_flag) << "a fixed flag stays";
			EXPECT_EQ(monster->action_counter, 1) << "the unit counts a blocked frame";
		}
	}
}

TEST_F(GameFlags, TheWireframeListsFlagsOnceTheyAreMade)
{
	marker_data *marker = marker_with_object(_marker_scenery, FLAG_X, FLAG_Y);
	ASSERT_TRUE(marker);
	const int16_t cx = int16_t(FLAG_X >> 9), cy = int16_t(FLAG_Y >> 9);
	mesh_region_row spans[3] = {
		{int16_t(cx - 1), int16_t(cx + 2)}, {int16_t(cx - 1), int16_t(cx + 2)}, {int16_t(cx - 1), int16_t(cx + 2)}};
	mesh_region region = {};
	region.first_row = int16_t(cy - 1);
	region.end_row = int16_t(cy + 2);
	region.rows = spans;
	set_listing_game_flags(true);
	collect_visible_flags(&region);
	EXPECT_EQ(get_listed_game_flag_count(), 0);
	ASSERT_TRUE(new_game_flag(marker, int16_t(NONE)));
	collect_visible_flags(&region);
	EXPECT_EQ(get_listed_game_flag_count(), 1);
	set_listing_game_flags(false);
	// This map goes without the renderer's dispose; its listed flag must not outlive it.
	forget_listed_game_flags();
}

TEST_F(GameFlags, AMarkerWithoutObjectMakesNoFlagAndTheArrayHoldsThirtyTwo)
{
	marker_data marker = unit_marker(0, FLAG_X, FLAG_Y);
	marker.type = _marker_scenery;
	EXPECT_FALSE(new_game_flag(&marker, int16_t(NONE)));
	EXPECT_EQ(get_number_of_game_flags(), 0);
	// A full array makes no more.
	int16_t made = 0;
	marker_data *scenery = marker_with_object(_marker_scenery, FLAG_X, FLAG_Y);
	ASSERT_TRUE(scenery);
	for (int i = 0; i < MAXIMUM_GAME_FLAGS_PER_MAP + 2; ++i)
		if (new_game_flag(scenery, int16_t(NONE))) ++made;
	EXPECT_EQ(made, MAXIMUM_GAME_FLAGS_PER_MAP);
}
} // namespace
