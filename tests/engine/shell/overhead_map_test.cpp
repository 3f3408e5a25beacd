// The overhead map in the running single-player level: prepared from the
// sample map's overview picture, drawn over the view's top right corner as it
// fades in, a held left button on it moves the camera, a right click there is
// a ground click for the selection, strokes keep their limits, and a fade
// reversed half way continues from the mirrored tick.
#include <gtest/gtest.h>

#include "engine/camera/observer.h"
#include "engine/interface/action_queue.h"
#include "engine/shell/overhead_map.h"
#include "engine/shell/selection.h"
#include "engine/shell/status_bar.h"
#include "front_end_fixture.h"

namespace
{
class OverheadMap : public FrontEndTest
{
  protected:
	void SetUp() override
	{
		FrontEndTest::SetUp();
		if (HasFatalFailure()) return;
		ASSERT_TRUE(start_new_single_player_game(scripted_map, true));
		pass();
		pass(2);
		ASSERT_EQ(get_front_end_state(), _game_in_progress_state);
	}

	// Opens the map and draws frames until it is fully open.
	void open_map(void)
	{
		set_overhead_map_open(true);
		for (int i = 0; i < 20 && get_overhead_map_state() != _overhead_map_open; ++i) pass();
		ASSERT_EQ(get_overhead_map_state(), _overhead_map_open);
		pass();
	}

