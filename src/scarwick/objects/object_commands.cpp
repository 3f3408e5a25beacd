/*
 * Carries out the object commands by handing them to the selection, connector, marker and model
 * code. Commands that prompt do so before changing anything and return when refused. Those that
 * alter objects directly mark the document changed as their last step, while connector and marker
 * editing are passed on without marking it here.
 */
#include "scarwick/objects/object_commands.h"

#include "engine/camera/observer.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/map/models.h"
#include "scarwick/document/commands.h"
#include "scarwick/objects/connecting.h"
#include "scarwick/objects/edit_marker.h"
#include "scarwick/objects/editor_markers.h"
#include "scarwick/objects/model_placement.h"
#include "scarwick/objects/object_selection.h"
#include "scarwick/document/prompts.h"
#include "scarwick/mesh_tools/terrain_utils.h"
#include "scarwick/scarwick_shell.h"

namespace
{
enum
{
	DEFAULT_ROTATION_DEGREES = 5,
	MAXIMUM_ROTATION_DEGREES = 360
};
}

void duplicate_command(void)
{
	duplicate_selected_objects();
	mark_document_changed();
}

void drop_observer_command(void)
{
	world_point3d point = {0, 0, 0};
	angle facing;
	// Fills x, y and facing only; z stays 0.
	get_observer_position(&point.x, &point.y, &facing);
	place_marker_with_tool(_mesh_tool_place_observer, &point, facing, true);
	mark_document_changed();
}

void set_model_location_command(void)
{
	int16_t model = get_selected_model();
	marker_iterator iterator;
	marker_iterator_new(&iterator, _marker_model, int16_t(NONE), model);
	marker_data *marker = marker_iterator_next(&iterator);
	if (!marker)
	{
		print_debug_message("didn't find marker for model #%d", model);
		return;
	}
	// The prompt edits a copy, so cancelling leaves the marker untouched.
	world_point3d point = marker->location;
	if (!run_location_prompt(&point)) return;
	marker->location = point;
	// The marker already holds the new location, and the model is rebuilt from it.
	delete_model(model);
	new_model_from_marker(marker);
	// The rebuilt model may have another index, so the old selection is dropped.
	deselect_model();
	mark_document_changed();
}

void create_new_connector_command(void)
{
	if (is_connecting())
		finish_connector();
	else
		start_new_connector();
}

void remove_connector_from_selection_command(void)
{
	remove_selection_from_connectors();
}

void remove_all_connectors_command(void)
{
	remove_all_connectors();
}

void edit_marker_menu_command(void)
{
	edit_marker_command();
}

void snap_markers_to_grid_command(void)
{
	snap_selected_markers_to_grid();
	mark_document_changed();
}

void rotate_selection_command(void)
{
	float degrees = DEFAULT_ROTATION_DEGREES;
	// Accepts -360 to 360 degrees, starting at 5.
	if (!run_value_prompt(&degrees, MAXIMUM_ROTATION_DEGREES, -MAXIMUM_ROTATION_DEGREES)) return;
	rotate_selection(angle(angle_from_degrees(degrees)));
	mark_document_changed();
}

void tool_preferences_command(void)
{
	run_tool_preferences_dialog();
}
