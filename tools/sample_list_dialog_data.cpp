/*
 * Builds sample dialogs that show list, popup, key binding and plugin controls, together with the
 * data they draw on. Resources give the layout, and the tags supply a picture collection painted
 * pixel by pixel plus two string lists. Once a dialog exists, give_sample_list_dialog_state fills
 * its controls by item number and even clicks popups open through their handlers. The item numbers
 * must therefore agree with the resources, and the control types and tags must be in place before
 * that state is given.
 */
#include "sample_list_dialog_data.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/icon_popup_control.h"
#include "bitmap_dialogs/keybinding_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/map_popup_control.h"
#include "bitmap_dialogs/player_list_control.h"
#include "bitmap_dialogs/plugin_list_control.h"
#include "bitmap_dialogs/popup_control.h"
#include "bitmap_dialogs/string_list_control.h"
#include "bitmap_dialogs/tag_list_control.h"
#include "engine/data/string_definitions.h"
#include "engine/graphics/shapes.h"

namespace
{
// Inks of the player pictures; the red ones take the player's colour.
enum : uint8_t
{
	_ink_clear = 0,
	_ink_outline,
	_ink_red_dark,
	_ink_red,
	_ink_red_light,
	_ink_gold,
	_ink_white,
	_ink_grey,
	_ink_green,
	NUMBER_OF_INKS
};

// Indexed by the inks above, so the two must keep the same order. Channels run from 0 to 65535.
const rgb_color ink_colors[NUMBER_OF_INKS] = {
	{0, 0, 0, 0}, // clear
	{4000, 4000, 5000, 0}, // outline
	{30000, 4000, 4000, 0}, // red dark
	{50000, 8000, 8000, 0}, // red
	{62000, 24000, 24000, 0}, // red light
	{60000, 50000, 16000, 0}, // gold
	{65535, 65535, 65535, 0}, // white
	{36000, 36000, 38000, 0}, // grey
	{14000, 46000, 16000, 0}, // green
};

typedef uint8_t (*picture_painter)(int16_t x, int16_t y, int16_t variant);

struct picture_builder
{
	sample_collection collection;

	int16_t add(
		const char *name, int16_t width, int16_t height, int16_t ox, int16_t oy, int16_t variant, picture_painter paint)
	{
		return add_sample_picture(
			collection, name, width, height, ox, oy, [=](int16_t x, int16_t y) { return paint(x, y, variant); });
	}

