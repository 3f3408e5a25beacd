// The rectangle span fillers: scaled span-encoded sprites, tinted
// rectangles, and the ground-plane spans that no surface selects.
#include <algorithm>
#include <cstring>

#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/data/world.h"
#include "render/render_rasterize_private.h"

namespace
{
// C++ division truncates toward zero, as the column arithmetic expects.
inline int64_t texture_column(int64_t m)
{
	// Differs from pixel_column for negative values that are not whole columns: -1 gives 0 here
	// and -1 there.
	return m / 65536;
}

// One run of stored texels in a texture row, columns start up to but not including end. `pixels`
// points at the texel of column `start`, so a column must have `start` subtracted before it is
// used as an index.
struct sprite_row_span
{
	int32_t start, end; // texture columns J, I
	const uint8_t *pixels;
};

// The screen columns [L, K) of one span and the texture u (16.16) at L.
struct sprite_columns
{
	// An empty span has left == right; u then need not belong to left.
	int64_t left, right, u;
};

// The texel column a 16.16 u falls in, rounding down (a u just left of the
// texture is column -1, outside every span).
inline int64_t pixel_column(int64_t m)
{
	return m >> 16;
}

// The closed-form bounds: each N counts pixels before the span's first or
// after its last column. They round up, which for a negative step (mirrored)
// drops one pixel too many whenever the division is exact, leaving a hole at
// span edges; so each N starts one pixel short and the exact check below
// trims whatever lies outside the span.
sprite_columns get_sprite_columns(
	int64_t left, int64_t right, int64_t a, int64_t b, int64_t du, int32_t j, int32_t i, bool mirrored)
{
	// One pixel less than the rounded-up count, but not below 0, since a negative count would
	// widen the span past the rectangle.
	auto generous = [](int64_t n) { return n > 0 ? n - 1 : 0; };
	sprite_columns c = {left, right, a};
	if (!mirrored)
	{
		// Example with left 0, a 0, du 32768 (two pixels per texel) and j 3: the division gives 6,
		// n becomes 5, so left is 5 and u is 163840, column 2. The trimming loop then steps once
		// to pixel 6, where u is 196608, column 3.
		if (j > texture_column(a))
		{
			int64_t n = generous((int64_t(j) * 65536 - a + du - 1) / du);
			// A span that starts beyond the right edge is clamped to an empty range.
			c.left = std::min(left + n, right);
			c.u = a + n * du;
		}
		if (i < texture_column(b))
		{
			int64_t n = generous((b - int64_t(i) * 65536 + du - 1) / du);
			c.right = std::max(right - n, c.left);
		}
	}
	else
	{
		// Mirrored, u falls from left to right, so the span's start column limits the right side
		// and its end column the left. With du -65536, a 262143, b 0, j 1 and right 4, the
		// division gives 2, n is 1 and right becomes 3: pixel 2 shows column 1 and is kept.
		if (j > texture_column(b))
		{
			int64_t n = generous((b - int64_t(j) * 65536 + du - 1) / du);
			c.right = std::max(right - n, left);
		}
		// `i` is exclusive while `a` lies inside the last column, hence <=: with a in column 3, an
		// end of 3 already leaves the first pixel outside the span.
		if (i <= texture_column(a))
		{
			int64_t n = generous((int64_t(i) * 65536 - a + du - 1) / du);
			c.left = std::min(left + n, c.right);
			c.u = a + n * du;
		}
	}
	// u moves one way along the span: only its ends can fall outside.
	while (c.left < c.right && (pixel_column(c.u) < j || pixel_column(c.u) >= i))
	{
		// left and u advance together, so u remains the coordinate of pixel left.
		++c.left;
		c.u += du;
	}
	while (c.right > c.left)
	{
		// Coordinate of the last pixel still in the range, computed afresh from u as right
		// shrinks.
		int64_t last = pixel_column(c.u + (c.right - 1 - c.left) * du);
		if (last >= j && last < i) break;
		--c.right;
	}
	return c;
}

// Paints the columns of one span. The texel format and blending are chosen once, outside the pixel
// loops. No bounds test is made on the texels: the columns must come from get_sprite_columns for
// this same span. No colour index is skipped either, because a sprite's holes are the gaps between
// its spans.
template <class pixel_format>
void draw_sprite_span(uint16_t *row, const sprite_columns &c, int64_t du, const sprite_row_span &span,
	const surface_texture &texture, const surface_blend &blend)
{
	const bitmap_definition *bitmap = texture.texture;
	uint16_t texture_flags = bitmap->flags;
	const uint16_t *shading = texture.shading_table;
	int64_t m = c.u;
	if (texture_flags & (_4bit_light_mask_encoded_flag | _4bit_transparency_encoded_flag))
	{
		for (int64_t x = c.left; x < c.right; ++x, m += du)
		{
			uint16_t texel;
			// Wide texels take two bytes, so the column offset is doubled; memcpy lets the run
			// start at an odd address.
			std::memcpy(&texel, span.pixels + 2 * (pixel_column(m) - span.start), sizeof(texel));
			int32_t level = texel_level(blend, texel, texture_flags);
			// The low byte picks the colour, and a level's table is 32 × 32 bytes, hence the step
			// of 1024.
			row[x] = blend_pixel<pixel_format>(row[x], shading[texel & 0xFF], blend.mode_table + level * 1024);
		}
	}
	else if (blend.base)
	{
		for (int64_t x = c.left; x < c.right; ++x, m += du)
			row[x] = blend_pixel<pixel_format>(row[x], shading[span.pixels[pixel_column(m) - span.start]], blend.base);
	}
	else
	{
		for (int64_t x = c.left; x < c.right; ++x, m += du) row[x] = shading[span.pixels[pixel_column(m) - span.start]];
	}
}

template <class pixel_format> void rasterize_sprite_rectangle(bitmap_definition *screen, render_surface *surface)
{
	const sprite_rectangle_surface *sprite = reinterpret_cast<const sprite_rectangle_surface *>(surface);
	draw_sprite_rectangle<pixel_format>(screen, surface,
		get_surface_texture(sprite->collection, sprite->color_table, sprite->permutation, sprite->bitmap_index));
}

template <class pixel_format> void rasterize_transparent_rectangle(bitmap_definition *screen, render_surface *surface)
{
	// No collection lookup here: the rectangle has a plain colour instead of a texture, so the mix
	// table is fetched directly.
	draw_transparent_rectangle<pixel_format>(screen, surface, get_transparency_table(_transparency_mix));
}

// Declared without a body, so a new pixel format must bring its own specialization.
template <class pixel_format> uint16_t pack_interface_color(uint16_t red, uint16_t green, uint16_t blue);

template <> uint16_t pack_interface_color<pixel_format_555>(uint16_t red, uint16_t green, uint16_t blue)
{
	// Keeps the top five bits of each 16-bit channel: green 0xFFFF shifts to 0x3FF and is masked
	// to 0x3E0.
	return uint16_t(((red >> 1) & 0x7C00) | ((green >> 6) & 0x3E0) | (blue >> 11));
}

template <> uint16_t pack_interface_color<pixel_format_565>(uint16_t red, uint16_t green, uint16_t blue)
{
	// Green keeps six bits here, but blend_pixel reads the top five, so the lowest one has no
	// effect on a blended rectangle.
	return uint16_t((red & 0xF800) | ((green >> 5) & 0x7E0) | (blue >> 11));
}
} // namespace

