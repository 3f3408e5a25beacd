#include "WinScarwick/screen_layer.h"

#include <cstdio>

#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QImage>
#include <QWidget>

#include "cseries/cseries.h"
#include "engine/graphics/view.h"
#include "platform/platform_screen.h"
#include "platform/qt/platform_qt.h"
#include "render/render.h"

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

int16_t stub_call(const char *name)
{
	std::fprintf(stderr, "Stub call to %s\n", name);
	return 0;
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
}

QWidget *get_shell_window(shell_window window)
{
	assertion(window >= 0 && window < NUMBER_OF_SHELL_WINDOWS);
	return screen_layer_globals.windows[window];
}

void show_window_if_hidden(shell_window window)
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

void hide_window_if_visible(shell_window window)
{
	QWidget *widget = get_shell_window(window);
	if (widget && widget->isVisible()) widget->hide();
}

void show_window_normally(shell_window window)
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

void hide_floating_windows(void)
{
	for (shell_window window : {_shell_tool_bar_window, _shell_overhead_window, _shell_scenery_window,
			 _shell_terrain_window, _shell_map_actions_window})
		hide_window_if_visible(window);
}

void set_map_window_titles(const char *text)
{
	QString title = qt_string_from_windows_1252(text);
	for (shell_window window : {_shell_main_window, _shell_overhead_window})
		if (QWidget *widget = get_shell_window(window)) widget->setWindowTitle(title);
}

void window_point_to_view_point_for_view(int32_t x, int32_t y, uint32_t view_flags, view_point *out)
{
	out->x = int16_t(x);
	out->y = int16_t(y);
	if (view_flags & _view_pixel_doubled_flag)
	{
		out->x = int16_t(out->x >> 1);
		out->y = int16_t(out->y >> 1);
	}
}

void window_point_to_view_point(int32_t x, int32_t y, view_point *out)
{
	// Before the first frame there is no view: nothing is doubled.
	uint32_t view_flags = render_is_initialized() ? get_render_view()->flags : 0;
	window_point_to_view_point_for_view(x, y, view_flags, out);
}

void get_cursor_window_point(view_point *out)
{
	assertion(out);
	QPoint point = QCursor::pos();
	if (QWidget *view = screen_layer_globals.view) point = view->mapFromGlobal(point);
	out->x = int16_t(point.x());
	out->y = int16_t(point.y());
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

int16_t handle_resolution_switch(void)
{
	return stub_call("handle_resolution_switch");
}

int16_t game_event_loop(void)
{
	return stub_call("game_event_loop");
}

int16_t show_about_box(void)
{
	return stub_call("show_about_box");
}
