/*
 * Turns the renderer's visible surfaces and the interface's drawing calls into command words and
 * state changes on the board's context. A surface is handed to one of the functions in
 * rendition_drawers, which finds its texture if it has one, sets the state and then writes the
 * shape; without the texture the shape is left out. The state setters remember in Red what the
 * context was last given and skip repeats, so state must be changed through them, and before the
 * shape that needs it. Positions are written in 16.16 fixed point after the bitmap's origin is
 * added.
 */
#include "rendition/render_rendition.h"

#include <algorithm>
#include <cstring>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/view.h"
#include "hardware/back_ends/hardware_surfaces.h"
#include "render/render_clip.h"
#include "render/render_rasterize_private.h"
#include "render/render_surfaces.h"
#include "rendition/hardware_rendition.h"
#include "rendition/rlframe.h"
#include "rendition/utilities_rendition.h"

namespace
{
enum : uint8_t
{
	_source_flat = 0,
	_source_texture = 1,
	_source_texture_times_color = 3
};

// The renderer's vertices sit on pixel corners; the board samples pixel
// centres where the software rasterizer does when they get half a pixel.
constexpr uint32_t PIXEL_CENTRE = 0x8000;

uint32_t to_fixed(int32_t value)
{
	// In 16.16, 3 becomes 0x30000 and -1 becomes 0xFFFF0000. Converting to unsigned first keeps
	// the shift well defined for negative values.
	return uint32_t(value) << 16;
}

// The words of a centred rectangle of `width` × `height` at (left, top).
void write_rectangle(int32_t left, int32_t top, int32_t width, int32_t height)
{
	v_u32 *words = V_AddToCmdList(rendition_context(), 5);
	words[0] = _v_command_rectangle;
	words[1] = to_fixed(width);
	words[2] = to_fixed(height);
	// The centre is left plus half the width, and a shift by 15 is half in 16.16: left 10 and
	// width 5 give 0xA0000 + 0x28000 = 0xC8000, which is 12.5.
	words[3] = to_fixed(left) + (uint32_t(width) << 15);
	words[4] = to_fixed(top) + (uint32_t(height) << 15);
}

// Zero means opaque here. Otherwise blending is forced on, even for a surface that does not ask
// for it, and the texels are multiplied by a white whose alpha carries the transparency.
void set_transparency_state(cache_surface *texture, uint16_t transparency)
{
	if (transparency)
	{
		set_rendition_texture(texture, true);
		set_rendition_source_function(_source_texture_times_color);
		set_rendition_foreground_color(rendition_transparency_color(transparency));
	}
	else
	{
		set_rendition_texture(texture, false);
		set_rendition_source_function(_source_texture);
	}
}

// Routines 0, 1 and 2: the clipped polygon with perspective.
void write_perspective_polygon(
	view_data *view, const hardware_polygon &polygon, cache_surface *texture, uint16_t transparency)
{
	set_transparency_state(texture, transparency);
	const bitmap_definition *screen = view->screen;
	// Two header words and five a corner: a triangle needs (20 * 3 + 8) / 4 = 17.
	v_u32 *words = V_AddToCmdList(rendition_context(), v_u32(20 * polygon.count + 8) / 4);
	words[0] = _v_command_perspective_polygon;
	words[1] = v_u32(polygon.count);
	for (int16_t i = 0; i < polygon.count; ++i)
	{
		const triangle_vertex_entry *entry = polygon.corners[i];
		v_u32 *corner = words + 2 + 5 * i;
		corner[0] = to_fixed(entry->vertex->screen_x + screen->hardware_origin_left) + PIXEL_CENTRE;
		corner[1] = to_fixed(entry->vertex->screen_y + screen->hardware_origin_top) + PIXEL_CENTRE;
		corner[2] = uint32_t(entry->u);
		corner[3] = uint32_t(entry->v);
		corner[4] = rendition_vertex_q(entry->vertex->view_z);
	}
}

void draw_textured_polygon(view_data *view, render_surface *, const hardware_polygon &polygon,
	const surface_texture &texture, uint16_t transparency)
{
	cache_surface *surface =
		get_shaded_texture_surface(const_cast<bitmap_definition *>(texture.texture), texture.shading_table);
	if (surface) write_perspective_polygon(view, polygon, surface, transparency);
}

void draw_landscape_polygon(
	view_data *view, const landscape_triangle_surface *landscape, const hardware_polygon &polygon)
{
	cache_surface *surface = get_landscape_surface(uint16_t(landscape->texture_block));
	if (surface) write_perspective_polygon(view, polygon, surface, 0);
}

// The texture spans the whole sprite: 0 to 1.0 across and down.
void draw_sprite(view_data *view, render_surface *surface, const hardware_rectangle &r, const surface_texture &texture,
	uint16_t transparency)
{
	// The mirrored and flipped flags affect just the texture ranges; the corners below keep their
	// screen order, clockwise from the top left.
	int32_t u0, u1, v0, v1;
	get_hardware_sprite_range(
		0x10000, surface->flags & _surface_mirrored_flag, r.width, r.cut_left, r.cut_right, &u0, &u1);
	get_hardware_sprite_range(
		0x10000, surface->flags & _surface_flipped_flag, r.height, r.cut_top, r.cut_bottom, &v0, &v1);
	cache_surface *cached =
		get_shaded_texture_surface(const_cast<bitmap_definition *>(texture.texture), texture.shading_table);
	if (!cached) return;
	set_transparency_state(cached, transparency);
	const bitmap_definition *screen = view->screen;
	const uint32_t left = to_fixed(r.left + screen->hardware_origin_left),
				   right = to_fixed(r.right + screen->hardware_origin_left);
	const uint32_t top = to_fixed(r.top + screen->hardware_origin_top),
				   bottom = to_fixed(r.bottom + screen->hardware_origin_top);
	const v_u32 corners[4][4] = {{left, top, uint32_t(u0), uint32_t(v0)}, {right, top, uint32_t(u1), uint32_t(v0)},
		{right, bottom, uint32_t(u1), uint32_t(v1)}, {left, bottom, uint32_t(u0), uint32_t(v1)}};
	v_u32 *words = V_AddToCmdList(rendition_context(), 18);
	words[0] = _v_command_affine_polygon;
	words[1] = 4;
	std::memcpy(words + 2, corners, sizeof(corners));
}

void draw_filled_rectangle(view_data *view, const transparent_rectangle_surface *rectangle, const hardware_rectangle &r)
{
	set_rendition_source_function(_source_flat);
	set_rendition_blending(uint8_t(rectangle->transparency != 0), 0);
	// The channels are 16 bits and lose their low byte. Alpha is the inverse of transparency: 0
	// gives 255, and 0x8000 gives 0x7FFF >> 8 = 127.
	set_rendition_foreground_color(uint32_t((65535u - rectangle->transparency) >> 8) << 24 |
		uint32_t(rectangle->red >> 8) << 16 | uint32_t(rectangle->green >> 8) << 8 | uint32_t(rectangle->blue >> 8));
	write_rectangle(r.left + view->screen->hardware_origin_left, r.top + view->screen->hardware_origin_top,
		r.right - r.left, r.bottom - r.top);
}

const hardware_surface_drawers rendition_drawers = {
	nullptr, draw_textured_polygon, draw_landscape_polygon, draw_sprite, draw_filled_rectangle};

void set_flat_color_state(uint32_t color, bool blend)
{
	set_rendition_source_function(_source_flat);
	set_rendition_blending(uint8_t(blend), 0);
	set_rendition_foreground_color(color);
}
} // namespace

