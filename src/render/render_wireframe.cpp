/*
 * Draws line and fill overlays on the rendered view. One path walks the frame's surface list and
 * outlines or fills its triangles from screen positions already stored in their vertices. The
 * other takes world positions, for model bounds, waypoints and flag ranges, and reduces each shape
 * to single lines that are cut, projected and drawn one by one. Waypoints and listed flags are
 * kept in a shared record between calls, so they must be set or collected before the calls that
 * draw them.
 */
#include "render/render_wireframe.h"

#include <algorithm>
#include <cmath>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/editor_services.h"
#include "engine/map/mesh.h"
#include "engine/map/models.h"
#include "engine/map/objects.h"
#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/data/game_data.h"
#include "render/render.h"
#include "render/render_region.h"
#include "render/render_surfaces.h"

namespace
{
constexpr rgb_color wireframe_red = {65535, 0, 0, 0};
constexpr rgb_color selected_model_yellow = {65535, 65535, 0, 0};
constexpr rgb_color model_blue = {0, 0, 65535, 0};
constexpr rgb_color waypoint_path_yellow = {65535, 65535, 0, 0};
constexpr rgb_color waypoint_mark_blue = {0, 0, 65535, 0};
constexpr rgb_color flag_range_red = {65535, 0, 0, 0};
constexpr rgb_color blocked_cell_magenta = {65535, 0, 65535, 0};
constexpr rgb_color media_red = {65535, 0, 0, 0};
constexpr uint16_t OVERLAY_FILL_OPACITY = 32768;
constexpr int32_t SUBMESH_CELLS = 32;
constexpr int16_t FLAG_RANGE_NET_GAME_TYPE = 10;
constexpr int32_t FLAG_RANGE_IN_FLAG_GAMES = 2048;
constexpr int32_t FLAG_RANGE = 2560;

// Waypoints are stored with their ground height already looked up, while flags are stored as
// object indices and looked up again when drawn. Each count says how many leading entries of its
// array are valid.
struct render_wireframe_globals
{
	world_point3d waypoints[MAXIMUM_NUMBER_OF_DRAWN_WAYPOINTS];
	int16_t waypoint_count;
	int16_t flag_object_indices[MAXIMUM_NUMBER_OF_LISTED_GAME_FLAGS];
	int16_t flag_count;
	// The engine's debug switch that lists the game flags; off until the
	// debug switches exist.
	bool listing_game_flags;
};

render_wireframe_globals wireframe_globals;

// The placed model's bounds as it stores them; false for a slot no longer in
// use (a model removed since it was picked).
bool get_model_bounding_corners(int16_t model_index, world_point3d corners[2])
{
	const model_data *model = static_cast<const model_data *>(get_datum_if_used(get_model_data_array(), model_index));
	if (!model) return false;
	corners[0] = model->bounds[0];
	corners[1] = model->bounds[1];
	return true;
}

// A listed flag's location, while its object is still a game flag.
bool get_game_flag_location(int16_t object_index, world_point3d *location)
{
	const object_data *object = get_object_if_used(object_index);
	if (!object || object->owner != _object_is_game_flag) return false;
	*location = object->location.location;
	return true;
}

// Call this only for a surface of the triangle shape; a rectangle or polygon holds other data
// after its head.
triangle_vertex_entry *triangle_entries(render_surface *surface)
{
	// Every triangle routine's vertex entries follow the head.
	return reinterpret_cast<textured_triangle_surface *>(surface)->vertices;
}

point2d screen_point(const render_vertex *vertex)
{
	return {vertex->screen_x, vertex->screen_y};
}

void draw_edge(bitmap_definition *screen, const render_vertex *a, const render_vertex *b)
{
	point2d first = screen_point(a), second = screen_point(b);
	draw_line(screen, &wireframe_red, 0, nullptr, nullptr, &first, &second);
}

void draw_triangle_edges(bitmap_definition *screen, render_vertex *const vertices[3])
{
	for (int i = 0; i < 3; ++i) draw_edge(screen, vertices[i], vertices[(i + 1) % 3]);
}

// The identities are mesh cell coordinates only on landscape vertices, so callers check the
// routine first. Cell 64 is on a line, as 64 % 32 is 0; cell 65 is not.
bool on_submesh_line(const render_vertex *vertex)
{
	return vertex->identity_a % SUBMESH_CELLS == 0 || vertex->identity_b % SUBMESH_CELLS == 0;
}

// The mesh point at the middle of a landscape triangle, false when a vertex
// lies outside the mesh's cells.
bool landscape_centroid(render_vertex *const vertices[3], world_point2d *centroid)
{
	// Vertices (0,0), (1,0) and (1,1) sum to (2,1), which puts the centroid two thirds of a cell
	// across and one third down. Multiplying before dividing keeps those fractions. A vertex at
	// the mesh's full width or height fails the test, so triangles touching those borders get no
	// fill.
	int64_t x = 0, y = 0;
	for (int i = 0; i < 3; ++i)
	{
		const render_vertex *vertex = vertices[i];
		if (vertex->identity_a < 0 || vertex->identity_a >= get_mesh_width() || vertex->identity_b < 0 ||
			vertex->identity_b >= get_mesh_height())
			return false;
		x += vertex->identity_a;
		y += vertex->identity_b;
	}
	*centroid = {int32_t(x * WORLD_UNITS_PER_MESH_CELL / 3), int32_t(y * WORLD_UNITS_PER_MESH_CELL / 3)};
	return true;
}

void fill_triangle(
	bitmap_definition *screen, render_vertex *const vertices[3], const rgb_color *color, uint16_t opacity)
{
	// A terrain type with zero opacity is left unfilled; its edges are drawn by the caller all the
	// same.
	if (!opacity) return;
	const point2d points[3] = {screen_point(vertices[0]), screen_point(vertices[1]), screen_point(vertices[2])};
	fill_polygon(screen, color, nullptr, opacity, get_transparency_table(0), points, 3);
}

void fill_by_terrain_type(bitmap_definition *screen, render_vertex *const vertices[3])
{
	world_point2d centroid;
	if (!landscape_centroid(vertices, &centroid)) return;
	// The shift by 9 divides by 512, so it finds the right cell only while a mesh cell is 512
	// world units wide. Blocking scenery takes precedence over the terrain type's colour.
	const mesh_cell *cell = get_mesh_cell(centroid.x >> 9, centroid.y >> 9);
	if (cell->flags & _mesh_cell_blocked_by_scenery_flag)
	{
		fill_triangle(screen, vertices, &blocked_cell_magenta, OVERLAY_FILL_OPACITY);
		return;
	}
	int16_t type = get_mesh_point_terrain_type(&centroid);
	fill_triangle(screen, vertices, get_terrain_type_color(type), get_terrain_type_overlay_opacity(type));
}

void fill_by_media(bitmap_definition *screen, render_vertex *const vertices[3])
{
	world_point2d centroid;
	// The order matters: the centroid is set only when the first test succeeds.
	if (landscape_centroid(vertices, &centroid) && mesh_point_is_under_media(&centroid))
		fill_triangle(screen, vertices, &media_red, OVERLAY_FILL_OPACITY);
}

void draw_wireframe_triangle(bitmap_definition *screen, render_surface *surface, int16_t mode)
{
	triangle_vertex_entry *entries = triangle_entries(surface);
	render_vertex *const vertices[3] = {entries[0].vertex, entries[1].vertex, entries[2].vertex};
	bool landscape = surface->routine == _rasterize_landscape_triangle;
	switch (mode)
	{
	case _wireframe_triangles: draw_triangle_edges(screen, vertices); break;
	case _wireframe_cells:
		if (!landscape) break;
		// Leaves out the edge between vertices 2 and 0, which the plain triangle mode does draw.
		draw_edge(screen, vertices[0], vertices[1]);
		draw_edge(screen, vertices[1], vertices[2]);
		break;
	case _wireframe_submeshes:
		// Without this test a model vertex's point index would be read as a cell coordinate.
		if (!landscape) break;
		for (int i = 0; i < 3; ++i)
			if (on_submesh_line(vertices[i]) && on_submesh_line(vertices[(i + 1) % 3]))
				draw_edge(screen, vertices[i], vertices[(i + 1) % 3]);
		break;
	case _wireframe_terrain_filled_triangles:
		if (!landscape) break;
		// Filled first, so that the edges stay visible on top.
		fill_by_terrain_type(screen, vertices);
		draw_triangle_edges(screen, vertices);
		break;
	case _wireframe_debug_landscape:
		if (landscape) draw_triangle_edges(screen, vertices);
		break;
	case _wireframe_debug_models:
		// Narrower than "not landscape": quad halves are triangles too, but are left out here.
		if (surface->routine == _rasterize_textured_triangle) draw_triangle_edges(screen, vertices);
		break;
	case _wireframe_nothing: break;
	case _wireframe_reflection_filled_triangles:
		if (landscape) fill_by_media(screen, vertices);
		break;
	}
}

// A projected end: finite and within the 16-bit screen plane, or not drawable.
struct projected_end
{
	double x, y;
};

// The depth must not be zero; draw_world_line cuts its ends to the near depth first. Depth is
// negative in front of the eye, so with centre 320, scale 500, x 100 and depth -1000 the column is
// 320 + 50 = 370. The result is not narrowed here, as it may lie far outside 16 bits.
projected_end project_view_point(const view_data *view, const float point[3])
{
	float k = 1.0f / point[2];
	float x = float(view->centre_x) - float(view->projection_scale_x) * point[0] * k;
	float y = float(view->centre_y) + k * float(view->projection_scale_y) * point[1];
	return {double(x), double(y)};
}

// The open limits admit just the values that truncate into 16 bits: -32768.5 passes, as it becomes
// -32768. Infinities and NaN fail, so they never reach the integer conversion in on_view_screen.
bool fits_in_16_bits(double value)
{
	return value > -32769.0 && value < 32768.0;
}

bool on_view_screen(const view_data *view, const projected_end &end)
{
	if (!fits_in_16_bits(end.x) || !fits_in_16_bits(end.y)) return false;
	int32_t x = int32_t(std::trunc(end.x)), y = int32_t(std::trunc(end.y));
	// The far edges are inclusive: a column equal to the screen width still counts as visible.
	return x >= 0 && x <= view->screen_width && y >= 0 && y <= view->screen_height;
}

// The other end moved along the segment from the visible end until both its
// coordinates fit in 16 bits, so the line keeps its direction.
point2d clamp_far_end(const projected_end &visible, const projected_end &other)
{
	// The smaller of the two axes' fractions wins, so both coordinates fit. From (100, 100)
	// towards (65434, 300), x allows 32667 / 65334 = 0.5, and the end becomes (32767, 200). The
	// visible end must itself be in range, or the fraction could leave 0 to 1.
	double t = 1.0;
	auto limit = [&](double from, double to)
	{
		if (to > 32767.0)
			t = std::min(t, (32767.0 - from) / (to - from));
		else if (to < -32768.0)
			t = std::min(t, (-32768.0 - from) / (to - from));
	};
	limit(visible.x, other.x);
	limit(visible.y, other.y);
	double x = visible.x + t * (other.x - visible.x), y = visible.y + t * (other.y - visible.y);
	return {
		int16_t(std::clamp(std::trunc(x), -32768.0, 32767.0)), int16_t(std::clamp(std::trunc(y), -32768.0, 32767.0))};
}

void draw_box_edge(const view_data *view, int32_t x0, int32_t y0, int32_t z0, int32_t x1, int32_t y1, int32_t z1,
	const rgb_color *color)
{
	world_point3d a = {x0, y0, z0}, b = {x1, y1, z1};
	draw_world_line(view, &a, &b, color);
}
} // namespace

