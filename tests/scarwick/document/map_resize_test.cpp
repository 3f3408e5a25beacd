// A whole-map picture of another size resizes the map once the designer
// agrees: the landscape collection is written again at the new size with the
// map's pictures and colours kept on their ground, the picture is imported,
// and Save keeps it all; a map closed unsaved leaves its landscape's tag as the
// saved map knows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/shapes.h"
#include "engine/map/mesh.h"
#include "scarwick/landscape_planes.h"
#include "scarwick/map_document_fixture.h"
#include "scarwick/pictures/shadow_map_utils.h"

namespace
{
// Builds an 8-bit picture of a single level, one byte per pixel with no row padding, so pixel (x,
// y) lies at y * width + x. The sides are widened to size_t before multiplying, so the product is
// not computed in 32-bit arithmetic.
windows_bitmap_image grey_picture(int32_t width, int32_t height, uint8_t level)
{
	windows_bitmap_image image;
	image.width = width, image.height = height;
	set_windows_bitmap_gray_ramp(&image);
	image.pixels.assign(size_t(width) * size_t(height), level);
	return image;
}

std::vector<uint8_t> stored_landscape(void)
{
	tag_index index = tag_file_find(COLLECTION_GROUP_TAG, get_mesh_header()->landscape_collection_tag);
	// A negative size becomes 0 here; cast straight to size_t it would ask for an enormous buffer.
	std::vector<uint8_t> bytes(size_t(std::max(tag_file_get_size(index), 0)));
	EXPECT_TRUE(tag_file_read(index, 0, int32_t(bytes.size()), bytes.data()));
	return bytes;
}

color_table landscape_colors(void)
{
	// Returned by value, so the caller's copy can still be compared after the map has been closed
	// and opened again.
	return *get_collection_color_table(get_mesh_header()->landscape_collection_index);
}
} // namespace

