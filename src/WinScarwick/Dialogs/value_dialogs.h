// The Qt templates of the three value dialogs of the Maps and Mesh menus:
// "Edit Displacement Bounds" (155), "Mesh Parameters" (156) and "Enter the
// jitter amount:" (180), laid out in code with their controls named by id.
// OK ends a dialog only when scarwick/value_dialogs takes what was typed.
#pragma once

class QDialog;
class QWidget;

QDialog *build_displacement_bounds_dialog(QWidget *parent);
QDialog *build_mesh_parameters_dialog(QWidget *parent);
QDialog *build_jitter_amount_dialog(QWidget *parent);
// Registers the three templates with the dialog layer.
void register_value_dialogs(void);
