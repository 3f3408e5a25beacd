/*
 * Specialises the icon popup into a list of lobby rooms, where an icon's index is also its room
 * id. The popup does the picking and calls back here to draw each icon and to filter which ones
 * may be chosen. Everything about rooms comes through the installed lobby hooks, each of which may
 * be absent. The hooks, the current room and two caller-supplied values live in one global shared
 * by all room controls. A pick is passed to the lobby's join hook, whose answer becomes both the
 * current room and the popup's selection.
 */
#include "bitmap_dialogs/room_list_control.h"

#include <algorithm>
#include <cstdio>

#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/icon_popup_control.h"
#include "cseries/assertions.h"
#include "platform/hook_tables.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/shape_rectangles.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/interface.h"

namespace
{
// The count boxes' place from the icon cell's top-right corner.
constexpr int16_t COUNT_BOX_RIGHT_INSET = 23, COUNT_BOX_WIDTH = 35, COUNT_BOX_HEIGHT = 14, COUNT_BOX_TOP = 2;
// The step is one more than the box height, leaving a one-pixel gap between the two count boxes.
constexpr int16_t COUNT_TEXT_INDENT = 15, COUNT_BOX_STEP = 15;
constexpr int16_t CLOSED_MARK_RIGHT_INSET = 10, CLOSED_MARK_BOTTOM_INSET = 3;
constexpr int32_t COUNT_TEXT_FLAGS = _text_vertically_centered_flag | _text_shadow_flag;
const rgb_color white = {65535, 65535, 65535, 0};
const rgb_color red = {65535, 0, 0, 0};

struct room_list_globals
{
	room_list_lobby_hooks lobby;
	// The room that room_is_dimmed exempts; NONE until a join or set_room_list_state supplies one.
	int16_t current_room;
	int16_t value_a;
	int16_t value_b;
};
room_list_globals room_lists = {{}, int16_t(NONE), 0, 0};

void describe_room_list_lobby_hooks(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(visitor, context, "room_list_lobby_hooks", room_lists.lobby, room_exists);
	DESCRIBE_HOOK_ENTRY(visitor, context, "room_list_lobby_hooks", room_lists.lobby, get_room_counts);
	DESCRIBE_HOOK_ENTRY(visitor, context, "room_list_lobby_hooks", room_lists.lobby, get_room_limit);
	DESCRIBE_HOOK_ENTRY(visitor, context, "room_list_lobby_hooks", room_lists.lobby, get_room_table_size);
	DESCRIBE_HOOK_ENTRY(visitor, context, "room_list_lobby_hooks", room_lists.lobby, join_room);
}
// The variable exists for its initializer, which registers the table during static initialization
// without an explicit call.
[[maybe_unused]] const bool room_list_hooks_described = register_hook_table(describe_room_list_lobby_hooks);

bool lobby_knows(int16_t room_id)
{
	// With no hook installed no room exists, so every icon is hidden.
	return room_lists.lobby.room_exists && room_lists.lobby.room_exists(room_id);
}

// The outputs are zeroed before the hook is asked, so draw_room_icon can ignore the result and
// show zeros for a room without counts.
bool room_counts(int16_t room_id, int16_t *first, int16_t *second, int16_t *kind)
{
	*first = *second = *kind = 0;
	return room_lists.lobby.get_room_counts && room_lists.lobby.get_room_counts(room_id, first, second, kind);
}

bool room_filter(int16_t picture)
{
	return room_is_selectable(picture);
}

void draw_room_icon(bitmap_definition *destination, int16_t collection, int16_t sequence, int16_t picture,
	const rectangle2d *cell, const rectangle2d *clip, const rgb_color *colors, uint16_t transfer_mode, bool open,
	bool hot)
{
	const bool dimmed = room_is_dimmed(picture);
	uint32_t transparency = transfer_mode;
	// Hot and dimmed icons share this formula: 0 becomes 0x8000 and 0x4000 becomes 0x6000. The sum
	// needs 32 bits because 0x10000 does not fit the 16-bit transfer mode.
	if (hot || dimmed) transparency = (0x10000u - transparency) / 2;
	rectangle2d placed = *cell;
	draw_shape_in_rectangle(destination, collection, sequence, 0, picture, &placed, clip, colors,
		uint16_t(std::min<uint32_t>(transparency, 0xFFFF)), 0, _shape_align_on_origin_flag, 0);
	int16_t first, second, kind;
	room_counts(picture, &first, &second, &kind);
	// Without an interface definition there is no font, and the boxes are drawn without their
	// numbers.
	const int16_t font = interface_definition_loaded() ? get_interface_font(0) : int16_t(NONE);
	// For a cell with top 0 and right 200, the first box spans x 142 to 177 and y 2 to 16, and the
	// second y 17 to 31.
	rectangle2d box = {int16_t(cell->top + COUNT_BOX_TOP),
		int16_t(cell->right - COUNT_BOX_RIGHT_INSET - COUNT_BOX_WIDTH),
		int16_t(cell->top + COUNT_BOX_TOP + COUNT_BOX_HEIGHT), int16_t(cell->right - COUNT_BOX_RIGHT_INSET)};
	// A collection lacking the parts sequence loses the count frames, badge and closed mark, but
	// the counts are still written.
	const bool parts = collection_sequence_valid(collection, _room_parts_sequence);
	const int16_t counts[2] = {first, second};
	const int16_t frames[2] = {_room_first_count_frame, _room_second_count_frame};
	for (int i = 0; i < 2; ++i)
	{
		rectangle2d frame_box = box, text_area = box;
		text_area.left = int16_t(text_area.left + COUNT_TEXT_INDENT);
		if (parts)
			draw_shape_in_rectangle(destination, collection, _room_parts_sequence, 0, frames[i], &frame_box, clip,
				nullptr, uint16_t(std::min<uint32_t>(transparency, 0xFFFF)), 0,
				_shape_align_on_origin_flag | _shape_align_left_flag, 0);
		char text[16];
		std::snprintf(text, sizeof(text), "%d", int(counts[i]));
		// Only the first count turns red on a dimmed room, as it is the one room_is_selectable
		// holds against the limit.
		if (font != NONE)
			draw_text(destination, nullptr, &text_area, clip, font, 0, i == 0 && dimmed ? &red : &white, text,
				COUNT_TEXT_FLAGS, 0);
		box.top = int16_t(box.top + COUNT_BOX_STEP);
		box.bottom = int16_t(box.bottom + COUNT_BOX_STEP);
	}
	// Other kinds, including the 0 left by a failed lookup, get no badge.
	if (parts && (kind == 1 || kind == 2))
	{
		rectangle2d corner = *cell;
		draw_shape_in_rectangle(destination, collection, _room_parts_sequence, 0,
			kind == 1 ? _room_kind_1_badge_frame : _room_kind_2_badge_frame, &corner, clip, nullptr, 0, 0,
			_shape_align_right_flag | _shape_align_bottom_flag, 0);
	}
	if (parts && !open)
	{
		rectangle2d mark = *cell;
		mark.right = int16_t(mark.right - CLOSED_MARK_RIGHT_INSET);
		mark.bottom = int16_t(mark.bottom - CLOSED_MARK_BOTTOM_INSET);
		draw_shape_in_rectangle(destination, collection, _room_parts_sequence, 0, _room_closed_mark_frame, &mark, clip,
			nullptr, 0, 0, _shape_align_right_flag, 0);
	}
}
} // namespace

