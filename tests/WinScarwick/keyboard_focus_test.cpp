// The keyboard stays with the view: the tool windows never take it, and a
// menu closed with Escape hands it back, so the editor's keys work after a
// click on a tool button or a look at a menu.
#include <functional>

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QWindow>

#include "shell_fixture.h"
#include "WinScarwick/map_actions_window.h"

namespace
{
enum
{
	VIRTUAL_KEY_E = 0x45
};

class KeyboardFocusTest : public ShellFixture
{
  protected:
	void SetUp() override
	{
		ShellFixture::SetUp();
		frame->adjustSize();
		frame->show();
		frame->activateWindow();
		process_pending_qt_events();
	}

	// A key as the window system delivers it: to the focus window's focus widget.
	void press_key(Qt::Key key)
	{
		QWidget *receiver = QApplication::focusWidget();
		ASSERT_NE(receiver, nullptr);
		QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QKeySequence(key).toString());
		QApplication::sendEvent(receiver, &press);
		process_pending_qt_events();
	}
};

struct tool_window_case
{
	const char *name;
	shell_window window;
	std::function<void(CScarwickFrameWnd *)> create;
};
} // namespace

TEST_F(KeyboardFocusTest, AToolWindowAskedToTakeTheKeyboardLeavesItWithTheView)
{
	ASSERT_EQ(QGuiApplication::focusWindow(), frame->windowHandle());
	const tool_window_case cases[] = {
		{"tool bar", _shell_tool_bar_window, [](CScarwickFrameWnd *owner) { owner->CreateToolBar(); }},
		{"overhead", _shell_overhead_window, nullptr},
		{"scenery", _shell_scenery_window, nullptr},
		{"terrain", _shell_terrain_window, nullptr},
		{"map actions", _shell_map_actions_window, [](CScarwickFrameWnd *owner) { create_map_actions_window(owner); }},
	};
	for (const tool_window_case &test : cases)
	{
		SCOPED_TRACE(test.name);
		if (test.create) test.create(frame.get());
		QWidget *window = get_shell_window(test.window);
		ASSERT_NE(window, nullptr);
		show_window_if_hidden(test.window);
		process_pending_qt_events();
		ASSERT_TRUE(window->isVisible());
		// The offscreen platform activates every window it shows; a real
		// one leaves the keyboard where it was, with the frame.
		frame->activateWindow();
		process_pending_qt_events();
		ASSERT_EQ(QGuiApplication::focusWindow(), frame->windowHandle());
		// What a window system does with a window clicked on.
		window->windowHandle()->requestActivate();
		process_pending_qt_events();
		EXPECT_EQ(QGuiApplication::focusWindow(), frame->windowHandle()) << "a click would take the keyboard";
		recorded_input.keys.clear();
		press_key(Qt::Key_E);
		ASSERT_EQ(recorded_input.keys.size(), 1u);
		EXPECT_EQ(recorded_input.keys[0], VIRTUAL_KEY_E);
	}
}

TEST_F(KeyboardFocusTest, EscapeFromAMenuGivesTheLetterKeysBackToTheView)
{
	// With a map open every menu can be opened.
	open_document_count = 1;
	update_menus();
	for (int16_t popup : {int16_t(0), int16_t(1), int16_t(6)})
	{
		SCOPED_TRACE(popup);
		QMenu *menu = frame->popup_menu(popup);
		frame->menuBar()->setActiveAction(menu->menuAction());
		process_pending_qt_events();
		ASSERT_EQ(QApplication::activePopupWidget(), menu);
		QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
		QApplication::sendEvent(menu, &escape);
		process_pending_qt_events();
		process_pending_qt_events();
		ASSERT_EQ(QApplication::activePopupWidget(), nullptr);
		recorded_input.keys.clear();
		// E is the Edit menu's mnemonic: the menu bar must no longer take it.
		press_key(Qt::Key_E);
		EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
		ASSERT_EQ(recorded_input.keys.size(), 1u);
		EXPECT_EQ(recorded_input.keys[0], VIRTUAL_KEY_E);
		if (QWidget *opened = QApplication::activePopupWidget()) opened->close();
		process_pending_qt_events();
	}
}
