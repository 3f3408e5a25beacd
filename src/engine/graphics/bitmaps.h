// Bitmaps: the one bitmap record of the engine, its pixel encodings, span
// (run-length) rows, row tables, the conversion of a stored bitmap to memory
// order, expansion into a plain buffer for texture upload, and colour tables.
//
// How rows are found (see docs/bitmaps_and_64_bit_records.md): the row table
// holds 32-bit byte offsets from the bitmap's pixel base, never addresses, and
// every routine reaches a row through bitmap_row_address().
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"

enum
{
	_bitmap_encoding_555 = 0,
	_bitmap_encoding_565,
	_bitmap_encoding_32bit,
	_bitmap_encoding_16bit_unused,
	_bitmap_encoding_8bit,
	_bitmap_encoding_glide_screen,
	_bitmap_encoding_rendition_screen,
	_bitmap_encoding_direct3d_screen,
	_bitmap_encoding_unused,
	NUMBER_OF_BITMAP_ENCODINGS
};

enum : uint16_t
{
	_power_of_two_flag = 0x1,
	_bitmap_color_key_transparency_flag = 0x2,
	_1bit_transparency_encoded_flag = 0x4,
	_4bit_light_mask_encoded_flag = 0x8,
	_4bit_transparency_encoded_flag = 0x10,
	_no_row_address_table_flag = 0x20,
	_word_aligned_encoding_flag = 0x40,
	_grayscale_bitmap_flag = 0x80,
	_pixel_doubled_bitmap_flag = 0x100,
	_bitmap_alpha_from_brightness_flag = 0x800,
	_bitmap_examined_by_collection_flag = 0x2000,
	// Memory only, never valid in a stored bitmap: the record sits inside an
	// external_pixels_bitmap and its pixels live in a separate allocation.
	_bitmap_external_pixels_flag = 0x8000
};

enum
{
	NUMBER_OF_BITMAP_FLAGS = 16,
	BITMAP_HEADER_FIXED_SIZE = 48,
	// The stored record: the fixed header and the first row table slot.
	BITMAP_DEFINITION_SIZE = 52,
	MAXIMUM_COLORS_PER_TABLE = 256
};

// The bitmap record, in memory and (big-endian) inside tags. The row table
// starts at `row_offsets` and has `height` slots, or one slot with
// _no_row_address_table_flag; the pixels follow it unless the record is an
// external_pixels_bitmap. Every run-time slot is a 32-bit value: an offset, an
// index or a handle, never an address.
struct bitmap_definition
{
	int16_t width;
	int16_t height;
	int16_t bytes_per_row; // NONE only for bitmaps with a row table
	uint16_t flags;
	int16_t logical_bit_depth;
	int16_t width_bits;
	int16_t height_bits;
	int16_t pixel_upshift;
	int16_t encoding;
	uint8_t reserved[6];

	// Run time from here on (not converted between stored and memory order).
	uint32_t hardware_data; // cleared with the hardware sizes; a hardware back end's handle
	int16_t hardware_width_bits;
	int16_t hardware_height_bits;
	int16_t hardware_height;
	int16_t hardware_width;
	int16_t hardware_origin_left; // hardware screen bitmaps only
	int16_t hardware_origin_top;
	int16_t collection_index; // collection bitmaps only
	int16_t collection_bitmap_index;
	uint32_t hardware_image; // cleared with the hardware sizes; a hardware back end's handle

	// Byte offsets of the rows (span headers when span encoded) from the pixel
	// base; reach them through bitmap_row_address().
	uint32_t row_offsets[1];
};
static_assert(sizeof(bitmap_definition) == BITMAP_DEFINITION_SIZE);
static_assert(offsetof(bitmap_definition, flags) == 6);
static_assert(offsetof(bitmap_definition, encoding) == 16);
static_assert(offsetof(bitmap_definition, reserved) == 18);
static_assert(offsetof(bitmap_definition, hardware_data) == 24);
static_assert(offsetof(bitmap_definition, hardware_width_bits) == 28);
static_assert(offsetof(bitmap_definition, hardware_height) == 32);
static_assert(offsetof(bitmap_definition, hardware_width) == 34);
static_assert(offsetof(bitmap_definition, hardware_origin_left) == 36);
static_assert(offsetof(bitmap_definition, collection_index) == 40);
static_assert(offsetof(bitmap_definition, collection_bitmap_index) == 42);
static_assert(offsetof(bitmap_definition, hardware_image) == 44);
static_assert(offsetof(bitmap_definition, row_offsets) == BITMAP_HEADER_FIXED_SIZE);

