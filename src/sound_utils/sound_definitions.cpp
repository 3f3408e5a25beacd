/*
 * Loads sound records, checks them against the size of their tag and decodes their samples when
 * asked. A record comes in first, with its permutation list, and its slot is marked usable only
 * when the postprocess has accepted all of it. The samples follow separately: read_sound_samples
 * builds one block per sound, which must be there before a header or its samples are asked for.
 * Lists and blocks belong to the slots, not the records, and are freed when the map is disposed
 * of.
 */
#include "sound_utils/sound_definitions.h"

#include <algorithm>
#include <cstring>

#include "cseries/memory.h"
#include "engine/data/preload_definitions.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "sound_utils/adpcm.h"
#include "tag_files/tag_files.h"

namespace
{
// What a loaded sound owns outside its record.
struct sound_definition_slot
{
	// Null until read_sound_permutations has filled a list; free_permutations gives it back.
	sound_permutation_data *permutations;
	// The swapped headers of all permutations, then their decoded samples back to back. Null means
	// not resident.
	uint8_t *samples_block;
	int32_t samples_block_size;
	// Its postprocess accepted it; a refused sound keeps its slot in the
	// group but is never handed out.
	bool usable;
};

// Slot n belongs to definition n of the group. The one decompression buffer serves every sound, so
// two sounds must not be decoded at the same time.
struct sound_definitions_globals
{
	sound_definition_slot slots[MAXIMUM_SOUND_DEFINITIONS];
	uint8_t *decompression_buffer;
};

sound_definitions_globals sound_definitions_module = {};

definition_group sound_definition_group = {"sound", SOUND_DEFINITION_GROUP_TAG, SOUND_DEFINITION_VERSION,
	MAXIMUM_SOUND_DEFINITIONS, SIZEOF_STRUCT_SOUND_DEFINITION, nullptr, postprocess_sound_definition, nullptr, nullptr,
	sound_definition_bs_data, DEFINITION_GROUP_VERSION_CODE};

sound_definition_slot &get_slot(int32_t definition_index)
{
	vassert(definition_index >= 0 && definition_index < MAXIMUM_SOUND_DEFINITIONS,
		"definition_index>=0 && definition_index<MAXIMUM_SOUND_DEFINITIONS");
	return sound_definitions_module.slots[definition_index];
}

void free_permutations(int32_t definition_index)
{
	sound_definition_slot &slot = get_slot(definition_index);
	if (slot.permutations) dispose_checked_pointer_here(slot.permutations);
	slot.permutations = nullptr;
}

bool range_in_tag(int64_t offset, int64_t size, int64_t tag_size)
{
	// The arguments are 64 bits wide so that the sum of two large 32-bit values from the file
	// cannot wrap: 2,000,000,000 + 2,000,000,000 stays positive and fails the test. A range ending
	// exactly at the tag's end passes.
	return offset >= 0 && size >= 0 && offset + size <= tag_size;
}

// Everything the record says about the tag's data, checked before any of it
// is read: counts, offsets and sizes come from the file.
bool sound_definition_fits_its_tag(tag_index index, const sound_definition *definition)
{
	const char *name = tag_file_get_name(index);
	int64_t tag_size = tag_file_get_size(index);
	int64_t count = definition->permutation_count;
	int64_t headers_size = count * SIZEOF_STRUCT_SAMPLED_SOUND_HEADER;
	const char *fault = nullptr;
	// The first fault found wins, and the count is tested before the sizes that depend on it.
	// Sizes larger than the count needs are accepted.
	if (definition->behavior < 0 || definition->behavior >= NUMBER_OF_SOUND_BEHAVIORS)
		fault = "behavior out of range";
	else if (count < 0 || count > MAXIMUM_PERMUTATIONS_PER_SOUND)
		fault = "permutation count out of range";
	else if (!range_in_tag(definition->permutations_offset, definition->permutations_size, tag_size) ||
		definition->permutations_size < count * SIZEOF_STRUCT_SOUND_PERMUTATION_DATA)
		fault = "permutation list outside the tag";
	else if (!range_in_tag(definition->sampled_sound_headers_offset, definition->sampled_sound_size, tag_size) ||
		definition->sampled_sound_size < headers_size)
		fault = "samples outside the tag";
	if (!fault) return true;
	report_error_here(_error_data_corrupted, "sound '%s': %s.", name, fault);
	return false;
}

// One permutation's packets, mono or stereo pairs, decoded from the buffer.
void decode_sound_packets(const uint8_t *packets, int32_t packet_count, bool stereo, int16_t *output)
{
	if (!stereo)
	{
		// Each call returns 64, the position after the last code, which moves the output on by one
		// packet.
		for (int32_t n = 0; n < packet_count; ++n, packets += SIZEOF_APPLE_IMA_PACKET_CHUNK)
			output += decompress_ima_packet(
				uint16_t(packets[0] << 8 | packets[1]), packets + 2, output, NUMBER_OF_IMA_SAMPLES_PER_PACKET);
		return;
	}
	int16_t first[NUMBER_OF_IMA_SAMPLES_PER_PACKET], second[NUMBER_OF_IMA_SAMPLES_PER_PACKET];
	// The count covers both channels and their packets alternate, so each turn takes two and
	// writes 128 interleaved values. An odd count would read past the last packet;
	// sampled_sound_header_fault refuses it beforehand.
	for (int32_t n = 0; n < packet_count; n += 2, packets += 2 * SIZEOF_APPLE_IMA_PACKET_CHUNK)
	{
		const uint8_t *other = packets + SIZEOF_APPLE_IMA_PACKET_CHUNK;
		decompress_ima_packet(
			uint16_t(packets[0] << 8 | packets[1]), packets + 2, first, NUMBER_OF_IMA_SAMPLES_PER_PACKET);
		decompress_ima_packet(uint16_t(other[0] << 8 | other[1]), other + 2, second, NUMBER_OF_IMA_SAMPLES_PER_PACKET);
		for (int32_t s = 0; s < NUMBER_OF_IMA_SAMPLES_PER_PACKET; ++s)
		{
			*output++ = first[s];
			*output++ = second[s];
		}
	}
}

// A permutation's header against what may be played and decoded from it.
const char *sampled_sound_header_fault(const sampled_sound_header *header)
{
	if (header->sample_count < 0) return "a negative packet count";
	// An empty permutation passes before its channels and flags are looked at, since nothing will
	// be decoded from it.
	if (header->sample_count == 0) return nullptr;
	if (header->channels != 1 && header->channels != 2) return "a permutation that isn't mono or stereo";
	if (!(header->flags & _sound_is_ima_compressed_flag)) return "a permutation that isn't IMA compressed";
	if (header->channels == 2 && header->sample_count % 2) return "an odd packet count in a stereo permutation";
	return nullptr;
}

bool read_and_decode_permutations(
	int32_t definition_index, tag_index index, const sound_definition *definition, uint8_t *block, int32_t block_size)
{
	const char *name = tag_file_get_name(index);
	int32_t count = definition->permutation_count;
	int64_t headers_size = int64_t(count) * SIZEOF_STRUCT_SAMPLED_SOUND_HEADER;
	if (count && !tag_file_read(index, definition->sampled_sound_headers_offset, int32_t(headers_size), block))
	{
		report_error_here(_error_file_system_read, "couldn't read headers for sound.");
		return false;
	}
	// Swapped in place at the start of the block, where get_sampled_sound_header later finds them.
	auto *headers = reinterpret_cast<sampled_sound_header *>(block);
	byte_swap_data(
		"sampled sound header", headers, SIZEOF_STRUCT_SAMPLED_SOUND_HEADER, count, sampled_sound_header_bs_data);

	// Every permutation's packets must lie inside the stored size, and their
	// samples inside the block, before anything is decoded.
	int64_t packets_total = 0;
	for (int32_t p = 0; p < count; ++p)
	{
		if (const char *fault = sampled_sound_header_fault(&headers[p]))
		{
			report_error_here(_error_data_corrupted, "sound '%s', permutation %d: %s.", name, p, fault);
			return false;
		}
		// At this stage sample_count still counts packets of 34 bytes, not samples.
		packets_total += headers[p].sample_count;
	}
	// Two limits: ten packets need 340 stored bytes behind the headers, and room in the block for
	// 640 decoded samples. Without the second, counts larger than the block was sized for would
	// write past its end.
	if (headers_size + packets_total * SIZEOF_APPLE_IMA_PACKET_CHUNK > definition->sampled_sound_size ||
		headers_size + packets_total * NUMBER_OF_IMA_SAMPLES_PER_PACKET * UNCOMPRESSED_SAMPLE_SIZE > block_size)
	{
		report_error_here(_error_data_corrupted, "sound '%s': #%lld packets do not fit its #%d bytes of samples.", name,
			static_cast<long long>(packets_total), definition->sampled_sound_size);
		return false;
	}

	int64_t read_position = int64_t(definition->sampled_sound_headers_offset) + headers_size;
	// A byte offset from the start of the block; the first samples lie right behind the last
	// header.
	int64_t output = headers_size;
	uint8_t *buffer = sound_definitions_module.decompression_buffer;
	for (int32_t p = 0; p < count; ++p)
	{
		sampled_sound_header &header = headers[p];
		// Holds an offset into the block, not an address, so it fits 32 bits whatever the pointer
		// size. An empty permutation gets the same offset as the one after it.
		header.samples = uint32_t(output);
		int64_t remaining = int64_t(header.sample_count) * SIZEOF_APPLE_IMA_PACKET_CHUNK;
		while (remaining > 0)
		{
			// The buffer size must be a whole number of packets, and of packet pairs for stereo.
			// Otherwise the division below would drop the tail of a chunk and the next read would
			// start in the middle of a packet.
			int32_t chunk = int32_t(std::min<int64_t>(remaining, SOUND_DECOMPRESSION_BUFFER_SIZE));
			if (!tag_file_read(index, int32_t(read_position), chunk, buffer))
			{
				report_error_here(_error_file_system_read, "couldn't read samples from sound.");
				return false;
			}
			int32_t packets = chunk / SIZEOF_APPLE_IMA_PACKET_CHUNK;
			decode_sound_packets(buffer, packets, header.channels > 1, reinterpret_cast<int16_t *>(block + output));
			output += int64_t(packets) * NUMBER_OF_IMA_SAMPLES_PER_PACKET * UNCOMPRESSED_SAMPLE_SIZE;
			read_position += chunk;
			remaining -= chunk;
		}
		// From packets to samples, only now that the loop above no longer needs the packet count.
		// Both channels are counted: four stereo packets become 256 values, 128 for each channel.
		header.sample_count *= NUMBER_OF_IMA_SAMPLES_PER_PACKET;
	}
	(void)definition_index;
	return true;
}
}

