/*
 * Runs the dialogs that lead a player into a network game: one picks a transport and the player's
 * appearance, one joins or creates a game, and small ones ask for a password or report a failure.
 * The transport dialog hands back a protocol whose module it has started; the join-or-create
 * dialog takes a protocol and searches for games with it. Each keeps its state in a local struct
 * and refreshes its items from that state after the player's actions. Helpers at the end edit
 * tab-separated configuration strings and parse typed addresses. Resource items are tested before
 * use, because a dialog resource may lack some.
 */
#include "vorn_networking/vorn_network_interface.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/color_picker_control.h"
#include "bitmap_dialogs/edittext_control.h"
#include "bitmap_dialogs/icon_popup_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/player_list_control.h"
#include "bitmap_dialogs/static_text_control.h"
#include "bitmap_dialogs/string_list_control.h"
#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "engine/data/string_definitions.h"
#include "engine/errors/error_manager.h"
#include "networking/network_server.h"
#include "networking/uber_networking.h"
#include "platform/platform_time.h"
#include "vorn_networking/net_game_description.h"
#include "vorn_networking/vorn_ten_networking.h"

namespace
{
inline constexpr tag TRANSPORT_BACKGROUND = four_cc("inmg");
inline constexpr tag INTERNET_BACKGROUND = four_cc("intc");
constexpr uint16_t NETWORK_DIALOG_FLAGS = _dialog_is_centered_flag | _dialog_clears_screen_once_flag;

// Items of the transport dialog.
enum : int16_t
{
	// These numbers must match the dialog resource. Items 8 to 10 have to stay consecutive because
	// set_radio_group walks them as one group, and the dialog loop tests 8 to 14 as a range to
	// decide when to refresh.
	_transport_ok_item = 1,
	_transport_cancel_item = 2,
	_transport_player_name_item = 3,
	_transport_team_name_item = 4,
	_transport_coat_item = 5,
	_transport_primary_color_item = 6,
	_transport_secondary_color_item = 7,
	_transport_lobby_item = 8,
	_transport_list_item = 9,
	_transport_ten_item = 10,
	_transport_remember_item = 11,
	_transport_protocols_item = 12,
	_transport_lobby_name_item = 13,
	_transport_lobby_password_item = 14,
	_transport_message_item = 15,
	_transport_send_appearance_item = 16,
	_transport_protocols_label_item = 17,
	_transport_lobby_name_label_item = 18,
	_transport_lobby_password_label_item = 19
};

// Items of the join-or-create dialog ('Inet').
enum : int16_t
{
	_join_ok_item = 1,
	_join_cancel_item = 2,
	_join_game_name_item = 3,
	_join_games_item = 4,
	_join_game_name_label_item = 5,
	_join_password_label_item = 6,
	_join_password_item = 7,
	_join_address_item = 8,
	_join_games_label_item = 9,
	_join_port_item = 11,
	_join_port_label_item = 12,
	_join_create_note_item = 13,
	_join_by_address_item = 16,
	// The two radio buttons must stay neighbours, since set_radio_group is given 17 and 18 as the
	// ends of its range.
	_join_radio_item = 17,
	_create_radio_item = 18
};

enum : int16_t
{
	_message_text_item = 1,
	_message_button_item = 2
};

// The wrappers below go through this test, so a resource without the item turns the call into a
// no-op instead of passing a missing control on.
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

// A string that cannot be loaded comes back empty from get_network_string, so the item is then
// blanked and does not keep its old text.
void set_item_string(dialog_data *dialog, int16_t item, int16_t index)
{
	if (!has_item(dialog, item)) return;
	char text[256];
	get_network_string(index, text, sizeof(text));
	set_static_text(dialog, item, text);
}

void set_button_string(dialog_data *dialog, int16_t item, int16_t index)
{
	if (!has_item(dialog, item)) return;
	char text[256];
	get_network_string(index, text, sizeof(text));
	set_button_text(dialog, item, text);
}

// Leaves a terminated string whatever happens: empty when the item is missing, cut at the last
// byte when the text fills the buffer. The size must be at least 1, because the first and last
// bytes are written without a check.
void get_item_text(dialog_data *dialog, int16_t item, char *text, int32_t size)
{
	text[0] = 0;
	if (has_item(dialog, item)) get_edittext_control_text(dialog, item, text, size);
	text[size - 1] = 0;
}

void set_item_edit_text(dialog_data *dialog, int16_t item, const char *text)
{
	if (has_item(dialog, item)) set_edittext_control_text(dialog, item, text);
}

// A radio group whose resource may leave some of its buttons out.
void set_radio_group(dialog_data *dialog, int16_t first, int16_t chosen, int16_t last)
{
	// Chosen and unchosen buttons are set in the same pass, so exactly one ends up on if the
	// chosen item exists. Every number from first to last is taken as part of the group.
	for (int16_t item = first; item <= last; ++item)
		if (has_item(dialog, item)) set_radio_button_value(dialog, item, item == chosen);
}

// A box the resource leaves out reads as unchecked.
bool checkbox(dialog_data *dialog, int16_t item)
{
	return has_item(dialog, item) && get_checkbox_value(dialog, item);
}

dialog_data *open_network_dialog(tag resource, tag background)
{
	return open_network_set_up_dialog(resource, background, NETWORK_DIALOG_FLAGS);
}

// A row of the transport list: its name, then its code.
struct transport_row
{
	char name[PROTOCOL_NAME_SIZE];
	// Stored in the row itself, so the selected row gives its protocol directly and nothing
	// depends on the order of the list.
	NMType protocol;
};

// A row's name as the list shows it: the row's bytes are copied, and the
// name ends within them whatever they hold.
template <typename row_type, size_t name_size>
void draw_row_name(bitmap_definition *destination, const rectangle2d *row_bounds, const rectangle2d *visible_bounds,
	const void *data, int16_t length, int16_t font, uint16_t row_flags, char (row_type::*name)[name_size])
{
	// The row starts zeroed, so data shorter than the struct leaves the remaining fields zero. A
	// negative length is raised to 0 before the cast, which would otherwise turn it into a huge
	// unsigned size.
	row_type row = {};
	std::memcpy(&row, data, std::min(sizeof(row), size_t(std::max<int16_t>(length, 0))));
	(row.*name)[name_size - 1] = 0;
	draw_list_text_row(destination, row_bounds, visible_bounds, row.*name, font, row_flags);
}

// A dialog from the game data may lack an item, or hold another control there.
bool item_is_control(const dialog_data *dialog, int16_t item, control_handler_proc handler)
{
	// The handler identifies the kind of control. Callers that use kind-specific functions, such
	// as the icon popup and colour picker ones, rely on this test and not just on the item being
	// there.
	const control_data *control = get_dialog_control(dialog, item);
	return control && control->handler == handler && control->extra_data;
}

// Does nothing unless the item is a list control that already has its list, so the draw procedure
// must be set after the dialog is opened.
void draw_list_rows_with(dialog_data *dialog, int16_t item, private_list_draw_proc proc)
{
	if (item_is_control(dialog, item, list_control_handler) && get_list_control_list(dialog, item))
		set_list_draw_proc(dialog, item, proc);
}

void draw_transport_row(bitmap_definition *destination, const rectangle2d *row_bounds,
	const rectangle2d *visible_bounds, const void *data, int16_t length, int16_t font, uint16_t row_flags)
{
	draw_row_name(destination, row_bounds, visible_bounds, data, length, font, row_flags, &transport_row::name);
}

// Returns NONE both when no row is selected and when the row's data is not exactly one
// transport_row long, so a caller sees either a protocol read from a whole row or NONE.
NMType selected_transport(dialog_data *dialog)
{
	int16_t row = get_list_selection(dialog, _transport_protocols_item);
	if (row == NONE) return NMType(NONE);
	transport_row data = {};
	int16_t length = sizeof(data);
	get_list_row_data(dialog, _transport_protocols_item, row, &data, &length);
	return length == sizeof(data) ? data.protocol : NMType(NONE);
}

// Lives on the stack of run_network_transport_dialog for one showing of the dialog. The flags are
// a working copy of the caller's, changed by the loop and by update_transport_dialog.
struct transport_dialog_state
{
	int16_t mode;
	uint16_t flags;
	// Set once an installed protocol passes protocol_is_internet; without one the lobby button is
	// disabled.
	bool lobby_possible;
	// The number of rows put in the transport list. While it is zero the OK button stays disabled
	// in each mode.
	int16_t transport_count;
	uint16_t launch_flags;
};

// Brings the whole dialog in line with state->mode: radio buttons, message, OK button and which
// fields are visible. It also writes to state->flags, so it is more than a redraw. The loop calls
// it again after changes that can affect these items.
void update_transport_dialog(dialog_data *dialog, transport_dialog_state *state)
{
	char name[METASERVER_LOG_IN_NAME_SIZE], password[METASERVER_LOG_IN_PASSWORD_SIZE];
	switch (state->mode)
	{
	case _transport_mode_lobby:
	{
		set_radio_group(dialog, _transport_lobby_item, _transport_lobby_item, _transport_ten_item);
		if (has_item(dialog, _transport_remember_item))
			set_checkbox_value(dialog, _transport_remember_item, state->flags & _remember_metaserver_password_flag);
		if (has_item(dialog, _transport_send_appearance_item))
			set_checkbox_value(dialog, _transport_send_appearance_item, state->flags & _send_changed_appearance_flag);
		set_item_string(dialog, _transport_message_item, _net_lobby_mode_string);
		get_item_text(dialog, _transport_lobby_name_item, name, sizeof(name));
		get_item_text(dialog, _transport_lobby_password_item, password, sizeof(password));
		// There is nothing to remember without a password, so the box can be used only once one is
		// typed.
		enable_item(dialog, _transport_remember_item, password[0] != 0);
		// Both fields must be filled for a full log-in. With a name but no password, for example,
		// the button shows the incomplete text and _no_remembered_user_id_flag is set; typing the
		// password clears the flag again.
		bool both = name[0] && password[0];
		set_button_string(dialog, _transport_ok_item, both ? _net_log_in_string : _net_log_in_incomplete_string);
		if (both)
			state->flags &= uint16_t(~_no_remembered_user_id_flag);
		else
			state->flags |= _no_remembered_user_id_flag;
		// OK stays enabled even with an incomplete log-in; only the button's text and the flag
		// tell the two cases apart.
		enable_item(dialog, _transport_ok_item, true);
		break;
	}
	case _transport_mode_list:
	{
		set_radio_group(dialog, _transport_lobby_item, _transport_list_item, _transport_ten_item);
		bool rows = get_list_row_count(dialog, _transport_protocols_item) > 0;
		if (rows)
		{
			// With rows but no selection this is NONE; the value is used only inside the test for
			// a selected row below.
			NMType protocol = selected_transport(dialog);
			int16_t row = get_list_selection(dialog, _transport_protocols_item);
			if (row != NONE)
			{
				transport_row data = {};
				int16_t length = sizeof(data);
				get_list_row_data(dialog, _transport_protocols_item, row, &data, &length);
				char format[256], text[320];
				// The string serves as a printf format and must take a number and then a name, in
				// that order. For a protocol with code 'Modm' the number is 2.
				get_network_string(_net_transport_players_string, format, sizeof(format));
				bounded_sprintf_within(text, sizeof(text), format, int(get_protocol_player_limit(protocol)), data.name);
				if (has_item(dialog, _transport_message_item)) set_static_text(dialog, _transport_message_item, text);
			}
			else
				set_item_string(dialog, _transport_message_item, _net_transport_missing_string);
		}
		else
			set_item_string(dialog, _transport_message_item, _net_no_transport_string);
		set_button_string(dialog, _transport_ok_item, _net_continue_string);
		enable_item(dialog, _transport_ok_item, rows);
		break;
	}
	default:
		set_radio_group(dialog, _transport_lobby_item, _transport_ten_item, _transport_ten_item);
		set_button_string(dialog, _transport_ok_item, _net_continue_string);
		enable_item(dialog, _transport_ok_item, true);
		set_item_string(dialog, _transport_message_item, _net_ten_mode_string);
		break;
	}
	// The log-in fields and the transport list replace each other: lobby mode shows the first,
	// list mode the second, and the remaining mode neither.
	bool lobby = state->mode == _transport_mode_lobby;
	for (int16_t item :
		{_transport_lobby_name_label_item, _transport_lobby_name_item, _transport_lobby_password_label_item,
			_transport_lobby_password_item, _transport_send_appearance_item, _transport_remember_item})
		show_item(dialog, item, lobby);
	show_item(dialog, _transport_protocols_item, state->mode == _transport_mode_list);
	show_item(dialog, _transport_protocols_label_item, state->mode == _transport_mode_list);
	// This comes last because the branches above may have enabled OK; with no transport installed
	// the dialog can only be cancelled.
	if (state->transport_count == 0) enable_item(dialog, _transport_ok_item, false);
}

// The coat picker shows the coats in the player's primary colour.
void colour_coats(dialog_data *dialog, const player_appearance_data *appearance)
{
	if (item_is_control(dialog, _transport_coat_item, icon_popup_control_handler))
		set_icon_popup_icons(dialog, _transport_coat_item, &appearance->primary_color, 1);
}

// The coat and the two colours, where the dialog has their controls.
void show_appearance(dialog_data *dialog, const player_appearance_data *appearance)
{
	if (item_is_control(dialog, _transport_coat_item, icon_popup_control_handler))
	{
		const int16_t coats = load_dialog_collection(PLAYER_LIST_COLLECTION_TAG);
		// Game data without the coats leaves the popup bare: its load error
		// is not the player's to see.
		if (coats == NONE)
			clear_error();
		else
		{
			set_icon_popup_shape(
				dialog, _transport_coat_item, coats, _player_list_icon_sequence, int16_t(NONE), appearance->icon_frame);
			// Open, the popup shows every coat: as many rows as its columns need.
			const int16_t columns = std::max<int16_t>(get_icon_popup_data(dialog, _transport_coat_item)->columns, 1);
			const int16_t count = get_icon_popup_icon_count(dialog, _transport_coat_item);
			// The division rounds up: 10 coats in 4 columns give (10 + 3) / 4 = 3 rows, the last
			// one partly filled.
			set_icon_popup_rows(dialog, _transport_coat_item, int16_t((count + columns - 1) / columns));
		}
		colour_coats(dialog, appearance);
	}
	if (item_is_control(dialog, _transport_primary_color_item, color_picker_control_handler))
		set_color_picker_color(dialog, _transport_primary_color_item, &appearance->primary_color);
	if (item_is_control(dialog, _transport_secondary_color_item, color_picker_control_handler))
		set_color_picker_color(dialog, _transport_secondary_color_item, &appearance->secondary_color);
}

// Fields whose control is missing or of another kind keep the value they came with, except the
// team name, which is then set empty. The appearance passed in must therefore already hold usable
// values.
void read_appearance(dialog_data *dialog, player_appearance_data *appearance)
{
	char text[PLAYER_NAME_LENGTH];
	get_item_text(dialog, _transport_player_name_item, text, sizeof(text));
	// An empty player name is ignored and the earlier one kept, while an empty team name is
	// accepted.
	if (text[0]) bounded_sprintf(appearance->name, "%s", text);
	get_item_text(dialog, _transport_team_name_item, text, sizeof(text));
	bounded_sprintf(appearance->team_name, "%s", text);
	if (item_is_control(dialog, _transport_coat_item, icon_popup_control_handler))
	{
		const int16_t coat = get_icon_popup_selection(dialog, _transport_coat_item);
		// With no coat selected the earlier icon frame stays.
		if (coat != NONE) appearance->icon_frame = coat;
	}
	if (item_is_control(dialog, _transport_primary_color_item, color_picker_control_handler))
		get_color_picker_color(dialog, _transport_primary_color_item, &appearance->primary_color);
	if (item_is_control(dialog, _transport_secondary_color_item, color_picker_control_handler))
		get_color_picker_color(dialog, _transport_secondary_color_item, &appearance->secondary_color);
}

// Join-or-create state, shared with the enumeration callback.
struct join_dialog_state
{
	// Borrowed from run_join_or_create_dialog, which opens and disposes it; the enumeration must
	// be over before that happens, because the callback uses it.
	dialog_data *dialog;
	NMType protocol;
	// Owned by this state from start_enumeration to end_enumeration, and null outside that span or
	// when the configuration could not be made.
	PConfigRef enumeration;
	// The default configuration string, made once before the dialog's loop and used again for each
	// new enumeration.
	char configuration[NETWORK_CONFIGURATION_STRING_SIZE];
};

struct found_game_row
{
	// The enumeration's own number for the game. Rows are matched by it and not by name, since two
	// games may have the same name, and it is what ProtocolChooseEnumeratedGame is given.
	int32_t identifier;
	char name[NET_GAME_NAME_SIZE];
};

void draw_found_game_row(bitmap_definition *destination, const rectangle2d *row_bounds,
	const rectangle2d *visible_bounds, const void *data, int16_t length, int16_t font, uint16_t row_flags)
{
	draw_row_name(destination, row_bounds, visible_bounds, data, length, font, row_flags, &found_game_row::name);
}

// False when the resource has no create button, so such a dialog can only join.
bool creating(dialog_data *dialog)
{
	return has_item(dialog, _create_radio_item) && get_radio_button_value(dialog, _create_radio_item);
}

// The single rule for whether OK may act; it sets the button's state and is asked again when OK is
// hit. Creating needs a valid game name. Joining needs a selected game, or the address box checked
// and an address that parses.
bool join_or_create_allowed(dialog_data *dialog)
{
	if (creating(dialog))
	{
		char name[NET_GAME_NAME_SIZE];
		get_item_text(dialog, _join_game_name_item, name, sizeof(name));
		return net_game_name_is_valid(name);
	}
	if (get_list_selection(dialog, _join_games_item) != NONE) return true;
	if (checkbox(dialog, _join_by_address_item))
	{
		char address[NETWORK_ADDRESS_TEXT_SIZE];
		get_item_text(dialog, _join_address_item, address, sizeof(address));
		uint32_t host = 0;
		uint16_t port = 0;
		// Only the verdict matters here. The host and port are dropped, and join_selected_game
		// parses the text again.
		return parse_network_address(address, &host, &port);
	}
	return false;
}

// Keeps the list of found games in step with the enumeration's events. The context is the
// join_dialog_state given to ProtocolStartEnumeration, so that state must outlive the enumeration.
void network_interface_enumeration_callback(void *context, int32_t event, const enumeration_item *item)
{
	join_dialog_state *state = static_cast<join_dialog_state *>(context);
	dialog_data *dialog = state->dialog;
	int16_t selected = get_list_selection(dialog, _join_games_item);
	// The selection is remembered by identifier before the list changes, because adding or
	// removing rows can shift the row numbers.
	int32_t selected_identifier = NONE;
	if (selected != NONE)
	{
		found_game_row row = {};
		int16_t length = sizeof(row);
		get_list_row_data(dialog, _join_games_item, selected, &row, &length);
		selected_identifier = row.identifier;
	}
	switch (event)
	{
	case kNMEnumAdd:
	{
		if (!item) break;
		found_game_row row = {};
		row.identifier = item->id;
		bounded_sprintf(row.name, "%s", item->name ? item->name : "");
		add_list_row(dialog, _join_games_item, &row, sizeof(row), 0, true);
		break;
	}
	case kNMEnumDelete:
		// Runs from the last row to the first: removing row 3 moves row 4 to 3, but the rows still
		// to be visited, 2 to 0, keep their numbers. A null item ends the loop before it begins.
		for (int16_t i = get_list_row_count(dialog, _join_games_item) - 1; item && i >= 0; --i)
		{
			found_game_row row = {};
			int16_t length = sizeof(row);
			get_list_row_data(dialog, _join_games_item, i, &row, &length);
			if (row.identifier == item->id) remove_list_row(dialog, _join_games_item, i);
		}
		break;
	case kNMEnumClear: remove_all_list_rows(dialog, _join_games_item); break;
	default: break;
	}
	// Selects the remembered game again wherever its row is now. If it was deleted, or the list
	// was cleared, no identifier matches and nothing is selected here.
	for (int16_t i = 0; selected_identifier != NONE && i < get_list_row_count(dialog, _join_games_item); ++i)
	{
		found_game_row row = {};
		int16_t length = sizeof(row);
		get_list_row_data(dialog, _join_games_item, i, &row, &length);
		if (row.identifier == selected_identifier) select_list_row(dialog, _join_games_item, i);
	}
	// The selected game may just have gone, or another may have taken its place, so OK is judged
	// anew.
	enable_item(dialog, _join_ok_item, join_or_create_allowed(dialog));
}

// Empties the list and starts a new search. The enumeration pointer is overwritten here, so an
// earlier search must first go through end_enumeration or its configuration would be lost.
void start_enumeration(join_dialog_state *state, const char *game_name)
{
	remove_all_list_rows(state->dialog, _join_games_item);
	state->enumeration = nullptr;
	OSErr error = ProtocolCreateConfig(
		state->protocol, VORN_GAME_ID, game_name, nullptr, 0, state->configuration, &state->enumeration);
	if (error != kNMNoError)
	{
		log_message(SOURCE_MODULE, __LINE__, "Err %d on ProtocolCreateConfig!", int(error));
		state->enumeration = nullptr;
		return;
	}
	// If starting fails, the configuration stays in the state and end_enumeration still disposes
	// of it.
	error = ProtocolStartEnumeration(state->enumeration, network_interface_enumeration_callback, state, true);
	if (error != kNMNoError) log_message(SOURCE_MODULE, __LINE__, "Err: %d", int(error));
}

void end_enumeration(join_dialog_state *state)
{
	// Lets the caller end the search without knowing whether start_enumeration managed to make a
	// configuration.
	if (!state->enumeration) return;
	// The search is ended before its configuration is disposed of, since it runs on that
	// configuration. The pointer is cleared last, so a second call does nothing.
	ProtocolEndEnumeration(state->enumeration);
	OSErr error = ProtocolDisposeConfig(state->enumeration);
	if (error != kNMNoError) log_message(SOURCE_MODULE, __LINE__, "Err %d on Disposeconfig!", int(error));
	state->enumeration = nullptr;
}

// Keeps the items in step with joining or creating.
void update_join_items(dialog_data *dialog)
{
	// One of the two modes must be on; neither is a programming error and halts. set_radio_group
	// has to run before this function, both at the start and after a click.
	bool create = creating(dialog);
	if (!create && !(has_item(dialog, _join_radio_item) && get_radio_button_value(dialog, _join_radio_item)))
		vhalt("not joining or creating game?");
	for (int16_t item : {_join_game_name_label_item, _join_game_name_item, _join_password_label_item,
			 _join_password_item, _join_port_label_item, _join_create_note_item, _join_port_item})
		show_item(dialog, item, create);
	show_item(dialog, _join_by_address_item, !create);
	show_item(dialog, _join_games_label_item, !create);
	// The address edit appears only while joining with the address box checked, and the list of
	// found games is disabled in that same case, so the two ways of choosing a game do not
	// compete.
	show_item(dialog, _join_address_item, !create && checkbox(dialog, _join_by_address_item));
	enable_item(dialog, _join_games_item, !create && !checkbox(dialog, _join_by_address_item));
	// Choosing to create clears the address box, so a player who goes back to joining starts from
	// the list again.
	if (create && has_item(dialog, _join_by_address_item)) set_checkbox_value(dialog, _join_by_address_item, false);
	// This follows the checkbox change above, because the rule reads that box.
	enable_item(dialog, _join_ok_item, join_or_create_allowed(dialog));
}

// Makes a configuration, starts the server with it and then joins the new game as a player. True
// only when both steps succeed; otherwise the player has been shown an error and the
// join-or-create dialog goes on.
bool create_game(join_dialog_state *state, network_game *game, const char *player_name, char *game_name,
	char *game_password, const void *player_data, int32_t data_size)
{
	dialog_data *dialog = state->dialog;
	// Read into the caller's buffers, so what was typed is there for the caller after a success.
	get_item_text(dialog, _join_password_item, game_password, NET_GAME_PASSWORD_SIZE);
	get_item_text(dialog, _join_game_name_item, game_name, NET_GAME_NAME_SIZE);
	// The port typed (the usual one when none is).
	char port_text[16];
	get_item_text(dialog, _join_port_item, port_text, sizeof(port_text));
	long typed = std::strtol(port_text, nullptr, 10);
	// An empty or non-numeric text gives 0 from strtol and 70000 is above 65535, so all of these
	// fall back to the default port; 4000 is used as typed.
	uint16_t port = typed > 0 && typed <= 65535 ? uint16_t(typed) : uint16_t(DEFAULT_NET_GAME_PORT);
	PConfigRef config = create_network_protocol_config(state->protocol, game_name, 0, port);
	if (!config)
	{
		show_network_error(_net_configuration_failed_string, "");
		return false;
	}
	char reason[FAILURE_REASON_SIZE] = {};
	bool created = start_network_server(game, config, game_password, reason);
	// The join is tried only when the server started. Both steps write to the same reason buffer,
	// so it describes the step that failed.
	bool joined =
		created && join_network_game(game, nullptr, player_name, game_password, player_data, data_size, reason, true);
	// A server failure is put into a message of its own, while a join failure shows its reason
	// alone.
	if (!created)
		show_network_error(_net_server_create_failed_string, reason);
	else if (!joined)
		show_network_error(NONE, reason);
	// The server keeps what it needs of the configuration.
	ProtocolDisposeConfig(config);
	clear_error();
	return joined;
}

bool ask_game_password(char *password);

// Gets a configuration either from the typed address or from the selected row, then tries to join.
// The password is asked for only if the game refuses a first try without one.
bool join_selected_game(join_dialog_state *state, network_game *game, const char *player_name, char *game_password,
	const void *player_data, int32_t data_size)
{
	dialog_data *dialog = state->dialog;
	PConfigRef config = nullptr;
	// True when the configuration was made here and must be disposed of here. The enumeration's
	// own configuration belongs to the state and is left for end_enumeration.
	bool own = false;
	if (checkbox(dialog, _join_by_address_item))
	{
		char address[NETWORK_ADDRESS_TEXT_SIZE];
		get_item_text(dialog, _join_address_item, address, sizeof(address));
		uint32_t host = 0;
		// Without ":port" the port edit's value (the usual port) is used.
		char port_text[16];
		get_item_text(dialog, _join_port_item, port_text, sizeof(port_text));
		long typed = std::strtol(port_text, nullptr, 10);
		uint16_t port = typed > 0 && typed <= 65535 ? uint16_t(typed) : uint16_t(DEFAULT_NET_GAME_PORT);
		if (parse_network_address(address, &host, &port))
		{
			config = create_network_protocol_config(state->protocol, "", host, port);
			own = true;
		}
	}
	else if (state->enumeration)
	{
		int16_t row = get_list_selection(dialog, _join_games_item);
		if (row != NONE)
		{
			found_game_row found = {};
			int16_t length = sizeof(found);
			get_list_row_data(dialog, _join_games_item, row, &found, &length);
			// The enumeration has to be told which game is meant before its configuration can be
			// used to join it.
			if (ProtocolChooseEnumeratedGame(state->enumeration, found.identifier) == kNMNoError)
				config = state->enumeration;
		}
	}
	if (!config)
	{
		log_message(SOURCE_MODULE, __LINE__, "nothing selected and join game was hit!");
		return false;
	}
	char reason[FAILURE_REASON_SIZE] = {};
	// Cleared so that a game without a password does not leave an old one in the caller's buffer.
	game_password[0] = 0;
	bool joined = join_network_game(game, config, player_name, "", player_data, data_size, reason, false);
	bool declined = false;
	// The refusal is recognised by its text, so this branch works only while the reason is the
	// very string that get_network_message gives for message 9.
	if (!joined && std::strcmp(reason, get_network_message(game, 9)) == 0)
	{
		// The game asks for a password.
		if (ask_game_password(game_password))
			joined = join_network_game(game, config, player_name, game_password, player_data, data_size, reason, false);
		else
			declined = true;
	}
	// A player who backed out of the password dialog has chosen not to join, so no error is shown.
	if (!joined && !declined) show_network_error(NONE, reason);
	if (own) ProtocolDisposeConfig(config);
	clear_error();
	return joined;
}

// The lobby's password dialog, used here for a LAN game's password.
bool ask_game_password(char *password)
{
	enum : int16_t
	{
		_password_ok_item = 1,
		_password_cancel_item = 2,
		_password_text_item = 4
	};
	// Emptied first, so a cancelled dialog or one that cannot be opened leaves no password behind.
	password[0] = 0;
	dialog_data *dialog = open_network_dialog(four_cc("gapd"), NETWORK_MESSAGE_BACKGROUND);
	if (!dialog) return false;
	set_dialog_default_item(dialog, _password_ok_item);
	set_dialog_cancel_item(dialog, _password_cancel_item);
	if (has_item(dialog, _password_text_item)) set_dialog_focus_item(dialog, _password_text_item);
	int16_t hit;
	// The wait is counted from here, and the limit matters only when a run returns without a hit.
	uint32_t start = platform_tick_count();
	do
	{
		hit = run_modal_dialog();
		// Without a main loop a modal run returns at once: never wait forever.
		if (hit == NONE && platform_tick_count() - start > 600000) hit = _password_cancel_item;
	} while (hit != _password_ok_item && hit != _password_cancel_item);
	bool given = hit == _password_ok_item;
	if (given) get_item_text(dialog, _password_text_item, password, NET_GAME_PASSWORD_SIZE);
	dispose_dialog(dialog);
	// OK with an empty field counts as declining, because the game has already refused an empty
	// password.
	return given && password[0];
}
} // namespace

