// The menus: the popup menu (where it opens, scrolling while dragged, a
// release inside or outside), the map popup's items and entry point titles,
// and the icon popup's grid (slots, the pick, hidden and refused pictures).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap_dialogs/icon_popup_control.h"
#include "bitmap_dialogs/map_popup_control.h"
#include "bitmap_dialogs/player_list_control.h"
#include "bitmap_dialogs/popup_control.h"
#include "dialog_fixture.h"
#include "expect_fatal.h"
#include "sample_list_dialog_data.h"

namespace
{
// Feeds hand-made click events to the popup, map popup and icon popup controls and checks the
// state they leave in their data. A press inside a closed menu opens it, further presses move the
// highlight or scroll, and a release closes it, so the order of the clicks in a test matters. The
// fixtures register the control types before a dialog is built, since the dialogs need them.
// Expected values come from small boxes and item counts that can be worked out by hand.
const tag TALL_DIALOG = four_cc("tall");

// A click of the control at a point of the dialog, straight to its handler.
intptr_t send_click(dialog_data *dialog, int16_t item, int16_t x, int16_t y, bool down)
{
	action_queue_entry event = {};
	event.character = event.key_code = int16_t(NONE);
	event.mouse_x = x;
	event.mouse_y = y;
	set_action_flag(&event, _dialog_mouse_down_flag, down);
	control_event_data click = {&event};
	return get_dialog_control(dialog, item)->handler(_control_verb_click, dialog, item, &click);
}
} // namespace

class PopupControls : public DialogTest
{
  protected:
	void SetUp() override
	{
		DialogTest::SetUp();
		ASSERT_TRUE(register_sample_list_control_types());
	}

	// A dialog 300 high whose popup's closed box is 100..114 with items 12 high.
	dialog_data *open_tall_popup(int32_t items, int32_t selection)
	{
		// Rectangles are given as top, left, bottom, right: the dialog is 300 high and 400 wide.
		write_resource(TALL_DIALOG, {0, 0, 300, 400}, {{four_cc("popu"), 1, 0, 0, {100, 20, 112, 200}, ""}});
		dialog_data *dialog = new_dialog(TALL_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
		popup_data *popup = get_popup_data(dialog, 1);
		// The item height and closed box are set by hand so that the row counts in the tests
		// follow from plain division.
		popup->item_height = 12;
		popup->closed_bounds = {100, 20, 114, 200};
		set_dialog_item_bounds(dialog, 1, &popup->closed_bounds);
		// The items go in before the selection, because a selection past the last item is ignored.
		for (int32_t n = 0; n < items; ++n) add_popup_string(dialog, 1, ("item " + std::to_string(n)).c_str());
		set_popup_selection(dialog, 1, selection);
		return dialog;
	}
};

TEST_F(PopupControls, AMenuOpensCentredAsFarAsTheDialogAllows)
{
	struct open_case
	{
		int32_t selection;
		int16_t top, bottom;
		int32_t first, last;
	};
	// With item 10 chosen, ten items lie above but only 8 rows fit, so the menu starts at item 2
	// with its top at 4; the 9 items below end at 222. With item 0 chosen, 186 / 12 gives 15 rows
	// below, ending at 294, and items 16 to 19 are left to scrolling.
	const open_case cases[] = {
		{10, 100 - 8 * 12, 114 + 9 * 12, 2, 19}, // 8 above (100 / 12), all 9 below
		{0, 100, 114 + 15 * 12, 0, 15}, // nothing above, (300 - 114) / 12 below
	};
	for (const open_case &one : cases)
	{
		dialog_data *dialog = open_tall_popup(20, one.selection);
		EXPECT_EQ(send_click(dialog, 1, 30, 105, true), 0);
		const popup_data *popup = get_popup_data(dialog, 1);
		rectangle2d bounds;
		get_dialog_item_bounds(dialog, 1, &bounds);
		EXPECT_EQ(bounds.top, one.top) << one.selection;
		EXPECT_EQ(bounds.bottom, one.bottom) << one.selection;
		EXPECT_EQ(popup->first_shown_item, one.first);
		EXPECT_EQ(popup->last_shown_item, one.last);
		// The chosen item's row opens where the closed box was, so the press that opens the menu
		// leaves the choice as it is.
		EXPECT_EQ(popup->selection, one.selection) << "the item under the pointer";
		dispose_dialog(dialog);
	}
}

TEST_F(PopupControls, DraggingToTheLastShownItemScrollsOneItemAPress)
{
	dialog_data *dialog = open_tall_popup(40, 0);
	send_click(dialog, 1, 30, 105, true);
	popup_data *popup = get_popup_data(dialog, 1);
	ASSERT_EQ(popup->last_shown_item, 15);
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, 1, &bounds);
	std::vector<int32_t> lasts;
	// The menu opens showing items 0 to 15, so 24 presses reach item 39; the other 6 show that
	// scrolling stops there.
	for (int n = 0; n < 30; ++n)
	{
		// Three pixels above the bottom edge lies inside the last row shown, which is 12 high.
		send_click(dialog, 1, 30, int16_t(bounds.bottom - 3), true);
		lasts.push_back(popup->last_shown_item);
	}
	EXPECT_EQ(lasts.front(), 16);
	EXPECT_EQ(lasts[1], 17);
	EXPECT_EQ(lasts.back(), 39) << "it stops at the last item";
	// The highlight follows the item that scrolls under the pointer, not the row's first content.
	EXPECT_EQ(popup->selection, 39);
	EXPECT_EQ(send_click(dialog, 1, 30, int16_t(bounds.bottom - 3), false), 1);
	EXPECT_EQ(get_popup_selection(dialog, 1), 39);
	get_dialog_item_bounds(dialog, 1, &bounds);
	EXPECT_EQ(bounds.bottom, 114) << "closed again";
}

