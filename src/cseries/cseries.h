// The core library: basic types, the four-character code helper, NONE, and the
// assertion forms every module uses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "cseries/assertions.h"
#include "cseries/formatting.h"

// The value that means "no index", "no tag" or "no code" everywhere.
inline constexpr int32_t NONE = -1;
// Bits in one of the 32-bit flag words.
inline constexpr int32_t LONG_BITS = 32;

// A four-character code: 32 bits written as four characters, most significant first.
typedef uint32_t tag;

// The one way four-character codes are built: four_cc("mesh").
constexpr tag four_cc(const char (&text)[5])
{
	return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16) | (uint32_t(uint8_t(text[2])) << 8) |
		uint32_t(uint8_t(text[3]));
}

template <typename T, size_t N> constexpr size_t number_of_elements(const T (&)[N])
{
	return N;
}
