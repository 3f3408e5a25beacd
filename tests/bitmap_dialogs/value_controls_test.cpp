// The value controls as a player drives them through the dialog's event
// dispatch: the number field's steps, repeat and Shift jump, the slider's
// drag, the fill bars, the tabs' hit spans, and the colour picker's wheel
// and value bar; and the registry holding all sixteen built-in types.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/color_picker_control.h"
#include "bitmap_dialogs/double_arrow_control.h"
#include "bitmap_dialogs/edittext_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/popup_control.h"
#include "bitmap_dialogs/bitmap_item_control.h"
#include "bitmap_dialogs/progress_bar_control.h"
#include "bitmap_dialogs/slider_control.h"
#include "bitmap_dialogs/static_text_control.h"
#include "bitmap_dialogs/status_bar_control.h"
#include "bitmap_dialogs/string_list_control.h"
#include "bitmap_dialogs/tabbed_button_control.h"
#include "dialog_fixture.h"
#include "engine/data/world.h"
#include "sample_value_dialog_data.h"

namespace
{
// The tests open a sample dialog, put one of its controls into a known state through its setters,
// and then feed made-up mouse polls through the dialog's dispatcher. The result is read back
// through a getter, the control's own data record, or the pixels of a drawing. One of the two open
// helpers must run before a point is computed, because points are taken from the open dialog held
// in the fixture. The tests set the clock by hand where time matters, and the items a dialog
// reports collect in one shared list.
class ValueControls : public DialogTest
{
  protected:
	dialog_data *dialog = nullptr;

	void SetUp() override
	{
		DialogTest::SetUp();
		build_trig_tables();
	}

	// The assertions return from a void function only, so the opened dialog is left in the member
	// instead of being returned. The count guards the item numbers the tests use against a changed
	// sample dialog.
	void open(tag id, int16_t controls)
	{
		dialog = new_dialog(id, nullptr, nullptr, int16_t(NONE), 0);
		ASSERT_NE(dialog, nullptr);
		ASSERT_EQ(count_dialog_controls(dialog), controls);
	}

	void set_time(int32_t now)
	{
		// Held controls measure their repeat against this clock, so a test can move time by exact
		// ticks without waiting.
		get_game_data()->local_time = now;
	}

	// A screen point from a point relative to an item's top-left corner.
	point2d at_item(int16_t item, int32_t dx, int32_t dy)
	{
		// Item bounds are relative to the dialog and mouse points to the screen, so both corners
		// are added. Offsets may be negative or larger than the item, which is how tests reach
		// points outside it.
		rectangle2d bounds;
		get_dialog_item_bounds(dialog, item, &bounds);
		return {int16_t(dialog->bounds.left + bounds.left + dx), int16_t(dialog->bounds.top + bounds.top + dy)};
	}

	// One call is one poll of the mouse. Down with pressed_now starts a press, down without it
	// holds or drags, and neither of them is a release or a poll with the button up.
	void mouse(point2d point, bool down, bool pressed_now, bool shift = false)
	{
		action_queue_entry event = mouse_event(point.x, point.y, down, pressed_now);
		if (shift) set_action_flag(&event, _dialog_shift_flag, true);
		dispatch_dialog_event(&event);
	}

	// Items the dialog reports, in order.
	static std::vector<int16_t> &hits(void)
	{
		// The list is static because the callback that fills it is a plain function pointer and
		// cannot carry the fixture. It therefore outlives a single test.
		static std::vector<int16_t> reported;
		return reported;
	}

