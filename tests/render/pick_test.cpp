// Picking against a hand-made frame list (two landscape triangles sharing an
// edge, a model triangle, a sprite and a transparent rectangle, plus a
// reflected and an excluded copy that must never be hit), object bodies and
// model hit points in a real view, and one pick on a drawn frame of the
// sample map.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "engine/camera/observer.h"
#include "engine/camera/observer_constants.h"
#include "render/pick.h"
#include "engine/services/simulation_services.h"
#include "engine/lifecycle/vorn.h"
#include "expect_fatal.h"
#include "render/rasterizer_fixture.h"
#include "render/render_clip.h"
#include "render/render_frame_fixture.h"

namespace
{
constexpr int16_t WIDTH = 640, HEIGHT = 416;
constexpr int16_t SPRITE_OBJECT = 7, COVER_OBJECT = 8, BODY_OBJECT = 9;
constexpr int16_t MODEL_INDEX = 5, MODEL_SURFACE = 300;

// The objects the pick can ask about, shared by the tests and the reader below. It outlives each
// test, so SetUp empties it.
std::map<int16_t, pick_object_facts> &objects(void)
{
	static std::map<int16_t, pick_object_facts> table;
	return table;
}

// Installed as the pick's object reader. A false answer means that the index names no object.
bool read_test_object(int16_t object_index, pick_object_facts *facts)
{
	auto found = objects().find(object_index);
	if (found == objects().end()) return false;
	*facts = found->second;
	return true;
}

// One answer of pick_next with the fields that kind fills.
struct hit
{
	int32_t kind;
	// The meaning depends on the kind: the two identities of a vertex, the x and y of a mesh hit,
	// the model and its surface, or the object and its near-miss flag.
	int32_t a, b;
	bool operator==(const hit &) const = default;
};

// gtest finds this by argument-dependent lookup and uses it to print hits when a comparison fails.
void PrintTo(const hit &h, std::ostream *out)
{
	*out << "{" << h.kind << ", " << h.a << ", " << h.b << "}";
}

// Runs a started pick to its end and lists the answers in the order they came, so the comparisons
// also check the walk order.
std::vector<hit> collect_hits(pick_data *pick)
{
	std::vector<hit> hits;
	// No test expects anywhere near 64 hits; the bound turns an endless walk into a failure.
	for (int32_t guard = 0; guard < 64; ++guard)
	{
		int32_t kind = pick_next(pick);
		// The returned kind must also be left in the pick itself.
		EXPECT_EQ(pick->last_kind, kind);
		switch (kind)
		{
		case _pick_nothing: return hits;
		case _pick_mesh_vertex:
		case _pick_model_vertex: hits.push_back({kind, pick->picked_vertex[0], pick->picked_vertex[1]}); break;
		case _pick_mesh_triangle: hits.push_back({kind, pick->mesh_hit_point.x, pick->mesh_hit_point.y}); break;
		case _pick_model_triangle: hits.push_back({kind, pick->model, pick->model_surface}); break;
		case _pick_object: hits.push_back({kind, pick->object, pick->object_near}); break;
		default: ADD_FAILURE() << "kind " << kind; return hits;
		}
	}
	ADD_FAILURE() << "the pick never ended";
	return hits;
}

// Links the surfaces into a list in the order given, which is the order the pick walks them. The
// links live in the surfaces, so one surface can be in only one list at a time.
void chain(surface_list *list, std::initializer_list<render_surface *> surfaces)
{
	render_surface *previous = nullptr;
	list->first_surface = nullptr;
	for (render_surface *surface : surfaces)
	{
		surface->previous = previous;
		surface->next = nullptr;
		(previous ? previous->next : list->first_surface) = surface;
		previous = surface;
	}
	// For an empty list both ends are null.
	list->last_surface = previous;
}

// Fills either kind of triangle surface after resetting it whole, so nothing remains from earlier
// use. Only pointers to the vertices are stored, so these must outlive the surface.
template <class triangle>
void set_triangle(
	triangle *surface, int16_t routine, uint32_t flags, render_vertex *a, render_vertex *b, render_vertex *c)
{
	*surface = triangle{};
	surface->head.shape = _surface_shape_triangle;
	surface->head.routine = routine;
	surface->head.flags = flags;
	surface->vertices[0].vertex = a;
	surface->vertices[1].vertex = b;
	surface->vertices[2].vertex = c;
}

template <class rectangle>
void set_rectangle(rectangle *surface, int16_t routine, uint32_t flags, int16_t object, int16_t left, int16_t top,
	int16_t right, int16_t bottom)
{
	*surface = rectangle{};
	surface->head.shape = _surface_shape_rectangle;
	surface->head.routine = routine;
	// The object index shares the flags word with the surface flags. Going through uint16_t keeps
	// a negative index from spreading its sign over the higher bits.
	surface->head.flags = flags | uint32_t(uint16_t(object)) << SURFACE_IDENTITY_SHIFT;
	// The clip values leave the rectangle uncut at top and bottom, so its bounds alone decide a
	// hit.
	surface->bounds = {left, top, right, bottom, RECTANGLE_NO_CLIP_TOP, RECTANGLE_NO_CLIP_BOTTOM};
}

// Places a vertex directly on the screen without projection. The identities are what a vertex pick
// reports; for landscape they are the cell coordinates.
render_vertex screen_vertex(int16_t x, int16_t y, int16_t identity_a, int16_t identity_b)
{
	render_vertex vertex = {};
	vertex.identity_a = identity_a;
	vertex.identity_b = identity_b;
	vertex.screen_x = x;
	vertex.screen_y = y;
	vertex.view_z = -1000;
	return vertex;
}

// Gives each test an empty object table, an installed object reader and the parts of the hand-made
// frame. No view or list is set here; each test builds what it needs.
class PickTest : public RenderMapTest
{
  protected:
	void SetUp() override
	{
		RenderMapTest::SetUp();
		objects().clear();
		install_pick_object_reader(read_test_object);
	}

