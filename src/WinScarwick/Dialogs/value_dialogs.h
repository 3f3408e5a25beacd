// The Qt templates of the three value dialogs of the Maps and Mesh menus:
// "Edit Displacement Bounds" (155), "Mesh Parameters" (156) and "Enter the
// jitter amount:" (180), laid out in code with their controls named by id.
// OK ends a dialog only when scarwick/document/value_dialogs takes what was typed.
#pragma once

#include <cstdint>

class QDialog;
class QFormLayout;
class QLineEdit;
class QPushButton;
class QVBoxLayout;
class QWidget;

// A dialog of edits above OK (1) and Cancel (2); OK ends it only once `take`
// accepts what was typed (the dialog layer's button 1 ends it through done).
QDialog *new_value_dialog(QWidget *parent, const char *title, bool (*take)(void *dialog), QFormLayout **form);
// An edit named by its id, on a row of the form with its label.
// The OK (item 1, default) and Cancel (item 2) row at the foot of a dialog.
QPushButton *add_ok_cancel_buttons(QDialog *dialog, QVBoxLayout *layout);

QLineEdit *add_value_edit(QWidget *owner, QFormLayout *form, const char *label, int16_t item);

QDialog *build_displacement_bounds_dialog(QWidget *parent);
QDialog *build_mesh_parameters_dialog(QWidget *parent);
QDialog *build_jitter_amount_dialog(QWidget *parent);
// Registers the three templates with the dialog layer.
void register_value_dialogs(void);
