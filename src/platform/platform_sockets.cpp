// POSIX sockets and their event selection. The selection keeps, per socket,
// what a one-shot notification model needs: a connect is reported once when
// it completes, writability once after it, data as long as some waits, and a
// close once when the peer has ended the stream and its data has been read.
#include "platform/platform_sockets.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
enum
{
	// Also sizes the two arrays that each dispatch puts on the stack.
	MAXIMUM_SELECTED_SOCKETS = 256
};

// One socket's entry in the selection table: who to call for which events, and what has already
// been reported.
struct socket_selection
{
	platform_socket socket;
	uint16_t events;
	platform_socket_event_procedure procedure;
	void *context;
	// Renewed at each selection, so a dispatch can tell this selection from an earlier one with
	// the same descriptor number.
	uint32_t generation;
	bool listening;
	// Set by a stream connect that succeeded or is under way; cleared when dispatch reports the
	// outcome.
	bool connect_pending;
	// While set, dispatch does not poll for writability; a send that would block clears it, which
	// asks for one more write event.
	bool write_reported;
	// Once set, dispatch leaves the socket out of its polling for as long as this entry lives.
	bool close_reported;
};

struct platform_sockets_globals
{
	// The first `count` entries are in use, without gaps and in no lasting order.
	socket_selection selections[MAXIMUM_SELECTED_SOCKETS];
	int32_t count;
	uint32_t next_generation = 1;
};
platform_sockets_globals platform_sockets;

// Takes host order and stores network order: 0x7F000001 becomes the bytes 127, 0, 0, 1.
sockaddr_in make_address(uint32_t address, uint16_t port)
{
	sockaddr_in result = {};
	result.sin_family = AF_INET;
	result.sin_addr.s_addr = htonl(address);
	result.sin_port = htons(port);
	return result;
}

// The pointer holds only until an entry is removed, because removal moves another entry into the
// gap.
socket_selection *find_selection(platform_socket socket)
{
	for (int32_t i = 0; i < platform_sockets.count; ++i)
		if (platform_sockets.selections[i].socket == socket) return &platform_sockets.selections[i];
	return nullptr;
}

void forget_selection(platform_socket socket)
{
	// The last entry fills the gap: removing A from A, B, C leaves C, B. A socket without a
	// selection is ignored.
	socket_selection *selection = find_selection(socket);
	if (!selection) return;
	*selection = platform_sockets.selections[--platform_sockets.count];
}

// The argument is the system call itself, so errno is read straight after it, before another call
// can change it.
int result_of(int value)
{
	return value < 0 ? errno : 0;
}

// A failed query counts as not listening.
bool is_listening(platform_socket socket)
{
	int value = 0;
	socklen_t length = sizeof(value);
	return getsockopt(socket, SOL_SOCKET, SO_ACCEPTCONN, &value, &length) == 0 && value;
}

// Events that were not selected are dropped and not counted. The entry is not touched after the
// call, since the procedure may have removed or moved it.
void deliver(const socket_selection &selection, uint16_t event, int error, int32_t *delivered)
{
	if (!(selection.events & event)) return;
	++*delivered;
	selection.procedure(selection.socket, event, error, selection.context);
}

// The selection of `socket` with `generation` still stands.
bool still_selected(platform_socket socket, uint32_t generation)
{
	socket_selection *selection = find_selection(socket);
	return selection && selection->generation == generation;
}
}

platform_socket platform_socket_create(int kind, int *error)
{
	// Any kind other than the stream one gives a datagram socket.
	int type = kind == _platform_stream_socket ? SOCK_STREAM : SOCK_DGRAM;
	platform_socket result = socket(AF_INET, type | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
	if (error) *error = result < 0 ? errno : 0;
	return result < 0 ? PLATFORM_INVALID_SOCKET : result;
}

int platform_socket_close(platform_socket socket)
{
	// The selection goes first: the system may hand the same descriptor number to the next socket,
	// which would then inherit the old procedure. It is gone even if close reports an error.
	forget_selection(socket);
	return result_of(close(socket));
}

int platform_socket_bind(platform_socket socket, uint32_t address, uint16_t port)
{
	sockaddr_in name = make_address(address, port);
	return result_of(bind(socket, reinterpret_cast<sockaddr *>(&name), sizeof(name)));
}

int platform_socket_listen(platform_socket socket, int backlog)
{
	int result = result_of(listen(socket, backlog));
	// Keeps an existing selection in step, so that incoming connections are reported as accepts
	// and not as data.
	if (socket_selection *selection = find_selection(socket)) selection->listening = result == 0;
	return result;
}

int platform_socket_connect(platform_socket socket, uint32_t address, uint16_t port)
{
	sockaddr_in name = make_address(address, port);
	int result = result_of(connect(socket, reinterpret_cast<sockaddr *>(&name), sizeof(name)));
	// A non-blocking connect normally answers EINPROGRESS; the real outcome comes later through
	// the connect event.
	if (result == EINPROGRESS) result = 0;
	// A datagram socket's connect only names its peer: nothing to report.
	int type = 0;
	socklen_t length = sizeof(type);
	getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length);
	if (type != SOCK_STREAM) return result;
	if (socket_selection *selection = find_selection(socket))
	{
		// Even a connect that finishes at once is reported by the next dispatch, not from inside
		// this call. An immediate failure is only returned and brings no connect event.
		selection->connect_pending = result == 0;
		selection->write_reported = false;
	}
	return result;
}

