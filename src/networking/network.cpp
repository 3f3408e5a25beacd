// The session object: creation and disposal, its states, sending, and the
// idle pass that moves bytes between the queues and the transport.
#include "networking/network.h"

#include <cstring>

#include "cseries/cseries.h"
#include "cseries/memory.h"
#include "cseries/system_utilities.h"
#include "engine/errors/error_manager.h"
#include "networking/network_private.h"
#include "networking/network_server.h"
#include "networking/packet_byteswap.h"
#include "networking/ten.h"
#include "networking/uber_networking.h"
#include "platform/platform_sockets.h"

namespace
{
// Indexed directly by the state in `set_net_session_state`, so the order of the texts has to
// follow the values of the state constants.
const char *const net_state_names[MAXIMUM_NET_STATES] = {
	"Net Down", "Net initialized", "Net up", "Net up but disconnected", "Net Coming down"};
const char *const client_state_names[NUMBER_OF_CLIENT_STATES] = {
	"_client_idle", "_client_soliciting", "_client_joining", "_client_deleting_player", "_client_refused"};

// Sends what a queue holds on an endpoint; false after a send error.
bool send_queue_on_endpoint(network_queue *queue, PEndpointRef endpoint, int32_t *error)
{
	// The queue is a ring, so one contiguous run may not be all of it. When the data wraps, the
	// first turns send up to the buffer's end and a later turn sends the rest from its start.
	while (!network_queue_empty(queue))
	{
		int32_t offered = network_queue_contiguous(queue);
		// The cap keeps the count inside `int16_t`. With 20000 contiguous bytes the first call
		// offers 16384 and, if all are taken, the next offers 3616.
		int32_t taken =
			send_on_network_endpoint(endpoint, queue->buffer + queue->read_index, int16_t(std::min(offered, 16384)), 0);
		// A negative result is the transport's error. A count above what was offered is refused
		// the same way, before it can push `read_index` past the queued data.
		if (taken < 0 || taken > offered)
		{
			*error = taken;
			return false;
		}
		// The transport takes nothing more for now. This is no error: the bytes stay queued and
		// the next flush resumes at `read_index`.
		if (taken == 0) break;
		queue->read_index += taken;
		vassert(queue->read_index <= queue->size, "queue->read_index<=queue->size");
		if (queue->read_index == queue->size) queue->read_index = 0;
	}
	return true;
}

// A send error costs the player its place in the game. The result of the drop is only logged, so
// callers must not assume that the player is gone.
void report_send_error(network_game *game, int16_t player_id, int32_t error)
{
	log_message(SOURCE_MODULE, __LINE__, "send_packet returned error %d!;g", int(error));
	bool result = drop_player_due_to_error(game, player_id);
	log_message(SOURCE_MODULE, __LINE__, "drop_player_due_to_error (%d) (because of error %d!) returned %d;g",
		int(player_id), int(error), int(result));
}

// Sends the client's own queue first, then, on the host, the outgoing queue of each player in the
// game description. A failed send to a player ends the pass, while a failed local copy does not.
void flush_outgoing_queues(network_game *game)
{
	if (game->client.endpoint)
	{
		int32_t error = 0;
		if (!send_queue_on_endpoint(&game->client_outgoing, game->client.endpoint, &error))
			report_send_error(game, game->client.local_player_id, error);
	}
	network_server *server = game->server;
	if (!game->i_am_the_server || !server) return;
	for (int16_t index = 0; index < server->game_desc.player_count; ++index)
	{
		int16_t player_id = server->game_desc.players[index].player_id;
		// The description and the server's player table are indexed separately, so the id links
		// them. A described player without a server slot is skipped.
		int16_t slot = find_server_player_index(game, player_id);
		if (slot == NONE) continue;
		server_player &player = server->players[slot];
		// The host's own player has no endpoint on the server side. Its outgoing bytes are copied
		// straight into the client's incoming queue, where a remote client would receive them
		// through the transport.
		if (player_id == game->client.local_player_id && !player.endpoint)
		{
			if (!copy_network_queue(&player.outgoing, &game->client_incoming))
			{
				report_assertion_failure("unable to copy the data for a local send.  Sorry. (This is real bad)",
					SOURCE_MODULE, __LINE__, false);
				dump_network_queue(&game->client_incoming);
			}
		}
		else if (player.endpoint)
		{
			int32_t error = 0;
			if (!send_queue_on_endpoint(&player.outgoing, player.endpoint, &error))
			{
				// The list changed: the rest waits for the next pass.
				report_send_error(game, player_id, error);
				return;
			}
		}
	}
}

// Completion test for `run_network_idle_until`: the wait ends once the client endpoint pointer has
// been cleared, which has to happen during the idle passes.
bool join_wait_done(network_game *game)
{
	return game->client.endpoint == nullptr;
}
}

