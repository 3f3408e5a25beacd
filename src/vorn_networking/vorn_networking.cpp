/*
 * Keeps this machine's part in a network game: the session, its player list, the game description
 * and the barriers before and after play. Set-up opens a session with new_vorn_network_game, joins
 * or creates, runs the configure dialog and leaves the state in vorn_net_globals. From then on
 * idle_vorn_networking must be called steadily, since it sends queued commands and drives the
 * session, whose packets come back through handle_vorn_packet and change the same globals.
 * vorn_netsync has to come before play and vorn_netunsync after it; end_network_game then either
 * keeps the session for another game or disposes of it.
 */
#include "vorn_networking/vorn_networking.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "cseries/cseries.h"
#include "engine/data/game_data.h"
#include "bitmap_dialogs/entry_point_list_control.h"
#include "engine/errors/error_manager.h"
#include "platform/hook_tables.h"
#include "engine/simulation/commands.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/units/monster_commands.h"
#include "networking/network_server.h"
#include "networking/uber_networking.h"
#include "platform/platform_time.h"
#include "cseries/formatting.h"
#include "uber/netmodulemanager/uber.h"
#include "uber/netmodulemanager/uber_private.h"
#include "uber/netmodules/tcp_ip/module.h"
#include "vorn_networking/configure_game_dialog.h"
#include "vorn_networking/vorn_network_interface.h"
#include "vorn_networking/vorn_server.h"
#include "vorn_networking/vorn_ten_networking.h"

