/*
 * Builds the map action dialogs as plain widget trees whose controls carry numeric item ids, and
 * registers the builders with the dialog layer. Each builder opens a titled dialog with an empty
 * form, adds its rows, then has the OK and Cancel row put below. No values are filled in or read
 * back here: a combo choice or an OK click is passed to the map action logic together with the
 * dialog. The ids are therefore the contract between layout and logic, and a control must keep its
 * id when the layout changes.
 */
#include "WinScarwick/Dialogs/map_action_dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/qt/platform_qt.h"
#include "scarwick/map_action_editing/map_actions_dialogs.h"

namespace
{
// A dialog with a form; its controls come first in the focus order, so the
// first of them has the focus when the dialog opens.
QDialog *build_dialog(QWidget *parent, const char *title, QFormLayout **form)
{
	QDialog *dialog = new QDialog(parent);
	dialog->setWindowTitle(QString::fromLatin1(title));
	// The outer layout has to stay a QVBoxLayout, because finish_dialog casts dialog->layout()
	// back to that type without a check.
	QVBoxLayout *layout = new QVBoxLayout(dialog);
	*form = new QFormLayout;
	layout->addLayout(*form);
	return dialog;
}

// OK and Cancel under the form; OK hands the dialog to the logic before the
// dialog layer ends it.
QDialog *finish_dialog(QDialog *dialog)
{
	QHBoxLayout *buttons = new QHBoxLayout;
	QPushButton *ok = new QPushButton("OK", dialog);
	set_dialog_item_id(ok, MAP_ACTION_DIALOG_OK_ITEM);
	ok->setDefault(true);
	// Neither button is connected to accept or reject here; ending the dialog is left to the
	// dialog layer. Passing the dialog as context object drops the connection when the dialog is
	// destroyed, so the captured pointer is not used after that.
	QObject::connect(ok, &QPushButton::clicked, dialog, [dialog] { map_action_dialog_ok(dialog); });
	QPushButton *cancel = new QPushButton("Cancel", dialog);
	set_dialog_item_id(cancel, MAP_ACTION_DIALOG_CANCEL_ITEM);
	buttons->addStretch();
	buttons->addWidget(ok);
	buttons->addWidget(cancel);
	static_cast<QVBoxLayout *>(dialog->layout())->addLayout(buttons);
	return dialog;
}

// Qt's tab order follows the order in which widgets are created, so the order of the add_ calls in
// a builder is also its focus order.
QLineEdit *add_edit(QDialog *dialog, int16_t item)
{
	QLineEdit *edit = new QLineEdit(dialog);
	set_dialog_item_id(edit, item);
	return edit;
}

// A combo box whose choices the user makes are told to the logic.
QComboBox *add_combo_box(QDialog *dialog, int16_t item)
{
	QComboBox *combo = new QComboBox(dialog);
	set_dialog_item_id(combo, item);
	// `activated` fires for a choice made by the user, not when code sets the index, so filling
	// the box does not call back into the logic.
	QObject::connect(combo, &QComboBox::activated, dialog,
		[dialog, item](int) { map_action_dialog_combo_box_chosen(dialog, item); });
	return combo;
}

QCheckBox *add_check_box(QDialog *dialog, int16_t item, const char *text)
{
	QCheckBox *box = new QCheckBox(QString::fromLatin1(text), dialog);
	set_dialog_item_id(box, item);
	return box;
}

// The special characters' buttons type their character into the name.
QHBoxLayout *special_character_buttons(QDialog *dialog, QLineEdit *name)
{
	QHBoxLayout *row = new QHBoxLayout;
	for (int16_t item = FIRST_SPECIAL_CHARACTER_ITEM; item <= LAST_SPECIAL_CHARACTER_ITEM; ++item)
	{
		// One Windows-1252 byte and its terminator, converted once; the lambda below keeps its own
		// copy of the resulting string.
		const char text[2] = {get_special_character(item), 0};
		QString character = qt_string_from_windows_1252(text);
		QPushButton *button = new QPushButton(character, dialog);
		set_dialog_item_id(button, item);
		// Push buttons in a QDialog are auto-default, so Enter on a focused character button would
		// otherwise press it instead of OK.
		button->setAutoDefault(false);
		button->setMaximumWidth(28);
		// Inserts at the cursor and replaces a selection, so the rest of the name stays.
		QObject::connect(button, &QPushButton::clicked, dialog, [name, character] { name->insert(character); });
		row->addWidget(button);
	}
	row->addStretch();
	return row;
}
}

