/*
 * Runs the lobby from log-in to the hand-over of a game, one dialog turn at a time.
 * log_in_to_metaserver_from_setup makes the connection. enter_lobby_until_handed_over then opens
 * the lobby screen again and again until a game is handed on or the player leaves. In each turn
 * run_lobby_screen pumps the client through run_lobby_turn, brings the lists in line with the
 * lobby's data and passes the item hit to handle_lobby_hit, whose nonzero answer ends the screen.
 * The file-wide lobby_screen remembers what the lists already show, so open_lobby_screen must set
 * it up before a refresh. The remaining functions are small modal questions and alerts that keep
 * the client running while they wait.
 */
#include "metaserver/metaserver_lobby_screen.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/chat_list_control.h"
#include "bitmap_dialogs/edittext_control.h"
#include "bitmap_dialogs/game_list_control.h"
#include "bitmap_dialogs/game_list_pref_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/player_list_control.h"
#include "bitmap_dialogs/room_list_control.h"
#include "bitmap_dialogs/static_text_control.h"
#include "bitmap_dialogs/tabbed_button_control.h"
#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/shell/front_end.h"
#include "engine/shell/main_menu.h"
#include "metaserver/metaserver_lobby.h"
#include "metaserver/metaserver_lobby_dialogs.h"
#include "metaserver/metaserver_order_icons.h"
#include "metaserver/metaserver_rooms.h"
#include "metaserver_lib/client/common/metaserver_client.h"
#include "metaserver_lib/client/common/metaserver_login.h"
#include "platform/platform_time.h"
#include "tag_files/tag_files.h"
#include "vorn_networking/vorn_network_interface.h"

