#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <vector>

#include "engine/data/lra_cache.h"
#include "expect_fatal.h"

namespace
{
// Owners are small numbers; the procedures record what they were told.
struct cache_events
{
	std::map<uintptr_t, uint8_t *> data; // live blocks by owner
	std::vector<uintptr_t> purged; // in the order purged
};
cache_events events;

void record_allocation(void *owner, void *data)
{
	events.data[reinterpret_cast<uintptr_t>(owner)] = static_cast<uint8_t *>(data);
}

void record_purge(void *owner)
{
	events.purged.push_back(reinterpret_cast<uintptr_t>(owner));
	events.data.erase(reinterpret_cast<uintptr_t>(owner));
}

void *owner_of(uintptr_t id)
{
	return reinterpret_cast<void *>(id);
}

constexpr int32_t HEADER = LRA_CACHE_BLOCK_HEADER_SIZE;

class LraCache : public testing::Test
{
  protected:
	void SetUp() override
	{
		events = cache_events();
	}
	void TearDown() override
	{
		if (cache) dispose_lra_cache(cache);
	}

	void make(int32_t size)
	{
		cache = new_lra_cache("test cache", size, record_allocation, record_purge, nullptr);
	}
	int64_t offset_of(const void *data) const
	{
		return static_cast<const uint8_t *>(data) - cache->buffer - HEADER;
	}
	// A block whose header and data take `total` bytes.
	void *place(uintptr_t id, int32_t total, bool *purged = nullptr)
	{
		return allocate_lra_cache_block(cache, total - HEADER, owner_of(id), purged);
	}

	lra_cache *cache = nullptr;
};

// A model of the ring as intervals: every block whose header still lies in
// the ring, by offset. A new block goes at the end of the newest block; a
// locked block overlapping it moves it past the locked one; no room before
// the end means trying once more from offset 0; the unlocked blocks it
// finally overlaps are purged in address order.
struct model_block
{
	uintptr_t owner;
	int64_t size;
	bool locked;
	bool purged;
};

struct ring_model
{
	int64_t buffer_size;
	std::map<int64_t, model_block> blocks;
	int64_t newest = -1;

	// The offset the block was placed at (NONE when it does not fit), the
	// owners purged for it and whether it displaced any block at all (one
	// purged before counts too).
	int64_t allocate(uintptr_t owner, int64_t need, std::vector<uintptr_t> *purged, bool *displaced)
	{
		if (need > buffer_size) return NONE;
		int64_t position = newest == -1 ? 0 : newest + blocks.at(newest).size;
		for (int attempt = 0; attempt < 2; ++attempt)
		{
			bool moved = true;
			while (moved)
			{
				moved = false;
				for (auto it = blocks.lower_bound(position); it != blocks.end() && it->first < position + need; ++it)
				{
					if (it->second.locked)
					{
						position = it->first + it->second.size;
						moved = true;
						break;
					}
				}
			}
			if (position + need <= buffer_size)
			{
				auto it = blocks.lower_bound(position);
				while (it != blocks.end() && it->first < position + need)
				{
					if (!it->second.purged) purged->push_back(it->second.owner);
					*displaced = true;
					it = blocks.erase(it);
				}
				blocks[position] = model_block{owner, need, false, false};
				newest = position;
				return position;
			}
			position = 0;
		}
		return NONE;
	}

	model_block *find(uintptr_t owner)
	{
		for (auto &[offset, block] : blocks)
			if (block.owner == owner && !block.purged) return &block;
		return nullptr;
	}
};
}

TEST_F(LraCache, BlocksGoBackToBackFromTheStart)
{
	make(1024);
	void *first = place(1, 64), *second = place(2, 128), *third = place(3, 40);
	ASSERT_TRUE(first && second && third);
	EXPECT_EQ(offset_of(first), 0);
	EXPECT_EQ(offset_of(second), 64);
	EXPECT_EQ(offset_of(third), 192);
	EXPECT_EQ(lra_cache_block_offset(cache, cache->newest), 192);
	// Data sizes are rounded up so that every block stays aligned.
	void *odd = allocate_lra_cache_block(cache, 1, owner_of(4), nullptr);
	void *after = place(5, 64);
	EXPECT_EQ(offset_of(odd), 232);
	EXPECT_EQ(offset_of(after), 232 + HEADER + LRA_CACHE_BLOCK_ALIGNMENT);
	EXPECT_TRUE(events.purged.empty());
	EXPECT_FALSE(lra_cache_has_old_blocks(cache));
}

