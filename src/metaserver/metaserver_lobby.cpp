// The lobby's state and the client library's events.
#include "metaserver/metaserver_lobby.h"

#include <cstring>

#include "bitmap_dialogs/player_list_control.h"
#include "bitmap_dialogs/room_list_control.h"
#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "engine/errors/error_manager.h"
#include "engine/services/network_services.h"
#include "metaserver/metaserver_lobby_screen.h"
#include "metaserver/metaserver_order_icons.h"
#include "metaserver/metaserver_rooms.h"
#include "metaserver_lib/client/common/metaserver_client.h"
#include "metaserver_lib/client/common/metaserver_login.h"
#include "metaserver_lib/client/common/update_client.h"
#include "platform/platform_time.h"
#include "tag_files/tag_files.h"

namespace
{
// The one shared state behind the lobby functions. The client library's events write it through
// metaserver_event, and screens read it back through the get_ and find_ functions. Each table is
// an array with its own count, and entries at or past the count are leftovers that must not be
// read.
struct metaserver_global_context_data
{
	// Written only through set_state, so that the connection flag kept outside follows it.
	int16_t state;
	player_appearance_data appearance;
	// NONE from the start of a log-in until the room login event names it. It picks our own row
	// out of a player list packet and signs outgoing chat.
	int32_t local_player_id;
	int16_t appearance_value;
	// During a log-in this is the room to try first. After a join it is what join_metaserver_room
	// returned, NONE when no room took the player. It is also the room an advertised game is said
	// to be in.
	int16_t desired_room;
	// False from the moment player data goes out until the server sends it back in a set player
	// data event that can be read.
	bool player_data_confirmed;
	uint8_t player_data[MAXIMUM_METASERVER_PLAYER_DATA_SIZE];
	int32_t player_data_size;
	// The log-in's own copies: the login record points at them.
	char user_name[METASERVER_USER_NAME_LENGTH];
	// Wiped as soon as the connection has been opened or refused, so it is empty for the rest of
	// the session.
	char password[METASERVER_PASSWORD_LENGTH + 1];
	login_data login;
	bool logging_in;

	// The rows in use are packed at the front of the array. Removing one shifts the later ones
	// down, so neither an index nor a pointer to a row survives a removal.
	int16_t player_count;
	lobby_player players[MAXIMUM_LOBBY_PLAYERS];
	int16_t game_count;
	metaserver_game games[MAXIMUM_LOBBY_GAMES];
	// The games the server found for the game search, of every room.
	int16_t search_game_count;
	metaserver_game search_games[MAXIMUM_LOBBY_GAMES];
	// Room changes (and disconnections): a screen empties what it showed of
	// the room before.
	int32_t room_serial;
	int16_t chat_line_count;
	lobby_chat_line chat_lines[MAXIMUM_LOBBY_CHAT_LINES];
	// Lines ever added, so a screen can tell which it has not shown.
	int32_t chat_line_serial;

	// Gates the player search rows: while false, search list packets are dropped. It also holds
	// off update news.
	bool player_search_running;
	int16_t listed_player_counts[NUMBER_OF_LOBBY_PLAYER_LISTS];
	lobby_listed_player listed_players[NUMBER_OF_LOBBY_PLAYER_LISTS][MAXIMUM_LOBBY_PLAYERS];

	// What the lobby said of a newer game: offered when the log-in ends.
	bool update_available;
	// These three are kept as the update packet gave them. disconnect_from_metaserver leaves them
	// alone, which lets finish_metaserver_log_in use them after closing the connection.
	int32_t update_total_size;
	int32_t update_address;
	int16_t update_port;

	// The server's last web page offer, until the player is asked.
	bool web_page_offered;
	lobby_web_page_offer web_page_offer;

