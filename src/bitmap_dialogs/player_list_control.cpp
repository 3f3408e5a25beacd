/*
 * Keeps the rows of the player lists and draws them. The list control stores rows as plain bytes,
 * so an edit finds a row by player id, takes a copy, changes it and writes it back. Changes that
 * can affect the order then go through order_player_list, which gives the rows new sort keys and
 * has the list sort itself by them. A captain has two rows with the same player id, told apart by
 * the team flag, and both must be kept in step. The lobby hooks and the two request times are
 * shared by all lists of the program.
 */
#include "bitmap_dialogs/player_list_control.h"

#include <algorithm>
#include <cstring>

#include "bitmap_dialogs/list_control.h"
#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/shape_file.h"
#include "engine/graphics/shape_rectangles.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/interface.h"
#include "platform/hook_tables.h"

namespace
{
// Pixels within a row. The 21 pixel row is 2 above the box, 17 of box and 2 below. The band (2 +
// 188) and the name box (26 + 164) both end at 190, so their right edges line up.
constexpr int16_t ROW_INSET = 2, BOX_HEIGHT = 17, ICON_WIDTH = 22, BAND_WIDTH = 188;
constexpr int16_t NAME_LEFT = 26, NAME_WIDTH = 164, MEMBER_INDENT = 10, BADGE_INSET = 2;
// An order's icon sits left of the badge, centred in the row.
constexpr int16_t ORDER_ICON_INSET = 16;
constexpr uint16_t ENABLED_FILL = 0x4000, DISABLED_FILL = 0xC000, DISABLED_SHAPE = 0x8000;
constexpr int32_t ROW_TEXT_FLAGS = _text_vertically_centered_flag | _text_shadow_flag;
constexpr char WATERMARK_TEXT[] = "CORVEL   CORVEL   CORVEL   CORVEL   CORVEL   CORVEL";
const point2d watermark_offsets[] = {{0, -3}, {20, 7}, {0, 17}};
const rgb_color white = {65535, 65535, 65535, 0};

// One instance serves every dialog. Two open buddy lists therefore share one request time and
// together ask no more often than a single one would.
struct player_list_globals
{
	// Null until the lobby installs its hooks, so each use tests the pointer first.
	player_list_lobby_hooks lobby;
	// The last request of each idling type, by the list controls' clock.
	uint32_t last_buddy_request;
	uint32_t last_order_request;
};
player_list_globals player_lists = {};

void describe_player_list_lobby_hooks(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(visitor, context, "player_list_lobby_hooks", player_lists.lobby, request_buddy_list);
	DESCRIBE_HOOK_ENTRY(visitor, context, "player_list_lobby_hooks", player_lists.lobby, request_order_list);
	DESCRIBE_HOOK_ENTRY(visitor, context, "player_list_lobby_hooks", player_lists.lobby, get_player_buddy_state);
	DESCRIBE_HOOK_ENTRY(visitor, context, "player_list_lobby_hooks", player_lists.lobby, get_order_icon);
}
// The variable exists only for its initialiser, which registers the table during static
// initialisation.
[[maybe_unused]] const bool player_list_hooks_described = register_hook_table(describe_player_list_lobby_hooks);

// A team is named by its captain's player identifier, so a captain is a player whose captain is
// himself.
bool is_captain(const new_player_data &player)
{
	return player.captain_identifier == player.player_identifier;
}

// Returns a copy: a change reaches the list only through write_row. The length goes in as the room
// available and comes back as the row's size, so the assertion catches a row of another kind.
player_list_data read_row(const dialog_data *dialog, int16_t item, int16_t row)
{
	player_list_data data;
	int16_t length = sizeof(data);
	get_list_row_data(dialog, item, row, &data, &length);
	vassert(length == sizeof(struct player_list_data), "length == sizeof(struct player_list_data)");
	return data;
}

void write_row(dialog_data *dialog, int16_t item, int16_t row, const player_list_data &data)
{
	set_list_row_data(dialog, item, row, &data, sizeof(data));
}

// The player's row (or its team row); NONE when there is none.
int16_t find_player_row(const dialog_data *dialog, int16_t item, int32_t player_id, bool team_row)
{
	const int16_t count = get_list_row_count(dialog, item);
	for (int16_t row = 0; row < count; ++row)
	{
		const player_list_data data = read_row(dialog, item, row);
		// A captain's player row and team row carry the same id, so the flag must match as well.
		if (data.player_id == player_id && ((data.row_flags & _player_row_team_flag) != 0) == team_row) return row;
	}
	return NONE;
}

// The team row holds the captain's whole record. Its captain identifier is thus the captain's own,
// which order_player_list looks up, and drawing takes the band's colour and team name from it.
void add_team_row(dialog_data *dialog, int16_t item, const new_player_data &player, int32_t player_id)
{
	player_list_data row = {};
	row.player = player;
	row.player_id = player_id;
	row.row_flags = _player_row_enabled_flag | _player_row_team_flag;
	add_list_row(dialog, item, &row, sizeof(row), -1, true);
}

int16_t find_entry(const new_player_data *entries, int16_t count, int32_t player_identifier)
{
	for (int16_t k = 0; k < count; ++k)
		if (entries[k].player_identifier == player_identifier) return k;
	return NONE;
}

// Team rows just above their captains, members in team order, rows that are
// not enabled below every enabled one.
void order_player_list(dialog_data *dialog, int16_t item)
{
	const int16_t row_count = get_list_row_count(dialog, item);
	// At least one entry is requested, so an empty list does not ask for a block of zero bytes.
	auto *entries = static_cast<new_player_data *>(
		new_checked_pointer_here(int32_t(sizeof(new_player_data)) * std::max<int16_t>(row_count, 1)));
	// Without the scratch array the rows keep the keys and places they have; the edit that led
	// here still stands.
	if (!entries)
	{
		log_message(__FILE_NAME__, __LINE__, "Out of memory sorting player list");
		return;
	}
	int16_t player_count = 0;
	for (int16_t row = 0; row < row_count; ++row)
	{
		const player_list_data data = read_row(dialog, item, row);
		// Only player rows are sorted, so each player counts once. Team rows get their place from
		// their captain's entry below.
		if (!(data.row_flags & _player_row_team_flag)) entries[player_count++] = data.player;
	}
	sort_players_by_team(entries, player_count, false);
	for (int16_t row = 0; row < row_count; ++row)
	{
		player_list_data data = read_row(dialog, item, row);
		const bool team = data.row_flags & _player_row_team_flag;
		// A team row is found through its captain, so the captain's player row must be in the list
		// whenever this runs.
		const int16_t k =
			find_entry(entries, player_count, team ? data.player.captain_identifier : data.player.player_identifier);
		vassert(k != NONE, "compare_index != player_count");
		// The sort works on copies. The flags its entries hold afterwards go back to the row,
		// where draw_player_row reads the one for a missing captain.
		if (!team) data.player.flags = entries[k].flags;
		// Steps of ten leave room for the team row just before its captain: the captain at place 3
		// gets 30 and his team row 29. A player at place 3 who is not enabled gets 6030, behind
		// enabled rows as long as there are fewer than 600 players.
		int32_t key = int32_t(k) * 10 - (team ? 1 : 0);
		if (!(data.row_flags & _player_row_enabled_flag)) key += PLAYER_LIST_DISABLED_ORDER_OFFSET;
		// The key is stored in 16 bits; clamping keeps a very large one last instead of letting it
		// wrap to a negative value and jump to the top.
		data.order_key = int16_t(std::min<int32_t>(key, INT16_MAX));
		write_row(dialog, item, row, data);
	}
	dispose_checked_pointer_here(entries);
	// Sorting waits until all keys are written, since the comparison reads nothing but the stored
	// rows.
	sort_list(dialog, item);
}

// Compares the stored keys, so it gives a useful order only after order_player_list has set them.
// A team row with 29 against its captain with 30 gives -1. Equal keys fall back to the names,
// which are terminated in the local copies because the string comparison needs an end.
int32_t compare_player_list_rows(const void *a, int16_t length_a, const void *b, int16_t length_b)
{
	vassert(length_b == sizeof(player_list_data), "length==sizeof(struct player_list_data)");
	vassert(length_a == sizeof(player_list_data), "new_element_length==sizeof(struct player_list_data)");
	player_list_data row_a, row_b;
	std::memcpy(&row_a, a, sizeof(row_a));
	std::memcpy(&row_b, b, sizeof(row_b));
	if (row_a.order_key != row_b.order_key) return int32_t(row_a.order_key) - int32_t(row_b.order_key);
	terminate_player_names(&row_a.player.appearance);
	terminate_player_names(&row_b.player.appearance);
	return compare_strings_ignoring_case(row_a.player.appearance.name, row_b.player.appearance.name);
}

// The row height, the drawing and the comparison belong together: the boxes are laid out for this
// height, and both procedures expect rows of player_list_data.
void initialize_player_list(dialog_data *dialog, int16_t item)
{
	set_list_draw_proc(dialog, item, draw_player_list_row);
	set_list_row_height(dialog, item, PLAYER_LIST_ROW_HEIGHT);
	set_list_sort_proc(dialog, item, compare_player_list_rows);
	set_list_margins(dialog, item, 2, 2);
	set_list_flag(dialog, item, _list_takes_focus_flag | _list_draws_frame_flag, false);
	set_list_flag(dialog, item, _list_draws_scroll_bar_background_flag | _list_disabled_rows_selectable_flag, true);
}

intptr_t handle_player_list_verb(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	const intptr_t result = list_control_handler(verb, dialog, item, data);
	// The list's own handler has already run for this verb, so these settings are applied over
	// what it did. With no list there is nothing to set up.
	if (verb == _control_verb_initialize && get_list_control_list(dialog, item)) initialize_player_list(dialog, item);
	return result;
}

// The buddy and order lists: after the list's own idle, a fresh list once a minute.
intptr_t handle_requesting_player_list_verb(
	int16_t verb, dialog_data *dialog, int16_t item, void *data, uint32_t *last_request, void (*request)(void))
{
	// Answered here without asking the list control, because the minute timer below depends on
	// receiving idle verbs.
	if (verb == _control_verb_wants_idle) return 1;
	const intptr_t result = handle_player_list_verb(verb, dialog, item, data);
	if (verb != _control_verb_idle) return result;
	const uint32_t now = get_list_control_time();
	// Unsigned subtraction stays right when the clock wraps: from 4294960000 to 52705 is 60001
	// milliseconds, which is enough for a request. Exactly 60000 is not.
	if (now - *last_request > PLAYER_LIST_REQUEST_INTERVAL)
	{
		// The time is taken even when no hook is installed, so the next try comes a full interval
		// later and not on the next idle.
		if (request) request();
		*last_request = now;
	}
	return result;
}

// Other frame numbers pass through unchanged. The special one becomes frames times views less one:
// 5 frames in 2 views give frame 9. An absent or empty sequence gives 0.
int16_t badge_frame(int16_t collection, int16_t frame)
{
	if (frame != PLAYER_LIST_LAST_BADGE_FRAME) return frame;
	const sequence_data *sequence = get_collection_sequence(collection, _player_list_badge_sequence);
	if (!sequence) return 0;
	return int16_t(std::max(0, sequence->frames_per_view * sequence->number_of_views - 1));
}

void draw_shape(bitmap_definition *destination, int16_t collection, int16_t sequence, int16_t frame,
	const rectangle2d &box, const rectangle2d *clip, const rgb_color *colors, uint16_t mode, uint32_t flags,
	int16_t margin = 0)
{
	// A missing collection or sequence skips just this shape, so callers need not test for it and
	// the rest of the row is still drawn.
	if (collection == NONE || !collection_sequence_valid(collection, sequence)) return;
	// The drawing call takes a pointer to a rectangle it could change, so it gets a copy and the
	// caller's box stays as it was for the next shape.
	rectangle2d placed = box;
	draw_shape_in_rectangle(
		destination, collection, sequence, int16_t(NONE), frame, &placed, clip, colors, mode, 0, flags, margin);
}

// Left is counted from the row's left edge; the vertical place is the same for all boxes. For a
// row at top 100 and left 10, the name box (26, 164) is top 102, left 36, bottom 119, right 200.
rectangle2d box_at(const rectangle2d *row, int16_t left, int16_t width)
{
	const int16_t x = int16_t(row->left + left), y = int16_t(row->top + ROW_INSET);
	return {y, x, int16_t(y + BOX_HEIGHT), int16_t(x + width)};
}

void draw_team_row(bitmap_definition *destination, const rectangle2d *row_bounds, const rectangle2d *clip,
	player_list_data &row, uint16_t fill_mode, uint16_t text_mode)
{
	const rectangle2d band = box_at(row_bounds, ROW_INSET, BAND_WIDTH);
	fill_rectangle(destination, &row.player.appearance.primary_color, &band, clip, fill_mode,
		get_dialog_transparency_table(fill_mode));
	// The band's text uses the interface's font, not the list's. Until the interface definition is
	// loaded the band is drawn without text.
	const int16_t font = interface_definition_loaded() ? get_interface_font(0) : int16_t(NONE);
	if (font != NONE)
		draw_text(destination, nullptr, &band, clip, font, 0, &white, row.player.appearance.team_name, ROW_TEXT_FLAGS,
			text_mode);
}

void draw_player_row(bitmap_definition *destination, const rectangle2d *row_bounds, const rectangle2d *clip,
	player_list_data &row, int16_t font, int16_t collection, uint16_t shape_mode, uint16_t fill_mode)
{
	const player_appearance_data &appearance = row.player.appearance;
	const rgb_color colors[2] = {appearance.primary_color, appearance.secondary_color};
	const rectangle2d icon = box_at(row_bounds, ROW_INSET, ICON_WIDTH);
	rectangle2d name = box_at(row_bounds, NAME_LEFT, NAME_WIDTH);
	draw_shape(destination, collection, _player_list_icon_sequence, appearance.icon_frame, icon, clip, colors,
		shape_mode, _shape_align_on_origin_flag);
	// A captain counts as a member of his own team, so he is indented under the team row like the
	// others. A player whose captain is missing is drawn as one without a team: full width and in
	// the primary colour.
	const bool member = row.player.captain_identifier != NONE && !(row.player.flags & _new_player_captain_missing_flag);
	// Only the left edge moves, from 26 to 36, so the order icon and badge at the right stay in
	// line across all rows.
	if (member) name.left = int16_t(name.left + MEMBER_INDENT);
	fill_rectangle(destination, member ? &appearance.secondary_color : &appearance.primary_color, &name, clip,
		fill_mode, get_dialog_transparency_table(fill_mode));
	// Drawn after the fill and before the name, so that the name lies on top.
	if ((row.player.flags & _new_player_draws_watermark_flag) && font != NONE)
		for (const point2d &offset : watermark_offsets)
		{
			rectangle2d moved = name;
			offset_rectangle2d(&moved, offset.x, offset.y);
			// The text moves but the clip does not: it is the unmoved name box cut to the visible
			// part, which keeps the shifted copies out of the icon and the neighbouring rows.
			rectangle2d shown;
			if (intersect_rectangle2d(&name, clip, &shown))
				draw_text(
					destination, nullptr, &moved, &shown, font, int16_t(NONE), &white, WATERMARK_TEXT, 0, fill_mode);
		}
	// Shares the box of the player's icon and is drawn over it. Player id 0 gets frame 0 whatever
	// his status is; others get frame 1 when their status is not zero, and otherwise nothing.
	if (!(row.row_flags & _player_row_no_status_icon_flag) &&
		(row.player.status != 0 || (row.row_flags & _player_row_id_zero_flag)))
		draw_shape(destination, collection, _player_list_status_sequence,
			(row.row_flags & _player_row_id_zero_flag) ? 0 : 1, icon, clip, colors, shape_mode,
			_shape_align_on_origin_flag);
	if (font != NONE)
		draw_text(destination, nullptr, &name, clip, font, int16_t(NONE), &white, appearance.name, ROW_TEXT_FLAGS,
			shape_mode);
	// Filled in by the hook and read only after it returned true; the tests before it end the
	// condition early. An entry value of 0 means no order.
	int16_t order_collection, order_frame;
	if ((row.row_flags & _player_row_order_flag) && row.player.entry_value != 0 && player_lists.lobby.get_order_icon &&
		player_lists.lobby.get_order_icon(row.player.entry_value, &order_collection, &order_frame))
		draw_shape(destination, order_collection, 0, order_frame, name, clip, nullptr, shape_mode,
			_shape_align_right_flag, ORDER_ICON_INSET);
	// The second appearance field is the badge frame in a player list.
	if (appearance.sort_order != NONE && collection != NONE)
		draw_shape(destination, collection, _player_list_badge_sequence, badge_frame(collection, appearance.sort_order),
			name, clip, nullptr, shape_mode, _shape_align_on_origin_flag | _shape_align_right_flag, BADGE_INSET);
}
} // namespace

