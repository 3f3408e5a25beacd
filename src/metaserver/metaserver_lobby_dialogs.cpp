/*
 * Runs the lobby's four dialogs: the player search, a player's information, the game search
 * preferences and the room choice. Each run function opens its dialog, loops on run_lobby_turn,
 * which returns the item hit, and disposes of the dialog once the loop ends. The information,
 * preferences and room dialogs split opening from running, so a caller that opens one itself also
 * takes over its loop and disposal. Search results and player replies are held by the lobby and
 * polled after every turn, while the search query travels from the preferences into the controls
 * and back on OK. Most access to a control first checks that the dialog has it.
 */
#include "metaserver/metaserver_lobby_dialogs.h"

#include <cmath>
#include <cstring>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/bitmap_item_control.h"
#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/edittext_control.h"
#include "bitmap_dialogs/entry_point_list_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/player_list_control.h"
#include "bitmap_dialogs/room_list_control.h"
#include "bitmap_dialogs/static_text_control.h"
#include "bitmap_dialogs/status_bar_control.h"
#include "bitmap_dialogs/string_list_control.h"
#include "cseries/checked_formatting.h"
#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "engine/errors/error_manager.h"
#include "engine/shell/front_end.h"
#include "metaserver/metaserver_lobby.h"
#include "metaserver/metaserver_lobby_screen.h"
#include "metaserver_lib/client/common/metaserver_client.h"

namespace
{
// The background each dialog is opened with.
inline constexpr tag PLAYER_SEARCH_BACKGROUND = four_cc("infp");
inline constexpr tag PLAYER_INFO_BACKGROUND = four_cc("inst");
inline constexpr tag SEARCH_PREFERENCES_BACKGROUND = four_cc("ings");
inline constexpr tag ROOM_CHOICE_BACKGROUND = four_cc("innb");
// The maps a network game can be played on allow at least one scoring type.
constexpr uint32_t NETWORK_MAP_FLAGS = (1u << NUMBER_OF_LOBBY_SCORING_TYPES) - 1;
// The sequence in the interface collection that gives the filter buttons their shape.
constexpr int16_t FILTER_BUTTON_SEQUENCE = 19;

// Item numbers start again for each dialog, so a hit means something only together with its
// dialog: 2 is cancel in the search, the information and the room choice, but the game name in the
// preferences. They must agree with the dialogs' own data.
enum : int16_t
{
	_search_go_item = 1,
	_search_cancel_item = 2,
	_search_results_item = 3,
	_search_name_item = 5,
	_search_start_item = 6,

	_info_ok_item = 1,
	_info_cancel_item = 2,
	_info_name_item = 3,
	_info_title_item = 4,
	_info_order_item = 5,
	_info_first_free_text_item = 7, // 7, 9, 11, 13
	_info_category_item = 14,
	_info_scoring_type_item = 15,
	_info_points_item = 16,
	_info_first_value_item = 17, // 17, 19, 21, 23 with bars 18, 20, 22, 24
	_info_picture_item = 25,
	_info_games_item = 27,
	_info_rank_title_item = 28,

	_preferences_game_name_item = 2,
	_preferences_map_check_item = 3,
	_preferences_map_item = 4,
	_preferences_type_check_item = 5,
	_preferences_type_item = 6,
	_preferences_cancel_item = 15,
	_preferences_ok_item = 16,

