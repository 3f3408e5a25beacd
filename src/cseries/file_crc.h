// The standard CRC-32 (as crc.h computes it for buffers) of whole files.
#pragma once

#include <cstdint>

#include "cseries/files.h"

enum
{
	FILE_CRC_CHUNK_SIZE = 0x20000
};

// Opens the file for reading, computes, closes; 0 when it cannot be opened.
uint32_t calculate_crc_of_file(const char *name);
// Reads the open file in 128 KB chunks through a guarded buffer; 0 when the
// table or the buffer cannot be allocated or the file cannot be read. The
// position is the same afterwards.
uint32_t calculate_crc_of_opened_file(file_refnum refnum);
// The chunked walk with the caller's buffer; the table must have been built.
// A read error is reported (file system read) and gives 0.
uint32_t calculate_file_crc(void *buffer, int32_t buffer_size, file_refnum refnum);