// Returns an open dialog that the caller must dispose of, or null. The errors of loading are
// cleared on each path, so a caller learns of a failure only from the null.
dialog_data *open_network_set_up_dialog(tag resource, tag background, uint16_t creation_flags)
{
	dialog_data *dialog = new_dialog(resource, nullptr, nullptr, 0, creation_flags);
	if (!dialog)
	{
		clear_error();
		return nullptr;
	}
	if (!get_dialog_controls(dialog))
	{
		// A resource that is missing or damaged gives no controls: no dialog.
		dispose_dialog(dialog);
		clear_error();
		return nullptr;
	}
	int16_t collection = load_dialog_collection(background);
	clear_error();
	// The background is optional: without its collection the dialog is still returned, just
	// without a picture.
	if (collection != NONE) set_dialog_background(dialog, collection, 0);
	return dialog;
}

// The text is empty for a negative index, when the string lists are not ready, or when the list or
// the string is missing, so callers can use the buffer without a result to check. The size must be
// at least 1.
void get_network_string(int16_t index, char *text, int32_t size)
{
	text[0] = 0;
	if (index < 0 || !string_lists_are_ready()) return;
	int32_t list = load_string_list(NETWORK_STRING_LIST);
	if (list == NONE)
	{
		clear_error();
		return;
	}
	// Copied through "%s", so percent signs in a string survive for callers that use it as a
	// format afterwards.
	if (const char *found = get_string_from_list(list, index)) bounded_sprintf_within(text, size, "%s", found);
}

