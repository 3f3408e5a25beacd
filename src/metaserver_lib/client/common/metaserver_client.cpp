// The lobby client library.
#include "metaserver_lib/client/common/metaserver_client.h"

#include <algorithm>
#include <cstring>

#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "cseries/system_utilities.h"
#include "engine/errors/error_manager.h"
#include "networking/network_queues.h"
#include "platform/platform_sockets.h"
#include "platform/platform_time.h"
#include "uber/netmodulemanager/uber.h"

namespace
{
// Keeps one lobby connection in a single shared record and turns the server's byte stream into
// events. The endpoint callback appends raw bytes to a queue; the pump later cuts whole packets
// out of it, swaps them to host order and dispatches them, which updates the record and calls the
// user's callback. Requests go the other way: each is built in the one outgoing buffer, swapped in
// place and sent. A failure noticed while reading sets flags that the pump acts on afterwards. The
// connection must be opened first and pumped regularly, and a room can be entered after the user
// login has supplied the room key.
enum
{
	METASERVER_READ_SIZE = 512,
	// The transport's "nothing more to read".
	NO_MORE_DATA_ERROR = -4987
};

constexpr uint32_t GAME_CODE = four_cc("vorn");

struct metaserver_globals_data
{
	// Set as soon as the endpoint is made, before any login is answered; cleared when the close
	// completes or disconnect gives up waiting.
	bool connected;
	metaserver_event_callback callback;
	// Raw bytes in wire order. It may hold several packets and end in the middle of one.
	network_queue incoming_queue;
	// Holds one packet at a time; the next take_packet overwrites it, and with it whatever an
	// event's data pointer referred to.
	uint8_t *incoming_packet;
	// Shared by every request. Sending swaps it to wire order in place, so a packet has to be
	// built anew before each send.
	uint8_t *outgoing_packet;
	// Gates the update, starting, start and remove requests, which do nothing until
	// create_metaserver_game has set it.
	bool game_advertised;
	char password[METASERVER_PASSWORD_LENGTH + 1];
	char user_name[METASERVER_USER_NAME_LENGTH];
	PEndpointRef ep;
	int32_t context;
	// Outlives the user login: its player data is sent again at each room change, so later changes
	// to that data are written back here.
	metaserver_login_body login;
	int16_t description_size;
	// Set once a close has been asked for. From then on arriving data and a dying endpoint are
	// ignored, until a new connection clears it.
	bool closing;
	bool room_logged_in;
	// A lost connection still to be reported. It is set when a logged-in room is lost, and the
	// pump turns it into one event.
	bool disconnect_pending;
	// Ends the wait in change_metaserver_room early, whether the room refused the login or the
	// connection broke.
	bool room_login_failed;
	bool user_logged_in;
	// Given by the server at the user login and presented to each room server afterwards.
	uint8_t room_key[METASERVER_ROOM_KEY_SIZE];
	int16_t order_identifier;
	buddy_status_entry buddy_status[METASERVER_BUDDY_STATUS_ENTRIES];
	int16_t order_member_count;
	order_member_entry order_members[MAXIMUM_ORDER_MEMBERS];
	int32_t user_id;
	uint32_t last_send_time;
	metaserver_game_search_query search_query;
	bool stop_reading; // the dispatcher asked the reader to stop
	// The endpoint is closed by the pump, never inside the transport's own
	// call into the endpoint callback.
	bool close_requested;
};

metaserver_globals_data metaserver_globals;
// Stands apart from the globals, so the reset at the start of a new connection does not undo
// set_metaserver_clock.
metaserver_clock_procedure metaserver_clock = machine_tick_count;

// Takes up to three numbers; a format that uses fewer ignores the rest. The logged line number is
// the one in here, not the caller's, so the text alone has to tell the messages apart.
void report(const char *format, int32_t a = 0, int32_t b = 0, int32_t c = 0)
{
	char text[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(text, format, a, b, c);
	log_message(SOURCE_MODULE, __LINE__, "MS: %s", text);
}

void endpoint_callback(PEndpointRef endpoint, void *context, int16_t code, int16_t error, void *cookie);

// Works on a half-finished set of buffers too, which the failure paths of opening rely on: the
// queue is disposed of only if it has a buffer.
void free_buffers(void)
{
	if (metaserver_globals.incoming_queue.buffer) dispose_network_queue(&metaserver_globals.incoming_queue);
	dispose_and_clear_pointer(metaserver_globals.incoming_packet);
	dispose_and_clear_pointer(metaserver_globals.outgoing_packet);
}

// Describes the connection as tab-separated settings, makes a configuration from them and opens an
// active endpoint with it. The result is read from the stored endpoint, so that must be null on
// entry; the callers see to it by a reset or by disconnect.
bool create_endpoint(const char *host, uint16_t port)
{
	char text[512];
	std::snprintf(text, sizeof(text),
		"type=%d\tversion=256\tgameID=%d\tgameName=<unused>\tmode=2\tIPaddr=%s\tIPport=%d\t", int(TCP_IP_MODULE_TYPE),
		int(GAME_CODE), host, int(port));
	PConfigRef configuration = nullptr;
	OSErr error = ProtocolCreateConfig(TCP_IP_MODULE_TYPE, GAME_CODE, "", nullptr, 0, text, &configuration);
	if (error != kNMNoError)
	{
		log_message(SOURCE_MODULE, __LINE__, "MS: Err %d on ProtocolCreateConfig! (%s)", int(error), text);
		log_message(SOURCE_MODULE, __LINE__, "MS: Unable to create the config..");
		return false;
	}
	PEndpointRef endpoint = nullptr;
	error = ProtocolCreateEndpoint(configuration, endpoint_callback, &metaserver_globals, &endpoint, kOpenActive);
	if (error == kNMNoError && endpoint)
	{
		metaserver_globals.ep = endpoint;
		metaserver_globals.connected = true;
	}
	else
		report("Err %d on ProtocolCreateEndpoint!", error);
	// The configuration is needed just to create the endpoint and is disposed of on success and
	// failure alike. An error here is logged and does not change the result.
	if ((error = ProtocolDisposeConfig(configuration)) != kNMNoError) report("Err %d on ProtocolDisposeConfig!", error);
	return metaserver_globals.ep != nullptr;
}

// Sends the packet that lies in the outgoing buffer. A length of zero or less means there is
// nothing to send. If the swap refuses the packet, the error is cleared and nothing goes out, so
// callers get no sign of it.
void send_packet(int32_t length)
{
	if (length <= 0) return;
	if (!byte_swap_metaserver_packet(metaserver_globals.outgoing_packet, length, _metaserver_to_wire))
	{
		clear_error();
		return;
	}
	// Blocking: the rest of a packet the socket did not take at once would
	// otherwise be lost and break the stream.
	if (metaserver_globals.ep)
		ProtocolSend(metaserver_globals.ep, metaserver_globals.outgoing_packet, length, kNMBlocking | kNMStreamFlag);
	// Any request counts as a sign of life, so this postpones the next keep-alive.
	metaserver_globals.last_send_time = metaserver_clock();
}

// The weaker of the two guards: a buffer to build in, with or without an endpoint. Without an
// endpoint send_packet leaves out the transport call, so the request goes nowhere.
bool can_build(void)
{
	return metaserver_globals.outgoing_packet != nullptr;
}

bool guarded(void)
{
	return metaserver_globals.connected && metaserver_globals.ep && can_build();
}

// Asks the transport to close and returns; the end is reported later through kNMCloseComplete.
// Repeated calls do nothing, because closing stays set until a new connection is made.
void request_close(void)
{
	if (!metaserver_globals.ep || metaserver_globals.closing) return;
	metaserver_globals.closing = true;
	OSErr error = ProtocolCloseEndpoint(metaserver_globals.ep, false);
	if (error != kNMNoError) report("Err %d on ProtocolCloseEndpoint!", error);
}

// The connection cannot be trusted any more: a room already logged in to
// hears of it as a lost connection.
void drop_connection(void)
{
	metaserver_globals.room_login_failed = true;
	// Only a room that was logged in to counts as lost. Clearing the flag here keeps a second
	// failure from reporting the same loss again.
	if (metaserver_globals.room_logged_in)
	{
		metaserver_globals.room_logged_in = false;
		metaserver_globals.disconnect_pending = true;
	}
	metaserver_globals.close_requested = true;
	// After a framing error nothing in the queue can be matched to packet borders, so all of it is
	// thrown away.
	reset_network_queue(&metaserver_globals.incoming_queue);
}

// Closes the endpoint and blocks until the callback clears connected, or for
// METASERVER_DISCONNECT_TIMEOUT milliseconds at most. The buffers stay, because
// change_metaserver_room uses them again for its next endpoint.
void disconnect(void)
{
	metaserver_globals.room_logged_in = false;
	if (metaserver_globals.ep)
	{
		request_close();
		uint32_t start = platform_tick_count();
		while (metaserver_globals.connected && platform_tick_count() - start < METASERVER_DISCONNECT_TIMEOUT)
			platform_sleep_milliseconds(1);
	}
	// Forced even when the close never completed. With the endpoint forgotten, a late call for it
	// fails the first test in endpoint_callback and cannot touch the next connection.
	metaserver_globals.connected = false;
	metaserver_globals.ep = nullptr;
}

void read_stream(PEndpointRef endpoint)
{
	network_queue *queue = &metaserver_globals.incoming_queue;
	uint8_t buffer[METASERVER_READ_SIZE];
	for (;;)
	{
		// Only what the queue takes: the rest stays with the socket until the
		// pump has made room, so nothing of the stream is ever dropped.
		int32_t size = std::min<int32_t>(sizeof(buffer), network_queue_free(queue));
		// A full queue ends the reading. With 100 bytes free at most 100 are asked for, with 3000
		// free at most 512, the size of the local buffer.
		if (size <= 0) return;
		uint32_t flags;
		// The size goes in as the room available and comes back as the count actually read, which
		// is what gets queued.
		OSErr error = ProtocolReadStreamData(endpoint, buffer, &size, &flags);
		if (error == NO_MORE_DATA_ERROR) return;
		if (error != kNMNoError)
		{
			report("Err %d on receive packet!", error);
			return;
		}
		// The read was limited to the free space, so a refusal means the queue's own bookkeeping
		// is broken and the stream can no longer be followed.
		if (!write_network_queue(buffer, size, queue))
		{
			report("Really blew the metaserver queue: THIS SHOULD NOT HAPPEN!");
			drop_connection();
			return;
		}
	}
}

void endpoint_callback(PEndpointRef endpoint, void *, int16_t code, int16_t error, void *)
{
	// Calls for an endpoint that is not the current one, such as one disconnect gave up on, are
	// logged and change nothing.
	if (endpoint != metaserver_globals.ep)
	{
		report("SEND THIS IN: inError %d code: %d", error, code);
		return;
	}
	if (error && code != kNMStreamDataArrived && code != kNMEndpointDied)
		report("client inError %d code: %d", error, code);
	if (code != kNMReadyToSend && !metaserver_globals.connected)
		log_message(SOURCE_MODULE, __LINE__, "Got a code of %d before we were connected??", int(code));
	switch (code)
	{
	case kNMStreamDataArrived:
		// Once a close has been asked for, the rest of the stream is of no interest and is not
		// queued.
		if (!metaserver_globals.closing) read_stream(endpoint);
		break;
	// Sets the same flags as drop_connection but keeps the queue. Packets that arrived whole
	// before the end are still there for the pump, which reads them before it reports the loss.
	case kNMEndpointDied:
		if (!metaserver_globals.closing)
		{
			metaserver_globals.room_login_failed = true;
			if (metaserver_globals.room_logged_in)
			{
				metaserver_globals.room_logged_in = false;
				metaserver_globals.disconnect_pending = true;
			}
			metaserver_globals.close_requested = true;
		}
		break;
	// Clearing connected is what ends the wait in disconnect.
	case kNMCloseComplete:
		metaserver_globals.connected = false;
		metaserver_globals.ep = nullptr;
		break;
	case kNMReadyToSend: break;
	case kNMDatagramArrived: report("Got datagram data??"); break;
	case kNMConnectionWaiting:
	case kNMAcceptComplete:
	case kNMConnectionPassedOn: report("Got an accept/handoff/connect, but we are the active one. (%d)?", code); break;
	default: report("What is callback code: %d?", code); break;
	}
}

// Takes one whole packet out of the queue into the incoming buffer: its
// length, 0 when none is complete yet, -1 when the stream cannot be read on.
int32_t take_packet(void)
{
	network_queue *queue = &metaserver_globals.incoming_queue;
	int32_t used = network_queue_used(queue);
	if (used < int32_t(sizeof(packet_header))) return 0;
	uint8_t head[8];
	// The header may run over the end of the ring, so it is picked out byte by byte, and nothing
	// is consumed until the whole packet is there.
	for (int32_t i = 0; i < 8; ++i) head[i] = queue->buffer[(queue->read_index + i) % queue->size];
	uint16_t identifier = uint16_t((head[0] << 8) | head[1]);
	// The length is big-endian and counts the header: bytes 00 00 00 20 give 32, of which 24 are
	// body.
	int32_t length =
		int32_t((uint32_t(head[4]) << 24) | (uint32_t(head[5]) << 16) | (uint32_t(head[6]) << 8) | head[7]);
	// Checked before waiting for the body, since a wrong length could otherwise leave the reader
	// waiting for bytes that never come. It is also the bound on the copy into the incoming
	// buffer.
	if (identifier != PACKET_IDENTIFIER || length < 8 || length > MAXIMUM_METASERVER_PACKET_LENGTH)
	{
		report("bad packet from the server (identifier 0x%x, length %d)", identifier, length);
		return -1;
	}
	if (used < length) return 0;
	uint8_t *out = metaserver_globals.incoming_packet;
	// A packet that wraps is copied in two pieces. With a queue of 100 bytes, a read index of 90
	// and a length of 32, the first piece has 10 bytes and the second 22, and the read index
	// becomes 122 % 100 = 22. Without a wrap the second piece is empty.
	int32_t first = std::min(length, queue->size - queue->read_index);
	std::memcpy(out, queue->buffer + queue->read_index, size_t(first));
	std::memcpy(out + first, queue->buffer, size_t(length - first));
	queue->read_index = (queue->read_index + length) % queue->size;
	return length;
}

// Calls the user synchronously, in the middle of the pump. The data is null or points into the
// incoming buffer, so a handler must copy what it wants to keep. The handler may also close the
// connection, which frees that buffer.
void raise(int16_t event, const void *data, int32_t length)
{
	if (metaserver_globals.callback) metaserver_globals.callback(event, data, length, metaserver_globals.context);
}

// Reads a long of a packet already in host order. The copy avoids a misaligned access, since the
// offset need not suit the type.
int32_t body_long(const uint8_t *packet, int32_t offset)
{
	int32_t value;
	std::memcpy(&value, packet + offset, sizeof(value));
	return value;
}

int16_t body_short(const uint8_t *packet, int32_t offset)
{
	int16_t value;
	std::memcpy(&value, packet + offset, sizeof(value));
	return value;
}

// Acts on one packet in host order; false when it is not to be acted on.
bool dispatch(const uint8_t *packet)
{
	// Whatever a case stores, it stores before raising its event, so the handler finds the new
	// state. Nothing reads the packet after an event, because the handler may have freed it.
	packet_header header;
	std::memcpy(&header, packet, sizeof(header));
	int32_t length = header.length;
	switch (header.type)
	{
	case _room_list_packet:
		// Before a room login the list ends this round of reading, so the user can act on it, for
		// example by moving to a room, before later packets are handled. Inside a room the reading
		// goes on.
		if (!metaserver_globals.room_logged_in) metaserver_globals.stop_reading = true;
		raise(_metaserver_room_list_event, packet, length);
		return true;
	case _player_list_packet: raise(_metaserver_player_list_event, packet, length); return true;
	case _game_list_packet: raise(_metaserver_game_list_event, packet, length); return true;
	case _game_search_list_packet: raise(_metaserver_game_search_list_event, packet, length); return true;
	case _player_search_list_packet: raise(_metaserver_player_search_list_event, packet, length); return true;
	case _buddy_list_packet: raise(_metaserver_buddy_list_event, packet, length); return true;
	case _order_list_packet: raise(_metaserver_order_list_event, packet, length); return true;
	case _player_info_packet: raise(_metaserver_player_info_event, packet, length); return true;
	case _update_info_packet: raise(_metaserver_update_info_event, packet, length); return true;
	case _order_member_packet:
		metaserver_globals.order_member_count = int16_t(body_long(packet, 8));
		std::memcpy(metaserver_globals.order_members, packet + 12,
			size_t(metaserver_globals.order_member_count) * sizeof(order_member_entry));
		raise(_metaserver_order_member_event, packet, length);
		return true;
	case _message_packet:
	{
		int32_t code;
		const char *text;
		if (!get_message_packet(packet, &code, &text)) return false;
		switch (code)
		{
		case _user_logged_in:
			// Ends the wait in change_metaserver_room with success, and from here on a broken
			// connection is reported as a lost one.
			metaserver_globals.room_logged_in = true;
			metaserver_globals.stop_reading = true;
			raise(_metaserver_room_login_accepted_event, nullptr, 0);
			break;
		case _login_failed_bad_version: raise(_metaserver_bad_version_event, nullptr, 0); break;
		case _login_failed_games_not_allowed: raise(_metaserver_games_not_allowed_event, nullptr, 0); break;
		case _login_failed_bad_user_or_password: raise(_metaserver_bad_user_or_password_event, nullptr, 0); break;
		// These refusals, like a full room, a locked account and a shut-down service, also set the
		// failure flag, so a room change gives up at once instead of running into its timeout.
		case _user_already_logged_in:
		case _account_already_logged_in:
			metaserver_globals.room_login_failed = true;
			raise(_metaserver_already_logged_in_event, nullptr, 0);
			break;
		case _room_full:
			metaserver_globals.room_login_failed = true;
			metaserver_globals.stop_reading = true;
			raise(_metaserver_room_full_event, nullptr, 0);
			break;
		case _account_locked:
			metaserver_globals.room_login_failed = true;
			raise(_metaserver_account_locked_event, nullptr, 0);
			break;
		case _service_shut_down:
			metaserver_globals.room_login_failed = true;
			raise(_metaserver_service_shut_down_event, nullptr, 0);
			break;
		// Any other code is passed on as text, with a length that leaves out the terminator.
		default: raise(_metaserver_message_event, text, int32_t(std::strlen(text))); break;
		}
		return true;
	}
	case _data_chunk_packet: raise(_metaserver_data_chunk_event, nullptr, 0); return true;
	case _url_packet:
	{
		int32_t kind;
		const char *message, *address;
		if (!get_url_packet(packet, &kind, &message, &address)) return false;
		// The kind comes from the server and indexes the table below, so it must be in range
		// first.
		if (kind < 0 || kind >= NUMBER_OF_WEB_PAGE_KINDS)
		{
			report("What is web page kind %d?", kind);
			return false;
		}
		// Ordered by kind: kind 0 gives event 8, kind 1 gives 9 and kind 2 gives 10. A new kind
		// needs its entry at the matching place.
		static constexpr int16_t events[NUMBER_OF_WEB_PAGE_KINDS] = {
			_metaserver_web_page_instead_event, _metaserver_web_page_at_exit_event, _metaserver_web_page_notice_event};
		// A page instead of the lobby is answered before the log-in goes on.
		if (kind == _web_page_instead_of_lobby) metaserver_globals.stop_reading = true;
		raise(events[kind], packet, length);
		return true;
	}
	case _set_player_data_from_metaserver_packet:
	{
		player_list_entry entry;
		const uint8_t *data;
		int16_t data_length;
		if (!get_set_player_data_entry(packet, &entry, &data, &data_length)) return false;
		// The server's version replaces the stored one, so the next room change sends this data.
		std::memcpy(metaserver_globals.login.player_data, data, size_t(data_length));
		metaserver_globals.login.player_data_size = data_length;
		raise(_metaserver_set_player_data_event, packet, length);
		return true;
	}
	case _room_login_successful_packet: raise(_metaserver_room_login_event, packet + 8, length - 8); return true;
	case _server_text_packet:
	{
		const char *text;
		if (!get_server_text(packet, &text)) return false;
		// The length is given as 0, so the handler has to go by the text's terminator.
		raise(_metaserver_server_text_event, text, 0);
		return true;
	}
	case _version_request_packet: raise(_metaserver_version_request_event, nullptr, 0); return true;
	case _buddy_status_packet:
		std::memcpy(metaserver_globals.buddy_status, packet + 8, sizeof(metaserver_globals.buddy_status));
		raise(_metaserver_buddy_status_event, packet + 8, length - 8);
		return true;
	case _user_server_packet_21: raise(_metaserver_user_packet_event, packet + 8, length - 8); return true;
	case _data_packet: raise(_metaserver_room_data_event, packet + 8, length - 8); return true;
	// Sixteen bytes are skipped, the header and eight more, so a packet of 40 bytes hands over 24.
	case _directed_data_packet: raise(_metaserver_directed_data_event, packet + 16, length - 16); return true;
	case _password_challenge_packet:
	{
		// The type sits at offset 8 and the challenge at 10; a packet too short for both is not
		// answered, as the reply would be computed from bytes beyond its end.
		if (length < 10 + METASERVER_CHALLENGE_SIZE) return false;
		uint8_t reply[METASERVER_CHALLENGE_SIZE];
		int16_t type = body_short(packet, 8);
		if (type == _plain_password_authentication)
			log_message(SOURCE_MODULE, __LINE__, "MS: the lobby asks for the password as it stands");
		build_metaserver_password_reply(metaserver_globals.password, packet + 10, reply, type);
		send_packet(build_password_response_packet(metaserver_globals.outgoing_packet, reply));
		return true;
	}
	// Raises no event; the user learns of the login through metaserver_user_logged_in. The key
	// kept here is what makes change_metaserver_room possible.
	case _user_successful_login_packet:
		metaserver_globals.user_id = body_long(packet, 8);
		metaserver_globals.order_identifier = body_short(packet, 12);
		std::memcpy(metaserver_globals.room_key, packet + 16, METASERVER_ROOM_KEY_SIZE);
		metaserver_globals.user_logged_in = true;
		return true;
	case _keepalive_packet:
		send_packet(build_empty_packet(metaserver_globals.outgoing_packet, _keepalive_packet));
		return true;
	case _login_packet:
	case _logout_packet_102:
	case _data_chunk_request_packet:
	case _enter_lobby_packet: report("Client got a server packet?? Type: %d", header.type); return false;
	default: report("Client got a packet of type: %d??", header.type); return false;
	}
}

void read_packets(void)
{
	metaserver_globals.stop_reading = false;
	// Tested again on every turn, because a handler called by dispatch may have closed the
	// connection and freed the buffer.
	while (metaserver_globals.incoming_packet && !metaserver_globals.stop_reading)
	{
		int32_t taken = take_packet();
		if (taken == 0) return;
		if (taken < 0)
		{
			// With a wrong identifier or length there is no telling where the next packet starts,
			// so the stream is given up.
			drop_connection();
			return;
		}
		uint8_t *packet = metaserver_globals.incoming_packet;
		if (!byte_swap_metaserver_packet(packet, taken, _metaserver_to_host))
		{
			clear_error();
			report("refused a damaged packet from the server");
			drop_connection();
			return;
		}
		// An unhandled packet is logged and skipped; its length was sound, so the stream is still
		// in step. The packet can still be read here because dispatch returns false only on paths
		// that raised no event.
		if (!dispatch(packet))
		{
			packet_header header;
			std::memcpy(&header, packet, sizeof(header));
			report("Unhandled Header %x Length: 0x%x Type: %d", header.packet_identifier, header.length, header.type);
		}
	}
}
}

bool open_metaserver_connection(
	const char *host, metaserver_event_callback callback, const login_data *login, int32_t context)
{
	set_debug_output(true);
	// Must come before the reset, which would otherwise lose the old endpoint and buffers without
	// releasing them.
	if (metaserver_globals.ep || metaserver_globals.incoming_packet) close_metaserver_connection();
	metaserver_globals = {};
	metaserver_login_body &body = metaserver_globals.login;
	bounded_sprintf(body.game_identifier, "%s", login->game_identifier ? login->game_identifier : "");
	bounded_sprintf(body.build_date, "%s", login->build_date ? login->build_date : "");
	bounded_sprintf(body.build_time, "%s", login->build_time ? login->build_time : "");
	bounded_sprintf(body.user_name, "%s", login->user_name ? login->user_name : "");
	bounded_sprintf(metaserver_globals.user_name, "%s", body.user_name);
	bounded_sprintf(metaserver_globals.password, "%s", login->password ? login->password : "");
	// Only the lowest bit is passed on: flags of 3 are sent as 1.
	body.flags = login->flags & 1;
	metaserver_globals.description_size = login->description_size;
	vassert(login->player_data_size >= 0 && login->player_data_size <= MAXIMUM_METASERVER_PLAYER_DATA_SIZE,
		"login_data->player_data_size>=0 && login_data->player_data_size<=MAXIMUM_METASERVER_PLAYER_DATA_SIZE");
	if (login->player_data_size) std::memcpy(body.player_data, login->player_data, size_t(login->player_data_size));
	body.player_data_size = login->player_data_size;
	body.version = login->version;
	// Stands in until the server names the user's number at the login.
	metaserver_globals.user_id = login->remembered_user_id;
	body.remembered_user_id = login->remembered_user_id;
	body.one = 1;
	body.language_code = login->language_code;
	metaserver_globals.context = context;

	char name[METASERVER_HOST_NAME_LENGTH];
	uint16_t port;
	if (!parse_metaserver_host(host, name, &port))
	{
		report("no lobby host to connect to");
		return false;
	}
	// Queue and buffers come before the endpoint, since the callback writes to the queue as soon
	// as data arrives.
	if (!new_network_queue("ms incoming", &metaserver_globals.incoming_queue, METASERVER_PACKET_BUFFER_SIZE))
		return false;
	std::memset(metaserver_globals.incoming_queue.buffer, 0xFE, METASERVER_PACKET_BUFFER_SIZE);
	metaserver_globals.incoming_packet =
		static_cast<uint8_t *>(new_checked_pointer_here(METASERVER_PACKET_BUFFER_SIZE));
	metaserver_globals.outgoing_packet =
		static_cast<uint8_t *>(new_checked_pointer_here(METASERVER_PACKET_BUFFER_SIZE));
	if (!metaserver_globals.incoming_packet || !metaserver_globals.outgoing_packet)
	{
		free_buffers();
		return false;
	}
	metaserver_globals.closing = false;
	metaserver_globals.callback = callback;
	if (!create_endpoint(name, port))
	{
		free_buffers();
		return false;
	}
	// True means the login was handed over, not that it was accepted; the answer comes through the
	// pump.
	send_packet(build_login_packet(metaserver_globals.outgoing_packet, &body));
	return true;
}

void close_metaserver_connection(void)
{
	// The endpoint goes first, so that no callback can find the buffers already freed.
	disconnect();
	free_buffers();
	std::memset(metaserver_globals.password, 0, sizeof(metaserver_globals.password));
	metaserver_globals.user_logged_in = false;
	metaserver_globals.room_login_failed = false;
	metaserver_globals.disconnect_pending = false;
}

void idle_metaserver_client(void)
{
	// Socket events are the window messages of this platform: every socket's
	// waiting events are delivered, the lobby's among them.
	platform_dispatch_socket_events(0);
	// There is no queue buffer before the first opening, and the pump may be called then too.
	if (metaserver_globals.incoming_queue.buffer && !network_queue_empty(&metaserver_globals.incoming_queue))
		read_packets();
	if (metaserver_globals.close_requested)
	{
		// The close waits until the packets have been read, because it runs outside the
		// transport's callback and closing makes later data ignored.
		metaserver_globals.close_requested = false;
		request_close();
	}
	if (metaserver_globals.disconnect_pending)
	{
		// Cleared before the event, so a handler that pumps again does not get the loss a second
		// time.
		metaserver_globals.disconnect_pending = false;
		raise(_metaserver_connection_lost_event, nullptr, 0);
	}
}

bool change_metaserver_room(int32_t address, int16_t port)
{
	// The room login needs the key from the user login, and the buffers must still exist.
	if (!metaserver_globals.user_logged_in || !can_build()) return false;
	disconnect();
	// Bytes of the old server, perhaps half a packet, must not run into the new server's stream.
	reset_network_queue(&metaserver_globals.incoming_queue);
	std::memset(metaserver_globals.incoming_queue.buffer, 0xFE, size_t(metaserver_globals.incoming_queue.size));
	char text[16];
	metaserver_address_text(address, text);
	// disconnect left this set if it closed an endpoint. Still set, it would make the callback
	// ignore everything the new endpoint receives. A close request meant for the old endpoint is
	// dropped for a like reason: the pump would carry it out on the new one.
	metaserver_globals.closing = false;
	metaserver_globals.close_requested = false;
	// The cast restores ports above 32767, which are negative in the signed parameter: -20536
	// becomes 45000.
	if (!create_endpoint(text, uint16_t(port))) return false;
	metaserver_globals.disconnect_pending = false;
	metaserver_globals.room_logged_in = false;
	metaserver_globals.room_login_failed = false;
	send_packet(build_room_login_packet(
		metaserver_globals.outgoing_packet, metaserver_globals.room_key, metaserver_globals.user_name));
	send_packet(build_set_player_data_packet(metaserver_globals.outgoing_packet, metaserver_globals.login.player_data,
		metaserver_globals.login.player_data_size));
	uint32_t start = platform_tick_count();
	// Pumps until the room accepts or refuses, the endpoint goes away or the time runs out. The
	// user's callback runs during this wait, before the function has returned. After a timeout the
	// result is false, but the new endpoint stays open.
	while (metaserver_globals.ep && !metaserver_globals.room_logged_in && !metaserver_globals.room_login_failed &&
		platform_tick_count() - start <= METASERVER_ROOM_LOGIN_TIMEOUT)
	{
		idle_metaserver_client();
		if (!metaserver_globals.room_logged_in && !metaserver_globals.room_login_failed)
			platform_dispatch_socket_events(1);
	}
	return metaserver_globals.room_logged_in;
}

bool metaserver_client_connected(void)
{
	return metaserver_globals.connected;
}

bool metaserver_room_logged_in(void)
{
	return metaserver_globals.room_logged_in;
}

bool metaserver_user_logged_in(void)
{
	return metaserver_globals.user_logged_in;
}

void send_metaserver_enter_lobby(void)
{
	if (guarded()) send_packet(build_empty_packet(metaserver_globals.outgoing_packet, _enter_lobby_packet));
}

void send_metaserver_room_data(const void *data, int32_t length)
{
	if (guarded()) send_packet(build_data_packet(metaserver_globals.outgoing_packet, data, length));
}

void send_metaserver_directed_data(int32_t player_id, int32_t value, const void *data, int32_t length)
{
	if (guarded())
		send_packet(build_directed_data_packet(metaserver_globals.outgoing_packet, player_id, value, data, length));
}

void create_metaserver_game(int16_t port, int16_t flag, const void *game_data, int32_t length)
{
	if (!guarded()) return;
	send_packet(build_create_game_packet(metaserver_globals.outgoing_packet, port, flag, game_data, length));
	// Set after the attempt to send, whether or not the packet got through.
	metaserver_globals.game_advertised = true;
}

void update_metaserver_game(int16_t port, int16_t flag, const void *game_data, int32_t length)
{
	if (guarded() && metaserver_globals.game_advertised)
		send_packet(build_create_game_packet(metaserver_globals.outgoing_packet, port, flag, game_data, length));
}

void send_metaserver_game_starting(void)
{
	if (guarded() && metaserver_globals.game_advertised)
		send_packet(build_empty_packet(metaserver_globals.outgoing_packet, _game_starting_packet));
}

void remove_metaserver_game(void)
{
	if (!guarded() || !metaserver_globals.game_advertised) return;
	send_packet(build_empty_packet(metaserver_globals.outgoing_packet, _remove_game_packet));
	// Cleared last, so a second call sends nothing.
	metaserver_globals.game_advertised = false;
}

bool metaserver_game_advertised(void)
{
	return metaserver_globals.game_advertised;
}

void send_metaserver_start_game(int32_t time_limit)
{
	if (guarded() && metaserver_globals.game_advertised)
		send_packet(build_start_game_packet(metaserver_globals.outgoing_packet, time_limit));
}

void send_metaserver_player_search(const char *name)
{
	vassert(name, "string");
	if (can_build()) send_packet(build_player_search_packet(metaserver_globals.outgoing_packet, name));
}

void send_metaserver_buddy_list_update(int32_t player_id, int32_t value)
{
	if (can_build()) send_packet(build_buddy_list_update_packet(metaserver_globals.outgoing_packet, player_id, value));
}

void request_metaserver_buddy_list(void)
{
	if (can_build()) send_packet(build_empty_packet(metaserver_globals.outgoing_packet, _buddy_list_request_packet));
}

void request_metaserver_order_list(void)
{
	if (can_build()) send_packet(build_empty_packet(metaserver_globals.outgoing_packet, _order_list_request_packet));
}

void request_metaserver_player_info(int32_t player_id)
{
	if (can_build()) send_packet(build_player_info_request_packet(metaserver_globals.outgoing_packet, player_id));
}

void send_metaserver_player_information(const char *const texts[4])
{
	if (can_build()) send_packet(build_update_player_information_packet(metaserver_globals.outgoing_packet, texts));
}

// Stores the query even when it cannot be sent now, so that
// send_stored_metaserver_game_search_query can send it once there is a connection.
void set_metaserver_game_search_query(const metaserver_game_search_query *query)
{
	metaserver_globals.search_query = *query;
	send_stored_metaserver_game_search_query();
}

void send_stored_metaserver_game_search_query(void)
{
	const metaserver_game_search_query &query = metaserver_globals.search_query;
	if (!guarded() || !metaserver_search_query_asks(&query)) return;
	// The places matter, not the names: the fourth filter goes before the third, and the fifth
	// fills the last two.
	int16_t shorts[8] = {query.first, query.game_type, query.first_filter, query.second_filter, query.fourth_filter,
		query.third_filter, query.fifth_filter, query.fifth_filter};
	send_packet(build_gs_query_packet(metaserver_globals.outgoing_packet, shorts, query.game_name, query.map_name));
}

void send_metaserver_dynamic_list(int32_t game_value, const int32_t *user_ids, int32_t count)
{
	// A count outside 0 to 64 drops the whole request; the list is not cut short, so 65 ids send
	// nothing.
	if (guarded() && count >= 0 && count <= 64)
		send_packet(build_dynamic_list_packet(metaserver_globals.outgoing_packet, game_value, user_ids, count));
}

void send_metaserver_game_score(int32_t game_value, const void *post_game_result)
{
	if (guarded())
		send_packet(build_game_score_packet(metaserver_globals.outgoing_packet, game_value, post_game_result));
}

void send_metaserver_player_data(const void *data, int32_t length)
{
	if (!guarded()) return;
	assertion(length >= 0 && length <= MAXIMUM_METASERVER_PLAYER_DATA_SIZE);
	// Kept for the next room change. The move allows the caller to pass the stored data itself,
	// where source and target overlap.
	std::memmove(metaserver_globals.login.player_data, data, size_t(length));
	metaserver_globals.login.player_data_size = int16_t(length);
	send_packet(build_set_player_data_packet(metaserver_globals.outgoing_packet, data, length));
}

void send_metaserver_player_mode(bool in_game)
{
	if (!guarded()) return;
	if (!in_game)
	{
		// What the room said while the player was away is out of date.
		while (take_packet() > 0)
		{
		}
	}
	send_packet(build_player_mode_packet(metaserver_globals.outgoing_packet, in_game));
}

void send_metaserver_version_control(int32_t program_version, int32_t patch_number)
{
	// The two numbers are passed in the opposite order to this function's own; both have the same
	// type, so a mix-up would compile.
	if (guarded())
		send_packet(build_version_control_packet(metaserver_globals.outgoing_packet, patch_number, program_version));
}

void keep_metaserver_client_alive(void)
{
	// The unsigned difference survives a wrap of the tick count: from 4294967200 to 180000 it is
	// 180096, just over the interval, so a keep-alive goes out.
	if (guarded() && metaserver_clock() - metaserver_globals.last_send_time > METASERVER_KEEP_ALIVE_INTERVAL)
		send_packet(build_empty_packet(metaserver_globals.outgoing_packet, _keepalive_packet));
}

int32_t get_metaserver_user_id(void)
{
	return metaserver_globals.user_id;
}

int16_t get_metaserver_order_identifier(void)
{
	return metaserver_globals.order_identifier;
}

// Gives 0 for a player the table does not list, which cannot be told from a listed player whose
// state is 0.
uint8_t get_metaserver_buddy_state(int32_t player_id)
{
	for (const buddy_status_entry &entry : metaserver_globals.buddy_status)
		if (entry.player_id == player_id) return entry.state;
	return 0;
}

// Points into the shared record, so the contents change with the next buddy status packet and are
// cleared when a connection is opened.
const buddy_status_entry *get_metaserver_buddy_status(void)
{
	return metaserver_globals.buddy_status;
}

int16_t get_metaserver_order_member_count(void)
{
	return metaserver_globals.order_member_count;
}

const order_member_entry *get_metaserver_order_members(void)
{
	return metaserver_globals.order_members;
}

// Null brings back the machine's tick count. The time of the last send is not converted, so a
// change during a connection shifts the next keep-alive.
void set_metaserver_clock(metaserver_clock_procedure clock)
{
	metaserver_clock = clock ? clock : machine_tick_count;
}
