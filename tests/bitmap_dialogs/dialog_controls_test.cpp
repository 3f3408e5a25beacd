// Buttons, checkboxes and radio buttons (pictures by width, stepping states,
// the drawing transparency), the static text and the bitmap item (shape,
// colour and private bitmap, and the cross-fade).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap_dialogs/bitmap_item_control.h"
#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/static_text_control.h"
#include "dialog_fixture.h"

// Opens small sample dialogs, changes an item through its setter or a simulated click, and reads
// the result back through a getter, through the item's extra data or from a pixel of a drawn
// screen. The width, transparency and fade functions need no dialog and are checked directly with
// numbers. Item bounds are relative to the dialog, so a test that looks at the screen adds the
// dialog's corner.
class DialogControls : public DialogTest
{
};

TEST_F(DialogControls, AButtonsPictureFollowsItsWidth)
{
	struct width_case
	{
		int32_t width;
		int16_t sequence;
	};
	// The widths stand on both sides of two limits: 65 is the last to give sequence 8 and 66 the
	// first to give 3, then 94 is the last for 3 and 95 the first for 11.
	const width_case cases[] = {{60, 8}, {65, 8}, {66, 3}, {70, 3}, {94, 3}, {95, 11}, {100, 11}};
	for (const width_case &one : cases) EXPECT_EQ(get_button_sequence_for_width(one.width), one.sequence) << one.width;
	dialog_data *dialog = new_dialog(SAMPLE_BUTTON_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	const button_data *narrow = static_cast<button_data *>(get_dialog_item_extra_data(dialog, 1));
	const button_data *wide = static_cast<button_data *>(get_dialog_item_extra_data(dialog, 3));
	EXPECT_EQ(narrow->sequence, 8);
	EXPECT_EQ(wide->sequence, 11);
	EXPECT_EQ(narrow->state_count, 1);
	EXPECT_TRUE(get_dialog_control(dialog, 1)->flags & _control_flashes_flag) << "one view: a push button";
}

TEST_F(DialogControls, TheDrawingTransparencyOfFadesAndDisabledButtons)
{
	// Passing false adds 0x8000 to the base of 0x0100, and a fade of 0xFFFF comes back as 0xFFFF,
	// without wrapping round in 16 bits.
	EXPECT_EQ(get_button_transparency(0, true), 0x0100);
	EXPECT_EQ(get_button_transparency(0, false), 0x8100);
	EXPECT_EQ(get_button_transparency(0xFFFF, true), 0xFFFF);
}

TEST_F(DialogControls, StatesStepForwardAndWithShiftBack)
{
	dialog_data *dialog = new_dialog(SAMPLE_CHECKBOX_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	std::vector<int16_t> states;
	// From state 0 the two plain clicks give 1 and then wrap to 0; the two with Shift wrap back to
	// 1 and then give 0.
	for (bool shift : {false, false, true, true})
	{
		action_queue_entry release = no_input();
		rectangle2d bounds;
		get_dialog_item_bounds(dialog, 1, &bounds);
		release.mouse_x = int16_t(bounds.left + 2);
		release.mouse_y = int16_t(bounds.top + 2);
		set_action_flag(&release, _dialog_shift_flag, shift);
		EXPECT_TRUE(click_dialog_item(dialog, &release, 1));
		states.push_back(get_button_state(dialog, 1));
	}
	EXPECT_EQ(states, (std::vector<int16_t>{1, 0, 1, 0}));
	set_button_state(dialog, 1, 5);
	EXPECT_EQ(get_button_state(dialog, 1), 1) << "kept within the picture's views";
}

TEST_F(DialogControls, ARadioButtonStaysOnAndGroupsChooseOne)
{
	dialog_data *dialog = new_dialog(SAMPLE_RADIO_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	set_radio_button_value(dialog, 2, true);
	// A click on a radio button that is already on leaves it on, where a checkbox would step to
	// off.
	EXPECT_TRUE(click_dialog_item(dialog, nullptr, 2));
	EXPECT_TRUE(get_radio_button_value(dialog, 2));
	// Choosing 3 in the range 1 to 3 also turns off item 2, which was on.
	set_radio_button_group(dialog, 1, 3, 3);
	EXPECT_EQ(std::vector<bool>({get_radio_button_value(dialog, 1), get_radio_button_value(dialog, 2),
				  get_radio_button_value(dialog, 3)}),
		std::vector<bool>({false, false, true}));
}

TEST_F(DialogControls, StaticTextIsCutAndItsStyleChangesPartly)
{
	dialog_data *dialog = new_dialog(SAMPLE_STATIC_TEXT_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	set_static_text(dialog, 1, std::string(300, 'w').c_str());
	// The buffer is longer than the 300 characters sent, so the cut comes from the control and not
	// from the reading.
	char text[400];
	get_static_text(dialog, 1, text, sizeof(text));
	EXPECT_EQ(std::strlen(text), size_t(MAXIMUM_STATIC_TEXT_LENGTH));
	static_text_data *data = static_cast<static_text_data *>(get_dialog_item_extra_data(dialog, 1));
	// The copy is needed because data points at the item's live values, which the next call
	// changes.
	const static_text_data before = *data;
	// NONE, null and -1 leave the font, the colour and the flags as they are.
	set_static_text_style(dialog, 1, int16_t(NONE), 2, nullptr, -1);
	EXPECT_EQ(data->style, 2);
	EXPECT_EQ(data->font, before.font);
	EXPECT_EQ(data->text_flags, before.text_flags);
	EXPECT_EQ(data->color.red, before.color.red);
}

TEST_F(DialogControls, ABitmapItemShowsAShapeAColourOrItsOwnBitmap)
{
	dialog_data *dialog = new_dialog(SAMPLE_BITMAP_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	const int16_t collection = get_dialog_interface_collection();
	ASSERT_NE(collection, NONE);
	const rgb_color red = {65535, 0, 0, 0};
	dialog_test_screen screen;
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, 1, &bounds);
	const int x = dialog->bounds.left + bounds.left + 5, y = dialog->bounds.top + bounds.top + 5;

	set_bitmap_item_shape(dialog, 1, collection, DIALOG_BACKGROUND_SEQUENCE, 0);
	set_bitmap_item_color(dialog, 1, &red);
	draw_dialogs(screen.bitmap);
	// Full red in 5-5-5 is 31 shifted left by 10, which is 0x7C00.
	EXPECT_EQ(screen.pixel(x, y), 0x7C00) << "the colour after a shape";
	set_bitmap_item_shape(dialog, 1, collection, DIALOG_BACKGROUND_SEQUENCE, 0);
	draw_dialogs(screen.bitmap);
	EXPECT_NE(screen.pixel(x, y), 0x7C00) << "the shape hides the colour again";
	set_bitmap_item_bitmap(dialog, 1);
	ASSERT_NE(get_bitmap_item_bitmap(dialog, 1), nullptr);
	const bitmap_item_data *data = static_cast<bitmap_item_data *>(get_dialog_item_extra_data(dialog, 1));
	EXPECT_EQ(data->collection, NONE);
}

TEST_F(DialogControls, ACrossFadeRunsThirtyTicks)
{
	// The value falls evenly from 0x10000 to 0 over 30 ticks, so tick 15 gives half, 0x8000.
	EXPECT_EQ(get_bitmap_item_fade_transparency(0), 0x10000u);
	EXPECT_EQ(get_bitmap_item_fade_transparency(15), 0x8000u);
	EXPECT_EQ(get_bitmap_item_fade_transparency(30), 0u);
	dialog_data *dialog = new_dialog(SAMPLE_BITMAP_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	const int16_t collection = get_dialog_interface_collection();
	set_bitmap_item_shape(dialog, 2, collection, DIALOG_BACKGROUND_SEQUENCE, 0);
	set_bitmap_item_flags(dialog, 2, _bitmap_item_cross_fade_flag | 0x10);
	EXPECT_FALSE(get_dialog_control(dialog, 2)->flags & _control_wants_idle_flag) << "no fade from frame 0";
	set_bitmap_item_shape(dialog, 2, collection, DIALOG_BACKGROUND_SEQUENCE, 1);
	set_bitmap_item_flags(dialog, 2, _bitmap_item_cross_fade_flag | 0x10);
	EXPECT_TRUE(get_dialog_control(dialog, 2)->flags & _control_wants_idle_flag);
	dialog_test_screen screen;
	get_game_data()->local_time += 15;
	idle_dialogs();
	draw_dialogs(screen.bitmap);
	EXPECT_TRUE(get_dialog_control(dialog, 2)->flags & _control_wants_idle_flag) << "still fading";
	// 15 and 16 ticks make 31, one past the fade's length, so the control stops asking for idle
	// time.
	get_game_data()->local_time += 16;
	idle_dialogs();
	draw_dialogs(screen.bitmap);
	EXPECT_FALSE(get_dialog_control(dialog, 2)->flags & _control_wants_idle_flag) << "the fade is over";
}