void initialize_sound_definitions(void)
{
	// Registers the reader for preloaded sounds; the postprocess counts on it having fetched their
	// permutation lists.
	set_preload_bulk_data_reader(sound_definition_group.group_tag, read_sound_permutations);
	if (!sound_definitions_module.decompression_buffer)
		sound_definitions_module.decompression_buffer =
			static_cast<uint8_t *>(new_checked_pointer_here(SOUND_DECOMPRESSION_BUFFER_SIZE));
	// The group is still set up without the buffer: records can load, but read_sound_samples then
	// returns false for a sound that is not yet resident.
	if (!sound_definitions_module.decompression_buffer)
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for decompression buffer",
			int32_t(SOUND_DECOMPRESSION_BUFFER_SIZE));
	if (!sound_definition_group.definitions) initialize_definition_group(&sound_definition_group);
}

void initialize_sound_definitions_for_new_map(void)
{
	initialize_definition_group_for_new_map(&sound_definition_group);
}

void dispose_sound_definitions_for_map(void)
{
	// The free functions pass over empty slots, so the whole table is swept without asking which
	// sounds were loaded.
	for (int32_t index = 0; index < MAXIMUM_SOUND_DEFINITIONS; ++index)
	{
		free_permutations(index);
		free_sound_samples(index);
		get_slot(index).usable = false;
	}
	dispose_definition_group_for_map(&sound_definition_group);
}

