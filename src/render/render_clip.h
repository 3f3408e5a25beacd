// Projection of view-space vertices to the screen, exclusion of triangles
// that cannot show, and the cutting of a triangle against the four screen
// edges (for back ends that cannot clip while they fill).
#pragma once

#include <cstdint>

#include "render/render_surfaces.h"

struct view_data;

enum
{
	MAXIMUM_VERTICES_PER_CLIPPED_TRIANGLE = 16
};

enum
{
	_clip_edge_top,
	_clip_edge_bottom,
	_clip_edge_left,
	_clip_edge_right,
	NUMBER_OF_CLIP_EDGES
};

// A vertex that can be projected: in front of the eye and on the i16 screen.
#define VERTEX_IS_EXTANT(vertex) (!((vertex)->flags & _vertex_unprojectable_flag))

// The clip step of a frame.
void clip_surfaces(view_data *view, surface_list *list);
void clip_surface_list(view_data *view, surface_list *list);
void project_vertex(const view_data *view, render_vertex *vertex);

// The triangle's entries cut against the screen edges into `out`; the vertex
// count, 0 when nothing is visible. New vertices and entries come from the
// render pool.
int16_t clip_polygon(
	const view_data *view, render_surface *triangle, triangle_vertex_entry *out[MAXIMUM_VERTICES_PER_CLIPPED_TRIANGLE]);
// The entry where the segment from the inside entry to the outside one meets
// the edge's plane.
triangle_vertex_entry *clip_polygon_edge(
	const view_data *view, int16_t edge, const triangle_vertex_entry *inside, const triangle_vertex_entry *outside);