// Networking counts as available when a protocol can be fetched at index 0. The name and protocol
// are discarded, and `code` is set to 0 whatever the result.
bool networking_available(int16_t *code)
{
	*code = 0;
	char name[64];
	NMType protocol;
	return get_network_protocol(0, name, &protocol);
}

// Builds the session in `_net_down` and moves it to `_net_initialized` only after the queues and
// the transport are ready. On failure everything goes through `dispose_network_game` and the
// caller gets null.
network_game *new_network_game(int16_t transport, int16_t incoming_queue_size, int16_t outgoing_queue_size,
	network_packet_handler packet_handler, network_byteswap_function byteswap_function, int16_t player_data_size,
	network_progress_function progress_function, network_message_function message_function,
	network_player_data_validator player_data_validator)
{
	int16_t code;
	vassert(networking_available(&code), "networking_available(&code)");
	vassert(player_data_size >= 0 && player_data_size <= MAXIMUM_PLAYER_USERDATA_SIZE,
		"player_data_size>=0 && player_data_size<=MAXIMUM_PLAYER_USERDATA_SIZE");
	network_game *game = static_cast<network_game *>(new_checked_pointer_here(sizeof(network_game)));
	if (!game) return nullptr;
	// Clearing the block leaves the server and endpoint pointers null and the queues blank, which
	// `dispose_network_game` relies on when creation stops halfway.
	std::memset(game, 0, sizeof(*game));
	game->transport = transport;
	game->state = _net_down;
	// The chain stops at the first queue that fails, leaving the later ones zeroed. The status
	// queue shares the outgoing size.
	bool created = new_network_queue("client incoming", &game->client_incoming, incoming_queue_size) &&
		new_network_queue("client outgoing", &game->client_outgoing, outgoing_queue_size) &&
		new_network_queue("client status", &game->client_status, outgoing_queue_size);
	game->queue_size = outgoing_queue_size;
	game->application_packet_handler = packet_handler;
	game->byteswap_function = byteswap_function;
	game->progress_function = progress_function;
	game->message_function = message_function;
	game->player_data_validator = player_data_validator;
	game->parameters.player_userdata_size = player_data_size;
	game->client.local_player_id = 0;
	if (created)
	{
		if (transport == _transport_net_module)
			initialize_client_contexts();
		else
		{
			vassert(transport == _transport_ten_arena, "transport == _transport_ten_arena");
			int32_t error = initialize_ten_arena(game);
			if (error)
			{
				log_message(SOURCE_MODULE, __LINE__, "Error %d starting up ten!", int(error));
				created = false;
			}
		}
	}
	if (!created)
	{
		dispose_network_game(game);
		return nullptr;
	}
	set_net_session_state(game, _net_initialized);
	return game;
}

// The order matters. Closing the endpoints runs idle passes that still use the queues and the
// server, so those are released afterwards and the game block last. Null is accepted.
void dispose_network_game(network_game *game)
{
	if (!game) return;
	if (game->state == _net_up) delete_network_player(game, game->client.local_player_id);
	set_net_session_state(game, _net_coming_down);
	if (game->transport == _transport_net_module)
	{
		// One message is logged at most: a client timeout replaces the server's. Without a message
		// function the text is empty but not null, so the failure is still logged.
		const char *failure = nullptr;
		if (game->server && !shut_down_network_server(game))
			failure = game->message_function ? game->message_function(_network_message_server_close_timed_out) : "";
		if (!close_client_endpoint(game))
			failure = game->message_function ? game->message_function(_network_message_client_close_timed_out) : "";
		if (failure) log_message(SOURCE_MODULE, __LINE__, "%s %d!", failure, 1);
	}
	else if (int32_t error = shut_down_ten())
		log_message(SOURCE_MODULE, __LINE__, "%s %d!", "", int(error));
	dispose_network_queue(&game->client_incoming);
	dispose_network_queue(&game->client_outgoing);
	dispose_network_queue(&game->client_status);
	dispose_network_server(game);
	set_net_session_state(game, _net_down);
	dispose_checked_pointer_here(game);
}

// The packet is changed in place: its sender is overwritten and its contents are converted to wire
// order. Rebuild it before sending it again.
bool send_application_packet(network_game *game, net_message_header *packet)
{
	vassert(game, "game");
	return queue_network_packet(game, packet, false);
}

