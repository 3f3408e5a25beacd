/*
 * Runs a popup menu inside a dialog, from creation through clicks and drawing to disposal. Each
 * popup has one popup_data record, which popup_control_handler gets back from the dialog item and
 * passes to the click and draw helpers. A press widens the item's bounds to the menu, moving the
 * pointer changes the selection and shown range, and a release restores closed_bounds. Items are
 * copied in through add_popup_item, and the drawing procedure later gets those bytes with their
 * length. After items are added or removed, set_popup_selection brings the selection and the shown
 * range back in line with them.
 */
#include "bitmap_dialogs/popup_control.h"

#include <algorithm>
#include <cstring>

#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/string_list_control.h"
#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/data/string_definitions.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/interface/interface.h"

namespace
{
constexpr int32_t ITEM_HEIGHT_WITHOUT_FONT = 12;
constexpr uint16_t DISABLED_TEXT_LEVEL = 0x7FFF;
const rgb_color black = {0, 0, 0, 0}, white = {65535, 65535, 65535, 0};

// With valid set, the index must name an existing item. Without it, any allocated slot will do,
// which add_popup_item needs to reach the slot just past the last item. An index outside the limit
// halts with both counts in the message.
popup_item_data *get_popup_item(popup_data *popup, int32_t index, bool valid)
{
	const int32_t limit = valid ? popup->item_count : popup->allocated_item_count;
	if (index < 0 || index >= limit)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "Row: %d valid: %d actual count: %d allocated count: %d", int(index), int(valid),
			int(popup->item_count), int(popup->allocated_item_count));
		vhalt(reason);
	}
	return &popup->items[index];
}

// Frees the items' bytes but keeps the item array and its allocated count for reuse. The selection
// and shown range are left as they were.
void free_items(popup_data *popup)
{
	for (int32_t n = 0; n < popup->item_count; ++n)
	{
		dispose_checked_pointer_here(popup->items[n].data);
		popup->items[n].data = nullptr;
	}
	popup->item_count = 0;
}

// Returns the record as an integer for the dialog to hold as extra data, or 0 when either
// allocation fails. The shown range starts at 0 while the selection starts at NONE.
intptr_t create_popup(const control_create_data *create)
{
	auto *popup = static_cast<popup_data *>(new_checked_pointer_here(sizeof(popup_data)));
	if (!popup) return 0;
	*popup = popup_data{};
	popup->items =
		static_cast<popup_item_data *>(new_checked_pointer_here(int32_t(sizeof(popup_item_data)) * POPUP_ITEM_GROWTH));
	if (!popup->items)
	{
		dispose_checked_pointer_here(popup);
		return 0;
	}
	popup->cookie = POPUP_COOKIE;
	popup->draw_proc = draw_popup_item_text;
	popup->allocated_item_count = POPUP_ITEM_GROWTH;
	popup->selection = NONE;
	popup->saved_selection = NONE;
	popup->font = interface_definition_loaded() ? get_interface_font(0) : int16_t(NONE);
	popup->item_height =
		popup->font != NONE ? std::max<int32_t>(1, get_font_height(popup->font)) : ITEM_HEIGHT_WITHOUT_FONT;
	// The closed box is one item high plus the shadow, whatever height the definition gave: with
	// 12-pixel items and a top of 100 the bottom becomes 114.
	popup->closed_bounds = create->definition->bounds;
	popup->closed_bounds.bottom = int16_t(popup->closed_bounds.top + popup->item_height + POPUP_SHADOW_SIZE);
	return reinterpret_cast<intptr_t>(popup);
}

void dispose_popup(popup_data *popup)
{
	if (!popup) return;
	vassert(popup->cookie == POPUP_COOKIE, "popup_data->cookie==POPUP_COOKIE");
	free_items(popup);
	dispose_checked_pointer_here(popup->items);
	popup->cookie = 0;
	dispose_checked_pointer_here(popup);
}

