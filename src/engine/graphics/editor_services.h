// What the engine reads of the editor that hosts it: its view preferences and
// terrain colours, and the editor's screen layer, through which the screen module
// draws into the window surface and shows it.
//
// The screen layer lives over platform/platform_screen: the surface is that
// layer's 640 x 416 buffer of 5-5-5 pixels, and a frame reaches the editor's
// main window through its present hook (which only counts frames until the
// window shell installs one).
#pragma once

#include <cstdint>

// The window and instance handles live with the core library, which owns the
// message boxes and file dialogs they parent.
#include "cseries/core_hooks.h"

struct bitmap_definition;
struct rectangle2d;
struct rgb_color;

enum
{
	EDITOR_VIEW_WIDTH = 640,
	EDITOR_VIEW_HEIGHT = 416
};

// Readies the window surface; the screen's start-up calls it first.
void initialize_screen_bitmap(void);
// Always 0 (success): the surface does not depend on the mode.
int16_t allocate_drawing_buffers(int16_t device_index, int16_t mode_index);
void dispose_drawing_buffers(void);
// Fills the screen's off-screen bitmap record with the surface (640 x 416,
// 1280 bytes per row, 16-bit 5-5-5, its row table rebuilt) and returns it.
// `flag` must be false; the rectangle is ignored.
bitmap_definition *get_screen_bitmap(bool flag, const rectangle2d *rectangle);
void release_screen_bitmap(bitmap_definition *bitmap);
// Shows the whole surface in the main window; all four arguments are ignored.
void copy_screen_bitmap_to_window(const bitmap_definition *source, const bitmap_definition *destination,
	const rectangle2d *source_rectangle, const rectangle2d *destination_rectangle);
void redraw_overhead_window(void);
void select_rasterizer(int16_t rasterizer_code);
void set_screen_window_paused(bool inactive);
void show_tool_windows(void);
void hide_tool_windows(void);

// What the screen layer was asked to do so far.
struct editor_screen_state
{
	bool surface_ready;
	uint32_t drawing_buffer_allocations;
	uint32_t drawing_buffer_disposals;
	int16_t selected_rasterizer_code; // NONE until one is selected
};
editor_screen_state get_editor_screen_state(void);

// The editor's view switches, which the renderer's hooks read. Until the
// editor's tools edit them they hold the Preview tool's defaults.
struct view_preferences
{
	int16_t wireframe_mode; // -1 none
	int32_t show_media;
	int32_t show_objects;
	int32_t show_models;
	// 0: every landscape block is drawn at full subdivision.
	int32_t reduced_lod;
};
view_preferences *get_view_preferences(void);

// The editor's terrain types: the colour and overlay opacity of each type's
// tint in the terrain-filled wireframe (0 opacity: not drawn). A type above
// 15 is fatal.
enum
{
	NUMBER_OF_TERRAIN_TYPES = 16
};
const rgb_color *get_terrain_type_color(int16_t terrain_type);
uint16_t get_terrain_type_overlay_opacity(int16_t terrain_type);
