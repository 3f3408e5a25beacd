// The server role: the listening endpoint, the player list and slots, the
// join rules, the announcements, deletion and shutdown.
#include "networking/network_server.h"

#include <cstring>

#include "cseries/cseries.h"
#include "cseries/memory.h"
#include "cseries/system_utilities.h"
#include "engine/errors/error_manager.h"
#include "networking/uber_networking.h"

namespace
{
// Guard for the functions that work on server state; it needs both the role flag and the allocated
// server, since start_network_server sets them at different moments.
void assert_server(const network_game *game)
{
	vassert(game->i_am_the_server && game->server, "game->i_am_the_server && game->server");
}

// Cuts the source at MAXIMUM_PLAYER_NAME_LENGTH characters and always terminates the result, so
// `name` must have room for one byte more than that.
void copy_name(char *name, const char *source)
{
	size_t length = strnlen(source, MAXIMUM_PLAYER_NAME_LENGTH);
	std::memcpy(name, source, length);
	name[length] = 0;
}

// Common last step of the server's senders. The index is a position in the player list, not a
// slot, and the address written here replaces whatever destination the builder was given.
void send_server_packet(network_game *game, int16_t recipient_index, net_message_header *packet)
{
	// A builder that ran out of room leaves messageLen at 0, and such a packet is dropped here
	// without a word.
	if (!packet->messageLen) return;
	packet->to = uint8_t(game->server->game_desc.players[recipient_index].player_id);
	queue_network_packet(game, packet, true);
}

// Falls back to an empty string when the game supplies no message function, so callers never have
// to handle null.
const char *message_text(network_game *game, int16_t index)
{
	return game->message_function ? game->message_function(index) : "";
}

// Condition for run_network_idle_until during shutdown: the wait is over once the endpoint field
// has become null.
bool listening_endpoint_closed(network_game *game)
{
	return !game->server->listening_endpoint;
}

// The wait condition receives only the game, so the id being waited for travels through this
// file-level variable. It holds a single id, which means one deletion can be waited for at a time.
struct deletion_wait
{
	int16_t player_id;
};
deletion_wait current_deletion;

// Looks in the player list rather than the slots, so the wait ends when server_remove_player has
// taken the entry out.
bool deleted_player_gone(network_game *game)
{
	return find_game_desc_player_index(game, current_deletion.player_id) == NONE;
}
}

// Gives the position in the dense player list. That position holds only until the next removal,
// which shifts later entries down, so look it up again after anything that may drop a player.
int16_t find_game_desc_player_index(const network_game *game, int16_t player_id)
{
	vassert(game && game->i_am_the_server && game->server, "game && game->i_am_the_server && game->server");
	const session_game_desc &desc = game->server->game_desc;
	for (int16_t i = 0; i < desc.player_count; ++i)
		if (desc.players[i].player_id == player_id) return i;
	return NONE;
}

// Gives the slot that holds the player's endpoint, data and queues. Unlike a list position, a slot
// does not move while the player stays.
int16_t find_server_player_index(const network_game *game, int16_t player_id)
{
	vassert(game && game->i_am_the_server && game->server, "game && game->i_am_the_server && game->server");
	// Free slots carry NONE as their id, so searching for NONE would otherwise return a free slot
	// as if it were a player.
	if (player_id == NONE) return NONE;
	for (int16_t slot = 0; slot < MAXIMUM_NETWORK_PLAYERS; ++slot)
		if (game->server->players[slot].player_id == player_id) return slot;
	return NONE;
}

