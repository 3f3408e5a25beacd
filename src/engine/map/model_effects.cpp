/*
 * Runs timed changes on placed models from a fixed pool of effect slots. start_model_effect fills
 * a slot from a request; update_model_effects then walks the used slots once per tick, writing
 * blended values into the model or its geometry until finish_model_effect settles the final state
 * and frees the slot. An effect holds its model by index and identifier, and effect_model checks
 * both before an update touches it. Map actions and the projectile launcher are reached through a
 * table of procedures that may be empty. The pool must be allocated once and initialized for a map
 * before effects can start.
 */
#include "engine/map/model_effects.h"
#include "platform/hook_tables.h"

#include "cseries/assertions.h"
#include "engine/map/geometry_definitions.h"
#include "engine/map/model_definitions.h"
#include "engine/map/models.h"

namespace
{
struct model_effects_globals_data
{
	// Null until installed, so callers test a pointer before calling through it.
	model_effect_procedures procedures;
};

model_effects_globals_data model_effects_globals = {};

// Holds no storage until initialize_model_effects allocates it; a count of NONE marks it as not
// valid for a map.
data_array model_effect_array = {
	"model_effects", 0, MAXIMUM_MODEL_EFFECTS_PER_MAP, int16_t(sizeof(model_effect_data)), 0};

model_effect_data *effect_of(int16_t effect_index)
{
	return static_cast<model_effect_data *>(get_datum(&model_effect_array, effect_index));
}

void report_error_to_action(int32_t map_action)
{
	if (map_action != NONE && model_effects_globals.procedures.report_error)
		model_effects_globals.procedures.report_error(map_action);
}

// The effect's model while it is the one the effect started on.
model_data *effect_model(const model_effect_data *effect)
{
	// The effect stores the index in 32 bits, so it is range checked before the lookup. The
	// identifier comparison then rejects a slot that has been reused for another model.
	data_array *models = get_model_data_array();
	if (effect->model < 0 || effect->model >= models->maximum_count || models->count == NONE) return nullptr;
	auto *model = static_cast<model_data *>(get_datum_if_used(models, int32_t(effect->model)));
	return model && model->identifier == effect->model_identifier ? model : nullptr;
}

geometry_definition *model_geometry(int16_t model_index)
{
	const model_data *model = get_model_data(model_index);
	return get_geometry_definition(get_model_definition(model->definition)->geometry_index);
}

// Rebuilds the two matrices from forward, up and scale. The model's bounds and the mesh cells it
// marked are not worked out again here.
void rebuild_model_transform(model_data *model)
{
	build_geometry_transform(&model->forward, &model->up, &model->scale, &model->matrix, &model->inverse);
}

// Narrows the scale to 16 bits and applies it to the three axes alike; the caller has to rebuild
// the transform afterwards.
void set_model_scale(model_data *model, int32_t scale)
{
	auto s = int16_t(scale);
	model->scale = {s, s, s};
}

// The effect's last tick: the final state, the action told, the slot freed.
void finish_model_effect(int16_t effect_index, model_effect_data *effect, model_data *model, bool *rebuild)
{
	// The action is told first, while the effect's slot is still in use and the model still
	// exists.
	if (effect->map_action != NONE && model_effects_globals.procedures.report_success)
		model_effects_globals.procedures.report_success(effect->map_action);
	// These are the end points the per-tick fades approach: a fade in runs down to 0, a fade out
	// up to 0xFFFF. With both flags set, the fade out decides.
	if (effect->flags & _model_effect_fade_in_flag) model->first_fade_shade = 0;
	if (effect->flags & _model_effect_fade_out_flag) model->first_fade_shade = 0xFFFF;
	// Both permutations become the final one and the blend position returns to 0, so no cross-fade
	// is left over.
	model->permutation = model->fade_permutation = effect->final_permutation;
	model->second_fade_shade = 0;
	auto model_index = int16_t(effect->model);
	// This must come before the model is deleted, because the geometry is found through the model.
	if (effect->material != NONE) set_model_surface_frame(model_index, effect->material, effect->last_shade);
	if (effect->flags & _model_effect_scale_flag)
	{
		set_model_scale(model, effect->end_scale);
		*rebuild = true;
	}
	if (effect->flags & _model_effect_delete_model_flag)
	{
		// Clearing rebuild keeps the caller from writing matrices into the slot that was just
		// freed.
		delete_model(model_index);
		*rebuild = false;
	}
	delete_datum(&model_effect_array, effect_index);
}
} // namespace

void set_model_effect_procedures(const model_effect_procedures *procedures)
{
	// A null table uninstalls the procedures by resetting every pointer to null.
	model_effects_globals.procedures = procedures ? *procedures : model_effect_procedures{};
}

const model_effect_procedures *get_model_effect_procedures(void)
{
	return &model_effects_globals.procedures;
}

void initialize_model_effects(void)
{
	if (!model_effect_array.data) allocate_data_array(&model_effect_array);
}

