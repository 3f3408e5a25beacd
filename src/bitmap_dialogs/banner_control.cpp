/*
 * Runs a dialog control that plays a shape collection as a show, going through each sequence's
 * frames and then on to the next sequence, and from the last back to the first. The state is
 * created as the dialog item's extra data and filled when the item is initialized; idle verbs then
 * advance it and draw verbs show its current frame. Time comes from the game's local time, and
 * each advance moves at most one frame.
 */
#include "bitmap_dialogs/banner_control.h"

#include <algorithm>
#include <cstring>

#include "bitmap_dialogs/bitmap_controls.h"
#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/data/game_data.h"
#include "engine/graphics/shape_file.h"
#include "engine/graphics/shape_rectangles.h"
#include "engine/graphics/shapes.h"

namespace
{
// Without game data the time stands at 0, so no ticks pass.
int32_t local_time_now(void)
{
	const game_data *game = get_game_data();
	return game ? game->local_time.load() : 0;
}

// The item must already have its extra data: a null pointer or a wrong cookie halts here rather
// than returning null.
banner_data *get_banner_data(const dialog_data *dialog, int16_t item)
{
	banner_data *data = static_cast<banner_data *>(get_dialog_item_extra_data(dialog, item));
	vassert(data, "data");
	if (data->cookie != BANNER_COOKIE)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(
			reason, "cookie != 0x%x (was 0x%x) (at %p)", BANNER_COOKIE, data->cookie, static_cast<void *>(data));
		vhalt(reason);
	}
	return data;
}

// A sequence's frame time in ticks; a sequence whose data is missing shows
// each frame for one tick rather than stopping the show.
int32_t sequence_frame_time(int16_t collection, int16_t sequence)
{
	if (!collection_sequence_valid(collection, sequence)) return 1;
	const sequence_data *data = get_collection_sequence(collection, sequence);
	return data ? data->ticks_per_frame : 1;
}

// Returns the new state as an integer, or 0 when the allocation fails; the handler passes later
// verbs for an item without data to the default handler.
intptr_t create_banner(void)
{
	banner_data *data = static_cast<banner_data *>(new_checked_pointer_here(sizeof(banner_data)));
	if (!data) return 0;
	*data = banner_data{};
	data->cookie = BANNER_COOKIE;
	data->collection = data->sequence = data->frame = int16_t(NONE);
	data->last_time = local_time_now();
	return reinterpret_cast<intptr_t>(data);
}

void draw_banner(const dialog_data *dialog, int16_t item, const control_draw_data *draw)
{
	const banner_data *data = get_banner_data(dialog, item);
	if (data->collection == NONE || !collection_sequence_valid(data->collection, data->sequence)) return;
	// The show counts through every view's frames while view 0 is drawn: a
	// frame past view 0's shows view 0's frame of the same place.
	const int32_t per_view = get_sequence_count(data->collection, data->sequence, _sequence_count_frames_per_view);
	// Also keeps the remainder below from dividing by zero. With 4 frames per view and 2 views the
	// frame runs from 0 to 7, and frame 6 is drawn as 6 % 4 = 2.
	if (per_view <= 0 || data->frame < 0) return;
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, item, &bounds);
	draw_shape_in_rectangle(draw->destination, data->collection, data->sequence, 0, int16_t(data->frame % per_view),
		&bounds, nullptr, nullptr, 0, 0, _shape_align_on_origin_flag | _shape_return_bounds_flag, 0);
}
} // namespace

// Returns true when the show moved on. Without a collection even the last time is left alone;
// set_banner_shape sets it anew.
bool advance_banner(banner_data *data, int32_t now)
{
	if (data->collection == NONE) return false;
	bool changed = false;
	// Takes the ticks since the last call off the countdown, summed in 64 bits so the intermediate
	// cannot overflow. A countdown of 5 with times 100 and 103 leaves 2; a call at 106 then gives
	// -1 and the frame changes. Exactly 0 does not change it yet.
	data->countdown = int32_t(int64_t(data->countdown) + data->last_time - now);
	if (data->countdown < 0)
	{
		// Kept from before the step, because the next countdown uses this sequence's frame time
		// even when the step enters another sequence.
		const int16_t showing = data->sequence;
		// A sequence that is not valid counts as 0 frames, so the step below leaves it at once.
		const int32_t frames = collection_sequence_valid(data->collection, data->sequence)
			? get_sequence_count(data->collection, data->sequence, _sequence_count_frames_times_views)
			: 0;
		data->frame = int16_t(data->frame + 1);
		if (data->frame >= frames)
		{
			const int32_t sequences = get_collection_sequence_count(data->collection);
			data->frame = 0;
			data->sequence = int16_t(data->sequence + 1 < sequences ? data->sequence + 1 : 0);
		}
		// Set afresh rather than added to, so a long pause costs one step and no burst of catching
		// up.
		data->countdown = sequence_frame_time(data->collection, showing);
		changed = true;
	}
	data->last_time = now;
	return changed;
}

intptr_t banner_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	// Creation and the idle question are answered before the extra data is looked at, since
	// neither needs it.
	if (verb == _control_verb_create) return create_banner();
	if (verb == _control_verb_wants_idle) return 1;
	if (!get_dialog_item_extra_data(dialog, item) || verb == _control_verb_dispose)
		return default_control_handler(verb, dialog, item, data);
	switch (verb)
	{
	case _control_verb_initialize:
		set_banner_shape(dialog, item, load_dialog_collection(BANNER_COLLECTION_TAG), 0);
		return 0;
	case _control_verb_draw: draw_banner(dialog, item, static_cast<control_draw_data *>(data)); return 0;
	case _control_verb_idle: return advance_banner(get_banner_data(dialog, item), local_time_now());
	default: return default_control_handler(verb, dialog, item, data);
	}
}

// Restarts the show at the sequence's first frame with a full countdown. A collection of NONE
// leaves the banner blank and still.
void set_banner_shape(dialog_data *dialog, int16_t item, int16_t collection, int16_t sequence)
{
	banner_data *data = get_banner_data(dialog, item);
	data->collection = collection;
	data->sequence = sequence;
	data->frame = 0;
	data->countdown = collection == NONE ? 0 : sequence_frame_time(collection, sequence);
	data->last_time = local_time_now();
}

bool get_banner_name(const dialog_data *dialog, int16_t item, char *buffer, int32_t length)
{
	const banner_data *data = get_banner_data(dialog, item);
	if (!buffer || length <= 0) return false;
	// From here on a false return leaves an empty string in the buffer.
	buffer[0] = 0;
	if (data->collection == NONE || !collection_sequence_valid(data->collection, data->sequence)) return false;
	const sequence_reference *reference = get_collection_sequence_reference(data->collection, data->sequence);
	if (!reference) return false;
	// The name is measured within its own field and cut to leave room for the terminator: a buffer
	// of 8 takes at most 7 characters.
	const size_t count =
		std::min<size_t>(size_t(length - 1), size_t(bounded_strlen(reference->name, int(sizeof(reference->name)))));
	std::memcpy(buffer, reference->name, count);
	buffer[count] = 0;
	return buffer[0] != 0;
}
