// The window system's pieces of the platform layer on Qt 6 Widgets: message
// boxes, file dialogs, dialog controls and modal dialogs from templates of
// ours. The editor's window shell installs them once its application object
// exists; the engine below never sees the toolkit.
//
// A dialog is a QWidget whose controls are named by their numeric ids (the
// object name "1004"); the dialog-control layer finds them by that name.
#pragma once

#include <cstddef>
#include <cstdint>

#include <QString>

class QDialog;
class QWidget;

// Installs the message box, the file dialogs, the dialog controls and the
// cursor; the main window owns what they show. Removing them restores the
// headless defaults.
void install_platform_qt_hooks(void);
void remove_platform_qt_hooks(void);

// The window whose pointer the platform cursor's arrow and shapes are set on;
// null leaves every window with the arrow.
void set_qt_cursor_window(QWidget *window);

// Names a control by its id so the dialog-control layer can find it.
void set_dialog_item_id(QWidget *control, int16_t item);
// Marks a combo box as owner-drawn: its items carry their prefix.
void set_combo_box_owner_drawn(QWidget *combo_box, bool owner_drawn);

// Builds the dialog of a template id, owned by `parent`; buttons 1 and 2 are
// wired to end it by the runner.
typedef QDialog *(*qt_dialog_builder)(QWidget *parent);
void register_qt_dialog_template(int16_t template_id, qt_dialog_builder builder);
// Called with each modal dialog once it is shown (tests close it from here).
typedef void (*qt_modal_dialog_observer)(QDialog *dialog);
void set_qt_modal_dialog_observer(qt_modal_dialog_observer observer);

// The Windows virtual-key code of a toolkit key (keypad keys, with `keypad`,
// by their own codes); 0 for keys without one.
uint8_t windows_virtual_key_from_qt_key(int key, bool keypad);

// The engine key code (0..99) of a Windows virtual key; NONE for keys the
// engine does not name.
int16_t engine_key_code_from_virtual_key(uint8_t virtual_key);
// The engine key code of a toolkit key (keypad keys by their own codes).
int16_t engine_key_code_from_qt_key(int key, bool keypad);

// Text in tags and files is 8-bit Windows-1252.
QString qt_string_from_windows_1252(const char *text);
// Writes the text as Windows-1252 (characters it lacks become "?"), cut to
// fit the buffer with its terminator; returns the length written.
size_t windows_1252_from_qt_string(const QString &text, char *buffer, size_t size);