// Builds the server in stages: memory, then queues for each slot, then the password, then the
// listening endpoint. A failure at any stage goes through `fail`, which undoes the stages already
// done.
bool start_network_server(
	network_game *game, protocol_config *configuration, const char *password, char *failure_reason)
{
	vassert(game, "game");
	// Copies the reason, cut to FAILURE_REASON_SIZE including the terminator, then releases the
	// server. The caller may pass null when it does not want the text.
	auto fail = [&](const char *text)
	{
		if (failure_reason)
		{
			size_t length = strnlen(text, FAILURE_REASON_SIZE - 1);
			std::memcpy(failure_reason, text, length);
			failure_reason[length] = 0;
		}
		dispose_network_server(game);
		// Cleared here as well because dispose_network_server returns early, before its own
		// clearing, when the allocation itself failed.
		game->i_am_the_server = false;
		return false;
	};
	game->server = static_cast<network_server *>(new_checked_pointer_here(sizeof(network_server)));
	if (!game->server) return fail(message_text(game, _network_message_server_allocation_failed));
	// Zeroed buffer pointers let dispose_network_server tell the queues that were created from
	// those that were not, if a later step fails.
	std::memset(game->server, 0, sizeof(network_server));
	for (int16_t slot = 0; slot < MAXIMUM_NETWORK_PLAYERS; ++slot)
	{
		server_player &player = game->server->players[slot];
		// Zero is a usable player id, so a cleared slot must be marked free explicitly.
		player.player_id = NONE;
		char name[NETWORK_QUEUE_NAME_SIZE];
		bounded_sprintf(name, "s incoming %d", int(slot));
		bool created = new_network_queue(name, &player.incoming, game->queue_size);
		bounded_sprintf(name, "s outgoing %d", int(slot));
		// The outgoing queue is attempted only if the incoming one was created; either failure
		// ends the start.
		created = created && new_network_queue(name, &player.outgoing, game->queue_size);
		if (!created) return fail(message_text(game, _network_message_server_queues_failed));
	}
	// An empty password means an open game, which is what remains when the caller passes null.
	copy_name(game->server->game_desc.password, "");
	if (password)
	{
		size_t length = strnlen(password, MAXIMUM_PASSWORD_LENGTH);
		std::memcpy(game->server->game_desc.password, password, length);
		game->server->game_desc.password[length] = 0;
	}
	game->server->next_player_id = 0;
	// Set before the endpoint is created, because the lookup functions and the assert_server guard
	// require the flag as soon as connections can be handled.
	game->i_am_the_server = true;
	OSErr error = kNMNoError;
	game->server->listening_endpoint = create_network_endpoint(game, configuration, true, &error);
	if (!game->server->listening_endpoint)
	{
		char text[FAILURE_REASON_SIZE];
		// The message serves as the format string and receives the error code as an int.
		std::snprintf(text, sizeof(text), message_text(game, _network_message_listen_failed), int(error));
		return fail(text);
	}
	game->server->listening = true;
	set_net_session_state(game, _net_up);
	return true;
}

// Replaces the password, cut at MAXIMUM_PASSWORD_LENGTH. An empty string opens the game. Only join
// requests compare it, so players already accepted are unaffected. Unlike start_network_server,
// this does not accept null.
void set_network_game_password(network_game *game, const char *password)
{
	vassert(game, "game");
	vassert(game->server, "game->server");
	vassert(game->i_am_the_server, "game->i_am_the_server");
	size_t length = strnlen(password, MAXIMUM_PASSWORD_LENGTH);
	std::memcpy(game->server->game_desc.password, password, length);
	game->server->game_desc.password[length] = 0;
}

// The limit is handed on without the game, so it is not stored in this server's state. The same
// holds for the accepting flag below.
void set_network_player_limit(network_game *game, int16_t players)
{
	assert_server(game);
	set_maximum_client_contexts(players);
}

void set_network_accepting_connections(network_game *game, bool accepting)
{
	assert_server(game);
	set_allow_connections(accepting);
}

bool get_network_accepting_connections(network_game *game)
{
	assert_server(game);
	return get_allow_connections();
}