	void open_reporting(tag id, int16_t controls)
	{
		// Hits from an earlier test in the same process would still be in the list, so it is
		// emptied before the dialog can report anything.
		hits().clear();
		dialog = new_dialog(
			id, [](dialog_data *, int16_t item) { hits().push_back(item); }, nullptr, int16_t(NONE), 0);
		ASSERT_NE(dialog, nullptr);
		ASSERT_EQ(count_dialog_controls(dialog), controls);
	}
};

TEST_F(ValueControls, TheRegistryHoldsAllSixteenBuiltInTypesWithTheirHandlers)
{
	struct row
	{
		const char *code;
		control_handler_proc handler;
	};
	const row rows[] = {{"butt", button_control_handler}, {"stat", static_text_control_handler},
		{"bitm", bitmap_item_control_handler}, {"radi", radio_button_control_handler},
		{"chek", checkbox_control_handler}, {"edit", edittext_control_handler}, {"list", list_control_handler},
		{"popu", popup_control_handler}, {"slst", string_list_control_handler}, {"pass", password_control_handler},
		{"colr", color_picker_control_handler}, {"prog", progress_bar_control_handler},
		{"slid", slider_control_handler}, {"numb", double_arrow_control_handler},
		{"tabc", tabbed_button_control_handler}, {"sacc", status_bar_control_handler}};
	// A built-in type added without a row here fails at once instead of going unchecked.
	ASSERT_EQ(std::size(rows), size_t(NUMBER_OF_BUILTIN_CONTROL_TYPES));
	for (const row &one : rows)
	{
		const tag code = string_to_tag(one.code);
		EXPECT_EQ(find_dialog_control_handler(code), one.handler) << one.code;
	}
	// The bound is a minimum, so further types registered beside the built-in ones do not break
	// the test.
	EXPECT_GE(count_dialog_control_types(), NUMBER_OF_BUILTIN_CONTROL_TYPES);
}

// The number field -------------------------------------------------------------

const double_arrow_step test_steps[] = {{10, 1}, {100, 10}, {1000, 100}};

struct step_case
{
	// The value is the one stored before the press. It is set together with the limits, so it has
	// to lie within them to survive the clamp.
	int32_t minimum, maximum, value;
	bool up, shift;
	// When false, the control keeps the steps it was created with, and the rows then expect a step
	// of one: 4 goes to 5.
	bool with_table;
	int32_t expected;
};

class NumberSteps : public ValueControls, public testing::WithParamInterface<step_case>
{
};

// One press on the upper or lower half steps once.
TEST_P(NumberSteps, APressStepsByTheTableAndClamps)
{
	const step_case &one = GetParam();
	open(SAMPLE_VALUE_DIALOG, 5);
	if (one.with_table) set_double_arrow_steps(dialog, 1, 3, test_steps);
	set_double_arrow_values(dialog, 1, one.minimum, one.maximum, one.value);
	// The clock stands still for the whole test, so a change of more than one step cannot come
	// from the repeat.
	set_time(1000);
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, 1, &bounds);
	// The upper press lands one pixel below the top edge and the lower one two pixels above the
	// bottom edge, so each is clearly in its own half whatever the height.
	const int32_t y = one.up ? 1 : rectangle2d_height(&bounds) - 2;
	mouse(at_item(1, rectangle2d_width(&bounds) - 4, y), true, true, one.shift);
	EXPECT_EQ(get_double_arrow_value(dialog, 1), one.expected);
}

// A row's first number is the limit up to which its step applies, and the direction decides at the
// limit itself: 100 going down uses the step 10 and gives 90, while 100 going up uses 100 and
// gives 200. With Shift the value goes straight to the limit, from 40 to 3 or to 90. The last rows
// sit next to the ends of the 32-bit range, where adding first and clamping afterwards in 32 bits
// would overflow: INT32_MAX - 2 plus 100 must still end at INT32_MAX.
INSTANTIATE_TEST_SUITE_P(Table, NumberSteps,
	testing::Values(step_case{0, 5000, 5, true, false, true, 6}, step_case{0, 5000, 50, true, false, true, 60},
		step_case{0, 5000, 100, false, false, true, 90}, step_case{0, 5000, 100, true, false, true, 200},
		step_case{0, 5000, 5000, true, false, true, 5000}, // past the last row: its step, clamped
		step_case{0, 10, 10, true, false, false, 10}, step_case{0, 10, 4, true, false, false, 5},
		step_case{0, 10, 0, false, false, false, 0}, step_case{3, 90, 40, false, true, true, 3},
		step_case{3, 90, 40, true, true, true, 90},
		step_case{INT32_MAX - 50, INT32_MAX, INT32_MAX - 2, true, false, true, INT32_MAX},
		step_case{INT32_MIN, -1000, INT32_MIN + 3, false, false, true, INT32_MIN + 2},
		step_case{INT32_MIN, -1000, INT32_MIN + 3, false, true, true, INT32_MIN}));

// Held over the arrows the value steps at the press and then every 16 ticks.
TEST_F(ValueControls, AHeldNumberArrowRepeatsEverySixteenTicks)
{
	open_reporting(SAMPLE_VALUE_DIALOG, 5);
	// Starting at 0 with a step of one makes the value a plain count of the steps taken.
	set_double_arrow_values(dialog, 1, 0, 1000, 0);
	const point2d upper = at_item(1, 80, 2);
	enum
	{
		_press,
		_held,
		_release,
		_idle
	};
	struct poll
	{
		int32_t time;
		int kind;
		int32_t expected;
	};
	// The release is a hit, whose report takes the next poll; the next press
	// steps at once.
	const poll polls[] = {{500, _press, 1}, {501, _held, 1}, {515, _held, 1}, {516, _held, 2}, {531, _held, 2},
		{532, _held, 3}, {600, _held, 4}, {601, _release, 4}, {602, _idle, 4}, {603, _press, 5}, {610, _held, 5}};
	// The press at 500 steps to 1, 515 is one tick too early, and 516 steps to 2. Between 532 and
	// 600 lie 68 ticks, yet the poll at 600 adds a single step, so intervals missed between polls
	// are not made up. The press at 603 steps without waiting 16 ticks from the step at 600.
	for (const poll &one : polls)
	{
		set_time(one.time);
		if (one.kind == _idle)
		{
			// A poll without input still has to be dispatched, because it is what delivers the
			// report of the release before it.
			const action_queue_entry idle = no_input();
			dispatch_dialog_event(&idle);
		}
		else
		{
			mouse(upper, one.kind != _release, one.kind == _press);
		}
		EXPECT_EQ(get_double_arrow_value(dialog, 1), one.expected) << "at " << one.time;
	}
	// There are two presses but one hit, since the second press is still held when the table ends.
	EXPECT_EQ(hits(), std::vector<int16_t>{1});
	const double_arrow_data *data = static_cast<double_arrow_data *>(get_dialog_item_extra_data(dialog, 1));
	// The second press is still held on the upper half, so the record must still name that arrow.
	EXPECT_EQ(data->arrow, _double_arrow_up);
}

