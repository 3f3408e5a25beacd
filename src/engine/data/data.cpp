/*
 * Keeps fixed-capacity arrays of equal-sized records, where the first two bytes of a slot hold its
 * identifier and 0 there marks the slot free. An array is allocated, then opened by
 * initialize_data_array and closed by invalidate_data_array; while closed its count is NONE, which
 * the checked lookups halt on. Opening also enters the array in a shared list, whose order decides
 * what the tag image stores and where. Records are reached by index, and the identifier tells a
 * record from a later one in the same slot.
 */
#include "engine/data/data.h"

#include <cstring>
#include <vector>

#include "cseries/cseries.h"
#include "cseries/crc.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"

// Entries 0 to cached_globals_count - 1 are the open arrays, packed without gaps in the order they
// were initialized. Writing and reading the image both walk this order, so it must be the same at
// both times.
struct data_globals
{
	data_array *cached_globals[MAXIMUM_NUMBER_OF_CACHED_GLOBALS];
	int32_t cached_globals_count;
};

static data_globals data_module;

// Slots and identifiers -------------------------------------------------------

static uint8_t *slot_address(const data_array *data, int32_t index)
{
	// The index is widened before the multiplication, so the byte offset is computed in 64 bits.
	return static_cast<uint8_t *>(data->data) + int64_t(index) * data->size;
}

static int16_t slot_identifier(const data_array *data, int32_t index)
{
	int16_t identifier;
	// Copied bytewise because a slot is raw memory with no alignment promised for its record size.
	std::memcpy(&identifier, slot_address(data, index), sizeof(identifier));
	return identifier;
}

static void set_slot_identifier(data_array *data, int32_t index, int16_t identifier)
{
	std::memcpy(slot_address(data, index), &identifier, sizeof(identifier));
}

// The identifier after `identifier`: 0 is never handed out, so 0xFFFF is
// followed by 0x8000.
static int16_t identifier_after(int16_t identifier)
{
	uint16_t next = uint16_t(uint16_t(identifier) + 1);
	if (next == 0) next = FIRST_DATUM_IDENTIFIER;
	return int16_t(next);
}

// Checks ----------------------------------------------------------------------

static void check_data_array(const data_array *data)
{
	if (!data->data || data->count == NONE)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "%s data not allocated (%p) or count==NONE (%d)", data->name, data->data, data->count);
		vhalt(reason);
	}
}

static void check_datum_index(const data_array *data, int32_t index)
{
	if (index < 0 || index >= data->maximum_count)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "%s_index #%d not in [0,#%d)", data->name, index, data->maximum_count);
		vhalt(reason);
	}
}

static void check_data_array_consistency(const data_array *data)
{
	// count is one past the last used slot and actual_count the number of used slots, so
	// actual_count <= count <= maximum_count must hold. first_free_index may equal maximum_count,
	// which is its value when the last slot has just been taken.
	bool sound = data->data && data->count != NONE && data->first_free_index >= 0 &&
		data->first_free_index <= data->maximum_count && data->maximum_count >= 0 &&
		data->count <= data->maximum_count && data->actual_count <= data->count;
	if (!sound)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "%s data array @%p is bad", data->name, static_cast<const void *>(data));
		vhalt(reason);
	}
}

// Life of an array ------------------------------------------------------------

void allocate_data_array(data_array *data)
{
	assertion(data);
	vassert(strnlen(data->name, DATUM_NAME_LENGTH) < DATUM_NAME_LENGTH, "strlen(data->name)<DATUM_NAME_LENGTH");

	int32_t data_size = int32_t(data->maximum_count) * data->size;
	data->data = new_checked_pointer_here(data_size);
	if (!data->data)
	{
		// The array is left with null data, which the checked lookups later halt on.
		report_error_here(
			_error_out_of_memory, "couldn't allocate #%d bytes for %s data array.", data_size, data->name);
		return;
	}
	if (data->globals_size)
	{
		data->globals = new_checked_pointer_here(data->globals_size);
		if (!data->globals)
		{
			report_error_here(
				_error_out_of_memory, "couldn't allocate #%d bytes for %s globals.", data->globals_size, data->name);
			return;
		}
	}
	else
	{
		data->globals = nullptr;
	}
	// Allocated but not open: initialize_data_array asserts this state before it will run.
	data->count = NONE;

	// Arrays are allocated at start-up, before any is in use.
	std::memset(data_module.cached_globals, 0, sizeof(data_module.cached_globals));
	data_module.cached_globals_count = 0;
}

