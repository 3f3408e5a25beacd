#include "sample_front_end_data.h"

#include "sample_map.h"
#include "sample_movies.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/entry_point_list_control.h"
#include "engine/data/string_definitions.h"
#include "engine/graphics/shapes.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_file.h"
#include "engine/map/mesh_tag.h"

namespace
{
// The front end's resources by id, and the items its code sets up (the data
// side of the game shell, which the tools do not link: they draw nothing).
constexpr tag MAIN_MENU_DIALOG = four_cc("imm6");
// The menu the front end asks for at 800 x 600 and 1024 x 768. The game's
// surface is 640 x 416 whatever mode a player picks, so the three menus are
// one layout; without them a player who picked a larger mode would find no
// menu to come back to.
constexpr tag LARGER_MAIN_MENU_DIALOGS[] = {four_cc("imm8"), four_cc("imm1")};
constexpr tag PICTURE_DIALOG = four_cc("imdc");
constexpr tag START_PICTURE = four_cc("prsc");
constexpr tag END_PICTURE = four_cc("inee");
constexpr tag QUIT_DIALOG = four_cc("qudi");
constexpr tag QUIT_PICTURES = four_cc("ingp");
constexpr tag PROLOGUE_DIALOG = four_cc("prdi");
constexpr tag EPILOGUE_DIALOG = four_cc("epdi");
constexpr tag LEVEL_CHOOSER_DIALOG = four_cc("nega");
constexpr int16_t MENU_BACKGROUND_ITEM = 1;
enum : int16_t
{
	QUIT_ITEM = 1,
	RESUME_ITEM,
	RELOAD_ITEM,
	RESTART_ITEM,
	SAVE_ITEM,
	NETWORK_CREATOR_ITEM,
	LOAD_ITEM,
	NETWORK_JOINER_ITEM,
	QUIT_PICTURE_ITEM
};
// Entry points a single player may start on carry this bit in their user value.
constexpr int32_t SINGLE_PLAYER_ENTRY_POINT = 0x10000;
// Map flags of a network map: bit n allows netgame type n; these two allow
// unit trading and veterans.
constexpr uint32_t LEVEL_NET_GAME_TYPES = 0x7, MAP_ALLOWS_UNIT_TRADING_FLAG = 0x20000,
				   MAP_ALLOWS_VETERANS_FLAG = 0x40000;
constexpr int16_t PLATFORM_SCREEN_WIDTH_SAMPLE = 640, PLATFORM_SCREEN_HEIGHT_SAMPLE = 416;

} // namespace

color_table front_end_palette(void)
{
	color_table colors = {};
	colors.color_count = MAXIMUM_COLORS_PER_TABLE;
	for (int i = 0; i < 64; ++i)
	{
		double t = i / 63.0;
		colors.colors[SKY + i] = {
			uint16_t(4000 + 22000 * t), uint16_t(6000 + 30000 * t), uint16_t(16000 + 44000 * t), 0};
		colors.colors[EARTH + i] = {
			uint16_t(9000 + 30000 * t), uint16_t(7000 + 24000 * t), uint16_t(4000 + 12000 * t), 0};
		colors.colors[GOLD + i] = {
			uint16_t(20000 + 45000 * t), uint16_t(14000 + 42000 * t), uint16_t(3000 + 30000 * t), 0};
		colors.colors[GREY + i] = {uint16_t(65535 * t), uint16_t(65535 * t), uint16_t(65535 * t), 0};
	}
	return colors;
}

uint8_t ramp(uint8_t base, double t)
{
	if (t < 0) t = 0;
	if (t > 1) t = 1;
	return uint8_t(base + int(t * 63));
}

namespace
{

// A landscape at dusk: sky, a line of hills, a river of gold light.
uint8_t paint_landscape(int16_t x, int16_t y, int16_t width, int16_t height, double hue)
{
	double hills = height * 0.62 + std::sin(x * 0.013 + hue) * height * 0.06 + std::sin(x * 0.041) * height * 0.02;
	if (y < hills)
	{
		double t = 1.0 - double(y) / hills;
		// A low sun.
		double dx = x - width * (0.3 + 0.4 * hue / 6.3), dy = y - hills * 0.85;
		if (dx * dx + dy * dy < 900) return ramp(GOLD, 1.0);
		return ramp(SKY, 0.15 + 0.7 * (1 - t));
	}
	double river = std::abs(x - width * 0.5 - (y - hills) * 0.8);
	if (river < 6 + (y - hills) * 0.3) return ramp(GOLD, 0.55 + 0.3 * double(y - hills) / (height - hills));
	return ramp(EARTH, 0.1 + 0.5 * double(y - hills) / (height - hills) + ((x * 7 + y * 13) % 11) / 80.0);
}

} // namespace

// A bevelled panel with a gold trim.
uint8_t paint_panel(int16_t x, int16_t y, int16_t width, int16_t height, uint8_t face)
{
	if (x < 2 || y < 2 || x >= width - 2 || y >= height - 2) return ramp(GOLD, 0.8);
	if (x < 4 || y < 4) return ramp(GREY, 0.55);
	if (x >= width - 4 || y >= height - 4) return ramp(GREY, 0.1);
	return face;
}

