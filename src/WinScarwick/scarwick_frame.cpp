#include "WinScarwick/scarwick_frame.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QAction>
#include <QCloseEvent>
#include <QComboBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTimer>
#include <QToolButton>

#include "cseries/cseries.h"
#include "cseries/core_hooks.h"
#include "platform/platform_screen.h"
#include "platform/platform_time.h"
#include "platform/qt/platform_qt.h"
#include "scarwick/document/commands.h"
#include "WinScarwick/scarwick_application.h"
#include "WinScarwick/overhead_window.h"
#include "WinScarwick/scarwick_artwork.h"
#include "scarwick/scarwick_shell.h"
#include "WinScarwick/screen_layer.h"
#include "WinScarwick/terrain_types_window.h"

uint32_t get_current_modifier_bits(void)
{
	Qt::KeyboardModifiers keys = QGuiApplication::queryKeyboardModifiers();
	Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
	return make_modifier_bits(
		keys & Qt::AltModifier, keys & Qt::ShiftModifier, buttons & Qt::RightButton, keys & Qt::ControlModifier);
}

// The view ---------------------------------------------------------------------

CScarwickView::CScarwickView(CScarwickFrameWnd *owner) : QWidget(owner), frame(owner)
{
	setFixedSize(PLATFORM_SCREEN_WIDTH, PLATFORM_SCREEN_HEIGHT);
	// Every pixel is painted each time; nothing behind needs drawing.
	setAttribute(Qt::WA_OpaquePaintEvent);
	setFocusPolicy(Qt::NoFocus);
}

void CScarwickView::paintEvent(QPaintEvent *)
{
	QPainter painter(this);
	if (open_document_count > 0 && get_screen_image())
		painter.drawImage(0, 0, *get_screen_image());
	else
		painter.fillRect(rect(), QColor(NO_MAP_GREY, NO_MAP_GREY, NO_MAP_GREY));
}

void CScarwickView::mousePressEvent(QMouseEvent *event)
{
	frame->OnButtonDown(event->button(), event->position().toPoint());
}

void CScarwickView::mouseReleaseEvent(QMouseEvent *event)
{
	frame->OnButtonUp(event->button());
}

void CScarwickView::mouseDoubleClickEvent(QMouseEvent *event)
{
	frame->OnDoubleClick(event->button(), event->position().toPoint());
}

// The tool bar -------------------------------------------------------------------

CScarwickToolBar::CScarwickToolBar(CScarwickFrameWnd *frame) : QWidget(frame, Qt::Tool)
{
	set_dialog_item_id(this, TOOL_BAR_CONTROL_ID);
	setWindowTitle(" ");
	QHBoxLayout *layout = new QHBoxLayout(this);
	layout->setContentsMargins(2, 2, 2, 2);
	layout->setSpacing(0);
	layout->setSizeConstraint(QLayout::SetFixedSize);
	for (int16_t tool = 0; tool < NUMBER_OF_TOOL_BUTTONS; ++tool)
	{
		QToolButton *tool_button = new QToolButton(this);
		// Named by its command, as the tool bar resource numbers its buttons.
		tool_button->setObjectName(QString::number(FIRST_TOOL_COMMAND + tool));
		tool_button->setCheckable(true);
		tool_button->setAutoRaise(false);
		tool_button->setIcon(QIcon(QPixmap::fromImage(draw_tool_button_picture(tool))));
		tool_button->setIconSize(QSize(TOOL_BUTTON_WIDTH, TOOL_BUTTON_HEIGHT));
		// The stored string is "\n" and the tip, as menu prompts are kept.
		QString stored = QString::fromLatin1(get_tool_button_string(tool));
		tool_button->setToolTip(stored.section('\n', 1));
		tool_button->setFocusPolicy(Qt::NoFocus);
		QObject::connect(tool_button, &QToolButton::clicked, frame,
			[frame, tool, this]
			{
				// The button's state is the tool selection's, not the click's.
				update_buttons(open_document_count > 0, get_current_mesh_tool_or_none());
				frame->OnToolCommand(tool);
			});
		layout->addWidget(tool_button);
		buttons[tool] = tool_button;
	}
	update_buttons(false, NONE);
}

