// The main frame: menus and accelerators from their tables, the tool bar, the
// fixed client area, and the routing of commands, pointer and keys.
#include <QAction>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QToolButton>

#include "shell_fixture.h"
#include "scarwick/document/map_document.h"

// The popup index used throughout these tests is the position in this list, so 0 is File and 6 is
// Windows. The size is asserted before the loop because the loop indexes both lists. The
// ampersands belong to the text Qt returns, so moving a mnemonic letter fails the test as well.
TEST_F(ShellFixture, MenuBarHasTheSevenPopupsInOrder)
{
	QList<QAction *> popups = frame->menuBar()->actions();
	ASSERT_EQ(popups.size(), NUMBER_OF_MENU_POPUPS);
	const char *const names[] = {"&File", "&Edit", "&Maps", "M&odels", "Mes&h", "&Selection", "&Windows"};
	for (int popup = 0; popup < NUMBER_OF_MENU_POPUPS; ++popup) EXPECT_EQ(popups[popup]->text(), names[popup]);
}

TEST_F(ShellFixture, EveryMenuItemCarriesItsCommandAndText)
{
	struct expected_item
	{
		uint16_t command;
		const char *popup;
		const char *text;
	};
	// The popup is the title of the menu that holds the item directly, so an item of a submenu
	// names "Shadow Map" or "Terrain Map" and not the top-level popup above it. A doubled
	// ampersand is how Qt writes a literal one.
	const expected_item items[] = {
		{32771, "&File", "&New"},
		{32772, "&File", "&Open"},
		{32775, "&File", "&Save"},
		{32773, "&File", "&Close"},
		{32776, "&File", "&Quit"},
		{32861, "&Edit", "&Undo"},
		{32783, "&Edit", "&Tool Preferences..."},
		{32784, "Shadow Map", "Unprotect All Submeshes"},
		{32792, "Color Map", "Import..."},
		{32895, "Reflection Map", "Import No Media Calculation..."},
		{32896, "Displacement Map", "Import Leaving Markers..."},
		{32801, "Terrain Map", "Export..."},
		{32815, "Mes&h", "Shift Mesh && Markers..."},
		{32890, "&Selection", "Snap Markers To Grid"},
		{32830, "&Windows", "Zoom Out"},
	};
	for (const expected_item &item : items)
	{
		SCOPED_TRACE(item.command);
		QAction *action = frame->command_action(item.command);
		ASSERT_NE(action, nullptr);
		EXPECT_EQ(action->text(), item.text);
		EXPECT_EQ(action->data().toInt(), item.command);
		// Taking the first element of an empty list is undefined, hence the assertion. The menu
		// has to be the first object the action was added to: if a tool bar or another widget came
		// before it, the cast below would give null.
		ASSERT_FALSE(action->associatedObjects().isEmpty());
		QMenu *menu = qobject_cast<QMenu *>(action->associatedObjects().first());
		ASSERT_NE(menu, nullptr);
		EXPECT_EQ(menu->title(), item.popup);
	}
	// Every item of the table has its action, and no command appears twice.
	std::set<uint16_t> commands;
	for (int16_t index = 0; index < get_menu_item_count(); ++index)
	{
		EXPECT_NE(frame->command_action(get_menu_item(index)->command), nullptr);
		// The set's insert reports false in its second member when the command was already there,
		// which is how a duplicate shows up.
		EXPECT_TRUE(commands.insert(get_menu_item(index)->command).second) << get_menu_item(index)->command;
	}
}

TEST_F(ShellFixture, AcceleratorsAreTheShortcutsOfTheirCommands)
{
	const std::pair<const char *, uint16_t> accelerators[] = {{"+", 32829}, {"-", 32830}, {"Ctrl+C", 32863},
		{"Ctrl+D", 32865}, {"Ctrl+J", 32810}, {"Ctrl+N", 32771}, {"Ctrl+O", 32772}, {"Ctrl+Q", 32776},
		{"Ctrl+R", 32816}, {"Ctrl+S", 32775}, {"Ctrl+V", 32864}, {"Ctrl+W", 32773}, {"Ctrl+X", 32862},
		{"Ctrl+Z", 32861}};
	// The count catches an accelerator added to the program but not to this table; the loop
	// catches one that is missing or bound to another key.
	EXPECT_EQ(get_accelerator_count(), int16_t(std::size(accelerators)));
	for (const auto &[key, command] : accelerators)
	{
		SCOPED_TRACE(key);
		EXPECT_EQ(frame->command_action(command)->shortcut(), QKeySequence(key));
	}
}

