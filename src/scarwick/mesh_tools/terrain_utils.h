// The mesh editor's current tool, and the view preferences that switch with
// it: changing the tool ends what the old tool was doing (selections, drags),
// sets the view the new tool works in and shows the windows it needs.
#pragma once

#include <cstdint>

struct view_preferences;

enum
{
	NUMBER_OF_MESH_TOOLS = 16,
	// The tool palette's buttons: 23 x 20 pixels, four to a row.
	TOOL_PALETTE_BUTTON_WIDTH = 23,
	TOOL_PALETTE_BUTTON_HEIGHT = 20,
	TOOL_PALETTE_COLUMNS = 4
};

enum : int16_t
{
	_mesh_tool_preview,
	_mesh_tool_select_vertex,
	_mesh_tool_height_painter,
	_mesh_tool_select_cell,
	_mesh_tool_submesh,
	_mesh_tool_place_scenery,
	_mesh_tool_place_model,
	_mesh_tool_place_unit,
	_mesh_tool_place_observer,
	_mesh_tool_terrain_painting,
	_mesh_tool_place_projectile,
	_mesh_tool_place_sound_source,
	_mesh_tool_map_actions,
	_mesh_tool_place_local_projectile_group,
	_mesh_tool_place_model_animation,
	_mesh_tool_reflection_painting
};

int16_t get_current_mesh_tool(void);
void set_current_mesh_tool(int16_t tool);
void reset_current_mesh_tool(void);
// 15 (and nothing done) for a point beyond the fifteen buttons.
int16_t select_tool_at_palette_point(int32_t x, int32_t y);
void reset_view_preferences_for_tool(void);
// The defaults the tool's view starts with.
view_preferences get_tool_view_preferences(int16_t tool);
bool edit_current_tool_marker_palette(void);
bool current_tool_has_preferences(void);
bool run_tool_preferences_dialog(void);

// What switching tools does to the parts that are not in this module: the
// painters and the object, model and placement selections. Each part
// installs its procedures when it starts; a missing one is skipped.
struct tool_change_procedures
{
	void (*deselect_all)(void);
	void (*leave_tool)(int16_t tool);
	void (*enter_tool)(int16_t tool);
};
void install_tool_change_procedures(const tool_change_procedures *procedures);

// Terrain types --------------------------------------------------------------------
//
// Every cell's two triangles carry a terrain type 0 to 15 (triangle A in bits
// 4 to 7 of the cell's flags, B in bits 0 to 3). Types 12 and 13 are unused
// and cannot be chosen; the colours and overlay values are the engine's
// (engine/graphics/editor_services.h). The current type is what the terrain
// painter paints; it survives tool and map changes.

enum
{
	TERRAIN_TYPE_NAME_LENGTH = 20,
	DEFAULT_TERRAIN_TYPE = 6 // grass
};

// A type above 15 is fatal.
const char *get_terrain_type_name(int16_t terrain_type);
bool terrain_type_is_selectable(int16_t terrain_type);
int32_t get_current_terrain_type(void);
// Stored without any check: a type that cannot be chosen makes the painter
// write nothing until a selectable one is chosen.
void set_current_terrain_type(int32_t terrain_type);
bool current_terrain_type_is_selectable(void);