	void TearDown() override
	{
		// The reader is removed before the base class tears down, in the reverse of the setup
		// order.
		install_pick_object_reader(nullptr);
		RenderMapTest::TearDown();
	}

	// The last view: eye at (10000, 10000, 1000) looking along +x and down.
	void build_last_view(void)
	{
		view = make_view(screen.bitmap, 10000, 10000, 1000, 0, int16_t(-0x800));
		build_view_transform(&view);
	}

	// The hand-made frame. Cells (10, 20) .. (11, 21) are drawn 100 pixels a
	// side from (100, 100), so world x = 5120 + (x − 100) × 5.12 and the same for y.
	void build_hand_made_frame(void)
	{
		// The view comes first, as a pick needs both a last view and a surface list.
		build_last_view();
		v[0] = screen_vertex(100, 100, 10, 20);
		v[1] = screen_vertex(200, 100, 11, 20);
		v[2] = screen_vertex(100, 200, 10, 21);
		v[3] = screen_vertex(200, 200, 11, 21);
		p[0] = screen_vertex(430, 100, 0, 0);
		p[1] = screen_vertex(490, 130, 1, 0);
		p[2] = screen_vertex(430, 160, 2, 0);
		set_triangle(&a, _rasterize_landscape_triangle, 0, &v[0], &v[1], &v[2]);
		// Shares the vertices v[1] and v[2], and so the diagonal, with the first triangle. A point
		// on that edge lies in both.
		set_triangle(&b, _rasterize_landscape_triangle, 0, &v[1], &v[3], &v[2]);
		// Repeats the first triangle exactly, so failing to skip reflected surfaces would show as
		// an extra hit.
		set_triangle(&reflected_a, _rasterize_landscape_triangle, _surface_reflected_flag, &v[0], &v[1], &v[2]);
		set_triangle(&model, _rasterize_textured_triangle, model_triangle_identity_flags(MODEL_INDEX, MODEL_SURFACE),
			&p[0], &p[1], &p[2]);
		set_rectangle(&sprite, _rasterize_sprite_rectangle, 0, SPRITE_OBJECT, 500, 100, 540, 160);
		// Both cover (550, 130) and name an existing object: only skipping keeps them out.
		set_rectangle(
			&excluded_sprite, _rasterize_sprite_rectangle, _surface_excluded_flag, COVER_OBJECT, 545, 100, 560, 160);
		set_rectangle(&cover, _rasterize_transparent_rectangle, 0, COVER_OBJECT, 545, 100, 560, 160);
		// Empty facts make a plain object without the solid flag, which is picked by its sprite's
		// rectangle.
		objects()[SPRITE_OBJECT] = {};
		objects()[COVER_OBJECT] = {};
		// The sprite stands before the triangles, which is why its near misses are answered before
		// any vertex or triangle.
		chain(&list,
			{&reflected_a.head, &excluded_sprite.head, &cover.head, &sprite.head, &a.head, &b.head, &model.head});
		set_render_surface_list(&list);
	}

