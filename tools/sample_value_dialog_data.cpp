/*
 * Builds in memory what the value and picture dialogs show: item layouts, painted picture
 * collections, a snapshot, map headers and the state of each control. Pictures are painted by
 * lambdas that return a palette index for a pixel; their instance numbers are gathered into
 * sequences, and write_collection_tag_data turns the finished collection into tag bytes. Sequences
 * are found by number and controls by item number, so the order of the add_sequence calls and the
 * item numbers in the resources must agree with the calls in give_sample_value_dialog_state. That
 * function also loads a collection and a map by tag, so the tags and maps have to be in the store
 * before it runs.
 */
#include "sample_value_dialog_data.h"

#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "bitmap_dialogs/banner_control.h"
#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/color_picker_control.h"
#include "bitmap_dialogs/double_arrow_control.h"
#include "bitmap_dialogs/entry_point_list_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/map_popup_control.h"
#include "bitmap_dialogs/monster_status_control.h"
#include "bitmap_dialogs/progress_bar_control.h"
#include "bitmap_dialogs/prologue_control.h"
#include "bitmap_dialogs/slider_control.h"
#include "bitmap_dialogs/snapshot_control.h"
#include "bitmap_dialogs/status_bar_control.h"
#include "bitmap_dialogs/tabbed_button_control.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/interface.h"
#include "engine/map/mesh_tag.h"

