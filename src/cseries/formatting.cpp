#include "cseries/formatting.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "cseries/assertions.h"

char temporary_text[TEMPORARY_TEXT_SIZE];

namespace
{
enum
{
	NUMBER_OF_TAG_STRINGS = 6,
	// Room for four bytes each written as an escape ("\xff"), and the zero.
	TAG_STRING_SIZE = 4 * 4 + 1,
	STRING_TO_TAG_COPY_LENGTH = 32,
	CASE_INSENSITIVE_COMPARE_LENGTH = 63
};

struct formatting_globals
{
	char tag_strings[NUMBER_OF_TAG_STRINGS][TAG_STRING_SIZE];
	int tag_string_index;
};

formatting_globals globals;

const char *const STRING_TOO_LONG = "string too long";
const char *const TAG_WORD_SEPARATORS = " \t\n()[]{}?!:;-";

void lowercase_copy(char *destination, const char *source, size_t maximum)
{
	size_t index = 0;
	for (; index < maximum && source[index]; ++index)
	{
		destination[index] = char(std::tolower(static_cast<unsigned char>(source[index])));
	}
	destination[index] = 0;
}

void swap_elements(unsigned char *a, unsigned char *b, size_t size)
{
	for (size_t index = 0; index < size; ++index)
	{
		unsigned char byte = a[index];
		a[index] = b[index];
		b[index] = byte;
	}
}
}

int bounded_vsprintf(char *buffer, int limit, const char *format, va_list arguments)
{
	// Whether the text fits is decided on its full length, before anything is
	// written to the buffer.
	va_list measuring;
	va_copy(measuring, arguments);
	int length = std::vsnprintf(nullptr, 0, format, measuring);
	va_end(measuring);

	if (length < 0 || length >= limit)
	{
		int marker_length = int(std::strlen(STRING_TOO_LONG));
		if (marker_length < limit)
		{
			std::strcpy(buffer, STRING_TOO_LONG);
			return marker_length;
		}
		if (limit > 0) buffer[0] = 0;
		return 0;
	}
	std::vsnprintf(buffer, size_t(length) + 1, format, arguments);
	return length;
}

char *bounded_sprintf_within(char *buffer, size_t buffer_size, const char *format, ...)
{
	// A whole buffer of TEMPORARY_TEXT_SIZE bytes takes text shorter than
	// BOUNDED_SPRINTF_LIMIT, as it always has; a smaller array all it can hold.
	int limit = buffer_size < TEMPORARY_TEXT_SIZE ? int(buffer_size) : BOUNDED_SPRINTF_LIMIT;
	va_list arguments;
	va_start(arguments, format);
	bounded_vsprintf(buffer, limit, format, arguments);
	va_end(arguments);
	return buffer;
}

char *append_sprintf(char *buffer, size_t buffer_size, const char *format, ...)
{
	size_t used = strnlen(buffer, buffer_size);
	if (used + 1 >= buffer_size) return buffer;

	va_list arguments;
	va_start(arguments, format);
	// Text that does not fit is cut at the end of the buffer, never written past it.
	std::vsnprintf(buffer + used, buffer_size - used, format, arguments);
	va_end(arguments);
	return buffer;
}

unsigned char *pascal_sprintf(unsigned char *buffer, const char *format, ...)
{
	char text[TEMPORARY_TEXT_SIZE];
	va_list arguments;
	va_start(arguments, format);
	int length = std::vsnprintf(text, sizeof(text), format, arguments);
	va_end(arguments);

	if (length < 0) length = 0;
	if (length > 255) length = 255;
	buffer[0] = static_cast<unsigned char>(length);
	std::memcpy(buffer + 1, text, size_t(length));
	return buffer;
}

int rsprintf(const void *a, const void *b, const void *c)
{
	(void)a;
	(void)b;
	(void)c;
	print_debug_message("rsprintf not implemented!");
	return 0;
}

int bounded_strlen(const char *text, int maximum)
{
	int length = 0;
	while (length < maximum && text[length]) ++length;
	return length;
}

char *uppercase_string(char *text, int count)
{
	for (int index = 0; index <= count && text[index]; ++index)
	{
		text[index] = char(std::toupper(static_cast<unsigned char>(text[index])));
	}
	return text;
}

char *lowercase_string(char *text, int count)
{
	for (int index = 0; index <= count && text[index]; ++index)
	{
		text[index] = char(std::tolower(static_cast<unsigned char>(text[index])));
	}
	return text;
}

int compare_strings_ignoring_case(const char *a, const char *b)
{
	int result = std::strcmp(a, b);
	if (result == 0) return 0;

	char lower_a[CASE_INSENSITIVE_COMPARE_LENGTH + 1];
	char lower_b[CASE_INSENSITIVE_COMPARE_LENGTH + 1];
	lowercase_copy(lower_a, a, CASE_INSENSITIVE_COMPARE_LENGTH);
	lowercase_copy(lower_b, b, CASE_INSENSITIVE_COMPARE_LENGTH);
	return std::strcmp(lower_a, lower_b);
}