	test_screen screen{WIDTH, HEIGHT, _bitmap_encoding_555};
	view_data view = {};
	// The surfaces point at these vertices and the list at the surfaces, so they are members and
	// last as long as the test.
	render_vertex v[4] = {}, p[3] = {};
	landscape_triangle_surface a = {}, b = {}, reflected_a = {};
	textured_triangle_surface model = {};
	sprite_rectangle_surface sprite = {}, excluded_sprite = {};
	transparent_rectangle_surface cover = {};
	surface_list list = {};
};

TEST_F(PickTest, PointPicksOfTheHandMadeFrame)
{
	build_hand_made_frame();
	const hit sprite_near = {_pick_object, SPRITE_OBJECT, 1};
	const hit model_hit = {_pick_model_triangle, MODEL_INDEX, MODEL_SURFACE};
	struct row
	{
		const char *name;
		int16_t x = 0, y = 0;
		int32_t flags;
		bool pixel_doubled;
		// In the order the walk should report them, repeats included.
		std::vector<hit> expected;
	};
	// Coordinates are cut, not rounded: x = 130 gives 5120 + 30 × 5.12 = 5273.6, expected as 5273.
	// The vertex tolerance works per axis: (195, 105) is 5 off both ways from (200, 100) and hits,
	// while 6 off in x alone misses. For objects, the last row stands 12 pixels left of the
	// sprite's edge at 500 and is still near; with pixel doubling 7 pixels is near but 10 is not.
	const row rows[] = {
		// (130, 170) lies on the edge from (200, 100) to (100, 200).
		{"shared edge hits both", 130, 170, _pick_mesh_triangles_flag, false,
			{{_pick_mesh_triangle, 5273, 10598}, {_pick_mesh_triangle, 5273, 10598}}},
		{"vertex once per triangle, then the triangle", 198, 103, _pick_mesh_vertices_flag | _pick_mesh_triangles_flag,
			false, {{_pick_mesh_vertex, 11, 20}, {_pick_mesh_vertex, 11, 20}, {_pick_mesh_triangle, 5621, 10255}}},
		{"5 pixels off is a vertex hit", 195, 105, _pick_mesh_vertices_flag, false,
			{{_pick_mesh_vertex, 11, 20}, {_pick_mesh_vertex, 11, 20}}},
		{"6 pixels off is not", 194, 100, _pick_mesh_vertices_flag, false, {}},
		{"model vertex", 432, 158, _pick_model_vertices_flag, false, {{_pick_model_vertex, 2, 0}}},
		{"model triangle", 450, 130, _pick_model_triangles_flag, false, {model_hit}},
		{"mesh kinds ignore the model", 450, 130, _pick_mesh_vertices_flag | _pick_mesh_triangles_flag, false, {}},
		{"object inside its sprite", 520, 130, _pick_objects_flag, false, {{_pick_object, SPRITE_OBJECT, 0}}},
		{"near miss 10 px left", 550, 130, _pick_objects_flag | _pick_with_tolerance_flag, false, {sprite_near}},
		{"no near miss without tolerance", 550, 130, _pick_objects_flag, false, {}},
		{"pixel doubled: 10 px is too far", 550, 130, _pick_objects_flag | _pick_with_tolerance_flag, true, {}},
		{"pixel doubled: 7 px is near", 547, 130, _pick_objects_flag | _pick_with_tolerance_flag, true, {sprite_near}},
		{"solid only skips a plain object", 520, 130, _pick_objects_flag | _pick_solid_objects_only_flag, false, {}},
		// A near miss answers first; the vertex and the triangle are still found.
		{"vertex after a near miss", 492, 130,
			_pick_model_vertices_flag | _pick_objects_flag | _pick_with_tolerance_flag, false,
			{sprite_near, {_pick_model_vertex, 1, 0}}},
		{"triangle after a near miss", 488, 130,
			_pick_model_triangles_flag | _pick_objects_flag | _pick_with_tolerance_flag, false,
			{sprite_near, model_hit}},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.name);
		// The flag is changed on the renderer's last view, which the pick consults, not on the
		// fixture's view. It is set or cleared for each row, so no row inherits it.
		view_data *last = get_render_view();
		last->flags =
			r.pixel_doubled ? last->flags | _view_pixel_doubled_flag : last->flags & ~_view_pixel_doubled_flag;
		pick_data pick = {};
		EXPECT_EQ(start_pick_by_point(&pick, r.x, r.y, r.flags), list.first_surface);
		// Starting by point adds its own flag to the requested ones.
		EXPECT_EQ(pick.flags, r.flags | _pick_by_point_flag);
		EXPECT_EQ(collect_hits(&pick), r.expected);
		// A finished walk leaves no current surface, and asking again must not restart it.
		EXPECT_EQ(pick.current_item, nullptr);
		EXPECT_EQ(pick_next(&pick), _pick_nothing) << "an ended pick stays ended";
	}
}