	// Asked is true while a question is open, and arrived turns true once a matching answer is
	// stored. The answer is handed out only while arrived is true.
	bool player_info_asked;
	bool player_info_arrived;
	char player_info_name[PLAYER_INFO_NAME_LENGTH + 1];
	metaserver_player_info player_info;
};

metaserver_global_context_data metaserver_global_context;

// Fits the room table's lookup to the room list's hook, which has no use for the address and port.
bool get_room_counts(int16_t room_id, int16_t *first, int16_t *second, int16_t *kind)
{
	int32_t address;
	int16_t port;
	return get_metaserver_room_info(room_id, first, second, &address, &port, kind);
}

// The connection flag is true in the connected state alone, so every other state, a failed or
// ended one included, clears it.
void set_state(int16_t state)
{
	metaserver_global_context.state = state;
	set_metaserver_connection(state == _metaserver_connected);
}

// Only the counts are reset; the old rows stay in memory until overwritten. The chat line serial
// is left to keep rising, so screens must use the room serial to notice that the lines they showed
// are gone.
void empty_room_lists(void)
{
	metaserver_global_context.player_count = 0;
	metaserver_global_context.game_count = 0;
	metaserver_global_context.chat_line_count = 0;
	++metaserver_global_context.room_serial;
}

// Lines are kept oldest first, and a full list loses its oldest line to make room. The serial
// rises by one per line even then: a screen that last saw 10 and now reads 13 knows that three
// lines were added, though the count may not have changed. Color, name and text may each be null.
void add_chat_line(int16_t kind, const rgb_color *color, const char *name, const char *text)
{
	metaserver_global_context_data &context = metaserver_global_context;
	if (context.chat_line_count == MAXIMUM_LOBBY_CHAT_LINES)
	{
		// Source and destination overlap, which memmove allows and memcpy does not.
		std::memmove(
			context.chat_lines, context.chat_lines + 1, sizeof(lobby_chat_line) * (MAXIMUM_LOBBY_CHAT_LINES - 1));
		--context.chat_line_count;
	}
	++context.chat_line_serial;
	lobby_chat_line &line = context.chat_lines[context.chat_line_count++];
	// Clearing first matters for a line without a color: the slot may hold an older line, whose
	// color would otherwise show through.
	line = {};
	line.kind = kind;
	if (color) line.color = *color;
	bounded_sprintf(line.name, "%s", name ? name : "");
	bounded_sprintf(line.text, "%s", text ? text : "");
}

// The pointer leads into the packed array, so it is good only until a player is removed or the
// room's lists are emptied.
lobby_player *find_player(int32_t player_id)
{
	for (int16_t i = 0; i < metaserver_global_context.player_count; ++i)
		if (metaserver_global_context.players[i].player_id == player_id) return &metaserver_global_context.players[i];
	return nullptr;
}

// Closes the gap so that the rows stay packed and in order. With 5 players and a match at index 2,
// the 2 rows after it move down; for the last row the size is 0 and only the count changes. An
// unknown player is ignored.
void remove_player(int32_t player_id)
{
	metaserver_global_context_data &context = metaserver_global_context;
	for (int16_t i = 0; i < context.player_count; ++i)
		if (context.players[i].player_id == player_id)
		{
			std::memmove(&context.players[i], &context.players[i + 1],
				sizeof(lobby_player) * size_t(context.player_count - i - 1));
			--context.player_count;
			return;
		}
}

// Applies a packet to the player table one entry at a time. Add and change are treated alike: the
// row is found by player id and made if missing, so an id never gets a second row. A bad entry is
// logged and skipped without losing the rest of the packet.
void handle_player_list(const void *packet)
{
	player_list_entry entry;
	const uint8_t *data;
	int16_t length;
	for (int32_t i = 0; get_player_list_entry(packet, i, &entry, &data, &length); ++i)
	{
		switch (entry.verb)
		{
		case _player_list_add_or_replace:
		case _player_list_change:
		{
			player_appearance_data appearance;
			int16_t state;
			// Read into locals before the table is touched, so unreadable data leaves a known
			// player's row as it was and makes no empty row for a new one.
			if (!read_metaserver_player_data(data, length, &appearance, &state))
			{
				log_message(SOURCE_MODULE, __LINE__, "player %d's lobby data is unreadable", int(entry.player_id));
				continue;
			}
			lobby_player *player = find_player(entry.player_id);
			if (!player)
			{
				// A full table turns away new players only; those already in it are still updated.
				if (metaserver_global_context.player_count == MAXIMUM_LOBBY_PLAYERS) continue;
				player = &metaserver_global_context.players[metaserver_global_context.player_count++];
				*player = {};
			}
			// The mark is sticky. One set here by the player must survive the server's updates, so
			// the packet can turn it on but not off. Only set_lobby_player_marked or the loss of
			// the row clears it, and a later entry with the flag sets it again.
			bool marked = player->marked || (entry.flags & 0x1);
			player->player_id = entry.player_id;
			player->list_value = entry.list_value;
			// Flag 0x4 overrides the value sent: an entry carrying 12 with that flag is stored as
			// 800, without it as 12. handle_listed_players applies the same rule, and the two must
			// agree for a player to look the same in both lists.
			player->appearance_value = (entry.flags & 0x4) ? int16_t(800) : entry.appearance_value;
			player->order_identifier = entry.order_identifier;
			player->state = state;
			player->marked = marked;
			player->appearance = appearance;
			if (entry.player_id == metaserver_global_context.local_player_id)
				metaserver_global_context.appearance_value = player->appearance_value;
			break;
		}
		case _player_list_delete: remove_player(entry.player_id); break;
		default: log_message(SOURCE_MODULE, __LINE__, "what is player_aux_data.verb: %d?", int(entry.verb)); break;
		}
	}
}

// Keeps the room's games, one row per game identifier. Verbs 0 and 2 both add or replace, and verb
// 1 removes. An unreadable entry is logged and skipped, leaving any row the game already had.
void handle_game_list(const void *packet)
{
	metaserver_global_context_data &context = metaserver_global_context;
	game_list_entry entry;
	const uint8_t *data;
	int16_t length;
	for (int32_t i = 0; get_game_list_entry(packet, i, &entry, &data, &length); ++i)
	{
		int16_t index = NONE;
		for (int16_t j = 0; j < context.game_count; ++j)
			if (context.games[j].game_identifier == entry.game_identifier) index = j;
		switch (entry.verb)
		{
		case 0:
		case 2:
		{
			metaserver_game game;
			if (!read_metaserver_game_entry(&entry, data, length, &game))
			{
				log_message(SOURCE_MODULE, __LINE__, "game %d's lobby data is unreadable", int(entry.game_identifier));
				continue;
			}
			if (index == NONE)
			{
				// Reached only for a game not yet listed, so a full table still takes updates for
				// the games it holds.
				if (context.game_count == MAXIMUM_LOBBY_GAMES) continue;
				index = context.game_count++;
			}
			context.games[index] = game;
			break;
		}
		case 1:
			// Removing a game that was never listed, for instance one turned away by a full table,
			// is no error.
			if (index == NONE) break;
			std::memmove(&context.games[index], &context.games[index + 1],
				sizeof(metaserver_game) * size_t(context.game_count - index - 1));
			--context.game_count;
			break;
		default: log_message(SOURCE_MODULE, __LINE__, "what is game verb: %d?", int(entry.verb)); break;
		}
	}
}

// The search results: each packet names every game found, so the games it
// does not name are gone.
void handle_game_search_list(const void *packet)
{
	metaserver_global_context_data &context = metaserver_global_context;
	int16_t count = 0;
	game_list_entry entry;
	const uint8_t *data;
	int16_t length;
	// The count is tested first, so reading stops once the table is full. It counts readable
	// entries only, while i steps over every entry; an unreadable one leaves no hole in the table.
	for (int32_t i = 0; count < MAXIMUM_LOBBY_GAMES && get_game_list_entry(packet, i, &entry, &data, &length); ++i)
	{
		metaserver_game game;
		if (!read_metaserver_game_entry(&entry, data, length, &game))
		{
			log_message(SOURCE_MODULE, __LINE__, "game %d's lobby data is unreadable", int(entry.game_identifier));
			continue;
		}
		context.search_games[count++] = game;
	}
	// Set even when the packet named no game, which is how an empty result clears the earlier one.
	context.search_game_count = count;
}

// The log-in's join. Failure to find a room ends the log-in through the state; success does not
// yet mean connected, which waits for the room login accepted event.
void join_desired_room(int16_t from, int16_t direction)
{
	int16_t joined = join_metaserver_room(from, direction);
	metaserver_global_context.desired_room = joined;
	if (joined == NONE)
		set_state(_metaserver_no_room);
	else
		empty_room_lists();
}

// Rebuilds the room table from the packet, and during a log-in goes on to join a room. Lists that
// arrive later only refresh the table and do not move the player.
void handle_room_list(const void *packet)
{
	// The packet is taken as the whole list, so a room it does not name has to disappear.
	remove_every_metaserver_room();
	room_list_entry room;
	for (int32_t i = 0; get_room_list_entry(packet, i, &room); ++i)
		add_metaserver_room(room.room_id, room.first_value, room.second_value, room.address, room.port, room.kind);
	// The packet's buffer is the client's: the join below reads into it.
	if (metaserver_global_context.state == _metaserver_connecting)
	{
		int16_t desired = metaserver_global_context.desired_room;
		// The room wanted may be gone since the last session. The search for another then starts
		// from its id and goes upward.
		join_desired_room(metaserver_room_exists(desired) ? desired : next_metaserver_room(desired, 1), 1);
	}
}

// Shows a chat line from the room or from one player, unless its sender is marked. The name in the
// player list is preferred to the one in the packet, which serves only when the sender is not in
// the list.
void handle_chat(const void *data, int32_t length)
{
	metaserver_chat_line line;
	if (!read_metaserver_chat_packet(data, length, &line)) return;
	const lobby_player *sender = find_player(line.sender_id);
	if (sender && sender->marked) return;
	add_chat_line(line.to_one_player ? _lobby_chat_to_one_player : _lobby_chat_to_room, &line.color,
		sender ? sender->appearance.name : line.name, line.message);
}

// Whether the buddy status lists the player with state 0 (the server's word
// that it is no buddy).
bool buddy_status_lists_as_none(int32_t player_id)
{
	const buddy_status_entry *status = get_metaserver_buddy_status();
	for (int32_t i = 0; i < METASERVER_BUDDY_STATUS_ENTRIES; ++i)
		if (status[i].player_id == player_id && status[i].state == 0) return true;
	return false;
}

// A player who is not among the members at all counts as inactive too.
bool order_member_is_active(int32_t player_id)
{
	const order_member_entry *members = get_metaserver_order_members();
	for (int16_t i = 0; i < get_metaserver_order_member_count(); ++i)
		if (members[i].player_id == player_id && members[i].active != 0) return true;
	return false;
}

// A search, buddy or order list: the rows become the packet's players.
void handle_listed_players(int16_t list, const void *packet)
{
	// Rows for buddies and the order start again from 0 with each packet, while search rows are
	// appended. With 3 search rows held, a packet of 2 fills rows 3 and 4 and leaves a count of 5.
	metaserver_global_context_data &context = metaserver_global_context;
	// Search results gather until the search takes them.
	int16_t count = list == _lobby_player_search_list ? context.listed_player_counts[list] : int16_t(0);
	int32_t room_id;
	player_list_entry entry;
	const uint8_t *data;
	int16_t length;
	for (int32_t i = 0;
		 count < MAXIMUM_LOBBY_PLAYERS && get_player_search_list_entry(packet, i, &room_id, &entry, &data, &length);
		 ++i)
	{
		// What makes a row active depends on the list: a buddy state of 2, an active entry among
		// the order's members, or simply being found by a search.
		bool active = false;
		switch (list)
		{
		case _lobby_buddy_list:
			// This continue belongs to the for loop, not the switch, so the entry gets no row.
			if (buddy_status_lists_as_none(entry.player_id)) continue;
			active = get_metaserver_buddy_state(entry.player_id) == 2;
			break;
		case _lobby_order_list: active = order_member_is_active(entry.player_id); break;
		default: active = true; break;
		}
		lobby_listed_player listed = {};
		if (!read_metaserver_player_data(data, length, &listed.player.appearance, &listed.player.state))
		{
			log_message(SOURCE_MODULE, __LINE__, "player %d's lobby data is unreadable", int(entry.player_id));
			continue;
		}
		listed.player.player_id = entry.player_id;
		listed.player.list_value = entry.list_value;
		listed.player.appearance_value = (entry.flags & 0x4) ? int16_t(800) : entry.appearance_value;
		listed.player.order_identifier = entry.order_identifier;
		listed.room_id = room_id;
		listed.active = active;
		context.listed_players[list][count++] = listed;
	}
	context.listed_player_counts[list] = count;
}

void handle_player_info(const void *packet)
{
	metaserver_global_context_data &context = metaserver_global_context;
	// An answer that comes after the asking dialog has closed is dropped here.
	if (!context.player_info_asked) return;
	metaserver_player_info info;
	if (!get_player_info_packet(packet, &info)) return;
	// The answer to another question than the one open is not shown.
	if (std::strcmp(info.name, context.player_info_name) != 0) return;
	context.player_info = info;
	context.player_info_arrived = true;
}

// The update's size and server, from the lobby's update packet (its length
// checked by the client library's conversion).
void keep_update_info(const void *data, int32_t length)
{
	// Stores the update's details and, during a log-in, ends it with a state that
	// finish_metaserver_log_in turns into the update itself.
	metaserver_global_context_data &context = metaserver_global_context;
	// A running secondary dialog is not interrupted by an update.
	if (context.player_search_running || context.player_info_asked) return;
	// The body needs 10 bytes after the header: 4 for the size, 4 for the address and 2 for the
	// port, at offsets 0, 4 and 8.
	if (length < int32_t(sizeof(packet_header)) + 10) return;
	const uint8_t *body = static_cast<const uint8_t *>(data) + sizeof(packet_header);
	// Copied bytewise because the body need not be aligned for these types. No byte order is
	// changed here.
	std::memcpy(&context.update_total_size, body, 4);
	std::memcpy(&context.update_address, body + 4, 4);
	std::memcpy(&context.update_port, body + 8, 2);
	context.update_available = true;
	// A log-in ends here, before any room list that came with the news is
	// acted on.
	if (context.state == _metaserver_connecting) set_state(_metaserver_update_available);
}

// The server's web page offer, kept until a loop of the lobby asks the
// player (a dialog is never run from inside the client's pump). An address
// the opener would refuse is not offered at all.
void keep_web_page_offer(int16_t event, const void *packet)
{
	// There is one slot, so a newer offer replaces one not yet asked about. All checks come before
	// the slot is touched; a refused offer leaves the earlier one waiting.
	int32_t kind;
	const char *message, *address;
	if (!get_url_packet(packet, &kind, &message, &address)) return;
	if (!web_page_address_acceptable(address))
	{
		log_message(SOURCE_MODULE, __LINE__, "the lobby offered a web page whose address is refused");
		return;
	}
	lobby_web_page_offer &offer = metaserver_global_context.web_page_offer;
	offer = {};
	offer.event = event;
	bounded_sprintf(offer.message, "%.*s", int(MAXIMUM_WEB_PAGE_MESSAGE_LENGTH), message);
	bounded_sprintf(offer.address, "%s", address);
	metaserver_global_context.web_page_offered = true;
}

// The callback handed to open_metaserver_connection. It does no waiting and runs no dialogs: it
// files the data in the context or changes the state, and the loops outside act on that. During a
// log-in any state other than connecting ends the wait in log_in_to_metaserver.
void metaserver_event(int16_t event, const void *data, int32_t length, int32_t)
{
	metaserver_global_context_data &context = metaserver_global_context;
	switch (event)
	{
	case _metaserver_room_login_accepted_event: set_state(_metaserver_connected); break;
	case _metaserver_bad_version_event: set_state(_metaserver_bad_version); break;
	case _metaserver_games_not_allowed_event: set_state(_metaserver_games_not_allowed); break;
	case _metaserver_bad_user_or_password_event: set_state(_metaserver_bad_user_or_password); break;
	case _metaserver_already_logged_in_event: set_state(_metaserver_already_logged_in); break;
	case _metaserver_room_full_event:
		// The room change that met it has failed: the join goes on upward
		// and drops the full room from the table.
		break;
	case _metaserver_account_locked_event: set_state(_metaserver_account_locked); break;
	case _metaserver_service_shut_down_event: set_state(_metaserver_service_shut_down); break;
	case _metaserver_data_chunk_event: break;
	case _metaserver_web_page_instead_event:
	case _metaserver_web_page_at_exit_event:
	case _metaserver_web_page_notice_event: keep_web_page_offer(event, data); break;
	case _metaserver_connection_lost_event: set_state(_metaserver_connection_lost); break;
	case _metaserver_room_data_event:
	case _metaserver_directed_data_event: handle_chat(data, length); break;
	case _metaserver_player_list_event: handle_player_list(data); break;
	case _metaserver_room_list_event: handle_room_list(data); break;
	case _metaserver_game_list_event: handle_game_list(data); break;
	case _metaserver_set_player_data_event:
	{
		player_list_entry entry;
		const uint8_t *player_data;
		int16_t player_length;
		player_appearance_data appearance;
		int16_t state;
		// The order matters: the second call reads the data pointer and length that the first one
		// fills in.
		if (!get_set_player_data_entry(data, &entry, &player_data, &player_length) ||
			!read_metaserver_player_data(player_data, player_length, &appearance, &state))
		{
			log_message(SOURCE_MODULE, __LINE__,
				"You're player data on Corvelnet is bad.  You need to login with the Change Appearance flag set");
			break;
		}
		// The server's copy of the appearance replaces ours, so chat lines and later player data
		// are built from what the server holds.
		context.appearance = appearance;
		context.appearance_value = entry.appearance_value;
		context.player_data_confirmed = true;
		break;
	}
	case _metaserver_room_login_event:
	{
		// The server's: a short record is refused, not halted on.
		if (length != int32_t(sizeof(room_login_successful_data))) break;
		room_login_successful_data login;
		std::memcpy(&login, data, sizeof(login));
		// Needed before our own row can be recognized in a player list.
		context.local_player_id = login.player_id;
		set_metaserver_room_value(login.room_value);
		break;
	}
	case _metaserver_message_event:
		log_message(SOURCE_MODULE, __LINE__, "Unknown Msg: **%s**", static_cast<const char *>(data));
		break;
	case _metaserver_server_text_event:
		add_chat_line(_lobby_chat_from_server, nullptr, nullptr, static_cast<const char *>(data));
		break;
	case _metaserver_version_request_event:
		send_metaserver_version_control(get_installed_program_version(), get_latest_patch_version());
		break;
	// The status names only ids and states. The rows to show are asked for here and arrive as a
	// buddy list event, where they are matched against the status. The order's members work the
	// same way.
	case _metaserver_buddy_status_event: request_metaserver_buddy_list(); break;
	case _metaserver_order_member_event: request_metaserver_order_list(); break;
	case _metaserver_player_search_list_event:
		// Without a running search nobody would take the rows, and they would pile up in front of
		// the next search's results.
		if (context.player_search_running) handle_listed_players(_lobby_player_search_list, data);
		break;
	case _metaserver_buddy_list_event: handle_listed_players(_lobby_buddy_list, data); break;
	case _metaserver_order_list_event: handle_listed_players(_lobby_order_list, data); break;
	case _metaserver_player_info_event: handle_player_info(data); break;
	case _metaserver_update_info_event: keep_update_info(data, length); break;
	case _metaserver_game_search_list_event: handle_game_search_list(data); break;
	case _metaserver_user_packet_event: break;
	default: log_message(SOURCE_MODULE, __LINE__, "Got an unknown event! %d", int(event)); break;
	}
}
}

