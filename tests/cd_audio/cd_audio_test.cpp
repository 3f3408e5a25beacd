// CD music from the track files of the "cd" folder, played through the
// loopback device: requests taken by the update, fades in and out, loops,
// and the track files that are refused.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <vector>

#include "cd_audio/cd_audio.h"
#include "engine/data/engine_tag_fixture.h"
#include "platform/platform_audio.h"
#include "sample_sounds.h"

namespace
{
// The tests write wave files into the "cd" folder, start the music code, ask for a track, and
// advance time by passing ticks to the update. Track files have to exist before the music is
// initialized, and a request has no effect until an update takes it. Sound is checked by pulling
// frames from the loopback device, and that rendering is also what moves a track towards its end.
// Ticks and rendered frames are therefore two separate clocks, and a test has to advance whichever
// one it needs.
class CdAudio : public EngineTagTest
{
  protected:
	void SetUp() override
	{
		EngineTagTest::SetUp();
		ASSERT_TRUE(open_platform_audio_loopback_device(22050));
	}

	void TearDown() override
	{
		// The music is closed before the device it plays through, and the base fixture goes last,
		// the reverse of the set-up.
		close_cd_audio_device();
		close_platform_audio_device();
		EngineTagTest::TearDown();
	}

	static void write_track(int track, const std::vector<int16_t> &samples, int16_t channels = 1)
	{
		std::filesystem::create_directories("cd");
		char name[32];
		std::snprintf(name, sizeof(name), "cd/track%02d.wav", track);
		// Files are written at the rate of the loopback device, so a mono track of 2205 samples
		// lasts 2205 rendered frames.
		std::vector<uint8_t> bytes = write_wave_file_data(channels, 22050, samples);
		std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char *>(bytes.data()), long(bytes.size()));
	}

	static std::vector<int16_t> render_left(int32_t frames)
	{
		std::vector<int16_t> block(size_t(2 * frames)), left;
		render_platform_audio_loopback(block.data(), frames);
		// The device renders interleaved stereo, so the left channel is every second value,
		// starting with the first.
		for (size_t n = 0; n < block.size(); n += 2) left.push_back(block[n]);
		return left;
	}

	static double loudness(const std::vector<int16_t> &samples)
	{
		// This is the root mean square of the samples, and an empty block counts as silence to
		// avoid dividing by zero.
		double sum = 0;
		for (int16_t s : samples) sum += double(s) * s;
		return samples.empty() ? 0 : std::sqrt(sum / double(samples.size()));
	}
};

TEST_F(CdAudio, AFadeInRisesByTheTableAndThenPlays)
{
	write_track(2, make_sample_tone(440, 22050 * 4, 8000));
	initialize_cd_audio();
	ASSERT_TRUE(cd_audio_available());
	request_cd_audio_track(2, false, true, 90);
	// No ticks pass here, so the request is taken and the fade starts at volume 0.
	update_cd_audio(0);
	EXPECT_EQ(get_cd_audio_state(), _cd_audio_fading_in);
	EXPECT_EQ(get_cd_audio_volume(), 0);
	// These 29 updates cover 87 of the 90 ticks. The first gives 768 / 90 = 8 and the last 22272 /
	// 90 = 247, which is what remains when the thirtieth ends the fade.
	for (int n = 1; n < 30; ++n)
	{
		update_cd_audio(3);
		EXPECT_EQ(get_cd_audio_volume(), 3 * n * 256 / 90) << n;
		EXPECT_EQ(get_cd_audio_state(), _cd_audio_fading_in);
	}
	update_cd_audio(3);
	EXPECT_EQ(get_cd_audio_state(), _cd_audio_playing);
	EXPECT_EQ(get_cd_audio_volume(), 247) << "the last step sets no volume";
	EXPECT_GT(loudness(render_left(2205)), 1000.0);
}

