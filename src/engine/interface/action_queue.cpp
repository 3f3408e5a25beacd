/*
 * Turns timed input entries from the input thread into camera movement on the main thread.
 * queue_action stamps an entry and puts it in the ring; process_queued_actions copies entries out,
 * adds derived flags, offers each to the hook and passes those it declines to the camera, speeds
 * first and then an update. translate_action_for_game_view works on a single entry, mixing edge
 * scrolling into the axes and making the pointer relative to the window. They share
 * action_queue_globals, and initialize_action_queue must succeed before anything touches the ring,
 * which is asserted.
 */
#include "engine/interface/action_queue.h"
#include "platform/hook_tables.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "cseries/memory.h"
#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/camera/observer.h"
#include "engine/interface/keyboard.h"
#include "engine/interface/keyboard_configurations.h"

namespace
{
// One writer (the input task) and one reader (the main thread). Each index is
// stored by its own side only; the write index is published after the copy.
struct action_queue_data
{
	std::atomic<int16_t> read_index;
	std::atomic<int16_t> write_index;
	action_queue_entry slots[QUEUE_DIAMETER];
};
static_assert(std::atomic<int16_t>::is_always_lock_free);
static_assert(sizeof(action_queue_data) == 4 + QUEUE_DIAMETER * sizeof(action_queue_entry));

void set_observer_speeds(const action_movement_axes *axes)
{
	set_observer_movement_speeds(axes->turn, axes->forward, axes->slide, axes->orbit, axes->zoom);
}

const action_camera_procedures observer_camera = {set_observer_speeds, update_observer};

struct action_queue_globals_data
{
	action_queue_data *actions = nullptr;
	input_action_hook hook = nullptr;
	action_camera_procedures camera = observer_camera;
	// Set once the pointer has been inside the view's inset; until then a pointer resting at an
	// edge does not scroll.
	bool edge_scrolling_armed = false;
};

action_queue_globals_data action_queue_globals;

action_queue_data *checked_actions(void)
{
	vassert(action_queue_globals.actions, "actions");
	return action_queue_globals.actions;
}

int32_t waiting_count(int16_t read_index, int16_t write_index)
{
	// Read 30 and write 2 give -28, and adding 32 makes 4 waiting: slots 30, 31, 0 and 1.
	int32_t count = write_index - read_index;
	return count < 0 ? count + QUEUE_DIAMETER : count;
}

float axis_from_flags(const action_queue_entry *entry, int16_t positive, int16_t negative)
{
	return float(test_action_flag(entry, positive)) - float(test_action_flag(entry, negative));
}

void check_value_field(int16_t valid_bit, int16_t number_of_bits)
{
	// The valid bit and its value must share one word. With 32-bit words, valid bit 25 and 4 value
	// bits give 29 and pass; valid bit 28 would give 32 and fail, as its value would run past the
	// word.
	vassert(valid_bit >= 0 && valid_bit < NUMBER_OF_ACTION_FLAGS && valid_bit % LONG_BITS + number_of_bits < LONG_BITS,
		"valid_bit+number_of_bits<LONG_BITS");
}
}

void set_input_action_hook(input_action_hook hook)
{
	action_queue_globals.hook = hook;
}

void set_action_camera_procedures(const action_camera_procedures *camera)
{
	action_queue_globals.camera = camera ? *camera : observer_camera;
}

void initialize_action_queue(void)
{
	vassert(!action_queue_globals.actions, "!actions");
	void *block = new_checked_pointer_here(int32_t(sizeof(action_queue_data)));
	if (!block)
	{
		report_error_here(
			_error_out_of_memory, "couldn't allocate #%d bytes for action_queue.", int(sizeof(action_queue_data)));
		return;
	}
	action_queue_globals.actions = new (block) action_queue_data();
	action_queue_globals.actions->read_index.store(0);
	action_queue_globals.actions->write_index.store(0);
	action_queue_globals.edge_scrolling_armed = false;
	// Last, because this starts the input task, whose queue_action calls need the ring in place.
	initialize_keyboard();
}

