/*
 * Paints a depth-sorted surface list onto a 16-bit screen and then runs the registered post
 * effects over the result. The screen's encoding selects one of two procedure tables, and each
 * surface's routine number selects the entry in it. The list is walked once per pass, so flags
 * decide the order before depth does. Post effects sit in a fixed global array kept sorted by
 * priority. Two helpers gather a surface's texture and tables, and from those work out how it
 * blends.
 */
#include "render/render_rasterize.h"

#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "render/render_rasterize_private.h"

// The order of entries must match rasterizer_procedure_index and the 565 table below; moving one
// alone would send surfaces to the wrong routine.
const rasterizer_procedure_table rasterizer_procedures_555 = {
	{rasterize_textured_triangle_555, rasterize_landscape_triangle_555, rasterize_textured_polygon_555,
		rasterize_sprite_rectangle_555, rasterize_transparent_rectangle_555},
	rasterize_ground_plane_spans_555};

const rasterizer_procedure_table rasterizer_procedures_565 = {
	{rasterize_textured_triangle_565, rasterize_landscape_triangle_565, rasterize_textured_polygon_565,
		rasterize_sprite_rectangle_565, rasterize_transparent_rectangle_565},
	rasterize_ground_plane_spans_565};

namespace
{
struct rasterizer_globals
{
	render_post_effect registered_post_effects[MAXIMUM_NUMBER_OF_REGISTERED_POST_EFFECTS];
	int16_t number_of_registered_post_effects;
};

rasterizer_globals rasterizer;

// A surface belongs to a pass when it has all the required bits and none of the excluded ones.
struct rasterizer_pass
{
	uint32_t required;
	uint32_t excluded;
};

// First-pass surfaces go down first, reflections next and everything else on top. The last entry
// excludes the flags of the first two, so nothing they drew is repeated there.
constexpr rasterizer_pass rasterizer_passes[] = {{_surface_first_pass_flag, _surface_excluded_flag},
	{_surface_reflected_flag, _surface_excluded_flag},
	{0, _surface_excluded_flag | _surface_first_pass_flag | _surface_reflected_flag}};

// Table entry of a surface routine, NONE for routines nothing fills.
int16_t rasterizer_procedure_index(int16_t routine)
{
	switch (routine)
	{
	case _rasterize_textured_triangle: return 0;
	case _rasterize_landscape_triangle: return 1;
	case _rasterize_textured_quad_half: return 2;
	case _rasterize_sprite_rectangle: return 3;
	case _rasterize_transparent_rectangle: return 4;
	}
	return NONE;
}
} // namespace

void rasterize_surfaces(view_data *view, surface_list *list)
{
	assertion(view->screen->encoding==_bitmap_encoding_555 || view->screen->encoding==_bitmap_encoding_565);
	rasterize_surface_list(view, list);
	// Effects work on the finished picture, so they must follow the surfaces.
	run_render_post_effects(view);
}

void run_render_post_effects(view_data *view)
{
	if (view->flags & _view_without_effects_flag) return;
	for (int16_t i = 0; i < rasterizer.number_of_registered_post_effects; ++i)
		rasterizer.registered_post_effects[i].procedure(view);
}

void rasterize_surface_list(view_data *view, surface_list *list)
{
	vassert(view->screen->logical_bit_depth == 16, "view->screen->logical_bit_depth == _16bit");
	const rasterizer_procedure_table *table = nullptr;
	switch (view->screen->encoding)
	{
	case _bitmap_encoding_555: table = &rasterizer_procedures_555; break;
	case _bitmap_encoding_565: table = &rasterizer_procedures_565; break;
	default: vhalt(bounded_sprintf(temporary_text, "screen encoding #%d is not 16-bit", view->screen->encoding));
	}

	// Passes form the outer loop, so a near reflection is still painted before a distant ordinary
	// surface.
	for (const rasterizer_pass &pass : rasterizer_passes)
	{
		// Last to first: the list runs nearest first.
		for (render_surface *surface = list->last_surface; surface; surface = surface->previous)
		{
			if ((surface->flags & pass.required) != pass.required || (surface->flags & pass.excluded)) continue;
			int16_t index = rasterizer_procedure_index(surface->routine);
			// A routine without a table entry is skipped silently.
			if (index != NONE) table->surface_procedures[index](view->screen, surface);
		}
	}
}

