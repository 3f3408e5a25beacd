// Unit attacks: the height-adjusted range in 64 bits, the choice among a unit
// type's attacks, the sequence by elevation, firing on the key frame with
// misfires and reload time, repetitions, the blow's damage as the area-damage
// hook sees it, stepping aside for a friend in the line of fire, a hut across
// the trajectory, and where a unit meets a moving target.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/data/data.h"
#include "engine/map/models.h"
#include "engine/simulation/units/monster_actions.h"
#include "engine/simulation/units/monster_attacks.h"
#include "engine/simulation/units/monster_targets.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/unit_combat_fixture.h"

namespace
{
TEST(AttackRange, HeightAddsRangeForFallingShotsWithoutOverflow)
{
	struct range_case
	{
		int32_t dz, speed, minimum, maximum, expected;
	};
	// 0xCC0000 / speed, times dz, shifted down by 16, worked by hand:
	// 13369344 × 4000 = 53,477,376,000 (past 32 bits) → 816,000;
	// 133693 × -500 = -66,846,500 → -1020 (the shift rounds down);
	// 167116 × 1024 → 2611; -334233 × 100 → -510;
	// a loss below the minimum stops at the minimum.
	const range_case cases[] = {
		{4000, 1, 0, 1000, 817000},
		{-500, 100, 500, 3000, 1980},
		{-2000, 100, 500, 3000, 500},
		{0, 80, 0, 4000, 4000},
		{1024, 80, 0, 4000, 6611},
		{100, -40, 0, 4000, 3490},
	};
	for (const range_case &c : cases)
		EXPECT_EQ(adjust_range_for_height(c.dz, c.speed, c.minimum, c.maximum), c.expected)
			<< "dz " << c.dz << " speed " << c.speed;
}

TEST(AttackSequence, AnAttackWithOnlyLevelSequencesAimsUpAndDownWithThem)
{
	monster_attack_definition attack = {};
	for (monster_attack_sequence &sequence : attack.sequences) sequence = {0, int16_t(NONE), 0, {0, 0}};
	attack.sequences[1] = {_attack_sequence_level_flag, 7, 0, {0, 0}};
	for (uint16_t elevation : {uint16_t(0), uint16_t(0x2000), uint16_t(0xE000), uint16_t(0x0800)})
		EXPECT_EQ(choose_attack_sequence(&attack, elevation), 7) << elevation;
	attack.sequences[2] = {_attack_sequence_upward_flag, 9, 0, {0, 0}};
	attack.sequences[3] = {_attack_sequence_downward_flag, 11, 0, {0, 0}};
	EXPECT_EQ(choose_attack_sequence(&attack, 0x2000), 9);
	EXPECT_EQ(choose_attack_sequence(&attack, 0xE000), 11);
	// Near level (inside ±0x1000) stays level.
	EXPECT_EQ(choose_attack_sequence(&attack, 0x0FFF), 7);
	EXPECT_EQ(choose_attack_sequence(&attack, 0xFC00), 7);
}

// What the blows and stones did, as the area damage sees it.
std::vector<projectile_damage_request> damage_seen;
void record_damage(projectile_damage_request *request)
{
	damage_seen.push_back(*request);
}

class UnitAttacks : public UnitCombatTest
{
  protected:
	void SetUp() override
	{
		UnitCombatTest::SetUp();
		damage_seen.clear();
		projectile_hooks hooks = {};
		hooks.cause_area_damage = record_damage;
		install_projectile_hooks(&hooks);
	}

	void TearDown() override
	{
		install_projectile_hooks(nullptr);
		UnitCombatTest::TearDown();
	}

	static monster_attack_definition &attack(int16_t unit, int16_t index = 0)
	{
		return definition(unit)->attacks[index];
	}

