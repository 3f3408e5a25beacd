/*
 * Builds, loads, writes, unpacks and recolours bitmaps whose record is followed by a table of row
 * offsets and, unless the pixels are external, by the pixels. Rows are either plain, a fixed
 * bytes_per_row apart, or span-encoded, holding a header, the opaque runs and their pixels only,
 * so that a row is found by walking the rows before it. Loading has a fixed order: swap the
 * header, check it against the stored size, check and swap the pixels, build the row table, set
 * the hardware sizes; write_stored_bitmap goes the opposite way and swaps the header last. Damaged
 * stored data is refused with an error and null, while broken arguments trip assertions. Colour
 * tables are loaded by the same pattern, and the closest-colour search serves the remapping of
 * 8-bit bitmaps.
 */
#include "engine/graphics/bitmaps.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include "cseries/memory.h"
#include "engine/errors/error_manager.h"

// The stored record: nine 16-bit fields, then the run-time bytes and the first
// table slot, taken as they are.
const bs_data bitmap_definition_bs_data[] = {
	_bs_array_start, 1, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, 30, 4, _bs_array_end};
// Headers and spans have separate descriptions because the number of spans is known only once the
// header is in memory order.
const bs_data bitmap_span_header_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, _bs_array_end};
const bs_data bitmap_span_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, _bs_array_end};
const bs_data color_table_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, _4byte, 20, _bs_array_start,
	MAXIMUM_COLORS_PER_TABLE, _2byte, _2byte, _2byte, _2byte, _bs_array_end, _bs_array_end};

// The 32 header bytes alone, for tables stored with fewer colours than MAXIMUM_COLORS_PER_TABLE;
// the full description above would swap past the end of their data.
const bs_data color_table_header_bs_data[] = {_bs_array_start, 1, _4byte, _4byte, _4byte, 20, _bs_array_end};
const bs_data rgb_color_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, _2byte, _2byte, _bs_array_end};

