// The game's pointer: the shape of each cursor type made into the platform's
// pointer (seen through a recording cursor hook), the rules for repeats and
// oversized shapes, the software drawing, and the type the frame chooses from
// what lies under the pointer in the running game.
#include "front_end_fixture.h"

#include <cstring>
#include <vector>

#include "engine/graphics/screen.h"
#include "engine/graphics/shapes.h"
#include "engine/shell/epilogue.h"
#include "engine/shell/mouse_cursor.h"
#include "platform/platform_input.h"
#include "platform/platform_keyboard.h"
#include "platform/platform_screen.h"

namespace
{
struct made_cursor
{
	std::vector<uint32_t> pixels;
	int16_t hot_x, hot_y;
};
std::vector<made_cursor> made_cursors;

int32_t count_display(bool show)
{
	return show ? 0 : -1;
}
bool arrow(void)
{
	return true;
}
bool position(int16_t, int16_t)
{
	return true;
}
bool shaped(const uint32_t *pixels, int16_t hot_x, int16_t hot_y)
{
	made_cursors.push_back(
		{std::vector<uint32_t>(pixels, pixels + PLATFORM_CURSOR_SIZE * PLATFORM_CURSOR_SIZE), hot_x, hot_y});
	return true;
}
const platform_cursor_hooks recording_cursor = {count_display, arrow, position, shaped};

class MouseCursor : public FrontEndTest
{
  protected:
	void SetUp() override
	{
		FrontEndTest::SetUp();
		made_cursors.clear();
		set_platform_cursor_hooks(&recording_cursor);
		// The start-up picture readies the interface (map-less).
		pass();
	}
	void TearDown() override
	{
		set_platform_cursor_hooks(nullptr);
		FrontEndTest::TearDown();
	}
	// The screen's pixels as they are now.
	static std::vector<uint8_t> screen_pixels(void)
	{
		const uint8_t *pixels = get_platform_screen_pixels();
		return std::vector<uint8_t>(pixels, pixels + PLATFORM_SCREEN_BYTES_PER_ROW * PLATFORM_SCREEN_HEIGHT);
	}
};
}

TEST_F(MouseCursor, EachTypeBecomesThePlatformPointerOnce)
{
	set_mouse_cursor(_mouse_cursor_default);
	ASSERT_EQ(made_cursors.size(), 1u);
	// The arrow: its tip (the hot spot) is drawn, its far corner see-through.
	EXPECT_EQ(made_cursors[0].hot_x, 0);
	EXPECT_EQ(made_cursors[0].hot_y, 0);
	EXPECT_EQ(made_cursors[0].pixels[0] >> 24, 0xFFu);
	EXPECT_EQ(made_cursors[0].pixels[15] >> 24, 0u);
	// The same type again changes nothing.
	set_mouse_cursor(_mouse_cursor_default);
	EXPECT_EQ(made_cursors.size(), 1u);
	// The ground's cross points with its centre.
	set_mouse_cursor(_mouse_cursor_over_ground);
	ASSERT_EQ(made_cursors.size(), 2u);
	EXPECT_EQ(made_cursors[1].hot_x, 7);
	EXPECT_EQ(made_cursors[1].hot_y, 7);
	EXPECT_NE(made_cursors[1].pixels, made_cursors[0].pixels);
	EXPECT_EQ(get_mouse_cursor_globals()->cursor_type, _mouse_cursor_over_ground);
}

TEST_F(MouseCursor, AShapeLargerThanSixteenPixelsMakesNoPlatformPointer)
{
	set_mouse_cursor(_mouse_cursor_default);
	ASSERT_EQ(made_cursors.size(), 1u);
	// The start-up picture's 640 x 416 shape.
	int16_t collection = get_front_end_picture_collection();
	ASSERT_NE(collection, NONE);
	set_mouse_cursor_shape(collection, 0);
	EXPECT_EQ(made_cursors.size(), 1u);
	EXPECT_EQ(get_mouse_cursor_globals()->cursor_type, NONE);
	EXPECT_EQ(get_mouse_cursor_globals()->collection, collection);
}

