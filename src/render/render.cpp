/*
 * Renders a view into its screen bitmap and keeps that frame's results readable afterwards. One
 * memory pool backs the frame: render_view resets it, completes the view's projection, lets the
 * scene fill a surface list, clips the list and hands it to a hardware or software rasterizer. The
 * last view copy and surface list are pointers into that pool, so the next reset gives their
 * memory away. The pool must be allocated before a frame, and the accessors for the last frame
 * require a started map.
 */
#include "render/render.h"
#include "hardware/hardware_rasterizers.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/view.h"
#include "render/render_clip.h"
#include "render/render_maps.h"
#include "render/render_objects.h"
#include "render/render_rasterize.h"
#include "render/render_scene.h"
#include "render/render_surfaces.h"
#include "render/render_wireframe.h"

namespace
{
// Blocks in use lie between the two pointers. Both are null before allocation and after disposal.
struct render_pool_globals
{
	uint8_t *render_memory_pool;
	uint8_t *top_of_render_memory_pool;
};

render_pool_globals render_pool;
} // namespace

void initialize_render_memory_pool(void)
{
	// A repeated call keeps the existing pool, so blocks already handed out stay valid.
	if (render_pool.render_memory_pool) return;
	render_pool.render_memory_pool = static_cast<uint8_t *>(new_checked_pointer_here(RENDER_MEMORY_POOL_SIZE));
	if (!render_pool.render_memory_pool)
		report_error_here(
			_error_out_of_memory, "unable to allocate %d bytes for render_memory_pool", int(RENDER_MEMORY_POOL_SIZE));
	render_pool.top_of_render_memory_pool = render_pool.render_memory_pool;
}

void dispose_render_memory_pool(void)
{
	if (render_pool.render_memory_pool) dispose_checked_pointer_here(render_pool.render_memory_pool);
	// Nulling both pointers lets the pool be allocated again and makes a late render_malloc fail
	// its assertion.
	render_pool = render_pool_globals{};
}

// Moves the top pointer up by the rounded size and returns the old top. A size of 20 takes 24
// bytes. Zero or a negative size takes none, so the next block gets the same address. Blocks are
// not cleared and cannot be freed singly.
void *render_malloc(int32_t size)
{
	assertion(render_pool.render_memory_pool);
	if (size < 1 || size % 4 != 0)
		vwarn(false, bounded_sprintf(temporary_text, "somebody asked render_malloc() for #%d bytes", size));

	// Measured in 64 bits: a huge request must fail the check, not wrap past it.
	int64_t rounded =
		size < 0 ? 0 : (int64_t(size) + RENDER_MEMORY_ALIGNMENT - 1) & ~int64_t(RENDER_MEMORY_ALIGNMENT - 1);
	int64_t used = render_pool.top_of_render_memory_pool - render_pool.render_memory_pool;
	// The comparison is strict: a block that would exactly fill the pool is refused too.
	vassert(used + rounded < RENDER_MEMORY_POOL_SIZE,
		"top_of_render_memory_pool<(byte *)render_memory_pool+RENDER_MEMORY_POOL_SIZE");
	void *block = render_pool.top_of_render_memory_pool;
	render_pool.top_of_render_memory_pool += rounded;
	return block;
}

void reset_render_memory_pool(void)
{
	assertion(render_pool.render_memory_pool);
	// Only the pointer moves; the old bytes stay until new blocks overwrite them.
	// build_view_transform relies on this when it compares against the previous frame's view.
	render_pool.top_of_render_memory_pool = render_pool.render_memory_pool;
}

int32_t get_render_memory_pool_used(void)
{
	// Without a pool both pointers are null and the result is 0.
	return int32_t(render_pool.top_of_render_memory_pool - render_pool.render_memory_pool);
}

// The frame ----------------------------------------------------------------------