char *c_string_to_pascal(char *text)
{
	size_t length = std::strlen(text);
	vassert(length < 256, "length>=0 && length<256");
	std::memmove(text + 1, text, length);
	text[0] = char(static_cast<unsigned char>(length));
	return text;
}

void convert_mac_roman_punctuation(char *buffer, int16_t length)
{
	for (int index = 0; index < length; ++index)
	{
		switch (static_cast<unsigned char>(buffer[index]))
		{
		case 9: buffer[index] = ' '; break;
		case 0xC9: buffer[index] = '.'; break;
		case 0xD0:
		case 0xD1: buffer[index] = '-'; break;
		case 0xD2:
		case 0xD3: buffer[index] = '"'; break;
		case 0xD4:
		case 0xD5: buffer[index] = '\''; break;
		default: break;
		}
	}
}

uint32_t string_to_tag(const char *text)
{
	char copy[STRING_TO_TAG_COPY_LENGTH + 1];
	lowercase_copy(copy, text, STRING_TO_TAG_COPY_LENGTH);

	uint8_t bytes[4] = {0xFF, 0xFF, 0xFF, 0xFF};
	size_t position = 0;
	const char *word = copy;
	while (position < 4)
	{
		word += std::strspn(word, TAG_WORD_SEPARATORS);
		size_t word_length = std::strcspn(word, TAG_WORD_SEPARATORS);
		if (word_length == 0) break;

		// The first word fills up to four bytes, the second overwrites from
		// byte 2 and the third writes byte 3.
		size_t count = word_length < 4 - position ? word_length : 4 - position;
		std::memcpy(bytes + position, word, count);
		position = position < 2 ? 2 : position + 1;
		word += word_length;
	}
	return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | uint32_t(bytes[3]);
}

namespace
{
bool is_printable_tag_byte(uint8_t byte)
{
	return byte >= 0x20 && byte < 0x7F;
}

// A zero byte ends a tag's text (the bytes after it are not shown), so only
// the bytes before the first zero count.
bool tag_has_unprintable_bytes(uint32_t code)
{
	for (int shift = 24; shift >= 0; shift -= 8)
	{
		uint8_t byte = uint8_t(code >> shift);
		if (!byte) return false;
		if (!is_printable_tag_byte(byte)) return true;
	}
	return false;
}
}

const char *tag_to_string(uint32_t code)
{
	globals.tag_string_index = (globals.tag_string_index + 1) % NUMBER_OF_TAG_STRINGS;
	char *text = globals.tag_strings[globals.tag_string_index];
	if (code == uint32_t(-1))
	{
		text[0] = 0;
	}
	else if (tag_has_unprintable_bytes(code))
	{
		// Texts of tags reach the log and messages: a byte that is not a
		// printable character is written as an escape, so the log stays text.
		size_t length = 0;
		for (int shift = 24; shift >= 0 && uint8_t(code >> shift); shift -= 8)
		{
			uint8_t byte = uint8_t(code >> shift);
			if (is_printable_tag_byte(byte))
				text[length++] = char(byte);
			else
				length += size_t(std::snprintf(text + length, TAG_STRING_SIZE - length, "\\x%02x", unsigned(byte)));
		}
		text[length] = 0;
	}
	else
	{
		char characters[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
		std::snprintf(text, 5, "%4.4s", characters);
	}
	return text;
}

std::string tag_characters(uint32_t code)
{
	if (code == uint32_t(-1)) return "";
	std::string text;
	for (int shift = 24; shift >= 0 && char(code >> shift); shift -= 8) text += char(code >> shift);
	return std::string(4 - text.size(), ' ') + text;
}

void heap_sort(void *base, unsigned count, size_t element_size, heap_sort_compare compare)
{
	if (count < 2) return;

	// Positions are 1-based, as in the classic formulation whose exact order of
	// equal elements the callers rely on.
	unsigned char *elements = static_cast<unsigned char *>(base);
	auto element = [&](size_t position) { return elements + (position - 1) * element_size; };

	size_t l = count / 2 + 1;
	size_t r = count;
	for (;;)
	{
		if (l > 1)
		{
			--l;
		}
		else
		{
			swap_elements(element(1), element(r), element_size);
			if (r == 2) return;
			--r;
		}

		size_t i = l;
		size_t j = 2 * i;
		while (j <= r)
		{
			if (j < r && compare(element(j), element(j + 1)) < 0) ++j;
			if (compare(element(i), element(j)) >= 0) break;
			swap_elements(element(i), element(j), element_size);
			i = j;
			j = 2 * i;
		}
	}
}