void install_room_list_lobby_hooks(const room_list_lobby_hooks *hooks)
{
	// The table is copied, so the caller's need not outlive the call. Null clears every hook.
	room_lists.lobby = hooks ? *hooks : room_list_lobby_hooks{};
}

bool room_is_selectable(int16_t room_id)
{
	if (!lobby_knows(room_id)) return false;
	int16_t first, second, kind;
	if (!room_counts(room_id, &first, &second, &kind)) return false;
	const int16_t limit = room_lists.lobby.get_room_limit ? room_lists.lobby.get_room_limit() : 0;
	// The limit is exclusive: with a limit of 16, a first count of 15 can be picked and 16 cannot.
	// Without a limit hook it is 0, and a room with no negative count is refused.
	return first < limit;
}

int16_t get_room_list_room_kind(int16_t room_id)
{
	int16_t first, second, kind;
	return room_counts(room_id, &first, &second, &kind) ? kind : int16_t(NONE);
}

bool room_is_dimmed(int16_t room_id)
{
	// The current room stays undimmed even when full, though it still fails room_is_selectable and
	// so the popup's filter.
	return room_id != room_lists.current_room && !room_is_selectable(room_id);
}

void show_room_list_rooms(dialog_data *dialog, int16_t item)
{
	const int16_t table_size = room_lists.lobby.get_room_table_size ? room_lists.lobby.get_room_table_size() : 0;
	const int16_t count = std::min(get_icon_popup_icon_count(dialog, item), table_size);
	// Walks every icon, not just the table's rooms, so that the surplus is hidden. With 24 icons
	// and a table of 10, icons 10 to 23 are hidden without asking the lobby.
	for (int16_t room = 0; room < get_icon_popup_icon_count(dialog, item); ++room)
		set_icon_popup_icon_visible(dialog, item, room, room < count && lobby_knows(room));
}

