// The view: the record a frame is drawn from. The observer begins it (where
// the eye is, the frame's times and the fixed projection settings) and the
// scene renderer completes it (the projection it derives and the frame's
// depth buckets and stamp lists). Lives only in memory.
#pragma once

#include <cstdint>

#include "engine/data/world.h"

struct bitmap_definition;
struct surface_list;

// View flags.
enum : uint32_t
{
	// The observer is still; cleared by the frame unless the screen allows it.
	_view_observer_still_flag = 0x1,
	_view_objects_hidden_flag = 0x2,
	_view_models_hidden_flag = 0x4,
	_view_media_hidden_flag = 0x8,
	// Game type 3, or a recording draws: pre and post effects are skipped.
	_view_without_effects_flag = 0x10,
	_view_media_does_not_reflect_flag = 0x20,
	_view_no_selection_boxes_flag = 0x40,
	// Set by the view transform.
	_view_hardware_rasterizer_flag = 0x80,
	_view_changed_flag = 0x200,
	_view_pixel_doubled_flag = 0x400
};

inline constexpr float VIEW_FIELD_OF_VIEW = 50.0f;
// -1/7 of the screen height: the eye's horizon sits above the middle.
inline constexpr float VIEW_VERTICAL_CENTRE_OFFSET = -1.0f / 7.0f;

struct view_data
{
	bitmap_definition *screen; // the locked screen bitmap, set by the frame
	uint32_t flags;
	int16_t rasterizer_code;
	float field_of_view; // degrees
	float horizontal_scale;
	float vertical_scale;
	float vertical_centre_offset; // fraction of the screen height
	float horizontal_centre_offset; // fraction of the screen width
	world_location eye;
	int32_t local_time;
	int16_t real_ticks;
	int16_t ticks_elapsed;
	int16_t dialog_overlap[4]; // top, left, bottom, right

	// The renderer's part.
	int16_t cell_x, cell_y;
	int16_t region_x, region_y;
	int16_t focal_length, projection_scale_y, projection_scale_x;
	int16_t left_extent, right_extent, top_extent, bottom_extent;
	int16_t centre_x, centre_y;
	int16_t screen_width, screen_height, half_screen_width, half_screen_height;
	int16_t half_field_of_view;
	fixed_matrix3d rotation;
	surface_list *surface_buckets;
	void *shadow_list;
	void *light_list;
};

// View-space coordinates (right, up, depth; depth negative in front) of a
// world point, from the eye and rotation the view transform set; mirrored in
// the plane z = 0 for a reflection. The renderer projects with it, and the
// interface places what it draws over the view.
void transform_world_point(const view_data *view, const world_point3d *point, int16_t out[3], bool reflect);
