// The Mesh menu's height, edge, shift and detail commands, and the two small
// dialogs they use: "Enter Shift Amount" (157) and "Enter the mesh edge raise
// amount:" (179). Each body works on the open map and marks it changed.
#pragma once

#include <cstdint>

enum
{
	SHIFT_AMOUNT_DIALOG_ID = 157,
	SHIFT_AMOUNT_X_ITEM = 1061,
	SHIFT_AMOUNT_Y_ITEM = 1062,
	MESH_EDGE_RAISE_AMOUNT_DIALOG_ID = 179,
	MESH_EDGE_RAISE_AMOUNT_ITEM = 1057,
	// The height prompts' bounds, in cells.
	HEIGHT_PROMPT_MINIMUM_CELLS = -10,
	HEIGHT_PROMPT_MAXIMUM_CELLS = 10
};

// The number prompt the height commands ask with; the dialogs install it.
// True on OK with the value typed (within the bounds).
typedef bool (*mesh_value_prompt)(const char *caption, double initial, double minimum, double maximum, double *value);
void install_mesh_value_prompt(mesh_value_prompt prompt);

// Dialog 157: the amounts shown are x and y; on OK x takes minus the X typed
// and y the Y typed. False on Cancel.
bool get_shift_amount(int32_t *x, int32_t *y);
// Dialog 179; true on OK.
bool edit_mesh_edge_raise_amount(void);
// What OK reads from each dialog, before it closes.
void shift_amount_dialog_ok(void *dialog);
void mesh_edge_raise_amount_dialog_ok(void *dialog);

void set_height_command(void);
void set_height_to_zero_command(void);
void set_media_height_command(void);
void set_all_media_heights_command(void);
void jitter_selected_vertices_command(void);
void edit_mesh_edge_raise_amount_command(void);
void raise_mesh_edges_command(void);
void make_mesh_edges_impassable_command(void);
void shift_mesh_and_markers_command(void);
void recompute_mesh_lod_command(void);
