#include "engine/lifecycle/game_clock.h"

#include <algorithm>

#include "engine/errors/error_manager.h"
#include "engine/camera/observer.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/view.h"
#include "engine/interface/camera_modes.h"
#include "engine/interface/console.h"
#include "engine/interface/console_popup.h"
#include "engine/data/string_definitions.h"
#include "engine/data/world.h"
#include "engine/map/connectors.h"
#include "engine/map/mesh.h"
#include "engine/map/model_animations.h"
#include "engine/map/model_effects.h"
#include "engine/lifecycle/dialog_hooks.h"
#include "engine/lifecycle/recording.h"
#include "engine/lifecycle/vorn_steps.h"
#include "engine/lifecycle/lifecycle_render_hooks.h"
#include "engine/simulation/commands.h"
#include "engine/simulation/players/player_statistics.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/projectiles/damage.h"
#include "engine/simulation/projectiles/mirror_groups.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/world_effects/fire.h"
#include "cd_audio/cd_audio.h"
#include "sound/sound_manager.h"
#include "engine/simulation/world_effects/lightning.h"
#include "engine/simulation/world_effects/mesh_effects.h"
#include "engine/simulation/world_effects/particle_systems.h"
#include "engine/simulation/world_effects/scenery.h"
#include "engine/simulation/world_effects/wind.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/engine/sniffing.h"
#include "map_actions/procedures/observer_movement_action_proc.h"
#include "platform/hook_tables.h"

