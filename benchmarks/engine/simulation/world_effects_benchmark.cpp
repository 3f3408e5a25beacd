// The world effects on their hot path: whole game ticks of the sample map
// with ten lightning systems striking (each restarted when it ends) and a
// fire spreading through a field of 1,024 burnable cells (lit again when it
// has burnt out), area damage counted instead of dealt. And the tick of the
// effects alone: the sixteen largest shock waves at once.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "cseries/byte_swapping.h"
#include "engine/map/mesh.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/world_effects/fire.h"
#include "engine/simulation/world_effects/lightning.h"
#include "engine/simulation/world_effects/mesh_effects.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "game_host.h"
#include "sample_data.h"
#include "sample_game_folder.h"
#include "sample_map.h"

namespace
{
enum
{
	FIELD_X = 60,
	FIELD_Y = 60,
	FIELD_SIDE = 32,
	FIELD_CELLS = FIELD_SIDE * FIELD_SIDE,
	STORMS = 10
};

int64_t damage_requests = 0;

void count_damage(projectile_damage_request *)
{
	++damage_requests;
}

template <typename T> void write_tag(const char *name, tag group_tag, T record, const bs_data *layout)
{
	byte_swap_data(name, &record, int32_t(sizeof(record)), 1, layout);
	sample_tag sample = {group_tag, name, &record, int32_t(sizeof(record)), int16_t(NONE)};
	if (write_sample_local_tag(&sample) == NONE) std::abort();
}

void open_effects_map(void)
{
	tag map = benchmark_sample_map();
	static bool written = false;
	if (!written)
	{
		written = true;
		lightning_definition bolt = *get_default_lightning_definition();
		bolt.collection_reference_tag = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
		for (int16_t &sequence : bolt.sequences) sequence = 0;
		bolt.flags = _lightning_applies_area_damage_flag | _lightning_stamps_scorch_decals_flag;
		bolt.damage[0] = 3;
		bolt.hold_ticks = 20;
		bolt.fade_ticks = 10;
		write_tag("storm", LIGHTNING_DEFINITION_GROUP_TAG, bolt, lightning_definition_bs_data);
		mesh_effect_definition wave = *get_default_mesh_effect_definition();
		wave.collection_reference_tag = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
		wave.sequence = 0;
		wave.maximum_radius = 8192;
		wave.speed = 20;
		write_tag("quake", MESH_EFFECT_DEFINITION_GROUP_TAG, wave, mesh_effect_definition_bs_data);
	}
	new_game_data new_game;
	fill_game_host_new_game_data(&new_game, map);
	if (!start_game_host(&new_game)) std::abort();
	lightning_hooks lightning = {count_damage};
	install_lightning_hooks(&lightning);
	fire_hooks fire = {};
	fire.cause_area_damage = count_damage;
	install_fire_hooks(&fire);
}

// A field of burnable ground, unburnt, and a fire started in its middle.
void light_field(void)
{
	for (int32_t y = FIELD_Y; y < FIELD_Y + FIELD_SIDE; ++y)
		for (int32_t x = FIELD_X; x < FIELD_X + FIELD_SIDE; ++x)
		{
			mesh_cell *cell = get_mesh_cell(x, y);
			cell->flags = uint16_t((cell->flags & ~(_mesh_cell_terrain_mask | _mesh_cell_burning_flag)) | 0x4E);
		}
	dispose_fire_for_map();
	initialize_fire_for_new_map();
	fire_aggressor nobody = {int16_t(NONE), int16_t(NONE), int16_t(NONE)};
	for (int32_t i = 0; i < 8; ++i) try_to_ignite_cell(&nobody, FIELD_X + 2 + i * 4, FIELD_Y + 2 + (i * 7) % 28);
}

void BM_TickWithStormsAndFire(benchmark::State &state)
{
	open_effects_map();
	get_mesh_header()->map_flags |= _map_fire_flag;
	set_fire_disabled(false);
	light_field();
	int16_t storm = int16_t(load_lightning_definition(subgroup_tag_from_name("storm")));
	if (storm == NONE) std::abort();
	std::vector<int16_t> bolts(STORMS, int16_t(NONE)), identifiers(STORMS, int16_t(NONE));
	damage_requests = 0;
	int64_t ticks = 0, relit = 0, ignited = 0;
	int32_t cursor = 0;
	for (auto _ : state)
	{
		state.PauseTiming();
		for (int32_t i = 0; i < STORMS; ++i)
			if (bolts[size_t(i)] == NONE || !get_lightning_with_identifier(bolts[size_t(i)], identifiers[size_t(i)]))
			{
				new_lightning_data data = {storm, int16_t(NONE), int16_t(NONE), {(20 + i * 9) * 512, 10 * 512, 0},
					{(24 + i * 9) * 512, 110 * 512, 0}};
				bolts[size_t(i)] = new_lightning(&data);
				if (bolts[size_t(i)] == NONE) std::abort();
				identifiers[size_t(i)] = get_lightning(bolts[size_t(i)])->identifier;
			}
		// The flames' mirror groups, which put burnt-out cells out, come with
		// another module: the oldest quarter of a full table is put out here.
		// New fires start over the field while few burn, so the fire goes on
		// through all of it, and the field is made afresh once it has burnt.
		data_array *cells = get_fire_cell_data_array();
		if (cells->actual_count == MAXIMUM_CELLS_ON_FIRE_PER_MAP)
			for (int16_t i = 0; i < MAXIMUM_CELLS_ON_FIRE_PER_MAP / 4; ++i)
				if (const auto *cell = static_cast<const fire_cell_data *>(get_datum_if_used(cells, i)))
					extinguish_fire_cell(cell->x, cell->y);
		for (int32_t tries = 0; cells->actual_count < MAXIMUM_CELLS_ON_FIRE_PER_MAP / 2 && tries < FIELD_CELLS; ++tries)
		{
			cursor = (cursor + 37) % FIELD_CELLS;
			int32_t x = FIELD_X + cursor % FIELD_SIDE, y = FIELD_Y + cursor / FIELD_SIDE;
			if (get_mesh_cell(x, y)->flags & _mesh_cell_burning_flag) continue;
			fire_aggressor nobody = {int16_t(NONE), int16_t(NONE), int16_t(NONE)};
			try_to_ignite_cell(&nobody, x, y);
			++ignited;
		}
		if (cells->actual_count < MAXIMUM_CELLS_ON_FIRE_PER_MAP / 2)
		{
			light_field();
			++relit;
		}
		state.ResumeTiming();
		run_game_host_ticks(1, nullptr);
		++ticks;
	}
	state.counters["damage/tick"] = double(damage_requests) / double(ticks);
	state.counters["relit"] = double(relit);
	state.counters["ignited/tick"] = double(ignited) / double(ticks);
	int32_t burnt = 0;
	for (int32_t y = FIELD_Y; y < FIELD_Y + FIELD_SIDE; ++y)
		for (int32_t x = FIELD_X; x < FIELD_X + FIELD_SIDE; ++x)
			burnt += (get_mesh_cell(x, y)->flags & _mesh_cell_burning_flag) != 0;
	state.counters["burnt cells"] = double(burnt);
	set_fire_disabled(true);
	stop_game_host();
}
BENCHMARK(BM_TickWithStormsAndFire)->Unit(benchmark::kMicrosecond);

void BM_SixteenShockWaves(benchmark::State &state)
{
	open_effects_map();
	int16_t quake = int16_t(load_mesh_effect_definition(subgroup_tag_from_name("quake")));
	if (quake == NONE) std::abort();
	for (auto _ : state)
	{
		state.PauseTiming();
		if (get_mesh_effect_data_array()->actual_count == 0)
			for (int32_t i = 0; i < MAXIMUM_MESH_EFFECTS_PER_MAP; ++i)
			{
				world_point2d point = {(16 + (i % 4) * 32) * 512, (16 + (i / 4) * 32) * 512};
				if (new_mesh_effect(quake, &point) == NONE) std::abort();
			}
		state.ResumeTiming();
		update_mesh_effects();
	}
	restore_mesh_effect_changes();
	stop_game_host();
}
BENCHMARK(BM_SixteenShockWaves)->Unit(benchmark::kMicrosecond);
} // namespace