namespace
{
// State that outlives a single frame. The list and view pointers are borrowed, normally from the
// render pool, and are never freed on their own.
struct render_globals_data
{
	bool initialized; // between the start and the end of a map
	surface_list *last_surface_list;
	view_data *last_view;
	int16_t rasterizer_code; // the active screen's, taken when a map starts
	render_pre_effect registered_pre_effects[MAXIMUM_NUMBER_OF_REGISTERED_PRE_EFFECTS];
	int16_t number_of_registered_pre_effects;
};

render_globals_data render_globals;

// Add one half, then truncate toward zero.
int16_t round_view_number(float value)
{
	// Negative values do not round to the nearest: 2.5 gives 3, but -2.7 becomes -2.2 and gives
	// -2.
	return int16_t(std::trunc(value + 0.5f));
}

// Compares screen size and eye position and angles. The last size comes from the copy's own
// fields, because its screen pointer may refer to the same bitmap as the current view. With no
// last view, as in a map's first frame, the answer is true.
bool view_changed(const view_data *view, const view_data *last)
{
	if (!last) return true;
	const world_location &a = view->eye, &b = last->eye;
	return view->screen->height != last->screen_height || view->screen->width != last->screen_width ||
		a.location.x != b.location.x || a.location.y != b.location.y || a.location.z != b.location.z ||
		a.facing != b.facing || a.elevation != b.elevation;
}

// Returns 1 when the second priority is greater, which sorts in descending order. Equal priorities
// give 0, leaving their order to heap_sort.
int compare_pre_effect_priorities(const void *a, const void *b)
{
	int64_t first = static_cast<const render_pre_effect *>(a)->priority;
	int64_t second = static_cast<const render_pre_effect *>(b)->priority;
	return second > first ? 1 : second < first ? -1 : 0;
}

// A triangle adds to the triangle total and, if its routine is one of the two tested, to one finer
// counter as well. Other triangles appear in the total alone; rectangles never enter it.
void count_surface(int16_t counters[NUMBER_OF_RENDER_STATISTICS_COUNTERS], const render_surface *surface)
{
	bool reflected = surface->flags & _surface_reflected_flag;
	switch (surface->shape)
	{
	case _surface_shape_triangle:
		counters[_render_statistics_triangles] += 1;
		if (surface->routine == _rasterize_landscape_triangle)
			counters[reflected ? _render_statistics_reflected_mesh : _render_statistics_mesh] += 1;
		else if (surface->routine == _rasterize_textured_triangle)
			counters[reflected ? _render_statistics_reflected_model : _render_statistics_model] += 1;
		break;
	case _surface_shape_rectangle:
		counters[reflected ? _render_statistics_reflected_rectangle : _render_statistics_rectangle] += 1;
		break;
	}
}
} // namespace

void initialize_render(void)
{
	// Registered pre effects are not cleared here; dispose_render empties that table.
	initialize_render_memory_pool();
	render_globals.initialized = false;
	render_globals.last_surface_list = nullptr;
	render_globals.last_view = nullptr;
	initialize_render_scene();
	install_media_coverage_hooks();
	initialize_render_objects();
}

void dispose_render(void)
{
	dispose_render_memory_pool();
	render_globals = render_globals_data{};
}

bool initialize_render_for_new_map(void)
{
	// Maps do not nest: dispose_render_for_map must run before the next map starts.
	vassert(!render_globals.initialized, "!render_globals->initialized");
	reset_destination_indicators();
	render_globals.initialized = true;
	render_globals.last_surface_list = nullptr;
	render_globals.last_view = nullptr;
	render_globals.rasterizer_code = active_screen.rasterizer_code;
	return true;
}

void dispose_render_for_map(void)
{
	if (render_globals.initialized) render_globals.initialized = false;
	// The map's last frame goes with the map: its surfaces describe a map that
	// is gone, and between maps nothing (the debug overlay's statistics) may
	// count them.
	render_globals.last_surface_list = nullptr;
	render_globals.last_view = nullptr;
	forget_listed_game_flags();
}

bool render_is_initialized(void)
{
	return render_globals.initialized;
}

