/*
 * Draws a view's surface list for a hardware back end, which supplies the drawing itself as a
 * table of callbacks. Each surface is clipped to the screen, its texture is looked up where it has
 * one, and the matching callback gets the result; a surface that fails either step is skipped. The
 * other routines give back ends shared arithmetic for texture ranges, colours, depth and fog,
 * describe parts of the screen as bitmaps, and remember where the bars were uploaded so that they
 * can be drawn over the scene.
 */
#include "hardware/back_ends/hardware_surfaces.h"

#include <algorithm>
#include <cmath>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "cseries/cseries.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/screen_setup.h"
#include "engine/graphics/view.h"
#include "engine/interface/interface.h"
#include "engine/map/mesh.h"
#include "hardware/hardware_rasterizers.h"

namespace
{
// Keeps the top four bits and clears the rest: 0x8123 gives 0x8000.
uint16_t transparency_of_shade(uint16_t shade)
{
	return uint16_t(shade & 0xF000);
}

// Routines 0 and 2 carry the same texture fields in records of their own.
template <typename Textured>
void draw_textured_surface(view_data *view, render_surface *surface, const hardware_surface_drawers *drawers)
{
	// The cast holds only because draw_surface picks the record type from the surface's routine; a
	// new routine needs its own matching type there.
	const Textured *textured = reinterpret_cast<const Textured *>(surface);
	hardware_polygon polygon;
	// Clipping comes first, so a surface off the screen costs no texture lookup.
	if (!clip_hardware_polygon(view, surface, &polygon)) return;
	const surface_texture texture =
		get_surface_texture(textured->collection, textured->color_table, textured->permutation, textured->bitmap_index);
	if (!texture.texture || !texture.shading_table) return;
	drawers->textured_polygon(view, surface, polygon, texture, transparency_of_shade(textured->shade));
}

void draw_landscape_surface(view_data *view, render_surface *surface, const hardware_surface_drawers *drawers)
{
	hardware_polygon polygon;
	if (!clip_hardware_polygon(view, surface, &polygon)) return;
	drawers->landscape_polygon(view, reinterpret_cast<const landscape_triangle_surface *>(surface), polygon);
}

void draw_sprite_surface(view_data *view, render_surface *surface, const hardware_surface_drawers *drawers)
{
	const sprite_rectangle_surface *sprite = reinterpret_cast<const sprite_rectangle_surface *>(surface);
	hardware_rectangle rectangle;
	// A sprite of no width or height draws nothing (and divides nothing).
	if (!clip_hardware_rectangle(view, sprite->bounds, &rectangle) || rectangle.width <= 0 || rectangle.height <= 0)
		return;
	const surface_texture texture =
		get_surface_texture(sprite->collection, sprite->color_table, sprite->permutation, sprite->bitmap_index);
	if (!texture.texture || !texture.shading_table) return;
	drawers->sprite(view, surface, rectangle, texture, transparency_of_shade(sprite->shade));
}

void draw_filled_rectangle_surface(view_data *view, render_surface *surface, const hardware_surface_drawers *drawers)
{
	const transparent_rectangle_surface *filled = reinterpret_cast<const transparent_rectangle_surface *>(surface);
	hardware_rectangle rectangle;
	// Has no texture to find, so clipping is the only test before the callback.
	if (!clip_hardware_rectangle(view, filled->bounds, &rectangle)) return;
	drawers->filled_rectangle(view, filled, rectangle);
}

void draw_surface(view_data *view, render_surface *surface, const hardware_surface_drawers *drawers)
{
	// Optional, and called before any clipping, so it also runs for surfaces that end up drawing
	// nothing.
	if (drawers->prepare) drawers->prepare(surface);
	switch (surface->routine)
	{
	case _rasterize_textured_triangle: draw_textured_surface<textured_triangle_surface>(view, surface, drawers); break;
	case _rasterize_textured_quad_half:
		draw_textured_surface<textured_quad_half_surface>(view, surface, drawers);
		break;
	case _rasterize_landscape_triangle: draw_landscape_surface(view, surface, drawers); break;
	case _rasterize_sprite_rectangle: draw_sprite_surface(view, surface, drawers); break;
	case _rasterize_transparent_rectangle: draw_filled_rectangle_surface(view, surface, drawers); break;
	// A routine not listed above draws nothing.
	default: break;
	}
}

uint8_t fog_channel(int16_t value)
{
	// Map values outside a byte are held to its ends, -5 to 0 and 300 to 255, rather than wrapping
	// into another colour.
	return uint8_t(std::clamp<int16_t>(value, 0, 255));
}
} // namespace