// Codes are compared exactly, so each accepted spelling is listed; another mix of capitals would
// not match.
bool protocol_is_internet(NMType protocol)
{
	return protocol == four_cc("INET") || protocol == four_cc("Inet") || protocol == four_cc("inet");
}

// Two codes are limited to 2 players and any other code gets the general maximum.
int16_t get_protocol_player_limit(NMType protocol)
{
	return protocol == four_cc("Modm") || protocol == four_cc("Serl") ? 2 : MAXIMUM_PLAYERS_PER_NET_GAME;
}

// Fills the dialog from the caller's values, loops until OK or cancel, then writes the choices
// back. True means that *protocol is set and its module has been started. The flags are written
// back after a cancel too, unlike the other values.
bool run_network_transport_dialog(player_appearance_data *appearance, NMType *protocol, uint16_t *flags,
	char lobby_name[METASERVER_LOG_IN_NAME_SIZE], char lobby_password[METASERVER_LOG_IN_PASSWORD_SIZE])
{
	vassert(flags, "flags");
	dialog_data *dialog = open_network_dialog(NETWORK_TRANSPORT_DIALOG, TRANSPORT_BACKGROUND);
	if (!dialog) return false;
	transport_dialog_state state = {};
	state.flags = *flags;
	// The appearance as it came in, kept to detect the player's first real change.
	const player_appearance_data given = *appearance;
	set_item_edit_text(dialog, _transport_player_name_item, appearance->name);
	set_item_edit_text(dialog, _transport_team_name_item, appearance->team_name);
	show_appearance(dialog, appearance);
	// The installed transports, by name.
	draw_list_rows_with(dialog, _transport_protocols_item, draw_transport_row);
	char name[64];
	NMType type = 0;
	int16_t selected = NONE;
	// Indices are tried from 0 until get_network_protocol finds no more.
	for (int16_t index = 0; get_network_protocol(index, name, &type); ++index)
	{
		transport_row row = {};
		bounded_sprintf(row.name, "%s", name);
		row.protocol = type;
		int16_t added = add_list_row(dialog, _transport_protocols_item, &row, sizeof(row), 0, true);
		// The first row is the fallback and a row with the caller's protocol replaces it. With
		// rows A, B, C and B wanted, the selection goes from A to B and C leaves it alone.
		if (type == *protocol || selected == NONE) selected = added;
		if (protocol_is_internet(type)) state.lobby_possible = true;
		state.transport_count += 1;
	}
	clear_error();
	if (selected != NONE) select_list_row(dialog, _transport_protocols_item, selected);
	// Without an internet protocol the lobby cannot be used, so the dialog must not open in lobby
	// mode. Together with the disabled button this keeps the protocol_set assertion at OK true.
	if (!state.lobby_possible) state.flags &= uint16_t(~_use_metaserver_flag);
	enable_item(dialog, _transport_lobby_item, state.lobby_possible);
	show_item(dialog, _transport_ten_item, ten_is_offered());
	set_item_edit_text(dialog, _transport_lobby_name_item, lobby_name);
	// The stored password is filled in only when the player had asked for it to be remembered.
	if (state.flags & _remember_metaserver_password_flag)
		set_item_edit_text(dialog, _transport_lobby_password_item, lobby_password);
	if (state.transport_count == 0)
	{
		set_item_string(dialog, _transport_message_item, _net_no_transport_string);
		enable_item(dialog, _transport_ok_item, false);
	}
	set_dialog_default_item(dialog, _transport_ok_item);
	set_dialog_cancel_item(dialog, _transport_cancel_item);
	// The cursor goes to the first field still to be filled: the name, or the password when a name
	// is already there.
	if ((state.flags & _use_metaserver_flag) && state.transport_count)
		set_dialog_focus_item(dialog, lobby_name[0] ? _transport_lobby_password_item : _transport_lobby_name_item);
	state.mode = state.flags & _use_metaserver_flag ? _transport_mode_lobby : _transport_mode_list;
	update_transport_dialog(dialog, &state);
	int16_t hit = NONE;
	bool appearance_changed = false;
	char shown_name[METASERVER_LOG_IN_NAME_SIZE];
	// Read back from the control and not taken from lobby_name, so a difference between the two is
	// not mistaken for typing in the first turn.
	get_item_text(dialog, _transport_lobby_name_item, shown_name, sizeof(shown_name));
	for (;;)
	{
		hit = run_modal_dialog();
		if (hit == _transport_ok_item || hit == _transport_cancel_item) break;
		// Typing reports no item: the name is watched for a change.
		char typed[METASERVER_LOG_IN_NAME_SIZE];
		get_item_text(dialog, _transport_lobby_name_item, typed, sizeof(typed));
		if (std::strcmp(typed, shown_name) != 0)
		{
			bounded_sprintf(shown_name, "%s", typed);
			// Only a turn without a hit is turned into a name change; a real hit on another item
			// is still handled as itself.
			if (hit == NONE) hit = _transport_lobby_name_item;
		}
		switch (hit)
		{
		case _transport_lobby_item:
			state.mode = _transport_mode_lobby;
			state.flags |= _use_metaserver_flag;
			break;
		case _transport_remember_item:
			if (checkbox(dialog, _transport_remember_item))
				state.flags |= _remember_metaserver_password_flag;
			else
				state.flags &= uint16_t(~_remember_metaserver_password_flag);
			break;
		case _transport_list_item:
		case _transport_ten_item:
			state.flags &= uint16_t(~_use_metaserver_flag);
			state.mode = hit == _transport_list_item ? _transport_mode_list : _transport_mode_ten;
			break;
		case _transport_lobby_name_item:
			// Another name: a remembered password is not that name's.
			if (state.flags & _remember_metaserver_password_flag)
			{
				// Both the flag and the text go, and the refresh after the switch then unchecks
				// the box.
				state.flags &= uint16_t(~_remember_metaserver_password_flag);
				set_item_edit_text(dialog, _transport_lobby_password_item, "");
			}
			break;
		case _transport_send_appearance_item:
			if (checkbox(dialog, _transport_send_appearance_item))
				state.flags |= _send_changed_appearance_flag;
			else
				state.flags &= uint16_t(~_send_changed_appearance_flag);
			break;
		case _transport_player_name_item:
		case _transport_team_name_item:
		case _transport_coat_item:
		case _transport_primary_color_item:
		case _transport_secondary_color_item:
		{
			// Read into a copy, so *appearance stays untouched until OK and a cancel loses the
			// changes.
			player_appearance_data read = *appearance;
			read_appearance(dialog, &read);
			colour_coats(dialog, &read);
			// The first difference from the given appearance checks the send box, once. If the
			// player then unchecks it, later changes do not check it again.
			if (!appearance_changed && std::memcmp(&read, &given, sizeof(read)) != 0)
			{
				appearance_changed = true;
				state.flags |= _send_changed_appearance_flag;
				if (has_item(dialog, _transport_send_appearance_item))
					set_checkbox_value(dialog, _transport_send_appearance_item, true);
			}
			break;
		}
		default: break;
		}
		// Turns without a hit are included because typing reports no item: this is how the
		// button's text and the remember box follow the password as it is typed.
		if ((hit >= _transport_lobby_item && hit <= _transport_lobby_password_item) ||
			hit == _transport_send_appearance_item || hit == NONE)
			update_transport_dialog(dialog, &state);
	}
	bool accepted = hit == _transport_ok_item;
	// Appearance, log-in and protocol are written only from here on, after OK; a cancel skips all
	// of it.
	if (accepted)
	{
		read_appearance(dialog, appearance);
		get_item_text(dialog, _transport_lobby_name_item, lobby_name, METASERVER_LOG_IN_NAME_SIZE);
		get_item_text(dialog, _transport_lobby_password_item, lobby_password, METASERVER_LOG_IN_PASSWORD_SIZE);
		// The box has the last word, overriding what the loop put in the flag.
		if (checkbox(dialog, _transport_send_appearance_item))
			state.flags |= _send_changed_appearance_flag;
		else
			state.flags &= uint16_t(~_send_changed_appearance_flag);
		switch (state.mode)
		{
		case _transport_mode_list:
			*protocol = selected_transport(dialog);
			// List mode allows OK only when there are rows, and a row was selected when the list
			// was filled, so a missing selection here is an error in the program.
			vassert(*protocol != NMType(NONE), "(*protocol) != NONE");
			ProtocolStartupModule(*protocol);
			break;
		case _transport_mode_lobby:
		{
			vassert(state.flags & _use_metaserver_flag, "local_flags & _use_metaserver_flag");
			bool protocol_set = false;
			// The lobby needs no choice of transport: the first installed internet protocol is
			// taken and the search stops there.
			for (int16_t index = 0; !protocol_set && get_network_protocol(index, name, &type); ++index)
				if (protocol_is_internet(type))
				{
					*protocol = type;
					protocol_set = true;
				}
			vassert(protocol_set, "protocol_set");
			ProtocolStartupModule(*protocol);
			break;
		}
		default:
			// The arena program sets the game up and starts this program for
			// it; this copy ends there. When it cannot be started the player
			// is back where the set-up began.
			launch_ten();
			accepted = false;
			break;
		}
		clear_error();
	}
	dispose_dialog(dialog);
	*flags = state.flags;
	return accepted;
}