namespace
{
// The frame's view drawn by the hardware back end into the frame the screen
// has locked: the lock goes back, the back end draws the scene, the frame is
// locked again with the scene in it, and the post effects draw over it as
// over a software frame.
void render_locked_hardware_view(view_data *view, surface_list *list)
{
	bitmap_definition *locked = view->screen;
	// The origin is read before view->screen is replaced below. An origin of left 100, top 40 and
	// a 640 by 480 bitmap give top 40, left 100, bottom 520, right 740.
	const int16_t left = locked->hardware_origin_left, top = locked->hardware_origin_top;
	const rectangle2d area = {top, left, int16_t(top + locked->height), int16_t(left + locked->width)};
	unlock_hardware_screen();
	view->screen = get_hardware_screen_bitmap(&area);
	begin_hardware_scene();
	render_view_in_hardware(view, list);
	end_hardware_scene();
	// The view leaves with a new screen pointer, which is null if the lock fails; the post effects
	// are then skipped.
	view->screen = lock_hardware_screen(&area);
	if (view->screen) run_render_post_effects(view);
}
} // namespace

void render_view(view_data *view)
{
	reset_render_memory_pool();
	// Must follow the reset, since it takes the view copy from the pool, and precede the list's
	// allocation, since it first reads the previous copy from memory that is already free for
	// reuse.
	build_view_transform(view);
	surface_list *list = clear_surface_list(static_cast<surface_list *>(render_malloc(int32_t(sizeof(surface_list)))));
	render_scene(view, list);
	clip_surfaces(view, list);
	// A hardware screen has no pixels: its back end draws the list.
	if (view->screen && bitmap_encoding_is_hardware(view->screen->encoding))
		render_view_in_hardware(view, list);
	else if (rasterizer_code_is_hardware(view->rasterizer_code) && view->screen)
		render_locked_hardware_view(view, list);
	else
		rasterize_surfaces(view, list);
	// Published after drawing. Code running inside the frame must use the list it is passed,
	// because the stored pointer still names the previous frame's list.
	render_globals.last_surface_list = list;
}

void build_view_transform(view_data *view)
{
	// Tested before the new copy is allocated, which may overwrite the old one.
	if (view_changed(view, render_globals.last_view)) view->flags |= _view_changed_flag;
	if (view->screen->flags & _pixel_doubled_bitmap_flag) view->flags |= _view_pixel_doubled_flag;

	view->screen_width = view->screen->width;
	view->screen_height = view->screen->height;
	view->half_screen_width = int16_t(view->screen_width >> 1);
	view->half_screen_height = int16_t(view->screen_height >> 1);

	constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
	// Degrees to radians, then halved. A 90 degree field gives a quarter of pi, and the next line
	// turns that into one eighth of NUMBER_OF_ANGLES.
	float half_angle = view->field_of_view * (two_pi / 360.0f) / 2.0f;
	view->half_field_of_view = round_view_number(half_angle * float(NUMBER_OF_ANGLES) / two_pi);

	rectangle2d screen_bounds;
	get_screen_bounds(&screen_bounds);
	vassert(view->screen_width >= 0 && view->screen_width <= screen_bounds.right - screen_bounds.left,
		"view->screen_width>=0 && view->screen_width<=RECTANGLE_WIDTH(&screen_bounds)");
	assertion(view->screen_height >= 0 && view->screen_height <= screen_bounds.bottom - screen_bounds.top);

	// A 640 pixel wide screen with a 90 degree field has a focal length of about 320. The field
	// must be above 0, or the tangent is zero. Both projection scales divide this unrounded value,
	// not the truncated field.
	float focal_length = float(view->half_screen_width) / std::tan(half_angle);
	view->focal_length = int16_t(focal_length);
	view->projection_scale_x = round_view_number(focal_length / view->horizontal_scale);
	view->projection_scale_y = round_view_number(focal_length / view->vertical_scale);

	build_rotation_matrix(&view->rotation, view->eye.facing, angle(view->eye.elevation));
	// A cell spans 512 world units: 1300 lies in cell 2. The shift rounds down, so -1 lies in cell
	// -1, not 0.
	view->cell_x = int16_t(view->eye.location.x >> 9);
	view->cell_y = int16_t(view->eye.location.y >> 9);

	// A positive offset moves the centre right or down. With width 640 and offset 0.125 the shift
	// is 80, so the centre and left extent are 400 and the right extent is 240. Opposite extents
	// add up to twice the half size.
	int16_t horizontal_shift = round_view_number(float(view->screen_width) * view->horizontal_centre_offset);
	int16_t vertical_shift = round_view_number(float(view->screen_height) * view->vertical_centre_offset);
	view->centre_x = int16_t(view->half_screen_width + horizontal_shift);
	view->centre_y = int16_t(view->half_screen_height + vertical_shift);
	view->left_extent = int16_t(view->half_screen_width + horizontal_shift);
	view->right_extent = int16_t(view->half_screen_width - horizontal_shift);
	view->top_extent = int16_t(view->half_screen_height + vertical_shift);
	view->bottom_extent = int16_t(view->half_screen_height - vertical_shift);

	// Rounding the size up to a multiple of 4 avoids render_malloc's warning.
	view_data *copy = static_cast<view_data *>(render_malloc(int32_t((sizeof(view_data) + 3) & ~size_t(3))));
	// A shallow copy: pointers such as the screen are shared with the caller's view.
	std::memcpy(copy, view, sizeof(view_data));
	render_globals.last_view = copy;

	// After the copy: the copy does not carry it.
	if (view->rasterizer_code != _rasterizer_software) view->flags |= _view_hardware_rasterizer_flag;
}

