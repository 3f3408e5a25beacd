/*
 * Plays animations made of whole models, showing a frame by placing a model for it in the world.
 * Creating an animation saves the landscape shadow pixels under its area and then shows a first
 * frame. On the game tick update_model_animations counts time and calls advance_model_animation,
 * which picks the next frame, and set_model_animation_frame swaps the model or just its
 * permutation. The saved pixels are kept beside the data array under the same slot number, and
 * apply_model_animation_shadow_maps combines them with the frame's own shadow. The array must be
 * allocated and then initialized for a map before animations can be made.
 */
#include "engine/map/model_animations.h"
#include "platform/hook_tables.h"

#include <algorithm>
#include <cstring>

#include "cseries/assertions.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_lod.h"
#include "engine/map/model_animation_definitions.h"
#include "engine/map/models.h"

namespace
{
enum
{
	SHADOW_PIXEL_SHIFT = 6 // 64 world units
};

struct model_animations_globals_data
{
	// Null until something is installed; trigger_model_animation_event then drops the event.
	model_animation_event_procedure event_procedure;
	// Per slot: the landscape under the animation's shadow area at its
	// creation, or NULL.
	uint8_t *saved_shadow_maps[MAXIMUM_MODEL_ANIMATIONS_PER_MAP];
};

model_animations_globals_data model_animations_globals = {};

// Two states matter to the code below: data is null before the first allocation, and count is NONE
// while the array isn't open for a map. Loops over the slots test both before they start.
data_array model_animation_array = {
	"model animation", 0, MAXIMUM_MODEL_ANIMATIONS_PER_MAP, int16_t(sizeof(model_animation_data)), 0};

model_animation_data *animation_of(int16_t animation_index)
{
	return static_cast<model_animation_data *>(get_datum(&model_animation_array, animation_index));
}

// The slot of a record of the array.
int16_t slot_of(const model_animation_data *animation)
{
	// The slot is the byte distance from the array's start divided by the record size: a record
	// three sizes in is slot 3. The pointer must therefore point into the array; a copy of a
	// record on the stack trips the assertion.
	ptrdiff_t offset =
		reinterpret_cast<const uint8_t *>(animation) - static_cast<const uint8_t *>(model_animation_array.data);
	assertion(offset >= 0 && offset % model_animation_array.size == 0 &&
		offset / model_animation_array.size < MAXIMUM_MODEL_ANIMATIONS_PER_MAP);
	return int16_t(offset / model_animation_array.size);
}

// Returns a reference, so callers can store or clear the slot's pointer in place.
uint8_t *&saved_shadow_maps_of(const model_animation_data *animation)
{
	return model_animations_globals.saved_shadow_maps[slot_of(animation)];
}

void free_saved_shadow_maps(model_animation_data *animation)
{
	// Clearing the pointer lets this run again on the same slot without freeing twice, and a slot
	// that has no maps passes through unchanged.
	uint8_t *&saved = saved_shadow_maps_of(animation);
	if (saved) dispose_checked_pointer_here(saved);
	saved = nullptr;
}

// Visits every landscape shadow pixel of the animation's shadow area that
// lies on the map: (row, column) of the area and the pixel's address.
template <class visit>
void for_each_shadow_area_pixel(
	const model_animation_data *animation, const model_animation_definition *definition, visit procedure)
{
	// The sums are done in 64 bits, so a location near the limit of its type plus the offset and
	// up to 32767 pixels of 64 units can't overflow.
	int64_t x0 = int64_t(animation->location.location.x) + definition->shadow_map_x_offset;
	int64_t y0 = int64_t(animation->location.location.y) + definition->shadow_map_y_offset;
	for (int32_t r = 0; r < definition->shadow_map_height; ++r)
		for (int32_t k = 0; k < definition->shadow_map_width; ++k)
		{
			// Pixel (row 2, column 3) of the area lies at x0 + 192, y0 + 128.
			int64_t wx = x0 + 64 * int64_t(k), wy = y0 + 64 * int64_t(r);
			// Pixels off the map are skipped one by one and the area itself isn't clipped, so row
			// and column still index a full height x stride block. The test comes before the
			// shifts below, which then see no negative coordinates.
			if (wx < 0 || wy < 0 || wx >= int64_t(get_mesh_width()) * WORLD_UNITS_PER_MESH_CELL ||
				wy >= int64_t(get_mesh_height()) * WORLD_UNITS_PER_MESH_CELL)
				continue;
			// World units become a shadow pixel by dividing by 64: x 200 falls in pixel 3.
			uint8_t *pixel =
				get_mesh_shadow_pixel_address(int32_t(wx >> SHADOW_PIXEL_SHIFT), int32_t(wy >> SHADOW_PIXEL_SHIFT));
			if (pixel) procedure(r, k, pixel);
		}
}

// Fills the slot's copy of the landscape. Maps the slot already holds must be freed first, because
// the pointer is overwritten here.
void save_shadow_area(model_animation_data *animation, const model_animation_definition *definition)
{
	// Without shadow maps or a loaded mesh nothing is saved, and an empty slot makes
	// apply_model_animation_shadow_maps pass the animation by.
	if (definition->shadow_maps_size == 0 || !mesh_is_loaded()) return;
	int64_t size = int64_t(definition->shadow_map_height) * definition->shadow_map_stride;
	uint8_t *&saved = saved_shadow_maps_of(animation);
	// At least 4 bytes are asked for, so an area of size zero still gets a block of its own.
	saved = static_cast<uint8_t *>(new_checked_pointer_here(int32_t(std::max<int64_t>(size, 4))));
	if (!saved)
	{
		// Running out of memory isn't fatal: the pointer stays null and the animation plays on
		// without its landscape shadow.
		report_error_here(_error_out_of_memory,
			"couldn't allocate #%d bytes for original shadow maps for model animation.", int32_t(size));
		return;
	}
	// The visit below doesn't reach the padding between width and stride or the pixels off the
	// map. They keep 0xFF, the largest byte, which leaves the other value standing when the
	// minimum of the two is taken.
	std::memset(saved, 0xFF, size_t(size));
	int32_t stride = definition->shadow_map_stride;
	for_each_shadow_area_pixel(animation, definition,
		[&](int32_t r, int32_t k, const uint8_t *pixel) { saved[int64_t(r) * stride + k] = *pixel; });
}

// The level-of-detail words of the blocks under a new frame model: cells
// without a model open again.
void refresh_lod_under_model(const model_data *model)
{
	int32_t lod_words;
	uint16_t *words = get_mesh_lod_data(&lod_words);
	// A mesh without level-of-detail words has nothing to refresh.
	if (!words) return;
	// A block covers 2 x 2 cells, so a mesh 10 cells wide has 5 blocks in a row.
	int32_t blocks_per_row = get_mesh_width() / 2, rows = get_mesh_height() / 2;
	// The two bounds corners may come in either order, hence the minimum and maximum. A block is
	// 1024 world units wide and one more is added on the far side: x bounds of 1500 and 700 give
	// blocks 0 to 2.
	int32_t bx0 = std::min(model->bounds[0].x, model->bounds[1].x) >> 10;
	int32_t by0 = std::min(model->bounds[0].y, model->bounds[1].y) >> 10;
	int32_t bx1 = (std::max(model->bounds[0].x, model->bounds[1].x) >> 10) + 1;
	int32_t by1 = (std::max(model->bounds[0].y, model->bounds[1].y) >> 10) + 1;
	static const int8_t corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
	static const uint16_t open_bits[4] = {
		_mesh_lod_q_open_flag, _mesh_lod_r_open_flag, _mesh_lod_s_open_flag, _mesh_lod_t_open_flag};
	// Clamping to the mesh keeps a model that overhangs the edge from reaching cells outside it;
	// with blocks_per_row half the width, 2 * bx + 1 is still a valid column.
	for (int32_t by = std::max(by0, 0); by <= std::min(by1, rows - 1); ++by)
		for (int32_t bx = std::max(bx0, 0); bx <= std::min(bx1, blocks_per_row - 1); ++bx)
		{
			int64_t w = int64_t(by) * blocks_per_row + bx;
			if (w >= lod_words) continue;
			// Corner c of a block pairs with open bit c, so corner 2, the cell at (1, 1), sets the
			// s bit. Bits are just added here: a cell blocked by a model leaves its bit as it was.
			for (int c = 0; c < 4; ++c)
				if (!(get_mesh_cell(2 * bx + corners[c][0], 2 * by + corners[c][1])->flags &
						_mesh_cell_blocked_by_model_flag))
					words[w] |= open_bits[c];
		}
}

// Places the model for a frame and records it in the animation. The animation's location must
// already be set, since the placement copies it.
void new_frame_model(int16_t animation_index, model_animation_data *animation, const model_animation_frame *frame)
{
	vassert(frame->model_index != NONE, "frame->model_type!= NONE");
	model_placement placement = {frame->model_index, frame->permutation, animation->location.location, 0,
		animation->location.elevation, animation_index};
	animation->frame_model = new_model(&placement);
	// On failure frame_model stays NONE and the animation lives on unseen; the next change of
	// frame then tries to place a model again.
	if (animation->frame_model == NONE)
	{
		print_debug_message("new_model for model animation failed.");
		return;
	}
	// This needs the placed model, whose bounds say which blocks to look at.
	refresh_lod_under_model(get_model_data(animation->frame_model));
}
} // namespace