void install_player_list_lobby_hooks(const player_list_lobby_hooks *hooks)
{
	// The table is copied, so the caller's need not outlive the call. Null clears all hooks, and
	// the lists then go on without requests, buddy states and order icons.
	player_lists.lobby = hooks ? *hooks : player_list_lobby_hooks{};
}

intptr_t player_list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	return handle_player_list_verb(verb, dialog, item, data);
}

intptr_t player_list_buddy_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	// The hook is read again for each verb, so one installed while the dialog is open takes effect
	// at the next request.
	return handle_requesting_player_list_verb(
		verb, dialog, item, data, &player_lists.last_buddy_request, player_lists.lobby.request_buddy_list);
}

intptr_t player_list_order_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	return handle_requesting_player_list_verb(
		verb, dialog, item, data, &player_lists.last_order_request, player_lists.lobby.request_order_list);
}

bool add_player_list_player(
	dialog_data *dialog, int16_t item, const new_player_data *player, int32_t player_id, int32_t value, bool enabled)
{
	// The record comes from the network: one that names another player is refused.
	if (player->player_identifier != player_id) return false;
	// Keeps one player row per id. Adding a player again starts from a fresh row, so his marked,
	// order and icon flags are lost; update_player_list_player keeps them.
	remove_player_list_player(dialog, item, player_id);
	player_list_data row = {};
	row.player = *player;
	terminate_player_names(&row.player.appearance);
	row.player_id = player_id;
	row.value = value;
	// Enabled is recorded twice: this flag decides the order, while the list's own flag, set
	// through add_list_row, decides how the row is drawn. Adding a disabled row also clears the
	// selection.
	if (enabled)
		row.row_flags |= _player_row_enabled_flag;
	else
		deselect_all_list_rows(dialog, item);
	if (player_id == 0) row.row_flags |= _player_row_id_zero_flag;
	if (add_list_row(dialog, item, &row, sizeof(row), -1, enabled) == NONE) return false;
	if (is_captain(row.player)) add_team_row(dialog, item, row.player, player_id);
	order_player_list(dialog, item);
	return true;
}

