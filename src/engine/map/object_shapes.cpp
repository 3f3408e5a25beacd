/*
 * Gives objects their animation: set_object_shape chooses a sequence and derives size, speed and
 * transfer effect from it, animate_present_object advances both by one tick, and the remaining
 * functions turn the resulting state into a view, a frame, a point in the world or a length. The
 * state lives in small fields of the object, so values are bounded before they are stored. What
 * happened in a tick is left in the object's event flags until the next tick replaces them or a
 * sequence is started.
 */
#include "engine/map/object_shapes.h"

#include <algorithm>
#include <cstdint>

#include "cseries/formatting.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/shapes.h"
#include "engine/map/objects.h"

namespace
{
object_data *object_of(int16_t object_index)
{
	return get_object(object_index);
}

// A 16-bit draw of the synchronised generator modulo n (n not 0).
int32_t random_modulo(int32_t n)
{
	// Going through uint16_t keeps the draw from being negative, so the result lies in 0 to n-1.
	return int32_t(uint16_t(global_random())) % n;
}

sequence_data *object_sequence(const object_data *object)
{
	return get_collection_sequence(object->collection, object->sequence);
}

void play_sound(int16_t object_index, int32_t sound)
{
	if (sound != NONE) get_object(object_index, int16_t(sound));
}

int8_t clamped_period(int64_t period)
{
	// The lower bound of 1 lets a period serve as a divisor and as a modulus; the upper one fits
	// the signed byte.
	return int8_t(std::clamp<int64_t>(period, 1, INT8_MAX));
}

// The sequence when objects can show it; null (reported) when they can't.
const sequence_data *showable_sequence(int16_t collection_index, int16_t sequence_index)
{
	if (!collection_sequence_valid(collection_index, sequence_index) || sequence_index == NONE) return nullptr;
	// An object keeps its sequence in a signed byte.
	if (sequence_index > INT8_MAX)
	{
		report_error_here(_error_array_out_of_bounds, "sequence #%d of \"%s\" is beyond what objects can show",
			sequence_index, get_collection_name(collection_index));
		return nullptr;
	}
	const sequence_data *sequence = get_collection_sequence(collection_index, sequence_index);
	// At least one view and one frame are needed: set_object_shape draws random views and frames
	// modulo these counts, and animate_present_object asserts the frame count.
	if (sequence->number_of_views >= 1 && sequence->frames_per_view >= 1) return sequence;
	report_error_here(_error_data_corrupted,
		"sequence #%d of \"%s\" has #%d frames of #%d views; objects can't show it", sequence_index,
		get_collection_name(collection_index), sequence->frames_per_view, sequence->number_of_views);
	return nullptr;
}
} // namespace

bool object_sequence_valid(int16_t collection_index, int16_t sequence_index)
{
	return showable_sequence(collection_index, sequence_index) != nullptr;
}

