// Byte swapping by descriptors.
//
// Record data is reached byte by byte: a 32-bit field may sit at any offset, so
// no field is ever read through a (possibly misaligned) wider pointer.
#include "cseries/byte_swapping.h"

#include <climits>
#include <cstring>
#include <vector>

#include "cseries/cseries.h"

enum
{
	// A group's repeat count is a 16-bit code.
	MAXIMUM_BS_ARRAY_COUNT = INT16_MAX
};

static const char *record_name(const char *name)
{
	return name ? name : "<unnamed>";
}

static void swap_2_bytes(uint8_t *field)
{
	uint8_t byte = field[0];
	field[0] = field[1];
	field[1] = byte;
}

static void swap_4_bytes(uint8_t *field)
{
	uint8_t byte = field[0];
	field[0] = field[3];
	field[3] = byte;
	byte = field[1];
	field[1] = field[2];
	field[2] = byte;
}

static int64_t walk_group(const char *name, uint8_t *data, const bs_data *codes, int32_t *code_count);

// Walks a group's element codes once, from index 2 through its end code; with
// null data it only measures. Returns the element's size in bytes and stores
// the index just past the end code.
static int64_t walk_element(const char *name, uint8_t *data, const bs_data *codes, int32_t *end_index)
{
	int64_t offset = 0;
	int32_t index = 2;

	for (;;)
	{
		bs_data code = codes[index];
		switch (code)
		{
		case _2byte:
			if (data) swap_2_bytes(data + offset);
			offset += 2;
			++index;
			break;
		case _4byte:
			if (data) swap_4_bytes(data + offset);
			offset += 4;
			++index;
			break;
		case _bs_array_start:
		{
			int32_t nested_code_count;
			offset += walk_group(name, data ? data + offset : nullptr, codes + index, &nested_code_count);
			index += nested_code_count;
			break;
		}
		case _bs_array_end: *end_index = index + 1; return offset;
		default:
			vassert(code > 0,
				bounded_sprintf(
					temporary_text, "bs @%p.#%d has invalid code #%d", static_cast<const void *>(codes), index, code));
			offset += code;
			++index;
			break;
		}
	}
}

// Walks one group (every repetition of its element) and returns the bytes it
// covers; stores the number of codes from its start code through its end code.
static int64_t walk_group(const char *name, uint8_t *data, const bs_data *codes, int32_t *code_count)
{
	vassert(codes[0] == _bs_array_start,
		bounded_sprintf(temporary_text, "%s bs data @%p.#0 has bad start #%d", record_name(name),
			static_cast<const void *>(codes), codes[0]));
	int32_t count = codes[1];
	vassert(count >= 0,
		bounded_sprintf(temporary_text, "%s bs data @%p.#1 has invalid array size #%d", record_name(name),
			static_cast<const void *>(codes), count));

	// An empty group covers no bytes, but its element codes must still be
	// walked (without data) to find the codes that follow it.
	if (count == 0)
	{
		walk_element(name, nullptr, codes, code_count);
		return 0;
	}
	// Every repetition has the same size, so measuring needs one walk.
	if (!data) return count * walk_element(name, nullptr, codes, code_count);

	int64_t offset = 0;
	for (int32_t repetition = 0; repetition < count; ++repetition)
		offset += walk_element(name, data + offset, codes, code_count);
	return offset;
}

void byte_swap_bs_array(const char *name, void *data, const bs_data *codes, int32_t *size, int32_t *code_count)
{
	assertion(codes);

	int32_t spanned_codes;
	int64_t covered = walk_group(name, static_cast<uint8_t *>(data), codes, &spanned_codes);
	assertion(covered <= INT32_MAX);

	if (size) *size = static_cast<int32_t>(covered);
	if (code_count) *code_count = spanned_codes;
}

// Lists the fields that one record's codes swap (each as its offset x 2,
// plus 1 for a 4-byte field), so that many records can be swapped without
// walking their codes again for each. Codes already measured as sound.
static int64_t list_group_fields(
	const bs_data *codes, int64_t base, std::vector<uint32_t> *fields, int32_t *code_count);

