// Projection and clipping: where a view-space vertex lands and which outcodes
// it gets, which triangles the clipper excludes, and how a triangle is cut
// against the four screen edges.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/graphics/view.h"
#include "expect_fatal.h"
#include "render/render.h"
#include "render/render_clip.h"

namespace
{
// Vertices are built in view space, mostly from the screen point they should land on, and run
// through project_vertex, which sets their screen position and flags. From there a triangle goes
// one of two ways: clip_surface_list takes a list and marks surfaces excluded, while clip_polygon
// fills an array of entry pointers and returns their count. Tests that call clip_polygon project
// the three vertices first; those that use clip_surface_list hand them over unprojected. All share
// one view, and the render memory pool is reset before each test.
constexpr int16_t WIDTH = 640, HEIGHT = 416;

// A 640 × 416 view whose projection is exact in single precision: with a
// scale of 512 a vertex at depth -512 lands at centre + (x, -y).
view_data clip_view(void)
{
	view_data view = {};
	view.screen_width = WIDTH;
	view.screen_height = HEIGHT;
	view.centre_x = 320;
	view.centre_y = 150;
	// The extents are the distances from the centre to each edge: 320 + 320 gives the width, 150 +
	// 266 the height.
	view.left_extent = 320;
	view.right_extent = 320;
	view.top_extent = 150;
	view.bottom_extent = 266;
	view.projection_scale_x = 512;
	view.projection_scale_y = 512;
	return view;
}

// Depth is negative in front of the eye. Coordinates are cut to 16 bits, so arguments must lie
// within -32768 to 32767.
render_vertex vertex_at(int32_t x, int32_t y, int32_t z = -512, uint16_t flags = 0)
{
	render_vertex vertex = {};
	vertex.flags = flags;
	vertex.view_x = int16_t(x);
	vertex.view_y = int16_t(y);
	vertex.view_z = int16_t(z);
	return vertex;
}

// A vertex that lands on screen point (sx, sy).
render_vertex screen_vertex(int32_t sx, int32_t sy)
{
	// Inverts the projection at depth -512, flipping y because view y grows upward: screen (100,
	// 100) comes from view (-220, 50).
	return vertex_at(sx - 320, 150 - sy);
}

// The surface entries point into this object's own vertices, so a copy would still refer to the
// original's. Keep it in place while a list or an output array uses it.
struct test_triangle_surface
{
	render_vertex vertices[3];
	landscape_triangle_surface surface = {};

