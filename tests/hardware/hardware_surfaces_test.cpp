// What the three back ends share in drawing a frame: which surfaces each
// pass hands to a back end's drawers and in what order, how a rectangle
// surface is cut to the view and a sprite's texture range with it, and the
// checks and colours of the 2D operations.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/view.h"
#include "hardware/back_ends/hardware_surfaces.h"
#include "render/render_surfaces.h"

namespace
{
constexpr int16_t WIDTH = 640, HEIGHT = 416;

// What the recording drawers were handed, "<routine>:<left>" for each drawn
// surface and "prepare:<left>" before each.
std::vector<std::string> drawn;
hardware_rectangle last_rectangle;

int16_t left_of(const render_surface *surface)
{
	return reinterpret_cast<const transparent_rectangle_surface *>(surface)->bounds.left;
}

const hardware_surface_drawers recording_drawers = {
	[](const render_surface *surface) { drawn.push_back("prepare:" + std::to_string(left_of(surface))); },
	[](view_data *, render_surface *, const hardware_polygon &, const surface_texture &, uint16_t)
	{ drawn.push_back("textured"); },
	[](view_data *, const landscape_triangle_surface *, const hardware_polygon &) { drawn.push_back("landscape"); },
	[](view_data *, render_surface *, const hardware_rectangle &, const surface_texture &, uint16_t)
	{ drawn.push_back("sprite"); },
	[](view_data *, const transparent_rectangle_surface *surface, const hardware_rectangle &rectangle)
	{
		last_rectangle = rectangle;
		drawn.push_back("rectangle:" + std::to_string(surface->bounds.left));
	},
};

class HardwareSurfaces : public testing::Test
{
  protected:
	void SetUp() override
	{
		drawn.clear();
		view.screen_width = WIDTH;
		view.screen_height = HEIGHT;
	}

	// A rectangle surface at the end of the list (the nearest), told apart by
	// its left edge.
	transparent_rectangle_surface &add(int16_t left, uint32_t flags, int16_t routine = _rasterize_transparent_rectangle)
	{
		surfaces.push_back({});
		transparent_rectangle_surface &surface = surfaces.back();
		surface.head.flags = flags;
		surface.head.routine = routine;
		surface.bounds = {left, 10, int16_t(left + 5), 20, 0, HEIGHT};
		return surface;
	}

	void draw(void)
	{
		render_surface *previous = nullptr;
		for (transparent_rectangle_surface &surface : surfaces)
		{
			surface.head.previous = previous;
			surface.head.next = nullptr;
			if (previous) previous->next = &surface.head;
			previous = &surface.head;
		}
		surface_list list = {&surfaces.front().head, &surfaces.back().head};
		draw_hardware_surfaces(&view, &list, &recording_drawers);
	}

