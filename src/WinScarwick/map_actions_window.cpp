/*
 * Builds the "Map Actions" dialog in Qt and joins it to toolkit-free logic. Widgets are found by
 * item number, kept as their object name, so the logic can refer to lists, buttons and labels as
 * plain integers. Clicks, selection changes and double clicks go out to the logic's functions, and
 * the logic draws back through qt_view, a table of functions working on the one window held in
 * map_actions_window. create_map_actions_window sets that pointer before it installs the view and
 * starts the logic; the destructor undoes the links.
 */
#include "WinScarwick/map_actions_window.h"

#include <map>

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

#include "platform/qt/platform_qt.h"
#include "scarwick/map_action_editing/map_actions_window.h"
#include "WinScarwick/scarwick_application.h"
#include "WinScarwick/screen_layer.h"

namespace
{
// Null until create_map_actions_window runs and again once that window is destroyed. The list
// functions and lock_painting use it without a test, so they may run only in between.
CMapActionsWnd *map_actions_window = nullptr;

QWidget *item_widget(int16_t item)
{
	// The search goes through nested children too and compares the object name with the number in
	// decimal. Without a window or a match the result is null, which the callers below skip.
	return map_actions_window ? map_actions_window->findChild<QWidget *>(QString::number(item)) : nullptr;
}

// A plain switch, not a counter: after two locks a single unlock turns painting back on.
void lock_painting(bool locked)
{
	map_actions_window->setUpdatesEnabled(!locked);
}

void clear_list(int16_t item)
{
	QListWidget *list = map_actions_window->list(item);
	// Clearing a list with a selection would emit itemSelectionChanged and call the logic back in
	// the middle of its own redraw. The blocker holds until the function returns.
	QSignalBlocker blocker(list);
	list->clear();
}

void add_list_item(int16_t item, const char *text, bool bold)
{
	QListWidget *list = map_actions_window->list(item);
	QSignalBlocker blocker(list);
	// Giving the list as parent appends the entry as the last row and makes the list its owner, so
	// rows appear in the order of the calls.
	QListWidgetItem *entry = new QListWidgetItem(qt_string_from_windows_1252(text), list);
	QFont font = entry->font();
	font.setBold(bold);
	entry->setFont(font);
}

// Replaces the selection with rows first to first + count - 1: first 2 and count 3 select rows 2,
// 3 and 4. Rows that don't exist are skipped, and a count of 0 just clears the selection. Signals
// stay blocked, so the logic hears nothing of a change it made itself.
void select_list_items(int16_t item, int16_t first, int16_t count, bool scroll)
{
	QListWidget *list = map_actions_window->list(item);
	QSignalBlocker blocker(list);
	list->clearSelection();
	for (int16_t row = first; count > 0 && row < first + count; ++row)
		if (QListWidgetItem *entry = list->item(row)) entry->setSelected(true);
	if (count > 0 && list->item(first))
	{
		// Moves the current row, from which keyboard movement starts, with NoUpdate so that the
		// block selected above stays as it is.
		list->setCurrentRow(first, QItemSelectionModel::NoUpdate);
		// With scroll the first row goes to the top of the list; otherwise the list moves only as
		// far as it must to show that row.
		list->scrollToItem(
			list->item(first), scroll ? QAbstractItemView::PositionAtTop : QAbstractItemView::EnsureVisible);
	}
}

// Returns the number of selected rows and puts the lowest one in first: rows 3 to 5 give 3 and
// first 3, no selection gives 0 and first -1. The pair describes the whole selection only because
// the lists allow no gaps in it.
int16_t get_list_selection(int16_t item, int16_t *first)
{
	QListWidget *list = map_actions_window->list(item);
	int16_t count = 0;
	*first = -1;
	for (int row = 0; row < list->count(); ++row)
	{
		if (!list->item(row)->isSelected()) continue;
		if (count == 0) *first = int16_t(row);
		count += 1;
	}
	return count;
}

void set_item_enabled(int16_t item, bool enabled)
{
	if (QWidget *widget = item_widget(item)) widget->setEnabled(enabled);
}

void set_item_text(int16_t item, const char *text)
{
	// The cast gives null for a missing item and for a widget that is not a label, so text sent to
	// a group box or button has no effect.
	if (QLabel *label = qobject_cast<QLabel *>(item_widget(item))) label->setText(qt_string_from_windows_1252(text));
}

void show_window(void)
{
	show_window_if_hidden(_shell_map_actions_window);
	show_window_normally(_shell_map_actions_window);
}

// The entries are matched by position, so their order must follow the members of
// map_actions_window_view. The table lives as long as the program, which keeps the installed
// address valid.
const map_actions_window_view qt_view = {lock_painting, clear_list, add_list_item, select_list_items,
	get_list_selection, set_item_enabled, set_item_text, show_window};

QPushButton *add_button(QWidget *parent, QBoxLayout *layout, int16_t item, const char *text)
{
	QPushButton *button = new QPushButton(QString::fromLatin1(text), parent);
	set_dialog_item_id(button, item);
	// Buttons inside a QDialog are auto-default, which would let Enter press the focused one.
	button->setAutoDefault(false);
	layout->addWidget(button);
	// The item number is captured by value, and parent as context ends the connection when the
	// group goes away.
	QObject::connect(button, &QPushButton::clicked, parent, [item] { map_actions_window_button_clicked(item); });
	return button;
}

QPushButton *add_arrow_button(QWidget *parent, QBoxLayout *layout, int16_t item, QStyle::StandardPixmap arrow)
{
	QPushButton *button = add_button(parent, layout, item, "");
	button->setIcon(parent->style()->standardIcon(arrow));
	return button;
}

QGroupBox *add_group(QWidget *parent, int16_t item, const char *title)
{
	QGroupBox *group = new QGroupBox(QString::fromLatin1(title), parent);
	// Item 0 means the group gets no number and can't be reached through item_widget; the actions
	// group is made that way.
	if (item) set_dialog_item_id(group, item);
	return group;
}

// A titled group holding a list above a row of buttons; the caller fills the
// row and adds anything further to the group's column.
struct list_group
{
	QGroupBox *group;
	QVBoxLayout *column;
	QListWidget *list;
	QHBoxLayout *buttons;
};

// Builds the frame shared by the three lists. The returned pointers own nothing: the widgets
// belong to the group, and the button row passes to the column through addLayout. Single selection
// is the default here, which the constructor widens for the actions.
list_group add_list_group(QWidget *parent, int16_t group_item, const char *title, int16_t list_item)
{
	list_group result;
	result.group = add_group(parent, group_item, title);
	result.column = new QVBoxLayout(result.group);
	result.list = new QListWidget(result.group);
	set_dialog_item_id(result.list, list_item);
	result.list->setSelectionMode(QAbstractItemView::SingleSelection);
	result.column->addWidget(result.list);
	result.buttons = new QHBoxLayout;
	result.column->addLayout(result.buttons);
	return result;
}
}

