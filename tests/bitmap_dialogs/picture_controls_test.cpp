// The picture controls of the game's front end: the banner's slide show, the
// unit status display's packing from the right, the saved-game snapshot in
// every screen format, the prologue's fades and blend, and the entry point
// list filled from a cache built over a folder of maps with a damaged one.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "bitmap_dialogs/banner_control.h"
#include "bitmap_dialogs/entry_point_list_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/map_popup_control.h"
#include "bitmap_dialogs/monster_status_control.h"
#include "bitmap_dialogs/prologue_control.h"
#include "bitmap_dialogs/snapshot_control.h"
#include "cseries/memory.h"
#include "dialog_fixture.h"
#include "engine/graphics/shapes.h"
#include "engine/graphics/render_tables.h"
#include "engine/interface/keyboard.h"
#include "platform/platform_keyboard.h"
#include "sample_value_dialog_data.h"

namespace
{
// Shared fixture of the dialog tests below. A test opens its dialog through open(), then reads the
// control's own record through get_dialog_item_extra_data and drives the control through its
// handler or setters, so a change is checked in the record and not only on the screen.
class PictureControls : public DialogTest
{
  protected:
	dialog_data *dialog = nullptr;

	void SetUp() override
	{
		DialogTest::SetUp();
		// The status display finds its marks by this code, and 0 is one of the codes that has
		// them. It is reset here because a test below leaves other codes behind while it loops.
		active_screen.resolution_code = 0;
		ASSERT_TRUE(register_sample_value_control_types());
	}

	void TearDown() override
	{
		install_snapshot_control_hooks(nullptr);
		// The check is needed because only the entry point tests build a cache, and one of them
		// disposes of it itself. The hooks and the cache go before the base fixture is torn down.
		if (entry_point_cache_is_built()) dispose_entry_point_cache();
		DialogTest::TearDown();
	}

	// The number of controls guards against a dialog that opened with some of them left out. A
	// failed assertion here returns only from this helper, not from the test that called it.
	void open(tag id, int16_t controls)
	{
		dialog = new_dialog(id, nullptr, nullptr, int16_t(NONE), 0);
		ASSERT_NE(dialog, nullptr);
		ASSERT_EQ(count_dialog_controls(dialog), controls);
	}