QToolButton *CScarwickToolBar::button(int16_t tool) const
{
	assertion(tool >= 0 && tool < NUMBER_OF_TOOL_BUTTONS);
	return buttons[tool];
}

void CScarwickToolBar::update_buttons(bool map_open, int16_t active_tool)
{
	for (int16_t tool = 0; tool < NUMBER_OF_TOOL_BUTTONS; ++tool)
	{
		buttons[tool]->setEnabled(map_open);
		buttons[tool]->setChecked(tool == active_tool);
	}
}

// The scenery window ---------------------------------------------------------------

CSceneryWnd::CSceneryWnd(QWidget *owner) : QDialog(owner, Qt::Tool)
{
	set_dialog_item_id(this, SCENERY_WINDOW_DIALOG_ID);
	setWindowTitle(" ");
	QHBoxLayout *layout = new QHBoxLayout(this);
	QLabel *label = new QLabel("Your Label Here:", this);
	set_dialog_item_id(label, SCENERY_LABEL_ITEM);
	layout->addWidget(label);
	// The placeholder marks where the tools' palette boxes go.
	QComboBox *placeholder = new QComboBox(this);
	set_dialog_item_id(placeholder, SCENERY_PLACEHOLDER_ITEM);
	placeholder->setMinimumWidth(186);
	placeholder->hide();
	layout->addWidget(placeholder);
}

// The frame ------------------------------------------------------------------------

