// The game's pointer: a shape from a collection (view n of sequence 3 of the
// interface collection, one view per cursor type). A shape of at most 16 x 16
// pixels becomes the platform's pointer; where the system does not draw the
// pointer, the frame draws the shape into the screen bitmap instead.
#pragma once

#include <cstdint>

#include "engine/graphics/bitmaps.h"

enum
{
	NUMBER_OF_MOUSE_CURSOR_TYPES = 7,
	MOUSE_CURSOR_SEQUENCE = 3,
	MAXIMUM_PLATFORM_CURSOR_SIZE = 16
};

// The cursor types, by what lies under the pointer.
enum : int16_t
{
	_mouse_cursor_over_ground = 0, // the world view's ground: where an order would go
	_mouse_cursor_default = 1, // dialogs, screens without a world view
	_mouse_cursor_over_own_unit = 2, // a unit of the local player's team: select it
	_mouse_cursor_over_enemy_unit = 3, // a unit of another team: attack it
	_mouse_cursor_over_object = 4, // scenery or an item
	_mouse_cursor_at_view_edge = 5, // the edge of the view: it scrolls
	_mouse_cursor_busy = 6
};

// Memory only.
struct mouse_cursor_globals_data
{
	int16_t cursor_type; // NONE or 0..6
	int16_t collection; // NONE: no shape
	int16_t sequence;
	int16_t shading_table;
	int16_t view;
	int16_t frame;
};

void initialize_mouse_cursor(void);
void dispose_mouse_cursor(void);
void set_mouse_cursor(int16_t new_cursor_type);
void set_default_mouse_cursor(void);
void forget_mouse_cursor(void);
void set_mouse_cursor_shape(int16_t collection, int16_t sequence);
void set_mouse_cursor_bitmap(int16_t collection, int16_t sequence, int16_t shading_table, int16_t view, int16_t frame);
void draw_software_mouse_cursor(bitmap_definition *screen_bitmap);
const mouse_cursor_globals_data *get_mouse_cursor_globals(void);

// What lies under the pointer, as the frame finds it.
enum : int16_t
{
	_pointer_over_nothing, // no world view
	_pointer_over_dialog,
	_pointer_over_view_edge,
	_pointer_over_ground,
	_pointer_over_own_unit,
	_pointer_over_enemy_unit,
	_pointer_over_object,
	NUMBER_OF_POINTER_TARGETS
};
int16_t choose_mouse_cursor_type(int16_t pointer_target);

// The platform part: the pointer made from the last shape (PLATFORM_CURSOR_SIZE
// squared ARGB pixels) and whether one was made since start-up.
bool get_platform_cursor_image(uint32_t *pixels, int16_t *hot_x, int16_t *hot_y);
