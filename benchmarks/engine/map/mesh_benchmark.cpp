// The map's hot paths: loading and saving a 256 x 256-cell map, and the
// ground height queries every moving object and visible vertex makes.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/map/media_definitions.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_file.h"
#include "engine/errors/system_version.h"
#include "sample_data.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"

namespace
{
// A 256 x 256-cell map of generated hills with some water, in a tag store of
// its own in a fresh folder; made once.
tag benchmark_map(void)
{
	static tag map = tag(NONE);
	if (map != tag(NONE)) return map;
	get_system_version();
	initialize_error_manager("mesh_benchmark");
	open_tag_store_in_temporary_folder("mesh-benchmark");
	initialize_sample_map_modules();

	// A small landscape collection of the map's id and the sample water, so
	// that every tag the map names loads.
	tag media_tag = write_sample_media(write_sample_landscape("water colours", 1, 1));
	tag_index index = tag_file_create(MESH_DEFINITION_GROUP_TAG, "big map", MESH_DEFINITION_VERSION);
	if (write_sample_landscape("big map", 1, 1) != tag_file_get_subgroup_tag(index)) std::abort();
	if (!create_mesh_tag(index, media_tag, 8, 8)) std::abort();
	map = tag_file_get_subgroup_tag(index);
	if (!open_sample_map(map)) std::abort();
	for (int32_t y = 0; y < 256; ++y)
	{
		for (int32_t x = 0; x < 256; ++x)
		{
			mesh_cell *cell = get_mesh_cell(x, y);
			cell->height = sample_map_height(x % 128, y % 128);
			if (cell->height < 0) cell->flags |= _mesh_cell_media_flags;
		}
	}
	update_mesh_cells(0, 0, 256, 256);
	if (!write_mesh()) std::abort();
	close_sample_map();
	return map;
}

// The same map with noise for heights: nearly every triangle has a slope of
// its own, so the normals' memo helps least.
tag rough_benchmark_map(void)
{
	static tag map = tag(NONE);
	if (map != tag(NONE)) return map;
	benchmark_map();
	tag media_tag = subgroup_tag_from_name(SAMPLE_MEDIA_NAME);
	tag_index index = tag_file_create(MESH_DEFINITION_GROUP_TAG, "rough map", MESH_DEFINITION_VERSION);
	if (write_sample_landscape("rough map", 1, 1) != tag_file_get_subgroup_tag(index)) std::abort();
	if (!create_mesh_tag(index, media_tag, 8, 8)) std::abort();
	map = tag_file_get_subgroup_tag(index);
	if (!open_sample_map(map)) std::abort();
	uint32_t seed = 44;
	for (int32_t y = 0; y < 256; ++y)
	{
		for (int32_t x = 0; x < 256; ++x)
		{
			seed = seed * 1664525u + 1013904223u;
			get_mesh_cell(x, y)->height = int16_t(int32_t(seed >> 16) % 4000 - 2000);
		}
	}
	update_mesh_cells(0, 0, 256, 256);
	if (!write_mesh()) std::abort();
	close_sample_map();
	return map;
}

void BM_load_rough_map(benchmark::State &state)
{
	tag map = rough_benchmark_map();
	for (auto _ : state)
	{
		if (!open_sample_map(map)) state.SkipWithError("the map did not load");
		close_sample_map();
	}
	state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_load_rough_map)->Unit(benchmark::kMillisecond);

void BM_load_map(benchmark::State &state)
{
	tag map = benchmark_map();
	for (auto _ : state)
	{
		if (!open_sample_map(map)) state.SkipWithError("the map did not load");
		close_sample_map();
	}
	state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_load_map)->Unit(benchmark::kMillisecond);

void BM_save_map(benchmark::State &state)
{
	tag map = benchmark_map();
	if (!open_sample_map(map)) state.SkipWithError("the map did not load");
	for (auto _ : state)
		if (!write_mesh()) state.SkipWithError("the map was not saved");
	close_sample_map();
	state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_save_map)->Unit(benchmark::kMillisecond);

// Ten million queries at points spread over the map, in every height mode.
void BM_ten_million_height_queries(benchmark::State &state)
{
	tag map = benchmark_map();
	if (!open_sample_map(map)) state.SkipWithError("the map did not load");
	std::vector<world_point2d> points(4096);
	uint32_t seed = 99;
	for (world_point2d &point : points)
	{
		seed = seed * 1664525u + 1013904223u;
		point.x = int32_t((seed >> 8) % (255 * 512));
		seed = seed * 1664525u + 1013904223u;
		point.y = int32_t((seed >> 8) % (255 * 512));
	}
	for (auto _ : state)
	{
		int32_t sum = 0;
		for (int32_t i = 0; i < 10000000; ++i) sum += get_mesh_point_height(&points[i & 4095], int16_t(i & 1));
		benchmark::DoNotOptimize(sum);
	}
	close_sample_map();
	state.SetItemsProcessed(int64_t(state.iterations()) * 10000000);
}
BENCHMARK(BM_ten_million_height_queries)->Unit(benchmark::kMillisecond);
}
