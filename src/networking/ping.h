// Ping: how long an ICMP echo takes to reach a host and come back, for the
// reply times of the network game list. Echoes go out on an ICMP datagram
// socket where the system allows one, else on a raw ICMP socket where the
// process may open one; with neither, ping is unavailable and the list
// shows no times. Replies arrive through the socket events of the idle pass.
#pragma once

#include <cstdint>

typedef void (*ping_callback)(void *callback_data, uint32_t host, uint16_t sequence, uint32_t milliseconds);

enum
{
	PING_ECHO_SIZE = 16,
	PING_IDENTIFIER = 123,
	PING_RECEIVE_BUFFER_SIZE = 500
};
inline constexpr uint32_t PING_MARKER = 0xDEAD;

bool start_ping(ping_callback callback, void *callback_data);
void stop_ping(void);
bool ping_started(void);
void send_ping_request(uint32_t host, uint16_t sequence);

// The pieces, for the tests: the Internet checksum (RFC 1071) of an even
// number of bytes, an echo request, and the check of a received message
// (an IPv4 header without options is skipped).
uint16_t ip_checksum(const void *data, int32_t length);
void build_ping_request(uint8_t *echo, uint16_t sequence, uint32_t time);
// The identifier replies to this ping carry (the kernel's own on a datagram
// socket), read little-endian as the echo stores it.
uint16_t ping_reply_identifier(void);
// Calls the callback for a recognised reply; false for anything else.
bool handle_ping_reply(const uint8_t *message, int32_t length, uint32_t host);