namespace
{
// Static storage keeps the pointer given to set_double_arrow_steps valid for the whole run.
const double_arrow_step sample_steps[] = {{10, 1}, {100, 10}, {1000, 100}};

// Each value is both a pixel's byte and a row of ink_colors, so the two lists must keep the same
// order. The byte-sized type lets an ink be stored in a pixel directly.
enum : uint8_t
{
	_ink_clear = 0,
	_ink_outline,
	_ink_sky,
	_ink_sun,
	_ink_hill,
	_ink_banner_red,
	_ink_banner_blue,
	_ink_gold,
	_ink_white,
	_ink_steel,
	_ink_green,
	NUMBER_OF_INKS
};

// Channels run from 0 to 65535. A row too many fails to compile, but a missing row compiles and
// leaves the last ink black.
const rgb_color ink_colors[NUMBER_OF_INKS] = {
	{0, 0, 0, 0}, // clear
	{4000, 4000, 5000, 0}, // outline
	{20000, 36000, 56000, 0}, // sky
	{64000, 52000, 20000, 0}, // sun
	{14000, 30000, 12000, 0}, // hill
	{46000, 8000, 8000, 0}, // banner red
	{8000, 14000, 46000, 0}, // banner blue
	{60000, 50000, 16000, 0}, // gold
	{65535, 65535, 65535, 0}, // white
	{36000, 38000, 42000, 0}, // steel
	{14000, 46000, 16000, 0}, // green
};

// Gives every collection here the same palette, so an ink means the same colour in all of them.
// Only the first NUMBER_OF_INKS colours are set and counted.
sample_collection new_collection(void)
{
	sample_collection collection;
	collection.colors.color_count = NUMBER_OF_INKS;
	std::memcpy(collection.colors.colors, ink_colors, sizeof(ink_colors));
	return collection;
}

// Appends a sequence whose number is its position in the collection, so moving a call renumbers
// the later ones. The instances must hold views times frames entries, with all views of frame 0
// first, then those of frame 1; nothing checks the count. The marks, for example, pass 4 views and
// 6 frames, hence 24 instances.
void add_sequence(sample_collection &collection, const char *name, int16_t views, int16_t frames,
	std::vector<int16_t> instances, int16_t ticks_per_frame = 1)
{
	sample_collection_sequence sequence = {name, 0, 0x10000, views, frames, {0, 0, 0}, std::move(instances)};
	sequence.ticks_per_frame = ticks_per_frame;
	collection.sequences.push_back(sequence);
}

// A button of `views` states (off, on), each normal and pressed: a frame's views in order.
void add_status_bar_button(sample_collection &collection, const char *name, int16_t views, uint8_t face)
{
	// The diamond's centre, 20, is written out below as half of this size, so the two change
	// together.
	const int16_t size = 40;
	std::vector<int16_t> instances;
	// The pressed state is the frame and so the outer loop. With two views the order is off, on,
	// pressed off, pressed on.
	for (int pressed = 0; pressed < 2; ++pressed)
		for (int view = 0; view < views; ++view)
			instances.push_back(add_sample_picture(collection, name, size, size, size / 2, size / 2,
				[=](int16_t x, int16_t y)
				{
					// The border is two pixels thick. The casts give every return the same type,
					// which a lambda without a declared return type needs.
					if (x < 2 || y < 2 || x >= size - 2 || y >= size - 2) return uint8_t(view ? _ink_white : _ink_gold);
					// A diamond around the centre: (24, 23) is at distance 7 and inside, (24, 24)
					// at 8 and outside. Border and diamond swap their inks when the button is on.
					if (std::abs(x - 20) + std::abs(y - 20) < 8) return uint8_t(view ? _ink_gold : _ink_white);
					return pressed ? uint8_t(_ink_outline) : face;
				}));
	add_sequence(collection, name, views, 2, instances);
}

// The status bar's own pictures after the unit status display's: 3 the quit
// button, 4 the information button, 5 sketching, 6 clearing the sketch, 7
// the bar's background, 8 the frame over the units' picture, 9 the status
// colours (the unit status text, the names, the game's type, the network
// line). Sequence 0 serves as the map button.
void add_status_bar_pictures(sample_collection &collection)
{
	// Becomes sequence 3 only because the caller has already added three sequences.
	add_status_bar_button(collection, "quit", 2, _ink_banner_red);
	add_status_bar_button(collection, "information", 2, _ink_banner_blue);
	add_status_bar_button(collection, "sketch", 2, _ink_hill);
	// This button has a single view, so it gets two instances where the others get four.
	add_status_bar_button(collection, "clear sketch", 1, _ink_steel);
	add_sequence(collection, "background", 1, 1,
		{add_sample_picture(collection, "status bar", 1024, 64, 0, 0,
			[](int16_t x, int16_t y)
			{
				if (y == 63) return uint8_t(_ink_gold);
				// Blocks of 4 by 4 pixels form diagonal stripes, one block in seven being steel:
				// the block at x 0, y 0 gives 0 and is steel, the next one gives 1 and is outline.
				return uint8_t((x / 4 + y / 4) % 7 ? _ink_outline : _ink_steel);
			})});
	add_sequence(collection, "picture frame", 1, 1,
		{add_sample_picture(collection, "picture frame", 56, 56, 28, 28,
			[](int16_t x, int16_t y)
			{ return uint8_t(x < 2 || y < 2 || x >= 54 || y >= 54 ? _ink_gold : _ink_clear); })});
	// One pixel for each colour, read by its x position, so the order here is the meaning.
	const uint8_t status_inks[4] = {_ink_white, _ink_gold, _ink_gold, _ink_white};
	add_sequence(collection, "colors", 1, 1,
		{add_sample_picture(collection, "colors", 4, 1, 0, 0, [=](int16_t x, int16_t) { return status_inks[x]; })});
}

// The banner: a pennant whose field and charge change with the sequence and frame.
sample_collection make_banner_pictures(void)
{
	sample_collection collection = new_collection();
	const int16_t width = 160, height = 40;
	// Has one name for each sequence; raising SAMPLE_BANNER_SEQUENCES without adding a name would
	// leave a null pointer here.
	const char *names[SAMPLE_BANNER_SEQUENCES] = {"crows", "lions"};
	for (int16_t sequence = 0; sequence < SAMPLE_BANNER_SEQUENCES; ++sequence)
	{
		std::vector<int16_t> frames;
		for (int16_t frame = 0; frame < SAMPLE_BANNER_FRAMES; ++frame)
			frames.push_back(add_sample_picture(collection, names[sequence], width, height, width / 2, height / 2,
				[=](int16_t x, int16_t y)
				{
					if (x == 0 || y == 0 || x == width - 1 || y == height - 1) return uint8_t(_ink_outline);
					// The charge moves right by 50 pixels a frame, to x 30, 80 and 130. A fourth
					// frame would put it at 180, wholly outside the 160-pixel picture.
					const int cx = 30 + frame * 50, cy = height / 2;
					const int d = std::abs(x - cx) + std::abs(y - cy);
					if (d < 12) return uint8_t(d < 6 ? _ink_white : _ink_gold);
					// The second sequence gets a checkerboard of 8-pixel squares, blue where the
					// square's column and row add up to an even number and steel elsewhere; the
					// first stays plain red.
					if ((x / 8 + y / 8) % 2 == 0 && sequence == 1) return uint8_t(_ink_banner_blue);
					return uint8_t(sequence == 0 ? _ink_banner_red : _ink_steel);
				}));
		add_sequence(collection, names[sequence], 1, SAMPLE_BANNER_FRAMES, frames, SAMPLE_BANNER_FRAME_TICKS);
	}
	return collection;
}

// The status display's pictures: units, carried items and the marks in
// four views (the marks' rows use views 3 - v and v).
sample_collection make_status_pictures(void)
{
	sample_collection collection = new_collection();
	std::vector<int16_t> units;
	for (int16_t frame = 0; frame < 3; ++frame)
		units.push_back(add_sample_picture(collection, "unit", SAMPLE_STATUS_UNIT_WIDTH, 20, 0, 0,
			[=](int16_t x, int16_t y)
			{
				// The head's centre lies between columns 11 and 12, the middle of a 24-pixel
				// picture.
				const double dx = x - 11.5, dy = y - 6.0;
				if (dx * dx + dy * dy < 20) return uint8_t(_ink_white);
				// The body widens downwards: on row 11 the half width is 6, covering x 7 to 17,
				// and on row 19 it is 10, covering x 3 to 21. The frame picks its colour.
				if (y > 10 && std::abs(x - 12) < 6 + (y - 10) / 2)
					return uint8_t(frame == 0 ? _ink_banner_red : frame == 1 ? _ink_banner_blue : _ink_green);
				return uint8_t(_ink_clear);
			}));
	add_sequence(collection, "units", 1, 3, units);
	std::vector<int16_t> items;
	for (int16_t frame = 0; frame < 3; ++frame)
		items.push_back(add_sample_picture(collection, "item", SAMPLE_STATUS_ITEM_WIDTH, 16, 0, 0,
			[=](int16_t x, int16_t y)
			{
				// Frames 0 and 1 look alike; only frame 2 differs, in green.
				if (std::abs(x - 8) + std::abs(y - 8) < 7) return uint8_t(frame == 2 ? _ink_green : _ink_gold);
				return uint8_t(_ink_clear);
			}));
	add_sequence(collection, "items", 1, 3, items);
	std::vector<int16_t> marks;
	const uint8_t view_inks[SAMPLE_STATUS_MARK_VIEWS] = {_ink_white, _ink_gold, _ink_banner_red, _ink_green};
	// Views are the inner loop, as add_sequence expects.
	for (int16_t frame = 0; frame < SAMPLE_STATUS_MARK_FRAMES; ++frame)
		for (int16_t view = 0; view < SAMPLE_STATUS_MARK_VIEWS; ++view)
			marks.push_back(add_sample_picture(collection, "mark", SAMPLE_STATUS_MARK_WIDTH, 12, 0, 0,
				[=](int16_t x, int16_t y)
				{
					// The 7 and 11 are the last column and row of an 8 by 12 picture, so a change
					// of SAMPLE_STATUS_MARK_WIDTH must be followed here.
					if (x == 0 || y == 0 || x == 7 || y == 11) return uint8_t(_ink_outline);
					// The mark fills from the bottom by one row a frame: inside the outline are
					// rows 1 to 10, so frame 0 fills none, frame 3 fills rows 8 to 10 and frame 5
					// fills rows 6 to 10.
					return y > 10 - frame ? view_inks[view] : uint8_t(_ink_steel);
				}));
	add_sequence(collection, "marks", SAMPLE_STATUS_MARK_VIEWS, SAMPLE_STATUS_MARK_FRAMES, marks);
	// Has to follow the units, items and marks, which take sequences 0 to 2.
	add_status_bar_pictures(collection);
	return collection;
}

// A carriage return ends a line and two in a row leave an empty one; the other breaks between the
// literals are only in the source.
const char sample_prologue_text[] = "IN THE NINTH YEAR OF THE LONG WINTER THE CROWS CAME DOWN FROM THE NORTH.\r"
									"THEY BURNED THE FORDS AND THE MILLS, AND THE RIVER RAN BLACK WITH ASH.\r\r"
									"WE HELD THE BRIDGE FOR THREE DAYS. ON THE FOURTH THE SKY CLEARED, AND WE SAW "
									"HOW FEW OF US WERE LEFT.\r\r"
									"THIS IS THE STORY OF THE MARCH TO THE BARROW DOWNS.";

// The numbers are deliberately out of order, and the entries differ in what a list has to sort
// out: a name without a leading number, one map not flagged as listed, one without the single
// player flag, one with both the listed and never listed flags, and one with a damaged header.
const std::vector<sample_entry_point_map> sample_maps = {
	{SAMPLE_PREVIEWED_MAP_NAME, _entry_point_listed_flag | _entry_point_single_player_flag, false,
		BANNER_COLLECTION_TAG},
	{"105 Barrow downs", _entry_point_listed_flag | _entry_point_single_player_flag, false,
		MONSTER_STATUS_COLLECTION_TAGS[0]},
	{"103 Night raid", _entry_point_listed_flag | _entry_point_single_player_flag, false, 0},
	{"250 Siege of the keep", _entry_point_listed_flag | _entry_point_single_player_flag, false, 0},
	{"712 Crossing the marsh", _entry_point_listed_flag | _entry_point_single_player_flag, false, 0},
	{"50 The burning village", _entry_point_listed_flag | _entry_point_single_player_flag | 0x1, false, 0},
	{"vt00", _entry_point_listed_flag | _entry_point_single_player_flag, false, 0},
	{"120 Secret glade", _entry_point_single_player_flag, false, 0},
	{"301 Forest heart", _entry_point_listed_flag | 0x2, false, 0},
	{"109 Proving ground", _entry_point_never_listed_flag | _entry_point_listed_flag | _entry_point_single_player_flag,
		false, 0},
	{"104 Broken ground", _entry_point_listed_flag | _entry_point_single_player_flag, true, 0},
};
} // namespace