definition_group *get_sound_definition_group(void)
{
	return &sound_definition_group;
}

int32_t load_sound_definition(tag sound_tag)
{
	int32_t index = load_definition(&sound_definition_group, sound_tag);
	// NONE is ruled out first because get_slot asserts on a negative index.
	return index != NONE && get_slot(index).usable ? index : NONE;
}

sound_definition *get_sound_definition(int32_t definition_index)
{
	return static_cast<sound_definition *>(get_definition(&sound_definition_group, definition_index));
}

bool sound_definition_is_loaded(int32_t definition_index)
{
	const definition_group &group = sound_definition_group;
	// The range tests come before the slot is touched, so NONE or an index past the group's count
	// gives false instead of an assertion.
	return group.definitions && group.count != NONE && definition_index >= 0 && definition_index < group.count &&
		get_definition_if_loaded(&sound_definition_group, definition_index) && get_slot(definition_index).usable;
}

bool read_sound_permutations(tag_index index, int32_t definition_index, void *record, bool read_ahead)
{
	auto *definition = static_cast<sound_definition *>(record);
	const char *name = tag_file_get_name(index);
	if (!sound_definition_fits_its_tag(index, definition)) return false;
	// Any earlier list of this slot goes first, or storing the new one would leak it. From here
	// until the end a failure leaves the slot without a list.
	free_permutations(definition_index);
	int32_t size = definition->permutation_count * SIZEOF_STRUCT_SOUND_PERMUTATION_DATA;
	// At least four bytes are asked for, so a sound without permutations still gets a list and
	// null can only mean that memory ran out.
	auto *list = static_cast<sound_permutation_data *>(new_checked_pointer_here(std::max(size, 4)));
	if (!list)
	{
		report_error_here(
			_error_out_of_memory, "couldn't allocate #%d bytes for permutation list of sound '%s'.", size, name);
		return false;
	}
	bool read = size == 0 ||
		(read_ahead ? tag_file_read_ahead(index, definition->permutations_offset, size, list)
					: tag_file_read(index, definition->permutations_offset, size, list));
	if (!read)
	{
		report_error_here(_error_file_system_read, "couldn't read permutation list from sound '%s'.", name);
		dispose_checked_pointer_here(list);
		return false;
	}
	byte_swap_data("sound permutation", list, SIZEOF_STRUCT_SOUND_PERMUTATION_DATA, definition->permutation_count,
		sound_permutation_data_bs_data);
	// The slot takes ownership only of a list that is fully read and swapped.
	get_slot(definition_index).permutations = list;
	return true;
}

