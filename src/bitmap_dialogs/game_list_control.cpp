/*
 * Runs two kinds of network game list over one shared ping table, each row holding a complete
 * net_game_description. A game that is added is checked, stored as a row and given its host's ping
 * slot. Idle passes then send requests, the reply callback adds up round trips in the slots, and a
 * later pass writes the averages back into the rows. One list gathers such changes behind a flag
 * and sorts and redraws at intervals, while the other relies on its rows redrawing as they are
 * written. Pinging has to be started before games are added, because starting it empties the slots
 * that adding fills.
 */
#include "bitmap_dialogs/game_list_control.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/map_popup_control.h"
#include "bitmap_dialogs/room_list_control.h"
#include "cseries/assertions.h"
#include "cseries/checked_formatting.h"
#include "cseries/formatting.h"
#include "engine/data/string_definitions.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/shape_rectangles.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/interface.h"
#include "platform/hook_tables.h"

namespace
{
enum
{
	_game_icon_sequence = 0,
	_game_selection_sequence = 1,
	DISABLED_TRANSPARENCY = 0x8000,
	TEXT_SIZE = 256,
	TICKS_PER_MINUTE = 1800,
	NET_GAME_CUSTOM_TYPE = 13,
	VERSION_SHIFT = 18,
	VERSION_MASK = 0x3,
	VERSION_BASE = 2
};

// Texts of 'ingo'.
enum : int16_t
{
	// The values are positions in the string list, so they have to follow its order. An entry
	// without a value continues from the one above it: _text_separator is 12 and
	// _text_in_progress_player is 16.
	_text_milliseconds = 0,
	_text_seconds,
	_text_name,
	_text_net_game_type,
	_text_after_type,
	_text_time_limit_minutes = 7,
	_text_no_time_limit,
	_text_option_2,
	_text_option_100000 = 11,
	_text_separator,
	_text_has_password,
	_text_open_players,
	_text_in_progress_players,
	_text_in_progress_player,
	_text_time_left_minutes = 17,
	_text_time_left_last_minute,
	_text_time_left_unknown = 6,
	_text_restricted_room = 34,
	_text_open_room = 35
};

// The running ping totals of one host, shared by all rows with that address. The average is
// total_round_trip divided by replies, so the two are only ever raised together or cleared
// together.
struct game_ping_slot
{
	// Zero marks a free slot; the searches test it before the address, so a cleared slot can't
	// match a host.
	int32_t used;
	uint32_t host_address;
	int16_t requests_sent;
	int16_t replies;
	// On the clock of the idle passes. A new slot starts at 0, so its first request goes out as
	// soon as that clock is past GAME_PING_INTERVAL.
	uint32_t last_request_time;
	int32_t total_round_trip;
	int32_t total_shown;
};
static_assert(sizeof(game_ping_slot) == 24);

// One instance serves every list in the program: the ping table and the changed flag aren't kept
// per dialog.
struct game_list_globals
{
	game_list_ping_hooks ping;
	game_ping_slot slots[MAXIMUM_GAME_LIST_PING_SLOTS];
	// Either 0 or MAXIMUM_GAME_LIST_PING_SLOTS. It acts as the switch for the service: at 0 no
	// request is sent and replies are ignored.
	int16_t active_slot_count;
	// Set when a row's shown data changed quietly; redraw_pass clears it after sorting and
	// drawing.
	bool changed;
	uint32_t last_redraw_time;
	// The two kinds of list count down on separate clocks. With a shared one, the list that idled
	// first would use up the interval and the other's times would stand still.
	uint32_t last_countdown_time;
	uint32_t last_pref_countdown_time;
};
game_list_globals game_lists = {};

// Lists each hook by name for the hook table registry; a hook added to the struct needs its own
// entry here.
void describe_game_list_ping_hooks(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(visitor, context, "game_list_ping_hooks", game_lists.ping, start_ping);
	DESCRIBE_HOOK_ENTRY(visitor, context, "game_list_ping_hooks", game_lists.ping, stop_ping);
	DESCRIBE_HOOK_ENTRY(visitor, context, "game_list_ping_hooks", game_lists.ping, ping_started);
	DESCRIBE_HOOK_ENTRY(visitor, context, "game_list_ping_hooks", game_lists.ping, send_ping_request);
}
// The variable exists only so that its initialiser registers the table during static
// initialisation, before any hook is installed from main.
[[maybe_unused]] const bool game_list_hooks_described = register_hook_table(describe_game_list_ping_hooks);

// Returns a copy, so a change to the result reaches the list only through write_row. The length is
// checked afterwards because the code here takes every row to be exactly one description.
net_game_description read_row(const dialog_data *dialog, int16_t item, int16_t row)
{
	net_game_description description;
	int16_t length = sizeof(description);
	get_list_row_data(dialog, item, row, &description, &length);
	vassert(length == sizeof(struct net_game_description), "length==sizeof(struct net_game_description)");
	return description;
}

// Replaces the row's data only. Whether the row is enabled and where it sorts are left alone, so a
// caller that changes the flags or a sort key has to see to those too.
void write_row(dialog_data *dialog, int16_t item, int16_t row, const net_game_description &description)
{
	set_list_row_data(dialog, item, row, &description, sizeof(description));
}

bool row_is_enabled(const net_game_description &description)
{
	return !(description.flags & _net_game_cannot_be_joined_flags);
}

// Returns null for a host without a slot, which happens when the table was full as its game was
// added.
game_ping_slot *find_ping_slot(uint32_t host_address)
{
	for (int16_t i = 0; i < USED_GAME_LIST_PING_SLOTS; ++i)
		if (game_lists.slots[i].used && game_lists.slots[i].host_address == host_address) return &game_lists.slots[i];
	return nullptr;
}

// Keeps one slot per host: a second game from the same host finds the first one's slot and adds
// nothing. With all USED_GAME_LIST_PING_SLOTS taken the host is left out silently, and its rows
// are listed but not pinged.
void add_ping_slot(uint32_t host_address)
{
	if (find_ping_slot(host_address)) return;
	for (int16_t i = 0; i < USED_GAME_LIST_PING_SLOTS; ++i)
		if (!game_lists.slots[i].used)
		{
			game_lists.slots[i] = game_ping_slot{};
			game_lists.slots[i].used = 1;
			game_lists.slots[i].host_address = host_address;
			return;
		}
}

// The service's callback. It touches only the slot; ping_pass carries the result to the rows
// later. The sequence number isn't looked at, so a repeated reply counts as another measurement.
void game_ping_reply(void *, uint32_t host, uint16_t, uint32_t milliseconds)
{
	for (int16_t i = 0; i < game_lists.active_slot_count && i < MAXIMUM_GAME_LIST_PING_SLOTS; ++i)
	{
		game_ping_slot &slot = game_lists.slots[i];
		if (!slot.used || slot.host_address != host) continue;
		// Both totals stop at their type's maximum instead of wrapping, which keeps the divisor
		// and the average from turning negative. The sum is formed in 64 bits so that it can't
		// overflow before it is clamped.
		slot.replies = int16_t(std::min<int32_t>(slot.replies + 1, INT16_MAX));
		slot.total_round_trip = int32_t(std::min<int64_t>(int64_t(slot.total_round_trip) + milliseconds, INT32_MAX));
	}
}

// Two values mean "not measured": 0 and UNKNOWN_ROUND_TRIP_TIME. A measured time must therefore
// never be stored as 0.
bool round_trip_known(int32_t time)
{
	return time != 0 && time != UNKNOWN_ROUND_TRIP_TIME;
}

// The game list notes a changed time and sorts on its next redraw pass; the
// list with the lobby's preferences sorts at once for a game that can be
// joined, and its written row redraws it.
void ping_pass(dialog_data *dialog, int16_t item, uint32_t now, bool lobby_member)
{
	for (int16_t row = 0; row < get_list_row_count(dialog, item); ++row)
	{
		net_game_description description = read_row(dialog, item, row);
		game_ping_slot *slot = find_ping_slot(description.host_address);
		if (!slot) continue;
		// The unsigned difference stays right when the clock wraps. Setting the time to now also
		// keeps a second row of the same host from sending again in this pass. After
		// MAXIMUM_GAME_PING_REQUESTS a slot falls silent until it is reset.
		if (slot->requests_sent < MAXIMUM_GAME_PING_REQUESTS && now - slot->last_request_time > GAME_PING_INTERVAL)
		{
			slot->last_request_time = now;
			// Only while the service runs: without it the time stays unknown.
			if (game_lists.active_slot_count > 0 && game_lists.ping.send_ping_request)
				game_lists.ping.send_ping_request(slot->host_address, uint16_t(slot->requests_sent));
			// Counted even when nothing was sent, so the slot's allowance runs down without the
			// service as well. The count before this step is the request's sequence number, 0 to
			// 9.
			slot->requests_sent++;
		}
		if (slot->replies == 0) continue;
		// Each row of the host follows its ping; a reply within the
		// millisecond is a time measured, not one unknown.
		const int32_t average = std::max(1, slot->total_round_trip / slot->replies);
		// Replies of 40, 60 and 50 give 150 / 3 = 50. The row is written only when the average
		// moves, which spares a sort or redraw on each idle pass.
		if (description.round_trip_time != average)
		{
			slot->total_shown = slot->total_round_trip;
			description.round_trip_time = average;
			write_row(dialog, item, row, description);
			if (!lobby_member)
				game_lists.changed = true;
			else if (row_is_enabled(description))
				sort_list(dialog, item);
		}
	}
}

// Joins many small changes into one sort and one draw, so that rows don't jump about with each
// reply. The interval test is "at most 1999", so the work is done from a difference of 2000 on.
void redraw_pass(dialog_data *dialog, int16_t item, uint32_t now)
{
	if (now - game_lists.last_redraw_time <= GAME_LIST_REDRAW_INTERVAL) return;
	// Noted even when nothing changed: a change that comes just afterwards waits for the next
	// interval.
	game_lists.last_redraw_time = now;
	if (!game_lists.changed) return;
	sort_list(dialog, item);
	redraw_dialog_item(dialog, item);
	game_lists.changed = false;
}

// Takes one second off each game in progress whose time is known. A pass lowers a time by one
// however long the gap before it was.
void countdown_pass(dialog_data *dialog, int16_t item, uint32_t now, bool lobby_member)
{
	uint32_t &last_time = lobby_member ? game_lists.last_pref_countdown_time : game_lists.last_countdown_time;
	if (now - last_time <= GAME_LIST_COUNTDOWN_INTERVAL) return;
	for (int16_t row = 0; row < get_list_row_count(dialog, item); ++row)
	{
		net_game_description description = read_row(dialog, item, row);
		// A time_left of -1 means unknown and must stay -1; lowering it would turn it into a real
		// time of 0.
		if (!(description.flags & _net_game_in_progress_flag) || description.time_left == -1) continue;
		const int16_t lowered = int16_t(std::max(0, description.time_left - 1));
		// A game already at 0 stays there and isn't written again, so it causes no further
		// redraws.
		if (lowered == description.time_left) continue;
		description.time_left = lowered;
		write_row(dialog, item, row, description);
		if (!lobby_member) game_lists.changed = true;
	}
	last_time = now;
}

// Gives an empty text when the list can't be loaded or is too short, so drawing goes on without
// the string.
const char *game_text(int16_t index)
{
	const int32_t list = load_string_list(NETWORK_GAME_TEXTS_STRING_LIST);
	if (list == NONE || index >= get_string_list_count(list)) return "";
	return get_string_from_list(list, index);
}

const char *net_game_type_name(int16_t type)
{
	const int32_t list = load_string_list(four_cc("innn"));
	// The type comes from a lobby description, so both ends of the range are checked before it is
	// used as an index.
	if (list == NONE || type < 0 || type >= get_string_list_count(list)) return "";
	return get_string_from_list(list, type);
}

// The list with the lobby's preferences names the game's room's kind before
// the time and leaves out the 0x100000 option.
void draw_game_row(bitmap_definition *destination, const rectangle2d *row_bounds, const rectangle2d *visible,
	const void *data, int16_t length, int16_t font, uint16_t flags, bool lobby_member)
{
	vassert(length == sizeof(struct net_game_description), "length==sizeof(struct net_game_description)");
	net_game_description description;
	// The row arrives as untyped bytes; copying it avoids reading fields through a pointer that
	// may not be aligned for them.
	std::memcpy(&description, data, sizeof(description));
	const int16_t collection = load_dialog_collection(NETWORK_GAME_ICON_COLLECTION_TAG);
	const bool selected = flags & _list_row_selected_flag;
	const uint16_t transparency = (flags & _list_row_enabled_flag) ? 0 : DISABLED_TRANSPARENCY;
	rectangle2d box = *row_bounds;
	if (collection != NONE && selected && collection_sequence_valid(collection, _game_selection_sequence))
		draw_shape_in_rectangle(destination, collection, _game_selection_sequence, int16_t(NONE), 0, &box, visible,
			nullptr, transparency, 0, _shape_align_on_origin_flag, 0);
	const int16_t height = int16_t(row_bounds->bottom - row_bounds->top);
	// The icon gets a square as wide as the row is high. For a row 40 high at left 100 the icon
	// spans 100 to 140, and the text starts at 144.
	rectangle2d icon = {row_bounds->top, row_bounds->left, row_bounds->bottom, int16_t(row_bounds->left + height)};
	if (collection != NONE && collection_sequence_valid(collection, _game_icon_sequence))
		draw_shape_in_rectangle(destination, collection, _game_icon_sequence, int16_t(NONE),
			description.parameters.net_game_type, &icon, visible, nullptr, transparency, 0, _shape_align_on_origin_flag,
			0);
	if (font == NONE) return;
	rgb_color color;
	// Closed wins over selected: a closed game keeps colour 5 even in the selected row.
	get_dialog_color(&color, (description.flags & _net_game_closed_flag) ? 5 : selected ? 7 : 3);
	const int32_t shadow = selected ? 0 : _text_shadow_flag;
	rectangle2d text_area = *row_bounds;
	text_area.left = int16_t(text_area.left + height + 4);
	char text[TEXT_SIZE];
	if (description.parameters.type != 0)
	{
		if (lobby_member)
			format_net_game_pref_round_trip(text, sizeof(text), &description);
		else
			format_net_game_round_trip(text, sizeof(text), &description);
		// Drawn without the pen, so this right-justified text doesn't disturb where the left-hand
		// lines begin.
		draw_text(destination, nullptr, &text_area, visible, font, int16_t(NONE), &color, text,
			_text_right_justified_flag | shadow, transparency);
	}
	// The same pen goes through all the draws below, each continuing where the last one stopped,
	// so their order is the order on screen.
	point2d pen = {2, 2};
	// Two bytes shorter than text, which leaves room for the carriage return added to a full line.
	char line[TEXT_SIZE - 2];
	format_data_text(line, sizeof(line), game_text(_text_name), "s", description.game_name);
	std::snprintf(text, sizeof(text), "%s\r", line);
	draw_text(destination, &pen, &text_area, visible, font, _bold_font_style, &color, text, shadow, transparency);
	if (description.parameters.net_game_type != NET_GAME_CUSTOM_TYPE)
	{
		format_data_text(line, sizeof(line), game_text(_text_net_game_type), "s",
			net_game_type_name(description.parameters.net_game_type));
		draw_text(destination, &pen, &text_area, visible, font, int16_t(NONE), &color, line, shadow, transparency);
		draw_text(destination, &pen, &text_area, visible, font, int16_t(NONE), &color, game_text(_text_after_type),
			shadow, transparency);
	}
	char map_name[NET_GAME_MAP_NAME_SIZE];
	// The name found through the scenario tag comes first; the one sent with the game is used when
	// the lookup fails or gives an empty name.
	if (!find_entry_point_name(description.parameters.scenario_tag, map_name, sizeof(map_name)) || !map_name[0])
		std::snprintf(map_name, sizeof(map_name), "%s", description.map_name);
	format_data_text(line, sizeof(line), game_text(_text_name), "s", map_name);
	std::snprintf(text, sizeof(text), "%s\r", line);
	draw_text(destination, &pen, &text_area, visible, font, _italic_font_style, &color, text, shadow, transparency);
	text[0] = 0;
	// Adds to the end of text and cuts what doesn't fit. Each part is copied at once, which is why
	// line can be reused for the next one.
	auto append = [&text](const char *part)
	{
		const size_t used = std::strlen(text);
		std::snprintf(text + used, sizeof(text) - used, "%s", part);
	};
	if (description.flags & _net_game_has_password_flag) append(game_text(_text_has_password));
	if (description.flags & _net_game_in_progress_flag)
		append(description.player_count > 1 ? format_data_text(line, sizeof(line), game_text(_text_in_progress_players),
												  "d", int(description.player_count))
											: format_data_text(line, sizeof(line), game_text(_text_in_progress_player),
												  "d", int(description.player_count)));
	else
	{
		// The second number is never below the first. With 5 players and a maximum of 8 the row
		// gives 5 and 8; with the full-list flag it gives 5 and 5; with 9 players and a maximum of
		// 8 it gives 9 and 9.
		const int limit = (description.flags & _net_game_full_player_list_flag)
			? description.player_count
			: description.parameters.maximum_players;
		append(format_data_text(line, sizeof(line), game_text(_text_open_players), "dd", int(description.player_count),
			std::max<int>(description.player_count, limit)));
	}
	if (!(description.parameters.option_flags & 0x80))
	{
		append(game_text(_text_separator));
		append(description.parameters.time_limit > TICKS_PER_MINUTE
				? game_text(_text_no_time_limit)
				: format_data_text(line, sizeof(line), game_text(_text_time_limit_minutes), "d",
					  int(description.parameters.time_limit / TICKS_PER_MINUTE)));
		if (description.parameters.option_flags & 0x2)
		{
			append(game_text(_text_separator));
			append(game_text(_text_option_2));
		}
	}
	if (!lobby_member && (description.parameters.option_flags & 0x100000))
	{
		append(game_text(_text_separator));
		append(game_text(_text_option_100000));
	}
	draw_text(destination, &pen, &text_area, visible, font, int16_t(NONE), &color, text, shadow, transparency);
}

void draw_network_game_row(bitmap_definition *destination, const rectangle2d *row_bounds, const rectangle2d *visible,
	const void *data, int16_t length, int16_t font, uint16_t flags)
{
	draw_game_row(destination, row_bounds, visible, data, length, font, flags, false);
}

void draw_network_game_pref_row(bitmap_definition *destination, const rectangle2d *row_bounds,
	const rectangle2d *visible, const void *data, int16_t length, int16_t font, uint16_t flags)
{
	draw_game_row(destination, row_bounds, visible, data, length, font, flags, true);
}

// Runs once the list exists. The draw procedure's signature has no room for the kind of list, so
// the choice is made here between two thin wrappers around draw_game_row.
void initialize_game_list(dialog_data *dialog, int16_t item, bool lobby_member)
{
	set_list_draw_proc(dialog, item, lobby_member ? draw_network_game_pref_row : draw_network_game_row);
	int16_t height = DEFAULT_GAME_LIST_ROW_HEIGHT;
	const int16_t collection = load_dialog_collection(NETWORK_GAME_ICON_COLLECTION_TAG);
	if (collection != NONE && collection_sequence_valid(collection, _game_selection_sequence))
		if (const bitmap_definition *bitmap =
				get_shape_bitmap(collection, _game_selection_sequence, int16_t(NONE), 0, nullptr, nullptr))
			height = bitmap->height;
	set_list_row_height(dialog, item, height);
	set_list_sort_proc(dialog, item, lobby_member ? compare_net_games_without_tie_break : compare_net_games);
	set_list_margins(dialog, item, 2, 2);
	set_list_flag(dialog, item, _list_takes_focus_flag | _list_draws_frame_flag, false);
	set_list_flag(dialog, item, _list_draws_scroll_bar_background_flag | _list_disabled_rows_selectable_flag, true);
	// The lobby's list redraws whenever a row's data changes.
	set_list_flag(dialog, item, _list_data_changes_quietly_flag, !lobby_member);
	(lobby_member ? game_lists.last_pref_countdown_time : game_lists.last_countdown_time) = 0;
}

// The comparison procedure for find_private_list_row. A row or key of unexpected size is no match,
// so the reads below stay inside both buffers.
bool match_game_key(const void *row, const void *key, int16_t row_length, int16_t key_length)
{
	if (row_length != int16_t(sizeof(net_game_description)) || key_length != int16_t(sizeof(int32_t))) return false;
	int32_t row_key, wanted;
	std::memcpy(&row_key, static_cast<const uint8_t *>(row) + offsetof(net_game_description, lobby_game_identifier),
		sizeof(row_key));
	std::memcpy(&wanted, key, sizeof(wanted));
	return row_key == wanted;
}

// Whether another row than `except` is of the host: its ping slot serves it too.
bool host_has_other_row(const dialog_data *dialog, int16_t item, uint32_t host_address, int16_t except)
{
	for (int16_t row = 0; row < get_list_row_count(dialog, item); ++row)
		if (row != except && read_row(dialog, item, row).host_address == host_address) return true;
	return false;
}
} // namespace

