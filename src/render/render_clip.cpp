/*
 * Projects view-space vertices to the screen, marks surfaces that cannot show, and cuts triangles
 * against the four screen edges. Vertex flags carry the state between the steps: project_vertex
 * records outcodes, the exclusion tests combine them, and clip_polygon reads them to find which
 * corners to cut off. A triangle's vertices must therefore be projected before clip_polygon sees
 * it. Each cut makes new vertices in the render pool and projects them at once, so the next edge
 * can test them like the original ones.
 */
#include "render/render_clip.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "cseries/assertions.h"
#include "engine/graphics/view.h"
#include "render/render.h"

namespace
{
constexpr uint16_t OUTCODE_FLAGS =
	_vertex_left_of_screen_flag | _vertex_right_of_screen_flag | _vertex_above_screen_flag | _vertex_below_screen_flag;
// What a clipped vertex keeps of the flags both its ends share: not the
// outcodes and not "cannot be projected".
constexpr uint16_t CLIP_KEPT_FLAGS = 0xFEAA;

constexpr uint16_t edge_outcodes[NUMBER_OF_CLIP_EDGES] = {
	_vertex_above_screen_flag, _vertex_below_screen_flag, _vertex_left_of_screen_flag, _vertex_right_of_screen_flag};
constexpr uint16_t edge_pins[NUMBER_OF_CLIP_EDGES] = {
	_vertex_on_top_edge_flag, _vertex_on_bottom_edge_flag, _vertex_on_left_edge_flag, _vertex_on_right_edge_flag};

// The upper bound is exclusive and a NaN fails both comparisons, so a value that passes can be
// narrowed after truncation.
bool fits_in_16_bits(float value)
{
	return value >= -32768.0f && value < 32768.0f;
}

triangle_vertex_entry *triangle_entries(render_surface *surface)
{
	// Every triangle routine's vertex entries follow the head.
	return reinterpret_cast<textured_triangle_surface *>(surface)->vertices;
}

// Surfaces may share vertices; the flag keeps a shared one from being projected again.
void project_if_needed(const view_data *view, render_vertex *vertex)
{
	if (!(vertex->flags & _vertex_projected_too_flag)) project_vertex(view, vertex);
}

// Shared outcode, or a vertex that cannot be projected.
bool vertices_excluded(render_vertex *const *vertices, int32_t count)
{
	// Starts with all four outcodes and keeps those that every vertex has. Above-left, above and
	// above-right leave "above", so the surface lies wholly past the top edge. Vertices outside
	// different edges leave nothing, and the surface stays.
	uint16_t common = OUTCODE_FLAGS;
	for (int32_t i = 0; i < count; ++i)
	{
		if (vertices[i]->flags & _vertex_unprojectable_flag) return true;
		common &= vertices[i]->flags;
	}
	return common != 0;
}

bool triangle_excluded(const view_data *view, render_surface *surface)
{
	triangle_vertex_entry *entries = triangle_entries(surface);
	render_vertex *vertices[3] = {entries[0].vertex, entries[1].vertex, entries[2].vertex};
	for (render_vertex *vertex : vertices) project_if_needed(view, vertex);
	// Must come before the area test: an unprojectable vertex has no screen position written by
	// project_vertex.
	if (vertices_excluded(vertices, 3)) return true;
	// Front faces run clockwise on the screen (y grows downward).
	int64_t x0 = vertices[0]->screen_x, y0 = vertices[0]->screen_y;
	// Cross product of the two edges leaving vertex 0. Corners (0,0), (10,0), (0,10) give 10 * 10
	// - 0 * 0 = 100 and are kept; the reverse order gives -100. Zero area is dropped too.
	int64_t area = (vertices[1]->screen_x - x0) * (vertices[2]->screen_y - y0) -
		(vertices[2]->screen_x - x0) * (vertices[1]->screen_y - y0);
	return area <= 0;
}

// Unlike a triangle, a polygon is not tested for its winding.
bool polygon_excluded(const view_data *view, render_surface *surface)
{
	polygon_surface *polygon = reinterpret_cast<polygon_surface *>(surface);
	render_vertex **vertices = polygon_surface_vertices(polygon);
	for (int16_t i = 0; i < polygon->vertex_count; ++i) project_if_needed(view, vertices[i]);
	return vertices_excluded(vertices, polygon->vertex_count);
}

// The edge's signed distance numerator and its rate along d, as the edge's
// row of the clipping table gives them.
void edge_terms(const view_data *view, int16_t edge, const render_vertex *p, const int64_t d[3], int64_t *numerator,
	int64_t *denominator)
{
	// Solves for the t at which p + t * d meets the edge's plane. For the top edge with extent 50,
	// scale 100, p = (0, 20, -100) and d = (0, 60, 0), the numerator is 30 * 65536 and the
	// denominator 60, so t is 32768, halfway.
	int64_t px = p->view_x, py = p->view_y, pz = p->view_z;
	switch (edge)
	{
	case _clip_edge_top:
		*numerator = -((py + view->top_extent * pz / view->projection_scale_y) * 65536);
		*denominator = view->top_extent * d[2] / view->projection_scale_y + d[1];
		break;
	case _clip_edge_bottom:
		*numerator = (py - view->bottom_extent * pz / view->projection_scale_y) * 65536;
		*denominator = view->bottom_extent * d[2] / view->projection_scale_y - d[1];
		break;
	case _clip_edge_left:
		*numerator = (px - view->left_extent * pz / view->projection_scale_x) * 65536;
		*denominator = view->left_extent * d[2] / view->projection_scale_x - d[0];
		break;
	case _clip_edge_right:
		*numerator = -((px + view->right_extent * pz / view->projection_scale_x) * 65536);
		*denominator = view->right_extent * d[2] / view->projection_scale_x + d[0];
		break;
	default: assertion(false);
	}
}

int16_t low_16_bits(int64_t value)
{
	return int16_t(uint16_t(uint64_t(value)));
}

int32_t low_32_bits(int64_t value)
{
	return int32_t(uint32_t(uint64_t(value)));
}
} // namespace

