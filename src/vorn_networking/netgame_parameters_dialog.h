// The parameters of a network game as its creator sets them: the name and
// password, the map, the scoring type, the difficulty, the time limits, the
// number of players and teams, the option switches, and the plug-ins the game
// needs. The originator opens it from the configure dialog, the lobby before
// advertising a new game; the result is a net game description.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "engine/lifecycle/new_game.h"
#include "vorn_networking/net_game_description.h"

inline constexpr tag NET_GAME_PARAMETERS_DIALOG = four_cc("nepd");
inline constexpr tag NET_GAME_PARAMETERS_BACKGROUND = four_cc("ingo");
inline constexpr tag CHOOSE_PLUGINS_DIALOG = four_cc("chpl");
inline constexpr tag CHOOSE_PLUGINS_BACKGROUND = four_cc("insp");
// A plug-in's preview pictures.
inline constexpr tag PLUGIN_PREVIEW_COLLECTION = four_cc("##i#");

// Who opens the dialogs, which decides what each turn keeps alive.
enum : int16_t
{
	_net_parameters_from_lobby = 0,
	_net_parameters_from_configure_dialog = 1
};

// Items of the parameters dialog.
enum : int16_t
{
	_net_parameters_ok_item = 1,
	_net_parameters_cancel_item = 2,
	_net_parameters_picture_item = 3,
	_net_parameters_name_item = 5,
	_net_parameters_password_label_item = 6,
	_net_parameters_password_item = 7,
	_net_parameters_teams_item = 8,
	_net_parameters_team_count_label_item = 10,
	_net_parameters_time_limit_item = 11,
	_net_parameters_maps_item = 14,
	_net_parameters_time_limit_label_item = 15,
	_net_parameters_scoring_item = 16,
	_net_parameters_difficulty_item = 18,
	_net_parameters_trading_item = 20,
	_net_parameters_veterans_item = 21,
	_net_parameters_extra_sides_item = 22,
	_net_parameters_fixed_teams_item = 24,
	_net_parameters_team_count_item = 25,
	_net_parameters_placement_item = 27,
	_net_parameters_placement_time_item = 28,
	_net_parameters_players_label_item = 29,
	_net_parameters_players_item = 30,
	_net_parameters_plugins_item = 34,
	_net_parameters_option_35_item = 35
};

// Items of the plug-in chooser.
enum : int16_t
{
	_choose_plugins_ok_item = 1,
	_choose_plugins_cancel_item = 2,
	_choose_plugins_unused_item = 4,
	_choose_plugins_used_item = 5,
	_choose_plugins_preview_item = 7,
	_choose_plugins_add_item = 8,
	_choose_plugins_remove_item = 9
};

enum : int32_t
{
	// Ticks, 30 a second.
	MINIMUM_NET_TIME_LIMIT = 1800,
	MINIMUM_RESTRICTED_NET_TIME_LIMIT = 10800,
	MAXIMUM_NET_TIME_LIMIT = 162000,
	MINIMUM_NET_PLACEMENT_TIME = 450,
	MAXIMUM_NET_PLACEMENT_TIME = 18000,
	// The scoring type the mode with the two computer sides plays.
	EXTRA_SIDES_SCORING_TYPE = 13,
	NUMBER_OF_NET_SCORING_TYPES = 14
};

enum : uint32_t
{
	// Maps that offer the mode with the two computer sides.
	_net_map_extra_sides_flag = 0x10000,
	_net_map_unit_trading_flag = 0x20000,
	_net_map_veterans_flag = 0x40000
};

// True when the player accepted; the description then holds the new game.
bool run_net_game_parameters_dialog(new_game_data *new_game, net_game_description *description, int16_t context);
// The plug-ins a game uses (an encoded list of 512 bytes and its count).
void run_choose_plugins_dialog(void *plugin_list, int16_t *plugin_count, int16_t context);

// The dialog's steps, each on an open 'nepd' dialog.
void set_up_net_game_parameters_dialog(dialog_data *dialog, net_game_description *description, int16_t context);
void fill_net_game_parameters_dialog(dialog_data *dialog, net_game_description *description);
void read_net_game_parameters_dialog(dialog_data *dialog, net_game_description *description);
void update_net_game_type_items(dialog_data *dialog);
void update_net_option_items(dialog_data *dialog, net_game_description *description);
void fill_net_map_list(dialog_data *dialog, tag map, bool extra_sides);
void set_net_option_checkboxes(dialog_data *dialog, uint32_t options);
uint32_t get_net_option_checkboxes(dialog_data *dialog, uint32_t options);
uint32_t get_selected_map_flags(dialog_data *dialog);
// One item's reaction (the loop's table); the copy is the description edited.
void handle_net_game_parameters_item(dialog_data *dialog, int16_t item, net_game_description *copy, int16_t context);
// OK: the copy, with its plug-ins rebuilt, becomes the description.
void accept_net_game_parameters(
	dialog_data *dialog, net_game_description *copy, net_game_description *description, uint32_t kept_options);

// The time limit the dialog offers for a stored one.
int32_t clamp_net_time_limit(int32_t time_limit, bool restricted_room);