	// Runs the units' acting pass alone (no thinking), `ticks` times.
	static void act(int16_t unit, int32_t ticks)
	{
		for (int32_t i = 0; i < ticks && get_monster_data_if_used(unit); ++i) update_monster_actions(unit);
	}
};

TEST_F(UnitAttacks, TheChoiceSkipsAttacksTheUnitCannotPayForOrReach)
{
	const int16_t unit = make_unit(WARRIOR, 0, 0);
	const int16_t enemy = make_unit(ARCHER, 2, 0); // 1024 away
	aim_at(unit, enemy);
	monster_definition *type = definition(unit);
	type->attack_count = 3;
	type->attacks[1] = type->attacks[0];
	type->attacks[2] = type->attacks[0];
	monster_data *monster = get_monster_data(unit);
	struct choice_case
	{
		const char *name;
		uint16_t flags[3];
		int16_t maximum[3];
		int16_t mana_cost[3];
		int8_t ammunition;
		int16_t mana;
		bool wants_special, large_target;
		int16_t kind, expected;
	};
	const choice_case cases[] = {
		{"first in range", {0, 0, 0}, {2000, 2000, 2000}, {0, 0, 0}, 0, 0, false, false, 0, 0},
		{"first too far", {0, 0, 0}, {700, 2000, 2000}, {0, 0, 0}, 0, 0, false, false, 0, 1},
		{"none in range: the last", {0, 0, 0}, {700, 700, 700}, {0, 0, 0}, 0, 0, false, false, 0, 2},
		{"none in range, from movement", {0, 0, 0}, {700, 700, 700}, {0, 0, 0}, 0, 0, false, false, 1, NONE},
		{"no ammunition", {_attack_uses_ammunition_flag, 0, 0}, {2000, 2000, 2000}, {0, 0, 0}, 0, 0, false, false, 0,
			1},
		{"ammunition left", {_attack_uses_ammunition_flag, 0, 0}, {2000, 2000, 2000}, {0, 0, 0}, 1, 0, false, false, 0,
			0},
		{"mana short", {0, 0, 0}, {2000, 2000, 2000}, {10, 10, 0}, 0, 9, false, false, 0, 2},
		{"special wanted", {0, _attack_special_ability_flag, 0}, {2000, 2000, 2000}, {0, 0, 0}, 0, 0, true, false, 0,
			1},
		{"special not wanted", {_attack_special_ability_flag, 0, 0}, {2000, 2000, 2000}, {0, 0, 0}, 0, 0, false, false,
			0, 1},
		{"special query", {0, 0, _attack_special_ability_flag}, {2000, 2000, 2000}, {0, 0, 0}, 0, 0, false, false, 2,
			2},
		{"only large, small target", {_attack_only_large_targets_flag, 0, 0}, {2000, 2000, 2000}, {0, 0, 0}, 0, 0,
			false, false, 0, 1},
		{"never large, large target", {_attack_never_large_targets_flag, 0, 0}, {2000, 2000, 2000}, {0, 0, 0}, 0, 0,
			false, true, 0, 1},
		{"carried object needed", {_attack_throws_carried_object_flag, 0, 0}, {2000, 2000, 2000}, {0, 0, 0}, 0, 0,
			false, false, 0, 1},
	};
	for (const choice_case &c : cases)
	{
		for (int i = 0; i < 3; ++i)
		{
			type->attacks[i].flags = int16_t(c.flags[i]);
			type->attacks[i].values_8[1] = c.maximum[i];
			type->attacks[i].values_44[7] = c.mana_cost[i];
		}
		monster->ammunition_count = c.ammunition;
		monster->mana = c.mana;
		monster->flags = (monster->flags & ~uint32_t(_monster_wants_special_ability_flag)) |
			(c.wants_special ? uint32_t(_monster_wants_special_ability_flag) : 0u);
		monster_definition *enemy_type = definition(enemy);
		enemy_type->flags = c.large_target ? enemy_type->flags | _monster_definition_is_large_flag
										   : enemy_type->flags & ~uint32_t(_monster_definition_is_large_flag);
		EXPECT_EQ(choose_monster_attack(unit, c.kind), c.expected) << c.name;
	}
}

TEST_F(UnitAttacks, ABlowStrikesOnTheKeyFrameAndTheUnitReloads)
{
	const int16_t unit = make_unit(WARRIOR, 0, 0);
	const int16_t enemy = make_unit(ARCHER, 1, 0); // 512 away, inside the blow's 700
	aim_at(unit, enemy);
	monster_data *monster = get_monster_data(unit);
	monster->action_timer = 0;
	ASSERT_TRUE(execute_monster_attack(unit, 0, _attack_mode_start));
	EXPECT_EQ(monster->action, _monster_action_aim);
	// Starting costs the reload time too: 30 + 0..5.
	EXPECT_GE(monster->action_timer, 30);
	EXPECT_LE(monster->action_timer, 35);
	// The warrior turns at once: its next walking frame finishes the aim.
	for (int32_t tick = 0; tick < 8 && monster->action == _monster_action_aim; ++tick) act(unit, 1);
	ASSERT_EQ(monster->action, _monster_action_attack);
	EXPECT_TRUE(damage_seen.empty());
	// The walking sequence's key frame is frame 1 of 4-tick frames.
	int32_t ticks = 0;
	while (damage_seen.empty() && ticks < 20 && monster->action == _monster_action_attack) act(unit, 1), ++ticks;
	ASSERT_EQ(damage_seen.size(), 1u);
	const projectile_damage_request &blow = damage_seen[0];
	EXPECT_EQ(blow.owner_unit_index, unit);
	ASSERT_NE(blow.damage, nullptr);
	EXPECT_EQ(blow.damage->damage_base, 40);
	EXPECT_EQ(blow.damage->damage_range, 20);
	EXPECT_TRUE(monster->flags & _monster_has_fired_flag);
	// One repetition: the sequence's end ends the attack, with the target kept.
	act(unit, 40);
	EXPECT_NE(monster->action, _monster_action_attack);
	EXPECT_EQ(damage_seen.size(), 1u);
	EXPECT_EQ(monster->target_monster_index, enemy);
}

TEST_F(UnitAttacks, ThreeRepetitionsStrikeThreeTimesUnlessTheTargetBecomesUnaimed)
{
	for (bool unaimed : {false, true})
	{
		const int16_t unit = make_unit(WARRIOR, 0, 0);
		const int16_t enemy = make_unit(ARCHER, 1, 0);
		attack(unit).values_44[0] = 3;
		aim_at(unit, enemy);
		ASSERT_TRUE(execute_monster_attack(unit, 0, _attack_mode_start));
		monster_data *monster = get_monster_data(unit);
		for (int32_t tick = 0; tick < 8 && monster->action == _monster_action_aim; ++tick) act(unit, 1);
		ASSERT_EQ(monster->action, _monster_action_attack);
		EXPECT_EQ(monster->action_counter, 3);
		damage_seen.clear();
		for (int32_t tick = 0; tick < 200 && monster->action == _monster_action_attack; ++tick)
		{
			if (unaimed && !damage_seen.empty()) monster->flags |= _monster_target_unaimed_flag;
			act(unit, 1);
		}
		EXPECT_NE(monster->action, _monster_action_attack);
		EXPECT_EQ(damage_seen.size(), unaimed ? 1u : 3u);
		delete_monster(unit, false);
		delete_monster(enemy, false);
	}
}

TEST_F(UnitAttacks, AMisfireChanceOfHalfReleasesAboutHalfTheShotsYetEveryOneReloads)
{
	const int16_t unit = make_unit(WARRIOR, 0, 0);
	const int16_t enemy = make_unit(ARCHER, 1, 0);
	attack(unit).value_2 = int16_t(0x8000);
	aim_at(unit, enemy);
	monster_data *monster = get_monster_data(unit);
	const int32_t frames = 400;
	int32_t added_low = 0, added_high = 0;
	for (int32_t i = 0; i < frames; ++i)
	{
		monster->flags &= ~uint32_t(_monster_has_fired_flag | _monster_target_unaimed_flag);
		monster->action_timer = 0;
		execute_monster_attack(unit, 0, _attack_mode_fire);
		added_low += monster->action_timer >= 30;
		added_high += monster->action_timer <= 35;
	}
	EXPECT_EQ(added_low, frames);
	EXPECT_EQ(added_high, frames);
	EXPECT_GT(int32_t(damage_seen.size()), frames * 4 / 10);
	EXPECT_LT(int32_t(damage_seen.size()), frames * 6 / 10);
	// With no misfire chance every key frame strikes.
	attack(unit).value_2 = 0;
	damage_seen.clear();
	for (int32_t i = 0; i < 10; ++i)
	{
		monster->flags &= ~uint32_t(_monster_has_fired_flag);
		execute_monster_attack(unit, 0, _attack_mode_fire);
	}
	EXPECT_EQ(damage_seen.size(), 10u);
}

TEST_F(UnitAttacks, AnArcherWithAFriendStandingInItsLineOfFireStepsAside)
{
	const int16_t archer = make_unit(ARCHER, 0, 0, 0);
	const int16_t friend_unit = make_unit(ARCHER, 2, 0);
	const int16_t enemy = make_unit(WARRIOR, 5, 0);
	// A stone that flies straight, so the ground does not come into it.
	const projectile_definition *stone = get_projectile_definition(attack(archer).projectile_index);
	ASSERT_NE(stone, nullptr);
	get_object_definition(stone->object_definition_index)->gravity = 0;
	aim_at(archer, enemy);
	monster_data *monster = get_monster_data(archer);
	monster->facing = 0;
	const world_point3d start = body(archer)->location.location;
	EXPECT_FALSE(execute_monster_attack(archer, 0, _attack_mode_start));
	EXPECT_EQ(monster->action, _monster_action_moving);
	const uint32_t stepping = _monster_is_repositioning_flag | _monster_repositioning_leg_flag;
	EXPECT_EQ(monster->flags & stepping, stepping);
	const int32_t gap = body(archer)->radius + body(friend_unit)->radius + 85;
	EXPECT_EQ(monster->distance_to_destination, gap);
	// Sideways: a quarter turn from the friend, either way.
	EXPECT_EQ(monster->destination.x, start.x);
	EXPECT_EQ(std::abs(monster->destination.y - start.y), gap);

	// With the friend walking instead the archer only holds its fire.
	const int16_t second = make_unit(ARCHER, 0, 6, 0);
	const int16_t walker = make_unit(ARCHER, 2, 6);
	const int16_t second_enemy = make_unit(WARRIOR, 5, 6);
	get_monster_data(walker)->action = _monster_action_moving;
	aim_at(second, second_enemy);
	EXPECT_FALSE(execute_monster_attack(second, 0, _attack_mode_start));
	EXPECT_FALSE(get_monster_data(second)->flags & _monster_is_repositioning_flag);

	// With the way clear it aims.
	delete_monster(friend_unit, false);
	monster->flags &= ~stepping;
	set_monster_action(archer, _monster_action_idle, 0);
	aim_at(archer, enemy);
	EXPECT_TRUE(execute_monster_attack(archer, 0, _attack_mode_start));
	EXPECT_EQ(monster->action, _monster_action_aim);
}

// The line of fire names the nearest solid body across it; of two as near,
// the one in the earlier cell of the box's rows, however long the list it
// lies in (here a second unit is linked in front of it).
TEST_F(UnitAttacks, TheLineOfFireNamesTheNearestBodyAndOfTwoAsNearTheOneInTheEarlierCell)
{
	const int16_t shooter = make_unit(ARCHER, 0, 0);
	const world_point3d start = body(shooter)->location.location;
	const world_point3d end = {start.x + 2000, start.y, start.z};
	auto line = [&]()
	{ return find_object_on_line(get_monster_data(shooter)->object_index, &start, &end, 2048, 0, false, false, true); };
	// Above the line, a row before the shooter's; below it, a row after.
	const int16_t above = make_unit_at(WARRIOR, start.x + 1000, start.y - 300);
	const int16_t farther = make_unit_at(WARRIOR, start.x + 1244, start.y - 300);
	const int16_t below = make_unit_at(WARRIOR, start.x + 1000, start.y + 300);
	ASSERT_EQ(body(above)->location.location.y / 512 + 2, body(below)->location.location.y / 512);
	ASSERT_EQ(
		get_mesh_cell(body(above)->location.location.x / 512, body(above)->location.location.y / 512)->object_list_head,
		get_monster_data(farther)->object_index);
	EXPECT_EQ(line(), get_monster_data(above)->object_index);
	const int16_t nearer = make_unit_at(WARRIOR, start.x + 600, start.y + 300);
	EXPECT_EQ(line(), get_monster_data(nearer)->object_index);
	// Beyond the end, or behind the shooter, nothing is in the way.
	for (int16_t unit : {above, farther, below, nearer}) delete_monster(unit, false);
	make_unit_at(WARRIOR, start.x + 2100, start.y);
	make_unit_at(WARRIOR, start.x - 300, start.y);
	EXPECT_EQ(line(), NONE);
}

// A hut of the map's own kind standing across the way out or the way in holds
// the shot: the archer does not start to aim. An order that says to ignore
// models lets it shoot; a hut beside the line is no matter.
TEST_F(UnitAttacks, AHutAcrossTheTrajectoryHoldsTheShotUnlessModelsAreIgnored)
{
	int16_t hut = int16_t(NONE);
	data_array *models = get_model_data_array();
	for (int16_t i = 0; i < models->maximum_count && hut == NONE; ++i)
		if (get_datum_if_used(models, i)) hut = get_model_data(i)->definition;
	ASSERT_NE(hut, NONE);
	struct hut_case
	{
		const char *name;
		int32_t hut_dx, hut_dy; // cells from the archer
		bool ignores_models, aims;
	};
	// The archer stands five cells from its target, a row away from the
	// map's own huts: a shot that long goes out and comes in over two legs.
	const hut_case cases[] = {
		{"hut on the way out", 2, 0, false, false},
		{"hut on the way in", 4, 0, false, false},
		{"ordered to ignore models", 2, 0, true, true},
		{"hut beside the line", 2, -3, false, true},
		{"no hut", 0, 0, false, true},
	};
	const int32_t ROW = -5;
	for (const hut_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		const int16_t archer = make_unit(ARCHER, 0, ROW, 0);
		const int16_t enemy = make_unit(WARRIOR, 5, ROW);
		// A stone that flies straight, so the ground does not come into it.
		const projectile_definition *stone = get_projectile_definition(attack(archer).projectile_index);
		ASSERT_NE(stone, nullptr);
		get_object_definition(stone->object_definition_index)->gravity = 0;
		int16_t placed = int16_t(NONE);
		if (c.hut_dx)
		{
			// Its walls (256 high) stand across the height the shot flies at.
			int32_t z = (body(archer)->location.location.z + body(enemy)->location.location.z) / 2 - 64;
			model_placement placement = {hut, 0, {(centre_x + c.hut_dx) * 512, (centre_y + ROW + c.hut_dy) * 512, z},
				angle(0x4000), int16_t(-0x4000), int16_t(NONE)};
			placed = new_model(&placement);
			ASSERT_NE(placed, NONE);
		}
		aim_at(archer, enemy);
		monster_data *monster = get_monster_data(archer);
		if (c.ignores_models) monster->extra_flags |= _monster_ignores_models_flag;
		EXPECT_EQ(execute_monster_attack(archer, 0, _attack_mode_start), c.aims);
		EXPECT_EQ(monster->action == _monster_action_aim, c.aims);
		if (placed != NONE) delete_model(placed);
		delete_monster(archer, false);
		delete_monster(enemy, false);
	}
}

TEST_F(UnitAttacks, AUnitMeetsAMovingTargetWhereBothArriveTogether)
{
	const int16_t hunter = make_unit(WARRIOR, 0, 0);
	const int16_t runner = make_unit(ARCHER, 8, 0);
	monster_data *monster = get_monster_data(hunter);
	monster->speed = 20;
	world_point2d point = {};
	// Standing still: the target's own place.
	ASSERT_TRUE(compute_monster_intercept_point(hunter, runner, &point));
	EXPECT_EQ(point.x, body(runner)->location.location.x);
	EXPECT_EQ(point.y, body(runner)->location.location.y);
	// Crossing at 8 a tick: the meeting time solves |d + v t| = s t, in
	// steps of 8 ticks as the engine counts (d in eighths).
	body(runner)->location.velocity = {0, 8, 0};
	ASSERT_TRUE(compute_monster_intercept_point(hunter, runner, &point));
	const double dx = 4096 / 8.0, vy = 8, s = 20;
	const double a = vy * vy - s * s, g = dx * dx;
	const double t = std::floor(std::sqrt(-4 * a * g) / (-2 * a) + 1e-9);
	EXPECT_NEAR(point.y, body(runner)->location.location.y + 8 * t * vy, 8 * vy);
	EXPECT_EQ(point.x, body(runner)->location.location.x);
	// Far away (more than 10239 along an axis) there is no meeting.
	body(runner)->location.location.x += 7000;
	EXPECT_FALSE(compute_monster_intercept_point(hunter, runner, &point));
}
}

