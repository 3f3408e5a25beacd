// Ping over an ICMP socket polled with the other sockets.
#include "networking/ping.h"

#include <cstring>

#include "cseries/cseries.h"
#include "cseries/system_utilities.h"
#include "engine/errors/error_manager.h"
#include "platform/platform_sockets.h"

namespace
{
// Holds the one ping that can run at a time; initialized says whether the other fields are in
// force.
struct ping_globals_data
{
	bool initialized;
	ping_callback callback;
	void *callback_data;
	platform_socket endpoint = PLATFORM_INVALID_SOCKET;
	bool datagram; // the kernel owns the identifier and strips the IP header
	uint16_t identifier; // as read from a reply: little-endian
};
ping_globals_data ping_globals;

// Echo fields are written byte by byte, so their layout is the same on any processor and
// get_little_32 reads back what was sent.
void put_little_16(uint8_t *at, uint16_t value)
{
	at[0] = uint8_t(value), at[1] = uint8_t(value >> 8);
}

void put_little_32(uint8_t *at, uint32_t value)
{
	for (int i = 0; i < 4; ++i) at[i] = uint8_t(value >> (8 * i));
}

uint32_t get_little_32(const uint8_t *at)
{
	return uint32_t(at[0]) | (uint32_t(at[1]) << 8) | (uint32_t(at[2]) << 16) | (uint32_t(at[3]) << 24);
}

// Drains the socket on each read event: it receives until an error comes back, and a would-block
// error is the normal end and goes unlogged.
void ping_socket_event(platform_socket socket, uint16_t event, int error, void *)
{
	if (error)
	{
		log_message(SOURCE_MODULE, __LINE__, "Endpoint 0x%x", unsigned(socket));
		return;
	}
	if (event != _socket_read_event) return;
	uint8_t buffer[PING_RECEIVE_BUFFER_SIZE];
	for (;;)
	{
		uint32_t host = 0;
		int32_t received = platform_socket_receive_from(socket, buffer, sizeof(buffer), false, &host, nullptr, &error);
		if (received < 0)
		{
			if (!platform_socket_error_would_block(error))
				log_message(SOURCE_MODULE, __LINE__, "recvfrom returned %d (WSAGetLast: %d)", int(received), error);
			return;
		}
		// 0x45 means IPv4 with a header of five 32-bit words, 20 bytes. An echo reply itself
		// starts with type 0, so the first byte tells the two forms apart: 36 bytes starting with
		// 0x45 are passed on as the 16 after the header.
		bool ip_header = received >= 20 && buffer[0] == 0x45;
		handle_ping_reply(buffer + (ip_header ? 20 : 0), received - (ip_header ? 20 : 0), host);
		// The stopped ping's socket is gone.
		if (!ping_globals.initialized) return;
	}
}

platform_socket open_ping_endpoint(void)
{
	bool datagram = false;
	int error;
	platform_socket socket = platform_icmp_socket_create(&datagram, &error);
	if (socket == PLATFORM_INVALID_SOCKET)
	{
		log_message(SOURCE_MODULE, __LINE__, "socket() call returned %d and no ICMP socket is permitted", error);
		return PLATFORM_INVALID_SOCKET;
	}
	ping_globals.datagram = datagram;
	ping_globals.identifier = PING_IDENTIFIER;
	if (datagram)
	{
		// The kernel puts the socket's port in the identifier, big-endian: a
		// port whose bytes read as 123 little-endian keeps the echo's own, else
		// whichever the kernel gave is the one replies carry.
		if (platform_socket_bind(socket, PLATFORM_ANY_ADDRESS, 0x7B00) != 0)
			platform_socket_bind(socket, PLATFORM_ANY_ADDRESS, 0);
		// The port is read back because binding to 0 leaves the choice to the kernel. Its bytes
		// are then swapped to match how handle_ping_reply reads them: port 0x7B00 becomes 0x007B,
		// which is 123.
		uint16_t port = 0;
		platform_socket_local_name(socket, nullptr, &port);
		ping_globals.identifier = uint16_t((port >> 8) | (port << 8));
	}
	// Without read events no reply would ever be picked up, so the socket is closed and the start
	// fails.
	if (!platform_select_socket_events(socket, _socket_read_event, ping_socket_event, nullptr))
	{
		platform_socket_close(socket);
		return PLATFORM_INVALID_SOCKET;
	}
	return socket;
}
}

