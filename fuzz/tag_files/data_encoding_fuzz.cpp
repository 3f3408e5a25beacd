// The data encoding cursor reading a peer's bytes: a counted array of records,
// then strings, exactly as a plug-in list is read.
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "tag_files/data_encoding.h"

namespace
{
// Laid out as 2 + 2 + 4 bytes, 8 with no padding. The members must stay in step with the codes in
// fuzz_record_bs_data, which say how each is swapped.
struct fuzz_record
{
	int16_t kind;
	int16_t flags;
	int32_t checksum;
};
const bs_data fuzz_record_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, _4byte, _bs_array_end};
const byte_swap_definition fuzz_record_definition = {"fuzz record", sizeof(fuzz_record), fuzz_record_bs_data};
const int16_t MAXIMUM_RECORDS = 16;
const int16_t MAXIMUM_NAME_LENGTH = 31;
}

void write_fuzz_seeds(void)
{
	fuzz_record records[3] = {{1, 0, 0x12345678}, {2, 1, -1}, {3, 2, 0}};
	uint8_t buffer[512];
	data_encoding_state state;
	data_encoding_begin_write(&state, buffer, sizeof(buffer));
	data_encode_array(&state, records, 3, sizeof(fuzz_record), &fuzz_record_definition);
	for (const char *name : {"first plug-in", "second plug-in", "third"}) data_encode_string(&state, name, 31);
	// After the writes the offset is the encoded length, so only the bytes written become the
	// seed, not all 512.
	add_fuzz_seed("three", buffer, size_t(state.offset));

	data_encoding_begin_write(&state, buffer, sizeof(buffer));
	data_encode_array(&state, records, 0, sizeof(fuzz_record), &fuzz_record_definition);
	add_fuzz_seed("empty", buffer, size_t(state.offset));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// The read cursor takes its size as an int16_t: 32768 would turn into -32768.
	if (size > 32767) return 0;
	// Decoding converts in place, so it works on an exact-size copy.
	std::vector<uint8_t> bytes(data, data + size);
	uint8_t *buffer = bytes.empty() ? nullptr : bytes.data();
	if (!buffer) return 0;

	data_encoding_state state;
	data_encoding_begin_read(&state, buffer, int16_t(size));
	int16_t count = 0;
	auto *records = static_cast<uint8_t *>(
		data_decode_array(&state, &count, MAXIMUM_RECORDS, sizeof(fuzz_record), &fuzz_record_definition));
	if (!records) return 0;
	if (count < 0 || count > MAXIMUM_RECORDS) __builtin_trap();
	uint32_t sum = 0;
	for (int16_t n = 0; n < count; ++n)
	{
		fuzz_record record;
		// The records lie inside a byte buffer with no promise of alignment, so each is copied out
		// rather than read through a cast pointer.
		std::memcpy(&record, records + n * int32_t(sizeof(record)), sizeof(record));
		sum += uint32_t(record.checksum);
	}
	(void)sum;
	// Reads strings until the decoder returns null. The limit of 31 does not count the terminator,
	// so a string of exactly 31 characters passes.
	while (const char *name = data_decode_string(&state, MAXIMUM_NAME_LENGTH))
		if (std::strlen(name) > size_t(MAXIMUM_NAME_LENGTH)) __builtin_trap();
	// However decoding ended, the cursor must not have moved past the end of the input.
	if (state.offset > state.buffer_size) __builtin_trap();
	return 0;
}
