// The Rendition back end of the hardware dispatch: it starts the board in the
// screen's mode with a double-buffered display surface, gives the program the
// back buffer to draw in, writes the interface bars into it, shows finished
// frames, and offers its device to the screen's device scan. The drawing is
// render_rendition; the textures utilities_rendition; the board's work
// rlframe; the libraries and the error handling internal_rendition.
#pragma once

#include <cstdint>

#include "platform/platform_rendition_board.h"

struct bitmap_definition;
struct cache_surface;
struct dialog_rasterization;
struct rectangle2d;
struct rendition_frame;
struct rendition_landscape_entry;

// The back end's state (one instance).
struct rendition_globals_data
{
	rendition_frame *frame;
	vl_surface display_surface;
	int32_t display_line_bytes;
	cache_surface *current_texture;
	// What the drawing context was last set to.
	uint8_t source_format, source_function, source_filter, chroma_key, transparency_rejection, blending;
	uint32_t foreground_color;
	rendition_landscape_entry *landscape_surfaces;
	uint16_t landscape_used, landscape_next;
	cache_surface *font_surface;
	bool started;
};
extern rendition_globals_data Red;

void initialize_rendition_rasterizer(void);
void dispose_rendition_rasterizer(void);
bool rendition_rasterizer_started(void);
bitmap_definition *get_rendition_screen_bitmap(const rectangle2d *rectangle);
bitmap_definition *lock_rendition_back_buffer(const rectangle2d *rectangle);
void unlock_rendition_back_buffer(void);
void copy_rendition_screen_to_bitmap(const rectangle2d *rectangle, bitmap_definition *bitmap);
void swap_rendition_buffers(void);
void end_rendition_frame(void);
int32_t upload_rendition_status_bar(dialog_rasterization *rasterization);
int32_t upload_rendition_control_bar(dialog_rasterization *rasterization);
v_context rendition_context(void);
// The bars written again over a frame's scene, while they are shown.
void write_rendition_bars(void);
// The opaque 16-bit surface format of this screen: 565, or 555 on a 555 screen.
int32_t rendition_color_format(void);

// The device scan's part: the Rendition device, listed when the board layer
// starts (the log says why not).
void enumerate_rendition_devices(void);
// The back end offered to the dispatch and the device scan: the game's start-up.
void install_rendition_back_end(void);