// Appends the player to the list and takes the first free slot, returning the list index. The two
// numbers can differ: with three players in slots 0 to 2, removing the first leaves list indices 0
// and 1 for slots 1 and 2, and the next player gets list index 2 but slot 0.
int16_t server_add_player(network_game *game, const char *name, uber_endpoint *endpoint, int16_t player_id)
{
	assert_server(game);
	session_game_desc &desc = game->server->game_desc;
	vassert(desc.player_count < MAXIMUM_NETWORK_PLAYERS, "desc.player_count<MAXIMUM_NETWORK_PLAYERS");
	int16_t index = desc.player_count;
	desc.players[index] = {};
	copy_name(desc.players[index].name, name);
	desc.players[index].player_id = player_id;
	for (server_player &slot : game->server->players)
		if (slot.player_id == NONE)
		{
			slot.player_id = player_id;
			slot.endpoint = endpoint;
			// With no flags the player is connected but not yet joined; server_handle_join_request
			// sets the accepted flag later.
			slot.flags = 0;
			std::memset(slot.player_data, 0, sizeof(slot.player_data));
			// Queues stay allocated for the server's whole life and pass from one player to the
			// next, so bytes left by the previous holder must be discarded.
			reset_network_queue(&slot.incoming);
			reset_network_queue(&slot.outgoing);
			break;
		}
	++desc.player_count;
	return index;
}

// Takes the player out of both the list and its slot, then tells the others if asked. An unknown
// id is ignored, so removing the same player twice does no harm.
void server_remove_player(network_game *game, int16_t player_id, bool announce)
{
	assert_server(game);
	session_game_desc &desc = game->server->game_desc;
	int16_t index = find_game_desc_player_index(game, player_id);
	if (index == NONE) return;
	// Closes the gap to keep the list dense. With 4 players and index 1, 4 - 1 - 1 = 2 entries
	// move down; for the last entry the size is 0.
	std::memmove(
		&desc.players[index], &desc.players[index + 1], sizeof(session_player) * size_t(desc.player_count - index - 1));
	--desc.player_count;
	bool accepted = false;
	int16_t slot = find_server_player_index(game, player_id);
	if (slot != NONE)
	{
		server_player &player = game->server->players[slot];
		// Read before the flags are cleared below. A player whose join was never accepted is not
		// announced as gone.
		accepted = player.flags & _server_player_join_accepted;
		player.player_id = NONE;
		player.endpoint = nullptr;
		player.flags = 0;
	}
	// Runs after the list has shrunk, so the departed player is not among the recipients.
	if (announce && accepted)
		for (int16_t recipient = 0; recipient < desc.player_count; ++recipient)
			server_send_deleted_player(game, recipient, player_id);
}

// Drops a player by closing its connection and waiting for the list entry to vanish. A player
// missing from the list or the slots counts as already deleted, giving true.
bool server_delete_player(network_game *game, int16_t player_id)
{
	assert_server(game);
	int16_t slot = find_server_player_index(game, player_id);
	if (find_game_desc_player_index(game, player_id) == NONE || slot == NONE) return true;
	// Discards traffic still queued in either direction before the connection closes.
	reset_server_player_queues(game, slot);
	uber_endpoint *endpoint = game->server->players[slot].endpoint;
	if (!endpoint)
	{
		// A player without a connection (the host's own) leaves at once.
		server_remove_player(game, player_id, true);
		return true;
	}
	close_network_endpoint(endpoint, true);
	// Must be set before the wait starts, since deleted_player_gone compares against it on each
	// check.
	current_deletion.player_id = player_id;
	return run_network_idle_until(game, 5000, deleted_player_gone);
}

// Empties a slot's queues but keeps their buffers for reuse. Empty queues are skipped, so the
// debug message appears only when data was really thrown away.
void reset_server_player_queues(network_game *game, int16_t slot)
{
	assert_server(game);
	if (slot == NONE)
	{
		log_message(SOURCE_MODULE, __LINE__, "trying to delete player not in game?;g");
		return;
	}
	vassert(slot < 16, "server_player_index<16");
	server_player &player = game->server->players[slot];
	if (!network_queue_empty(&player.incoming))
	{
		if (game->debug_level >= 1) print_debug_message("resetting incoming client queue for player #%d", int(slot));
		reset_network_queue(&player.incoming);
	}
	if (!network_queue_empty(&player.outgoing))
	{
		if (game->debug_level >= 1) print_debug_message("resetting outgoing client queue for player #%d", int(slot));
		reset_network_queue(&player.outgoing);
	}
}

