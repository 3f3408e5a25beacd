#include "engine/shell/front_end.h"

#include <cstring>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/bitmap_item_control.h"
#include "cseries/assertions.h"
#include "cutscenes/cutscenes.h"
#include "cseries/cseries.h"
#include "cseries/system_utilities.h"
#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmap_drawing.h"
#include "engine/graphics/screen.h"
#include "hardware/hardware_rasterizers.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/action_queue.h"
#include "engine/interface/camera_modes.h"
#include "engine/interface/keyboard.h"
#include "engine/camera/observer.h"
#include "engine/interface/console.h"
#include "engine/interface/console_popup.h"
#include "engine/lifecycle/game_clock.h"
#include "engine/lifecycle/recording.h"
#include "engine/lifecycle/vorn.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/shell/carnage_report.h"
#include "engine/shell/control_bar.h"
#include "engine/shell/epilogue.h"
#include "engine/shell/fades.h"
#include "engine/shell/game_information.h"
#include "engine/shell/game_preferences.h"
#include "engine/shell/main_menu.h"
#include "engine/shell/monster_placement_dialog.h"
#include "engine/shell/mouse_cursor.h"
#include "engine/shell/recording_dialogs.h"
#include "engine/shell/overhead_map.h"
#include "engine/shell/progress_dialog.h"
#include "engine/shell/selection.h"
#include "engine/shell/status_bar.h"
#include "engine/simulation/units/monster_commands.h"
#include "map_actions/engine/sniffing.h"
#include "platform/platform_screen.h"
#include "render/pick.h"
#include "sound/sound_manager.h"
#include "world_drawing/player_statistics_drawing.h"
#include "cd_audio/cd_audio.h"
#include "tag_files/tag_files.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/players/player_statistics.h"
#include "engine/services/shell_services.h"
#include "engine/services/simulation_services.h"