std::vector<sample_dialog_resource> make_sample_value_dialog_resources(void)
{
	const tag number = four_cc("numb"), slider = four_cc("slid"), progress = four_cc("prog"), status = four_cc("sacc"),
			  color = four_cc("colr"), tabs = four_cc("tabc");
	// Rectangles run top, left, bottom, right: the slider's is 18 high and SAMPLE_SLIDER_WIDTH
	// wide. The banner's item is 160 by 40, exactly the size of its pictures.
	return {
		{SAMPLE_VALUE_DIALOG, {40, 40, 230, 300},
			{{number, 1, 0, 0, {20, 20, 40, 110}, ""}, {number, 2, 0, 0, {20, 130, 40, 220}, ""},
				{slider, 3, 0, 0, {60, 20, 78, 20 + SAMPLE_SLIDER_WIDTH}, ""},
				{progress, 4, 0, 0, {100, 20, 116, 220}, ""}, {status, 5, 0, 0, {130, 20, 146, 220}, ""}}},
		{SAMPLE_COLOR_DIALOG, {40, 40, 200, 380},
			{{color, 1, 0, 0, {20, 20, 20 + SAMPLE_COLOR_PICKER_SIZE, 20 + SAMPLE_COLOR_PICKER_SIZE}, ""},
				{tabs, 2, 0, 0, {20, 140, 44, 320}, ""}}},
		{SAMPLE_PICTURE_DIALOG, {20, 20, 250, 600},
			{{four_cc("bann"), 1, 0, 0, {16, 16, 56, 176}, ""},
				{MONSTER_STATUS_CONTROL_TYPE, 2, 0, 0, {190, 16, 214, 560}, ""},
				{SNAPSHOT_CONTROL_TYPE, 3, 0, 0, {16, 200, 166, 380}, ""}}},
		{SAMPLE_PROLOGUE_DIALOG, {20, 20, 300, 620}, {{PROLOGUE_CONTROL_TYPE, 1, 0, 0, {20, 20, 260, 580}, ""}}},
		{SAMPLE_ENTRY_POINT_DIALOG, {40, 40, 260, 340},
			{{ENTRY_POINT_LIST_CONTROL_TYPE, 1, 0, 0, {20, 20, 200, 280}, ""}}},
		{SAMPLE_MAP_PICTURE_DIALOG, {40, 40, 120, 240}, {{MAP_CONTROL_TYPE, 1, 0, 0, {20, 20, 60, 180}, ""}}},
	};
}

