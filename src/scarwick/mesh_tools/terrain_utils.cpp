/*
 * Holds the mesh editor's current tool and the current terrain type, and carries out a change of
 * tool. set_current_mesh_tool is the centre: it drops the selection, lets the installed procedures
 * and the old painter finish, builds the new painter, then brings the view, the windows and the
 * menus in line. The palette click and the reset both go through it, so the same order holds for
 * them. The terrain type sits in the same state block, but a tool change doesn't touch it, and the
 * terrain painter reads it from here.
 */
#include "scarwick/mesh_tools/terrain_utils.h"

#include "cseries/cseries.h"
#include "engine/graphics/editor_services.h"
#include "engine/map/mesh.h"
#include "scarwick/document/commands.h"
#include "scarwick/mesh_tools/height_painter.h"
#include "scarwick/map_action_editing/map_actions_window.h"
#include "scarwick/document/list_controls.h"
#include "scarwick/objects/editor_markers.h"
#include "scarwick/objects/marker_palette.h"
#include "scarwick/mesh_tools/mesh_editor.h"
#include "scarwick/mesh_tools/mesh_selection.h"
#include "scarwick/document/scarwick_preferences.h"
#include "scarwick/mesh_tools/terrain_painter.h"
#include "scarwick/scarwick_shell.h"
#include "scarwick/screen_layer.h"

namespace
{
struct terrain_utils_globals_data
{
	int16_t current_tool = _mesh_tool_preview;
	tool_change_procedures procedures = {};
	int32_t current_terrain_type = DEFAULT_TERRAIN_TYPE;
};

// Indexed by terrain type. A row holds at most 19 characters and the terminator, so a longer name
// doesn't compile.
constexpr char terrain_type_names[NUMBER_OF_TERRAIN_TYPES][TERRAIN_TYPE_NAME_LENGTH] = {"dwarf-depth media",
	"human-depth media", "giant-depth media", "deep media", "sloped", "steep", "grass", "desert", "rocky", "marsh",
	"snow", "forest", "unused", "unused", "walking impassable", "flying impassable"};

terrain_utils_globals_data terrain_utils_globals;

// Wireframe, media, objects, models, reduced level of detail.
constexpr view_preferences tool_view_preferences[NUMBER_OF_MESH_TOOLS] = {
	{-1, 1, 1, 1, 1}, // preview
	{0, 0, 0, 0, 0}, // select vertex
	{-1, 0, 1, 1, 0}, // height painter
	{1, 0, 0, 0, 0}, // select cell
	{2, 1, 1, 1, 1}, // submesh
	{-1, 0, 1, 1, 1}, // place scenery
	{1, 1, 1, 1, 0}, // place model
	{-1, 0, 1, 1, 1}, // place unit
	{-1, 0, 1, 1, 1}, // place observer
	{3, 0, 0, 1, 0}, // terrain painting
	{-1, 0, 1, 1, 1}, // place projectile
	{-1, 0, 1, 1, 1}, // place sound source
	{-1, 1, 1, 1, 1}, // map actions
	{-1, 0, 1, 1, 1}, // place local projectile group
	{1, 1, 1, 1, 0}, // place model animation
	{7, 1, 0, 1, 0}, // reflection painting
};

// Types 12 and 13 pass here, since they have names though they can't be chosen.
void check_terrain_type(int32_t terrain_type)
{
	vassert(terrain_type >= 0 && terrain_type < NUMBER_OF_TERRAIN_TYPES,
		bounded_sprintf(
			temporary_text, "terrain type #%d not in (0,%d]", int(terrain_type), int(NUMBER_OF_TERRAIN_TYPES)));
}

// A painter that cannot be had stops the editor, as exhausted memory does
// everywhere.
void enter_painter_tool(int16_t tool)
{
	// Without a map there is nothing to paint; the map's opening chooses
	// the Preview tool again.
	if (!mesh_is_loaded()) return;
	// May be null; the terrain painter then gets a null block and takes its defaults.
	const scarwick_preferences *preferences = get_scarwick_preferences();
	if (tool == _mesh_tool_height_painter)
	{
		bool created = initialize_height_painter();
		assertion(created);
		set_height_painter_preferences(preferences ? &preferences->height_painter : nullptr);
	}
	if (tool == _mesh_tool_terrain_painting)
	{
		bool created = initialize_terrain_painter();
		assertion(created);
		set_terrain_painter_preferences(preferences ? &preferences->terrain_painter : nullptr);
	}
}

void check_tool(int16_t tool)
{
	vassert(tool >= 0 && tool < NUMBER_OF_MESH_TOOLS, "tool_index>=0 && tool_index<NUMBER_OF_MESH_TOOLS");
}

// Shown without being activated; hidden when the tool does not use it.
void show_window_for_tool(shell_window window, bool shown)
{
	if (shown)
		show_window_if_hidden(window);
	else
		hide_window_if_visible(window);
}
}

int16_t get_current_mesh_tool(void)
{
	return terrain_utils_globals.current_tool;
}