namespace
{

// Bytes per pixel by encoding; 0 marks the encodings that neither the constructors nor the loader
// accept.
const int16_t encoding_byte_depths[NUMBER_OF_BITMAP_ENCODINGS] = {2, 2, 4, 2, 1, 0, 0, 0, 0};

enum
{
	COLOR_TABLE_HEADER_SIZE = 32,
	// Compared with a whole 16-bit buffer pixel, so it means index 0 and alpha 0 together.
	TRANSPARENT_PIXEL = 0
};

// The upshift turns pixels into bytes: 64 pixels of depth 2 take 64 << 1 = 128 bytes. A depth of 0
// halts, and check_new_bitmap_arguments relies on that.
int16_t pixel_upshift_for_byte_depth(int32_t byte_depth)
{
	switch (byte_depth)
	{
	case 1: return 0;
	case 2: return 1;
	case 4: return 2;
	}
	vhalt(nullptr);
}

// A span row's size: header, spans and pixels, rounded up to even.
int32_t span_row_size(int32_t span_count, int32_t pixel_count, int32_t pixel_upshift)
{
	// With 4-byte headers and spans, two spans and five 8-bit pixels take 4 + 8 + 5 = 17 bytes,
	// rounded to 18. The rounding keeps the 16-bit fields of the next row at an even offset.
	// Loading, table building and writing must all use this one size, or their row offsets drift
	// apart.
	int32_t size = int32_t(sizeof(bitmap_span_header)) + int32_t(sizeof(bitmap_span)) * span_count +
		(pixel_count << pixel_upshift);
	return (size + 1) & ~1;
}

// Copies the header out of the raw bytes, which must already be in memory order.
bitmap_span_header read_span_header(const uint8_t *row)
{
	bitmap_span_header header;
	std::memcpy(&header, row, sizeof(header));
	return header;
}

// The index is not checked here; callers keep it below the header's span_count.
bitmap_span read_span(const uint8_t *row, int32_t index)
{
	bitmap_span span;
	std::memcpy(&span, row + sizeof(bitmap_span_header) + sizeof(bitmap_span) * size_t(index), sizeof(span));
	return span;
}

// Whether 1 << bits (bits checked first, so a wild value never shifts) is n.
bool is_power_of_two_with_bits(int32_t n, int32_t bits)
{
	// n = 64 with bits = 6 passes. Zero never does, since the shift gives at least 1, so a bitmap
	// with an empty side cannot carry _power_of_two_flag.
	return bits >= 0 && bits < 31 && (int32_t(1) << bits) == n;
}

// width_bits and height_bits stay zero here, so _power_of_two_flag is not for callers to pass in:
// set_bitmap_hardware_size raises it together with the bits when the sides allow it.
void initialize_bitmap_record(bitmap_definition *bitmap, int16_t width, int16_t height, int16_t bytes_per_row,
	int16_t encoding, uint16_t flags, int16_t byte_depth)
{
	std::memset(bitmap, 0, sizeof(*bitmap));
	bitmap->width = width;
	bitmap->height = height;
	bitmap->bytes_per_row = bytes_per_row;
	bitmap->flags = flags;
	bitmap->logical_bit_depth = int16_t(8 * byte_depth);
	bitmap->encoding = encoding;
	bitmap->pixel_upshift = pixel_upshift_for_byte_depth(byte_depth);
}

// Checks shared by the two constructors; returns the encoding's byte depth.
int16_t check_new_bitmap_arguments(
	int16_t width, int16_t height, int16_t bytes_per_row, int16_t encoding, uint16_t flags)
{
	int16_t byte_depth = get_bitmap_encoding_byte_depth(encoding);
	vassert(int32_t(width) * byte_depth <= bytes_per_row, "width*byte_depth<=bytes_per_row");
	assertion(width>=0 && height>=0);
	assertion(!(flags&_bitmap_external_pixels_flag));
	// Zeroed span rows are empty rows of one header each.
	assertion(!(flags&_1bit_transparency_encoded_flag) || bytes_per_row>=int16_t(sizeof(bitmap_span_header)));
	// Called only for its halt on an encoding of byte depth 0, so that such a bitmap is stopped
	// before memory is allocated.
	pixel_upshift_for_byte_depth(byte_depth);
	return byte_depth;
}

// The damaged-bitmap report: error 10 naming the broken check.
bool refuse_stored_bitmap(const bitmap_definition *bitmap, const char *check)
{
	report_error_here(_error_data_corrupted, "stored bitmap @%p (#%d x #%d) refused: %s",
		static_cast<const void *>(bitmap), bitmap->width, bitmap->height, check);
	// False, so that a check can report and return in one statement.
	return false;
}

// Every field the rows are walked with, checked against the stored size.
bool stored_bitmap_header_is_valid(const bitmap_definition *bitmap, int32_t stored_size)
{
	// Tested first, because the header size and row sums further down are computed from both
	// sides.
	if (!(bitmap->width >= 0 && bitmap->height >= 0))
		return refuse_stored_bitmap(bitmap, "bitmap->width>=0 && bitmap->height>=0");
	// Must come before the encoding is used as an index into encoding_byte_depths.
	if (!(bitmap->encoding >= 0 && bitmap->encoding < NUMBER_OF_BITMAP_ENCODINGS))
		return refuse_stored_bitmap(bitmap, "encoding>=0 && encoding<NUMBER_OF_BITMAP_ENCODINGS");
	int32_t byte_depth = encoding_byte_depths[bitmap->encoding];
	// Has to be refused before the next check, where pixel_upshift_for_byte_depth would halt on 0
	// instead of reporting damage.
	if (byte_depth == 0) return refuse_stored_bitmap(bitmap, "encoding without addressable pixels");
	// Later walks use the depth and the upshift without looking at the encoding again, so the
	// three must agree: 2-byte pixels need a depth of 16 and an upshift of 1.
	if (bitmap->logical_bit_depth != 8 * byte_depth ||
		bitmap->pixel_upshift != pixel_upshift_for_byte_depth(byte_depth))
		return refuse_stored_bitmap(bitmap, "logical_bit_depth or pixel_upshift does not match the encoding");
	// With this flag set, dispose_bitmap would step back to an owner record in front of the
	// bitmap, which stored data does not have.
	if (bitmap->flags & _bitmap_external_pixels_flag) return refuse_stored_bitmap(bitmap, "memory-only flag set");
	// The four bits are read from bits 8 to 11 of a pixel, which an 8-bit pixel lacks.
	if ((bitmap->flags & (_4bit_light_mask_encoded_flag | _4bit_transparency_encoded_flag)) && byte_depth != 2)
		return refuse_stored_bitmap(bitmap, "4-bit encoding without 16-bit pixels");

	if (bitmap->flags & _power_of_two_flag)
	{
		// build_bitmap_row_table asserts the same relations; testing them here turns damaged data
		// into an error instead of a halt.
		if (!(is_power_of_two_with_bits(bitmap->width, bitmap->width_bits) &&
				is_power_of_two_with_bits(bitmap->height, bitmap->height_bits)))
			return refuse_stored_bitmap(
				bitmap, "(1<<bitmap->width_bits)==bitmap->width && (1<<bitmap->height_bits)==bitmap->height");
		// A 16-bit bitmap 64 wide has 6 + 1 = 7 bits, so its rows must be exactly 128 bytes apart.
		if (!is_power_of_two_with_bits(bitmap->bytes_per_row, bitmap->width_bits + bitmap->pixel_upshift))
			return refuse_stored_bitmap(
				bitmap, "(1<<(bitmap->width_bits+bitmap->pixel_upshift))==bitmap->bytes_per_row");
	}

	// Sizes are summed in 64 bits so that large stored sides cannot wrap round and slip under the
	// stored size.
	int64_t header_size = get_bitmap_header_size(bitmap->height, bitmap->flags);
	int64_t row_bytes = int64_t(bitmap->width) << bitmap->pixel_upshift;
	if (bitmap->flags & _1bit_transparency_encoded_flag)
	{
		// Span rows differ in length, so without a table there is no way to reach row y directly.
		if (bitmap->flags & _no_row_address_table_flag)
			return refuse_stored_bitmap(bitmap, "!(bitmap->flags&_1bit_transparency_encoded_flag)");
		// span_row_size rounds each row up to even; data packed otherwise would be walked at wrong
		// offsets.
		if (!(bitmap->flags & _word_aligned_encoding_flag))
			return refuse_stored_bitmap(bitmap, "bitmap->flags&_word_aligned_encoding_flag");
		if (header_size > stored_size) return refuse_stored_bitmap(bitmap, "row table past the stored size");
		// Only the row table can be judged so far. The rows' lengths are in their own headers,
		// which byte_swap_span_rows checks as it goes.
		return true;
	}

	// Plain rows: each holds its pixels, rows are aligned for their pixels and
	// all of them lie inside the stored bytes.
	if (bitmap->bytes_per_row < row_bytes) return refuse_stored_bitmap(bitmap, "bytes_per_row below the row's pixels");
	if (bitmap->bytes_per_row % byte_depth) return refuse_stored_bitmap(bitmap, "bytes_per_row splits a pixel");
	// After the tests above, only a bitmap of zero width can arrive here with bytes_per_row 0.
	if (byte_depth == 2 && bitmap->bytes_per_row <= 0) return refuse_stored_bitmap(bitmap, "bitmap->bytes_per_row>0");
	// The last row counts with its full bytes_per_row, padding included.
	if (header_size + int64_t(bitmap->height) * bitmap->bytes_per_row > stored_size)
		return refuse_stored_bitmap(bitmap, "pixels past the stored size");
	return true;
}

// Converts and checks the span rows in one walk: each count is converted before
// it is read, and each part of a row is checked against the stored bytes
// before it is touched.
bool byte_swap_span_rows(bitmap_definition *bitmap, int32_t stored_size)
{
	uint8_t *base = bitmap_pixel_base(bitmap);
	// Offsets are counted from the end of the row table. This is not negative, because the header
	// check has already compared the table with the stored size.
	int64_t available = stored_size - int64_t(get_bitmap_header_size(bitmap->height, bitmap->flags));
	int64_t offset = 0;
	for (int32_t y = 0; y < bitmap->height; ++y)
	{
		if (offset + int64_t(sizeof(bitmap_span_header)) > available)
			return refuse_stored_bitmap(bitmap, "span header past the stored size");
		uint8_t *row = base + offset;
		byte_swap_data("span header", row, sizeof(bitmap_span_header), 1, bitmap_span_header_bs_data);
		bitmap_span_header header = read_span_header(row);
		// A negative count would move the end of the spans backwards and defeat the size test
		// below.
		if (header.span_count < 0) return refuse_stored_bitmap(bitmap, "span_header->span_count>=0");
		if (header.pixel_count < 0 || header.pixel_count > bitmap->width)
		{
			report_error_here(_error_data_corrupted, "bitmap @%p span @%p #%d not in [#0,#%d]",
				static_cast<void *>(bitmap), static_cast<void *>(row), header.pixel_count, bitmap->width);
			return false;
		}

		int64_t spans_end =
			offset + int64_t(sizeof(bitmap_span_header)) + int64_t(sizeof(bitmap_span)) * header.span_count;
		// For two spans and five 8-bit pixels at offset 0, the spans end at 12 and the pixels at
		// 17. The pad byte that makes the row 18 long is not demanded, so the last row may be
		// stored without it.
		int64_t pixels_end = spans_end + (int64_t(header.pixel_count) << bitmap->pixel_upshift);
		if (pixels_end > available) return refuse_stored_bitmap(bitmap, "span row past the stored size");
		if (header.span_count > 0)
			byte_swap_data("encoded span", row + sizeof(bitmap_span_header), sizeof(bitmap_span), header.span_count,
				bitmap_span_bs_data);

		// The spans must lie in the row in order and hold exactly the row's
		// pixels, or a reader of the row leaves it.
		int32_t column = 0, covered = 0;
		for (int32_t i = 0; i < header.span_count; ++i)
		{
			bitmap_span span = read_span(row, i);
			// Starting from column 0 rules out a negative start, and start < end rules out empty
			// spans. Spans may touch, since a start equal to the previous end passes.
			if (!(span.start >= column && span.start < span.end && span.end <= bitmap->width))
				return refuse_stored_bitmap(bitmap, "spans out of order or outside the row");
			covered += span.end - span.start;
			column = span.end;
		}
		// Spans [2,5) and [8,10) cover 3 + 2 = 5 pixels, so pixel_count must be 5. With a smaller
		// count, decompress_row would read past the row's pixels.
		if (covered != header.pixel_count) return refuse_stored_bitmap(bitmap, "spans do not cover the row's pixels");

		// Only 16-bit pixels are converted. write_stored_bitmap follows the same rule, so the two
		// must change together.
		if (bitmap->logical_bit_depth == 16 && header.pixel_count > 0)
			byte_swap_memory("bitmap pixels", row + (spans_end - offset), header.pixel_count, _2byte);
		offset += span_row_size(header.span_count, header.pixel_count, bitmap->pixel_upshift);
	}
	return true;
}

// Widens a pixel without sign. Depths other than 1 and 2 read four bytes, so the caller must have
// ruled out 0. Copying bytewise puts no alignment demand on the pointer.
uint32_t read_pixel(const uint8_t *pixel, int32_t byte_depth)
{
	switch (byte_depth)
	{
	case 1: return *pixel;
	case 2:
	{
		uint16_t value;
		std::memcpy(&value, pixel, sizeof(value));
		return value;
	}
	default:
	{
		uint32_t value;
		std::memcpy(&value, pixel, sizeof(value));
		return value;
	}
	}
}

// One buffer pixel of decompress_bitmap from one bitmap pixel.
struct decompress_context
{
	// May be null; alpha_from_brightness is then false and the table is not read.
	const color_table *table;
	int32_t byte_depth;
	// Bits 8 to 11 of a 16-bit pixel hold a four-bit value that becomes the alpha.
	bool four_bit;
	bool alpha_from_brightness;
	// 0 writes 8-bit indexes; 1 writes 16-bit pixels with alpha in the high byte and the index in
	// the low one.
	int16_t mode;
};

void write_decompressed_pixel(const decompress_context &context, uint8_t *destination, uint32_t value)
{
	// The colour index is the low byte at each pixel depth.
	uint32_t index = value & 0xFF;
	if (context.mode == 0)
	{
		*destination = uint8_t(index);
		return;
	}

	uint32_t alpha;
	if (context.alpha_from_brightness)
	{
		// An index beyond the table's colours keeps alpha 0 instead of reading past them.
		alpha = 0;
		if (int32_t(index) < get_color_table_count(context.table))
		{
			const rgb_color &color = context.table->colors[index];
			// Takes the high byte of the brightest channel: a maximum of 0x8000 gives alpha 128.
			alpha = uint32_t(std::max({color.red, color.green, color.blue})) >> 8;
		}
	}
	else if (context.four_bit)
	{
		// The stored bits run against the alpha: 0 gives 15 × 17 = 255, 5 gives 10 × 17 = 170 and
		// 15 gives 0.
		alpha = (15 - ((value >> 8) & 0xF)) * 17;
	}
	else
	{
		// Without another source of alpha, index 0 is transparent and the other indexes are
		// opaque.
		alpha = index ? 255 : 0;
	}
	// Alpha 255 and index 7 make 0xFF07.
	uint16_t pixel = uint16_t((alpha << 8) | index);
	std::memcpy(destination, &pixel, sizeof(pixel));
}

// Writes one bitmap row (width pixels, transparent outside the spans).
void decompress_row(const decompress_context &context, const bitmap_definition *bitmap, int32_t y, uint8_t *destination)
{
	int32_t pixel_size = context.mode == 0 ? 1 : 2;
	const uint8_t *row = bitmap_row_address(bitmap, y);
	if (!(bitmap->flags & _1bit_transparency_encoded_flag))
	{
		for (int32_t x = 0; x < bitmap->width; ++x)
			write_decompressed_pixel(
				context, destination + x * pixel_size, read_pixel(row + x * context.byte_depth, context.byte_depth));
		return;
	}

	bitmap_span_header header = read_span_header(row);
	assertion(header.span_count>=0);
	assertion(header.pixel_count>=0 && header.pixel_count<=bitmap->width);
	// The row's pixels follow its last span, packed without the gaps between spans.
	const uint8_t *pixels = row + sizeof(bitmap_span_header) + sizeof(bitmap_span) * size_t(header.span_count);
	// The end of what has been written so far. In a row 12 wide with spans [2,5) and [8,10),
	// columns 0-1, 5-7 and 10-11 are cleared and five pixels are read in succession.
	int32_t column = 0;
	for (int32_t i = 0; i < header.span_count; ++i)
	{
		bitmap_span span = read_span(row, i);
		// A span starting before column would give the memset below a negative length, which as
		// size_t is enormous; one ending past the width would write outside the row.
		if (!(span.start >= column && span.start < span.end && span.end <= bitmap->width && span.end >= 1))
			vhalt(bounded_sprintf(temporary_text, "header @%p index #%d", static_cast<const void *>(row), i));
		std::memset(destination + column * pixel_size, 0, size_t(span.start - column) * pixel_size);
		for (int32_t x = span.start; x < span.end; ++x)
		{
			// The destination is addressed by column, while the source pointer moves on only for
			// pixels that are stored.
			write_decompressed_pixel(context, destination + x * pixel_size, read_pixel(pixels, context.byte_depth));
			pixels += context.byte_depth;
		}
		column = span.end;
	}
	// Clears what lies right of the last span, or the whole row when it has no spans.
	std::memset(destination + column * pixel_size, 0, size_t(bitmap->width - column) * pixel_size);
}

// x counts pixels and bytes_per_row counts bytes. The copy lets the buffer lie at an odd address.
uint16_t read_buffer_pixel(const uint8_t *buffer, int32_t bytes_per_row, int32_t x, int32_t y)
{
	uint16_t value;
	std::memcpy(&value, buffer + ptrdiff_t(y) * bytes_per_row + 2 * x, sizeof(value));
	return value;
}

// Every transparent pixel takes the index (alpha 0) of its first nonzero
// neighbour, right, down, left, up, wrapping at the edges; the walk is in row
// order, so pixels filled earlier count. Rows are `bytes_per_row` apart, so
// bytes past each row's pixels are never looked at.
void bleed_transparent_pixels(uint8_t *buffer, int32_t width, int32_t rows, int32_t bytes_per_row)
{
	for (int32_t y = 0; y < rows; ++y)
	{
		for (int32_t x = 0; x < width; ++x)
		{
			// The whole value is compared, so a pixel already given an index with alpha 0 is left
			// alone and can serve as a neighbour for later ones.
			if (read_buffer_pixel(buffer, bytes_per_row, x, y) != TRANSPARENT_PIXEL) continue;
			// Adding the size before subtracting 1 keeps the remainder from going negative: x = 0
			// in a width of 8 gives (0 + 8 - 1) % 8 = 7.
			const int32_t neighbours[4][2] = {
				{(x + 1) % width, y}, {x, (y + 1) % rows}, {(x + width - 1) % width, y}, {x, (y + rows - 1) % rows}};
			for (const auto &neighbour : neighbours)
			{
				uint16_t value = read_buffer_pixel(buffer, bytes_per_row, neighbour[0], neighbour[1]);
				if (value == TRANSPARENT_PIXEL) continue;
				// Dropping the high byte turns a neighbour of 0xFF07 into 0x0007: the pixel gets
				// its colour index but stays invisible.
				uint16_t filled = uint16_t(value & 0xFF);
				std::memcpy(buffer + ptrdiff_t(y) * bytes_per_row + 2 * x, &filled, sizeof(filled));
				break;
			}
		}
	}
}

// Expects a fraction from 0 to 1 and cuts rather than rounds: 0.5 gives 32767.
uint16_t truncate_channel(float fraction)
{
	return uint16_t(int32_t(fraction * 65535.0f));
}
}

