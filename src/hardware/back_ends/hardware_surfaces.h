// What the three hardware back ends share in drawing: the passes over a
// frame's surfaces, each surface handed by its drawing routine to the back
// end's drawer once it is known to show (cut to the view, its texture found),
// the arithmetic of sprite ranges and screen colours, and the records of the
// hardware screen that the 2D layer and the renderer are given. Each back end
// keeps only how it puts a surface on its device. Main thread only.
#pragma once

#include <cstdint>

#include "engine/graphics/bitmap_drawing.h"
#include "render/render_clip.h"
#include "render/render_rasterize_private.h"

struct bitmap_definition;
struct dialog_rasterization;
struct surface_list;
struct view_data;

// A polygon cut to the screen edges, every corner within the view.
struct hardware_polygon
{
	triangle_vertex_entry *corners[MAXIMUM_VERTICES_PER_CLIPPED_TRIANGLE];
	int16_t count;
};

// A rectangle surface cut to the view and to its own vertical clip: the part
// on the screen, and how many pixels of its whole width and height were cut
// off each side.
struct hardware_rectangle
{
	int32_t left, top, right, bottom;
	int32_t width, height;
	int32_t cut_left, cut_top, cut_right, cut_bottom;
};

// A back end's drawer of each routine; `prepare` (may be null) runs before
// every surface a pass takes, whatever its routine. Routines 3, 4 and others
// are not drawn.
struct hardware_surface_drawers
{
	void (*prepare)(const render_surface *surface);
	// Routines 0 and 2; the transparency is the shade's top four bits.
	void (*textured_polygon)(view_data *view, render_surface *surface, const hardware_polygon &polygon,
		const surface_texture &texture, uint16_t transparency);
	// Routine 1.
	void (*landscape_polygon)(
		view_data *view, const landscape_triangle_surface *surface, const hardware_polygon &polygon);
	// Routine 5.
	void (*sprite)(view_data *view, render_surface *surface, const hardware_rectangle &rectangle,
		const surface_texture &texture, uint16_t transparency);
	// Routine 6.
	void (*filled_rectangle)(
		view_data *view, const transparent_rectangle_surface *surface, const hardware_rectangle &rectangle);
};

// The frame's surfaces in three passes, each farthest first: those with flag
// 0x2, then those with 0x4, then those with neither; flag 0x1 excludes.
void draw_hardware_surfaces(view_data *view, surface_list *surfaces, const hardware_surface_drawers *drawers);

// The surface's polygon cut to the screen; false when fewer than three
// corners are left or one lies off the view (the renderer clipped it to the
// screen first, so it is dropped whole).
bool clip_hardware_polygon(view_data *view, render_surface *surface, hardware_polygon *polygon);
// A rectangle surface's bounds cut to the view; false when nothing is left.
bool clip_hardware_rectangle(view_data *view, const rectangle_surface_bounds &bounds, hardware_rectangle *rectangle);

// A texture range along one side of a sprite whose whole range is `span`
// (backward when mirrored), after `cut_start` and `cut_end` pixels of its
// `size` were cut off: each cut moves its end in proportion.
void get_hardware_sprite_range(
	int32_t span, bool mirrored, int32_t size, int32_t cut_start, int32_t cut_end, int32_t *start, int32_t *end);

// The 2D layer's packed colour (the screen's 555 or 565) as opaque ARGB.
uint32_t argb_of_screen_color(uint32_t color);
// The 1/w of a vertex at view depth `depth` (negative in front); 1 at the eye
// or behind it.
float hardware_reciprocal_depth(int32_t depth);
// Whether every point of a 2D polygon of 3 to 16 points lies on its
// destination (an edge included); one that does not is not drawn.
bool hardware_polygon_fits(const bitmap_definition *destination, const point2d *points, int16_t count);

// The map's fog when the screen preferences ask for it and the map has some:
// its density, and its colour as 0x00RRGGBB with each channel held to 0..255.
// False (no fog) when the density is not a positive number.
bool get_hardware_map_fog(float *density, uint32_t *color);
// The hardware font started from interface font 1 when a map's interface is
// loaded; its atlas, or null.
bitmap_definition *initialize_hardware_font_atlas(void);

// The hardware screen bitmap of `rectangle` in `bitmap`: no pixels, a size,
// the encoding of its back end and the rectangle's corner as its origin.
bitmap_definition *describe_hardware_screen_bitmap(
	bitmap_definition *bitmap, const rectangle2d *rectangle, int16_t encoding);
// The bitmap of a locked frame: the rectangle's pixels from `first`, rows
// `bytes_per_row` apart, in the screen's encoding; null when it cannot be made.
bitmap_definition *new_locked_screen_bitmap(const rectangle2d *rectangle, int16_t bytes_per_row, uint8_t *first);

// Where a back end draws the game's two bars: the place each was last handed
// over at, and whether it was.
struct hardware_bar_places
{
	bool status_bar_uploaded, control_bar_uploaded;
	rectangle2d status_bar, control_bar;
};
// Notes where a bar handed over goes; false when there is no bar.
bool note_hardware_bar_place(hardware_bar_places *places, const dialog_rasterization *bar, bool status_bar);
// Draws each bar that was handed over and is shown (a bar the player has
// hidden keeps its textures but is not drawn), status bar first.
void draw_shown_hardware_bars(
	const hardware_bar_places *places, void (*draw_bar)(bool status_bar, const rectangle2d &place));
