// Dispatching the incoming queues: packets read one at a time, routed on the
// host, converted to host order and handed to the session handlers or the
// application. Every byte here came from a peer: a packet the receiving
// role cannot handle is dropped with a warning, and a stream that cannot be
// read on drops its sender.
#include <cstring>

#include "cseries/cseries.h"
#include "networking/network_private.h"
#include "networking/network_server.h"
#include "networking/packet_byteswap.h"

namespace
{
typedef bool (*session_packet_handler)(network_game *game, net_message_header *packet);

struct session_handler_definition
{
	session_packet_handler handler;
	bool for_the_server; // else for a client
};

const session_handler_definition session_handlers[NUMBER_OF_NETWORK_PACKETS] = {
	{server_handle_join_request, true},
	{server_handle_player_data_changed, true},
	{server_handle_game_data_changed, true},
	{client_handle_new_player, false},
	{client_handle_join_request_denied, false},
	{client_handle_server_deleted_player, false},
	{client_handle_game_data, false},
	{client_handle_disconnect, false},
};

enum queue_kind
{
	_status_queue,
	_client_queue,
	_server_slot_queue
};

void warn(const char *text)
{
	report_assertion_failure(text, SOURCE_MODULE, __LINE__, false);
}

// Delivers a packet, already in host order, to this machine; true stops the
// dispatch of its queue.
bool deliver_packet(network_game *game, net_message_header *packet, queue_kind kind)
{
	if (kind == _status_queue || !(packet->what & NETWORK_LIBRARY_PACKET_FLAG))
	{
		vassert(game->application_packet_handler, "game->application_packet_handler");
		game->application_packet_handler(packet);
		return false;
	}
	int32_t type = packet->what & kNetLibPacketMask;
	if (type >= NUMBER_OF_NETWORK_PACKETS)
	{
		char text[TEMPORARY_TEXT_SIZE];
		warn(bounded_sprintf(text, "Packet type out of range: 0x%x", unsigned(packet->what)));
		return false;
	}
	const session_handler_definition &definition = session_handlers[type];
	if (definition.for_the_server != (kind == _server_slot_queue))
	{
		char text[TEMPORARY_TEXT_SIZE];
		warn(bounded_sprintf(text, "Session packet 0x%x reached the wrong role (dropped)", unsigned(packet->what)));
		return false;
	}
	return definition.handler(game, packet);
}

// Routes a packet (wire order) read from the slot of player `sender`; true
// when it was only relayed and is finished here.
bool route_packet(network_game *game, net_message_header *packet, int16_t sender, int32_t length, bool *dropped)
{
	network_server *server = game->server;
	packet->from = uint8_t(sender);
	if (packet->to == NETWORK_SERVER_ADDRESS) return false;
	if (packet->to == NETWORK_BROADCAST_ADDRESS)
	{
		for (int16_t index = 0; index < server->game_desc.player_count; ++index)
		{
			int16_t player_id = server->game_desc.players[index].player_id;
			int16_t slot = find_server_player_index(game, player_id);
			if (slot == NONE) continue;
			if (!write_network_queue(packet, length, &server->players[slot].outgoing))
			{
				warn("Unable to route packet to player because buffer is full (dropping)");
				drop_player_due_to_error(game, player_id);
				*dropped = true;
				return true;
			}
		}
		return true;
	}
	if (packet->to == game->client.local_player_id) return false;
	int16_t slot = find_server_player_index(game, packet->to);
	if (slot == NONE || find_game_desc_player_index(game, packet->to) == NONE)
	{
		warn("Trying to route a packet into the unknown?");
		return true;
	}
	if (!write_network_queue(packet, length, &server->players[slot].outgoing))
	{
		warn("Unable to route packet to player because buffer is full (dropping)");
		drop_player_due_to_error(game, packet->to);
		*dropped = true;
	}
	return true;
}

// Dispatches one queue; false when its stream is corrupt (the caller drops
// the connection it came from).
bool dispatch_queue_packets(network_game *game, network_queue *queue, queue_kind kind, int16_t sender)
{
	vassert(queue && queue->buffer, "queue && queue->buffer");
	alignas(net_message_header) uint8_t buffer[MAXIMUM_NETWORK_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
	bool corrupt = false;
	while (read_network_queue_packet(queue, packet, sizeof(buffer), kind != _status_queue, &corrupt))
	{
		int32_t length = kind == _status_queue ? packet->messageLen : int32_t((buffer[2] << 8) | buffer[3]);
		if (kind == _server_slot_queue)
		{
			bool dropped = false;
			if (route_packet(game, packet, sender, length, &dropped))
			{
				if (dropped) return true; // the lists changed under us; the rest waits
				continue;
			}
		}
		// The application leaves a type it does not know unconverted, and its
		// wire bytes can then read as a session packet's type with a length
		// that was never checked: what the wire said decides.
		const bool session_on_the_wire = (buffer[0] & (NETWORK_LIBRARY_PACKET_FLAG >> 8)) != 0;
		if (kind != _status_queue && !byteswap_network_packet(game, packet, false))
		{
			warn("Packet type out of range (dropped)");
			continue;
		}
		if (kind != _status_queue && !session_on_the_wire && (packet->what & NETWORK_LIBRARY_PACKET_FLAG))
		{
			warn("Application packet of unknown type (dropped)");
			continue;
		}
		if (deliver_packet(game, packet, kind)) break;
		// A handler may have freed the queue's owner.
		if (!queue->buffer) break;
	}
	return !corrupt;
}
}

void process_incoming_queues(network_game *game)
{
	if (game->state == _net_up || game->state == _net_up_but_disconnected || game->state == _net_coming_down)
		dispatch_queue_packets(game, &game->client_status, _status_queue, NONE);
	if (!dispatch_queue_packets(game, &game->client_incoming, _client_queue, NONE))
	{
		// The server's stream cannot be read on: this player is out.
		reset_network_queue(&game->client_incoming);
		drop_player_due_to_error(game, game->client.local_player_id);
	}
	if (!game->i_am_the_server || !game->server) return;
	for (int16_t index = 0; index < game->server->game_desc.player_count; ++index)
	{
		int16_t player_id = game->server->game_desc.players[index].player_id;
		int16_t slot = find_server_player_index(game, player_id);
		vassert(slot != NONE, "server_players_index != NONE");
		int16_t count = game->server->game_desc.player_count;
		if (!dispatch_queue_packets(game, &game->server->players[slot].incoming, _server_slot_queue, player_id))
		{
			reset_server_player_queues(game, slot);
			if (player_id != game->client.local_player_id) drop_player_due_to_error(game, player_id);
			return;
		}
		// The list changed (a player left or was dropped): the rest waits.
		if (!game->server || game->server->game_desc.player_count != count) return;
	}
}