	// The sample font, for the texts a control lays out.
	int16_t load_sample_font(void)
	{
		// The order matters: both tags are written first, then the fonts are initialized, and only
		// then is the index looked up by the tag's name.
		write_text_tag(four_cc("stli"), "in#1", "0\r\n...\r\n \r\n -\r\n \r\n.!\r\n7\r\n");
		const std::vector<uint8_t> font = write_font_tag_data(make_sample_font());
		write_tag(FONT_DEFINITION_GROUP_TAG, "sample", font.data(), int32_t(font.size()), 1);
		initialize_fonts_for_new_map();
		const int32_t index = get_font_index(subgroup_tag_from_name("sample"));
		// An EXPECT is used because gtest's ASSERT macros return without a value and can't stand
		// in a function that returns one.
		EXPECT_NE(index, NONE);
		return int16_t(index);
	}
};

// The banner ----------------------------------------------------------------------

TEST_F(PictureControls, TheBannerShowsEveryFrameOfEverySequenceInTurn)
{
	// The clock is set before the dialog opens, so the first frame's time counts from 1000 and the
	// first change is due at 1000 + 31 = 1031.
	get_game_data()->local_time = 1000;
	open(SAMPLE_PICTURE_DIALOG, 3);
	const banner_data *data = static_cast<banner_data *>(get_dialog_item_extra_data(dialog, 1));
	ASSERT_NE(data->collection, NONE);
	EXPECT_EQ(data->countdown, SAMPLE_BANNER_FRAME_TICKS);
	char name[8];
	EXPECT_TRUE(get_banner_name(dialog, 1, name, sizeof(name)));
	EXPECT_STREQ(name, "crows");
	struct step
	{
		int32_t time;
		bool redrawn;
		int16_t sequence, frame;
	};
	// A frame stays 31 ticks; a slow pass that skipped 100 ticks advances one frame.
	const step steps[] = {{1030, false, 0, 0}, {1031, true, 0, 1}, {1062, true, 0, 2}, {1093, true, 1, 0},
		{1110, false, 1, 0}, {1124, true, 1, 1}, {1224, true, 1, 2}, {1250, false, 1, 2}, {1255, true, 0, 0},
		{1286, true, 0, 1}};
	banner_data *record = static_cast<banner_data *>(get_dialog_item_extra_data(dialog, 1));
	// Each of the two sequences has three frames, so 1093 wraps from frame 2 to sequence 1 and
	// 1255 wraps back to sequence 0. The pass at 1224 comes 100 ticks after the one at 1124 yet
	// moves one frame, and the next change falls at 1224 + 31 = 1255: a late pass starts a full
	// wait again and the lost time is not made up.
	for (const step &one : steps)
	{
		get_game_data()->local_time = one.time;
		control_data *control = get_dialog_control(dialog, 1);
		// The idle handler's result is nonzero only on the passes that changed the frame, which is
		// how the dialog learns that the control needs drawing.
		EXPECT_EQ(control->handler(_control_verb_idle, dialog, 1, nullptr) != 0, one.redrawn) << one.time;
		EXPECT_EQ(record->sequence, one.sequence) << one.time;
		EXPECT_EQ(record->frame, one.frame) << one.time;
	}
	// A size of 4 leaves room for three characters and the terminator, so "crows" comes back as
	// "cro", and the call still succeeds.
	EXPECT_TRUE(get_banner_name(dialog, 1, name, 4));
	EXPECT_STREQ(name, "cro");
	EXPECT_TRUE(get_dialog_control(dialog, 1)->flags & _control_wants_idle_flag);
}

// The unit status display ------------------------------------------------------------

struct status_case
{
	// One row of the layout table: the inputs from bounds to mark_view, then what the layout must
	// report. A collection of 0 stands for the one loaded by the test and NONE for no picture. In
	// the expected lefts, NONE means that the element was not placed.
	const char *name;
	rectangle2d bounds;
	int16_t first_number, first_collection, second_collection, second_number;
	int16_t frame;
	int16_t first_row, second_row, mark_view;
	int32_t number_lefts[2], picture_lefts[2];
	int32_t first_row_marks, second_row_marks, last_x;
};

class StatusLayout : public PictureControls, public testing::WithParamInterface<status_case>
{
};

// Draws straight from a record filled by hand, with no dialog open, so that each case controls
// every input of the packing.
TEST_P(StatusLayout, ElementsArePackedFromTheRight)
{
	const status_case &one = GetParam();
	const int16_t pictures = load_dialog_collection(MONSTER_STATUS_COLLECTION_TAGS[0]);
	ASSERT_NE(pictures, NONE);
	monster_status_data data = {};
	data.first_number = one.first_number;
	// The collection's index is known only once it is loaded, so the table can't hold it and its 0
	// is replaced here.
	data.first_collection = one.first_collection == 0 ? pictures : int16_t(NONE);
	data.first_sequence = 0;
	data.second_collection = one.second_collection == 0 ? pictures : int16_t(NONE);
	data.second_sequence = 1;
	data.second_number = one.second_number;
	data.frame = one.frame;
	data.first_row_count = one.first_row;
	data.second_row_count = one.second_row;
	data.mark_view = one.mark_view;
	data.status_collection = pictures;
	data.color = {0xFFFF, 0xFFFF, 0xFFFF, 0};
	dialog_test_screen screen;
	monster_status_layout layout;
	// Traced for "everything": x starts at the right edge, 400. The first number takes 20 (380)
	// and the unit 24 (356); after a gap of 10 the second number takes 20 (326) and the item 16
	// (310). Another gap of 10, three marks of 10 each, a gap of 10 and four marks give 300, 270,
	// 260 and 220, the expected last_x. A unit that isn't drawn takes no gap either, which is why
	// the second number then lies at 360.
	draw_monster_status(screen.bitmap, &data, &one.bounds, &layout);
	EXPECT_EQ(layout.number_lefts[0], one.number_lefts[0]);
	EXPECT_EQ(layout.number_lefts[1], one.number_lefts[1]);
	EXPECT_EQ(layout.picture_lefts[0], one.picture_lefts[0]);
	EXPECT_EQ(layout.picture_lefts[1], one.picture_lefts[1]);
	// The counts are of marks drawn, not asked for. In "marks stop near the text" the limit is 350
	// + 10 = 360: the fifth mark brings x from 360 to 350 and ends the first row, the gap gives
	// 340, and the second row still draws one mark before it stops at 330.
	EXPECT_EQ(layout.first_row_marks, one.first_row_marks);
	EXPECT_EQ(layout.second_row_marks, one.second_row_marks);
	EXPECT_EQ(layout.last_x, one.last_x);
	// A left of NONE is no position, so the cases without a unit picture skip the look at the
	// screen. The others sample the middle column of the picture, four rows below the top.
	if (layout.picture_lefts[0] != NONE)
		EXPECT_NE(screen.pixel(int(layout.picture_lefts[0]) + SAMPLE_STATUS_UNIT_WIDTH / 2, one.bounds.top + 4),
			dialog_test_screen::MARKER)
			<< "the unit picture is drawn where it was placed";
}

// Units are 24 wide, items 16, marks 8 (each followed by 2); a number takes 20.
INSTANTIATE_TEST_SUITE_P(Table, StatusLayout,
	testing::Values(
		status_case{"everything", {0, 0, 24, 400}, 12, 0, 0, 3, 1, 3, 4, 1, {380, 326}, {356, 310}, 3, 4, 220},
		status_case{"a first frame that does not exist", {0, 0, 24, 400}, 12, 0, 0, 3, -1, 0, 0, NONE, {380, 360},
			{NONE, NONE}, 0, 0, 360},
		status_case{
			"a second number of 0", {0, 0, 24, 400}, 7, 0, 0, 0, 0, 0, 0, NONE, {380, NONE}, {356, 330}, 0, 0, 320},
		status_case{
			"no pictures", {0, 0, 24, 400}, 0, NONE, NONE, 0, 0, 0, 0, NONE, {NONE, NONE}, {NONE, NONE}, 0, 0, 400},
		// The rows stop near the text's end (here the left edge + 10): each
		// row ends with the first mark after which x lies left of 360.
		status_case{"marks stop near the text", {0, 350, 24, 400}, 0, NONE, NONE, 0, 0, 20, 5, 1, {NONE, NONE},
			{NONE, NONE}, 5, 1, 330},
		status_case{"an empty first row leaves no gap", {0, 0, 24, 400}, 0, NONE, NONE, 0, 0, 0, 2, 2, {NONE, NONE},
			{NONE, NONE}, 0, 2, 380},
		// Mark frames run on round the sequence's frames.
		status_case{"mark frames past the last", {0, 0, 24, 400}, 0, NONE, NONE, 0, 4, 5, 0, 0, {NONE, NONE},
			{NONE, NONE}, 5, 0, 340}),
	[](const testing::TestParamInfo<status_case> &info)
	{
		std::string name = info.param.name;
		// gtest accepts only letters, digits and underscores in a parameter's name, and the names
		// must differ. The cast is needed because isalnum is undefined for a negative char.
		for (char &c : name)
			if (!std::isalnum(uint8_t(c))) c = '_';
		return name;
	});

TEST_F(PictureControls, TheStatusDisplayTakesItsMarksBySizeAndItsSettersStoreWhatTheySay)
{
	struct resolution_case
	{
		int16_t code;
		bool has_marks;
	};
	for (const resolution_case &one : {resolution_case{0, true}, resolution_case{1, true}, resolution_case{2, true},
			 resolution_case{3, false}, resolution_case{int16_t(NONE), false}})
	{
		// Set before the dialog opens, since the record is checked right after opening. Codes 0 to
		// 2 find a mark collection, while 3 and NONE leave status_collection at NONE.
		active_screen.resolution_code = one.code;
		open(SAMPLE_PICTURE_DIALOG, 3);
		const monster_status_data *data = static_cast<monster_status_data *>(get_dialog_item_extra_data(dialog, 2));
		EXPECT_EQ(data->status_collection != NONE, one.has_marks) << one.code;
		EXPECT_EQ(data->mark_view, NONE);
		EXPECT_EQ(data->first_collection, NONE);
		EXPECT_EQ(data->second_collection, NONE);
		// Each pass opens a new dialog into the same pointer, so the old one has to be closed
		// first.
		dispose_dialog(dialog);
	}
	active_screen.resolution_code = 0;
	open(SAMPLE_PICTURE_DIALOG, 3);
	// Longer than the title can hold: the setter keeps the first 255 characters and ends them with
	// a terminator.
	const std::string long_title(300, 'x');
	set_monster_status_title(dialog, 2, long_title.c_str());
	set_monster_status_subtitle(dialog, 2, "second");
	// The arguments all differ, so a setter that stored one in the wrong field would show. Here
	// the first, 9, is the number and the last, 6, is first_kept; for the second picture the
	// collection comes first and the number, 12, last.
	set_monster_status_first_picture(dialog, 2, 9, 4, 5, 6);
	set_monster_status_second_picture(dialog, 2, 7, 8, 11, 12);
	// The second row's count comes before the first row's: 2 goes to second_row_count and 3 to
	// first_row_count.
	set_monster_status_marks(dialog, 2, 2, 3, 1);
	set_monster_status_frame(dialog, 2, 2);
	const monster_status_data *data = static_cast<monster_status_data *>(get_dialog_item_extra_data(dialog, 2));
	EXPECT_EQ(std::string(data->title), long_title.substr(0, 255));
	EXPECT_STREQ(data->subtitle, "second");
	EXPECT_EQ(data->first_number, 9);
	EXPECT_EQ(data->first_kept, 6);
	EXPECT_EQ(data->second_collection, 7);
	EXPECT_EQ(data->second_number, 12);
	EXPECT_EQ(data->second_row_count, 2);
	EXPECT_EQ(data->first_row_count, 3);
	EXPECT_EQ(data->frame, 2);
	// An item of another kind is left alone.
	set_monster_status_title(dialog, 99, "nothing");
}

// The snapshot ----------------------------------------------------------------------

TEST(SnapshotCorner, TheSnapshotIsCentredAndOverhangsEqually)
{
	// The rectangle is given as top, left, bottom, right, so it is 200 wide and 100 high. The
	// corner is left + (200 - width) / 2 and top + (100 - height) / 2: for 160 by 80 that is 20 +
	// 20 = 40 and 10 + 10 = 20. At 260 by 140 the differences are negative and the corner lies
	// outside at -10, -10. At 161 the odd column, 39 / 2 = 19, is left over on the right.
	const rectangle2d bounds = {10, 20, 110, 220};
	const struct
	{
		int16_t width, height;
		point2d corner;
	} cases[] = {
		{160, 80, {40, 20}}, {200, 100, {20, 10}}, {260, 140, {-10, -10}}, {161, 81, {39, 19}}, {1, 1, {119, 59}}};
	for (const auto &one : cases)
	{
		const point2d corner = get_snapshot_corner(&bounds, one.width, one.height);
		EXPECT_EQ(corner.x, one.corner.x) << one.width;
		EXPECT_EQ(corner.y, one.corner.y) << one.height;
	}
}

// Big-endian pixels, held in native order, drawn in each screen format.
TEST_F(PictureControls, ASnapshotIsDrawnFromItsBigEndianPixelsInEveryScreenFormat)
{
	open(SAMPLE_PICTURE_DIALOG, 3);
	// Pure red, green, blue and white as 5-5-5 pixels. The same four words are also read as 5-6-5
	// below, where they mean other colours.
	const uint16_t native[4] = {0x7C00, 0x03E0, 0x001F, 0x7FFF};
	uint16_t stored[4];
	for (int n = 0; n < 4; ++n)
	{
		// Writing the high byte first gives big-endian pixels whatever the byte order of the
		// machine that runs the test.
		const uint8_t bytes[2] = {uint8_t(native[n] >> 8), uint8_t(native[n])};
		std::memcpy(&stored[n], bytes, 2);
	}
	struct format_case
	{
		int16_t snapshot_format;
		int16_t encoding;
		// The four pixels as the destination holds them.
		uint32_t expected[4];
	};
	const format_case cases[] = {
		{0, _bitmap_encoding_555, {0x7C00, 0x03E0, 0x001F, 0x7FFF}},
		{0, _bitmap_encoding_565, {0xF800, 0x07E0, 0x001F, 0xFFFF}},
		{0, _bitmap_encoding_32bit, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
		// 5-6-5 pixels (format 1, and format 2's 16-bit snapshot).
		{1, _bitmap_encoding_565, {0x7C00, 0x03E0, 0x001F, 0x7FFF}},
		{2, _bitmap_encoding_555, {0x3E00, 0x01E0, 0x001F, 0x3FFF}},
		{2, _bitmap_encoding_32bit, {0xFF7B8200, 0xFF007D00, 0xFF0000FF, 0xFF7BFFFF}},
	};
	// Traced for 0x7C00 in format 2: read as 5-6-5 it is red 15, green 32, blue 0. In 5-5-5 the
	// green halves to 16, which gives 0x3E00. In 32 bits the top bits are repeated below, so red
	// 15 becomes 0x7B and green 32 becomes 0x82. Going from 5-5-5 to 5-6-5, green 31 likewise
	// becomes the full 63, so white stays white.
	for (const format_case &one : cases)
	{
		set_snapshot_pixels(dialog, 3, stored, 2, 2, one.snapshot_format);
		const snapshot_data *data = static_cast<snapshot_data *>(get_dialog_item_extra_data(dialog, 3));
		ASSERT_TRUE(data->flags & _snapshot_held_flag);
		// The swap is done once, when the pixels are stored, so the drawing can work on them as
		// plain numbers.
		EXPECT_EQ(data->pixels[0], native[0]) << "held in native order";
		const int16_t depth = one.encoding == _bitmap_encoding_32bit ? 32 : 16;
		bitmap_definition *destination = new_bitmap(8, 8, int16_t(8 * depth / 8), one.encoding, 0);
		ASSERT_NE(destination, nullptr);
		// A 4 by 4 area at 2, 2. The 2 by 2 snapshot is centred in it and so starts at 3, 3, which
		// is where the loop below begins to read.
		const rectangle2d bounds = {2, 2, 6, 6};
		draw_snapshot(destination, data, &bounds);
		for (int n = 0; n < 4; ++n)
		{
			const uint8_t *address = bitmap_row_address(destination, 3 + n / 2) + (3 + n % 2) * depth / 8;
			// Cleared first because a 16-bit pixel fills only two of the four bytes, and the
			// comparison takes in all of them.
			uint32_t pixel = 0;
			std::memcpy(&pixel, address, size_t(depth / 8));
			EXPECT_EQ(pixel, one.expected[n])
				<< "format " << one.snapshot_format << ", encoding " << one.encoding << ", pixel " << n;
		}
		dispose_bitmap(destination);
	}
}

// Stands in for a saved game's picture and fills it with one blue pixel value. The two spare bytes
// keep the request above zero even for a picture of no pixels. The buffer is handed on through the
// hook, and the test doesn't free it.
uint16_t *saved_game_pixels(int16_t width, int16_t height)
{
	uint16_t *pixels = static_cast<uint16_t *>(new_checked_pointer_here(int32_t(width) * height * 2 + 2));
	for (int32_t n = 0; n < int32_t(width) * height; ++n) pixels[n] = 0x1F00; // 0x001F big-endian
	return pixels;
}

// The saved games answer through the game shell's hook: a snapshot read
// whole, none, or one with no size, and the control holds only the first.
TEST_F(PictureControls, ASavedGameSnapshotIsHeldOnlyWhenItWasRead)
{
	open(SAMPLE_PICTURE_DIALOG, 3);
	// Static so that the lambda can use it without a capture; a lambda that captures does not
	// convert to the plain function pointer the hook takes.
	static int32_t asked;
	const snapshot_control_hooks hooks = {[](int32_t saved_game, int16_t *width, int16_t *height, int16_t *format)
		{
			asked = saved_game;
			*format = 1;
			// Game 2 returns real pixels with a width of 0, so it is the size and not the pointer
			// that must make the control refuse it. Any number but 1 and 2 is an unreadable game.
			switch (saved_game)
			{
			case 1: *width = 4, *height = 3; return saved_game_pixels(4, 3);
			case 2: *width = 0, *height = 3; return saved_game_pixels(1, 3);
			default: return static_cast<uint16_t *>(nullptr);
			}
		}};
	install_snapshot_control_hooks(&hooks);
	const snapshot_data *data = static_cast<snapshot_data *>(get_dialog_item_extra_data(dialog, 3));
	set_snapshot_saved_game(dialog, 3, 1);
	ASSERT_TRUE(data->flags & _snapshot_held_flag);
	EXPECT_EQ(data->width, 4);
	EXPECT_EQ(data->pixel_format, 1);
	EXPECT_EQ(data->pixels[5], 0x001F);
	set_snapshot_saved_game(dialog, 3, 2);
	EXPECT_FALSE(data->flags & _snapshot_held_flag) << "a snapshot without size shows nothing";
	EXPECT_EQ(asked, 2);
	// Game 1 is held again before the failing read, so the check below proves that a failure drops
	// the old snapshot and doesn't merely leave an empty control empty.
	set_snapshot_saved_game(dialog, 3, 1);
	set_snapshot_saved_game(dialog, 3, 3);
	EXPECT_FALSE(data->flags & _snapshot_held_flag) << "an unreadable snapshot shows nothing";
	set_snapshot_saved_game(dialog, 3, 1);
	// Cleared so that a call of the hook would show: asked still holds the last game read, and it
	// must stay 0 when NONE is set.
	asked = 0;
	set_snapshot_saved_game(dialog, 3, NONE);
	EXPECT_FALSE(data->flags & _snapshot_held_flag);
	EXPECT_EQ(asked, 0) << "NONE reads nothing";
	dialog_test_screen screen;
	// Nothing is held at this point, so this drawing has to get by without pixels.
	draw_dialogs(screen.bitmap);
	set_snapshot_pixels(dialog, 3, nullptr, 10, 10, 0);
	EXPECT_FALSE(data->flags & _snapshot_held_flag);
	const uint16_t one_pixel = 0;
	set_snapshot_pixels(dialog, 3, &one_pixel, 1, -4, 0);
	EXPECT_FALSE(data->flags & _snapshot_held_flag);
}

// The prologue ----------------------------------------------------------------------

TEST(PrologueRows, RowsFadeInAtTheBottomAndOutAtTheTop)
{
	// The opacity is the distance to the nearer edge, counted from 1, over 20 rows, times the
	// fade. Row 0 gives 1 * 256 / 20 = 12 and 12 * 255 >> 8 = 11. Row 18 gives 243, and row 19 is
	// the first at full strength. At the other end row 80 is the last full one, and row 81, 19
	// rows from the edge, matches row 18.
	const int32_t h = 100;
	const struct
	{
		int32_t row, fade, opacity;
	} cases[] = {{0, 255, (12 * 255) >> 8}, {18, 255, (243 * 255) >> 8}, {19, 255, 255}, {80, 255, 255},
		{81, 255, (19 * 256 / 20 * 255) >> 8}, {99, 255, (12 * 255) >> 8}, {50, 128, 128}, {0, 0, 0}, {50, 0, 0}};
	for (const auto &one : cases)
		EXPECT_EQ(get_prologue_row_opacity(one.row, h, one.fade), one.opacity) << one.row << ", " << one.fade;
}

TEST(PrologueColors, TheColourTakesEachScreenFormsBits)
{
	// Each channel keeps its top bits and is cut, not rounded. Green 0x8421 gives 0x10 in 5 bits,
	// 0x21 in 6 and 0x84 in 8, and blue 0x0842 gives 1, 1 and 0x08. The 32-bit form also sets the
	// top byte to 0xFF.
	const rgb_color color = {0xFFFF, 0x8421, 0x0842, 0};
	EXPECT_EQ(get_prologue_pixel(&color, 0), uint32_t(0x7C00 | (0x10 << 5) | 0x01));
	EXPECT_EQ(get_prologue_pixel(&color, 1), uint32_t(0xF800 | (0x21 << 5) | 0x01));
	EXPECT_EQ(get_prologue_pixel(&color, 2), uint32_t(0xFFFF8408));
}

// One coverage value of each kind blended into a known background, in each
// screen format, against the transparency table itself.
TEST_F(PictureControls, TheBlendTakesFullInkWholeSkipsEmptyAndMixesTheRestThroughTheTable)
{
	const int32_t width = 4;
	bitmap_definition *text = new_bitmap(width, 1, width, _bitmap_encoding_8bit, 0);
	// Coverage runs backwards: 0 is full ink and 255 is none. The other two values have to go
	// through the table.
	const uint8_t coverage[width] = {0, 255, 128, 200};
	std::memcpy(bitmap_row_address(text, 0), coverage, width);
	// In 5 bits the ink is 31, 15, 1 and the background below 6, 9, 12. All the channels differ,
	// so a mixed-up channel or a swapped table index would show.
	const rgb_color ink = {0xF800, 0x7800, 0x0800, 0};
	const uint8_t *table = get_transparency_table(0);
	const uint32_t background[3] = {
		(6u << 10) | (9u << 5) | 12u, (6u << 11) | (9u << 6) | 12u, 0xFF000000u | (6u << 19) | (9u << 11) | (12u << 3)};
	const int16_t encodings[3] = {_bitmap_encoding_555, _bitmap_encoding_565, _bitmap_encoding_32bit};
	for (int16_t format = 0; format < 3; ++format)
	{
		const int32_t bytes = format == 2 ? 4 : 2;
		// 80 rows leave room for the 20-row fades at both ends, so the row under test takes the
		// text's coverage unweakened.
		bitmap_definition *screen = new_bitmap(width, 80, int16_t(width * bytes), encodings[format], 0);
		for (int32_t y = 0; y < 80; ++y)
			for (int32_t x = 0; x < width; ++x)
				std::memcpy(bitmap_row_address(screen, y) + x * bytes, &background[format], size_t(bytes));
		const rectangle2d bounds = {0, 0, 80, int16_t(width)};
		// Row 40 of the control, clear of both fades, shows text row 0 at opacity 255.
		blend_prologue_text(screen, &bounds, text, -40, 255, &ink);
		auto pixel = [&](int32_t x, int32_t y)
		{
			uint32_t value = 0;
			std::memcpy(&value, bitmap_row_address(screen, y) + x * bytes, size_t(bytes));
			return value;
		};
		EXPECT_EQ(pixel(0, 40), get_prologue_pixel(&ink, format)) << "full ink is written";
		EXPECT_EQ(pixel(1, 40), background[format]) << "no ink leaves the pixel";
		EXPECT_EQ(pixel(0, 39), background[format]) << "rows without text are left";
		for (int32_t x : {2, 3})
		{
			// The table has 16 levels of 32 by 32 bytes, indexed by background * 32 + ink.
			// Coverage 128 gives 255 * 127 >> 12 = 7 and so level 8, and coverage 200 gives 3 and
			// so level 12. The lower the level, the more ink.
			const uint32_t level = 15 - ((255u * (255u - coverage[x])) >> 12);
			const uint8_t *levels = table + level * 1024;
			const uint32_t r = levels[6 * 32 + 31], g = levels[9 * 32 + 15], b = levels[12 * 32 + 1];
			const uint32_t expected = format == 0 ? (r << 10 | g << 5 | b)
				: format == 1                     ? (r << 11 | g << 6 | b)
												  : (0xFF000000u | r << 19 | g << 11 | b << 3);
			EXPECT_EQ(pixel(x, 40), expected) << "format " << format << ", coverage " << int(coverage[x]);
		}
		dispose_bitmap(screen);
	}
	dispose_bitmap(text);
}

TEST_F(PictureControls, ThePrologueRollsFromBelowToTheTopAndFinishesPastItsEnd)
{
	const int16_t font = load_sample_font();
	open(SAMPLE_PROLOGUE_DIALOG, 1);
	rectangle2d bounds;
	get_dialog_item_bounds(dialog, 1, &bounds);
	const int32_t h = rectangle2d_height(&bounds);
	const prologue_data *data = static_cast<prologue_data *>(get_dialog_item_extra_data(dialog, 1));
	// The position is the text row shown at the control's top row, so at -h the first text row
	// lies just below the control's last one.
	EXPECT_EQ(data->position, -h);
	const rgb_color white = {0xFFFF, 0xFFFF, 0xFFFF, 0};
	set_prologue_text(dialog, 1, 150, &white, font, "FIRST LINE\rSECOND LINE\rTHIRD LINE");
	ASSERT_NE(data->text_bitmap, nullptr);
	const font_definition *definition = get_font_definition(font);
	const int32_t line = definition->ascent + definition->descent + definition->leading;
	// At this position text row 2 * line, the top of the last line, shows at control row h -
	// PROLOGUE_FADE_ROWS, so the end is reached when the last line starts to leave the bottom
	// fade.
	EXPECT_EQ(data->end, 2 * line - h + PROLOGUE_FADE_ROWS) << "three lines: the last starts two lines down";
	// The control's own drawing over a black dialog-sized bitmap: the rows
	// of the control with any ink.
	auto inked_rows = [&]()
	{
		dialog_test_screen screen;
		// The screen is cleared to 0 so that any other value in the control's rows must be ink.
		screen.fill(0);
		control_draw_data draw = {screen.bitmap, 0};
		get_dialog_control(dialog, 1)->handler(_control_verb_draw, dialog, 1, &draw);
		std::vector<int> rows;
		for (int y = 0; y < h; ++y)
			for (int x = bounds.left; x < bounds.right; ++x)
				if (screen.pixel(x, bounds.top + y) != 0)
				{
					rows.push_back(y);
					break;
				}
		return rows;
	};
	EXPECT_TRUE(inked_rows().empty()) << "right after initialize the text lies below the control";
	// The roll is finished at the first step taken while the position is past end + 60.
	int32_t steps = 0;
	// The limit on the steps makes a roll that never finishes fail the checks below instead of
	// hanging the test.
	while (!prologue_is_finished(dialog, 1) && steps < 10000)
	{
		EXPECT_LE(data->position, data->end + PROLOGUE_END_MARGIN + 1);
		scroll_prologue(dialog, 1);
		++steps;
	}
	// The position end + margin + 1 is the first one past the limit. The step taken from there
	// still moves a row and marks the roll finished, hence the 2. With one row a step from -h, the
	// number of steps is that position plus h.
	EXPECT_EQ(data->position, data->end + PROLOGUE_END_MARGIN + 2);
	EXPECT_EQ(steps, data->end + PROLOGUE_END_MARGIN + 2 + h);
	// Rolled on to position 0, the first line has reached the top row.
	while (data->position < 0) scroll_prologue(dialog, 1);
	const std::vector<int> rows = inked_rows();
	ASSERT_FALSE(rows.empty());
	// At position 0 control rows and text rows coincide, so the first line's ink must begin within
	// the first line's height.
	EXPECT_LT(rows.front(), line) << "after H steps the first line reaches the top row";
	EXPECT_FALSE(prologue_was_clicked(dialog, 1));
	action_queue_entry key = key_event(40, 'a');
	control_event_data event = {&key};
	// A key sets the same mark as a click. It is for the caller to act on it, since the control
	// itself rolls on.
	get_dialog_control(dialog, 1)->handler(_control_verb_key, dialog, 1, &event);
	EXPECT_TRUE(prologue_was_clicked(dialog, 1));
	const int16_t before = data->position;
	scroll_prologue(dialog, 1);
	EXPECT_EQ(data->position, before + 1) << "a key does not stop the roll";
	// The fade runs against its argument: 255 less the high byte. 0 gives 255, 0xFFFF gives 0, and
	// 0x8000, whose high byte is 128, gives 127.
	set_prologue_fade(dialog, 1, 0);
	EXPECT_EQ(data->fade, 255);
	set_prologue_fade(dialog, 1, 0xFFFF);
	EXPECT_EQ(data->fade, 0);
	set_prologue_fade(dialog, 1, 0x8000);
	EXPECT_EQ(data->fade, 127);
}

TEST_F(PictureControls, AStoryTallerThanTheTextBitmapIsCutAtItsBottom)
{
	const int16_t font = load_sample_font();
	open(SAMPLE_PROLOGUE_DIALOG, 1);
	std::string story;
	for (int n = 0; n < 400; ++n) story += "ANOTHER LINE OF THE LONG STORY\r";
	const rgb_color white = {0xFFFF, 0xFFFF, 0xFFFF, 0};
	set_prologue_text(dialog, 1, 150, &white, font, story.c_str());
	const prologue_data *data = static_cast<prologue_data *>(get_dialog_item_extra_data(dialog, 1));
	ASSERT_NE(data->text_bitmap, nullptr);
	// The bitmap stops at this height however long the story is, so the lines beyond it are
	// dropped.
	EXPECT_EQ(data->text_bitmap->height, PROLOGUE_TEXT_ROWS);
	const uint8_t *last = bitmap_row_address(data->text_bitmap, PROLOGUE_TEXT_ROWS - 1);
	bool inked = false;
	// Empty coverage is not 0, so ink is any byte that differs from that constant.
	for (int x = 0; x < data->text_bitmap->width; ++x) inked |= last[x] != PROLOGUE_EMPTY_COVERAGE;
	EXPECT_TRUE(inked) << "the text runs to the bitmap's last row";
	// Rolled to where the bitmap ends, the control draws nothing past it.
	for (int32_t step = 0; step < PROLOGUE_TEXT_ROWS + 300; ++step) scroll_prologue(dialog, 1);
	dialog_test_screen screen;
	draw_dialogs(screen.bitmap);
}

// The entry point list ------------------------------------------------------------------

class EntryPointList : public PictureControls
{
  protected:
	// The maps must be on disk before the cache is built, and the cache must exist before a list
	// can be filled from it. The base TearDown disposes of the cache.
	void SetUp() override
	{
		PictureControls::SetUp();
		ASSERT_TRUE(write_sample_entry_point_maps());
		ASSERT_TRUE(build_entry_point_cache());
		open(SAMPLE_ENTRY_POINT_DIALOG, 1);
	}

	void TearDown() override
	{
		// The release must be followed by a read, or the key state would still show the shift key
		// that a test held down.
		platform_release_all_input();
		read_input_devices();
		PictureControls::TearDown();
	}

	// The names in the order the list shows them, so that a comparison checks both the order and
	// the contents.
	std::vector<std::string> rows(void)
	{
		std::vector<std::string> names;
		for (int16_t row = 0; row < get_list_row_count(dialog, 1); ++row)
		{
			char name[ENTRY_POINT_NAME_SIZE];
			EXPECT_TRUE(get_entry_point_list_name(dialog, 1, row, name));
			names.push_back(name);
		}
		return names;
	}
};

TEST_F(EntryPointList, TheCacheReadsEveryMapAndLeavesTheDamagedOneOutWithALogLine)
{
	std::vector<std::string> cached;
	// The count takes in every sample map, also those that could not be used, so an index within
	// it may give no entry and must be checked. The names are sorted because the order of the
	// cache is not under test.
	for (int16_t n = 0; n < get_entry_point_cache_count(); ++n)
		if (const entry_point_data *entry = get_entry_point_cache_entry(n)) cached.push_back(entry->name);
	std::sort(cached.begin(), cached.end());
	// Every sample map but the damaged one and the one never listed.
	EXPECT_EQ(cached,
		(std::vector<std::string>{"102 Ambush at the ford", "103 Night raid", "105 Barrow downs", "120 Secret glade",
			"250 Siege of the keep", "301 Forest heart", "50 The burning village", "712 Crossing the marsh", "vt00"}));
	EXPECT_EQ(get_entry_point_cache_count(), int16_t(get_sample_entry_point_maps().size()));
	EXPECT_TRUE(logged("could not be read")) << log_text();
	EXPECT_TRUE(logged("104 Broken ground")) << log_text();
	// The damaged map leaves a log line but no pending error that a later call could trip over.
	EXPECT_EQ(get_pending_error(), _error_none);
	EXPECT_EQ(find_entry_point_plugin_index(four_cc("10aa")), NONE);
	EXPECT_EQ(find_entry_point_plugin_index(four_cc("zzzz")), NONE);
	const entry_point_data *village = nullptr;
	for (int16_t n = 0; n < get_entry_point_cache_count(); ++n)
		if (const entry_point_data *entry = get_entry_point_cache_entry(n))
			if (std::string(entry->name) == "50 The burning village") village = entry;
	ASSERT_NE(village, nullptr);
	EXPECT_EQ(village->number, 50);
	// The extra 0x1 is what brings this map into the "low_flags" fill below, whose mask leaves out
	// the listed and single-player bits.
	EXPECT_EQ(village->flags, uint32_t(_entry_point_listed_flag | _entry_point_single_player_flag | 0x1));
}

struct fill_case
{
	const char *name;
	uint32_t mask;
	bool allow_hidden, shift_held;
	std::vector<std::string> rows;
};

class EntryPointFills : public EntryPointList, public testing::WithParamInterface<fill_case>
{
};

TEST_P(EntryPointFills, AFillListsTheMapsOfItsMaskSortedByNumber)
{
	const fill_case &one = GetParam();
	dispose_keyboard();
	initialize_input_devices();
	// A press that an earlier test made and nobody read since still counts
	// once: the keys start released.
	platform_release_all_input();
	platform_set_key_down(ENTRY_POINT_HIDDEN_MAPS_KEY, one.shift_held);
	read_input_devices();
	ASSERT_EQ(key_is_down(ENTRY_POINT_HIDDEN_MAPS_KEY), one.shift_held);
	// A map is taken when its flags share a bit with the mask: 0xFFFF finds 50 and 301, and 0x2
	// finds 301 alone. The hidden map 120 needs both the switch and the shift key; either one
	// alone changes nothing. With both, the list gains 120 but drops "vt00" and 301, which
	// "every_flag" shows for the same mask.
	EXPECT_EQ(fill_entry_point_list(dialog, 1, one.mask, tag(NONE), one.allow_hidden), int16_t(one.rows.size()));
	EXPECT_EQ(rows(), one.rows);
}

// Numbers 50, 102, 103, 105, 250, 301, 712; 'vt00' is number 0.
INSTANTIATE_TEST_SUITE_P(Table, EntryPointFills,
	testing::Values(fill_case{"single_player", 0x10000, false, false,
						{"50 The burning village", "102 Ambush at the ford", "103 Night raid", "105 Barrow downs",
							"250 Siege of the keep", "712 Crossing the marsh"}},
		fill_case{"every_flag", 0xFFFFFFFF, false, false,
			{"vt00", "50 The burning village", "102 Ambush at the ford", "103 Night raid", "105 Barrow downs",
				"250 Siege of the keep", "301 Forest heart", "712 Crossing the marsh"}},
		fill_case{"low_flags", 0xFFFF, false, false, {"50 The burning village", "301 Forest heart"}},
		fill_case{"multiplayer_flag", 0x2, false, false, {"301 Forest heart"}},
		fill_case{"shift_without_the_switch", 0x10000, false, true,
			{"50 The burning village", "102 Ambush at the ford", "103 Night raid", "105 Barrow downs",
				"250 Siege of the keep", "712 Crossing the marsh"}},
		fill_case{"hidden_maps", 0xFFFFFFFF, true, true,
			{"50 The burning village", "102 Ambush at the ford", "103 Night raid", "105 Barrow downs",
				"120 Secret glade", "250 Siege of the keep", "712 Crossing the marsh"}},
		fill_case{"switch_without_shift", 0x10000, true, false,
			{"50 The burning village", "102 Ambush at the ford", "103 Night raid", "105 Barrow downs",
				"250 Siege of the keep", "712 Crossing the marsh"}}),
	[](const testing::TestParamInfo<fill_case> &info) { return std::string(info.param.name); });

TEST_F(EntryPointList, TheWantedMapIsSelectedElseTheFirstRow)
{
	fill_entry_point_list(dialog, 1, 0x10000, four_cc("25so"), false);
	EXPECT_EQ(get_selected_entry_point_id(dialog, 1), four_cc("25so"));
	EXPECT_EQ(get_selected_entry_point_flags(dialog, 1),
		uint32_t(_entry_point_listed_flag | _entry_point_single_player_flag));
	EXPECT_EQ(get_selected_entry_point_index(dialog, 1), NONE);
	char name[ENTRY_POINT_NAME_SIZE];
	ASSERT_TRUE(get_selected_entry_point_name(dialog, 1, name));
	EXPECT_STREQ(name, "250 Siege of the keep");
	// The rows are cleared between fills so that each check of the selection starts from an empty
	// list.
	remove_all_list_rows(dialog, 1);
	fill_entry_point_list(dialog, 1, 0x10000, four_cc("zzzz"), false);
	EXPECT_EQ(get_list_selection(dialog, 1), 0);
	remove_all_list_rows(dialog, 1);
	// No sample map carries this bit, so the fill adds nothing even though the wanted map is in
	// the cache.
	EXPECT_EQ(fill_entry_point_list(dialog, 1, 0x4, four_cc("25so"), false), 0);
	EXPECT_EQ(get_list_selection(dialog, 1), NONE) << "an empty list selects nothing";
	EXPECT_EQ(get_selected_entry_point_id(dialog, 1), tag(NONE));
	EXPECT_FALSE(get_entry_point_list_name(dialog, 1, 0, name));
	EXPECT_EQ(get_entry_point_list_index(dialog, 1, 3), NONE);
	dialog_test_screen screen;
	draw_dialogs(screen.bitmap);
}

TEST_F(EntryPointList, RowsAreColouredByTheirHundredsGroup)
{
	const struct
	{
		int16_t number;
		uint32_t flags;
		uint16_t row_flags;
		int16_t dialog_color; // NONE: the group's own
		rgb_color group;
	} cases[] = {
		{250, _entry_point_listed_flag, _list_row_enabled_flag, NONE, {0x8800, 0x1100, 0xB300, 0}},
		{105, _entry_point_listed_flag, _list_row_enabled_flag, NONE, {0x3D00, 0x4200, 0x9900, 0}},
		{699, _entry_point_listed_flag, _list_row_enabled_flag, NONE, {0x8000, 0x5E00, 0x4000, 0}},
		{712, _entry_point_listed_flag, _list_row_enabled_flag, 3, {}},
		{50, _entry_point_listed_flag, _list_row_enabled_flag, 3, {}},
		{50, _entry_point_listed_flag, 0, 4, {}},
		{250, 0, _list_row_enabled_flag, 5, {}},
		{250, _entry_point_listed_flag, _list_row_enabled_flag | _list_row_selected_flag, 7, {}},
	};
	// The cases show which rule wins. Only listed, enabled and unselected rows numbered in the
	// groups tried here, 100s, 200s and 600s, get a group colour; 50 and 712 fall back to dialog
	// color 3. Rows not enabled take 4, unlisted ones 5 and a selected one 7, even where the
	// number has a group.
	for (const auto &one : cases)
	{
		entry_point_data row = {};
		row.number = one.number;
		row.flags = one.flags;
		rgb_color color, expected = one.group;
		get_entry_point_row_color(&row, one.row_flags, &color);
		if (one.dialog_color != NONE) get_dialog_color(&expected, one.dialog_color);
		EXPECT_TRUE(color.red == expected.red && color.green == expected.green && color.blue == expected.blue)
			<< one.number << " " << one.row_flags;
	}
}

// Rows keep the order of their numbers whatever order they come in; a row
// of a number already listed goes before it.
TEST_F(EntryPointList, RowsAreSortedByNumberWithTheNewerOfEqualNumbersFirst)
{
	const struct
	{
		int16_t number;
		const char *name;
	} added[] = {{105, "first 105"}, {102, "first 102"}, {102, "second 102"}, {7, "seven"}, {105, "second 105"}};
	for (const auto &one : added)
	{
		entry_point_data row = {};
		row.number = one.number;
		row.flags = _entry_point_listed_flag;
		std::strncpy(row.name, one.name, ENTRY_POINT_NAME_SIZE - 1);
		// The last argument asks for sorted insertion. After 105 and 102, the second 102 goes in
		// front of the first, and 7 goes before both. Equal numbers therefore end up in the
		// reverse of the order they were added.
		add_list_row(dialog, 1, &row, sizeof(row), -1, true);
	}
	EXPECT_EQ(rows(), (std::vector<std::string>{"seven", "second 102", "first 102", "second 105", "first 105"}));
}

TEST_F(EntryPointList, WithoutACacheAFillAddsNothingAndSaysSo)
{
	// The fixture built the cache, so it is taken away here; TearDown sees that none is left and
	// doesn't dispose of it twice.
	dispose_entry_point_cache();
	EXPECT_EQ(fill_entry_point_list(dialog, 1, 0xFFFFFFFF, tag(NONE), false), 0);
	EXPECT_TRUE(logged("entry point cache not initialized!!"));
}

TEST(EntryPointNumbers, TheNumberIsTheNamesLeadingDecimalDigits)
{
	// Leading zeros don't make the number octal, so "0042x" is 42. A name without leading digits
	// gives 0, and a number too large for int16_t stops at 0x7FFF instead of wrapping.
	const std::pair<const char *, int16_t> cases[] = {
		{"102 Ambush", 102}, {"7", 7}, {"vt00", 0}, {"", 0}, {"0042x", 42}, {"99999999 far too many", 0x7FFF}};
	for (const auto &[name, number] : cases) EXPECT_EQ(parse_entry_point_number(name), number) << name;
}

// The map picture --------------------------------------------------------------

// A map's preview shows in the picture, and the picture keeps one preview
// loaded: another map's unloads the first, and so does a map without one.
TEST_F(EntryPointList, TheMapPictureShowsAMapsPreviewAndKeepsOnlyThatLoaded)
{
	dialog_data *pictures = new_dialog(SAMPLE_MAP_PICTURE_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	ASSERT_NE(pictures, nullptr);
	// The map picture keeps a banner's record, and its item value is the collection on show, or
	// NONE.
	const banner_data *banner = static_cast<banner_data *>(get_dialog_item_extra_data(pictures, 1));
	EXPECT_EQ(get_dialog_item_value(pictures, 1), NONE);
	const auto loaded = [](int32_t collection)
	{
		int32_t size = 0;
		// NONE is tested first so that it is never passed on as a collection index.
		return collection != NONE && get_collection_data(int16_t(collection), &size) != nullptr;
	};
	struct step
	{
		const char *map;
		bool previewed;
	};
	// The order covers each change: none to a preview, one preview to another, a preview to none,
	// and the first preview loaded again after it was unloaded.
	const step steps[] = {{"103 Night raid", false}, {SAMPLE_PREVIEWED_MAP_NAME, true}, {"105 Barrow downs", true},
		{"104 Broken ground", false}, {SAMPLE_PREVIEWED_MAP_NAME, true}};
	int32_t shown = NONE;
	for (const step &one : steps)
	{
		SCOPED_TRACE(one.map);
		const int32_t before = shown;
		set_map_control_map(pictures, 1, subgroup_tag_from_name(one.map));
		shown = get_dialog_item_value(pictures, 1);
		EXPECT_EQ(shown != NONE, one.previewed);
		EXPECT_EQ(banner->collection, one.previewed ? shown : NONE);
		if (one.previewed) EXPECT_EQ(banner->sequence, 1);
		EXPECT_EQ(loaded(shown), one.previewed);
		// The old collection is checked only if the index changed, since a new preview may have
		// been given the same one.
		if (before != NONE && before != shown) EXPECT_FALSE(loaded(before));
		EXPECT_EQ(get_pending_error(), _error_none);
	}
	EXPECT_EQ(get_pending_error(), _error_none);
	// Closed here and not in TearDown, because the check below needs the dialog gone.
	dispose_dialog(pictures);
	EXPECT_FALSE(loaded(shown)) << "closing the dialog unloads the preview it showed";
}
} // namespace
