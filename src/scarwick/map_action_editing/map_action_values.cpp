/*
 * Converts element values between their stored bytes and text. The scaled formatters share one
 * routine that nudges a value by half its last printed place, and the scaled readers truncate
 * toward zero, so each pair gives back the number it started from. format_map_action_element and
 * parse_map_action_element pick the right pair by parameter type; more types can be written than
 * read, and map_action_element_reads_text tells which can be read. The readers report failure
 * through their result and keep no state between calls.
 */
#include "scarwick/map_action_editing/map_action_values.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/map/mesh_tag.h"
#include "map_actions/map_actions.h"
#include "scarwick/map_action_editing/map_action_ui.h"

namespace
{
// What a reader's product may fall short of the written number through
// floating-point error alone.
const double TRUNCATION_SLACK = 1e-6;

// One last printed place must be worth less than one stored unit, or truncation on reading lands
// on another value: 0.001 of 512 is 0.512, 0.00001 of 65536 is 0.655 and 0.01 of 30 is 0.3.
void format_scaled(char *text, size_t size, int64_t value, double scale, int decimals)
{
	// One tick is 0.0333 seconds: with the half place added it prints as 0.04, which reads as 1.2
	// and truncates to 1. Printed as 0.03 it would read as 0.9 and come back as 0.
	double number = double(value) / scale;
	// Half the last place, away from zero: the reader truncates toward zero.
	if (value) number += std::copysign(0.5 * std::pow(10.0, -decimals), number);
	std::snprintf(text, size, "%3.*f", decimals, number);
}

// atof's reading: leading white space, then as much of a number as there is.
double read_number(const char *text)
{
	return std::strtod(text, nullptr);
}
}

void format_map_action_world_units(char *text, size_t size, int64_t value)
{
	format_scaled(text, size, value, double(WORLD_UNITS_PER_MESH_CELL), 3);
}

void format_map_action_fixed(char *text, size_t size, int64_t value)
{
	format_scaled(text, size, value, 65536.0, 5);
}

void format_map_action_seconds(char *text, size_t size, int64_t ticks)
{
	format_scaled(text, size, ticks, 30.0, 2);
}

void format_map_action_angle(char *text, size_t size, uint16_t value)
{
	// Rounds to the nearest place without the nudge: a step is about 0.0055 degrees, finer than
	// two decimals can tell apart.
	std::snprintf(text, size, "%3.2f", double(value) * 360.0 / 65536.0);
}

bool parse_map_action_scaled(const char *text, double scale, int32_t *value)
{
	// Text without a number reads as 0 and is accepted.
	double number = read_number(text) * scale;
	// strtod also accepts "inf" and "nan". A NaN would pass both range comparisons below, so it
	// has to be stopped here.
	if (!std::isfinite(number)) return false;
	// 4.1 seconds times 30 comes out just under 123 and would truncate to 122 ticks; the slack,
	// added away from zero, lifts it over.
	number = std::trunc(number + std::copysign(TRUNCATION_SLACK, number));
	// The range is checked while the number is still a double, because converting one that does
	// not fit is undefined.
	if (number < double(INT32_MIN) || number > double(INT32_MAX)) return false;
	*value = int32_t(number);
	return true;
}

bool parse_map_action_seconds(const char *text, int32_t *ticks)
{
	*ticks = 0;
	// The reader leaves its output alone on failure, so the zero set above is what the caller then
	// sees.
	return parse_map_action_scaled(text, 30.0, ticks);
}

bool parse_map_action_integer(const char *text, int32_t *value)
{
	// strtoll sets errno on overflow but does not clear it on success; an old ERANGE would refuse
	// a good number.
	errno = 0;
	long long number = std::strtoll(text, nullptr, 10);
	if (errno == ERANGE || number < INT32_MIN || number > INT32_MAX) return false;
	*value = int32_t(number);
	return true;
}

