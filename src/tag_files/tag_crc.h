// The tag store's CRC-32: a running register that callers start, feed piece by
// piece and store as it stands, without the final complement. Archives store
// and check values of this kind, so they must never be mixed with the core
// library's standard CRC (this register is the complement of that value).
#pragma once

#include <cstdint>

// Starts a register (0xFFFFFFFF).
void crc32_new(uint32_t *crc);
// Feeds the bytes into the register, stores it and returns it.
uint32_t crc32_checksum_buffer(uint32_t *crc, const void *buffer, int32_t length);
// Fills the static table (done on first use).
void crc32_build_table(void);
