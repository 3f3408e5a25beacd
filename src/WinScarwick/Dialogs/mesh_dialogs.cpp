#include "WinScarwick/Dialogs/mesh_dialogs.h"

#include <QDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/platform_qt.h"
#include "scarwick/mesh_commands.h"

namespace
{
QLineEdit *add_edit(QDialog *dialog, QFormLayout *form, const char *label, int16_t item)
{
	QLineEdit *edit = new QLineEdit(dialog);
	set_dialog_item_id(edit, item);
	form->addRow(label, edit);
	return edit;
}

// OK reads the dialog through `on_ok` before the dialog layer ends it.
QDialog *build_value_dialog(QWidget *parent, const char *title, void (*on_ok)(void *dialog), QFormLayout **form)
{
	QDialog *dialog = new QDialog(parent);
	dialog->setWindowTitle(title);
	QVBoxLayout *layout = new QVBoxLayout(dialog);
	*form = new QFormLayout;
	layout->addLayout(*form);
	QHBoxLayout *buttons = new QHBoxLayout;
	QPushButton *ok = new QPushButton("OK", dialog);
	set_dialog_item_id(ok, 1);
	ok->setDefault(true);
	QObject::connect(ok, &QPushButton::clicked, dialog, [dialog, on_ok] { on_ok(dialog); });
	QPushButton *cancel = new QPushButton("Cancel", dialog);
	set_dialog_item_id(cancel, 2);
	buttons->addStretch();
	buttons->addWidget(ok);
	buttons->addWidget(cancel);
	layout->addLayout(buttons);
	return dialog;
}
}

QDialog *CGetShiftAmountDlg(QWidget *parent)
{
	QFormLayout *form;
	QDialog *dialog = build_value_dialog(parent, "Enter Shift Amount", shift_amount_dialog_ok, &form);
	add_edit(dialog, form, "X:", SHIFT_AMOUNT_X_ITEM);
	add_edit(dialog, form, "Y:", SHIFT_AMOUNT_Y_ITEM);
	return dialog;
}

QDialog *CEditMeshEdgeRaiseAmountDlg(QWidget *parent)
{
	QFormLayout *form;
	QDialog *dialog =
		build_value_dialog(parent, "Enter the mesh edge raise amount:", mesh_edge_raise_amount_dialog_ok, &form);
	add_edit(dialog, form, "Mesh Edge Raise Amount:", MESH_EDGE_RAISE_AMOUNT_ITEM);
	return dialog;
}

void register_mesh_dialogs(void)
{
	register_qt_dialog_template(SHIFT_AMOUNT_DIALOG_ID, CGetShiftAmountDlg);
	register_qt_dialog_template(MESH_EDGE_RAISE_AMOUNT_DIALOG_ID, CEditMeshEdgeRaiseAmountDlg);
}
