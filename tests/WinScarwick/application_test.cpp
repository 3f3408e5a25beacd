// The application: window positions in the settings, the splash, and the
// main loop's turn.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScreen>
#include <QSettings>
#include <QTimer>

#include "shell_fixture.h"
#include "cseries/memory.h"

TEST(WindowPositions, WithoutStoredValuesEveryWindowTakesItsDefaultOrigin)
{
	ensure_qt_application();
	QSettings settings("positions_default.ini", QSettings::IniFormat);
	// The file is on disk and may still hold values from an earlier run.
	settings.clear();
	LoadWindowPositions(&settings);
	// The Map Actions and Terrain Types windows start below the tool bar,
	// clear of the view, the tool bar and the overhead view.
	const QPoint origins[] = {{0, 0}, {640, 50}, {0, 480}, {0, 520}, {640, 0}, {0, 520}};
	for (int16_t window = 0; window < NUMBER_OF_SHELL_WINDOWS; ++window)
		EXPECT_EQ(*GetWindowOrigin(window), origins[window]) << window;
	// Two keys for each window, x before y, in the order of the window numbers: window w has
	// entries 2w and 2w + 1. The origins above follow the same order.
	const char *const keys[] = {"screenWindowX", "screenWindowY", "overheadWindowX", "overheadWindowY", "toolsWindowX",
		"toolsWindowY", "mapactionsWindowX", "mapactionsWindowY", "sceneryWindowX", "sceneryWindowY", "terrainWindowX",
		"terrainWindowY"};
	for (int16_t window = 0; window < NUMBER_OF_SHELL_WINDOWS; ++window)
	{
		EXPECT_STREQ(get_window_position_key(window)->x_key, keys[2 * window]);
		EXPECT_STREQ(get_window_position_key(window)->y_key, keys[2 * window + 1]);
	}
}

TEST(WindowPositions, StoredValuesAreReadFromTheirSection)
{
	ensure_qt_application();
	QSettings settings("positions_stored.ini", QSettings::IniFormat);
	settings.beginGroup("Window Positions");
	settings.setValue("overheadWindowX", 300);
	settings.setValue("overheadWindowY", 200);
	// The group has to be closed before loading, or its name would still be put in front of every
	// key looked up.
	settings.endGroup();
	LoadWindowPositions(&settings);
	EXPECT_EQ(*GetWindowOrigin(_shell_overhead_window), QPoint(300, 200));
	// Nothing was stored for the main window, so it falls back to its default on its own.
	EXPECT_EQ(*GetWindowOrigin(_shell_main_window), QPoint(0, 0));
}

TEST(WindowPositions, OriginsOffEveryScreenMoveOntoThePrimaryScreen)
{
	const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
	const QRect primary(0, 0, 1920, 1040);
	// The primary rectangle is 40 pixels shorter than the first screen, so it is the one that
	// limits a moved origin. An origin on some screen is left alone.
	const struct
	{
		QPoint stored, used;
	} cases[] = {
		{{100, 100}, {100, 100}}, // on the primary screen
		{{2000, 500}, {2000, 500}}, // on the second screen
		{{5000, 300}, {1919 - 64, 300}}, // right of every screen
		{{-800, -600}, {0, 0}}, // above and left
		{{300, 3000}, {300, 1039 - 32}}, // below
	};
	// Each coordinate is held separately: x 5000 becomes 1919 - 64 while y stays 300. The 64 and
	// 32 pixels keep a corner of the window within reach at the right and bottom edges, and
	// negative values go to 0.
	for (const auto &one : cases)
		EXPECT_EQ(keep_origin_on_screens(one.stored, screens, primary), one.used)
			<< one.stored.x() << "," << one.stored.y();
}

