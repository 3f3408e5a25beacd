// Shapes in rectangles: alignment of one frame inside a rectangle, and
// nine-piece borders with tiled centres and edges and corners limiting them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/data/engine_tag_fixture.h"
#include "engine/graphics/shape_rectangles.h"
#include "engine/graphics/shapes.h"
#include "sample_data.h"

namespace
{
constexpr uint16_t MARKER = 0x7C1F;

enum
{
	PICTURE = 0,
	BORDER = 1,
	PLAIN = 2
};

// Piece k of the border is filled with colour index k + 2; the picture is
// 10 x 10 of colour 1 with its origin at (3, 7).
const int16_t piece_sizes[NUMBER_OF_BORDER_PIECES][2] = {
	{8, 8}, {6, 6}, {6, 6}, {6, 6}, {6, 6}, {8, 5}, {5, 8}, {8, 5}, {5, 8}};

sample_collection border_collection(void)
{
	sample_collection art;
	art.colors.color_count = 16;
	for (int i = 1; i < 16; ++i)
		art.colors.colors[i] = {uint16_t(i * 4000), uint16_t(65535 - i * 4000), uint16_t(i * 2000), 0};
	auto add_bitmap = [&](int16_t width, int16_t height, uint8_t index, int16_t origin_x, int16_t origin_y)
	{
		bitmap_definition *bitmap = new_bitmap(width, height, width, _bitmap_encoding_8bit, 0);
		for (int16_t y = 0; y < height; ++y) std::memset(bitmap_row_address(bitmap, y), index, size_t(width));
		art.bitmaps.push_back(
			make_sample_collection_bitmap(("b" + std::to_string(art.bitmaps.size())).c_str(), bitmap));
		dispose_bitmap(bitmap);
		bitmap_instance_data instance = {};
		instance.origin_x = origin_x;
		instance.origin_y = origin_y;
		instance.bitmap_index = int16_t(art.bitmaps.size() - 1);
		art.instances.push_back(instance);
	};
	add_bitmap(10, 10, 1, 3, 7);
	for (int k = 0; k < NUMBER_OF_BORDER_PIECES; ++k)
		add_bitmap(piece_sizes[k][0], piece_sizes[k][1], uint8_t(k + 2), 0, 0);
	art.sequences.push_back({"picture", 0, 0x10000, 1, 1, {0, 0, 0}, {0}});
	art.sequences.push_back({"border", 0, 0x10000, 1, 9, {0, 0, 0}, {1, 2, 3, 4, 5, 6, 7, 8, 9}});
	art.sequences.push_back({"plain", 0, 0x10000, 1, 1, {0, 0, 0}, {1}});
	return art;
}

struct canvas
{
	bitmap_definition *bitmap;
	canvas()
	{
		bitmap = new_bitmap(120, 120, 240, _bitmap_encoding_555, 0);
		for (int16_t y = 0; y < 120; ++y)
		{
			auto *row = reinterpret_cast<uint16_t *>(bitmap_row_address(bitmap, y));
			for (int x = 0; x < 120; ++x) row[x] = MARKER;
		}
	}
	~canvas()
	{
		dispose_bitmap(bitmap);
	}
	uint16_t pixel(int x, int y) const
	{
		return reinterpret_cast<uint16_t *>(bitmap_row_address(bitmap, int16_t(y)))[x];
	}
	// Left, top, right, bottom of what was drawn.
	std::vector<int> drawn_bounds() const
	{
		std::vector<int> b = {120, 120, -1, -1};
		for (int y = 0; y < 120; ++y)
			for (int x = 0; x < 120; ++x)
				if (pixel(x, y) != MARKER)
					b = {std::min(b[0], x), std::min(b[1], y), std::max(b[2], x + 1), std::max(b[3], y + 1)};
		return b;
	}
};

class ShapeRectangles : public EngineTagTest
{
  protected:
	void SetUp() override
	{
		EngineTagTest::SetUp();
		static bool started = []
		{
			initialize_shapes();
			return true;
		}();
		(void)started;
		initialize_shapes_for_new_map();
		std::vector<uint8_t> data = write_collection_tag_data(border_collection());
		write_tag(COLLECTION_GROUP_TAG, "borders", data.data(), int32_t(data.size()), COLLECTION_DEFINITION_VERSION);
		collection = load_collection(subgroup_tag_from_name("borders"));
		ASSERT_NE(collection, NONE);
		// The screen pixel of each colour index, as a drawing shows it.
		for (int k = 0; k < NUMBER_OF_BORDER_PIECES; ++k)
		{
			canvas alone;
			rectangle2d r = {0, 0, 20, 20};
			draw_shape_in_rectangle(alone.bitmap, collection, BORDER, 0, int16_t(k), &r, nullptr, nullptr, 0, 0, 0, 0);
			piece_colors[k] = alone.pixel(10, 10);
			ASSERT_NE(piece_colors[k], MARKER);
		}
	}

	void TearDown() override
	{
		dispose_shapes_for_map();
		EngineTagTest::TearDown();
	}

