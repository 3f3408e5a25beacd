// The update server's packets: the wire bytes each builder gives, the
// conversion back, and the refusal of packets whose length does not fit
// their type.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "metaserver_lib/client/common/update_packets.h"

namespace
{
typedef std::vector<uint8_t> bytes;

// A host-order packet converted to the wire: its bytes.
bytes to_wire(uint8_t *packet, int32_t length)
{
	// The swap is done in place, so the caller's buffer holds wire order afterwards. The length
	// passed must match the one stored in the packet, or the conversion refuses it.
	EXPECT_TRUE(byte_swap_update_packet(packet, length, true));
	return bytes(packet, packet + length);
}
}

TEST(UpdatePackets, BuildersGiveBigEndianWireBytes)
{
	uint8_t packet[MAXIMUM_UPDATE_PACKET_LENGTH];
	// The third value has four different bytes, so a wrong byte order cannot go unnoticed.
	update_info info = {3, 12, 0x01020304};
	struct case_data
	{
		const char *name;
		// Each builder writes into the one shared buffer when the loop calls it, overwriting the
		// packet before it.
		std::function<int32_t(void)> build;
		// The bytes start with a 16-bit type and the 16-bit total length, high byte first: 1, 46
		// is type 302 and 0, 8 is length 8. 70000 is 0x00011170, hence 0, 1, 0x11, 0x70.
		bytes wire;
	} cases[] = {
		{"hello", [&] { return build_update_hello_packet(packet); }, {0, 200, 0, 8, 0, 1, 0, 1}},
		{"program", [&] { return build_update_request_packet(packet, _update_send_program_packet, 9); },
			{0, 203, 0, 8, 0, 1, 0, 9}},
		{"patch", [&] { return build_update_patch_request_packet(packet, 0x10203, 9); },
			{0, 205, 0, 12, 0, 1, 2, 3, 0, 9, 0, 9}},
		{"size request", [&] { return build_update_size_request_packet(packet); }, {0, 206, 0, 4}},
		{"info", [&] { return build_update_info_packet(packet, &info); },
			{1, 44, 0, 16, 0, 0, 0, 3, 0, 0, 0, 12, 1, 2, 3, 4}},
		{"file name", [&] { return build_update_file_name_packet(packet, "ab"); },
			{1, 45, 0, 15, 0, 0, 0, 0, 0, 0, 0, 0, 'a', 'b', 0}},
		{"done", [&] { return build_update_transfer_done_packet(packet, 70000); }, {1, 46, 0, 8, 0, 1, 0x11, 0x70}},
		{"size", [&] { return build_update_size_reply_packet(packet, -2); }, {1, 47, 0, 8, 0xFF, 0xFF, 0xFF, 0xFE}},
	};
	for (const case_data &test : cases)
	{
		SCOPED_TRACE(test.name);
		int32_t length = test.build();
		EXPECT_EQ(length, int32_t(test.wire.size()));
		EXPECT_EQ(to_wire(packet, length), test.wire);
		// And back again.
		ASSERT_TRUE(byte_swap_update_packet(packet, length, false));
		// The same wire bytes come out a second time only if the conversion back restored host
		// order.
		EXPECT_EQ(to_wire(packet, length), test.wire);
	}
	// The loop leaves wire bytes behind, and the readers take host order, so the packet is built
	// anew.
	build_update_info_packet(packet, &info);
	update_info read;
	ASSERT_TRUE(get_update_info_packet(packet, &read));
	EXPECT_EQ(read.latest_patch_number, 0x01020304);
	const char *name;
	build_update_file_name_packet(packet, "patch4.vtp");
	ASSERT_TRUE(get_update_file_name_packet(packet, &name));
	EXPECT_STREQ(name, "patch4.vtp");
}

TEST(UpdatePackets, PacketsWhoseLengthDoesNotFitTheirTypeAreRefused)
{
	struct case_data
	{
		const char *name;
		bytes wire;
		int32_t held; // the bytes the receiver holds
	} cases[] = {
		{"done one byte short", {1, 46, 0, 7, 0, 0, 0}, 7},
		{"done one byte long", {1, 46, 0, 9, 0, 0, 0, 0, 0}, 9},
		{"info with the length of a done", {1, 44, 0, 8, 0, 0, 0, 1}, 8},
		{"unknown type", {1, 48, 0, 8, 0, 0, 0, 1}, 8},
		{"length below the header", {1, 46, 0, 2}, 4},
		{"length other than the bytes held", {1, 46, 0, 8, 0, 0, 0, 1}, 12},
		{"file name without room for its end", {1, 45, 0, 12, 0, 0, 0, 0, 0, 0, 0, 0}, 12},
		{"above the largest packet", bytes(600, 0), 600},
	};
	for (const case_data &test : cases)
	{
		SCOPED_TRACE(test.name);
		bytes packet = test.wire;
		// The padding of 0xA5 lets the comparison below also catch a write past the held bytes,
		// which a buffer of the exact size could not show.
		packet.resize(size_t(std::max<int32_t>(test.held, MAXIMUM_UPDATE_PACKET_LENGTH)), 0xA5);
		bytes before = packet;
		EXPECT_FALSE(byte_swap_update_packet(packet.data(), test.held, false));
		EXPECT_EQ(packet, before) << "a refused packet is left as it came";
	}
	// A file name that does not end inside its packet is not read.
	uint8_t packet[MAXIMUM_UPDATE_PACKET_LENGTH];
	int32_t length = build_update_file_name_packet(packet, "name");
	// The last byte was the name's terminating zero.
	packet[length - 1] = 'x';
	const char *name;
	EXPECT_FALSE(get_update_file_name_packet(packet, &name));
	// A reader refuses another type.
	build_update_size_reply_packet(packet, 5);
	int32_t value;
	// Both packets are 8 bytes with one 32-bit value, so the type alone tells them apart.
	EXPECT_FALSE(get_update_transfer_done_packet(packet, &value));
	EXPECT_TRUE(get_update_size_reply_packet(packet, &value));
	EXPECT_EQ(value, 5);
}