// `data` must hold the user data size given to `new_network_game`, since no length is passed here.
bool send_player_data_changed(network_game *game, int16_t player_id, const void *data)
{
	vassert(game, "game");
	// The byte array is used through a header pointer, so it needs the header's alignment.
	alignas(net_message_header) uint8_t buffer[MAXIMUM_NETWORK_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
	build_player_data_changed_packet(
		packet, NETWORK_SERVER_ADDRESS, player_id, data, game->parameters.player_userdata_size);
	return queue_network_packet(game, packet, false);
}

bool send_game_data_changed(network_game *game, const void *data, int32_t length)
{
	vassert(game, "game");
	vassert(length >= 0 && length <= MAXIMUM_GAME_DATA_SIZE, "length>=0 && length<=MAXIMUM_GAME_DATA_SIZE");
	alignas(net_message_header) uint8_t buffer[MAXIMUM_NETWORK_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
	build_game_data_changed_packet(packet, NETWORK_SERVER_ADDRESS, data, length);
	return queue_network_packet(game, packet, false);
}

// Chooses one of three routes. A client writes to its outgoing queue; the host puts packets for
// the server or for everyone into its own player's server-side incoming queue; a packet for one
// player goes into that player's outgoing queue. If the first or last is full, the result is that
// of `drop_player_due_to_error`.
bool queue_network_packet(network_game *game, net_message_header *packet, bool from_server)
{
	vassert(packet, "packet");
	vassert(packet->messageLen >= sizeof(net_message_header), "packet->messageLen>=sizeof(struct net_message_header)");
	packet->from = from_server ? uint8_t(NETWORK_SERVER_ADDRESS) : uint8_t(game->client.local_player_id);
	packet->reserved = 0;
	// Length and destination are copied before the conversion, because the header can no longer be
	// relied on in host order after it.
	int32_t length = packet->messageLen;
	uint8_t destination = packet->to;
	byteswap_network_packet(game, packet, true);
	if (!game->i_am_the_server || !game->server)
	{
		if (write_network_queue(packet, length, &game->client_outgoing)) return true;
		report_assertion_failure(
			"unable to send to server. outgoing buffer is full (removing ourself)", SOURCE_MODULE, __LINE__, false);
		return drop_player_due_to_error(game, game->client.local_player_id);
	}
	network_server *server = game->server;
	if (destination == NETWORK_SERVER_ADDRESS || destination == NETWORK_BROADCAST_ADDRESS)
	{
		int16_t player_index = find_game_desc_player_index(game, game->client.local_player_id);
		vassert(player_index != NONE, "player_index != NONE");
		vassert(player_index >= 0 && player_index < MAXIMUM_NETWORK_PLAYERS,
			"player_index>=0 && player_index<MAXIMUM_NETWORK_PLAYERS");
		int16_t slot = find_server_player_index(game, game->client.local_player_id);
		assertion(slot != NONE);
		if (write_network_queue(packet, length, &server->players[slot].incoming)) return true;
		char text[TEMPORARY_TEXT_SIZE];
		report_assertion_failure(bounded_sprintf(text, "unable to send to player %d (server). This is REAL bad.;g",
									 int(game->client.local_player_id)),
			SOURCE_MODULE, __LINE__, false);
		return false;
	}
	// The destination must be known to both the server's table and the game description. Otherwise
	// the packet is refused and nobody is dropped.
	int16_t slot = find_server_player_index(game, destination);
	if (slot == NONE || find_game_desc_player_index(game, destination) == NONE)
	{
		report_assertion_failure("sending packet to unknown?", SOURCE_MODULE, __LINE__, false);
		return false;
	}
	if (write_network_queue(packet, length, &server->players[slot].outgoing)) return true;
	dump_network_queue(&server->players[slot].outgoing);
	char text[TEMPORARY_TEXT_SIZE];
	report_assertion_failure(
		bounded_sprintf(text, "unable to send to player %d. outgoing buffer is full (dropping)", int(destination)),
		SOURCE_MODULE, __LINE__, false);
	return drop_player_due_to_error(game, destination);
}

// Unlike `queue_network_packet`, this converts nothing and reads the length from the header, so
// the packet must be in host order. A full queue drops the local player.
void queue_status_packet(network_game *game, const net_message_header *packet)
{
	if (write_network_queue(packet, packet->messageLen, &game->client_status)) return;
	report_assertion_failure(
		"Unable to copy data into status queue (full) (this is bad)", SOURCE_MODULE, __LINE__, false);
	drop_player_due_to_error(game, game->client.local_player_id);
}

// One pass flushes, lets the transport work, then processes what arrived. Packets queued during
// that processing leave on a following pass, so the game has to call this regularly.
void network_idle(network_game *game)
{
	vassert(game, "game");
	if (game->transport == _transport_net_module)
	{
		// While disconnected, queued bytes are kept unsent, but the rest of the pass still runs.
		if (game->state != _net_up_but_disconnected) flush_outgoing_queues(game);
		net_module_idle(game);
	}
	else
	{
		ten_send_outgoing(game);
		ten_idle(game);
	}
	process_incoming_queues(game);
	platform_dispatch_socket_events(0);
}

// Tests `done` before the clock, so a condition that already holds succeeds even with a limit of
// 0. The limit is checked between passes and can be overrun by one pass and its wait.
bool run_network_idle_until(network_game *game, uint32_t milliseconds, bool (*done)(network_game *game))
{
	uint32_t start = machine_tick_count();
	while (!done(game))
	{
		// Unsigned subtraction survives the counter's wrap: from 0xFFFFFF00 to 0x00000100 gives
		// 0x200, or 512.
		if (machine_tick_count() - start >= milliseconds) return false;
		network_idle(game);
		if (!done(game)) platform_dispatch_socket_events(NETWORK_IDLE_WAIT_MILLISECONDS);
	}
	return true;
}

// Asks for the close, then runs full idle passes for up to 5000 milliseconds until the endpoint is
// cleared, so incoming queues are processed inside this call. With no endpoint, or on the other
// transport, it succeeds at once.
bool close_client_endpoint(network_game *game)
{
	if (game->transport != _transport_net_module || !game->client.endpoint) return true;
	close_network_endpoint(game->client.endpoint, true);
	return run_network_idle_until(game, 5000, join_wait_done);
}

// Checks only the range, not whether the change of state makes sense; the caller is responsible
// for the order.
void set_net_session_state(network_game *game, int16_t state)
{
	vassert(state >= 0 && state < MAXIMUM_NET_STATES, "state>=0 && state<MAXIMUM_NET_STATES");
	game->state = state;
	if (game->debug_level >= 1) print_debug_message("Net state set to: %s", net_state_names[state]);
}

void set_client_state(network_game *game, int16_t state)
{
	assertion(state >= 0 && state < NUMBER_OF_CLIENT_STATES);
	// Printed before the assignment so that the old state can still be named.
	if (game->debug_level >= 1)
		print_debug_message(
			"Client state set to %s (was: %s)", client_state_names[state], client_state_names[game->client.state]);
	game->client.state = state;
}

// Null is allowed here and counts as inactive. A session that is only initialized, or up but
// disconnected, counts as active.
bool network_game_is_active(const network_game *game)
{
	return game && game->state != _net_down && game->state != _net_coming_down;
}

int16_t get_network_game_transport(const network_game *game)
{
	vassert(game, "game");
	return game->transport;
}

bool net_i_am_the_server(const network_game *game)
{
	vassert(game, "game");
	return game->i_am_the_server;
}

int16_t get_local_network_player_id(const network_game *game)
{
	vassert(game, "game");
	return game->client.local_player_id;
}

// Counts the players in the client's copy of the game description, which is separate from the
// server's.
int16_t get_network_player_count(const network_game *game)
{
	vassert(game, "game");
	return game->client.game_desc.player_count;
}

// `index` is a position in the client's list, not a player id.
int16_t get_network_player_id(const network_game *game, int16_t index)
{
	vassert(game, "game");
	vassert(index >= 0 && index < game->client.game_desc.player_count,
		"player_index>=0 && player_index<game->client.game_desc.player_count");
	return game->client.game_desc.players[index].player_id;
}

int16_t find_client_player_index(const network_game *game, int16_t player_id)
{
	for (int16_t i = 0; i < game->client.game_desc.player_count; ++i)
		if (game->client.game_desc.players[i].player_id == player_id) return i;
	return NONE;
}

// `name` must have room for the longest player name, and at least the 10 bytes of "<Unknown>" with
// its terminator.
void get_network_player_name(const network_game *game, int16_t player_id, char *name)
{
	vassert(game, "game");
	int16_t index = find_client_player_index(game, player_id);
	std::strcpy(name, index == NONE ? "<Unknown>" : game->client.game_desc.players[index].name);
}

const char *get_network_message(const network_game *game, int16_t index)
{
	vassert(game, "game");
	vassert(index >= 0 && index < INTERNAL_NETWORK_MSG_COUNT, "index>=0 && index<INTERNAL_NETWORK_MSG_COUNT");
	vassert(game->message_function, "game->message_function");
	return game->message_function(index);
}

// Returns the old level so a caller can restore it. From level 1 on, state changes are printed.
int16_t set_network_debug_level(network_game *game, int16_t level)
{
	vassert(game, "game");
	int16_t previous = game->debug_level;
	game->debug_level = level;
	return previous;
}
