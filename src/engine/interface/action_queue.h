// The action queue: what the player is doing, one entry per poll of the input
// task, carried from the input thread to the main thread through a ring with
// one writer and one reader and no lock. Draining it runs the derived flags,
// asks the editor whether it takes the entry, and otherwise moves the camera.
// Also the action flags themselves, their small numeric values, the movement
// axes and the edge scrolling of the game view.
#pragma once

#include <cstdint>

#include "engine/graphics/bitmap_drawing.h"
#include "engine/services/action_flags.h"

enum
{
	QUEUE_DIAMETER = 32,
	// Two slots stay free so the writer never reaches the slot being read.
	MAXIMUM_QUEUE_SIZE = 30,
	EDGE_SCROLLING_INSET = 5
};

enum
{
	_orbit_left_action_flag,
	_orbit_right_action_flag,
	_move_forward_action_flag,
	_move_backward_action_flag,
	_turn_left_action_flag,
	_turn_right_action_flag,
	_slide_left_action_flag,
	_slide_right_action_flag,
	_zoom_in_action_flag,
	_zoom_out_action_flag,
	_clear_selection_action_flag, // 10
	_next_preset_action_flag,
	_stop_action_flag,
	_select_all_visible_action_flag,
	_forget_preset_action_flag,
	_command_mode_0_held_action_flag,
	_center_on_selection_action_flag,
	_scatter_action_flag,
	_retreat_action_flag,
	_command_mode_2_held_action_flag,
	_command_mode_3_action_flag, // 20
	_command_mode_4_action_flag,
	_command_mode_5_action_flag,
	_command_mode_7_action_flag,
	_stand_ground_action_flag,
	_number_key_action_flag, // valid bit of a 4-bit value in flags 26..29
	_toggle_overhead_map_action_flag = 30,
	_action_flag_31,
	_command_mode_8_action_flag,
	_action_flag_33,
	_left_button_action_flag,
	_left_button_pressed_action_flag,
	_left_double_click_action_flag,
	_right_button_action_flag,
	_right_button_pressed_action_flag,
	_right_double_click_action_flag,
	_command_modifier_action_flag, // 40
	_option_modifier_action_flag,
	_control_modifier_action_flag,
	_shift_modifier_action_flag,
	_number_key_pressed_action_flag,
	_command_mode_0_action_flag,
	_command_mode_2_action_flag,
	_first_action_of_batch_action_flag,
	_alternate_movement_action_flag,
	_action_flag_49,
	_taunt_action_flag, // 50
	_rotate_formation_right_action_flag,
	_rotate_formation_left_action_flag
};
static_assert(_rotate_formation_left_action_flag + 1 == NUMBER_OF_ACTION_FLAGS);

enum
{
	NUMBER_KEY_VALUE_BITS = 4
};

// Each −1, 0 or +1 from the flags; edge scrolling adds fractions.
struct action_movement_axes
{
	float forward;
	float slide;
	float turn;
	float orbit;
	float zoom;
};

// The owner's say over a drained entry: true takes it (the camera does not move).
typedef bool (*input_action_hook)(const action_queue_entry *entry);
// Null: nobody takes entries.
void set_input_action_hook(input_action_hook hook);

// The camera the entries move: by default the observer. The drain gives it
// the speeds and then one update for every entry nobody took; the game view
// step gives it the speeds only.
struct action_camera_procedures
{
	void (*set_speeds)(const action_movement_axes *axes);
	void (*update)(const action_queue_entry *entry);
};
// Null restores the observer.
void set_action_camera_procedures(const action_camera_procedures *camera);

// Start-up: allocates the queue (error 8 on failure, the queue stays absent)
// and starts the keyboard and its input task.
void initialize_action_queue(void);
bool action_queue_exists(void);
void initialize_action_queue_for_new_map(void);
void dispose_action_queue_for_map(void);

// The input task only: stamps and queues the entry unless 30 wait, and in both
// cases advances local time by one.
void queue_action(action_queue_entry *entry);
// The main thread only: drains what was waiting when it began; returns that count.
int32_t process_queued_actions(void);
// Drops everything waiting and disarms edge scrolling.
void flush_queued_actions(void);
int32_t get_queued_action_count(void);

void clear_action_flag(action_queue_entry *entry, int16_t flag);
// NONE while the valid bit is clear.
int32_t get_action_flag_value(const action_queue_entry *entry, int16_t valid_bit, int16_t number_of_bits);
// The first value of a poll wins.
void set_action_flag_value(action_queue_entry *entry, int16_t valid_bit, int32_t value);

action_movement_axes get_action_movement_axes(const action_queue_entry *entry);
// Sets the flag of each axis's sign; clears nothing.
void set_action_movement_flags(action_queue_entry *entry, const action_movement_axes *axes);

// The front end's step for one drained entry: edge scrolling, the camera's
// speeds, and the pointer made relative to the window (halved on a
// pixel-doubled screen).
void translate_action_for_game_view(action_queue_entry *entry, const point2d *window_origin,
	const rectangle2d *view_bounds, bool full_resolution, bool suppress_movement);
// Adds what a pointer near the view's edges contributes, by the mouse-control flags.
void add_edge_scrolling(
	action_movement_axes *axes, const rectangle2d *view, int16_t x, int16_t y, uint32_t mouse_flags);
