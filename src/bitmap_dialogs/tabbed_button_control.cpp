/*
 * Runs a row of overlapping tabs of which one is active. The record holds an array of tabs, the
 * active index and the shape that gives every tab its width; from these one routine computes each
 * tab's span for both drawing and clicks. Clicks and drawing agree that the tab nearer the active
 * one owns an overlap. Callers must set the tab count before naming, enabling or activating tabs,
 * since those calls assert a valid index.
 */
#include "bitmap_dialogs/tabbed_button_control.h"

#include <algorithm>
#include <cstring>

#include "bitmap_dialogs/bitmap_controls.h"
#include "cseries/assertions.h"
#include "cseries/memory.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/shape_rectangles.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/interface.h"

namespace
{
constexpr int32_t FULL_INTENSITY = 255, DIMMED_INTENSITY = 127;
constexpr int32_t TAB_NAME_FLAGS = _text_centered_flag | _text_vertically_centered_flag | _text_shadow_flag;

tabbed_button_data *get_tabbed_button_data(const dialog_data *dialog, int16_t item)
{
	tabbed_button_data *data = static_cast<tabbed_button_data *>(get_dialog_item_extra_data(dialog, item));
	vassert(data, "extra_data");
	// The cookie catches a call made on an item whose record belongs to another kind of control.
	vassert(data->cookie == TABBED_BUTTON_COOKIE, "data->cookie == TABBED_BUTTON_COOKIE");
	return data;
}

// The pointer holds only until set_tab_count changes the count, which frees the array.
tab_data *get_tab(tabbed_button_data *data, int16_t index)
{
	vassert(index >= 0 && index < data->number_of_tabs, "index >= 0 && index < data->number_of_tabs");
	return &data->tabs[index];
}

// The active tab, or NONE while the index lies beyond the tabs.
int16_t active_tab(const tabbed_button_data *data)
{
	// The index is kept when tabs are removed: with index 4 and 3 tabs left this gives NONE, and
	// no tab is treated as active.
	const int16_t active = data->active_tab_index;
	return active >= 0 && active < data->number_of_tabs ? active : int16_t(NONE);
}

int32_t tab_width(const tabbed_button_data *data)
{
	return rectangle2d_width(&data->tab_bounds);
}

rectangle2d tab_span(const tabbed_button_data *data, int16_t index)
{
	// Each tab starts one width less the overlap after the previous one: with left 100, width 80
	// and overlap 10, tab 2 spans 240 to 320.
	const int32_t left = data->bounds.left + int32_t(index) * (tab_width(data) - data->overlap);
	// Pinned so that a far tab stops at the 16-bit limit instead of wrapping round to the other
	// side.
	const auto pin = [](int32_t value) { return int16_t(std::clamp<int32_t>(value, -0x8000, 0x7FFF)); };
	return {data->bounds.top, pin(left), data->bounds.bottom, pin(left + tab_width(data))};
}

void free_tabs(tabbed_button_data *data)
{
	if (data->tabs) dispose_checked_pointer_here(data->tabs);
	data->tabs = nullptr;
}

intptr_t create_tabbed_button(void)
{
	tabbed_button_data *data = static_cast<tabbed_button_data *>(new_checked_pointer_here(sizeof(tabbed_button_data)));
	if (!data) return 0;
	*data = tabbed_button_data{};
	data->cookie = TABBED_BUTTON_COOKIE;
	// With no shape the view count stays 0, and drawing does nothing until set_tabs_shape finds a
	// valid one.
	data->collection = data->sequence = int16_t(NONE);
	get_dialog_color(&data->label_color, 2);
	return reinterpret_cast<intptr_t>(data);
}

void dispose_tabbed_button(void *extra_data)
{
	tabbed_button_data *data = static_cast<tabbed_button_data *>(extra_data);
	if (!data) return;
	// The tab array goes before the record that holds its pointer.
	free_tabs(data);
	dispose_checked_pointer_here(data);
}

intptr_t click_tabbed_button(dialog_data *dialog, int16_t item, control_event_data *click)
{
	tabbed_button_data *data = get_tabbed_button_data(dialog, item);
	const int16_t index = find_tab_at(data, click->event->mouse_x);
	// A miss or a disabled tab keeps the active one. The index is set before the default handling,
	// so code reached from there already reads the new tab.
	if (index != NONE && data->tabs[index].enabled) data->active_tab_index = index;
	return default_control_handler(_control_verb_click, dialog, item, click);
}

void draw_tab(
	const control_draw_data *draw, const tabbed_button_data *data, int16_t index, int16_t frame, uint16_t transparency)
{
	rectangle2d span = tab_span(data, index);
	// The shape call takes its rectangle through a pointer that is not const, so the text gets an
	// untouched copy.
	const rectangle2d text_span = span;
	draw_shape_in_rectangle(draw->destination, data->collection, data->sequence, 0, frame, &span, nullptr, nullptr,
		transparency, 0, _shape_align_left_flag | _shape_align_bottom_flag, 0);
	if (interface_definition_loaded() && data->tabs[index].name[0])
		draw_text(draw->destination, nullptr, &text_span, nullptr, get_interface_font(0), int16_t(NONE),
			&data->label_color, data->tabs[index].name, TAB_NAME_FLAGS, transparency);
}

void draw_tabbed_button(const dialog_data *dialog, int16_t item, const control_draw_data *draw)
{
	const tabbed_button_data *data = get_tabbed_button_data(dialog, item);
	if (data->view_count == 0 || !data->tabs) return;
	const bool enabled = dialog_item_is_enabled(dialog, item);
	const uint16_t full = get_tab_transparency(data->fade, enabled ? FULL_INTENSITY : DIMMED_INTENSITY);
	const uint16_t dimmed = get_tab_transparency(data->fade, DIMMED_INTENSITY);
	// When the whole item is disabled `full` already holds the dimmed value, so each tab's own
	// state matters only while the item is enabled.
	auto transparency = [&](int16_t index) { return enabled && !data->tabs[index].enabled ? dimmed : full; };
	const int16_t active = active_tab(data);
	// Behind the active tab: those right of it from the last down, then those
	// left of it from the first up, so that each overlaps towards the active.
	const int16_t first_right = active == NONE ? data->number_of_tabs : int16_t(active + 1);
	// With 5 tabs and tab 2 active the order is 4, 3, 0, 1, 2. Without an active tab this loop is
	// empty and the next one draws them all from the left. Frame 1 is the inactive look, frame 0
	// the active.
	for (int16_t index = int16_t(data->number_of_tabs - 1); index >= first_right; --index)
		draw_tab(draw, data, index, 1, transparency(index));
	const int16_t left_end = active == NONE ? data->number_of_tabs : active;
	for (int16_t index = 0; index < left_end; ++index) draw_tab(draw, data, index, 1, transparency(index));
	if (active != NONE) draw_tab(draw, data, active, 0, transparency(active));
}

void initialize_tabbed_button(dialog_data *dialog, int16_t item)
{
	tabbed_button_data *data = get_tabbed_button_data(dialog, item);
	// Stored here as well because set_tabs_shape refreshes the bounds only when the shape is
	// valid.
	get_dialog_item_bounds(dialog, item, &data->bounds);
	data->overlap = DEFAULT_TAB_OVERLAP;
	set_tabs_shape(dialog, item, get_dialog_interface_collection(), TABS_SEQUENCE);
}
} // namespace

