// Our sample movies read back through FFmpeg's demuxer and decoders: every
// picture and every sample as written, and damaged files refused, not crashed on.
#include <gtest/gtest.h>

#include "platform/platform_movie.h"
#include "sample_movies.h"

namespace
{
// What one full read of a movie gave: pictures and times run in step, and samples from successive
// sound blocks are joined. It starts as failed, so only a real read can report a proper end.
struct decoded_movie
{
	std::vector<std::vector<uint32_t>> pictures;
	std::vector<int64_t> times;
	std::vector<int16_t> samples;
	int16_t last = _platform_movie_failed;
	std::string error;
};

// Reads until the movie answers something other than a picture or sound, and keeps that final
// answer in last. The caller still owns the movie and closes it.
decoded_movie decode_all(platform_movie *movie)
{
	decoded_movie decoded;
	platform_movie_output output;
	char error[256] = "";
	// The bound keeps a movie that never reports its end from hanging the test.
	for (int reads = 0; reads < 100000; ++reads)
	{
		decoded.last = read_platform_movie(movie, &output, error, int32_t(sizeof(error)));
		if (decoded.last == _platform_movie_picture)
		{
			// The pixels are copied out because the same output is passed to each following read.
			decoded.pictures.push_back(output.pixels);
			decoded.times.push_back(output.time);
		}
		else if (decoded.last == _platform_movie_sound)
			decoded.samples.insert(decoded.samples.end(), output.samples.begin(), output.samples.end());
		else
			break;
	}
	decoded.error = error;
	return decoded;
}

// Frames are stored as palette indices, so each one is looked up to give the 32-bit colours the
// decoder should return.
std::vector<uint32_t> expected_picture(const sample_movie &movie, size_t frame)
{
	std::vector<uint32_t> pixels;
	for (uint8_t index : movie.frames[frame]) pixels.push_back(get_sample_movie_color(movie, index));
	return pixels;
}
}

TEST(PlatformMovie, DecodesEveryFrameAndSampleWritten)
{
	struct movie_case
	{
		int32_t frames;
		int16_t width, height;
		bool title, sound;
	};
	for (const movie_case &c :
		{movie_case{5, 64, 32, false, true}, movie_case{12, 160, 104, true, true}, movie_case{3, 8, 4, false, false}})
	{
		SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << " frames " << c.frames);
		sample_movie movie = make_sample_movie(c.frames, c.width, c.height, c.title);
		// Clearing the samples makes the silent case, for which the reader must report a sample
		// rate and a channel count of 0.
		if (!c.sound) movie.samples.clear();
		std::vector<uint8_t> bytes = write_sample_movie_data(movie);
		ASSERT_FALSE(bytes.empty());
		char error[256] = "";
		platform_movie *opened = open_platform_movie_in_memory(bytes.data(), int64_t(bytes.size()), error, 256);
		ASSERT_NE(opened, nullptr) << error;
		platform_movie_info info = get_platform_movie_info(opened);
		EXPECT_EQ(info.width, c.width);
		EXPECT_EQ(info.height, c.height);
		EXPECT_EQ(info.frame_count, c.frames);
		// Durations and times are a thousand times the movie's milliseconds, that is,
		// microseconds.
		EXPECT_EQ(info.frame_duration, movie.frame_milliseconds * 1000);
		EXPECT_EQ(info.sample_rate, c.sound ? movie.sample_rate : 0);
		EXPECT_EQ(info.channels, c.sound ? 1 : 0);
		decoded_movie decoded = decode_all(opened);
		// The decoded movie holds its own copies, so closing comes before the comparisons and
		// happens even if one of them ends the test.
		close_platform_movie(opened);
		EXPECT_EQ(decoded.last, _platform_movie_end) << decoded.error;
		// Must be fatal: the loop below indexes pictures and times by the written frame count.
		ASSERT_EQ(decoded.pictures.size(), movie.frames.size());
		for (size_t f = 0; f < movie.frames.size(); ++f)
		{
			EXPECT_EQ(decoded.pictures[f], expected_picture(movie, f)) << "frame " << f;
			// Times count from 0, so frame f starts f frame durations into the movie.
			EXPECT_EQ(decoded.times[f], int64_t(f) * movie.frame_milliseconds * 1000) << "frame " << f;
		}
		EXPECT_EQ(decoded.samples, c.sound ? movie.samples : std::vector<int16_t>{});
	}
}

TEST(PlatformMovie, ReadsTheSameMovieFromAFile)
{
	sample_movie movie = make_sample_movie(4, 32, 16, true);
	std::vector<uint8_t> bytes = write_sample_movie_data(movie);
	{
		// The inner scope closes the stream, so the bytes are on disk before the movie is opened
		// by name.
		std::ofstream out("sample.smk", std::ios::binary);
		out.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
	}
	char error[256] = "";
	platform_movie *opened = open_platform_movie("sample.smk", error, 256);
	ASSERT_NE(opened, nullptr) << error;
	decoded_movie decoded = decode_all(opened);
	close_platform_movie(opened);
	ASSERT_EQ(decoded.pictures.size(), 4u);
	EXPECT_EQ(decoded.pictures[3], expected_picture(movie, 3));
	EXPECT_EQ(decoded.samples, movie.samples);
}

TEST(PlatformMovie, RefusesMissingAndDamagedMovies)
{
	char error[256] = "";
	EXPECT_EQ(open_platform_movie("no such movie.smk", error, 256), nullptr);
	EXPECT_NE(error[0], 0);

	sample_movie movie = make_sample_movie(6, 32, 16, false);
	const std::vector<uint8_t> whole = write_sample_movie_data(movie);
	// One way to spoil the whole file: first cut to keep bytes, then overwrite a single byte. The
	// huge width case, for example, keeps everything and sets only byte 7 to 0x7F.
	struct damage
	{
		const char *what;
		size_t keep; // bytes kept of the file
		size_t at, value; // one byte overwritten (at 0: none)
	};
	// Each is refused at opening or ends with fewer pictures than written;
	// none reads past its bytes (AddressSanitizer watches the copy below).
	for (const damage &d :
		{damage{"empty", 0, 0, 0}, damage{"header only", 60, 0, 0}, damage{"no frames", 104 + 6 * 5, 0, 0},
			damage{"half", whole.size() / 2, 0, 0}, damage{"not a movie", whole.size(), 1, 'X'},
			damage{"huge width", whole.size(), 7, 0x7F}, damage{"huge frame size", whole.size(), 104 + 3, 0x7F}})
	{
		SCOPED_TRACE(d.what);
		// Each case gets a vector of exactly the kept length, so a read past the end leaves the
		// allocation. The min keeps the end iterator within the whole file.
		std::vector<uint8_t> bytes(whole.begin(), whole.begin() + ptrdiff_t(std::min(d.keep, whole.size())));
		if (d.at) bytes[d.at] = uint8_t(d.value);
		platform_movie *opened = open_platform_movie_in_memory(bytes.data(), int64_t(bytes.size()), error, 256);
		// Refusal at opening is a valid outcome, but it must come with a message.
		if (!opened)
		{
			EXPECT_NE(error[0], 0);
			continue;
		}
		decoded_movie decoded = decode_all(opened);
		close_platform_movie(opened);
		// A damaged movie that does open must lose at least one picture.
		EXPECT_LT(decoded.pictures.size(), movie.frames.size());
	}
}
