/*
 * Exercises the marker list of a small 2 by 2 map and the palette its markers refer to. Helpers
 * fill in markers and palette entries and store a list in the mesh; the tests then call functions
 * that work on that stored list and read it back. Identifiers and palette indices both count
 * within a type, so equal values under different types don't clash. The byte swapping tests work
 * on arrays of their own instead.
 */
#include <gtest/gtest.h>

#include <vector>

#include "expect_fatal.h"
#include "engine/map/mesh_fixture.h"

namespace
{
class Markers : public MeshTest
{
  protected:
	void SetUp() override
	{
		MeshTest::SetUp();
		ASSERT_TRUE(open_map(new_map("markers", 2, 2)));
	}

	// The struct is cleared first so that fields not set below have a known value when lists are
	// compared with memcmp. The three coordinates differ, unless x is 0, so mixed-up axes would
	// show.
	static marker_data marker(int16_t type, int16_t identifier, int16_t palette_index = 0, int32_t x = 0)
	{
		marker_data result;
		std::memset(&result, 0, sizeof(result));
		result.type = type;
		result.identifier = identifier;
		result.palette_index = palette_index;
		result.location = {x, 2 * x, -x};
		result.object_index = result.object_identifier = int16_t(NONE);
		return result;
	}

	static marker_palette_entry entry(int16_t type, tag definition_tag)
	{
		marker_palette_entry result;
		std::memset(&result, 0, sizeof(result));
		result.type = type;
		result.definition_tag = definition_tag;
		// Stale on purpose: the placement test expects these two to be reset to 0 and NONE.
		result.instance_count = 5;
		result.definition_index = 3;
		return result;
	}

	// ASSERT_TRUE returns from the function it stands in, so this has to be void, and a failure
	// here doesn't stop the calling test.
	static void set_markers(const std::vector<marker_data> &markers)
	{
		ASSERT_TRUE(set_mesh_markers(markers.data(), int32_t(markers.size())));
	}

