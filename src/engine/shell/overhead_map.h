// The overhead map: the small map of the battlefield that fades in over the
// top-right corner of the game view. It shows the map's own overview picture
// (sequence 0 of the landscape collection), limited to the explored ground
// when the map asks for it, a dot for every unit the player may see, blinking
// glyphs for the game flags, the team's freehand sketches, and the camera as
// an arrow with its field of view. Holding the left button on it moves the
// camera there; a target click on it hands a ground point to the selection;
// in sketch mode the left button draws strokes that go to the team as sketch
// commands.
#pragma once

#include <cstdint>

#include "engine/data/world.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/bitmaps.h"
#include "engine/services/action_flags.h"

struct view_data;
struct command_shell_hooks;

inline constexpr tag OVERHEAD_MAP_COLOR_NAMES_TAG = four_cc("inom");

enum
{
	MAXIMUM_VISIBLE_SKETCH_POINTS = 200,
	MAXIMUM_STROKE_POINTS = 20,
	MAXIMUM_OVERHEAD_MAP_DOTS = 400,
	NUMBER_OF_OVERHEAD_MAP_OVERLAYS = 20,
	MAXIMUM_OVERHEAD_MAP_PICTURE_SIZE = 384,
	OVERHEAD_MAP_FADE_TICKS = 15
};

enum : int16_t
{
	_overhead_map_closed,
	_overhead_map_opening,
	_overhead_map_open,
	_overhead_map_closing
};

// Overlay colour kinds.
enum : int16_t
{
	_overlay_camera,
	_overlay_allied,
	_overlay_neutral,
	_overlay_sketch,
	_overlay_own,
	_overlay_enemy
};

struct sketch_point
{
	uint8_t x, y;
};
static_assert(sizeof(sketch_point) == 2);

struct overhead_map_dot
{
	int16_t object_index;
	int16_t color_kind;
};

// Memory only.
struct overhead_map_globals_data
{
	int32_t initialized;
	int32_t scrolling;
	int32_t half_size;
	int16_t state;
	int32_t transition_ticks;
	int32_t last_redraw_local_time;
	int32_t last_redraw_game_time;
	int32_t blink_counter;
	int16_t press_kind;
	rectangle2d map_rectangle;
	int16_t window_left, window_top;
	int16_t centring_x, centring_y;
	int16_t picture_width, picture_height;
	uint16_t *color_tables[2];
	uint8_t overlay_indices[2][NUMBER_OF_OVERHEAD_MAP_OVERLAYS];
	uint16_t *current_color_table;
	const uint8_t *current_overlay_indices;
	bitmap_definition *picture;
	// The picture as the map shows it, its overlay indices repainted.
	bitmap_definition *pictures[2];
	bitmap_definition *working_bitmap;
	int32_t sketch_mode;
	int32_t elimination_notice;
	int32_t stroke_start_time;
	int32_t last_point_time;
	int16_t stroke_point_count;
	sketch_point stroke_points[MAXIMUM_STROKE_POINTS];
	int16_t sketch_point_count;
	sketch_point sketch_points[MAXIMUM_VISIBLE_SKETCH_POINTS];
	int32_t click_pending;
	world_point2d click_point;
	int16_t color_mode;
	int16_t requested_color_mode;
	int16_t window_width, window_height;
	int16_t dot_count;
	overhead_map_dot dots[MAXIMUM_OVERHEAD_MAP_DOTS];
	int32_t observer;
	int32_t everything_visible;
	int32_t drawn;
};

void initialize_overhead_map(void);
// Fills the sketch record's entries of the commands' hooks.
void install_overhead_map_command_hooks(command_shell_hooks *hooks);
void initialize_overhead_map_for_new_map(void);
void dispose_overhead_map_for_map(void);
const overhead_map_globals_data *get_overhead_map_globals(void);

// True when the map used the entry up.
bool handle_overhead_map_input(const action_queue_entry *entry);
void draw_overhead_map(view_data *view);
// Draws the working bitmap again (the post effect does so on its own clock).
void redraw_overhead_map_bitmap(void);

void set_overhead_map_open(bool open);
void set_overhead_map_sketch_mode(bool on);
void clear_overhead_map_sketch(bool send);
void add_overhead_map_sketch_points(int16_t player_index, int16_t count, const sketch_point *points);
const world_point2d *get_overhead_map_click(void);
bool overhead_map_is_open(void);
int16_t get_overhead_map_state(void);
void toggle_overhead_map_colors(void);

// The map's coordinates (window and half size applied).
point2d world_to_overhead_map(const world_point2d *point);
world_point2d overhead_map_to_world(int16_t dx, int16_t dy);