	_room_choice_ok_item = 1,
	_room_choice_cancel_item = 2,
	_room_choice_room_item = 3
};

// The four filter buttons: the button, the item showing its text, the first
// of its three texts and the query field it holds.
struct search_filter_item
{
	// The button's state, 0 to 2, is the choice itself; nothing else in the dialog remembers it.
	int16_t button;
	int16_t text_item;
	// The text shown is this index plus the button's state, so the three texts must be consecutive
	// and in state order.
	int16_t first_text;
	// A pointer to member, so that one loop can load and another store four different query
	// fields.
	int16_t metaserver_game_search_query::*field;
};
// Neither the fields nor the texts follow the button order: button 7 holds the third filter, and
// button 11 uses texts 36 to 38 while button 13 uses 33 to 35. The first filter has no button.
constexpr search_filter_item search_filter_items[] = {
	{7, 8, 27, &metaserver_game_search_query::third_filter},
	{9, 10, 30, &metaserver_game_search_query::second_filter},
	{11, 12, 36, &metaserver_game_search_query::fifth_filter},
	{13, 14, 33, &metaserver_game_search_query::fourth_filter},
};

// Texts of the lobby string list.
enum : int16_t
{
	// Indices into the lobby string list. Those from the points string on, and the two before
	// them, are formats whose arguments must match the kinds passed with them.
	_games_played_string = 125,
	_rank_title_string = 126,
	_points_string = 134,
	_first_value_string = 135, // 135 to 138
	_title_string = 139,
	_name_string = 140,
	_order_string = 141,
	FIRST_ROOM_NAME_STRING = 39
};

// Scoring types 1 to 13 of 'inas' to their slots among the per-type records.
constexpr int16_t scoring_type_slots[NUMBER_OF_LOBBY_SCORING_TYPES - 1] = {1, 2, 4, 5, 0, 7, 8, 9, 10, 11, 12, 6, 3};
// Score records of a category: two, then one per slot.
constexpr int16_t RECORDS_PER_CATEGORY = 18;

// Lets the code work with a dialog that lacks some of its items; the helpers below do nothing for
// a missing one.
bool has_item(dialog_data *dialog, int16_t item)
{
	return get_dialog_control(dialog, item) != nullptr;
}

void enable_item(dialog_data *dialog, int16_t item, bool enabled)
{
	if (has_item(dialog, item)) set_dialog_item_enabled(dialog, item, enabled);
}

void show_item(dialog_data *dialog, int16_t item, bool visible)
{
	if (has_item(dialog, item)) set_dialog_item_visible(dialog, item, visible);
}

void set_item_text(dialog_data *dialog, int16_t item, const char *text)
{
	if (has_item(dialog, item)) set_static_text(dialog, item, text);
}

// A text of the lobby list formatted with the arguments `kinds` names.
void set_item_formatted(dialog_data *dialog, int16_t item, int16_t index, const char *kinds, ...)
{
	char format[256];
	get_lobby_string(index, format, sizeof(format));
	char text[256];
	va_list arguments;
	va_start(arguments, kinds);
	// Read before the kinds are looked at, so every call must pass at least one 32-bit integer
	// after them. Only "d" and "dd" are handled; any other kinds give an empty text.
	int32_t first = va_arg(arguments, int32_t);
	if (std::strcmp(kinds, "d") == 0)
		format_data_text(text, sizeof(text), format, kinds, int(first));
	else if (std::strcmp(kinds, "dd") == 0)
		format_data_text(text, sizeof(text), format, kinds, int(first), int(va_arg(arguments, int32_t)));
	else
		text[0] = 0;
	va_end(arguments);
	set_item_text(dialog, item, text);
}

// The counterpart of set_item_formatted for a format that takes one string.
void set_item_formatted_text(dialog_data *dialog, int16_t item, int16_t index, const char *argument)
{
	char format[256];
	get_lobby_string(index, format, sizeof(format));
	char text[256];
	format_data_text(text, sizeof(text), format, "s", argument);
	set_item_text(dialog, item, text);
}

// Adds the search results that came since the last look. Each row keeps
// the room the server named for it: a room read back out of the row's text
// could be the wrong one, as a player's name may hold a room's name.
void add_search_rows(dialog_data *dialog)
{
	for (int16_t i = 0; i < get_lobby_listed_player_count(_lobby_player_search_list); ++i)
	{
		const lobby_listed_player &listed = *get_lobby_listed_player(_lobby_player_search_list, i);
		// The list holds at most 64 rows. Results beyond that are dropped, since the whole batch
		// is emptied below whether or not it was all shown.
		if (get_list_row_count(dialog, _search_results_item) >= MAXIMUM_LOBBY_PLAYERS) break;
		char room[64];
		get_lobby_room_name(listed.room_id, room, sizeof(room));
		char row[MAXIMUM_STRING_LIST_STRING_LENGTH + 1];
		bounded_sprintf(row, "%s (%s)", listed.player.appearance.name, room);
		// The room goes in as the row's value, which run_lobby_player_search returns when the row
		// is chosen.
		add_string_list_string(dialog, _search_results_item, row, listed.room_id, true);
	}
	// Without this the same results would be added again on the next turn.
	take_lobby_player_search_results();
}

// Shows the text for the button's present state. A stored filter value of 1 on button 9 gives
// state 2, and so text 30 + 2 = 32.
void show_filter_text(dialog_data *dialog, const search_filter_item &filter)
{
	if (!has_item(dialog, filter.button)) return;
	char text[256];
	get_lobby_string(int16_t(filter.first_text + get_button_state(dialog, filter.button)), text, sizeof(text));
	set_item_text(dialog, filter.text_item, text);
}

// The scoring types the chosen map allows (all without a map), keeping the
// type chosen when the map still allows it.
void fill_scoring_types(dialog_data *dialog, int32_t wanted)
{
	if (!has_item(dialog, _preferences_type_item)) return;
	remove_all_list_rows(dialog, _preferences_type_item);
	// All bits set lets every type through. The mask is narrowed only when the map box is ticked
	// and a map is selected, so both controls must be up to date before this function is called.
	uint32_t mask = ~0u;
	if (has_item(dialog, _preferences_map_check_item) && get_checkbox_value(dialog, _preferences_map_check_item) &&
		has_item(dialog, _preferences_map_item) && get_list_selection(dialog, _preferences_map_item) != NONE)
		mask = get_selected_entry_point_flags(dialog, _preferences_map_item);
	// Keeps the types in the order of the string list instead of the alphabet.
	set_string_list_sorted(dialog, _preferences_type_item, false);
	fill_string_list_from_tag(dialog, _preferences_type_item, NET_GAME_TYPE_NAMES_STRING_LIST, mask, false);
	// An error left by loading the strings is dropped here, so it does not outlive the dialog's
	// filling.
	clear_error();
	if (wanted != NONE) select_string_list_value(dialog, _preferences_type_item, wanted);
}

bool checkbox_set(dialog_data *dialog, int16_t item)
{
	return has_item(dialog, item) && get_checkbox_value(dialog, item);
}

// Selects the first row whose name matches exactly, case included. When none does, for instance
// because the map is no longer installed, the selection is cleared so that no other map stands in
// for it.
void select_map_named(dialog_data *dialog, const char *name)
{
	char row_name[ENTRY_POINT_NAME_SIZE];
	for (int16_t row = 0; row < get_list_row_count(dialog, _preferences_map_item); ++row)
		if (get_entry_point_list_name(dialog, _preferences_map_item, row, row_name) && std::strcmp(row_name, name) == 0)
		{
			select_list_row(dialog, _preferences_map_item, row);
			return;
		}
	deselect_all_list_rows(dialog, _preferences_map_item);
}

void show_statistics(dialog_data *dialog, const metaserver_player_info *info)
{
	// No selection counts as type 0. The category is 1 only while its box is ticked, and that box
	// is shown only for a player in an order.
	int32_t type = get_selected_string_list_value(dialog, _info_scoring_type_item);
	int16_t category = has_item(dialog, _info_category_item) && get_checkbox_value(dialog, _info_category_item) ? 1 : 0;
	lobby_player_statistics statistics;
	// On a type or category out of range the numbers already on the dialog stay.
	if (!get_lobby_player_statistics(info, int16_t(type == NONE ? 0 : type), category, &statistics)) return;
	set_item_formatted(dialog, _info_points_item, _points_string, "dd", statistics.points, statistics.rank);
	for (int16_t i = 0; i < 4; ++i)
	{
		// Texts and bars alternate: the third value (i = 2) has its text in item 21 and its bar in
		// item 22.
		int16_t item = int16_t(_info_first_value_item + 2 * i);
		set_item_formatted(dialog, item, int16_t(_first_value_string + i), "d", statistics.values[i]);
		if (has_item(dialog, int16_t(item + 1)))
		{
			set_status_bar_fill(dialog, int16_t(item + 1), statistics.fills[i]);
			set_status_bar_marker(dialog, int16_t(item + 1), statistics.markers[i]);
		}
	}
	set_item_formatted(dialog, _info_games_item, _games_played_string, "d", statistics.games);
	set_item_formatted_text(dialog, _info_rank_title_item, _rank_title_string, statistics.rank_title);
}

// The player's picture: the frame its icon value names, of the player
// lists' pictures, in the player's two colours.
void show_player_picture(dialog_data *dialog, const metaserver_player_info *info)
{
	if (!has_item(dialog, _info_picture_item)) return;
	const int16_t collection = load_dialog_collection(PLAYER_LIST_COLLECTION_TAG);
	clear_error();
	rgb_color colors[2];
	static_assert(sizeof(colors) == COLOR_CHANGES_SIZE && sizeof(info->head.primary_color) == sizeof(rgb_color));
	// Copied as bytes because the packet's colour fields are not rgb_color objects; the assertion
	// above keeps the sizes equal.
	std::memcpy(&colors[0], info->head.primary_color, sizeof(rgb_color));
	std::memcpy(&colors[1], info->head.secondary_color, sizeof(rgb_color));
	// The shape first: setting it forgets any colours.
	set_bitmap_item_shape(dialog, _info_picture_item, collection, _player_list_icon_sequence, info->head.icon_value);
	set_bitmap_item_color_changes(dialog, _info_picture_item, colors);
}
} // namespace

