/*
 * Collections are written as tag bytes, loaded through the engine and examined through its
 * getters, so the writer, the loader's checks and the resolving of mirrored views are exercised
 * together. The fixture gives each test a fresh set of collection slots, and the big-endian
 * helpers let a test alter one field of a finished tag before loading it. Later tests build
 * shading tables and hue changes on loaded collections. The collection reference tests come last
 * and load a sprite collection first, because a reference names its collection by tag and builds
 * that collection's shading blocks as it loads.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/graphics/collection_references.h"
#include "engine/graphics/shapes.h"
#include "engine/data/world.h"
#include "engine/data/engine_tag_fixture.h"
#include "expect_fatal.h"
#include "engine/graphics/render_tables.h"

namespace
{
// Big-endian fields of a written collection tag.
uint32_t read_be32(const std::vector<uint8_t> &data, size_t offset)
{
	// The casts come before the shifts because a byte promotes to a signed int, and 0x80 << 24
	// does not fit in one. Bytes 0, 0, 1, 2 read as 258.
	return uint32_t(data[offset]) << 24 | uint32_t(data[offset + 1]) << 16 | uint32_t(data[offset + 2]) << 8 |
		data[offset + 3];
}

// Overwrites four bytes in place, high byte first, by shifts of 24, 16, 8 and 0. The vector must
// already reach offset + 3, since nothing here grows it or checks its length.
void write_be32(std::vector<uint8_t> &data, size_t offset, uint32_t value)
{
	for (int i = 0; i < 4; ++i) data[offset + size_t(i)] = uint8_t(value >> (24 - 8 * i));
}

// For the fields two bytes wide: a four-byte write there would also overwrite the field that
// follows.
void write_be16(std::vector<uint8_t> &data, size_t offset, uint16_t value)
{
	data[offset] = uint8_t(value >> 8);
	data[offset + 1] = uint8_t(value);
}

// Table descriptors start at byte 64 of the header and take 16 bytes each. Field 0 is the record
// count, field 1 the table's offset from the end of the header and field 2 its size in bytes.
// Table 2's offset is thus at 64 + 32 + 4 = 100.
size_t table_field(int16_t table, int field)
{
	return size_t(64 + 16 * table + 4 * field);
}

// Where record n of a table starts in the tag's data.
size_t record_offset(const std::vector<uint8_t> &data, int16_t table, int32_t n)
{
	// Offsets stored in the tag count from the end of the header, so the header size is added to
	// reach a position in the whole tag. The table's offset is read from the data, so a case that
	// has already changed it gets the changed position.
	return SIZEOF_STRUCT_COLLECTION_HEADER + read_be32(data, table_field(table, 1)) +
		size_t(n) * size_t(get_collection_table_record_size(table));
}

// A bitmap is reached in two steps: its reference record holds the offset at byte 64, and that
// offset again counts from the end of the header. The record's next word, at byte 68, is the size,
// which some damage cases change directly.
size_t bitmap_offset(const std::vector<uint8_t> &data, int32_t n)
{
	return SIZEOF_STRUCT_COLLECTION_HEADER +
		read_be32(data, record_offset(data, _collection_bitmap_references, n) + 64);
}

// Sequence references keep their offset at byte 64 too, so this differs from the bitmap lookup in
// the table alone.
size_t sequence_offset(const std::vector<uint8_t> &data, int32_t n)
{
	return SIZEOF_STRUCT_COLLECTION_HEADER +
		read_be32(data, record_offset(data, _collection_sequence_references, n) + 64);
}

// Row y is filled with 0x40 + y, so a test can tell which row it reads, and pixel (0, 0) gets a
// chosen value. Passing 0 there gives the bitmap its one pixel of colour 0. The caller must
// dispose of the result.
bitmap_definition *new_plain_bitmap(int16_t width, int16_t height, uint8_t first_pixel)
{
	bitmap_definition *bitmap = new_bitmap(width, height, width, _bitmap_encoding_8bit, 0);
	for (int16_t y = 0; y < height; ++y) std::memset(bitmap_row_address(bitmap, y), 0x40 + y, size_t(width));
	// Set after the rows are filled, or the fill of row 0 would overwrite it.
	bitmap_row_address(bitmap, 0)[0] = first_pixel;
	return bitmap;
}

// Twelve small bitmaps and a 4-view, 3-frame sequence "grid" whose view v,
// frame f shows bitmap 3v + f, with origin (v, f).
sample_collection grid_collection(void)
{
	sample_collection collection;
	collection.colors.color_count = 4;
	collection.colors.colors[0] = {1000, 2000, 3000, 0};
	collection.colors.colors[1] = {65535, 0, 0, 0};
	for (int32_t n = 0; n < 12; ++n)
	{
		bitmap_definition *bitmap = new_plain_bitmap(4, 2, 1);
		collection.bitmaps.push_back(make_sample_collection_bitmap(("Tile " + std::to_string(n)).c_str(), bitmap));
		// The collection keeps what make_sample_collection_bitmap returned, so the bitmap itself
		// is released in each round.
		dispose_bitmap(bitmap);
	}
	sample_collection_sequence grid = {"Grid", 0, 0x10000, 4, 3, {0x20000, -0x30000, 0}, {}};
	// Instances are stored frame by frame with the views inside, while bitmaps are numbered view
	// by view. View 2 of frame 1 is therefore instance 4 * 1 + 2 = 6 but shows bitmap 3 * 2 + 1 =
	// 7, so a lookup that swaps the two orders gives a wrong bitmap.
	for (int16_t frame = 0; frame < 3; ++frame)
		for (int16_t view = 0; view < 4; ++view)
		{
			bitmap_instance_data instance = {};
			// The origin carries the view and frame, which lets a lookup prove which instance it
			// used and not just which bitmap.
			instance.origin_x = view;
			instance.origin_y = frame;
			instance.bitmap_index = int16_t(3 * view + frame);
			grid.instance_indexes.push_back(int16_t(collection.instances.size()));
			collection.instances.push_back(instance);
		}
	collection.sequences.push_back(grid);
	shadow_map_data shadow = {};
	shadow.bitmap_index = 0;
	collection.shadow_maps.push_back(shadow);
	return collection;
}

class Shapes : public EngineTagTest
{
  protected:
	void SetUp() override
	{
		EngineTagTest::SetUp();
		// A local static is initialised once per process, so initialize_shapes runs for the first
		// test alone, while the per-map start-up below runs for each test.
		static bool shapes_initialized = []
		{
			initialize_shapes();
			return true;
		}();
		(void)shapes_initialized;
		initialize_shapes_for_new_map();
	}

	void TearDown() override
	{
		// Undoes the per-map start-up of SetUp before the base fixture is torn down, in the
		// reverse order of setting up.
		dispose_shapes_for_map();
		EngineTagTest::TearDown();
	}

	static tag write_collection(const char *name, const std::vector<uint8_t> &data, int16_t version = 4)
	{
		write_tag(COLLECTION_GROUP_TAG, name, data.data(), int32_t(data.size()), version);
		return subgroup_tag_from_name(name);
	}

	// Writes the tag and loads it in one step, returning the collection's slot or NONE when the
	// load is refused. The version goes into the tag's entry, not into the data, so the same bytes
	// can be tried under several versions.
	static int16_t load(const char *name, const std::vector<uint8_t> &data, int16_t version = 4)
	{
		return load_collection(write_collection(name, data, version));
	}
};

TEST(ShapeFile, UnmirroredViewsAndTheirSources)
{
	struct view_case
	{
		int16_t views, stored;
		// For a mirrored view v the source is views - v: of eight views, 5 shows 3, 6 shows 2 and
		// 7 shows 1. Views / 2 + 1 are stored, which is why one or two views have no mirrored
		// ones.
		std::vector<std::pair<int16_t, int16_t>> sources; // mirrored view, stored view it shows
	};
	const view_case cases[] = {
		{8, 5, {{5, 3}, {6, 2}, {7, 1}}},
		{3, 2, {{2, 1}}},
		{5, 3, {{3, 2}, {4, 1}}},
		{2, 2, {}},
		{1, 1, {}},
	};
	for (const view_case &c : cases)
	{
		EXPECT_EQ(get_unmirrored_view_count(c.views), c.stored) << c.views;
		for (auto [view, source] : c.sources) EXPECT_EQ(get_mirrored_view_source(view, c.views), source) << c.views;
	}
	// View 4 of 8 is the last stored view, so asking for its source breaks the precondition and
	// halts.
	EXPECT_FATAL(get_mirrored_view_source(4, 8), "view>=unmirrored_view_count && view<number_of_views");
}

TEST_F(Shapes, WrittenSpriteLoadsResolvesAndMirrors)
{
	sample_collection sprite = make_sample_sprite_collection();
	int16_t c = load("blob", write_collection_tag_data(sprite));
	ASSERT_NE(c, NONE);
	EXPECT_EQ(get_pending_error(), _error_none);
	EXPECT_TRUE(get_collection_header(c)->flags & _collection_resolved_flag);
	EXPECT_EQ(load_collection(subgroup_tag_from_name("blob")), c) << "a second load finds the same slot";
	EXPECT_EQ(get_collection_bitmap_count(c), 11);
	EXPECT_EQ(get_collection_sequence_count(c), 2);

	// The lookup lowers the case of the name in the caller's own buffer, as the check after it
	// shows, so the names must be writable arrays and not string literals.
	char walking[] = "Walking";
	EXPECT_EQ(find_collection_sequence_by_name(c, walking), 1);
	EXPECT_STREQ(walking, "walking");
	char missing[] = "Running";
	EXPECT_EQ(find_collection_sequence_by_name(c, missing), NONE);
	char shadow[] = "BLOB Shadow";
	EXPECT_EQ(find_collection_bitmap_by_name(c, shadow), 10);

	// A sprite's colour 0 is black.
	const rgb_color &zero = get_collection_color_table(c)->colors[0];
	EXPECT_EQ(zero.red + zero.green + zero.blue, 0);

	// Eight views store five: view 6 shows view 2, mirrored.
	sequence_data *sequence = get_collection_sequence(c, 1);
	// Sequence 1 has 8 views of 2 frames, hence 16 instance indexes. Its five stored views need 5
	// * 2 = 10 bitmaps, numbers 0 to 9, which puts the shadow at number 10 and makes the total 11.
	EXPECT_EQ(get_sequence_count(c, 1, _sequence_count_views), 8);
	EXPECT_EQ(get_sequence_count(c, 1, _sequence_count_frames_times_views), 16);
	for (int16_t frame = 0; frame < 2; ++frame)
	{
		const int16_t *indexes = get_sequence_frame_instance_indexes(get_sequence_frame(sequence, c, 1, frame));
		const bitmap_instance_data *source = get_collection_bitmap_instance(c, indexes[2]);
		const bitmap_instance_data *mirrored = get_collection_bitmap_instance(c, indexes[6]);
		EXPECT_EQ(mirrored->bitmap_index, source->bitmap_index);
		// Stored bitmaps run view by view with two frames each, so view 2 starts at 2 * 2 = 4.
		EXPECT_EQ(mirrored->bitmap_index, 4 + frame);
		EXPECT_EQ(mirrored->flags & _bitmap_instance_mirrored_flag, _bitmap_instance_mirrored_flag);
		EXPECT_EQ(source->flags & _bitmap_instance_mirrored_flag, 0);
		// Mirroring swaps sides within the 24-pixel width: the key point is measured from the
		// other edge, and the world bounds change sign and trade places so that left stays below
		// right.
		EXPECT_EQ(mirrored->key_x, 24 - source->key_x);
		EXPECT_EQ(mirrored->world_left, -source->world_right);
		EXPECT_EQ(mirrored->world_right, -source->world_left);
		// Scale 0x8000: ten world units for every two pixels.
		EXPECT_EQ(source->world_left, -((0x8000 * 10 * 12) >> 16));
		// 0x8000 is a half in 16.16 fixed point, so 22 pixels at ten units each become 110 world
		// units. The same sum gives 60 for the 12 pixels to the left and 10 for the 2 below.
		EXPECT_EQ(source->world_top, (0x8000 * 10 * 22) >> 16);
		EXPECT_EQ(source->world_bottom, -((0x8000 * 10 * 2) >> 16));
	}
	EXPECT_EQ(sequence->world_parameters[0], int16_t((8 * 0x8000 * 10) >> 16));

	// The one-view sequence keeps its no-rotation flag; the shadow map names
	// the shadow bitmap.
	EXPECT_TRUE(get_collection_sequence(c, 0)->flags & _sequence_has_no_rotation_flag);
	EXPECT_EQ(get_collection_shadow_map(c, 0)->bitmap_index, 10);
	EXPECT_EQ(get_collection_remap_table(c), nullptr);
}

TEST_F(Shapes, ShapeBitmapIndexWrapsFramesAndViews)
{
	int16_t c = load("grid", write_collection_tag_data(grid_collection()));
	ASSERT_NE(c, NONE);
	struct lookup_case
	{
		int16_t view, frame;
		int16_t expected_view, expected_frame; // NONE: no bitmap
	};
	// With the view NONE the frame counts through all the views: 7 / 3 gives view 2 and 7 % 3
	// gives frame 1, and 12 wraps round to the start. Otherwise view and frame wrap separately, so
	// 6 of 4 views is view 2. C++ remainders keep the sign of the dividend, so -4 % 3 is -1, and
	// such a negative result has no bitmap.
	const lookup_case cases[] = {
		{int16_t(NONE), 7, 2, 1}, // linear frame 7 of 3 frames × 4 views
		{5, -4, int16_t(NONE), 0}, // view 1, frame -1
		{1, 4, 1, 1},
		{6, 2, 2, 2},
		{int16_t(NONE), 12, 0, 0},
		{int16_t(NONE), -1, int16_t(NONE), 0},
		{-2, 0, int16_t(NONE), 0},
		{3, 0, 3, 0},
	};
	for (const lookup_case &lookup : cases)
	{
		// No expected view or frame is -9, so a lookup that left the origin unwritten would fail
		// the comparison.
		point2d origin = {-9, -9}, key = {-9, -9};
		int16_t bitmap = get_shape_bitmap_index(c, 0, lookup.view, lookup.frame, &origin, &key);
		if (lookup.expected_view == NONE)
		{
			EXPECT_EQ(bitmap, NONE) << lookup.view << " " << lookup.frame;
			continue;
		}
		EXPECT_EQ(bitmap, 3 * lookup.expected_view + lookup.expected_frame) << lookup.view << " " << lookup.frame;
		EXPECT_EQ(origin.x, lookup.expected_view);
		EXPECT_EQ(origin.y, lookup.expected_frame);
	}
	// A NONE collection or sequence is an ordinary "no shape" and raises no error, while sequence
	// 1 of a collection that has just sequence 0 also gives NONE but reports the bad index.
	EXPECT_EQ(get_shape_bitmap_index(int16_t(NONE), 0, 0, 0, nullptr, nullptr), NONE);
	EXPECT_EQ(get_shape_bitmap_index(c, int16_t(NONE), 0, 0, nullptr, nullptr), NONE);
	EXPECT_EQ(get_pending_error(), _error_none);
	EXPECT_EQ(get_shape_bitmap_index(c, 1, 0, 0, nullptr, nullptr), NONE);
	EXPECT_EQ(get_pending_error(), _error_array_out_of_bounds);
	// The error is cleared here because the next check expects the same code and would otherwise
	// pass on the old one.
	clear_error();
	EXPECT_FALSE(collection_bitmap_valid(c, 12));
	EXPECT_EQ(get_pending_error(), _error_array_out_of_bounds);
	EXPECT_TRUE(collection_bitmap_valid(c, 11));
}

TEST_F(Shapes, BitmapsAreExaminedOnceAndColorsLookedUp)
{
	int16_t c = load("grid", write_collection_tag_data(grid_collection()));
	ASSERT_NE(c, NONE);
	bitmap_definition *bitmap = get_collection_bitmap(c, 5);
	EXPECT_EQ(bitmap->flags & _bitmap_examined_by_collection_flag, _bitmap_examined_by_collection_flag);
	EXPECT_EQ(bitmap->collection_index, c);
	EXPECT_EQ(bitmap->collection_bitmap_index, 5);
	EXPECT_EQ(bitmap->flags & _bitmap_color_key_transparency_flag, 0) << "no pixel of 0";

	rgb_color color;
	// The table's colour 1 has green 0, so the green of 65535 expected in the two lookups after
	// this one can come only from the white fallback.
	get_sequence_pixel_color(c, 0, 0, &color); // pixel 0 of view 0, frame 0 is colour 1
	EXPECT_EQ(color.red, 65535);
	EXPECT_EQ(color.green, 0);
	get_sequence_pixel_color(c, 0, 4, &color);
	EXPECT_EQ(color.green, 65535) << "outside the row: white";
	get_sequence_pixel_color(c, 0, 1, &color);
	EXPECT_EQ(color.green, 65535) << "colour 0x40 is past the table's four colours";
}

TEST_F(Shapes, ColorKeyFoundInPlainBitmaps)
{
	sample_collection collection = grid_collection();
	// A first pixel of 0 is the one difference from the grid's other bitmaps, so the transparency
	// flag must come from the pixels. Bitmap 6, left as it was, must not get it.
	bitmap_definition *holey = new_plain_bitmap(4, 2, 0);
	collection.bitmaps[7] = make_sample_collection_bitmap("holey", holey);
	dispose_bitmap(holey);
	int16_t c = load("holey", write_collection_tag_data(collection));
	ASSERT_NE(c, NONE);
	EXPECT_TRUE(get_collection_bitmap(c, 7)->flags & _bitmap_color_key_transparency_flag);
	EXPECT_FALSE(get_collection_bitmap(c, 6)->flags & _bitmap_color_key_transparency_flag);
}

TEST_F(Shapes, GettersHaltOutOfRange)
{
	int16_t c = load("grid", write_collection_tag_data(grid_collection()));
	ASSERT_NE(c, NONE);
	// The expected text is matched as a regular expression, so its brackets are escaped. The
	// ranges in the messages are half-open: #12 is the first bitmap outside [#0,#12).
	EXPECT_FATAL(get_collection_bitmap(c, 12), "grid: bitmap #12 not in \\[#0,#12\\)");
	EXPECT_FATAL(get_collection_sequence(c, -1), "grid: sequence #-1 not in \\[#0,#1\\)");
	EXPECT_FATAL(
		get_sequence_frame(get_collection_sequence(c, 0), c, 0, 3), "grid: frame #3 of sequence #0 not in \\[#0,#3\\)");
	EXPECT_FATAL(get_collection_blend_table(c), "grid: doesn't have a blend table");
}

TEST_F(Shapes, LandscapeColorMapKeepsColorZeroAndHasItsTables)
{
	sample_collection landscape = make_sample_landscape_collection(1, 1, 5);
	const rgb_color color0 = landscape.colors.colors[0];
	int16_t c = load("land", write_collection_tag_data(landscape));
	ASSERT_NE(c, NONE);
	const rgb_color &loaded = get_collection_color_table(c)->colors[0];
	EXPECT_EQ(loaded.red, color0.red);
	EXPECT_EQ(loaded.green, color0.green);
	// A sprite's colour 0 is turned black on loading but a landscape's is kept. The sum must not
	// be 0, or the comparisons above could not tell the two treatments apart.
	EXPECT_NE(loaded.red + loaded.green + loaded.blue, 0);
	EXPECT_EQ(get_collection_bitmap_count(c), 2);
	bitmap_definition *texture = get_collection_bitmap(c, 0);
	EXPECT_TRUE(texture->flags & _power_of_two_flag);
	// The two bit counts add up to 16, so the texture has 2^16 = 65536 pixels.
	EXPECT_EQ(texture->width_bits + texture->height_bits, 16);
	EXPECT_EQ(0, std::memcmp(get_collection_blend_table(c), landscape.blend_table.data(), COLOR_BLEND_TABLE_SIZE));
	ASSERT_NE(get_collection_remap_table(c), nullptr);
	EXPECT_EQ(get_collection_remap_table(c)[200], landscape.remap_table[200]);
	EXPECT_FATAL(get_collection_bitmap_reference(c, 0), "!\\(header->user_data_flags&_collection_is_color_map_flag\\)");
}

TEST_F(Shapes, OlderVersionsAcceptedOnlyAsTheyWere)
{
	sample_collection landscape = make_sample_landscape_collection(1, 1, 3);
	std::vector<uint8_t> color_map = write_collection_tag_data(landscape);
	std::vector<uint8_t> sprite = write_collection_tag_data(grid_collection());
	// Version 1 is accepted for a sprite and version 3 for a colour map, but the same sprite bytes
	// are refused as versions 2 and 3. The version the loader accepts thus depends on the kind of
	// collection.
	EXPECT_NE(load("v1", sprite, 1), NONE);
	EXPECT_NE(load("v3 map", color_map, 3), NONE);
	EXPECT_EQ(get_pending_error(), _error_none);
	EXPECT_EQ(load("v2", sprite, 2), NONE);
	EXPECT_EQ(get_pending_error(), _error_data_version_mismatch);
	clear_error();
	EXPECT_EQ(load("v3", sprite, 3), NONE);
	EXPECT_EQ(get_pending_error(), _error_data_version_mismatch);
	EXPECT_TRUE(logged("is too old (#3<#4)"));
}

TEST_F(Shapes, DamagedCollectionsAreRefusedAndTheLoadGoesOn)
{
	const std::vector<uint8_t> good = write_collection_tag_data(make_sample_sprite_collection());
	const std::vector<uint8_t> grid = write_collection_tag_data(grid_collection());
	struct damage
	{
		const char *what;
		std::function<void(std::vector<uint8_t> &)> apply;
		// Chooses the bytes to damage. The grid's bitmaps are plain rows of pixels, which the case
		// with a row past its bytes needs; the others start from the sprite.
		bool use_grid = false;
	};
	// Each case alters a sound tag in one respect, and the limits are approached closely where
	// possible. The sprite has 17 instances, 16 for the walking sequence and 1 for the other, so a
	// count of 18 is one too many and an index of 17 is the first that is missing. A count of
	// 0xFFFFFFFF reads as -1 when signed.
	const damage damages[] = {
		{"two colour tables", [](auto &d) { write_be32(d, table_field(_collection_color_tables, 0), 2); }},
		{"word at 256 set", [](auto &d) { write_be32(d, 256, 1); }},
		{"data block past the tag", [](auto &d) { write_be32(d, 252, read_be32(d, 252) + 4); }},
		{"table past the block", [](auto &d) { write_be32(d, table_field(_collection_hue_changes, 1), 0x7FFFFFF0); }},
		{"negative count", [](auto &d) { write_be32(d, table_field(_collection_shadow_maps, 0), 0xFFFFFFFF); }},
		{"more records than the table holds",
			[](auto &d) { write_be32(d, table_field(_collection_bitmap_instances, 0), 18); }},
		{"misaligned table",
			[](auto &d) {
				write_be32(d, table_field(_collection_shadow_maps, 1),
					read_be32(d, table_field(_collection_shadow_maps, 1)) + 2);
			}},
		{"nine hue changes",
			[](auto &d)
			{
				write_be32(d, table_field(_collection_hue_changes, 0), 9);
				// The size is raised along with the count, so the two agree and the case is about
				// the number of hue changes and not a mismatch between the fields.
				write_be32(d, table_field(_collection_hue_changes, 2), 9 * 128);
			}},
		{"300 colours", [](auto &d) { write_be32(d, record_offset(d, _collection_color_tables, 0), 300); }},
		{"frames past the sequence", [](auto &d) { write_be16(d, sequence_offset(d, 1) + 10, 3); }},
		{"frames without views", [](auto &d) { write_be16(d, sequence_offset(d, 1) + 8, 0); }},
		{"frames without frame data", [](auto &d) { write_be32(d, sequence_offset(d, 1), 0x1); }},
		{"frame names a missing instance", [](auto &d) { write_be16(d, sequence_offset(d, 1) + 64 + 46 + 2, 17); }},
		{"sequence past the block",
			[](auto &d) { write_be32(d, record_offset(d, _collection_sequence_references, 0) + 68, 0x10000000); }},
		{"instance names a missing bitmap",
			[](auto &d) { write_be16(d, record_offset(d, _collection_bitmap_instances, 3) + 28, 11); }},
		{"shadow map names a missing bitmap",
			[](auto &d) { write_be16(d, record_offset(d, _collection_shadow_maps, 0) + 12, 0x7FFF); }},
		{"span row past the bitmap", [](auto &d) { write_be16(d, bitmap_offset(d, 0) + 48 + 4 * 24 + 2, 0x7000); }},
		{"bitmaps share their bytes",
			[](auto &d)
			{
				// Both offsets are valid taken singly, so this can be found only by comparing the
				// places of different items. The next case does the same with a sequence laid over
				// the instance table.
				write_be32(d, record_offset(d, _collection_bitmap_references, 1) + 64,
					read_be32(d, record_offset(d, _collection_bitmap_references, 0) + 64));
			}},
		{"sequence inside a table",
			[](auto &d)
			{
				write_be32(d, record_offset(d, _collection_sequence_references, 0) + 64,
					read_be32(d, table_field(_collection_bitmap_instances, 1)));
			}},
		{"texture of 24 × 24 pixels",
			[](auto &d)
			{ write_be32(d, record_offset(d, _collection_bitmap_instances, 0), _bitmap_instance_texture_flag); }},
		{"bitmap shorter than its header",
			[](auto &d) { write_be32(d, record_offset(d, _collection_bitmap_references, 4) + 68, 20); }},
		{"plain bitmap row past its bytes",
			[](auto &d)
			{
				// Forty rows of four pixels need 160 bytes where the bitmap holds two rows, 8
				// bytes.
				write_be16(d, bitmap_offset(d, 2) + 2, 40); // height
				write_be16(d, bitmap_offset(d, 2) + 6, 0); // flags: no longer a power of two
			},
			true},
	};
	int32_t n = 0;
	for (const damage &d : damages)
	{
		std::vector<uint8_t> data = d.use_grid ? grid : good;
		d.apply(data);
		// Each case gets its own name, from "bad 0" up, so that no load can meet the tag of an
		// earlier case.
		std::string name = "bad " + std::to_string(n++);
		EXPECT_EQ(load(name.c_str(), data), NONE) << d.what;
		EXPECT_EQ(get_pending_error(), _error_data_corrupted) << d.what;
		clear_error();
	}
	// The load goes on: a sound collection still loads, into a free slot.
	int16_t c = load("good", good);
	EXPECT_NE(c, NONE);
	EXPECT_EQ(get_pending_error(), _error_none);
	EXPECT_EQ(get_collection_bitmap_count(c), 11);
}

TEST_F(Shapes, ReplacedBitmapIsWrittenToTheTag)
{
	tag id = write_collection("grid", write_collection_tag_data(grid_collection()));
	int16_t c = load_collection(id);
	ASSERT_NE(c, NONE);
	bitmap_definition *replacement = new_plain_bitmap(4, 2, 1);
	// Row 1 held 0x41, so a 3 read back there can come only from the replacement.
	std::memset(bitmap_row_address(replacement, 1), 3, 4);
	EXPECT_TRUE(replace_collection_bitmap(c, 9, replacement));
	// The replacement still belongs to the caller after the call and is released here.
	dispose_bitmap(replacement);

	// Dropping the loaded collections and loading the tag again makes the check read what was
	// stored, not the copy changed in memory.
	dispose_shapes_for_map();
	initialize_shapes_for_new_map();
	c = load_collection(id);
	ASSERT_NE(c, NONE);
	EXPECT_EQ(bitmap_row_address(get_collection_bitmap(c, 9), 1)[2], 3);
	// The neighbouring bitmap must keep its own row value, 0x40 + 1.
	EXPECT_EQ(bitmap_row_address(get_collection_bitmap(c, 8), 1)[2], 0x41);
}

TEST_F(Shapes, UnloadingTheLastSlotFreesIt)
{
	std::vector<uint8_t> grid = write_collection_tag_data(grid_collection());
	int16_t first = load("one", grid);
	int16_t second = load("two", grid);
	ASSERT_EQ(second, first + 1);
	// Unloading answers true just for the slot at the end. The first collection has another after
	// it, so it gets false; the second is last, and its slot goes to the next load.
	EXPECT_FALSE(unload_collection(first));
	EXPECT_TRUE(unload_collection(second));
	EXPECT_EQ(load("three", grid), second) << "the last slot is used again";
}

TEST_F(Shapes, TheSampleFoldersArtLoads)
{
	ASSERT_TRUE(build_sample_application_folder());
	int16_t landscape = load_collection(subgroup_tag_from_name(SAMPLE_LANDSCAPE_COLLECTION_NAME));
	ASSERT_NE(landscape, NONE);
	EXPECT_EQ(get_collection_bitmap_count(landscape), 8) << "texture and shadow of 2 × 2 submeshes";
	check_collection_blend_table(landscape);
	EXPECT_NE(get_collection_remap_table(landscape), nullptr);

	int16_t reference = load_collection_reference(subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME));
	ASSERT_NE(reference, NONE);
	int16_t sprite = get_collection_reference_definition(reference)->collection_index;
	EXPECT_EQ(get_collection_header(sprite)->shading_table_count, 2);
	// View 6 is one of the mirrored views, so this reaches a bitmap through an instance that was
	// resolved while loading.
	EXPECT_NE(get_shape_bitmap(sprite, 1, 6, 1, nullptr, nullptr), nullptr);
	EXPECT_EQ(get_pending_error(), _error_none);
}

// Shading ---------------------------------------------------------------------

TEST_F(Shapes, ShadingTableOfZeroAmountsShowsThePlainColors)
{
	int16_t c = load("grid", write_collection_tag_data(grid_collection()));
	ASSERT_NE(c, NONE);
	rgb_color dark = {0, 0, 0, 0}, light = {65535, 65535, 65535, 0};
	// Both amounts are 0, so neither the dark nor the light colour may show: each of the 64 shades
	// must equal the plain colours packed to 555.
	int16_t block = add_collection_shading_table(c, 0, &dark, 0x8000, 0, &light);
	ASSERT_EQ(block, 0);
	const auto *shades = static_cast<const uint16_t *>(get_collection_shading_table(c, block, int16_t(NONE)));
	const color_table *colors = get_collection_color_table(c);
	for (int32_t shade = 0; shade < 64; ++shade)
		for (int32_t i = 0; i < colors->color_count; ++i)
		{
			const rgb_color &color = colors->colors[i];
			ASSERT_EQ(shades[shade * 256 + i], pack_pixel_555(color.red, color.green, color.blue)) << shade << " " << i;
		}
	// A shade is 256 pixels of 16 bits, 512 bytes, so the brightest of 64 starts at 63 * 512 =
	// 32256. The cast makes the sum count bytes and not pixels.
	EXPECT_EQ(get_collection_brightest_shading_table(c, block), reinterpret_cast<const uint8_t *>(shades) + 63 * 512);
}

TEST_F(Shapes, FirstLookupBuildsThePermutationBlockAndTheLimitIsSixtyFour)
{
	int16_t c = load("grid", write_collection_tag_data(grid_collection()));
	ASSERT_NE(c, NONE);
	// No shading table was added beforehand, so this lookup has to build block 0 itself, which the
	// count of 1 confirms. Asking for block 1 halts instead of building another.
	auto *block = static_cast<uint8_t *>(get_collection_shading_table(c, 0, int16_t(NONE)));
	EXPECT_EQ(get_collection_header(c)->shading_table_count, 1);
	EXPECT_EQ(get_collection_shading_table(c, 0, 3), block + 3 * 512);
	EXPECT_FATAL(get_collection_shading_table(c, 1, int16_t(NONE)), "grid: shading_table #1 not in \\[0,#1\\)");
	EXPECT_FATAL(get_collection_shading_table(c, 0, 7), "shading table permutation #7 not in \\[#0,#7\\)");
	// Permutation 0 is untinted and unlit: colour 1 (pure red) as it is.
	EXPECT_EQ(reinterpret_cast<uint16_t *>(block)[1], pack_pixel_555(65535, 0, 0));

	rgb_color replacement[8] = {};
	// Block 0 exists already, so 63 additions fill the collection to its 64 and the next one is
	// refused with an error. A request without replacement colours still succeeds at the limit,
	// because it is answered with block 0 and needs no new one.
	for (int32_t n = 1; n < 64; ++n) ASSERT_EQ(add_collection_shading_tables(c, replacement, 1, 0, nullptr), n);
	EXPECT_EQ(add_collection_shading_tables(c, replacement, 1, 0, nullptr), NONE);
	EXPECT_EQ(get_pending_error(), _error_array_full);
	EXPECT_EQ(get_collection_header(c)->shading_table_count, 64);
	EXPECT_EQ(add_collection_shading_tables(c, nullptr, 1, 0, nullptr), 0) << "the default block exists";
}

TEST(HueChanges, RangesWrapAroundZeroAndSaturationMustExceedTheMinimum)
{
	color_table table = {};
	const uint16_t hues[] = {65000, 1000, 30000, 65000};
	table.color_count = 4;
	for (int32_t i = 0; i < 4; ++i)
	{
		hsv_color hsv;
		set_hsv_color(&hsv, hues[i], i == 3 ? 20000 : 60000, 50000);
		hsv_to_rgb(&hsv, &table.colors[i]);
	}
	hsv_color low;
	// The saturation is read back from the finished colour, since the trip through RGB may round
	// it and the test needs the exact boundary.
	rgb_to_hsv(&table.colors[3], &low);

	hue_change change = {};
	// A start above the end makes the range wrap through 0: 60000 to 65535 and then 0 to 5000.
	// With the minimum one lower, colour 3 passes as well and the mask becomes binary 1011, 0xB;
	// the unwrapped range from 20000 to 40000 leaves colour 2 alone, 0x4.
	change.hue_start = 60000;
	change.hue_end = 5000;
	change.minimum_saturation = low.saturation;
	build_hue_change_color_mask(&table, &change);
	EXPECT_EQ(change.color_mask[0], 0x3) << "65000 and 1000 in, 30000 out, saturation at the minimum out";
	change.minimum_saturation = uint16_t(low.saturation - 1);
	build_hue_change_color_mask(&table, &change);
	EXPECT_EQ(change.color_mask[0], 0xB);
	change.hue_start = 20000;
	change.hue_end = 40000;
	build_hue_change_color_mask(&table, &change);
	EXPECT_EQ(change.color_mask[0], 0x4);
}

TEST(HueChanges, ReplacementRecolorsMaskedColorsUnlessTold)
{
	color_table source = {};
	source.color_count = 3;
	source.colors[0] = {60000, 5000, 5000, 0};
	source.colors[1] = {50000, 4000, 8000, 0};
	source.colors[2] = {5000, 60000, 5000, 0};
	hue_change change = {};
	// Bits 0 and 1 select the two reddish colours; the green colour 2 lies outside the mask and
	// must keep its value.
	change.color_mask[0] = 0x3;
	rgb_color blue = {0, 0, 65535, 0};

	color_table destination;
	apply_hue_changes(&source, &destination, &change, &blue, 1);
	hsv_color recolored, unmasked;
	rgb_to_hsv(&destination.colors[0], &recolored);
	rgb_to_hsv(&destination.colors[2], &unmasked);
	hsv_color blue_hsv;
	rgb_to_hsv(&blue, &blue_hsv);
	hsv_color original;
	rgb_to_hsv(&source.colors[0], &original);
	// The new hue keeps the colour's distance from the base hue, here 0, and the cast wraps the
	// sum to 16 bits as hues do.
	EXPECT_EQ(recolored.hue, uint16_t(blue_hsv.hue + original.hue - change.base_hue));
	EXPECT_LT(destination.colors[0].red, destination.colors[0].blue);
	EXPECT_EQ(destination.colors[2].green, source.colors[2].green);

	// With this flag the replacement is ignored, and the whole destination table must match the
	// source byte for byte.
	blue.flags = _replacement_color_leaves_hue_change_flag;
	apply_hue_changes(&source, &destination, &change, &blue, 1);
	EXPECT_EQ(0, std::memcmp(&destination, &source, sizeof(source)));
}

// Collection references ------------------------------------------------------------

class CollectionReferences : public Shapes
{
  protected:
	// Permutation p gets a first replacement colour with red 10000 * p, so the permutations differ
	// from one another. The counts and flags are written as given, which lets a test store values
	// that the loader must refuse.
	tag write_reference(const char *name, int16_t permutation_count, int16_t light_amount, uint16_t light_flags)
	{
		collection_reference_definition reference = {};
		reference.collection_tag = subgroup_tag_from_name("blob");
		reference.permutation_count = permutation_count;
		reference.light_amount = light_amount;
		reference.light_color = {30000, 20000, 10000, light_flags};
		for (int p = 0; p < MAXIMUM_COLLECTION_REFERENCE_PERMUTATIONS; ++p)
			reference.permutations[p][0] = {uint16_t(10000 * p), 40000, 20000, 0};
		std::vector<uint8_t> data = write_collection_reference_tag_data(reference);
		write_tag(COLLECTION_REFERENCE_GROUP_TAG, name, data.data(), int32_t(data.size()), 1);
		return subgroup_tag_from_name(name);
	}

	void SetUp() override
	{
		Shapes::SetUp();
		collection = load("blob", write_collection_tag_data(make_sample_sprite_collection()));
		ASSERT_NE(collection, NONE);
	}

	// The bytes of a permutation block.
	std::vector<uint8_t> block_bytes(int16_t block)
	{
		// Asking for permutation NONE gives the start of the block. Its bytes are copied out, so a
		// block can still be compared after more have been added to the collection.
		auto *bytes = static_cast<uint8_t *>(get_collection_shading_table(collection, block, int16_t(NONE)));
		return std::vector<uint8_t>(bytes, bytes + get_permutation_shading_set_size());
	}

	int16_t collection = NONE;
};

TEST_F(CollectionReferences, PermutationCountsOutsideOneToFiveAreRefused)
{
	for (int16_t count : {0, 6, -1})
	{
		std::string name = "bad " + std::to_string(count);
		EXPECT_EQ(load_collection_reference(write_reference(name.c_str(), count, 0, 0)), NONE) << count;
		EXPECT_EQ(get_pending_error(), _error_data_corrupted) << count;
		clear_error();
	}
	EXPECT_TRUE(logged("collection reference bad 0 has no permutations."));

	int16_t reference = load_collection_reference(write_reference("five", 5, 0, 0));
	ASSERT_NE(reference, NONE);
	const collection_reference_definition *definition = get_collection_reference_definition(reference);
	EXPECT_EQ(definition->collection_index, collection);
	for (int16_t p = 0; p < 5; ++p)
	{
		// The collection has no shading blocks before this load, so the five permutations take
		// blocks 0 to 4 in order, and the reverse lookup gives back the same numbers.
		EXPECT_EQ(definition->shading_table_indexes[p], p);
		EXPECT_EQ(get_collection_reference_permutation(reference, p), p);
	}
	EXPECT_EQ(get_collection_reference_permutation(reference, 40), 0) << "a block no permutation uses";
}

TEST_F(CollectionReferences, MapLightOverridesTheReferencesOwn)
{
	rgb_color override_color = {1000, 50000, 1000, 0};
	// Set before the load, because loading the reference is what builds the lit tables.
	set_map_collection_shading_override(&override_color, 200);
	int16_t reference =
		load_collection_reference(write_reference("lit", 1, 17, _replacement_color_takes_map_light_flag));
	ASSERT_NE(reference, NONE);
	collection_reference_definition *definition = get_collection_reference_definition(reference);
	std::vector<uint8_t> loaded = block_bytes(definition->shading_table_indexes[0]);

	int16_t expected = add_collection_shading_tables(collection, definition->permutations[0], 1, 200, &override_color);
	EXPECT_EQ(loaded, block_bytes(expected));
	int16_t own =
		add_collection_shading_tables(collection, definition->permutations[0], 1, 17, &definition->light_color);
	// The reference's own light must give different bytes, or the match with the map's light above
	// would prove nothing.
	EXPECT_NE(loaded, block_bytes(own));
}

TEST_F(CollectionReferences, TeamCopiesPickThePermutationFromTheSynchronisedGenerator)
{
	tag id = write_reference("team", 3, 0, 0);
	int16_t original = load_collection_reference(id);
	ASSERT_NE(original, NONE);
	rgb_color primary = {0, 0, 65535, 0}, secondary = {65535, 65535, 0, 0};
	// Both colours are required. This refused call comes before the seeding below, so it cannot
	// disturb the predicted draw.
	EXPECT_EQ(new_collection_reference_with_colors(id, nullptr, &secondary, false), NONE);

	// The same seed is set twice: the first draw predicts the permutation, and the second seeding
	// lets the call make that draw again. The test therefore holds only while the choice is the
	// generator's first number, taken modulo the 3 permutations.
	set_random_seed(1234);
	int16_t expected_permutation = int16_t(global_random() % 3);
	set_random_seed(1234);
	int16_t copy = new_collection_reference_with_colors(id, &primary, &secondary, false);
	ASSERT_NE(copy, NONE);
	ASSERT_NE(copy, original);
	const collection_reference_definition *definition = get_collection_reference_definition(copy);
	// The copy keeps just the chosen permutation, so its table is at index 0 whichever one was
	// drawn.
	EXPECT_EQ(definition->permutation_count, 1);
	std::vector<uint8_t> built = block_bytes(definition->shading_table_indexes[0]);

	const collection_reference_definition *source = get_collection_reference_definition(original);
	int16_t expected = add_collection_shading_tables_for_colors(
		collection, source->permutations[expected_permutation], &primary, &secondary, 1, false);
	EXPECT_EQ(built, block_bytes(expected));
	EXPECT_EQ(load_collection_reference(id), original) << "the copy does not stand in for the tag";
}

TEST_F(CollectionReferences, ReportsItsCollectionAsADependency)
{
	collection_reference_definition reference = {};
	reference.collection_tag = four_cc("blob");
	// The callback has no capture, as a plain function pointer requires, and can reach this list
	// only because it is static. It is cleared first since a static keeps its contents if the test
	// runs again in the same process.
	static std::vector<std::pair<tag, tag>> reported;
	reported.clear();
	collection_reference_references(nullptr, nullptr, &reference,
		[](tag group_tag, tag subgroup_tag, tag *, int16_t) {
			reported.push_back({group_tag, subgroup_tag});
		});
	ASSERT_EQ(reported.size(), 1u);
	EXPECT_EQ(reported[0].first, COLLECTION_GROUP_TAG);
	EXPECT_EQ(reported[0].second, four_cc("blob"));
}
}