bool update_player_list_player(dialog_data *dialog, int16_t item, const new_player_data *player, int32_t player_id)
{
	const int16_t row_index = find_player_row(dialog, item, player_id, false);
	if (row_index == NONE || player->player_identifier != player_id) return false;
	player_list_data row = read_row(dialog, item, row_index);
	row.player = *player;
	terminate_player_names(&row.player.appearance);
	// Only this flag is worked out again. The others, such as enabled and marked, belong to the
	// row and outlast a new record.
	row.row_flags &= uint16_t(~_player_row_id_zero_flag);
	if (player_id == 0) row.row_flags |= _player_row_id_zero_flag;
	write_row(dialog, item, row_index, row);
	const int16_t team_index = find_player_row(dialog, item, player_id, true);
	// The team row follows the captaincy. A player who is still captain has it refreshed, one who
	// no longer is loses it, and one who has just become captain gets a new one. In the remaining
	// case there is none and none is needed.
	if (team_index != NONE && is_captain(row.player))
	{
		player_list_data team = read_row(dialog, item, team_index);
		team.player = row.player;
		write_row(dialog, item, team_index, team);
	}
	else if (team_index != NONE)
	{
		remove_list_row(dialog, item, team_index);
	}
	else if (is_captain(row.player))
	{
		add_team_row(dialog, item, row.player, player_id);
	}
	order_player_list(dialog, item);
	return true;
}