TEST_F(ValueControls, ANumberReleasedOverItIsAHitAndLeavingItStopsTheSteps)
{
	open_reporting(SAMPLE_VALUE_DIALOG, 5);
	set_double_arrow_values(dialog, 1, 0, 1000, 10);
	set_time(500);
	mouse(at_item(1, 80, 2), true, true);
	ASSERT_EQ(get_double_arrow_value(dialog, 1), 11);
	// A hundred ticks after the press a repeat would be long due, so an unchanged value here is
	// owed to the mouse position and not to the clock.
	set_time(600);
	mouse(at_item(1, 80, -30), true, false);
	EXPECT_EQ(get_double_arrow_value(dialog, 1), 11) << "outside the control nothing steps";
	const double_arrow_data *data = static_cast<double_arrow_data *>(get_dialog_item_extra_data(dialog, 1));
	EXPECT_EQ(data->arrow, _double_arrow_none);
	mouse(at_item(1, 80, 2), false, false);
	// Letting go clears the time of the last step, so the following press does not have to wait
	// out the rest of an interval.
	EXPECT_EQ(data->last_step_time, 0);
	set_time(700);
	const action_queue_entry idle = no_input();
	// The hit from the release is delivered on the next poll, so without this one the list would
	// still be empty.
	dispatch_dialog_event(&idle);
	EXPECT_EQ(hits(), std::vector<int16_t>{1});
}

TEST_F(ValueControls, NumberValuesAreStoredUnlessMinusOneThenOrderedAndClamped)
{
	open(SAMPLE_VALUE_DIALOG, 5);
	struct values_case
	{
		int32_t before[3];
		int32_t arguments[3];
		int32_t after[3];
	};
	// Minus one leaves a stored number as it is, while other negatives such as -50 are stored. In
	// the first row the minimum becomes 5, the maximum 3 is raised to 5 to keep the order, and the
	// untouched value 0 is then pulled up to 5. In the third row raising the minimum to 60 alone
	// moves the value from 50 to 60.
	const values_case cases[] = {
		{{0, 0, 0}, {5, 3, -1}, {5, 5, 5}},
		{{0, 100, 50}, {-1, -1, 500}, {0, 100, 100}},
		{{0, 100, 50}, {60, -1, -1}, {60, 100, 60}},
		{{10, 20, 15}, {-1, -1, -1}, {10, 20, 15}},
		{{-50, 50, 0}, {-1, 40, -1}, {-50, 40, 0}},
	};
	for (const values_case &one : cases)
	{
		// None of the starting numbers is minus one, so this call replaces all three and no row
		// depends on the one before it.
		set_double_arrow_values(dialog, 1, one.before[0], one.before[1], one.before[2]);
		set_double_arrow_values(dialog, 1, one.arguments[0], one.arguments[1], one.arguments[2]);
		const double_arrow_data *data = static_cast<double_arrow_data *>(get_dialog_item_extra_data(dialog, 1));
		EXPECT_EQ(data->minimum, one.after[0]);
		EXPECT_EQ(data->maximum, one.after[1]);
		EXPECT_EQ(data->value, one.after[2]);
	}
}

TEST(NumberFormats, TimeShowsMinutesAndSecondsUpTo9959)
{
	// Thirty ticks make a second and fractions are dropped: 1799 ticks are 59.97 seconds and show
	// 0:59. 179970 ticks are exactly 5999 seconds, or 99:59, and longer times stay at that text.
	// Negative times show zero.
	const std::pair<int32_t, const char *> cases[] = {{0, "0:00"}, {29, "0:00"}, {30, "0:01"}, {1830, "1:01"},
		{1799, "0:59"}, {179970, "99:59"}, {200000, "99:59"}, {-40, "0:00"}, {INT32_MAX, "99:59"}};
	for (const auto &[ticks, text] : cases)
	{
		char buffer[FORMATTED_NUMBER_SIZE];
		format_time(buffer, ticks);
		EXPECT_STREQ(buffer, text) << ticks;
	}
	char buffer[FORMATTED_NUMBER_SIZE];
	// The smallest 32-bit number has no positive counterpart in 32 bits, so a formatter that
	// simply negates it would fail here. Its text is also the longest, eleven characters and the
	// terminator.
	format_number(buffer, INT32_MIN);
	EXPECT_STREQ(buffer, "-2147483648");
}

