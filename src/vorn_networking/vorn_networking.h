// The game's side of network play: the session it creates or joins, the
// players carried from setting up a game to playing it, the barriers every
// machine passes together at the start and the end, the commands moved
// between machines (through the host's relay) and every packet the session
// delivers. One machine, the originator, creates the game and is the
// session's server; its player identifier is 0.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "engine/lifecycle/new_game.h"
#include "engine/simulation/players/players.h"
#include "networking/network.h"
#include "vorn_networking/net_game_description.h"
#include "vorn_networking/vorn_packets.h"

enum net_game_state : int16_t
{
	_net_game_down = 0,
	_net_game_idle,
	_net_configuring_game,
	_net_game_in_progress,
	_net_game_coming_down,
	_net_reenter_game,
	NUMBER_OF_NET_GAME_STATES
};

enum
{
	VORN_NETWORK_QUEUE_SIZE = 16384,
	// Every wait of a barrier gives up after this.
	NET_BARRIER_TIMEOUT_MILLISECONDS = 180000,
	ORIGINATOR_PLAYER_IDENTIFIER = 0
};

// Creates the session (none may exist); false when it cannot be.
bool new_vorn_network_game(uint32_t protocol);
void dispose_vorn_network_game(bool force);
network_game *get_vorn_network_game(void);
int16_t get_net_game_state(void);
void set_net_game_state(int16_t state);

// The originator: a server on `port` (0: any) with its own player joined.
// False, with the reason, when it cannot be made.
bool host_vorn_network_game(uint16_t port, const new_player_data *player, char *reason);
// The port a host listens on.
uint16_t get_vorn_network_game_port(void);
// A client: joins the game at that IPv4 address (host order) and port.
bool join_vorn_network_game(uint32_t address, uint16_t port, const new_player_data *player, char *reason);
// A player of the arena game this program was started for: joins it (the
// arena's own player numbers are the identifiers; its creator's is 0, the
// originator, which runs the relay).
bool join_vorn_ten_game(const new_player_data *player, char *reason);

bool local_machine_is_originator(const network_game *game);
bool local_machine_is_net_game_originator(void);
int16_t get_net_transport_kind(void);

// The players of the session in arrival order (the same on every machine),
// host order.
int16_t get_net_player_count(void);
const new_player_data *get_net_player(int16_t index);
int16_t get_local_net_player_index(void);

// The game as this machine knows it.
net_game_description *get_current_net_game_description(void);
// The originator tells everybody what the game is, then that it starts.
bool broadcast_net_game_description(void);
bool send_start_net_game(void);
// True once the originator's start step arrived (the configure step a
// machine without a dialog waits for).
bool net_game_start_received(void);

// Barriers: every machine passes together, or the wait times out.
bool vorn_netsync(void);
bool vorn_netunsync(void);
bool synchronize_net_players(uint32_t timeout_milliseconds);

// Pumps the session: sends the local commands while a game is in progress,
// runs the relay's heartbeat on the host, delivers what arrived.
void idle_vorn_networking(void);
bool send_vorn_packet(net_message_header *packet);
// The session layer's handler of every delivered packet (host order).
void handle_vorn_packet(net_message_header *packet);

// True once the session reported itself lost.
bool net_game_disconnected(void);
// The game packets' bytes this machine sent and received since the session
// was made (the headless host's traffic figures).
void get_vorn_network_traffic(int64_t *sent, int64_t *received);

// What the set-up asks of the online lobby, which sits above network play
// and installs these in the game program.
struct network_lobby_hooks
{
	// The lobby's remembered log-in name and flags word.
	void (*get_log_in)(char *name, int32_t size, uint16_t *flags);
	void (*store_log_in)(const char *name, uint16_t flags);
	// Logs in with the transport dialog's choices, showing the lobby's own
	// connect dialog and alerts: 0 back to the menu, 1 logged in, 2 and 4
	// the transport dialog again, 3 leave network play.
	int16_t (*log_in)(const player_appearance_data *appearance, const char *name, const char *password);
	// The lobby screen; true when a game from it was set up in the record.
	bool (*enter_lobby)(new_game_data *new_game);
	void (*disconnect)(void);
	bool (*connected)(void);
	void (*keep_alive)(void);
	// One turn of the lobby client while a dialog of the set-up runs over
	// the lobby screen.
	void (*idle)(void);
	// The room the player is in keeps its games to the room's rules.
	bool (*in_restricted_room)(void);
};
void install_network_lobby_hooks(const network_lobby_hooks *hooks);

// Set-up modes and the verbs of a session's start.
enum : int16_t
{
	_network_setup_with_dialogs = 0,
	_network_setup_for_ten = 1
};
enum : int16_t
{
	_network_session_ask = 0,
	_network_session_join = 1,
	_network_session_create = 2
};
// Set-up results.
enum : int16_t
{
	_network_setup_back_to_menu = 0,
	_network_setup_play = 1,
	_network_setup_leave = 2
};

// The lobby's game a session starts from.
struct net_lobby_game_entry
{
	int32_t lobby_player_identifier;
	int32_t lobby_game_identifier;
	int16_t appearance_value;
};

// From the front end: the transport dialog, the lobby or a join-or-create,
// then the configure dialog. The record then holds the game to play.
int16_t vorn_network_game_setup(int16_t mode, new_game_data *new_game);
// Creates the session, joins or creates the game and runs the configure
// dialog; true when the players started the game. `failed` is set when
// joining or creating failed (not when the player cancelled).
bool start_network_session(new_game_data *new_game, net_game_description *description,
	const new_player_data *local_player, int16_t verb, uint32_t protocol, const net_lobby_game_entry *lobby_entry,
	bool *failed);
// After a game: true when the same players play again (the record then holds it).
bool end_network_game(new_game_data *new_game, int16_t endgame_state, bool quitting);
void vorn_network_play_ended(void);
// The game is decided and its world still there: what the end reports is
// kept now.
void vorn_network_game_decided(const new_game_data *new_game);
bool check_vorn_networking_available(char *reason, int32_t size);
// The local player the set-up offers the game (the transport dialog's appearance).
const new_player_data *get_network_setup_player(void);

// The configure and end-of-game dialogs' share of the module state.
struct vorn_net_dialog_state
{
	dialog_data *dialog;
	tag current_dialog; // 'ne#1' or 'endi' while one runs
	int16_t forced_item; // NONE: none
	bool in_configure_dialog;
	// The originator's editable description, only while a dialog runs there.
	net_game_description *originator_description;
	int32_t lobby_game_identifier;
	char join_failure_text[256];
};
vorn_net_dialog_state *get_vorn_net_dialog_state(void);
new_player_data *get_mutable_net_player(int16_t index);
int16_t find_net_player(int32_t identifier);
// Sends an entry (network order on the wire) under its identifier.
void send_net_player_entry(const new_player_data *entry);
// The description to everybody, stamped, and advertised to the lobby.
void send_game_description(void);
void advertise_net_game(void);
bool lobby_is_connected(void);
void keep_lobby_connection_alive(void);
void idle_lobby_for_net_dialogs(void);
bool net_game_in_restricted_lobby_room(void);
