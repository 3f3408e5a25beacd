// The screen: the fixed software mode whatever is asked, when a mode change
// rebuilds its bitmaps, the world view's place, the screen bitmap the editor's
// layer hands out, lock and unlock, presenting through the platform hook and
// in-place pixel doubling, the resolution table, the gray ramp and the
// frame-rate ring.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "cseries/cseries.h"
#include "engine/data/game_data.h"
#include "engine/graphics/editor_services.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/screen_setup.h"
#include "engine/errors/system_version.h"
#include "expect_fatal.h"
#include "hardware/hardware_rasterizers.h"
#include "platform/platform_screen.h"

namespace
{
void start_error_manager(void)
{
	get_system_version();
	initialize_error_manager("scarwick");
}

// The record starts zeroed, so mode_count is both the next free place and the final count. The
// list must be no longer than device.modes; a name that is too long is cut.
screen_device make_device(const char *name, int16_t rasterizer_code, std::initializer_list<screen_mode> modes)
{
	screen_device device = {};
	device.rasterizer_code = rasterizer_code;
	std::snprintf(device.name, sizeof(device.name), "%s", name);
	for (const screen_mode &mode : modes) device.modes[device.mode_count++] = mode;
	return device;
}

// Device 0 is software with the three supported sizes; device 1 is a
// Direct3D card with a supported and an unsupported size.
void add_test_devices(void)
{
	// The list is emptied first, because the tests below ask for these devices by index.
	clear_screen_devices();
	screen_device software = make_device("Software", _rasterizer_software,
		{{_screen_mode_default_flag, 640, 480, 16, 60}, {0, 800, 600, 16, 60}, {0, 1024, 768, 16, 0}});
	screen_device direct3d =
		make_device("Direct3D card", _rasterizer_direct3d, {{0, 1024, 768, 32, 75}, {0, 1280, 1024, 32, 75}});
	add_screen_device(&software);
	add_screen_device(&direct3d);
}

// The bounds are given as left, top, right, bottom, with right and bottom one past the last pixel:
// the whole screen is 0, 0, 640, 416.
void expect_rectangle(const rectangle2d &r, int left, int top, int right, int bottom)
{
	EXPECT_EQ(r.left, left);
	EXPECT_EQ(r.top, top);
	EXPECT_EQ(r.right, right);
	EXPECT_EQ(r.bottom, bottom);
}

// The screen after start-up, back in its fixed mode with both flags on and
// unlocked; each test process starts it once.
class ScreenTest : public testing::Test
{
  protected:
	void SetUp() override
	{
		start_error_manager();
		// The card of these tests has no back end in this program: whatever
		// device is asked, the screen stays in software.
		install_hardware_rasterizer_back_end(_rasterizer_direct3d, nullptr);
		// A second initialize_screen halts, so a process that runs several of these tests must
		// start the screen only for the first.
		if (!active_screen.screen_initialized) initialize_screen();
		// The device list is the program's: the tests after find it as it was.
		saved_devices.clear();
		// The devices are copied by value, since add_test_devices clears the list they stand in.
		for (int16_t n = 0; n < get_screen_device_count(); ++n) saved_devices.push_back(*get_screen_device(n));
		add_test_devices();
		// change_screen_mode reads the wanted device and mode from active_screen, while its
		// arguments are the previous ones. NONE in all four asks for the default and gives
		// resolution code 0.
		active_screen.device_index = NONE;
		active_screen.mode_index = NONE;
		change_screen_mode(NONE, NONE);
		// Only the first mode change of a process turns the flags on, so later tests have to set
		// them by hand.
		active_screen.flags = _screen_high_resolution_flag | _screen_view_option_flag;
		set_platform_screen_hooks(nullptr);
	}