int16_t remove_player_list_player(dialog_data *dialog, int16_t item, int32_t player_id)
{
	const int16_t row = find_player_row(dialog, item, player_id, false);
	if (row == NONE) return NONE;
	remove_list_row(dialog, item, row);
	// Looked up only now, because removing the first row can shift the indexes. Both rows must be
	// gone before the reordering, where a team row without its captain would fail the assertion.
	const int16_t team = find_player_row(dialog, item, player_id, true);
	if (team != NONE) remove_list_row(dialog, item, team);
	order_player_list(dialog, item);
	return 0;
}

bool set_player_appearance_by_id(
	dialog_data *dialog, int16_t item, const player_appearance_data *appearance, int32_t player_id)
{
	const int16_t row_index = find_player_row(dialog, item, player_id, false);
	if (row_index == NONE) return false;
	player_list_data row = read_row(dialog, item, row_index);
	row.player.appearance = *appearance;
	terminate_player_names(&row.player.appearance);
	write_row(dialog, item, row_index, row);
	// Names decide between equal keys, so a new appearance can change the order.
	order_player_list(dialog, item);
	return true;
}

bool get_player_appearance_by_id(
	const dialog_data *dialog, int16_t item, int32_t player_id, player_appearance_data *appearance)
{
	new_player_data player;
	if (!get_player_list_player_data(dialog, item, player_id, &player)) return false;
	*appearance = player.appearance;
	return true;
}

