// The frame's drawables: surfaces taken from the render pool, chained into
// lists, and the depth buckets that scene contributors drop them into so that
// a frame is ordered without sorting it whole. Memory-only records: they hold
// real pointers and live until the next frame resets the pool.
#pragma once

#include <cstddef>
#include <cstdint>

enum : uint32_t
{
	_surface_excluded_flag = 0x1, // set by the clipper: never painted or picked
	_surface_first_pass_flag = 0x2, // ground and model faces under media
	_surface_reflected_flag = 0x4, // reflected copy: second pass, never picked
	_surface_translucent_flag = 0x8, // blend even at level 0
	_surface_smoothed_landscape_flag = 0x10,
	_surface_mirrored_flag = 0x20, // rectangle: left to right
	_surface_flipped_flag = 0x40, // rectangle: top to bottom
	_surface_light_transparency_flag = 0x80, // transparency mode 1 instead of 0
	NUMBER_OF_SURFACE_FLAGS = 8,

	// The picking identity in the high half of the flags.
	SURFACE_IDENTITY_SHIFT = 16,
	SURFACE_MODEL_INDEX_BITS = 7,
	SURFACE_GEOMETRY_SURFACE_SHIFT = 23,
	SURFACE_GEOMETRY_SURFACE_BITS = 9
};
static_assert(NUMBER_OF_SURFACE_FLAGS <= 32);

enum : int16_t
{
	_surface_shape_triangle = 0,
	_surface_shape_polygon = 1,
	_surface_shape_rectangle = 2
};

enum : int16_t
{
	_rasterize_textured_triangle = 0,
	_rasterize_landscape_triangle = 1,
	_rasterize_textured_quad_half = 2,
	_rasterize_sprite_rectangle = 5,
	_rasterize_transparent_rectangle = 6
};

enum : uint16_t
{
	_vertex_left_of_screen_flag = 0x1,
	_vertex_on_left_edge_flag = 0x2,
	_vertex_right_of_screen_flag = 0x4,
	_vertex_on_right_edge_flag = 0x8,
	_vertex_above_screen_flag = 0x10,
	_vertex_on_top_edge_flag = 0x20,
	_vertex_below_screen_flag = 0x40,
	_vertex_on_bottom_edge_flag = 0x80,
	_vertex_unprojectable_flag = 0x100,
	_vertex_projected_flag = 0x200,
	_vertex_projected_too_flag = 0x400,
	NUMBER_OF_VERTEX_FLAGS = 11
};
static_assert(NUMBER_OF_VERTEX_FLAGS <= 16);

enum
{
	NUMBER_OF_SURFACE_BUCKETS = 86,
	SURFACE_LISTS_PER_BUCKET = 3, // sorted, second, plain
	SURFACE_BUCKET_DEPTH_SHIFT = 8,
	// The rectangle clip rows that mean "no clipping".
	RECTANGLE_NO_CLIP_TOP = -32768,
	RECTANGLE_NO_CLIP_BOTTOM = 32767
};

enum
{
	_sorted_surface_list = 0,
	_second_surface_list,
	_plain_surface_list
};

// A projected point, shared by every surface that uses it.
struct render_vertex
{
	uint16_t flags;
	int16_t identity_a; // mesh: cell x; model: geometry point index
	int16_t identity_b; // mesh: cell y
	int16_t view_x, view_y, view_z;
	int16_t screen_x, screen_y;
};
static_assert(sizeof(render_vertex) == 16);
static_assert(offsetof(render_vertex, view_x) == 6 && offsetof(render_vertex, screen_x) == 12);

// The head every surface shape starts with.
struct render_surface
{
	render_surface *previous;
	render_surface *next;
	uint32_t flags;
	int16_t shape;
	int16_t routine;
	int32_t depth; // view-space: negative in front of the eye, larger is nearer
};
static_assert(offsetof(render_surface, flags) == 2 * sizeof(void *));
static_assert(offsetof(render_surface, depth) == offsetof(render_surface, flags) + 8);

struct surface_list
{
	render_surface *first_surface;
	render_surface *last_surface;
};

struct triangle_vertex_entry
{
	render_vertex *vertex;
	int32_t u, v;
};
static_assert(sizeof(triangle_vertex_entry) == sizeof(void *) + 8);

// Routine 0 (model and geometry faces).
struct textured_triangle_surface
{
	render_surface head;
	triangle_vertex_entry vertices[3];
	uint16_t shade; // top four bits: transparency level
	uint8_t collection;
	uint8_t color_table;
	uint8_t permutation; // 3 for reflections, else 0
	int16_t bitmap_index;
};

