#include "render/render_surfaces.h"

#include <algorithm>

#include "cseries/assertions.h"
#include "render/render.h"

namespace
{
constexpr size_t polygon_vertices_offset(void)
{
	return (sizeof(polygon_surface) + alignof(render_vertex *) - 1) & ~(alignof(render_vertex *) - 1);
}

surface_list *bucket_list(surface_list *buckets, render_surface *surface, int16_t which)
{
	return &buckets[surface_bucket_index(surface->depth) * SURFACE_LISTS_PER_BUCKET + which];
}
} // namespace

int32_t polygon_surface_size(int16_t vertex_count)
{
	assertion(vertex_count >= 0);
	return int32_t(polygon_vertices_offset() + sizeof(render_vertex *) * size_t(vertex_count));
}

render_vertex **polygon_surface_vertices(polygon_surface *surface)
{
	return reinterpret_cast<render_vertex **>(reinterpret_cast<uint8_t *>(surface) + polygon_vertices_offset());
}

int16_t surface_bucket_index(int32_t depth)
{
	// Negated in 64 bits: the most negative depth must not overflow.
	int64_t bucket = (-int64_t(depth)) >> SURFACE_BUCKET_DEPTH_SHIFT;
	return int16_t(std::clamp<int64_t>(bucket, 0, NUMBER_OF_SURFACE_BUCKETS - 1));
}

surface_list *clear_surface_list(surface_list *list)
{
	list->first_surface = nullptr;
	list->last_surface = nullptr;
	return list;
}

void insert_surface(surface_list *list, render_surface *surface, bool sorted)
{
	render_surface *after = list->last_surface;
	if (sorted)
	{
		// Nearest first; a newcomer goes in front of equals, so it paints later.
		render_surface *before = list->first_surface;
		while (before && before->depth > surface->depth) before = before->next;
		after = before ? before->previous : list->last_surface;
	}

	surface->previous = after;
	surface->next = after ? after->next : list->first_surface;
	if (surface->next)
		surface->next->previous = surface;
	else
		list->last_surface = surface;
	if (after)
		after->next = surface;
	else
		list->first_surface = surface;
}

void append_surface_list(surface_list *original, surface_list *addition)
{
	if (!addition->first_surface) return;
	assertion(addition->last_surface);
	if (!original->first_surface)
	{
		original->first_surface = addition->first_surface;
		original->last_surface = addition->last_surface;
		return;
	}
	assertion(original->last_surface);
	original->last_surface->next = addition->first_surface;
	addition->first_surface->previous = original->last_surface;
	original->last_surface = addition->last_surface;
}

surface_list *new_surface_buckets(void)
{
	return static_cast<surface_list *>(
		render_malloc(int32_t(sizeof(surface_list)) * NUMBER_OF_SURFACE_BUCKETS * SURFACE_LISTS_PER_BUCKET));
}

void clear_surface_buckets(surface_list *buckets)
{
	for (int32_t i = 0; i < NUMBER_OF_SURFACE_BUCKETS * SURFACE_LISTS_PER_BUCKET; ++i) clear_surface_list(&buckets[i]);
}

void add_surface_to_buckets(surface_list *buckets, render_surface *surface)
{
	switch (surface->routine)
	{
	case _rasterize_textured_triangle:
	case _rasterize_textured_quad_half:
	case _rasterize_sprite_rectangle:
	case _rasterize_transparent_rectangle:
		insert_surface(bucket_list(buckets, surface, _sorted_surface_list), surface, true);
		break;
	default:
		insert_surface(bucket_list(buckets, surface, _plain_surface_list), surface, false);
		break;
	}
}

void add_sorted_surface_to_buckets(surface_list *buckets, render_surface *surface)
{
	insert_surface(bucket_list(buckets, surface, _sorted_surface_list), surface, true);
}

void merge_surface_buckets(surface_list *list, surface_list *buckets)
{
	for (int32_t i = 0; i < NUMBER_OF_SURFACE_BUCKETS * SURFACE_LISTS_PER_BUCKET; ++i)
		append_surface_list(list, &buckets[i]);
}