bool postprocess_sound_definition(definition_group *group, int32_t definition_index, tag_index index, void *record)
{
	auto *definition = static_cast<sound_definition *>(record);
	// Cleared first, so that each early return below leaves the sound refused.
	get_slot(definition_index).usable = false;
	bool preloaded = get_definition_flags(group, definition_index) & (1u << _definition_preloaded_bit);
	// A preloaded sound has its list already from the registered reader, so only the record is
	// checked again. Otherwise the list is read here, and that call makes the same check itself.
	if (preloaded ? !sound_definition_fits_its_tag(index, definition)
				  : !read_sound_permutations(index, definition_index, definition, false))
		return false;
	// Samples decoded for an earlier record in this slot would not match the new one.
	free_sound_samples(definition_index);
	definition->permutations = 0;
	definition->sampled_sound_headers = 0;
	definition->played_mask = 0;
	definition->playing_count = 0;
	definition->last_played_time = 0;
	definition->subtitle_string_list_index = int16_t(NONE);
	tag list = definition->subtitle_string_list_tag;
	// Values up to 0x00FF0000, zero among them, are taken as no list, while a four-letter tag such
	// as 'amso' (0x616D736F) passes. When string lists are not ready the sound is still accepted,
	// with its index left at NONE.
	if (list > 0x00FF0000u && list != tag(NONE) && string_lists_are_ready())
	{
		int32_t list_index = load_string_list(list);
		// A list that is named but does not load refuses the whole sound. Its permutation list
		// stays in the slot until the next read or the map's disposal.
		if (list_index == NONE) return false;
		definition->subtitle_string_list_index = int16_t(list_index);
	}
	get_slot(definition_index).usable = true;
	return true;
}

