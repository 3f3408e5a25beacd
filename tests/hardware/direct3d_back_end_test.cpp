// The Direct3D back end's arithmetic, its driver checks, its textures and its
// 2D drawing on this machine's graphics device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hardware_comparison_fixture.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/graphics/bitmap_drawing.h"
#include "expect_fatal.h"
#include "test_support.h"
#include "hardware/back_ends/direct3d_textures.h"
#include "render/rasterizer_fixture.h"

namespace
{
// Checks the back end's pure conversions on plain numbers, so no device is started here. Colours,
// coordinates and gamma values are fixed point, and the expected results pin down rounding and
// clamping as well as scale.
TEST(Direct3DArithmetic, TransparencyAlphaSpriteRangesAndConversions)
{
	// Transparency runs opposite to alpha. The three values fit 255 less the high byte: 0x8000
	// gives 255 - 128 = 127, and 0xFFFF gives 255 - 255 = 0.
	EXPECT_EQ(direct3d_transparency_alpha(0), 255);
	EXPECT_EQ(direct3d_transparency_alpha(0x8000), 127);
	EXPECT_EQ(direct3d_transparency_alpha(0xFFFF), 0);

	int32_t start, end;
	// 64 texels in a 64-wide texture: the range is 63/64 of the texture.
	get_direct3d_sprite_range(64, 64, false, 40, 10, 0, &start, &end);
	// Texture coordinates are 16.16 fixed point, so 63/64 is 64512. Cutting 10 of 40 drawn pixels
	// moves the start by a quarter of the range, to 16128, and leaves the end alone.
	const int32_t full = (63 << 16) / 64;
	EXPECT_EQ(start, full / 4) << "10 of 40 pixels cut on the left start a quarter in";
	EXPECT_EQ(end, full);
	// Mirroring swaps the two ends, so the coordinate runs downwards from 64512 to 0.
	get_direct3d_sprite_range(64, 64, true, 40, 0, 0, &start, &end);
	EXPECT_EQ(start, full) << "mirrored";
	EXPECT_EQ(end, 0);

	// The top four bits of the coverage are repeated in all four channels of a 4444 texel. 0x0F
	// has none of them set and vanishes, while 0x10 becomes 0x1111.
	const struct
	{
		uint8_t coverage;
		uint16_t texel;
	} font[] = {{0x0F, 0}, {0x10, 0x1111}, {0xFF, 0xFFFF}};
	for (auto f : font) EXPECT_EQ(convert_font_texel(f.coverage), f.texel) << int(f.coverage);

	// A source texel holds alpha in its high byte and a colour table index in its low byte. The
	// last argument says whether the table holds 565 colours (true) or 555 (false).
	uint16_t table[256] = {};
	table[1] = 0xFFFF;
	table[2] = 0xF800;
	table[3] = 0x7FFF;
	EXPECT_EQ(convert_1555_texel(0xFF01, table, true), 0xFFFF);
	// Full red in 565, 0xF800, becomes 0x7C00 in 555, and the alpha bit makes it 0xFC00. Read as a
	// 555 colour it would have come out as 0xF800, so this case tells the two table formats apart.
	EXPECT_EQ(convert_1555_texel(0xFF02, table, true), 0xFC00);
	EXPECT_EQ(convert_1555_texel(0xFE01, table, true), 0) << "alpha below 255 is clear";
	EXPECT_EQ(convert_1555_texel(0xFF03, table, false), 0xFFFF);
	EXPECT_EQ(convert_4444_texel(0xF003, table, false), 0xFFFF);
	// A 4444 texel keeps the top four bits of alpha, where 1555 has a single bit. Alpha 0x80
	// survives as 8 in front of the white 0xFFF.
	EXPECT_EQ(convert_4444_texel(0x8001, table, true), 0x8FFF);
	EXPECT_EQ(convert_4444_texel(0xF002, table, true), 0xFF00);

	uint16_t ramp[256];
	// Gamma is a multiplier with 256 as one. At 341, entry 192 is 65472 and still fits 16 bits,
	// but entry 193 would be 65813 and has to clamp to 0xFFFF instead of wrapping to a dark value.
	build_direct3d_gamma_ramp(341, ramp);
	EXPECT_LT(ramp[192], 0xFFFF);
	EXPECT_EQ(ramp[193], 0xFFFF);
	EXPECT_EQ(ramp[255], 0xFFFF);
	build_direct3d_gamma_ramp(256, ramp);
	EXPECT_EQ(ramp[128], 128 * 256);
}

// A driver is accepted when it offers 4444 textures together with either 565 or 555. Missing fog
// tables do not refuse it; they only leave the fog flag unset.
TEST(Direct3DDrivers, TheDriverChecks)
{
	const char *long_name =
		"a renderer whose description runs on well past the sixty-six bytes a screen device's name holds";
	struct driver_case
	{
		const char *description;
		uint32_t flags;
		// Indexed by pixel type: in the cases below entry 1 is 565, entry 2 is 555 and entry 4 is
		// 4444.
		bool supported[NUMBER_OF_DIRECT3D_PIXEL_TYPES];
		bool accepted;
		bool fog;
	};
	const driver_case cases[] = {
		{"4444 and 555", 0x10, {false, false, true, false, true, false, false}, true, true},
		{"565 without 4444", 0x10, {false, true, false, true, false, false, false}, false, false},
		{"4444 without 565 or 555", 0x10, {false, false, false, true, true, false, false}, false, false},
		{"no fog tables", 0, {false, true, true, true, true, false, false}, true, false},
		{long_name, 0x10, {false, true, true, true, true, false, false}, true, true},
	};
	for (const driver_case &c : cases)
	{
		SCOPED_TRACE(c.description);
		direct3d_driver_description driver = {c.description, c.flags, {}, false};
		std::copy(std::begin(c.supported), std::end(c.supported), driver.supported);
		screen_device device;
		int16_t before = get_direct3d_device_count();
		EXPECT_EQ(check_direct3d_driver(&driver, &device), c.accepted);
		// A refused driver must not be counted, and its device is not looked at, since nothing
		// here promises that it was filled in.
		if (!c.accepted)
		{
			EXPECT_EQ(get_direct3d_device_count(), before);
			continue;
		}
		EXPECT_EQ(device.rasterizer_code, _rasterizer_direct3d);
		// The name is the description inside "Direct3D (" and ")", which add 11 characters. A long
		// description is cut so that the terminating zero still fits in the name's buffer.
		EXPECT_EQ(
			std::strlen(device.name), std::min<size_t>(SCREEN_DEVICE_NAME_SIZE - 1, 11 + std::strlen(c.description)));
		EXPECT_EQ(std::strncmp(device.name, "Direct3D (", 10), 0);
		EXPECT_EQ(screen_device_has_fog(&device), false) << "no back end is installed in this test";
		const direct3d_device_info *info = static_cast<const direct3d_device_info *>(device.device_data);
		ASSERT_NE(info, nullptr);
		EXPECT_EQ(bool(info->flags & _direct3d_fog_flag), c.fog);
		// Only the supported resolutions, 16 bits deep.
		ASSERT_EQ(device.mode_count, 3);
		for (int16_t m = 0; m < device.mode_count; ++m)
		{
			EXPECT_EQ(device.modes[m].depth, 16);
			EXPECT_TRUE(resolution_supported(device.modes[m].width, device.modes[m].height));
		}
	}
}

// Runs each test on a freshly started 64 by 48 back end and stops it afterwards, so textures,
// locks and scenes do not carry over.
class Direct3DDrawing : public testing::Test
{
  protected:
	void SetUp() override
	{
		get_system_version();
		if (!error_manager_initialized()) initialize_error_manager("direct3d_back_end_test");
		// The tests read the pending error: none left by a test before them.
		clear_error();
		back_end.start(64, 48);
	}
	void TearDown() override
	{
		back_end.stop();
	}
	// Reads one pixel of the frame, in device coordinates and 555 colour, by copying a one-pixel
	// rectangle into a temporary bitmap. Rectangles list top, left, bottom, right, hence y before
	// x.
	uint16_t pixel(int16_t x, int16_t y)
	{
		uint16_t value = 0;
		rectangle2d one = {y, x, int16_t(y + 1), int16_t(x + 1)};
		bitmap_definition *frame = new_bitmap(1, 1, 2, _bitmap_encoding_555, 0);
		copy_hardware_screen_to_bitmap(&one, frame);
		std::memcpy(&value, bitmap_row_address(frame, 0), 2);
		dispose_bitmap(frame);
		return value;
	}
	Direct3DBackEnd back_end;
};

// Drawing calls take coordinates relative to the screen bitmap, while pixel() reads the whole
// device. With the origin at left 4, top 8, the rectangle's last pixel (9, 4) is read at (13, 12).
TEST_F(Direct3DDrawing, TwoDimensionalOperationsDrawAtTheScreenBitmapsOrigin)
{
	rectangle2d area = {8, 4, 48, 64};
	bitmap_definition *screen = get_hardware_screen_bitmap(&area);
	EXPECT_EQ(screen->encoding, _bitmap_encoding_direct3d_screen);
	EXPECT_EQ(screen->hardware_origin_left, 4);
	EXPECT_EQ(screen->hardware_origin_top, 8);
	begin_hardware_scene();
	fill_hardware_rectangle(screen, 0x7C00, 0, 10, 0, 5);
	point2d from = {0, 20}, to = {30, 20};
	draw_hardware_line(screen, 0x001F, &from, &to);
	// A point at x = width is drawn; one past it drops the polygon.
	const point2d inside[3] = {{40, 0}, {60, 0}, {60, 10}};
	fill_hardware_polygon(screen, 0x03E0, inside, 3);
	// The area is 60 wide, so x = 61 is out. The point read below, (60, 32), is (56, 24) here and
	// lies inside this triangle, so it stays black only if the whole polygon is dropped and not
	// clipped.
	const point2d outside[3] = {{40, 20}, {61, 20}, {61, 30}};
	fill_hardware_polygon(screen, 0x03E0, outside, 3);
	end_hardware_scene();
	swap_hardware_screen();
	EXPECT_EQ(pixel(4, 8), 0x7C00);
	EXPECT_EQ(pixel(13, 12), 0x7C00);
	EXPECT_EQ(pixel(14, 12), 0) << "right is exclusive";
	EXPECT_EQ(pixel(3, 8), 0);
	EXPECT_EQ(pixel(20, 28), 0x001F);
	EXPECT_EQ(pixel(60, 10), 0x03E0);
	EXPECT_EQ(pixel(60, 32), 0) << "a polygon with a point off the screen bitmap is dropped";
}

// The debug lines name the result: Direct3D's codes as Direct3D errors, the
// rest by DirectDraw's names, and a code neither knows as "< unknown >".
TEST(Direct3DErrors, ReportsNameTheResult)
{
	get_system_version();
	initialize_error_manager("scarwick");
	const struct
	{
		uint32_t code;
		const char *line;
	} cases[] = {
		{0, "D3D error: Routine - D3D_OK (0x0)"},
		{0x887602BC, "D3D error: Routine - D3DERR_BADMAJORVERSION (0x887602bc)"},
		{0x887602E2, "D3D error: Routine - D3DERR_TEXTURE_BADSIZE (0x887602e2)"},
		{0x88760307, "D3D error: Routine - D3DERR_NOCURRENTVIEWPORT (0x88760307)"},
		{0x80070057, "DirectDraw error: Routine - DDERR_INVALIDPARAMS (0x80070057)"},
		{0x80004005, "DirectDraw error: Routine - DDERR_GENERIC (0x80004005)"},
		{0x88760246, "DirectDraw error: Routine - DDERR_NOTFLIPPABLE (0x88760246)"},
		{0x887602BB, "DirectDraw error: Routine - DDERR_DEVICEDOESNTOWNSURFACE (0x887602bb)"},
		{0x88760005, "DirectDraw error: Routine - DDERR_ALREADYINITIALIZED (0x88760005)"},
		{0x887602BE, "DirectDraw error: Routine - < unknown > (0x887602be)"},
		{0x12345, "DirectDraw error: Routine - < unknown > (0x12345)"},
	};
	set_debug_output(true);
	for (const auto &one : cases) report_direct3d_error("Routine", one.code);
	set_debug_output(false);
	report_direct3d_error("Quiet", 0);
	const std::string log = read_whole_file(LOG_FILE_NAME);
	// The newline is part of the search, so text added after the code would fail the match.
	for (const auto &one : cases) EXPECT_NE(log.find(std::string(one.line) + "\n"), std::string::npos) << one.line;
	EXPECT_EQ(log.find("Quiet"), std::string::npos) << "nothing is written without debug output";
}

TEST_F(Direct3DDrawing, ARefusedLockIsReportedWithItsReason)
{
	// The log of this test's own folder.
	initialize_error_manager("scarwick");
	rectangle2d part = {10, 20, 20, 40};
	set_debug_output(true);
	bitmap_definition *locked = lock_hardware_screen(&part);
	ASSERT_NE(locked, nullptr);
	// Three refusals follow, each for its own reason: a second lock while the first is held, a
	// rectangle whose bottom of 49 passes the 48-line screen, and an unlock when the refused lock
	// left nothing to release.
	EXPECT_EQ(lock_hardware_screen(&part), nullptr);
	unlock_hardware_screen();
	rectangle2d beyond = {40, 0, 49, 10};
	EXPECT_EQ(lock_hardware_screen(&beyond), nullptr);
	unlock_hardware_screen();
	set_debug_output(false);
	const std::string log = read_whole_file(LOG_FILE_NAME);
	for (const char *line : {"DirectDraw error: IDirectDrawSurface4_Lock - DDERR_SURFACEBUSY (0x887601ae)\n",
			 "DirectDraw error: IDirectDrawSurface4_Lock - DDERR_INVALIDRECT (0x88760096)\n",
			 "DirectDraw error: IDirectDrawSurface4_Unlock - DDERR_NOTLOCKED (0x88760248)\n"})
		EXPECT_NE(log.find(line), std::string::npos) << line;
}

// Each statement runs in its own child process, so the scene begun twice in the second check is
// not left open for the third, which needs to start outside a scene.
TEST(Direct3DScenes, DrawingOutsideASceneAndBeginningOrEndingTwiceHalt)
{
	bitmap_definition screen = {};
	screen.encoding = _bitmap_encoding_direct3d_screen;
	EXPECT_FATAL(fill_direct3d_rectangle(&screen, 0, 0, 1, 0, 1), "state== _inside_render_begin");
	// The extra parentheses keep both calls together as one macro argument. The first call has to
	// succeed for the second to find a scene already begun.
	EXPECT_FATAL((begin_direct3d_scene(), begin_direct3d_scene()), "state== _outside_render_begin");
	EXPECT_FATAL(end_direct3d_scene(), "state== _inside_render_begin");
}

TEST_F(Direct3DDrawing, ALockedScreenIsTheFramesMemoryAndGoesBackOnUnlock)
{
	rectangle2d whole = {0, 0, 48, 64};
	begin_hardware_scene();
	fill_hardware_rectangle(get_hardware_screen_bitmap(&whole), 0x001F, 0, 64, 0, 48);
	end_hardware_scene();
	rectangle2d part = {10, 20, 20, 40};
	bitmap_definition *locked = lock_hardware_screen(&part);
	ASSERT_NE(locked, nullptr);
	EXPECT_EQ(locked->width, 20);
	EXPECT_EQ(locked->height, 10);
	EXPECT_EQ(lock_hardware_screen(&part), nullptr) << "one lock at a time";
	// The locked bitmap's first row starts at the rectangle's corner, so row[0] is device pixel
	// (20, 10). Its neighbour (21, 10) is checked later to show that the unlock keeps what was not
	// written.
	uint16_t *row = reinterpret_cast<uint16_t *>(bitmap_row_address(locked, 0));
	EXPECT_EQ(row[0], 0x001F) << "what was drawn shows through the lock";
	row[0] = 0x7FFF;
	unlock_hardware_screen();
	EXPECT_EQ(pixel(20, 10), 0x7FFF);
	EXPECT_EQ(pixel(21, 10), 0x001F);
	rectangle2d beyond = {40, 0, 49, 10};
	EXPECT_EQ(lock_hardware_screen(&beyond), nullptr);
}

TEST_F(Direct3DDrawing, BitmapTexturesAreCachedPerTableAndBadSizesRefused)
{
	bitmap_definition *bitmap = new_bitmap(8, 8, 8, _bitmap_encoding_8bit, 0);
	uint16_t tables[3][256];
	// Every index of a table gives the same colour: red, green and blue for tables 0, 1 and 2. The
	// result therefore does not depend on the bitmap's pixels, which are never set.
	for (int t = 0; t < 3; ++t)
		for (int i = 0; i < 256; ++i) tables[t][i] = uint16_t(0x7C00 >> (5 * t));
	for (int t = 0; t < 3; ++t) EXPECT_TRUE(select_direct3d_bitmap_texture(bitmap, tables[t], false));
	EXPECT_EQ(get_direct3d_texture_count(), 2) << "a third table gives the first made its place";
	EXPECT_TRUE(select_direct3d_bitmap_texture(bitmap, tables[2], false));
	EXPECT_EQ(get_direct3d_texture_count(), 2) << "a table in use is found again";

	rectangle2d whole = {0, 0, 48, 64};
	rectangle2d source = {0, 0, 8, 8};
	point2d at = {16, 16};
	begin_hardware_scene();
	// Table 1 is still cached from the selections above. The 8 by 8 copy at (16, 16) covers pixel
	// (20, 20), which must show that table's green.
	copy_bitmap_to_hardware(get_hardware_screen_bitmap(&whole), bitmap, tables[1], &source, &at, 0);
	end_hardware_scene();
	EXPECT_EQ(pixel(20, 20), 0x03E0);

	// Only one pixel is allocated, so the size has to be refused before any row is read at the
	// claimed width. The true width is put back before the bitmap is disposed of.
	bitmap_definition *wide = new_bitmap(1, 1, 2, _bitmap_encoding_8bit, 0);
	wide->width = 3000; // as a damaged tag might say
	EXPECT_FALSE(select_direct3d_bitmap_texture(wide, tables[0], false));
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	clear_error();
	wide->width = 1;
	dispose_bitmap(wide);
	dispose_bitmap(bitmap);
}
} // namespace
