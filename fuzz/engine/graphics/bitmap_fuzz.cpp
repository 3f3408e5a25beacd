// Stored bitmaps and colour tables from tags: whatever the bytes, preparing
// them either refuses them with error 10 or yields a bitmap that every routine
// can walk without leaving its bytes, and that writes back to a stored form
// which prepares again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/graphics/bitmaps.h"
#include "engine/errors/error_manager.h"
#include "fuzz_support.h"

namespace
{
enum
{
	// Bigger bitmaps are prepared but not expanded, to keep each input fast.
	MAXIMUM_EXPANDED_PIXELS = 1 << 18
};

const uint16_t SPAN_FLAGS = _1bit_transparency_encoded_flag | _word_aligned_encoding_flag;

void add_bitmap_seed(const char *name, const bitmap_definition *bitmap)
{
	std::vector<uint8_t> stored(size_t(get_stored_bitmap_size(bitmap)));
	if (write_stored_bitmap(bitmap, stored.data(), int32_t(stored.size())))
		add_fuzz_seed(name, stored.data(), stored.size());
}

// A sprite of `height` rows, row y holding one span of y + 1 pixels (and a
// second span on odd rows).
bitmap_definition *new_sprite(int16_t width, int16_t height, int16_t encoding, uint16_t extra_flags)
{
	int16_t depth = get_bitmap_encoding_byte_depth(encoding);
	int16_t row_capacity = int16_t(4 + 8 + 2 * width * depth);
	bitmap_definition *bitmap = new_bitmap(width, height, row_capacity, encoding, uint16_t(SPAN_FLAGS | extra_flags));
	if (!bitmap) return nullptr;

	uint8_t *row = bitmap_pixel_base(bitmap);
	for (int16_t y = 0; y < height; ++y)
	{
		std::vector<bitmap_span> spans = {{int16_t(y % 2), int16_t(y % 2 + y % (width - 2) + 1)}};
		if (y & 1) spans.push_back({int16_t(width - 1), width});
		bitmap_span_header header = {int16_t(spans.size()), 0};
		for (const bitmap_span &span : spans) header.pixel_count = int16_t(header.pixel_count + span.end - span.start);
		std::memcpy(row, &header, sizeof(header));
		std::memcpy(row + sizeof(header), spans.data(), spans.size() * sizeof(bitmap_span));
		uint8_t *pixels = row + sizeof(header) + spans.size() * sizeof(bitmap_span);
		size_t pixel_bytes = size_t(header.pixel_count) << bitmap->pixel_upshift;
		for (size_t i = 0; i < pixel_bytes; ++i) pixels[i] = uint8_t(0x31 * (i + size_t(y)) + 1);
		size_t size = sizeof(header) + spans.size() * sizeof(bitmap_span) + pixel_bytes;
		row += (size + 1) & ~size_t(1);
	}
	build_bitmap_row_table(bitmap);
	return bitmap;
}

bitmap_definition *new_gradient(int16_t width, int16_t height, int16_t bytes_per_row, int16_t encoding, uint16_t flags)
{
	bitmap_definition *bitmap = new_bitmap(width, height, bytes_per_row, encoding, flags);
	if (!bitmap) return nullptr;
	for (int16_t y = 0; y < height; ++y)
		for (int32_t i = 0; i < (width << bitmap->pixel_upshift); ++i)
			bitmap_row_address(bitmap, y)[i] = uint8_t(i * 7 + y * 13);
	return bitmap;
}

void exercise(bitmap_definition *bitmap)
{
	int64_t pixels = int64_t(bitmap->width) * bitmap->height;
	if (pixels > 0 && pixels <= MAXIMUM_EXPANDED_PIXELS)
	{
		color_table table = {};
		table.color_count = 4;
		for (int32_t i = 0; i < 4; ++i)
			table.colors[i] = {uint16_t(i * 0x4000), uint16_t(0xFFFF - i * 0x3000), 0x8000, 0};
		std::vector<uint8_t> buffer(size_t(pixels) * 2);
		decompress_bitmap(nullptr, bitmap, buffer.data(), bitmap->width, bitmap->height, bitmap->width, 0);
		decompress_bitmap(&table, bitmap, buffer.data(), bitmap->width, bitmap->height, 2 * bitmap->width, 1);
		remap_bitmap(bitmap, &table, &table);
	}

	// What the engine writes it must read back.
	std::vector<uint8_t> stored(size_t(get_stored_bitmap_size(bitmap)));
	if (!write_stored_bitmap(bitmap, stored.data(), int32_t(stored.size()))) std::abort();
	if (!prepare_stored_bitmap(stored.data(), int32_t(stored.size()))) std::abort();
}
}

void write_fuzz_seeds(void)
{
	bitmap_definition *bitmaps[] = {
		new_gradient(8, 4, 16, _bitmap_encoding_555, 0),
		new_gradient(
			16, 16, 16, _bitmap_encoding_8bit, _no_row_address_table_flag | _bitmap_color_key_transparency_flag),
		new_gradient(5, 3, 24, _bitmap_encoding_32bit, 0),
		new_sprite(8, 6, _bitmap_encoding_8bit, 0),
		new_sprite(6, 5, _bitmap_encoding_555, _4bit_transparency_encoded_flag),
	};
	const char *names[] = {"plain_555", "square_8bit", "plain_32bit", "sprite_8bit", "sprite_4bit"};
	for (size_t i = 0; i < number_of_elements(bitmaps); ++i)
	{
		if (bitmaps[i]) add_bitmap_seed(names[i], bitmaps[i]);
		dispose_bitmap(bitmaps[i]);
	}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > INT32_MAX) return 0;
	// A block of exactly the input's size, so that a read past it is caught.
	std::unique_ptr<uint8_t[]> block(new uint8_t[size ? size : 1]);
	std::memcpy(block.get(), data, size);
	if (bitmap_definition *bitmap = prepare_stored_bitmap(size ? block.get() : nullptr, int32_t(size)))
		exercise(bitmap);
	clear_error();

	std::memcpy(block.get(), data, size);
	if (color_table *table = prepare_stored_color_table(size ? block.get() : nullptr, int32_t(size)))
	{
		rgb_color probe = {0x1234, 0x5678, 0x9ABC, 0};
		find_closest_color(table, &probe);
	}
	clear_error();
	return 0;
}