TEST_F(PickTest, RectanglePicksOfTheHandMadeFrame)
{
	build_hand_made_frame();
	struct row
	{
		const char *name;
		rectangle2d rectangle; // top, left, bottom, right
		int32_t flags;
		std::vector<hit> expected;
	};
	// The vertex (200, 100) belongs to both landscape triangles and is found twice. (200, 200)
	// belongs to the second only, so moving the bottom from 200 to 201 adds one hit. The sprite
	// begins at x = 500, so a right edge of 500 only touches it and 501 overlaps.
	const row rows[] = {
		// (200, 100) lies on the right edge, (200, 200) on the bottom edge.
		{"right edge in, bottom edge out", {90, 150, 200, 200}, _pick_mesh_vertices_flag,
			{{_pick_mesh_vertex, 11, 20}, {_pick_mesh_vertex, 11, 20}}},
		{"resumes inside a triangle", {90, 150, 201, 200}, _pick_mesh_vertices_flag,
			{{_pick_mesh_vertex, 11, 20}, {_pick_mesh_vertex, 11, 20}, {_pick_mesh_vertex, 11, 21}}},
		{"touching a sprite is no overlap", {120, 480, 140, 500}, _pick_objects_flag | _pick_model_vertices_flag,
			{{_pick_model_vertex, 1, 0}}},
		{"overlapping it is", {120, 480, 140, 501}, _pick_objects_flag | _pick_model_vertices_flag,
			{{_pick_object, SPRITE_OBJECT, 0}, {_pick_model_vertex, 1, 0}}},
		{"off the screen", {-40, 100, -1, 300}, _pick_mesh_vertices_flag, {}},
		{"upside down", {150, 100, 90, 300}, _pick_mesh_vertices_flag, {}},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.name);
		pick_data pick = {};
		start_pick_by_rectangle(&pick, &r.rectangle, r.flags);
		EXPECT_EQ(collect_hits(&pick), r.expected);
	}
}

TEST_F(PickTest, RequestsAreClampedToTheLastView)
{
	build_hand_made_frame();
	pick_data pick = {};
	// The limits are inclusive at both ends: x is held to 0..640 and y to 0..416, so a clamped
	// point may lie one past the last pixel.
	start_pick_by_point(&pick, -20, 1000, _pick_objects_flag);
	EXPECT_EQ(pick.point.x, 0);
	EXPECT_EQ(pick.point.y, HEIGHT);
	start_pick_by_point(&pick, 700, -3, _pick_objects_flag);
	EXPECT_EQ(pick.point.x, WIDTH);
	EXPECT_EQ(pick.point.y, 0);

	// In the order top, left, bottom, right; every side lies outside the view and is pulled to its
	// own limit.
	rectangle2d wide = {-5, -7, 500, 700};
	start_pick_by_rectangle(&pick, &wide, _pick_objects_flag);
	EXPECT_EQ(pick.rectangle.top, 0);
	EXPECT_EQ(pick.rectangle.left, 0);
	EXPECT_EQ(pick.rectangle.bottom, HEIGHT);
	EXPECT_EQ(pick.rectangle.right, WIDTH);

	// A point moved off the screen after the start is not searched.
	start_pick_by_point(&pick, 520, 130, _pick_objects_flag);
	// Setting the field directly bypasses the clamping done at the start. The pick then answers
	// nothing and does not advance, so the current surface is still the first.
	pick.point.x = WIDTH + 1;
	EXPECT_EQ(pick_next(&pick), _pick_nothing);
	EXPECT_EQ(pick.current_item, list.first_surface);
}

