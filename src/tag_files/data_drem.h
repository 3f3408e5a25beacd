// Salted handle arrays: fixed-capacity arrays of equal-sized elements for the
// tag store. Every used element begins with a 16-bit identifier that changes
// each time its slot is reused, and callers hold 32-bit handles made of that
// identifier and the slot, so a handle kept after its element was freed is
// recognised as stale instead of reaching the slot's next occupant.
#pragma once

#include <cstddef>
#include <cstdint>

// identifier << 16 | slot index. NONE names nothing; an upper half of 0 (a bare
// slot index) is accepted for any used element of that slot.
typedef int32_t datum_handle;

inline constexpr uint32_t DREM_DATA_ARRAY_SIGNATURE = 0x64407440;
// Identifiers of used elements run from 0x8000 to 0xFFFF and wrap; 0 marks a free slot.
inline constexpr uint16_t FIRST_DREM_DATUM_IDENTIFIER = 0x8000;

// One guarded-heap block: this header, then the elements. Lives only in memory.
struct drem_data_array
{
	const char *name;
	int16_t maximum_count;
	int16_t size;
	bool valid;
	uint32_t signature;
	// No free slot lies below it.
	int16_t first_free;
	// Highest used slot + 1.
	int16_t extent;
	int16_t count;
	int16_t next_identifier;
	void *data;
};
static_assert(sizeof(drem_data_array) == 40 && offsetof(drem_data_array, data) == 32);

typedef void (*drem_data_iterate_procedure)(datum_handle handle);

// The name is kept, not copied: it must outlive the array.
drem_data_array *new_drem_data_array(const char *name, int16_t maximum_count, int16_t element_size);
void dispose_drem_data_array(drem_data_array *data);
void drem_data_make_valid(drem_data_array *data);
void drem_data_make_invalid(drem_data_array *data);
datum_handle drem_datum_new(drem_data_array *data);
void drem_datum_delete(drem_data_array *data, datum_handle handle);
void drem_data_delete_all(drem_data_array *data);
void drem_data_iterate(drem_data_array *data, drem_data_iterate_procedure procedure);
void drem_data_verify(const drem_data_array *data);
void *drem_datum_try_get(drem_data_array *data, datum_handle handle);
void *drem_datum_get(drem_data_array *data, datum_handle handle);
void drem_data_compact(drem_data_array *data);
void drem_data_append(drem_data_array *data, const void *source, int16_t count);
