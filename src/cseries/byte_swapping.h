// Byte swapping by descriptors. Stored and sent records are big-endian; each
// record type has a static descriptor that walks it field by field, and one
// walker converts any record in place in either direction (a swap is its own
// inverse). Run without data the same walk measures the record, so every
// conversion first checks the descriptor against the record's size.
#pragma once

#include <cstdint>

// The vocabulary of a descriptor. A positive code n leaves n bytes untouched;
// every value not listed here and not positive is invalid.
enum byte_swap_code : int16_t
{
	_2byte = -2, // swap a 16-bit field
	_4byte = -4, // swap a 32-bit field
	_bs_array_start = -100, // open a group; the next code is its repeat count
	_bs_array_end = -101 // close the innermost open group
};

// One code of a descriptor. A descriptor is one group:
// {_bs_array_start, 1, <element codes>, _bs_array_end}; groups nest.
typedef int16_t bs_data;

// Checks the descriptor against `size` (unless size is negative), then converts
// `count` records laid out `size` bytes apart from `data`. Null data only checks.
void byte_swap_data(const char *name, void *data, int32_t size, int32_t count, const bs_data *codes);
// Converts `count` consecutive 16-bit (_2byte) or 32-bit (_4byte) values in place.
void byte_swap_memory(const char *name, void *data, int32_t count, byte_swap_code code);
// Copies `count` records of `size` bytes to the destination and converts the copy.
void copy_and_byte_swap_data(
	const char *name, void *destination, const void *source, int32_t size, int32_t count, const bs_data *codes);
// The walker: converts (or, with null data, only measures) the group starting
// at `codes`, and reports the bytes it covers and the codes it spans.
void byte_swap_bs_array(const char *name, void *data, const bs_data *codes, int32_t *size, int32_t *code_count);