TEST_F(LraCache, WrappingPurgesTheBlocksInTheWayOldestFirst)
{
	make(1024);
	for (uintptr_t id = 1; id <= 4; ++id) ASSERT_TRUE(place(id, 256));
	bool purged = false;
	void *wrapped = place(5, 400, &purged);
	ASSERT_TRUE(wrapped);
	EXPECT_EQ(offset_of(wrapped), 0);
	EXPECT_TRUE(purged);
	EXPECT_EQ(events.purged, (std::vector<uintptr_t>{1, 2}));
	// Blocks 3 and 4 are still ahead of the newest block.
	EXPECT_TRUE(lra_cache_has_old_blocks(cache));
	void *next = place(6, 200, &purged);
	EXPECT_EQ(offset_of(next), 400);
	EXPECT_EQ(events.purged, (std::vector<uintptr_t>{1, 2, 3}));
}

TEST_F(LraCache, ALockedBlockAtTheStartMakesTheWrappedBlockFollowIt)
{
	make(1024);
	void *locked = place(1, 256);
	for (uintptr_t id = 2; id <= 4; ++id) ASSERT_TRUE(place(id, 256));
	lock_lra_cache_block(cache, locked);
	void *wrapped = place(5, 256);
	EXPECT_EQ(offset_of(wrapped), 256);
	EXPECT_EQ(events.purged, (std::vector<uintptr_t>{2}));

	// Unlocked, it goes like any other.
	unlock_lra_cache_block(cache, locked);
	place(6, 512);
	EXPECT_EQ(events.purged, (std::vector<uintptr_t>{2, 3, 4}));
	place(7, 300);
	EXPECT_EQ(events.purged, (std::vector<uintptr_t>{2, 3, 4, 1, 5}));
}

TEST_F(LraCache, RequestsThatCannotFitTouchNothing)
{
	make(1024);
	EXPECT_EQ(allocate_lra_cache_block(cache, 1024 - HEADER + 1, owner_of(9), nullptr), nullptr);
	EXPECT_EQ(allocate_lra_cache_block(cache, -1, owner_of(9), nullptr), nullptr);
	EXPECT_EQ(allocate_lra_cache_block(cache, INT32_MAX, owner_of(9), nullptr), nullptr);
	void *whole = allocate_lra_cache_block(cache, 1024 - HEADER, owner_of(1), nullptr);
	ASSERT_TRUE(whole);
	EXPECT_EQ(offset_of(whole), 0);

	// Locked, the one block leaves no room anywhere: nothing is purged.
	lock_lra_cache_block(cache, whole);
	bool purged = true;
	EXPECT_EQ(place(2, 64, &purged), nullptr);
	EXPECT_FALSE(purged);
	EXPECT_TRUE(events.purged.empty());
	EXPECT_EQ(events.data.count(1), 1u);
}

TEST_F(LraCache, PurgingTwiceTellsTheOwnerOnce)
{
	make(1024);
	void *block = place(1, 64);
	place(2, 64);
	free_lra_cache_block(cache, block);
	free_lra_cache_block(cache, block);
	EXPECT_EQ(events.purged, std::vector<uintptr_t>{1});
	purge_lra_cache(cache);
	EXPECT_EQ(events.purged, (std::vector<uintptr_t>{1, 2}));
	EXPECT_EQ(cache->newest, nullptr);
	// An emptied cache starts again at offset 0.
	EXPECT_EQ(offset_of(place(3, 64)), 0);
}

TEST_F(LraCache, DefaultProceduresKeepTheOwnersPointer)
{
	cache = new_lra_cache("defaults", 512, nullptr, record_purge, nullptr);
	void *pointer = nullptr;
	void *data = allocate_lra_cache_block(cache, 100, &pointer, nullptr);
	EXPECT_EQ(pointer, data);
	free_lra_cache_block(cache, data);
	EXPECT_EQ(pointer, nullptr);
	EXPECT_TRUE(events.purged.empty());
}

TEST_F(LraCache, AGivenBufferIsUsedAndKept)
{
	alignas(8) static uint8_t buffer[256];
	cache = new_lra_cache(
		"a rather long name that does not fit in the field", 256, record_allocation, record_purge, buffer);
	EXPECT_EQ(std::strlen(cache->name), size_t(LRA_CACHE_NAME_SIZE - 1));
	EXPECT_EQ(static_cast<uint8_t *>(place(1, 64)), buffer + HEADER);
	record_lra_cache_access(cache, true);
	record_lra_cache_access(cache, false);
	record_lra_cache_access(cache, false);
	float misses, accesses;
	int32_t size;
	EXPECT_EQ(get_lra_cache_statistics(cache, &misses, &accesses, &size), 256);
	EXPECT_EQ(misses, 2.0f);
	EXPECT_EQ(accesses, 3.0f);
	EXPECT_EQ(size, 256);
}

