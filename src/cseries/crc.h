// CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320), computed by zlib
// through the platform layer. The table is still built from the guarded heap
// for each computation and freed afterwards (at most one exists at a time), so
// callers keep bracketing their feeding with build_crc_table/free_crc_table.
#pragma once

#include <cstdint>

inline constexpr uint32_t CRC32_POLYNOMIAL = 0xEDB88320;
inline constexpr uint32_t CRC32_INITIAL_VALUE = 0xFFFFFFFF;

enum
{
	CRC32_TABLE_SIZE = 256
};

// Entry `index` of the table: the index run through eight shift steps. Shared
// with the tag store's CRC, which must use the same table.
constexpr uint32_t crc_table_entry(uint32_t index)
{
	uint32_t value = index;
	for (int bit = 0; bit < 8; ++bit) value = (value & 1) ? (value >> 1) ^ CRC32_POLYNOMIAL : value >> 1;
	return value;
}

// The standard CRC-32 of the bytes; 0 when the table cannot be allocated.
uint32_t calculate_crc_of_data(const void *buffer, int32_t length);
// Allocates and fills the table; false when the allocation fails.
bool build_crc_table(void);
void free_crc_table(void);
// Feeds the bytes into the register and returns it, without the final
// complement; a length of 0 or less feeds nothing.
uint32_t calculate_buffer_crc(int32_t length, uint32_t crc, const void *bytes);