// Returns true once the player has joined a game, their own or another's, and false on cancel or
// when the dialog cannot open. A failed try is reported and the dialog continues.
bool run_join_or_create_dialog(NMType protocol, network_game *game, const char *player_name, char *game_name,
	char *game_password, const char *, const void *player_data, int32_t data_size)
{
	join_dialog_state state = {};
	state.protocol = protocol;
	state.dialog = open_network_dialog(JOIN_OR_CREATE_DIALOG, INTERNET_BACKGROUND);
	dialog_data *dialog = state.dialog;
	if (!dialog)
	{
		log_message(SOURCE_MODULE, __LINE__, "Didn't get configure dialog!");
		return false;
	}
	// The dialog starts out joining; this must precede the first update_join_items, which halts
	// when neither button is on.
	set_radio_group(dialog, _join_radio_item, _join_radio_item, _create_radio_item);
	// The games found, by name.
	draw_list_rows_with(dialog, _join_games_item, draw_found_game_row);
	set_item_edit_text(dialog, _join_address_item, "");
	set_item_edit_text(dialog, _join_game_name_item, game_name);
	set_item_edit_text(dialog, _join_password_item, game_password);
	char port_text[16];
	bounded_sprintf(port_text, "%d", int(DEFAULT_NET_GAME_PORT));
	set_item_edit_text(dialog, _join_port_item, port_text);
	if (has_item(dialog, _join_by_address_item)) set_checkbox_value(dialog, _join_by_address_item, false);
	set_dialog_default_item(dialog, _join_ok_item);
	set_dialog_cancel_item(dialog, _join_cancel_item);
	if (!get_default_config_string(protocol, game_name, state.configuration, sizeof(state.configuration)))
		state.configuration[0] = 0;
	bool done = false, cancelled = false;
	// Each pass covers one search for games. A failed join or creation leaves the inner loop, ends
	// that search and begins a new one with an empty list, while the typed fields stay as they
	// are.
	while (!done && !cancelled)
	{
		start_enumeration(&state, game_name);
		// Done after the list was emptied, so OK does not stay enabled for a game that is no
		// longer listed.
		update_join_items(dialog);
		for (;;)
		{
			int16_t hit = run_modal_dialog();
			if (hit == _join_radio_item || hit == _create_radio_item)
				set_radio_group(dialog, _join_radio_item, hit, _create_radio_item);
			if (hit == _join_address_item && has_item(dialog, _join_by_address_item))
			{
				// Typing an address means joining by it.
				set_checkbox_value(dialog, _join_by_address_item, true);
			}
			// Runs after the buttons and the address box were changed above, so the test of OK
			// that follows sees the current state.
			update_join_items(dialog);
			// OK hit while the fields do not allow it is ignored and the dialog goes on.
			if (hit == _join_ok_item && join_or_create_allowed(dialog))
			{
				if (creating(dialog))
					done = create_game(&state, game, player_name, game_name, game_password, player_data, data_size);
				else
					done = join_selected_game(&state, game, player_name, game_password, player_data, data_size);
				break;
			}
			if (hit == _join_cancel_item)
			{
				cancelled = true;
				ProtocolShutdownModule(protocol);
				break;
			}
			// Polled on each turn of the dialog. Without a configuration there is no search, but
			// creating a game or joining by address still works.
			if (state.enumeration)
			{
				OSErr error = ProtocolPollEnumeration(state.enumeration);
				if (error != kNMNoError) log_message(SOURCE_MODULE, __LINE__, "Err: %d", int(error));
			}
			network_idle(game);
		}
		// Reached after success, failure and cancel alike. It must come before the next
		// start_enumeration, and before the dialog that the callback draws on is disposed of.
		end_enumeration(&state);
		clear_error();
	}
	dispose_dialog(dialog);
	return done;
}