// Connects the list controls to the lobby through function tables, so the controls need not call
// it directly. The tables are static so that pointers to them stay valid after this returns.
void install_online_lobby(void)
{
	static const player_list_lobby_hooks hooks = {
		request_metaserver_buddy_list, request_metaserver_order_list, get_metaserver_buddy_state, get_order_icon};
	install_player_list_lobby_hooks(&hooks);
	// A room picked from the list is joined with direction 1. The lambda captures nothing, which
	// lets it serve as a plain function pointer.
	static const room_list_lobby_hooks room_hooks = {metaserver_room_exists, get_room_counts, get_metaserver_room_limit,
		get_metaserver_room_table_size, [](int16_t room_id) { return change_metaserver_lobby_room(room_id, 1); }};
	install_room_list_lobby_hooks(&room_hooks);
	install_lobby_search_list();
	install_lobby_screen();
}

// Starts a log-in without waiting for it. The state must be uninitialized, so an earlier session
// has to be ended with disconnect_from_metaserver first. Afterwards idle_metaserver_log_in is
// called until the state is no longer connecting, then finish_metaserver_log_in once. That last
// call is needed after a false return too, since it brings the state back to uninitialized.
bool begin_metaserver_log_in(const player_appearance_data *appearance, const char *user_name, const char *password)
{
	metaserver_global_context_data &context = metaserver_global_context;
	vassert(metaserver_global_context.state == _metaserver_uninitialized,
		"metaserver_global_context.state==_metaserver_uninitialized");
	dispose_metaserver_rooms();
	initialize_metaserver_rooms();
	empty_room_lists();
	context.appearance = *appearance;
	// Built before the login record, which is made from these bytes and their size.
	context.player_data_size = build_metaserver_player_data(context.player_data, appearance, 0);
	bounded_sprintf(context.user_name, "%s", user_name);
	bounded_sprintf(context.password, "%s", password);
	char host[METASERVER_HOST_NAME_LENGTH];
	int16_t last_room = 0;
	build_metaserver_login_data(&context.login, context.player_data, int16_t(context.player_data_size),
		context.user_name, context.password, host, &last_room);
	// Forgets the last session's identity, so an old id cannot match a player in the new room.
	context.local_player_id = NONE;
	context.appearance_value = NONE;
	context.player_data_confirmed = false;
	context.desired_room = last_room;
	context.logging_in = true;
	context.update_available = false;
	// Set before the connection is opened: set afterwards, it would overwrite a state reported by
	// an event during the opening.
	set_state(_metaserver_connecting);
	bool opened = open_metaserver_connection(host, metaserver_event, &context.login, 0);
	// The client keeps its own copy for the challenge.
	std::memset(context.password, 0, sizeof(context.password));
	if (!opened) set_state(_metaserver_could_not_connect);
	return opened;
}