void install_game_list_ping_hooks(const game_list_ping_hooks *hooks)
{
	// The struct is copied, so the caller needn't keep it. Null clears all the hooks, and each use
	// in this file tests its hook before calling it.
	game_lists.ping = hooks ? *hooks : game_list_ping_hooks{};
}

// Expects the address with its first byte in the top 8 bits. First bytes 1 to 223 pass; 0 and 224
// to 255 are refused.
bool net_game_address_may_be_pinged(uint32_t address)
{
	const uint32_t first = address >> 24;
	return first != 0 && first < 224;
}

// Changes the description in place, even when the answer is false, so callers hand it their own
// copy. The password is terminated along with the names.
bool check_listed_net_game_description(net_game_description *description)
{
	description->game_name[NET_GAME_NAME_SIZE - 1] = 0;
	description->map_name[NET_GAME_MAP_NAME_SIZE - 1] = 0;
	description->password[NET_GAME_PASSWORD_SIZE - 1] = 0;
	return net_game_address_may_be_pinged(description->host_address);
}

// The numbers are also the sort order, lowest first: 0 open, 1 full, 2 in progress, 3 closed, 4
// closed and in progress. The full flag counts only when neither of the others is set, so a full
// game in progress is 2.
int16_t get_net_game_state(const net_game_description *description)
{
	const uint16_t flags = description->flags;
	if (flags & _net_game_closed_flag) return (flags & _net_game_in_progress_flag) ? 4 : 3;
	if (flags & _net_game_in_progress_flag) return 2;
	return (flags & _net_game_full_player_list_flag) ? 1 : 0;
}

