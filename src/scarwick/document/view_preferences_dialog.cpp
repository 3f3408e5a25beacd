/*
 * Carries the view settings between their stores and the dialog, and converts typed colour numbers
 * to and from the two colour formats. One function gathers the view preferences and overhead
 * colours into a choice, and another writes a choice back. The dialog itself is a procedure held
 * in a global, which must be installed before a run can do anything. The colour conversions share
 * no state with the rest.
 */
#include "scarwick/document/view_preferences_dialog.h"

#include "cseries/cseries.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/editor_services.h"
#include "scarwick/pictures/overhead_view.h"

namespace
{
// Item n stands for wireframe mode n - 1, so this order must follow the mode values.
const char *const wireframe_mode_item_texts[NUMBER_OF_WIREFRAME_MODE_ITEMS] = {
	"None", "Triangles", "Cells", "Submeshes", "Terrain-filled Triangles"};

struct view_preferences_dialog_globals_data
{
	view_preferences_dialog_procedure dialog;
};

view_preferences_dialog_globals_data view_preferences_dialog_globals;

// Keeps the value modulo 256: 300 gives 44 and -1 gives 255.
uint32_t low_byte(int32_t value)
{
	return uint32_t(value) & 0xFF;
}
} // namespace

const char *get_wireframe_mode_item_text(int16_t item)
{
	assertion(item >= 0 && item < NUMBER_OF_WIREFRAME_MODE_ITEMS);
	return wireframe_mode_item_texts[item];
}

view_preferences_choice get_view_preferences_choice(void)
{
	const view_preferences *preferences = get_view_preferences();
	view_preferences_choice choice;
	// Mode 3 becomes item 4. The range is checked before narrowing, so a mode outside the list
	// gives NONE and not an index past the texts.
	int32_t item = int32_t(preferences->wireframe_mode) + 1;
	choice.wireframe_item = item >= 0 && item < NUMBER_OF_WIREFRAME_MODE_ITEMS ? int16_t(item) : int16_t(NONE);
	choice.show_media = preferences->show_media != 0;
	choice.show_objects = preferences->show_objects != 0;
	choice.show_models = preferences->show_models != 0;
	choice.observer_color = get_overhead_observer_color();
	choice.point_color = get_overhead_point_color();
	return choice;
}

void apply_view_preferences_choice(const view_preferences_choice *choice)
{
	view_preferences *preferences = get_view_preferences();
	if (choice->wireframe_item >= 0 && choice->wireframe_item < NUMBER_OF_WIREFRAME_MODE_ITEMS)
		preferences->wireframe_mode = int16_t(choice->wireframe_item - 1);
	preferences->show_media = choice->show_media;
	preferences->show_objects = choice->show_objects;
	preferences->show_models = choice->show_models;
	set_overhead_observer_color(choice->observer_color);
	set_overhead_point_color(choice->point_color);
}

void install_view_preferences_dialog(view_preferences_dialog_procedure procedure)
{
	view_preferences_dialog_globals.dialog = procedure;
}

// The null test must come first: it keeps an uninstalled procedure from being called.
bool run_view_preferences_dialog(void)
{
	return view_preferences_dialog_globals.dialog && view_preferences_dialog_globals.dialog();
}

void view_preferences_command(void)
{
	run_view_preferences_dialog();
}

// Red lands in the lowest byte: 255, 128, 0 gives 0x000080FF.
uint32_t plain_color_from_typed(int32_t red, int32_t green, int32_t blue)
{
	return low_byte(red) | low_byte(green) << 8 | low_byte(blue) << 16;
}

void record_color_from_typed(
	int32_t red, int32_t green, int32_t blue, bool reversed, bool global_tint, bool unused, rgb_color *color)
{
	// A number beyond a byte keeps the low 16 bits of its multiple.
	color->red = uint16_t(uint32_t(red) * 256);
	// 255 becomes 0xFF00, and 300 becomes 76800, cut to 0x2C00. The product is unsigned so that a
	// huge or negative number wraps instead of overflowing.
	color->green = uint16_t(uint32_t(green) * 256);
	color->blue = uint16_t(uint32_t(blue) * 256);
	color->flags = uint16_t((reversed ? _color_is_reversed_flag : 0) |
		(global_tint ? _color_uses_global_tint_flag : 0) | (unused ? _color_is_unused_flag : 0));
}

// Undoes the multiplication by 256 for typed numbers from 0 to 255; any low byte in the channel is
// lost.
uint32_t plain_color_from_record(const rgb_color *color)
{
	return uint32_t(color->red >> 8) | uint32_t(color->green >> 8) << 8 | uint32_t(color->blue >> 8) << 16;
}
