// Ambient life on the sample map: a unit of an ambient kind gets its map
// action (named after it, initially active, deactivated on success, with the
// unit as its subject) and a scratch block from the pool, which runs out at
// its exact size; peasants stroll through the movement code and stay within
// reach of their home point; chickens scatter from strangers; a deer herd
// retreats as one, a wounded deer bolts and grazes where the alarm left it;
// soaring units cruise the whole map, switching their way of flying.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/lifecycle/vorn.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/ambient_life.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/unit_game_fixture.h"
#include "map_actions/map_actions.h"

namespace
{
class AmbientLife : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			if (get_monster_data_if_used(i)) units.push_back(i);
		ASSERT_FALSE(units.empty());
	}

	// The actions whose type is `kind`.
	static std::vector<int16_t> actions_of(tag kind)
	{
		std::vector<int16_t> found;
		for (int16_t i = 0; i < get_map_action_count(); ++i)
			if (const map_action *action = get_map_action_if_used(i); action && action->type == kind)
				found.push_back(i);
		return found;
	}

	static void place(int16_t unit, int32_t x, int32_t y)
	{
		int16_t body = get_monster_data(unit)->object_index;
		remove_object_from_mesh(body);
		get_object(body)->location.location.x = x;
		get_object(body)->location.location.y = y;
		add_object_to_mesh(body);
	}

	// Every unit far from the middle of the map, each on its own cell.
	void scatter_units(void)
	{
		for (size_t i = 0; i < units.size(); ++i) place(units[i], 512 * 4 + 256, 512 * (4 + 3 * int32_t(i)) + 256);
	}

	std::vector<int16_t> units_of_definition(int8_t definition) const
	{
		std::vector<int16_t> found;
		for (int16_t unit : units)
			if (get_monster_data(unit)->monster_definition_index == definition) found.push_back(unit);
		return found;
	}

	// One deer action whose subject is the whole herd, each deer with a block.
	int16_t make_herd(const std::vector<int16_t> &herd)
	{
		create_ambient_life_map_action(herd[0], AMBIENT_LIFE_DEER);
		std::vector<int16_t> identifiers;
		for (size_t i = 0; i < herd.size(); ++i)
		{
			if (i > 0) attach_ambient_life_memory(AMBIENT_LIFE_DEER, herd[i]);
			identifiers.push_back(get_monster_data(herd[i])->identifier);
		}
		int16_t action = actions_of(AMBIENT_LIFE_DEER).back();
		EXPECT_TRUE(set_map_action_parameter(action, AMBIENT_LIFE_SUBJECT_FIELD, _parameter_monster_identifier,
			int16_t(identifiers.size()), identifiers.data()));
		return action;
	}

	static deer_action_data *deer_data(int16_t unit)
	{
		return static_cast<deer_action_data *>(get_monster_data(unit)->ambient_action_data);
	}

	static world_point2d last_waypoint(int16_t unit)
	{
		const monster_data *monster = get_monster_data(unit);
		return monster->waypoint_count > 0 ? monster->waypoints[monster->waypoint_count - 1]
										   : world_point2d{int32_t(NONE), int32_t(NONE)};
	}

	// The point `distance` from the centre in the direction, clamped into the map.
	static world_point2d expected_point(world_point2d centre, angle direction, int32_t distance)
	{
		auto clamp = [](int64_t value, int32_t cells)
		{ return int32_t(std::clamp<int64_t>(value, 0, int64_t(cells) * 512 - 1)); };
		return {clamp(centre.x + int64_t(cosine(direction)) * distance / 0x4000, get_mesh_width()),
			clamp(centre.y + int64_t(sine(direction)) * distance / 0x4000, get_mesh_height())};
	}

	void run_ticks(int32_t ticks)
	{
		int32_t end = get_game_data()->game_time + ticks;
		for (int32_t guard = 0; get_game_data()->game_time < end && guard < 2 * ticks + 100; ++guard)
			update_game_time(1);
		ASSERT_EQ(get_game_data()->game_time, end);
	}

	std::vector<int16_t> units;
};

