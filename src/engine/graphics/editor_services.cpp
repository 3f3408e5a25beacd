/*
 * Describes the platform layer's pixel buffer to the screen module and passes finished frames on
 * to be shown. initialize_screen_bitmap has to run first, since both get_screen_bitmap and
 * copy_screen_bitmap_to_window assert the ready mark it sets. Requests that need no work here,
 * such as buffer allocation, are only counted or remembered in one state record, which callers
 * read as a copy. The view preferences, by contrast, are handed out by pointer, and the terrain
 * tints come from a constant table.
 */
#include "engine/graphics/editor_services.h"

#include <cstring>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "cseries/formatting.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/screen.h"
#include "platform/platform_screen.h"

// The record filled in below takes its size from one set of constants and its pixels from the
// platform's buffer, so a difference could send drawing past the rows that exist.
static_assert(
	int(EDITOR_VIEW_WIDTH) == int(PLATFORM_SCREEN_WIDTH) && int(EDITOR_VIEW_HEIGHT) == int(PLATFORM_SCREEN_HEIGHT));
static_assert(int(EDITOR_VIEW_WIDTH) == int(SCREEN_WIDTH) && int(EDITOR_VIEW_HEIGHT) == int(SCREEN_HEIGHT));

namespace
{
editor_screen_state editor_screen_globals = {false, 0, 0, int16_t(NONE)};
}

void initialize_screen_bitmap(void)
{
	// The surface is the platform layer's, and lives as long as the program.
	editor_screen_globals.surface_ready = true;
}

int16_t allocate_drawing_buffers(int16_t, int16_t)
{
	editor_screen_globals.drawing_buffer_allocations += 1;
	return 0;
}

void dispose_drawing_buffers(void)
{
	editor_screen_globals.drawing_buffer_disposals += 1;
}

bitmap_definition *get_screen_bitmap(bool flag, const rectangle2d *)
{
	assertion(!flag);
	assertion(editor_screen_globals.surface_ready);
	bitmap_definition *bitmap = active_screen.offscreen_pixels_structure;
	assertion(bitmap);
	// The screen sized the record's row table for its own height.
	assertion(get_screen_pixels_structure_rows() >= EDITOR_VIEW_HEIGHT);

	// Clearing the fixed header drops what the previous lock left there, such as the pixel-doubled
	// flag lock_screen may add. The row table lies beyond this size and is not touched here.
	std::memset(bitmap, 0, BITMAP_HEADER_FIXED_SIZE);
	bitmap->width = EDITOR_VIEW_WIDTH;
	bitmap->height = EDITOR_VIEW_HEIGHT;
	bitmap->bytes_per_row = PLATFORM_SCREEN_BYTES_PER_ROW;
	// No flag of its own; the mark says its pixels are the surface's.
	bitmap->flags = _bitmap_external_pixels_flag;
	bitmap->logical_bit_depth = 16;
	bitmap->encoding = _bitmap_encoding_555;
	// A column becomes a byte offset by shifting it left once: 640 << 1 is 1,280, the length of a
	// row.
	bitmap->pixel_upshift = 1;
	set_bitmap_external_pixels(bitmap, get_platform_screen_pixels());
	return bitmap;
}

void release_screen_bitmap(bitmap_definition *)
{
}

void copy_screen_bitmap_to_window(
	const bitmap_definition *, const bitmap_definition *, const rectangle2d *, const rectangle2d *)
{
	assertion(editor_screen_globals.surface_ready);
	present_platform_screen();
}

void redraw_overhead_window(void)
{
	redraw_platform_overhead_window();
}

void select_rasterizer(int16_t rasterizer_code)
{
	editor_screen_globals.selected_rasterizer_code = rasterizer_code;
}

void set_screen_window_paused(bool)
{
}

void show_tool_windows(void)
{
	set_platform_screen_windows_visible(true);
}

void hide_tool_windows(void)
{
	set_platform_screen_windows_visible(false);
}

editor_screen_state get_editor_screen_state(void)
{
	return editor_screen_globals;
}

namespace
{
view_preferences editor_view_preferences = {-1, 1, 1, 1, 1};
}

view_preferences *get_view_preferences(void)
{
	// This is the live record, so a write through the pointer shows to later readers.
	return &editor_view_preferences;
}

namespace
{
struct terrain_type_definition
{
	rgb_color color;
	uint16_t overlay_opacity;
};

// The position is the terrain type's number, so type 4 is the sloped entry; reordering the rows
// would change the tint of existing types.
constexpr terrain_type_definition terrain_types[NUMBER_OF_TERRAIN_TYPES] = {
	{{0, 0, 0xFFFF, 0}, 0x1FFF}, // dwarf-depth media
	{{0, 0, 0xB000, 0}, 0x1FFF}, // human-depth media
	{{0, 0, 0x8000, 0}, 0x1FFF}, // giant-depth media
	{{0, 0, 0x4000, 0}, 0x1FFF}, // deep media
	{{0x8000, 0, 0, 0}, 0x8000}, // sloped
	{{0xFFFF, 0, 0, 0}, 0x3000}, // steep
	{{0, 0, 0, 0}, 0}, // grass
	{{0xFFFF, 0xFFFF, 0, 0}, 0x8000}, // desert
	{{0x2000, 0x2000, 0x2000, 0}, 0x8000}, // rocky
	{{0x8000, 0x4000, 0, 0}, 0x8000}, // marsh
	{{0xA000, 0xA000, 0xA000, 0}, 0x8000}, // snow
	{{0x2000, 0x7000, 0x2000, 0}, 0x8000}, // forest
	{{0xFFFF, 0, 0xFFFF, 0}, 0}, // unused
	{{0, 0, 0, 0}, 0}, // unused
	{{0, 0x8000, 0, 0}, 0x1FFF}, // walking impassable
	{{0, 0xFFFF, 0, 0}, 0x1FFF}}; // flying impassable

const terrain_type_definition &get_terrain_type(int16_t terrain_type)
{
	vassert(terrain_type >= 0 && terrain_type < NUMBER_OF_TERRAIN_TYPES,
		bounded_sprintf(temporary_text, "terrain type #%d not in (0,%d]", terrain_type, int(NUMBER_OF_TERRAIN_TYPES)));
	return terrain_types[terrain_type];
}
} // namespace

const rgb_color *get_terrain_type_color(int16_t terrain_type)
{
	return &get_terrain_type(terrain_type).color;
}

uint16_t get_terrain_type_overlay_opacity(int16_t terrain_type)
{
	return get_terrain_type(terrain_type).overlay_opacity;
}