CMapActionsWnd::CMapActionsWnd(QWidget *parent) : QDialog(parent, Qt::Tool)
{
	set_dialog_item_id(this, MAP_ACTIONS_WINDOW_ID);
	setWindowTitle(MAP_ACTIONS_WINDOW_TITLE);
	QHBoxLayout *layout = new QHBoxLayout(this);

	// The actions.
	list_group action_group = add_list_group(this, 0, MAP_ACTIONS_WINDOW_TITLE, MAP_ACTION_LIST_ITEM);
	QGroupBox *actions = action_group.group;
	QListWidget *action_list = action_group.list;
	QHBoxLayout *action_buttons = action_group.buttons;
	// A selected block is always one run of actions: moves, nesting and
	// deletes work on first .. first + count - 1.
	action_list->setSelectionMode(QAbstractItemView::ContiguousSelection);
	action_list->setMinimumSize(300, 200);
	add_button(actions, action_buttons, ADD_MAP_ACTION_ITEM, "Add...");
	add_button(actions, action_buttons, DUPLICATE_MAP_ACTION_ITEM, "Duplicate...");
	add_button(actions, action_buttons, EDIT_MAP_ACTION_ITEM, "Edit...");
	add_button(actions, action_buttons, DELETE_MAP_ACTION_ITEM, "Delete");
	add_arrow_button(actions, action_buttons, MOVE_MAP_ACTION_UP_ITEM, QStyle::SP_ArrowUp);
	add_arrow_button(actions, action_buttons, MOVE_MAP_ACTION_DOWN_ITEM, QStyle::SP_ArrowDown);
	add_arrow_button(actions, action_buttons, INDENT_MAP_ACTION_ITEM, QStyle::SP_ArrowRight);
	add_arrow_button(actions, action_buttons, OUTDENT_MAP_ACTION_ITEM, QStyle::SP_ArrowLeft);
	// Stretch 3 against the right column's 2 shares the width: of 700 free pixels about 420 go to
	// the actions and 280 to the right, minimum sizes permitting.
	layout->addWidget(actions, 3);

	QVBoxLayout *right = new QVBoxLayout;
	// The parameters with their description.
	list_group parameter_group = add_list_group(this, PARAMETER_GROUP_ITEM, "Parameters", PARAMETER_LIST_ITEM);
	QGroupBox *parameters = parameter_group.group;
	QVBoxLayout *parameter_layout = parameter_group.column;
	QListWidget *parameter_list = parameter_group.list;
	QHBoxLayout *parameter_buttons = parameter_group.buttons;
	add_button(parameters, parameter_buttons, ADD_PARAMETER_ITEM, "Add...");
	add_button(parameters, parameter_buttons, ADD_CUSTOM_PARAMETER_ITEM, "Add Custom...");
	add_button(parameters, parameter_buttons, EDIT_PARAMETER_ITEM, "Edit...");
	add_button(parameters, parameter_buttons, DELETE_PARAMETER_ITEM, "Delete");
	QGroupBox *description = add_group(parameters, DESCRIPTION_GROUP_ITEM, "Description");
	QVBoxLayout *description_layout = new QVBoxLayout(description);
	QLabel *comment = new QLabel(description);
	set_dialog_item_id(comment, DESCRIPTION_ITEM);
	comment->setWordWrap(true);
	comment->setMinimumHeight(40);
	description_layout->addWidget(comment);
	parameter_layout->addWidget(description);
	right->addWidget(parameters, 3);

	// The elements.
	list_group element_group = add_list_group(this, ELEMENT_GROUP_ITEM, "Elements", ELEMENT_LIST_ITEM);
	QGroupBox *elements = element_group.group;
	QListWidget *element_list = element_group.list;
	QHBoxLayout *element_buttons = element_group.buttons;
	add_button(elements, element_buttons, ADD_ELEMENT_ITEM, "Add...");
	add_button(elements, element_buttons, EDIT_ELEMENT_ITEM, "Edit...");
	add_button(elements, element_buttons, DELETE_ELEMENT_ITEM, "Delete");
	right->addWidget(elements, 2);
	layout->addLayout(right, 2);

	// About the 477 x 295 dialog units of the window's resource.
	resize(716, 480);
	add_list_signals(action_list, MAP_ACTION_LIST_ITEM, map_action_selection_changed);
	add_list_signals(parameter_list, PARAMETER_LIST_ITEM, map_action_parameter_selection_changed);
	add_list_signals(element_list, ELEMENT_LIST_ITEM, map_action_element_selection_changed);
}