int32_t compare_net_games(const void *a, int16_t length_a, const void *b, int16_t length_b)
{
	const int32_t order = compare_net_games_without_tie_break(a, length_a, b, length_b);
	if (order != 0) return order;
	net_game_description first, second;
	std::memcpy(&first, a, sizeof(first));
	std::memcpy(&second, b, sizeof(second));
	// Two games in progress, both with 300 left and identifiers 7 and 9, order as 7 then 9. The
	// identifiers are compared rather than subtracted, since the difference of two 32-bit values
	// can overflow.
	if (first.lobby_game_identifier != second.lobby_game_identifier)
		return first.lobby_game_identifier < second.lobby_game_identifier ? -1 : 1;
	return 0;
}

int32_t compare_net_games_without_tie_break(const void *a, int16_t length_a, const void *b, int16_t length_b)
{
	vassert(length_a == sizeof(struct net_game_description), "length==sizeof(struct net_game_description)");
	vassert(length_b == sizeof(struct net_game_description), "new_element_length==sizeof(struct net_game_description)");
	net_game_description first, second;
	std::memcpy(&first, a, sizeof(first));
	std::memcpy(&second, b, sizeof(second));
	const int16_t state = get_net_game_state(&first), other_state = get_net_game_state(&second);
	if (state != other_state) return state - other_state;
	// Games in progress sort by the time left, shortest first, and an unknown -1 comes before all
	// real times. For the other states the round trip decides.
	if (state == 2 || state == 4)
	{
		if (first.time_left != second.time_left) return first.time_left - second.time_left;
	}
	else
	{
		const bool known = round_trip_known(first.round_trip_time),
				   other_known = round_trip_known(second.round_trip_time);
		if (!known && !other_known) return -1;
		// A measured game goes ahead of an unmeasured one, whatever its time.
		if (known != other_known) return known ? -1 : 1;
		if (first.round_trip_time != second.round_trip_time)
			return first.round_trip_time < second.round_trip_time ? -1 : 1;
	}
	return 0;
}

