/*
 * Runs three modal dialogs that edit the displacement bounds, the jitter amount and the mesh's
 * observer bounds. For each, an initializer fills the items from the current values, and the
 * matching OK function reads them back, checks or clamps them and stores them. Displacement and
 * jitter are held in world units but shown in cells, while observer bounds are whole cells in both
 * places. Only the jitter amount is kept here, in a global; the others are reached through their
 * own accessors.
 */
#include "scarwick/document/value_dialogs.h"

#include <algorithm>
#include <cmath>

#include "cseries/core_hooks.h"
#include "cseries/cseries.h"
#include "cseries/dialog_controls.h"
#include "engine/map/mesh.h"
#include "platform/platform_dialog_controls.h"
#include "platform/platform_message_box.h"
#include "scarwick/pictures/shadow_map_utils.h"
#include "scarwick/scarwick_shell.h"

namespace
{
constexpr double WORLD_UNITS_PER_CELL = 512.0;

// Indices into the mesh header's observer_bounds array. The dialog items are numbered in another
// order, so the two must be paired by name.
enum
{
	_observer_bound_top,
	_observer_bound_left,
	_observer_bound_bottom,
	_observer_bound_right
};

struct value_dialogs_globals_data
{
	// World units: the initial 10 is 10 / 512 of a cell, shown as 0.02, and reading 0.02 back
	// gives 10.24, cut to 10.
	int16_t jitter_amount = INITIAL_JITTER_AMOUNT;
};

value_dialogs_globals_data value_dialogs_globals;

// Cuts toward zero, so 1.5 cells gives 768 units and -0.001 gives 0. The clamp comes before the
// cast because converting a double outside the int32_t range is undefined.
int32_t world_units_from_item(void *dialog, int16_t item)
{
	double units = std::trunc(get_dialog_item_real(dialog, item) * WORLD_UNITS_PER_CELL);
	return int32_t(std::clamp(units, double(INT32_MIN), double(INT32_MAX)));
}

float cells_from_world_units(int32_t units)
{
	return float(units / WORLD_UNITS_PER_CELL);
}

// Only tells the user; the caller must still return false to keep the dialog open.
void refuse(const char *text)
{
	show_platform_message_box(main_window_handle, text, INVALID_BOUNDS_CAPTION, _message_box_icon_error);
}

void initialize_displacement_bounds_dialog(void *dialog, void *)
{
	int32_t lower, upper;
	get_displacement_bounds(&lower, &upper);
	set_dialog_item_real(dialog, DISPLACEMENT_LOWER_BOUND_ITEM, cells_from_world_units(lower));
	set_dialog_item_real(dialog, DISPLACEMENT_UPPER_BOUND_ITEM, cells_from_world_units(upper));
}

void initialize_jitter_amount_dialog(void *dialog, void *)
{
	set_dialog_item_real(dialog, JITTER_AMOUNT_ITEM, cells_from_world_units(value_dialogs_globals.jitter_amount));
}

void initialize_mesh_parameters_dialog(void *dialog, void *)
{
	const int16_t *bounds = get_mesh_header()->observer_bounds;
	set_dialog_item_number(dialog, OBSERVER_BOUNDS_LEFT_ITEM, bounds[_observer_bound_left]);
	set_dialog_item_number(dialog, OBSERVER_BOUNDS_TOP_ITEM, bounds[_observer_bound_top]);
	set_dialog_item_number(dialog, OBSERVER_BOUNDS_RIGHT_ITEM, bounds[_observer_bound_right]);
	set_dialog_item_number(dialog, OBSERVER_BOUNDS_BOTTOM_ITEM, bounds[_observer_bound_bottom]);
}

bool run_dialog(int16_t template_id, platform_dialog_initializer initializer)
{
	return get_platform_dialog_control_hooks()->run_modal_dialog(template_id, initializer, nullptr) == 1;
}

// Margins are kept when each is at least 0 and the two of a pair leave at
// least one cell of the map between them.
bool margins_leave_room(int32_t first, int32_t second, int32_t cells)
{
	// The sum is made in 64 bits because two large typed numbers would overflow 32. With 64 cells,
	// 30 and 33 pass (63 < 64) and 32 and 32 do not.
	return first >= 0 && second >= 0 && int64_t(first) + second < cells;
}
} // namespace

