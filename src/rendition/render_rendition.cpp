#include "rendition/render_rendition.h"

#include <algorithm>
#include <cstring>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/view.h"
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

enum
{
	MAXIMUM_RENDITION_POLYGON_VERTICES = MAXIMUM_VERTICES_PER_CLIPPED_TRIANGLE
};

// The renderer's vertices sit on pixel corners; the board samples pixel
// centres where the software rasterizer does when they get half a pixel.
constexpr uint32_t PIXEL_CENTRE = 0x8000;

uint32_t to_fixed(int32_t value)
{
	return uint32_t(value) << 16;
}

// The words of a centred rectangle of `width` × `height` at (left, top).
void write_rectangle(int32_t left, int32_t top, int32_t width, int32_t height)
{
	v_u32 *words = V_AddToCmdList(rendition_context(), 5);
	words[0] = _v_command_rectangle;
	words[1] = to_fixed(width);
	words[2] = to_fixed(height);
	words[3] = to_fixed(left) + (uint32_t(width) << 15);
	words[4] = to_fixed(top) + (uint32_t(height) << 15);
}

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

// Routines 0, 1 and 2: the clipped polygon with perspective, dropped whole
// when a corner leaves the view.
// The texture is asked for only once the polygon is known to be drawn.
template <typename Texture>
void draw_perspective_polygon(
	view_data *view, render_surface *surface, Texture texture_of_surface, uint16_t transparency)
{
	triangle_vertex_entry *entries[MAXIMUM_RENDITION_POLYGON_VERTICES];
	const int16_t count = clip_polygon(view, surface, entries);
	if (count < 3 || count > MAXIMUM_RENDITION_POLYGON_VERTICES) return;
	for (int16_t i = 0; i < count; ++i)
	{
		const render_vertex *vertex = entries[i]->vertex;
		if (vertex->screen_x < 0 || vertex->screen_x > view->screen_width || vertex->screen_y < 0 ||
			vertex->screen_y > view->screen_height)
			return;
	}
	cache_surface *texture = texture_of_surface();
	if (!texture) return;
	set_transparency_state(texture, transparency);
	const bitmap_definition *screen = view->screen;
	v_u32 *words = V_AddToCmdList(rendition_context(), v_u32(20 * count + 8) / 4);
	words[0] = _v_command_perspective_polygon;
	words[1] = v_u32(count);
	for (int16_t i = 0; i < count; ++i)
	{
		const render_vertex *vertex = entries[i]->vertex;
		v_u32 *corner = words + 2 + 5 * i;
		corner[0] = to_fixed(vertex->screen_x + screen->hardware_origin_left) + PIXEL_CENTRE;
		corner[1] = to_fixed(vertex->screen_y + screen->hardware_origin_top) + PIXEL_CENTRE;
		corner[2] = uint32_t(entries[i]->u);
		corner[3] = uint32_t(entries[i]->v);
		corner[4] = rendition_vertex_q(vertex->view_z);
	}
}

cache_surface *texture_of(uint8_t collection, uint8_t color_table, uint8_t permutation, int16_t bitmap_index)
{
	surface_texture texture = get_surface_texture(collection, color_table, permutation, bitmap_index);
	if (!texture.texture || !texture.shading_table) return nullptr;
	return get_shaded_texture_surface(const_cast<bitmap_definition *>(texture.texture), texture.shading_table);
}

void draw_rendition_sprite_surface(view_data *view, render_surface *surface)
{
	sprite_rectangle_surface *sprite = reinterpret_cast<sprite_rectangle_surface *>(surface);
	const rectangle_surface_bounds &bounds = sprite->bounds;
	const int32_t top_bound = std::max<int32_t>(bounds.clip_top, 0);
	const int32_t bottom_bound = std::min<int32_t>(bounds.clip_bottom, view->screen_height);
	int32_t x0 = bounds.left, x1 = bounds.right, y0 = bounds.top, y1 = bounds.bottom;
	uint32_t u0, u1, v0, v1;
	if (!clip_rendition_sprite_side(
			&x0, &x1, 0, view->screen_width, surface->flags & _surface_mirrored_flag, &u0, &u1) ||
		!clip_rendition_sprite_side(
			&y0, &y1, top_bound, bottom_bound, surface->flags & _surface_flipped_flag, &v0, &v1))
		return;
	cache_surface *texture =
		texture_of(sprite->collection, sprite->color_table, sprite->permutation, sprite->bitmap_index);
	if (!texture) return;
	set_transparency_state(texture, uint16_t(sprite->shade & 0xF000));
	const bitmap_definition *screen = view->screen;
	const uint32_t left = to_fixed(x0 + screen->hardware_origin_left),
				   right = to_fixed(x1 + screen->hardware_origin_left);
	const uint32_t top = to_fixed(y0 + screen->hardware_origin_top),
				   bottom = to_fixed(y1 + screen->hardware_origin_top);
	const v_u32 corners[4][4] = {
		{left, top, u0, v0}, {right, top, u1, v0}, {right, bottom, u1, v1}, {left, bottom, u0, v1}};
	v_u32 *words = V_AddToCmdList(rendition_context(), 18);
	words[0] = _v_command_affine_polygon;
	words[1] = 4;
	std::memcpy(words + 2, corners, sizeof(corners));
}