// Opening remembers the selection and grows the item's bounds by whole rows above and below the
// closed box; closing undoes both. Asking for the state the popup is already in does nothing.
void open_popup_menu(dialog_data *dialog, int16_t item, popup_data *popup, bool open, bool keep)
{
	if (open && !popup->open)
	{
		popup->saved_selection = popup->selection;
		popup->open = 1;
		rectangle2d dialog_bounds;
		get_dialog_bounds(dialog, &dialog_bounds);
		const int32_t height = rectangle2d_height(&dialog_bounds), h = popup->item_height;
		const int32_t top = popup->closed_bounds.top, bottom = popup->closed_bounds.bottom;
		// Without a choice the menu opens on the first item.
		const int32_t s = std::max<int32_t>(popup->selection, 0);
		// The rows on either side are limited by the room in the dialog and by the items there
		// are. For a dialog 480 high, 12-pixel items, a closed box from 100 to 114 and item 10 of
		// 20 chosen, above is min(8, 10) = 8 and below is min(30, 9) = 9. The menu then spans 4 to
		// 222 and shows items 2 to 19.
		const int32_t above = std::max<int32_t>(0, std::min(top / h, s));
		const int32_t below = std::max<int32_t>(0, std::min((height - bottom) / h, popup->item_count - s - 1));
		rectangle2d menu = popup->closed_bounds;
		// Moving the top by whole rows keeps the chosen item exactly where the closed box showed
		// it, so a press without movement highlights the choice already held.
		menu.top = int16_t(top - above * h);
		menu.bottom = int16_t(bottom + below * h);
		set_dialog_item_bounds(dialog, item, &menu);
		popup->first_shown_item = s - above;
		popup->last_shown_item = s + below;
	}
	else if (!open && popup->open)
	{
		popup->open = 0;
		// Keeping nothing keeps the choice held before the press.
		if (!keep || popup->selection == NONE) popup->selection = popup->saved_selection;
		set_dialog_item_bounds(dialog, item, &popup->closed_bounds);
		popup->first_shown_item = popup->last_shown_item = popup->selection;
	}
}

// Turns the pointer's height into an item index, then scrolls by one item if that item is at an
// end of the shown range and more lie beyond. The caller has checked that the pointer is inside
// the menu.
void highlight_item_under(dialog_data *dialog, int16_t item, popup_data *popup, int16_t y)
{
	rectangle2d menu;
	get_dialog_item_bounds(dialog, item, &menu);
	// The shadow below the last item belongs to that item.
	const int32_t index = popup->first_shown_item + (y - menu.top) / popup->item_height;
	popup->selection =
		std::clamp(index, popup->first_shown_item, std::min(popup->last_shown_item, popup->item_count - 1));
	// The selection keeps its index while the range moves beneath the pointer, so the next event
	// at the same spot picks the neighbour. With items 2 to 19 shown and the pointer on the top
	// row, item 2 is selected and the range becomes 1 to 18; the next event selects item 1.
	if (popup->selection == popup->first_shown_item && popup->first_shown_item > 0)
	{
		--popup->first_shown_item;
		--popup->last_shown_item;
	}
	else if (popup->selection == popup->last_shown_item && popup->last_shown_item < popup->item_count - 1)
	{
		++popup->first_shown_item;
		++popup->last_shown_item;
	}
}

// Handles both halves of a press: events with the button down open the menu and track the pointer,
// and the release closes it. The result is 1 for a release, even one that leaves the choice
// unchanged, and 0 otherwise. An empty popup ignores clicks.
intptr_t click_popup(dialog_data *dialog, int16_t item, popup_data *popup, const control_event_data *click)
{
	if (popup->item_count == 0) return 0;
	rectangle2d bounds;
	// While the menu is open these bounds cover the whole menu, so the inside test follows its
	// current size.
	get_dialog_item_bounds(dialog, item, &bounds);
	const point2d point = {click->event->mouse_x, click->event->mouse_y};
	const bool inside = point_in_rectangle2d(&bounds, &point);
	const bool down = test_action_flag(click->event, _dialog_mouse_down_flag);
	intptr_t result = 0;
	if (down && inside)
	{
		open_popup_menu(dialog, item, popup, true, true);
		highlight_item_under(dialog, item, popup, point.y);
	}
	else if (down)
	{
		// Nothing is highlighted while the pointer is away from the open menu;
		// a closed popup keeps its choice.
		if (popup->open) popup->selection = NONE;
	}
	else
	{
		// A release outside the menu passes keep as false, which brings back the selection saved
		// at opening.
		open_popup_menu(dialog, item, popup, false, inside);
		result = 1;
	}
	redraw_dialog_item(dialog, item);
	return result;
}

