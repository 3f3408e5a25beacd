/*
 * Moves packets between a session's client queues and the arena library. The library's hooks, run
 * from ten_idle, turn arena notices and received data into packets in client_incoming, while
 * ten_send_outgoing empties client_outgoing into the arena. All of them share ten_globals, which
 * initialize_ten_arena binds to one session and shut_down_ten clears. Outgoing packets wait in
 * their queue until ten_game_start_hook has run. Both queues hold packets in wire order, high byte
 * first, so packets built here are swapped before they are queued.
 */
#include "networking/ten.h"

#include <cstdio>
#include <cstring>

#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "networking/packet_byteswap.h"
#include "networking/packet_construction.h"
#include "platform/platform_arena.h"
#include "vorn_networking/vorn_ten_networking.h"

namespace
{
const char *const TEN_SERVICE_NAME = "vorn";
const char *const TEN_DEFAULT_GAME_NAME = "We're playing on TEN";

enum
{
	UNSIGNED_CHAR_MAX = 255,
	TEN_PLAYER_DATA_SIZE = 128,
	TEN_PLAYER_INFO_SIZE = 64
};

// A non-null game means the arena is bound; registered opens the way for ten_send_outgoing.
struct ten_globals_data
{
	network_game *game;
	bool registered;
};
ten_globals_data ten_globals = {nullptr, false};

// A packet the arena's notice stands for, as if the server had sent it.
void put_into_incoming_queue(net_message_header *packet)
{
	// The length is read before the swap, which leaves messageLen in wire order: on a
	// little-endian machine 12 would then read as 3072.
	int32_t length = packet->messageLen;
	byteswap_network_packet(ten_globals.game, packet, true);
	if (!write_network_queue(packet, length, &ten_globals.game->client_incoming))
		tenArDebugPrint("Ran out of space for ten packetS!");
}

// Arena player numbers are the session's player ids; 254 and 255 are
// addresses there, never players.
bool arena_player_is_valid(int32_t pid)
{
	return pid >= 0 && pid < NETWORK_SERVER_ADDRESS;
}

// The text the arena gets as this player's info: its name, quoted, so a
// quote in the name cannot end it early.
void build_player_info(const char *player_name, char *info, size_t size)
{
	// The name is cut to 31 characters, so the finished text takes at most 38 characters and its
	// zero byte, within the 64 bytes the caller provides.
	char name[MAXIMUM_PLAYER_NAME_LENGTH + 1];
	std::snprintf(name, sizeof(name), "%s", player_name ? player_name : "");
	for (char *c = name; *c; ++c)
		if (*c == '\'') *c = ' ';
	std::snprintf(info, size, "name '%s'", name);
}
}

int32_t initialize_ten_arena(network_game *game)
{
	vassert(game, "game");
	// One arena game at a time: a second session is the program's mistake.
	vassert(!ten_globals.game, "!ten_game");
	// The hooks are set before the arena starts. The first error skips every later call, and
	// ten_globals stays unbound.
	int32_t error = tenArSetGameStartHook(ten_game_start_hook);
	if (!error) error = tenArSetGameOptionsHook(ten_game_options_hook);
	if (!error) error = tenArSetPlayerLeavesHook(ten_player_leaves_hook);
	if (!error) error = tenArSetPlayerEntersHook(ten_player_enters_hook);
	if (!error) error = tenArSetReceiveHook(ten_receive_hook);
	if (!error) error = tenArSetAlertHook(TENAlert);
	if (!error) error = tenArInitArena(TEN_SERVICE_NAME);
	if (error) return error;
	// Paired with tenArReleaseTimerResolution in shut_down_ten, with the same argument.
	tenArSetTimerResolution(1);
	tenArSetDebugOptions(0);
	tenArSetDebugHook(TENDebug);
	ten_globals.game = game;
	ten_globals.registered = false;
	// This machine's player is unknown until ten_player_enters_hook is called with is_self set.
	game->client.local_player_id = int16_t(NONE);
	return 0;
}

