// The 3dfx back end's drawing side: start and stop, fog from the map, the
// renderer's surface lists and the game's bars drawn with board polygons,
// and the 2D layer's primitives on the 3dfx screen bitmap. Board state is
// cached (mode, texel-unit selector, constant colour, dither, palette) so a
// run of surfaces of one kind costs only its vertices. Main thread only.
#pragma once

#include <cstdint>

struct bitmap_definition;
struct font_character;
struct point2d;
struct rectangle2d;
struct surface_list;
struct view_data;

// Drawing modes: which combine and blend each kind of primitive uses.
enum : int16_t
{
	_3dfx_mode_constant = 0, // flat colour with constant alpha
	_3dfx_mode_opaque_texture = 1,
	_3dfx_mode_texture = 2, // blended by its own alpha
	_3dfx_mode_faded_texture = 3, // blended by its alpha times the constant alpha
	_3dfx_mode_font = 4, // the constant colour through the texture's alpha
	_3dfx_mode_multiply = 5,
	NUMBER_OF_3DFX_MODES = 6
};

// Where screen vertices are sent: whole floats this far up snap to the
// board's sixteenths of a pixel.
inline constexpr float GLIDE_SNAPPING_BIAS = 786432.0f;

bool initialize_3dfx_rasterizer(void);
void initialize_3dfx_rasterizer_for_new_map(void);
void dispose_3dfx_rasterizer(void);
bool rasterizer_3dfx_initialized(void);
void render_3dfx_view(view_data *view, surface_list *surfaces);

void draw_3dfx_character(bitmap_definition *destination, font_character *character, uint32_t color, int16_t x,
	int16_t y, int16_t u_offset, int16_t v_offset, int16_t width, int16_t height);
void draw_3dfx_line(bitmap_definition *destination, uint32_t color, const point2d *from, const point2d *to);
void fill_3dfx_rectangle(
	bitmap_definition *destination, uint32_t color, int16_t left, int16_t right, int16_t top, int16_t bottom);
void draw_3dfx_bitmap(bitmap_definition *destination, bitmap_definition *bitmap, const uint16_t *shading_table,
	const rectangle2d *source_rectangle, const point2d *destination_point, uint16_t transparency);
void fill_3dfx_polygon(bitmap_definition *destination, uint32_t color, const point2d *points, int16_t count);

void set_3dfx_mode(int16_t mode, int16_t selector);
void set_3dfx_constant_color(uint32_t color);
void set_3dfx_dither_mode(int32_t mode);
void set_3dfx_palette(const uint16_t *shading_table);
// The constant alpha of a 16-bit transparency (0 opaque), in the top byte.
uint32_t glide_transparency_alpha(uint16_t transparency);
// A sprite's texture range along one side after clipping `clipped_start` and
// `clipped_end` pixels off a rectangle `size` long; the span runs backward
// when mirrored.
void get_3dfx_sprite_range(int32_t bitmap_side, int32_t hardware_side, bool mirrored, int32_t size,
	int32_t clipped_start, int32_t clipped_end, int32_t *start, int32_t *end);

// The back end offered to the dispatch and its device scan: the game's start-up.
void install_3dfx_back_end(void);
