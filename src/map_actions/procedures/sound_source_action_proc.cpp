/*
 * Reads a list of ambient sound sources, a volume and a fade time, converts the two numbers to the
 * sound system's units and passes them to each source in turn. Everything is read before the first
 * source is touched, so a missing parameter leaves them all unchanged.
 */
#include "map_actions/procedures/sound_source_action_proc.h"

#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "sound/sound_vorn.h"

namespace
{
inline constexpr tag SUBJECTS_FIELD = four_cc("subj");
inline constexpr tag VOLUME_FIELD = four_cc("volu");
inline constexpr tag DURATION_FIELD = four_cc("dura");

const map_action_parameter_expectation sound_source_parameters[] = {
	{SUBJECTS_FIELD, _parameter_sound_source_identifier, int16_t(MAXIMUM_SOUND_SOURCE_ACTION_SUBJECTS)},
	{VOLUME_FIELD, _parameter_fixed, 1}, {DURATION_FIELD, _parameter_fixed, 1}};
}

int32_t sound_source_action_proc(int16_t index)
{
	if (!check_map_action_parameters(
			index, sound_source_parameters, int32_t(number_of_elements(sound_source_parameters))))
		return 0;
	int16_t sources[MAXIMUM_SOUND_SOURCE_ACTION_SUBJECTS];
	int32_t count = get_map_action_parameter_array(
		index, SUBJECTS_FIELD, _parameter_sound_source_identifier, sources, MAXIMUM_SOUND_SOURCE_ACTION_SUBJECTS);
	int32_t volume, duration;
	if (count <= 0)
	{
		map_action_message(index, "missing sound source identifier list");
		return 0;
	}
	if (!get_map_action_long_parameter(index, VOLUME_FIELD, _parameter_fixed, &volume, 0))
	{
		map_action_message(index, "missing volume");
		return 0;
	}
	if (!get_map_action_long_parameter(index, DURATION_FIELD, _parameter_fixed, &duration, 0))
	{
		map_action_message(index, "missing fade duration");
		return 0;
	}
	// Fixed point: the volume's 1.0 is full (256), the duration in seconds.
	int16_t target = int16_t(volume >> 8);
	// 2.5 seconds is 163840 in 16.16, and 163840 * 30 >> 16 gives 75 ticks. The product is formed
	// in 64 bits because it passes 32 for long fades.
	int16_t ticks = int16_t(int64_t(duration) * 30 >> 16);
	for (int32_t n = 0; n < count; ++n)
	{
		// The cast to 16 unsigned bits keeps a negative volume to four hex digits: -256 prints as
		// 0xff00.
		map_action_message(index, "setting ambient sound identifier %d volume to 0x%x over %d ticks", int(sources[n]),
			unsigned(uint16_t(target)), int(ticks));
		set_sound_source_volume(sources[n], target, ticks);
	}
	// No succeeded flag is returned, even when the fades were started.
	return 0;
}
