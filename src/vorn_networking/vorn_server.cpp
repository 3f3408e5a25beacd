/*
 * Stamps commands that arrive for the server with the server clock and the sender's player index,
 * and relays them to the broadcast address. One global record holds the clock, the session and the
 * newest game time heard from each player. handle_server_packet records those times, and
 * get_server_time reads them back when the clock runs faster than real time. Each relay updates
 * last_relay_time, which is both the floor of the clock and the point idle_server counts its
 * heartbeat from. reset_server_clock has to supply the session first, since relay_command sends
 * nothing without one.
 */
#include "vorn_networking/vorn_server.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/simulation/units/monster_commands.h"
#include "platform/platform_time.h"
#include "vorn_networking/vorn_packets.h"

namespace
{
struct vorn_server_globals
{
	server_clock_data clock;
	network_game *game;
	int32_t rate;
	// By player identifier: the latest game time a player's command was
	// issued at.
	int32_t player_game_times[NETWORK_BROADCAST_ADDRESS];
};
vorn_server_globals vorn_server_globals = {{}, nullptr, 1, {}};

// The slowest player's game time, as far as its commands told.
int32_t slowest_player_game_time(void)
{
	// Without a game or a valid player id the answer is 0. A player not heard from since the reset
	// also counts as 0 and holds the minimum there.
	network_game *game = vorn_server_globals.game;
	int32_t slowest = INT32_MAX;
	for (int16_t index = 0; game && index < get_network_player_count(game); ++index)
	{
		int16_t player = get_network_player_id(game, index);
		if (player >= 0 && player < NETWORK_BROADCAST_ADDRESS)
			slowest = std::min(slowest, vorn_server_globals.player_game_times[player]);
	}
	return slowest == INT32_MAX ? 0 : slowest;
}
}

void reset_server_clock(network_game *game)
{
	vorn_server_globals.clock = {};
	vorn_server_globals.game = game;
	std::fill(std::begin(vorn_server_globals.player_game_times), std::end(vorn_server_globals.player_game_times), 0);
}

void set_server_clock_rate(int32_t rate)
{
	vassert(rate >= 1, "rate>=1");
	vorn_server_globals.rate = rate;
}

void stop_server_clock(void)
{
	vorn_server_globals.clock.running = false;
}

bool server_clock_is_running(void)
{
	return vorn_server_globals.clock.running;
}

int32_t server_time_between(uint32_t start_tick, uint32_t tick, int32_t rate)
{
	// The subtraction in 32 bits survives a wrap of the tick counter: from 0xFFFFFF00 to 0x300 is
	// 1024 ms, which at rate 1 gives 1024 * 30 / 1000 = 30 ticks.
	uint64_t elapsed = uint32_t(tick - start_tick);
	return int32_t(std::min<uint64_t>(elapsed * 30 * uint64_t(rate) / 1000, INT32_MAX));
}

int32_t get_server_time(void)
{
	int32_t time =
		server_time_between(vorn_server_globals.clock.start_tick, platform_tick_count(), vorn_server_globals.rate);
	// With the slowest player at 600 the clock waits at 940 until that player reports a later
	// time.
	if (vorn_server_globals.rate > 1) time = std::min(time, slowest_player_game_time() + SERVER_CLOCK_LEAD_TICKS);
	// Never behind a stamp already given.
	return std::max(time, vorn_server_globals.clock.last_relay_time);
}

bool relay_command(const command_header *command, uint8_t destination)
{
	// The buffer is read and written through a net_message_header pointer, so it needs that type's
	// alignment.
	alignas(net_message_header) uint8_t buffer[MAXIMUM_VORN_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
	// The check of every commands packet keeps them below the relay's
	// buffer; one of our own that is not is refused, not sent.
	if (command->size < COMMAND_HEADER_SIZE ||
		int32_t(command->size) + int32_t(sizeof(net_message_header)) >= MAXIMUM_COMMANDS_PACKET_SIZE)
	{
		report_error_here(
			_error_data_corrupted, "a command of %d bytes does not fit a commands packet", int(command->size));
		return false;
	}
	build_commands_packet(packet, destination, command, command->size);
	// Noted before the send and whatever its outcome, so the heartbeat interval also restarts
	// after a send that failed. The command's own time is not touched here: the caller must have
	// stamped it.
	vorn_server_globals.clock.last_relay_time = get_server_time();
	return vorn_server_globals.game && send_application_packet(vorn_server_globals.game, packet);
}

command_header *build_time_update_command(command_buffer *buffer)
{
	command_cursor cursor;
	begin_command_encoding(&cursor, buffer, _null_command);
	buffer->header()->time = get_server_time();
	return buffer->header();
}

bool handle_server_packet(net_message_header *packet, int32_t length, uint8_t destination, uint8_t sender)
{
	if (destination != NETWORK_SERVER_ADDRESS) return false;
	switch (packet->what)
	{
	case _commands_packet:
	{
		int32_t size = 0;
		const uint8_t *bytes = get_commands_packet_command(packet, &size);
		vassert(size <= length, "size<=length");
		command_buffer command;
		std::memcpy(command.bytes, bytes, size_t(size));
		command_header *header = command.header();
		// What the sender put in the time is the game time it issued the
		// command at; the stamp replaces it.
		if (sender < NETWORK_BROADCAST_ADDRESS && header->time > vorn_server_globals.player_game_times[sender])
			vorn_server_globals.player_game_times[sender] = header->time;
		// The player's time is taken from this field before it is overwritten, and recording it
		// first lets a capped clock use the newest report.
		header->time = get_server_time();
		// Only the originator may speak for another player: the departure of
		// one that left.
		if (!(header->verb == _player_departure_command && sender == 0)) header->player_index = sender;
		relay_command(header, NETWORK_BROADCAST_ADDRESS);
		return true;
	}
	case _server_command_packet:
	{
		const int16_t verb = reinterpret_cast<const server_command_packet *>(packet)->verb;
		// Only the host starts and stops its own clock.
		if (sender != 0)
			log_message(SOURCE_MODULE, __LINE__, "server command %d from player %d (ignored)", int(verb), int(sender));
		else if (verb == _server_command_start_clock)
		{
			vorn_server_globals.clock.running = true;
			// A value left from an earlier run would act as the floor in get_server_time and hold
			// the restarted clock at the old time.
			vorn_server_globals.clock.last_relay_time = 0;
			vorn_server_globals.clock.start_tick = platform_tick_count();
		}
		else if (verb == _server_command_stop_clock)
			vorn_server_globals.clock.running = false;
		else
			log_message(SOURCE_MODULE, __LINE__, "Got a server command packet w/verb %d?", int(verb));
		return true;
	}
	default: log_message(SOURCE_MODULE, __LINE__, "Got a packet of type %d?", int(packet->what)); return true;
	}
}

void idle_server(void)
{
	if (!vorn_server_globals.clock.running) return;
	int32_t now = get_server_time();
	// After a relay at 100 nothing is sent at 103, and the null command goes out at 104.
	if (now - vorn_server_globals.clock.last_relay_time <= SERVER_HEARTBEAT_TICKS) return;
	command_buffer command;
	relay_command(build_time_update_command(&command), NETWORK_BROADCAST_ADDRESS);
}
