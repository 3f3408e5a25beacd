// What the span fillers share: the two 16-bit pixel encodings, the
// transparency blend, the choice of transparency table for a textured
// surface, and the fillers' forms that take their texture and tables already
// looked up (the public fillers look them up in the surface's collection).
#pragma once

#include <cstdint>

#include "engine/graphics/bitmaps.h"
#include "render/render_rasterize.h"
#include "engine/graphics/render_tables.h"

// Channels are handled as 5 bits each; 565 keeps the top five green bits.
struct pixel_format_555
{
	static constexpr int red_shift = 10, green_shift = 5;
};
struct pixel_format_565
{
	static constexpr int red_shift = 11, green_shift = 6;
};

// Source `s` over destination `d` through one level of a transparency table.
template <class pixel_format> inline uint16_t blend_pixel(uint16_t d, uint16_t s, const uint8_t *level_table)
{
	constexpr int rs = pixel_format::red_shift, gs = pixel_format::green_shift;
	uint32_t red = level_table[((d >> rs) & 31) * 32 + ((s >> rs) & 31)];
	uint32_t green = level_table[((d >> gs) & 31) * 32 + ((s >> gs) & 31)];
	uint32_t blue = level_table[(d & 31) * 32 + (s & 31)];
	return uint16_t(red << rs | green << gs | blue);
}

// A textured surface's texture and tables, looked up once per call.
struct surface_texture
{
	const bitmap_definition *texture;
	const uint16_t *shading_table; // 256 screen pixels
	const uint8_t *transparency_tables; // both modes, one after the other
};

// How a textured surface (routines 0, 2, 5) blends.
struct surface_blend
{
	const uint8_t *base; // 8-bit texels: NULL writes, else blends here
	const uint8_t *mode_table; // level 0 of the chosen mode
	uint16_t shade; // the surface's shade word
	int16_t level_in_base; // the surface level already in `base`
};

surface_blend get_surface_blend(uint32_t surface_flags, uint16_t shade, const surface_texture &texture);

// The level a 16-bit texel (bits 8-11: its 4-bit value) blends at.
inline int32_t texel_level(const surface_blend &blend, uint16_t texel, uint16_t texture_flags)
{
	if ((texture_flags & _4bit_transparency_encoded_flag) && !(texture_flags & _4bit_light_mask_encoded_flag))
	{
		uint16_t scaled = uint16_t(texel << 4);
		return (scaled > blend.shade ? scaled : blend.shade) >> 12;
	}
	// Light masks add to the surface level; the table has 16 levels.
	int32_t level = blend.level_in_base + ((texel >> 8) & 15);
	return level > 15 ? 15 : level;
}

template <class pixel_format>
void draw_textured_triangle(bitmap_definition *screen, render_surface *surface, const surface_texture &texture);
template <class pixel_format>
void draw_textured_quad_half(bitmap_definition *screen, render_surface *surface, const surface_texture &texture);
template <class pixel_format>
void draw_sprite_rectangle(bitmap_definition *screen, render_surface *surface, const surface_texture &texture);
template <class pixel_format>
void draw_transparent_rectangle(bitmap_definition *screen, render_surface *surface, const uint8_t *mix_table);

// Looks the surface's texture and tables up in its collection.
surface_texture get_surface_texture(uint8_t collection, uint8_t color_table, uint8_t permutation, int16_t bitmap_index);