std::vector<sample_tag> make_sample_value_dialog_tags(void)
{
	// The returned tags hold bare pointers to bytes and names, so these are static: they are built
	// on the first call and outlive every list handed out.
	static const std::vector<uint8_t> banner = write_collection_tag_data(make_banner_pictures());
	static const std::vector<uint8_t> status = write_collection_tag_data(make_status_pictures());
	static const std::string banner_name = tag_to_string(BANNER_COLLECTION_TAG);
	// Filled once, before any pointer into it is taken. Growing it later could move the strings
	// and leave earlier tags with dangling names.
	static std::vector<std::string> status_names;
	if (status_names.empty())
		for (tag collection : MONSTER_STATUS_COLLECTION_TAGS) status_names.push_back(tag_to_string(collection));
	std::vector<sample_tag> tags = {
		{COLLECTION_GROUP_TAG, banner_name.c_str(), banner.data(), int32_t(banner.size()), int16_t(NONE)}};
	// All status collections share the same bytes and differ only in name.
	for (const std::string &name : status_names)
		tags.push_back({COLLECTION_GROUP_TAG, name.c_str(), status.data(), int32_t(status.size()), int16_t(NONE)});
	return tags;
}

bool register_sample_value_control_types(void)
{
	// The chain stops at the first failure; types added before it stay registered and later ones
	// are not tried.
	return add_dialog_control_type(four_cc("bann"), banner_control_handler) &&
		add_dialog_control_type(SNAPSHOT_CONTROL_TYPE, snapshot_control_handler) &&
		add_dialog_control_type(MONSTER_STATUS_CONTROL_TYPE, monster_status_control_handler) &&
		add_dialog_control_type(PROLOGUE_CONTROL_TYPE, prologue_control_handler) &&
		add_dialog_control_type(ENTRY_POINT_LIST_CONTROL_TYPE, entry_point_list_control_handler) &&
		add_dialog_control_type(MAP_CONTROL_TYPE, map_control_handler);
}