// The result falls with distance: z = -1024 has depth 1024 and gets 0xFFFFFF / 1024 = 16383, while
// depth 1 gets the full 0xFFFFFF. The negation is done in 64 bits because the lowest int32_t has
// no positive counterpart.
uint32_t rendition_vertex_q(int32_t z)
{
	// A vertex at the eye (the clipper keeps them away) is taken as one unit in front.
	const uint32_t depth = z < 0 ? uint32_t(-int64_t(z)) : 1u;
	return 0xFFFFFFu / depth;
}

// White leaves the texel's colour alone when multiplied, so just the alpha acts: 0x8000 gives
// 0x7FFFFFFF, and 65535 gives alpha 0.
uint32_t rendition_transparency_color(uint16_t transparency)
{
	return uint32_t((65535u - transparency) >> 8) << 24 | 0xFFFFFFu;
}

void render_rendition_view(view_data *view, surface_list *surfaces)
{
	assertion(Red.frame);
	reset_landscape_surfaces();
	draw_hardware_surfaces(view, surfaces, &rendition_drawers);
	write_rendition_bars();
}

void draw_rendition_character(bitmap_definition *destination, font_character *character, uint32_t color, int16_t x,
	int16_t y, int16_t u_offset, int16_t v_offset, int16_t width, int16_t height)
{
	if (!Red.frame || width <= 0 || height <= 0) return;
	// A changed atlas is loaded before the character is looked up, so that the position found
	// belongs to the atlas on the board.
	if (bitmap_definition *atlas = get_hardware_font_bitmap_if_changed()) reload_font_surface(atlas);
	int16_t atlas_x = 0, atlas_y = 0;
	if (!Red.font_surface || get_hardware_character_position(character, &atlas_x, &atlas_y) == NONE) return;
	// The atlas has one byte a pixel, and the offsets move the start inside the character so that
	// a part of it can be drawn.
	set_rendition_texture_rectangle(Red.font_surface, atlas_x + u_offset, atlas_y + v_offset, width, height, 1, true);
	set_rendition_source_function(_source_texture_times_color);
	set_rendition_foreground_color(argb_of_screen_color(color));
	write_rectangle(x + destination->hardware_origin_left, y + destination->hardware_origin_top, width, height);
}

