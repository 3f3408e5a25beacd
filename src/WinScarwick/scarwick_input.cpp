/*
 * Turns the toolkit's key, button and pointer events into calls that set the platform's input
 * state. The filter reports every event as unhandled, so the widgets still receive it. One handler
 * of the application state sets the flag that the check on queued entries reads, and releases held
 * input when the editor stops being active.
 */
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
	// The typed key code the editor keeps from the engine.
	EDITOR_SWALLOWED_KEY_CODE = 5
};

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

scarwick_input_feed::scarwick_input_feed(QWidget *view_widget) : view(view_widget)
{
	qApp->installEventFilter(this);
	// The feed is the connection's context object, so the handler stops with the feed.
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
		// A held key repeats as further events, which must not disturb its down state.
		if (key->isAutoRepeat()) break;
		// The toolkit gives keypad and main-row digits the same key value; only the modifier tells
		// them apart.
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
		// The second press of a double click arrives as a double-click event, so everything but a
		// release counts as down.
		if (button != NONE) platform_set_mouse_button_down(button, event->type() != QEvent::MouseButtonRelease);
		[[fallthrough]];
	}
	case QEvent::MouseMove:
	{
		// Taken from the cursor, since the event's own position is relative to whichever window
		// received it.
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
