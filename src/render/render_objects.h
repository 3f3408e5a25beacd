// Object submission: every world object standing in the frame's visible
// region becomes a sprite rectangle (or a textured quad), with its reflection
// in reflecting cells, its cut at the media surface, its selection box, its
// shadow or light stamp for the volatile maps and its attached object; then
// the movement destination indicators the selection code sets.
#pragma once

#include <cstdint>

#include "engine/data/world.h"
#include "engine/graphics/bitmaps.h"

struct mesh_region;
struct object_data;
struct shadow_map_data;
struct sprite_rectangle_surface;
struct view_data;
struct volatile_map_stamp;

enum
{
	MAXIMUM_DESTINATION_INDICATORS = 30,
	// Committed indicators stay this many ticks.
	DESTINATION_INDICATOR_TICKS = 7,
	// Nothing nearer the eye than this is drawn.
	MINIMUM_OBJECT_DEPTH = -34,
	// Shadows fade out at this height above the ground; light maps at 1,024.
	SHADOW_FADE_HEIGHT = 3072,
	SELECTION_TRANSPARENCY = 21845,
	HIGHLIGHT_TRANSPARENCY = 43690
};

enum
{
	_destination_indicators_commit = 0,
	_destination_indicators_drop_uncommitted = 1
};

// Start-up: the destination indicator list, and the readers picking and
// object motion take from the renderer.
void initialize_render_objects(void);
// New map.
void reset_destination_indicators(void);
void initialize_destination_indicators(void);
void add_destination_indicator(const world_location *location, int16_t collection, int16_t sequence);
void set_destination_indicators_state(int16_t mode);
int16_t get_destination_indicator_count(void);

// The sequence and frame an animated scenery shows (its entry index is the
// object's scenery animation byte); kept by the world simulation, which
// installs it at start-up. Without it every object shows its own frame.
typedef void (*animated_scenery_state_procedure)(int16_t entry_index, int16_t *sequence, int16_t *frame);
void install_animated_scenery_state_procedure(animated_scenery_state_procedure procedure);
// What the object shows: its own sequence and frame, or its animated
// scenery entry's when those are valid in its collection.
void get_object_drawn_sequence_and_frame(const object_data *object, int16_t *sequence, int16_t *frame);

void draw_objects(view_data *view, mesh_region *region);
void draw_object(view_data *view, mesh_region *region, bool reflect, bool full_shade, bool media_cut,
	object_data *object, int16_t object_index);

void apply_sprite_fade(sprite_rectangle_surface *surface, int16_t transfer_mode, uint16_t fraction);
void apply_shadow_fade(volatile_map_stamp *stamp, int16_t transfer_mode, uint16_t fraction);

// A shadow's strength (65,535 full, 0 none) and diagonal shift for an object
// `height` above the surface; light maps fade faster and do not shift.
uint16_t get_object_shadow_strength(int32_t height, bool light_map, int32_t *shift);
// Where a shadow map's stamp lands, in world units from the region's corner;
// false when that lies beyond 16 bits (and so beyond the volatile maps).
bool get_shadow_stamp_position(const world_point2d *point, int32_t shift, const mesh_region *region,
	const shadow_map_data *shadow, int16_t *x, int16_t *y);

// Interface colours of the selection boxes.
enum
{
	_unit_selection_color = 2, // a unit the local player controls
	_enemy_selection_color = 3,
	_ally_selection_color = 4,
	_object_selection_color = 5
};

// How a unit is boxed: the world simulation answers by the unit's relation
// to the local player (without an answer units are boxed as objects).
struct unit_selection_style
{
	int16_t color_index;
	bool marked; // four more opaque strips around the box
};
// The interface colours come from the game's interface: without them every
// box is white.
struct render_object_hooks
{
	unit_selection_style (*selection_style)(int16_t unit_index);
	bool (*interface_color)(int16_t index, rgb_color *color);
};
void install_render_object_hooks(const render_object_hooks *hooks);

void draw_object_selection(view_data *view, int16_t object_index, int32_t depth, int16_t left, int16_t top,
	int16_t right, int16_t bottom, int16_t clip_top, int16_t clip_bottom, uint16_t transparency);
void draw_selection_box(view_data *view, int16_t object_index, int32_t depth, int16_t left, int16_t top, int16_t right,
	int16_t bottom, int16_t clip_top, int16_t clip_bottom, uint16_t transparency);
