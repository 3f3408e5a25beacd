// The client role: joining, the client's handlers of session packets, and
// leaving.
#include <cstring>

#include "cseries/cseries.h"
#include "cseries/system_utilities.h"
#include "engine/errors/error_manager.h"
#include "networking/network_private.h"
#include "networking/network_server.h"
#include "networking/uber_networking.h"
#include "platform/platform_sockets.h"

namespace
{
// Runs the joining player's side of a session as a state machine kept in game->client.
// join_network_game clears that record and the client queues, connects (or registers directly with
// the server when local), queues a join request and pumps network_idle until a handler moves the
// state off _client_joining. The handlers get packets in host order from the dispatch, update the
// player list and queue status packets, which the dispatch later hands to the application. Leaving
// goes through delete_network_player.
constexpr uint32_t JOIN_WAIT_MILLISECONDS = 30000;
// Until this much of the wait has passed no progress box is opened, and since only an open box is
// polled, a join cannot be cancelled earlier either.
constexpr uint32_t JOIN_BOX_DELAY_MILLISECONDS = 1000;

int32_t call_progress(network_game *game, int16_t code, const char *text, int32_t value)
{
	// Without a progress function the answer is 0, which the join loop reads as not cancelled.
	return game->progress_function ? game->progress_function(code, text, value) : 0;
}

const char *message_text(network_game *game, int16_t index)
{
	// A missing message function yields a string rather than null, because callers pass the result
	// straight on to strnlen or snprintf.
	return game->message_function ? game->message_function(index) : "";
}

void set_failure_reason(network_game *game, const char *text)
{
	if (!game->client.failure_reason) return;
	// The caller's buffer must hold FAILURE_REASON_SIZE bytes: at most 255 characters are copied,
	// which leaves room for the zero written below.
	size_t length = strnlen(text, FAILURE_REASON_SIZE - 1);
	std::memcpy(game->client.failure_reason, text, length);
	game->client.failure_reason[length] = 0;
}

void copy_name(char *name, const char *source)
{
	size_t length = strnlen(source, MAXIMUM_PLAYER_NAME_LENGTH);
	std::memcpy(name, source, length);
	name[length] = 0;
}
}