void set_current_mesh_tool(int16_t tool)
{
	// Checked before anything changes, since the number later indexes tool_view_preferences.
	check_tool(tool);
	const tool_change_procedures &procedures = terrain_utils_globals.procedures;
	int16_t old = terrain_utils_globals.current_tool;
	// Stored before the procedures run, so one that asks for the current tool sees the new one;
	// the old number reaches leave_tool as an argument. reset_view_preferences_for_tool also reads
	// it from here.
	terrain_utils_globals.current_tool = tool;

	clear_mesh_selection();
	if (procedures.deselect_all) procedures.deselect_all();
	if (procedures.leave_tool) procedures.leave_tool(old);
	// The painters live only while their tool is current; choosing the tool
	// again builds a fresh painter, so its undo is lost.
	if (old == _mesh_tool_height_painter) dispose_height_painter();
	// Has to come before enter_painter_tool: when the tool is chosen again while current,
	// initialize_terrain_painter would otherwise find a painter in place and its assertion would
	// fail.
	if (old == _mesh_tool_terrain_painting) dispose_terrain_painter();
	enter_painter_tool(tool);
	if (procedures.enter_tool) procedures.enter_tool(tool);
	// The tool's defaults replace whatever view was set, even when the same tool is chosen again.
	reset_view_preferences_for_tool();

	show_window_if_hidden(_shell_overhead_window);
	if (get_mesh_tool_palette_number(tool) != NONE)
		show_scenery_window();
	else
		hide_window_if_visible(_shell_scenery_window);
	show_window_for_tool(_shell_terrain_window, tool == _mesh_tool_terrain_painting);
	if (tool == _mesh_tool_map_actions)
		refresh_map_actions_window();
	else
		hide_window_if_visible(_shell_map_actions_window);

	mesh_editor_end_drag();
	// Comes last, when the new tool and its painter are in place for the menus to reflect.
	update_menus();
}

void reset_current_mesh_tool(void)
{
	set_current_mesh_tool(_mesh_tool_preview);
}

int16_t select_tool_at_palette_point(int32_t x, int32_t y)
{
	// The point (50, 45) is in column 50 / 23 = 2 and row 45 / 20 = 2, which makes tool 2 + 2 x 4
	// = 10, the projectile tool.
	int32_t column = x / TOOL_PALETTE_BUTTON_WIDTH, row = y / TOOL_PALETTE_BUTTON_HEIGHT;
	int32_t tool = column + row * TOOL_PALETTE_COLUMNS;
	// Negative coordinates need their own test, because -5 / 23 is 0 and would hit the first
	// column. The sixteenth place, tool 15, is refused too, so reflection painting can't be chosen
	// by a click.
	if (x < 0 || y < 0 || column >= TOOL_PALETTE_COLUMNS || tool > _mesh_tool_place_model_animation)
		return _mesh_tool_reflection_painting;
	set_current_mesh_tool(int16_t(tool));
	return int16_t(tool);
}

view_preferences get_tool_view_preferences(int16_t tool)
{
	check_tool(tool);
	return tool_view_preferences[tool];
}

void reset_view_preferences_for_tool(void)
{
	*get_view_preferences() = get_tool_view_preferences(terrain_utils_globals.current_tool);
}

bool edit_current_tool_marker_palette(void)
{
	// A tool without a marker type opens nothing.
	int16_t type = get_mesh_tool_marker_type(terrain_utils_globals.current_tool);
	return type != NONE && edit_marker_palette(type);
}

bool current_tool_has_preferences(void)
{
	switch (terrain_utils_globals.current_tool)
	{
	case _mesh_tool_height_painter:
	case _mesh_tool_place_scenery:
	case _mesh_tool_place_model:
	case _mesh_tool_place_unit:
	case _mesh_tool_place_sound_source:
	case _mesh_tool_place_model_animation: return true;
	default: return false;
	}
}

bool run_tool_preferences_dialog(void)
{
	switch (terrain_utils_globals.current_tool)
	{
	case _mesh_tool_height_painter: return run_height_painter_preferences_dialog();
	// The placing tools' check-box dialogs.
	default: return edit_tool_preferences(terrain_utils_globals.current_tool);
	}
}

void install_tool_change_procedures(const tool_change_procedures *procedures)
{
	// The block is copied, so the caller's may go away; all three procedures are replaced
	// together, and null removes them.
	terrain_utils_globals.procedures = procedures ? *procedures : tool_change_procedures{};
}

// Terrain types --------------------------------------------------------------------

const char *get_terrain_type_name(int16_t terrain_type)
{
	check_terrain_type(terrain_type);
	return terrain_type_names[terrain_type];
}

bool terrain_type_is_selectable(int16_t terrain_type)
{
	return terrain_type >= 0 && terrain_type < NUMBER_OF_TERRAIN_TYPES && terrain_type != 12 && terrain_type != 13;
}

int32_t get_current_terrain_type(void)
{
	return terrain_utils_globals.current_terrain_type;
}

void set_current_terrain_type(int32_t terrain_type)
{
	terrain_utils_globals.current_terrain_type = terrain_type;
}

bool current_terrain_type_is_selectable(void)
{
	int32_t type = terrain_utils_globals.current_terrain_type;
	// The range is tested on the full 32 bits before narrowing: 65542 would become 6 as an int16_t
	// and pass for grass.
	return type >= 0 && type < NUMBER_OF_TERRAIN_TYPES && terrain_type_is_selectable(int16_t(type));
}
