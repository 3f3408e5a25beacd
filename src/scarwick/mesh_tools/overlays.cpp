/*
 * Projects world points into the frame's bitmap and draws the editor's lines and short texts
 * there. The numbered marks and labels share one path: a distance test against the eye,
 * project_world_point, then draw_overlay_line or draw_overlay_text, both clipped to the whole
 * bitmap. The facing arrow and the world rectangle skip the distance test, and the drag rectangle
 * starts from screen points, so it needs no projection. Between calls only the drag rectangle's
 * dash counter and an optional point recorder are kept.
 */
#include "scarwick/mesh_tools/overlays.h"

#include <algorithm>
#include <cstdlib>

#include "cseries/cseries.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/view.h"
#include "engine/interface/interface.h"
#include "engine/map/mesh.h"
#include "render/render.h"

namespace
{
enum
{
	// In world units: a shaft of two cells and barbs of half a cell. A full turn is 65536, so
	// 0x1000 is a sixteenth of it, 22.5 degrees to each side of the shaft.
	ARROW_LENGTH = 1024,
	ARROW_BARB_LENGTH = 256,
	ARROW_BARB_ANGLE = 0x1000,
	// Overlay fonts: the smaller slot on a pixel-doubled screen.
	OVERLAY_FONT_SLOT = 1,
	PIXEL_DOUBLED_OVERLAY_FONT_SLOT = 2,
	// The bitmap flag of a pixel-doubled destination.
	PIXEL_DOUBLED_BITMAP_FLAG = 0x100,
	CENTRED_TEXT_FLAGS = _text_centered_flag | _text_vertically_centered_flag
};

constexpr rgb_color drag_rectangle_color = {0xFFFF, 0xFFFF, 0, 0};

struct overlay_globals_data
{
	// Goes up by one for each drag rectangle drawn; it is reduced to the dash period only where it
	// is used.
	uint32_t drag_rectangle_phase = 0;
	// One recorder at a time; null means that nothing is recorded.
	void (*point_recorder)(const world_point3d *point) = nullptr;
};

overlay_globals_data overlay_globals;

rectangle2d screen_clip(const bitmap_definition *screen)
{
	rectangle2d clip;
	set_rectangle2d(&clip, 0, 0, screen->width, screen->height);
	return clip;
}

void draw_overlay_line(const view_data *view, const rgb_color *color, overlay_point a, overlay_point b)
{
	rectangle2d clip = screen_clip(view->screen);
	point2d from = {a.x, a.y}, to = {b.x, b.y};
	draw_line(view->screen, color, 0, nullptr, &clip, &from, &to);
}

void draw_overlay_text(
	const view_data *view, const char *text, int16_t left, int16_t top, int16_t right, int16_t bottom)
{
	// Without a loaded interface definition, or without a font in the slot, only the text is left
	// out; the lines of a mark still appear.
	if (!interface_definition_loaded()) return;
	bool doubled = view->screen->flags & PIXEL_DOUBLED_BITMAP_FLAG;
	int16_t font = get_interface_font(doubled ? PIXEL_DOUBLED_OVERLAY_FONT_SLOT : OVERLAY_FONT_SLOT);
	if (font == NONE) return;
	rectangle2d bounds, clip = screen_clip(view->screen);
	set_rectangle2d(&bounds, left, top, right, bottom);
	draw_text(view->screen, nullptr, &bounds, &clip, font, int16_t(NONE), &overlay_color, text, CENTRED_TEXT_FLAGS, 0);
}

void record_point(const world_point3d *point)
{
	if (overlay_globals.point_recorder) overlay_globals.point_recorder(point);
}

// The four lines join the ends of the cross into a diamond 20 pixels wide and 30 high around the
// number. Numbers are shown from 1, so index 0 reads "1".
void draw_cross_at(const view_data *view, int32_t number, overlay_point s)
{
	const overlay_point left = {int16_t(s.x - 10), s.y}, right = {int16_t(s.x + 10), s.y};
	const overlay_point top = {s.x, int16_t(s.y - 15)}, bottom = {s.x, int16_t(s.y + 15)};
	draw_overlay_line(view, &overlay_color, left, bottom);
	draw_overlay_line(view, &overlay_color, left, top);
	draw_overlay_line(view, &overlay_color, right, top);
	draw_overlay_line(view, &overlay_color, right, bottom);
	char text[16];
	bounded_sprintf(text, "%d", number + 1);
	draw_overlay_text(view, text, int16_t(s.x - 20), int16_t(s.y - 15), int16_t(s.x + 20), int16_t(s.y + 15));
}

// One side of the dashed rectangle: horizontal or vertical. `position` runs
// along the whole outline, so the dashes continue round the corners.
void draw_dashed_side(const view_data *view, const rectangle2d *clip, point2d from, point2d to, uint32_t *position)
{
	int32_t dx = to.x > from.x ? 1 : to.x < from.x ? -1 : 0;
	int32_t dy = to.y > from.y ? 1 : to.y < from.y ? -1 : 0;
	// One of the two differences is zero, so the larger is the side's length. The end point itself
	// is left to the next side, which starts there.
	int32_t length = std::max(std::abs(to.x - from.x), std::abs(to.y - from.y));
	int32_t step = 0;
	while (step < length)
	{
		// Each pass handles one dash or gap, or what is left of it. With `position` 10 and a side
		// of 30: phase 10 draws 8 pixels, phase 18 skips 6, then phase 0 would draw 18 but is cut
		// to the remaining 16, and `position` leaves at 40.
		uint32_t phase = *position % DRAG_RECTANGLE_DASH_PERIOD;
		int32_t run = phase < DRAG_RECTANGLE_DASH_LENGTH ? int32_t(DRAG_RECTANGLE_DASH_LENGTH - phase)
														 : int32_t(DRAG_RECTANGLE_DASH_PERIOD - phase);
		run = std::min(run, length - step);
		if (phase < DRAG_RECTANGLE_DASH_LENGTH)
		{
			point2d a = {int16_t(from.x + dx * step), int16_t(from.y + dy * step)};
			point2d b = {int16_t(from.x + dx * (step + run - 1)), int16_t(from.y + dy * (step + run - 1))};
			draw_line(view->screen, &drag_rectangle_color, 0, nullptr, clip, &a, &b);
		}
		step += run;
		*position += uint32_t(run);
	}
}
}

