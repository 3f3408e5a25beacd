// The sample map played as a game, its sound rendered through the audio
// library's loopback device: the test mixes the output itself and reads the
// samples. Sound tags are written as local tags beside the sample data.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/camera/observer.h"
#include "engine/simulation/unit_game_fixture.h"
#include "platform/platform_audio.h"
#include "sample_sounds.h"
#include "sound/sound_manager.h"
#include "sound_utils/sound_definitions.h"

// A stretch of rendered stereo output.
struct rendered_sound
{
	std::vector<int16_t> left, right;
};

inline double root_mean_square(const std::vector<int16_t> &samples, size_t from = 0, size_t to = SIZE_MAX)
{
	to = std::min(to, samples.size());
	if (to <= from) return 0;
	double sum = 0;
	for (size_t n = from; n < to; ++n) sum += double(samples[n]) * samples[n];
	return std::sqrt(sum / double(to - from));
}

// The strength of one frequency in the samples (Goertzel), per sample.
inline double tone_strength(const std::vector<int16_t> &samples, double frequency)
{
	double coefficient = 2 * std::cos(2 * M_PI * frequency / SOUND_SAMPLE_RATE), s1 = 0, s2 = 0;
	for (int16_t sample : samples)
	{
		double s = sample + coefficient * s1 - s2;
		s2 = s1;
		s1 = s;
	}
	double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
	return std::sqrt(std::max(power, 0.0)) / double(std::max<size_t>(samples.size(), 1));
}

class SoundGameTest : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		ASSERT_TRUE(open_platform_audio_loopback_device(SOUND_SAMPLE_RATE));
		UnitGameTest::SetUp();
		open_map();
		ASSERT_TRUE(sound_manager_initialized());
		ASSERT_FALSE(sound_is_muted());
	}

	void TearDown() override
	{
		UnitGameTest::TearDown();
		close_platform_audio_device();
	}

	// Mixes `frames` of output, servicing the channels after every tenth of
	// a second as the streaming thread does.
	static rendered_sound render(int32_t frames)
	{
		rendered_sound result;
		std::vector<int16_t> block(2 * SOUND_SAMPLE_RATE / 10);
		while (frames > 0)
		{
			int32_t now = std::min(frames, SOUND_SAMPLE_RATE / 10);
			render_platform_audio_loopback(block.data(), now);
			for (int32_t n = 0; n < now; ++n)
			{
				result.left.push_back(block[size_t(2 * n)]);
				result.right.push_back(block[size_t(2 * n + 1)]);
			}
			frames -= now;
			service_platform_sound_channels();
		}
		return result;
	}

	// A mono sound of one permutation as a local tag; its definition index.
	// Heard at full distance volume even over the sample map's lake.
	static int16_t write_sound(
		const char *name, const std::vector<int16_t> &samples, int16_t volume = 256, int16_t behavior = 1)
	{
		sound_definition definition = make_sample_sound_definition();
		definition.volume = volume;
		definition.behavior = behavior;
		definition.flags = _sound_ignores_obstruction_flag;
		std::vector<uint8_t> data = write_sound_tag_data(definition, {{1, samples, 0}});
		tag_index index = tag_file_create(SOUND_DEFINITION_GROUP_TAG, name, SOUND_DEFINITION_VERSION);
		EXPECT_NE(index, NONE);
		EXPECT_TRUE(tag_file_write(&index, 0, int32_t(data.size()), data.data()));
		return int16_t(load_sound_definition(tag_file_get_subgroup_tag(index)));
	}

	// Where the camera looks.
	static world_point3d listener_point(void)
	{
		const world_location *focus = get_observer_focus_point();
		EXPECT_TRUE(focus);
		return focus ? focus->location : world_point3d{};
	}

	// A point `distance` away from the listener in the direction `theta`.
	static world_point3d point_from_listener(int32_t distance, angle theta)
	{
		world_point3d point = listener_point();
		point.x += int32_t(int64_t(distance) * cosine(theta) / TRIG_MAGNITUDE);
		point.y += int32_t(int64_t(distance) * sine(theta) / TRIG_MAGNITUDE);
		return point;
	}

	// The effect channel playing the sound, or NONE.
	static int16_t channel_of(int16_t sound_index)
	{
		for (int16_t n = 0; n < NUMBER_OF_EFFECT_SOUND_CHANNELS; ++n)
			if (get_sound_channel(n)->sound_index == sound_index) return n;
		return int16_t(NONE);
	}
};
