// Element values as text, shared by the Map Actions window's lists and the
// map-action text format. Numbers in world units (512 a cell), fixed point
// (65536 is one) and seconds (30 ticks) are written rounded away from zero
// by half their last place, and read back by truncation toward zero, so
// writing and reading give back the same number, negative numbers included.
// Text that reads as a number outside the element's range is refused, never
// converted.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"

void format_map_action_world_units(char *text, size_t size, int64_t value);
void format_map_action_fixed(char *text, size_t size, int64_t value);
void format_map_action_seconds(char *text, size_t size, int64_t ticks);
void format_map_action_angle(char *text, size_t size, uint16_t value);

// Ticks from seconds; false (and 0) for a number outside the 32-bit range.
bool parse_map_action_seconds(const char *text, int32_t *ticks);
// A number of `scale` units per one, truncated toward zero; false when it does
// not fit 32 bits.
bool parse_map_action_scaled(const char *text, double scale, int32_t *value);
// A whole number in the 32-bit range ("%d"); false otherwise.
bool parse_map_action_integer(const char *text, int32_t *value);

// The element as text: flag, string (`count` bytes), action identifier (the
// action's name), angle, integer, world distance, field name, fixed and the
// tag types (the tag's name). Other types are written by their callers.
void format_map_action_element(int16_t type, const void *element, char *text, size_t size, int16_t count = 1);
// Flag, angle, integer, world distance, field name and fixed read from text.
bool map_action_element_reads_text(int16_t type);
// Sets the element from text; false, with the element unchanged, when the
// text is no value of the type or out of its range (a flag from a word that
// is neither true nor false stays as it was).
bool parse_map_action_element(int16_t type, const char *text, void *element);
