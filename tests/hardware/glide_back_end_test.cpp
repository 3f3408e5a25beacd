// The 3dfx back end over the board layer: the boards listed as devices with
// the modes their frame buffers hold, a board table without boards, the
// board's failures through the back end's error paths, texture memory and
// the format cache, and the 2D operations drawn on the board.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/lra_cache.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "expect_fatal.h"
#include "glide_back_end_fixture.h"
#include "hardware/back_ends/utilities_3dfx.h"
#include "test_support.h"

namespace
{
// Feeds board tables to the back end and checks what comes out in the device list, the log,
// texture memory and the pixels. The path is scan, which turns a table into devices numbered from
// 1, then start on one of those numbers, then the drawing, locking or texture calls. Results are
// read back through screen copies, board statistics and the log. The texture size and bar strip
// checks need no started board. The table helper stores the revision from bit 8 up, so 0x110
// becomes 0x11000, and assumes two texel units and no SLI.
board_description voodoo(int32_t revision, int32_t megabytes, int32_t sli = 0, int32_t units = 2)
{
	return {_board_type_voodoo_later, megabytes, uint32_t(revision) << 8, units, sli, 4};
}

class GlideTest : public testing::Test
{
  protected:
	// Runs before each test, but the screen is set up just once, because active_screen outlives
	// the single test.
	void SetUp() override
	{
		get_system_version();
		initialize_error_manager("scarwick");
		if (!active_screen.screen_initialized) initialize_screen();
	}
	// A failed ASSERT leaves the test body early, so the stop belongs here, where it still runs.
	// It is also reached by tests that never started the back end.
	void TearDown() override
	{
		back_end.stop();
	}
	// Reads one screen pixel, in whole-screen coordinates, by copying a 1 x 1 rectangle into a
	// throwaway bitmap. The value comes back as 565, whatever format the drawing colour was given
	// in.
	uint16_t pixel(int16_t x, int16_t y)
	{
		bitmap_definition *frame = new_bitmap(1, 1, 2, _bitmap_encoding_565, 0);
		// rectangle2d is ordered top, left, bottom, right, with the last two exclusive, so y comes
		// before x here.
		rectangle2d one = {y, x, int16_t(y + 1), int16_t(x + 1)};
		copy_hardware_screen_to_bitmap(&one, frame);
		uint16_t value;
		std::memcpy(&value, bitmap_row_address(frame, 0), 2);
		dispose_bitmap(frame);
		return value;
	}
	GlideBackEnd back_end;
};

TEST_F(GlideTest, TheBoardTableGivesNamedDevicesWithTheModesTheirFrameBuffersHold)
{
	struct listed
	{
		const char *name;
		// Each mode needs two 16-bit buffers: 640 x 480 takes 1,228,800 bytes, 800 x 600 takes
		// 1,920,000 and 1024 x 768 takes 3,145,728. So 1 MB holds no mode, 2 MB holds two and 4 MB
		// holds three; 3 MB equals the last need exactly and still gives two.
		int16_t modes;
		bool gamma;
	};
	const struct
	{
		const char *what;
		board_configuration table;
		std::vector<listed> devices;
		// Null where the case has no log line of its own to look for.
		const char *log_line;
	} cases[] = {
		{"a 2 MB Voodoo2: 640 x 480 and 800 x 600", {1, {voodoo(1, 2)}}, {{"3Dfx Voodoo2 ", 2, true}},
			"\t3Dfx Voodoo2  card has 2 TMUs\n"},
		{"an SLI pair of 1 MB: doubled before the modes", {1, {voodoo(1, 1, 1)}}, {{"3Dfx Voodoo2 SLI", 2, true}},
			"\t3Dfx Voodoo2 SLI card is SLI configured\n"},
		{"exactly the 3 MB 1024 x 768 needs is not enough", {1, {voodoo(0x110, 3)}}, {{"3Dfx Voodoo3 ", 2, true}},
			nullptr},
		{"two boards: the first without a mode, the second numbered 1", {2, {voodoo(0, 1), voodoo(0x10, 4)}},
			{{"3Dfx #1 Banshee ", 3, true}}, nullptr},
		{"two usable boards", {2, {voodoo(0, 4), voodoo(1, 4)}},
			{{"3Dfx #1 Voodoo ", 3, true}, {"3Dfx #2 Voodoo2 ", 3, true}}, nullptr},
		{"a Voodoo Rush has no gamma control", {1, {{_board_type_voodoo_rush, 4, 0, 1, 0, 2}}},
			{{"3Dfx Rush ", 3, false}}, "\t3Dfx Rush  card is a Voodoo Rush card\n"},
		{"a board of an unknown type", {1, {{7, 4, 0, 1, 0, 2}}}, {}, "\tUnknown Voodoo card type 7\n"},
	};
	for (const auto &one : cases)
	{
		SCOPED_TRACE(one.what);
		initialize_error_manager("scarwick");
		// Must be an ASSERT: the loop below looks up as many devices as the case expects, and a
		// shorter list would not have them.
		ASSERT_EQ(back_end.scan(&one.table), int16_t(one.devices.size()));
		for (size_t i = 0; i < one.devices.size(); ++i)
		{
			const screen_device *device = get_screen_device(int16_t(i + 1));
			EXPECT_STREQ(device->name, one.devices[i].name);
			EXPECT_EQ(device->rasterizer_code, _rasterizer_3dfx);
			EXPECT_EQ(device->mode_count, one.devices[i].modes);
			EXPECT_EQ(device->modes[0].width, 640);
			EXPECT_EQ(device->modes[0].depth, 16);
			EXPECT_EQ(screen_device_has_gamma_control(device), one.devices[i].gamma);
			EXPECT_TRUE(screen_device_has_fog(device));
		}
		const std::string log = read_whole_file(LOG_FILE_NAME);
		EXPECT_NE(log.find("Scanning for 3Dfx devices...\n"), std::string::npos);
		EXPECT_NE(log.find("\tFound " + std::to_string(one.devices.size()) + " to use\n"), std::string::npos);
		if (one.log_line) EXPECT_NE(log.find(one.log_line), std::string::npos) << one.log_line;
	}
}

TEST_F(GlideTest, AVoodooRushSetsNoGammaAndLetsTheSystemCursorShow)
{
	const board_configuration rush = {1, {{_board_type_voodoo_rush, 4, 0, 1, 0, 2}}};
	ASSERT_EQ(back_end.scan(&rush), 1);
	ASSERT_TRUE(back_end.start(1));
	EXPECT_TRUE(hardware_system_cursor_usable());
	// The same back end object is used for both boards, so the first is stopped before the second
	// table is scanned.
	back_end.stop();
	const board_configuration voodoo2 = {1, {voodoo(1, 4)}};
	ASSERT_EQ(back_end.scan(&voodoo2), 1);
	ASSERT_TRUE(back_end.start(1));
	EXPECT_FALSE(hardware_system_cursor_usable());
}

TEST_F(GlideTest, ABoardLayerWithoutBoardsListsNoDeviceAndSaysWhy)
{
	// An explicit empty table is passed, since scan() without an argument lists a board, as other
	// tests here rely on.
	const board_configuration none = {0, {}};
	EXPECT_EQ(back_end.scan(&none), 0);
	const std::string log = read_whole_file(LOG_FILE_NAME);
	EXPECT_NE(log.find("\tno 3Dfx board: no 3Dfx board is present\n"), std::string::npos);
	EXPECT_NE(log.find("\tFound 0 to use\n"), std::string::npos);
}

// The board's failures reach the back end's error paths: a window the board
// cannot open leaves the back end unstarted with the reason in the log, a
// second lock is refused and a read lock refused copies nothing.
TEST_F(GlideTest, BoardFailuresAreReportedThroughTheBackEndsErrorPaths)
{
	const board_configuration small = {1, {voodoo(1, 2)}};
	ASSERT_EQ(back_end.scan(&small), 1);
	// The second argument picks the mode, counted from 0, so 2 is 1024 x 768. Two buffers of it
	// take 3 MB, and the scan would not count that mode for a 2 MB board.
	EXPECT_FALSE(back_end.start(1, 2)) << "1024 x 768 with two buffers needs more than 2 MB";
	std::string log = read_whole_file(LOG_FILE_NAME);
	EXPECT_NE(log.find("Failed to open Glide window!  (open window: 1024 x 768 with 2 buffers needs more than the "
					   "board's 2 MB)\n"),
		std::string::npos)
		<< log;
	// The failed start must leave no window behind, as the next start uses the same scanned
	// device.
	EXPECT_FALSE(board_window_is_open());

	ASSERT_TRUE(back_end.start(1, 0));
	rectangle2d whole = {0, 0, 480, 640};
	// The locked bitmap is given back with unlock_hardware_screen, not disposed like the ones from
	// new_bitmap. It is 555, while copies read from the screen are 565.
	bitmap_definition *locked = lock_hardware_screen(&whole);
	ASSERT_NE(locked, nullptr);
	EXPECT_EQ(locked->encoding, _bitmap_encoding_555);
	EXPECT_EQ(lock_hardware_screen(&whole), nullptr) << "one lock at a time";
	EXPECT_STREQ(board_last_error(), "lock: the frame buffer is already locked");
	bitmap_definition *copy = new_bitmap(4, 4, 8, _bitmap_encoding_555, 0);
	// Fills all four rows of 8 bytes with a known pattern, so that a single byte written by the
	// refused copy can be noticed.
	std::memset(bitmap_row_address(copy, 0), 0x5A, 32);
	rectangle2d corner = {0, 0, 4, 4};
	copy_hardware_screen_to_bitmap(&corner, copy);
	// A copy that succeeds relabels its target as 565, so a target still marked 555 was not
	// touched. This also shows that the refused second lock left the first one in force.
	EXPECT_EQ(copy->encoding, _bitmap_encoding_555) << "a refused read lock copies nothing";
	EXPECT_EQ(bitmap_row_address(copy, 0)[0], 0x5A);
	unlock_hardware_screen();
	copy_hardware_screen_to_bitmap(&corner, copy);
	EXPECT_EQ(copy->encoding, _bitmap_encoding_565);
	dispose_bitmap(copy);
}

TEST_F(GlideTest, DrawingBeforeTheBackEndStartsHalts)
{
	// Only the encoding is set, which is enough to route the call to the 3dfx fill; the halt has
	// to come before the empty bitmap is drawn on.
	bitmap_definition screen = {};
	screen.encoding = _bitmap_encoding_glide_screen;
	EXPECT_FATAL(fill_3dfx_rectangle(&screen, 0, 0, 1, 0, 1), "rasterizer_initialized");
}

TEST(GlideTextureFormats, LevelsOfDetailAspectRatiosAndTexelSizes)
{
	const struct
	{
		// The lod follows the longer side: 256 is 0 and each halving adds 1, so 128 gives 1 and 1
		// gives 8. The aspect is 3 for a square, less one for each doubling of width over height
		// and plus one for each doubling of height over width: 128 x 32 gives 1, 32 x 128 gives 5.
		int32_t width, height, lod, aspect;
	} sizes[] = {
		{256, 256, 0, 3}, {128, 32, 1, 1}, {32, 128, 1, 5}, {64, 8, 2, 0}, {8, 64, 2, 6}, {1, 1, 8, 3}, {16, 8, 4, 2}};
	for (const auto &one : sizes)
	{
		EXPECT_EQ(glide_lod_for_size(one.width, one.height), one.lod) << one.width << "x" << one.height;
		EXPECT_EQ(glide_aspect_ratio_for_size(one.width, one.height), one.aspect) << one.width << "x" << one.height;
		// The board's own sizing agrees: a level of the lod and aspect holds
		// width x height texels.
		EXPECT_EQ(board_texture_memory_required_for(one.lod, one.lod, one.aspect, _board_texture_palette_8),
			uint32_t((one.width * one.height + 7) & ~7));
	}
	for (int32_t format : {2, 3, 5}) EXPECT_EQ(glide_texture_format_size(format), 1);
	for (int32_t format : {10, 11, 14}) EXPECT_EQ(glide_texture_format_size(format), 2);
	// 4 lies between formats that have a size and still gives 0, so the sizes cannot be replaced
	// by a range test.
	EXPECT_EQ(glide_texture_format_size(4), 0);
}

TEST_F(GlideTest, BarStripsFollowTheScreenWidth)
{
	// active_screen is shared with other tests, so both values are put back at the end. The checks
	// in between are EXPECTs, which carry on after a failure and so cannot skip the restoring.
	const int16_t saved_width = active_screen.width, saved_encoding = active_screen.encoding;
	active_screen.encoding = _bitmap_encoding_565;
	const struct
	{
		// The strips must cover the screen width exactly: 1024 is 8 x 128 and 640 is 5 x 128, but
		// 800 is a multiple of neither 128 nor 64, so it falls to 25 strips of 32.
		int16_t screen_width, strip_width, count;
	} cases[] = {{1024, 128, 8}, {640, 128, 5}, {800, 32, 25}};
	for (const auto &one : cases)
	{
		active_screen.width = one.screen_width;
		const uint32_t end = allocate_preallocated_textures(1000);
		for (int16_t bar : {_3dfx_preallocated_status_bar, _3dfx_preallocated_control_bar})
		{
			int16_t width, height, count;
			get_preallocated_texture_size(bar, &width, &height, &count);
			EXPECT_EQ(width, one.strip_width) << one.screen_width;
			EXPECT_EQ(count, one.count) << one.screen_width;
		}
		// The textures lie one after another from the start, slot after slot.
		EXPECT_EQ(get_3dfx_preallocated_slot_address(_3dfx_preallocated_status_bar, 0), 1000u);
		// Both bars together are 64 + 32 rows of two-byte texels. At 1024 wide that is 128 x 2 x
		// 96 x 8 = 196,608 bytes; with 262,144 for the landscape tiles, 65,536 more and the start
		// of 1000, the end is 525,288.
		const uint32_t strips = uint32_t(one.strip_width) * 2 * (64 + 32) * uint32_t(one.count);
		EXPECT_EQ(end, 1000u + strips + 32u * 64 * 64 * 2 + 256u * 256);
		// Each case lays the textures out again for its own width, so the previous layout is
		// released first.
		dispose_3dfx_preallocated_textures();
	}
	active_screen.width = saved_width;
	active_screen.encoding = saved_encoding;
}

TEST_F(GlideTest, LandscapeSlotsAreTakenRoundRobinAndForgottenTogether)
{
	ASSERT_EQ(back_end.scan(), 1);
	ASSERT_TRUE(back_end.start(1));
	std::vector<uint16_t> tile(64 * 64, 0x1234);
	// NONE leaves the choice of slot to the download, which returns the slot it took. The slots
	// start empty, so cell n lands in slot n.
	for (int32_t cell = 0; cell < GLIDE_LANDSCAPE_SLOTS; ++cell)
		EXPECT_EQ(
			download_preallocated_texture(_3dfx_preallocated_landscape, int16_t(NONE), cell, tile.data(), 0), cell);
	EXPECT_EQ(download_preallocated_texture(_3dfx_preallocated_landscape, int16_t(NONE), 500, tile.data(), 0), 0)
		<< "the 33rd tile overwrites the first";
	EXPECT_EQ(find_preallocated_texture_slot(_3dfx_preallocated_landscape, 500), 0);
	// Reusing a slot must also drop its old cell, or cell 0 would be drawn with the texels of cell
	// 500.
	EXPECT_EQ(find_preallocated_texture_slot(_3dfx_preallocated_landscape, 0), NONE);
	EXPECT_EQ(find_preallocated_texture_slot(_3dfx_preallocated_landscape, 1), 1);
	// The result counts the slots that were in use, so the overwritten slot counts once although
	// 33 tiles were downloaded.
	EXPECT_EQ(forget_preallocated_texture_slots(_3dfx_preallocated_landscape), GLIDE_LANDSCAPE_SLOTS);
	EXPECT_EQ(find_preallocated_texture_slot(_3dfx_preallocated_landscape, 1), NONE);
}

// With one texel unit the texture ring follows the preallocated textures on
// unit 0; with two it covers unit 1 whole.
TEST_F(GlideTest, TheTextureCacheTakesTheRestOfUnitZeroOrAllOfUnitOne)
{
	for (int32_t units : {1, 2})
	{
		SCOPED_TRACE(units);
		const board_configuration table = {1, {voodoo(1, 4, 0, units)}};
		ASSERT_EQ(back_end.scan(&table), 1);
		ASSERT_TRUE(back_end.start(1));
		EXPECT_EQ(get_3dfx_texture_cache_unit(), units - 1);
		int16_t width, height, count;
		get_preallocated_texture_size(_3dfx_preallocated_control_bar, &width, &height, &count);
		// The end of the preallocated textures is the address of the control bar's last strip plus
		// that strip's size at two bytes a texel.
		const uint32_t after_preallocated =
			get_3dfx_preallocated_slot_address(_3dfx_preallocated_control_bar, int16_t(count - 1)) +
			uint32_t(width) * uint32_t(height) * 2;
		EXPECT_EQ(get_3dfx_texture_cache_minimum_address(), units == 1 ? after_preallocated : 0u);
		back_end.stop();
	}
}

// A bitmap is converted once into the format cache and placed once in
// texture memory; a transparent one has alpha and index texels; a format
// taken back by its cache is rebuilt without a new download.
TEST_F(GlideTest, BitmapTexturesAreConvertedOncePlacedOnceAndRebuiltWithoutADownload)
{
	ASSERT_EQ(back_end.scan(), 1);
	ASSERT_TRUE(back_end.start(1));
	const struct
	{
		uint16_t flags;
		int32_t format, texel_bytes;
	} cases[] = {{0, _board_texture_palette_8, 1}, {0x10, _board_texture_alpha_palette_88, 2},
		{0x2, _board_texture_alpha_palette_88, 2}};
	for (const auto &one : cases)
	{
		SCOPED_TRACE(one.flags);
		bitmap_definition *bitmap = new_bitmap(32, 128, 32, _bitmap_encoding_8bit, 0);
		bitmap->flags |= one.flags;
		// The board keeps counting from one case to the next, so downloads are compared with a
		// count taken just before.
		board_statistics before, after;
		get_board_statistics(&before);
		ASSERT_TRUE(select_3dfx_bitmap_texture(bitmap));
		// The bitmap carries two words that live apart: the converted format, which its cache may
		// take back, and the address in texture memory, which outlasts it.
		void *format = nullptr;
		int32_t address = 0;
		ASSERT_TRUE(get_3dfx_bitmap_texture_words(bitmap, &format, &address));
		ASSERT_NE(format, nullptr);
		EXPECT_NE(address, 0);
		const board_texture_info *info = static_cast<const board_texture_info *>(format);
		EXPECT_EQ(info->format, one.format);
		// For 32 x 128 the longer side of 128 gives lod 1, and four times as high as wide gives
		// aspect 3 + 2 = 5.
		EXPECT_EQ(info->largest_lod, 1);
		EXPECT_EQ(info->aspect_ratio, 5);
		// The texels directly follow the header in one block, so taking the format back releases
		// both together.
		EXPECT_EQ(static_cast<const uint8_t *>(info->texels) - static_cast<const uint8_t *>(format),
			ptrdiff_t(sizeof(board_texture_info)));
		get_board_statistics(&after);
		EXPECT_EQ(after.texture_downloads, before.texture_downloads + 1);

		ASSERT_TRUE(select_3dfx_bitmap_texture(bitmap));
		// After this, info points into a block the cache has given up, so it must not be read
		// again. The bitmap's own format pointer has to be cleared by the cache.
		purge_lra_cache(get_3dfx_hardware_format_cache());
		ASSERT_TRUE(get_3dfx_bitmap_texture_words(bitmap, &format, &address));
		EXPECT_EQ(format, nullptr) << "the format cache told its owner";
		ASSERT_TRUE(select_3dfx_bitmap_texture(bitmap));
		ASSERT_TRUE(get_3dfx_bitmap_texture_words(bitmap, &format, &address));
		EXPECT_NE(format, nullptr);
		get_board_statistics(&after);
		// This one count covers both repeats: the select with the format still cached and the
		// select that had to rebuild it.
		EXPECT_EQ(after.texture_downloads, before.texture_downloads + 1) << "still in texture memory";
		dispose_bitmap(bitmap);
	}

	bitmap_definition *wide = new_bitmap(1, 1, 2, _bitmap_encoding_8bit, 0);
	wide->hardware_width = 512; // as a damaged tag might say
	// 256 is the longest side that has a lod, so 512 must be refused with an error, not converted.
	EXPECT_FALSE(select_3dfx_bitmap_texture(wide));
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	// The error stays pending until cleared and would otherwise carry over into later code.
	clear_error();
	dispose_bitmap(wide);
}

TEST_F(GlideTest, TwoDimensionalOperationsDrawAtTheScreenBitmapsOrigin)
{
	ASSERT_EQ(back_end.scan(), 1);
	ASSERT_TRUE(back_end.start(1));
	// Top 8, left 4, bottom 48, right 64: an area 60 wide and 40 high. Drawing coordinates count
	// from its corner, so (x, y) lands on screen pixel (x + 4, y + 8).
	rectangle2d area = {8, 4, 48, 64};
	bitmap_definition *screen = get_hardware_screen_bitmap(&area);
	EXPECT_EQ(screen->encoding, _bitmap_encoding_glide_screen);
	// The order is left, right, top, bottom. This covers screen columns 4 to 13 and rows 8 to 12,
	// which the checks on pixels 13 and 14 below bracket.
	fill_hardware_rectangle(screen, 0x7C00, 0, 10, 0, 5);
	point2d from = {0, 20}, to = {30, 20};
	draw_hardware_line(screen, 0x001F, &from, &to);
	// x = 60 equals the width of the area and is still accepted as a corner; the next polygon goes
	// one further, to 61.
	const point2d inside[3] = {{40, 0}, {60, 0}, {60, 10}};
	fill_hardware_polygon(screen, 0x03E0, inside, 3);
	const point2d outside[3] = {{40, 20}, {61, 20}, {61, 50}};
	fill_hardware_polygon(screen, 0x03E0, outside, 3);

	// An 8 x 8 bitmap through a table of one colour, copied half faded.
	bitmap_definition *bitmap = new_bitmap(8, 8, 8, _bitmap_encoding_8bit, 0);
	uint16_t table[256];
	// With every index mapped to white, the contents of the new bitmap do not matter.
	for (uint16_t &entry : table) entry = 0x7FFF;
	rectangle2d source = {0, 0, 8, 8};
	point2d at = {16, 30};
	copy_bitmap_to_hardware(screen, bitmap, table, &source, &at, 0);
	point2d faded_at = {30, 30};
	// The last argument is the fade: 0 copies the bitmap solid, 0x8000 mixes it half and half with
	// what is there.
	copy_bitmap_to_hardware(screen, bitmap, table, &source, &faded_at, 0x8000);
	dispose_bitmap(bitmap);
	swap_hardware_screen();

	// Read back as 565.
	EXPECT_EQ(pixel(4, 8), 0xF800);
	EXPECT_EQ(pixel(13, 12), 0xF800);
	EXPECT_EQ(pixel(14, 12), 0) << "right is exclusive";
	EXPECT_EQ(pixel(3, 8), 0);
	EXPECT_EQ(pixel(20, 28), 0x001F);
	EXPECT_EQ(pixel(60, 10), 0x07E0);
	// This pixel is (56, 32) in the area, inside the second triangle, so it would be green had the
	// polygon been clipped instead of dropped.
	EXPECT_EQ(pixel(60, 40), 0) << "a polygon with a point off the screen bitmap is dropped";
	EXPECT_EQ(pixel(23, 41), 0xFFFF);
	const uint16_t faded = pixel(37, 41);
	// Half of 31 is 15.5 and half of 63 is 31.5, so the tolerances leave room for rounding either
	// way.
	EXPECT_NEAR(faded >> 11, 15, 1) << "half of white over black";
	EXPECT_NEAR((faded >> 5) & 63, 31, 2);
}
} // namespace