void register_render_post_effect(int32_t priority, render_post_effect_procedure procedure)
{
	vassert(rasterizer.number_of_registered_post_effects < MAXIMUM_NUMBER_OF_REGISTERED_POST_EFFECTS,
		"number_of_registered_post_effects<MAXIMUM_NUMBER_OF_REGISTERED_POST_EFFECTS");
	// The array is sorted again after each addition. Heap sort is not stable, so effects of equal
	// priority have no guaranteed order. Duplicates are accepted and would run twice;
	// render_post_effect_registered lets a caller check first.
	rasterizer.registered_post_effects[rasterizer.number_of_registered_post_effects++] = {priority, procedure};
	heap_sort(rasterizer.registered_post_effects, unsigned(rasterizer.number_of_registered_post_effects),
		sizeof(render_post_effect), compare_post_effect_priorities);
}

// Sorts in descending order: 5 against 10 returns 1, which places the 10 first.
int compare_post_effect_priorities(const void *a, const void *b)
{
	int64_t first = static_cast<const render_post_effect *>(a)->priority;
	int64_t second = static_cast<const render_post_effect *>(b)->priority;
	// Compared in 64 bits: the difference of two extreme priorities overflows.
	return second > first ? 1 : second < first ? -1 : 0;
}

int16_t get_number_of_registered_post_effects(void)
{
	return rasterizer.number_of_registered_post_effects;
}

// Points into the live array, valid for as many entries as the count says. A later registration
// may reorder it and disposal clears it.
const render_post_effect *get_registered_post_effects(void)
{
	return rasterizer.registered_post_effects;
}

void dispose_render_post_effects(void)
{
	rasterizer = rasterizer_globals{};
}

bool render_post_effect_registered(render_post_effect_procedure procedure)
{
	for (int16_t i = 0; i < rasterizer.number_of_registered_post_effects; ++i)
		if (rasterizer.registered_post_effects[i].procedure == procedure) return true;
	return false;
}

// Expects a texture filled in by get_surface_texture, as it offsets into that texture's
// transparency tables. A null base means the surface is drawn without blending.
surface_blend get_surface_blend(uint32_t surface_flags, uint16_t shade, const surface_texture &texture)
{
	uint16_t texture_flags = texture.texture->flags;
	bool blending = shade != 0 || (surface_flags & _surface_translucent_flag);
	bool light =
		(surface_flags & _surface_light_transparency_flag) && !(texture_flags & _4bit_transparency_encoded_flag);

	surface_blend blend;
	// The light tables lie directly behind the mix tables, one table size further on.
	blend.mode_table = texture.transparency_tables + (light ? TRANSPARENCY_TABLE_SIZE : 0);
	blend.shade = shade;
	// The top four bits of the shade pick one of 16 levels of 1024 entries: 32768 gives level 8,
	// an offset of 8192. Textures with 4-bit transparency stay at level 0.
	blend.level_in_base = blending && !(texture_flags & _4bit_transparency_encoded_flag) ? int16_t(shade >> 12) : 0;
	blend.base = blending ? blend.mode_table + blend.level_in_base * 1024 : nullptr;
	return blend;
}

surface_texture get_surface_texture(uint8_t collection, uint8_t color_table, uint8_t permutation, int16_t bitmap_index)
{
	surface_texture texture;
	texture.texture = get_collection_bitmap(collection, bitmap_index);
	texture.shading_table =
		static_cast<const uint16_t *>(get_collection_shading_table(collection, color_table, permutation));
	// The mix table is the start of the block; get_surface_blend steps on from it when light is
	// wanted.
	texture.transparency_tables = get_transparency_table(_transparency_mix);
	return texture;
}
