// The fillers as the frame calls them: texture and colours looked up in a
// loaded collection by the surface's collection, colour table, permutation
// and bitmap index.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/data/engine_tag_fixture.h"
#include "rasterizer_fixture.h"
#include "render/render_rasterize.h"
#include "sample_data.h"

namespace
{
// Writes a small collection as a tag and loads it by name, so the tests draw with bitmaps and
// shading tables that came through the real loading path.
class RasterizerCollections : public EngineTagTest
{
  protected:
	int16_t collection = NONE;

	void SetUp() override
	{
		EngineTagTest::SetUp();
		initialize_shapes();
		initialize_shapes_for_new_map();

		sample_collection sample;
		sample.colors.color_count = 8;
		// Each channel changes with the index, so no two colours are alike: colour 5 is (45000,
		// 25535, 20000). The largest values still fit in 16 bits.
		for (uint16_t i = 0; i < 8; ++i)
			sample.colors.colors[i] = {uint16_t(i * 9000), uint16_t(65535 - i * 8000), uint16_t(i * 4000), 0};

		// Bitmap 0: a 4 × 4 texture, texel (c, r) = 1 + (c + r) % 7.
		bitmap_definition *texture = new_bitmap(4, 4, 4, _bitmap_encoding_8bit, 0);
		for (int32_t r = 0; r < 4; ++r)
			for (int32_t c = 0; c < 4; ++c) bitmap_row_address(texture, r)[c] = uint8_t(1 + (c + r) % 7);
		sample.bitmaps.push_back(make_sample_collection_bitmap("texture", texture));
		dispose_bitmap(texture);

		// Bitmap 1: a 2 × 1 sprite with one opaque span [1, 2) of colour 5.
		bitmap_definition *sprite =
			new_bitmap(2, 1, 10, _bitmap_encoding_8bit, _1bit_transparency_encoded_flag | _word_aligned_encoding_flag);
		// The encoded row is one span holding one pixel: 4 bytes of header, 4 of span, then the
		// pixel at offset 8. These 9 bytes are rounded up to the even size of 10 given to
		// new_bitmap.
		const bitmap_span_header header = {1, 1};
		const bitmap_span span = {1, 2};
		std::memcpy(bitmap_pixel_base(sprite), &header, sizeof(header));
		std::memcpy(bitmap_pixel_base(sprite) + 4, &span, sizeof(span));
		bitmap_pixel_base(sprite)[8] = 5;
		build_bitmap_row_table(sprite);
		sample.bitmaps.push_back(make_sample_collection_bitmap("sprite", sprite));
		dispose_bitmap(sprite);

		std::vector<uint8_t> data = write_collection_tag_data(sample);
		write_tag(COLLECTION_GROUP_TAG, "test", data.data(), int32_t(data.size()), 4);
		collection = load_collection(subgroup_tag_from_name("test"));
		ASSERT_NE(collection, NONE);
	}

	void TearDown() override
	{
		dispose_shapes_for_map();
		EngineTagTest::TearDown();
	}
};

TEST_F(RasterizerCollections, SurfacesDrawTheirCollectionsBitmapsThroughItsShadingTable)
{
	test_screen screen(8, 8, _bitmap_encoding_555);
	// A textured triangle over the top-left 4 × 4 pixels, one texel per pixel,
	// with permutation 1 of colour table 0.
	test_triangle triangle({{0, 0}, {8, 0}, {0, 8}}, {{0, 0}, {2 * 65536, 0}, {0, 2 * 65536}});
	// A texture coordinate of 65536 spans the whole texture. Two textures over 8 pixels make 8
	// texels, hence one texel per pixel.
	triangle.surface.collection = uint8_t(collection);
	triangle.surface.color_table = 0;
	triangle.surface.permutation = 1;
	triangle.surface.bitmap_index = 0;

	sprite_rectangle_surface sprite = {};
	sprite.head.shape = _surface_shape_rectangle;
	sprite.head.routine = _rasterize_sprite_rectangle;
	// Two texels over four columns give two pixels each, so columns 4 and 5 are transparent. The
	// triangle covers x + y < 8 and the sprite starts at 4 + 6 = 10, so they never overlap and
	// their drawing order doesn't matter.
	sprite.bounds = {4, 6, 8, 8, RECTANGLE_NO_CLIP_TOP, RECTANGLE_NO_CLIP_BOTTOM};
	sprite.collection = uint8_t(collection);
	sprite.bitmap_index = 1;

	surface_list list;
	clear_surface_list(&list);
	insert_surface(&list, triangle.head(), false);
	insert_surface(&list, &sprite.head, false);
	view_data view = {};
	view.screen = screen.bitmap;
	view.flags = _view_without_effects_flag;
	rasterize_surfaces(&view, &list);

	// The triangle asked for permutation 1 and the zeroed sprite uses permutation 0, so each is
	// checked against its own table.
	const uint16_t *permuted = static_cast<const uint16_t *>(get_collection_shading_table(collection, 0, 1));
	const uint16_t *plain = static_cast<const uint16_t *>(get_collection_shading_table(collection, 0, 0));
	for (int32_t y = 0; y < 4; ++y)
		for (int32_t x = 0; x < 4 - y; ++x) EXPECT_EQ(screen.pixel(x, y), permuted[1 + (x + y) % 7]) << x << "," << y;
	// The sprite's right half (texture column 1) is opaque.
	EXPECT_EQ(screen.pixel(5, 7), SCREEN_MARKER);
	EXPECT_EQ(screen.pixel(6, 7), plain[5]);
	EXPECT_EQ(screen.pixel(7, 6), plain[5]);
	// If both tables gave the same colour, the checks above could not tell which permutation had
	// been used.
	EXPECT_NE(permuted[3], plain[3]);
	EXPECT_TRUE(screen.slack_untouched());
}
} // namespace