	void TearDown() override
	{
		set_platform_screen_hooks(nullptr);
		clear_screen_devices();
		// Adding them in the saved order gives each device its old index back.
		for (const screen_device &device : saved_devices) add_screen_device(&device);
		// The screen lives until exit: the tests after find it as its start-up
		// leaves it, in the default mode (a larger mode's code would send the
		// front end to another menu), full size with the view option.
		active_screen.device_index = NONE;
		active_screen.mode_index = NONE;
		change_screen_mode(NONE, NONE);
		active_screen.flags = _screen_high_resolution_flag | _screen_view_option_flag;
	}

	// The devices that were listed before the test, held from SetUp until TearDown puts them back.
	std::vector<screen_device> saved_devices;
};

// Start-up ------------------------------------------------------------------------------

// Runs in a fresh child process: the first mode change happens only once.
void check_first_start_up(void)
{
	start_error_manager();
	// The flags start cleared, so finding both on afterwards shows that the first mode change set
	// them.
	active_screen.flags = 0;
	initialize_screen();
	// Faults are gathered and printed together, because this runs in the child process of a death
	// test: a failed expectation here would not reach the parent, but the exit code and the error
	// output do.
	std::string faults;
	auto check = [&faults](bool ok, const char *what)
	{
		if (!ok) faults += std::string(what) + "; ";
	};
	check(active_screen.screen_initialized, "initialized");
	check(active_screen.flags == (_screen_high_resolution_flag | _screen_view_option_flag), "both flags on");
	check(active_screen.width == 640 && active_screen.height == 416 && active_screen.depth == 16, "640 x 416 x 16");
	check(active_screen.rasterizer_code == _rasterizer_software, "software");
	check(active_screen.device_index == NONE && active_screen.mode_index == NONE, "device and mode NONE");
	check(active_screen.resolution_code == 0, "resolution code 0");
	check(!active_screen.device && !active_screen.mode, "no device or mode record");
	check(get_editor_screen_state().surface_ready, "surface ready");
	check(get_editor_screen_state().drawing_buffer_allocations == 1, "buffers built once");
	check(get_editor_screen_state().drawing_buffer_disposals == 0, "nothing disposed");
	check(active_screen.offscreen_pixels_structure && active_screen.screen_pixels_structure, "bitmap records");
	// The records get one row more than the screen is high: 416 + 1 = 417.
	check(get_screen_pixels_structure_rows() == 417, "rows for height + 1");
	check(active_screen.prefs && active_screen.interface_color_table, "prefs and interface table");
	check(active_screen.world_color_table->color_count == 32, "gray ramp");
	// The comparison covers the whole table, so the entries past the 32 grays must agree too.
	check(std::memcmp(active_screen.world_color_table, active_screen.visible_color_table, sizeof(color_table)) == 0,
		"visible table copies the world table");
	if (!faults.empty()) std::fprintf(stderr, "%s\n", faults.c_str());
	std::exit(faults.empty() ? 0 : 1);
}

TEST(ScreenStartUpTest, FirstModeChangeBuildsTheBitmapsInTheFixedModeWithBothFlagsOn)
{
	// The empty pattern accepts whatever the child prints, so the exit code alone decides.
	EXPECT_EXIT(check_first_start_up(), testing::ExitedWithCode(0), "");
}

// A plain TEST, because the fixture's SetUp would start the screen and both calls would then pass
// their check. It needs a process in which no earlier test has started the screen.
TEST(ScreenStartUpTest, ModesAndBoundsNeedAStartedScreen)
{
	start_error_manager();
	EXPECT_FATAL(set_screen_mode(NONE, NONE), "active_screen\\.screen_initialized");
	rectangle2d bounds;
	EXPECT_FATAL(get_screen_bounds(&bounds), "active_screen\\.screen_initialized");
}

TEST_F(ScreenTest, StartingTwiceHalts)
{
	EXPECT_FATAL(initialize_screen(), "!active_screen\\.screen_initialized");
}

// Modes ---------------------------------------------------------------------------------

TEST_F(ScreenTest, AnyDeviceAndModeEndsInTheFixedSoftwareModeWithTheAskedResolutionCode)
{
	struct row
	{
		int16_t device, mode;
		int16_t resolution_code;
	};
	// The code comes from the size of the mode asked for. Device 0 has 640 x 480, 800 x 600 and
	// 1024 x 768, giving 0, 1 and 2; device 1 gives 2 for 1024 x 768 and NONE for 1280 x 1024,
	// which is not in the table. Asking for no device gives 0.
	const row rows[] = {{NONE, NONE, 0}, {0, 0, 0}, {0, 1, 1}, {0, 2, 2}, {1, 0, 2}, {1, 1, NONE}};
	for (const row &r : rows)
	{
		SCOPED_TRACE(testing::Message() << "device " << r.device << " mode " << r.mode);
		set_screen_mode(r.device, r.mode);
		// The indexes asked for do not survive the change: the screen falls back to NONE, and only
		// the resolution code still tells what was wanted.
		EXPECT_EQ(active_screen.device_index, NONE);
		EXPECT_EQ(active_screen.mode_index, NONE);
		EXPECT_EQ(active_screen.rasterizer_code, _rasterizer_software);
		EXPECT_EQ(active_screen.width, 640);
		EXPECT_EQ(active_screen.height, 416);
		EXPECT_EQ(active_screen.depth, 16);
		EXPECT_EQ(active_screen.resolution_code, r.resolution_code);
	}
}

TEST_F(ScreenTest, LaterModeChangesRebuildOnlyWhatChanged)
{
	struct row
	{
		const char *what;
		int16_t asked_device, asked_mode; // stored in the screen before the change
		int16_t previous_device, previous_mode; // handed to the change
		int16_t previous_rasterizer, previous_depth; // in force before the change
		bool rebuilds;
	};
	// The order of the rows matters, since each starts from the resolution code the row before
	// left. SetUp leaves 0, the third row moves it to 1, the fourth asks for 1 again and so
	// rebuilds nothing, and the fifth goes back to 0. In the second row only the previous device
	// and mode differ, which is enough for a rebuild.
	const row rows[] = {
		{"nothing changed", NONE, NONE, NONE, NONE, _rasterizer_software, 16, false},
		{"previous device differs", NONE, NONE, 0, 0, _rasterizer_software, 16, true},
		{"resolution code 0 to 1", 0, 1, NONE, NONE, _rasterizer_software, 16, true},
		{"resolution code stays 1", 0, 1, NONE, NONE, _rasterizer_software, 16, false},
		{"resolution code 1 to 0", NONE, NONE, NONE, NONE, _rasterizer_software, 16, true},
		{"rasterizer was Direct3D", NONE, NONE, NONE, NONE, _rasterizer_direct3d, 16, true},
		{"depth was 32", NONE, NONE, NONE, NONE, _rasterizer_software, 32, true},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.what);
		active_screen.flags = 0;
		active_screen.device_index = r.asked_device;
		active_screen.mode_index = r.asked_mode;
		// These two stand for what was in force before; the change ends in 16-bit software, so
		// Direct3D or a depth of 32 here counts as a difference.
		active_screen.rasterizer_code = r.previous_rasterizer;
		active_screen.depth = r.previous_depth;
		// The counters run on for the whole process, so the test keeps a copy and compares
		// differences.
		const editor_screen_state before = get_editor_screen_state();

		change_screen_mode(r.previous_device, r.previous_mode);

		const editor_screen_state after = get_editor_screen_state();
		// A rebuild disposes once and allocates once; a count that moved alone would mean buffers
		// lost or disposed without being replaced.
		EXPECT_EQ(after.drawing_buffer_allocations - before.drawing_buffer_allocations, r.rebuilds ? 1u : 0u);
		EXPECT_EQ(after.drawing_buffer_disposals - before.drawing_buffer_disposals, r.rebuilds ? 1u : 0u);
		EXPECT_TRUE(active_screen.offscreen_pixels_structure && active_screen.screen_pixels_structure);
		// Only the first change turns the flags on.
		EXPECT_EQ(active_screen.flags, 0u);
	}
	// The editor's layer is told of the rasterizer the screen changed to.
	EXPECT_EQ(get_editor_screen_state().selected_rasterizer_code, _rasterizer_software);
}

