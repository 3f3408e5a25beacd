// Before a network game the player chooses how to connect (the lobby or a
// transport), and then whether to join a game or create one. Every failure
// of the network set-up is shown in one small message dialog.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "engine/simulation/players/players.h"
#include "networking/network.h"
#include "uber/netmodulemanager/uber.h"

inline constexpr tag NETWORK_TRANSPORT_DIALOG = four_cc("psen");
inline constexpr tag JOIN_OR_CREATE_DIALOG = four_cc("gcen");
inline constexpr tag NETWORK_MESSAGE_DIALOG = four_cc("prdn");
inline constexpr tag NETWORK_MESSAGE_BACKGROUND = four_cc("innb");
// The network set-up's texts, and the reasons networking is unavailable.
inline constexpr tag NETWORK_STRING_LIST = four_cc("inmn");

// A set-up dialog from its resource, with its background picture when that
// loads; none (the error cleared) when the resource is missing or damaged.
dialog_data *open_network_set_up_dialog(tag resource, tag background, uint16_t creation_flags);
inline constexpr tag NETWORK_UNAVAILABLE_STRING_LIST = four_cc("innu");
// The version a joining machine gives the session.
inline constexpr char NETWORK_GAME_VERSION_STRING[] = "VORN2v1.2";

// The lobby flags word the transport dialog edits (kept with the lobby's
// remembered name).
enum : uint16_t
{
	_use_metaserver_flag = 0x1,
	_no_remembered_user_id_flag = 0x2,
	_remember_metaserver_password_flag = 0x4,
	_send_changed_appearance_flag = 0x8
};

// Texts of 'inmn' by number.
enum : int16_t
{
	_net_join_team_string = 0,
	_net_leave_team_as_captain_string = 1,
	_net_leave_team_string = 2,
	_net_join_failed_string = 3,
	_net_waiting_for_player_string = 4,
	_net_waiting_for_players_string = 5,
	_net_starting_string = 6,
	_net_player_left_string = 7,
	_net_recording_name_string = 8,
	_net_no_transport_string = 9,
	_net_transport_players_string = 10,
	_net_transport_missing_string = 11,
	_net_log_in_incomplete_string = 12,
	_net_log_in_string = 13,
	_net_continue_string = 14,
	_net_accepting_players_string = 15,
	_net_not_accepting_players_string = 16,
	_net_lobby_mode_string = 17,
	_net_ten_mode_string = 18,
	_net_create_failed_string = 19,
	_net_session_lost_string = 20,
	_net_out_of_memory_string = 21,
	_net_no_replay_first_string = 22,
	_net_no_replay_second_string = 23,
	_net_server_create_failed_string = 26,
	_net_configuration_failed_string = 27,
	_net_player_data_mismatch_string = 30,
	_net_unlock_team_string = 32,
	_net_lock_team_string = 33,
	_net_ready_string = 35,
	_net_not_ready_string = 36
};

// Transport dialog modes.
enum : int16_t
{
	_transport_mode_lobby = 0,
	_transport_mode_list = 1,
	_transport_mode_ten = 2
};

enum
{
	NETWORK_CONFIGURATION_STRING_SIZE = 512,
	NETWORK_ADDRESS_TEXT_SIZE = 256,
	METASERVER_LOG_IN_NAME_SIZE = 32,
	METASERVER_LOG_IN_PASSWORD_SIZE = 16
};

// Entry `index` of the network texts (empty when there is none).
void get_network_string(int16_t index, char *text, int32_t size);

bool protocol_is_internet(NMType protocol);
int16_t get_protocol_player_limit(NMType protocol);

// True when the player pressed item 1; the appearance, transport and flags
// are then the player's choices, the name and password the lobby's.
bool run_network_transport_dialog(player_appearance_data *appearance, NMType *protocol, uint16_t *flags,
	char lobby_name[METASERVER_LOG_IN_NAME_SIZE], char lobby_password[METASERVER_LOG_IN_PASSWORD_SIZE]);
// True when the game was joined or created on the session; the game name and
// password are the ones used.
bool run_join_or_create_dialog(NMType protocol, network_game *game, const char *player_name, char *game_name,
	char *game_password, const char *version, const void *player_data, int32_t data_size);
// False (with the reason's text) when this machine cannot play over a network.
bool check_networking_available(char *reason, int32_t size);
void show_network_message_dialog(const char *text, const char *button_text);
// The message dialog with a text of 'inmn' formatted with `detail`.
void show_network_error(int16_t text_index, const char *detail);

// Transport configuration strings: tab-separated "key=value" entries.
// Replaces the value of every entry that begins with the key; a missing key
// is not added.
void set_config_string_value(char *string, int32_t size, const char *key, const char *value);
// The value after the key and its equals sign, or null.
const char *match_config_key(const char *entry, const char *key);
void remove_config_key(char *string, const char *key);
bool get_default_config_string(NMType protocol, const char *game_name, char *out, int32_t size);
// The host and port typed as "host" or "host:port" (the port stays when none
// is typed); false when the text names no IPv4 address.
bool parse_network_address(const char *text, uint32_t *address, uint16_t *port);