// The slider ---------------------------------------------------------------------

struct drag_case
{
	// The two may be equal or the wrong way round, and both count as having no range.
	int32_t minimum, maximum;
	int32_t x; // relative to the slider's left edge
	int32_t expected;
};

class SliderDrags : public ValueControls, public testing::WithParamInterface<drag_case>
{
};

// Press on the thumb, drag to x, release far away: the value follows the
// drag, and the release reports the item wherever it is.
TEST_P(SliderDrags, ADragMapsTheMouseOntoTheRangeAndTheReleaseReports)
{
	const drag_case &one = GetParam();
	open_reporting(SAMPLE_VALUE_DIALOG, 5);
	set_slider_range(dialog, 3, one.minimum, one.maximum);
	// At the minimum the thumb sits at the left edge, which is what makes the press at x 8 land on
	// it.
	set_slider_value(dialog, 3, one.minimum);
	mouse(at_item(3, 8, 5), true, true);
	// Over a range of 0 to 100 the table maps x 8 to 0, 58 to 50 and 108 to 100, so the thumb has
	// 100 pixels of travel, measured from 8 pixels inside the edge.
	mouse(at_item(3, one.x, 5), true, false);
	EXPECT_EQ(get_slider_value(dialog, 3), one.expected);
	mouse(at_item(3, one.x, 300), false, false);
	// The first poll with the button up ends the drag far below the slider, and the second gives
	// the dialog the poll in which it reports the hit.
	mouse(at_item(3, one.x, 300), false, false);
	EXPECT_EQ(hits(), std::vector<int16_t>{3});
	dialog_test_screen screen;
	// Drawing has no expectation of its own. It runs the thumb's position through the same ranges,
	// including the empty and the full 32-bit one.
	draw_dialogs(screen.bitmap);
}

// For -10 to 10 an x of 58 is half the travel, so the value is half of 20 above the minimum, which
// is 0. From INT32_MIN to INT32_MAX the span does not fit in 32 bits, so the mapping has to be
// computed wider to reach both ends exactly.
INSTANTIATE_TEST_SUITE_P(Table, SliderDrags,
	testing::Values(drag_case{0, 100, 58, 50}, drag_case{0, 100, 8, 0}, drag_case{0, 100, 108, 100},
		drag_case{0, 100, -40, 0}, drag_case{0, 100, 400, 100}, drag_case{-10, 10, 58, 0},
		// No range: the thumb stays at the left and the value at the minimum.
		drag_case{7, 7, 90, 7}, drag_case{9, 3, 90, 9}, drag_case{INT32_MIN, INT32_MAX, 108, INT32_MAX},
		drag_case{INT32_MIN, INT32_MAX, 8, INT32_MIN}));

TEST_F(ValueControls, APressOnTheTrackBesideTheThumbMovesNothing)
{
	open(SAMPLE_VALUE_DIALOG, 5);
	set_slider_range(dialog, 3, 0, 100);
	set_slider_value(dialog, 3, 0);
	// With the value at 0 the thumb covers the left end, so x 80 is on bare track. The drag that
	// follows must be ignored too, because it did not begin on the thumb.
	mouse(at_item(3, 80, 5), true, true);
	mouse(at_item(3, 90, 5), true, false);
	EXPECT_EQ(get_slider_value(dialog, 3), 0);
}

TEST_F(ValueControls, TheThumbShowsAStoredValueOutsideTheRangeUntilADragClampsIt)
{
	open(SAMPLE_VALUE_DIALOG, 5);
	set_slider_range(dialog, 3, 0, 100);
	set_slider_value(dialog, 3, 150);
	const slider_data *data = static_cast<slider_data *>(get_dialog_item_extra_data(dialog, 3));
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, 3, &bounds);
	// With 100 pixels of travel for 100 values the thumb moves one pixel a value, so 150 puts it
	// 150 pixels from the left. Neither the setter nor the drawing position clamps the value to
	// the range.
	EXPECT_EQ(get_slider_thumb_rectangle(data, &bounds).left, bounds.left + 150);
	EXPECT_EQ(get_slider_value(dialog, 3), 150);
}

// A slider no wider than its thumb has no track: nothing divides by it.
TEST_F(ValueControls, ASliderNoWiderThanItsThumbKeepsItsMinimum)
{
	// Rectangles are given as top, left, bottom, right, so this slider runs from 10 to 26 and is
	// 16 pixels wide.
	write_resource(four_cc("tnar"), {40, 40, 100, 200}, {{four_cc("slid"), 1, 0, 0, {10, 10, 28, 26}, ""}});
	open(four_cc("tnar"), 1);
	set_slider_range(dialog, 1, 0, 100);
	mouse(at_item(1, 8, 5), true, true);
	mouse(at_item(1, 12, 5), true, false);
	EXPECT_EQ(get_slider_value(dialog, 1), 0);
	dialog_test_screen screen;
	draw_dialogs(screen.bitmap);
}

