// The game list with the lobby's preferences ('opak'): the lobby's game
// search results, drawn and sorted as the network game list ('gaml') draws
// its games, pinged through the same table, each round-trip line naming the
// kind of the game's room. It hands the lobby its game-list preference record
// when it starts and sends the stored one again every ten seconds, so the
// server keeps the results coming. It leaves the ping service to the game
// list that started it.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/game_list_control.h"

inline constexpr tag NETWORK_GAME_PREF_LIST_CONTROL_TYPE = four_cc("opak");

enum
{
	SIZEOF_GAME_LIST_PREFERENCES = 112,
	GAME_LIST_PREFERENCES_INTERVAL = 10000 // milliseconds between sends
};

// The lobby's side, installed by the program that shows the lobby: the
// record stored and sent, and the stored record sent again.
struct game_list_pref_lobby_hooks
{
	void (*set_preferences)(const void *record, int32_t size);
	void (*send_preferences)(void);
};
void install_game_list_pref_lobby_hooks(const game_list_pref_lobby_hooks *hooks);

// The record the list hands the lobby when it starts: no first value, game
// type 5, the five filters 1 and no names.
void build_initial_game_list_preferences(uint8_t record[SIZEOF_GAME_LIST_PREFERENCES]);

intptr_t network_game_pref_list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
bool add_network_game_pref_list_game(dialog_data *dialog, int16_t item, const net_game_description *description);
void update_network_game_pref_list_game(dialog_data *dialog, int16_t item, const net_game_description *description);
void remove_network_game_pref_list_game(dialog_data *dialog, int16_t item, int32_t game_key);
void select_network_game_pref_list_game(dialog_data *dialog, int16_t item, int32_t game_key);
bool get_selected_net_game_pref_description(const dialog_data *dialog, int16_t item, net_game_description *description);
void clear_network_game_pref_list(dialog_data *dialog, int16_t item);
int16_t find_network_game_pref_list_row(const dialog_data *dialog, int16_t item, int32_t game_key);
// The idle passes at a time of the list controls' clock.
void idle_network_game_pref_list(dialog_data *dialog, int16_t item);
