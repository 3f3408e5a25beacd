#include "platform/platform_crc.h"

#include <zlib.h>

uint32_t platform_crc32(uint32_t crc, const void *bytes, size_t length)
{
	// zlib answers a null buffer with the initial value 0, which would wipe a
	// running CRC; no bytes must change nothing.
	if (length == 0) return crc;
	return uint32_t(crc32_z(uLong(crc), static_cast<const Bytef *>(bytes), z_size_t(length)));
}
