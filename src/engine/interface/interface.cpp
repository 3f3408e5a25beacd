/*
 * Loads the interface definition for a map and serves its fonts, colours and bitmaps, and also
 * projects world points and draws a facing arrow. Loading runs through the definition group, whose
 * postprocess step resolves tags into run-time indexes and reports its outcome through
 * interface_globals. The getters read that one loaded definition, so they belong between a
 * successful new-map step and the dispose step. initialize_interface comes before both and also
 * gives the simulation its way to print and to ask for colours.
 */
#include "engine/interface/interface.h"

#include "cseries/assertions.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/console.h"
#include "engine/simulation/simulation_interface.h"

// The runs add up to the struct's 256 bytes: 4 for the collection tag, 8 times 4 for the font
// tags, 200 reserved, 16 for the font indexes and 4 for the last two indexes. A change to the
// struct has to be matched here.
const bs_data interface_definition_bs_data[] = {_bs_array_start, 1, _4byte, _bs_array_start,
	NUMBER_OF_INTERFACE_FONT_SLOTS, _4byte, _bs_array_end, 200, 16, 4, _bs_array_end};

namespace
{
void enumerate_interface_references(void *, void *, void *definition, definition_reference_visitor visitor)
{
	auto *interface = static_cast<interface_definition *>(definition);
	visitor(COLLECTION_GROUP_TAG, interface->collection_tag, &interface->collection_tag, 0);
	// Stops at the six fonts in use; the two reserved slots are not reported as references.
	for (int16_t slot = 0; slot < NUMBER_OF_INTERFACE_FONTS; ++slot)
		visitor(FONT_DEFINITION_GROUP_TAG, interface->font_tags[slot], &interface->font_tags[slot], 0);
}

bool complete_interface_definition(interface_definition *interface);
void note_interface_postprocess(bool succeeded);

// Besides being returned, the outcome is recorded for initialize_interface_for_new_map, which
// tests it together with the load's own result.
bool postprocess_interface_definition(definition_group *, int32_t, tag_index, void *definition)
{
	bool succeeded = complete_interface_definition(static_cast<interface_definition *>(definition));
	note_interface_postprocess(succeeded);
	return succeeded;
}

bool complete_interface_definition(interface_definition *interface)
{
	// The run-time fields are set to NONE first, so a failure further down leaves no index taken
	// from the stored bytes.
	for (int16_t &index : interface->font_indexes) index = int16_t(NONE);
	interface->collection_index = int16_t(NONE);
	interface->shading_table_index = int16_t(NONE);

	int16_t collection = load_collection(interface->collection_tag);
	if (collection == NONE) return false;
	// Both indexes are stored only once the collection and its shading tables have been obtained;
	// a failure of either leaves both at NONE.
	int16_t shading_table =
		add_collection_shading_tables(collection, nullptr, _shading_tables_permutations, 0, nullptr);
	if (shading_table == NONE) return false;
	interface->collection_index = collection;
	interface->shading_table_index = shading_table;

	bool fonts_loaded = true;
	for (int16_t slot = 0; slot < NUMBER_OF_EAGER_INTERFACE_FONTS; ++slot)
	{
		// A missing tag counts as a failure for these slots, just like a font that can't be
		// loaded. The loop still goes through the remaining slots before the result is tested.
		int32_t font = interface->font_tags[slot] == tag(NONE) ? NONE : get_font_index(interface->font_tags[slot]);
		interface->font_indexes[slot] = int16_t(font);
		fonts_loaded &= font != NONE;
	}
	if (!fonts_loaded) return false;

	// The console's font sits tighter than the same font elsewhere, and so do
	// its style variants.
	int16_t font_0 = interface->font_indexes[0];
	adjust_font_leading(font_0, INTERFACE_FONT_LEADING_ADJUSTMENT);
	for (int16_t style = 0; style < NUMBER_OF_FONT_STYLES; ++style)
	{
		int16_t variant = get_font_definition(font_0)->style_font_indexes[style];
		// A style entry may name the base font itself; without the second test its leading would
		// be changed by -4 instead of -2.
		if (variant != NONE && variant != font_0) adjust_font_leading(variant, INTERFACE_FONT_LEADING_ADJUSTMENT);
	}
	return true;
}

definition_group interface_definition_group = {"interface", INTERFACE_DEFINITION_GROUP_TAG,
	INTERFACE_DEFINITION_VERSION, 1, SIZEOF_STRUCT_INTERFACE_DEFINITION, enumerate_interface_references,
	postprocess_interface_definition, nullptr, nullptr, interface_definition_bs_data, DEFINITION_GROUP_VERSION_CODE};

struct interface_globals_data
{
	bool loaded = false;
	bool postprocess_failed = false;
};

interface_globals_data interface_globals;

void note_interface_postprocess(bool succeeded)
{
	interface_globals.postprocess_failed = !succeeded;
}

// Index 0 is the single definition that the new-map step loads.
interface_definition *get_interface(void)
{
	return static_cast<interface_definition *>(get_definition(&interface_definition_group, 0));
}
}