namespace
{
inline constexpr tag MESSAGE_BACKGROUND = four_cc("innb");
inline constexpr tag LOBBY_BACKGROUND = four_cc("megr");
inline constexpr tag JOIN_FAILED_BACKGROUND = four_cc("injg");
inline constexpr char DRAWN_LIST_NAME[] = "drem";
inline constexpr char USER_ID_COMMAND[] = ".userid";
constexpr uint16_t LOBBY_DIALOG_FLAGS = _dialog_is_centered_flag;
// game_list_row sets or clears this bit in a row's flags from our own checksum, and
// join_selected_game refuses a row that has it.
constexpr uint16_t GAME_DATA_DIFFERS_FLAG = 0x4;
// Unlike the bit above, this one arrives in the lobby's own game flags and is copied to the row
// unchanged.
constexpr uint16_t GAME_IN_PROGRESS_FLAG = 0x1;

// Item numbers count within their own dialog, so the same number appears for several dialogs here.
// They must match the dialog resources.
enum : int16_t
{
	_message_text_item = 1,
	_message_button_item = 2,
	_password_ok_item = 1,
	_password_cancel_item = 2,
	_password_text_item = 4,
	_join_failed_ok_item = 1,
	_join_failed_first_line_item = 2,
	_join_failed_last_line_item = 6,
	_update_yes_item = 1,
	_update_no_item = 2,
	_web_page_text_item = 1,
	_web_page_decline_item = 2,
	_web_page_accept_item = 3
};

// Which people list and game list the tabs show.
enum : int16_t
{
	// The values are tab positions: each must match the place of its name in the arrays of
	// set_up_lobby_screen. The count starts again at 0 for the game tabs, which are a separate
	// control.
	_people_tab_players = 0,
	_people_tab_buddies,
	_people_tab_order,
	_game_tab_room = 0,
	_game_tab_search
};

// One lobby screen exists at a time, and this is its state between turns.
struct lobby_screen_globals
{
	// Null while the lobby is closed. Alerts that can appear with or without the lobby test it to
	// decide whether to clear the screen behind them.
	dialog_data *dialog;
	// What the lists show of the lobby's room.
	lobby_chat_view chat;
	// The room last put into the room control. Comparing with it keeps refresh_lobby_lists from
	// setting the same room on each turn; NONE makes the next refresh set it.
	int16_t shown_room;
};
lobby_screen_globals lobby_screen = {};

// The item helpers below test this first, so a dialog resource that lacks an optional item simply
// goes without it.
bool has_item(dialog_data *dialog, int16_t item)
{
	return get_dialog_control(dialog, item) != nullptr;
}

void set_item_text(dialog_data *dialog, int16_t item, const char *text)
{
	if (has_item(dialog, item)) set_static_text(dialog, item, text);
}

// When the string cannot be loaded, get_lobby_string gives an empty text and the item is shown
// blank.
void set_item_string(dialog_data *dialog, int16_t item, int16_t index)
{
	char text[256];
	get_lobby_string(index, text, sizeof(text));
	set_item_text(dialog, item, text);
}

void set_button_string(dialog_data *dialog, int16_t item, int16_t index)
{
	if (!has_item(dialog, item)) return;
	char text[256];
	get_lobby_string(index, text, sizeof(text));
	set_button_text(dialog, item, text);
}

void enable_item(dialog_data *dialog, int16_t item, bool enabled)
{
	if (has_item(dialog, item)) set_dialog_item_enabled(dialog, item, enabled);
}

void show_item(dialog_data *dialog, int16_t item, bool visible)
{
	if (has_item(dialog, item)) set_dialog_item_visible(dialog, item, visible);
}

// The lobby's game as a row of the game list.
net_game_description game_list_row(const metaserver_game &game)
{
	// Starts from zeros, so fields the lobby does not supply have a defined value.
	net_game_description row = {};
	bounded_sprintf(row.game_name, "%s", game.name);
	bounded_sprintf(row.map_name, "%s", game.map_name);
	row.parameters = game.parameters;
	row.host_address = uint32_t(game.host_address);
	// The lobby's record carries no timing. The time is measured by the ping service that
	// set_up_lobby_screen starts.
	row.round_trip_time = UNKNOWN_ROUND_TRIP_TIME;
	row.flags = game.flags;
	// A game of other data than ours cannot be played here.
	if (uint32_t(game.data_checksum) != get_tag_data_checksum())
		row.flags |= GAME_DATA_DIFFERS_FLAG;
	else
		row.flags &= uint16_t(~GAME_DATA_DIFFERS_FLAG);
	// A host may offer more than one game: the row is the lobby's game.
	row.lobby_game_identifier = game.game_identifier;
	row.player_count = game.player_count;
	row.time_left = game.time_left;
	return row;
}

// A game of the room's list or of the search results.
const metaserver_game *find_lobby_game(int32_t game_identifier, bool searched)
{
	// Both sources use the same game identifiers and record type; the flag chooses which list is
	// walked. A game that has gone gives null, which refresh_game_list takes as the sign to remove
	// its row.
	int16_t count = searched ? get_lobby_search_game_count() : get_lobby_game_count();
	for (int16_t i = 0; i < count; ++i)
	{
		const metaserver_game *game = searched ? get_lobby_search_game(i) : get_lobby_game(i);
		if (game->game_identifier == game_identifier) return game;
	}
	return nullptr;
}

// The room's games (item 4) or the search results (item 18) follow the lobby.
void refresh_game_list(dialog_data *dialog, int16_t item)
{
	if (!has_item(dialog, item)) return;
	const bool searched = item == _lobby_search_results_item;
	// Goes from the last row to the first, because removing a row moves the later ones up. With
	// rows 0 to 4, removing row 3 leaves rows 0 to 2 where the loop expects them; an upward walk
	// would skip one.
	for (int16_t row = get_list_row_count(dialog, item) - 1; row >= 0; --row)
	{
		net_game_description shown;
		int16_t length = sizeof(shown);
		get_list_row_data(dialog, item, row, &shown, &length);
		if (!find_lobby_game(shown.lobby_game_identifier, searched))
			remove_network_game_list_game(dialog, item, shown.lobby_game_identifier);
	}
	// The second pass runs after the stale rows are gone. Games are matched by identifier and not
	// by position, so rows already present are updated in place.
	int16_t count = searched ? get_lobby_search_game_count() : get_lobby_game_count();
	for (int16_t i = 0; i < count; ++i)
	{
		net_game_description row = game_list_row(searched ? *get_lobby_search_game(i) : *get_lobby_game(i));
		if (find_network_game_list_row(dialog, item, row.lobby_game_identifier) == NONE)
			add_network_game_list_game(dialog, item, &row);
		else
			update_network_game_list_game(dialog, item, &row);
	}
}

// Builds the list row for a lobby player, who has no team and no captain yet. The order's
// identifier travels in entry_value.
new_player_data player_row(const lobby_player &player)
{
	new_player_data row = {};
	row.preferred_team_index = int16_t(NONE);
	row.captain_identifier = NONE;
	row.player_identifier = player.player_id;
	row.unused_24 = player.player_id;
	row.entry_value = player.order_identifier;
	row.appearance = player.appearance;
	return row;
}

// A buddy or order list follows what the server last sent: a row for each
// listed player, enabled while the player is active.
void refresh_listed_players(dialog_data *dialog, int16_t item, int16_t list)
{
	if (!has_item(dialog, item)) return;
	// Walks downwards so that a removal does not shift rows still to be looked at.
	for (int16_t row = get_list_row_count(dialog, item) - 1; row >= 0; --row)
	{
		int32_t id = get_player_list_row_id(dialog, item, row);
		const lobby_listed_player *listed = find_lobby_listed_player(list, id);
		// A row whose enabled state no longer matches is removed as well, since the update below
		// does not pass that state. When a listed player goes offline, the row is removed here and
		// the next loop finds it absent and adds it again disabled. The null test must come first,
		// as the player may have left the list.
		if (!listed || list_row_is_enabled(dialog, item, row) != listed->active)
			remove_player_list_player(dialog, item, id);
	}
	for (int16_t i = 0; i < get_lobby_listed_player_count(list); ++i)
	{
		const lobby_listed_player &listed = *get_lobby_listed_player(list, i);
		new_player_data row = player_row(listed.player);
		if (!player_list_has_player(dialog, item, listed.player.player_id))
			add_player_list_player(
				dialog, item, &row, listed.player.player_id, listed.player.list_value, listed.active);
		else
			update_player_list_player(dialog, item, &row, listed.player.player_id);
		set_player_list_player_shows_order(dialog, item, listed.player.player_id, true);
	}
}

// The lists follow the lobby's room: rows added for what came, removed for
// what left, and the chat lines not yet shown.
void refresh_lobby_lists(dialog_data *dialog)
{
	// These two lists have their own removal rules, as their players need not be in the room; the
	// loop below drops whoever the room no longer has.
	refresh_listed_players(dialog, _lobby_buddies_item, _lobby_buddy_list);
	refresh_listed_players(dialog, _lobby_order_members_item, _lobby_order_list);
	// The same downward walk as in refresh_listed_players, for the same reason.
	for (int16_t row = get_list_row_count(dialog, _lobby_players_item) - 1; row >= 0; --row)
	{
		int32_t id = get_player_list_row_id(dialog, _lobby_players_item, row);
		if (!find_lobby_player(id)) remove_player_list_player(dialog, _lobby_players_item, id);
	}
	for (int16_t i = 0; i < get_lobby_player_count(); ++i)
	{
		const lobby_player &player = *get_lobby_player(i);
		new_player_data row = player_row(player);
		if (!player_list_has_player(dialog, _lobby_players_item, player.player_id))
			add_player_list_player(dialog, _lobby_players_item, &row, player.player_id, player.list_value, true);
		else
			update_player_list_player(dialog, _lobby_players_item, &row, player.player_id);
		set_player_list_player_shows_order(dialog, _lobby_players_item, player.player_id, true);
	}
	refresh_game_list(dialog, _lobby_games_item);
	refresh_game_list(dialog, _lobby_search_results_item);
	refresh_lobby_chat_list(dialog, _lobby_chat_item, &lobby_screen.chat);
	// NONE means no room at present. The room control then keeps the last room it was given, and
	// shown_room is left alone so that a later room is still noticed.
	int16_t room = get_metaserver_current_room();
	if (room != lobby_screen.shown_room && room != NONE)
	{
		set_room_list_room(dialog, _lobby_room_item, room);
		lobby_screen.shown_room = room;
	}
	// Comes after the lists have been refreshed, because the player and game counts are read from
	// their rows. Earlier in the function it would show the counts of the turn before.
	set_room_list_state(dialog, _lobby_room_item, room, get_list_row_count(dialog, _lobby_players_item),
		get_list_row_count(dialog, _lobby_games_item));
}

int32_t selected_player(dialog_data *dialog)
{
	return get_selected_player_list_id(dialog, _lobby_players_item);
}

// The button's caption and state follow the selected player: "unmark" wording for a marked player,
// otherwise "mark". It is disabled with no selection and for the local player. Call it after a
// change of selection or mark.
void refresh_mark_item(dialog_data *dialog)
{
	int32_t id = selected_player(dialog);
	bool marked = id != NONE && player_list_player_is_marked(dialog, _lobby_players_item, id);
	set_button_string(dialog, _lobby_mark_item, marked ? _lobby_unmark_string : _lobby_mark_string);
	enable_item(dialog, _lobby_mark_item, id != NONE && id != get_metaserver_local_player_id());
}

// Takes the people list whose selection counts, since the players, buddies and order lists each
// have their own. The button is disabled without a selection and for the local player when found
// in the room.
void refresh_buddy_item(dialog_data *dialog, int16_t list)
{
	int32_t id = get_selected_player_list_id(dialog, list);
	const lobby_player *player = find_lobby_player(id);
	if (id == NONE || (player && id == get_metaserver_local_player_id()))
	{
		enable_item(dialog, _lobby_buddy_item, false);
		return;
	}
	// State 0 offers to add the buddy; any other state offers removal. The button's handler uses
	// the same test, so caption and action agree.
	uint8_t state = get_selected_player_buddy_state(dialog, list);
	set_button_string(dialog, _lobby_buddy_item, state == 0 ? _lobby_add_buddy_string : _lobby_remove_buddy_string);
	enable_item(dialog, _lobby_buddy_item, true);
}

// The default covers the players tab and also any other answer from the tab control.
int16_t shown_people_list(dialog_data *dialog)
{
	switch (get_active_tab(dialog, _lobby_people_tabs_item))
	{
	case _people_tab_buddies: return _lobby_buddies_item;
	case _people_tab_order: return _lobby_order_members_item;
	default: return _lobby_players_item;
	}
}

// Returns the people area to the plain players list with nothing selected, and disables the
// buttons that need a selection. It does not move the tab itself, so callers set that first when
// another tab may be active.
void reset_player_view(dialog_data *dialog)
{
	show_item(dialog, _lobby_players_item, true);
	show_item(dialog, _lobby_order_members_item, false);
	show_item(dialog, _lobby_buddies_item, false);
	deselect_all_list_rows(dialog, _lobby_players_item);
	refresh_mark_item(dialog);
	enable_item(dialog, _lobby_buddy_item, false);
	enable_item(dialog, _lobby_player_info_item, false);
}

// Moves to a room and shows the room joined; the room or NONE.
int16_t go_to_room(dialog_data *dialog, int32_t room_id)
{
	// The client takes a 16-bit room, so a wider id is refused before the cast could turn it into
	// a different room. For example, 65537 would otherwise become room 1. Negative answers such as
	// NONE stop here too.
	if (room_id < 0 || room_id > INT16_MAX) return int16_t(NONE);
	int16_t joined = change_metaserver_lobby_room(int16_t(room_id), 1);
	if (joined != NONE)
	{
		// The room actually joined is shown, which need not be the one asked for. Recording it in
		// shown_room keeps the refresh below from setting the control a second time.
		set_room_list_room(dialog, _lobby_room_item, joined);
		lobby_screen.shown_room = joined;
		refresh_lobby_lists(dialog);
	}
	return joined;
}

// The buddy or order list row's player, when the lobby lists it.
const lobby_listed_player *selected_listed_player(dialog_data *dialog, int16_t item)
{
	int32_t id = get_selected_player_list_id(dialog, item);
	if (id == NONE) return nullptr;
	// Any item other than the buddies list is looked up in the order list, so this must not be
	// called for the room's players list.
	return find_lobby_listed_player(item == _lobby_buddies_item ? _lobby_buddy_list : _lobby_order_list, id);
}

// For a tab change made by the program. When the player clicks a tab, handle_lobby_hit switches
// the lists itself.
void show_people_tab(dialog_data *dialog, int16_t tab)
{
	set_active_tab(dialog, _lobby_people_tabs_item, tab);
	show_item(dialog, _lobby_players_item, tab == _people_tab_players);
	show_item(dialog, _lobby_buddies_item, tab == _people_tab_buddies);
	show_item(dialog, _lobby_order_members_item, tab == _people_tab_order);
}

void find_player(dialog_data *dialog)
{
	int32_t room = run_lobby_player_search();
	// The search answers NONE for an unknown room and a negative value when cancelled; both leave
	// the player where they are.
	if (room >= 0) go_to_room(dialog, room);
}

void send_chat_text(dialog_data *dialog)
{
	// One byte more than the longest chat text, for the terminator.
	char text[MAXIMUM_LOBBY_CHAT_TEXT_LENGTH + 1] = {};
	get_edittext_control_text(dialog, _lobby_chat_text_item, text, sizeof(text));
	if (!lobby_chat_text_is_blank(text))
	{
		// The player selected in the room's list is the addressee; without a selection NONE is
		// passed on.
		int32_t addressee = selected_player(dialog);
		if (lobby_chat_text_asks_user_id(text))
		{
			// The user id command is answered locally: the line goes to our own chat list and is
			// not sent as chat. For id 255 it ends in "user ID 255 (0xff)". Without a selected
			// player it asks whose id is wanted.
			char line[128];
			const lobby_player *player = find_lobby_player(addressee);
			if (player)
				bounded_sprintf(line, "%s|p is user ID %d (0x%x)", player->appearance.name, int(player->player_id),
					unsigned(player->player_id));
			else
				bounded_sprintf(line, "%s", "Get whose userid?");
			add_lobby_system_line(line);
		}
		else
		{
			send_metaserver_chat(text, addressee);
		}
		// Drops the addressee after one line unless the list is set to keep its selection, so that
		// the next line does not go to the same player unnoticed. The mark button depends on the
		// selection and must follow it.
		if (addressee != NONE && !player_list_keeps_selection(dialog, _lobby_players_item))
		{
			deselect_all_list_rows(dialog, _lobby_players_item);
			refresh_mark_item(dialog);
		}
	}
	// Runs for blank text too, so pressing send always leaves an empty field and a disabled send
	// button.
	set_edittext_control_text(dialog, _lobby_chat_text_item, "");
	enable_item(dialog, _lobby_send_item, false);
}

// Waits for the server to confirm the player's data, pumping the client.
bool wait_for_player_data_confirmation(void)
{
	uint32_t start = platform_tick_count();
	while (!metaserver_player_data_confirmed())
	{
		// The unsigned difference stays right when the tick counter wraps. A start of 0xFFFFFFF0
		// and a present count of 0x10 give 0x20 elapsed ticks.
		if (platform_tick_count() - start > LOBBY_JOIN_CONFIRMATION_TIMEOUT) return false;
		// Once the connection is gone no confirmation can arrive, so the wait ends at once instead
		// of running to the timeout.
		if (get_metaserver_state() != _metaserver_connected) return false;
		// The confirmation is received through this call; without it the loop could end only by
		// failing.
		idle_metaserver_lobby();
		platform_sleep_milliseconds(1);
	}
	return true;
}

// A dialog without game tabs always uses the room's games.
int16_t shown_game_list(dialog_data *dialog)
{
	return has_item(dialog, _lobby_game_tabs_item) && get_active_tab(dialog, _lobby_game_tabs_item) == _game_tab_search
		? int16_t(_lobby_search_results_item)
		: int16_t(_lobby_games_item);
}

bool game_list_has_selection(dialog_data *dialog, int16_t item)
{
	return has_item(dialog, item) && get_list_selection(dialog, item) != NONE;
}

// The checks of a join; true when the game may be handed on.
bool join_selected_game(dialog_data *dialog, metaserver_game *chosen)
{
	// The shown list decides both which selection is read and which lobby list the game is looked
	// up in.
	const int16_t list = shown_game_list(dialog);
	net_game_description row;
	if (!has_item(dialog, list) || !get_selected_net_game_description(dialog, list, &row)) return false;
	// The row can outlive its game by a moment, so the game is looked up afresh. Its record is
	// then copied to the caller, because the dialogs and waits below pump the client and may
	// change the lobby's list.
	const metaserver_game *game = find_lobby_game(row.lobby_game_identifier, list == _lobby_search_results_item);
	if (!game) return false;
	*chosen = *game;
	if (chosen->flags & _metaserver_game_has_password_flag)
	{
		char password[MAXIMUM_GAME_PASSWORD_LENGTH + 1];
		if (!ask_lobby_game_password(password)) return false;
		// The game protocol asks the host with it; it is not kept here.
		std::memset(password, 0, sizeof(password));
	}
	char text[256];
	if (row.flags & GAME_IN_PROGRESS_FLAG)
	{
		get_lobby_string(_lobby_game_in_progress_string, text, sizeof(text));
		show_lobby_join_failed(text);
		return false;
	}
	if (row.flags & GAME_DATA_DIFFERS_FLAG)
	{
		get_lobby_string(_lobby_data_differs_string, text, sizeof(text));
		show_lobby_join_failed(text);
		return false;
	}
	// The room number lies inside the game's parameter block at a fixed byte offset. Copying the
	// bytes reads it without relying on the alignment or type of that place.
	int16_t room;
	std::memcpy(
		&room, reinterpret_cast<const uint8_t *>(&chosen->parameters) + METASERVER_GAME_ROOM_OFFSET, sizeof(room));
	if (room != get_metaserver_current_room())
	{
		int16_t joined = change_metaserver_lobby_room(room, 1);
		if (joined != NONE) set_room_list_room(dialog, _lobby_room_item, joined);
		// The player is now in the game's room (or another): the join is
		// picked again from there.
		return false;
	}
	// The game is handed on only after the server has confirmed the player's data. A timeout or a
	// lost connection makes the join fail without a message here.
	return wait_for_player_data_confirmation();
}

void set_up_lobby_screen(dialog_data *dialog)
{
	// The search results take the bounds of the games list, and the buddies and order lists those
	// of the players list. They lie on top of each other, so the tab handling must keep one of
	// each group visible.
	rectangle2d people, games;
	get_dialog_item_bounds(dialog, _lobby_players_item, &people);
	get_dialog_item_bounds(dialog, _lobby_games_item, &games);
	add_dialog_control(
		dialog, NETWORK_GAME_PREF_LIST_CONTROL_TYPE, _lobby_search_results_item, &games, DRAWN_LIST_NAME);
	add_dialog_control(dialog, PLAYER_LIST_ORDER_CONTROL_TYPE, _lobby_order_members_item, &people, DRAWN_LIST_NAME);
	add_dialog_control(dialog, PLAYER_LIST_BUDDY_CONTROL_TYPE, _lobby_buddies_item, &people, DRAWN_LIST_NAME);
	// An error from adding a control is dropped here. The lists that could be missing are tested
	// with has_item before use.
	clear_error();
	char text[256];
	if (has_item(dialog, _lobby_people_tabs_item))
	{
		const int16_t names[3] = {_lobby_players_tab_string, _lobby_buddies_tab_string, _lobby_order_tab_string};
		set_tab_count(dialog, _lobby_people_tabs_item, 3);
		for (int16_t i = 0; i < 3; ++i)
		{
			get_lobby_string(names[i], text, sizeof(text));
			set_tab_name(dialog, _lobby_people_tabs_item, i, text);
		}
		set_active_tab(dialog, _lobby_people_tabs_item, _people_tab_players);
	}
	if (has_item(dialog, _lobby_game_tabs_item))
	{
		const int16_t names[2] = {_lobby_games_tab_string, _lobby_search_tab_string};
		set_tab_count(dialog, _lobby_game_tabs_item, 2);
		for (int16_t i = 0; i < 2; ++i)
		{
			get_lobby_string(names[i], text, sizeof(text));
			set_tab_name(dialog, _lobby_game_tabs_item, i, text);
		}
		set_active_tab(dialog, _lobby_game_tabs_item, _game_tab_room);
	}
	// N and J act together with the command key, so typing these letters in the chat field does
	// not press the buttons.
	set_dialog_item_key(dialog, _lobby_create_item, 'N', _dialog_command_flag);
	set_dialog_item_key(dialog, _lobby_join_item, 'J', _dialog_command_flag);
	set_dialog_default_item(dialog, _lobby_send_item);
	set_dialog_cancel_item(dialog, _lobby_leave_item);
	// The visible lists must agree with the tabs chosen above: players on one side and the room's
	// games on the other.
	show_item(dialog, _lobby_players_item, true);
	show_item(dialog, _lobby_games_item, true);
	show_item(dialog, _lobby_search_results_item, false);
	show_item(dialog, _lobby_order_members_item, false);
	show_item(dialog, _lobby_buddies_item, false);
	enable_item(dialog, _lobby_player_info_item, false);
	enable_item(dialog, _lobby_buddy_item, false);
	enable_item(dialog, _lobby_send_item, false);
	// A double click in a game list counts as a hit on the join button, and in a people list as
	// one on the player information button, so handle_lobby_hit needs no case of its own for it.
	set_list_double_click_item(dialog, _lobby_games_item, _lobby_join_item);
	if (has_item(dialog, _lobby_search_results_item))
		set_list_double_click_item(dialog, _lobby_search_results_item, _lobby_join_item);
	for (int16_t list : {_lobby_players_item, _lobby_order_members_item, _lobby_buddies_item})
		if (has_item(dialog, list)) set_list_double_click_item(dialog, list, _lobby_player_info_item);
	if (has_item(dialog, _lobby_chat_text_item)) set_dialog_focus_item(dialog, _lobby_chat_text_item);
	// No room has been shown yet, so the first refresh sets the room control.
	lobby_screen.shown_room = int16_t(NONE);
	// Counts the lines the lobby already holds as not yet shown. With a serial of 30 and 12 lines
	// held, the view starts at 18 and the first refresh lists those 12.
	lobby_screen.chat = {get_lobby_chat_line_serial() - get_lobby_chat_line_count(), get_lobby_room_serial()};
	// The game lists time each game (the service starts with an empty table,
	// so before the first rows); the room's list stops it when the screen
	// closes.
	if (!start_network_game_pinging())
		log_message(SOURCE_MODULE, __LINE__, "no ping service: the games' round trips stay unknown");
	// The lists must be filled before the mark button is refreshed, since that reads the players
	// list's selection.
	refresh_lobby_lists(dialog);
	refresh_mark_item(dialog);
	send_stored_lobby_search_query();
}

// The item's handling; the screen's result when it ends, else 0.
int16_t handle_lobby_hit(dialog_data *dialog, int16_t hit, metaserver_game *game)
{
	switch (hit)
	{
	case _lobby_room_item:
		// The control already shows the new room. Recording it here keeps refresh_lobby_lists from
		// setting it again.
		lobby_screen.shown_room = get_metaserver_current_room();
		// Must come before the tab change, because shown_people_list depends on the active tab.
		// Afterwards it would clear the players list and leave the old tab's selection standing.
		deselect_all_list_rows(dialog, shown_people_list(dialog));
		enable_item(dialog, _lobby_buddy_item, false);
		enable_item(dialog, _lobby_mark_item, false);
		set_active_tab(dialog, _lobby_people_tabs_item, _people_tab_players);
		refresh_lobby_lists(dialog);
		reset_player_view(dialog);
		break;
	case _lobby_players_item:
	case _lobby_order_members_item:
	case _lobby_buddies_item:
		if (get_active_tab(dialog, _lobby_people_tabs_item) == _people_tab_players) refresh_mark_item(dialog);
		if (get_selected_player_list_id(dialog, hit) != NONE)
		{
			refresh_buddy_item(dialog, hit);
			enable_item(dialog, _lobby_player_info_item, true);
		}
		else
		{
			enable_item(dialog, _lobby_buddy_item, false);
			enable_item(dialog, _lobby_player_info_item, false);
		}
		break;
	case _lobby_leave_item: return _lobby_screen_leave;
	case _lobby_create_item:
	{
		// The lobby is hidden while the game is being set up. It is made visible and redrawn
		// whether or not a game was created, as the caller still closes it in the usual way.
		set_dialog_visible(dialog, false);
		bool created = create_lobby_game(game);
		set_dialog_visible(dialog, true);
		redraw_dialog(dialog);
		if (created) return _lobby_screen_create;
		break;
	}
	case _lobby_join_item:
		if (join_selected_game(dialog, game)) return _lobby_screen_join;
		break;
	case _lobby_chat_text_item:
	{
		// Follows each edit of the chat text, so that text of spaces and tabs alone leaves send
		// disabled.
		char text[MAXIMUM_LOBBY_CHAT_TEXT_LENGTH + 1] = {};
		get_edittext_control_text(dialog, _lobby_chat_text_item, text, sizeof(text));
		enable_item(dialog, _lobby_send_item, !lobby_chat_text_is_blank(text));
		break;
	}
	case _lobby_mark_item:
	{
		int32_t id = selected_player(dialog);
		if (get_active_tab(dialog, _lobby_people_tabs_item) != _people_tab_players)
		{
			// Tabs of buddies and order members: go to the player's room.
			if (const lobby_listed_player *listed = selected_listed_player(dialog, shown_people_list(dialog)))
				go_to_room(dialog, listed->room_id);
			break;
		}
		if (id == NONE) break;
		// The mark is kept in two places, the list row and the lobby, and both must change
		// together. The caption is refreshed last, from the new row state.
		bool marked = !player_list_player_is_marked(dialog, _lobby_players_item, id);
		set_player_list_player_marked(dialog, _lobby_players_item, id, marked);
		set_lobby_player_marked(id, marked);
		refresh_mark_item(dialog);
		break;
	}
	case _lobby_player_info_item:
	{
		int16_t list = shown_people_list(dialog);
		int32_t id = get_selected_player_list_id(dialog, list);
		// The name is copied out of the row before the information dialog runs. Lobby events go on
		// arriving while it is open, and the row may be gone by the time it closes.
		player_appearance_data appearance;
		if (id == NONE || !get_player_appearance_by_id(dialog, list, id, &appearance)) break;
		run_lobby_player_info(id, appearance.name);
		deselect_all_list_rows(dialog, list);
		enable_item(dialog, _lobby_player_info_item, false);
		enable_item(dialog, _lobby_buddy_item, false);
		if (list == _lobby_players_item) refresh_mark_item(dialog);
		break;
	}
	case _lobby_find_player_item:
	{
		int16_t list = shown_people_list(dialog);
		const lobby_listed_player *listed =
			list == _lobby_players_item ? nullptr : selected_listed_player(dialog, list);
		int16_t row = get_list_selection(dialog, list);
		// An enabled row is an active listed player whose room is known from the list, so no
		// search is needed. An inactive one, no selection or the plain players list opens the
		// search dialog.
		if (listed && row != NONE && list_row_is_enabled(dialog, list, row))
		{
			go_to_room(dialog, listed->room_id);
			show_people_tab(dialog, _people_tab_players);
			reset_player_view(dialog);
		}
		else
		{
			find_player(dialog);
		}
		break;
	}
	case _lobby_buddy_item:
	{
		int16_t list = shown_people_list(dialog);
		int32_t id = get_selected_player_list_id(dialog, list);
		if (id == NONE) break;
		// Sends 1 to add and 0 to remove. The buddies list is not changed here: it follows when
		// the server's new list arrives and the next turn refreshes it.
		send_metaserver_buddy_list_update(id, get_selected_player_buddy_state(dialog, list) == 0 ? 1 : 0);
		deselect_all_list_rows(dialog, list);
		enable_item(dialog, _lobby_mark_item, false);
		enable_item(dialog, _lobby_buddy_item, false);
		enable_item(dialog, _lobby_player_info_item, false);
		break;
	}
	case _lobby_people_tabs_item:
	{
		int16_t tab = get_active_tab(dialog, _lobby_people_tabs_item);
		show_item(dialog, _lobby_players_item, tab == _people_tab_players);
		show_item(dialog, _lobby_buddies_item, tab == _people_tab_buddies);
		show_item(dialog, _lobby_order_members_item, tab == _people_tab_order);
		if (tab == _people_tab_players)
		{
			reset_player_view(dialog);
		}
		else
		{
			enable_item(dialog, _lobby_mark_item, false);
			deselect_all_list_rows(dialog, shown_people_list(dialog));
			enable_item(dialog, _lobby_player_info_item, get_list_selection(dialog, shown_people_list(dialog)) != NONE);
		}
		break;
	}
	case _lobby_game_tabs_item:
	{
		const bool room_games = get_active_tab(dialog, _lobby_game_tabs_item) == _game_tab_room;
		show_item(dialog, _lobby_games_item, room_games);
		show_item(dialog, _lobby_search_results_item, !room_games);
		break;
	}
	case _lobby_send_item: send_chat_text(dialog); break;
	case _lobby_search_preferences_item: run_lobby_search_preferences(); break;
	default: break;
	}
	// Zero tells run_lobby_screen to carry on, so the screen's real results must be nonzero.
	return 0;
}

// Puts the server's web page offer, if one waits, to the player; the page
// accepted opens when the program ends.
void answer_web_page_offer(void)
{
	// A local copy, since the question runs further lobby turns while the player reads the
	// message.
	lobby_web_page_offer offer;
	if (!take_lobby_web_page_offer(&offer)) return;
	// The player's answer is passed back for the offer, and a null page means there is nothing to
	// open.
	if (const char *page = answer_lobby_web_page_offer(&offer, ask_lobby_web_page(offer.message)))
		open_web_page_at_exit(page);
}

// The connect dialog: the log-in runs while it shows; its cancel ends it.
int16_t run_connect_dialog(const player_appearance_data *appearance, const char *user_name, const char *password)
{
	// A dialog that cannot be made does not stop the log-in; it then runs without a cancel button.
	dialog_data *dialog = open_lobby_dialog(LOBBY_MESSAGE_DIALOG, MESSAGE_BACKGROUND, true);
	if (dialog)
	{
		set_item_string(dialog, _message_text_item, _lobby_connecting_string);
		set_dialog_cancel_item(dialog, _message_button_item);
	}
	uint32_t start = platform_tick_count();
	if (begin_metaserver_log_in(appearance, user_name, password))
	{
		while (idle_metaserver_log_in() == _metaserver_connecting)
		{
			// With the dialog open, its turn paces the loop; without it, the short sleep further
			// down does.
			int16_t hit = dialog ? run_modal_dialog() : int16_t(NONE);
			if (hit == _message_button_item || front_end_quit_requested())
			{
				cancel_metaserver_log_in(_metaserver_cancelled);
				break;
			}
			if (!dialog)
				platform_sleep_milliseconds(1);
			else
			{
				// Moves the start forward by the time the question took. If the log-in began at
				// tick 1000 and a question lasted from 3000 to 8000, the start becomes 6000, so
				// 2000 ticks count as used and not 7000.
				uint32_t asked = platform_tick_count();
				answer_web_page_offer();
				// The player's time with the question is not the server's.
				start += platform_tick_count() - asked;
			}
			if (platform_tick_count() - start > METASERVER_LOG_IN_TIMEOUT)
			{
				cancel_metaserver_log_in(_metaserver_could_not_connect);
				break;
			}
		}
	}
	// Read before finish_metaserver_log_in, so the caller gets the outcome as the log-in loop left
	// it. This also covers a log-in that could not begin.
	int16_t state = get_metaserver_state();
	if (dialog) dispose_dialog(dialog);
	finish_metaserver_log_in();
	return state;
}

// The alert a log-in's end shows, or NONE.
int16_t log_in_alert(int16_t state)
{
	// A cancelled log-in, an accepted web page and a new host fall to the default and show no
	// alert.
	switch (state)
	{
	case _metaserver_bad_user_or_password: return _lobby_bad_password_string;
	case _metaserver_bad_version: return _lobby_bad_version_string;
	case _metaserver_games_not_allowed: return _lobby_games_not_allowed_string;
	case _metaserver_could_not_connect: return _lobby_could_not_connect_string;
	case _metaserver_no_room: return _lobby_no_room_string;
	case _metaserver_already_logged_in: return _lobby_already_logged_in_string;
	case _metaserver_account_locked: return _lobby_account_locked_string;
	case _metaserver_service_shut_down: return _lobby_service_shut_down_string;
	default: return int16_t(NONE);
	}
}

} // namespace

