/*
 * Drives the console and its popups the way a running map does, with the local time and the held
 * keys set by hand. Prints fill a list of live lines and a separate history. Drawing into an
 * in-memory bitmap is also what makes old lines and popups go, so the tests about time set the
 * clock, draw, and only then look. The number of live lines depends on the console mode, which is
 * chosen before the console is started for a map; tests needing another mode dispose the console,
 * set the mode and start it again. Drawing tests compare or count the bitmap's pixels.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/bitmap_drawing.h"
#include "engine/interface/console.h"
#include "engine/interface/console_menu.h"
#include "engine/interface/console_popup.h"
#include "engine/interface/keyboard.h"
#include "expect_fatal.h"
#include "interface_fixture.h"
#include "platform/platform_keyboard.h"
#include "engine/graphics/view.h"
#include "render/render_rasterize.h"
#include "world_drawing/world_drawing.h"

class ConsoleTest : public InterfaceTest
{
  protected:
	void SetUp() override
	{
		InterfaceTest::SetUp();
		// The definition has to be in the tag store first, since start_map loads it by its tag.
		write_interface(make_sample_interface_definition());
		ASSERT_TRUE(start_map());
		// The console's start-up, as at a program's: a renderer test earlier in
		// the process may have cleared the frame steps, and the start-up puts
		// its own back where it is missing; the world drawing registers the
		// console's post effect with the renderer, as a program that draws does.
		initialize_console();
		install_world_drawing_hooks();
		initialize_input_devices();
		// Keys left down by an earlier test in the process would otherwise be read here; a held up
		// arrow, for one, shows the history instead of the live lines.
		platform_release_all_input();
		// The mode comes before the start for the map, the order every restart in these tests
		// keeps as well.
		set_console_mode(_console_mode_few_lines);
		initialize_console_for_new_map();
		// A row is 640 pixels of 2 bytes, so 1280 bytes, and the whole bitmap is 1280 * 416 bytes,
		// the size the fills and compares below use.
		screen = new_bitmap(640, 416, 1280, _bitmap_encoding_555, 0);
		ASSERT_TRUE(screen);
	}

	void TearDown() override
	{
		dispose_bitmap(screen);
		// Tests that dispose the console in their middle start it again before they end, so this
		// call is always paired with a start. It comes before the base class ends the map and
		// disposes the fonts and interface.
		dispose_console_for_map();
		InterfaceTest::TearDown();
	}

	static void set_time(int32_t time)
	{
		get_game_data()->local_time.store(time);
	}

	// Copies the live lines newest first, the order of the console's own index, so the front of
	// the vector is the last line printed.
	static std::vector<std::string> live_lines(void)
	{
		std::vector<std::string> lines;
		for (int16_t i = 0; i < get_console_line_count(); ++i) lines.push_back(get_console_line_text(i));
		return lines;
	}

	// Owned by the fixture: made in SetUp and disposed in TearDown.
	bitmap_definition *screen = nullptr;
};

TEST_F(ConsoleTest, EachModeKeepsItsNumberOfLines)
{
	struct
	{
		int16_t mode;
		int16_t lines;
	} cases[] = {{_console_mode_few_lines, 6}, {_console_mode_many_lines, 50}};
	for (const auto &c : cases)
	{
		dispose_console_for_map();
		set_console_mode(c.mode);
		initialize_console_for_new_map();
		for (int i = 0; i <= c.lines; ++i) console_printf(false, "line %d", i);
		ASSERT_EQ(get_console_line_count(), c.lines);
		// console_printf ends each line with a carriage return; add_console_line stores its text
		// as given, so tests of that call expect none.
		EXPECT_EQ(std::string(get_console_line_text(0)), "line " + std::to_string(c.lines) + "\r");
		EXPECT_EQ(std::string(get_console_line_text(int16_t(c.lines - 1))), "line 1\r") << "line 0 was pushed out";
		// Fifty lines stack far above the top edge; drawing them stays inside the bitmap.
		set_console_prompt("Say:", nullptr);
		console_begin_entry("hello", 20);
		draw_console(screen);
	}
}

// A line printed at 1000 still counts when drawn at 1104, aged 104 ticks, and is dropped by the
// draw at 1105. The count is read after each draw because the draw is what removes it.
TEST_F(ConsoleTest, LinesStayFadeAndGoWhenDrawn)
{
	set_time(1000);
	console_printf(false, "status");
	for (int32_t time : {1000, 1090, 1095, 1104})
	{
		set_time(time);
		draw_console(screen);
		EXPECT_EQ(get_console_line_count(), 1) << time;
	}
	set_time(1105);
	draw_console(screen);
	EXPECT_EQ(get_console_line_count(), 0);
}

TEST_F(ConsoleTest, ReplacingKeepsOneLiveLineAndEveryLineInTheHistory)
{
	console_printf(false, "older");
	console_printf(false, "Raise Tool");
	// Each replacing print takes the place of the newest live line: "Flatten Tool" replaces "Raise
	// Tool", then "Circle Brush" replaces "Flatten Tool". "older" is untouched.
	for (const char *tool : {"Flatten Tool", "Circle Brush"}) console_printf(true, "%s", tool);
	EXPECT_EQ(live_lines(), (std::vector<std::string>{"Circle Brush\r", "older\r"}));
	ASSERT_EQ(get_console_history_count(), 4);
	// The history runs oldest first, the reverse of the live lines, and keeps the replaced lines
	// too: index 0 is "older" and index 3 the last print.
	EXPECT_STREQ(get_console_history_line(1)->text, "Raise Tool\r");
	EXPECT_STREQ(get_console_history_line(3)->text, "Circle Brush\r");
}

TEST_F(ConsoleTest, ReplacingInAFullTableDropsNoOlderLine)
{
	for (int i = 0; i < 6; ++i) console_printf(false, "line %d", i);
	console_printf(true, "replaced");
	std::vector<std::string> lines = live_lines();
	ASSERT_EQ(lines.size(), 6u);
	EXPECT_EQ(lines.front(), "replaced\r");
	EXPECT_EQ(lines.back(), "line 0\r");
}

TEST_F(ConsoleTest, TheEleventhLineDropsTheOldestHistoryLine)
{
	for (int i = 0; i < 11; ++i) console_printf(false, "line %d", i);
	ASSERT_EQ(get_console_history_count(), NUMBER_OF_CONSOLE_HISTORY_LINES);
	EXPECT_STREQ(get_console_history_line(0)->text, "line 1\r");
	EXPECT_STREQ(get_console_history_line(9)->text, "line 10\r");
}

// A model of the pool against long and short lines, added and replaced.
TEST_F(ConsoleTest, ThePoolAndTheLinesAlwaysAgree)
{
	dispose_console_for_map();
	set_console_mode(_console_mode_many_lines);
	initialize_console_for_new_map();
	std::vector<std::string> model;
	const int lengths[] = {1023, 5, 700, 0, 1000, 1023, 300, 12, 1023, 999, 64, 1};
	for (int step = 0; step < 60; ++step)
	{
		// Every third step replaces the newest line: steps 2, 5, 8 and so on.
		bool replace = step % 3 == 2;
		std::string text(size_t(lengths[step % 12]), char('a' + step % 26));
		add_console_line(replace, int16_t(NONE), text.c_str());
		if (replace && !model.empty()) model.erase(model.begin());
		model.insert(model.begin(), text);
		int32_t used = 0;
		size_t kept = 0;
		// Each line costs its length plus one byte for the terminator, so even an empty line uses
		// a byte. Lines are kept from the newest on until one no longer fits, and that one goes
		// with all older ones, even if a shorter one further back would fit. At step 2 the 700
		// characters replace the 5, so the costs are 701 for the new line and 1024 for the one
		// from step 0.
		while (kept < model.size() && kept < 50 &&
			used + int32_t(model[kept].size()) + 1 <= MAXIMUM_CONSOLE_STRING_POOL_SIZE)
			used += int32_t(model[kept++].size()) + 1;
		model.resize(kept);
		ASSERT_EQ(live_lines(), model) << "step " << step;
	}
}

TEST_F(ConsoleTest, HoldingUpShowsTheHistoryAndNothingExpires)
{
	set_time(0);
	console_printf(false, "one");
	// At 500 the line is far past the 105 ticks at which a draw would drop it, so only the held
	// key can keep it.
	set_time(500);
	platform_set_key_down(_key_up_arrow, true);
	// The key state set on the platform reaches the console only through a read of the devices, so
	// each change of the key is followed by one before the draw.
	read_input_devices();
	draw_console(screen);
	EXPECT_EQ(get_console_line_count(), 1) << "the live lines wait while the history is shown";
	platform_set_key_down(_key_up_arrow, false);
	read_input_devices();
	draw_console(screen);
	EXPECT_EQ(get_console_line_count(), 0);
}

TEST_F(ConsoleTest, TheFirstCentreMessageStays)
{
	EXPECT_EQ(get_console_center_message(), NONE);
	show_console_center_message(0);
	// A message is already up, so the second request is ignored rather than replacing it.
	show_console_center_message(1);
	EXPECT_EQ(get_console_center_message(), 0);
}

TEST_F(ConsoleTest, TypingEndsWithReturnOrAClick)
{
	console_begin_entry("hi", 10);
	// The entry starts as "hi"; the typed 'a' makes it "hia", backspace takes it back to "hi", and
	// 'y' makes it "hiy".
	action_queue_entry typed = {};
	typed.key_code = _key_a;
	typed.character = 'a';
	EXPECT_TRUE(console_handle_action(&typed));
	typed.key_code = _key_backspace;
	// NONE marks a key that types no character, so backspace has to be recognised by its key code.
	typed.character = NONE;
	EXPECT_TRUE(console_handle_action(&typed));
	typed.key_code = 36;
	typed.character = 'y';
	EXPECT_TRUE(console_handle_action(&typed));
	char text[32];
	EXPECT_EQ(console_get_entry(text, sizeof(text)), _console_entry_editing);
	EXPECT_STREQ(text, "hiy");

	action_queue_entry enter = {};
	enter.key_code = _key_return;
	// Return is consumed and ends the editing, but the text stays readable as accepted until the
	// entry is ended or begun anew.
	EXPECT_TRUE(console_handle_action(&enter));
	EXPECT_EQ(console_get_entry(text, sizeof(text)), _console_entry_accepted);
	EXPECT_FALSE(console_handle_action(&typed)) << "only while editing";

	console_begin_entry("", 10);
	action_queue_entry click = {};
	set_action_flag(&click, 34, true);
	// False means the action was not consumed, yet the call still cancels the entry, as the next
	// check shows.
	EXPECT_FALSE(console_handle_action(&click)) << "the click goes on to the selection";
	EXPECT_EQ(console_get_entry(text, sizeof(text)), _console_entry_cancelled);
	console_end_entry();
	EXPECT_EQ(console_get_entry(text, sizeof(text)), _console_entry_none);
}

TEST_F(ConsoleTest, OutsideTextIsNeverFormattedAgainAndHistoryFromOutsideIsTerminated)
{
	// The text must be stored as it stands: passed through a format, "%s" would read an argument
	// that is not there and "%n" would write through one.
	add_console_line(false, int16_t(NONE), "100%s%n");
	EXPECT_STREQ(get_console_line_text(0), "100%s%n");
	console_printf(false, "%s", "50%d");
	EXPECT_STREQ(get_console_line_text(0), "50%d\r");

	// No byte of the block is a terminator, and the count of 12 is more than the history holds.
	// The count has to be cut to the table's size and each text closed at its last byte, or strlen
	// would run on into the next record.
	std::vector<uint8_t> block(CONSOLE_HISTORY_BUFFER_SIZE, 'x');
	set_console_history(block.data(), 12);
	EXPECT_EQ(get_console_history_count(), NUMBER_OF_CONSOLE_HISTORY_LINES);
	EXPECT_EQ(std::strlen(get_console_history_line(9)->text), size_t(CONSOLE_HISTORY_TEXT_SIZE - 1));
	draw_console(screen);
}

// The two ways in treat length differently: console_printf cuts the text to what the line buffer
// holds, while add_console_line takes only text that already fits and halts otherwise.
TEST_F(ConsoleTest, AnOverlongPrintIsCutAndAnOverlongLineIsFatal)
{
	std::string long_text(2000, 'z');
	console_printf(false, "%s", long_text.c_str());
	EXPECT_EQ(std::strlen(get_console_line_text(0)), size_t(CONSOLE_LINE_BUFFER_SIZE - 1));
	EXPECT_FATAL(add_console_line(false, int16_t(NONE), long_text.c_str()), "string_length<CONSOLE_LINE_BUFFER_SIZE");
}

TEST_F(ConsoleTest, NothingIsPrintedBetweenMaps)
{
	dispose_console_for_map();
	// With no map's console started the print must be dropped without harm, and must not turn up
	// after the next start.
	console_printf(false, "lost");
	initialize_console_for_new_map();
	EXPECT_EQ(get_console_line_count(), 0);
	set_console_menu(_console_menu_teams);
	EXPECT_EQ(get_console_menu(), _console_menu_teams);
}

// The console's frame step stays registered between maps, when frames may
// still be drawn (a map opened without the game, a view between maps).
TEST_F(ConsoleTest, AFrameBetweenMapsDrawsNoConsole)
{
	const std::vector<uint8_t> untouched(1280 * 416, 0x42);
	// Fills the bitmap with a known byte, runs every registered post effect on it as a frame
	// would, and reports whether any byte changed. The view is zeroed but for its screen.
	auto frame_drew_something = [&]
	{
		std::memset(bitmap_pixel_base(screen), 0x42, untouched.size());
		view_data view = {};
		view.screen = screen;
		const render_post_effect *effects = get_registered_post_effects();
		for (int16_t i = 0; i < get_number_of_registered_post_effects(); ++i) effects[i].procedure(&view);
		return std::memcmp(bitmap_pixel_base(screen), untouched.data(), untouched.size()) != 0;
	};
	console_printf(false, "a line of the map before");
	EXPECT_TRUE(frame_drew_something()) << "the console's line is drawn while its map is open";
	dispose_console_for_map();
	EXPECT_FALSE(frame_drew_something());
	// Leaves the console started, so that the dispose in TearDown has its pair.
	initialize_console_for_new_map();
}

// Popups --------------------------------------------------------------------------------------

TEST_F(ConsoleTest, APopupLastsItsDurationAndSevenTicksMore)
{
	set_time(0);
	show_popup_message("Speed", "Fast", 30);
	struct
	{
		int32_t time;
		bool shown_after;
	} steps[] = {{0, true}, {30, true}, {31, true}, {36, true}, {37, false}};
	for (const auto &s : steps)
	{
		set_time(s.time);
		draw_console(screen);
		EXPECT_EQ(popup_is_shown(), s.shown_after) << s.time;
	}
}

// The popup drawn into a frame equals a reference drawn from its layout rule:
// a half-transparent black box of its width, 22 high, centred, at a third of
// the height, the title at its left and the text right-aligned past the title.
TEST_F(ConsoleTest, APopupIsDrawnWhereItsLayoutSays)
{
	struct
	{
		const char *name;
		const char *title;
		const char *text;
	} cases[] = {{"title and text", "SPEED", "FAST"}, {"title alone", "PAUSED", nullptr}};
	for (const auto &c : cases)
	{
		set_time(100);
		show_popup_message(c.title, c.text, 30);
		// Both bitmaps begin with the same fill, because the half-transparent box blends with what
		// lies under it.
		std::memset(bitmap_pixel_base(screen), 0x42, 1280 * 416);
		draw_popup(screen);

		bitmap_definition *reference = new_bitmap(640, 416, 1280, _bitmap_encoding_555, 0);
		std::memset(bitmap_pixel_base(reference), 0x42, 1280 * 416);
		int16_t font = get_interface_font(1);
		// The popup is as wide as its title, and with a text also as wide as that text plus 50
		// pixels for the space around it.
		int32_t width = get_text_width(font, int16_t(NONE), c.title) +
			(c.text ? get_text_width(font, int16_t(NONE), c.text) + 50 : 0);
		EXPECT_EQ(get_popup_width(), width) << c.name;
		// The top is (416 - 22) / 3 = 131, rounded down.
		int16_t left = int16_t((640 - width) / 2), top = int16_t((416 - 22) / 3);
		rectangle2d box = {top, left, int16_t(top + 22), int16_t(left + width)};
		const rgb_color black = {0, 0, 0, 0};
		rgb_color white;
		get_interface_color(56, &white);
		fill_rectangle(reference, &black, &box, nullptr, 0x8000, get_transparency_table(0));
		if (c.text)
		{
			draw_text(reference, nullptr, &box, nullptr, font, int16_t(NONE), &white, c.title, 2, 0);
			// Only the left edge moves, past the title and 20 pixels more. Of the 50 spare pixels
			// 30 remain, so the text always fits in what is left of the box.
			box.left = int16_t(box.left + get_text_width(font, int16_t(NONE), c.title) + 20);
			draw_text(reference, nullptr, &box, nullptr, font, int16_t(NONE), &white, c.text, 6, 0);
		}
		else
		{
			draw_text(reference, nullptr, &box, nullptr, font, int16_t(NONE), &white, c.title, 3, 0);
		}
		EXPECT_EQ(std::memcmp(bitmap_pixel_base(screen), bitmap_pixel_base(reference), 1280 * 416), 0) << c.name;
		// Something was drawn at all.
		EXPECT_NE(*reinterpret_cast<uint16_t *>(bitmap_row_address(screen, top + 11) + 2 * (left + 1)), 0x4242)
			<< c.name;
		dispose_bitmap(reference);
	}
}

TEST_F(ConsoleTest, ThePromptLineIsDrawnAtTheBottomAndRaisesTheLines)
{
	// Counts the non-zero pixels, not the rows, from top up to but not including bottom. It relies
	// on the bitmap being cleared to zero before each draw.
	auto painted_rows = [&](int16_t top, int16_t bottom)
	{
		int32_t count = 0;
		for (int16_t y = top; y < bottom; ++y)
			for (int16_t x = 0; x < 640; ++x)
				count += reinterpret_cast<uint16_t *>(bitmap_row_address(screen, y))[x] != 0;
		return count;
	};
	set_time(10);
	console_printf(false, "HELLO");
	std::memset(bitmap_pixel_base(screen), 0, 1280 * 416);
	draw_console(screen);
	EXPECT_GT(painted_rows(396, 416), 0) << "the line sits on the bottom edge";

	set_console_prompt("SAY", "TEAM");
	console_begin_entry("HI", 20);
	// Cleared again, or the line from the first draw would still be counted at its old place.
	std::memset(bitmap_pixel_base(screen), 0, 1280 * 416);
	draw_console(screen);
	// With an entry open the bottom 50 rows divide up as 20 for the raised line (366 to 386), 4
	// empty, 22 for the prompt strip (390 to 412) and 4 empty. The line's rows were 396 to 416
	// before, hence the 30.
	EXPECT_EQ(painted_rows(386, 390), 0) << "between the raised line and the prompt strip";
	EXPECT_GT(painted_rows(366, 386), 0) << "the line raised by 30";
	EXPECT_GT(painted_rows(390, 412), 0) << "the prompt strip";
	EXPECT_EQ(painted_rows(412, 416), 0) << "4 pixels below the strip";
}
