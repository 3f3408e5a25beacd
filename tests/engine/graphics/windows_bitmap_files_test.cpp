// 8-bit Windows bitmap files: every information header size and row order
// reads the same pixels, the writer's bytes are the documented layout, and
// damaged files are refused with the status that names what is wrong.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include <cstring>
#include <vector>

#include "engine/graphics/windows_bitmap_files.h"

namespace
{
// A picture whose every pixel differs from its neighbours in both directions.
windows_bitmap_image test_image(int32_t width, int32_t height, int32_t palette_count = 256)
{
	windows_bitmap_image image;
	image.width = width;
	image.height = height;
	image.palette_count = palette_count;
	// The third channel wraps modulo 256: entry 100 becomes {100, 155, 44, 0}, since 300 - 256 is
	// 44. The first three bytes follow different patterns, so swapped channels show up in a
	// comparison.
	for (int32_t i = 0; i < palette_count; ++i) image.palette[i] = {uint8_t(i), uint8_t(255 - i), uint8_t(i * 3), 0};
	image.pixels.resize(size_t(width) * size_t(height));
	// The remainder keeps each index below palette_count, so a pixel never points past the entries
	// in use. With 256 entries, one step right adds 7 and one step down adds 13; with 2 entries
	// the picture is a checkerboard.
	for (int32_t y = 0; y < height; ++y)
		for (int32_t x = 0; x < width; ++x)
			image.pixels[size_t(y) * size_t(width) + size_t(x)] = uint8_t((x * 7 + y * 13) % palette_count);
	return image;
}

// Overwrites four bytes in place, lowest byte first, as bitmap files store numbers: 300 becomes 2C
// 01 00 00. The vector must already reach offset + 3, because nothing is grown or checked here.
void put_u32(std::vector<uint8_t> *bytes, size_t offset, uint32_t value)
{
	for (int n = 0; n < 4; ++n) (*bytes)[offset + size_t(n)] = uint8_t(value >> (8 * n));
}

void put_u16(std::vector<uint8_t> *bytes, size_t offset, uint16_t value)
{
	(*bytes)[offset] = uint8_t(value);
	(*bytes)[offset + 1] = uint8_t(value >> 8);
}

// A file as an image editor writes it, built by hand from the layout rather
// than by the writer under test: the header size, the row order, the palette
// entries stored and a gap between the palette and the pixels.
std::vector<uint8_t> hand_made_file(
	const windows_bitmap_image &image, uint32_t header_size, bool top_down, int32_t stored_entries, uint32_t gap = 0)
{
	// The 14-byte file header comes before the information header. With a 40-byte header the
	// palette starts at 54, and 256 entries of four bytes put the pixels at 1078.
	uint32_t palette_offset = 14 + header_size;
	uint32_t pixel_offset = palette_offset + 4 * uint32_t(stored_entries) + gap;
	// Zero filling matters: fields not set below, such as the compression at offset 30, stay zero,
	// and the writer's output is compared with these bytes in full. The size has no room for row
	// padding, so widths must be multiples of four, as 256 and 512 are.
	std::vector<uint8_t> bytes(pixel_offset + image.pixels.size(), 0);
	bytes[0] = 'B';
	bytes[1] = 'M';
	put_u32(&bytes, 2, uint32_t(bytes.size()));
	put_u32(&bytes, 10, pixel_offset);
	put_u32(&bytes, 14, header_size);
	put_u32(&bytes, 18, uint32_t(image.width));
	// A negative height marks rows stored from the top down. Height 256 is then written as
	// 0xFFFFFF00, its two's complement form.
	put_u32(&bytes, 22, uint32_t(top_down ? -image.height : image.height));
	put_u16(&bytes, 26, 1);
	put_u16(&bytes, 28, 8);
	// In an 8-bit file a colour count of zero stands for the full 256 entries; a smaller palette
	// has to give its real count.
	put_u32(&bytes, 46, stored_entries == 256 ? 0 : uint32_t(stored_entries));
	// A V4 or V5 header's colour space fields: anything but zero, to be skipped.
	for (uint32_t i = 54; i < palette_offset; ++i) bytes[i] = 0xA5;
	// Copies the entries as raw memory, which relies on windows_bitmap_color being four bytes in
	// the file's order of blue, green, red, reserved.
	std::memcpy(bytes.data() + palette_offset, image.palette, 4 * size_t(stored_entries));
	for (int32_t y = 0; y < image.height; ++y)
	{
		// Bottom-up files begin with the last row: at height 256, picture row 0 lands in stored
		// row 255 and row 255 in stored row 0.
		int32_t stored_row = top_down ? y : image.height - 1 - y;
		std::memcpy(bytes.data() + pixel_offset + size_t(stored_row) * size_t(image.width),
			image.pixels.data() + size_t(y) * size_t(image.width), size_t(image.width));
	}
	return bytes;
}

struct layout_case
{
	uint32_t header_size;
	bool top_down;
	int32_t entries;
	uint32_t gap;
};

class WindowsBitmapLayoutTest : public testing::TestWithParam<layout_case>
{
};

TEST_P(WindowsBitmapLayoutTest, ReadsTheSamePixelsAndPalette)
{
	const layout_case &c = GetParam();
	windows_bitmap_image expected = test_image(512, 256, c.entries);
	std::vector<uint8_t> bytes = hand_made_file(expected, c.header_size, c.top_down, c.entries, c.gap);
	windows_bitmap_image image;
	ASSERT_EQ(parse_windows_bitmap(bytes.data(), bytes.size(), &image), _windows_bitmap_ok);
	EXPECT_EQ(image.width, 512);
	EXPECT_EQ(image.height, 256);
	EXPECT_EQ(image.palette_count, c.entries);
	EXPECT_EQ(image.pixels, expected.pixels);
	// This compares the whole palette array, not just the entries in use. In the 16-entry and
	// 2-entry cases pixel bytes directly follow the stored entries, so a parser that always copied
	// 256 would fail here.
	EXPECT_EQ(std::memcmp(image.palette, expected.palette, sizeof(image.palette)), 0);
}

// The three header sizes are each paired with both row orders, then come short palettes. The last
// case moves the pixels from 1078 to 1090, so it passes only if the reader follows the stored
// pixel offset instead of assuming the pixels touch the palette.
INSTANTIATE_TEST_SUITE_P(HeaderSizesAndRowOrders, WindowsBitmapLayoutTest,
	testing::Values(layout_case{40, false, 256, 0}, layout_case{40, true, 256, 0}, layout_case{108, false, 256, 0},
		layout_case{108, true, 256, 0}, layout_case{124, false, 256, 0}, layout_case{124, true, 256, 0},
		layout_case{40, false, 16, 0}, layout_case{124, true, 2, 0}, layout_case{40, false, 256, 12}));

TEST(WindowsBitmapFilesTest, WritesTheDocumentedLayoutAndReadsItBack)
{
	windows_bitmap_image image = test_image(256, 512);
	std::vector<uint8_t> bytes = build_windows_bitmap(image);
	// The writer's bytes are those of a 40-byte header, bottom-up, 256 entries.
	EXPECT_EQ(bytes, hand_made_file(image, 40, false, 256)) << "written layout";
	windows_bitmap_image again;
	ASSERT_EQ(parse_windows_bitmap(bytes.data(), bytes.size(), &again), _windows_bitmap_ok);
	EXPECT_EQ(again.pixels, image.pixels);
}

// What another writer makes: the toolkit's own 8-bit bitmap files read the
// same pixels and colours, and the toolkit reads ours as written.
TEST(WindowsBitmapFilesTest, TheToolkitsBitmapsAndOursAgree)
{
	windows_bitmap_image expected = test_image(256, 512);
	QImage picture(expected.width, expected.height, QImage::Format_Indexed8);
	QList<QRgb> colors;
	// Colours are passed by field name here, not as raw bytes, so this test also ties the names
	// red, green and blue to the right bytes in the file.
	for (const windows_bitmap_color &c : expected.palette) colors.push_back(qRgb(c.red, c.green, c.blue));
	picture.setColorTable(colors);
	for (int32_t y = 0; y < expected.height; ++y)
		std::memcpy(
			picture.scanLine(y), expected.pixels.data() + size_t(y) * size_t(expected.width), size_t(expected.width));
	QByteArray written;
	QBuffer buffer(&written);
	buffer.open(QIODevice::WriteOnly);
	ASSERT_TRUE(picture.save(&buffer, "BMP"));
	windows_bitmap_image image;
	ASSERT_EQ(
		parse_windows_bitmap(reinterpret_cast<const uint8_t *>(written.constData()), size_t(written.size()), &image),
		_windows_bitmap_ok);
	EXPECT_EQ(image.pixels, expected.pixels);
	for (int32_t i = 0; i < image.palette_count; ++i)
	{
		// Only the three colours are compared, because the colour table handed to the toolkit has
		// no counterpart to the reserved byte.
		const windows_bitmap_color &c = image.palette[i], &e = expected.palette[i];
		ASSERT_TRUE(c.red == e.red && c.green == e.green && c.blue == e.blue) << i;
	}

	std::vector<uint8_t> ours = build_windows_bitmap(expected);
	QImage read;
	ASSERT_TRUE(read.loadFromData(ours.data(), int(ours.size()), "BMP"));
	ASSERT_EQ(read.width(), expected.width);
	ASSERT_EQ(read.height(), expected.height);
	// A sample is enough to expose flipped rows or wrong colours: steps of 17 and 13 visit 31 rows
	// and 20 columns, 620 pixels in all.
	for (int32_t y = 0; y < expected.height; y += 17)
		for (int32_t x = 0; x < expected.width; x += 13)
		{
			const windows_bitmap_color &c =
				expected.palette[expected.pixels[size_t(y) * size_t(expected.width) + size_t(x)]];
			// The mask drops the alpha byte on both sides, leaving just the colour to compare.
			ASSERT_EQ(read.pixel(x, y) & 0xFFFFFF, qRgb(c.red, c.green, c.blue) & 0xFFFFFF) << x << "," << y;
		}
}

TEST(WindowsBitmapFilesTest, GrayRampPaletteHoldsItsIndex)
{
	windows_bitmap_image image;
	set_windows_bitmap_gray_ramp(&image);
	EXPECT_EQ(image.palette_count, 256);
	for (int i = 0; i < 256; ++i)
	{
		const windows_bitmap_color &c = image.palette[i];
		ASSERT_TRUE(c.red == i && c.green == i && c.blue == i && c.reserved == 0) << i;
	}
}

// One way to spoil a valid file, with the status expected for it. The lambdas capture nothing,
// which is what lets them convert to the plain function pointer.
struct damage_case
{
	const char *what;
	void (*damage)(std::vector<uint8_t> *bytes);
	windows_bitmap_status status;
};

// The edits assume a 256 by 256 file with a 40-byte header: palette at 54, pixels at 1078, 66614
// bytes in total. Several values probe arithmetic limits: 0x40000000 entries of four bytes wrap to
// zero in 32 bits, 0x80000000 is a height that cannot be negated, and 0xFFFFFFF0 plus the pixel
// size wraps too. Width 512 is an accepted dimension, so that case must fail for want of pixel
// bytes, not as a bad dimension.
const damage_case damage_cases[] = {
	{"no signature", [](std::vector<uint8_t> *b) { (*b)[0] = 'P'; }, _windows_bitmap_not_a_bitmap},
	{"cut inside the headers", [](std::vector<uint8_t> *b) { b->resize(30); }, _windows_bitmap_not_a_bitmap},
	{"empty", [](std::vector<uint8_t> *b) { b->clear(); }, _windows_bitmap_not_a_bitmap},
	{"header of 12 bytes", [](std::vector<uint8_t> *b) { put_u32(b, 14, 12); }, _windows_bitmap_unsupported},
	{"header of 56 bytes", [](std::vector<uint8_t> *b) { put_u32(b, 14, 56); }, _windows_bitmap_unsupported},
	{"two planes", [](std::vector<uint8_t> *b) { put_u16(b, 26, 2); }, _windows_bitmap_unsupported},
	{"24 bits", [](std::vector<uint8_t> *b) { put_u16(b, 28, 24); }, _windows_bitmap_unsupported},
	{"run-length encoded", [](std::vector<uint8_t> *b) { put_u32(b, 30, 1); }, _windows_bitmap_unsupported},
	{"257 colours", [](std::vector<uint8_t> *b) { put_u32(b, 46, 257); }, _windows_bitmap_unsupported},
	{"huge colour count", [](std::vector<uint8_t> *b) { put_u32(b, 46, 0x40000000); }, _windows_bitmap_unsupported},
	{"width 300", [](std::vector<uint8_t> *b) { put_u32(b, 18, 300); }, _windows_bitmap_bad_dimensions},
	{"width 0", [](std::vector<uint8_t> *b) { put_u32(b, 18, 0); }, _windows_bitmap_bad_dimensions},
	{"negative width", [](std::vector<uint8_t> *b) { put_u32(b, 18, uint32_t(-256)); }, _windows_bitmap_bad_dimensions},
	{"height 100", [](std::vector<uint8_t> *b) { put_u32(b, 22, 100); }, _windows_bitmap_bad_dimensions},
	{"smallest height", [](std::vector<uint8_t> *b) { put_u32(b, 22, 0x80000000u); }, _windows_bitmap_bad_dimensions},
	{"beyond the cell range", [](std::vector<uint8_t> *b) { put_u32(b, 18, 262144); }, _windows_bitmap_bad_dimensions},
	{"pixels inside the palette", [](std::vector<uint8_t> *b) { put_u32(b, 10, 1000); }, _windows_bitmap_damaged},
	{"pixel offset past the end", [](std::vector<uint8_t> *b) { put_u32(b, 10, 0xFFFFFFF0u); },
		_windows_bitmap_damaged},
	{"one pixel short", [](std::vector<uint8_t> *b) { b->pop_back(); }, _windows_bitmap_damaged},
	{"palette cut", [](std::vector<uint8_t> *b) { b->resize(600); }, _windows_bitmap_damaged},
	{"twice as wide as stored", [](std::vector<uint8_t> *b) { put_u32(b, 18, 512); }, _windows_bitmap_damaged},
};

TEST(WindowsBitmapFilesTest, DamagedFilesAreRefusedWithTheirReason)
{
	std::vector<uint8_t> good = build_windows_bitmap(test_image(256, 256));
	for (const damage_case &c : damage_cases)
	{
		// Each case starts from a fresh copy, so one edit cannot leak into the next.
		std::vector<uint8_t> bytes = good;
		c.damage(&bytes);
		// An exact-size block, so that a read past the end is caught.
		std::vector<uint8_t> exact(bytes);
		// Shortening a vector with pop_back or resize keeps its old capacity, which is why the
		// bytes are copied into a second vector before parsing.
		exact.shrink_to_fit();
		windows_bitmap_image image;
		EXPECT_EQ(parse_windows_bitmap(exact.data(), exact.size(), &image), c.status) << c.what;
		// A refused file must leave no pixels behind, whichever check turned it down.
		EXPECT_TRUE(image.pixels.empty()) << c.what;
	}
}

TEST(WindowsBitmapFilesTest, DimensionsAreReportedForTheDimensionMessage)
{
	std::vector<uint8_t> bytes = build_windows_bitmap(test_image(256, 256));
	put_u32(&bytes, 18, 300);
	// The stored height is -200 but 200 is expected back, so the size is reported without its
	// row-order sign, and both dimensions are filled in even though parsing fails.
	put_u32(&bytes, 22, uint32_t(-200));
	windows_bitmap_image image;
	ASSERT_EQ(parse_windows_bitmap(bytes.data(), bytes.size(), &image), _windows_bitmap_bad_dimensions);
	EXPECT_EQ(image.width, 300);
	EXPECT_EQ(image.height, 200);
}
} // namespace
