// The editor's selection of world objects and the edits of what is selected.
// Every object that stands for a marker is edited together with its marker,
// because the marker is what the map saves: each move, turn, duplicate and
// delete below is written to both. Moving an object always takes the same
// steps (out of its cell, blocked cells cleared, new place, blocked cells
// marked, marker updated, back into the cell under it), rotation included.
#pragma once

#include <cstdint>

#include "engine/data/world.h"

struct marker_data;

// Set-position flags.
enum : uint16_t
{
	_position_from_marker = 0x1,
	_position_by_offset = 0x2,
	_position_snap_to_grid = 0x4,
	_position_change_x = 0x8,
	_position_change_y = 0x10,
	_position_change_height = 0x20
};

void initialize_object_selection(void);

// The marker of an object's owner type whose thing the object is; NULL (with
// a debug line) when there is none. An owner type that stands for no marker
// type halts.
marker_data *find_object_marker(int16_t object_index);
// The marker type of an owner type, or NONE.
int16_t get_object_owner_marker_type(int8_t owner);

bool object_is_selected(int16_t object_index);
bool objects_are_selected(void);
int16_t count_selected_objects(void);
void select_object(int16_t object_index);
void deselect_object(int16_t object_index);
void deselect_all_objects(void);
world_point2d get_selection_center(void);
marker_data *get_first_selected_marker(void);

void delete_selected_objects(void);
world_point3d drag_selected_objects(const world_point3d *target, bool on_ground);
void set_selected_object_positions(uint16_t flags, int32_t dx, int32_t dy, int32_t dz);
void randomize_selected_facings(
	bool set_facing, angle facing, int32_t facing_range, bool set_pitch, angle pitch, int32_t pitch_range);
void set_selected_facings(angle facing);
void turn_selected_objects(angle delta);
void rotate_selection(angle delta);
void duplicate_selected_objects(void);
void snap_selected_markers_to_grid(void);

// The nearest multiple of 512 (a half rounds up).
int32_t snap_world_coordinate_to_grid(int32_t value);
