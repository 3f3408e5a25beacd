// How text is walked character by character. A character is one byte, or two:
// a double-byte character of the East Asian character set in force, or a
// mark-up token ("|" followed by one of b, c, i, l, p, r, s in either case).
// Everyone who steps through text (tag names, string-list splitting, fonts)
// uses these, so they all agree where characters begin.
//
// A NUL is never the second byte of a pair, so walking NUL-terminated text
// never steps over its end.
#pragma once

#include <cstddef>
#include <cstdint>

enum
{
	_character_set_single_byte = 0,
	_character_set_shift_jis,
	_character_set_gb2312,
	_character_set_big5,
	_character_set_korean,
	_character_set_johab,
	NUMBER_OF_CHARACTER_SETS
};

// The character set in force (0 = single-byte text only); the text layer sets
// it from its language list at each map. Values outside 0..5 are clamped.
void set_text_character_set(int16_t character_set);
int16_t get_text_character_set(void);

// True when (first, second) is one double-byte character of the given set.
bool is_double_byte_character(int16_t character_set, uint8_t first, uint8_t second);
// True when (first, second) is a mark-up token.
bool is_markup_token(uint8_t first, uint8_t second);

// For NUL-terminated text: true for a mark-up token or a double-byte pair at
// `text` under the character set in force.
bool character_is_two_bytes(const char *text);
// The size of the character at `text`, where `remaining` bytes are left: 0 at
// the end (no bytes left or a NUL), else 1 or 2. Never 2 when only one byte is left.
int text_character_size(const char *text, size_t remaining);

// Text in tags and files is 8-bit Windows-1252. The Unicode character of a
// byte; 0 for the five codes Windows-1252 leaves unused.
char16_t windows_1252_character(uint8_t byte);
// The text as UTF-8, for a terminal or a log that other tools read; an
// unused code becomes "?".
void windows_1252_to_utf8(const char *text, char *buffer, size_t size);
