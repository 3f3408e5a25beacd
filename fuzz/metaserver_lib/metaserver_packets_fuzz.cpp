// Lobby packets as the server's stream brings them: the conversion to host
// order and every reader must refuse what does not fit without reading or
// writing past the packet, and a packet they accept must convert back to
// exactly the bytes that arrived.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/errors/error_manager.h"
#include "fuzz_support.h"
#include "metaserver_lib/common/metaserver_packets.h"

namespace
{
// Expects a packet still in host order and converts it in place, so the caller's buffer holds wire
// order afterwards and must be started anew before more is added. Seeds have to be in wire order
// because the fuzz entry point begins by converting its input to host order.
void add_wire_seed(const char *name, uint8_t *packet)
{
	// The length must be read before the swap: afterwards the header is in wire order and the same
	// call would misread it.
	int32_t length = get_metaserver_packet_length(packet);
	if (!byte_swap_metaserver_packet(packet, length, _metaserver_to_wire)) std::abort();
	add_fuzz_seed(name, packet, size_t(length));
}
}

void write_fuzz_seeds(void)
{
	// One buffer serves all the packets in turn, each finished by add_wire_seed before the next is
	// started in it.
	alignas(8) static uint8_t packet[METASERVER_PACKET_BUFFER_SIZE];
	uint8_t data[64] = {1, 2, 3};
	start_metaserver_packet(packet, _room_list_packet);
	room_list_entry room = {1, 2, 0x7F000001, 6322, 4, 0, {}};
	add_room_list_entry(packet, &room);
	add_wire_seed("rooms", packet);
	start_metaserver_packet(packet, _player_list_packet);
	player_list_entry player = {0, 1, 0, 5, 6, 7, 0, 0, 0};
	add_player_list_entry(packet, &player, data, 40);
	// Two entries with data of different sizes, 40 and 3 bytes, so the seed covers a list whose
	// entries are not all equally long.
	add_player_list_entry(packet, &player, data, 3);
	add_wire_seed("players", packet);
	start_metaserver_packet(packet, _game_list_packet);
	game_list_entry game = {};
	game.game_identifier = 3;
	add_game_list_entry(packet, &game, data, 64);
	add_wire_seed("games", packet);
	start_metaserver_packet(packet, _buddy_list_packet);
	add_player_search_list_entry(packet, 2, &player, data, 10);
	add_wire_seed("buddies", packet);
	order_member_entry members[2] = {{1, 1}, {2, 0}};
	build_order_member_packet(packet, 2, members);
	add_wire_seed("order", packet);
	build_message_packet(packet, _user_logged_in);
	add_wire_seed("message", packet);
	build_url_packet(packet, 1, "see", "http://127.0.0.1/");
	add_wire_seed("url", packet);
	build_set_player_data_from_metaserver_packet(packet, &player, data, 20);
	add_wire_seed("set player data", packet);
	int32_t ids[2] = {4, 5};
	build_dynamic_list_packet(packet, 9, ids, 2);
	add_wire_seed("dynamic", packet);
	start_metaserver_packet(packet, _player_info_packet);
	std::vector<uint8_t> fixed(PLAYER_INFO_FIXED_SIZE - 8, 0);
	append_to_metaserver_packet(packet, fixed.data(), int32_t(fixed.size()));
	add_wire_seed("player info", packet);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
	if (size > METASERVER_PACKET_BUFFER_SIZE) return 0;
	// Exactly the bytes received, so the sanitizers see any step past them.
	std::vector<uint8_t> packet(data, data + size);
	if (!byte_swap_metaserver_packet(packet.data(), int32_t(size), _metaserver_to_host))
	{
		// One process runs many inputs, so an error left by this refusal must not carry over into
		// the next.
		clear_error();
		return 0;
	}
	int32_t length = get_metaserver_packet_length(packet.data());
	// The packet may be shorter than the input, since bytes can follow it. The checks below
	// therefore measure against length, not size.
	if (length < 8 || size_t(length) > size) std::abort();
	room_list_entry room;
	player_list_entry player;
	game_list_entry game;
	const uint8_t *entry_data;
	int16_t entry_length;
	int32_t room_id;
	// The list readers are tried whatever the packet's type, with indices well past short lists,
	// so they must also refuse a foreign type or a missing entry.
	for (int32_t i = 0; i < 64; ++i)
	{
		// With an 8-byte header and 24 bytes an entry, entry i ends at 8 + 24 * (i + 1), which is
		// i * 24 + 32. Entry 2 thus needs a packet of at least 80 bytes.
		if (get_room_list_entry(packet.data(), i, &room) && i * 24 + 32 > length) std::abort();
		if (get_player_list_entry(packet.data(), i, &player, &entry_data, &entry_length) &&
			entry_data + entry_length > packet.data() + length)
			std::abort();
		if (get_game_list_entry(packet.data(), i, &game, &entry_data, &entry_length) &&
			entry_data + entry_length > packet.data() + length)
			std::abort();
		if (get_player_search_list_entry(packet.data(), i, &room_id, &player, &entry_data, &entry_length) &&
			entry_data + entry_length > packet.data() + length)
			std::abort();
	}
	const char *text;
	const char *second;
	int32_t value;
	// The 13 is the 8-byte header, a 4-byte value and the closing zero, so a 20-byte packet can
	// hold a text of at most 7 characters. The server text below has no value before it, hence its
	// 9.
	if (get_message_packet(packet.data(), &value, &text) && std::strlen(text) + 13 > size_t(length)) std::abort();
	if (get_url_packet(packet.data(), &value, &text, &second) && std::strlen(second) + 1 > size_t(length)) std::abort();
	if (get_server_text(packet.data(), &text) && std::strlen(text) + 9 > size_t(length)) std::abort();
	static metaserver_player_info info;
	// Each of these fields must have its closing zero by the last position. The record is static
	// and keeps earlier contents, so it is examined only when the reader accepts.
	if (get_player_info_packet(packet.data(), &info) &&
		(info.title[PLAYER_INFO_TITLE_LENGTH] || info.name[PLAYER_INFO_NAME_LENGTH] ||
			info.order_name[PLAYER_INFO_NAME_LENGTH] || info.free_texts[3][PLAYER_INFO_FREE_TEXT_LENGTH]))
		std::abort();
	if (get_set_player_data_entry(packet.data(), &player, &entry_data, &entry_length) &&
		entry_length > MAXIMUM_METASERVER_PLAYER_DATA_SIZE)
		std::abort();
	clear_error();

	// Accepted: back to the wire it must give the bytes that came in.
	if (!byte_swap_metaserver_packet(packet.data(), length, _metaserver_to_wire)) std::abort();
	// The readers ran on this same buffer, so one that altered the packet would show up here as
	// well. Bytes after length are not compared.
	if (std::memcmp(packet.data(), data, size_t(length)) != 0) std::abort();
	return 0;
}
