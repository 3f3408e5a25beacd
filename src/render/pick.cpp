#include "render/pick.h"
#include "platform/hook_tables.h"

#include <algorithm>
#include <cmath>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "engine/graphics/view.h"
#include "render/render.h"
#include "render/render_surfaces.h"

namespace
{
struct pick_globals_data
{
	pick_object_reader object_reader;
};

pick_globals_data pick_globals;

constexpr int16_t VERTICES_PER_TRIANGLE = 3;
constexpr int32_t WORLD_UNITS_PER_CELL = 512;
constexpr int32_t ROTATION_SHIFT = 14; // 0x4000 is one
constexpr int32_t NO_NEAR_MISS = -1;

// The last frame's view and list, or NULL outside a map and before its first frame.
const view_data *last_view(void)
{
	return render_is_initialized() ? get_render_view() : nullptr;
}

render_surface *first_surface_of_last_frame(void)
{
	if (!render_is_initialized()) return nullptr;
	const surface_list *list = get_render_surface_list();
	return list ? list->first_surface : nullptr;
}

triangle_vertex_entry *triangle_entries(render_surface *surface)
{
	// Every triangle routine's vertex entries follow the head.
	return reinterpret_cast<textured_triangle_surface *>(surface)->vertices;
}

const rectangle_surface_bounds *rectangle_bounds(const render_surface *surface)
{
	return &reinterpret_cast<const sprite_rectangle_surface *>(surface)->bounds;
}

// Truncation toward zero that stays defined for any float: the far ends and
// NaN (a degenerate triangle seen edge-on) land on the nearest i32.
int32_t truncate_to_int32(float value)
{
	if (!(value == value)) return 0;
	if (value >= 2147483648.0f) return INT32_MAX;
	if (value <= -2147483648.0f) return INT32_MIN;
	return int32_t(value);
}

int16_t truncate_to_int16(float value)
{
	return int16_t(std::clamp<int32_t>(truncate_to_int32(value), INT16_MIN, INT16_MAX));
}

void clip_rectangle_to_screen(rectangle2d *rectangle, const view_data *view)
{
	rectangle->top = std::max<int16_t>(rectangle->top, 0);
	rectangle->left = std::max<int16_t>(rectangle->left, 0);
	rectangle->bottom = std::min(rectangle->bottom, view->screen_height);
	rectangle->right = std::min(rectangle->right, view->screen_width);
}

// False when the request lies off the last view's screen: nothing is searched.
bool pick_request_is_valid(pick_data *pick, const view_data *view)
{
	if (pick->flags & _pick_by_point_flag)
	{
		vassert(!(pick->flags & _pick_by_rectangle_flag), "!(flags&_pick_by_rectangle_flag)");
		return pick->point.x >= 0 && pick->point.x <= view->screen_width && pick->point.y >= 0 &&
			pick->point.y <= view->screen_height;
	}

	vassert(!(pick->flags & _pick_by_point_flag), "!(flags&_pick_by_point_flag)");
	vassert(pick->flags & _pick_by_rectangle_flag, "flags&_pick_by_rectangle_flag");
	vassert(!(pick->flags & _pick_triangle_flags), "!(flags&_pick_triangle_flags)");
	const rectangle2d &r = pick->rectangle;
	if (r.left > r.right || r.top > r.bottom || r.top > view->screen_height || r.bottom < 0 ||
		r.left > view->screen_width || r.right < 0)
		return false;
	clip_rectangle_to_screen(&pick->rectangle, view);
	return true;
}

// Vertex test: from the resume index on, the first vertex near the point (or,
// for a rectangle pick, inside it) is recorded and the index moves past it, so
// the next call resumes on the same triangle. A vertex shared by several
// triangles is therefore reported once for each.
bool pick_surface_vertex(pick_data *pick, render_surface *surface)
{
	vassert(pick->surface_vertex_index >= 0 && pick->surface_vertex_index <= VERTICES_PER_TRIANGLE,
		"state->surface_vertex_index>=0 && state->surface_vertex_index<=VERTICES_PER_TRIANGLE");
	const triangle_vertex_entry *entries = triangle_entries(surface);
	for (int16_t index = pick->surface_vertex_index; index < VERTICES_PER_TRIANGLE; ++index)
	{
		const render_vertex *vertex = entries[index].vertex;
		bool hit;
		if (pick->flags & _pick_by_point_flag)
		{
			int32_t dx = int32_t(vertex->screen_x) - pick->point.x;
			int32_t dy = int32_t(vertex->screen_y) - pick->point.y;
			hit = std::abs(dx) <= PICK_VERTEX_RADIUS && std::abs(dy) <= PICK_VERTEX_RADIUS;
		}
		else
		{
			const rectangle2d &r = pick->rectangle;
			hit = r.left <= vertex->screen_x && vertex->screen_x <= r.right && r.top <= vertex->screen_y &&
				vertex->screen_y < r.bottom;
		}
		if (hit)
		{
			pick->picked_vertex[0] = vertex->identity_a;
			pick->picked_vertex[1] = vertex->identity_b;
			pick->surface_vertex_index = int16_t(index + 1);
			return true;
		}
	}
	pick->surface_vertex_index = 0;
	return false;
}

// Points on an edge are inside.
bool point_in_surface_triangle(const pick_data *pick, render_surface *surface)
{
	vassert(pick->flags & _pick_by_point_flag, "can't pick triangles by rectangle");
	const triangle_vertex_entry *entries = triangle_entries(surface);
	const render_vertex *corners[3] = {entries[0].vertex, entries[1].vertex, entries[2].vertex};
	int64_t px = pick->point.x, py = pick->point.y;
	for (int32_t edge = 0; edge < 3; ++edge)
	{
		const render_vertex *r = corners[(edge + 2) % 3];
		const render_vertex *s = corners[edge];
		int64_t cross = (int64_t(s->screen_x) - r->screen_x) * (py - r->screen_y) -
			(int64_t(s->screen_y) - r->screen_y) * (px - r->screen_x);
		if (cross < 0) return false;
	}
	return true;
}

// The affine function of screen x and y through the three vertices' values
// w[k], at the pick point. A triangle of no screen area (the clipper never
// leaves one, a hand-made list might) gives its first vertex's value.
float interpolate_at_point(const pick_data *pick, const render_vertex *const corners[3], const float w[3])
{
	int64_t sx0 = corners[0]->screen_x, sy0 = corners[0]->screen_y;
	int64_t dx1 = corners[1]->screen_x - sx0, dy1 = corners[1]->screen_y - sy0;
	int64_t dx2 = corners[2]->screen_x - sx0, dy2 = corners[2]->screen_y - sy0;
	int64_t d = dy1 * dx2 - dy2 * dx1;
	if (d == 0) return w[0];
	float dw1 = w[1] - w[0], dw2 = w[2] - w[0];
	float a = (float(dy1) * dw2 - float(dy2) * dw1) / float(d);
	float b = (float(dx2) * dw1 - float(dx1) * dw2) / float(d);
	return w[0] + float(pick->point.x - sx0) * a + float(pick->point.y - sy0) * b;
}

void get_mesh_pick_point(pick_data *pick, render_surface *surface)
{
	const triangle_vertex_entry *entries = triangle_entries(surface);
	const render_vertex *corners[3] = {entries[0].vertex, entries[1].vertex, entries[2].vertex};
	float world_x[3], world_y[3];
	for (int32_t k = 0; k < 3; ++k)
	{
		world_x[k] = float(int32_t(corners[k]->identity_a) * WORLD_UNITS_PER_CELL);
		world_y[k] = float(int32_t(corners[k]->identity_b) * WORLD_UNITS_PER_CELL);
	}
	pick->mesh_hit_point.x = truncate_to_int32(interpolate_at_point(pick, corners, world_x));
	pick->mesh_hit_point.y = truncate_to_int32(interpolate_at_point(pick, corners, world_y));
}

void get_model_pick_point(pick_data *pick, render_surface *surface, const view_data *view)
{
	const triangle_vertex_entry *entries = triangle_entries(surface);
	const render_vertex *corners[3] = {entries[0].vertex, entries[1].vertex, entries[2].vertex};
	int64_t view_point[3];
	for (int32_t axis = 0; axis < 3; ++axis)
	{
		float w[3];
		for (int32_t k = 0; k < 3; ++k)
		{
			const render_vertex *c = corners[k];
			w[k] = float(axis == 0 ? c->view_x : axis == 1 ? c->view_y : c->view_z);
		}
		view_point[axis] = truncate_to_int32(interpolate_at_point(pick, corners, w));
	}

	fixed_matrix3d t;
	build_transposed_rotation_matrix(&t, view->eye.facing, angle(view->eye.elevation));
	const int32_t eye[3] = {view->eye.location.x, view->eye.location.y, view->eye.location.z};
	int32_t world[3];
	for (int32_t i = 0; i < 3; ++i)
	{
		int64_t sum = view_point[0] * t.m[i] + view_point[1] * t.m[3 + i] + view_point[2] * t.m[6 + i];
		int16_t offset = int16_t(sum >> ROTATION_SHIFT);
		world[i] = int32_t(uint32_t(eye[i]) + uint32_t(int32_t(offset)));
	}
	pick->model_hit_point = {world[0], world[1], world[2]};
}

struct object_bounds
{
	int32_t left, top, right, bottom;
};

// Whether the bounds are hit, and by how far outside them the point lies (0
// or less inside; always 0 for a rectangle pick).
bool pick_object_bounds(const pick_data *pick, const object_bounds &b, int32_t *distance)
{
	if (pick->flags & _pick_by_point_flag)
	{
		int32_t x = pick->point.x, y = pick->point.y, t = pick->tolerance;
		if (!(b.left - t <= x && x <= b.right + t && b.top - t <= y && y <= b.bottom + t)) return false;
		*distance = std::max({b.left - x, x - b.right, b.top - y, y - b.bottom});
		return true;
	}
	vassert(pick->flags & _pick_by_rectangle_flag, "state->flags&_pick_by_rectangle_flag");
	const rectangle2d &r = pick->rectangle;
	if (!(r.left < b.right && r.right > b.left && r.top < b.bottom && r.bottom > b.top)) return false;
	*distance = 0;
	return true;
}

// The object's own extent on the screen, from its location and size in the
// last view. False when the location is not in front of the eye.
bool object_size_bounds(const pick_object_facts &facts, const view_data *view, object_bounds *bounds)
{
	int16_t v[3];
	transform_world_point(view, &facts.location, v, false);
	if (v[2] >= 0) return false;
	float k = 1.0f / float(v[2]);
	float scale_x = float(view->projection_scale_x) * k, scale_y = float(view->projection_scale_y) * k;
	// Each view-space offset is an i16, as the vertices' are.
	int16_t x_left = int16_t(v[0] - facts.radius), x_right = int16_t(v[0] + facts.radius);
	int16_t y_top = int16_t(v[1] + facts.top), y_bottom = int16_t(v[1] + facts.bottom);
	bounds->left = truncate_to_int16(float(view->centre_x) - float(x_left) * scale_x);
	bounds->right = truncate_to_int16(float(view->centre_x) - float(x_right) * scale_x);
	bounds->top = truncate_to_int16(float(view->centre_y) + float(y_top) * scale_y);
	bounds->bottom = truncate_to_int16(float(view->centre_y) + float(y_bottom) * scale_y);
	return true;
}

// True on an exact hit; a near miss only updates the pending one (nearest
// wins, the first of equals stays) and the walk goes on.
bool pick_object_surface(pick_data *pick, render_surface *surface, const view_data *view, int32_t *near_miss)
{
	int16_t object_index = int16_t(surface->flags >> SURFACE_IDENTITY_SHIFT);
	if (object_index == NONE) return false;
	pick_object_facts facts;
	if (!pick_globals.object_reader || !pick_globals.object_reader(object_index, &facts)) return false;
	bool solid = facts.flags & PICK_OBJECT_SOLID_FLAG;
	if ((pick->flags & _pick_solid_objects_only_flag) && !solid) return false;

	const rectangle_surface_bounds *sprite = rectangle_bounds(surface);
	object_bounds bounds = {sprite->left, sprite->top, sprite->right, sprite->bottom};
	int32_t distance = 0;
	bool hit = pick_object_bounds(pick, bounds, &distance);
	// A solid object is picked by its body, not by whatever its sprite spans;
	// an object at or behind the eye has no such extent and keeps the sprite's.
	if (hit && solid && object_size_bounds(facts, view, &bounds)) hit = pick_object_bounds(pick, bounds, &distance);
	if (!hit) return false;

	if (distance <= 0 || *near_miss == NO_NEAR_MISS || distance < *near_miss)
	{
		pick->object = object_index;
		pick->object_near = distance > 0;
		*near_miss = std::max(distance, 0);
	}
	return distance <= 0;
}

// One triangle of the walk. Sets `stop_here` when the walk must end on this
// item so that the next call finds it again.
int32_t pick_triangle(
	pick_data *pick, render_surface *surface, const view_data *view, int32_t near_miss, bool *stop_here)
{
	bool mesh = surface->routine == _rasterize_landscape_triangle;
	bool model = surface->routine == _rasterize_textured_triangle;
	int32_t vertex_kind = mesh && (pick->flags & _pick_mesh_vertices_flag) ? _pick_mesh_vertex
		: model && (pick->flags & _pick_model_vertices_flag)               ? _pick_model_vertex
																		   : _pick_nothing;
	if (vertex_kind != _pick_nothing)
	{
		int16_t resume_index = pick->surface_vertex_index;
		int16_t picked[2] = {pick->picked_vertex[0], pick->picked_vertex[1]};
		if (pick_surface_vertex(pick, surface))
		{
			*stop_here = true;
			if (near_miss == NO_NEAR_MISS) return vertex_kind;
			// The near miss is this call's answer; the vertex must not be
			// skipped, so the next call tests it again.
			pick->surface_vertex_index = resume_index;
			pick->picked_vertex[0] = picked[0];
			pick->picked_vertex[1] = picked[1];
			return _pick_nothing;
		}
	}

	if (!(pick->flags & _pick_triangle_flags) || !point_in_surface_triangle(pick, surface)) return _pick_nothing;
	int32_t result = _pick_nothing;
	if (mesh && (pick->flags & _pick_mesh_triangles_flag))
	{
		if (near_miss == NO_NEAR_MISS) get_mesh_pick_point(pick, surface);
		result = _pick_mesh_triangle;
	}
	else if (model && (pick->flags & _pick_model_triangles_flag))
	{
		if (near_miss == NO_NEAR_MISS)
		{
			pick->model = int16_t((surface->flags >> SURFACE_IDENTITY_SHIFT) & (MAXIMUM_PICKABLE_MODELS - 1));
			pick->model_surface = int16_t(surface->flags >> SURFACE_GEOMETRY_SURFACE_SHIFT);
			get_model_pick_point(pick, surface, view);
		}
		result = _pick_model_triangle;
	}
	// With a near miss pending this call answers the object; the triangle is
	// found again by the next call.
	if (result != _pick_nothing && near_miss != NO_NEAR_MISS) *stop_here = true;
	return result;
}
} // namespace