// Can return 0, for encodings without addressable pixels; a caller that goes on to read pixels has
// to exclude that.
int16_t get_bitmap_encoding_byte_depth(int16_t encoding)
{
	assertion(encoding>=0 && encoding<NUMBER_OF_BITMAP_ENCODINGS);
	return encoding_byte_depths[encoding];
}

// Returns a zeroed bitmap with table and pixels in one block, or null when the allocation fails.
// dispose_bitmap frees the whole block.
bitmap_definition *new_bitmap(int16_t width, int16_t height, int16_t bytes_per_row, int16_t encoding, uint16_t flags)
{
	int16_t byte_depth = check_new_bitmap_arguments(width, height, bytes_per_row, encoding, flags);
	// A table of no rows is shorter than the record; the block always holds
	// the whole record.
	int32_t header_size = std::max<int32_t>(get_bitmap_header_size(height, flags), BITMAP_DEFINITION_SIZE);
	int64_t size = header_size + int64_t(height) * bytes_per_row;
	assertion(size<=INT32_MAX);

	void *block = new_checked_pointer_here(int32_t(size));
	if (!block) return nullptr;
	// The pixels must be zero before the row table is built: for span-encoded bitmaps the build
	// reads row headers from them.
	std::memset(block, 0, size_t(size));

	bitmap_definition *bitmap = static_cast<bitmap_definition *>(block);
	initialize_bitmap_record(bitmap, width, height, bytes_per_row, encoding, flags, byte_depth);
	build_bitmap_row_table(bitmap);
	set_bitmap_hardware_size(bitmap);
	return bitmap;
}

