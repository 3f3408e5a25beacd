#include "sample_dialog_data.h"

#include "sample_list_dialog_data.h"
#include "sample_post_game_dialog_data.h"
#include "sample_value_dialog_data.h"

#include <cmath>
#include <cstring>
#include <functional>

#include "bitmap_dialogs/bitmap_edittext.h"
#include "bitmap_dialogs/button_control.h"
#include "engine/data/definitions.h"
#include "engine/data/game_data.h"
#include "engine/data/string_definitions.h"
#include "engine/data/world.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/interface/interface.h"
#include "engine/graphics/shape_rectangles.h"
#include "engine/graphics/shapes.h"

namespace
{
// Palette of the interface art: slate panels, a gold trim, bevelled faces.
enum : uint8_t
{
	_ink_panel = 1,
	_ink_panel_grain,
	_ink_outline,
	_ink_trim,
	_ink_face,
	_ink_face_pressed,
	_ink_bevel_light,
	_ink_bevel_dark,
	_ink_gold,
	_ink_white,
	_ink_black,
	_ink_trough,
	_ink_face_disabled,
	FIRST_STANDARD_COLOR_INK = 16
};

const rgb_color ink_colors[] = {
	{0, 0, 0, 0}, {12000, 15000, 19000, 0}, // panel
	{14500, 17500, 21500, 0}, // panel grain
	{3000, 3500, 4500, 0}, // outline
	{44000, 36000, 16000, 0}, // trim
	{26000, 30000, 36000, 0}, // face
	{18000, 21000, 26000, 0}, // face pressed
	{42000, 46000, 52000, 0}, // bevel light
	{8000, 9500, 12000, 0}, // bevel dark
	{60000, 50000, 16000, 0}, // gold
	{65535, 65535, 65535, 0}, // white
	{0, 0, 0, 0}, // black
	{7000, 8500, 11000, 0}, // trough
	{21000, 22000, 24000, 0}, // face disabled
};

struct art_builder
{
	sample_collection collection;

	int16_t add_picture(const char *name, int16_t width, int16_t height, int16_t ox, int16_t oy, sample_painter paint)
	{
		return add_sample_picture(collection, name, width, height, ox, oy, paint);
	}