static_assert(MAXIMUM_PICKABLE_MODELS == 1 << SURFACE_MODEL_INDEX_BITS);
static_assert(MAXIMUM_PICKABLE_MODEL_SURFACES == 1 << SURFACE_GEOMETRY_SURFACE_BITS);
static_assert(SURFACE_IDENTITY_SHIFT + SURFACE_MODEL_INDEX_BITS == SURFACE_GEOMETRY_SURFACE_SHIFT);
static_assert(SURFACE_GEOMETRY_SURFACE_SHIFT + SURFACE_GEOMETRY_SURFACE_BITS == 32);

render_surface *start_pick_by_point(pick_data *pick, int16_t x, int16_t y, int32_t flags)
{
	if (const view_data *view = last_view())
	{
		x = std::clamp<int16_t>(x, 0, std::max<int16_t>(view->screen_width, 0));
		y = std::clamp<int16_t>(y, 0, std::max<int16_t>(view->screen_height, 0));
	}
	pick->point = {x, y};
	pick->flags = flags | _pick_by_point_flag;
	return rewind_pick(pick);
}

render_surface *start_pick_by_rectangle(pick_data *pick, const rectangle2d *rectangle, int32_t flags)
{
	pick->rectangle = *rectangle;
	if (const view_data *view = last_view()) clip_rectangle_to_screen(&pick->rectangle, view);
	pick->flags = flags | _pick_by_rectangle_flag;
	return rewind_pick(pick);
}