// Draws a scaled sprite by stepping through the texture in 16.16. The steps come from the full
// rectangle and clipping then moves the start coordinates, so a partly hidden sprite keeps its
// scale. Each screen row decodes one span-encoded texture row.
template <class pixel_format>
void draw_sprite_rectangle(bitmap_definition *screen, render_surface *surface, const surface_texture &texture)
{
	sprite_rectangle_surface *sprite = reinterpret_cast<sprite_rectangle_surface *>(surface);
	rectangle_surface_bounds &bounds = sprite->bounds;
	const bitmap_definition *bitmap = texture.texture;
	vassert(bitmap->flags & _1bit_transparency_encoded_flag, "texture->flags&_1bit_transparency_encoded_flag");
	vassert(bounds.clip_top < bounds.clip_bottom, "rectangle->clip_top<rectangle->clip_bottom");
	// `bounds` refers into the surface, so the clamped rows are stored back in it. Clamping can
	// empty a range that passed the assertion: rows -20 to -5 become 0 to -5, which the test below
	// turns away.
	bounds.clip_top = std::max<int16_t>(bounds.clip_top, 0);
	bounds.clip_bottom = std::min<int16_t>(bounds.clip_bottom, screen->height);

	surface_blend blend = get_surface_blend(surface->flags, sprite->shade, texture);
	const int32_t screen_width = screen->width, screen_height = screen->height;
	int32_t left = bounds.left, top = bounds.top, right = bounds.right, bottom = bounds.bottom;
	int32_t clip_top = bounds.clip_top, clip_bottom = bounds.clip_bottom;
	int64_t w = right - left, h = bottom - top;
	if (w <= 0 || h <= 0 || left >= screen_width || right <= 0 || top >= clip_bottom || clip_top >= bottom ||
		clip_top >= clip_bottom)
		return;

	const int64_t texture_width = bitmap->width, texture_height = bitmap->height;
	// A 64-column texture over 128 pixels gives du 32768, half a texel per pixel. The division
	// rounds down, so w steps do not run past the texture's end.
	int64_t du = texture_width * 65536 / w, dv = texture_height * 65536 / h;
	bool mirrored = surface->flags & _surface_mirrored_flag;
	int64_t a = 0, b = texture_width * 65536;
	if (mirrored)
	{
		// The last 16.16 value inside the last column: for 64 columns 4194303, column 63. Without
		// the -1 the first pixel would read column 64.
		a = texture_width * 65536 - 1;
		b = 0;
		du = -du;
	}
	int64_t ty = 0;
	if (surface->flags & _surface_flipped_flag)
	{
		// Starting from h * dv, not from the texture height, makes the last row end at dv - 1,
		// still inside the texture. Ten texture rows over three screen rows give dv 218453 and
		// read rows 9, 6 and 3.
		ty = h * dv - 1;
		dv = -dv;
	}
	// A texture of no pixels, or a rectangle wider than 65,536 texels per
	// pixel can express, steps nowhere.
	if (du == 0 || dv == 0) return;

	if (right > screen_width)
	{
		// b must move before right is overwritten, as a must before left below. Either sign of du
		// works: with left -10 and du 32768, a grows by 327680 and the first visible pixel shows
		// column 5.
		b -= (right - screen_width) * du;
		right = screen_width;
	}
	if (left < 0)
	{
		a -= left * du;
		left = 0;
	}
	// h is still counted from the unclipped top, so the rows above clip_top come off afterwards.
	// Top -5, bottom 20 and clip rows 0 to 10 take h from 25 to 15 to 10.
	if (bottom > clip_bottom) h = clip_bottom - top;
	if (top < clip_top)
	{
		ty += dv * (clip_top - top);
		h -= clip_top - top;
		top = clip_top;
	}

	const int32_t pixel_size =
		(bitmap->flags & (_4bit_light_mask_encoded_flag | _4bit_transparency_encoded_flag)) ? 2 : 1;
	for (int32_t y = top; h > 0; --h, ++y, ty += dv)
	{
		int32_t texture_row = int32_t(ty >> 16);
		if (texture_row < 0 || texture_row >= texture_height)
			vhalt(bounded_sprintf(temporary_text, "%p ty==#%d", static_cast<const void *>(bitmap), texture_row));
		if (y < 0 || y >= screen_height)
			vhalt(bounded_sprintf(temporary_text, "y=#%d not in [0,#%d)", y, screen_height));

		uint16_t *row = reinterpret_cast<uint16_t *>(bitmap_row_address(screen, y));
		const uint8_t *encoded = bitmap_row_address(bitmap, texture_row);
		bitmap_span_header header;
		std::memcpy(&header, encoded, sizeof(header));
		// An encoded row is a header, then its span records, then the texels of all its spans
		// packed without the gaps.
		const uint8_t *first_pixel =
			encoded + sizeof(bitmap_span_header) + sizeof(bitmap_span) * size_t(header.span_count);
		// Mirrored rows visit the spans last to first, so the cursor starts behind the last texel;
		// pixel_count must therefore equal the sum of the span lengths. Spans [0,3) and [5,9) hold
		// 7 texels, and the cursor goes from 7 to 4 texels back at 3, then to 0.
		const uint8_t *cursor = mirrored ? first_pixel + size_t(header.pixel_count) * size_t(pixel_size) : first_pixel;

		for (int32_t n = 0; n < header.span_count; ++n)
		{
			int32_t index = mirrored ? header.span_count - 1 - n : n;
			bitmap_span encoded_span;
			std::memcpy(&encoded_span, encoded + sizeof(bitmap_span_header) + sizeof(bitmap_span) * size_t(index),
				sizeof(encoded_span));
			int32_t j = encoded_span.start, i = encoded_span.end;
			vassert(j >= 0 && j <= texture_width, "texture_start>=0 && texture_start<=texture->width");
			vassert(i >= 0 && i <= texture_width, "texture_end>=0 && texture_end<=texture->width");
			vassert(j < i, "texture_start<texture_end");

			// Moved before use when mirrored and after use otherwise, so that it points at the
			// span's first texel either way. It moves for invisible spans too, since later spans
			// are found from it.
			if (mirrored) cursor -= size_t(i - j) * size_t(pixel_size);
			sprite_row_span span = {j, i, cursor};
			if (!mirrored) cursor += size_t(i - j) * size_t(pixel_size);

			sprite_columns columns = get_sprite_columns(left, right, a, b, du, j, i, mirrored);
			if (columns.left < columns.right) draw_sprite_span<pixel_format>(row, columns, du, span, texture, blend);
		}
	}
}