TEST_F(MouseCursor, TheSoftwareCursorIsDrawnAtThePointerUntilForgotten)
{
	set_mouse_cursor(_mouse_cursor_over_enemy_unit);
	platform_set_mouse_position(100, 100);
	rectangle2d screen;
	get_screen_window_bounds(&screen);
	bitmap_definition *bitmap = lock_screen_for_drawing(&screen);
	ASSERT_NE(bitmap, nullptr);
	rgb_color black = {0, 0, 0, 0};
	fill_rectangle(bitmap, &black, &screen, nullptr, 0, nullptr);
	std::vector<uint8_t> before = screen_pixels();
	draw_software_mouse_cursor(bitmap);
	std::vector<uint8_t> drawn = screen_pixels();
	EXPECT_NE(drawn, before);
	// Drawn at the pointer: the pixel under the tip changed, one far away did not.
	auto pixel = [](const std::vector<uint8_t> &pixels, int x, int y)
	{
		uint16_t value;
		std::memcpy(&value, &pixels[size_t(y * PLATFORM_SCREEN_BYTES_PER_ROW + 2 * x)], 2);
		return value;
	};
	EXPECT_NE(pixel(drawn, 101, 105), pixel(before, 101, 105));
	EXPECT_EQ(pixel(drawn, 300, 300), pixel(before, 300, 300));
	forget_mouse_cursor();
	fill_rectangle(bitmap, &black, &screen, nullptr, 0, nullptr);
	draw_software_mouse_cursor(bitmap);
	EXPECT_EQ(screen_pixels(), before);
	unlock_screen_for_drawing(bitmap);
}

TEST_F(MouseCursor, TheTypeFollowsWhatLiesUnderThePointer)
{
	struct target_case
	{
		int16_t target;
		int16_t type;
	};
	const target_case table[] = {
		{_pointer_over_nothing, _mouse_cursor_default},
		{_pointer_over_dialog, _mouse_cursor_default},
		{_pointer_over_view_edge, _mouse_cursor_at_view_edge},
		{_pointer_over_ground, _mouse_cursor_over_ground},
		{_pointer_over_own_unit, _mouse_cursor_over_own_unit},
		{_pointer_over_enemy_unit, _mouse_cursor_over_enemy_unit},
		{_pointer_over_object, _mouse_cursor_over_object},
	};
	for (const target_case &one : table) EXPECT_EQ(choose_mouse_cursor_type(one.target), one.type) << one.target;

	// In the running game, as the frame finds it.
	struct pointer_case
	{
		const char *where;
		int16_t x, y;
		bool quit_dialog;
		int16_t type;
	};
	const pointer_case pointers[] = {
		{"at the view's edge", 2, 200, false, _mouse_cursor_at_view_edge},
		{"over the ground below the status bar", 320, 72, false, _mouse_cursor_over_ground},
		{"over the status bar", 320, 8, false, _mouse_cursor_default},
		{"over the quit dialog", 320, 208, true, _mouse_cursor_default},
	};
	ASSERT_TRUE(start_new_single_player_game(scripted_map, true));
	pass();
	ASSERT_EQ(get_front_end_state(), _game_in_progress_state);
	for (const pointer_case &one : pointers)
	{
		SCOPED_TRACE(one.where);
		if (one.quit_dialog && !quit_dialog_is_open()) show_quit_dialog();
		platform_set_mouse_position(one.x, one.y);
		pass(2);
		EXPECT_EQ(get_mouse_cursor_globals()->cursor_type, one.type);
	}
	close_quit_dialog();
	// Map-less, in the main menu, the arrow.
	set_next_state(_main_menu_state);
	pass();
	EXPECT_EQ(get_mouse_cursor_globals()->cursor_type, _mouse_cursor_default);
}