int16_t find_tab_at(const tabbed_button_data *data, int16_t x)
{
	const int16_t active = active_tab(data);
	for (int16_t index = 0; index < data->number_of_tabs; ++index)
	{
		// Tabs beside the active one give up their overlap on its side. With left 0, width 80,
		// overlap 10 and tab 1 active, tab 0 takes 0 to 70, tab 1 takes 70 to 150 and tab 2 takes
		// 150 to 220. Without an active tab nothing is trimmed, and the lower index wins an
		// overlap.
		rectangle2d span = tab_span(data, index);
		if (active != NONE && index > active) span.left = int16_t(std::min<int32_t>(span.left + data->overlap, 0x7FFF));
		if (active != NONE && index < active)
			span.right = int16_t(std::max<int32_t>(span.right - data->overlap, -0x8000));
		if (x >= span.left && x < span.right) return index;
	}
	return int16_t(NONE);
}

uint16_t get_tab_transparency(uint32_t fade, int32_t a)
{
	const int64_t visible = int64_t(0xFFFF) - std::min<uint32_t>(fade, 0xFFFF);
	// A higher result means more transparent. With fade 0, intensity 255 gives 65535 - 65279 = 256
	// and 127 gives 65535 - 32511 = 33024; a fade of 0xFFFF or more gives 65535 for both.
	return uint16_t(std::clamp<int64_t>(0xFFFF - ((a * visible) >> 8), 0, 0xFFFF));
}

intptr_t tabbed_button_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	switch (verb)
	{
	case _control_verb_create: return create_tabbed_button();
	case _control_verb_dispose: dispose_tabbed_button(static_cast<control_dispose_data *>(data)->extra_data); return 0;
	default: break;
	}
	// Creation and disposal are handled above because they must work without a record. The verbs
	// below assert one, so a control that failed to create falls back to the default handling.
	if (!get_dialog_item_extra_data(dialog, item)) return default_control_handler(verb, dialog, item, data);
	switch (verb)
	{
	case _control_verb_initialize: initialize_tabbed_button(dialog, item); return 0;
	case _control_verb_click: return click_tabbed_button(dialog, item, static_cast<control_event_data *>(data));
	case _control_verb_draw: draw_tabbed_button(dialog, item, static_cast<control_draw_data *>(data)); return 0;
	default: return default_control_handler(verb, dialog, item, data);
	}
}

