/*
 * Makes the sample sounds from sine waves and noise and writes them as tag data. Samples pass
 * through the IMA encoder into packets, and the tag writer puts the definition, permutation
 * records, sample headers and packets one after another, with the records in big-endian order. The
 * ambient sounds and the announcer's list hold no samples but refer to sounds by tags made from
 * their names, which must match the names given out at the end of the file. The wave file writer
 * stands apart: it stores plain little-endian samples.
 */
#include "sample_sounds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <random>

#include "sound_utils/adpcm.h"

namespace
{
// Appends one record in file byte order; codes must describe the same type as value.
template <typename record> void append_big_endian(std::vector<uint8_t> &data, const record &value, const bs_data *codes)
{
	// An offset is kept, not a pointer, because the resize may move the buffer.
	size_t at = data.size();
	data.resize(at + sizeof(record));
	copy_and_byte_swap_data("sample sound record", data.data() + at, &value, int32_t(sizeof(record)), 1, codes);
}

// One channel of an interleaved permutation.
std::vector<int16_t> channel_samples(const sample_sound_permutation &permutation, int16_t channel)
{
	std::vector<int16_t> result;
	// Channel 1 of a stereo sound takes samples 1, 3, 5 and so on.
	for (size_t n = size_t(channel); n < permutation.samples.size(); n += size_t(permutation.channels))
		result.push_back(permutation.samples[n]);
	return result;
}

// The permutation's packets, stereo ones in pairs (first channel first).
std::vector<uint8_t> encode_permutation(const sample_sound_permutation &permutation, int32_t *packet_count)
{
	if (permutation.channels == 1)
	{
		std::vector<uint8_t> packets = encode_sample_ima_packets(permutation.samples);
		*packet_count = int32_t(packets.size() / SIZEOF_APPLE_IMA_PACKET_CHUNK);
		return packets;
	}
	std::vector<uint8_t> first = encode_sample_ima_packets(channel_samples(permutation, 0));
	std::vector<uint8_t> second = encode_sample_ima_packets(channel_samples(permutation, 1));
	std::vector<uint8_t> packets;
	// Packets alternate first, second, first, second. The loop goes by the first channel's length,
	// so the second must have as many packets, which holds when the samples come in whole left and
	// right pairs.
	for (size_t at = 0; at < first.size(); at += SIZEOF_APPLE_IMA_PACKET_CHUNK)
	{
		packets.insert(
			packets.end(), first.begin() + long(at), first.begin() + long(at) + SIZEOF_APPLE_IMA_PACKET_CHUNK);
		packets.insert(
			packets.end(), second.begin() + long(at), second.begin() + long(at) + SIZEOF_APPLE_IMA_PACKET_CHUNK);
	}
	*packet_count = int32_t(packets.size() / SIZEOF_APPLE_IMA_PACKET_CHUNK);
	return packets;
}
}

sound_definition make_sample_sound_definition(void)
{
	sound_definition definition;
	// Clears padding as well as fields, so the structure holds no leftover stack bytes; only
	// values other than zero are set below.
	std::memset(&definition, 0, sizeof(definition));
	definition.behavior = 1;
	definition.chance = 0xFFFF;
	definition.pitch = 256;
	definition.volume = 256;
	definition.subtitle_string_list_tag = tag(NONE);
	definition.subtitle_string_list_index = int16_t(NONE);
	return definition;
}

ambient_sound_definition make_sample_ambient_sound_definition(tag main_sound, tag periodic_sound)
{
	ambient_sound_definition definition;
	std::memset(&definition, 0, sizeof(definition));
	definition.near_distance = 6144;
	definition.far_distance = 10240;
	definition.period = 150;
	definition.period_random_range = 150;
	definition.main_sound_tag = main_sound;
	definition.periodic_sound_tag = periodic_sound;
	// The memset left these at zero, so each unused slot has to be marked NONE explicitly.
	for (tag &further : definition.further_tags) further = tag(NONE);
	definition.offset_radius = 3072;
	return definition;
}