	action_queue_entry entry_at(int16_t x, int16_t y, std::initializer_list<int16_t> flags)
	{
		action_queue_entry entry = blank_entry();
		entry.mouse_x = x;
		entry.mouse_y = y;
		for (int16_t flag : flags) set_action_flag(&entry, flag, true);
		return entry;
	}
};

TEST_F(OverheadMap, TheSampleMapsPictureIsShownInTheTopRightCorner)
{
	const overhead_map_globals_data *g = get_overhead_map_globals();
	ASSERT_NE(g, nullptr);
	ASSERT_TRUE(g->initialized);
	EXPECT_EQ(g->picture_width, 128);
	EXPECT_EQ(g->picture_height, 128);
	// Six overlay colours took six palette indices, none twice.
	for (int i = 0; i < 6; ++i)
		for (int j = i + 1; j < 6; ++j) EXPECT_NE(g->overlay_indices[0][i], g->overlay_indices[0][j]);
	open_map();
	EXPECT_EQ(g->map_rectangle.right, 635);
	// Below the status bar.
	EXPECT_EQ(g->map_rectangle.top, 5 + STATUS_BAR_DEFAULT_HEIGHT);
	EXPECT_EQ(g->map_rectangle.right - g->map_rectangle.left, 128);
	// Every unit of the light's side and the enemies (the single-player level
	// shows them) has a dot.
	EXPECT_GT(g->dot_count, 0);
	// Map and world coordinates are each other's inverse to a pixel.
	world_point2d point = {21000, 40000};
	point2d pixel = world_to_overhead_map(&point);
	world_point2d back = overhead_map_to_world(pixel.x, pixel.y);
	EXPECT_LE(std::abs(back.x - point.x), 1024);
	EXPECT_LE(std::abs(back.y - point.y), 1024);
}

TEST_F(OverheadMap, TheLeftButtonMovesTheCameraAndTheRightButtonIsAGroundClick)
{
	open_map();
	const overhead_map_globals_data *g = get_overhead_map_globals();
	int16_t x = int16_t(g->map_rectangle.left + 40), y = int16_t(g->map_rectangle.top + 90);
	world_point2d target = overhead_map_to_world(40, 90);

	// A press that begins outside the map and moves onto it does nothing.
	action_queue_entry outside = entry_at(300, 300, {_left_button_action_flag, _left_button_pressed_action_flag});
	EXPECT_FALSE(handle_overhead_map_input(&outside));
	action_queue_entry onto = entry_at(x, y, {_left_button_action_flag});
	EXPECT_FALSE(handle_overhead_map_input(&onto));
	action_queue_entry released = entry_at(x, y, {});
	handle_overhead_map_input(&released);

	action_queue_entry press = entry_at(x, y, {_left_button_action_flag, _left_button_pressed_action_flag});
	EXPECT_TRUE(handle_overhead_map_input(&press));
	handle_overhead_map_input(&released);
	// The camera looks at the point from behind it: it stands within its focus distance.
	int32_t cx, cy;
	angle facing;
	get_observer_position(&cx, &cy, &facing);
	world_point2d camera = {cx, cy};
	EXPECT_LT(distance2d(&camera, &target), 12000);

	// The right button leaves the entry to the selection with the ground point.
	action_queue_entry right = entry_at(x, y, {_right_button_action_flag, _right_button_pressed_action_flag});
	EXPECT_FALSE(handle_overhead_map_input(&right));
	const world_point2d *click = get_overhead_map_click();
	ASSERT_NE(click, nullptr);
	EXPECT_EQ(click->x, target.x);
	EXPECT_EQ(click->y, target.y);
	handle_overhead_map_input(&released);
	EXPECT_EQ(get_overhead_map_click(), nullptr);
}

TEST_F(OverheadMap, StrokesAndTheVisibleSketchKeepTheirLimits)
{
	open_map();
	const overhead_map_globals_data *g = get_overhead_map_globals();
	set_overhead_map_sketch_mode(true);
	int16_t left = g->map_rectangle.left, top = g->map_rectangle.top;
	for (int16_t i = 0; i < 40; ++i)
	{
		action_queue_entry drag =
			entry_at(int16_t(left + 2 + i * 3 % 120), int16_t(top + 2 + (i * 11) % 120), {_left_button_action_flag});
		EXPECT_TRUE(handle_overhead_map_input(&drag));
		EXPECT_LE(g->stroke_point_count, MAXIMUM_STROKE_POINTS - 1);
	}
	EXPECT_EQ(g->stroke_point_count, MAXIMUM_STROKE_POINTS - 1);
	action_queue_entry release = entry_at(left, top, {});
	handle_overhead_map_input(&release);
	EXPECT_EQ(g->stroke_point_count, 0);
	// The stroke and its closing (0, 0) joined the visible sketch.
	EXPECT_EQ(g->sketch_point_count, MAXIMUM_STROKE_POINTS);
	// The visible sketch keeps the newest 200 points.
	sketch_point points[MAXIMUM_STROKE_POINTS];
	for (int16_t i = 0; i < MAXIMUM_STROKE_POINTS; ++i) points[i] = {uint8_t(i + 1), 7};
	for (int i = 0; i < 12; ++i) add_overhead_map_sketch_points(1, MAXIMUM_STROKE_POINTS, points);
	EXPECT_EQ(g->sketch_point_count, MAXIMUM_VISIBLE_SKETCH_POINTS);
	EXPECT_EQ(g->sketch_points[MAXIMUM_VISIBLE_SKETCH_POINTS - 1].x, MAXIMUM_STROKE_POINTS);
	clear_overhead_map_sketch(false);
	EXPECT_EQ(g->sketch_point_count, 0);
}

TEST_F(OverheadMap, AFadeReversedHalfWayGoesOnFromTheMirroredTick)
{
	const overhead_map_globals_data *g = get_overhead_map_globals();
	set_overhead_map_open(true);
	action_queue_entry idle = blank_entry();
	for (int i = 0; i < 5; ++i) handle_overhead_map_input(&idle);
	EXPECT_EQ(g->transition_ticks, 5);
	set_overhead_map_open(false);
	EXPECT_EQ(g->state, _overhead_map_closing);
	EXPECT_EQ(g->transition_ticks, 9);
	for (int i = 0; i < 6; ++i) handle_overhead_map_input(&idle);
	EXPECT_EQ(g->state, _overhead_map_closed);
}
} // namespace
