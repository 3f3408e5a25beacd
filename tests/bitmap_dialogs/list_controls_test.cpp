// The lists built on the list control: the string list (filled from a tag
// with a mask, sorted ignoring case, chosen by value), the tag list, the
// plug-in list, and the control types of the registry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/plugin_list_control.h"
#include "bitmap_dialogs/string_list_control.h"
#include "bitmap_dialogs/tag_list_control.h"
#include "dialog_fixture.h"
#include "engine/errors/error_manager.h"
#include "sample_list_dialog_data.h"

class StringAndTagLists : public DialogTest
{
  protected:
	dialog_data *dialog = nullptr;

	void SetUp() override
	{
		DialogTest::SetUp();
		ASSERT_TRUE(register_sample_list_control_types());
		dialog = new_dialog(SAMPLE_STRING_LIST_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
		// A control that could not be made would lower this count, so the tests never run against
		// a missing list.
		ASSERT_EQ(count_dialog_controls(dialog), 2);
	}

	// Each row's value and whether it is enabled, in order.
	std::vector<std::pair<int32_t, bool>> string_rows(void)
	{
		std::vector<std::pair<int32_t, bool>> rows;
		for (int16_t row = 0; row < get_list_row_count(dialog, 1); ++row)
		{
			string_list_data data;
			// The length is passed by address along with the buffer, so it is set to the full size
			// again for each row.
			int16_t length = sizeof(data);
			get_list_row_data(dialog, 1, row, &data, &length);
			rows.push_back({data.value, list_row_is_enabled(dialog, 1, row)});
		}
		return rows;
	}

	void click_below_the_rows(int16_t item)
	{
		rectangle2d bounds;
		get_dialog_item_bounds(dialog, item, &bounds);
		const int16_t x = int16_t(dialog->bounds.left + bounds.left + 10);
		// Four pixels above the item's bottom edge is blank space only while the rows do not reach
		// that far, so the lists clicked here must be short.
		const int16_t y = int16_t(dialog->bounds.top + bounds.bottom - 4);
		action_queue_entry press = mouse_event(x, y, true, true), release = mouse_event(x, y, false, false);
		dispatch_dialog_event(&press);
		dispatch_dialog_event(&release);
	}
};

TEST_F(StringAndTagLists, TheRegistryHasTheListsAndMenus)
{
	for (tag code : {four_cc("list"), four_cc("popu"), four_cc("slst")})
		EXPECT_NE(find_dialog_control_handler(code), nullptr) << tag_to_string(code);
}

TEST_F(StringAndTagLists, AStringListFillsFromATagByItsMask)
{
	// The sample strings sorted: Ambush (1), Barrow (3), Crossing (5), Hold (0),
	// Night (6), Siege (4), the burning (2).
	fill_string_list_from_tag(dialog, 1, SAMPLE_LIST_STRINGS_TAG, 0x5, false);
	// Mask 0x5 has bits 0 and 2 set, which picks strings 0 and 2. With false as the last argument
	// the others are left out; with true, below, they are added as disabled rows.
	EXPECT_EQ(string_rows(), (std::vector<std::pair<int32_t, bool>>{{0, true}, {2, true}}));
	remove_all_list_rows(dialog, 1);
	fill_string_list_from_tag(dialog, 1, SAMPLE_LIST_STRINGS_TAG, 0x5, true);
	EXPECT_EQ(string_rows(),
		(std::vector<std::pair<int32_t, bool>>{
			{1, false}, {3, false}, {5, false}, {0, true}, {6, false}, {4, false}, {2, true}}));
	// Filling adds to the rows already there, so the seven from the previous fill remain.
	fill_string_list_from_tag(dialog, 1, four_cc("none"), 0xFF, true);
	EXPECT_EQ(get_list_row_count(dialog, 1), 7) << "a missing tag adds nothing";
}

TEST_F(StringAndTagLists, AStringListSortsIgnoringCaseWithTheNewerOfEqualTextsFirst)
{
	add_string_list_string(dialog, 1, "beta", 1, true);
	add_string_list_string(dialog, 1, "Alpha", 2, true);
	add_string_list_string(dialog, 1, "BETA", 3, true);
	// "BETA" equals "beta" when case is ignored and goes in ahead of it, which gives the values 2,
	// 3, 1.
	EXPECT_EQ(string_rows(), (std::vector<std::pair<int32_t, bool>>{{2, true}, {3, true}, {1, true}}));
	set_string_list_sorted(dialog, 1, false);
	add_string_list_string(dialog, 1, "aardvark", 4, true);
	// Sorted, "aardvark" would have come first, so finding it last shows that the order is no
	// longer applied.
	EXPECT_EQ(string_rows().back().first, 4) << "unsorted rows are appended";
	// The row is found by its value, 4, and its text replaced.
	EXPECT_TRUE(set_string_list_string(dialog, 1, 4, "zebra"));
	char text[MAXIMUM_STRING_LIST_STRING_LENGTH + 1];
	select_string_list_value(dialog, 1, 4);
	int16_t row = 0;
	// The search begins at row and moves it past the match: the rows hold 2, 3, 1, 4, so value 4
	// is found at index 3 and row becomes 4. The next call starts there and finds nothing more.
	ASSERT_TRUE(get_next_selected_string_list_string(dialog, 1, text, &row));
	EXPECT_EQ(std::string(text), "zebra");
	EXPECT_EQ(row, 4) << "one past the selected row";
	EXPECT_FALSE(get_next_selected_string_list_string(dialog, 1, text, &row));
}

TEST_F(StringAndTagLists, ChoosingAValueSkipsItsDisabledRows)
{
	add_string_list_string(dialog, 1, "first", 7, false);
	add_string_list_string(dialog, 1, "second", 7, true);
	add_string_list_string(dialog, 1, "other", 8, false);
	// Value 7 belongs to two rows; the disabled one at row 0 is passed over for the enabled one at
	// row 2. Value 8 has only a disabled row, so choosing it fails.
	EXPECT_TRUE(select_string_list_value(dialog, 1, 7));
	EXPECT_EQ(get_list_selection(dialog, 1), 2) << "first, other, second";
	EXPECT_FALSE(select_string_list_value(dialog, 1, 8));
	remove_string_list_value(dialog, 1, 7);
	// Only one row of value 7 goes, the first. The enabled "second" remains, which is why the
	// first enabled row still has the value 7.
	EXPECT_EQ(get_list_row_count(dialog, 1), 2);
	select_first_enabled_string_list_row(dialog, 1);
	EXPECT_EQ(get_selected_string_list_value(dialog, 1), 7);
}

TEST_F(StringAndTagLists, ATagListSelectsItsFirstTagAndBothListsKeepTheSelectionOnAMiss)
{
	fill_tag_list(dialog, 2, four_cc("none"), nullptr, nullptr, true);
	EXPECT_EQ(get_list_row_count(dialog, 2), 0);
	EXPECT_EQ(get_selected_tag_list_tag(dialog, 2), NONE);
	fill_tag_list(dialog, 2, DIALOG_RESOURCE_GROUP_TAG, nullptr, nullptr, true);
	ASSERT_GT(get_list_row_count(dialog, 2), 3);
	// No row was clicked or chosen: the fill itself made the selection.
	EXPECT_EQ(get_list_selection(dialog, 2), 0);
	const tag_index first = get_selected_tag_list_tag(dialog, 2);
	ASSERT_NE(first, NONE);
	EXPECT_EQ(tag_file_get_group_tag(first), DIALOG_RESOURCE_GROUP_TAG);
	// Every other dialog resource sorts after the first.
	for (int16_t row = 1; row < get_list_row_count(dialog, 2); ++row)
	{
		tag_list_data data;
		int16_t length = sizeof(data);
		get_list_row_data(dialog, 2, row, &data, &length);
		// Equal names are allowed, so this is not a strict comparison.
		EXPECT_GE(compare_strings_ignoring_case(data.name, tag_file_get_name(first)), 0) << data.name;
	}
	// The filter is asked about a tag and returns true to keep it; its second parameter is not
	// used here.
	auto only_sample_buttons = [](tag_index index, void *)
	{ return tag_file_get_subgroup_tag(index) == SAMPLE_BUTTON_DIALOG; };
	remove_all_list_rows(dialog, 2);
	fill_tag_list(dialog, 2, DIALOG_RESOURCE_GROUP_TAG, only_sample_buttons, nullptr, true);
	// One row also leaves the lower part of the list blank for the click below.
	EXPECT_EQ(get_list_row_count(dialog, 2), 1);

	add_string_list_string(dialog, 1, "only", 1, true);
	select_string_list_value(dialog, 1, 1);
	// Each list has its row 0 selected, and a click that meets no row must not clear it.
	click_below_the_rows(1);
	click_below_the_rows(2);
	EXPECT_EQ(get_list_selection(dialog, 1), 0);
	EXPECT_EQ(get_list_selection(dialog, 2), 0);
}

TEST_F(StringAndTagLists, APlugInListWithoutPlugInsStaysEmpty)
{
	dialog_data *keys = new_dialog(SAMPLE_KEYBINDING_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	ASSERT_EQ(count_dialog_controls(keys), 4);
	EXPECT_FALSE(add_plugin_list_plugin(keys, 4, 3)) << "an index the store does not know";
	fill_plugin_list(keys, 4, nullptr, 0, _plugin_list_fill_unused);
	// The bytes after the first two are zero. A damaged record must add no rows instead of being
	// partly read.
	const uint8_t damaged[ENCODED_PLUGIN_LIST_SIZE] = {0xFF, 0xFF};
	fill_plugin_list(keys, 4, damaged, sizeof(damaged), _plugin_list_fill_used);
	EXPECT_EQ(get_list_row_count(keys, 4), 0);
	int16_t index;
	// Only the return value is checked, since index is never given a value before the call.
	EXPECT_FALSE(get_selected_plugin_index(keys, 4, &index));
	uint8_t encoded[ENCODED_PLUGIN_LIST_SIZE];
	EXPECT_EQ(encode_plugin_list_rows(keys, 4, encoded), 0);
	// An error left by the failed steps above would otherwise stay set after this test.
	clear_error();
}
