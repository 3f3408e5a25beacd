/*
 * Turns shapes from a collection into the system's pointer and remembers which shape is current. A
 * call to set_mouse_cursor or set_mouse_cursor_shape ends in set_mouse_cursor_bitmap, which
 * expands the shape to ARGB pixels, hands them to the platform and records the numbers that name
 * the shape. draw_software_mouse_cursor fetches the shape again from those numbers and draws it at
 * the mouse position. initialize_mouse_cursor has to come first, since the setters and the
 * software drawing assert that the globals exist. The platform's copy of the picture lives in a
 * separate static record, so it doesn't depend on those globals.
 */
#include "engine/shell/mouse_cursor.h"

#include <cstring>
#include <new>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/interface.h"
#include "engine/interface/keyboard.h"
#include "platform/platform_input.h"

namespace
{
// Static, so it starts zeroed and outlives dispose_mouse_cursor; restore_registered in particular
// has to survive a second initialization.
struct mouse_cursor_platform_data
{
	// True from make_platform_cursor until restore_platform_cursor. The pixels below stay in
	// memory after that but no longer count.
	bool made;
	uint32_t pixels[PLATFORM_CURSOR_SIZE * PLATFORM_CURSOR_SIZE];
	int16_t hot_x, hot_y;
	bool restore_registered;
};

mouse_cursor_globals_data *mouse_cursor_globals = nullptr;
mouse_cursor_platform_data mouse_cursor_platform;

// Puts the window system's own arrow back; an exit procedure, so a halt
// leaves no shape of ours behind.
void restore_platform_cursor(void)
{
	// Both dispose_mouse_cursor and the exit procedure can get here; the flag makes the second
	// call do nothing.
	if (!mouse_cursor_platform.made) return;
	mouse_cursor_platform.made = false;
	platform_set_arrow_cursor();
}

void initialize_mouse_cursor_platform(void)
{
	// The flag is not cleared again, so repeated initialize and dispose cycles register one exit
	// procedure.
	if (mouse_cursor_platform.restore_registered) return;
	mouse_cursor_platform.restore_registered = true;
	register_exit_procedure_here(restore_platform_cursor);
}

void make_platform_cursor(const uint32_t *pixels, const point2d *hot_spot)
{
	// The caller's array is on its stack, so the pixels are copied first and the platform is given
	// the lasting copy.
	std::memcpy(mouse_cursor_platform.pixels, pixels, sizeof(mouse_cursor_platform.pixels));
	mouse_cursor_platform.hot_x = hot_spot->x;
	mouse_cursor_platform.hot_y = hot_spot->y;
	mouse_cursor_platform.made = true;
	platform_set_shaped_cursor(mouse_cursor_platform.pixels, hot_spot->x, hot_spot->y);
}

// Access for code that needs the globals: asserts on a call before initialize_mouse_cursor, after
// a failed allocation or after disposal.
mouse_cursor_globals_data *checked_mouse_cursor(void)
{
	vassert(mouse_cursor_globals, "mouse_cursor_globals");
	return mouse_cursor_globals;
}

// The shape drawn into a 16 x 16 picture through its shading table, twice
// over two different grounds: a pixel the two drawings agree on is the
// shape's, one that follows the ground is see-through.
void expand_cursor_picture(
	const bitmap_definition *shape, const void *shading, uint32_t pixels[PLATFORM_CURSOR_SIZE * PLATFORM_CURSOR_SIZE])
{
	// Black and white in 555. An untouched pixel reads 0x0000 and then 0x7FFF, so it differs; an
	// opaque red one reads 0x7C00 both times.
	const uint16_t grounds[2] = {0x0000, 0x7FFF};
	uint16_t drawn[2][PLATFORM_CURSOR_SIZE * PLATFORM_CURSOR_SIZE];
	for (int pass = 0; pass < 2; ++pass)
	{
		bitmap_definition *picture =
			new_bitmap(PLATFORM_CURSOR_SIZE, PLATFORM_CURSOR_SIZE, 2 * PLATFORM_CURSOR_SIZE, _bitmap_encoding_555, 0);
		// On failure pixels keeps what the caller put there, which for set_mouse_cursor_bitmap is
		// all zero.
		if (!picture) return;
		for (int16_t y = 0; y < PLATFORM_CURSOR_SIZE; ++y)
		{
			uint16_t *row = reinterpret_cast<uint16_t *>(bitmap_row_address(picture, y));
			for (int16_t x = 0; x < PLATFORM_CURSOR_SIZE; ++x) row[x] = grounds[pass];
		}
		// The shape goes in the top left corner. What a smaller shape doesn't cover stays ground
		// in both passes and so comes out see-through.
		point2d corner = {0, 0};
		copy_bitmap(picture, &corner, shape, nullptr, shading, 0, nullptr);
		for (int16_t y = 0; y < PLATFORM_CURSOR_SIZE; ++y)
			std::memcpy(&drawn[pass][y * PLATFORM_CURSOR_SIZE], bitmap_row_address(picture, y),
				PLATFORM_CURSOR_SIZE * sizeof(uint16_t));
		dispose_bitmap(picture);
	}
	for (int32_t i = 0; i < PLATFORM_CURSOR_SIZE * PLATFORM_CURSOR_SIZE; ++i)
	{
		// Unequal also covers a pixel blended with its ground: it becomes fully transparent, as
		// the result has no partial alpha.
		if (drawn[0][i] != drawn[1][i])
		{
			pixels[i] = 0;
			continue;
		}
		uint32_t v = drawn[0][i];
		uint32_t red = (v >> 10) & 0x1F, green = (v >> 5) & 0x1F, blue = v & 0x1F;
		// Five bits become eight by repeating the top three below them, so the ends of the range
		// are kept: 31 gives 255, 16 gives 132, 0 gives 0.
		pixels[i] =
			0xFF000000u | ((red << 3 | red >> 2) << 16) | ((green << 3 | green >> 2) << 8) | (blue << 3 | blue >> 2);
	}
}
}

