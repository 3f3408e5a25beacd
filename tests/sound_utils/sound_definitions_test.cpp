// The three sound groups read from tags written by our own sample writers:
// what is decoded, what the run-time fields become, and what damaged tags
// are refused with.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/data/engine_tag_fixture.h"
#include "expect_fatal.h"
#include "sample_sounds.h"
#include "sound_utils/adpcm.h"
#include "sound_utils/ambient_sound_definitions.h"
#include "sound_utils/sound_definitions.h"
#include "sound_utils/sound_list_definitions.h"

namespace
{
// Gives each test an open tag store with the three sound groups ready for a map. Sounds are set up
// first and disposed of last, because sound lists and ambient sounds refer to sounds by index.
class SoundDefinitions : public EngineTagTest
{
  protected:
	void SetUp() override
	{
		// The base fixture comes up before the groups and goes down after them, as the groups load
		// their tags through it.
		EngineTagTest::SetUp();
		initialize_sound_definitions();
		initialize_ambient_sound_definitions();
		initialize_sound_list_definitions();
		initialize_sound_definitions_for_new_map();
		initialize_ambient_sound_definitions_for_new_map();
		initialize_sound_list_definitions_for_new_map();
	}

	void TearDown() override
	{
		dispose_sound_list_definitions_for_map();
		dispose_ambient_sound_definitions_for_map();
		dispose_sound_definitions_for_map();
		EngineTagTest::TearDown();
	}