TEST_F(PickTest, NothingIsPickedBeforeTheFirstFrame)
{
	pick_data pick = {};
	// With no frame to search, the start gives null and the pick ends at once instead of failing.
	EXPECT_EQ(start_pick_by_point(&pick, 10, 10, _pick_objects_flag | _pick_mesh_triangles_flag), nullptr);
	EXPECT_EQ(pick_next(&pick), _pick_nothing);
	build_last_view();
	// Rewinding looks for the list again, and a view alone is not enough.
	EXPECT_EQ(rewind_pick(&pick), nullptr) << "a view but no list";
	EXPECT_EQ(pick_next(&pick), _pick_nothing);
}

TEST_F(PickTest, TrianglesCannotBePickedByRectangle)
{
	build_hand_made_frame();
	rectangle2d r = {0, 0, 100, 100};
	pick_data pick = {};
	start_pick_by_rectangle(&pick, &r, _pick_mesh_triangles_flag);
	// The start accepts the flags; the check fires only on the first pick_next. The message is a
	// pattern, so its parentheses are escaped.
	EXPECT_FATAL(pick_next(&pick), "!\\(flags&_pick_triangle_flags\\)");
}

TEST(PickIdentity, ModelTriangleIdentitiesFitTheirBits)
{
	uint32_t flags = model_triangle_identity_flags(MAXIMUM_PICKABLE_MODELS - 1, MAXIMUM_PICKABLE_MODEL_SURFACES - 1);
	// The largest model and surface together fill the upper 16 bits and leave the lower 16 for
	// surface flags.
	EXPECT_EQ(flags, 0xFFFF0000u);
	// The model starts at bit 16 and the surface at bit 23, which leaves 7 bits for the model and
	// 9 for the surface.
	EXPECT_EQ(model_triangle_identity_flags(1, 2), (1u << 16) | (2u << 23));
	// One past either maximum would spill out of its bits, so it halts instead.
	EXPECT_FATAL(model_triangle_identity_flags(0, MAXIMUM_PICKABLE_MODEL_SURFACES),
		"surface_index>=0 && surface_index<MAXIMUM_PICKABLE_MODEL_SURFACES");
	EXPECT_FATAL(model_triangle_identity_flags(MAXIMUM_PICKABLE_MODELS, 0),
		"model_index>=0 && model_index<MAXIMUM_PICKABLE_MODELS");
}

// Points in the last view: view-space coordinates and where the renderer puts them.
class PickViewTest : public PickTest
{
  protected:
	// Takes a world point the way a drawn vertex goes, into view space and then onto the screen.
	// The vertex keeps both sets of coordinates, so a hit on the screen can be traced back to the
	// world. The last view must be built first.
	render_vertex project(const world_point3d &point, int16_t identity)
	{
		render_vertex vertex = {};
		int16_t coordinates[3];
		transform_world_point(get_render_view(), &point, coordinates, false);
		vertex.view_x = coordinates[0];
		vertex.view_y = coordinates[1];
		vertex.view_z = coordinates[2];
		vertex.identity_a = identity;
		project_vertex(get_render_view(), &vertex);
		// An unprojectable vertex has no usable screen position, and the checks that follow would
		// mean nothing.
		EXPECT_FALSE(vertex.flags & _vertex_unprojectable_flag);
		return vertex;
	}
};

