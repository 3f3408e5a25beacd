/*
 * Lays out the preferences dialogs as tables of controls and turns them, with their drawn
 * backgrounds and string lists, into sample tags. The tag getter takes the dialogs from the maker
 * below and writes each as a resource; it then has a panel drawn for each background row, pixel by
 * pixel, and written as a collection. The bounds and slider rectangles are constants used by both
 * the dialogs and the pictures, so a groove stays under its thumb. The bytes and names behind the
 * dialog and collection tags live in function statics, since those tags hold only pointers.
 */
#include "sample_preferences_dialog_data.h"

#include <string>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/slider_control.h"
#include "engine/graphics/shapes.h"

namespace
{
constexpr tag BUTTON = four_cc("butt"), TEXT = four_cc("stat"), CHECKBOX = four_cc("chek"),
			  STRING_LIST = four_cc("slst"), SLIDER = four_cc("slid"), PASSWORD = four_cc("pass"),
			  PROGRESS_BAR = four_cc("prog"), PICTURE = four_cc("bitm");

// One panel colour ramp: dark slate to light, with a gold trim.
color_table panel_palette(void)
{
	color_table colors = {};
	colors.color_count = MAXIMUM_COLORS_PER_TABLE;
	for (int i = 0; i < 128; ++i)
	{
		// Dividing by 127 makes t reach exactly 1 at the last step, so slate ends at 25000, 31000,
		// 42000 in entry 127 and gold at 65000, 56000, 24000 in entry 255, all still within 16
		// bits.
		double t = i / 127.0;
		colors.colors[i] = {uint16_t(5000 + 20000 * t), uint16_t(7000 + 24000 * t), uint16_t(12000 + 30000 * t), 0};
		colors.colors[128 + i] = {
			uint16_t(30000 + 35000 * t), uint16_t(22000 + 34000 * t), uint16_t(4000 + 20000 * t), 0};
	}
	return colors;
}

// A slider's control draws only its thumb: the groove it slides in is the
// background's, a dark channel with a lit lower lip across the middle of the
// slider's rectangle, between the thumb's two end positions. Its colour at
// (x, y), or 0 outside it.
uint8_t groove_colour(const std::vector<rectangle2d> &sliders, int16_t x, int16_t y)
{
	for (const rectangle2d &r : sliders)
	{
		// For the volume slider, top 36 and bottom 54 give middle 45: rows 43 to 45 are the dark
		// channel and row 46 the lit lip.
		const int16_t middle = int16_t((r.top + r.bottom) / 2);
		// The thumb's centre stops half a thumb short of either end of the rectangle; the groove
		// reaches two pixels past those points.
		if (x < r.left + SLIDER_THUMB_WIDTH / 2 - 2 || x >= r.right - SLIDER_THUMB_WIDTH / 2 + 2) continue;
		// The dark channel uses index 1 because 0 is the answer for a pixel outside the grooves.
		if (y >= middle - 2 && y <= middle) return 1;
		if (y == middle + 1) return 100;
	}
	return 0;
}

// A background the size of its dialog: a bevelled slate panel, with the
// grooves of its sliders.
sample_collection make_panel_collection(
	const char *name, int16_t width, int16_t height, const std::vector<rectangle2d> &sliders)
{
	sample_collection collection;
	collection.colors = panel_palette();
	// The tests run from the outside in and the first match wins: gold trim, lit edge, shaded
	// edge, groove, then plain slate. Swapping them changes the corners, where for instance the
	// top right belongs to both the lit and the shaded edge.
	int16_t frame = add_sample_picture(collection, name, width, height, 0, 0,
		[=](int16_t x, int16_t y) -> uint8_t
		{
			// 128 + 100 lies in the gold half of the palette; the other colours drawn here come
			// from the slate half.
			if (x < 2 || y < 2 || x >= width - 2 || y >= height - 2) return 128 + 100;
			if (x < 4 || y < 4) return 90;
			if (x >= width - 4 || y >= height - 4) return 8;
			if (uint8_t colour = groove_colour(sliders, x, y)) return colour;
			// The slope adds 0 to 19 down the picture and the grain 0 to 6, so the result stays
			// within 24 to 49. At x 10, y 100 of a picture 390 high: 24 + 5 + 5 = 34.
			return uint8_t(24 + (y * 20) / height + ((x * 3 + y * 5) % 7));
		});
	collection.sequences.push_back({name, 0, 0x10000, 1, 1, {0, 0, 0}, {frame}});
	return collection;
}

// One background picture to draw: the tag it is stored under, the name given to its picture and
// sequence, its size and its grooves.
struct background
{
	tag id;
	const char *name;
	// Only the width and height taken from this are used.
	rectangle2d bounds;
	// In the picture's own pixels. Because the preferences' bounds start at 0, 0, the controls'
	// rectangles serve here unchanged.
	std::vector<rectangle2d> sliders;
};

const rectangle2d PREFERENCES_BOUNDS = {0, 0, 390, 600};
const rectangle2d PROGRESS_BOUNDS = {0, 0, 120, 360};
const rectangle2d SET_PASSWORD_BOUNDS = {0, 0, 170, 320};
const rectangle2d CHECK_PASSWORD_BOUNDS = {0, 0, 120, 320};
const rectangle2d KEYBOARD_BOUNDS = {0, 0, 412, 636};

// The preferences' sound volume and brightness sliders.
const rectangle2d VOLUME_SLIDER_BOUNDS = {36, 310, 54, 580};
const rectangle2d BRIGHTNESS_SLIDER_BOUNDS = {302, 410, 320, 580};

const background backgrounds[] = {
	{four_cc("inmp"), "preferences", PREFERENCES_BOUNDS, {VOLUME_SLIDER_BOUNDS, BRIGHTNESS_SLIDER_BOUNDS}},
	{four_cc("inep"), "progress", PROGRESS_BOUNDS, {}},
	// The progress without a bar and the password check share this one.
	{four_cc("innb"), "plain", PROGRESS_BOUNDS, {}},
	{four_cc("innc"), "password", SET_PASSWORD_BOUNDS, {}},
	{four_cc("incp"), "keyboard", KEYBOARD_BOUNDS, {}},
};

// In these texts each string ends with \r\n and is found by its place, so inserting or dropping
// one shifts all that follow. The source's line breaks mean nothing, as adjacent literals are
// joined. A lone space holds the place of an unnamed action.
const char difficulty_descriptions[] =
	"The enemy hardly fights back.\r\nThe enemy is slow and few.\r\nThe battles as they were meant.\r\n"
	"The enemy is many and quick.\r\nNo mercy.\r\n";
const char lock_labels[] = "Lock...\r\nUnlock...\r\n";
const char progress_texts[] = "Loading %s...\r\nRestoring %s...\r\nTip: the map shows where your units stand.\r\n";
// The three %s stand, in order, for the shared key and the two actions that claim it.
const char keyboard_strings[] = "%s is used by both %s and %s.\r\n";
// By action flag number; the flags no key names are blank.
const char action_names[] =
	"Orbit Left\r\nOrbit Right\r\nMove Forward\r\nMove Backward\r\nTurn Left\r\nTurn Right\r\nSlide Left\r\n"
	"Slide Right\r\nZoom In\r\nZoom Out\r\nClear Selection\r\nNext Preset\r\nStop\r\nSelect All Visible\r\n"
	"Forget Preset\r\nTarget Mode\r\nCenter on Selection\r\nScatter\r\nRetreat\r\nGuard Mode\r\nPatrol\r\n"
	"Formation\r\nSpecial Ability\r\nPick Up\r\nStand Ground\r\nNumber Key\r\n \r\n \r\n \r\n \r\n"
	"Overhead Map\r\n \r\nGive Units\r\n \r\nLeft Button\r\nLeft Button Held\r\nLeft Double Click\r\n"
	"Right Button\r\nRight Button Held\r\nRight Double Click\r\nCommand\r\nOption\r\nControl\r\nShift\r\n"
	"Number Key Held\r\nTarget\r\nGuard\r\nBatch\r\nAlternate Movement\r\n \r\nTaunt\r\nRotate Right\r\n"
	"Rotate Left\r\n";
} // namespace