void draw_wireframe(bitmap_definition *screen, uint32_t mask, int16_t wireframe_mode)
{
	// These two flags are skipped whatever mask the caller passes, which can only add to them.
	mask |= _surface_excluded_flag | _surface_reflected_flag;
	surface_list *list = get_render_surface_list();
	if (!list) return;
	bool known_mode = wireframe_mode >= 0 && wireframe_mode < NUMBER_OF_WIREFRAME_MODES;
	for (render_surface *surface = list->first_surface; surface; surface = surface->next)
	{
		if (surface->shape != _surface_shape_triangle || (surface->flags & mask)) continue;
		if (!known_mode)
		{
			// Once a frame: a line per triangle would flood the log.
			print_debug_message("What is wireframe_mode: %d", wireframe_mode);
			return;
		}
		draw_wireframe_triangle(screen, surface, wireframe_mode);
	}
}

void draw_world_line(const view_data *view, const world_point3d *a, const world_point3d *b, const rgb_color *color)
{
	// One end beyond the limit drops the whole line. The test comes before the transform, which
	// returns 16-bit coordinates.
	if (distance3d(&view->eye.location, a) > MAXIMUM_WORLD_LINE_DISTANCE ||
		distance3d(&view->eye.location, b) > MAXIMUM_WORLD_LINE_DISTANCE)
		return;
	int16_t view_a[3], view_b[3];
	transform_world_point(view, a, view_a, false);
	transform_world_point(view, b, view_b, false);
	if (view_a[2] >= WORLD_LINE_NEAR_DEPTH && view_b[2] >= WORLD_LINE_NEAR_DEPTH) return;

	// An end behind the eye plane is cut back to it: projected as it is, it
	// would land mirrored on the far side of the screen.
	float ends[2][3] = {
		{float(view_a[0]), float(view_a[1]), float(view_a[2])}, {float(view_b[0]), float(view_b[1]), float(view_b[2])}};
	// At most one end is cut, since lines with both ends at or behind the near depth have already
	// returned. That also keeps the divisor below above zero.
	for (int n = 0; n < 2; ++n)
	{
		float *behind = ends[n];
		const float *front = ends[1 - n];
		if (behind[2] < float(WORLD_LINE_NEAR_DEPTH)) continue;
		// The fraction of the way from the front end to the near depth. If that depth were -16,
		// ends at -116 and 84 would give 100 / 200 = 0.5, the midpoint in x and y.
		float t = (float(WORLD_LINE_NEAR_DEPTH) - front[2]) / (behind[2] - front[2]);
		for (int k = 0; k < 2; ++k) behind[k] = front[k] + t * (behind[k] - front[k]);
		behind[2] = float(WORLD_LINE_NEAR_DEPTH);
	}

	projected_end first = project_view_point(view, ends[0]), second = project_view_point(view, ends[1]);
	point2d p0, p1;
	// The visible end anchors the clamping, so at least one end must be on the screen; a line with
	// both ends off it is not drawn, even if its middle would cross. Passing the same end twice
	// just narrows it to 16 bits.
	if (on_view_screen(view, first))
	{
		p0 = clamp_far_end(first, first);
		p1 = clamp_far_end(first, second);
	}
	else if (on_view_screen(view, second))
	{
		p0 = clamp_far_end(second, first);
		p1 = clamp_far_end(second, second);
	}
	else
	{
		return;
	}
	draw_line(view->screen, color, 0, nullptr, nullptr, &p0, &p1);
}