void initialize_model_animations(void)
{
	// The array is allocated once and kept from map to map, so a second call leaves it alone.
	if (!model_animation_array.data) allocate_data_array(&model_animation_array);
	initialize_model_animation_definitions();
}

void initialize_model_animations_for_new_map(void)
{
	// An array still open from an earlier map is closed before it is set up again.
	if (model_animation_array.count != NONE) invalidate_data_array(&model_animation_array);
	initialize_data_array(&model_animation_array);
	initialize_model_animation_definitions_for_new_map();
}

void dispose_model_animations_for_map(void)
{
	// Every slot's, used or not: a restored array may have left some behind.
	for (uint8_t *&saved : model_animations_globals.saved_shadow_maps)
	{
		if (saved) dispose_checked_pointer_here(saved);
		saved = nullptr;
	}
	// The two tests let this run when the array was never allocated or is already closed.
	if (model_animation_array.data && model_animation_array.count != NONE)
		invalidate_data_array(&model_animation_array);
	dispose_model_animation_definitions_for_map();
}

const uint8_t *get_model_animation_saved_shadow_maps(int16_t animation_index)
{
	return saved_shadow_maps_of(animation_of(animation_index));
}

data_array *get_model_animation_data_array(void)
{
	return &model_animation_array;
}

model_animation_data *get_model_animation(int16_t animation_index)
{
	return animation_of(animation_index);
}