void draw_rendition_filled_rectangle_surface(view_data *view, render_surface *surface)
{
	transparent_rectangle_surface *rectangle = reinterpret_cast<transparent_rectangle_surface *>(surface);
	const rectangle_surface_bounds &bounds = rectangle->bounds;
	const int32_t left = std::max<int32_t>(bounds.left, 0), right = std::min<int32_t>(bounds.right, view->screen_width);
	const int32_t top = std::max<int32_t>(std::max<int32_t>(bounds.top, 0), bounds.clip_top);
	const int32_t bottom = std::min<int32_t>(std::min<int32_t>(bounds.bottom, view->screen_height), bounds.clip_bottom);
	if (left >= right || top >= bottom) return;
	set_rendition_source_function(_source_flat);
	set_rendition_blending(uint8_t(rectangle->transparency != 0), 0);
	set_rendition_foreground_color(uint32_t((65535u - rectangle->transparency) >> 8) << 24 |
		uint32_t(rectangle->red >> 8) << 16 | uint32_t(rectangle->green >> 8) << 8 | uint32_t(rectangle->blue >> 8));
	write_rectangle(
		left + view->screen->hardware_origin_left, top + view->screen->hardware_origin_top, right - left, bottom - top);
}

void draw_rendition_surface(view_data *view, render_surface *surface)
{
	switch (surface->routine)
	{
	case _rasterize_textured_triangle:
	{
		textured_triangle_surface *t = reinterpret_cast<textured_triangle_surface *>(surface);
		draw_perspective_polygon(
			view, surface, [t] { return texture_of(t->collection, t->color_table, t->permutation, t->bitmap_index); },
			uint16_t(t->shade & 0xF000));
		break;
	}
	case _rasterize_textured_quad_half:
	{
		textured_quad_half_surface *q = reinterpret_cast<textured_quad_half_surface *>(surface);
		draw_perspective_polygon(
			view, surface, [q] { return texture_of(q->collection, q->color_table, q->permutation, q->bitmap_index); },
			uint16_t(q->shade & 0xF000));
		break;
	}
	case _rasterize_landscape_triangle:
	{
		landscape_triangle_surface *landscape = reinterpret_cast<landscape_triangle_surface *>(surface);
		draw_perspective_polygon(
			view, surface, [landscape] { return get_landscape_surface(uint16_t(landscape->texture_block)); }, 0);
		break;
	}
	case _rasterize_sprite_rectangle: draw_rendition_sprite_surface(view, surface); break;
	case _rasterize_transparent_rectangle: draw_rendition_filled_rectangle_surface(view, surface); break;
	default: break;
	}
}

void set_flat_color_state(uint32_t color, bool blend)
{
	set_rendition_source_function(_source_flat);
	set_rendition_blending(uint8_t(blend), 0);
	set_rendition_foreground_color(color);
}
} // namespace

uint32_t rendition_vertex_q(int32_t z)
{
	// A vertex at the eye (the clipper keeps them away) is taken as one unit in front.
	const uint32_t depth = z < 0 ? uint32_t(-int64_t(z)) : 1u;
	return 0xFFFFFFu / depth;
}

bool clip_rendition_sprite_side(
	int32_t *x0, int32_t *x1, int32_t low, int32_t high, bool mirrored, uint32_t *u0, uint32_t *u1)
{
	const int64_t size = int64_t(*x1) - *x0;
	if (size <= 0) return false;
	int64_t a = 0, b = 0x10000;
	if (*x0 < low)
	{
		a = ((int64_t(low) - *x0) << 16) / size;
		*x0 = low;
	}
	if (*x1 > high)
	{
		b = 0x10000 - ((int64_t(*x1) - high) << 16) / size;
		*x1 = high;
	}
	if (*x0 >= *x1) return false;
	if (mirrored) a = 0x10000 - a, b = 0x10000 - b;
	*u0 = uint32_t(a);
	*u1 = uint32_t(b);
	return true;
}

uint32_t rendition_transparency_color(uint16_t transparency)
{
	return uint32_t((65535u - transparency) >> 8) << 24 | 0xFFFFFFu;
}

uint32_t rendition_color_of_screen_color(uint32_t color)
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

