/*
 * Copies callers' descriptions of sprites and volatile map stamps into render pool memory and
 * hands them to the view. Sprites go to the depth buckets, stamps to the view's shadow or light
 * list. render_scene must have set up the buckets and emptied both lists for the frame first.
 */
#include "render/render_submission.h"

#include <cstring>

sprite_rectangle_surface *new_sprite_rectangle_surface(const sprite_rectangle_submission *sprite)
{
	auto *surface = static_cast<sprite_rectangle_surface *>(render_malloc(int32_t(sizeof(sprite_rectangle_surface))));
	// Pool memory is cleared so that any field not assigned below reads as zero.
	std::memset(surface, 0, sizeof(*surface));
	surface->head.flags = sprite->flags;
	surface->head.shape = _surface_shape_rectangle;
	surface->head.routine = _rasterize_sprite_rectangle;
	surface->head.depth = sprite->depth;
	surface->collection = uint8_t(sprite->collection);
	surface->bitmap_index = sprite->bitmap_index;
	surface->color_table = uint8_t(sprite->color_table);
	surface->permutation = sprite->permutation;
	surface->shade = sprite->shade;
	surface->bounds = {to_int16(sprite->left), to_int16(sprite->top), to_int16(sprite->right), to_int16(sprite->bottom),
		int16_t(sprite->clip_top), int16_t(sprite->clip_bottom)};
	return surface;
}

void submit_sprite_rectangle(view_data *view, const sprite_rectangle_submission *sprite)
{
	add_surface_to_buckets(view->surface_buckets, &new_sprite_rectangle_surface(sprite)->head);
}

void submit_volatile_map_stamp(view_data *view, const volatile_map_stamp_submission *submission)
{
	auto *stamp = static_cast<volatile_map_stamp *>(render_malloc(int32_t(sizeof(volatile_map_stamp))));
	stamp->x = submission->x;
	stamp->y = submission->y;
	stamp->collection = uint8_t(submission->collection);
	stamp->shadow_bitmap_index = submission->bitmap_index;
	stamp->strength = submission->strength;
	// A reference to the chosen list head, so the final assignment updates the view itself. Stamps
	// are pushed at the front and come out newest first.
	void *&list = submission->light ? view->light_list : view->shadow_list;
	stamp->next = static_cast<volatile_map_stamp *>(list);
	list = stamp;
}
