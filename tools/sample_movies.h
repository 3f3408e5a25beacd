// Sample cutscene movies written by our own code, in the container and
// picture coding the cutscenes are played from: a palette of 6-bit levels
// given with the first frame, each 4 × 4 block of a frame one colour (solid
// blocks, coded with one Huffman tree of block values), and 16-bit mono sound
// stored unpacked beside each frame.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

struct sample_movie
{
	int16_t width; // multiples of 4
	int16_t height;
	int32_t frame_milliseconds;
	// Red, green and blue of each index, 0..63.
	std::array<uint8_t, 768> palette;
	// Palette indices, row after row; every 4 × 4 block is one index.
	std::vector<std::vector<uint8_t>> frames;
	int32_t sample_rate; // 0: no sound
	// Shared out evenly over the frames (the last takes what remains).
	std::vector<int16_t> samples;
};

// The movie file's bytes; empty when the movie breaks a rule above.
std::vector<uint8_t> write_sample_movie_data(const sample_movie &movie);
// The colour a palette index shows, 0x00RRGGBB (6-bit levels widened to 8).
uint32_t get_sample_movie_color(const sample_movie &movie, uint8_t index);

// Bands of colour that move across the picture frame by frame over a dark
// ground, with a falling tone under them. `title` adds a bright bar across
// the middle so the intro and a level's movie look apart.
sample_movie make_sample_movie(int32_t frame_count, int16_t width, int16_t height, bool title);
