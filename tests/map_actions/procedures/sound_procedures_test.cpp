// The sound procedures on the played sample map: sound sources fade to a
// volume over a time, CD music is requested as the action asks, and a sound
// is played at the listed unit nearest where the camera looks.
#include <gtest/gtest.h>

#include "cd_audio/cd_audio.h"
#include "engine/camera/observer.h"
#include "engine/map/markers.h"
#include "map_actions/procedures/cd_music_action_proc.h"
#include "map_actions/procedures/map_action_parameter_checks.h"
#include "map_actions/procedures/procedure_fixture.h"
#include "map_actions/procedures/sound_action_proc.h"
#include "map_actions/procedures/sound_source_action_proc.h"
#include "sound/sound_manager.h"
#include "sound/sound_vorn.h"

namespace
{
// Builds script actions by hand, runs the sound source, CD music and sound procedures on them, and
// checks the returned flags, the log lines and the state left in the sound code. Each test fills
// an action's parameters under the tags below and calls the procedure itself. Most tests then
// change the same action and call again, so their steps depend on the order they stand in: a later
// call sees both the earlier parameters and whatever the earlier call started.
inline constexpr tag SUBJ = four_cc("subj"), VOLU = four_cc("volu"), DURA = four_cc("dura"), TRAK = four_cc("trak"),
					 REPE = four_cc("repe"), FAOU = four_cc("faou"), FAIN = four_cc("fain"), SOUN = four_cc("soun"),
					 OVER = four_cc("over");

class SoundProcedures : public ProcedureTest
{
  protected:
	// The sample map's one sound source, made from its marker.
	static sound_source_data *lake_shore(int16_t *identifier)
	{
		marker_iterator iterator;
		marker_iterator_new(&iterator, _marker_sound_source, int16_t(NONE), int16_t(NONE));
		const marker_data *marker = marker_iterator_next(&iterator);
		// EXPECT with an explicit return stands here because gtest's ASSERT macros return void and
		// cannot be used in a function with a result. Callers assert on the pointer instead.
		EXPECT_TRUE(marker);
		if (!marker) return nullptr;
		*identifier = marker->identifier;
		EXPECT_NE(marker->object_index, NONE) << "the marker made no sound source";
		// NONE is filtered out before the lookup, so a marker without a source gives null and not
		// a lookup at a bad index.
		return marker->object_index == NONE ? nullptr : get_sound_source_if_used(marker->object_index);
	}
};

TEST_F(SoundProcedures, ASoundSourceFadesToTheVolumeOverTheGivenTime)
{
	int16_t identifier = NONE;
	sound_source_data *source = lake_shore(&identifier);
	ASSERT_TRUE(source);
	EXPECT_EQ(source->identifier, identifier) << "map actions find the source by its marker's identifier";
	EXPECT_EQ(source->volume, 256);

	int16_t action = add_action("fade", SOUND_SOURCE_ACTION_TYPE);
	set_elements<int16_t>(action, SUBJ, _parameter_sound_source_identifier, {identifier});
	set_elements<int32_t>(action, VOLU, _parameter_fixed, {0});
	// Durations are 16.16 fixed-point seconds at 30 ticks each, so 0x10000 gives the 30 ticks in
	// the log line.
	set_elements<int32_t>(action, DURA, _parameter_fixed, {0x10000}); // one second
	EXPECT_EQ(sound_source_action_proc(action), 0);
	EXPECT_TRUE(logged("volume to 0x0 over 30 ticks"));
	ASSERT_NE(source->fade_start, NONE);
	// The start is copied first because reading the volume at the end of the fade resets
	// fade_start to NONE. For the same reason the midpoint is read before the end: 256 falling to
	// 0 over 30 ticks is 128 at tick 15.
	int32_t start = source->fade_start;
	EXPECT_EQ(get_sound_source_volume_now(source, start + 15), 128);
	EXPECT_EQ(get_sound_source_volume_now(source, start + 30), 0);
	EXPECT_EQ(source->fade_start, NONE) << "a fade at its end is over";

	// At that volume already: nothing starts.
	EXPECT_EQ(sound_source_action_proc(action), 0);
	EXPECT_EQ(source->fade_start, NONE);
	// Half a second is fifteen ticks.
	set_elements<int32_t>(action, VOLU, _parameter_fixed, {0x10000});
	set_elements<int32_t>(action, DURA, _parameter_fixed, {0x8000});
	EXPECT_EQ(sound_source_action_proc(action), 0);
	EXPECT_EQ(source->fade_duration, 15);
	// The script's volume 0x10000, which is 1.0, is 256 on the source's own scale.
	EXPECT_EQ(source->target_volume, 256);
	// A fade already going there is left alone.
	source->fade_start -= 5;
	// With the start moved back five ticks, a restart would store a different number. Without the
	// shift, a restart in the same tick could store the same start and pass unnoticed.
	int32_t running = source->fade_start;
	EXPECT_EQ(sound_source_action_proc(action), 0);
	EXPECT_EQ(source->fade_start, running);
	world_point3d where;
	get_sound_source_location(identifier, &where);
	EXPECT_EQ(where.x, source->location.x);
	// The point still holds the source's location from the call above, so a zero here shows that
	// an unknown identifier clears it and does not leave it untouched.
	get_sound_source_location(0x5A5A, &where);
	EXPECT_EQ(where.x, 0);
	EXPECT_FALSE(reported_error());
}

TEST_F(SoundProcedures, ASoundSourceActionMissingAPartSaysWhich)
{
	int16_t identifier = NONE;
	ASSERT_TRUE(lake_shore(&identifier));
	// Parameters are looked for in the order source, volume, duration. Each step adds the one just
	// reported, which moves the complaint on to the next.
	int16_t action = add_action("incomplete", SOUND_SOURCE_ACTION_TYPE);
	EXPECT_EQ(sound_source_action_proc(action), 0);
	EXPECT_TRUE(logged("missing sound source identifier list"));
	set_elements<int16_t>(action, SUBJ, _parameter_sound_source_identifier, {identifier});
	EXPECT_EQ(sound_source_action_proc(action), 0);
	EXPECT_TRUE(logged("missing volume"));
	set_elements<int32_t>(action, VOLU, _parameter_fixed, {0});
	EXPECT_EQ(sound_source_action_proc(action), 0);
	EXPECT_TRUE(logged("missing fade duration"));
}

TEST_F(SoundProcedures, CdMusicIsRequestedAsTheActionAsks)
{
	int16_t action = add_action("music", CD_MUSIC_ACTION_TYPE);
	set_flag(action, FAOU);
	EXPECT_EQ(cd_music_action_proc(action), 0x2) << "a fade-out alone succeeds";

	set_elements<int32_t>(action, TRAK, _parameter_integer, {3});
	set_flag(action, REPE);
	set_flag(action, FAIN);
	// The fade-out flag from the first call is still set, so this action asks for a fade out and a
	// fade in together. The request must end up as the fade in of track 3.
	EXPECT_EQ(cd_music_action_proc(action), 0x2);
	cd_audio_request request = get_cd_audio_request();
	EXPECT_EQ(request.state, _cd_audio_fading_in);
	EXPECT_EQ(request.track, 3);
	EXPECT_EQ(request.flags, _cd_audio_loop_flag);
	EXPECT_EQ(request.fade_duration, CD_MUSIC_FADE_TICKS);
	EXPECT_FALSE(reported_error());
}

TEST_F(SoundProcedures, TheSoundIsForTheListedUnitNearestTheCamerasFocus)
{
	// The sample map's warrior and archer: the one nearer the focus speaks.
	const world_location *focus = get_observer_focus_point();
	ASSERT_TRUE(focus);
	int16_t units[2] = {0, 1};
	world_point3d first, second;
	ASSERT_TRUE(get_monster_location(units[0], &first));
	ASSERT_TRUE(get_monster_location(units[1], &second));
	auto squared = [&](const world_point3d &p)
	{
		// The differences are widened to 64 bits before squaring, since the square of one above
		// 46340 no longer fits in a signed 32-bit integer.
		int64_t dx = p.x - focus->location.x, dy = p.y - focus->location.y, dz = p.z - focus->location.z;
		return dx * dx + dy * dy + dz * dz;
	};
	int16_t nearer = squared(first) <= squared(second) ? units[0] : units[1];
	EXPECT_EQ(find_unit_nearest_point(units, 2, &focus->location), nearer);
	// Ties go to the first listed.
	int16_t twice[2] = {units[1], units[1]};
	EXPECT_EQ(find_unit_nearest_point(twice, 2, &second), units[1]);

	int16_t action = add_action("speak", SOUND_ACTION_TYPE);
	// The action lists units by identifier, while find_unit_nearest_point above takes monster
	// indices, so units 0 and 1 are translated here.
	set_elements<int16_t>(action, SUBJ, _parameter_monster_identifier,
		{get_monster_data(0)->identifier, get_monster_data(1)->identifier});
	set_flag(action, OVER);
	set_elements<int32_t>(action, SOUN, _parameter_sound_tag, {int32_t(subgroup_tag_from_name("unit gained"))});
	EXPECT_EQ(sound_action_proc(action), 0x2);
	EXPECT_FALSE(reported_error());
}
}