// Fills the dialog from the server's reply. It is called again whenever the scoring type or
// category changes, with first_time false, so that free texts the player is editing are not
// overwritten by the ones received.
void show_lobby_player_info(dialog_data *dialog, const metaserver_player_info *info, bool first_time)
{
	show_player_picture(dialog, info);
	// The list was disabled when the dialog opened, as there was nothing to choose among before
	// the reply.
	enable_item(dialog, _info_scoring_type_item, true);
	set_item_formatted_text(dialog, _info_title_item, _title_string, info->title);
	set_item_formatted_text(dialog, _info_name_item, _name_string, info->name);
	// Both items were hidden on opening, so a player in no order needs no action here.
	if (info->head.in_order)
	{
		set_item_formatted_text(dialog, _info_order_item, _order_string, info->order_name);
		show_item(dialog, _info_order_item, true);
		show_item(dialog, _info_category_item, true);
	}
	if (first_time)
		for (int16_t i = 0; i < NUMBER_OF_PLAYER_INFO_FREE_TEXTS; ++i)
		{
			int16_t item = int16_t(_info_first_free_text_item + 2 * i);
			if (has_item(dialog, item)) set_edittext_control_text(dialog, item, info->free_texts[i]);
		}
	show_statistics(dialog, info);
}

// Scales a value to a bar of 0 to 256, rounded to the nearest step: 50 of 200 gives 64, and 300 of
// 200 is held at 256. A whole of zero or less gives an empty bar and avoids the division.
int32_t lobby_bar_position(int32_t value, int32_t whole)
{
	if (whole <= 0) return 0;
	double position = std::round(double(value) / double(whole) * 256.0);
	if (position < 0) return 0;
	if (position > 256) return 256;
	return int32_t(position);
}

