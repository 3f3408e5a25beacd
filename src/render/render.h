// The scene renderer's per-frame memory: one pool that every record of a frame
// (surfaces, vertices, depth buckets, the view copy) is taken from by moving a
// top pointer, and that is handed back whole when the next frame starts.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/data/world.h"
#include "engine/graphics/view.h"

enum : int32_t
{
	// Twice the 786,432 bytes a 32-bit build needed: surface heads grow from
	// 20 to 32 bytes and vertex entries from 12 to 16 with 8-byte pointers.
	RENDER_MEMORY_POOL_SIZE = 2 * 0xC0000,
	// Every block starts on a pointer boundary.
	RENDER_MEMORY_ALIGNMENT = 8
};

// Start-up: allocates the pool once (a failure is fatal, out of memory).
void initialize_render_memory_pool(void);
// End of the program.
void dispose_render_memory_pool(void);

// Sizes below 1 or not a multiple of 4 warn and are served anyway; each block
// is rounded up to RENDER_MEMORY_ALIGNMENT. A block that would reach the end
// of the pool is fatal.
void *render_malloc(int32_t size);
void reset_render_memory_pool(void);
// Bytes taken since the last reset.
int32_t get_render_memory_pool_used(void);

// The frame ----------------------------------------------------------------------
//
// One view in, one frame out: the pool is reset, the view's projection is
// completed, every scene contributor adds its surfaces, the list is clipped
// and handed to the rasterizer. The last frame's view copy and surface list
// stay readable (picking, overlays, statistics) until the next frame starts.

struct mesh_region;
struct surface_list;
struct view_data;

enum
{
	MAXIMUM_NUMBER_OF_REGISTERED_PRE_EFFECTS = 16,
	NUMBER_OF_RENDER_STATISTICS_COUNTERS = 9
};

// Counters of the statistics record, in order.
enum
{
	_render_statistics_triangles,
	_render_statistics_mesh,
	_render_statistics_reflected_mesh,
	_render_statistics_media, // nothing counts here yet
	_render_statistics_transparent, // nothing counts here yet
	_render_statistics_model,
	_render_statistics_reflected_model,
	_render_statistics_rectangle,
	_render_statistics_reflected_rectangle
};

struct render_statistics
{
	int32_t pool_bytes_used;
	int32_t pool_size;
	int16_t drawn[NUMBER_OF_RENDER_STATISTICS_COUNTERS];
	int16_t excluded[NUMBER_OF_RENDER_STATISTICS_COUNTERS];
};

// Pre effects add surfaces at the head of the frame list: they are painted
// last, over the whole scene.
typedef void (*render_pre_effect_procedure)(view_data *view, mesh_region *region, surface_list *list);

struct render_pre_effect
{
	int32_t priority;
	render_pre_effect_procedure procedure;
};

// Start-up: the pool, the globals and the scene module's start-up.
void initialize_render(void);
// End of the program.
void dispose_render(void);
bool initialize_render_for_new_map(void);
void dispose_render_for_map(void);
bool render_is_initialized(void);

// Renders one frame of the view into its screen bitmap.
void render_view(view_data *view);
// Completes the view's projection fields and records a copy as the last view.
void build_view_transform(view_data *view);

view_data *get_render_view(void);
surface_list *get_render_surface_list(void);
// Makes a list built outside a frame the last frame's list, for readers that
// walk it (picking, overlays) without a rasterized frame; the next frame
// replaces it. The list must live in the render pool or outlast its readers.
void set_render_surface_list(surface_list *list);
// Leaves the record untouched until a frame of the map was rendered.
void get_render_statistics(render_statistics *statistics);

// Start-up only; the table runs highest priority first.
void register_render_pre_effect(int32_t priority, render_pre_effect_procedure procedure);
int16_t get_number_of_registered_pre_effects(void);
const render_pre_effect *get_registered_pre_effects(void);