// True when networking can be used, and the reason is then left untouched. Otherwise the code from
// networking_available picks the text, and the reason is empty if no text can be loaded.
bool check_networking_available(char *reason, int32_t size)
{
	int16_t code = 0;
	if (networking_available(&code)) return true;
	reason[0] = 0;
	if (string_lists_are_ready())
	{
		int32_t list = load_string_list(NETWORK_UNAVAILABLE_STRING_LIST);
		if (list != NONE)
			if (const char *found = get_string_from_list(list, code)) bounded_sprintf_within(reason, size, "%s", found);
	}
	clear_error();
	return false;
}

void show_network_message_dialog(const char *text, const char *button_text)
{
	dialog_data *dialog = open_network_dialog(NETWORK_MESSAGE_DIALOG, NETWORK_MESSAGE_BACKGROUND);
	// Logged before the dialog is checked, so the message is recorded even when it cannot be
	// shown.
	log_message(SOURCE_MODULE, __LINE__, "network: %s", text);
	if (!dialog) return;
	if (has_item(dialog, _message_text_item)) set_static_text(dialog, _message_text_item, text);
	if (has_item(dialog, _message_button_item)) set_button_text(dialog, _message_button_item, button_text);
	set_dialog_default_item(dialog, _message_button_item);
	uint32_t start = platform_tick_count();
	for (;;)
	{
		int16_t hit = run_modal_dialog();
		if (hit == _message_button_item) break;
		// Without a main loop a modal run returns at once: never wait forever.
		if (hit == NONE && platform_tick_count() - start > 600000) break;
	}
	dispose_dialog(dialog);
}