void install_lobby_search_list(void)
{
	// The hooks are static because their address is handed over and must stay valid after this
	// function returns.
	static const game_list_pref_lobby_hooks hooks = {[](const void *record, int32_t size)
		{
			// A record of another size cannot be this query, and copying it would read past its
			// end or leave part of the query unset.
			if (size != int32_t(sizeof(metaserver_game_search_query))) return;
			metaserver_game_search_query query;
			std::memcpy(&query, record, sizeof(query));
			// The record is raw bytes, so both names are terminated here before anything treats
			// them as strings.
			query.game_name[sizeof(query.game_name) - 1] = 0;
			query.map_name[sizeof(query.map_name) - 1] = 0;
			set_metaserver_game_search_query(&query);
		},
		send_stored_metaserver_game_search_query};
	install_game_list_pref_lobby_hooks(&hooks);
}

bool enter_lobby_until_handed_over(new_game_data *new_game, lobby_game_hand_over hand_over)
{
	// Starts the visit with no saved room. close_lobby_screen stores the current one whenever the
	// screen closes, so a return from a game that was not handed over has a room to go back to.
	save_metaserver_state(NONE, nullptr, nullptr, get_metaserver_user_id());
	for (;;)
	{
		// Cleared on each round, so nothing of a game chosen earlier reaches the next hand-over.
		metaserver_game game = {};
		int16_t result = run_lobby_screen(&game);
		if (result == _lobby_screen_leave) return false;
		// The server is told before the hand-over that the player is leaving the lobby for a game.
		// If the hand-over fails, the same two settings are reversed below and the lobby is
		// entered again.
		send_metaserver_lobby_state(1);
		send_metaserver_player_mode(true);
		if (hand_over(&game, result, new_game)) return true;
		// Back in the lobby as before; a game made here is no longer offered.
		if (result == _lobby_screen_create) advertise_metaserver_game(_advertise_remove_game, nullptr, 0, false);
		send_metaserver_lobby_state(0);
		send_metaserver_player_mode(false);
		send_metaserver_enter_lobby();
	}
}

