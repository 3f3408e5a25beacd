/*
 * Passes window requests from the editor's modules to the procedures the window shell installed,
 * and converts window points to view points. Each request checks its own entry in the table and
 * does nothing when that entry is empty. The table is also described to the hook table registry,
 * and the engine entry points at the end only print a message.
 */
#include "scarwick/screen_layer.h"
#include "platform/hook_tables.h"

#include <cstdio>

#include "cseries/cseries.h"
#include "engine/graphics/view.h"
#include "render/render.h"

namespace
{
struct screen_layer_globals_data
{
	shell_window_procedures windows;
};

screen_layer_globals_data screen_layer_globals;

int16_t stub_call(const char *name)
{
	std::fprintf(stderr, "Stub call to %s\n", name);
	return 0;
}
}

void install_shell_window_procedures(const shell_window_procedures *procedures)
{
	// The struct is copied; null puts back an empty table, which turns the requests below into
	// no-ops.
	screen_layer_globals.windows = procedures ? *procedures : shell_window_procedures{};
}

void show_window_if_hidden(shell_window window)
{
	// The range is asserted before the entry is looked at, so a bad window index is caught even
	// when no procedure is installed.
	assertion(window >= 0 && window < NUMBER_OF_SHELL_WINDOWS);
	if (screen_layer_globals.windows.show_window_if_hidden) screen_layer_globals.windows.show_window_if_hidden(window);
}

void hide_window_if_visible(shell_window window)
{
	assertion(window >= 0 && window < NUMBER_OF_SHELL_WINDOWS);
	if (screen_layer_globals.windows.hide_window_if_visible)
		screen_layer_globals.windows.hide_window_if_visible(window);
}

void show_window_normally(shell_window window)
{
	assertion(window >= 0 && window < NUMBER_OF_SHELL_WINDOWS);
	if (screen_layer_globals.windows.show_window_normally) screen_layer_globals.windows.show_window_normally(window);
}

void hide_floating_windows(void)
{
	// The main window is the one shell window left out.
	for (shell_window window : {_shell_tool_bar_window, _shell_overhead_window, _shell_scenery_window,
			 _shell_terrain_window, _shell_map_actions_window})
		hide_window_if_visible(window);
}

void set_map_window_titles(const char *text)
{
	if (screen_layer_globals.windows.set_map_window_titles) screen_layer_globals.windows.set_map_window_titles(text);
}

void window_point_to_view_point_for_view(int32_t x, int32_t y, uint32_t view_flags, view_point *out)
{
	out->x = int16_t(x);
	out->y = int16_t(y);
	if (view_flags & _view_pixel_doubled_flag)
	{
		// The shift rounds down, so 7 becomes 3 and -3 becomes -2, where a division by 2 would
		// give -1.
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
	*out = {0, 0};
	// The point already holds the origin here, so the caller gets a defined value when no
	// procedure is installed.
	if (screen_layer_globals.windows.get_cursor_window_point) screen_layer_globals.windows.get_cursor_window_point(out);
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

namespace
{
void describe_shell_window_procedures(hook_entry_visitor visitor, void *context)
{
	// The fields are listed by hand: a procedure added to `shell_window_procedures` needs its own
	// entry here to be described.
	const shell_window_procedures &windows = screen_layer_globals.windows;
	DESCRIBE_HOOK_ENTRY(visitor, context, "shell_window_procedures", windows, show_window_if_hidden);
	DESCRIBE_HOOK_ENTRY(visitor, context, "shell_window_procedures", windows, hide_window_if_visible);
	DESCRIBE_HOOK_ENTRY(visitor, context, "shell_window_procedures", windows, show_window_normally);
	DESCRIBE_HOOK_ENTRY(visitor, context, "shell_window_procedures", windows, set_map_window_titles);
	DESCRIBE_HOOK_ENTRY(visitor, context, "shell_window_procedures", windows, get_cursor_window_point);
}

// Initialising this constant is what makes the registration call, during static initialisation;
// its value is not read here.
[[maybe_unused]] const bool shell_window_procedures_described = register_hook_table(describe_shell_window_procedures);
} // namespace