// Routine 1 (the mesh).
struct landscape_triangle_surface
{
	render_surface head;
	triangle_vertex_entry vertices[3];
	int16_t shade; // always 0
	int16_t texture_block; // hardware rasterizers only
};

// Routine 2: one triangle of a textured quad.
struct textured_quad_half_surface
{
	render_surface head;
	triangle_vertex_entry vertices[3];
	uint16_t shade;
	uint8_t collection;
	uint8_t color_table;
	uint8_t permutation;
	int16_t bitmap_index;
	int16_t unused; // always -1
	int16_t clip_top, clip_bottom;
};

// Shape 1: a count and that many vertex pointers (see polygon_surface_vertices).
struct polygon_surface
{
	render_surface head;
	int16_t vertex_count;
};

// Shape 2: screen pixels, right and bottom exclusive; rows outside
// [clip_top, clip_bottom) are not painted.
struct rectangle_surface_bounds
{
	int16_t left, top, right, bottom;
	int16_t clip_top, clip_bottom;
};

// Routine 5: a scaled span-encoded bitmap.
struct sprite_rectangle_surface
{
	render_surface head;
	rectangle_surface_bounds bounds;
	uint16_t shade;
	uint8_t collection;
	uint8_t color_table;
	uint8_t permutation;
	int16_t bitmap_index;
};

// Routine 6: one interface colour over a rectangle.
struct transparent_rectangle_surface
{
	render_surface head;
	rectangle_surface_bounds bounds;
	uint16_t transparency;
	uint16_t red, green, blue;
};

static_assert(offsetof(textured_triangle_surface, vertices) == sizeof(render_surface));
static_assert(offsetof(sprite_rectangle_surface, bounds) == sizeof(render_surface));

// Bytes of a polygon surface of `vertex_count` vertices, and its pointers.
int32_t polygon_surface_size(int16_t vertex_count);
render_vertex **polygon_surface_vertices(polygon_surface *surface);

// The bucket a depth falls in: 256 world units each, nearest first.
int16_t surface_bucket_index(int32_t depth);

surface_list *clear_surface_list(surface_list *list);
void insert_surface(surface_list *list, render_surface *surface, bool sorted);
void append_surface_list(surface_list *original, surface_list *addition);

// NUMBER_OF_SURFACE_BUCKETS × SURFACE_LISTS_PER_BUCKET lists from the pool,
// not cleared; list k of bucket b is buckets[b × 3 + k].
surface_list *new_surface_buckets(void);
void clear_surface_buckets(surface_list *buckets);
void add_surface_to_buckets(surface_list *buckets, render_surface *surface);
void add_sorted_surface_to_buckets(surface_list *buckets, render_surface *surface);
// Appends every bucket to the list, nearest first.
void merge_surface_buckets(surface_list *list, surface_list *buckets);

// Bitmap-instance surfaces --------------------------------------------------------

struct bitmap_instance_data;
struct view_data;

// Quad parameter flags.
enum : int32_t
{
	_quad_mirrored_flag = 0x1, // a reflection: top to bottom
	_quad_oriented_flag = 0x2 // lies across the direction, else stretched along it
};

struct bitmap_instance_quad_parameters
{
	int32_t flags;
	int16_t collection;
	int16_t color_table;
	uint16_t shade;
	int16_t horizontal_scale, vertical_scale; // 256 is 1.0
	int32_t extra_length; // added to a stretched quad's length
};

struct textured_quad
{
	uint32_t surface_flags;
	bool mirrored;
	int16_t collection;
	int16_t color_table;
	uint16_t shade;
	const bitmap_instance_data *instance;
	render_vertex *corners[4];
	int32_t depth;
};

enum
{
	// Texture coordinates stay this far (of 65,536) inside the bitmap's edges.
	QUAD_TEXTURE_INSET = 64
};

// A rectangle sprite (routine 5) appended to the list; object index -1.
sprite_rectangle_surface *add_rectangle_surface(const bitmap_instance_data *instance, surface_list *list,
	int16_t collection, int16_t color_table, uint16_t shade, int16_t left, int16_t right, int16_t top, int16_t bottom,
	int32_t depth);
// The quad around `centre` (view space) built from a world direction, as two
// routine-2 triangles into the list or, without one, the view's buckets.
void add_bitmap_instance_surface(const bitmap_instance_data *instance, const int16_t centre[3],
	const int16_t direction[3], view_data *view, surface_list *list, const bitmap_instance_quad_parameters *parameters);
void add_textured_quad_surfaces(view_data *view, const textured_quad *quad, surface_list *list);