render_surface *rewind_pick(pick_data *pick)
{
	pick->current_item = first_surface_of_last_frame();
	pick->surface_vertex_index = 0;
	return pick->current_item;
}

int32_t pick_next(pick_data *pick)
{
	const view_data *view = last_view();
	pick->tolerance = (pick->flags & _pick_with_tolerance_flag) ? PICK_TOLERANCE : 0;
	if (view && (view->flags & _view_pixel_doubled_flag)) pick->tolerance = int16_t(pick->tolerance >> 1);

	int32_t result = _pick_nothing;
	if (view && pick_request_is_valid(pick, view))
	{
		int32_t near_miss = NO_NEAR_MISS;
		render_surface *surface = pick->current_item;
		while (surface && result == _pick_nothing)
		{
			bool stop_here = false;
			if (!(surface->flags & (_surface_excluded_flag | _surface_reflected_flag)))
			{
				if (surface->shape == _surface_shape_triangle)
					result = pick_triangle(pick, surface, view, near_miss, &stop_here);
				else if (surface->shape == _surface_shape_rectangle &&
					surface->routine != _rasterize_transparent_rectangle && (pick->flags & _pick_objects_flag) &&
					pick_object_surface(pick, surface, view, &near_miss))
					result = _pick_object;
			}
			if (stop_here) break;
			surface = surface->next;
		}
		pick->current_item = surface;
		// The nearest near miss wins over any triangle of this call.
		if (near_miss != NO_NEAR_MISS) result = _pick_object;
	}
	pick->last_kind = result;
	return result;
}

uint32_t model_triangle_identity_flags(int16_t model_index, int16_t surface_index)
{
	vassert(model_index >= 0 && model_index < MAXIMUM_PICKABLE_MODELS,
		"model_index>=0 && model_index<MAXIMUM_PICKABLE_MODELS");
	vassert(surface_index >= 0 && surface_index < MAXIMUM_PICKABLE_MODEL_SURFACES,
		"surface_index>=0 && surface_index<MAXIMUM_PICKABLE_MODEL_SURFACES");
	return uint32_t(model_index) << SURFACE_IDENTITY_SHIFT | uint32_t(surface_index) << SURFACE_GEOMETRY_SURFACE_SHIFT;
}

void install_pick_object_reader(pick_object_reader reader)
{
	pick_globals.object_reader = reader;
}

namespace
{
void describe_pick_hooks(hook_entry_visitor visitor, void *context)
{
	visitor("pick_object_reader", "read_object", pick_globals.object_reader != nullptr, context);
}

[[maybe_unused]] const bool pick_hooks_described = register_hook_table(describe_pick_hooks);
}