namespace
{
// Engine key codes the shell keys answer.
enum : int16_t
{
	_shell_escape_key = 0,
	_shell_f5_key = 5,
	_shell_f10_key = 10,
	_shell_keypad_minus_key = 96,
	_shell_keypad_plus_key = 97
};

enum
{
	// A world object whose owner is a unit.
	OBJECT_OWNER_MONSTER = 2,
	PICTURE_ITEM = 1,
	CD_AUDIO_FADE_TICKS = 60
};

struct main_globals_data
{
	int16_t picture_collection; // NONE: no picture dialog up
	int16_t picture_frame_count;
	int16_t picture_frame;
	int16_t picture_next_state;
	int32_t idle_ticks;
	int32_t picture_ticks_per_frame; // NONE: until clicked
	int32_t picture_added_ticks;
	int32_t pending_state;
	new_game_data new_game;
	bool resume;
	int32_t saved_game_time;
	// The saved game being restored: where the camera stood, the console.
	saved_game_state saved_game;
	int32_t network_setup_result;
	// How the last network game ended, for the network layer's end.
	int16_t network_endgame_state;
	bool network_quitting;
	uint16_t shell_flags;
	dialog_data *dialog;
};

struct front_end_statics
{
	uint32_t last_startup_check;
	bool local_units_highlighted;
	bool map_loaded;
	bool quit_requested;
	// The local time at which the running level was seen to have ended (NONE: not yet).
	int32_t level_end_seen;
	// The local time at which a replay was seen to have stopped on a fault (NONE: not yet).
	int32_t replay_failure_seen;
	// The carnage report was offered at the end of the running network game.
	bool carnage_report_offered;
	uint32_t presses;
	color_table fade_base;
	color_table fade_animated;
};

main_globals_data main_globals;
front_end_statics front_end;

game_data *game(void)
{
	game_data *data = get_game_data();
	vassert(data, "game_data");
	return data;
}

void close_front_end_dialog(void)
{
	if (main_globals.dialog) dispose_dialog(main_globals.dialog);
	main_globals.dialog = nullptr;
	main_globals.picture_collection = int16_t(NONE);
}

void picture_dialog_proc(dialog_data *, int16_t item)
{
	if (item == PICTURE_ITEM)
	{
		set_next_state(main_globals.picture_next_state);
		return;
	}
	if (item != NONE)
	{
		print_debug_message("What dialog item %d?;g", int(item));
		return;
	}
	if (main_globals.picture_ticks_per_frame == NONE)
	{
		main_globals.idle_ticks += 1;
		return;
	}
	if (main_globals.picture_ticks_per_frame + main_globals.picture_added_ticks < main_globals.idle_ticks)
	{
		main_globals.idle_ticks = 0;
		main_globals.picture_frame += 1;
		if (main_globals.picture_frame < main_globals.picture_frame_count)
			set_bitmap_item_shape(
				main_globals.dialog, PICTURE_ITEM, main_globals.picture_collection, main_globals.picture_frame, 0);
		else
			set_next_state(main_globals.picture_next_state);
		return;
	}
	main_globals.idle_ticks += 1;
}

void show_picture_dialog(tag collection_tag, int16_t next_state, int32_t added_ticks, int32_t ticks_per_frame)
{
	int16_t collection = int16_t(NONE);
	bool present = tag_file_find(COLLECTION_GROUP_TAG, collection_tag) != NONE;
	if (present)
	{
		if (!enter_front_end_map(nullptr))
		{
			print_debug_message("initialize_vorn_for_new_map(NULL) failed.");
			leave_front_end_map();
			halt(-1);
		}
		collection = load_collection(collection_tag);
	}
	if (collection == NONE || get_collection_sequence_count(collection) <= 0)
	{
		// A screen without its picture is passed by.
		clear_error();
		leave_front_end_map();
		main_globals.picture_collection = int16_t(NONE);
		set_next_state(next_state);
		return;
	}
	main_globals.picture_collection = collection;
	main_globals.picture_frame_count = int16_t(get_collection_sequence_count(collection));
	main_globals.picture_frame = 0;
	main_globals.picture_next_state = next_state;
	main_globals.idle_ticks = 0;
	main_globals.picture_added_ticks = added_ticks;
	main_globals.picture_ticks_per_frame = ticks_per_frame;
	main_globals.dialog = new_dialog(
		PICTURE_DIALOG, picture_dialog_proc, nullptr, 0, _dialog_is_centered_flag | _dialog_has_no_background_flag);
	vassert(main_globals.dialog, "main_globals.dialog");
	if (!get_dialog_control(main_globals.dialog, PICTURE_ITEM))
	{
		// A damaged picture dialog: the screen is passed by, as without its picture.
		clear_error();
		close_front_end_dialog();
		leave_front_end_map();
		set_next_state(next_state);
		return;
	}
	static const bool accepts_focus = true;
	set_bitmap_item_focusable(main_globals.dialog, PICTURE_ITEM, &accepts_focus);
	set_dialog_focus_item(main_globals.dialog, PICTURE_ITEM);
	set_bitmap_item_shape(main_globals.dialog, PICTURE_ITEM, collection, 0, 0);
	set_bitmap_item_flags(main_globals.dialog, PICTURE_ITEM, 0);
}

// The dialogs play opens over the world: they go with the game.
void close_in_game_dialogs(void)
{
	close_monster_placement_dialog();
	close_quit_dialog();
	close_game_information();
	if (carnage_report_is_open()) close_carnage_report();
}

void apply_state_screen_mode(int16_t)
{
	// One software mode at one size: no state asks for another device or mode.
}

void leave_state(int16_t old_state)
{
	switch (old_state)
	{
	case _start_picture_state:
	case _end_picture_state:
	case _quit_requested_state:
	case _startup_picture_state:
		close_front_end_dialog();
		leave_front_end_map();
		break;
	case _main_menu_state:
		close_main_menu();
		leave_front_end_map();
		break;
	case _game_in_progress_state:
		// The network layer would hear that play ended here.
		close_in_game_dialogs();
		dispose_control_bar();
		dispose_status_bar();
		// The game's recording is closed and a playback ended; a recording
		// opened for the next game to play is left to it.
		if (get_recording_state() != _state_opened_for_playback) advance_recording_state();
		leave_front_end_map();
		break;
	case _network_setup_state:
	case _preferences_state:
	case _join_network_game_state:
	case _level_prologue_state:
	case _level_epilogue_state:
	case _intro_movie_state: leave_front_end_map(); break;
	case _front_end_no_state:
	case _quitting_state:
	case _modal_dialog_state:
	case _unused_front_end_state: break;
	default: vhalt("old state out of range");
	}
}

void halt_front_end(void)
{
	log_message(nullptr, -1, "The front end could not set up its screen; the program stops.");
	halt(-1);
}

void enter_mapless_or_halt(void)
{
	if (!enter_front_end_map(nullptr)) halt_front_end();
}

// Plays the saved game opened for playback back to its moment, as fast as
// the clock goes, then hands it to the player: a single-player game again,
// recording, with the camera and the console as they were saved.
void restore_saved_game(void)
{
	game_data *data = game();
	set_maximum_ticks_per_frame(SAVED_GAME_RESTORE_TICKS);
	set_sound_muted(true);
	open_replay_progress(main_globals.saved_game_time / SAVED_GAME_RESTORE_TICKS + 1);
	for (int32_t stalled = 0; !recording_playback_inactive() && stalled < 2;)
	{
		int32_t before = data->game_time;
		update_game_time(SAVED_GAME_RESTORE_TICKS);
		stalled = data->game_time == before ? stalled + 1 : 0;
		step_replay_progress();
	}
	set_sound_muted(false);
	close_replay_progress();
	main_globals.resume = false;
	if (get_recording_state() != _state_recording)
	{
		// A damaged saved game ends where its damage began, and is no game.
		log_message(nullptr, -1, "The saved game could not be restored: %s", get_recording_playback_failure());
		advance_recording_state();
		set_next_state(_main_menu_state);
		return;
	}
	main_globals.new_game.parameters.type = _game_type_local_synchronized;
	data->type = _game_type_local_synchronized;
	set_maximum_ticks_per_frame(int16_t(NONE));
	data->local_time.store(data->target_time);
	observer_point point = {main_globals.saved_game.camera_x, main_globals.saved_game.camera_y,
		angle(main_globals.saved_game.camera_facing)};
	int32_t zoom = main_globals.saved_game.camera_zoom;
	if (observer_exists()) set_observer_position(&point, &zoom);
	if (console_is_initialized())
		set_console_history(main_globals.saved_game.console_history, main_globals.saved_game.console_history_count);
}

void start_play(void)
{
	front_end.level_end_seen = int32_t(NONE);
	front_end.replay_failure_seen = int32_t(NONE);
	front_end.carnage_report_offered = false;
	if (!enter_front_end_map(&main_globals.new_game))
	{
		// A game whose map cannot be entered goes back to the menu; the
		// network layer hears that this game ended.
		clear_error();
		if (main_globals.new_game.parameters.type == _game_type_network)
			end_installed_network_game(&main_globals.new_game, main_globals.network_endgame_state, true);
		set_next_state(_main_menu_state);
		return;
	}
	// The front end plays the map: its clock runs the game's whole tick.
	set_map_played(true);
	game()->local_time.store(0);
	initialize_selection_for_new_map();
	initialize_overhead_map_for_new_map();
	if (main_globals.new_game.parameters.type == _game_type_playback)
	{
		// A replay or a saved game opened for playback begins.
		advance_recording_state();
		if (main_globals.resume) restore_saved_game();
	}
	else
	{
		if (!start_recording(&main_globals.new_game))
		{
			// A game that cannot be recorded is still played.
			clear_error();
		}
		if (main_globals.new_game.parameters.type == _game_type_network && !start_installed_network_play())
		{
			// The machines did not all reach the start: the game ends here.
			if (console_is_initialized()) show_console_center_message(1);
			handle_error();
			quit_game();
		}
		game()->local_time.store(0);
	}
	// The bars frame the view as the player last left them.
	const uint32_t preferences = get_game_preferences()->flags;
	new_status_bar();
	show_status_bar((preferences & _game_preference_status_bar_flag) != 0);
	reset_monster_placement_dialog();
	new_control_bar((preferences & _game_preference_control_bar_flag) != 0);
	// The picture comes up out of black.
	build_gray_color_table(&front_end.fade_base);
	start_fade(_fade_from_black, &front_end.fade_base, &front_end.fade_animated);
}

void enter_state(int16_t new_state)
{
	assertion(new_state >= 0 && new_state < NUMBER_OF_FRONT_END_STATES);
	game_data *data = game();
	int16_t old_state = data->front_end_state;
	// The log follows the player through the screens.
	log_message(nullptr, -1, "front end: state %d after %d", int(new_state), int(old_state));
	data->front_end_state = new_state;
	leave_state(old_state);
	apply_state_screen_mode(new_state);
	switch (new_state)
	{
	case _start_picture_state:
		show_picture_dialog(START_PICTURE_COLLECTION,
			get_game_preferences()->run_count == 1 ? _intro_movie_state : _main_menu_state, 30, int32_t(NONE));
		break;
	case _main_menu_state:
		if (!show_main_menu()) halt_front_end();
		if (replay_picker_reopens()) run_replay_picker();
		break;
	case _game_in_progress_state: start_play(); break;
	case _end_picture_state: show_picture_dialog(END_PICTURE_COLLECTION, _main_menu_state, 15, int32_t(NONE)); break;
	case _quit_requested_state: set_next_state(_quitting_state); break;
	case _quitting_state:
	case _modal_dialog_state:
	case _unused_front_end_state: break;
	case _network_setup_state:
	{
		// The set-up runs its own dialogs (and the lobby's) and comes back
		// with a game to play, or for the menu.
		enter_mapless_or_halt();
		set_game_window_keeps_running(true);
		int16_t result = run_installed_network_setup(&main_globals.new_game);
		set_game_window_keeps_running(false);
		main_globals.network_setup_result = result;
		vassert(result >= 0 && result <= 2, "result >= 0 && result <= 2");
		set_next_state(result == 1 ? _game_in_progress_state : result == 2 ? _quit_requested_state : _main_menu_state);
		break;
	}
	case _preferences_state: break;
	case _join_network_game_state:
	{
		// After a network game: its end (the end-of-game dialog), and the
		// same players again when they chose to play on.
		enter_mapless_or_halt();
		set_game_window_keeps_running(true);
		bool again = end_installed_network_game(
			&main_globals.new_game, main_globals.network_endgame_state, main_globals.network_quitting);
		set_game_window_keeps_running(false);
		if (again)
			set_next_state(_game_in_progress_state);
		else
			set_next_state(
				main_globals.shell_flags & _shell_quit_after_game_mask ? _quit_requested_state : _main_menu_state);
		break;
	}
	case _level_prologue_state:
		enter_mapless_or_halt();
		if (main_globals.new_game.parameters.type == _game_type_local_synchronized)
			show_level_prologue(main_globals.new_game.parameters.scenario_tag);
		set_next_state(_game_in_progress_state);
		break;
	case _level_epilogue_state:
		enter_mapless_or_halt();
		if (main_globals.new_game.parameters.type == _game_type_local_synchronized)
			show_epilogue(main_globals.new_game.parameters.scenario_tag);
		break;
	case _intro_movie_state:
	{
		rgb_color black = {0, 0, 0, 0};
		clear_screen_to_color(&black);
		play_cutscene_movie(INTRO_MOVIE_NAME, true, get_cutscene_movie_volume());
		set_next_state(_main_menu_state);
		break;
	}
	case _startup_picture_state:
		show_picture_dialog(START_PICTURE_COLLECTION, _quit_requested_state, 15, int32_t(NONE));
		break;
	}
}

void apply_pending_states(void)
{
	game_data *data = game();
	uint32_t now = machine_tick_count();
	if (data->front_end_state == _startup_picture_state &&
		now - front_end.last_startup_check > STARTUP_PICTURE_MILLISECONDS)
	{
		if (main_globals.shell_flags & _shell_network_at_startup_flag)
			set_next_state(_network_setup_state);
		else
			set_next_state(get_game_preferences()->run_count == 1 ? _intro_movie_state : _main_menu_state);
		front_end.last_startup_check = now;
	}
	while (main_globals.pending_state != NONE)
	{
		int16_t state = int16_t(main_globals.pending_state);
		main_globals.pending_state = NONE;
		enter_state(state);
	}
}

// The end of a level: once the game has been won or lost, a moment later the
// front end finishes it with the outcome of the local player's team. A
// network game that ended shows its carnage report once; when the player has
// read it the game ends for this machine, with its end-of-game dialog.
void watch_for_level_end(void)
{
	game_data *data = game();
	if (data->front_end_state != _game_in_progress_state) return;
	if (!(data->flags.load() & (_game_won_flag | _game_ended_flag))) return;
	if (data->type == _game_type_network)
	{
		if (!front_end.carnage_report_offered)
		{
			front_end.carnage_report_offered = true;
			show_carnage_report();
		}
		// Read: the network game's end, and its end-of-game dialog.
		else if (!carnage_report_is_open())
			finish_game();
		return;
	}
	if (data->type != _game_type_local_synchronized) return;
	int32_t now = data->local_time.load();
	if (front_end.level_end_seen == NONE)
	{
		front_end.level_end_seen = now;
		return;
	}
	if (now - front_end.level_end_seen < LEVEL_END_DELAY_TICKS) return;
	bool won = (data->flags.load() & _game_won_flag) || data->endgame_state == 1 || data->winning_team_index == 0;
	set_epilogue_outcome(won ? _epilogue_outcome_won : _epilogue_outcome_lost);
	finish_game();
}

// A replay that stopped on a damaged recording or on a lost sync: the world
// stands where it stopped, the player reads why in the console and a popup,
// and a moment later the front end leaves the replay.
void watch_for_replay_failure(void)
{
	game_data *data = game();
	if (data->front_end_state != _game_in_progress_state || data->type != _game_type_playback) return;
	if (!recording_playback_failed()) return;
	int32_t now = data->local_time.load();
	if (front_end.replay_failure_seen == NONE)
	{
		front_end.replay_failure_seen = now;
		const char *reason = get_recording_playback_failure();
		log_message(nullptr, -1, "The replay stopped: %s", reason);
		if (console_is_initialized()) add_console_line(false, int16_t(NONE), reason);
		if (popup_is_initialized()) show_popup_message(nullptr, reason, REPLAY_FAILURE_NOTICE_TICKS);
		return;
	}
	if (now - front_end.replay_failure_seen < REPLAY_FAILURE_NOTICE_TICKS) return;
	quit_game();
}

// True when a key was taken here (the dialogs must not see it too).
bool handle_shell_keys(const action_queue_entry *entry)
{
	game_data *data = game();
	bool control = test_action_flag(entry, _control_modifier_action_flag);
	switch (entry->key_code)
	{
	case _shell_keypad_minus_key:
		if (control && data->type == _game_type_local_synchronized && data->front_end_state == _game_in_progress_state)
		{
			data->winning_team_index = 1;
			end_game();
		}
		break;
	case _shell_keypad_plus_key:
		if (control && data->type == _game_type_local_synchronized && data->front_end_state == _game_in_progress_state)
		{
			data->winning_team_index = 0;
			end_game();
			data->endgame_state = 1;
		}
		break;
	case _shell_escape_key:
		// Without the status bar's quit button, Escape offers the quit dialog;
		// the same Escape must not then cancel it. With the bar shown, Escape
		// is its cancel key and reaches the button.
		if (data->front_end_state == _game_in_progress_state && !quit_dialog_is_open() && !get_modal_dialog() &&
			!get_status_bar_rectangle(nullptr))
		{
			show_quit_dialog();
			return quit_dialog_is_open();
		}
		break;
	default: break;
	}
	return false;
}

// What lies under the pointer: a dialog, the view's edge, a unit of the local
// player's team or another's, scenery, or the ground.
int16_t find_pointer_target(void)
{
	if (!world_view_is_live()) return _pointer_over_nothing;
	int16_t x, y;
	get_mouse_position(&x, &y);
	rectangle2d bounds;
	get_world_view_bounds(&bounds);
	point2d pointer = {x, y};
	if (!point_in_rectangle2d(&bounds, &pointer)) return _pointer_over_nothing;
	rectangle2d probe = {y, x, int16_t(y + 1), int16_t(x + 1)};
	if (rectangle_intersects_dialogs(&probe)) return _pointer_over_dialog;
	rectangle2d inner = bounds;
	inset_rectangle2d(&inner, EDGE_SCROLLING_INSET, EDGE_SCROLLING_INSET);
	if (!point_in_rectangle2d(&inner, &pointer)) return _pointer_over_view_edge;
	pick_data pick = {};
	int16_t target = _pointer_over_ground;
	start_pick_by_point(&pick, x, y, _pick_objects_flag);
	while (int32_t kind = pick_next(&pick))
	{
		if (kind != _pick_object || pick.object == NONE) continue;
		const object_data *object = get_object(pick.object);
		const monster_data *monster =
			object && object->owner == OBJECT_OWNER_MONSTER ? get_monster_data_if_used(object->owner_index) : nullptr;
		if (!monster)
		{
			target = _pointer_over_object;
			continue;
		}
		target = monster->team_index == get_local_team_index() ? _pointer_over_own_unit : _pointer_over_enemy_unit;
		break;
	}
	return target;
}

// A bar's buffer, drawn, goes to the back end of the hardware rasterizer.
void hand_bar_to_hardware(dialog_data *bar)
{
	if (!bar) return;
	draw_dialog_to_hardware_buffer(bar);
	dialog_rasterization rasterization = {};
	get_dialog_buffer_info(bar, &rasterization);
	if (bar == get_status_bar_dialog())
		update_hardware_status_bar(&rasterization);
	else
		update_hardware_control_bar(&rasterization);
	bar->buffer_changed = 0;
}

// The back end asks for both bars when its first scene is drawn.
void upload_interface_bars(void)
{
	hand_bar_to_hardware(get_status_bar_dialog());
	hand_bar_to_hardware(get_control_bar_dialog());
}

bool draw_dialogs_over_world(bool forced)
{
	idle_dialogs();
	rectangle2d dirty;
	bool clear_screen = false;
	bool any = get_dialogs_dirty_rectangle(&dirty, &clear_screen);
	if (!forced && !any && !clear_screen) return false;
	rectangle2d screen;
	get_screen_window_bounds(&screen);
	bitmap_definition *bitmap = lock_screen_for_drawing(&screen);
	if (!bitmap) return false;
	if (clear_screen)
	{
		rgb_color black = {0, 0, 0, 0};
		fill_rectangle(bitmap, &black, &screen, nullptr, 0, nullptr);
		invalidate_dialogs_rectangle(&screen);
	}
	if (forced) invalidate_dialogs_rectangle(&screen);
	draw_dialogs(bitmap);
	// Under a hardware rasterizer the dialogs drew into their own buffers: the
	// bars go to the back end, which draws them in its scenes; the others go
	// over the frame in the order they are drawn.
	if (rasterizer_code_is_hardware(active_screen.rasterizer_code))
	{
		dialog_rasterization rasterization = {};
		while (get_next_dialog_buffer_info(&rasterization))
		{
			dialog_data *dialog = rasterization.dialog;
			if (!(dialog->state & _dialog_visible_state)) continue;
			if (dialog == get_status_bar_dialog() || dialog == get_control_bar_dialog())
			{
				if (forced || dialog->buffer_changed) hand_bar_to_hardware(dialog);
				continue;
			}
			copy_dialog_buffer_to_screen(bitmap, &rasterization);
		}
	}
	unlock_screen_for_drawing(bitmap);
	return true;
}

// The final copy of the frame to the window (under a hardware rasterizer the
// device's frame is finished first).
void show_frame(void)
{
	rectangle2d screen;
	get_screen_window_bounds(&screen);
	update_screen_window(nullptr, nullptr, &screen, &screen);
}

void update_and_draw_frame(int16_t ticks, bool forced)
{
	game_data *data = game();
	int16_t state = data->front_end_state == _modal_dialog_state ? data->saved_front_end_state : data->front_end_state;
	bool render = state == _game_in_progress_state ||
		(state == _main_menu_state && !(data->flags.load() & _game_front_end_without_map_flag));
	if (!front_end.map_loaded) render = false;
	// The clock stands without a world, but the screens over it still take
	// their turn for every elapsed input tick: a menu without a map is drawn too.
	const int16_t elapsed = ticks;
	if (!forced)
	{
		if (render && ticks > 0)
			update_game_time(ticks);
		else
			ticks = 0;
	}
	// A window away draws nothing, unless it keeps running (a network game
	// or its set-up, which the other players see move on).
	if (game_window_inactive() && game_window_suspended()) return;

	bool rendered = false;
	if (!forced && render && ticks > 0)
	{
		if (get_camera_mode() != 0) update_auto_camera_observer_mode();
		// Draws the view without showing it: the dialogs go over it first.
		render_world_view(ticks);
		rectangle2d view;
		get_world_view_bounds(&view);
		invalidate_dialogs_rectangle(&view);
		rendered = true;
	}
	bool copy = false;
	if (state == _game_in_progress_state && front_end.map_loaded)
	{
		update_control_bar();
		update_status_bar();
		update_monster_placement_dialog();
	}
	if (forced || elapsed > 0 || rendered)
	{
		copy = draw_dialogs_over_world(forced || rendered);
		// The pointer's shapes live in the interface, which a map (or the
		// map-less front end) loads; between maps the pointer stays as it is.
		if (front_end.map_loaded) set_mouse_cursor(choose_mouse_cursor_type(find_pointer_target()));
	}
	// One copy to the window a frame, after the dialogs.
	if (copy || forced || rendered) show_frame();
}
}