// With no connection waiting, this returns the invalid socket with a would-block error. The flags
// are passed again because on Linux an accepted socket does not inherit them from the listening
// one.
platform_socket platform_socket_accept(platform_socket socket, uint32_t *address, uint16_t *port, int *error)
{
	sockaddr_in name = {};
	socklen_t length = sizeof(name);
	platform_socket result =
		accept4(socket, reinterpret_cast<sockaddr *>(&name), &length, SOCK_NONBLOCK | SOCK_CLOEXEC);
	if (error) *error = result < 0 ? errno : 0;
	if (result < 0) return PLATFORM_INVALID_SOCKET;
	if (address) *address = ntohl(name.sin_addr.s_addr);
	if (port) *port = ntohs(name.sin_port);
	return result;
}

int platform_socket_local_name(platform_socket socket, uint32_t *address, uint16_t *port)
{
	sockaddr_in name = {};
	socklen_t length = sizeof(name);
	if (getsockname(socket, reinterpret_cast<sockaddr *>(&name), &length) < 0) return errno;
	if (address) *address = ntohl(name.sin_addr.s_addr);
	if (port) *port = ntohs(name.sin_port);
	return 0;
}

int platform_socket_peer_name(platform_socket socket, uint32_t *address, uint16_t *port)
{
	sockaddr_in name = {};
	socklen_t length = sizeof(name);
	if (getpeername(socket, reinterpret_cast<sockaddr *>(&name), &length) < 0) return errno;
	if (address) *address = ntohl(name.sin_addr.s_addr);
	if (port) *port = ntohs(name.sin_port);
	return 0;
}

int platform_socket_set_reuse_address(platform_socket socket)
{
	int on = 1;
	return result_of(setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)));
}

int platform_socket_set_no_delay(platform_socket socket)
{
	int on = 1;
	return result_of(setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof(on)));
}

int platform_socket_set_broadcast(platform_socket socket)
{
	int on = 1;
	return result_of(setsockopt(socket, SOL_SOCKET, SO_BROADCAST, &on, sizeof(on)));
}

int platform_socket_set_hard_close(platform_socket socket)
{
	linger value = {1, 0};
	return result_of(setsockopt(socket, SOL_SOCKET, SO_LINGER, &value, sizeof(value)));
}

// Ends both directions but keeps the descriptor and its selection; the socket must still be
// closed.
int platform_socket_shutdown(platform_socket socket)
{
	return result_of(shutdown(socket, SHUT_RDWR));
}

// May take fewer bytes than asked, and the caller sends the rest. `length` must not be negative,
// as the cast would turn it into a huge size, and `error` must not be null.
int32_t platform_socket_send(platform_socket socket, const void *data, int32_t length, int *error)
{
	ssize_t result = send(socket, data, size_t(length), MSG_NOSIGNAL);
	*error = result < 0 ? errno : 0;
	// A full send buffer arms the write event again, so the caller can wait for it and then
	// continue sending.
	if (result < 0 && platform_socket_error_would_block(*error))
		if (socket_selection *selection = find_selection(socket)) selection->write_reported = false;
	return result < 0 ? -1 : int32_t(result);
}

int32_t platform_socket_receive(platform_socket socket, void *buffer, int32_t length, bool peek, int *error)
{
	// Peeking leaves the bytes queued for the next receive.
	ssize_t result = recv(socket, buffer, size_t(length), peek ? MSG_PEEK : 0);
	*error = result < 0 ? errno : 0;
	return result < 0 ? -1 : int32_t(result);
}

