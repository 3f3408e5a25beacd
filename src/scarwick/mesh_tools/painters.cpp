/*
 * Connects the height and terrain painters to the preferences and to the menu's undo query, and
 * passes the undo command to the painter whose tool is current. initialize_painters has to run
 * before either connection works.
 */
#include "scarwick/mesh_tools/painters.h"

#include "scarwick/document/commands.h"
#include "scarwick/mesh_tools/height_painter.h"
#include "scarwick/document/scarwick_preferences.h"
#include "scarwick/mesh_tools/terrain_painter.h"
#include "scarwick/mesh_tools/terrain_utils.h"

namespace
{
const painter_preferences_procedures painter_procedures = {
	set_height_painter_preferences, set_terrain_painter_preferences};
}

void initialize_painters(void)
{
	install_painter_preferences_procedures(&painter_procedures);
	get_menu_state_queries()->painter_can_undo = painter_can_undo;
}

bool painter_can_undo(int16_t tool)
{
	// The painter must be active as well as hold a nonzero undo state; other tools report false.
	if (tool == _mesh_tool_height_painter) return height_painter_is_active() && height_painter_undo_state() != 0;
	if (tool == _mesh_tool_terrain_painting) return terrain_painter_is_active() && terrain_painter_undo_state() != 0;
	return false;
}

void painter_undo_command(void)
{
	int16_t tool = get_current_mesh_tool();
	// With another tool current, or its painter inactive, the command does nothing.
	if (tool == _mesh_tool_height_painter && height_painter_is_active()) height_painter_undo();
	if (tool == _mesh_tool_terrain_painting && terrain_painter_is_active()) terrain_painter_undo();
}
