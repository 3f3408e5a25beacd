/*
 * Builds dialogs of labelled edits whose OK can be refused. A builder makes a checked_value_dialog
 * around a `take` function, fills a form with edits tagged by item id and puts the button row
 * underneath. When the dialog is about to end with result 1, done hands it to `take`, and only a
 * true answer lets it close. The button and edit helpers are shared with other dialog builders.
 */
#include "WinScarwick/Dialogs/value_dialogs.h"

#include <QDialog>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/platform_qt.h"
#include "scarwick/document/value_dialogs.h"

namespace
{
// Button 1 ends the dialog (through the dialog layer) only once `take`
// accepted the values; a refusal keeps it open for another try.
class checked_value_dialog : public QDialog
{
  public:
	checked_value_dialog(QWidget *parent, const char *title, bool (*take)(void *dialog))
		: QDialog(parent), take_values(take)
	{
		setWindowTitle(QString::fromLatin1(title));
	}

	void done(int result) override
	{
		// Other results, such as the 0 from reject, skip the check, so Cancel and Escape close the
		// dialog whatever the edits hold.
		if (result == 1 && !take_values(this)) return;
		QDialog::done(result);
	}

	// Return and Enter press OK.
	void accept() override
	{
		// Goes through done so that the keyboard route meets the same check as button 1.
		done(1);
	}

  private:
	bool (*take_values)(void *dialog);
};

} // namespace

QPushButton *add_ok_cancel_buttons(QDialog *dialog, QVBoxLayout *layout)
{
	QHBoxLayout *buttons = new QHBoxLayout;
	QPushButton *ok = new QPushButton("OK", dialog);
	// No clicked signal is connected here: ids 1 and 2 are what the dialog layer goes by. A caller
	// that needs work done on OK connects to the returned button.
	set_dialog_item_id(ok, 1);
	ok->setDefault(true);
	QPushButton *cancel = new QPushButton("Cancel", dialog);
	set_dialog_item_id(cancel, 2);
	buttons->addStretch();
	buttons->addWidget(ok);
	buttons->addWidget(cancel);
	layout->addLayout(buttons);
	return ok;
}

QLineEdit *add_value_edit(QWidget *owner, QFormLayout *form, const char *label, int16_t item)
{
	QLineEdit *edit = new QLineEdit(owner);
	set_dialog_item_id(edit, item);
	form->addRow(QString::fromLatin1(label), edit);
	return edit;
}

QDialog *new_value_dialog(QWidget *parent, const char *title, bool (*take)(void *), QFormLayout **form)
{
	QDialog *dialog = new checked_value_dialog(parent, title, take);
	QVBoxLayout *layout = new QVBoxLayout(dialog);
	*form = new QFormLayout;
	// The form's place above the buttons is fixed now, while it is still empty, so rows the caller
	// adds later through *form still appear above OK and Cancel.
	layout->addLayout(*form);
	add_ok_cancel_buttons(dialog, layout);
	return dialog;
}

QDialog *build_displacement_bounds_dialog(QWidget *parent)
{
	QFormLayout *form;
	QDialog *dialog = new_value_dialog(parent, "Edit Displacement Bounds", displacement_bounds_dialog_ok, &form);
	add_value_edit(dialog, form, "Lower Bound:", DISPLACEMENT_LOWER_BOUND_ITEM);
	add_value_edit(dialog, form, "Upper Bound:", DISPLACEMENT_UPPER_BOUND_ITEM);
	return dialog;
}

QDialog *build_jitter_amount_dialog(QWidget *parent)
{
	QFormLayout *form;
	QDialog *dialog = new_value_dialog(parent, "Enter the jitter amount:", jitter_amount_dialog_ok, &form);
	add_value_edit(dialog, form, "Jitter Amount:", JITTER_AMOUNT_ITEM);
	return dialog;
}

QDialog *build_mesh_parameters_dialog(QWidget *parent)
{
	// Built by hand because the form sits inside a group box, while new_value_dialog puts its form
	// straight into the dialog.
	QDialog *dialog = new checked_value_dialog(parent, "Mesh Parameters", mesh_parameters_dialog_ok);
	QVBoxLayout *layout = new QVBoxLayout(dialog);
	QGroupBox *group = new QGroupBox("Observer Bounds:", dialog);
	QFormLayout *form = new QFormLayout(group);
	add_value_edit(group, form, "Left:", OBSERVER_BOUNDS_LEFT_ITEM);
	add_value_edit(group, form, "Top:", OBSERVER_BOUNDS_TOP_ITEM);
	add_value_edit(group, form, "Right:", OBSERVER_BOUNDS_RIGHT_ITEM);
	add_value_edit(group, form, "Bottom:", OBSERVER_BOUNDS_BOTTOM_ITEM);
	layout->addWidget(group);
	add_ok_cancel_buttons(dialog, layout);
	return dialog;
}

void register_value_dialogs(void)
{
	register_qt_dialog_template(DISPLACEMENT_BOUNDS_DIALOG_ID, build_displacement_bounds_dialog);
	register_qt_dialog_template(MESH_PARAMETERS_DIALOG_ID, build_mesh_parameters_dialog);
	register_qt_dialog_template(JITTER_AMOUNT_DIALOG_ID, build_jitter_amount_dialog);
}
