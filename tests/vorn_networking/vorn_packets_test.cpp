// The game packets: their bytes on the wire, the swapper in both directions,
// the description carried without its password, and the check that every
// packet from a peer passes before a handler reads it.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "tag_files/tag_files.h"
#include "engine/simulation/units/monster_commands.h"
#include "vorn_networking/vorn_packets.h"

namespace
{
// Raw storage for the largest packet, aligned so that its start can be read as a header. The bytes
// hold nothing defined until a builder or receive() fills them.
struct packet_buffer
{
	alignas(8) uint8_t bytes[MAXIMUM_VORN_PACKET_SIZE];
	net_message_header *header(void)
	{
		return reinterpret_cast<net_message_header *>(bytes);
	}
};

// Holds one game description with known values, which the tests send through wire() and receive().
// wire() converts a packet in place, so a test that needs the host-order form must copy it first.
class VornPackets : public testing::Test
{
  protected:
	void SetUp() override
	{
		get_system_version();
		// Comes before any call to receive(), which clears the pending error and then lets the
		// check set one.
		initialize_error_manager("game packets test");
		// The builder looks the map's name up in the tag store's entry
		// points; an empty store names none.
		initialize_tag_files();
		// The defaults go in before the option flags are set, so that filling them in cannot
		// overwrite the flags.
		set_default_new_game_data(&parameters, _game_type_network, four_cc("none"));
		// On the wire this reads 00 04 00 04 at offset 12 of the description packet.
		parameters.option_flags = 0x40004;
		// The flags 0x10 reach the wire as 0x12, because giving a password adds a flag of its own.
		// The 4 is the player count that comes after them.
		build_net_game_description(&description, "The game", "hidden", &parameters, DEFAULT_NET_GAME_PORT, 0x10, 4);
		// Set by hand after the build, since the empty tag store gives no map name. Its 8 bytes
		// with the terminator count towards the expected packet length.
		std::strcpy(description.map_name, "The map");
		description.data_checksum = 0x01020304;
		// A negative value shows that the sign survives both conversions: it travels as FF FF FF
		// FE.
		description.lobby_value = -2;
	}

	// The packet as it leaves: converted, its bytes copied.
	static std::vector<uint8_t> wire(packet_buffer *packet)
	{
		// The length has to be read before the conversion. Afterwards messageLen is in wire order,
		// and on a little-endian machine a length of 59 (0x003B) would read as 0x3B00.
		int32_t length = packet->header()->messageLen;
		byte_swap_vorn_packet(packet->header(), true);
		return std::vector<uint8_t>(packet->bytes, packet->bytes + length);
	}

	// Wire bytes as they arrive, converted and checked.
	static bool receive(const std::vector<uint8_t> &bytes, packet_buffer *packet)
	{
		// Filling the buffer with 0xEE lets a test see whether the conversion wrote past the bytes
		// that arrived.
		std::memset(packet->bytes, 0xEE, sizeof(packet->bytes));
		std::memcpy(packet->bytes, bytes.data(), bytes.size());
		byte_swap_vorn_packet(packet->header(), false);
		// Clears the error after the conversion and before the check, so that whatever is pending
		// on return was raised by the check.
		clear_error();
		// The check is given the number of bytes that really arrived, not messageLen, so a header
		// that claims more than was received can be caught.
		return check_vorn_packet(packet->header(), int32_t(bytes.size()));
	}

	void TearDown() override
	{
		tag_files_close();
	}

