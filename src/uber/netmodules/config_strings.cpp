// Configuration strings. The text comes from outside (typed by the player,
// built by a lobby), so every read is bounded by the entry and the caller's
// capacity.
#include "uber/netmodules/config_strings.h"

#include <cstdio>
#include <cstring>

#include "cseries/cseries.h"

namespace
{
// The value of the first entry of `key`, and its length; none when absent.
const char *find_value(const char *string, const char *key, size_t *length)
{
	size_t key_length = std::strlen(key);
	const char *entry = string;
	while (*entry)
	{
		const char *end = std::strchr(entry, '\t');
		size_t entry_length = end ? size_t(end - entry) : std::strlen(entry);
		// The '=' test makes the key match whole: with key "port" the entry "portal=1" is passed
		// over. The length test comes first so that the indexed character still lies inside the
		// entry.
		if (entry_length > key_length && std::strncmp(entry, key, key_length) == 0 && entry[key_length] == '=')
		{
			*length = entry_length - key_length - 1;
			return entry + key_length + 1;
		}
		if (!end) break;
		entry = end + 1;
	}
	return nullptr;
}

// Accepts upper case only, matching the %02X that format_value writes; -1 marks any other
// character.
int hex_digit(char c)
{
	if (c >= '0' && c <= '9') return c - '0';
	if (c >= 'A' && c <= 'F') return c - 'A' + 10;
	return -1;
}

// Renders a value as zero-terminated text. The text array must have the size that
// set_config_string_value gives it, since the cases below rely on that bound without being told
// it.
bool format_value(char *text, int16_t type, const void *value, int32_t value_size)
{
	switch (type)
	{
	case _config_string_type:
	{
		const char *string = static_cast<const char *>(value);
		size_t length = strnlen(string, CONFIG_VALUE_TEXT_SIZE);
		if (length >= CONFIG_VALUE_TEXT_SIZE || std::memchr(string, '\t', length)) return false;
		std::memcpy(text, string, length);
		text[length] = 0;
		return true;
	}
	case _config_long_type:
	{
		int32_t number;
		std::memcpy(&number, value, sizeof(number));
		std::snprintf(text, CONFIG_VALUE_TEXT_SIZE, "%ld", long(number));
		return true;
	}
	case _config_boolean_type: std::strcpy(text, *static_cast<const uint8_t *>(value) ? "true" : "false"); return true;
	case _config_data_type:
	{
		// The largest value, 128 bytes, becomes 256 digits and a zero, 257 characters in all. That
		// is one more than CONFIG_VALUE_TEXT_SIZE, so the caller sizes its array by the larger of
		// the two.
		if (value_size < 0 || value_size > MAXIMUM_CONFIG_DATA_SIZE) return false;
		const uint8_t *bytes = static_cast<const uint8_t *>(value);
		for (int32_t i = 0; i < value_size; ++i) std::snprintf(text + 2 * i, 3, "%02X", unsigned(bytes[i]));
		text[2 * value_size] = 0;
		return true;
	}
	default: return false;
	}
}
}

bool get_config_string_value(const char *string, const char *key, int16_t type, void *destination, int32_t *size)
{
	assertion(string && key && destination && size);
	size_t length;
	const char *value = find_value(string, key, &length);
	if (!value) return false;
	switch (type)
	{
	case _config_string_type:
		// "name=Bob" has a value length of 3 and needs a capacity of 4; the size handed back is
		// also 4, as it counts the zero.
		if (*size < 0 || length + 1 > size_t(*size)) return false;
		std::memcpy(destination, value, length);
		static_cast<char *>(destination)[length] = 0;
		*size = int32_t(length + 1);
		return true;
	case _config_long_type:
	{
		if (*size < 4) return false;
		// The digits in order, every other character skipped; in 32 bits,
		// wrapping as the stored long does.
		uint32_t number = 0;
		for (size_t i = 0; i < length; ++i)
			if (value[i] >= '0' && value[i] <= '9') number = number * 10 + uint32_t(value[i] - '0');
		int32_t stored = int32_t(number);
		std::memcpy(destination, &stored, sizeof(stored));
		*size = 4;
		return true;
	}
	case _config_boolean_type:
		if (*size == 0) return false;
		*static_cast<uint8_t *>(destination) = length > 0 && value[0] == 't';
		*size = 1;
		return true;
	case _config_data_type:
	{
		if (length % 2)
		{
			print_debug_message("There are an odd number of characters in the data string (%p)", (const void *)value);
			return false;
		}
		if (*size < 0 || size_t(*size) < length / 2) return false;
		uint8_t *bytes = static_cast<uint8_t *>(destination);
		for (size_t i = 0; i < length / 2; ++i)
		{
			int digits[2] = {hex_digit(value[2 * i]), hex_digit(value[2 * i + 1])};
			for (int d = 0; d < 2; ++d)
				if (digits[d] < 0)
				{
					print_debug_message("Got a bogus character '%c'", value[2 * i + size_t(d)]);
					// A bad digit counts as 0 and the read still succeeds: "G5" is stored as the
					// byte 5.
					digits[d] = 0;
				}
			bytes[i] = uint8_t(digits[0] * 16 + digits[1]);
		}
		*size = int32_t(length / 2);
		return true;
	}
	default: return false;
	}
}

bool set_config_string_value(
	char *buffer, int32_t capacity, const char *key, int16_t type, const void *value, int32_t value_size)
{
	assertion(buffer && key && value && capacity > 0);
	if (!*key || std::strpbrk(key, "\t=")) return false;
	char text[2 * MAXIMUM_CONFIG_DATA_SIZE + 1 > CONFIG_VALUE_TEXT_SIZE ? 2 * MAXIMUM_CONFIG_DATA_SIZE + 1
																		: CONFIG_VALUE_TEXT_SIZE];
	// Formatting into a local array first means that a refused value leaves the buffer untouched.
	if (!format_value(text, type, value, value_size)) return false;
	size_t text_length = std::strlen(text), buffer_length = strnlen(buffer, size_t(capacity));
	// No zero was found within the capacity, so the buffer holds no string that find_value could
	// search.
	if (buffer_length >= size_t(capacity)) return false;
	size_t old_length;
	const char *old_value = find_value(buffer, key, &old_length);
	if (old_value)
	{
		size_t result_length = buffer_length - old_length + text_length;
		if (result_length + 1 > size_t(capacity)) return false;
		char *at = buffer + (old_value - buffer);
		// Moves the tail, its zero included, to where the new text will end. Setting a to 10 in
		// "a=1<tab>b=2" moves the 5 bytes after the old value up by one, and the result of 8
		// characters needs a capacity of 9. The regions can overlap, hence memmove, and the tail
		// must move before the new text is copied over it.
		std::memmove(at + text_length, at + old_length, buffer_length - size_t(at - buffer) - old_length + 1);
		std::memcpy(at, text, text_length);
		return true;
	}
	size_t key_length = std::strlen(key);
	// Only a non-empty buffer needs a tab first: adding b=2 to "a=1" gives 3 + 1 + 1 + 1 + 1 = 7
	// characters.
	size_t separator = buffer_length ? 1 : 0;
	size_t result_length = buffer_length + separator + key_length + 1 + text_length;
	if (result_length + 1 > size_t(capacity)) return false;
	char *at = buffer + buffer_length;
	if (separator) *at++ = '\t';
	std::memcpy(at, key, key_length);
	at += key_length;
	*at++ = '=';
	std::memcpy(at, text, text_length + 1);
	return true;
}
