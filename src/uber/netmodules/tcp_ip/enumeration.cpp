// LAN game enumeration: the joining side broadcasts a request every 500 ms
// on its configuration's port and keeps the games that answer; a host answers
// requests that reach its endpoint's datagram socket.
#include <cstring>

#include "cseries/memory.h"
#include "cseries/system_utilities.h"
#include "uber/netmodules/tcp_ip/module.h"

namespace
{
constexpr uint32_t kReplyFlag = 0xAFBFCFDF;
constexpr uint8_t REQUEST_PATTERN[4] = {0xFA, 0xFB, 0xFC, 0xFD};
constexpr uint32_t REQUEST_INTERVAL_MILLISECONDS = 500;
constexpr uint32_t GAME_EXPIRY_MILLISECONDS = 2000;

tcp_ip_config *checked_config(module_config configuration)
{
	tcp_ip_config *record = static_cast<tcp_ip_config *>(configuration);
	vassert(record && record->cookie == config_cookie, "inConfig->cookie==config_cookie");
	return record;
}

// The whole datagram must be the four-byte pattern repeated, at exactly the request size, so that
// ordinary game data is not taken for a request.
bool is_request(const uint8_t *bytes, int32_t length)
{
	if (length != ENUMERATION_REQUEST_SIZE) return false;
	for (int32_t i = 0; i < length; ++i)
		if (bytes[i] != REQUEST_PATTERN[i % 4]) return false;
	return true;
}

// Writes the high byte first whatever the machine's own order; get_long is its inverse.
void put_long(uint8_t *at, uint32_t value)
{
	at[0] = uint8_t(value >> 24), at[1] = uint8_t(value >> 16), at[2] = uint8_t(value >> 8), at[3] = uint8_t(value);
}

uint32_t get_long(const uint8_t *at)
{
	return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | at[3];
}

// Drains the enumeration socket until a receive fails, normally because nothing is waiting.
// Accepted replies are only queued here; merge_replies decides which are new.
void receive_replies(tcp_ip_config *configuration, uint32_t now)
{
	// The configuration's text field doubles as the receive buffer, so whatever it held is
	// overwritten by the first datagram.
	uint8_t *buffer = reinterpret_cast<uint8_t *>(configuration->text);
	for (;;)
	{
		uint32_t address;
		uint16_t port;
		int error;
		int32_t length = platform_socket_receive_from(
			configuration->enumeration_socket, buffer, CONFIG_TEXT_SIZE, false, &address, &port, &error);
		if (length < 0)
		{
			if (!platform_socket_error_would_block(error)) report_socket_error("RecvFrom for enumeration", error);
			return;
		}
		if (length < 4 || get_long(buffer) != kReplyFlag)
		{
			print_debug_message("Got a response packet with a size of %d but a response code of: 0x%x", int(length),
				length >= 4 ? unsigned(get_long(buffer)) : 0u);
			continue;
		}
		// A reply too short for its header is no reply.
		if (length < ENUMERATION_REPLY_HEADER_SIZE) continue;
		// Replies for another game, or beyond the queue's room, are read and dropped. The loop
		// goes on so that they do not stay in the socket until the next poll.
		if (get_long(buffer + 4) != configuration->game_id ||
			configuration->pending_reply_count >= MAXIMUM_PENDING_REPLIES)
			continue;
		enumerated_game &game = configuration->pending_replies[configuration->pending_reply_count++];
		game = {};
		game.host = address; // the sender's address and port replace the reply's own
		game.port = port;
		game.flags = _enumerated_game_not_reported;
		game.last_heard = now;
		std::memcpy(game.name, buffer + 20, GAME_NAME_SIZE - 1);
		game.name[GAME_NAME_SIZE - 1] = 0;
	}
}

// Moves the queued replies into the games list, matched by host and port. The first pass refreshes
// the games already listed and counts the rest; the second appends those to a larger copy of the
// list.
void merge_replies(tcp_ip_config *configuration)
{
	int16_t unmarked = 0;
	for (int16_t r = 0; r < configuration->pending_reply_count; ++r)
	{
		enumerated_game &reply = configuration->pending_replies[r];
		for (int16_t g = 0; g < configuration->game_count; ++g)
		{
			enumerated_game &game = configuration->games[g];
			if (game.host == reply.host && game.port == reply.port)
			{
				game.last_heard = reply.last_heard;
				reply.flags = _enumerated_game_heard_again;
				break;
			}
		}
		if (reply.flags != _enumerated_game_heard_again) ++unmarked;
	}
	// The count is an upper bound, because two replies from one new game both add to it. With 2
	// games listed and 3 replies, one heard again and two from the same new host, room is made for
	// 4 and the list ends with 3.
	if (unmarked)
	{
		size_t size = sizeof(enumerated_game) * size_t(configuration->game_count + unmarked);
		enumerated_game *games = static_cast<enumerated_game *>(new_pointer(size));
		// When memory runs out the old list stays in use and the new replies are lost, but a host
		// that answers a later request gets another chance.
		if (games)
		{
			if (configuration->game_count)
				std::memcpy(games, configuration->games, sizeof(enumerated_game) * size_t(configuration->game_count));
			for (int16_t r = 0; r < configuration->pending_reply_count; ++r)
			{
				const enumerated_game &reply = configuration->pending_replies[r];
				// Two replies of one new game between polls are one game.
				bool known = reply.flags == _enumerated_game_heard_again;
				for (int16_t g = 0; g < configuration->game_count && !known; ++g)
					known = games[g].host == reply.host && games[g].port == reply.port;
				// The copied reply still carries the not-reported flag, which is what makes
				// report_games announce it.
				if (!known) games[configuration->game_count++] = reply;
			}
			dispose_pointer(configuration->games);
			configuration->games = games;
		}
	}
	configuration->pending_reply_count = 0;
}

// Tells the callback of additions and expiries. The item's name points into the games list, so it
// holds only until that list changes.
void report_games(tcp_ip_config *configuration, uint32_t now)
{
	for (int16_t g = 0; g < configuration->game_count;)
	{
		enumerated_game &game = configuration->games[g];
		enumeration_item item = {int32_t(game.host), game.name};
		// Tested before the expiry, so that a game is added before it can be deleted.
		if (game.flags & _enumerated_game_not_reported)
		{
			game.flags &= ~_enumerated_game_not_reported;
			// The index moves on only when the entry stays. After a deletion the next game has
			// slid into this slot and must be looked at too.
			configuration->callback(configuration->user_data, kNMEnumAdd, &item);
			++g;
		}
		else if (now - game.last_heard > GAME_EXPIRY_MILLISECONDS)
		{
			configuration->callback(configuration->user_data, kNMEnumDelete, &item);
			// The entries close up only after the callback, because the item still points at this
			// one's name.
			std::memmove(&configuration->games[g], &configuration->games[g + 1],
				sizeof(enumerated_game) * size_t(configuration->game_count - g - 1));
			--configuration->game_count;
		}
		else
			++g;
	}
}

void send_request(tcp_ip_config *configuration, uint32_t now)
{
	// A last time of 0 means that no request has gone out, so the first poll sends at once. After
	// a request at 1000, a poll at 1500 still waits and one at 1501 sends.
	if (configuration->last_request_time && now - configuration->last_request_time <= REQUEST_INTERVAL_MILLISECONDS)
		return;
	uint8_t request[ENUMERATION_REQUEST_SIZE];
	for (int32_t i = 0; i < ENUMERATION_REQUEST_SIZE; ++i) request[i] = REQUEST_PATTERN[i % 4];
	assertion(configuration->enumeration_socket != PLATFORM_INVALID_SOCKET);
	int error;
	int32_t sent = platform_socket_send_to(configuration->enumeration_socket, request, ENUMERATION_REQUEST_SIZE,
		PLATFORM_BROADCAST_ADDRESS, configuration->port, &error);
	if (sent < 0)
		report_socket_error("SendTo", error);
	else
		vwarn(sent == ENUMERATION_REQUEST_SIZE, "bytes_sent==packet_length");
	// A tick count of 0 is stored as 1 to keep it apart from the 0 that means nothing sent yet.
	// The time is kept even when the send failed, which holds retries to the same interval.
	configuration->last_request_time = now ? now : 1;
}
}