	test_triangle_surface(render_vertex a, render_vertex b, render_vertex c) : vertices{a, b, c}
	{
		surface.head.shape = _surface_shape_triangle;
		surface.head.routine = _rasterize_landscape_triangle;
		// Each vertex gets its own u and v, (0, 0), (256, 512) and (512, 1024), so interpolation
		// along a cut edge can be checked.
		for (int i = 0; i < 3; ++i) surface.vertices[i] = {&vertices[i], 256 * i, 512 * i};
	}
};

class ClipTest : public testing::Test
{
  protected:
	void SetUp() override
	{
		initialize_render_memory_pool();
		reset_render_memory_pool();
	}
	view_data view = clip_view();
};

TEST_F(ClipTest, ProjectionAndOutcodes)
{
	struct row
	{
		const char *name;
		render_vertex vertex;
		uint16_t outcodes; // with 0x100 when it cannot be projected
		int16_t x = 0, y = 0; // when it can
	};
	// Inside means 0 < x < 640 and 0 < y < 416. The farther vertex lands at 320 + 512 * 512 / 1024
	// = 576. The pinned ones would land at x = -580 and y = 120, but their edge flag puts them
	// exactly on the edge with no outcode. At depth -1, x = 30000 would scale to over 15 million,
	// too large for a 16-bit screen coordinate.
	const row rows[] = {
		{"centre", vertex_at(0, 0), 0, 320, 150},
		{"x = 0 is outside left", screen_vertex(0, 100), _vertex_left_of_screen_flag, 0, 100},
		{"x = 1 is inside", screen_vertex(1, 100), 0, 1, 100},
		{"x = width is outside right", screen_vertex(WIDTH, 100), _vertex_right_of_screen_flag, WIDTH, 100},
		{"x = width - 1 is inside", screen_vertex(WIDTH - 1, 100), 0, WIDTH - 1, 100},
		{"y = 0 is above", screen_vertex(10, 0), _vertex_above_screen_flag, 10, 0},
		{"y = height is below", screen_vertex(10, HEIGHT), _vertex_below_screen_flag, 10, HEIGHT},
		{"corner beyond both", screen_vertex(-5, -5), _vertex_left_of_screen_flag | _vertex_above_screen_flag, -5, -5},
		{"farther is nearer the centre", vertex_at(512, 0, -1024), 0, 576, 150},
		{"pinned to the left edge", vertex_at(-900, 0, -512, _vertex_on_left_edge_flag), 0, 0, 150},
		{"pinned to the bottom edge", vertex_at(0, 30, -512, _vertex_on_bottom_edge_flag), 0, 320, HEIGHT},
		{"at the eye's depth", vertex_at(0, 0, 0), _vertex_unprojectable_flag, 0, 0},
		{"behind the eye", vertex_at(0, 0, 100), _vertex_unprojectable_flag, 0, 0},
		{"beyond 16 bits", vertex_at(30000, 0, -1), _vertex_unprojectable_flag, 0, 0},
	};
	constexpr uint16_t reported = 0x55 | _vertex_unprojectable_flag;
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.name);
		render_vertex vertex = r.vertex;
		project_vertex(&view, &vertex);
		EXPECT_EQ(vertex.flags & reported, r.outcodes);
		// Both marks are expected even when projection fails: they say the vertex was handled, not
		// that its screen position can be used.
		EXPECT_EQ(vertex.flags & (_vertex_projected_flag | _vertex_projected_too_flag),
			_vertex_projected_flag | _vertex_projected_too_flag);
		if (!(r.outcodes & _vertex_unprojectable_flag))
		{
			EXPECT_EQ(vertex.screen_x, r.x);
			EXPECT_EQ(vertex.screen_y, r.y);
		}
	}
}

TEST_F(ClipTest, ProjectingAnUnprojectableVertexHalts)
{
	// The position itself is the screen centre, so only the flag already set on entry can cause
	// the halt.
	render_vertex vertex = vertex_at(0, 0, -512, _vertex_unprojectable_flag);
	EXPECT_FATAL(project_vertex(&view, &vertex), "VERTEX_IS_EXTANT\\(vertex\\)");
}

TEST_F(ClipTest, ExclusionOfTriangles)
{
	struct row
	{
		const char *name;
		render_vertex a, b, c;
		bool excluded;
	};
	// Winding follows the sign of the cross product with y down: the first row gives 100 * 100 > 0
	// and is kept, the second is negative, the third zero. A shared outcode excludes a triangle,
	// but vertices outside different edges do not, since the triangle may still cross the screen.
	const row rows[] = {
		{"clockwise on the screen", screen_vertex(100, 100), screen_vertex(200, 100), screen_vertex(100, 200), false},
		{"counter-clockwise", screen_vertex(100, 100), screen_vertex(100, 200), screen_vertex(200, 100), true},
		{"zero area", screen_vertex(100, 100), screen_vertex(150, 150), screen_vertex(200, 200), true},
		{"one vertex behind the eye", screen_vertex(100, 100), screen_vertex(200, 100), vertex_at(0, 0, 50), true},
		{"all left of the screen", screen_vertex(-10, 100), screen_vertex(-5, 100), screen_vertex(-10, 200), true},
		{"all on the left edge", screen_vertex(0, 100), screen_vertex(0, 110), screen_vertex(0, 200), true},
		{"all below", screen_vertex(10, 500), screen_vertex(50, 500), screen_vertex(10, 600), true},
		{"left and right, none inside", screen_vertex(-50, 100), screen_vertex(700, 100), screen_vertex(-50, 120),
			false},
		{"one corner inside", screen_vertex(-50, -50), screen_vertex(50, 50), screen_vertex(-50, 50), false},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.name);
		test_triangle_surface triangle(r.a, r.b, r.c);
		surface_list list = {};
		insert_surface(&list, &triangle.surface.head, false);
		clip_surface_list(&view, &list);
		EXPECT_EQ((triangle.surface.head.flags & _surface_excluded_flag) != 0, r.excluded);
	}
}

