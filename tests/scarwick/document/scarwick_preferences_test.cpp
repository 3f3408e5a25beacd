// The editor's preferences record: its defaults, its stored bytes and its
// round trip through the 'pref' tag "scarwick".
#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <vector>

#include "engine/data/engine_tag_fixture.h"
#include "scarwick/document/scarwick_preferences.h"
#include "scarwick/scarwick_shell.h"

namespace
{
const tag PREFERENCES_GROUP = four_cc("pref");

// Joins width bytes with the most significant first, so FF FF F8 00 gives 0xFFFFF800. The width
// may be at most 4, and a 2-byte field is not sign-extended. The caller must make sure that offset
// + width stays inside the bytes.
uint32_t big_endian_word(const std::vector<uint8_t> &bytes, size_t offset, size_t width)
{
	uint32_t value = 0;
	for (size_t i = 0; i < width; ++i) value = (value << 8) | bytes[offset + i];
	return value;
}

// Looks for the record under the tag made from its name, then by searching the group for the name
// itself, so the test does not depend on which id the store gave it. An empty vector means that it
// was not found or could not be read.
std::vector<uint8_t> stored_bytes(void)
{
	tag_index index = tag_file_find(PREFERENCES_GROUP, string_to_tag(SCARWICK_PREFERENCES_NAME));
	if (index == NONE)
	{
		tag_file_info filter;
		tag_file_initialize_filter(&filter);
		copy_tag_name(filter.name, SCARWICK_PREFERENCES_NAME);
		filter.group_tag = PREFERENCES_GROUP;
		if (tag_file_search(&filter, &index, 1) != 1) return {};
	}
	std::vector<uint8_t> bytes(size_t(tag_file_get_size(index)));
	if (!tag_file_read(index, 0, int32_t(bytes.size()), bytes.data())) return {};
	return bytes;
}
}

class ScarwickPreferencesStore : public EngineTagTest
{
  protected:
	void TearDown() override
	{
		// The loaded record outlives a single test, so it is dropped before the base class tears
		// down the tag store; otherwise the next test could start with this one's values.
		dispose_preferences(get_scarwick_preferences_definition());
		EngineTagTest::TearDown();
	}
};

TEST(ScarwickPreferencesRecord, TheDescriptorMeasuresTheRecord)
{
	// No record is passed, just the descriptor, which has to add up to the declared size. A field
	// added to the structure but not to the descriptor, or the reverse, would otherwise misplace
	// the stored bytes.
	int32_t size = 0, code_count = 0;
	byte_swap_bs_array("scarwick preferences", nullptr, scarwick_preferences_bs_data, &size, &code_count);
	EXPECT_EQ(size, SCARWICK_PREFERENCES_SIZE);
}

TEST_F(ScarwickPreferencesStore, AFirstStartGivesTheDefaults)
{
	ASSERT_TRUE(load_scarwick_preferences());
	const scarwick_preferences *preferences = get_scarwick_preferences();
	ASSERT_TRUE(preferences);
	struct flag_case
	{
		const char *tool;
		uint16_t flags, expected;
	};
	// The flags are bit sets: 7 has the three lowest bits on, 3 the two lowest and 1 the lowest
	// alone.
	const flag_case flags[] = {
		{"sound source", preferences->sound_source_tool_flags, 7},
		{"unit", preferences->unit_tool_flags, 1},
		{"scenery", preferences->scenery_tool_flags, 1},
		{"model", preferences->model_tool_flags, 3},
		{"model animation", preferences->model_animation_tool_flags, 3},
	};
	for (const flag_case &one : flags) EXPECT_EQ(one.flags, one.expected) << one.tool;
	const height_painter_preferences &height = preferences->height_painter;
	EXPECT_EQ(height.join_strokes, 1);
	EXPECT_EQ(height.brush_type, 0);
	EXPECT_EQ(height.radius, 2.5f);
	EXPECT_EQ(height.feather, 2.5f);
	// Compared by its bits because the default is the float nearest to 1/12, which has no exact
	// decimal form to write here.
	EXPECT_EQ(std::bit_cast<uint32_t>(height.raise_rate), 0x3DAAAAABu);
	EXPECT_EQ(height.filter_effect_rate, 1.0f);
	EXPECT_EQ(height.elevation_adjustment, 1.0f);
	EXPECT_EQ(height.smoothing_radius, 3.0f);
	EXPECT_EQ(height.noise, 0.5f);
	EXPECT_EQ(preferences->terrain_painter.join_strokes, 1);
	EXPECT_EQ(preferences->terrain_painter.radius, 2.5f);
	EXPECT_EQ(preferences->displacement_lower_bound, -1536);
	EXPECT_EQ(preferences->displacement_upper_bound, 1536);
}