void get_lobby_log_in(char *name, int32_t size, uint16_t *flags)
{
	// Starts empty, so the caller gets an empty name and zero flags if nothing has been stored.
	char user_name[METASERVER_USER_NAME_LENGTH] = {};
	int16_t stored = 0;
	get_stored_metaserver_user_name(user_name, &stored);
	bounded_sprintf_within(name, size, "%s", user_name);
	*flags = uint16_t(stored);
}

void store_lobby_log_in(const char *name, uint16_t flags)
{
	// Other flag bits are dropped: the choice to remember the password is the one passed on.
	store_metaserver_log_in_choice(name, flags & _metaserver_remember_password_flag);
}

// The log-in with the set-up's name and password: the connect dialog, then
// the alert of a refusal. 1 logged in, 2 the set-up's dialog again, 0 the menu.
int16_t log_in_to_metaserver_from_setup(
	const player_appearance_data *appearance, const char *name, const char *password)
{
	int16_t state = run_connect_dialog(appearance, name, password);
	if (state == _metaserver_connected) return 1;
	// The page the player accepted instead of the lobby opens as the game ends.
	if (state == _metaserver_web_page_accepted)
	{
		request_front_end_quit();
		return 0;
	}
	// A wrong password shows its alert and returns 2, a locked account shows its alert and returns
	// 0, and a cancel returns 0 silently. A new host returns 2 without an alert.
	int16_t alert = log_in_alert(state);
	if (alert != NONE) show_lobby_alert(alert, _lobby_ok_button_string);
	// A refused password or another host: the log-in again; else the menu.
	if (state == _metaserver_bad_user_or_password || state == _metaserver_already_logged_in ||
		state == _metaserver_new_host)
		return 2;
	return 0;
}

