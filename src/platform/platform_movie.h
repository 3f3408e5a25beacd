// Movie files, read through FFmpeg's demuxer and decoders: pictures as
// 0x00RRGGBB pixels and sound as interleaved 16-bit samples, in the order the
// file stores them. Only cutscene movies are read (the one container the
// cutscenes use, from local files or memory): no other demuxer or protocol is
// ever offered the bytes. No engine module sees FFmpeg.
#pragma once

#include <cstdint>
#include <vector>

struct platform_movie;

struct platform_movie_info
{
	int32_t width;
	int32_t height;
	int32_t frame_count;
	// Microseconds each picture is shown.
	int32_t frame_duration;
	// 0 when the movie has no sound.
	int32_t sample_rate;
	int16_t channels;
};

enum : int16_t
{
	_platform_movie_end,
	_platform_movie_picture,
	_platform_movie_sound,
	// The movie is damaged from here on (the reason is in the error text).
	_platform_movie_failed
};

// What one read gave: a picture (width × height pixels, row after row) or a
// block of sound (frames × channels samples).
struct platform_movie_output
{
	std::vector<uint32_t> pixels;
	std::vector<int16_t> samples;
	// The picture's time from the start, in microseconds.
	int64_t time;
};

// Null (with the reason in `error`) when the file is missing, is not a movie
// or its header is damaged.
platform_movie *open_platform_movie(const char *path, char *error, int32_t error_size);
// The bytes are the caller's and must stay until the movie is closed.
platform_movie *open_platform_movie_in_memory(const uint8_t *data, int64_t size, char *error, int32_t error_size);
void close_platform_movie(platform_movie *movie);
platform_movie_info get_platform_movie_info(const platform_movie *movie);
// The next picture or block of sound.
int16_t read_platform_movie(platform_movie *movie, platform_movie_output *output, char *error, int32_t error_size);
