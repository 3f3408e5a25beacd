// The height painter (tool 2): while the button is held over the mesh it
// raises or lowers the heights under a round or square brush with a soft
// edge, pulls them toward a target elevation, or runs a filter over them (add
// a value, set a value, smooth, add noise).
//
// A stroke works on float copies of the heights, in cells: the committed
// heights are those before the current undo step, the working heights those
// with it, and the filter tool paints weights (0 to 1) that blend each point
// between its committed height and the filtered one, so a filter's strength
// follows the painted weight and never filters its own result again. After
// every step the changed points are written to the mesh; the last stroke can
// be undone and redone over the rectangle it touched.
//
// The painter exists only while tool 2 is the current tool: selecting the tool
// creates it from the mesh, leaving it disposes of it and of its undo.
#pragma once

#include <cstdint>

#include "engine/data/world.h"
#include "scarwick/mesh_tools/painter_brushes.h"
#include "scarwick/document/scarwick_preferences.h"

struct view_data;

enum : int16_t
{
	_height_painter_raise_tool,
	_height_painter_flatten_tool,
	_height_painter_filter_tool,
	NUMBER_OF_HEIGHT_PAINTER_TOOLS
};

enum : int16_t
{
	_filter_elevation_adjustment,
	_filter_absolute_elevation,
	_filter_smooth,
	_filter_noise,
	NUMBER_OF_HEIGHT_PAINTER_FILTERS
};

enum
{
	// The seven values from `raise_rate` on: index `tool` is the active tool's
	// value, index 3 + `filter` the selected filter's parameter.
	NUMBER_OF_HEIGHT_PAINTER_VALUES = 7,
	FIRST_FILTER_VALUE = 3,
	// The smoothing radius is held within these (cells): below 1 the kernel
	// has no points, and the kernel grows with the square of the radius.
	MINIMUM_SMOOTHING_RADIUS = 1,
	MAXIMUM_SMOOTHING_RADIUS = 32
};

// The Height Painter Preferences dialog: dialog 151 and its controls.
enum : int16_t
{
	HEIGHT_PAINTER_PREFERENCES_DIALOG_ID = 151,
	HEIGHT_PAINTER_BRUSH_TYPE_ITEM = 1044,
	HEIGHT_PAINTER_TOOL_ITEM = 1045,
	HEIGHT_PAINTER_FILTER_ITEM = 1046,
	HEIGHT_PAINTER_TOOL_VALUE_ITEM = 1047,
	HEIGHT_PAINTER_FILTER_VALUE_ITEM = 1048,
	HEIGHT_PAINTER_RADIUS_ITEM = 1049,
	HEIGHT_PAINTER_FEATHER_ITEM = 1050,
	HEIGHT_PAINTER_TOOL_VALUE_LABEL_ITEM = 1051,
	HEIGHT_PAINTER_FILTER_VALUE_LABEL_ITEM = 1052,
	HEIGHT_PAINTER_FILTER_LABEL_ITEM = 1053
};

// Keys the painter reads besides the function keys (Windows virtual keys).
enum : uint8_t
{
	// The codes that lower and raise the active tool's value. No key of a
	// standard layout delivers 61, so Page Down and Page Up carry the two
	// commands as well.
	_height_painter_key_lower_value = 45,
	_height_painter_key_raise_value = 61,
	_height_painter_key_page_down = 0x22,
	_height_painter_key_page_up = 0x21,
	_height_painter_key_delete = 0x2E,
	_height_painter_key_f1 = 0x70,
	_height_painter_key_open_bracket = 219,
	_height_painter_key_close_bracket = 221
};

void default_height_painter_preferences(height_painter_preferences *preferences);
// The brush type, tool and filter are in range, the radius is above 0, the
// feather at least 0 and every value a finite number.
bool height_painter_preferences_are_valid(const height_painter_preferences *preferences);
// One of the seven values (raise rate .. noise) by its index.
float *get_height_painter_value(height_painter_preferences *preferences, int16_t index);

// False (nothing allocated) when memory ran out.
bool initialize_height_painter(void);
void dispose_height_painter(void);
bool height_painter_is_active(void);

// Ignored while painting. A null or invalid block installs the defaults;
// otherwise the block is taken with the radius and feather held to
// MAXIMUM_PAINTER_BRUSH_EXTENT and the smoothing radius to its range. With the
// filter tool the next stroke starts a new undo step.
void set_height_painter_preferences(const height_painter_preferences *preferences);
void get_height_painter_preferences(height_painter_preferences *preferences);

// A press or drag step over the mesh: a stroke step at the point (world
// units) and the mouse tick halved; the document is changed.
void height_painter_mouse(bool lower, const world_point2d *point, uint32_t mouse_tick);
// One stroke step at (x, y) in cells at tick (1/30 s).
void height_painter_stroke(bool lower, float x, float y, int32_t tick);
void height_painter_end_stroke(void);
void height_painter_undo(void);
// 0 nothing to undo, 1 undo possible (painting or done), 2 undone.
int16_t height_painter_undo_state(void);
// The upper-cased key code and the raw virtual key of a key press.
void height_painter_key(uint8_t key, uint8_t raw_key);
void draw_height_painter_brush(const view_data *view);
// The Tool Preferences... dialog of tool 2; true on OK.
bool run_height_painter_preferences_dialog(void);

// The dialog's steps, run by its controls while it is open.
void height_painter_dialog_tool_changed(void *dialog);
void height_painter_dialog_filter_changed(void *dialog);
void height_painter_dialog_ok(void *dialog);

// The painter's state, for the tests and the map check tool.
struct height_painter_state
{
	int16_t state;
	int32_t last_tick;
	rectangle2d dirty_bounds;
	int16_t mesh_width, mesh_height;
	const float *committed_heights;
	const float *weights;
	const float *working_heights;
};
height_painter_state get_height_painter_state(void);
// The mesh height a painter value is written as: value x 512 truncated toward
// zero, held to the 16-bit range.
int16_t height_painter_mesh_height(float value);
