// Packet conversion by the swap table: the header alone, the header with its
// fixed fields, or the whole packet; application packets go to the
// application's own converter.
#include "networking/packet_byteswap.h"

#include <bit>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"

namespace
{
enum
{
	_swap_header_only,
	_swap_header_and_fixed_fields,
	_swap_whole_packet
};

// The two 1s after the 16-bit fields stand for `to` and `from`, single bytes with no order to
// swap: 2 + 2 + 1 + 1 + 2 = 8 bytes. The longer lists add one or two 16-bit fields.
const bs_data header_codes[] = {_bs_array_start, 1, _2byte, _2byte, 1, 1, _2byte, _bs_array_end, 0};
const bs_data ten_byte_codes[] = {_bs_array_start, 1, _2byte, _2byte, 1, 1, _2byte, _2byte, _bs_array_end, 0};
const bs_data twelve_byte_codes[] = {
	_bs_array_start, 1, _2byte, _2byte, 1, 1, _2byte, _2byte, _2byte, _bs_array_end, 0};

struct packet_swap_definition
{
	int16_t kind;
	int16_t size; // the bytes converted, for the fixed forms
	const bs_data *codes;
	const char *label;
};

// Indexed directly by session packet type, so the rows must stay in the order of the type values.
// Data after `size` bytes is not converted.
const packet_swap_definition swap_definitions[NUMBER_OF_NETWORK_PACKETS] = {
	{_swap_header_only, 8, header_codes, "header only byteswap packet"},
	{_swap_header_and_fixed_fields, 10, ten_byte_codes, "player data changed packet"},
	{_swap_header_only, 8, header_codes, "header only byteswap packet"},
	{_swap_header_and_fixed_fields, 12, twelve_byte_codes, "new player packet"},
	{_swap_header_only, 8, header_codes, "header only byteswap packet"},
	{_swap_whole_packet, 10, ten_byte_codes, "full byteswap packet"},
	{_swap_header_only, 8, header_codes, "header only byteswap packet"},
	{_swap_header_only, 8, header_codes, "header only byteswap packet"},
};

// Gives a header field in host order before the packet is converted. Outgoing fields already are;
// incoming ones are big-endian, so a little-endian host turns 0x0380 into 0x8003.
uint16_t host_form(uint16_t value, bool to_network)
{
	if constexpr (std::endian::native == std::endian::little)
		return to_network ? value : uint16_t((value >> 8) | (value << 8));
	else
		return value;
}
}

bool byteswap_network_packet(network_game *game, net_message_header *packet, bool to_network)
{
	assertion(game && packet);
	uint16_t what = host_form(packet->what, to_network);
	uint16_t length = host_form(packet->messageLen, to_network);
	if (!(what & NETWORK_LIBRARY_PACKET_FLAG))
	{
		// The application's converter gets the whole packet, header included. Without one the
		// packet stays as it is and still counts as handled.
		if (game->byteswap_function) game->byteswap_function(packet, to_network);
		return true;
	}
	int32_t type = what & kNetLibPacketMask;
	// An unknown type in an outgoing packet is a programming error and asserts; in an incoming one
	// it only yields false.
	if (to_network) vassert(type >= 0 && type < NUMBER_OF_NETWORK_PACKETS, "type>=0 && type<NUMBER_OF_NETWORK_PACKETS");
	if (type >= NUMBER_OF_NETWORK_PACKETS) return false;
	const packet_swap_definition &definition = swap_definitions[type];
	// The fixed fields must lie inside the packet that carries them.
	if (length < definition.size) return false;
	byte_swap_data(definition.label, packet, definition.size, 1, definition.codes);
	return true;
}
