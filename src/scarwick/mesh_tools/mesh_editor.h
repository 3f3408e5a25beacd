// The mesh editor: pointer and key input over the 3D view turned into the
// active tool's actions. Each press, drag step and double click asks the
// renderer's picking what lies under the pointer (with the kinds the tool
// cares about) and hands the hit to the tool; the two frame hooks set the
// view's drawing flags before the scene and draw the editor's overlays after
// it. `mesh_tool_table` lists the sixteen tools with their palettes.
//
// A press becomes a drag only when the button is still held 5 editor ticks
// later (10 after a press on a model), so a quick click never drags.
#pragma once

#include <cstdint>

#include "engine/data/world.h"
#include "scarwick/mesh_tools/terrain_utils.h"

struct view_data;

enum
{
	MESH_EDITOR_DRAG_DELAY = 5,
	// A press on a model waits this much longer.
	MESH_EDITOR_MODEL_DRAG_DELAY = 5,
	MESH_EDITOR_HOVER_PERIOD = 16,
	// World units one pixel of vertical drag raises the selection by.
	MESH_EDITOR_RAISE_PER_PIXEL = 10,
	MESH_EDITOR_KEY_RAISE = 10
};

enum : int16_t
{
	_drag_mode_none,
	_drag_mode_rubber_band,
	_drag_mode_turning,
	_drag_mode_moving
};

// Windows virtual keys the editor reads.
enum : uint8_t
{
	_editor_key_space = 0x20,
	_editor_key_left = 0x25,
	_editor_key_up = 0x26,
	_editor_key_right = 0x27,
	_editor_key_down = 0x28,
	_editor_key_delete = 0x2E,
	_editor_key_h = 0x48,
	_editor_key_l = 0x4C,
	_editor_key_numeric_pad_0 = 0x60,
	_editor_key_grave = 0xC0
};

struct mesh_tool
{
	int16_t marker_type;
	int16_t reserved;
	void *popup; // the tool's palette box in the scenery window
	int16_t palette_number;
	int16_t palette_selection; // 1-based; NONE until one is chosen
};

// Start-up: installs the editor's routes (input, tools, frame hooks).
void initialize_mesh_editor(void);
// Takes the routes and marker rows of the start-up away again (the editor's
// exit).
void dispose_mesh_editor(void);
// When a map opens: a cleared selection sized for it, tool 0, no drag.
void initialize_mesh_editor_for_new_map(void);
// Leaving the map: its selection is freed and any drag ends.
void dispose_mesh_editor_for_map(void);

void mesh_editor_mouse_down(uint32_t tick, uint32_t modifiers, int16_t x, int16_t y);
void mesh_editor_mouse_drag(uint32_t modifiers, int16_t x, int16_t y);
void mesh_editor_mouse_up(uint32_t modifiers);
void mesh_editor_double_click(uint32_t modifiers, int16_t x, int16_t y);
void mesh_editor_key_down(uint8_t key, uint8_t raw_key, uint32_t modifiers);
void mesh_editor_idle(void);
void mesh_editor_prepare_render(view_data *view);
void mesh_editor_draw_overlays(view_data *view);

void mesh_editor_begin_drag(int16_t x, int16_t y, const world_point2d *world_point, uint32_t tick);
// Any drag under way ends (switching tools).
void mesh_editor_end_drag(void);

// The kinds a press picks for the tool (the Map Actions tool by its mode).
int32_t get_mesh_tool_pick_mask(int16_t tool);

// The state of the drag, for the overlays and tests.
struct mesh_editor_drag_state
{
	int16_t press_x, press_y;
	world_point2d world_point;
	angle facing;
	uint32_t deadline;
	bool dragging;
	bool vertical_drag;
	int16_t drag_mode;
	bool pressed_on_vertex;
	bool button_down;
};
mesh_editor_drag_state get_mesh_editor_drag_state(void);
// The object drawn highlighted under the pointer, or NONE.
int16_t get_highlighted_object(void);

// Where the editor reads the clock and the pointer; tests give their own.
struct mesh_editor_input_sources
{
	uint32_t (*tick)(void);
	void (*pointer)(int16_t *x, int16_t *y);
};
void set_mesh_editor_input_sources(const mesh_editor_input_sources *sources);
// The pointer in the main window's client coordinates, from those sources.
void get_mesh_editor_pointer(int16_t *x, int16_t *y);

// The tool table.
int16_t get_mesh_tool_marker_type(int16_t tool);
int16_t get_mesh_tool_palette_number(int16_t tool);
void *get_mesh_tool_popup(int16_t tool);
void set_mesh_tool_popup(int16_t tool, void *popup);
int16_t get_mesh_tool_palette_selection(int16_t tool);
void set_mesh_tool_palette_selection(int16_t tool, int16_t n);
int16_t find_mesh_tool_by_popup(const void *popup);
// How the palette boxes show a selection; the window shell installs it.
void set_mesh_tool_popup_selector(void (*selector)(void *popup, int16_t item));
