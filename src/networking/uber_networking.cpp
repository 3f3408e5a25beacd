// The transport adapter. Events arrive from the manager while the session
// layer's idle pass (or a wait) dispatches socket events, on the main thread.
#include "networking/uber_networking.h"

#include <algorithm>
#include <cstring>

#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "networking/network_server.h"

namespace
{
// Connection records live in a fixed array because their addresses are given to the manager as
// callback contexts and must not move. handed_out marks how far the array has been used: entries
// at or above it are not searched, and entries below it may be free again.
struct uber_networking_globals
{
	client_context contexts[MAXIMUM_CLIENT_CONTEXTS];
	int16_t handed_out;
	int16_t maximum_in_use = MAXIMUM_CLIENT_CONTEXTS;
	bool allow_connections;
};
uber_networking_globals uber_networking;

// Clearing the flags frees the record for the next allocate_client_context, so the caller must not
// use it afterwards. It closes nothing.
void release_context(client_context *context)
{
	context->flags = 0;
	context->endpoint = nullptr;
	context->game = nullptr;
	context->player_id = NONE;
	context->bytes_left = 0;
}

// A client has one incoming queue; a server has one for each player, found through the
// connection's player id. Null means the player is no longer in the game description, and callers
// must handle that.
network_queue *incoming_queue_of(client_context *context)
{
	network_game *game = context->game;
	if (!game->i_am_the_server) return &game->client_incoming;
	vassert(game->server, "context->game->server");
	int16_t player_index = find_game_desc_player_index(game, context->player_id);
	if (player_index == NONE) return nullptr;
	// A player in the game description must also have a server slot; the two lists have to be
	// changed together.
	int16_t slot = find_server_player_index(game, context->player_id);
	vassert(slot != NONE, "server_player_index != NONE");
	return &game->server->players[slot].incoming;
}

// Reads what waits on the connection into its queue, as much as the queue
// takes: the rest stays with the transport and is read on a later pass, so
// a burst larger than the queue is slowed down, never lost.
void read_endpoint_data(PEndpointRef endpoint, client_context *context, int16_t code)
{
	network_queue *queue = incoming_queue_of(context);
	uint8_t buffer[NETWORK_READ_CHUNK_SIZE];
	for (;;)
	{
		int32_t size = sizeof(buffer);
		// Never reads more than the queue can take. With 100 bytes free and a larger chunk, 100
		// are read and the next round finds no room and returns. With no queue, full chunks are
		// read and discarded, which empties the transport.
		if (queue) size = std::min(size, network_queue_free(queue));
		if (size == 0) return;
		uint32_t flags;
		OSErr error = code == kNMStreamDataArrived ? ProtocolReadStreamData(endpoint, buffer, &size, &flags)
												   : ProtocolReadDatagram(endpoint, buffer, &size, &flags);
		// This code ends the pass quietly with the connection left open; any other error closes
		// it.
		if (error == -4987) return;
		if (error != kNMNoError)
		{
			log_message(SOURCE_MODULE, __LINE__, "Err %d on receive packet (dropping due to error)!", int(error));
			close_network_endpoint(endpoint, false);
			return;
		}
		// A connection whose player is no longer listed delivers to no one.
		if (!queue) continue;
		// The read was limited to the free space, so a refusal here means the queue's state is not
		// as expected. Its indices are logged and the connection is closed, since a stream with
		// missing bytes could not be split into packets again.
		if (!write_network_queue(buffer, size, queue))
		{
			log_message(SOURCE_MODULE, __LINE__, "Unable to copy %d bytes into circular queue %s. This is bad!",
				int(size), queue->name);
			log_message(
				SOURCE_MODULE, __LINE__, "Queue %s at 0x%llx", queue->name, (unsigned long long)(uintptr_t)queue);
			log_message(SOURCE_MODULE, __LINE__, "Read: %d Write: %d Size: %d", queue->read_index, queue->write_index,
				queue->size);
			close_network_endpoint(endpoint, false);
			return;
		}
	}
}

// Serves both a client's connection to its server and each connection a server accepted. The
// context is the client_context given when the connection was opened or accepted.
void client_endpoint_callback(PEndpointRef endpoint, void *context_pointer, int16_t code, int16_t error, void *)
{
	client_context *context = static_cast<client_context *>(context_pointer);
	switch (code)
	{
	case kNMConnectionWaiting:
		log_message(SOURCE_MODULE, __LINE__, "Got a connect request, and we are the client");
		break;
	case kNMDatagramArrived:
	case kNMStreamDataArrived:
		// After a close was asked for, whatever else arrives is dropped.
		if (context->flags & (_client_context_closing | _client_context_closed)) return;
		read_endpoint_data(endpoint, context, code);
		break;
	case kNMReadyToSend:
	case kNMConnectionPassedOn: break;
	case kNMAcceptComplete:
	{
		network_game *game = context->game;
		vassert(game->i_am_the_server, "context->game->i_am_the_server");
		vassert(context->player_id == NONE, "context->player_id==NONE");
		assertion(game->server);
		// The player was added with this endpoint when server_endpoint_callback handled
		// kNMConnectionPassedOn, so that event must come first. Copying its id here is what lets
		// send_on_network_endpoint use the connection.
		for (int16_t slot = 0; slot < MAXIMUM_NETWORK_PLAYERS; ++slot)
			if (game->server->players[slot].player_id != NONE && game->server->players[slot].endpoint == endpoint)
				context->player_id = game->server->players[slot].player_id;
		context->endpoint = endpoint;
		vassert(context->player_id != NONE, "context->player_id!=NONE");
		// Checked after the id is known, so that handle_close_complete can remove the player that
		// was already added. It also releases the context.
		if (error)
		{
			log_message(SOURCE_MODULE, __LINE__, "Got an error on accept complete: %d", int(error));
			handle_close_complete(endpoint, context, false);
		}
		break;
	}
	case kNMEndpointDied:
	{
		// What the peer sent before it left is still dispatched (its last
		// packets and its goodbye); the next idle pass closes the connection.
		network_queue *queue = incoming_queue_of(context);
		if (queue && !network_queue_empty(queue))
		{
			context->flags |= _client_context_died;
			// NONE matches no byte count, so the first idle pass cannot take the waiting bytes for
			// stalled ones and close too early.
			context->bytes_left = NONE; // the next pass dispatches them first
		}
		else
			close_network_endpoint(endpoint, false);
		break;
	}
	case kNMCloseComplete: handle_close_complete(endpoint, context, true); break;
	default:
	{
		char reason[TEMPORARY_TEXT_SIZE];
		vhalt(bounded_sprintf(reason, "What is code: %d?", int(code)));
	}
	}
}

// Handles the listening endpoint, whose context is the game itself. What cookie holds depends on
// the code: the pending request for kNMConnectionWaiting, the accepted endpoint for
// kNMConnectionPassedOn.
void server_endpoint_callback(PEndpointRef endpoint, void *game_pointer, int16_t code, int16_t error, void *cookie)
{
	network_game *game = static_cast<network_game *>(game_pointer);
	switch (code)
	{
	case kNMConnectionWaiting:
	{
		// The allow flag is tested first, so no context is looked for while joining is closed. A
		// full table leads to the same rejection.
		client_context *context = uber_networking.allow_connections ? allocate_client_context() : nullptr;
		if (context)
		{
			*context = {_client_context_in_use, game, NONE, nullptr, 0};
			// The context is filled in before the call because client_endpoint_callback receives
			// it and relies on its game and its NONE player id.
			OSErr result = ProtocolAcceptConnection(endpoint, cookie, client_endpoint_callback, context);
			if (result != kNMNoError)
			{
				log_message(SOURCE_MODULE, __LINE__, "Err %d on ProtocolAcceptConnection!", int(result));
				// Nothing will close this connection: its context is free again.
				if (context->endpoint == nullptr) release_context(context);
			}
		}
		else
		{
			log_message(SOURCE_MODULE, __LINE__, "Got a connect request, rejecting (allow: %d);g",
				int(uber_networking.allow_connections));
			OSErr result = ProtocolRejectConnection(endpoint, cookie);
			if (result != kNMNoError)
				log_message(SOURCE_MODULE, __LINE__, "Err %d on ProtocolRejectConnection!", int(result));
		}
		break;
	}
	case kNMDatagramArrived:
	case kNMStreamDataArrived:
		log_message(SOURCE_MODULE, __LINE__,
			code == kNMDatagramArrived
				? "Server endpoint got a datagram packet? inContext: %llx inCode: %d Bytes to read: %d inCookie: 0x%llx"
				: "Server endpoint got a stream packet? inContext: %llx inCode: %d Bytes to read: %d inCookie: 0x%llx",
			(unsigned long long)(uintptr_t)game, int(code), int(error), (unsigned long long)(uintptr_t)cookie);
		break;
	case kNMReadyToSend: break;
	case kNMAcceptComplete: log_message(SOURCE_MODULE, __LINE__, "Got a kNMAcceptComplete in server context"); break;
	case kNMConnectionPassedOn:
	{
		vassert(game->server, "game->server");
		PEndpointRef accepted = static_cast<PEndpointRef>(cookie);
		// Adds the player under an empty name and the next id. The context is not touched here; it
		// learns the id at kNMAcceptComplete by finding this endpoint.
		server_add_player(game, "", accepted, game->server->next_player_id++);
		break;
	}
	case kNMEndpointDied:
	{
		// Only asks for the close; the server's endpoint and listening flag are reset when
		// kNMCloseComplete arrives.
		OSErr result = ProtocolCloseEndpoint(endpoint, false);
		if (result != kNMNoError)
			log_message(SOURCE_MODULE, __LINE__,
				"Err %d on ProtocolCloseEndpoint! (in response to kNMEndpointDied on server endpoint)", int(result));
		break;
	}
	case kNMCloseComplete:
		vassert(game, "game");
		// The server may already be gone when the close completes. Resetting both fields stops
		// net_module_idle from idling the closed endpoint.
		if (game->server)
		{
			game->server->listening_endpoint = nullptr;
			game->server->listening = false;
		}
		break;
	default:
	{
		char reason[TEMPORARY_TEXT_SIZE];
		vhalt(bounded_sprintf(reason, "What is code: %d?", int(code)));
	}
	}
}

// A tab would end the name's entry early and let the name carry entries of
// its own into the configuration.
void copy_name_without_tabs(char *name, size_t size, const char *source)
{
	source = source ? source : "";
	// Keeps one byte for the terminator: a 64-byte buffer holds at most 63 characters. A null
	// source gives an empty name.
	size_t length = strnlen(source, size - 1);
	std::memcpy(name, source, length);
	name[length] = 0;
	for (char *c = name; *c; ++c)
		if (*c == '\t' || *c == '\n' || *c == '\r') *c = ' ';
}
}

