// Placing models and model animations: the Place Model and Place Model
// Animation tools show a placement box under the pointer, the selected model
// or model animation is moved, turned, re-permuted and deleted, each with its
// marker (which is what the map saves).
//
// A placement may stand where every ground cell of the model, and the cell
// under its point, lies inside the map, two cells clear of its edge, on no
// cell blocked by scenery and on no cell another model covers (the model being
// moved does not count against itself).
#pragma once

#include <cstdint>

#include "engine/data/world.h"

struct marker_data;
struct model_definition;
struct view_data;

struct model_placement_data
{
	world_point2d point; // (-1, -1): none yet
	angle facing;
	int16_t pitch;
	world_point3d corners[2];
	int32_t moved_index; // the model (animation) being moved, or NONE
	bool valid;
};

enum
{
	_model_popup_permutation = 0,
	// Cells at the map's edge a model's ground may not cover.
	MODEL_PLACEMENT_EDGE_CELLS = 2
};

void initialize_model_placement(void);
// When a map opens: nothing selected, both placements forgotten.
void initialize_model_placement_for_new_map(void);

int16_t get_selected_model(void);
void set_selected_model(int16_t model_index);
void deselect_model(void);
bool model_is_selected(void);
int32_t get_selected_model_animation(void);
void set_selected_model_animation(int32_t model_animation_index);
void deselect_model_animation(void);
bool model_animation_is_selected(void);

const model_definition *get_model_tool_definition(void);
int16_t get_model_tool_definition_index(void);
int16_t get_model_animation_tool_model_definition_index(void);
bool dropping_models(void);
bool dropping_model_animations(void);

model_placement_data *get_model_placement(void);
model_placement_data *get_model_animation_placement(void);
void reset_model_placement(void);
void reset_model_animation_placement(void);

// The placement at a ground point (the pointer's pick gives it).
void update_model_placement_at(const world_point2d *ground, bool snap);
void update_model_animation_placement_at(const world_point2d *ground, bool snap);
// Pick the ground under the pointer and update the active tool's placement.
void update_model_placement(bool snap);
void update_model_animation_placement(bool snap);
bool model_placement_is_valid(const model_placement_data *placement);
bool model_animation_placement_is_valid(const model_placement_data *placement);
// Whether the model definition may stand at the placement.
bool model_definition_fits(int16_t definition_index, const model_placement_data *placement, int32_t moved_model);

void draw_model_placement(const view_data *view);
void draw_model_animation_placement(const view_data *view);
void turn_model_placement(bool right);

int16_t new_model_marker(const model_placement_data *placement, int16_t palette_index);
int16_t place_model(void);
int16_t place_model_animation(void);
void move_selected_model(const world_point2d *ground);
void move_selected_model_animation(const world_point2d *ground);
void delete_selected_model(void);
// Places the selected model anew where it stands, facing as the arrow of a
// turning drag showed, with its marker's palette entry, and selects it; the
// new model's index, or NONE (the model as it was) when it does not fit turned.
int16_t set_selected_model_facing(angle arrow_facing);
void delete_selected_model_animation(void);

marker_data *find_model_marker(int16_t model_index);
marker_data *find_model_animation_marker(int32_t model_animation_index);
void get_selected_model_origin(world_point2d *origin);
angle get_model_drag_facing(const world_point2d *point);

// The permutation popup: the window shell shows the menu of "%d" items and
// answers the chosen id (permutation + 1), 0 for none.
typedef int32_t (*model_permutation_menu_procedure)(int16_t x, int16_t y, int16_t count, int16_t checked);
void install_model_permutation_menu(model_permutation_menu_procedure procedure);
int32_t show_model_permutation_popup(int16_t x, int16_t y, int16_t model_index, int16_t kind);
void set_model_permutation_from_popup(int32_t id, int16_t model_index, int16_t kind);
// The model and its marker take the permutation.
void set_model_permutation(int16_t model_index, int16_t permutation);
