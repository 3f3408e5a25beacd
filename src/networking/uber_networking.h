// The transport adapter between the session layer and the net-module
// manager: the configuration, the listening and connecting endpoints, one
// client context per connection, and the endpoint events turned into queue
// writes and session-layer calls.
#pragma once

#include <cstdint>

#include "networking/network.h"
#include "uber/netmodulemanager/uber.h"

inline constexpr uint32_t VORN_GAME_ID = four_cc("vorn");

enum : uint16_t
{
	_client_context_in_use = 0x1,
	_client_context_closing = 0x2,
	_client_context_closed = 0x4,
	// The peer ended the connection while its bytes still wait in the
	// incoming queue: closed once they are dispatched.
	_client_context_died = 0x8
};

enum
{
	MAXIMUM_CLIENT_CONTEXTS = 16,
	NETWORK_READ_CHUNK_SIZE = 4096,
	DEFAULT_GAME_PORT = 3453
};

struct client_context
{
	uint16_t flags;
	network_game *game;
	int16_t player_id;
	PEndpointRef endpoint;
	// After the peer ended the connection: the bytes its queue held at the
	// last pass, so that a queue that no longer shrinks (a packet cut off by
	// the close) does not keep the connection open.
	int32_t bytes_left;
};

// `game_name` is the net game description's name.
PConfigRef create_network_protocol_config(NMType protocol, const char *game_name, uint32_t host, uint16_t port);
bool get_network_protocol(int16_t index, char *name, NMType *protocol);
void initialize_client_contexts(void);
void set_maximum_client_contexts(int16_t players);
void set_allow_connections(bool allow);
bool get_allow_connections(void);
PEndpointRef create_network_endpoint(network_game *game, PConfigRef configuration, bool listen, OSErr *error);
void close_network_endpoint(PEndpointRef endpoint, bool orderly);
int32_t send_on_network_endpoint(PEndpointRef endpoint, const void *data, int16_t length, uint32_t flags);
void net_module_idle(network_game *game);
client_context *allocate_client_context(void);
int16_t used_client_context_count(void);
client_context *find_client_context(PEndpointRef endpoint);
void handle_close_complete(PEndpointRef endpoint, client_context *context, bool announce);
