/*
 * Keeps the one pixel buffer that drawing code fills, and forwards requests to show it to whatever
 * hooks are installed. Presenting, overhead redraws and window visibility each update the shared
 * counts first and then call their hook if it is set, so a hook that reads the counts already sees
 * its own call. Colour ramps are only stored here, for the presenting side to fetch. The message
 * pump is a separate pointer, not part of the hook table.
 */
#include "platform/platform_screen.h"
#include "platform/hook_tables.h"

namespace
{
struct platform_screen_globals_data
{
	alignas(16) uint8_t pixels[PLATFORM_SCREEN_BYTES_PER_ROW * PLATFORM_SCREEN_HEIGHT];
	platform_screen_hooks hooks;
	platform_screen_counts counts;
	platform_screen_color_ramps ramps;
	bool ramps_set;
};

platform_screen_globals_data platform_screen_globals;
}

uint8_t *get_platform_screen_pixels(void)
{
	return platform_screen_globals.pixels;
}

void set_platform_screen_hooks(const platform_screen_hooks *hooks)
{
	// The table is copied, so the caller's struct need not outlive the call; a partly filled table
	// is fine because each hook is tested separately.
	platform_screen_globals.hooks = hooks ? *hooks : platform_screen_hooks{};
}

bool platform_screen_is_shown(void)
{
	return platform_screen_globals.hooks.present != nullptr;
}

void present_platform_screen(void)
{
	platform_screen_globals.counts.presented_frames += 1;
	if (platform_screen_globals.hooks.present) platform_screen_globals.hooks.present(platform_screen_globals.pixels);
}

void redraw_platform_overhead_window(void)
{
	platform_screen_globals.counts.overhead_redraws += 1;
	if (platform_screen_globals.hooks.redraw_overhead_window) platform_screen_globals.hooks.redraw_overhead_window();
}

void set_platform_screen_windows_visible(bool visible)
{
	platform_screen_globals.counts.windows_visible = visible;
	if (platform_screen_globals.hooks.set_windows_visible) platform_screen_globals.hooks.set_windows_visible(visible);
}

platform_screen_counts get_platform_screen_counts(void)
{
	return platform_screen_globals.counts;
}

void set_platform_screen_color_ramps(const platform_screen_color_ramps *ramps)
{
	// One differing entry is enough to count as a ramp: level 31 shown at 30 in one channel clears
	// this flag.
	bool identity = true;
	if (ramps)
		for (int channel = 0; channel < 3; ++channel)
			for (int level = 0; level < PLATFORM_SCREEN_CHANNEL_LEVELS; ++level)
				if (ramps->levels[channel][level] != level) identity = false;
	platform_screen_globals.ramps_set = !identity;
	// An identity request leaves the old levels stored, hidden by ramps_set.
	if (!identity) platform_screen_globals.ramps = *ramps;
}

bool get_platform_screen_color_ramps(platform_screen_color_ramps *ramps)
{
	// When no ramps are set, the caller's struct is left untouched.
	if (platform_screen_globals.ramps_set) *ramps = platform_screen_globals.ramps;
	return platform_screen_globals.ramps_set;
}

namespace
{
platform_message_pump_procedure platform_message_pump = nullptr;
}

void set_platform_message_pump(platform_message_pump_procedure pump)
{
	platform_message_pump = pump;
}

void pump_platform_window_messages(void)
{
	if (platform_message_pump) platform_message_pump();
}

namespace
{
void describe_platform_screen_hooks(hook_entry_visitor visitor, void *context)
{
	const platform_screen_hooks &hooks = platform_screen_globals.hooks;
	DESCRIBE_HOOK_ENTRY(visitor, context, "platform_screen_hooks", hooks, present);
	DESCRIBE_HOOK_ENTRY(visitor, context, "platform_screen_hooks", hooks, redraw_overhead_window);
	DESCRIBE_HOOK_ENTRY(visitor, context, "platform_screen_hooks", hooks, set_windows_visible);
}

// The constant exists so that its initializer registers the table during static initialization.
[[maybe_unused]] const bool screen_hooks_described = register_hook_table(describe_platform_screen_hooks);
}