// A game in progress shows its time left in place of the round trip. The buffer must hold at least
// one byte, as it is emptied first.
void format_net_game_round_trip(char *text, int32_t size, const net_game_description *description)
{
	text[0] = 0;
	if (description->flags & _net_game_in_progress_flag)
	{
		if (description->time_left == -1)
			std::snprintf(text, size_t(size), "%s", game_text(_text_time_left_unknown));
		else
			format_data_text(text, size_t(size),
				game_text(description->time_left <= 60 ? _text_time_left_last_minute : _text_time_left_minutes), "d",
				description->time_left / 60);
		return;
	}
	const int32_t time = description->round_trip_time;
	if (!round_trip_known(time))
		std::snprintf(text, size_t(size), "--");
	else if (time < 1000)
		format_data_text(text, size_t(size), game_text(_text_milliseconds), "d", time);
	else
		format_data_text(text, size_t(size), game_text(_text_seconds), "f", double(time) / 1000.0);
}

void format_net_game_pref_round_trip(char *text, int32_t size, const net_game_description *description)
{
	char time[TEXT_SIZE];
	format_net_game_round_trip(time, sizeof(time), description);
	// Despite its name, unused_40 is in use: the room's kind is worked out from it. Kind 1 is
	// shown as restricted and every other kind as open.
	const int16_t kind = get_room_list_room_kind(description->parameters.unused_40);
	// A long text is cut to the row's line.
	bounded_sprintf_within(
		text, size_t(size), "%s %s", game_text(kind == 1 ? _text_restricted_room : _text_open_room), time);
}