// The returned bitmap lies inside a larger external_pixels_bitmap block, so it must be freed
// through dispose_bitmap and not by its own address. The pixels remain the caller's.
bitmap_definition *new_external_pixels_bitmap(
	int16_t width, int16_t height, int16_t bytes_per_row, int16_t encoding, uint16_t flags, void *pixels)
{
	int16_t byte_depth = check_new_bitmap_arguments(width, height, bytes_per_row, encoding, flags);
	int32_t size = int32_t(offsetof(external_pixels_bitmap, bitmap)) +
		std::max<int32_t>(get_bitmap_header_size(height, flags), BITMAP_DEFINITION_SIZE);

	void *block = new_checked_pointer_here(size);
	if (!block) return nullptr;
	std::memset(block, 0, size_t(size));

	external_pixels_bitmap *owner = static_cast<external_pixels_bitmap *>(block);
	bitmap_definition *bitmap = &owner->bitmap;
	initialize_bitmap_record(
		bitmap, width, height, bytes_per_row, encoding, uint16_t(flags | _bitmap_external_pixels_flag), byte_depth);
	// Needs the record filled in first: it asserts the external flag, checks alignment by
	// pixel_upshift and builds the row table.
	set_bitmap_external_pixels(bitmap, pixels);
	set_bitmap_hardware_size(bitmap);
	return bitmap;
}

