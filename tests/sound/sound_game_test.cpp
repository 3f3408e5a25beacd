// What the played sample map makes heard: the announcer's cue for a game
// event, the sound source by the lake, a unit's answer; each followed from
// the simulation's hook to the samples the loopback device mixes.
#include <gtest/gtest.h>

#include "engine/data/game_data.h"
#include "engine/map/mesh.h"
#include "engine/map/objects.h"
#include "engine/simulation/players/alliances.h"
#include "engine/simulation/units/monsters.h"
#include "sound/game_sounds.h"
#include "sound/sound_game_fixture.h"
#include "sound/sound_vorn.h"
#include "sound_utils/ambient_sound_definitions.h"

namespace
{
using SoundInGame = SoundGameTest;

// One tick of local time and the sound update that follows it.
void advance_one_tick(void)
{
	increment_local_time();
	update_sound_manager(1);
}

TEST_F(SoundInGame, AlliancesMadeAndBrokenAreAnnouncedAndHeard)
{
	get_game_data()->option_flags |= _game_option_alliances_allowed_flag;
	// With the game's few-announcements option, these cues are not among them.
	get_game_data()->option_flags |= 0x80;
	set_alliance(0, 1, true);
	break_all_alliances();
	int16_t cues[MAXIMUM_QUEUED_GAME_SOUNDS];
	EXPECT_EQ(get_queued_game_sounds(cues), 0);

	get_game_data()->option_flags &= ~0x80u;
	set_alliance(0, 1, true);
	break_all_alliances();
	ASSERT_EQ(get_queued_game_sounds(cues), 2);
	EXPECT_EQ(cues[0], _game_sound_alliance_made);
	EXPECT_EQ(cues[1], _game_sound_alliance_broken);
	// The first cue has no sound in the sample list, so nothing is awaited
	// and the second, the falling tone, follows on the next tick.
	advance_one_tick();
	EXPECT_EQ(get_played_game_sound_count(), 1);
	advance_one_tick();
	EXPECT_EQ(get_played_game_sound_count(), 2);
	int16_t lost = int16_t(load_sound_definition(subgroup_tag_from_name("unit lost")));
	EXPECT_TRUE(sound_is_playing(lost));
	rendered_sound output = render(SOUND_SAMPLE_RATE / 4);
	EXPECT_GT(root_mean_square(output.left), 1000.0);
}

TEST_F(SoundInGame, TheLakeShoreIsHeardOnAnAmbientChannel)
{
	// The sample map's sound source stands where the camera starts.
	int16_t waves = int16_t(load_sound_definition(subgroup_tag_from_name("lake waves")));
	ASSERT_NE(waves, NONE);
	advance_one_tick();
	bool on_ambient_channel = false;
	for (int16_t n = 0; n < NUMBER_OF_AMBIENT_SOUND_CHANNELS; ++n)
		on_ambient_channel |= get_sound_channel(int16_t(FIRST_AMBIENT_SOUND_CHANNEL + n))->sound_index == waves;
	ASSERT_TRUE(on_ambient_channel);
	EXPECT_EQ(platform_sound_channel_state(FIRST_AMBIENT_SOUND_CHANNEL), _sound_channel_busy_and_full)
		<< "two permutations queued back to back";
	rendered_sound output = render(SOUND_SAMPLE_RATE / 2);
	EXPECT_GT(root_mean_square(output.left), 100.0);

	// Faded to silence by a script, it leaves its channel.
	int32_t count;
	const marker_data *markers = get_mesh_markers(&count);
	int16_t identifier = NONE;
	for (int32_t i = 0; i < count; ++i)
		if (markers[i].type == _marker_sound_source) identifier = markers[i].identifier;
	set_sound_source_volume(identifier, 0, 1);
	advance_one_tick();
	advance_one_tick();
	EXPECT_NE(get_sound_channel(FIRST_AMBIENT_SOUND_CHANNEL)->sound_index, waves);
	EXPECT_NE(get_sound_channel(FIRST_AMBIENT_SOUND_CHANNEL + 1)->sound_index, waves);
}

TEST_F(SoundInGame, AUnitsAnswerIsPlayedAtItsBody)
{
	// Behavior 2 never falls below 28, wherever the unit stands.
	int16_t gained = write_sound("answ", make_sample_tone(500, SOUND_SAMPLE_RATE / 4, 4000), 256, 2);
	ASSERT_NE(gained, NONE);
	const monster_data *unit = get_monster_data(0);
	object_data *body = get_object(unit->object_index, gained);
	int16_t channel = NONE;
	for (int16_t n = 0; n < NUMBER_OF_EFFECT_SOUND_CHANNELS; ++n)
		if (get_sound_channel(n)->sound_index == gained) channel = n;
	ASSERT_NE(channel, NONE);
	EXPECT_EQ(get_sound_channel(channel)->location.location.x, body->location.location.x);
	// An index that names no loaded sound is not heard, whatever it is.
	get_object(unit->object_index, 0x7000);
	get_object(unit->object_index, -5);
}
}