TEST_F(ScreenTest, ModeChangesOutsideAnOpenMapForgetTheDeviceRecords)
{
	// No map is open, whatever state an earlier test in this process left.
	if (game_data *game = get_game_data()) game->front_end_state = -1;
	// Both pointers are set by hand, so that finding them null below shows the mode change cleared
	// them.
	active_screen.device = get_screen_device(1);
	active_screen.mode = &get_screen_device(1)->modes[0];
	change_screen_mode(NONE, NONE);
	EXPECT_EQ(active_screen.device, nullptr);
	EXPECT_EQ(active_screen.mode, nullptr);
}

TEST_F(ScreenTest, PreferencesCarryDeviceModeTheTwoFlagsAndBrightness)
{
	*active_screen.prefs = screen_parameters{0x4 | _screen_view_option_flag, 1, 0, 300, 0};
	// The screen starts with the flag that the record lacks. Applying the record must clear this
	// one, set the view option, and leave the record's 0x4 behind.
	active_screen.flags = _screen_high_resolution_flag;
	apply_screen_preferences();
	EXPECT_EQ(active_screen.device_index, 1);
	EXPECT_EQ(active_screen.mode_index, 0);
	EXPECT_EQ(active_screen.flags, uint32_t(_screen_view_option_flag));
	EXPECT_EQ(active_screen.brightness, 300);
	// Applying the preferences only stores the indexes; the mode change acts on them. Device 1,
	// mode 0 is 1024 x 768, hence code 2, and the device then returns to NONE.
	change_screen_mode(NONE, NONE);
	EXPECT_EQ(active_screen.resolution_code, 2);
	EXPECT_EQ(active_screen.device_index, NONE);
}