// One step of a log-in, returning the state it led to. In any state but connecting it does
// nothing, so calling it again after the end is harmless.
int16_t idle_metaserver_log_in(void)
{
	if (metaserver_global_context.state == _metaserver_connecting)
	{
		idle_metaserver_client();
		// The connection went before any room took the player.
		if (metaserver_global_context.state == _metaserver_connecting && !metaserver_client_connected())
			set_state(metaserver_user_logged_in() ? _metaserver_no_room : _metaserver_could_not_connect);
	}
	return metaserver_global_context.state;
}

// Turns the final state into a result and settles the connection. Only a connected log-in keeps it
// and saves the room and user id; every other outcome disconnects, which also readies the state
// for another try. States without a case of their own, such as cancelled or no room, count as
// failed.
int16_t finish_metaserver_log_in(void)
{
	metaserver_global_context_data &context = metaserver_global_context;
	context.logging_in = false;
	int16_t result;
	switch (context.state)
	{
	case _metaserver_connected: result = _metaserver_logged_in; break;
	case _metaserver_bad_user_or_password: result = _metaserver_log_in_refused; break;
	case _metaserver_web_page_accepted: result = _metaserver_log_in_web_page; break;
	case _metaserver_already_logged_in:
	case _metaserver_new_host: result = _metaserver_log_in_again; break;
	default: result = _metaserver_log_in_failed; break;
	}
	// Noted before disconnecting, which resets the state.
	bool update = context.state == _metaserver_update_available;
	if (result != _metaserver_logged_in)
		disconnect_from_metaserver();
	else
		save_metaserver_state(context.desired_room, nullptr, nullptr, get_metaserver_user_id());
	// With the lobby's connection closed: the player is asked, and a newer
	// game fetched and started (which ends this program) or the new patches
	// loaded.
	if (update) run_update(context.update_total_size, context.update_address, context.update_port);
	return result;
}