// New averages are written first, so that a redraw due now already includes them. Times lowered by
// the countdown only set the flag and appear with a later redraw.
void idle_network_game_list(dialog_data *dialog, int16_t item)
{
	const uint32_t now = get_list_control_time();
	ping_pass(dialog, item, now, false);
	redraw_pass(dialog, item, now);
	countdown_pass(dialog, item, now, false);
}

void initialize_network_game_pref_list(dialog_data *dialog, int16_t item)
{
	initialize_game_list(dialog, item, true);
}

// There is no redraw pass here, because this list isn't set to change its data quietly. The caller
// supplies the time, which must come from the same clock as the slots' request times.
void idle_network_game_pref_list_rows(dialog_data *dialog, int16_t item, uint32_t now)
{
	ping_pass(dialog, item, now, true);
	countdown_pass(dialog, item, now, true);
}

namespace
{
void initialize_network_game_list(dialog_data *dialog, int16_t item)
{
	initialize_game_list(dialog, item, false);
}
} // namespace

intptr_t handle_game_list_verb(
	int16_t verb, dialog_data *dialog, int16_t item, void *data, const game_list_procedures *procedures)
{
	switch (verb)
	{
	case _control_verb_initialize:
	{
		const intptr_t result = list_control_handler(verb, dialog, item, data);
		// The list's own handler has to run first, since it creates what the setup works on; if no
		// list came of it, the setup is skipped.
		if (get_list_control_list(dialog, item)) procedures->initialize(dialog, item);
		return result;
	}
	case _control_verb_wants_idle:
	{
		const intptr_t answer = list_control_handler(verb, dialog, item, data);
		// A nonzero answer from the list is passed on unchanged; only a zero becomes 1, so idle
		// calls keep coming for the pings and the countdown.
		return answer ? answer : 1;
	}
	case _control_verb_idle:
	{
		const intptr_t result = list_control_handler(verb, dialog, item, data);
		if (get_list_control_list(dialog, item)) procedures->idle(dialog, item);
		return result;
	}
	default: return list_control_handler(verb, dialog, item, data);
	}
}

