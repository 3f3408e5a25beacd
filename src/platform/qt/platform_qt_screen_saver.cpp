#include "platform/qt/platform_qt_screen_saver.h"

#include <cerrno>

#include <QGuiApplication>

// Xlib last: its macros (None, KeyPress, Bool) would rename the toolkit's own.
#include <X11/Xlib.h>

namespace
{
// The screen saver ---------------------------------------------------------------------
//
// On X the screen saver is the server's: a time-out of 0 switches it off. What
// was switched off is remembered, so that switching it on again brings back the
// user's own time-out rather than the server's default. The change lives as
// long as the server's session; nothing is written to the user's settings.
// Other window systems have no screen saver this layer can reach: asking
// fails, and the engine says so in its debug output.

struct x_screen_saver_settings
{
	int timeout, interval, prefer_blanking, allow_exposures;
};

struct qt_screen_saver_globals_record
{
	bool switched_off = false;
	x_screen_saver_settings saved = {};
};

qt_screen_saver_globals_record qt_screen_saver_globals;

// Once switched off here the server is known to be X's: the restore at exit
// may run after the application object is gone.
Display *open_x_display(void)
{
	if (!qt_screen_saver_globals.switched_off && QGuiApplication::platformName() != QLatin1String("xcb"))
	{
		errno = ENOTSUP;
		return nullptr;
	}
	Display *display = XOpenDisplay(nullptr);
	if (!display) errno = ECONNREFUSED;
	return display;
}

bool qt_query_screen_saver_active(bool *active)
{
	Display *display = open_x_display();
	if (!display) return false;
	x_screen_saver_settings settings = {};
	XGetScreenSaver(
		display, &settings.timeout, &settings.interval, &settings.prefer_blanking, &settings.allow_exposures);
	XCloseDisplay(display);
	*active = settings.timeout > 0;
	return true;
}

bool qt_set_screen_saver_active(bool active)
{
	Display *display = open_x_display();
	if (!display) return false;
	x_screen_saver_settings settings = {};
	XGetScreenSaver(
		display, &settings.timeout, &settings.interval, &settings.prefer_blanking, &settings.allow_exposures);
	if (!active && settings.timeout > 0)
	{
		qt_screen_saver_globals.saved = settings;
		qt_screen_saver_globals.switched_off = true;
		settings.timeout = 0;
	}
	else if (active && qt_screen_saver_globals.switched_off)
	{
		settings = qt_screen_saver_globals.saved;
		qt_screen_saver_globals.switched_off = false;
	}
	else if (active && settings.timeout == 0)
	{
		// Never switched off here: the server's own default time-out.
		settings.timeout = -1;
	}
	XSetScreenSaver(display, settings.timeout, settings.interval, settings.prefer_blanking, settings.allow_exposures);
	XSync(display, False);
	XCloseDisplay(display);
	return true;
}

const platform_screen_saver_hooks qt_screen_saver_hooks = {qt_query_screen_saver_active, qt_set_screen_saver_active};
} // namespace

const platform_screen_saver_hooks *get_qt_screen_saver_hooks(void)
{
	return &qt_screen_saver_hooks;
}