static int64_t list_element_fields(
	const bs_data *codes, int64_t base, std::vector<uint32_t> *fields, int32_t *end_index)
{
	int64_t offset = 0;
	for (int32_t index = 2;;)
	{
		bs_data code = codes[index];
		if (code == _bs_array_end)
		{
			*end_index = index + 1;
			return offset;
		}
		if (code == _bs_array_start)
		{
			int32_t nested_code_count;
			offset += list_group_fields(codes + index, base + offset, fields, &nested_code_count);
			index += nested_code_count;
			continue;
		}
		if (code == _2byte || code == _4byte)
		{
			if (fields) fields->push_back(uint32_t((base + offset) * 2 + (code == _4byte)));
			offset += code == _4byte ? 4 : 2;
		}
		else
		{
			offset += code;
		}
		++index;
	}
}

static int64_t list_group_fields(const bs_data *codes, int64_t base, std::vector<uint32_t> *fields, int32_t *code_count)
{
	int32_t count = codes[1];
	size_t first = fields ? fields->size() : 0;
	int64_t element_size = list_element_fields(codes, base, count ? fields : nullptr, code_count);
	if (!fields || !count) return count * element_size;
	size_t last = fields->size();
	for (int32_t repetition = 1; repetition < count; ++repetition)
		for (size_t n = first; n < last; ++n) fields->push_back(uint32_t((*fields)[n] + 2 * element_size * repetition));
	return count * element_size;
}

void byte_swap_data(const char *name, void *data, int32_t size, int32_t count, const bs_data *codes)
{
	assertion(codes);
	// A negative size skips the size check, which only makes sense for a single
	// record: records at negative strides would walk backwards through memory.
	assertion(size >= 0 || count <= 1);

	if (size >= 0)
	{
		int32_t measured_size;
		byte_swap_bs_array(name, nullptr, codes, &measured_size, nullptr);
		vassert(measured_size == size,
			bounded_sprintf(temporary_text, "%s bs data @%p is #%d/#%d bytes", record_name(name),
				static_cast<const void *>(codes), measured_size, size));
	}

	if (data && size > 0 && count > 1)
	{
		// The same fields in every record: list them once.
		std::vector<uint32_t> fields;
		int32_t spanned_codes;
		list_group_fields(codes, 0, &fields, &spanned_codes);
		uint8_t *records = static_cast<uint8_t *>(data);
		for (int32_t index = 0; index < count; ++index)
		{
			uint8_t *record = records + int64_t(index) * size;
			for (uint32_t field : fields)
			{
				if (field & 1)
					swap_4_bytes(record + (field >> 1));
				else
					swap_2_bytes(record + (field >> 1));
			}
		}
	}
	else if (data)
	{
		uint8_t *records = static_cast<uint8_t *>(data);
		for (int32_t index = 0; index < count; ++index)
		{
			int32_t spanned_codes;
			walk_group(name, records + int64_t(index) * size, codes, &spanned_codes);
		}
	}
}

void byte_swap_memory(const char *name, void *data, int32_t count, byte_swap_code code)
{
	vassert(data, "memory");
	vassert(count >= 0, "count>=0");
	vassert(code == _2byte || code == _4byte, "code==_2byte || code==_4byte");

	uint8_t *values = static_cast<uint8_t *>(data);
	if (count > MAXIMUM_BS_ARRAY_COUNT)
	{
		// Too many values for a group's 16-bit count: swap them directly.
		for (int32_t index = 0; index < count; ++index)
		{
			if (code == _2byte)
				swap_2_bytes(values + int64_t(index) * 2);
			else
				swap_4_bytes(values + int64_t(index) * 4);
		}
	}
	else
	{
		const bs_data codes[] = {_bs_array_start, static_cast<bs_data>(count), code, _bs_array_end};
		int32_t spanned_codes;
		walk_group(name, values, codes, &spanned_codes);
	}
}

void copy_and_byte_swap_data(
	const char *name, void *destination, const void *source, int32_t size, int32_t count, const bs_data *codes)
{
	// The copy's length is size x count, so neither may be negative here.
	assertion(size >= 0 && count >= 0);
	size_t length = size_t(size) * size_t(count);
	if (length)
	{
		assertion(destination && source);
		memmove(destination, source, length);
	}
	byte_swap_data(name, destination, size, count, codes);
}