TEST_F(PopupControls, AReleaseOutsideRestoresTheChoiceAndStillHits)
{
	dialog_data *dialog = open_tall_popup(20, 10);
	// The popup's right edge is 200, so x 300 is beside it, both closed and open.
	send_click(dialog, 1, 300, 140, true);
	EXPECT_EQ(get_popup_selection(dialog, 1), 10) << "a closed popup keeps its choice";
	send_click(dialog, 1, 30, 105, true);
	// Lower in the open menu than the row of item 10, so the highlight moves to a later item.
	send_click(dialog, 1, 30, 140, true);
	EXPECT_NE(get_popup_selection(dialog, 1), 10);
	send_click(dialog, 1, 300, 140, true);
	EXPECT_EQ(get_popup_selection(dialog, 1), NONE) << "nothing highlighted while away";
	// The release counts as a hit although the choice from before the menu opened comes back.
	// While the menu is open the selection holds the highlight, here NONE, so the old choice has
	// to be kept apart from it.
	EXPECT_EQ(send_click(dialog, 1, 300, 140, false), 1);
	EXPECT_EQ(get_popup_selection(dialog, 1), 10);
	// Twenty items are numbered 0 to 19, which makes 20 the first index refused.
	set_popup_selection(dialog, 1, 20);
	EXPECT_EQ(get_popup_selection(dialog, 1), 10) << "past the last item: ignored";
	remove_all_popup_items(dialog, 1);
	set_popup_selection(dialog, 1, 0);
	EXPECT_EQ(get_popup_selection(dialog, 1), NONE);
	EXPECT_EQ(send_click(dialog, 1, 30, 105, true), 0) << "an empty popup takes no clicks";
}