namespace
{

int16_t add_picture(sample_collection &collection, const char *name, int16_t width, int16_t height,
	const sample_painter &paint, bool centred = false)
{
	return add_sample_picture(
		collection, name, width, height, centred ? int16_t(width / 2) : 0, centred ? int16_t(height / 2) : 0, paint);
}

void add_sequence(sample_collection &collection, const std::string &name, std::vector<int16_t> frames)
{
	int16_t count = int16_t(frames.size());
	collection.sequences.push_back({name, 0, 0x10000, 1, count, {0, 0, 0}, std::move(frames)});
}

// Button pictures: normal and pressed, their origin at the centre.
std::vector<int16_t> add_button(sample_collection &collection, const char *name, int16_t width, int16_t height)
{
	std::vector<int16_t> frames;
	for (int pressed = 0; pressed < 2; ++pressed)
		frames.push_back(add_picture(
			collection, name, width, height,
			[=](int16_t x, int16_t y)
			{ return paint_panel(x, y, width, height, ramp(SKY, pressed ? 0.15 : 0.3 + 0.1 * y / height)); },
			true));
	return frames;
}

// Whether the quit dialog's icon of that name covers (x, y) of its 36 x 24
// face: save an arrow down onto a shelf, load an arrow up from one, restart a
// ring, reload a ring around a dot.
bool quit_dialog_glyph_covers(const char *name, int16_t x, int16_t y)
{
	const double dx = x - 17.5, dy = y - 11.5, d = std::sqrt(dx * dx + dy * dy);
	const bool ring = d >= 5 && d < 7.5;
	if (std::strcmp(name, "save") == 0)
		return (x >= 16 && x <= 19 && y >= 5 && y <= 12) || (y >= 11 && y <= 17 && std::abs(dx) <= 17 - y) ||
			(y >= 18 && y <= 19 && x >= 9 && x <= 26);
	if (std::strcmp(name, "load") == 0)
		return (x >= 16 && x <= 19 && y >= 12 && y <= 19) || (y >= 7 && y <= 13 && std::abs(dx) <= y - 7) ||
			(y >= 4 && y <= 5 && x >= 9 && x <= 26);
	if (std::strcmp(name, "reload") == 0) return ring || d < 2.5;
	return ring;
}

// An icon button for the quit dialog: normal and pressed, its origin at the
// centre (the dialog centres it in the strip left of the label).
std::vector<int16_t> add_quit_dialog_icon(sample_collection &collection, const char *name)
{
	constexpr int16_t width = 36, height = 24;
	std::vector<int16_t> frames;
	for (int pressed = 0; pressed < 2; ++pressed)
		frames.push_back(add_picture(
			collection, name, width, height,
			[=](int16_t x, int16_t y)
			{
				const uint8_t face = ramp(SKY, pressed ? 0.15 : 0.3 + 0.1 * y / height);
				if (x >= 4 && y >= 4 && x < width - 4 && y < height - 4 && quit_dialog_glyph_covers(name, x, y))
					return ramp(GOLD, pressed ? 0.7 : 0.95);
				return paint_panel(x, y, width, height, face);
			},
			true));
	return frames;
}

sample_collection make_menu_collection(void)
{
	sample_collection collection;
	collection.colors = front_end_palette();
	static const char *const names[8] = {
		"new game", "continue", "network", "replay", "tutorial", "intro", "preferences", "quit"};
	for (const char *name : names) add_sequence(collection, name, add_button(collection, name, 200, 28));
	// 8: the live background's frame (the demo shows through); 9: the static one.
	add_sequence(collection, "live background",
		{add_picture(collection, "live", 4, 4, [](int16_t, int16_t) { return ramp(GREY, 0); })});
	add_sequence(collection, "static background",
		{add_picture(collection, "menu", PLATFORM_SCREEN_WIDTH_SAMPLE, PLATFORM_SCREEN_HEIGHT_SAMPLE,
			[](int16_t x, int16_t y)
			{ return paint_landscape(x, y, PLATFORM_SCREEN_WIDTH_SAMPLE, PLATFORM_SCREEN_HEIGHT_SAMPLE, 1.0); })});
	return collection;
}

sample_collection make_full_picture_collection(const char *name, double hue, uint8_t tint)
{
	sample_collection collection;
	collection.colors = front_end_palette();
	add_sequence(collection, name,
		{add_picture(collection, name, PLATFORM_SCREEN_WIDTH_SAMPLE, PLATFORM_SCREEN_HEIGHT_SAMPLE,
			[=](int16_t x, int16_t y)
			{
				// A framed title plate over the landscape.
				int16_t w = PLATFORM_SCREEN_WIDTH_SAMPLE, h = PLATFORM_SCREEN_HEIGHT_SAMPLE;
				if (x > w / 4 && x < 3 * w / 4 && y > h / 6 && y < h / 3)
					return paint_panel(int16_t(x - w / 4), int16_t(y - h / 6), int16_t(w / 2), int16_t(h / 6), tint);
				return paint_landscape(x, y, w, h, hue);
			})});
	return collection;
}

sample_collection make_quit_collection(void)
{
	sample_collection collection;
	collection.colors = front_end_palette();
	add_sequence(collection, "background",
		{add_picture(collection, "quit panel", 300, 200,
			[](int16_t x, int16_t y)
			{ return paint_panel(x, y, 300, 200, ramp(SKY, 0.12 + ((x + y) % 9) / 200.0)); })});
	for (const char *name : {"single player emblem", "network emblem"})
		add_sequence(collection, name,
			{add_picture(collection, name, 48, 48,
				[](int16_t x, int16_t y)
				{
					double dx = x - 23.5, dy = y - 23.5;
					double d = std::sqrt(dx * dx + dy * dy);
					return d < 20 ? ramp(GOLD, 1.0 - d / 30) : ramp(SKY, 0.12);
				})});
	// The four small buttons show an icon in the strip left of their label.
	for (const char *name : {"save", "restart", "load", "reload"})
		add_sequence(collection, name, add_quit_dialog_icon(collection, name));
	return collection;
}

// The lobby's rooms: 0 one icon per room, 1 the count boxes' backgrounds,
// the closed popup's mark and the two kind badges, 2 the highlight.
sample_collection make_room_collection(void)
{
	sample_collection collection;
	collection.colors = front_end_palette();
	constexpr int16_t width = 120, height = 36;
	std::vector<int16_t> icons;
	for (int room = 0; room < 16; ++room)
		icons.push_back(add_picture(collection, "room", width, height,
			[=](int16_t x, int16_t y)
			{
				return paint_panel(
					x, y, width, height, ramp(room % 2 ? EARTH : SKY, 0.25 + 0.04 * (room % 8) + 0.1 * y / height));
			}));
	add_sequence(collection, "rooms", icons);
	std::vector<int16_t> parts;
	for (uint8_t base : {GOLD, SKY})
		parts.push_back(
			add_picture(collection, "count box", 12, 12, [=](int16_t, int16_t) { return ramp(base, 0.7); }));
	parts.push_back(add_picture(collection, "closed mark", 8, 8,
		[](int16_t x, int16_t y) { return x >= y && x < 8 - y ? ramp(GREY, 1) : ramp(GREY, 0.2); }));
	parts.push_back(add_picture(collection, "kind 1", 10, 10, [](int16_t, int16_t) { return ramp(GOLD, 1); }));
	parts.push_back(add_picture(collection, "kind 2", 10, 10, [](int16_t, int16_t) { return ramp(EARTH, 1); }));
	add_sequence(collection, "parts", parts);
	add_sequence(collection, "highlight",
		{add_picture(collection, "highlight", width, height,
			[=](int16_t x, int16_t y) { return paint_panel(x, y, width, height, ramp(GOLD, 0.5)); })});
	return collection;
}

// An order's icons: sequence 0, one small shield per frame, each of its own
// hue; the two collections differ by their base colour.
sample_collection make_order_icon_collection(uint8_t base)
{
	sample_collection collection;
	collection.colors = front_end_palette();
	constexpr int16_t size = 14;
	std::vector<int16_t> icons;
	for (int frame = 0; frame < 4; ++frame)
		icons.push_back(add_picture(collection, "order icon", size, size,
			[=](int16_t x, int16_t y)
			{
				// A shield: narrowing towards the bottom, with a band for the frame.
				const int16_t inset = int16_t(y > size / 2 ? (y - size / 2) : 0);
				if (x < inset || x >= size - inset) return uint8_t(0);
				return y == 3 + 2 * frame ? ramp(GOLD, 1.0) : ramp(base, 0.5 + 0.1 * frame);
			}));
	add_sequence(collection, "icons", icons);
	return collection;
}

// The prologue: 0 the pages' background, 1 unused, 2 the pages (named by
// their times), 3 the text colours (pixel 0 the name, 1 the text), 4 the title.
sample_collection make_prologue_collection(void)
{
	sample_collection collection;
	collection.colors = front_end_palette();
	const int16_t w = PLATFORM_SCREEN_WIDTH_SAMPLE, h = PLATFORM_SCREEN_HEIGHT_SAMPLE;
	add_sequence(collection, "pages background",
		{add_picture(collection, "parchment", w, h,
			[](int16_t x, int16_t y) { return ramp(GOLD, 0.55 + ((x * 3 + y * 5) % 13) / 120.0); })});
	add_sequence(collection, "unused", {add_picture(collection, "unused", 2, 2, [](int16_t, int16_t) { return 0; })});
	std::vector<int16_t> pages;
	for (int page = 0; page < 3; ++page)
		pages.push_back(add_picture(collection, "page", 320, 200,
			[=](int16_t x, int16_t y) { return paint_landscape(x, y, 320, 200, 1.5 + page * 1.7); }));
	add_sequence(collection, SAMPLE_PROLOGUE_PAGE_TIMES, pages);
	add_sequence(collection, "text colours",
		{add_picture(
			collection, "colours", 2, 1, [](int16_t x, int16_t) { return x == 0 ? ramp(GOLD, 1) : ramp(GREY, 1); })});
	add_sequence(collection, "title",
		{add_picture(
			collection, "title", w, h, [=](int16_t x, int16_t y) { return paint_landscape(x, y, w, h, 4.2); })});
	return collection;
}

// The epilogue: 0 the victory picture, 1 the defeat picture, 2 the report colours.
sample_collection make_epilogue_collection(void)
{
	sample_collection collection;
	collection.colors = front_end_palette();
	const int16_t w = PLATFORM_SCREEN_WIDTH_SAMPLE, h = PLATFORM_SCREEN_HEIGHT_SAMPLE;
	add_sequence(collection, "victory",
		{add_picture(
			collection, "victory", w, h, [=](int16_t x, int16_t y) { return paint_landscape(x, y, w, h, 0.4); })});
	add_sequence(collection, "defeat",
		{add_picture(collection, "defeat", w, h,
			[=](int16_t x, int16_t y)
			{ return uint8_t(paint_landscape(x, y, w, h, 5.5) & 0xE0 ? EARTH + 8 : SKY + 4); })});
	add_sequence(collection, "report colours",
		{add_picture(collection, "colours", 3, 1, [](int16_t x, int16_t) { return ramp(GOLD, 0.6 + 0.2 * x); })});
	return collection;
}

const char level_strings[] = "The Ford at Scarwick\r\nHold the ford until the dark's raiders break.\r\n";
const char level_prologue_text[] =
	"The raiders of the dark came down the valley at dusk, three hundred strong, with the rain at their backs "
	"and the river before them.\r\n\r\n"
	"Only the old ford at Scarwick will carry them across before the water rises. The miller's sons have "
	"felled the alders on the near bank; the archers of the light stand on the hill above the mill.\r\n\r\n"
	"Hold the ford until they break. Keep a few men back: the second wave comes from the north, and the "
	"valley remembers those who stood here before you.";

constexpr tag PROLOGUE_COLLECTION_ID = four_cc("l1pr");
constexpr tag EPILOGUE_COLLECTION_ID = four_cc("l1ep");
constexpr tag LEVEL_TEXT_ID = four_cc("l1tx");
constexpr tag LEVEL_STRINGS_ID = four_cc("l1st");
// The hints the game information dialog pages through.
constexpr tag LEVEL_HINTS_ID = four_cc("l1hn");
const char level_hints[] = "The raiders cross where the water is shallow: watch the ford's banks.\r\n"
						   "Archers on the hill reach the whole ford.\r\n"
						   "Keep a few men back; the second wave comes from the north.\r\n";

// The tutorial's name and what its prologue tells the player to do.
constexpr tag TUTORIAL_TEXT_ID = four_cc("vttx");
constexpr tag TUTORIAL_STRINGS_ID = four_cc("vtst");
const char tutorial_strings[] = "Tutorial\r\nLearn to find and move your warriors.\r\n";
const char tutorial_prologue_text[] =
	"The overhead map in the corner shows the whole valley. Press Tab to close it, and Tab again to open it: "
	"the lesson waits for it.\r\n\r\n"
	"Click the map where the green marks are: your warriors stand there, and the view goes to them.\r\n\r\n"
	"Drag a band over the warriors to choose them, then click open ground: they march there, "
	"and the lesson is learnt.";
}

