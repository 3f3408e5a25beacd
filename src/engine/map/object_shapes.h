// Object shapes and animation: the sequence of a shape collection a world
// object shows, one tick of its animation (frames, key frame and end events,
// their sounds, the timed transfer effects), the view seen from a point, and
// where a frame's key point stands in the world.
#pragma once

#include <cstdint>

#include "engine/data/world.h"

struct object_data;
struct sequence_data;

// Shape flags of set_object_shape.
enum : uint32_t
{
	_shape_random_start_frame_flag = 0x1,
	_shape_random_tick_phase_flag = 0x2,
	_shape_random_transfer_phase_flag = 0x4,
	_shape_random_fixed_view_flag = 0x8,
	_shape_start_at_loop_frame_flag = 0x10,
	_shape_restart_flag = 0x20
};

// Transfer modes (0 .. NUMBER_OF_TRANSFER_MODES - 1).
enum : int8_t
{
	_transfer_mode_none = 0,
	// Modes that run to their end once set: one period, then the endless
	// mode 7; or one period held at its end.
	_transfer_mode_runs_once = 5,
	_transfer_mode_holds_at_end = 6,
	_transfer_mode_after_run_once = 7
};

enum
{
	// Ratios of animation rates and of the shape's sizes to the sequence's.
	SHAPE_RATE_ONE = 256,
	// get_object_sequence_length modes.
	_sequence_length_to_key_frame = 0
};

struct object_view_data
{
	int16_t bitmap_instance;
	int16_t frame_first_field; // the frame's shadow map
	int16_t transfer_mode;
	uint16_t transfer_fraction; // phase / period, 0 .. 0xFFFF
};

// A sequence objects can play: views to turn through and frames to show
// (refused with error 10 otherwise; the object then shows nothing).
bool object_sequence_valid(int16_t collection_index, int16_t sequence_index);

void set_object_shape(int16_t object_index, int16_t sequence_index, int32_t animation_rate, int32_t transfer_mode,
	int32_t transfer_period, uint32_t shape_flags);
void animate_object(int16_t object_index);
// The same for the object at that index already in hand (every unit asks once a tick).
void animate_present_object(int16_t object_index, object_data *object);
void get_object_view(object_view_data *result, const world_point2d *viewer, int16_t object_index);
world_point3d *get_object_shape_point(
	int16_t object_index, int16_t sequence_index, int16_t frame, angle facing, world_point3d *point);
int32_t get_object_sequence_length(int16_t object_index, int16_t mode);

// The view of the object's sequence seen from the viewer: the fixed view of a
// sequence that does not turn, else the nearest of its views round the
// object (negated for mirrored objects). Halts when the view is out of range.
int16_t get_object_sequence_view(const object_data *object, const sequence_data *sequence, const world_point2d *viewer);
// The view nearest an angle between viewer and facing, of `number_of_views`.
int16_t get_view_for_angle(angle relative, int16_t number_of_views);