// Sums the words in memory order and returns the complement in the same order, so the caller
// copies the result into the packet without swapping. An odd last byte is not counted.
uint16_t ip_checksum(const void *data, int32_t length)
{
	const uint8_t *bytes = static_cast<const uint8_t *>(data);
	uint32_t sum = 0;
	for (int32_t i = 0; i + 1 < length; i += 2)
	{
		uint16_t word;
		std::memcpy(&word, bytes + i, sizeof(word));
		sum += word;
	}
	// Two folds are needed because the first can carry again: 0x1FFFF folds to 0x10000, then to
	// 0x10001, whose low half 1 gives 0xFFFE.
	sum = (sum >> 16) + (sum & 0xFFFF);
	sum += sum >> 16;
	return uint16_t(~sum);
}

// The send time travels inside the echo and comes back with it, so no table of outstanding
// requests is kept.
void build_ping_request(uint8_t *echo, uint16_t sequence, uint32_t time)
{
	std::memset(echo, 0, PING_ECHO_SIZE);
	echo[0] = 8; // echo request
	put_little_16(echo + 4, PING_IDENTIFIER);
	put_little_16(echo + 6, sequence);
	put_little_32(echo + 8, PING_MARKER);
	put_little_32(echo + 12, time);
	// The checksum covers its own field, which must still be zero here; it is filled in
	// afterwards.
	uint16_t checksum = ip_checksum(echo, PING_ECHO_SIZE);
	std::memcpy(echo + 2, &checksum, sizeof(checksum));
}

bool handle_ping_reply(const uint8_t *message, int32_t length, uint32_t host)
{
	if (!ping_globals.initialized || length < PING_ECHO_SIZE) return false;
	uint16_t identifier = uint16_t(message[4] | (message[5] << 8));
	// A zero identifier means no port was learned for the socket, so the echo's own 123 is
	// expected.
	uint16_t expected = ping_globals.identifier ? ping_globals.identifier : uint16_t(PING_IDENTIFIER);
	if (message[0] != 0 || identifier != expected || get_little_32(message + 8) != PING_MARKER) return false;
	vassert(ping_globals.callback, "ping_globals.callback");
	uint16_t sequence = uint16_t(message[6] | (message[7] << 8));
	// Unsigned subtraction survives the tick counter's wrap: sent at 0xFFFFFFF0 and received at
	// 0x10 gives 32.
	uint32_t round_trip = machine_tick_count() - get_little_32(message + 12);
	// The callback may call stop_ping, so nothing here uses ping_globals after it.
	ping_globals.callback(ping_globals.callback_data, host, sequence, round_trip);
	return true;
}

bool start_ping(ping_callback callback, void *callback_data)
{
	vassert(callback, "callback");
	platform_socket endpoint = open_ping_endpoint();
	if (endpoint == PLATFORM_INVALID_SOCKET) return false;
	ping_globals.endpoint = endpoint;
	ping_globals.callback = callback;
	ping_globals.callback_data = callback_data;
	// Set last, so a failed start leaves ping marked as not started.
	ping_globals.initialized = true;
	return true;
}

void stop_ping(void)
{
	vassert(ping_globals.initialized, "ping_globals.initialized");
	platform_socket_close(ping_globals.endpoint);
	ping_globals.endpoint = PLATFORM_INVALID_SOCKET;
	ping_globals.initialized = false;
}

uint16_t ping_reply_identifier(void)
{
	return ping_globals.identifier;
}

bool ping_started(void)
{
	return ping_globals.initialized;
}

void send_ping_request(uint32_t host, uint16_t sequence)
{
	vassert(ping_globals.initialized, "ping_globals.initialized");
	vassert(ping_globals.endpoint != PLATFORM_INVALID_SOCKET, "ping_globals.endpoint");
	uint8_t echo[PING_ECHO_SIZE];
	build_ping_request(echo, sequence, machine_tick_count());
	int error;
	// ICMP has no ports, hence the port 0.
	int32_t sent = platform_socket_send_to(ping_globals.endpoint, echo, PING_ECHO_SIZE, host, 0, &error);
	if (sent != PING_ECHO_SIZE)
		log_message(SOURCE_MODULE, __LINE__, "Didn't send all bytes: %d != %d (WSAGetLastError: %d)", int(sent),
			int(PING_ECHO_SIZE), error);
}