// Can be called again to move the bitmap to another buffer of the same layout. The table is
// rebuilt each time, because span rows can have other lengths in the new pixels; their headers
// must be in place before the call.
void set_bitmap_external_pixels(bitmap_definition *bitmap, void *pixels)
{
	// The flag is the evidence that an owner record surrounds this bitmap. Without one, stepping
	// back below would write in front of the block.
	assertion(bitmap->flags&_bitmap_external_pixels_flag);
	assertion(pixels);
	// Rows are read as whole pixels.
	assertion(reinterpret_cast<uintptr_t>(pixels) % (1u << bitmap->pixel_upshift) == 0);
	external_pixels_bitmap *owner = reinterpret_cast<external_pixels_bitmap *>(
		reinterpret_cast<uint8_t *>(bitmap) - offsetof(external_pixels_bitmap, bitmap));
	owner->pixels = static_cast<uint8_t *>(pixels);
	// Without a row table the build returns before writing a slot, so the first one is cleared
	// here.
	bitmap_row_table(bitmap)[0] = 0;
	build_bitmap_row_table(bitmap);
}

// Accepts null. External pixels are not freed; only the block with the owner record and the row
// table is.
void dispose_bitmap(bitmap_definition *bitmap)
{
	if (!bitmap) return;
	void *block = bitmap;
	if (bitmap->flags & _bitmap_external_pixels_flag)
		block = reinterpret_cast<uint8_t *>(bitmap) - offsetof(external_pixels_bitmap, bitmap);
	dispose_checked_pointer_here(block);
}

// Fills the table with offsets from the pixel base. It asserts instead of reporting, so stored
// data must have passed byte_swap_bitmap_pixels first.
void build_bitmap_row_table(bitmap_definition *bitmap)
{
	assertion(bitmap->width>=0 && bitmap->height>=0);
	if (bitmap->flags & _power_of_two_flag)
	{
		vassert(is_power_of_two_with_bits(bitmap->width, bitmap->width_bits) &&
				is_power_of_two_with_bits(bitmap->height, bitmap->height_bits),
			"(1<<bitmap->width_bits)==bitmap->width && (1<<bitmap->height_bits)==bitmap->height");
		vassert(is_power_of_two_with_bits(bitmap->bytes_per_row, bitmap->width_bits + bitmap->pixel_upshift),
			"(1<<(bitmap->width_bits+bitmap->pixel_upshift))==bitmap->bytes_per_row");
	}

	if (bitmap->flags & _no_row_address_table_flag)
	{
		// Without a table, rows can only be found by multiplying y with bytes_per_row, which does
		// not work for span rows of varying length.
		assertion(!(bitmap->flags&_1bit_transparency_encoded_flag));
		assertion(bitmap->bytes_per_row>=0);
		return;
	}

	uint32_t *table = bitmap_row_table(bitmap);
	if (bitmap->flags & _1bit_transparency_encoded_flag)
	{
		vassert(bitmap->flags & _word_aligned_encoding_flag, "bitmap->flags&_word_aligned_encoding_flag");
		const uint8_t *base = bitmap_pixel_base(bitmap);
		uint32_t offset = 0;
		for (int32_t y = 0; y < bitmap->height; ++y)
		{
			// Each header tells where the next row starts: rows of 18 and 4 bytes put the first
			// three rows at 0, 18 and 22. The counts are checked before they move the offset.
			bitmap_span_header header = read_span_header(base + offset);
			vassert(header.span_count >= 0, "header->span_count>=0");
			vassert(header.pixel_count >= 0 && header.pixel_count <= bitmap->width,
				"header->pixel_count>=0 && header->pixel_count<=bitmap->width");
			table[y] = offset;
			offset += uint32_t(span_row_size(header.span_count, header.pixel_count, bitmap->pixel_upshift));
		}
		return;
	}

	assertion(bitmap->bytes_per_row>=0);
	for (int32_t y = 0; y < bitmap->height; ++y) table[y] = uint32_t(y) * uint32_t(bitmap->bytes_per_row);
}

void set_bitmap_hardware_size(bitmap_definition *bitmap)
{
	// The index is a true logarithm only for a power of two, which the test below finds by
	// shifting back: 96 gives 6, and 1 << 6 = 64 is not 96.
	int16_t width_bits = highest_bit_index(bitmap->width);
	int16_t height_bits = highest_bit_index(bitmap->height);
	// Texel addressing by shifts also needs rows packed end to end: a square
	// view into a wider surface is not a power-of-two bitmap (and marking it
	// so would fail the row table's check when the view is rebuilt).
	if (!(bitmap->flags & _1bit_transparency_encoded_flag) && bitmap->width == (1 << width_bits) &&
		bitmap->height == (1 << height_bits) && bitmap->bytes_per_row == (bitmap->width << bitmap->pixel_upshift))
	{
		// The flag and both bit counts change together, because build_bitmap_row_table checks one
		// against the others.
		bitmap->flags |= _power_of_two_flag;
		bitmap->width_bits = width_bits;
		bitmap->height_bits = height_bits;
	}
	else
	{
		// The flag goes with the bits: left set over zero bits, a span-encoded
		// bitmap stored with it would be written back in a form that no
		// longer loads.
		bitmap->flags &= uint16_t(~_power_of_two_flag);
		bitmap->width_bits = 0;
		bitmap->height_bits = 0;
	}

	// A side above 16,384 has a hardware size of 32,768, which the signed
	// field holds as its bit pattern.
	int32_t hardware_width = next_power_of_two(bitmap->width);
	int32_t hardware_height = next_power_of_two(bitmap->height);
	bitmap->hardware_width = int16_t(uint16_t(hardware_width));
	bitmap->hardware_height = int16_t(uint16_t(hardware_height));
	// Taken from the 32-bit values: 32,768 read back from the signed field would be negative, and
	// highest_bit_index would answer 0 instead of 15.
	bitmap->hardware_width_bits = highest_bit_index(hardware_width);
	bitmap->hardware_height_bits = highest_bit_index(hardware_height);
	// Whatever these held is dropped, so this must run before anything hardware-side is attached
	// to the bitmap.
	bitmap->hardware_data = 0;
	bitmap->hardware_image = 0;
	vassert(uint16_t(bitmap->hardware_width) == (1 << bitmap->hardware_width_bits),
		"bitmap->hardware_width==(1<<bitmap->hardware_width_bits)");
	vassert(uint16_t(bitmap->hardware_height) == (1 << bitmap->hardware_height_bits),
		"bitmap->hardware_height==(1<<bitmap->hardware_height_bits)");
}

