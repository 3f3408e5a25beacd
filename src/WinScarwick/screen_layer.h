// The editor's screen layer: the world surface as a QImage of 5-5-5 pixels
// over the platform layer's screen buffer, shown in the main frame's view; the
// engine's show and hide calls for the editor's floating windows; and the
// window system's side of the shell windows the editor's own modules use
// (scarwick/screen_layer), installed with the first registered window.
#pragma once

#include <cstdint>

#include "scarwick/screen_layer.h"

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

void empty_combo_box(QComboBox *combo_box);
void select_first_combo_box_item(QComboBox *combo_box);
void add_combo_box_text(QComboBox *combo_box, const char *text);