TEST_F(AmbientLife, TheMapStartsWithTheWholePoolAndBlocksFitItExactly)
{
	EXPECT_EQ(get_ambient_life_free_bytes(), MONSTER_AMBIENT_LIFE_POOL_SIZE);
	const struct
	{
		tag kind;
		int32_t size;
	} sizes[] = {{AMBIENT_LIFE_CHICKEN, 12}, {AMBIENT_LIFE_PEASANT, 12}, {AMBIENT_LIFE_DEER, 20},
		{AMBIENT_LIFE_SOARING, 8}, {four_cc("wolf"), 0}, {tag(NONE), 0}};
	for (const auto &entry : sizes) EXPECT_EQ(get_ambient_life_memory_size(entry.kind), entry.size);

	// 204 deer blocks fit in 4096 bytes (16 left); the 205th gets none.
	int16_t unit = units[0];
	std::vector<void *> blocks;
	for (int i = 0; i < 204; ++i)
	{
		attach_ambient_life_memory(AMBIENT_LIFE_DEER, unit);
		void *block = get_monster_data(unit)->ambient_action_data;
		ASSERT_NE(block, nullptr) << i;
		blocks.push_back(block);
	}
	EXPECT_EQ(get_ambient_life_free_bytes(), 16);
	for (size_t i = 1; i < blocks.size(); ++i)
		EXPECT_EQ(static_cast<uint8_t *>(blocks[i]) - static_cast<uint8_t *>(blocks[i - 1]), 20);
	attach_ambient_life_memory(AMBIENT_LIFE_DEER, unit);
	EXPECT_EQ(get_monster_data(unit)->ambient_action_data, nullptr);
	EXPECT_EQ(get_ambient_life_free_bytes(), 16);
	// A smaller block still fits in what is left.
	attach_ambient_life_memory(AMBIENT_LIFE_SOARING, unit);
	EXPECT_NE(get_monster_data(unit)->ambient_action_data, nullptr);
	EXPECT_EQ(get_ambient_life_free_bytes(), 8);

	reset_monster_ambient_life();
	EXPECT_EQ(get_ambient_life_free_bytes(), MONSTER_AMBIENT_LIFE_POOL_SIZE);
}

TEST_F(AmbientLife, AUnitOfAnAmbientKindGetsItsActionAndABlockReadiedByItsKind)
{
	// The warriors' type becomes peasants; a new one comes from its marker.
	const marker_data *first = find_marker_by_instance(_marker_unit, units[0]);
	ASSERT_NE(first, nullptr);
	monster_definition *definition = get_monster_definition(get_monster_data(units[0])->monster_definition_index);
	definition->ambient_life_kind = AMBIENT_LIFE_PEASANT;
	marker_data marker = unit_marker(first->palette_index, 512 * 40 + 100, 512 * 50 + 200);
	marker.identifier = 3001;
	int16_t peasant = new_monster_from_marker(&marker);
	ASSERT_NE(peasant, NONE);

	std::vector<int16_t> actions = actions_of(AMBIENT_LIFE_PEASANT);
	ASSERT_EQ(actions.size(), 1u);
	const map_action *action = get_map_action(actions[0]);
	EXPECT_EQ(std::string(get_map_action_name(actions[0])), "monster " + std::to_string(peasant) + " ambient action");
	EXPECT_EQ(action->deactivation_mode, _deactivate_on_successful_execution);
	EXPECT_TRUE(action->flags & _map_action_initially_active_flag);
	int16_t subject[4] = {};
	ASSERT_EQ(
		get_map_action_parameter_array(actions[0], four_cc("subj"), _parameter_monster_identifier, subject, 4), 1);
	EXPECT_EQ(subject[0], get_monster_data(peasant)->identifier);

	// Its block: timer -1, home where it was made.
	const auto *data = static_cast<const peasant_action_data *>(get_monster_data(peasant)->ambient_action_data);
	ASSERT_NE(data, nullptr);
	EXPECT_EQ(data->timer, -1);
	EXPECT_EQ(data->home_x, 512 * 40 + 100);
	EXPECT_EQ(data->home_y, 512 * 50 + 200);
	EXPECT_EQ(get_ambient_life_free_bytes(), MONSTER_AMBIENT_LIFE_POOL_SIZE - 12);

	// A kind without a procedure block: the action, but no memory.
	create_ambient_life_map_action(units[1], four_cc("wolf"));
	EXPECT_EQ(actions_of(four_cc("wolf")).size(), 1u);
	EXPECT_EQ(get_monster_data(units[1])->ambient_action_data, nullptr);
	EXPECT_EQ(get_ambient_life_free_bytes(), MONSTER_AMBIENT_LIFE_POOL_SIZE - 12);

	// A soaring unit is lifted 1280 to 1791 units above the ground.
	create_ambient_life_map_action(units[2], AMBIENT_LIFE_SOARING);
	const monster_data *bird = get_monster_data(units[2]);
	const auto *flight = static_cast<const soaring_action_data *>(bird->ambient_action_data);
	ASSERT_NE(flight, nullptr);
	EXPECT_EQ(flight->travel_timer, -1);
	EXPECT_EQ(flight->flight_style_timer, -1);
	world_point2d at = get_monster_position(bird);
	int32_t lift = get_monster_object(bird)->location.location.z - get_mesh_point_height(&at, 0);
	EXPECT_GE(lift, 1280);
	EXPECT_LE(lift, 1791);
}

