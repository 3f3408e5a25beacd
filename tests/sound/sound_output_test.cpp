// Sounds played through the manager on the sample map and mixed by the audio
// library's loopback device: what comes out is checked sample by sample.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "sound/sound_game_fixture.h"

namespace
{
using SoundOutput = SoundGameTest;

// The gain that best maps the source onto the output at the given lag, and
// what is left over relative to the output's strength.
struct fit
{
	double gain, residual;
};

fit fit_source(const std::vector<int16_t> &source, const std::vector<int16_t> &output, size_t lag)
{
	double cross = 0, own = 0;
	for (size_t n = 0; n < source.size() && n + lag < output.size(); ++n)
	{
		cross += double(source[n]) * output[n + lag];
		own += double(source[n]) * source[n];
	}
	double gain = own > 0 ? cross / own : 0, left_over = 0, energy = 0;
	for (size_t n = 0; n < source.size() && n + lag < output.size(); ++n)
	{
		double difference = output[n + lag] - gain * source[n];
		left_over += difference * difference;
		energy += double(output[n + lag]) * output[n + lag];
	}
	return {gain, energy > 0 ? std::sqrt(left_over / energy) : 1};
}

TEST_F(SoundOutput, ADecodedSoundComesOutAsItsSourceAndThenTheChannelFallsIdle)
{
	std::vector<int16_t> tone = make_sample_tone(441.0, SOUND_SAMPLE_RATE / 2, 8000);
	int16_t sound = write_sound("tone", tone);
	ASSERT_NE(sound, NONE) << get_error_text();
	world_point3d here = listener_point();
	play_sound_at_point(sound, &here, 0);
	int16_t channel = channel_of(sound);
	ASSERT_NE(channel, NONE);
	const sound_variables &variables = get_sound_channel(channel)->variables;
	EXPECT_EQ(variables.effective_volume, 256);
	EXPECT_EQ(variables.left_volume, variables.right_volume);

	rendered_sound output = render(SOUND_SAMPLE_RATE);
	// The best lag (the mixer may start a few samples late) fits the source
	// closely on both sides, equally loud.
	fit best = {0, 1};
	size_t best_lag = 0;
	for (size_t lag = 0; lag < 64; ++lag)
	{
		fit candidate = fit_source(tone, output.left, lag);
		if (candidate.residual < best.residual) best = candidate, best_lag = lag;
	}
	EXPECT_LT(best.residual, 0.1);
	EXPECT_GT(best.gain, 0.5);
	fit right = fit_source(tone, output.right, best_lag);
	EXPECT_NEAR(right.gain, best.gain, 0.02);
	// After the half second of tone, silence; the channel is idle again.
	EXPECT_LT(root_mean_square(output.left, tone.size() + 256), 1.0);
	EXPECT_EQ(platform_sound_channel_state(channel), _sound_channel_idle);
	EXPECT_FALSE(sound_is_playing(sound));
}

TEST_F(SoundOutput, ASoundTheStereoRuleSetsLeftIsLouderOnTheLeft)
{
	std::vector<int16_t> noise = make_sample_noise(SOUND_SAMPLE_RATE / 4, 6000, 11);
	int16_t sound = write_sound("left", noise, 256, 2);
	ASSERT_NE(sound, NONE);
	angle facing = get_observer_focus_point()->facing;
	// The two sides of the camera: the one the stereo rule puts on the left
	// must come out louder on the left, the other on the right.
	for (angle side : {angle(facing + 0x4000), angle(facing - 0x4000)})
	{
		world_point3d point = point_from_listener(1024, side);
		play_sound_at_point(sound, &point, 0);
		int16_t channel = channel_of(sound);
		ASSERT_NE(channel, NONE);
		sound_variables variables = get_sound_channel(channel)->variables;
		ASSERT_NE(variables.left_volume, variables.right_volume);
		rendered_sound output = render(SOUND_SAMPLE_RATE / 4);
		double left = root_mean_square(output.left), right = root_mean_square(output.right);
		if (variables.left_volume > variables.right_volume)
			EXPECT_GT(left, 1.5 * right) << "left " << variables.left_volume << " right " << variables.right_volume;
		else
			EXPECT_GT(right, 1.5 * left) << "left " << variables.left_volume << " right " << variables.right_volume;
		stop_sound(int16_t(NONE), sound);
		render(SOUND_SAMPLE_RATE / 10);
	}
}

TEST_F(SoundOutput, DistanceLowersTheVolumeAlongTheBehaviorsCurve)
{
	// Behavior 0: full at 4096 units and nearer, nothing beyond 12288; half
	// way between, half the volume, -3 dB at the output.
	std::vector<int16_t> noise = make_sample_noise(SOUND_SAMPLE_RATE / 4, 6000, 5);
	int16_t sound = write_sound("dist", noise, 256, 0);
	ASSERT_NE(sound, NONE);
	angle ahead = get_observer_focus_point()->facing;
	double strengths[3] = {};
	const int32_t distances[3] = {2048, 8192, 13000};
	const int16_t volumes[3] = {256, 128, 0};
	for (int n = 0; n < 3; ++n)
	{
		world_point3d point = point_from_listener(distances[n], ahead);
		play_sound_at_point(sound, &point, 0);
		int16_t channel = channel_of(sound);
		if (volumes[n] == 0)
		{
			EXPECT_EQ(channel, NONE) << "a sound beyond its far distance takes no channel";
			continue;
		}
		ASSERT_NE(channel, NONE) << distances[n];
		EXPECT_EQ(get_sound_channel(channel)->variables.effective_volume, volumes[n]);
		rendered_sound output = render(SOUND_SAMPLE_RATE / 4);
		strengths[n] = root_mean_square(output.left) + root_mean_square(output.right);
		stop_sound(int16_t(NONE), sound);
		render(SOUND_SAMPLE_RATE / 10);
	}
	EXPECT_NEAR(strengths[1] / strengths[0], std::pow(10.0, -300 / 2000.0), 0.05);
}

TEST_F(SoundOutput, AStrongerSoundTakesTheQuietestChannelWhenAllAreBusy)
{
	// Five behavior-1 sounds fill the effect channels; only the one at 100
	// is weaker than a new one at 143 by more than the margin.
	const double frequencies[5] = {300, 500, 700, 900, 1100};
	const int16_t volumes[5] = {200, 200, 100, 200, 200};
	const char *names[5] = {"busa", "busb", "busc", "busd", "buse"};
	world_point3d here = listener_point();
	int16_t sounds[5];
	for (int n = 0; n < 5; ++n)
	{
		sounds[n] = write_sound(names[n], make_sample_tone(frequencies[n], SOUND_SAMPLE_RATE, 1500), volumes[n]);
		ASSERT_NE(sounds[n], NONE);
		play_sound_at_point(sounds[n], &here, 0);
		ASSERT_EQ(channel_of(sounds[n]), n);
	}
	int16_t dropped = write_sound("drop", make_sample_tone(1500, SOUND_SAMPLE_RATE, 1500), 142);
	play_sound_at_point(dropped, &here, 0);
	EXPECT_EQ(channel_of(dropped), NONE) << "louder by 42 is not enough";

	int16_t stronger = write_sound("stro", make_sample_tone(1300, SOUND_SAMPLE_RATE, 1500), 143);
	play_sound_at_point(stronger, &here, 0);
	EXPECT_EQ(channel_of(stronger), 2);
	EXPECT_EQ(channel_of(sounds[2]), NONE);

	rendered_sound output = render(SOUND_SAMPLE_RATE / 2);
	EXPECT_GT(tone_strength(output.left, 1300), 50.0);
	EXPECT_LT(tone_strength(output.left, 700), 5.0) << "the quiet sound's channel was taken";
	for (int n : {0, 1, 3, 4}) EXPECT_GT(tone_strength(output.left, frequencies[n]), 50.0) << frequencies[n];
}

TEST_F(SoundOutput, FadingOutReachesSilenceInItsTime)
{
	int16_t sound = write_sound("fade", make_sample_noise(3 * SOUND_SAMPLE_RATE, 6000, 9));
	world_point3d here = listener_point();
	play_sound_at_point(sound, &here, 0);
	ASSERT_TRUE(sound_is_playing(sound));
	EXPECT_GT(root_mean_square(render(SOUND_SAMPLE_RATE / 10).left), 1000.0);

	// The mixer runs beside the fade, as a device would, a tenth of a
	// second of output every tenth of a second.
	std::atomic<bool> fading = true;
	std::vector<double> levels;
	std::thread mixer(
		[&]
		{
			std::vector<int16_t> block(2 * SOUND_SAMPLE_RATE / 10);
			while (fading.load())
			{
				render_platform_audio_loopback(block.data(), SOUND_SAMPLE_RATE / 10);
				std::vector<int16_t> left;
				for (size_t n = 0; n < block.size(); n += 2) left.push_back(block[n]);
				levels.push_back(root_mean_square(left));
				std::this_thread::sleep_for(std::chrono::milliseconds(100));
			}
		});
	auto start = std::chrono::steady_clock::now();
	int16_t volume_before = get_sound_preferences()->volume;
	fade_out_sounds(30);
	double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
	fading = false;
	mixer.join();

	EXPECT_GE(seconds, 0.95);
	EXPECT_LT(seconds, 1.6);
	EXPECT_FALSE(sound_is_playing(sound)) << "a fade to silence frees the channels";
	EXPECT_EQ(get_sound_preferences()->volume, volume_before) << "the volume comes back for the next sounds";
	ASSERT_GE(levels.size(), 5u);
	EXPECT_LT(levels[levels.size() / 2], levels.front());
	// The mixer ramps a stopped voice down over its next few samples rather
	// than cutting it with a click; after that, silence.
	render(SOUND_SAMPLE_RATE / 20);
	EXPECT_LT(root_mean_square(render(SOUND_SAMPLE_RATE / 10).left), 1.0);
}
}
