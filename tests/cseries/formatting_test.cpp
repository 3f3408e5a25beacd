/*
 * Checks the shared text and sorting helpers at the points where their behaviour changes: the
 * longest text a formatter takes, the character where a conversion stops, the order heap_sort
 * gives equal keys. Most tests stand alone with local buffers. tag_to_string, however, hands out
 * its own buffers in rotation, so the number and order of its calls within a test matter.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cseries/cseries.h"

// At 254 characters the text comes back whole; at 255 the marker replaces all of it, so no cut-off
// text is returned.
TEST(BoundedFormatting, RefusesTextOfTheLimitOrLonger)
{
	char buffer[TEMPORARY_TEXT_SIZE];
	std::string fits(254, 'x');
	std::string too_long(255, 'x');

	EXPECT_EQ(std::string(bounded_sprintf(buffer, "%s", fits.c_str())), fits);
	EXPECT_EQ(std::string(bounded_sprintf(buffer, "%s", too_long.c_str())), "string too long");

	EXPECT_STREQ(bounded_sprintf(buffer, "%d-%s", 12, "ab"), "12-ab");
}

TEST(BoundedFormatting, AnArrayShorterThanTheLimitBoundsTheText)
{
	// Guards on both sides, so a write past the array would show even without
	// the address sanitizer.
	struct guarded
	{
		char before[8];
		char text[8];
		char after[8];
	} buffers;
	std::memset(&buffers, '#', sizeof(buffers));
	// Six digits and the terminator take 7 of the 8 bytes. The long text is refused, and as the
	// marker itself needs 16 bytes, an empty string is left.
	EXPECT_STREQ(bounded_sprintf(buffers.text, "%d", 123456), "123456");
	EXPECT_STREQ(bounded_sprintf(buffers.text, "%s", "far too long for eight bytes"), "");
	EXPECT_EQ(std::string(buffers.before, 8), std::string(8, '#'));
	EXPECT_EQ(std::string(buffers.after, 8), std::string(8, '#'));

	// The marker has 15 characters, so 16 bytes is the smallest array that holds it.
	char marker_fits[16];
	EXPECT_STREQ(bounded_sprintf(marker_fits, "%s", "sixteen or more characters"), "string too long");
	// A pointer keeps the buffer of TEMPORARY_TEXT_SIZE bytes it always had.
	char whole[TEMPORARY_TEXT_SIZE];
	char *pointer = whole;
	std::string fits(254, 'x');
	EXPECT_EQ(std::string(bounded_sprintf(pointer, "%s", fits.c_str())), fits);
}

TEST(BoundedFormatting, AppendStaysInsideItsBuffer)
{
	char buffer[12] = "abc";
	append_sprintf(buffer, sizeof(buffer), "%d", 45);
	EXPECT_STREQ(buffer, "abc45");
	// Five characters are in use and one byte goes to the terminator, so 12 - 5 - 1 = 6 digits are
	// added. Appending cuts the text where bounded_sprintf would refuse it.
	append_sprintf(buffer, sizeof(buffer), "%s", "0123456789");
	EXPECT_STREQ(buffer, "abc45012345");
}

TEST(BoundedFormatting, PascalTextIsCutAt255)
{
	unsigned char buffer[256];
	std::string long_text(300, 'y');
	pascal_sprintf(buffer, "%s", long_text.c_str());
	EXPECT_EQ(buffer[0], 255);
	EXPECT_EQ(buffer[255], 'y');

	pascal_sprintf(buffer, "%s %d", "tag", 7);
	EXPECT_EQ(buffer[0], 5);
	EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer + 1), 5), "tag 7");
}

TEST(TextUtilities, CaseConversionStopsAfterTheCountedCharacter)
{
	char text[] = "ABCDE";
	// The count acts as the index of the last character converted: 2 changes indexes 0 to 2, and
	// -1 changes none. A count past the end stops at the terminator.
	EXPECT_STREQ(lowercase_string(text, 2), "abcDE");
	EXPECT_STREQ(lowercase_string(text, -1), "abcDE");
	EXPECT_STREQ(uppercase_string(text, 100), "ABCDE");
	EXPECT_EQ(bounded_strlen("abcdef", 4), 4);
	EXPECT_EQ(bounded_strlen("ab", 4), 2);
}

TEST(TextUtilities, ComparingIgnoringCaseLooksAtSixtyThreeCharacters)
{
	EXPECT_EQ(compare_strings_ignoring_case("Tags", "tAGS"), 0);
	// By plain character codes 'a' (97) comes after 'B' (66), so a negative result needs the case
	// folded first.
	EXPECT_LT(compare_strings_ignoring_case("apple", "Banana"), 0);
	std::string a = std::string(63, 'q') + "A";
	std::string b = std::string(63, 'Q') + "z";
	EXPECT_EQ(compare_strings_ignoring_case(a.c_str(), b.c_str()), 0);
}

TEST(TextUtilities, CStringBecomesPascalInPlaceAndLongTextHalts)
{
	char text[8] = "mesh";
	c_string_to_pascal(text);
	EXPECT_EQ(text[0], 4);
	EXPECT_EQ(std::string(text + 1, 4), "mesh");

	EXPECT_EXIT(
		{
			std::string long_text(256, 'z');
			c_string_to_pascal(long_text.data());
		},
		testing::ExitedWithCode(255), "length>=0 && length<256");
}

TEST(TextUtilities, MacRomanPunctuationBecomesPlain)
{
	// Ten characters with a count of 9: here the count is a number of characters, not a last
	// index, so the final \xC9 stays.
	char text[] = "\t\xC9\xD0\xD1\xD2\xD3\xD4\xD5x\xC9";
	convert_mac_roman_punctuation(text, 9);
	EXPECT_EQ(std::string(text), " .--\"\"''x\xC9");
}

TEST(FourCharacterCodes, StringToTag)
{
	// One word gives its first four letters, two words give two each, three give two, one and one.
	// Missing letters become 0xFF, so "a bcd xyz" yields 61, FF, 62, 78.
	struct
	{
		const char *text;
		uint32_t code;
	} cases[] = {
		{"mesh", four_cc("mesh")},
		{"Big Rock", four_cc("biro")},
		{"a bcd xyz", 0x61FF6278},
		{"", 0xFFFFFFFF},
		{"abcdef", four_cc("abcd")},
		{"Out of: time", four_cc("ouot")},
		{"(x)", 0x78FFFFFF},
	};
	for (auto &test_case : cases)
	{
		EXPECT_EQ(string_to_tag(test_case.text), test_case.code) << test_case.text;
	}
}

TEST(FourCharacterCodes, TagToStringRotatesSixBuffers)
{
	const char *first = tag_to_string(four_cc("mesh"));
	EXPECT_STREQ(first, "mesh");
	// The empty text uses up a buffer too, otherwise the seventh call below would not come back to
	// the first one.
	EXPECT_STREQ(tag_to_string(uint32_t(NONE)), "");
	EXPECT_STREQ(tag_to_string(0x61620000), "  ab");
	const char *fourth = tag_to_string(four_cc("unit"));
	tag_to_string(four_cc("abcd"));
	tag_to_string(four_cc("efgh"));
	EXPECT_STREQ(first, "mesh");
	EXPECT_STREQ(fourth, "unit");
	const char *seventh = tag_to_string(four_cc("last"));
	EXPECT_EQ(seventh, first);
	EXPECT_STREQ(first, "last");
}

// Texts of tags reach the log: whatever the bytes, the text is printable.
TEST(FourCharacterCodes, TagToStringWritesUnprintableBytesAsEscapes)
{
	const struct
	{
		uint32_t code;
		const char *text;
	} cases[] = {
		{0xFFFFFFFE, "\\xff\\xff\\xff\\xfe"},
		{0x78FFFFFF, "x\\xff\\xff\\xff"}, // a one-letter name's tag
		{0x61620A00, "ab\\x0a"}, // what follows a zero byte is never shown
		{0x61E96300, "a\\xe9c"},
		{0x61620000, "  ab"},
		{four_cc("mesh"), "mesh"},
		{uint32_t(NONE), ""},
	};
	for (const auto &c : cases)
	{
		const char *text = tag_to_string(c.code);
		EXPECT_STREQ(text, c.text) << std::hex << c.code;
		// Where char is signed, a byte above 0x7F is negative and fails the lower bound.
		for (const char *p = text; *p; ++p) EXPECT_TRUE(*p >= 0x20 && *p < 0x7F) << std::hex << c.code;
	}
	// Six long texts in a row each keep their own buffer.
	const char *first = tag_to_string(0xFFFFFFFE);
	for (int i = 0; i < 5; ++i) tag_to_string(0x80818283);
	EXPECT_STREQ(first, "\\xff\\xff\\xff\\xfe");
}

namespace
{
struct keyed_record
{
	int key;
	char name;
};

int compare_keys_ascending(const void *a, const void *b)
{
	// The keys compared here lie between 0 and 49, so the subtraction cannot overflow.
	return static_cast<const keyed_record *>(a)->key - static_cast<const keyed_record *>(b)->key;
}

int compare_keys_descending(const void *a, const void *b)
{
	return compare_keys_ascending(b, a);
}
}

TEST(HeapSort, SortsLikeAReferenceSort)
{
	// The fixed seed gives the same records on every run, and 50 possible keys force duplicates in
	// the arrays of 256 and 1001.
	std::mt19937 generator(1234);
	for (unsigned count : {0u, 1u, 2u, 3u, 17u, 256u, 1001u})
	{
		std::vector<keyed_record> records(count);
		for (auto &record : records) record = {int(generator() % 50), 'r'};
		std::vector<int> expected;
		for (auto &record : records) expected.push_back(record.key);
		std::sort(expected.begin(), expected.end());

		heap_sort(records.data(), count, sizeof(keyed_record), compare_keys_ascending);
		std::vector<int> sorted;
		for (auto &record : records) sorted.push_back(record.key);
		EXPECT_EQ(sorted, expected) << count;

		heap_sort(records.data(), count, sizeof(keyed_record), compare_keys_descending);
		std::reverse(expected.begin(), expected.end());
		sorted.clear();
		for (auto &record : records) sorted.push_back(record.key);
		EXPECT_EQ(sorted, expected) << count;
	}
}

TEST(HeapSort, KeepsItsOwnOrderForEqualKeys)
{
	// Traced by hand through the sift rules: of two equal children the left one
	// is taken and a parent equal to its larger child stops the sift.
	keyed_record records[] = {{1, 'a'}, {1, 'b'}, {1, 'c'}};
	// The heap a, b, c needs no sift. Swapping a to the end leaves c, b, which stay put as equals;
	// swapping those two gives b, c, a.
	heap_sort(records, 3, sizeof(keyed_record), compare_keys_ascending);
	EXPECT_EQ(std::string({records[0].name, records[1].name, records[2].name}), "bca");
}
