// Overlays drawn over a finished frame: the last frame's triangles as a
// wireframe (or tinted by terrain type or media), and lines in the world
// projected through the last view: boxes, bounds of placed models, circles on
// the ground, a waypoint path and the ranges of game flags.
#pragma once

#include <cstdint>

#include "engine/data/world.h"

struct bitmap_definition;
struct mesh_region;
struct rgb_color;
struct view_data;

enum
{
	MAXIMUM_NUMBER_OF_DRAWN_WAYPOINTS = 256,
	MAXIMUM_NUMBER_OF_LISTED_GAME_FLAGS = 64,
	// Ends farther from the eye than this are not drawn.
	MAXIMUM_WORLD_LINE_DISTANCE = 30719,
	// Ends at this depth or nearer (view depth is negative in front) are
	// behind the eye plane.
	WORLD_LINE_NEAR_DEPTH = -34,
	MINIMUM_WORLD_CIRCLE_SEGMENTS = 16,
	DRAWN_WAYPOINT_MARK_SIZE = 128,
	// Post effects run highest priority first.
	FLAG_RANGES_POST_EFFECT_PRIORITY = 1
};

enum : int16_t
{
	_wireframe_none = -1,
	_wireframe_triangles = 0,
	_wireframe_cells,
	_wireframe_submeshes,
	_wireframe_terrain_filled_triangles,
	_wireframe_debug_landscape,
	_wireframe_debug_models,
	_wireframe_nothing,
	_wireframe_reflection_filled_triangles,
	NUMBER_OF_WIREFRAME_MODES
};

// Draws over the last frame's triangles that carry no flag of `mask`
// (excluded and reflected surfaces never show). An unknown mode draws nothing
// and says so once as a debug message.
void draw_wireframe(bitmap_definition *screen, uint32_t mask, int16_t wireframe_mode);

// A segment in the world projected through `view` into its screen bitmap.
void draw_world_line(const view_data *view, const world_point3d *a, const world_point3d *b, const rgb_color *color);
// The twelve edges of the axis-aligned box between the corners.
void draw_world_box(const view_data *view, const world_point3d *a, const world_point3d *b, const rgb_color *color);
// The placed model's bounding box in the last view: yellow when selected.
void draw_model_bounds(int16_t model_index, bool selected);

// A circle on the ground: its segment count for a radius, and point i of n
// (point 0 and point n are the same), kept inside the mesh and at the ground
// height there.
int32_t world_circle_segment_count(int32_t radius);
world_point3d world_circle_point(const world_point3d *centre, int32_t radius, int32_t i, int32_t n);
void draw_world_circle(const view_data *view, const world_point3d *centre, int32_t radius, const rgb_color *color);

// A path of fewer than MAXIMUM_NUMBER_OF_DRAWN_WAYPOINTS points, each stored
// at the ground height; drawn in the last view.
void set_drawn_waypoints(const world_point2d *points, int16_t count);
int16_t get_drawn_waypoint_count(void);
void draw_waypoints(void);

// The game flags standing in the region (for the flag ranges), while the
// debug switch that lists them is on.
void collect_visible_flags(const mesh_region *region);
void set_listing_game_flags(bool on);
int16_t get_listed_game_flag_count(void);
// The flags listed by the last frame name objects of its map: the map's
// dispose forgets them, so a frame between maps draws no range of a flag
// that is gone.
void forget_listed_game_flags(void);
// The post effect: a circle around each listed game flag.
void draw_flag_ranges(view_data *view);
