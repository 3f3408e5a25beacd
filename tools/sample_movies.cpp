#include "sample_movies.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>

namespace
{
// The parts of the file, as its reader takes them.
constexpr uint32_t PALETTE_FRAME_FLAG = 0x01;
constexpr uint32_t FIRST_SOUND_TRACK_FRAME_FLAG = 0x02;
constexpr uint32_t KEY_FRAME_SIZE_FLAG = 0x01;
constexpr uint32_t SOUND_TRACK_HAS_DATA = 0x40000000;
constexpr uint32_t SOUND_TRACK_16_BITS = 0x20000000;
constexpr int32_t NUMBER_OF_SOUND_TRACKS = 7;
// A block value: its kind in bits 0-1 (3: one colour), its run in bits 2-7
// (0: one block) and its colour in bits 8-15.
constexpr uint16_t SOLID_BLOCK = 3;
// A run of two solid blocks: never written, but it keeps the low byte's tree
// a real tree of two leaves.
constexpr uint16_t SOLID_BLOCK_PAIR = 7;

// Bits packed from the lowest bit of each byte up, as the reader takes them.
struct bit_writer
{
	std::vector<uint8_t> bytes;
	uint32_t count = 0;

	void put_bit(bool bit)
	{
		if (count % 8 == 0) bytes.push_back(0);
		if (bit) bytes.back() = uint8_t(bytes.back() | (1u << (count % 8)));
		++count;
	}
	void put(uint32_t value, int bits)
	{
		for (int n = 0; n < bits; ++n) put_bit((value >> n) & 1);
	}
	void put_code(const std::vector<bool> &code)
	{
		for (bool bit : code) put_bit(bit);
	}
};

// A balanced tree over leaves [first, last): a node is a 1 followed by its
// two halves, a leaf a 0 followed by what `leaf` writes. Each leaf's path
// (0 left, 1 right) is its code.
template <typename leaf_writer>
void write_tree(bit_writer &bits, size_t first, size_t last, std::vector<bool> &path,
	std::vector<std::vector<bool>> &codes, leaf_writer leaf)
{
	if (last - first == 1)
	{
		bits.put_bit(false);
		leaf(first);
		codes[first] = path;
		return;
	}
	bits.put_bit(true);
	size_t middle = first + (last - first) / 2;
	path.push_back(false);
	write_tree(bits, first, middle, path, codes, leaf);
	path.back() = true;
	write_tree(bits, middle, last, path, codes, leaf);
	path.pop_back();
}

// One of the byte trees of the block-value tree: its leaves and their codes.
struct byte_tree
{
	std::vector<uint8_t> values;
	std::vector<std::vector<bool>> codes;

	const std::vector<bool> &code_of(uint8_t value) const
	{
		return codes[size_t(std::find(values.begin(), values.end(), value) - values.begin())];
	}
};

void write_byte_tree(bit_writer &bits, byte_tree &tree)
{
	std::vector<bool> path;
	tree.codes.assign(tree.values.size(), {});
	bits.put_bit(true); // present
	write_tree(bits, 0, tree.values.size(), path, tree.codes, [&](size_t leaf) { bits.put(tree.values[leaf], 8); });
	bits.put_bit(false);
}

void put_32(std::vector<uint8_t> &bytes, uint32_t value)
{
	for (int n = 0; n < 4; ++n) bytes.push_back(uint8_t(value >> (8 * n)));
}

bool frame_is_solid_blocks(const sample_movie &movie, const std::vector<uint8_t> &frame)
{
	if (frame.size() != size_t(movie.width) * size_t(movie.height)) return false;
	for (int32_t y = 0; y < movie.height; ++y)
		for (int32_t x = 0; x < movie.width; ++x)
			if (frame[size_t(y) * size_t(movie.width) + size_t(x)] !=
				frame[size_t(y & ~3) * size_t(movie.width) + size_t(x & ~3)])
				return false;
	return true;
}

uint8_t block_color(const sample_movie &movie, const std::vector<uint8_t> &frame, int32_t block)
{
	int32_t across = movie.width / 4;
	return frame[size_t(block / across * 4) * size_t(movie.width) + size_t(block % across * 4)];
}
}