	static std::vector<int16_t> identifiers(void)
	{
		int32_t count;
		const marker_data *markers = get_mesh_markers(&count);
		std::vector<int16_t> result;
		for (int32_t i = 0; i < count; ++i) result.push_back(markers[i].identifier);
		return result;
	}
};

TEST_F(Markers, IdentifiersStayUniqueWithinAType)
{
	// Scenery already has 1000 and 1002, so its three zeros become 1001, 1003 and 1004 in list
	// order. Units count separately, so theirs becomes 1000, and the 7 is kept although it lies
	// below the numbers handed out.
	set_markers({marker(_marker_scenery, 0), marker(_marker_scenery, 0), marker(_marker_scenery, 1000),
		marker(_marker_unit, 0), marker(_marker_scenery, 1002), marker(_marker_scenery, 0), marker(_marker_unit, 7)});
	assign_marker_identifiers();
	EXPECT_EQ(identifiers(), (std::vector<int16_t>{1001, 1003, 1000, 1000, 1002, 1004, 7}));
	// Assigned identifiers are kept.
	assign_marker_identifiers();
	EXPECT_EQ(identifiers(), (std::vector<int16_t>{1001, 1003, 1000, 1000, 1002, 1004, 7}));
}

TEST_F(Markers, FindingReturnsTheFirstInListOrder)
{
	std::vector<marker_data> markers = {
		marker(_marker_unit, 1000, 0, 1), marker(_marker_scenery, 1000, 0, 2), marker(_marker_scenery, 1000, 0, 3)};
	// The two scenery markers share identifier and object, so only their order can decide between
	// them.
	markers[1].object_index = 12;
	markers[2].object_index = 12;
	set_markers(markers);
	EXPECT_EQ(find_marker(_marker_scenery, 1000)->location.x, 2);
	EXPECT_EQ(find_marker(_marker_unit, 1000)->location.x, 1);
	EXPECT_EQ(find_marker(_marker_model, 1000), nullptr);
	EXPECT_EQ(find_marker_by_instance(_marker_scenery, 12)->location.x, 2);
	EXPECT_EQ(find_marker_by_instance(_marker_unit, 12), nullptr);
}

TEST_F(Markers, SortingGroupsByTypeHighestFirstAndKeepsOrder)
{
	// Identifiers number the markers of a type in the order given, so a sort that isn't stable
	// would show as, say, 1, 3, 2 within type 1.
	set_markers({marker(1, 1), marker(6, 1), marker(1, 2), marker(11, 1), marker(1, 3), marker(6, 2), marker(0, 1)});
	sort_markers();
	int32_t count;
	const marker_data *markers = get_mesh_markers(&count);
	const int16_t types[] = {11, 6, 6, 1, 1, 1, 0}, ids[] = {1, 1, 2, 1, 2, 3, 1};
	for (int32_t i = 0; i < count; ++i)
	{
		EXPECT_EQ(markers[i].type, types[i]) << i;
		EXPECT_EQ(markers[i].identifier, ids[i]) << i;
	}
}

TEST_F(Markers, SwappingForWritingThenReadingRestoresTheList)
{
	std::vector<marker_data> markers = {marker(_marker_sound_source, 1000, 1, 70000),
		marker(_marker_model, 1001, 2, -5), marker(_marker_scenery, 1002, 3, 123456)};
	for (size_t i = 0; i < markers.size(); ++i)
	{
		// Neighbouring bytes differ in these values, so a swap missing on one side would change
		// them: 0x1234 would come back as 0x3412.
		markers[i].flags = 0x80000001u + uint32_t(i);
		for (int b = 0; b < SIZEOF_MARKER_USER_DATA; ++b) markers[i].user_data[b] = uint8_t(17 * b + i);
		markers[i].placement[0] = int16_t(0x1234 + i);
	}
	std::vector<marker_data> copy = markers;
	byte_swap_markers_for_writing(copy.data(), int32_t(copy.size()));
	// Big-endian on disk: the type's high byte first; the sound's volume swapped,
	// the rest of its user data not.
	const auto *bytes = reinterpret_cast<const uint8_t *>(copy.data());
	EXPECT_EQ(bytes[4], 0);
	EXPECT_EQ(bytes[5], _marker_sound_source);
	// User data starts at byte 36. Its first two bytes have changed places, while the third is
	// still at 38.
	EXPECT_EQ(bytes[36], markers[0].user_data[1]);
	EXPECT_EQ(bytes[38], markers[0].user_data[2]);
	EXPECT_TRUE(byte_swap_markers(copy.data(), int32_t(copy.size())));
	EXPECT_EQ(std::memcmp(copy.data(), markers.data(), sizeof(marker_data) * markers.size()), 0);

	std::vector<marker_palette_entry> palette = {entry(3, four_cc("unit")), entry(6, four_cc("mode"))};
	std::vector<marker_palette_entry> palette_copy = palette;
	// One function serves both directions here, since swapping twice gives the original back.
	byte_swap_marker_palette(palette_copy.data(), 2);
	EXPECT_EQ(reinterpret_cast<const uint8_t *>(palette_copy.data())[4], 'u');
	byte_swap_marker_palette(palette_copy.data(), 2);
	EXPECT_EQ(std::memcmp(palette_copy.data(), palette.data(), sizeof(marker_palette_entry) * 2), 0);
}

TEST_F(Markers, ReadingRefusesATypeOutOfRange)
{
	marker_data bad = marker(_marker_scenery, 1);
	byte_swap_markers_for_writing(&bad, 1);
	// After the swap for writing, byte 5 is the low byte of the type, so this makes it 12, the
	// first value out of range.
	reinterpret_cast<uint8_t *>(&bad)[5] = NUMBER_OF_MARKER_TYPES;
	EXPECT_FALSE(byte_swap_markers(&bad, 1));
}

TEST_F(Markers, PaletteEntriesByTypeAndIterators)
{
	const marker_palette_entry palette[] = {
		entry(1, four_cc("tree")), entry(3, four_cc("wolf")), entry(1, four_cc("rock")), entry(1, four_cc("tree"))};
	ASSERT_TRUE(set_mesh_marker_palette(palette, 4));
	// Type 1 stands at positions 0, 2 and 3. Its index 1 is therefore the rock at position 2, and
	// index 3 is past its end.
	EXPECT_EQ(count_marker_palette_entries(1), 3);
	EXPECT_EQ(get_marker_palette_entry(1, 1)->definition_tag, four_cc("rock"));
	EXPECT_EQ(get_marker_palette_entry(3, 0)->definition_tag, four_cc("wolf"));
	EXPECT_EQ(get_marker_palette_entry(1, 3), nullptr);
	EXPECT_EQ(get_marker_palette_entry(6, 0), nullptr);

	marker_palette_iterator iterator;
	marker_palette_iterator_new(&iterator, 1, four_cc("tree"));
	std::vector<int16_t> positions;
	while (marker_palette_iterator_next(&iterator)) positions.push_back(iterator.palette_index);
	// These are places within the type; in the whole palette the two trees stand at 0 and 3.
	EXPECT_EQ(positions, (std::vector<int16_t>{0, 2}));

	set_markers({marker(1, 1, 0), marker(3, 2, 0), marker(1, 3, 2), marker(1, 4, 0)});
	marker_iterator markers;
	marker_iterator_new(&markers, 1, 0, int16_t(NONE));
	std::vector<int16_t> found;
	while (marker_data *next = marker_iterator_next(&markers)) found.push_back(next->identifier);
	EXPECT_EQ(found, (std::vector<int16_t>{1, 4}));
	// Running off the end leaves the index on the last marker found.
	EXPECT_EQ(markers.index, 3);
	marker_data *list;
	// The whole list is returned whatever the type: no type has more than three markers here.
	EXPECT_EQ(get_markers(_marker_unit, &list), 4);
}

TEST_F(Markers, PlacementResetsRunTimeFieldsAndWarnsForUnusedTypes)
{
	const marker_palette_entry palette[] = {
		entry(_marker_scenery, four_cc("tree")), entry(_marker_unused_2, four_cc("junk"))};
	ASSERT_TRUE(set_mesh_marker_palette(palette, 2));
	std::vector<marker_data> markers = {marker(_marker_scenery, 0), marker(_marker_unused_2, 0)};
	markers[0].object_index = 44;
	set_markers(markers);
	initialize_markers_for_new_map();
	int32_t count;
	marker_palette_entry *entries = get_mesh_marker_palette(&count);
	EXPECT_EQ(entries[0].instance_count, 0);
	EXPECT_EQ(entries[0].definition_index, NONE);

	// Drops anything left pending so far, so the warning checked below must come from
	// place_markers.
	clear_error();
	place_markers();
	// The unused type's entry cannot be resolved: a warning, and nothing made.
	EXPECT_TRUE(logged("'Unused' marker type can't be used for 'addition'"));
	EXPECT_EQ(get_pending_error(), _error_warning);
	marker_data *list = get_mesh_markers(&count);
	EXPECT_EQ(list[0].object_index, NONE);
	EXPECT_EQ(list[1].object_index, NONE);
	// A marker gets its identifier even when no object could be made for it.
	EXPECT_EQ(list[1].identifier, FIRST_MARKER_IDENTIFIER);

	clear_error();
	delete_marker_instance(&list[1]);
	EXPECT_TRUE(logged("'Unused' marker type can't be used for 'destructor'"));
}

TEST_F(Markers, TypeTable)
{
	EXPECT_STREQ(get_marker_type_name(_marker_sound_source), "Sound Source");
	EXPECT_EQ(get_marker_type_group_tag(_marker_model), four_cc("mode"));
	EXPECT_EQ(get_marker_type_group_tag(_marker_observer), tag(NONE));
	EXPECT_STREQ(get_marker_type_name(_marker_model_animation), "model animation");
	// The expected text is a regular expression, hence the escaped brackets.
	EXPECT_FATAL(get_marker_type_name(12), "marker type #12 isn't in \\[0,12\\)");
	// The type has to be checked before the marker is used, or the null pointer would fail first.
	EXPECT_FATAL(new_marker_instance(-1, nullptr), "marker type #-1 isn't in \\[0,12\\)");
}
}
