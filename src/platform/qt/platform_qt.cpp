/*
 * Carries out the platform layer's dialogs, message boxes, input waits and cursor changes with Qt
 * widgets. Installing the hooks routes the platform calls here, and removing them undoes the
 * cursor and input state built up meanwhile. Dialogs come from builders registered by template
 * number, and their controls are found by item number, which is kept as the widget's object name.
 * Text crosses the boundary as Windows-1252 bytes on the platform side and QString on the Qt side.
 * One global record holds the builders, the observer and the cursor state.
 */
#include "platform/qt/platform_qt.h"

#include <cstring>
#include <deque>
#include <map>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QCursor>
#include <QGuiApplication>
#include <QDialog>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QStandardItemModel>
#include <QTimer>

#include "platform/platform_dialog_controls.h"
#include "platform/platform_dialogs.h"
#include "platform/platform_files.h"
#include "platform/platform_input.h"
#include "platform/platform_message_box.h"
#include "cseries/text_characters.h"
#include "platform/platform_system.h"
#include "platform/qt/platform_qt_screen_saver.h"

namespace
{
const char *const OWNER_DRAWN_PROPERTY = "scarwick_owner_drawn";
// Holds an owner-drawn item's full text with its prefix, since the box itself shows the text
// without it.
const int PREFIXED_TEXT_ROLE = Qt::UserRole + 1;

struct platform_qt_globals_data
{
	// The cursor's display count: shown while it is 0 or more.
	int32_t cursor_display_count = 0;
	// True while this code has one override cursor in force. Qt stacks override cursors, so each
	// one set must be restored exactly once.
	bool cursor_blanked = false;
	// The window whose pointer the cursor hooks shape (the game's); none in the editor.
	QPointer<QWidget> cursor_window;
	// Template number to the function that builds its dialog.
	std::map<int16_t, qt_dialog_builder> dialog_builders;
	qt_modal_dialog_observer modal_dialog_observer = nullptr;
};

platform_qt_globals_data platform_qt_globals;

// The pointer must have been made from a QWidget pointer, because the cast from void cannot adjust
// or check it. Without an owner the active window is used, which may be null.
QWidget *owner_window(void *owner)
{
	if (owner) return static_cast<QWidget *>(owner);
	return QApplication::activeWindow();
}

QWidget *find_item(void *dialog, int16_t item)
{
	if (!dialog) return nullptr;
	QWidget *parent = static_cast<QWidget *>(dialog);
	// Item 12 is the child named "12", at any depth below the dialog.
	return parent->findChild<QWidget *>(QString::number(item));
}

// Null both when the item is missing and when it is another kind of control, so callers test once
// for both.
template <typename control_type> control_type *find_item_as(void *dialog, int16_t item)
{
	return qobject_cast<control_type *>(find_item(dialog, item));
}

// Answers with the Windows class names for the usual controls, and with Qt's own class name for
// others. `control` must not be null.
const char *class_name_of(QWidget *control)
{
	if (qobject_cast<QAbstractButton *>(control)) return "Button";
	if (qobject_cast<QComboBox *>(control)) return "ComboBox";
	if (qobject_cast<QLineEdit *>(control)) return "Edit";
	if (qobject_cast<QLabel *>(control)) return "Static";
	return control->metaObject()->className();
}

// Message boxes ---------------------------------------------------------------

int qt_message_box(void *owner, const char *text, const char *caption, int icon)
{
	QMessageBox box(owner_window(owner));
	box.setWindowTitle(qt_string_from_windows_1252(caption ? caption : ""));
	box.setText(qt_string_from_windows_1252(text ? text : ""));
	box.setIcon(icon == _message_box_icon_exclamation ? QMessageBox::Warning
			: icon == _message_box_icon_error         ? QMessageBox::Critical
													  : QMessageBox::NoIcon);
	box.setStandardButtons(QMessageBox::Ok);
	box.exec();
	// OK is the only button, so closing the box in another way gives the same answer.
	return _message_box_ok;
}

// File dialogs ----------------------------------------------------------------

// "Bitmap Files\0*.BMP\0\0" -> "Bitmap Files (*.BMP *.bmp)": patterns on this
// system are case-sensitive, so each is offered in both cases.
QString qt_filter_from_request(const char *filter)
{
	if (!filter) return QString();
	QStringList filters;
	// The request is a run of terminated strings, description and pattern in turn, ended by an
	// empty one.
	for (const char *description = filter; *description;)
	{
		const char *pattern = description + std::strlen(description) + 1;
		QStringList patterns;
		for (const QString &one : QString::fromLatin1(pattern).split(';', Qt::SkipEmptyParts))
		{
			patterns << one.trimmed();
			// Adds the lower-case form only when it differs, so "*.bmp" is listed once.
			if (one.trimmed().toLower() != one.trimmed()) patterns << one.trimmed().toLower();
		}
		filters << QString("%1 (%2)").arg(QString::fromLatin1(description), patterns.join(' '));
		// A description without a pattern has reached the closing terminator; stepping on would
		// read past the end of the list.
		if (!*pattern) break;
		description = pattern + std::strlen(pattern) + 1;
	}
	// Qt separates the entries of a filter list with two semicolons.
	return filters.join(";;");
}

// `path` serves both ways: it gives the name to start from and receives the chosen one.
bool qt_file_dialog(const platform_file_dialog_request *request, char *path, size_t size)
{
	std::string start;
	platform_resolve_path(path, &start);
	QFileDialog dialog(owner_window(request->owner));
	if (request->title) dialog.setWindowTitle(qt_string_from_windows_1252(request->title));
	dialog.setNameFilter(qt_filter_from_request(request->filter));
	if (request->default_extension) dialog.setDefaultSuffix(QString::fromLatin1(request->default_extension));
	bool saving = request->kind == _platform_file_dialog_save;
	dialog.setAcceptMode(saving ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
	// Saving must allow a name that does not exist yet, and so does opening unless the request
	// insists on an existing file.
	dialog.setFileMode(saving || !request->must_exist ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
	if (!start.empty()) dialog.selectFile(QString::fromStdString(start));
	if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;
	// Kept in a variable because the pointer passed on below is valid only as long as this array
	// lives.
	QByteArray chosen = dialog.selectedFiles().first().toLocal8Bit();
	// The choice can still fail here, if the path cannot be put into the caller's form and buffer.
	return platform_spoken_path(chosen.constData(), path, size);
}

// Dialog controls ---------------------------------------------------------------

const char *qt_get_item_class_name(void *dialog, int16_t item)
{
	QWidget *control = find_item(dialog, item);
	return control ? class_name_of(control) : nullptr;
}

void qt_set_item_enabled(void *dialog, int16_t item, bool enabled)
{
	if (QWidget *control = find_item(dialog, item)) control->setEnabled(enabled);
}

bool qt_item_is_enabled(void *dialog, int16_t item)
{
	QWidget *control = find_item(dialog, item);
	return control && control->isEnabled();
}

void qt_set_item_visible(void *dialog, int16_t item, bool visible)
{
	if (QWidget *control = find_item(dialog, item)) control->setVisible(visible);
}

void qt_set_button_pushed(void *dialog, int16_t item, bool pushed)
{
	// Changes only how the button looks; Qt sends no click for it.
	if (QAbstractButton *button = find_item_as<QAbstractButton>(dialog, item)) button->setDown(pushed);
}

// State 0 is unchecked and 2 is the mixed state of a check box; other values mean checked. Buttons
// that are not check boxes have no mixed state, so 2 checks them.
void qt_set_button_check(void *dialog, int16_t item, int16_t state)
{
	QAbstractButton *button = find_item_as<QAbstractButton>(dialog, item);
	if (!button) return;
	if (QCheckBox *check_box = qobject_cast<QCheckBox *>(button))
	{
		// The third state is allowed only once it is needed, and stays allowed afterwards.
		if (state == 2) check_box->setTristate(true);
		check_box->setCheckState(state == 2 ? Qt::PartiallyChecked : state ? Qt::Checked : Qt::Unchecked);
		return;
	}
	// A radio button of an automatic group cannot be unchecked by itself; the
	// callers set every button of the group.
	bool exclusive = button->autoExclusive();
	// Lifted only for the change, so that the button can be unchecked and its neighbours are left
	// alone; the former setting is put back below.
	button->setAutoExclusive(false);
	button->setCheckable(true);
	button->setChecked(state != 0);
	button->setAutoExclusive(exclusive);
}

// The counterpart of the setter: 2 for mixed, 1 for checked, and 0 for unchecked, for a missing
// item or for one that is no button.
int16_t qt_get_button_check(void *dialog, int16_t item)
{
	QAbstractButton *button = find_item_as<QAbstractButton>(dialog, item);
	if (!button) return 0;
	if (QCheckBox *check_box = qobject_cast<QCheckBox *>(button))
		return check_box->checkState() == Qt::PartiallyChecked ? 2 : check_box->checkState() == Qt::Checked ? 1 : 0;
	return button->isChecked() ? 1 : 0;
}

void qt_set_default_button(void *dialog, int16_t item)
{
	QWidget *parent = static_cast<QWidget *>(dialog);
	if (!parent) return;
	// All are cleared first, so one default remains at most; if the item is not a push button, the
	// dialog ends up with none.
	for (QPushButton *button : parent->findChildren<QPushButton *>()) button->setDefault(false);
	if (QPushButton *button = find_item_as<QPushButton>(dialog, item)) button->setDefault(true);
}

// `control` must not be null, since the last resort asks it for its window title.
QString item_text(QWidget *control)
{
	if (QLineEdit *edit = qobject_cast<QLineEdit *>(control)) return edit->text();
	if (QLabel *label = qobject_cast<QLabel *>(control)) return label->text();
	if (QAbstractButton *button = qobject_cast<QAbstractButton *>(control)) return button->text();
	if (QComboBox *combo_box = qobject_cast<QComboBox *>(control)) return combo_box->currentText();
	return control->windowTitle();
}

size_t qt_get_item_text(void *dialog, int16_t item, char *buffer, size_t size)
{
	QWidget *control = find_item(dialog, item);
	if (!control)
	{
		// A missing item reads as empty text, and a buffer of size 0 is not touched.
		if (size) buffer[0] = 0;
		return 0;
	}
	return windows_1252_from_qt_string(item_text(control), buffer, size);
}

void qt_set_item_text(void *dialog, int16_t item, const char *text)
{
	QWidget *control = find_item(dialog, item);
	// Converted before the control is checked, so `text` must not be null even for a missing item.
	// The casts below accept a null control, and the last branch then does nothing.
	QString value = qt_string_from_windows_1252(text);
	if (QLineEdit *edit = qobject_cast<QLineEdit *>(control))
		edit->setText(value);
	else if (QLabel *label = qobject_cast<QLabel *>(control))
		label->setText(value);
	else if (QAbstractButton *button = qobject_cast<QAbstractButton *>(control))
		button->setText(value);
	else if (QComboBox *combo_box = qobject_cast<QComboBox *>(control))
		combo_box->setCurrentText(value);
	else if (control)
		control->setWindowTitle(value);
}

void qt_select_item_text(void *dialog, int16_t item, int32_t start, int32_t end)
{
	QLineEdit *edit = find_item_as<QLineEdit>(dialog, item);
	if (!edit) return;
	// This pair of limits stands for the whole text.
	if (start == -32768 && end == 32767)
	{
		edit->selectAll();
		return;
	}
	int32_t length = int32_t(edit->text().size());
	// The start is clamped to the text and the end to what follows the start. In a text of 5
	// characters, 2 to 100 selects the last 3, and 4 to 1 selects nothing.
	start = std::clamp(start, 0, length);
	end = std::clamp(end, start, length);
	edit->setSelection(start, end - start);
}

void qt_get_item_rectangle(void *dialog, int16_t item, platform_control_rectangle *rectangle)
{
	QWidget *control = find_item(dialog, item);
	QWidget *parent = static_cast<QWidget *>(dialog);
	if (!control || !parent)
	{
		*rectangle = {};
		return;
	}
	// Relative to the dialog even when the control sits inside other widgets. Right and bottom lie
	// just past the control: x 10 with width 80 gives right 90.
	QPoint top_left = control->mapTo(parent, QPoint(0, 0));
	*rectangle = {top_left.x(), top_left.y(), top_left.x() + control->width(), top_left.y() + control->height()};
}

bool qt_combo_box_is_owner_drawn(void *dialog, int16_t item)
{
	QComboBox *combo_box = find_item_as<QComboBox>(dialog, item);
	// A box that was never marked has no such property, which reads as false.
	return combo_box && combo_box->property(OWNER_DRAWN_PROPERTY).toBool();
}

// An owner-drawn box shows each item by its prefix: a separator line, normal
// text, or grey text that cannot be chosen.
void add_owner_drawn_item(QComboBox *combo_box, const char *text)
{
	QString prefixed = qt_string_from_windows_1252(text);
	// The dash may come first or just after the prefix letter, so "-" and "E-" both give a line.
	// Testing text[0] keeps an empty text from being read past its terminator.
	bool separator = text[0] == '-' || (text[0] && text[1] == '-');
	if (separator)
		combo_box->insertSeparator(combo_box->count());
	else
		combo_box->addItem(prefixed.mid(1));
	// Both branches append, so the new entry is the last one.
	int index = combo_box->count() - 1;
	combo_box->setItemData(index, prefixed, PREFIXED_TEXT_ROLE);
	// Only the prefix E leaves an item open to choice: "EMedium" shows a normal "Medium", while
	// another first letter shows it greyed. Separators are skipped, as they cannot be chosen
	// anyway.
	if (!separator && text[0] != 'E')
	{
		if (QStandardItemModel *model = qobject_cast<QStandardItemModel *>(combo_box->model()))
			model->item(index)->setEnabled(false);
	}
}

void qt_add_combo_box_item(void *dialog, int16_t item, const char *text)
{
	QComboBox *combo_box = find_item_as<QComboBox>(dialog, item);
	if (!combo_box) return;
	if (combo_box->property(OWNER_DRAWN_PROPERTY).toBool())
		add_owner_drawn_item(combo_box, text);
	else
		combo_box->addItem(qt_string_from_windows_1252(text));
}

// Removes the items with their stored texts; the owner-drawn mark belongs to the box and stays.
void qt_clear_combo_box(void *dialog, int16_t item)
{
	if (QComboBox *combo_box = find_item_as<QComboBox>(dialog, item)) combo_box->clear();
}

int16_t qt_get_combo_box_count(void *dialog, int16_t item)
{
	QComboBox *combo_box = find_item_as<QComboBox>(dialog, item);
	return combo_box ? int16_t(combo_box->count()) : 0;
}

void qt_set_combo_box_selection(void *dialog, int16_t item, int16_t index)
{
	if (QComboBox *combo_box = find_item_as<QComboBox>(dialog, item))
		combo_box->setCurrentIndex(index >= 0 && index < combo_box->count() ? index : -1);
}

int16_t qt_get_combo_box_selection(void *dialog, int16_t item)
{
	QComboBox *combo_box = find_item_as<QComboBox>(dialog, item);
	// -1 means that nothing is selected or that there is no such box.
	return combo_box ? int16_t(combo_box->currentIndex()) : int16_t(-1);
}

size_t qt_get_combo_box_item_text(void *dialog, int16_t item, int16_t index, char *buffer, size_t size)
{
	QComboBox *combo_box = find_item_as<QComboBox>(dialog, item);
	if (!combo_box || index < 0 || index >= combo_box->count())
	{
		if (size) buffer[0] = 0;
		return 0;
	}
	// An owner-drawn item gives back the text it was added with, prefix included: "EMedium", not
	// "Medium". Other items have nothing stored and give the text shown.
	QVariant prefixed = combo_box->itemData(index, PREFIXED_TEXT_ROLE);
	return windows_1252_from_qt_string(
		prefixed.isValid() ? prefixed.toString() : combo_box->itemText(index), buffer, size);
}

void qt_for_each_item(void *dialog, platform_dialog_item_procedure procedure, void *context)
{
	QWidget *parent = static_cast<QWidget *>(dialog);
	if (!parent) return;
	// Walks a list taken beforehand, so the procedure must not delete controls that are still to
	// come.
	for (QWidget *control : parent->findChildren<QWidget *>())
	{
		bool numbered = false;
		int item = control->objectName().toInt(&numbered);
		// Widgets whose name is not a number, such as Qt's own inner parts, are passed over. The
		// procedure ends the walk by returning false.
		if (numbered && !procedure(dialog, int16_t(item), context)) return;
	}
}

void qt_move_dialog(void *dialog, const platform_control_rectangle *bounds)
{
	QWidget *window = static_cast<QWidget *>(dialog);
	if (!window) return;
	// Width and height are differences, so right and bottom are exclusive. For a window with a
	// frame, Qt applies the size to the inside and the position to the frame.
	window->resize(bounds->right - bounds->left, bounds->bottom - bounds->top);
	window->move(bounds->left, bounds->top);
}

// Returns the dialog's result code, or -1 when no dialog could be built for the template.
int16_t qt_run_modal_dialog(int16_t template_id, platform_dialog_initializer initializer, void *context)
{
	auto found = platform_qt_globals.dialog_builders.find(template_id);
	if (found == platform_qt_globals.dialog_builders.end()) return -1;
	// This function owns the dialog from here and deletes it at the end, so a builder must not
	// return one that deletes itself on closing.
	QDialog *dialog = found->second(QApplication::activeWindow());
	if (!dialog) return -1;
	// Items 1 and 2 close the dialog with their own number as the result. Dismissing it with
	// Escape normally gives Qt's rejected code, 0.
	for (int16_t button_id : {int16_t(1), int16_t(2)})
	{
		if (QAbstractButton *button = find_item_as<QAbstractButton>(dialog, button_id))
			QObject::connect(
				button, &QAbstractButton::clicked, dialog, [dialog, button_id] { dialog->done(button_id); });
	}
	// Runs after the buttons are connected and before the dialog appears, so the first display
	// already shows the initial values.
	if (initializer) initializer(dialog, context);
	if (platform_qt_globals.modal_dialog_observer)
	{
		qt_modal_dialog_observer observer = platform_qt_globals.modal_dialog_observer;
		// exec blocks, so the call is queued and runs once the dialog's own event loop has
		// started. Naming the dialog as context cancels the call if the dialog is destroyed first.
		QTimer::singleShot(0, dialog, [observer, dialog] { observer(dialog); });
	}
	int result = dialog->exec();
	delete dialog;
	return int16_t(result);
}

// Input taken by waits ---------------------------------------------------------

// A button or key press that arrived while a wait was looking.
struct pending_input_event
{
	int16_t kind;
	// The Windows virtual key of a key press; 0 for a mouse button.
	int32_t key_code;
};

// While a wait looks at the input, presses belong to it: they are kept for
// its takes (each kind in turn) and do not reach the windows.
class input_take_filter : public QObject
{
  public:
	bool collecting = false;
	// Outlives a single take: presses of other kinds stay here in order of arrival until a take
	// asks for them.
	std::deque<pending_input_event> pending;

	bool eventFilter(QObject *watched, QEvent *event) override
	{
		// Each press once, as the window system hands it to a window.
		if (!collecting || !watched->isWindowType()) return false;
		switch (event->type())
		{
		case QEvent::ShortcutOverride:
			// No accelerator takes a key the wait is looking for.
			event->accept();
			return true;
		case QEvent::MouseButtonPress:
		{
			// Only left and right presses are kept; other buttons go on to the window even during
			// a wait.
			Qt::MouseButton button = static_cast<QMouseEvent *>(event)->button();
			if (button == Qt::LeftButton)
				pending.push_back({_input_event_left_button_down, 0});
			else if (button == Qt::RightButton)
				pending.push_back({_input_event_right_button_down, 0});
			else
				return false;
			return true;
		}
		case QEvent::KeyPress:
		{
			QKeyEvent *key = static_cast<QKeyEvent *>(event);
			// As on Windows, a key pressed with Alt, and F10 by itself, count as system keys, so a
			// wait for ordinary keys does not see them.
			bool system = (key->modifiers() & Qt::AltModifier) || key->key() == Qt::Key_F10;
			pending.push_back({system ? _input_event_system_key_down : _input_event_key_down,
				windows_virtual_key_from_qt_key(key->key(), key->modifiers() & Qt::KeypadModifier)});
			return true;
		}
		default: return false;
		}
	}
};

// Made by the first take and kept until the hooks are removed.
input_take_filter *input_taker = nullptr;

bool qt_take_input_event(int16_t kind, int32_t *key_code)
{
	if (!input_taker)
	{
		input_taker = new input_take_filter;
		qApp->installEventFilter(input_taker);
	}
	// Set only while events are processed here, so presses handled by the normal event loop reach
	// their windows as usual.
	input_taker->collecting = true;
	QCoreApplication::processEvents(QEventLoop::AllEvents);
	input_taker->collecting = false;
	// Takes the oldest press of the wanted kind. If a left click and then a key are pending,
	// asking for a key returns the key and leaves the click.
	for (auto event = input_taker->pending.begin(); event != input_taker->pending.end(); ++event)
	{
		if (event->kind != kind) continue;
		if (key_code) *key_code = event->key_code;
		input_taker->pending.erase(event);
		return true;
	}
	return false;
}

void dispose_input_taker(void)
{
	if (!input_taker) return;
	// The application object may already be gone, and its filter list with it. Presses nobody took
	// are discarded with the filter.
	if (qApp) qApp->removeEventFilter(input_taker);
	delete input_taker;
	input_taker = nullptr;
}

// The cursor ------------------------------------------------------------------

int32_t qt_change_cursor_display_count(bool show)
{
	// Calls add up, so two hides need two shows: from 0 the count goes to -1, where the cursor is
	// blanked, then -2, then -1, still hidden, and back to 0, where it returns. The cursor itself
	// changes only when the count crosses between -1 and 0.
	platform_qt_globals_data &globals = platform_qt_globals;
	globals.cursor_display_count += show ? 1 : -1;
	bool hidden = globals.cursor_display_count < 0;
	if (hidden && !globals.cursor_blanked)
	{
		QGuiApplication::setOverrideCursor(Qt::BlankCursor);
		globals.cursor_blanked = true;
	}
	else if (!hidden && globals.cursor_blanked)
	{
		QGuiApplication::restoreOverrideCursor();
		globals.cursor_blanked = false;
	}
	return globals.cursor_display_count;
}

// The editor's windows all show the arrow unless the cursor is hidden; the
// game's window shows the shape its front end chooses.
bool qt_set_arrow_cursor(void)
{
	// The guarded pointer turns null when the window is destroyed, and the request then succeeds
	// without effect.
	if (QWidget *window = platform_qt_globals.cursor_window) window->setCursor(Qt::ArrowCursor);
	return true;
}

// `pixels` holds PLATFORM_CURSOR_SIZE rows of as many pixels, top row first, each a 32-bit value
// with alpha in the high byte.
bool qt_set_shaped_cursor(const uint32_t *pixels, int16_t hot_x, int16_t hot_y)
{
	QWidget *window = platform_qt_globals.cursor_window;
	if (!window) return true;
	QImage picture(PLATFORM_CURSOR_SIZE, PLATFORM_CURSOR_SIZE, QImage::Format_ARGB32);
	for (int y = 0; y < PLATFORM_CURSOR_SIZE; ++y)
		std::memcpy(picture.scanLine(y), pixels + y * PLATFORM_CURSOR_SIZE, PLATFORM_CURSOR_SIZE * sizeof(uint32_t));
	// The hot spot is counted in pixels from the top left of the picture.
	window->setCursor(QCursor(QPixmap::fromImage(picture), hot_x, hot_y));
	return true;
}

bool qt_set_cursor_position(int16_t x, int16_t y)
{
	// Screen coordinates, not relative to the cursor window.
	QCursor::setPos(x, y);
	return true;
}

// Filled by position, so the order must follow the fields of the structure.
const platform_cursor_hooks qt_cursor_hooks = {
	qt_change_cursor_display_count, qt_set_arrow_cursor, qt_set_cursor_position, qt_set_shaped_cursor};

// The named entries must stay in the order in which the structure declares them, or the compiler
// rejects the table.
const platform_dialog_control_hooks qt_dialog_control_hooks = {
	.get_item_class_name = qt_get_item_class_name,
	.set_item_enabled = qt_set_item_enabled,
	.item_is_enabled = qt_item_is_enabled,
	.set_item_visible = qt_set_item_visible,
	.set_button_pushed = qt_set_button_pushed,
	.set_button_check = qt_set_button_check,
	.get_button_check = qt_get_button_check,
	.set_default_button = qt_set_default_button,
	.get_item_text = qt_get_item_text,
	.set_item_text = qt_set_item_text,
	.select_item_text = qt_select_item_text,
	.get_item_rectangle = qt_get_item_rectangle,
	.combo_box_is_owner_drawn = qt_combo_box_is_owner_drawn,
	.add_combo_box_item = qt_add_combo_box_item,
	.clear_combo_box = qt_clear_combo_box,
	.get_combo_box_count = qt_get_combo_box_count,
	.set_combo_box_selection = qt_set_combo_box_selection,
	.get_combo_box_selection = qt_get_combo_box_selection,
	.get_combo_box_item_text = qt_get_combo_box_item_text,
	.for_each_item = qt_for_each_item,
	.move_dialog = qt_move_dialog,
	.run_modal_dialog = qt_run_modal_dialog,
};
}

void set_qt_cursor_window(QWidget *window)
{
	platform_qt_globals.cursor_window = window;
}

// Installs only the hooks; the cursor window, dialog builders and observer are set through their
// own functions.
void install_platform_qt_hooks(void)
{
	set_platform_message_box_hook(qt_message_box);
	set_platform_file_dialog_hook(qt_file_dialog);
	set_platform_dialog_control_hooks(&qt_dialog_control_hooks);
	set_platform_cursor_hooks(&qt_cursor_hooks);
	set_platform_input_hook(qt_take_input_event);
	set_platform_screen_saver_hooks(get_qt_screen_saver_hooks());
}

// Takes the hooks out and resets the cursor count and pending input. Dialog builders, the observer
// and the cursor window stay as they are.
void remove_platform_qt_hooks(void)
{
	set_platform_message_box_hook(nullptr);
	set_platform_file_dialog_hook(nullptr);
	set_platform_dialog_control_hooks(nullptr);
	set_platform_cursor_hooks(nullptr);
	set_platform_input_hook(nullptr);
	set_platform_screen_saver_hooks(nullptr);
	// Unhooked first, so that no further take can create the filter again.
	dispose_input_taker();
	while (platform_qt_globals.cursor_display_count < 0) qt_change_cursor_display_count(true);
	// The loop above raises a negative count step by step, which also restores the cursor; this
	// line brings a positive count down to the starting value.
	platform_qt_globals.cursor_display_count = 0;
}

// Gives a control the name by which the lookups here find it. Numbers should be unique within a
// dialog, since a lookup returns a single match.
void set_dialog_item_id(QWidget *control, int16_t item)
{
	control->setObjectName(QString::number(item));
}

// Mark the box before filling it: the mark is read as each item is added, and items added earlier
// keep no prefixed text.
void set_combo_box_owner_drawn(QWidget *combo_box, bool owner_drawn)
{
	combo_box->setProperty(OWNER_DRAWN_PROPERTY, owner_drawn);
}

void register_qt_dialog_template(int16_t template_id, qt_dialog_builder builder)
{
	// Registering the same number again replaces the earlier builder.
	platform_qt_globals.dialog_builders[template_id] = builder;
}

void set_qt_modal_dialog_observer(qt_modal_dialog_observer observer)
{
	// Null turns the observer off; a dialog already opening keeps the one it was given.
	platform_qt_globals.modal_dialog_observer = observer;
}

// Gives one character for each byte. `text` must not be null.
QString qt_string_from_windows_1252(const char *text)
{
	QString result;
	for (const unsigned char *byte = reinterpret_cast<const unsigned char *>(text); *byte; ++byte)
	{
		char16_t character = windows_1252_character(*byte);
		// A byte for which the table has no character comes back as 0 and is shown as a question
		// mark.
		result.append(QChar(character ? character : u'?'));
	}
	return result;
}

// `size` counts the terminator and the returned length does not: "Level" into 4 bytes gives "Lev"
// and 3. The result is terminated unless the size is 0.
size_t windows_1252_from_qt_string(const QString &text, char *buffer, size_t size)
{
	if (size == 0) return 0;
	size_t length = 0;
	for (QChar character : text)
	{
		if (length + 1 >= size) break;
		char16_t code = character.unicode();
		unsigned char byte = '?';
		// In these ranges the character code equals the byte. The 32 bytes from 0x80 to 0x9F are
		// searched instead: the euro sign, U+20AC, is found at 0x80. What is not found stays a
		// question mark, and a character outside the basic plane gives two, one for each half.
		if (code < 0x80 || (code >= 0xA0 && code < 0x100))
			byte = static_cast<unsigned char>(code);
		else
			for (int i = 0x80; i < 0xA0; ++i)
				if (windows_1252_character(uint8_t(i)) == code) byte = static_cast<unsigned char>(i);
		buffer[length++] = char(byte);
	}
	buffer[length] = 0;
	return length;
}
