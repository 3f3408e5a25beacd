// Projectiles in flight: one game tick of 1,000 projectiles arcing over a
// map of hills, bouncing and going when they come to rest, topped up to 1,000
// after each tick (the top-up is outside the timing).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/map/mesh.h"
#include "engine/map/objects.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "sample_data.h"
#include "benchmark_support.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"

namespace
{
constexpr int32_t IN_FLIGHT = 1000;

// A map of 64 x 64 cells of the sample's hills with the sample stone loaded.
int16_t stone = int16_t(NONE);

// Another file's benchmarks open maps of their own.
void close_benchmark_map(void)
{
	close_sample_map();
	stone = int16_t(NONE);
}

int16_t open_benchmark_map(void)
{
	if (enter_benchmark_setup(&stone, close_benchmark_map) && stone != NONE) return stone;
	get_system_version();
	initialize_error_manager("projectiles_benchmark");
	open_tag_store_in_temporary_folder("projectiles-benchmark");
	initialize_sample_map_modules();
	initialize_projectiles();
	if (!write_sample_projectiles()) std::abort();
	tag map = build_sample_hills_map("projectile hills", 2);
	if (map == tag(NONE)) std::abort();
	initialize_projectiles_for_new_map();
	if (!open_sample_map(map)) std::abort();
	// The sample stone, but one that is gone when it comes to rest (a
	// dormant one would keep its object and fill the object pool).
	projectile_definition definition = *get_default_projectile_definition();
	definition.flags = _projectile_detonates_at_rest_flag;
	definition.collection_tag = definition.object_definition_tag =
		subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
	definition.flight_sequence = 0;
	definition.contact_detonation_chance = 0;
	definition.lifetime_base = 600;
	std::vector<uint8_t> data = write_projectile_definition_tag_data(definition);
	tag_index index =
		tag_file_create(PROJECTILE_DEFINITION_GROUP_TAG, "benchmark stone", PROJECTILE_DEFINITION_VERSION);
	if (index == NONE || !tag_file_write(&index, 0, int32_t(data.size()), data.data())) std::abort();
	stone = load_projectile_definition(tag_file_get_subgroup_tag(index));
	if (stone == NONE) std::abort();
	return stone;
}

int32_t count_in_flight(void)
{
	int32_t count = 0;
	data_array *array = get_projectile_data_array();
	for (int16_t i = 0; i < array->count; ++i) count += get_projectile_if_used(i) != nullptr;
	return count;
}

// Launches from spread-out points in rising arcs until IN_FLIGHT fly.
void top_up(int16_t stone, uint32_t *seed)
{
	for (int32_t n = count_in_flight(); n < IN_FLIGHT; ++n)
	{
		*seed = *seed * 1103515245u + 12345u;
		new_projectile_data request;
		initialize_new_projectile_data(&request, stone);
		int32_t x = 2000 + int32_t((*seed >> 8) % 28000), y = 2000 + int32_t((*seed >> 3) % 28000);
		request.location.location = {x, y, 3000};
		request.location.velocity = {int16_t(int32_t(*seed % 41) - 20), int16_t(int32_t((*seed >> 5) % 41) - 20),
			int16_t(40 + (*seed >> 11) % 40)};
		if (new_projectile(&request) == NONE)
		{
			std::fprintf(stderr, "no projectile at (%d, %d): %d projectiles, %d objects\n", x, y,
				int(get_projectile_data_array()->count), int(get_object_data_array()->actual_count));
			std::abort();
		}
	}
}

void BM_ProjectilesInFlight(benchmark::State &state)
{
	int16_t stone = open_benchmark_map();
	uint32_t seed = 1;
	top_up(stone, &seed);
	for (auto _ : state)
	{
		update_projectiles();
		state.PauseTiming();
		top_up(stone, &seed);
		state.ResumeTiming();
	}
	state.counters["projectiles"] = IN_FLIGHT;
	state.SetItemsProcessed(int64_t(state.iterations()) * IN_FLIGHT);
}
BENCHMARK(BM_ProjectilesInFlight)->Unit(benchmark::kMicrosecond);
} // namespace