void set_next_state(int16_t state)
{
	main_globals.pending_state = state;
}

int16_t get_next_state(void)
{
	return int16_t(main_globals.pending_state);
}

int16_t get_front_end_state(void)
{
	const game_data *data = get_game_data();
	return data ? data->front_end_state : int16_t(NONE);
}

new_game_data *get_current_new_game_data(void)
{
	return &main_globals.new_game;
}

uint16_t get_shell_flags(void)
{
	return main_globals.shell_flags;
}

void set_shell_flags(uint16_t flags)
{
	main_globals.shell_flags = flags;
}

void main_idle_procedure(void)
{
	pump_window_messages();
	if (game_window_inactive() && game_window_suspended()) return;
	apply_pending_states();
	// A network game moves its commands on every pass, drawn or not.
	const game_data *data = get_game_data();
	if (data && data->front_end_state == _game_in_progress_state && data->type == _game_type_network)
		idle_installed_network_play();
	int32_t ticks = process_queued_actions();
	main_frame_procedure(int16_t(ticks));
	watch_for_level_end();
	watch_for_replay_failure();
	handle_error();
}

void main_frame_procedure(int16_t ticks)
{
	idle_system_tasks();
	update_and_draw_frame(ticks, false);
	update_fades();
	if (ticks > 0) update_cd_audio(ticks);
	update_sound_manager(ticks);
	handle_error();
}

