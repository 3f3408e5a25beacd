// TCP/IP configurations: the record, and its text form read and built with
// the configuration strings.
#include <cstring>

#include "cseries/memory.h"
#include "uber/netmodules/config_strings.h"
#include "uber/netmodules/tcp_ip/module.h"

namespace
{
// Turns the opaque handle back into a record and halts on null or a wrong cookie. The text, length
// and dispose calls below start here, so a handle must come from create_tcp_ip_config and still be
// undisposed.
tcp_ip_config *checked_config(module_config configuration)
{
	tcp_ip_config *record = static_cast<tcp_ip_config *>(configuration);
	vassert(record && record->cookie == config_cookie, "inConfig->cookie==config_cookie");
	return record;
}

bool read_long(const char *text, const char *key, int32_t *value)
{
	int32_t size = sizeof(*value);
	return get_config_string_value(text, key, _config_long_type, value, &size);
}
}

OSErr create_tcp_ip_config(
	const char *text, uint32_t game_id, const char *game_name, const void *, int32_t, module_config *result)
{
	*result = nullptr;
	tcp_ip_config *configuration = static_cast<tcp_ip_config *>(new_pointer(sizeof(tcp_ip_config)));
	if (!configuration) return kNMEndpointMemoryErr;
	std::memset(configuration, 0, sizeof(*configuration));
	configuration->cookie = config_cookie;
	// Set before any text is read: read_tcp_ip_config_text compares the text's type with this
	// field.
	configuration->type = TCP_IP_MODULE_TYPE;
	configuration->version = ENDPOINT_VERSION;
	configuration->game_id = game_id;
	configuration->port = default_port_for_game(game_id);
	configuration->mode = _datagram_socket_bit | _stream_socket_bit;
	// The cleared record would hold socket value 0, so the invalid value has to be stored
	// explicitly after the memset.
	configuration->enumeration_socket = PLATFORM_INVALID_SOCKET;
	copy_module_text(configuration->IPaddr, IP_ADDRESS_TEXT_SIZE, get_module_string(_module_default_address_string));
	copy_module_text(configuration->gameName, GAME_NAME_SIZE, game_name ? game_name : "");
	// Without a text the defaults above stand. With one, the game id, name, mode, address and port
	// all come from the text, so the caller's game_id no longer counts.
	if (text)
		if (OSErr error = read_tcp_ip_config_text(configuration, text))
		{
			// No enumeration can have started yet, so releasing the memory is enough; the caller's
			// result is still null.
			dispose_pointer(configuration);
			return error;
		}
	*result = configuration;
	return kNMNoError;
}

// Reads every value into locals and copies them over once the last check has passed, so a text
// that fails halfway leaves the record as it was.
OSErr read_tcp_ip_config_text(tcp_ip_config *configuration, const char *text)
{
	int32_t type, version, game_id, mode, port;
	char name[GAME_NAME_SIZE], address[IP_ADDRESS_TEXT_SIZE];
	int32_t name_size = sizeof(name), address_size = sizeof(address);
	if (!read_long(text, "type", &type) || uint32_t(type) != configuration->type) return kNMBadConfigErr;
	if (!read_long(text, "version", &version) || version != ENDPOINT_VERSION) return kNMBadConfigErr;
	if (!read_long(text, "gameID", &game_id)) return kNMBadConfigErr;
	if (!get_config_string_value(text, "gameName", _config_string_type, name, &name_size)) return kNMBadConfigErr;
	if (!read_long(text, "mode", &mode)) return kNMBadConfigErr;
	// A mode names the sockets of an endpoint: at least one, and nothing else.
	if (mode < 1 || mode > (_datagram_socket_bit | _stream_socket_bit)) return kNMBadConfigErr;
	if (!get_config_string_value(text, "IPaddr", _config_string_type, address, &address_size)) return kNMBadConfigErr;
	// The range is checked while the port is still 32 bits wide; 65536 would otherwise become 0 in
	// the cast below.
	if (!read_long(text, "IPport", &port) || port < 0 || port > 65535) return kNMBadConfigErr;
	configuration->game_id = uint32_t(game_id);
	std::memcpy(configuration->gameName, name, sizeof(name));
	configuration->mode = mode;
	std::memcpy(configuration->IPaddr, address, sizeof(address));
	configuration->port = uint16_t(port);
	return kNMNoError;
}

bool build_tcp_ip_config_text(tcp_ip_config *configuration)
{
	configuration->text[0] = 0;
	// The setter takes the address of a 4-byte value, so the fields are widened into locals first;
	// the record's port has just 16 bits.
	int32_t type = int32_t(configuration->type), version = configuration->version,
			game_id = int32_t(configuration->game_id), mode = configuration->mode, port = configuration->port;
	char *text = configuration->text;
	// The chain stops at the first value that does not go in. The keys are the ones
	// read_tcp_ip_config_text asks for, so both lists must change together.
	bool built = set_config_string_value(text, CONFIG_TEXT_SIZE, "type", _config_long_type, &type, 4) &&
		set_config_string_value(text, CONFIG_TEXT_SIZE, "version", _config_long_type, &version, 4) &&
		set_config_string_value(text, CONFIG_TEXT_SIZE, "gameID", _config_long_type, &game_id, 4) &&
		set_config_string_value(text, CONFIG_TEXT_SIZE, "gameName", _config_string_type, configuration->gameName, 0) &&
		set_config_string_value(text, CONFIG_TEXT_SIZE, "mode", _config_long_type, &mode, 4) &&
		set_config_string_value(text, CONFIG_TEXT_SIZE, "IPaddr", _config_string_type, configuration->IPaddr, 0) &&
		set_config_string_value(text, CONFIG_TEXT_SIZE, "IPport", _config_long_type, &port, 4);
	if (!built) print_debug_message("Unablet o build the config string into the config buffer!");
	return built;
}

int16_t tcp_ip_config_text_length(module_config configuration)
{
	tcp_ip_config *record = checked_config(configuration);
	build_tcp_ip_config_text(record);
	return int16_t(std::strlen(record->text));
}

// On entry length holds the buffer's size, on success the text's length without its end. With a
// text of 100 characters, a size of 101 gets the ending zero and a size of 100 gets the characters
// alone.
OSErr get_tcp_ip_config_text(module_config configuration, char *buffer, int16_t *length)
{
	tcp_ip_config *record = checked_config(configuration);
	build_tcp_ip_config_text(record);
	int16_t text_length = int16_t(std::strlen(record->text));
	if (text_length > *length)
	{
		// Too small a buffer gets as much of the text as fits, with no ending zero, and length
		// keeps its value.
		if (*length > 0) std::memcpy(buffer, record->text, size_t(*length));
		return kNMConfigStringTooLongErr;
	}
	std::memcpy(buffer, record->text, size_t(text_length));
	if (text_length < *length) buffer[text_length] = 0;
	*length = text_length;
	return kNMNoError;
}

OSErr dispose_tcp_ip_config(module_config configuration)
{
	tcp_ip_config *record = checked_config(configuration);
	// Enumeration ends while the cookie is still good, because end_enumeration is handed this same
	// record.
	if (record->enumerating) end_enumeration(record);
	record->cookie = BAD_RECORD_COOKIE;
	dispose_pointer(record);
	return kNMNoError;
}
