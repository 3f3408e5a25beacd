// Before a network game starts every machine shows the configure dialog: the
// game, its players and their teams, a chat line, and the buttons with which
// players form teams and declare themselves ready, and with which the
// originator drops players and starts the game. The originator owns the
// truth: the others send requests, it applies them and sends the entries
// that changed. After the game the end-of-game dialog shows the players and
// keeps the chat going; the set-up chat travels through the originator.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "engine/lifecycle/new_game.h"
#include "engine/simulation/players/players.h"
#include "vorn_networking/net_game_description.h"
#include "vorn_networking/vorn_packets.h"

inline constexpr tag CONFIGURE_GAME_DIALOG = four_cc("ne#1");
inline constexpr tag END_GAME_DIALOG = four_cc("endi");
inline constexpr tag NET_DIALOG_BACKGROUND = four_cc("innd");

// Player entry flags of the set-up.
enum : uint16_t
{
	// The host watches (option 0x10000): not counted, no team button.
	_net_player_watching_flag = 0x40
};

// Items both dialogs share.
enum : int16_t
{
	_configure_parameters_item = 3,
	_configure_leave_item = 4,
	_configure_start_item = 5,
	_configure_players_item = 6,
	_configure_chat_list_item = 8,
	_configure_chat_text_item = 9,
	_configure_send_item = 10,
	_configure_team_item = 11,
	_configure_drop_item = 12,
	_configure_accepting_item = 13,
	_configure_remove_item = 14,
	_configure_lock_item = 15,
	_configure_ready_item = 16,
	_configure_game_item = 2,
	_configure_forced_start_item = 100
};

// The identifiers whose entries a team change altered (each to be sent).
struct net_team_changes
{
	int16_t count;
	int32_t identifiers[MAXIMUM_PLAYERS_PER_NET_GAME];
};

// Team rules on a player table (the originator's). None of them sends.
void disband_team(new_player_data *players, int16_t count, int32_t captain, net_team_changes *changes);
void change_player_team(
	new_player_data *players, int16_t count, int32_t identifier, int32_t captain, net_team_changes *changes);
void remove_departed_player_from_teams(
	new_player_data *players, int16_t count, int32_t departed, int32_t local_identifier, net_team_changes *changes);
// Enough players for the minimum (the watching host's own side not counted).
bool enough_net_players(const new_player_data *players, int16_t count, int16_t minimum);
// Whether the players of the set-up under way suffice to start its game.
bool net_game_has_enough_players(void);
bool all_net_players_ready(const new_player_data *players, int16_t count, int16_t minimum);
// Option 0x8000: at least two teams, every one of three or more members who
// share one order.
bool net_teams_are_uniform(const new_player_data *players, int16_t count);

// The addressees of a chat request (player identifiers, in order), and
// whether the sender gets its own copy.
struct net_chat_delivery
{
	bool to_everybody; // once, to 255
	int16_t count;
	int32_t identifiers[MAXIMUM_PLAYERS_PER_NET_GAME + 1];
};
// False for a kind that does not exist.
bool plan_chat_delivery(const new_player_data *players, int16_t count, int32_t sender, int16_t kind, int32_t target,
	net_chat_delivery *delivery);

// The players into the record when the game starts.
void build_net_new_game_players(new_game_data *new_game);

bool run_configure_game_dialog(new_game_data *new_game, net_game_description *description, bool replay);
bool run_end_game_dialog(net_game_description *description, bool can_reenter);
// The dialogs' reactions to what the session delivers.
void refresh_net_player_list(void);
void update_net_start_button(void);
void handle_chat_packet(const net_message_header *packet);
void handle_configuration_request(int32_t sender, int16_t step, int32_t value);
void show_join_game_failed_dialog(const char *text);
// A description that arrived while configuring: shown, and its plug-ins
// looked up. One that needs plug-ins missing here makes a joiner leave with
// the list shown; the originator drops the list and sends the game again.
void check_net_game_plugins(void);