TEST_F(ScreenTest, BadDeviceOrModeHalts)
{
	// Device 0 has modes 0 to 2 and the list has devices 0 and 1, so 3 here and 2 in the next call
	// are each one past the end.
	EXPECT_FATAL(set_screen_mode(0, 3), "mode_index >= 0 && mode_index < device->mode_count");
	EXPECT_FATAL(set_screen_mode(2, 0), "device_index >= 0 && device_index < screen_setup_globals\\.device_count");
	// An empty list is caught before the index is checked, and has its own message.
	clear_screen_devices();
	EXPECT_FATAL(set_screen_mode(0, 0), "No devices found!");
}

// Rectangles ------------------------------------------------------------------------------

TEST_F(ScreenTest, WorldViewDestinationIsTheWholeScreenOrItsLowerRightQuarter)
{
	rectangle2d r;
	get_screen_bounds(&r);
	expect_rectangle(r, 0, 0, 640, 416);
	get_world_view_bounds(&r);
	expect_rectangle(r, 0, 0, 640, 416);
	get_world_view_destination(&r);
	expect_rectangle(r, 0, 0, 640, 416);

	// Without the high-resolution flag the view is half size in both directions: it starts at 640
	// / 2 = 320 and 416 / 2 = 208 and reaches the lower right corner.
	active_screen.flags = _screen_view_option_flag;
	get_world_view_destination(&r);
	expect_rectangle(r, 320, 208, 640, 416);
}

// The screen bitmap and locking --------------------------------------------------------------