	// `instances` frame by frame, each frame's views in order.
	void add_sequence(const char *name, int16_t views, int16_t frames, std::vector<int16_t> instances)
	{
		collection.sequences.push_back({name, 0, 0x10000, views, frames, {0, 0, 0}, std::move(instances)});
	}
};

bool on_edge(int16_t x, int16_t y, int16_t width, int16_t height, int16_t inset)
{
	return x == inset || y == inset || x == width - 1 - inset || y == height - 1 - inset;
}

// A bevelled face: light above and left, dark below and right, an outline.
uint8_t bevel_ink(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t face, bool pressed)
{
	if (on_edge(x, y, width, height, 0)) return _ink_outline;
	const bool upper_left = x == 1 || y == 1, lower_right = x == width - 2 || y == height - 2;
	if (upper_left) return pressed ? _ink_bevel_dark : _ink_bevel_light;
	if (lower_right) return pressed ? _ink_bevel_light : _ink_bevel_dark;
	return face;
}

// A push button picture: normal and pressed frames, its origin at the centre.
void add_button_sequence(art_builder &art, const char *name, int16_t width)
{
	const int16_t height = 24;
	std::vector<int16_t> frames;
	for (int pressed = 0; pressed < 2; ++pressed)
		frames.push_back(art.add_picture(name, width, height, width / 2, height / 2,
			[=](int16_t x, int16_t y)
			{
				if (y == 3 && x > 3 && x < width - 4 && !pressed) return uint8_t(_ink_trim);
				return bevel_ink(x, y, width, height, pressed ? _ink_face_pressed : _ink_face, pressed);
			}));
	art.add_sequence(name, 1, 2, frames);
}

// A page button that stays chosen: two views (off, on) of two frames
// (normal, pressed); the chosen one is lit in gold.
void add_page_button_sequence(art_builder &art, const char *name, int16_t width)
{
	const int16_t height = 24;
	std::vector<int16_t> instances;
	for (int pressed = 0; pressed < 2; ++pressed)
		for (int view = 0; view < 2; ++view)
			instances.push_back(art.add_picture(name, width, height, width / 2, height / 2,
				[=](int16_t x, int16_t y)
				{
					if (view && (y < 3 || y >= height - 3)) return uint8_t(_ink_gold);
					return bevel_ink(x, y, width, height, pressed ? _ink_face_pressed : _ink_face, pressed);
				}));
	art.add_sequence(name, 2, 2, instances);
}

// Two views (off, on) of two frames (normal, pressed) of a 16 x 16 mark.
void add_mark_sequence(art_builder &art, const char *name, bool round)
{
	const int16_t size = 16;
	std::vector<int16_t> instances(4);
	for (int pressed = 0; pressed < 2; ++pressed)
		for (int on = 0; on < 2; ++on)
			instances[size_t(pressed * 2 + on)] = art.add_picture(name, size, size, size / 2, size / 2,
				[=](int16_t x, int16_t y)
				{
					const double dx = x - 7.5, dy = y - 7.5, distance = std::sqrt(dx * dx + dy * dy);
					if (round)
					{
						if (distance > 7.5) return uint8_t(_ink_panel);
						if (distance > 6.4) return uint8_t(_ink_outline);
						if (on && distance < 3.6) return uint8_t(_ink_gold);
						return uint8_t(pressed ? _ink_face_pressed : _ink_face);
					}
					if (on_edge(x, y, size, size, 0)) return uint8_t(_ink_outline);
					// A tick from lower left to upper right.
					const bool tick = (x >= 3 && x <= 6 && y == x + 4) || (x >= 6 && x <= 12 && y == 16 - x);
					const bool tick_below = (x >= 3 && x <= 6 && y == x + 5) || (x >= 6 && x <= 12 && y == 17 - x);
					if (on && (tick || tick_below)) return uint8_t(_ink_gold);
					return bevel_ink(x, y, size, size, pressed ? _ink_face_pressed : _ink_face, pressed);
				});
	art.add_sequence(name, 2, 2, instances);
}

// Three views (blank, a tick, a cross) of two frames (normal, pressed) of a
// 16 x 16 mark: a button whose state steps through three answers.
void add_three_state_mark_sequence(art_builder &art, const char *name)
{
	const int16_t size = 16;
	std::vector<int16_t> instances(6);
	for (int pressed = 0; pressed < 2; ++pressed)
		for (int view = 0; view < 3; ++view)
			instances[size_t(pressed * 3 + view)] = art.add_picture(name, size, size, size / 2, size / 2,
				[=](int16_t x, int16_t y)
				{
					if (on_edge(x, y, size, size, 0)) return uint8_t(_ink_outline);
					const bool tick = (x >= 3 && x <= 6 && (y == x + 4 || y == x + 5)) ||
						(x >= 6 && x <= 12 && (y == 16 - x || y == 17 - x));
					const bool cross = x >= 4 && x <= 11 && (y == x || y == 15 - x);
					if ((view == 1 && tick) || (view == 2 && cross)) return uint8_t(view == 1 ? _ink_gold : _ink_white);
					return bevel_ink(x, y, size, size, pressed ? _ink_face_pressed : _ink_face, pressed);
				});
	art.add_sequence(name, 3, 2, instances);
}

// A nine-piece border: the grained centre, four corners with a trim, four edges.
void add_border_sequence(art_builder &art, const char *name, uint8_t panel, uint8_t grain)
{
	const int16_t corner = 8, tile = 16;
	auto centre = [=](int16_t x, int16_t y) { return uint8_t(((x * 3 + y * 5) % 7 == 0) ? grain : panel); };
	std::vector<int16_t> frames;
	frames.push_back(art.add_picture(name, tile, tile, 0, 0, centre));
	// Corners: top-left, top-right, bottom-left, bottom-right.
	for (int k = 0; k < 4; ++k)
	{
		const bool right = k & 1, bottom = k & 2;
		frames.push_back(art.add_picture(name, corner, corner, 0, 0,
			[=](int16_t x, int16_t y)
			{
				const int16_t outer_x = right ? int16_t(corner - 1 - x) : x;
				const int16_t outer_y = bottom ? int16_t(corner - 1 - y) : y;
				if (outer_x == 0 || outer_y == 0) return uint8_t(_ink_outline);
				if (outer_x <= 2 || outer_y <= 2) return uint8_t(_ink_trim);
				if (outer_x == 3 || outer_y == 3) return uint8_t(_ink_bevel_dark);
				return centre(x, y);
			}));
	}
	// Edges: top, left, bottom, right.
	for (int k = 0; k < 4; ++k)
	{
		const bool horizontal = k % 2 == 0, far = k >= 2;
		const int16_t width = horizontal ? tile : corner, height = horizontal ? corner : tile;
		frames.push_back(art.add_picture(name, width, height, 0, 0,
			[=](int16_t x, int16_t y)
			{
				int16_t depth = horizontal ? y : x;
				if (far) depth = int16_t(corner - 1 - depth);
				if (depth == 0) return uint8_t(_ink_outline);
				if (depth <= 2) return uint8_t(_ink_trim);
				if (depth == 3) return uint8_t(_ink_bevel_dark);
				return centre(x, y);
			}));
	}
	art.add_sequence(name, 1, 9, frames);
}

// A small filler for sequence numbers no control draws.
void add_unused_sequence(art_builder &art, const char *name)
{
	art.add_sequence(
		name, 1, 1, {art.add_picture(name, 2, 2, 1, 1, [](int16_t, int16_t) { return uint8_t(_ink_panel); })});
}

// The scroll bar's parts: frame 0 the up arrow, 1 the down arrow, 2 the
// thumb; view 0 normal, 1 pressed, 2 not live.
uint8_t scroll_part_ink(int16_t x, int16_t y, int16_t width, int16_t height, int view, int frame)
{
	if (on_edge(x, y, width, height, 0)) return _ink_outline;
	const uint8_t face = view == 1 ? _ink_face_pressed : (view == 2 ? _ink_face_disabled : _ink_face);
	if (frame == 2) return bevel_ink(x, y, width, height, face, view == 1);
	// A triangle pointing up (frame 0) or down (frame 1).
	const int16_t row = frame == 0 ? int16_t(y - 4) : int16_t(height - 5 - y);
	const bool inside = row >= 0 && row < 6 && std::abs(x - width / 2) <= row;
	if (inside) return view == 2 ? _ink_bevel_dark : (view == 1 ? _ink_white : _ink_gold);
	return face;
}

void add_scroll_arrows_sequence(art_builder &art)
{
	const int16_t width = 16, arrow_height = 14, thumb_height = 14;
	std::vector<int16_t> instances;
	for (int frame = 0; frame < 3; ++frame)
		for (int view = 0; view < 3; ++view)
		{
			const int16_t height = frame == 2 ? thumb_height : arrow_height;
			const int16_t ox = frame == 2 ? int16_t(width / 2) : 0, oy = frame == 2 ? int16_t(height / 2) : 0;
			instances.push_back(art.add_picture("scroll arrows", width, height, ox, oy,
				[=](int16_t x, int16_t y) { return scroll_part_ink(x, y, width, height, view, frame); }));
		}
	art.add_sequence("scroll arrows", 3, 3, instances);
}

// The scroll bar's trough as a nine-piece border: views 0 and 1 live, 2 not.
void add_scroll_bar_sequence(art_builder &art)
{
	const int16_t corner = 4, tile = 16;
	const int16_t widths[NUMBER_OF_BORDER_PIECES] = {tile, corner, corner, corner, corner, tile, corner, tile, corner};
	const int16_t heights[NUMBER_OF_BORDER_PIECES] = {tile, corner, corner, corner, corner, corner, tile, corner, tile};
	std::vector<int16_t> instances;
	for (int frame = 0; frame < NUMBER_OF_BORDER_PIECES; ++frame)
		for (int view = 0; view < 3; ++view)
			instances.push_back(art.add_picture("scroll bar", widths[frame], heights[frame], 0, 0,
				[=](int16_t x, int16_t y)
				{
					if (frame != 0 && (x == 0 || y == 0)) return uint8_t(_ink_outline);
					if (view == 2) return uint8_t(_ink_face_disabled);
					return uint8_t((x + y) % 4 == 0 ? _ink_outline : _ink_trough);
				}));
	art.add_sequence("scroll bar", 3, NUMBER_OF_BORDER_PIECES, instances);
}

void add_standard_colors_sequence(art_builder &art)
{
	art.add_sequence("standard colors", 1, 1,
		{art.add_picture("standard colors", NUMBER_OF_SAMPLE_DIALOG_COLORS, 1, 0, 0,
			[](int16_t x, int16_t) { return uint8_t(FIRST_STANDARD_COLOR_INK + x); })});
}
} // namespace

