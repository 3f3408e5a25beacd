// Cutscene movies played on the screen and through the loopback sound device:
// every picture shown doubled to the screen and the sound heard at the movie
// volume, a key skipping what is left, and the movies that play nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <vector>

#include "cutscenes/cutscenes.h"
#include "engine/data/engine_tag_fixture.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "platform/platform_audio.h"
#include "platform/platform_input.h"
#include "platform/platform_screen.h"
#include "sample_movies.h"

namespace
{
// What the window was shown, present by present.
std::vector<std::vector<uint16_t>> &presented(void)
{
	static std::vector<std::vector<uint16_t>> frames;
	return frames;
}

void record_present(const uint8_t *pixels)
{
	std::vector<uint16_t> frame(size_t(PLATFORM_SCREEN_WIDTH) * PLATFORM_SCREEN_HEIGHT);
	std::memcpy(frame.data(), pixels, frame.size() * 2);
	presented().push_back(std::move(frame));
}

// The window system's key queue, as the game window fills it: one key press
// waiting before the movie starts, and one pressed after `skip_after` looks.
struct fake_keys
{
	int32_t looks = 0;
	int32_t skip_after = -1;
	bool early_press = false;
};
fake_keys keys;

bool take_key(int16_t kind, int32_t *key_code)
{
	if (kind != _input_event_key_down) return false;
	*key_code = 'A';
	if (keys.early_press)
	{
		keys.early_press = false;
		return true;
	}
	return keys.skip_after >= 0 && ++keys.looks > keys.skip_after;
}

uint16_t to_555(uint32_t rgb)
{
	return uint16_t(((rgb >> 19) & 0x1F) << 10 | ((rgb >> 11) & 0x1F) << 5 | ((rgb >> 3) & 0x1F));
}

// A 320 × 208 movie frame as the screen shows it: doubled to 640 × 416.
std::vector<uint16_t> doubled_frame(const sample_movie &movie, size_t f)
{
	std::vector<uint16_t> screen(size_t(PLATFORM_SCREEN_WIDTH) * PLATFORM_SCREEN_HEIGHT);
	for (int32_t y = 0; y < PLATFORM_SCREEN_HEIGHT; ++y)
		for (int32_t x = 0; x < PLATFORM_SCREEN_WIDTH; ++x)
			screen[size_t(y) * PLATFORM_SCREEN_WIDTH + size_t(x)] = to_555(
				get_sample_movie_color(movie, movie.frames[f][size_t(y / 2) * size_t(movie.width) + size_t(x / 2)]));
	return screen;
}

bool all_black(const std::vector<uint16_t> &frame)
{
	return std::all_of(frame.begin(), frame.end(), [](uint16_t p) { return p == 0; });
}

class Cutscenes : public EngineTagTest
{
  protected:
	void SetUp() override
	{
		EngineTagTest::SetUp();
		if (!active_screen.screen_initialized) initialize_screen();
		presented().clear();
		const platform_screen_hooks hooks = {record_present, nullptr, nullptr};
		set_platform_screen_hooks(&hooks);
		keys = {};
		set_platform_input_hook(take_key);
	}

	void TearDown() override
	{
		set_platform_input_hook(nullptr);
		set_platform_screen_hooks(nullptr);
		close_platform_audio_device();
		presented().clear();
		EngineTagTest::TearDown();
	}

