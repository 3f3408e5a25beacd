/*
 * Hands out slots of a fixed-capacity array and resolves handles back to elements, using the
 * identifier stored at the start of each element to tell used slots from free ones. A new array
 * must be made valid before elements are added, looked up or deleted. The header carries the
 * shared state: `first_free` and `extent` only narrow the searches, while the stored identifiers
 * decide what is in use. Broken headers and misused handles halt the program, whereas a full array
 * or a stale handle given to the try variant is an ordinary result.
 */
#include "tag_files/data_drem.h"

#include <cstring>

#include "cseries/cseries.h"
#include "cseries/memory.h"

namespace
{
char *element_address(const drem_data_array *data, int32_t index)
{
	return static_cast<char *>(data->data) + size_t(index) * size_t(data->size);
}

// Elements need not be aligned for a 16-bit read: go through memcpy.
uint16_t element_identifier(const drem_data_array *data, int32_t index)
{
	uint16_t identifier;
	std::memcpy(&identifier, element_address(data, index), sizeof(identifier));
	return identifier;
}

void set_element_identifier(drem_data_array *data, int32_t index, uint16_t identifier)
{
	std::memcpy(element_address(data, index), &identifier, sizeof(identifier));
}

// Identifier 0x8001 in slot 5 gives 0x80010005. Handles of used elements are therefore negative as
// signed numbers, so a sign test cannot stand in for a comparison with NONE.
datum_handle make_handle(uint16_t identifier, int32_t index)
{
	return datum_handle((uint32_t(identifier) << 16) | uint32_t(index));
}

// The slot as a signed 16-bit index (so NONE's low half reads as -1).
int32_t handle_index(datum_handle handle)
{
	return int16_t(uint16_t(uint32_t(handle) & 0xFFFF));
}

uint16_t handle_identifier(datum_handle handle)
{
	return uint16_t(uint32_t(handle) >> 16);
}

bool is_used_identifier(uint16_t identifier)
{
	return identifier >= FIRST_DREM_DATUM_IDENTIFIER;
}

void verify_valid(const drem_data_array *data)
{
	drem_data_verify(data);
	assertion(data->valid);
}

// Only identifiers are cleared; the other bytes stay until `drem_datum_new` zeroes the slot.
// Numbering restarts too, so handles must not be kept across a clear: slot 0 will get identifier
// 0x8000 again.
void clear_all_elements(drem_data_array *data)
{
	for (int32_t index = 0; index < data->maximum_count; ++index) set_element_identifier(data, index, 0);
	data->extent = 0;
	data->count = 0;
	data->first_free = 0;
	data->next_identifier = int16_t(FIRST_DREM_DATUM_IDENTIFIER);
}

// Hands out the next identifier; after 0xFFFF comes 0x8000.
uint16_t take_next_identifier(drem_data_array *data)
{
	uint16_t identifier = uint16_t(data->next_identifier);
	uint16_t next = uint16_t(identifier + 1);
	data->next_identifier = int16_t(next == 0 ? FIRST_DREM_DATUM_IDENTIFIER : next);
	return identifier;
}
}

drem_data_array *new_drem_data_array(const char *name, int16_t maximum_count, int16_t element_size)
{
	assertion(name);
	assertion(maximum_count > 0);
	// Every element begins with its identifier.
	assertion(element_size >= int16_t(sizeof(uint16_t)));

	// Both factors are 16-bit, so the total stays below 2^31 and the cast to 32 bits below loses
	// nothing.
	int64_t block_size = int64_t(sizeof(drem_data_array)) + int64_t(maximum_count) * element_size;
	auto *data = static_cast<drem_data_array *>(new_checked_pointer_here(int32_t(block_size)));
	if (!data) return nullptr;

	// Only the header is zeroed. The elements hold unspecified bytes until `drem_data_make_valid`
	// clears their identifiers.
	std::memset(data, 0, sizeof(*data));
	data->name = name;
	data->maximum_count = maximum_count;
	data->size = element_size;
	data->valid = false;
	data->signature = DREM_DATA_ARRAY_SIGNATURE;
	data->next_identifier = int16_t(FIRST_DREM_DATUM_IDENTIFIER);
	data->data = data + 1;
	return data;
}

void dispose_drem_data_array(drem_data_array *data)
{
	drem_data_verify(data);
	// Removes the signature before the block is released, so the old header no longer passes
	// verification.
	std::memset(data, 0, sizeof(*data));
	dispose_checked_pointer_here(data);
}

// Also empties an array that is already valid.
void drem_data_make_valid(drem_data_array *data)
{
	drem_data_verify(data);
	data->valid = true;
	clear_all_elements(data);
}

void drem_data_make_invalid(drem_data_array *data)
{
	drem_data_verify(data);
	// The elements stay in place but are out of reach, and making the array valid again clears
	// them.
	data->valid = false;
}

datum_handle drem_datum_new(drem_data_array *data)
{
	verify_valid(data);

	int32_t index = data->first_free;
	while (index < data->maximum_count && element_identifier(data, index) != 0) ++index;
	// A full array returns NONE with nothing changed.
	if (index >= data->maximum_count) return NONE;

	// Must come before the identifier is stored, since it clears those bytes as well.
	std::memset(element_address(data, index), 0, size_t(data->size));
	uint16_t identifier = take_next_identifier(data);
	set_element_identifier(data, index, identifier);
	data->count++;
	// The next slot may be in use; this is only a lower bound for the next search, and equals
	// `maximum_count` after the last slot.
	data->first_free = int16_t(index + 1);
	if (index >= data->extent) data->extent = int16_t(index + 1);
	return make_handle(identifier, index);
}