int32_t platform_socket_send_to(
	platform_socket socket, const void *data, int32_t length, uint32_t address, uint16_t port, int *error)
{
	sockaddr_in name = make_address(address, port);
	ssize_t result =
		sendto(socket, data, size_t(length), MSG_NOSIGNAL, reinterpret_cast<sockaddr *>(&name), sizeof(name));
	*error = result < 0 ? errno : 0;
	return result < 0 ? -1 : int32_t(result);
}

int32_t platform_socket_receive_from(
	platform_socket socket, void *buffer, int32_t length, bool peek, uint32_t *address, uint16_t *port, int *error)
{
	sockaddr_in name = {};
	socklen_t name_length = sizeof(name);
	ssize_t result = recvfrom(
		socket, buffer, size_t(length), peek ? MSG_PEEK : 0, reinterpret_cast<sockaddr *>(&name), &name_length);
	*error = result < 0 ? errno : 0;
	// The sender is filled in only on success; after a failure the caller's address and port keep
	// their values.
	if (result >= 0)
	{
		if (address) *address = ntohl(name.sin_addr.s_addr);
		if (port) *port = ntohs(name.sin_port);
	}
	return result < 0 ? -1 : int32_t(result);
}

int32_t platform_socket_bytes_waiting(platform_socket socket, int *error)
{
	int count = 0;
	int result = ioctl(socket, FIONREAD, &count);
	*error = result < 0 ? errno : 0;
	return result < 0 ? -1 : int32_t(count);
}

bool platform_socket_error_would_block(int error)
{
	// The two are the same number on Linux, but POSIX lets them differ.
	return error == EAGAIN || error == EWOULDBLOCK;
}

bool platform_socket_error_connection_lost(int error)
{
	return error == ECONNRESET || error == ECONNABORTED || error == EPIPE || error == ETIMEDOUT;
}

bool platform_socket_error_refused(int error)
{
	return error == ECONNREFUSED || error == EHOSTUNREACH || error == ENETUNREACH;
}

bool platform_socket_error_not_connected(int error)
{
	return error == ENOTCONN;
}

const char *platform_socket_error_name(int error)
{
	// A GNU extension that returns null for a number it does not know.
	const char *name = strerrorname_np(error);
	return name ? name : "<unknown>";
}

platform_socket platform_icmp_socket_create(bool *datagram, int *error)
{
	platform_socket result = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
	*datagram = result >= 0;
	// The raw socket is tried only when the datagram one was refused, and its error replaces the
	// first. `datagram` tells the caller which kind it got, and is false when both fail.
	if (result < 0) result = socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
	*error = result < 0 ? errno : 0;
	return result < 0 ? PLATFORM_INVALID_SOCKET : result;
}

bool platform_select_socket_events(
	platform_socket socket, uint16_t events, platform_socket_event_procedure procedure, void *context)
{
	// Giving no events or no procedure ends the selection, and succeeds even if there was none.
	if (!events || !procedure)
	{
		forget_selection(socket);
		return true;
	}
	socket_selection *selection = find_selection(socket);
	if (!selection)
	{
		// Only a new socket can be turned away when the table is full; a selected one can still be
		// changed.
		if (platform_sockets.count == MAXIMUM_SELECTED_SOCKETS) return false;
		selection = &platform_sockets.selections[platform_sockets.count++];
		*selection = {};
		selection->socket = socket;
		// Asked once, for a socket that was listening before it was selected; a later listen call
		// updates the entry itself.
		selection->listening = is_listening(socket);
	}
	// Selecting again replaces these four fields but keeps the reported flags, so a close already
	// reported is not reported again.
	selection->events = events;
	selection->procedure = procedure;
	selection->context = context;
	selection->generation = platform_sockets.next_generation++;
	return true;
}

int32_t platform_selected_socket_count(void)
{
	return platform_sockets.count;
}