// Opens the broadcast socket and marks the configuration as enumerating; no request leaves until
// poll_enumeration runs. The configuration is changed only once the socket is bound, so a failed
// start can be tried again.
OSErr start_enumeration(module_config module_configuration, NMEnumerationCallback callback, void *user_data, bool)
{
	tcp_ip_config *configuration = checked_config(module_configuration);
	if (configuration->enumerating) return kNMAlreadyEnumeratingErr;
	// These hold on a configuration that was never enumerated or was ended by end_enumeration,
	// which resets the same fields.
	vassert(!configuration->callback, "!inConfig->callback");
	vassert(!configuration->games, "!inConfig->games");
	vassert(!configuration->game_count, "!inConfig->game_count");
	vassert(callback, "inCallback");
	assertion(configuration->enumeration_socket == PLATFORM_INVALID_SOCKET);
	int error;
	platform_socket socket = platform_socket_create(_platform_datagram_socket, &error);
	if (socket == PLATFORM_INVALID_SOCKET)
	{
		report_socket_error("Creating Socket", error);
		return kNMEnumerationSocketErr;
	}
	// Port 0 lets the system choose a free port; hosts answer to whatever address and port the
	// request came from.
	if ((error = platform_socket_bind(socket, PLATFORM_ANY_ADDRESS, 0)))
	{
		report_socket_error("Bind Socket", error);
		platform_socket_close(socket);
		return kNMEnumerationSocketErr;
	}
	// A failure here is only reported, and the enumeration goes on.
	if ((error = platform_socket_set_broadcast(socket))) report_socket_error("setsockopt for broadcast", error);
	configuration->enumeration_socket = socket;
	configuration->callback = callback;
	configuration->user_data = user_data;
	configuration->enumerating = true;
	configuration->last_request_time = 0;
	configuration->pending_reply_count = 0;
	// Called last, when the configuration is complete, so the receiver empties its list before any
	// game is added.
	callback(user_data, kNMEnumClear, nullptr);
	return kNMNoError;
}