namespace
{
struct game_clock_globals_data
{
	// The frame being drawn: its view, and the real ticks it was asked with.
	view_data frame_view = {};
	int16_t frame_ticks = 0;
	rectangle2d frame_destination = {};
	rectangle2d frame_bounds = {};
	editor_view_hooks editor_view = {};
	// Set by a program that plays the open map; a map is edited until then.
	bool map_played = false;
	// The speed just chosen, for its popup.
	int16_t speed_popup_index = 0;
};

game_clock_globals_data game_clock_globals;

game_data *game(void)
{
	game_data *data = get_game_data();
	vassert(data, "game_data");
	return data;
}

// Factors of 1/256 by speed index; index 5 is normal speed, 0 stops the clock.
const int32_t game_speed_factors[NUMBER_OF_GAME_SPEEDS] = {0, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096};

void start_stall_window(game_data *data, int32_t local_time)
{
	data->stall_window_start = local_time;
	data->stall_count = 0;
}

void issue_sync_issuer(void)
{
	issue_sync_command();
}

// The records due at this tick run before the world moves.
bool execute_commands_due_now(const new_game_data *)
{
	execute_due_commands(get_game_data()->game_time);
	return true;
}

// A map that is only edited plays no command, but its clock still stamps the
// synchronisation records it sends (and whatever else was queued) into
// "incoming": they are dropped at their tick, or the queue would fill after
// half an hour of editing and stop the editor with a lost synchronisation.
bool discard_commands_due_now(const new_game_data *)
{
	command_buffer discarded;
	while (dequeue_incoming_command(get_game_data()->game_time, &discarded))
	{
	}
	return true;
}

// A scripted shot moves the observer one step a tick while its camera mode
// holds the camera.
bool step_camera_action(const new_game_data *)
{
	if (camera_action_mode_is_on()) update_observer_movement();
	return true;
}

// A game's statistics step; a map without a game (the editor's) has none.
bool update_statistics_of_game(const new_game_data *)
{
	if (player_statistics_initialized()) update_player_statistics();
	return true;
}

// The game's phases run down a tick at a time: when the placement time is
// over the timed play begins with the whole time limit, and when the time
// limit is over the game ends (won or over, as the score last said). A game
// the tick's score already ended is past both.
bool count_down_game_phase(const new_game_data *)
{
	game_data *data = get_game_data();
	if (data->game_phase != _game_phase_placement && data->game_phase != _game_phase_timed) return true;
	data->phase_countdown -= 1;
	if (data->phase_countdown > 0) return true;
	if (data->game_phase == _game_phase_placement)
	{
		data->game_phase = _game_phase_timed;
		data->phase_countdown = data->time_limit;
	}
	else
	{
		data->phase_countdown = 0;
		end_game();
	}
	return true;
}

// One tick of the clock. Every map, edited or played, has its scenery, wind
// and model animations advanced; the rest is the game's tick, which only a
// program that plays the map runs: an edited map keeps its units, effects and
// ground as the designer left them, and runs no script.
const vorn_step game_tick_steps[] = {
	built("execute_due_commands", "unit commands", execute_commands_due_now, _step_only_when_played),
	built("discard_due_commands", "unit commands", discard_commands_due_now, _step_only_when_edited),
	built("update_scenery", "scenery", call<update_scenery>),
	built("update_wind", "wind", call<update_wind>),
	built("update_model_animations", "model animations", call<update_model_animations>),
	built("update_model_effects", "model effects", call<update_model_effects>, _step_only_when_played),
	// With the other per-tick world steps: points follow their objects.
	built("update_connectors", "connectors", call<update_connectors>, _step_only_when_played),
	// The units last of the world's steps (docs/simulation/README.md gives the order).
	built("update_monsters", "units", call<update_monsters>, _step_only_when_played),
	// After the units: what they fire this tick flies from the next.
	built("update_projectiles", "projectiles", call<update_projectiles>, _step_only_when_played),
	// After the tick's detonations have started their explosions.
	built("update_explosions", "damage", call<update_explosions>, _step_only_when_played),
	// After what moves: bolts follow their objects where they stand now.
	built("update_lightning", "lightning", call<update_lightning>, _step_only_when_played),
	built("update_mesh_effects", "mesh effects", call<update_mesh_effects>, _step_only_when_played),
	built("update_fire", "fire", call<update_fire>, _step_only_when_played),
	// Weather: only drawn, so only the local generator (docs/simulation/README.md).
	built("update_particle_system", "particle systems", call<update_particle_system>, _step_only_when_played),
	// With the other world effects, before the frame is drawn.
	built("update_mirror_groups", "mirror groups", call<update_mirror_groups>, _step_only_when_played),
	// Every 32nd tick: the spatial groups rebuilt, the map's actions run
	// (the attack AI's requests emptied, filed again by the actions and run).
	built("update_map_actions", "map actions", call<update_map_actions>, _step_only_when_played),
	// The camera of a played map: a scripted shot or the automatic camera,
	// each while its camera mode holds it. An edited map's camera is the
	// designer's.
	built("update_observer_movement", "observer movement", step_camera_action, _step_only_when_played),
	built("update_auto_camera_mode", "camera modes", call<update_auto_camera_mode>, _step_only_when_played),
	built("update_auto_camera_observer_mode", "camera modes", call<update_auto_camera_observer_mode>,
		_step_only_when_played),
	// Last: the score reads the tick's outcome.
	built("update_player_statistics", "player statistics", update_statistics_of_game, _step_only_when_played),
	built("update_game_phase", "game phases", count_down_game_phase, _step_only_when_played),
};
// Takes each command of the outgoing queue, stamps it with the target time
// and the local player and queues it as incoming, where every record of that
// time executes at the same tick. A command the map actions' sniffer refuses
// (a lesson waits for another one) is dropped.
bool take_outgoing_commands(const new_game_data *)
{
	const game_data *data = get_game_data();
	command_buffer buffer;
	while (dequeue_outgoing_command(&buffer))
	{
		command_header *record = buffer.header();
		if (!sniff_command(record)) continue;
		record->time = data->target_time;
		int16_t local = get_local_player_index();
		record->player_index = local == NONE ? uint8_t(COMMAND_NO_PLAYER) : uint8_t(local);
		queue_incoming_command(record);
	}
	return true;
}
const vorn_step take_outgoing_commands_step =
	built("dequeue_outgoing_command", "command queues", take_outgoing_commands);
const vorn_step issue_sync_command_step = built("issue_sync_command", "unit commands", call<issue_sync_issuer>);
// Centre message 0 of 'ince' says the game lost synchronisation.
bool show_out_of_sync_message(const new_game_data *)
{
	if (console_is_initialized()) show_console_center_message(0);
	return true;
}

// The speed just chosen: string 0 of 'inrs' is the title, string index + 1 the text.

bool show_speed_popup(const new_game_data *)
{
	if (!popup_is_initialized()) return true;
	int32_t list = load_string_list(four_cc("inrs"));
	show_popup_message(get_string_from_list(list, 0),
		get_string_from_list(list, game_clock_globals.speed_popup_index + 1), GAME_SPEED_POPUP_TICKS);
	return true;
}

const vorn_step out_of_sync_message_step = built("show_console_center_message", "console", show_out_of_sync_message);
const vorn_step speed_popup_step = built("show_popup_message", "console", show_speed_popup);
// The game ends without a victory: result code 0.
bool build_post_game_result_of_game(const new_game_data *)
{
	build_post_game_result(0);
	return true;
}

const vorn_step post_game_steps[] = {
	built("build_post_game_result", "player statistics", build_post_game_result_of_game),
	built("determine_winning_team", "player statistics", call<determine_winning_team>),
};
// One frame: the view is drawn into the locked screen bitmap and handed to
// the editor's window. Between locking and the editor's hook the view gets the
// dialog-overlap rectangle (empty when the screen bitmap is pixel doubled).
bool get_frame_destination(const new_game_data *)
{
	get_world_view_destination(&game_clock_globals.frame_destination);
	return true;
}

bool get_frame_bounds(const new_game_data *)
{
	get_world_view_bounds(&game_clock_globals.frame_bounds);
	return true;
}

bool build_frame_view(const new_game_data *)
{
	view_data *view = &game_clock_globals.frame_view;
	build_observer_view(view, game_clock_globals.frame_ticks);
	if (!(active_screen.flags & _screen_view_option_flag)) view->flags &= ~_view_observer_still_flag;
	view->rasterizer_code = active_screen.rasterizer_code;
	return true;
}

bool lock_frame_screen(const new_game_data *)
{
	game_clock_globals.frame_view.screen = lock_screen_for_drawing(&game_clock_globals.frame_destination);
	return true;
}

// The part of the view an opaque dialog covers; a pixel-doubled screen is
// drawn at half size, where the dialogs' screen rectangles do not apply.
bool get_frame_dialog_overlap(const new_game_data *)
{
	view_data *view = &game_clock_globals.frame_view;
	rectangle2d overlap = {0, 0, 0, 0};
	if (view->screen && !(view->screen->flags & _pixel_doubled_bitmap_flag))
		get_lifecycle_dialog_overlap(&game_clock_globals.frame_destination, &overlap);
	view->dialog_overlap[0] = overlap.top;
	view->dialog_overlap[1] = overlap.left;
	view->dialog_overlap[2] = overlap.bottom;
	view->dialog_overlap[3] = overlap.right;
	return true;
}

bool present_frame(const new_game_data *)
{
	update_screen_window(
		nullptr, nullptr, &game_clock_globals.frame_destination, &game_clock_globals.frame_destination);
	return true;
}

bool draw_frame_view(const new_game_data *)
{
	render_view_when_drawn(&game_clock_globals.frame_view);
	return true;
}

bool prepare_editor_view(const new_game_data *)
{
	if (game_clock_globals.editor_view.prepare_view)
		game_clock_globals.editor_view.prepare_view(&game_clock_globals.frame_view);
	return true;
}

bool draw_editor_view_overlays(const new_game_data *)
{
	if (game_clock_globals.editor_view.draw_view_overlays)
		game_clock_globals.editor_view.draw_view_overlays(&game_clock_globals.frame_view);
	return true;
}

bool unlock_frame_screen(const new_game_data *)
{
	unlock_screen_for_drawing(game_clock_globals.frame_view.screen);
	game_clock_globals.frame_view.screen = nullptr;
	return true;
}

const vorn_step render_frame_steps[] = {
	built("get_world_view_destination", "screen", get_frame_destination),
	built("get_world_view_bounds", "screen", get_frame_bounds),
	built("build_observer_view", "observer", build_frame_view),
	built("lock_screen_for_drawing", "screen", lock_frame_screen),
	built("get_dialog_overlap_rectangle", "bitmap dialogs", get_frame_dialog_overlap),
	built("editor_prepare_view", "editor", prepare_editor_view),
	built("render_view", "scene renderer", draw_frame_view),
	built("editor_draw_view_overlays", "editor", draw_editor_view_overlays),
	built("update_screen_window", "screen", present_frame),
	built("unlock_screen_for_drawing", "screen", unlock_frame_screen),
};

// The game's frame draws the view, then its dialogs over it, and shows the
// screen once: shown here too, the view would flash without its bars.
const vorn_step render_world_view_steps[] = {
	built("get_world_view_destination", "screen", get_frame_destination),
	built("get_world_view_bounds", "screen", get_frame_bounds),
	built("build_observer_view", "observer", build_frame_view),
	built("lock_screen_for_drawing", "screen", lock_frame_screen),
	built("get_dialog_overlap_rectangle", "bitmap dialogs", get_frame_dialog_overlap),
	built("render_view", "scene renderer", draw_frame_view),
	built("unlock_screen_for_drawing", "screen", unlock_frame_screen),
};

void run_game_tick(game_data *data)
{
	if (data->game_time != 0 && data->game_time % SEED_VERIFICATION_PERIOD == 0)
	{
		data->last_synchronization_verification_time = data->game_time;
		data->random_seed = get_random_seed();
	}
	run_vorn_steps(game_tick_steps, nullptr);
	data->game_time += 1;
}

void count_stall(game_data *data)
{
	int32_t local_time = data->local_time.load(std::memory_order_relaxed);
	if (int64_t(local_time) > int64_t(data->stall_window_start) + STALL_WINDOW_TICKS)
		start_stall_window(data, local_time);
	data->stall_count += 1;
	if (data->stall_count >= STALLS_BEFORE_THRESHOLD_RAISE)
	{
		data->stall_threshold += STALL_THRESHOLD_RAISE;
		start_stall_window(data, local_time);
	}
	data->waiting_for_commands = 1;
}
} // namespace

