/*
 * Answers the editor's requests for a tag, a name, a number, a location or a yes/no decision with
 * modal Qt windows. install_editor_dialogs hands over a table of functions; those that run a
 * dialog build it on the stack and take its answer only if it was accepted. The dialogs check
 * their input in accept(), and returning from there without calling QDialog::accept() keeps the
 * window open for another try. Text is Windows-1252 on the editor's side and QString on Qt's, and
 * is converted where the two meet.
 */
#include "WinScarwick/Dialogs/editor_dialogs.h"

#include <cstring>
#include <vector>

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>

#include "cseries/core_hooks.h"
#include "cseries/formatting.h"
#include "platform/qt/platform_qt.h"

namespace
{
// The owner of what a command asks: the main window, else the window in front.
QWidget *dialog_owner(void)
{
	if (main_window_handle) return static_cast<QWidget *>(main_window_handle);
	// This is null when no window of the application is active; the dialog then opens without a
	// parent.
	return QApplication::activeWindow();
}

// The role decides which signal the box emits on a click: AcceptRole leads to accepted, RejectRole
// to rejected. The item number only labels the widget.
QPushButton *add_button(QDialogButtonBox *buttons, int16_t item, const char *text, QDialogButtonBox::ButtonRole role)
{
	QPushButton *button = buttons->addButton(QString::fromLatin1(text), role);
	set_dialog_item_id(button, item);
	return button;
}

// Buttons 1 and 2: 1 is the default and ends the dialog through accept(),
// which may keep it open; 2 (and Escape) cancels.
QDialogButtonBox *add_ok_cancel(
	QDialog *dialog, QLayout *layout, const char *ok_text, QPushButton **ok_button = nullptr)
{
	// The dialog is the parent and deletes the box and its buttons, so callers must neither delete
	// the pointers they get back nor use them after the dialog is gone.
	QDialogButtonBox *buttons = new QDialogButtonBox(dialog);
	QPushButton *ok = add_button(buttons, DIALOG_OK_ITEM, ok_text, QDialogButtonBox::AcceptRole);
	add_button(buttons, DIALOG_CANCEL_ITEM, "Cancel", QDialogButtonBox::RejectRole);
	ok->setDefault(true);
	ok->setAutoDefault(true);
	// QDialog::accept is virtual, so a click reaches the override in the dialog's own class, where
	// the input is checked.
	QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
	QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
	layout->addWidget(buttons);
	if (ok_button) *ok_button = ok;
	return buttons;
}

QLineEdit *add_edit(QDialog *dialog, QFormLayout *form, const char *label, int16_t item)
{
	QLineEdit *edit = new QLineEdit(dialog);
	set_dialog_item_id(edit, item);
	form->addRow(QString::fromLatin1(label), edit);
	return edit;
}

void show_invalid_value(QWidget *owner, const char *message)
{
	QMessageBox::critical(
		owner, QString::fromLatin1(INVALID_PROMPT_VALUE_CAPTION), qt_string_from_windows_1252(message));
}

// The vector starts at full capacity so that list_prompt_tags can write straight into it, then
// shrinks to the count returned. That count must not be negative: as a size_t it would become a
// huge length.
std::vector<tag_index> listed_tags(tag group_tag, tag_filter_procedure filter, void *filter_data)
{
	std::vector<tag_index> list(MAXIMUM_TAGS_PER_GROUP_LIST);
	list.resize(size_t(list_prompt_tags(group_tag, filter, filter_data, list.data(), MAXIMUM_TAGS_PER_GROUP_LIST)));
	return list;
}

QString edit_text_as_1252(const QLineEdit *edit, char *buffer, size_t size)
{
	windows_1252_from_qt_string(edit->text(), buffer, size);
	return edit->text();
}
}

// The tag picker ----------------------------------------------------------------------