PConfigRef create_network_protocol_config(NMType protocol, const char *game_name, uint32_t host, uint16_t port)
{
	char address[32], name[64], text[512];
	// The address is taken from host with its highest byte first.
	bounded_sprintf(
		address, "%d.%d.%d.%d", int(host >> 24), int((host >> 16) & 0xFF), int((host >> 8) & 0xFF), int(host & 0xFF));
	copy_name_without_tabs(name, sizeof(name), game_name);
	// The configuration is a list of key=value entries, each ended by a tab. With at most 63
	// characters of name and 15 of address, it fits the buffer.
	std::snprintf(text, sizeof(text), "type=%d\tversion=256\tgameID=%d\tgameName=%s\tmode=2\tIPaddr=%s\tIPport=%d\t",
		int(protocol), int(VORN_GAME_ID), name, address, int(port));
	PConfigRef configuration = nullptr;
	OSErr error = ProtocolCreateConfig(protocol, VORN_GAME_ID, "", nullptr, 0, text, &configuration);
	if (error != kNMNoError)
	{
		log_message(SOURCE_MODULE, __LINE__, "Err %d on ProtocolCreateConfig! (%s)", int(error), text);
		return nullptr;
	}
	return configuration;
}

// Meant to be called with rising indices: kNMProtocolIndexErr ends the list with a plain false,
// while any other error is reported first.
bool get_network_protocol(int16_t index, char *name, NMType *protocol)
{
	protocol_info info = {};
	info.version = 1;
	OSErr error = ProtocolGetProtocolInfo(index, &info);
	if (error == kNMNoError)
	{
		vassert(strnlen(info.name, sizeof(info.name)) < 64, "strlen(protocol.name) < 64");
		// The whole name field is copied, so the caller's buffer must be at least as large as
		// info.name.
		std::memcpy(name, info.name, sizeof(info.name));
		name[sizeof(info.name) - 1] = 0;
		*protocol = info.type;
		return true;
	}
	if (error != kNMProtocolIndexErr)
	{
		char text[TEMPORARY_TEXT_SIZE];
		report_assertion_failure(bounded_sprintf(text, "What is err %d?", int(error)), SOURCE_MODULE, __LINE__, false);
	}
	return false;
}

