/*
 * Builds the dialogs and background pictures of the in-game reports in memory and hands them out
 * as ready tags. One public function lists the dialog resources; the other writes that list as tag
 * bytes, then adds a painted background for each dialog and two text lists. The tags hold plain
 * pointers, so the buffers and names they point at are function statics, filled on the first call
 * and reused afterwards.
 */
#include "sample_game_information_data.h"

#include <string>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/carnage_graph_control.h"
#include "bitmap_dialogs/carnage_header_control.h"
#include "bitmap_dialogs/carnage_stats_list_control.h"
#include "engine/graphics/shapes.h"
#include "sample_front_end_data.h"

namespace
{
constexpr tag BUTTON = four_cc("butt"), TEXT = four_cc("stat"), CHECKBOX = four_cc("chek"),
			  STRING_LIST = four_cc("slst"), TABS = four_cc("tabc");

// Rectangles are written top, left, bottom, right: this one is 280 high and 420 wide, the next 376
// by 600.
const rectangle2d GAME_INFORMATION_BOUNDS = {70, 110, 350, 530};
const rectangle2d CARNAGE_REPORT_BOUNDS = {20, 20, 396, 620};

// A parchment panel with a dark frame, the size of its dialog.
sample_collection make_report_background(const char *name, const rectangle2d &bounds, double hue)
{
	const int16_t width = int16_t(bounds.right - bounds.left), height = int16_t(bounds.bottom - bounds.top);
	sample_collection collection;
	collection.colors = front_end_palette();
	// Pixels within three of an edge get the frame colour. Inside, the shade climbs by up to 0.05
	// from top to bottom, and the remainder term adds a fixed grain of 0 to 0.02.
	int16_t frame = add_sample_picture(collection, name, width, height, 0, 0,
		[=](int16_t x, int16_t y)
		{
			if (x < 3 || y < 3 || x >= width - 3 || y >= height - 3) return ramp(GOLD, 0.6);
			return ramp(SKY, hue + 0.05 * y / height + ((x * 7 + y * 3) % 5) / 200.0);
		});
	collection.sequences.push_back({name, 0, 0x10000, 1, 1, {0, 0, 0}, {frame}});
	return collection;
}

// The unit placement dialog at each interface width: a strip along the top
// of the screen with two halves of four rows (a kind's name, its cost, its
// range and its count), the points left and the buttons.
enum
{
	PLACEMENT_DIALOG_HEIGHT = 150,
	PLACEMENT_ROW_HEIGHT = 22,
	PLACEMENT_FIRST_ROW_TOP = 28
};

rectangle2d placement_dialog_bounds(int16_t width)
{
	return {0, 0, PLACEMENT_DIALOG_HEIGHT, width};
}

sample_dialog_resource make_placement_dialog_resource(tag id, int16_t width)
{
	const tag number = four_cc("numb");
	std::vector<sample_dialog_control> controls;
	// The 120 covers three margins of 8 and the 96 pixels of the buttons. At width 640 a half is
	// 260, so the halves start at 8 and 276 and the buttons at 536.
	const int16_t half = int16_t((width - 120) / 2);
	const char *const labels[] = {"Units", "Cost", "Range", "Count"};
	// Within a half: the name, the cost, the range and the count.
	const int16_t column_left[] = {0, int16_t(half * 45 / 100), int16_t(half * 60 / 100), int16_t(half * 76 / 100)};
	const int16_t column_right[] = {
		int16_t(half * 44 / 100), int16_t(half * 58 / 100), int16_t(half * 74 / 100), int16_t(half - 4)};
	for (int16_t side = 0; side < 2; ++side)
	{
		const int16_t left = int16_t(8 + side * (half + 8));
		for (int16_t column = 0; column < 4; ++column)
			controls.push_back({TEXT, int16_t(4 + side * 4 + column), 0, 0,
				{8, int16_t(left + column_left[column]), 24, int16_t(left + column_right[column])}, labels[column]});
		for (int16_t line = 0; line < 4; ++line)
		{
			// Rows number 0 to 7 across both halves. The last line starts at 28 + 3 * 22 = 94 and
			// ends at 112, clear of the points line at 120.
			const int16_t row = int16_t(side * 4 + line),
						  top = int16_t(PLACEMENT_FIRST_ROW_TOP + line * PLACEMENT_ROW_HEIGHT);
			for (int16_t column = 0; column < 4; ++column)
				controls.push_back({column == 3 ? number : TEXT, int16_t(12 + 4 * row + column), 0, 0,
					{top, int16_t(left + column_left[column]), int16_t(top + 18), int16_t(left + column_right[column])},
					""});
		}
	}
	const int16_t right = int16_t(width - 8);
	controls.push_back({TEXT, 44, 0, 0,
		{int16_t(PLACEMENT_DIALOG_HEIGHT - 30), 8, int16_t(PLACEMENT_DIALOG_HEIGHT - 10), int16_t(2 * half + 16)}, ""});
	controls.push_back({BUTTON, 1, 0, 0, {12, int16_t(right - 96), 36, right}, "OK"});
	controls.push_back({BUTTON, 2, 0, 0, {44, int16_t(right - 96), 68, right}, "Cancel"});
	controls.push_back({BUTTON, 3, 0, 0, {76, int16_t(right - 96), 100, right}, "Reset"});
	return {id, placement_dialog_bounds(width), controls};
}

// The resource function names these entries by index while the background loop walks the whole
// table, so a new width also needs a line in that function.
const struct
{
	tag dialog, collection;
	int16_t width;
} placement_layouts[] = {{four_cc("untr"), four_cc("inut"), 640}, {four_cc("unt8"), four_cc("inuu"), 800},
	{four_cc("unt1"), four_cc("inuv"), 1024}};

// Entries 0 and 1 name the tabs; the tips follow.
const char tips[] = "Tips\r\nHints\r\n"
					"Double-click a unit to select every unit of its kind nearby.\r\n"
					"Hold Shift to add units to the selection.\r\n"
					"The overhead map shows where your units stand.\r\n"
					"Press F8 to see the keys.\r\n";
} // namespace

