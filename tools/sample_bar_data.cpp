/*
 * Builds the dialogs and pictures of the bars from one table of layouts, a row for each screen
 * width. Each layout yields a control bar dialog, a status bar dialog and a collection with the
 * control bar's id. get_sample_bar_tags turns them into tag bytes on its first call and keeps
 * these in static storage, which the returned tags point into.
 */
#include "sample_bar_data.h"

#include <cmath>
#include <string>

#include "engine/data/string_definitions.h"
#include "engine/graphics/shapes.h"
#include "sample_front_end_data.h"

namespace
{
// The bars at the three screen sizes, by resolution code.
struct bar_layout
{
	tag control_bar, status_bar;
	int16_t width;
	// Button kinds of the control bar's rows (17 a hidden placeholder).
	std::vector<int16_t> kinds;
};

// The narrowest bar leaves out kinds 8, 11, 12 and 16, so its buttons are 13 against 17 and 20.
// The widest has three placeholders after the chat button.
const bar_layout layouts[] = {
	{four_cc("icb6"), four_cc("isb6"), 640, {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 13, 14, 15}},
	{four_cc("icb8"), four_cc("isb8"), 800, {0, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
	{four_cc("icb1"), four_cc("isb1"), 1024, {0, 17, 17, 17, 1, 2, 3, 4, 5, 16, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},
};

// Indexed by button kind, so the order must match the numbers in the layouts; kind 17 gets the
// empty label.
const char *const kind_labels[] = {"Chat", "Stop", "Hold", "Scatter", "Spread", "Special", "1", "2", "3", "4", "5", "6",
	"7", "8", "9", "0", "Ally", ""};

constexpr int16_t BAR_HEIGHT = 32, STATUS_HEIGHT = 64, SCREEN_HEIGHT = 416;

// A plain bar across the screen, darker towards its edge.
int16_t add_bar_background(sample_collection &collection, const char *name, int16_t width, int16_t height)
{
	return add_sample_picture(collection, name, width, height, 0, 0,
		[=](int16_t x, int16_t y)
		{
			if (y == 0 || y == height - 1) return ramp(GOLD, 0.7);
			return ramp(SKY, 0.08 + 0.1 * y / height + ((x * 5 + y * 3) % 7) / 300.0);
		});
}

// One view per state: `views` of two frames (normal, pressed), a frame's views in order.
void add_button_sequence(
	sample_collection &collection, const std::string &name, int16_t width, int16_t height, int16_t views, double hue)
{
	// Filled frame by frame, as the sequence expects: with two views, both normal pictures come
	// before both pressed ones.
	std::vector<int16_t> instances;
	for (int pressed = 0; pressed < 2; ++pressed)
		for (int view = 0; view < views; ++view)
			instances.push_back(
				add_sample_picture(collection, name.c_str(), width, height, int16_t(width / 2), int16_t(height / 2),
					[=](int16_t x, int16_t y)
					{
						uint8_t face = view ? ramp(GOLD, 0.45) : ramp(SKY, pressed ? 0.15 : hue + 0.1 * y / height);
						return paint_panel(x, y, width, height, face);
					}));
	collection.sequences.push_back({name, 0, 0x10000, views, 2, {0, 0, 0}, std::move(instances)});
}

void add_single_sequence(sample_collection &collection, const std::string &name, int16_t instance)
{
	collection.sequences.push_back({name, 0, 0x10000, 1, 1, {0, 0, 0}, {instance}});
}

// 0 the background, 1 the command buttons, 2..11 the formation buttons.
sample_collection make_control_bar_collection(int16_t width)
{
	sample_collection collection;
	collection.colors = front_end_palette();
	// The picture is added first, as the sequence needs its index. The order of these calls fixes
	// the sequence numbers given above.
	add_single_sequence(collection, "background", add_bar_background(collection, "control bar", width, BAR_HEIGHT));
	add_button_sequence(collection, "command", 44, 24, 1, 0.3);
	for (int formation = 0; formation < 10; ++formation)
		add_button_sequence(collection, "formation " + std::to_string(formation), 44, 24, 1, 0.2 + formation * 0.02);
	return collection;
}

// Spreads the buttons evenly, with 4 pixels between them: at 640, 632 / 13 gives a step of 48 and
// buttons 44 wide. Items are numbered by position, not kind, so "Stop" is item 2 on the narrower
// bars but 5 on the widest.
sample_dialog_resource make_control_bar_resource(const bar_layout &layout)
{
	const tag button = four_cc("butt");
	const int16_t count = int16_t(layout.kinds.size());
	const int16_t step = int16_t((layout.width - 8) / count);
	std::vector<sample_dialog_control> controls;
	for (int16_t i = 0; i < count; ++i)
	{
		const int16_t left = int16_t(4 + i * step);
		controls.push_back({button, int16_t(i + 1), 0, 0, {4, left, 28, int16_t(left + step - 4)},
			kind_labels[layout.kinds[size_t(i)]]});
	}
	return {layout.control_bar, {int16_t(SCREEN_HEIGHT - BAR_HEIGHT), 0, SCREEN_HEIGHT, layout.width}, controls};
}

sample_dialog_resource make_status_bar_resource(const bar_layout &layout)
{
	const tag button = four_cc("butt"), text = four_cc("stat");
	const int16_t w = layout.width;
	auto right_button = [&](int16_t item, int16_t slot)
	{
		// Slots count from the right edge, 48 pixels apart. Slot 4 begins at w - 240, which is why
		// the texts end at w - 248, 8 pixels short of it.
		int16_t right = int16_t(w - 8 - slot * 48);
		return sample_dialog_control{button, item, 0, 0, {12, int16_t(right - 40), 52, right}, ""};
	};
	return {layout.status_bar, {0, 0, STATUS_HEIGHT, w},
		{right_button(1, 0), {four_cc("STAT"), 2, 0, 0, {34, 70, 58, int16_t(w - 248)}, ""},
			{text, 3, 0, 0, {8, 70, 30, int16_t(w - 248)}, ""}, {button, 4, 0, 0, {4, 4, 60, 60}, ""},
			right_button(5, 2), right_button(6, 4), right_button(7, 3),
			{text, 8, 0, 0, {10, 16, 32, int16_t(w - 248)}, ""},
			{text, 9, 0, 0, {34, 16, 56, int16_t(w - 248)}, "Awaiting orders"}, right_button(10, 1)}};
}
} // namespace

std::vector<sample_dialog_resource> make_sample_bar_dialog_resources(void)
{
	std::vector<sample_dialog_resource> resources;
	for (const bar_layout &layout : layouts)
	{
		resources.push_back(make_control_bar_resource(layout));
		resources.push_back(make_status_bar_resource(layout));
	}
	return resources;
}

const std::vector<sample_tag> &get_sample_bar_tags(void)
{
	static std::vector<std::vector<uint8_t>> bytes;
	static std::vector<std::string> names;
	static std::vector<sample_tag> tags;
	if (!tags.empty()) return tags;
	const std::vector<sample_dialog_resource> resources = make_sample_bar_dialog_resources();
	// Reserve first: the tags point into these.
	bytes.reserve(2 * resources.size());
	// Short strings may keep their characters inside the object, so growth would leave earlier
	// c_str() pointers dangling. Six dialogs and three collections need 9 places of the 12
	// reserved; further entries must stay within that.
	names.reserve(2 * resources.size());
	for (const sample_dialog_resource &resource : resources)
	{
		bytes.push_back(write_dialog_resource_tag_data(resource.bounds, resource.controls));
		names.push_back(tag_to_string(resource.id));
		tags.push_back({DIALOG_RESOURCE_GROUP_TAG, names.back().c_str(), bytes.back().data(),
			int32_t(bytes.back().size()), int16_t(NONE)});
	}
	// The status bars' pictures are the unit status display's collections.
	for (const bar_layout &layout : layouts)
	{
		// Shares its id with the control bar's dialog; the group tag tells the two apart.
		bytes.push_back(write_collection_tag_data(make_control_bar_collection(layout.width)));
		names.push_back(tag_to_string(layout.control_bar));
		tags.push_back({COLLECTION_GROUP_TAG, names.back().c_str(), bytes.back().data(), int32_t(bytes.back().size()),
			int16_t(NONE)});
	}
	// 'incb': the chat button's label, to everyone and to the team.
	tags.push_back(sample_text_tag(four_cc("stli"), "incb", "Chat\r\nTeam\r\n"));
	return tags;
}