// A count other than NONE means the array is still valid from an earlier map, so it is invalidated
// before being initialized again.
void initialize_model_effects_for_new_map(void)
{
	if (model_effect_array.count != NONE) invalidate_data_array(&model_effect_array);
	initialize_data_array(&model_effect_array);
}

void dispose_model_effects_for_map(void)
{
	if (model_effect_array.data && model_effect_array.count != NONE) invalidate_data_array(&model_effect_array);
}

data_array *get_model_effect_data_array(void)
{
	return &model_effect_array;
}

model_effect_data *get_model_effect(int16_t effect_index)
{
	return effect_of(effect_index);
}

bool start_model_effect(int16_t model_index, int32_t map_action, const model_effect_request *request)
{
	const model_effect_procedures &procedures = model_effects_globals.procedures;
	// An action that can't be found, or can't be looked up, becomes NONE, so later reports for it
	// are skipped.
	if (map_action != NONE && !(procedures.find_map_action && procedures.find_map_action(map_action)))
		map_action = NONE;

	// Looked up before a slot is taken, since a retarget reuses the running effect and needs no
	// new one.
	int16_t running = model_index == NONE ? int16_t(NONE) : find_model_effect(model_index);
	if ((request->flags & _model_effect_retarget_flag) && running != NONE)
	{
		if (request->final_permutation == NONE) return false;
		model_effect_data *effect = effect_of(running);
		model_data *model = get_model_data(model_index);
		// The old target becomes the start and the request's permutation the new target. Mirroring
		// the elapsed time keeps a reversal smooth: 3 ticks of 4 toward B becomes 1 of 4 away from
		// B. The result is false because no new effect started.
		model->permutation = effect->final_permutation;
		effect->final_permutation = int16_t(request->final_permutation);
		model->fade_permutation = effect->final_permutation;
		// The cross-fade turns back from where it is.
		if (effect->duration != NONE) effect->elapsed = int16_t(effect->duration - effect->elapsed);
		return false;
	}

	int32_t slot = new_datum(&model_effect_array);
	if (slot == NONE)
	{
		report_error_to_action(map_action);
		return false;
	}
	auto effect_index = int16_t(slot);
	// NONE runs without end; any other negative duration is a damaged request.
	if (model_index == NONE || (request->duration < 0 && request->duration != NONE))
	{
		// The slot was already taken, so it is given back on this path.
		report_error_to_action(map_action);
		delete_datum(&model_effect_array, effect_index);
		return false;
	}

	model_data *model = get_model_data(model_index);
	model_effect_data *effect = effect_of(effect_index);
	effect->model = model_index;
	effect->model_identifier = model->identifier;
	effect->map_action = map_action;
	effect->elapsed = 0;
	// Keeps the four flags that later ticks read; launch and retarget matter just while starting.
	effect->flags = uint16_t(request->flags &
		(_model_effect_fade_in_flag | _model_effect_fade_out_flag | _model_effect_delete_model_flag |
			_model_effect_scale_flag));
	effect->duration = request->duration;
	effect->facing_rate = request->facing_rate;
	effect->elevation_rate = request->elevation_rate;
	if (request->start_permutation != NONE) model->permutation = int16_t(request->start_permutation);
	model->fade_permutation = model->permutation;
	effect->final_permutation =
		request->final_permutation != NONE ? int16_t(request->final_permutation) : model->permutation;
	model->fade_permutation = effect->final_permutation;
	effect->material = request->material;
	// The fade starts from the shade the faces have now, which may be left over from an earlier
	// effect.
	effect->first_shade = request->material != NONE ? get_model_surface_frame(model_index, request->material) : 0;
	// The request's value is signed but shades are not: -1 becomes 0xFFFF.
	effect->last_shade = uint16_t(request->last_shade);
	bool scaled = request->flags & _model_effect_scale_flag;
	effect->start_scale = scaled ? request->start_scale : int16_t(GEOMETRY_MATRIX_ONE);
	effect->end_scale = scaled ? request->end_scale : int16_t(GEOMETRY_MATRIX_ONE);

	if (request->flags & _model_effect_launch_projectile_flag)
	{
		// A launch that fails or has no procedure is reported to the action, but the effect stays
		// in its slot and the result is still true.
		bool launched = procedures.launch_projectile &&
			procedures.launch_projectile(request->projectile_tag, &request->projectile_location);
		if (!launched) report_error_to_action(map_action);
	}
	return true;
}