void draw_hardware_surfaces(view_data *view, surface_list *surfaces, const hardware_surface_drawers *drawers)
{
	if (!surfaces) return;
	// Three passes over the same list: first-pass surfaces, then reflected ones, then those with
	// neither flag. A surface with both flags is drawn in each of the first two passes.
	const uint32_t required[3] = {_surface_first_pass_flag, _surface_reflected_flag, 0};
	const uint32_t excluded[3] = {_surface_excluded_flag, _surface_excluded_flag,
		_surface_excluded_flag | _surface_first_pass_flag | _surface_reflected_flag};
	for (int pass = 0; pass < 3; ++pass)
		// Farthest first: the list runs nearest first and nothing keeps depth.
		for (render_surface *surface = surfaces->last_surface; surface; surface = surface->previous)
		{
			// The needed flags must all be set, while a single excluded one is enough to skip the
			// surface. In the last pass nothing is needed, so only the exclusions count.
			if ((surface->flags & required[pass]) != required[pass] || (surface->flags & excluded[pass])) continue;
			draw_surface(view, surface, drawers);
		}
}

bool clip_hardware_polygon(view_data *view, render_surface *surface, hardware_polygon *polygon)
{
	polygon->count = clip_polygon(view, surface, polygon->corners);
	// Fewer than three corners enclose no area.
	if (polygon->count < 3 || polygon->count > MAXIMUM_VERTICES_PER_CLIPPED_TRIANGLE) return false;
	for (int16_t i = 0; i < polygon->count; ++i)
	{
		const render_vertex *vertex = polygon->corners[i]->vertex;
		// The far edges count as inside, so x may equal the screen width. One corner outside
		// refuses the whole polygon; it is not clipped again.
		if (vertex->screen_x < 0 || vertex->screen_x > view->screen_width || vertex->screen_y < 0 ||
			vertex->screen_y > view->screen_height)
			return false;
	}
	return true;
}

bool clip_hardware_rectangle(view_data *view, const rectangle_surface_bounds &bounds, hardware_rectangle *rectangle)
{
	hardware_rectangle &r = *rectangle;
	// Width and height are those of the whole rectangle before cutting, since texture ranges are
	// scaled by the full size. Bounds from -10 to 90 give width 100, left 0 and cut_left 10.
	r.width = bounds.right - bounds.left;
	r.height = bounds.bottom - bounds.top;
	r.left = std::max<int32_t>(bounds.left, 0);
	r.right = std::min<int32_t>(bounds.right, view->screen_width);
	r.top = std::max<int32_t>(std::max<int32_t>(bounds.top, 0), bounds.clip_top);
	r.bottom = std::min<int32_t>(std::min<int32_t>(bounds.bottom, view->screen_height), bounds.clip_bottom);
	r.cut_left = r.left - bounds.left;
	r.cut_right = bounds.right - r.right;
	r.cut_top = r.top - bounds.top;
	r.cut_bottom = bounds.bottom - r.bottom;
	// False when nothing is left to show; the fields are filled in either way.
	return r.left < r.right && r.top < r.bottom;
}

// Finds the part of a texture span that remains after cutting pixels from both ends of a
// rectangle. A span of 65536 over 100 pixels with 10 cut at the start runs from 6553 to 65536;
// mirrored, it runs from 58983 to 0.
void get_hardware_sprite_range(
	int32_t span, bool mirrored, int32_t size, int32_t cut_start, int32_t cut_end, int32_t *start, int32_t *end)
{
	int32_t a = 0, b = span;
	if (mirrored) std::swap(a, b);
	// In 64 bits: a span of 65536 times a cut of thousands of pixels does
	// not fit 32.
	const int64_t length = int64_t(b) - a;
	// A size of zero or less cannot be divided by and leaves the span whole.
	if (size > 0)
	{
		a = int32_t(a + length * cut_start / size);
		b = int32_t(b - length * cut_end / size);
	}
	*start = a;
	*end = b;
}

// Widens each channel to eight bits by repeating its top bits below, so full intensity becomes
// 255: 31 gives 248 + 7, and 16 gives 128 + 4 = 132. In 565, 0xF800 becomes 0xFFFF0000. An
// encoding other than 565 is read as 555.
uint32_t argb_of_screen_color(uint32_t color)
{
	uint32_t red, green, blue;
	if (active_screen.encoding == _bitmap_encoding_565)
	{
		red = (color >> 11) & 31, green = (color >> 5) & 63, blue = color & 31;
		green = green << 2 | green >> 4;
	}
	else
	{
		red = (color >> 10) & 31, green = (color >> 5) & 31, blue = color & 31;
		green = green << 3 | green >> 2;
	}
	return 0xFF000000u | (red << 3 | red >> 2) << 16 | green << 8 | (blue << 3 | blue >> 2);
}

