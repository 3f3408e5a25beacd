// Three small dialogs of the Maps and Mesh menus that each edit a value or a
// pair: "Edit Displacement Bounds" (155: the heights pixel values 0 and 256
// stand for in displacement and water level maps, saved with the editor's
// preferences), "Enter the jitter amount:" (180: how far Jitter Selected
// Vertices moves a vertex, kept for the run) and "Mesh Parameters" (156: the
// map's observer bounds, the cells kept free at each edge, saved with the
// map). Reals are shown in cells with "%3.2f"; text that is no number reads
// as 0. A pair that cannot be used is refused and the dialog stays open.
#pragma once

#include <cstdint>

enum
{
	DISPLACEMENT_BOUNDS_DIALOG_ID = 155,
	DISPLACEMENT_LOWER_BOUND_ITEM = 1058,
	DISPLACEMENT_UPPER_BOUND_ITEM = 1059,
	MESH_PARAMETERS_DIALOG_ID = 156,
	OBSERVER_BOUNDS_LEFT_ITEM = 1059,
	OBSERVER_BOUNDS_TOP_ITEM = 1061,
	OBSERVER_BOUNDS_RIGHT_ITEM = 1060,
	OBSERVER_BOUNDS_BOTTOM_ITEM = 1062,
	JITTER_AMOUNT_DIALOG_ID = 180,
	JITTER_AMOUNT_ITEM = 1060,
	// World units.
	INITIAL_JITTER_AMOUNT = 10
};

// Captions of the refusals.
#define INVALID_BOUNDS_CAPTION "Invalid Bounds"

int16_t get_jitter_amount(void);
void set_jitter_amount(int16_t amount);

// True when the dialog ended with OK (the values then stored).
bool run_displacement_bounds_dialog(void);
bool run_jitter_amount_dialog(void);
bool run_mesh_parameters_dialog(void);

// What OK does in each dialog: true when the values were taken and the
// dialog may end; false when they were refused (the user is told why).
bool displacement_bounds_dialog_ok(void *dialog);
bool jitter_amount_dialog_ok(void *dialog);
bool mesh_parameters_dialog_ok(void *dialog);

// The commands: Edit Range..., Edit Jitter Amount... and Set Mesh
// Parameters... (the map changed when its dialog ended with OK).
void edit_displacement_bounds_command(void);
void edit_jitter_amount_command(void);
void set_mesh_parameters_command(void);