void clip_surfaces(view_data *view, surface_list *list)
{
	clip_surface_list(view, list);
}

// Excluded surfaces stay in the list with a flag set, so the links do not change. Those already
// flagged are skipped before their vertices are projected.
void clip_surface_list(view_data *view, surface_list *list)
{
	for (render_surface *surface = list->first_surface; surface; surface = surface->next)
	{
		if (surface->flags & _surface_excluded_flag) continue;
		bool excluded = false;
		switch (surface->shape)
		{
		case _surface_shape_triangle: excluded = triangle_excluded(view, surface); break;
		case _surface_shape_polygon: excluded = polygon_excluded(view, surface); break;
		default: break; // rectangles are placed on the screen by their makers
		}
		if (excluded) surface->flags |= _surface_excluded_flag;
	}
}

void project_vertex(const view_data *view, render_vertex *vertex)
{
	// Set before the early returns, so a vertex that fails is not tried again by
	// project_if_needed.
	vertex->flags |= _vertex_projected_flag | _vertex_projected_too_flag;
	// The view looks along negative z: zero or more is level with the eye or behind it, and the
	// division below needs a nonzero depth.
	if (vertex->view_z >= 0)
	{
		vertex->flags |= _vertex_unprojectable_flag;
		return;
	}
	vassert(VERTEX_IS_EXTANT(vertex), "VERTEX_IS_EXTANT(vertex)");

	float k = 1.0f / float(vertex->view_z);
	// The signs differ because k is negative: positive view_x moves right and positive view_y
	// moves up. With centre (320, 240), both scales 512 and a vertex at (64, 64, -256), the result
	// is (448, 112).
	float x = std::trunc(float(view->centre_x) - float(vertex->view_x) * float(view->projection_scale_x) * k);
	float y = std::trunc(float(view->centre_y) + float(vertex->view_y) * float(view->projection_scale_y) * k);
	if (!fits_in_16_bits(x) || !fits_in_16_bits(y))
	{
		vertex->flags |= _vertex_unprojectable_flag;
		return;
	}

	int32_t sx = int32_t(x), sy = int32_t(y);
	// A vertex cut on an edge is set exactly on it and gets no outcode for it. Without the pin it
	// would count as outside, since a coordinate equal to the border already does.
	if (vertex->flags & _vertex_on_top_edge_flag)
		sy = 0;
	else if (sy <= 0)
		vertex->flags |= _vertex_above_screen_flag;
	if (vertex->flags & _vertex_on_bottom_edge_flag)
		sy = view->screen_height;
	else if (sy >= view->screen_height)
		vertex->flags |= _vertex_below_screen_flag;
	if (vertex->flags & _vertex_on_left_edge_flag)
		sx = 0;
	else if (sx <= 0)
		vertex->flags |= _vertex_left_of_screen_flag;
	if (vertex->flags & _vertex_on_right_edge_flag)
		sx = view->screen_width;
	else if (sx >= view->screen_width)
		vertex->flags |= _vertex_right_of_screen_flag;
	vertex->screen_x = int16_t(sx);
	vertex->screen_y = int16_t(sy);
}