namespace
{
// What the simulation below shows through the interface.
void print_console_text(bool replace, const char *text)
{
	// The text goes in as an argument, so a percent sign in it is printed and not taken as a
	// format.
	console_printf(replace, "%s", text);
}

bool interface_color_if_loaded(int16_t index, rgb_color *color)
{
	// The colour lookup needs a loaded definition. When there is none, the caller's colour is left
	// untouched.
	if (!interface_definition_loaded()) return false;
	get_interface_color(index, color);
	return true;
}
}

void interface_render_post_effect(view_data *)
{
}

void initialize_interface(void)
{
	// Static, so that the installed pointer stays valid after this function returns.
	static const simulation_interface_hooks simulation_hooks = {
		console_is_initialized, print_console_text, add_console_line, interface_color_if_loaded};
	install_simulation_interface_hooks(&simulation_hooks);
	if (!interface_definition_group.definitions) initialize_definition_group(&interface_definition_group);
}

bool initialize_interface_for_new_map(tag interface_tag)
{
	initialize_definition_group_for_new_map(&interface_definition_group);
	// Cleared before the load because the postprocess step sets it during the load; the test below
	// reads it only after load_definition has returned.
	interface_globals.postprocess_failed = false;
	interface_globals.loaded =
		load_definition(&interface_definition_group, interface_tag) != NONE && !interface_globals.postprocess_failed;
	if (!interface_globals.loaded) report_error_here(_error_data_missing, "interface appearance missing.");
	return interface_globals.loaded;
}

void dispose_interface_for_map(void)
{
	// From here on interface_definition_loaded answers false, so the colour hook stops reading the
	// definition before the group is disposed.
	interface_globals.loaded = false;
	dispose_definition_group_for_map(&interface_definition_group);
}

definition_group *get_interface_definition_group(void)
{
	return &interface_definition_group;
}

bool interface_definition_loaded(void)
{
	return interface_globals.loaded;
}

int16_t get_interface_font(int16_t index)
{
	vassert(index >= 0 && index < NUMBER_OF_INTERFACE_FONTS, "index>=0 && index<NUMBER_OF_INTERFACE_FONTS");
	interface_definition *interface = get_interface();
	// Slots 0..2 were settled when the definition was loaded, so their index is returned as it
	// stands. A later slot goes on to the lookup only while its index is NONE.
	if (index < NUMBER_OF_EAGER_INTERFACE_FONTS || interface->font_indexes[index] != NONE)
		return interface->font_indexes[index];
	if (interface->font_tags[index] == tag(NONE)) return int16_t(NONE);
	int32_t font = get_font_index(interface->font_tags[index]);
	// A font that can't be had is not asked for again.
	if (font == NONE) interface->font_tags[index] = tag(NONE);
	return int16_t(font);
}

int16_t get_interface_color_index(int16_t index)
{
	vassert(index >= 0 && index < NUMBER_OF_INTERFACE_COLORS, "index>=0 && index<NUMBER_OF_INTERFACE_COLORS");
	// The colour number is a column of the first bitmap's top row: colour 56 needs a strip at
	// least 57 pixels wide.
	const bitmap_definition *strip = get_interface_bitmap(0);
	// The strip is tag data: anything but a plain 8-bit row wide enough reads as index 0.
	if (!strip || strip->encoding != _bitmap_encoding_8bit || strip->width <= index || strip->height < 1 ||
		(strip->flags &
			(_1bit_transparency_encoded_flag | _4bit_light_mask_encoded_flag | _4bit_transparency_encoded_flag)))
		return 0;
	return bitmap_row_address(strip, 0)[index];
}

rgb_color *get_interface_color(int16_t index, rgb_color *color)
{
	// Two lookups: the strip turns the interface colour into a palette index, and the collection's
	// colour table turns that into the colour. The caller's pointer is returned so the call can be
	// used in an expression.
	int16_t palette_index = get_interface_color_index(index);
	const color_table *colors = get_collection_color_table(get_interface_collection());
	*color = colors->colors[palette_index];
	return color;
}

int16_t get_interface_collection(void)
{
	return get_interface()->collection_index;
}

int16_t get_interface_shading_table(void)
{
	return get_interface()->shading_table_index;
}

