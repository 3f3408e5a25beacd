// Ambient life on the sample map: a unit of an ambient kind gets its map
// action (named after it, initially active, deactivated on success, with the
// unit as its subject) and a scratch block from the pool, which runs out at
// its exact size; peasants stroll through the movement code and stay within
// reach of their home point.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/lifecycle/vorn.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/map/objects.h"
#include "engine/simulation/ambient_life.h"
#include "engine/simulation/monster_definitions.h"
#include "engine/simulation/monster_orders.h"
#include "engine/simulation/monsters.h"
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
	auto place = [](int16_t unit, int32_t x, int32_t y)
	{
		int16_t body = get_monster_data(unit)->object_index;
		remove_object_from_mesh(body);
		get_object(body)->location.location.x = x;
		get_object(body)->location.location.y = y;
		add_object_to_mesh(body);
	};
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
