// The streaming thread refilling channels while the main thread queues sounds,
// changes their volume and reads their state, and the device mixes: the
// output is the queued samples without a gap. Also run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "platform/platform_audio.h"
#include "sample_sounds.h"
#include "sound/sound_windows.h"

namespace
{
class SoundStreaming : public testing::Test
{
  protected:
	void SetUp() override
	{
		ASSERT_TRUE(open_platform_audio_loopback_device(SOUND_SAMPLE_RATE));
		ASSERT_TRUE(initialize_platform_sound());
		ASSERT_TRUE(initialize_platform_sound_for_new_map(false));
		ASSERT_TRUE(platform_sound_streaming_thread_is_active());
	}

	void TearDown() override
	{
		dispose_platform_sound();
		EXPECT_FALSE(platform_sound_streaming_thread_is_active());
		close_platform_audio_device();
	}

	static sampled_sound_header mono_header(const std::vector<int16_t> &samples)
	{
		sampled_sound_header header = {};
		header.flags = _sound_is_ima_compressed_flag;
		header.bits_per_sample = 16;
		header.channels = 1;
		header.sample_rate = _sample_rate_22k;
		header.sample_count = int32_t(samples.size());
		return header;
	}
};

TEST_F(SoundStreaming, TwoQueuedSoundsStreamWithoutAGapWhileTheThreadRefills)
{
	// Two and a half seconds in two sounds: longer than the blocks queued at
	// the start, so the thread must refill, and the second must follow the
	// first at once.
	std::vector<int16_t> first = make_sample_tone(350.0, SOUND_SAMPLE_RATE * 3 / 2, 5000);
	std::vector<int16_t> second = make_sample_tone(350.0, SOUND_SAMPLE_RATE, 5000);
	// The second continues the first's phase, so a gap would show.
	for (size_t n = 0; n < second.size(); ++n)
		second[n] =
			int16_t(std::lround(5000 * std::sin(2 * M_PI * 350.0 * double(n + first.size()) / SOUND_SAMPLE_RATE)));
	sampled_sound_header first_header = mono_header(first), second_header = mono_header(second);
	queue_platform_sound(0, &first_header, first.data(), four_cc("tst1"));
	EXPECT_EQ(platform_sound_channel_state(0), _sound_channel_busy);
	queue_platform_sound(0, &second_header, second.data(), four_cc("tst2"));
	EXPECT_EQ(platform_sound_channel_state(0), _sound_channel_busy_and_full);

	// The device mixes on a thread of its own, a tenth of a second each 50 ms
	// (twice real time, still well within what the thread keeps queued).
	std::atomic<bool> mixing = true;
	std::vector<int16_t> left;
	std::thread mixer(
		[&]
		{
			std::vector<int16_t> block(2 * SOUND_SAMPLE_RATE / 10);
			while (mixing.load())
			{
				render_platform_audio_loopback(block.data(), SOUND_SAMPLE_RATE / 10);
				for (size_t n = 0; n < block.size(); n += 2) left.push_back(block[n]);
				std::this_thread::sleep_for(std::chrono::milliseconds(50));
			}
		});
	// The main thread meanwhile applies variables and reads the state.
	sound_variables variables = {};
	variables.volume = variables.effective_volume = variables.left_volume = variables.right_volume = 256;
	variables.pitch = variables.effective_pitch = 256;
	auto start = std::chrono::steady_clock::now();
	bool went_idle = false;
	while (std::chrono::steady_clock::now() - start < std::chrono::seconds(4))
	{
		set_platform_sound_channel_variables(0, &variables, true);
		if (platform_sound_channel_state(0) == _sound_channel_idle)
		{
			went_idle = true;
			break;
		}
		std::this_thread::sleep_for(std::chrono::milliseconds(10));
	}
	mixing = false;
	mixer.join();
	EXPECT_TRUE(went_idle) << "the channel stops once both sounds have played";

	// Where the tone is, every tenth of a second of it is as loud as the
	// rest: no stretch of silence inside.
	// The mixer started with the sounds already queued: they begin at once.
	size_t begin = 0;
	size_t length = first.size() + second.size();
	ASSERT_GE(left.size(), begin + length);
	for (size_t at = begin; at + SOUND_SAMPLE_RATE / 10 <= begin + length; at += SOUND_SAMPLE_RATE / 10)
	{
		double sum = 0;
		for (size_t n = at; n < at + SOUND_SAMPLE_RATE / 10; ++n) sum += double(left[n]) * left[n];
		EXPECT_GT(std::sqrt(sum / (SOUND_SAMPLE_RATE / 10)), 1500.0) << "at " << (at - begin);
	}
}

TEST_F(SoundStreaming, TheVolumeTableAndPanFollowTheAttenuationRule)
{
	EXPECT_EQ(get_sound_volume_attenuation(0), -10000);
	EXPECT_EQ(get_sound_volume_attenuation(1), -2400);
	EXPECT_EQ(get_sound_volume_attenuation(128), -300);
	EXPECT_EQ(get_sound_volume_attenuation(256), 0);
	EXPECT_EQ(calculate_platform_sound_pan(256, 64), -600);
	EXPECT_EQ(calculate_platform_sound_pan(64, 256), 600);
	EXPECT_EQ(calculate_platform_sound_pan(100, 100), 0);
}
}