void redraw_frame_now(void)
{
	update_and_draw_frame(0, true);
}

uint32_t get_front_end_press_count(void)
{
	return front_end.presses;
}

bool world_view_is_live(void)
{
	const game_data *data = get_game_data();
	if (!data) return false;
	int16_t state = data->front_end_state == _modal_dialog_state ? data->saved_front_end_state : data->front_end_state;
	return (state == _main_menu_state || state == _game_in_progress_state) &&
		!(data->flags.load() & _game_front_end_without_map_flag) && front_end.map_loaded;
}

bool handle_game_input_action(const action_queue_entry *original)
{
	action_queue_entry entry = *original;
	if (entry.key_code != NONE || test_action_flag(&entry, _left_button_pressed_action_flag)) front_end.presses += 1;
	if (handle_shell_keys(&entry)) return true;
	if (dispatch_dialog_event(&entry)) return true;
	if (!world_view_is_live() || game_window_inactive()) return true;
	rectangle2d view, window;
	get_world_view_bounds(&view);
	get_screen_window_bounds(&window);
	point2d origin = {window.left, window.top};
	translate_action_for_game_view(
		&entry, &origin, &view, active_screen.flags & _screen_high_resolution_flag, get_camera_mode() != 0);
	sniff_player_input(&entry);
	// In play the player's units take the entry; the camera moves with it
	// unless the console took it as typed text.
	if (game()->front_end_state == _game_in_progress_state && selection_is_initialized())
	{
		// The overhead map has the entry first; a target click on it goes on
		// to the selection in the same entry.
		if (handle_overhead_map_input(&entry)) return true;
		return update_selection(&entry);
	}
	return false;
}

