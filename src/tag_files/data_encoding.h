// A cursor over a caller's buffer that writes big-endian records, counted
// arrays and NUL-terminated strings one after another, and reads them back.
// Writing asserts that everything fits (the caller sizes the buffer); reading
// faces bytes from outside (a peer's plug-in list) and answers null instead.
#pragma once

#include <cstdint>

#include "cseries/byte_swapping.h"

// A record type as the cursor sees it: its name for messages, its stored size
// and its byte-swap codes.
struct byte_swap_definition
{
	const char *name;
	int32_t size;
	const bs_data *codes;
};

struct data_encoding_state
{
	uint8_t *buffer;
	int16_t offset;
	int16_t buffer_size;
};

// Ahead of a counted array: a signed 16-bit element count, big-endian.
struct encoded_array_header
{
	int16_t count;
};
static_assert(sizeof(encoded_array_header) == 2);

inline constexpr bs_data encoded_array_header_bs_data[] = {_bs_array_start, 1, _2byte, _bs_array_end};

void data_encoding_begin_write(data_encoding_state *state, void *buffer, int16_t buffer_size);
void data_encode_structures(data_encoding_state *state, const void *source_structures, int16_t count,
	int16_t structure_size, const byte_swap_definition *bs_definition);
void data_encode_array(data_encoding_state *state, const void *source_structures, int16_t count, int16_t structure_size,
	const byte_swap_definition *bs_definition);
void data_encode_string(data_encoding_state *state, const char *string, int16_t maximum_length);

void data_encoding_begin_read(data_encoding_state *state, void *buffer, int16_t buffer_size);
// The records point into the buffer at whatever alignment the stream gives
// them: copy them out with memcpy before reading fields.
void *data_decode_structures(
	data_encoding_state *state, int16_t count, int16_t structure_size, const byte_swap_definition *bs_definition);
void *data_decode_array(data_encoding_state *state, int16_t *count, int16_t maximum_count, int16_t structure_size,
	const byte_swap_definition *bs_definition);
const char *data_decode_string(data_encoding_state *state, int16_t maximum_length);
