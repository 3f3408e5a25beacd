#include "WinScarwick/screen_layer.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QWidget>

#include "cseries/cseries.h"
#include "platform/platform_screen.h"
#include "platform/qt/platform_qt.h"

namespace
{
struct screen_layer_globals_data
{
	QImage *image;
	QWidget *view;
	QWidget *windows[NUMBER_OF_SHELL_WINDOWS];
};

screen_layer_globals_data screen_layer_globals;

// The one blit of a frame: the view paints the image.
void present_screen_image(const uint8_t *)
{
	if (screen_layer_globals.view) screen_layer_globals.view->repaint();
}

void redraw_overhead_window_now(void)
{
	if (QWidget *overhead = screen_layer_globals.windows[_shell_overhead_window]) overhead->update();
}

// Shown when a map opens, in this order; the main window comes last so it
// ends up in front.
void show_tool_windows_now(void)
{
	show_window_if_hidden(_shell_tool_bar_window);
	show_window_if_hidden(_shell_overhead_window);
	show_window_if_hidden(_shell_main_window);
	show_window_normally(_shell_main_window);
}

void set_tool_windows_visible(bool visible)
{
	if (visible)
		show_tool_windows_now();
	else
		hide_floating_windows();
}

// The engine's own pumps (long operations) hand pending events on.
void pump_qt_events(void)
{
	QCoreApplication::processEvents(QEventLoop::AllEvents);
}
}

// The window system's side of the shell windows ------------------------------------

namespace
{
void qt_show_window_if_hidden(shell_window window)
{
	QWidget *widget = get_shell_window(window);
	if (!widget || widget->isVisible()) return;
	bool was_without_activating = widget->testAttribute(Qt::WA_ShowWithoutActivating);
	widget->setAttribute(Qt::WA_ShowWithoutActivating, true);
	widget->show();
	// A window shown for the designer comes up in front of whatever covers
	// its place.
	widget->raise();
	widget->setAttribute(Qt::WA_ShowWithoutActivating, was_without_activating);
}

void qt_hide_window_if_visible(shell_window window)
{
	QWidget *widget = get_shell_window(window);
	if (widget && widget->isVisible()) widget->hide();
}

void qt_show_window_normally(shell_window window)
{
	QWidget *widget = get_shell_window(window);
	if (!widget) return;
	widget->showNormal();
	// A command that shows a window brings it in front, also when it was
	// already shown behind another one.
	widget->raise();
	if (window != _shell_main_window) return;
	// Only the main window takes the keyboard; the tool windows belong to
	// it and stay in front of it (a window manager keeps them there by
	// their owner; without one the stacking is ours to keep).
	widget->activateWindow();
	for (int16_t tool_window = 0; tool_window < NUMBER_OF_SHELL_WINDOWS; ++tool_window)
	{
		QWidget *shown = tool_window == _shell_main_window ? nullptr : get_shell_window(shell_window(tool_window));
		if (shown && shown->isVisible()) shown->raise();
	}
}

void qt_set_map_window_titles(const char *text)
{
	QString title = qt_string_from_windows_1252(text);
	for (shell_window window : {_shell_main_window, _shell_overhead_window})
		if (QWidget *widget = get_shell_window(window)) widget->setWindowTitle(title);
}

void qt_get_cursor_window_point(view_point *out)
{
	assertion(out);
	QPoint point = QCursor::pos();
	if (QWidget *view = screen_layer_globals.view) point = view->mapFromGlobal(point);
	out->x = int16_t(point.x());
	out->y = int16_t(point.y());
}

// With the first window there is something to act on; the editor's modules
// reach the windows through these from then on.
void install_qt_shell_window_procedures(void)
{
	static const shell_window_procedures procedures = {qt_show_window_if_hidden, qt_hide_window_if_visible,
		qt_show_window_normally, qt_set_map_window_titles, qt_get_cursor_window_point};
	install_shell_window_procedures(&procedures);
}
}

void initialize_editor_screen_layer(QWidget *view)
{
	if (!screen_layer_globals.image)
	{
		screen_layer_globals.image = new QImage(get_platform_screen_pixels(), PLATFORM_SCREEN_WIDTH,
			PLATFORM_SCREEN_HEIGHT, PLATFORM_SCREEN_BYTES_PER_ROW, QImage::Format_RGB555);
	}
	screen_layer_globals.view = view;
	install_qt_shell_window_procedures();
	static const platform_screen_hooks hooks = {
		present_screen_image, redraw_overhead_window_now, set_tool_windows_visible};
	set_platform_screen_hooks(&hooks);
	set_platform_message_pump(pump_qt_events);
}

void dispose_editor_screen_layer(void)
{
	set_platform_message_pump(nullptr);
	set_platform_screen_hooks(nullptr);
	delete screen_layer_globals.image;
	screen_layer_globals = {};
}

QImage *get_screen_image(void)
{
	return screen_layer_globals.image;
}

namespace
{
// The keyboard belongs to the view: a click on a tool button, a palette or
// the overhead view must not take it away (the editor's keys would then do
// nothing until the designer clicked in the view, and with a painting tool
// that click edits the map). The window system is told the window never
// takes the input focus, and showing it never activates it.
void keep_keyboard_with_the_view(QWidget *widget)
{
	if (!widget->testAttribute(Qt::WA_ShowWithoutActivating)) widget->setAttribute(Qt::WA_ShowWithoutActivating);
	if (widget->windowFlags() & Qt::WindowDoesNotAcceptFocus) return;
	// Changing a window's flags hides it; a shown window is shown again.
	bool shown = widget->isVisible();
	widget->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
	if (shown) widget->show();
}
}

void register_shell_window(shell_window window, QWidget *widget)
{
	assertion(window >= 0 && window < NUMBER_OF_SHELL_WINDOWS);
	if (widget && window != _shell_main_window) keep_keyboard_with_the_view(widget);
	screen_layer_globals.windows[window] = widget;
	install_qt_shell_window_procedures();
}

QWidget *get_shell_window(shell_window window)
{
	assertion(window >= 0 && window < NUMBER_OF_SHELL_WINDOWS);
	return screen_layer_globals.windows[window];
}

void empty_combo_box(QComboBox *combo_box)
{
	combo_box->clear();
}

void select_first_combo_box_item(QComboBox *combo_box)
{
	combo_box->setCurrentIndex(combo_box->count() > 0 ? 0 : -1);
}

void add_combo_box_text(QComboBox *combo_box, const char *text)
{
	combo_box->addItem(qt_string_from_windows_1252(text));
}
