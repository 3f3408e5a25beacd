// The tag store's CRC register, over static tables filled on first use.
// Checking an archive's data runs the register over every byte of the file,
// so eight bytes are taken at a time: table k holds what a byte does to the
// register when k more bytes follow it (table 0 is the one-byte table).
#include "tag_files/tag_crc.h"

#include "cseries/cseries.h"
#include "cseries/crc.h"

namespace
{
enum
{
	NUMBER_OF_CRC_TABLES = 8
};

struct tag_crc_globals_data
{
	bool table_built;
	uint32_t tables[NUMBER_OF_CRC_TABLES][CRC32_TABLE_SIZE];
};

tag_crc_globals_data tag_crc_globals;

uint32_t little_endian_word(const uint8_t *bytes)
{
	return uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
}
}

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
	const auto &tables = tag_crc_globals.tables;

	uint32_t value = *crc;
	const uint8_t *next = static_cast<const uint8_t *>(buffer);
	int32_t index = 0;
	for (; index + 8 <= length; index += 8)
	{
		uint32_t first = value ^ little_endian_word(next + index);
		uint32_t second = little_endian_word(next + index + 4);
		value = tables[7][first & 0xFF] ^ tables[6][(first >> 8) & 0xFF] ^ tables[5][(first >> 16) & 0xFF] ^
			tables[4][first >> 24] ^ tables[3][second & 0xFF] ^ tables[2][(second >> 8) & 0xFF] ^
			tables[1][(second >> 16) & 0xFF] ^ tables[0][second >> 24];
	}
	for (; index < length; ++index) value = (value >> 8) ^ tables[0][(value ^ next[index]) & 0xFF];
	*crc = value;
	return value;
}

void crc32_build_table(void)
{
	auto &tables = tag_crc_globals.tables;
	for (uint32_t index = 0; index < CRC32_TABLE_SIZE; ++index) tables[0][index] = crc_table_entry(index);
	for (int table = 1; table < NUMBER_OF_CRC_TABLES; ++table)
		for (uint32_t index = 0; index < CRC32_TABLE_SIZE; ++index)
			tables[table][index] = (tables[table - 1][index] >> 8) ^ tables[0][tables[table - 1][index] & 0xFF];
	tag_crc_globals.table_built = true;
}