TEST_F(CdAudio, ALoopingTrackStartsAgainAndAnotherEnds)
{
	// The track is a tenth of a second long, so a single block of 2205 frames plays it through.
	write_track(3, make_sample_tone(300, 2205, 8000));
	initialize_cd_audio();
	request_cd_audio_track(3, true, false, 0);
	update_cd_audio(1);
	EXPECT_EQ(get_cd_audio_state(), _cd_audio_playing);
	EXPECT_EQ(get_cd_audio_volume(), MAXIMUM_CD_AUDIO_VOLUME);
	EXPECT_GT(loudness(render_left(2205)), 1000.0);
	// Running past the end lets the next update find the track finished and start it again.
	render_left(2205);
	update_cd_audio(1);
	EXPECT_EQ(get_cd_audio_state(), _cd_audio_playing);
	EXPECT_GT(loudness(render_left(2205)), 1000.0) << "played again from its start";

	// A request while a track plays in the same state waits; once the music
	// is faded out it is taken, and a track that does not loop ends.
	request_cd_audio_track(3, false, false, 0);
	update_cd_audio(1);
	EXPECT_EQ(get_cd_audio_request().state, _cd_audio_playing);
	fade_out_cd_audio(3, 0);
	// The fade ends within this update and the state is idle, but the waiting request is taken by
	// the next update, not by this one.
	update_cd_audio(3);
	EXPECT_EQ(get_cd_audio_state(), _cd_audio_idle);
	update_cd_audio(1);
	EXPECT_EQ(get_cd_audio_state(), _cd_audio_playing);
	EXPECT_EQ(get_cd_audio_request().state, 0);
	// Twice the length of the track is rendered, so it has surely ended.
	render_left(4410);
	update_cd_audio(1);
	EXPECT_EQ(get_cd_audio_state(), _cd_audio_idle);
	EXPECT_EQ(get_cd_audio_track(), 0);
}

TEST_F(CdAudio, AFadeOutReachesSilenceInItsTicksAndStops)
{
	// Five seconds of noise cannot run out during the test, so the silence comes from the fade.
	write_track(4, make_sample_noise(22050 * 5, 8000, 4), 1);
	initialize_cd_audio();
	request_cd_audio_track(4, false, false, 0);
	update_cd_audio(1);
	fade_out_cd_audio(30, 0);
	EXPECT_EQ(get_cd_audio_state(), _cd_audio_fading_out);
	update_cd_audio(15);
	// Half of the 30 ticks leaves half of the full 256.
	EXPECT_EQ(get_cd_audio_volume(), 128);
	update_cd_audio(15);
	EXPECT_EQ(get_cd_audio_state(), _cd_audio_idle);
	EXPECT_LT(loudness(render_left(2205)), 1.0);
}

TEST_F(CdAudio, WithoutTrackFilesThereIsNoMusicAndRequestsAreIgnored)
{
	initialize_cd_audio();
	EXPECT_FALSE(cd_audio_available());
	EXPECT_TRUE(logged("No disc in the drive!"));
	request_cd_audio_track(2, false, false, 0);
	update_cd_audio(1);
	EXPECT_EQ(get_cd_audio_state(), _cd_audio_idle);
}

TEST_F(CdAudio, DamagedTrackFilesAreRefusedWithTheirReason)
{
	std::vector<uint8_t> good = write_wave_file_data(2, 22050, make_sample_tone(440, 64, 1000));
	struct damaged
	{
		const char *what;
		size_t offset;
		uint8_t value;
		size_t length; // 0 keeps the whole file
	};
	// The offsets are those of the standard 44-byte wave header. The samples take 128 bytes, so a
	// size byte of 0xFF at 40 claims 255 and runs past the end.
	const damaged cases[] = {
		{"not RIFF", 0, 'X', 0},
		{"chunk past the end", 40, 0xFF, 0},
		{"eight bits", 34, 8, 0},
		{"three channels", 22, 3, 0},
		{"compressed", 20, 2, 0},
		{"cut inside the header", 0, 'R', 30},
	};
	for (const damaged &one : cases)
	{
		// Each case starts from the intact bytes, so it has one defect and not those of earlier
		// cases.
		std::vector<uint8_t> bytes = good;
		bytes[one.offset] = one.value;
		if (one.length) bytes.resize(one.length);
		cd_audio_track track;
		// The buffer starts empty, so any text found in it afterwards was written by the parser.
		char error[128] = "";
		EXPECT_FALSE(parse_cd_audio_track(bytes.data(), int64_t(bytes.size()), &track, error, 128)) << one.what;
		EXPECT_STRNE(error, "") << one.what;
	}
	cd_audio_track track;
	// The reason is optional: a null buffer of length 0 is accepted.
	ASSERT_TRUE(parse_cd_audio_track(good.data(), int64_t(good.size()), &track, nullptr, 0));
	EXPECT_EQ(track.channels, 2);
	// The 64 samples are counted over both channels, which makes 32 stereo frames.
	EXPECT_EQ(track.samples.size(), 64u);

	write_track(5, {});
	// This replaces the file just written, whose purpose was to create the folder. The temporary
	// stream closes at the end of the statement, before the tracks are looked up.
	std::ofstream("cd/track05.wav", std::ios::binary) << "RIFF....WAVEjunk";
	initialize_cd_audio();
	request_cd_audio_track(5, false, false, 0);
	update_cd_audio(1);
	EXPECT_EQ(get_cd_audio_state(), _cd_audio_idle);
	EXPECT_TRUE(logged("Failed to play track,"));
}
}
