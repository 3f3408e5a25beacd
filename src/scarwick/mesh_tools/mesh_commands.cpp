/*
 * Carries typed amounts from modal dialogs and prompts into the mesh utilities, turning cells into
 * the integer heights the mesh stores. A dialog function seeds one shared record, clears a read
 * flag and runs the dialog; the OK handler fills the record and sets the flag, and the caller uses
 * the amounts only after both. The height commands ask through an installed prompt instead and
 * apply its answer only when it returns true.
 */
#include "scarwick/mesh_tools/mesh_commands.h"

#include <cmath>

#include "cseries/cseries.h"
#include "cseries/dialog_controls.h"
#include "platform/platform_dialog_controls.h"
#include "scarwick/mesh_tools/mesh_selection.h"
#include "scarwick/mesh_tools/mesh_utilities.h"
#include "scarwick/document/value_dialogs.h"
#include "scarwick/scarwick_shell.h"

namespace
{
// The OK handlers receive nothing but the dialog, so this record is where they and the function
// that ran the dialog meet.
struct mesh_commands_globals_data
{
	// Null until install_mesh_value_prompt runs; prompt_for_cells then answers false.
	mesh_value_prompt prompt = nullptr;
	// The amounts a dialog shows and, after OK, what was typed.
	int32_t shift_x = 0, shift_y = 0;
	// Cleared before each run, so that amounts left by an earlier dialog can't pass for this one's
	// answer.
	bool shift_read = false;
	// Kept in cells as typed; edit_mesh_edge_raise_amount converts it once the dialog has
	// returned.
	double edge_raise_cells = 0;
	bool edge_raise_read = false;
};

mesh_commands_globals_data mesh_commands_globals;

// A double, so that dividing an integer height keeps its fraction: 256 shows as 0.5 cells.
constexpr double WORLD_UNITS_PER_CELL = 512.0;

// Where no prompt is installed, value is left unwritten, so callers may read it only after true.
bool prompt_for_cells(const char *caption, double initial, double *value)
{
	mesh_value_prompt prompt = mesh_commands_globals.prompt;
	return prompt && prompt(caption, initial, HEIGHT_PROMPT_MINIMUM_CELLS, HEIGHT_PROMPT_MAXIMUM_CELLS, value);
}

int32_t world_units_from_cells(double cells)
{
	// Truncation goes toward zero for both signs: 0.999 cells is 511.488 and gives 511, -0.999
	// gives -511.
	return int32_t(std::trunc(cells * WORLD_UNITS_PER_CELL));
}

void initialize_shift_amount_dialog(void *dialog, void *)
{
	set_dialog_item_number(dialog, SHIFT_AMOUNT_X_ITEM, mesh_commands_globals.shift_x);
	set_dialog_item_number(dialog, SHIFT_AMOUNT_Y_ITEM, mesh_commands_globals.shift_y);
}

// Shows the amount in force, not edge_raise_cells, so a number typed and then cancelled doesn't
// come back the next time.
void initialize_edge_raise_dialog(void *dialog, void *)
{
	set_dialog_item_real(
		dialog, MESH_EDGE_RAISE_AMOUNT_ITEM, float(get_mesh_edge_raise_amount() / WORLD_UNITS_PER_CELL));
}

int16_t run_dialog(int16_t template_id, platform_dialog_initializer initializer)
{
	return get_platform_dialog_control_hooks()->run_modal_dialog(template_id, initializer, nullptr);
}
}

void install_mesh_value_prompt(mesh_value_prompt prompt)
{
	mesh_commands_globals.prompt = prompt;
}

// The dialogs --------------------------------------------------------------------------

void shift_amount_dialog_ok(void *dialog)
{
	mesh_commands_globals.shift_x = get_dialog_item_number(dialog, SHIFT_AMOUNT_X_ITEM);
	mesh_commands_globals.shift_y = get_dialog_item_number(dialog, SHIFT_AMOUNT_Y_ITEM);
	mesh_commands_globals.shift_read = true;
}

