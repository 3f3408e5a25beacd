// Commands on their hot paths: encoding and decoding 10,000 records of the
// largest unit verb, one game tick that executes 100 player orders over the
// sample map filled with units, and laying out each formation for 200 units.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/map/mesh.h"
#include "engine/simulation/commands.h"
#include "engine/simulation/groups/formations.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monsters.h"
#include "sample_game_folder.h"
#include "game_host.h"
#include "sample_data.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"

namespace
{
tag benchmark_map(void)
{
	return benchmark_sample_map();
}

// A movement record of 30 units and 4 waypoints, in host order as built.
void encode_movement(command_buffer *buffer, const int16_t *identifiers, int32_t seed)
{
	command_cursor cursor;
	// The cursor is tied to the buffer and verb first, then the fixed data, the unit identifiers
	// and the waypoints follow in that order. The tick benchmark below builds its movement orders
	// in the same sequence.
	begin_command_encoding(&cursor, buffer, _movement_command);
	// The seed varies the record from call to call: the second field cycles through 0 to 9, and
	// the third wraps at 16 bits, so seed 851 gives 65527 and seed 852 gives 68.
	movement_command_data data = {0x18, int16_t(seed % 10), uint16_t(seed * 77), 0};
	encode_command_data(&cursor, sizeof(data), &data, movement_command_data_bs_data);
	encode_command_array(&cursor, MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND, 2, identifiers, identifier_bs_data);
	const world_point2d waypoints[4] = {{seed, 1000}, {2000, seed}, {3000, 3000}, {seed, seed}};
	encode_command_array(&cursor, 4, sizeof(world_point2d), waypoints, waypoint_bs_data);
}

void BM_EncodeAndDecodeCommands(benchmark::State &state)
{
	benchmark_map();
	int16_t identifiers[MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND];
	for (int16_t i = 0; i < MAXIMUM_MONSTER_IDENTIFIERS_PER_COMMAND; ++i) identifiers[i] = int16_t(10000 + i);
	const int32_t count = int32_t(state.range(0));
	command_buffer buffer;
	for (auto _ : state)
	{
		int32_t well_formed = 0;
		for (int32_t i = 0; i < count; ++i)
		{
			encode_movement(&buffer, identifiers, i);
			// One buffer serves all records, so each must be checked before the next encoding
			// overwrites it. The sum feeds the abort below, which stops the run if even one record
			// is rejected.
			well_formed += command_is_well_formed(buffer.header());
		}
		if (well_formed != count) std::abort();
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * count);
}
BENCHMARK(BM_EncodeAndDecodeCommands)->Arg(10000)->Unit(benchmark::kMillisecond);

// One tick of the sample map filled with units, executing `range` orders of
// player 0 (movement, target and stop in turn) over groups of its units.
void BM_TickExecutingCommands(benchmark::State &state)
{
	new_game_data new_game;
	fill_game_host_new_game_data(&new_game, benchmark_map());
	if (!start_game_host(&new_game)) std::abort();
	// These come on top of the units the map starts with, and the host makes only what fits, hence
	// the "units" counter at the end.
	add_game_host_units(500);
	std::vector<int16_t> own, other;
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		if (const monster_data *unit = get_monster_data_if_used(i))
			(unit->owner_player_index == 0 ? own : other).push_back(unit->identifier);
	if (own.size() < 30 || other.size() < 30) std::abort();
	const int32_t orders = int32_t(state.range(0));
	// A cell is 512 world units wide, so cells × 256 is half the map's extent: 256 cells give
	// 65536 of 131072.
	const int32_t centre_x = get_mesh_width() * 256, centre_y = get_mesh_height() * 256;
	command_buffer buffer;
	for (auto _ : state)
	{
		state.PauseTiming();
		int32_t now = get_game_data()->game_time;
		for (int32_t i = 0; i < orders; ++i)
		{
			// Takes 30 consecutive identifiers from a start that moves by 7 per order. With 200
			// own units, order 30 starts at 210 % 170 = 40 and covers entries 40 to 69.
			const int16_t *group = &own[size_t(i * 7) % (own.size() - 30)];
			command_cursor cursor;
			// 100 orders make 34 movements, 33 targets and 33 stops.
			switch (i % 3)
			{
			case 0:
			{
				begin_command_encoding(&cursor, &buffer, _movement_command);
				movement_command_data data = {int16_t(i % 2 ? 0x18 : 0), int16_t(i % 10), 0, 0};
				encode_command_data(&cursor, sizeof(data), &data, movement_command_data_bs_data);
				encode_command_array(&cursor, 30, 2, group, identifier_bs_data);
				// Here i is a multiple of 3, so x shifts by 0, 900 or 1800 and y by up to 1200:
				// order 3 goes to +900, -900.
				const world_point2d waypoint = {centre_x + (i % 9) * 300, centre_y - (i % 5) * 300};
				encode_command_array(&cursor, 1, sizeof(world_point2d), &waypoint, waypoint_bs_data);
				break;
			}
			case 1:
			{
				begin_command_encoding(&cursor, &buffer, _target_command);
				int16_t flags = 0;
				encode_command_data(&cursor, 2, &flags, flags_command_data_bs_data);
				encode_command_array(&cursor, 30, 2, group, identifier_bs_data);
				encode_command_array(&cursor, 30, 2, &other[size_t(i) % (other.size() - 30)], identifier_bs_data);
				break;
			}
			default:
			{
				begin_command_encoding(&cursor, &buffer, _general_command);
				general_command_data data = {0, _general_command_stop};
				encode_command_data(&cursor, sizeof(data), &data, general_command_data_bs_data);
				encode_command_array(&cursor, 30, 2, group, identifier_bs_data);
			}
			}
			// Player 0 must be the sender because the groups hold only units that player owns.
			buffer.header()->time = now;
			buffer.header()->player_index = 0;
			queue_incoming_command(buffer.header());
		}
		state.ResumeTiming();
		run_game_host_ticks(1, nullptr);
	}
	state.counters["units"] = get_monster_count();
	// Items are orders, so the rate spreads the whole tick, the units' ordinary work included,
	// over them.
	state.SetItemsProcessed(int64_t(state.iterations()) * orders);
	stop_game_host();
}
BENCHMARK(BM_TickExecutingCommands)->Arg(100)->Unit(benchmark::kMicrosecond);

void BM_FormationLayout(benchmark::State &state)
{
	build_trig_tables();
	// The library may call this function several times per formation, so earlier state is dropped
	// before initializing again.
	dispose_formations_for_game();
	initialize_formations();
	initialize_formations_for_new_game();
	const int16_t formation = int16_t(state.range(0)), count = 200;
	std::vector<world_point2d> points(count);
	std::vector<angle> facings(count);
	const world_point2d centre = {40000, 50000};
	for (auto _ : state)
	{
		build_formation(NONE, formation, &centre, points.data(), facings.data(), 0x2345, count);
		benchmark::DoNotOptimize(points.data());
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * count);
	dispose_formations_for_game();
}
// Both ends are inclusive, so each formation index gets its own timing.
BENCHMARK(BM_FormationLayout)->DenseRange(0, MAXIMUM_NUMBER_OF_FORMATIONS - 1)->Unit(benchmark::kMicrosecond);
}