	// Only writes the tag; a test still has to load it by name. Each permutation is given as its
	// channel count, its samples (interleaved when stereo) and its skip chance.
	static void write_sound(const char *name, const std::vector<sample_sound_permutation> &permutations,
		const sound_definition &definition = make_sample_sound_definition())
	{
		std::vector<uint8_t> data = write_sound_tag_data(definition, permutations);
		write_tag(SOUND_DEFINITION_GROUP_TAG, name, data.data(), int32_t(data.size()), SOUND_DEFINITION_VERSION);
	}
};

TEST_F(SoundDefinitions, MonoStereoAndEmptyPermutationsDecodeIntoOneBlock)
{
	// At 64 samples a packet, 128 mono samples fill two packets, and 64 stereo frames fill one
	// packet for each channel.
	std::vector<int16_t> tone = make_sample_tone(440.0, 128, 9000);
	std::vector<int16_t> left = make_sample_tone(300.0, 64, 6000), right = make_sample_tone(900.0, 64, 6000);
	std::vector<int16_t> stereo;
	for (size_t n = 0; n < 64; ++n)
	{
		stereo.push_back(left[n]);
		stereo.push_back(right[n]);
	}
	// The empty permutation comes last: it still gets a header, but adds no packets and no
	// samples. The skip chance differs only in the second one, so reading it back from index 1
	// shows that the records are kept in order.
	write_sound("tone", {{1, tone, 0}, {2, stereo, 0x8000}, {1, {}, 0}});
	int32_t index = load_sound_definition(four_cc("tone"));
	ASSERT_NE(index, NONE) << get_error_text();
	const sound_definition *definition = get_sound_definition(index);
	EXPECT_EQ(definition->permutation_count, 3);
	EXPECT_EQ(definition->played_mask, 0);
	EXPECT_EQ(definition->subtitle_string_list_index, NONE);
	EXPECT_EQ(get_sound_permutation(index, 1)->skip_chance, 0x8000);
	// Three headers, then 2 mono and 2 stereo packets of 128 bytes each.
	EXPECT_EQ(get_sound_samples_block_size(definition), 3 * 32 + 4 * 128);

	// Loading brings in the definition alone. The samples are read and decoded by a separate call,
	// and the headers are looked up after it.
	EXPECT_FALSE(sound_samples_are_resident(index));
	ASSERT_TRUE(read_sound_samples(index)) << get_error_text();
	const sampled_sound_header *mono = get_sampled_sound_header(index, 0);
	const sampled_sound_header *pair = get_sampled_sound_header(index, 1);
	const sampled_sound_header *empty = get_sampled_sound_header(index, 2);
	EXPECT_EQ(mono->sample_count, 128);
	EXPECT_EQ(pair->sample_count, 128); // 64 interleaved frames
	EXPECT_EQ(empty->sample_count, 0);
	// The pointers are to 16-bit samples, so the difference counts samples and not bytes: the
	// stereo samples start right after the 128 mono ones.
	EXPECT_EQ(get_sampled_sound_samples(index, pair) - get_sampled_sound_samples(index, mono), 128);

	// Within the codec's error of the source, each stereo channel its own.
	const int16_t *decoded = get_sampled_sound_samples(index, mono);
	for (size_t n = 0; n < tone.size(); ++n) EXPECT_NEAR(decoded[n], tone[n], 9000 * 0.1) << n;
	const int16_t *frames = get_sampled_sound_samples(index, pair);
	for (size_t n = 0; n < 64; ++n)
	{
		// Left is at the even places and right at the odd ones. The two tones have different
		// frequencies, so swapped or mixed channels would not stay within the bound of 600.
		EXPECT_NEAR(frames[2 * n], left[n], 6000 * 0.1) << n;
		EXPECT_NEAR(frames[2 * n + 1], right[n], 6000 * 0.1) << n;
	}
}

TEST_F(SoundDefinitions, ASubtitleListFieldOfZeroOrTheLowLimitMeansNone)
{
	for (tag field : {tag(0), tag(0x00FF0000)})
	{
		sound_definition definition = make_sample_sound_definition();
		definition.subtitle_string_list_tag = field;
		write_sound("subt", {{1, make_sample_tone(440.0, 64, 1000), 0}}, definition);
		int32_t index = load_sound_definition(four_cc("subt"));
		ASSERT_NE(index, NONE) << field;
		EXPECT_EQ(get_sound_definition(index)->subtitle_string_list_index, NONE);
		// Both rounds use the same tag name, and loading a sound already loaded gives back its
		// index. Emptying the definitions makes the next round read the tag just written.
		dispose_sound_definitions_for_map();
		initialize_sound_definitions_for_new_map();
	}
}

// Damage to the record or the headers: the sound is refused with error 10,
// before anything is read past what the tag holds.
struct damaged_sound_case
{
	// Names the case in failure messages, since all the cases run in one test.
	const char *what;
	// Changes a well-formed tag in place, so that each case differs from a good sound only in the
	// fields it sets. The table's lambdas capture nothing, which lets them convert to this plain
	// function pointer.
	void (*damage)(std::vector<uint8_t> &data);
	bool refused_at_load; // else when its samples are read
};

// Tag data is stored high byte first: 0x10000 becomes 00 01 00 00. The offset is not checked, so
// four bytes must exist from there on.
void put_big_endian_32(std::vector<uint8_t> &data, size_t offset, uint32_t value)
{
	for (int n = 0; n < 4; ++n) data[offset + size_t(n)] = uint8_t(value >> (24 - 8 * n));
}

void put_big_endian_16(std::vector<uint8_t> &data, size_t offset, uint16_t value)
{
	data[offset] = uint8_t(value >> 8);
	data[offset + 1] = uint8_t(value);
}

// The first header follows the record and one permutation record.
constexpr size_t FIRST_HEADER = SIZEOF_STRUCT_SOUND_DEFINITION + SIZEOF_STRUCT_SOUND_PERMUTATION_DATA;

// Damage to the record is refused at load. Damage to a sampled sound header is found only when the
// samples are read, because the headers lie within the samples. The tag has one permutation, so a
// count of 2 is already more than its list holds. The offset 0x7FFFFFF0 is so near the signed
// 32-bit limit that adding 16 or more to it overflows, and 0xFFFFFFF0 is -16 when signed.
const damaged_sound_case damaged_sound_cases[] = {
	{"behavior 4", [](std::vector<uint8_t> &d) { put_big_endian_16(d, 4, 4); }, true},
	{"permutation count 17", [](std::vector<uint8_t> &d) { put_big_endian_32(d, 36, 17); }, true},
	{"permutation count above the list", [](std::vector<uint8_t> &d) { put_big_endian_32(d, 36, 2); }, true},
	{"permutation list past the end", [](std::vector<uint8_t> &d) { put_big_endian_32(d, 40, 0x7FFFFFF0); }, true},
	{"samples past the end", [](std::vector<uint8_t> &d) { put_big_endian_32(d, 24, 0x10000); }, true},
	{"negative samples offset", [](std::vector<uint8_t> &d) { put_big_endian_32(d, 20, 0xFFFFFFF0); }, true},
	{"packets beyond the samples", [](std::vector<uint8_t> &d) { put_big_endian_32(d, FIRST_HEADER + 16, 1000); },
		false},
	{"three channels", [](std::vector<uint8_t> &d) { put_big_endian_16(d, FIRST_HEADER + 8, 3); }, false},
	{"not IMA compressed", [](std::vector<uint8_t> &d) { put_big_endian_32(d, FIRST_HEADER, 0); }, false},
	{"odd stereo packets",
		[](std::vector<uint8_t> &d)
		{
			// Stereo needs a packet for each channel, so a single one has no partner. The tag
			// holds two mono packets, so a count of 1 stays within the samples and only its
			// oddness is wrong.
			put_big_endian_16(d, FIRST_HEADER + 8, 2);
			put_big_endian_32(d, FIRST_HEADER + 16, 1);
		},
		false},
};

TEST_F(SoundDefinitions, DamagedSoundsAreRefusedWithDataCorrupted)
{
	for (const damaged_sound_case &one : damaged_sound_cases)
	{
		std::vector<uint8_t> data =
			write_sound_tag_data(make_sample_sound_definition(), {{1, make_sample_tone(440.0, 128, 1000), 0}});
		one.damage(data);
		write_tag(SOUND_DEFINITION_GROUP_TAG, "dama", data.data(), int32_t(data.size()), SOUND_DEFINITION_VERSION);
		// An error left from writing the tag or from an earlier case must not pass for the one
		// expected below.
		clear_error();
		int32_t index = load_sound_definition(four_cc("dama"));
		if (one.refused_at_load)
			EXPECT_EQ(index, NONE) << one.what;
		else
		{
			ASSERT_NE(index, NONE) << one.what;
			EXPECT_FALSE(read_sound_samples(index)) << one.what;
			// A failed read must not leave the sound marked as resident, or its samples would be
			// taken as usable.
			EXPECT_FALSE(sound_samples_are_resident(index)) << one.what;
		}
		// Checked for both kinds of damage: the error is left pending by the load in one and by
		// the read in the other.
		EXPECT_EQ(get_pending_error(), _error_data_corrupted) << one.what;
		clear_error();
		// Every case writes the tag "dama" again, so the sound loaded for this one has to go
		// before the next.
		dispose_sound_definitions_for_map();
		initialize_sound_definitions_for_new_map();
	}
}

TEST_F(SoundDefinitions, ASoundListGivesItsEntriesAndNoneBeyondItsCount)
{
	write_sound("one_", {{1, make_sample_tone(440.0, 64, 1000), 0}});
	write_sound("two_", {{1, make_sample_tone(660.0, 64, 1000), 0}});
	// The middle entry names no sound. It keeps its place in the list, so "two_" is found at index
	// 2 and not at 1.
	std::vector<uint8_t> list = write_sound_list_tag_data({four_cc("one_"), tag(NONE), four_cc("two_")});
	write_tag(
		SOUND_LIST_DEFINITION_GROUP_TAG, "list", list.data(), int32_t(list.size()), SOUND_LIST_DEFINITION_VERSION);
	int32_t index = load_sound_list_definition(four_cc("list"));
	ASSERT_NE(index, NONE) << get_error_text();
	// Loading a sound again gives the index it already has, so the two are equal only if the list
	// refers to that very sound.
	EXPECT_EQ(get_sound_list_sound(index, 0), load_sound_definition(four_cc("one_")));
	EXPECT_EQ(get_sound_list_sound(index, 1), NONE);
	EXPECT_EQ(get_sound_list_sound(index, 2), load_sound_definition(four_cc("two_")));
	for (int32_t n = 3; n < MAXIMUM_SOUNDS_PER_SOUND_LIST_DEFINITION; ++n)
		EXPECT_EQ(get_sound_list_sound(index, n), NONE);
	// Places after the list's count but inside the table give NONE; an index outside the table is
	// a caller's mistake and halts.
	EXPECT_FATAL(get_sound_list_sound(index, MAXIMUM_SOUNDS_PER_SOUND_LIST_DEFINITION),
		"sound_index>=0 && sound_index<MAXIMUM_SOUNDS_PER_SOUND_LIST_DEFINITION");

	// A count beyond the table is refused rather than walked.
	std::vector<uint8_t> long_list = write_sound_list_tag_data({});
	// The tag is otherwise a well-formed empty list, so the refusal comes from the count alone.
	long_list[1] = 31;
	write_tag(SOUND_LIST_DEFINITION_GROUP_TAG, "long", long_list.data(), int32_t(long_list.size()),
		SOUND_LIST_DEFINITION_VERSION);
	clear_error();
	EXPECT_EQ(load_sound_list_definition(four_cc("long")), NONE);
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	clear_error();
}

TEST_F(SoundDefinitions, AnAmbientSoundLoadsTheSoundsItNamesAndNoneForNone)
{
	std::vector<uint8_t> quiet =
		write_ambient_sound_tag_data(make_sample_ambient_sound_definition(tag(NONE), tag(NONE)));
	write_tag(AMBIENT_SOUND_DEFINITION_GROUP_TAG, "quie", quiet.data(), int32_t(quiet.size()),
		AMBIENT_SOUND_DEFINITION_VERSION);
	int32_t index = load_ambient_sound_definition(four_cc("quie"));
	ASSERT_NE(index, NONE) << get_error_text();
	EXPECT_EQ(get_ambient_sound_definition(index)->main_sound_index, NONE);
	EXPECT_EQ(get_ambient_sound_definition(index)->periodic_sound_index, NONE);

	// The sound is written before the ambient sound that names it is loaded, because that load
	// looks the name up at once.
	write_sound("wind", {{1, make_sample_noise(128, 1000, 3), 0}});
	std::vector<uint8_t> windy =
		write_ambient_sound_tag_data(make_sample_ambient_sound_definition(four_cc("wind"), tag(NONE)));
	write_tag(AMBIENT_SOUND_DEFINITION_GROUP_TAG, "wndy", windy.data(), int32_t(windy.size()),
		AMBIENT_SOUND_DEFINITION_VERSION);
	index = load_ambient_sound_definition(four_cc("wndy"));
	ASSERT_NE(index, NONE) << get_error_text();
	const ambient_sound_definition *ambient = get_ambient_sound_definition(index);
	EXPECT_EQ(ambient->main_sound_index, load_sound_definition(four_cc("wind")));
	// The two distances differ, so exchanged fields would be noticed.
	EXPECT_EQ(ambient->near_distance, 6144);
	EXPECT_EQ(ambient->far_distance, 10240);

	// A named sound that is not there fails the ambient sound.
	std::vector<uint8_t> missing =
		write_ambient_sound_tag_data(make_sample_ambient_sound_definition(four_cc("gone"), tag(NONE)));
	write_tag(AMBIENT_SOUND_DEFINITION_GROUP_TAG, "miss", missing.data(), int32_t(missing.size()),
		AMBIENT_SOUND_DEFINITION_VERSION);
	EXPECT_EQ(load_ambient_sound_definition(four_cc("miss")), NONE);
	// The refused load may leave an error pending; it is cleared so that it does not outlast the
	// test.
	clear_error();
}
}