bool action_queue_exists(void)
{
	return action_queue_globals.actions != nullptr;
}

void initialize_action_queue_for_new_map(void)
{
	checked_actions();
}

void dispose_action_queue_for_map(void)
{
}

void queue_action(action_queue_entry *entry)
{
	action_queue_data *actions = checked_actions();
	// Acquire pairs with the release stores of the read index in process_queued_actions and
	// flush_queued_actions, so the reader is done with any slot seen as free.
	int16_t read_index = actions->read_index.load(std::memory_order_acquire);
	int16_t write_index = actions->write_index.load(std::memory_order_relaxed);
	if (waiting_count(read_index, write_index) < MAXIMUM_QUEUE_SIZE)
	{
		game_data *game = get_game_data();
		// Stamped before the clock advances; without a game the stamp is 0.
		entry->time = game ? game->local_time.load(std::memory_order_relaxed) : 0;
		actions->slots[write_index] = *entry;
		actions->write_index.store(int16_t((write_index + 1) % QUEUE_DIAMETER), std::memory_order_release);
	}
	// A dropped entry still counts as a tick of the clock.
	if (get_game_data()) increment_local_time();
}

int32_t get_queued_action_count(void)
{
	action_queue_data *actions = checked_actions();
	return waiting_count(
		actions->read_index.load(std::memory_order_acquire), actions->write_index.load(std::memory_order_acquire));
}

int32_t process_queued_actions(void)
{
	action_queue_data *actions = checked_actions();
	// Fixing the count now leaves entries that arrive during the drain for the next call, so a
	// busy writer cannot hold the main thread here.
	int32_t count = get_queued_action_count();
	if (count > QUEUE_DIAMETER)
	{
		char reason[64];
		bounded_sprintf(reason, "Queue size: %d", int(count));
		vhalt(reason);
	}
	for (int32_t i = 0; i < count; ++i)
	{
		int16_t read_index = actions->read_index.load(std::memory_order_relaxed);
		// A flush from inside the hook or the camera can empty the ring before the count is
		// reached; the returned count stays the starting one.
		if (read_index == actions->write_index.load(std::memory_order_acquire)) break;
		// The copy must come before the read index moves on, because after that the writer may
		// fill the slot again.
		action_queue_entry entry = actions->slots[read_index];
		actions->read_index.store(int16_t((read_index + 1) % QUEUE_DIAMETER), std::memory_order_release);

		derive_action_flags(&entry);
		if (i == 0) set_action_flag(&entry, _first_action_of_batch_action_flag, true);
		if (action_queue_globals.hook && action_queue_globals.hook(&entry)) continue;
		action_movement_axes axes = get_action_movement_axes(&entry);
		action_queue_globals.camera.set_speeds(&axes);
		action_queue_globals.camera.update(&entry);
	}
	return count;
}

void flush_queued_actions(void)
{
	action_queue_data *actions = checked_actions();
	// The reader catches up with the writer instead of resetting both indices, so the write index
	// is still stored by the input side alone while its task runs.
	actions->read_index.store(actions->write_index.load(std::memory_order_acquire), std::memory_order_release);
	action_queue_globals.edge_scrolling_armed = false;
}

// Flags --------------------------------------------------------------------------------------

void clear_action_flag(action_queue_entry *entry, int16_t flag)
{
	set_action_flag(entry, flag, false);
}

int32_t get_action_flag_value(const action_queue_entry *entry, int16_t valid_bit, int16_t number_of_bits)
{
	check_value_field(valid_bit, number_of_bits);
	if (!test_action_flag(entry, valid_bit)) return NONE;
	uint32_t word = entry->action_flags[valid_bit / LONG_BITS];
	// For valid bit 25 this shifts right by 26 and masks with 15, giving flags 26 to 29 as 0 to
	// 15.
	return int32_t((word >> (valid_bit % LONG_BITS + 1)) & ((1u << number_of_bits) - 1));
}