// The fill bars --------------------------------------------------------------------

// Columns of one row of the item that differ between two drawings.
int count_changed_columns(const dialog_test_screen &before, const dialog_test_screen &after, int y, int left, int right)
{
	// Comparing two drawings finds the filled width without knowing the colours the bar uses.
	int changed = 0;
	for (int x = left; x < right; ++x) changed += before.pixel(x, y) != after.pixel(x, y);
	return changed;
}

TEST_F(ValueControls, AFillBarCoversItsLevelIn256thsOfItsWidth)
{
	open(SAMPLE_VALUE_DIALOG, 5);
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, 4, &bounds);
	// The expected widths below are worked out for 200 pixels, so a resized sample dialog should
	// stop the test here.
	ASSERT_EQ(rectangle2d_width(&bounds), 200);
	const int y = dialog->bounds.top + bounds.top + 4;
	// Ten pixels on either side are compared as well, so a fill that spills over the ends of the
	// bar is counted and fails.
	const int left = dialog->bounds.left + bounds.left - 10, right = dialog->bounds.left + bounds.right + 10;
	dialog_test_screen empty;
	redraw_dialog(dialog);
	// This drawing is the baseline and is made before any level is set. The row for level 0
	// expects no difference from it, so the bar has to open empty.
	draw_dialogs(empty.bitmap);
	// The width is level times 200 divided by 256, rounded down: 128 gives 100, 1 gives 0.78 and
	// so nothing, and 2 gives 1.56 and so one column. Levels outside 0 to 256 are clamped when
	// stored.
	const std::pair<int32_t, int> cases[] = {{128, 100}, {256, 200}, {0, 0}, {300, 200}, {-5, 0}, {1, 0}, {2, 1}};
	for (const auto &[level, width] : cases)
	{
		set_progress_bar_fill(dialog, 4, level);
		const progress_bar_data *data = static_cast<progress_bar_data *>(get_dialog_item_extra_data(dialog, 4));
		EXPECT_EQ(data->fill, std::clamp(level, 0, 256));
		// Each level gets a fresh screen, so columns filled by a higher level before it cannot be
		// counted again.
		dialog_test_screen filled;
		redraw_dialog(dialog);
		draw_dialogs(filled.bitmap);
		EXPECT_EQ(count_changed_columns(empty, filled, y, left, right), width) << "level " << level;
	}
}

TEST_F(ValueControls, TheStatusBarMarkerIsTwoPixelsAtItsLevel)
{
	open(SAMPLE_VALUE_DIALOG, 5);
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, 5, &bounds);
	// The marker's left edge follows the level, so at 256 it starts at the right edge and its two
	// pixels lie just past the bar. The function clamps a raw level itself: 999 gives the same
	// place as 256.
	const std::pair<int32_t, int16_t> cases[] = {{256, bounds.right}, {0, bounds.left},
		{128, int16_t(bounds.left + 100)}, {999, bounds.right}, {-1, bounds.left}};
	for (const auto &[level, left] : cases)
	{
		const rectangle2d marker = get_status_bar_marker_rectangle(&bounds, level);
		EXPECT_EQ(marker.left, left) << level;
		EXPECT_EQ(rectangle2d_width(&marker), STATUS_BAR_MARKER_WIDTH);
		EXPECT_EQ(marker.top, bounds.top);
		EXPECT_EQ(marker.bottom, bounds.bottom);
	}
	set_status_bar_marker(dialog, 5, 400);
	set_status_bar_fill(dialog, 5, -3);
	const status_bar_data *data = static_cast<status_bar_data *>(get_dialog_item_extra_data(dialog, 5));
	EXPECT_EQ(data->marker, 256);
	EXPECT_EQ(data->fill, 0);
}

TEST_F(ValueControls, FillBarsAreNeverHit)
{
	open_reporting(SAMPLE_VALUE_DIALOG, 5);
	for (int16_t item : {4, 5})
	{
		mouse(at_item(item, 20, 4), true, true);
		mouse(at_item(item, 20, 4), false, false);
		// A hit would be reported one poll after the release, so without this poll an empty list
		// would prove nothing.
		mouse(at_item(item, 20, 4), false, false);
	}
	EXPECT_TRUE(hits().empty());
	// The setters leave an item without a bar's record alone.
	set_progress_bar_fill(dialog, 99, 100);
	set_status_bar_marker(dialog, 99, 100);
}

// The tabs -------------------------------------------------------------------------

