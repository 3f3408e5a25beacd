// The update server's control stream as the client takes it apart: packets
// cut out by their header's length, converted to host order and read. A
// packet the conversion takes must convert back to exactly the bytes that
// came; one it refuses must be left untouched; the readers never look past
// the packet (AddressSanitizer watches each packet in a buffer of its size).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "metaserver_lib/client/common/update_packets.h"

void write_fuzz_seeds(void)
{
	uint8_t packet[MAXIMUM_UPDATE_PACKET_LENGTH];
	std::vector<uint8_t> stream;
	auto add = [&](int32_t length)
	{
		byte_swap_update_packet(packet, length, true);
		stream.insert(stream.end(), packet, packet + length);
	};
	update_info info = {3, 12, 5};
	add(build_update_info_packet(packet, &info));
	add(build_update_size_reply_packet(packet, 100000));
	add(build_update_file_name_packet(packet, "patch4.vtp"));
	add(build_update_transfer_done_packet(packet, 99936));
	add(build_update_patch_request_packet(packet, 4, 9));
	add_fuzz_seed("stream", stream.data(), stream.size());
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	size_t at = 0;
	while (size - at >= 4)
	{
		int32_t length = (data[at + 2] << 8) | data[at + 3];
		// The client refuses the rest of a stream whose length cannot be one.
		if (length < 4 || length > MAXIMUM_UPDATE_PACKET_LENGTH || size_t(length) > size - at) break;
		std::vector<uint8_t> packet(data + at, data + at + length);
		at += size_t(length);
		if (!byte_swap_update_packet(packet.data(), length, false))
		{
			if (std::memcmp(packet.data(), data + at - size_t(length), size_t(length)) != 0) std::abort();
			continue;
		}
		update_info info;
		const char *name;
		int32_t value;
		get_update_info_packet(packet.data(), &info);
		if (get_update_file_name_packet(packet.data(), &name) && std::strlen(name) >= size_t(length)) std::abort();
		get_update_transfer_done_packet(packet.data(), &value);
		get_update_size_reply_packet(packet.data(), &value);
		get_update_patch_request_packet(packet.data(), &value);
		if (!byte_swap_update_packet(packet.data(), length, true)) std::abort();
		if (std::memcmp(packet.data(), data + at - size_t(length), size_t(length)) != 0) std::abort();
	}
	return 0;
}