void set_action_flag_value(action_queue_entry *entry, int16_t valid_bit, int32_t value)
{
	check_value_field(valid_bit, NUMBER_KEY_VALUE_BITS);
	if (test_action_flag(entry, valid_bit)) return;
	set_action_flag(entry, valid_bit, true);
	// Nothing masks the value, so it must lie in 0 to 15: 16 would set flag 30. The OR also relies
	// on the value bits being zero beforehand.
	entry->action_flags[valid_bit / LONG_BITS] |= uint32_t(value) << (valid_bit % LONG_BITS + 1);
}

action_movement_axes get_action_movement_axes(const action_queue_entry *entry)
{
	return action_movement_axes{axis_from_flags(entry, _move_forward_action_flag, _move_backward_action_flag),
		axis_from_flags(entry, _slide_right_action_flag, _slide_left_action_flag),
		axis_from_flags(entry, _turn_right_action_flag, _turn_left_action_flag),
		axis_from_flags(entry, _orbit_right_action_flag, _orbit_left_action_flag),
		axis_from_flags(entry, _zoom_in_action_flag, _zoom_out_action_flag)};
}

void set_action_movement_flags(action_queue_entry *entry, const action_movement_axes *axes)
{
	auto set_axis = [entry](float value, int16_t positive, int16_t negative)
	{
		if (value > 0)
			set_action_flag(entry, positive, true);
		else if (value < 0)
			set_action_flag(entry, negative, true);
	};
	set_axis(axes->turn, _turn_right_action_flag, _turn_left_action_flag);
	set_axis(axes->forward, _move_forward_action_flag, _move_backward_action_flag);
	set_axis(axes->slide, _slide_right_action_flag, _slide_left_action_flag);
	set_axis(axes->orbit, _orbit_right_action_flag, _orbit_left_action_flag);
	set_axis(axes->zoom, _zoom_in_action_flag, _zoom_out_action_flag);
}

// The game view ---------------------------------------------------------------------------------

void translate_action_for_game_view(action_queue_entry *entry, const point2d *window_origin,
	const rectangle2d *view_bounds, bool full_resolution, bool suppress_movement)
{
	int16_t offset_x, offset_y;
	get_mouse_position_offset(&offset_x, &offset_y);
	int32_t x = entry->mouse_x - offset_x;
	int32_t y = entry->mouse_y - offset_y;

	if (suppress_movement)
	{
		// Relies on the enum order: flags 0 to 7 cover orbit, move, turn and slide. The zoom
		// flags, 8 and 9, survive, and the camera gets no speeds on this path.
		for (int16_t flag = _orbit_left_action_flag; flag <= _slide_right_action_flag; ++flag)
			clear_action_flag(entry, flag);
	}
	else
	{
		action_movement_axes axes = get_action_movement_axes(entry);
		const mouse_controls *mouse = get_current_mouse_controls();
		if ((mouse->flags & _mouse_edge_scrolling_flag) && !test_action_flag(entry, _left_button_action_flag))
		{
			rectangle2d inset = *view_bounds;
			inset_rectangle2d(&inset, EDGE_SCROLLING_INSET, EDGE_SCROLLING_INSET);
			point2d pointer = {int16_t(x), int16_t(y)};
			if (!point_in_rectangle2d(&inset, &pointer))
			{
				if (action_queue_globals.edge_scrolling_armed)
					add_edge_scrolling(&axes, view_bounds, int16_t(x), int16_t(y), mouse->flags);
			}
			else
			{
				action_queue_globals.edge_scrolling_armed = true;
			}
		}
		set_action_movement_flags(entry, &axes);
		// The fractions from edge scrolling reach the camera through this call, since the flags
		// set above keep just the sign.
		action_queue_globals.camera.set_speeds(&axes);
	}

	x -= window_origin->x;
	y -= window_origin->y;
	if (!full_resolution)
	{
		x >>= 1;
		if (y >= 0) y >>= 1;
	}
	entry->mouse_x = int16_t(x);
	entry->mouse_y = int16_t(y);
}