// A memory-only record for a bitmap whose pixels belong to someone else (a
// locked surface, a window's pixels, a view into another bitmap): the real
// pointer sits just before the stored record, whose row table follows it.
struct external_pixels_bitmap
{
	uint8_t *pixels;
	bitmap_definition bitmap;
};
static_assert(offsetof(external_pixels_bitmap, bitmap) == sizeof(uint8_t *));

// One span-encoded row starts with this header, then `span_count` spans, then
// `pixel_count` pixels (the spans' pixels one span after the other), padded to
// an even size.
struct bitmap_span_header
{
	int16_t span_count;
	int16_t pixel_count;
};
static_assert(sizeof(bitmap_span_header) == 4);

struct bitmap_span
{
	int16_t start; // first column
	int16_t end; // column after the last
};
static_assert(sizeof(bitmap_span) == 4);

struct rgb_color
{
	uint16_t red;
	uint16_t green;
	uint16_t blue;
	uint16_t flags;
};
static_assert(sizeof(rgb_color) == 8);

struct hsv_color
{
	uint16_t hue; // 65,536 per turn
	uint16_t saturation;
	uint16_t value;
	uint16_t flags;
};
static_assert(sizeof(hsv_color) == 8);

// Also a tag format.
struct color_table
{
	int32_t color_count;
	int32_t unused0;
	int32_t unused1;
	uint8_t reserved[20];
	rgb_color colors[MAXIMUM_COLORS_PER_TABLE];
};
static_assert(sizeof(color_table) == 2080);
static_assert(offsetof(color_table, colors) == 32);

// Byte-swap descriptors of the stored records ("bitmap data" covers the nine
// 16-bit fields and steps over the run-time bytes and the first table slot).
extern const bs_data bitmap_definition_bs_data[14];
extern const bs_data bitmap_span_header_bs_data[5];
extern const bs_data bitmap_span_bs_data[5];
extern const bs_data color_table_bs_data[14];
// A stored colour table may stop after its colours: it is converted as its
// header, then as many colours as it holds.
extern const bs_data color_table_header_bs_data[7];
extern const bs_data rgb_color_bs_data[7];

// Bytes of header before the pixels: the fixed header and the row table (one
// slot without a table).
constexpr int32_t get_bitmap_header_size(int32_t height, uint32_t flags)
{
	return (flags & _no_row_address_table_flag) ? BITMAP_DEFINITION_SIZE
												: BITMAP_HEADER_FIXED_SIZE + 4 * (height > 0 ? height : 0);
}

// Where the row offsets are measured from: just past the header for a bitmap
// that carries its pixels (made by new_bitmap, stored in a tag), the owner's
// pointer for an external_pixels_bitmap.
inline uint8_t *bitmap_pixel_base(const bitmap_definition *bitmap)
{
	if (bitmap->flags & _bitmap_external_pixels_flag)
	{
		const uint8_t *record = reinterpret_cast<const uint8_t *>(bitmap);
		const external_pixels_bitmap *owner =
			reinterpret_cast<const external_pixels_bitmap *>(record - offsetof(external_pixels_bitmap, bitmap));
		return owner->pixels;
	}
	return const_cast<uint8_t *>(reinterpret_cast<const uint8_t *>(bitmap)) +
		get_bitmap_header_size(bitmap->height, bitmap->flags);
}

// The row table as an array (it runs past the record's one declared slot).
inline uint32_t *bitmap_row_table(const bitmap_definition *bitmap)
{
	return reinterpret_cast<uint32_t *>(
		const_cast<uint8_t *>(reinterpret_cast<const uint8_t *>(bitmap)) + offsetof(bitmap_definition, row_offsets));
}

// The one way to reach a row: its first pixel, or its span header when the
// bitmap is span encoded.
inline uint8_t *bitmap_row_address(const bitmap_definition *bitmap, int32_t row)
{
	uint8_t *base = bitmap_pixel_base(bitmap);
	const uint32_t *table = bitmap_row_table(bitmap);
	if (bitmap->flags & _no_row_address_table_flag) return base + table[0] + ptrdiff_t(row) * bitmap->bytes_per_row;
	return base + table[row];
}