// Forgets every context without closing its endpoint, so no connection may be open at this point.
// The allow flag keeps its value.
void initialize_client_contexts(void)
{
	for (client_context &context : uber_networking.contexts) release_context(&context);
	uber_networking.handed_out = 0;
	uber_networking.maximum_in_use = MAXIMUM_CLIENT_CONTEXTS;
}

void set_maximum_client_contexts(int16_t players)
{
	// One connection fewer than players: 8 gives 7, and anything above 16 gives 15. A value of 1
	// gives 0, and allocate_client_context then refuses every request.
	uber_networking.maximum_in_use = players <= MAXIMUM_NETWORK_PLAYERS ? int16_t(players - 1) : int16_t(15);
}

void set_allow_connections(bool allow)
{
	uber_networking.allow_connections = allow;
}

bool get_allow_connections(void)
{
	return uber_networking.allow_connections;
}

int16_t used_client_context_count(void)
{
	int16_t count = 0;
	for (int16_t i = 0; i < uber_networking.handed_out; ++i)
		if (uber_networking.contexts[i].flags & _client_context_in_use) ++count;
	return count;
}

// Reuses a free record below handed_out before taking a new one, and gives null at either limit.
// The record is not marked here: the caller must set _client_context_in_use before the next
// allocation, or the same record could be handed out twice.
client_context *allocate_client_context(void)
{
	if (used_client_context_count() + 1 > uber_networking.maximum_in_use) return nullptr;
	for (int16_t i = int16_t(uber_networking.handed_out - 1); i >= 0; --i)
		if (!(uber_networking.contexts[i].flags & _client_context_in_use)) return &uber_networking.contexts[i];
	if (uber_networking.handed_out == MAXIMUM_CLIENT_CONTEXTS) return nullptr;
	return &uber_networking.contexts[uber_networking.handed_out++];
}