CStandardGetTagDlg::CStandardGetTagDlg(
	QWidget *parent, const char *prompt, tag group_tag, tag_filter_procedure filter, void *filter_data)
	: QDialog(parent), group(group_tag), chosen(NONE), list(nullptr), open_button(nullptr)
{
	set_dialog_item_id(this, GET_TAG_DIALOG_ID);
	setWindowTitle(qt_string_from_windows_1252(prompt));
	QVBoxLayout *layout = new QVBoxLayout(this);
	list = new QListWidget(this);
	set_dialog_item_id(list, TAG_LIST_ITEM);
	list->setSortingEnabled(true);
	for (tag_index index : listed_tags(group_tag, filter, filter_data))
	{
		QListWidgetItem *item = new QListWidgetItem(qt_string_from_windows_1252(tag_file_get_name(index)));
		// Sorting moves the rows, so a row number does not tell which tag it shows. Each item
		// carries its subgroup tag instead, stored as an unsigned number that accept() reads back
		// with toUInt() and looks up within the group.
		item->setData(Qt::UserRole, uint(tag_file_get_subgroup_tag(index)));
		list->addItem(item);
	}
	layout->addWidget(list);
	// This fills open_button, which the selection handler connected below relies on.
	add_ok_cancel(this, layout, "Open", &open_button);
	// Open waits for a choice.
	open_button->setEnabled(false);
	QObject::connect(list, &QListWidget::itemSelectionChanged, this,
		[this] { open_button->setEnabled(!list->selectedItems().isEmpty()); });
	// Typing a name moves to it in the list; that chooses it too.
	QObject::connect(list, &QListWidget::currentItemChanged, this,
		[](QListWidgetItem *current, QListWidgetItem *)
		{
			if (current) current->setSelected(true);
		});
	// A double click takes the same path as Open, so the selection check in accept() applies to it
	// too.
	QObject::connect(list, &QListWidget::itemDoubleClicked, this, [this] { accept(); });
}

void CStandardGetTagDlg::accept()
{
	QList<QListWidgetItem *> selected = list->selectedItems();
	if (selected.isEmpty()) return;
	// Set before QDialog::accept() ends the dialog, because the answer is read as soon as exec()
	// returns. Until a row is taken, chosen stays NONE.
	chosen = tag_file_find(group, tag(selected.first()->data(Qt::UserRole).toUInt()));
	QDialog::accept();
}

// The new tag's name -----------------------------------------------------------------------

CStandardPutTagDlg::CStandardPutTagDlg(
	QWidget *parent, const char *prompt, tag group_tag, const char *proposed_name, int16_t version)
	: QDialog(parent), group(group_tag), tag_version(version), created(NONE), name_edit(nullptr)
{
	set_dialog_item_id(this, PUT_TAG_DIALOG_ID);
	setWindowTitle(qt_string_from_windows_1252(prompt));
	QVBoxLayout *layout = new QVBoxLayout(this);
	// The names already there, for the eye only.
	QListWidget *list = new QListWidget(this);
	set_dialog_item_id(list, TAG_LIST_ITEM);
	list->setSortingEnabled(true);
	for (tag_index index : listed_tags(group_tag, nullptr, nullptr))
		list->addItem(qt_string_from_windows_1252(tag_file_get_name(index)));
	list->setEnabled(false);
	layout->addWidget(list);
	name_edit = new QLineEdit(this);
	set_dialog_item_id(name_edit, TAG_NAME_ITEM);
	// The limit also applies to text set by the program, so a longer proposed name is cut to fit.
	name_edit->setMaxLength(PUT_TAG_NAME_LENGTH);
	name_edit->setText(qt_string_from_windows_1252(proposed_name));
	layout->addWidget(name_edit);
	add_ok_cancel(this, layout, "Save");
}