void draw_popup_scroll_arrow(bitmap_definition *destination, const rectangle2d *box, bool downward)
{
	const int16_t top = int16_t(box->top + (rectangle2d_height(box) - 6) / 2);
	for (int16_t line = 0; line < 6; ++line)
	{
		const int16_t width = int16_t(11 - 2 * line);
		const int16_t left = int16_t(box->right - POPUP_ARROW_RIGHT_INSET + line);
		const int16_t y = downward ? int16_t(top + line) : int16_t(top + 5 - line);
		const point2d first = {left, y}, second = {int16_t(left + width - 1), y};
		draw_line(destination, &black, 0, nullptr, nullptr, &first, &second);
	}
}

void draw_popup_control(const dialog_data *dialog, int16_t item, popup_data *popup, bitmap_definition *destination)
{
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, item, &bounds);
	rectangle2d area = bounds;
	area.right = int16_t(area.right - POPUP_SHADOW_SIZE);
	area.bottom = int16_t(area.bottom - POPUP_SHADOW_SIZE);
	fill_rectangle(destination, &white, &area, nullptr, 0, nullptr);
	rectangle2d frame = area;
	// The negative inset puts the frame one pixel outside the white area, so it takes no room from
	// the items.
	inset_rectangle2d(&frame, -1, -1);
	frame_rectangle(destination, &black, &frame, nullptr, 0, nullptr);
	// The shadow strips start two pixels in from the left and from the top, which makes the box
	// look raised. The bottom strip stops where the right one begins.
	const rectangle2d bottom_shadow = {
		int16_t(bounds.bottom - POPUP_SHADOW_SIZE), int16_t(bounds.left + 2), bounds.bottom, int16_t(bounds.right - 2)};
	const rectangle2d right_shadow = {
		int16_t(bounds.top + 2), int16_t(bounds.right - POPUP_SHADOW_SIZE), bounds.bottom, bounds.right};
	fill_rectangle(destination, &black, &bottom_shadow, nullptr, 0, nullptr);
	fill_rectangle(destination, &black, &right_shadow, nullptr, 0, nullptr);

	rectangle2d box = area;
	box.bottom = int16_t(box.top + popup->item_height);
	if (popup->first_shown_item != popup->last_shown_item)
	{
		// Arrows are drawn before the items, so a highlighted end row drawn by the default
		// procedure covers its arrow.
		if (popup->first_shown_item != 0) draw_popup_scroll_arrow(destination, &box, false);
		if (popup->last_shown_item != popup->item_count - 1)
		{
			rectangle2d last_box = area;
			last_box.top = int16_t(area.bottom - popup->item_height);
			draw_popup_scroll_arrow(destination, &last_box, true);
		}
	}
	if (popup->item_count == 0 || (popup->first_shown_item == NONE && popup->last_shown_item == NONE)) return;
	for (int32_t index = popup->first_shown_item; index <= popup->last_shown_item; ++index)
	{
		if (index >= 0 && index < popup->item_count)
		{
			const popup_item_data &one = popup->items[index];
			uint16_t flags = one.flags;
			// The highlight is added to a copy of the flags and only while the menu is open, so
			// the closed box shows its choice as plain text.
			if (popup->open && index == popup->selection) flags |= _popup_item_highlighted_flag;
			popup->draw_proc(destination, &box, one.data, one.length, popup->font, flags);
		}
		// The box moves on even for an index without an item, which keeps the remaining rows in
		// their places.
		offset_rectangle2d(&box, 0, int16_t(popup->item_height));
	}
}
} // namespace