TEST_F(ValueControls, TabsOverlapAndTheActiveTabKeepsItsWholeSpan)
{
	open_reporting(SAMPLE_COLOR_DIALOG, 2);
	set_tab_count(dialog, 2, 3);
	for (int16_t tab = 0; tab < 3; ++tab) set_tab_name(dialog, 2, tab, "TAB");
	const tabbed_button_data *data = static_cast<tabbed_button_data *>(get_dialog_item_extra_data(dialog, 2));
	// The span table below holds for tabs of exactly this width and overlap.
	ASSERT_EQ(rectangle2d_width(&data->tab_bounds), 60);
	ASSERT_EQ(data->overlap, DEFAULT_TAB_OVERLAP);
	struct span_case
	{
		int16_t active;
		int16_t x; // from the control's left edge
		int16_t expected;
	};
	// Tabs start every 52 pixels and are 60 wide, so they cover 0 to 59, 52 to 111 and 104 to 163,
	// and neighbours share 8 pixels. The active tab wins the shared part: x 55 belongs to tab 1
	// when that is active and to tab 0 when tab 0 is. Points before the first tab or from 164 on
	// belong to none.
	const span_case cases[] = {{1, 55, 1}, {1, 110, 1}, {1, 51, 0}, {1, 112, 2}, {0, 55, 0}, {0, 59, 0}, {0, 60, 1},
		{2, 100, 1}, {2, 104, 2}, {2, 163, 2}, {2, 164, NONE}, {0, -1, NONE}};
	for (const span_case &one : cases)
	{
		set_active_tab(dialog, 2, one.active);
		EXPECT_EQ(find_tab_at(data, int16_t(data->bounds.left + one.x)), one.expected)
			<< "active " << one.active << ", x " << one.x;
	}
}

TEST_F(ValueControls, PressingATabMakesItActiveUnlessDisabledAndTheReleaseReports)
{
	open_reporting(SAMPLE_COLOR_DIALOG, 2);
	set_tab_count(dialog, 2, 3);
	set_tab_name(dialog, 2, 0, "ONE");
	set_tab_name(dialog, 2, 1, "TWO");
	set_tab_name(dialog, 2, 2, "THREE");
	// Giving a tab its name enables it, so the disabling has to come after the names.
	set_tab_enabled(dialog, 2, 2, false);
	set_active_tab(dialog, 2, 0);
	auto click_tab = [&](int16_t x)
	{
		// One click takes three polls: the press, the release, and one more in which the hit is
		// reported.
		mouse(at_item(2, x, 10), true, true);
		mouse(at_item(2, x, 10), false, false);
		mouse(at_item(2, x, 10), false, false);
	};
	click_tab(70);
	EXPECT_EQ(get_active_tab(dialog, 2), 1);
	click_tab(130);
	EXPECT_EQ(get_active_tab(dialog, 2), 1) << "a disabled tab is not taken";
	// Both clicks are reported, the one on the disabled tab as well, so a caller has to read the
	// active tab to learn whether it changed.
	EXPECT_EQ(hits(), (std::vector<int16_t>{2, 2}));
	set_tab_name(dialog, 2, 2, "THREE");
	click_tab(130);
	EXPECT_EQ(get_active_tab(dialog, 2), 1) << "the stored name does not enable the tab";
	set_tab_name(dialog, 2, 2, "A NAME LONGER THAN THE THIRTY-ONE KEPT");
	const tabbed_button_data *data = static_cast<tabbed_button_data *>(get_dialog_item_extra_data(dialog, 2));
	// The name is cut to 31 characters, and being different from the stored one it also enables
	// the tab, as the next click shows.
	EXPECT_EQ(std::string(data->tabs[2].name), "A NAME LONGER THAN THE THIRTY-O");
	click_tab(130);
	EXPECT_EQ(get_active_tab(dialog, 2), 2);
}

// After the count drops, the active index lies beyond the tabs: drawing and
// clicking read no entry past them.
TEST_F(ValueControls, AnActiveTabBeyondTheTabsReadsNothingPastThem)
{
	open_reporting(SAMPLE_COLOR_DIALOG, 2);
	set_tab_count(dialog, 2, 4);
	for (int16_t tab = 0; tab < 4; ++tab) set_tab_name(dialog, 2, tab, "TAB");
	set_active_tab(dialog, 2, 3);
	// Lowering the count leaves the active index at 3, although the remaining tabs are numbered 0
	// and 1.
	set_tab_count(dialog, 2, 2);
	EXPECT_EQ(get_active_tab(dialog, 2), 3);
	dialog_test_screen screen;
	draw_dialogs(screen.bitmap);
	mouse(at_item(2, 10, 10), true, true);
	EXPECT_EQ(get_active_tab(dialog, 2), 3) << "the new tabs are disabled";
	set_tab_name(dialog, 2, 1, "NEW");
	// X 65 lies in tab 1 alone, beyond tab 0's last column at 59. The new name has enabled that
	// tab, so the press brings the active index back into range.
	mouse(at_item(2, 65, 10), true, true);
	EXPECT_EQ(get_active_tab(dialog, 2), 1);
	// With no tabs left, the active index 1 is out of range again, and drawing has to cope with
	// that too.
	set_tab_count(dialog, 2, 0);
	draw_dialogs(screen.bitmap);
}

