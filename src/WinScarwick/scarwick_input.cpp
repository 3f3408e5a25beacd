#include "WinScarwick/scarwick_input.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWidget>

#include "cseries/cseries.h"
#include "engine/services/action_flags.h"
#include "platform/platform_keyboard.h"
#include "platform/qt/platform_qt.h"
#include "scarwick/scarwick_shell.h"

namespace
{
enum : int16_t
{
	_engine_key_keypad_enter = 98,
	// The typed key code the editor keeps from the engine.
	EDITOR_SWALLOWED_KEY_CODE = 5
};

enum : uint8_t
{
	RIGHT_WINDOWS_VIRTUAL_KEY = 0x5C
};

// The Windows virtual key of each engine key code; 0 where it has none.
constexpr uint8_t virtual_key_of_engine_key[PLATFORM_NUMBER_OF_ENGINE_KEYS] = {0x1B, 0x70, 0x71, 0x72, 0x73, 0x74, 0x75,
	0x76, 0x77, 0x78, 0x79, 0x7A, 0x7B, 0x7C, 0x7D, 0x7E, 0xC0, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39,
	0x30, 0xBD, 0xBB, 0x08, 0x09, 0x51, 0x57, 0x45, 0x52, 0x54, 0x59, 0x55, 0x49, 0x4F, 0x50, 0xDB, 0xDD, 0xDC, 0x14,
	0x41, 0x53, 0x44, 0x46, 0x47, 0x48, 0x4A, 0x4B, 0x4C, 0xBA, 0xDE, 0x0D, 0x10, 0x5A, 0x58, 0x43, 0x56, 0x42, 0x4E,
	0x4D, 0xBC, 0xBE, 0xBF, 0x11, 0x5B, 0x12, 0x20, 0x26, 0x28, 0x25, 0x27, 0x2D, 0x24, 0x21, 0x2E, 0x23, 0x22, 0x90, 0,
	0x6F, 0x6A, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6D, 0x6B, 0, 0x6E};

int16_t mouse_button_index(Qt::MouseButton button)
{
	switch (button)
	{
	case Qt::LeftButton: return _platform_left_mouse_button;
	case Qt::RightButton: return _platform_right_mouse_button;
	case Qt::MiddleButton: return _platform_middle_mouse_button;
	default: return NONE;
	}
}
}

int16_t engine_key_code_from_virtual_key(uint8_t virtual_key)
{
	if (virtual_key == 0) return NONE;
	// The right-hand Windows key is a twin of its own.
	if (virtual_key == RIGHT_WINDOWS_VIRTUAL_KEY) return _platform_right_windows_key;
	for (int16_t code = 0; code < PLATFORM_NUMBER_OF_ENGINE_KEYS; ++code)
		if (virtual_key_of_engine_key[code] == virtual_key) return code;
	return NONE;
}

int16_t engine_key_code_from_qt_key(int key, bool keypad)
{
	// The keypad's Enter has no virtual key of its own.
	if (keypad && (key == Qt::Key_Enter || key == Qt::Key_Return)) return _engine_key_keypad_enter;
	return engine_key_code_from_virtual_key(windows_virtual_key_from_qt_key(key, keypad));
}

scarwick_input_feed::scarwick_input_feed(QWidget *view_widget) : view(view_widget)
{
	qApp->installEventFilter(this);
	QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this,
		[](Qt::ApplicationState state)
		{
			application_active = state == Qt::ApplicationActive;
			if (!application_active) platform_release_all_input();
		});
}

scarwick_input_feed::~scarwick_input_feed()
{
	qApp->removeEventFilter(this);
}

bool scarwick_input_feed::eventFilter(QObject *watched, QEvent *event)
{
	// Each input event is seen once, as the window system hands it to one of
	// the editor's windows, not again at every widget it passes on its way.
	if (!watched->isWindowType()) return false;
	switch (event->type())
	{
	case QEvent::KeyPress:
	case QEvent::KeyRelease:
	{
		QKeyEvent *key = static_cast<QKeyEvent *>(event);
		if (key->isAutoRepeat()) break;
		int16_t code = engine_key_code_from_qt_key(key->key(), key->modifiers() & Qt::KeypadModifier);
		if (code != NONE) platform_set_key_down(code, event->type() == QEvent::KeyPress);
		break;
	}
	case QEvent::MouseButtonPress:
	case QEvent::MouseButtonDblClick:
	case QEvent::MouseButtonRelease:
	{
		QMouseEvent *mouse = static_cast<QMouseEvent *>(event);
		int16_t button = mouse_button_index(mouse->button());
		if (button != NONE) platform_set_mouse_button_down(button, event->type() != QEvent::MouseButtonRelease);
		[[fallthrough]];
	}
	case QEvent::MouseMove:
	{
		QPoint point = view ? view->mapFromGlobal(QCursor::pos()) : QCursor::pos();
		platform_set_mouse_position(int16_t(point.x()), int16_t(point.y()));
		break;
	}
	default: break;
	}
	return false;
}

bool editor_handles_input_action(const action_queue_entry *entry)
{
	if (!application_active) return true;
	return entry->key_code == EDITOR_SWALLOWED_KEY_CODE;
}