intptr_t popup_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	// Creation and disposal come before the extra data lookup: one has no record yet, and the
	// other receives its record in the verb's data.
	if (verb == _control_verb_create) return create_popup(static_cast<control_create_data *>(data));
	if (verb == _control_verb_dispose)
	{
		dispose_popup(static_cast<popup_data *>(static_cast<control_dispose_data *>(data)->extra_data));
		return 0;
	}
	auto *popup = static_cast<popup_data *>(get_dialog_item_extra_data(dialog, item));
	// Without a record, as after a failed creation, clicks are ignored and other verbs get the
	// default treatment.
	if (!popup) return verb == _control_verb_click ? 0 : default_control_handler(verb, dialog, item, data);
	switch (verb)
	{
	case _control_verb_initialize: set_dialog_item_bounds(dialog, item, &popup->closed_bounds); return 0;
	case _control_verb_click: return click_popup(dialog, item, popup, static_cast<control_event_data *>(data));
	case _control_verb_draw:
		draw_popup_control(dialog, item, popup, static_cast<control_draw_data *>(data)->destination);
		return 0;
	default: return default_control_handler(verb, dialog, item, data);
	}
}

popup_data *get_popup_data(const dialog_data *dialog, int16_t item)
{
	auto *popup = static_cast<popup_data *>(get_dialog_item_extra_data(dialog, item));
	vassert(popup, "popup_data");
	vassert(popup->cookie == POPUP_COOKIE, "popup_data->cookie==POPUP_COOKIE");
	return popup;
}

// Copies the bytes, so the caller keeps its own buffer. A negative length, or a null pointer with
// a positive length, is refused with NONE.
int32_t add_popup_item(dialog_data *dialog, int16_t item, const void *data, int16_t length)
{
	popup_data *popup = get_popup_data(dialog, item);
	if (length < 0 || (length > 0 && !data)) return NONE;
	if (popup->item_count >= popup->allocated_item_count)
	{
		const int32_t count = popup->allocated_item_count + POPUP_ITEM_GROWTH;
		void *grown = reallocate_checked_pointer_here(popup->items, int32_t(sizeof(popup_item_data)) * count);
		if (!grown) return NONE;
		popup->items = static_cast<popup_item_data *>(grown);
		popup->allocated_item_count = count;
	}
	// The slot is looked up after any growth, because reallocation may move the array.
	popup_item_data *slot = get_popup_item(popup, popup->item_count, false);
	// An item of no bytes still gets a one-byte block, so its data pointer is not null.
	void *copy = new_checked_pointer_here(std::max<int32_t>(length, 1));
	if (!copy) return NONE;
	if (length > 0) std::memcpy(copy, data, size_t(length));
	*slot = {copy, 0, length};
	redraw_dialog_item(dialog, item);
	return popup->item_count++;
}

int32_t add_popup_string(dialog_data *dialog, int16_t item, const char *string)
{
	// The terminator is counted, as draw_popup_item_text requires: "Red" is stored with length 4.
	const size_t length = std::strlen(string) + 1;
	if (length > size_t(INT16_MAX)) return NONE;
	return add_popup_item(dialog, item, string, int16_t(length));
}

void fill_popup_from_string_list(dialog_data *dialog, int16_t item, tag string_list_id)
{
	fill_popup_from_string_list_masked(dialog, item, string_list_id, 0xFFFFFFFF);
}

// Adds the list's strings after any items already there, then selects item 0 if at least one was
// added. Bit n of the mask enables string n, so 0x5 enables strings 0 and 2.
void fill_popup_from_string_list_masked(dialog_data *dialog, int16_t item, tag string_list_id, uint32_t mask)
{
	const int32_t list = load_string_list(string_list_id);
	if (list == NONE) return;
	const int16_t count = get_string_list_count(list);
	bool added = false;
	for (int16_t n = 0; n < count; ++n)
	{
		const int32_t index = add_popup_string(dialog, item, get_string_from_list(list, n));
		if (index == NONE) continue;
		added = true;
		// The bit number is tested first, because shifting by the full width of the type or more
		// is undefined. Strings beyond the mask's bits are added disabled.
		const bool enabled = n < STRING_LIST_MASK_BITS && (mask & (uint32_t(1) << n));
		set_popup_item_enabled(dialog, item, index, enabled);
	}
	if (added) set_popup_selection(dialog, item, 0);
}