int16_t get_jitter_amount(void)
{
	return value_dialogs_globals.jitter_amount;
}

void set_jitter_amount(int16_t amount)
{
	value_dialogs_globals.jitter_amount = amount;
}

bool displacement_bounds_dialog_ok(void *dialog)
{
	int32_t lower = world_units_from_item(dialog, DISPLACEMENT_LOWER_BOUND_ITEM);
	int32_t upper = world_units_from_item(dialog, DISPLACEMENT_UPPER_BOUND_ITEM);
	if (set_displacement_bounds(lower, upper)) return true;
	// The maps are scaled by the difference of the two.
	refuse("The lower bound must be below the upper bound, and both within -64.00 and 63.99.");
	return false;
}

// Has no refusal: 100 cells is 51200 units and is stored as 32767.
bool jitter_amount_dialog_ok(void *dialog)
{
	// Kept within 16 bits rather than wrapped into a jitter of the other sign.
	int32_t amount = world_units_from_item(dialog, JITTER_AMOUNT_ITEM);
	value_dialogs_globals.jitter_amount = int16_t(std::clamp(amount, int32_t(INT16_MIN), int32_t(INT16_MAX)));
	return true;
}

bool mesh_parameters_dialog_ok(void *dialog)
{
	int32_t left = get_dialog_item_number(dialog, OBSERVER_BOUNDS_LEFT_ITEM);
	int32_t top = get_dialog_item_number(dialog, OBSERVER_BOUNDS_TOP_ITEM);
	int32_t right = get_dialog_item_number(dialog, OBSERVER_BOUNDS_RIGHT_ITEM);
	int32_t bottom = get_dialog_item_number(dialog, OBSERVER_BOUNDS_BOTTOM_ITEM);
	// Both pairs are checked before the header is written, so a refusal leaves all four margins as
	// they were.
	if (!margins_leave_room(left, right, get_mesh_width()) || !margins_leave_room(top, bottom, get_mesh_height()))
	{
		refuse("The observer bounds are cells kept free at each edge: none may be negative, and left and right "
			   "(top and bottom) together must leave part of the map between them.");
		return false;
	}
	int16_t *bounds = get_mesh_header()->observer_bounds;
	bounds[_observer_bound_left] = int16_t(left);
	bounds[_observer_bound_top] = int16_t(top);
	bounds[_observer_bound_right] = int16_t(right);
	bounds[_observer_bound_bottom] = int16_t(bottom);
	return true;
}

bool run_displacement_bounds_dialog(void)
{
	return run_dialog(DISPLACEMENT_BOUNDS_DIALOG_ID, initialize_displacement_bounds_dialog);
}

bool run_jitter_amount_dialog(void)
{
	return run_dialog(JITTER_AMOUNT_DIALOG_ID, initialize_jitter_amount_dialog);
}

// The mesh test comes first because the initializer reads the mesh header. Without a mesh no
// dialog opens and the result is false.
bool run_mesh_parameters_dialog(void)
{
	return mesh_is_loaded() && run_dialog(MESH_PARAMETERS_DIALOG_ID, initialize_mesh_parameters_dialog);
}

// The result is dropped: these bounds are no part of the map, so the document is not marked as
// changed.
void edit_displacement_bounds_command(void)
{
	run_displacement_bounds_dialog();
}

void edit_jitter_amount_command(void)
{
	run_jitter_amount_dialog();
}

void set_mesh_parameters_command(void)
{
	// OK marks the document changed even when the same numbers were stored again.
	if (run_mesh_parameters_dialog()) mark_document_changed();
}