void initialize_data_array(data_array *data)
{
	assertion(data);
	assertion(data->data && data->count==NONE);

	data->count = 0;
	data->actual_count = 0;
	data->first_free_index = 0;
	data->next_identifier = int16_t(FIRST_DATUM_IDENTIFIER);
	// Only the identifiers are cleared, which is enough to make every slot free; new_datum zeroes
	// the rest of a slot when it hands it out.
	for (int32_t index = 0; index < data->maximum_count; ++index) set_slot_identifier(data, index, 0);

	assertion(data_module.cached_globals_count<MAXIMUM_NUMBER_OF_CACHED_GLOBALS);
	data_module.cached_globals[data_module.cached_globals_count++] = data;
}

// Closes the array without freeing its memory, so it can be initialized again. An array that is
// not in the list, or is already closed, passes through unharmed.
void invalidate_data_array(data_array *data)
{
	assertion(data);
	if (data->data && data->count != NONE) data->count = NONE;

	for (int32_t position = 0; position < data_module.cached_globals_count; ++position)
	{
		if (data_module.cached_globals[position] != data) continue;
		// Closes the gap and keeps the order of the rest. With three entries and position 1, one
		// pointer moves down, the count becomes 2 and the last entry is nulled.
		std::memmove(&data_module.cached_globals[position], &data_module.cached_globals[position + 1],
			sizeof(data_array *) * size_t(data_module.cached_globals_count - position - 1));
		data_module.cached_globals[--data_module.cached_globals_count] = nullptr;
		break;
	}
}

void reset_data_array(data_array *data)
{
	invalidate_data_array(data);
	initialize_data_array(data);
}

// Derives count from the identifiers already in the slots of a closed array: used slots 0 and 4
// give a count of 5. The other counters are left as they stand, and the array is not entered in
// the shared list.
void recount_data_array(data_array *data)
{
	assertion(data);
	assertion(data->data && data->count==NONE);

	int16_t count = 0;
	for (int32_t index = 0; index < data->maximum_count; ++index)
		if (slot_identifier(data, index)) count = int16_t(index + 1);
	data->count = count;
}

int32_t get_cached_data_array_count(void)
{
	return data_module.cached_globals_count;
}

data_array *get_cached_data_array(int32_t position)
{
	assertion(position >= 0 && position < data_module.cached_globals_count);
	return data_module.cached_globals[position];
}

// Records ---------------------------------------------------------------------

int32_t new_datum(data_array *data)
{
	assertion(data);
	check_data_array_consistency(data);

	// No slot below first_free_index is free, so the search can start there. It is a lower bound
	// only: the slot it names may itself be in use.
	for (int32_t index = data->first_free_index; index < data->maximum_count; ++index)
	{
		if (slot_identifier(data, index)) continue;

		// Clears what a deleted record left behind, since deletion resets only the identifier. The
		// identifier must be written after this, or it would be wiped too.
		std::memset(slot_address(data, index), 0, size_t(data->size));
		set_slot_identifier(data, index, data->next_identifier);
		data->next_identifier = identifier_after(data->next_identifier);

		data->actual_count += 1;
		// Every slot up to this one is now known to be used, which keeps the lower bound true.
		data->first_free_index = int16_t(index + 1);
		if (index >= data->count) data->count = int16_t(index + 1);
		return index;
	}
	return NONE;
}

void delete_datum(data_array *data, int32_t index)
{
	get_datum(data, index);
	set_slot_identifier(data, index, 0);

	// Lowering the bound makes the freed slot the next one to be reused.
	if (index < data->first_free_index) data->first_free_index = int16_t(index);
	// Only deleting the last counted record can shrink count, and the loop then also passes over
	// earlier holes. With slots 0 to 2 used, deleting 1 leaves count at 3; deleting 2 afterwards
	// brings it to 1.
	if (index + 1 == data->count)
	{
		while (data->count > 0 && !slot_identifier(data, data->count - 1)) data->count -= 1;
	}
	data->actual_count -= 1;
}