// The selection still holds its old index afterwards; a call to set_popup_selection on the empty
// popup turns it into NONE.
void remove_all_popup_items(dialog_data *dialog, int16_t item)
{
	free_items(get_popup_data(dialog, item));
	redraw_dialog_item(dialog, item);
}

// In an empty popup any index becomes NONE; otherwise an index outside the items is ignored and
// the old choice stays.
void set_popup_selection(dialog_data *dialog, int16_t item, int32_t index)
{
	popup_data *popup = get_popup_data(dialog, item);
	int32_t chosen = index;
	if (popup->item_count == 0)
		chosen = NONE;
	else if (index < 0 || index >= popup->item_count)
		return;
	// All three values are compared because they can differ: a new popup has selection NONE but
	// shows index 0.
	if (popup->selection == chosen && popup->first_shown_item == chosen && popup->last_shown_item == chosen) return;
	popup->selection = popup->first_shown_item = popup->last_shown_item = chosen;
	redraw_dialog_item(dialog, item);
}

int32_t get_popup_selection(const dialog_data *dialog, int16_t item)
{
	return get_popup_data(dialog, item)->selection;
}

int32_t get_popup_item_count(const dialog_data *dialog, int16_t item)
{
	return get_popup_data(dialog, item)->item_count;
}

void set_popup_item_enabled(dialog_data *dialog, int16_t item, int32_t index, bool enabled)
{
	popup_item_data *one = get_popup_item(get_popup_data(dialog, item), index, true);
	if (enabled)
		one->flags &= uint16_t(~_popup_item_disabled_flag);
	else
		one->flags |= _popup_item_disabled_flag;
	redraw_dialog_item(dialog, item);
}

// On entry *length is the buffer's capacity, which must hold the whole item; on return it is the
// item's length.
void get_popup_item_data(const dialog_data *dialog, int16_t item, int32_t index, void *buffer, int16_t *length)
{
	const popup_item_data *row_data = get_popup_item(get_popup_data(dialog, item), index, true);
	vassert(*length >= row_data->length, "*length>=row_data->length");
	std::memcpy(buffer, row_data->data, size_t(row_data->length));
	*length = row_data->length;
}

// The procedure must not be null, as drawing calls it without a test. Items that are not
// terminated texts need their own procedure, because the default one halts on them.
void set_popup_draw_proc(dialog_data *dialog, int16_t item, popup_draw_proc proc)
{
	get_popup_data(dialog, item)->draw_proc = proc;
	redraw_dialog_item(dialog, item);
}

void draw_popup_item_text(bitmap_definition *destination, const rectangle2d *item_bounds, const void *data,
	int16_t length, int16_t font, uint16_t flags)
{
	const char *text = static_cast<const char *>(data);
	if (length <= 0 || strnlen(text, size_t(length)) + 1 != size_t(length))
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "Data at %p is not the right length %d", data, length);
		vhalt(reason);
	}
	rgb_color color = black;
	if (flags & _popup_item_highlighted_flag)
	{
		fill_rectangle(destination, &black, item_bounds, nullptr, 0, nullptr);
		color = white;
	}
	// The disabled colour is set last and replaces the highlight's white, so a disabled item under
	// the pointer is grey on black.
	if (flags & _popup_item_disabled_flag) color = {DISABLED_TEXT_LEVEL, DISABLED_TEXT_LEVEL, DISABLED_TEXT_LEVEL, 0};
	if (font != NONE)
		draw_text(destination, nullptr, item_bounds, item_bounds, font, int16_t(NONE), &color, text, 0, 0);
}