// The same swap serves both directions. Loading does it first and storing does it last, since the
// fields are usable only in memory order.
void byte_swap_bitmap_header(bitmap_definition *bitmap)
{
	byte_swap_data("bitmap data", bitmap, sizeof(bitmap_definition), 1, bitmap_definition_bs_data);
}

// The header must already be in memory order. After a false return some span rows may have been
// converted and others not, so the data cannot be used or tried again.
bool byte_swap_bitmap_pixels(bitmap_definition *bitmap, int32_t stored_size)
{
	if (!stored_bitmap_header_is_valid(bitmap, stored_size)) return false;
	if (bitmap->flags & _1bit_transparency_encoded_flag) return byte_swap_span_rows(bitmap, stored_size);
	if (bitmap->logical_bit_depth != 16 || bitmap->width == 0) return true;

	uint8_t *row = bitmap_pixel_base(bitmap);
	// Steps by bytes_per_row but converts only width pixels; padding at the row's end keeps its
	// bytes.
	for (int32_t y = 0; y < bitmap->height; ++y, row += bitmap->bytes_per_row)
		byte_swap_memory("bitmap pixels", row, bitmap->width, _2byte);
	return true;
}

// Works in place and returns data itself, so the bitmap lives as long as that memory. A second
// call on the same bytes would swap them back and misread them.
bitmap_definition *prepare_stored_bitmap(void *data, int32_t size)
{
	// The size is checked before the header swap touches the record.
	if (!data || size < BITMAP_DEFINITION_SIZE)
	{
		report_error_here(
			_error_data_corrupted, "stored bitmap @%p of #%d bytes is shorter than its header", data, size);
		return nullptr;
	}
	if (reinterpret_cast<uintptr_t>(data) % alignof(bitmap_definition))
	{
		report_error_here(_error_data_corrupted, "stored bitmap @%p is not aligned", data);
		return nullptr;
	}

	bitmap_definition *bitmap = static_cast<bitmap_definition *>(data);
	byte_swap_bitmap_header(bitmap);
	if (!byte_swap_bitmap_pixels(bitmap, size)) return nullptr;
	// The stored slot is a placeholder; without a table it becomes the offset
	// of the first row.
	bitmap_row_table(bitmap)[0] = 0;
	build_bitmap_row_table(bitmap);
	// Decides the power-of-two flag and bits afresh, so a bitmap stored without them gains them
	// when its sides and rows qualify.
	set_bitmap_hardware_size(bitmap);
	return bitmap;
}

int32_t get_stored_bitmap_size(const bitmap_definition *bitmap)
{
	// The external flag is removed just as write_stored_bitmap does, so that both compute the
	// header size of the stored form.
	uint16_t flags = uint16_t(bitmap->flags & ~_bitmap_external_pixels_flag);
	int64_t size = std::max<int32_t>(get_bitmap_header_size(bitmap->height, flags), BITMAP_DEFINITION_SIZE);
	if (bitmap->flags & _1bit_transparency_encoded_flag)
	{
		for (int32_t y = 0; y < bitmap->height; ++y)
		{
			// Rows are reached through the row table, which must therefore be built before the
			// size is asked for.
			bitmap_span_header header = read_span_header(bitmap_row_address(bitmap, y));
			size += span_row_size(header.span_count, header.pixel_count, bitmap->pixel_upshift);
		}
	}
	else
	{
		size += int64_t(bitmap->height) * bitmap->bytes_per_row;
	}
	// The sum is kept in 64 bits and checked before it is narrowed for the return.
	assertion(size<=INT32_MAX);
	return int32_t(size);
}

// Returns the bytes written, or 0 with the buffer untouched when it is too small. The source
// bitmap is not changed.
int32_t write_stored_bitmap(const bitmap_definition *bitmap, void *buffer, int32_t buffer_size)
{
	int32_t size = get_stored_bitmap_size(bitmap);
	if (size > buffer_size) return 0;
	// The row table slots, row padding and pad bytes are not written below, so this is what makes
	// them zero in the output.
	std::memset(buffer, 0, size_t(size));

	bitmap_definition *stored = static_cast<bitmap_definition *>(buffer);
	// Copying stops before hardware_data, which leaves the run-time fields from there on zero in
	// the stored record.
	std::memcpy(stored, bitmap, offsetof(bitmap_definition, hardware_data));
	stored->flags = uint16_t(bitmap->flags & ~_bitmap_external_pixels_flag);
	uint8_t *destination = static_cast<uint8_t *>(buffer) + get_bitmap_header_size(stored->height, stored->flags);
	bool swap_pixels = bitmap->logical_bit_depth == 16;

	// Counts are read before their bytes are converted.
	for (int32_t y = 0; y < bitmap->height; ++y)
	{
		const uint8_t *row = bitmap_row_address(bitmap, y);
		if (bitmap->flags & _1bit_transparency_encoded_flag)
		{
			// Read from the source row, which stays in memory order while the copy is being
			// swapped.
			bitmap_span_header header = read_span_header(row);
			int32_t row_size = span_row_size(header.span_count, header.pixel_count, bitmap->pixel_upshift);
			int32_t spans_size = int32_t(sizeof(bitmap_span)) * header.span_count;
			// The pad byte is written as zero, never read: a loaded bitmap's
			// last row may lack it.
			int32_t stored_size =
				int32_t(sizeof(bitmap_span_header)) + spans_size + (header.pixel_count << bitmap->pixel_upshift);
			std::memcpy(destination, row, size_t(stored_size));
			byte_swap_data("span header", destination, sizeof(bitmap_span_header), 1, bitmap_span_header_bs_data);
			if (header.span_count > 0)
				byte_swap_data("encoded span", destination + sizeof(bitmap_span_header), sizeof(bitmap_span),
					header.span_count, bitmap_span_bs_data);
			if (swap_pixels && header.pixel_count > 0)
				byte_swap_memory(
					"bitmap pixels", destination + sizeof(bitmap_span_header) + spans_size, header.pixel_count, _2byte);
			destination += row_size;
		}
		else
		{
			// Copies the pixels only; the rest of bytes_per_row stays zero, whatever the source
			// has there.
			std::memcpy(destination, row, size_t(bitmap->width) << bitmap->pixel_upshift);
			if (swap_pixels && bitmap->width > 0) byte_swap_memory("bitmap pixels", destination, bitmap->width, _2byte);
			destination += bitmap->bytes_per_row;
		}
	}
	// Swapped only now, because the stored height and flags were needed in memory order to place
	// the first row.
	byte_swap_bitmap_header(stored);
	return size;
}