// A record the procedure adds is visited in the same pass only if it lands in a later slot; one
// placed in a hole already passed is not.
void iterate_data_array(data_array *data, data_array_iterator procedure)
{
	// `count` is read again at every step: the procedure may add or delete records.
	for (int32_t index = 0; index < data->count; ++index)
		if (slot_identifier(data, index)) procedure(index);
}

// A free slot gives null here, but a closed array or an index out of range still halts.
void *get_datum_if_used_checked(data_array *data, int32_t index)
{
	check_data_array(data);
	check_datum_index(data, index);
	return slot_identifier(data, index) ? slot_address(data, index) : nullptr;
}

void *get_datum_checked(data_array *data, int32_t index)
{
	check_data_array(data);
	check_datum_index(data, index);
	uint8_t *slot = slot_address(data, index);
	if (!slot_identifier(data, index))
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(
			reason, "%s_index #%d (%p.#%d) is unused", data->name, index, static_cast<void *>(slot), data->size);
		vhalt(reason);
	}
	return slot;
}

// Tells whether the record a caller remembers is still the one in that slot: once the slot is
// reused its identifier differs and the result is null. Only the low 16 bits of the argument
// count, and 0 never matches, so a free slot is not returned.
void *get_datum_with_identifier(data_array *data, int32_t index, int32_t identifier)
{
	check_data_array(data);
	check_datum_index(data, index);
	int16_t stored = slot_identifier(data, index);
	return stored && stored == int16_t(identifier) ? slot_address(data, index) : nullptr;
}

// Gives a record a chosen identifier. An identifier whose low 16 bits are 0 is ignored, since
// storing it would free the slot; one held by another slot is replaced by next_identifier, with a
// warning.
void set_datum_identifier(data_array *data, int32_t index, int32_t identifier)
{
	int16_t wanted = int16_t(identifier);
	if (wanted == 0) return;

	for (int32_t other = 0; other < data->count; ++other)
	{
		if (other == index) continue;
		int16_t other_identifier = slot_identifier(data, other);
		if (!other_identifier || other_identifier != wanted) continue;

		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(
			reason, "%s index #%d already has identifier #%d (can't change #%d)", data->name, other, wanted, index);
		vwarn(false, reason);
		wanted = data->next_identifier;
	}

	get_datum(data, index);
	set_slot_identifier(data, index, wanted);
}

// Moves the used records to the front in their old order, so slots 0, 2 and 5 become 0, 1 and 2.
// Identifiers travel with their records but indices change, so an index kept elsewhere no longer
// fits. If the buffer cannot be had, the array is left as it was.
void compact_data_array(data_array *data)
{
	check_data_array(data);
	int32_t data_size = int32_t(data->maximum_count) * data->size;
	auto *buffer = static_cast<uint8_t *>(new_checked_pointer_here(data_size));
	if (!buffer) return;

	int32_t used = 0;
	for (int32_t index = 0; index < data->count; ++index)
	{
		if (!slot_identifier(data, index)) continue;
		std::memcpy(buffer + int64_t(used) * data->size, slot_address(data, index), size_t(data->size));
		used += 1;
	}
	int64_t used_size = int64_t(used) * data->size;
	std::memcpy(data->data, buffer, size_t(used_size));
	// Zeroing the tail also zeroes its identifiers, which marks those slots free.
	std::memset(static_cast<uint8_t *>(data->data) + used_size, 0, size_t(data_size - used_size));

	// With no holes left, the three counters coincide.
	data->actual_count = data->count = data->first_free_index = int16_t(used);
	dispose_checked_pointer_here(buffer);
}

