/*
 * Holds the model animation definitions of the current map, and keeps their shadow maps in
 * separate allocations in a table that runs parallel to the group's slots. When a definition is
 * loaded, the postprocess checks its counts, reads the shadow maps, resolves each frame's model
 * and marks the slot usable as its last act. Looking up an index by tag drops a slot without that
 * mark, and the getters assert it. The group has to be initialized before definitions are loaded,
 * and disposing for the map releases the shadow maps along with the definitions.
 */
#include "engine/map/model_animation_definitions.h"

#include <cstring>

#include "cseries/assertions.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/map/model_definitions.h"
#include "tag_files/tag_files.h"

namespace
{
// Both arrays are indexed by definition index and must be cleared together with the slot they
// describe.
struct model_animation_definitions_globals_data
{
	// Owned here, one allocation per definition with its frames back to back; null when the
	// definition has no shadow maps.
	uint8_t *shadow_maps[MAXIMUM_MODEL_ANIMATION_DEFINITIONS];
	// Definitions whose postprocess passed; a refused one is dropped again.
	bool usable[MAXIMUM_MODEL_ANIMATION_DEFINITIONS];
};

// Starts with null pointers and nothing usable, so freeing a slot before its first load is
// harmless.
model_animation_definitions_globals_data model_animation_definitions_globals = {};

definition_group model_animation_definition_group = {"model animation", MODEL_ANIMATION_DEFINITION_GROUP_TAG,
	MODEL_ANIMATION_DEFINITION_VERSION, MAXIMUM_MODEL_ANIMATION_DEFINITIONS, SIZEOF_STRUCT_MODEL_ANIMATION_DEFINITION,
	model_animation_definition_references, postprocess_model_animation_definition, nullptr, nullptr,
	model_animation_definition_bs_data, DEFINITION_GROUP_VERSION_CODE};

// All frame entries get NONE, not just those within the count, which is 0. Raising
// number_of_frames later therefore exposes frames with no model rather than frames with tag 0.
model_animation_definition make_default_model_animation_definition(void)
{
	model_animation_definition definition;
	std::memset(&definition, 0, sizeof(definition));
	for (model_animation_frame &frame : definition.frames)
	{
		frame.model_tag = tag(NONE);
		frame.model_index = int16_t(NONE);
	}
	definition.start_event = definition.end_event = NONE;
	definition.start_event_marker = definition.end_event_marker = int16_t(NONE);
	return definition;
}

const model_animation_definition default_model_animation_definition = make_default_model_animation_definition();

void free_shadow_maps(int32_t definition_index)
{
	// Taken by reference so that the table entry itself is cleared. A second call then finds null
	// and does nothing, which lets callers free without looking first.
	uint8_t *&maps = model_animation_definitions_globals.shadow_maps[definition_index];
	if (maps) dispose_checked_pointer_here(maps);
	maps = nullptr;
}

// Reports the two values that disagree and returns false, so a check can return its result
// directly.
bool refuse(const char *name, const char *what, int32_t a, int32_t b)
{
	report_error_here(_error_data_corrupted, "model animation %s: %s (#%d, #%d).", name, what, a, b);
	return false;
}

// The counts that every later read relies on.
bool definition_is_sound(const char *name, const model_animation_definition *a, int64_t tag_size)
{
	// The bound for walking the frames array. A count of 0 is accepted.
	if (a->number_of_frames < 0 || a->number_of_frames > MAXIMUM_MODEL_ANIMATION_FRAME_COUNT)
		return refuse(name, "frame count out of range", a->number_of_frames, MAXIMUM_MODEL_ANIMATION_FRAME_COUNT);
	// Without shadow maps their dimensions and offset are not examined, so they may hold anything;
	// no later read uses them while the table entry is null.
	if (a->shadow_maps_size == 0) return true;
	if (a->shadow_map_width < 0 || a->shadow_map_height < 0 || a->shadow_map_stride < a->shadow_map_width)
		return refuse(name, "shadow map stride below its width", a->shadow_map_stride, a->shadow_map_width);
	// Rows are stored at the stride, not the width: 3 frames of 10 rows with width 13 and stride
	// 16 need 480 bytes, not 390. Extra bytes after the last frame are accepted.
	int64_t needed = int64_t(a->number_of_frames) * a->shadow_map_height * a->shadow_map_stride;
	if (a->shadow_maps_size < 0 || a->shadow_maps_size < needed)
		return refuse(name, "shadow maps smaller than their frames", a->shadow_maps_size, int32_t(needed));
	// Added in 64 bits so that a large offset and size cannot wrap to a small end.
	int64_t end = int64_t(a->shadow_maps_offset) + a->shadow_maps_size;
	if (a->shadow_maps_offset < 0 || end > tag_size)
		return refuse(name, "shadow maps outside the tag", a->shadow_maps_offset, a->shadow_maps_size);
	return true;
}
} // namespace