// With NONE as the index the detail is the whole message; otherwise it is put into the indexed
// string, which must be a format taking one string.
void show_network_error(int16_t text_index, const char *detail)
{
	char format[256], text[512], button[64];
	if (text_index == NONE)
		bounded_sprintf(text, "%s", detail);
	else
	{
		get_network_string(text_index, format, sizeof(format));
		// When the string is missing the format becomes "%s", so the detail is still shown by
		// itself.
		if (!format[0]) bounded_sprintf(format, "%s", "%s");
		bounded_sprintf(text, format, detail);
	}
	get_network_string(_net_continue_string, button, sizeof(button));
	show_network_message_dialog(text, button);
}

// Replaces the value of an existing key in a tab-separated string and leaves the other entries and
// their order alone. With key IPport and value 4000, "A=1<tab>IPport=5<tab>B=2" becomes
// "A=1<tab>IPport=4000<tab>B=2". A key that is not there is not added.
void set_config_string_value(char *string, int32_t size, const char *key, const char *value)
{
	// Built apart from the original, because a longer value would overwrite entries not yet read.
	std::string result;
	const char *entry = string;
	bool any = false;
	while (*entry)
	{
		const char *end = std::strchr(entry, '\t');
		std::string text = end ? std::string(entry, size_t(end - entry)) : std::string(entry);
		if (match_config_key(text.c_str(), key))
		{
			text = std::string(key) + "=" + value;
			any = true;
		}
		result += text;
		if (end) result += '\t';
		// Steps over the tab, or to the terminator after the last entry, which ends the loop.
		entry = end ? end + 1 : entry + std::strlen(entry);
	}
	if (!any) return;
	if (int32_t(result.size()) >= size) return; // it would not fit: the string stays as it was
	std::memcpy(string, result.c_str(), result.size() + 1);
}