void append_datums(data_array *data, const void *records, int32_t record_count)
{
	assertion(records || record_count == 0);
	// The identifiers other slots hold, so that a stored identifier is checked
	// against them at once; only a clash takes the slow path, which warns and
	// renumbers. Loading a map's records stays linear.
	std::vector<bool> identifier_in_use(1 << 16, false);
	for (int32_t index = 0; index < data->count; ++index)
	{
		// Identifiers from 0x8000 up are negative as int16_t; the cast turns them into valid
		// positions in the table.
		if (int16_t identifier = slot_identifier(data, index)) identifier_in_use[uint16_t(identifier)] = true;
	}
	const auto *record = static_cast<const uint8_t *>(records);
	for (int32_t n = 0; n < record_count; ++n, record += data->size)
	{
		int32_t index = new_datum(data);
		if (index == NONE) return; // full: this record and all later ones are dropped

		// Saved now because the copy below overwrites the whole slot, identifier included.
		int16_t fresh_identifier = slot_identifier(data, index);
		std::memcpy(slot_address(data, index), record, size_t(data->size));
		int16_t stored_identifier = slot_identifier(data, index);
		// A stored record without an identifier would leave a counted slot that
		// reads as free; it keeps the identifier it was just given instead.
		if (!stored_identifier)
		{
			set_slot_identifier(data, index, fresh_identifier);
			identifier_in_use[uint16_t(fresh_identifier)] = true;
			continue;
		}
		if (identifier_in_use[uint16_t(stored_identifier)]) set_datum_identifier(data, index, stored_identifier);

		int16_t identifier = slot_identifier(data, index);
		identifier_in_use[uint16_t(identifier)] = true;
		// Keeps next_identifier ahead of what was loaded: a stored 0x8010 with next_identifier at
		// 0x8003 moves it to 0x8011. This also steps past an identifier that set_datum_identifier
		// took from next_identifier after a clash.
		if (identifier >= data->next_identifier) data->next_identifier = identifier_after(identifier);
	}
}

static bool identifier_held_by_another_slot(const data_array *data, int32_t index, int16_t identifier)
{
	for (int32_t other = 0; other < data->count; ++other)
		if (other != index && slot_identifier(data, other) == identifier) return true;
	return false;
}

// Keeps the record's identifier if no other slot holds it, and otherwise draws from
// next_identifier until one is unused. NONE is refused even when no slot holds it.
void make_datum_identifier_unique(data_array *data, int32_t index)
{
	get_datum(data, index);
	int16_t identifier = slot_identifier(data, index);
	// At most `maximum_count` identifiers are held, so the walk ends long
	// before it comes round again.
	for (int32_t tries = 0; tries <= 0xFFFF; ++tries)
	{
		if (identifier != NONE && !identifier_held_by_another_slot(data, index, identifier)) break;
		identifier = data->next_identifier;
		data->next_identifier = identifier_after(identifier);
	}
	set_slot_identifier(data, index, identifier);
}

void *get_data_array_globals(data_array *data)
{
	check_data_array(data);
	if (!data->globals)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "%s data has no globals, genius", data->name);
		vhalt(reason);
	}
	return data->globals;
}

uint32_t calculate_data_array_crc(data_array *data)
{
	check_data_array(data);
	// Covers the slots below count, holes included, so bytes left in a deleted record's slot
	// affect the result.
	return calculate_crc_of_data(data->data, int32_t(data->count) * data->size);
}

// The tag image ------------------------------------------------------------------

int32_t data_array_image_size(const data_array *data)
{
	// The size depends on capacity, not on use: 10 slots of 20 bytes with 4 bytes of globals take
	// the header plus 204 bytes, however many records exist.
	return int32_t(sizeof(data_array_image_header)) + int32_t(data->maximum_count) * data->size + data->globals_size;
}

static void make_image_header(const data_array *data, data_array_image_header *header)
{
	std::memset(header, 0, sizeof(*header));
	std::memcpy(header->name, data->name, sizeof(header->name));
	header->reserved = data->reserved;
	header->maximum_count = data->maximum_count;
	header->size = data->size;
	header->globals_size = data->globals_size;
	header->first_free_index = data->first_free_index;
	header->count = data->count;
	header->actual_count = data->actual_count;
	header->next_identifier = data->next_identifier;
	// The pointer slots stay zero: a stored address means nothing.
}

// Writes header, slots and globals for each open array, one after another from offset. It stops at
// the first failed write, leaving the earlier parts written.
void write_data_arrays_to_tag(tag_index *index, int32_t offset)
{
	assertion(index);
	for (int32_t position = 0; position < data_module.cached_globals_count; ++position)
	{
		const data_array *data = data_module.cached_globals[position];
		data_array_image_header header;
		make_image_header(data, &header);
		int32_t data_size = int32_t(data->maximum_count) * data->size;

		if (!tag_file_write(index, offset, sizeof(header), &header))
		{
			report_error_here(_error_file_system_write, "Unable to write the datum globals header");
			return;
		}
		offset += int32_t(sizeof(header));
		if (!tag_file_write(index, offset, data_size, data->data))
		{
			report_error_here(_error_file_system_write, "Unable to write the datum data");
			return;
		}
		offset += data_size;
		if (data->globals_size && !tag_file_write(index, offset, data->globals_size, data->globals))
		{
			report_error_here(_error_file_system_write, "Unable to write the datum globals");
			return;
		}
		offset += data->globals_size;
	}
}

