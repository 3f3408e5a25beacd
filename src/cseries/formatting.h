// Bounded formatting and small text utilities.
#pragma once

#include <algorithm>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <string>

enum
{
	TEMPORARY_TEXT_SIZE = 256,
	BOUNDED_SPRINTF_LIMIT = 255
};

// One shared buffer in which messages are formatted right before use.
extern char temporary_text[TEMPORARY_TEXT_SIZE];

// Formats into a buffer of TEMPORARY_TEXT_SIZE bytes, or into a smaller array
// within that array's own size; text too long for it becomes "string too long"
// (or nothing, where even that does not fit).
char *bounded_sprintf_within(char *buffer, size_t buffer_size, const char *format, ...)
	__attribute__((format(printf, 3, 4)));
template <typename buffer_type> constexpr size_t bounded_sprintf_capacity(buffer_type &&)
{
	using buffer_kind = std::remove_reference_t<buffer_type>;
	if constexpr (std::is_array_v<buffer_kind>)
		return std::min(std::extent_v<buffer_kind>, size_t(TEMPORARY_TEXT_SIZE));
	else
		return size_t(TEMPORARY_TEXT_SIZE);
}
#define bounded_sprintf(buffer, ...) bounded_sprintf_within((buffer), bounded_sprintf_capacity(buffer), __VA_ARGS__)
int bounded_vsprintf(char *buffer, int limit, const char *format, va_list arguments)
	__attribute__((format(printf, 3, 0)));
// Formats at the end of the existing text; the buffer's whole size bounds the result.
char *append_sprintf(char *buffer, size_t buffer_size, const char *format, ...) __attribute__((format(printf, 3, 4)));
unsigned char *pascal_sprintf(unsigned char *buffer, const char *format, ...) __attribute__((format(printf, 2, 3)));
int rsprintf(const void *a, const void *b, const void *c);
int bounded_strlen(const char *text, int maximum);
char *uppercase_string(char *text, int count);
char *lowercase_string(char *text, int count);
int compare_strings_ignoring_case(const char *a, const char *b);
char *c_string_to_pascal(char *text);
void convert_mac_roman_punctuation(char *buffer, int16_t length);

uint32_t string_to_tag(const char *text);
// The code's four characters in one of six buffers used in turn (empty for
// NONE); a byte that is not a printable character is written as "\xhh".
const char *tag_to_string(uint32_t code);
// The code's own bytes as tag_to_string gave them before escapes (those before
// a zero byte, right-aligned in four; empty for NONE), for a text that is read
// back into the code with string_to_tag: the editor's fields and files.
std::string tag_characters(uint32_t code);

typedef int (*heap_sort_compare)(const void *a, const void *b);
void heap_sort(void *base, unsigned count, size_t element_size, heap_sort_compare compare);