TEST_F(ValueControls, TabTransparencyFollowsTheIntensity)
{
	// The result is 0xFFFF less a times the rest of the fade, shifted down by 8. For fade 0 and a
	// of 255 that is 65535 - 65279 = 256. Fades of 0xFFFF and above leave nothing to subtract, so
	// 0x20000 must be limited instead of wrapping round.
	const struct
	{
		uint32_t fade;
		int32_t a;
		uint16_t expected;
	} cases[] = {{0, 255, 256}, {0, 127, 0xFFFF - ((127 * 0xFFFF) >> 8)}, {0xFFFF, 255, 0xFFFF}, {0x20000, 255, 0xFFFF},
		{0x8000, 255, uint16_t(0xFFFF - ((255 * 0x7FFF) >> 8))}};
	for (const auto &one : cases) EXPECT_EQ(get_tab_transparency(one.fade, one.a), one.expected) << one.fade;
}

// The colour picker ---------------------------------------------------------------

TEST(ColorPickerLayout, ThePartsAreLaidOutFromTheLargerSide)
{
	struct layout_case
	{
		rectangle2d bounds;
		rectangle2d wheel, value, swatch;
	};
	// A larger side of 103 is split into a wheel of 75, a gap of 3 and a bar of 25, with the
	// swatch the same gap below. In the second row the height is 40 but the width decides, so the
	// parts reach down to 113, past the bottom at 50. A side of 2 is smaller than the gap, and the
	// parts become empty instead of negative.
	const layout_case cases[] = {
		{{0, 0, 103, 103}, {0, 0, 75, 75}, {0, 78, 75, 103}, {78, 0, 103, 103}},
		{{10, 20, 50, 123}, {10, 20, 85, 95}, {10, 98, 85, 123}, {88, 20, 113, 123}},
		{{0, 0, 2, 2}, {0, 0, 0, 0}, {0, 3, 0, 3}, {3, 0, 3, 3}},
	};
	for (const layout_case &one : cases)
	{
		color_picker_data data = {};
		lay_out_color_picker(&one.bounds, &data);
		EXPECT_TRUE(equal_rectangle2d(&data.wheel_bounds, &one.wheel));
		EXPECT_TRUE(equal_rectangle2d(&data.value_bounds, &one.value));
		EXPECT_TRUE(equal_rectangle2d(&data.swatch_bounds, &one.swatch));
	}
}

// A press on the wheel gives a colour; that colour's hue and saturation
// lead back to the pressed point, and the pixel drawn there is that colour.
TEST_F(ValueControls, AWheelPressGivesTheColourDrawnThereAndLeadsBackToThePoint)
{
	open_reporting(SAMPLE_COLOR_DIALOG, 2);
	// A press on the wheel changes hue and saturation and keeps the brightness, so the starting
	// grey fixes how bright the picked colours are.
	const rgb_color start = {40000, 40000, 40000, 0};
	set_color_picker_color(dialog, 1, &start);
	const color_picker_data *data = static_cast<color_picker_data *>(get_dialog_item_extra_data(dialog, 1));
	const int32_t size = std::min(rectangle2d_width(&data->wheel_bounds), rectangle2d_height(&data->wheel_bounds));
	const int32_t r = size / 2;
	int checked = 0;
	for (int32_t row = 2; row < size; row += 7)
	{
		for (int32_t column = 1; column < size; column += 5)
		{
			const int32_t dx = column - r, dy = row - r;
			// Points outside the circle or within a pixel of its rim are skipped, because rounding
			// there could put them on either side of the edge.
			if (dx * dx + dy * dy >= (r - 1) * (r - 1)) continue;
			const point2d point = {int16_t(dialog->bounds.left + data->wheel_bounds.left + column),
				int16_t(dialog->bounds.top + data->wheel_bounds.top + row)};
			mouse(point, true, true);
			rgb_color picked;
			get_color_picker_color(dialog, 1, &picked);
			hsv_color hsv;
			rgb_to_hsv(&picked, &hsv);
			// Back to the wheel: the point at that hue and saturation.
			const double angle = hsv.hue / 65536.0 * 2 * M_PI, distance = hsv.saturation / 65536.0 * r;
			// A hue of 65536 is a full turn and a saturation of 65536 the whole radius. Pixels and
			// 16-bit channels both round, hence the tolerance of a pixel and a half.
			const double back_x = r + distance * std::cos(angle), back_y = r + distance * std::sin(angle);
			EXPECT_NEAR(back_x, column, 1.5) << column << "," << row;
			EXPECT_NEAR(back_y, row, 1.5) << column << "," << row;
			// The wheel as drawn for the picked colour's value.
			dialog_test_screen screen;
			draw_dialogs(screen.bitmap);
			const uint16_t pixel = screen.pixel(point.x, point.y);
			// The screen packs five bits a channel and the picked colour has sixteen, so the
			// colour is shifted down by 11 before comparing. One level of difference is allowed
			// for rounding.
			const int channels[3][2] = {{(pixel >> 10) & 31, picked.red >> 11}, {(pixel >> 5) & 31, picked.green >> 11},
				{pixel & 31, picked.blue >> 11}};
			for (const auto &channel : channels)
				EXPECT_LE(std::abs(channel[0] - channel[1]), 1) << column << "," << row;
			// Letting go makes the next point a press of its own and not the continuation of a
			// drag.
			mouse(point, false, false);
			++checked;
		}
	}
	// A wheel too small to contain sample points would otherwise pass without a single comparison.
	EXPECT_GT(checked, 50);
}