void draw_rendition_line(bitmap_definition *destination, uint32_t color, const point2d *from, const point2d *to)
{
	if (!Red.frame) return;
	// A line always blends.
	set_flat_color_state(argb_of_screen_color(color), true);
	v_u32 *words = V_AddToCmdList(rendition_context(), 5);
	words[0] = _v_command_line;
	words[1] = to_fixed(from->x + destination->hardware_origin_left) + PIXEL_CENTRE;
	words[2] = to_fixed(from->y + destination->hardware_origin_top) + PIXEL_CENTRE;
	words[3] = to_fixed(to->x + destination->hardware_origin_left) + PIXEL_CENTRE;
	words[4] = to_fixed(to->y + destination->hardware_origin_top) + PIXEL_CENTRE;
}

void fill_rendition_rectangle(
	bitmap_definition *destination, uint32_t color, int16_t left, int16_t right, int16_t top, int16_t bottom)
{
	// Right and bottom are exclusive, so left equal to right is empty and draws nothing.
	if (!Red.frame || left >= right || top >= bottom) return;
	const uint32_t argb = argb_of_screen_color(color);
	set_flat_color_state(argb, (argb >> 24) != 0xFF);
	write_rectangle(
		left + destination->hardware_origin_left, top + destination->hardware_origin_top, right - left, bottom - top);
}

void draw_rendition_bitmap(bitmap_definition *destination, bitmap_definition *bitmap, const uint16_t *shading_table,
	const rectangle2d *source_rectangle, const point2d *point, uint16_t transparency)
{
	if (!Red.frame) return;
	const int32_t width = source_rectangle->right - source_rectangle->left;
	const int32_t height = source_rectangle->bottom - source_rectangle->top;
	// A source that is not wholly inside the bitmap is refused, not clipped, since the texture
	// address is computed straight from it.
	if (width <= 0 || height <= 0 || source_rectangle->left < 0 || source_rectangle->top < 0 ||
		source_rectangle->right > bitmap->width || source_rectangle->bottom > bitmap->height)
		return;
	cache_surface *texture = get_shaded_texture_surface(bitmap, shading_table);
	if (!texture) return;
	// Two bytes a pixel here. The same width and height go to the rectangle below, so the copy is
	// not scaled.
	set_rendition_texture_rectangle(
		texture, source_rectangle->left, source_rectangle->top, width, height, 2, transparency != 0);
	if (transparency)
	{
		set_rendition_source_function(_source_texture_times_color);
		set_rendition_foreground_color(rendition_transparency_color(transparency));
	}
	else
		set_rendition_source_function(_source_texture);
	write_rectangle(
		point->x + destination->hardware_origin_left, point->y + destination->hardware_origin_top, width, height);
}

void fill_rendition_polygon(bitmap_definition *destination, uint32_t color, const point2d *points, int16_t count)
{
	if (!Red.frame || !hardware_polygon_fits(destination, points, count)) return;
	const uint32_t argb = argb_of_screen_color(color);
	set_flat_color_state(argb, (argb >> 24) != 0xFF);
	// Two header words and two a point, so 4 points take (32 + 8) / 4 = 10.
	v_u32 *words = V_AddToCmdList(rendition_context(), v_u32(8 * count + 8) / 4);
	words[0] = _v_command_flat_polygon;
	words[1] = v_u32(count);
	for (int16_t i = 0; i < count; ++i)
	{
		words[2 + 2 * i] = to_fixed(points[i].x + destination->hardware_origin_left);
		words[3 + 2 * i] = to_fixed(points[i].y + destination->hardware_origin_top);
	}
}

