// Data arrays: named, fixed-capacity tables of equal-sized slots, allocated
// once at engine start-up and emptied for every map. The first 16 bits of a
// slot are its record's identifier: 0 while the slot is free, nonzero while it
// is in use. Identifiers handed out run 0x8000..0xFFFF and wrap, so a stale
// (index, identifier) pair is refused by `get_datum_with_identifier`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "tag_files/tag_files.h"

enum
{
	DATUM_NAME_LENGTH = 16,
	MAXIMUM_NUMBER_OF_CACHED_GLOBALS = 256,
	FIRST_DATUM_IDENTIFIER = 0x8000
};

// Declared statically by its module with the name and the three sizes filled
// in and everything else zero.
struct data_array
{
	char name[DATUM_NAME_LENGTH];
	int16_t reserved;
	int16_t maximum_count;
	int16_t size;
	int16_t globals_size;

	// Run time.
	int16_t first_free_index = 0;
	int16_t count = 0; // highest used index + 1; NONE while not in use
	int16_t actual_count = 0;
	int16_t next_identifier = 0;
	void *data = nullptr;
	void *globals = nullptr;
};

// Every slot begins with this.
struct datum_header
{
	int16_t identifier;
};

// An array's record as it stands in a tag image (native order). The two
// pointer slots are written as zero and ignored when read.
struct data_array_image_header
{
	char name[DATUM_NAME_LENGTH];
	int16_t reserved;
	int16_t maximum_count;
	int16_t size;
	int16_t globals_size;
	int16_t first_free_index;
	int16_t count;
	int16_t actual_count;
	int16_t next_identifier;
	uint32_t data;
	uint32_t globals;
};
static_assert(sizeof(data_array_image_header) == 40);
static_assert(offsetof(data_array_image_header, maximum_count) == 18);
static_assert(offsetof(data_array_image_header, next_identifier) == 30);
static_assert(offsetof(data_array_image_header, data) == 32 && offsetof(data_array_image_header, globals) == 36);

typedef void (*data_array_iterator)(int32_t index);

void allocate_data_array(data_array *data);
void initialize_data_array(data_array *data);
void invalidate_data_array(data_array *data);
void reset_data_array(data_array *data);
void recount_data_array(data_array *data);

int32_t new_datum(data_array *data);
void delete_datum(data_array *data, int32_t index);
void iterate_data_array(data_array *data, data_array_iterator procedure);

// The slot reads of every tick are inline; an array not in use or an index
// outside it takes the checked path, which halts.
void *get_datum_if_used_checked(data_array *data, int32_t index);
void *get_datum_checked(data_array *data, int32_t index);

inline uint8_t *datum_slot_if_in_range(const data_array *data, int32_t index)
{
	if (!data->data || data->count == NONE || index < 0 || index >= data->maximum_count) return nullptr;
	return static_cast<uint8_t *>(data->data) + int64_t(index) * data->size;
}

inline bool datum_slot_is_used(const uint8_t *slot)
{
	int16_t identifier;
	std::memcpy(&identifier, slot, sizeof(identifier));
	return identifier != 0;
}

inline void *get_datum_if_used(data_array *data, int32_t index)
{
	uint8_t *slot = datum_slot_if_in_range(data, index);
	if (!slot) return get_datum_if_used_checked(data, index);
	return datum_slot_is_used(slot) ? slot : nullptr;
}

inline void *get_datum(data_array *data, int32_t index)
{
	uint8_t *slot = datum_slot_if_in_range(data, index);
	return slot && datum_slot_is_used(slot) ? slot : get_datum_checked(data, index);
}
void *get_datum_with_identifier(data_array *data, int32_t index, int32_t identifier);
void set_datum_identifier(data_array *data, int32_t index, int32_t identifier);
void compact_data_array(data_array *data);
void append_datums(data_array *data, const void *records, int32_t record_count);
// For arrays whose identifiers are references kept in files: when the used
// slot's identifier is NONE or held by another used slot, gives it the next
// identifier that is neither.
void make_datum_identifier_unique(data_array *data, int32_t index);
void *get_data_array_globals(data_array *data);
uint32_t calculate_data_array_crc(data_array *data);

// The arrays in use, in the order they were initialized; saved and restored
// by the two calls below.
int32_t get_cached_data_array_count(void);
data_array *get_cached_data_array(int32_t position);

// The bytes one array takes in a tag image: its record, every slot and its globals.
int32_t data_array_image_size(const data_array *data);
// Writes every array of the list into the tag at `offset` (the index may
// change: an archived tag is first copied to a local one).
void write_data_arrays_to_tag(tag_index *index, int32_t offset);
// Reads them back in the same order. An image whose records do not match the
// live arrays (name, capacity, slot size, globals size, sound counters) is
// refused with error 10 before any slot is read.
void read_data_arrays_from_tag(tag_index index, int32_t offset);