QDialog *CEditMapActionDlg(QWidget *parent)
{
	QFormLayout *form;
	QDialog *dialog = build_dialog(parent, "Edit Map Action", &form);
	QLineEdit *name = add_edit(dialog, MAP_ACTION_NAME_ITEM);
	form->addRow("&Name:", name);
	form->addRow("Special Chars:", special_character_buttons(dialog, name));
	form->addRow("&Type:", add_combo_box(dialog, MAP_ACTION_TYPE_ITEM));
	form->addRow("&Expiration Mode:", add_combo_box(dialog, EXPIRATION_MODE_ITEM));
	QHBoxLayout *trigger = new QHBoxLayout;
	trigger->addWidget(add_edit(dialog, TRIGGER_TIME_LOWER_ITEM));
	trigger->addWidget(new QLabel("to", dialog));
	trigger->addWidget(add_edit(dialog, TRIGGER_TIME_UPPER_ITEM));
	form->addRow("Trigger Time:", trigger);
	QGridLayout *flags = new QGridLayout;
	flags->addWidget(add_check_box(dialog, ACTIVATES_ONLY_ONCE_ITEM, "Activates Only &Once"), 0, 0);
	flags->addWidget(add_check_box(dialog, INITIALLY_ACTIVE_ITEM, "&Initially Active"), 0, 1);
	flags->addWidget(add_check_box(dialog, NO_INITIAL_DELAY_ITEM, "No Initial Delay"), 1, 0);
	flags->addWidget(add_check_box(dialog, ONLY_INITIAL_DELAY_ITEM, "Only Initial Delay"), 1, 1);
	// Added without a label, the grid spans both columns of the form.
	form->addRow(flags);
	return finish_dialog(dialog);
}

QDialog *CEditParameterDlg(QWidget *parent)
{
	QFormLayout *form;
	QDialog *dialog = build_dialog(parent, "Edit Parameter", &form);
	form->addRow("Name:", add_edit(dialog, MAP_ACTION_NAME_ITEM));
	form->addRow("Type:", add_combo_box(dialog, MAP_ACTION_TYPE_ITEM));
	return finish_dialog(dialog);
}

QDialog *CEditMapActionParameterDlg(QWidget *parent)
{
	QFormLayout *form;
	QDialog *dialog = build_dialog(parent, "Edit Map Action Parameter", &form);
	form->addRow("Type:", add_combo_box(dialog, MAP_ACTION_TYPE_ITEM));
	QLabel *comment = new QLabel(dialog);
	// The label starts empty and has an id like the input controls, so its text can be set by id.
	set_dialog_item_id(comment, PARAMETER_COMMENT_ITEM);
	comment->setWordWrap(true);
	comment->setMinimumSize(280, 40);
	form->addRow(comment);
	return finish_dialog(dialog);
}

// Shares its title and ELEMENT_VALUE_ITEM with the text version below; the template id decides
// whether the value is a combo box or a line edit.
QDialog *CEditMapActionElementChoiceDlg(QWidget *parent)
{
	QFormLayout *form;
	QDialog *dialog = build_dialog(parent, "Edit Map Action Element", &form);
	QComboBox *value = add_combo_box(dialog, ELEMENT_VALUE_ITEM);
	value->setMinimumWidth(280);
	form->addRow("Value:", value);
	return finish_dialog(dialog);
}

QDialog *CEditMapActionElementTextDlg(QWidget *parent)
{
	QFormLayout *form;
	QDialog *dialog = build_dialog(parent, "Edit Map Action Element", &form);
	QLineEdit *value = add_edit(dialog, ELEMENT_VALUE_ITEM);
	value->setMinimumWidth(280);
	form->addRow("Value:", value);
	return finish_dialog(dialog);
}

void register_map_action_dialogs(void)
{
	// Hands over function pointers; no widget is created at registration.
	register_qt_dialog_template(EDIT_MAP_ACTION_DIALOG_ID, CEditMapActionDlg);
	register_qt_dialog_template(EDIT_PARAMETER_DIALOG_ID, CEditParameterDlg);
	register_qt_dialog_template(CHOOSE_PARAMETER_DIALOG_ID, CEditMapActionParameterDlg);
	register_qt_dialog_template(ELEMENT_CHOICE_DIALOG_ID, CEditMapActionElementChoiceDlg);
	register_qt_dialog_template(ELEMENT_TEXT_DIALOG_ID, CEditMapActionElementTextDlg);
}
