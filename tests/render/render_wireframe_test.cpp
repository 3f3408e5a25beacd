// Overlays over a finished frame: wireframe modes over a flat map's frame,
// world lines and their culling, ground circles, waypoints, and the flag
// ranges' place among the post effects.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>

#include "cseries/assertions.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/editor_services.h"
#include "engine/errors/error_manager.h"
#include "engine/map/models.h"
#include "engine/camera/observer.h"
#include "expect_fatal.h"
#include "rasterizer_fixture.h"
#include "render/render_rasterize.h"
#include "render/render_wireframe.h"
#include "render_frame_fixture.h"
#include "test_support.h"

namespace
{
// Both test screens have this size, so pixels can be compared one to one by position.
constexpr int16_t WIDTH = 640, HEIGHT = 416;
// World units along one side of a mesh cell; positions below are written as cells times this.
constexpr int32_t CELL = 512;
constexpr rgb_color red = {65535, 0, 0, 0};
// The colour red as a 555 screen stores it: five full bits shifted up by ten.
constexpr uint16_t RED_555 = 0x7C00;

// Keeps the rendered frame and the overlay on separate screens. The frame pass leaves its surface
// list behind, the overlay functions read that list, and drawing into an otherwise blank screen
// means that every changed pixel comes from the overlay under test.
class WireframeTest : public RenderMapTest
{
  protected:
	// A drawn path outlives the map it was set on: the tests after (and the
	// debug overlay's frames) start without one.
	void TearDown() override
	{
		// The path is global state, so it is cleared here before the base class tears down the
		// map.
		set_drawn_waypoints(nullptr, 0);
		RenderMapTest::TearDown();
	}

	// A frame of the flat map seen from (x, y, z), looking along +x and down.
	void render_frame(int32_t x, int32_t y, int32_t z = 3000)
	{
		// render_view fills the surface list that the wireframe functions and
		// for_each_shown_triangle go through afterwards. Without this call they would work on
		// whatever an earlier frame left.
		view = make_view(frame.bitmap, x, y, z, 0, int16_t(OBSERVER_START_PITCH));
		render_view(&view);
	}

	// Triangles of the last frame that no flag of the wireframe's mask hides.
	static void for_each_shown_triangle(std::function<void(render_surface *, render_vertex *const[3])> visit)
	{
		for_each_surface(get_render_surface_list(),
			[&](render_surface *surface)
			{
				// The shape has to be tested before the cast below, since rectangles share the
				// list and have no vertex entries.
				if (surface->shape != _surface_shape_triangle || (surface->flags & 0x5)) return;
				triangle_vertex_entry *entries = reinterpret_cast<textured_triangle_surface *>(surface)->vertices;
				render_vertex *const vertices[3] = {entries[0].vertex, entries[1].vertex, entries[2].vertex};
				visit(surface, vertices);
			});
	}

	static int64_t count_pixels(const test_screen &screen, uint16_t pixel)
	{
		int64_t count = 0;
		for (int32_t y = 0; y < screen.height(); ++y)
			for (int32_t x = 0; x < screen.width(); ++x) count += screen.pixel(x, y) == pixel;
		return count;
	}

	static int64_t count_changed(const test_screen &screen)
	{
		// Counts by elimination: whatever no longer holds the marker was drawn on. A line drawn in
		// the marker's own colour would go unnoticed.
		return int64_t(screen.width()) * screen.height() - count_pixels(screen, SCREEN_MARKER);
	}