TEST_F(ScreenTest, LockedBitmapIsTheWindowSurface)
{
	bitmap_definition *bitmap = lock_screen_for_drawing(nullptr);
	// An assertion that stops the test, since all that follows reads through this pointer.
	ASSERT_EQ(bitmap, active_screen.offscreen_pixels_structure);
	EXPECT_TRUE(screen_is_locked());
	EXPECT_EQ(bitmap->width, 640);
	EXPECT_EQ(bitmap->height, 416);
	// 640 pixels of two bytes each, with no padding between rows.
	EXPECT_EQ(bitmap->bytes_per_row, 1280);
	EXPECT_EQ(bitmap->logical_bit_depth, 16);
	EXPECT_EQ(bitmap->encoding, _bitmap_encoding_555);
	EXPECT_EQ(bitmap->pixel_upshift, 1);
	// Apart from the external-pixels flag none may be set, the pixel-doubled flag included,
	// because the view is full size here.
	EXPECT_EQ(bitmap->flags & ~_bitmap_external_pixels_flag, 0);
	uint8_t *pixels = get_platform_screen_pixels();
	// The record has no pixels of its own: its first, middle and last rows must point into the
	// platform's surface, so that drawing needs no further copy to get there.
	EXPECT_EQ(bitmap_row_address(bitmap, 0), pixels);
	EXPECT_EQ(bitmap_row_address(bitmap, 207), pixels + 207 * 1280);
	EXPECT_EQ(bitmap_row_address(bitmap, 415), pixels + 415 * 1280);
	unlock_screen_for_drawing(bitmap);
	EXPECT_FALSE(screen_is_locked());
}

TEST_F(ScreenTest, HalfSizeViewMarksTheLockedBitmapPixelDoubledUntilTheNextLock)
{
	active_screen.flags = 0;
	// The first argument must be false; lock_screen halts on true, as the test of lock pairs
	// shows.
	bitmap_definition *bitmap = lock_screen(false, nullptr);
	EXPECT_TRUE(bitmap->flags & _pixel_doubled_bitmap_flag);
	EXPECT_EQ(unlock_screen(bitmap), _rasterizer_software);

	// The same record is handed out each time, so a lock has to clear the mark as well as set it,
	// or a full-size frame would still be taken for a doubled one.
	active_screen.flags = _screen_high_resolution_flag;
	bitmap = lock_screen(false, nullptr);
	EXPECT_FALSE(bitmap->flags & _pixel_doubled_bitmap_flag);
	unlock_screen(bitmap);
}

TEST_F(ScreenTest, LocksPairWithUnlocks)
{
	EXPECT_FATAL(lock_screen(true, nullptr), "!flag");
	EXPECT_FATAL(get_screen_bitmap(true, nullptr), "!flag");
	// Nothing is locked yet, so even the right bitmap cannot be unlocked.
	EXPECT_FATAL(unlock_screen_for_drawing(active_screen.offscreen_pixels_structure), "screen_globals\\.locked_bitmap");
	bitmap_definition *bitmap = lock_screen_for_drawing(nullptr);
	// While the lock is held, a second lock, an unlock with another record and a mode change all
	// halt. A mode change may dispose the buffers, and with them the record that the holder is
	// drawing into.
	EXPECT_FATAL(lock_screen_for_drawing(nullptr), "!screen_globals\\.locked_bitmap");
	EXPECT_FATAL(unlock_screen(active_screen.screen_pixels_structure), "bitmap == screen_globals\\.locked_bitmap");
	EXPECT_FATAL(change_screen_mode(0, 0), "!screen_globals\\.locked_bitmap");
	unlock_screen_for_drawing(bitmap);
}

TEST_F(ScreenTest, BitmapRecordsAreBuiltAndDisposedOnce)
{
	// The fixture's screen already has its records, and building over them would lose them; they
	// must be disposed first.
	EXPECT_FATAL(allocate_screen_pixels_structures(416), "!active_screen\\.screen_pixels_structure");
	dispose_screen_pixels_structures();
	// Disposing sets the pointers to null, which is how a second disposal is noticed.
	EXPECT_EQ(active_screen.offscreen_pixels_structure, nullptr);
	EXPECT_FATAL(dispose_screen_pixels_structures(), "active_screen\\.screen_pixels_structure");
	// The records are built again because the screen outlives this test, and TearDown changes its
	// mode.
	allocate_screen_pixels_structures(416);
	EXPECT_EQ(get_screen_pixels_structure_rows(), 417);
}