// Picks the score and rank records for a scoring type (0, or 1 and up through the slot table) and
// category, and works out the numbers and bars from them. Returns false, leaving the statistics
// untouched, when either is out of range.
bool get_lobby_player_statistics(
	const metaserver_player_info *info, int16_t scoring_type, int16_t category, lobby_player_statistics *statistics)
{
	if (scoring_type < 0 || scoring_type >= NUMBER_OF_LOBBY_SCORING_TYPES || category < 0 || category > 1) return false;
	// Type 0 uses the second record of its category, and the other types follow by slot. Type 5
	// has slot 0 and so record 2 in category 0, or 18 + 2 = 20 in category 1; type 13 has slot 3
	// and so record 5 in category 0.
	int16_t record =
		int16_t(category * RECORDS_PER_CATEGORY + (scoring_type == 0 ? 1 : 2 + scoring_type_slots[scoring_type - 1]));
	const player_score_record &score = info->head.scores[record];
	const player_rank_record &rank = info->head.ranks[record];
	// Rank values by their position, one to ten.
	auto r = [&rank](int n) { return rank.values[n - 1]; };
	*statistics = {};
	statistics->points = score.long1;
	// The rank shown belongs to the category as a whole and does not change with the scoring type.
	statistics->rank = category == 0 ? info->head.first_rank : info->head.second_rank;
	statistics->values[0] = score.shorts1[2];
	statistics->values[1] = score.shorts0[1];
	statistics->values[2] = score.longs0[0];
	statistics->values[3] = score.longs0[1];
	// Each value has a pair of rank values: the higher position is the bar's full length, the one
	// before it the marker. Positions 3 and 4 are not used.
	const int32_t wholes[4] = {r(2), r(6), r(8), r(10)};
	const int32_t markers[4] = {r(1), r(5), r(7), r(9)};
	for (int i = 0; i < 4; ++i)
	{
		// With a first value of 30, r(2) = 120 and r(1) = 60, the fill is 64 and the marker 128.
		statistics->fills[i] = lobby_bar_position(statistics->values[i], wholes[i]);
		statistics->markers[i] = lobby_bar_position(markers[i], wholes[i]);
	}
	statistics->games = score.shorts0[0];
	std::memcpy(statistics->rank_title, rank.title, sizeof(rank.title));
	// The title is copied at its full packet size and may fill it without a terminator, so the
	// last byte is forced to zero.
	statistics->rank_title[sizeof(statistics->rank_title) - 1] = 0;
	return true;
}

