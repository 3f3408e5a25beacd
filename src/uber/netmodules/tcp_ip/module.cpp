// The TCP/IP module's endpoints: opening (with the wait for the connection),
// accepting, rejecting and closing, sending and receiving, and `NetCallback`,
// which turns socket events into the manager's event codes.
#include "uber/netmodules/tcp_ip/module.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netdb.h>

#include "cseries/memory.h"
#include "cseries/system_utilities.h"
#include "platform/platform_time.h"

namespace
{
struct tcp_ip_module_globals
{
	bool initialized;
	bool answering_enumeration = true;
};
tcp_ip_module_globals tcp_ip_module;

// Indexed by get_module_string, so the order must follow the string indices.
const char *const module_strings[NUMBER_OF_MODULE_STRINGS] = {
	"TCP/IP (Internet)", "Internet and local network play", "127.0.0.1"};

// Halts unless the record carries the cookie that make_endpoint sets. close_endpoint overwrites it
// before freeing, which helps to expose a stale handle. A null endpoint is reported with a cookie
// of 0.
void assert_endpoint(const tcp_ip_endpoint *endpoint)
{
	if (endpoint && endpoint->cookie == ENDPOINT_COOKIE) return;
	char reason[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(reason, "ep: 0x%llx cookie: 0x%x != 0x%x", (unsigned long long)(uintptr_t)endpoint,
		endpoint ? unsigned(endpoint->cookie) : 0u, unsigned(ENDPOINT_COOKIE));
	vhalt(reason);
}

void assert_config(const tcp_ip_config *configuration)
{
	vassert(configuration && configuration->cookie == config_cookie, "inConfig->cookie==config_cookie");
}

const char *event_name(uint16_t event)
{
	switch (event)
	{
	case _socket_read_event: return "FD_READ";
	case _socket_write_event: return "FD_WRITE";
	case _socket_out_of_band_event: return "FD_OOB";
	case _socket_accept_event: return "FD_ACCEPT";
	case _socket_connect_event: return "FD_CONNECT";
	case _socket_close_event: return "FD_CLOSE";
	default: return "< unknown >";
	}
}

// Passes an event that involves no second endpoint to the callback given at open or accept.
void report(tcp_ip_endpoint *endpoint, int16_t code, int16_t error)
{
	assertion(endpoint && endpoint->callback);
	endpoint->callback(endpoint, endpoint->callback_cookie, code, error, nullptr);
}

void NetCallback(platform_socket socket, uint16_t event, int error, void *context);

// Sends this side's datagram port over the stream: 2 bytes, network order.
void send_datagram_port(tcp_ip_endpoint *endpoint)
{
	uint16_t port = 0;
	platform_socket_local_name(endpoint->socket[_datagram_socket], nullptr, &port);
	// Port 5000 is 0x1388 and goes out as 0x13, 0x88. Both sides send theirs, one on its connect
	// event and the other in accept_connection, and receive_datagram_port reads it at the far end.
	uint8_t bytes[2] = {uint8_t(port >> 8), uint8_t(port)};
	int error;
	if (platform_socket_send(endpoint->socket[_stream_socket], bytes, 2, &error) != 2)
		report_socket_error("dynamic port- send", error);
}

// The first stream data while the peer's datagram port is expected.
void receive_datagram_port(tcp_ip_endpoint *endpoint)
{
	// Cleared before the read, so whatever its outcome the next stream data is treated as the
	// game's own.
	endpoint->expecting_port = false;
	uint8_t bytes[2];
	int error;
	if (platform_socket_receive(endpoint->socket[_stream_socket], bytes, 2, false, &error) != 2)
	{
		report_socket_error("dynamic port- receive data", error);
		return;
	}
	uint32_t address = 0;
	// Only the port travels in the message; the address is taken from the stream's peer.
	platform_socket_peer_name(endpoint->socket[_stream_socket], &address, nullptr);
	uint16_t port = uint16_t((bytes[0] << 8) | bytes[1]);
	// Points the datagram socket at the port the peer really uses. On the accepting side it was
	// first connected to the client's stream port, merely as a starting value.
	if (int failure = platform_socket_connect(endpoint->socket[_datagram_socket], address, port))
	{
		report_socket_error("dynamic port- didn't connect", failure);
		return;
	}
	endpoint->ready_bits |= _stream_socket_bit;
}

// Declared early because make_endpoint and wait_for_connection close the endpoints they give up
// on.
OSErr close_endpoint(module_endpoint module, bool orderly);

// Creates one socket of an endpoint (the steps of the Part, with the
// platform's event selection in place of the window's).
OSErr create_socket(tcp_ip_endpoint *endpoint, int kind, uint32_t host, uint16_t port, bool active, uint16_t local_port)
{
	int error;
	platform_socket socket = platform_socket_create(kind, &error);
	if (socket == PLATFORM_INVALID_SOCKET)
	{
		report_socket_error("Creating Socket", error);
		return kNMSocketCreateErr;
	}
	// Stored before anything else can fail, so that the caller's close_endpoint finds the socket
	// and closes it. No error path in this function closes it itself.
	endpoint->socket[kind] = socket;
	if (active)
	{
		// A local port is given only for the second socket of an active endpoint, which then
		// shares its number with the first.
		if (local_port && (error = platform_socket_set_reuse_address(socket)))
			report_socket_error("setsockopt for reuse address", error);
		// An active socket binds to its local port, where 0 lets the system choose, and uses host
		// and port for the connection below. A passive one binds to host and port themselves.
		error = platform_socket_bind(socket, PLATFORM_ANY_ADDRESS, local_port);
	}
	else
	{
		if ((error = platform_socket_set_reuse_address(socket)))
			report_socket_error("setsockopt for reuse address", error);
		if (kind == _stream_socket && (error = platform_socket_set_no_delay(socket)))
			report_socket_error("setsockopt for no delay", error);
		error = platform_socket_bind(socket, host, port);
	}
	if (error)
	{
		report_socket_error("Bind Socket", error);
		return kNMSocketCreateErr;
	}
	// Each socket made overwrites these, so an endpoint with both kinds keeps the name of its
	// stream socket.
	platform_socket_local_name(socket, &endpoint->local_address, &endpoint->local_port);
	// A listening socket carries no data, so it asks for no read or write events. That is why
	// wait_for_connection has to mark its stream ready by hand.
	uint16_t events = (!active && kind == _stream_socket)
		? uint16_t(_socket_accept_event | _socket_connect_event | _socket_close_event)
		: uint16_t(_socket_all_events);
	// Events are selected before the connect, so that its outcome cannot arrive while nobody is
	// listening for it.
	if (!platform_select_socket_events(socket, events, NetCallback, endpoint))
	{
		report_socket_error("WSAAsyncSelect", 0);
		return kNMSocketCallErr;
	}
	if (active)
	{
		if ((error = platform_socket_connect(socket, host, port)))
		{
			report_socket_error("Connect", error);
			return kNMSocketCreateErr;
		}
	}
	else if (kind == _stream_socket && (error = platform_socket_listen(socket, 4)))
	{
		report_socket_error("Listen", error);
		return kNMSocketCallErr;
	}
	return kNMNoError;
}

// Allocates and fills an endpoint and, if asked, opens the sockets its mode names.
// accept_connection asks for none, as its stream socket comes from the listener. The result stays
// null on failure and everything made so far is released.
OSErr make_endpoint(tcp_ip_endpoint **result, uint32_t host, uint16_t port, int32_t mode, int32_t version,
	uint32_t game_id, module_event_callback callback, void *cookie, bool active, bool with_sockets)
{
	*result = nullptr;
	tcp_ip_endpoint *endpoint = static_cast<tcp_ip_endpoint *>(new_pointer(sizeof(tcp_ip_endpoint)));
	if (!endpoint) return kNMEndpointMemoryErr;
	std::memset(endpoint, 0, sizeof(*endpoint));
	endpoint->cookie = ENDPOINT_COOKIE;
	endpoint->mode = mode;
	endpoint->value = ENDPOINT_DEFAULT_VALUE;
	endpoint->callback = callback;
	endpoint->callback_cookie = cookie;
	// Only an endpoint with both kinds exchanges datagram ports; for it the first stream data is
	// the peer's port and not game data.
	endpoint->expecting_port = (mode & _datagram_socket_bit) && (mode & _stream_socket_bit);
	endpoint->version = version;
	endpoint->game_id = game_id;
	endpoint->active = active;
	// close_endpoint skips sockets with this value, so they are set before any failure can lead
	// there.
	endpoint->socket[_datagram_socket] = endpoint->socket[_stream_socket] = PLATFORM_INVALID_SOCKET;
	if (with_sockets)
	{
		uint16_t local_port = 0;
		// Datagram comes first, and the port it was given is passed on for the stream socket. The
		// mode has one bit per kind, at the position of the kind's number.
		for (int kind = _datagram_socket; kind <= _stream_socket; ++kind)
		{
			if (!(mode & (1 << kind))) continue;
			OSErr error = create_socket(endpoint, kind, host, port, active, local_port);
			if (error == kNMNoError && platform_socket_local_name(endpoint->socket[kind], nullptr, &local_port))
			{
				print_debug_message("Getsockname");
				error = kNMSocketCallErr;
			}
			if (error != kNMNoError)
			{
				// The open flag is not yet set, so this close makes no callback for an endpoint
				// the caller never received.
				close_endpoint(endpoint, false);
				return error;
			}
		}
	}
	endpoint->open = true;
	*result = endpoint;
	return kNMNoError;
}

// Every kind in the mode must be ready: with both in use, the stream bit alone is not enough.
bool connection_complete(const tcp_ip_endpoint *endpoint)
{
	return (endpoint->ready_bits & endpoint->mode) == endpoint->mode;
}

// Runs the socket events until the endpoint is ready, NetCallback sets an abort code or the time
// is up. On failure the endpoint is closed and freed, and the caller must not touch it again.
OSErr wait_for_connection(tcp_ip_endpoint *endpoint)
{
	// A listener is ready as soon as it listens. Its datagram socket, if it has one, still waits
	// for a write event.
	if (!endpoint->active && (endpoint->mode & _stream_socket_bit)) endpoint->ready_bits |= _stream_socket_bit;
	uint32_t start = machine_tick_count();
	// The dispatch runs NetCallback, which changes ready_bits and abort_code under this loop;
	// without it the condition could not change before the timeout. The unsigned time difference
	// survives a wrap of the tick count.
	while (!connection_complete(endpoint) && endpoint->abort_code == kNMNoError &&
		machine_tick_count() - start < CONNECTION_WAIT_MILLISECONDS)
		platform_dispatch_socket_events(10);
	if (connection_complete(endpoint)) return kNMNoError;
	// Cleared first so that close_endpoint reports no completed close for an open that never
	// succeeded.
	endpoint->open = false;
	close_endpoint(endpoint, false);
	return kNMConnectFailedErr;
}

OSErr get_module_info(module_info *info)
{
	// The caller fills in the size beforehand. It is checked before the record is written, because
	// the clearing below covers the full structure.
	if (!info || info->size < int32_t(sizeof(module_info))) return kNMModuleInfoTooSmallErr;
	std::memset(info, 0, sizeof(*info));
	info->size = sizeof(module_info);
	info->type = TCP_IP_MODULE_TYPE;
	copy_module_text(info->name, sizeof(info->name), get_module_string(_module_name_string));
	copy_module_text(info->description, sizeof(info->description), get_module_string(_module_description_string));
	info->maximum_packet_size = 1500;
	info->maximum_endpoints = -1;
	info->flags = 7;
	return kNMNoError;
}

// Opens an endpoint and returns only when it is connected or listening, or has failed. Events are
// dispatched during the wait, so the callback may run before the result is set.
OSErr open_endpoint(module_config module_configuration, module_event_callback callback, void *cookie,
	module_endpoint *result, bool active)
{
	tcp_ip_config *configuration = static_cast<tcp_ip_config *>(module_configuration);
	assert_config(configuration);
	*result = nullptr;
	// Address text takes precedence over the stored host, and the resolved address replaces it in
	// the configuration. choose_enumerated_game empties the text so that its own choice stands.
	if (active && configuration->IPaddr[0])
	{
		uint32_t host;
		uint16_t port;
		if (!resolve_address_text(configuration->IPaddr, configuration->port, &host, &port)) return kNMHostNotFoundErr;
		configuration->host = host;
		configuration->port = port;
	}
	tcp_ip_endpoint *endpoint;
	OSErr error = make_endpoint(&endpoint, active ? configuration->host : PLATFORM_ANY_ADDRESS, configuration->port,
		configuration->mode, configuration->version, configuration->game_id, callback, cookie, active, true);
	if (error != kNMNoError) return error;
	// Copied before the wait, whose event dispatch may already answer an enumeration request with
	// this name.
	std::memcpy(endpoint->name, configuration->gameName, sizeof(endpoint->name));
	error = wait_for_connection(endpoint);
	if (error == kNMNoError) *result = endpoint;
	return error;
}

// Closes the sockets, reports the close if the endpoint was open, and frees the record. A null
// handle is accepted and does nothing. After the return the handle is dead, whatever errors were
// reported on the way.
OSErr close_endpoint(module_endpoint module, bool orderly)
{
	tcp_ip_endpoint *endpoint = static_cast<tcp_ip_endpoint *>(module);
	if (!endpoint) return kNMNoError;
	assert_endpoint(endpoint);
	for (int kind = _datagram_socket; kind <= _stream_socket; ++kind)
	{
		platform_socket socket = endpoint->socket[kind];
		if (socket == PLATFORM_INVALID_SOCKET) continue;
		// Event delivery is cancelled before the socket closes, since NetCallback was registered
		// with this record as its context and the record is about to be freed.
		platform_select_socket_events(socket, 0, nullptr, nullptr);
		int error;
		// Only a stream has a connection to cut short; an orderly close leaves the socket's normal
		// closing in place.
		if (!orderly && kind == _stream_socket && (error = platform_socket_set_hard_close(socket)))
			report_socket_error("setsockopt for hard close", error);
		// Being unconnected is expected here, for instance on a listening socket, and is not worth
		// a report.
		if ((error = platform_socket_shutdown(socket)) && !platform_socket_error_not_connected(error))
			report_socket_error("Shutdown", error);
		if ((error = platform_socket_close(socket))) report_socket_error("closesocket", error);
		endpoint->socket[kind] = PLATFORM_INVALID_SOCKET;
	}
	if (endpoint->open)
	{
		// Cleared before the callback, so endpoint_is_open already answers false inside it. The
		// record is still valid there, but not once the callback has returned.
		endpoint->open = false;
		report(endpoint, kNMCloseComplete, 0);
	}
	endpoint->cookie = BAD_RECORD_COOKIE;
	dispose_pointer(endpoint);
	return kNMNoError;
}

// Takes the waiting connection from a listener and gives it an endpoint of its own, with its own
// callback. The listener stays open for further connections.
OSErr accept_connection(module_endpoint module, void *, module_event_callback callback, void *cookie)
{
	tcp_ip_endpoint *listener = static_cast<tcp_ip_endpoint *>(module);
	assert_endpoint(listener);
	tcp_ip_endpoint *endpoint;
	// The record is made before the connection is accepted, so running out of memory leaves the
	// connection waiting and it can be tried again.
	OSErr error = make_endpoint(
		&endpoint, 0, 0, listener->mode, listener->version, listener->game_id, callback, cookie, false, false);
	if (error != kNMNoError)
	{
		print_debug_message("Create Endpoint (for Accept)");
		return error;
	}
	int socket_error;
	uint32_t client_address = 0;
	uint16_t client_port = 0;
	platform_socket socket =
		platform_socket_accept(listener->socket[_stream_socket], &client_address, &client_port, &socket_error);
	if (socket == PLATFORM_INVALID_SOCKET)
	{
		report_socket_error("Accept (for Accept)", socket_error);
		error = kNMSocketCallErr;
	}
	else
	{
		// Stored at once, so that the shared failure path below closes it through close_endpoint.
		endpoint->socket[_stream_socket] = socket;
		if ((socket_error = platform_socket_local_name(socket, nullptr, nullptr)))
		{
			report_socket_error("Getsockname", socket_error);
			error = kNMSocketCallErr;
		}
		// The datagram socket starts out connected to the client's stream port. The client's real
		// datagram port arrives later over the stream.
		if (error == kNMNoError && (endpoint->mode & _datagram_socket_bit) &&
			create_socket(endpoint, _datagram_socket, client_address, client_port, true, 0) != kNMNoError)
		{
			print_debug_message("Create Socket (datagram) (for Accept)");
			error = kNMSocketCreateErr;
		}
		if (error == kNMNoError && !platform_select_socket_events(socket, _socket_all_events, NetCallback, endpoint))
		{
			print_debug_message("WSAsyncSelect Socket (stream) (for Accept)");
			error = kNMSocketCallErr;
		}
	}
	if (error != kNMNoError)
	{
		// make_endpoint has already marked the endpoint open. Clearing that keeps the close from
		// reporting to a caller who never received it.
		endpoint->open = false;
		close_endpoint(endpoint, false);
		return error;
	}
	// The new endpoint takes the listener's address and port, replacing what create_socket may
	// have stored for its datagram socket.
	endpoint->local_address = listener->local_address;
	endpoint->local_port = listener->local_port;
	std::memcpy(endpoint->name, listener->name, sizeof(endpoint->name));
	endpoint->debug_print = listener->debug_print;
	// An accepted stream is already connected, so it is ready without waiting for an event.
	endpoint->ready_bits |= _stream_socket_bit;
	if ((endpoint->mode & _datagram_socket_bit) && (endpoint->mode & _stream_socket_bit)) send_datagram_port(endpoint);
	// The new endpoint's owner hears first, then the listener's. Each call carries the other
	// endpoint as its last argument, so both sides can pair them up.
	endpoint->callback(endpoint, endpoint->callback_cookie, kNMAcceptComplete, 0, listener);
	listener->callback(listener, listener->callback_cookie, kNMConnectionPassedOn, 0, endpoint);
	return kNMNoError;
}

OSErr reject_connection(module_endpoint module, void *)
{
	tcp_ip_endpoint *listener = static_cast<tcp_ip_endpoint *>(module);
	assert_endpoint(listener);
	int error;
	// A waiting connection can be refused only by accepting it and closing it at once. The hard
	// close below ends it without lingering.
	platform_socket socket = platform_socket_accept(listener->socket[_stream_socket], nullptr, nullptr, &error);
	if (socket == PLATFORM_INVALID_SOCKET)
	{
		report_socket_error("Accept (for Reject)", error);
		return error;
	}
	if ((error = platform_socket_set_hard_close(socket))) report_socket_error("setsockopt for linger options", error);
	if ((error = platform_socket_shutdown(socket)) && !platform_socket_error_not_connected(error))
		report_socket_error("shutdown (for Reject)", error);
	if ((error = platform_socket_close(socket)))
	{
		report_socket_error("closesocket (for Reject)", error);
		return error;
	}
	return kNMNoError;
}

bool endpoint_is_open(module_endpoint module)
{
	tcp_ip_endpoint *endpoint = static_cast<tcp_ip_endpoint *>(module);
	assert_endpoint(endpoint);
	return endpoint->open;
}

OSErr set_endpoint_value(module_endpoint module, int32_t value)
{
	tcp_ip_endpoint *endpoint = static_cast<tcp_ip_endpoint *>(module);
	assert_endpoint(endpoint);
	endpoint->value = value;
	return kNMNoError;
}

// Nothing is polled here, since the module's work is driven by socket events; only the handle is
// checked.
OSErr idle_endpoint(module_endpoint module)
{
	assert_endpoint(static_cast<tcp_ip_endpoint *>(module));
	return kNMNoError;
}

// Installs the debug print routine that NetCallback calls for each event it handles; a value of 0
// turns it off. A null endpoint or another selector gets an error, while a bad cookie halts.
OSErr pass_through(module_endpoint module, int32_t selector, intptr_t value)
{
	tcp_ip_endpoint *endpoint = static_cast<tcp_ip_endpoint *>(module);
	if (!endpoint || uint32_t(selector) != DEBUG_PRINT_SELECTOR) return kNMBadSelectorErr;
	assert_endpoint(endpoint);
	endpoint->debug_print = reinterpret_cast<endpoint_debug_print>(value);
	return kNMNoError;
}

OSErr module_startup(void)
{
	tcp_ip_module.initialized = true;
	return kNMNoError;
}

OSErr module_shutdown(void)
{
	tcp_ip_module.initialized = false;
	return kNMNoError;
}

OSErr send_error_code(int error)
{
	if (error == EMSGSIZE || error == ENOBUFS) return kNMMessageTooLargeErr;
	if (error == ECONNABORTED) return kNMConnectionAbortedErr;
	// These errors return the same code as unknown ones; the list only decides whether a message
	// is printed.
	if (!(platform_socket_error_connection_lost(error) || error == ENOTCONN || error == EBADF || error == EINVAL ||
			error == EFAULT || error == EACCES || error == EDESTADDRREQ || error == ENETDOWN || error == ENETUNREACH ||
			error == ESHUTDOWN || error == EINTR))
		print_debug_message("Unknown send error");
	return kNMSocketCallErr;
}

// Returns the number of bytes the socket took, or an error code in place of the count, even if
// some bytes had already gone. A length of 0 returns 0 without a send.
int32_t send_data(tcp_ip_endpoint *endpoint, int kind, const void *data, int32_t length, uint32_t flags)
{
	if (!endpoint || endpoint->cookie != ENDPOINT_COOKIE)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "ep: 0x%llx cookie: 0x%x != 0x%x in send_data size to send: %d",
			(unsigned long long)(uintptr_t)endpoint, endpoint ? unsigned(endpoint->cookie) : 0u,
			unsigned(ENDPOINT_COOKIE), int(length));
		vhalt(reason);
	}
	vassert(endpoint->socket[kind] != PLATFORM_INVALID_SOCKET, "inEndpoint->socket[which_socket]!=INVALID_SOCKET");
	const uint8_t *bytes = static_cast<const uint8_t *>(data);
	int32_t total = 0;
	while (total < length)
	{
		int error;
		int32_t sent = platform_socket_send(endpoint->socket[kind], bytes + total, length - total, &error);
		if (sent >= 0)
		{
			total += sent;
			continue;
		}
		if (platform_socket_error_would_block(error))
		{
			// Without kNMBlocking a full socket ends the call early: if 600 of 1000 bytes were
			// taken, 600 is returned and the caller must send the rest. With it, the loop gives up
			// its time slice and tries again.
			if (!(flags & kNMBlocking)) break;
			platform_sleep_milliseconds(0);
			continue;
		}
		report_socket_error("send", error);
		return send_error_code(error);
	}
	return total;
}