	test_screen frame{WIDTH, HEIGHT, _bitmap_encoding_555};
	test_screen overlay{WIDTH, HEIGHT, _bitmap_encoding_555};
	view_data view = {};
};

// Edge modes --------------------------------------------------------------------

struct edge_mode_case
{
	const char *name;
	int16_t mode;
	// Whether edge i (vertex i to vertex i + 1) of a shown landscape triangle
	// is drawn.
	bool (*drawn)(render_vertex *const vertices[3], int i);
};

// Here identity_a and identity_b serve as the vertex's cell coordinates, and a tile is 32 cells
// wide. A vertex at (32, 70) lies on a border through its first coordinate alone.
bool on_tile_border(const render_vertex *vertex)
{
	return vertex->identity_a % 32 == 0 || vertex->identity_b % 32 == 0;
}

// Each predicate states which edges a mode should draw, independently of the code under test. The
// cells mode leaves out edge 2, from the third vertex back to the first. The flat map yields only
// landscape triangles, so the model mode must draw nothing there.
const edge_mode_case edge_mode_cases[] = {
	{"triangles", _wireframe_triangles, [](render_vertex *const[3], int) { return true; }},
	{"cells", _wireframe_cells, [](render_vertex *const[3], int i) { return i < 2; }},
	{"submeshes", _wireframe_submeshes,
		[](render_vertex *const v[3], int i) { return on_tile_border(v[i]) && on_tile_border(v[(i + 1) % 3]); }},
	{"debug landscape", _wireframe_debug_landscape, [](render_vertex *const[3], int) { return true; }},
	{"debug models", _wireframe_debug_models, [](render_vertex *const[3], int) { return false; }},
	{"nothing", _wireframe_nothing, [](render_vertex *const[3], int) { return false; }},
};

// Lets the test framework print the mode's name in failures instead of the raw bytes of the
// struct.
void PrintTo(const edge_mode_case &c, std::ostream *os)
{
	*os << c.name;
}

// Runs its test once for each row of edge_mode_cases, on a fresh fixture every time.
class WireframeEdgeTest : public WireframeTest, public testing::WithParamInterface<edge_mode_case>
{
};

TEST_P(WireframeEdgeTest, DrawsExactlyTheModesEdgesInRed)
{
	open_flat_map("edges", 4);
	// Near the tile corner at cell (32, 64), looking along the y = 64 line.
	render_frame(22 * CELL, 64 * CELL + 100);

	// The reference picture is built from the frame's own triangles with the same line routine, so
	// a difference can only come from the choice of edges. Shared edges are drawn twice in one
	// colour, which makes the order irrelevant.
	test_screen expected{WIDTH, HEIGHT, _bitmap_encoding_555};
	int32_t shown = 0;
	for_each_shown_triangle(
		[&](render_surface *surface, render_vertex *const v[3])
		{
			++shown;
			// A failing assertion here leaves only the lambda, for this triangle; the walk over
			// the list goes on.
			ASSERT_EQ(surface->routine, _rasterize_landscape_triangle);
			for (int i = 0; i < 3; ++i)
			{
				if (!GetParam().drawn(v, i)) continue;
				point2d a = {v[i]->screen_x, v[i]->screen_y}, b = {v[(i + 1) % 3]->screen_x, v[(i + 1) % 3]->screen_y};
				draw_line(expected.bitmap, &red, 0, nullptr, nullptr, &a, &b);
			}
		});
	// Guards against an empty comparison: with no triangles shown, both pictures would be blank
	// and match.
	ASSERT_GT(shown, 50);

	draw_wireframe(overlay.bitmap, 0, GetParam().mode);
	// Counting first gives a single failure message, where a check per pixel could print up to
	// 266,240 of them.
	int64_t mismatches = 0;
	for (int32_t y = 0; y < HEIGHT; ++y)
		for (int32_t x = 0; x < WIDTH; ++x) mismatches += overlay.pixel(x, y) != expected.pixel(x, y);
	EXPECT_EQ(mismatches, 0);
	// If any changed pixel were not red, the first count would exceed the second.
	EXPECT_EQ(count_changed(overlay), count_pixels(overlay, RED_555)) << "only red is drawn";
	EXPECT_TRUE(overlay.slack_untouched());
}

INSTANTIATE_TEST_SUITE_P(Modes, WireframeEdgeTest, testing::ValuesIn(edge_mode_cases), case_name<edge_mode_case>);

TEST_F(WireframeTest, SubmeshBordersAreTheTileLinesOnly)
{
	open_flat_map("tiles", 4);
	render_frame(22 * CELL, 64 * CELL + 100);
	test_screen all{WIDTH, HEIGHT, _bitmap_encoding_555};
	draw_wireframe(all.bitmap, 0, _wireframe_triangles);
	draw_wireframe(overlay.bitmap, 0, _wireframe_submeshes);

	// Every drawn edge runs along x = 32 or y = 64, and both lines are drawn.
	bool along_x = false, along_y = false;
	for_each_shown_triangle(
		[&](render_surface *, render_vertex *const v[3])
		{
			for (int i = 0; i < 3; ++i)
			{
				const render_vertex *a = v[i], *b = v[(i + 1) % 3];
				if (!on_tile_border(a) || !on_tile_border(b)) continue;
				// The view looks from cell 22 towards the tile corner at (32, 64), so the borders
				// in sight are x = 32 and y = 64. An edge lies on a line only if both ends share
				// that coordinate; two ends on different borders do not make a border edge.
				bool x_line = a->identity_a == 32 && b->identity_a == 32;
				bool y_line = a->identity_b == 64 && b->identity_b == 64;
				EXPECT_TRUE(x_line || y_line)
					<< a->identity_a << "," << a->identity_b << " - " << b->identity_a << "," << b->identity_b;
				along_x |= x_line;
				along_y |= y_line;
			}
		});
	EXPECT_TRUE(along_x);
	EXPECT_TRUE(along_y);
	int64_t tile_pixels = count_pixels(overlay, RED_555);
	EXPECT_GT(tile_pixels, 0);
	// Borders are a small part of all edges, so their pixels must stay below a quarter of the full
	// wireframe's. A mode that drew too many edges would fail here.
	EXPECT_LT(tile_pixels * 4, count_pixels(all, RED_555));
	// The border picture has to be a subset of the full one, pixel by pixel.
	for (int32_t y = 0; y < HEIGHT; ++y)
		for (int32_t x = 0; x < WIDTH; ++x)
			if (overlay.pixel(x, y) == RED_555)
			{
				ASSERT_EQ(all.pixel(x, y), RED_555) << x << ", " << y;
			}
}

TEST_F(WireframeTest, TheModelModeDrawsOnlyModelTriangles)
{
	open_flat_map("models", 4);
	render_frame(22 * CELL, 64 * CELL + 100);
	// These triangles carry screen positions of their own and never pass through the renderer. The
	// list stores pointers to them, so they must stay alive for as long as anything walks it.
	test_triangle model({{100, 50}, {300, 60}, {150, 200}});
	test_triangle reflected({{400, 50}, {600, 60}, {450, 200}});
	// This triangle differs from the first only in position and in this flag, so its absence from
	// the overlay is due to the flag.
	reflected.surface.head.flags = _surface_reflected_flag;
	insert_surface(get_render_surface_list(), model.head(), false);
	insert_surface(get_render_surface_list(), reflected.head(), false);

	draw_wireframe(overlay.bitmap, 0, _wireframe_debug_models);
	// Only the plain model's three edges are expected; the landscape and the reflected triangle
	// must leave no mark.
	test_screen expected{WIDTH, HEIGHT, _bitmap_encoding_555};
	for (int i = 0; i < 3; ++i)
	{
		point2d a = {model.vertices[i].screen_x, model.vertices[i].screen_y};
		point2d b = {model.vertices[(i + 1) % 3].screen_x, model.vertices[(i + 1) % 3].screen_y};
		draw_line(expected.bitmap, &red, 0, nullptr, nullptr, &a, &b);
	}
	for (int32_t y = 0; y < HEIGHT; ++y)
		for (int32_t x = 0; x < WIDTH; ++x) ASSERT_EQ(overlay.pixel(x, y), expected.pixel(x, y)) << x << ", " << y;
}

TEST_F(WireframeTest, TheMaskHidesTrianglesAndExcludedOnesNeverShow)
{
	open_flat_map("mask", 4);
	render_frame(22 * CELL, 64 * CELL + 100);
	int32_t excluded = 0;
	for_each_surface(get_render_surface_list(),
		[&](render_surface *surface)
		{
			// The count is taken before the flags are altered and shows that the frame does
			// contain excluded triangles.
			excluded += (surface->flags & _surface_excluded_flag) != 0;
			// A triangle hidden by the caller's mask.
			surface->flags |= 0x100;
		});
	ASSERT_GT(excluded, 0) << "the frame has triangles off the screen";
	// Every surface now carries 0x100, and the same bit is passed as the mask, so no triangle is
	// left to draw.
	draw_wireframe(overlay.bitmap, 0x100, _wireframe_triangles);
	EXPECT_EQ(count_changed(overlay), 0);
}

// Fills: the pixel at each triangle's screen centroid shows its class.
TEST_F(WireframeTest, TerrainAndMediaFillsFollowTheCentroidsCell)
{
	open_flat_map("fills", 4);
	for (int32_t y = 0; y < get_mesh_height(); ++y)
		for (int32_t x = 0; x < get_mesh_width(); ++x)
		{
			// Cells are set before the frame is rendered. Classes depend on the column and media
			// on the row, so both vary independently: cell (7, 5) is steep and under media, cell
			// (3, 4) is blocked and dry. The order matters, because the assignments replace all
			// the flags while the later lines add to them.
			uint16_t &flags = get_mesh_cell(x, y)->flags;
			flags = 0x66; // grass: no overlay
			if (x % 6 == 1) flags = 0x55; // steep
			if (x % 6 == 3) flags |= _mesh_cell_blocked_by_scenery_flag;
			if (y % 4 == 1) flags |= _mesh_cell_media_flags;
		}
	// The eye sits at half the usual height of 3000, which makes nearby triangles larger on the
	// screen and leaves more centroids well clear of any edge.
	render_frame(100 * CELL, 64 * CELL + 100, 1500);
	// The outlines are drawn apart from the fills and serve only to reject centroids too close to
	// an edge.
	test_screen edges{WIDTH, HEIGHT, _bitmap_encoding_555};
	draw_wireframe(edges.bitmap, 0, _wireframe_triangles);
	test_screen media{WIDTH, HEIGHT, _bitmap_encoding_555};
	draw_wireframe(overlay.bitmap, 0, _wireframe_terrain_filled_triangles);
	draw_wireframe(media.bitmap, 0, _wireframe_reflection_filled_triangles);

	// Counts the blocked, steep and grass triangles that were really compared, in that order. The
	// checks after the walk require each to be above zero, so no class can pass by being skipped.
	int32_t checked[3] = {};
	// Zero stands for a class not seen yet. The first pixel found becomes the reference, and later
	// triangles of the class must match it.
	uint16_t steep_pixel = 0, blocked_pixel = 0;
	for_each_shown_triangle(
		[&](render_surface *, render_vertex *const v[3])
		{
			int32_t sx = (v[0]->screen_x + v[1]->screen_x + v[2]->screen_x) / 3;
			int32_t sy = (v[0]->screen_y + v[1]->screen_y + v[2]->screen_y) / 3;
			// The margin of two pixels keeps the 3 by 3 neighbourhood read below inside the
			// screen.
			if (sx < 2 || sy < 2 || sx >= WIDTH - 2 || sy >= HEIGHT - 2) return;
			// The mesh's last row and column of vertices lie past its cells.
			for (int i = 0; i < 3; ++i)
				if (v[i]->identity_a >= get_mesh_width() || v[i]->identity_b >= get_mesh_height()) return;
			// Away from every edge: the fill alone decides the pixel.
			for (int dy = -1; dy <= 1; ++dy)
				for (int dx = -1; dx <= 1; ++dx)
					if (edges.pixel(sx + dx, sy + dy) != SCREEN_MARKER) return;
			// The mean of the corner coordinates, rounded down, names the cell the triangle lies
			// in. Corners at 7, 8 and 7 give 22 * 512 / 3 = 3754, and 3754 / 512 is 7.
			int32_t cx = (v[0]->identity_a + v[1]->identity_a + v[2]->identity_a) * CELL / 3 / CELL;
			int32_t cy = (v[0]->identity_b + v[1]->identity_b + v[2]->identity_b) * CELL / 3 / CELL;
			world_point2d centroid = {(v[0]->identity_a + v[1]->identity_a + v[2]->identity_a) * CELL / 3,
				(v[0]->identity_b + v[1]->identity_b + v[2]->identity_b) * CELL / 3};
			uint16_t pixel = overlay.pixel(sx, sy);
			// Blocked columns have grass underneath, which draws nothing, so a colour here can
			// only come from the blocking flag.
			if (cx % 6 == 3)
			{
				EXPECT_NE(pixel, SCREEN_MARKER);
				if (blocked_pixel)
				{
					EXPECT_EQ(pixel, blocked_pixel);
				}
				blocked_pixel = pixel;
				++checked[0];
			}
			else if (cx % 6 == 1)
			{
				EXPECT_NE(pixel, SCREEN_MARKER);
				if (steep_pixel)
				{
					EXPECT_EQ(pixel, steep_pixel);
				}
				steep_pixel = pixel;
				++checked[1];
			}
			else
			{
				EXPECT_EQ(pixel, SCREEN_MARKER) << "grass has no overlay";
				++checked[2];
			}
			// Media is compared with the map's own query at the centroid, for all three classes,
			// so the fill has to follow the media flags whatever the terrain.
			EXPECT_EQ(media.pixel(sx, sy) != SCREEN_MARKER, mesh_point_is_under_media(&centroid)) << cx << ", " << cy;
		});
	EXPECT_GT(checked[0], 0);
	EXPECT_GT(checked[1], 0);
	EXPECT_GT(checked[2], 0);
	// The two overlays need different colours, or a viewer could not tell a blocked cell from a
	// steep one.
	EXPECT_NE(steep_pixel, blocked_pixel);
	EXPECT_TRUE(overlay.slack_untouched());
	EXPECT_TRUE(media.slack_untouched());
}

TEST_F(WireframeTest, AnUnknownModeDrawsNothingAndSaysSoOnceAFrame)
{
	// Debug output is switched on before the map opens and off again once the drawing is done; the
	// log file is read only after that.
	set_debug_output(true);
	open_flat_map("unknown", 4);
	render_frame(22 * CELL, 64 * CELL + 100);
	// The values lie below and above the known modes, and 300 does not fit in a byte, so the
	// message must show the mode without narrowing.
	for (int16_t mode : {int16_t(-2), int16_t(8), int16_t(300)}) draw_wireframe(overlay.bitmap, 0, mode);
	set_debug_output(false);
	EXPECT_EQ(count_changed(overlay), 0);

	std::string log = read_whole_file(LOG_FILE_NAME);
	auto occurrences = [&](const std::string &text)
	{
		int32_t count = 0;
		for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++count;
		return count;
	};
	// Each frame has many triangles, yet a mode may be reported only once per call. The line break
	// in the search text keeps 8 from matching a longer number that begins with 8.
	EXPECT_EQ(occurrences("What is wireframe_mode: -2\n"), 1);
	EXPECT_EQ(occurrences("What is wireframe_mode: 8\n"), 1);
	EXPECT_EQ(occurrences("What is wireframe_mode: 300\n"), 1);
}

// World lines ---------------------------------------------------------------------

class WorldLineTest : public WireframeTest
{
  protected:
	// No frame is rendered for these tests, so the view's transform has to be built by hand before
	// any point can be projected. The view's screen is then switched to the overlay, which
	// receives the lines.
	void SetUp() override
	{
		WireframeTest::SetUp();
		open_flat_map("lines", 4);
		// Level, looking along +x from (40, 64) cells at height 1000.
		view = make_view(frame.bitmap, 40 * CELL, 64 * CELL, 1000, 0, 0);
		build_view_transform(&view);
		view.screen = overlay.bitmap;
	}