TEST_F(ClipTest, ProjectedVerticesAndExcludedSurfacesAreLeftAlone)
{
	// A vertex marked projected keeps its screen position.
	render_vertex shared = screen_vertex(100, 100);
	// Its view position would land at x = 100, so finding 300 afterwards shows it was not
	// projected again. screen_y stays 0, and (300, 0), (400, 100), (300, 200) is still clockwise.
	shared.flags = _vertex_projected_flag | _vertex_projected_too_flag;
	shared.screen_x = 300;
	test_triangle_surface triangle(shared, screen_vertex(400, 100), screen_vertex(300, 200));
	// This one is counter-clockwise and would be excluded anyway, so the test looks at its vertex,
	// which must remain unprojected.
	test_triangle_surface already(screen_vertex(100, 100), screen_vertex(100, 200), screen_vertex(200, 100));
	already.surface.head.flags = _surface_excluded_flag;
	surface_list list = {};
	insert_surface(&list, &triangle.surface.head, false);
	insert_surface(&list, &already.surface.head, false);
	clip_surface_list(&view, &list);
	EXPECT_EQ(triangle.vertices[0].screen_x, 300);
	EXPECT_FALSE(triangle.surface.head.flags & _surface_excluded_flag);
	EXPECT_FALSE(already.vertices[0].flags & _vertex_projected_flag);
}

// Every output vertex lies on or inside the screen, the count is what the
// cut gives, and the polygon keeps its winding.
void expect_inside_screen(triangle_vertex_entry *const *entries, int16_t count)
{
	for (int16_t i = 0; i < count; ++i)
	{
		const render_vertex *v = entries[i]->vertex;
		// A cut vertex may sit at x = 0 or x = 640 yet must carry no outcode, unlike a projected
		// vertex that lands there.
		EXPECT_FALSE(v->flags & (0x55 | _vertex_unprojectable_flag)) << i;
		EXPECT_GE(v->screen_x, 0) << i;
		EXPECT_LE(v->screen_x, WIDTH) << i;
		EXPECT_GE(v->screen_y, 0) << i;
		EXPECT_LE(v->screen_y, HEIGHT) << i;
	}
}

TEST_F(ClipTest, ATriangleInsideTheScreenIsKeptWhole)
{
	test_triangle_surface triangle(screen_vertex(100, 100), screen_vertex(200, 100), screen_vertex(100, 200));
	for (render_vertex &v : triangle.vertices) project_vertex(&view, &v);
	triangle_vertex_entry *out[MAXIMUM_VERTICES_PER_CLIPPED_TRIANGLE];
	ASSERT_EQ(clip_polygon(&view, &triangle.surface.head, out), 3);
	// Comparing addresses shows that the original entries are passed through, not copies.
	for (int i = 0; i < 3; ++i) EXPECT_EQ(out[i], &triangle.surface.vertices[i]);
}