// Contexts that are closing are still found until they are released. One whose accept is pending
// has a null endpoint, so a search for null could match it.
client_context *find_client_context(PEndpointRef endpoint)
{
	for (int16_t i = 0; i < uber_networking.handed_out; ++i)
	{
		client_context &context = uber_networking.contexts[i];
		if ((context.flags & _client_context_in_use) && context.endpoint == endpoint) return &context;
	}
	return nullptr;
}

// A listening endpoint gets the game as its callback context and opens the door to joiners; an
// active one gets a client_context and connects out.
PEndpointRef create_network_endpoint(network_game *game, PConfigRef configuration, bool listen, OSErr *error)
{
	PEndpointRef endpoint = nullptr;
	if (listen)
	{
		*error = ProtocolCreateEndpoint(configuration, server_endpoint_callback, game, &endpoint, 0);
		if (*error == kNMNoError) set_allow_connections(true);
	}
	else
	{
		client_context *context = allocate_client_context();
		vassert(context, "client_context");
		vassert(game, "game");
		*context = {_client_context_in_use, game, NONE, nullptr, 0};
		// A client has exactly one connection, so any other context in use means an earlier
		// session was not cleaned up.
		vassert(used_client_context_count() == 1, "used_client_context_count()==1");
		*error = ProtocolCreateEndpoint(configuration, client_endpoint_callback, context, &endpoint, kOpenActive);
		if (*error == kNMNoError)
			context->endpoint = endpoint;
		else
		{
			release_context(context);
			// handed_out steps back only when this was the last record taken; a reused lower
			// record just becomes free.
			if (context == &uber_networking.contexts[uber_networking.handed_out - 1]) --uber_networking.handed_out;
		}
	}
	if (*error == kNMNoError) vassert(endpoint, "Endpoint was null but there was no error condition??");
	return endpoint;
}

// Ends a connection's life: a server removes the player, a client resets its session and tells the
// application. announce is passed on to server_remove_player.
void handle_close_complete(PEndpointRef endpoint, client_context *context, bool announce)
{
	vassert(context, "context");
	vassert(context->game, "context->game");
	// Set before anything else, so that sends, reads or a second close on this connection are
	// refused while the player is being removed.
	context->flags |= _client_context_closed;
	network_game *game = context->game;
	if (game->i_am_the_server && game->server)
	{
		if (endpoint == game->client.endpoint)
		{
			char reason[TEMPORARY_TEXT_SIZE];
			vhalt(bounded_sprintf(reason, "handle_close_complete: inEndpoint: 0x%llx != 0x%llx",
				(unsigned long long)(uintptr_t)endpoint, (unsigned long long)(uintptr_t)game->client.endpoint));
		}
		// The player of this connection, or (before its accept completed) the
		// player whose slot holds the endpoint.
		int16_t player_id = context->player_id;
		// An accept that never completed leaves the context without an id, but the slot filled at
		// kNMConnectionPassedOn still holds the endpoint.
		if (player_id == NONE)
			for (const server_player &slot : game->server->players)
				if (slot.player_id != NONE && slot.endpoint == endpoint) player_id = slot.player_id;
		if (player_id != NONE) server_remove_player(game, player_id, announce);
	}
	else
	{
		vassert(endpoint == game->client.endpoint, "inEndpoint==context->game->client.endpoint");
		game->client.endpoint = nullptr;
		game->client.game_desc.player_count = 0;
		// This machine builds the disconnect notice itself, since the connection that could have
		// carried one is gone. It is a bare header of 8 bytes.
		net_message_header packet = {_disconnected_packet_public, sizeof(net_message_header),
			uint8_t(game->client.local_player_id), NETWORK_SERVER_ADDRESS, 0};
		queue_status_packet(game, &packet);
	}
	// Must come last: it wipes the game and player id used above and makes the record available to
	// a new connection.
	release_context(context);
}

