/*
 * Decides where characters begin in 8-bit text and turns Windows-1252 text into UTF-8. The walking
 * half depends on one shared character set: the size of a character comes from its first two
 * bytes, tested as a mark-up token and then as a pair of that set. The conversion half ignores the
 * set and maps each byte by itself.
 */
#include "cseries/text_characters.h"

#include "cseries/cseries.h"

struct text_characters_globals
{
	int16_t character_set;
};

// Static storage starts at zero, so text is single-byte until a set is chosen.
static text_characters_globals text_characters;

static bool in_range(uint8_t value, uint8_t low, uint8_t high)
{
	return value >= low && value <= high;
}

void set_text_character_set(int16_t character_set)
{
	if (character_set < 0) character_set = 0;
	if (character_set >= NUMBER_OF_CHARACTER_SETS) character_set = NUMBER_OF_CHARACTER_SETS - 1;
	text_characters.character_set = character_set;
}

int16_t get_text_character_set(void)
{
	return text_characters.character_set;
}

bool is_double_byte_character(int16_t character_set, uint8_t first, uint8_t second)
{
	// A zero second byte ends the text and 255 is never part of a pair.
	if (second == 0 || first == 255 || second == 255) return false;

	switch (character_set)
	{
	case _character_set_shift_jis:
		// Lead bytes 160 to 223 are left out and stay single characters. A second byte may be 124,
		// the "|" sign: in 131, 124, 98 the first two form a pair and the "b" stands alone, so
		// text must be walked from a character's start.
		return (in_range(first, 129, 159) || in_range(first, 224, 254)) &&
			(in_range(second, 64, 126) || in_range(second, 128, 252));
	case _character_set_gb2312: return in_range(first, 161, 254) && in_range(second, 161, 254);
	case _character_set_big5:
		return in_range(first, 129, 254) && (in_range(second, 64, 126) || in_range(second, 161, 254));
	case _character_set_korean:
		return in_range(first, 129, 254) &&
			(in_range(second, 65, 90) || in_range(second, 97, 122) || in_range(second, 129, 254));
	case _character_set_johab:
		return (in_range(first, 132, 211) || in_range(first, 216, 222) || in_range(first, 224, 249)) &&
			(in_range(second, 65, 126) || in_range(second, 129, 254));
	default: return false;
	}
}

bool is_markup_token(uint8_t first, uint8_t second)
{
	if (first != '|') return false;
	switch (second)
	{
	case 'b':
	case 'c':
	case 'i':
	case 'l':
	case 'p':
	case 'r':
	case 's':
	case 'B':
	case 'C':
	case 'I':
	case 'L':
	case 'P':
	case 'R':
	case 'S': return true;
	default: return false;
	}
}

bool character_is_two_bytes(const char *text)
{
	assertion(text);
	// Plain char may be signed; without the cast bytes above 127 could turn negative.
	uint8_t first = uint8_t(text[0]);
	// The second byte is only looked at when the first is not the terminator.
	if (first == 0) return false;
	uint8_t second = uint8_t(text[1]);
	return is_markup_token(first, second) || is_double_byte_character(text_characters.character_set, first, second);
}

int text_character_size(const char *text, size_t remaining)
{
	assertion(text || remaining == 0);
	// The count is tested first, so a null text with nothing remaining is never read.
	if (remaining == 0 || text[0] == 0) return 0;
	// Returning here keeps the pair test from reading a byte past the end.
	if (remaining == 1) return 1;
	return character_is_two_bytes(text) ? 2 : 1;
}

namespace
{
// The characters 0x80..0x9F of Windows-1252; 0 where the code is unused.
constexpr char16_t windows_1252_high_characters[32] = {0x20AC, 0, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
	0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0, 0x017D, 0, 0, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
	0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0, 0x017E, 0x0178};

// The UTF-8 bytes of a character of the Basic Multilingual Plane; how many.
size_t encode_utf8(char16_t character, char *bytes)
{
	if (character < 0x80)
	{
		bytes[0] = char(character);
		return 1;
	}
	if (character < 0x800)
	{
		bytes[0] = char(0xC0 | (character >> 6));
		bytes[1] = char(0x80 | (character & 0x3F));
		return 2;
	}
	// Three bytes carry 4, 6 and 6 bits: 0x20AC becomes E2 82 AC.
	bytes[0] = char(0xE0 | (character >> 12));
	bytes[1] = char(0x80 | ((character >> 6) & 0x3F));
	bytes[2] = char(0x80 | (character & 0x3F));
	return 3;
}
} // namespace

char16_t windows_1252_character(uint8_t byte)
{
	// Outside 0x80 to 0x9F a byte's value is already its Unicode number.
	return byte >= 0x80 && byte < 0xA0 ? windows_1252_high_characters[byte - 0x80] : char16_t(byte);
}

void windows_1252_to_utf8(const char *text, char *buffer, size_t size)
{
	// With no room even for the terminator, the buffer is left untouched.
	if (size == 0) return;
	size_t used = 0;
	for (; *text; ++text)
	{
		char16_t character = windows_1252_character(uint8_t(*text));
		char bytes[3];
		// One byte stays reserved for the terminator: with a size of 4, "a" followed by a
		// three-byte character yields only "a".
		size_t count = encode_utf8(character ? character : u'?', bytes);
		// A character that does not fit whole is left out with the rest.
		if (used + count >= size) break;
		for (size_t i = 0; i < count; ++i) buffer[used++] = bytes[i];
	}
	buffer[used] = 0;
}