void drem_datum_delete(drem_data_array *data, datum_handle handle)
{
	// Called for its checks: a NONE, stale or unused handle halts here, before the counters
	// change.
	drem_datum_get(data, handle);
	int32_t index = handle_index(handle);

	set_element_identifier(data, index, 0);
	if (index < data->first_free) data->first_free = int16_t(index);
	// Deleting the top element also drops the free slots under it. With slots 0, 1 and 4 used,
	// deleting 4 takes the extent from 5 to 2.
	if (index == data->extent - 1)
	{
		int32_t extent = index;
		while (extent > 0 && element_identifier(data, extent - 1) == 0) --extent;
		data->extent = int16_t(extent);
	}
	data->count--;
}

void drem_data_delete_all(drem_data_array *data)
{
	verify_valid(data);
	clear_all_elements(data);
}

void drem_data_iterate(drem_data_array *data, drem_data_iterate_procedure procedure)
{
	verify_valid(data);
	// The extent is read on every pass, so the procedure may delete elements.
	for (int32_t index = 0; index < data->extent; ++index)
	{
		uint16_t identifier = element_identifier(data, index);
		// The handle is built before the call, so the procedure may delete this very element.
		// Elements it adds in higher slots are visited in the same pass.
		if (identifier != 0) procedure(make_handle(identifier, index));
	}
}

// Accepts arrays not yet made valid, so it can guard disposal and validation too.
void drem_data_verify(const drem_data_array *data)
{
	bool good = data && data->data && data->signature == DREM_DATA_ARRAY_SIGNATURE && data->extent >= 0 &&
		data->extent <= data->maximum_count && data->first_free >= 0 && data->first_free <= data->maximum_count &&
		data->count >= 0 && data->count <= data->extent;
	if (!good)
	{
		char message[TEMPORARY_TEXT_SIZE];
		// The name pointer is followed only when the signature matches; otherwise it could be
		// garbage.
		const char *name =
			data && data->signature == DREM_DATA_ARRAY_SIGNATURE && data->name ? data->name : "<unknown>";
		vhalt(bounded_sprintf(
			message, "%s data array @%p is bad or not allocated", name, static_cast<const void *>(data)));
	}
}

void *drem_datum_try_get(drem_data_array *data, datum_handle handle)
{
	verify_valid(data);

	int32_t index = handle_index(handle);
	// A low half of 0xFFFF means no element, whatever the upper half holds. Other slots outside
	// the array halt below.
	if (index == NONE) return nullptr;
	if (index < 0 || index >= data->maximum_count)
	{
		char message[TEMPORARY_TEXT_SIZE];
		vhalt(bounded_sprintf(
			message, "%s index #%d (0x%x) not in [0,#%d)", data->name, index, uint32_t(handle), data->maximum_count));
	}

	uint16_t identifier = element_identifier(data, index);
	if (identifier == 0) return nullptr;
	uint16_t wanted = handle_identifier(handle);
	if (wanted != 0 && wanted != identifier) return nullptr;
	return element_address(data, index);
}

void *drem_datum_get(drem_data_array *data, datum_handle handle)
{
	void *element = drem_datum_try_get(data, handle);
	if (!element)
	{
		char message[TEMPORARY_TEXT_SIZE];
		vhalt(bounded_sprintf(message, "%s index #%d (0x%x) (%p.#%d) is unused or changed", data->name,
			handle_index(handle), uint32_t(handle), static_cast<void *>(nullptr), data->size));
	}
	return element;
}

// Closes the gaps while keeping order and identifiers. Used slots 0, 2 and 3 become 0, 1 and 2, so
// handles to moved elements stop matching and must be fetched again.
void drem_data_compact(drem_data_array *data)
{
	verify_valid(data);

	int64_t scratch_size = int64_t(data->maximum_count) * data->size;
	char *scratch = static_cast<char *>(new_checked_pointer_here(int32_t(scratch_size)));
	// Without scratch memory the array is left as it was.
	if (!scratch) return;

	int32_t used = 0;
	for (int32_t index = 0; index < data->extent; ++index)
	{
		if (element_identifier(data, index) == 0) continue;
		std::memcpy(scratch + size_t(used) * size_t(data->size), element_address(data, index), size_t(data->size));
		++used;
	}
	size_t used_bytes = size_t(used) * size_t(data->size);
	std::memcpy(data->data, scratch, used_bytes);
	// Zeroing the tail marks those slots free. When all slots are used, the length is 0.
	std::memset(element_address(data, used), 0, size_t(scratch_size) - used_bytes);
	dispose_checked_pointer_here(scratch);

	data->extent = int16_t(used);
	data->count = int16_t(used);
	data->first_free = int16_t(used);
}

void drem_data_append(drem_data_array *data, const void *source, int16_t count)
{
	verify_valid(data);
	assertion(count >= 0 && (count == 0 || source));

	const char *next_source = static_cast<const char *>(source);
	for (int32_t i = 0; i < count; ++i, next_source += data->size)
	{
		datum_handle handle = drem_datum_new(data);
		// Once the array is full, the remaining source elements are dropped without a report.
		if (handle == NONE) continue;

		int32_t index = handle_index(handle);
		std::memcpy(element_address(data, index), next_source, size_t(data->size));
		// The element takes the identifier its source carries. One that is not
		// a used identifier would leave a counted element looking free, so it
		// keeps the identifier it was just given.
		if (!is_used_identifier(element_identifier(data, index)))
			set_element_identifier(data, index, handle_identifier(handle));
	}
}