// Presenting -------------------------------------------------------------------------------

struct presented_record
{
	int frames;
	const uint8_t *pixels;
	uint16_t first_pixel_of_row_100;
	int overhead_redraws;
};

// The hooks are plain function pointers and can carry no state, so they reach their record through
// this one static object.
presented_record &presented(void)
{
	static presented_record record;
	return record;
}

void record_present(const uint8_t *pixels)
{
	presented().frames += 1;
	presented().pixels = pixels;
	// The pixel is taken while the hook runs, which proves it was in the surface at the moment of
	// presenting. Copying bytes avoids reading a 16-bit value through a byte pointer.
	std::memcpy(&presented().first_pixel_of_row_100, pixels + 100 * PLATFORM_SCREEN_BYTES_PER_ROW, 2);
}

void record_overhead_redraw(void)
{
	presented().overhead_redraws += 1;
}

TEST_F(ScreenTest, AFrameDrawnIntoTheLockedBitmapReachesThePresentHook)
{
	// The record is static and may hold counts from earlier frames, so it is zeroed first.
	presented() = {};
	const platform_screen_hooks hooks = {record_present, record_overhead_redraw, nullptr};
	set_platform_screen_hooks(&hooks);
	const uint32_t counted = get_platform_screen_counts().presented_frames;

	bitmap_definition *bitmap = lock_screen_for_drawing(nullptr);
	// Full red in the 555 format: five bits of 31 above ten lower bits, 31 * 1024 = 0x7C00.
	const uint16_t red = 0x7C00;
	std::memcpy(bitmap_row_address(bitmap, 100), &red, 2);
	rectangle2d destination;
	get_world_view_destination(&destination);
	// Null bitmaps present the window surface itself, and this is done while the lock is still
	// held.
	update_screen_window(nullptr, nullptr, &destination, &destination);
	unlock_screen_for_drawing(bitmap);

	EXPECT_EQ(presented().frames, 1);
	EXPECT_EQ(presented().overhead_redraws, 1);
	EXPECT_EQ(presented().pixels, get_platform_screen_pixels());
	EXPECT_EQ(presented().first_pixel_of_row_100, red);
	EXPECT_EQ(get_platform_screen_counts().presented_frames, counted + 1);
}

TEST_F(ScreenTest, EveryCopyButTheInPlaceDoublingGoesToTheWindow)
{
	rectangle2d whole, half;
	set_rectangle2d(&whole, 0, 0, 640, 416);
	set_rectangle2d(&half, 320, 208, 640, 416);
	bitmap_definition *screen = active_screen.offscreen_pixels_structure;
	bitmap_definition *other = active_screen.screen_pixels_structure;
	struct row
	{
		bitmap_definition *source, *destination;
		const rectangle2d *source_rectangle, *destination_rectangle;
		bool presented;
	};
	// Rectangles of different sizes alone do not lead to doubling: half to whole is still
	// presented when the bitmaps are null or differ. Only a copy from a bitmap to itself is
	// doubled, as the next test does.
	const row rows[] = {
		{nullptr, nullptr, nullptr, nullptr, true},
		{nullptr, nullptr, &half, &whole, true},
		{screen, other, &whole, &whole, true},
		{screen, other, &half, &whole, true},
	};
	for (size_t i = 0; i < number_of_elements(rows); ++i)
	{
		SCOPED_TRACE(i);
		const row &r = rows[i];
		const platform_screen_counts before = get_platform_screen_counts();
		copy_to_screen_window(r.source, r.destination, r.source_rectangle, r.destination_rectangle);
		const platform_screen_counts after = get_platform_screen_counts();
		EXPECT_EQ(after.presented_frames - before.presented_frames, r.presented ? 1u : 0u);
		// The redraw is counted for every copy here although the fixture has left no hook
		// installed.
		EXPECT_EQ(after.overhead_redraws - before.overhead_redraws, 1u);
	}
}

