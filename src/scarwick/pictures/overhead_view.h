// The overhead view: the whole map seen from above, mirrored left to right
// (the leftmost column shows the map's highest x), at a zoom of overhead
// pixels per 64 world units chosen from the desktop's size. This module keeps
// the zoom, the colours, the map action point list and the selection drag,
// turns overhead pixels into world points and back, builds the landscape's
// tiles and tells a painter what to draw over them. The window that shows it
// (WinScarwick/overhead_window) installs its procedures here.
#pragma once

#include <cstdint>

#include "engine/data/world.h"

enum
{
	OVERHEAD_TILE_TEXELS = 256,
	OVERHEAD_TILE_CELLS = 32,
	// World units per overhead pixel at zoom 1.
	OVERHEAD_WORLD_SHIFT = 6,
	// The desktop height left to the 3D view's frame.
	OVERHEAD_RESERVED_DESKTOP_HEIGHT = 480,
	MAXIMUM_OVERHEAD_MAP_ACTION_POINTS = 128,
	// Lengths of the observer's facing line, in overhead pixels.
	OVERHEAD_FACING_LINE_LENGTH = 7
};

// Window-system colour values: 0x00BBGGRR.
enum : uint32_t
{
	DEFAULT_OVERHEAD_OBSERVER_COLOR = 0x00FFFF,
	DEFAULT_OVERHEAD_POINT_COLOR = 0xFFB000,
	OVERHEAD_FRIENDLY_UNIT_COLOR = 0x00FF00,
	OVERHEAD_ENEMY_UNIT_COLOR = 0x0000FF,
	OVERHEAD_INNER_RADIUS_COLOR = 0xB00000,
	OVERHEAD_OUTER_RADIUS_COLOR = 0xFFB000,
	OVERHEAD_RUBBER_BAND_COLOR = 0x00FFFF
};

struct overhead_zoom_range
{
	float base, minimum, maximum;
};
// The zoom a map starts with and its limits: the smaller of the desktop's
// width over the map's and its height less 480 over the map's (0.1 when that
// is not above 0), an eighth of it and four times it.
overhead_zoom_range compute_overhead_zoom_range(
	int32_t desktop_width, int32_t desktop_height, int32_t tiles_across, int32_t tiles_down);

// What the window does for the view; without one the zoom is still kept.
struct overhead_window_procedures
{
	// The desktop's size in pixels.
	void (*get_desktop_size)(int32_t *width, int32_t *height);
	// A new tile buffer for a new map.
	void (*prepare_for_map)(void);
	// The zoom changed: resize to the picture and render it again.
	void (*zoom_changed)(void);
	// Draw the overlays again and show them.
	void (*redraw)(void);
};
void install_overhead_window_procedures(const overhead_window_procedures *procedures);

// Start-up: the menu reads the zoom from here.
void initialize_overhead_view(void);
// A map opened: zoom 0, then the map's starting zoom and limits.
void initialize_overhead_view_for_map(void);

float get_overhead_zoom(void);
// False while no map has set the limits.
bool get_overhead_zoom_limits(float *zoom, float *minimum, float *maximum);
// A different zoom is stored and the window resized and rendered.
void set_overhead_zoom(float zoom);
// Zoom In and Zoom Out: twice or half the zoom, kept within the limits (the
// minimum tested first).
void zoom_overhead_in(void);
void zoom_overhead_out(void);
// The size of one landscape tile on the overhead (zoom x 256, truncated).
int32_t get_overhead_tile_size(void);
// The picture's size: the map's tiles times the tile size.
void get_overhead_picture_size(int32_t *width, int32_t *height);

// Mapping ----------------------------------------------------------------------------

struct overhead_point
{
	int32_t x, y;
};
overhead_point overhead_point_from_world(int32_t x, int32_t y);
world_point2d world_point_from_overhead(int32_t x, int32_t y);
// The cell column and row a pixel shows (not clamped).
int32_t overhead_cell_column(int32_t x);
int32_t overhead_cell_row(int32_t y);

// Colours ----------------------------------------------------------------------------

uint32_t get_overhead_observer_color(void);
uint32_t get_overhead_point_color(void);
void set_overhead_observer_color(uint32_t color);
void set_overhead_point_color(uint32_t color);

// The map action point list ----------------------------------------------------------

void empty_overhead_map_action_points(void);
void set_overhead_map_action_points_joined(bool joined);
// The point's index, or NONE once the list holds 128.
int16_t add_overhead_map_action_point(int32_t x, int32_t y);
int16_t get_overhead_map_action_point_count(void);

// The landscape ----------------------------------------------------------------------

// The landscape tile drawn at row i, column j of the overhead.
int32_t get_overhead_tile_index(int32_t row, int32_t column);
// The tile's 256 x 256 colours (5-5-5) through the landscape's brightest
// shading table under the tile's light, each row reversed. A tile that is missing or not a 256 x
// 256 8-bit bitmap is reported and comes out black (false).
bool build_overhead_tile(int32_t tile_index, uint16_t *pixels);
// A 5-5-5 colour under a light of 0 (dark) to 255 (fully lit).
uint16_t lit_overhead_color(uint16_t color, uint8_t light);
// True when the map's pictures changed (an import, a lighting, a painter)
// since the landscape was last drawn; the window draws it again then.
bool overhead_landscape_is_stale(void);
void note_overhead_landscape_drawn(void);

// Drawing ----------------------------------------------------------------------------

// What the overlays are drawn with; colours are window-system values.
struct overhead_painter
{
	// A circle of radius r: an ellipse in the square (x - r, y - r, 2r, 2r),
	// outlined in the pen, filled with the brush unless `filled` is false.
	void (*circle)(void *context, int32_t x, int32_t y, int32_t r, uint32_t color, bool filled);
	void (*line)(void *context, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color);
	// A 2 x 2 square whose top-left pixel is the point.
	void (*square)(void *context, int32_t x, int32_t y, uint32_t color);
	// A one-pixel frame between two corners.
	void (*frame)(void *context, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color);
};
// Draws the units, the active tool's markers, the observer and the rubber
// band; nothing while the editor's preferences are not loaded.
void draw_overhead_overlays(const overhead_painter *painter, void *context);

// The radii of a sound source's ambient sound definition, answered by the
// sound module once it is built; until then sound sources show no radii.
typedef bool (*overhead_sound_radii_procedure)(int16_t definition_index, int32_t *inner, int32_t *outer);
void set_overhead_sound_radii_procedure(overhead_sound_radii_procedure procedure);

// The pointer ------------------------------------------------------------------------

// A press: with Shift and the Select Vertex or Select Cell tool a drag
// starts (true: the window keeps the pointer); without Shift the observer
// moves to look at the point.
bool overhead_mouse_down(int32_t x, int32_t y, uint32_t modifiers);
// While dragging: the vertices of the cells under the rectangle from the
// press are selected (without Shift, the selection is cleared first).
void overhead_mouse_move(int32_t x, int32_t y, uint32_t modifiers);
void overhead_mouse_up(void);
bool overhead_drag_is_active(void);