bool lobby_connected(void)
{
	return get_metaserver_state() == _metaserver_connected;
}

// The single way this screen's dialogs are opened, so they are all centred. Clearing the screen is
// for dialogs that have no lobby behind them.
dialog_data *open_lobby_dialog(tag resource, tag background, bool clears_screen)
{
	return open_network_set_up_dialog(
		resource, background, uint16_t(LOBBY_DIALOG_FLAGS | (clears_screen ? _dialog_clears_screen_once_flag : 0)));
}

// The client is idled after the dialog's turn, so lists and pointers taken from the lobby before
// this call may be out of date after it. The modal questions use it to keep the connection alive
// while they wait.
int16_t run_lobby_turn(void)
{
	int16_t hit = run_modal_dialog();
	idle_metaserver_lobby();
	keep_metaserver_connection_alive();
	return hit;
}

void get_lobby_room_name(int32_t room_id, char *text, int32_t size)
{
	// Cleared first, because the last line tests for an empty text. An id outside the named rooms,
	// or a name that is missing, is shown as the number itself: room 40 without a name reads "40".
	text[0] = 0;
	if (room_id >= 0 && room_id < NUMBER_OF_LOBBY_ROOM_NAMES)
		get_lobby_string(int16_t(_lobby_first_room_name_string + room_id), text, size);
	if (!text[0]) bounded_sprintf_within(text, size, "%d", int(room_id));
}