void draw_world_box(const view_data *view, const world_point3d *a, const world_point3d *b, const rgb_color *color)
{
	const int32_t x0 = a->x, y0 = a->y, z0 = a->z, x1 = b->x, y1 = b->y, z1 = b->z;
	// Each pass outlines the face at one x, which gives eight edges; the four calls after the loop
	// join the two faces. The corners may come in either order.
	for (int32_t x : {x0, x1})
	{
		draw_box_edge(view, x, y0, z0, x, y1, z0, color);
		draw_box_edge(view, x, y1, z0, x, y1, z1, color);
		draw_box_edge(view, x, y1, z1, x, y0, z1, color);
		draw_box_edge(view, x, y0, z1, x, y0, z0, color);
	}
	draw_box_edge(view, x0, y0, z0, x1, y0, z0, color);
	draw_box_edge(view, x0, y1, z0, x1, y1, z0, color);
	draw_box_edge(view, x0, y1, z1, x1, y1, z1, color);
	draw_box_edge(view, x0, y0, z1, x1, y0, z1, color);
}

void draw_model_bounds(int16_t model_index, bool selected)
{
	view_data *view = get_render_view();
	world_point3d corners[2];
	// Nothing is drawn without a current view or when the model's slot is no longer in use.
	if (!view || !get_model_bounding_corners(model_index, corners)) return;
	draw_world_box(view, &corners[0], &corners[1], selected ? &selected_model_yellow : &model_blue);
}