// Returns the room of the player chosen, NONE when that room number is negative, or the cancelled
// value when the dialog could not open, was cancelled, or ended by a lost connection or a quit.
int32_t run_lobby_player_search(void)
{
	dialog_data *dialog = open_lobby_dialog(LOBBY_PLAYER_SEARCH_DIALOG, PLAYER_SEARCH_BACKGROUND);
	if (!dialog)
	{
		log_message(SOURCE_MODULE, __LINE__, "could not create player search dialog");
		return LOBBY_PLAYER_SEARCH_CANCELLED;
	}
	// Must come before the first request, as the lobby takes results only while a search runs.
	// Every way out of the loop passes the matching call below.
	set_lobby_player_search_running(true);
	enable_item(dialog, _search_start_item, false);
	enable_item(dialog, _search_go_item, false);
	// The default is starting a search, not going to the result; a double click on a row does the
	// latter.
	set_dialog_default_item(dialog, _search_start_item);
	set_dialog_cancel_item(dialog, _search_cancel_item);
	set_list_double_click_item(dialog, _search_results_item, _search_go_item);
	if (has_item(dialog, _search_name_item)) set_dialog_focus_item(dialog, _search_name_item);
	int32_t result = LOBBY_PLAYER_SEARCH_CANCELLED;
	for (;;)
	{
		int16_t hit = run_lobby_turn();
		// Checked before the hit is handled, so a lost connection or a quit wins over a button
		// pressed in the same turn.
		if (get_metaserver_state() == _metaserver_connection_lost || front_end_quit_requested()) break;
		add_search_rows(dialog);
		char name[PLAYER_INFO_NAME_LENGTH + 1] = {};
		if (has_item(dialog, _search_name_item))
			get_edittext_control_text(dialog, _search_name_item, name, sizeof(name));
		// Looked at every turn, so the button follows the typing: it is enabled only while the
		// name is not empty.
		enable_item(dialog, _search_start_item, name[0] != 0);
		if (hit == _search_cancel_item) break;
		if (hit == _search_go_item)
		{
			// The go button can be hit with nothing selected; the dialog then simply stays open.
			if (get_list_selection(dialog, _search_results_item) == NONE) continue;
			result = get_selected_string_list_value(dialog, _search_results_item);
			if (result < 0) result = NONE;
			break;
		}
		if (hit == _search_results_item)
			enable_item(dialog, _search_go_item, get_list_selection(dialog, _search_results_item) != NONE);
		if (hit == _search_start_item && name[0])
		{
			// Old rows go before the new request, so the list holds one search's answers, and the
			// go button is disabled because the selection went with them.
			remove_all_list_rows(dialog, _search_results_item);
			enable_item(dialog, _search_go_item, false);
			send_metaserver_player_search(name);
		}
	}
	set_lobby_player_search_running(false);
	dispose_dialog(dialog);
	return result;
}

