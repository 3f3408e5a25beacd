/*
 * Drives a fixed-capacity array of records reached by handles, each packing a slot index in its
 * low 16 bits and an identifier, the salt, in its high 16. The fixture gives each test its own
 * array, made valid before use and disposed of afterwards. Tests fill it through add, then look
 * elements up through datum, which halts on a stale handle, or try_datum, which gives null for
 * one. They also read the array's count, extent and first_free directly to check its bookkeeping.
 * Iteration reports through a global list that SetUp clears.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cseries/cseries.h"
#include "platform/platform_memory.h"
#include "tag_files/data_drem.h"

namespace
{
// The array keeps the salt of the element's handle in identifier, where zero stands for a free
// element. The tests themselves set only value.
struct test_datum
{
	int16_t identifier;
	int16_t spare;
	int32_t value;
};

const int16_t TEST_CAPACITY = 10;

// The iteration callback receives a handle and nothing else, so its results have to go to a
// global. A second iteration within one test would append to the first.
std::vector<datum_handle> iterated_handles;
void note_handle(datum_handle handle)
{
	iterated_handles.push_back(handle);
}

class SaltedHandles : public testing::Test
{
  protected:
	void SetUp() override
	{
		array = new_drem_data_array("test", TEST_CAPACITY, sizeof(test_datum));
		ASSERT_NE(array, nullptr);
		// Allocating from an array that is not valid halts, so this must come before the first
		// add.
		drem_data_make_valid(array);
		iterated_handles.clear();
	}
	void TearDown() override
	{
		dispose_drem_data_array(array);
	}

	// A full array gives NONE, which is passed on without touching an element.
	datum_handle add(int32_t value)
	{
		datum_handle handle = drem_datum_new(array);
		if (handle != NONE) datum(handle)->value = value;
		return handle;
	}
	test_datum *datum(datum_handle handle)
	{
		return static_cast<test_datum *>(drem_datum_get(array, handle));
	}
	// Null covers NONE, a free slot and a changed salt. An index outside the capacity still halts,
	// as in MisuseHalts.
	test_datum *try_datum(datum_handle handle)
	{
		return static_cast<test_datum *>(drem_datum_try_get(array, handle));
	}
	static int32_t slot(datum_handle handle)
	{
		return handle & 0xFFFF;
	}
	// Used salts have their top bit set, which makes the handle negative as an int32_t, so the
	// shift is done unsigned: 0x80030003 gives 0x8003.
	static uint16_t salt(datum_handle handle)
	{
		return uint16_t(uint32_t(handle) >> 16);
	}

	drem_data_array *array = nullptr;
};
}

TEST_F(SaltedHandles, ReusedSlotsTakeNewIdentifiersAndOldHandlesGoStale)
{
	std::vector<datum_handle> handles;
	for (int i = 0; i < TEST_CAPACITY; ++i) handles.push_back(add(100 + i));
	for (int i = 0; i < TEST_CAPACITY; ++i)
	{
		EXPECT_EQ(slot(handles[i]), i);
		EXPECT_EQ(salt(handles[i]), 0x8000 + i);
		EXPECT_EQ(datum(handles[i])->value, 100 + i);
		EXPECT_EQ(uint16_t(datum(handles[i])->identifier), 0x8000 + i);
	}
	// A full array refuses without using up an identifier, which the salt of the next successful
	// allocation confirms.
	EXPECT_EQ(drem_datum_new(array), NONE);

	drem_datum_delete(array, handles[3]);
	EXPECT_EQ(array->first_free, 3);
	EXPECT_EQ(array->count, TEST_CAPACITY - 1);
	datum_handle reused = add(7);
	EXPECT_EQ(slot(reused), 3);
	// The first ten elements took 0x8000 to 0x8009, so the eleventh gets 0x800A even though it
	// sits in slot 3.
	EXPECT_EQ(salt(reused), 0x8000 + TEST_CAPACITY);
	EXPECT_EQ(array->count, TEST_CAPACITY);

	// Slot 3 is in use again, but its salt is now 0x800A and the old handle carries 0x8003.
	EXPECT_EQ(try_datum(handles[3]), nullptr);
	EXPECT_EQ(datum(reused)->value, 7);
	EXPECT_EQ(try_datum(NONE), nullptr);
}

TEST_F(SaltedHandles, ABareSlotIndexFindsWhateverIsThere)
{
	add(1);
	datum_handle second = add(2);
	// An index without a salt matches whatever element occupies the slot, so 1 and the full handle
	// 0x80010001 reach the same one.
	EXPECT_EQ(try_datum(1), try_datum(second));
	drem_datum_delete(array, second);
	EXPECT_EQ(try_datum(1), nullptr);
	add(3);
	EXPECT_EQ(datum(1)->value, 3);
}

TEST_F(SaltedHandles, FreeingTheLastUsedSlotLowersTheExtentPastFreeSlots)
{
	std::vector<datum_handle> handles;
	for (int i = 0; i < 5; ++i) handles.push_back(add(i));
	for (int i : {1, 2, 3}) drem_datum_delete(array, handles[i]);
	// Slot 4 is still used, so the extent cannot drop yet, while first_free already names the
	// lowest of the three free slots.
	EXPECT_EQ(array->extent, 5);
	EXPECT_EQ(array->first_free, 1);

	drem_datum_delete(array, handles[4]);
	// The extent falls from 5 past the free slots 3, 2 and 1 and stops just after slot 0, which is
	// used.
	EXPECT_EQ(array->extent, 1);
	drem_datum_delete(array, handles[0]);
	EXPECT_EQ(array->extent, 0);
	EXPECT_EQ(array->first_free, 0);
	EXPECT_EQ(array->count, 0);
}

TEST_F(SaltedHandles, IdentifiersWrapBackTo0x8000After32768Allocations)
{
	add(1);
	// Deleting everything also restarts the salts: were the next one still 0x8001, the last pass
	// of the loop would not see 0x8000 + 32767 = 0xFFFF.
	drem_data_delete_all(array);
	EXPECT_EQ(array->count, 0);
	EXPECT_EQ(try_datum(0), nullptr);

	for (int i = 0; i < 32768; ++i)
	{
		datum_handle handle = drem_datum_new(array);
		if (i == 32767)
		{
			ASSERT_EQ(salt(handle), 0xFFFF);
		}
		drem_datum_delete(array, handle);
	}
	// The salt after 0xFFFF is 0x8000 and not zero, because a zero identifier would mark the new
	// element as free.
	EXPECT_EQ(salt(drem_datum_new(array)), 0x8000);
}

TEST_F(SaltedHandles, IterationSkipsFreeSlotsAndGivesFullHandles)
{
	std::vector<datum_handle> handles;
	for (int i = 0; i < 6; ++i) handles.push_back(add(i));
	drem_datum_delete(array, handles[0]);
	drem_datum_delete(array, handles[4]);

	drem_data_iterate(array, note_handle);
	EXPECT_EQ(iterated_handles, (std::vector<datum_handle>{handles[1], handles[2], handles[3], handles[5]}));
}

TEST_F(SaltedHandles, CompactingMovesUsedElementsToTheFrontWithTheirIdentifiers)
{
	std::vector<datum_handle> handles;
	for (int i = 0; i < 8; ++i) handles.push_back(add(10 * i));
	for (int i : {0, 2, 3, 5, 6}) drem_datum_delete(array, handles[i]);

	drem_data_compact(array);
	EXPECT_EQ(array->extent, 3);
	EXPECT_EQ(array->count, 3);
	EXPECT_EQ(array->first_free, 3);

	drem_data_iterate(array, note_handle);
	ASSERT_EQ(iterated_handles.size(), 3u);
	int kept[] = {1, 4, 7};
	for (int i = 0; i < 3; ++i)
	{
		EXPECT_EQ(slot(iterated_handles[i]), i);
		// Only the slot half of a handle changes: the element at 0x80040004 is now found at
		// 0x80040001.
		EXPECT_EQ(salt(iterated_handles[i]), salt(handles[kept[i]]));
		EXPECT_EQ(datum(iterated_handles[i])->value, 10 * kept[i]);
	}
	// Handles of moved elements are stale, whether their old slot is now free
	// or holds another element.
	for (int i : kept) EXPECT_EQ(try_datum(handles[i]), nullptr) << i;
	// The freed tail is zeroed: new elements start clean.
	datum_handle fresh = drem_datum_new(array);
	EXPECT_EQ(slot(fresh), 3);
	EXPECT_EQ(datum(fresh)->value, 0);
}

TEST_F(SaltedHandles, AppendedElementsKeepTheirIdentifiersAndOverflowIsSkipped)
{
	for (int i = 0; i < 7; ++i) add(i);
	test_datum source[] = {
		{int16_t(0x9000), 0, 900},
		// Not a used identifier: the element keeps the one it was given, so
		// it cannot look free while counted as used.
		{0, 0, 901},
		{int16_t(0xFFFF), 0, 902},
		{int16_t(0x9003), 0, 903},
	};
	// Seven elements are in use, so three of the four fit and the one with 0x9003 is dropped.
	drem_data_append(array, source, int16_t(number_of_elements(source)));

	EXPECT_EQ(array->count, TEST_CAPACITY);
	EXPECT_EQ(datum(int32_t(0x90000007))->value, 900);
	// Slot 7 used up 0x8007 before its identifier was replaced by 0x9000, so slot 8 was given
	// 0x8008.
	EXPECT_EQ(uint16_t(datum(8)->identifier), 0x8000 + 8);
	EXPECT_EQ(datum(8)->value, 901);
	EXPECT_EQ(datum(int32_t(0xFFFF0009))->value, 902);

	drem_data_iterate(array, note_handle);
	EXPECT_EQ(iterated_handles.size(), size_t(TEST_CAPACITY));
}

TEST_F(SaltedHandles, AnInvalidArrayRefusesUseUntilMadeValidAgain)
{
	add(5);
	drem_data_make_invalid(array);
	// The halting statement runs in a child process, so the parent's array is unchanged and the
	// test can go on.
	EXPECT_EXIT(drem_datum_new(array), testing::ExitedWithCode(255), "data->valid");
	drem_data_make_valid(array);
	EXPECT_EQ(array->count, 0);
	EXPECT_EQ(try_datum(0), nullptr);
}

TEST_F(SaltedHandles, MisuseHalts)
{
	datum_handle handle = add(1);
	drem_datum_delete(array, handle);

	EXPECT_EXIT(datum(handle), testing::ExitedWithCode(255),
		"test index #0 \\(0x80000000\\) \\(\\(nil\\)\\.#8\\) is unused or changed");
	EXPECT_EXIT(try_datum(TEST_CAPACITY), testing::ExitedWithCode(255), "test index #10 \\(0xa\\) not in \\[0,#10\\)");
	// The low half 0xFFFE is read as a signed index, -2, and fails the lower bound.
	EXPECT_EXIT(try_datum(int32_t(0x8000FFFE)), testing::ExitedWithCode(255),
		"test index #-2 \\(0x8000fffe\\) not in \\[0,#10\\)");
	EXPECT_EXIT(drem_datum_delete(array, handle), testing::ExitedWithCode(255), "is unused or changed");
	// The extent is spoiled in the child process alone, so TearDown still disposes of an intact
	// array.
	EXPECT_EXIT(
		{
			array->extent = TEST_CAPACITY + 1;
			drem_data_verify(array);
		},
		testing::ExitedWithCode(255), "test data array @0x[0-9a-f]+ is bad or not allocated");
	EXPECT_EXIT(
		drem_data_verify(nullptr), testing::ExitedWithCode(255), "data array @\\(nil\\) is bad or not allocated");
}

TEST_F(SaltedHandles, ShortMemoryGivesNoArrayAndLeavesACompactionUndone)
{
	for (int i = 0; i < 4; ++i) add(i);
	// Deletion accepts bare slot indexes too.
	drem_datum_delete(array, 0);
	drem_datum_delete(array, 2);

	// Room for neither a new array nor the compaction's scratch block.
	size_t previous_limit = set_platform_allocation_limit(size_t(TEST_CAPACITY) * sizeof(test_datum) - 1);
	EXPECT_EQ(new_drem_data_array("short", TEST_CAPACITY, sizeof(test_datum)), nullptr);
	drem_data_compact(array);
	// The limit covers the whole process, so it goes back before the remaining checks. The checks
	// made under it do not return early on failure.
	set_platform_allocation_limit(previous_limit);

	// A finished compaction would have brought the extent down to 2.
	EXPECT_EQ(array->extent, 4);
	EXPECT_EQ(array->count, 2);
	EXPECT_EQ(datum(1)->value, 1);
	EXPECT_EQ(datum(3)->value, 3);
}
