// Dialogs under a hardware rasterizer: each draws into a buffer of its own,
// and the buffers copied over the frame give the pixels the software path
// draws on the screen; a transparent dialog's cleared pixels leave the frame
// as it was, and a buffer reaching past the frame is cut at its edge.
#include <gtest/gtest.h>

#include "bitmap_dialogs/button_control.h"
#include "dialog_fixture.h"
#include "engine/graphics/screen_setup.h"
#include "expect_fatal.h"

namespace
{
class DialogBuffers : public DialogTest
{
  protected:
	void SetUp() override
	{
		DialogTest::SetUp();
		saved_code = active_screen.rasterizer_code;
		saved_encoding = active_screen.encoding;
		active_screen.encoding = _bitmap_encoding_555;
	}
	void TearDown() override
	{
		active_screen.rasterizer_code = saved_code;
		active_screen.encoding = saved_encoding;
		DialogTest::TearDown();
	}

	// The dialogs drawn as under a hardware rasterizer: into their buffers
	// (the screen itself untouched), then each buffer over the screen.
	static void draw_through_buffers(dialog_test_screen *screen)
	{
		const int16_t code = active_screen.rasterizer_code;
		active_screen.rasterizer_code = _rasterizer_direct3d;
		draw_dialogs(screen->bitmap);
		active_screen.rasterizer_code = code;
		EXPECT_EQ(differing_pixels(*screen, dialog_test_screen::MARKER), 0) << "the dialogs drew into their buffers";
		dialog_rasterization rasterization = {};
		while (get_next_dialog_buffer_info(&rasterization))
			copy_dialog_buffer_to_screen(screen->bitmap, &rasterization);
	}

	static int differing_pixels(const dialog_test_screen &screen, uint16_t value)
	{
		int count = 0;
		for (int y = 0; y < SCREEN_HEIGHT; ++y)
			for (int x = 0; x < SCREEN_WIDTH; ++x) count += screen.pixel(x, y) != value;
		return count;
	}

	static int differing_pixels(const dialog_test_screen &a, const dialog_test_screen &b)
	{
		int count = 0;
		for (int y = 0; y < SCREEN_HEIGHT; ++y)
			for (int x = 0; x < SCREEN_WIDTH; ++x) count += a.pixel(x, y) != b.pixel(x, y);
		return count;
	}

	int16_t saved_code = 0, saved_encoding = 0;
};

TEST_F(DialogBuffers, BuffersCopiedOverTheFrameGiveTheSoftwarePixels)
{
	const struct
	{
		const char *what;
		uint16_t flags;
	} cases[] = {
		{"opaque", 0},
		{"transparent, without background", _dialog_is_transparent_flag | _dialog_has_no_background_flag},
	};
	for (const auto &one : cases)
	{
		SCOPED_TRACE(one.what);
		dialog_data *dialog = new_dialog(SAMPLE_CHECKBOX_DIALOG, nullptr, nullptr, int16_t(NONE), one.flags);
		ASSERT_NE(dialog, nullptr);
		dialog_test_screen software;
		redraw_all_dialogs();
		draw_dialogs(software.bitmap);
		ASSERT_GT(differing_pixels(software, dialog_test_screen::MARKER), 0);

		redraw_all_dialogs();
		dialog_test_screen hardware;
		draw_through_buffers(&hardware);
		EXPECT_EQ(differing_pixels(software, hardware), 0);
		ASSERT_NE(dialog->buffer, nullptr);
		EXPECT_EQ(dialog->buffer->width, rectangle2d_width(&dialog->bounds));
		EXPECT_EQ(dialog->buffer->height, rectangle2d_height(&dialog->bounds));
		EXPECT_EQ(dialog->buffer->bytes_per_row, ((dialog->buffer->width + 1) & ~1) * 2);
		EXPECT_EQ(dialog->buffer->encoding, _bitmap_encoding_555);

		// A change redraws part of the dialog; the frame still gets it whole
		// (a transparent dialog's buffer is cleared before each drawing).
		set_checkbox_value(dialog, 1, true);
		dialog_test_screen changed;
		draw_through_buffers(&changed);
		dialog_test_screen whole;
		redraw_all_dialogs();
		draw_dialogs(whole.bitmap);
		EXPECT_EQ(differing_pixels(whole, changed), 0);
		EXPECT_GT(differing_pixels(software, changed), 0) << "the change shows";
		dispose_dialog(dialog);
	}
}

TEST_F(DialogBuffers, ABufferIsCutAtTheFramesEdge)
{
	dialog_data *dialog = new_dialog(SAMPLE_CHECKBOX_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	ASSERT_NE(dialog, nullptr);
	dialog_test_screen frame;
	draw_through_buffers(&frame);
	ASSERT_NE(dialog->buffer, nullptr);
	const int16_t width = dialog->buffer->width;
	ASSERT_GT(width, 10);
	for (const int16_t left : {int16_t(SCREEN_WIDTH - 10), int16_t(-(width - 10))})
	{
		SCOPED_TRACE(left);
		dialog_test_screen edge;
		const dialog_rasterization moved = {dialog, left, 0, dialog->buffer, 0};
		copy_dialog_buffer_to_screen(edge.bitmap, &moved);
		const int first_column = left < 0 ? 0 : left;
		const int buffer_column = left < 0 ? -left : 0;
		int differing = 0;
		for (int y = 0; y < dialog->buffer->height; ++y)
			for (int x = 0; x < 10; ++x)
				differing += edge.pixel(first_column + x, y) !=
					reinterpret_cast<const uint16_t *>(
						bitmap_row_address(dialog->buffer, int16_t(y)))[buffer_column + x];
		EXPECT_EQ(differing, 0);
		int written_outside = 0;
		for (int y = 0; y < SCREEN_HEIGHT; ++y)
			for (int x = 0; x < SCREEN_WIDTH; ++x)
				if (x < first_column || x >= first_column + 10 || y >= dialog->buffer->height)
					written_outside += edge.pixel(x, y) != dialog_test_screen::MARKER;
		EXPECT_EQ(written_outside, 0) << "nothing beyond the ten columns is written";
	}
	dispose_dialog(dialog);
}

TEST_F(DialogBuffers, DrawingIntoABufferUnderTheSoftwareRasterizerHalts)
{
	dialog_data *dialog = new_dialog(SAMPLE_CHECKBOX_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	ASSERT_NE(dialog, nullptr);
	active_screen.rasterizer_code = _rasterizer_software;
	EXPECT_FATAL(draw_dialog_to_hardware_buffer(dialog), "active_screen\\.rasterizer_code!= _rasterizer_software");
	dispose_dialog(dialog);
}
} // namespace