bitmap_definition *get_interface_bitmap(int32_t bitmap_index)
{
	int16_t collection = get_interface_collection();
	// An index outside the collection gives null, which callers have to test.
	if (bitmap_index < 0 || bitmap_index >= get_collection_bitmap_count(collection)) return nullptr;
	return get_collection_bitmap(collection, bitmap_index);
}

bool transform_point_to_screen(const view_data *view, const world_point3d *point, point2d *screen_point)
{
	int16_t camera[3];
	transform_world_point(view, point, camera, false);
	// Only a depth of exactly zero is refused, to avoid dividing by it. A point behind the eye
	// still yields coordinates, so callers that care have to test the depth themselves.
	if (camera[2] == 0) return false;
	float r = 1.0f / float(camera[2]);
	// Perspective division: the offset from the view's centre is scaled by the projection and
	// shrinks with depth. With centre 320, 240, a scale of 512 and camera values 64, 32, 256, the
	// result is x = 320 - 128 = 192 and y = 240 + 64 = 304.
	float x = float(view->centre_x) - float(camera[0]) * float(view->projection_scale_x) * r;
	float y = float(view->centre_y) + float(camera[1]) * float(view->projection_scale_y) * r;
	screen_point->x = int16_t(int32_t(x));
	screen_point->y = int16_t(int32_t(y));
	return true;
}

namespace
{
// Angles count 65536 to a turn, so the head's spread of 0x1000 is 22.5 degrees on each side. The
// lengths are in world units.
enum
{
	ARROW_HALF_WIDTH = 32,
	ARROW_SHAFT_LENGTH = 768,
	ARROW_TIP_DISTANCE = 896,
	ARROW_HEAD_LENGTH = 256,
	QUARTER_TURN = 0x4000,
	HALF_TURN = 0x8000,
	ARROW_HEAD_SPREAD = 0x1000
};

// Moves a point on the level, keeping its height. Sine and cosine are scaled by 0x4000: a cosine
// of 0x2000 over a distance of 768 moves x by 384.
world_point3d point_along(const world_point3d &from, int32_t facing, int32_t distance)
{
	angle direction = angle(uint32_t(facing));
	// Division truncating toward zero, as C's.
	return {from.x + int32_t(cosine(direction)) * distance / 0x4000,
		from.y + int32_t(sine(direction)) * distance / 0x4000, from.z};
}

// Takes at most four corners, the size of the points array. One corner at or behind the eye drops
// the whole polygon, since nothing is clipped here.
void fill_projected(const view_data *view, const rgb_color *color, const world_point3d *corners, int16_t count)
{
	point2d points[4];
	for (int16_t i = 0; i < count; ++i)
	{
		int16_t camera[3];
		transform_world_point(view, &corners[i], camera, false);
		if (camera[2] <= 0 || !transform_point_to_screen(view, &corners[i], &points[i])) return;
	}
	fill_polygon(view->screen, color, nullptr, 0, nullptr, points, count);
}
}

void build_facing_arrow_points(
	const world_point3d *point, angle facing, world_point3d corners[NUMBER_OF_FACING_ARROW_POINTS])
{
	const world_point3d &p = *point;
	world_point3d l0 = point_along(p, facing + QUARTER_TURN, ARROW_HALF_WIDTH);
	world_point3d r0 = point_along(p, facing - QUARTER_TURN, ARROW_HALF_WIDTH);
	world_point3d tip = point_along(p, facing, ARROW_TIP_DISTANCE);
	// The head's sides run backwards from the tip. They end about 660 from the point and 98 to
	// either side, so the shaft's end at 768 lies inside the head and no gap shows.
	int32_t back = int32_t(facing) - HALF_TURN;
	// The order matters: the first four corners go round the shaft and the last three form the
	// head, as draw_facing_arrow splits them.
	corners[0] = l0;
	corners[1] = point_along(l0, facing, ARROW_SHAFT_LENGTH);
	corners[2] = point_along(r0, facing, ARROW_SHAFT_LENGTH);
	corners[3] = r0;
	corners[4] = tip;
	corners[5] = point_along(tip, back + ARROW_HEAD_SPREAD, ARROW_HEAD_LENGTH);
	corners[6] = point_along(tip, back - ARROW_HEAD_SPREAD, ARROW_HEAD_LENGTH);
}

void draw_facing_arrow(const view_data *view, const world_point3d *point, angle facing)
{
	if (!view->screen) return;
	rgb_color color;
	get_interface_color(_interface_facing_arrow_color, &color);
	world_point3d corners[NUMBER_OF_FACING_ARROW_POINTS];
	build_facing_arrow_points(point, facing, corners);
	// Shaft and head are filled separately, so one can still appear when the other is dropped.
	fill_projected(view, &color, corners, 4);
	fill_projected(view, &color, corners + 4, 3);
}
