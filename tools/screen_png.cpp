/*
 * Builds the whole PNG in memory, then writes it in one call. Pixels become unfiltered RGB rows,
 * the rows a zlib stream, and the stream an IDAT chunk between header and end chunks. Nothing is
 * compressed, so the file is slightly larger than its raw pixels.
 */
#include "screen_png.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "platform/platform_crc.h"

namespace
{
void put_big_endian(std::vector<uint8_t> &bytes, uint32_t value)
{
	for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(uint8_t(value >> shift));
}

void put_chunk(std::vector<uint8_t> &png, const char *type, const std::vector<uint8_t> &data)
{
	put_big_endian(png, uint32_t(data.size()));
	// The CRC covers type and data but not the length, so these two are joined first.
	std::vector<uint8_t> typed(type, type + 4);
	typed.insert(typed.end(), data.begin(), data.end());
	png.insert(png.end(), typed.begin(), typed.end());
	put_big_endian(png, platform_crc32(0, typed.data(), typed.size()));
}

// A zlib stream of stored (uncompressed) deflate blocks.
std::vector<uint8_t> stored_zlib_stream(const std::vector<uint8_t> &raw)
{
	std::vector<uint8_t> stream = {0x78, 0x01};
	size_t position = 0;
	// Runs once even for empty input, since the stream needs a final block.
	do
	{
		// Block lengths are 16-bit: 70000 bytes split into 65535 and 4465.
		const size_t length = std::min<size_t>(raw.size() - position, 65535);
		const bool last = position + length == raw.size();
		stream.push_back(last ? 1 : 0);
		stream.push_back(uint8_t(length));
		stream.push_back(uint8_t(length >> 8));
		// The length's complement follows it, both low byte first, unlike the big-endian Adler-32
		// checksum at the end.
		stream.push_back(uint8_t(~length));
		stream.push_back(uint8_t(~length >> 8));
		stream.insert(stream.end(), raw.begin() + ptrdiff_t(position), raw.begin() + ptrdiff_t(position + length));
		position += length;
	} while (position < raw.size());
	uint32_t a = 1, b = 0;
	for (uint8_t byte : raw)
	{
		a = (a + byte) % 65521;
		b = (b + a) % 65521;
	}
	put_big_endian(stream, b << 16 | a);
	return stream;
}

} // namespace

// The part of a 5-5-5 screen inside `area` as an RGB PNG.
bool write_screen_png(const char *path, const bitmap_definition *screen, const rectangle2d &area)
{
	const int32_t width = rectangle2d_width(&area), height = rectangle2d_height(&area);
	std::vector<uint8_t> raw;
	// The area is not clipped, so it must lie within the screen.
	for (int32_t y = area.top; y < area.bottom; ++y)
	{
		// Each row starts with its filter type, 0 for none.
		raw.push_back(0);
		const auto *row = reinterpret_cast<const uint16_t *>(bitmap_row_address(screen, y));
		for (int32_t x = area.left; x < area.right; ++x)
		{
			const uint16_t pixel = row[x];
			// Scales 0..31 to 0..255, rounding down: 16 gives 131, 31 gives 255.
			for (int shift : {10, 5, 0}) raw.push_back(uint8_t(((pixel >> shift) & 0x1F) * 255 / 31));
		}
	}
	std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
	std::vector<uint8_t> header;
	put_big_endian(header, uint32_t(width));
	put_big_endian(header, uint32_t(height));
	header.insert(header.end(), {8, 2, 0, 0, 0});
	put_chunk(png, "IHDR", header);
	put_chunk(png, "IDAT", stored_zlib_stream(raw));
	put_chunk(png, "IEND", {});
	FILE *file = std::fopen(path, "wb");
	if (!file) return false;
	const bool written = std::fwrite(png.data(), 1, png.size(), file) == png.size();
	// Closing comes first so that it happens even after a short write.
	return std::fclose(file) == 0 && written;
}