TEST_F(MapDocumentFixture, APictureOfAnotherSizeResizesTheMapWhenTheDesignerAgrees)
{
	ASSERT_TRUE(open_sample_map_document());
	const int32_t width = get_mesh_width(), height = get_mesh_height();
	// A cell covers 8 landscape pixels a side, so 256 more pixels are 32 more cells: 1024 pixels
	// (128 cells) become 1280 (160 cells).
	const int32_t old_pixels = width * 8, new_pixels = old_pixels + 256;
	windows_bitmap_image wider = grey_picture(new_pixels, height * 8, 128);
	// Both planes and the colours are copied before any import, since the resize rewrites the
	// collection they come from.
	std::vector<uint8_t> colors = landscape_plane(0), shadows = landscape_plane(1);
	color_table table = landscape_colors();

	// Declining has to fail the import after exactly one question and leave both the mesh size and
	// the colour plane untouched.
	document_prompts.answers = {_prompt_answer_no};
	EXPECT_FALSE(import_map_bitmap_image(_map_bitmap_displacement, -1, -1, wider));
	ASSERT_EQ(document_prompts.questions.size(), 1u);
	EXPECT_EQ(document_prompts.questions[0],
		"This bitmap has dimensions 1280x1024.\nThe current mesh has dimensions "
		"1024x1024.\nDo you want to resize the current mesh?");
	EXPECT_EQ(get_mesh_width(), width) << "declined: the map is as it was";
	EXPECT_EQ(first_difference(landscape_plane(0), colors, width * 8), "");

	document_prompts.answers = {_prompt_answer_yes};
	ASSERT_TRUE(import_map_bitmap_image(_map_bitmap_displacement, -1, -1, wider)) << get_error_text();
	EXPECT_EQ(get_mesh_width(), width + 32);
	ASSERT_TRUE(handle_menu_command(_command_save));
	// The list is emptied, so the close right after a save runs with no answer queued; from here
	// on the checks read what was stored, not what was in memory.
	document_prompts.answers.clear();
	ASSERT_TRUE(close_map_document());
	ASSERT_TRUE(open_sample_map_document());

	EXPECT_EQ(get_mesh_width(), width + 32);
	EXPECT_EQ(get_mesh_height(), height);
	int16_t collection = get_mesh_header()->landscape_collection_index;
	ASSERT_NE(collection, NONE);
	// One bitmap covers 32 by 32 cells and there are two planes, so 160 by 128 cells need 2 * 5 *
	// 4 = 40 bitmaps.
	EXPECT_EQ(get_collection_bitmap_count(collection), 2 * ((width + 32) / 32) * (height / 32));
	color_table reopened = landscape_colors();
	EXPECT_EQ(std::memcmp(&reopened, &table, sizeof(table)), 0) << "the map keeps its colours";
	// The old ground stays at the low corner; the new columns are plain.
	auto widened_plane = [&](const std::vector<uint8_t> &before)
	{
		// The expected plane starts as 0xFF everywhere, then each old row is copied to the start
		// of the longer new row. Rows must go one at a time because the stride grows from 1024 to
		// 1280; one single copy would shear the picture.
		std::vector<uint8_t> plane(size_t(new_pixels) * size_t(height * 8), 0xFF);
		for (int32_t y = 0; y < height * 8; ++y)
			std::memcpy(
				&plane[size_t(y) * size_t(new_pixels)], &before[size_t(y) * size_t(old_pixels)], size_t(old_pixels));
		return plane;
	};
	EXPECT_EQ(first_difference(landscape_plane(0), widened_plane(colors), new_pixels), "");
	EXPECT_EQ(first_difference(landscape_plane(1), widened_plane(shadows), new_pixels), "");
	int32_t lower, upper;
	get_displacement_bounds(&lower, &upper);
	// Level 128 has to land on the middle of the displacement bounds. Steps of 7 and 5 sample the
	// map thinly, yet x runs into the 32 added columns, so new ground is checked as well as old.
	for (int32_t y = 0; y < height; y += 7)
		for (int32_t x = 0; x < width + 32; x += 5)
			ASSERT_EQ(get_mesh_cell(x, y)->height, lower + (upper - lower) / 2) << "the picture was imported";
	int32_t lod_words;
	get_mesh_lod_data(&lod_words);
	// The detail data must follow the new size too, at one word for each 2 by 2 block of cells: 80
	// * 64 = 5120 here.
	EXPECT_EQ(lod_words, ((width + 32) / 2) * (height / 2));
}

TEST_F(MapDocumentFixture, AResizedMapClosedUnsavedLeavesItsLandscapeAsItWasSaved)
{
	ASSERT_TRUE(open_sample_map_document());
	const int32_t width = get_mesh_width(), height = get_mesh_height();
	std::vector<uint8_t> stored = stored_landscape(), colors = landscape_plane(0);

	document_prompts.answers = {_prompt_answer_yes};
	ASSERT_TRUE(import_map_bitmap_image(_map_bitmap_shadow, -1, -1, grey_picture(width * 8, height * 8 + 256, 90)));
	EXPECT_EQ(get_mesh_height(), height + 32);
	// Row height * 8 + 100 lies 100 rows into the 256 added ones, so this pixel can come from
	// nowhere but the resized map.
	EXPECT_EQ(get_mesh_shadow_pixel(3, height * 8 + 100), 90);
	EXPECT_NE(stored_landscape(), stored) << "the collection's tag has the new size while the map is open";

	// Refusing to save is what must bring the old landscape back: the import has already rewritten
	// the stored tag, so closing has to undo that and not merely drop memory.
	document_prompts.answers = {_prompt_answer_no};
	ASSERT_TRUE(close_map_document());
	ASSERT_TRUE(open_sample_map_document());
	EXPECT_EQ(get_mesh_height(), height);
	EXPECT_EQ(stored_landscape(), stored);
	EXPECT_EQ(first_difference(landscape_plane(0), colors, width * 8), "");
}