void project_world_point(const view_data *view, const world_point3d *point, overlay_point *out)
{
	int16_t v[3];
	transform_world_point(view, point, v, false);
	// Depth 0 counts as 1 to avoid dividing by zero. Points in front of the eye have negative
	// depth, hence the opposite signs below: with centre (320, 240), both scales 400 and v = (100,
	// 50, -200), x is 320 + 200 = 520 and y is 240 - 100 = 140.
	int32_t depth = v[2] ? v[2] : 1;
	out->x = int16_t(view->centre_x - int32_t(v[0]) * view->projection_scale_x / depth);
	out->y = int16_t(view->centre_y + int32_t(v[1]) * view->projection_scale_y / depth);
}

bool overlay_point_is_near(const view_data *view, const world_point3d *point)
{
	// Measured on the ground plane, so the eye's height does not count. The limit 0x7800 is 30720
	// world units, or 60 cells.
	world_point2d eye = {view->eye.location.x, view->eye.location.y}, p = {point->x, point->y};
	return distance2d(&eye, &p) < OVERLAY_NEAR_LIMIT;
}

void draw_facing_arrow(const view_data *view, const world_point2d *point, angle facing)
{
	world_point3d base = {point->x, point->y, get_mesh_point_height(point, _mesh_height_surface)};
	// The tip takes the base's height instead of looking up its own, so the arrow stays level on a
	// slope.
	world_point3d tip = {base.x + cosine(facing) * ARROW_LENGTH / TRIG_MAGNITUDE,
		base.y + sine(facing) * ARROW_LENGTH / TRIG_MAGNITUDE, base.z};
	overlay_point b, t;
	project_world_point(view, &base, &b);
	project_world_point(view, &tip, &t);
	draw_overlay_line(view, &overlay_color, b, t);
	// The barbs start at the tip and run back along the shaft: facing 0 gives 0x8000 here and
	// barbs at 0x9000 and 0x7000.
	angle back = angle(facing + 0x8000);
	for (angle barb_angle : {angle(back + ARROW_BARB_ANGLE), angle(back - ARROW_BARB_ANGLE)})
	{
		world_point3d barb = {tip.x + cosine(barb_angle) * ARROW_BARB_LENGTH / TRIG_MAGNITUDE,
			tip.y + sine(barb_angle) * ARROW_BARB_LENGTH / TRIG_MAGNITUDE, tip.z};
		overlay_point e;
		project_world_point(view, &barb, &e);
		draw_overlay_line(view, &overlay_color, t, e);
	}
}

void draw_numbered_cross(const view_data *view, int32_t number, const world_point3d *point)
{
	if (!overlay_point_is_near(view, point)) return;
	overlay_point s;
	project_world_point(view, point, &s);
	draw_cross_at(view, number, s);
}

