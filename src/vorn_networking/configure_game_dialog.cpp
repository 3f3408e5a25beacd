/*
 * Runs the dialog in which players gather before a network game and the one shown after it, and
 * answers the packets that arrive meanwhile. Both dialogs loop over run_net_dialog_step, which
 * pumps the network and lets a packet handler force an item. They share the state record from
 * get_vorn_net_dialog_state, whose dialog pointer is set while a dialog is open and cleared before
 * it is disposed. Chat, team changes and starts go as requests to the originator, which relays
 * them or sends out changed player entries. Edits to the player table are gathered by identifier
 * and then sent.
 */
#include "vorn_networking/configure_game_dialog.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/chat_list_control.h"
#include "bitmap_dialogs/edittext_control.h"
#include "bitmap_dialogs/game_graphic_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/player_list_control.h"
#include "bitmap_dialogs/static_text_control.h"
#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/lifecycle/recording.h"
#include "networking/network_server.h"
#include "platform/platform_time.h"
#include "tag_files/tag_files.h"
#include "uber/netmodulemanager/uber.h"
#include "vorn_networking/netgame_parameters_dialog.h"
#include "vorn_networking/vorn_network_interface.h"
#include "vorn_networking/vorn_networking.h"

namespace
{
constexpr uint16_t NET_DIALOG_FLAGS = _dialog_is_centered_flag | _dialog_clears_screen_once_flag;
constexpr int16_t SHORTCUT_MODIFIER = 40;
inline constexpr tag JOIN_FAILED_DIALOG = four_cc("jogf");
inline constexpr tag JOIN_FAILED_BACKGROUND = four_cc("injg");
inline constexpr tag RECORDING_GROUP = four_cc("reco");

// Items of the end-of-game dialog alone. For players, chat, send and leave it uses the same
// _configure_ numbers as the configure dialog, so the helpers below serve both.
enum : int16_t
{
	_end_save_item = 3,
	_end_play_again_item = 5
};

// The sender's name and colour as they travel inside a chat packet. They ride along because the
// copy players receive is sent out by the originator, not by the one who typed the line.
struct chat_sender_block
{
	char name[32];
	// Colour components are unsigned 16-bit values kept in signed fields: 65535 is stored as -1,
	// and the cast to uint16_t in handle_chat_packet gives 65535 again.
	int16_t color[3];
	int16_t unused;
};
// 32 bytes of name, 6 of colour and 2 unused make 40. handle_chat_packet copies this many bytes
// straight out of the packet, so the layout cannot grow on one side alone.
static_assert(sizeof(chat_sender_block) == CHAT_SENDER_BLOCK_SIZE);

// Adds an identifier once, so a player touched by several steps of one edit is sent a single time
// by send_changes. A full list ignores further identifiers.
void note_change(net_team_changes *changes, int32_t identifier)
{
	for (int16_t i = 0; i < changes->count; ++i)
		if (changes->identifiers[i] == identifier) return;
	if (changes->count < MAXIMUM_PLAYERS_PER_NET_GAME) changes->identifiers[changes->count++] = identifier;
}

new_player_data *find_entry(new_player_data *players, int16_t count, int32_t identifier)
{
	for (int16_t i = 0; i < count; ++i)
		if (players[i].player_identifier == identifier) return &players[i];
	return nullptr;
}

// The captain counts too, since a captain's captain_identifier is its own identifier. A size of 2
// therefore means a captain and one member, and losing either ends the team.
int16_t team_size(const new_player_data *players, int16_t count, int32_t captain)
{
	int16_t size = 0;
	for (int16_t i = 0; i < count; ++i)
		if (players[i].captain_identifier == captain) size += 1;
	return size;
}

// Dialog resources may lack some of the items, and the dialog pointer may be null. The wrappers
// below ask here first and do nothing for a missing item.
bool has_item(dialog_data *dialog, int16_t item)
{
	return dialog && get_dialog_control(dialog, item) != nullptr;
}

void enable_item(dialog_data *dialog, int16_t item, bool enabled)
{
	if (has_item(dialog, item)) set_dialog_item_enabled(dialog, item, enabled);
}

void show_item(dialog_data *dialog, int16_t item, bool visible)
{
	if (has_item(dialog, item)) set_dialog_item_visible(dialog, item, visible);
}

void set_button_string(dialog_data *dialog, int16_t item, int16_t index)
{
	if (!has_item(dialog, item)) return;
	char text[256];
	get_network_string(index, text, sizeof(text));
	set_button_text(dialog, item, text);
}

int32_t local_identifier(void)
{
	network_game *game = get_vorn_network_game();
	return game ? get_local_network_player_id(game) : int32_t(NONE);
}

// Points into the live table, or is null while the local player has no entry yet. Code that
// changes the entry must also send it, directly or through send_changes.
new_player_data *local_entry(void)
{
	int16_t index = find_net_player(local_identifier());
	return index == NONE ? nullptr : get_mutable_net_player(index);
}

int16_t player_minimum(void)
{
	// No restricted lobby rooms here: no minimum.
	return 0;
}

void send_changes(const net_team_changes &changes)
{
	for (int16_t i = 0; i < changes.count; ++i)
	{
		// Indexes are looked up afresh from the identifiers; a player who is no longer in the
		// table is skipped.
		int16_t index = find_net_player(changes.identifiers[i]);
		if (index != NONE) send_net_player_entry(get_mutable_net_player(index));
	}
}

// Callers treat the result as an array of get_net_player_count() entries, so the table has to be
// contiguous. It is null when there are no players, because entry 0 would not exist.
new_player_data *table(void)
{
	return get_net_player_count() > 0 ? get_mutable_net_player(0) : nullptr;
}

// The game's picture, or where a dialog has a plain text in its place, its
// name, map and players.
void show_game_summary(dialog_data *dialog)
{
	const control_data *control = get_dialog_control(dialog, _configure_game_item);
	if (!control) return;
	const net_game_description *description = get_current_net_game_description();
	if (control->handler == game_graphic_control_handler)
	{
		set_game_graphic_description(dialog, _configure_game_item, description, int16_t(NONE));
		return;
	}
	char text[256];
	bounded_sprintf(text, "%s - %s (%d of %d players)", description->game_name, description->map_name,
		int(get_net_player_count()), int(description->parameters.maximum_players));
	set_static_text(dialog, _configure_game_item, text);
}

// Sets the team and lock buttons from the local player's entry and the selected row. Someone
// without a team is offered to join, someone in a team to leave. The loop of the configure dialog
// calls this on every step, because packets can change the entries at any time.
void update_team_buttons(dialog_data *dialog)
{
	const new_player_data *local = local_entry();
	const net_game_description *description = get_current_net_game_description();
	bool teams = description->parameters.option_flags & _net_game_option_teams_allowed_flag;
	bool enabled = false;
	int16_t text = _net_join_team_string;
	if (local)
	{
		int32_t selected = get_selected_player_list_id(dialog, _configure_players_item);
		if (local->captain_identifier == NONE)
		{
			const new_player_data *other = nullptr;
			int16_t index = selected == NONE ? int16_t(NONE) : find_net_player(selected);
			if (index != NONE) other = get_mutable_net_player(index);
			// The selected player must be someone else, either teamless or a captain, and not
			// locked. change_player_team applies the same tests on the originator, which has the
			// last word.
			enabled = other && other->player_identifier != local->player_identifier &&
				(other->captain_identifier == NONE || other->captain_identifier == other->player_identifier) &&
				other->team_lock == 0;
		}
		else
		{
			enabled = true;
			text = local->captain_identifier == local->player_identifier ? _net_leave_team_as_captain_string
																		 : _net_leave_team_string;
		}
		// A watching player cannot join or leave a team, whatever was worked out above.
		if (local->flags & _net_player_watching_flag) enabled = false;
		bool captain = local->captain_identifier == local->player_identifier;
		set_button_string(
			dialog, _configure_lock_item, local->team_lock ? _net_lock_team_string : _net_unlock_team_string);
		enable_item(dialog, _configure_lock_item, captain);
	}
	set_button_string(dialog, _configure_team_item, text);
	enable_item(dialog, _configure_team_item, teams && enabled);
}

void update_selection_buttons(dialog_data *dialog)
{
	int32_t selected = get_selected_player_list_id(dialog, _configure_players_item);
	int32_t local = local_identifier();
	int16_t index = selected == NONE ? int16_t(NONE) : find_net_player(selected);
	enable_item(dialog, _configure_drop_item, index != NONE && selected != local);
	// Remove is for members of the local player's own team, while drop above takes any other
	// player in the table.
	bool member = index != NONE && selected != local && get_mutable_net_player(index)->captain_identifier == local;
	enable_item(dialog, _configure_remove_item, member);
}

void set_ready_text(dialog_data *dialog)
{
	const new_player_data *local = local_entry();
	set_button_string(
		dialog, _configure_ready_item, local && local->status ? _net_ready_string : _net_not_ready_string);
}

chat_sender_block make_sender_block(dialog_data *dialog)
{
	chat_sender_block block = {};
	player_appearance_data appearance = {};
	// The list row is preferred because refresh_net_player_list assigns colours on copies that go
	// to the list; the table entry does not get them. The entry serves when the player has no row.
	if (!get_player_appearance_by_id(dialog, _configure_players_item, local_identifier(), &appearance))
		if (const new_player_data *local = local_entry()) appearance = local->appearance;
	bounded_sprintf(block.name, "%s", appearance.name);
	block.color[0] = int16_t(appearance.primary_color.red);
	block.color[1] = int16_t(appearance.primary_color.green);
	block.color[2] = int16_t(appearance.primary_color.blue);
	return block;
}

void send_chat_packet(
	const chat_sender_block *block, const char *text, uint8_t destination, int16_t flags, int16_t kind, int16_t target)
{
	// The byte buffer is aligned for the header because it is used through a header pointer on the
	// next line.
	alignas(net_message_header) uint8_t buffer[MAXIMUM_VORN_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
	build_chat_packet(packet, block, destination, flags, kind, int16_t(target), text);
	send_vorn_packet(packet);
}

// Asks the originator to carry out a step. The originator sends its own start and team requests by
// this route as well.
void send_configuration_request(int16_t step, int32_t value)
{
	alignas(net_message_header) uint8_t buffer[MAXIMUM_VORN_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
	build_configuration_step_packet(packet, ORIGINATOR_PLAYER_IDENTIFIER, _vorn_packet_request_flag, step, value);
	send_vorn_packet(packet);
}

// Withdraws everybody's confirmation, the local player's included, and sends every entry, even one
// that was already clear.
void clear_net_players_ready(void)
{
	for (int16_t i = 0; i < get_net_player_count(); ++i)
	{
		new_player_data *entry = get_mutable_net_player(i);
		entry->status = 0;
		send_net_player_entry(entry);
	}
}

// Removes a player from the session, which the server alone may do. Teammates of the dropped
// player lose their ready mark because their team has changed; the local player keeps its own.
void drop_net_player(int32_t identifier)
{
	network_game *game = get_vorn_network_game();
	vassert(game, "vorn_net_globals.game");
	vassert(net_i_am_the_server(game), "net_i_am_the_server(vorn_net_globals.game)");
	int16_t index = find_net_player(identifier);
	if (index != NONE)
	{
		int32_t captain = get_mutable_net_player(index)->captain_identifier;
		// Teamless players all have NONE as their captain. Without the NONE test, dropping one of
		// them would treat the others as teammates.
		for (int16_t i = 0; captain != NONE && i < get_net_player_count(); ++i)
		{
			new_player_data *entry = get_mutable_net_player(i);
			if (entry->captain_identifier == captain && entry->player_identifier != identifier &&
				entry->player_identifier != local_identifier())
				entry->status = 0;
		}
	}
	delete_network_player(game, int16_t(identifier));
}

// Runs one step of an open dialog with the network pumped; the answer, or the
// item a packet handler forced.
int16_t run_net_dialog_step(void)
{
	int16_t hit = run_modal_dialog();
	idle_vorn_networking();
	keep_lobby_connection_alive();
	vorn_net_dialog_state *state = get_vorn_net_dialog_state();
	// A forced item replaces whatever the user hit in this step. It is cleared as it is taken, or
	// the next step would return it again.
	if (state->forced_item != NONE)
	{
		hit = state->forced_item;
		state->forced_item = int16_t(NONE);
	}
	return hit;
}

// The description the originator sends, from its editable copy.
net_game_description originator_copy;

// Sends the typed line to the originator: for the selected player if there is one, otherwise for
// everybody. The line is not added to the local list here, because plan_chat_delivery sends the
// sender a copy too. Returns false, sending nothing, when the line is empty.
bool send_chat_from_dialog(dialog_data *dialog, int16_t edit_item)
{
	char text[256] = {};
	if (has_item(dialog, edit_item)) get_edittext_control_text(dialog, edit_item, text, sizeof(text));
	text[255] = 0;
	if (!text[0]) return false;
	chat_sender_block block = make_sender_block(dialog);
	int32_t selected = get_selected_player_list_id(dialog, _configure_players_item);
	int16_t index = selected == NONE ? int16_t(NONE) : find_net_player(selected);
	if (index == NONE)
		send_chat_packet(
			&block, text, ORIGINATOR_PLAYER_IDENTIFIER, _vorn_packet_request_flag, _chat_to_everybody, int16_t(NONE));
	else
	{
		send_chat_packet(
			&block, text, ORIGINATOR_PLAYER_IDENTIFIER, _vorn_packet_request_flag, _chat_to_player, int16_t(selected));
		// After a private line the selection is dropped, so that the next line goes to everybody
		// again, unless the list is set to keep it.
		if (!player_list_keeps_selection(dialog, _configure_players_item))
			deselect_all_list_rows(dialog, _configure_players_item);
	}
	set_edittext_control_text(dialog, edit_item, "");
	return true;
}

void set_up_chat(dialog_data *dialog)
{
	if (has_item(dialog, _configure_chat_text_item))
	{
		set_edittext_control_flags(dialog, _configure_chat_text_item, 16, true);
		set_edittext_control_flags(dialog, _configure_chat_text_item, 32, false);
		set_dialog_focus_item(dialog, _configure_chat_text_item);
	}
	set_dialog_default_item(dialog, _configure_send_item);
	set_dialog_cancel_item(dialog, _configure_leave_item);
	// Send starts disabled; the dialog loops enable it once chat_text_typed finds something.
	enable_item(dialog, _configure_send_item, false);
}

bool chat_text_typed(dialog_data *dialog)
{
	// Eight bytes are plenty, since just the first character is looked at.
	char text[8] = {};
	if (has_item(dialog, _configure_chat_text_item))
		get_edittext_control_text(dialog, _configure_chat_text_item, text, sizeof(text));
	return text[0] != 0;
}

// Opens a dialog with the common background, or returns null when the dialog or its controls
// cannot be had. The caller must dispose the result.
dialog_data *open_net_dialog(tag resource)
{
	dialog_data *dialog = new_dialog(resource, nullptr, nullptr, 0, NET_DIALOG_FLAGS);
	if (!dialog) return nullptr;
	if (!get_dialog_controls(dialog))
	{
		dispose_dialog(dialog);
		clear_error();
		return nullptr;
	}
	int16_t collection = load_dialog_collection(NET_DIALOG_BACKGROUND);
	// A missing background is no reason to fail: the pending error is dropped and the dialog opens
	// without one.
	clear_error();
	if (collection != NONE) set_dialog_background(dialog, collection, 0);
	return dialog;
}

// Lets the originator edit its own description in place, then brings the session into line with
// it: the watching flag, ready marks, teams and server limits. Table edits collect in one change
// list, so each affected player is sent once, after the new description has gone out.
void change_parameters(dialog_data *dialog)
{
	network_game *game = get_vorn_network_game();
	vassert(game && local_machine_is_originator(game), "game && local_machine_is_originator(game)");
	vorn_net_dialog_state *state = get_vorn_net_dialog_state();
	vassert(state->originator_description, "state->originator_description");
	net_game_description *own = state->originator_description;
	// Kept from before the dialog, which writes into the same record; the comparison below needs
	// the old flags.
	uint32_t options_before = own->parameters.option_flags;
	int32_t time_limit_before = own->parameters.time_limit;
	bool accepted = run_net_game_parameters_dialog(nullptr, own, _net_parameters_from_configure_dialog);
	// The larger dialog leaves its edges on the screen: it is cleared before
	// this one is drawn again.
	dialog->flags |= _dialog_clears_screen_once_flag;
	redraw_dialog(dialog);
	if (!accepted) return;
	log_message(SOURCE_MODULE, __LINE__, "the game's parameters changed: time limit %d ticks, was %d",
		int(own->parameters.time_limit), int(time_limit_before));
	if (!get_vorn_network_game()) return; // the session went meanwhile
	*get_current_net_game_description() = *own;
	new_player_data *players = table();
	int16_t count = get_net_player_count();
	net_team_changes changes = {};
	new_player_data *local = local_entry();
	// The exclusive or leaves the bit set when the option was switched in either direction, so the
	// block is skipped when it stayed the same.
	if ((options_before ^ own->parameters.option_flags) & _net_game_option_host_watches_flag)
	{
		vassert(local, "local");
		if (own->parameters.option_flags & _net_game_option_host_watches_flag)
			local->flags |= _net_player_watching_flag;
		else
			local->flags &= uint16_t(~_net_player_watching_flag);
		note_change(&changes, local->player_identifier);
		int32_t captain = local->captain_identifier;
		// The host's team breaks up if the host leads it or if it has just two players. A larger
		// team under another captain stays together.
		if (captain != NONE && (captain == local->player_identifier || team_size(players, count, captain) == 2))
			disband_team(players, count, captain, &changes);
	}
	send_game_description();
	// New rules: everybody confirms again.
	for (int16_t i = 0; i < count; ++i)
	{
		// The originator is passed over because it cannot confirm through the ready button.
		// Players who are not ready need no new entry sent.
		if (players[i].player_identifier == ORIGINATOR_PLAYER_IDENTIFIER || !players[i].status) continue;
		players[i].status = 0;
		note_change(&changes, players[i].player_identifier);
	}
	// With teams forbidden everyone is made to leave. For a team of 1, 2 and 3 led by 1, the call
	// for player 1 breaks it up, and the calls for 2 and 3 then find no team and return.
	if (!(own->parameters.option_flags & _net_game_option_teams_allowed_flag))
		for (int16_t i = 0; i < count; ++i)
			change_player_team(players, count, players[i].player_identifier, NONE, &changes);
	send_changes(changes);
	if (net_i_am_the_server(game))
	{
		// The originator is not necessarily the server, and these two settings belong to the
		// server's session.
		set_network_player_limit(game, own->parameters.maximum_players);
		set_network_game_password(game, own->password);
	}
	refresh_net_player_list();
	update_net_start_button();
	redraw_dialog(dialog);
}

// Puts the uniform-teams option into the originator's copy and the current description before the
// start is requested, so that the game is built with the flag matching the teams as they stand.
// The dialog does not close here; it goes on until the start comes back as a forced item.
void start_from_originator(void)
{
	vorn_net_dialog_state *state = get_vorn_net_dialog_state();
	if (state->originator_description)
	{
		new_player_data *players = table();
		if (players && net_teams_are_uniform(players, get_net_player_count()))
			state->originator_description->parameters.option_flags |= _net_game_option_uniform_teams_flag;
		else
			state->originator_description->parameters.option_flags &= ~_net_game_option_uniform_teams_flag;
		*get_current_net_game_description() = *state->originator_description;
	}
	advertise_net_game();
	send_configuration_request(_configuration_step_start_game, 0);
}
} // namespace

// Frees every player under this captain, the captain included, and clears their locks, so that
// none of them keeps a lock from a team that is gone.
void disband_team(new_player_data *players, int16_t count, int32_t captain, net_team_changes *changes)
{
	for (int16_t i = 0; i < count; ++i)
	{
		if (players[i].captain_identifier != captain) continue;
		players[i].captain_identifier = NONE;
		players[i].team_lock = 0;
		note_change(changes, players[i].player_identifier);
	}
}

// Applies one team request to the table: NONE leaves the present team, any other value joins that
// player's team. A request that breaks a rule changes nothing. Altered entries are noted for the
// caller to send.
void change_player_team(
	new_player_data *players, int16_t count, int32_t identifier, int32_t captain, net_team_changes *changes)
{
	new_player_data *player = find_entry(players, count, identifier);
	if (!player) return;
	if (captain == NONE)
	{
		int32_t own = player->captain_identifier;
		if (own == NONE) return;
		// A team never shrinks to one player here. With 1 leading 2, player 2 leaving frees both;
		// with 1 leading 2 and 3, player 2 leaves alone. When the captain goes, the whole team
		// ends.
		if (own == identifier || team_size(players, count, own) == 2)
			disband_team(players, count, own, changes);
		else
		{
			player->captain_identifier = NONE;
			note_change(changes, identifier);
		}
		return;
	}
	new_player_data *leader = find_entry(players, count, captain);
	// Nobody can join an absent player, a locked one or themselves.
	if (!leader || leader->team_lock != 0 || captain == identifier) return;
	// Joining a teamless player founds a team: that player becomes its own captain first, which is
	// how captains are recognised throughout.
	if (leader->captain_identifier == NONE)
	{
		leader->captain_identifier = captain;
		note_change(changes, captain);
	}
	else if (leader->captain_identifier != captain)
		return; // a member of someone else's team
	player->captain_identifier = captain;
	note_change(changes, identifier);
}

// Updates the teammates of a player who is leaving. It must run while the departed entry is still
// in the table, since the team is read from it. The departed entry itself is neither changed nor
// noted.
void remove_departed_player_from_teams(
	new_player_data *players, int16_t count, int32_t departed, int32_t local_identifier, net_team_changes *changes)
{
	new_player_data *gone = find_entry(players, count, departed);
	if (!gone || gone->captain_identifier == NONE) return;
	int32_t captain = gone->captain_identifier;
	// Decided before the loop, because the loop clears captains and the team would then count too
	// small.
	bool dissolve = captain == departed || team_size(players, count, captain) == 2;
	for (int16_t i = 0; i < count; ++i)
	{
		new_player_data &member = players[i];
		if (member.player_identifier == departed || member.captain_identifier != captain) continue;
		// Remaining members have to confirm again with a changed team; the local player's mark is
		// left alone.
		if (member.player_identifier != local_identifier) member.status = 0;
		if (dissolve)
		{
			member.captain_identifier = NONE;
			member.team_lock = 0;
		}
		note_change(changes, member.player_identifier);
	}
}

// With the minimum of 0 from player_minimum this comes down to having at least one player in the
// table.
bool net_game_has_enough_players(void)
{
	const new_player_data *players = table();
	return players && enough_net_players(players, get_net_player_count(), player_minimum());
}

// Compares the number of real participants with the minimum. When a host watches, neither the host
// nor the players it captains are counted.
bool enough_net_players(const new_player_data *players, int16_t count, int16_t minimum)
{
	int32_t host = NONE;
	for (int16_t i = 0; i < count && host == NONE; ++i)
		if (players[i].flags & _net_player_watching_flag) host = players[i].player_identifier;
	if (host == NONE) return count >= minimum;
	int16_t counted = 0;
	bool led = false;
	for (int16_t i = 0; i < count; ++i)
	{
		if (players[i].captain_identifier != host)
			counted += 1;
		else
			led = true;
	}
	// A watching host without a team was counted in the loop and is taken off here. Of four
	// players with such a host three count; if the host captains itself and one other, both were
	// skipped already and two count.
	if (!led) counted -= 1;
	return counted >= minimum;
}

// True when each player has confirmed and there are enough of them. An empty list passes the loop,
// so the caller has to rule that out itself, as update_net_start_button does.
bool all_net_players_ready(const new_player_data *players, int16_t count, int16_t minimum)
{
	for (int16_t i = 0; i < count; ++i)
		if (!players[i].status) return false;
	return enough_net_players(players, count, minimum);
}

// Tells whether the game consists of at least two teams of three or more, with one non-zero
// unused_6 value shared inside each team. Orders 2,2,2 and 5,5,5 in two teams pass, while a single
// 0 or differing value fails. Teamless players form a group under NONE that starts out as not
// uniform, so one of them is enough to fail the test.
bool net_teams_are_uniform(const new_player_data *players, int16_t count)
{
	struct group
	{
		int32_t key;
		int16_t members;
		int16_t order;
		bool uniform;
	};
	group groups[MAXIMUM_PLAYERS_PER_NET_GAME] = {};
	int16_t group_count = 0;
	for (int16_t i = 0; i < count; ++i)
	{
		int32_t key = players[i].captain_identifier;
		group *found = nullptr;
		for (int16_t g = 0; g < group_count; ++g)
			if (groups[g].key == key) found = &groups[g];
		if (!found)
		{
			if (group_count == MAXIMUM_PLAYERS_PER_NET_GAME) return false;
			found = &groups[group_count++];
			*found = {key, 0, players[i].unused_6, key != NONE};
		}
		// Groups are created with no members, so the player who opened the group is counted here
		// like the others.
		found->members += 1;
		// Every member of a uniform team carries the same non-zero order.
		if (players[i].unused_6 == 0 || players[i].unused_6 != found->order) found->uniform = false;
	}
	if (group_count < 2) return false;
	for (int16_t g = 0; g < group_count; ++g)
		if (!groups[g].uniform || groups[g].members < 3) return false;
	return true;
}

// Works out who gets a relayed chat line, without sending anything. The sender is included, since
// that copy is how the line reaches the sender's own chat list. Returns false for an unknown kind.
bool plan_chat_delivery(const new_player_data *players, int16_t count, int32_t sender, int16_t kind, int32_t target,
	net_chat_delivery *delivery)
{
	*delivery = {};
	bool sender_included = false;
	switch (kind)
	{
	case _chat_to_team:
		for (int16_t i = 0; i < count; ++i)
			if (players[i].captain_identifier == target && delivery->count < MAXIMUM_PLAYERS_PER_NET_GAME)
			{
				delivery->identifiers[delivery->count++] = players[i].player_identifier;
				if (players[i].player_identifier == sender) sender_included = true;
			}
		break;
	case _chat_to_player:
		delivery->identifiers[delivery->count++] = target;
		// Writing to oneself gives one delivery. A line from player 3 to player 5 gives two, to 5
		// and then to 3.
		sender_included = target == sender;
		break;
	// A broadcast needs no list, so the count stays 0 and the caller's loop over identifiers does
	// nothing.
	case _chat_to_everybody: delivery->to_everybody = true; return true;
	default: return false;
	}
	if (!sender_included) delivery->identifiers[delivery->count++] = sender;
	return true;
}

// Fills the new game from the current description and the player table. Players are sorted by
// team, and with the extra-sides option all of them share one side against two computer sides.
void build_net_new_game_players(new_game_data *new_game)
{
	const net_game_description *description = get_current_net_game_description();
	new_game->parameters = description->parameters;
	new_game->parameters.type = _game_type_network;
	network_game *game = get_vorn_network_game();
	int16_t count = get_net_player_count();
	if (game && count != get_network_player_count(game))
		log_message(SOURCE_MODULE, __LINE__, "globals.player_count: %d net_get_player: %d", int(count),
			int(get_network_player_count(game)));
	// Sorting works on copies, so the session's own table keeps its order and its indexes stay
	// valid.
	new_player_data entries[MAXIMUM_PLAYERS_PER_NET_GAME];
	for (int16_t i = 0; i < count; ++i) entries[i] = *get_net_player(i);
	bool sides = description->parameters.option_flags & _net_game_option_extra_sides_flag;
	int32_t captain = NONE;
	if (sides)
	{
		// Takes the first captain found in table order for the whole human side; it stays NONE if
		// nobody is in a team.
		for (int16_t i = 0; i < count; ++i)
			if (entries[i].captain_identifier != NONE && (captain == NONE || i == 0))
				captain = entries[i].captain_identifier;
		new_game->parameters.team_setup_limit = int16_t(NONE);
		new_game->parameters.time_limit = 0;
	}
	sort_players_by_team(entries, count, false);
	new_game->player_count = count;
	// The local player's place is known only after the sort, so the loop looks for it by
	// identifier. NONE remains if the local player is not in the table.
	new_game->local_player_index = int16_t(NONE);
	for (int16_t i = 0; i < count; ++i)
	{
		new_player_data &player = new_game->players[i];
		player = entries[i];
		player.preferred_team_index = sides ? int16_t(0) : int16_t(NONE);
		if (sides) player.captain_identifier = captain;
		// Human entries carry 0 here and the computer sides below carry 1. The ready mark of the
		// dialog is cleared, as it has no place in the game.
		player.entry_value = 0;
		player.status = 0;
		if (player.player_identifier == local_identifier()) new_game->local_player_index = i;
	}
	// Both computer sides are added or neither: with fewer than two free places the block is
	// skipped.
	if (sides && count + 2 <= MAXIMUM_PLAYERS_PER_MAP)
	{
		new_game->parameters.option_flags |= _net_game_option_veterans_flag;
		static const struct
		{
			const char *name;
			int16_t team;
			rgb_color primary, secondary;
		} computer[] = {
			{"Dark", 1, {0, 0, 65535, 0}, {0, 65535, 65535, 0}}, {"Neutral", 2, {16384, 0, 0, 0}, {16384, 0, 0, 0}}};
		for (const auto &side : computer)
		{
			new_player_data &player = new_game->players[new_game->player_count++];
			player = {};
			player.preferred_team_index = side.team;
			player.entry_value = 1;
			// The computer sides have no session player behind them, so the identifiers are set to
			// NONE explicitly; the cleared entry would hold 0.
			player.captain_identifier = NONE;
			player.player_identifier = NONE;
			player.unused_24 = NONE;
			bounded_sprintf(player.appearance.name, "%s", side.name);
			player.appearance.primary_color = side.primary;
			player.appearance.secondary_color = side.secondary;
		}
	}
}

// Brings the visible player list into line with the table: rows of departed players go, known
// players are updated and new ones added. Does nothing without an open dialog that has a list.
void refresh_net_player_list(void)
{
	vorn_net_dialog_state *state = get_vorn_net_dialog_state();
	dialog_data *dialog = state->dialog;
	if (!dialog || !has_item(dialog, _configure_players_item)) return;
	int16_t count = get_net_player_count();
	new_player_data entries[MAXIMUM_PLAYERS_PER_NET_GAME];
	for (int16_t i = 0; i < count; ++i) entries[i] = *get_net_player(i);
	sort_players_by_team(entries, count, false);
	assign_player_colors(entries, count);
	// Goes from the last row to the first, because removing a row moves up the ones after it and a
	// forward loop would skip some.
	for (int16_t row = get_list_row_count(dialog, _configure_players_item) - 1; row >= 0; --row)
	{
		int32_t id = get_player_list_row_id(dialog, _configure_players_item, row);
		if (find_net_player(id) == NONE) remove_player_list_player(dialog, _configure_players_item, id);
	}
	for (int16_t i = 0; i < count; ++i)
	{
		// The end-of-game list shows nobody as ready. This clears the copy, not the table entry.
		if (state->current_dialog == END_GAME_DIALOG) entries[i].status = 0;
		if (player_list_has_player(dialog, _configure_players_item, entries[i].player_identifier))
			update_player_list_player(dialog, _configure_players_item, &entries[i], entries[i].player_identifier);
		else
			add_player_list_player(dialog, _configure_players_item, &entries[i], entries[i].player_identifier, 0, true);
	}
	show_game_summary(dialog);
	if (state->current_dialog == CONFIGURE_GAME_DIALOG) update_team_buttons(dialog);
}

// Start is available on the originator alone, and only once everyone in the table is ready. Other
// dialogs have no such button to update, so they return early.
void update_net_start_button(void)
{
	vorn_net_dialog_state *state = get_vorn_net_dialog_state();
	if (!state->dialog || state->current_dialog != CONFIGURE_GAME_DIALOG) return;
	new_player_data *players = table();
	bool ready = players && all_net_players_ready(players, get_net_player_count(), player_minimum());
	enable_item(state->dialog, _configure_start_item, local_machine_is_net_game_originator() && ready);
}

// Handles both halves of a chat line's way. A request is relayed by the originator to its
// recipients; a relayed line, which has no request flag, is added to the chat list. Because relays
// are sent with flags 0, they are not relayed a second time.
void handle_chat_packet(const net_message_header *packet)
{
	int16_t state = get_net_game_state();
	// Both dialogs put the game into the configuring state, so chat is taken in either. During a
	// game it is dropped silently, in other states with a log line.
	if (state != _net_configuring_game)
	{
		if (state != _net_game_in_progress)
			log_message(SOURCE_MODULE, __LINE__, "Got a chat packet in an unacceptable state! %d", int(state));
		return;
	}
	const chat_packet *chat = reinterpret_cast<const chat_packet *>(packet);
	const char *text = get_chat_packet_text(packet);
	if (!text) return;
	chat_sender_block block = {};
	std::memcpy(&block, chat->sender_name, sizeof(block));
	// The name comes from another machine and may fill all 32 bytes, so its last byte is made the
	// end before it is used as text.
	block.name[sizeof(block.name) - 1] = 0;
	if (chat->flags & _vorn_packet_request_flag)
	{
		if (!local_machine_is_net_game_originator()) return;
		net_chat_delivery delivery;
		new_player_data *players = table();
		if (!plan_chat_delivery(players, get_net_player_count(), packet->from, chat->kind, chat->target, &delivery))
		{
			// A peer's kind that does not exist is dropped, not a halt.
			log_message(SOURCE_MODULE, __LINE__, "a chat line of kind %d (dropped)", int(chat->kind));
			return;
		}
		if (delivery.to_everybody)
			send_chat_packet(&block, text, NETWORK_BROADCAST_ADDRESS, 0, chat->kind, chat->target);
		for (int16_t i = 0; i < delivery.count; ++i)
			send_chat_packet(&block, text, uint8_t(delivery.identifiers[i]), 0, chat->kind, chat->target);
		return;
	}
	vorn_net_dialog_state *dialogs = get_vorn_net_dialog_state();
	// A line can arrive when no dialog is open or when the dialog has no chat list; there is then
	// nowhere to show it.
	if (!dialogs->dialog || !has_item(dialogs->dialog, _configure_chat_list_item)) return;
	rgb_color color = {uint16_t(block.color[0]), uint16_t(block.color[1]), uint16_t(block.color[2]), 0};
	add_chat_list_line(dialogs->dialog, _configure_chat_list_item,
		chat->kind == _chat_to_everybody ? _chat_line : _chat_highlighted_line, block.name, &color, text);
	log_message(SOURCE_MODULE, __LINE__, "chat from %s: %s", block.name, text);
}

// Carries out a request sent to the originator. A team change is applied to the table and goes out
// as player entries; any other step is repeated to everybody without the request flag.
void handle_configuration_request(int32_t sender, int16_t step, int32_t value)
{
	vorn_net_dialog_state *state = get_vorn_net_dialog_state();
	if (step == _configuration_step_change_team)
	{
		// The description is set on the originator while a dialog that allows changes is open, so
		// this also ends the matter on other machines.
		if (!state->originator_description) return;
		const net_game_description *description = state->originator_description;
		// Joining needs the teams option, but leaving with NONE is allowed without it.
		if (value != NONE && !(description->parameters.option_flags & _net_game_option_teams_allowed_flag)) return;
		net_team_changes changes = {};
		new_player_data *players = table();
		if (!players) return;
		// The sender is the player being moved, so a request can change the sender's team but
		// cannot name somebody else to move.
		change_player_team(players, get_net_player_count(), sender, value, &changes);
		send_changes(changes);
		return;
	}
	alignas(net_message_header) uint8_t buffer[MAXIMUM_VORN_PACKET_SIZE];
	net_message_header *packet = reinterpret_cast<net_message_header *>(buffer);
	build_configuration_step_packet(packet, NETWORK_BROADCAST_ADDRESS, 0, step, value);
	send_vorn_packet(packet);
}

// Compares the game's plug-in list with what this machine has. If something is missing, the
// originator clears the list and announces the description again, while any other machine is made
// to leave the dialog with the reason kept for later display.
void check_net_game_plugins(void)
{
	vorn_net_dialog_state *state = get_vorn_net_dialog_state();
	if (state->current_dialog != CONFIGURE_GAME_DIALOG) return;
	net_game_description *description = get_current_net_game_description();
	// Old errors are cleared first, so that an error pending after the decoding below must come
	// from the decoding.
	clear_error();
	if (description->parameters.unused_42 <= 0 || !tag_files_is_open()) return;
	int16_t indexes[MAXIMUM_ENCODED_PLUGINS];
	int16_t count = 0;
	char missing[MISSING_PLUGINS_TEXT_SIZE] = {};
	if (decode_plugin_list(
			indexes, &count, description->parameters.encoded_plugin_list, ENCODED_PLUGIN_LIST_SIZE, missing))
		return;
	// A list this machine cannot read is as good as one naming plug-ins it
	// lacks: the game cannot be played here.
	if (get_pending_error() != _error_none || !missing[0])
		bounded_sprintf(missing, "%s", "The game's plug-in list is damaged.");
	clear_error();
	log_message(SOURCE_MODULE, __LINE__, "the game needs plug-ins that are missing here: %s", missing);
	if (local_machine_is_net_game_originator())
	{
		if (net_game_description *own = state->originator_description)
		{
			own->parameters.unused_42 = 0;
			std::memset(own->parameters.encoded_plugin_list, 0, sizeof(own->parameters.encoded_plugin_list));
			*description = *own;
			send_game_description();
		}
		return;
	}
	bounded_sprintf(state->join_failure_text, "%s", missing);
	// Taken up by the next run_net_dialog_step. The configure dialog then closes as if the user
	// had left and shows join_failure_text.
	state->forced_item = _configure_leave_item;
}

// Shows a text whose lines are separated by carriage returns, one line in each of the items 2 to
// 6. "A\rB" puts A in item 2 and B in item 3 and hides 4 to 6. Lines beyond the fifth are not
// shown.
void show_join_game_failed_dialog(const char *text)
{
	dialog_data *dialog = open_net_dialog(JOIN_FAILED_DIALOG);
	if (!dialog)
	{
		log_message(SOURCE_MODULE, __LINE__, "could not create join game failed dialog");
		return;
	}
	// Replaces the common background that open_net_dialog has set; if this one cannot be loaded,
	// the common one stays.
	int16_t collection = load_dialog_collection(JOIN_FAILED_BACKGROUND);
	clear_error();
	if (collection != NONE) set_dialog_background(dialog, collection, 0);
	const char *line = text;
	for (int16_t item = 2; item <= 6; ++item)
	{
		if (!has_item(dialog, item)) continue;
		if (line && *line)
		{
			const char *end = std::strchr(line, '\r');
			char one[256];
			size_t length = end ? size_t(end - line) : std::strlen(line);
			// A line longer than the buffer is cut to 255 characters, leaving room for the end.
			if (length >= sizeof(one)) length = sizeof(one) - 1;
			std::memcpy(one, line, length);
			one[length] = 0;
			set_static_text(dialog, item, one);
			line = end ? end + 1 : nullptr;
		}
		else
			set_dialog_item_visible(dialog, item, false);
	}
	set_dialog_default_item(dialog, 1);
	uint32_t start = platform_tick_count();
	for (;;)
	{
		int16_t hit = run_modal_dialog();
		// Closes on item 1, or by itself after 600000 ticks without an answer. The unsigned
		// difference stays right when the tick counter wraps.
		if (hit == 1 || (hit == NONE && platform_tick_count() - start > 600000)) break;
	}
	dispose_dialog(dialog);
}

// Runs the gathering of players until the game starts or the local player leaves. True means that
// new_game is filled in and the game should begin. On false the originator's edited description is
// still handed back, so its settings are not lost.
bool run_configure_game_dialog(new_game_data *new_game, net_game_description *description, bool replay)
{
	network_game *game = get_vorn_network_game();
	if (!game) return false;
	bool server = net_i_am_the_server(game);
	if (server) set_network_accepting_connections(game, true);
	if (replay)
	{
		// A replay counts the setup value up and keeps the random seed of the previous game; a
		// fresh game takes new values for both.
		description->parameters.team_setup_value += 1;
		description->parameters.option_flags |= _net_game_option_replay_flag;
	}
	else
	{
		// Keeps the low 16 bits of the tick count, so 70000 ticks give 4464. Both fields below
		// start from the same number.
		uint16_t stamp = uint16_t(platform_tick_count());
		description->parameters.team_setup_value = int16_t(stamp);
		description->parameters.random_seed = stamp;
		description->parameters.option_flags &= ~_net_game_option_replay_flag;
	}
	dialog_data *dialog = open_net_dialog(CONFIGURE_GAME_DIALOG);
	if (!dialog)
	{
		log_message(SOURCE_MODULE, __LINE__, "Didn't get configure dialog!");
		return false;
	}
	log_message(SOURCE_MODULE, __LINE__, "the configure dialog opens for \"%s\"", description->game_name);
	vorn_net_dialog_state *state = get_vorn_net_dialog_state();
	// Set before the refresh calls further down, which check which dialog is current.
	state->current_dialog = CONFIGURE_GAME_DIALOG;
	state->in_configure_dialog = true;
	show_item(dialog, 7, false);
	// An item forced during an earlier dialog would otherwise be returned by the first step of
	// this one.
	state->forced_item = int16_t(NONE);
	*get_current_net_game_description() = *description;
	bool originator = local_machine_is_net_game_originator();
	if (originator)
	{
		// The originator edits a copy that outlives this call's locals. Its pointer in the state
		// record also tells the packet handlers that this machine decides.
		originator_copy = *description;
		state->originator_description = &originator_copy;
	}
	// Put back on the ways out that do not start a game.
	int16_t kept_state = get_net_game_state();
	set_net_game_state(_net_configuring_game);
	// From here on the packet handlers and refresh functions can reach the dialog; the refresh
	// calls below depend on it.
	state->dialog = dialog;
	set_up_chat(dialog);
	set_dialog_item_key(dialog, _configure_parameters_item, 'O', SHORTCUT_MODIFIER);
	set_dialog_item_key(dialog, _configure_start_item, 'N', SHORTCUT_MODIFIER);
	set_dialog_item_key(dialog, _configure_accepting_item, 'W', SHORTCUT_MODIFIER);
	refresh_net_player_list();
	update_net_start_button();
	enable_item(dialog, _configure_parameters_item, originator);
	show_item(dialog, _configure_drop_item, server);
	show_item(dialog, _configure_accepting_item, server);
	if (server) set_button_string(dialog, _configure_accepting_item, _net_accepting_players_string);
	// The originator is always ready; on the arena it is no server, but it
	// runs the game all the same.
	enable_item(dialog, _configure_ready_item, !originator);
	enable_item(dialog, _configure_remove_item, false);
	enable_item(dialog, _configure_lock_item, true);
	update_selection_buttons(dialog);
	ProtocolStartAnsweringEnumeration(four_cc("Inet"));
	if (originator) send_game_description();
	// Stays true until the originator's own entry has arrived and been given its watching flag,
	// which may take several steps.
	bool first = true;
	int16_t hit = NONE;
	for (;;)
	{
		hit = run_net_dialog_step();
		update_team_buttons(dialog);
		// A session that was not opened as a replay must not carry the replay flag. If it turns up
		// in the originator's description it is removed and the description is sent again.
		if (originator && state->originator_description &&
			(state->originator_description->parameters.option_flags & _net_game_option_replay_flag) && !replay)
		{
			state->originator_description->parameters.option_flags &= ~_net_game_option_replay_flag;
			*get_current_net_game_description() = *state->originator_description;
			send_game_description();
		}
		// Repeated on each step, since a packet handler or a parameter change can clear the local
		// ready mark.
		set_ready_text(dialog);
		if (first && originator)
		{
			first = false;
			if (new_player_data *local = local_entry())
			{
				bool watching = state->originator_description &&
					(state->originator_description->parameters.option_flags & _net_game_option_host_watches_flag);
				if (watching)
					local->flags |= _net_player_watching_flag;
				else
					local->flags &= uint16_t(~_net_player_watching_flag);
				send_net_player_entry(local);
			}
			else
				first = true; // its own entry comes back from the session first
		}
		// Typing in the chat line reports no item.
		if (hit == NONE || hit == _configure_chat_text_item)
			enable_item(dialog, _configure_send_item, chat_text_typed(dialog));
		bool done = false;
		switch (hit)
		{
		case _configure_parameters_item:
			if (originator) change_parameters(dialog);
			break;
		case _configure_leave_item:
		case _configure_forced_start_item: done = true; break;
		case _configure_start_item:
			// This sends the request and stays in the loop; the dialog ends when the forced start
			// item arrives.
			if (originator) start_from_originator();
			break;
		case _configure_players_item: update_selection_buttons(dialog); break;
		case _configure_send_item:
			if (send_chat_from_dialog(dialog, _configure_chat_text_item))
				enable_item(dialog, _configure_send_item, false);
			break;
		case _configure_team_item:
		{
			const new_player_data *local = local_entry();
			// A teamless player asks to join the selected one, a player in a team asks to leave.
			// Nothing changes locally here; the new entries come from the originator.
			if (local && local->captain_identifier == NONE)
			{
				int32_t selected = get_selected_player_list_id(dialog, _configure_players_item);
				if (selected != NONE) send_configuration_request(_configuration_step_change_team, selected);
			}
			else if (local)
				send_configuration_request(_configuration_step_change_team, NONE);
			deselect_all_list_rows(dialog, _configure_players_item);
			break;
		}
		case _configure_drop_item:
			if (server)
			{
				int32_t selected = get_selected_player_list_id(dialog, _configure_players_item);
				if (selected != NONE && selected != local_identifier()) drop_net_player(selected);
				enable_item(dialog, _configure_drop_item, false);
			}
			break;
		case _configure_accepting_item:
			if (server)
			{
				// The value from before the switch, which is why the strings below look reversed:
				// if players were accepted until now, the button shows the not-accepting text.
				bool accepting = get_network_accepting_connections(game);
				set_network_accepting_connections(game, !accepting);
				set_button_string(dialog, _configure_accepting_item,
					accepting ? _net_not_accepting_players_string : _net_accepting_players_string);
				advertise_net_game();
			}
			break;
		case _configure_remove_item:
		{
			int32_t selected = get_selected_player_list_id(dialog, _configure_players_item);
			new_player_data *players = table();
			int16_t index = selected == NONE ? int16_t(NONE) : find_net_player(selected);
			// Checked again at the moment of the click, because the player may have left the team
			// since the button was enabled.
			if (players && index != NONE && get_mutable_net_player(index)->captain_identifier == local_identifier())
			{
				net_team_changes changes = {};
				int32_t captain = local_identifier();
				// The same rule as in change_player_team: the captain's own removal or a team of
				// two ends the whole team.
				if (selected == captain || team_size(players, get_net_player_count(), captain) == 2)
					disband_team(players, get_net_player_count(), captain, &changes);
				// After a disbanding this entry is already NONE, and note_change skips the
				// identifier it already has, so repeating both steps does no harm.
				get_mutable_net_player(index)->captain_identifier = NONE;
				note_change(&changes, selected);
				send_changes(changes);
			}
			enable_item(dialog, _configure_remove_item, false);
			break;
		}
		case _configure_lock_item:
			if (new_player_data *local = local_entry())
			{
				// change_player_team refuses to let anyone join a player whose lock is set. The
				// new value is sent at once with the player's entry.
				local->team_lock = !local->team_lock;
				set_button_string(
					dialog, _configure_lock_item, local->team_lock ? _net_lock_team_string : _net_unlock_team_string);
				send_net_player_entry(local);
			}
			break;
		case _configure_ready_item:
			if (!originator)
				if (new_player_data *local = local_entry())
				{
					local->status = !local->status;
					set_ready_text(dialog);
					send_net_player_entry(local);
				}
			break;
		default: break;
		}
		if (done) break;
	}
	state->in_configure_dialog = false;
	if (hit == _configure_leave_item && state->join_failure_text[0])
	{
		// Left because the game needs what this machine does not have.
		show_join_game_failed_dialog(state->join_failure_text);
		// Cleared so that leaving a later game does not show the old reason again.
		state->join_failure_text[0] = 0;
	}
	bool started = false;
	if (hit == _configure_forced_start_item)
	{
		const new_player_data *local = local_entry();
		// A forced start counts only for a player who is ready, or for the originator. Anyone else
		// leaves the dialog without starting, and the earlier game state returns.
		if (local && (local->status || originator))
		{
			ProtocolStopAnsweringEnumeration(four_cc("Inet"));
			// Built from the current description and the player table, and done before the state
			// leaves configuring.
			build_net_new_game_players(new_game);
			description->parameters = get_current_net_game_description()->parameters;
			set_net_game_state(_net_game_idle);
			started = true;
		}
		else
			set_net_game_state(kept_state);
	}
	else
		set_net_game_state(kept_state);
	// New players could join only while the dialog was open.
	if (server) set_network_accepting_connections(game, false);
	// Cleared before the dialog is disposed, so that no packet handler finds a pointer to a dialog
	// that is gone.
	state->dialog = nullptr;
	state->current_dialog = 0;
	if (originator && state->originator_description)
	{
		// Without a start the originator's whole edited description goes back to the caller; after
		// a start the parameters were copied above.
		if (!started) *description = *state->originator_description;
		state->originator_description = nullptr;
	}
	dispose_dialog(dialog);
	return started;
}

// Runs the dialog shown after a game, with chat and the saving of the recording. Returns true when
// a start was forced, meaning that the players go into another game, and false when the local
// player leaves or the dialog cannot open.
bool run_end_game_dialog(net_game_description *description, bool can_reenter)
{
	dialog_data *dialog = open_net_dialog(END_GAME_DIALOG);
	if (!dialog) return false;
	log_message(SOURCE_MODULE, __LINE__, "the end-of-game dialog opens (%s)",
		can_reenter ? "the players may play again" : "the game is over");
	vorn_net_dialog_state *state = get_vorn_net_dialog_state();
	state->current_dialog = END_GAME_DIALOG;
	*get_current_net_game_description() = *description;
	bool originator = local_machine_is_net_game_originator();
	// Without a next game there is nothing to decide, so the pointer is not set and team requests
	// are ignored.
	if (can_reenter && originator)
	{
		originator_copy = *description;
		state->originator_description = &originator_copy;
	}
	int16_t kept_state = get_net_game_state();
	set_net_game_state(_net_configuring_game);
	state->dialog = dialog;
	state->forced_item = int16_t(NONE);
	set_up_chat(dialog);
	set_dialog_item_key(dialog, _end_save_item, 'S', SHORTCUT_MODIFIER);
	set_dialog_item_key(dialog, _end_play_again_item, 'N', SHORTCUT_MODIFIER);
	enable_item(dialog, _end_play_again_item, can_reenter && originator);
	enable_item(dialog, _configure_chat_text_item, can_reenter);
	show_item(dialog, 1, false);
	refresh_net_player_list();
	// When no further game is possible, chat is disabled and two notices in the chat list say so;
	// an empty string adds no line.
	if (!can_reenter && has_item(dialog, _configure_chat_list_item))
	{
		char first[256], second[256];
		get_network_string(_net_no_replay_first_string, first, sizeof(first));
		get_network_string(_net_no_replay_second_string, second, sizeof(second));
		if (first[0]) add_chat_list_line(dialog, _configure_chat_list_item, _chat_notice, "", nullptr, first);
		if (second[0]) add_chat_list_line(dialog, _configure_chat_list_item, _chat_notice, "", nullptr, second);
	}
	int16_t hit = NONE;
	for (;;)
	{
		hit = run_net_dialog_step();
		if (hit == NONE || hit == _configure_chat_text_item)
			enable_item(dialog, _configure_send_item, can_reenter && chat_text_typed(dialog));
		// Leaving and a forced start both end the loop before the switch; the result tells them
		// apart by the item.
		if (hit == _configure_leave_item || hit == _configure_forced_start_item) break;
		switch (hit)
		{
		case _end_save_item:
		{
			// The standard calendar text less its weekday, with dots for colons.
			std::time_t now = std::time(nullptr);
			char calendar[32] = {};
			// Dots stand in for the colons of the time, so 14:07:09 appears as 14.07.09 in the
			// name.
			std::strftime(calendar, sizeof(calendar), "%b %d %H.%M.%S %Y", std::localtime(&now));
			char format[128], name[MAXIMUM_TAG_NAME_LENGTH + 1];
			get_network_string(_net_recording_name_string, format, sizeof(format));
			// Without a format string the name is the calendar text alone.
			if (!format[0]) bounded_sprintf(format, "%s", "%s");
			bounded_sprintf_within(name, sizeof(name), format, calendar);
			tag_index created = tag_file_create(RECORDING_GROUP, name, 0);
			// The recording is saved under the name only if the tag file could be created; the
			// error of a failed attempt is cleared below.
			if (created != NONE)
			{
				save_last_recording_as(string_to_tag(name));
				log_message(SOURCE_MODULE, __LINE__, "the game's recording is saved as \"%s\"", name);
			}
			clear_error();
			// One attempt per dialog: the button goes dead whether or not the saving worked.
			enable_item(dialog, _end_save_item, false);
			break;
		}
		case _end_play_again_item:
			if (originator && can_reenter)
			{
				// The old ready marks are withdrawn and sent before the start is requested, so the
				// players confirm afresh for the next game.
				clear_net_players_ready();
				send_configuration_request(_configuration_step_start_game, 0);
			}
			break;
		case _configure_send_item:
			if (send_chat_from_dialog(dialog, _configure_chat_text_item))
				enable_item(dialog, _configure_send_item, false);
			break;
		default: break;
		}
	}
	log_message(SOURCE_MODULE, __LINE__, "the end-of-game dialog closes with item %d", int(hit));
	set_net_game_state(kept_state);
	// Mirrors the condition under which the pointer was set, and ends this machine's role of
	// deciding team requests.
	if (can_reenter && originator) state->originator_description = nullptr;
	state->dialog = nullptr;
	state->current_dialog = 0;
	dispose_dialog(dialog);
	return hit == _configure_forced_start_item;
}