// Starts a close and returns; the context stays in use until kNMCloseComplete leads to
// handle_close_complete. A repeated call is logged and ignored.
void close_network_endpoint(PEndpointRef endpoint, bool orderly)
{
	vassert(endpoint, "endpoint");
	client_context *context = find_client_context(endpoint);
	if (context && (context->flags & (_client_context_closing | _client_context_closed)))
	{
		log_message(SOURCE_MODULE, __LINE__, "Trying to close and endpoint more than once..(ep: 0x%llx)",
			(unsigned long long)(uintptr_t)endpoint);
		return;
	}
	// Marked before the manager is called, so any event it raises during the close already finds
	// the connection closing and its data is dropped.
	if (context) context->flags |= _client_context_closing;
	// Without a context it is the server's listening endpoint, or one closed
	// already, which the manager no longer knows (-1005) and never touches.
	OSErr error = ProtocolCloseEndpoint(endpoint, orderly);
	if (error == kNMParameterErr && !context)
		log_message(SOURCE_MODULE, __LINE__, "Trying to close and endpoint more than once..(ep: 0x%llx)",
			(unsigned long long)(uintptr_t)endpoint);
	else if (error != kNMNoError)
		log_message(SOURCE_MODULE, __LINE__, "Err %d on ProtocolCloseEndpoint!", int(error));
}

// Returns what ProtocolSend returned, which may be less than length, so the caller must compare
// the two. An unknown or closing connection gives 0, as if no bytes were taken.
int32_t send_on_network_endpoint(PEndpointRef endpoint, const void *data, int16_t length, uint32_t flags)
{
	client_context *context = find_client_context(endpoint);
	if (!context || (context->flags & (_client_context_closing | _client_context_closed))) return 0;
	// Before its accept completed a connection has no player to send to.
	if (context->game && context->game->i_am_the_server && context->player_id == NONE) return 0;
	int32_t result = ProtocolSend(endpoint, data, length, flags | kNMStreamFlag);
	if (result > length)
		log_message(
			SOURCE_MODULE, __LINE__, "got an invalid ProtocoLSend error: %d (length: %d)", int(result), int(length));
	return result;
}

// Gives the listening endpoint and every open connection their turn, and finishes off connections
// whose peer has gone. handed_out is read afresh each round, so a context added by an accept
// during the pass is visited too.
void net_module_idle(network_game *game)
{
	if (game->i_am_the_server && game->server && game->server->listening && game->server->listening_endpoint)
		ProtocolIdleEndpoint(game->server->listening_endpoint);
	for (int16_t i = 0; i < uber_networking.handed_out; ++i)
	{
		client_context &context = uber_networking.contexts[i];
		// Skips free records, connections still waiting for their accept, and those already being
		// closed.
		if (!(context.flags & _client_context_in_use) || !context.endpoint ||
			(context.flags & (_client_context_closing | _client_context_closed)))
			continue;
		if (context.flags & _client_context_died)
		{
			// Closed once its bytes are dispatched, or once they stop moving
			// (the last passes' dispatch took nothing: a cut-off packet).
			network_queue *queue = incoming_queue_of(&context);
			int32_t left = queue ? network_queue_used(queue) : 0;
			// With 300 bytes waiting, the first pass stores 300. If 120 remain on the next it
			// stores 120, and if 120 still remain on the one after, nothing moved and the
			// connection is closed. A player without a queue counts as 0 and is closed at once.
			if (left == 0 || left == context.bytes_left)
				close_network_endpoint(context.endpoint, false);
			else
				context.bytes_left = left;
			continue;
		}
		// The callbacks run from here may release this context, so it is not used again in this
		// round.
		ProtocolIdleEndpoint(context.endpoint);
	}
}