// The size is the buffer's capacity on entry and the bytes received on success; on an error it
// keeps its value.
OSErr receive_data(tcp_ip_endpoint *endpoint, int kind, void *buffer, int32_t *size, uint32_t *flags)
{
	if (flags) *flags = 0;
	assert_endpoint(endpoint);
	vassert(endpoint->socket[kind] != PLATFORM_INVALID_SOCKET, "inEndpoint->socket[which_socket]!=INVALID_SOCKET");
	int error;
	int32_t received = platform_socket_receive(endpoint->socket[kind], buffer, *size, false, &error);
	if (received > 0)
	{
		*size = received;
		return kNMNoError;
	}
	// Zero bytes counts as no data. The loss of the peer is learned from the close event, which
	// NetCallback reports as kNMEndpointDied.
	if (received == 0 || platform_socket_error_would_block(error)) return kNMNoDataErr;
	report_socket_error("Receive", error);
	return OSErr(error);
}

int32_t send_datagram(module_endpoint module, const void *data, int32_t length, uint32_t flags)
{
	return send_data(static_cast<tcp_ip_endpoint *>(module), _datagram_socket, data, length, flags);
}

int32_t send_stream(module_endpoint module, const void *data, int32_t length, uint32_t flags)
{
	return send_data(static_cast<tcp_ip_endpoint *>(module), _stream_socket, data, length, flags);
}