std::vector<uint16_t> make_sample_snapshot_pixels(void)
{
	std::vector<uint16_t> pixels;
	for (int y = 0; y < SAMPLE_SNAPSHOT_HEIGHT; ++y)
	{
		for (int x = 0; x < SAMPLE_SNAPSHOT_WIDTH; ++x)
		{
			// The ridge lies between rows 60 and 100, as the two waves add at most 20 to either
			// side of 80. Rows count downwards, so a larger y is ground.
			const double hill = 80 + 14 * std::sin(x / 17.0) + 6 * std::sin(x / 5.0);
			// The sun, 12 pixels in radius around row 30, ends above the highest ridge and is
			// never cut by it.
			const double sun = std::hypot(x - 120, y - 30);
			int red, green, blue;
			if (y > hill)
				red = 4, green = 14 + (y - int(hill)) / 6, blue = 4;
			else if (sun < 12)
				red = 31, green = 27, blue = 10;
			else
				red = 8 + y / 10, green = 14 + y / 8, blue = 28;
			// Each channel must stay below 32 or it would spill into its neighbour; the greatest
			// ground green is 14 + 59 / 6 = 23. The sun's 31, 27, 10 packs to 0x7F6A.
			const uint16_t pixel = uint16_t(red << 10 | green << 5 | blue);
			// Stored big-endian, as a saved game holds it.
			uint8_t bytes[2] = {uint8_t(pixel >> 8), uint8_t(pixel)};
			// Copying the bytes keeps 7F before 6A in memory on any host, so on a little-endian
			// one the value itself reads 0x6A7F.
			uint16_t stored;
			std::memcpy(&stored, bytes, 2);
			pixels.push_back(stored);
		}
	}
	return pixels;
}

const char *get_sample_prologue_text(void)
{
	return sample_prologue_text;
}

const std::vector<sample_entry_point_map> &get_sample_entry_point_maps(void)
{
	return sample_maps;
}

// Stops at the first map that cannot be written, leaving the earlier ones in place and the store
// not reopened.
bool write_sample_entry_point_maps(void)
{
	for (const sample_entry_point_map &map : sample_maps)
	{
		// A damaged map gets a quarter of a header, all zero. The fields below are skipped for it,
		// since their offsets may lie past the end of so short a buffer.
		std::vector<uint8_t> header(map.damaged ? SIZEOF_STRUCT_MESH_HEADER / 4 : SIZEOF_STRUCT_MESH_HEADER, 0);
		if (!map.damaged)
			for (int byte = 0; byte < 4; ++byte)
			{
				// The highest byte goes first, whatever the host's order: flags of 2 become 00 00
				// 00 02.
				header[offsetof(mesh_header, map_flags) + size_t(byte)] = uint8_t(map.flags >> (24 - 8 * byte));
				header[offsetof(mesh_header, map_list_collection_tag) + size_t(byte)] =
					uint8_t(map.preview >> (24 - 8 * byte));
			}
		const sample_tag one = {
			MESH_DEFINITION_GROUP_TAG, map.name, header.data(), int32_t(header.size()), int16_t(NONE)};
		if (write_sample_local_tag(&one) == NONE) return false;
	}
	// Comes after the loop so that the reopened store sees all the maps.
	initialize_tag_files();
	return tag_files_open(false, nullptr, 0, int16_t(NONE));
}

