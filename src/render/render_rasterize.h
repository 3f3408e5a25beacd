// The software rasterizer: walks a frame's surface list in its three passes,
// hands each surface to the span filler of its routine for the screen's pixel
// encoding, then runs the registered post effects over the finished frame.
#pragma once

#include <cstdint>

#include "render/render_surfaces.h"

struct bitmap_definition;
struct view_data;

enum
{
	MAXIMUM_NUMBER_OF_REGISTERED_POST_EFFECTS = 8,
	NUMBER_OF_RASTERIZER_PROCEDURES = 6,
	NUMBER_OF_SURFACE_RASTERIZER_PROCEDURES = 5
};

// Ground-plane span lines: per screen row a chain of nodes, each covering the
// columns from the previous node's end (0 for the first) to its own end.
struct ground_plane_span_node
{
	int16_t end;
	int16_t kind; // 1 leaves its columns as they are; others are textured
	ground_plane_span_node *next;
};

enum : int16_t
{
	_ground_plane_span_untouched = 1
};

struct ground_plane_span_lines
{
	int16_t width;
	int16_t row_count;
	ground_plane_span_node **rows; // row_count chains
	const uint8_t *ground_texture; // 512 × 512 colour indexes
	const uint16_t *color_table; // 256 screen pixels
};

typedef void (*rasterizer_procedure)(bitmap_definition *screen, render_surface *surface);
typedef void (*ground_plane_procedure)(view_data *view, ground_plane_span_lines *lines);

// Entries 0-4 by surface routine 0, 1, 2, 5, 6; entry 5 is reached by no surface.
struct rasterizer_procedure_table
{
	rasterizer_procedure surface_procedures[NUMBER_OF_SURFACE_RASTERIZER_PROCEDURES];
	ground_plane_procedure ground_plane_spans;
};

extern const rasterizer_procedure_table rasterizer_procedures_555;
extern const rasterizer_procedure_table rasterizer_procedures_565;

typedef void (*render_post_effect_procedure)(view_data *view);

struct render_post_effect
{
	int32_t priority;
	render_post_effect_procedure procedure;
};

// Rasterizes the list into the view's screen, then runs the post effects
// unless the view wants the bare scene.
void rasterize_surfaces(view_data *view, surface_list *list);
void rasterize_surface_list(view_data *view, surface_list *list);

// The registered post effects over the finished frame, unless the view wants
// the bare scene (a hardware back end's frame takes them this way).
void run_render_post_effects(view_data *view);

// Start-up only; the registry runs highest priority first.
void register_render_post_effect(int32_t priority, render_post_effect_procedure procedure);
int compare_post_effect_priorities(const void *a, const void *b);
int16_t get_number_of_registered_post_effects(void);
const render_post_effect *get_registered_post_effects(void);
// End of the program: a restarted engine registers afresh.
void dispose_render_post_effects(void);
// True while the procedure is in the registry (a module's start-up that may
// run twice registers only when it is not).
bool render_post_effect_registered(render_post_effect_procedure procedure);

// The fillers (screen, surface).
void rasterize_textured_triangle_555(bitmap_definition *screen, render_surface *surface);
void rasterize_textured_triangle_565(bitmap_definition *screen, render_surface *surface);
void rasterize_landscape_triangle_555(bitmap_definition *screen, render_surface *surface);
void rasterize_landscape_triangle_565(bitmap_definition *screen, render_surface *surface);
void rasterize_textured_polygon_555(bitmap_definition *screen, render_surface *surface);
void rasterize_textured_polygon_565(bitmap_definition *screen, render_surface *surface);
void rasterize_sprite_rectangle_555(bitmap_definition *screen, render_surface *surface);
void rasterize_sprite_rectangle_565(bitmap_definition *screen, render_surface *surface);
void rasterize_transparent_rectangle_555(bitmap_definition *screen, render_surface *surface);
void rasterize_transparent_rectangle_565(bitmap_definition *screen, render_surface *surface);
void rasterize_ground_plane_spans_555(view_data *view, ground_plane_span_lines *lines);
void rasterize_ground_plane_spans_565(view_data *view, ground_plane_span_lines *lines);