TEST_F(AmbientLife, PeasantsStrollAboutTheirHomeAndStayInItsReach)
{
	int16_t peasant = units[0];
	create_ambient_life_map_action(peasant, AMBIENT_LIFE_PEASANT);
	const auto *data = static_cast<const peasant_action_data *>(get_monster_data(peasant)->ambient_action_data);
	ASSERT_NE(data, nullptr);
	const world_point2d home = {data->home_x, data->home_y};
	const int32_t width = get_mesh_width() * 512, height = get_mesh_height() * 512;

	std::vector<world_point2d> destinations;
	bool moved = false;
	double farthest = 0;
	// The script pass runs every 32nd tick; a peasant's first one sends it off.
	for (int pass = 0; pass < 40; ++pass)
	{
		run_ticks(32);
		const monster_data *monster = get_monster_data(peasant);
		if (monster->waypoint_count > 0)
		{
			world_point2d to = monster->waypoints[monster->waypoint_count - 1];
			if (destinations.empty() || to.x != destinations.back().x || to.y != destinations.back().y)
				destinations.push_back(to);
		}
		world_point2d at = get_monster_position(monster);
		moved = moved || at.x != home.x || at.y != home.y;
		farthest = std::max(farthest, std::hypot(double(at.x - home.x), double(at.y - home.y)));
	}
	EXPECT_TRUE(moved);
	ASSERT_FALSE(destinations.empty());
	for (const world_point2d &to : destinations)
	{
		// 5120 to 10239 from home, unless the map's edge pulled it in.
		double distance = std::hypot(double(to.x - home.x), double(to.y - home.y));
		EXPECT_LE(distance, 10240.0);
		bool clamped = to.x == 0 || to.y == 0 || to.x == width - 1 || to.y == height - 1;
		if (!clamped)
		{
			EXPECT_GE(distance, 5119.0);
		}
		EXPECT_TRUE(to.x >= 0 && to.x < width && to.y >= 0 && to.y < height);
	}
	// Walking there never takes it beyond its farthest destination's reach.
	EXPECT_LE(farthest, 10240.0 + 512);
	EXPECT_GT(farthest, 0.0);
}

