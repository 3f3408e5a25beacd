// The graphics device: an off-screen drawing target in the graphics card (or
// Mesa's software OpenGL where there is no card), driven with pre-transformed
// vertices the way the hardware back ends describe their drawing: triangle
// fans and lines in screen pixels with a reciprocal w, one texture stage that
// takes the texture, the vertex colour or their product, alpha blending,
// point or linear filtering and exponential fog. Textures hold 16-bit pixels
// (565, 555, 1555 or 4444). The frame is read back as 16-bit screen pixels.
// OpenGL through EGL lives behind this header only; main thread only.
#pragma once

#include <cstdint>

enum : int16_t
{
	_device_pixel_565 = 1,
	_device_pixel_555 = 2,
	_device_pixel_1555 = 3,
	_device_pixel_4444 = 4
};

enum : int16_t
{
	_device_combine_texture = 0, // texel colour and alpha
	_device_combine_color = 1, // vertex colour and alpha, no texture
	_device_combine_modulate = 2 // texel × vertex colour, both channels
};

enum
{
	MAXIMUM_DEVICE_DESCRIPTION_SIZE = 128,
	MAXIMUM_DEVICE_SIDE = 2048
};

// One pre-transformed vertex: screen pixels, z in 0..1, the reciprocal of the
// view depth (which gives perspective to the texture), colour 0xAARRGGBB and
// texture coordinates 0..1 of the texture's whole size.
struct device_vertex
{
	float x, y, z, rhw;
	uint32_t diffuse;
	float u, v;
};

// Whether this machine can open a device: a context is made and dropped. The
// renderer's name goes to `description`; without one, the reason does.
bool probe_graphics_device(char *description, int32_t description_size);

// Opens the device with a frame of the size given (at most
// MAXIMUM_DEVICE_SIDE a side); false (the reason in `error`) when it cannot.
// A second open with the device open closes the first frame and makes anew.
bool open_graphics_device(int16_t width, int16_t height, char *error, int32_t error_size);
void close_graphics_device(void);
bool graphics_device_is_open(void);
int16_t get_graphics_device_width(void);
int16_t get_graphics_device_height(void);

// Textures: a handle above 0, or 0 when the sides are not 1..MAXIMUM_DEVICE_SIDE
// or the device is out of memory. Loading takes width × height pixels of the
// texture's type, rows `bytes_per_row` apart.
int32_t new_device_texture(int16_t width, int16_t height, int16_t pixel_type);
bool load_device_texture(int32_t texture, const uint16_t *pixels, int32_t bytes_per_row);
void delete_device_texture(int32_t texture);
// 0 selects no texture.
void select_device_texture(int32_t texture);
int32_t get_device_texture_count(void);

void set_device_combine(int16_t combine);
void set_device_blending(bool on);
void set_device_filtering(bool linear);
// Exponential fog over the view depth (1 / rhw) toward the colour 0x00RRGGBB.
void set_device_fog(bool on, uint32_t color, float density);

void clear_graphics_device(uint32_t color);
void draw_device_triangle_fan(const device_vertex *vertices, int32_t count);
void draw_device_lines(const device_vertex *vertices, int32_t count);

// The brightness ramp the frame is read through: 256 entries of 16 bits per
// channel level (entry i scales level i); null for none.
void set_device_gamma_ramp(const uint16_t *ramp);

// The rectangle of the frame as 16-bit pixels (565 when `as_565`, else 555),
// rows `bytes_per_row` apart; false when the rectangle leaves the frame.
bool read_graphics_device_pixels(
	int16_t left, int16_t top, int16_t width, int16_t height, uint16_t *pixels, int32_t bytes_per_row, bool as_565);
// Writes 16-bit pixels into the frame (what a locked screen drew).
bool write_graphics_device_pixels(int16_t left, int16_t top, int16_t width, int16_t height, const uint16_t *pixels,
	int32_t bytes_per_row, bool as_565);
// Waits until everything drawn so far is in the frame.
void finish_graphics_device(void);