void quit_game(void)
{
	fade_out_cd_audio(CD_AUDIO_FADE_TICKS, 0);
	switch (game()->type)
	{
	case _game_type_playback:
		log_message(nullptr, -1, "Quitting replay...");
		set_next_state(_main_menu_state);
		break;
	case _game_type_local:
		log_message(nullptr, -1, "Quitting demo...");
		set_next_state(_main_menu_state);
		break;
	case _game_type_local_synchronized:
		log_message(nullptr, -1, "Quitting single player game...");
		set_next_state(
			main_globals.shell_flags & _shell_quit_after_game_mask ? _quit_requested_state : _main_menu_state);
		break;
	case _game_type_network:
		// The player leaves a network game: the network layer ends it for
		// this machine, without the end-of-game dialog.
		log_message(nullptr, -1, "Quitting network game...");
		main_globals.network_endgame_state = game()->endgame_state;
		main_globals.network_quitting = true;
		set_next_state(_join_network_game_state);
		break;
	default: set_next_state(_main_menu_state); break;
	}
}

namespace
{
void begin_restoring(const saved_game_state *state)
{
	main_globals.saved_game = *state;
	main_globals.saved_game_time = state->game_length;
	main_globals.resume = true;
	set_next_state(_game_in_progress_state);
}
} // namespace