void set_object_shape(int16_t object_index, int16_t sequence_index, int32_t animation_rate, int32_t transfer_mode,
	int32_t transfer_period, uint32_t shape_flags)
{
	object_data *object = object_of(object_index);
	// A sequence the collection can't play leaves the object showing nothing.
	const sequence_data *sequence =
		sequence_index == NONE ? nullptr : showable_sequence(object->collection, sequence_index);
	if (!sequence)
	{
		// Just the flag changes here; the old sequence, size and transfer state stay on the
		// object.
		object->flags |= _object_invisible_flag;
		return;
	}
	vassert(animation_rate >= 0, "animation_rate>=0");
	vassert(transfer_mode >= 0 && transfer_mode < NUMBER_OF_TRANSFER_MODES,
		"transfer_mode>=0 && transfer_mode<NUMBER_OF_TRANSFER_MODES");
	vassert(transfer_mode == _transfer_mode_none || transfer_period > 0,
		"transfer_mode==_transfer_mode_none || transfer_period>0");

	// Setting the sequence already shown, without the restart flag, lets its animation run on,
	// while size and transfer effect are still refreshed below.
	if (sequence_index != object->sequence || (shape_flags & _shape_restart_flag))
	{
		object->sequence = int8_t(sequence_index);
		object->fixed_view =
			int8_t(shape_flags & _shape_random_fixed_view_flag ? random_modulo(sequence->number_of_views) : 0);
		// The rate scales the sequence's speed; a byte that comes out below 1
		// (too slow, or beyond the byte) plays a frame a tick.
		object->ticks_per_frame = int8_t((int64_t(animation_rate) * sequence->ticks_per_frame) >> 8);
		if (object->ticks_per_frame < 1) object->ticks_per_frame = 1;
		if (shape_flags & _shape_start_at_loop_frame_flag)
			object->frame = int8_t(sequence->loop_frame);
		else if (shape_flags & _shape_random_start_frame_flag)
			object->frame = int8_t(random_modulo(sequence->frames_per_view));
		else
			object->frame = 0;
		// The phase is drawn from the sequence's own speed, not the scaled one, so it may be too
		// large: with 8 ticks scaled to 4 a draw of 6 is possible, and animate_present_object then
		// starts again from 0.
		object->frame_tick = int8_t((shape_flags & _shape_random_tick_phase_flag) && sequence->ticks_per_frame != 0
				? random_modulo(sequence->ticks_per_frame)
				: 0);
		object->flags &= ~uint32_t(_object_animation_events_mask);
	}

	// Scale is a fraction of 256: a radius of 100 at scale 128 becomes 50.
	object->radius = int16_t((int32_t(sequence->world_parameters[_sequence_radius]) * object->scale) >> 8);
	object->bottom = int16_t((int32_t(sequence->world_parameters[_sequence_lowest_offset]) * object->scale) >> 8);
	object->top = int16_t((int32_t(sequence->world_parameters[_sequence_highest_offset]) * object->scale) >> 8);

	int8_t period = clamped_period(transfer_period);
	// No mode from the caller means the sequence's own, with its period scaled by the animation
	// rate: a period of 30 at rate 128 becomes 15.
	if (transfer_mode == _transfer_mode_none)
	{
		transfer_mode = sequence->transfer_mode;
		period = clamped_period((int64_t(animation_rate) * sequence->transfer_period) >> 8);
	}
	// An effect that runs once or holds at its end, and the one that follows a single run, must
	// not be cut short by a change of shape.
	int8_t current = object->transfer_mode;
	if (current != _transfer_mode_runs_once && current != _transfer_mode_holds_at_end &&
		current != _transfer_mode_after_run_once)
	{
		object->transfer_mode = int8_t(transfer_mode);
		object->transfer_period = period;
		object->transfer_phase = int8_t(shape_flags & _shape_random_transfer_phase_flag ? random_modulo(period) : 0);
	}
	if (!(object->second_flags & _object_stays_invisible_flag)) object->flags &= ~uint32_t(_object_invisible_flag);
}

void animate_object(int16_t object_index)
{
	animate_present_object(object_index, object_of(object_index));
}

// An invisible object is left wholly untouched, event flags included. For others the event bits
// are rebuilt on each call, so a caller has to read them before the next one.
void animate_present_object(int16_t object_index, object_data *object)
{
	if (object->flags & _object_invisible_flag) return;
	const sequence_data *sequence = object_sequence(object);
	vassert(sequence->frames_per_view >= 1, "sequence->frames_per_view>=1");

	uint32_t events = 0;
	int32_t frame = object->frame, tick = object->frame_tick;
	if (object->ticks_per_frame > 0)
	{
		if (frame == 0 && tick == 0) play_sound(object_index, sequence->first_frame_sound);
		if (tick >= object->ticks_per_frame) tick = 0;
		// With 3 ticks per frame the counter goes 1, 2, and on the third call returns to 0 and the
		// frame advances.
		if (++tick >= object->ticks_per_frame)
		{
			tick = 0;
			events = _object_frame_advanced_event;
			bool ended = false;
			if (object->flags & _object_animates_backwards_flag)
			{
				if (--frame < 0)
				{
					frame = sequence->frames_per_view - 1;
					ended = true;
				}
			}
			else if (++frame >= sequence->frames_per_view)
			{
				// Forward play returns to the loop frame, not to 0: 6 frames with loop frame 2 run
				// 0 to 5, then 2 to 5 again. Backward play wraps to the last frame.
				frame = sequence->loop_frame;
				ended = true;
			}
			if (ended)
			{
				events = _object_frame_advanced_event | _object_sequence_ended_event;
				play_sound(object_index, sequence->last_frame_sound);
			}
			// Tested after the wrap, so one tick can report both the end of the sequence and the
			// key frame. Starting on the key frame raises no event, because the frame has to
			// advance onto it.
			if (frame == sequence->key_frame)
			{
				events |= _object_key_frame_event;
				play_sound(object_index, sequence->key_frame_sound);
			}
		}
	}
	object->frame = int8_t(frame);
	object->frame_tick = int8_t(tick);

	if (object->transfer_mode != _transfer_mode_none)
	{
		// The phase runs from 0 up to and including the period, so a period of 3 completes on the
		// fourth call. A mode that holds stays at the period and reports no completion.
		int32_t phase = object->transfer_phase + 1;
		if (phase > object->transfer_period)
		{
			if (object->transfer_mode == _transfer_mode_holds_at_end)
			{
				phase = object->transfer_period;
			}
			else
			{
				if (object->transfer_mode == _transfer_mode_runs_once)
				{
					object->transfer_mode = _transfer_mode_after_run_once;
					// Spreads the periods over 60 to 123 by object index, without a random draw:
					// index 1 gives (81 & 63) + 60 = 77.
					object->transfer_period = int8_t(uint8_t(((object_index * 81) & 63) + 60));
				}
				events |= _object_transfer_completed_event;
				phase = 0;
			}
		}
		object->transfer_phase = int8_t(phase);
	}
	object->flags = (object->flags & ~uint32_t(_object_animation_events_mask)) | events;
}