std::vector<uint8_t> encode_sample_ima_packets(const std::vector<int16_t> &samples)
{
	std::vector<int16_t> padded = samples;
	// Rounds up to whole packets, filling with silence: were a packet 64 samples, 100 samples
	// would become 128, while 128 or 0 would stay as they are.
	padded.resize((samples.size() + NUMBER_OF_IMA_SAMPLES_PER_PACKET - 1) / NUMBER_OF_IMA_SAMPLES_PER_PACKET *
		NUMBER_OF_IMA_SAMPLES_PER_PACKET);
	std::vector<uint8_t> packets(padded.size() / NUMBER_OF_IMA_SAMPLES_PER_PACKET * SIZEOF_APPLE_IMA_PACKET_CHUNK);
	// The encoder starts from the first sample and a step sized to the first jump, so it need not
	// climb from zero at the start of a loud sound. Both values then carry over from packet to
	// packet, so packets must be encoded in order.
	int32_t step_index = padded.size() > 1 ? ima_step_index_for_difference(padded[1] - padded[0]) : 0;
	int32_t predictor = padded.empty() ? 0 : padded[0];
	for (size_t p = 0; p * NUMBER_OF_IMA_SAMPLES_PER_PACKET < padded.size(); ++p)
		encode_ima_packet(padded.data() + p * NUMBER_OF_IMA_SAMPLES_PER_PACKET,
			packets.data() + p * SIZEOF_APPLE_IMA_PACKET_CHUNK, &step_index, &predictor);
	return packets;
}

std::vector<uint8_t> write_sound_tag_data(
	const sound_definition &base, const std::vector<sample_sound_permutation> &permutations)
{
	sound_definition definition = base;
	int32_t count = int32_t(permutations.size());
	definition.permutation_count = count;
	// The permutation records follow the definition directly and the sample headers follow them.
	// These offsets hold only while the appends below keep that order and the SIZEOF constants
	// match the records' real sizes.
	definition.permutations_offset = SIZEOF_STRUCT_SOUND_DEFINITION;
	definition.permutations_size = count * SIZEOF_STRUCT_SOUND_PERMUTATION_DATA;
	definition.sampled_sound_headers_offset = definition.permutations_offset + definition.permutations_size;

	std::vector<uint8_t> packets;
	std::vector<sampled_sound_header> headers;
	for (const sample_sound_permutation &permutation : permutations)
	{
		int32_t packet_count = 0;
		std::vector<uint8_t> encoded = encode_permutation(permutation, &packet_count);
		packets.insert(packets.end(), encoded.begin(), encoded.end());
		sampled_sound_header header = {};
		header.flags = _sound_is_ima_compressed_flag;
		header.bits_per_sample = 16;
		header.channels = permutation.channels;
		header.sample_rate = _sample_rate_22k;
		// Counts packets, not samples, and for stereo counts those of both channels: three packets
		// a side give 6.
		header.sample_count = packet_count;
		headers.push_back(header);
	}
	// Covers the headers and the packets together, but not the permutation records, which have
	// their own size above.
	definition.sampled_sound_size = count * SIZEOF_STRUCT_SAMPLED_SOUND_HEADER + int32_t(packets.size());

	std::vector<uint8_t> data;
	append_big_endian(data, definition, sound_definition_bs_data);
	for (const sample_sound_permutation &permutation : permutations)
	{
		sound_permutation_data record = {};
		record.skip_chance = permutation.skip_chance;
		append_big_endian(data, record, sound_permutation_data_bs_data);
	}
	for (const sampled_sound_header &header : headers) append_big_endian(data, header, sampled_sound_header_bs_data);
	data.insert(data.end(), packets.begin(), packets.end());
	return data;
}

std::vector<uint8_t> write_wave_file_data(int16_t channels, int32_t sample_rate, const std::vector<int16_t> &samples)
{
	uint32_t data_size = uint32_t(samples.size() * 2);
	std::vector<uint8_t> bytes;
	// 44 bytes of header: 12 for RIFF and WAVE, 24 for the format chunk and 8 for the data chunk's
	// name and size.
	bytes.reserve(44 + data_size);
	auto put = [&](uint32_t value, int size)
	{
		// Lowest byte first, as a wave file wants: 0x1234 in two bytes goes out as 34 12.
		for (int n = 0; n < size; ++n) bytes.push_back(uint8_t(value >> (8 * n)));
	};
	// Byte by byte: a range insert of four bytes trips g++'s overflow check.
	auto text = [&](const char *four)
	{
		for (int n = 0; n < 4; ++n) bytes.push_back(uint8_t(four[n]));
	};
	text("RIFF");
	// The RIFF size leaves out its own first 8 bytes, hence 36 and not 44.
	put(36 + data_size, 4);
	text("WAVE");
	text("fmt ");
	put(16, 4);
	// Format 1 is uncompressed PCM.
	put(1, 2);
	put(uint32_t(channels), 2);
	put(uint32_t(sample_rate), 4);
	// Bytes per second, then bytes per sample frame: 22050 Hz stereo gives 88200 and 4.
	put(uint32_t(sample_rate * channels * 2), 4);
	put(uint32_t(channels * 2), 2);
	put(16, 2);
	text("data");
	put(data_size, 4);
	for (int16_t sample : samples) put(uint16_t(sample), 2);
	return bytes;
}

