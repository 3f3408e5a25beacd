// Throughput of the world math the simulation calls most: distances,
// arctangent and the game's random numbers.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "engine/data/world.h"

namespace
{
// Offsets within the 16-bit range the callers keep to.
template <typename point> std::vector<point> sample_points(size_t count)
{
	std::vector<point> points(count);
	// Local and fixed, so each call returns the same sequence of coordinates.
	uint32_t state = 2024;
	auto next = [&state]
	{
		state = state * 1103515245u + 12345u;
		// The high 16 bits modulo 32767, less 16383, give -16383 to 16383, so two coordinates
		// differ by at most 32766, which fits 16 bits. The first call yields 2012 - 16383 =
		// -14371.
		return int32_t(state >> 16) % 0x7FFF - 0x3FFF;
	};
	for (point &p : points)
	{
		p.x = next();
		p.y = next();
		// Decided by size at compile time, so the 2D instance never compiles the access to z.
		if constexpr (sizeof(point) == sizeof(world_point3d)) p.z = next();
	}
	return points;
}

void BM_distance2d(benchmark::State &state)
{
	auto points = sample_points<world_point2d>(1024);
	size_t i = 0;
	for (auto _ : state)
	{
		// The mask replaces a modulo and works only while the count is a power of two. At i = 1023
		// the last point is paired with point 0.
		benchmark::DoNotOptimize(distance2d(&points[i & 1023], &points[(i + 1) & 1023]));
		++i;
	}
	state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_distance2d);

void BM_distance3d(benchmark::State &state)
{
	auto points = sample_points<world_point3d>(1024);
	size_t i = 0;
	for (auto _ : state)
	{
		benchmark::DoNotOptimize(distance3d(&points[i & 1023], &points[(i + 1) & 1023]));
		++i;
	}
	state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_distance3d);

void BM_guess_distance2d(benchmark::State &state)
{
	auto points = sample_points<world_point2d>(1024);
	size_t i = 0;
	for (auto _ : state)
	{
		benchmark::DoNotOptimize(guess_distance2d(&points[i & 1023], &points[(i + 1) & 1023]));
		++i;
	}
	state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_guess_distance2d);

void BM_arctangent(benchmark::State &state)
{
	// Done before the timed loop, as arctangent relies on the world math being set up; the
	// distance benchmarks make no such call.
	initialize_world_math();
	auto points = sample_points<world_point2d>(1024);
	size_t i = 0;
	for (auto _ : state)
	{
		// The point is used as a vector from the origin, and its signed components spread the
		// angles over all quadrants.
		const world_point2d &p = points[i & 1023];
		benchmark::DoNotOptimize(arctangent(p.x, p.y));
		++i;
	}
	state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_arctangent);

void BM_global_random(benchmark::State &state)
{
	// A fixed seed makes each run draw the same sequence.
	set_random_seed(1);
	for (auto _ : state) benchmark::DoNotOptimize(global_random());
	state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_global_random);

void BM_local_random(benchmark::State &state)
{
	for (auto _ : state) benchmark::DoNotOptimize(local_random());
	state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_local_random);
}
