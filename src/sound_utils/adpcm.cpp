/*
 * Turns 16-bit samples into four-bit IMA codes and back. Both directions move a predictor and a
 * step index through one shared routine, so an encoder that starts from the header's values stays
 * in step with the decoder. Packet decoding unpacks the header word into a state and runs the
 * general decoder over it. Packet encoding first cuts the predictor down to what the header can
 * hold, then writes the header and compresses 64 samples behind it.
 */
#include "sound_utils/adpcm.h"

#include <algorithm>

#include "cseries/cseries.h"

namespace
{
constexpr int16_t ima_step_table[MAXIMUM_IMA_STEP_INDEX + 1] = {7, 8, 9, 10, 11, 12, 13, 14, 16, 17, 19, 21, 23, 25, 28,
	31, 34, 37, 41, 45, 50, 55, 60, 66, 73, 80, 88, 97, 107, 118, 130, 143, 157, 173, 190, 209, 230, 253, 279, 307, 337,
	371, 408, 449, 494, 544, 598, 658, 724, 796, 876, 963, 1060, 1166, 1282, 1411, 1552, 1707, 1878, 2066, 2272, 2499,
	2749, 3024, 3327, 3660, 4026, 4428, 4871, 5358, 5894, 6484, 7132, 7845, 8630, 9493, 10442, 11487, 12635, 13899,
	15289, 16818, 18500, 20350, 22385, 24623, 27086, 29794, 32767};

constexpr int8_t ima_index_table[16] = {-1, -1, -1, -1, 2, 4, 6, 8, -1, -1, -1, -1, 2, 4, 6, 8};

// One code applied to the predictor and step index, as both directions do it.
void apply_ima_code(int32_t code, int32_t *predictor, int32_t *step_index)
{
	// The index is used before it is clamped, so callers must bring it in as 0..88. Each part is
	// shifted down on its own: at step 7, code 7 gives 0 + 7 + 3 + 1 = 11.
	int32_t step = ima_step_table[*step_index];
	int32_t difference = step >> 3;
	if (code & 4) difference += step;
	if (code & 2) difference += step >> 1;
	if (code & 1) difference += step >> 2;
	*predictor = std::clamp(code & 8 ? *predictor - difference : *predictor + difference, -32768, 32767);
	*step_index = std::clamp(*step_index + ima_index_table[code], 0, int32_t(MAXIMUM_IMA_STEP_INDEX));
}
}

void decode_ima_samples(ima_decompression_state *state)
{
	vassert(
		state && state->source_samples && state->destination, "state && state->source_samples && state->destination");
	int32_t predictor = state->predictor, step_index = state->step_index;
	int16_t *destination = state->destination;
	int32_t end = state->position + state->samples_to_decompress;
	for (int32_t position = state->position; position < end; ++position)
	{
		uint8_t byte = state->source_samples[position / 2];
		// An even position takes the low nibble: position 5 reads the high nibble of byte 2.
		int32_t code = position & 1 ? byte >> 4 : byte & 0xF;
		apply_ima_code(code, &predictor, &step_index);
		*destination++ = int16_t(predictor);
	}
	// A later call can go on from here, but the destination is not moved on: the caller must do
	// that.
	state->predictor = predictor;
	state->step_index = step_index;
	state->position = end;
}

int32_t decompress_ima_packet(
	uint16_t header, const uint8_t *codes, int16_t *destination, int32_t samples_to_decompress)
{
	vassert(destination, "destination");
	vassert(samples_to_decompress >= 0 && samples_to_decompress <= NUMBER_OF_IMA_SAMPLES_PER_PACKET,
		"samples_to_decompress>=0 && samples_to_decompress<=NUMBER_OF_IMA_SAMPLES_PER_PACKET");
	ima_decompression_state state = {};
	state.source_samples = codes;
	state.samples_per_packet = NUMBER_OF_IMA_SAMPLES_PER_PACKET;
	state.destination = destination;
	state.samples_to_decompress = samples_to_decompress;
	// The header holds seven bits of step index, but the table ends at 88: a
	// larger index from a damaged packet is taken as the last entry.
	state.step_index = std::min<int32_t>(header & 0x7F, MAXIMUM_IMA_STEP_INDEX);
	// The cast brings back the sign: 0xFF80 becomes -128.
	state.predictor = int16_t(header & 0xFF80);
	state.position = 0;
	decode_ima_samples(&state);
	return state.position;
}

void compress_ima_samples(
	const int16_t *samples, int32_t count, uint8_t *codes, int32_t *step_index, int32_t *predictor)
{
	int32_t held = 0;
	for (int32_t n = 0; n < count; ++n)
	{
		int32_t step = ima_step_table[*step_index];
		int32_t difference = samples[n] - *predictor;
		int32_t code = difference < 0 ? 8 : 0;
		int32_t magnitude = difference < 0 ? -difference : difference;
		// Greedy choice, largest part first: a difference of 10 at step 7 takes 7, then 3, which
		// makes code 6.
		const int32_t parts[3][2] = {{4, step}, {2, step >> 1}, {1, step >> 2}};
		for (const auto &part : parts)
			if (magnitude >= part[1])
			{
				code |= part[0];
				magnitude -= part[1];
			}
		// Follows the decoded value, not the true sample, so rounding errors do not pile up.
		apply_ima_code(code, predictor, step_index);
		if (n & 1)
			*codes++ = uint8_t(held | (code << 4));
		else
			held = code;
	}
}

int32_t ima_step_index_for_difference(int32_t difference)
{
	int32_t magnitude = difference < 0 ? -difference : difference;
	// Stops at the last entry however large the difference; -20 gives index 11, whose step is 21.
	int32_t index = 0;
	while (index < MAXIMUM_IMA_STEP_INDEX && ima_step_table[index] < magnitude) ++index;
	return index;
}

void encode_ima_packet(const int16_t *samples, uint8_t *packet, int32_t *step_index, int32_t *predictor)
{
	// The header keeps only the predictor's top nine bits: the encoder starts
	// where the decoder will.
	*step_index = std::clamp(*step_index, 0, int32_t(MAXIMUM_IMA_STEP_INDEX));
	*predictor = int16_t(uint16_t(*predictor) & 0xFF80);
	// An index of at most 88 fits the low seven bits, so it cannot disturb the predictor.
	uint16_t header = uint16_t((uint16_t(*predictor) & 0xFF80) | uint16_t(*step_index));
	packet[0] = uint8_t(header >> 8);
	packet[1] = uint8_t(header);
	compress_ima_samples(samples, NUMBER_OF_IMA_SAMPLES_PER_PACKET, packet + 2, step_index, predictor);
}
