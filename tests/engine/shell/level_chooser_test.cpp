// The level chooser of the sample install: the levels it is given are drawn
// as rows, in the order the levels are reached, and a row's value is its
// level.
#include <gtest/gtest.h>

#include <cstdio>

#include "bitmap_dialogs/dialog_fixture.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/string_list_control.h"
#include "engine/shell/game_controls.h"
#include "engine/shell/main_menu.h"
#include "sample_front_end_data.h"

namespace
{
constexpr int16_t LEVEL_LIST = 3;

int pixels_differing_in(const dialog_test_screen &a, const dialog_test_screen &b, const rectangle2d &area)
{
	int count = 0;
	for (int y = area.top; y < area.bottom; ++y)
		for (int x = area.left; x < area.right; ++x) count += a.pixel(x, y) != b.pixel(x, y);
	return count;
}

class LevelChooser : public DialogTest
{
  protected:
	void SetUp() override
	{
		DialogTest::SetUp();
		for (const sample_tag &sample : get_sample_front_end_tags()) ASSERT_NE(write_sample_local_tag(&sample), NONE);
		ASSERT_TRUE(register_game_control_types());
	}
};
} // namespace

TEST_F(LevelChooser, DrawsTheLevelsTitlesInTheirOrder)
{
	dialog_data *dialog = new_dialog(LEVEL_CHOOSER_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	ASSERT_TRUE(dialog);
	ASSERT_TRUE(get_dialog_control(dialog, LEVEL_LIST));
	rectangle2d list;
	get_dialog_item_bounds(dialog, LEVEL_LIST, &list);
	const rectangle2d on_screen = {int16_t(dialog->bounds.top + list.top), int16_t(dialog->bounds.left + list.left),
		int16_t(dialog->bounds.top + list.bottom), int16_t(dialog->bounds.left + list.right)};
	dialog_test_screen empty;
	draw_dialogs(empty.bitmap);

	tag_file_entry_point_info levels[3] = {};
	const char *const titles[3] = {"Zephyr Ford", "Ashen Keep", "Mire"};
	for (int i = 0; i < 3; ++i) std::snprintf(levels[i].title, sizeof(levels[i].title), "%s", titles[i]);
	fill_level_chooser(dialog, levels, 3);
	ASSERT_EQ(get_list_row_count(dialog, LEVEL_LIST), 3);
	// The chosen row is drawn filled (its title needs the interface's font,
	// which this install leaves out).
	select_list_row(dialog, LEVEL_LIST, 1);
	dialog_test_screen filled;
	redraw_dialog(dialog);
	draw_dialogs(filled.bitmap);
	EXPECT_GT(pixels_differing_in(empty, filled, on_screen), 200) << "the chosen row is drawn in the list";

	// Not sorted by title: each row is the level at its place.
	for (int16_t row = 0; row < 3; ++row)
	{
		select_list_row(dialog, LEVEL_LIST, row);
		EXPECT_EQ(get_selected_string_list_value(dialog, LEVEL_LIST), row);
	}
}
