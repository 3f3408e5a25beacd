// 'soun' definitions: a 64-byte record, then in the tag's data a permutation
// list and, per permutation, a sampled sound header and its IMA4 packets.
// Samples are read and decoded into one block per definition at first use
// (the sound manager decides when) and played from memory. The record's
// run-time pointer slots stay zero: the module keeps the permutation list and
// the samples block in a table by definition index.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/definitions.h"

enum
{
	SOUND_DEFINITION_VERSION = 1,
	MAXIMUM_SOUND_DEFINITIONS = 270,
	SIZEOF_STRUCT_SOUND_DEFINITION = 64,
	SIZEOF_STRUCT_SOUND_PERMUTATION_DATA = 32,
	SIZEOF_STRUCT_SAMPLED_SOUND_HEADER = 32,
	// The played mask holds one bit per permutation.
	MAXIMUM_PERMUTATIONS_PER_SOUND = 16,
	NUMBER_OF_SOUND_BEHAVIORS = 4,
	// Compressed data passes through one buffer of this size, a multiple of a
	// packet and of a stereo pair.
	SOUND_DECOMPRESSION_BUFFER_SIZE = 0xFFFF0,
	UNCOMPRESSED_SAMPLE_SIZE = 2
};

inline constexpr tag SOUND_DEFINITION_GROUP_TAG = four_cc("soun");
inline constexpr uint32_t _sample_rate_22k = 0x56220000; // 22050 Hz in 16.16
inline constexpr int32_t SOUND_SAMPLE_RATE = 22050;

enum
{
	_sound_cannot_be_restarted_flag = 0x1,
	_sound_can_play_on_several_channels_flag = 0x2,
	_sound_stops_when_orphaned_flag = 0x4,
	_sound_ignores_obstruction_flag = 0x8,
	_sound_shares_one_subtitle_flag = 0x40
};

enum
{
	_sound_is_ima_compressed_flag = 0x1
};

struct sound_definition
{
	uint32_t flags;
	int16_t behavior;
	uint16_t chance;
	int16_t unused_8;
	int16_t pitch;
	int16_t pitch_random_range;
	int16_t volume;
	int16_t volume_random_range;
	int16_t subtitle_string_index;
	int32_t sampled_sound_headers_offset;
	int32_t sampled_sound_size; // the headers and every packet
	tag subtitle_string_list_tag;
	int16_t subtitle_string_list_index; // run time
	int16_t unused_34;
	int32_t permutation_count;
	int32_t permutations_offset;
	int32_t permutations_size;
	uint32_t permutations; // run time; zero, the module keeps the list
	int16_t playing_count; // run time
	uint16_t played_mask; // run time
	int32_t last_played_time; // run time
	uint32_t sampled_sound_headers; // run time; zero, the module keeps the block
};
static_assert(sizeof(sound_definition) == SIZEOF_STRUCT_SOUND_DEFINITION);
static_assert(offsetof(sound_definition, sampled_sound_headers_offset) == 20 &&
	offsetof(sound_definition, subtitle_string_list_tag) == 28 && offsetof(sound_definition, permutation_count) == 36);
static_assert(offsetof(sound_definition, permutations) == 48 && offsetof(sound_definition, playing_count) == 52 &&
	offsetof(sound_definition, last_played_time) == 56 && offsetof(sound_definition, sampled_sound_headers) == 60);

inline constexpr bs_data sound_definition_bs_data[] = {_bs_array_start, 1, _4byte, _2byte, _2byte, _2byte, _2byte,
	_2byte, _2byte, _2byte, _2byte, _4byte, _4byte, _4byte, 4, _4byte, _4byte, _4byte, 16, _bs_array_end};

struct sound_permutation_data
{
	int16_t unused_0;
	uint16_t skip_chance;
	uint8_t unused_4[28];
};
static_assert(sizeof(sound_permutation_data) == SIZEOF_STRUCT_SOUND_PERMUTATION_DATA);

inline constexpr bs_data sound_permutation_data_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, 28, _bs_array_end};

struct sampled_sound_header
{
	uint32_t flags;
	int16_t bits_per_sample;
	int16_t unused_6;
	int16_t channels; // 1 mono, 2 stereo
	int16_t padding;
	uint32_t sample_rate; // 16.16
	int32_t sample_count; // stored: packets; in memory: 16-bit samples
	int32_t loop_start;
	int32_t loop_end;
	// In memory: the byte offset of the decoded samples from the start of the
	// samples block (see `get_sampled_sound_samples`).
	uint32_t samples;
};
static_assert(sizeof(sampled_sound_header) == SIZEOF_STRUCT_SAMPLED_SOUND_HEADER);
static_assert(offsetof(sampled_sound_header, sample_rate) == 12 && offsetof(sampled_sound_header, samples) == 28);

inline constexpr bs_data sampled_sound_header_bs_data[] = {
	_bs_array_start, 1, _4byte, _2byte, _2byte, _2byte, 2, _4byte, _4byte, _4byte, _4byte, 4, _bs_array_end};

void initialize_sound_definitions(void);
void initialize_sound_definitions_for_new_map(void);
void dispose_sound_definitions_for_map(void);
definition_group *get_sound_definition_group(void);

int32_t load_sound_definition(tag sound_tag);
sound_definition *get_sound_definition(int32_t definition_index);
// Whether an index from outside (a unit's sound slot) names a loaded sound.
bool sound_definition_is_loaded(int32_t definition_index);

bool postprocess_sound_definition(definition_group *group, int32_t definition_index, tag_index index, void *definition);
bool read_sound_permutations(tag_index index, int32_t definition_index, void *definition, bool read_ahead);
const sound_permutation_data *get_sound_permutation(int32_t definition_index, int32_t permutation);

// The size of the decoded block: the headers, then 128 bytes per packet.
int32_t get_sound_samples_block_size(const sound_definition *definition);
// Reads and decodes every permutation into a block of that size; false (with
// error 10 or 3 reported) when the tag does not hold what it says, and then
// no block is kept.
bool read_sound_samples(int32_t definition_index);
// The decoded block, or null while the samples are not resident.
bool sound_samples_are_resident(int32_t definition_index);
void free_sound_samples(int32_t definition_index);
const sampled_sound_header *get_sampled_sound_header(int32_t definition_index, int32_t permutation);
const int16_t *get_sampled_sound_samples(int32_t definition_index, const sampled_sound_header *header);