void initialize_mouse_cursor(void)
{
	// A second call keeps the block already there and just resets the type and collection.
	if (!mouse_cursor_globals) mouse_cursor_globals = new (std::nothrow) mouse_cursor_globals_data{};
	if (!mouse_cursor_globals) return;
	initialize_mouse_cursor_platform();
	// NONE equals no valid type, so the first set_mouse_cursor isn't taken for a repeat.
	mouse_cursor_globals->cursor_type = int16_t(NONE);
	mouse_cursor_globals->collection = int16_t(NONE);
}

void dispose_mouse_cursor(void)
{
	// Needs no globals, so this also works when their allocation failed.
	restore_platform_cursor();
	delete mouse_cursor_globals;
	mouse_cursor_globals = nullptr;
}

// Null before initialization and after disposal; callers have to test it.
const mouse_cursor_globals_data *get_mouse_cursor_globals(void)
{
	return mouse_cursor_globals;
}

void set_mouse_cursor(int16_t new_cursor_type)
{
	mouse_cursor_globals_data *cursor = checked_mouse_cursor();
	vassert(new_cursor_type >= 0 && new_cursor_type < NUMBER_OF_MOUSE_CURSOR_TYPES,
		"new_cursor_type>=0 && new_cursor_type<NUMBER_OF_MOUSE_CURSOR_TYPES");
	// Callers may ask for the same type repeatedly: the shape is expanded and sent to the platform
	// only on a change.
	if (new_cursor_type == cursor->cursor_type) return;
	cursor->cursor_type = new_cursor_type;
	set_mouse_cursor_bitmap(
		get_interface_collection(), MOUSE_CURSOR_SEQUENCE, get_interface_shading_table(), new_cursor_type, 0);
}

void set_default_mouse_cursor(void)
{
	set_mouse_cursor(_mouse_cursor_default);
}

// Makes the next set_mouse_cursor take effect even for the same type, and stops the software
// drawing. The platform's pointer keeps its present picture.
void forget_mouse_cursor(void)
{
	mouse_cursor_globals_data *cursor = checked_mouse_cursor();
	cursor->cursor_type = int16_t(NONE);
	cursor->collection = int16_t(NONE);
}

