// 8-bit Windows bitmap files: whatever the bytes, reading either refuses them
// with a status or gives a picture whose pixels came from inside the file, and
// a picture that was read writes back to bytes that read as the same picture.
//
// A picture's pixels are at least 64 KB, longer than the inputs the run
// takes, so each input is also read once more with zero bytes appended up to
// the length its header claims (at most a few pictures' worth): that reaches
// the pixel copy for both row orders.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "engine/graphics/windows_bitmap_files.h"
#include "fuzz_support.h"

namespace
{
enum
{
	MAXIMUM_PADDED_SIZE = 1 << 20
};

windows_bitmap_image make_seed_image(int32_t width, int32_t height)
{
	windows_bitmap_image image;
	image.width = width;
	image.height = height;
	set_windows_bitmap_gray_ramp(&image);
	image.pixels.resize(size_t(width) * size_t(height));
	for (size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = uint8_t(i * 7 + i / 256);
	return image;
}

// The headers of a written picture with another information header size and
// row order, cut to `keep` bytes.
std::vector<uint8_t> variant(std::vector<uint8_t> bytes, uint32_t header_size, bool top_down, size_t keep)
{
	if (header_size != WINDOWS_BITMAP_INFO_HEADER_SIZE)
	{
		size_t extra = header_size - WINDOWS_BITMAP_INFO_HEADER_SIZE;
		bytes.insert(bytes.begin() + WINDOWS_BITMAP_FILE_HEADER_SIZE + WINDOWS_BITMAP_INFO_HEADER_SIZE, extra, 0);
		uint32_t offset = WINDOWS_BITMAP_WRITTEN_PIXEL_OFFSET + uint32_t(extra);
		std::memcpy(bytes.data() + 10, &offset, 4);
		std::memcpy(bytes.data() + WINDOWS_BITMAP_FILE_HEADER_SIZE, &header_size, 4);
	}
	if (top_down)
	{
		int32_t height;
		std::memcpy(&height, bytes.data() + WINDOWS_BITMAP_FILE_HEADER_SIZE + 8, 4);
		height = -height;
		std::memcpy(bytes.data() + WINDOWS_BITMAP_FILE_HEADER_SIZE + 8, &height, 4);
	}
	bytes.resize(std::min(bytes.size(), keep));
	return bytes;
}

void check(const uint8_t *data, size_t size)
{
	// A block of exactly the input's size, so that a read past it is caught.
	std::unique_ptr<uint8_t[]> block(new uint8_t[size ? size : 1]);
	std::memcpy(block.get(), data, size);
	windows_bitmap_image image;
	if (parse_windows_bitmap(block.get(), size, &image) != _windows_bitmap_ok) return;
	if (image.pixels.size() != size_t(image.width) * size_t(image.height)) std::abort();
	std::vector<uint8_t> written = build_windows_bitmap(image);
	windows_bitmap_image again;
	if (parse_windows_bitmap(written.data(), written.size(), &again) != _windows_bitmap_ok) std::abort();
	if (again.width != image.width || again.height != image.height || again.pixels != image.pixels) std::abort();
	if (std::memcmp(again.palette, image.palette, 4 * size_t(image.palette_count)) != 0) std::abort();
}
} // namespace

void write_fuzz_seeds(void)
{
	std::vector<uint8_t> small = build_windows_bitmap(make_seed_image(256, 256));
	std::vector<uint8_t> wide = build_windows_bitmap(make_seed_image(512, 256));
	const size_t headers = WINDOWS_BITMAP_WRITTEN_PIXEL_OFFSET + 84;
	struct seed
	{
		const char *name;
		std::vector<uint8_t> bytes;
	};
	const seed seeds[] = {
		{"info_bottom_up", variant(small, WINDOWS_BITMAP_INFO_HEADER_SIZE, false, 65536)},
		{"info_top_down", variant(small, WINDOWS_BITMAP_INFO_HEADER_SIZE, true, 65536)},
		{"v4_bottom_up", variant(small, WINDOWS_BITMAP_V4_HEADER_SIZE, false, headers)},
		{"v5_top_down", variant(wide, WINDOWS_BITMAP_V5_HEADER_SIZE, true, headers)},
	};
	for (const seed &s : seeds) add_fuzz_seed(s.name, s.bytes.data(), s.bytes.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	check(data, size);
	if (size < WINDOWS_BITMAP_FILE_HEADER_SIZE + WINDOWS_BITMAP_INFO_HEADER_SIZE) return 0;
	int32_t width, height;
	uint32_t offset;
	std::memcpy(&offset, data + 10, 4);
	std::memcpy(&width, data + WINDOWS_BITMAP_FILE_HEADER_SIZE + 4, 4);
	std::memcpy(&height, data + WINDOWS_BITMAP_FILE_HEADER_SIZE + 8, 4);
	uint64_t claimed = uint64_t(offset) + uint64_t(uint32_t(width)) * (height < 0 ? -int64_t(height) : int64_t(height));
	if (claimed > size && claimed <= MAXIMUM_PADDED_SIZE)
	{
		std::vector<uint8_t> padded(data, data + size);
		padded.resize(size_t(claimed), 0);
		check(padded.data(), padded.size());
	}
	return 0;
}