void get_lobby_string(int16_t index, char *text, int32_t size)
{
	// The text is a valid empty string on every failure, so callers need not check for one. The
	// size must be at least 1.
	text[0] = 0;
	if (!string_lists_are_ready()) return;
	int32_t list = load_string_list(LOBBY_STRING_LIST_TAG);
	if (list == NONE)
	{
		// A missing string list is not fatal here, so its error is cleared and does not surface at
		// a later check.
		clear_error();
		return;
	}
	if (const char *found = get_string_from_list(list, index)) bounded_sprintf_within(text, size, "%s", found);
}

// Appends the lines that came since the last call. The serial counts lines ever added, while the
// lobby holds a limited number of them, so the difference between serials tells how many are new.
// The view belongs to the caller and must be kept between calls.
void refresh_lobby_chat_list(dialog_data *dialog, int16_t item, lobby_chat_view *view)
{
	if (!has_item(dialog, item)) return;
	// Another room: its chat starts empty, and so does the list.
	if (view->room_serial != get_lobby_room_serial())
	{
		// The rooms are told apart by a serial and not by number, and the view is rewound so that
		// the lines already held for the new room are listed.
		clear_chat_list(dialog, item);
		view->room_serial = get_lobby_room_serial();
		view->chat_serial = get_lobby_chat_line_serial() - get_lobby_chat_line_count();
	}
	int32_t serial = get_lobby_chat_line_serial();
	// With serial 120, a view at 110 and 50 lines held, 10 are fresh and the loop takes indexes 40
	// to 49. With the view at 20, 100 are fresh but no more than 50 remain, so the limit starts
	// the loop at 0 instead of a negative index.
	int32_t fresh = serial - view->chat_serial;
	if (fresh > get_lobby_chat_line_count()) fresh = get_lobby_chat_line_count();
	for (int16_t i = int16_t(get_lobby_chat_line_count() - fresh); i < get_lobby_chat_line_count(); ++i)
	{
		const lobby_chat_line &line = *get_lobby_chat_line(i);
		switch (line.kind)
		{
		case _lobby_chat_from_server: add_chat_list_line(dialog, item, _chat_notice, "", nullptr, line.text); break;
		case _lobby_chat_to_one_player:
			add_chat_list_line(dialog, item, _chat_highlighted_line, line.name, &line.color, line.text);
			break;
		default: add_chat_list_line(dialog, item, _chat_line, line.name, &line.color, line.text); break;
		}
	}
	// Stored after the loop, so the same lines are not added again next turn.
	view->chat_serial = serial;
}

