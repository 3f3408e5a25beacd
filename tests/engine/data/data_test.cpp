/*
 * Checks the rules of a data array: which slot and identifier a new record gets, how the counters
 * follow a deletion, and how records are found, appended, compacted and counted again. The fixture
 * allocates two arrays but initializes only widgets, because some tests need gadgets in its
 * allocated but unused state. A slot index may be reused, so the tests lean on the identifier
 * stored in each record to tell an old reference from a current one. Identifier 0 marks a free
 * slot.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cseries/cseries.h"
#include "engine/data/data.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "expect_fatal.h"
#include "test_support.h"

namespace
{
struct widget_datum
{
	int16_t identifier;
	int16_t value;
	int32_t weight;
};

class DataArray : public testing::Test
{
  protected:
	// Four slots of 8-byte records without globals. The small capacity lets a test fill the array
	// in a few calls.
	data_array widgets = {"widget", 0, 4, sizeof(widget_datum), 0};
	data_array gadgets = {"gadget", 0, 3, sizeof(widget_datum), 8};

	void SetUp() override
	{
		get_system_version();
		initialize_error_manager("scarwick");
		allocate_data_array(&widgets);
		allocate_data_array(&gadgets);
		initialize_data_array(&widgets);
	}
	void TearDown() override
	{
		invalidate_data_array(&widgets);
		invalidate_data_array(&gadgets);
		// Some tests leave a warning pending on purpose, and it must not reach the next test.
		clear_error();
	}

	widget_datum *widget(int32_t index)
	{
		return static_cast<widget_datum *>(get_datum(&widgets, index));
	}
	uint16_t identifier_of(int32_t index)
	{
		return uint16_t(widget(index)->identifier);
	}
};

// The iteration callback receives nothing but an index, so its results have to go into a global. A
// test must clear it before use.
std::vector<int32_t> visited;
void remember_index(int32_t index)
{
	visited.push_back(index);
}
}

TEST_F(DataArray, IdentifiersStartAt0x8000AndWrapPastZero)
{
	EXPECT_EQ(new_datum(&widgets), 0);
	EXPECT_EQ(identifier_of(0), 0x8000);
	EXPECT_EQ(new_datum(&widgets), 1);
	EXPECT_EQ(identifier_of(1), 0x8001);

	// Jumps to the end of the identifier range. Slot 2 takes 0xFFFF, and the next value goes back
	// to 0x8000 instead of 0, which would make a used slot look free.
	widgets.next_identifier = int16_t(0xFFFF);
	EXPECT_EQ(new_datum(&widgets), 2);
	EXPECT_EQ(identifier_of(2), 0xFFFF);
	EXPECT_EQ(new_datum(&widgets), 3);
	EXPECT_EQ(identifier_of(3), 0x8000);
}

TEST_F(DataArray, TheFullCycleReturnsTo0x8000AfterExactly32768Records)
{
	// The values 0x8000 to 0xFFFF make 32768 identifiers, so this loop uses each of them once.
	// Deleting straight away keeps slot 0 the lowest free one.
	for (int n = 0; n < 0x8000; ++n)
	{
		int32_t index = new_datum(&widgets);
		ASSERT_EQ(index, 0);
		delete_datum(&widgets, index);
	}
	EXPECT_EQ(new_datum(&widgets), 0);
	EXPECT_EQ(identifier_of(0), 0x8000);
}

TEST_F(DataArray, FullArrayRefusesWithoutChangingAnything)
{
	for (int n = 0; n < 4; ++n) ASSERT_EQ(new_datum(&widgets), n);
	data_array before = widgets;
	EXPECT_EQ(new_datum(&widgets), NONE);
	// The comparison takes in the counters, first_free_index and next_identifier, so a refused
	// call must not even use up an identifier.
	EXPECT_EQ(std::memcmp(&before, &widgets, sizeof(before)), 0);
}

TEST_F(DataArray, NewRecordsAreZeroedAndTakeTheLowestFreeSlot)
{
	for (int n = 0; n < 3; ++n) widget(new_datum(&widgets))->value = int16_t(100 + n);
	delete_datum(&widgets, 1);
	EXPECT_EQ(widgets.first_free_index, 1);
	ASSERT_EQ(new_datum(&widgets), 1);
	// The slot held 101 before it was deleted, so a 0 here shows that the old contents were
	// cleared.
	EXPECT_EQ(widget(1)->value, 0);
	EXPECT_EQ(widgets.actual_count, 3);
}

TEST_F(DataArray, DeletingTheLastRecordLowersCountPastTrailingFreeSlots)
{
	for (int n = 0; n < 4; ++n) new_datum(&widgets);
	delete_datum(&widgets, 1);
	delete_datum(&widgets, 2);
	EXPECT_EQ(widgets.count, 4);
	// Slot 3 was the last used one. Count walks back over the free slots 2 and 1 and stops just
	// after slot 0, going from 4 to 1 in one step.
	delete_datum(&widgets, 3);
	EXPECT_EQ(widgets.count, 1);
	delete_datum(&widgets, 0);
	EXPECT_EQ(widgets.count, 0);
	EXPECT_EQ(widgets.actual_count, 0);
}

TEST_F(DataArray, StalePairsAreRefusedOnceTheSlotIsReused)
{
	int32_t index = new_datum(&widgets);
	int16_t old_identifier = widget(index)->identifier;
	EXPECT_EQ(get_datum_with_identifier(&widgets, index, old_identifier), widget(index));

	delete_datum(&widgets, index);
	EXPECT_EQ(get_datum_with_identifier(&widgets, index, old_identifier), nullptr);
	EXPECT_EQ(get_datum_with_identifier(&widgets, index, 0), nullptr) << "a free slot matches nothing";
	EXPECT_EQ(get_datum_if_used(&widgets, index), nullptr);

	ASSERT_EQ(new_datum(&widgets), index);
	// The slot is the same but its identifier has moved on from 0x8000 to 0x8001, which is what
	// exposes the old pair.
	EXPECT_NE(widget(index)->identifier, old_identifier);
	EXPECT_EQ(get_datum_with_identifier(&widgets, index, old_identifier), nullptr);
	// Identifiers are compared as 16-bit values, however the caller holds them.
	EXPECT_EQ(get_datum_with_identifier(&widgets, index, uint16_t(widget(index)->identifier)), widget(index));
}

TEST_F(DataArray, IterationVisitsUsedSlotsInOrder)
{
	visited.clear();
	iterate_data_array(&widgets, remember_index);
	EXPECT_TRUE(visited.empty());

	for (int n = 0; n < 4; ++n) new_datum(&widgets);
	delete_datum(&widgets, 2);
	iterate_data_array(&widgets, remember_index);
	EXPECT_EQ(visited, (std::vector<int32_t>{0, 1, 3}));
}

TEST_F(DataArray, SetIdentifierResolvesDuplicatesWithTheNextIdentifier)
{
	new_datum(&widgets);
	new_datum(&widgets);
	int16_t first = widget(0)->identifier;

	set_datum_identifier(&widgets, 1, 0);
	EXPECT_EQ(identifier_of(1), 0x8001) << "identifier 0 changes nothing";

	set_datum_identifier(&widgets, 1, 1234);
	EXPECT_EQ(widget(1)->identifier, 1234);

	set_datum_identifier(&widgets, 1, first);
	EXPECT_EQ(widget(1)->identifier, widgets.next_identifier);
	EXPECT_EQ(get_pending_error(), _error_warning);
	// The log prints the identifier as a signed 16-bit number, so 0x8000 appears as -32768.
	EXPECT_NE(read_whole_file(LOG_FILE_NAME).find("widget index #0 already has identifier #-32768 (can't change #1)"),
		std::string::npos);
}

TEST_F(DataArray, CompactingKeepsOrderAndIdentifiers)
{
	for (int n = 0; n < 3; ++n) widget(new_datum(&widgets))->value = int16_t(10 + n);
	int16_t third = widget(2)->identifier;
	delete_datum(&widgets, 1);

	// The record in slot 2 moves down into the hole at slot 1. Its identifier goes with it but its
	// index does not, so an index kept from before the call may now name another record or a free
	// slot.
	compact_data_array(&widgets);
	EXPECT_EQ(widgets.count, 2);
	EXPECT_EQ(widgets.actual_count, 2);
	EXPECT_EQ(widgets.first_free_index, 2);
	EXPECT_EQ(widget(0)->value, 10);
	EXPECT_EQ(widget(1)->value, 12);
	EXPECT_EQ(widget(1)->identifier, third);
	EXPECT_EQ(get_datum_if_used(&widgets, 2), nullptr);
}

TEST_F(DataArray, AppendKeepsStoredIdentifiersAndRaisesTheNextOne)
{
	// Identifiers are ordered as signed values: -1 is higher than 0x8000, which is -32768.
	widget_datum last = {int16_t(0xFFFF), 1, 0};
	append_datums(&widgets, &last, 1);
	EXPECT_EQ(widget(0)->identifier, int16_t(0xFFFF));
	// 0xFFFF (-1) is above every identifier handed out, and its successor wraps.
	EXPECT_EQ(uint16_t(widgets.next_identifier), 0x8000);

	// 0x1234 is positive and so above 0x8000, which raises the next identifier to 0x1235. The
	// second record stores 0, so its slot keeps that 0x1235 and the next one becomes 0x1236.
	widget_datum records[2] = {{0x1234, 2, 0}, {0, 3, 0}};
	append_datums(&widgets, records, 2);
	EXPECT_EQ(widget(1)->identifier, 0x1234);
	// A record stored without an identifier keeps the one its slot was given.
	EXPECT_EQ(widget(2)->identifier, 0x1235);
	EXPECT_EQ(widget(2)->value, 3);
	EXPECT_EQ(widgets.next_identifier, 0x1236);
	EXPECT_EQ(widgets.actual_count, 3);
}

TEST_F(DataArray, AppendRenumbersIdentifiersThatClash)
{
	widget(new_datum(&widgets))->value = 1;
	int16_t existing = widget(0)->identifier;
	// One clashes with the slot already there, the next two with each other.
	widget_datum records[3] = {{existing, 2, 0}, {0x2000, 3, 0}, {0x2000, 4, 0}};
	append_datums(&widgets, records, 3);
	ASSERT_EQ(widgets.actual_count, 4);
	EXPECT_EQ(widget(0)->identifier, existing);
	EXPECT_EQ(widget(2)->identifier, 0x2000);
	std::vector<int16_t> identifiers;
	for (int index = 0; index < 4; ++index) identifiers.push_back(widget(index)->identifier);
	// Sorting brings equal values together, so adjacent_find returns end only when no identifier
	// occurs twice.
	std::sort(identifiers.begin(), identifiers.end());
	EXPECT_EQ(std::adjacent_find(identifiers.begin(), identifiers.end()), identifiers.end())
		<< "every slot holds an identifier of its own";
	for (int index = 0; index < 4; ++index)
		EXPECT_EQ(get_datum_with_identifier(&widgets, index, widget(index)->identifier), widget(index));
}

TEST_F(DataArray, AppendDropsWhatDoesNotFit)
{
	std::vector<widget_datum> records;
	for (int n = 0; n < 6; ++n) records.push_back({int16_t(100 + n), int16_t(n), 0});
	append_datums(&widgets, records.data(), 6);
	EXPECT_EQ(widgets.actual_count, 4);
	// Records 100 to 103 fill the four slots, and 104 and 105 are dropped.
	EXPECT_EQ(widget(3)->identifier, 103);
}

TEST_F(DataArray, InvalidateLeavesSlotsAndRecountReadsThemAgain)
{
	for (int n = 0; n < 3; ++n) widget(new_datum(&widgets))->value = int16_t(n + 1);
	delete_datum(&widgets, 2);
	widgets.count = 3; // as if a stale slot were beyond the last used one
	invalidate_data_array(&widgets);
	// Count becomes NONE, yet the slots keep their bytes, and that is what lets the recount below
	// rebuild the counters from them.
	EXPECT_EQ(widgets.count, NONE);
	EXPECT_EQ(get_cached_data_array_count(), 0);

	recount_data_array(&widgets);
	EXPECT_EQ(widgets.count, 2);
	EXPECT_EQ(widget(1)->value, 2);
	EXPECT_EQ(get_cached_data_array_count(), 0) << "a recounted array does not rejoin the list";
	// Initializing demands a count of NONE, and the recount has set it to 2, so the array must be
	// invalidated first.
	invalidate_data_array(&widgets);
	initialize_data_array(&widgets);
}

TEST_F(DataArray, TheCachedListKeepsInitializationOrder)
{
	initialize_data_array(&gadgets);
	ASSERT_EQ(get_cached_data_array_count(), 2);
	EXPECT_EQ(get_cached_data_array(0), &widgets);
	EXPECT_EQ(get_cached_data_array(1), &gadgets);
	invalidate_data_array(&widgets);
	// Removing the first entry moves the later one down, so a position in the list is not a
	// lasting handle.
	ASSERT_EQ(get_cached_data_array_count(), 1);
	EXPECT_EQ(get_cached_data_array(0), &gadgets);
}

TEST_F(DataArray, CrcCoversTheUsedRange)
{
	new_datum(&widgets);
	uint32_t one = calculate_data_array_crc(&widgets);
	widget(new_datum(&widgets))->value = 7;
	EXPECT_NE(calculate_data_array_crc(&widgets), one);
	delete_datum(&widgets, 1);
	// The deletion lowers count back to 1, which takes slot 1 out of the range. The next
	// identifier has advanced meanwhile, so the equal result also shows that it is not part of the
	// sum.
	EXPECT_EQ(calculate_data_array_crc(&widgets), one);
}

TEST_F(DataArray, MisuseHalts)
{
	new_datum(&widgets);
	// The expected texts are regular expressions, hence the escaped brackets. Indexes 4 and -1 are
	// out of range, while 2 is in range but names a free slot.
	EXPECT_FATAL(get_datum(&widgets, 4), "widget_index #4 not in \\[0,#4\\)");
	EXPECT_FATAL(get_datum(&widgets, -1), "widget_index #-1 not in \\[0,#4\\)");
	EXPECT_FATAL(get_datum(&widgets, 2), "widget_index #2 \\(0x[0-9a-f]+\\.#8\\) is unused");
	EXPECT_FATAL(delete_datum(&widgets, 2), "widget_index #2 \\(0x[0-9a-f]+\\.#8\\) is unused");
	EXPECT_FATAL(get_datum_if_used(&gadgets, 0), "gadget data not allocated \\(0x[0-9a-f]+\\) or count==NONE \\(-1\\)");
	EXPECT_FATAL(get_data_array_globals(&widgets), "widget data has no globals, genius");
	EXPECT_FATAL(initialize_data_array(&widgets), "data->data && data->count==NONE");
	// More used records than the four slots can hold, which new_datum must notice before it
	// touches a slot. The true value is put back below for the teardown.
	widgets.actual_count = 5;
	EXPECT_FATAL(new_datum(&widgets), "widget data array @0x[0-9a-f]+ is bad");
	widgets.actual_count = 1;
}

TEST_F(DataArray, GlobalsBelongToArraysInUse)
{
	initialize_data_array(&gadgets);
	ASSERT_NE(get_data_array_globals(&gadgets), nullptr);
	EXPECT_EQ(get_data_array_globals(&gadgets), gadgets.globals);
}

TEST(DataArrayDeclaration, NameMustFitItsField)
{
	data_array long_name = {"fifteen letters", 0, 1, 2, 0};
	// The fifteen characters leave name[15] for the terminator, so the name fits until this byte
	// is overwritten.
	long_name.name[15] = 'x'; // no terminator left
	EXPECT_FATAL(allocate_data_array(&long_name), "strlen\\(data->name\\)<DATUM_NAME_LENGTH");
}
