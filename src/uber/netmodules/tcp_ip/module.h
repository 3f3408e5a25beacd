// The TCP/IP net module ('Inet'): endpoints of up to two sockets (datagram
// and stream) whose events the platform's socket selection delivers to
// `NetCallback`, configurations with their text form, and LAN game
// enumeration by broadcast.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/platform_sockets.h"
#include "uber/netmodulemanager/uber_module_definitions.h"

inline constexpr uint32_t ENDPOINT_COOKIE = four_cc("Inet");
inline constexpr uint32_t config_cookie = four_cc("IPcf");
inline constexpr uint32_t DEBUG_PRINT_SELECTOR = four_cc("debg");

enum : OSErr
{
	kNMModuleInfoTooSmallErr = -4792,
	kNMMessageTooLargeErr = -4977,
	kNMHostNotFoundErr = -4981,
	kNMBadSelectorErr = -4982,
	kNMSocketCallErr = -4984,
	kNMNoDataErr = -4987,
	kNMEnumerationSocketErr = -4988,
	kNMNotEnumeratingErr = -4989,
	kNMAlreadyEnumeratingErr = -4990,
	kNMStartupErr = -4991,
	kNMConfigStringTooLongErr = -4992,
	kNMConnectFailedErr = -4994,
	kNMBadConfigErr = -4996,
	kNMConnectionAbortedErr = -4997,
	kNMEndpointMemoryErr = -4999,
	kNMSocketCreateErr = -5000
};

enum
{
	_datagram_socket = _platform_datagram_socket,
	_stream_socket = _platform_stream_socket,
	NUMBER_OF_SOCKET_TYPES = 2
};

// Mode bits: which sockets an endpoint has.
enum : int32_t
{
	_datagram_socket_bit = 1 << _datagram_socket,
	_stream_socket_bit = 1 << _stream_socket
};

enum
{
	IP_ADDRESS_TEXT_SIZE = 256,
	CONFIG_TEXT_SIZE = 1024,
	GAME_NAME_SIZE = 32,
	MAXIMUM_PENDING_REPLIES = 10,
	ENUMERATION_REQUEST_SIZE = 512,
	ENUMERATION_REPLY_HEADER_SIZE = 56,
	CONNECTION_WAIT_MILLISECONDS = 30000,
	ENDPOINT_DEFAULT_VALUE = 5000,
	ENDPOINT_VERSION = 256
};

enum : int16_t
{
	_enumerated_game_not_reported = 0x1,
	_enumerated_game_heard_again = 0x4
};

struct enumerated_game
{
	uint32_t host;
	uint16_t port;
	int16_t flags;
	uint32_t last_heard;
	char name[GAME_NAME_SIZE];
};
static_assert(sizeof(enumerated_game) == 44);

struct tcp_ip_config
{
	uint32_t cookie;
	NMType type;
	int32_t version;
	uint32_t game_id;
	int32_t mode;
	char IPaddr[IP_ADDRESS_TEXT_SIZE];
	uint32_t host;
	uint16_t port;
	char gameName[GAME_NAME_SIZE];
	char text[CONFIG_TEXT_SIZE];
	// LAN enumeration on the joining side.
	enumerated_game *games;
	int16_t game_count;
	NMEnumerationCallback callback;
	void *user_data;
	platform_socket enumeration_socket;
	bool enumerating;
	enumerated_game pending_replies[MAXIMUM_PENDING_REPLIES];
	int16_t pending_reply_count;
	uint32_t last_request_time;
};

typedef int (*endpoint_debug_print)(const char *format, ...);

struct tcp_ip_endpoint
{
	uint32_t cookie;
	bool open;
	int32_t version;
	uint32_t game_id;
	int32_t value;
	int32_t mode;
	int32_t ready_bits;
	module_event_callback callback;
	void *callback_cookie;
	bool expecting_port;
	char name[GAME_NAME_SIZE];
	uint32_t local_address;
	uint16_t local_port;
	platform_socket socket[NUMBER_OF_SOCKET_TYPES];
	endpoint_debug_print debug_print;
	bool active;
	OSErr abort_code;
};

// The module's procedure table.
extern const net_module_procedures tcp_ip_module_procedures;

// The module's string list (the name, the description, the default address).
enum
{
	_module_name_string = 0,
	_module_description_string,
	_module_default_address_string,
	NUMBER_OF_MODULE_STRINGS
};
const char *get_module_string(int16_t index);
// Copies a text into a field of `size` bytes, cut to fit and always ended.
void copy_module_text(char *field, size_t size, const char *text);

// Default port of a configuration: from the game id.
uint16_t default_port_for_game(uint32_t game_id);
// Resolves "address[:port]" (dotted decimal or a host name); false when it
// cannot be.
bool resolve_address_text(const char *text, uint16_t default_port, uint32_t *address, uint16_t *port);
void report_socket_error(const char *operation, int error);

// Configurations (procedures 7-10).
OSErr create_tcp_ip_config(const char *text, uint32_t game_id, const char *game_name, const void *argument4,
	int32_t argument5, module_config *configuration);
int16_t tcp_ip_config_text_length(module_config configuration);
OSErr get_tcp_ip_config_text(module_config configuration, char *buffer, int16_t *length);
OSErr dispose_tcp_ip_config(module_config configuration);
// Reads a configuration string into the record (-4996 when it is not right).
OSErr read_tcp_ip_config_text(tcp_ip_config *configuration, const char *text);
// Builds the record's text; false when it does not fit.
bool build_tcp_ip_config_text(tcp_ip_config *configuration);

// LAN enumeration (procedures 24-29) and the host's answer.
OSErr choose_enumerated_game(module_config configuration, int32_t item_id);
OSErr start_enumeration(module_config configuration, NMEnumerationCallback callback, void *user_data, bool flag);
OSErr poll_enumeration(module_config configuration);
OSErr end_enumeration(module_config configuration);
void stop_answering_enumeration(void);
void start_answering_enumeration(void);
bool answering_enumeration(void);
// Reads an enumeration request waiting on the endpoint's datagram socket and
// answers it; false when what waits is no request (it stays for the user).
bool handle_enumeration_request(tcp_ip_endpoint *endpoint);