	// Zeroed first because the parameters are later compared as raw memory, where any stray byte
	// would count.
	new_game_parameter_data parameters = {};
	net_game_description description = {};
};

// A record without fields, as the command queues hold it.
void departure_command(command_buffer *buffer, int16_t player)
{
	command_cursor cursor;
	// Nothing is encoded after this call, so the record is its header alone: 8 bytes, the size
	// that the commands packets below pass on.
	begin_command_encoding(&cursor, buffer, _player_departure_command);
	buffer->header()->player_index = uint8_t(player);
	buffer->header()->time = 0;
}

// Copies count bytes from offset on. There is no bounds check, so the caller must know that the
// range lies inside the vector.
std::vector<uint8_t> at(const std::vector<uint8_t> &bytes, size_t offset, size_t count)
{
	return std::vector<uint8_t>(bytes.begin() + std::ptrdiff_t(offset), bytes.begin() + std::ptrdiff_t(offset + count));
}

// Each case is built, copied in host order, converted and compared with the listed wire bytes,
// then received and compared whole with the copy. The list pins the layout; the round trip covers
// the fields it leaves out.
TEST_F(VornPackets, EachTypeOnTheWireAndBack)
{
	uint8_t sender[CHAT_SENDER_BLOCK_SIZE] = {'A', 'n', 'n'};
	const int16_t colour[3] = {0x1234, 1, 2}; // host order, as an appearance holds it
	// Offset 32 in the sender block is offset 40 in the packet, after the 8-byte header. The three
	// values are swapped as 16-bit words, so 0x1234 travels as 12 34.
	std::memcpy(sender + 32, colour, sizeof(colour));
	const uint8_t sync_data[3] = {9, 8, 7};
	uint8_t player_data[NEW_PLAYER_DATA_SIZE];
	// Each byte holds its own index, so a swapped or shifted byte shows up at once.
	for (size_t i = 0; i < sizeof(player_data); ++i) player_data[i] = uint8_t(i);
	command_buffer command;
	departure_command(&command, 3);
	// Four different bytes, 00 01 02 03 on the wire, so that any wrong byte order is visible.
	command.header()->time = 0x10203;

	struct case_data
	{
		const char *name;
		std::function<int32_t(net_message_header *)> build;
		// The whole packet with its header. The chat case is 8 + 40 for the sender + 8 for the
		// chat fields + 3 for "Hi" and its terminator = 59.
		int32_t length;
		// Wire bytes that must stand where they are.
		std::vector<std::pair<size_t, std::vector<uint8_t>>> expected;
	};
	// The numbers in front of the expected bytes are offsets from the start of the packet. The
	// description's length is 580 fixed bytes + 9 + 8 for the two names = 597, which is the 0x0255
	// in its header.
	const case_data cases[] = {
		{"chat",
			[&](net_message_header *p)
			{ return build_chat_packet(p, sender, 255, _vorn_packet_request_flag, _chat_to_player, 7, "Hi"); },
			59,
			{{0, {0, 0, 0, 59, 255, 0, 0, 0}}, {8, {'A', 'n', 'n', 0}}, {40, {0x12, 0x34, 0, 1, 0, 2, 0, 0}},
				{48, {0, 1, 0, 1, 0, 7, 0, 0}}, {56, {'H', 'i', 0}}}},
		{"commands", [&](net_message_header *p) { return build_commands_packet(p, 254, command.header(), 8); }, 16,
			{{0, {0, 1, 0, 16, 254, 0}}, {8, {0, 8, _player_departure_command, 3, 0, 1, 2, 3}}}},
		{"configuration step",
			[](net_message_header *p)
			{ return build_configuration_step_packet(p, 254, _vorn_packet_request_flag, 11, -1); },
			16, {{0, {0, 2, 0, 16}}, {8, {0, 1, 0, 11, 0xFF, 0xFF, 0xFF, 0xFF}}}},
		{"player sync data", [&](net_message_header *p) { return build_player_sync_packet(p, 0, 5, 1, sync_data, 3); },
			15, {{0, {0, 3, 0, 15, 0, 0}}, {8, {0, 5, 0, 1, 9, 8, 7}}}},
		{"signal", [](net_message_header *p) { return build_signal_packet(p, 255); }, 8, {{0, {0, 4, 0, 8, 255}}}},
		{"server command", [](net_message_header *p) { return build_server_command_packet(p, 254, 1); }, 10,
			{{0, {0, 5, 0, 10, 254}}, {8, {0, 1}}}},
		{"game description", [&](net_message_header *p) { return build_game_description_packet(p, 255, &description); },
			580 + 9 + 8,
			{{0, {0, 6, 0x02, 0x55}}, {8, {0, 1}}, {12, {0, 4, 0, 4}}, {564, {1, 2, 3, 4, 0xFF, 0xFF, 0xFF, 0xFE}},
				{572, {0, 0, 0, 0, 0, 0x12, 4, 0}}, {580, {'T', 'h', 'e', ' ', 'g', 'a', 'm', 'e', 0, 'T'}},
				{595, {'p', 0}}}},
		{"TEN player info",
			[&](net_message_header *p) { return build_ten_player_info_packet(p, 3, 2, 0, player_data, 124); }, 138,
			{{0, {0, 7, 0, 138, 3}}, {8, {0, 2, 0, 0, 0, 124, 0, 1, 2, 3}}}},
	};
	for (const case_data &c : cases)
	{
		packet_buffer packet, host_order;
		EXPECT_EQ(c.build(packet.header()), c.length) << c.name;
		// Taken before wire() converts the packet in place; the received packet is compared with
		// this copy.
		std::memcpy(host_order.bytes, packet.bytes, size_t(c.length));
		std::vector<uint8_t> bytes = wire(&packet);
		// Stops the test on a wrong length, because at() below would otherwise read outside the
		// vector.
		ASSERT_EQ(bytes.size(), size_t(c.length)) << c.name;
		for (const auto &[offset, expected] : c.expected)
			EXPECT_EQ(at(bytes, offset, expected.size()), expected) << c.name << " at " << offset;
		packet_buffer received;
		EXPECT_TRUE(receive(bytes, &received)) << c.name;
		// Compares only the packet's own length, as the rest of the receiving buffer holds the
		// 0xEE filling.
		EXPECT_EQ(std::memcmp(received.bytes, host_order.bytes, size_t(c.length)), 0)
			<< c.name << " comes back as it left";
	}
	EXPECT_NE(description.flags & _net_game_has_password_flag, 0);
}

TEST_F(VornPackets, AChatLineOf200CharactersMakes257BytesOfUnswappedText)
{
	const std::string line(200, 'x');
	const uint8_t sender[CHAT_SENDER_BLOCK_SIZE] = {};
	packet_buffer packet;
	// The 56 bytes before the text, 200 characters and a terminator make 257. The line opens with
	// two different letters because a run of one letter would look the same after a swap.
	EXPECT_EQ(
		build_chat_packet(packet.header(), sender, 255, 0, _chat_to_everybody, -1, ("ab" + line.substr(2)).c_str()),
		257);
	std::vector<uint8_t> bytes = wire(&packet);
	// The text starts at offset 56. If it were swapped as 16-bit words, these two bytes would read
	// "ba".
	EXPECT_EQ(bytes[56], 'a');
	EXPECT_EQ(bytes[57], 'b');
	packet_buffer received;
	ASSERT_TRUE(receive(bytes, &received));
	EXPECT_EQ(std::string(get_chat_packet_text(received.header())).substr(0, 2), "ab");
}

TEST_F(VornPackets, ADescriptionTravelsWithoutItsPassword)
{
	packet_buffer packet;
	build_game_description_packet(packet.header(), 255, &description);
	std::vector<uint8_t> bytes = wire(&packet);
	// The end is moved back by one to leave out the literal's terminator, so the six letters are
	// found whatever byte follows them.
	EXPECT_EQ(std::search(bytes.begin(), bytes.end(), std::begin("hidden"), std::end("hidden") - 1), bytes.end());
	packet_buffer received;
	ASSERT_TRUE(receive(bytes, &received));
	net_game_description read;
	// The record is filled with other values first, so that the checks below can tell what the
	// packet replaces from what it leaves alone.
	build_net_game_description(&read, "Old", "typed here", &parameters, 1, 0, 1);
	read.port = 77;
	ASSERT_TRUE(read_game_description_packet(received.header(), &read));
	// The password typed on this machine stays, since the packet carries none that could replace
	// it.
	EXPECT_STREQ(read.password, "typed here");
	EXPECT_STREQ(read.game_name, "The game");
	EXPECT_STREQ(read.map_name, "The map");
	EXPECT_EQ(read.port, 0) << "the address and the lobby's fields start anew";
	EXPECT_EQ(read.data_checksum, description.data_checksum);
	EXPECT_EQ(read.lobby_value, -2);
	// The password flag travels with the others, so the receiver knows that a password is set
	// without being told which.
	EXPECT_EQ(read.flags, description.flags);
	EXPECT_EQ(read.player_count, 4);
	EXPECT_EQ(std::memcmp(&read.parameters, &description.parameters, sizeof(read.parameters)), 0);
}

// Packets of the session layer share the header but have types with the high bit set. The swapper
// must recognise them in either byte order and leave even the header as it is.
TEST_F(VornPackets, ASessionPacketPassesTheSwapperUntouched)
{
	for (bool to_network : {true, false})
	{
		packet_buffer packet;
		// Gives the 64 bytes compared below a defined value before the header is written over the
		// first of them.
		std::memset(packet.bytes, 0x5A, 64);
		start_network_packet(packet.header(), 255, int16_t(_new_player_packet_public));
		packet.header()->messageLen = 64;
		if (!to_network)
		{
			packet.header()->what = 0x0080; // 0x8000 as it arrives
			// This is 64 (0x0040) with its bytes exchanged, as a little-endian machine sees it
			// before any conversion.
			packet.header()->messageLen = 0x4000;
		}
		packet_buffer before = packet;
		byte_swap_vorn_packet(packet.header(), to_network);
		EXPECT_EQ(std::memcmp(before.bytes, packet.bytes, 64), 0) << to_network;
	}
}

TEST_F(VornPackets, APacketTooShortForItsFieldsIsConvertedNoFurtherThanItsLength)
{
	// A configuration step of 10 bytes: only its header is converted, and
	// nothing beyond the 10 bytes changes.
	std::vector<uint8_t> bytes = {0, _configuration_step_packet, 0, 10, 0, 0, 0, 0, 0x12, 0x34};
	packet_buffer received;
	EXPECT_FALSE(receive(bytes, &received));
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	// The header itself was converted: the bytes 00 0A read as 10.
	EXPECT_EQ(received.header()->messageLen, 10);
	EXPECT_EQ(received.bytes[8], 0x12) << "no field past the header was converted";
	// The first byte past the packet still holds the filling from receive(). A full configuration
	// step is 16 bytes, so converting all its fields would have changed this byte.
	EXPECT_EQ(received.bytes[10], 0xEE);
}

// Each case builds a good packet, converts it, damages the wire bytes and expects receive() to
// return false with the data error pending. The damage is meant to break one rule at a time, so
// the other fields have to stay consistent.
TEST_F(VornPackets, APeersBadPacketIsRefusedNeverAHalt)
{
	const uint8_t sender[CHAT_SENDER_BLOCK_SIZE] = {};
	command_buffer command;
	departure_command(&command, 1);
	struct case_data
	{
		const char *name;
		std::function<void(packet_buffer *)> build;
		// Damage done to the wire bytes.
		std::function<void(std::vector<uint8_t> *)> damage;
	};
	// Writes a 16-bit value high byte first, as the wire has it: 504 (0x01F8) becomes 01 F8.
	auto set_word = [](std::vector<uint8_t> *b, size_t offset, uint16_t value)
	{
		(*b)[offset] = uint8_t(value >> 8);
		(*b)[offset + 1] = uint8_t(value);
	};
	auto chat = [&](packet_buffer *p) { build_chat_packet(p->header(), sender, 255, 0, 2, -1, "line"); };
	auto commands = [&](packet_buffer *p) { build_commands_packet(p->header(), 254, command.header(), 8); };
	auto step = [](packet_buffer *p) { build_configuration_step_packet(p->header(), 254, 1, 11, 0); };
	auto sync = [](packet_buffer *p) { build_player_sync_packet(p->header(), 0, 1, 1, nullptr, 0); };
	auto signal = [](packet_buffer *p) { build_signal_packet(p->header(), 255); };
	auto server = [](packet_buffer *p) { build_server_command_packet(p->header(), 254, 0); };
	auto described = [&](packet_buffer *p) { build_game_description_packet(p->header(), 255, &description); };
	uint8_t player_data[NEW_PLAYER_DATA_SIZE] = {};
	auto ten = [&](packet_buffer *p) { build_ten_player_info_packet(p->header(), 0, 1, 0, player_data, 124); };
	// Grows or shrinks the packet, keeping messageLen in step.
	auto resize = [set_word](std::vector<uint8_t> *b, size_t size)
	{
		b->resize(size, 'z');
		// Without the new length in the header, the packet would be refused for its length, and
		// the case would not reach the rule it names.
		set_word(b, 2, uint16_t(size));
	};
	// Offsets 0 and 2 are the packet's type and length, 8 the command's size, 10 its verb, 50 the
	// kind of chat and 12 the length of the TEN data.
	const case_data cases[] = {
		{"an unknown type", signal, [&](std::vector<uint8_t> *b) { set_word(b, 0, NUMBER_OF_VORN_PACKETS); }},
		{"a length below the header", signal, [&](std::vector<uint8_t> *b) { set_word(b, 2, 7); }},
		{"a length past the bytes", signal, [&](std::vector<uint8_t> *b) { set_word(b, 2, 9); }},
		{"a chat line without its end", chat, [&](std::vector<uint8_t> *b) { b->back() = '!'; }},
		{"a chat line of no text", chat, [&](std::vector<uint8_t> *b) { resize(b, 56); }},
		{"an unknown kind of chat", chat, [&](std::vector<uint8_t> *b) { set_word(b, 50, 3); }},
		{"a command longer than its packet", commands, [&](std::vector<uint8_t> *b) { set_word(b, 8, 9); }},
		{"a command shorter than its packet", commands, [&](std::vector<uint8_t> *b) { resize(b, 17); }},
		{"a command without its header", commands, [&](std::vector<uint8_t> *b) { resize(b, 12); }},
		{"a command of a bad verb", commands, [&](std::vector<uint8_t> *b) { (*b)[10] = 0x80; }},
		{"a commands packet of 512 bytes", commands,
			[&](std::vector<uint8_t> *b)
			{
				resize(b, 512);
				// 512 bytes less the 8-byte header. The command's size agrees with the packet,
				// which leaves the total size as the reason to refuse it.
				set_word(b, 8, 504);
			}},
		{"a configuration step too long", step, [&](std::vector<uint8_t> *b) { resize(b, 17); }},
		{"a sync report of 512 bytes", sync, [&](std::vector<uint8_t> *b) { resize(b, 12 + 512); }},
		{"a sync report without its flags", sync, [&](std::vector<uint8_t> *b) { resize(b, 10); }},
		{"a signal with a body", signal, [&](std::vector<uint8_t> *b) { resize(b, 9); }},
		{"a server command without its verb", server, [&](std::vector<uint8_t> *b) { resize(b, 8); }},
		{"a description one byte too long", described, [&](std::vector<uint8_t> *b) { resize(b, b->size() + 1); }},
		{"a description without its map name", described, [&](std::vector<uint8_t> *b) { resize(b, 580 + 9); }},
		{"a game name of 32 characters", described,
			[&](std::vector<uint8_t> *b)
			{
				// Cuts off both names and appends a name of 32 letters with its terminator, then a
				// proper map name. Both strings are ended, so only the length of the first is
				// wrong.
				b->resize(580);
				b->insert(b->end(), 32, 'g');
				b->insert(b->end(), {0, 'm', 0});
				set_word(b, 2, uint16_t(b->size()));
			}},
		{"a description cut inside its parameters", described, [&](std::vector<uint8_t> *b) { resize(b, 300); }},
		{"TEN player data of 123 bytes", ten, [&](std::vector<uint8_t> *b) { set_word(b, 12, 123); }},
		{"TEN player data cut short", ten, [&](std::vector<uint8_t> *b) { resize(b, 100); }},
	};
	for (const case_data &c : cases)
	{
		packet_buffer packet;
		c.build(&packet);
		std::vector<uint8_t> bytes = wire(&packet);
		c.damage(&bytes);
		packet_buffer received;
		EXPECT_FALSE(receive(bytes, &received)) << c.name;
		// receive() cleared the error before checking, so this one cannot be left over from the
		// case before.
		EXPECT_EQ(get_pending_error(), _error_data_corrupted) << c.name;
	}
}

TEST_F(VornPackets, AChatSendersNameIsEndedInsideItsField)
{
	uint8_t sender[CHAT_SENDER_BLOCK_SIZE];
	std::memset(sender, 'n', sizeof(sender));
	packet_buffer packet;
	build_chat_packet(packet.header(), sender, 255, 0, _chat_to_everybody, -1, "hello");
	std::vector<uint8_t> bytes = wire(&packet);
	// Written over the wire bytes after the build, so the test does not depend on how the builder
	// ends the name.
	std::memset(bytes.data() + 8, 'n', 32); // a peer's name without its end
	packet_buffer received;
	ASSERT_TRUE(receive(bytes, &received));
	const chat_packet *chat = reinterpret_cast<const chat_packet *>(received.bytes);
	// The field has 32 bytes: 31 letters are kept and the last becomes the terminator. Without it,
	// reading the name would run on into the colour bytes.
	EXPECT_EQ(std::string(chat->sender_name), std::string(31, 'n'));
	EXPECT_STREQ(get_chat_packet_text(received.header()), "hello");
}
}