// Leaves the output untouched when it returns false. The player row is read, not the team row.
bool get_player_list_player_data(const dialog_data *dialog, int16_t item, int32_t player_id, new_player_data *player)
{
	const int16_t row = find_player_row(dialog, item, player_id, false);
	if (row == NONE) return false;
	*player = read_row(dialog, item, row).player;
	return true;
}

bool player_list_has_player(const dialog_data *dialog, int16_t item, int32_t player_id)
{
	return find_player_row(dialog, item, player_id, false) != NONE;
}

int16_t select_player_list_player(dialog_data *dialog, int16_t item, int32_t player_id)
{
	const int16_t row = find_player_row(dialog, item, player_id, false);
	if (row == NONE) return NONE;
	select_list_row(dialog, item, row);
	return 0;
}

// A selected team row gives its captain's id, because both rows store the same one.
int32_t get_selected_player_list_id(const dialog_data *dialog, int16_t item)
{
	const int16_t row = get_list_selection(dialog, item);
	return row == NONE ? NONE : read_row(dialog, item, row).player_id;
}

int32_t get_player_list_row_id(const dialog_data *dialog, int16_t item, int16_t row)
{
	return read_row(dialog, item, row).player_id;
}

// Answers only for team rows; for a player row it returns false and leaves the output alone. The
// team is the low 16 bits of the captain's identifier, so 0x00020005 gives 5.
bool get_player_list_row_team(const dialog_data *dialog, int16_t item, int16_t row, int16_t *team)
{
	const player_list_data data = read_row(dialog, item, row);
	if (!(data.row_flags & _player_row_team_flag)) return false;
	*team = int16_t(data.player.captain_identifier & 0xFFFF);
	return true;
}