static void set_game_flag(uint32_t flag, bool on)
{
	if (on)
		game()->flags.fetch_or(flag);
	else
		game()->flags.fetch_and(~flag);
}

void set_game_paused(bool paused)
{
	if (get_game_type() == _game_type_network) return;
	set_game_flag(_game_paused_flag, paused);
}

void set_game_time_frozen(bool frozen)
{
	if (get_game_type() == _game_type_network) return;
	set_game_flag(_game_local_time_frozen_flag, frozen);
}

void set_game_out_of_sync(void)
{
	run_vorn_step(out_of_sync_message_step, nullptr);
	set_game_flag(_game_out_of_sync_flag, true);
}

void set_game_victory_flag(bool victory)
{
	set_game_flag(_game_next_end_is_victory_flag, victory);
}

void update_game_option_flags(void)
{
	game_data *data = game();
	if (!(data->option_flags & _game_option_kept_at_end_flag)) data->option_flags &= ~_game_option_cleared_at_end_flag;
}

void end_game(void)
{
	game_data *data = game();
	int16_t phase;
	int32_t countdown;
	if (data->flags.load() & _game_next_end_is_victory_flag)
	{
		set_game_flag(_game_won_flag, true);
		phase = _game_phase_won;
		countdown = VICTORY_PHASE_COUNTDOWN;
	}
	else
	{
		run_vorn_steps(post_game_steps, nullptr);
		update_game_option_flags();
		set_game_flag(_game_ended_flag, true);
		data->endgame_state = NUMBER_OF_ENDGAME_STATES - 1;
		phase = _game_phase_over;
		countdown = GAME_OVER_PHASE_COUNTDOWN;
	}
	if (data->game_phase < phase)
	{
		data->game_phase = phase;
		data->phase_countdown = countdown;
	}
}