int32_t shut_down_ten(void)
{
	if (!ten_globals.game) return 0;
	// Cleared before the arena stops, so a player or receive hook that runs during the stop finds
	// no game and drops its notice.
	ten_globals.game = nullptr;
	tenArReleaseTimerResolution(1);
	int32_t result = tenArStopArena();
	ten_globals.registered = false;
	return result;
}

bool ten_player_is_registered(void)
{
	return ten_globals.registered;
}

void ten_game_start_hook(
	const char *mode, const char *options, const char *, const char *player_name, const char *, const char *)
{
	// Mode "create" registers the game first, from the same options text; any other mode goes
	// straight to registering the player.
	if (!std::strcmp(mode, "create"))
	{
		int32_t error = tenArRegisterGame(options);
		if (error) tenArDebugPrint("Error %d in tenArRegisterGame", int(error));
	}
	char info[TEN_PLAYER_INFO_SIZE];
	build_player_info(player_name, info, sizeof(info));
	int32_t error = tenArRegisterPlayer(info);
	if (error) tenArDebugPrint("Error %d in tenArRegisterPlayer", int(error));
	ten_globals.registered = true;
	// The start options also carry the game's name, so they go through the same path as a later
	// change of options.
	ten_game_options_hook(options, "");
}

void ten_game_options_hook(const char *options, const char *)
{
	tenArDebugPrint("game options: %s", options);
	char name[TEN_GAME_NAME_SIZE + 1];
	// The default is copied without a bound, so TEN_GAME_NAME_SIZE must stay at least 20, the
	// length of that text.
	if (getStringParam(options, "name", name, int32_t(sizeof(name))) != 0) std::strcpy(name, TEN_DEFAULT_GAME_NAME);
	set_ten_game_name(name);
}