bool player_list_player_is_marked(const dialog_data *dialog, int16_t item, int32_t player_id)
{
	const int16_t row = find_player_row(dialog, item, player_id, false);
	return row != NONE && (read_row(dialog, item, row).row_flags & _player_row_marked_flag);
}

// The mark has no part in the sort key, so the list is not reordered.
int16_t set_player_list_player_marked(dialog_data *dialog, int16_t item, int32_t player_id, bool marked)
{
	const int16_t row_index = find_player_row(dialog, item, player_id, false);
	if (row_index == NONE) return NONE;
	player_list_data row = read_row(dialog, item, row_index);
	if (marked)
		row.row_flags |= _player_row_marked_flag;
	else
		row.row_flags &= uint16_t(~_player_row_marked_flag);
	write_row(dialog, item, row_index, row);
	return 0;
}

int16_t set_player_list_player_shows_order(dialog_data *dialog, int16_t item, int32_t player_id, bool shows)
{
	const int16_t row_index = find_player_row(dialog, item, player_id, false);
	if (row_index == NONE) return NONE;
	player_list_data row = read_row(dialog, item, row_index);
	const uint16_t flags =
		shows ? uint16_t(row.row_flags | _player_row_order_flag) : uint16_t(row.row_flags & ~_player_row_order_flag);
	// Nothing is written when the flag already has the wanted value, so repeated calls leave the
	// row alone.
	if (flags == row.row_flags) return 0;
	row.row_flags = flags;
	write_row(dialog, item, row_index, row);
	return 0;
}