TEST_F(ShellFixture, WindowPositionsAreSavedFromTheWindows)
{
	frame->CreateToolBar();
	frame->move(40, 30);
	frame->tool_bar()->move(10, 500);
	QSettings settings("positions_saved.ini", QSettings::IniFormat);
	SaveWindowPositions(&settings);
	settings.beginGroup("Window Positions");
	// Compared with the frame's geometry instead of the numbers passed to move, since the platform
	// decides where the frame ends up.
	EXPECT_EQ(settings.value("screenWindowX").toInt(), frame->frameGeometry().left());
	EXPECT_EQ(settings.value("screenWindowY").toInt(), frame->frameGeometry().top());
	EXPECT_EQ(settings.value("toolsWindowX").toInt(), 10);
	// The saved y is 18 more than the bar's own 500, and CreateToolBar takes the 18 off again
	// below. If only one side did so, the bar would drift at every start.
	EXPECT_EQ(settings.value("toolsWindowY").toInt(), 518);
	// Windows not built keep the origin they were given.
	EXPECT_EQ(settings.value("terrainWindowX").toInt(), GetWindowOrigin(_shell_terrain_window)->x());
	settings.endGroup();
	// A bar that is not moved comes back where it was.
	LoadWindowPositions(&settings);
	EXPECT_EQ(*GetWindowOrigin(_shell_tool_bar_window), QPoint(10, 518));
	// Moved away first, so the final check proves that CreateToolBar used the loaded origin.
	frame->tool_bar()->move(0, 0);
	frame->CreateToolBar();
	EXPECT_EQ(frame->tool_bar()->pos(), QPoint(10, 500));
}

TEST(WindowPositions, AFrameThatMissedItsOriginMovesByHowFarItMissed)
{
	// The answer is how far to move the window: the wanted origin less the frame's top left
	// corner. For the tool bar that is 10 - 6 = 4 across and 462 - 442 = 20 down. The client
	// rectangle shows how much of the window is border and title bar.
	const struct
	{
		const char *name;
		QPoint wanted;
		QRect frame, client;
		QPoint misplacement;
	} cases[] = {
		{"not framed yet", {0, 0}, {0, 0, 640, 440}, {0, 0, 640, 440}, {0, 0}},
		{"framed where wanted", {0, 0}, {0, 0, 648, 464}, {4, 20, 640, 440}, {0, 0}},
		// The window manager put the client area at the origin: the title
		// bar is above it, off the top of the screen at (0, 0).
		{"client placed at the origin", {0, 0}, {-4, -20, 648, 464}, {0, 0, 640, 440}, {4, 20}},
		{"tool bar client placed at the origin", {10, 462}, {6, 442, 370, 50}, {10, 462, 362, 26}, {4, 20}},
	};
	for (const auto &one : cases)
		EXPECT_EQ(window_frame_misplacement(one.wanted, one.frame, one.client), one.misplacement) << one.name;
}

TEST_F(ShellFixture, WindowsNotMovedComeBackExactlyWhereTheyWere)
{
	frame->CreateToolBar();
	*GetWindowOrigin(_shell_main_window) = QPoint(24, 16);
	place_window_frame_at(frame.get(), *GetWindowOrigin(_shell_main_window));
	*GetWindowOrigin(_shell_tool_bar_window) = QPoint(30, 520);
	frame->CreateToolBar();
	frame->show();
	frame->tool_bar()->show();
	// Lets the pending show and move events take effect, so the positions saved in the first round
	// are settled ones.
	process_pending_qt_events();
	QSettings settings("positions_round_trip.ini", QSettings::IniFormat);
	// Saving and loading three times over makes an error of even one pixel add up and show.
	for (int start = 0; start < 3; ++start)
	{
		SCOPED_TRACE(start);
		SaveWindowPositions(&settings);
		LoadWindowPositions(&settings);
		EXPECT_EQ(*GetWindowOrigin(_shell_main_window), QPoint(24, 16));
		EXPECT_EQ(*GetWindowOrigin(_shell_tool_bar_window), QPoint(30, 520));
		place_window_frame_at(frame.get(), *GetWindowOrigin(_shell_main_window));
		frame->CreateToolBar();
		process_pending_qt_events();
		EXPECT_EQ(frame->frameGeometry().topLeft(), QPoint(24, 16));
		// The stored y is not the frame's top: the bar's frame sits TOOL_BAR_FRAME_OFFSET above
		// it.
		EXPECT_EQ(frame->tool_bar()->frameGeometry().topLeft(), QPoint(30, 520 - TOOL_BAR_FRAME_OFFSET));
	}
}