TEST_F(PickViewTest, ModelHitPointsAreBackInTheWorld)
{
	build_last_view();
	// The corners differ in all three axes, so a mistake in any one coordinate of the hit shows.
	const world_point3d corners[3] = {{12000, 10000, 200}, {12500, 10000, 200}, {12000, 10500, 700}};
	for (int32_t k = 0; k < 3; ++k) p[k] = project(corners[k], int16_t(k));
	// Clockwise on the screen, as the clipper keeps them.
	int64_t area = int64_t(p[1].screen_x - p[0].screen_x) * (p[2].screen_y - p[0].screen_y) -
		int64_t(p[2].screen_x - p[0].screen_x) * (p[1].screen_y - p[0].screen_y);
	// Screen y grows downwards, so a positive cross product means clockwise. Otherwise the last
	// two corners are swapped, which reverses the turn and keeps the same triangle.
	render_vertex *second = area > 0 ? &p[1] : &p[2], *third = area > 0 ? &p[2] : &p[1];
	set_triangle(&model, _rasterize_textured_triangle, model_triangle_identity_flags(3, 17), &p[0], second, third);
	chain(&list, {&model.head});
	set_render_surface_list(&list);

	pick_data pick = {};
	start_pick_by_point(&pick, p[0].screen_x, p[0].screen_y, _pick_model_triangles_flag);
	ASSERT_EQ(pick_next(&pick), _pick_model_triangle);
	EXPECT_EQ(pick.model, 3);
	EXPECT_EQ(pick.model_surface, 17);
	// At a corner the hit is that corner, give or take the view's rounding.
	EXPECT_NEAR(pick.model_hit_point.x, corners[0].x, 4);
	EXPECT_NEAR(pick.model_hit_point.y, corners[0].y, 4);
	EXPECT_NEAR(pick.model_hit_point.z, corners[0].z, 4);

	// Inside, the hit lies within the triangle's world bounds.
	int16_t x = int16_t((p[0].screen_x + p[1].screen_x + p[2].screen_x) / 3);
	// The mean of the three corners always lies inside a triangle, so this point stays off its
	// edges.
	int16_t y = int16_t((p[0].screen_y + p[1].screen_y + p[2].screen_y) / 3);
	start_pick_by_point(&pick, x, y, _pick_model_triangles_flag);
	ASSERT_EQ(pick_next(&pick), _pick_model_triangle);
	EXPECT_GT(pick.model_hit_point.x, 12000);
	EXPECT_LT(pick.model_hit_point.x, 12500);
	EXPECT_GT(pick.model_hit_point.y, 10000);
	EXPECT_LT(pick.model_hit_point.y, 10500);
	EXPECT_GT(pick.model_hit_point.z, 200);
	EXPECT_LT(pick.model_hit_point.z, 700);
}

// For solid objects the sprite's rectangle is not enough: the point must lie on the body described
// by the object's facts. Plain objects are still picked by the rectangle.
TEST_F(PickViewTest, SolidObjectsArePickedByTheirBody)
{
	build_last_view();
	const world_point3d location = {12000, 10000, 0};
	render_vertex centre = project(location, 0);
	// The screen position of the object's base; every offset below is measured from it.
	int16_t cx = centre.screen_x, cy = centre.screen_y;
	// A sprite far wider than the body (radius 64, 128 high, about 20 pixels here).
	set_rectangle(&sprite, _rasterize_sprite_rectangle, 0, BODY_OBJECT, int16_t(cx - 150), int16_t(cy - 150),
		int16_t(cx + 150), int16_t(cy + 50));
	chain(&list, {&sprite.head});
	set_render_surface_list(&list);

	struct row
	{
		const char *name;
		uint32_t object_flags;
		int16_t dx, dy;
		int32_t flags;
		bool hit;
	};
	// An offset of 120 is within the sprite's half width of 150 but far outside a body of about 20
	// pixels. A dy of -5 moves up the screen from the base, onto the body.
	const row rows[] = {
		{"solid: on the body", PICK_OBJECT_SOLID_FLAG, 0, -5, 0, true},
		{"solid: sprite only", PICK_OBJECT_SOLID_FLAG, 120, 0, 0, false},
		{"plain: sprite only", 0, 120, 0, 0, true},
		{"plain, solid only", 0, 0, -5, _pick_solid_objects_only_flag, false},
		{"solid, solid only", PICK_OBJECT_SOLID_FLAG, 0, -5, _pick_solid_objects_only_flag, true},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.name);
		// Facts are replaced for each row, so the same sprite stands for a solid or a plain
		// object.
		objects()[BODY_OBJECT] = {r.object_flags, location, 64, 0, 128};
		pick_data pick = {};
		start_pick_by_point(&pick, int16_t(cx + r.dx), int16_t(cy + r.dy), _pick_objects_flag | r.flags);
		std::vector<hit> expected;
		if (r.hit) expected.push_back({_pick_object, BODY_OBJECT, 0});
		EXPECT_EQ(collect_hits(&pick), expected);
	}

	// An object the pool no longer holds is not reported.
	objects().erase(BODY_OBJECT);
	// The sprite is still in the list, but the reader now answers false for its object.
	pick_data pick = {};
	start_pick_by_point(&pick, cx, int16_t(cy - 5), _pick_objects_flag);
	EXPECT_EQ(pick_next(&pick), _pick_nothing);
}