bool resume_last_saved_game(void)
{
	saved_game_state state;
	if (!load_last_saved_game(&main_globals.new_game, &state))
	{
		clear_error();
		return false;
	}
	begin_restoring(&state);
	return true;
}

bool continue_saved_game(void)
{
	saved_game_state state;
	bool loaded = load_chosen_saved_game(&main_globals.new_game, &state);
	if (loaded)
		begin_restoring(&state);
	else
		clear_error();
	flush_queued_actions();
	return loaded;
}

void restart_current_map(void)
{
	tag map = main_globals.new_game.parameters.scenario_tag;
	start_new_single_player_game(map, true);
}

bool start_new_single_player_game(tag entry_point, bool straight_to_play)
{
	if (!build_single_player_game(&main_globals.new_game, entry_point)) return false;
	if (straight_to_play)
	{
		main_globals.new_game.parameters.option_flags |= 0x20000;
		set_next_state(_game_in_progress_state);
	}
	else
	{
		set_next_state(_level_prologue_state);
	}
	return true;
}

void finish_game(void)
{
	close_in_game_dialogs();
	if (game()->type == _game_type_local_synchronized)
	{
		// The epilogue's report reads the summary after the map is gone.
		build_game_summary();
		set_next_state(_level_epilogue_state);
	}
	else if (game()->type == _game_type_network)
	{
		installed_network_game_decided(&main_globals.new_game);
		// Over for every machine: the network layer's end-of-game dialog.
		main_globals.network_endgame_state = game()->endgame_state;
		main_globals.network_quitting = false;
		set_next_state(_join_network_game_state);
	}
	else
		quit_game();
}