void format_map_action_element(int16_t type, const void *element, char *text, size_t size, int16_t count)
{
	int16_t short_value = 0;
	int32_t long_value = 0;
	int32_t element_size = get_parameter_definition(type)->size;
	// Copied only when the element is large enough, so a one-byte flag is not read past its end;
	// memcpy also spares the element any alignment requirement.
	if (element_size >= 2) std::memcpy(&short_value, element, sizeof(short_value));
	if (element_size >= 4) std::memcpy(&long_value, element, sizeof(long_value));
	switch (type)
	{
	case _parameter_flag:
		std::snprintf(text, size, "%s", *static_cast<const uint8_t *>(element) ? "true" : "false");
		return;
	case _parameter_string:
	{
		const char *string = static_cast<const char *>(element);
		// A string may fill all `count` bytes with no terminator, so its length is bounded here
		// and passed on as the precision.
		size_t length = strnlen(string, size_t(count));
		std::snprintf(text, size, "%.*s", int(length), string);
		return;
	}
	case _parameter_action_identifier:
	{
		// An unset identifier and one that finds no action show the same text.
		int16_t index = short_value == NONE ? int16_t(NONE) : find_map_action_by_identifier(short_value);
		std::snprintf(text, size, "%s", index == NONE ? DELETED_ACTION_TEXT : get_map_action_name(index));
		return;
	}
	// Read as unsigned, so the upper half of the circle shows as 180 to 360 degrees instead of as
	// negative angles.
	case _parameter_angle: format_map_action_angle(text, size, uint16_t(short_value)); return;
	case _parameter_integer: std::snprintf(text, size, "%d", long_value); return;
	case _parameter_world_distance: format_map_action_world_units(text, size, long_value); return;
	case _parameter_field_name: std::snprintf(text, size, "%s", tag_characters(uint32_t(long_value)).c_str()); return;
	case _parameter_fixed: format_map_action_fixed(text, size, long_value); return;
	default:
		if (tag group_tag = get_parameter_tag_group(type); group_tag != tag(NONE))
		{
			std::snprintf(text, size, "%s", get_map_action_tag_name(group_tag, uint32_t(long_value)));
			return;
		}
		vhalt("the element type has no text of its own");
	}
}

// Must agree with the cases of parse_map_action_element, which halts on a type it does not know.
bool map_action_element_reads_text(int16_t type)
{
	switch (type)
	{
	case _parameter_flag:
	case _parameter_angle:
	case _parameter_integer:
	case _parameter_world_distance:
	case _parameter_field_name:
	case _parameter_fixed: return true;
	default: return false;
	}
}

bool parse_map_action_element(int16_t type, const char *text, void *element)
{
	int32_t value = 0;
	switch (type)
	{
	case _parameter_flag:
	{
		auto *flag = static_cast<uint8_t *>(element);
		// strchr also matches the terminating zero, so without the second test empty text would
		// count as false.
		if (std::strchr("0Ff", text[0]) && text[0])
			*flag = 0;
		else if (std::strchr("1Tt", text[0]) && text[0])
			*flag = 1;
		else
			return false;
		return true;
	}
	case _parameter_angle:
	{
		double number = read_number(text) * 65536.0 / 360.0;
		if (!std::isfinite(number) || std::fabs(number) > double(INT32_MAX)) return false;
		// Going through 32 bits keeps the low 16, which wraps full turns: 450 degrees gives 81920,
		// stored as 16384, or 90 degrees.
		int16_t angle_value = int16_t(int32_t(number));
		std::memcpy(element, &angle_value, sizeof(angle_value));
		return true;
	}
	case _parameter_integer:
		if (!parse_map_action_integer(text, &value)) return false;
		break;
	case _parameter_world_distance:
		if (!parse_map_action_scaled(text, double(WORLD_UNITS_PER_MESH_CELL), &value)) return false;
		break;
	case _parameter_field_name: value = int32_t(string_to_tag(text)); break;
	case _parameter_fixed:
		if (!parse_map_action_scaled(text, 65536.0, &value)) return false;
		break;
	default: vhalt("the element is not read from text");
	}
	// Only the four-byte types get here, and a refused text has already returned, so the element
	// changes only on success.
	std::memcpy(element, &value, sizeof(value));
	return true;
}