std::vector<sample_dialog_resource> make_sample_front_end_dialog_resources(void)
{
	const tag button = four_cc("butt"), text = four_cc("stat"), picture = four_cc("bitm"), list = four_cc("list");
	const int16_t w = PLATFORM_SCREEN_WIDTH_SAMPLE, h = PLATFORM_SCREEN_HEIGHT_SAMPLE;
	std::vector<sample_dialog_control> menu = {{picture, MENU_BACKGROUND_ITEM, 0, 0, {0, 0, h, w}, ""}};
	// In the menu's order down the screen: New Game, Continue, Network, Replay,
	// Tutorial, Intro, Preferences, Quit.
	const struct
	{
		int16_t item;
		const char *label;
	} buttons[8] = {{2, "New Game"}, {4, "Continue"}, {3, "Network Game"}, {5, "Replays"}, {6, "Tutorial"},
		{7, "Intro"}, {8, "Preferences"}, {9, "Quit"}};
	for (int16_t i = 0; i < 8; ++i)
	{
		int16_t top = int16_t(96 + i * 36);
		menu.push_back({button, buttons[i].item, 0, 0, {top, 220, int16_t(top + 28), 420}, buttons[i].label});
	}
	return {
		{MAIN_MENU_DIALOG, {0, 0, h, w}, menu},
		{PICTURE_DIALOG, {0, 0, h, w}, {{picture, 1, 0, 0, {0, 0, h, w}, ""}}},
		{QUIT_DIALOG, {0, 0, 200, 300},
			{{button, QUIT_ITEM, 0, 0, {150, 20, 174, 140}, "Quit"},
				{button, RESUME_ITEM, 0, 0, {150, 160, 174, 280}, "Resume"},
				{button, RELOAD_ITEM, 0, 0, {70, 20, 94, 140}, "Reload"},
				{button, RESTART_ITEM, 0, 0, {70, 160, 94, 280}, "Restart"},
				{button, SAVE_ITEM, 0, 0, {110, 20, 134, 140}, "Save"},
				{button, NETWORK_CREATOR_ITEM, 0, 0, {110, 160, 134, 280}, "End Game"},
				{button, LOAD_ITEM, 0, 0, {110, 160, 134, 280}, "Load"},
				{button, NETWORK_JOINER_ITEM, 0, 0, {110, 160, 134, 280}, "Leave"},
				{picture, QUIT_PICTURE_ITEM, 0, 0, {12, 126, 60, 174}, ""}}},
		// The prologue: the level's name over the page on the left and the
		// story rolling up beside it.
		{PROLOGUE_DIALOG, {0, 0, h, w},
			{{picture, 2, 0, 0, {0, 0, 8, 8}, ""}, {picture, 5, 0, 0, {130, 20, 330, 340}, ""},
				{text, 4, 0, 0, {40, 40, 100, 600}, ""}, {four_cc("prol"), 3, 0, 0, {110, 360, 370, 620}, ""},
				{picture, 6, 0, 0, {0, 0, h, w}, ""}, {picture, 1, 0, 0, {0, 0, h, w}, ""}}},
		// The epilogue: the buttons under the game's report.
		{EPILOGUE_DIALOG, {0, 0, h, w},
			{{button, 2, 0, 0, {360, 420, 388, 620}, "Continue"}, {button, 3, 0, 0, {360, 20, 388, 220}, "Reload"},
				{button, 4, 0, 0, {360, 220, 388, 420}, "Retry"}, {button, 5, 0, 0, {360, 420, 388, 620}, "Main Menu"},
				{button, 6, 0, 0, {320, 420, 348, 620}, "Other Path"},
				{four_cc("repo"), 7, 0, 0, {20, 20, 340, 620}, ""}, {picture, 1, 0, 0, {0, 0, h, w}, ""}}},
		// The replay picker: View, Cancel, the replays, the game picture and
		// the players of the one selected, Save, Delete, View Last, Rename.
		// A button's picture is chosen by its width: the bottom row's are the
		// widest pictures, the column's the middle ones, so none overlaps.
		{four_cc("serd"), {0, 0, 320, 480},
			{{button, 1, 0, 0, {280, 20, 304, 144}, "View"}, {button, 2, 0, 0, {280, 336, 304, 460}, "Cancel"},
				{four_cc("lstg"), 3, 0, 0, {20, 20, 260, 220}, ""}, {four_cc("game"), 5, 0, 0, {20, 240, 136, 460}, ""},
				{four_cc("plli"), 6, 0, 0, {140, 240, 192, 460}, ""}, {button, 7, 0, 0, {200, 240, 224, 330}, "Save"},
				{button, 8, 0, 0, {200, 370, 224, 460}, "Delete"}, {button, 9, 0, 0, {280, 152, 304, 276}, "View Last"},
				{button, 13, 0, 0, {236, 240, 260, 330}, "Rename"}}},
		// The saved-game picker: Open, Cancel, the saved games, the snapshot, Delete.
		{four_cc("opsg"), {0, 0, 260, 420},
			{{button, 1, 0, 0, {220, 20, 244, 120}, "Open"}, {button, 2, 0, 0, {220, 300, 244, 400}, "Cancel"},
				{four_cc("lstg"), 4, 0, 0, {20, 20, 200, 220}, ""}, {four_cc("snap"), 5, 0, 0, {20, 240, 140, 400}, ""},
				{button, 6, 0, 0, {160, 240, 184, 400}, "Delete"}}},
		// The save dialog: Save, Cancel, the name, the saved games, the snapshot.
		{four_cc("sagd"), {0, 0, 260, 420},
			{{button, 1, 0, 0, {220, 20, 244, 120}, "Save"}, {button, 2, 0, 0, {220, 300, 244, 400}, "Cancel"},
				{four_cc("edit"), 3, 0, 0, {20, 20, 40, 220}, ""}, {four_cc("lstg"), 4, 0, 0, {50, 20, 200, 220}, ""},
				{four_cc("snap"), 6, 0, 0, {20, 240, 140, 400}, ""}}},
		// The tag dialogs: name or rename, pick, and the two questions.
		{four_cc("stpt"), {0, 0, 240, 300},
			{{button, 1, 0, 0, {200, 20, 224, 140}, "OK"}, {button, 2, 0, 0, {200, 160, 224, 280}, "Cancel"},
				{four_cc("edit"), 3, 0, 0, {40, 20, 60, 280}, ""}, {four_cc("lstg"), 4, 0, 0, {70, 20, 190, 280}, ""},
				{text, 5, 0, 0, {12, 20, 32, 280}, ""}}},
		{four_cc("stgt"), {0, 0, 240, 300},
			{{button, 1, 0, 0, {200, 20, 224, 140}, "OK"}, {button, 2, 0, 0, {200, 160, 224, 280}, "Cancel"},
				{text, 3, 0, 0, {12, 20, 32, 280}, ""}, {four_cc("lstg"), 4, 0, 0, {40, 20, 190, 280}, ""}}},
		{four_cc("suyw"), {0, 0, 120, 360},
			{{button, 1, 0, 0, {80, 40, 104, 160}, "Yes"}, {button, 2, 0, 0, {80, 200, 104, 320}, "No"},
				{text, 3, 0, 0, {16, 20, 64, 340}, ""}}},
		{four_cc("su01"), {0, 0, 120, 360},
			{{button, 1, 0, 0, {80, 40, 104, 160}, "Yes"}, {button, 2, 0, 0, {80, 200, 104, 320}, "No"},
				{text, 3, 0, 0, {16, 20, 64, 340}, ""}}},
		// The lobby: the log-in (the lobby's part of the network set-up), the
		// connect text and alerts, the lobby screen, the game password and the
		// join-failed notice.
		// The network set-up: the lobby, a transport or the arena program
		// (shown only while one is configured; the lobby's log-in is its
		// lobby half), the player's name and team, coat and colours.
		{four_cc("psen"), {0, 0, 300, 360},
			{{text, 15, 0, 0, {12, 20, 32, 340}, "Log in to the lobby"},
				{four_cc("radi"), 8, 0, 0, {40, 20, 58, 140}, "Lobby"},
				{four_cc("radi"), 9, 0, 0, {40, 150, 58, 265}, "Local network"},
				{four_cc("radi"), 10, 0, 0, {40, 270, 58, 340}, "Arena"}, {text, 18, 0, 0, {70, 20, 88, 110}, "Name"},
				{four_cc("edit"), 13, 0, 0, {68, 120, 88, 340}, ""}, {text, 19, 0, 0, {100, 20, 118, 110}, "Password"},
				{four_cc("pass"), 14, 0, 0, {98, 120, 118, 340}, ""},
				{four_cc("chek"), 11, 0, 0, {130, 120, 148, 340}, "Remember password"},
				{text, 17, 0, 0, {66, 20, 84, 340}, "Transports"}, {list, 12, 0, 0, {86, 20, 148, 340}, ""},
				{text, 25, 0, 0, {154, 20, 172, 110}, "Player, team"},
				{four_cc("edit"), 3, 0, 0, {152, 120, 172, 225}, ""},
				{four_cc("edit"), 4, 0, 0, {152, 235, 172, 340}, ""},
				{text, 24, 0, 0, {182, 20, 200, 110}, "Coat, colours"},
				{four_cc("ipop"), 5, 0, 0, {180, 120, 202, 160}, ""},
				{four_cc("colr"), 6, 0, 0, {180, 180, 244, 244}, ""},
				{four_cc("colr"), 7, 0, 0, {180, 260, 244, 324}, ""}, {button, 1, 0, 0, {260, 40, 284, 160}, "Log In"},
				{button, 2, 0, 0, {260, 200, 284, 320}, "Cancel"}}},
		// Join a game found on the local network or at an address, or create one.
		{four_cc("gcen"), {0, 0, 260, 400},
			{{four_cc("radi"), 17, 0, 0, {12, 20, 30, 190}, "Join"},
				{four_cc("radi"), 18, 0, 0, {12, 200, 30, 380}, "Create"},
				{text, 9, 0, 0, {40, 20, 58, 380}, "Games found"}, {list, 4, 0, 0, {60, 20, 150, 380}, ""},
				{four_cc("chek"), 16, 0, 0, {160, 20, 178, 200}, "Join by address"},
				{four_cc("edit"), 8, 0, 0, {158, 210, 178, 380}, ""}, {text, 5, 0, 0, {42, 20, 60, 120}, "Game name"},
				{four_cc("edit"), 3, 0, 0, {40, 130, 60, 380}, ""}, {text, 6, 0, 0, {72, 20, 90, 120}, "Password"},
				{four_cc("pass"), 7, 0, 0, {70, 130, 90, 380}, ""}, {text, 12, 0, 0, {102, 20, 120, 120}, "Port"},
				{four_cc("edit"), 11, 0, 0, {100, 130, 120, 250}, ""},
				{text, 13, 0, 0, {130, 20, 148, 380}, "Other players join this machine."},
				{button, 1, 0, 0, {220, 40, 244, 180}, "OK"}, {button, 2, 0, 0, {220, 220, 244, 360}, "Cancel"}}},
		// Configure the game: its summary, the players, the chat and the buttons.
		{four_cc("ne#1"), {0, 0, 360, 560},
			{{text, 2, 0, 0, {10, 20, 30, 540}, ""}, {four_cc("plli"), 6, 0, 0, {36, 20, 200, 260}, ""},
				{four_cc("chat"), 8, 0, 0, {36, 270, 250, 540}, ""},
				{four_cc("edit"), 9, 0, 0, {258, 270, 278, 460}, ""}, {button, 10, 0, 0, {256, 470, 280, 540}, "Send"},
				{button, 11, 0, 0, {206, 20, 228, 136}, "Join Team"},
				{button, 15, 0, 0, {206, 144, 228, 260}, "Lock Team"},
				{button, 14, 0, 0, {234, 20, 256, 136}, "Remove"}, {button, 12, 0, 0, {234, 144, 256, 260}, "Drop"},
				{button, 16, 0, 0, {262, 20, 284, 136}, "Ready"}, {button, 13, 0, 0, {262, 144, 284, 260}, "Accepting"},
				{button, 3, 0, 0, {320, 20, 344, 170}, "Parameters"}, {button, 5, 0, 0, {320, 200, 344, 350}, "Start"},
				{button, 4, 0, 0, {320, 390, 344, 540}, "Leave"}}},
		// The game's parameters: name and password, the map with its picture,
		// scoring and difficulty, the time limits, players and teams, the
		// option switches and the plug-ins.
		{four_cc("nepd"), {0, 0, 400, 600},
			{{text, 4, 0, 0, {12, 20, 30, 110}, "Game name"}, {four_cc("edit"), 5, 0, 0, {10, 110, 30, 290}, ""},
				{text, 6, 0, 0, {38, 20, 56, 110}, "Password"}, {four_cc("pass"), 7, 0, 0, {36, 110, 56, 290}, ""},
				{four_cc("lstm"), 14, 0, 0, {66, 20, 226, 290}, ""},
				{four_cc("game"), 3, 0, 0, {10, 310, 150, 580}, ""},
				{four_cc("slst"), 16, 0, 0, {160, 310, 280, 450}, ""},
				{four_cc("slst"), 18, 0, 0, {160, 460, 250, 580}, ""},
				{text, 15, 0, 0, {238, 20, 256, 130}, "Time limit"},
				{four_cc("numb"), 11, 0, 0, {236, 140, 256, 290}, ""},
				{four_cc("chek"), 27, 0, 0, {262, 20, 280, 130}, "Placement"},
				{four_cc("numb"), 28, 0, 0, {260, 140, 280, 290}, ""}, {text, 29, 0, 0, {288, 20, 306, 130}, "Players"},
				{four_cc("numb"), 30, 0, 0, {286, 140, 306, 290}, ""},
				{four_cc("chek"), 8, 0, 0, {312, 20, 330, 130}, "Teams"},
				{four_cc("chek"), 24, 0, 0, {312, 140, 330, 230}, "Fixed"},
				{four_cc("numb"), 25, 0, 0, {310, 230, 330, 290}, ""},
				{text, 10, 0, 0, {336, 140, 354, 290}, "teams of the map's"},
				{four_cc("chek"), 20, 0, 0, {290, 310, 308, 450}, "Unit trading"},
				{four_cc("chek"), 21, 0, 0, {290, 460, 308, 580}, "Veterans"},
				{four_cc("chek"), 22, 0, 0, {312, 310, 330, 450}, "Two computer sides"},
				{four_cc("chek"), 31, 0, 0, {312, 460, 330, 580}, "No alliances"},
				{four_cc("chek"), 32, 0, 0, {334, 310, 352, 450}, "Hidden enemies"},
				{four_cc("chek"), 33, 0, 0, {334, 460, 352, 580}, "Host watches"},
				{four_cc("chek"), 35, 0, 0, {256, 460, 274, 580}, "Units return"},
				{button, 34, 0, 0, {362, 20, 386, 170}, "Plug-ins"}, {button, 1, 0, 0, {362, 300, 386, 430}, "OK"},
				{button, 2, 0, 0, {362, 450, 386, 580}, "Cancel"}}},
		// The plug-ins a game uses: those left out, those used, a preview.
		{four_cc("chpl"), {0, 0, 300, 520},
			{{four_cc("lstp"), 4, 0, 0, {20, 20, 220, 200}, ""}, {four_cc("lstp"), 5, 0, 0, {20, 320, 220, 500}, ""},
				{button, 8, 0, 0, {60, 210, 84, 310}, "Add"}, {button, 9, 0, 0, {100, 210, 124, 310}, "Remove"},
				{picture, 7, 0, 0, {140, 210, 220, 310}, ""}, {button, 1, 0, 0, {260, 60, 284, 200}, "OK"},
				{button, 2, 0, 0, {260, 320, 284, 460}, "Cancel"}}},
		// After a network game: the players, the chat, save, play again, leave.
		{four_cc("endi"), {0, 0, 360, 560},
			{{text, 1, 0, 0, {10, 20, 30, 540}, ""}, {four_cc("plli"), 6, 0, 0, {36, 20, 250, 260}, ""},
				{four_cc("chat"), 8, 0, 0, {36, 270, 250, 540}, ""},
				{four_cc("edit"), 9, 0, 0, {258, 270, 278, 460}, ""}, {button, 10, 0, 0, {256, 470, 280, 540}, "Send"},
				{button, 3, 0, 0, {320, 20, 344, 170}, "Save Replay"},
				{button, 5, 0, 0, {320, 200, 344, 350}, "Play Again"},
				{button, 4, 0, 0, {320, 390, 344, 540}, "Leave"}}},
		{four_cc("medi"), {0, 0, h, w},
			{{four_cc("room"), 2, 0, 0, {8, 10, 44, 130}, ""}, {four_cc("tabc"), 14, 0, 0, {52, 10, 72, 250}, ""},
				{four_cc("plli"), 3, 0, 0, {74, 10, 300, 250}, ""}, {button, 10, 0, 0, {306, 10, 328, 68}, "Mute"},
				{button, 11, 0, 0, {306, 70, 328, 128}, "Info"}, {button, 12, 0, 0, {306, 130, 328, 188}, "Find"},
				{button, 13, 0, 0, {306, 190, 328, 250}, "Buddy"}, {four_cc("tabc"), 15, 0, 0, {8, 260, 28, 630}, ""},
				{four_cc("gaml"), 4, 0, 0, {30, 260, 176, 630}, ""}, {button, 7, 0, 0, {182, 260, 206, 440}, "Create"},
				{button, 8, 0, 0, {182, 450, 206, 630}, "Join"}, {four_cc("chat"), 5, 0, 0, {212, 260, 350, 630}, ""},
				{four_cc("edit"), 9, 0, 0, {356, 260, 378, 540}, ""}, {button, 16, 0, 0, {356, 550, 378, 630}, "Send"},
				{button, 17, 0, 0, {386, 260, 410, 420}, "Search Options"},
				{button, 6, 0, 0, {386, 530, 410, 630}, "Leave"}}},
		{four_cc("gapd"), {0, 0, 140, 300},
			{{text, 3, 0, 0, {12, 20, 32, 280}, "Password"}, {four_cc("pass"), 4, 0, 0, {44, 20, 64, 280}, ""},
				{button, 1, 0, 0, {100, 20, 124, 140}, "OK"}, {button, 2, 0, 0, {100, 160, 124, 280}, "Cancel"}}},
		// The player search: the name, Search, the results, Go and Cancel.
		{four_cc("fipl"), {0, 0, 300, 360},
			{{text, 4, 0, 0, {12, 20, 30, 340}, "Find a player"}, {four_cc("edit"), 5, 0, 0, {36, 20, 56, 240}, ""},
				{button, 6, 0, 0, {34, 250, 58, 340}, "Search"}, {four_cc("slst"), 3, 0, 0, {66, 20, 250, 340}, ""},
				{button, 1, 0, 0, {262, 20, 286, 140}, "Go"}, {button, 2, 0, 0, {262, 220, 286, 340}, "Cancel"}}},
		// The player information: name, title and order; the four texts
		// with their labels; the scoring types, the category and the
		// statistics with their bars; the player's picture.
		{four_cc("stat"), {0, 0, 400, 560},
			{{text, 3, 0, 0, {12, 20, 30, 260}, ""}, {text, 4, 0, 0, {32, 20, 50, 260}, ""},
				{text, 5, 0, 0, {52, 20, 70, 260}, ""}, {text, 6, 0, 0, {80, 20, 98, 100}, "Home"},
				{four_cc("edit"), 7, 0, 0, {78, 100, 98, 260}, ""}, {text, 8, 0, 0, {104, 20, 122, 100}, "Motto"},
				{four_cc("edit"), 9, 0, 0, {102, 100, 122, 260}, ""}, {text, 10, 0, 0, {128, 20, 146, 100}, "Likes"},
				{four_cc("edit"), 11, 0, 0, {126, 100, 146, 260}, ""}, {text, 12, 0, 0, {152, 20, 170, 100}, "Notes"},
				{four_cc("edit"), 13, 0, 0, {150, 100, 170, 260}, ""},
				{four_cc("chek"), 14, 0, 0, {12, 280, 30, 500}, "Order games"},
				{four_cc("slst"), 15, 0, 0, {36, 280, 176, 500}, ""}, {text, 16, 0, 0, {190, 20, 208, 500}, ""},
				{text, 17, 0, 0, {216, 20, 234, 240}, ""}, {four_cc("sacc"), 18, 0, 0, {218, 250, 232, 500}, ""},
				{text, 19, 0, 0, {242, 20, 260, 240}, ""}, {four_cc("sacc"), 20, 0, 0, {244, 250, 258, 500}, ""},
				{text, 21, 0, 0, {268, 20, 286, 240}, ""}, {four_cc("sacc"), 22, 0, 0, {270, 250, 284, 500}, ""},
				{text, 23, 0, 0, {294, 20, 312, 240}, ""}, {four_cc("sacc"), 24, 0, 0, {296, 250, 310, 500}, ""},
				{text, 27, 0, 0, {322, 20, 340, 240}, ""}, {text, 28, 0, 0, {322, 250, 340, 500}, ""},
				{picture, 25, 0, 0, {12, 510, 48, 546}, ""}, {button, 1, 0, 0, {362, 40, 386, 200}, "OK"},
				{button, 2, 0, 0, {362, 360, 386, 520}, "Cancel"}}},
		// A web page the lobby offers: its text, Visit and Not Now.
		{four_cc("meud"), {0, 0, 120, 360},
			{{text, 1, 0, 0, {16, 20, 64, 340}, ""}, {button, 3, 0, 0, {80, 20, 104, 160}, "Visit"},
				{button, 2, 0, 0, {80, 200, 104, 340}, "Not Now"}}},
		// The update's question: fetch the newer game now, or not.
		{four_cc("woyl"), {0, 0, 140, 360},
			{{text, 3, 0, 0, {16, 20, 56, 340}, "A newer version of the game is out. Fetch it now?"},
				{button, 1, 0, 0, {100, 20, 124, 160}, "Update"}, {button, 2, 0, 0, {100, 200, 124, 340}, "Not Now"}}},
		{four_cc("jogf"), {0, 0, 200, 360},
			{{button, 1, 0, 0, {160, 120, 184, 240}, "OK"}, {text, 2, 0, 0, {16, 20, 36, 340}, ""},
				{text, 3, 0, 0, {40, 20, 60, 340}, ""}, {text, 4, 0, 0, {64, 20, 84, 340}, ""},
				{text, 5, 0, 0, {88, 20, 108, 340}, ""}, {text, 6, 0, 0, {112, 20, 132, 340}, ""}}},
		{LEVEL_CHOOSER_DIALOG, {0, 0, 260, 360},
			{{button, 1, 0, 0, {220, 20, 244, 160}, "Start"}, {button, 2, 0, 0, {220, 200, 244, 340}, "Cancel"},
				{four_cc("slst"), 3, 0, 0, {20, 20, 200, 200}, ""}, {picture, 4, 0, 0, {20, 220, 120, 340}, ""}}},
		// The game search preferences: the name, the map, the scoring type,
		// four three-state filters with their texts, Cancel and OK.
		{four_cc("gase"), {0, 0, 380, 560},
			{{text, 1, 0, 0, {12, 20, 30, 140}, "Game name"}, {four_cc("edit"), 2, 0, 0, {10, 150, 30, 540}, ""},
				{four_cc("chek"), 3, 0, 0, {40, 20, 58, 260}, "Map"},
				{four_cc("lstm"), 4, 0, 0, {62, 20, 230, 260}, ""},
				{four_cc("chek"), 5, 0, 0, {40, 280, 58, 540}, "Scoring"},
				{four_cc("slst"), 6, 0, 0, {62, 280, 230, 540}, ""}, {button, 7, 0, 0, {244, 20, 262, 40}, ""},
				{text, 8, 0, 0, {244, 48, 262, 270}, ""}, {button, 9, 0, 0, {244, 290, 262, 310}, ""},
				{text, 10, 0, 0, {244, 318, 262, 540}, ""}, {button, 11, 0, 0, {274, 20, 292, 40}, ""},
				{text, 12, 0, 0, {274, 48, 292, 270}, ""}, {button, 13, 0, 0, {274, 290, 292, 310}, ""},
				{text, 14, 0, 0, {274, 318, 292, 540}, ""}, {button, 15, 0, 0, {336, 300, 360, 440}, "Cancel"},
				{button, 16, 0, 0, {336, 120, 360, 260}, "OK"}}},
		// The room choice: the rooms, OK and Cancel.
		{four_cc("room"), {0, 0, 160, 300},
			{{text, 4, 0, 0, {12, 20, 30, 280}, "Choose a room"}, {four_cc("room"), 3, 0, 0, {40, 20, 76, 140}, ""},
				{button, 1, 0, 0, {120, 20, 144, 140}, "OK"}, {button, 2, 0, 0, {120, 160, 144, 280}, "Cancel"}}},
	};
}

