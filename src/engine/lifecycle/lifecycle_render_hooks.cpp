/*
 * Keeps a private copy of the renderer's table and forwards the lifecycle's calls to it. The
 * forwarders each test their own entry, so a table may be filled only in part. Whether frames are
 * drawn at all is judged by the render_view entry alone.
 */
#include "engine/lifecycle/lifecycle_render_hooks.h"

#include "platform/hook_tables.h"

namespace
{
struct lifecycle_render_hooks_globals_data
{
	lifecycle_render_hooks hooks = {};
};

lifecycle_render_hooks_globals_data lifecycle_render_hooks_globals;

void describe_lifecycle_render_hooks(hook_entry_visitor visitor, void *context)
{
	const char *table = "lifecycle_render_hooks";
	const lifecycle_render_hooks &hooks = lifecycle_render_hooks_globals.hooks;
	DESCRIBE_HOOK_ENTRY(visitor, context, table, hooks, initialize_render);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, hooks, install_world_drawing_hooks);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, hooks, initialize_render_for_new_map);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, hooks, dispose_render_for_map);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, hooks, render_view);
}

// Initialized only for its side effect, which is to register the describer with the hook tables.
[[maybe_unused]] const bool lifecycle_render_hooks_described = register_hook_table(describe_lifecycle_render_hooks);
} // namespace

void install_lifecycle_render_hooks(const lifecycle_render_hooks *hooks)
{
	// NULL puts an empty table in place, after which the forwarders fall back to doing nothing.
	lifecycle_render_hooks_globals.hooks = hooks ? *hooks : lifecycle_render_hooks{};
}

bool lifecycle_draws_frames(void)
{
	return lifecycle_render_hooks_globals.hooks.render_view != nullptr;
}

void initialize_render_when_drawn(void)
{
	if (lifecycle_render_hooks_globals.hooks.initialize_render)
		lifecycle_render_hooks_globals.hooks.initialize_render();
}

void install_world_drawing_when_drawn(void)
{
	if (lifecycle_render_hooks_globals.hooks.install_world_drawing_hooks)
		lifecycle_render_hooks_globals.hooks.install_world_drawing_hooks();
}

bool initialize_render_for_new_map_when_drawn(void)
{
	// A missing entry counts as success, because false would mean that the renderer refused the
	// map.
	if (!lifecycle_render_hooks_globals.hooks.initialize_render_for_new_map) return true;
	return lifecycle_render_hooks_globals.hooks.initialize_render_for_new_map();
}

void dispose_render_for_map_when_drawn(void)
{
	if (lifecycle_render_hooks_globals.hooks.dispose_render_for_map)
		lifecycle_render_hooks_globals.hooks.dispose_render_for_map();
}

void render_view_when_drawn(view_data *view)
{
	if (lifecycle_render_hooks_globals.hooks.render_view) lifecycle_render_hooks_globals.hooks.render_view(view);
}