void set_mouse_cursor_shape(int16_t collection, int16_t sequence)
{
	// Without this, going back to the type shown before would look like no change and leave this
	// shape up.
	checked_mouse_cursor()->cursor_type = int16_t(NONE);
	set_mouse_cursor_bitmap(collection, sequence, 0, 0, 0);
}

void set_mouse_cursor_bitmap(int16_t collection, int16_t sequence, int16_t shading_table, int16_t view, int16_t frame)
{
	mouse_cursor_globals_data *cursor = checked_mouse_cursor();
	point2d origin = {0, 0};
	// No collection or an invalid sequence gives no shape: the platform's pointer then stays as it
	// was, while the numbers are still recorded below.
	const bitmap_definition *shape = collection == NONE || !collection_sequence_valid(collection, sequence)
		? nullptr
		: get_shape_bitmap(collection, sequence, view, frame, &origin, nullptr);
	if (shape)
	{
		// A larger shape doesn't fit the platform picture and is refused with a message, but
		// draw_software_mouse_cursor can still draw it from the recorded numbers.
		if (shape->width > MAXIMUM_PLATFORM_CURSOR_SIZE || shape->height > MAXIMUM_PLATFORM_CURSOR_SIZE)
		{
			print_debug_message("mouse cursor larger than #%dx#%d", int(MAXIMUM_PLATFORM_CURSOR_SIZE),
				int(MAXIMUM_PLATFORM_CURSOR_SIZE));
		}
		else
		{
			uint32_t pixels[PLATFORM_CURSOR_SIZE * PLATFORM_CURSOR_SIZE] = {};
			expand_cursor_picture(shape, get_collection_shading_table(collection, shading_table, 0), pixels);
			// The shape's origin, filled in by get_shape_bitmap, serves as the hot spot.
			make_platform_cursor(pixels, &origin);
		}
	}
	cursor->collection = collection;
	cursor->sequence = sequence;
	cursor->shading_table = shading_table;
	cursor->view = view;
	cursor->frame = frame;
}

void draw_software_mouse_cursor(bitmap_definition *screen_bitmap)
{
	const mouse_cursor_globals_data *cursor = checked_mouse_cursor();
	// Tested again here because set_mouse_cursor_bitmap records an invalid pair as well.
	if (cursor->collection == NONE || !collection_sequence_valid(cursor->collection, cursor->sequence)) return;
	point2d origin;
	const bitmap_definition *shape =
		get_shape_bitmap(cursor->collection, cursor->sequence, cursor->view, cursor->frame, &origin, nullptr);
	if (!shape) return;
	int16_t x, y;
	get_mouse_position(&x, &y);
	// Puts the hot spot under the mouse: at (100, 80) with origin (3, 2) the shape's corner goes
	// to (97, 78).
	point2d corner = {int16_t(x - origin.x), int16_t(y - origin.y)};
	copy_bitmap(screen_bitmap, &corner, shape, nullptr,
		get_collection_shading_table(cursor->collection, cursor->shading_table, 0), 0, nullptr);
}

// No world view, a dialog and unknown values all fall to the default. The busy cursor is not
// chosen here; it has to be set directly.
int16_t choose_mouse_cursor_type(int16_t pointer_target)
{
	switch (pointer_target)
	{
	case _pointer_over_view_edge: return _mouse_cursor_at_view_edge;
	case _pointer_over_ground: return _mouse_cursor_over_ground;
	case _pointer_over_own_unit: return _mouse_cursor_over_own_unit;
	case _pointer_over_enemy_unit: return _mouse_cursor_over_enemy_unit;
	case _pointer_over_object: return _mouse_cursor_over_object;
	default: return _mouse_cursor_default;
	}
}

bool get_platform_cursor_image(uint32_t *pixels, int16_t *hot_x, int16_t *hot_y)
{
	// False leaves the three outputs untouched; on true, pixels needs room for the whole
	// PLATFORM_CURSOR_SIZE square.
	if (!mouse_cursor_platform.made) return false;
	std::memcpy(pixels, mouse_cursor_platform.pixels, sizeof(mouse_cursor_platform.pixels));
	*hot_x = mouse_cursor_platform.hot_x;
	*hot_y = mouse_cursor_platform.hot_y;
	return true;
}