const std::vector<sample_tag> &get_sample_front_end_tags(void)
{
	static std::vector<std::vector<uint8_t>> bytes;
	static std::vector<std::string> names;
	static std::vector<sample_tag> tags;
	if (!tags.empty()) return tags;
	const std::vector<sample_dialog_resource> resources = make_sample_front_end_dialog_resources();
	struct collection_entry
	{
		tag id;
		sample_collection collection;
	};
	std::vector<collection_entry> collections;
	collections.push_back({MAIN_MENU_DIALOG, make_menu_collection()});
	collections.push_back({START_PICTURE, make_full_picture_collection("start", 2.0, ramp(SKY, 0.2))});
	collections.push_back({END_PICTURE, make_full_picture_collection("end", 5.0, ramp(EARTH, 0.2))});
	collections.push_back({QUIT_PICTURES, make_quit_collection()});
	collections.push_back({four_cc("inrg"), make_room_collection()});
	// Reserve first: the tags point into these.
	const size_t larger_menus = std::size(LARGER_MAIN_MENU_DIALOGS);
	bytes.reserve(resources.size() + collections.size());
	names.reserve(resources.size() + collections.size() + 2 * larger_menus);
	for (const sample_dialog_resource &resource : resources)
	{
		bytes.push_back(write_dialog_resource_tag_data(resource.bounds, resource.controls));
		names.push_back(tag_to_string(resource.id));
		tags.push_back({DIALOG_RESOURCE_GROUP_TAG, names.back().c_str(), bytes.back().data(),
			int32_t(bytes.back().size()), int16_t(NONE)});
	}
	for (const collection_entry &entry : collections)
	{
		bytes.push_back(write_collection_tag_data(entry.collection));
		names.push_back(tag_to_string(entry.id));
		tags.push_back({COLLECTION_GROUP_TAG, names.back().c_str(), bytes.back().data(), int32_t(bytes.back().size()),
			int16_t(NONE)});
	}
	// The lobby's order icons, in two collections of the names the lobby looks for.
	static const std::vector<uint8_t> order_icons[2] = {write_collection_tag_data(make_order_icon_collection(SKY)),
		write_collection_tag_data(make_order_icon_collection(EARTH))};
	static const char *const order_icon_names[2] = {"internal order icons a", "internal order icons b"};
	for (int i = 0; i < 2; ++i)
		tags.push_back({COLLECTION_GROUP_TAG, order_icon_names[i], order_icons[i].data(),
			int32_t(order_icons[i].size()), int16_t(NONE)});
	// The larger modes' menus share the 640 x 416 menu's dialog and pictures.
	const size_t tag_count = tags.size();
	for (size_t i = 0; i < tag_count; ++i)
	{
		if (std::string(tag_to_string(MAIN_MENU_DIALOG)) != tags[i].name) continue;
		for (tag id : LARGER_MAIN_MENU_DIALOGS)
		{
			names.push_back(tag_to_string(id));
			tags.push_back({tags[i].group_tag, names.back().c_str(), tags[i].data, tags[i].size, int16_t(NONE)});
		}
	}
	return tags;
}