// True when the stored record describes this very array with counters it can
// live with; anything else would pour the wrong number of bytes into its slots.
static bool image_header_matches(const data_array *data, const data_array_image_header *header)
{
	if (std::memcmp(header->name, data->name, sizeof(header->name)) != 0) return false;
	if (header->maximum_count != data->maximum_count || header->size != data->size ||
		header->globals_size != data->globals_size)
		return false;
	// next_identifier must not be 0, because new_datum would store it and the new record would
	// read as free.
	return header->count >= 0 && header->count <= data->maximum_count && header->actual_count >= 0 &&
		header->actual_count <= header->count && header->first_free_index >= 0 &&
		header->first_free_index <= data->maximum_count && header->next_identifier != 0;
}

// After the slots are read, the counters are made to agree with them.
static void recount_restored_array(data_array *data)
{
	// Starting first_free at maximum_count doubles as "none found yet" and as the right answer for
	// a full array.
	int16_t count = 0, used = 0, first_free = data->maximum_count;
	for (int32_t index = 0; index < data->maximum_count; ++index)
	{
		if (slot_identifier(data, index))
		{
			count = int16_t(index + 1);
			used += 1;
		}
		else if (first_free == data->maximum_count)
		{
			first_free = int16_t(index);
		}
	}
	data->count = count;
	data->actual_count = used;
	// The bound is only ever lowered. A stored 5 with slot 3 free would make new_datum skip slot
	// 3, so it becomes 3; a stored 2 is merely a longer search and stays.
	if (data->first_free_index > first_free) data->first_free_index = first_free;
}

// Restores the open arrays from an image written with the same arrays open in the same order.
// Headers are all checked in a first pass; in the second, a failed read stops the work with
// earlier arrays already restored and later ones untouched.
void read_data_arrays_from_tag(tag_index index, int32_t offset)
{
	int32_t count = data_module.cached_globals_count;
	std::vector<data_array_image_header> headers(size_t(count > 0 ? count : 0));

	// Every record first, so a mismatched image changes nothing.
	int32_t header_offset = offset;
	for (int32_t position = 0; position < count; ++position)
	{
		data_array *data = data_module.cached_globals[position];
		if (!tag_file_read(index, header_offset, sizeof(data_array_image_header), &headers[size_t(position)]))
		{
			report_error_here(_error_file_system_read, "Unable to read the datum globals header");
			return;
		}
		if (!image_header_matches(data, &headers[size_t(position)]))
		{
			report_error_here(
				_error_data_corrupted, "the stored %s data array does not match the one in memory", data->name);
			return;
		}
		// Skips this array's header, slots and globals to reach the next header.
		header_offset += data_array_image_size(data);
	}

	for (int32_t position = 0; position < count; ++position)
	{
		data_array *data = data_module.cached_globals[position];
		const data_array_image_header &header = headers[size_t(position)];
		int32_t data_size = int32_t(data->maximum_count) * data->size;
		offset += int32_t(sizeof(header));
		if (!tag_file_read(index, offset, data_size, data->data))
		{
			// The failed read may have replaced some slots, so the counters are rebuilt from
			// whatever identifiers are there now.
			recount_restored_array(data);
			report_error_here(_error_file_system_read, "Unable to read the datum data");
			return;
		}
		offset += data_size;
		if (data->globals_size && !tag_file_read(index, offset, data->globals_size, data->globals))
		{
			report_error_here(_error_file_system_read, "Unable to read the datum globals");
			return;
		}
		offset += data->globals_size;

		data->reserved = header.reserved;
		data->first_free_index = header.first_free_index;
		data->count = header.count;
		data->actual_count = header.actual_count;
		// Slots cannot reveal this value, so it comes from the header alone; the recount below
		// corrects the other counters where they disagree with the slots.
		data->next_identifier = header.next_identifier;
		recount_restored_array(data);
	}
}
