/*
 * Joins the drawing code to the renderer and the renderer to the lifecycle. install_engine_drawing
 * hands the lifecycle a table of procedures, and one of them, install_world_drawing_hooks, later
 * fills the renderer's own hooks. Particles, interface, console and statistics go into lists of
 * effects, so each is looked up by its procedure first and a repeated install adds no second
 * entry.
 */
#include "world_drawing/world_drawing.h"

#include "engine/interface/console.h"
#include "engine/interface/interface.h"
#include "engine/lifecycle/lifecycle_render_hooks.h"
#include "engine/simulation/world_effects/scenery.h"
#include "render/render.h"
#include "render/render_rasterize.h"
#include "render/render_submission.h"
#include "world_drawing/fog_of_war_drawing.h"
#include "world_drawing/lightning_drawing.h"
#include "world_drawing/local_projectile_drawing.h"
#include "world_drawing/mesh_effect_drawing.h"
#include "world_drawing/particle_system_drawing.h"
#include "world_drawing/player_statistics_drawing.h"
#include "world_drawing/screen_debug_overlay.h"
#include "world_drawing/unit_selection_styles.h"

namespace
{
// The selection boxes' colours come from the interface, once it is loaded.
bool interface_color_if_loaded(int16_t index, rgb_color *color)
{
	// With no interface loaded the colour is left unwritten, so a caller must test the result
	// before using it.
	if (!interface_definition_loaded()) return false;
	get_interface_color(index, color);
	return true;
}

void register_particle_drawing(void)
{
	const render_pre_effect *effects = get_registered_pre_effects();
	// Compares procedures, not priorities: a draw_particles already in the list at whatever
	// priority ends the search and nothing is added.
	for (int16_t i = 0; i < get_number_of_registered_pre_effects(); ++i)
		if (effects[i].procedure == draw_particles) return;
	register_render_pre_effect(0, draw_particles);
}

void register_post_effect_once(int32_t priority, render_post_effect_procedure procedure)
{
	if (!render_post_effect_registered(procedure)) register_render_post_effect(priority, procedure);
}

// What the interface draws over the finished frame, and the score overlay.
void register_interface_drawing(void)
{
	register_post_effect_once(0, interface_render_post_effect);
	register_post_effect_once(CONSOLE_POST_EFFECT_PRIORITY, draw_console_post_effect);
	register_post_effect_once(PLAYER_STATISTICS_OVERLAY_PRIORITY, draw_player_statistics_overlay);
	initialize_screen_debug_overlay();
}
} // namespace

void install_world_drawing_hooks(void)
{
	set_mesh_effect_drawing_procedure(draw_mesh_effects);
	set_lightning_drawing_procedure(draw_lightning);
	set_local_projectile_drawing_procedure(draw_local_projectile_groups);
	set_mirror_group_drawing_procedure(draw_mirror_groups);
	set_fog_of_war_drawing_procedure(draw_fog_of_war);
	register_particle_drawing();
	install_animated_scenery_state_procedure(get_animated_scenery_state);
	render_object_hooks boxes = {get_monster_selection_style, interface_color_if_loaded};
	install_render_object_hooks(&boxes);
	register_interface_drawing();
}

void install_engine_drawing(void)
{
	// Static because the lifecycle is given the table's address, which must stay valid after this
	// function returns. The entries are positional and must keep the order of the struct's fields.
	static const lifecycle_render_hooks renderer = {initialize_render, install_world_drawing_hooks,
		initialize_render_for_new_map, dispose_render_for_map, render_view};
	install_lifecycle_render_hooks(&renderer);
}