std::vector<uint8_t> write_ambient_sound_tag_data(const ambient_sound_definition &definition)
{
	std::vector<uint8_t> data;
	append_big_endian(data, definition, ambient_sound_definition_bs_data);
	return data;
}

std::vector<uint8_t> write_sound_list_tag_data(const std::vector<tag> &sounds)
{
	sound_list_definition list;
	std::memset(&list, 0, sizeof(list));
	list.sound_count = int16_t(sounds.size());
	// An entry's position is its cue number, so NONE sounds are written too and keep the later
	// ones in place.
	for (size_t n = 0; n < sounds.size() && n < MAXIMUM_SOUNDS_PER_SOUND_LIST_DEFINITION; ++n)
	{
		list.entries[n].sound_tag = sounds[n];
		list.entries[n].sound_index = int16_t(NONE);
	}
	std::vector<uint8_t> data;
	append_big_endian(data, list, sound_list_definition_bs_data);
	return data;
}

std::vector<int16_t> make_sample_tone(double frequency, int32_t frames, int32_t amplitude)
{
	// A negative length gives an empty sound. The amplitude must not exceed 32767, or the samples
	// no longer fit 16 bits.
	std::vector<int16_t> samples(size_t(std::max(frames, 0)));
	for (int32_t n = 0; n < frames; ++n)
		samples[size_t(n)] =
			int16_t(std::lround(amplitude * std::sin(2.0 * std::numbers::pi * frequency * n / SOUND_SAMPLE_RATE)));
	return samples;
}

std::vector<int16_t> make_sample_noise(int32_t frames, int32_t amplitude, uint32_t seed)
{
	// The same seed repeats the same noise within one build. The standard fixes the generator's
	// sequence but not how the distribution maps it, so another standard library may give other
	// samples.
	std::mt19937 generator(seed);
	std::uniform_int_distribution<int32_t> spread(-amplitude, amplitude);
	std::vector<int16_t> samples(size_t(std::max(frames, 0)));
	for (int16_t &sample : samples) sample = int16_t(spread(generator));
	return samples;
}

namespace
{
// A tone gliding from one frequency to another, fading at both ends.
std::vector<int16_t> make_glide(double from, double to, int32_t frames, int32_t amplitude)
{
	std::vector<int16_t> samples(static_cast<size_t>(frames));
	double phase = 0;
	for (int32_t n = 0; n < frames; ++n)
	{
		double t = double(n) / frames;
		// The phase is summed step by step because the frequency changes; multiplying the current
		// frequency by the elapsed time would sweep well past the target.
		phase += 2.0 * std::numbers::pi * (from + (to - from) * t) / SOUND_SAMPLE_RATE;
		// Rises over the first twentieth and falls over the last, so the sound starts and stops
		// without a click: at t = 0.025 the level is half.
		double envelope = std::min({1.0, t * 20, (1 - t) * 20});
		samples[size_t(n)] = int16_t(std::lround(amplitude * envelope * std::sin(phase)));
	}
	return samples;
}

// Noise through a one-pole low pass: a rumble of waves.
std::vector<int16_t> make_waves(int32_t frames, uint32_t seed)
{
	std::vector<int16_t> noise = make_sample_noise(frames, 12000, seed), samples(static_cast<size_t>(frames));
	double level = 0;
	for (int32_t n = 0; n < frames; ++n)
	{
		// Each step closes 5% of the gap to the noise: from 0 towards a steady 12000 the level
		// goes to 600, then 1170. Fast changes are thus smoothed away.
		level += 0.05 * (noise[size_t(n)] - level);
		// One full swell over the sound, from 0.6 up to 1.0, down to 0.2 and back to 0.6, so a
		// repeat starts at the loudness the last one ended on.
		double swell = 0.6 + 0.4 * std::sin(2.0 * std::numbers::pi * n / frames);
		samples[size_t(n)] = int16_t(std::lround(level * swell));
	}
	return samples;
}

std::vector<uint8_t> write_one_sound(const std::vector<sample_sound_permutation> &permutations, int16_t behavior)
{
	sound_definition definition = make_sample_sound_definition();
	definition.behavior = behavior;
	return write_sound_tag_data(definition, permutations);
}
}

