/*
 * Looks up the listed animations, tests each one's current frame and changes those that pass.
 * Unknown identifiers are refused before anything changes. An animation that fails a test is
 * skipped without stopping the rest, but the action then reports no success. The changes to one
 * animation run in a fixed order, so when fields contradict each other the later step wins.
 */
#include "map_actions/procedures/model_animation_action_proc.h"

#include "engine/map/markers.h"
#include "engine/map/model_animation_definitions.h"
#include "engine/map/model_animations.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"

namespace
{
inline constexpr tag SUBJECTS_FIELD = four_cc("subj");
inline constexpr tag FRAME_ABOVE_FIELD = four_cc("___>");
inline constexpr tag FRAME_BELOW_FIELD = four_cc("___<");
inline constexpr tag FRAME_EQUALS_FIELD = four_cc("___=");
inline constexpr tag BACK_AND_FORTH_FIELD = four_cc("back");
inline constexpr tag CYCLE_FIELD = four_cc("cycl");
inline constexpr tag START_FORWARDS_FIELD = four_cc("stfo");
inline constexpr tag START_BACKWARDS_FIELD = four_cc("stba");
inline constexpr tag RESET_FIELD = four_cc("rese");
inline constexpr tag ADVANCE_FIELD = four_cc("adva");
inline constexpr tag STOP_FIELD = four_cc("stop");

const map_action_parameter_expectation model_animation_parameters[] = {
	{SUBJECTS_FIELD, _parameter_model_animation_identifier, int16_t(MAXIMUM_MODEL_ANIMATION_ACTION_SUBJECTS)},
	{FRAME_ABOVE_FIELD, _parameter_integer, 1}, {FRAME_BELOW_FIELD, _parameter_integer, 1},
	{FRAME_EQUALS_FIELD, _parameter_integer, 1}};

// One row per comparison field; format receives the frame first, then the script's value.
struct frame_test
{
	tag field_name;
	const char *format;
	bool (*holds)(int32_t frame, int32_t value);
};

const frame_test frame_tests[] = {
	{FRAME_ABOVE_FIELD, "frame: %d > %d", [](int32_t frame, int32_t value) { return frame > value; }},
	{FRAME_BELOW_FIELD, "frame: %d < %d", [](int32_t frame, int32_t value) { return frame < value; }},
	{FRAME_EQUALS_FIELD, "frame: %d == %d", [](int32_t frame, int32_t value) { return frame == value; }},
};

// Absent fields are skipped, so an action without tests passes every animation. Those present must
// all hold: '___>' 5 together with '___<' 10 passes frames 6 to 9.
bool animation_passes_frame_tests(int16_t index, const model_animation_data *animation)
{
	for (const frame_test &test : frame_tests)
	{
		int32_t value;
		if (!get_map_action_long_parameter(index, test.field_name, _parameter_integer, &value, 0)) continue;
		if (!test.holds(animation->frame, value)) return false;
		map_action_debug_message(index, test.format, int(animation->frame), value);
	}
	return true;
}

// An identifier that no animation and no animation marker of the map has
// ever carried is a mistake of the script; an animation that is gone is not.
bool check_animation_identifiers(int16_t index, const int16_t *identifiers, int32_t count)
{
	for (int32_t n = 0; n < count; ++n)
		if (find_model_animation(identifiers[n]) == NONE && !find_marker(_marker_model_animation, identifiers[n]))
		{
			report_map_action_parameter_error(
				index, "'subj' names model animation #%d, which the map lacks", int(identifiers[n]));
			return false;
		}
	return true;
}

void start_animation(int16_t index, int16_t animation_index, bool forwards)
{
	model_animation_data *animation = get_model_animation(animation_index);
	const model_animation_definition *definition = get_model_animation_definition(animation->definition);
	// State and direction are set before the early return below, so an animation whose definition
	// has no frames is still marked as running.
	animation->state = _model_animation_running;
	if (forwards)
		animation->flags |= _model_animation_playing_forwards_flag;
	else
		animation->flags &= uint16_t(~_model_animation_playing_forwards_flag);
	// A definition without frames has no first or last frame to go to.
	if (definition->number_of_frames <= 0) return;
	// With 10 frames, a forwards start uses frame 0 and a backwards start frame 9.
	const int16_t edge = forwards ? int16_t(0) : int16_t(definition->number_of_frames - 1);
	if (map_action_has_flag(index, RESET_FIELD)) set_model_animation_frame(animation_index, edge);
	// The event fires whether the reset brought the animation to this frame or it already stood
	// there; a start from another frame triggers none here.
	if (animation->frame == edge)
		trigger_model_animation_event(
			animation_index, forwards ? definition->start_event_marker : definition->end_event_marker);
}

void change_animation(int16_t index, int16_t animation_index)
{
	model_animation_data *animation = get_model_animation(animation_index);
	// This flag and the looping flag are only set here; no field of this action clears them.
	if (map_action_has_flag(index, BACK_AND_FORTH_FIELD))
		animation->flags |= _model_animation_back_and_forth_playing_flag;
	if (map_action_has_flag(index, CYCLE_FIELD)) animation->flags |= _model_animation_looping_flag;
	if (map_action_has_flag(index, START_FORWARDS_FIELD)) start_animation(index, animation_index, true);
	// With both start fields set, the backwards start runs second and its direction stays.
	if (map_action_has_flag(index, START_BACKWARDS_FIELD)) start_animation(index, animation_index, false);
	// Skipped for a definition without frames, which has no frame to move to.
	if (map_action_has_flag(index, ADVANCE_FIELD) &&
		get_model_animation_definition(animation->definition)->number_of_frames > 0)
		advance_model_animation(animation_index);
	// Comes last, so it overrides a start in the same execution: the direction and frame changes
	// stay, but the animation ends up stopped.
	if (map_action_has_flag(index, STOP_FIELD)) animation->state = _model_animation_stopped;
}
}

int32_t model_animation_action_proc(int16_t index)
{
	if (!check_map_action_parameters(
			index, model_animation_parameters, int32_t(number_of_elements(model_animation_parameters))))
		return 0;
	int16_t identifiers[MAXIMUM_MODEL_ANIMATION_ACTION_SUBJECTS];
	int16_t count = int16_t(get_map_action_parameter_array(index, SUBJECTS_FIELD, _parameter_model_animation_identifier,
		identifiers, MAXIMUM_MODEL_ANIMATION_ACTION_SUBJECTS));
	if (!check_animation_identifiers(index, identifiers, count)) return 0;
	int16_t animations[MAXIMUM_MODEL_ANIMATION_ACTION_SUBJECTS];
	int16_t living = get_model_animation_indices(identifiers, animations, count);
	// Every listed animation may be gone without that being an error; there is then nothing to
	// change and no success to report.
	if (living == 0) return 0;
	bool every_test_passed = true;
	for (int16_t n = 0; n < living; ++n)
	{
		if (!animation_passes_frame_tests(index, get_model_animation(animations[n])))
		{
			every_test_passed = false;
			continue;
		}
		change_animation(index, animations[n]);
	}
	return every_test_passed ? _map_action_execution_succeeded_flag : 0;
}