// Three things must succeed in turn: the typed text gives a usable name, the user agrees to
// replace any tag already matching it, and the store creates the tag. A failure at any of them
// returns early, leaving the dialog open with the typed text in place.
void CStandardPutTagDlg::accept()
{
	char typed[PROMPT_NAME_BUFFER_SIZE];
	edit_text_as_1252(name_edit, typed, sizeof(typed));
	char name[MAXIMUM_TAG_NAME_LENGTH + 1];
	if (!put_tag_name_from_text(typed, name))
	{
		QApplication::beep();
		return;
	}
	// The store matches names ignoring case: a name that differs only in
	// case replaces the tag too, so it asks as well.
	tag_index replaced = find_tag_replaced_by_name(group, name);
	if (replaced != NONE)
	{
		char question[TEMPORARY_TEXT_SIZE];
		// The question shows the name as stored, not as typed: typing "rock" where "Rock" exists
		// asks about "Rock".
		bounded_sprintf(question, REPLACE_TAG_QUESTION, tag_file_get_name(replaced));
		QMessageBox box(QMessageBox::Warning, QString::fromLatin1(REPLACE_TAG_CAPTION),
			qt_string_from_windows_1252(question), QMessageBox::Yes | QMessageBox::No, this);
		// Anything but Yes, closing the box included, goes back to the name with nothing created.
		if (box.exec() != QMessageBox::Yes) return;
	}
	// A failed try stores NONE here, so cancelling after one leaves no stale index behind.
	created = tag_file_create(group, name, tag_version);
	if (created == NONE)
	{
		char text[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(text, "Could not create '%s'.", name);
		QMessageBox::warning(this, QString::fromLatin1("Warning"), qt_string_from_windows_1252(text));
		return;
	}
	QDialog::accept();
}

// The name prompt -------------------------------------------------------------------------

CPromptNameDlg::CPromptNameDlg(QWidget *parent, const char *name) : QDialog(parent), name_edit(nullptr)
{
	set_dialog_item_id(this, NAME_PROMPT_DIALOG_ID);
	setWindowTitle(QString::fromLatin1("Enter the new name:"));
	QVBoxLayout *layout = new QVBoxLayout(this);
	QFormLayout *form = new QFormLayout;
	layout->addLayout(form);
	name_edit = add_edit(this, form, "Name:", NAME_ITEM);
	name_edit->setMaxLength(PROMPT_NAME_LENGTH);
	char shown[PROMPT_NAME_BUFFER_SIZE] = {};
	// strncpy writes no terminator when the name fills the whole length. The zeroed buffer
	// supplies it, which needs PROMPT_NAME_BUFFER_SIZE to be larger than PROMPT_NAME_LENGTH.
	std::strncpy(shown, name, PROMPT_NAME_LENGTH);
	name_edit->setText(qt_string_from_windows_1252(shown));
	add_ok_cancel(this, layout, "OK");
}

// The size is not passed in, so name must have room for PROMPT_NAME_BUFFER_SIZE bytes. run_name
// passes its caller's buffer straight through, which puts the same demand on that caller.
void CPromptNameDlg::copy_name(char *name) const
{
	windows_1252_from_qt_string(name_edit->text(), name, PROMPT_NAME_BUFFER_SIZE);
}

void CPromptNameDlg::accept()
{
	// Only an empty name is refused; one made of spaces passes.
	if (name_edit->text().isEmpty())
	{
		QApplication::beep();
		return;
	}
	QDialog::accept();
}

// The value prompt -------------------------------------------------------------------------

CPromptValueDlg::CPromptValueDlg(QWidget *parent, float initial, float upper_bound, float lower_bound)
	: QDialog(parent), value(initial), upper(upper_bound), lower(lower_bound), value_edit(nullptr)
{
	set_dialog_item_id(this, VALUE_PROMPT_DIALOG_ID);
	setWindowTitle(QString::fromLatin1("Enter the new value:"));
	QVBoxLayout *layout = new QVBoxLayout(this);
	QFormLayout *form = new QFormLayout;
	layout->addLayout(form);
	value_edit = add_edit(this, form, "Value:", VALUE_ITEM);
	char text[PROMPT_NUMBER_TEXT_SIZE];
	// Pressing OK without an edit still parses this text, so the answer is the number as formatted
	// here, not the initial float itself.
	format_prompt_value(initial, text);
	value_edit->setText(QString::fromLatin1(text));
	add_ok_cancel(this, layout, "OK");
}

void CPromptValueDlg::accept()
{
	char typed[PROMPT_NUMBER_TEXT_SIZE];
	edit_text_as_1252(value_edit, typed, sizeof(typed));
	char message[TEMPORARY_TEXT_SIZE];
	// The number goes to a local first, so a refused entry leaves value as it was.
	float typed_value;
	if (check_prompt_value(typed, lower, upper, &typed_value, message) != _prompt_value_accepted)
	{
		show_invalid_value(this, message);
		return;
	}
	value = typed_value;
	QDialog::accept();
}

// The location prompt ---------------------------------------------------------------------

CPromptLocationDlg::CPromptLocationDlg(QWidget *parent, const world_point3d *initial)
	: QDialog(parent), point(*initial), edits{}
{
	set_dialog_item_id(this, LOCATION_PROMPT_DIALOG_ID);
	setWindowTitle(QString::fromLatin1("Enter a location"));
	QVBoxLayout *layout = new QVBoxLayout(this);
	QFormLayout *form = new QFormLayout;
	layout->addLayout(form);
	// Labels, item numbers, coordinates and edits share one index, and accept() reads the edits
	// back by it, so the X, Y, Z order must agree in all of them.
	static const char *const labels[3] = {"X:", "Y:", "Z:"};
	static const int16_t items[3] = {LOCATION_X_ITEM, LOCATION_Y_ITEM, LOCATION_Z_ITEM};
	const int32_t coordinates[3] = {initial->x, initial->y, initial->z};
	for (int i = 0; i < 3; ++i)
	{
		edits[i] = add_edit(this, form, labels[i], items[i]);
		char text[PROMPT_NUMBER_TEXT_SIZE];
		format_prompt_location_coordinate(coordinates[i], text);
		edits[i]->setText(QString::fromLatin1(text));
	}
	add_ok_cancel(this, layout, "OK");
}

// Checks X, then Y, then Z, and stops at the first bad one, so the user sees one message at a
// time. The point is written only after all three pass and never mixes old and new coordinates.
void CPromptLocationDlg::accept()
{
	int32_t coordinates[3];
	for (int i = 0; i < 3; ++i)
	{
		char typed[PROMPT_NUMBER_TEXT_SIZE];
		edit_text_as_1252(edits[i], typed, sizeof(typed));
		char message[TEMPORARY_TEXT_SIZE];
		if (!check_prompt_location_coordinate(typed, &coordinates[i], message))
		{
			show_invalid_value(this, message);
			return;
		}
	}
	point = {coordinates[0], coordinates[1], coordinates[2]};
	QDialog::accept();
}

// The procedures ---------------------------------------------------------------------------

namespace
{
tag_index run_get_tag(const char *prompt, tag group_tag, tag_filter_procedure filter, void *filter_data)
{
	CStandardGetTagDlg dialog(dialog_owner(), prompt, group_tag, filter, filter_data);
	// Cancel, Escape and closing the window all give NONE.
	return dialog.exec() == QDialog::Accepted ? dialog.answer() : tag_index(NONE);
}

tag_index run_put_tag(const char *prompt, tag group_tag, const char *proposed_name, int16_t version)
{
	CStandardPutTagDlg dialog(dialog_owner(), prompt, group_tag, proposed_name, version);
	// By the time the dialog is accepted the tag has already been created, so the caller gets the
	// index of a tag that is in the store.
	return dialog.exec() == QDialog::Accepted ? dialog.answer() : tag_index(NONE);
}

// The buffer is both input and output: it supplies the name first shown and is overwritten only on
// OK.
bool run_name(char *name)
{
	CPromptNameDlg dialog(dialog_owner(), name);
	if (dialog.exec() != QDialog::Accepted) return false;
	dialog.copy_name(name);
	return true;
}

bool run_value(float *value, float upper, float lower)
{
	// The upper bound comes before the lower one here and in the constructor, while
	// check_prompt_value takes the lower first. Both are floats, so a swap would compile
	// unnoticed.
	CPromptValueDlg dialog(dialog_owner(), *value, upper, lower);
	if (dialog.exec() != QDialog::Accepted) return false;
	*value = dialog.answer();
	return true;
}

bool run_location(world_point3d *point)
{
	CPromptLocationDlg dialog(dialog_owner(), point);
	if (dialog.exec() != QDialog::Accepted) return false;
	*point = dialog.answer();
	return true;
}

prompt_answer ask_question(const char *text, const char *caption, prompt_question_buttons buttons)
{
	QMessageBox::StandardButtons offered = QMessageBox::Yes | QMessageBox::No;
	if (buttons == _prompt_buttons_yes_no_cancel) offered |= QMessageBox::Cancel;
	QMessageBox box(QMessageBox::Warning, qt_string_from_windows_1252(caption), qt_string_from_windows_1252(text),
		offered, dialog_owner());
	int answer = box.exec();
	if (answer == QMessageBox::Yes) return _prompt_answer_yes;
	if (answer == QMessageBox::No) return _prompt_answer_no;
	// Escape and closing the box answer Cancel, or No where there is no Cancel.
	return buttons == _prompt_buttons_yes_no_cancel ? _prompt_answer_cancel : _prompt_answer_no;
}
}

void install_editor_dialogs(void)
{
	// Static, so the pointer handed over stays valid after this function returns. The entries are
	// matched by position and must follow the order of the fields in editor_prompt_procedures.
	static const editor_prompt_procedures procedures = {
		run_get_tag, run_put_tag, run_name, run_value, run_location, ask_question};
	install_editor_prompt_procedures(&procedures);
}

// Undoes install_editor_dialogs by passing null in place of the table, which is static and needs
// no freeing.
void remove_editor_dialogs(void)
{
	install_editor_prompt_procedures(nullptr);
}