OSErr receive_datagram(module_endpoint module, void *buffer, int32_t *size, uint32_t *flags)
{
	return receive_data(static_cast<tcp_ip_endpoint *>(module), _datagram_socket, buffer, size, flags);
}

OSErr receive_stream(module_endpoint module, void *buffer, int32_t *size, uint32_t *flags)
{
	return receive_data(static_cast<tcp_ip_endpoint *>(module), _stream_socket, buffer, size, flags);
}

// The module shows no dialog of its own: this and the four functions after it check the
// configuration and return fixed answers.
module_config setup_dialog(module_config configuration)
{
	assert_config(static_cast<tcp_ip_config *>(configuration));
	return configuration;
}

OSErr dialog_item_hit(module_config configuration)
{
	assert_config(static_cast<tcp_ip_config *>(configuration));
	return kNMNoError;
}

bool dialog_teardown(module_config configuration)
{
	assert_config(static_cast<tcp_ip_config *>(configuration));
	return false;
}

OSErr dialog_get_info(module_config configuration)
{
	assert_config(static_cast<tcp_ip_config *>(configuration));
	return kNMNoError;
}

bool dialog_finished(module_config configuration)
{
	assert_config(static_cast<tcp_ip_config *>(configuration));
	return true;
}

// Handles errors first, then the events that belong to the module itself (enumeration requests,
// the port exchange, readiness), and reports only what is left to the endpoint's callback. While
// an open is waiting it signals through abort_code and ready_bits.
void NetCallback(platform_socket socket, uint16_t event, int error, void *context)
{
	tcp_ip_endpoint *endpoint = static_cast<tcp_ip_endpoint *>(context);
	assert_endpoint(endpoint);
	// A socket that is not the stream counts as datagram for now; the comparison further down
	// drops it if it is neither.
	int kind = socket == endpoint->socket[_stream_socket] ? _stream_socket : _datagram_socket;
	if (error)
	{
		// A lost connection is turned into a close event whatever event carried it, and goes on
		// through the normal path with its error kept.
		if (platform_socket_error_connection_lost(error))
			event = _socket_close_event;
		else if (platform_socket_error_refused(error))
		{
			// Ends the loop in wait_for_connection at the next check, without waiting for the
			// timeout.
			endpoint->abort_code = kNMConnectFailedErr;
			return;
		}
		else
		{
			print_debug_message("NetCallback: EP 0x%llx ConnMode: 0x%x ValidEP: 0x%x",
				(unsigned long long)(uintptr_t)endpoint, unsigned(endpoint->mode), unsigned(endpoint->ready_bits));
			report_socket_error(event_name(event), error);
			return;
		}
	}
	// A connection lost before it was complete is a failed connection, for
	// the wait of the open to report.
	if (event == _socket_close_event && endpoint->active && !connection_complete(endpoint))
	{
		endpoint->abort_code = kNMConnectFailedErr;
		return;
	}
	if (socket != endpoint->socket[kind])
	{
		if (endpoint->active)
			print_debug_message("Got a %s message: %s Error: %d Socket: %d EP: %llx", kind ? "stream" : "datagram",
				event_name(event), error, int(socket), (unsigned long long)(uintptr_t)endpoint);
		return;
	}
	if (endpoint->debug_print)
		endpoint->debug_print("Got a %s message: %s Error: %d Socket: %d EP: %llx", kind ? "stream" : "datagram",
			event_name(event), error, int(socket), (unsigned long long)(uintptr_t)endpoint);
	int16_t code = 0;
	int16_t error_word = int16_t(error);
	switch (event)
	{
	case _socket_read_event:
	case _socket_out_of_band_event:
	{
		// The order matters: enumeration requests and the peer's port are taken out before
		// anything is reported, so the game never sees them as its own data.
		if (kind == _datagram_socket && handle_enumeration_request(endpoint)) return;
		if (kind == _stream_socket && endpoint->expecting_port)
		{
			receive_datagram_port(endpoint);
			return;
		}
		int waiting_error;
		int32_t waiting = platform_socket_bytes_waiting(socket, &waiting_error);
		// Nothing is left to read, so the game is not told of data it could not fetch.
		if (waiting <= 0) return;
		// With no error, the error word carries the number of waiting bytes: 1200 waiting bytes
		// are reported as 1200. Only the low 16 bits are kept.
		if (error_word == 0) error_word = int16_t(uint16_t(waiting));
		code = kind == _stream_socket ? kNMStreamDataArrived : kNMDatagramArrived;
		break;
	}
	// The first write event is what makes a datagram socket count as ready.
	case _socket_write_event: endpoint->ready_bits |= 1 << kind; return;
	case _socket_accept_event:
		assertion(kind == _stream_socket);
		code = kNMConnectionWaiting;
		break;
	case _socket_connect_event:
		assertion(kind == _stream_socket);
		// With both kinds in use, the connect event starts the port exchange and leaves the stream
		// bit alone; receive_datagram_port sets it when the peer's port has come.
		if ((endpoint->mode & _datagram_socket_bit) && (endpoint->mode & _stream_socket_bit))
			send_datagram_port(endpoint);
		else
			endpoint->ready_bits |= _stream_socket_bit;
		return;
	case _socket_close_event: code = kNMEndpointDied; break;
	default: return;
	}
	report(endpoint, code, error_word);
}
}

