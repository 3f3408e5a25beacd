// The triangle span fillers: one scan-line walk shared by the textured
// triangle, the textured quad half and the landscape triangle.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "cseries/assertions.h"
#include "render/render_maps.h"
#include "render/render_rasterize_private.h"

namespace
{
// Progress of walk_triangle. A walk begins in one of the first two states, depending on which edge
// from the top vertex ends first, then passes to the after state and to done.
enum
{
	_triangle_before_left_turning_point = 0,
	_triangle_before_right_turning_point,
	_triangle_after_turning_point,
	_triangle_done
};

// u and v at the top vertex and their steps. Unsigned: texture coordinates
// wrap by design.
struct triangle_gradients
{
	// The row steps go straight down at a constant column, not along an edge. Negative steps are
	// held modulo 2^32 and add correctly.
	uint32_t u, v;
	uint32_t u_per_row, v_per_row;
	uint32_t u_per_pixel, v_per_pixel;
};

// Screen corners with their roles. The three indexes also apply to the entries the corners came
// from. The edge from top to previous is taken as the left one and top to following as the right
// one, so the vertex order decides whether anything is drawn.
struct triangle_vertices
{
	int32_t x[3], y[3];
	int32_t top, previous, following; // T, P, S
};

triangle_vertices get_triangle_vertices(const triangle_vertex_entry entries[3])
{
	triangle_vertices t;
	for (int i = 0; i < 3; ++i)
	{
		t.x[i] = entries[i].vertex->screen_x;
		t.y[i] = entries[i].vertex->screen_y;
	}
	// The smallest y; the later vertex among equals.
	t.top = 0;
	// With y values 10, 10, 40 the top is vertex 1, previous is 0 and following is 2. The flat
	// edge then lies on the left side and its section has no rows.
	for (int i = 1; i < 3; ++i)
		if (t.y[i] <= t.y[t.top]) t.top = i;
	// Adding 2 steps back one vertex without a negative remainder.
	t.previous = (t.top + 2) % 3;
	t.following = (t.top + 1) % 3;
	return t;
}

// Section heights: the edge that reaches its lower end first turns there.
void get_triangle_sections(const triangle_vertices &t, int32_t *first, int32_t *second, int16_t *state)
{
	// With the top at 10, previous at 50 and following at 30, the right edge turns first and both
	// sections have 20 rows. When previous and following are level, the left branch is taken and
	// the second section is empty.
	int32_t yt = t.y[t.top], yp = t.y[t.previous], ys = t.y[t.following];
	if (yp > ys)
	{
		*state = _triangle_before_right_turning_point;
		*first = ys - yt;
		*second = yp - ys;
	}
	else
	{
		*state = _triangle_before_left_turning_point;
		*first = yp - yt;
		*second = ys - yp;
	}
}

// 16.16 steps in 64 bits: a steep edge across the whole i16 range passes 2^31.
int64_t edge_step(int32_t xa, int32_t ya, int32_t xb, int32_t yb)
{
	// A horizontal edge gets step 0, which is not drawn with because its section has no rows. From
	// (100,0) to (50,40) the step is -81920, or -1.25 columns per row.
	return yb == ya ? 0 : (int64_t(xb - xa) * 65536) / (yb - ya);
}

uint32_t wrap(int64_t value)
{
	// Reduces modulo 2^32, negative values included: -1 becomes 0xFFFFFFFF.
	return uint32_t(uint64_t(value));
}

// Walks the rows of the triangle inside the screen and calls
// span(row pixels, first column, end column, u, v) for each non-empty span.
template <class span_procedure>
void walk_triangle(
	bitmap_definition *screen, const triangle_vertices &t, const triangle_gradients &g, span_procedure &&span)
{
	// The triangle is walked as two stacked sections: in the first both edges leave the top
	// vertex, in the second the edge that ended is replaced by the third side.
	const int32_t width = screen->width, height = screen->height;
	const int32_t xt = t.x[t.top], yt = t.y[t.top];
	int32_t first, second;
	int16_t state;
	get_triangle_sections(t, &first, &second, &state);
	vassert(state == _triangle_before_left_turning_point || state == _triangle_before_right_turning_point,
		"state==_triangle_before_right_turning_point");

	// The vertex where the first section ends, and below it the one where the second ends; the
	// third side joins them.
	int32_t upper = state == _triangle_before_right_turning_point ? t.following : t.previous;
	int32_t lower = state == _triangle_before_right_turning_point ? t.previous : t.following;
	int64_t left = int64_t(xt) * 65536, right = left;
	int64_t left_step = edge_step(xt, yt, t.x[t.previous], t.y[t.previous]);
	int64_t right_step = edge_step(xt, yt, t.x[t.following], t.y[t.following]);
	// Starts exactly at the upper vertex, so the rounding gathered along the finished edge is
	// dropped at the turn.
	int64_t third = int64_t(t.x[upper]) * 65536;
	int64_t third_step = edge_step(t.x[upper], t.y[upper], t.x[lower], t.y[lower]);
	uint32_t u_row = g.u, v_row = g.v;
	int32_t y = yt;

	// Rows above the screen are skipped by multiplication. With y -30, first 20 and second 40, the
	// third side advances 10 rows, second becomes 30 and first 0, so the walk turns at once. A
	// triangle wholly above the screen ends with second at or below 0 and draws nothing.
	if (y < 0)
	{
		int32_t skipped = -y;
		left += skipped * left_step;
		right += skipped * right_step;
		u_row += uint32_t(skipped) * g.u_per_row;
		v_row += uint32_t(skipped) * g.v_per_row;
		first -= skipped;
		if (first < 0)
		{
			third += int64_t(-first) * third_step;
			second += first;
			first = 0;
		}
		y = 0;
	}

	int32_t rows = first;
	while (state != _triangle_done)
	{
		// Negative when the triangle starts below the screen; the row loop then does not run.
		rows = std::min(rows, height - y);
		for (; rows > 0; --rows, ++y)
		{
			// The end column is excluded, and so is the row of the lowest vertex. If the vertex
			// order puts the left edge to the right of the other, start is not below end and
			// nothing is drawn.
			int64_t start = left >> 16, end = right >> 16;
			// u_row and v_row belong to the top vertex's column, so the offset is taken from there
			// and may be negative.
			int64_t dx = start - xt;
			if (start < 0)
			{
				// Must come before start is reset. With the top at column 5 and start -3, dx goes
				// from -8 to -5, the offset of column 0.
				dx -= start;
				start = 0;
			}
			end = std::min<int64_t>(end, width);
			if (start < end)
			{
				uint16_t *pixels = reinterpret_cast<uint16_t *>(bitmap_row_address(screen, y));
				// The product modulo 2^32 is right for a negative dx as well.
				span(pixels, int32_t(start), int32_t(end), u_row + wrap(dx) * g.u_per_pixel,
					v_row + wrap(dx) * g.v_per_pixel);
			}
			left += left_step;
			right += right_step;
			u_row += g.u_per_row;
			v_row += g.v_per_row;
		}

		switch (state)
		{
		case _triangle_before_left_turning_point:
			// Just the edge that ended is replaced; the other keeps its position and step through
			// both sections.
			left = third;
			left_step = third_step;
			break;
		case _triangle_before_right_turning_point:
			right = third;
			right_step = third_step;
			break;
		}
		// The body runs at most twice: the first pass leads to the after state, the second to
		// done.
		state =
			state == _triangle_after_turning_point ? int16_t(_triangle_done) : int16_t(_triangle_after_turning_point);
		rows = second;
		// Set after the normal transition so that it overrides it when the bottom of the screen is
		// reached in the first section.
		if (y >= height) state = _triangle_done;
	}
}

// Converting an out-of-range float to an integer is undefined, so the ends are clamped first. The
// negated comparisons also catch a NaN, which gives INT32_MIN.
int32_t truncate_to_int32(float value)
{
	if (!(value > -2147483648.0f)) return INT32_MIN;
	if (!(value < 2147483648.0f)) return INT32_MAX;
	return int32_t(value);
}

// Single precision, as the textures were made for: the coordinate differences
// and 1 ÷ D first, then the products. False for a triangle of no area.
bool get_textured_gradients(const triangle_vertices &t, const triangle_vertex_entry entries[3], triangle_gradients *g)
{
	int32_t T = t.top, P = t.previous, S = t.following;
	// Twice the signed area, in exact integers, so the test for zero does not depend on float
	// rounding.
	int64_t determinant = int64_t(t.y[P] - t.y[T]) * (t.x[S] - t.x[T]) - int64_t(t.y[S] - t.y[T]) * (t.x[P] - t.x[T]);
	if (determinant == 0) return false;

	float dxp = float(t.x[P] - t.x[T]), dyp = float(t.y[P] - t.y[T]);
	float dxs = float(t.x[S] - t.x[T]), dys = float(t.y[S] - t.y[T]);
	float inverse = 1.0f / float(determinant);
	// Differences are taken in 64 bits before the conversion to float, where they cannot overflow.
	float dup = float(int64_t(entries[P].u) - entries[T].u), dus = float(int64_t(entries[S].u) - entries[T].u);
	float dvp = float(int64_t(entries[P].v) - entries[T].v), dvs = float(int64_t(entries[S].v) - entries[T].v);

	g->u = uint32_t(entries[T].u);
	g->v = uint32_t(entries[T].v);
	// Solves the plane through the three vertices. For T (0,0), P (0,8) and S (8,8) with u 0, 0
	// and 800, the determinant is 64, the step per pixel 6400 / 64 = 100 and the step per row 0.
	g->u_per_pixel = uint32_t(truncate_to_int32((dyp * dus - dys * dup) * inverse));
	g->u_per_row = uint32_t(truncate_to_int32((dxs * dup - dxp * dus) * inverse));
	g->v_per_pixel = uint32_t(truncate_to_int32((dyp * dvs - dys * dvp) * inverse));
	g->v_per_row = uint32_t(truncate_to_int32((dxs * dvp - dxp * dvs) * inverse));
	return true;
}

// Landscape: 8.24 fixed point from integer arithmetic; only the low 16 bits
// of the differences and the low 8 bits of the start values matter.
bool get_landscape_gradients(const triangle_vertices &t, const triangle_vertex_entry entries[3], triangle_gradients *g)
{
	int32_t T = t.top, P = t.previous, S = t.following;
	int64_t dxp = t.x[P] - t.x[T], dyp = t.y[P] - t.y[T];
	int64_t dxs = t.x[S] - t.x[T], dys = t.y[S] - t.y[T];
	int64_t determinant = dyp * dxs - dys * dxp;
	if (determinant == 0) return false;

	// The reciprocal of the determinant in 24 fraction bits. A determinant of 64 gives 262144;
	// with dyp 8 and dus 8 the product is 2^24, one coordinate unit per pixel.
	int64_t k = (int64_t(1) << 24) / determinant;
	// Reading the low 16 bits as signed takes the short way round a wrap: from 65535 to 0 is +1.
	auto difference = [](int32_t a, int32_t b) { return int64_t(int16_t(uint16_t(uint32_t(a) - uint32_t(b)))); };
	int64_t dup = difference(entries[P].u, entries[T].u), dus = difference(entries[S].u, entries[T].u);
	int64_t dvp = difference(entries[P].v, entries[T].v), dvs = difference(entries[S].v, entries[T].v);

	// The shift keeps the low eight bits as the integer part, so 257 starts at the same place as
	// 1.
	g->u = uint32_t(entries[T].u) << 24;
	g->v = uint32_t(entries[T].v) << 24;
	g->u_per_pixel = wrap((dyp * dus - dys * dup) * k);
	g->u_per_row = wrap((dxs * dup - dxp * dus) * k);
	g->v_per_pixel = wrap((dyp * dvs - dys * dvp) * k);
	g->v_per_row = wrap((dxs * dvp - dxp * dvs) * k);
	return true;
}

// Texel addressing of a power-of-two texture by shifts and masks.
struct texel_addressing
{
	// v_mask is already shifted to the row position, so the masked v is a row offset and needs no
	// multiplication by the width.
	int32_t u_shift, u_mask, v_shift, v_mask;
};

texel_addressing get_texel_addressing(const bitmap_definition *texture)
{
	// Span-encoded textures have no fixed place for a texel, so they cannot be addressed this way.
	vassert(!(texture->flags & _1bit_transparency_encoded_flag), "!(texture->flags&_1bit_transparency_encoded_flag)");
	// Collections refuse textures that break these, so they are invariants here.
	vassert(texture->width_bits >= 0 && texture->height_bits >= 0 && texture->width_bits + texture->height_bits <= 16,
		"texture->width_bits>=0 && texture->height_bits>=0 && texture->width_bits+texture->height_bits<=16");
	assertion(texture->width == (1 << texture->width_bits) && texture->height == (1 << texture->height_bits));
	// For 64 × 32, u_shift is 10, u_mask 63, v_shift 5 and v_mask 1984; v 32768 gives 1024, the
	// start of row 16. A full turn of 65536 covers the texture once. The limit of 16 on the sum of
	// the bits keeps v_shift from going negative.
	return {16 - texture->width_bits, texture->width - 1, 16 - texture->height_bits - texture->width_bits,
		(texture->height - 1) << texture->width_bits};
}

inline int32_t texel_index(const texel_addressing &a, uint32_t u, uint32_t v)
{
	// The masks make the texture repeat, also for negative coordinates: u -1 in a 64-column
	// texture is column 63.
	return ((int32_t(v) >> a.v_shift) & a.v_mask) + ((int32_t(u) >> a.u_shift) & a.u_mask);
}

// Decides how an unsuitable texture is met: a quad half returns without drawing, a triangle
// asserts.
enum textured_kind
{
	_textured_triangle_kind,
	_textured_quad_half_kind
};

template <class pixel_format>
void draw_textured(bitmap_definition *screen, render_surface *surface, const surface_texture &texture,
	const triangle_vertex_entry entries[3], uint16_t shade, textured_kind kind)
{
	const bitmap_definition *bitmap = texture.texture;
	uint16_t texture_flags = bitmap->flags;
	bool wide_texels = texture_flags & (_4bit_light_mask_encoded_flag | _4bit_transparency_encoded_flag);
	if (kind == _textured_quad_half_kind)
	{
		// Quads draw only what they can: plain power-of-two textures and
		// 4-bit transparency without light masks.
		if (!(texture_flags & _power_of_two_flag) || (texture_flags & _4bit_light_mask_encoded_flag)) return;
	}
	else
	{
		vassert(texture_flags & _power_of_two_flag, "texture->flags&_power_of_two_flag");
	}
	// Must follow the checks above, because it asserts the power-of-two sizes that a quad half is
	// allowed to lack.
	texel_addressing addressing = get_texel_addressing(bitmap);

	triangle_vertices t = get_triangle_vertices(entries);
	if (kind == _textured_quad_half_kind)
	{
		int32_t height, height_after_turning_point;
		int16_t state;
		// Computed for the assertion alone; walk_triangle works out its own sections.
		get_triangle_sections(t, &height, &height_after_turning_point, &state);
		vassert(height >= 0 && height_after_turning_point >= 0, "height>=0 && height_after_turning_point>=0");
	}
	triangle_gradients g;
	if (!get_textured_gradients(t, entries, &g)) return;

	surface_blend blend = get_surface_blend(surface->flags, shade, texture);
	const uint16_t *shading = texture.shading_table;
	// Texels are indexed from the start of row 0, so the rows must follow one another without
	// padding.
	const uint8_t *pixels = bitmap_row_address(bitmap, 0);
	const uint32_t du = g.u_per_pixel, dv = g.v_per_pixel;

	if (wide_texels)
	{
		const uint16_t *texels = reinterpret_cast<const uint16_t *>(pixels);
		walk_triangle(screen, t, g,
			[&](uint16_t *row, int32_t start, int32_t end, uint32_t u, uint32_t v)
			{
				for (int32_t x = start; x < end; ++x, u += du, v += dv)
				{
					uint16_t texel = texels[texel_index(addressing, u, v)];
					// The level comes from each texel, so it is looked up per pixel. Index 0 is
					// drawn here, unlike in the two 8-bit loops.
					int32_t level = texel_level(blend, texel, texture_flags);
					row[x] = blend_pixel<pixel_format>(row[x], shading[texel & 0xFF], blend.mode_table + level * 1024);
				}
			});
	}
	else if (blend.base)
	{
		const uint8_t *base = blend.base;
		walk_triangle(screen, t, g,
			[&](uint16_t *row, int32_t start, int32_t end, uint32_t u, uint32_t v)
			{
				for (int32_t x = start; x < end; ++x, u += du, v += dv)
				{
					uint8_t texel = pixels[texel_index(addressing, u, v)];
					// Index 0 is a hole: the screen pixel stays.
					if (texel) row[x] = blend_pixel<pixel_format>(row[x], shading[texel], base);
				}
			});
	}
	else
	{
		walk_triangle(screen, t, g,
			[&](uint16_t *row, int32_t start, int32_t end, uint32_t u, uint32_t v)
			{
				for (int32_t x = start; x < end; ++x, u += du, v += dv)
				{
					uint8_t texel = pixels[texel_index(addressing, u, v)];
					if (texel) row[x] = shading[texel];
				}
			});
	}
}

// Which neighbour a smoothed landscape sample blends with, by the two
// fraction bits of v (row) and u (column) below the texel.
constexpr int32_t landscape_neighbour_offsets[4][4] = {
	{-1, -512, -511, -512}, {-513, 0, 0, 1}, {-1, 0, 0, 513}, {512, 511, 512, 1}};

inline int32_t landscape_texel(uint32_t u, uint32_t v)
{
	// Coordinates have 24 fraction bits and the shift leaves three of them in the index, so one
	// unit spans 8 texels and the 512-texel map repeats every 64 units.
	return int32_t(((v >> 21) & 511) * 512 + ((u >> 21) & 511));
}

inline uint16_t plain_landscape_color(const volatile_maps *maps, uint32_t u, uint32_t v)
{
	int32_t i = landscape_texel(u, v);
	// The shadow value without its low two bits picks a row of 256 colours: 130 gives row 32,
	// offset 8192.
	return maps->volatile_color_map_shading_table[(maps->shadow_map[i] >> 2) * 256 + maps->color_map[i]];
}

inline uint16_t smoothed_landscape_color(const volatile_maps *maps, uint32_t u, uint32_t v)
{
	int32_t i = landscape_texel(u, v);
	// Bits 19 and 20 tell which quarter of the texel the sample is in. Both fractions 0 choose
	// offset -1, the texel before; both 1 choose 0, the texel itself.
	int32_t j = i + landscape_neighbour_offsets[(v >> 19) & 3][(u >> 19) & 3];
	uint8_t blended = maps->volatile_color_map_blend_table[maps->color_map[j] * 256 + maps->color_map[i]];
	// The shade comes from the neighbour's shadow, not from the sample's own texel.
	return maps->volatile_color_map_shading_table[(maps->shadow_map[j] >> 2) * 256 + blended];
}

// Pixel pairs share one sample and one 32-bit store.
template <bool smoothed>
void fill_landscape_span(const volatile_maps *maps, uint16_t *row, int32_t start, int32_t end, uint32_t u, uint32_t v,
	uint32_t du, uint32_t dv)
{
	uint16_t *pixel = row + start;
	int32_t count = end - start;
	uint16_t color = 0;
	// A lone leading pixel brings the pointer to a 4-byte boundary for the pair stores, and also
	// handles a span of one. It is not smoothed, even in the smoothed form.
	if ((reinterpret_cast<uintptr_t>(pixel) & 3) || count == 1)
	{
		color = plain_landscape_color(maps, u, v);
		*pixel++ = color;
		--count;
		u += du;
		v += dv;
	}
	for (; count >= 2; count -= 2, pixel += 2, u += 2 * du, v += 2 * dv)
	{
		color = smoothed ? smoothed_landscape_color(maps, u, v) : plain_landscape_color(maps, u, v);
		// Both halves are the same colour, so byte order makes no difference.
		uint32_t pair = uint32_t(color) << 16 | color;
		std::memcpy(pixel, &pair, sizeof(pair));
	}
	// An odd last pixel repeats the previous colour without a new sample. A misaligned span of 4
	// is written as one pixel, one pair and one repeat.
	if (count == 1) *pixel = color;
}

void draw_landscape_triangle(bitmap_definition *screen, render_surface *surface)
{
	const landscape_triangle_surface *triangle = reinterpret_cast<const landscape_triangle_surface *>(surface);
	// The maps are shared by all landscape triangles and must have been set up before the first is
	// drawn.
	const volatile_maps *maps = get_volatile_maps();
	assertion(maps->color_map && maps->shadow_map);
	assertion(maps->volatile_color_map_shading_table && maps->volatile_color_map_blend_table);

	triangle_vertices t = get_triangle_vertices(triangle->vertices);
	triangle_gradients g;
	if (!get_landscape_gradients(t, triangle->vertices, &g)) return;
	const uint32_t du = g.u_per_pixel, dv = g.v_per_pixel;
	// Chosen once per triangle, as a template argument, so the pixel loop holds no run-time test
	// of the flag.
	if (surface->flags & _surface_smoothed_landscape_flag)
		walk_triangle(screen, t, g,
			[&](uint16_t *row, int32_t start, int32_t end, uint32_t u, uint32_t v)
			{ fill_landscape_span<true>(maps, row, start, end, u, v, du, dv); });
	else
		walk_triangle(screen, t, g,
			[&](uint16_t *row, int32_t start, int32_t end, uint32_t u, uint32_t v)
			{ fill_landscape_span<false>(maps, row, start, end, u, v, du, dv); });
}

template <class pixel_format> void rasterize_textured_triangle(bitmap_definition *screen, render_surface *surface)
{
	const textured_triangle_surface *triangle = reinterpret_cast<const textured_triangle_surface *>(surface);
	draw_textured_triangle<pixel_format>(screen, surface,
		get_surface_texture(
			triangle->collection, triangle->color_table, triangle->permutation, triangle->bitmap_index));
}

template <class pixel_format> void rasterize_textured_quad_half(bitmap_definition *screen, render_surface *surface)
{
	const textured_quad_half_surface *quad = reinterpret_cast<const textured_quad_half_surface *>(surface);
	draw_textured_quad_half<pixel_format>(screen, surface,
		get_surface_texture(quad->collection, quad->color_table, quad->permutation, quad->bitmap_index));
}
} // namespace