// Unpacks into buffer_rows rows. A bitmap with more rows is cut off at the bottom and missing rows
// are cleared, but a bitmap wider than the buffer's row halts.
void decompress_bitmap(const color_table *table, const bitmap_definition *bitmap, void *buffer, int32_t buffer_width,
	int32_t buffer_rows, int32_t buffer_bytes_per_row, int16_t mode)
{
	assertion(mode==0 || mode==1);
	assertion(buffer_width>=0 && buffer_rows>=0);
	int32_t pixel_size = mode == 0 ? 1 : 2;
	// The width is measured against the bytes of a row, not against buffer_width, since
	// decompress_row writes the full bitmap width.
	if (buffer_bytes_per_row - bitmap->width * pixel_size < 0)
		vhalt(bounded_sprintf(temporary_text, "(#%d,#%d) won't fit in #%d bytes per row", bitmap->width, pixel_size,
			buffer_bytes_per_row));
	// The bleed walks buffer_width pixels of every row.
	int32_t slop = buffer_bytes_per_row - buffer_width * pixel_size;
	assertion(slop>=0);

	decompress_context context;
	context.table = table;
	context.byte_depth = get_bitmap_encoding_byte_depth(bitmap->encoding);
	assertion(context.byte_depth==1 || context.byte_depth==2 || context.byte_depth==4);
	context.four_bit =
		context.byte_depth == 2 && (bitmap->flags & (_4bit_light_mask_encoded_flag | _4bit_transparency_encoded_flag));
	// Needs a table to look brightness up in; with null the alpha comes from the four bits or the
	// index.
	context.alpha_from_brightness = table && (bitmap->flags & _bitmap_alpha_from_brightness_flag);
	context.mode = mode;

	uint8_t *destination = static_cast<uint8_t *>(buffer);
	for (int32_t y = 0; y < buffer_rows; ++y, destination += buffer_bytes_per_row)
	{
		int32_t written = 0;
		if (y < bitmap->height)
		{
			decompress_row(context, bitmap, y, destination);
			written = bitmap->width * pixel_size;
		}
		// Clears from the last written pixel to the end of the row, or the whole row below the
		// bitmap.
		std::memset(destination + written, 0, size_t(buffer_bytes_per_row - written));
	}

	// Runs after the last row is written, because it looks at the row below and wraps from the
	// first row to the last. It reads 16-bit pixels, hence mode 1 only.
	if (mode == 1 && buffer_width > 0 && buffer_rows > 0)
		bleed_transparent_pixels(static_cast<uint8_t *>(buffer), buffer_width, buffer_rows, buffer_bytes_per_row);
}

void remap_bitmap(bitmap_definition *bitmap, const color_table *source, const color_table *destination)
{
	// Entry 0 stays 0, so transparent pixels remain transparent. Indexes at or past the source's
	// colour count also become 0.
	uint8_t map[MAXIMUM_COLORS_PER_TABLE] = {};
	int32_t source_count = get_color_table_count(source);
	for (int32_t i = 1; i < source_count; ++i)
	{
		int16_t index = find_closest_color(destination, &source->colors[i]);
		// An empty destination has no nearest colour; such pixels become 0.
		map[i] = index == NONE ? 0 : uint8_t(index);
	}

	// Bytes of such bitmaps are not plain palette indexes: span rows mix headers with pixels, and
	// deeper pixels carry more than an index. The bitmap is left unchanged.
	if ((bitmap->flags &
			(_1bit_transparency_encoded_flag | _4bit_light_mask_encoded_flag | _4bit_transparency_encoded_flag |
				_grayscale_bitmap_flag)) ||
		bitmap->logical_bit_depth != 8)
	{
		print_debug_message("remap_bitmap(%p, ...) failed", static_cast<void *>(bitmap));
		return;
	}

	// Maps width pixels of each row, leaving the padding after them alone.
	for (int32_t y = 0; y < bitmap->height; ++y) remap_pixels(bitmap_row_address(bitmap, y), map, bitmap->width);
}

// The table needs an entry for each byte value that occurs in the buffer; no index is checked.
void remap_pixels(uint8_t *buffer, const uint8_t *table, int32_t count)
{
	for (int32_t i = 0; i < count; ++i) buffer[i] = table[buffer[i]];
}

// Also clears the flags, and returns the colour passed in so that the call can stand inside
// another expression.
rgb_color *set_rgb_color(rgb_color *color, uint16_t red, uint16_t green, uint16_t blue)
{
	*color = {red, green, blue, 0};
	return color;
}

hsv_color *set_hsv_color(hsv_color *color, uint16_t hue, uint16_t saturation, uint16_t value)
{
	*color = {hue, saturation, value, 0};
	return color;
}