	int16_t collection = int16_t(NONE);
	uint16_t piece_colors[NUMBER_OF_BORDER_PIECES] = {};
};

TEST_F(ShapeRectangles, AlignmentInsideTheRectangle)
{
	struct align_case
	{
		uint32_t flags;
		int16_t margin;
		int x, y;
	};
	const align_case cases[] = {
		{0, 0, 45, 45},
		{_shape_align_right_flag | _shape_align_bottom_flag, 3, 87, 87},
		{_shape_align_left_flag | _shape_align_top_flag, 3, 3, 3},
		{_shape_align_left_flag | _shape_align_right_flag | _shape_align_top_flag | _shape_align_bottom_flag, 2, 88, 2},
		// The origin (3, 7) lands where the centre (5, 5) would be.
		{_shape_align_on_origin_flag, 0, 47, 43},
	};
	for (const align_case &c : cases)
	{
		canvas screen;
		rectangle2d r = {0, 0, 100, 100};
		draw_shape_in_rectangle(
			screen.bitmap, collection, PICTURE, 0, 0, &r, nullptr, nullptr, 0, 0, c.flags, c.margin);
		EXPECT_EQ(screen.drawn_bounds(), (std::vector<int>{c.x, c.y, c.x + 10, c.y + 10})) << c.flags;
	}
}

TEST_F(ShapeRectangles, BoundsWrittenBackAndAReadyTable)
{
	canvas screen;
	rectangle2d r = {0, 0, 100, 100};
	draw_shape_in_rectangle(
		screen.bitmap, collection, PICTURE, 0, 0, &r, nullptr, nullptr, 0, 0, _shape_return_bounds_flag, 0);
	EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{45, 45, 55, 55}));
	// Centred in its own bounds, the second drawing lands on the first.
	void *table = new_collection_drawing_table(collection, nullptr, true);
	ASSERT_NE(table, nullptr);
	draw_shape_in_rectangle(screen.bitmap, collection, PICTURE, 0, 0, &r, nullptr, table, 0, 0,
		_shape_colors_are_drawing_table_flag | _shape_return_bounds_flag, 0);
	EXPECT_EQ((std::vector<int>{r.left, r.top, r.right, r.bottom}), (std::vector<int>{45, 45, 55, 55}));
	EXPECT_EQ(screen.drawn_bounds(), (std::vector<int>{45, 45, 55, 55}));
	dispose_collection_drawing_table(table); // still ours to free
	// A clip cuts the drawing.
	canvas clipped;
	rectangle2d clip = {0, 0, 50, 50};
	r = {0, 0, 100, 100};
	draw_shape_in_rectangle(clipped.bitmap, collection, PICTURE, 0, 0, &r, &clip, nullptr, 0, 0, 0, 0);
	EXPECT_EQ(clipped.drawn_bounds(), (std::vector<int>{45, 45, 50, 50}));
}

TEST_F(ShapeRectangles, NinePieceBorder)
{
	canvas screen;
	// 30 x 28 at (10, 10): edges that are not whole numbers of tiles.
	const rectangle2d r = {10, 10, 38, 40};
	draw_shape_border(screen.bitmap, collection, BORDER, 0, &r, nullptr, nullptr, 0, 0);
	EXPECT_EQ(screen.drawn_bounds(), (std::vector<int>{10, 10, 40, 38}));
	struct probe
	{
		int x, y, piece;
	};
	// Corners 6 x 6 set the edges' runs: top and bottom from x 16 to 34 (18:
	// three tiles of 8), left and right from y 16 to 32 (16: two tiles).
	const probe probes[] = {
		{25, 24, 0}, // centre
		{10, 10, 1},
		{34, 15, 2},
		{11, 35, 3},
		{34, 32, 4}, // corners, where no edge runs over them
		{20, 11, 5},
		{11, 20, 6},
		{20, 36, 7},
		{38, 20, 8}, // edges
		// The top and bottom edges' last tiles (32..40) run over the right
		// corners, cut only at the rectangle.
		{39, 10, 5},
		{36, 11, 5},
		{39, 37, 7},
	};
	for (const probe &p : probes) EXPECT_EQ(screen.pixel(p.x, p.y), piece_colors[p.piece]) << p.x << ", " << p.y;
}

TEST_F(ShapeRectangles, OneFrameBordersNarrowBordersAndClips)
{
	canvas plain;
	const rectangle2d r = {10, 10, 30, 35};
	draw_shape_border(plain.bitmap, collection, PLAIN, 0, &r, nullptr, nullptr, 0, 0);
	for (int y = 10; y < 30; ++y)
		for (int x = 10; x < 35; ++x) ASSERT_EQ(plain.pixel(x, y), piece_colors[0]) << x << ", " << y;
	EXPECT_EQ(plain.drawn_bounds(), (std::vector<int>{10, 10, 35, 30}));

	// Narrower than two corners (10 wide): the top and bottom edges have no
	// room; the corners are drawn, the right one cut to what the left one
	// leaves, and the side edges run over the lower corners.
	canvas narrow;
	const rectangle2d n = {10, 10, 40, 20};
	draw_shape_border(narrow.bitmap, collection, BORDER, 0, &n, nullptr, nullptr, 0, 0);
	for (int y = 10; y < 40; ++y)
		for (int x = 10; x < 20; ++x)
		{
			ASSERT_NE(narrow.pixel(x, y), piece_colors[5]) << x << ", " << y;
			ASSERT_NE(narrow.pixel(x, y), piece_colors[7]) << x << ", " << y;
		}
	EXPECT_EQ(narrow.pixel(10, 10), piece_colors[1]);
	EXPECT_EQ(narrow.pixel(15, 15), piece_colors[1]);
	EXPECT_EQ(narrow.pixel(16, 10), piece_colors[2]);
	EXPECT_EQ(narrow.pixel(19, 15), piece_colors[2]);
	EXPECT_EQ(narrow.pixel(19, 39), piece_colors[8]);
	EXPECT_EQ(narrow.pixel(10, 39), piece_colors[6]);

	// A clip that misses the rectangle draws nothing.
	canvas missed;
	const rectangle2d away = {80, 80, 90, 90};
	draw_shape_border(missed.bitmap, collection, BORDER, 0, &r, &away, nullptr, 0, 0);
	EXPECT_EQ(missed.drawn_bounds(), (std::vector<int>{120, 120, -1, -1}));
}
}