void mesh_edge_raise_amount_dialog_ok(void *dialog)
{
	mesh_commands_globals.edge_raise_cells = get_dialog_item_real(dialog, MESH_EDGE_RAISE_AMOUNT_ITEM);
	mesh_commands_globals.edge_raise_read = true;
}

// Both pointers are in and out: they give the starting amounts, and keep them on false. An x of 4
// accepted unchanged comes back as -4.
bool get_shift_amount(int32_t *x, int32_t *y)
{
	assertion(x && y);
	mesh_commands_globals.shift_x = *x, mesh_commands_globals.shift_y = *y;
	mesh_commands_globals.shift_read = false;
	// The result must be 1 and the handler must have run; the result alone would accept the
	// starting amounts as if they had been read.
	if (run_dialog(SHIFT_AMOUNT_DIALOG_ID, initialize_shift_amount_dialog) != 1 || !mesh_commands_globals.shift_read)
		return false;
	// The dialog's X counts the other way from the cells' x.
	*x = -mesh_commands_globals.shift_x;
	*y = mesh_commands_globals.shift_y;
	return true;
}

bool edit_mesh_edge_raise_amount(void)
{
	mesh_commands_globals.edge_raise_read = false;
	if (run_dialog(MESH_EDGE_RAISE_AMOUNT_DIALOG_ID, initialize_edge_raise_dialog) != 1 ||
		!mesh_commands_globals.edge_raise_read)
		return false;
	// 1.5 cells become 768 here; the clamp comes last, so it applies to the converted height.
	set_mesh_edge_raise_amount(clamp_mesh_height(world_units_from_cells(mesh_commands_globals.edge_raise_cells)));
	return true;
}

// The commands --------------------------------------------------------------------------

void set_height_command(void)
{
	// Stays unset unless the prompt returns true, hence its use only inside the condition.
	double cells;
	if (prompt_for_cells("Set Height", get_current_height() / WORLD_UNITS_PER_CELL, &cells))
		set_selected_heights(world_units_from_cells(cells));
	mark_document_changed();
}

void set_height_to_zero_command(void)
{
	set_selected_heights(0);
	mark_document_changed();
}

void set_media_height_command(void)
{
	double cells;
	if (prompt_for_cells("Set Media Height", get_current_media_height() / WORLD_UNITS_PER_CELL, &cells))
		set_selected_media_heights(world_units_from_cells(cells));
	mark_document_changed();
}

void set_all_media_heights_command(void)
{
	double cells;
	// Starts from 0, not from a height read off the map as the two selection prompts do.
	if (prompt_for_cells("Set All Media Heights", 0, &cells))
		set_all_media_heights(clamp_mesh_height(world_units_from_cells(cells)));
	mark_document_changed();
}

void jitter_selected_vertices_command(void)
{
	jitter_selected_vertices(get_jitter_amount());
	mark_document_changed();
}

void edit_mesh_edge_raise_amount_command(void)
{
	// The result can be dropped: the amount is stored for raise_mesh_edges_command, which does the
	// raising.
	edit_mesh_edge_raise_amount();
}

void raise_mesh_edges_command(void)
{
	raise_mesh_edges(get_mesh_edge_raise_amount());
	mark_document_changed();
}

void make_mesh_edges_impassable_command(void)
{
	make_mesh_edges_impassable();
	mark_document_changed();
}

void shift_mesh_and_markers_command(void)
{
	// These serve as the dialog's starting amounts and are then overwritten; on Cancel nothing is
	// shifted.
	int32_t x = DEFAULT_MESH_SHIFT_AMOUNT, y = DEFAULT_MESH_SHIFT_AMOUNT;
	if (get_shift_amount(&x, &y)) shift_mesh_and_markers(x, y);
}

void recompute_mesh_lod_command(void)
{
	rebuild_mesh_lod_data();
	mark_document_changed();
}
