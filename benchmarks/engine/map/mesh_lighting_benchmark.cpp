// Lighting a 256 x 256-cell map on one core: every shadow-map pixel (2,048 x
// 2,048 samples of 64 world units) lit by its diffuse light and the terrain
// shadow marched toward the light, over generated hills. The sample grids
// (with the margins the march reads) are made once and not timed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "engine/data/world.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/map/mesh_lighting.h"

namespace
{
constexpr int32_t PIXELS = 256 * 8; // 8 samples a cell

struct lighting_grid
{
	mesh_lighting_data lighting;
	rectangle2d margins;
	int32_t stride, rows;
	std::vector<int16_t> heights;
	std::vector<world_vector3d> normals;
};

// Steep hills (up to about 2,600 units, slopes that cast long shadows under
// the default light), their normals from the slopes.
const lighting_grid &benchmark_grid(void)
{
	static lighting_grid grid;
	if (!grid.heights.empty()) return grid;
	initialize_world_math();
	grid.lighting = *get_default_mesh_lighting_data();
	prepare_mesh_lighting(&grid.lighting);
	get_mesh_lighting_margins(&grid.lighting, &grid.margins);
	grid.stride = PIXELS + grid.margins.right - grid.margins.left;
	grid.rows = PIXELS + grid.margins.bottom - grid.margins.top;
	grid.heights.resize(size_t(grid.stride) * size_t(grid.rows));
	grid.normals.resize(grid.heights.size());
	auto height = [](double x, double y)
	{ return 1200.0 + 900.0 * std::sin(x / 30.0) * std::cos(y / 41.0) + 500.0 * std::sin((x + y) / 20.0); };
	for (int32_t r = 0; r < grid.rows; ++r)
		for (int32_t c = 0; c < grid.stride; ++c)
		{
			double x = c + grid.margins.left, y = r + grid.margins.top;
			double h = height(x, y);
			double dx = (height(x + 1, y) - height(x - 1, y)) / 128.0,
				   dy = (height(x, y + 1) - height(x, y - 1)) / 128.0;
			double n = std::sqrt(dx * dx + dy * dy + 1.0);
			size_t k = size_t(r) * size_t(grid.stride) + size_t(c);
			grid.heights[k] = int16_t(h);
			grid.normals[k] = {int16_t(-dx / n * 0x4000), int16_t(-dy / n * 0x4000), int16_t(1.0 / n * 0x4000)};
		}
	return grid;
}

void BM_light_map_diffuse_and_terrain_shadows(benchmark::State &state)
{
	const lighting_grid &grid = benchmark_grid();
	std::vector<uint8_t> shadow_map(size_t(PIXELS) * PIXELS);
	int64_t shadowed = 0;
	for (auto _ : state)
	{
		shadowed = 0;
		for (int32_t i = 0; i < PIXELS; ++i)
		{
			size_t row = size_t(i - grid.margins.top) * size_t(grid.stride) - size_t(grid.margins.left);
			for (int32_t j = 0; j < PIXELS; ++j)
			{
				size_t k = row + size_t(j);
				fixed diffuse = calculate_mesh_light_intensity(&grid.lighting, &grid.normals[k]);
				fixed lit =
					calculate_mesh_terrain_shadow(&grid.lighting, grid.stride, &grid.heights[k], &grid.normals[k]);
				shadowed += lit != diffuse;
				fixed total =
					std::min<fixed>(grid.lighting.ambient_light + lit, grid.lighting.maximum_total_light_intensity);
				shadow_map[size_t(i) * PIXELS + size_t(j)] = uint8_t((int64_t(total) * 255) >> 16);
			}
		}
		benchmark::DoNotOptimize(shadow_map.data());
	}
	state.SetItemsProcessed(int64_t(state.iterations()) * PIXELS * PIXELS);
	state.counters["shadowed pixels"] = double(shadowed);
}
BENCHMARK(BM_light_map_diffuse_and_terrain_shadows)->Unit(benchmark::kMillisecond);
}