// The circumference is a little over six radii, so segments are about one mesh cell long. With
// 512-unit cells a radius of 2560 gives 30, unless the minimum is higher.
int32_t world_circle_segment_count(int32_t radius)
{
	return int32_t(std::max<int64_t>(int64_t(radius) * 6 / WORLD_UNITS_PER_MESH_CELL, MINIMUM_WORLD_CIRCLE_SEGMENTS));
}

// Point 0 lies at +x from the centre and needs no trigonometry; the others scale a cosine and sine
// of 14 fractional bits. The centre's own height is not used, as the point takes the ground's.
world_point3d world_circle_point(const world_point3d *centre, int32_t radius, int32_t i, int32_t n)
{
	assertion(n > 0);
	int64_t x = int64_t(centre->x) + radius, y = centre->y;
	if (i > 0)
	{
		angle theta = angle(uint32_t(int64_t(i) * NUMBER_OF_ANGLES / n));
		x = int64_t(centre->x) + ((int64_t(radius) * cosine(theta)) >> 14);
		y = int64_t(centre->y) + ((int64_t(radius) * sine(theta)) >> 14);
	}
	// Points past the border are moved onto it, so the circle follows the mesh's edge there. The
	// -1 keeps them inside the last cell.
	world_point2d ground = {
		int32_t(std::clamp<int64_t>(x, 0, int64_t(get_mesh_width()) * WORLD_UNITS_PER_MESH_CELL - 1)),
		int32_t(std::clamp<int64_t>(y, 0, int64_t(get_mesh_height()) * WORLD_UNITS_PER_MESH_CELL - 1))};
	return {ground.x, ground.y, get_mesh_point_height(&ground, _mesh_height_surface)};
}