TEST_F(ShellFixture, WithoutAMapOnlyNewOpenAndQuitAreUsable)
{
	// This builder makes nothing and always returns false. Having one installed is enough to
	// enable New, and the end of the test takes it away again to see New grayed. The menus must be
	// updated after each change, since the actions keep their state until then.
	set_new_map_builder([](tag_index, tag) { return false; });
	update_menus();
	EXPECT_TRUE(frame->popup_menu(0)->menuAction()->isEnabled());
	for (int16_t popup = 1; popup < NUMBER_OF_MENU_POPUPS; ++popup)
		EXPECT_FALSE(frame->popup_menu(popup)->menuAction()->isEnabled()) << popup;
	for (uint16_t command : {_command_new, _command_open, _command_quit})
		EXPECT_TRUE(frame->command_action(command)->isEnabled()) << command;
	// Every other item is grayed too, so no accelerator of it fires.
	for (int16_t index = 0; index < get_menu_item_count(); ++index)
	{
		uint16_t command = get_menu_item(index)->command;
		if (command == _command_new || command == _command_open || command == _command_quit) continue;
		EXPECT_FALSE(frame->command_action(command)->isEnabled()) << command;
	}
	// New waits for the step that makes a new map.
	set_new_map_builder(nullptr);
	update_menus();
	EXPECT_FALSE(frame->command_action(_command_new)->isEnabled());
	EXPECT_FALSE(handle_menu_command(_command_new));
}

TEST_F(ShellFixture, CommandsWhoseBodiesAreNotBuiltAreGrayedAndNotHandled)
{
	// Raising the count is all it takes for the menus to treat a map as open; no map is loaded
	// here. The menus are then updated by hand because the count alone changes no action.
	open_document_count = 1;
	update_menus();
	for (int16_t popup = 1; popup < NUMBER_OF_MENU_POPUPS; ++popup)
		EXPECT_TRUE(frame->popup_menu(popup)->menuAction()->isEnabled()) << popup;
	for (int16_t index = 0; index < get_menu_item_count(); ++index)
	{
		uint16_t command = get_menu_item(index)->command;
		// Each action must agree with the command's own enabled state, whatever that is. Commands
		// that are not built get the stricter check below: grayed, and refused even when the
		// handler is called directly, past the menu.
		EXPECT_EQ(frame->command_action(command)->isEnabled(), menu_command_is_enabled(command)) << command;
		if (!menu_command_is_built(command))
		{
			EXPECT_FALSE(frame->command_action(command)->isEnabled()) << command;
			EXPECT_FALSE(handle_menu_command(command)) << command;
		}
	}
	EXPECT_TRUE(frame->command_action(_command_window_tools)->isEnabled());
	// One below the first command checks the lower edge of the range the handler accepts.
	EXPECT_FALSE(handle_menu_command(FIRST_MENU_COMMAND - 1));
	EXPECT_FALSE(handle_menu_command(_command_help));
}

TEST_F(ShellFixture, WindowCommandsDoNothingWithoutAMap)
{
	EXPECT_FALSE(handle_menu_command(_command_window_tools));
	EXPECT_FALSE(handle_menu_command(_command_window_visual));
}

TEST_F(ShellFixture, QuitWithoutAMapEndsAtOnce)
{
	EXPECT_TRUE(handle_menu_command(_command_quit));
	EXPECT_TRUE(quit_requested);
	EXPECT_EQ(get_game_data()->front_end_state, 5);
	// With no map open there is nothing to ask about, so quitting must not pass through the close
	// request that the next test counts.
	EXPECT_EQ(recorded_input.close_requests, 0);
}