CScarwickFrameWnd::CScarwickFrameWnd()
	: QMainWindow(nullptr,
		  Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
			  Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
	  view_widget(nullptr), tool_bar_window(nullptr), scenery(nullptr), popups{}, dragging(false),
	  command_dispatched(false), last_tool_click_time(0), tool_clicked_before(false), capture_window(nullptr)
{
	setWindowTitle(SCARWICK_TITLE);
	view_widget = new CScarwickView(this);
	setCentralWidget(view_widget);
	// The client area is the view's size whatever the menu bar's height; the
	// frame can be neither resized nor maximised.
	layout()->setSizeConstraint(QLayout::SetFixedSize);
	setFocusPolicy(Qt::StrongFocus);
	OnCreate();
}

CScarwickFrameWnd::~CScarwickFrameWnd()
{
	install_menu_state_procedures(nullptr);
	if (main_window_handle == this) main_window_handle = nullptr;
	for (int16_t window = 0; window < NUMBER_OF_SHELL_WINDOWS; ++window)
		register_shell_window(shell_window(window), nullptr);
}

void CScarwickFrameWnd::OnCreate(void)
{
	ShowSplash(this);
	scenery = new CSceneryWnd(this);
	place_window_frame_at(scenery, *GetWindowOrigin(_shell_scenery_window));
	register_shell_window(_shell_scenery_window, scenery);
	create_overhead_window(this);
	QWidget *terrain = new CTerrainWnd(this);
	place_window_frame_at(terrain, *GetWindowOrigin(_shell_terrain_window));
	register_shell_window(_shell_terrain_window, terrain);
	register_shell_window(_shell_main_window, this);
	main_window_handle = this;
}

namespace
{
CScarwickFrameWnd *menu_frame = nullptr;

void set_menu_item_state(uint16_t command, bool enabled, bool checked)
{
	if (QAction *action = menu_frame->command_action(command))
	{
		action->setEnabled(enabled);
		if (action->isCheckable()) action->setChecked(checked);
	}
}

void set_menu_popup_enabled(int16_t popup, bool enabled)
{
	if (QMenu *menu = menu_frame->popup_menu(popup)) menu->menuAction()->setEnabled(enabled);
}

bool menu_item_is_checked(uint16_t command)
{
	QAction *action = menu_frame->command_action(command);
	return action && action->isChecked();
}

const menu_state_procedures frame_menu_state = {
	set_menu_item_state, set_menu_popup_enabled, nullptr, menu_item_is_checked};
}

void CScarwickFrameWnd::LoadMenuAndAccelerators(void)
{
	QMenuBar *bar = menuBar();
	std::map<std::pair<int16_t, std::string>, QMenu *> submenus;
	for (int16_t popup = 0; popup < NUMBER_OF_MENU_POPUPS; ++popup)
	{
		popups[popup] = bar->addMenu(QString::fromLatin1(get_menu_popup_name(popup)));
		// Opening a menu brings every item up to date first.
		QObject::connect(popups[popup], &QMenu::aboutToShow, this, [] { update_menus(); });
		QObject::connect(popups[popup], &QMenu::aboutToHide, this, [this] { ReturnKeyboardFromMenuBar(); });
	}
	for (int16_t index = 0; index < get_menu_item_count(); ++index)
	{
		const menu_item_definition *item = get_menu_item(index);
		QMenu *menu = popups[item->popup];
		if (item->submenu)
		{
			QMenu *&submenu = submenus[{item->popup, item->submenu}];
			if (!submenu) submenu = menu->addMenu(QString::fromLatin1(item->submenu));
			menu = submenu;
		}
		// The menu text keeps its "\t" and accelerator name; the shortcut
		// itself comes from the accelerator table.
		QString text = QString::fromLatin1(item->text).section('\t', 0, 0);
		QAction *action = menu->addAction(text);
		action->setData(int(item->command));
		action->setCheckable(
			item->command == _command_bounded_observer || item->command == _command_create_new_connector);
		uint16_t command = item->command;
		QObject::connect(action, &QAction::triggered, this, [this, command] { OnCommand(command); });
		actions[command] = action;
	}
	for (int16_t index = 0; index < get_accelerator_count(); ++index)
	{
		const accelerator_definition *accelerator = get_accelerator(index);
		if (QAction *action = command_action(accelerator->command))
			action->setShortcut(QKeySequence(QString::fromLatin1(accelerator->key)));
	}
	menu_frame = this;
	install_menu_state_procedures(&frame_menu_state);
}

void CScarwickFrameWnd::ReturnKeyboardFromMenuBar(void)
{
	// Escape closes a menu but leaves the menu bar holding the keyboard, its
	// title highlighted: the next letter would open a menu by its mnemonic
	// instead of reaching the view. Once the closing is done (and no other
	// menu of the bar opened in its place), the keyboard goes back to the
	// frame, which also ends the bar's keyboard mode.
	QTimer::singleShot(0, this,
		[this]
		{
			if (QApplication::activePopupWidget() || !menuBar()->hasFocus()) return;
			setFocus(Qt::OtherFocusReason);
		});
}

void CScarwickFrameWnd::CreateToolBar(void)
{
	if (!tool_bar_window) tool_bar_window = new CScarwickToolBar(this);
	const QPoint *origin = GetWindowOrigin(_shell_tool_bar_window);
	place_window_frame_at(tool_bar_window, QPoint(origin->x(), origin->y() - TOOL_BAR_FRAME_OFFSET));
	register_shell_window(_shell_tool_bar_window, tool_bar_window);
	tool_bar_window->show();
}

bool CScarwickFrameWnd::OnIdle(int32_t count)
{
	if (count == 0 && tool_bar_window)
		tool_bar_window->update_buttons(open_document_count > 0, get_current_mesh_tool_or_none());
	return false;
}

QAction *CScarwickFrameWnd::command_action(uint16_t command) const
{
	auto found = actions.find(command);
	return found == actions.end() ? nullptr : found->second;
}

QMenu *CScarwickFrameWnd::popup_menu(int16_t popup) const
{
	return popup >= 0 && popup < NUMBER_OF_MENU_POPUPS ? popups[popup] : nullptr;
}

bool CScarwickFrameWnd::take_command_dispatched(void)
{
	bool dispatched = command_dispatched;
	command_dispatched = false;
	return dispatched;
}

bool CScarwickFrameWnd::TranslateAccelerator(const QKeyEvent *event)
{
	QKeySequence pressed(event->keyCombination());
	for (const auto &[command, action] : actions)
	{
		if (!action->shortcut().isEmpty() && action->shortcut() == pressed && action->isEnabled())
		{
			action->trigger();
			return true;
		}
	}
	return false;
}

void CScarwickFrameWnd::OnCommand(uint16_t command)
{
	// The command's own dialogs take their input while it runs.
	if (!handle_menu_command(command) && command >= FIRST_TOOL_COMMAND && command <= LAST_TOOL_COMMAND)
		OnToolCommand(int16_t(command - FIRST_TOOL_COMMAND));
	// The pump stops after a command so its effect is drawn before more
	// input is taken.
	command_dispatched = true;
	if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance()) dispatcher->interrupt();
}