void request_front_end_quit(void)
{
	front_end.quit_requested = true;
}

bool front_end_quit_requested(void)
{
	return front_end.quit_requested;
}

namespace
{
bool front_end_input_hook(const action_queue_entry *entry)
{
	return handle_game_input_action(entry);
}

void install_shell_command_hooks(void)
{
	command_shell_hooks hooks = {};
	install_overhead_map_command_hooks(&hooks);
	hooks.set_selection_preset = set_selection_preset;
	install_command_shell_hooks(&hooks);
}
}

void initialize_front_end(void)
{
	main_globals = {};
	main_globals.picture_collection = int16_t(NONE);
	main_globals.pending_state = NONE;
	front_end.quit_requested = false;
	front_end.map_loaded = false;
	front_end.level_end_seen = int32_t(NONE);
	front_end.replay_failure_seen = int32_t(NONE);
	front_end.last_startup_check = machine_tick_count();
	initialize_game_preferences();
	initialize_main_menu();
	initialize_fades();
	initialize_mouse_cursor();
	initialize_selection();
	initialize_overhead_map();
	install_shell_command_hooks();
	install_sniffing_overhead_map_query(overhead_map_is_open);
	install_score_overlay_cover_query(get_status_bar_covered_height);
	install_console_cover_query(get_control_bar_covered_height);
	const hardware_interface_bar_hooks bars = {
		upload_interface_bars, get_status_bar_rectangle, get_control_bar_rectangle};
	install_hardware_interface_bar_hooks(&bars);
	set_dialog_main_idle_procedure(main_idle_procedure);
	set_input_action_hook(front_end_input_hook);
	set_next_state(_startup_picture_state);
}