// The waiting form of the log-in. When the start fails the loop is skipped, but finishing still
// runs to clean up and give the result.
int16_t log_in_to_metaserver(const player_appearance_data *appearance, const char *user_name, const char *password)
{
	if (begin_metaserver_log_in(appearance, user_name, password))
	{
		uint32_t start = platform_tick_count();
		while (idle_metaserver_log_in() == _metaserver_connecting)
		{
			// Unsigned subtraction stays right when the tick counter wraps: from 0xFFFFFFF0 to
			// 0x10 it gives 32.
			if (platform_tick_count() - start > METASERVER_LOG_IN_TIMEOUT)
			{
				// Leaving the connecting state makes the finish below disconnect and report a
				// failure.
				set_state(_metaserver_could_not_connect);
				break;
			}
			platform_sleep_milliseconds(1);
		}
	}
	return finish_metaserver_log_in();
}

// Pumps the client in a joined room only; a log-in in progress is driven by idle_metaserver_log_in
// instead.
void idle_metaserver_lobby(void)
{
	if (metaserver_global_context.state == _metaserver_connected) idle_metaserver_client();
}

int16_t get_metaserver_state(void)
{
	return metaserver_global_context.state;
}

int32_t get_metaserver_local_player_id(void)
{
	return metaserver_global_context.local_player_id;
}