int16_t add_sample_picture(sample_collection &collection, const char *name, int16_t width, int16_t height, int16_t ox,
	int16_t oy, const sample_painter &paint)
{
	bitmap_definition *bitmap = new_bitmap(width, height, width, _bitmap_encoding_8bit, 0);
	if (!bitmap) return 0;
	for (int16_t y = 0; y < height; ++y)
	{
		uint8_t *row = bitmap_row_address(bitmap, y);
		for (int16_t x = 0; x < width; ++x) row[x] = paint(x, y);
	}
	collection.bitmaps.push_back(make_sample_collection_bitmap(name, bitmap));
	dispose_bitmap(bitmap);
	bitmap_instance_data instance = {};
	instance.bitmap_index = int16_t(collection.bitmaps.size() - 1);
	instance.origin_x = ox;
	instance.origin_y = oy;
	collection.instances.push_back(instance);
	return int16_t(collection.instances.size() - 1);
}

const rgb_color sample_dialog_colors[NUMBER_OF_SAMPLE_DIALOG_COLORS] = {
	{60000, 56000, 44000, 0}, // 0 static text: parchment
	{65535, 65535, 65535, 0}, // 1 edit text: white
	{62000, 52000, 18000, 0}, // 2 button labels: gold
	{64000, 59000, 47000, 0}, // 3 list rows: cream
	{34000, 34000, 36000, 0}, // 4 rows that can't be chosen: grey
	{30000, 40000, 60000, 0}, // 5 closed games, unlisted maps: blue
	{40000, 40000, 40000, 0}, // 6 grey
	{0, 0, 0, 0}, // 7 black
};