void update_model_effects(void)
{
	if (!model_effect_array.data || model_effect_array.count == NONE) return;
	// Walks the slots by index, so freeing the current one does not disturb the loop.
	for (int16_t i = 0; i < model_effect_array.maximum_count; ++i)
	{
		auto *effect = static_cast<model_effect_data *>(get_datum_if_used(&model_effect_array, i));
		if (!effect) continue;
		model_data *model = effect_model(effect);
		if (!model)
		{
			// Its model went away: the effect stops rather than drive another.
			delete_datum(&model_effect_array, i);
			continue;
		}
		effect->elapsed += 1;
		bool rebuild = false;
		// A duration of 4 gives three blended ticks and finishes on the fourth; a duration of 0
		// finishes on the first update.
		if (effect->duration == NONE || effect->elapsed < effect->duration)
		{
			if (effect->facing_rate || effect->elevation_rate)
			{
				// The angles are accumulated and the axes derived from them afresh, so rounding
				// does not build up in forward and up over many ticks.
				model->facing = angle(model->facing + uint16_t(effect->facing_rate));
				model->elevation = int16_t(model->elevation + effect->elevation_rate);
				fixed_matrix3d rotation;
				build_rotation_matrix(&rotation, model->facing, angle(model->elevation));
				model->forward = {rotation.m[0], rotation.m[3], rotation.m[6]};
				model->up = {rotation.m[2], rotation.m[5], rotation.m[8]};
				rebuild = true;
			}
			// Endless effects only turn the model. Without this test the blends below would divide
			// by NONE.
			if (effect->duration != NONE)
			{
				// With a duration of 4, the first tick gives 65535 / 4 = 16383 and the third
				// 49151. As elapsed is below duration here, the position stays under 0xFFFF.
				int32_t elapsed = effect->elapsed, duration = effect->duration;
				int32_t position = int32_t(int64_t(elapsed) * MODEL_EFFECT_POSITION_ONE / duration);
				vassert(position >= 0 && position < MODEL_EFFECT_POSITION_ONE, "position>=0 && position<FIXED_ONE-1");
				model->second_fade_shade = uint16_t(position);
				if (effect->flags & _model_effect_fade_in_flag)
					model->first_fade_shade = uint16_t(MODEL_EFFECT_POSITION_ONE - position);
				if (effect->flags & _model_effect_fade_out_flag) model->first_fade_shade = uint16_t(position);
				// Signed arithmetic lets the shade fall as well as rise: from 200 to 100 over 4
				// ticks, the first tick gives 200 - 25 = 175.
				if (effect->material != NONE)
					set_model_surface_frame(int16_t(effect->model), effect->material,
						uint16_t(effect->first_shade +
							int64_t(elapsed) * (int32_t(effect->last_shade) - effect->first_shade) / duration));
				if (effect->flags & _model_effect_scale_flag)
				{
					// Interpolates from the stored start rather than the current scale, so
					// rounding does not accumulate. From 4000 to 8000 over 4 ticks, the first tick
					// sets 5000.
					set_model_scale(model,
						effect->start_scale + (int64_t(effect->end_scale) - effect->start_scale) * elapsed / duration);
					rebuild = true;
				}
			}
		}
		else
			finish_model_effect(i, effect, model, &rebuild);
		if (rebuild) rebuild_model_transform(model);
	}
}

int16_t find_model_effect(int16_t model_index)
{
	// Searches downward so that the highest slot wins. The effect_model test skips an effect whose
	// model was deleted and its slot reused, even though the index matches.
	if (!model_effect_array.data || model_effect_array.count == NONE) return int16_t(NONE);
	for (int16_t i = int16_t(model_effect_array.maximum_count - 1); i >= 0; --i)
	{
		auto *effect = static_cast<model_effect_data *>(get_datum_if_used(&model_effect_array, i));
		if (effect && effect->model == model_index && effect_model(effect)) return i;
	}
	return int16_t(NONE);
}

void set_model_surface_frame(int16_t model_index, int16_t material, uint16_t value)
{
	geometry_definition *geometry = model_geometry(model_index);
	for (int16_t s = 0; s < geometry->surface_count; ++s)
	{
		geometry_surface *surface = get_geometry_surface(geometry, s);
		if (surface->material_index == material) surface->shade = value;
	}
}

uint16_t get_model_surface_frame(int16_t model_index, int16_t material)
{
	const geometry_definition *geometry = model_geometry(model_index);
	// The first face with the material answers for them all, which holds once
	// set_model_surface_frame has written them; 0 when no face uses it.
	for (int16_t s = 0; s < geometry->surface_count; ++s)
	{
		const geometry_surface *surface = get_geometry_surface(geometry, s);
		if (surface->material_index == material) return surface->shade;
	}
	return 0;
}

namespace
{
void describe_model_effect_procedures(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(visitor, context, "model_effect_procedures", model_effects_globals.procedures, find_map_action);
	DESCRIBE_HOOK_ENTRY(visitor, context, "model_effect_procedures", model_effects_globals.procedures, report_success);
	DESCRIBE_HOOK_ENTRY(visitor, context, "model_effect_procedures", model_effects_globals.procedures, report_error);
	DESCRIBE_HOOK_ENTRY(
		visitor, context, "model_effect_procedures", model_effects_globals.procedures, launch_projectile);
}

// The initializer exists for its call, which registers the table's description; nothing here reads
// the constant.
[[maybe_unused]] const bool model_effect_procedures_described = register_hook_table(describe_model_effect_procedures);
}
