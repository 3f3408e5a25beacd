// 8-bit uncompressed Windows bitmap files: the pictures the editor exchanges
// with image editors (colour, shadow, height, terrain, water level and
// reflection maps, and the picture a new map is made from).
//
// Reading takes the whole file as bytes and checks every field before a pixel
// is touched: the "BM" signature, an information header of 40, 108 or 124
// bytes (image editors on Linux write the longer two), one plane, 8 bits per
// pixel, no compression, at most 256 palette entries, dimensions that are
// multiples of 256 within the map's range of cells, and a pixel offset and
// length that lie inside the file. Rows may be stored bottom-up (positive
// height) or top-down (negative height); the image in memory is always top
// row first. Writing makes the 40-byte form with a 256-entry palette, rows
// bottom-up, as the editor has always written them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum
{
	WINDOWS_BITMAP_FILE_HEADER_SIZE = 14,
	WINDOWS_BITMAP_INFO_HEADER_SIZE = 40,
	WINDOWS_BITMAP_V4_HEADER_SIZE = 108,
	WINDOWS_BITMAP_V5_HEADER_SIZE = 124,
	WINDOWS_BITMAP_PALETTE_ENTRIES = 256,
	// Pictures of the map come in whole submeshes.
	WINDOWS_BITMAP_DIMENSION_UNIT = 256,
	// 8 pixels a cell, and a map's side stays within 32,767 cells.
	MAXIMUM_WINDOWS_BITMAP_DIMENSION = (32767 / 32) * WINDOWS_BITMAP_DIMENSION_UNIT,
	// What the writer puts before the pixels.
	WINDOWS_BITMAP_WRITTEN_PIXEL_OFFSET =
		WINDOWS_BITMAP_FILE_HEADER_SIZE + WINDOWS_BITMAP_INFO_HEADER_SIZE + 4 * WINDOWS_BITMAP_PALETTE_ENTRIES
};

// The information header's first 40 bytes, as stored (little-endian).
struct windows_bitmap_info_header
{
	uint32_t size;
	int32_t width;
	int32_t height; // negative: rows stored top-down
	uint16_t planes;
	uint16_t bit_count;
	uint32_t compression;
	uint32_t image_size;
	int32_t x_pixels_per_meter;
	int32_t y_pixels_per_meter;
	uint32_t colors_used; // 0: all 256
	uint32_t colors_important;
};
static_assert(sizeof(windows_bitmap_info_header) == WINDOWS_BITMAP_INFO_HEADER_SIZE);
static_assert(offsetof(windows_bitmap_info_header, planes) == 12);
static_assert(offsetof(windows_bitmap_info_header, compression) == 16);
static_assert(offsetof(windows_bitmap_info_header, colors_used) == 32);

struct windows_bitmap_color
{
	uint8_t blue, green, red, reserved;
};
static_assert(sizeof(windows_bitmap_color) == 4);

// A picture in memory: `width` x `height` bytes, top row first, and its
// palette (entries past `palette_count` are zero).
struct windows_bitmap_image
{
	int32_t width = 0;
	int32_t height = 0;
	int32_t palette_count = 0;
	windows_bitmap_color palette[WINDOWS_BITMAP_PALETTE_ENTRIES] = {};
	std::vector<uint8_t> pixels;
};

enum windows_bitmap_status
{
	_windows_bitmap_ok,
	_windows_bitmap_not_a_bitmap, // no "BM", or headers cut short
	_windows_bitmap_unsupported, // header size, planes, depth, compression or palette size
	_windows_bitmap_bad_dimensions, // not positive multiples of 256, or too large
	_windows_bitmap_damaged, // pixel offset or pixel bytes outside the file
	NUMBER_OF_WINDOWS_BITMAP_STATUSES
};

// Checks and reads a whole file's bytes. On any status but ok the image is
// left empty, except that width and height are filled once the header has
// been read (for the dimension message).
windows_bitmap_status parse_windows_bitmap(const uint8_t *bytes, size_t size, windows_bitmap_image *image);
// The file's bytes: the 14-byte file header, the 40-byte information header,
// 256 palette entries and the rows bottom-up.
std::vector<uint8_t> build_windows_bitmap(const windows_bitmap_image &image);
// A 256-entry grey ramp (i, i, i, 0).
void set_windows_bitmap_gray_ramp(windows_bitmap_image *image);