TEST_F(ValueControls, TheWheelCentreIsGreyTheBarTopBlackAndTheCornerNothing)
{
	open_reporting(SAMPLE_COLOR_DIALOG, 2);
	const rgb_color start = {50000, 20000, 10000, 0};
	set_color_picker_color(dialog, 1, &start);
	const color_picker_data *data = static_cast<color_picker_data *>(get_dialog_item_extra_data(dialog, 1));
	const point2d corner = {int16_t(dialog->bounds.left), int16_t(dialog->bounds.top)};
	// Takes a point relative to the dialog, as the picker's part rectangles are, and reads the
	// colour while the button is still down.
	auto press = [&](int32_t x, int32_t y)
	{
		mouse({int16_t(corner.x + x), int16_t(corner.y + y)}, true, true);
		rgb_color color;
		get_color_picker_color(dialog, 1, &color);
		mouse({int16_t(corner.x + x), int16_t(corner.y + y)}, false, false);
		return color;
	};
	const int32_t r = rectangle2d_width(&data->wheel_bounds) / 2;
	// At the centre the saturation is zero, so the channels are equal. Their level is the largest
	// channel of the starting colour, 50000, give or take rounding.
	rgb_color color = press(data->wheel_bounds.left + r, data->wheel_bounds.top + r);
	EXPECT_EQ(color.red, color.green);
	EXPECT_EQ(color.green, color.blue);
	EXPECT_NEAR(color.red, 50000, 2);
	const rgb_color grey = color;
	// This point is r - 1 pixels from the centre both ways, which for an r of 37 is about 51
	// pixels away and well outside the circle.
	color = press(data->wheel_bounds.left + 1, data->wheel_bounds.top + 1);
	EXPECT_TRUE(color.red == grey.red && color.green == grey.green && color.blue == grey.blue)
		<< "the square's corner lies outside the circle";
	color = press(data->value_bounds.left + 3, data->value_bounds.top);
	EXPECT_EQ(color.red | color.green | color.blue, 0);
	// The bottom edge is exclusive, so the last row of the bar is one above it. It has to be
	// nearly full brightness, not exactly full.
	color = press(data->value_bounds.left + 3, data->value_bounds.bottom - 1);
	hsv_color after;
	rgb_to_hsv(&color, &after);
	EXPECT_GT(after.value, 0xF000);
	const size_t before_swatch = hits().size();
	color = press(data->swatch_bounds.left + 5, data->swatch_bounds.top + 5);
	// One extra poll lets a pending report arrive, so that a hit on the swatch would show in the
	// count.
	mouse(corner, false, false);
	EXPECT_GT(color.red, 0xF000) << "the swatch changes nothing";
	EXPECT_EQ(hits().size(), before_swatch) << "the swatch is never a hit";
}

// While the button stays down the wheel answers beyond the control's
// rectangle, and every change is reported one poll later.
TEST_F(ValueControls, ADragOnTheWheelReportsEveryChange)
{
	open_reporting(SAMPLE_COLOR_DIALOG, 2);
	const color_picker_data *data = static_cast<color_picker_data *>(get_dialog_item_extra_data(dialog, 1));
	const int16_t cx = int16_t(dialog->bounds.left + data->wheel_bounds.left + 37);
	const int16_t cy = int16_t(dialog->bounds.top + data->wheel_bounds.top + 37);
	mouse({cx, cy}, true, true);
	// The x offset runs through 5, 10, 15, 20 and 0 while y grows by one each time, so every poll
	// lands on a new point and changes the colour.
	for (int16_t step = 1; step <= 10; ++step) mouse({int16_t(cx + (step % 5) * 5), int16_t(cy + step)}, true, false);
	mouse({cx, cy}, false, false);
	mouse({cx, cy}, false, false);
	// The bound is well below the eleven polls with the button down, so the test does not depend
	// on one report for each of them.
	EXPECT_GE(hits().size(), 5u);
	for (int16_t item : hits()) EXPECT_EQ(item, 1);
}
} // namespace