std::vector<sample_dialog_resource> make_sample_preferences_dialog_resources(void)
{
	// A row gives the control's type, its item number, two zeros, its rectangle and its text. Item
	// numbers are unique within a dialog but follow no order on screen; the fixed captions take
	// 100 and up, clear of the other controls. Move a slider by changing its constant, or its
	// groove stays behind.
	std::vector<sample_dialog_control> preferences = {
		// As wide as the interface's widest button picture, which a narrower
		// rectangle would get all the same, drawn over its neighbours.
		{BUTTON, 1, 0, 0, {350, 334, 374, 458}, "OK"},
		{BUTTON, 2, 0, 0, {350, 466, 374, 590}, "Cancel"},
		// The game page.
		{TEXT, 100, 0, 0, {14, 20, 32, 290}, "Game"},
		{STRING_LIST, 14, 0, 0, {36, 20, 130, 140}, ""},
		{TEXT, 18, 0, 0, {36, 150, 130, 290}, ""},
		{CHECKBOX, 16, 0, 0, {140, 20, 158, 290}, "Game option"},
		{CHECKBOX, 22, 0, 0, {162, 20, 180, 290}, "Status bar"},
		{CHECKBOX, 23, 0, 0, {184, 20, 202, 290}, "Control bar"},
		{BUTTON, 15, 0, 0, {214, 20, 238, 140}, ""},
		// The input page.
		{TEXT, 101, 0, 0, {256, 20, 274, 290}, "Input"},
		{BUTTON, 17, 0, 0, {278, 20, 302, 180}, "Keyboard..."},
		// The sound page.
		{TEXT, 102, 0, 0, {14, 310, 32, 580}, "Sound volume"},
		{SLIDER, 4, 0, 0, VOLUME_SLIDER_BOUNDS, ""},
		{CHECKBOX, 5, 0, 0, {60, 310, 78, 580}, "3D sound"},
		{CHECKBOX, 6, 0, 0, {82, 310, 100, 580}, "Ambient sounds"},
		// The screen page.
		{TEXT, 103, 0, 0, {114, 310, 132, 580}, "Screen"},
		{STRING_LIST, 10, 0, 0, {136, 310, 190, 440}, ""},
		{STRING_LIST, 19, 0, 0, {136, 450, 230, 580}, ""},
		{CHECKBOX, 7, 0, 0, {236, 310, 254, 580}, "High resolution"},
		{CHECKBOX, 8, 0, 0, {258, 310, 276, 580}, "View option"},
		{CHECKBOX, 21, 0, 0, {280, 310, 298, 580}, "Fog"},
		{TEXT, 11, 0, 0, {302, 310, 320, 400}, "Brightness"},
		{SLIDER, 12, 0, 0, BRIGHTNESS_SLIDER_BOUNDS, ""},
	};
	// The controls fill only the top 145 rows of a dialog 412 high. The two pictures are 10 by 17
	// pixels, one near the left edge and one just past the middle.
	std::vector<sample_dialog_control> keyboard = {
		{BUTTON, 1, 0, 0, {10, 500, 34, 620}, "OK"},
		{BUTTON, 2, 0, 0, {40, 500, 64, 620}, "Cancel"},
		{STRING_LIST, 5, 0, 0, {10, 10, 100, 160}, ""},
		{BUTTON, 6, 0, 0, {10, 170, 34, 290}, "Defaults"},
		{CHECKBOX, 10, 0, 0, {10, 300, 28, 490}, "Edge scrolling"},
		{CHECKBOX, 7, 0, 0, {30, 300, 48, 490}, "Top corners turn"},
		{CHECKBOX, 8, 0, 0, {50, 300, 68, 490}, "Bottom corners orbit"},
		{CHECKBOX, 9, 0, 0, {70, 300, 88, 490}, "Reverse edges"},
		{CHECKBOX, 13, 0, 0, {40, 170, 58, 295}, "Right clears"},
		{TEXT, 3, 0, 0, {104, 10, 124, 620}, ""},
		{PICTURE, 11, 0, 0, {128, 8, 145, 18}, ""},
		{PICTURE, 12, 0, 0, {128, 320, 145, 330}, ""},
	};
	// Item 2 is Cancel in all six dialogs, while item 1 is OK except in the two progress dialogs,
	// where it is a text. Those two share items 1, 2 and 4, and only 'prdb' adds the bar as item
	// 3. Likewise 'nobu' is 'nobp' without the second password field, item 4.
	return {
		{four_cc("pref"), PREFERENCES_BOUNDS, preferences},
		{four_cc("kepd"), KEYBOARD_BOUNDS, keyboard},
		{four_cc("prdb"), PROGRESS_BOUNDS,
			{{TEXT, 1, 0, 0, {16, 20, 40, 340}, ""}, {PROGRESS_BAR, 3, 0, 0, {48, 20, 68, 340}, ""},
				{TEXT, 4, 0, 0, {80, 20, 108, 230}, ""}, {BUTTON, 2, 0, 0, {84, 240, 108, 340}, "Cancel"}}},
		// Also the lobby's messages (a connection under way, an alert): its
		// text has room for three lines.
		{four_cc("prdn"), PROGRESS_BOUNDS,
			{{TEXT, 1, 0, 0, {16, 20, 64, 340}, ""}, {TEXT, 4, 0, 0, {64, 20, 80, 340}, ""},
				{BUTTON, 2, 0, 0, {82, 120, 106, 240}, "Cancel"}}},
		{four_cc("nobp"), SET_PASSWORD_BOUNDS,
			{{TEXT, 100, 0, 0, {14, 20, 32, 300}, "Password"}, {PASSWORD, 3, 0, 0, {36, 20, 56, 300}, ""},
				{TEXT, 101, 0, 0, {64, 20, 82, 300}, "Again"}, {PASSWORD, 4, 0, 0, {86, 20, 106, 300}, ""},
				{BUTTON, 1, 0, 0, {130, 40, 154, 150}, "OK"}, {BUTTON, 2, 0, 0, {130, 170, 154, 280}, "Cancel"}}},
		{four_cc("nobu"), CHECK_PASSWORD_BOUNDS,
			{{TEXT, 100, 0, 0, {14, 20, 32, 300}, "Password"}, {PASSWORD, 3, 0, 0, {36, 20, 56, 300}, ""},
				{BUTTON, 1, 0, 0, {80, 40, 104, 150}, "OK"}, {BUTTON, 2, 0, 0, {80, 170, 104, 280}, "Cancel"}}},
	};
}