void draw_numbered_x(const view_data *view, int32_t number, const world_point3d *point)
{
	// Has to come before the distance test: the recorder also receives points whose X is too far
	// away to be drawn.
	record_point(point);
	if (!overlay_point_is_near(view, point)) return;
	overlay_point s;
	project_world_point(view, point, &s);
	draw_overlay_line(
		view, &overlay_color, {int16_t(s.x - 10), int16_t(s.y + 10)}, {int16_t(s.x + 10), int16_t(s.y - 10)});
	draw_overlay_line(
		view, &overlay_color, {int16_t(s.x - 10), int16_t(s.y - 10)}, {int16_t(s.x + 10), int16_t(s.y + 10)});
	char text[16];
	bounded_sprintf(text, "%d", number + 1);
	draw_overlay_text(view, text, int16_t(s.x - 20), int16_t(s.y - 10), int16_t(s.x + 20), int16_t(s.y + 10));
}

void draw_marker_label(const view_data *view, const char *text, const world_point3d *point)
{
	if (!overlay_point_is_near(view, point)) return;
	overlay_point s;
	project_world_point(view, point, &s);
	draw_overlay_text(view, text, int16_t(s.x - 30), int16_t(s.y - 10), int16_t(s.x + 30), int16_t(s.y + 10));
}

void draw_drag_rectangle(const view_data *view, overlay_point press, overlay_point pointer)
{
	int16_t left = std::min(press.x, pointer.x), right = std::max(press.x, pointer.x);
	int16_t top = std::min(press.y, pointer.y), bottom = std::max(press.y, pointer.y);
	// The points arrive at twice the bitmap's resolution on a pixel-doubled view, so each side is
	// halved: 101 becomes 50.
	if (view->flags & _view_pixel_doubled_flag)
	{
		left = int16_t(left >> 1), right = int16_t(right >> 1), top = int16_t(top >> 1), bottom = int16_t(bottom >> 1);
	}
	// The outline begins this many pixels right of the top left corner. The start moves on by one
	// pixel with each call and returns to the corner after 24, which makes the dashes crawl.
	uint32_t start = overlay_globals.drag_rectangle_phase++ % DRAG_RECTANGLE_DASH_PERIOD;
	rectangle2d clip = screen_clip(view->screen);
	// The top side is split at the start point, so the walk goes clockwise from there through the
	// four corners and closes with the piece between the left corner and the start.
	const point2d corners[] = {{int16_t(left + start), top}, {right, top}, {right, bottom}, {left, bottom}, {left, top},
		{int16_t(left + start), top}};
	uint32_t position = 0;
	for (size_t i = 0; i + 1 < std::size(corners); ++i)
		draw_dashed_side(view, &clip, corners[i], corners[i + 1], &position);
}

void draw_world_rectangle(
	const view_data *view, const world_point2d *p1, const world_point2d *p2, const rgb_color *color)
{
	const world_point2d corners[4] = {{p1->x, p1->y}, {p2->x, p1->y}, {p2->x, p2->y}, {p1->x, p2->y}};
	world_point3d points[4];
	bool usable[4];
	for (int i = 0; i < 4; ++i)
	{
		// A corner off the map has no ground to look up and keeps height 0. The far borders count
		// as off the map: x equal to the width times 512 is already outside.
		points[i] = {corners[i].x, corners[i].y, 0};
		if (corners[i].x >= 0 && corners[i].y >= 0 && corners[i].x < get_mesh_width() * WORLD_UNITS_PER_MESH_CELL &&
			corners[i].y < get_mesh_height() * WORLD_UNITS_PER_MESH_CELL)
			points[i].z = get_mesh_point_height(&corners[i], _mesh_height_surface);
		int16_t v[3];
		transform_world_point(view, &points[i], v, false);
		// In front of the eye (depth negative) and within the 16-bit plane.
		usable[i] = v[2] < 0 && v[0] > -0x7FFF && v[1] > -0x7FFF;
	}
	for (int i = 0; i < 4; ++i)
	{
		int j = (i + 1) % 4;
		// A side is left out whole when either end cannot be projected; it is not cut at the eye.
		// The remaining sides are still drawn.
		if (!usable[i] || !usable[j]) continue;
		overlay_point a, b;
		project_world_point(view, &points[i], &a);
		project_world_point(view, &points[j], &b);
		draw_overlay_line(view, color, a, b);
	}
}

uint32_t get_drag_rectangle_phase(void)
{
	return overlay_globals.drag_rectangle_phase;
}

void set_overlay_point_recorder(void (*recorder)(const world_point3d *point))
{
	overlay_globals.point_recorder = recorder;
}
