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

const rectangle2d GAME_INFORMATION_BOUNDS = {70, 110, 350, 530};
const rectangle2d CARNAGE_REPORT_BOUNDS = {20, 20, 396, 620};

// A parchment panel with a dark frame, the size of its dialog.
sample_collection make_report_background(const char *name, const rectangle2d &bounds, double hue)
{
	const int16_t width = int16_t(bounds.right - bounds.left), height = int16_t(bounds.bottom - bounds.top);
	sample_collection collection;
	collection.colors = front_end_palette();
	int16_t frame = add_sample_picture(collection, name, width, height, 0, 0,
		[=](int16_t x, int16_t y)
		{
			if (x < 3 || y < 3 || x >= width - 3 || y >= height - 3) return ramp(GOLD, 0.6);
			return ramp(SKY, hue + 0.05 * y / height + ((x * 7 + y * 3) % 5) / 200.0);
		});
	collection.sequences.push_back({name, 0, 0x10000, 1, 1, {0, 0, 0}, {frame}});
	return collection;
}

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
	bytes.reserve(resources.size() + 2);
	names.reserve(resources.size() + 2);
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
	tags.push_back(sample_text_tag(four_cc("stli"), "ingt", tips));
	return tags;
}