// Opens the dialog with blank texts and zeros and asks the server for the player;
// show_lobby_player_info fills it when the reply comes. Returns null when it cannot open, and then
// nothing was asked. The caller must stop asking and dispose of the dialog, as
// run_lobby_player_info does.
dialog_data *open_lobby_player_info(int32_t player_id, const char *name)
{
	dialog_data *dialog = open_lobby_dialog(LOBBY_PLAYER_INFO_DIALOG, PLAYER_INFO_BACKGROUND);
	if (!dialog)
	{
		log_message(SOURCE_MODULE, __LINE__, "could not create player info dialog");
		return nullptr;
	}
	// Only the player's own free texts can be edited and sent.
	bool own = player_id == get_metaserver_user_id();
	enable_item(dialog, _info_ok_item, true);
	for (int16_t i = 0; i < NUMBER_OF_PLAYER_INFO_FREE_TEXTS; ++i)
	{
		int16_t item = int16_t(_info_first_free_text_item + 2 * i);
		if (has_item(dialog, item)) set_edittext_control_text(dialog, item, "");
		// For another player the texts can be read but not changed.
		enable_item(dialog, item, own);
	}
	show_item(dialog, _info_order_item, false);
	show_item(dialog, _info_category_item, false);
	if (has_item(dialog, _info_scoring_type_item))
	{
		// In the list's own order: a row's value is its scoring type.
		set_string_list_sorted(dialog, _info_scoring_type_item, false);
		fill_string_list_from_tag(dialog, _info_scoring_type_item, LOBBY_SCORING_TYPES_STRING_LIST, ~0u, true);
		clear_error();
		// Starts at type 0, so the first reply is shown with the statistics of that type.
		select_string_list_value(dialog, _info_scoring_type_item, 0);
		enable_item(dialog, _info_scoring_type_item, false);
	}
	// Zeros stand in until the reply arrives, so the formats never show unfilled.
	set_item_formatted(dialog, _info_points_item, _points_string, "dd", 0, 0);
	for (int16_t i = 0; i < 4; ++i)
	{
		int16_t item = int16_t(_info_first_value_item + 2 * i);
		set_item_formatted(dialog, item, int16_t(_first_value_string + i), "d", 0);
		if (has_item(dialog, int16_t(item + 1)))
		{
			set_status_bar_fill(dialog, int16_t(item + 1), 0);
			set_status_bar_marker(dialog, int16_t(item + 1), 0);
		}
	}
	set_item_formatted(dialog, _info_games_item, _games_played_string, "d", 0);
	set_item_formatted_text(dialog, _info_rank_title_item, _rank_title_string, "");
	set_dialog_default_item(dialog, _info_ok_item);
	set_dialog_cancel_item(dialog, _info_cancel_item);
	ask_lobby_player_info(player_id, name);
	return dialog;
}

void run_lobby_player_info(int32_t player_id, const char *name)
{
	dialog_data *dialog = open_lobby_player_info(player_id, name);
	if (!dialog) return;
	const bool own = player_id == get_metaserver_user_id();
	bool shown = false;
	for (;;)
	{
		int16_t hit = run_lobby_turn();
		if (get_metaserver_state() == _metaserver_connection_lost || front_end_quit_requested()) break;
		// For another player OK only closes the dialog, like cancel.
		if (hit == _info_ok_item && own)
		{
			// Zeroed, so an item the dialog lacks is sent as an empty text. The pointers refer
			// into this array, which lives until the call returns.
			char texts[NUMBER_OF_PLAYER_INFO_FREE_TEXTS][PLAYER_INFO_FREE_TEXT_LENGTH + 1] = {};
			const char *pointers[NUMBER_OF_PLAYER_INFO_FREE_TEXTS];
			for (int16_t i = 0; i < NUMBER_OF_PLAYER_INFO_FREE_TEXTS; ++i)
			{
				int16_t item = int16_t(_info_first_free_text_item + 2 * i);
				if (has_item(dialog, item)) get_edittext_control_text(dialog, item, texts[i], sizeof(texts[i]));
				pointers[i] = texts[i];
			}
			send_metaserver_player_information(pointers);
		}
		if (hit == _info_ok_item || hit == _info_cancel_item) break;
		if (const metaserver_player_info *info = get_lobby_player_info())
		{
			// The reply stays available turn after turn, so the dialog is filled once and then
			// only when the type or category was hit.
			if (!shown || hit == _info_scoring_type_item || hit == _info_category_item)
				show_lobby_player_info(dialog, info, !shown);
			shown = true;
		}
	}
	// After this a late reply no longer counts, so it cannot turn up in the next player's dialog.
	stop_asking_lobby_player_info();
	dispose_dialog(dialog);
}

// Turns a filter value into a button state: 2 becomes 0, 0 becomes 1 and 1 becomes 2. A button in
// its first state therefore means the value 2.
int16_t lobby_search_filter_button_state(int16_t value)
{
	return int16_t((value + 1) % 3);
}

