// Cross-platform packet definitions: checked for alignment and size, and
// swapped field by field.
#include "cseries/byte_swapping.h"
#include "uber/netmodulemanager/uber.h"

#include <bit>
#include <cstring>

// Walks a list of field codes to check a packet layout and to swap its bytes. A code of -1 is a
// two-byte field, -2 a four-byte field, and a positive code a run of that many raw bytes. The swap
// validates first and then repeats the same walk, so it can take every other code for a raw run.
OSErr ValidateCrossPlatformPacket(
	const int16_t *packet_definition, int16_t packet_definition_length, int32_t packet_length)
{
	int32_t offset = 0;
	for (int16_t i = 0; i < packet_definition_length; ++i)
	{
		int16_t code = packet_definition[i];
		if (code == -1)
		{
			// Offsets count from the packet's start: codes {-1, -1, -2, 4} put the long at offset
			// 4 and total 12 bytes.
			if (offset % 2) return kNMMisalignedShortErr;
			offset += 2;
		}
		else if (code == -2)
		{
			if (offset % 4) return kNMMisalignedLongErr;
			offset += 4;
		}
		else if (code > 0)
			offset += code;
		else
			return kNMUnknownPacketFieldErr;
	}
	return offset == packet_length ? kNMNoError : kNMPacketSizeErr;
}

void swap_cross_platform_packet(
	void *packet, const int16_t *packet_definition, int16_t packet_definition_length, int32_t packet_length)
{
	vassert(ValidateCrossPlatformPacket(packet_definition, packet_definition_length, packet_length) == 0,
		"ValidateCrossPlatformPacket(packet_definition, packet_definition_length, packet_length)==0");
	uint8_t *bytes = static_cast<uint8_t *>(packet);
	int32_t offset = 0;
	for (int16_t i = 0; i < packet_definition_length; ++i)
	{
		int16_t code = packet_definition[i];
		if (code == -1)
		{
			byte_swap_memory("cross-platform packet", bytes + offset, 1, _2byte);
			offset += 2;
		}
		else if (code == -2)
		{
			byte_swap_memory("cross-platform packet", bytes + offset, 1, _4byte);
			offset += 4;
		}
		else
			offset += code;
	}
}
