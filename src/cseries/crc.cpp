// CRC-32 over buffers.
#include "cseries/crc.h"

#include "cseries/cseries.h"
#include "cseries/memory.h"
#include "platform/platform_crc.h"

// Computes a buffer's CRC-32 by building the table, feeding the bytes through the register once
// and freeing the table. The pointer held here is the shared state: build requires it null and
// free requires it set, so the two must alternate.
static struct crc_globals
{
	uint32_t *crc_table;
} crc_globals;

uint32_t calculate_crc_of_data(const void *buffer, int32_t length)
{
	vassert(buffer, "buffer");

	if (!build_crc_table()) return 0;
	uint32_t crc = calculate_buffer_crc(length, CRC32_INITIAL_VALUE, buffer);
	free_crc_table();
	return ~crc;
}

bool build_crc_table(void)
{
	vassert(!crc_globals.crc_table, "!crc_table");

	uint32_t *table = static_cast<uint32_t *>(new_checked_pointer_here(CRC32_TABLE_SIZE * sizeof(uint32_t)));
	if (!table) return false;
	for (uint32_t index = 0; index < CRC32_TABLE_SIZE; ++index) table[index] = crc_table_entry(index);
	crc_globals.crc_table = table;
	return true;
}

void free_crc_table(void)
{
	vassert(crc_globals.crc_table, "crc_table");

	dispose_checked_pointer_here(crc_globals.crc_table);
	crc_globals.crc_table = nullptr;
}

uint32_t calculate_buffer_crc(int32_t length, uint32_t crc, const void *bytes)
{
	// Leaving early keeps a negative length from becoming a huge size_t below. An empty buffer
	// therefore gives ~0xFFFFFFFF, which is 0.
	if (length <= 0) return crc;
	// The register is the complement of the standard CRC that zlib continues.
	return ~platform_crc32(~crc, bytes, size_t(length));
}