	void add_sequence(const char *name, int16_t frames, int16_t width, int16_t height, picture_painter paint)
	{
		// Each frame becomes its own picture with its origin at the centre, 9 and 7 for an 18 by
		// 15 icon. The sequence keeps the indexes that add returns, in frame order.
		std::vector<int16_t> instances;
		for (int16_t frame = 0; frame < frames; ++frame)
			instances.push_back(add(name, width, height, int16_t(width / 2), int16_t(height / 2), frame, paint));
		collection.sequences.push_back({name, 0, 0x10000, 1, frames, {0, 0, 0}, instances});
	}
};

// Emblems: a shield whose charge changes with the frame.
uint8_t paint_emblem(int16_t x, int16_t y, int16_t frame)
{
	// Must equal the size given to add_sequence for the player icons.
	const int16_t width = 18, height = 15;
	const double dx = (x - (width - 1) / 2.0) / (width / 2.0), dy = y / double(height);
	// The shield narrows with the square of the depth: the limit is 1.0 in the top row and about
	// 0.48 in the bottom one, where dy is 14 / 15.
	const bool inside = std::abs(dx) < 1.0 - dy * dy * 0.6;
	if (!inside) return _ink_clear;
	if (std::abs(dx) > 0.85 - dy * dy * 0.6 || y == 0 || y == height - 1) return _ink_outline;
	const int cx = width / 2, cy = height / 2 - 1;
	const int r = std::abs(x - cx) + std::abs(y - cy);
	// Five designs repeat. From frame 5 on the first three look the same as before, while the
	// stripes shift by a pixel and the white diamond grows: radius 2 at frame 4, 3 at frame 9.
	switch (frame % 5)
	{
	case 0: return r <= 3 ? _ink_gold : _ink_red;
	case 1: return (x == cx || y == cy) ? _ink_white : _ink_red;
	case 2: return y < cy ? _ink_red_light : _ink_red_dark;
	case 3: return (x + y + frame) % 4 < 2 ? _ink_red : _ink_gold;
	default: return r <= 2 + frame / 5 ? _ink_white : _ink_red_dark;
	}
}

// The selected row's frame: a gold outline the size of a row.
uint8_t paint_selection(int16_t x, int16_t y, int16_t)
{
	// 195 and 20 are the last column and row of the 196 by 21 picture that add_sequence is asked
	// for; a new size must change both places.
	return (x == 0 || y == 0 || x == 195 || y == 20) ? _ink_gold : _ink_clear;
}

// Badges: a small gold star, coin, bar or ring.
uint8_t paint_badge(int16_t x, int16_t y, int16_t frame)
{
	// r measures in diamonds and d in circles from the centre of the 11 by 11 picture. The star
	// needs r: a core of radius 2 with four arms reaching 5.
	const int r = std::abs(x - 5) + std::abs(y - 5);
	const double d = std::hypot(x - 5, y - 5);
	switch (frame)
	{
	case 0: return (r <= 5 && (x == 5 || y == 5 || r <= 2)) ? _ink_gold : _ink_clear;
	case 1: return d <= 4.5 ? (d > 3.5 ? _ink_outline : _ink_gold) : _ink_clear;
	case 2: return (y >= 3 && y <= 7) ? _ink_white : _ink_clear;
	default: return (d <= 5 && d >= 3) ? _ink_green : _ink_clear;
	}
}

// Status icons: frame 0 a grey question (no id), frame 1 a green light.
uint8_t paint_status(int16_t x, int16_t y, int16_t frame)
{
	const double d = std::hypot(x - 4, y - 4);
	if (d > 4) return _ink_clear;
	if (d > 3) return _ink_outline;
	return frame == 0 ? _ink_grey : _ink_green;
}

// Paints nothing. Its sequence holds number 3 so that the status icons come out as number 4.
uint8_t paint_filler(int16_t, int16_t, int16_t)
{
	return _ink_clear;
}

sample_collection make_player_pictures(void)
{
	picture_builder pictures;
	sample_collection &collection = pictures.collection;
	collection.colors.color_count = NUMBER_OF_INKS;
	std::memcpy(collection.colors.colors, ink_colors, sizeof(ink_colors));
	hue_change player = {};
	std::strncpy(player.name, "player color", sizeof(player.name) - 1);
	// Red lies on both sides of hue zero, so the range starts above its end and wraps round. The
	// saturation floor keeps out inks with next to no colour, such as white.
	player.hue_start = 64000;
	player.hue_end = 3000;
	player.minimum_saturation = 8192;
	player.flags = _hue_change_uses_primary_color_flag;
	// Comes after the inks are copied, because it works from the collection's colours, and before
	// push_back, which stores a copy of player.
	build_hue_change_color_mask(&collection.colors, &player);
	collection.hue_changes.push_back(player);
	// Sequences are numbered by the order of these calls, so moving or removing one renumbers
	// those after it.
	pictures.add_sequence("player icons", NUMBER_OF_SAMPLE_PLAYER_ICONS, 18, 15, paint_emblem); // 0
	pictures.add_sequence("selected row", 1, 196, 21, paint_selection); // 1
	pictures.add_sequence("badges", NUMBER_OF_SAMPLE_BADGES, 11, 11, paint_badge); // 2
	pictures.add_sequence("unused", 1, 2, 2, paint_filler); // 3
	pictures.add_sequence("status", 2, 9, 9, paint_status); // 4
	return collection;
}

// Key code n is named by string n.
const char key_names[] =
	"Esc\r\nF1\r\nF2\r\nF3\r\nF4\r\nF5\r\nF6\r\nF7\r\nF8\r\nF9\r\nF10\r\nF11\r\nF12\r\nPrint\r\nScroll Lock\r\n"
	"Pause\r\n`\r\n1\r\n2\r\n3\r\n4\r\n5\r\n6\r\n7\r\n8\r\n9\r\n0\r\n-\r\n=\r\nBackspace\r\nTab\r\n"
	"Q\r\nW\r\nE\r\nR\r\nT\r\nY\r\nU\r\nI\r\nO\r\nP\r\n[\r\n]\r\n\\\r\nCaps Lock\r\n"
	"A\r\nS\r\nD\r\nF\r\nG\r\nH\r\nJ\r\nK\r\nL\r\n;\r\n'\r\nReturn\r\nShift\r\n"
	"Z\r\nX\r\nC\r\nV\r\nB\r\nN\r\nM\r\n,\r\n.\r\n/\r\nControl\r\nWindows\r\nAlt\r\nSpace\r\n"
	"Up Arrow\r\nDown Arrow\r\nLeft Arrow\r\nRight Arrow\r\nInsert\r\nHome\r\nPage Up\r\nDelete\r\nEnd\r\n"
	"Page Down\r\nNum Lock\r\nKeypad /\r\nKeypad *\r\nKeypad -\r\nKeypad 0\r\nKeypad 1\r\nKeypad 2\r\n"
	"Keypad 3\r\nKeypad 4\r\nKeypad 5\r\nKeypad 6\r\nKeypad 7\r\nKeypad 8\r\nKeypad 9\r\nKeypad +\r\n"
	"Keypad .\r\nEnter\r\n";

// The masks 0x5F and 0x7B used below count these seven strings by position, so inserting one
// shifts what they select.
const char list_strings[] = "Hold the bridge\r\nAmbush at the ford\r\nthe burning village\r\nBarrow downs\r\n"
							"Siege of the keep\r\nCrossing the marsh\r\nNight raid\r\n";

// Feeds a made-up mouse click straight to a control's handler, without the event queue. character
// and key_code are NONE because no key is involved, and an item with no control is skipped.
void press_control(dialog_data *dialog, int16_t item, int16_t x, int16_t y)
{
	action_queue_entry event = {};
	event.character = event.key_code = int16_t(NONE);
	event.mouse_x = x;
	event.mouse_y = y;
	set_action_flag(&event, 34, true);
	control_event_data click = {&event};
	control_data *control = get_dialog_control(dialog, item);
	if (control) control->handler(_control_verb_click, dialog, item, &click);
}

void fill_player_lists(dialog_data *dialog)
{
	struct sample_player
	{
		int32_t id, captain;
		const char *name, *team;
		int16_t icon, badge;
		bool enabled;
		uint16_t flags;
		rgb_color primary, secondary;
	};
	// Covers different kinds of row: a player who is their own captain (11), a team mate (12), a
	// player without captain or team (13) and a disabled guest with id 0.
	const sample_player players[] = {
		{11, 11, "Ragnhild", "Crows", 0, 1, true, 0, {44000, 8000, 8000, 0}, {22000, 4000, 4000, 0}},
		{12, 11, "Osric", "Crows", 1, NONE, true, 0, {44000, 8000, 8000, 0}, {22000, 4000, 4000, 0}},
		{13, NONE, "Tamsin", "", 2, PLAYER_LIST_LAST_BADGE_FRAME, true, _new_player_draws_watermark_flag,
			{8000, 20000, 44000, 0}, {4000, 10000, 22000, 0}},
		{0, NONE, "Guest", "", 3, NONE, false, 0, {30000, 30000, 30000, 0}, {15000, 15000, 15000, 0}},
	};
	for (int16_t item = 1; item <= 3; ++item)
	{
		for (const sample_player &one : players)
		{
			new_player_data player =
				make_sample_list_player(one.id, one.captain, one.name, one.team, one.icon, one.badge);
			player.flags = one.flags;
			player.status = one.id == 11 ? 1 : 0;
			player.appearance.primary_color = one.primary;
			player.appearance.secondary_color = one.secondary;
			add_player_list_player(dialog, item, &player, one.id, 0, one.enabled);
		}
		// 12 is Osric's identifier, not a row, and is selected once the player is in the list.
		select_player_list_player(dialog, item, 12);
	}
}
} // namespace