TEST_F(AmbientLife, ChickensPeckNearHomeAndFleeFromOtherCreatures)
{
	// Two units of different types: the first a chicken, the other its threat.
	int16_t chicken = units[0], other = NONE;
	for (int16_t unit : units)
		if (get_monster_data(unit)->monster_definition_index != get_monster_data(chicken)->monster_definition_index)
			other = unit;
	ASSERT_NE(other, NONE);
	const world_point2d home = {512 * 40 + 256, 512 * 40 + 256};
	place(chicken, home.x, home.y);
	place(other, 512 * 90, 512 * 90);
	for (int16_t unit : units)
		if (unit != chicken && unit != other) place(unit, 512 * 100, 512 * 20 + 1024 * unit);
	create_ambient_life_map_action(chicken, AMBIENT_LIFE_CHICKEN);
	std::vector<int16_t> actions = actions_of(AMBIENT_LIFE_CHICKEN);
	ASSERT_EQ(actions.size(), 1u);
	auto *data = static_cast<chicken_action_data *>(get_monster_data(chicken)->ambient_action_data);
	ASSERT_NE(data, nullptr);
	auto destination = [&]() { return get_monster_data(chicken)->waypoints[0]; };

	// Alone, the first execution sends it pecking within 2559 of home.
	chicken_action_proc(actions[0]);
	world_point2d to = destination();
	EXPECT_LE(std::hypot(double(to.x - home.x), double(to.y - home.y)), 2560.0);
	EXPECT_GT(data->timer, -61);

	// A creature of another type two cells to the east: it runs west.
	place(other, home.x + 1024, home.y + 100);
	data->timer = 1000;
	chicken_action_proc(actions[0]);
	to = destination();
	double distance = std::hypot(double(to.x - home.x), double(to.y - home.y));
	EXPECT_GE(distance, 1535.0);
	EXPECT_LE(distance, 4608.0);
	EXPECT_LT(to.x, home.x - 1000);
	// Four cells away it is out of sight: the timer only runs down.
	place(other, home.x + 2048, home.y);
	data->timer = 1000;
	chicken_action_proc(actions[0]);
	EXPECT_EQ(data->timer, 1000 - AMBIENT_LIFE_TIMER_STEP);
	// One of its own kind is no threat.
	place(other, 512 * 90, 512 * 90);
	for (int16_t unit : units)
		if (unit != chicken &&
			get_monster_data(unit)->monster_definition_index == get_monster_data(chicken)->monster_definition_index)
		{
			place(unit, home.x + 600, home.y);
			break;
		}
	chicken_action_proc(actions[0]);
	EXPECT_EQ(data->timer, 1000 - 2 * AMBIENT_LIFE_TIMER_STEP);
}
}