TEST_F(PopupControls, StringListsFillAMenuWithTheirMask)
{
	dialog_data *dialog = new_dialog(SAMPLE_POPUP_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	// Bit n of the mask enables item n: 0x5 has bits 0 and 2 set, so the other five items are
	// disabled.
	fill_popup_from_string_list_masked(dialog, 1, SAMPLE_LIST_STRINGS_TAG, 0x5);
	const popup_data *popup = get_popup_data(dialog, 1);
	ASSERT_EQ(popup->item_count, 7);
	std::vector<bool> enabled;
	for (int32_t n = 0; n < popup->item_count; ++n)
		enabled.push_back(!(popup->items[n].flags & _popup_item_disabled_flag));
	EXPECT_EQ(enabled, (std::vector<bool>{true, false, true, false, false, false, false}));
	EXPECT_EQ(get_popup_selection(dialog, 1), 0);
	char text[64];
	// The length goes in as the size of the buffer.
	int16_t length = sizeof(text);
	get_popup_item_data(dialog, 1, 3, text, &length);
	EXPECT_EQ(std::string(text), "Barrow downs");
	// "abc" takes 4 bytes with its terminating zero; a length of 3 leaves the zero out, and
	// drawing halts.
	EXPECT_FATAL(draw_popup_item_text(nullptr, &popup->closed_bounds, "abc", 3, 0, 0),
		"Data at 0x[0-9a-f]+ is not the right length 3");
	EXPECT_FATAL(
		get_popup_item_data(dialog, 1, 7, text, &length), "Row: 7 valid: 1 actual count: 7 allocated count: 10");
}

TEST_F(PopupControls, AMapPopupReadsItsChosenMapsValues)
{
	dialog_data *dialog = new_dialog(SAMPLE_POPUP_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	// Nothing is chosen yet, so there is no map to read a value from.
	EXPECT_EQ(get_selected_map_popup_first_value(dialog, 2), NONE);
	const map_popup_data maps[] = {{7, 70, "Seven"}, {8, 80, "Eight"}};
	for (const map_popup_data &map : maps) add_popup_item(dialog, 2, &map, sizeof(map));
	set_popup_selection(dialog, 2, 1);
	EXPECT_EQ(get_selected_map_popup_first_value(dialog, 2), 8);
	EXPECT_EQ(get_selected_map_popup_second_value(dialog, 2), 80);
	const popup_data *popup = get_popup_data(dialog, 2);
	EXPECT_EQ(popup->draw_proc, draw_map_popup_item);
	// A plain string is accepted as an item here; it is the drawing that insists on the size of
	// map_popup_data, and "short" is 6 bytes with its terminator.
	add_popup_string(dialog, 2, "short");
	EXPECT_FATAL(draw_map_popup_item(nullptr, &popup->closed_bounds, "short", 6, 0, 0),
		"length==sizeof\\(struct map_popup_data\\)");
}

TEST_F(PopupControls, AnEntryPointTitleIsCutToTheBuffer)
{
	// The buffer starts with other text so that an empty title proves the call wrote to it.
	char title[8] = "unset";
	EXPECT_TRUE(find_entry_point_name(four_cc("none"), title, sizeof(title)));
	EXPECT_STREQ(title, "") << "no entry point uses that map";
	EXPECT_TRUE(find_entry_point_name(four_cc("none"), nullptr, 0));
}

// Opens the sample dialog with item 3 as a grid of ten pictures, four rows and picture 5 chosen;
// the tests below rely on these numbers.
class IconPopup : public PopupControls
{
  protected:
	dialog_data *dialog = nullptr;
	icon_popup_data *popup = nullptr;

	void SetUp() override
	{
		PopupControls::SetUp();
		dialog = new_dialog(SAMPLE_POPUP_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
		const int16_t pictures = load_dialog_collection(PLAYER_LIST_COLLECTION_TAG);
		ASSERT_NE(pictures, NONE);
		set_icon_popup_shape(dialog, 3, pictures, 0, int16_t(NONE), 5);
		set_icon_popup_rows(dialog, 3, 4);
		popup = get_icon_popup_data(dialog, 3);
		ASSERT_TRUE(popup->ready);
	}

	// Takes the cell from the control's own layout, so the point follows the grid's present shape.
	point2d cell_centre(int16_t slot)
	{
		const rectangle2d cell = get_icon_popup_cell(popup, slot);
		return {int16_t((cell.left + cell.right) / 2), int16_t((cell.top + cell.bottom) / 2)};
	}

	intptr_t press_slot(int16_t slot, bool down = true)
	{
		const point2d point = cell_centre(slot);
		return send_click(dialog, 3, point.x, point.y, down);
	}
};

TEST_F(IconPopup, TenPicturesMakeThreeColumnsAndAGridWithoutRowsIsOnlyTheSpacingHigh)
{
	EXPECT_EQ(get_icon_popup_icon_count(dialog, 3), NUMBER_OF_SAMPLE_PLAYER_ICONS);
	// Four rows need three columns for ten pictures: two columns would hold only 8.
	EXPECT_EQ(popup->columns, 3);
	EXPECT_EQ(rectangle2d_width(&popup->open_bounds), 2 + 3 * (popup->icon_width + 2));
	set_icon_popup_rows(dialog, 3, 0);
	EXPECT_EQ(rectangle2d_height(&popup->open_bounds), ICON_POPUP_SPACING);
	set_icon_popup_narrow(dialog, 3, true);
	// The three columns remain with no rows. For icons 32 wide the width falls from 2 + 3 * 34 =
	// 104 to 102 - 14 = 88.
	EXPECT_EQ(rectangle2d_width(&popup->open_bounds), 3 * (popup->icon_width + 2) - 7 * 2);
}

TEST_F(IconPopup, TheChoiceSitsInTheFirstSlot)
{
	EXPECT_EQ(get_icon_popup_selection(dialog, 3), 5);
	EXPECT_EQ(press_slot(0), 0) << "the press opens the grid";
	ASSERT_TRUE(popup->open);
	// The chosen picture trades places with the one in slot 0: slot 0 shows 5 and slot 5 shows 0.
	EXPECT_EQ(get_icon_popup_slot_entry(popup, 0), 5);
	EXPECT_EQ(get_icon_popup_slot_entry(popup, 5), 0);
	press_slot(2);
	EXPECT_EQ(press_slot(2, false), 1) << "the choice changed";
	EXPECT_EQ(get_icon_popup_selection(dialog, 3), 2);
	EXPECT_FALSE(popup->open);
	// The trade is made afresh from the plain order, so picture 5 is back in slot 5 and now 0 and
	// 2 are exchanged.
	EXPECT_EQ(get_icon_popup_slot_entry(popup, 0), 2);
	EXPECT_EQ(get_icon_popup_slot_entry(popup, 2), 0);
	EXPECT_EQ(get_icon_popup_slot_entry(popup, 5), 5);
}

TEST_F(IconPopup, ReleasesOutsideKeepTheChoiceAndGapsKeepTheLastHotCell)
{
	press_slot(0);
	press_slot(4);
	const rectangle2d open = popup->open_bounds;
	send_click(dialog, 3, int16_t(open.right + 20), open.top, true);
	EXPECT_EQ(popup->hot_slot, NONE);
	// Unlike the text menu, a release that leaves the choice unchanged returns 0.
	EXPECT_EQ(send_click(dialog, 3, int16_t(open.right + 20), open.top, false), 0);
	EXPECT_EQ(get_icon_popup_selection(dialog, 3), 5);

	press_slot(0);
	press_slot(4);
	// The gap under the first row of cells.
	const rectangle2d cell = get_icon_popup_cell(popup, 4);
	// A cell's bottom is the first line below it, so this point is already in the gap; the release
	// there picks the cell that was last hot.
	send_click(dialog, 3, cell.left, int16_t(cell.bottom), true);
	EXPECT_EQ(popup->hot_slot, 4);
	send_click(dialog, 3, cell.left, int16_t(cell.bottom), false);
	EXPECT_EQ(get_icon_popup_selection(dialog, 3), 4);
}

TEST_F(IconPopup, RefusedPicturesNeverTurnHot)
{
	// Only even pictures are accepted. Slot 0 shows the choice, 5, and slot 3 shows 3, so neither
	// press can make a cell hot.
	set_icon_popup_filter_proc(dialog, 3, [](int16_t picture) { return picture % 2 == 0; });
	press_slot(0);
	EXPECT_EQ(popup->hot_slot, NONE) << "slot 0 shows picture 5";
	press_slot(3);
	EXPECT_EQ(popup->hot_slot, NONE);
	press_slot(3, false);
	EXPECT_EQ(get_icon_popup_selection(dialog, 3), 5) << "a press that never entered a cell chooses nothing";
}

TEST_F(IconPopup, HidingTheChoiceLeavesItsPlace)
{
	set_icon_popup_icon_visible(dialog, 3, 2, false);
	EXPECT_EQ(popup->visible_count, 9);
	EXPECT_EQ(get_icon_popup_selection(dialog, 3), 5) << "the choice follows its picture";
	// Without picture 2 the visible list is 0, 1, 3, 4, 5 and on, which moves picture 5 from entry
	// 5 to entry 4.
	EXPECT_EQ(popup->selected_entry, 4);
	set_icon_popup_icon_visible(dialog, 3, 5, false);
	// Hiding the chosen picture keeps the entry number, and picture 6 has moved up into entry 4.
	EXPECT_EQ(popup->selected_entry, 4);
	EXPECT_EQ(get_icon_popup_selection(dialog, 3), 6);
	// A picture shown again returns to its place in numeric order, not to the end; 5 is still
	// hidden.
	set_icon_popup_icon_visible(dialog, 3, 2, true);
	EXPECT_EQ(std::vector<int16_t>(popup->visible_icon_indexes, popup->visible_icon_indexes + popup->visible_count),
		(std::vector<int16_t>{0, 1, 2, 3, 4, 6, 7, 8, 9}));
	// The index is checked against all ten pictures, hidden ones included, so 10 is one past the
	// end.
	EXPECT_FATAL(set_icon_popup_icon_visible(dialog, 3, 10, true), "bitmap_index>=0 && bitmap_index<data->icon_count");
}
