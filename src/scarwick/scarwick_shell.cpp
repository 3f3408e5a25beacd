/*
 * Holds the shell's shared state and three tables of procedures through which the shell reaches
 * the mesh editor, the tool selection and the map document. Each part installs its table at
 * start-up; callers either fetch the table or use a helper here that copes with an empty entry.
 * Quitting runs through the document's close step before the quit request is set.
 */
#include "scarwick/scarwick_shell.h"

#include "cseries/cseries.h"
#include "engine/data/game_data.h"
#include "platform/platform_time.h"
#include "scarwick/screen_layer.h"

int32_t open_document_count = 0;
bool quit_requested = false;
bool application_active = true;

namespace
{
struct shell_globals_data
{
	mesh_editor_input_procedures mesh_editor;
	mesh_tool_procedures mesh_tools;
	map_document_procedures document;
};

shell_globals_data shell_globals;
}

uint32_t make_modifier_bits(bool alt, bool shift, bool right_button, bool control)
{
	uint32_t bits = 0;
	if (alt) bits |= _modifier_alt_bit;
	if (shift) bits |= _modifier_shift_bit;
	if (right_button) bits |= _modifier_right_button_bit;
	if (control) bits |= _modifier_control_bit;
	return bits;
}

// Multiplying before dividing keeps the fraction: 50 ms gives 3000 / 1000 = 3 ticks. At 71582789
// ms the product wraps to 44, so the tick falls from 4294967 to 0 and later ticks can be smaller
// than earlier ones.
uint32_t editor_tick_from_milliseconds(uint32_t milliseconds)
{
	// The product wraps in 32 bits, as the tick count it stands for does.
	return uint32_t(milliseconds * 60u) / 1000u;
}

uint32_t get_editor_tick(void)
{
	return editor_tick_from_milliseconds(platform_tick_count());
}

void install_mesh_editor_input_procedures(const mesh_editor_input_procedures *procedures)
{
	// The table is copied, so the caller's struct need not outlive the call. Null empties every
	// entry.
	shell_globals.mesh_editor = procedures ? *procedures : mesh_editor_input_procedures{};
}

const mesh_editor_input_procedures *get_mesh_editor_input_procedures(void)
{
	return &shell_globals.mesh_editor;
}

void install_mesh_tool_procedures(const mesh_tool_procedures *procedures)
{
	shell_globals.mesh_tools = procedures ? *procedures : mesh_tool_procedures{};
}

const mesh_tool_procedures *get_mesh_tool_procedures(void)
{
	return &shell_globals.mesh_tools;
}

int16_t get_current_mesh_tool_or_none(void)
{
	return shell_globals.mesh_tools.get_current_mesh_tool ? shell_globals.mesh_tools.get_current_mesh_tool()
														  : int16_t(NONE);
}

void install_map_document_procedures(const map_document_procedures *procedures)
{
	shell_globals.document = procedures ? *procedures : map_document_procedures{};
}

void mark_document_changed(void)
{
	if (shell_globals.document.set_document_changed) shell_globals.document.set_document_changed(true);
}

bool quit_editor(void)
{
	if (open_document_count > 0)
	{
		// A map can only be open once the document module runs, and it
		// installs its close step when it starts.
		assertion(shell_globals.document.close_map_document);
		// A cancelled close returns before the game state or the quit request is touched, so the
		// editor carries on.
		if (!shell_globals.document.close_map_document()) return false;
	}
	// The quit request is set even when there is no game data to mark.
	if (game_data *game = get_game_data()) game->front_end_state = _editor_game_state_quitting;
	quit_requested = true;
	return true;
}

void show_shell_window(shell_window window)
{
	show_window_if_hidden(window);
	show_window_normally(window);
}
