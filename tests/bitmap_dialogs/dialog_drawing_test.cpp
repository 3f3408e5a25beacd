// Drawing dialogs into the game screen with dirty rectangles: a change redraws
// only what it touched, and what it draws matches a whole redraw pixel for
// pixel; hidden dialogs draw nothing; the overlap with the world view and the
// warning about dialogs left open when a map ends.
#include <gtest/gtest.h>

#include <vector>

#include "bitmap_dialogs/bitmap_item_control.h"
#include "bitmap_dialogs/button_control.h"
#include "dialog_fixture.h"
#include "engine/lifecycle/dialog_hooks.h"

// Draws dialogs once through the dirty areas left by a change and once as a whole redraw on a
// second screen, then compares the pixels. The screens start filled with a marker value, so a
// pixel that still holds it was not drawn. The partial drawing has to come first, because the
// whole redraw marks everything dirty and then uses those marks up. Further tests check
// visibility, the part of the view a dialog covers, the log line for open dialogs, the standard
// colours and the lifecycle hooks.
class DialogDrawing : public DialogTest
{
  protected:
	// The whole of every dialog drawn afresh into a screen of its own.
	static void draw_everything(dialog_test_screen *screen)
	{
		// draw_dialogs draws nothing where nothing is dirty, so without this call a dialog already
		// drawn would leave the second screen full of markers.
		redraw_all_dialogs();
		draw_dialogs(screen->bitmap);
	}

	static rectangle2d item_screen_bounds(const dialog_data *dialog, int16_t item)
	{
		rectangle2d bounds;
		get_dialog_item_bounds(dialog, item, &bounds);
		// Item bounds count from the dialog's corner, while pixels and invalidated areas count
		// from the screen's.
		offset_rectangle2d(&bounds, dialog->bounds.left, dialog->bounds.top);
		return bounds;
	}

	// Every pixel inside `changed` equals the whole redraw; every pixel outside
	// it is still the marker the screen was filled with.
	static void expect_only_area_redrawn(
		const dialog_test_screen &partial, const dialog_test_screen &whole, const rectangle2d &changed)
	{
		// The third count guards the second: if neither screen had been drawn inside the area,
		// both would hold the marker and the difference would be 0.
		int outside_touched = 0, inside_different = 0, inside_drawn = 0;
		for (int y = 0; y < SCREEN_HEIGHT; ++y)
			for (int x = 0; x < SCREEN_WIDTH; ++x)
			{
				const point2d point = {int16_t(x), int16_t(y)};
				if (point_in_rectangle2d(&changed, &point))
				{
					inside_different += partial.pixel(x, y) != whole.pixel(x, y);
					inside_drawn += partial.pixel(x, y) != dialog_test_screen::MARKER;
				}
				else
				{
					outside_touched += partial.pixel(x, y) != dialog_test_screen::MARKER;
				}
			}
		EXPECT_EQ(outside_touched, 0);
		EXPECT_EQ(inside_different, 0);
		EXPECT_GT(inside_drawn, 0);
	}
};

