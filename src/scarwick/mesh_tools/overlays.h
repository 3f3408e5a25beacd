// What the editor draws over a finished frame of the 3D view: world points
// projected through the frame's view, facing arrows, numbered marks, labels
// and the rubber-band rectangle of a drag. Everything is drawn into the
// frame's own bitmap before the frame is presented, so the window's copy
// shows it and nothing can paint over it afterwards.
#pragma once

#include <cstdint>

#include "engine/data/world.h"
#include "engine/graphics/bitmaps.h"

struct view_data;

enum
{
	// Glyphs of points this far or farther from the eye are not drawn.
	OVERLAY_NEAR_LIMIT = 0x7800,
	// The drag rectangle's dashes: 18 pixels drawn, 6 left out.
	DRAG_RECTANGLE_DASH_PERIOD = 24,
	DRAG_RECTANGLE_DASH_LENGTH = 18
};

inline constexpr rgb_color overlay_color = {0xE3D7, 0x1C28, 0xC51E, 0};

struct overlay_point
{
	int16_t x, y;
};

void project_world_point(const view_data *view, const world_point3d *point, overlay_point *out);
// Whether the glyph drawers draw at the point (it is nearer than the limit).
bool overlay_point_is_near(const view_data *view, const world_point3d *point);

void draw_facing_arrow(const view_data *view, const world_point2d *point, angle facing);
void draw_numbered_cross(const view_data *view, int32_t number, const world_point3d *point);
void draw_numbered_x(const view_data *view, int32_t number, const world_point3d *point);
// The text is drawn as it is (a tag's four characters may hold '%').
void draw_marker_label(const view_data *view, const char *text, const world_point3d *point);
void draw_drag_rectangle(const view_data *view, overlay_point press, overlay_point pointer);
void draw_world_rectangle(
	const view_data *view, const world_point2d *p1, const world_point2d *p2, const rgb_color *color);

// How many times the drag rectangle was drawn (its dashes crawl by one pixel
// each time).
uint32_t get_drag_rectangle_phase(void);
// Where the Map Actions tool keeps the points its marks were drawn at; the
// numbered X and the marker numbers append to it.
void set_overlay_point_recorder(void (*recorder)(const world_point3d *point));