sample_collection make_sample_dialog_interface_collection(void)
{
	art_builder art;
	color_table &colors = art.collection.colors;
	colors.color_count = int32_t(FIRST_STANDARD_COLOR_INK) + int32_t(NUMBER_OF_SAMPLE_DIALOG_COLORS);
	std::memcpy(colors.colors, ink_colors, sizeof(ink_colors));
	for (int n = 0; n < NUMBER_OF_SAMPLE_DIALOG_COLORS; ++n)
		colors.colors[int32_t(FIRST_STANDARD_COLOR_INK) + n] = sample_dialog_colors[n];

	add_scroll_arrows_sequence(art); // 0
	add_mark_sequence(art, "checkbox", false); // 1
	add_mark_sequence(art, "radio button", true); // 2
	add_button_sequence(art, "button", 86); // 3
	add_scroll_bar_sequence(art); // 4
	add_border_sequence(art, "dialog background", _ink_panel, _ink_panel_grain); // 5
	add_border_sequence(art, "icon popup background", _ink_trough, _ink_panel); // 6
	art.add_sequence("drop-down marker", 1, 1,
		{art.add_picture("drop-down marker", 11, 6, 5, 3,
			[](int16_t x, int16_t y) { return uint8_t(std::abs(x - 5) <= 5 - y ? _ink_gold : _ink_face); })}); // 7
	add_button_sequence(art, "narrow button", 58); // 8
	add_unused_sequence(art, "unused 9"); // 9
	add_page_button_sequence(art, "page button", 64); // 10, the carnage report's pages
	add_button_sequence(art, "wide button", 124); // 11
	add_unused_sequence(art, "unused 12"); // 12
	add_standard_colors_sequence(art); // 13
	std::vector<int16_t> thumbs;
	for (int view = 0; view < 2; ++view)
		thumbs.push_back(art.add_picture("slider thumb", 16, 18, 8, 9,
			[=](int16_t x, int16_t y)
			{
				if (x == 7 && y > 4 && y < 13) return uint8_t(view ? _ink_gold : _ink_trim);
				return bevel_ink(x, y, 16, 18, view ? _ink_face_pressed : _ink_face, view);
			}));
	art.add_sequence("slider thumb", 2, 1, thumbs); // 14
	std::vector<int16_t> arrows;
	for (int frame = 0; frame < 3; ++frame)
		arrows.push_back(art.add_picture("number arrows", 12, 20, 0, 0,
			[=](int16_t x, int16_t y)
			{
				const bool up = y < 10;
				const int16_t row = up ? int16_t(y - 2) : int16_t(17 - y);
				const bool lit = (frame == 1 && up) || (frame == 2 && !up);
				if (row >= 0 && row < 6 && std::abs(x - 6) <= row) return uint8_t(lit ? _ink_white : _ink_gold);
				return uint8_t(_ink_face);
			}));
	art.add_sequence("number arrows", 1, 3, arrows); // 15
	std::vector<int16_t> tabs;
	for (int frame = 0; frame < 2; ++frame)
		tabs.push_back(art.add_picture("tab", 60, 20, 0, 0,
			[=](int16_t x, int16_t y)
			{
				if (y > 17 && frame == 1) return uint8_t(_ink_panel);
				return bevel_ink(x, y, 60, 20, frame ? _ink_panel : _ink_face, false);
			}));
	art.add_sequence("tabs", 1, 2, tabs); // 16
	add_unused_sequence(art, "unused 17"); // 17
	add_unused_sequence(art, "unused 18"); // 18
	add_three_state_mark_sequence(art, "three-state mark"); // 19, the lobby's search filters
	return art.collection;
}