void initialize_model_animation_definitions(void)
{
	// A repeated call does nothing once the group has its definitions.
	if (!model_animation_definition_group.definitions) initialize_definition_group(&model_animation_definition_group);
}

void initialize_model_animation_definitions_for_new_map(void)
{
	initialize_definition_group_for_new_map(&model_animation_definition_group);
}

void dispose_model_animation_definitions_for_map(void)
{
	// Every slot is visited, whether or not it was loaded. The shadow maps go first, since the
	// group knows nothing of these separate allocations, and this part works even when the group
	// was never initialized.
	for (int32_t i = 0; i < MAXIMUM_MODEL_ANIMATION_DEFINITIONS; ++i)
	{
		free_shadow_maps(i);
		model_animation_definitions_globals.usable[i] = false;
	}
	if (model_animation_definition_group.definitions)
		dispose_definition_group_for_map(&model_animation_definition_group);
}

definition_group *get_model_animation_definition_group(void)
{
	return &model_animation_definition_group;
}

bool postprocess_model_animation_definition(
	definition_group *, int32_t definition_index, tag_index index, void *definition)
{
	auto *animation = static_cast<model_animation_definition *>(definition);
	model_animation_definitions_globals_data &g = model_animation_definitions_globals;
	const char *name = tag_file_get_name(index);
	// Cleared before anything can fail, so each early return below leaves the slot marked as
	// refused.
	g.usable[definition_index] = false;
	// Releases what an earlier definition in this slot may have left; storing a new pointer over
	// it would leak the old block.
	free_shadow_maps(definition_index);
	// The definition's own slot stays zero, as the real address is kept in the globals.
	animation->shadow_maps_slot = 0;
	// Must come before the allocation and the frame loop, which use the size and the count as they
	// stand.
	if (!definition_is_sound(name, animation, tag_file_get_size(index))) return false;

	if (animation->shadow_maps_size != 0)
	{
		g.shadow_maps[definition_index] = static_cast<uint8_t *>(new_checked_pointer_here(animation->shadow_maps_size));
		if (!g.shadow_maps[definition_index])
		{
			report_error_here(_error_out_of_memory,
				"couldn't allocate #%d bytes for shadow maps for model animation %s.", animation->shadow_maps_size,
				name);
			return false;
		}
		if (!tag_file_read(
				index, animation->shadow_maps_offset, animation->shadow_maps_size, g.shadow_maps[definition_index]))
		{
			report_error_here(_error_file_system_read, "couldn't read shadow maps from model animation %s.", name);
			// A failed read may have filled only part of the block, so it is not kept.
			free_shadow_maps(definition_index);
			return false;
		}
	}
	for (int16_t n = 0; n < animation->number_of_frames; ++n)
	{
		model_animation_frame &frame = animation->frames[n];
		// The stored tag is turned into an index once, at load time. A single frame whose model
		// cannot be found refuses the whole animation, and its shadow maps are released with it.
		frame.model_index = get_model_definition_index(frame.model_tag);
		if (frame.model_index == NONE)
		{
			free_shadow_maps(definition_index);
			return false;
		}
	}
	// The markers follow from the events: 0 when there is an event, NONE when there is none. Any
	// values loaded with the definition are overwritten.
	animation->start_event_marker = animation->start_event != NONE ? int16_t(0) : int16_t(NONE);
	animation->end_event_marker = animation->end_event != NONE ? int16_t(0) : int16_t(NONE);
	// Set only after every step has succeeded, since the lookup and the getters take this mark as
	// proof of a complete definition.
	g.usable[definition_index] = true;
	return true;
}

void model_animation_definition_references(void *, void *, void *definition, definition_reference_visitor visitor)
{
	auto *animation = static_cast<model_animation_definition *>(definition);
	int16_t count = animation->number_of_frames;
	// Does its own range test rather than count on the postprocess having passed. A bad count
	// means no frames are visited, which keeps the loop inside the array.
	if (count < 0 || count > MAXIMUM_MODEL_ANIMATION_FRAME_COUNT) count = 0;
	// The visitor gets the address of each tag as well as its value. A model used by several
	// frames is visited once for each of them.
	for (int16_t n = 0; n < count; ++n)
		visitor(MODEL_DEFINITION_GROUP_TAG, animation->frames[n].model_tag, &animation->frames[n].model_tag, 0);
}