// Stands in for a server's new-player message: it builds the player's data from the arena's info
// text and queues a packet for this machine.
void ten_player_enters_hook(int32_t pid, int32_t is_self, const char *info, int32_t)
{
	network_game *game = ten_globals.game;
	if (!arena_player_is_valid(pid) || !game)
	{
		tenArDebugPrint("the arena announced player %d with no game or out of range (dropped)", int(pid));
		return;
	}
	uint8_t player_data[TEN_PLAYER_DATA_SIZE];
	int32_t player_data_length = 0;
	build_ten_player_data(info, int16_t(pid), player_data, &player_data_length);
	vassert(player_data_length >= 0 && player_data_length < int32_t(sizeof(player_data)),
		"player_data_length>=0 && player_data_length<sizeof(player_data)");
	// Set before the packet is built, because the packet is addressed to local_player_id: the
	// player's own entry must already carry its new id.
	if (is_self) game->client.local_player_id = int16_t(pid);
	// The packet names the player as its entry does.
	new_player_data entry;
	// Only this copy is swapped to host order, to read the name from it; player_data goes into the
	// packet as it was built. The names are terminated before one is used as a string.
	std::memcpy(&entry, player_data, sizeof(entry));
	byte_swap_new_player_data(&entry);
	terminate_player_names(&entry.appearance);
	alignas(net_message_header) uint8_t buffer[MAXIMUM_NETWORK_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
	build_new_player_packet(packet, uint8_t(game->client.local_player_id), int16_t(pid), entry.appearance.name,
		player_data, player_data_length);
	put_into_incoming_queue(packet);
}

void ten_player_leaves_hook(int32_t pid)
{
	network_game *game = ten_globals.game;
	if (!arena_player_is_valid(pid) || !game)
	{
		tenArDebugPrint("the arena said player %d left with no game or out of range (dropped)", int(pid));
		return;
	}
	alignas(net_message_header) uint8_t buffer[MAXIMUM_NETWORK_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
	build_server_deleted_player_packet(packet, uint8_t(game->client.local_player_id), int16_t(pid));
	put_into_incoming_queue(packet);
}

void ten_receive_hook(int32_t from_pid, const void *data, int32_t length)
{
	network_game *game = ten_globals.game;
	const uint8_t *bytes = static_cast<const uint8_t *>(data);
	// One packet of one player: its length is the data's, and its sender is
	// the one the arena names, whatever the packet says.
	int32_t declared = length >= int32_t(sizeof(net_message_header)) ? (bytes[2] << 8) | bytes[3] : NONE;
	// The packet's own length field is read high byte first: 0x01 0x2C is 300 and must equal the
	// delivered length. A delivery of 5 bytes is too short for a header, gets NONE and is dropped.
	if (!game || !bytes || !arena_player_is_valid(from_pid) || declared != length ||
		length > MAXIMUM_NETWORK_PACKET_SIZE)
	{
		tenArDebugPrint(
			"the arena delivered %d bytes from player %d that are no packet (dropped)", int(length), int(from_pid));
		return;
	}
	// The data is copied because its sender byte is overwritten. It is already in wire order, so
	// it is queued without a swap.
	alignas(net_message_header) uint8_t packet[MAXIMUM_NETWORK_PACKET_SIZE];
	std::memcpy(packet, bytes, size_t(length));
	packet[offsetof(net_message_header, from)] = uint8_t(from_pid);
	if (!write_network_queue(packet, length, &game->client_incoming))
		tenArDebugPrint("Ran out of space for ten packetS!");
}

void ten_send_outgoing(network_game *game)
{
	vassert(ten_globals.game, "ten_game");
	vassert(ten_globals.game == game, "ten_game==game");
	// Packets queued before registration stay in the queue and go out on a later call.
	if (!ten_globals.registered) return;
	alignas(net_message_header) uint8_t buffer[MAXIMUM_NETWORK_PACKET_SIZE];
	bool corrupt = false;
	while (read_network_queue_packet(&game->client_outgoing, buffer, sizeof(buffer), true, &corrupt))
	{
		int32_t length = (buffer[2] << 8) | buffer[3];
		uint8_t destination = buffer[offsetof(net_message_header, to)];
		// The arena has no server: the session's requests to one (the join
		// request) have nobody to answer them, and the arena's player
		// notices take their place.
		if ((buffer[0] & 0x80) && destination == NETWORK_SERVER_ADDRESS) continue;
		// The broadcast address has its own arena call; any other destination is used directly as
		// an arena player number.
		int32_t error = destination == NETWORK_BROADCAST_ADDRESS ? tenArSendToAll(buffer, length)
																 : tenArSendToPlayer(destination, buffer, length);
		// A failed send drops the local player from the session and ends the pass, leaving later
		// packets unread. The id is taken before the drop so that the log names that player.
		if (error)
		{
			log_message(SOURCE_MODULE, __LINE__, "send_packet returned error %d!;g", int(error));
			int16_t local = game->client.local_player_id;
			bool result = drop_player_due_to_error(game, local);
			log_message(SOURCE_MODULE, __LINE__, "drop_player_due_to_error (%d) (because of error %d!) returned %d;g",
				int(local), int(error), int(result));
			return;
		}
	}
	// Our own queue: only our own packets are in it.
	vassert(!corrupt, "!corrupt");
}

void ten_idle(network_game *game)
{
	vassert(game == ten_globals.game, "game==ten_game");
	// An idle error is only printed; the session carries on and the next pass tries again.
	int32_t error = tenArIdleArena();
	if (error) tenArDebugPrint("tenArIdleArena returned error %d!", int(error));
}

void TENAlert(int32_t type, int32_t code, const char *text)
{
	tenArDebugPrint("TENAlert: type: %d code: %d msg: %s", int(type), int(code), text ? text : "");
}

void TENDebug(int32_t level, const char *text)
{
	// The arena's lines go to the log: a box to confirm for each would stop
	// play.
	char line[512];
	std::snprintf(line, sizeof(line), "TENDebug: level: %d msg: %s", int(level), text ? text : "");
	// The text is passed as an argument, not as the format, so a percent sign in an arena message
	// is printed as it is. Lines longer than 511 characters are cut.
	log_message(SOURCE_MODULE, __LINE__, "%s", line);
}