std::vector<uint8_t> write_dialog_resource_tag_data(
	const rectangle2d &bounds, const std::vector<sample_dialog_control> &controls, int16_t version)
{
	dialog_header header = {version, int16_t(controls.size()), bounds};
	byte_swap_data("dialog header", &header, sizeof(header), 1, dialog_header_bs_data);
	std::vector<uint8_t> bytes(reinterpret_cast<uint8_t *>(&header), reinterpret_cast<uint8_t *>(&header + 1));
	for (const sample_dialog_control &control : controls)
	{
		control_definition definition = {};
		definition.type = control.type;
		definition.item = control.item;
		definition.options = control.options;
		definition.state = control.state;
		definition.bounds = control.bounds;
		byte_swap_data("control definition", &definition, sizeof(definition), 1, control_definition_bs_data);
		bytes.insert(
			bytes.end(), reinterpret_cast<uint8_t *>(&definition), reinterpret_cast<uint8_t *>(&definition + 1));
	}
	for (const sample_dialog_control &control : controls)
	{
		bytes.insert(bytes.end(), control.text.begin(), control.text.end());
		bytes.push_back(0);
	}
	return bytes;
}

std::vector<sample_dialog_resource> make_sample_dialog_resources(void)
{
	std::vector<sample_dialog_resource> resources = make_sample_control_dialog_resources();
	for (sample_dialog_resource &resource : make_sample_list_dialog_resources()) resources.push_back(resource);
	for (sample_dialog_resource &resource : make_sample_value_dialog_resources()) resources.push_back(resource);
	return resources;
}

std::vector<sample_dialog_resource> make_sample_control_dialog_resources(void)
{
	const tag button = four_cc("butt"), check = four_cc("chek"), radio = four_cc("radi"), text = four_cc("stat"),
			  edit = four_cc("edit"), password = four_cc("pass"), picture = four_cc("bitm");
	return {
		{SAMPLE_BUTTON_DIALOG, {40, 40, 160, 300},
			{{button, 1, 0, 0, {20, 20, 44, 80}, "OK"}, {button, 2, 0, 0, {20, 100, 44, 180}, "Cancel"},
				{button, 3, 0, 0, {64, 20, 88, 140}, "Options..."}}},
		{SAMPLE_CHECKBOX_DIALOG, {40, 40, 150, 260},
			{{check, 1, 0, 0, {20, 20, 40, 200}, "Show the map"}, {check, 2, 0, 0, {50, 20, 70, 200}, "Music"}}},
		{SAMPLE_RADIO_DIALOG, {40, 40, 160, 260},
			{{radio, 1, 0, 0, {20, 20, 40, 200}, "Easy"}, {radio, 2, 0, 0, {46, 20, 66, 200}, "Normal"},
				{radio, 3, 0, 0, {72, 20, 92, 200}, "Hard"}}},
		{SAMPLE_STATIC_TEXT_DIALOG, {40, 40, 140, 320},
			{{text, 1, 0, 0, {16, 16, 36, 264}, "THE BATTLE BEGINS AT DAWN."},
				{text, 2, 0, 0, {44, 16, 84, 264}, "HOLD THE BRIDGE UNTIL THE SECOND WAVE ARRIVES."}}},
		{SAMPLE_EDIT_DIALOG, {40, 40, 150, 300},
			{{edit, 1, 0, 0, {24, 24, 40, 236}, "PLAYER 1"}, {password, 2, 0, 0, {64, 24, 80, 236}, "SECRET"}}},
		{SAMPLE_BITMAP_DIALOG, {40, 40, 170, 260},
			{{picture, 1, 0, 0, {16, 16, 48, 48}, ""}, {picture, 2, 0, 0, {16, 64, 48, 96}, ""},
				{picture, 3, 0, 0, {16, 112, 106, 202}, ""}}},
		{SAMPLE_LISTED_DIALOG, {40, 40, 150, 300},
			{{text, 1, 0, 0, {16, 16, 36, 244}, ""}, {button, 2, 0, 0, {60, 20, 84, 80}, "resource text"},
				{check, 3, 0, 0, {60, 100, 80, 240}, ""}}},
	};
}