void change_game_speed(bool faster, bool to_extreme)
{
	game_data *data = game();
	if (data->type != _game_type_playback && data->type != _game_type_local_synchronized) return;
	// A map may keep its speed fixed.
	if (mesh_is_loaded() && (get_mesh_header()->map_flags & _map_no_speed_changes_flag)) return;

	int16_t minimum = data->type == _game_type_playback ? 0 : 4;
	int16_t maximum = NUMBER_OF_GAME_SPEEDS - 1;
	int16_t index;
	if (faster)
		index = to_extreme ? maximum : int16_t(data->speed_index + 1);
	else if (to_extreme)
		index = data->type == _game_type_local_synchronized ? NORMAL_GAME_SPEED_INDEX : 0;
	else
		index = int16_t(data->speed_index - 1);
	index = std::clamp(index, minimum, maximum);

	if (index != data->speed_index)
	{
		// The popup's title is string 0 of list 'inrs' and its text string index + 1.
		game_clock_globals.speed_popup_index = index;
		run_vorn_step(speed_popup_step, nullptr);
		data->speed_index = index;
	}
}

int32_t get_game_speed_factor(void)
{
	game_data *data = game();
	assertion(data->speed_index >= 0 && data->speed_index < NUMBER_OF_GAME_SPEEDS);
	return game_speed_factors[data->speed_index];
}