CMapActionsWnd::~CMapActionsWnd()
{
	// The links are undone only by the window that create_map_actions_window made. The view goes
	// first, while the child widgets still exist, since QWidget deletes them after this body and
	// the view's functions would then have nothing to work on.
	if (map_actions_window == this)
	{
		install_map_actions_window_view(nullptr);
		register_shell_window(_shell_map_actions_window, nullptr);
		map_actions_window = nullptr;
	}
}

void CMapActionsWnd::add_list_signals(QListWidget *list, int16_t item, void (*changed)(void))
{
	// Because the view's own changes run under a QSignalBlocker, this reports selections made by
	// the user.
	QObject::connect(list, &QListWidget::itemSelectionChanged, this, [changed] { changed(); });
	// Only the list's number is passed on, not the row that was clicked.
	QObject::connect(list, &QListWidget::itemDoubleClicked, this,
		[item](QListWidgetItem *) { map_action_list_double_clicked(item); });
}

QListWidget *CMapActionsWnd::list(int16_t item) const
{
	// The type counts as well as the number: a button's item number gives null here, as a list's
	// does in button().
	return findChild<QListWidget *>(QString::number(item));
}

QPushButton *CMapActionsWnd::button(int16_t item) const
{
	return findChild<QPushButton *>(QString::number(item));
}

// QDialog would reject the dialog on Escape and press a default button on Enter, so these keys end
// here and the others go on to it.
void CMapActionsWnd::keyPressEvent(QKeyEvent *event)
{
	switch (event->key())
	{
	case Qt::Key_Return:
	case Qt::Key_Enter:
	case Qt::Key_Escape: event->accept(); return;
	default: QDialog::keyPressEvent(event);
	}
}

// Needs the origins that LoadWindowPositions fills in. A second call returns the existing window
// and ignores its frame argument.
CMapActionsWnd *create_map_actions_window(QWidget *frame)
{
	if (map_actions_window) return map_actions_window;
	map_actions_window = new CMapActionsWnd(frame);
	place_window_frame_at(map_actions_window, *GetWindowOrigin(_shell_map_actions_window));
	register_shell_window(_shell_map_actions_window, map_actions_window);
	install_map_actions_window_view(&qt_view);
	// Comes last because drawing by the logic passes through the view, which needs both the
	// pointer and the installed table.
	initialize_map_actions_window();
	return map_actions_window;
}

CMapActionsWnd *get_map_actions_window(void)
{
	return map_actions_window;
}