namespace
{
// How the texels of a surface set as the texture are read.
void set_surface_source(const cache_surface *surface, uint8_t filter)
{
	set_rendition_source_format(uint8_t(surface->format));
	set_rendition_source_filter(filter);
	set_rendition_chroma_key(uint8_t(surface->flags & _cache_surface_chroma_key_flag));
}

// Blended when asked or when the surface is, else its keyed texels rejected
// when it has them.
void set_surface_blending(const cache_surface *surface, bool force_blending)
{
	// Blending wins over rejection; the two are not switched on together.
	if (force_blending || (surface->flags & _cache_surface_blend_flag))
		set_rendition_blending(1, 0);
	else if (surface->flags & _cache_surface_reject_flag)
		set_rendition_blending(0, 1);
	else
		set_rendition_blending(0, 0);
}
} // namespace

void set_rendition_texture(cache_surface *surface, bool force_blending)
{
	// The pointer alone decides whether the context is set again, so code that moves or reshapes a
	// surface in place must clear Red.current_texture.
	if (surface != Red.current_texture)
	{
		VL_SetCurrentTexture(rendition_context(), surface->cache_address, surface->stride,
			uint32_t(surface->height - 1), uint32_t(surface->width - 1), to_fixed(surface->width),
			to_fixed(surface->height));
		set_surface_source(surface, 1);
		Red.current_texture = surface;
	}
	// Done even for the current texture, since the same surface may be wanted blended now and
	// opaque next.
	set_surface_blending(surface, force_blending);
}

// Leaves no current texture behind, so the next set_rendition_texture of this same surface sets
// its full extents again.
void set_rendition_texture_rectangle(cache_surface *surface, int32_t x, int32_t y, int32_t width, int32_t height,
	int32_t bytes_per_pixel, bool force_blending)
{
	// The start is the surface's address plus y lines plus x pixels: x 10, y 3, lines of 256 bytes
	// and 2 bytes a pixel give 3 * 256 + 20 = 788 bytes. The surface's own stride is kept, so rows
	// still step over the rest of it.
	VL_SetCurrentTexture(rendition_context(),
		surface->cache_address + uint32_t(y) * surface->line_bytes + uint32_t(x * bytes_per_pixel), surface->stride,
		uint32_t(height - 1), uint32_t(width - 1), to_fixed(width + 1), to_fixed(height + 1));
	set_surface_source(surface, 0);
	// A part of a surface is never remembered as the current texture.
	Red.current_texture = nullptr;
	set_surface_blending(surface, force_blending);
}

// Makes a setter that reaches the context only when the value differs from the one in Red.
// Changing the context by another way leaves that record stale, and a needed call is then skipped.
#define DEFINE_CACHED_SETTER(name, field, type, call) \
	void name(type value) \
	{ \
		if (Red.field == value) return; \
		call(rendition_context(), value); \
		Red.field = value; \
	}

DEFINE_CACHED_SETTER(set_rendition_source_format, source_format, uint8_t, VL_SetSrcFmt)
DEFINE_CACHED_SETTER(set_rendition_source_function, source_function, uint8_t, VL_SetSrcFunc)
DEFINE_CACHED_SETTER(set_rendition_source_filter, source_filter, uint8_t, VL_SetSrcFilter)
DEFINE_CACHED_SETTER(set_rendition_chroma_key, chroma_key, uint8_t, VL_SetChromaKey)
DEFINE_CACHED_SETTER(set_rendition_foreground_color, foreground_color, uint32_t, VL_SetFGColorARGB)

void set_rendition_blending(uint8_t blend, uint8_t reject)
{
	// The two are compared apart: going from blended (1, 0) to rejecting (0, 1) makes two calls,
	// from (1, 0) to plain (0, 0) one.
	if (Red.blending != blend)
	{
		VL_SetBlendEnable(rendition_context(), blend);
		Red.blending = blend;
	}
	if (Red.transparency_rejection != reject)
	{
		VL_SetTranspReject(rendition_context(), reject);
		Red.transparency_rejection = reject;
	}
}
