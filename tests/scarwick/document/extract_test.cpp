// New maps from pictures: the map's size, flat heights, the picture as its
// colour map (mirrored) with the palette as its colours, shadows fully lit,
// the new collection's layout on disk, and pictures or tags that cannot make
// a map refused before anything is written.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/graphics/shapes.h"
#include "scarwick/document/extract.h"
#include "scarwick/map_pictures_fixture.h"

namespace
{
// The tests build a bitmap in memory, write it to disk and pass its path to
// new_map_from_bitmap_file with a media tag and an empty mesh definition tag. The builder opens
// the finished map through a plain function, so begin_document is static and reaches the running
// fixture through `current`. A map that was made is read back through the mesh accessors and from
// its stored bytes. A refusal is judged by what is absent: no collection tag, a mesh tag of zero
// bytes and no open map.
class ExtractTest : public MapPicturesTest
{
  protected:
	void SetUp() override
	{
		MapPicturesTest::SetUp();
		// begin_document uses this pointer without a check, so it has to be set before a test
		// hands that function to the builder.
		current = this;
	}

	static bool begin_document(tag mesh_tag)
	{
		return current->open_map(mesh_tag);
	}

	// A picture of width x height using `colors` palette entries.
	static windows_bitmap_image picture(int32_t width, int32_t height, int32_t colors)
	{
		windows_bitmap_image image;
		image.width = width, image.height = height, image.palette_count = 256;
		// Red rises with the index, green falls and blue runs at half speed, so swapped channels
		// or shifted entries show up. Entry 200 is red 200, green 55, blue 100.
		for (int32_t i = 0; i < 256; ++i) image.palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i / 2), 0};
		image.pixels.resize(size_t(width) * size_t(height));
		// Neighbours differ by 7, so a picture that is not mirrored, or is off by one column,
		// fails the comparison. 7 shares no factor with 10, 40 or 256, so the first row already
		// uses each of the `colors` entries. With 512 columns and 40 colours, row 1 starts at
		// (3584 + 1) % 40 = 25.
		for (size_t n = 0; n < image.pixels.size(); ++n)
			image.pixels[n] = uint8_t((n * 7 + n / size_t(width)) % size_t(colors));
		return image;
	}

	std::string write_picture(const windows_bitmap_image &image)
	{
		std::string path = (std::filesystem::current_path() / "new map.bmp").string();
		std::vector<uint8_t> bytes = build_windows_bitmap(image);
		// EXPECT and not ASSERT, because a function that returns a value cannot hold a fatal
		// assertion.
		EXPECT_TRUE(write_whole_file_safely(path.c_str(), bytes.data(), bytes.size()));
		return path;
	}

	static tag new_mesh_tag(const char *name)
	{
		// The tag gets a name and a version but no content. Its size stays 0 until a map is built,
		// which the refusal test relies on.
		tag_index index = tag_file_create(MESH_DEFINITION_GROUP_TAG, name, MESH_DEFINITION_VERSION);
		EXPECT_NE(index, NONE);
		return tag_file_get_subgroup_tag(index);
	}

	static inline ExtractTest *current = nullptr;
};