// The sample map drawn from the observer's marker.
class PickSampleFrameTest : public PickTest
{
  protected:
	void SetUp() override
	{
		PickTest::SetUp();
		// The map is opened through the fixture's own open_map, handed over as a callback.
		open_sample_map_with_observer([this](tag map) { return open_map(map); });
	}

	void TearDown() override
	{
		// The observer goes before the fixture that opened the map.
		close_sample_map_observer();
		PickTest::TearDown();
	}
};

// Draws a real frame and checks each reported triangle against the surface list the renderer left
// behind, instead of against fixed numbers that would change with the map.
TEST_F(PickSampleFrameTest, AGroundPickLandsOnThePickedTrianglesCells)
{
	view_data frame = {};
	build_observer_view(&frame, 1);
	frame.screen = screen.bitmap;
	frame.rasterizer_code = _rasterizer_software;
	render_view(&frame);

	pick_data pick = {};
	// Below the middle of a 416-line screen, where the view should show ground.
	start_pick_by_point(&pick, 320, 330, _pick_mesh_triangles_flag);
	int32_t triangles = 0;
	while (pick_next(&pick) == _pick_mesh_triangle)
	{
		++triangles;
		// The walk stopped just past the triangle it reported.
		render_surface *picked = nullptr;
		// The pick has already moved on, so the reported triangle is the surface whose next is the
		// current one. If it was the last in the list, current is null and the last surface
		// matches.
		for_each_surface(get_render_surface_list(),
			[&](render_surface *s)
			{
				if (s->next == pick.current_item) picked = s;
			});
		ASSERT_NE(picked, nullptr);
		EXPECT_EQ(picked->routine, _rasterize_landscape_triangle);
		EXPECT_FALSE(picked->flags & (_surface_excluded_flag | _surface_reflected_flag));
		// The surface head is viewed as the full landscape triangle, which is valid only for the
		// routine checked above.
		const triangle_vertex_entry *entries = reinterpret_cast<landscape_triangle_surface *>(picked)->vertices;
		int32_t low_x = INT32_MAX, high_x = INT32_MIN, low_y = INT32_MAX, high_y = INT32_MIN;
		for (int32_t k = 0; k < 3; ++k)
		{
			// Identities are cell coordinates and a cell is 512 world units wide, so cell 10
			// starts at 5120.
			low_x = std::min<int32_t>(low_x, entries[k].vertex->identity_a * 512);
			high_x = std::max<int32_t>(high_x, entries[k].vertex->identity_a * 512);
			low_y = std::min<int32_t>(low_y, entries[k].vertex->identity_b * 512);
			high_y = std::max<int32_t>(high_y, entries[k].vertex->identity_b * 512);
		}
		// The hit must lie within the cells the corners span; this is a bounding box, looser than
		// the triangle itself.
		EXPECT_GE(pick.mesh_hit_point.x, low_x);
		EXPECT_LE(pick.mesh_hit_point.x, high_x);
		EXPECT_GE(pick.mesh_hit_point.y, low_y);
		EXPECT_LE(pick.mesh_hit_point.y, high_y);
	}
	// Without this, a pick that found nothing would skip the loop and pass.
	EXPECT_GE(triangles, 1);
	// The loop also stops at any other kind, so the walk must be shown to have truly ended.
	EXPECT_EQ(pick.last_kind, _pick_nothing);
}
} // namespace