bool lobby_chat_text_is_blank(const char *text)
{
	// An empty text counts as blank. Spaces and tabs are the only characters passed over.
	for (; *text; ++text)
		if (*text != ' ' && *text != '\t') return false;
	return true;
}

bool lobby_chat_text_asks_user_id(const char *text)
{
	// The match is exact: with a trailing space or other letter case the text goes out as ordinary
	// chat.
	return std::strcmp(text, USER_ID_COMMAND) == 0;
}

void show_lobby_alert(int16_t text_index, int16_t button_index)
{
	// Clears the screen when the lobby is closed, as after a failed log-in; over an open lobby it
	// leaves the picture behind it.
	dialog_data *dialog = open_lobby_dialog(LOBBY_MESSAGE_DIALOG, MESSAGE_BACKGROUND, !lobby_screen.dialog);
	if (!dialog) return;
	set_item_string(dialog, _message_text_item, text_index);
	set_button_string(dialog, _message_button_item, button_index);
	set_dialog_default_item(dialog, _message_button_item);
	// A request to quit ends the wait as well, so the alert cannot hold up the program's end.
	while (run_lobby_turn() != _message_button_item && !front_end_quit_requested())
	{
	}
	dispose_dialog(dialog);
}

bool ask_lobby_game_password(char password[MAXIMUM_GAME_PASSWORD_LENGTH + 1])
{
	// Empty from the start, so a caller that gets false still has a valid string. The buffer must
	// have room for the terminator after the longest password.
	password[0] = 0;
	dialog_data *dialog = open_lobby_dialog(LOBBY_PASSWORD_DIALOG, MESSAGE_BACKGROUND);
	if (!dialog) return false;
	set_dialog_default_item(dialog, _password_ok_item);
	set_dialog_cancel_item(dialog, _password_cancel_item);
	if (has_item(dialog, _password_text_item)) set_dialog_focus_item(dialog, _password_text_item);
	int16_t hit;
	do hit = run_lobby_turn();
	while (hit != _password_ok_item && hit != _password_cancel_item && !front_end_quit_requested());
	bool given = hit == _password_ok_item;
	// The text is read before the dialog is disposed of, since the field goes with it.
	if (given && has_item(dialog, _password_text_item))
		get_edittext_control_text(dialog, _password_text_item, password, MAXIMUM_GAME_PASSWORD_LENGTH + 1);
	password[MAXIMUM_GAME_PASSWORD_LENGTH] = 0;
	dispose_dialog(dialog);
	return given;
}