const sound_permutation_data *get_sound_permutation(int32_t definition_index, int32_t permutation)
{
	const sound_definition *definition = get_sound_definition(definition_index);
	vassert(permutation >= 0 && permutation < definition->permutation_count,
		"permutation>=0 && permutation<definition->permutation_count");
	// Points into the slot's list, so it is good only until that list is read again or freed.
	return get_slot(definition_index).permutations + permutation;
}

int32_t get_sound_samples_block_size(const sound_definition *definition)
{
	int64_t headers_size = int64_t(definition->permutation_count) * SIZEOF_STRUCT_SAMPLED_SOUND_HEADER;
	// The division drops a partial packet at the end: 345 bytes behind the headers make 10
	// packets, room for 640 samples.
	int64_t packets = (definition->sampled_sound_size - headers_size) / SIZEOF_APPLE_IMA_PACKET_CHUNK;
	int64_t size = headers_size + packets * NUMBER_OF_IMA_SAMPLES_PER_PACKET * UNCOMPRESSED_SAMPLE_SIZE;
	// Keeps the result within what an int32_t holds; read_and_decode_permutations checks the real
	// packet total against this size before it writes samples.
	return int32_t(std::clamp<int64_t>(size, 0, INT32_MAX));
}

bool read_sound_samples(int32_t definition_index)
{
	sound_definition *definition = get_sound_definition(definition_index);
	sound_definition_slot &slot = get_slot(definition_index);
	// Makes a repeated call cheap: a resident sound is neither read nor decoded again.
	if (slot.samples_block) return true;
	tag_index index = get_definition_tag_index(&sound_definition_group, definition_index);
	if (!sound_definitions_module.decompression_buffer || index == NONE) return false;
	int32_t size = get_sound_samples_block_size(definition);
	auto *block = static_cast<uint8_t *>(new_checked_pointer_here(std::max(size, 4)));
	if (!block)
	{
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for sampled sound", size);
		return false;
	}
	// A read that stops part way keeps no block: the sound stays silent and
	// is tried again at its next use.
	if (!read_and_decode_permutations(definition_index, index, definition, block, size))
	{
		dispose_checked_pointer_here(block);
		return false;
	}
	// Stored only after everything is decoded, so a block found in a slot is complete.
	slot.samples_block = block;
	slot.samples_block_size = size;
	return true;
}

bool sound_samples_are_resident(int32_t definition_index)
{
	return get_slot(definition_index).samples_block != nullptr;
}

void free_sound_samples(int32_t definition_index)
{
	sound_definition_slot &slot = get_slot(definition_index);
	// Headers and samples handed out earlier point into this block and must not be used after
	// this.
	if (slot.samples_block) dispose_checked_pointer_here(slot.samples_block);
	slot.samples_block = nullptr;
	slot.samples_block_size = 0;
}

const sampled_sound_header *get_sampled_sound_header(int32_t definition_index, int32_t permutation)
{
	const sound_definition *definition = get_sound_definition(definition_index);
	const sound_definition_slot &slot = get_slot(definition_index);
	// read_sound_samples must have succeeded for this sound first; nothing is loaded here on
	// demand.
	vassert(slot.samples_block, "slot.samples_block");
	vassert(permutation >= 0 && permutation < definition->permutation_count,
		"permutation>=0 && permutation<definition->permutation_count");
	return reinterpret_cast<const sampled_sound_header *>(slot.samples_block) + permutation;
}

const int16_t *get_sampled_sound_samples(int32_t definition_index, const sampled_sound_header *header)
{
	const sound_definition_slot &slot = get_slot(definition_index);
	vassert(slot.samples_block, "slot.samples_block");
	// The offset counts bytes, so it is added before the cast; added afterwards it would be scaled
	// by the size of a sample. The header must come from this same definition's block.
	return reinterpret_cast<const int16_t *>(slot.samples_block + header->samples);
}
