// The shell's feed of the platform key and mouse state, and the editor's say
// over drained input.
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWindow>

#include "shell_fixture.h"
#include "engine/services/action_flags.h"
#include "platform/platform_keyboard.h"
#include "WinScarwick/scarwick_input.h"

TEST(EngineKeyCodes, ComeFromTheToolkitsKeys)
{
	// The keypad flag picks between two codes for one Qt key: 0 is 26 on the main row and 86 on
	// the keypad. An unknown key must give NONE rather than 0, because 0 is the code of Escape.
	const struct
	{
		int key;
		bool keypad;
		int16_t code;
	} keys[] = {{Qt::Key_Escape, false, 0}, {Qt::Key_F1, false, 1}, {Qt::Key_F12, false, 12},
		{Qt::Key_QuoteLeft, false, 16}, {Qt::Key_1, false, 17}, {Qt::Key_0, false, 26}, {Qt::Key_Q, false, 31},
		{Qt::Key_A, false, 45}, {Qt::Key_Return, false, 56}, {Qt::Key_Shift, false, 57}, {Qt::Key_Z, false, 58},
		{Qt::Key_Slash, false, 67}, {Qt::Key_Control, false, 68}, {Qt::Key_Alt, false, 70}, {Qt::Key_Space, false, 71},
		{Qt::Key_Up, false, 72}, {Qt::Key_Right, false, 75}, {Qt::Key_Delete, false, 79}, {Qt::Key_0, true, 86},
		{Qt::Key_9, true, 95}, {Qt::Key_Minus, true, 96}, {Qt::Key_Enter, true, 98}, {Qt::Key_Period, true, 99},
		{Qt::Key_unknown, false, NONE}};
	for (const auto &one : keys) EXPECT_EQ(engine_key_code_from_qt_key(one.key, one.keypad), one.code) << one.key;
}

TEST_F(ShellFixture, KeyAndButtonEventsOfAWindowSetThePlatformState)
{
	// A widget has no window handle until its native window exists, so the frame is shown before
	// the handle is asked for. The events below go to that window, not to the view.
	frame->show();
	scarwick_input_feed feed(frame->view());
	QWindow *window = frame->windowHandle();
	ASSERT_NE(window, nullptr);
	// Clears whatever earlier tests left held, so that the states read below come only from the
	// events sent here.
	platform_release_all_input();

	QKeyEvent press(QEvent::KeyPress, Qt::Key_W, Qt::NoModifier);
	QApplication::sendEvent(window, &press);
	// Code 32 is W in the engine's numbering, one after Q at 31.
	EXPECT_TRUE(platform_key_is_down(32));
	QKeyEvent release(QEvent::KeyRelease, Qt::Key_W, Qt::NoModifier);
	QApplication::sendEvent(window, &release);
	EXPECT_FALSE(platform_key_is_down(32));

	QPointF point(30, 40);
	QMouseEvent down(
		QEvent::MouseButtonPress, point, window->mapToGlobal(point), Qt::RightButton, Qt::RightButton, Qt::NoModifier);
	QApplication::sendEvent(window, &down);
	uint8_t keys[PLATFORM_NUMBER_OF_KEYS];
	uint8_t buttons[PLATFORM_NUMBER_OF_MOUSE_BUTTONS];
	platform_read_input_state(keys, buttons);
	// Only the down bit is tested, since an entry may carry other bits. The left button is checked
	// too, so that a swapped mapping fails.
	EXPECT_TRUE(buttons[_platform_right_mouse_button] & _platform_input_down_bit);
	EXPECT_FALSE(buttons[_platform_left_mouse_button] & _platform_input_down_bit);
	QMouseEvent up(
		QEvent::MouseButtonRelease, point, window->mapToGlobal(point), Qt::RightButton, Qt::NoButton, Qt::NoModifier);
	QApplication::sendEvent(window, &up);
	// The arrays hold the state as it was when read, so they must be filled again to see the
	// release.
	platform_read_input_state(keys, buttons);
	EXPECT_FALSE(buttons[_platform_right_mouse_button] & _platform_input_down_bit);
}

TEST(EditorInputHook, SwallowsEverythingWhileInactiveAndKeyCodeFiveWhileActive)
{
	action_queue_entry entry = {};
	const struct
	{
		bool active;
		int16_t key_code;
		bool taken;
	} cases[] = {{false, -1, true}, {false, 12, true}, {true, -1, false}, {true, 12, false}, {true, 5, true}};
	for (const auto &one : cases)
	{
		application_active = one.active;
		entry.key_code = one.key_code;
		EXPECT_EQ(editor_handles_input_action(&entry), one.taken) << one.active << " " << one.key_code;
	}
	// The flag is global and outlives this test, so it is set back to active for the tests that
	// run after it.
	application_active = true;
}
