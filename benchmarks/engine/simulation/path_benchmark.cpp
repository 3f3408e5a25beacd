// Route requests across a 256 x 256-cell grid with obstacles (scattered
// blocks and long walls with gaps): 1,000 random requests between open cells,
// each timed on its own; argument 0 draws goals anywhere, 1 within 48 cells. The route search is set beside a plain A* over the
// same grid written here as the reference (binary heap, octile costs, the
// whole grid, no node limit). Counters: median and worst time per request in
// microseconds, median and worst expanded nodes, and for the route search the
// share of requests that came back partial (window edge or full pool).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <queue>
#include <vector>

#include "engine/map/mesh_tag.h"
#include "engine/simulation/routes/path.h"

namespace
{
constexpr int32_t SIZE = 256;
constexpr int32_t REQUESTS = 1000;
constexpr uint16_t BLOCKED = 0x11; // terrain type 1 in both triangles
constexpr uint16_t MASK = 1u << 1;

uint32_t next_random(uint32_t *seed)
{
	*seed = *seed * 1664525u + 1013904223u;
	return *seed >> 8;
}

struct benchmark_grid
{
	std::vector<mesh_cell> cells = std::vector<mesh_cell>(size_t(SIZE * SIZE), mesh_cell{});
	// Index 0: anywhere on the map; 1: goals within 48 cells on each axis
	// (inside the search window).
	std::vector<world_point2d> starts[2], goals[2];

