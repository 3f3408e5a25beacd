// The sound groups' tags: whatever the bytes of a 'soun', 'amso' and 'soli'
// tag, each loads and decodes whole, or is refused (error 10 or 3), without
// reading or writing outside what it holds. Each input is two two-byte
// big-endian lengths, the 'soun' data, the 'amso' data, then the 'soli' data;
// the 'amso' and 'soli' tags name the 'soun' tag ("fuzz").
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/data/definitions.h"
#include "fuzz_support.h"
#include "sample_data.h"
#include "sample_sounds.h"
#include "sound_utils/ambient_sound_definitions.h"
#include "sound_utils/sound_definitions.h"
#include "sound_utils/sound_list_definitions.h"

namespace
{
// Does its work on the first call only: the static flag makes later calls return at once, so all
// inputs of a run share one tag store and differ only in the 'fuzz' tags replaced in it.
void start_engine(void)
{
	static bool started = false;
	if (started) return;
	started = true;
	open_tag_store_in_temporary_folder("sound-definitions-fuzz");
	initialize_definition_groups();
	initialize_sound_definitions();
	initialize_ambient_sound_definitions();
	initialize_sound_list_definitions();
}

// Joins three tags into the layout that LLVMFuzzerTestOneInput splits. The first two sizes are cut
// to 16 bits, so those parts must stay under 65536 bytes; the list needs no length because it is
// whatever remains. Parts of 3, 1 and 2 bytes give the header 00 03 00 01 and 10 bytes in all.
std::vector<uint8_t> seed(
	const std::vector<uint8_t> &sound, const std::vector<uint8_t> &ambient, const std::vector<uint8_t> &list)
{
	std::vector<uint8_t> bytes = {
		uint8_t(sound.size() >> 8), uint8_t(sound.size()), uint8_t(ambient.size() >> 8), uint8_t(ambient.size())};
	bytes.insert(bytes.end(), sound.begin(), sound.end());
	bytes.insert(bytes.end(), ambient.begin(), ambient.end());
	bytes.insert(bytes.end(), list.begin(), list.end());
	return bytes;
}
}

void write_fuzz_seeds(void)
{
	std::vector<int16_t> left = make_sample_tone(500, 128, 8000), stereo;
	// Each sample is followed by its negation, so the two channels differ and stereo holds twice
	// as many values as left.
	for (int16_t sample : left) stereo.insert(stereo.end(), {sample, int16_t(-sample)});
	std::vector<uint8_t> sound = write_sound_tag_data(
		make_sample_sound_definition(), {{1, make_sample_tone(440, 200, 9000), 0}, {2, stereo, 100}, {1, {}, 0}});
	std::vector<uint8_t> ambient =
		write_ambient_sound_tag_data(make_sample_ambient_sound_definition(four_cc("fuzz"), four_cc("fuzz")));
	std::vector<uint8_t> list = write_sound_list_tag_data({four_cc("fuzz"), tag(NONE), four_cc("fuzz")});
	std::vector<uint8_t> sample = seed(sound, ambient, list);
	add_fuzz_seed("sample", sample.data(), sample.size());
	std::vector<uint8_t> short_one = seed({1, 2, 3}, {4}, {0, 31});
	add_fuzz_seed("short", short_one.data(), short_one.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// Besides needing the two lengths, this keeps the unsigned size - 4 below from wrapping.
	if (size < 4) return 0;
	start_engine();
	// Each length is cut to what is left, so any header splits the input without going past its
	// end. With size 10 and header 00 08 00 05, sound gets min(8, 6) = 6 bytes, ambient min(5, 0)
	// = 0 and the list 0.
	size_t sound_size = std::min((size_t(data[0]) << 8) | data[1], size - 4);
	size_t ambient_size = std::min((size_t(data[2]) << 8) | data[3], size - 4 - sound_size);
	const uint8_t *sound = data + 4, *ambient = sound + sound_size, *list = ambient + ambient_size;
	size_t list_size = size - 4 - sound_size - ambient_size;
	replace_fuzz_tag(SOUND_DEFINITION_GROUP_TAG, "fuzz", SOUND_DEFINITION_VERSION, sound, int32_t(sound_size));
	replace_fuzz_tag(
		AMBIENT_SOUND_DEFINITION_GROUP_TAG, "fuzz", AMBIENT_SOUND_DEFINITION_VERSION, ambient, int32_t(ambient_size));
	replace_fuzz_tag(SOUND_LIST_DEFINITION_GROUP_TAG, "fuzz", SOUND_LIST_DEFINITION_VERSION, list, int32_t(list_size));

	// The loads must fall between these calls and the matching dispose calls below, which run in
	// reverse order.
	initialize_sound_definitions_for_new_map();
	initialize_ambient_sound_definitions_for_new_map();
	initialize_sound_list_definitions_for_new_map();
	int32_t index = load_sound_definition(four_cc("fuzz"));
	if (index != NONE && read_sound_samples(int32_t(index)))
	{
		// Every decoded sample is inside the block: touch them all.
		const sound_definition *definition = get_sound_definition(index);
		int64_t sum = 0;
		for (int32_t p = 0; p < definition->permutation_count; ++p)
		{
			const sampled_sound_header *header = get_sampled_sound_header(index, p);
			const int16_t *samples = get_sampled_sound_samples(index, header);
			for (int32_t n = 0; n < header->sample_count; ++n) sum += samples[n];
		}
		// The comparison gives the sum a use, so the compiler cannot drop the reads. A sample adds
		// at most 32768 in magnitude, so reaching INT64_MIN would take 2^48 of them.
		if (sum == INT64_MIN) std::abort();
	}
	load_ambient_sound_definition(four_cc("fuzz"));
	int32_t list_index = load_sound_list_definition(four_cc("fuzz"));
	if (list_index != NONE)
		for (int32_t n = 0; n < MAXIMUM_SOUNDS_PER_SOUND_LIST_DEFINITION; ++n) get_sound_list_sound(list_index, n);
	dispose_sound_list_definitions_for_map();
	dispose_ambient_sound_definitions_for_map();
	dispose_sound_definitions_for_map();
	// A refused tag leaves an error pending, which must not carry over into the next input.
	clear_error();
	return 0;
}