void update_game_time(int16_t real_ticks)
{
	// What is heard follows local time, which runs while the game waits.
	update_sound_manager(real_ticks);
	update_cd_audio(real_ticks);
	game_data *data = game();
	int32_t factor = get_game_speed_factor();
	int32_t accumulated = int32_t(real_ticks) * factor + data->tick_fraction;
	int32_t local_ticks = accumulated >> 8;
	data->tick_fraction = int16_t(accumulated & 0xFF);
	if (local_ticks <= 0) return;

	// A recording being played delivers the commands and moves the target.
	read_recording_commands(int16_t(std::min<int32_t>(local_ticks, INT16_MAX)));
	// What the commands known so far allow.
	int64_t available = int64_t(data->target_time) - data->game_time;
	if (data->waiting_for_commands == 1)
	{
		if (available < data->stall_threshold)
			available = 0;
		else
			data->waiting_for_commands = 0;
	}
	// Catch up on a backlog, keeping the threshold in reserve.
	if (available > local_ticks && available >= data->stall_threshold)
		available = std::max<int64_t>(local_ticks, available - data->stall_threshold);
	else
		available = std::min<int64_t>(local_ticks, available);

	if (available == 0 && data->type != _game_type_playback && data->waiting_for_commands != 1) count_stall(data);

	int32_t cap = data->maximum_ticks_per_frame;
	if (data->speed_index > NORMAL_GAME_SPEED_INDEX) cap = (cap * factor) >> 8;
	available = std::min<int64_t>(available, cap);
	local_ticks = std::min(local_ticks, cap);

	if (data->flags.load() & _game_paused_flag) available = local_ticks = 0;

	send_local_commands(int16_t(std::min<int32_t>(local_ticks, INT16_MAX)));

	if ((available < 0 || data->game_time + available > data->target_time) &&
		!(data->flags.load() & _game_out_of_sync_flag))
	{
		set_game_out_of_sync();
		report_error_here(_error_out_of_sync,
			"fatal command ordering at game_ticks_elapsed==#%d, game_time==#%d, target_time==#%d, local_time==#%d",
			int(available), int(data->game_time), int(data->target_time), int(data->local_time.load()));
	}

	data->ticks_elapsed = int32_t(uint32_t(data->ticks_elapsed) + uint32_t(available));
	for (int64_t tick = 0; tick < available; ++tick) run_game_tick(data);

	if (data->type == _game_type_network || data->type == _game_type_local_synchronized)
		update_game_synchronization(int16_t(std::min<int32_t>(local_ticks, INT16_MAX)));
}

void send_local_commands(int16_t ticks)
{
	game_data *data = game();
	switch (data->type)
	{
	case _game_type_playback:
	case _game_type_network:
		// Whoever delivers the commands (a replay, the network) moves the target.
		break;
	case _game_type_local_synchronized:
	case _game_type_local:
		run_vorn_step(take_outgoing_commands_step, nullptr);
		data->target_time += ticks;
		break;
	default: vhalt("get_game_type()>=0 && get_game_type()<NUMBER_OF_GAME_TYPES");
	}
}

void update_game_synchronization(int16_t ticks)
{
	game_data *data = game();
	data->sync_countdown -= ticks;
	if (data->sync_countdown >= 0) return;
	if (data->type == _game_type_network || data->type == _game_type_local_synchronized)
		run_vorn_step(issue_sync_command_step, nullptr);
	data->sync_countdown = SYNCHRONIZATION_COUNTDOWN_TICKS;
}

void render_game_frame(int16_t real_ticks)
{
	game_clock_globals.frame_ticks = real_ticks;
	run_vorn_steps(render_frame_steps, nullptr);
}

void render_world_view(int16_t real_ticks)
{
	game_clock_globals.frame_ticks = real_ticks;
	run_vorn_steps(render_world_view_steps, nullptr);
}

void install_editor_view_hooks(const editor_view_hooks *hooks)
{
	game_clock_globals.editor_view = hooks ? *hooks : editor_view_hooks{};
}

void set_map_played(bool played)
{
	game_clock_globals.map_played = played;
}

bool map_is_played(void)
{
	return game_clock_globals.map_played;
}

namespace
{
void describe_editor_view_hooks(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(visitor, context, "editor_view_hooks", game_clock_globals.editor_view, prepare_view);
	DESCRIBE_HOOK_ENTRY(visitor, context, "editor_view_hooks", game_clock_globals.editor_view, draw_view_overlays);
}

[[maybe_unused]] const bool editor_view_hooks_described = register_hook_table(describe_editor_view_hooks);
}