int16_t get_bitmap_encoding_byte_depth(int16_t encoding);

// One guarded block holding record, row table and zeroed pixels; NULL when
// memory runs out. Free it with dispose_bitmap (or the guarded allocator).
bitmap_definition *new_bitmap(int16_t width, int16_t height, int16_t bytes_per_row, int16_t encoding, uint16_t flags);
// A record and row table over pixels owned elsewhere, in one guarded block;
// the caller keeps the pixels alive. Free it with dispose_bitmap.
bitmap_definition *new_external_pixels_bitmap(
	int16_t width, int16_t height, int16_t bytes_per_row, int16_t encoding, uint16_t flags, void *pixels);
// Points an external_pixels_bitmap at new pixels (a surface locked again) and
// rebuilds its row table.
void set_bitmap_external_pixels(bitmap_definition *bitmap, void *pixels);
void dispose_bitmap(bitmap_definition *bitmap);

// Checks the record (fatal: these are the program's own bitmaps) and fills the
// row table from the pixels.
void build_bitmap_row_table(bitmap_definition *bitmap);
void set_bitmap_hardware_size(bitmap_definition *bitmap);

// Stored to memory order. The header conversion is unconditional; the pixel
// conversion checks every row against the `stored_size` bytes the bitmap owns
// and refuses a damaged bitmap (error 10, false) without reading past them.
void byte_swap_bitmap_header(bitmap_definition *bitmap);
bool byte_swap_bitmap_pixels(bitmap_definition *bitmap, int32_t stored_size);
// The whole preparation of a bitmap read from a tag, in place: header, checks,
// pixels, row table, hardware sizes. `data` must be 4-byte aligned and hold the
// whole bitmap in `size` bytes. A damaged bitmap is refused with error 10 and
// NULL; nothing outside the `size` bytes is read or written.
bitmap_definition *prepare_stored_bitmap(void *data, int32_t size);

// The stored form of a bitmap (big-endian, table slots and run-time bytes
// zero, pixels right after the header), as collection writers put it in a tag.
int32_t get_stored_bitmap_size(const bitmap_definition *bitmap);
// Writes the stored form into `buffer`; returns the bytes written, or 0 (and
// writes nothing) when they do not fit in `buffer_size`.
int32_t write_stored_bitmap(const bitmap_definition *bitmap, void *buffer, int32_t buffer_size);

// Expands a bitmap into `buffer_rows` rows of `buffer_width` pixels of 1 byte
// (mode 0: colour index) or 2 bytes (mode 1: alpha << 8 | index, then the
// bleed), rows `buffer_bytes_per_row` apart.
void decompress_bitmap(const color_table *table, const bitmap_definition *bitmap, void *buffer, int32_t buffer_width,
	int32_t buffer_rows, int32_t buffer_bytes_per_row, int16_t mode);

void remap_bitmap(bitmap_definition *bitmap, const color_table *source, const color_table *destination);
void remap_pixels(uint8_t *buffer, const uint8_t *table, int32_t count);

rgb_color *set_rgb_color(rgb_color *color, uint16_t red, uint16_t green, uint16_t blue);
hsv_color *set_hsv_color(hsv_color *color, uint16_t hue, uint16_t saturation, uint16_t value);
hsv_color *rgb_to_hsv(const rgb_color *source, hsv_color *destination);
rgb_color *hsv_to_rgb(const hsv_color *source, rgb_color *destination);

void byte_swap_color_table(color_table *table);
// A stored colour table keeps only its `color_count` colours (32 + 8 × count
// bytes). Converts it in place after checking the count (0-256) against
// `size`; a damaged table is refused with error 10 and NULL. Only the stored
// colours may be read from the result.
color_table *prepare_stored_color_table(void *data, int32_t size);
// The colours a routine may walk: the count clamped to 0-256.
int32_t get_color_table_count(const color_table *table);
constexpr int32_t get_color_table_size(int32_t color_count)
{
	return 32 + 8 * color_count;
}

int32_t next_power_of_two(int32_t n);
int16_t highest_bit_index(int32_t n);

// Index of the nearest colour of the table (green weighs most), -1 when empty.
int16_t find_closest_color(const color_table *table, const rgb_color *color);