std::vector<sample_dialog_resource> make_sample_list_dialog_resources(void)
{
	const tag list = four_cc("list"), strings = four_cc("slst"), button = four_cc("butt"), pass = four_cc("pass"),
			  popup = four_cc("popu");
	return {
		{SAMPLE_LIST_DIALOG, {40, 40, 200, 300},
			{{list, 1, 0x100 | 0x20 | 0x40, 0, {20, 20, 124, 200}, ""}, {button, 2, 0, 0, {128, 20, 152, 80}, "OK"}}},
		{SAMPLE_STRING_LIST_DIALOG, {40, 40, 200, 460},
			{{strings, 1, 0, 0, {20, 20, 140, 200}, ""}, {TAG_LIST_CONTROL_TYPE, 2, 0, 0, {20, 220, 140, 400}, ""}}},
		{SAMPLE_PLAYER_LIST_DIALOG, {20, 20, 250, 640},
			{{PLAYER_LIST_CONTROL_TYPE, 1, 0, 0, {16, 16, 140, 220}, ""},
				{PLAYER_LIST_BUDDY_CONTROL_TYPE, 2, 0, 0, {16, 226, 140, 430}, ""},
				{PLAYER_LIST_ORDER_CONTROL_TYPE, 3, 0, 0, {16, 436, 140, 610}, ""}}},
		{SAMPLE_POPUP_DIALOG, {40, 40, 250, 400},
			{{popup, 1, 0, 0, {20, 20, 40, 180}, ""}, {MAP_POPUP_CONTROL_TYPE, 2, 0, 0, {20, 200, 40, 340}, ""},
				{ICON_POPUP_CONTROL_TYPE, 3, 0, 0, {120, 20, 142, 60}, ""}}},
		{SAMPLE_KEYBINDING_DIALOG, {40, 40, 220, 320},
			{{KEYBINDING_CONTROL_TYPE, 1, 0, 0, {20, 20, 36, 200}, ""},
				{KEYBINDING_CONTROL_TYPE, 2, 0, 0, {44, 20, 60, 200}, ""},
				{pass, 3, 0, 0, {68, 20, 84, 200}, "hunter2"},
				{PLUGIN_LIST_CONTROL_TYPE, 4, 0, 0, {96, 20, 160, 200}, ""}}},
	};
}