int16_t get_metaserver_current_room(void)
{
	return metaserver_global_context.desired_room;
}

void keep_metaserver_connection_alive(void)
{
	if (metaserver_global_context.state == _metaserver_connected) keep_metaserver_client_alive();
}

// Hands over the waiting offer once. The flag is cleared and the offer copied, so the caller's
// copy is unaffected when a newer offer arrives while the player is being asked.
bool take_lobby_web_page_offer(lobby_web_page_offer *offer)
{
	if (!metaserver_global_context.web_page_offered) return false;
	metaserver_global_context.web_page_offered = false;
	*offer = metaserver_global_context.web_page_offer;
	return true;
}

// Applies the player's answer and returns the address to open, or null when declined. Only an
// offer made instead of the lobby changes the state: accepting it ends a log-in or a session,
// while declining it cancels a log-in but leaves a connected player where he is. The address
// points into the caller's offer and lives as long as that does.
const char *answer_lobby_web_page_offer(const lobby_web_page_offer *offer, bool accepted)
{
	if (offer->event == _metaserver_web_page_instead_event)
	{
		const int16_t state = metaserver_global_context.state;
		if (accepted && (state == _metaserver_connecting || state == _metaserver_connected))
			set_state(_metaserver_web_page_accepted);
		else if (!accepted && state == _metaserver_connecting)
			set_state(_metaserver_cancelled);
	}
	return accepted ? offer->address : nullptr;
}

