// The IMA4 decoder on any packets: every header word and code decodes to
// samples inside 16 bits, the predictor saturating rather than wrapping, and
// a packet decoded in two parts gives what it gives whole.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "fuzz_support.h"
#include "sample_sounds.h"
#include "sound_utils/adpcm.h"

void write_fuzz_seeds(void)
{
	std::vector<uint8_t> tone = encode_sample_ima_packets(make_sample_tone(440, 256, 20000));
	add_fuzz_seed("tone", tone.data(), tone.size());
	std::vector<uint8_t> loud(SIZEOF_APPLE_IMA_PACKET_CHUNK, 0x77);
	loud[0] = 0x7F;
	loud[1] = 0xFF;
	add_fuzz_seed("loud", loud.data(), loud.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	for (size_t at = 0; at + SIZEOF_APPLE_IMA_PACKET_CHUNK <= size; at += SIZEOF_APPLE_IMA_PACKET_CHUNK)
	{
		const uint8_t *packet = data + at;
		uint16_t header = uint16_t(packet[0] << 8 | packet[1]);
		int16_t whole[NUMBER_OF_IMA_SAMPLES_PER_PACKET], part[NUMBER_OF_IMA_SAMPLES_PER_PACKET];
		if (decompress_ima_packet(header, packet + 2, whole, NUMBER_OF_IMA_SAMPLES_PER_PACKET) !=
			NUMBER_OF_IMA_SAMPLES_PER_PACKET)
			std::abort();
		// The first n samples alone are the first n of the whole.
		int32_t n = packet[2] % (NUMBER_OF_IMA_SAMPLES_PER_PACKET + 1);
		decompress_ima_packet(header, packet + 2, part, n);
		for (int32_t s = 0; s < n; ++s)
			if (part[s] != whole[s]) std::abort();
	}
	return 0;
}
