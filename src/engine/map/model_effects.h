// Model effects: a placed model changed smoothly over a number of ticks:
// turned, cross-faded from one permutation to another, one material's faces
// faded, scaled; at the end the final state is settled, the map action that
// asked is told, and the model may be removed. One per-tick update advances
// them all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/data/data.h"
#include "engine/data/world.h"

enum
{
	MAXIMUM_MODEL_EFFECTS_PER_MAP = 16,
	// Fade positions run 0 .. 0xFFFE over an effect's duration.
	MODEL_EFFECT_POSITION_ONE = 0xFFFF
};

// Effect flags (the first four are kept by the effect).
enum : uint16_t
{
	_model_effect_fade_in_flag = 0x1,
	_model_effect_fade_out_flag = 0x2,
	_model_effect_delete_model_flag = 0x4,
	_model_effect_scale_flag = 0x8,
	_model_effect_launch_projectile_flag = 0x10,
	_model_effect_retarget_flag = 0x20
};

struct model_effect_data
{
	int16_t identifier;
	// The model's identifier when the effect started: a model deleted and its
	// slot reused is not driven by the effect.
	int16_t model_identifier;
	int32_t model;
	int32_t map_action; // NONE: none
	int16_t elapsed;
	uint16_t flags;
	int16_t duration; // NONE: without end
	int16_t facing_rate;
	int16_t elevation_rate;
	int16_t final_permutation;
	int16_t material; // NONE: none
	uint16_t first_shade;
	uint16_t last_shade;
	int16_t start_scale; // GEOMETRY_MATRIX_ONE is 1.0
	int16_t end_scale;
	int16_t unused_34;
};
static_assert(sizeof(model_effect_data) == 36);

struct model_effect_request
{
	uint16_t flags;
	int16_t duration; // at least 0, or NONE
	int16_t facing_rate;
	int16_t elevation_rate;
	int32_t final_permutation; // NONE: keep
	int32_t start_permutation; // NONE: the current one
	int16_t material;
	int16_t unused_18;
	int16_t last_shade;
	int16_t start_scale;
	int16_t end_scale;
	int16_t unused_26;
	world_point3d projectile_location;
	tag projectile_tag;
};
static_assert(sizeof(model_effect_request) == 44);

// What model effects ask of the map actions and the world simulation; each
// is installed by its owner, and missing ones answer "no".
struct model_effect_procedures
{
	// Whether a map action of that identifier exists.
	bool (*find_map_action)(int32_t identifier);
	void (*report_success)(int32_t identifier);
	void (*report_error)(int32_t identifier);
	// Launches a projectile of that tag from the point; false when it can't.
	bool (*launch_projectile)(tag projectile_tag, const world_point3d *location);
};
void set_model_effect_procedures(const model_effect_procedures *procedures);
const model_effect_procedures *get_model_effect_procedures(void);

void initialize_model_effects(void);
void initialize_model_effects_for_new_map(void);
void dispose_model_effects_for_map(void);
data_array *get_model_effect_data_array(void);
model_effect_data *get_model_effect(int16_t effect_index);

// True when a new effect started.
bool start_model_effect(int16_t model_index, int32_t map_action, const model_effect_request *request);
// Once per game tick.
void update_model_effects(void);
// The highest-numbered effect running on the model, or NONE.
int16_t find_model_effect(int16_t model_index);

// The shade of every face of the model's geometry that uses the material (a
// non-zero shade draws it translucent); the geometry is shared, so every
// model of it changes.
void set_model_surface_frame(int16_t model_index, int16_t material, uint16_t value);
uint16_t get_model_surface_frame(int16_t model_index, int16_t material);
