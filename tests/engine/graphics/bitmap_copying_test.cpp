/*
 * Checks copy_bitmap and copy_bitmap_pixel_doubled against results that the tests work out for
 * themselves. Sources hold values that reveal a position or an index, the lookup tables turn
 * indexes into recognisable colours, and the marked transparency table makes a blended channel
 * predictable, so a wrong address, index, level or channel shows up as a wrong number. Bitmaps
 * come from the fixture, which keeps them in its list until TearDown disposes of them.
 * Combinations the copier does not support must leave a warning pending and the destination's
 * picture unchanged, while broken preconditions must halt.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmap_drawing_fixture.h"
#include "expect_fatal.h"

namespace
{
using drawing_test::make_marked_transparency_table;
using drawing_test::marked_blend;

// Must differ from whatever a test copies, or an untouched pixel could pass for a written one. The
// lookup16 colours run from 0x4000 to 0x42FD, so they never equal it.
constexpr uint32_t BACKGROUND = 0x1234;

// set_rectangle2d returns a pointer to the local, so the dereference copies the rectangle out
// before the local goes away.
rectangle2d rect(int16_t left, int16_t top, int16_t right, int16_t bottom)
{
	rectangle2d r;
	return *set_rectangle2d(&r, left, top, right, bottom);
}

// Expected 555 pixel when s is drawn over d: the three 5-bit channels blend separately and bit 15
// comes out 0. At level 5, d with channels 9, 17, 30 and s = 0x4009 (16, 0, 9) give 16, 24, 8,
// which is 0x4308.
uint32_t blend555(uint32_t level, uint32_t d, uint32_t s)
{
	return (marked_blend(level, (d >> 10) & 31, (s >> 10) & 31) << 10) |
		(marked_blend(level, (d >> 5) & 31, (s >> 5) & 31) << 5) | marked_blend(level, d & 31, s & 31);
}

// Expected 32-bit pixel. The table has only 32 rows and columns a level, so a channel takes part
// with the top five bits of its byte and returns to those bits with the low three 0. At level 5,
// 0x00488098 (9, 16, 19) under 0x03102033 (2, 4, 6) gives 2, 25, 4, which is 0xFF10C820. The alpha
// of both inputs is ignored.
uint32_t blend32(uint32_t level, uint32_t d, uint32_t s)
{
	auto channel = [&](int shift) { return marked_blend(level, (d >> (shift + 3)) & 31, (s >> (shift + 3)) & 31); };
	return 0xFF000000u | (channel(16) << 19) | (channel(8) << 11) | (channel(0) << 3);
}

// Adds colour lookups, a transparency table and two source builders to the drawing fixture. The
// builders put their bitmaps on the fixture's list, so a test must not dispose of them itself.
class BitmapCopying : public drawing_test::DrawingFixture
{
  protected:
	void SetUp() override
	{
		// The base set-up starts the error manager, which the pending-error checks in these tests
		// query.
		DrawingFixture::SetUp();
		// The step of 3 keeps the 16-bit colours distinct and lets the span test turn a colour
		// back into its index. The 32-bit colours carry i % 4 as alpha, so indexes 0, 4, 8 and so
		// on have alpha 0, and the translucent test relies on that for index 4.
		for (uint32_t i = 0; i < 256; ++i)
		{
			lookup16[i] = uint16_t(0x4000 + 3 * i);
			lookup32[i] = 0x01000000u * (i % 4) + 0x00102030u + i;
		}
	}

	// A source whose every pixel tells where it came from.
	bitmap_definition *make_numbered(int16_t width, int16_t height, int16_t encoding, uint16_t flags = 0)
	{
		bitmap_definition *bitmap = make_bitmap(width, height, encoding, 0, flags);
		// Values are unique while the width is at most 100: pixel (3, 2) holds 204. In the 64 x 48
		// source, pixel (59, 46) equals BACKGROUND (4660), but the halved copy reads only even
		// columns and so never meets it.
		for (int32_t y = 0; y < height; ++y)
			for (int32_t x = 0; x < width; ++x) put(bitmap, x, y, uint32_t(1 + x + 100 * y));
		return bitmap;
	}

	// A span-encoded 8-bit bitmap from rows of text: '.' is outside every span,
	// any other character is a pixel of that index.
	bitmap_definition *make_span_bitmap(const std::vector<std::string> &rows)
	{
		int16_t width = int16_t(rows[0].size()), height = int16_t(rows.size());
		// The row size is an upper bound, not the real length. A row needs 4 bytes of header, 4
		// for a span, 1 for a pixel and perhaps 1 of filling; with spans in every other column
		// that is at most 3 * width + 7, below 8 + 5 * width.
		bitmap_definition *bitmap = new_bitmap(width, height, int16_t(8 + 5 * width), _bitmap_encoding_8bit,
			_1bit_transparency_encoded_flag | _word_aligned_encoding_flag);
		// Made with new_bitmap directly, so it has to be listed here for TearDown to dispose of
		// it. It also has no sentinel padding, so padding_intact does not apply to it.
		bitmaps.push_back(bitmap);
		std::vector<uint8_t> bytes;
		for (const std::string &row : rows)
		{
			std::vector<int16_t> spans;
			std::vector<uint8_t> pixels;
			for (int32_t x = 0; x < width; ++x)
			{
				if (row[x] == '.') continue;
				// A span begins at a visible character in column 0 or after a dot. It is stored as
				// a start and an exclusive end, and the end moves on with each further pixel:
				// "12..34" gives 0, 2, 4, 6.
				if (x == 0 || row[x - 1] == '.') spans.push_back(int16_t(x)), spans.push_back(0);
				spans.back() = int16_t(x + 1);
				pixels.push_back(uint8_t(row[x]));
			}
			// A row starts with its span count and its pixel count, then come the span pairs, then
			// the pixels of all spans with no gaps. "12..34" takes 4 + 8 + 4 = 16 bytes.
			const int16_t header[2] = {int16_t(spans.size() / 2), int16_t(pixels.size())};
			auto append = [&](const void *data, size_t size) {
				bytes.insert(
					bytes.end(), static_cast<const uint8_t *>(data), static_cast<const uint8_t *>(data) + size);
			};
			append(header, sizeof(header));
			append(spans.data(), spans.size() * 2);
			append(pixels.data(), pixels.size());
			// The next row begins with 16-bit numbers, so an odd length gets a filler byte: one
			// span of three pixels takes 4 + 4 + 3 = 11 bytes and is stored as 12.
			if (bytes.size() & 1) bytes.push_back(0);
		}
		// The rows lie end to end with differing lengths, so their starts do not follow from a
		// fixed row size. The row table is therefore built after the bytes are in place.
		std::memcpy(bitmap_pixel_base(bitmap), bytes.data(), bytes.size());
		build_bitmap_row_table(bitmap);
		return bitmap;
	}

	void expect_unsupported(
		bitmap_definition *destination, const bitmap_definition *source, uint16_t transparency, const char *what)
	{
		// Drops a warning left by an earlier call, which would otherwise satisfy the check below.
		// The copy is given both a lookup and a transparency table, so a missing argument cannot
		// be what stops it.
		clear_error();
		std::vector<std::string> before = picture(destination, BACKGROUND);
		const point2d origin = {0, 0};
		copy_bitmap(destination, &origin, source, nullptr, lookup16, transparency, table.data());
		EXPECT_EQ(get_pending_error(), _error_warning) << what;
		EXPECT_EQ(picture(destination, BACKGROUND), before) << what;
	}

	uint16_t lookup16[256];
	uint32_t lookup32[256];
	std::vector<uint8_t> table = make_marked_transparency_table();
};

TEST_F(BitmapCopying, PlacementIsClippedToTheDestinationAndTheClip)
{
	struct placement_case
	{
		point2d point;
		bool clipped;
		rectangle2d clip;
	};
	// The points cover partial overlap at the edges and corners, a source that ends exactly at
	// column 0 (-16), and the 16-bit extremes, where adding the source size to the point would
	// overflow an int16_t. The last clip has equal left and right sides and so admits nothing.
	const placement_case cases[] = {
		{{-4, -4}, false, {}}, // the bottom-right 12 x 12 at (0, 0)
		{{10, -3}, false, {}},
		{{-3, 10}, false, {}},
		{{12, 12}, false, {}},
		{{2, 2}, false, {}},
		{{30, 30}, false, {}},
		{{-16, 0}, false, {}},
		{{32767, 32767}, false, {}},
		{{-32768, -32768}, false, {}},
		{{2, 2}, true, rect(4, 5, 300, 9)},
		{{-6, -6}, true, rect(-10, -10, 3, 3)},
		{{0, 0}, true, rect(5, 5, 5, 9)},
	};
	const bitmap_definition *source = make_numbered(16, 16, _bitmap_encoding_555);
	for (const placement_case &c : cases)
	{
		bitmap_definition *destination = make_bitmap(20, 18, _bitmap_encoding_555, BACKGROUND);
		copy_bitmap(destination, &c.point, source, c.clipped ? &c.clip : nullptr, nullptr, 0, nullptr);
		for (int32_t y = 0; y < destination->height; ++y)
		{
			for (int32_t x = 0; x < destination->width; ++x)
			{
				// Expected pixels are computed in 32 bits, so the extreme points do not wrap. With
				// point (2, 2) and the clip starting at (4, 5), destination pixel (4, 5) must hold
				// source pixel (2, 3), which is 303.
				int32_t sx = x - c.point.x, sy = y - c.point.y;
				bool inside_clip =
					!c.clipped || (x >= c.clip.left && x < c.clip.right && y >= c.clip.top && y < c.clip.bottom);
				bool from_source = inside_clip && sx >= 0 && sx < 16 && sy >= 0 && sy < 16;
				ASSERT_EQ(get(destination, x, y), from_source ? get(source, sx, sy) : BACKGROUND)
					<< "at (" << x << "," << y << ") point (" << c.point.x << "," << c.point.y << ")";
			}
		}
		EXPECT_TRUE(padding_intact(destination));
	}
	// A copy that is clipped away completely is an ordinary outcome and raises no warning.
	EXPECT_EQ(get_pending_error(), _error_none);
}

TEST_F(BitmapCopying, IndexesGoThroughTheLookupAndTheKeySkipsIndexZero)
{
	// Index 0 is a normal colour without the key flag and a hole with it. The lookup colours are
	// expected unchanged, so they must already be in the destination's format.
	for (uint16_t flags : {uint16_t(0), uint16_t(_bitmap_color_key_transparency_flag)})
	{
		bitmap_definition *source = make_bitmap(3, 1, _bitmap_encoding_8bit, 0, flags);
		put(source, 1, 0, 1);
		put(source, 2, 0, 255);
		bool keyed = flags != 0;
		const point2d origin = {0, 0};

		bitmap_definition *d16 = make_bitmap(3, 1, _bitmap_encoding_565, BACKGROUND);
		copy_bitmap(d16, &origin, source, nullptr, lookup16, 0, nullptr);
		EXPECT_EQ(get(d16, 0, 0), keyed ? BACKGROUND : uint32_t(lookup16[0]));
		EXPECT_EQ(get(d16, 1, 0), lookup16[1]);
		EXPECT_EQ(get(d16, 2, 0), lookup16[255]);

		bitmap_definition *d32 = make_bitmap(3, 1, _bitmap_encoding_32bit, BACKGROUND);
		copy_bitmap(d32, &origin, source, nullptr, lookup32, 0, nullptr);
		// lookup32[0] has alpha 0 and is still written here when there is no key: an opaque copy
		// does not look at the lookup's alpha, unlike the translucent one.
		EXPECT_EQ(get(d32, 0, 0), keyed ? BACKGROUND : lookup32[0]);
		EXPECT_EQ(get(d32, 2, 0), lookup32[255]);
		EXPECT_TRUE(padding_intact(d16) && padding_intact(d32));
	}
}

TEST_F(BitmapCopying, SixteenBitPixelsAreCopiedOrConverted)
{
	struct conversion_case
	{
		int16_t source_encoding, destination_encoding;
		uint32_t pixel, expected;
	};
	// Green grows from five bits to six: 0x0020 in 555 becomes bit 6 with a copy in bit 5, hence
	// 0x0060. Equal encodings copy the raw value, so bit 15 of a 555 pixel and the alpha of a
	// 32-bit pixel survive.
	const conversion_case cases[] = {
		{_bitmap_encoding_555, _bitmap_encoding_565, 0x7FFF, 0xFFFF},
		{_bitmap_encoding_565, _bitmap_encoding_555, 0xFFFF, 0x7FFF},
		{_bitmap_encoding_555, _bitmap_encoding_565, 0x0020, 0x0060}, // the lowest green bit is repeated
		{_bitmap_encoding_565, _bitmap_encoding_555, 0x0020, 0x0000}, // and dropped
		{_bitmap_encoding_565, _bitmap_encoding_555, 0xF81F, 0x7C1F},
		{_bitmap_encoding_555, _bitmap_encoding_555, 0xFFFF, 0xFFFF},
		{_bitmap_encoding_32bit, _bitmap_encoding_32bit, 0x89ABCDEF, 0x89ABCDEF},
	};
	for (const conversion_case &c : cases)
	{
		bitmap_definition *source = make_bitmap(2, 1, c.source_encoding, c.pixel);
		bitmap_definition *destination = make_bitmap(2, 1, c.destination_encoding, BACKGROUND);
		const point2d origin = {0, 0};
		copy_bitmap(destination, &origin, source, nullptr, nullptr, 0, nullptr);
		EXPECT_EQ(get(destination, 1, 0), c.expected) << std::hex << c.pixel;
	}
}

TEST_F(BitmapCopying, FourBitTransparencyBlendsAtThePixelsValueOrTheCallsLevel)
{
	struct four_bit_case
	{
		uint32_t pixel; // value in bits 8-11, index in the low byte
		uint16_t transparency;
		uint32_t level; // 0: written opaque
	};
	// The expected level is the larger of the pixel's own value and the top four bits of the
	// call's transparency: 7 against 5 gives 7, 3 against 5 gives 5. The lower twelve bits of the
	// transparency, as in 0x5ABC, have no effect.
	const four_bit_case cases[] = {
		{0x0003, 0, 0},
		{0x0F03, 0, 15},
		{0x0703, 0x5000, 7},
		{0x0303, 0x5000, 5},
		{0x0003, 0x5ABC, 5},
	};
	const uint32_t before555 = (9 << 10) | (17 << 5) | 30, before32 = 0x00488098;
	for (const four_bit_case &c : cases)
	{
		bitmap_definition *source = make_bitmap(1, 1, _bitmap_encoding_555, c.pixel, _4bit_transparency_encoded_flag);
		const point2d origin = {0, 0};

		bitmap_definition *d16 = make_bitmap(1, 1, _bitmap_encoding_555, before555);
		copy_bitmap(d16, &origin, source, nullptr, lookup16, c.transparency, table.data());
		EXPECT_EQ(get(d16, 0, 0), c.level ? blend555(c.level, before555, lookup16[3]) : lookup16[3])
			<< std::hex << c.pixel << " " << c.transparency;

		bitmap_definition *d32 = make_bitmap(1, 1, _bitmap_encoding_32bit, before32);
		copy_bitmap(d32, &origin, source, nullptr, lookup32, c.transparency, table.data());
		// At level 0 the lookup colour is stored as it is, 0x03102033 with its alpha of 3; a
		// blended pixel gets alpha 255 instead.
		EXPECT_EQ(get(d32, 0, 0), c.level ? blend32(c.level, before32, lookup32[3]) : lookup32[3])
			<< std::hex << c.pixel << " " << c.transparency;
	}
}

TEST_F(BitmapCopying, TranslucentIndexesBlendAtTheLevel)
{
	bitmap_definition *source = make_bitmap(3, 1, _bitmap_encoding_8bit, 0, _bitmap_color_key_transparency_flag);
	put(source, 1, 0, 5);
	put(source, 2, 0, 4); // lookup32[4] has alpha 0
	const point2d origin = {0, 0};

	const uint32_t before555 = (3 << 10) | (4 << 5) | 5;
	bitmap_definition *d16 = make_bitmap(3, 1, _bitmap_encoding_555, before555);
	copy_bitmap(d16, &origin, source, nullptr, lookup16, 0x2000, table.data());
	EXPECT_EQ(get(d16, 0, 0), before555); // keyed
	// Level 2 over channels 3, 4, 5 with lookup16[5] = 0x400F (16, 0, 15) gives 27, 14 and 32 mod
	// 32 = 0, so the pixel becomes 0x6DC0.
	EXPECT_EQ(get(d16, 1, 0), blend555(2, before555, lookup16[5]));

	const uint32_t before32 = 0x00F0E0D0;
	bitmap_definition *d32 = make_bitmap(3, 1, _bitmap_encoding_32bit, before32);
	copy_bitmap(d32, &origin, source, nullptr, lookup32, 0x2000, table.data());
	EXPECT_EQ(get(d32, 0, 0), before32);
	EXPECT_EQ(get(d32, 1, 0), blend32(2, before32, lookup32[5]));
	EXPECT_EQ(get(d32, 2, 0), before32); // a lookup colour of alpha 0 is skipped
}

TEST_F(BitmapCopying, PixelDoubledDestinationsTakeEvenPixelsOfEvenRows)
{
	const bitmap_definition *source = make_numbered(64, 48, _bitmap_encoding_555);
	for (point2d point : {point2d{0, 0}, point2d{-3, -2}})
	{
		// The 64 x 48 source shrinks to 32 x 24, smaller than the destination, so background must
		// remain to the right and below. The point counts destination pixels: at (-3, -2) the
		// first pixel shown is source (6, 4), which holds 407.
		bitmap_definition *destination =
			make_bitmap(40, 30, _bitmap_encoding_555, BACKGROUND, _pixel_doubled_bitmap_flag);
		copy_bitmap(destination, &point, source, nullptr, nullptr, 0, nullptr);
		for (int32_t y = 0; y < 30; ++y)
		{
			for (int32_t x = 0; x < 40; ++x)
			{
				int32_t sx = x - point.x, sy = y - point.y;
				bool copied = sx >= 0 && sx < 32 && sy >= 0 && sy < 24;
				ASSERT_EQ(get(destination, x, y), copied ? get(source, 2 * sx, 2 * sy) : BACKGROUND) << x << "," << y;
			}
		}
		EXPECT_TRUE(padding_intact(destination));
	}

	// Both pixel doubled: an ordinary copy.
	bitmap_definition *doubled_source = make_numbered(4, 4, _bitmap_encoding_555, _pixel_doubled_bitmap_flag);
	bitmap_definition *doubled = make_bitmap(4, 4, _bitmap_encoding_555, BACKGROUND, _pixel_doubled_bitmap_flag);
	const point2d origin = {0, 0};
	copy_bitmap(doubled, &origin, doubled_source, nullptr, nullptr, 0, nullptr);
	EXPECT_TRUE(window_matches(doubled, 0, 0, doubled_source));
}

TEST_F(BitmapCopying, SpanSourcesCopyOnlyTheirVisibleSpanPixels)
{
	const bitmap_definition *source = make_span_bitmap({"12..34", ".5678."});
	auto copy = [&](point2d point, const rectangle2d *clip)
	{
		bitmap_definition *destination = make_bitmap(8, 4, _bitmap_encoding_555, BACKGROUND);
		copy_bitmap(destination, &point, source, clip, lookup16, 0, nullptr);
		EXPECT_TRUE(padding_intact(destination));
		std::vector<std::string> rows;
		for (int32_t y = 0; y < 4; ++y)
		{
			std::string row;
			for (int32_t x = 0; x < 8; ++x)
			{
				uint32_t pixel = get(destination, x, y);
				// Undoes lookup16: '1' is index 49, stored as 0x4093, and (0x4093 - 0x4000) / 3 is
				// 49 again. The rows can then be compared as text with those that built the
				// source.
				row += pixel == BACKGROUND ? '.' : char((pixel - 0x4000) / 3);
			}
			rows.push_back(row);
		}
		return rows;
	};

	EXPECT_EQ(copy({1, 1}, nullptr), (std::vector<std::string>{"........", ".12..34.", "..5678..", "........"}));
	const rectangle2d clip = rect(0, 0, 4, 10);
	EXPECT_EQ(copy({1, 1}, &clip), (std::vector<std::string>{"........", ".12.....", "..56....", "........"}));
	// Cut on the left: the pixels of the cut part of a span are stepped over.
	EXPECT_EQ(copy({-2, 0}, nullptr), (std::vector<std::string>{"..34....", "678.....", "........", "........"}));
	// Only the first source row lands inside, and its second span would start at column 5 + 4 = 9,
	// past the width of 8.
	EXPECT_EQ(copy({5, 3}, nullptr), (std::vector<std::string>{"........", "........", "........", ".....12."}));
}

TEST_F(BitmapCopying, UnsupportedCombinationsWarnAndCopyNothing)
{
	bitmap_definition *d16 = make_bitmap(4, 4, _bitmap_encoding_555, BACKGROUND);
	bitmap_definition *d8 = make_bitmap(4, 4, _bitmap_encoding_8bit, 0x34);
	bitmap_definition *indexed = make_bitmap(4, 4, _bitmap_encoding_8bit, 7);

	expect_unsupported(d8, indexed, 0, "8-bit destination");
	expect_unsupported(d16, make_bitmap(4, 4, _bitmap_encoding_8bit, 7, _grayscale_bitmap_flag), 0, "grayscale source");
	expect_unsupported(d16, make_bitmap(4, 4, _bitmap_encoding_555, 7), 0x4000, "blended 16-bit source");
	expect_unsupported(d16, make_bitmap(4, 4, _bitmap_encoding_32bit, 7), 0, "32-bit source into 16 bits");
	expect_unsupported(d16,
		make_bitmap(
			4, 4, _bitmap_encoding_555, 7, _4bit_transparency_encoded_flag | _bitmap_color_key_transparency_flag),
		0, "keyed 4-bit source");
	// Dropping alternate pixels needs pixels at fixed offsets, which span rows do not have.
	expect_unsupported(make_bitmap(4, 4, _bitmap_encoding_555, BACKGROUND, _pixel_doubled_bitmap_flag),
		make_span_bitmap({"1234", "1234", "1234", "1234"}), 0, "span source halved");
	EXPECT_NE(log_text().find("not supported"), std::string::npos);
	EXPECT_NE(log_text().find("copy_bitmap(0x"), std::string::npos);
}

TEST_F(BitmapCopying, ImpossibleCopiesHalt)
{
	bitmap_definition *d16 = make_bitmap(4, 4, _bitmap_encoding_555);
	bitmap_definition *d32 = make_bitmap(4, 4, _bitmap_encoding_32bit);
	bitmap_definition *s16 = make_bitmap(4, 4, _bitmap_encoding_555);
	bitmap_definition *indexed = make_bitmap(4, 4, _bitmap_encoding_8bit);
	bitmap_definition *doubled = make_bitmap(4, 4, _bitmap_encoding_555, 0, _pixel_doubled_bitmap_flag);
	bitmap_definition *keyed = make_bitmap(4, 4, _bitmap_encoding_555, 0, _bitmap_color_key_transparency_flag);
	bitmap_definition *unused_encoding = make_bitmap(4, 4, _bitmap_encoding_16bit_unused);
	const point2d origin = {0, 0};

	// These are broken preconditions, so the copy halts where the previous test only got a
	// warning. The expected texts are patterns, which is why their brackets and question marks are
	// escaped.
	EXPECT_FATAL(copy_bitmap(nullptr, &origin, s16, nullptr, nullptr, 0, nullptr), "destination && source");
	EXPECT_FATAL(copy_bitmap(d16, &origin, doubled, nullptr, nullptr, 0, nullptr),
		"destination->flags&_pixel_doubled_bitmap_flag");
	EXPECT_FATAL(copy_bitmap(keyed, &origin, s16, nullptr, nullptr, 0, nullptr),
		"!\\(destination->flags&\\(_1bit_transparency_encoded_flag.*_bitmap_color_key_transparency_flag\\)\\)");
	EXPECT_FATAL(copy_bitmap(d16, &origin, indexed, nullptr, lookup16, 0x1000, nullptr),
		"\\(!transparency && !\\(source->flags&_4bit_transparency_encoded_flag\\)\\) \\|\\| transparency_table");
	EXPECT_FATAL(copy_bitmap(d32, &origin, s16, nullptr, nullptr, 0, nullptr),
		"Tried to copy 16 bit source to 32 bit dest.  Why did we try to do this\\?");
	// Passes a lookup and a table, so the checks on those arguments are met and the encoding is
	// what stops the call.
	EXPECT_FATAL(copy_bitmap(unused_encoding, &origin, indexed, nullptr, lookup16, 0x1000, table.data()),
		"bitmap @0x[0-9a-f]+ has bad encoding #3");
	EXPECT_FATAL(copy_bitmap(d16, &origin, indexed, nullptr, nullptr, 0, nullptr), "color_lookup");
}

TEST_F(BitmapCopying, PixelDoublingMakesTwoByTwoBlocks)
{
	bitmap_definition *source = make_bitmap(2, 1, _bitmap_encoding_555);
	put(source, 0, 0, 0x1111);
	put(source, 1, 0, 0x2222);
	bitmap_definition *destination = make_bitmap(4, 2, _bitmap_encoding_555, BACKGROUND);
	copy_bitmap_pixel_doubled(source, destination);
	for (int32_t y = 0; y < 2; ++y)
	{
		EXPECT_EQ(get(destination, 0, y), 0x1111u);
		EXPECT_EQ(get(destination, 1, y), 0x1111u);
		EXPECT_EQ(get(destination, 2, y), 0x2222u);
		EXPECT_EQ(get(destination, 3, y), 0x2222u);
	}
	EXPECT_TRUE(padding_intact(destination));

	// Rows with slop on both sides.
	bitmap_definition *numbered = make_numbered(6, 3, _bitmap_encoding_565);
	// Source rows take 12 + 4 bytes and destination rows 24 + 4, so both pointers must step over
	// their own padding at a row's end. Pixel (7, 5) must come from (3, 2), which is 204.
	bitmap_definition *large = make_bitmap(12, 6, _bitmap_encoding_565, BACKGROUND);
	copy_bitmap_pixel_doubled(numbered, large);
	for (int32_t y = 0; y < 6; ++y)
		for (int32_t x = 0; x < 12; ++x) ASSERT_EQ(get(large, x, y), get(numbered, x / 2, y / 2)) << x << "," << y;
	EXPECT_TRUE(padding_intact(large));
}

TEST_F(BitmapCopying, PixelDoublingChecksItsBitmaps)
{
	bitmap_definition *source = make_bitmap(2, 2, _bitmap_encoding_555);
	EXPECT_FATAL(copy_bitmap_pixel_doubled(source, make_bitmap(6, 4, _bitmap_encoding_555)),
		"2\\*source width 2 != dest width 6");
	EXPECT_FATAL(copy_bitmap_pixel_doubled(source, make_bitmap(4, 2, _bitmap_encoding_555)),
		"2\\*source height 2 != dest height 2");
	EXPECT_FATAL(copy_bitmap_pixel_doubled(source, make_bitmap(4, 4, _bitmap_encoding_32bit)),
		"source->logical_bit_depth==destination->logical_bit_depth");
	// Both depths are 8, so the equal-depth check passes and the one for 16 bits is reached. The
	// next case likewise has matching sizes, leaving only the odd width to object to.
	EXPECT_FATAL(
		copy_bitmap_pixel_doubled(make_bitmap(2, 2, _bitmap_encoding_8bit), make_bitmap(4, 4, _bitmap_encoding_8bit)),
		"source->logical_bit_depth==16");
	EXPECT_FATAL(
		copy_bitmap_pixel_doubled(make_bitmap(3, 1, _bitmap_encoding_555), make_bitmap(6, 2, _bitmap_encoding_555)),
		"!\\(source->width&1\\)");
	// Rows 2 bytes apart past their pixels break the word alignment.
	bitmap_definition *odd_rows = new_bitmap(2, 2, 6, _bitmap_encoding_555, 0);
	bitmaps.push_back(odd_rows);
	EXPECT_FATAL(
		copy_bitmap_pixel_doubled(odd_rows, make_bitmap(4, 4, _bitmap_encoding_555)), "!\\(data.source_slop&3\\)");
}
} // namespace
