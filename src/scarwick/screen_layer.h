// The editor's windows as its own modules see them: showing, hiding and
// titling the shell's windows, and the pointer in view coordinates. The
// window shell puts the window system's side of these in place at start-up
// (`install_shell_window_procedures`); until it does there is no window to
// act on, so they do nothing and the pointer stands at the view's origin.
#pragma once

#include <cstdint>

#include "scarwick/scarwick_shell.h"

struct view_point
{
	int16_t x, y;
};

// The window system's side of the shell's windows.
struct shell_window_procedures
{
	void (*show_window_if_hidden)(shell_window window);
	void (*hide_window_if_visible)(shell_window window);
	void (*show_window_normally)(shell_window window);
	void (*set_map_window_titles)(const char *text);
	// The pointer in the main window's client coordinates.
	void (*get_cursor_window_point)(view_point *out);
};
// Null takes them out again.
void install_shell_window_procedures(const shell_window_procedures *procedures);

// Shows the window without activating it when it is hidden.
void show_window_if_hidden(shell_window window);
void hide_window_if_visible(shell_window window);
void show_window_normally(shell_window window);
// Hides the tool bar, overhead, scenery, terrain and Map Actions windows.
void hide_floating_windows(void);
void set_map_window_titles(const char *text);

// Halved (arithmetic shift) when the last rendered view was pixel-doubled.
void window_point_to_view_point(int32_t x, int32_t y, view_point *out);
// The same for a view with the given flags.
void window_point_to_view_point_for_view(int32_t x, int32_t y, uint32_t view_flags, view_point *out);
// The pointer in the main window's client coordinates.
void get_cursor_window_point(view_point *out);

// Engine entry points this editor never calls; each says so on the debug
// output and answers 0.
int16_t handle_resolution_switch(void);
int16_t game_event_loop(void);
int16_t show_about_box(void);