float hardware_reciprocal_depth(int32_t depth)
{
	// Depths in front of the viewer are negative here: -4 gives 0.25. Zero and positive depths
	// give 1 instead of a division by zero or a negative result.
	return depth < 0 ? -1.0f / float(depth) : 1.0f;
}

bool hardware_polygon_fits(const bitmap_definition *destination, const point2d *points, int16_t count)
{
	// The same limits as in clip_hardware_polygon, far edges included, but against the destination
	// bitmap.
	if (count < 3 || count > MAXIMUM_VERTICES_PER_CLIPPED_TRIANGLE) return false;
	for (int16_t i = 0; i < count; ++i)
		if (points[i].x < 0 || points[i].x > destination->width || points[i].y < 0 || points[i].y > destination->height)
			return false;
	return true;
}

bool get_hardware_map_fog(float *density, uint32_t *color)
{
	// The header is asked for only when a mesh is loaded. The density and colour are written only
	// when the result is true, so a caller must not read them after false.
	const mesh_header *header = mesh_is_loaded() ? get_mesh_header() : nullptr;
	const bool wanted = active_screen.prefs && (active_screen.prefs->flags & 0x4);
	// The density and colour come from the map: a density that is not a
	// positive number sets no fog.
	if (!header || !wanted || !std::isfinite(header->fog_density) || header->fog_density <= 0.0f) return false;
	*density = header->fog_density;
	*color = uint32_t(fog_channel(header->fog_color[0])) << 16 | uint32_t(fog_channel(header->fog_color[1])) << 8 |
		fog_channel(header->fog_color[2]);
	return true;
}

bitmap_definition *initialize_hardware_font_atlas(void)
{
	// Without a loaded interface definition there is no font to ask for, and NONE is passed in its
	// place.
	return initialize_hardware_font(interface_definition_loaded() ? get_interface_font(1) : int16_t(NONE));
}

// Fills in the caller's own structure and allocates nothing. It gives a place and a pixel layout
// only: the row size is 0 and no pixels are attached.
bitmap_definition *describe_hardware_screen_bitmap(
	bitmap_definition *bitmap, const rectangle2d *rectangle, int16_t encoding)
{
	*bitmap = {};
	bitmap->width = int16_t(rectangle->right - rectangle->left);
	bitmap->height = int16_t(rectangle->bottom - rectangle->top);
	bitmap->flags = _no_row_address_table_flag;
	bitmap->logical_bit_depth = 16;
	bitmap->pixel_upshift = 1;
	bitmap->bytes_per_row = 0;
	bitmap->encoding = encoding;
	bitmap->hardware_origin_left = rectangle->left;
	bitmap->hardware_origin_top = rectangle->top;
	return bitmap;
}

bitmap_definition *new_locked_screen_bitmap(const rectangle2d *rectangle, int16_t bytes_per_row, uint8_t *first)
{
	// The bitmap is built over pixels the caller already has, with the caller's row spacing rather
	// than one worked out from the width. The result is null when it cannot be made.
	bitmap_definition *bitmap = new_external_pixels_bitmap(int16_t(rectangle->right - rectangle->left),
		int16_t(rectangle->bottom - rectangle->top), bytes_per_row, active_screen.encoding, 0, first);
	if (!bitmap) return nullptr;
	bitmap->logical_bit_depth = 16;
	bitmap->pixel_upshift = 1;
	bitmap->hardware_origin_left = rectangle->left;
	bitmap->hardware_origin_top = rectangle->top;
	return bitmap;
}

bool note_hardware_bar_place(hardware_bar_places *places, const dialog_rasterization *bar, bool status_bar)
{
	if (!bar || !bar->bitmap) return false;
	// Kept in the order top, left, bottom, right, with the far edges taken from the bitmap's size.
	const rectangle2d place = {
		bar->top, bar->left, int16_t(bar->top + bar->bitmap->height), int16_t(bar->left + bar->bitmap->width)};
	if (status_bar)
		places->status_bar = place, places->status_bar_uploaded = true;
	else
		places->control_bar = place, places->control_bar_uploaded = true;
	return true;
}

// A bar is drawn only if it was uploaded and is shown now. It goes where it was when noted, so a
// bar that moves must be noted again. The control bar comes second and covers the status bar where
// they overlap.
void draw_shown_hardware_bars(
	const hardware_bar_places *places, void (*draw_bar)(bool status_bar, const rectangle2d &place))
{
	// The world view runs under the bars, so they go over the scene.
	if (places->status_bar_uploaded && get_hardware_status_bar_rectangle(nullptr)) draw_bar(true, places->status_bar);
	if (places->control_bar_uploaded && get_hardware_control_bar_rectangle(nullptr))
		draw_bar(false, places->control_bar);
}