std::vector<sample_dialog_resource> make_sample_game_information_dialog_resources(void)
{
	std::vector<sample_dialog_control> report = {
		{CARNAGE_HEADER_CONTROL_TYPE, 4, 0, 0, {12, 12, 34, 588}, ""},
		{CARNAGE_STATS_LIST_CONTROL_TYPE, 2, 0, 0, {36, 12, 316, 588}, ""},
		{CARNAGE_GRAPH_CONTROL_TYPE, 3, 0, 0, {36, 12, 316, 588}, ""},
		{BUTTON, 1, 0, 0, {344, 490, 368, 588}, "Done"},
	};
	const char *const pages[] = {"Standings", "Ranking", "Points", "Kills", "Damage", "Units", "Losses"};
	// Page buttons take items 5 to 11 in steps of 68 pixels; the last spans 420 to 484. The 7 must
	// match the length of pages.
	for (int16_t n = 0; n < 7; ++n)
	{
		const int16_t left = int16_t(12 + n * 68);
		report.push_back({BUTTON, int16_t(5 + n), 0, 0, {322, left, 340, int16_t(left + 64)}, pages[n]});
	}
	return {
		{four_cc("gati"), GAME_INFORMATION_BOUNDS,
			{{TABS, 6, 0, 0, {10, 12, 32, 408}, ""}, {STRING_LIST, 4, 0, 0, {38, 12, 110, 408}, ""},
				{TEXT, 3, 0, 0, {118, 16, 204, 404}, ""}, {TEXT, 7, 0, 0, {210, 300, 228, 404}, ""},
				{BUTTON, 5, 0, 0, {208, 16, 232, 116}, "Next"}, {CHECKBOX, 2, 0, 0, {244, 16, 264, 260}, "Show"},
				{BUTTON, 1, 0, 0, {242, 300, 266, 404}, "Done"}}},
		{four_cc("pocr"), CARNAGE_REPORT_BOUNDS, report},
		make_placement_dialog_resource(placement_layouts[0].dialog, placement_layouts[0].width),
		make_placement_dialog_resource(placement_layouts[1].dialog, placement_layouts[1].width),
		make_placement_dialog_resource(placement_layouts[2].dialog, placement_layouts[2].width),
	};
}

const std::vector<sample_tag> &get_sample_game_information_tags(void)
{
	static std::vector<std::vector<uint8_t>> bytes;
	static std::vector<std::string> names;
	static std::vector<sample_tag> tags;
	if (!tags.empty()) return tags;
	const std::vector<sample_dialog_resource> resources = make_sample_game_information_dialog_resources();
	// Reserve first: the tags point into these.
	bytes.reserve(resources.size() + 5);
	// The 5 counts the two report backgrounds and three placement backgrounds added below. Short
	// strings usually keep their characters inside the string object, so growth would leave the
	// c_str() pointers dangling; raise this number with each added background.
	names.reserve(resources.size() + 5);
	for (const sample_dialog_resource &resource : resources)
	{
		bytes.push_back(write_dialog_resource_tag_data(resource.bounds, resource.controls));
		names.push_back(tag_to_string(resource.id));
		tags.push_back({DIALOG_RESOURCE_GROUP_TAG, names.back().c_str(), bytes.back().data(),
			int32_t(bytes.back().size()), int16_t(NONE)});
	}
	const struct
	{
		tag id;
		sample_collection collection;
	} backgrounds[] = {
		{four_cc("ingh"), make_report_background("game information", GAME_INFORMATION_BOUNDS, 0.1)},
		{four_cc("infs"), make_report_background("carnage report", CARNAGE_REPORT_BOUNDS, 0.05)},
	};
	for (const auto &entry : backgrounds)
	{
		bytes.push_back(write_collection_tag_data(entry.collection));
		names.push_back(tag_to_string(entry.id));
		tags.push_back({COLLECTION_GROUP_TAG, names.back().c_str(), bytes.back().data(), int32_t(bytes.back().size()),
			int16_t(NONE)});
	}
	for (const auto &layout : placement_layouts)
	{
		bytes.push_back(write_collection_tag_data(
			make_report_background("unit placement", placement_dialog_bounds(layout.width), 0.15)));
		names.push_back(tag_to_string(layout.collection));
		tags.push_back({COLLECTION_GROUP_TAG, names.back().c_str(), bytes.back().data(), int32_t(bytes.back().size()),
			int16_t(NONE)});
	}
	// Text tags take no slot in the reserved vectors, since their names and text are arrays that
	// last as long as the program. The second shares the name 'inut' with a background and differs
	// from it by group.
	tags.push_back(sample_text_tag(four_cc("stli"), "ingt", tips));
	tags.push_back(sample_text_tag(four_cc("stli"), "inut", "Points left: %d\r\n"));
	return tags;
}