	// The mapping of forward, left and up to +x, +y and +z holds only because the view has no yaw
	// or pitch.
	world_point3d ahead(int32_t forward, int32_t left, int32_t up) const
	{
		return {view.eye.location.x + forward, view.eye.location.y + left, view.eye.location.z + up};
	}

	// Where the line's projection puts a point (the formula of the overlay).
	point2d project(const world_point3d &point) const
	{
		int16_t v[3];
		transform_world_point(&view, &point, v, false);
		// The point must lie in front of the eye, because a depth of zero has no reciprocal. Its
		// projection must also fit 16 bits, since the casts below do not clamp.
		float k = 1.0f / float(v[2]);
		return {int16_t(float(view.centre_x) - float(view.projection_scale_x) * float(v[0]) * k),
			int16_t(float(view.centre_y) + k * float(view.projection_scale_y) * float(v[1]))};
	}

	int64_t draw(const world_point3d &a, const world_point3d &b)
	{
		// Wiping the overlay on each call makes the returned count belong to this line alone, so
		// one test can draw many lines in turn.
		for (int32_t y = 0; y < HEIGHT; ++y) std::fill(overlay.row(y), overlay.row(y) + WIDTH, SCREEN_MARKER);
		draw_world_line(&view, &a, &b, &red);
		EXPECT_TRUE(overlay.slack_untouched());
		return count_pixels(overlay, RED_555);
	}
};

TEST_F(WorldLineTest, ASegmentInViewIsDrawnBetweenItsProjections)
{
	world_point3d a = ahead(3000, 500, -400), b = ahead(6000, -800, 200);
	ASSERT_GT(draw(a, b), 0);
	test_screen expected{WIDTH, HEIGHT, _bitmap_encoding_555};
	point2d pa = project(a), pb = project(b);
	draw_line(expected.bitmap, &red, 0, nullptr, nullptr, &pa, &pb);
	for (int32_t y = 0; y < HEIGHT; ++y)
		for (int32_t x = 0; x < WIDTH; ++x) ASSERT_EQ(overlay.pixel(x, y), expected.pixel(x, y)) << x << ", " << y;
}

TEST_F(WorldLineTest, CulledBehindTheEyeAndBeyondTheLastDistance)
{
	EXPECT_EQ(draw(ahead(-3000, 500, -400), ahead(-20, -800, 200)), 0) << "both ends behind";
	EXPECT_EQ(draw(ahead(-3000, 0, 0), ahead(-33, 0, 0)), 0) << "nearer than the eye plane";
	// 30,720 units ahead: out; 30,719: in.
	EXPECT_EQ(draw(ahead(30720, 0, -1000), ahead(3000, 0, -400)), 0);
	// The line is dropped whole, not shortened, when either end reaches the limit of 30,720 units
	// (60 cells): the other end, at 3000, is well in view. Swapping the ends must make no
	// difference.
	EXPECT_EQ(draw(ahead(3000, 0, -400), ahead(30720, 0, 0)), 0);
	EXPECT_GT(draw(ahead(30719, 0, 0), ahead(3000, 0, -400)), 0);
	// Far outside the 16-bit plane, either way round: nothing, and no wrap.
	world_point3d far[] = {{INT32_MAX, INT32_MAX, INT32_MAX}, {INT32_MIN, 0, 0}, ahead(70000, 0, 0)};
	// Differences must not be narrowed or taken in 32 bits. INT32_MIN minus the eye's x overflows,
	// and 70000 cut to 16 bits becomes 4464, which would look like a point in plain view.
	for (const world_point3d &point : far)
	{
		EXPECT_EQ(draw(point, ahead(3000, 0, -400)), 0);
		EXPECT_EQ(draw(ahead(3000, 0, -400), point), 0);
	}
}

TEST_F(WorldLineTest, AnEndBehindTheEyeIsCutAtTheEyePlane)
{
	// From ahead and below to behind and below: the line runs down the screen
	// to the bottom edge, never up towards a mirrored end.
	world_point3d front = ahead(2000, 0, -300), behind = ahead(-2000, 0, -300);
	point2d start = project(front);
	// Both directions are drawn because the cut has to work on whichever end lies behind the eye.
	for (const auto &[a, b] : {std::pair{front, behind}, std::pair{behind, front}})
	{
		ASSERT_GT(draw(a, b), 0);
		int32_t lowest = -1;
		for (int32_t y = 0; y < HEIGHT; ++y)
			for (int32_t x = 0; x < WIDTH; ++x)
				if (overlay.pixel(x, y) == RED_555)
				{
					EXPECT_GE(y, start.y);
					// Rows are scanned from top to bottom, so the last assignment holds the lowest
					// red row.
					lowest = y;
				}
		EXPECT_EQ(lowest, HEIGHT - 1);
	}
}

TEST_F(WorldLineTest, AHugeProjectionKeepsItsDirectionAndStaysOnTheScreen)
{
	// The far end sits just in front of the eye plane and far to the side:
	// its projection lies far beyond 16 bits.
	world_point3d a = ahead(3000, 0, -300), b = ahead(36, -30000, -300);
	// The far end is 30000 to the side and 300 down at a distance of only 36, so its offsets are
	// about 833 and 8.3 times the projection scale. Limiting x alone would change the line's
	// slope, so both have to shrink together.
	ASSERT_GT(draw(a, b), 0);
	point2d start = project(a);
	// It leaves the screen through the right edge on the start's side of the
	// horizon.
	bool right_edge = false;
	for (int32_t y = 0; y < HEIGHT; ++y)
		for (int32_t x = 0; x < WIDTH; ++x)
			if (overlay.pixel(x, y) == RED_555)
			{
				// A wrapped coordinate would send the line to the left of its start, and this
				// check would catch it.
				EXPECT_GE(x, start.x);
				right_edge |= x == WIDTH - 1;
			}
	EXPECT_TRUE(right_edge);
}

TEST_F(WorldLineTest, ABoxDrawsTwelveEdges)
{
	world_point3d a = ahead(3000, -600, -600), b = ahead(4000, 600, 200);
	draw_world_box(&view, &a, &b, &red);
	test_screen expected{WIDTH, HEIGHT, _bitmap_encoding_555};
	// A corner is numbered 0 to 7: bit 0 picks the x, bit 1 the y and bit 2 the z of one of the
	// two given points.
	int32_t x[2] = {a.x, b.x}, y[2] = {a.y, b.y}, z[2] = {a.z, b.z};
	// The corners' projections, joined where two corners differ in one axis.
	for (int c = 0; c < 8; ++c)
		for (int axis = 0; axis < 3; ++axis)
		{
			// Setting one bit leads to the neighbouring corner along that axis. If the bit was set
			// already the edge belongs to the other corner, so each of the twelve is drawn once:
			// corner 0 starts three edges, corner 7 none.
			int d = c | (1 << axis);
			if (d == c) continue;
			point2d p = project({x[c & 1], y[(c >> 1) & 1], z[(c >> 2) & 1]});
			point2d q = project({x[d & 1], y[(d >> 1) & 1], z[(d >> 2) & 1]});
			draw_line(expected.bitmap, &red, 0, nullptr, nullptr, &p, &q);
		}
	int64_t mismatches = 0;
	for (int32_t yy = 0; yy < HEIGHT; ++yy)
		for (int32_t xx = 0; xx < WIDTH; ++xx) mismatches += overlay.pixel(xx, yy) != expected.pixel(xx, yy);
	EXPECT_EQ(mismatches, 0);
	EXPECT_GT(count_pixels(overlay, RED_555), 0);
}

// Model bounds ---------------------------------------------------------------------

TEST_F(WireframeTest, APlacedModelsBoundsAreDrawnInItsSelectionColour)
{
	open_flat_map("bounds", 4);
	int16_t definition = get_model_definition_index(write_sample_hut());
	ASSERT_NE(definition, NONE);
	// Upright and unrotated, a few cells ahead of the eye.
	const model_placement placement = {definition, 0, {48 * CELL, 63 * CELL, 0}, angle(0x4000), -0x4000, int16_t(NONE)};
	int16_t model = new_model(&placement);
	ASSERT_NE(model, NONE);
	const model_data *placed = get_model_data(model);
	// The box spans the hut: 512 x 512 on the ground, up to its roof at 448.
	const world_point3d &a = placed->bounds[0], &b = placed->bounds[1];
	// Sorts a pair of coordinates, so the check does not depend on which of the two bounds holds
	// the smaller value.
	auto span = [](int32_t p, int32_t q) { return std::pair{std::min(p, q), std::max(p, q)}; };
	EXPECT_EQ(span(a.x, b.x), std::pair(48 * CELL, 48 * CELL + 512));
	EXPECT_EQ(span(a.y, b.y), std::pair(63 * CELL, 63 * CELL + 512));
	EXPECT_EQ(span(a.z, b.z), std::pair(0, 448));
	render_frame(40 * CELL, 64 * CELL, 3000);
	view_data *last = get_render_view();
	// draw_model_bounds takes no view and uses that of the last frame, so its screen is switched
	// here to have the box land on the overlay.
	last->screen = overlay.bitmap;

	struct colour_case
	{
		bool selected;
		rgb_color colour;
		uint16_t pixel;
	};
	// In 555, yellow is full red plus full green, 0x7C00 + 0x03E0 = 0x7FE0, and blue is the low
	// five bits, 0x001F.
	for (const colour_case &c :
		{colour_case{true, {65535, 65535, 0, 0}, 0x7FE0}, colour_case{false, {0, 0, 65535, 0}, 0x001F}})
	{
		for (int32_t y = 0; y < HEIGHT; ++y) std::fill(overlay.row(y), overlay.row(y) + WIDTH, SCREEN_MARKER);
		draw_model_bounds(model, c.selected);
		EXPECT_GT(count_pixels(overlay, c.pixel), 0) << c.selected;
		EXPECT_EQ(count_changed(overlay), count_pixels(overlay, c.pixel)) << c.selected;
		EXPECT_TRUE(overlay.slack_untouched());

		// Exactly the box between the model's two corners.
		test_screen expected{WIDTH, HEIGHT, _bitmap_encoding_555};
		// A copy of the frame's view keeps the same transform while drawing on another screen, so
		// both boxes should match pixel for pixel.
		view_data expected_view = *last;
		expected_view.screen = expected.bitmap;
		draw_world_box(&expected_view, &placed->bounds[0], &placed->bounds[1], &c.colour);
		int64_t mismatches = 0;
		for (int32_t y = 0; y < HEIGHT; ++y)
			for (int32_t x = 0; x < WIDTH; ++x) mismatches += overlay.pixel(x, y) != expected.pixel(x, y);
		EXPECT_EQ(mismatches, 0) << c.selected;
	}

	// A model removed since it was picked has no box.
	delete_model(model);
	for (int32_t y = 0; y < HEIGHT; ++y) std::fill(overlay.row(y), overlay.row(y) + WIDTH, SCREEN_MARKER);
	// The index is stale by now, as it would be if a tool still held a picked model; the call has
	// to accept it and draw nothing.
	draw_model_bounds(model, true);
	EXPECT_EQ(count_changed(overlay), 0);
}

// Circles --------------------------------------------------------------------------

TEST_F(WireframeTest, CircleSegmentsGrowWithTheRadius)
{
	struct row
	{
		int32_t radius, segments;
	};
	// The count is radius * 6 / 512, rounded down, but at least 16. A radius of 1365 gives 15 and
	// is raised to 16, 1366 reaches 16 by itself and 1451 gives 17. For the largest radius the
	// product needs 64 bits.
	for (row r : {row{0, 16}, row{256, 16}, row{1365, 16}, row{1366, 16}, row{1451, 17}, row{3000, 35}, row{4096, 48},
			 row{INT32_MAX, int32_t(int64_t(INT32_MAX) * 6 / 512)}})
		EXPECT_EQ(world_circle_segment_count(r.radius), r.segments) << r.radius;
}

TEST_F(WireframeTest, CirclePointsLieOnTheGroundInsideTheMesh)
{
	open_flat_map("circle", 4, 700);
	world_point3d centre = {60 * CELL, 60 * CELL, 0};
	const int32_t radius = 4096, n = world_circle_segment_count(radius);
	world_point3d first = world_circle_point(&centre, radius, 0, n);
	EXPECT_EQ(first.x, centre.x + radius);
	EXPECT_EQ(first.y, centre.y);
	for (int32_t i = 0; i <= n; ++i)
	{
		world_point3d p = world_circle_point(&centre, radius, i, n);
		double r = std::hypot(double(p.x - centre.x), double(p.y - centre.y));
		EXPECT_NEAR(r, radius, 3.0) << i;
		// The centre is given at height 0 on ground of height 700, so this shows that points take
		// their height from the ground and not from the centre.
		EXPECT_EQ(p.z, 700) << i;
	}
	// Point n comes back to point 0, which closes the ring; rounding may move it by one unit.
	world_point3d last = world_circle_point(&centre, radius, n, n);
	EXPECT_NEAR(last.x, first.x, 1);
	EXPECT_NEAR(last.y, first.y, 1);

	// Near the corner every point is kept inside the mesh.
	const int32_t edge = get_mesh_width() * CELL - 1;
	// From a centre at 100 a radius of 4096 reaches -3996, outside the map, so the points have to
	// be held between 0 and the last world coordinate. One limit serves both axes here.
	for (world_point3d corner : {world_point3d{100, 100, 0}, world_point3d{edge, edge, 0}})
		for (int32_t i = 0; i <= n; ++i)
		{
			world_point3d p = world_circle_point(&corner, radius, i, n);
			EXPECT_TRUE(p.x >= 0 && p.x <= edge && p.y >= 0 && p.y <= edge) << p.x << ", " << p.y;
		}
	// Adding this radius to the centre at 30720 overflows 32 bits; the point must still come out
	// inside the mesh.
	world_point3d huge = world_circle_point(&centre, INT32_MAX, 3, 100);
	EXPECT_TRUE(huge.x >= 0 && huge.x <= edge && huge.y >= 0 && huge.y <= edge);
}

TEST_F(WireframeTest, ACircleOnTheGroundIsDrawnAndBlockedCellsBreakIt)
{
	open_flat_map("ring", 4);
	render_frame(40 * CELL, 64 * CELL, 3000);
	view_data *last = get_render_view();
	last->screen = overlay.bitmap;
	world_point3d centre = {48 * CELL, 64 * CELL, 0};
	draw_world_circle(last, &centre, 1024, &red);
	int64_t whole = count_pixels(overlay, RED_555);
	EXPECT_GT(whole, 0);

	for (int32_t y = 0; y < HEIGHT; ++y) std::fill(overlay.row(y), overlay.row(y) + WIDTH, SCREEN_MARKER);
	// The ring spans two cells around cell (48, 64), so blocking columns 48 to 51 covers its far
	// half and leaves the near half drawn. The frame is not rendered again: the circle consults
	// the mesh when it is drawn.
	for (int32_t y = 58; y < 70; ++y)
		for (int32_t x = 48; x < 52; ++x) get_mesh_cell(x, y)->flags |= _mesh_cell_blocked_by_model_flag;
	draw_world_circle(last, &centre, 1024, &red);
	int64_t broken = count_pixels(overlay, RED_555);
	EXPECT_GT(broken, 0);
	EXPECT_LT(broken, whole);
	EXPECT_TRUE(overlay.slack_untouched());
}

// Waypoints -------------------------------------------------------------------------

TEST_F(WireframeTest, AWaypointPathNeedsTwoPoints)
{
	open_flat_map("path", 4);
	render_frame(40 * CELL, 64 * CELL, 3000);
	get_render_view()->screen = overlay.bitmap;
	const world_point2d points[] = {{46 * CELL, 63 * CELL}, {50 * CELL, 65 * CELL}};
	// A single point is stored and counted, but it makes no segment, so nothing appears, not even
	// the mark.
	set_drawn_waypoints(points, 1);
	EXPECT_EQ(get_drawn_waypoint_count(), 1);
	draw_waypoints();
	EXPECT_EQ(count_changed(overlay), 0);

	set_drawn_waypoints(points, 2);
	draw_waypoints();
	EXPECT_GT(count_pixels(overlay, 0x7FE0), 0) << "the path in yellow";
	EXPECT_GT(count_pixels(overlay, 0x001F), 0) << "the mark in blue";
	// The two colours together account for every changed pixel, so the path and its mark are all
	// that was drawn.
	EXPECT_EQ(count_changed(overlay), count_pixels(overlay, 0x7FE0) + count_pixels(overlay, 0x001F));
}

TEST_F(WireframeTest, TheWaypointLimit)
{
	open_flat_map("limit", 4);
	// The buffer really holds the maximum number of points, so the failure below comes from the
	// count check and not from reading past the data. The limit is exclusive: one less than the
	// maximum is the most a path can have.
	std::vector<world_point2d> points(MAXIMUM_NUMBER_OF_DRAWN_WAYPOINTS, world_point2d{1000, 1000});
	set_drawn_waypoints(points.data(), MAXIMUM_NUMBER_OF_DRAWN_WAYPOINTS - 1);
	EXPECT_EQ(get_drawn_waypoint_count(), MAXIMUM_NUMBER_OF_DRAWN_WAYPOINTS - 1);
	EXPECT_FATAL(set_drawn_waypoints(points.data(), MAXIMUM_NUMBER_OF_DRAWN_WAYPOINTS),
		"waypoint_count<MAXIMUM_NUMBER_OF_DRAWN_WAYPOINTS");
}

// Flag ranges ---------------------------------------------------------------------

TEST_F(WireframeTest, FlagRangesAreThePostEffectOfPriorityOneRegisteredOnce)
{
	// Effects registered by earlier tests are dropped first. Initialising twice then shows that a
	// repeated start does not add the flag ranges a second time.
	dispose_render_post_effects();
	initialize_render();
	initialize_render();
	int32_t found = 0;
	for (int16_t i = 0; i < get_number_of_registered_post_effects(); ++i)
	{
		const render_post_effect &effect = get_registered_post_effects()[i];
		if (effect.procedure != draw_flag_ranges) continue;
		++found;
		EXPECT_EQ(effect.priority, FLAG_RANGES_POST_EFFECT_PRIORITY);
	}
	EXPECT_EQ(found, 1);
	// Nothing lists game flags yet, so a frame draws no range.
	collect_visible_flags(nullptr);
	EXPECT_EQ(get_listed_game_flag_count(), 0);
}

TEST(TerrainTypes, ColoursAndOpacitiesAndTheLimit)
{
	// An opacity of zero agrees with the grass cells staying unpainted in the fill test.
	EXPECT_EQ(get_terrain_type_overlay_opacity(6), 0) << "grass";
	EXPECT_EQ(get_terrain_type_overlay_opacity(5), 0x3000);
	EXPECT_EQ(get_terrain_type_color(5)->red, 0xFFFF);
	EXPECT_EQ(get_terrain_type_color(15)->green, 0xFFFF);
	// Type 15 is the last one accepted and 16 the first refused. The brackets are escaped because
	// the expected text is a regular expression.
	EXPECT_FATAL(get_terrain_type_color(16), "terrain type #16 not in \\(0,16\\]");
}
} // namespace