// Returns a pointer to the value within the entry, or null when the entry does not begin with the
// key: "IPport=25" with key IPport gives "25". An empty value still gives a non-null pointer, so
// the result also works as a yes or no.
const char *match_config_key(const char *entry, const char *key)
{
	size_t length = std::strlen(key);
	if (std::strncmp(entry, key, length) != 0) return nullptr;
	return entry[length] == '=' ? entry + length + 1 : entry + length;
}

// Drops an entry together with the tab after it: "A=1<tab>ATName=x<tab>B=2" becomes "A=1<tab>B=2".
void remove_config_key(char *string, const char *key)
{
	std::string result;
	const char *entry = string;
	while (*entry)
	{
		const char *end = std::strchr(entry, '\t');
		std::string text = end ? std::string(entry, size_t(end - entry)) : std::string(entry);
		if (!match_config_key(text.c_str(), key))
		{
			result += text;
			if (end) result += '\t';
		}
		entry = end ? end + 1 : entry + std::strlen(entry);
	}
	// Needs no size, since the result is never longer than the string it replaces.
	std::memcpy(string, result.c_str(), result.size() + 1);
}

// Makes a temporary configuration only to read its string, disposes of it, and adjusts the string
// for two protocols. The size must be at least 1.
bool get_default_config_string(NMType protocol, const char *game_name, char *out, int32_t size)
{
	out[0] = 0;
	PConfigRef config = nullptr;
	OSErr error = ProtocolCreateConfig(protocol, VORN_GAME_ID, game_name, nullptr, 0, nullptr, &config);
	if (error != kNMNoError || !config)
	{
		log_message(SOURCE_MODULE, __LINE__, "Err %d on ProtocolCreateConfig!", int(error));
		return false;
	}
	// The protocol call takes a 16-bit length, so a larger buffer is reported as INT16_MAX.
	int16_t length = int16_t(size > INT16_MAX ? INT16_MAX : size);
	error = ProtocolGetConfigString(config, out, &length);
	if (error != kNMNoError)
	{
		log_message(SOURCE_MODULE, __LINE__, "Err %d on ProtocolGetConfigString!", int(error));
		out[0] = 0;
	}
	// The string must be terminated before the edits below, which search it for tabs and its end.
	out[size - 1] = 0;
	if (protocol == four_cc("Atlk")) remove_config_key(out, "ATName");
	if (protocol == four_cc("Inet"))
	{
		char port[16];
		bounded_sprintf(port, "%d", int(DEFAULT_NET_GAME_PORT));
		set_config_string_value(out, size, "IPport", port);
	}
	error = ProtocolDisposeConfig(config);
	if (error != kNMNoError) log_message(SOURCE_MODULE, __LINE__, "Err %d on Disposeconfig!", int(error));
	return error == kNMNoError;
}

