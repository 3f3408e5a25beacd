/*
 * Moves a single offset through a caller's buffer, writing or reading records in sequence. Writing
 * swaps bytes while copying, so the source stays as it was; reading swaps inside the buffer and
 * returns pointers into it, so a stretch must be decoded only once. Reads must follow the order
 * and types of the writes, because the only thing stored besides the data is an array's count.
 */
#include "tag_files/data_encoding.h"

#include <cstring>

#include "cseries/cseries.h"

static const byte_swap_definition encoded_array_header_definition = {
	"encoded array header", sizeof(encoded_array_header), encoded_array_header_bs_data};

// The 16-bit size limits a buffer to 32767 bytes, which keeps every offset within it in range too.
static void begin(data_encoding_state *state, void *buffer, int16_t buffer_size)
{
	assertion(state);
	assertion(buffer);
	assertion(buffer_size>=0);
	state->buffer = static_cast<uint8_t *>(buffer);
	state->offset = 0;
	state->buffer_size = buffer_size;
}

void data_encoding_begin_write(data_encoding_state *state, void *buffer, int16_t buffer_size)
{
	begin(state, buffer, buffer_size);
}

void data_encoding_begin_read(data_encoding_state *state, void *buffer, int16_t buffer_size)
{
	begin(state, buffer, buffer_size);
}

void data_encode_structures(data_encoding_state *state, const void *source_structures, int16_t count,
	int16_t structure_size, const byte_swap_definition *bs_definition)
{
	int32_t structures_size = int32_t(count) * structure_size;
	// Leaves before the assertions, so an empty array may have a null source and may end exactly
	// at the end of the buffer.
	if (structures_size == 0) return;

	assertion(source_structures);
	assertion(bs_definition && structure_size==bs_definition->size);
	assertion(state && state->buffer && state->offset>=0 && state->offset<state->buffer_size);
	assertion(state->offset + structures_size<=state->buffer_size);

	copy_and_byte_swap_data(bs_definition->name, state->buffer + state->offset, source_structures, structure_size,
		count, bs_definition->codes);
	state->offset = int16_t(state->offset + structures_size);
}

void data_encode_array(data_encoding_state *state, const void *source_structures, int16_t count, int16_t structure_size,
	const byte_swap_definition *bs_definition)
{
	// The count is written even when it is 0. Three records of 8 bytes take 2 + 24 = 26 bytes.
	encoded_array_header header = {count};
	data_encode_structures(state, &header, 1, sizeof(header), &encoded_array_header_definition);
	data_encode_structures(state, source_structures, count, structure_size, bs_definition);
}

void data_encode_string(data_encoding_state *state, const char *string, int16_t maximum_length)
{
	assertion(state && state->buffer && state->offset>=0);
	assertion(string);
	int string_length = bounded_strlen(string, maximum_length);
	// The extra byte is the NUL, so "abc" needs 4.
	assertion(state->offset+string_length+1<=state->buffer_size);

	std::memcpy(state->buffer + state->offset, string, size_t(string_length));
	state->buffer[state->offset + string_length] = 0;
	state->offset = int16_t(state->offset + string_length + 1);
}

void *data_decode_structures(
	data_encoding_state *state, int16_t count, int16_t structure_size, const byte_swap_definition *bs_definition)
{
	assertion(state && state->buffer);
	// Counts and sizes may come from the stream, so the arithmetic is wide and
	// negative totals never fit.
	int64_t structures_size = int64_t(count) * structure_size;
	// On failure neither the offset nor the bytes change. A zero count gives a non-null pointer,
	// even at the end of the buffer.
	if (structures_size < 0 || state->offset < 0 || state->offset + structures_size > state->buffer_size)
		return nullptr;

	uint8_t *structures = state->buffer + state->offset;
	if (structures_size != 0)
	{
		// A mismatch here is the caller's error, not bad input, hence an assertion.
		assertion(bs_definition && structure_size==bs_definition->size);
		byte_swap_data(bs_definition->name, structures, structure_size, count, bs_definition->codes);
		state->offset = int16_t(state->offset + structures_size);
	}
	return structures;
}

void *data_decode_array(data_encoding_state *state, int16_t *count, int16_t maximum_count, int16_t structure_size,
	const byte_swap_definition *bs_definition)
{
	assertion(count);
	void *header_bytes =
		data_decode_structures(state, 1, sizeof(encoded_array_header), &encoded_array_header_definition);
	if (!header_bytes) return nullptr;

	encoded_array_header header;
	std::memcpy(&header, header_bytes, sizeof(header));
	// The offset is already past the header at this point, while `*count` is still untouched.
	if (header.count < 0 || header.count > maximum_count) return nullptr;

	*count = header.count;
	// `*count` is set even if the records turn out not to fit, so callers must test the returned
	// pointer first.
	return data_decode_structures(state, header.count, structure_size, bs_definition);
}

const char *data_decode_string(data_encoding_state *state, int16_t maximum_length)
{
	assertion(state && state->buffer);
	if (state->offset < 0 || state->offset >= state->buffer_size || maximum_length < 0) return nullptr;

	const char *string = reinterpret_cast<const char *>(state->buffer + state->offset);
	int remaining = state->buffer_size - state->offset;
	int limit = maximum_length < remaining ? maximum_length : remaining;
	const void *terminator = std::memchr(string, 0, size_t(limit));
	// With a maximum of 3 and "abc" stored, the search finds no NUL in 3 bytes and the length
	// becomes 3; the next test then looks for the NUL in the fourth byte, provided the buffer has
	// one.
	int length = terminator ? int(static_cast<const char *>(terminator) - string) : limit;
	// The NUL must follow within the buffer, right after at most `maximum_length` characters.
	if (length >= remaining || string[length] != 0) return nullptr;

	// Only a complete string moves the offset. The result points into the buffer and lasts no
	// longer than it.
	state->offset = int16_t(state->offset + length + 1);
	return string;
}
