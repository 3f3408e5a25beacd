// The editor's screen layer: the world surface as a QImage of 5-5-5 pixels
// over the platform layer's screen buffer, shown in the main frame's view; the
// engine's show and hide calls for the editor's floating windows; and the
// small window helpers the editor's procedural modules use.
#pragma once

#include <cstdint>

#include "WinScarwick/scarwick_shell.h"

class QComboBox;
class QImage;
class QWidget;

// Installs the screen hooks; the view is repainted with each presented frame.
void initialize_editor_screen_layer(QWidget *view);
void dispose_editor_screen_layer(void);
// The world surface: 640 x 416, Format_RGB555, whose bits are the screen
// bitmap's pixels.
QImage *get_screen_image(void);

// The windows of the shell, registered by their creators (null: not built).
void register_shell_window(shell_window window, QWidget *widget);
QWidget *get_shell_window(shell_window window);

// Shows the window without activating it when it is hidden.
void show_window_if_hidden(shell_window window);
void hide_window_if_visible(shell_window window);
void show_window_normally(shell_window window);
// Hides the tool bar, overhead, scenery, terrain and Map Actions windows.
void hide_floating_windows(void);
void set_map_window_titles(const char *text);

struct view_point
{
	int16_t x, y;
};
// Halved (arithmetic shift) when the last rendered view was pixel-doubled.
void window_point_to_view_point(int32_t x, int32_t y, view_point *out);
// The same for a view with the given flags.
void window_point_to_view_point_for_view(int32_t x, int32_t y, uint32_t view_flags, view_point *out);
// The pointer in the main window's client coordinates.
void get_cursor_window_point(view_point *out);

void empty_combo_box(QComboBox *combo_box);
void select_first_combo_box_item(QComboBox *combo_box);
void add_combo_box_text(QComboBox *combo_box, const char *text);

// Engine entry points this editor never calls; each says so on the debug
// output and answers 0.
int16_t handle_resolution_switch(void);
int16_t game_event_loop(void);
int16_t show_about_box(void);