namespace
{
bool write_cutscene_file(const char *name, const std::vector<uint8_t> &bytes)
{
	std::error_code error;
	std::filesystem::create_directories("cutscenes", error);
	std::ofstream file(std::string("cutscenes/") + name, std::ios::binary);
	file.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));
	return !bytes.empty() && file.good();
}
} // namespace

bool write_sample_cutscene_movie(const char *name, const sample_movie &movie)
{
	return write_cutscene_file(name, write_sample_movie_data(movie));
}

bool write_sample_cutscene_movies(void)
{
	// Half the screen's size, shown doubled. Encoding them is most of the
	// level's cost and gives the same bytes every time: a process that
	// writes the level again writes what it encoded the first time.
	const int16_t w = PLATFORM_SCREEN_WIDTH_SAMPLE / 2, h = PLATFORM_SCREEN_HEIGHT_SAMPLE / 2;
	auto frames = [](int32_t seconds) { return seconds * 1000 / 66; };
	static const std::vector<uint8_t> intro =
		write_sample_movie_data(make_sample_movie(frames(SAMPLE_INTRO_MOVIE_SECONDS), w, h, true));
	static const std::vector<uint8_t> level_movie =
		write_sample_movie_data(make_sample_movie(frames(SAMPLE_LEVEL_MOVIE_SECONDS), w, h, false));
	if (!write_cutscene_file(SAMPLE_INTRO_MOVIE, intro)) return false;
	for (const char *name : SAMPLE_LEVEL_MOVIES)
		if (!write_cutscene_file(name, level_movie)) return false;
	return true;
}

