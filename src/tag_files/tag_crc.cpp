// The tag store's CRC register. Its static table is still filled on first use
// (crc32_build_table), though zlib does the computing.
#include "tag_files/tag_crc.h"

#include "cseries/cseries.h"
#include "cseries/crc.h"
#include "platform/platform_crc.h"

static struct tag_crc_globals
{
	bool table_built;
	uint32_t table[CRC32_TABLE_SIZE];
} tag_crc_globals;

void crc32_new(uint32_t *crc)
{
	assertion(crc);
	*crc = CRC32_INITIAL_VALUE;
}

uint32_t crc32_checksum_buffer(uint32_t *crc, const void *buffer, int32_t length)
{
	assertion(crc);
	assertion(buffer || length <= 0);

	if (!tag_crc_globals.table_built) crc32_build_table();

	// The register is the complement of the standard CRC that zlib continues.
	if (length > 0) *crc = ~platform_crc32(~*crc, buffer, size_t(length));
	return *crc;
}

void crc32_build_table(void)
{
	for (uint32_t index = 0; index < CRC32_TABLE_SIZE; ++index) tag_crc_globals.table[index] = crc_table_entry(index);
	tag_crc_globals.table_built = true;
}