OSErr poll_enumeration(module_config module_configuration)
{
	tcp_ip_config *configuration = checked_config(module_configuration);
	if (!configuration->enumerating) return kNMNotEnumeratingErr;
	// One time serves the whole poll. Replies are taken in before games are reported, so that a
	// game which has just answered is refreshed before its age is judged.
	uint32_t now = machine_tick_count();
	receive_replies(configuration, now);
	merge_replies(configuration);
	report_games(configuration, now);
	send_request(configuration, now);
	return kNMNoError;
}

// Frees the list and forgets the callback without reporting deletions. The fields are reset even
// if closing the socket fails, so a new enumeration can start after an error.
OSErr end_enumeration(module_config module_configuration)
{
	tcp_ip_config *configuration = checked_config(module_configuration);
	if (!configuration->enumerating) return kNMNotEnumeratingErr;
	dispose_pointer(configuration->games);
	configuration->games = nullptr;
	configuration->game_count = 0;
	configuration->callback = nullptr;
	configuration->enumerating = false;
	assertion(configuration->enumeration_socket != PLATFORM_INVALID_SOCKET);
	int error = platform_socket_close(configuration->enumeration_socket);
	configuration->enumeration_socket = PLATFORM_INVALID_SOCKET;
	if (error)
	{
		report_socket_error("Closesocet on Enumeration", error);
		return OSErr(error);
	}
	return kNMNoError;
}

// Copies the chosen game's address into the configuration for the next open. It must come before
// end_enumeration, which frees the list. The id is the host address that report_games put in the
// item.
OSErr choose_enumerated_game(module_config module_configuration, int32_t item_id)
{
	tcp_ip_config *configuration = checked_config(module_configuration);
	if (!configuration->enumerating) return kNMNotEnumeratingErr;
	for (int16_t g = 0; g < configuration->game_count; ++g)
		if (int32_t(configuration->games[g].host) == item_id)
		{
			configuration->host = configuration->games[g].host;
			configuration->port = configuration->games[g].port;
			// An active open resolves this text when it is not empty and would overwrite the host
			// just chosen.
			configuration->IPaddr[0] = 0;
			return kNMNoError;
		}
	return kNMBadConfigErr;
}

// Returns true when the waiting datagram was a request and has been consumed, and false when it is
// left in the socket for the game to read.
bool handle_enumeration_request(tcp_ip_endpoint *endpoint)
{
	platform_socket socket = endpoint->socket[_datagram_socket];
	int error;
	int32_t waiting = platform_socket_bytes_waiting(socket, &error);
	if (waiting < 0) report_socket_error("ioctlsocket", error);
	if (waiting != ENUMERATION_REQUEST_SIZE) return false;
	uint8_t request[ENUMERATION_REQUEST_SIZE];
	// Peeks first: a datagram of the same size may be game data and must then stay readable.
	int32_t peeked = platform_socket_receive_from(socket, request, sizeof(request), true, nullptr, nullptr, &error);
	if (peeked != ENUMERATION_REQUEST_SIZE)
	{
		report_socket_error("Reading the rest of it", error);
		return false;
	}
	if (!is_request(request, peeked)) return false;
	uint32_t address = 0;
	uint16_t port = 0;
	// The second read removes the request from the socket and yields the sender's address, which
	// the peek did not ask for.
	platform_socket_receive_from(socket, request, sizeof(request), false, &address, &port, &error);
	// While answering is off the request is still consumed and true returned, so it never reaches
	// the game as data.
	if (answering_enumeration())
	{
		uint8_t reply[ENUMERATION_REPLY_HEADER_SIZE] = {};
		put_long(reply, kReplyFlag);
		put_long(reply + 4, endpoint->game_id);
		put_long(reply + 8, uint32_t(endpoint->version));
		put_long(reply + 12, endpoint->local_address);
		// High byte first, like the longs: port 1025 is sent as 4, 1. The two bytes after it stay
		// zero and the name starts at 20.
		reply[16] = uint8_t(endpoint->local_port >> 8), reply[17] = uint8_t(endpoint->local_port);
		std::memcpy(reply + 20, endpoint->name, GAME_NAME_SIZE - 1);
		put_long(reply + 52, 0);
		int32_t sent = platform_socket_send_to(socket, reply, sizeof(reply), address, port, &error);
		if (sent < 0)
			report_socket_error("Sendto on enum response", error);
		else
			vwarn(sent == int32_t(sizeof(reply)), "result==bytes_to_send");
	}
	return true;
}
