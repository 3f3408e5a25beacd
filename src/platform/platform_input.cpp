/*
 * Routes input-event taking and mouse cursor calls through replaceable function pointers held in
 * one global record. The event hook may be null and is handed out as it is, while the cursor table
 * starts out filled with headless functions, so cursor calls forward without a check. A
 * description registered during static initialization reports which entries differ from those
 * defaults.
 */
#include "platform/platform_input.h"
#include "platform/hook_tables.h"

namespace
{
// Declared ahead because the default table below needs its address, while its body needs the
// record that is built from that table.
int32_t headless_change_display_count(bool show);
bool headless_set_arrow_cursor(void)
{
	return true;
}
bool headless_set_cursor_position(int16_t, int16_t)
{
	return true;
}
bool headless_set_shaped_cursor(const uint32_t *, int16_t, int16_t)
{
	return true;
}

const platform_cursor_hooks headless_cursor_hooks = {
	headless_change_display_count, headless_set_arrow_cursor, headless_set_cursor_position, headless_set_shaped_cursor};

struct platform_input_globals_record
{
	platform_take_input_event_procedure take_event;
	platform_cursor_hooks cursor;
	// The headless cursor's display count; starts visible, as with a mouse attached.
	int32_t headless_display_count;
};

platform_input_globals_record platform_input_globals = {nullptr, headless_cursor_hooks, 0};

int32_t headless_change_display_count(bool show)
{
	// A hide takes the starting 0 to -1 and the matching show brings it back to 0, so calls nest.
	platform_input_globals.headless_display_count += show ? 1 : -1;
	return platform_input_globals.headless_display_count;
}
}

platform_take_input_event_procedure get_platform_input_hook(void)
{
	return platform_input_globals.take_event;
}

void set_platform_input_hook(platform_take_input_event_procedure hook)
{
	platform_input_globals.take_event = hook;
}

int32_t platform_change_cursor_display_count(bool show)
{
	return platform_input_globals.cursor.change_display_count(show);
}

bool platform_set_arrow_cursor(void)
{
	return platform_input_globals.cursor.set_arrow_cursor();
}

bool platform_set_cursor_position(int16_t x, int16_t y)
{
	return platform_input_globals.cursor.set_cursor_position(x, y);
}

bool platform_set_shaped_cursor(const uint32_t *pixels, int16_t hot_x, int16_t hot_y)
{
	return platform_input_globals.cursor.set_shaped_cursor(pixels, hot_x, hot_y);
}

void set_platform_cursor_hooks(const platform_cursor_hooks *hooks)
{
	// The table is copied, so the caller's struct need not outlive the call. Each pointer in it
	// must be set, since the forwarding functions call them unchecked.
	platform_input_globals.cursor = hooks ? *hooks : headless_cursor_hooks;
}

namespace
{
void describe_platform_input_hooks(hook_entry_visitor visitor, void *context)
{
	const platform_cursor_hooks &cursor = platform_input_globals.cursor;
	// Null is the default here, so any hook at all counts as installed; the cursor entries are
	// compared with their headless functions instead.
	visitor("platform_input_hook", "take_event", platform_input_globals.take_event != nullptr, context);
	visitor("platform_cursor_hooks", "change_display_count",
		cursor.change_display_count != headless_cursor_hooks.change_display_count, context);
	visitor("platform_cursor_hooks", "set_arrow_cursor",
		cursor.set_arrow_cursor != headless_cursor_hooks.set_arrow_cursor, context);
	visitor("platform_cursor_hooks", "set_cursor_position",
		cursor.set_cursor_position != headless_cursor_hooks.set_cursor_position, context);
	visitor("platform_cursor_hooks", "set_shaped_cursor",
		cursor.set_shaped_cursor != headless_cursor_hooks.set_shaped_cursor, context);
}

[[maybe_unused]] const bool input_hooks_described = register_hook_table(describe_platform_input_hooks);
}
