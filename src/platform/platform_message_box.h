// Modal message boxes. The engine calls show_platform_message_box; the editor's
// window shell installs a real dialog at start-up. Without one the text goes to
// the standard error stream, which is what headless runs and tests use.
#pragma once

enum
{
	_message_box_ok = 1
};

enum
{
	_message_box_icon_none = 0,
	_message_box_icon_exclamation = 1,
	_message_box_icon_error = 2
};

typedef int (*platform_message_box_hook)(void *owner, const char *text, const char *caption, int icon);

int show_platform_message_box(void *owner, const char *text, const char *caption, int icon);
// Installs a message box; null restores the standard-error default.
void set_platform_message_box_hook(platform_message_box_hook hook);
