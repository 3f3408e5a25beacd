// A stored net game description (as the preferences or the lobby hand one
// over): converted, checked, then sent as a game description packet and read
// back on the other side. A description that passes the check must make a
// packet that passes the receiver's check and reads back to the same game.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "fuzz_support.h"
#include "vorn_networking/vorn_packets.h"

void write_fuzz_seeds(void)
{
	new_game_parameter_data parameters;
	set_default_new_game_data(&parameters, _game_type_network, four_cc("85gi"));
	net_game_description description = {};
	std::strcpy(description.game_name, "Seed game");
	std::strcpy(description.map_name, "Seed map");
	std::strcpy(description.password, "pass");
	description.parameters = parameters;
	description.port = DEFAULT_NET_GAME_PORT;
	description.flags = _net_game_has_password_flag;
	description.player_count = 3;
	byte_swap_net_game_description(&description);
	add_fuzz_seed("description", &description, sizeof(description));
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size != sizeof(net_game_description)) return 0;
	net_game_description description;
	std::memcpy(&description, data, sizeof(description));
	byte_swap_net_game_description(&description);
	if (!check_net_game_description(&description, "fuzz"))
	{
		clear_error();
		return 0;
	}
	alignas(8) uint8_t buffer[MAXIMUM_VORN_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
	int32_t length = build_game_description_packet(packet, 255, &description);
	byte_swap_vorn_packet(packet, true);
	byte_swap_vorn_packet(packet, false);
	if (!check_vorn_packet(packet, length)) std::abort();
	net_game_description read = {};
	if (!read_game_description_packet(packet, &read)) std::abort();
	if (std::strcmp(read.game_name, description.game_name) || std::strcmp(read.map_name, description.map_name) ||
		read.player_count != description.player_count || read.flags != description.flags || read.password[0] ||
		std::memcmp(&read.parameters, &description.parameters, sizeof(read.parameters)))
		std::abort();
	return 0;
}
