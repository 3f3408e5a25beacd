// Configuration strings: a transport's settings as text, entries key=value
// separated by one tab, read and written by type.
#pragma once

#include <cstddef>
#include <cstdint>

enum
{
	_config_string_type = 0,
	_config_long_type = 1,
	_config_boolean_type = 2,
	_config_data_type = 3
};

enum
{
	CONFIG_VALUE_TEXT_SIZE = 256,
	MAXIMUM_CONFIG_DATA_SIZE = 128
};

// Reads the first entry of `key` into `destination`; `*size` holds its
// capacity in bytes and is set to what was stored. False when the key is
// missing or its value does not fit or cannot be read.
bool get_config_string_value(const char *string, const char *key, int16_t type, void *destination, int32_t *size);
// Replaces the value of `key`, or appends the entry. A string value may not
// hold a tab (it would end the entry early) and a key may hold neither a tab
// nor '='. False, with the buffer unchanged, when the result and its zero
// would exceed `capacity`.
bool set_config_string_value(
	char *buffer, int32_t capacity, const char *key, int16_t type, const void *value, int32_t value_size);
