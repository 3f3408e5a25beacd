// The window shell's state that the editor's procedural modules share: the
// open document count, the quit request, whether the editor is the active
// application, and the routes from the shell to the parts of the editor that
// take its input (the mesh editor, the tool selection, the map document).
//
// Those parts install their procedures here when they start; until a part is
// there its route is empty and the shell hands nothing to it.
#pragma once

#include <cstdint>

// 0 or 1: the document is open while it is 1.
extern int32_t open_document_count;
// Set by Quit; ends the main loop.
extern bool quit_requested;
// The last activation state the window system reported.
extern bool application_active;

// The game state of `game_data` while a map is being edited, and once the
// editor quits.
enum : int16_t
{
	_editor_game_state_editing = 2,
	_editor_game_state_quitting = 5
};

// The editor's title while no map is open.
#define SCARWICK_TITLE "Scarwick"

// Modifier bits of pointer and key input.
enum : uint32_t
{
	_modifier_alt_bit = 0x100,
	_modifier_shift_bit = 0x200,
	_modifier_right_button_bit = 0x800,
	_modifier_control_bit = 0x1000
};

uint32_t make_modifier_bits(bool alt, bool shift, bool right_button, bool control);
// (milliseconds since system start x 60, unsigned 32-bit) / 1000.
uint32_t get_editor_tick(void);
uint32_t editor_tick_from_milliseconds(uint32_t milliseconds);

// The mesh editor's input entry points.
struct mesh_editor_input_procedures
{
	void (*mouse_down)(uint32_t tick, uint32_t modifiers, int16_t x, int16_t y);
	void (*mouse_up)(uint32_t modifiers);
	void (*mouse_drag)(uint32_t modifiers, int16_t x, int16_t y);
	void (*double_click)(uint32_t modifiers, int16_t x, int16_t y);
	void (*key_down)(uint8_t key, uint8_t virtual_key, uint32_t modifiers);
	// After each rendered frame.
	void (*idle)(void);
};
void install_mesh_editor_input_procedures(const mesh_editor_input_procedures *procedures);
const mesh_editor_input_procedures *get_mesh_editor_input_procedures(void);

// The active tool and its palette editor.
struct mesh_tool_procedures
{
	int16_t (*get_current_mesh_tool)(void);
	void (*set_current_mesh_tool)(int16_t tool);
	// True when the palette was changed (the document is then changed).
	bool (*edit_current_tool_marker_palette)(void);
};
void install_mesh_tool_procedures(const mesh_tool_procedures *procedures);
const mesh_tool_procedures *get_mesh_tool_procedures(void);
// NONE while no tool selection is installed.
int16_t get_current_mesh_tool_or_none(void);

// The map document: closing it (with its save prompt; false when the user
// cancelled) and marking it changed.
struct map_document_procedures
{
	bool (*close_map_document)(void);
	void (*set_document_changed)(bool changed);
};
void install_map_document_procedures(const map_document_procedures *procedures);
// Marks the open map changed; nothing without a document module.
void mark_document_changed(void);

// Quit: closes the document first (with its prompt); unless that was
// cancelled, sets the game state to 5 and the quit request. False when cancelled.
bool quit_editor(void);

// The shell's windows, for the window commands and the screen layer.
enum shell_window : int16_t
{
	_shell_main_window,
	_shell_overhead_window,
	_shell_tool_bar_window,
	_shell_map_actions_window,
	_shell_scenery_window,
	_shell_terrain_window,
	NUMBER_OF_SHELL_WINDOWS
};
// Shows the window without activating it when hidden, then shows it
// normally. A window not built yet is left alone.
void show_shell_window(shell_window window);
