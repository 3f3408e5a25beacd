/*
 * Builds surfaces in memory from render_malloc and chains them, through the links in their heads,
 * into lists for drawing. A surface's depth picks one of 86 buckets and, on the usual path, its
 * routine picks a list inside it; merging then joins the lists into one. Depth and routine must
 * therefore be set before a surface is added, and new buckets cleared before use. With one pair of
 * links, a surface can stand in only one list at a time.
 */
#include "render/render_surfaces.h"

#include <algorithm>
#include <cstdint>

#include "cseries/assertions.h"
#include "engine/data/world.h"
#include "engine/graphics/shape_file.h"
#include "engine/graphics/view.h"
#include "render/render.h"

namespace
{
// Keeps the vertex pointers that follow the struct aligned. With 8-byte pointers the struct takes
// 40 bytes, so the offset is (40 + 7) & ~7 = 40 and three vertices need 64 bytes.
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

// Depth is negative in front of the eye, so -600 gives 600 >> 8 = 2. Depths behind the eye clamp
// to bucket 0, and everything at -21,760 or farther shares bucket 85.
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

// Finds the surface that will precede the newcomer, then relinks both neighbours or, where one is
// missing, the list's end. Sorted insertion walks from the head and relies on the list already
// being in depth order.
void insert_surface(surface_list *list, render_surface *surface, bool sorted)
{
	render_surface *after = list->last_surface;
	if (sorted)
	{
		// Nearest first; a newcomer goes in front of equals, so it paints later.
		render_surface *before = list->first_surface;
		while (before && before->depth > surface->depth) before = before->next;
		// If `before` is the head, its null `previous` makes the newcomer the head below.
		// Inserting -300 into -100, -300 puts it second.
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

// Joins the chains by their ends without visiting the surfaces. `addition` still points into the
// joined chain, so clear it before filling it again; appending it twice would close the chain into
// a loop.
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

// Model triangles, quad halves and both kinds of rectangle are placed by depth; other routines,
// such as landscape triangles, keep their order of arrival within the bucket.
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
	default: insert_surface(bucket_list(buckets, surface, _plain_surface_list), surface, false); break;
	}
}

void add_sorted_surface_to_buckets(surface_list *buckets, render_surface *surface)
{
	insert_surface(bucket_list(buckets, surface, _sorted_surface_list), surface, true);
}

// Within a bucket the sorted list goes before the second and the plain one, so between those lists
// depth order holds only to 256 units.
void merge_surface_buckets(surface_list *list, surface_list *buckets)
{
	for (int32_t i = 0; i < NUMBER_OF_SURFACE_BUCKETS * SURFACE_LISTS_PER_BUCKET; ++i)
		append_surface_list(list, &buckets[i]);
}

// Bitmap-instance surfaces --------------------------------------------------------

namespace
{
// Mirroring and flipping toggle, so an instance bit cancels a flag already set; the transparency
// flags are only added.
uint32_t instance_surface_flags(const bitmap_instance_data *instance, uint32_t flags)
{
	if (instance->flags & _bitmap_instance_mirrored_flag) flags ^= _surface_mirrored_flag;
	if (instance->flags & 0x2) flags ^= _surface_flipped_flag;
	if (instance->flags & 0x4) flags |= _surface_light_transparency_flag | _surface_translucent_flag;
	return flags;
}

// Coordinates keep their low 16 bits and wrap rather than clamp: 40,000 becomes -25,536. The other
// fields start at zero.
render_vertex *new_view_vertex(int64_t x, int64_t y, int64_t z)
{
	auto *vertex = static_cast<render_vertex *>(render_malloc(int32_t(sizeof(render_vertex))));
	*vertex = {};
	vertex->view_x = int16_t(uint16_t(uint64_t(x)));
	vertex->view_y = int16_t(uint16_t(uint64_t(y)));
	vertex->view_z = int16_t(uint16_t(uint64_t(z)));
	return vertex;
}

// Texture coordinates follow the corner number, not the place in the triangle, so the two halves
// of a quad agree along their shared edge.
void add_quad_triangle(view_data *view, const textured_quad *quad, surface_list *list, const int (&corners)[3])
{
	static const int32_t texture_coordinates[4][2] = {{FIXED_ONE - QUAD_TEXTURE_INSET, QUAD_TEXTURE_INSET},
		{FIXED_ONE - QUAD_TEXTURE_INSET, FIXED_ONE - QUAD_TEXTURE_INSET},
		{QUAD_TEXTURE_INSET, FIXED_ONE - QUAD_TEXTURE_INSET}, {QUAD_TEXTURE_INSET, QUAD_TEXTURE_INSET}};
	auto *surface =
		static_cast<textured_quad_half_surface *>(render_malloc(int32_t(sizeof(textured_quad_half_surface))));
	*surface = {};
	surface->head.flags = quad->surface_flags;
	surface->head.shape = _surface_shape_triangle;
	surface->head.routine = _rasterize_textured_quad_half;
	surface->head.depth = quad->depth;
	for (int k = 0; k < 3; ++k)
	{
		int corner = corners[k];
		surface->vertices[k] = {quad->corners[corner], texture_coordinates[corner][0], texture_coordinates[corner][1]};
	}
	surface->shade = quad->shade;
	surface->collection = uint8_t(quad->collection);
	surface->color_table = uint8_t(quad->color_table);
	surface->permutation = quad->mirrored ? 3 : 0;
	surface->bitmap_index = quad->instance->bitmap_index;
	surface->unused = -1;
	surface->clip_top = RECTANGLE_NO_CLIP_TOP;
	surface->clip_bottom = RECTANGLE_NO_CLIP_BOTTOM;
	if (list)
		insert_surface(list, &surface->head, false);
	else
		add_surface_to_buckets(view->surface_buckets, &surface->head);
}
} // namespace

sprite_rectangle_surface *add_rectangle_surface(const bitmap_instance_data *instance, surface_list *list,
	int16_t collection, int16_t color_table, uint16_t shade, int16_t left, int16_t right, int16_t top, int16_t bottom,
	int32_t depth)
{
	auto *surface = static_cast<sprite_rectangle_surface *>(render_malloc(int32_t(sizeof(sprite_rectangle_surface))));
	*surface = {};
	uint32_t flags = instance_surface_flags(instance, 0xFFFF0000u);
	if (shade) flags |= _surface_translucent_flag;
	surface->head.flags = flags;
	surface->head.shape = _surface_shape_rectangle;
	surface->head.routine = _rasterize_sprite_rectangle;
	surface->head.depth = depth;
	surface->bounds = {left, top, right, bottom, RECTANGLE_NO_CLIP_TOP, RECTANGLE_NO_CLIP_BOTTOM};
	surface->shade = shade;
	surface->collection = uint8_t(collection);
	surface->color_table = uint8_t(color_table);
	surface->permutation = 0;
	surface->bitmap_index = instance->bitmap_index;
	insert_surface(list, &surface->head, false);
	return surface;
}

void add_bitmap_instance_surface(const bitmap_instance_data *instance, const int16_t centre[3],
	const int16_t direction[3], view_data *view, surface_list *list, const bitmap_instance_quad_parameters *parameters)
{
	vassert(instance->flags & _bitmap_instance_texture_flag, "bitmap_instance->flags&_bitmap_instance_texture_flag");
	bool mirrored = parameters->flags & _quad_mirrored_flag;
	uint32_t flags = _surface_translucent_flag;
	int64_t top = instance->world_top, bottom = instance->world_bottom;
	int64_t left = instance->world_left, right = instance->world_right;
	if (mirrored)
	{
		// Reflects the extent about zero: top 100 and bottom -20 become 20 and -100, so top stays
		// above bottom.
		std::swap(top, bottom);
		top = -top;
		bottom = -bottom;
		flags |= _surface_flipped_flag | _surface_reflected_flag;
	}

	// The direction in view space, then scaled to 16.16 of its length.
	const int16_t *r = view->rotation.m;
	int64_t d[3];
	for (int k = 0; k < 3; ++k)
	{
		int64_t z = mirrored && k == 1 ? -int64_t(direction[2]) : direction[2];
		d[k] = (direction[0] * int64_t(r[k]) + direction[1] * int64_t(r[3 + k]) + z * r[6 + k]) >> 14;
	}
	// The root takes 32 bits, hence the cap. A direction of (300, 400, 0) has length 500 and
	// becomes (39321, 52428, 0); a zero one stays zero and collapses the quad onto the centre.
	int64_t n = integer_square_root(uint32_t(std::min<int64_t>(d[0] * d[0] + d[1] * d[1] + d[2] * d[2], UINT32_MAX)));
	if (n != 0)
		for (int64_t &component : d) component = component * FIXED_ONE / n;
	int64_t length = n + parameters->extra_length;

	left = (left * parameters->horizontal_scale) >> 8;
	right = (right * parameters->horizontal_scale) >> 8;
	top = (top * parameters->vertical_scale) >> 8;
	bottom = (bottom * parameters->vertical_scale) >> 8;

	// An oriented quad spans left to right and ignores the length; a stretched one spans 0 to
	// `length` and ignores left and right.
	bool oriented = parameters->flags & _quad_oriented_flag;
	textured_quad quad = {
		flags, mirrored, parameters->collection, parameters->color_table, parameters->shade, instance, {}, centre[2]};
	for (int i = 0; i < 4; ++i)
	{
		int64_t a = oriented ? (i < 2 ? right : left) : (i < 2 ? length : 0);
		int64_t b = i == 0 || i == 3 ? top : bottom;
		// The quad extends against the direction, with its height perpendicular to it in the
		// screen plane; a direction straight along depth leaves no height. With d = (65536, 0, 0),
		// length 100 and top 10, a stretched corner 0 is the centre plus (-100, 10, 0).
		int64_t along[3] = {-d[0] * a, -d[1] * a, -d[2] * a};
		int64_t across[3] = {-d[1] * b, d[0] * b, 0};
		quad.corners[i] = new_view_vertex(centre[0] + ((along[0] + across[0]) >> 16),
			centre[1] + ((along[1] + across[1]) >> 16), centre[2] + ((along[2] + across[2]) >> 16));
	}
	add_textured_quad_surfaces(view, &quad, list);
}

// Splits along the diagonal from corner 0 to corner 2. Both halves wind the same way and share the
// vertices; in the buckets, equal depths put the second half ahead of the first.
void add_textured_quad_surfaces(view_data *view, const textured_quad *quad, surface_list *list)
{
	add_quad_triangle(view, quad, list, {0, 3, 2});
	add_quad_triangle(view, quad, list, {2, 1, 0});
}