TEST_F(ShellFixture, ClosingTheWindowIsQuitAndCanBeCancelled)
{
	open_document_count = 1;
	recorded_input.close_answer = false;
	// A new QCloseEvent starts out accepted, so finding it not accepted shows that the frame
	// itself refused it. The second attempt needs a fresh event for the same reason: this one is
	// already refused.
	QCloseEvent refused;
	QApplication::sendEvent(frame.get(), &refused);
	EXPECT_FALSE(refused.isAccepted());
	EXPECT_EQ(recorded_input.close_requests, 1);
	EXPECT_FALSE(quit_requested);
	EXPECT_EQ(open_document_count, 1);

	recorded_input.close_answer = true;
	QCloseEvent accepted;
	QApplication::sendEvent(frame.get(), &accepted);
	// The counter adds up over both attempts, so 2 means one request for each.
	EXPECT_EQ(recorded_input.close_requests, 2);
	EXPECT_TRUE(quit_requested);
	EXPECT_EQ(open_document_count, 0);
	// The frame stays; the main loop closes it when it ends.
	EXPECT_FALSE(accepted.isAccepted());
}

TEST_F(ShellFixture, ClientAreaIsTheScreenSizeAndFixed)
{
	// The layout settles only once the frame has been sized, shown and its pending events handled;
	// sizes read earlier could be those from before the layout ran.
	frame->adjustSize();
	frame->show();
	process_pending_qt_events();
	EXPECT_EQ(frame->view()->size(), QSize(640, 416));
	EXPECT_EQ(frame->centralWidget()->geometry().size(), QSize(640, 416));
	EXPECT_EQ(frame->minimumSize(), frame->maximumSize());
	EXPECT_FALSE(frame->windowFlags() & Qt::WindowMaximizeButtonHint);
	EXPECT_EQ(frame->windowTitle(), "Scarwick");
}

TEST_F(ShellFixture, ToolBarHasSixteenButtonsWithTheirTips)
{
	// The position in this list is the tool number, and the button's object name is 32840 plus
	// that number: tool 5, "Place Scenery", is named "32845", and the last, tool 15, "32855".
	const char *const tips[] = {"Preview", "Select Vertex", "Height Painter", "Select Cell", "Submesh", "Place Scenery",
		"Place Model", "Place Unit", "Place Observer", "Terrain Painting", "Place Projectile", "Place Sound Source",
		"Map Actions", "Place Local Projectile Group", "Place Model Animation", "Reflection Painting"};
	frame->CreateToolBar();
	CScarwickToolBar *bar = frame->tool_bar();
	ASSERT_NE(bar, nullptr);
	EXPECT_EQ(bar->objectName(), "666");
	EXPECT_TRUE(bar->windowFlags() & Qt::Tool);
	EXPECT_EQ(bar->findChildren<QToolButton *>().size(), 16);
	for (int16_t tool = 0; tool < 16; ++tool)
	{
		SCOPED_TRACE(tool);
		QToolButton *button = bar->button(tool);
		EXPECT_EQ(button->toolTip(), tips[tool]);
		EXPECT_EQ(button->objectName(), QString::number(32840 + tool));
		EXPECT_TRUE(button->isCheckable());
		EXPECT_EQ(button->iconSize(), QSize(22, 19));
		EXPECT_FALSE(button->icon().isNull());
		// Disabled without a map.
		EXPECT_FALSE(button->isEnabled());
	}
}

TEST_F(ShellFixture, ToolBarFrameSitsAboveItsStoredOrigin)
{
	*GetWindowOrigin(_shell_tool_bar_window) = QPoint(0, 480);
	frame->CreateToolBar();
	// The frame's top lies 18 pixels above the stored origin, 480 - 18 = 462, and x is left as it
	// is. The origin has to be stored before the tool bar is created, because nothing moves the
	// bar afterwards.
	EXPECT_EQ(frame->tool_bar()->pos(), QPoint(0, 462));
}

TEST_F(ShellFixture, IdleStepEnablesToolButtonsWithAMapAndChecksTheActiveTool)
{
	frame->CreateToolBar();
	open_document_count = 1;
	// The idle step takes the active tool from here, so exactly button 9 must come out checked and
	// the other fifteen unchecked.
	recorded_input.current_tool = 9;
	EXPECT_FALSE(frame->OnIdle(0));
	for (int16_t tool = 0; tool < 16; ++tool)
	{
		EXPECT_TRUE(frame->tool_bar()->button(tool)->isEnabled());
		EXPECT_EQ(frame->tool_bar()->button(tool)->isChecked(), tool == 9);
	}
}

