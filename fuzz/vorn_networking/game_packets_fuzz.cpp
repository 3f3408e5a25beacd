// A game packet from a peer as the session layer hands it over: converted
// from the wire, checked, and read by the readers the handlers use. No
// packet may halt the program or be read past its length; one that passes
// the check must survive the trip back to the wire and in again unchanged.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "vorn_networking/vorn_packets.h"

namespace
{
struct packet_buffer
{
	alignas(8) uint8_t bytes[MAXIMUM_VORN_PACKET_SIZE];
	net_message_header *header(void)
	{
		return reinterpret_cast<net_message_header *>(bytes);
	}
};

void add_packet_seed(const char *name, packet_buffer *packet)
{
	int32_t length = packet->header()->messageLen;
	byte_swap_vorn_packet(packet->header(), true);
	add_fuzz_seed(name, packet->bytes, size_t(length));
}
}

void write_fuzz_seeds(void)
{
	packet_buffer packet;
	uint8_t sender[CHAT_SENDER_BLOCK_SIZE] = {'P', 'l', 'a', 'y', 'e', 'r'};
	build_chat_packet(packet.header(), sender, 255, 1, _chat_to_team, 3, "A line for the team");
	add_packet_seed("chat", &packet);
	command_buffer command;
	command_cursor cursor;
	begin_command_encoding(&cursor, &command, 1);
	const uint8_t fields[12] = {0, 0, 0, 0, 0xDE, 0xAD, 0xBE, 0xEF, 0, 0, 0, 42};
	const bs_data bytes_only[] = {_bs_array_start, 1, sizeof(fields), _bs_array_end};
	encode_command_data(&cursor, sizeof(fields), fields, bytes_only);
	command.header()->time = 340;
	build_commands_packet(packet.header(), 254, command.header(), command.header()->size);
	add_packet_seed("commands", &packet);
	build_configuration_step_packet(packet.header(), 254, 1, 11, 2);
	add_packet_seed("configuration_step", &packet);
	const uint8_t data[5] = {1, 2, 3, 4, 5};
	build_player_sync_packet(packet.header(), 0, 2, 1, data, sizeof(data));
	add_packet_seed("player_sync", &packet);
	build_signal_packet(packet.header(), 255);
	add_packet_seed("signal", &packet);
	build_server_command_packet(packet.header(), 254, 0);
	add_packet_seed("server_command", &packet);
	new_game_parameter_data parameters;
	set_default_new_game_data(&parameters, _game_type_network, four_cc("85gi"));
	net_game_description description = {};
	std::strcpy(description.game_name, "Seed game");
	std::strcpy(description.map_name, "Seed map");
	description.parameters = parameters;
	description.player_count = 2;
	build_game_description_packet(packet.header(), 255, &description);
	add_packet_seed("game_description", &packet);
	uint8_t player_data[NEW_PLAYER_DATA_SIZE] = {0xFF, 0xFF, 0, 0, 0, 1};
	build_ten_player_info_packet(packet.header(), 1, 1, 0, player_data, sizeof(player_data));
	add_packet_seed("ten_player_info", &packet);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	// The session layer hands over whole packets of 8..4096 bytes.
	if (size < sizeof(net_message_header) || size > MAXIMUM_VORN_PACKET_SIZE) return 0;
	// It reads a packet off the stream by its length: the buffer holds at
	// least that many bytes.
	if (size_t((data[2] << 8) | data[3]) > size) return 0;
	// Exactly the input's bytes: the sanitizer sees any read past them.
	std::vector<uint8_t> copy(data, data + size);
	net_message_header *packet = reinterpret_cast<net_message_header *>(copy.data());
	byte_swap_vorn_packet(packet, false);
	if (!check_vorn_packet(packet, int32_t(size)))
	{
		clear_error();
		return 0;
	}
	int32_t length = packet->messageLen;
	int32_t read = 0;
	switch (packet->what)
	{
	case _chat_packet:
		if (std::strlen(get_chat_packet_text(packet)) >= size_t(length)) std::abort();
		break;
	case _commands_packet:
	{
		get_commands_packet_command(packet, &read);
		command_header command;
		std::memcpy(&command, copy.data() + sizeof(net_message_header), sizeof(command));
		if (read != command.size || read + int32_t(sizeof(net_message_header)) >= MAXIMUM_COMMANDS_PACKET_SIZE)
			std::abort();
		break;
	}
	case _player_sync_data_packet:
		get_player_sync_packet_data(packet, &read);
		if (read < 0 || read >= MAXIMUM_DATA_BETWEEN_PLAYERS) std::abort();
		break;
	case _vorn_game_description_packet:
	{
		net_game_description description = {};
		std::strcpy(description.password, "kept");
		if (read_game_description_packet(packet, &description))
		{
			if (std::strcmp(description.password, "kept") || std::strlen(description.game_name) >= NET_GAME_NAME_SIZE ||
				std::strlen(description.map_name) >= NET_GAME_MAP_NAME_SIZE ||
				description.player_count > MAXIMUM_PLAYERS_PER_NET_GAME)
				std::abort();
		}
		break;
	}
	case _ten_player_info_packet:
		get_ten_player_info_data(packet, &read);
		if (read != NEW_PLAYER_DATA_SIZE) std::abort();
		break;
	default: break;
	}
	clear_error();
	// Back to the wire and in again: the same packet.
	std::vector<uint8_t> host(copy.begin(), copy.begin() + length);
	byte_swap_vorn_packet(packet, true);
	byte_swap_vorn_packet(packet, false);
	if (std::memcmp(host.data(), copy.data(), size_t(length))) std::abort();
	return 0;
}
