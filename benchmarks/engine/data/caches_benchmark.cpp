// Block cache throughput: placing blocks in a full lra ring (each placement
// purges what lies in its way), reusing slots of a full lru cache (each reuse
// scans every slot's stamp) and touching lru slots on lookup.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/data/lra_cache.h"
#include "engine/data/lru_cache.h"

namespace
{
// Shared by all caches here through note_purge, so a benchmark that reports it must reset it
// first.
int64_t purges = 0;

void note_allocation(void *, void *)
{
}

void note_purge(void *)
{
	purges += 1;
}

// Both limits are inclusive, and the fixed seed repeats the same sizes on each run.
std::vector<int32_t> block_sizes(size_t count, int32_t smallest, int32_t largest)
{
	std::mt19937 random(1167);
	std::uniform_int_distribution<int32_t> size(smallest, largest);
	std::vector<int32_t> sizes(count);
	for (int32_t &value : sizes) value = size(random);
	return sizes;
}
}

static void BM_lra_cache_allocate(benchmark::State &state)
{
	lra_cache *cache = new_lra_cache("bench", 4 << 20, note_allocation, note_purge, nullptr);
	// Sizes average about 2,176 bytes for the argument 4096 and 32,896 for 65536, so the 4 MB ring
	// holds roughly 1,900 or 127 blocks.
	std::vector<int32_t> sizes = block_sizes(4096, 256, int32_t(state.range(0)));
	size_t next = 0;
	// The library may call this function several times, and the closing purge of an earlier call
	// may have counted too.
	purges = 0;
	for (auto _ : state)
	{
		benchmark::DoNotOptimize(allocate_lra_cache_block(cache, sizes[next], &next, nullptr));
		next = (next + 1) % sizes.size();
	}
	state.SetItemsProcessed(int64_t(state.iterations()));
	// Read before the closing purge, which would add the blocks still held. Placements that fill
	// the empty ring purge nothing, so short runs read lower.
	state.counters["purges per block"] = double(purges) / double(state.iterations());
	purge_lra_cache(cache);
	dispose_lra_cache(cache);
}
BENCHMARK(BM_lra_cache_allocate)->Arg(4096)->Arg(65536);

static void BM_lru_cache_allocate(benchmark::State &state)
{
	int32_t slots = int32_t(state.range(0));
	// Allows 24 bytes per slot beyond the 4096-byte block: 16 slots make 65,920 bytes.
	lru_cache *cache = new_lru_cache("bench", slots * 4120, 4096, note_allocation, note_purge, nullptr);
	for (auto _ : state) benchmark::DoNotOptimize(allocate_lru_cache_block(cache, nullptr));
	state.SetItemsProcessed(int64_t(state.iterations()));
	purge_lru_cache(cache);
	dispose_lru_cache(cache);
}
BENCHMARK(BM_lru_cache_allocate)->Arg(16)->Arg(256);

static void BM_lru_cache_touch(benchmark::State &state)
{
	lru_cache *cache = new_lru_cache("bench", 256 * 4120, 4096, note_allocation, note_purge, nullptr);
	std::vector<void *> blocks;
	for (int n = 0; n < 256; ++n) blocks.push_back(allocate_lru_cache_block(cache, nullptr));
	std::mt19937 random(1168);
	// Byte values run from 0 to 255, so they index exactly the 256 blocks above. Fewer blocks
	// would put the lookup out of range.
	std::vector<uint8_t> order(4096);
	for (uint8_t &slot : order) slot = uint8_t(random());
	size_t next = 0;
	for (auto _ : state)
	{
		touch_lru_cache_block(cache, blocks[order[next]]);
		record_lru_cache_access(cache, true);
		next = (next + 1) % order.size();
	}
	state.SetItemsProcessed(int64_t(state.iterations()));
	purge_lru_cache(cache);
	dispose_lru_cache(cache);
}
BENCHMARK(BM_lru_cache_touch);