// Cuts by one edge at a time, feeding each result to the next edge. The pointers in out may lead
// into the triangle's own entries, so those must outlive the result.
int16_t clip_polygon(
	const view_data *view, render_surface *triangle, triangle_vertex_entry *out[MAXIMUM_VERTICES_PER_CLIPPED_TRIANGLE])
{
	triangle_vertex_entry *entries = triangle_entries(triangle);
	int32_t count = 3;
	uint16_t any = 0;
	for (int32_t i = 0; i < 3; ++i)
	{
		out[i] = &entries[i];
		any |= entries[i].vertex->flags;
	}
	if (!(any & OUTCODE_FLAGS)) return 3;

	for (int16_t edge = 0; edge < NUMBER_OF_CLIP_EDGES; ++edge)
	{
		uint16_t outcode = edge_outcodes[edge];
		auto outside = [&](int32_t i) { return (out[i % count]->vertex->flags & outcode) != 0; };
		int32_t outside_count = 0;
		for (int32_t i = 0; i < count; ++i) outside_count += outside(i);
		// Flags are read afresh for each edge, because earlier cuts may have replaced vertices.
		if (outside_count == 0) continue;
		if (outside_count == count) return 0;

		// a: the last inside vertex before the run; b: the run's last vertex.
		int32_t a = 0;
		while (!(!outside(a) && outside(a + 1))) ++a;
		// The outside vertices of a convex polygon form one run around the ring. The modulo in
		// outside lets the run pass the array's end, and the inside vertex known to exist stops
		// it.
		int32_t run = 0;
		while (outside(a + 1 + run)) ++run;
		int32_t b = (a + run) % count;

		// Both calls pass the inside vertex first. When the run is a single vertex, both segments
		// end at that same vertex.
		triangle_vertex_entry *new1 = clip_polygon_edge(view, edge, out[a], out[(a + 1) % count]);
		triangle_vertex_entry *new2 = clip_polygon_edge(view, edge, out[(b + 1) % count], out[b]);
		if (!VERTEX_IS_EXTANT(new1->vertex) || !VERTEX_IS_EXTANT(new2->vertex)) return 0;

		triangle_vertex_entry *polygon[MAXIMUM_VERTICES_PER_CLIPPED_TRIANGLE];
		int32_t n = 0;
		// With three vertices, vertex 1 outside gives a = 0, b = 1 and the order 0, new1, new2, 2.
		// Vertex 0 outside gives a = 2, b = 0 and the order 1, 2, new1, new2. Either way the
		// winding is kept.
		if (a < b)
		{
			// The run lies inside the array: replace it in place.
			for (int32_t i = 0; i <= a; ++i) polygon[n++] = out[i];
			polygon[n++] = new1;
			polygon[n++] = new2;
			for (int32_t i = b + 1; i < count; ++i) polygon[n++] = out[i];
		}
		else
		{
			// The run wraps past the end: the inside vertices move to the start.
			for (int32_t i = b + 1; i <= a; ++i) polygon[n++] = out[i];
			polygon[n++] = new1;
			polygon[n++] = new2;
		}
		count = n;
		// A cut removes at least one vertex and adds two, so the count grows by at most one per
		// edge: 3 + 4 = 7 at the end.
		vassert(count < MAXIMUM_VERTICES_PER_CLIPPED_TRIANGLE, "vertex_count<MAXIMUM_VERTICES_PER_CLIPPED_TRIANGLE");
		std::memcpy(out, polygon, sizeof(polygon[0]) * size_t(count));
	}
	return int16_t(count);
}

triangle_vertex_entry *clip_polygon_edge(
	const view_data *view, int16_t edge, const triangle_vertex_entry *inside, const triangle_vertex_entry *outside)
{
	assertion(edge >= 0 && edge < NUMBER_OF_CLIP_EDGES);
	const render_vertex *p = inside->vertex, *q = outside->vertex;
	int64_t d[3] = {int64_t(q->view_x) - p->view_x, int64_t(q->view_y) - p->view_y, int64_t(q->view_z) - p->view_z};
	int64_t numerator, denominator;
	edge_terms(view, edge, p, d, &numerator, &denominator);
	// A 16.16 fraction from the inside vertex toward the outside one, kept on
	// the segment.
	int64_t t = denominator == 0 ? 65536 : numerator / denominator;
	// A segment parallel to the plane has a zero denominator and ends at the outside vertex.
	t = std::clamp<int64_t>(t, 0, 65536);

	render_vertex *vertex = static_cast<render_vertex *>(render_malloc(int32_t(sizeof(render_vertex))));
	*vertex = render_vertex{};
	// The pin must be set before project_vertex runs, since rounding in the fraction could
	// otherwise leave the vertex a pixel off the edge.
	vertex->flags = uint16_t((p->flags & q->flags & CLIP_KEPT_FLAGS) | edge_pins[edge]);
	// With t in 0..65536 the result lies between the two ends, so narrowing loses nothing. Half of
	// the way from 20 by 60 gives 20 + 30 = 50.
	vertex->view_x = low_16_bits(p->view_x + ((t * d[0]) >> 16));
	vertex->view_y = low_16_bits(p->view_y + ((t * d[1]) >> 16));
	vertex->view_z = low_16_bits(p->view_z + ((t * d[2]) >> 16));
	project_vertex(view, vertex);

	triangle_vertex_entry *entry =
		static_cast<triangle_vertex_entry *>(render_malloc(int32_t(sizeof(triangle_vertex_entry))));
	entry->vertex = vertex;
	// Both factors drop their low 8 bits before the product. For t = 32768 and a difference of
	// 1024 this is 128 * 4 = 512; a difference of 0 to 255 adds nothing.
	entry->u = low_32_bits(inside->u + (t >> 8) * ((int64_t(outside->u) - inside->u) >> 8));
	entry->v = low_32_bits(inside->v + (t >> 8) * ((int64_t(outside->v) - inside->v) >> 8));
	return entry;
}