hsv_color *rgb_to_hsv(const rgb_color *source, hsv_color *destination)
{
	float red = source->red / 65535.0f, green = source->green / 65535.0f, blue = source->blue / 65535.0f;
	float maximum = std::max({red, green, blue});
	float minimum = std::min({red, green, blue});
	float saturation = maximum == 0.0f ? 0.0f : (maximum - minimum) / maximum;
	float hue = 0.0f;
	// A grey has no hue and keeps 0; skipping it also avoids dividing by a delta of zero.
	if (saturation != 0.0f)
	{
		float delta = maximum - minimum;
		float hue6;
		if (red == maximum)
			hue6 = (green - blue) / delta;
		else if (green == maximum)
			hue6 = 2.0f + (blue - red) / delta;
		else
			hue6 = 4.0f + (red - green) / delta;
		// hue6 counts sixths of a turn from red: pure green gives 2, which is stored as 2 / 6 ×
		// 65536 = 21845.
		hue = hue6 / 6.0f;
		// Reds leaning to blue come out negative: full red and blue give -1, so -1/6 becomes 5/6
		// of a turn, stored as 54613.
		if (hue < 0.0f) hue += 1.0f;
	}

	// Read before the first write, like the channels, so that a colour can be converted in its own
	// memory.
	uint16_t flags = source->flags;
	// A hue that rounds up to a whole turn is hue 0.
	destination->hue = uint16_t(uint32_t(int32_t(hue * 65536.0f)) & 0xFFFF);
	destination->saturation = truncate_channel(saturation);
	destination->value = truncate_channel(maximum);
	destination->flags = flags;
	return destination;
}

rgb_color *hsv_to_rgb(const hsv_color *source, rgb_color *destination)
{
	float saturation = source->saturation / 65535.0f;
	float value = source->value / 65535.0f;
	// Dividing by 65536, not 65535, keeps hue6 below 6, so the sector runs from 0 to 5.
	float hue6 = source->hue / 65536.0f * 6.0f;
	float red, green, blue;
	if (saturation == 0.0f)
	{
		red = green = blue = value;
	}
	else
	{
		// Within a sector one channel holds value, one holds the low level p, and the third falls
		// as q or rises as t. Hue 21845 lies in sector 1 with a fraction just under 1: green is
		// full and red nearly down to p.
		int32_t sector = int32_t(std::floor(hue6));
		float fraction = hue6 - float(sector);
		float p = value * (1.0f - saturation);
		float q = value * (1.0f - saturation * fraction);
		float t = value * (1.0f - saturation * (1.0f - fraction));
		switch (sector)
		{
		case 0: red = value, green = t, blue = p; break;
		case 1: red = q, green = value, blue = p; break;
		case 2: red = p, green = value, blue = t; break;
		case 3: red = p, green = q, blue = value; break;
		case 4: red = t, green = p, blue = value; break;
		case 5: red = value, green = p, blue = q; break;
		default: red = green = blue = 0.0f; break;
		}
	}

	// Saved before the destination is written, which again allows both pointers to name the same
	// memory.
	uint16_t flags = source->flags;
	destination->red = truncate_channel(red);
	destination->green = truncate_channel(green);
	destination->blue = truncate_channel(blue);
	destination->flags = flags;
	return destination;
}

// Swaps all MAXIMUM_COLORS_PER_TABLE entries, so the memory must hold a full-sized table; shorter
// stored ones go through prepare_stored_color_table.
void byte_swap_color_table(color_table *table)
{
	byte_swap_data("color table", table, sizeof(color_table), 1, color_table_bs_data);
}

color_table *prepare_stored_color_table(void *data, int32_t size)
{
	if (!data || size < COLOR_TABLE_HEADER_SIZE || reinterpret_cast<uintptr_t>(data) % alignof(color_table))
	{
		report_error_here(_error_data_corrupted, "stored colour table @%p of #%d bytes is damaged", data, size);
		return nullptr;
	}
	// The header goes first because its colour count decides how many entries may be touched.
	byte_swap_data("color table header", data, COLOR_TABLE_HEADER_SIZE, 1, color_table_header_bs_data);
	color_table *table = static_cast<color_table *>(data);
	int32_t count = table->color_count;
	// The count's range is tested before a size is computed from it, and that size must fit the
	// stored bytes before the colours are swapped.
	if (count < 0 || count > MAXIMUM_COLORS_PER_TABLE || get_color_table_size(count) > size)
	{
		report_error_here(
			_error_data_corrupted, "stored colour table @%p has #%d colours in #%d bytes", data, count, size);
		return nullptr;
	}
	if (count > 0) byte_swap_data("rgb color", table->colors, sizeof(rgb_color), count, rgb_color_bs_data);
	return table;
}

// Clamped so that loops over the colours stay inside the array even when the count in memory is
// out of range.
int32_t get_color_table_count(const color_table *table)
{
	return std::clamp<int32_t>(table->color_count, 0, MAXIMUM_COLORS_PER_TABLE);
}

int32_t next_power_of_two(int32_t n)
{
	// Above 1 << 30 the next power would be 1 << 31, which a signed 32-bit result cannot hold.
	assertion(n<=(1<<30));
	if (n <= 1) return 1;
	// Powers of two are returned unchanged: 96 gives 128, and 128 gives 128.
	return int32_t(std::bit_ceil(uint32_t(n)));
}

// Rounds down: 96 gives 6 and 128 gives 7. Zero and negative values give 0, the same as 1, so
// callers must check the size itself.
int16_t highest_bit_index(int32_t n)
{
	if (n <= 1) return 0;
	return int16_t(std::bit_width(uint32_t(n)) - 1);
}

// Returns NONE for an empty table, which callers must handle before using the result as an index.
int16_t find_closest_color(const color_table *table, const rgb_color *color)
{
	int16_t closest = NONE;
	int32_t closest_distance = 0;
	int32_t count = get_color_table_count(table);
	for (int32_t i = 0; i < count; ++i)
	{
		const rgb_color &candidate = table->colors[i];
		// Dropping four bits keeps the sum in 32 bits: a difference reaches at most 4096 in size,
		// and 8 × 4096² = 134,217,728. Full 16-bit differences would overflow when squared.
		int32_t red = (int32_t(color->red) - candidate.red) >> 4;
		int32_t green = (int32_t(color->green) - candidate.green) >> 4;
		int32_t blue = (int32_t(color->blue) - candidate.blue) >> 4;
		// Green differences weigh most and blue ones least.
		int32_t distance = 2 * red * red + 5 * green * green + blue * blue;
		// The NONE test lets the first colour in whatever its distance; after that only a strictly
		// smaller distance wins, so ties go to the lowest index.
		if (closest == NONE || distance < closest_distance)
		{
			closest = int16_t(i);
			closest_distance = distance;
		}
	}
	return closest;
}