	benchmark_grid()
	{
		uint32_t seed = 2026;
		// Scattered 1-3 cell blocks over about a fifth of the map...
		for (int32_t i = 0; i < 6000; ++i)
		{
			int32_t x = int32_t(next_random(&seed) % SIZE), y = int32_t(next_random(&seed) % SIZE);
			int32_t w = 1 + int32_t(next_random(&seed) % 3), h = 1 + int32_t(next_random(&seed) % 3);
			for (int32_t dy = 0; dy < h; ++dy)
				for (int32_t dx = 0; dx < w; ++dx)
					if (x + dx < SIZE && y + dy < SIZE) cells[size_t((y + dy) * SIZE + x + dx)].flags = BLOCKED;
		}
		// ...and walls every 32 cells each way, with a gap every 40 cells.
		for (int32_t line = 32; line < SIZE; line += 32)
			for (int32_t i = 0; i < SIZE; ++i)
				if (i % 40 >= 3)
				{
					cells[size_t(line * SIZE + i)].flags = BLOCKED;
					cells[size_t(i * SIZE + line)].flags = BLOCKED;
				}
		for (int set = 0; set < 2; ++set)
			while (int32_t(starts[set].size()) < REQUESTS)
			{
				world_point2d a = {
					int32_t(next_random(&seed) % (SIZE * 512)), int32_t(next_random(&seed) % (SIZE * 512))};
				world_point2d b = {
					int32_t(next_random(&seed) % (SIZE * 512)), int32_t(next_random(&seed) % (SIZE * 512))};
				if (set == 1)
				{
					b.x = std::clamp(a.x + int32_t(next_random(&seed) % (97 * 512)) - 48 * 512, 0, SIZE * 512 - 1);
					b.y = std::clamp(a.y + int32_t(next_random(&seed) % (97 * 512)) - 48 * 512, 0, SIZE * 512 - 1);
				}
				if (blocked(a.x >> 9, a.y >> 9) || blocked(b.x >> 9, b.y >> 9)) continue;
				if ((a.x >> 9) == (b.x >> 9) && (a.y >> 9) == (b.y >> 9)) continue;
				starts[set].push_back(a);
				goals[set].push_back(b);
			}
	}
	bool blocked(int32_t x, int32_t y) const
	{
		return x < 0 || y < 0 || x >= SIZE || y >= SIZE || cells[size_t(y * SIZE + x)].flags == BLOCKED;
	}
};

const benchmark_grid &grid(void)
{
	static const benchmark_grid g;
	return g;
}

// The reference: textbook A* with a closed set, re-opening by lazy deletion.
int32_t reference_a_star(const benchmark_grid &g, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
	static std::vector<int32_t> cost;
	static std::vector<uint8_t> closed;
	cost.assign(size_t(SIZE * SIZE), INT32_MAX);
	closed.assign(size_t(SIZE * SIZE), 0);
	auto estimate = [&](int32_t x, int32_t y)
	{
		int32_t dx = std::abs(x - x1), dy = std::abs(y - y1);
		return 16 * std::max(dx, dy) + 7 * std::min(dx, dy); // 16 straight, 23 diagonal: consistent
	};
	typedef std::pair<int32_t, int32_t> entry; // f, cell
	std::priority_queue<entry, std::vector<entry>, std::greater<entry>> open;
	cost[size_t(y0 * SIZE + x0)] = 0;
	open.push({estimate(x0, y0), y0 * SIZE + x0});
	int32_t expanded = 0;
	while (!open.empty())
	{
		int32_t at = open.top().second;
		open.pop();
		if (closed[size_t(at)]) continue;
		closed[size_t(at)] = 1;
		++expanded;
		int32_t x = at % SIZE, y = at / SIZE;
		if (x == x1 && y == y1) break;
		for (int32_t dy = -1; dy <= 1; ++dy)
			for (int32_t dx = -1; dx <= 1; ++dx)
			{
				if ((!dx && !dy) || g.blocked(x + dx, y + dy)) continue;
				int32_t next = (y + dy) * SIZE + x + dx;
				int32_t c = cost[size_t(at)] + ((dx && dy) ? 23 : 16);
				if (c < cost[size_t(next)])
				{
					cost[size_t(next)] = c;
					open.push({c + estimate(x + dx, y + dy), next});
				}
			}
	}
	return expanded;
}

void report(benchmark::State &state, std::vector<double> &micros, std::vector<int32_t> &expanded)
{
	std::sort(micros.begin(), micros.end());
	std::sort(expanded.begin(), expanded.end());
	state.counters["median_us"] = micros[micros.size() / 2];
	state.counters["worst_us"] = micros.back();
	state.counters["median_expanded"] = expanded[expanded.size() / 2];
	state.counters["worst_expanded"] = expanded.back();
}

void BM_RouteSearch(benchmark::State &state)
{
	const benchmark_grid &g = grid();
	size_t set = size_t(state.range(0));
	path_grid cells = {g.cells.data(), SIZE, SIZE};
	std::vector<double> micros;
	std::vector<int32_t> expanded;
	int32_t partial = 0;
	for (auto _ : state)
	{
		micros.clear();
		expanded.clear();
		partial = 0;
		for (int32_t i = 0; i < REQUESTS; ++i)
		{
			path_variables variables = {};
			variables.impassable_terrain_mask = MASK;
			variables.start = g.starts[set][size_t(i)];
			variables.goal = g.goals[set][size_t(i)];
			world_point2d next = {};
			path_search_statistics statistics = {};
			auto begin = std::chrono::steady_clock::now();
			benchmark::DoNotOptimize(plan_path_route(&cells, &variables, 0, &next, &statistics));
			auto end = std::chrono::steady_clock::now();
			micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
			expanded.push_back(statistics.expanded_nodes);
			partial += (variables.flags & _path_is_partial_flag) != 0;
		}
	}
	report(state, micros, expanded);
	state.counters["partial_share"] = double(partial) / REQUESTS;
}
BENCHMARK(BM_RouteSearch)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_ReferenceAStar(benchmark::State &state)
{
	const benchmark_grid &g = grid();
	size_t set = size_t(state.range(0));
	std::vector<double> micros;
	std::vector<int32_t> expanded;
	for (auto _ : state)
	{
		micros.clear();
		expanded.clear();
		for (int32_t i = 0; i < REQUESTS; ++i)
		{
			const world_point2d &a = g.starts[set][size_t(i)], &b = g.goals[set][size_t(i)];
			auto begin = std::chrono::steady_clock::now();
			int32_t n = reference_a_star(g, a.x >> 9, a.y >> 9, b.x >> 9, b.y >> 9);
			auto end = std::chrono::steady_clock::now();
			benchmark::DoNotOptimize(n);
			micros.push_back(std::chrono::duration<double, std::micro>(end - begin).count());
			expanded.push_back(n);
		}
	}
	report(state, micros, expanded);
}
BENCHMARK(BM_ReferenceAStar)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);
} // namespace