std::vector<sample_tag> make_sample_list_dialog_tags(void)
{
	// Static because the returned tags point into these buffers and names. The vector itself is
	// new on each call, while the pictures are painted just once.
	static const std::vector<uint8_t> pictures = write_collection_tag_data(make_player_pictures());
	static const std::string picture_name = tag_to_string(PLAYER_LIST_COLLECTION_TAG);
	static const std::string key_list_name = tag_to_string(KEY_NAME_STRING_LIST_TAG);
	static const std::string strings_name = tag_to_string(SAMPLE_LIST_STRINGS_TAG);
	return {
		{COLLECTION_GROUP_TAG, picture_name.c_str(), pictures.data(), int32_t(pictures.size()), int16_t(NONE)},
		sample_text_tag(four_cc("stli"), key_list_name.c_str(), key_names),
		sample_text_tag(four_cc("stli"), strings_name.c_str(), list_strings),
	};
}

bool register_sample_list_control_types(void)
{
	// Stops at the first type that is refused, leaving the later ones unregistered, and returns
	// false.
	return add_dialog_control_type(TAG_LIST_CONTROL_TYPE, tag_list_control_handler) &&
		add_dialog_control_type(PLUGIN_LIST_CONTROL_TYPE, plugin_list_control_handler) &&
		add_dialog_control_type(PLAYER_LIST_CONTROL_TYPE, player_list_control_handler) &&
		add_dialog_control_type(PLAYER_LIST_BUDDY_CONTROL_TYPE, player_list_buddy_control_handler) &&
		add_dialog_control_type(PLAYER_LIST_ORDER_CONTROL_TYPE, player_list_order_control_handler) &&
		add_dialog_control_type(KEYBINDING_CONTROL_TYPE, keybinding_control_handler) &&
		add_dialog_control_type(MAP_POPUP_CONTROL_TYPE, map_popup_control_handler) &&
		add_dialog_control_type(ICON_POPUP_CONTROL_TYPE, icon_popup_control_handler);
}

new_player_data make_sample_list_player(
	int32_t player_id, int32_t captain_id, const char *name, const char *team_name, int16_t icon, int16_t badge)
{
	// Zeroing first matters to the strncpy calls: they copy at most one less than the field, so
	// the last byte stays zero and long names are cut but still terminated.
	new_player_data player = {};
	player.preferred_team_index = int16_t(NONE);
	player.captain_identifier = captain_id;
	player.player_identifier = player_id;
	player.appearance.icon_frame = icon;
	// The badge frame is carried in sort_order, with NONE for players without one.
	player.appearance.sort_order = badge;
	std::strncpy(player.appearance.name, name, sizeof(player.appearance.name) - 1);
	std::strncpy(player.appearance.team_name, team_name, sizeof(player.appearance.team_name) - 1);
	player.appearance.primary_color = {40000, 10000, 10000, 0};
	player.appearance.secondary_color = {20000, 5000, 5000, 0};
	return player;
}