// Closes the listening endpoint first, so that no one new arrives, then removes the players one
// after another from the end of the list. It returns true only if everything closed in time, and
// in neither case frees the server; dispose_network_server does that.
bool shut_down_network_server(network_game *game)
{
	assert_server(game);
	network_server *server = game->server;
	int16_t initial = server->game_desc.player_count;
	if (server->listening_endpoint)
	{
		server->listening = false;
		close_network_endpoint(server->listening_endpoint, true);
		run_network_idle_until(game, 10000, listening_endpoint_closed);
	}
	uint32_t start = machine_tick_count();
	// The allowance grows with the number of players: for 3 players it is 3 * 10000 + 10000 =
	// 40000 ticks in all, not per player.
	uint32_t limit = uint32_t(initial) * 10000 + 10000;
	int16_t previous = -1;
	// The unsigned subtraction gives the right elapsed time even if the tick counter wraps during
	// the loop.
	while (server->game_desc.player_count > 0 && machine_tick_count() - start < limit)
	{
		// One close is issued for each new player count; further passes only idle until the count
		// changes. Starting from -1 makes the first pass act.
		if (server->game_desc.player_count != previous)
		{
			previous = server->game_desc.player_count;
			// Taking the last entry means that its removal shifts no others.
			int16_t doomed = int16_t(previous - 1);
			int16_t player_id = server->game_desc.players[doomed].player_id;
			int16_t slot = find_server_player_index(game, player_id);
			uber_endpoint *endpoint = slot != NONE ? server->players[slot].endpoint : nullptr;
			if (endpoint)
				close_network_endpoint(endpoint, true);
			else
			{
				// Only the host's own player may lack a connection, and it is removed directly
				// since there is no close to wait for.
				vassert(player_id == game->client.local_player_id,
					"game->server->game_desc.players[doomed_player_index].player_id==game->client.local_player_id");
				server_remove_player(game, player_id, true);
			}
		}
		network_idle(game);
	}
	// Both conditions are tested afresh because either wait may have ended by running out of time.
	if (!server->listening_endpoint && server->game_desc.player_count == 0) return true;
	char text[TEMPORARY_TEXT_SIZE];
	report_assertion_failure(
		bounded_sprintf(text, "Server didn't close all endpoints: listening 0x%llx player count: %d initial %d",
			(unsigned long long)(uintptr_t)server->listening_endpoint, int(server->game_desc.player_count),
			int(initial)),
		SOURCE_MODULE, __LINE__, false);
	for (int16_t i = 0; i < server->game_desc.player_count; ++i)
		report_assertion_failure(bounded_sprintf(text, "Player %s not deleted (%d)...",
									 server->game_desc.players[i].name, int(server->game_desc.players[i].player_id)),
			SOURCE_MODULE, __LINE__, false);
	return false;
}

// Also handles a server that start_network_server built only in part, by checking each buffer. The
// pointer is cleared, so a second call returns at once.
void dispose_network_server(network_game *game)
{
	if (!game->server) return;
	for (server_player &player : game->server->players)
	{
		if (player.incoming.buffer) dispose_network_queue(&player.incoming);
		if (player.outgoing.buffer) dispose_network_queue(&player.outgoing);
	}
	dispose_and_clear_pointer(game->server);
	game->i_am_the_server = false;
}