TEST_F(ShellFixture, SplashClosesOnAKeyPressAndSwallowsIt)
{
	SetSplashEnabled(true);
	// The application object is built here and in the button press test, the two that send input
	// while the splash is up.
	CScarwickApp application;
	ShowSplash(frame.get());
	ASSERT_NE(get_splash_window(), nullptr);
	EXPECT_EQ(get_splash_window()->size(), QSize(520, 317));
	// sendEvent does not take ownership, so one event on the stack can be sent twice: the first
	// closes the splash, the second reaches the frame.
	QKeyEvent key(QEvent::KeyPress, Qt::Key_H, Qt::NoModifier);
	QApplication::sendEvent(frame.get(), &key);
	EXPECT_EQ(get_splash_window(), nullptr);
	EXPECT_TRUE(recorded_input.keys.empty());
	// With the splash gone keys reach the frame again.
	QApplication::sendEvent(frame.get(), &key);
	EXPECT_EQ(recorded_input.keys.size(), 1u);
}

TEST_F(ShellFixture, SplashClosesOnAButtonPressAndSwallowsIt)
{
	SetSplashEnabled(true);
	CScarwickApp application;
	// A map is open, so the lack of one cannot be the reason the press goes unrecorded.
	open_document_count = 1;
	ShowSplash(frame.get());
	ASSERT_NE(get_splash_window(), nullptr);
	QPointF point(10, 10);
	QMouseEvent press(QEvent::MouseButtonPress, point, frame->view()->mapToGlobal(point), Qt::LeftButton,
		Qt::LeftButton, Qt::NoModifier);
	QApplication::sendEvent(frame->view(), &press);
	EXPECT_EQ(get_splash_window(), nullptr);
	EXPECT_TRUE(recorded_input.mouse_down_modifiers.empty());
	EXPECT_FALSE(frame->drag_flag());
}

TEST_F(ShellFixture, SplashIsShownOnceAndNotAtAllWhenDisabled)
{
	// The splash has not been enabled yet, so this call must show nothing.
	ShowSplash(frame.get());
	EXPECT_EQ(get_splash_window(), nullptr);
	SetSplashEnabled(true);
	ShowSplash(frame.get());
	QWidget *first = get_splash_window();
	// A second call while the splash is up must keep the same window, not build another.
	ShowSplash(frame.get());
	EXPECT_EQ(get_splash_window(), first);
	CloseSplash();
	EXPECT_EQ(get_splash_window(), nullptr);
}

TEST_F(ShellFixture, SplashClosesByItselfAfter750Milliseconds)
{
	SetSplashEnabled(true);
	ShowSplash(frame.get());
	ASSERT_NE(get_splash_window(), nullptr);
	// The timer is a child of the splash, with "1" as its object name.
	QTimer *timer = get_splash_window()->findChild<QTimer *>("1");
	ASSERT_NE(timer, nullptr);
	EXPECT_TRUE(timer->isActive());
	EXPECT_TRUE(timer->isSingleShot());
	EXPECT_EQ(timer->interval(), 750);
	// Its timeout is the close.
	QTimerEvent expired(timer->timerId());
	// Delivers the timeout by hand so the test need not wait. QTimer reacts only to its own id,
	// hence the timerId above. The timer is not touched afterwards, as it belongs to the splash
	// that has just closed.
	QCoreApplication::sendEvent(timer, &expired);
	EXPECT_EQ(get_splash_window(), nullptr);
}

namespace
{
// What the next test_drain call will hand over.
int32_t drained_ticks = 0;
int32_t drain_calls = 0;

// Stands in for the editor's input drain. Like a real drain it gives its ticks once and then 0,
// and it counts its calls so a test can tell whether a turn asked for input.
int32_t test_drain(void)
{
	drain_calls += 1;
	int32_t ticks = drained_ticks;
	drained_ticks = 0;
	return ticks;
}
}

