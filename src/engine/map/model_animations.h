// Model animations: a running 'anim' shows one frame at a time as an
// ordinary placed model, switches frames on the game clock, plays once,
// loops or goes back and forth, and keeps the landscape's shadow maps under
// it in step with the frame's shadow. Made from "model animation" markers and
// by the editor; map actions start them and hear their start and end events.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/data/data.h"
#include "engine/data/world.h"
#include "engine/map/markers.h"

enum
{
	MAXIMUM_MODEL_ANIMATIONS_PER_MAP = 32
};

// Animation flags.
enum : uint16_t
{
	_model_animation_playing_forwards_flag = 0x1,
	_model_animation_back_and_forth_playing_flag = 0x2,
	_model_animation_looping_flag = 0x4
};

enum : int16_t
{
	_model_animation_stopped = 0,
	_model_animation_running = 1
};

// A slot of the "model animation" data array, whose image goes into saved
// games byte for byte: no pointer lives here. The landscape saved under an
// animation's shadow area is the module's, by slot
// (`get_model_animation_saved_shadow_maps`); the record's 4-byte slot stays 0.
struct model_animation_data
{
	int16_t identifier;
	uint16_t flags;
	int16_t definition;
	int16_t state;
	world_location location;
	int16_t frame_tick;
	int16_t frame; // NONE before the first
	int16_t frame_model; // NONE when none
	int16_t unused_38;
	uint32_t saved_shadow_maps_slot; // always 0
};
static_assert(offsetof(model_animation_data, saved_shadow_maps_slot) == 8 + sizeof(world_location) + 8);
static_assert(sizeof(model_animation_data) == 8 + sizeof(world_location) + 12);

struct new_model_animation_data
{
	int16_t unused_0;
	int16_t definition;
	world_location location;
};

// What the map actions hear: the animation and its start or end event marker.
typedef void (*model_animation_event_procedure)(int16_t animation_index, int16_t event_marker);

void initialize_model_animations(void);
void initialize_model_animations_for_new_map(void);
// Frees every saved shadow map and every definition's shadow maps.
void dispose_model_animations_for_map(void);
data_array *get_model_animation_data_array(void);
model_animation_data *get_model_animation(int16_t animation_index);
// The landscape shadow pixels that lay under the animation's shadow area when
// it was made (height x stride bytes of its definition), or NULL.
const uint8_t *get_model_animation_saved_shadow_maps(int16_t animation_index);

int16_t new_model_animation(const new_model_animation_data *request);
// The "model animation" row of the marker type table.
int16_t new_model_animation_from_marker(marker_data *marker);
void add_model_animation_palette_entry(marker_palette_entry *entry);
void delete_model_animation(int16_t animation_index);

int16_t find_model_animation(int16_t identifier);
int16_t get_model_animation_indices(const int16_t *identifiers, int16_t *indices, int16_t count);
int16_t find_model_animation_by_model(int16_t model_index);

void start_model_animation(int16_t animation_index);
void set_model_animation_frame(int16_t animation_index, int16_t frame);
void advance_model_animation(int16_t animation_index);
// Once per game tick.
void update_model_animations(void);
void trigger_model_animation_event(int16_t animation_index, int16_t event_marker);
// The map actions install this; NULL hears nothing.
void set_model_animation_event_procedure(model_animation_event_procedure procedure);

// Darkens the landscape under each animation whose shadow area lies in the
// rows [first_row, end_row) with its frame's shadow.
void apply_model_animation_shadow_maps(int32_t first_row, int32_t end_row);

// Where a definition's shadow maps lie, as its shadow fields say.
struct model_animation_shadow_area
{
	int16_t width, height, stride;
	int16_t x_offset, y_offset;
};
// Gives a definition new shadow maps (size 0: none): every running animation
// of it puts the landscape under its old area back and saves what lies under
// the new one.
void replace_model_animation_shadow_maps(
	int16_t definition_index, const model_animation_shadow_area *area, const uint8_t *maps, int32_t size);