template <class pixel_format>
void draw_transparent_rectangle(bitmap_definition *screen, render_surface *surface, const uint8_t *mix_table)
{
	const transparent_rectangle_surface *rectangle = reinterpret_cast<const transparent_rectangle_surface *>(surface);
	const rectangle_surface_bounds &bounds = rectangle->bounds;
	// The bits above the twelfth select the level: 0x8000 gives level 8, 8192 bytes into the
	// table.
	const uint8_t *base = mix_table + (rectangle->transparency >> 12) * 1024;
	uint16_t color = pack_interface_color<pixel_format>(rectangle->red, rectangle->green, rectangle->blue);

	int32_t left = std::max<int32_t>(bounds.left, 0);
	int32_t right = std::min<int32_t>(bounds.right, screen->width);
	// The clip rows are applied to local copies; unlike the sprite filler, this one leaves the
	// surface unchanged.
	int32_t top = std::max({int32_t(bounds.top), 0, int32_t(bounds.clip_top)});
	int32_t bottom = std::min({int32_t(bounds.bottom), int32_t(screen->height), int32_t(bounds.clip_bottom)});
	if (left >= right || top >= bottom || left >= screen->width || right <= 0 || top >= screen->height || bottom <= 0)
		return;

	for (int32_t y = top; y < bottom; ++y)
	{
		if (y < 0 || y >= screen->height)
			vhalt(bounded_sprintf(temporary_text, "y=#%d not in [0,#%d)", y, int(screen->height)));
		uint16_t *row = reinterpret_cast<uint16_t *>(bitmap_row_address(screen, y));
		// The blend reads the pixel already on the screen, so whatever lies behind the rectangle
		// has to be drawn first.
		for (int32_t x = left; x < right; ++x) row[x] = blend_pixel<pixel_format>(row[x], color, base);
	}
}