// The entries are matched by position, so their order must follow the members of
// net_module_procedures.
const net_module_procedures tcp_ip_module_procedures = {
	get_module_info,
	open_endpoint,
	close_endpoint,
	accept_connection,
	reject_connection,
	endpoint_is_open,
	set_endpoint_value,
	create_tcp_ip_config,
	tcp_ip_config_text_length,
	get_tcp_ip_config_text,
	dispose_tcp_ip_config,
	idle_endpoint,
	pass_through,
	module_startup,
	module_shutdown,
	send_datagram,
	receive_datagram,
	send_stream,
	receive_stream,
	setup_dialog,
	dialog_item_hit,
	dialog_teardown,
	dialog_get_info,
	dialog_finished,
	choose_enumerated_game,
	start_enumeration,
	poll_enumeration,
	end_enumeration,
	stop_answering_enumeration,
	start_answering_enumeration,
};

// Returns null for a type that is not this module's, so the caller must test the result.
const net_module_procedures *get_module_functions(NMType type)
{
	return type == TCP_IP_MODULE_TYPE ? &tcp_ip_module_procedures : nullptr;
}

const char *get_module_string(int16_t index)
{
	vassert(index >= 0 && index < NUMBER_OF_MODULE_STRINGS, "index>=0 && index<NUMBER_OF_MODULE_STRINGS");
	return module_strings[index];
}