tag build_sample_single_player_level(void)
{
	static const std::vector<uint8_t> prologue = write_collection_tag_data(make_prologue_collection());
	static const std::vector<uint8_t> epilogue = write_collection_tag_data(make_epilogue_collection());
	const std::string prologue_name = tag_to_string(PROLOGUE_COLLECTION_ID),
					  epilogue_name = tag_to_string(EPILOGUE_COLLECTION_ID), text_name = tag_to_string(LEVEL_TEXT_ID),
					  strings_name = tag_to_string(LEVEL_STRINGS_ID), hints_name = tag_to_string(LEVEL_HINTS_ID);
	const sample_tag level_tags[] = {
		{COLLECTION_GROUP_TAG, prologue_name.c_str(), prologue.data(), int32_t(prologue.size()), int16_t(NONE)},
		{COLLECTION_GROUP_TAG, epilogue_name.c_str(), epilogue.data(), int32_t(epilogue.size()), int16_t(NONE)},
		sample_text_tag(four_cc("text"), text_name.c_str(), level_prologue_text),
		sample_text_tag(four_cc("stli"), strings_name.c_str(), level_strings),
		sample_text_tag(four_cc("stli"), hints_name.c_str(), level_hints),
	};
	for (const sample_tag &one : level_tags)
		if (write_sample_local_tag(&one) == NONE) return tag(NONE);
	if (!write_sample_cutscene_movies()) return tag(NONE);
	tag level = build_sample_level_map(SAMPLE_LEVEL_NAME);
	if (level == tag(NONE) || !open_sample_map(level)) return tag(NONE);
	mesh_header *header = get_mesh_header();
	// What a network game's map choosers read: the netgame types the level is
	// made for (its script's scoring rule takes the first three), that it is
	// listed, and that its games may trade units and keep their veterans.
	header->map_flags |=
		LEVEL_NET_GAME_TYPES | _entry_point_listed_flag | MAP_ALLOWS_UNIT_TRADING_FLAG | MAP_ALLOWS_VETERANS_FLAG;
	header->string_list_tag = LEVEL_STRINGS_ID;
	header->second_string_list_tag = LEVEL_HINTS_ID;
	header->pregame_tag = PROLOGUE_COLLECTION_ID;
	header->pregame_text_tag = LEVEL_TEXT_ID;
	header->epilogue_collection_tag = EPILOGUE_COLLECTION_ID;
	for (int32_t n = 0; n < NUMBER_OF_CUTSCENE_MOVIE_TAGS; ++n)
		std::snprintf(header->cutscene_movie_names[n], CUTSCENE_MOVIE_NAME_LENGTH, "%s", SAMPLE_LEVEL_MOVIES[n]);
	// The last level: no next one, no other path.
	header->victory_tag = tag(NONE);
	header->defeat_tag = tag(NONE);
	bool written = write_mesh();
	close_sample_map();
	tag_index index = tag_file_find(four_cc("mesh"), level);
	if (!written || index == NONE || !tag_file_set_user_value(&index, SINGLE_PLAYER_ENTRY_POINT)) return tag(NONE);
	return level;
}

