/*
 * Exercises bitmap and colour table handling from two sides: bitmaps created by new_bitmap, and
 * big-endian blocks put together byte by byte and handed to the loaders. A stored block starts in
 * make_stored_header, grows by append_span_row or plain appends, and is then loaded through
 * prepared_bitmap, which keeps the memory alive while the test looks at it. Bad data must give a
 * null result and a pending _error_data_corrupted, whereas a caller's mistake must end the process
 * with code 255. The pending error is shared state that outlives a call, so the fixture and the
 * loops over bad input clear it.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "cseries/cseries.h"
#include "cseries/memory.h"
#include "engine/graphics/bitmaps.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"

namespace
{
// Gives each test an initialized error manager and removes any error it leaves. Some tests end
// with an error pending, as MisalignedStoredBitmapsAreRefused does, while
// SpanRowsAreFoundThroughTheTable expects _error_none after a good load.
class Bitmaps : public testing::Test
{
  protected:
	void SetUp() override
	{
		get_system_version();
		initialize_error_manager("scarwick");
	}
	void TearDown() override
	{
		clear_error();
	}
};

// Stored (big-endian) bitmap bytes written by hand, independent of the
// module's own writer.
struct stored_bytes
{
	std::vector<uint8_t> bytes;

	// Overwrites two bytes, high byte first, and never grows the vector, so offset + 1 must
	// already exist. Values are cut to 16 bits: -1 is stored as FF FF, which is how the damage
	// cases plant negative fields.
	void put16(size_t offset, int32_t value)
	{
		bytes[offset] = uint8_t(uint32_t(value) >> 8);
		bytes[offset + 1] = uint8_t(value);
	}
	void append16(int32_t value)
	{
		// The room has to exist before put16 indexes into it; the new pair is then the last two
		// bytes.
		bytes.resize(bytes.size() + 2);
		put16(bytes.size() - 2, value);
	}
	void append8(uint8_t value)
	{
		bytes.push_back(value);
	}
};

// Filled by position from brace lists, so the order of the members matters to every caller.
// Span-encoded bitmaps pass NONE for bytes_per_row because their rows differ in length. The two
// bit counts stay 0 unless a test stores a power of two claim.
struct stored_header
{
	int16_t width, height, bytes_per_row;
	uint16_t flags;
	int16_t encoding;
	int16_t width_bits = 0, height_bits = 0;
};

// Worked out here rather than asked of get_bitmap_encoding_byte_depth, so that the stored headers
// do not depend on the function under test. Whatever is neither 8-bit nor 32-bit counts as 2
// bytes, which suits only the 16-bit encodings.
int16_t byte_depth_of(int16_t encoding)
{
	return encoding == _bitmap_encoding_8bit ? 1 : encoding == _bitmap_encoding_32bit ? 4 : 2;
}

// The header and a table of placeholder slots (filled with a pattern, since
// the loader must not trust them).
stored_bytes make_stored_header(const stored_header &header)
{
	int16_t depth = byte_depth_of(header.encoding);
	stored_bytes stored;
	stored.bytes.assign(size_t(get_bitmap_header_size(header.height, header.flags)), 0);
	// With no rows the table has no slots, and the size could fall below the full record; the
	// block is widened so that it holds at least BITMAP_DEFINITION_SIZE bytes.
	if (stored.bytes.size() < BITMAP_DEFINITION_SIZE) stored.bytes.resize(BITMAP_DEFINITION_SIZE);
	stored.put16(0, header.width);
	stored.put16(2, header.height);
	stored.put16(4, header.bytes_per_row);
	stored.put16(6, header.flags);
	// Depth is stored in bits, and the upshift at offset 14 is the base-2 logarithm of the bytes
	// per pixel: 1, 2 and 4 bytes give 0, 1 and 2. The loader refuses a header in which either
	// disagrees with the encoding.
	stored.put16(8, 8 * depth);
	stored.put16(10, header.width_bits);
	stored.put16(12, header.height_bits);
	stored.put16(14, depth == 1 ? 0 : depth == 2 ? 1 : 2);
	stored.put16(16, header.encoding);
	for (size_t i = BITMAP_HEADER_FIXED_SIZE; i < stored.bytes.size(); ++i) stored.bytes[i] = 0xA5;
	return stored;
}

struct test_span
{
	int16_t start, end;
};

// One span row of 8-bit or 16-bit pixels, padded to even.
void append_span_row(
	stored_bytes &stored, const std::vector<test_span> &spans, const std::vector<int32_t> &pixels, int16_t depth)
{
	// The start is kept because the padding below depends on the length of this row alone. Both
	// counts come from the vectors as given and are not compared with the spans, so the caller
	// must pass as many pixels as the spans cover.
	size_t start = stored.bytes.size();
	stored.append16(int16_t(spans.size()));
	stored.append16(int16_t(pixels.size()));
	for (const test_span &span : spans)
	{
		stored.append16(span.start);
		stored.append16(span.end);
	}
	for (int32_t pixel : pixels)
	{
		if (depth == 1)
			stored.append8(uint8_t(pixel));
		else
			stored.append16(pixel);
	}
	// Three 8-bit pixels behind one span make 4 + 4 + 3 = 11 bytes, so one zero is added to reach
	// 12. Rows of 16-bit pixels are even already.
	if ((stored.bytes.size() - start) & 1) stored.append8(0);
}

// The two flags go together: a span-encoded bitmap without word alignment is one of the damaged
// cases below.
const uint16_t SPAN_FLAGS = _1bit_transparency_encoded_flag | _word_aligned_encoding_flag;

// An 8-bit, 8 × 3 sprite: row 0 one span (2, 5), row 1 empty, row 2 two spans.
stored_bytes make_stored_sprite(void)
{
	// The header and three table slots take 48 + 4 * 3 = 60 bytes. The rows follow at 60, 72 and
	// 76 with 12, 4 and 16 bytes, 92 in all; the damage cases patch fields by these offsets.
	stored_bytes stored = make_stored_header({8, 3, NONE, SPAN_FLAGS, _bitmap_encoding_8bit});
	append_span_row(stored, {{2, 5}}, {7, 8, 9}, 1);
	append_span_row(stored, {}, {}, 1);
	append_span_row(stored, {{0, 1}, {6, 8}}, {1, 2, 3}, 1);
	return stored;
}

// The bitmap prepared in a heap block of exactly the stored size, so that any
// read or write past it is caught by the address sanitizer.
struct prepared_bitmap
{
	// Owns the memory that bitmap points into, so the bitmap is valid only as long as this object
	// and is not passed to dispose_bitmap. A copy would duplicate the block but keep the pointer
	// into the old one.
	std::vector<uint8_t> block;
	bitmap_definition *bitmap = nullptr;

	// Copies no more than the bytes available but passes on the size as given. An empty block is
	// handed over as a null pointer, so truncation to size 0 tests a null address together with a
	// zero length.
	explicit prepared_bitmap(const std::vector<uint8_t> &bytes, size_t size)
		: block(bytes.begin(), bytes.begin() + ptrdiff_t(std::min(size, bytes.size())))
	{
		block.shrink_to_fit();
		bitmap = prepare_stored_bitmap(block.empty() ? nullptr : block.data(), int32_t(size));
	}
	explicit prepared_bitmap(const std::vector<uint8_t> &bytes) : prepared_bitmap(bytes, bytes.size())
	{
	}
};

// Reads in the machine's own byte order, so a match with the literal shows that the loader has
// converted the big-endian value. Copying through memcpy avoids any demand on the alignment of the
// address.
uint16_t read16(const uint8_t *address)
{
	uint16_t value;
	std::memcpy(&value, address, sizeof(value));
	return value;
}

// Entries beyond the given colours stay zero. The number of colours is not checked here, so it
// must not exceed the capacity of the colors array.
color_table make_color_table(const std::vector<rgb_color> &colors)
{
	color_table table = {};
	table.color_count = int32_t(colors.size());
	for (size_t i = 0; i < colors.size(); ++i) table.colors[i] = colors[i];
	return table;
}
}

TEST_F(Bitmaps, NewBitmapFillsTheRecord)
{
	// The power of two flag needs both sides to be powers of two and the rows to be packed: 16 × 8
	// at 4 bytes has rows of 16 * 4 = 64 bytes and gets bits 4 and 3. Without the flag both bit
	// counts are 0. The hardware sizes are rounded up regardless, so 100 × 30 gives 128 × 32 with
	// bits 7 and 5, and an empty bitmap gives 1 × 1.
	struct
	{
		int16_t width, height, bytes_per_row, encoding;
		uint16_t flags;
		int16_t depth, upshift;
		bool power_of_two;
		int16_t width_bits, height_bits, hardware_width, hardware_width_bits, hardware_height, hardware_height_bits;
	} cases[] = {
		{64, 64, 128, _bitmap_encoding_555, 0, 16, 1, true, 6, 6, 64, 6, 64, 6},
		{100, 30, 100, _bitmap_encoding_8bit, 0, 8, 0, false, 0, 0, 128, 7, 32, 5},
		{16, 8, 64, _bitmap_encoding_32bit, 0, 32, 2, true, 4, 3, 16, 4, 8, 3},
		{5, 3, 12, _bitmap_encoding_565, _no_row_address_table_flag, 16, 1, false, 0, 0, 8, 3, 4, 2},
		{0, 0, 0, _bitmap_encoding_8bit, 0, 8, 0, false, 0, 0, 1, 0, 1, 0},
		// Square, but its rows are not packed: no shift addresses its texels.
		{4, 4, 8, _bitmap_encoding_8bit, 0, 8, 0, false, 0, 0, 4, 2, 4, 2},
	};
	for (const auto &test_case : cases)
	{
		SCOPED_TRACE(testing::Message() << test_case.width << "x" << test_case.height);
		bitmap_definition *bitmap =
			new_bitmap(test_case.width, test_case.height, test_case.bytes_per_row, test_case.encoding, test_case.flags);
		ASSERT_NE(bitmap, nullptr);
		EXPECT_EQ(bitmap->width, test_case.width);
		EXPECT_EQ(bitmap->height, test_case.height);
		EXPECT_EQ(bitmap->bytes_per_row, test_case.bytes_per_row);
		EXPECT_EQ(bitmap->encoding, test_case.encoding);
		EXPECT_EQ(bitmap->logical_bit_depth, test_case.depth);
		EXPECT_EQ(bitmap->pixel_upshift, test_case.upshift);
		EXPECT_EQ(bool(bitmap->flags & _power_of_two_flag), test_case.power_of_two);
		EXPECT_EQ(bitmap->width_bits, test_case.width_bits);
		EXPECT_EQ(bitmap->height_bits, test_case.height_bits);
		EXPECT_EQ(bitmap->hardware_width, test_case.hardware_width);
		EXPECT_EQ(bitmap->hardware_width_bits, test_case.hardware_width_bits);
		EXPECT_EQ(bitmap->hardware_height, test_case.hardware_height);
		EXPECT_EQ(bitmap->hardware_height_bits, test_case.hardware_height_bits);

		// The pixels follow the header; every row is bytes_per_row further and
		// zeroed.
		uint8_t *pixels =
			reinterpret_cast<uint8_t *>(bitmap) + get_bitmap_header_size(test_case.height, test_case.flags);
		EXPECT_EQ(bitmap_pixel_base(bitmap), pixels);
		for (int32_t y = 0; y < test_case.height; ++y)
		{
			// Rows are checked over their full bytes_per_row, slack included. For the 0 × 0 case
			// the loop does not run and only the record and the pixel base are tested.
			uint8_t *row = bitmap_row_address(bitmap, y);
			EXPECT_EQ(row, pixels + y * test_case.bytes_per_row) << "row " << y;
			for (int32_t x = 0; x < test_case.bytes_per_row; ++x) ASSERT_EQ(row[x], 0);
		}
		// The record stays consistent: its table can be rebuilt.
		build_bitmap_row_table(bitmap);
		dispose_bitmap(bitmap);
	}
}

TEST_F(Bitmaps, HeaderSizeAndEncodingDepths)
{
	// Ten rows need 48 + 10 * 4 = 88 bytes. Without a table one slot of 4 bytes still counts,
	// which gives 52.
	EXPECT_EQ(get_bitmap_header_size(10, 0), 88);
	EXPECT_EQ(get_bitmap_header_size(10, _no_row_address_table_flag), 52);
	// The encodings from index 5 on have depth 0, so no pixel size can be derived from them; a
	// stored bitmap with encoding 5 is refused further down.
	const int16_t depths[NUMBER_OF_BITMAP_ENCODINGS] = {2, 2, 4, 2, 1, 0, 0, 0, 0};
	for (int16_t encoding = 0; encoding < NUMBER_OF_BITMAP_ENCODINGS; ++encoding)
		EXPECT_EQ(get_bitmap_encoding_byte_depth(encoding), depths[encoding]) << encoding;
	// EXPECT_EXIT runs the call in a child process, so the exit does not end the test run, and
	// matches the text against what that process writes to stderr.
	EXPECT_EXIT(get_bitmap_encoding_byte_depth(NUMBER_OF_BITMAP_ENCODINGS), testing::ExitedWithCode(255),
		"encoding>=0 && encoding<NUMBER_OF_BITMAP_ENCODINGS");
}

TEST_F(Bitmaps, PowersOfTwo)
{
	// The index is rounded down, so 1025 still gives 10, and 0 gives 0 just as 1 does.
	const int32_t highest[][2] = {{0, 0}, {1, 0}, {2, 1}, {3, 1}, {1024, 10}, {1025, 10}, {32767, 14}};
	for (const auto &pair : highest) EXPECT_EQ(highest_bit_index(pair[0]), pair[1]) << pair[0];
	// Exact powers are returned unchanged and anything below 1 gives 1. The result for 32767 is
	// 32768, which no longer fits in an int16_t, so a caller must keep it in a wider type.
	const int32_t next[][2] = {{-3, 1}, {0, 1}, {1, 1}, {5, 8}, {64, 64}, {65, 128}, {32767, 32768}};
	for (const auto &pair : next) EXPECT_EQ(next_power_of_two(pair[0]), pair[1]) << pair[0];
}

TEST_F(Bitmaps, NewBitmapRefusesRowsTooNarrowForTheWidth)
{
	// Ten pixels of 2 bytes need 20 bytes, one more than the row offers. The pattern is a regular
	// expression, hence the escaped asterisk.
	EXPECT_EXIT(new_bitmap(10, 2, 19, _bitmap_encoding_555, 0), testing::ExitedWithCode(255),
		"width\\*byte_depth<=bytes_per_row");
}

TEST_F(Bitmaps, ExternalPixelsAreReachedThroughTheRowTable)
{
	// Holds 20 rows of 40 pixels, 80 bytes each, twice the 10 rows of the bitmap. The view moved
	// to row 2, column 5 therefore still fits: it ends at column 35 and row 12. The vector owns
	// these pixels and must outlive the bitmap.
	std::vector<uint16_t> surface(2 * 40 * 10);
	bitmap_definition *bitmap = new_external_pixels_bitmap(30, 10, 80, _bitmap_encoding_555, 0, surface.data());
	ASSERT_NE(bitmap, nullptr);
	EXPECT_EQ(bitmap_row_address(bitmap, 3), reinterpret_cast<uint8_t *>(surface.data()) + 3 * 80);

	// A view of the same surface that starts further in (a locked rectangle).
	uint16_t *corner = surface.data() + 40 * 2 + 5;
	// The row table has to follow the new address while the row length of 80 bytes stays, so row 4
	// is expected 320 bytes past the corner.
	set_bitmap_external_pixels(bitmap, corner);
	EXPECT_EQ(bitmap_row_address(bitmap, 0), reinterpret_cast<uint8_t *>(corner));
	EXPECT_EQ(bitmap_row_address(bitmap, 4), reinterpret_cast<uint8_t *>(corner) + 4 * 80);
	dispose_bitmap(bitmap);
}

TEST_F(Bitmaps, SpanRowsAreFoundThroughTheTable)
{
	prepared_bitmap prepared(make_stored_sprite().bytes);
	bitmap_definition *bitmap = prepared.bitmap;
	ASSERT_NE(bitmap, nullptr);
	EXPECT_EQ(get_pending_error(), _error_none);

	// Row 0 stores 4 + 4 + 3 = 11 bytes and occupies 12; row 1 is a bare header.
	uint8_t *base = bitmap_pixel_base(bitmap);
	EXPECT_EQ(base, prepared.block.data() + 48 + 4 * 3);
	EXPECT_EQ(bitmap_row_address(bitmap, 0), base);
	EXPECT_EQ(bitmap_row_address(bitmap, 1), base + 12);
	EXPECT_EQ(bitmap_row_address(bitmap, 2), base + 16);

	bitmap_span_header header;
	std::memcpy(&header, bitmap_row_address(bitmap, 2), sizeof(header));
	EXPECT_EQ(header.span_count, 2);
	EXPECT_EQ(header.pixel_count, 3);
	bitmap_span span;
	// The 8 bytes skipped are the row header (4) and the first span (4), which leads to the second
	// span, 6 to 8.
	std::memcpy(&span, bitmap_row_address(bitmap, 2) + 8, sizeof(span));
	EXPECT_EQ(span.start, 6);
	EXPECT_EQ(span.end, 8);

	// Span-encoded bitmaps are never power of two, whatever their size.
	EXPECT_FALSE(bitmap->flags & _power_of_two_flag);
	EXPECT_EQ(bitmap->width_bits, 0);
	EXPECT_EQ(bitmap->height_bits, 0);
	EXPECT_EQ(bitmap->hardware_width, 8);
	EXPECT_EQ(bitmap->hardware_height, 4);
}

TEST_F(Bitmaps, SpanEncodedBitmapsAreNeverMarkedPowerOfTwo)
{
	// Stored with the flag and matching bits (4 = 1 << 2, 2 = 1 << 1): the flag
	// is dropped with the bits, so the bitmap writes back to a form that loads.
	stored_bytes stored =
		make_stored_header({4, 2, 4, uint16_t(SPAN_FLAGS | _power_of_two_flag), _bitmap_encoding_8bit, 2, 1});
	append_span_row(stored, {{0, 4}}, {1, 2, 3, 4}, 1);
	append_span_row(stored, {{1, 2}}, {5}, 1);
	prepared_bitmap prepared(stored.bytes);
	ASSERT_NE(prepared.bitmap, nullptr);
	EXPECT_FALSE(prepared.bitmap->flags & _power_of_two_flag);
	EXPECT_EQ(prepared.bitmap->width_bits, 0);
	EXPECT_EQ(prepared.bitmap->hardware_width, 4);
	EXPECT_EQ(prepared.bitmap->hardware_height, 2);

	// The written form is loaded again because a leftover flag with zeroed bits would be refused
	// as a false power of two claim.
	std::vector<uint8_t> rewritten(size_t(get_stored_bitmap_size(prepared.bitmap)));
	ASSERT_GT(write_stored_bitmap(prepared.bitmap, rewritten.data(), int32_t(rewritten.size())), 0);
	prepared_bitmap reloaded(rewritten);
	ASSERT_NE(reloaded.bitmap, nullptr);
	// Past the 4-byte row header and the single 4-byte span lies the row's only pixel.
	EXPECT_EQ(bitmap_row_address(reloaded.bitmap, 1)[4 + 4], 5);
}

TEST_F(Bitmaps, StoredPixelsAreConvertedToMemoryOrder)
{
	// A plain 555 bitmap with slack at the end of each row, and a plain 8-bit one.
	stored_bytes plain = make_stored_header({3, 2, 8, 0, _bitmap_encoding_555});
	// Each row takes four values, 8 bytes, although the width is 3; the fourth is slack. Most
	// values have two different bytes, so a missed swap would show.
	for (int32_t value : {0x0102, 0x7C00, 0x001F, 0xEEEE, 0x1234, 0x5678, 0x7FFF, 0xEEEE}) plain.append16(value);
	prepared_bitmap prepared_plain(plain.bytes);
	ASSERT_NE(prepared_plain.bitmap, nullptr);
	const uint8_t *row0 = bitmap_row_address(prepared_plain.bitmap, 0);
	const uint8_t *row1 = bitmap_row_address(prepared_plain.bitmap, 1);
	EXPECT_EQ(read16(row0), 0x0102);
	EXPECT_EQ(read16(row0 + 4), 0x001F);
	EXPECT_EQ(read16(row0 + 6), 0xEEEE); // past the width: left as stored (its bytes are equal)
	EXPECT_EQ(read16(row1), 0x1234);
	EXPECT_EQ(read16(row1 + 4), 0x7FFF);

	stored_bytes bytes8 = make_stored_header({2, 1, 4, _no_row_address_table_flag, _bitmap_encoding_8bit});
	// Single bytes have no order, so they must come through as stored. This block also has no row
	// table, so row 0 must be found from the header alone.
	for (uint8_t value : {0x12, 0x34, 0x56, 0x78}) bytes8.append8(value);
	prepared_bitmap prepared8(bytes8.bytes);
	ASSERT_NE(prepared8.bitmap, nullptr);
	EXPECT_EQ(bitmap_row_address(prepared8.bitmap, 0)[0], 0x12);
	EXPECT_EQ(bitmap_row_address(prepared8.bitmap, 0)[1], 0x34);

	// A 16-bit sprite with 4-bit transparency: header, spans and pixels convert.
	stored_bytes sprite =
		make_stored_header({6, 1, NONE, uint16_t(SPAN_FLAGS | _4bit_transparency_encoded_flag), _bitmap_encoding_555});
	append_span_row(sprite, {{1, 3}, {4, 5}}, {0x0F07, 0x0008, 0x0A09}, 2);
	prepared_bitmap prepared_sprite(sprite.bytes);
	ASSERT_NE(prepared_sprite.bitmap, nullptr);
	const uint8_t *row = bitmap_row_address(prepared_sprite.bitmap, 0);
	// The pixels start after the 4-byte header and two spans, at 12. The first span covers columns
	// 1 and 2, so the pixel of the second span is the third one stored, at 12 + 4 = 16.
	EXPECT_EQ(read16(row + 4 + 8), 0x0F07);
	EXPECT_EQ(read16(row + 4 + 12), 0x0A09);
}

TEST_F(Bitmaps, WrittenBitmapsPrepareToTheSamePixels)
{
	bitmap_definition *source = new_bitmap(5, 4, 12, _bitmap_encoding_565, 0);
	ASSERT_NE(source, nullptr);
	for (int32_t y = 0; y < 4; ++y)
		for (int32_t x = 0; x < 5; ++x)
		{
			// The multiplier is odd, so the 20 products remain distinct even after they wrap at 16
			// bits, and a swapped or shifted pixel cannot go unnoticed.
			uint16_t value = uint16_t(0x1357 * (y * 5 + x + 1));
			std::memcpy(bitmap_row_address(source, y) + 2 * x, &value, 2);
		}

	std::vector<uint8_t> stored(size_t(get_stored_bitmap_size(source)));
	// A buffer one byte too small gives 0 instead of a partial success; with enough room the
	// return value is the number of bytes written.
	EXPECT_EQ(write_stored_bitmap(source, stored.data(), int32_t(stored.size()) - 1), 0);
	ASSERT_EQ(write_stored_bitmap(source, stored.data(), int32_t(stored.size())), int32_t(stored.size()));
	EXPECT_EQ(stored[0], 0); // big-endian width 5
	EXPECT_EQ(stored[1], 5);

	prepared_bitmap prepared(stored);
	ASSERT_NE(prepared.bitmap, nullptr);
	// Only 5 * 2 = 10 of the 12 bytes in a row are pixels, so the slack is not compared.
	for (int32_t y = 0; y < 4; ++y)
		EXPECT_EQ(std::memcmp(bitmap_row_address(prepared.bitmap, y), bitmap_row_address(source, y), 10), 0) << y;
	dispose_bitmap(source);

	// A sprite written back from memory order is the bytes it was read from.
	std::vector<uint8_t> original = make_stored_sprite().bytes;
	prepared_bitmap sprite(original);
	ASSERT_NE(sprite.bitmap, nullptr);
	std::vector<uint8_t> rewritten(original.size());
	ASSERT_EQ(
		write_stored_bitmap(sprite.bitmap, rewritten.data(), int32_t(rewritten.size())), int32_t(original.size()));
	// The comparison covers the span rows from 60 on and, below, the fields up to the encoding,
	// which ends at 18. The bytes between are left out because they include the table slots, which
	// held only a filler pattern in the original.
	EXPECT_EQ(std::vector<uint8_t>(rewritten.begin() + 60, rewritten.end()),
		std::vector<uint8_t>(original.begin() + 60, original.end()));
	EXPECT_EQ(std::vector<uint8_t>(rewritten.begin(), rewritten.begin() + 18),
		std::vector<uint8_t>(original.begin(), original.begin() + 18));

	// The last row's pad byte may be missing from what was read; it is
	// written as zero without being read.
	prepared_bitmap unpadded(original, original.size() - 1);
	ASSERT_NE(unpadded.bitmap, nullptr);
	std::vector<uint8_t> padded(original.size());
	ASSERT_EQ(write_stored_bitmap(unpadded.bitmap, padded.data(), int32_t(padded.size())), int32_t(original.size()));
	EXPECT_EQ(padded.back(), 0);
	EXPECT_EQ(std::vector<uint8_t>(padded.begin() + 60, padded.end()),
		std::vector<uint8_t>(original.begin() + 60, original.end()));
}

// Every way a stored bitmap can lie about itself is refused with error 10,
// without reading or writing outside its bytes.
TEST_F(Bitmaps, DamagedStoredBitmapsAreRefused)
{
	// Each call builds a fresh sprite and alters it, so no case carries the damage of another.
	auto sprite_with = [](std::function<void(stored_bytes &)> damage)
	{
		stored_bytes stored = make_stored_sprite();
		damage(stored);
		return stored.bytes;
	};
	// Within the row, the span count is at +0, the pixel count at +2, the first span's start at +4
	// and its end at +6. Row 2 begins 16 bytes later, so row0 + 16 + 2 is its pixel count.
	const size_t row0 = 48 + 12; // first span row of the sprite
	// Most cases change one field of a good sprite. An end of 2 makes the first span empty because
	// it also starts at 2, and a start of 0 in row 2's second span runs back over the first, which
	// covers 0 to 1. A height of 4 also lengthens the table by a slot, so the rows are looked for
	// at 64 instead of 60. Pixels of 8 bits cannot use 4-bit transparency, whose alpha lies in
	// bits 8-11.
	struct
	{
		const char *name;
		std::vector<uint8_t> bytes;
	} cases[] = {
		{"negative width", sprite_with([](stored_bytes &s) { s.put16(0, -1); })},
		{"negative height", sprite_with([](stored_bytes &s) { s.put16(2, -8); })},
		{"encoding out of range", sprite_with([](stored_bytes &s) { s.put16(16, 9); })},
		{"hardware screen encoding", sprite_with([](stored_bytes &s) { s.put16(16, 5); })},
		{"depth not the encoding's", sprite_with([](stored_bytes &s) { s.put16(8, 16); })},
		{"upshift not the encoding's", sprite_with([](stored_bytes &s) { s.put16(14, 2); })},
		{"memory-only flag",
			sprite_with([](stored_bytes &s) { s.put16(6, SPAN_FLAGS | _bitmap_external_pixels_flag); })},
		{"spans without word alignment",
			sprite_with([](stored_bytes &s) { s.put16(6, _1bit_transparency_encoded_flag); })},
		{"spans without a row table",
			sprite_with([](stored_bytes &s) { s.put16(6, SPAN_FLAGS | _no_row_address_table_flag); })},
		{"4-bit encoding of 8-bit pixels",
			sprite_with([](stored_bytes &s) { s.put16(6, SPAN_FLAGS | _4bit_transparency_encoded_flag); })},
		{"table past the end", sprite_with([](stored_bytes &s) { s.put16(2, 30000); })},
		{"more rows than stored", sprite_with([](stored_bytes &s) { s.put16(2, 4); })},
		{"negative span count", sprite_with([=](stored_bytes &s) { s.put16(row0, -1); })},
		{"huge span count", sprite_with([=](stored_bytes &s) { s.put16(row0, 0x7FFF); })},
		{"pixel count above width", sprite_with([=](stored_bytes &s) { s.put16(row0 + 2, 9); })},
		{"negative pixel count", sprite_with([=](stored_bytes &s) { s.put16(row0 + 2, -3); })},
		{"more pixels than the spans hold", sprite_with([=](stored_bytes &s) { s.put16(row0 + 2, 4); })},
		{"fewer pixels than the spans hold", sprite_with([=](stored_bytes &s) { s.put16(row0 + 16 + 2, 1); })},
		{"span ends past the width", sprite_with([=](stored_bytes &s) { s.put16(row0 + 6, 9); })},
		{"empty span", sprite_with([=](stored_bytes &s) { s.put16(row0 + 6, 2); })},
		{"negative span start", sprite_with([=](stored_bytes &s) { s.put16(row0 + 4, -1); })},
		{"overlapping spans", sprite_with([](stored_bytes &s) { s.put16(48 + 12 + 16 + 4 + 4, 0); })},
		{"plain rows narrower than the width", make_stored_header({10, 2, 8, 0, _bitmap_encoding_8bit}).bytes},
		{"plain 16-bit rows of odd length",
			[]
			{
				// Two pixels fit in 5 bytes and all 2 * 5 = 10 pixel bytes are present, so the odd
				// row length is the only reason left to refuse it.
				stored_bytes s = make_stored_header({2, 2, 5, 0, _bitmap_encoding_555});
				s.bytes.resize(s.bytes.size() + 10);
				return s.bytes;
			}()},
		{"plain pixels past the end",
			[]
			{
				// Four rows of 4 bytes need 16, and one is withheld.
				stored_bytes s = make_stored_header({4, 4, 4, _no_row_address_table_flag, _bitmap_encoding_8bit});
				s.bytes.resize(s.bytes.size() + 15);
				return s.bytes;
			}()},
		{"power of two with wrong bits",
			[]
			{
				// The pixels are complete and the height bits are right, since 4 = 1 << 2; only
				// the width bits of 40 contradict the width.
				stored_bytes s = make_stored_header({4, 4, 4, _power_of_two_flag, _bitmap_encoding_8bit});
				s.put16(10, 40);
				s.put16(12, 2);
				s.bytes.resize(s.bytes.size() + 16);
				return s.bytes;
			}()},
		{"power of two with wrong row length",
			[]
			{
				// Both bit counts are correct and all 32 bytes are there, but rows of 8 bytes for
				// 4 one-byte pixels are not packed, which the flag requires.
				stored_bytes s = make_stored_header({4, 4, 8, _power_of_two_flag, _bitmap_encoding_8bit});
				s.put16(10, 2);
				s.put16(12, 2);
				s.bytes.resize(s.bytes.size() + 32);
				return s.bytes;
			}()},
		{"shorter than a header", std::vector<uint8_t>(51, 0)},
	};
	for (auto &test_case : cases)
	{
		SCOPED_TRACE(test_case.name);
		// Without this, the error of the previous case could satisfy the check on this one.
		clear_error();
		prepared_bitmap prepared(test_case.bytes);
		EXPECT_EQ(prepared.bitmap, nullptr);
		EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	}
}

TEST_F(Bitmaps, TruncatedStoredBitmapsAreRefused)
{
	std::vector<std::vector<uint8_t>> bitmaps = {make_stored_sprite().bytes};
	stored_bytes plain = make_stored_header({3, 3, 6, 0, _bitmap_encoding_555});
	plain.bytes.resize(plain.bytes.size() + 18);
	bitmaps.push_back(plain.bytes);
	for (const std::vector<uint8_t> &bytes : bitmaps)
	{
		// The last span row's pad byte is never read, so the sprite may lose it.
		size_t shortest_valid = bytes.size() - (bytes == bitmaps[0] ? 1 : 0);
		for (size_t size = 0; size < shortest_valid; ++size)
		{
			clear_error();
			prepared_bitmap prepared(bytes, size);
			EXPECT_EQ(prepared.bitmap, nullptr) << size;
			EXPECT_EQ(get_pending_error(), _error_data_corrupted) << size;
		}
		clear_error();
		prepared_bitmap whole(bytes);
		EXPECT_NE(whole.bitmap, nullptr);
	}
}

TEST_F(Bitmaps, MisalignedStoredBitmapsAreRefused)
{
	std::vector<uint8_t> bytes = make_stored_sprite().bytes;
	// The vector's storage is aligned for any basic type, so an address 2 bytes in is not a
	// multiple of 4. The contents are an intact sprite, which leaves the address as the only cause
	// of refusal.
	std::vector<uint8_t> shifted(bytes.size() + 2);
	std::memcpy(shifted.data() + 2, bytes.data(), bytes.size());
	EXPECT_EQ(prepare_stored_bitmap(shifted.data() + 2, int32_t(bytes.size())), nullptr);
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
}

TEST_F(Bitmaps, DecompressBleedsIntoTransparentPixels)
{
	stored_bytes stored = make_stored_header({8, 1, NONE, SPAN_FLAGS, _bitmap_encoding_8bit});
	append_span_row(stored, {{2, 5}}, {7, 8, 9}, 1);
	prepared_bitmap prepared(stored.bytes);
	ASSERT_NE(prepared.bitmap, nullptr);

	// With a last argument of 0 the output is one index byte per pixel and the gaps stay 0. With 1
	// it is 16 bits, alpha above the index, and the gaps take a neighbour's index while their
	// alpha remains 0.
	uint8_t indexes[8];
	decompress_bitmap(nullptr, prepared.bitmap, indexes, 8, 1, 8, 0);
	EXPECT_EQ(std::vector<uint8_t>(indexes, indexes + 8), (std::vector<uint8_t>{0, 0, 7, 8, 9, 0, 0, 0}));

	// Column 0 finds no neighbour when it is visited; column 1 takes its right
	// neighbour; columns 5-7 their left ones, the later from earlier fills.
	uint16_t pixels[8];
	decompress_bitmap(nullptr, prepared.bitmap, pixels, 8, 1, 16, 1);
	EXPECT_EQ(std::vector<uint16_t>(pixels, pixels + 8),
		(std::vector<uint16_t>{0, 0x0007, 0xFF07, 0xFF08, 0xFF09, 0x0009, 0x0009, 0x0009}));
}

TEST_F(Bitmaps, DecompressBleedOrderWrapAndRowSlack)
{
	// 3 × 2 pixels in buffer rows of 4: the fourth pixel of each row is slack.
	bitmap_definition *bitmap = new_bitmap(3, 2, 3, _bitmap_encoding_8bit, 0);
	ASSERT_NE(bitmap, nullptr);
	// The source rows are 0 5 0 and 6 0 0; the zeros are the pixels to be filled.
	bitmap_row_address(bitmap, 0)[1] = 5;
	bitmap_row_address(bitmap, 1)[0] = 6;
	uint16_t buffer[8];
	// The filler makes untouched pixels visible: the slack at indexes 3 and 7 must come out as 0,
	// not 0xBEEF.
	std::fill(std::begin(buffer), std::end(buffer), 0xBEEF);
	decompress_bitmap(nullptr, bitmap, buffer, 3, 2, 8, 1);
	// (0,0) takes its right neighbour before the one below; (2,0) wraps right
	// to (0,0), filled just before; (1,1) takes the one below (wrapping to the
	// top) before its left; (2,1) wraps right to (0,1).
	EXPECT_EQ(std::vector<uint16_t>(buffer, buffer + 8),
		(std::vector<uint16_t>{0x0005, 0xFF05, 0x0005, 0, 0xFF06, 0x0005, 0x0006, 0}));
	dispose_bitmap(bitmap);
}

TEST_F(Bitmaps, DecompressAlphaOfEachEncoding)
{
	// 4-bit transparency: alpha (15 - v) × 17 from bits 8-11, index the low byte.
	bitmap_definition *four_bit = new_bitmap(3, 1, 6, _bitmap_encoding_555, _4bit_transparency_encoded_flag);
	ASSERT_NE(four_bit, nullptr);
	// The nibbles 0, 15 and 7 give alphas 15 * 17 = 255, 0 and 8 * 17 = 136. The middle pixel is
	// fully transparent but has an index of its own, 4, and keeps it.
	const uint16_t values[3] = {0x0003, 0x0F04, 0x0705};
	std::memcpy(bitmap_row_address(four_bit, 0), values, sizeof(values));
	uint16_t pixels[3];
	decompress_bitmap(nullptr, four_bit, pixels, 3, 1, 6, 1);
	EXPECT_EQ(pixels[0], 0xFF03);
	EXPECT_EQ(pixels[1], 0x0004);
	EXPECT_EQ(pixels[2], (8 * 17) << 8 | 0x05);
	dispose_bitmap(four_bit);

	// Alpha from brightness: the high byte of the brightest channel.
	color_table table = make_color_table({{0, 0, 0, 0}, {0x1000, 0x8000, 0x2000, 0}, {0x4400, 0, 0x3300, 0}});
	bitmap_definition *bright = new_bitmap(2, 1, 2, _bitmap_encoding_8bit, _bitmap_alpha_from_brightness_flag);
	ASSERT_NE(bright, nullptr);
	bitmap_row_address(bright, 0)[0] = 1;
	bitmap_row_address(bright, 0)[1] = 2;
	decompress_bitmap(&table, bright, pixels, 2, 1, 4, 1);
	EXPECT_EQ(pixels[0], 0x8001);
	EXPECT_EQ(pixels[1], 0x4402);
	dispose_bitmap(bright);
}

TEST_F(Bitmaps, DecompressRefusesANarrowBuffer)
{
	bitmap_definition *bitmap = new_bitmap(8, 1, 8, _bitmap_encoding_8bit, 0);
	uint16_t pixels[8];
	// Eight pixels of 2 bytes need 16 bytes, but the call declares rows of 8. What counts is the
	// declared row length, not the real size of the array.
	EXPECT_EXIT(decompress_bitmap(nullptr, bitmap, pixels, 4, 1, 8, 1), testing::ExitedWithCode(255),
		"\\(#8,#2\\) won't fit in #8 bytes per row");
	dispose_bitmap(bitmap);
}

TEST_F(Bitmaps, FindClosestColorWeighsGreenMost)
{
	const rgb_color black = {0, 0, 0, 0};
	color_table empty = make_color_table({});
	EXPECT_EQ(find_closest_color(&empty, &black), NONE);

	// Equal channel differences: blue costs 1, red 2, green 5.
	color_table table = make_color_table({{0, 0x100, 0, 0}, {0x100, 0, 0, 0}, {0, 0, 0x100, 0}});
	EXPECT_EQ(find_closest_color(&table, &black), 2);
	// Only color_count limits the search: the blue entry is still in the array but no longer
	// considered, so red wins.
	table.color_count = 2;
	EXPECT_EQ(find_closest_color(&table, &black), 1);

	// Differences below 16 vanish in the shift, so the first of equals wins.
	const rgb_color gray = {0x0F, 0x0F, 0x0F, 0};
	// Entry 2 equals the gray exactly, yet entry 0 is returned, since a difference of 0x0F becomes
	// 0 when shifted right by 4 bits.
	color_table ties = make_color_table({{0x0F, 0, 0, 0}, {0, 0, 0x0F, 0}, {0x0F, 0x0F, 0x0F, 0}});
	EXPECT_EQ(find_closest_color(&ties, &gray), 0);
}

TEST_F(Bitmaps, RemapBitmapReindexesPlainEightBitPixels)
{
	// The nearest matches are black 0 to 0, red 1 to 2, green 2 to 3 and blue 3 to 1, so a row of
	// 0 1 2 3 becomes 0 2 3 1.
	color_table source = make_color_table({{0, 0, 0, 0}, {65535, 0, 0, 0}, {0, 65535, 0, 0}, {0, 0, 65535, 0}});
	color_table destination = make_color_table({{9, 9, 9, 0}, {0, 0, 65000, 0}, {60000, 0, 0, 0}, {0, 65535, 100, 0}});
	bitmap_definition *bitmap = new_bitmap(4, 2, 4, _bitmap_encoding_8bit, 0);
	ASSERT_NE(bitmap, nullptr);
	const uint8_t before[2][4] = {{0, 1, 2, 3}, {3, 3, 1, 0}};
	for (int32_t y = 0; y < 2; ++y) std::memcpy(bitmap_row_address(bitmap, y), before[y], 4);

	remap_bitmap(bitmap, &source, &destination);
	const uint8_t after[2][4] = {{0, 2, 3, 1}, {1, 1, 2, 0}};
	for (int32_t y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(bitmap_row_address(bitmap, y), after[y], 4), 0) << y;

	// A bitmap it cannot handle is left alone.
	bitmap->flags |= _grayscale_bitmap_flag;
	// The tables are swapped so that a remap would show: red is 2 in destination and 1 in source,
	// so the pixels would change if the flag were ignored.
	remap_bitmap(bitmap, &destination, &source);
	for (int32_t y = 0; y < 2; ++y) EXPECT_EQ(std::memcmp(bitmap_row_address(bitmap, y), after[y], 4), 0) << y;
	dispose_bitmap(bitmap);
}

TEST_F(Bitmaps, HsvConversions)
{
	// The hues 21845, 43690 and 54613 are one third, two thirds and five sixths of 65536, cut to
	// whole numbers. Gray and black have no hue, and black has no brightness to divide by either,
	// so hue and saturation are 0 for both. The flags pass through unchanged.
	struct
	{
		rgb_color rgb;
		hsv_color hsv;
	} cases[] = {
		{{65535, 0, 0, 0}, {0, 65535, 65535, 0}},
		{{0, 65535, 0, 0}, {21845, 65535, 65535, 0}},
		{{0, 0, 65535, 0}, {43690, 65535, 65535, 0}},
		{{32768, 32768, 32768, 3}, {0, 0, 32768, 3}},
		{{0, 0, 0, 0}, {0, 0, 0, 0}},
		{{65535, 0, 65535, 0}, {54613, 65535, 65535, 0}},
	};
	for (const auto &test_case : cases)
	{
		SCOPED_TRACE(
			testing::Message() << test_case.rgb.red << "," << test_case.rgb.green << "," << test_case.rgb.blue);
		hsv_color hsv;
		rgb_to_hsv(&test_case.rgb, &hsv);
		EXPECT_EQ(hsv.hue, test_case.hsv.hue);
		EXPECT_EQ(hsv.saturation, test_case.hsv.saturation);
		EXPECT_EQ(hsv.value, test_case.hsv.value);
		EXPECT_EQ(hsv.flags, test_case.rgb.flags);
	}

	// Round trips come back within truncation of every channel.
	const rgb_color samples[] = {{12000, 40000, 3000, 0}, {65535, 32000, 100, 0}, {500, 600, 60000, 0},
		{30000, 10000, 50000, 0}, {65535, 65535, 0, 0}};
	for (const rgb_color &color : samples)
	{
		hsv_color hsv;
		rgb_color back;
		// The return value of rgb_to_hsv is used directly as the input of the reverse conversion.
		hsv_to_rgb(rgb_to_hsv(&color, &hsv), &back);
		EXPECT_NEAR(back.red, color.red, 8);
		EXPECT_NEAR(back.green, color.green, 8);
		EXPECT_NEAR(back.blue, color.blue, 8);
	}

	// A hue one step short of a whole turn stays in the last sector.
	hsv_color almost_red = {65535, 65535, 65535, 0};
	rgb_color red;
	hsv_to_rgb(&almost_red, &red);
	EXPECT_EQ(red.red, 65535);
	EXPECT_EQ(red.green, 0);
	EXPECT_LE(red.blue, 8);
}

TEST_F(Bitmaps, StoredColorTablesAreChecked)
{
	// The fixed part takes 32 bytes and each colour 8, four 16-bit values.
	EXPECT_EQ(get_color_table_size(0), 32);
	EXPECT_EQ(get_color_table_size(256), int32_t(sizeof(color_table)));

	// Two colours, big-endian, stored without the unused entries.
	stored_bytes stored;
	stored.bytes.assign(32, 0);
	// The count is a 32-bit field at offset 0, so its low half is at offset 2. The eight values
	// after the fixed part are two colours in the order red, green, blue, flags.
	stored.put16(2, 2);
	for (int32_t value : {0x1234, 0x5678, 0x9ABC, 0x0001, 0xFFFF, 0x0000, 0x8000, 0x0002}) stored.append16(value);
	std::vector<uint8_t> bytes = stored.bytes;
	color_table *table = prepare_stored_color_table(bytes.data(), int32_t(bytes.size()));
	ASSERT_NE(table, nullptr);
	EXPECT_EQ(table->color_count, 2);
	EXPECT_EQ(table->colors[0].red, 0x1234);
	EXPECT_EQ(table->colors[0].flags, 1);
	EXPECT_EQ(table->colors[1].blue, 0x8000);

	// Three colours need 32 + 3 * 8 = 56 bytes, not 48. The block for 257 is large enough at 32 +
	// 257 * 8 = 2088 bytes but exceeds the 256 entries of a table. With 31 bytes even an empty
	// table is one byte short.
	struct
	{
		int32_t count;
		size_t size;
	} damaged[] = {{3, 48}, {-1, 48}, {257, 2088}, {0, 31}};
	for (const auto &test_case : damaged)
	{
		clear_error();
		std::vector<uint8_t> block(test_case.size, 0);
		if (block.size() >= 4)
		{
			uint32_t count = uint32_t(test_case.count);
			block[0] = uint8_t(count >> 24), block[1] = uint8_t(count >> 16);
			block[2] = uint8_t(count >> 8), block[3] = uint8_t(count);
		}
		EXPECT_EQ(prepare_stored_color_table(block.data(), int32_t(block.size())), nullptr) << test_case.count;
		EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	}
}