// The inverse of the function above: state 0 gives 2, 1 gives 0 and 2 gives 1. Adding 2 rather
// than subtracting 1 keeps the remainder from going negative. Change both together, or stored
// filters will come back as other choices.
int16_t lobby_search_filter_value(int16_t state)
{
	return int16_t((state + 2) % 3);
}

// Opens the dialog showing the stored query; null when it cannot open. The order matters: the map
// list and its box are set before the scoring types are filled, because the filling reads both.
dialog_data *open_lobby_search_preferences(void)
{
	dialog_data *dialog = open_lobby_dialog(LOBBY_SEARCH_PREFERENCES_DIALOG, SEARCH_PREFERENCES_BACKGROUND);
	if (!dialog) return nullptr;
	metaserver_game_search_query query;
	get_stored_metaserver_search_query(&query);
	const int16_t collection = load_dialog_collection(INTERFACE_COLLECTION_TAG);
	clear_error();
	for (const search_filter_item &filter : search_filter_items)
	{
		if (!has_item(dialog, filter.button)) continue;
		// Without the collection the button keeps the shape it has, but its state and text are
		// still set below.
		if (collection != NONE) set_button_shape(dialog, filter.button, collection, FILTER_BUTTON_SEQUENCE);
		set_button_state(dialog, filter.button, lobby_search_filter_button_state(query.*filter.field));
		show_filter_text(dialog, filter);
	}
	if (has_item(dialog, _preferences_game_name_item))
	{
		set_edittext_control_text(dialog, _preferences_game_name_item, query.game_name);
		// The range to INT16_MAX covers a name of any length, so typing replaces the old one.
		set_edittext_control_selection(dialog, _preferences_game_name_item, 0, INT16_MAX);
		set_dialog_focus_item(dialog, _preferences_game_name_item);
	}
	// The query has no separate flag for the map: an empty name means any map.
	const bool map_chosen = query.map_name[0] != 0;
	if (has_item(dialog, _preferences_map_item))
	{
		fill_entry_point_list(dialog, _preferences_map_item, NETWORK_MAP_FLAGS, tag(NONE), false);
		if (map_chosen)
			select_map_named(dialog, query.map_name);
		else
			deselect_all_list_rows(dialog, _preferences_map_item);
		enable_item(dialog, _preferences_map_item, map_chosen);
	}
	if (has_item(dialog, _preferences_map_check_item))
		set_checkbox_value(dialog, _preferences_map_check_item, map_chosen);
	const bool type_chosen = query.game_type != NONE;
	if (has_item(dialog, _preferences_type_check_item))
		set_checkbox_value(dialog, _preferences_type_check_item, type_chosen);
	// With a game type of NONE the list is filled but nothing is selected.
	fill_scoring_types(dialog, query.game_type);
	enable_item(dialog, _preferences_type_item, type_chosen);
	set_dialog_default_item(dialog, _preferences_ok_item);
	set_dialog_cancel_item(dialog, _preferences_cancel_item);
	return dialog;
}

// Acts on one hit and returns whether the dialog stays open. OK stores the query and cancel leaves
// it as it was; both return false. A hit on no item handled here changes nothing and returns true.
bool handle_lobby_search_preferences_hit(dialog_data *dialog, int16_t hit)
{
	switch (hit)
	{
	case _preferences_map_check_item:
	{
		const bool map_chosen = checkbox_set(dialog, _preferences_map_check_item);
		enable_item(dialog, _preferences_map_item, map_chosen);
		// Ticking or unticking the box starts with no map selected. This comes before the refill,
		// which then finds no map and offers every scoring type.
		if (has_item(dialog, _preferences_map_item)) deselect_all_list_rows(dialog, _preferences_map_item);
		fill_scoring_types(dialog, get_selected_string_list_value(dialog, _preferences_type_item));
		break;
	}
	case _preferences_map_item:
		// The selected type is read before the call empties the list, so it can be selected again
		// afterwards.
		fill_scoring_types(dialog, get_selected_string_list_value(dialog, _preferences_type_item));
		break;
	case _preferences_type_check_item:
		enable_item(dialog, _preferences_type_item, checkbox_set(dialog, _preferences_type_check_item));
		// The selection is cleared both ways, so after ticking the box the player has to pick a
		// type.
		if (has_item(dialog, _preferences_type_item)) deselect_all_list_rows(dialog, _preferences_type_item);
		break;
	case _preferences_ok_item:
	{
		metaserver_game_search_query query;
		read_lobby_search_preferences(dialog, &query);
		set_lobby_search_query(&query);
		return false;
	}
	case _preferences_cancel_item: return false;
	default:
		// Only the text beside the button is refreshed, from the state the button has already
		// reached.
		for (const search_filter_item &filter : search_filter_items)
			if (hit == filter.button) show_filter_text(dialog, filter);
		break;
	}
	return true;
}