// Makes an animation and shows its first frame. The result is NONE when the request names no
// definition or the array is full, and then nothing has been changed.
int16_t new_model_animation(const new_model_animation_data *request)
{
	if (request->definition == NONE) return int16_t(NONE);
	int32_t slot = new_datum(&model_animation_array);
	if (slot == NONE) return int16_t(NONE);
	auto animation_index = int16_t(slot);
	model_animation_data *animation = animation_of(animation_index);
	const model_animation_definition *definition = get_model_animation_definition(request->definition);

	animation->definition = request->definition;
	// A stopped animation still gets its first frame below; it just isn't advanced until
	// start_model_animation runs.
	animation->state =
		definition->flags & _model_animation_starts_running_flag ? _model_animation_running : _model_animation_stopped;
	animation->location = request->location;
	// The playing mode is copied into the animation's own flags, which are what
	// advance_model_animation reads, so direction can change per animation without touching the
	// shared definition.
	animation->flags = _model_animation_playing_forwards_flag;
	if (definition->flags & _model_animation_loops_flag) animation->flags |= _model_animation_looping_flag;
	if (definition->flags & _model_animation_back_and_forth_flag)
		animation->flags |= _model_animation_back_and_forth_playing_flag;
	animation->frame_tick = 0;
	// The frame must be NONE before set_model_animation_frame is called. With 0 here, asking for
	// frame 0 would look like no change and no model would be placed.
	animation->frame = animation->frame_model = int16_t(NONE);
	animation->saved_shadow_maps_slot = 0;
	// A slot freed without its maps (a restored array) starts empty.
	free_saved_shadow_maps(animation);
	save_shadow_area(animation, definition);

	// A start event is chosen just for a running animation that begins at frame 0 without the
	// random flag; a random start sends none.
	int16_t event = int16_t(NONE);
	int16_t first = 0;
	if (definition->flags & _model_animation_random_start_flag)
	{
		// Any frame but the last.
		int32_t choices = definition->number_of_frames - 1;
		// The low 16 random bits are scaled to the number of choices. With 5 frames there are 4
		// choices: 0x8000 gives 2 and 0xFFFF gives 3, so frame 4 isn't picked. One frame or none
		// gives 0.
		first = choices >= 1 ? int16_t((int64_t(choices) * (global_random() & 0xFFFF)) >> 16) : int16_t(0);
	}
	else if (animation->state == _model_animation_running)
		event = definition->start_event_marker;
	// A random start shows its frame too: without a frame model the next
	// frame of the same model would have nothing to change.
	if (definition->number_of_frames > 0) set_model_animation_frame(animation_index, first);
	// The event goes out after the frame is set, so a procedure that looks up the animation finds
	// its model in place.
	if (event != NONE) trigger_model_animation_event(animation_index, event);
	return animation_index;
}

