// IMA ADPCM in Apple IMA4 packets: 34 bytes, a big-endian header word (the
// top 9 bits the first predictor, the low 7 the step index) and 64 four-bit
// codes, low nibble first. The sound definitions decode each stored packet
// once; the encoder makes our own sample data.
#pragma once

#include <cstdint>

enum
{
	SIZEOF_APPLE_IMA_PACKET_CHUNK = 34,
	NUMBER_OF_IMA_SAMPLES_PER_PACKET = 64,
	IMA_PACKET_CODE_BYTES = NUMBER_OF_IMA_SAMPLES_PER_PACKET / 2,
	MAXIMUM_IMA_STEP_INDEX = 88
};

struct ima_decompression_state
{
	int16_t *destination;
	int32_t samples_to_decompress;
	const uint8_t *source_samples;
	int32_t samples_per_packet;
	int32_t position; // the next code
	int32_t predictor;
	int32_t step_index;
};

// Decodes the first `samples_to_decompress` (0..64) samples of one packet;
// returns the position after the last code.
int32_t decompress_ima_packet(
	uint16_t header, const uint8_t *codes, int16_t *destination, int32_t samples_to_decompress);
void decode_ima_samples(ima_decompression_state *state);
// Encodes `count` samples, two codes a byte (an odd last code is not written);
// the predictor and step index carry from one call to the next.
void compress_ima_samples(
	const int16_t *samples, int32_t count, uint8_t *codes, int32_t *step_index, int32_t *predictor);
// The smallest step index whose step reaches the difference: where an encoder
// starts so that it follows a loud start at once.
int32_t ima_step_index_for_difference(int32_t difference);
// One whole packet of 64 samples: header word (big-endian) and codes, starting
// from the predictor and step index given and returning them updated.
void encode_ima_packet(const int16_t *samples, uint8_t *packet, int32_t *step_index, int32_t *predictor);