TEST_F(ScreenTest, HalfSizeFrameIsDoubledInPlaceToFillTheScreen)
{
	active_screen.flags = 0;
	bitmap_definition *bitmap = lock_screen_for_drawing(nullptr);
	rectangle2d quarter, whole;
	get_world_view_destination(&quarter);
	get_screen_rectangle(&whole);
	// Neighbours differ by 7 across and 13 down, so a copy that is off by one pixel shows. The
	// largest value, 319 * 7 + 207 * 13 = 4924, is below the mask.
	auto colour = [](int x, int y) { return uint16_t((x * 7 + y * 13) & 0x7FFF); };
	for (int y = 0; y < 208; ++y)
		for (int x = 0; x < 320; ++x)
		{
			uint16_t pixel = colour(x, y);
			// Pixel (x, y) of the small frame lies at (320 + x, 208 + y) on the screen.
			std::memcpy(bitmap_row_address(bitmap, 208 + y) + 2 * (320 + x), &pixel, 2);
		}

	const platform_screen_counts before = get_platform_screen_counts();
	// Source and destination overlap, so each pixel must be read before it is covered. Screen
	// pixel (320, 208) holds pixel (0, 0) of the small frame at first and must end up showing its
	// pixel (160, 104).
	copy_to_screen_window(bitmap, bitmap, &quarter, &whole);
	// Doubling changes only the surface: no frame is presented, but the overhead redraw still
	// runs.
	EXPECT_EQ(get_platform_screen_counts().presented_frames, before.presented_frames);
	EXPECT_EQ(get_platform_screen_counts().overhead_redraws, before.overhead_redraws + 1);

	// Mismatches are counted, so a broken copy gives one failure and not up to 266240 of them.
	int wrong = 0;
	for (int y = 0; y < 416; ++y)
		for (int x = 0; x < 640; ++x)
		{
			uint16_t pixel;
			std::memcpy(&pixel, bitmap_row_address(bitmap, y) + 2 * x, 2);
			// Each small pixel fills a block of two by two: screen pixel (639, 415) must equal
			// small pixel (319, 207).
			wrong += pixel != colour(x / 2, y / 2);
		}
	EXPECT_EQ(wrong, 0);
	unlock_screen_for_drawing(bitmap);
}

TEST_F(ScreenTest, ShowingAndHidingTheWindowsReachesThePlatform)
{
	show_screen_windows();
	EXPECT_TRUE(get_platform_screen_counts().windows_visible);
	hide_screen_windows();
	EXPECT_FALSE(get_platform_screen_counts().windows_visible);
}

// Tables -------------------------------------------------------------------------------------

TEST(ScreenResolutionTest, OnlyTheThreeTableSizesAreSupported)
{
	struct row
	{
		int16_t width, height;
		int16_t code;
	};
	// Width and height must both match exactly, as the rows one pixel off show. The 640 x 416 of
	// the running screen is itself not in the table.
	const row rows[] = {{640, 480, 0}, {800, 600, 1}, {1024, 768, 2}, {640, 416, NONE}, {1280, 1024, NONE},
		{1024, 769, NONE}, {1025, 768, NONE}};
	for (const row &r : rows)
	{
		SCOPED_TRACE(testing::Message() << r.width << " x " << r.height);
		EXPECT_EQ(get_resolution_code(r.width, r.height), r.code);
		EXPECT_EQ(resolution_supported(r.width, r.height), r.code != NONE);
		// A size without a code cannot be looked up again, since get_resolution_dimensions halts
		// on NONE.
		if (r.code == NONE) continue;
		int16_t width = 0, height = 0;
		get_resolution_dimensions(r.code, &width, &height);
		EXPECT_EQ(width, r.width);
		EXPECT_EQ(height, r.height);
	}
	int16_t width, height;
	// Valid codes are 0 to 2, so this tries the first one above and the next call one below.
	EXPECT_FATAL(get_resolution_dimensions(3, &width, &height),
		"resolution_code>=0 && resolution_code< NUMBER_OF_SUPPORTED_RESOLUTIONS");
	EXPECT_FATAL(get_resolution_dimensions(NONE, &width, &height),
		"resolution_code>=0 && resolution_code< NUMBER_OF_SUPPORTED_RESOLUTIONS");
}

