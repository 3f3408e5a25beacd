/*
 * Checks how a map's preload list is read, how a definition is read ahead of its real load, and
 * how dependency pairs are collected. Preload tags and widget records are put together as
 * big-endian bytes, written as tag files and read back through the engine. File-level counters
 * record how often the widget callbacks ran, and the fixture's SetUp resets them. The dependency
 * tests use no files: their fixture opens a list before a test and disposes it afterwards.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "engine/data/definitions.h"
#include "engine/data/dependencies.h"
#include "engine/data/preload_definitions.h"
#include "engine/data/engine_tag_fixture.h"
#include "expect_fatal.h"

// Declared outside the unnamed namespace so that vector's own comparison, which looks it up
// through the argument types, can find it.
static bool operator==(const preload_data &a, const preload_data &b)
{
	return a.first == b.first && a.second == b.second;
}

static bool operator==(const tag_reference &a, const tag_reference &b)
{
	return a.group_tag == b.group_tag && a.subgroup_tag == b.subgroup_tag;
}

namespace
{
// Appends the value high byte first: 0x01020304 becomes 1, 2, 3, 4. The shift works on the
// unsigned value, so -5 gives FF FF FF FB without shifting a negative number.
void put_word(std::vector<uint8_t> &bytes, int32_t value)
{
	for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(uint32_t(value) >> shift));
}

// A 'prel' tag: the header, the records as stored (at the header's offset
// when that lies past the header) and `padding` bytes after them (a bitmap
// list, say).
std::vector<uint8_t> stored_preload_tag(
	int32_t count, int32_t offset, int32_t size, const std::vector<preload_data> &records, int32_t padding = 0)
{
	std::vector<uint8_t> bytes;
	// Eight words make a header of 32 bytes, so an offset of 32 puts the records right behind it.
	// Count, offset and size are stored as given, whether or not they match the records that
	// follow, which lets a test describe a damaged list.
	for (int32_t word : {count, offset, size, 0, 0, 0, 0, 0}) put_word(bytes, word);
	// An offset of 48 adds 16 filler bytes. Offsets outside this range go into the header alone,
	// so a case with INT32_MAX does not build a file of that size.
	if (offset > 32 && offset < 4096) bytes.resize(size_t(offset), 0xEE);
	for (const preload_data &record : records)
	{
		put_word(bytes, record.first);
		put_word(bytes, record.second);
	}
	bytes.resize(bytes.size() + size_t(padding), 0xEE);
	return bytes;
}

// A group of the test's own: 8-byte records with a postprocess that counts.
struct widget_definition
{
	int32_t mass;
	int32_t charge;
};
const bs_data widget_definition_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, _bs_array_end};
int postprocessed = 0;
int bulk_reads = 0;
// What the bulk reader returns; false stands for data that did not come in.
bool bulk_result = true;

bool postprocess_widget(definition_group *, int32_t, tag_index, void *)
{
	postprocessed += 1;
	return true;
}

// Expects the record to be read and swapped before the bulk data is asked for: mass must already
// have its value in the machine's byte order.
bool read_widget_bulk_data(tag_index index, int32_t, void *definition, bool read_ahead)
{
	bulk_reads += 1;
	EXPECT_TRUE(read_ahead);
	EXPECT_NE(index, NONE);
	EXPECT_EQ(static_cast<widget_definition *>(definition)->mass, 0x01020304);
	return bulk_result;
}

class PreloadDefinitions : public EngineTagTest
{
  protected:
	definition_group widgets = {"widget", four_cc("obje"), 3, 4, sizeof(widget_definition), nullptr, postprocess_widget,
		nullptr, nullptr, widget_definition_bs_data, DEFINITION_GROUP_VERSION_CODE};

	void SetUp() override
	{
		EngineTagTest::SetUp();
		postprocessed = bulk_reads = 0;
		bulk_result = true;
		initialize_definition_groups();
		initialize_preload_definitions();
		// Registers the group without readying it for a map. A test that reads into it directly
		// has to do that first, while preload_definition does it itself.
		initialize_definition_group(&widgets);
	}

	void TearDown() override
	{
		// Takes the reader out again, so that a later test's preload does not call it.
		set_preload_bulk_data_reader(widgets.group_tag, nullptr);
		dispose_preload_definitions_for_map();
		EngineTagTest::TearDown();
	}

	// Writes one 8-byte record (mass 0x01020304, charge -5) and returns the id taken from the tag
	// file, which is what the load calls expect.
	tag write_widget(const char *name, int16_t version)
	{
		std::vector<uint8_t> bytes;
		put_word(bytes, 0x01020304);
		put_word(bytes, -5);
		return tag_file_get_subgroup_tag(write_tag(widgets.group_tag, name, bytes.data(), 8, version));
	}

	tag write_preload(const char *name, const std::vector<uint8_t> &bytes)
	{
		return tag_file_get_subgroup_tag(
			write_tag(PRELOAD_DEFINITION_GROUP_TAG, name, bytes.data(), int32_t(bytes.size()), 1));
	}

	std::vector<preload_data> loaded_records()
	{
		int32_t count = 0;
		const preload_data *records = get_preload_data(&count);
		// With a count of 0 the pointer is not used, so a list that was not loaded reads as an
		// empty vector.
		return count ? std::vector<preload_data>(records, records + count) : std::vector<preload_data>{};
	}
};
}

TEST_F(PreloadDefinitions, AMapsListIsReadInOrder)
{
	std::vector<preload_data> records = {{four_cc("mesh"), 7}, {four_cc(".256"), -1}, {0x7FFFFFFF, 0}};
	// Three records of 8 bytes fill 24, from byte 32 up to 56. The 16 bytes behind them must not
	// be taken for records.
	tag map = write_preload("lake", stored_preload_tag(3, 32, 24, records, 16));
	load_preload_data(map);
	EXPECT_EQ(get_pending_error(), _error_none);
	EXPECT_EQ(loaded_records(), records);

	// The next map's list replaces it; one without a list leaves none.
	dispose_preload_definitions_for_map();
	// The record starts at byte 48 here, so a loader that ignored the offset would read filler
	// instead of {1, 2}.
	load_preload_data(write_preload("hill", stored_preload_tag(1, 48, 8, {{1, 2}})));
	EXPECT_EQ(loaded_records(), (std::vector<preload_data>{{1, 2}}));
	dispose_preload_definitions_for_map();
	load_preload_data(four_cc("none"));
	EXPECT_TRUE(loaded_records().empty());
}

TEST_F(PreloadDefinitions, AMapWithoutAListOnlyReadiesTheGroup)
{
	definition_group *group = get_preload_definition_group();
	// NONE means the group is not ready for a map, 0 that it is ready but empty. Disposing brings
	// it back to NONE.
	EXPECT_EQ(group->count, NONE);
	load_preload_data(four_cc("none"));
	EXPECT_EQ(get_pending_error(), _error_none);
	EXPECT_TRUE(loaded_records().empty());
	EXPECT_EQ(group->count, 0);
	dispose_preload_definitions_for_map();
	EXPECT_EQ(group->count, NONE);
}

TEST_F(PreloadDefinitions, DamagedListsAreRefused)
{
	// Four records need 32 bytes but size says 24, although the padded file is long enough to hold
	// them. A size of 32 covers three records, yet it ends at byte 64 of a 56-byte file. The
	// negative size comes with a count of 0, so the count cannot give it away. The huge values
	// would wrap a 32-bit sum: 32 + INT32_MAX turns negative and would seem to lie inside the
	// file.
	struct
	{
		const char *name;
		int32_t count, offset, size, padding;
	} cases[] = {
		{"more records than bytes", 4, 32, 24, 8},
		{"past the end", 3, 32, 32, 0},
		{"negative count", -1, 32, 24, 0},
		{"negative offset", 3, -8, 24, 0},
		{"negative size", 0, 32, -8, 0},
		{"huge size", 3, 32, INT32_MAX, 0},
		{"huge offset", 3, INT32_MAX, 24, 0},
	};
	for (auto &test_case : cases)
	{
		SCOPED_TRACE(test_case.name);
		// Without this, the error checked below could be left over from the round before.
		clear_error();
		dispose_preload_definitions_for_map();
		tag map = write_preload("bad",
			stored_preload_tag(
				test_case.count, test_case.offset, test_case.size, {{1, 2}, {3, 4}, {5, 6}}, test_case.padding));
		load_preload_data(map);
		EXPECT_EQ(get_pending_error(), _error_data_corrupted);
		EXPECT_TRUE(logged("preload data for map bad is damaged"));
		EXPECT_TRUE(loaded_records().empty());
		// A damaged list leaves the group ready and empty, just as a map without a list does.
		EXPECT_EQ(get_preload_definition_group()->count, 0);
	}
}

TEST_F(PreloadDefinitions, ReadingAheadSkipsTheVersionStepAndPostprocess)
{
	initialize_definition_group_for_new_map(&widgets);
	tag id = write_widget("bolt", 2);
	int32_t index = read_definition_for_preload(&widgets, id);
	ASSERT_EQ(index, 0);
	EXPECT_EQ(get_pending_error(), _error_none);
	auto *widget = static_cast<widget_definition *>(get_definition(&widgets, index));
	EXPECT_EQ(widget->mass, 0x01020304);
	EXPECT_EQ(widget->charge, -5);
	EXPECT_EQ(postprocessed, 0);
	// A second read of the same id finds the slot already filled and returns it.
	EXPECT_EQ(read_definition_for_preload(&widgets, id), index);

	// The error tells the two failures apart: an id with no tag is a failed read, while the id
	// NONE counts as corrupted data.
	EXPECT_EQ(read_definition_for_preload(&widgets, four_cc("lost")), NONE);
	EXPECT_EQ(get_pending_error(), _error_file_system_read);
	EXPECT_TRUE(logged("couldn't read header for widget definition 'lost'."));
	clear_error();
	EXPECT_EQ(read_definition_for_preload(&widgets, tag(NONE)), NONE);
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
}

TEST_F(PreloadDefinitions, APreloadedDefinitionIsMarkedAndFinishedByItsLoad)
{
	// Not yet ready for the map: preloading readies it.
	tag id = write_widget("bolt", 3);
	preload_definition(&widgets, id);
	int32_t index = find_definition(&widgets, id);
	ASSERT_EQ(index, 0);
	EXPECT_TRUE(get_definition_flags(&widgets, index) & (1u << _definition_preloaded_bit));
	EXPECT_EQ(postprocessed, 0);
	// The real load finds the preloaded slot and runs the postprocess that reading ahead had put
	// off.
	EXPECT_EQ(load_definition(&widgets, id), index);
	EXPECT_EQ(postprocessed, 1);

	// With a bulk data reader, only a definition whose data came in is marked.
	set_preload_bulk_data_reader(widgets.group_tag, read_widget_bulk_data);
	preload_definition(&widgets, write_widget("nut", 3));
	EXPECT_EQ(bulk_reads, 1);
	EXPECT_TRUE(get_definition_flags(&widgets, 1) & (1u << _definition_preloaded_bit));
	bulk_result = false;
	// The definition still takes slot 2 when its bulk data fails; it is just left unmarked.
	preload_definition(&widgets, write_widget("gear", 3));
	EXPECT_EQ(bulk_reads, 2);
	EXPECT_FALSE(get_definition_flags(&widgets, 2) & (1u << _definition_preloaded_bit));
	dispose_definition_group_for_map(&widgets);
}

class DependencyList : public testing::Test
{
  protected:
	void SetUp() override
	{
		new_dependency_list();
	}
	void TearDown() override
	{
		dispose_dependency_list();
	}

	std::vector<tag_reference> listed()
	{
		return std::vector<tag_reference>(get_dependencies(), get_dependencies() + get_dependency_count());
	}
};

TEST_F(DependencyList, DistinctPairsInTheOrderAddedWithoutPreferences)
{
	// Five pairs go in and three stay: the 'pref' pair is skipped and the second mesh/lake is a
	// repeat. medi/lake stays, since a repeat has to match in both parts.
	add_dependency(four_cc("mesh"), four_cc("lake"));
	add_dependency(four_cc("pref"), four_cc("lake"));
	add_dependency(four_cc("medi"), four_cc("lake"));
	add_dependency(four_cc("mesh"), four_cc("lake"));
	add_dependency(four_cc(".256"), four_cc("tree"));
	EXPECT_EQ(listed(),
		(std::vector<tag_reference>{{four_cc("mesh"), four_cc("lake")}, {four_cc("medi"), four_cc("lake")},
			{four_cc(".256"), four_cc("tree")}}));
}

TEST_F(DependencyList, AFullListDropsFurtherPairs)
{
	// The subgroup differs for each pair, so none is dropped as a repeat. The loop adds one pair
	// more than fits, and the last one kept has n = MAXIMUM_DEPENDENCIES - 1.
	for (uint32_t n = 0; n < MAXIMUM_DEPENDENCIES + 1; ++n) add_dependency(four_cc("unit"), n);
	ASSERT_EQ(get_dependency_count(), MAXIMUM_DEPENDENCIES);
	EXPECT_EQ(listed().back().subgroup_tag, uint32_t(MAXIMUM_DEPENDENCIES - 1));
	// A new list starts empty.
	new_dependency_list();
	EXPECT_EQ(get_dependency_count(), 0);
}

// A plain TEST, because the DependencyList fixture would open a list first.
TEST(DependencyListDeath, UsingNoListStops)
{
	EXPECT_FATAL(add_dependency(four_cc("mesh"), four_cc("lake")), "globals.list");
	EXPECT_FATAL(dispose_dependency_list(), "globals.list");
}
