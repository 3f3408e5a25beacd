// The arena transport: a session made for transport 1 plays through the
// online arena's client library. The arena knows the game's players, tells
// this program who enters and leaves and carries the data between them; no
// machine is a server. The adapter registers the game and the player when
// the arena starts the game, sends the session's outgoing packets through
// the arena and turns its notices into the session packets a server would
// have sent, so the layers above work unchanged.
#pragma once

#include <cstdint>

#include "networking/network.h"

// Binds the session to the arena; 0, or the library's first error.
int32_t initialize_ten_arena(network_game *game);
// Unbinds and stops the library: its result, 0 when nothing was bound.
int32_t shut_down_ten(void);
// Sends what the session queued, once the arena registered the player.
void ten_send_outgoing(network_game *game);
// Lets the arena run its hooks.
void ten_idle(network_game *game);
// The arena's hooks, for tests that play the arena's part.
void ten_game_start_hook(const char *mode, const char *options, const char *unused_1, const char *player_name,
	const char *unused_2, const char *unused_3);
void ten_game_options_hook(const char *options, const char *unused);
void ten_player_enters_hook(int32_t pid, int32_t is_self, const char *info, int32_t unused);
void ten_player_leaves_hook(int32_t pid);
void ten_receive_hook(int32_t from_pid, const void *data, int32_t length);
void TENAlert(int32_t type, int32_t code, const char *text);
void TENDebug(int32_t level, const char *text);
bool ten_player_is_registered(void);
