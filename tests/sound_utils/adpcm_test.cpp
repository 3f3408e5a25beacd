/*
 * Checks the IMA ADPCM decoder, first with hand-made packets whose results can be worked out on
 * paper, then against the encoder. A packet is a 16-bit header, with the predictor in the top nine
 * bits and the step index in the low seven, followed by 4-bit codes. The decoder takes the header
 * as a number apart from the codes, so the hand-made cases pass it as a literal.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "expect_fatal.h"
#include "sample_sounds.h"
#include "sound_utils/adpcm.h"

namespace
{
struct single_code_case
{
	// Bit 3 is the sign; bits 2, 1 and 0 add the step, its half and its quarter to a base of step
	// >> 3. With step 7, code 7 gives 0 + 7 + 3 + 1 = 11.
	int code;
	int predictor_change;
	// Codes with bit 2 clear lower the index by one, held at 0 here; code 4 raises it by 2 and
	// code 7 by 8.
	int step_index_after;
};

// At step index 0 the step is 7.
const single_code_case single_code_cases[] = {
	{7, 11, 8},
	{15, -11, 8},
	{0, 0, 0},
	{8, 0, 0},
	{4, 7 + 0, 2},
	{1, 1, 0},
};

TEST(Adpcm, EachCodeMovesThePredictorAndStepIndexAsTheTableSays)
{
	for (const single_code_case &one : single_code_cases)
	{
		// The predictor starts at 0x1000 (a value the header can hold); the
		// code is the first nibble, and the second sample shows the step
		// index the first left behind (code 0 adds step >> 3).
		uint8_t codes[IMA_PACKET_CODE_BYTES] = {};
		codes[0] = uint8_t(one.code);
		int16_t samples[2];
		EXPECT_EQ(decompress_ima_packet(0x1000, codes, samples, 2), 2);
		EXPECT_EQ(samples[0], 0x1000 + one.predictor_change) << "code " << one.code;
		static const int steps[] = {7, 8, 9, 10, 11, 12, 13, 14, 16};
		// After code 7 the index is 8, so the second sample adds 16 >> 3 = 2.
		EXPECT_EQ(samples[1] - samples[0], steps[one.step_index_after] >> 3) << "code " << one.code;
	}
}

TEST(Adpcm, AZeroPacketDecodesToSilence)
{
	uint8_t codes[IMA_PACKET_CODE_BYTES] = {};
	int16_t samples[NUMBER_OF_IMA_SAMPLES_PER_PACKET];
	// Not zero, so a sample the decoder left unwritten would fail the test.
	std::fill(std::begin(samples), std::end(samples), int16_t(99));
	decompress_ima_packet(0, codes, samples, NUMBER_OF_IMA_SAMPLES_PER_PACKET);
	for (int16_t sample : samples) EXPECT_EQ(sample, 0);
}

TEST(Adpcm, ThePredictorSaturatesAtTheSixteenBitLimits)
{
	uint8_t up[IMA_PACKET_CODE_BYTES], down[IMA_PACKET_CODE_BYTES];
	std::fill(std::begin(up), std::end(up), uint8_t(0x77));
	std::fill(std::begin(down), std::end(down), uint8_t(0xFF));
	int16_t samples[NUMBER_OF_IMA_SAMPLES_PER_PACKET];
	// Each code 7 raises the step index by 8, so it goes from 40 to the last index, 88, in six
	// codes.
	decompress_ima_packet(0x7F80 | 40, up, samples, NUMBER_OF_IMA_SAMPLES_PER_PACKET);
	EXPECT_EQ(samples[NUMBER_OF_IMA_SAMPLES_PER_PACKET - 1], 32767);
	decompress_ima_packet(0x8000 | 40, down, samples, NUMBER_OF_IMA_SAMPLES_PER_PACKET);
	EXPECT_EQ(samples[NUMBER_OF_IMA_SAMPLES_PER_PACKET - 1], -32768);
}

TEST(Adpcm, AStepIndexBeyondTheTableInTheHeaderIsTakenAsTheLast)
{
	// Seven bits of header hold up to 127; the table ends at 88 (step 32767).
	uint8_t codes[IMA_PACKET_CODE_BYTES] = {};
	codes[0] = 0x4;
	int16_t samples[1];
	// From predictor 0, code 4 adds 32767 + 4095, which saturates.
	decompress_ima_packet(127, codes, samples, 1);
	EXPECT_EQ(samples[0], 32767);
}

TEST(Adpcm, DecodingWhatTheEncoderWroteGivesTheEncodersPredictorsAndFollowsTheSource)
{
	std::vector<int16_t> source = make_sample_tone(700.0, NUMBER_OF_IMA_SAMPLES_PER_PACKET * 8, 12000);
	std::vector<int16_t> noise = make_sample_noise(NUMBER_OF_IMA_SAMPLES_PER_PACKET * 4, 20000, 7);
	source.insert(source.end(), noise.begin(), noise.end());
	std::vector<uint8_t> packets = encode_sample_ima_packets(source);
	ASSERT_EQ(packets.size(), source.size() / NUMBER_OF_IMA_SAMPLES_PER_PACKET * SIZEOF_APPLE_IMA_PACKET_CHUNK);

	// The encoder's own predictor after each packet is the decoder's last
	// sample of that packet.
	int32_t step_index = ima_step_index_for_difference(source[1] - source[0]), predictor = source[0];
	double worst_tone_error = 0;
	for (size_t p = 0; p < packets.size() / SIZEOF_APPLE_IMA_PACKET_CHUNK; ++p)
	{
		uint8_t packet[SIZEOF_APPLE_IMA_PACKET_CHUNK];
		// The step index and predictor carry over between packets, so the packets must be encoded
		// in order.
		encode_ima_packet(source.data() + p * NUMBER_OF_IMA_SAMPLES_PER_PACKET, packet, &step_index, &predictor);
		const uint8_t *stored = packets.data() + p * SIZEOF_APPLE_IMA_PACKET_CHUNK;
		ASSERT_TRUE(std::equal(packet, packet + SIZEOF_APPLE_IMA_PACKET_CHUNK, stored));
		int16_t decoded[NUMBER_OF_IMA_SAMPLES_PER_PACKET];
		decompress_ima_packet(
			uint16_t(stored[0] << 8 | stored[1]), stored + 2, decoded, NUMBER_OF_IMA_SAMPLES_PER_PACKET);
		EXPECT_EQ(decoded[NUMBER_OF_IMA_SAMPLES_PER_PACKET - 1], predictor) << "packet " << p;
		// The first eight packets hold the tone; the noise after them is not held to the error
		// bound.
		if (p < 8)
			for (int s = 0; s < NUMBER_OF_IMA_SAMPLES_PER_PACKET; ++s)
				worst_tone_error = std::max(worst_tone_error,
					std::abs(double(decoded[s]) - source[p * NUMBER_OF_IMA_SAMPLES_PER_PACKET + size_t(s)]));
	}
	// A tone is followed within a few percent of its amplitude.
	EXPECT_LT(worst_tone_error, 12000 * 0.08);
}

TEST(AdpcmDeathTest, ACountBeyondAPacketHalts)
{
	uint8_t codes[IMA_PACKET_CODE_BYTES] = {};
	// Room for the extra sample, so only the count is wrong.
	int16_t samples[NUMBER_OF_IMA_SAMPLES_PER_PACKET + 1];
	EXPECT_FATAL(decompress_ima_packet(0, codes, samples, NUMBER_OF_IMA_SAMPLES_PER_PACKET + 1),
		"samples_to_decompress>=0 && samples_to_decompress<=NUMBER_OF_IMA_SAMPLES_PER_PACKET");
}
}