namespace
{
// One player's report to the barrier, gathered on the originator. Its data and length are sent
// back out to everybody in the barrier's second half.
struct net_sync_slot
{
	bool received;
	uint8_t data[MAXIMUM_DATA_BETWEEN_PLAYERS];
	int16_t length;
};

// The slots and synced marks are indexed by position in the player list, so a player must not be
// removed from that list while a barrier runs.
struct vorn_net_barrier
{
	bool signal_received;
	net_sync_slot slots[MAXIMUM_PLAYERS_PER_NET_GAME];
	bool synced[MAXIMUM_PLAYERS_PER_NET_GAME];
	int32_t departure_count;
	// Session identifiers, not list indices: they stay right while the list shifts, and
	// vorn_netsync looks each one up again when it carries out the departures.
	int32_t departed[MAXIMUM_PLAYERS_PER_NET_GAME];
};

struct vorn_net_globals_data
{
	int16_t state;
	uint32_t protocol;
	network_game *game;
	// Owned here, and set by host_vorn_network_game and join_vorn_network_game.
	// join_or_create_network_game uses a configuration of its own and disposes of it itself.
	PConfigRef configuration;
	int16_t player_count;
	// The first player_count entries are in use, in host byte order and sorted by rising
	// player_identifier. Entries past the count are stale.
	new_player_data players[MAXIMUM_PLAYERS_PER_NET_GAME];
	net_game_description description;
	// Stays set once the start step has come; the next new_vorn_network_game clears it.
	bool start_received;
	// Set when the session is lost, and left set until the next new_vorn_network_game. It makes
	// wait_for give up early.
	bool disconnected;
	// While set, departures are put off instead of changing the player list, and commands are
	// accepted before the state says that the game is in progress.
	bool in_barrier;
	vorn_net_barrier barrier;
	int64_t bytes_sent;
	int64_t bytes_received;
	vorn_net_dialog_state dialogs;
};
vorn_net_globals_data vorn_net_globals;
// Any entry may be null, so each caller tests the hook before it calls it.
network_lobby_hooks lobby_hooks = {};

void describe_network_lobby_hooks(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(visitor, context, "network_lobby_hooks", lobby_hooks, get_log_in);
	DESCRIBE_HOOK_ENTRY(visitor, context, "network_lobby_hooks", lobby_hooks, store_log_in);
	DESCRIBE_HOOK_ENTRY(visitor, context, "network_lobby_hooks", lobby_hooks, log_in);
	DESCRIBE_HOOK_ENTRY(visitor, context, "network_lobby_hooks", lobby_hooks, enter_lobby);
	DESCRIBE_HOOK_ENTRY(visitor, context, "network_lobby_hooks", lobby_hooks, disconnect);
	DESCRIBE_HOOK_ENTRY(visitor, context, "network_lobby_hooks", lobby_hooks, connected);
	DESCRIBE_HOOK_ENTRY(visitor, context, "network_lobby_hooks", lobby_hooks, keep_alive);
	DESCRIBE_HOOK_ENTRY(visitor, context, "network_lobby_hooks", lobby_hooks, idle);
	DESCRIBE_HOOK_ENTRY(visitor, context, "network_lobby_hooks", lobby_hooks, in_restricted_room);
}
// The variable exists for its initializer, which registers the hook table during static
// initialization; nothing reads the value.
[[maybe_unused]] const bool network_lobby_hooks_described = register_hook_table(describe_network_lobby_hooks);

// The relay and clock run on the session's server; on the arena, which has
// none, on the originator, whom the arena's host address reaches.
bool machine_runs_the_relay(const network_game *game)
{
	return net_i_am_the_server(game) ||
		(get_network_game_transport(game) == _transport_ten_arena && local_machine_is_originator(game));
}

bool configuring(void)
{
	return vorn_net_globals.state == _net_configuring_game;
}

// The network layer gets this function in new_vorn_network_game and asks for a message by its
// position, so the order of the table is fixed. The texts are format strings: entries 3 and 4 take
// an int, and an index outside the table gives a plain "%s".
const char *network_message(int16_t index)
{
	static const char *const messages[] = {"Joining the game…", "The join was cancelled.",
		"The game did not answer in time.", "Couldn't connect to the game (error %d).",
		"Couldn't wait for players (error %d).", "Not enough memory for the game's queues.",
		"Not enough memory for the game.", "The game did not close in time.", "The players did not leave in time.",
		"The game needs a password.", "The password is wrong."};
	return index >= 0 && index < int16_t(std::size(messages)) ? messages[index] : "%s";
}

// Checks the length alone and never looks at the data. The reason may be null when the caller
// wants no text.
bool validate_net_player_data(const void *, int32_t length, char *reason)
{
	if (length == NEW_PLAYER_DATA_SIZE) return true;
	if (reason) std::strcpy(reason, "The player's data is not that of this game.");
	return false;
}

// Turns a session identifier into a list index, or NONE. The two are not interchangeable: with
// identifiers 1, 3 and 4 in the list, player 4 is at index 2, and moves to index 1 when player 3
// is removed.
int16_t find_net_player_index(int32_t identifier)
{
	for (int16_t index = 0; index < vorn_net_globals.player_count; ++index)
		if (vorn_net_globals.players[index].player_identifier == identifier) return index;
	return int16_t(NONE);
}

// Player data from the session, big-endian, for that player identifier.
void store_net_player(int16_t index, int16_t identifier, const uint8_t *data)
{
	new_player_data player;
	std::memcpy(&player, data, sizeof(player));
	byte_swap_new_player_data(&player);
	// The names come from another machine and may lack their ending zero; they are later logged
	// and shown as strings.
	terminate_player_names(&player.appearance);
	// The identifier the session gave replaces whatever the data carries, because lookups and the
	// order of the list depend on it.
	player.player_identifier = identifier;
	vorn_net_globals.players[index] = player;
}

// The players are kept in the order of their identifiers, which the server
// gives out as they connect. Arrival notices reach machines in different
// orders (the server announces a player when its join is accepted, and a
// later connection can be accepted first), and every machine builds the game's
// players from this list: in arrival order, two machines could give the same
// units to different players.
int16_t insert_net_player(int16_t identifier, const uint8_t *data)
{
	// Starts at the free place at the end and moves higher identifiers up by one. With 1, 2, 4 in
	// the list and 3 arriving, index goes from 3 to 2, player 4 moves to index 3, and 2 is
	// returned. The caller must have checked that there is room and that the identifier is not
	// listed yet.
	int16_t index = vorn_net_globals.player_count;
	while (index > 0 && vorn_net_globals.players[index - 1].player_identifier > identifier)
	{
		vorn_net_globals.players[index] = vorn_net_globals.players[index - 1];
		--index;
	}
	vorn_net_globals.player_count += 1;
	store_net_player(index, identifier, data);
	return index;
}

// Closes the gap by moving later entries down, which keeps the identifier order. Indices and
// pointers to entries from before the call may now mean another player.
void remove_net_player(int16_t index)
{
	for (int16_t i = index; i + 1 < vorn_net_globals.player_count; ++i)
		vorn_net_globals.players[i] = vorn_net_globals.players[i + 1];
	vorn_net_globals.player_count -= 1;
}

// Tells the game that a player is gone by way of the relay, so that the departure arrives as a
// stamped command like any other instead of taking effect at once on this machine.
void send_departure_command(int16_t identifier)
{
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, _player_departure_command);
	// Commands travel with the session identifier in player_index; handle_commands_packet turns it
	// into the game's own player index on arrival.
	buffer.header()->player_index = uint8_t(identifier);
	// The packet is built in raw bytes and used through a header pointer, so the buffer needs the
	// header's alignment.
	alignas(net_message_header) uint8_t bytes[MAXIMUM_VORN_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(bytes);
	build_commands_packet(packet, NETWORK_SERVER_ADDRESS, buffer.header(), buffer.header()->size);
	send_vorn_packet(packet);
}

// A player's entry (network order) from the session or, on the arena, from
// the originator or the player itself.
void handle_player_information(int32_t identifier, const uint8_t *data, int32_t length)
{
	int16_t index = find_net_player_index(identifier);
	if (length != NEW_PLAYER_DATA_SIZE || index == NONE) return;
	// Entries may change while the game is being set up or between games. Once play has begun the
	// game's players have been built from this list, so a late change is logged and dropped.
	if (vorn_net_globals.state != _net_configuring_game && vorn_net_globals.state != _net_game_idle)
	{
		log_message(
			SOURCE_MODULE, __LINE__, "Got a player_information_packet in state %d..", int(vorn_net_globals.state));
		return;
	}
	store_net_player(index, int16_t(identifier), data);
	// The stored entry has just replaced the whole old one, so the originator's ready mark has to
	// be set again.
	if (identifier == ORIGINATOR_PLAYER_IDENTIFIER) vorn_net_globals.players[index].status = 1;
	if (configuring())
	{
		refresh_net_player_list();
		update_net_start_button();
	}
}

bool playing_on_the_arena(void)
{
	return vorn_net_globals.protocol == four_cc("ten ");
}

// Sends a player's entry in an arena player info packet.
void send_ten_player_entry(const new_player_data *entry, uint8_t destination)
{
	// The copy is swapped to network order so that the caller's entry, often one in the live
	// player list, stays in host order.
	new_player_data copy = *entry;
	byte_swap_new_player_data(&copy);
	alignas(net_message_header) uint8_t buffer[MAXIMUM_VORN_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
	build_ten_player_info_packet(packet, destination, int16_t(entry->player_identifier), 0, &copy, sizeof(copy));
	send_vorn_packet(packet);
}

// Handles the session layer's own notices: arrivals, departures, changed entries and the loss of
// the session. The player list grows and shrinks here, apart from the departures that vorn_netsync
// carries out after its barrier.
void handle_status_packet(net_message_header *packet)
{
	switch (packet->what)
	{
	case _new_player_packet_public:
	{
		// The layer builds these; a wrong size is still dropped, not a halt.
		if (packet->messageLen != sizeof(net_message_header) + 34 + NEW_PLAYER_DATA_SIZE ||
			vorn_net_globals.player_count >= MAXIMUM_PLAYERS_PER_NET_GAME)
		{
			log_message(SOURCE_MODULE, __LINE__, "messageLen: %d new_player_data: %d (dropped)",
				int(packet->messageLen), int(NEW_PLAYER_DATA_SIZE));
			return;
		}
		const new_player_packet_public *arrival = reinterpret_cast<const new_player_packet_public *>(packet);
		// A second notice for a listed player is ignored, so the list holds each identifier once.
		if (find_net_player_index(arrival->player_id) != NONE) return;
		int16_t index = insert_net_player(arrival->player_id, arrival->data);
		log_message(SOURCE_MODULE, __LINE__, "player %d (%s) joined the game", int(arrival->player_id),
			vorn_net_globals.players[index].appearance.name);
		// The originator is always ready.
		if (arrival->player_id == ORIGINATOR_PLAYER_IDENTIFIER) vorn_net_globals.players[index].status = 1;
		if (configuring())
		{
			refresh_net_player_list();
			if (local_machine_is_originator(vorn_net_globals.game))
			{
				// While the originator's dialog is open its description holds the current choices,
				// so it is copied over the shared one before the broadcast. The replay option is
				// taken out first and therefore is not sent.
				if (net_game_description *own = vorn_net_globals.dialogs.originator_description)
				{
					own->parameters.option_flags &= ~_net_game_option_replay_flag;
					vorn_net_globals.description = *own;
				}
				// Sent again for each arrival, so that the newcomer gets the current settings and
				// everybody gets the same new random seed.
				send_game_description();
				update_net_start_button();
				// No server tells an arena player about the others: the
				// originator does.
				if (playing_on_the_arena())
					for (int16_t i = 0; i < vorn_net_globals.player_count; ++i)
						send_ten_player_entry(&vorn_net_globals.players[i], uint8_t(arrival->player_id));
			}
		}
		return;
	}
	case _player_deleted_packet_public:
	{
		int16_t identifier = reinterpret_cast<const player_deleted_packet_public *>(packet)->player_id;
		int16_t index = find_net_player_index(identifier);
		if (index == NONE) return;
		// The entry stays in the list for now, because removing it would shift the positions by
		// which the barrier's slots are indexed. With its slot marked as received, the originator
		// also sends out this player's sync packet, and the other machines stop waiting for it.
		if (vorn_net_globals.in_barrier)
		{
			// A player gone while the barrier waits for it must not stall it.
			if (local_machine_is_originator(vorn_net_globals.game))
			{
				vorn_net_globals.barrier.slots[index].received = true;
				vorn_net_barrier &barrier = vorn_net_globals.barrier;
				if (barrier.departure_count < MAXIMUM_PLAYERS_PER_NET_GAME)
					barrier.departed[barrier.departure_count++] = identifier;
			}
			return;
		}
		// Logged before the removal, while the index still leads to this player's name.
		log_message(SOURCE_MODULE, __LINE__, "player %d (%s) left the game", int(identifier),
			vorn_net_globals.players[index].appearance.name);
		bool originator = local_machine_is_originator(vorn_net_globals.game);
		if (vorn_net_globals.dialogs.dialog && originator)
		{
			net_team_changes changes = {};
			// The teams are mended while the departed player is still listed, and each entry that
			// changed is sent out. The changes are given as identifiers, so each is looked up
			// again.
			remove_departed_player_from_teams(vorn_net_globals.players, vorn_net_globals.player_count, identifier,
				get_local_network_player_id(vorn_net_globals.game), &changes);
			for (int16_t i = 0; i < changes.count; ++i)
			{
				int16_t changed = find_net_player_index(changes.identifiers[i]);
				if (changed != NONE) send_net_player_entry(&vorn_net_globals.players[changed]);
			}
		}
		remove_net_player(index);
		if (vorn_net_globals.dialogs.dialog) refresh_net_player_list();
		if (configuring() && originator)
		{
			update_net_start_button();
			advertise_net_game();
		}
		// During play, removing the entry from this list is not enough: the originator also puts a
		// departure into the command stream, which reaches the running game.
		if (vorn_net_globals.state == _net_game_in_progress && local_machine_is_originator(vorn_net_globals.game))
			send_departure_command(identifier);
		return;
	}
	case _disconnected_packet_public:
		vorn_net_globals.disconnected = true;
		log_message(SOURCE_MODULE, __LINE__, "the game's session was lost");
		// An open set-up dialog closes as if the player left it.
		if (configuring()) vorn_net_globals.dialogs.forced_item = _configure_leave_item;
		return;
	case _player_data_changed_packet_public:
	{
		const player_data_changed_packet_public *changed =
			reinterpret_cast<const player_data_changed_packet_public *>(packet);
		int16_t length = 0;
		const uint8_t *data = get_player_data_changed_public_data(changed, &length);
		handle_player_information(changed->player_id, data, length);
		return;
	}
	default: log_message(SOURCE_MODULE, __LINE__, "Unknown (%d) networking library packet", int(packet->what)); return;
	}
}

// Takes a command that the relay has passed on and queues it for the game. Two kinds are dropped:
// commands whose player the game does not know, and those that come outside both play and a
// barrier.
void handle_commands_packet(net_message_header *packet)
{
	int32_t size = 0;
	const uint8_t *bytes = get_commands_packet_command(packet, &size);
	command_buffer buffer;
	// Works on a copy, since the player index in the header is about to be rewritten.
	std::memcpy(buffer.bytes, bytes, size_t(size));
	command_header *record = buffer.header();
	// A command that belongs to no player skips the translation and is queued with the marker as
	// it is.
	if (record->player_index != COMMAND_NO_PLAYER)
	{
		int16_t index = find_player_by_identifier(record->player_index);
		if (index == NONE)
		{
			log_message(SOURCE_MODULE, __LINE__,
				"didn't find the player that send the command: header->from: %d command->player_index: %d player "
				"count: %d (dropped)",
				int(packet->from), int(record->player_index), int(get_player_count()));
			return;
		}
		record->player_index = uint8_t(index);
	}
	// The first stamps may arrive in the same pass as the start barrier's
	// last copies, before this machine has left the barrier.
	game_data *game = get_game_data();
	if ((vorn_net_globals.state != _net_game_in_progress && !vorn_net_globals.in_barrier) || !game) return;
	queue_incoming_command(record);
	// The target time never moves back here: with a target of 100, a command stamped 120 raises it
	// to 120 and one stamped 90 leaves it alone.
	if (record->time >= game->target_time) game->target_time = record->time;
}

// One packet type serves both halves of the barrier. With the request flag it is a player's report
// to the originator; without it, the originator's word that the named player has reported.
void handle_player_sync_packet(net_message_header *packet)
{
	const player_sync_data_packet *sync = reinterpret_cast<const player_sync_data_packet *>(packet);
	int16_t index = find_net_player_index(sync->player_identifier);
	if (index == NONE)
	{
		log_message(SOURCE_MODULE, __LINE__, "sync data for unknown player %d (dropped)", int(sync->player_identifier));
		return;
	}
	int32_t length = 0;
	const uint8_t *data = get_player_sync_packet_data(packet, &length);
	vorn_net_barrier &barrier = vorn_net_globals.barrier;
	if (sync->flags & _vorn_packet_request_flag)
	{
		// A report is the sender's own, and only the originator collects them.
		if (!local_machine_is_originator(vorn_net_globals.game) || sync->player_identifier != packet->from) return;
		net_sync_slot &slot = barrier.slots[index];
		slot.received = true;
		slot.length = int16_t(length);
		std::memcpy(slot.data, data, size_t(length));
		return;
	}
	// Marks the player named in the packet, not its sender, which is the originator for this half
	// of the barrier.
	barrier.synced[index] = true;
}

void handle_configuration_step(const net_message_header *packet)
{
	const configuration_step_packet *step = reinterpret_cast<const configuration_step_packet *>(packet);
	if (step->flags & _vorn_packet_request_flag)
	{
		// Requests are the originator's to apply or pass on, and only while
		// a set-up dialog runs there.
		if (!local_machine_is_originator(vorn_net_globals.game) || !configuring()) return;
		handle_configuration_request(packet->from, step->step, step->value);
		return;
	}
	if (packet->from != ORIGINATOR_PLAYER_IDENTIFIER) return;
	// Noted whether or not a dialog is open, so that net_game_start_received also answers for a
	// start that came while no dialog was configuring.
	if (step->step == _configuration_step_start_game) vorn_net_globals.start_received = true;
	if (configuring())
		vorn_net_globals.dialogs.forced_item = step->step;
	else if (vorn_net_globals.dialogs.dialog == nullptr && step->step != _configuration_step_start_game)
		log_message(SOURCE_MODULE, __LINE__, "Got a configuration packet in state %d", int(vorn_net_globals.state));
}

// Runs the network until the condition holds. The condition is tested first, so one that already
// holds succeeds even with a timeout of 0 or a lost session. It is a plain function pointer, which
// is why the lambdas passed in capture nothing and read the globals.
bool wait_for(uint32_t timeout, bool (*done)(void))
{
	// With 32-bit ticks the unsigned difference stays right when the counter wraps: from
	// 0xFFFFFFF0 to 0x10 is 0x20, or 32 ticks.
	uint32_t start = platform_tick_count();
	while (!done())
	{
		// Nobody answers a machine whose session is gone: no point waiting
		// out the timeout.
		if (!vorn_net_globals.game || vorn_net_globals.disconnected || platform_tick_count() - start > timeout)
			return false;
		// Packets are handled inside this call, and they are what makes the condition come true;
		// without it the loop could only time out.
		idle_vorn_networking();
		platform_sleep_milliseconds(0);
	}
	return true;
}
}

// Opens an empty session in the idle state, without joining anything yet. There can be one at a
// time, so the last must have been disposed of first.
bool new_vorn_network_game(uint32_t protocol)
{
	vassert(!vorn_net_globals.game, "!vorn_net_globals.game");
	network_game *game = new_network_game(protocol == four_cc("ten ") ? _transport_ten_arena : _transport_net_module,
		VORN_NETWORK_QUEUE_SIZE, VORN_NETWORK_QUEUE_SIZE, handle_vorn_packet, byte_swap_vorn_packet,
		NEW_PLAYER_DATA_SIZE, nullptr, network_message, validate_net_player_data);
	if (!game) return false;
	// Cleared once the new game exists, so a failure above leaves the old values alone. The player
	// list, flags and traffic counts start from zero; the two dialog members below need NONE, as
	// zero would not mean that there is none.
	vorn_net_globals = {};
	vorn_net_globals.dialogs.forced_item = int16_t(NONE);
	vorn_net_globals.dialogs.lobby_game_identifier = NONE;
	vorn_net_globals.game = game;
	vorn_net_globals.protocol = protocol;
	vorn_net_globals.state = _net_game_idle;
	return true;
}

// Without force, a session kept for another game (_net_reenter_game) survives the call. Calling it
// with no session open does nothing. The description is left in place, and end_network_game reads
// it after this.
void dispose_vorn_network_game(bool force)
{
	if (!vorn_net_globals.game || (!force && vorn_net_globals.state == _net_reenter_game)) return;
	// Set before the session closes, so that a notice handled meanwhile finds neither a set-up nor
	// a game in progress to act on.
	vorn_net_globals.state = _net_game_coming_down;
	// Must come before the game is disposed of, as the originator test asks the game for the local
	// player's identifier.
	if (local_machine_is_originator(vorn_net_globals.game)) stop_server_clock();
	dispose_network_game(vorn_net_globals.game);
	// Released after the game that was given it.
	if (vorn_net_globals.configuration) ProtocolDisposeConfig(vorn_net_globals.configuration);
	vorn_net_globals.configuration = nullptr;
	vorn_net_globals.game = nullptr;
	vorn_net_globals.state = _net_game_down;
}

network_game *get_vorn_network_game(void)
{
	return vorn_net_globals.game;
}

int16_t get_net_game_state(void)
{
	return vorn_net_globals.state;
}

// Checks the range of the state but not whether the change makes sense from the present one; that
// is up to the caller.
void set_net_game_state(int16_t state)
{
	vassert(state >= 0 && state < NUMBER_OF_NET_GAME_STATES, "state>=0 && state<NUMBER_OF_NET_GAME_STATES");
	vorn_net_globals.state = state;
}

// Starts a TCP/IP server here and joins this machine to it. On failure the session and its
// configuration stay open, so the caller still has to call dispose_vorn_network_game.
bool host_vorn_network_game(uint16_t port, const new_player_data *player, char *reason)
{
	network_game *game = vorn_net_globals.game;
	vassert(game, "game");
	vorn_net_globals.configuration = create_network_protocol_config(TCP_IP_MODULE_TYPE, "", 0, port);
	if (!vorn_net_globals.configuration)
	{
		std::strcpy(reason, "Couldn't make the transport's configuration.");
		return false;
	}
	if (!start_network_server(game, vorn_net_globals.configuration, "", reason)) return false;
	new_player_data data = *player;
	byte_swap_new_player_data(&data);
	// The server must already be running. The join gets no configuration of its own, and the last
	// argument tells it that the server is on this machine.
	if (!join_network_game(game, nullptr, player->appearance.name, "", &data, sizeof(data), reason, true)) return false;
	reset_server_clock(game);
	set_network_player_limit(game, MAXIMUM_PLAYERS_PER_NET_GAME);
	return true;
}

// Read from the listening endpoint, not from the port that was asked for; 0 when this machine is
// not listening. The cast holds for the TCP/IP transport alone.
uint16_t get_vorn_network_game_port(void)
{
	network_game *game = vorn_net_globals.game;
	if (!game || !game->server || !game->server->listening_endpoint) return 0;
	return static_cast<const tcp_ip_endpoint *>(game->server->listening_endpoint->module)->local_port;
}

// Joins a TCP/IP game at a known address. As when hosting, the configuration stays in the globals
// until the session is disposed of, even if the join fails.
bool join_vorn_network_game(uint32_t address, uint16_t port, const new_player_data *player, char *reason)
{
	network_game *game = vorn_net_globals.game;
	vassert(game, "game");
	vorn_net_globals.configuration = create_network_protocol_config(TCP_IP_MODULE_TYPE, "", address, port);
	if (!vorn_net_globals.configuration)
	{
		std::strcpy(reason, "Couldn't make the transport's configuration.");
		return false;
	}
	new_player_data data = *player;
	byte_swap_new_player_data(&data);
	return join_network_game(
		game, vorn_net_globals.configuration, player->appearance.name, "", &data, sizeof(data), reason, false);
}

bool join_vorn_ten_game(const new_player_data *player, char *reason)
{
	network_game *game = vorn_net_globals.game;
	vassert(game, "game");
	new_player_data data = *player;
	byte_swap_new_player_data(&data);
	if (!join_network_game(game, nullptr, player->appearance.name, "", &data, sizeof(data), reason, false))
		return false;
	// Possible only after the join, when the local identifier is known. The arena has no server,
	// so its originator looks after the clock.
	if (local_machine_is_originator(game)) reset_server_clock(game);
	return true;
}

// Being the originator is a matter of the player identifier and not of running the server. Without
// a game the answer is false.
bool local_machine_is_originator(const network_game *game)
{
	return game && get_local_network_player_id(game) == ORIGINATOR_PLAYER_IDENTIFIER;
}

bool local_machine_is_net_game_originator(void)
{
	return local_machine_is_originator(vorn_net_globals.game);
}

int16_t get_net_transport_kind(void)
{
	return vorn_net_globals.game ? get_network_game_transport(vorn_net_globals.game) : int16_t(NONE);
}

int16_t get_net_player_count(void)
{
	return vorn_net_globals.player_count;
}

// The pointer leads into the live list: a later arrival or departure can put another player in
// that place.
const new_player_data *get_net_player(int16_t index)
{
	vassert(index >= 0 && index < vorn_net_globals.player_count, "index>=0 && index<vorn_net_globals.player_count");
	return &vorn_net_globals.players[index];
}

// NONE also while a session is open but the local player's own arrival notice has not come yet.
int16_t get_local_net_player_index(void)
{
	return vorn_net_globals.game ? find_net_player_index(get_local_network_player_id(vorn_net_globals.game))
								 : int16_t(NONE);
}

net_game_description *get_current_net_game_description(void)
{
	return &vorn_net_globals.description;
}

bool broadcast_net_game_description(void)
{
	alignas(net_message_header) uint8_t buffer[MAXIMUM_VORN_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
	// Filled in at the last moment, so that the description sent agrees with the list as it is
	// now.
	vorn_net_globals.description.player_count = uint8_t(vorn_net_globals.player_count);
	build_game_description_packet(packet, NETWORK_BROADCAST_ADDRESS, &vorn_net_globals.description);
	return send_vorn_packet(packet);
}

// Sent without the request flag, so that receivers take it as a step to carry out and not as a
// wish for the originator to judge.
bool send_start_net_game(void)
{
	alignas(net_message_header) uint8_t buffer[MAXIMUM_VORN_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
	build_configuration_step_packet(packet, NETWORK_BROADCAST_ADDRESS, 0, _configuration_step_start_game, 0);
	return send_vorn_packet(packet);
}

bool net_game_start_received(void)
{
	return vorn_net_globals.start_received;
}

bool net_game_disconnected(void)
{
	return vorn_net_globals.disconnected;
}

// Holds each machine until all players have arrived. The originator signals, every machine reports
// to it, and once it has all the reports it sends out one packet per player; a machine passes when
// it has seen them all. With three players that makes three reports and three packets. Each wait
// has its own timeout, so with 1000 the originator, which waits three times, can take about 3000.
bool synchronize_net_players(uint32_t timeout)
{
	network_game *game = vorn_net_globals.game;
	if (!game) return false;
	vorn_net_barrier &barrier = vorn_net_globals.barrier;
	bool originator = local_machine_is_originator(game);
	alignas(net_message_header) uint8_t buffer[MAXIMUM_VORN_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
	if (originator)
	{
		// Cleared before the signal goes out, because a report may come as soon as a machine hears
		// it and must not be wiped afterwards.
		for (net_sync_slot &slot : barrier.slots) slot.received = false;
		build_signal_packet(packet, NETWORK_BROADCAST_ADDRESS);
		send_vorn_packet(packet);
	}
	// Early enough, as the originator's packets normally wait for this machine's own report, which
	// is sent further down.
	std::fill(std::begin(barrier.synced), std::end(barrier.synced), false);
	if (!wait_for(timeout, [] { return vorn_net_globals.barrier.signal_received; })) return false;
	// Used up here and not cleared on entry: the originator may signal before this machine gets
	// here, and clearing at the start would lose that signal. The next barrier then needs a new
	// one.
	barrier.signal_received = false;
	build_player_sync_packet(
		packet, ORIGINATOR_PLAYER_IDENTIFIER, get_local_network_player_id(game), _vorn_packet_request_flag, nullptr, 0);
	send_vorn_packet(packet);
	if (originator)
	{
		bool all = wait_for(timeout,
			[]
			{
				// The count is read afresh on each pass, and the originator's own report is among
				// those waited for.
				for (int16_t index = 0; index < vorn_net_globals.player_count; ++index)
					if (!vorn_net_globals.barrier.slots[index].received) return false;
				return true;
			});
		if (!all) return false;
		for (int16_t index = 0; index < vorn_net_globals.player_count; ++index)
		{
			const net_sync_slot &slot = barrier.slots[index];
			// Sent in the player's name with no flags, which is how receivers tell it from a
			// report.
			build_player_sync_packet(packet, NETWORK_BROADCAST_ADDRESS,
				int16_t(vorn_net_globals.players[index].player_identifier), 0, slot.data, slot.length);
			send_vorn_packet(packet);
		}
	}
	return wait_for(timeout,
		[]
		{
			for (int16_t index = 0; index < vorn_net_globals.player_count; ++index)
				if (!vorn_net_globals.barrier.synced[index]) return false;
			return true;
		});
}

// The barrier before play. It may start from idle or from a session kept for another game; any
// other state halts the program.
bool vorn_netsync(void)
{
	int16_t state = vorn_net_globals.state;
	if (state != _net_game_idle && state != _net_reenter_game)
	{
		char text[TEMPORARY_TEXT_SIZE];
		vhalt(bounded_sprintf(text, "in vorn_netsync: what is state %d?", int(state)));
	}
	vorn_net_globals.barrier.departure_count = 0;
	vorn_net_globals.in_barrier = true;
	bool passed = synchronize_net_players(NET_BARRIER_TIMEOUT_MILLISECONDS);
	vorn_net_globals.in_barrier = false;
	// The originator starts the relay's clock once everybody is through, and then carries out the
	// departures that were put off during the barrier.
	if (passed && local_machine_is_originator(vorn_net_globals.game))
	{
		alignas(net_message_header) uint8_t buffer[MAXIMUM_VORN_PACKET_SIZE];
		net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
		build_server_command_packet(packet, NETWORK_SERVER_ADDRESS, _server_command_start_clock);
		send_vorn_packet(packet);
		vorn_net_barrier &barrier = vorn_net_globals.barrier;
		for (int32_t i = 0; i < barrier.departure_count; ++i)
		{
			// Looked up anew in each round, since the removal before it may have shifted the list.
			int16_t index = find_net_player_index(barrier.departed[i]);
			if (index != NONE) remove_net_player(index);
			send_departure_command(int16_t(barrier.departed[i]));
			delete_network_player(vorn_net_globals.game, int16_t(barrier.departed[i]));
		}
	}
	// Set whether or not the barrier passed, so the caller must look at the result. vorn_netunsync
	// demands this state.
	vorn_net_globals.state = _net_game_in_progress;
	return passed;
}

// The barrier after play. On success the state is idle and the session can be used again; on
// failure it stays in progress, and end_network_game then disposes of the session.
bool vorn_netunsync(void)
{
	int16_t state = vorn_net_globals.state;
	if (state != _net_game_in_progress)
	{
		char text[TEMPORARY_TEXT_SIZE];
		vhalt(bounded_sprintf(text, "in vorn_netunsync: what is state %d?", int(state)));
	}
	// The clock is told to stop before the machines gather.
	if (local_machine_is_originator(vorn_net_globals.game))
	{
		alignas(net_message_header) uint8_t buffer[MAXIMUM_VORN_PACKET_SIZE];
		net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
		build_server_command_packet(packet, NETWORK_SERVER_ADDRESS, _server_command_stop_clock);
		send_vorn_packet(packet);
	}
	vorn_net_globals.in_barrier = true;
	bool passed = synchronize_net_players(NET_BARRIER_TIMEOUT_MILLISECONDS);
	vorn_net_globals.in_barrier = false;
	if (passed) vorn_net_globals.state = _net_game_idle;
	return passed;
}

// One round of network work, to be called again and again during set-up and play; wait_for calls
// it while a barrier waits. Packets are handled from within it, so the player list may have
// changed when it returns.
void idle_vorn_networking(void)
{
	network_game *game = vorn_net_globals.game;
	if (!game || vorn_net_globals.state == _net_game_down) return;
	// Done before the test for an active session, so that the lobby connection is kept up even
	// while no session is running.
	keep_lobby_connection_alive();
	if (!network_game_is_active(game)) return;
	// In other states outgoing commands are not taken from their queue.
	if (vorn_net_globals.state == _net_game_in_progress)
	{
		command_buffer command;
		alignas(net_message_header) uint8_t buffer[MAXIMUM_VORN_PACKET_SIZE];
		net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
		const game_data *data = get_game_data();
		while (dequeue_outgoing_command(&command))
		{
			// The relay replaces the time with its stamp; until then it says
			// how far this machine's game has come.
			command.header()->time = data ? data->game_time : 0;
			// A record that would not fit a commands packet stays here.
			if (command.header()->size + sizeof(net_message_header) >= MAXIMUM_COMMANDS_PACKET_SIZE) continue;
			build_commands_packet(packet, NETWORK_SERVER_ADDRESS, command.header(), command.header()->size);
			send_vorn_packet(packet);
		}
	}
	if (local_machine_is_originator(game)) idle_server();
	network_idle(game);
}

void get_vorn_network_traffic(int64_t *sent, int64_t *received)
{
	*sent = vorn_net_globals.bytes_sent;
	*received = vorn_net_globals.bytes_received;
}

bool send_vorn_packet(net_message_header *packet)
{
	// Counts the whole packet, header included, before it is known whether there is a session to
	// take it.
	vorn_net_globals.bytes_sent += packet->messageLen;
	return vorn_net_globals.game && send_application_packet(vorn_net_globals.game, packet);
}

// The entry for every packet the session delivers. Library notices go first, then packets that
// fail their check are dropped, then the relay may take the packet, and what is left is handled
// under the rule on who may send it.
void handle_vorn_packet(net_message_header *packet)
{
	if (packet->what & NETWORK_LIBRARY_PACKET_FLAG)
	{
		handle_status_packet(packet);
		return;
	}
	vorn_net_globals.bytes_received += packet->messageLen;
	if (!check_vorn_packet(packet, packet->messageLen))
	{
		// A bad packet is simply dropped; the error it raised must not be left for unrelated code
		// to find.
		clear_error();
		return;
	}
	network_game *game = vorn_net_globals.game;
	if (machine_runs_the_relay(game) && handle_server_packet(packet, packet->messageLen, packet->to, packet->from))
		return;
	// What sets the game's course comes from the originator (the relay's
	// commands included); another player's copy is dropped.
	bool from_originator = packet->from == ORIGINATOR_PLAYER_IDENTIFIER;
	switch (packet->what)
	{
	case _chat_packet:
		// Requests go to the originator; delivered lines come from it.
		if (from_originator || (reinterpret_cast<const chat_packet *>(packet)->flags & _vorn_packet_request_flag))
			handle_chat_packet(packet);
		break;
	case _commands_packet:
		// Only the relay's stamped copies may reach the game. A command still addressed to the
		// server has not been through the relay.
		if (packet->to == NETWORK_SERVER_ADDRESS || !from_originator) break;
		handle_commands_packet(packet);
		break;
	case _configuration_step_packet: handle_configuration_step(packet); break;
	case _player_sync_data_packet:
		if (from_originator || (reinterpret_cast<const player_sync_data_packet *>(packet)->flags & 1))
			handle_player_sync_packet(packet);
		break;
	case _signal_packet:
		if (from_originator) vorn_net_globals.barrier.signal_received = true;
		break;
	case _vorn_game_description_packet:
		// The description is read whichever dialog is open; the last test decides only whether the
		// player list is redrawn and the plugins are checked.
		if (from_originator && read_game_description_packet(packet, &vorn_net_globals.description) &&
			vorn_net_globals.dialogs.current_dialog == CONFIGURE_GAME_DIALOG)
		{
			refresh_net_player_list();
			check_net_game_plugins();
		}
		break;
	case _ten_player_info_packet:
	{
		// Only an arena game's, and a player's entry is its own or the
		// originator's to change.
		const ten_player_info_packet *info = reinterpret_cast<const ten_player_info_packet *>(packet);
		if (!playing_on_the_arena() || (!from_originator && info->player_identifier != packet->from))
		{
			log_message(
				SOURCE_MODULE, __LINE__, "an arena player info packet from player %d (dropped)", int(packet->from));
			break;
		}
		int32_t length = 0;
		const uint8_t *data = get_ten_player_info_data(packet, &length);
		handle_player_information(info->player_identifier, data, length);
		// Skips the log below, since a player's own entry rightly comes from somebody other than
		// the originator.
		return;
	}
	case _server_command_packet: // only the relay's
	default: break;
	}
	// Sync, chat and configuration packets may come from other players and have sender rules of
	// their own, so they are left out of this log.
	if (!from_originator && packet->what != _player_sync_data_packet && packet->what != _chat_packet &&
		packet->what != _configuration_step_packet)
		log_message(SOURCE_MODULE, __LINE__, "a game packet of type %d from player %d, not the originator (dropped)",
			int(packet->what), int(packet->from));
	clear_error();
}

namespace
{
// The set-up's player, transport and last game, remembered between runs in
// the "networking" preferences; loaded when the set-up starts.
struct net_setup_memory
{
	new_player_data player;
	uint32_t protocol;
	net_game_description description;
};
net_setup_memory setup_memory = {};

// Fills the set-up memory from the preferences, or from the defaults when they cannot be loaded,
// and starts the new game from the remembered parameters.
void remember_defaults(new_game_data *new_game)
{
	if (!load_networking_preferences(&setup_memory.description, &setup_memory.player, new_game, &setup_memory.protocol))
	{
		networking_preferences defaults;
		default_networking_preferences(&defaults);
		setup_memory.description = defaults.description;
		setup_memory.player = defaults.player;
		setup_memory.protocol = defaults.protocol;
	}
	clear_error();
	new_game->parameters = setup_memory.description.parameters;
	// The remembered parameters may carry another type, so it is set after they are copied.
	new_game->parameters.type = _game_type_network;
}

// A started game's choices kept for the next run; the description only when
// this machine made the game.
void save_setup_memory(const new_game_data *new_game, const net_game_description *description)
{
	// Needs the session still open: after dispose_vorn_network_game no machine counts as the
	// originator, and the description would not be kept.
	if (description && local_machine_is_net_game_originator()) setup_memory.description = *description;
	save_networking_preferences(local_machine_is_net_game_originator() ? &setup_memory.description : nullptr,
		&setup_memory.player, new_game, &setup_memory.protocol);
	clear_error();
}

// Brings the open session into a game in one of three ways: by asking the player, by joining the
// described game, or by creating it. The clock and the player limit are set only after success.
// Disposing of the session after a failure is left to start_network_session.
bool join_or_create_network_game(
	net_game_description *description, const new_player_data *local_player, uint32_t protocol, int16_t verb)
{
	network_game *game = vorn_net_globals.game;
	new_player_data data = *local_player;
	byte_swap_new_player_data(&data);
	char reason[FAILURE_REASON_SIZE] = {};
	bool done = false;
	switch (verb)
	{
	case _network_session_ask:
		// The dialog does the joining or creating itself, and writes the name and password used
		// into the description.
		done = run_join_or_create_dialog(protocol, game, local_player->appearance.name, description->game_name,
			description->password, NETWORK_GAME_VERSION_STRING, &data, sizeof(data));
		break;
	case _network_session_join:
	{
		if (protocol == TEN_PROTOCOL)
		{
			// The arena knows the game: nothing to configure.
			done =
				join_network_game(game, nullptr, local_player->appearance.name, "", &data, sizeof(data), reason, false);
			if (!done) show_network_error(_net_join_failed_string, reason);
			break;
		}
		PConfigRef config = create_network_protocol_config(
			protocol, description->game_name, description->host_address, description->port);
		if (config)
		{
			done = join_network_game(
				game, config, local_player->appearance.name, description->password, &data, sizeof(data), reason, false);
			if (!done) show_network_error(_net_join_failed_string, reason);
			// Disposed of whether or not the join worked; this configuration is not kept in the
			// globals.
			ProtocolDisposeConfig(config);
		}
		break;
	}
	case _network_session_create:
	{
		description->port = DEFAULT_NET_GAME_PORT;
		PConfigRef config = create_network_protocol_config(protocol, description->game_name, 0, description->port);
		if (config)
		{
			bool created = start_network_server(game, config, description->password, reason);
			// The join is tried only if the server started, so the message below can tell which of
			// the two steps failed.
			done = created &&
				join_network_game(game, nullptr, local_player->appearance.name, description->password, &data,
					sizeof(data), reason, true);
			if (!created)
				show_network_error(_net_create_failed_string, reason);
			else if (!done)
				show_network_error(_net_join_failed_string, reason);
			ProtocolDisposeConfig(config);
		}
		break;
	}
	default:
	{
		char text[TEMPORARY_TEXT_SIZE];
		vhalt(bounded_sprintf(text, "Unknown verb: %d", int(verb)));
	}
	}
	// Failures have been shown to the player by now, so no pending error is carried on.
	clear_error();
	if (done && protocol == TEN_PROTOCOL && local_machine_is_originator(game)) reset_server_clock(game);
	if (done && net_i_am_the_server(game))
	{
		reset_server_clock(game);
		// A limit of 2 is kept; 0, a negative number or one above the maximum becomes the maximum.
		int16_t limit = description->parameters.maximum_players;
		set_network_player_limit(
			game, limit > 0 && limit <= MAXIMUM_PLAYERS_PER_NET_GAME ? limit : int16_t(MAXIMUM_PLAYERS_PER_NET_GAME));
	}
	return done;
}
} // namespace

// The table is copied, so the caller's need not stay around. Null takes out all the hooks, and the
// lobby then counts as not connected.
void install_network_lobby_hooks(const network_lobby_hooks *hooks)
{
	lobby_hooks = hooks ? *hooks : network_lobby_hooks{};
}

vorn_net_dialog_state *get_vorn_net_dialog_state(void)
{
	return &vorn_net_globals.dialogs;
}

// For changes on this machine. Other machines learn of them through send_net_player_entry, and the
// identifier must be left alone because the list is sorted by it.
new_player_data *get_mutable_net_player(int16_t index)
{
	vassert(index >= 0 && index < vorn_net_globals.player_count, "index>=0 && index<vorn_net_globals.player_count");
	return &vorn_net_globals.players[index];
}

int16_t find_net_player(int32_t identifier)
{
	return find_net_player_index(identifier);
}

void send_net_player_entry(const new_player_data *entry)
{
	if (!vorn_net_globals.game) return;
	if (playing_on_the_arena())
	{
		// Everybody, this machine included, hears it from the arena.
		send_ten_player_entry(entry, NETWORK_BROADCAST_ADDRESS);
		return;
	}
	// Sent as a swapped copy; the entry passed in stays in host order.
	new_player_data copy = *entry;
	byte_swap_new_player_data(&copy);
	send_player_data_changed(vorn_net_globals.game, int16_t(entry->player_identifier), &copy);
}

// Every call picks a new random seed from the clock, so the last description sent is the one that
// counts. The originator's dialog copy gets the same seed, or the two descriptions would disagree.
void send_game_description(void)
{
	vorn_net_globals.description.parameters.random_seed = platform_tick_count();
	if (net_game_description *own = vorn_net_globals.dialogs.originator_description)
		own->parameters.random_seed = vorn_net_globals.description.parameters.random_seed;
	broadcast_net_game_description();
	advertise_net_game();
}

void advertise_net_game(void)
{
	// Games are advertised to the lobby by the lobby's own screen; a game set
	// up here without the lobby has nobody to tell.
	vorn_net_globals.description.player_count = uint8_t(vorn_net_globals.player_count);
}

bool lobby_is_connected(void)
{
	return lobby_hooks.connected && lobby_hooks.connected();
}

void keep_lobby_connection_alive(void)
{
	if (lobby_hooks.keep_alive) lobby_hooks.keep_alive();
}

void idle_lobby_for_net_dialogs(void)
{
	if (lobby_hooks.idle) lobby_hooks.idle();
}

bool net_game_in_restricted_lobby_room(void)
{
	return lobby_hooks.in_restricted_room && lobby_hooks.in_restricted_room();
}

bool check_vorn_networking_available(char *reason, int32_t size)
{
	return check_networking_available(reason, size);
}

void vorn_network_play_ended(void)
{
}

// Arena results are kept when the game is decided, before end_network_game reports them.
void vorn_network_game_decided(const new_game_data *new_game)
{
	if (get_net_transport_kind() == _transport_ten_arena) keep_ten_game_results(new_game);
}

const new_player_data *get_network_setup_player(void)
{
	return &setup_memory.player;
}

// Opens a session, gets into a game and runs the configure dialog. True means that the session is
// open and ready to play; otherwise it has been disposed of. The failed flag marks a join or
// create that did not work, and stays false when the player was asked, as that dialog may just
// have been cancelled.
bool start_network_session(new_game_data *new_game, net_game_description *description,
	const new_player_data *local_player, int16_t verb, uint32_t protocol, const net_lobby_game_entry *lobby_entry,
	bool *failed)
{
	*failed = false;
	if (!new_vorn_network_game(protocol)) return false;
	new_player_data player = *local_player;
	// Must follow new_vorn_network_game, which resets the dialog state.
	vorn_net_globals.dialogs.lobby_game_identifier = lobby_entry ? lobby_entry->lobby_game_identifier : NONE;
	// This field carries the lobby's identifier for the player to the other machines, or NONE
	// outside the lobby.
	player.unused_24 = lobby_entry ? lobby_entry->lobby_player_identifier : NONE;
	bool started = false;
	if (!join_or_create_network_game(description, &player, protocol, verb))
		*failed = verb != _network_session_ask;
	else
	{
		// Nothing was configured for an arena game on this machine, so its description is built
		// once the join is done.
		if (protocol == TEN_PROTOCOL) build_ten_game_description(description);
		started = run_configure_game_dialog(new_game, description, false);
	}
	if (!started) dispose_vorn_network_game(true);
	return started;
}

// Leads the player from the transport dialog to a game ready to start, and returns whether to
// play, go back to the menu or leave. An arena start skips the dialogs and joins directly.
int16_t vorn_network_game_setup(int16_t mode, new_game_data *new_game)
{
	remember_defaults(new_game);
	if (mode == _network_setup_for_ten)
	{
		// The arena started this program for its game.
		net_game_description description = setup_memory.description;
		bool failed = false;
		if (!start_network_session(
				new_game, &description, &setup_memory.player, _network_session_join, TEN_PROTOCOL, nullptr, &failed))
			return _network_setup_leave;
		save_setup_memory(new_game, &description);
		return _network_setup_play;
	}
	char lobby_name[METASERVER_LOG_IN_NAME_SIZE] = {};
	char lobby_password[METASERVER_LOG_IN_PASSWORD_SIZE] = {};
	uint16_t flags = 0;
	if (lobby_hooks.get_log_in) lobby_hooks.get_log_in(lobby_name, sizeof(lobby_name), &flags);
	// The first pass never sends a changed appearance on its own.
	flags &= uint16_t(~_send_changed_appearance_flag);
	for (;;)
	{
		// Fresh copies in each round, so that what an abandoned attempt changed in the description
		// does not carry over.
		net_game_description description = setup_memory.description;
		uint32_t protocol = setup_memory.protocol;
		if (!run_network_transport_dialog(
				&setup_memory.player.appearance, &protocol, &flags, lobby_name, lobby_password))
			return _network_setup_back_to_menu;
		setup_memory.protocol = protocol;
		// Saved before any connection is tried, so the player's choices are kept even if the
		// attempt comes to nothing. No game has been settled yet, hence the two nulls.
		save_networking_preferences(nullptr, &setup_memory.player, nullptr, &setup_memory.protocol);
		clear_error();
		if (lobby_hooks.store_log_in) lobby_hooks.store_log_in(lobby_name, flags);
		if (flags & _use_metaserver_flag)
		{
			if (!lobby_hooks.log_in || !lobby_hooks.enter_lobby) return _network_setup_back_to_menu;
			// Unless the player asks for the appearance edited here, the
			// lobby shows the account's name.
			if (!(flags & _send_changed_appearance_flag))
			{
				// Changes the remembered player itself, so the lobby name also goes into the next
				// save and into the dialog if it opens again.
				bounded_sprintf(setup_memory.player.appearance.name, "%s", lobby_name);
				bounded_sprintf(setup_memory.player.appearance.team_name, "%s", lobby_name);
			}
			int16_t answer = lobby_hooks.log_in(&setup_memory.player.appearance, lobby_name, lobby_password);
			// Cleared right after the log-in has used it, so another round does not hand the old
			// password back to the dialog.
			std::memset(lobby_password, 0, sizeof(lobby_password));
			switch (answer)
			{
			case 0: return _network_setup_back_to_menu;
			case 1:
				if (lobby_hooks.enter_lobby(new_game))
				{
					// The lobby set up its own session, so the description is taken from the
					// globals; the local copy was never given to it.
					save_setup_memory(new_game, get_current_net_game_description());
					return _network_setup_play;
				}
				if (lobby_hooks.disconnect) lobby_hooks.disconnect();
				ProtocolShutdownModule(TCP_IP_MODULE_TYPE);
				return _network_setup_back_to_menu;
			case 2:
			// Goes on with the outer loop, not the switch: the transport dialog opens again.
			case 4: continue;
			case 3: return _network_setup_leave;
			default:
			{
				char text[TEMPORARY_TEXT_SIZE];
				vhalt(bounded_sprintf(text, "lobby log-in answer %d out of range", int(answer)));
			}
			}
		}
		bool failed = false;
		if (start_network_session(
				new_game, &description, &setup_memory.player, _network_session_ask, protocol, nullptr, &failed))
		{
			save_setup_memory(new_game, &description);
			return _network_setup_play;
		}
		if (!failed) return _network_setup_back_to_menu;
	}
}

// Closes a finished game and, if the player wants, sets up the next one on the same session. True
// means that a new game is ready to start; on false the session is gone. For example, state 2
// without quitting runs the barrier, and if it passes the end dialog is told that the session can
// go on.
bool end_network_game(new_game_data *new_game, int16_t endgame_state, bool quitting)
{
	bool barrier = false;
	if (!quitting)
	{
		switch (endgame_state)
		{
		case 0: break;
		case 1:
		case 2:
		case 3: barrier = true; break;
		default:
		{
			char text[TEMPORARY_TEXT_SIZE];
			vhalt(bounded_sprintf(text, "what is endgame state %d?", int(endgame_state)));
		}
		}
	}
	bool can_reenter = false;
	// The state is tested first because vorn_netunsync halts the program in any other state.
	if (barrier && vorn_net_globals.state == _net_game_in_progress)
	{
		can_reenter = vorn_netunsync();
		if (!can_reenter) log_message(SOURCE_MODULE, __LINE__, "netunsync failed.  What's that mean?");
	}
	// While the arena still listens: the session going takes its connection.
	if (!quitting && get_net_transport_kind() == _transport_ten_arena) report_ten_game_results(new_game);
	if (!can_reenter)
	{
		// Nobody to play again with: the session goes now.
		if (quitting && lobby_hooks.disconnect && lobby_is_connected()) lobby_hooks.disconnect();
		dispose_vorn_network_game(true);
	}
	if (quitting) return false;
	// Still filled in when the session was disposed of just above, as disposal leaves the
	// description alone. The dialogs work on this copy.
	net_game_description description = vorn_net_globals.description;
	bool again = run_end_game_dialog(&description, can_reenter && vorn_net_globals.game);
	if (again && vorn_net_globals.game)
	{
		vassert(can_reenter, "can_reenter");
		if (run_configure_game_dialog(new_game, &description, true))
		{
			// Marks the session as kept: an unforced dispose_vorn_network_game now leaves it open,
			// and vorn_netsync accepts the state for the next start.
			set_net_game_state(_net_reenter_game);
			return true;
		}
	}
	// Reached when the player declines or cancels the next set-up. If the session went earlier,
	// this does nothing.
	dispose_vorn_network_game(true);
	return false;
}
