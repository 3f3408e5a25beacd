/*
 * Converts between the bytes of an uncompressed 8-bit BMP file and an image held as a palette plus
 * one index byte per pixel, top row first. The parser checks the signature, header, dimensions and
 * offsets in that order before it copies the palette and pixels, and reports the first failure as
 * a status. The builder writes one fixed layout, with the short info header, a full palette and
 * bottom-up rows. Both work on memory only and reach multi-byte fields through the byte helpers.
 */
#include "engine/graphics/windows_bitmap_files.h"

#include <cstring>

#include "cseries/assertions.h"

namespace
{
// The file is little-endian whatever the machine.
uint16_t read_u16(const uint8_t *p)
{
	return uint16_t(p[0] | p[1] << 8);
}

uint32_t read_u32(const uint8_t *p)
{
	// Each byte is widened before its shift; a top byte of 0x80 or more would otherwise shift into
	// the sign bit of an int.
	return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

void write_u16(uint8_t *p, uint16_t value)
{
	p[0] = uint8_t(value);
	p[1] = uint8_t(value >> 8);
}

void write_u32(uint8_t *p, uint32_t value)
{
	for (int n = 0; n < 4; ++n) p[n] = uint8_t(value >> (8 * n));
}

// Needs the whole short header readable at p. The V4 and V5 headers begin with these same fields,
// so one reader serves all three sizes.
windows_bitmap_info_header read_info_header(const uint8_t *p)
{
	windows_bitmap_info_header header;
	header.size = read_u32(p);
	header.width = int32_t(read_u32(p + 4));
	header.height = int32_t(read_u32(p + 8));
	header.planes = read_u16(p + 12);
	header.bit_count = read_u16(p + 14);
	header.compression = read_u32(p + 16);
	header.image_size = read_u32(p + 20);
	header.x_pixels_per_meter = int32_t(read_u32(p + 24));
	header.y_pixels_per_meter = int32_t(read_u32(p + 28));
	header.colors_used = read_u32(p + 32);
	header.colors_important = read_u32(p + 36);
	return header;
}

bool dimension_is_valid(int64_t n)
{
	return n >= WINDOWS_BITMAP_DIMENSION_UNIT && n <= MAXIMUM_WINDOWS_BITMAP_DIMENSION &&
		n % WINDOWS_BITMAP_DIMENSION_UNIT == 0;
}

bool header_size_is_known(uint32_t size)
{
	return size == WINDOWS_BITMAP_INFO_HEADER_SIZE || size == WINDOWS_BITMAP_V4_HEADER_SIZE ||
		size == WINDOWS_BITMAP_V5_HEADER_SIZE;
}
} // namespace

windows_bitmap_status parse_windows_bitmap(const uint8_t *bytes, size_t size, windows_bitmap_image *image)
{
	*image = windows_bitmap_image{};
	// The extra 4 bytes cover the info header's own size field, which is read before the full
	// header is known to fit.
	if (size < WINDOWS_BITMAP_FILE_HEADER_SIZE + 4 || bytes[0] != 'B' || bytes[1] != 'M')
		return _windows_bitmap_not_a_bitmap;
	uint32_t pixel_offset = read_u32(bytes + 10);
	uint32_t header_size = read_u32(bytes + WINDOWS_BITMAP_FILE_HEADER_SIZE);
	if (!header_size_is_known(header_size)) return _windows_bitmap_unsupported;
	if (size < uint64_t(WINDOWS_BITMAP_FILE_HEADER_SIZE) + header_size) return _windows_bitmap_not_a_bitmap;

	windows_bitmap_info_header header = read_info_header(bytes + WINDOWS_BITMAP_FILE_HEADER_SIZE);
	if (header.planes != 1 || header.bit_count != 8 || header.compression != 0 ||
		header.colors_used > WINDOWS_BITMAP_PALETTE_ENTRIES)
		return _windows_bitmap_unsupported;

	// Widened before negating: the smallest 32-bit height has no positive twin.
	int64_t height = header.height < 0 ? -int64_t(header.height) : int64_t(header.height);
	// Stored before the check so that a caller told of bad dimensions can still see them. A height
	// of -2147483648 negates to 2147483648 and is stored as 2147483647.
	image->width = header.width;
	image->height = height > INT32_MAX ? INT32_MAX : int32_t(height);
	if (!dimension_is_valid(header.width) || !dimension_is_valid(height))
	{
		image->pixels.clear();
		return _windows_bitmap_bad_dimensions;
	}

	// A count of zero means a full palette. Larger counts were refused above, which keeps the copy
	// inside image->palette.
	int32_t entries = header.colors_used ? int32_t(header.colors_used) : WINDOWS_BITMAP_PALETTE_ENTRIES;
	uint64_t palette_offset = uint64_t(WINDOWS_BITMAP_FILE_HEADER_SIZE) + header_size;
	uint64_t palette_end = palette_offset + 4 * uint64_t(entries);
	uint64_t pixel_count = uint64_t(header.width) * uint64_t(height);
	// Rows of a multiple of 256 bytes need no padding.
	if (palette_end > size || pixel_offset < palette_end || uint64_t(pixel_offset) + pixel_count > size)
		return _windows_bitmap_damaged;

	image->palette_count = entries;
	std::memcpy(image->palette, bytes + palette_offset, size_t(4 * entries));
	image->pixels.resize(size_t(pixel_count));
	const uint8_t *source = bytes + pixel_offset;
	size_t row_bytes = size_t(header.width);
	bool bottom_up = header.height > 0;
	for (int64_t row = 0; row < height; ++row)
	{
		// A positive height means the file stores its bottom row first: with 256 rows, row 0 comes
		// from stored row 255.
		int64_t stored_row = bottom_up ? height - 1 - row : row;
		std::memcpy(image->pixels.data() + size_t(row) * row_bytes, source + size_t(stored_row) * row_bytes, row_bytes);
	}
	return _windows_bitmap_ok;
}

std::vector<uint8_t> build_windows_bitmap(const windows_bitmap_image &image)
{
	// BMP rows are padded to 4 bytes, so a width divisible by 4 lets rows be written back to back.
	assertion(image.width > 0 && image.height > 0 && image.width % 4 == 0 &&
			image.pixels.size() == size_t(image.width) * size_t(image.height));
	size_t pixel_count = image.pixels.size();
	// The zero fill supplies every field not written below, including compression (none) and
	// colours used (all 256).
	std::vector<uint8_t> bytes(WINDOWS_BITMAP_WRITTEN_PIXEL_OFFSET + pixel_count, 0);
	uint8_t *p = bytes.data();
	p[0] = 'B';
	p[1] = 'M';
	write_u32(p + 2, uint32_t(bytes.size()));
	write_u32(p + 10, WINDOWS_BITMAP_WRITTEN_PIXEL_OFFSET);
	uint8_t *info = p + WINDOWS_BITMAP_FILE_HEADER_SIZE;
	write_u32(info, WINDOWS_BITMAP_INFO_HEADER_SIZE);
	write_u32(info + 4, uint32_t(image.width));
	write_u32(info + 8, uint32_t(image.height));
	write_u16(info + 12, 1);
	write_u16(info + 14, 8);
	// The whole palette is written whatever palette_count says, matching the zero colour count.
	std::memcpy(info + WINDOWS_BITMAP_INFO_HEADER_SIZE, image.palette, sizeof(image.palette));
	uint8_t *pixels = p + WINDOWS_BITMAP_WRITTEN_PIXEL_OFFSET;
	size_t row_bytes = size_t(image.width);
	// The height was written as positive, so rows must go in bottom first.
	for (int32_t row = 0; row < image.height; ++row)
		std::memcpy(pixels + size_t(image.height - 1 - row) * row_bytes, image.pixels.data() + size_t(row) * row_bytes,
			row_bytes);
	return bytes;
}

void set_windows_bitmap_gray_ramp(windows_bitmap_image *image)
{
	image->palette_count = WINDOWS_BITMAP_PALETTE_ENTRIES;
	for (int32_t i = 0; i < WINDOWS_BITMAP_PALETTE_ENTRIES; ++i)
		image->palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i), 0};
}