// Ends a session or a failed log-in and returns the context to where begin_metaserver_log_in may
// be called. Rooms, players, games, chat lines and results are dropped, while the local appearance
// stays.
void disconnect_from_metaserver(void)
{
	metaserver_global_context.web_page_offered = false;
	set_state(_metaserver_uninitialized);
	close_metaserver_connection();
	dispose_metaserver_rooms();
	empty_room_lists();
	metaserver_global_context.search_game_count = 0;
	for (int16_t &count : metaserver_global_context.listed_player_counts) count = 0;
	// Closes the open question and the search, so their late answers are ignored.
	stop_asking_lobby_player_info();
	set_lobby_player_search_running(false);
}

// Moves a connected player to another room and returns the room joined, which callers should use
// in place of the one they asked for. NONE means either that the player was not connected, with
// nothing changed, or that no room was joined, in which case the state is now no room.
int16_t change_metaserver_lobby_room(int16_t room_id, int16_t direction)
{
	if (metaserver_global_context.state != _metaserver_connected) return NONE;
	// Emptied before the join, so nothing of the new room that arrives during it is wiped.
	empty_room_lists();
	int16_t joined = join_metaserver_room(room_id, direction);
	metaserver_global_context.desired_room = joined;
	if (joined == NONE) set_state(_metaserver_no_room);
	return joined;
}

int16_t get_lobby_player_count(void)
{
	return metaserver_global_context.player_count;
}

// Null for an index out of range. Rows shift when players leave, so screens should remember a
// player by id rather than by index.
const lobby_player *get_lobby_player(int16_t index)
{
	return index >= 0 && index < metaserver_global_context.player_count ? &metaserver_global_context.players[index]
																		: nullptr;
}

const lobby_player *find_lobby_player(int32_t player_id)
{
	return find_player(player_id);
}

// A marked player's chat is dropped in handle_chat. The mark belongs to the player's row in this
// room, so it goes when the row does.
void set_lobby_player_marked(int32_t player_id, bool marked)
{
	if (lobby_player *player = find_player(player_id)) player->marked = marked;
}

int16_t get_lobby_game_count(void)
{
	return metaserver_global_context.game_count;
}

const metaserver_game *get_lobby_game(int16_t index)
{
	return index >= 0 && index < metaserver_global_context.game_count ? &metaserver_global_context.games[index]
																	  : nullptr;
}

int16_t get_lobby_search_game_count(void)
{
	return metaserver_global_context.search_game_count;
}

const metaserver_game *get_lobby_search_game(int16_t index)
{
	return index >= 0 && index < metaserver_global_context.search_game_count
		? &metaserver_global_context.search_games[index]
		: nullptr;
}

int32_t get_lobby_room_serial(void)
{
	return metaserver_global_context.room_serial;
}

void send_stored_lobby_search_query(void)
{
	metaserver_game_search_query query;
	if (get_stored_metaserver_search_query(&query)) set_metaserver_game_search_query(&query);
}

// Unlike send_stored_lobby_search_query, this also saves the query it sends.
void set_lobby_search_query(const metaserver_game_search_query *query)
{
	set_metaserver_game_search_query(query);
	save_metaserver_state(NONE, nullptr, query, get_metaserver_user_id());
}

int16_t get_lobby_chat_line_count(void)
{
	return metaserver_global_context.chat_line_count;
}

const lobby_chat_line *get_lobby_chat_line(int16_t index)
{
	return index >= 0 && index < metaserver_global_context.chat_line_count
		? &metaserver_global_context.chat_lines[index]
		: nullptr;
}

// Sends to the room when the addressee is NONE, otherwise to that one player. Nothing is sent, and
// the caller is not told, unless connected. No line is added to the local chat here.
void send_metaserver_chat(const char *message, int32_t addressee_id)
{
	const metaserver_global_context_data &context = metaserver_global_context;
	if (context.state != _metaserver_connected) return;
	uint8_t packet[MAXIMUM_CHAT_PACKET_SIZE];
	bool to_one = addressee_id != NONE;
	int32_t length = build_metaserver_chat_packet(packet, &context.appearance.primary_color, to_one,
		context.local_player_id, addressee_id, context.appearance.name, message);
	if (to_one)
		send_metaserver_directed_data(addressee_id, 1, packet, length);
	else
		send_metaserver_room_data(packet, length);
}