int32_t platform_dispatch_socket_events(int32_t milliseconds)
{
	int32_t count = platform_sockets.count;
	pollfd polled[MAXIMUM_SELECTED_SOCKETS];
	// Procedures may add, remove or move table entries while events are handed out, so the loop
	// below walks this copy, whose indices match `polled`.
	socket_selection snapshot[MAXIMUM_SELECTED_SOCKETS];
	int32_t polled_count = 0;
	for (int32_t i = 0; i < count; ++i)
	{
		const socket_selection &selection = platform_sockets.selections[i];
		// A stream at its end stays readable for poll, so polling it again would make each wait
		// return at once.
		if (selection.close_reported) continue;
		short wanted = POLLIN | POLLPRI;
		// An idle connected socket is nearly always writable; asking for POLLOUT only while a
		// report is due keeps poll from returning at once.
		if (selection.connect_pending || !selection.write_reported) wanted |= POLLOUT;
		snapshot[polled_count] = selection;
		polled[polled_count++] = {selection.socket, wanted, 0};
	}
	if (polled_count == 0)
	{
		// With nothing to poll, this still waits the given time, so a caller's loop keeps its
		// pace. A negative time returns at once here.
		if (milliseconds > 0) poll(nullptr, 0, milliseconds);
		return 0;
	}
	// A timeout and a failed poll, such as one interrupted by a signal, both count as no events.
	if (poll(polled, nfds_t(polled_count), milliseconds) <= 0) return 0;

	int32_t delivered = 0;
	for (int32_t i = 0; i < polled_count; ++i)
	{
		short happened = polled[i].revents;
		if (!happened) continue;
		platform_socket socket = snapshot[i].socket;
		uint32_t generation = snapshot[i].generation;
		// An earlier procedure in this pass may have closed this socket or selected it anew; what
		// poll saw then no longer applies.
		if (!still_selected(socket, generation)) continue;
		socket_selection *selection = find_selection(socket);

		if (selection->connect_pending && (happened & (POLLOUT | POLLERR | POLLHUP)))
		{
			// Poll only says that the attempt ended; SO_ERROR tells how, with 0 for success, and
			// reading it clears it.
			int error = 0;
			socklen_t length = sizeof(error);
			getsockopt(socket, SOL_SOCKET, SO_ERROR, &error, &length);
			// Both flags are set before the call, because the procedure may remove the entry or
			// send and need the write flag cleared again.
			selection->connect_pending = false;
			selection->write_reported = error == 0;
			deliver(*selection, _socket_connect_event, error, &delivered);
			// Success brings the write event right after the connect event, unless the connect
			// procedure dropped the selection. Incoming data waits for the next dispatch.
			if (error == 0 && still_selected(socket, generation))
				deliver(*find_selection(socket), _socket_write_event, 0, &delivered);
			continue;
		}
		if ((happened & POLLOUT) && !selection->write_reported)
		{
			selection->write_reported = true;
			deliver(*selection, _socket_write_event, 0, &delivered);
			if (!still_selected(socket, generation)) continue;
			// Looked up again because the procedure may have removed another socket and so moved
			// this entry.
			selection = find_selection(socket);
		}
		if (selection->listening)
		{
			// One event however many connections wait; those left unaccepted bring another at the
			// next dispatch.
			if (happened & POLLIN) deliver(*selection, _socket_accept_event, 0, &delivered);
			continue;
		}
		if (!(happened & (POLLIN | POLLPRI | POLLERR | POLLHUP))) continue;
		int error = 0;
		int32_t waiting = platform_socket_bytes_waiting(socket, &error);
		if (waiting > 0)
		{
			// Data the procedure leaves unread is reported again next time. Urgent data takes the
			// place of the read event in this pass.
			deliver(*selection, (happened & POLLPRI) ? _socket_out_of_band_event : _socket_read_event, 0, &delivered);
			continue;
		}
		// Nothing to read: an empty datagram, the end of the stream or an error.
		uint8_t probe;
		// Peeks one byte, so what is found stays for the caller to read.
		int32_t received = platform_socket_receive(socket, &probe, 1, true, &error);
		// Some sockets (ICMP) do not count their bytes: data that can be read is data.
		if (received > 0)
		{
			deliver(*selection, _socket_read_event, 0, &delivered);
			continue;
		}
		if (received == 0)
		{
			int type = 0;
			socklen_t length = sizeof(type);
			getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length);
			// A datagram may be empty, so 0 bytes is still something to receive; only on a stream
			// does it mean the end.
			if (type == SOCK_DGRAM)
			{
				deliver(*selection, _socket_read_event, 0, &delivered);
				continue;
			}
			selection->close_reported = true;
			deliver(*selection, _socket_close_event, 0, &delivered);
		}
		else if (received < 0 && !platform_socket_error_would_block(error))
		{
			int type = 0;
			socklen_t length = sizeof(type);
			getsockopt(socket, SOL_SOCKET, SO_TYPE, &type, &length);
			if (type == SOCK_DGRAM)
			{
				// An error queued on a datagram socket (a refused port): read it off.
				int pending = 0;
				length = sizeof(pending);
				getsockopt(socket, SOL_SOCKET, SO_ERROR, &pending, &length);
				continue;
			}
			// The stream failed: the close event carries the error, where an orderly end gives 0.
			selection->close_reported = true;
			deliver(*selection, _socket_close_event, error, &delivered);
		}
	}
	// Counts events, not sockets: a finished connect can add two, one for connect and one for
	// write.
	return delivered;
}
