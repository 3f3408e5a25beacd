// Formatting with a format text that comes with the data (an entry of a
// string list in a tag): the text is used as a format only when its
// conversions are exactly those the caller hands it, so a damaged or foreign
// text can never read arguments that are not there.
#pragma once

#include <cstddef>

// `kinds` names the conversions in order: 'd' an int, 'f' a double, 's' a
// text. Flags, a width and a precision are taken; '*', 'n' and length
// modifiers are not.
bool format_conversions_match(const char *format, const char *kinds);
// Formats with the data format when it matches `kinds`; otherwise the text
// stands as it is, never read as conversions. Cut to the buffer.
char *format_data_text(char *buffer, size_t buffer_size, const char *format, const char *kinds, ...);