TEST_F(DialogDrawing, AChangedControlRedrawsOnlyItselfAsAWholeRedrawWould)
{
	dialog_data *dialog = new_dialog(SAMPLE_CHECKBOX_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	ASSERT_NE(dialog, nullptr);
	ASSERT_NE(dialog->background_collection, NONE) << "the sample interface collection loads";
	dialog_test_screen partial;
	// A new dialog starts dirty as a whole, and drawing it clears that, so the second call has
	// nothing to do and returns false.
	EXPECT_TRUE(draw_dialogs(partial.bitmap));
	EXPECT_FALSE(draw_dialogs(partial.bitmap)) << "nothing changed, nothing drawn";

	// Filling again wipes out the first full drawing; what is not the marker afterwards comes from
	// the checkbox's redraw.
	partial.fill(dialog_test_screen::MARKER);
	set_checkbox_value(dialog, 1, true);
	EXPECT_TRUE(draw_dialogs(partial.bitmap));
	dialog_test_screen whole;
	draw_everything(&whole);
	expect_only_area_redrawn(partial, whole, item_screen_bounds(dialog, 1));
}

TEST_F(DialogDrawing, AnUncoveredAreaRedrawsTheControlsItMeets)
{
	dialog_data *dialog = new_dialog(SAMPLE_BUTTON_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	ASSERT_NE(dialog, nullptr);
	dialog_test_screen partial;
	draw_dialogs(partial.bitmap);
	// A small area over part of button 1: the area grows to the whole button.
	const rectangle2d button = item_screen_bounds(dialog, 1);
	// The fields run top, left, bottom, right, so this is a 4 by 4 square at the button's corner.
	const rectangle2d corner = {button.top, button.left, int16_t(button.top + 4), int16_t(button.left + 4)};
	partial.fill(dialog_test_screen::MARKER);
	invalidate_dialogs_rectangle(&corner);
	draw_dialogs(partial.bitmap);
	dialog_test_screen whole;
	draw_everything(&whole);
	expect_only_area_redrawn(partial, whole, button);
}

TEST_F(DialogDrawing, AStackedDialogAboveAChangeIsRedrawnWhereItOverlaps)
{
	dialog_data *below = new_dialog(SAMPLE_CHECKBOX_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	dialog_data *above = new_dialog(SAMPLE_BUTTON_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	ASSERT_NE(below, nullptr);
	ASSERT_NE(above, nullptr);
	dialog_test_screen partial;
	draw_dialogs(partial.bitmap);
	// The screen keeps its earlier picture here, so it must equal the whole redraw everywhere,
	// also where the upper dialog lies over the changed one.
	set_checkbox_value(below, 1, true);
	draw_dialogs(partial.bitmap);
	dialog_test_screen whole;
	draw_everything(&whole);
	for (int y = 0; y < SCREEN_HEIGHT; ++y)
		for (int x = 0; x < SCREEN_WIDTH; ++x) ASSERT_EQ(partial.pixel(x, y), whole.pixel(x, y)) << x << ", " << y;
}

TEST_F(DialogDrawing, AHiddenDialogDrawsNothing)
{
	dialog_data *dialog = new_dialog(SAMPLE_BUTTON_DIALOG, nullptr, nullptr, int16_t(NONE), _dialog_starts_hidden_flag);
	dialog_test_screen screen;
	EXPECT_FALSE(draw_dialogs(screen.bitmap));
	set_dialog_visible(dialog, true);
	EXPECT_TRUE(draw_dialogs(screen.bitmap));
	EXPECT_NE(screen.pixel(dialog->bounds.left + 1, dialog->bounds.top + 1), dialog_test_screen::MARKER);
}

TEST_F(DialogDrawing, TheFirstOpaqueDialogCoversTheView)
{
	// With a transparent dialog opened first, the search has to pass over it to reach the opaque
	// one.
	new_dialog(SAMPLE_BUTTON_DIALOG, nullptr, nullptr, int16_t(NONE), _dialog_is_transparent_flag);
	const rectangle2d view = {20, 10, 300, 600};
	rectangle2d overlap;
	get_dialog_overlap_rectangle(&view, &overlap);
	EXPECT_EQ(overlap.bottom, 0) << "a transparent dialog covers nothing";
	dialog_data *opaque = new_dialog(SAMPLE_CHECKBOX_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	get_dialog_overlap_rectangle(&view, &overlap);
	// The overlap is measured from the view's corner at top 20, left 10: a dialog top at 60 would
	// give 40.
	EXPECT_EQ(overlap.top, opaque->bounds.top - view.top);
	EXPECT_EQ(overlap.left, opaque->bounds.left - view.left);
	EXPECT_EQ(overlap.bottom, opaque->bounds.bottom - view.top);
	EXPECT_EQ(overlap.right, opaque->bounds.right - view.left);
}

TEST_F(DialogDrawing, DialogsLeftOpenAreReportedWhenTheMapEnds)
{
	dialog_data *dialog = new_dialog(SAMPLE_BUTTON_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	warn_about_open_dialogs();
	EXPECT_TRUE(logged("is still open so i'm closing it!!!!!!! (#40,#40,#300,#160)"));
	EXPECT_EQ(get_first_dialog(), dialog) << "nothing is closed";
}

TEST_F(DialogDrawing, StandardColoursComeFromTheInterfaceCollection)
{
	for (int16_t n = 0; n < NUMBER_OF_SAMPLE_DIALOG_COLORS; ++n)
	{
		rgb_color color;
		get_dialog_color(&color, n);
		EXPECT_EQ(color.red, sample_dialog_colors[n].red) << n;
		EXPECT_EQ(color.blue, sample_dialog_colors[n].blue) << n;
	}
}

TEST_F(DialogDrawing, TheLifecycleReachesTheDialogsThroughItsHooks)
{
	dialog_data *dialog = new_dialog(SAMPLE_CHECKBOX_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	// A view starting at 0, 0 makes view and screen coordinates the same, so the overlap equals
	// the dialog's own bounds.
	const rectangle2d view = {0, 0, 300, 600};
	rectangle2d overlap;
	get_lifecycle_dialog_overlap(&view, &overlap);
	EXPECT_TRUE(equal_rectangle2d(&overlap, &dialog->bounds));
	warn_about_open_dialogs_at_dispose();
	EXPECT_TRUE(logged("is still open so i'm closing it!!!!!!!"));
}