intptr_t room_list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	switch (verb)
	{
	case _control_verb_initialize:
	{
		// The popup's own initialization runs first, and the settings below are applied only if
		// the item has a record.
		intptr_t result = icon_popup_control_handler(verb, dialog, item, data);
		if (!get_dialog_item_extra_data(dialog, item)) return result;
		const int16_t collection = load_dialog_collection(ROOM_LIST_COLLECTION_TAG);
		if (collection != NONE)
			set_icon_popup_shape(dialog, item, collection, _room_icon_sequence, _room_highlight_sequence, 0);
		set_icon_popup_columns(dialog, item, ROOM_LIST_COLUMNS);
		set_icon_popup_rows(dialog, item, ROOM_LIST_ROWS);
		set_icon_popup_narrow(dialog, item, false);
		show_room_list_rooms(dialog, item);
		set_icon_popup_draw_proc(dialog, item, draw_room_icon);
		set_icon_popup_filter_proc(dialog, item, room_filter);
		return result;
	}
	case _control_verb_click:
	{
		if (!get_dialog_item_extra_data(dialog, item)) return 0;
		// Rooms may have come or gone since the last click, so visibility is brought up to date
		// before the popup handles this one.
		show_room_list_rooms(dialog, item);
		intptr_t changed = icon_popup_control_handler(verb, dialog, item, data);
		if (changed && room_lists.lobby.join_room)
		{
			int16_t joined = room_lists.lobby.join_room(get_icon_popup_selection(dialog, item));
			if (joined != NONE)
			{
				// The lobby may join a different room from the one picked: if 3 is picked and 5 is
				// returned, both the current room and the selection become 5.
				room_lists.current_room = joined;
				set_icon_popup_selection(dialog, item, joined);
			}
		}
		return changed;
	}
	default: return icon_popup_control_handler(verb, dialog, item, data);
	}
}

void set_room_list_room(dialog_data *dialog, int16_t item, int16_t room_id)
{
	// Moves the selection only; the current room, and with it the dimming, is unchanged.
	set_icon_popup_selection(dialog, item, room_id);
}

int16_t get_room_list_room(const dialog_data *dialog, int16_t item)
{
	return get_icon_popup_selection(dialog, item);
}

void set_room_list_state(dialog_data *dialog, int16_t item, int16_t room_id, int16_t value_a, int16_t value_b)
{
	if (room_id == room_lists.current_room && value_a == room_lists.value_a && value_b == room_lists.value_b) return;
	// Changes the current room without moving the popup's selection, which set_room_list_room
	// controls.
	room_lists.current_room = room_id;
	room_lists.value_a = value_a;
	room_lists.value_b = value_b;
	show_room_list_rooms(dialog, item);
	redraw_dialog_item(dialog, item);
}