std::vector<uint8_t> write_sample_movie_data(const sample_movie &movie)
{
	if (movie.width <= 0 || movie.height <= 0 || movie.width % 4 || movie.height % 4 || movie.frames.empty() ||
		movie.frame_milliseconds <= 0)
		return {};
	for (uint8_t level : movie.palette)
		if (level > 63) return {};
	for (const std::vector<uint8_t> &frame : movie.frames)
		if (!frame_is_solid_blocks(movie, frame)) return {};
	const int32_t blocks = movie.width / 4 * (movie.height / 4);

	// The trees: only the block-value tree is present; its leaves are the
	// colours used (two at least, so that each byte tree is a real tree).
	byte_tree low = {{SOLID_BLOCK, SOLID_BLOCK_PAIR}, {}};
	byte_tree high;
	for (const std::vector<uint8_t> &frame : movie.frames)
		for (int32_t block = 0; block < blocks; ++block) high.values.push_back(block_color(movie, frame, block));
	std::sort(high.values.begin(), high.values.end());
	high.values.erase(std::unique(high.values.begin(), high.values.end()), high.values.end());
	if (high.values.size() < 2) high.values.push_back(uint8_t(high.values[0] + 1));
	bit_writer trees;
	for (int absent = 0; absent < 3; ++absent) trees.put_bit(false); // the other block trees
	trees.put_bit(true);
	write_byte_tree(trees, low);
	write_byte_tree(trees, high);
	// The three escapes name values no leaf has (their kind is not 3).
	for (uint32_t escape = 0; escape < 3; ++escape) trees.put(escape, 16);
	std::vector<std::vector<bool>> block_codes(high.values.size());
	std::vector<bool> path;
	write_tree(trees, 0, high.values.size(), path, block_codes,
		[&](size_t leaf)
		{
			trees.put_code(low.code_of(SOLID_BLOCK));
			trees.put_code(high.code_of(high.values[leaf]));
		});
	trees.put_bit(false);
	const uint32_t block_tree_size = uint32_t(high.values.size() * 2 - 1) * 4;

	// The frames.
	const size_t frame_count = movie.frames.size();
	const bool sound = movie.sample_rate > 0 && !movie.samples.empty();
	const size_t samples_per_frame = sound ? movie.samples.size() / frame_count : 0;
	std::vector<std::vector<uint8_t>> frames(frame_count);
	std::vector<uint8_t> frame_flags(frame_count, 0);
	uint32_t largest_sound = 0;
	for (size_t f = 0; f < frame_count; ++f)
	{
		std::vector<uint8_t> &bytes = frames[f];
		if (f == 0)
		{
			// The whole palette as new entries; the part's length in 4-byte units first.
			const size_t length = (1 + movie.palette.size() + 3) / 4 * 4;
			bytes.push_back(uint8_t(length / 4));
			bytes.insert(bytes.end(), movie.palette.begin(), movie.palette.end());
			bytes.resize(length, 0);
			frame_flags[f] |= PALETTE_FRAME_FLAG;
		}
		size_t first = f * samples_per_frame;
		size_t last = f + 1 == frame_count ? movie.samples.size() : first + samples_per_frame;
		if (sound && last - first >= 2)
		{
			uint32_t length = uint32_t(4 + (last - first) * 2);
			put_32(bytes, length);
			for (size_t n = first; n < last; ++n)
			{
				bytes.push_back(uint8_t(uint16_t(movie.samples[n])));
				bytes.push_back(uint8_t(uint16_t(movie.samples[n]) >> 8));
			}
			largest_sound = std::max(largest_sound, length);
			frame_flags[f] |= FIRST_SOUND_TRACK_FRAME_FLAG;
		}
		bit_writer picture;
		for (int32_t block = 0; block < blocks; ++block)
			picture.put_code(block_codes[size_t(
				std::find(high.values.begin(), high.values.end(), block_color(movie, movie.frames[f], block)) -
				high.values.begin())]);
		bytes.insert(bytes.end(), picture.bytes.begin(), picture.bytes.end());
		// A frame's size keeps its two low bits for flags.
		bytes.resize((bytes.size() + 3) / 4 * 4, 0);
	}

	std::vector<uint8_t> file;
	for (char c : {'S', 'M', 'K', '2'}) file.push_back(uint8_t(c));
	put_32(file, uint32_t(movie.width));
	put_32(file, uint32_t(movie.height));
	put_32(file, uint32_t(frame_count));
	put_32(file, uint32_t(movie.frame_milliseconds)); // positive: milliseconds a frame
	put_32(file, 0);
	for (int32_t track = 0; track < NUMBER_OF_SOUND_TRACKS; ++track) put_32(file, track == 0 ? largest_sound : 0);
	put_32(file, uint32_t(trees.bytes.size()));
	for (uint32_t size : {0u, 0u, 0u, block_tree_size}) put_32(file, size);
	for (int32_t track = 0; track < NUMBER_OF_SOUND_TRACKS; ++track)
		put_32(
			file, track == 0 && sound ? SOUND_TRACK_HAS_DATA | SOUND_TRACK_16_BITS | uint32_t(movie.sample_rate) : 0);
	put_32(file, 0);
	for (size_t f = 0; f < frame_count; ++f)
		put_32(file, uint32_t(frames[f].size()) | (f == 0 ? KEY_FRAME_SIZE_FLAG : 0));
	file.insert(file.end(), frame_flags.begin(), frame_flags.end());
	file.insert(file.end(), trees.bytes.begin(), trees.bytes.end());
	for (const std::vector<uint8_t> &bytes : frames) file.insert(file.end(), bytes.begin(), bytes.end());
	return file;
}

