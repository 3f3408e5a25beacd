/*
 * Builds two small forms of labelled edits whose OK accepts any input, and hands both builders to
 * the dialog layer under their ids. On OK the matching reader receives the dialog as an untyped
 * pointer, and then the dialog closes.
 */
#include "WinScarwick/Dialogs/mesh_dialogs.h"

#include <QDialog>
#include <QFormLayout>

#include "platform/qt/platform_qt.h"
#include "scarwick/mesh_tools/mesh_commands.h"
#include "WinScarwick/Dialogs/value_dialogs.h"

namespace
{
// These dialogs take whatever was typed.
template <void (*read)(void *dialog)> bool read_values(void *dialog)
{
	// The reader returns nothing, so this wrapper supplies the true that lets
	// checked_value_dialog::done go on to close.
	read(dialog);
	return true;
}
}

QDialog *CGetShiftAmountDlg(QWidget *parent)
{
	QFormLayout *form;
	QDialog *dialog = new_value_dialog(parent, "Enter Shift Amount", read_values<shift_amount_dialog_ok>, &form);
	add_value_edit(dialog, form, "X:", SHIFT_AMOUNT_X_ITEM);
	add_value_edit(dialog, form, "Y:", SHIFT_AMOUNT_Y_ITEM);
	return dialog;
}

QDialog *CEditMeshEdgeRaiseAmountDlg(QWidget *parent)
{
	QFormLayout *form;
	QDialog *dialog = new_value_dialog(
		parent, "Enter the mesh edge raise amount:", read_values<mesh_edge_raise_amount_dialog_ok>, &form);
	add_value_edit(dialog, form, "Mesh Edge Raise Amount:", MESH_EDGE_RAISE_AMOUNT_ITEM);
	return dialog;
}

void register_mesh_dialogs(void)
{
	register_qt_dialog_template(SHIFT_AMOUNT_DIALOG_ID, CGetShiftAmountDlg);
	register_qt_dialog_template(MESH_EDGE_RAISE_AMOUNT_DIALOG_ID, CEditMeshEdgeRaiseAmountDlg);
}