bool join_network_game(network_game *game, protocol_config *configuration, const char *player_name,
	const char *password, const void *player_data, int32_t player_data_length, char *failure_reason, bool local)
{
	vassert(game, "game");
	// Zeroing also makes the state _client_idle, the endpoint null and the player list empty.
	std::memset(&game->client, 0, sizeof(game->client));
	// Only the pointer is kept, so the caller's buffer must stay alive for as long as a refusal or
	// failure can still be written to it.
	game->client.failure_reason = failure_reason;
	// Packets left over from an earlier session would otherwise be dispatched as part of this one.
	reset_network_queue(&game->client_incoming);
	reset_network_queue(&game->client_outgoing);
	reset_network_queue(&game->client_status);
	if (local)
	{
		vassert(game->server, "game->server");
		// The host takes its id from the server's counter itself and is registered before its
		// request is queued. A counter at 5 gives this player 5 and leaves 6 for the next.
		int16_t player_id = game->server->next_player_id++;
		game->client.local_player_id = player_id;
		server_add_player(game, "", nullptr, player_id);
	}
	else if (game->transport == _transport_ten_arena)
	{
		vassert(game->i_am_the_server == false, "game->i_am_the_server==FALSE");
		// The arena names this player when it enters.
		game->client.local_player_id = int16_t(NONE);
	}
	else
	{
		vassert(game->i_am_the_server == false, "game->i_am_the_server==FALSE");
		OSErr error = kNMNoError;
		game->client.endpoint = create_network_endpoint(game, configuration, false, &error);
		// The state is still _client_idle from the memset, so this failure has no state to undo.
		if (!game->client.endpoint)
		{
			char text[FAILURE_REASON_SIZE];
			std::snprintf(text, sizeof(text), message_text(game, _network_message_connect_failed), int(error));
			set_failure_reason(game, text);
			return false;
		}
	}
	// This must come before the wait: the loop below runs only in this state, and
	// client_handle_join_request_denied ignores a refusal in any other.
	set_client_state(game, _client_joining);
	alignas(net_message_header) uint8_t buffer[MAXIMUM_NETWORK_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
	if (game->debug_level >= 3) print_debug_message("Sending a join request packet to the server!");
	if (build_join_request_packet(
			packet, NETWORK_SERVER_ADDRESS, player_name, password ? password : "", player_data, player_data_length))
		queue_network_packet(game, packet, false);

	uint32_t start = machine_tick_count();
	bool box_open = false, cancelled = false;
	while (game->client.state == _client_joining && !cancelled && machine_tick_count() - start < JOIN_WAIT_MILLISECONDS)
	{
		// Unsigned subtraction stays right when the tick counter wraps: a start of 0xFFFFFFF0 and
		// a present tick of 0x10 give 0x20, or 32 ms.
		uint32_t elapsed = machine_tick_count() - start;
		if (!box_open)
		{
			if (elapsed > JOIN_BOX_DELAY_MILLISECONDS)
			{
				box_open = true;
				// A cancel is noticed only at the next loop test, so the idle pass below still
				// runs. An acceptance handled in that pass wins, as the switch after the loop goes
				// by the state first.
				cancelled = call_progress(game, _progress_open, message_text(game, _network_message_joining), 0) != 0;
			}
		}
		else
		{
			// The elapsed share of the wait is scaled to 256 steps: 15000 ms gives 15000 * 256 /
			// 30000 = 128, half of the scale.
			call_progress(game, _progress_set_bar, nullptr, int32_t(uint64_t(elapsed) * 256 / JOIN_WAIT_MILLISECONDS));
			cancelled = call_progress(game, _progress_poll_cancel, nullptr, 0) != 0;
		}
		network_idle(game);
		// A connection lost while joining ends the wait: nobody will answer.
		if (!local && game->transport == _transport_net_module && !game->client.endpoint) break;
		// Testing the state again lets a join that was just answered return without another wait
		// for sockets.
		if (game->client.state == _client_joining) platform_dispatch_socket_events(NETWORK_IDLE_WAIT_MILLISECONDS);
	}
	if (box_open) call_progress(game, _progress_close, nullptr, 0);
	// The state decides the result, not what ended the loop. Idle is what client_handle_new_player
	// sets on the packet addressed to this player.
	switch (game->client.state)
	{
	case _client_idle: set_net_session_state(game, _net_up); return true;
	case _client_joining:
	case _client_refused:
		// A refusal has already stored the server's reason, so only a wait that ended unanswered
		// writes one here. A connection lost on the way is reported as timed out.
		if (game->client.state == _client_joining)
			set_failure_reason(game,
				message_text(game, cancelled ? _network_message_join_cancelled : _network_message_join_timed_out));
		set_client_state(game, _client_idle);
		if (!local) close_client_endpoint(game);
		return false;
	default: vhalt("the join ended in a client state it cannot"); return false;
	}
}

bool delete_network_player(network_game *game, int16_t player_id)
{
	vassert(game, "game");
	// A player may remove itself on any machine; removing somebody else is left to the host, and
	// the assertion below stops a client that tries.
	if (player_id == game->client.local_player_id) return close_client_endpoint(game);
	vassert(game->i_am_the_server, "non-server trying to delete player other than self");
	return server_delete_player(game, player_id);
}

bool drop_player_due_to_error(network_game *game, int16_t player_id)
{
	return delete_network_player(game, player_id);
}

// Adds a player to the list or refreshes one already there, and tells the application by a status
// packet. A packet flagged for the addressee is also the acceptance of this client's own join.
// Returning true ends the dispatch of the incoming queue for this pass, so packets behind this one
// wait for the next.
bool client_handle_new_player(network_game *game, net_message_header *packet)
{
	int16_t state = game->client.state;
	if (state == _client_soliciting || state == _client_deleting_player || state == _client_refused)
	{
		if (game->debug_level >= 1) print_debug_message("got a player id packet in client state: %d!!", int(state));
		return true;
	}
	int32_t player_id = get_network_packet_word(packet, 8);
	int32_t flags = get_network_packet_word(packet, 10);
	const char *name = get_new_player_name(packet);
	int32_t data_length;
	const uint8_t *data = get_new_player_data(packet, &data_length);
	// The whole packet must be readable: a name ended inside it, and data that
	// fits a status packet.
	if (player_id == NONE || flags == NONE || !name || !data || data_length < 0 ||
		data_length > MAXIMUM_PUBLIC_PLAYER_DATA_SIZE || player_id < 0 || player_id >= NETWORK_SERVER_ADDRESS)
	{
		report_assertion_failure("Malformed new player packet (dropped)", SOURCE_MODULE, __LINE__, false);
		return true;
	}
	if (game->debug_level >= 1)
		print_debug_message(
			"new player packet in state: %d packet: 0x%llx", int(state), (unsigned long long)(uintptr_t)packet);
	if (flags & NEW_PLAYER_FLAG_IS_ADDRESSEE)
	{
		// The id has to be adopted before the status packets below are built, since they are
		// stamped with it.
		game->client.local_player_id = int16_t(player_id);
		set_client_state(game, _client_idle);
	}
	int16_t index = find_client_player_index(game, int16_t(player_id));
	alignas(net_message_header) uint8_t buffer[MAXIMUM_NETWORK_PACKET_SIZE];
	// A known id means changed data, not a second entry: the stored name is refreshed and the
	// application gets a data-changed packet instead of a new-player one.
	if (index != NONE)
	{
		net_message_header *status = reinterpret_cast<net_message_header *>(buffer);
		build_player_data_changed_public(
			status, uint8_t(game->client.local_player_id), int16_t(player_id), data, data_length);
		copy_name(game->client.game_desc.players[index].name, name);
		queue_status_packet(game, status);
		return true;
	}
	if (game->client.game_desc.player_count >= MAXIMUM_NETWORK_PLAYERS)
	{
		report_assertion_failure("A seventeenth player in the client list (dropped)", SOURCE_MODULE, __LINE__, false);
		return true;
	}
	new_player_packet_public status = {};
	// The length covers only the data bytes in use: 20 bytes of data give the offset of data plus
	// 20, not the size of the whole struct.
	status.header = {_new_player_packet_public,
		uint16_t(offsetof(new_player_packet_public, data) + size_t(data_length)), uint8_t(game->client.local_player_id),
		NETWORK_SERVER_ADDRESS, 0};
	copy_name(status.name, name);
	status.player_id = int16_t(player_id);
	std::memcpy(status.data, data, size_t(data_length));
	// With 3 players the entry goes to index 3 and the count becomes 4; the check for a full list
	// above keeps the index inside the array.
	session_player &entry = game->client.game_desc.players[game->client.game_desc.player_count++];
	copy_name(entry.name, name);
	entry.player_id = int16_t(player_id);
	queue_status_packet(game, &status.header);
	return true;
}

bool client_handle_join_request_denied(network_game *game, net_message_header *packet)
{
	if (game->client.state != _client_joining)
	{
		if (game->debug_level >= 1)
			print_debug_message("got a join request denied packet in client state: %d!!", int(game->client.state));
		return true;
	}
	// The reason runs to its zero byte or the end of the packet.
	char reason[FAILURE_REASON_SIZE];
	// read_network_queue_packet rejects packets shorter than a header, so this is not negative. No
	// text gives length 0, and a 300-byte text is cut to 255.
	int32_t length =
		std::min<int32_t>(packet->messageLen - int32_t(sizeof(net_message_header)), FAILURE_REASON_SIZE - 1);
	std::memcpy(reason, reinterpret_cast<const char *>(packet) + sizeof(net_message_header), size_t(length));
	reason[length] = 0;
	set_failure_reason(game, reason);
	set_client_state(game, _client_refused);
	return true;
}

// Handles a removal announced by the server. For this player's own id the client goes idle,
// reports a disconnect and empties its list; for another id that one entry goes and the
// application learns who left. While a join is pending or refused the packet is ignored.
bool client_handle_server_deleted_player(network_game *game, net_message_header *packet)
{
	if (game->client.state != _client_idle && game->client.state != _client_deleting_player) return true;
	int32_t player_id = get_network_packet_word(packet, 8);
	if (player_id == NONE) return true;
	if (player_id == game->client.local_player_id)
	{
		if (game->debug_level >= 1) print_debug_message("got a handle player deleted packet while deleting!!");
		set_client_state(game, _client_idle);
		net_message_header status = {_disconnected_packet_public, sizeof(net_message_header),
			uint8_t(game->client.local_player_id), NETWORK_SERVER_ADDRESS, 0};
		queue_status_packet(game, &status);
		game->client.game_desc.player_count = 0;
		return true;
	}
	// An id that is not listed, as after a repeated deletion, is dropped without telling the
	// application.
	int16_t index = find_client_player_index(game, int16_t(player_id));
	if (index == NONE) return true;
	player_deleted_packet_public status = {};
	status.header = {_player_deleted_packet_public, sizeof(status), uint8_t(game->client.local_player_id),
		NETWORK_SERVER_ADDRESS, 0};
	status.player_id = int16_t(player_id);
	queue_status_packet(game, &status.header);
	session_game_desc &desc = game->client.game_desc;
	// Later entries move down one place, so the list stays dense and in order: removing index 1 of
	// 4 moves 4 - 1 - 1 = 2 entries. The ranges overlap, hence memmove.
	std::memmove(
		&desc.players[index], &desc.players[index + 1], sizeof(session_player) * size_t(desc.player_count - index - 1));
	--desc.player_count;
	return true;
}

// Repacks everything after the header into a status packet for the application and keeps no copy
// in the client record. Data the builder refuses is not queued.
bool client_handle_game_data(network_game *game, net_message_header *packet)
{
	alignas(net_message_header) uint8_t buffer[MAXIMUM_NETWORK_PACKET_SIZE];
	net_message_header *status = reinterpret_cast<net_message_header *>(buffer);
	int32_t length = packet->messageLen - int32_t(sizeof(net_message_header));
	if (build_game_data_public(status, uint8_t(game->client.local_player_id),
			reinterpret_cast<const uint8_t *>(packet) + sizeof(net_message_header), length))
		queue_status_packet(game, status);
	return true;
}

// Only passes the news on: this handler itself leaves the client's state and player list as they
// are.
bool client_handle_disconnect(network_game *game, net_message_header *)
{
	net_message_header status = {_disconnected_packet_public, sizeof(net_message_header),
		uint8_t(game->client.local_player_id), NETWORK_SERVER_ADDRESS, 0};
	queue_status_packet(game, &status);
	return true;
}