// Builds a whole query from the controls. Each part begins as "any", so an unticked box, a missing
// item or an empty selection leaves that condition out.
void read_lobby_search_preferences(dialog_data *dialog, metaserver_game_search_query *query)
{
	*query = {};
	query->first = int16_t(NONE);
	query->game_type = int16_t(NONE);
	if (checkbox_set(dialog, _preferences_type_check_item) && has_item(dialog, _preferences_type_item))
	{
		const int32_t type = get_selected_string_list_value(dialog, _preferences_type_item);
		// A ticked box with no type selected gives a negative value, which fails this test and
		// leaves the type at NONE.
		if (type >= 0 && type < MAXIMUM_SEARCH_GAME_TYPES) query->game_type = int16_t(type);
	}
	// No control sets this one, so it always gets 2, the value the other filters have when their
	// button is in its first state or missing.
	query->first_filter = 2;
	for (const search_filter_item &filter : search_filter_items)
		query->*filter.field = has_item(dialog, filter.button)
			? lobby_search_filter_value(get_button_state(dialog, filter.button))
			: int16_t(2);
	if (has_item(dialog, _preferences_game_name_item))
		get_edittext_control_text(dialog, _preferences_game_name_item, query->game_name, sizeof(query->game_name));
	query->game_name[sizeof(query->game_name) - 1] = 0;
	char map[ENTRY_POINT_NAME_SIZE] = {};
	if (checkbox_set(dialog, _preferences_map_check_item) && has_item(dialog, _preferences_map_item) &&
		get_selected_entry_point_name(dialog, _preferences_map_item, map))
		bounded_sprintf(query->map_name, "%.*s", int(sizeof(query->map_name) - 1), map);
}

void run_lobby_search_preferences(void)
{
	dialog_data *dialog = open_lobby_search_preferences();
	if (!dialog) return;
	for (;;)
	{
		int16_t hit = run_lobby_turn();
		if (front_end_quit_requested() || get_metaserver_state() == _metaserver_connection_lost) break;
		if (!handle_lobby_search_preferences_hit(dialog, hit)) break;
	}
	dispose_dialog(dialog);
}

// Opens the dialog with the room the player is in already chosen, so OK without a change returns
// that same room.
dialog_data *open_lobby_room_choice(void)
{
	dialog_data *dialog = open_lobby_dialog(LOBBY_ROOM_CHOICE_DIALOG, ROOM_CHOICE_BACKGROUND);
	if (!dialog) return nullptr;
	if (has_item(dialog, _room_choice_room_item))
		set_room_list_room(dialog, _room_choice_room_item, get_metaserver_current_room());
	set_dialog_default_item(dialog, _room_choice_ok_item);
	set_dialog_cancel_item(dialog, _room_choice_cancel_item);
	return dialog;
}

// The room chosen on OK, and NONE for any other hit, including the one that happens to be current
// when a quit ends the loop.
int16_t lobby_room_choice_answer(dialog_data *dialog, int16_t hit)
{
	if (hit != _room_choice_ok_item || !has_item(dialog, _room_choice_room_item)) return int16_t(NONE);
	return get_room_list_room(dialog, _room_choice_room_item);
}

int16_t run_lobby_room_choice(void)
{
	dialog_data *dialog = open_lobby_room_choice();
	if (!dialog) return int16_t(NONE);
	int16_t hit;
	do hit = run_lobby_turn();
	while (hit != _room_choice_ok_item && hit != _room_choice_cancel_item && !front_end_quit_requested());
	// The room is read from the control, so this must come before the dialog is disposed of.
	int16_t room = lobby_room_choice_answer(dialog, hit);
	dispose_dialog(dialog);
	return room;
}