// Sends the stored game data to one player. While none has been set the length is 0 and nothing is
// sent.
void server_send_game_data(network_game *game, int16_t player_index)
{
	network_server *server = game->server;
	if (!server->game_data_length) return;
	if (game->debug_level >= 3)
		print_debug_message(
			"Sending a game data packet to player id: %d!", int(server->game_desc.players[player_index].player_id));
	// The byte array is used through a header pointer, so it needs the header's alignment; the
	// other senders do the same.
	alignas(net_message_header) uint8_t buffer[MAXIMUM_NETWORK_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
	build_game_data_packet(packet, 0, server->game_data, server->game_data_length);
	send_server_packet(game, player_index, packet);
}

// Describes one listed player to another. Both arguments are list indices, and the slot is looked
// up from the described player's id to reach its data.
void server_send_new_player(network_game *game, int16_t recipient_index, int16_t new_player_index)
{
	network_server *server = game->server;
	vassert(new_player_index >= 0 && new_player_index < server->game_desc.player_count,
		"new_player_index>=0 && new_player_index<game->server->game_desc.player_count");
	const session_player &described = server->game_desc.players[new_player_index];
	int16_t slot = find_server_player_index(game, described.player_id);
	assertion(slot != NONE);
	// The builder needs the real recipient here, not the placeholder 0 the other senders pass: it
	// compares the address with the described id to set the addressee flag.
	uint8_t recipient = uint8_t(server->game_desc.players[recipient_index].player_id);
	if (game->debug_level >= 3) print_debug_message("Sending a new_player packet to player id: %d!", int(recipient));
	alignas(net_message_header) uint8_t buffer[MAXIMUM_NETWORK_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
	build_new_player_packet(packet, recipient, described.player_id, described.name, server->players[slot].player_data,
		game->parameters.player_userdata_size);
	send_server_packet(game, recipient_index, packet);
}

// The deleted id is passed by value because server_remove_player has already erased the entry,
// while the recipient index refers to the shortened list.
void server_send_deleted_player(network_game *game, int16_t recipient_index, int16_t deleted_player_id)
{
	if (game->debug_level >= 3)
		print_debug_message("Sending a server_deleted_player_packet packet to player id: %d (Dead: %d)!",
			int(game->server->game_desc.players[recipient_index].player_id), int(deleted_player_id));
	alignas(net_message_header) uint8_t buffer[MAXIMUM_NETWORK_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
	build_server_deleted_player_packet(packet, 0, deleted_player_id);
	send_server_packet(game, recipient_index, packet);
}

// Only sends the reason; the player keeps its list entry and slot, so it can send another request.
void server_send_join_request_denied(network_game *game, int16_t recipient_index, const char *reason)
{
	if (game->debug_level >= 3)
		print_debug_message("Sending a join_request_denied packet to player id: %d!",
			int(game->server->game_desc.players[recipient_index].player_id));
	alignas(net_message_header) uint8_t buffer[MAXIMUM_NETWORK_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
	build_join_request_denied_packet(packet, 0, reason);
	send_server_packet(game, recipient_index, packet);
}

// Checks the request in order: known sender, well-formed fields, not yet joined, password,
// validator, data size. Only then does it store anything and tell the players. A refusal up to
// that point leaves the player's entry unchanged.
bool server_handle_join_request(network_game *game, net_message_header *packet)
{
	if (game->debug_level >= 2) print_debug_message("Server got a join request packet!");
	int16_t sender = packet->from;
	int16_t index = find_game_desc_player_index(game, sender);
	if (index == NONE)
	{
		report_assertion_failure("Got a join request from the unknown?", SOURCE_MODULE, __LINE__, false);
		return false;
	}
	int16_t slot = find_server_player_index(game, sender);
	vassert(slot != NONE, "server_player_index != NONE");
	const char *name = get_join_request_player_name(packet);
	const char *password = get_join_request_password(packet);
	int32_t data_length;
	const uint8_t *data = get_join_request_player_data(packet, &data_length);
	// The readers return null for text that is not terminated inside the packet, and the data
	// length is then -1.
	if (!name || !password || !data || data_length < 0)
	{
		report_assertion_failure("Malformed join request (dropped)", SOURCE_MODULE, __LINE__, false);
		return false;
	}
	// A player joins once: a second request would announce it again.
	if (game->server->players[slot].flags & _server_player_join_accepted)
	{
		report_assertion_failure(
			"A second join request from a joined player (dropped)", SOURCE_MODULE, __LINE__, false);
		return false;
	}
	const char *game_password = game->server->game_desc.password;
	// With an empty game password this test is skipped, whatever password the joiner sent.
	if (game_password[0] && std::strcmp(password, game_password) != 0)
	{
		// An empty password in the request selects the "missing" message, any other mismatch the
		// "wrong" one.
		server_send_join_request_denied(game, index,
			message_text(game, password[0] ? _network_message_password_wrong : _network_message_password_missing));
		return false;
	}
	if (game->player_data_validator)
	{
		char reason[256] = {};
		if (!game->player_data_validator(data, data_length, reason))
		{
			// Guarantees a terminator even if the validator filled all 256 bytes.
			reason[sizeof(reason) - 1] = 0;
			server_send_join_request_denied(game, index, reason);
			return false;
		}
	}
	// The data length must fit the slot: a peer's packet, so a mismatch is
	// refused here rather than halting.
	if (data_length != game->parameters.player_userdata_size)
	{
		server_send_join_request_denied(game, index, "player data of the wrong size");
		return false;
	}
	copy_name(game->server->game_desc.players[index].name, name);
	std::memcpy(game->server->players[slot].player_data, data, size_t(data_length));
	// The joiner gets the game data before the player descriptions.
	server_send_game_data(game, index);
	// Introductions go both ways. If the joiner is at index 2, pass 0 tells it about player 0 and
	// player 0 about it. When `other` reaches the joiner's own index, the packet describes it to
	// itself with the addressee flag set.
	for (int16_t other = 0; other < game->server->game_desc.player_count; ++other)
	{
		server_send_new_player(game, index, other);
		server_send_new_player(game, other, index);
		// A send that dropped a player changed the list.
		if (find_game_desc_player_index(game, sender) == NONE) return false;
	}
	// Set once the introductions are done; from here a repeated request is dropped and a later
	// removal is announced.
	game->server->players[slot].flags |= _server_player_join_accepted;
	return false;
}

// Stores new data for the player named in the packet and sends that player's description to the
// whole list, the sender included.
bool server_handle_player_data_changed(network_game *game, net_message_header *packet)
{
	if (find_game_desc_player_index(game, packet->from) == NONE)
	{
		print_debug_message("Got a player data changed packet from an unknown player");
		return false;
	}
	int32_t player_id = get_network_packet_word(packet, 8);
	// The data begins after the 8-byte header and the 2-byte id. With a userdata size of 64,
	// messageLen must be at least 74; bytes beyond the configured size are ignored.
	int32_t data_length = packet->messageLen - 10;
	if (player_id == NONE || data_length < game->parameters.player_userdata_size)
	{
		report_assertion_failure("Short player data changed packet (dropped)", SOURCE_MODULE, __LINE__, false);
		return false;
	}
	int16_t index = find_game_desc_player_index(game, int16_t(player_id));
	if (index == NONE) return false;
	int16_t slot = find_server_player_index(game, int16_t(player_id));
	if (slot == NONE) return false;
	std::memcpy(game->server->players[slot].player_data, reinterpret_cast<const uint8_t *>(packet) + 10,
		size_t(game->parameters.player_userdata_size));
	for (int16_t recipient = 0; recipient < game->server->game_desc.player_count; ++recipient)
	{
		// Looked up again on each pass because a send can drop a player and shift the list, or
		// remove the described player itself.
		int16_t described = find_game_desc_player_index(game, int16_t(player_id));
		if (described == NONE) break;
		server_send_new_player(game, recipient, described);
	}
	return false;
}

// Replaces the stored game data as a whole and sends it to the entire list, the sender included.
// Later joiners receive this same copy.
bool server_handle_game_data_changed(network_game *game, net_message_header *packet)
{
	if (game->debug_level >= 2) print_debug_message("Got a game data_changed_packet!");
	if (find_game_desc_player_index(game, packet->from) == NONE)
	{
		print_debug_message("Got a game data changed packet from an unknown player");
		return false;
	}
	// The packet has no length field of its own; everything after the header is game data.
	int32_t length = packet->messageLen - int32_t(sizeof(net_message_header));
	if (length > MAXIMUM_GAME_DATA_SIZE)
	{
		report_assertion_failure("Game data longer than it may be (dropped)", SOURCE_MODULE, __LINE__, false);
		return false;
	}
	std::memcpy(game->server->game_data, reinterpret_cast<const uint8_t *>(packet) + sizeof(net_message_header),
		size_t(length));
	game->server->game_data_length = int16_t(length);
	for (int16_t recipient = 0; recipient < game->server->game_desc.player_count; ++recipient)
		server_send_game_data(game, recipient);
	return false;
}