const std::vector<sample_tag> &get_sample_preferences_dialog_tags(void)
{
	static std::vector<std::vector<uint8_t>> bytes;
	static std::vector<std::string> names;
	static std::vector<sample_tag> tags;
	// The tags are built on the first call; later calls return the same list, so the pointers
	// handed out stay valid.
	if (!tags.empty()) return tags;
	const std::vector<sample_dialog_resource> resources = make_sample_preferences_dialog_resources();
	// Six dialogs and five backgrounds make 11 entries. The text tags added at the end use neither
	// vector and are not counted.
	const size_t count = resources.size() + std::size(backgrounds);
	// Reserve first: the tags point into these.
	bytes.reserve(count);
	// A short std::string may keep its characters inside the object itself, so a reallocation of
	// this vector would leave earlier c_str() pointers dangling. A new tag of this kind must be
	// counted above.
	names.reserve(count);
	for (const sample_dialog_resource &resource : resources)
	{
		bytes.push_back(write_dialog_resource_tag_data(resource.bounds, resource.controls));
		names.push_back(tag_to_string(resource.id));
		tags.push_back({DIALOG_RESOURCE_GROUP_TAG, names.back().c_str(), bytes.back().data(),
			int32_t(bytes.back().size()), int16_t(NONE)});
	}
	for (const background &entry : backgrounds)
	{
		bytes.push_back(
			write_collection_tag_data(make_panel_collection(entry.name, int16_t(entry.bounds.right - entry.bounds.left),
				int16_t(entry.bounds.bottom - entry.bounds.top), entry.sliders)));
		names.push_back(tag_to_string(entry.id));
		tags.push_back({COLLECTION_GROUP_TAG, names.back().c_str(), bytes.back().data(), int32_t(bytes.back().size()),
			int16_t(NONE)});
	}
	// These texts are constant arrays that last as long as the program, so they need no stored
	// bytes. 'innb' is also the name of a background above; the group tag tells the two apart.
	tags.push_back(sample_text_tag(four_cc("stli"), "in04", difficulty_descriptions));
	tags.push_back(sample_text_tag(four_cc("stli"), "innb", lock_labels));
	tags.push_back(sample_text_tag(four_cc("stli"), "in05", progress_texts));
	tags.push_back(sample_text_tag(four_cc("stli"), "inps", keyboard_strings));
	tags.push_back(sample_text_tag(four_cc("stli"), "inan", action_names));
	return tags;
}