void give_sample_value_dialog_state(dialog_data *dialog, tag id)
{
	if (id == SAMPLE_VALUE_DIALOG)
	{
		set_double_arrow_steps(dialog, 1, int16_t(std::size(sample_steps)), sample_steps);
		set_double_arrow_values(dialog, 1, 0, 5000, 250);
		set_double_arrow_formatter(dialog, 2, format_time);
		set_double_arrow_values(dialog, 2, 0, MAXIMUM_FORMATTED_TIME, 1830);
		// Set directly on the control, so item 2 must exist as a control in the resource.
		get_dialog_control(dialog, 2)->pressed = 1;
		set_dialog_item_enabled(dialog, 2, false);
		set_slider_range(dialog, 3, 0, 100);
		set_slider_value(dialog, 3, 70);
		set_progress_bar_fill(dialog, 4, 160);
		set_status_bar_fill(dialog, 5, 96);
		set_status_bar_marker(dialog, 5, 200);
	}
	if (id == SAMPLE_COLOR_DIALOG)
	{
		const rgb_color teal = {8000, 42000, 40000, 0};
		set_color_picker_color(dialog, 1, &teal);
		set_tab_count(dialog, 2, 3);
		set_tab_name(dialog, 2, 0, "ARMY");
		set_tab_name(dialog, 2, 1, "MAP");
		set_tab_name(dialog, 2, 2, "SOUND");
		// Tabs count from 0: SOUND is disabled and MAP active, which leaves ARMY as the ordinary
		// look.
		set_tab_enabled(dialog, 2, 2, false);
		set_active_tab(dialog, 2, 1);
	}
	if (id == SAMPLE_PICTURE_DIALOG)
	{
		// The pictures are then chosen by sequence number: 0 for the unit, 1 for the carried item.
		const int16_t pictures = load_dialog_collection(MONSTER_STATUS_COLLECTION_TAGS[0]);
		set_monster_status_title(dialog, 2, "RAGNHILD");
		set_monster_status_subtitle(dialog, 2, "Veteran of the ford");
		set_monster_status_first_picture(dialog, 2, 12, pictures, 0, 0);
		set_monster_status_second_picture(dialog, 2, pictures, 1, 0, 3);
		set_monster_status_marks(dialog, 2, 4, 3, 1);
		set_monster_status_frame(dialog, 2, 1);
		// The pixels last only until the end of this block, so the pointer must not be used after
		// it.
		const std::vector<uint16_t> snapshot = make_sample_snapshot_pixels();
		set_snapshot_pixels(dialog, 3, snapshot.data(), SAMPLE_SNAPSHOT_WIDTH, SAMPLE_SNAPSHOT_HEIGHT, 0);
	}
	// The font comes from the interface definition; without one the prologue is left unset.
	if (id == SAMPLE_PROLOGUE_DIALOG && interface_definition_loaded())
	{
		const rgb_color parchment = {60000, 56000, 44000, 0};
		set_prologue_text(dialog, 1, 150, &parchment, get_interface_font(0), sample_prologue_text);
		rectangle2d bounds;
		// Only the height matters: the item is 240 high, which makes 234 steps.
		get_dialog_item_bounds(dialog, 1, &bounds);
		// Rolled until the first line reaches the top fade, the rest of the story below it.
		for (int32_t step = 0; step < rectangle2d_height(&bounds) - 6; ++step) scroll_prologue(dialog, 1);
	}
	if (id == SAMPLE_ENTRY_POINT_DIALOG)
	{
		// A cache that already exists is used as it stands, so the maps should be written before
		// it is first built.
		if (!entry_point_cache_is_built()) build_entry_point_cache();
		fill_entry_point_list(dialog, 1, 0xFFFFFFFFu, four_cc("25so"), false);
	}
	if (id == SAMPLE_MAP_PICTURE_DIALOG)
		set_map_control_map(dialog, 1, subgroup_tag_from_name(SAMPLE_PREVIEWED_MAP_NAME));
}