TEST_F(ScarwickPreferencesStore, ASavedRecordIsStoredBigEndianAndReadBackAsItWas)
{
	ASSERT_TRUE(load_scarwick_preferences());
	scarwick_preferences *preferences = get_scarwick_preferences();
	// All flags 0 is kept as it is: nothing checks a stored record further.
	preferences->sound_source_tool_flags = 0;
	preferences->model_tool_flags = 0;
	preferences->height_painter.radius = 7.25f;
	preferences->terrain_painter.brush_type = 3;
	preferences->displacement_lower_bound = -2048;
	// The copy must be taken before saving, because saving also releases the record: the getter
	// returns null right afterwards.
	scarwick_preferences saved = *preferences;
	save_scarwick_preferences();
	EXPECT_FALSE(get_scarwick_preferences());

	std::vector<uint8_t> bytes = stored_bytes();
	ASSERT_EQ(bytes.size(), size_t(SCARWICK_PREFERENCES_SIZE));
	struct field_case
	{
		size_t offset, width;
		uint32_t expected;
	};
	// Changed and default fields are mixed, so a shifted offset or a missed byte swap shows up.
	// Offset 72 holds -2048 as 0xFFFFF800 and offset 76 the untouched 1536, while offsets 24 and
	// 68 tell the two painters' radii apart, 7.25 and 2.5.
	const field_case fields[] = {
		{0, 2, 0},
		{2, 2, 1},
		{6, 2, 0},
		{8, 2, 3},
		{12, 4, 1},
		{24, 4, std::bit_cast<uint32_t>(7.25f)},
		{32, 4, 0x3DAAAAAB},
		{56, 4, std::bit_cast<uint32_t>(0.5f)},
		{64, 2, 3},
		{68, 4, std::bit_cast<uint32_t>(2.5f)},
		{72, 4, uint32_t(-2048)},
		{76, 4, 1536},
	};
	for (const field_case &one : fields)
		EXPECT_EQ(big_endian_word(bytes, one.offset, one.width), one.expected) << one.offset;

	ASSERT_TRUE(load_scarwick_preferences());
	// Compares the whole record, so fields missing from the table above are covered by the round
	// trip too.
	EXPECT_EQ(std::memcmp(get_scarwick_preferences(), &saved, sizeof(saved)), 0);
}

TEST_F(ScarwickPreferencesStore, AStoredRecordOfAnotherVersionOrSizeGivesTheDefaults)
{
	struct stored_case
	{
		int16_t version;
		int32_t size;
	};
	// Each row breaks one condition: the first two have the right size with a version other than
	// 1, the last two have version 1 but are 4 bytes short or long.
	const stored_case cases[] = {{2, SCARWICK_PREFERENCES_SIZE}, {0, SCARWICK_PREFERENCES_SIZE}, {1, 76}, {1, 84}};
	for (const stored_case &one : cases)
	{
		SCOPED_TRACE(testing::Message() << "version " << one.version << ", size " << one.size);
		// Filled with 0x11 so that a record wrongly accepted would show flags of 0x1111 instead of
		// the default 7.
		std::vector<uint8_t> bytes(size_t(one.size), 0x11);
		tag_index index = tag_file_create(PREFERENCES_GROUP, SCARWICK_PREFERENCES_NAME, one.version);
		ASSERT_NE(index, NONE);
		ASSERT_TRUE(tag_file_replace_data(&index, one.version, one.size, bytes.data()));
		ASSERT_TRUE(load_scarwick_preferences());
		EXPECT_EQ(get_scarwick_preferences()->sound_source_tool_flags, 7);
		EXPECT_EQ(get_scarwick_preferences()->displacement_upper_bound, 1536);
		// Without this the next row could find the defaults still loaded and pass without its own
		// stored record being looked at.
		dispose_preferences(get_scarwick_preferences_definition());
	}
}

TEST_F(ScarwickPreferencesStore, TheActivePainterTakesItsBlock)
{
	// These are static because the lambdas below become plain function pointers and so cannot
	// capture locals. They are then set to 0 by assignment, since a static keeps its value if the
	// test is run again in the same process.
	static int16_t height_calls, terrain_calls;
	static float radius_seen;
	height_calls = terrain_calls = 0;
	static const painter_preferences_procedures painters = {[](const height_painter_preferences *preferences)
		{
			height_calls += 1;
			radius_seen = preferences->radius;
		},
		[](const terrain_painter_preferences *) { terrain_calls += 1; }};
	install_painter_preferences_procedures(&painters);
	static int16_t tool;
	// The procedure reads the variable at each call, so the loop can switch the active tool
	// without installing anything again.
	static const mesh_tool_procedures tools = {[] { return tool; }, nullptr, nullptr};
	install_mesh_tool_procedures(&tools);
	ASSERT_TRUE(load_scarwick_preferences());
	get_scarwick_preferences()->height_painter.radius = 4.0f;
	// The expected counts are running totals: tool 2 calls the height painter once, tool 9 then
	// adds one terrain call, and tools 0 and 5 add nothing.
	const std::pair<int16_t, std::pair<int, int>> cases[] = {{2, {1, 0}}, {9, {1, 1}}, {0, {1, 1}}, {5, {1, 1}}};
	for (const auto &[active, calls] : cases)
	{
		tool = active;
		apply_scarwick_preferences();
		EXPECT_EQ(height_calls, calls.first) << active;
		EXPECT_EQ(terrain_calls, calls.second) << active;
	}
	EXPECT_EQ(radius_seen, 4.0f);
	// The installed tables are global, so they are taken out again to keep later tests from
	// calling these counters.
	install_mesh_tool_procedures(nullptr);
	install_painter_preferences_procedures(nullptr);
}