uint32_t get_sample_movie_color(const sample_movie &movie, uint8_t index)
{
	uint32_t color = 0;
	for (int channel = 0; channel < 3; ++channel)
	{
		uint32_t level = movie.palette[size_t(index) * 3 + size_t(channel)];
		color = color << 8 | (level << 2 | level >> 4);
	}
	return color;
}

sample_movie make_sample_movie(int32_t frame_count, int16_t width, int16_t height, bool title)
{
	sample_movie movie = {width, height, 66, {}, {}, 22050, {}};
	// 0 the ground, 1..8 the bands' colours, 9 the title bar.
	const uint8_t colors[10][3] = {{2, 3, 8}, {63, 16, 8}, {63, 40, 0}, {48, 63, 8}, {8, 56, 24}, {0, 48, 63},
		{16, 24, 63}, {40, 16, 60}, {60, 12, 40}, {63, 63, 56}};
	for (size_t i = 0; i < 10; ++i)
		for (size_t c = 0; c < 3; ++c) movie.palette[i * 3 + c] = colors[i][c];
	const int32_t across = width / 4, down = height / 4;
	for (int32_t f = 0; f < frame_count; ++f)
	{
		std::vector<uint8_t> frame(size_t(width) * size_t(height), 0);
		for (int32_t by = 0; by < down; ++by)
			for (int32_t bx = 0; bx < across; ++bx)
			{
				// Diagonal bands, six blocks wide with two of ground between,
				// moving right by two blocks a frame.
				int32_t d = bx + by - 2 * f + 8 * 1000;
				uint8_t index = d % 8 < 6 ? uint8_t(1 + d / 8 % 8) : 0;
				if (title && std::abs(by - down / 2) < 3 && bx > across / 8 && bx < across - across / 8) index = 9;
				for (int32_t y = 0; y < 4; ++y)
					std::fill_n(frame.begin() + ptrdiff_t((by * 4 + y) * width + bx * 4), 4, index);
			}
		movie.frames.push_back(std::move(frame));
	}
	// A tone falling from 660 Hz to 220 Hz over the movie.
	const size_t count = size_t(frame_count) * size_t(movie.sample_rate) * size_t(movie.frame_milliseconds) / 1000;
	double phase = 0;
	for (size_t n = 0; n < count; ++n)
	{
		double frequency = 660.0 - 440.0 * double(n) / double(count);
		phase += 2 * M_PI * frequency / movie.sample_rate;
		movie.samples.push_back(int16_t(8000 * std::sin(phase)));
	}
	return movie;
}