void render_rendition_view(view_data *view, surface_list *surfaces)
{
	assertion(Red.frame);
	reset_landscape_surfaces();
	if (surfaces)
	{
		const uint32_t required[3] = {_surface_first_pass_flag, _surface_reflected_flag, 0};
		const uint32_t excluded[3] = {_surface_excluded_flag, _surface_excluded_flag,
			_surface_excluded_flag | _surface_first_pass_flag | _surface_reflected_flag};
		for (int pass = 0; pass < 3; ++pass)
			// Farthest first: the list runs nearest first and nothing keeps depth.
			for (render_surface *surface = surfaces->last_surface; surface; surface = surface->previous)
			{
				if ((surface->flags & required[pass]) != required[pass] || (surface->flags & excluded[pass])) continue;
				draw_rendition_surface(view, surface);
			}
	}
	write_rendition_bars();
}

void draw_rendition_character(bitmap_definition *destination, font_character *character, uint32_t color, int16_t x,
	int16_t y, int16_t u_offset, int16_t v_offset, int16_t width, int16_t height)
{
	if (!Red.frame || width <= 0 || height <= 0) return;
	if (bitmap_definition *atlas = get_hardware_font_bitmap_if_changed()) reload_font_surface(atlas);
	int16_t atlas_x = 0, atlas_y = 0;
	if (!Red.font_surface || get_hardware_character_position(character, &atlas_x, &atlas_y) == NONE) return;
	set_rendition_texture_rectangle(Red.font_surface, atlas_x + u_offset, atlas_y + v_offset, width, height, 1, true);
	set_rendition_source_function(_source_texture_times_color);
	set_rendition_foreground_color(rendition_color_of_screen_color(color));
	write_rectangle(x + destination->hardware_origin_left, y + destination->hardware_origin_top, width, height);
}

void draw_rendition_line(bitmap_definition *destination, uint32_t color, const point2d *from, const point2d *to)
{
	if (!Red.frame) return;
	// A line always blends.
	set_flat_color_state(rendition_color_of_screen_color(color), true);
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
	if (!Red.frame || left >= right || top >= bottom) return;
	const uint32_t argb = rendition_color_of_screen_color(color);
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
	if (width <= 0 || height <= 0 || source_rectangle->left < 0 || source_rectangle->top < 0 ||
		source_rectangle->right > bitmap->width || source_rectangle->bottom > bitmap->height)
		return;
	cache_surface *texture = get_shaded_texture_surface(bitmap, shading_table);
	if (!texture) return;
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
	if (!Red.frame || count < 3 || count > MAXIMUM_RENDITION_POLYGON_VERTICES) return;
	for (int16_t i = 0; i < count; ++i)
		if (points[i].x < 0 || points[i].x > destination->width || points[i].y < 0 || points[i].y > destination->height)
			return;
	const uint32_t argb = rendition_color_of_screen_color(color);
	set_flat_color_state(argb, (argb >> 24) != 0xFF);
	v_u32 *words = V_AddToCmdList(rendition_context(), v_u32(8 * count + 8) / 4);
	words[0] = _v_command_flat_polygon;
	words[1] = v_u32(count);
	for (int16_t i = 0; i < count; ++i)
	{
		words[2 + 2 * i] = to_fixed(points[i].x + destination->hardware_origin_left);
		words[3 + 2 * i] = to_fixed(points[i].y + destination->hardware_origin_top);
	}
}

void set_rendition_texture(cache_surface *surface, bool force_blending)
{
	if (surface != Red.current_texture)
	{
		VL_SetCurrentTexture(rendition_context(), surface->cache_address, surface->stride,
			uint32_t(surface->height - 1), uint32_t(surface->width - 1), to_fixed(surface->width),
			to_fixed(surface->height));
		set_rendition_source_format(uint8_t(surface->format));
		set_rendition_source_filter(1);
		set_rendition_chroma_key(uint8_t(surface->flags & _cache_surface_chroma_key_flag));
		Red.current_texture = surface;
	}
	if (force_blending || (surface->flags & _cache_surface_blend_flag))
		set_rendition_blending(1, 0);
	else if (surface->flags & _cache_surface_reject_flag)
		set_rendition_blending(0, 1);
	else
		set_rendition_blending(0, 0);
}

void set_rendition_texture_rectangle(cache_surface *surface, int32_t x, int32_t y, int32_t width, int32_t height,
	int32_t bytes_per_pixel, bool force_blending)
{
	VL_SetCurrentTexture(rendition_context(),
		surface->cache_address + uint32_t(y) * surface->line_bytes + uint32_t(x * bytes_per_pixel), surface->stride,
		uint32_t(height - 1), uint32_t(width - 1), to_fixed(width + 1), to_fixed(height + 1));
	set_rendition_source_format(uint8_t(surface->format));
	set_rendition_source_filter(0);
	set_rendition_chroma_key(uint8_t(surface->flags & _cache_surface_chroma_key_flag));
	// A part of a surface is never remembered as the current texture.
	Red.current_texture = nullptr;
	if (force_blending || (surface->flags & _cache_surface_blend_flag))
		set_rendition_blending(1, 0);
	else if (surface->flags & _cache_surface_reject_flag)
		set_rendition_blending(0, 1);
	else
		set_rendition_blending(0, 0);
}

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