void dispose_front_end(void)
{
	close_in_game_dialogs();
	dispose_control_bar();
	dispose_status_bar();
	close_main_menu();
	close_front_end_dialog();
	leave_front_end_map();
	set_input_action_hook(nullptr);
	install_command_shell_hooks(nullptr);
	install_sniffing_overhead_map_query(nullptr);
	install_score_overlay_cover_query(nullptr);
	install_console_cover_query(nullptr);
	install_hardware_interface_bar_hooks(nullptr);
	set_dialog_main_idle_procedure(nullptr);
	dispose_mouse_cursor();
	dispose_fades();
	dispose_game_preferences();
}

bool front_end_map_is_loaded(void)
{
	return front_end.map_loaded;
}

dialog_data *get_front_end_dialog(void)
{
	return main_globals.dialog;
}

void set_front_end_dialog(dialog_data *dialog)
{
	main_globals.dialog = dialog;
}

int16_t get_front_end_picture_collection(void)
{
	return main_globals.picture_collection;
}

void set_front_end_picture_collection(int16_t collection)
{
	main_globals.picture_collection = collection;
}

void reset_front_end_idle_ticks(void)
{
	main_globals.idle_ticks = 0;
}

bool enter_front_end_map(const new_game_data *new_game)
{
	flush_queued_actions();
	if (front_end.map_loaded) leave_front_end_map();
	front_end.map_loaded = true;
	if (!initialize_vorn_for_new_map(new_game))
	{
		leave_front_end_map();
		return false;
	}
	game()->local_time.store(0);
	flush_queued_actions();
	return true;
}

void leave_front_end_map(void)
{
	if (!front_end.map_loaded) return;
	front_end.map_loaded = false;
	// The map's dialogs and collections go with it.
	close_in_game_dialogs();
	dispose_overhead_map_for_map();
	dispose_selection_for_map();
	dispose_vorn_for_map();
}
