// What the renderer offers those who draw into its view from above it (the
// world's effects): the view's projection, done the one way the renderer
// itself does it, and the submission of sprite rectangles and shadow or light
// stamps into the frame being built. The effects' drawing includes this
// header and nothing else of the renderer's.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "engine/graphics/view.h"
#include "render/render.h"
#include "render/render_maps.h"
#include "render/render_objects.h"
#include "render/render_region.h"
#include "render/render_scene.h"
#include "render/render_surfaces.h"

// One component (0 across, 1 up, 2 depth) of an eye-relative offset turned
// into the view's axes; the rotation is in 2.14 fixed point.
inline int64_t rotate_component(const view_data *view, int k, int64_t dx, int64_t dy, int64_t dz)
{
	const int16_t *r = view->rotation.m;
	return (dx * r[k] + dy * r[3 + k] + dz * r[6 + k]) >> 14;
}

// The screen column and row of a view-space coordinate at the depth whose
// reciprocal is `k`, truncated toward zero as every part of the frame is.
inline int32_t project_x(const view_data *view, int64_t x, float k)
{
	return int32_t(std::trunc(float(view->centre_x) - float(x) * float(view->projection_scale_x) * k));
}

inline int32_t project_y(const view_data *view, int64_t y, float k)
{
	return int32_t(std::trunc(float(view->centre_y) + float(y) * float(view->projection_scale_y) * k));
}

// A coordinate kept within the 16 bits the surfaces store.
inline int16_t to_int16(int64_t value)
{
	return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

// A flat sprite: one bitmap of a collection drawn over a screen rectangle.
struct sprite_rectangle_submission
{
	uint32_t flags; // the surface flags, the identity in the high half
	int32_t depth;
	int16_t collection;
	int16_t bitmap_index;
	int16_t color_table;
	uint8_t permutation;
	uint16_t shade;
	int32_t left, top, right, bottom; // screen bounds, clamped to 16 bits here
	int32_t clip_top, clip_bottom;
};

// The surface, from the frame's pool, not yet in the view's buckets (for a
// submitter that still adjusts it).
sprite_rectangle_surface *new_sprite_rectangle_surface(const sprite_rectangle_submission *sprite);
// The sprite, into the view's depth buckets.
void submit_sprite_rectangle(view_data *view, const sprite_rectangle_submission *sprite);

// A shadow (or, with `light`, a light) bitmap stamped into the volatile maps
// at a position in the maps' texels.
struct volatile_map_stamp_submission
{
	bool light;
	int16_t x, y;
	int16_t collection;
	int16_t bitmap_index;
	uint16_t strength; // 65,535 full
};
void submit_volatile_map_stamp(view_data *view, const volatile_map_stamp_submission *stamp);