TEST_F(ShellFixture, ToolButtonClickSelectsTheToolAndAQuickSecondClickEditsItsPalette)
{
	frame->CreateToolBar();
	open_document_count = 1;
	// The buttons start disabled, and Qt ignores click() on a disabled button. Without this idle
	// step neither click below would do anything.
	frame->OnIdle(0);
	frame->tool_bar()->button(5)->click();
	EXPECT_EQ(recorded_input.current_tool, 5);
	EXPECT_EQ(recorded_input.palette_edits, 0);
	// The second click counts as quick although it lands on another button: only the time between
	// clicks matters, and here they follow each other directly. It both selects tool 6 and opens
	// the palette edit. The check marks below must follow without another idle step.
	frame->tool_bar()->button(6)->click();
	EXPECT_EQ(recorded_input.current_tool, 6);
	EXPECT_EQ(recorded_input.palette_edits, 1);
	EXPECT_EQ(recorded_input.document_changes, 1);
	EXPECT_TRUE(frame->tool_bar()->button(6)->isChecked());
	EXPECT_FALSE(frame->tool_bar()->button(5)->isChecked());
}

TEST(ModifierBits, FollowAltShiftRightButtonAndControl)
{
	struct modifier_case
	{
		bool alt, shift, right_button, control;
		uint32_t bits;
	};
	// Each of the four inputs has its own bit, and combinations are their sum: 0x100 + 0x200 +
	// 0x800 + 0x1000 = 0x1B00 for all four, 0x200 + 0x1000 = 0x1200 for shift with control.
	const modifier_case cases[] = {
		{false, false, false, false, 0},
		{true, false, false, false, 0x100},
		{false, true, false, false, 0x200},
		{false, false, true, false, 0x800},
		{false, false, false, true, 0x1000},
		{true, true, true, true, 0x1B00},
		{false, true, false, true, 0x1200},
	};
	for (const modifier_case &one : cases)
		EXPECT_EQ(make_modifier_bits(one.alt, one.shift, one.right_button, one.control), one.bits);
}

TEST(EditorTick, IsSixtyPerSecondFromTheMillisecondCount)
{
	// The count is multiplied by 60 before the integer division by 1000, so 50 ms give 3000 / 1000
	// = 3; dividing first would give 0. In the last case 0x10000000 * 60 is 0x3C0000000, which
	// wraps to 0xC0000000 and gives 3221225 ticks instead of 16106127.
	EXPECT_EQ(editor_tick_from_milliseconds(0), 0u);
	EXPECT_EQ(editor_tick_from_milliseconds(1000), 60u);
	EXPECT_EQ(editor_tick_from_milliseconds(50), 3u);
	// The product wraps in 32 bits.
	EXPECT_EQ(editor_tick_from_milliseconds(0x10000000), uint32_t(0x10000000u * 60u) / 1000u);
}

TEST(VirtualKeys, ToolkitKeysBecomeWindowsKeyCodes)
{
	const std::pair<int, uint8_t> keys[] = {{Qt::Key_A, 0x41}, {Qt::Key_Z, 0x5A}, {Qt::Key_1, 0x31},
		{Qt::Key_Space, 0x20}, {Qt::Key_Left, 0x25}, {Qt::Key_Down, 0x28}, {Qt::Key_Delete, 0x2E}, {Qt::Key_F1, 0x70},
		{Qt::Key_F12, 0x7B}, {Qt::Key_QuoteLeft, 0xC0}, {Qt::Key_BracketLeft, 219}, {Qt::Key_BracketRight, 221},
		// Shifted characters are their keys.
		{Qt::Key_Colon, 0xBA}, {Qt::Key_Semicolon, 0xBA}, {Qt::Key_Underscore, 0xBD}, {Qt::Key_Question, 0xBF},
		{Qt::Key_unknown, 0}};
	for (const auto &[key, code] : keys) EXPECT_EQ(windows_virtual_key_from_qt_key(key, false), code) << key;
	// The second argument says that the key is on the keypad. Qt uses one key value for both
	// places, so only this flag tells keypad minus, 0x6D, from the main one, 0xBD.
	EXPECT_EQ(windows_virtual_key_from_qt_key(Qt::Key_5, true), 0x65);
	EXPECT_EQ(windows_virtual_key_from_qt_key(Qt::Key_Minus, true), 0x6D);
	EXPECT_EQ(windows_virtual_key_from_qt_key(Qt::Key_Minus, false), 0xBD);
}

