// The host's relay and the game's one clock. Every machine sends its
// commands to the server address; the relay stamps each with the server's
// clock and the sender's player and sends it to everybody, the host's own
// player included, so every machine queues the same commands in the same
// order with the same times, and each machine's game clock runs only up to
// the newest stamp it has. While nobody commands, the relay sends an empty
// command every few ticks so that the stamps keep moving.
#pragma once

#include <cstdint>

#include "engine/simulation/commands.h"
#include "networking/network.h"

enum
{
	// The heartbeat relays a null command once more than this many ticks
	// passed since the last relayed command.
	SERVER_HEARTBEAT_TICKS = 3,
	// A clock run faster than real time stays at most this far ahead of the
	// slowest player's game, as its commands tell it.
	SERVER_CLOCK_LEAD_TICKS = 340
};

struct server_clock_data
{
	int32_t running;
	int32_t last_relay_time;
	uint32_t start_tick; // the machine's tick count when the clock started
};

// Zeroes the clock and what the players' commands told; the session the
// relay sends on (the host's).
void reset_server_clock(network_game *game);
// The clock runs `rate` times as fast as real time (1, as people play, unless
// set). Above 1 it is a test's clock, for long games played as fast as the
// machines can: it never runs more than SERVER_CLOCK_LEAD_TICKS ahead of the
// slowest player, whose commands carry the game time it issued them at.
void set_server_clock_rate(int32_t rate);
void stop_server_clock(void);
bool server_clock_is_running(void);
// Game ticks (30 a second, times the rate) from the start tick to `tick`; in
// 64 bits, so a clock that runs for days never jumps back.
int32_t server_time_between(uint32_t start_tick, uint32_t tick, int32_t rate = 1);
int32_t get_server_time(void);
// A game packet the host's session delivered (host order, checked): true
// when it was addressed to the server and the relay consumed it.
bool handle_server_packet(net_message_header *packet, int32_t length, uint8_t destination, uint8_t sender);
// The heartbeat, from every idle pass on the host.
void idle_server(void);
// Sends one command (host-order header) in a commands packet; false when it
// does not fit one.
bool relay_command(const command_header *command, uint8_t destination);
// A null command stamped with the server time.
command_header *build_time_update_command(command_buffer *buffer);
