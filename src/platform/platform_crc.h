// CRC-32 (IEEE 802.3, reflected polynomial 0xEDB88320) computed by zlib, whose
// table-free slicing runs several times faster than a byte-at-a-time loop.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues the standard CRC-32 `crc` (0 for no bytes yet, the final
// complement applied) over the bytes and returns the new value. No bytes
// leave the value as it is, whatever the pointer.
uint32_t platform_crc32(uint32_t crc, const void *bytes, size_t length);
