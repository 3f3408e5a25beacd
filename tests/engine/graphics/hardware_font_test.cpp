// The hardware font atlas: characters packed in rows on first use, ink as
// 255, the oldest giving way when the atlas or its 256 slots run out.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/bitmaps.h"

namespace
{
// A character record with its coverage bytes after it.
struct test_character
{
	// The header and its coverage bytes share one heap block, so a pointer from get() holds only
	// while this vector keeps its buffer.
	std::vector<uint8_t> storage;
	font_character *get()
	{
		return reinterpret_cast<font_character *>(storage.data());
	}
};

test_character make_character(int16_t code, int16_t width, int16_t height, uint8_t coverage = 0)
{
	test_character c;
	// Every byte is set to the coverage value and the header is then copied over the front. The
	// block has two bytes more than width times height: a 5 by 7 character gets 37 after its
	// header.
	c.storage.assign(sizeof(font_character) + size_t(width) * size_t(height) + 2, coverage);
	font_character header = {};
	header.character = code;
	header.width = width;
	header.height = height;
	// NONE marks a character that has no slot yet; caching it stores the slot number here.
	header.hardware_character_index = int16_t(NONE);
	std::memcpy(c.storage.data(), &header, sizeof(header));
	return c;
}

class HardwareFont : public testing::Test
{
  protected:
	void SetUp() override
	{
		// A fresh atlas for each test makes slots and positions count from zero.
		atlas = initialize_hardware_font(1);
		ASSERT_NE(atlas, nullptr);
	}
	void TearDown() override
	{
		dispose_hardware_font();
	}
	bitmap_definition *atlas = nullptr;
};

TEST_F(HardwareFont, CharactersArePackedOnceWithInkAs255)
{
	EXPECT_EQ(atlas->width, 256);
	EXPECT_EQ(atlas->encoding, _bitmap_encoding_8bit);
	EXPECT_EQ(get_hardware_font_bitmap_if_changed(), nullptr) << "nothing cached yet";
	test_character a = make_character('a', 5, 7, 0), b = make_character('b', 6, 9, 255);
	int16_t x = -1, y = -1;
	EXPECT_EQ(get_hardware_character_position(a.get(), &x, &y), 0);
	EXPECT_EQ(x, 0);
	EXPECT_EQ(y, 0);
	// Coverage is inverted on its way in: a's bytes of 0 become 255, while b's bytes of 255 become
	// 0. Column 7 of row 3, read below, is b's third column, since b starts at x 5.
	EXPECT_EQ(bitmap_row_address(atlas, 3)[2], 255) << "ink";
	EXPECT_EQ(get_hardware_font_bitmap_if_changed(), atlas);
	EXPECT_EQ(get_hardware_font_bitmap_if_changed(), nullptr) << "the mark is cleared";
	get_hardware_character_position(a.get(), &x, &y);
	EXPECT_EQ(get_hardware_font_bitmap_if_changed(), nullptr) << "a cached character changes nothing";
	EXPECT_EQ(get_hardware_character_position(b.get(), &x, &y), 1);
	EXPECT_EQ(x, 5);
	EXPECT_EQ(y, 0);
	EXPECT_EQ(bitmap_row_address(atlas, 3)[7], 0) << "empty";
}

TEST_F(HardwareFont, The257thCharacterTakesSlotZero)
{
	std::vector<test_character> characters;
	// At one pixel each the characters run out of slots long before they run out of room. The
	// 257th evicts characters[0] from slot 0, so asking for that one again gives it slot 1.
	for (int16_t i = 0; i < 257; ++i) characters.push_back(make_character(int16_t(i + 1), 1, 1));
	int16_t x, y;
	for (test_character &c : characters) get_hardware_character_position(c.get(), &x, &y);
	EXPECT_EQ(characters[256].get()->hardware_character_index, 0);
	EXPECT_EQ(get_hardware_character_position(characters[0].get(), &x, &y), 1)
		<< "the first character was evicted and is cached again";
}

TEST_F(HardwareFont, ACharacterThatDoesNotFitBelowRestartsAtTheTop)
{
	int16_t x, y;
	// Rows of 16 characters 16 wide and 20 high fill rows 0 to 239.
	std::vector<test_character> characters;
	// These 192 characters stay below the 256 slots, so it is the space that runs out.
	for (int16_t i = 0; i < 16 * 12; ++i) characters.push_back(make_character(int16_t(i + 1), 16, 20));
	for (test_character &c : characters) get_hardware_character_position(c.get(), &x, &y);
	test_character last = make_character(999, 16, 20);
	EXPECT_NE(get_hardware_character_position(last.get(), &x, &y), NONE);
	EXPECT_EQ(x, 0);
	EXPECT_EQ(y, 0) << "row top 240 + 20 passes the bottom";
	EXPECT_EQ(
		get_hardware_character_position(characters[0].get(), &x, &y), characters[0].get()->hardware_character_index);
	EXPECT_EQ(y, 0);
	EXPECT_EQ(x, 16) << "the evicted first character is cached again beside the new one";
}
} // namespace