bool ask_lobby_web_page(const char *text)
{
	dialog_data *dialog = open_lobby_dialog(LOBBY_WEB_PAGE_DIALOG, MESSAGE_BACKGROUND, !lobby_screen.dialog);
	if (!dialog)
	{
		log_message(SOURCE_MODULE, __LINE__, "could not create web page dialog");
		return false;
	}
	set_item_text(dialog, _web_page_text_item, text);
	set_dialog_default_item(dialog, _web_page_accept_item);
	set_dialog_cancel_item(dialog, _web_page_decline_item);
	int16_t hit;
	do hit = run_lobby_turn();
	while (hit != _web_page_accept_item && hit != _web_page_decline_item && !front_end_quit_requested());
	dispose_dialog(dialog);
	// Closing by a quit request counts as a refusal unless accept was the last item hit.
	return hit == _web_page_accept_item;
}

bool ask_lobby_update_consent(void)
{
	dialog_data *dialog = open_lobby_dialog(LOBBY_UPDATE_DIALOG, MESSAGE_BACKGROUND, true);
	if (!dialog)
	{
		log_message(SOURCE_MODULE, __LINE__, "could not create dialog");
		return false;
	}
	set_dialog_default_item(dialog, _update_yes_item);
	set_dialog_cancel_item(dialog, _update_no_item);
	int16_t hit;
	// Uses the plain dialog turn: the lobby client is not pumped during this question, unlike the
	// other questions here.
	do hit = run_modal_dialog();
	while (hit != _update_yes_item && hit != _update_no_item && !front_end_quit_requested());
	dispose_dialog(dialog);
	return hit == _update_yes_item;
}

void show_lobby_join_failed(const char *text)
{
	dialog_data *dialog = open_lobby_dialog(LOBBY_JOIN_FAILED_DIALOG, JOIN_FAILED_BACKGROUND);
	if (!dialog)
	{
		log_message(SOURCE_MODULE, __LINE__, "could not create join game failed dialog");
		return;
	}
	// The message goes into the first line item, 2, and the spare line items 3 to 6 are hidden so
	// that no text from the resource shows.
	set_item_text(dialog, _join_failed_first_line_item, text);
	for (int16_t item = _join_failed_first_line_item + 1; item <= _join_failed_last_line_item; ++item)
		show_item(dialog, item, false);
	set_dialog_default_item(dialog, _join_failed_ok_item);
	while (run_lobby_turn() != _join_failed_ok_item && !front_end_quit_requested())
	{
	}
	dispose_dialog(dialog);
}

dialog_data *open_lobby_screen(void)
{
	dialog_data *dialog = open_lobby_dialog(LOBBY_SCREEN_DIALOG, LOBBY_BACKGROUND);
	if (!dialog) return nullptr;
	// The people lists show each player's order by its icon.
	load_order_icons();
	// Set before the set-up, so an alert that comes up during it already knows a lobby is behind
	// it.
	lobby_screen.dialog = dialog;
	set_up_lobby_screen(dialog);
	return dialog;
}

void refresh_lobby_screen(dialog_data *dialog)
{
	refresh_lobby_lists(dialog);
}

void close_lobby_screen(dialog_data *dialog)
{
	// Saved while the client still knows its room, for the next time the lobby opens.
	save_metaserver_state(get_metaserver_current_room(), nullptr, nullptr, get_metaserver_user_id());
	// Cleared before the dialog goes, so that nothing finds a pointer to a disposed dialog, and
	// later alerts clear the screen themselves.
	lobby_screen.dialog = nullptr;
	dispose_dialog(dialog);
	// The icons go after the dialog whose people lists draw them.
	dispose_order_icons();
}

// Returns leave, create or join, and fills in the game for the last two. A lobby dialog that
// cannot be opened counts as leaving, which ends the loop in enter_lobby_until_handed_over.
int16_t run_lobby_screen(metaserver_game *game)
{
	dialog_data *dialog = open_lobby_screen();
	if (!dialog) return _lobby_screen_leave;
	int16_t result = 0;
	while (!result && get_metaserver_state() == _metaserver_connected)
	{
		int16_t hit = run_lobby_turn();
		answer_web_page_offer();
		// A page accepted instead of the lobby: the game ends, and the page opens.
		if (get_metaserver_state() == _metaserver_web_page_accepted) request_front_end_quit();
		if (front_end_quit_requested())
		{
			result = _lobby_screen_leave;
			break;
		}
		// Refreshed before the hit is handled, so the handler works on rows that match the lobby
		// after this turn's events.
		refresh_lobby_lists(dialog);
		enable_item(dialog, _lobby_join_item,
			game_list_has_selection(dialog, _lobby_games_item) ||
				game_list_has_selection(dialog, _lobby_search_results_item));
		if (hit != NONE) result = handle_lobby_hit(dialog, hit, game);
	}
	// The alert is shown while the lobby is still open, so it appears over it. A lost connection
	// overrides a result chosen in the same turn, because no game can be handed on without the
	// server.
	if (get_metaserver_state() == _metaserver_connection_lost)
	{
		show_lobby_alert(_lobby_connection_lost_string, _lobby_ok_button_string);
		result = _lobby_screen_leave;
	}
	// The loop can also end because the state is no longer connected for some other reason; with
	// no result chosen that counts as leaving.
	if (!result) result = _lobby_screen_leave;
	close_lobby_screen(dialog);
	return result;
}
