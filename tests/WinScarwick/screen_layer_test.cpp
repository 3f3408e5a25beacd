// The screen layer: the world surface is the image the view shows, pixel for
// pixel in 5-5-5; the window helpers; the engine's stubs.
#include <cstring>

#include <QImage>
#include <QPixmap>

#include "shell_fixture.h"
#include "engine/graphics/editor_services.h"
#include "engine/graphics/view.h"
#include "platform/platform_screen.h"

namespace
{
void set_surface_pixel(int x, int y, uint16_t value)
{
	uint16_t *pixels = reinterpret_cast<uint16_t *>(get_platform_screen_pixels());
	pixels[y * PLATFORM_SCREEN_WIDTH + x] = value;
}
}

TEST_F(ShellFixture, SurfaceImageIsTheScreenPixelsIn555)
{
	QImage *image = get_screen_image();
	ASSERT_NE(image, nullptr);
	EXPECT_EQ(image->format(), QImage::Format_RGB555);
	EXPECT_EQ(image->size(), QSize(640, 416));
	EXPECT_EQ(image->bytesPerLine(), 1280);
	EXPECT_EQ(image->constBits(), get_platform_screen_pixels());
}

TEST_F(ShellFixture, Pure555ColoursAppearRedGreenAndBlueInTheView)
{
	open_document_count = 1;
	const struct
	{
		int x, y;
		uint16_t value;
		QColor colour;
	} pixels[] = {{0, 0, 0x7C00, QColor(255, 0, 0)}, {320, 200, 0x03E0, QColor(0, 255, 0)},
		{639, 415, 0x001F, QColor(0, 0, 255)}, {10, 400, 0x0000, QColor(0, 0, 0)}};
	// The surface outlives tests run in one process: start from black.
	std::memset(get_platform_screen_pixels(), 0, size_t(PLATFORM_SCREEN_BYTES_PER_ROW) * PLATFORM_SCREEN_HEIGHT);
	for (const auto &pixel : pixels) set_surface_pixel(pixel.x, pixel.y, pixel.value);
	frame->show();
	present_platform_screen();
	QImage grab = frame->view()->grab().toImage();
	ASSERT_EQ(grab.size(), QSize(640, 416));
	for (const auto &pixel : pixels)
		EXPECT_EQ(grab.pixelColor(pixel.x, pixel.y), pixel.colour) << pixel.x << "," << pixel.y;
	// The first row of the surface is the top of the window.
	EXPECT_EQ(grab.pixelColor(0, 415), QColor(0, 0, 0));
}

TEST_F(ShellFixture, ViewIsGreyWithoutAMap)
{
	set_surface_pixel(5, 5, 0x7C00);
	frame->show();
	QImage grab = frame->view()->grab().toImage();
	EXPECT_EQ(grab.pixelColor(5, 5), QColor(128, 128, 128));
	EXPECT_EQ(grab.pixelColor(639, 415), QColor(128, 128, 128));
}

TEST_F(ShellFixture, ScreenBitmapLocksGiveTheSamePixelsEveryTime)
{
	initialize_screen_bitmap();
	const uint8_t *before = get_platform_screen_pixels();
	for (int lock = 0; lock < 2; ++lock) EXPECT_EQ(get_platform_screen_pixels(), before);
	EXPECT_EQ(get_screen_image()->constBits(), before);
}

TEST(WindowPointToViewPoint, HalvesThePointOnlyForAPixelDoubledView)
{
	view_point point;
	window_point_to_view_point_for_view(101, 51, _view_pixel_doubled_flag, &point);
	EXPECT_EQ(point.x, 50);
	EXPECT_EQ(point.y, 25);
	window_point_to_view_point_for_view(101, 51, 0, &point);
	EXPECT_EQ(point.x, 101);
	EXPECT_EQ(point.y, 51);
	// An arithmetic shift: a point left of the view stays left of it.
	window_point_to_view_point_for_view(-3, -1, _view_pixel_doubled_flag, &point);
	EXPECT_EQ(point.x, -2);
	EXPECT_EQ(point.y, -1);
}

TEST_F(ShellFixture, TitlesAndFloatingWindowsFollowTheHelpers)
{
	frame->CreateToolBar();
	set_map_window_titles("mesh:sample map");
	EXPECT_EQ(frame->windowTitle(), "mesh:sample map");
	EXPECT_TRUE(frame->tool_bar()->isVisible());
	hide_floating_windows();
	EXPECT_FALSE(frame->tool_bar()->isVisible());
	show_window_if_hidden(_shell_tool_bar_window);
	EXPECT_TRUE(frame->tool_bar()->isVisible());
	// The engine's show and hide calls reach the same windows.
	set_platform_screen_windows_visible(false);
	EXPECT_FALSE(frame->tool_bar()->isVisible());
	set_platform_screen_windows_visible(true);
	EXPECT_TRUE(frame->tool_bar()->isVisible());
	EXPECT_TRUE(frame->isVisible());
}

// The editor's own modules reach the windows only through the procedures the
// window shell installs with its windows; without them they act on nothing.
TEST_F(ShellFixture, TheEditorsModulesReachWindowsOnlyThroughTheShellsProcedures)
{
	frame->CreateToolBar();
	set_map_window_titles("mesh:before");
	install_shell_window_procedures(nullptr);
	set_map_window_titles("mesh:unseen");
	hide_floating_windows();
	EXPECT_EQ(frame->windowTitle(), "mesh:before");
	EXPECT_TRUE(frame->tool_bar()->isVisible());
	view_point point = {7, 7};
	get_cursor_window_point(&point);
	EXPECT_EQ(point.x, 0);
	EXPECT_EQ(point.y, 0);
	// Registering a window puts them back.
	register_shell_window(_shell_main_window, frame.get());
	set_map_window_titles("mesh:after");
	hide_floating_windows();
	EXPECT_EQ(frame->windowTitle(), "mesh:after");
	EXPECT_FALSE(frame->tool_bar()->isVisible());
}

TEST_F(ShellFixture, WindowsMenuShowsTheToolBarWithAMap)
{
	frame->CreateToolBar();
	hide_floating_windows();
	open_document_count = 1;
	EXPECT_TRUE(handle_menu_command(_command_window_tools));
	EXPECT_TRUE(frame->tool_bar()->isVisible());
}

TEST(EngineStubs, SayTheyWereCalledAndAnswerZero)
{
	const std::pair<int16_t (*)(void), const char *> stubs[] = {
		{handle_resolution_switch, "Stub call to handle_resolution_switch\n"},
		{game_event_loop, "Stub call to game_event_loop\n"}, {show_about_box, "Stub call to show_about_box\n"}};
	for (const auto &[stub, line] : stubs)
	{
		testing::internal::CaptureStderr();
		EXPECT_EQ(stub(), 0);
		EXPECT_EQ(testing::internal::GetCapturedStderr(), line);
	}
}