namespace
{
void expect_point(world_point2d actual, world_point2d expected)
{
	EXPECT_EQ(actual.x, expected.x);
	EXPECT_EQ(actual.y, expected.y);
}

// A 16-bit draw scaled to 0 .. range - 1, as the procedures scale theirs.
int32_t replayed_below(int32_t range)
{
	return int32_t((int64_t(global_random()) * range) >> 16);
}

// What a walk from `from` to `to` takes at the unit's speed.
int32_t walking_ticks(const monster_data *monster, world_point2d from, world_point2d to)
{
	double length = std::min(32767.0, std::round(std::hypot(double(to.x - from.x), double(to.y - from.y))));
	return int32_t(length) / std::max<int32_t>(1, monster->speed);
}

TEST_F(AmbientLife, OneDeerThatSeesAStrangerSendsTheWholeHerdOffInOneRetreat)
{
	int8_t deer_kind = get_monster_data(units[0])->monster_definition_index;
	std::vector<int16_t> deer = units_of_definition(deer_kind);
	int16_t stranger = NONE;
	for (int16_t unit : units)
		if (get_monster_data(unit)->monster_definition_index != deer_kind) stranger = unit;
	ASSERT_GE(deer.size(), 4u);
	ASSERT_NE(stranger, NONE);
	scatter_units();
	const world_point2d home = {512 * 60 + 256, 512 * 60 + 256};
	const std::vector<int16_t> herd(deer.begin(), deer.begin() + 3);
	place(herd[0], home.x, home.y);
	place(herd[1], 512 * 100 + 256, 512 * 20 + 256);
	place(herd[2], 512 * 20 + 256, 512 * 100 + 256);
	// One of its own kind, not of the herd, grazes beside it.
	place(deer[3], home.x + 512, home.y - 300);
	int16_t action = make_herd(herd);
	for (int16_t unit : herd) ASSERT_NE(deer_data(unit), nullptr);

	monster_data *other = get_monster_data(stranger);
	monster_definition *other_kind = get_monster_definition(other->monster_definition_index);
	const struct
	{
		const char *what;
		int32_t cells_east;
		int16_t monster_class;
		bool hidden;
		bool alarms;
	} cases[] = {
		{"a stranger six cells off", 6, 1, false, true},
		{"a stranger seven cells off", 7, 1, false, false},
		{"a neutral stranger", 1, 5, false, false},
		{"a hidden stranger", 1, 1, true, false},
		{"a stranger beside it", 1, 0, false, true},
	};
	for (const auto &entry : cases)
	{
		SCOPED_TRACE(entry.what);
		place(stranger, home.x + 512 * entry.cells_east, home.y + 100);
		other_kind->monster_class = entry.monster_class;
		other->extra_flags = entry.hidden ? uint16_t(other->extra_flags | _monster_is_hidden_flag)
										  : uint16_t(other->extra_flags & ~_monster_is_hidden_flag);
		for (int16_t unit : herd)
		{
			deer_data(unit)->flags = 0;
			deer_data(unit)->timer = 1000;
			get_monster_data(unit)->map_action_identifier = 77;
		}
		deer_action_proc(action);

		// Every deer of the herd is ordered, however far from the stranger.
		for (int16_t unit : herd)
			EXPECT_EQ(get_monster_data(unit)->map_action_identifier, entry.alarms ? AMBIENT_LIFE_ISSUER : 77);
		// The one that saw it runs and is alarmed; the others graze on.
		const deer_action_data *seer = deer_data(herd[0]);
		if (entry.alarms)
		{
			EXPECT_EQ(seer->flags, 0x1);
			EXPECT_GE(seer->timer, 150 - AMBIENT_LIFE_TIMER_STEP);
			EXPECT_LE(seer->timer, 209 - AMBIENT_LIFE_TIMER_STEP);
			EXPECT_EQ(get_monster_data(herd[0])->action, _monster_action_moving);
			EXPECT_EQ(get_monster_data(herd[0])->action_parameter, 19);
		}
		else
		{
			EXPECT_EQ(seer->flags, 0);
			EXPECT_EQ(seer->timer, 1000 - AMBIENT_LIFE_TIMER_STEP);
		}
		for (size_t i = 1; i < herd.size(); ++i)
		{
			EXPECT_EQ(deer_data(herd[i])->flags, 0);
			EXPECT_EQ(deer_data(herd[i])->timer, 1000 - AMBIENT_LIFE_TIMER_STEP);
		}
	}

	// A herd member whose block is of another kind is left alone.
	attach_ambient_life_memory(AMBIENT_LIFE_CHICKEN, herd[2]);
	auto *chicken = static_cast<chicken_action_data *>(get_monster_data(herd[2])->ambient_action_data);
	ASSERT_NE(chicken, nullptr);
	*chicken = {5, 6, 7};
	deer_action_proc(action);
	EXPECT_EQ(chicken->timer, 5);
	EXPECT_EQ(chicken->home_x, 6);
	EXPECT_EQ(chicken->home_y, 7);
}

TEST_F(AmbientLife, AWoundedDeerBoltsFromItsAggressorAndOnlyAFreshWoundCounts)
{
	int16_t deer = units[0], aggressor = NONE, gone = NONE;
	for (int16_t unit : units)
		if (get_monster_data(unit)->monster_definition_index != get_monster_data(deer)->monster_definition_index)
			aggressor = unit;
	for (int16_t slot = 0; slot < MAXIMUM_MONSTERS_PER_MAP && gone == NONE; ++slot)
		if (!get_monster_data_if_used(slot)) gone = slot;
	ASSERT_NE(aggressor, NONE);
	ASSERT_NE(gone, NONE);
	scatter_units();
	const world_point2d home = {512 * 60 + 256, 512 * 60 + 256};
	place(deer, home.x, home.y);
	int16_t action = make_herd({deer});
	deer_action_data *data = deer_data(deer);
	ASSERT_NE(data, nullptr);
	object_data *body = get_monster_object(get_monster_data(deer));
	const int16_t full = body->vitality;
	ASSERT_EQ(data->last_vitality, full);
	ASSERT_GT(full, 100);

	// It has wandered from home; the aggressor stands out of its sight, ten
	// cells west and four south. It bolts from home, away from the blow.
	const world_point2d at = {home.x + 1000, home.y + 300};
	place(deer, at.x, at.y);
	place(aggressor, at.x - 512 * 10, at.y - 512 * 4 + 37);
	world_point2d from = get_monster_position(get_monster_data(aggressor));
	const world_point2d bolt = expected_point(home, arctangent(at.x - from.x, at.y - from.y), 7680);
	EXPECT_GT(bolt.x, home.x + 6000);
	EXPECT_GT(bolt.y, home.y + 2000);

	const struct
	{
		const char *what;
		int16_t vitality;
		int16_t aggressor;
		bool bolts;
		int16_t mark;
	} steps[] = {
		{"wounded", int16_t(full - 40), aggressor, true, int16_t(full - 40)},
		{"healed above its mark", int16_t(full - 10), aggressor, false, int16_t(full - 40)},
		{"hurt, but still above its mark", int16_t(full - 30), aggressor, false, int16_t(full - 40)},
		{"wounded below its mark", int16_t(full - 60), aggressor, true, int16_t(full - 60)},
		{"wounded, its aggressor gone", int16_t(full - 80), gone, false, int16_t(full - 80)},
		{"wounded by no one", int16_t(full - 90), int16_t(NONE), false, int16_t(full - 90)},
		{"beyond death", -5, aggressor, true, 0},
		{"still beyond death", -5, aggressor, false, 0},
	};
	for (const auto &step : steps)
	{
		SCOPED_TRACE(step.what);
		monster_data *monster = get_monster_data(deer);
		data->timer = 1000;
		data->flags = 0;
		data->home_x = home.x;
		data->home_y = home.y;
		monster->waypoint_count = 0;
		monster->extra_flags &= uint16_t(~_monster_runs_flag);
		monster->last_aggressor_index = step.aggressor;
		body->vitality = step.vitality;
		deer_action_proc(action);

		EXPECT_EQ(data->last_vitality, step.mark);
		if (step.bolts)
		{
			ASSERT_GT(monster->waypoint_count, 0);
			expect_point(last_waypoint(deer), bolt);
			EXPECT_TRUE(monster->extra_flags & _monster_runs_flag);
			EXPECT_EQ(data->flags, 0x1);
			EXPECT_GE(data->timer, 150 - AMBIENT_LIFE_TIMER_STEP);
			EXPECT_LE(data->timer, 209 - AMBIENT_LIFE_TIMER_STEP);
		}
		else
		{
			EXPECT_EQ(monster->waypoint_count, 0);
			EXPECT_EQ(data->flags, 0);
			EXPECT_EQ(data->timer, 1000 - AMBIENT_LIFE_TIMER_STEP);
		}
	}
}

TEST_F(AmbientLife, ADeerGrazesAboutItsHomeAndAfterAnAlarmAboutWhereItStopped)
{
	int16_t deer = units[0];
	scatter_units();
	const world_point2d home = {512 * 60 + 256, 512 * 60 + 256};
	place(deer, home.x, home.y);
	int16_t action = make_herd({deer});
	deer_action_data *data = deer_data(deer);
	ASSERT_NE(data, nullptr);
	const world_point2d stopped = {home.x + 512 * 9 + 40, home.y - 512 * 7 + 90};
	const monster_data *monster = get_monster_data(deer);

	const struct
	{
		int32_t flags;
		world_point2d centre;
	} cases[] = {{0, home}, {0x1, stopped}};
	for (const auto &entry : cases)
	{
		SCOPED_TRACE(entry.flags ? "after an alarm" : "calm");
		*data = {entry.flags, 0, home.x, home.y, data->last_vitality, 0};
		place(deer, stopped.x, stopped.y);
		uint32_t seed = get_random_seed();
		deer_action_proc(action);
		uint32_t after = get_random_seed();

		// Its first two draws: the direction, then the distance.
		set_random_seed(seed);
		angle direction = angle(global_random());
		int32_t distance = 512 + replayed_below(2560);
		set_random_seed(after);
		world_point2d to = expected_point(entry.centre, direction, distance);
		expect_point(last_waypoint(deer), to);
		EXPECT_EQ(data->home_x, entry.centre.x);
		EXPECT_EQ(data->home_y, entry.centre.y);
		EXPECT_EQ(data->flags, 0);
		EXPECT_EQ(monster->action, _monster_action_moving);
		EXPECT_EQ(monster->action_parameter, 18);
		// The walk there, then 540 to 1139 ticks more.
		int32_t walk = walking_ticks(monster, stopped, to);
		EXPECT_GE(data->timer, walk - 1 + 540);
		EXPECT_LE(data->timer, walk + 1 + 1139);
	}
}

TEST_F(AmbientLife, SoaringUnitsCruiseTheWholeMapAndSwitchTheirWayOfFlying)
{
	int16_t bird = units[0];
	create_ambient_life_map_action(bird, AMBIENT_LIFE_SOARING);
	std::vector<int16_t> actions = actions_of(AMBIENT_LIFE_SOARING);
	ASSERT_EQ(actions.size(), 1u);
	auto *data = static_cast<soaring_action_data *>(get_monster_data(bird)->ambient_action_data);
	ASSERT_NE(data, nullptr);
	monster_data *monster = get_monster_data(bird);
	object_data *body = get_monster_object(monster);
	const int32_t cells_x = get_mesh_width(), cells_y = get_mesh_height();
	auto inside = [&](world_point2d to)
	{ return to.x >= 0 && to.x < cells_x * 512 && to.y >= 0 && to.y < cells_y * 512; };

	// The game's script pass sends it off at once, in its alternate way.
	run_ticks(AMBIENT_LIFE_PERIOD);
	EXPECT_GE(data->flight_style_timer, 90);
	EXPECT_LE(data->flight_style_timer, 119);
	EXPECT_NE(data->travel_timer, -1);
	ASSERT_GT(monster->waypoint_count, 0);
	EXPECT_TRUE(inside(last_waypoint(bird)));

	// Each time the style timer runs out it switches between 20 and 18.
	std::vector<int8_t> styles;
	for (int pass = 0; pass < 3; ++pass)
	{
		data->flight_style_timer = 0;
		soaring_action_proc(actions[0]);
		styles.push_back(monster->action_parameter);
		EXPECT_EQ(monster->action, _monster_action_moving);
		EXPECT_GE(data->flight_style_timer, 90);
		EXPECT_LE(data->flight_style_timer, 119);
	}
	EXPECT_TRUE((styles[0] == 20 && styles[1] == 18) || (styles[0] == 18 && styles[1] == 20));
	EXPECT_EQ(styles[2], styles[0]);

	// Whatever its travel timer, a unit not flying sets off at once, to a
	// random cell and a random spot in it: x then y.
	const struct
	{
		const char *what;
		int8_t action;
		int16_t velocity_x;
		bool sets_off;
	} cases[] = {
		{"flying", _monster_action_moving, 40, false},
		{"moving with its body at rest", _monster_action_moving, 0, true},
		{"standing", _monster_action_idle, 40, true},
	};
	for (const auto &entry : cases)
	{
		SCOPED_TRACE(entry.what);
		*data = {5000, 1000};
		monster->action = entry.action;
		monster->waypoint_count = 0;
		body->location.velocity = {entry.velocity_x, 0, 0};
		world_point2d at = get_monster_position(monster);
		uint32_t seed = get_random_seed();
		soaring_action_proc(actions[0]);
		EXPECT_EQ(data->flight_style_timer, 1000 - AMBIENT_LIFE_TIMER_STEP);
		if (!entry.sets_off)
		{
			EXPECT_EQ(data->travel_timer, 5000 - AMBIENT_LIFE_TIMER_STEP);
			EXPECT_EQ(monster->waypoint_count, 0);
			continue;
		}
		uint32_t after = get_random_seed();
		set_random_seed(seed);
		world_point2d to;
		to.x = replayed_below(cells_x - 1) * 512;
		to.x += replayed_below(511);
		to.y = replayed_below(cells_y - 1) * 512;
		to.y += replayed_below(511);
		set_random_seed(after);
		expect_point(last_waypoint(bird), to);
		int32_t flight = walking_ticks(monster, at, to) - 60;
		EXPECT_GE(data->travel_timer, flight - 1);
		EXPECT_LE(data->travel_timer, flight + 1);
	}

	// Its destinations cover the map and never leave it.
	int32_t lowest_x = cells_x * 512, highest_x = -1, lowest_y = cells_y * 512, highest_y = -1;
	for (int pass = 0; pass < 200; ++pass)
	{
		*data = {0, 1000};
		monster->waypoint_count = 0;
		soaring_action_proc(actions[0]);
		ASSERT_GT(monster->waypoint_count, 0);
		world_point2d to = last_waypoint(bird);
		ASSERT_TRUE(inside(to)) << to.x << ", " << to.y;
		lowest_x = std::min(lowest_x, to.x);
		highest_x = std::max(highest_x, to.x);
		lowest_y = std::min(lowest_y, to.y);
		highest_y = std::max(highest_y, to.y);
	}
	EXPECT_LT(lowest_x, cells_x * 512 / 8);
	EXPECT_GT(highest_x, cells_x * 512 * 7 / 8);
	EXPECT_LT(lowest_y, cells_y * 512 / 8);
	EXPECT_GT(highest_y, cells_y * 512 * 7 / 8);
}
}