// The bodies live in this source file, so the formats used elsewhere have to be instantiated here.
template void draw_sprite_rectangle<pixel_format_555>(bitmap_definition *, render_surface *, const surface_texture &);
template void draw_sprite_rectangle<pixel_format_565>(bitmap_definition *, render_surface *, const surface_texture &);
template void draw_transparent_rectangle<pixel_format_555>(bitmap_definition *, render_surface *, const uint8_t *);
template void draw_transparent_rectangle<pixel_format_565>(bitmap_definition *, render_surface *, const uint8_t *);

void rasterize_sprite_rectangle_555(bitmap_definition *screen, render_surface *surface)
{
	rasterize_sprite_rectangle<pixel_format_555>(screen, surface);
}

void rasterize_sprite_rectangle_565(bitmap_definition *screen, render_surface *surface)
{
	rasterize_sprite_rectangle<pixel_format_565>(screen, surface);
}

void rasterize_transparent_rectangle_555(bitmap_definition *screen, render_surface *surface)
{
	rasterize_transparent_rectangle<pixel_format_555>(screen, surface);
}

void rasterize_transparent_rectangle_565(bitmap_definition *screen, render_surface *surface)
{
	rasterize_transparent_rectangle<pixel_format_565>(screen, surface);
}

// Ground-plane spans: a horizontal plane under the eye, textured by
// perspective stepping along each node's columns. The screen's encoding does
// not matter: pixels come from the caller's colour table.
void rasterize_ground_plane_spans_555(view_data *view, ground_plane_span_lines *lines)
{
	bitmap_definition *screen = view->screen;
	const int64_t sx = view->projection_scale_x, sy = view->projection_scale_y;
	const int64_t cx = view->centre_x, cy = view->centre_y;
	const int64_t eye_height = view->eye.location.z;
	const int64_t cos_f = cosine(angle(-view->eye.facing)), sin_f = sine(angle(-view->eye.facing));
	const int64_t cos_p = cosine(angle(-view->eye.elevation)), sin_p = sine(angle(-view->eye.elevation));
	const int32_t rows = std::min<int32_t>(lines->row_count, screen->height);
	const int32_t width = std::min<int32_t>(lines->width, screen->width);

	for (int32_t y = 0; y < rows; ++y)
	{
		uint16_t *row = reinterpret_cast<uint16_t *>(bitmap_row_address(screen, y));
		// Nodes store just their end, so the running start carries each node's first column.
		int32_t start = 0;
		for (ground_plane_span_node *node = lines->rows[y]; node; node = node->next)
		{
			// Ends may repeat but not go back: 100, 100, 320 is a valid chain whose second node is
			// empty.
			if (!(node->end >= 0 && node->end >= start && node->end <= width))
				vhalt(bounded_sprintf(temporary_text, "bad z-buffer line %p", static_cast<void *>(lines->rows[y])));
			int32_t end = node->end;
			if (node->kind != _ground_plane_span_untouched && end > start)
			{
				int64_t yy = y - cy, xx = start - cx;
				// Depends on the row but not on the column, so depth is constant along a row and u
				// and v are linear in x. It is zero where the row's sight line runs parallel to
				// the plane, as on the centre row of a level view; such a row is left as it is.
				int64_t denominator = yy * cos_p + sy * sin_p;
				if (denominator != 0 && sx != 0 && cos_p != 0)
				{
					int64_t z = (sy * eye_height * -16384) / denominator;
					// Beyond 32 bits of depth the products below would overflow;
					// such a row is at the horizon and keeps its pixels.
					if (z < INT32_MIN || z > INT32_MAX)
					{
						// `continue` skips the update at the end of the loop, so start must be
						// advanced here.
						start = end;
						continue;
					}
					// Computed anew at each node's first column, so the rounding of du and dv does
					// not carry over from one node to the next.
					int64_t u = -(xx * z * cos_f) / sx - (z * sin_f / cos_p) * 16384;
					int64_t du = -(z * cos_f) / sx;
					int64_t v = (z * cos_f / cos_p) * 16384 - (xx * z * sin_f) / sx;
					int64_t dv = -(z * sin_f) / sx;
					print_debug_message("(x,y)==(#%d,#%d),z==#%d u==#%d,du==#%d v==#%d,dv==#%d", start, y, int(z),
						int(u), int(du), int(v), int(dv));
					// After the scaling the texel index is the top nine bits, and 32-bit overflow
					// does the tiling. u 16384 becomes 2^23, column 1; u -1 becomes 0xFFFFFE00,
					// column 511. The index below thus stays within 512 × 512.
					uint32_t tu = uint32_t(uint64_t(u) * 512), tv = uint32_t(uint64_t(v) * 512);
					uint32_t tdu = uint32_t(uint64_t(du) * 512), tdv = uint32_t(uint64_t(dv) * 512);
					for (int32_t x = start; x < end; ++x, tu += tdu, tv += tdv)
						row[x] = lines->color_table[lines->ground_texture[(tv >> 23) * 512 + (tu >> 23)]];
				}
			}
			// Also reached for untouched nodes and rows without a depth, whose columns still
			// count.
			start = end;
		}
	}
}

void rasterize_ground_plane_spans_565(view_data *view, ground_plane_span_lines *lines)
{
	rasterize_ground_plane_spans_555(view, lines);
}
