// The bodies of the menu commands that edit objects, markers, connectors and
// models; the command table names them.
#pragma once

void duplicate_command(void);
void drop_observer_command(void);
void set_model_location_command(void);
void create_new_connector_command(void);
void remove_connector_from_selection_command(void);
void remove_all_connectors_command(void);
void edit_marker_menu_command(void);
void snap_markers_to_grid_command(void);
void rotate_selection_command(void);
// The active tool's preference dialog (the placing tools' check boxes).
void tool_preferences_command(void);