TEST_F(ShellFixture, ATurnWithoutAMapTakesNoInputAndRendersNothing)
{
	drain_calls = 0;
	set_editor_input_drain(test_drain);
	editor_loop_state state = {false};
	editor_loop_turn turn = run_editor_loop_turn(frame.get(), &state, false);
	EXPECT_EQ(drain_calls, 0);
	EXPECT_FALSE(turn.rendered);
	EXPECT_FALSE(turn.titles_reset);
	// The drain is shared by all turns, so the test takes its own out before it ends.
	set_editor_input_drain(nullptr);
}

TEST_F(ShellFixture, ATurnWithAMapAndNoElapsedTickRendersNothing)
{
	drain_calls = 0;
	drained_ticks = 0;
	set_editor_input_drain(test_drain);
	open_document_count = 1;
	editor_loop_state state = {false};
	editor_loop_turn turn = run_editor_loop_turn(frame.get(), &state, false);
	EXPECT_EQ(drain_calls, 1);
	EXPECT_EQ(turn.input_ticks, 0);
	EXPECT_FALSE(turn.rendered);
	// The turn notes that a map was there even though nothing was drawn; a later turn needs this
	// to notice that the map has closed.
	EXPECT_TRUE(state.map_shown);
	set_editor_input_drain(nullptr);
}

// All three turns must share one state: the first records the open map, the second finds it gone
// and resets the titles, and the third has nothing left to do.
TEST_F(ShellFixture, AfterACloseTheNextTurnResetsTheTitlesOnce)
{
	open_document_count = 1;
	editor_loop_state state = {false};
	run_editor_loop_turn(frame.get(), &state, false);
	set_map_window_titles("mesh:sample map");
	open_document_count = 0;
	editor_loop_turn turn = run_editor_loop_turn(frame.get(), &state, false);
	EXPECT_TRUE(turn.titles_reset);
	EXPECT_EQ(frame->windowTitle(), "Scarwick");
	turn = run_editor_loop_turn(frame.get(), &state, false);
	EXPECT_FALSE(turn.titles_reset);
}

TEST_F(ShellFixture, ACommandEndsThePumpSoItIsDrawnBeforeMoreInput)
{
	editor_loop_state state = {false};
	// The zero timer fires inside the turn's event pump, where a command from a menu would arrive.
	// The key is posted before the turn starts, so it is already waiting when the command runs.
	QTimer::singleShot(0, frame->command_action(_command_quit), &QAction::trigger);
	QCoreApplication::postEvent(frame.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_H, Qt::NoModifier));
	editor_loop_turn turn = run_editor_loop_turn(frame.get(), &state, false);
	EXPECT_TRUE(turn.command_dispatched);
	EXPECT_TRUE(quit_requested);
	EXPECT_TRUE(recorded_input.keys.empty());
	// The key waited for the next turn.
	turn = run_editor_loop_turn(frame.get(), &state, false);
	EXPECT_FALSE(turn.command_dispatched);
	ASSERT_EQ(recorded_input.keys.size(), 1u);
	// 0x48 is the code of H, so the waiting key arrived unchanged.
	EXPECT_EQ(recorded_input.keys[0], 0x48);
}

// Three turns for three inputs: the timer's Quit, then Ctrl+Q, then H. A key held back must still
// work as an accelerator when its turn comes, and a command it runs ends that turn's pump as well.
TEST_F(ShellFixture, AnAcceleratorThatWaitedRunsItsCommandInTheNextTurn)
{
	editor_loop_state state = {false};
	QTimer::singleShot(0, frame->command_action(_command_quit), &QAction::trigger);
	QCoreApplication::postEvent(frame.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_Q, Qt::ControlModifier));
	QCoreApplication::postEvent(frame.get(), new QKeyEvent(QEvent::KeyPress, Qt::Key_H, Qt::NoModifier));
	run_editor_loop_turn(frame.get(), &state, false);
	// Cleared so that finding it set again can only come from the accelerator.
	quit_requested = false;
	// Ctrl+Q is Quit's accelerator: it runs, and the key after it waits again.
	editor_loop_turn turn = run_editor_loop_turn(frame.get(), &state, false);
	EXPECT_TRUE(turn.command_dispatched);
	EXPECT_TRUE(quit_requested);
	EXPECT_TRUE(recorded_input.keys.empty());
	run_editor_loop_turn(frame.get(), &state, false);
	EXPECT_EQ(recorded_input.keys.size(), 1u);
}