void give_sample_list_dialog_state(dialog_data *dialog, tag id)
{
	if (id == SAMPLE_LIST_DIALOG)
	{
		const char *rows[] = {"Archers", "Axemen", "Bannermen", "Berserks", "Dwarves", "Fetches", "Ghols", "Ghosts",
			"Heron guards", "Journeymen", "Mauls", "Myrmidons", "Pathfinders", "Soulless", "Spiders", "Stygian knights",
			"Thralls", "Trow", "Warlocks", "Wights"};
		// Rows starting with G, here Ghols and Ghosts, are added disabled, so the list shows both
		// row styles.
		for (const char *row : rows) add_list_string(dialog, 1, row, row[0] != 'G');
		set_list_draw_proc(dialog, 1,
			[](bitmap_definition *destination, const rectangle2d *bounds, const rectangle2d *visible, const void *data,
				int16_t, int16_t font, uint16_t flags)
			{
				rgb_color color;
				// Colour 0 is for enabled rows and 6 for disabled ones, but a selected row
				// replaces either with 1 after its fill.
				get_dialog_color(&color, (flags & _list_row_enabled_flag) ? 0 : 6);
				if (flags & _list_row_selected_flag)
				{
					get_dialog_color(&color, 2);
					fill_rectangle(destination, &color, bounds, visible, 0x8000, get_dialog_transparency_table(0x8000));
					get_dialog_color(&color, 1);
				}
				if (font != NONE)
					draw_text(destination, nullptr, bounds, visible, font, int16_t(NONE), &color,
						static_cast<const char *>(data), 0, 0);
			});
		set_list_flag(dialog, 1, _list_takes_focus_flag, true);
		list_control_take_focus(dialog, 1);
		select_list_row(dialog, 1, 9);
		scroll_private_list_to_row(15, get_list_control_list(dialog, 1));
	}
	if (id == SAMPLE_STRING_LIST_DIALOG)
	{
		// 0x5F is 1011111 in binary: with one bit per string, bit 5 is clear and "Crossing the
		// marsh" is left out.
		fill_string_list_from_tag(dialog, 1, SAMPLE_LIST_STRINGS_TAG, 0x5F, true);
		select_string_list_value(dialog, 1, 3);
		fill_tag_list(dialog, 2, four_cc("stli"), nullptr, nullptr, true);
	}
	if (id == SAMPLE_PLAYER_LIST_DIALOG) fill_player_lists(dialog);
	if (id == SAMPLE_POPUP_DIALOG)
	{
		// 0x7B is 1111011 in binary, so bit 2, "the burning village", is left out.
		fill_popup_from_string_list_masked(dialog, 1, SAMPLE_LIST_STRINGS_TAG, 0x7B);
		set_popup_selection(dialog, 1, 3);
		const char *maps[] = {"The Great Devoid", "Forest Heart", "Shadow of the Mountain"};
		for (int32_t n = 0; n < 3; ++n)
		{
			map_popup_data map = {n, 100 + n, {}};
			std::strncpy(map.name, maps[n], sizeof(map.name) - 1);
			add_popup_item(dialog, 2, &map, sizeof(map));
		}
		set_popup_selection(dialog, 2, 1);
		// Needs the collection tag from make_sample_list_dialog_tags to be available by now.
		const int16_t pictures = load_dialog_collection(PLAYER_LIST_COLLECTION_TAG);
		set_icon_popup_shape(dialog, 3, pictures, 0, int16_t(NONE), 4);
		set_icon_popup_rows(dialog, 3, 4);
		const rgb_color colors[] = {{10000, 30000, 60000, 0}};
		set_icon_popup_icons(dialog, 3, colors, 1);
		// Both menus open, the pointer over an item of each.
		rectangle2d bounds;
		get_dialog_item_bounds(dialog, 1, &bounds);
		press_control(dialog, 1, int16_t(bounds.left + 10), int16_t(bounds.top + 4));
		get_dialog_item_bounds(dialog, 3, &bounds);
		press_control(dialog, 3, int16_t(bounds.left + 4), int16_t(bounds.top + 4));
		get_dialog_item_bounds(dialog, 3, &bounds);
		// The icon control is 22 high, so a point 25 below its top falls past the closed control
		// and into the menu that the last press opened.
		press_control(dialog, 3, int16_t(bounds.left + 30), int16_t(bounds.top + 25));
	}
	if (id == SAMPLE_KEYBINDING_DIALOG)
	{
		// By the key name table 45 is A and 72 is Up Arrow.
		set_keybinding_key_name(dialog, 1, 45);
		set_keybinding_key_name(dialog, 2, 72);
		fill_plugin_list(dialog, 4, nullptr, 0, _plugin_list_fill_unused);
	}
}
