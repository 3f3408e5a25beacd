// The texture memory ring: the placement rules, one case each, and random
// allocation sequences checked against a simple model of the owners and the
// ranges they hold.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <vector>

#include "cseries/cseries.h"
#include "expect_fatal.h"
#include "hardware/lrar_cache.h"

namespace
{
// An owner that records what the cache told it.
struct owner
{
	int16_t handle = int16_t(NONE);
	int allocations = 0;
	int purges = 0;
};

void record_allocation(void *user_data, int16_t block_index)
{
	owner *o = static_cast<owner *>(user_data);
	EXPECT_EQ(o->handle, NONE) << "an owner is told of a block it already holds";
	o->handle = block_index;
	++o->allocations;
}

void record_purge(void *user_data)
{
	owner *o = static_cast<owner *>(user_data);
	EXPECT_NE(o->handle, NONE) << "an owner is purged of a block it does not hold";
	o->handle = int16_t(NONE);
	++o->purges;
}

struct placement_case
{
	const char *name;
	uint32_t minimum, maximum;
	int16_t blocks, alignment_bit, boundary_bit;
	std::vector<uint32_t> sizes; // placed in order
	std::vector<int64_t> addresses; // expected, NONE for a refused request
	std::vector<bool> alive; // which owners still hold their block after all placements
};

TEST(LrarCache, PlacementCases)
{
	constexpr uint32_t MB2 = 2u << 20, KB = 1024;
	const placement_case cases[] = {
		{"a block that would end on the boundary moves to it", MB2 - 128 * KB, 2 * MB2, 8, 4, 21, {64 * KB, 64 * KB},
			{MB2 - 128 * KB, MB2}, {true, true}},
		{"a block 80 KB below the boundary stays", MB2 - 144 * KB, 2 * MB2, 8, 4, 21, {64 * KB, 64 * KB},
			{MB2 - 144 * KB, MB2 - 80 * KB}, {true, true}},
		{"a size of 1 takes a whole alignment step", 0, 4096, 8, 4, int16_t(NONE), {1, 1}, {0, 16}, {true, true}},
		{"more blocks than slots purge the oldest", 0, 4096, 2, 4, int16_t(NONE), {16, 16, 16}, {0, 16, 32},
			{false, true, true}},
		{"after a wrap only blocks below the new end go", 0, 100, 8, 0, int16_t(NONE), {30, 30, 30, 20}, {0, 30, 60, 0},
			{false, true, true, true}},
		{"after a wrap a larger block takes two", 0, 100, 8, 0, int16_t(NONE), {30, 30, 30, 40}, {0, 30, 60, 0},
			{false, false, true, true}},
		{"blocks placed after a wrap survive the wrap block giving its slot away", 0, 100, 3, 0, int16_t(NONE),
			{30, 30, 30, 30, 10, 10, 10}, {0, 30, 60, 0, 30, 40, 50}, {false, false, false, false, true, true, true}},
		{"the whole space is accepted", 0, 4096, 8, 4, int16_t(NONE), {4096}, {0}, {true}},
		{"one byte more is refused", 0, 4096, 8, 0, int16_t(NONE), {4097}, {int64_t(NONE)}, {false}},
		{"the minimum is rounded up to the alignment", 5, 4096, 8, 4, int16_t(NONE), {16}, {16}, {true}},
		{"a block longer than a boundary step moves to the next boundary once", 0, 3000, 8, 0, 10, {1500}, {1024},
			{true}},
		{"a block that can meet the boundary nowhere is refused", 0, 2000, 8, 0, 10, {1500}, {int64_t(NONE)}, {false}},
	};
	for (const placement_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		lrar_cache *cache = new_lrar_cache(
			"test", c.minimum, c.maximum, c.blocks, c.alignment_bit, c.boundary_bit, record_allocation, record_purge);
		ASSERT_NE(cache, nullptr);
		std::vector<owner> owners(c.sizes.size());
		for (size_t i = 0; i < c.sizes.size(); ++i)
		{
			int16_t block = allocate_lrar_cache_block(cache, c.sizes[i], &owners[i]);
			if (c.addresses[i] == NONE)
			{
				EXPECT_EQ(block, NONE) << i;
				continue;
			}
			ASSERT_NE(block, NONE) << i;
			EXPECT_EQ(block, owners[i].handle) << i;
			EXPECT_EQ(get_lrar_cache_block_address(cache, block), uint32_t(c.addresses[i])) << i;
		}
		for (size_t i = 0; i < owners.size(); ++i) EXPECT_EQ(owners[i].handle != NONE, bool(c.alive[i])) << i;
		purge_lrar_cache(cache);
		for (const owner &o : owners) EXPECT_EQ(o.handle, NONE);
		EXPECT_FALSE(lrar_cache_has_wrapped(cache));
		dispose_lrar_cache(cache);
	}
}

TEST(LrarCache, DefaultProceduresWriteTheIndexAndPurgingAnEmptyCacheCallsNothing)
{
	lrar_cache *cache = new_lrar_cache("defaults", 0, 64, 4, 0, int16_t(NONE), nullptr, record_purge);
	ASSERT_NE(cache, nullptr);
	purge_lrar_cache(cache);
	int16_t handles[3] = {int16_t(NONE), int16_t(NONE), int16_t(NONE)};
	EXPECT_EQ(allocate_lrar_cache_block(cache, 32, &handles[0]), 0);
	EXPECT_EQ(allocate_lrar_cache_block(cache, 32, &handles[1]), 1);
	EXPECT_EQ(handles[0], 0);
	EXPECT_EQ(handles[1], 1);
	EXPECT_FALSE(lrar_cache_has_wrapped(cache));
	EXPECT_EQ(allocate_lrar_cache_block(cache, 16, &handles[2]), 2);
	EXPECT_TRUE(lrar_cache_has_wrapped(cache));
	EXPECT_EQ(handles[0], NONE) << "the first block lay under the wrapped one";
	EXPECT_EQ(handles[1], 1);
	dispose_lrar_cache(cache);
}

TEST(LrarCache, DamageHalts)
{
	lrar_cache *cache = new_lrar_cache("damaged", 0, 64, 4, 0, int16_t(NONE), nullptr, nullptr);
	ASSERT_NE(cache, nullptr);
	EXPECT_FATAL(get_lrar_cache_block(cache, 4), "block_index>=0 && block_index<cache->block_count");
	EXPECT_FATAL(
		get_lrar_cache_block(cache, 1), "lrar cache damaged @0x[0-9a-f]+ block @0x[0-9a-f]+ appears to be corrupt");
	cache->signature = 0;
	EXPECT_FATAL(verify_lrar_cache(cache), "lrar cache \\? @0x[0-9a-f]+ appears to be corrupt");
	cache->signature = four_cc("lrar");
	dispose_lrar_cache(cache);
}

// The model: the ranges the owners hold. After every placement no two held
// ranges overlap, none crosses a boundary or leaves the space, the new range
// starts right after the previous one or (after a wrap) at the bottom, and
// an owner lost its range only when the new one overlaps it or took its slot.
TEST(LrarCache, RandomSequencesAgreeWithTheModel)
{
	struct layout
	{
		uint32_t minimum, maximum;
		int16_t blocks, alignment_bit, boundary_bit;
		uint32_t largest;
	};
	const layout layouts[] = {
		{0, 1u << 16, 64, 4, int16_t(NONE), 5000},
		{100, 1u << 20, 32, 4, 16, 40000},
		{0, 4096, 5, 0, int16_t(NONE), 1500},
		{0x200000, 0x800000, 3000, 4, 21, 70000},
	};
	std::mt19937 random(5102);
	for (const layout &l : layouts)
	{
		SCOPED_TRACE(l.maximum);
		lrar_cache *cache = new_lrar_cache(
			"model", l.minimum, l.maximum, l.blocks, l.alignment_bit, l.boundary_bit, record_allocation, record_purge);
		ASSERT_NE(cache, nullptr);
		const uint32_t bottom = cache->minimum_address;
		std::vector<owner> owners(4000);
		struct held_range
		{
			uint32_t start, end;
			int16_t slot;
		};
		std::map<size_t, held_range> held; // by owner, oldest first
		uint32_t previous_end = bottom;
		int wraps = 0;
		for (size_t i = 0; i < owners.size(); ++i)
		{
			uint32_t size = 1 + random() % l.largest;
			if (random() % 50 == 0)
			{
				purge_lrar_cache(cache);
				held.clear();
				previous_end = bottom;
			}
			int16_t block = allocate_lrar_cache_block(cache, size, &owners[i]);
			ASSERT_NE(block, NONE);
			uint32_t start = get_lrar_cache_block_address(cache, block);
			uint32_t end = start + uint32_t(get_lrar_cache_block(cache, block)->size);
			ASSERT_GE(end - start, size);
			ASSERT_EQ(start % (1u << l.alignment_bit), 0u);
			ASSERT_LE(end, l.maximum);
			ASSERT_GE(start, bottom);
			if (l.boundary_bit != NONE) ASSERT_EQ(start >> l.boundary_bit, (end - 1) >> l.boundary_bit);
			const bool wrapped = start < previous_end;
			if (wrapped)
			{
				++wraps;
				ASSERT_LT(start - bottom, l.boundary_bit == NONE ? 1u : (1u << l.boundary_bit));
			}
			else if (l.boundary_bit == NONE)
				ASSERT_EQ(start, previous_end);
			// Owners lose their ranges oldest first, and only when the new
			// range ends above their start (the ring reclaims everything below
			// the new end), when the place at the top tried before a wrap
			// reached them, or when their slot is taken.
			bool still_holding = false;
			for (auto it = held.begin(); it != held.end();)
			{
				const held_range &range = it->second;
				if (owners[it->first].handle == NONE)
				{
					EXPECT_FALSE(still_holding) << "owner " << it->first << " lost its range before an older one";
					bool reached = range.start < end || range.slot == block || (wrapped && range.start >= previous_end);
					EXPECT_TRUE(reached) << "owner " << it->first << " lost a range nothing reached: [" << range.start
										 << ", " << range.end << ") slot " << range.slot << "; new [" << start << ", "
										 << end << ") slot " << block << " after " << previous_end;
					it = held.erase(it);
					continue;
				}
				still_holding = true;
				ASSERT_FALSE(range.start < end && start < range.end)
					<< "owner " << it->first << " still holds a range under the new one";
				ASSERT_NE(owners[it->first].handle, block);
				++it;
			}
			held[i] = {start, end, block};
			ASSERT_LE(int32_t(held.size()), l.blocks);
			previous_end = end;
		}
		EXPECT_GT(wraps, 0) << "the sequence never wrapped the space";
		purge_lrar_cache(cache);
		for (const owner &o : owners)
		{
			EXPECT_EQ(o.handle, NONE);
			EXPECT_EQ(o.allocations, 1);
			EXPECT_EQ(o.purges, 1);
		}
		dispose_lrar_cache(cache);
	}
}
} // namespace