int16_t new_model_animation_from_marker(marker_data *marker)
{
	marker_palette_entry *entry = get_marker_palette_entry(_marker_model_animation, marker->palette_index);
	int16_t animation_index = int16_t(NONE);
	// A palette entry whose definition failed to load has NONE here, and the marker then gets no
	// animation.
	if (entry && entry->definition_index != NONE)
	{
		new_model_animation_data request = {};
		request.definition = entry->definition_index;
		request.location.location = marker->location;
		request.location.elevation = marker->placement[1];
		animation_index = new_model_animation(&request);
		if (animation_index != NONE)
		{
			// The animation takes over the marker's identifier. This happens after
			// new_model_animation has returned, so a start event has already gone out by then.
			set_datum_identifier(&model_animation_array, animation_index, marker->identifier);
			entry->instance_count += 1;
		}
	}
	// The marker is written on failure too: both fields become NONE, so no older animation stays
	// linked to it.
	marker->object_index = animation_index;
	marker->object_identifier = animation_index == NONE ? int16_t(NONE) : animation_of(animation_index)->identifier;
	return animation_index;
}

void add_model_animation_palette_entry(marker_palette_entry *entry)
{
	// The index may be NONE; new_model_animation_from_marker tests for that.
	entry->definition_index = get_model_animation_definition_index(entry->definition_tag);
}

void delete_model_animation(int16_t animation_index)
{
	// The record is deleted last, because it is still needed to find the slot's saved maps and the
	// frame model.
	model_animation_data *animation = animation_of(animation_index);
	free_saved_shadow_maps(animation);
	if (animation->frame_model != NONE) delete_model(animation->frame_model);
	delete_datum(&model_animation_array, animation_index);
}

// Searches the used slots in order and returns the first match, or NONE.
int16_t find_model_animation(int16_t identifier)
{
	for (int16_t i = 0; i < model_animation_array.maximum_count; ++i)
	{
		auto *animation = static_cast<model_animation_data *>(get_datum_if_used(&model_animation_array, i));
		if (animation && animation->identifier == identifier) return i;
	}
	return int16_t(NONE);
}

int16_t get_model_animation_indices(const int16_t *identifiers, int16_t *indices, int16_t count)
{
	// Matches are packed together and unknown identifiers are left out, so positions need not
	// agree: 5, 9, 7 with 9 unknown fills two entries and returns 2. The output needs room for
	// count entries.
	int16_t found = 0;
	for (int16_t n = 0; n < count; ++n)
	{
		int16_t index = find_model_animation(identifiers[n]);
		if (index != NONE) indices[found++] = index;
	}
	return found;
}

// Tells which animation a placed model belongs to. Pass a real model index, since NONE would match
// an animation that has no frame model.
int16_t find_model_animation_by_model(int16_t model_index)
{
	for (int16_t i = 0; i < model_animation_array.maximum_count; ++i)
	{
		auto *animation = static_cast<model_animation_data *>(get_datum_if_used(&model_animation_array, i));
		if (animation && animation->frame_model == model_index) return i;
	}
	return int16_t(NONE);
}

void start_model_animation(int16_t animation_index)
{
	// Play goes on from the current frame and tick count; neither is reset and no event is sent.
	animation_of(animation_index)->state = _model_animation_running;
}