tag build_sample_tutorial_level(void)
{
	const std::string text_name = tag_to_string(TUTORIAL_TEXT_ID), strings_name = tag_to_string(TUTORIAL_STRINGS_ID);
	const sample_tag tutorial_tags[] = {
		sample_text_tag(four_cc("text"), text_name.c_str(), tutorial_prologue_text),
		sample_text_tag(four_cc("stli"), strings_name.c_str(), tutorial_strings),
	};
	for (const sample_tag &one : tutorial_tags)
		if (write_sample_local_tag(&one) == NONE) return tag(NONE);
	tag tutorial = build_sample_tutorial_map();
	if (tutorial == tag(NONE) || !open_sample_map(tutorial)) return tag(NONE);
	// The level's prologue pictures serve the tutorial too; it has no movies
	// and no epilogue (the front end goes back to the menu after it), and it
	// is no entry point: the level chooser never lists it.
	mesh_header *header = get_mesh_header();
	header->string_list_tag = TUTORIAL_STRINGS_ID;
	header->pregame_tag = PROLOGUE_COLLECTION_ID;
	header->pregame_text_tag = TUTORIAL_TEXT_ID;
	header->victory_tag = tag(NONE);
	header->defeat_tag = tag(NONE);
	bool written = write_mesh();
	close_sample_map();
	return written ? tutorial : tag(NONE);
}
