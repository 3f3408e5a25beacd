/*
 * Runs one CD music action: the parameters are checked against the table, then a fade-out is
 * requested if asked for, and last a track is requested if one is named. Each part is optional, so
 * an action can fade out, start a track, or do both in that order.
 */
#include "map_actions/procedures/cd_music_action_proc.h"

#include "cd_audio/cd_audio.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"

namespace
{
inline constexpr tag TRACK_FIELD = four_cc("trak");
inline constexpr tag REPEAT_FIELD = four_cc("repe");
inline constexpr tag FADE_OUT_FIELD = four_cc("faou");
inline constexpr tag FADE_IN_FIELD = four_cc("fain");

const map_action_parameter_expectation cd_music_parameters[] = {{TRACK_FIELD, _parameter_integer, int16_t(NONE)},
	{REPEAT_FIELD, _parameter_flag, int16_t(NONE)}, {FADE_OUT_FIELD, _parameter_flag, int16_t(NONE)},
	{FADE_IN_FIELD, _parameter_flag, int16_t(NONE)}};

constexpr int32_t SUCCEEDED = 0x2;
}

int32_t cd_music_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, cd_music_parameters, int32_t(number_of_elements(cd_music_parameters))))
		return 0;
	if (map_action_has_flag(index, FADE_OUT_FIELD)) fade_out_cd_audio(CD_MUSIC_FADE_TICKS, 0);
	int32_t track;
	// An action without a track still succeeds, so a fade-out can stand alone.
	if (!get_map_action_long_parameter(index, TRACK_FIELD, _parameter_integer, &track, 0)) return SUCCEEDED;
	bool repeat = map_action_has_flag(index, REPEAT_FIELD);
	// Without the fade-in flag the fade length is passed as 0 ticks, not 90.
	if (map_action_has_flag(index, FADE_IN_FIELD))
		request_cd_audio_track(int16_t(track), repeat, true, CD_MUSIC_FADE_TICKS);
	else
		request_cd_audio_track(int16_t(track), repeat, false, 0);
	return SUCCEEDED;
}
