/*
 * Checks how text bytes are split into one-byte and two-byte characters, and how Windows-1252 text
 * becomes UTF-8. Splitting depends on a character set that is shared state, so the fixture puts it
 * back to single-byte after each test. Pair ranges are tested by passing the set directly, while
 * the walking tests select it first and then step through text by each character's size. The
 * conversion tests need no fixture because they don't depend on that set.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "cseries/text_characters.h"

namespace
{
// The byte offsets at which characters begin, walking the whole text.
std::vector<int> character_starts(const char *text, size_t size)
{
	std::vector<int> starts;
	size_t offset = 0;
	// A size of 0 ends the walk, either at a terminator or when no bytes remain.
	while (int length = text_character_size(text + offset, size - offset))
	{
		starts.push_back(int(offset));
		offset += size_t(length);
	}
	return starts;
}

class TextCharacters : public testing::Test
{
  protected:
	void TearDown() override
	{
		set_text_character_set(_character_set_single_byte);
	}
};
}

TEST_F(TextCharacters, DoubleBytePairsFollowEachSetsRanges)
{
	struct
	{
		int16_t set;
		uint8_t first, second;
		bool pair;
	} cases[] = {
		{_character_set_single_byte, 0x88, 0x9F, false},
		{_character_set_shift_jis, 129, 64, true},
		{_character_set_shift_jis, 159, 252, true},
		{_character_set_shift_jis, 160, 64, false},
		{_character_set_shift_jis, 224, 127, false},
		{_character_set_shift_jis, 254, 128, true},
		{_character_set_shift_jis, 129, 253, false},
		{_character_set_gb2312, 161, 161, true},
		{_character_set_gb2312, 160, 161, false},
		{_character_set_gb2312, 254, 254, true},
		{_character_set_big5, 129, 64, true},
		{_character_set_big5, 129, 127, false},
		{_character_set_big5, 200, 161, true},
		{_character_set_korean, 129, 65, true},
		{_character_set_korean, 129, 91, false},
		{_character_set_korean, 129, 97, true},
		{_character_set_korean, 129, 128, false},
		{_character_set_johab, 132, 65, true},
		{_character_set_johab, 212, 65, false},
		{_character_set_johab, 216, 129, true},
		{_character_set_johab, 223, 129, false},
		{_character_set_johab, 249, 254, true},
		// 255 is never part of a pair, and neither is a zero second byte.
		{_character_set_big5, 255, 64, false},
		{_character_set_big5, 129, 255, false},
		{_character_set_big5, 129, 0, false},
	};
	// The set is an argument here; the selected one stays single-byte throughout. Ranges can have
	// gaps: after a Korean first byte of 129, second bytes 65 and 97 make a pair but 91 and 128 do
	// not.
	for (auto &test_case : cases)
		EXPECT_EQ(is_double_byte_character(test_case.set, test_case.first, test_case.second), test_case.pair)
			<< test_case.set << ": " << int(test_case.first) << "," << int(test_case.second);
}

TEST_F(TextCharacters, MarkupTokensAreTwoBytesUnderEverySet)
{
	for (const char *token : {"|b", "|c", "|i", "|l", "|p", "|r", "|s", "|B", "|R", "|S"})
		EXPECT_TRUE(character_is_two_bytes(token)) << token;
	// A bar alone does not make a token: the letter after it must be a known one, and a second bar
	// is not.
	for (const char *other : {"|x", "|", "||", "a|", "ab"}) EXPECT_FALSE(character_is_two_bytes(other)) << other;
}

TEST_F(TextCharacters, WalkingSplitsTextAsTheCharacterSetSays)
{
	const char text[] = "a\x88\x9F|rb|";
	// Only "|r" at offset 3 takes two bytes here. The final bar is followed by the terminator, so
	// it stands alone, and the terminator itself is not listed.
	EXPECT_EQ(character_starts(text, sizeof(text)), (std::vector<int>{0, 1, 2, 3, 5, 6}));
	set_text_character_set(_character_set_shift_jis);
	// Now 0x88 and 0x9F join into one character at offset 1, so offset 2 disappears.
	EXPECT_EQ(character_starts(text, sizeof(text)), (std::vector<int>{0, 1, 3, 5, 6}));
}

TEST_F(TextCharacters, ALeadByteOrBarAtTheEndIsOneCharacter)
{
	set_text_character_set(_character_set_big5);
	// Exactly sized, without a terminator: the walk never looks past the end.
	for (const char *ending : {"ab\x81", "ab|"})
	{
		std::vector<char> bytes(ending, ending + std::strlen(ending));
		EXPECT_EQ(character_starts(bytes.data(), bytes.size()), (std::vector<int>{0, 1, 2})) << ending;
	}
	// The byte after the lead byte is the literal's terminator, and zero can't complete a pair.
	EXPECT_FALSE(character_is_two_bytes("\x81"));
	EXPECT_FALSE(character_is_two_bytes("|"));
}

TEST_F(TextCharacters, CharacterSetIsClamped)
{
	set_text_character_set(9);
	EXPECT_EQ(get_text_character_set(), _character_set_johab);
	set_text_character_set(-3);
	EXPECT_EQ(get_text_character_set(), _character_set_single_byte);
}

// Windows-1252 text as UTF-8: the high codes map through their table, the
// unused ones become "?", and a character that does not fit is left out whole.
TEST(Windows1252Text, ReadsAsUtf8)
{
	struct
	{
		const char *text;
		// The room in the output buffer, terminator included. "ab" plus a three-byte quote needs
		// 6, so with 5 the quote is dropped, and with 1 only the terminator fits.
		size_t size;
		const char *expected;
	} cases[] = {
		{"plain", 64, "plain"},
		{"\x91"
		 "name\x92",
			64, "\xE2\x80\x98name\xE2\x80\x99"},
		{"caf\xE9 \x80", 64, "caf\xC3\xA9 \xE2\x82\xAC"},
		{"\x81\x8D\x8F\x90\x9D", 64, "?????"},
		{"ab\x92", 5, "ab"},
		{"ab\x92", 6, "ab\xE2\x80\x99"},
		{"abc", 1, ""},
	};
	for (const auto &c : cases)
	{
		char buffer[64];
		// Without this fill, a missing terminator could be hidden by zeros already in the buffer.
		std::memset(buffer, 'x', sizeof(buffer));
		windows_1252_to_utf8(c.text, buffer, c.size);
		EXPECT_STREQ(buffer, c.expected) << c.text;
	}
	EXPECT_EQ(windows_1252_character(0x41), u'A');
	EXPECT_EQ(windows_1252_character(0x9F), u'\u0178');
	// An unused code gives 0 here; it is the text conversion that turns it into "?".
	EXPECT_EQ(windows_1252_character(0x81), 0);
}