int16_t get_view_for_angle(angle relative, int16_t number_of_views)
{
	// Adding half a unit rounds to the nearest view. With 8 views, 4095 gives view 0 and 4096
	// gives view 1; 62000 rounds to 8, which is view 0 again.
	int32_t view = int32_t((uint32_t(relative) * uint32_t(number_of_views) + 0x8000u) >> 16);
	return int16_t(view == number_of_views ? 0 : view);
}

int16_t get_object_sequence_view(const object_data *object, const sequence_data *sequence, const world_point2d *viewer)
{
	int32_t view = object->fixed_view;
	if (!(sequence->flags & _sequence_has_no_rotation_flag))
	{
		const world_point3d &p = object->location.location;
		// Zero means the viewer stands where the object faces. Mirroring swaps left and right, so
		// the angle is negated.
		angle relative = angle(arctangent(viewer->x - p.x, viewer->y - p.y) - object->location.facing);
		if (object->flags & _object_mirrored_flag) relative = angle(0u - relative);
		view = get_view_for_angle(relative, sequence->number_of_views);
	}
	if (view < 0 || view >= sequence->number_of_views)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "view #%d not in [#0,#%d]", int(view), int(sequence->number_of_views));
		vhalt(reason);
	}
	return int16_t(view);
}

void get_object_view(object_view_data *result, const world_point2d *viewer, int16_t object_index)
{
	const object_data *object = object_of(object_index);
	sequence_data *sequence = object_sequence(object);
	int16_t view = get_object_sequence_view(object, sequence, viewer);
	sequence_frame_data *frame = get_sequence_frame(sequence, object->collection, object->sequence, object->frame);
	result->bitmap_instance = get_sequence_frame_instance_indexes(frame)[view];
	result->frame_first_field = frame->values[0];
	result->transfer_mode = object->transfer_mode;
	if (object->transfer_mode != _transfer_mode_none && object->transfer_period > 0)
	{
		// The fraction is out of 65536: phase 15 of 30 gives 32768, and a full period is capped at
		// 65535 to fit. The field is written just when an effect with a period is active.
		int32_t fraction = (int32_t(object->transfer_phase) << 16) / object->transfer_period;
		result->transfer_fraction = uint16_t(std::min(fraction, 0xFFFF));
	}
}

world_point3d *get_object_shape_point(
	int16_t object_index, int16_t sequence_index, int16_t frame, angle facing, world_point3d *point)
{
	const object_data *object = object_of(object_index);
	sequence_data *sequence = get_collection_sequence(object->collection, sequence_index);
	if (frame == NONE) frame = sequence->key_frame;
	const sequence_frame_data *data = get_sequence_frame(sequence, object->collection, sequence_index, frame);
	// The frame's key point: forward, side and height offsets of the shape.
	int32_t fx = (int32_t(object->scale) * data->values[1]) >> 8;
	int32_t fy = (int32_t(object->scale) * data->values[2]) >> 8;
	if (object->flags & _object_mirrored_flag) fy = -fy;
	// Sine and cosine of the negated angle make the sums below a rotation by facing: at a quarter
	// turn, 100 forward becomes 100 along y. The facing is the caller's, not the object's.
	int32_t cs = cosine(angle(0u - facing)), sn = sine(angle(0u - facing));
	const world_point3d &p = object->location.location;
	point->x = p.x + int32_t((int64_t(fx) * cs + int64_t(fy) * sn) >> 14);
	point->y = p.y + int32_t((int64_t(fy) * cs - int64_t(fx) * sn) >> 14);
	point->z = p.z + ((int32_t(object->scale) * data->values[3]) >> 8);
	return point;
}

int32_t get_object_sequence_length(int16_t object_index, int16_t mode)
{
	vassert(mode == _sequence_length_to_key_frame, "mode==_sequence_length_to_key_frame");
	const sequence_data *sequence = object_sequence(object_of(object_index));
	// Counts at the sequence's own speed, so the rate given to set_object_shape doesn't enter: 4
	// ticks per frame and key frame 6 give 24.
	return int32_t(sequence->ticks_per_frame) * sequence->key_frame;
}