bool parse_network_address(const char *text, uint32_t *address, uint16_t *port)
{
	char host[NETWORK_ADDRESS_TEXT_SIZE];
	// A copy, because leading spaces are removed from it and the colon is overwritten to end the
	// host part.
	bounded_sprintf(host, "%s", text);
	while (host[0] == ' ') std::memmove(host, host + 1, std::strlen(host));
	if (char *colon = std::strchr(host, ':'))
	{
		*colon = 0;
		const char *digits = colon + 1;
		if (!*digits) return false;
		// Only digits may follow the colon, which shuts out signs and spaces that strtol would
		// accept. The cast is needed because isdigit is undefined for negative char values.
		for (const char *c = digits; *c; ++c)
			if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
		long value = std::strtol(digits, nullptr, 10);
		// Port 0 is refused, and so is a number too long for a long, which strtol returns as the
		// largest long.
		if (value <= 0 || value > 65535) return false;
		*port = uint16_t(value);
	}
	// Four numbers 0..255 with dots between them.
	uint32_t value = 0;
	const char *c = host;
	for (int part = 0; part < 4; ++part)
	{
		// A dot is required before the second, third and fourth numbers and is skipped by the same
		// test.
		if (part > 0 && *c++ != '.') return false;
		// Each number needs at least one digit, so "10..0.5" fails here.
		if (!std::isdigit(static_cast<unsigned char>(*c))) return false;
		uint32_t number = 0;
		for (int digits = 0; std::isdigit(static_cast<unsigned char>(*c)); ++digits, ++c)
		{
			// A fourth digit is refused before it is added, so the number cannot pass 999 and
			// cannot overflow; 256 to 999 are caught below.
			if (digits == 3) return false;
			number = number * 10 + uint32_t(*c - '0');
		}
		if (number > 255) return false;
		// The first number ends up in the highest byte: 10, 0, 0, 5 build 10, then 2560, 655360
		// and 167772165.
		value = value << 8 | number;
	}
	// Anything after the fourth number, such as a fifth part or a trailing space, makes the
	// address invalid.
	if (*c) return false;
	*address = value;
	return true;
}