view_data *get_render_view(void)
{
	vassert(render_globals.initialized, "render_globals->initialized");
	// Null until the map's first view transform is built. The copy is already the current frame's
	// while that frame is being drawn.
	return render_globals.last_view;
}

surface_list *get_render_surface_list(void)
{
	vassert(render_globals.initialized, "render_globals->initialized");
	return render_globals.last_surface_list;
}

void set_render_surface_list(surface_list *list)
{
	vassert(render_globals.initialized, "render_globals->initialized");
	render_globals.last_surface_list = list;
}

void get_render_statistics(render_statistics *statistics)
{
	if (!render_globals.last_surface_list) return;
	*statistics = render_statistics{};
	statistics->pool_bytes_used = get_render_memory_pool_used();
	statistics->pool_size = RENDER_MEMORY_POOL_SIZE;
	// Each listed surface is counted in exactly one of the two arrays, chosen by its excluded
	// flag.
	for (const render_surface *surface = render_globals.last_surface_list->first_surface; surface;
		 surface = surface->next)
		count_surface(surface->flags & _surface_excluded_flag ? statistics->excluded : statistics->drawn, surface);
}

void register_render_pre_effect(int32_t priority, render_pre_effect_procedure procedure)
{
	vassert(render_globals.number_of_registered_pre_effects < MAXIMUM_NUMBER_OF_REGISTERED_PRE_EFFECTS,
		"number_of_registered_pre_effects<MAXIMUM_NUMBER_OF_REGISTERED_PRE_EFFECTS");
	// Appended, then the whole table is sorted again, so it is in priority order after every
	// registration.
	render_globals.registered_pre_effects[render_globals.number_of_registered_pre_effects++] = {priority, procedure};
	heap_sort(render_globals.registered_pre_effects, unsigned(render_globals.number_of_registered_pre_effects),
		sizeof(render_pre_effect), compare_pre_effect_priorities);
}

int16_t get_number_of_registered_pre_effects(void)
{
	return render_globals.number_of_registered_pre_effects;
}

const render_pre_effect *get_registered_pre_effects(void)
{
	// Points at the live table: only the registered count of entries is meaningful, and a later
	// registration may reorder them.
	return render_globals.registered_pre_effects;
}