TEST_F(ShellFixture, LoopEndsOnQuit)
{
	EXPECT_TRUE(editor_loop_continues());
	handle_menu_command(_command_quit);
	EXPECT_FALSE(editor_loop_continues());
}

// editor_loop_continues does more than answer: when the engine has left state 2, the editing
// state, it asks to close the map. If the user refuses, the state goes back to 2 and the loop goes
// on, so the next call does not ask again. If the map closes, quit is requested and the state ends
// at 5.
TEST_F(ShellFixture, AGameEndedByTheEngineClosesTheMapThroughQuitAndItsPrompt)
{
	open_document_count = 1;
	get_game_data()->front_end_state = 2;
	EXPECT_TRUE(editor_loop_continues());
	EXPECT_EQ(recorded_input.close_requests, 0);

	// The engine leaves the editing state; the user keeps the map.
	get_game_data()->front_end_state = 3;
	recorded_input.close_answer = false;
	EXPECT_TRUE(editor_loop_continues());
	EXPECT_EQ(recorded_input.close_requests, 1);
	EXPECT_EQ(open_document_count, 1);
	EXPECT_EQ(get_game_data()->front_end_state, 2);
	EXPECT_FALSE(quit_requested);

	// Again, and this time the map is closed (saved or not, as chosen).
	get_game_data()->front_end_state = 3;
	recorded_input.close_answer = true;
	EXPECT_FALSE(editor_loop_continues());
	EXPECT_EQ(recorded_input.close_requests, 2);
	EXPECT_EQ(open_document_count, 0);
	EXPECT_TRUE(quit_requested);
	EXPECT_EQ(get_game_data()->front_end_state, 5);
}

// The second half writes to data[20], the first byte after a 20-byte block. EXPECT_DEATH runs its
// statement in a child process, so neither the damaged heap nor the halt reaches this one, and it
// matches the halt message against the child's error output.
TEST_F(ShellFixture, EachTurnChecksTheHeap)
{
	editor_loop_state state = {false};
	// A sound heap passes the turn's check.
	void *sound = new_checked_pointer(16, __FILE_NAME__, __LINE__);
	run_editor_loop_turn(frame.get(), &state, false);
	dispose_checked_pointer(sound, __FILE_NAME__, __LINE__);
	// A block written past its end halts the next turn.
	EXPECT_DEATH(
		{
			char *data = static_cast<char *>(new_checked_pointer(20, __FILE_NAME__, __LINE__));
			data[20] = 'x';
			run_editor_loop_turn(frame.get(), &state, false);
		},
		"halt in memory\\.cpp");
}

TEST_F(ShellFixture, WhileADragLastsEveryTurnFeedsThePointerToTheMeshEditor)
{
	open_document_count = 1;
	editor_loop_state state = {false};
	run_editor_loop_turn(frame.get(), &state, false);
	EXPECT_EQ(recorded_input.drags, 0);
	frame->OnButtonDown(Qt::LeftButton, QPoint(10, 10));
	// The pointer does not move between these two turns, yet both must feed the editor: the count
	// follows the turns, not mouse events. After the button is released the count must stay at 2.
	run_editor_loop_turn(frame.get(), &state, false);
	run_editor_loop_turn(frame.get(), &state, false);
	EXPECT_EQ(recorded_input.drags, 2);
	frame->OnButtonUp(Qt::LeftButton);
	run_editor_loop_turn(frame.get(), &state, false);
	EXPECT_EQ(recorded_input.drags, 2);
}