TEST_F(ExtractTest, ASmallPictureMakesAMapWithItsSizeColoursAndFlatGround)
{
	windows_bitmap_image image = picture(512, 256, 40);
	std::string path = write_picture(image);
	tag mesh = new_mesh_tag("pictured");
	ASSERT_TRUE(new_map_from_bitmap_file(mesh, write_media_tag(), path.c_str(), begin_document));
	EXPECT_TRUE(messages().empty());

	// The first pass reads the map the builder left open, the second the same map loaded from its
	// tags, so a value that was right in memory but stored wrongly fails in pass 1.
	for (int pass = 0; pass < 2; ++pass)
	{
		SCOPED_TRACE(pass ? "opened again from disk" : "as made");
		// One cell covers 8 pixels each way: 512 / 8 = 64 and 256 / 8 = 32.
		ASSERT_EQ(get_mesh_width(), 64);
		ASSERT_EQ(get_mesh_height(), 32);
		for (const mesh_cell &cell : cells()) ASSERT_EQ(cell.height, 0);
		for (int32_t y = 0; y < 256; ++y)
			for (int32_t x = 0; x < 512; ++x)
			{
				// The picture's left edge is the map's last world column.
				ASSERT_EQ(get_mesh_texture_pixel(x, y), image.pixels[size_t(y) * 512 + size_t(511 - x)])
					<< x << "," << y;
				ASSERT_EQ(get_mesh_shadow_pixel(x, y), 0xFF) << x << "," << y;
			}
		const color_table *colors = get_collection_color_table(get_mesh_header()->landscape_collection_index);
		ASSERT_EQ(colors->color_count, 256);
		// Stops at 40 because the picture uses no entry above 39. An 8-bit channel becomes the
		// high byte of a 16-bit one: green 216 of entry 39 is stored as 55296.
		for (int32_t i = 0; i < 40; ++i)
		{
			EXPECT_EQ(colors->colors[i].red, image.palette[i].red << 8) << i;
			EXPECT_EQ(colors->colors[i].green, image.palette[i].green << 8) << i;
			EXPECT_EQ(colors->colors[i].blue, image.palette[i].blue << 8) << i;
		}
		close_map();
		if (pass == 0)
		{
			ASSERT_TRUE(open_map(mesh));
		}
	}

	// The new collection as stored.
	tag_index collection = tag_file_find(COLLECTION_GROUP_TAG, mesh);
	ASSERT_NE(collection, NONE);
	EXPECT_EQ(tag_file_get_version(collection), NEW_LANDSCAPE_COLLECTION_VERSION);
	EXPECT_EQ(tag_file_get_user_value(collection), NEW_LANDSCAPE_COLLECTION_USER_VALUE);
	std::vector<uint8_t> data = stored_landscape(mesh);
	collection_header header;
	std::memcpy(&header, data.data(), sizeof(header));
	// The bytes were copied as stored, so the fields must be swapped before they can be compared
	// as numbers.
	byte_swap_data("collection header", &header, sizeof(header), 1, collection_header_bs_data);
	EXPECT_EQ(header.user_data_flags, _collection_is_color_map_flag);
	EXPECT_EQ(header.data_offset, 320);
	// The three tables, four references of 128 bytes and four bitmaps of 65588 bytes: 330736 in
	// all, or 331056 with the 320 bytes before the data.
	EXPECT_EQ(header.data_size, 2080 + 65536 + 256 + 4 * 128 + 4 * 65588);
	EXPECT_EQ(int64_t(data.size()), 320 + int64_t(header.data_size));
	// Each row is count, offset and size. The tables lie end to end, so an offset is the sum of
	// the sizes before it: 2080 + 65536 = 67616, and 256 more gives 67872.
	const int32_t expected[][3] = {{1, 0, 2080}, {1, 2080, 65536}, {1, 67616, 256}, {4, 67872, 512}};
	const int32_t tables[] = {
		_collection_color_tables, _collection_blend_table, _collection_remap_table, _collection_bitmap_references};
	for (int n = 0; n < 4; ++n)
	{
		EXPECT_EQ(header.tables[tables[n]].count, expected[n][0]) << n;
		EXPECT_EQ(header.tables[tables[n]].offset, expected[n][1]) << n;
		EXPECT_EQ(header.tables[tables[n]].size, expected[n][2]) << n;
	}
	for (int32_t n = 0; n < 4; ++n)
	{
		bitmap_reference reference;
		// Table offsets count from the start of the data, hence the 320 added to reach the byte in
		// the file.
		std::memcpy(&reference, data.data() + 320 + 67872 + 128 * n, sizeof(reference));
		byte_swap_data("bitmap reference", &reference, sizeof(reference), 1, bitmap_reference_bs_data);
		// The bitmaps follow the last reference: the first at 68384, the second at 68384 + 65588 =
		// 133972.
		EXPECT_EQ(reference.offset, 67872 + 512 + n * 65588) << n;
		EXPECT_EQ(reference.size, 65588) << n;
	}
}

TEST_F(ExtractTest, APictureUsingEveryColourStillMakesAMapWithoutBloodColours)
{
	windows_bitmap_image image = picture(256, 256, 256);
	std::string path = write_picture(image);
	// An error still pending from earlier would make the check on the warning below meaningless.
	clear_error();
	ASSERT_TRUE(new_map_from_bitmap_file(new_mesh_tag("crowded"), write_media_tag(), path.c_str(), begin_document));
	EXPECT_EQ(get_pending_error(), _error_warning);
	EXPECT_TRUE(logged("no room for blood colors in this clut."));
	clear_error();
	const color_table *colors = get_collection_color_table(get_mesh_header()->landscape_collection_index);
	for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(colors->colors[i].red, image.palette[i].red << 8) << i;
	const uint8_t *remap = get_collection_remap_table(get_mesh_header()->landscape_collection_index);
	// With no entry free, the remap table leaves each colour as itself.
	for (int32_t i = 0; i < 256; ++i) ASSERT_EQ(remap[i], i);
}

TEST_F(ExtractTest, WhatCannotMakeAMapWritesNothing)
{
	std::string path = write_picture(picture(256, 256, 10));
	tag media = write_media_tag();
	tag mesh = new_mesh_tag("refused");
	EXPECT_FALSE(new_map_from_bitmap_file(mesh, four_cc("gone"), path.c_str(), begin_document)) << "no media";
	EXPECT_FALSE(new_map_from_bitmap_file(four_cc("gone"), media, path.c_str(), begin_document)) << "no mesh";
	std::vector<uint8_t> bytes = build_windows_bitmap(picture(256, 256, 10));
	// The width is stored low byte first from byte 18, so 256 is 0, 1. Setting the low byte to 44
	// gives 256 + 44 = 300 and leaves the pixels alone.
	bytes[18] = 44; // 300 pixels wide
	std::ofstream(path, std::ios::binary | std::ios::trunc)
		.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
	EXPECT_FALSE(new_map_from_bitmap_file(mesh, media, path.c_str(), begin_document));
	// One message after three refusals: the missing media and the missing mesh add none to the
	// list.
	ASSERT_EQ(messages().size(), 1u);
	EXPECT_EQ(messages()[0],
		"Error: This bitmap has dimensions 300x256.\nBitmap dimensions must be an even multiple of 256.");
	EXPECT_EQ(tag_file_find(COLLECTION_GROUP_TAG, mesh), NONE);
	EXPECT_EQ(tag_file_get_size(tag_file_find(MESH_DEFINITION_GROUP_TAG, mesh)), 0);
	EXPECT_FALSE(open);
}
} // namespace
