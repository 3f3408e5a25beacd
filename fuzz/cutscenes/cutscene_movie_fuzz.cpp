// Cutscene movie files: whatever the bytes, reading them through our movie
// reader gives pictures of the size the movie declared and sound of its
// channel count, or stops with a reason; it never reads outside them.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "platform/platform_movie.h"
#include "sample_movies.h"

void write_fuzz_seeds(void)
{
	sample_movie silent = make_sample_movie(3, 16, 8, false);
	silent.samples.clear();
	std::vector<uint8_t> quiet = write_sample_movie_data(silent);
	std::vector<uint8_t> sounding = write_sample_movie_data(make_sample_movie(4, 32, 16, true));
	add_fuzz_seed("silent", quiet.data(), quiet.size());
	add_fuzz_seed("sounding", sounding.data(), sounding.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// The reader is handed a copy of exactly the input's size, so that a
	// read past its end is caught.
	std::vector<uint8_t> bytes(data, data + size);
	char error[256];
	platform_movie *movie = open_platform_movie_in_memory(bytes.data(), int64_t(bytes.size()), error, 256);
	if (!movie) return 0;
	platform_movie_info info = get_platform_movie_info(movie);
	platform_movie_output output;
	// A damaged movie may claim many pictures: a bounded number is read.
	for (int reads = 0; reads < 200; ++reads)
	{
		int16_t kind = read_platform_movie(movie, &output, error, 256);
		if (kind == _platform_movie_picture && output.pixels.size() != size_t(info.width) * size_t(info.height))
			std::abort();
		if (kind == _platform_movie_sound && (info.channels < 1 || output.samples.size() % size_t(info.channels)))
			std::abort();
		if (kind == _platform_movie_end || kind == _platform_movie_failed) break;
	}
	close_platform_movie(movie);
	return 0;
}