const char *get_sample_dialog_string_list(void)
{
	return "FROM THE LIST\nYES\nLISTED";
}

const std::vector<sample_tag> &get_sample_dialog_tags(void)
{
	static std::vector<std::vector<uint8_t>> bytes;
	static std::vector<sample_tag> tags;
	if (!tags.empty()) return tags;
	bytes.push_back(write_collection_tag_data(make_sample_dialog_interface_collection()));
	std::vector<sample_dialog_resource> resources = make_sample_dialog_resources();
	for (sample_dialog_resource &resource : make_sample_post_game_dialog_resources()) resources.push_back(resource);
	for (const sample_dialog_resource &resource : resources)
		bytes.push_back(write_dialog_resource_tag_data(resource.bounds, resource.controls));
	static std::vector<std::string> names;
	names.push_back(tag_to_string(INTERFACE_COLLECTION_TAG));
	for (const sample_dialog_resource &resource : resources) names.push_back(tag_to_string(resource.id));
	tags.push_back({COLLECTION_GROUP_TAG, names[0].c_str(), bytes[0].data(), int32_t(bytes[0].size()), int16_t(NONE)});
	for (size_t n = 0; n < resources.size(); ++n)
		tags.push_back({DIALOG_RESOURCE_GROUP_TAG, names[n + 1].c_str(), bytes[n + 1].data(),
			int32_t(bytes[n + 1].size()), int16_t(NONE)});
	tags.push_back(sample_text_tag(DIALOG_STRING_LIST_GROUP_TAG, "sdtl", get_sample_dialog_string_list()));
	for (const sample_tag &one : make_sample_list_dialog_tags()) tags.push_back(one);
	for (const sample_tag &one : make_sample_value_dialog_tags()) tags.push_back(one);
	return tags;
}

bool write_sample_dialog_environment(void)
{
	std::vector<sample_tag> tags(get_sample_dialog_tags());
	const sample_tag *lists;
	const int32_t list_count = get_sample_string_lists(&lists);
	tags.insert(tags.end(), lists, lists + list_count);
	static const std::vector<uint8_t> font = write_font_tag_data(make_sample_font());
	static const std::vector<uint8_t> art = write_collection_tag_data(make_sample_interface_collection());
	static const std::vector<uint8_t> interface = write_interface_tag_data(make_sample_interface_definition());
	tags.push_back({FONT_DEFINITION_GROUP_TAG, SAMPLE_FONT_NAME, font.data(), int32_t(font.size()), int16_t(NONE)});
	tags.push_back(
		{COLLECTION_GROUP_TAG, SAMPLE_INTERFACE_COLLECTION_NAME, art.data(), int32_t(art.size()), int16_t(NONE)});
	tags.push_back(
		{INTERFACE_DEFINITION_GROUP_TAG, "stin", interface.data(), int32_t(interface.size()), int16_t(NONE)});
	for (const sample_tag &one : tags)
		if (write_sample_local_tag(&one) == NONE) return false;
	return true;
}

bool start_sample_dialog_engine(void)
{
	static bool started = false;
	if (!started)
	{
		initialize_definition_groups();
		// The colour picker's wheel measures its angles.
		build_trig_tables();
		initialize_shapes();
		initialize_string_definitions();
		initialize_fonts();
		initialize_interface();
		initialize_game_data();
		initialize_bitmap_dialogs();
		started = true;
	}
	initialize_string_definitions_for_new_map();
	initialize_shapes_for_new_map();
	initialize_fonts_for_new_map();
	return initialize_interface_for_new_map(four_cc("stin"));
}

void stop_sample_dialog_engine(void)
{
	while (dialog_data *dialog = get_first_dialog()) dispose_dialog(dialog);
	dispose_interface_for_map();
	dispose_fonts_for_map();
	dispose_shapes_for_map();
	dispose_string_definitions_for_map();
}
