/*
 * Checks the rectangle and point arithmetic, the line stepper, the line, frame and fill routines,
 * and pixel addressing and mirroring. Small shapes are compared with pictures written out as text,
 * where a dot is an untouched pixel. Clipping is checked by drawing the same shapes into a small
 * bitmap and, moved, into a larger one, then comparing the small bitmap with the matching window.
 * Blends go through the marked transparency table, so their results can be computed by hand.
 * Destinations that cannot be drawn on must stay unchanged, and impossible arguments must halt.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmap_drawing_fixture.h"
#include "expect_fatal.h"

namespace
{
using drawing_test::DrawingFixture;
using drawing_test::make_marked_transparency_table;
using drawing_test::marked_blend;

// Tests that draw or look at pending errors use this fixture, because its base starts the error
// manager and disposes of the bitmaps. The pure arithmetic tests do without it.
class BitmapDrawing : public DrawingFixture
{
  protected:
	// Full channels pack to a non-zero pixel, so a drawn pixel shows as '#' over the default fill
	// of 0.
	const rgb_color white = {0xFFFF, 0xFFFF, 0xFFFF, 0};
};

// Returns a copy of the local through the pointer that set_rectangle2d hands back, so nothing
// refers to the local afterwards.
rectangle2d rect(int16_t left, int16_t top, int16_t right, int16_t bottom)
{
	rectangle2d r;
	return *set_rectangle2d(&r, left, top, right, bottom);
}

bool same(const rectangle2d &a, const rectangle2d &b)
{
	return equal_rectangle2d(&a, &b);
}

// ---- rectangle arithmetic

TEST(Rectangle2d, IntersectionIsTheOverlapOrAllZero)
{
	struct intersection_case
	{
		rectangle2d a, b, expected;
		bool overlaps;
	};
	// Right and bottom are exclusive, so rectangles that only share an edge have no pixel in
	// common and count as not overlapping.
	const intersection_case cases[] = {
		{rect(0, 0, 10, 10), rect(5, 2, 20, 8), rect(5, 2, 10, 8), true},
		{rect(0, 0, 10, 10), rect(0, 10, 10, 20), rect(0, 0, 0, 0), false}, // touching at top = 10
		{rect(0, 0, 10, 10), rect(10, 0, 20, 10), rect(0, 0, 0, 0), false}, // touching at left = 10
		{rect(-5, -5, 3, 3), rect(0, 0, 10, 10), rect(0, 0, 3, 3), true},
		{rect(0, 0, 10, 10), rect(2, 2, 4, 4), rect(2, 2, 4, 4), true},
	};
	for (const intersection_case &c : cases)
	{
		// Starts with values that match no expected result, so the all-zero answer has to be
		// written and cannot be a leftover.
		rectangle2d out = rect(1, 2, 3, 4);
		EXPECT_EQ(intersect_rectangle2d(&c.a, &c.b, &out), c.overlaps);
		EXPECT_TRUE(same(out, c.expected)) << out.left << "," << out.top << "," << out.right << "," << out.bottom;

		// The result may be either argument.
		rectangle2d a = c.a;
		// With the output aliasing an input, an implementation that stored one side before reading
		// all of them could spoil its own later comparisons.
		EXPECT_EQ(intersect_rectangle2d(&a, &c.b, &a), c.overlaps);
		EXPECT_TRUE(same(a, c.expected));
		rectangle2d b = c.b;
		EXPECT_EQ(intersect_rectangle2d(&c.a, &b, &b), c.overlaps);
		EXPECT_TRUE(same(b, c.expected));
	}
}

TEST(Rectangle2d, RightAndBottomAreExclusive)
{
	const rectangle2d r = rect(2, 3, 6, 7);
	// For the rectangle (2, 3, 6, 7) the last inside point is (5, 6); column 6 and row 7 are
	// already outside. The same convention makes the width 6 - 2 = 4 with no 1 added.
	const std::pair<point2d, bool> cases[] = {
		{{2, 3}, true}, {{5, 6}, true}, {{6, 3}, false}, {{2, 7}, false}, {{1, 3}, false}, {{2, 2}, false}};
	for (const auto &[point, inside] : cases)
		EXPECT_EQ(point_in_rectangle2d(&r, &point), inside) << point.x << "," << point.y;

	EXPECT_EQ(rectangle2d_width(&r), 4);
	EXPECT_EQ(rectangle2d_height(&r), 4);
	// A rectangle contains itself, since equal sides count as inside; starting one column further
	// left is enough to fail.
	const rectangle2d equal_sides = r, wider = rect(1, 3, 6, 7), inner = rect(3, 4, 5, 5);
	EXPECT_TRUE(rectangle2d_in_rectangle2d(&r, &equal_sides));
	EXPECT_TRUE(rectangle2d_in_rectangle2d(&r, &inner));
	EXPECT_FALSE(rectangle2d_in_rectangle2d(&r, &wider));
	EXPECT_FALSE(rectangle2d_in_rectangle2d(&inner, &r));
}

TEST(Rectangle2d, MovingAndInsetting)
{
	// The calls change r in place and build on each other, so their order matters. The move gives
	// (5, 23, 25, 43), the inset takes 2 and 3 off opposite sides, and the negative inset restores
	// the moved rectangle.
	rectangle2d r = rect(10, 20, 30, 40);
	EXPECT_TRUE(same(*offset_rectangle2d(&r, -5, 3), rect(5, 23, 25, 43)));
	EXPECT_TRUE(same(*inset_rectangle2d(&r, 2, 3), rect(7, 26, 23, 40)));
	EXPECT_TRUE(same(*inset_rectangle2d(&r, -2, -3), rect(5, 23, 25, 43)));

	point2d p;
	set_point2d(&p, 3, -4);
	offset_point2d(&p, -3, 5);
	const point2d expected = {0, 1};
	EXPECT_TRUE(equal_point2d(&p, &expected));
	const point2d other = {0, 2};
	EXPECT_FALSE(equal_point2d(&p, &other));
}

// Uses the fixture, unlike the other rectangle tests, because an unknown mode raises a warning and
// writes to the log.
TEST_F(BitmapDrawing, AdjustCentresOrPutsOneThirdDown)
{
	const rectangle2d bounds = rect(0, 0, 100, 100);
	rectangle2d out;
	// Only the size of r counts in these modes, not its position: a 10 x 10 rectangle in 100 x 100
	// starts at 50 - 5 = 45.
	rectangle2d r = rect(0, 0, 10, 10);
	EXPECT_TRUE(same(*adjust_rectangle2d(&bounds, &r, &out, _adjust_rectangle_centered), rect(45, 45, 55, 55)));

	// Each halving truncates separately: 101/2 - 11/2 = 50 - 5.
	const rectangle2d odd_bounds = rect(10, 10, 111, 111);
	r = rect(3, 4, 14, 15);
	EXPECT_TRUE(same(*adjust_rectangle2d(&odd_bounds, &r, &out, _adjust_rectangle_centered), rect(55, 55, 66, 66)));

	r = rect(0, 0, 10, 10);
	// Horizontally this mode still centres. Of the 90 spare rows, a third goes above the
	// rectangle, so the top is 30.
	EXPECT_TRUE(same(*adjust_rectangle2d(&bounds, &r, &out, _adjust_rectangle_upper_third), rect(45, 30, 55, 40)));

	EXPECT_EQ(get_pending_error(), _error_none);
	r = rect(1, 2, 3, 4);
	// An unknown mode hands the rectangle back where it was and reports the problem as a warning,
	// so a caller still gets a usable result.
	EXPECT_TRUE(same(*adjust_rectangle2d(&bounds, &r, &out, 7), r));
	EXPECT_EQ(get_pending_error(), _error_warning);
	EXPECT_NE(log_text().find("adjust_rectangle2d() can't handle mode #7"), std::string::npos);
}

TEST(Rectangle2d, FitKeepsTheAspectScaledAndCentred)
{
	const rectangle2d bounds = rect(0, 0, 200, 100);
	rectangle2d out;
	const rectangle2d square = rect(5, 5, 15, 15);
	// The last argument is a scale in 256ths of the largest fit. The height limits a square to 100
	// x 100, centred at left (200 - 100) / 2 = 50; a scale of 128 halves it to 50 x 50 about the
	// same centre.
	EXPECT_TRUE(same(*fit_rectangle2d(&bounds, &square, &out, 256), rect(50, 0, 150, 100)));
	EXPECT_TRUE(same(*fit_rectangle2d(&bounds, &square, &out, 128), rect(75, 25, 125, 75)));
	const rectangle2d wide = rect(0, 0, 40, 10); // width limits: 200 x 50
	EXPECT_TRUE(same(*fit_rectangle2d(&bounds, &wide, &out, 256), rect(0, 25, 200, 75)));
	// No aspect to keep: an empty result in the middle, not a division by zero.
	const rectangle2d empty = rect(3, 3, 3, 9);
	// The source has width 0, so there is no ratio to scale by. The expected result has no size
	// and sits at the centre of the bounds, (100, 50).
	EXPECT_TRUE(same(*fit_rectangle2d(&bounds, &empty, &out, 256), rect(100, 50, 100, 50)));
}

// ---- line stepper

std::vector<std::pair<int, int>> stepped_points(point2d first, point2d second)
{
	// Collects the points a stepper passes through when it moves one point at a time.
	line_stepper_data stepper;
	initialize_line_stepper(&stepper, &first, &second);
	std::vector<std::pair<int, int>> points;
	// The current point is recorded before each step, because the stepper starts on the first
	// point and returns true only when asked to step from the last. A line of one point therefore
	// yields exactly that point.
	do points.emplace_back(stepper.current.x, stepper.current.y);
	while (!step_line_stepper(&stepper, _line_stepper_next_point));
	return points;
}

TEST(LineStepper, VisitsEveryPointFromStartToEnd)
{
	using points = std::vector<std::pair<int, int>>;
	// The minor axis changes at the halfway mark: on the way to (3, 1), y is still 0 at x = 1 and
	// is 1 at x = 2. Walking the line backwards visits the same points in reverse, so the result
	// does not depend on the direction.
	EXPECT_EQ(stepped_points({0, 0}, {3, 1}), (points{{0, 0}, {1, 0}, {2, 1}, {3, 1}}));
	EXPECT_EQ(stepped_points({5, 5}, {5, 5}), (points{{5, 5}}));
	EXPECT_EQ(stepped_points({0, 0}, {1, 3}), (points{{0, 0}, {0, 1}, {1, 2}, {1, 3}}));
	EXPECT_EQ(stepped_points({3, 1}, {0, 0}), (points{{3, 1}, {2, 1}, {1, 0}, {0, 0}}));
	EXPECT_EQ(stepped_points({2, 2}, {-1, -1}), (points{{2, 2}, {1, 1}, {0, 0}, {-1, -1}}));
	// The whole 16-bit plane: no overflow, and the far end is reached.
	points long_line = stepped_points({-32768, -32768}, {32767, 32767});
	// Both ends count, so there are 32767 + 32768 + 1 points. The distance of 65535 does not fit
	// in an int16_t, so the stepper's arithmetic has to be wider than its coordinates.
	EXPECT_EQ(long_line.size(), 65536u);
	EXPECT_EQ(long_line.back(), (std::pair<int, int>{32767, 32767}));
}

TEST(LineStepper, RunsStopWhereTheMinorAxisIsDueToChange)
{
	// x-major (0,0)->(8,2): y first changes at x = 2, so a run stops at x = 1.
	line_stepper_data stepper;
	point2d a = {0, 0}, b = {8, 2};
	initialize_line_stepper(&stepper, &a, &b);
	// Asking for a run along the minor axis leaves the position alone and does not report the end,
	// so a caller can request either kind of run without first finding out which axis is the major
	// one.
	EXPECT_FALSE(step_line_stepper(&stepper, _line_stepper_vertical_run)); // nothing on an x-major line
	EXPECT_EQ(stepper.current.x, 0);
	// With a slope of 1/4, y reaches the half at x = 2. The run covers the points that share y = 0
	// and stops on the last of them, and the single step that follows moves both coordinates.
	EXPECT_FALSE(step_line_stepper(&stepper, _line_stepper_horizontal_run));
	EXPECT_EQ(stepper.current.x, 1);
	EXPECT_EQ(stepper.current.y, 0);
	EXPECT_FALSE(step_line_stepper(&stepper, _line_stepper_next_point));
	EXPECT_EQ(stepper.current.x, 2);
	EXPECT_EQ(stepper.current.y, 1);

	// y-major mirror image.
	point2d c = {0, 0}, d = {2, 8};
	initialize_line_stepper(&stepper, &c, &d);
	EXPECT_FALSE(step_line_stepper(&stepper, _line_stepper_horizontal_run));
	EXPECT_EQ(stepper.current.y, 0);
	EXPECT_FALSE(step_line_stepper(&stepper, _line_stepper_vertical_run));
	EXPECT_EQ(stepper.current.y, 1);
	EXPECT_EQ(stepper.current.x, 0);

	// A run never passes the end.
	point2d e = {0, 0}, f = {5, 0};
	initialize_line_stepper(&stepper, &e, &f);
	EXPECT_FALSE(step_line_stepper(&stepper, _line_stepper_vertical_run));
	EXPECT_EQ(stepper.current.x, 0);
	point2d g = {0, 0}, h = {0, 5};
	initialize_line_stepper(&stepper, &g, &h);
	// Reaching the end by a run still returns false. True comes from the next request, when there
	// is nowhere left to go, so a loop gets the chance to draw the last stretch before it stops.
	EXPECT_FALSE(step_line_stepper(&stepper, _line_stepper_vertical_run));
	EXPECT_EQ(stepper.current.y, 5);
	EXPECT_TRUE(step_line_stepper(&stepper, _line_stepper_next_point));
}

// ---- lines and outlines

TEST_F(BitmapDrawing, LinesWriteExactlyTheirPoints)
{
	bitmap_definition *bitmap = make_bitmap(6, 4, _bitmap_encoding_555);
	point2d a = {0, 0}, b = {3, 1};
	// Both end points are drawn, and a line whose ends coincide is one pixel, not nothing.
	draw_line(bitmap, &white, 0, nullptr, nullptr, &a, &b);
	point2d single = {5, 3};
	draw_line(bitmap, &white, 0, nullptr, nullptr, &single, &single);
	EXPECT_EQ(picture(bitmap), (std::vector<std::string>{"##....", "..##..", "......", ".....#"}));

	// Either way round, the same pixels.
	bitmap_definition *reversed = make_bitmap(6, 4, _bitmap_encoding_555);
	// Swapping the ends must not move the point where the minor axis steps, or a shape traced in
	// the other direction would differ by single pixels.
	draw_line(reversed, &white, 0, nullptr, nullptr, &b, &a);
	draw_line(reversed, &white, 0, nullptr, nullptr, &single, &single);
	EXPECT_TRUE(window_matches(bitmap, 0, 0, reversed));
}

// A small bitmap and a large one holding it as a window at (20, 20): what is
// drawn into the small one, clipped, must equal that window of the large one
// drawn with every coordinate moved by 20.
class ClippedDrawing : public BitmapDrawing
{
  protected:
	// The window covers 20 to 27 in the large bitmap, which is 88 pixels on a side. That leaves 20
	// pixels before the window and 60 after it for the parts of a shape that the small bitmap cuts
	// off.
	enum
	{
		SMALL = 8,
		MARGIN = 20,
		LARGE = SMALL + 2 * MARGIN + 40
	};
	// The base set-up has to come first, as it starts the error manager. Both bitmaps begin as all
	// 0 and have the same encoding, so raw pixel values can be compared.
	void SetUp() override
	{
		BitmapDrawing::SetUp();
		small = make_bitmap(SMALL, SMALL, _bitmap_encoding_565);
		large = make_bitmap(LARGE, LARGE, _bitmap_encoding_565);
	}
	// The sum is computed as int and narrowed again, which is harmless for the small coordinates
	// used here.
	static point2d moved(point2d p)
	{
		return {int16_t(p.x + MARGIN), int16_t(p.y + MARGIN)};
	}
	// The comparison catches pixels that are missing, extra or of another colour inside the small
	// bitmap; the padding check catches writes just past the end of its rows.
	void expect_window(const char *what)
	{
		EXPECT_TRUE(window_matches(large, MARGIN, MARGIN, small)) << what;
		EXPECT_TRUE(padding_intact(small)) << what;
	}
	bitmap_definition *small = nullptr;
	bitmap_definition *large = nullptr;
};

TEST_F(ClippedDrawing, LinesOffEveryEdgeWriteOnlyInside)
{
	// A clipped line has to keep the steps of the full one. Moving an end point to the border and
	// starting afresh from there could change where the minor axis steps, and the window would no
	// longer match.
	const std::pair<point2d, point2d> lines[] = {
		{{-5, -5}, {12, 12}}, // through two corners
		{{-10, 3}, {15, 4}}, // across left and right
		{{3, -10}, {4, 15}}, // across top and bottom
		{{-3, 9}, {10, -4}}, // the other diagonal
		{{7, 2}, {30, 3}}, // off the right only
		{{2, 7}, {3, 27}}, // off the bottom only
		{{-20, -20}, {-1, 30}}, // wholly outside
	};
	for (const auto &[a, b] : lines)
	{
		draw_line(small, &white, 0, nullptr, nullptr, &a, &b);
		point2d ma = moved(a), mb = moved(b);
		draw_line(large, &white, 0, nullptr, nullptr, &ma, &mb);
	}
	expect_window("lines");
	// Two blank bitmaps would match as well, so this makes sure something was drawn: the first
	// line passes through (0, 0).
	EXPECT_NE(picture(small)[0][0], '.');
}

TEST_F(ClippedDrawing, ClipRectanglesCutLinesAndFills)
{
	const rectangle2d clip = rect(2, 1, 50, 6); // past the right edge: the bitmap still limits
	// The small bitmap ends the clip at column 8 by its own width. The large one goes on, so its
	// clip has to stop at 8 + 20 = 28 to cut in the same place.
	const rectangle2d large_clip = rect(2 + MARGIN, 1 + MARGIN, SMALL + MARGIN, 6 + MARGIN);
	point2d a = {-3, -3}, b = {12, 12}, ma = moved(a), mb = moved(b);
	draw_line(small, &white, 0, nullptr, &clip, &a, &b);
	draw_line(large, &white, 0, nullptr, &large_clip, &ma, &mb);

	const rectangle2d box = rect(-4, 3, 30, 5);
	rectangle2d moved_box = box;
	offset_rectangle2d(&moved_box, MARGIN, MARGIN);
	const rgb_color gray = {0x8000, 0x8000, 0x8000, 0};
	fill_rectangle(small, &gray, &box, &clip, 0, nullptr);
	fill_rectangle(large, &gray, &moved_box, &large_clip, 0, nullptr);
	expect_window("clipped");
	EXPECT_EQ(picture(small)[0], "........");
	// Box, clip and bitmap all take part: the box begins at column -4, the clip raises that to 2,
	// and the bitmap ends the row after column 7. Row 0 stays empty because the clip starts at row
	// 1.
	EXPECT_EQ(picture(small)[3], "..######");
}

TEST_F(ClippedDrawing, PolygonsOffEveryEdgeFillOnlyInside)
{
	const std::vector<std::vector<point2d>> polygons = {
		{{-6, -6}, {14, -2}, {3, 15}}, // past top, left, right and bottom
		{{4, -30}, {30, 4}, {4, 30}, {-30, 4}}, // a diamond far larger than the bitmap
		{{5, 5}, {40, 5}, {40, 40}, {5, 40}}, // from inside to beyond the corner
		{{-20, -20}, {-10, -20}, {-10, -10}}, // wholly outside
	};
	const rgb_color color = {0x4000, 0xC000, 0x2000, 0};
	for (const std::vector<point2d> &polygon : polygons)
	{
		// The polygons are drawn on top of each other without clearing, so the final comparison
		// covers all of them together. The outline follows the fill, and the next polygon may
		// paint over it.
		fill_polygon(small, &color, nullptr, 0, nullptr, polygon.data(), int16_t(polygon.size()));
		std::vector<point2d> shifted;
		for (point2d p : polygon) shifted.push_back(moved(p));
		// The large bitmap's own clip box is the window, so both cut alike.
		const rectangle2d window = rect(MARGIN, MARGIN, MARGIN + SMALL, MARGIN + SMALL);
		fill_polygon(large, &color, &window, 0, nullptr, shifted.data(), int16_t(shifted.size()));
		// The outline in the large bitmap needs no clip, since only the window is compared and
		// whatever lies around it is ignored.
		frame_polygon(small, &white, nullptr, 0, nullptr, polygon.data(), int16_t(polygon.size()));
		frame_polygon(large, &white, nullptr, 0, nullptr, shifted.data(), int16_t(shifted.size()));
	}
	expect_window("polygons");
	// The diamond alone covers the whole 8 x 8 area, so no dot may be left. This also rules out a
	// match between two empty pictures.
	EXPECT_EQ(picture(small), std::vector<std::string>(SMALL, "########"));
}

TEST_F(BitmapDrawing, PixelsArePackedForTheDestination)
{
	struct packing_case
	{
		int16_t encoding;
		uint32_t expected;
	};
	// Colour fields have 16 bits and a pixel keeps their top bits. In 555 the channels are 16, 8
	// and 31, giving 0x4000 + 0x0100 + 0x1F = 0x411F; in 565 green keeps six bits and becomes 16,
	// giving 0x821F.
	const rgb_color color = {0x8034, 0x4000, 0xFFFF, 0};
	const packing_case cases[] = {
		{_bitmap_encoding_555, 0x411F}, {_bitmap_encoding_565, 0x821F}, {_bitmap_encoding_32bit, 0xFF8040FF},
		{_bitmap_encoding_8bit, 0x34}, // the red field's low byte, a colour index
	};
	for (const packing_case &c : cases)
	{
		bitmap_definition *bitmap = make_bitmap(3, 3, c.encoding);
		point2d p = {1, 1};
		draw_line(bitmap, &color, 0, nullptr, nullptr, &p, &p);
		EXPECT_EQ(get(bitmap, 1, 1), c.expected) << "encoding " << c.encoding;
		EXPECT_EQ(get(bitmap, 0, 1), 0u);
		EXPECT_TRUE(padding_intact(bitmap));
	}
}

TEST_F(BitmapDrawing, TranslucentPixelsBlendThroughTheTableAtTheLevel)
{
	std::vector<uint8_t> table = make_marked_transparency_table();
	const rgb_color color = {0x0800, 0x1000, 0x1800, 0}; // 5-bit channels 1, 2, 3
	// The top four bits choose the level; the low twelve are all set here and must make no
	// difference.
	const uint16_t transparency = 0x5FFF; // level 5
	point2d p = {0, 0};

	bitmap_definition *b555 = make_bitmap(1, 1, _bitmap_encoding_555, (4 << 10) | (5 << 5) | 6);
	draw_line(b555, &color, transparency, table.data(), nullptr, &p, &p);
	// Channels 4, 5, 6 under colour 1, 2, 3 at level 5 give 12 + 1 + 5 = 18, 22 and 26, so the
	// pixel is 0x4ADA. The table weighs the destination by 3, which exposes swapped row and column
	// arguments.
	EXPECT_EQ(get(b555, 0, 0), (marked_blend(5, 4, 1) << 10) | (marked_blend(5, 5, 2) << 5) | marked_blend(5, 6, 3));

	// 565: the top five green bits blend; the lowest green bit comes out 0.
	bitmap_definition *b565 = make_bitmap(1, 1, _bitmap_encoding_565, (4 << 11) | (5 << 6) | (1 << 5) | 6);
	draw_line(b565, &color, transparency, table.data(), nullptr, &p, &p);
	EXPECT_EQ(get(b565, 0, 0), (marked_blend(5, 4, 1) << 11) | (marked_blend(5, 5, 2) << 6) | marked_blend(5, 6, 3));

	// 32-bit: the top five bits of each byte, put back at the top, alpha 255.
	bitmap_definition *b32 = make_bitmap(1, 1, _bitmap_encoding_32bit, 0x00203038); // 4, 6, 7
	draw_line(b32, &color, transparency, table.data(), nullptr, &p, &p);
	// The blended channels are 18, 25 and 29, each moved up by three bits within its byte, so the
	// expected pixel is 0xFF90C8E8.
	EXPECT_EQ(get(b32, 0, 0),
		0xFF000000u | (marked_blend(5, 4, 1) << 19) | (marked_blend(5, 6, 2) << 11) | (marked_blend(5, 7, 3) << 3));

	// An 8-bit destination takes the index and never blends.
	bitmap_definition *b8 = make_bitmap(1, 1, _bitmap_encoding_8bit, 9);
	const rgb_color index = {0x0017, 0, 0, 0};
	draw_line(b8, &index, transparency, table.data(), nullptr, &p, &p);
	EXPECT_EQ(get(b8, 0, 0), 0x17u);
}

TEST_F(BitmapDrawing, FramesOutlineAndDrawCornersTwice)
{
	bitmap_definition *bitmap = make_bitmap(4, 4, _bitmap_encoding_555);
	const rectangle2d r = rect(0, 0, 3, 3);
	// The rectangle's right and bottom are exclusive for frames too: sides of 3 draw columns and
	// rows 0 to 2 and leave index 3 empty.
	frame_rectangle(bitmap, &white, &r, nullptr, 0, nullptr);
	EXPECT_EQ(picture(bitmap), (std::vector<std::string>{"###.", "#.#.", "###.", "...."}));

	// A translucent outline is denser where the lines meet.
	std::vector<uint8_t> table = make_marked_transparency_table();
	bitmap_definition *translucent = make_bitmap(4, 4, _bitmap_encoding_555);
	const rgb_color color = {0x0800, 0x0800, 0x0800, 0};
	frame_rectangle(translucent, &color, &r, nullptr, 0x1000, table.data());
	// Blending over 0 gives 0 + 1 + 1 = 2, and blending again over that gives 3 * 2 + 1 + 1 = 8. A
	// corner holding 2 would mean that the sides no longer share their end points.
	uint32_t once = marked_blend(1, 0, 1), twice = marked_blend(1, once, 1);
	EXPECT_EQ(get(translucent, 1, 0) & 0x1F, once);
	EXPECT_EQ(get(translucent, 0, 0) & 0x1F, twice);
	EXPECT_EQ(get(translucent, 2, 2) & 0x1F, twice);
	EXPECT_EQ(get(translucent, 1, 1), 0u);
}

TEST_F(BitmapDrawing, FillRectangleClampsToTheBitmapAndTheClip)
{
	bitmap_definition *bitmap = make_bitmap(5, 4, _bitmap_encoding_565);
	const rectangle2d everything = rect(-100, -100, 100, 100);
	const rectangle2d elsewhere = rect(10, 10, 20, 20);
	// The clip lies wholly outside the bitmap, so the intersection is empty and nothing is drawn.
	// This has to run before the full fill, while a stray pixel would still show.
	fill_rectangle(bitmap, &white, &everything, &elsewhere, 0, nullptr);
	EXPECT_EQ(picture(bitmap), std::vector<std::string>(4, "....."));
	fill_rectangle(bitmap, &white, &everything, nullptr, 0, nullptr);
	EXPECT_EQ(picture(bitmap), std::vector<std::string>(4, "#####"));
	EXPECT_TRUE(padding_intact(bitmap));

	bitmap_definition *part = make_bitmap(5, 4, _bitmap_encoding_555);
	const rectangle2d r = rect(1, 1, 4, 3);
	fill_rectangle(part, &white, &r, nullptr, 0, nullptr);
	EXPECT_EQ(picture(part), (std::vector<std::string>{".....", ".###.", ".###.", "....."}));
	const rectangle2d inverted = rect(4, 3, 1, 1);
	fill_rectangle(part, &white, &inverted, nullptr, 0, nullptr);
	EXPECT_EQ(picture(part)[0], ".....");
}

TEST_F(BitmapDrawing, FillPolygonTriangleRows)
{
	bitmap_definition *bitmap = make_bitmap(6, 6, _bitmap_encoding_555);
	// The sloping edge is at x = 4 - y, so row y gets 4 - y pixels. Row 4 gets none, because the
	// bottom is exclusive like the right side.
	const point2d triangle[] = {{0, 0}, {4, 0}, {0, 4}};
	fill_polygon(bitmap, &white, nullptr, 0, nullptr, triangle, 3);
	const std::vector<std::string> expected = {"####..", "###...", "##....", "#.....", "......", "......"};
	EXPECT_EQ(picture(bitmap), expected);

	// Fractional edges: the left one rounds down, the right one up (x = 1.5
	// on row 1 of both).
	bitmap_definition *halves = make_bitmap(6, 3, _bitmap_encoding_555);
	// On row 1 this triangle's right edge is at 3 - 1.5 = 1.5 and rounds up to 2, filling columns
	// 0 and 1. The other triangle's left edge is at 6 - 1.5 = 4.5 and rounds down to 4, filling 4
	// and 5.
	const point2d right_slope[] = {{0, 0}, {3, 0}, {0, 2}};
	fill_polygon(halves, &white, nullptr, 0, nullptr, right_slope, 3);
	const point2d left_slope[] = {{6, 0}, {3, 2}, {6, 2}};
	fill_polygon(halves, &white, nullptr, 0, nullptr, left_slope, 3);
	EXPECT_EQ(picture(halves), (std::vector<std::string>{"###...", "##..##", "......"}));

	// The other winding fills the same rows.
	bitmap_definition *reversed = make_bitmap(6, 6, _bitmap_encoding_555);
	const point2d backwards[] = {{0, 4}, {4, 0}, {0, 0}};
	fill_polygon(reversed, &white, nullptr, 0, nullptr, backwards, 3);
	EXPECT_EQ(picture(reversed), expected);

	// A clip box starting below the top advances the edges to it.
	bitmap_definition *clipped = make_bitmap(6, 6, _bitmap_encoding_555);
	// On row 1 the slope is at x = 3, not at its starting 4. If the edges were not moved on over
	// the skipped row, the first visible row would come out one pixel too long.
	const rectangle2d clip = rect(1, 1, 6, 6);
	fill_polygon(clipped, &white, &clip, 0, nullptr, triangle, 3);
	EXPECT_EQ(picture(clipped), (std::vector<std::string>{"......", ".##...", ".#....", "......", "......", "......"}));

	// A concave polygon fills where each row's edges come in pairs.
	bitmap_definition *concave = make_bitmap(6, 6, _bitmap_encoding_555);
	// On row 2 the edges lie at 1, 2, 4 and 5. Taken in pairs they fill columns 1 and 4 and leave
	// the gap between the legs open; filling from the first edge to the last would close it.
	const point2d u_shape[] = {
		{0, 0}, {6, 0}, {6, 2}, {5, 2}, {5, 6}, {4, 6}, {4, 2}, {2, 2}, {2, 6}, {1, 6}, {1, 2}, {0, 2}};
	fill_polygon(concave, &white, nullptr, 0, nullptr, u_shape, int16_t(std::size(u_shape)));
	EXPECT_EQ(picture(concave)[1], "######");
	EXPECT_EQ(picture(concave)[2], ".#..#.");
}

TEST_F(BitmapDrawing, UndrawableDestinationsWarnAndStayUntouched)
{
	const point2d p0 = {0, 0}, p1 = {3, 3};
	const rectangle2d r = rect(0, 0, 4, 4);
	const point2d triangle[] = {{0, 0}, {4, 0}, {0, 4}};

	// Lines refuse the span, light-mask, 4-bit and grayscale flags.
	for (uint16_t flag : {_4bit_light_mask_encoded_flag, _4bit_transparency_encoded_flag, _grayscale_bitmap_flag})
	{
		// Cleared for each flag, so a warning raised for one cannot stand in for a missing one on
		// the next.
		clear_error();
		bitmap_definition *bitmap = make_bitmap(4, 4, _bitmap_encoding_555, 0, flag);
		draw_line(bitmap, &white, 0, nullptr, nullptr, &p0, &p1);
		frame_rectangle(bitmap, &white, &r, nullptr, 0, nullptr);
		fill_rectangle(bitmap, &white, &r, nullptr, 0, nullptr);
		// Checked before the polygon call, so the warning must come from the line, frame or
		// rectangle calls above.
		EXPECT_EQ(get_pending_error(), _error_warning);
		fill_polygon(bitmap, &white, nullptr, 0, nullptr, triangle, 3);
		EXPECT_EQ(picture(bitmap), std::vector<std::string>(4, "....")) << flag;
	}
	EXPECT_NE(log_text().find("draw_line() can't handle destination @"), std::string::npos);
	EXPECT_NE(log_text().find("bit depth: 16 flags: 0x80"), std::string::npos);

	// Fills draw only 16-bit pixels: an 8-bit or 32-bit destination is
	// refused, with a warning by fill_rectangle and silently by fill_polygon.
	for (int16_t encoding : {_bitmap_encoding_8bit, _bitmap_encoding_32bit})
	{
		clear_error();
		bitmap_definition *bitmap = make_bitmap(4, 4, encoding);
		// The polygon goes first, while no error is pending. After fill_rectangle has warned, its
		// silence could no longer be observed.
		fill_polygon(bitmap, &white, nullptr, 0, nullptr, triangle, 3);
		EXPECT_EQ(get_pending_error(), _error_none);
		fill_rectangle(bitmap, &white, &r, nullptr, 0, nullptr);
		EXPECT_EQ(get_pending_error(), _error_warning);
		EXPECT_EQ(picture(bitmap), std::vector<std::string>(4, "...."));
	}
	EXPECT_NE(log_text().find("can't fill_rectangle("), std::string::npos);
}

TEST_F(BitmapDrawing, ImpossibleCallsHalt)
{
	bitmap_definition *bitmap = make_bitmap(4, 4, _bitmap_encoding_555);
	bitmap_definition *unused_encoding = make_bitmap(4, 4, _bitmap_encoding_16bit_unused);
	const point2d p = {0, 0};
	const rectangle2d r = rect(0, 0, 2, 2);
	// A single null argument is enough to halt: the first call lacks only its colour, the second
	// only its destination.
	EXPECT_FATAL(draw_line(bitmap, nullptr, 0, nullptr, nullptr, &p, &p), "destination && color");
	EXPECT_FATAL(fill_rectangle(nullptr, &white, &r, nullptr, 0, nullptr), "destination && color");
	EXPECT_FATAL(
		draw_line(unused_encoding, &white, 0, nullptr, nullptr, &p, &p), "bitmap @0x[0-9a-f]+ has bad encoding #3");
	EXPECT_FATAL(
		fill_rectangle(unused_encoding, &white, &r, nullptr, 0, nullptr), "bitmap @0x[0-9a-f]+ has bad encoding #3");
	EXPECT_FATAL(
		fill_polygon(unused_encoding, &white, nullptr, 0, nullptr, &p, 1), "bitmap @0x[0-9a-f]+ has bad encoding #3");

	// One vertex more than the limit. The points are all zero because the count alone has to stop
	// the call.
	point2d many[MAXIMUM_EDGES_PER_POLYGON + 1] = {};
	EXPECT_FATAL(fill_polygon(bitmap, &white, nullptr, 0, nullptr, many, MAXIMUM_EDGES_PER_POLYGON + 1),
		"vertex_count<=MAXIMUM_EDGES_PER_POLYGON");
	// Translucent drawing without a table.
	EXPECT_FATAL(draw_line(bitmap, &white, 0x8000, nullptr, nullptr, &p, &p), "transparency_table");
}

// ---- pixels and mirroring

TEST_F(BitmapDrawing, PixelAddressesComeFromTheRowAndUpshift)
{
	bitmap_definition *bitmap = make_bitmap(5, 3, _bitmap_encoding_32bit);
	// Four bytes to a pixel, so column 3 starts 12 bytes into its row.
	EXPECT_EQ(get_bitmap_pixel_address(bitmap, 3, 2), bitmap_row_address(bitmap, 2) + 12);
	EXPECT_EQ(get_bitmap_pixel_address(bitmap, 0, 0), bitmap_row_address(bitmap, 0));

	bitmap_definition *no_table = new_bitmap(4, 3, 10, _bitmap_encoding_565, _no_row_address_table_flag);
	bitmaps.push_back(no_table);
	// Without a row table the address has to be computed from the row size: two rows of 10 bytes
	// plus one 2-byte pixel. A row holds 8 bytes of pixels, so using the width in place of the row
	// size would give another address.
	EXPECT_EQ(get_bitmap_pixel_address(no_table, 1, 2), bitmap_row_address(no_table, 0) + 2 * 10 + 2);

	// Each point lies one step outside a different edge. The pattern is built from the
	// coordinates, so the message must name the point that was asked for.
	for (auto [x, y] : {std::pair{5, 0}, std::pair{0, 3}, std::pair{-1, 0}, std::pair{0, -1}})
		EXPECT_FATAL(get_bitmap_pixel_address(bitmap, int16_t(x), int16_t(y)),
			"\\(#" + std::to_string(x) + ",#" + std::to_string(y) + "\\) not in bitmap 0x[0-9a-f]+");

	bitmap_definition *spans =
		new_bitmap(4, 2, 16, _bitmap_encoding_8bit, _1bit_transparency_encoded_flag | _word_aligned_encoding_flag);
	bitmaps.push_back(spans);
	// Column 0 stands for the start of the encoded row and is allowed. Other columns have no fixed
	// offset in a span row, so asking for one halts.
	EXPECT_EQ(get_bitmap_pixel_address(spans, 0, 1), bitmap_row_address(spans, 1));
	EXPECT_FATAL(get_bitmap_pixel_address(spans, 1, 0), "!\\(bitmap->flags&_1bit_transparency_encoded_flag\\)");
}

TEST_F(BitmapDrawing, MirrorReversesEveryRow)
{
	for (int16_t encoding : {_bitmap_encoding_8bit, _bitmap_encoding_555})
	{
		// An even width swaps all its pixels in pairs, while an odd one has a middle pixel that
		// must stay: 1, 2, 3, 4, 5 becomes 5, 4, 3, 2, 1.
		for (int16_t width : {4, 5})
		{
			bitmap_definition *bitmap = make_bitmap(width, 2, encoding);
			// The factor 0x101 puts the number into both bytes of a 16-bit pixel, and an 8-bit
			// pixel keeps the low one, so one formula serves both encodings. In row 1 of width 5,
			// column 0 ends up as 0x0F0F or 0x0F.
			for (int32_t y = 0; y < 2; ++y)
				for (int32_t x = 0; x < width; ++x) put(bitmap, x, y, uint32_t(0x101 * (10 * y + x + 1)));
			mirror_bitmap(bitmap);
			for (int32_t y = 0; y < 2; ++y)
				for (int32_t x = 0; x < width; ++x)
					EXPECT_EQ(get(bitmap, x, y),
						(0x101u * (10 * y + (width - 1 - x) + 1)) &
							(encoding == _bitmap_encoding_8bit ? 0xFF : 0xFFFF));
			EXPECT_TRUE(padding_intact(bitmap));
		}
	}

	bitmap_definition *deep = make_bitmap(3, 1, _bitmap_encoding_32bit);
	// Only the first pixel is non-zero, so a mirrored row would show 0 here. The refusal is a
	// warning and leaves the bitmap as it was.
	put(deep, 0, 0, 1);
	mirror_bitmap(deep);
	EXPECT_EQ(get(deep, 0, 0), 1u);
	EXPECT_EQ(get_pending_error(), _error_warning);
	EXPECT_NE(log_text().find("couldn't mirror bitmap @"), std::string::npos);

	// Span rows are not rows of pixels.
	clear_error();
	bitmap_definition *spans =
		new_bitmap(4, 2, 16, _bitmap_encoding_8bit, _1bit_transparency_encoded_flag | _word_aligned_encoding_flag);
	bitmaps.push_back(spans);
	// Compares raw bytes, since get would treat the encoded row as plain pixels. Reversing the
	// first bytes of such a row would scramble the numbers that describe its spans.
	std::vector<uint8_t> before(bitmap_row_address(spans, 0), bitmap_row_address(spans, 0) + 8);
	mirror_bitmap(spans);
	EXPECT_EQ(get_pending_error(), _error_warning);
	EXPECT_EQ(std::vector<uint8_t>(bitmap_row_address(spans, 0), bitmap_row_address(spans, 0) + 8), before);
}
} // namespace