namespace
{
// Sends one mouse event at a fixed point of the widget. Qt's button state describes the moment
// after the event, so a release carries no held button while a press carries its own. The event is
// delivered before the call returns, so callers can check the result at once.
void send_mouse(QWidget *widget, QEvent::Type type, Qt::MouseButton button, Qt::KeyboardModifiers modifiers)
{
	QPointF point(101, 51);
	QMouseEvent event(type, point, widget->mapToGlobal(point), button,
		type == QEvent::MouseButtonRelease ? Qt::NoButton : button, modifiers);
	QApplication::sendEvent(widget, &event);
}
}

TEST_F(ShellFixture, APressWithoutAMapGoesNowhereAndStartsNoDrag)
{
	send_mouse(frame->view(), QEvent::MouseButtonPress, Qt::LeftButton, Qt::NoModifier);
	EXPECT_TRUE(recorded_input.mouse_down_modifiers.empty());
	EXPECT_FALSE(frame->drag_flag());
	// The press started no drag, so its release must not reach the mesh editor either; otherwise
	// it would see an up without a down.
	send_mouse(frame->view(), QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoModifier);
	EXPECT_EQ(recorded_input.mouse_ups, 0);
}

TEST_F(ShellFixture, APressOverAMapGoesToTheMeshEditorAndDragsUntilTheRelease)
{
	open_document_count = 1;
	for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton})
	{
		send_mouse(frame->view(), QEvent::MouseButtonPress, button, Qt::NoModifier);
		EXPECT_TRUE(frame->drag_flag());
		send_mouse(frame->view(), QEvent::MouseButtonRelease, button, Qt::NoModifier);
		EXPECT_FALSE(frame->drag_flag());
	}
	// Two presses and two releases, one pair for each button: the right button drags just as the
	// left one does.
	EXPECT_EQ(recorded_input.mouse_down_modifiers.size(), 2u);
	EXPECT_EQ(recorded_input.mouse_ups, 2);
	send_mouse(frame->view(), QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::NoModifier);
	EXPECT_EQ(recorded_input.double_clicks, 1);
}

TEST_F(ShellFixture, KeysReachTheMeshEditorWithOrWithoutAMap)
{
	QKeyEvent key(QEvent::KeyPress, Qt::Key_H, Qt::NoModifier);
	QApplication::sendEvent(frame.get(), &key);
	QKeyEvent f10(QEvent::KeyPress, Qt::Key_F10, Qt::NoModifier);
	QApplication::sendEvent(frame.get(), &f10);
	ASSERT_EQ(recorded_input.keys.size(), 2u);
	// The mesh editor gets Windows key codes, not Qt's: H is 0x48, and F10 is 0x79, nine after F1
	// at 0x70.
	EXPECT_EQ(recorded_input.keys[0], 0x48);
	EXPECT_EQ(recorded_input.keys[1], 0x79);
}

TEST_F(ShellFixture, OpeningAMenuBringsEveryItemUpToDate)
{
	update_menus();
	EXPECT_FALSE(frame->popup_menu(6)->menuAction()->isEnabled());
	open_document_count = 1;
	// The Windows menu's state changes only when a menu opens.
	EXPECT_FALSE(frame->popup_menu(6)->menuAction()->isEnabled());
	// Emitting the signal stands for opening the File menu without showing it. Opening any one
	// popup is expected to refresh the others, here the Windows popup at index 6.
	emit frame->popup_menu(0)->aboutToShow();
	EXPECT_TRUE(frame->popup_menu(6)->menuAction()->isEnabled());
	EXPECT_TRUE(frame->command_action(_command_window_visual)->isEnabled());
}