template <class pixel_format>
void draw_textured_triangle(bitmap_definition *screen, render_surface *surface, const surface_texture &texture)
{
	const textured_triangle_surface *triangle = reinterpret_cast<const textured_triangle_surface *>(surface);
	draw_textured<pixel_format>(screen, surface, texture, triangle->vertices, triangle->shade, _textured_triangle_kind);
}

template <class pixel_format>
void draw_textured_quad_half(bitmap_definition *screen, render_surface *surface, const surface_texture &texture)
{
	const textured_quad_half_surface *quad = reinterpret_cast<const textured_quad_half_surface *>(surface);
	draw_textured<pixel_format>(screen, surface, texture, quad->vertices, quad->shade, _textured_quad_half_kind);
}

// Needed because the header declares these templates while their bodies are here.
template void draw_textured_triangle<pixel_format_555>(bitmap_definition *, render_surface *, const surface_texture &);
template void draw_textured_triangle<pixel_format_565>(bitmap_definition *, render_surface *, const surface_texture &);
template void draw_textured_quad_half<pixel_format_555>(bitmap_definition *, render_surface *, const surface_texture &);
template void draw_textured_quad_half<pixel_format_565>(bitmap_definition *, render_surface *, const surface_texture &);

void rasterize_textured_triangle_555(bitmap_definition *screen, render_surface *surface)
{
	rasterize_textured_triangle<pixel_format_555>(screen, surface);
}

void rasterize_textured_triangle_565(bitmap_definition *screen, render_surface *surface)
{
	rasterize_textured_triangle<pixel_format_565>(screen, surface);
}

// A polygon in the public names is a quad half: three vertices, with the quad's silent refusal of
// textures it cannot draw.
void rasterize_textured_polygon_555(bitmap_definition *screen, render_surface *surface)
{
	rasterize_textured_quad_half<pixel_format_555>(screen, surface);
}

void rasterize_textured_polygon_565(bitmap_definition *screen, render_surface *surface)
{
	rasterize_textured_quad_half<pixel_format_565>(screen, surface);
}

// The landscape's shading table is already in screen format: one filler
// serves both encodings.
void rasterize_landscape_triangle_555(bitmap_definition *screen, render_surface *surface)
{
	draw_landscape_triangle(screen, surface);
}

void rasterize_landscape_triangle_565(bitmap_definition *screen, render_surface *surface)
{
	draw_landscape_triangle(screen, surface);
}