// The flag says the opposite of the argument: set means hidden. It lives in the rows, and a row
// added later starts with its icon visible, so hiding has to be repeated after adding players.
void set_player_list_icons_visible(dialog_data *dialog, int16_t item, bool visible)
{
	const int16_t count = get_list_row_count(dialog, item);
	for (int16_t row_index = 0; row_index < count; ++row_index)
	{
		player_list_data row = read_row(dialog, item, row_index);
		if (visible)
			row.row_flags &= uint16_t(~_player_row_no_status_icon_flag);
		else
			row.row_flags |= _player_row_no_status_icon_flag;
		write_row(dialog, item, row_index, row);
	}
}

void empty_player_list(dialog_data *dialog, int16_t item)
{
	remove_all_list_rows(dialog, item);
}

// Gives 0 both when nothing is selected and when no hook is installed.
uint8_t get_selected_player_buddy_state(const dialog_data *dialog, int16_t item)
{
	const int32_t player_id = get_selected_player_list_id(dialog, item);
	if (player_id == NONE || !player_lists.lobby.get_player_buddy_state) return 0;
	return player_lists.lobby.get_player_buddy_state(player_id);
}

bool player_list_keeps_selection(const dialog_data *dialog, int16_t item)
{
	return test_list_flags(dialog, item, _list_selection_modified_flag) != 0;
}

void draw_player_list_row(bitmap_definition *destination, const rectangle2d *row_bounds,
	const rectangle2d *visible_bounds, const void *data, int16_t length, int16_t font, uint16_t row_flags)
{
	// The bytes are about to be read as a row, so a wrong size halts, with both sizes in the
	// message.
	if (length != int16_t(sizeof(player_list_data)))
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "Length != sizeof(struct player_list_data) (%d != %d) Data: %p", int(length),
			int(sizeof(player_list_data)), data);
		vhalt(reason);
	}
	player_list_data row;
	// Working on a copy lets the names be terminated without changing the list's data.
	std::memcpy(&row, data, sizeof(row));
	terminate_player_names(&row.player.appearance);
	// Two sets of flags meet here: the parameter holds the list's own (enabled, selected), and
	// row.row_flags holds the player row's (team, order, icons). Their bits must not be mixed.
	const bool enabled = row_flags & _list_row_enabled_flag;
	const uint16_t shape_mode = enabled ? 0 : DISABLED_SHAPE, fill_mode = enabled ? ENABLED_FILL : DISABLED_FILL;
	const int16_t collection = load_dialog_collection(PLAYER_LIST_COLLECTION_TAG);
	// The selection goes first so that the row's fills, shapes and text cover it. Without the
	// collection, fills and text are still drawn.
	if ((row_flags & _list_row_selected_flag) && collection != NONE)
		draw_shape(destination, collection, _player_list_selection_sequence, 0, *row_bounds, visible_bounds, nullptr, 0,
			_shape_align_on_origin_flag);
	if (row.row_flags & _player_row_team_flag)
		draw_team_row(destination, row_bounds, visible_bounds, row, fill_mode, shape_mode);
	else
		draw_player_row(destination, row_bounds, visible_bounds, row, font, collection, shape_mode, fill_mode);
}