void add_edge_scrolling(action_movement_axes *axes, const rectangle2d *view, int16_t x, int16_t y, uint32_t mouse_flags)
{
	const float left = view->left, top = view->top, right = view->right, bottom = view->bottom;
	const float px = x, py = y;
	const float inset = EDGE_SCROLLING_INSET;
	const float f = float((view->right - view->left) / 8);
	const float g = (mouse_flags & _mouse_top_corners_turn_flag) ? float((view->bottom - view->top) / 8) : 0.0f;
	const float h = (mouse_flags & _mouse_bottom_corners_orbit_flag) ? float((view->bottom - view->top) / 8) : 0.0f;

	float o = 0, r = 0, v = 0;
	// Here o is the direction, forward at the top and backward at the bottom, and r the strength:
	// 0 at 5 pixels from the edge, 1 on it. Two pixels below the top gives 1 - 2/5 = 0.6.
	if (py <= top + inset)
		o = 1, r = std::max(0.0f, 1 - (py - top) / inset);
	else if (py >= bottom - inset)
		o = -1, r = std::max(0.0f, 1 - (bottom - py) / inset);
	if (px <= left + inset)
		v = -1, r = std::max(r, 1 - (px - left) / inset);
	else if (px >= right - inset)
		v = 1, r = std::max(r, 1 - (right - px) / inset);

	float w = 1;
	// Sliding fades out towards a corner that turns or orbits. In a view 480 high g is 60, so 15
	// pixels below the top leaves w at 0.25.
	if (g != 0 && py <= top + g) w = (py - top) / g;
	if (h != 0 && py >= bottom - h) w = (bottom - py) / h;

	float c = 1;
	// Forward or backward motion fades near the ends of an edge just when that edge's corners have
	// their own use; otherwise c stays 1.
	if ((g != 0 || o != 1) && (h != 0 || o != -1))
	{
		if (px <= left + f)
			c = (px - left) / f;
		else if (px >= right - f)
			c = (right - px) / f;
	}

	float t = 0;
	if (g != 0)
	{
		// Strongest in the corner itself and 0 at the border of the box. With f 80 and g 60, a
		// pointer on the left edge 15 below the top gives -(1 - 0.25) = -0.75, which the scaling
		// below makes -0.5625.
		if (px <= left + f && py <= top + g) t = -(1 - std::max((px - left) / f, (py - top) / g));
		if (px >= right - f && py <= top + g) t = 1 - std::max((right - px) / f, (py - top) / g);
	}
	t *= 0.75f * r;

	float orbit = 0;
	if (h != 0)
	{
		if (px >= right - f && py >= bottom - h) orbit = 1 - std::max((right - px) / f, (bottom - py) / h);
		if (px <= left + f && py >= bottom - h) orbit = -(1 - std::max((px - left) / f, (bottom - py) / h));
	}
	orbit *= 0.75f * r;

	float s = w * r * v;
	float forward = c * r * o;
	if (mouse_flags & _mouse_reverse_horizontal_edges_flag) s = -s, t = -t, orbit = -orbit;

	auto add = [](float *axis, float amount) { *axis = std::clamp(*axis + amount, -1.0f, 1.0f); };
	add(&axes->forward, forward);
	add(&axes->slide, s);
	add(&axes->turn, t);
	add(&axes->orbit, orbit);
}

namespace
{
void describe_action_queue_hooks(hook_entry_visitor visitor, void *context)
{
	visitor("input_action_hook", "handle_input_action", action_queue_globals.hook != nullptr, context);
	// The observer is the camera until its owner puts another in its place.
	visitor("action_camera_procedures", "set_speeds", action_queue_globals.camera.set_speeds != nullptr, context);
	visitor("action_camera_procedures", "update", action_queue_globals.camera.update != nullptr, context);
}

// The initialiser runs for its side effect, registering the table; the hooks are read whenever the
// table is visited.
[[maybe_unused]] const bool action_queue_hooks_described = register_hook_table(describe_action_queue_hooks);
}