void set_model_animation_frame(int16_t animation_index, int16_t frame)
{
	model_animation_data *animation = animation_of(animation_index);
	const model_animation_definition *definition = get_model_animation_definition(animation->definition);
	// A frame outside the definition's range halts the game with the numbers in the message; it
	// isn't clamped.
	if (frame < 0 || frame >= definition->number_of_frames)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "model animation frame %d not in [0, %d)", frame, definition->number_of_frames);
		vhalt(reason);
	}
	// The frame's time starts over even when the frame stays the same, which the turning point of
	// a back and forth animation relies on.
	animation->frame_tick = 0;
	if (frame == animation->frame) return;
	const model_animation_frame &next = definition->frames[frame];
	// When both frames use the same model, the placed one is kept and just its permutation
	// changes, so its model index stays valid. If placing the model failed earlier, the other
	// branch runs and tries again.
	if (animation->frame != NONE && animation->frame_model != NONE &&
		definition->frames[animation->frame].model_index == next.model_index)
	{
		model_data *model = get_model_data(animation->frame_model);
		model->permutation = model->fade_permutation = next.permutation;
	}
	else
	{
		// The old model goes before the new one is made, and the index is cleared so it can't name
		// a deleted model.
		if (animation->frame_model != NONE) delete_model(animation->frame_model);
		animation->frame_model = int16_t(NONE);
		new_frame_model(animation_index, animation, &next);
	}
	// Stored last, because the comparison above needs the frame that was showing before.
	animation->frame = frame;
}

// Moves one frame on in the current direction and handles the ends by playing mode. The definition
// needs at least one frame, or set_model_animation_frame halts.
void advance_model_animation(int16_t animation_index)
{
	model_animation_data *animation = animation_of(animation_index);
	const model_animation_definition *definition = get_model_animation_definition(animation->definition);
	int16_t last = int16_t(definition->number_of_frames - 1);
	bool forwards = animation->flags & _model_animation_playing_forwards_flag;
	// May step one past either end, to -1 or the frame count; the branches below bring it back
	// into range.
	int32_t next = forwards ? animation->frame + 1 : animation->frame - 1;
	int16_t event = int16_t(NONE);
	// Looping is tested first, so it wins when both mode flags are set. With 4 frames, going
	// forwards from frame 3 gives 4, which wraps to 0 and sends the start event.
	if (animation->flags & _model_animation_looping_flag)
	{
		if (next > last)
			next = 0, event = definition->start_event_marker;
		else if (next < 0)
			next = last, event = definition->end_event_marker;
	}
	else if (animation->flags & _model_animation_back_and_forth_playing_flag)
	{
		// The turning frame shows twice.
		if (next > last)
		{
			// With 3 frames the order is 0, 1, 2, 2, 1, 0, 0, 1: the step past the end just turns
			// the direction round and stays on the same frame.
			animation->flags &= uint16_t(~_model_animation_playing_forwards_flag);
			next = last;
			event = definition->end_event_marker;
		}
		else if (next < 0)
		{
			animation->flags |= _model_animation_playing_forwards_flag;
			next = 0;
			event = definition->start_event_marker;
		}
	}
	else if (next > last || next < 0)
	{
		// An animation that plays once holds the frame at the end it reached, and
		// update_model_animations skips it from then on.
		next = next > last ? last : 0;
		animation->state = _model_animation_stopped;
	}
	set_model_animation_frame(animation_index, int16_t(next));
	if (event != NONE) trigger_model_animation_event(animation_index, event);
}

void update_model_animations(void)
{
	if (!model_animation_array.data || model_animation_array.count == NONE) return;
	for (int16_t i = 0; i < model_animation_array.maximum_count; ++i)
	{
		auto *animation = static_cast<model_animation_data *>(get_datum_if_used(&model_animation_array, i));
		if (!animation || animation->state != _model_animation_running) continue;
		const model_animation_definition *definition = get_model_animation_definition(animation->definition);
		animation->frame_tick += 1;
		// With ticks_per_frame 2 the counter passes 1 and 2 and moves on at 3, so the frame shows
		// for three ticks.
		if (animation->frame_tick <= definition->ticks_per_frame) continue;
		// Reset here as well, because a definition of one frame isn't advanced and its counter
		// would otherwise keep growing.
		animation->frame_tick = 0;
		if (definition->number_of_frames > 1) advance_model_animation(i);
	}
}

void trigger_model_animation_event(int16_t animation_index, int16_t event_marker)
{
	vassert(animation_index >= 0 && animation_index < MAXIMUM_MODEL_ANIMATIONS_PER_MAP,
		"animation_index>=0 && animation_index<MAXIMUM_MODEL_ANIMATIONS_PER_MAP");
	if (model_animations_globals.event_procedure)
		model_animations_globals.event_procedure(animation_index, event_marker);
}

void set_model_animation_event_procedure(model_animation_event_procedure procedure)
{
	model_animations_globals.event_procedure = procedure;
}