void draw_world_circle(const view_data *view, const world_point3d *centre, int32_t radius, const rgb_color *color)
{
	// An empty mesh would give world_circle_point a clamp whose upper bound lies below its lower
	// one.
	if (!mesh_is_loaded() || get_mesh_width() <= 0 || get_mesh_height() <= 0) return;
	int32_t n = world_circle_segment_count(radius);
	world_point3d previous = world_circle_point(centre, radius, 0, n);
	for (int32_t i = 1; i <= n; ++i)
	{
		world_point3d next = world_circle_point(centre, radius, i, n);
		// A segment touching a blocked cell is skipped, leaving a gap in the circle instead of a
		// line to a meaningless height.
		if (previous.z != BLOCKED_MESH_CELL_HEIGHT && next.z != BLOCKED_MESH_CELL_HEIGHT)
			draw_world_line(view, &previous, &next, color);
		previous = next;
	}
}

void set_drawn_waypoints(const world_point2d *points, int16_t count)
{
	// The count must stay strictly below the array's size, so the last slot is not used.
	vassert(
		count >= 0 && count < MAXIMUM_NUMBER_OF_DRAWN_WAYPOINTS, "waypoint_count<MAXIMUM_NUMBER_OF_DRAWN_WAYPOINTS");
	for (int16_t i = 0; i < count; ++i)
		wireframe_globals.waypoints[i] = {
			points[i].x, points[i].y, get_mesh_point_height(&points[i], _mesh_height_surface)};
	wireframe_globals.waypoint_count = count;
}