void CScarwickFrameWnd::OnToolCommand(int16_t tool)
{
	const mesh_tool_procedures *tools = get_mesh_tool_procedures();
	if (tools->set_current_mesh_tool) tools->set_current_mesh_tool(tool);
	uint32_t now = platform_tick_count();
	bool double_click = tool_clicked_before &&
		now - last_tool_click_time < uint32_t(QGuiApplication::styleHints()->mouseDoubleClickInterval());
	if (double_click && tools->edit_current_tool_marker_palette && tools->edit_current_tool_marker_palette())
	{
		// The palette changed: the map has unsaved edits.
		mark_document_changed();
	}
	last_tool_click_time = now;
	tool_clicked_before = true;
	if (tool_bar_window) tool_bar_window->update_buttons(open_document_count > 0, get_current_mesh_tool_or_none());
	// Set once the palette editor (a dialog of its own) is done.
	command_dispatched = true;
}

void CScarwickFrameWnd::OnButtonDown(Qt::MouseButton button, QPoint point)
{
	if (button != Qt::LeftButton && button != Qt::RightButton) return;
	if (open_document_count < 1) return;
	const mesh_editor_input_procedures *mesh_editor = get_mesh_editor_input_procedures();
	if (mesh_editor->mouse_down)
		mesh_editor->mouse_down(get_editor_tick(), get_current_modifier_bits(), int16_t(point.x()), int16_t(point.y()));
	dragging = true;
	// The view holds the pointer until the release (the toolkit's implicit grab).
	capture_window = view_widget;
}

void CScarwickFrameWnd::OnButtonUp(Qt::MouseButton button)
{
	if (button != Qt::LeftButton && button != Qt::RightButton) return;
	if (!dragging) return;
	const mesh_editor_input_procedures *mesh_editor = get_mesh_editor_input_procedures();
	if (mesh_editor->mouse_up) mesh_editor->mouse_up(0);
	dragging = false;
	capture_window = nullptr;
}

void CScarwickFrameWnd::OnDoubleClick(Qt::MouseButton button, QPoint point)
{
	if (button != Qt::LeftButton) return;
	const mesh_editor_input_procedures *mesh_editor = get_mesh_editor_input_procedures();
	if (mesh_editor->double_click)
		mesh_editor->double_click(get_current_modifier_bits(), int16_t(point.x()), int16_t(point.y()));
}

void CScarwickFrameWnd::keyPressEvent(QKeyEvent *event)
{
	uint8_t virtual_key = windows_virtual_key_from_qt_key(event->key(), event->modifiers() & Qt::KeypadModifier);
	const mesh_editor_input_procedures *mesh_editor = get_mesh_editor_input_procedures();
	if (virtual_key && mesh_editor->key_down)
		mesh_editor->key_down(virtual_key, virtual_key, get_current_modifier_bits());
	// F10 never opens the menu bar.
	if (event->key() == Qt::Key_F10) return;
	QMainWindow::keyPressEvent(event);
}

void CScarwickFrameWnd::closeEvent(QCloseEvent *event)
{
	// Closing the window is Quit, which may be refused by the save prompt;
	// the main loop closes the frame itself when it ends.
	event->ignore();
	handle_menu_command(_command_quit);
	command_dispatched = true;
}