int16_t get_model_animation_definition_index(tag subgroup_tag)
{
	// Both cases answer NONE without attempting a load.
	if (subgroup_tag == tag(NONE) || model_animation_definition_group.count == NONE) return int16_t(NONE);
	int32_t index = load_definition(&model_animation_definition_group, subgroup_tag);
	if (index == NONE) return int16_t(NONE);
	// An index from load_definition does not prove that the postprocess accepted the definition,
	// so the mark decides. A refused one is removed from the group and the caller sees only NONE.
	if (!model_animation_definitions_globals.usable[index])
	{
		free_shadow_maps(index);
		remove_definition(&model_animation_definition_group, index);
		return int16_t(NONE);
	}
	return int16_t(index);
}

// The pointer refers to the group's own storage, so it must not be kept after the map's
// definitions are disposed of. Asking for a slot that is not usable is a programming error and
// trips the assertion.
model_animation_definition *get_model_animation_definition(int16_t definition_index)
{
	auto *animation =
		static_cast<model_animation_definition *>(get_definition(&model_animation_definition_group, definition_index));
	vassert(model_animation_definitions_globals.usable[definition_index],
		"model_animation_definitions_globals.usable[definition_index]");
	return animation;
}

const model_animation_frame *get_model_animation_frame_definition(int16_t definition_index, int16_t frame)
{
	const model_animation_definition *animation = get_model_animation_definition(definition_index);
	vassert(animation->number_of_frames >= 0 && animation->number_of_frames < MAXIMUM_FRAMES_PER_ANIMATION,
		"model_animation->number_of_frames>=0 && model_animation->number_of_frames<MAXIMUM_FRAMES_PER_ANIMATION");
	// With 4 frames the valid numbers are 0 to 3; with none, every number halts. The shadow map
	// getter below is milder and answers null for a frame out of range.
	if (frame < 0 || frame >= animation->number_of_frames)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "model animation frame definition index #%d not in [0,#%d) for %s", frame,
			animation->number_of_frames, get_definition_name(&model_animation_definition_group, definition_index));
		vhalt(reason);
	}
	return &animation->frames[frame];
}

// Replaces the shadow maps with a private copy, so the caller keeps ownership of its buffer. The
// frame count, height and stride must already have their new values, because the size is checked
// against them.
bool set_model_animation_shadow_maps(int16_t definition_index, const uint8_t *maps, int32_t size)
{
	model_animation_definition *animation = get_model_animation_definition(definition_index);
	// With 4 frames of 8 rows at stride 16, at least 512 bytes are required. A size of 0 passes
	// only when that product is zero too, for instance with no frames.
	assertion(size >= 0 &&
			int64_t(animation->number_of_frames) * animation->shadow_map_height * animation->shadow_map_stride <= size);
	// The old block goes before the new one is copied, so the source must not point into it, as a
	// pointer from get_model_animation_shadow_map would.
	free_shadow_maps(definition_index);
	// Set to zero first so that a failed allocation leaves the animation consistently without
	// shadow maps; the old ones are not restored.
	animation->shadow_maps_size = 0;
	if (size == 0) return true;
	uint8_t *copy = static_cast<uint8_t *>(new_checked_pointer_here(size));
	if (!copy)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for shadow maps for model animation %s.",
			size, get_definition_name(&model_animation_definition_group, definition_index));
		return false;
	}
	std::memcpy(copy, maps, size_t(size));
	model_animation_definitions_globals.shadow_maps[definition_index] = copy;
	animation->shadow_maps_size = size;
	return true;
}

const uint8_t *get_model_animation_shadow_map(int16_t definition_index, int16_t frame)
{
	const model_animation_definition *animation = get_model_animation_definition(definition_index);
	const uint8_t *maps = model_animation_definitions_globals.shadow_maps[definition_index];
	// Null means either no shadow maps or no such frame, so callers must test the result.
	if (!maps || frame < 0 || frame >= animation->number_of_frames) return nullptr;
	// Frame 2 with 10 rows at stride 16 starts at byte 320. Rows within the frame are again a
	// stride apart.
	return maps + int64_t(frame) * animation->shadow_map_height * animation->shadow_map_stride;
}

// One shared, read-only value with no frames, events or shadow maps.
const model_animation_definition *get_default_model_animation_definition(void)
{
	return &default_model_animation_definition;
}

// There is no default entry to fall back on, so the answer is NONE whatever the argument.
int16_t get_model_animation_definition_default_index(int32_t)
{
	return int16_t(NONE);
}
