// The Rendition back end's drawing: the renderer's surface lists and the 2D
// layer's primitives written as command words into the board's command
// buffers, with the drawing state set through the context, each setting
// skipped when it holds that value already.
#pragma once

#include <cstdint>

struct bitmap_definition;
struct cache_surface;
struct font_character;
struct point2d;
struct rectangle2d;
struct surface_list;
struct view_data;

void render_rendition_view(view_data *view, surface_list *surfaces);
void draw_rendition_character(bitmap_definition *destination, font_character *character, uint32_t color, int16_t x,
	int16_t y, int16_t u_offset, int16_t v_offset, int16_t width, int16_t height);
void draw_rendition_line(bitmap_definition *destination, uint32_t color, const point2d *from, const point2d *to);
void fill_rendition_rectangle(
	bitmap_definition *destination, uint32_t color, int16_t left, int16_t right, int16_t top, int16_t bottom);
void draw_rendition_bitmap(bitmap_definition *destination, bitmap_definition *bitmap, const uint16_t *shading_table,
	const rectangle2d *source_rectangle, const point2d *point, uint16_t transparency);
void fill_rendition_polygon(bitmap_definition *destination, uint32_t color, const point2d *points, int16_t count);

void set_rendition_texture(cache_surface *surface, bool force_blending);
void set_rendition_texture_rectangle(cache_surface *surface, int32_t x, int32_t y, int32_t width, int32_t height,
	int32_t bytes_per_pixel, bool force_blending);
void set_rendition_source_format(uint8_t format);
void set_rendition_source_function(uint8_t function);
void set_rendition_source_filter(uint8_t filter);
void set_rendition_chroma_key(uint8_t on);
void set_rendition_blending(uint8_t blend, uint8_t reject);
void set_rendition_foreground_color(uint32_t color);
// The board's depth word of a vertex at view depth z (negative in front).
uint32_t rendition_vertex_q(int32_t z);
// The 32-bit ARGB of a transparency (white under that alpha).
uint32_t rendition_transparency_color(uint16_t transparency);