TEST_F(LraCache, RandomUseMatchesTheRingModel)
{
	const int32_t buffer_size = 4096;
	make(buffer_size);
	ring_model model;
	model.buffer_size = buffer_size;
	std::mt19937 random(1167);
	std::vector<uintptr_t> locked;
	std::map<uintptr_t, int32_t> written; // data size by owner
	uintptr_t next_owner = 1;
	int refused = 0, purges = 0, placed_after_lock = 0;

	for (int step = 0; step < 4000; ++step)
	{
		SCOPED_TRACE(step);
		uint32_t choice = random() % 100;
		if (choice < 70)
		{
			// Now and then a large one, which locked blocks can leave no room for.
			int32_t data_size = int32_t(random() % 8 ? random() % 700 : 1500 + random() % 2500);
			uintptr_t owner = next_owner++;
			std::vector<uintptr_t> expected_purges;
			int64_t need = (data_size + HEADER + 7) & ~7;
			bool displaced = false;
			int64_t expected = model.allocate(owner, need, &expected_purges, &displaced);
			events.purged.clear();
			bool purged = false;
			void *data = allocate_lra_cache_block(cache, data_size, owner_of(owner), &purged);
			ASSERT_EQ(data ? offset_of(data) : int64_t(NONE), expected);
			ASSERT_EQ(events.purged, expected_purges);
			ASSERT_EQ(purged, displaced);
			refused += !data;
			purges += int(expected_purges.size());
			placed_after_lock += data && expected > 0 && model.blocks.lower_bound(expected) != model.blocks.begin() &&
				std::prev(model.blocks.lower_bound(expected))->second.locked;
			if (data) std::memset(data, int(owner & 0xFF), size_t(data_size));
			written[owner] = data_size;
		}
		else if (choice < 80 && !events.data.empty())
		{
			auto it = std::next(events.data.begin(), long(random() % events.data.size()));
			uintptr_t owner = it->first;
			events.purged.clear();
			free_lra_cache_block(cache, it->second);
			model_block *block = model.find(owner);
			block->purged = true;
			block->locked = false;
			ASSERT_EQ(events.purged, std::vector<uintptr_t>{owner});
		}
		else if (choice < 88 && !events.data.empty() && locked.size() < 3)
		{
			auto it = std::next(events.data.begin(), long(random() % events.data.size()));
			lock_lra_cache_block(cache, it->second);
			model.find(it->first)->locked = true;
			locked.push_back(it->first);
		}
		else if (choice < 98 && !locked.empty())
		{
			uintptr_t owner = locked.front();
			locked.erase(locked.begin());
			if (model_block *block = model.find(owner))
			{
				unlock_lra_cache_block(cache, events.data.at(owner));
				block->locked = false;
			}
		}
		else if (choice >= 98)
		{
			purge_lra_cache(cache);
			model.blocks.clear();
			model.newest = -1;
			locked.clear();
		}
		// Locks go with a purge; forget those.
		std::erase_if(locked, [](uintptr_t owner) { return !events.data.count(owner); });

		// Every live block still holds what its owner wrote: no two overlap.
		ASSERT_EQ(int64_t(events.data.size()),
			std::count_if(model.blocks.begin(), model.blocks.end(), [](auto &entry) { return !entry.second.purged; }));
		for (auto &[owner, data] : events.data)
		{
			ASSERT_TRUE(model.find(owner));
			std::vector<uint8_t> expected(size_t(written.at(owner)), uint8_t(owner & 0xFF));
			if (!expected.empty())
			{
				ASSERT_EQ(std::memcmp(data, expected.data(), expected.size()), 0) << owner;
			}
		}
	}
	// The run reached the cases that matter.
	EXPECT_GT(refused, 10);
	EXPECT_GT(purges, 500);
	EXPECT_GT(placed_after_lock, 10);
}

TEST_F(LraCache, DamageStopsTheProgram)
{
	make(1024);
	void *block = place(1, 64);
	EXPECT_FATAL(free_lra_cache_block(cache, static_cast<uint8_t *>(block) + 8),
		"lra cache test cache @0x[0-9a-f]+ block @0x[0-9a-f]+ appears to be corrupt");
	EXPECT_FATAL(lock_lra_cache_block(cache, cache->buffer + 2048), "lra cache test cache .* appears to be corrupt");
	std::memset(cache->buffer, 0, HEADER);
	EXPECT_FATAL(place(2, 64), "lra cache test cache @0x[0-9a-f]+ block @0x[0-9a-f]+ appears to be corrupt");
	cache->newest = nullptr;
	cache->signature = 0;
	EXPECT_FATAL(record_lra_cache_access(cache, true), "lra cache test cache @0x[0-9a-f]+ appears to be corrupt");
	cache->signature = LRA_CACHE_SIGNATURE;
}