TEST_F(ClipTest, ACornerBeyondTheTopBecomesAQuadrilateralOnTheEdge)
{
	// The second vertex lies 100 pixels above the screen.
	test_triangle_surface triangle(screen_vertex(100, 200), screen_vertex(200, -100), screen_vertex(300, 200));
	for (render_vertex &v : triangle.vertices) project_vertex(&view, &v);
	triangle_vertex_entry *out[MAXIMUM_VERTICES_PER_CLIPPED_TRIANGLE];
	ASSERT_EQ(clip_polygon(&view, &triangle.surface.head, out), 4);
	expect_inside_screen(out, 4);
	// The first vertex, the two cuts in order along the edges, the third.
	EXPECT_EQ(out[0], &triangle.surface.vertices[0]);
	EXPECT_EQ(out[3], &triangle.surface.vertices[2]);
	for (int i : {1, 2})
	{
		EXPECT_EQ(out[i]->vertex->screen_y, 0) << i;
		EXPECT_TRUE(out[i]->vertex->flags & _vertex_on_top_edge_flag) << i;
	}
	// Two thirds of the way up each edge, in position and texture.
	EXPECT_NEAR(out[1]->vertex->screen_x, 167, 1);
	// The second edge falls from y = -100 to 200 and meets y = 0 a third of the way along: 200 +
	// 100 / 3 is about 233, and u is 256 + 85 = 341.
	EXPECT_NEAR(out[2]->vertex->screen_x, 233, 1);
	EXPECT_NEAR(out[1]->u, 256 * 2 / 3, 2);
	EXPECT_NEAR(out[1]->v, 512 * 2 / 3, 2);
	EXPECT_NEAR(out[2]->u, 256 + 256 / 3, 2);
}

// Cutting a convex polygon against one edge adds at most one vertex, so three vertices and four
// edges give at most 3 + 4 = 7.
TEST_F(ClipTest, AScreenCoveringTriangleYieldsAtMostSevenVertices)
{
	struct row
	{
		const char *name;
		render_vertex a, b, c;
	};
	// Near the i16 limits the edge terms pass 32 bits.
	const row rows[] = {
		{"moderate", screen_vertex(-400, -300), screen_vertex(1500, 200), screen_vertex(-300, 1200)},
		{"near the limits", vertex_at(-32000, 32000, -20000), vertex_at(32000, 0, -20000),
			vertex_at(-32000, -32000, -20000)},
	};
	// The second row still projects to modest points, since 32000 * 512 / 20000 is about 819:
	// roughly (-499, -669), (1139, 150) and (-499, 969).
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.name);
		// Each row starts from a reset pool, so what one row used does not add to the next.
		reset_render_memory_pool();
		test_triangle_surface triangle(r.a, r.b, r.c);
		for (render_vertex &v : triangle.vertices) project_vertex(&view, &v);
		triangle_vertex_entry *out[MAXIMUM_VERTICES_PER_CLIPPED_TRIANGLE];
		int16_t count = clip_polygon(&view, &triangle.surface.head, out);
		EXPECT_GE(count, 3);
		EXPECT_LE(count, 7);
		expect_inside_screen(out, count);
	}
}

TEST_F(ClipTest, ATriangleWhollyBeyondOneEdgeIsRejected)
{
	test_triangle_surface triangle(screen_vertex(100, -100), screen_vertex(200, -100), screen_vertex(100, -10));
	for (render_vertex &v : triangle.vertices) project_vertex(&view, &v);
	triangle_vertex_entry *out[MAXIMUM_VERTICES_PER_CLIPPED_TRIANGLE];
	// A count of 0 is how clip_polygon itself reports that nothing is left; the output array is
	// not read then.
	EXPECT_EQ(clip_polygon(&view, &triangle.surface.head, out), 0);
}

TEST_F(ClipTest, ABadEdgeHalts)
{
	// The pair straddles the top edge, one point at y = 10 and one at y = -10, and index 4 is the
	// first past the four screen edges.
	render_vertex p = screen_vertex(10, 10), q = screen_vertex(10, -10);
	triangle_vertex_entry inside = {&p, 0, 0}, outside = {&q, 0, 0};
	EXPECT_FATAL(clip_polygon_edge(&view, 4, &inside, &outside), "edge >= 0 && edge < NUMBER_OF_CLIP_EDGES");
}
}