intptr_t network_game_list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	if (verb == _control_verb_dispose)
	{
		// The ping service is stopped only when it runs: a list shown without it asks nothing.
		if (game_lists.ping.stop_ping && (!game_lists.ping.ping_started || game_lists.ping.ping_started()))
			game_lists.ping.stop_ping();
		// From here on a late reply finds no active slot and is dropped.
		game_lists.active_slot_count = 0;
		return list_control_handler(verb, dialog, item, data);
	}
	static const game_list_procedures procedures = {initialize_network_game_list, idle_network_game_list};
	return handle_game_list_verb(verb, dialog, item, data, &procedures);
}

bool add_network_game_list_game(dialog_data *dialog, int16_t item, const net_game_description *description)
{
	net_game_description checked = *description;
	if (!check_listed_net_game_description(&checked)) return false;
	// A failed insertion returns before the host takes a slot, so no slot is held for a game that
	// isn't listed.
	if (add_list_row(dialog, item, &checked, sizeof(checked), -1, row_is_enabled(checked)) == NONE) return false;
	add_ping_slot(checked.host_address);
	return true;
}

void update_network_game_list_game(dialog_data *dialog, int16_t item, const net_game_description *description)
{
	net_game_description checked = *description;
	const int16_t row = find_network_game_list_row(dialog, item, checked.lobby_game_identifier);
	if (row == NONE || !check_listed_net_game_description(&checked)) return;
	// The measured time is carried over from the old row; otherwise each lobby update would
	// replace it with whatever the message held.
	checked.round_trip_time = read_row(dialog, item, row).round_trip_time;
	write_row(dialog, item, row, checked);
	// The new flags may open or close the game to joining, and they also decide its place, hence
	// the sort that follows.
	set_list_row_enabled(dialog, item, row, row_is_enabled(checked));
	sort_list(dialog, item);
}