	view_data view = {};
	std::vector<transparent_rectangle_surface> surfaces;
};

TEST_F(HardwareSurfaces, PassesDrawFirstPassThenReflectedThenTheRestEachFarthestFirst)
{
	surfaces.reserve(8);
	add(1, 0);
	add(2, _surface_reflected_flag);
	add(3, _surface_first_pass_flag);
	add(4, _surface_first_pass_flag | _surface_excluded_flag);
	add(5, _surface_first_pass_flag);
	add(6, _surface_reflected_flag | _surface_excluded_flag);
	add(7, 0);
	// Routines a hardware back end has no drawer for.
	add(8, 0, _rasterize_textured_quad_half + 1);
	draw();
	const std::vector<std::string> expected = {"prepare:5", "rectangle:5", "prepare:3", "rectangle:3", "prepare:2",
		"rectangle:2", "prepare:8", "prepare:7", "rectangle:7", "prepare:1", "rectangle:1"};
	EXPECT_EQ(drawn, expected);
}

TEST_F(HardwareSurfaces, RectanglesOffTheViewAreNotDrawnAndOthersAreCutToIt)
{
	surfaces.reserve(4);
	add(WIDTH, 0);
	transparent_rectangle_surface &above = add(100, 0);
	above.bounds.bottom = 30, above.bounds.clip_top = 30;
	transparent_rectangle_surface &cut = add(-10, 0);
	cut.bounds = {-10, -20, 30, 500, 5, 400};
	draw();
	const std::vector<std::string> expected = {"prepare:-10", "rectangle:-10", "prepare:100", "prepare:640"};
	EXPECT_EQ(drawn, expected);
	// Left, top, right and bottom on the view (the top is the surface's own
	// clip); the whole width and height; the pixels cut off each side.
	const hardware_rectangle &r = last_rectangle;
	const std::vector<int32_t> given = {
		r.left, r.top, r.right, r.bottom, r.width, r.height, r.cut_left, r.cut_top, r.cut_right, r.cut_bottom};
	EXPECT_EQ(given, (std::vector<int32_t>{0, 5, 30, 400, 40, 520, 10, 25, 0, 100}));
}

// A sprite side cut to the view and its texture range over the whole
// texture (65536), as the Rendition back end draws it.
TEST(HardwareSpriteRanges, CutsMoveTheRangeInProportionMirroredOrNot)
{
	const struct
	{
		int16_t x0, x1;
		bool mirrored, drawn;
		int32_t clipped_x0, clipped_x1;
		int32_t u0, u1;
	} sprites[] = {
		{-10, 10, false, true, 0, 10, 0x8000, 0x10000},
		{-10, 10, true, true, 0, 10, 0x8000, 0},
		{630, 650, false, true, 630, 640, 0, 0x8000},
		{5, 5, false, false, 5, 5, 0, 0}, // no width: nothing, not a division by zero
		{-30000, 30000, false, true, 0, 640, 0x8000, 0x10000 - (29360 << 16) / 60000},
		{700, 720, false, false, 0, 0, 0, 0},
	};
	view_data view = {};
	view.screen_width = WIDTH;
	view.screen_height = HEIGHT;
	for (const auto &one : sprites)
	{
		SCOPED_TRACE(one.x0);
		const rectangle_surface_bounds bounds = {one.x0, 0, one.x1, 10, 0, HEIGHT};
		hardware_rectangle rectangle;
		ASSERT_EQ(clip_hardware_rectangle(&view, bounds, &rectangle), one.drawn);
		if (!one.drawn) continue;
		EXPECT_EQ(rectangle.left, one.clipped_x0);
		EXPECT_EQ(rectangle.right, one.clipped_x1);
		int32_t u0 = 0, u1 = 0;
		get_hardware_sprite_range(
			0x10000, one.mirrored, rectangle.width, rectangle.cut_left, rectangle.cut_right, &u0, &u1);
		EXPECT_EQ(u0, one.u0);
		EXPECT_EQ(u1, one.u1);
	}
}

TEST(HardwareTwoDimensionalOperations, PolygonsMustLieOnTheirDestinationAndColoursBecomeArgb)
{
	bitmap_definition destination = {};
	destination.width = 60;
	destination.height = 40;
	const point2d on_edges[3] = {{0, 0}, {60, 0}, {60, 40}};
	EXPECT_TRUE(hardware_polygon_fits(&destination, on_edges, 3)) << "a point at x = width is drawn";
	const point2d past[3] = {{0, 0}, {61, 0}, {60, 40}};
	EXPECT_FALSE(hardware_polygon_fits(&destination, past, 3));
	const point2d above[3] = {{0, -1}, {10, 0}, {10, 10}};
	EXPECT_FALSE(hardware_polygon_fits(&destination, above, 3));
	point2d many[17] = {};
	EXPECT_FALSE(hardware_polygon_fits(&destination, many, 2)) << "not a polygon";
	EXPECT_FALSE(hardware_polygon_fits(&destination, many, 17)) << "more corners than a back end takes";
	EXPECT_TRUE(hardware_polygon_fits(&destination, many, 16));

	const int16_t encoding = active_screen.encoding;
	const struct
	{
		int16_t encoding;
		uint32_t color, argb;
	} colors[] = {
		{_bitmap_encoding_555, 0x7C00, 0xFFFF0000u},
		{_bitmap_encoding_555, 0x03E0, 0xFF00FF00u},
		{_bitmap_encoding_555, 0x0010, 0xFF000084u},
		{_bitmap_encoding_565, 0xF800, 0xFFFF0000u},
		{_bitmap_encoding_565, 0x07E0, 0xFF00FF00u},
		{_bitmap_encoding_565, 0x0020, 0xFF000400u},
		{_bitmap_encoding_565, 0xFFFF, 0xFFFFFFFFu},
	};
	for (const auto &one : colors)
	{
		active_screen.encoding = one.encoding;
		EXPECT_EQ(argb_of_screen_color(one.color), one.argb) << std::hex << one.color;
	}
	active_screen.encoding = encoding;
}
} // namespace
