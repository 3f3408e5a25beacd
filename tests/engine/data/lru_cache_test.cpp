/*
 * Checks a cache of equal slots that reuses the least recently used one, first on hand-worked
 * cases and then against a model over 5000 random steps. Owners are small integers cast to
 * pointers, and the procedures given to the cache record its allocations and purges in one global,
 * which the fixture clears before each test. That record names the live slots and where they lie,
 * so the random test picks its targets from it. The fixture holds one cache at a time and disposes
 * of it at teardown.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <list>
#include <map>
#include <random>
#include <set>
#include <vector>

#include "engine/data/lru_cache.h"
#include "expect_fatal.h"

namespace
{
struct cache_events
{
	std::map<uintptr_t, uint8_t *> data; // live slots by owner
	std::vector<uintptr_t> purged;
};
// Global because the cache's procedures receive just the owner and the data, with no room for a
// test object.
cache_events events;

void record_allocation(void *owner, void *data)
{
	events.data[reinterpret_cast<uintptr_t>(owner)] = static_cast<uint8_t *>(data);
}

// A repeated purge of one owner would still show in the purged list, though the second erase finds
// nothing.
void record_purge(void *owner)
{
	events.purged.push_back(reinterpret_cast<uintptr_t>(owner));
	events.data.erase(reinterpret_cast<uintptr_t>(owner));
}

// Ids start at 1, since recency_model uses 0 to mean that no owner had to go.
void *owner_of(uintptr_t id)
{
	return reinterpret_cast<void *>(id);
}

class LruCache : public testing::Test
{
  protected:
	void SetUp() override
	{
		events = cache_events();
	}
	void TearDown() override
	{
		if (cache) dispose_lru_cache(cache);
	}

	void make(int32_t total_size, int32_t data_size)
	{
		cache = new_lru_cache("test cache", total_size, data_size, record_allocation, record_purge, nullptr);
		// A failed assertion here leaves this helper but not the test that called it.
		ASSERT_TRUE(cache);
	}
	void *allocate(uintptr_t id)
	{
		return allocate_lru_cache_block(cache, owner_of(id));
	}

	lru_cache *cache = nullptr;
};

// The model keeps the owners in order of use, least recent first.
struct recency_model
{
	int32_t capacity;
	std::list<uintptr_t> order;
	std::set<uintptr_t> locked;

	// The owner to purge for a new one (0 for a free slot), or NONE when
	// every slot is locked.
	int64_t allocate(uintptr_t owner)
	{
		int64_t victim = 0;
		if (int32_t(order.size()) == capacity)
		{
			auto it = std::find_if(order.begin(), order.end(), [&](uintptr_t id) { return !locked.count(id); });
			// Leaving before the push keeps the order unchanged on a refusal. With capacity 2,
			// order 1, 2 and 1 locked, a new owner 3 evicts 2 and leaves 1, 3.
			if (it == order.end()) return NONE;
			victim = int64_t(*it);
			order.erase(it);
		}
		order.push_back(owner);
		return victim;
	}
	void touch(uintptr_t owner)
	{
		order.remove(owner);
		order.push_back(owner);
	}
};
}

TEST_F(LruCache, SlotsAreTheDataSizeAndHeaderRounded)
{
	// A slot is the data plus a 24-byte header, rounded up to 8: 1 byte gives 32, so 100 bytes
	// hold 3 slots. Three slots of 0x10000 bytes miss fitting in 0x30000 by their headers alone.
	// In the last row the data size is too large to add a header to, which yields no slots and a
	// block size of just the header.
	struct
	{
		int32_t total_size, data_size, block_count, block_size;
	} cases[] = {
		{0x30000, 0x10000, 2, 0x10000 + LRU_CACHE_BLOCK_HEADER_SIZE},
		{100, 1, 3, 32},
		{96, 0, 4, 24},
		{31, 1, 0, 32},
		{INT32_MAX, INT32_MAX, 0, LRU_CACHE_BLOCK_HEADER_SIZE},
	};
	for (auto &test_case : cases)
	{
		SCOPED_TRACE(test_case.data_size);
		make(test_case.total_size, test_case.data_size);
		EXPECT_EQ(cache->block_count, test_case.block_count);
		EXPECT_EQ(cache->block_size, test_case.block_size);
		// The total counts whole slots, so of 100 bytes asked for 96 remain.
		EXPECT_EQ(cache->total_size, test_case.block_count * test_case.block_size);
		EXPECT_EQ(lru_cache_free_block_count(cache), test_case.block_count);
		if (!test_case.block_count)
		{
			EXPECT_EQ(allocate(1), nullptr);
		}
		// The next make overwrites the pointer, so this cache must go now; clearing it keeps
		// teardown from disposing of it twice.
		dispose_lru_cache(cache);
		cache = nullptr;
	}
}

TEST_F(LruCache, TheSlotUsedLongestAgoIsReused)
{
	make(0x30000, 0x10000);
	void *first = allocate(1), *second = allocate(2);
	ASSERT_TRUE(first && second);
	EXPECT_EQ(static_cast<uint8_t *>(first), cache->buffer + LRU_CACHE_BLOCK_HEADER_SIZE);
	EXPECT_EQ(static_cast<uint8_t *>(second), cache->buffer + cache->block_size + LRU_CACHE_BLOCK_HEADER_SIZE);
	EXPECT_EQ(lru_cache_free_block_count(cache), 0);
	touch_lru_cache_block(cache, first);
	EXPECT_EQ(allocate(3), second);
	EXPECT_EQ(events.purged, std::vector<uintptr_t>{2});

	// With the oldest locked, the next oldest goes.
	lock_lru_cache_block(cache, first);
	// First was touched before owner 3 arrived, so it is the older of the two, and its lock alone
	// sends the choice on to owner 3.
	EXPECT_EQ(allocate(4), second);
	EXPECT_EQ(events.purged, (std::vector<uintptr_t>{2, 3}));
}

// A released slot (its owner no longer holds it) is reused before the
// least recently used one, and nobody is told of its purge, then or later.
TEST_F(LruCache, AReleasedSlotIsReusedFirstWithoutAPurge)
{
	make(0x30000, 0x10000);
	void *first = allocate(1), *second = allocate(2);
	ASSERT_TRUE(first && second);
	lock_lru_cache_block(cache, second);
	release_lru_cache_block(cache, second);
	// The slot was locked when released, so getting it back shows that release drops the lock too.
	EXPECT_EQ(allocate(3), second);
	EXPECT_TRUE(events.purged.empty());
	// Released again: a whole purge tells only the owners still there.
	release_lru_cache_block(cache, second);
	purge_lru_cache(cache);
	EXPECT_EQ(events.purged, std::vector<uintptr_t>{1});
	EXPECT_EQ(lru_cache_free_block_count(cache), 2);
}

TEST_F(LruCache, AllSlotsLockedRefusesWithoutPurging)
{
	make(0x30000, 0x10000);
	lock_lru_cache_block(cache, allocate(1));
	lock_lru_cache_block(cache, allocate(2));
	EXPECT_EQ(allocate(3), nullptr);
	EXPECT_TRUE(events.purged.empty());

	// Purging the cache tells locked owners too and frees every slot.
	purge_lru_cache(cache);
	EXPECT_EQ(events.purged, (std::vector<uintptr_t>{1, 2}));
	EXPECT_EQ(lru_cache_free_block_count(cache), 2);
	EXPECT_EQ(static_cast<uint8_t *>(allocate(5)), cache->buffer + LRU_CACHE_BLOCK_HEADER_SIZE);
}

TEST_F(LruCache, DefaultProceduresAndStatistics)
{
	cache = new_lru_cache("defaults", 256, 40, nullptr, nullptr, nullptr);
	void *pointer = nullptr;
	void *data = allocate_lru_cache_block(cache, &pointer);
	// The default procedures treat the owner as the address of a pointer, set it on allocation and
	// clear it on purge.
	EXPECT_EQ(pointer, data);
	purge_lru_cache(cache);
	EXPECT_EQ(pointer, nullptr);

	record_lru_cache_access(cache, false);
	record_lru_cache_access(cache, true);
	float misses, accesses;
	int32_t total;
	EXPECT_EQ(get_lru_cache_statistics(cache, &misses, &accesses, &total), cache->total_size);
	EXPECT_EQ(misses, 1.0f);
	EXPECT_EQ(accesses, 2.0f);
	EXPECT_EQ(total, 4 * 64);
}

TEST_F(LruCache, RandomUseMatchesTheRecencyModel)
{
	const int32_t slots = 6;
	// The 63 spare bytes are one short of a seventh slot.
	make(slots * 64 + 63, 40);
	ASSERT_EQ(cache->block_count, slots);
	recency_model model{slots, {}, {}};
	std::mt19937 random(1168);
	uintptr_t next_owner = 1;
	int refused = 0, reused = 0;

	for (int step = 0; step < 5000; ++step)
	{
		SCOPED_TRACE(step);
		uint32_t choice = random() % 100;
		if (choice < 45)
		{
			uintptr_t owner = next_owner++;
			int64_t victim = model.allocate(owner);
			events.purged.clear();
			void *data = allocate(owner);
			ASSERT_EQ(data == nullptr, victim == NONE);
			ASSERT_EQ(events.purged, victim > 0 ? std::vector<uintptr_t>{uintptr_t(victim)} : std::vector<uintptr_t>{});
			if (data) std::memset(data, int(owner & 0xFF), 40);
			refused += !data;
			reused += victim > 0;
		}
		else if (choice < 72 && !events.data.empty())
		{
			auto it = std::next(events.data.begin(), long(random() % events.data.size()));
			touch_lru_cache_block(cache, it->second);
			model.touch(it->first);
		}
		else if (choice < 95 && !events.data.empty())
		{
			auto it = std::next(events.data.begin(), long(random() % events.data.size()));
			// The target may already be in the state asked for, so double locks and needless
			// unlocks occur too. The model's set makes a lock a flag, not a count: one unlock
			// undoes several locks. Locking three times in four lets all six slots fill with locks
			// often enough to get refusals.
			bool lock = model.locked.size() < size_t(slots) && random() % 4 != 0;
			if (lock)
			{
				lock_lru_cache_block(cache, it->second);
				model.locked.insert(it->first);
			}
			else
			{
				unlock_lru_cache_block(cache, it->second);
				model.locked.erase(it->first);
			}
		}
		else if (choice < 98)
		{
			for (uintptr_t owner : std::vector<uintptr_t>(model.locked.begin(), model.locked.end()))
				unlock_lru_cache_block(cache, events.data.at(owner));
			model.locked.clear();
		}
		else
		{
			events.purged.clear();
			purge_lru_cache(cache);
			// Just the number of purges is compared here, not their order.
			ASSERT_EQ(events.purged.size(), model.order.size());
			model.order.clear();
			model.locked.clear();
		}

		ASSERT_EQ(lru_cache_free_block_count(cache), slots - int32_t(model.order.size()));
		// Each slot was filled with its owner's low byte, so overlapping slots or a wrongly reused
		// one would show at the very step that caused it.
		for (auto &[owner, data] : events.data)
			for (int n = 0; n < 40; ++n) ASSERT_EQ(data[n], uint8_t(owner & 0xFF)) << owner;
	}
	EXPECT_GT(refused, 10);
	EXPECT_GT(reused, 500);
}

TEST_F(LruCache, DamageStopsTheProgram)
{
	make(256, 40);
	void *data = allocate(1);
	EXPECT_FATAL(touch_lru_cache_block(cache, static_cast<uint8_t *>(data) + 8),
		"lru cache test cache @0x[0-9a-f]+ block @0x[0-9a-f]+ appears to be corrupt");
	// A slot never handed out carries a stamp from no clock.
	EXPECT_FATAL(lock_lru_cache_block(cache, cache->buffer + 3 * cache->block_size + LRU_CACHE_BLOCK_HEADER_SIZE),
		"lru cache test cache .* appears to be corrupt");
	// Five used slots cannot be right in a cache of 256 / 64 = 4. The true count is put back below
	// so that teardown disposes of a sound cache.
	cache->used_count = 5;
	EXPECT_FATAL(allocate(2), "lru cache test cache @0x[0-9a-f]+ appears to be corrupt");
	cache->used_count = 1;
}