void remove_network_game_list_game(dialog_data *dialog, int16_t item, int32_t game_key)
{
	const int16_t row = find_network_game_list_row(dialog, item, game_key);
	if (row == NONE) return;
	// Read before the row goes, as the address is needed to find the slot. The slot is freed only
	// when no other row uses the host; freeing it earlier would end the pings for that host's
	// remaining games.
	const uint32_t host_address = read_row(dialog, item, row).host_address;
	if (!host_has_other_row(dialog, item, host_address, row))
		if (game_ping_slot *slot = find_ping_slot(host_address)) *slot = game_ping_slot{};
	remove_list_row(dialog, item, row);
}

void select_network_game_list_game(dialog_data *dialog, int16_t item, int32_t game_key)
{
	const int16_t row = find_network_game_list_row(dialog, item, game_key);
	if (row != NONE) select_list_row(dialog, item, row);
}

bool get_selected_net_game_description(const dialog_data *dialog, int16_t item, net_game_description *description)
{
	const int16_t row = get_list_selection(dialog, item);
	if (row == NONE) return false;
	*description = read_row(dialog, item, row);
	return true;
}

// Empties the slots with the rows, so a host listed again starts with fresh totals and its full
// number of requests.
void clear_network_game_list(dialog_data *dialog, int16_t item)
{
	remove_all_list_rows(dialog, item);
	for (int16_t i = 0; i < USED_GAME_LIST_PING_SLOTS; ++i) game_lists.slots[i] = game_ping_slot{};
}

// Returns NONE both without a list and without a match. The row number is set only by a successful
// search, so it isn't read otherwise.
int16_t find_network_game_list_row(const dialog_data *dialog, int16_t item, int32_t game_key)
{
	private_list_data *list = get_list_control_list(dialog, item);
	int16_t row;
	if (!list || !find_private_list_row(&game_key, sizeof(game_key), match_game_key, &row, list)) return NONE;
	return row;
}

bool start_network_game_pinging(void)
{
	// A service already running (for a list shown again) is taken as it is.
	const bool running = game_lists.ping.ping_started && game_lists.ping.ping_started();
	// On failure nothing has been touched yet: the slots and the active count keep their values.
	if (!running && (!game_lists.ping.start_ping || !game_lists.ping.start_ping(game_ping_reply, nullptr)))
		return false;
	// Clears the totals of a running service too. Only add_network_game_list_game fills slots
	// again, so games have to be added after this call to be pinged.
	for (game_ping_slot &slot : game_lists.slots) slot = game_ping_slot{};
	game_lists.active_slot_count = MAXIMUM_GAME_LIST_PING_SLOTS;
	return true;
}