int16_t get_drawn_waypoint_count(void)
{
	return wireframe_globals.waypoint_count;
}

void draw_waypoints(void)
{
	if (wireframe_globals.waypoint_count < 2) return;
	view_data *view = get_render_view();
	if (!view) return;
	const int32_t d = DRAWN_WAYPOINT_MARK_SIZE;
	// Starting at 1 pairs each waypoint with the one before it, so the first gets no mark. The
	// mark is a flat cross, two diagonals reaching `d` units each way at the waypoint's height.
	for (int16_t i = 1; i < wireframe_globals.waypoint_count; ++i)
	{
		const world_point3d &a = wireframe_globals.waypoints[i - 1], &b = wireframe_globals.waypoints[i];
		draw_world_line(view, &a, &b, &waypoint_path_yellow);
		draw_box_edge(view, b.x - d, b.y - d, b.z, b.x + d, b.y + d, b.z, &waypoint_mark_blue);
		draw_box_edge(view, b.x + d, b.y - d, b.z, b.x - d, b.y + d, b.z, &waypoint_mark_blue);
	}
}

void collect_visible_flags(const mesh_region *region)
{
	// Reset before the switch is tested, so a collection made with listing off empties the list.
	// The region's rows are stored from its first row, and each span excludes its end.
	wireframe_globals.flag_count = 0;
	if (!wireframe_globals.listing_game_flags) return;
	for (int32_t y = region->first_row; y < region->end_row; ++y)
	{
		const mesh_region_row &span = region->rows[y - region->first_row];
		for (int32_t x = span.start; x < span.end; ++x)
		{
			for (int16_t i = get_mesh_cell(x, y)->object_list_head; i != NONE; i = get_object(i)->next_object)
			{
				const object_data *object = get_object(i);
				if (object->owner != _object_is_game_flag ||
					(object->flags & (_object_invisible_flag | _object_not_drawn_flag)))
					continue;
				// A full list ends the whole search, so later flags in the region are dropped
				// without notice.
				if (wireframe_globals.flag_count >= MAXIMUM_NUMBER_OF_LISTED_GAME_FLAGS) return;
				wireframe_globals.flag_object_indices[wireframe_globals.flag_count++] = i;
			}
		}
	}
}

void set_listing_game_flags(bool on)
{
	// Turning this off leaves the flags already listed until the next collection or until they are
	// forgotten.
	wireframe_globals.listing_game_flags = on;
}

void forget_listed_game_flags(void)
{
	wireframe_globals.flag_count = 0;
}

int16_t get_listed_game_flag_count(void)
{
	return wireframe_globals.flag_count;
}

void draw_flag_ranges(view_data *view)
{
	if (!wireframe_globals.flag_count) return;
	int32_t radius = get_game_data()->net_game_type == FLAG_RANGE_NET_GAME_TYPE ? FLAG_RANGE_IN_FLAG_GAMES : FLAG_RANGE;
	for (int16_t i = 0; i < wireframe_globals.flag_count; ++i)
	{
		world_point3d location;
		// Looked up again because the object may have gone, or stopped being a game flag, since
		// the list was collected.
		if (get_game_flag_location(wireframe_globals.flag_object_indices[i], &location))
			draw_world_circle(view, &location, radius, &flag_range_red);
	}
}
