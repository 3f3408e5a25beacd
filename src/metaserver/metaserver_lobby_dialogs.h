// The lobby screen's own dialogs: the player search and the player
// information with its statistics. Each runs one turn at a time and pumps the
// client library after each turn, so lobby events keep arriving while it is
// open. Main thread only.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "metaserver_lib/common/metaserver_packets.h"

inline constexpr tag LOBBY_PLAYER_SEARCH_DIALOG = four_cc("fipl");
inline constexpr tag LOBBY_PLAYER_INFO_DIALOG = four_cc("stat");
inline constexpr tag LOBBY_SCORING_TYPES_STRING_LIST = four_cc("inas");

enum : int16_t
{
	// The player search's answer when it was cancelled or the connection lost.
	LOBBY_PLAYER_SEARCH_CANCELLED = -100,
	NUMBER_OF_LOBBY_SCORING_TYPES = 14
};

// Runs the player search: the room of the player chosen, NONE when that
// player's room is not known, or LOBBY_PLAYER_SEARCH_CANCELLED.
int32_t run_lobby_player_search(void);

// Runs the player information for a player (its lobby id and name).
void run_lobby_player_info(int32_t player_id, const char *name);

// What the player information shows for a scoring type (0 all, 1 to 13 the
// types of 'inas') and a category (0 or 1).
struct lobby_player_statistics
{
	int32_t points; // third long of the score record
	int32_t rank; // the packet's first or second rank value
	int32_t values[4]; // seventh short, second short, first long, second long
	int32_t fills[4]; // bar fills, 0 to 256
	int32_t markers[4]; // bar markers, 0 to 256
	int32_t games; // first short
	char rank_title[32];
};
// False when the type or category is out of range.
bool get_lobby_player_statistics(
	const metaserver_player_info *info, int16_t scoring_type, int16_t category, lobby_player_statistics *statistics);
// A bar position: value / whole × 256, to the nearest whole number, held to
// 0..256; 0 when the whole is not above 0.
int32_t lobby_bar_position(int32_t value, int32_t whole);
