// Sockets on POSIX: non-blocking IPv4 datagram and stream sockets, and the
// selection of socket events that a program polls from its idle pass (in
// place of events delivered as window messages). Addresses and ports are in
// host order; errors are the system's error numbers.
#pragma once

#include <cstdint>

typedef int32_t platform_socket;
inline constexpr platform_socket PLATFORM_INVALID_SOCKET = -1;

enum
{
	_platform_datagram_socket = 0,
	_platform_stream_socket = 1
};

// Events of a selected socket, as bits.
enum : uint16_t
{
	_socket_read_event = 0x01,
	_socket_write_event = 0x02,
	_socket_out_of_band_event = 0x04,
	_socket_accept_event = 0x08,
	_socket_connect_event = 0x10,
	_socket_close_event = 0x20,
	_socket_all_events = 0x3F
};

inline constexpr uint32_t PLATFORM_ANY_ADDRESS = 0;
inline constexpr uint32_t PLATFORM_LOOPBACK_ADDRESS = 0x7F000001;
inline constexpr uint32_t PLATFORM_BROADCAST_ADDRESS = 0xFFFFFFFF;

// Every socket is made non-blocking and closed on exec.
platform_socket platform_socket_create(int kind, int *error);
int platform_socket_close(platform_socket socket);
int platform_socket_bind(platform_socket socket, uint32_t address, uint16_t port);
int platform_socket_listen(platform_socket socket, int backlog);
// 0 when connected or under way.
int platform_socket_connect(platform_socket socket, uint32_t address, uint16_t port);
platform_socket platform_socket_accept(platform_socket socket, uint32_t *address, uint16_t *port, int *error);
int platform_socket_local_name(platform_socket socket, uint32_t *address, uint16_t *port);
int platform_socket_peer_name(platform_socket socket, uint32_t *address, uint16_t *port);
int platform_socket_set_reuse_address(platform_socket socket);
int platform_socket_set_no_delay(platform_socket socket);
int platform_socket_set_broadcast(platform_socket socket);
// Linger on with no time: the next close resets the connection.
int platform_socket_set_hard_close(platform_socket socket);
int platform_socket_shutdown(platform_socket socket);

// Bytes taken (never a signal for a broken connection), or -1 with the error.
int32_t platform_socket_send(platform_socket socket, const void *data, int32_t length, int *error);
// Bytes received, 0 when the peer closed, or -1 with the error.
int32_t platform_socket_receive(platform_socket socket, void *buffer, int32_t length, bool peek, int *error);
int32_t platform_socket_send_to(
	platform_socket socket, const void *data, int32_t length, uint32_t address, uint16_t port, int *error);
int32_t platform_socket_receive_from(
	platform_socket socket, void *buffer, int32_t length, bool peek, uint32_t *address, uint16_t *port, int *error);
// Bytes waiting to be read, or -1 with the error.
int32_t platform_socket_bytes_waiting(platform_socket socket, int *error);

bool platform_socket_error_would_block(int error);
bool platform_socket_error_connection_lost(int error);
bool platform_socket_error_refused(int error);
bool platform_socket_error_not_connected(int error);
// The system's symbolic name of an error number ("ECONNRESET"), or "<unknown>".
const char *platform_socket_error_name(int error);

// An ICMP echo socket: a datagram ICMP socket where the system allows one
// (the kernel then owns the echo identifier and strips the IP header), else
// a raw one where the process may open it; PLATFORM_INVALID_SOCKET with the
// error of the last try otherwise.
platform_socket platform_icmp_socket_create(bool *datagram, int *error);

// Event selection: the procedure is called from platform_dispatch_socket_events
// for each selected event, with the error of that event (0, or the system's
// error number). Selecting no events stops the notifications.
typedef void (*platform_socket_event_procedure)(platform_socket socket, uint16_t event, int error, void *context);
bool platform_select_socket_events(
	platform_socket socket, uint16_t events, platform_socket_event_procedure procedure, void *context);
// Waits up to `milliseconds` for events of the selected sockets and delivers
// them; a procedure may select or close any socket meanwhile. The number of
// events delivered.
int32_t platform_dispatch_socket_events(int32_t milliseconds);
// How many sockets have events selected.
int32_t platform_selected_socket_count(void);