// Games stop being listed, but requests are still taken off the socket. The flag belongs to the
// module and so affects all its endpoints.
void stop_answering_enumeration(void)
{
	tcp_ip_module.answering_enumeration = false;
}

void start_answering_enumeration(void)
{
	tcp_ip_module.answering_enumeration = true;
}

bool answering_enumeration(void)
{
	return tcp_ip_module.answering_enumeration;
}

// Gives a port from 1024 to 32759, above the range reserved for system services. The same id
// yields the same port on each machine: 40000 leaves a remainder of 8264 and gives 9288.
uint16_t default_port_for_game(uint32_t game_id)
{
	return uint16_t(game_id % 31736 + 1024);
}

// Splits off an optional port after a colon, then reads the host as dotted numbers or looks it up
// by name. The address comes back in the machine's own byte order. The port is written even when
// the host cannot be resolved.
bool resolve_address_text(const char *text, uint16_t default_port, uint32_t *address, uint16_t *port)
{
	char host[IP_ADDRESS_TEXT_SIZE];
	// Works on a copy, cut to the buffer's size, because the colon is overwritten with a zero to
	// end the host part.
	size_t length = strnlen(text, sizeof(host) - 1);
	std::memcpy(host, text, length);
	host[length] = 0;
	*port = default_port;
	if (char *colon = std::strchr(host, ':'))
	{
		*colon = 0;
		uint32_t value = 0;
		// Stopping once the value passes 65535 keeps a long run of digits from overflowing it.
		for (const char *c = colon + 1; *c >= '0' && *c <= '9' && value <= 65535; ++c)
			value = value * 10 + uint32_t(*c - '0');
		*port = uint16_t(value);
	}
	// A leading digit selects the numeric form, so a name that starts with a digit is never looked
	// up.
	if (host[0] >= '0' && host[0] <= '9')
	{
		uint8_t parts[4] = {};
		int part = 0;
		for (const char *c = host; *c; ++c)
		{
			if (*c == '.')
			{
				// A fourth dot would index past the four parts. Parts that are not given stay 0.
				if (++part > 3) return false;
			}
			else if (*c >= '0' && *c <= '9')
				parts[part] = uint8_t(parts[part] * 10 + (*c - '0'));
			else
				return false;
		}
		*address = (uint32_t(parts[0]) << 24) | (uint32_t(parts[1]) << 16) | (uint32_t(parts[2]) << 8) | parts[3];
		return true;
	}
	addrinfo hints = {};
	// Asking for IPv4 only is what makes the cast to sockaddr_in below valid.
	hints.ai_family = AF_INET;
	addrinfo *found = nullptr;
	if (getaddrinfo(host, nullptr, &hints, &found) != 0 || !found)
	{
		print_debug_message("get_host_by_name returned NULL!");
		return false;
	}
	*address = ntohl(reinterpret_cast<sockaddr_in *>(found->ai_addr)->sin_addr.s_addr);
	// The list belongs to this function once the lookup succeeds, and it is freed only after the
	// address has been read from it.
	freeaddrinfo(found);
	return true;
}

// Cuts the text to fit and always ends it with a zero. The size must be at least 1, since size - 1
// would wrap at 0.
void copy_module_text(char *field, size_t size, const char *text)
{
	size_t length = strnlen(text, size - 1);
	std::memcpy(field, text, length);
	field[length] = 0;
}

void report_socket_error(const char *operation, int error)
{
	print_debug_message("Socket Err: %s - %s (%d)", operation, platform_socket_error_name(error), error);
}
