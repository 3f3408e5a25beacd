// The chat list in the game's own dialog toolkit, with the sample game's
// interface font: lines come in at the bottom and are scrolled into view, the
// oldest fall off after 64, notices wrap at the places a line may break, and
// names and texts from peers are cut to their fields.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "bitmap_dialogs/chat_list_control.h"
#include "bitmap_dialogs/list_control.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/screen.h"
#include "engine/shell/game_controls.h"
#include "engine/simulation/unit_game_fixture.h"
#include "expect_fatal.h"
#include "sample_post_game_dialog_data.h"

namespace
{
class ChatList : public UnitGameTest
{
  protected:
	dialog_data *dialog = nullptr;

	void SetUp() override
	{
		UnitGameTest::SetUp();
		initialize_bitmap_dialogs();
		ASSERT_TRUE(register_game_control_types());
		open_map();
		dialog = new_dialog(SAMPLE_CHAT_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
		ASSERT_NE(dialog, nullptr);
		ASSERT_EQ(count_dialog_controls(dialog), 1);
		ASSERT_NE(get_list_font(dialog, _sample_chat_item), NONE) << "the game's interface font";
	}

	void TearDown() override
	{
		while (dialog_data *open = get_first_dialog()) dispose_dialog(open);
		UnitGameTest::TearDown();
	}

	chat_list_row_data row(int16_t index)
	{
		chat_list_row_data data;
		int16_t length = sizeof(data);
		get_list_row_data(dialog, _sample_chat_item, index, &data, &length);
		EXPECT_EQ(length, int16_t(sizeof(data)));
		return data;
	}

	int16_t rows(void)
	{
		return get_list_row_count(dialog, _sample_chat_item);
	}
};
} // namespace

TEST_F(ChatList, TheNewestLinesShowAtTheBottomAndTheOldestFallOffAfter64)
{
	const rgb_color blue = {0, 0, 0xFFFF, 0};
	private_list_data *list = get_list_control_list(dialog, _sample_chat_item);
	for (int n = 1; n <= 65; ++n)
	{
		const std::string text = "line " + std::to_string(n);
		add_chat_list_line(
			dialog, _sample_chat_item, n % 2 ? _chat_line : _chat_highlighted_line, "Hrothgar", &blue, text.c_str());
		// Each new line is scrolled into view: the list shows its bottom.
		const int32_t hidden = get_private_list_total_height(list) - get_private_list_visible_height(list);
		EXPECT_EQ(get_private_list_scroll_position(list), std::max(0, hidden)) << n;
	}
	ASSERT_EQ(rows(), MAXIMUM_CHAT_ROWS);
	EXPECT_STREQ(row(0).text, "line 2");
	EXPECT_STREQ(row(MAXIMUM_CHAT_ROWS - 1).text, "line 65");
	EXPECT_GT(get_private_list_scroll_position(list), 0);
	clear_chat_list(dialog, _sample_chat_item);
	EXPECT_EQ(rows(), 0);
}

TEST_F(ChatList, ANoticeWrapsAtBreaksWithinTheListsWidth)
{
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, _sample_chat_item, &bounds);
	const int32_t width = rectangle2d_width(&bounds) - CHAT_NOTICE_MARGIN;
	const int16_t font = get_list_font(dialog, _sample_chat_item);
	std::string notice;
	while (get_text_width(font, int16_t(NONE), notice.c_str()) < 3 * width) notice += "the ford is held ";
	ASSERT_LT(notice.size(), size_t(CHAT_TEXT_SIZE));
	add_chat_list_line(dialog, _sample_chat_item, _chat_notice, nullptr, nullptr, notice.c_str());
	ASSERT_GE(rows(), 3);
	std::string joined;
	for (int16_t n = 0; n < rows(); ++n)
	{
		const chat_list_row_data line = row(n);
		EXPECT_EQ(line.kind, _chat_notice);
		EXPECT_LT(get_text_width(font, int16_t(NONE), line.text), width) << n;
		// A line is broken before the blank that may end it.
		if (n > 0) EXPECT_EQ(line.text[0], ' ') << n;
		joined += line.text;
	}
	EXPECT_EQ(joined, notice);

	// An empty notice is one empty row; a word wider than the list stands whole, cut to the field.
	clear_chat_list(dialog, _sample_chat_item);
	add_chat_list_line(dialog, _sample_chat_item, _chat_notice, nullptr, nullptr, "");
	ASSERT_EQ(rows(), 1);
	EXPECT_STREQ(row(0).text, "");
	const std::string word(300, 'W');
	add_chat_list_line(dialog, _sample_chat_item, _chat_notice, nullptr, nullptr, word.c_str());
	ASSERT_EQ(rows(), 2);
	EXPECT_EQ(std::string(row(1).text), word.substr(0, CHAT_TEXT_SIZE - 1));
}

TEST_F(ChatList, NamesAndTextsFromPeersAreCutToTheirFields)
{
	// A name of 40 characters with no terminator inside its field.
	const std::string name(40, 'N');
	add_chat_list_line(dialog, _sample_chat_item, _chat_line, name.c_str(), nullptr, std::string(400, 't').c_str());
	const chat_list_row_data line = row(0);
	EXPECT_EQ(std::string(line.sender_name), name.substr(0, CHAT_NAME_SIZE - 1));
	EXPECT_EQ(std::strlen(line.text), size_t(CHAT_TEXT_SIZE - 1));
	// No colour given: the tag is black.
	EXPECT_EQ(line.sender_color.red | line.sender_color.green | line.sender_color.blue, 0);

	// The row is drawn with its tag in the sender's colour.
	const rgb_color green = {0, 0xFFFF, 0, 0};
	add_chat_list_line(dialog, _sample_chat_item, _chat_line, "Wulf", &green, "hold");
	bitmap_definition *screen = new_bitmap(SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH * 2, _bitmap_encoding_555, 0);
	const rectangle2d all = {0, 0, SCREEN_HEIGHT, SCREEN_WIDTH};
	const rgb_color black = {0, 0, 0, 0};
	fill_rectangle(screen, &black, &all, nullptr, 0, nullptr);
	draw_dialogs(screen);
	int greens = 0;
	for (int y = dialog->bounds.top; y < dialog->bounds.bottom; ++y)
		for (int x = dialog->bounds.left; x < dialog->bounds.right; ++x)
			greens += reinterpret_cast<const uint16_t *>(bitmap_row_address(screen, int16_t(y)))[x] == 0x03E0;
	dispose_bitmap(screen);
	EXPECT_GT(greens, 100);
}

TEST_F(ChatList, AnUnknownKindHalts)
{
	EXPECT_FATAL(add_chat_list_line(dialog, _sample_chat_item, 3, "x", nullptr, "y"), "kind >= 0 .*");
}