TEST(ScreenColorTableTest, GrayRampHasThirtyTwoEvenSteps)
{
	color_table table;
	// The filling makes any entry that the builder leaves alone show up as something other than 0.
	std::memset(&table, 0xAB, sizeof(table));
	build_gray_color_table(&table);
	EXPECT_EQ(table.color_count, 32);
	// The level is index * 65535 / 31, rounded down after the multiplication: 16 gives 33824 and
	// 31 gives exactly 65535. Steps of a rounded 2114 would end at 65534.
	const struct
	{
		int index;
		uint16_t level;
	} rows[] = {{0, 0}, {1, 2114}, {16, 33824}, {30, 63420}, {31, 65535}};
	for (const auto &r : rows)
	{
		SCOPED_TRACE(r.index);
		EXPECT_EQ(table.colors[r.index].red, r.level);
		EXPECT_EQ(table.colors[r.index].green, r.level);
		EXPECT_EQ(table.colors[r.index].blue, r.level);
	}
	// Beyond the ramp the table is cleared, not left as it was.
	EXPECT_EQ(table.colors[32].red, 0);
}

// The debug overlay ------------------------------------------------------------------------------

TEST_F(ScreenTest, FrameRateShowsAfterTwentyFramesAndRestartsWithTheMode)
{
	char text[TEMPORARY_TEXT_SIZE];
	// SetUp's mode change has emptied the ring. A rate needs a time from twenty frames back, so
	// the calls at 0 to 950 ms have none to show.
	for (uint32_t frame = 0; frame < 20; ++frame)
		EXPECT_STREQ(update_screen_frame_rate_text(frame * 50, int32_t(frame), text), "--") << frame;
	// Twenty frames 50 ms apart: 20 frames per second.
	EXPECT_STREQ(update_screen_frame_rate_text(1000, 20, text), "20.00 fps");
	// The ring has moved on by one and its oldest time is now 50: 20 frames in 1025 - 50 = 975 ms
	// make 20.51.
	EXPECT_STREQ(update_screen_frame_rate_text(1025, 21, text), "20.51 fps");
	// The tick count wraps between frames.
	change_screen_mode(NONE, NONE);
	// This is 256 ms before the 32-bit count wraps, so the fourth frame, at start + 300, already
	// reads 44. Unsigned subtraction still gives 2000 ms for the twenty frames, hence 10.00.
	const uint32_t start = 0xFFFFFF00u;
	for (uint32_t frame = 0; frame < 20; ++frame)
		EXPECT_STREQ(update_screen_frame_rate_text(start + frame * 100, 0, text), "--") << frame;
	EXPECT_STREQ(update_screen_frame_rate_text(start + 2000, 0, text), "10.00 fps");
}

TEST_F(ScreenTest, DebugModesCycleThroughThree)
{
	// The starting modes depend on earlier tests, so the expected values are counted from them.
	// Four steps go once round the three modes and one further.
	const int16_t debug = get_screen_debug_mode(), wireframe = get_wireframe_mode();
	for (int step = 1; step <= 4; ++step)
	{
		cycle_screen_debug_mode();
		cycle_wireframe_mode();
		EXPECT_EQ(get_screen_debug_mode(), (debug + step) % 3);
		EXPECT_EQ(get_wireframe_mode(), (wireframe + step) % 3);
	}
	// The modes outlive a map: leave them as they were for the tests after.
	for (int step = 0; step < 3 && get_screen_debug_mode() != debug; ++step) cycle_screen_debug_mode();
	// Two more steps bring the mode back from one past its start. The limit of three ends the loop
	// even if the old value never returns.
	for (int step = 0; step < 3 && get_wireframe_mode() != wireframe; ++step) cycle_wireframe_mode();
}
}