void advertise_metaserver_game(int16_t verb, const metaserver_game *game, int16_t port, bool has_password)
{
	// Handled first because a removal needs neither the game nor the other arguments.
	if (verb == _advertise_remove_game)
	{
		remove_metaserver_game();
		return;
	}
	assertion(verb == _advertise_create_game || verb == _advertise_update_game);
	uint8_t data[MAXIMUM_METASERVER_GAME_DATA_SIZE];
	// The password flag comes from the argument; the record's own has_password is not consulted
	// here.
	int32_t length = build_metaserver_game_data(data, game, metaserver_global_context.desired_room, has_password);
	// Bit 0x8000 of the options becomes 1 or 0: 0x8001 gives 1, 0x7FFF gives 0.
	int16_t flag = (game->parameters.option_flags & 0x8000) ? 1 : 0;
	if (verb == _advertise_create_game)
		create_metaserver_game(port, flag, data, length);
	else
		update_metaserver_game(port, flag, data, length);
}

// Does nothing for a game started outside a joined room, so callers need not check the state
// first.
void report_metaserver_game_start(int32_t game_value, const int32_t *user_ids, int32_t count, int32_t seconds)
{
	if (metaserver_global_context.state != _metaserver_connected) return;
	send_metaserver_game_starting();
	send_metaserver_dynamic_list(game_value, user_ids, count);
	send_metaserver_start_game(seconds);
}

int32_t get_lobby_chat_line_serial(void)
{
	return metaserver_global_context.chat_line_serial;
}

// Shown like a line of server text, but added on this machine only and sent to nobody.
void add_lobby_system_line(const char *text)
{
	add_chat_line(_lobby_chat_from_server, nullptr, nullptr, text);
}

const player_appearance_data *get_metaserver_local_appearance(void)
{
	return &metaserver_global_context.appearance;
}

bool metaserver_player_data_confirmed(void)
{
	return metaserver_global_context.player_data_confirmed;
}

// Tells the room of a new player state by rebuilding the whole player data around the current
// appearance. The data sent at log-in carries state 0.
void send_metaserver_lobby_state(int16_t state)
{
	metaserver_global_context_data &context = metaserver_global_context;
	if (context.state != _metaserver_connected) return;
	context.player_data_size = build_metaserver_player_data(context.player_data, &context.appearance, state);
	// Cleared before sending, so a confirmation that arrives afterwards is not lost.
	context.player_data_confirmed = false;
	send_metaserver_player_data(context.player_data, context.player_data_size);
}

// Ends a log-in with the state given, which decides the result in finish_metaserver_log_in. Once
// the log-in has ended some other way this has no effect, so a late cancel cannot break a
// connected session.
void cancel_metaserver_log_in(int16_t state)
{
	if (metaserver_global_context.state == _metaserver_connecting) set_state(state);
}

// Starting a search drops the rows of the one before. Stopping keeps them readable but lets no
// more in.
void set_lobby_player_search_running(bool running)
{
	metaserver_global_context.player_search_running = running;
	if (running) metaserver_global_context.listed_player_counts[_lobby_player_search_list] = 0;
}

// Called once the caller has read the rows: the next search packet starts again at row 0 and
// overwrites them.
void take_lobby_player_search_results(void)
{
	metaserver_global_context.listed_player_counts[_lobby_player_search_list] = 0;
}

// An unknown list counts as empty. The two functions below rely on this check to keep a bad list
// number from reaching the arrays.
int16_t get_lobby_listed_player_count(int16_t list)
{
	if (list < 0 || list >= NUMBER_OF_LOBBY_PLAYER_LISTS) return 0;
	return metaserver_global_context.listed_player_counts[list];
}

const lobby_listed_player *get_lobby_listed_player(int16_t list, int16_t index)
{
	if (index < 0 || index >= get_lobby_listed_player_count(list)) return nullptr;
	return &metaserver_global_context.listed_players[list][index];
}

const lobby_listed_player *find_lobby_listed_player(int16_t list, int32_t player_id)
{
	for (int16_t i = 0; i < get_lobby_listed_player_count(list); ++i)
		if (metaserver_global_context.listed_players[list][i].player.player_id == player_id)
			return &metaserver_global_context.listed_players[list][i];
	return nullptr;
}

// Opens a question, replacing any earlier one, and sends it. The name is kept to match the answer,
// which is not shown if it names somebody else.
void ask_lobby_player_info(int32_t player_id, const char *name)
{
	metaserver_global_context_data &context = metaserver_global_context;
	context.player_info_asked = true;
	context.player_info_arrived = false;
	std::memset(context.player_info_name, 0, sizeof(context.player_info_name));
	// At most PLAYER_INFO_NAME_LENGTH characters go into a buffer one longer and already zeroed,
	// so a name cut short still ends in a terminator.
	std::memcpy(context.player_info_name, name, strnlen(name, PLAYER_INFO_NAME_LENGTH));
	request_metaserver_player_info(player_id);
}

bool lobby_player_info_arrived(void)
{
	return metaserver_global_context.player_info_arrived;
}

const metaserver_player_info *get_lobby_player_info(void)
{
	return metaserver_global_context.player_info_arrived ? &metaserver_global_context.player_info : nullptr;
}

// The stored answer stays in memory but can no longer be reached, and one still on its way will be
// ignored.
void stop_asking_lobby_player_info(void)
{
	metaserver_global_context.player_info_asked = false;
	metaserver_global_context.player_info_arrived = false;
}
