/*
 * Finds one model, fills a model_effect_request from the action's fields and hands it to
 * start_model_effect. The readers share that request, which starts zeroed, and each sets its own
 * part, with NONE marking several values that were not given. A model that is not found or a
 * projectile that fails its check ends the action before an effect starts. The procedure returns 0
 * in every case, even when the effect was started.
 */
#include "map_actions/procedures/model_effect_action_proc.h"

#include <algorithm>

#include "engine/map/markers.h"
#include "engine/map/model_animations.h"
#include "engine/map/model_effects.h"
#include "engine/map/models.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"

namespace
{
inline constexpr tag MODEL_FIELD = four_cc("mode");
inline constexpr tag ANIMATION_FIELD = four_cc("anim");
inline constexpr tag DURATION_FIELD = four_cc("dura");
inline constexpr tag YAW_FIELD = four_cc("dyaw");
inline constexpr tag PITCH_FIELD = four_cc("dpit");
inline constexpr tag NEW_PERMUTATION_FIELD = four_cc("newp");
inline constexpr tag PERMUTATION_FIELD = four_cc("perm");
inline constexpr tag FADE_IN_FIELD = four_cc("fain");
inline constexpr tag FADE_OUT_FIELD = four_cc("faou");
inline constexpr tag DELETE_FIELD = four_cc("dele");
inline constexpr tag RETARGET_FIELD = four_cc("peon");
inline constexpr tag MATERIAL_FIELD = four_cc("mate");
inline constexpr tag MATERIAL_FADE_FIELD = four_cc("mafi");
inline constexpr tag SCALE_FIELD = four_cc("insc");
inline constexpr tag PROJECTILE_FIELD = four_cc("proj");
inline constexpr tag ORIGIN_FIELD = four_cc("orig");

// 'insc' holds the initial scale and, as a second element, the final one.
const map_action_parameter_expectation model_effect_parameters[] = {{MODEL_FIELD, _parameter_model_identifier, 1},
	{ANIMATION_FIELD, _parameter_model_animation_identifier, 1}, {DURATION_FIELD, _parameter_fixed, 1},
	{YAW_FIELD, _parameter_angle, 1}, {PITCH_FIELD, _parameter_angle, 1},
	{NEW_PERMUTATION_FIELD, _parameter_integer, 1}, {PERMUTATION_FIELD, _parameter_integer, 1},
	{MATERIAL_FIELD, _parameter_integer, 1}, {MATERIAL_FADE_FIELD, _parameter_fixed, 1},
	{SCALE_FIELD, _parameter_fixed, 2}, {PROJECTILE_FIELD, _parameter_field_name, 1},
	{ORIGIN_FIELD, _parameter_world_point3d, 1}};

constexpr int32_t TICKS_PER_SECOND = 30;
// A scale of 1.0 in the effect's units.
constexpr int32_t MODEL_EFFECT_SCALE_ONE = 512;

// Missing and error both end the action, but only error comes with a report.
enum find_model_result
{
	_model_found,
	_model_missing,
	_model_error
};

// The model of 'anim' (which wins) or of 'mode'. An identifier the map has
// never had is the script's error; a model or animation that is gone now
// only leaves nothing to change.
find_model_result find_effect_model(int16_t index, int16_t *model_index)
{
	int16_t identifier;
	// Once 'anim' is given, 'mode' is never read, even if the animation turns out to be gone.
	if (get_map_action_short_parameter(index, ANIMATION_FIELD, _parameter_model_animation_identifier, &identifier, 0))
	{
		int16_t animation = find_model_animation(identifier);
		if (animation == NONE)
		{
			// A marker shows that the map did have this animation, so its absence now is not
			// reported.
			if (find_marker(_marker_model_animation, identifier)) return _model_missing;
			report_map_action_parameter_error(
				index, "'anim' names model animation #%d, which the map lacks", identifier);
			return _model_error;
		}
		*model_index = get_model_animation(animation)->frame_model;
		return *model_index == NONE ? _model_missing : _model_found;
	}
	// With neither field given there is no model to change, and nothing is reported.
	if (!get_map_action_short_parameter(index, MODEL_FIELD, _parameter_model_identifier, &identifier, 0))
		return _model_missing;
	*model_index = find_model(identifier);
	if (*model_index != NONE) return _model_found;
	if (find_marker(_marker_model, identifier)) return _model_missing;
	report_map_action_parameter_error(index, "'mode' names model #%d, which the map lacks", identifier);
	return _model_error;
}

// Saturates instead of wrapping, so a value too large for 16 bits does not turn negative.
int16_t clamp_to_short(int32_t value)
{
	return int16_t(std::clamp<int32_t>(value, INT16_MIN, INT16_MAX));
}

void read_flags_and_timing(int16_t index, model_effect_request *request)
{
	if (map_action_has_flag(index, FADE_IN_FIELD)) request->flags |= _model_effect_fade_in_flag;
	if (map_action_has_flag(index, FADE_OUT_FIELD)) request->flags |= _model_effect_fade_out_flag;
	if (map_action_has_flag(index, DELETE_FIELD)) request->flags |= _model_effect_delete_model_flag;
	if (map_action_has_flag(index, RETARGET_FIELD)) request->flags |= _model_effect_retarget_flag;
	int32_t duration;
	// NONE stands until a duration of 0 or more replaces it. A fixed-point 2.5 seconds becomes 75
	// ticks; the product is taken in 64 bits, and results above 32767 ticks are held there.
	request->duration = int16_t(NONE);
	// A negative duration is no duration: the effect runs without end.
	if (get_map_action_long_parameter(index, DURATION_FIELD, _parameter_fixed, &duration, 0) && duration >= 0)
		request->duration = clamp_to_short(int32_t(int64_t(duration) * TICKS_PER_SECOND / FIXED_ONE));
	int16_t turn;
	// An absent turn rate keeps the zero the request was initialised with.
	if (get_map_action_short_parameter(index, YAW_FIELD, _parameter_angle, &turn, 0)) request->facing_rate = turn;
	if (get_map_action_short_parameter(index, PITCH_FIELD, _parameter_angle, &turn, 0)) request->elevation_rate = turn;
}

void read_permutations_and_material(int16_t index, model_effect_request *request)
{
	int32_t value;
	// Both permutations start as NONE, so a permutation of 0 given by the script stays distinct
	// from none given.
	request->final_permutation = request->start_permutation = NONE;
	if (get_map_action_long_parameter(index, NEW_PERMUTATION_FIELD, _parameter_integer, &value, 0))
	{
		request->final_permutation = value;
		map_action_debug_message(index, "changing permutation to %d", value);
	}
	if (get_map_action_long_parameter(index, PERMUTATION_FIELD, _parameter_integer, &value, 0))
	{
		request->start_permutation = value;
		map_action_debug_message(index, "setting permutation to %d", value);
	}
	request->material = int16_t(NONE);
	request->last_shade = 0;
	int32_t material, transparency;
	// Material and fade count only together; with either one absent the material stays NONE.
	if (get_map_action_long_parameter(index, MATERIAL_FIELD, _parameter_integer, &material, 0) &&
		get_map_action_long_parameter(index, MATERIAL_FADE_FIELD, _parameter_fixed, &transparency, 0))
	{
		// Held to 16 bits so that the subtraction below cannot go under 0.
		transparency = std::clamp<int32_t>(transparency, 0, 0xFFFF);
		request->material = clamp_to_short(material);
		// The shade is the complement of the transparency: 0x4000 gives 0xBFFF. Above 0x7FFF it is
		// negative as an int16_t, so it has to be read back through uint16_t to get the same
		// number.
		request->last_shade = int16_t(uint16_t(0xFFFF - transparency));
		map_action_debug_message(index, "material index: %d fading to transparency of %2.4f", material,
			double(transparency) / double(FIXED_ONE));
	}
}

// A scale of 1.5 becomes 768. The product is taken in 64 bits, and results stop at 32767, just
// under a scale of 64.
int16_t effect_scale(int32_t scale)
{
	return clamp_to_short(int32_t(int64_t(scale) * MODEL_EFFECT_SCALE_ONE / FIXED_ONE));
}

// False, with the error reported, for a projectile the store lacks.
bool read_scale_and_projectile(int16_t index, model_effect_request *request)
{
	int32_t scales[2];
	int32_t scale_count = get_map_action_parameter_array(index, SCALE_FIELD, _parameter_fixed, scales, 2);
	if (scale_count > 0)
	{
		request->flags |= _model_effect_scale_flag;
		request->start_scale = effect_scale(scales[0]);
		// A single element serves as both ends, so start and end scale are equal.
		request->end_scale = effect_scale(scale_count > 1 ? scales[1] : scales[0]);
	}
	int32_t projectile;
	// An action without a projectile is a valid request, hence true.
	if (!get_map_action_long_parameter(index, PROJECTILE_FIELD, _parameter_field_name, &projectile, 0)) return true;
	if (!check_projectile_tag(index, PROJECTILE_FIELD, tag(projectile))) return false;
	// The tag and the launch flag are set together, and only with an origin. Without one the
	// request still goes ahead, just without a projectile.
	if (get_map_action_point3d_parameter(index, ORIGIN_FIELD, &request->projectile_location, 0))
	{
		request->projectile_tag = tag(projectile);
		request->flags |= _model_effect_launch_projectile_flag;
	}
	else
		map_action_debug_message(index, "got a projectile to create scale but no origin!");
	return true;
}
}

int32_t model_effect_action_proc(int16_t index)
{
	if (!check_map_action_parameters(
			index, model_effect_parameters, int32_t(number_of_elements(model_effect_parameters))))
		return 0;
	int16_t model_index = int16_t(NONE);
	if (find_effect_model(index, &model_index) != _model_found) return 0;
	model_effect_request request = {};
	// Zeroing alone would leave tag 0 here; NONE marks that no projectile was asked for.
	request.projectile_tag = tag(NONE);
	read_flags_and_timing(index, &request);
	read_permutations_and_material(index, &request);
	if (!read_scale_and_projectile(index, &request)) return 0;
	if (!start_model_effect(model_index, get_map_action_identifier(index), &request))
		map_action_debug_message(index, "unable to create the model effect");
	return 0;
}
