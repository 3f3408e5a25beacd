// The Direct3D back end's drawing: start and stop, fog from the map, scenes,
// the renderer's surface lists drawn with the device, the interface bars, the
// 2D operations of the dispatch on its screen, locking and reading back the
// frame, and presenting it. Main thread only.
#pragma once

#include <cstdint>

struct bitmap_definition;
struct font_character;
struct point2d;
struct rectangle2d;
struct surface_list;
struct view_data;

enum : int16_t
{
	_direct3d_render_texture = 0,
	_direct3d_render_color = 1,
	_direct3d_render_texture_color = 2
};

enum : int16_t
{
	_inside_render_begin = 0,
	_outside_render_begin = 1
};

bool initialize_direct3d_rasterizer(void);
void initialize_direct3d_rasterizer_for_new_map(void);
void dispose_direct3d_rasterizer(void);
bool direct3d_rasterizer_initialized(void);

void begin_direct3d_scene(void);
void end_direct3d_scene(void);
void render_direct3d_view(view_data *view, surface_list *surfaces);

bitmap_definition *get_direct3d_screen_bitmap(const rectangle2d *rectangle);
bitmap_definition *lock_direct3d_screen(const rectangle2d *rectangle);
void unlock_direct3d_screen(void);
void copy_direct3d_screen_to_bitmap(const rectangle2d *rectangle, bitmap_definition *destination);
void swap_direct3d_screen(void);

void draw_direct3d_character(bitmap_definition *destination, font_character *character, uint32_t color, int16_t x,
	int16_t y, int16_t u_offset, int16_t v_offset, int16_t width, int16_t height);
void draw_direct3d_line(bitmap_definition *destination, uint32_t color, const point2d *from, const point2d *to);
void fill_direct3d_rectangle(
	bitmap_definition *destination, uint32_t color, int16_t left, int16_t right, int16_t top, int16_t bottom);
void copy_bitmap_to_direct3d(bitmap_definition *destination, bitmap_definition *source, const uint16_t *shading_table,
	const rectangle2d *source_rectangle, const point2d *destination_point, uint16_t transparency);
void fill_direct3d_polygon(bitmap_definition *destination, uint32_t color, const point2d *points, int16_t count);

void restore_direct3d_surfaces(void);
void set_direct3d_suspended(bool suspended);
bool direct3d_suspended(void);
void set_direct3d_render_mode(int16_t mode);
void set_direct3d_filtering(bool on);

// The vertex alpha of a 16-bit transparency (0 opaque).
uint8_t direct3d_transparency_alpha(uint16_t transparency);
// The u range of a sprite: its start and end as 16-bit fractions of the
// texture, after `clipped_left` and `clipped_right` pixels of a rectangle
// `width` wide are cut off.
void get_direct3d_sprite_range(int32_t bitmap_side, int32_t hardware_side, bool reversed, int32_t size,
	int32_t clipped_start, int32_t clipped_end, int32_t *start, int32_t *end);

// The back end offered to the dispatch and the device scan: the game's start-up.
void install_direct3d_back_end(void);