namespace
{
TEST_F(UnitAttacks, ASpecialAbilityStartsOnlyWhenTheTypeHasOneAndTheWishIsSpentEitherWay)
{
	const int16_t unit = make_unit(WARRIOR, 0, 0);
	monster_data *monster = get_monster_data(unit);
	monster->flags |= _monster_wants_special_ability_flag;
	start_monster_special_ability(unit);
	EXPECT_FALSE(monster->flags & (_monster_wants_special_ability_flag | _monster_uses_special_ability_flag));
	EXPECT_EQ(monster->action, _monster_action_idle);

	attack(unit).flags = int16_t(_attack_special_ability_flag | _attack_needs_no_target_flag);
	monster->flags |= _monster_wants_special_ability_flag;
	start_monster_special_ability(unit);
	EXPECT_FALSE(monster->flags & _monster_wants_special_ability_flag);
	EXPECT_TRUE(monster->flags & _monster_uses_special_ability_flag);
	EXPECT_EQ(monster->action, _monster_action_aim);
	// It needs no target: the unit aims where it faces and strikes itself.
	for (int32_t tick = 0; tick < 30 && damage_seen.empty(); ++tick) act(unit, 1);
	ASSERT_EQ(damage_seen.size(), 1u);
	EXPECT_EQ(damage_seen[0].owner_unit_index, unit);
}
}

