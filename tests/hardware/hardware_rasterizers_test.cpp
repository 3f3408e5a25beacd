// The hardware dispatch: which back end each operation reaches for each
// rasterizer code or screen encoding, what halts, and the once-per-start
// hand-over of the interface bars.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/screen_setup.h"
#include "engine/graphics/view.h"
#include "expect_fatal.h"
#include "hardware/hardware_rasterizers.h"

namespace
{
// What the recording back ends were asked, "<code>:<operation>".
std::vector<std::string> calls;
// Only the address of this variable is used: the recorded get_format_cache returns it as a cache
// that is not null.
int16_t recording_code = 0;
// Shared by all three recorders. Their suspended() returns it without calling note, so asking
// whether a back end is suspended leaves no trace in `calls`.
bool recording_suspended = false;

void note(int16_t code, const char *operation)
{
	calls.push_back(std::to_string(code) + ":" + operation);
}

// The code is a template parameter, so each lambda can use it without capturing anything and stays
// convertible to a plain function pointer.
template <int16_t code> hardware_rasterizer_back_end make_recording_back_end(void)
{
	hardware_rasterizer_back_end b = {};
	// The comma operator records the call first and then yields the answer. Only code 2 answers
	// true, which lets a test see that the answer comes from the back end.
	b.initialize = [] { return note(code, "initialize"), code == 2; };
	b.initialize_for_new_map = [] { note(code, "new map"); };
	b.dispose = [] { note(code, "dispose"); };
	b.select_texture = [](bitmap_definition *) { note(code, "select"); };
	// The cast gives the lambda the return type bitmap_definition * where a bare nullptr would
	// make it std::nullptr_t.
	b.get_screen_bitmap = [](const rectangle2d *)
	{ return note(code, "screen"), static_cast<bitmap_definition *>(nullptr); };
	b.lock_screen = [](const rectangle2d *) { return note(code, "lock"), static_cast<bitmap_definition *>(nullptr); };
	b.unlock_screen = [] { note(code, "unlock"); };
	b.swap_screen = [] { note(code, "swap"); };
	b.update_status_bar = [](dialog_rasterization *) { return note(code, "status"), int32_t(code == 1); };
	b.update_control_bar = [](dialog_rasterization *) { return note(code, "control"), int32_t(code == 1); };
	// Answers false on purpose: a true from the dispatch under code 1 then shows that this
	// recorder was not asked.
	b.system_cursor_usable = [] { return note(code, "cursor"), false; };
	b.copy_screen_to_bitmap = [](const rectangle2d *, bitmap_definition *) { note(code, "copy screen"); };
	// Writes through both pointers unchecked, so a caller must pass real variables.
	b.get_texture_format = [](int16_t *depth, int16_t *encoding) { note(code, "format"), *depth = 16, *encoding = 0; };
	b.get_format_cache = [] { return note(code, "cache"), static_cast<void *>(&recording_code); };
	b.textures_must_be_square = [] { return note(code, "square"), true; };
	b.begin_scene = [] { note(code, "begin"); };
	b.end_scene = [] { note(code, "end"); };
	b.suspended = [] { return recording_suspended; };
	b.device_has_gamma_control = [](const screen_device *) { return note(code, "gamma"), true; };
	b.device_has_fog = [](const screen_device *) { return note(code, "fog"), true; };
	b.draw_character = [](bitmap_definition *, font_character *, uint32_t, int16_t, int16_t, int16_t, int16_t, int16_t,
						   int16_t) { note(code, "character"); };
	b.draw_line = [](bitmap_definition *, uint32_t, const point2d *, const point2d *) { note(code, "line"); };
	b.fill_rectangle = [](bitmap_definition *, uint32_t, int16_t, int16_t, int16_t, int16_t)
	{ note(code, "rectangle"); };
	b.copy_bitmap = [](bitmap_definition *, bitmap_definition *, const uint16_t *, const rectangle2d *, const point2d *,
						uint16_t) { note(code, "copy"); };
	b.fill_polygon = [](bitmap_definition *, uint32_t, const point2d *, int16_t) { note(code, "polygon"); };
	b.render_view = [](view_data *, surface_list *) { note(code, "render"); };
	return b;
}

// One recorder each for codes 1, 2 and 4. Code 3 gets none, and the tests use it as a hardware
// code with nothing behind it.
const hardware_rasterizer_back_end rendition = make_recording_back_end<1>();
const hardware_rasterizer_back_end direct3d = make_recording_back_end<2>();
const hardware_rasterizer_back_end glide = make_recording_back_end<4>();
int bar_uploads = 0;

class HardwareDispatch : public testing::Test
{
  protected:
	void SetUp() override
	{
		// The active code is a global that the tests overwrite freely; TearDown puts this value
		// back.
		saved_code = active_screen.rasterizer_code;
		install_hardware_rasterizer_back_end(1, &rendition);
		install_hardware_rasterizer_back_end(2, &direct3d);
		install_hardware_rasterizer_back_end(4, &glide);
		// Only the first hook is given, and it counts its calls in bar_uploads.
		const hardware_interface_bar_hooks bars = {[] { ++bar_uploads; }, nullptr, nullptr};
		install_hardware_interface_bar_hooks(&bars);
		calls.clear();
		bar_uploads = 0;
		recording_suspended = false;
	}
	void TearDown() override
	{
		// A null takes the recorder out of its slot, so later tests in the same process do not
		// reach it. A slot that a test has already emptied is simply set to null again.
		install_hardware_rasterizer_back_end(1, nullptr);
		install_hardware_rasterizer_back_end(2, nullptr);
		install_hardware_rasterizer_back_end(4, nullptr);
		install_hardware_interface_bar_hooks(nullptr);
		active_screen.rasterizer_code = saved_code;
	}
	int16_t saved_code = 0;
};

TEST(HardwareRasterizerCodes, HardwareCodesAndEncodings)
{
	// The range runs past both ends: -1, 0, 5 and 6 must be refused, while 3 counts as hardware
	// even without a back end.
	for (int16_t code = -1; code <= 6; ++code)
		EXPECT_EQ(rasterizer_code_is_hardware(code), code >= 1 && code <= 4) << code;
	// Encoding 8 passes here, although drawing to it halts in the tests below.
	for (int16_t encoding = 0; encoding <= 9; ++encoding)
		EXPECT_EQ(bitmap_encoding_is_hardware(encoding), encoding >= 5 && encoding <= 8) << encoding;
}

// Each global operation under each code with a back end: the call it makes,
// or nothing where the Part leaves that back end out of it.
TEST_F(HardwareDispatch, GlobalOperationsReachTheActiveBackEnd)
{
	struct operation
	{
		const char *name;
		// A std::function, because some entries capture the local rectangle, depth and encoding by
		// reference.
		std::function<void()> call;
		const char *reached[3]; // under codes 1, 2 and 4; null: no call
	};
	rectangle2d rectangle = {0, 0, 10, 10};
	int16_t depth, encoding;
	const operation operations[] = {
		{"initialize", [] { initialize_hardware_rasterizer(); }, {"initialize", "initialize", "initialize"}},
		{"new map", [] { initialize_hardware_rasterizer_for_new_map(); }, {"new map", "new map", "new map"}},
		{"dispose", [] { dispose_hardware_rasterizer(); }, {"dispose", "dispose", "dispose"}},
		{"select", [] { select_hardware_texture(nullptr); }, {nullptr, nullptr, "select"}},
		{"screen", [&] { get_hardware_screen_bitmap(&rectangle); }, {"screen", "screen", "screen"}},
		{"lock", [&] { EXPECT_EQ(lock_hardware_screen(&rectangle), nullptr); }, {"lock", "lock", "lock"}},
		{"unlock", [] { unlock_hardware_screen(); }, {"unlock", "unlock", "unlock"}},
		{"swap", [] { swap_hardware_screen(); }, {"swap", "swap", "swap"}},
		{"status", [] { update_hardware_status_bar(nullptr); }, {"status", "status", "status"}},
		{"control", [] { update_hardware_control_bar(nullptr); }, {"control", "control", "control"}},
		{"cursor", [] { hardware_system_cursor_usable(); }, {nullptr, "cursor", "cursor"}},
		{"copy screen", [&] { copy_hardware_screen_to_bitmap(&rectangle, nullptr); },
			{"copy screen", "copy screen", "copy screen"}},
		{"format", [&] { get_hardware_texture_format(&depth, &encoding); }, {"format", "format", "format"}},
		{"square", [] { hardware_textures_must_be_square(); }, {nullptr, "square", nullptr}},
		{"begin", [] { begin_hardware_scene(); }, {nullptr, "begin", nullptr}},
		{"end", [] { end_hardware_scene(); }, {nullptr, "end", nullptr}},
	};
	const int16_t codes[3] = {1, 2, 4};
	// The entries run in table order without a new start between them, so the operations after
	// "dispose" must still reach their back end.
	for (const operation &op : operations)
		for (int i = 0; i < 3; ++i)
		{
			active_screen.rasterizer_code = codes[i];
			// Cleared before each call, so that comparing the whole list also catches an extra
			// call or one to another back end.
			calls.clear();
			op.call();
			std::vector<std::string> expected;
			// For "select", code 4 expects the single entry "4:select", while codes 1 and 2 have a
			// null and expect an empty list.
			if (op.reached[i]) expected.push_back(std::to_string(codes[i]) + ":" + op.reached[i]);
			EXPECT_EQ(calls, expected) << op.name << " under code " << codes[i];
		}
	active_screen.rasterizer_code = 1;
	EXPECT_TRUE(hardware_system_cursor_usable()) << "Rendition shows the system pointer without asking";
	EXPECT_EQ(update_hardware_status_bar(nullptr), 1);
	active_screen.rasterizer_code = 2;
	EXPECT_TRUE(initialize_hardware_rasterizer()) << "the Direct3D answer is passed on";
	EXPECT_EQ(update_hardware_control_bar(nullptr), 0);
	EXPECT_EQ(get_hardware_rasterizer_code(), 2);
	active_screen.rasterizer_code = 3;
	// Reading the code needs no back end, only a hardware code: 3 is returned, while 0 halts in
	// the next test.
	EXPECT_EQ(get_hardware_rasterizer_code(), 3);
	// The code is an argument here and 3 is still active. The recorder for code 1 would return a
	// pointer, so the null comes from the dispatch.
	EXPECT_EQ(get_hardware_format_cache(1), nullptr);
	EXPECT_NE(get_hardware_format_cache(2), nullptr);
	EXPECT_NE(get_hardware_format_cache(4), nullptr);
	// The cache queries above were recorded too and would spoil the check for an empty list.
	calls.clear();
	begin_hardware_scene();
	end_hardware_scene();
	EXPECT_TRUE(calls.empty()) << "code 3 has no scene steps";
}

TEST_F(HardwareDispatch, GlobalOperationsWithoutABackEndHalt)
{
	// Two ways to have no back end: 0 is not a hardware code, and 3 is one with nothing installed.
	for (int16_t code : {int16_t(0), int16_t(3)})
	{
		active_screen.rasterizer_code = code;
		EXPECT_FATAL(dispose_hardware_rasterizer(), "<no reason given>");
		EXPECT_FATAL(unlock_hardware_screen(), "<no reason given>");
	}
	active_screen.rasterizer_code = 0;
	EXPECT_FATAL(get_hardware_rasterizer_code(), "<no reason given>");
	active_screen.rasterizer_code = 4;
	// Emptied in mid-test, so a code that worked until now halts as well.
	install_hardware_rasterizer_back_end(4, nullptr);
	EXPECT_FATAL(swap_hardware_screen(), "<no reason given>") << "a back end this program does not offer";
}

TEST_F(HardwareDispatch, DrawingOperationsFollowTheDestinationEncoding)
{
	// The recorders never touch the bitmap, so a zeroed one with only its encoding set is enough.
	bitmap_definition destination = {};
	point2d a = {0, 0}, b = {5, 5};
	rectangle2d rectangle = {0, 0, 4, 4};
	// The pairs do not follow numeric order: encoding 5 belongs to code 4, 6 to code 1 and 7 to
	// code 2. With encoding 6 the first entry expected is "1:character".
	const struct
	{
		int16_t encoding;
		int16_t code;
	} encodings[] = {{5, 4}, {6, 1}, {7, 2}};
	active_screen.rasterizer_code = 0; // drawing ignores the active code
	for (auto e : encodings)
	{
		destination.encoding = e.encoding;
		calls.clear();
		draw_hardware_character(&destination, nullptr, 0, 0, 0, 0, 0, 1, 1);
		draw_hardware_line(&destination, 0, &a, &b);
		fill_hardware_rectangle(&destination, 0, 0, 1, 0, 1);
		copy_bitmap_to_hardware(&destination, nullptr, nullptr, &rectangle, &a, 0);
		fill_hardware_polygon(&destination, 0, &a, 1);
		const std::string c = std::to_string(e.code) + ":";
		EXPECT_EQ(
			calls, (std::vector<std::string>{c + "character", c + "line", c + "rectangle", c + "copy", c + "polygon"}));
	}
	// 0, 1 and 4 are not hardware encodings; 8 is one, but no back end draws to it.
	for (int16_t encoding : {int16_t(0), int16_t(1), int16_t(4), int16_t(8)})
	{
		destination.encoding = encoding;
		EXPECT_FATAL(fill_hardware_rectangle(&destination, 0, 0, 1, 0, 1), "<no reason given>");
	}
}

TEST_F(HardwareDispatch, TheBarsAreHandedOverOnceAfterEachStartAndNotWhileSuspended)
{
	active_screen.rasterizer_code = 2;
	bitmap_definition screen = {};
	// Encoding 7 belongs to code 2, so the view's screen agrees with the active code.
	screen.encoding = 7;
	view_data view = {};
	view.screen = &screen;
	// A start clears the uploaded mark, so the next frame that is really rendered owes the bars
	// one hand-over.
	initialize_hardware_rasterizer();
	EXPECT_FALSE(hardware_interface_was_uploaded());
	recording_suspended = true;
	// Drops the "2:initialize" entry, leaving only what the render calls add.
	calls.clear();
	render_view_in_hardware(&view, nullptr);
	EXPECT_TRUE(calls.empty());
	EXPECT_EQ(bar_uploads, 0);
	recording_suspended = false;
	// The suspended frame did not use up the hand-over: the first frame after it uploads the bars,
	// the second does not, and the count stays at 1.
	render_view_in_hardware(&view, nullptr);
	render_view_in_hardware(&view, nullptr);
	EXPECT_EQ(bar_uploads, 1);
	EXPECT_EQ(calls, (std::vector<std::string>{"2:render", "2:render"}));
	initialize_hardware_rasterizer();
	render_view_in_hardware(&view, nullptr);
	EXPECT_EQ(bar_uploads, 2);
	// Code 2 is still active, yet the render halts, because the encoding of the view's screen must
	// have a back end too.
	screen.encoding = 8;
	EXPECT_FATAL(render_view_in_hardware(&view, nullptr), "<no reason given>");
}

TEST_F(HardwareDispatch, DeviceQueriesFollowTheDevicesOwnCode)
{
	screen_device device = {};
	const struct
	{
		int16_t code;
		// Every recorder answers true to both queries, so the false for code 1, which has a back
		// end installed, is the dispatch's own answer.
		bool gamma, fog;
	} cases[] = {{0, false, false}, {1, false, false}, {2, true, true}, {3, false, false}, {4, true, true}};
	// Set to a code without a back end, to show that the queries read the device's code and not
	// the active one.
	active_screen.rasterizer_code = 0;
	for (auto c : cases)
	{
		device.rasterizer_code = c.code;
		EXPECT_EQ(screen_device_has_gamma_control(&device), c.gamma) << c.code;
		EXPECT_EQ(screen_device_has_fog(&device), c.fog) << c.code;
	}
	// With its slot empty, the query answers false for code 2 where the global operations would
	// halt.
	install_hardware_rasterizer_back_end(2, nullptr);
	device.rasterizer_code = 2;
	EXPECT_FALSE(screen_device_has_fog(&device)) << "a device whose back end is not offered";
}
} // namespace