void replace_model_animation_shadow_maps(
	int16_t definition_index, const model_animation_shadow_area *area, const uint8_t *maps, int32_t size)
{
	model_animation_definition *definition = get_model_animation_definition(definition_index);
	// Calls the procedure for each used slot that plays this definition. Without an open array it
	// does nothing, while the definition itself is still changed.
	auto each_animation = [&](auto procedure)
	{
		if (!model_animation_array.data || model_animation_array.count == NONE) return;
		for (int16_t i = 0; i < model_animation_array.maximum_count; ++i)
		{
			auto *animation = static_cast<model_animation_data *>(get_datum_if_used(&model_animation_array, i));
			if (animation && animation->definition == definition_index) procedure(animation);
		}
	};
	// The landscape goes back to what lay under the old area, which the new
	// area then saves again: the saved copies always have the area's size.
	each_animation(
		[&](model_animation_data *animation)
		{
			const uint8_t *saved = saved_shadow_maps_of(animation);
			if (!saved) return;
			// This must be the old stride and the old area, so the restore has to finish before
			// the fields are overwritten below.
			int32_t stride = definition->shadow_map_stride;
			for_each_shadow_area_pixel(animation, definition,
				[&](int32_t r, int32_t k, uint8_t *pixel) { *pixel = saved[int64_t(r) * stride + k]; });
			free_saved_shadow_maps(animation);
		});
	// The fields are set before the maps are handed over, because set_model_animation_shadow_maps
	// expects them to describe the new maps already.
	definition->shadow_map_width = area->width;
	definition->shadow_map_height = area->height;
	definition->shadow_map_stride = area->stride;
	definition->shadow_map_x_offset = area->x_offset;
	definition->shadow_map_y_offset = area->y_offset;
	set_model_animation_shadow_maps(definition_index, maps, size);
	// Saving waits until the pixels are back and the new area is in force, since the fields decide
	// the size of the copy and where it is read.
	each_animation([&](model_animation_data *animation) { save_shadow_area(animation, definition); });
}

void apply_model_animation_shadow_maps(int32_t first_row, int32_t end_row)
{
	if (!model_animation_array.data || model_animation_array.count == NONE) return;
	for (int16_t i = 0; i < model_animation_array.maximum_count; ++i)
	{
		auto *animation = static_cast<model_animation_data *>(get_datum_if_used(&model_animation_array, i));
		// An animation without saved pixels or without a frame has nothing to combine.
		if (!animation || !saved_shadow_maps_of(animation) || animation->frame == NONE) continue;
		const model_animation_definition *definition = get_model_animation_definition(animation->definition);
		const uint8_t *frame = get_model_animation_shadow_map(animation->definition, animation->frame);
		if (!frame) continue;
		int64_t y0 = int64_t(animation->location.location.y) + definition->shadow_map_y_offset;
		int64_t first = y0 >> MESH_CELL_SHIFT;
		// The world y of the area's last pixel row decides the last mesh row: a height of 16 gives
		// y0 + 960. A height of 0 falls back to y0 itself.
		int64_t last = (y0 + 64 * int64_t(std::max<int16_t>(definition->shadow_map_height - 1, 0))) >> MESH_CELL_SHIFT;
		if (!((first >= first_row && first < end_row) || (last >= first_row && last < end_row))) continue;
		const uint8_t *saved = saved_shadow_maps_of(animation);
		int32_t stride = definition->shadow_map_stride;
		for_each_shadow_area_pixel(animation, definition,
			[&](int32_t r, int32_t k, uint8_t *pixel)
			{
				// The lower value is the darker one: saved 200 with frame 120 gives 120, saved 90
				// with frame 120 stays 90. Since it starts from the saved pixel and not the
				// current one, applying it repeatedly doesn't darken the landscape further.
				int64_t n = int64_t(r) * stride + k;
				*pixel = std::min(saved[n], frame[n]);
			});
	}
}

namespace
{
void describe_model_animation_hooks(hook_entry_visitor visitor, void *context)
{
	// Reports whether an event procedure is installed at the moment of the visit.
	visitor("model_animation_event_procedure", "animation_event", model_animations_globals.event_procedure != nullptr,
		context);
}

// The initializer registers the table during static initialization; the variable exists just to
// make that call, hence maybe_unused.
[[maybe_unused]] const bool model_animation_hooks_described = register_hook_table(describe_model_animation_hooks);
}