sample_sound_tags make_sample_sound_tags(void)
{
	sample_sound_tags sounds;
	// Two permutations of a second each; the different seeds keep them from being the same noise.
	sounds.waves =
		write_one_sound({{1, make_waves(SOUND_SAMPLE_RATE, 21), 0}, {1, make_waves(SOUND_SAMPLE_RATE, 22), 0}}, 1);
	sounds.bird = write_one_sound({{1, make_glide(2200, 3400, SOUND_SAMPLE_RATE / 5, 6000), 0},
									  {1, make_glide(3000, 2400, SOUND_SAMPLE_RATE / 4, 6000), 0}},
		1);
	sounds.crackle = write_one_sound({{1, make_sample_noise(SOUND_SAMPLE_RATE / 2, 5000, 31), 0}}, 2);
	// The two cues mirror each other: a loss falls from 660 to 330 Hz and a gain rises back.
	sounds.lost = write_one_sound({{1, make_glide(660, 330, SOUND_SAMPLE_RATE / 2, 9000), 0}}, 3);
	sounds.gained = write_one_sound({{1, make_glide(330, 660, SOUND_SAMPLE_RATE / 2, 9000), 0}}, 3);
	sounds.lake_shore = write_ambient_sound_tag_data(make_sample_ambient_sound_definition(
		subgroup_tag_from_name("lake waves"), subgroup_tag_from_name("lake bird")));
	// The fire has a main sound only, with no periodic one, and both its distances are shorter
	// than the defaults.
	ambient_sound_definition fire =
		make_sample_ambient_sound_definition(subgroup_tag_from_name("fire crackle"), tag(NONE));
	fire.near_distance = 2048;
	fire.far_distance = 8192;
	sounds.fire = write_ambient_sound_tag_data(fire);
	// Cue 19: a unit of ours was lost; cue 20: one was gained; cue 27: the
	// alliances were broken.
	std::vector<tag> cues(28, tag(NONE));
	// The list has 28 entries so that 27 is its last valid index. Cues 19 and 27 share one sound,
	// and the cues not set here stay NONE.
	cues[19] = cues[27] = subgroup_tag_from_name("unit lost");
	cues[20] = subgroup_tag_from_name("unit gained");
	sounds.announcer = write_sound_list_tag_data(cues);
	return sounds;
}

std::vector<sample_tag> sample_sound_tags::tags(void) const
{
	auto tag_of = [](tag group, const char *name, const std::vector<uint8_t> &bytes) {
		// The tag points at the bytes held by this object, so the object must outlive the returned
		// list and its vectors must not change meanwhile.
		return sample_tag{group, name, bytes.data(), int32_t(bytes.size()), int16_t(NONE)};
	};
	return {tag_of(SOUND_DEFINITION_GROUP_TAG, "lake waves", waves),
		tag_of(SOUND_DEFINITION_GROUP_TAG, "lake bird", bird),
		tag_of(SOUND_DEFINITION_GROUP_TAG, "fire crackle", crackle),
		tag_of(SOUND_DEFINITION_GROUP_TAG, "unit lost", lost),
		tag_of(SOUND_DEFINITION_GROUP_TAG, "unit gained", gained),
		tag_of(AMBIENT_SOUND_DEFINITION_GROUP_TAG, SAMPLE_SOUND_SOURCE_NAME, lake_shore),
		tag_of(AMBIENT_SOUND_DEFINITION_GROUP_TAG, "amfi", fire),
		tag_of(SOUND_LIST_DEFINITION_GROUP_TAG, "inns", announcer)};
}