	static sample_movie write_movie(const char *name, int32_t frames)
	{
		sample_movie movie = make_sample_movie(frames, PLATFORM_SCREEN_WIDTH / 2, PLATFORM_SCREEN_HEIGHT / 2, true);
		std::vector<uint8_t> bytes = write_sample_movie_data(movie);
		std::filesystem::create_directories("cutscenes");
		std::ofstream(std::string("cutscenes/") + name, std::ios::binary)
			.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
		return movie;
	}
};

TEST_F(Cutscenes, EveryPictureIsShownWithItsSoundAtTheMovieVolumeAndTheScreenEndsBlack)
{
	const sample_movie movie = write_movie("intro.smk", 8);
	const int16_t volumes[3] = {256, 64, 0};
	double peaks[3] = {};
	for (int v = 0; v < 3; ++v)
	{
		const int16_t volume = volumes[v];
		SCOPED_TRACE(testing::Message() << "volume " << volume);
		presented().clear();
		ASSERT_TRUE(open_platform_audio_loopback_device(22050));
		// The device mixes as the movie plays, a hundredth of a second at a time.
		std::atomic<bool> playing{true};
		std::vector<int16_t> heard;
		std::thread mixer(
			[&]
			{
				std::vector<int16_t> block(2 * 220);
				while (playing)
				{
					render_platform_audio_loopback(block.data(), 220);
					for (size_t n = 0; n < block.size(); n += 2) heard.push_back(block[n]);
					std::this_thread::sleep_for(std::chrono::milliseconds(10));
				}
			});
		EXPECT_TRUE(play_cutscene_movie("intro.smk", true, volume));
		playing = false;
		mixer.join();
		close_platform_audio_device();

		// Each picture in its order, and black at the end.
		size_t next = 0;
		for (const std::vector<uint16_t> &frame : presented())
			if (next < movie.frames.size() && frame == doubled_frame(movie, next)) ++next;
		EXPECT_EQ(next, movie.frames.size()) << "pictures shown in order";
		ASSERT_FALSE(presented().empty());
		EXPECT_TRUE(all_black(presented().back()));
		for (int16_t s : heard) peaks[v] = std::max(peaks[v], std::abs(double(s)));
	}
	// The tone (amplitude 8000) is heard, a quarter as loud at a quarter of
	// the volume, and not at all at volume 0.
	EXPECT_GT(peaks[0], 4000.0);
	EXPECT_NEAR(peaks[1] / peaks[0], 0.25, 0.03);
	EXPECT_LE(peaks[2], 2.0);
}

TEST_F(Cutscenes, AKeyPressedDuringTheMovieSkipsTheRestButOneFromBeforeDoesNot)
{
	const sample_movie movie = write_movie("long.smk", 60); // four seconds
	keys.early_press = true;
	// The queue is looked at at least once a picture: the key comes before the
	// fortieth of the sixty pictures, however slow the machine.
	keys.skip_after = 40;
	EXPECT_TRUE(play_cutscene_movie("long.smk", true, 256));
	EXPECT_FALSE(keys.early_press) << "the press from before was taken off the queue";
	size_t pictures = 0;
	for (const std::vector<uint16_t> &frame : presented()) pictures += !all_black(frame);
	EXPECT_LE(pictures, 41u) << "skipped";
	// Some of the movie was shown before the key: the first picture at least.
	ASSERT_GE(presented().size(), 2u);
	EXPECT_EQ(presented()[1], doubled_frame(movie, 0));
	EXPECT_TRUE(all_black(presented().back()));
}

TEST_F(Cutscenes, MissingDamagedOrOutsideMoviesPlayNothing)
{
	write_movie("good.smk", 2);
	std::ofstream("cutscenes/damaged.smk", std::ios::binary) << "SMK2 and then nothing a movie holds";
	std::ofstream("outside.smk", std::ios::binary) << "a file outside the cutscenes folder";
	struct movie_case
	{
		const char *name;
		bool exists;
		bool screen_cleared;
	};
	for (const movie_case &c : {movie_case{"missing.smk", false, false}, movie_case{"damaged.smk", true, true},
			 movie_case{"../outside.smk", false, false}, movie_case{"..\\outside.smk", false, false},
			 movie_case{"", false, false}})
	{
		SCOPED_TRACE(c.name);
		presented().clear();
		EXPECT_EQ(cutscene_movie_exists(c.name), c.exists);
		EXPECT_FALSE(play_cutscene_movie(c.name, true, 256));
		EXPECT_EQ(!presented().empty(), c.screen_cleared);
		for (const std::vector<uint16_t> &frame : presented()) EXPECT_TRUE(all_black(frame));
	}
	EXPECT_TRUE(cutscene_movie_exists("good.smk"));
	EXPECT_TRUE(cutscene_movie_exists("GOOD.SMK")) << "names ignore case";
}
}