namespace
{
// A map may put a unit at any height a 32-bit number holds: the points an
// attack aims at stay at the edge of that range instead of wrapping past it.
TEST_F(UnitAttacks, PointsOfUnitsAtTheEdgesOfTheHeightRangeStayInsideIt)
{
	struct height_case
	{
		int32_t z;
		int16_t velocity_z;
		int32_t middle, feet, chest, led;
	};
	// The body reaches from 20 below its height to 120 above: its middle is
	// 50 up, its feet 20 up from the bottom, its chest three quarters of 140
	// up; the led point is the chest 30,000 ticks on.
	const height_case cases[] = {
		{1000, 2, 1050, 1020, 1105, 1105 + 60000},
		{INT32_MAX, 30, INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
		{INT32_MIN, -30, INT32_MIN + 50, INT32_MIN + 20, INT32_MIN + 105, INT32_MIN},
	};
	const int16_t LEAD_TICKS = 30000;
	const int16_t hunter = make_unit(WARRIOR, 0, 0);
	marker_data marker = unit_marker(ARCHER, (centre_x + 3) * 512 + 256, centre_y * 512 + 256);
	for (const height_case &c : cases)
	{
		SCOPED_TRACE(c.z);
		marker.location.z = c.z;
		marker.object_index = marker.object_identifier = int16_t(NONE);
		const int16_t target = new_monster_from_marker(&marker);
		ASSERT_NE(target, NONE);
		object_data *target_body = body(target);
		// The unit keeps the map's height; what follows is worked from it.
		target_body->location.location.z = c.z;
		target_body->bottom = -20;
		target_body->top = 120;
		target_body->location.velocity = {0, 0, c.velocity_z};
		aim_at(hunter, target);
		world_point3d point = {};
		get_object_point(_object_point_middle, get_monster_data(target)->object_index, &point);
		EXPECT_EQ(point.z, c.middle);
		ASSERT_TRUE(get_monster_target_point(hunter, &point, 0, 0));
		EXPECT_EQ(point.z, c.feet);
		ASSERT_TRUE(get_monster_target_point(hunter, &point, 1, 0));
		EXPECT_EQ(point.z, c.chest);
		ASSERT_TRUE(get_monster_target_point(hunter, &point, 1, LEAD_TICKS));
		EXPECT_EQ(point.z, c.led);
		// Choosing an attack measures the height between the two.
		choose_monster_attack(hunter, _attack_choice_normal);
		delete_monster(target, false);
	}
}
}
