// Sample sounds made by our own code: tones and noise, IMA4-encoded into
// 'soun' tags with the engine's encoder, and the 'amso' and 'soli' records
// that name them.
#pragma once

#include <cstdint>
#include <vector>

#include "sound_utils/ambient_sound_definitions.h"
#include "sound_utils/sound_definitions.h"
#include "sound_utils/sound_list_definitions.h"
#include "sample_data.h"

// One permutation: 16-bit samples, interleaved when stereo. The frame count
// is rounded up to whole packets of 64 with silence.
struct sample_sound_permutation
{
	int16_t channels;
	std::vector<int16_t> samples;
	uint16_t skip_chance;
};

// A record with the defaults a sound starts from: behavior 1, always played,
// pitch and volume 256.
sound_definition make_sample_sound_definition(void);
ambient_sound_definition make_sample_ambient_sound_definition(tag main_sound, tag periodic_sound);

std::vector<uint8_t> write_sound_tag_data(
	const sound_definition &definition, const std::vector<sample_sound_permutation> &permutations);
std::vector<uint8_t> write_ambient_sound_tag_data(const ambient_sound_definition &definition);
std::vector<uint8_t> write_sound_list_tag_data(const std::vector<tag> &sounds);

// A sine tone, `frames` long at 22050 Hz, `amplitude` of 32767 at most.
std::vector<int16_t> make_sample_tone(double frequency, int32_t frames, int32_t amplitude);
// Noise from a fixed seed.
std::vector<int16_t> make_sample_noise(int32_t frames, int32_t amplitude, uint32_t seed);
// A RIFF WAVE file of 16-bit PCM (a CD track of the "cd" folder).
std::vector<uint8_t> write_wave_file_data(int16_t channels, int32_t sample_rate, const std::vector<int16_t> &samples);
// Encodes one channel's samples into packets, 64 samples each.
std::vector<uint8_t> encode_sample_ima_packets(const std::vector<int16_t> &samples);

// The sample data's sounds: the lake shore's waves with a bird now and then
// (the sample map's sound source), the crackle of fire ('amfi'), and the
// announcer's list ('inns') with a falling tone for a unit lost (and for the
// alliances broken) and a rising one for a unit gained.
inline constexpr const char *SAMPLE_SOUND_SOURCE_NAME = "lake shore";
struct sample_sound_tags
{
	std::vector<uint8_t> waves, bird, crackle, lost, gained;
	std::vector<uint8_t> lake_shore, fire, announcer;
	std::vector<sample_tag> tags(void) const;
};
sample_sound_tags make_sample_sound_tags(void);