void set_tab_count(dialog_data *dialog, int16_t item, int16_t count)
{
	tabbed_button_data *data = get_tabbed_button_data(dialog, item);
	count = std::max<int16_t>(count, 0);
	// An unchanged count keeps the names and enabled states; any other count discards them all.
	if (count == data->number_of_tabs) return;
	free_tabs(data);
	// Cleared before the allocation, so a failure leaves no tabs rather than a count without an
	// array.
	data->number_of_tabs = 0;
	if (count > 0)
	{
		data->tabs = static_cast<tab_data *>(new_checked_pointer_here(int32_t(sizeof(tab_data)) * count));
		if (!data->tabs) return;
		// New tabs start nameless and disabled; set_tab_name enables them.
		std::memset(data->tabs, 0, sizeof(tab_data) * size_t(count));
		data->number_of_tabs = count;
	}
	redraw_dialog_item(dialog, item);
}

void set_tab_name(dialog_data *dialog, int16_t item, int16_t index, const char *name)
{
	tab_data *tab = get_tab(get_tabbed_button_data(dialog, item), index);
	char kept[TAB_NAME_SIZE] = {};
	std::strncpy(kept, name, TAB_NAME_SIZE - 1);
	// The name is cut before it is compared, so an overlong one matches its stored beginning. A
	// match returns before the tab is enabled, which leaves a disabled tab disabled.
	if (std::strcmp(kept, tab->name) == 0) return;
	std::memcpy(tab->name, kept, TAB_NAME_SIZE);
	tab->enabled = 1;
	redraw_dialog_item(dialog, item);
}

void set_tab_enabled(dialog_data *dialog, int16_t item, int16_t index, bool enabled)
{
	// To keep a tab disabled, call this after set_tab_name, which enables the tab whenever it
	// stores a new name.
	get_tab(get_tabbed_button_data(dialog, item), index)->enabled = enabled;
}

void set_tabs_intensity(dialog_data *dialog, int16_t item, uint32_t fade)
{
	get_tabbed_button_data(dialog, item)->fade = fade;
	redraw_dialog_item(dialog, item);
}

void set_tabs_overlap(dialog_data *dialog, int16_t item, int16_t overlap)
{
	vassert(overlap >= 0, "overlap >= 0");
	get_tabbed_button_data(dialog, item)->overlap = overlap;
	redraw_dialog_item(dialog, item);
}

int16_t get_active_tab(const dialog_data *dialog, int16_t item)
{
	// Returns the stored index unchecked, so it can lie beyond the tabs after their number was
	// reduced.
	return get_tabbed_button_data(dialog, item)->active_tab_index;
}

void set_active_tab(dialog_data *dialog, int16_t item, int16_t index)
{
	tabbed_button_data *data = get_tabbed_button_data(dialog, item);
	// Only the range is checked: unlike a click, code may activate a disabled tab.
	vassert(
		index >= 0 && index < data->number_of_tabs, "active_tab_index>=0 && active_tab_index<t_data->number_of_tabs");
	data->active_tab_index = index;
	redraw_dialog_item(dialog, item);
}

void set_tabs_shape(dialog_data *dialog, int16_t item, int16_t collection, int16_t sequence)
{
	tabbed_button_data *data = get_tabbed_button_data(dialog, item);
	// An unusable shape is stored as NONE for both parts, which sets the view count to 0 and stops
	// the drawing.
	if (sequence == NONE || collection == NONE || !collection_sequence_valid(collection, sequence))
		collection = sequence = int16_t(NONE);
	data->collection = collection;
	data->sequence = sequence;
	data->view_count =
		collection == NONE ? int16_t(0) : int16_t(get_sequence_count(collection, sequence, _sequence_count_views));
	if (collection != NONE)
	{
		const int32_t frames = get_sequence_count(collection, sequence, _sequence_count_frames_per_view);
		const bitmap_definition *last =
			frames > 0 ? get_shape_bitmap(collection, sequence, 0, int16_t(frames - 1), nullptr, nullptr) : nullptr;
		// The last frame of the first view sets the width of every tab. If there is no bitmap, the
		// earlier size remains.
		if (last) data->tab_bounds = {0, 0, last->height, last->width};
		get_dialog_item_bounds(dialog, item, &data->bounds);
	}
	redraw_dialog_item(dialog, item);
}
