#include "engine/lifecycle/vorn.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <random>

#include "cseries/memory.h"
#include "cseries/sha256.h"
#include "cseries/system_utilities.h"
#include "engine/graphics/bitmap_text.h"
#include "engine/data/definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/data/float_math.h"
#include "engine/map/connectors.h"
#include "engine/map/markers.h"
#include "engine/map/media_definitions.h"
#include "engine/map/geometry_definitions.h"
#include "engine/map/mesh.h"
#include "engine/map/model_animations.h"
#include "engine/map/model_definitions.h"
#include "engine/map/model_effects.h"
#include "engine/map/models.h"
#include "engine/map/objects.h"
#include "engine/services/network_services.h"
#include "engine/services/shell_services.h"
#include "engine/map/mesh_tag.h"
#include "engine/graphics/observer.h"
#include "engine/interface/action_queue.h"
#include "engine/interface/console.h"
#include "engine/interface/console_popup.h"
#include "engine/interface/interface.h"
#include "engine/interface/screen_debug_overlay.h"
#include "engine/interface/keyboard_configurations.h"
#include "engine/graphics/observer_constants.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/shapes.h"
#include "engine/data/string_definitions.h"
#include "engine/data/world.h"
#include "engine/simulation/units/ambient_life.h"
#include "engine/simulation/groups/attack_ai.h"
#include "engine/simulation/commands.h"
#include "engine/simulation/projectiles/damage.h"
#include "engine/simulation/groups/formations.h"
#include "engine/simulation/players/game_flags.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/world_effects/fire.h"
#include "engine/simulation/world_effects/lightning.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/world_effects/mesh_effects.h"
#include "engine/simulation/units/monster_initializers.h"
#include "engine/simulation/world_effects/fog_of_war.h"
#include "engine/simulation/projectiles/mirror_groups.h"
#include "engine/simulation/units/monster_queries.h"
#include "engine/simulation/groups/active_squads.h"
#include "engine/simulation/players/alliances.h"
#include "engine/simulation/units/artifacts.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/routes/path.h"
#include "engine/simulation/simulation_hooks.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "engine/simulation/players/player_statistics.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/world_effects/scenery.h"
#include "engine/simulation/world_effects/particle_systems.h"
#include "engine/simulation/world_effects/wind.h"
#include "map_actions/map_actions.h"
#include "platform/platform_message_box.h"
#include "render/render.h"
#include "world_drawing/world_drawing.h"
#include "tag_files/tag_files.h"

// Steps ---------------------------------------------------------------------------
//
// Each order below is one table read from top to bottom. A row is a call that
// is built, or a call into a module that is not built yet: such a row names the
// module and does nothing (and, where the order tests its result, fails), so
// the table already holds the whole order and each module fills its own rows.

namespace
{
typedef bool (*vorn_step_procedure)(const new_game_data *new_game);

enum vorn_step_kind : uint8_t
{
	_step_built,
	_step_not_built_yet,
	// Without a new-game record the new-map order ends here.
	_step_end_without_record
};

enum : uint8_t
{
	// A false result stops the order; the pending error says why.
	_step_result_tested = 0x1,
	_step_only_with_record = 0x2,
	_step_only_without_record = 0x4,
	_step_unless_keeping_monster_initializers = 0x8,
	// A handle_error that stops the order when an error was pending.
	_step_stops_on_pending_error = 0x10,
	// A tick's step of a game: a map that is only edited never runs it.
	_step_only_when_played = 0x20,
	// A tick's step of a map that is only edited.
	_step_only_when_edited = 0x40
};

struct vorn_step
{
	vorn_step_kind kind;
	const char *name;
	const char *module;
	vorn_step_procedure procedure;
	uint8_t flags;
};

constexpr vorn_step built(const char *name, const char *module, vorn_step_procedure procedure, uint8_t flags = 0)
{
	return vorn_step{_step_built, name, module, procedure, flags};
}

constexpr vorn_step not_built_yet(const char *name, const char *module, uint8_t flags = 0)
{
	return vorn_step{_step_not_built_yet, name, module, nullptr, flags};
}

// A step of a procedure without arguments or result.
template <void (*procedure)(void)> bool call(const new_game_data *)
{
	procedure();
	return true;
}

enum vorn_state : int8_t
{
	_vorn_not_started,
	_vorn_started,
	_vorn_map_entered // a new map was begun; dispose_vorn_for_map leaves it, whatever its result
};

struct vorn_globals_data
{
	vorn_state state = _vorn_not_started;
	vorn_step_hook step_hook = nullptr;
	// The new game's plug-ins, as the tag store knows them.
	int16_t plugin_indexes[MAXIMUM_ENCODED_PLUGINS] = {};
	int16_t plugin_count = 0;
	bool dispose_result = false;
	bool startup_result = false;
	// The frame being drawn: its view, and the real ticks it was asked with.
	view_data frame_view = {};
	int16_t frame_ticks = 0;
	rectangle2d frame_destination = {};
	rectangle2d frame_bounds = {};
	editor_view_hooks editor_view = {};
	// Set by a program that plays the open map; a map is edited until then.
	bool map_played = false;
};

vorn_globals_data vorn_globals;

game_data *game(void)
{
	game_data *data = get_game_data();
	vassert(data, "game_data");
	return data;
}

// Runs one step; false only when a tested step failed.
bool run_step(const vorn_step &step, const new_game_data *new_game)
{
	bool built = step.kind == _step_built;
	vorn_step_answer answer =
		vorn_globals.step_hook ? vorn_globals.step_hook(step.name, step.module, built) : _vorn_step_as_built;
	bool tested = (step.flags & (_step_result_tested | _step_stops_on_pending_error)) != 0;

	bool result;
	if (answer == _vorn_step_fails && tested)
		result = false;
	else if (answer == _vorn_step_stand_in_succeeds)
		result = true; // the test stands in for the step
	else if (built)
		result = step.procedure(new_game);
	else
		result = false; // a module not built yet does nothing
	if (!tested || result) return true;

	// A handle_error that stopped the order has logged and cleared its error.
	if ((step.flags & _step_stops_on_pending_error) || get_pending_error() != _error_none) return false;
	if (built)
		report_error_here(_error_unknown, "%s failed.", step.name);
	else
		report_error_here(_error_unknown, "%s: the %s module is not built yet.", step.name, step.module);
	return false;
}

// Runs the steps in order and stops at the first tested step that fails (false).
template <size_t N> bool run_steps(const vorn_step (&steps)[N], const new_game_data *new_game)
{
	for (const vorn_step &step : steps)
	{
		if ((step.flags & _step_only_with_record) && !new_game) continue;
		if ((step.flags & _step_only_without_record) && new_game) continue;
		if ((step.flags & _step_only_when_played) && !vorn_globals.map_played) continue;
		if ((step.flags & _step_only_when_edited) && vorn_globals.map_played) continue;
		if ((step.flags & _step_unless_keeping_monster_initializers) &&
			(new_game->parameters.option_flags & _game_option_keep_monster_initializers_flag))
			continue;
		if (step.kind == _step_end_without_record)
		{
			if (!new_game) return true;
			continue;
		}
		if (!run_step(step, new_game)) return false;
	}
	return true;
}
}

void set_vorn_step_hook(vorn_step_hook hook)
{
	vorn_globals.step_hook = hook;
}

void set_map_played(bool played)
{
	vorn_globals.map_played = played;
}

bool map_is_played(void)
{
	return vorn_globals.map_played;
}

// Game data -----------------------------------------------------------------------

namespace
{
// Factors of 1/256 by speed index; index 5 is normal speed, 0 stops the clock.
const int32_t game_speed_factors[NUMBER_OF_GAME_SPEEDS] = {0, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096};

const int16_t default_maximum_ticks_per_frame[NUMBER_OF_GAME_TYPES] = {4, 30, 4, 4};

const new_game_parameter_data default_new_game_parameters = {
	.type = _game_type_local,
	.net_game_type = 2,
	.option_flags = 0x6034,
	.time_limit = 18000,
	.scenario_tag = four_cc("l01 "),
	.difficulty_level = 2,
	.unused_18 = 16,
	.team_setup_value = -8531,
	.team_setup_limit = -1,
	.random_seed = 0xDEADBEEF,
	.placement_time = 0,
	.carried = {},
	.unused_40 = 0,
	.unused_42 = 0,
	.encoded_plugin_list = {},
};

bool game_type_is_valid(int32_t type)
{
	return type >= 0 && type < NUMBER_OF_GAME_TYPES;
}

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

enum
{
	// The script pass runs on ticks that are a multiple of this.
	SCRIPT_PASS_PERIOD = 32
};

// The spatial groups the script pass reads are rebuilt just before it.
bool build_spatial_groups_for_script_pass(const new_game_data *)
{
	if (game()->game_time % SCRIPT_PASS_PERIOD == 0) build_spatial_groups();
	return true;
}

// Until the map-action engine runs every action, the ambient ones run here.
bool run_ambient_life_for_script_pass(const new_game_data *)
{
	update_ambient_life(game()->game_time);
	return true;
}

// The requests of the last update are emptied, then filed again and run.
bool run_attack_ai_for_script_pass(const new_game_data *)
{
	update_attack_ai(game()->game_time);
	return true;
}

// A game's statistics step; a map without a game (the editor's) has none.
bool update_statistics_of_game(const new_game_data *)
{
	if (player_statistics_initialized()) update_player_statistics();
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
	// The units last of the world's steps (docs/simulation.md gives the order).
	built("update_monsters", "units", call<update_monsters>, _step_only_when_played),
	// After the units: what they fire this tick flies from the next.
	built("update_projectiles", "projectiles", call<update_projectiles>, _step_only_when_played),
	// After the tick's detonations have started their explosions.
	built("update_explosions", "damage", call<update_explosions>, _step_only_when_played),
	// After what moves: bolts follow their objects where they stand now.
	built("update_lightning", "lightning", call<update_lightning>, _step_only_when_played),
	built("update_mesh_effects", "mesh effects", call<update_mesh_effects>, _step_only_when_played),
	built("update_fire", "fire", call<update_fire>, _step_only_when_played),
	// Weather: only drawn, so only the local generator (docs/simulation.md).
	built("update_particle_system", "particle systems", call<update_particle_system>, _step_only_when_played),
	// With the other world effects, before the frame is drawn.
	built("update_mirror_groups", "mirror groups", call<update_mirror_groups>, _step_only_when_played),
	built("build_spatial_groups", "spatial groups", build_spatial_groups_for_script_pass, _step_only_when_played),
	// The script pass: the ambient actions, then the attack AI on the groups
	// just rebuilt.
	built("update_ambient_life", "ambient life", run_ambient_life_for_script_pass, _step_only_when_played),
	built("update_attack_ai", "attack AI", run_attack_ai_for_script_pass, _step_only_when_played),
	// Last: the score reads the tick's outcome.
	built("update_player_statistics", "player statistics", update_statistics_of_game, _step_only_when_played),
};
// Takes each command of the outgoing queue, stamps it with the target time
// and the local player and queues it as incoming, where every record of that
// time executes at the same tick. (The map actions' command sniffer, which
// would look at each record here, is not built yet.)
bool take_outgoing_commands(const new_game_data *)
{
	const game_data *data = get_game_data();
	command_buffer buffer;
	while (dequeue_outgoing_command(&buffer))
	{
		command_header *record = buffer.header();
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

enum
{
	GAME_SPEED_POPUP_TICKS = 30
};

// The speed just chosen: string 0 of 'inrs' is the title, string index + 1 the text.
int16_t speed_popup_index = 0;

bool show_speed_popup(const new_game_data *)
{
	if (!popup_is_initialized()) return true;
	int32_t list = load_string_list(four_cc("inrs"));
	show_popup_message(
		get_string_from_list(list, 0), get_string_from_list(list, speed_popup_index + 1), GAME_SPEED_POPUP_TICKS);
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
// dialog-overlap rectangle (empty when the screen bitmap has flag 0x100); that
// comes with the dialogs.
bool get_frame_destination(const new_game_data *)
{
	get_world_view_destination(&vorn_globals.frame_destination);
	return true;
}

bool get_frame_bounds(const new_game_data *)
{
	get_world_view_bounds(&vorn_globals.frame_bounds);
	return true;
}

bool build_frame_view(const new_game_data *)
{
	view_data *view = &vorn_globals.frame_view;
	build_observer_view(view, vorn_globals.frame_ticks);
	if (!(active_screen.flags & _screen_view_option_flag)) view->flags &= ~_view_observer_still_flag;
	view->rasterizer_code = active_screen.rasterizer_code;
	return true;
}

bool lock_frame_screen(const new_game_data *)
{
	vorn_globals.frame_view.screen = lock_screen_for_drawing(&vorn_globals.frame_destination);
	return true;
}

bool present_frame(const new_game_data *)
{
	update_screen_window(nullptr, nullptr, &vorn_globals.frame_destination, &vorn_globals.frame_destination);
	return true;
}

bool draw_frame_view(const new_game_data *)
{
	render_view(&vorn_globals.frame_view);
	return true;
}

bool prepare_editor_view(const new_game_data *)
{
	if (vorn_globals.editor_view.prepare_view) vorn_globals.editor_view.prepare_view(&vorn_globals.frame_view);
	return true;
}

bool draw_editor_view_overlays(const new_game_data *)
{
	if (vorn_globals.editor_view.draw_view_overlays)
		vorn_globals.editor_view.draw_view_overlays(&vorn_globals.frame_view);
	return true;
}

bool unlock_frame_screen(const new_game_data *)
{
	unlock_screen_for_drawing(vorn_globals.frame_view.screen);
	vorn_globals.frame_view.screen = nullptr;
	return true;
}

const vorn_step render_frame_steps[] = {
	built("get_world_view_destination", "screen", get_frame_destination),
	built("get_world_view_bounds", "screen", get_frame_bounds),
	built("build_observer_view", "observer", build_frame_view),
	built("lock_screen_for_drawing", "screen", lock_frame_screen),
	not_built_yet("get_dialog_overlap_rectangle", "bitmap dialogs"),
	built("editor_prepare_view", "editor", prepare_editor_view),
	built("render_view", "scene renderer", draw_frame_view),
	built("editor_draw_view_overlays", "editor", draw_editor_view_overlays),
	built("update_screen_window", "screen", present_frame),
	built("unlock_screen_for_drawing", "screen", unlock_frame_screen),
};

void run_game_tick(game_data *data)
{
	if (data->game_time != 0 && data->game_time % SEED_VERIFICATION_PERIOD == 0)
	{
		data->last_synchronization_verification_time = data->game_time;
		data->random_seed = get_random_seed();
	}
	run_steps(game_tick_steps, nullptr);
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
}

bool validate_new_game_data(const new_game_data *new_game)
{
	const new_game_parameter_data &parameters = new_game->parameters;
	if (!game_type_is_valid(parameters.type))
	{
		report_error_here(_error_data_corrupted, "new game refused: game type %d is not 0..%d.", parameters.type,
			NUMBER_OF_GAME_TYPES - 1);
		return false;
	}
	if (parameters.difficulty_level < 0 || parameters.difficulty_level >= NUMBER_OF_DIFFICULTY_LEVELS)
	{
		report_error_here(_error_data_corrupted, "new game refused: difficulty level %d is not 0..%d.",
			parameters.difficulty_level, NUMBER_OF_DIFFICULTY_LEVELS - 1);
		return false;
	}
	if (new_game->player_count < 1 || new_game->player_count > MAXIMUM_PLAYERS_PER_GAME)
	{
		report_error_here(_error_data_corrupted, "new game refused: player count %d is not 1..%d.",
			new_game->player_count, MAXIMUM_PLAYERS_PER_GAME);
		return false;
	}
	if (new_game->local_player_index != NONE &&
		(new_game->local_player_index < 0 || new_game->local_player_index >= new_game->player_count))
	{
		report_error_here(_error_data_corrupted, "new game refused: local player %d of %d players.",
			new_game->local_player_index, new_game->player_count);
		return false;
	}
	return true;
}

void initialize_game_data_for_new_game(const new_game_data *new_game)
{
	game_data *data = game();
	const new_game_parameter_data *parameters = &new_game->parameters;
	vassert(
		game_type_is_valid(parameters->type), "data->parameters.type>=0 && data->parameters.type<NUMBER_OF_GAME_TYPES");

	data->flags.store(0);
	data->type = parameters->type;
	data->net_game_type = parameters->net_game_type;
	data->team_setup_value = parameters->team_setup_value;
	data->team_setup_limit = parameters->team_setup_limit;
	data->option_flags = parameters->option_flags;
	data->local_time.store(0);
	data->game_time = 0;
	data->target_time = 0;
	data->waiting_for_commands = 0;
	data->stall_count = 0;
	data->stall_window_start = 0;
	data->endgame_state = 0;
	data->last_synchronization_verification_time = 0;
	data->ticks_elapsed = 0;
	data->stall_threshold = DEFAULT_STALL_THRESHOLD;
	data->winning_team_index = int16_t(NONE);
	data->random_seed = parameters->random_seed;
	data->speed_index = NORMAL_GAME_SPEED_INDEX;
	data->maximum_ticks_per_frame = default_maximum_ticks_per_frame[parameters->type];

	vassert(parameters->difficulty_level >= 0 && parameters->difficulty_level < NUMBER_OF_DIFFICULTY_LEVELS,
		"data->parameters.difficulty_level>=0 && data->parameters.difficulty_level<NUMBER_OF_DIFFICULTY_LEVELS");
	data->difficulty_level = parameters->difficulty_level;

	if (parameters->time_limit < 1)
	{
		data->game_phase = _game_phase_untimed;
	}
	else if (parameters->placement_time < 1)
	{
		data->game_phase = _game_phase_timed;
		data->phase_countdown = data->time_limit = parameters->time_limit;
	}
	else
	{
		data->game_phase = _game_phase_placement;
		data->phase_countdown = parameters->placement_time;
		data->time_limit = parameters->time_limit;
	}
}

void dispose_game_data(void)
{
}

int16_t get_game_type(void)
{
	return game()->type;
}

int16_t get_new_game_patch_level(const new_game_parameter_data *parameters)
{
	return patch_level_from_options(parameters->option_flags);
}

bool new_game_opens_restricted(const new_game_parameter_data *parameters)
{
	return parameters->type == _game_type_network && connected_to_metaserver();
}

int16_t get_game_patch_level(void)
{
	return patch_level_from_options(game()->option_flags);
}

bool game_patch_level_at_least(int16_t level)
{
	return uint32_t(get_game_patch_level()) >= uint32_t(uint16_t(level));
}

void set_maximum_ticks_per_frame(int16_t ticks)
{
	game_data *data = game();
	vassert(game_type_is_valid(data->type), "get_game_type()>=0 && get_game_type()<NUMBER_OF_GAME_TYPES");
	data->maximum_ticks_per_frame = ticks == NONE ? default_maximum_ticks_per_frame[data->type] : ticks;
	vassert(data->maximum_ticks_per_frame > 0, "maximum_ticks_per_frame>0");
}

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
	run_step(out_of_sync_message_step, nullptr);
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
		run_steps(post_game_steps, nullptr);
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
		speed_popup_index = index;
		run_step(speed_popup_step, nullptr);
		data->speed_index = index;
	}
}

int32_t get_game_speed_factor(void)
{
	game_data *data = game();
	vassert(data->speed_index >= 0 && data->speed_index < NUMBER_OF_GAME_SPEEDS,
		"speed_index>=0 && speed_index<NUMBER_OF_GAME_SPEEDS");
	return game_speed_factors[data->speed_index];
}

// The clock -----------------------------------------------------------------------

void update_game_time(int16_t real_ticks)
{
	game_data *data = game();
	int32_t factor = get_game_speed_factor();
	int32_t accumulated = int32_t(real_ticks) * factor + data->tick_fraction;
	int32_t local_ticks = accumulated >> 8;
	data->tick_fraction = int16_t(accumulated & 0xFF);
	if (local_ticks <= 0) return;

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
		run_step(take_outgoing_commands_step, nullptr);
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
		run_step(issue_sync_command_step, nullptr);
	data->sync_countdown = SYNCHRONIZATION_COUNTDOWN_TICKS;
}

void render_game_frame(int16_t real_ticks)
{
	vorn_globals.frame_ticks = real_ticks;
	run_steps(render_frame_steps, nullptr);
}

void install_editor_view_hooks(const editor_view_hooks *hooks)
{
	vorn_globals.editor_view = hooks ? *hooks : editor_view_hooks{};
}

// The new-game record ---------------------------------------------------------------

void byte_swap_new_game_parameter_data(new_game_parameter_data *parameters)
{
	byte_swap_data(
		"new game parameter data", parameters, int32_t(sizeof(*parameters)), 1, new_game_parameter_data_bs_data);
}

// The record is its parameters, the two 16-bit player fields, the player
// entries and the carried bytes, with nothing between them.
static_assert(sizeof(new_game_data) ==
	sizeof(new_game_parameter_data) + 2 * sizeof(int16_t) + sizeof(new_game_data::players) +
		sizeof(new_game_data::carried));

void byte_swap_new_game_data(new_game_data *new_game)
{
	byte_swap_new_game_parameter_data(&new_game->parameters);
	byte_swap_memory("new game player count", &new_game->player_count, 2, _2byte);
	for (new_player_data &player : new_game->players) byte_swap_new_player_data(&player);
}

void set_default_new_game_data(new_game_parameter_data *parameters, int16_t type, tag scenario_tag)
{
	*parameters = default_new_game_parameters;
	parameters->type = type;
	parameters->scenario_tag = scenario_tag;
	if (type == _game_type_playback || type == _game_type_local)
		parameters->option_flags &= ~_game_option_cleared_at_end_flag;
}

// The lock password ------------------------------------------------------------------

namespace
{
enum
{
	PASSWORD_SALT_SIZE = 16
};

// The field's layout: a mark saying which digest it holds, the record's own
// random salt and SHA-256(salt, text).
struct preferences_password_record
{
	char signature[4];
	uint8_t salt[PASSWORD_SALT_SIZE];
	uint8_t digest[SHA256_DIGEST_SIZE];
	uint8_t unused[12];
};
static_assert(sizeof(preferences_password_record) == PREFERENCES_PASSWORD_FIELD_SIZE);

const char PASSWORD_SIGNATURE[4] = {'s', 'h', 'a', '2'};

void digest_password(const uint8_t salt[PASSWORD_SALT_SIZE], const char *password, uint8_t digest[SHA256_DIGEST_SIZE])
{
	sha256_state state;
	sha256_start(&state);
	sha256_add(&state, salt, PASSWORD_SALT_SIZE);
	sha256_add(&state, password, std::strlen(password));
	sha256_finish(&state, digest);
}
}

void store_preferences_password(uint8_t field[PREFERENCES_PASSWORD_FIELD_SIZE], const char *password)
{
	preferences_password_record record = {};
	if (password && *password)
	{
		std::memcpy(record.signature, PASSWORD_SIGNATURE, sizeof(record.signature));
		std::random_device source;
		for (size_t i = 0; i < PASSWORD_SALT_SIZE; i += 4)
		{
			uint32_t word = uint32_t(source());
			std::memcpy(record.salt + i, &word, 4);
		}
		digest_password(record.salt, password, record.digest);
	}
	std::memcpy(field, &record, sizeof(record));
}

bool preferences_password_is_set(const uint8_t field[PREFERENCES_PASSWORD_FIELD_SIZE])
{
	return std::any_of(field, field + PREFERENCES_PASSWORD_FIELD_SIZE, [](uint8_t byte) { return byte != 0; });
}

bool preferences_password_matches(const uint8_t field[PREFERENCES_PASSWORD_FIELD_SIZE], const char *password)
{
	if (!password) password = "";
	if (!preferences_password_is_set(field)) return *password == 0;

	preferences_password_record record;
	std::memcpy(&record, field, sizeof(record));
	// A field of another form is never matched.
	if (std::memcmp(record.signature, PASSWORD_SIGNATURE, sizeof(record.signature)) != 0) return false;
	uint8_t digest[SHA256_DIGEST_SIZE];
	digest_password(record.salt, password, digest);
	uint8_t difference = 0;
	for (size_t i = 0; i < SHA256_DIGEST_SIZE; ++i) difference |= uint8_t(digest[i] ^ record.digest[i]);
	return difference == 0;
}

// The lifecycle ------------------------------------------------------------------------

namespace
{
const char *const TAG_STORE = "tag store";

bool open_tag_store_at_startup(const new_game_data *)
{
	tag_files_open(false, nullptr, 0, int16_t(NONE));
	return true;
}

bool check_single_instance(const new_game_data *)
{
	enter_exclusive_mode_or_halt();
	return true;
}

bool handle_error_at_startup(const new_game_data *)
{
	handle_error();
	return true;
}

bool leave_map_at_startup(const new_game_data *)
{
	vorn_globals.startup_result = dispose_vorn_for_map();
	return true;
}

bool stop_if_error_was_pending(const new_game_data *)
{
	return !handle_error();
}

bool handle_error_at_dispose(const new_game_data *)
{
	vorn_globals.dispose_result = handle_error();
	return true;
}

// The game's plug-ins must all be here (a damaged list has already been
// reported as such); their local indexes go to the store's reopening.
bool decode_new_game_plugin_list(const new_game_data *new_game)
{
	char missing[MISSING_PLUGINS_TEXT_SIZE];
	if (decode_plugin_list(vorn_globals.plugin_indexes, &vorn_globals.plugin_count,
			new_game->parameters.encoded_plugin_list, ENCODED_PLUGIN_LIST_SIZE, missing))
		return true;
	if (get_pending_error() == _error_none)
		report_error_here(_error_data_missing, "the new game needs plug-ins that are missing:\r%s", missing);
	return false;
}

bool reopen_tag_store_for_new_game(const new_game_data *new_game)
{
	const new_game_parameter_data *parameters = &new_game->parameters;
	if (tag_files_open(new_game_opens_restricted(parameters), vorn_globals.plugin_indexes, vorn_globals.plugin_count,
			get_new_game_patch_level(parameters)))
		return true;
	report_error_here(_error_file_system_open, "couldn't reopen the tag store for the new game.");
	return false;
}

bool seed_random_numbers(const new_game_data *new_game)
{
	set_random_seed(new_game->parameters.random_seed);
	return true;
}

bool fill_game_data(const new_game_data *new_game)
{
	initialize_game_data_for_new_game(new_game);
	return true;
}

bool mark_front_end_without_map(const new_game_data *)
{
	game()->flags.store(_game_front_end_without_map_flag);
	return true;
}

bool start_render_for_new_map(const new_game_data *)
{
	return initialize_render_for_new_map();
}

bool reset_sync_countdown(const new_game_data *)
{
	game()->sync_countdown = SYNCHRONIZATION_COUNTDOWN_TICKS;
	return true;
}

// The map named by the new game's record.
bool load_scenario_mesh(const new_game_data *new_game)
{
	return initialize_mesh_for_new_map(new_game->parameters.scenario_tag);
}

// The wind the loaded map names; a tag that cannot be loaded leaves its error
// pending for the handle_error step after the markers.
bool start_wind_for_new_map(const new_game_data *)
{
	initialize_wind_for_new_map(mesh_is_loaded() ? get_mesh_header()->wind_tag : tag(NONE));
	return true;
}

// The observer, with the one observer physics tag.
bool place_observer(const new_game_data *)
{
	return initialize_observer_for_new_map(OBSERVER_PHYSICS_CONSTANTS_TAG);
}

// The core library's waits and file dialogs reach the game shell from here on.
// The weather the loaded map names; a map without one is no failure, and a
// tag that cannot be loaded leaves its error for the map's handle_error.
bool start_particle_system_for_new_map(const new_game_data *)
{
	initialize_particle_system_for_new_map(mesh_is_loaded() ? get_mesh_header()->particle_system_tag : tag(NONE));
	return true;
}

bool start_windows_utilities(const new_game_data *)
{
	initialize_windows_utilities();
	install_shell_services();
	// Before the store opens: its map list reads titles through the map's header.
	install_map_string_list_reader(read_mesh_string_list_tag);
	return true;
}

bool start_connectors_for_new_map(const new_game_data *)
{
	return initialize_connectors_for_new_map();
}

// The screen has no dispose step: a second start-up in the same process
// (tests) keeps the screen of the first.
bool start_screen(const new_game_data *)
{
	if (!active_screen.screen_initialized) initialize_screen();
	initialize_screen_debug_overlay();
	return true;
}

// The queue and its input task live until exit: a second start-up in the same
// process (tests) keeps those of the first.
bool start_action_queue(const new_game_data *)
{
	if (!action_queue_exists()) initialize_action_queue();
	return true;
}

// The record's players; the entries are reordered, so they are copied.
// The statistics end the game through the lifecycle.
bool start_player_statistics(const new_game_data *)
{
	allocate_player_statistics();
	player_statistics_hooks hooks = *get_player_statistics_hooks();
	hooks.end_game = end_game;
	install_player_statistics_hooks(&hooks);
	return true;
}

// The post-game result carries each player's 32-bit word at offset 28 of its
// entry in the new-game record; the players were reordered, so each is found
// by its identifier.
bool start_player_statistics_for_new_game(const new_game_data *new_game)
{
	mark_player_statistics_uninitialized();
	initialize_player_statistics_for_new_game();
	for (int16_t p = 0; p < get_player_count(); ++p)
	{
		int32_t value = 0;
		if (new_game)
			for (int16_t i = 0; i < new_game->player_count && i < MAXIMUM_PLAYERS_PER_GAME; ++i)
				if (new_game->players[i].player_identifier == get_player_data(p)->player_identifier)
				{
					std::memcpy(&value, new_game->players[i].unused, sizeof(value));
					break;
				}
		set_player_statistics_entry_value(p, value);
	}
	return true;
}

bool start_players_for_new_map(const new_game_data *new_game)
{
	new_player_data players[MAXIMUM_PLAYERS_PER_GAME];
	std::memcpy(players, new_game->players, sizeof(players));
	initialize_players_for_new_map(new_game->player_count, players, new_game->local_player_index);
	return true;
}

// Every map, and the front end without one, draws with the one interface.
bool load_interface_for_new_map(const new_game_data *)
{
	return initialize_interface_for_new_map(INTERFACE_DEFINITION_TAG);
}

// Start-up: no result is tested but the exclusive-mode check's, which halts.
// The check comes first: a copy turned away must not have scanned the store
// the running copy reads.
const vorn_step startup_steps[] = {
	built("enter_exclusive_mode", "local tags", check_single_instance),
	built("initialize_windows_utilities", "system utilities", start_windows_utilities),
	built("initialize_definition_groups", "definition groups", call<initialize_definition_groups>),
	built("initialize_shapes", "shape collections", call<initialize_shapes>),
	built("initialize_string_definitions", "string lists", call<initialize_string_definitions>),
	built("initialize_fonts", "fonts", call<initialize_fonts>),
	built("initialize_game_data", "game data", call<initialize_game_data>),
	built("initialize_tag_files", TAG_STORE, call<initialize_tag_files>),
	built("tag_files_open", TAG_STORE, open_tag_store_at_startup),
	built("initialize_keyboard_configurations", "key bindings", call<initialize_keyboard_configurations>),
	built("initialize_world_math", "world math", call<initialize_world_math>),
	built("initialize_floating_point_constants", "floating-point math", call<initialize_floating_point_constants>),
	built("initialize_render", "scene renderer", call<initialize_render>),
	built("initialize_interface", "interface", call<initialize_interface>),
	built("initialize_console", "console", call<initialize_console>),
	built("initialize_definition_group (media)", "media definitions", call<initialize_media_definitions>),
	// The placed models' start registers the model and geometry groups.
	built("initialize_definition_group (model)", "model definitions", call<initialize_model_definitions>),
	built("initialize_definition_group (geometry)", "geometry definitions", call<initialize_geometry_definitions>),
	built("initialize_models", "placed models", call<initialize_models>),
	built("initialize_markers", "markers", call<initialize_markers>),
	built("initialize_objects", "world objects", call<initialize_objects>),
	built("initialize_scenery", "scenery", call<initialize_scenery>),
	built("initialize_projectiles", "projectiles", call<initialize_projectiles>),
	built("initialize_monsters", "units", call<initialize_monsters>),
	built("initialize_definition_group (artifact)", "artifacts", call<initialize_artifact_definitions>),
	built("allocate_active_squads", "active squads", call<allocate_active_squads>),
	built("initialize_alliances", "alliances", call<initialize_alliances>),
	// Routes exist before any unit moves.
	built("initialize_paths", "paths", call<initialize_paths>),
	built("initialize_spatial_groups", "spatial groups", call<initialize_spatial_groups>),
	built("initialize_attack_ai", "attack AI", call<initialize_attack_ai>),
	built("initialize_monster_ambient_life", "ambient life", call<initialize_monster_ambient_life>),
	built("initialize_damage", "damage", call<initialize_damage>),
	built("initialize_players", "players", call<initialize_players>),
	built("initialize_game_flags", "game flags", call<initialize_game_flags>),
	built("allocate_player_statistics", "player statistics", start_player_statistics),
	built("initialize_mesh_effects", "mesh effects", call<initialize_mesh_effects>),
	built("initialize_map_actions", "map actions", call<initialize_map_actions>),
	built("initialize_wind", "wind", call<initialize_wind>),
	built("initialize_particle_system", "particle systems", call<initialize_particle_system>),
	built("initialize_command_queues", "command queues", call<initialize_command_queues>),
	built("initialize_formations", "formations", call<initialize_formations>),
	built("initialize_mesh", "mesh", call<initialize_mesh>),
	built("initialize_lightning", "lightning", call<initialize_lightning>),
	built("initialize_definition_group (lightning)", "effect definitions", call<initialize_lightning_definitions>),
	built("initialize_connectors", "connectors", call<initialize_connectors>),
	// Before fire, which shows its flames and smoke through mirrors.
	built("initialize_mirror_groups", "mirror groups", call<initialize_mirror_groups>),
	built("initialize_fire", "fire", call<initialize_fire>),
	built("initialize_local_projectiles", "local projectile groups", call<initialize_local_projectiles>),
	built("initialize_model_animations", "model animations", call<initialize_model_animations>),
	built("initialize_model_effects", "model effects", call<initialize_model_effects>),
	// Every simulation module has started: each is put in its neighbours' hooks.
	built("install_simulation_hooks", "simulation", call<install_simulation_hooks>),
	// The renderer draws what the simulation keeps through the world drawing.
	built("install_world_drawing_hooks", "world drawing", call<install_world_drawing_hooks>),
	built("initialize_screen", "screen", start_screen),
	built("initialize_action_queue", "action queue", start_action_queue),
	built("initialize_observer", "observer", call<initialize_observer>),
	not_built_yet("initialize_sound_manager", "sound"),
	built("kill_screen_saver", "system utilities", call<kill_screen_saver>),
	built("show_cursor", "system utilities", call<show_cursor>),
	built("handle_error", "error manager", handle_error_at_startup),
	built("dispose_vorn_for_map", "engine lifecycle", leave_map_at_startup),
};

// New map. Steps marked with a record run only for a new game; a failing
// tested step stops the order with its error pending.
constexpr uint8_t RECORD = _step_only_with_record;
constexpr uint8_t TESTED = _step_result_tested;
const vorn_step new_map_steps[] = {
	built("verify_checked_pointers", "guarded heap", call<verify_checked_pointers>),
	built("initialize_string_definitions_for_new_map", "string lists", call<initialize_string_definitions_for_new_map>),

	// A new game: its record is checked before anything acts on it.
	built("validate_new_game_data", "game data", validate_new_game_data, RECORD | TESTED),
	built("decode_plugin_list", "plug-ins", decode_new_game_plugin_list, RECORD | TESTED),
	// With the record's patch level and, for a network game while the lobby
	// connection stands, restricted.
	built("tag_files_open", TAG_STORE, reopen_tag_store_for_new_game, RECORD | TESTED),
	built("compute_tag_data_checksum", "plug-ins", call<compute_tag_data_checksum>, RECORD),
	built("clear_monster_initializers", "monster initializers", call<clear_monster_initializers>,
		RECORD | _step_unless_keeping_monster_initializers),
	built("set_random_seed", "random numbers", seed_random_numbers, RECORD),
	built("initialize_game_data_for_new_game", "game data", fill_game_data, RECORD),
	// No record: the front end runs without a map.
	built(
		"set_game_flags (front end without a map)", "game data", mark_front_end_without_map, _step_only_without_record),

	built("initialize_shapes_for_new_map", "shape collections", call<initialize_shapes_for_new_map>),
	built("initialize_fonts_for_new_map", "fonts", call<initialize_fonts_for_new_map>),
	not_built_yet("initialize_sound_manager_for_new_map", "sound"),
	built("initialize_action_queue_for_new_map", "action queue", call<initialize_action_queue_for_new_map>),
	built("initialize_interface_for_new_map", "interface", load_interface_for_new_map, TESTED),
	built("initialize_command_queues_for_new_map", "command queues", call<initialize_command_queues_for_new_map>),
	built("initialize_formations_for_new_game", "formations", call<initialize_formations_for_new_game>),
	built("flush_action_queue", "action queue", call<flush_queued_actions>),
	built("handle_error", "error manager", stop_if_error_was_pending, _step_stops_on_pending_error),
	{_step_end_without_record, "done without a record", "engine lifecycle", nullptr, 0},

	built("initialize_render_for_new_map", "scene renderer", start_render_for_new_map, TESTED),
	built("sync_countdown = 170", "game data", reset_sync_countdown),
	not_built_yet("set_sound_manager_muted", "sound"),
	built("initialize_local_projectiles_for_new_map", "local projectile groups",
		call<initialize_local_projectiles_for_new_map>),
	built("initialize_definition_group_for_new_map (lightning)", "effect definitions",
		call<initialize_lightning_definitions_for_new_map>),
	built("initialize_definition_group_for_new_map (model)", "model definitions",
		call<initialize_model_definitions_for_new_map>),
	built("initialize_definition_group_for_new_map (geometry)", "geometry definitions",
		call<initialize_geometry_definitions_for_new_map>),
	built("initialize_models_for_new_map", "placed models", call<initialize_models_for_new_map>),
	built("initialize_model_animations_for_new_map", "model animations", call<initialize_model_animations_for_new_map>),
	built("initialize_model_effects_for_new_map", "model effects", call<initialize_model_effects_for_new_map>),
	built("initialize_map_actions_for_new_map", "map actions", call<initialize_map_actions_for_new_map>),
	built("initialize_objects_for_new_map", "world objects", call<initialize_objects_for_new_map>),
	built("initialize_scenery_for_new_map", "scenery", call<initialize_scenery_for_new_map>),
	built("initialize_projectiles_for_new_map", "projectiles", call<initialize_projectiles_for_new_map>),
	built("initialize_monsters_for_new_map", "units", call<initialize_monsters_for_new_map>),
	built("initialize_definition_group_for_new_map (artifact)", "artifacts",
		call<initialize_artifact_definitions_for_new_map>),
	built("initialize_active_squads", "active squads", call<initialize_active_squads>),
	built("initialize_paths_for_new_map", "paths", call<initialize_paths_for_new_map>),
	built("initialize_spatial_groups_for_new_map", "spatial groups", call<initialize_spatial_groups_for_new_map>),
	built("initialize_attack_ai_for_new_map", "attack AI", call<initialize_attack_ai_for_new_map>),
	// Before the markers make their units: each ambient unit takes its block.
	built("reset_monster_ambient_life", "ambient life", call<reset_monster_ambient_life>),
	built("initialize_damage_for_new_map", "damage", call<initialize_damage_for_new_map>),
	built("initialize_mesh_effects_for_new_map", "mesh effects", call<initialize_mesh_effects_for_new_map>),
	built("initialize_definition_group_for_new_map (media)", "media definitions",
		call<initialize_media_definitions_for_new_map>),
	built("initialize_connectors_for_new_map", "connectors", start_connectors_for_new_map),
	built("initialize_lightning_for_new_map", "lightning", call<initialize_lightning_for_new_map>),
	// The mesh named by the record's scenario tag.
	built("initialize_mesh_for_new_map", "mesh", load_scenario_mesh, TESTED),
	built("initialize_markers_for_new_map", "markers", call<initialize_markers_for_new_map>),
	// The record's players, its player count and local player index.
	built("initialize_players_for_new_map", "players", start_players_for_new_map),
	built("clear_alliances", "alliances", call<clear_alliances>),
	built("initialize_game_flags_for_new_map", "game flags", call<initialize_game_flags_for_new_map>),
	built("initialize_mirror_groups_for_new_map", "mirror groups", call<initialize_mirror_groups_for_new_map>),
	// A new game's statistics, once its players and teams exist.
	built("initialize_player_statistics_for_new_game", "player statistics", start_player_statistics_for_new_game),
	built("initialize_fire_for_new_map", "fire", call<initialize_fire_for_new_map>),
	built("initialize_fog_of_war_for_new_map", "fog of war", call<initialize_fog_of_war_for_new_map>),
	built("initialize_console_for_new_map", "console", call<initialize_console_for_new_map>),
	built("initialize_observer_for_new_map", "observer", place_observer, TESTED),
	// The wind tag of the loaded mesh header; a map without wind is no failure.
	built("initialize_wind_for_new_map", "wind", start_wind_for_new_map),
	built("initialize_particle_system_for_new_map", "particle systems", start_particle_system_for_new_map),
	built("place_markers", "markers", call<place_markers>),
	built("handle_error", "error manager", stop_if_error_was_pending, _step_stops_on_pending_error),
	built("build_initial_monster_visibility", "units", call<build_initial_monster_visibility>),
	not_built_yet("initialize_camera_mode_for_new_map", "camera modes"),
	built("place_connectors", "connectors", call<place_connectors>),
};

// Whatever happened, the new-map order ends by handling the pending error.
const vorn_step final_handle_error_step =
	built("handle_error", "error manager", stop_if_error_was_pending, _step_stops_on_pending_error);

// Leaving a map; each step is safe without one.
const vorn_step dispose_steps[] = {
	built("verify_checked_pointers", "guarded heap", call<verify_checked_pointers>),
	not_built_yet("dispose_sound_manager_for_map", "sound"),
	built("dispose_observer_for_map", "observer", call<dispose_observer_for_map>),
	not_built_yet("dispose_camera_mode_for_map", "camera modes"),
	built("dispose_definition_group_for_map (media)", "media definitions", call<dispose_media_definitions_for_map>),
	built("dispose_models_for_map", "placed models", call<dispose_models_for_map>),
	// Leaving the map releases model, then geometry definitions.
	built("dispose_model_definitions_for_map", "model definitions", call<dispose_model_definitions_for_map>),
	built("dispose_geometry_definitions_for_map", "geometry definitions", call<dispose_geometry_definitions_for_map>),
	built("dispose_fire_for_map", "fire", call<dispose_fire_for_map>),
	built("dispose_mirror_groups_for_map", "mirror groups", call<dispose_mirror_groups_for_map>),
	built("dispose_mesh_for_map", "mesh", call<dispose_mesh_for_map>),
	built("dispose_command_queues_for_map", "command queues", call<dispose_command_queues_for_map>),
	built("dispose_formations_for_game", "formations", call<dispose_formations_for_game>),
	built("dispose_wind_for_map", "wind", call<dispose_wind_for_map>),
	built("dispose_particle_system_for_map", "particle systems", call<dispose_particle_system_for_map>),
	built("dispose_lightning_for_map", "lightning", call<dispose_lightning_for_map>),
	built("dispose_definition_group_for_map (lightning)", "effect definitions",
		call<dispose_lightning_definitions_for_map>),
	built("dispose_connectors_for_map", "connectors", call<dispose_connectors_for_map>),
	built("dispose_mesh_effects_for_map", "mesh effects", call<dispose_mesh_effects_for_map>),
	built("dispose_map_actions_for_map", "map actions", call<dispose_map_actions_for_map>),
	built("dispose_game_flags_for_map", "game flags", call<dispose_game_flags_for_map>),
	built("mark_player_statistics_uninitialized", "player statistics", call<mark_player_statistics_uninitialized>),
	built("dispose_players_for_map", "players", call<dispose_players_for_map>),
	built("dispose_monsters_for_map", "units", call<dispose_monsters_for_map>),
	built("dispose_definition_group_for_map (artifact)", "artifacts", call<dispose_artifact_definitions_for_map>),
	built("dispose_active_squads", "active squads", call<dispose_active_squads>),
	built("dispose_paths_for_map", "paths", call<dispose_paths_for_map>),
	built("dispose_spatial_groups_for_map", "spatial groups", call<dispose_spatial_groups_for_map>),
	built("dispose_attack_ai_for_map", "attack AI", call<dispose_attack_ai_for_map>),
	built("dispose_damage_for_map", "damage", call<dispose_damage_for_map>),
	built("dispose_projectiles_for_map", "projectiles", call<dispose_projectiles_for_map>),
	built("dispose_local_projectiles_for_map", "local projectile groups", call<dispose_local_projectiles_for_map>),
	built("dispose_model_animations_for_map", "model animations", call<dispose_model_animations_for_map>),
	built("dispose_model_effects_for_map", "model effects", call<dispose_model_effects_for_map>),
	built("dispose_scenery_for_map", "scenery", call<dispose_scenery_for_map>),
	built("dispose_objects_for_map", "world objects", call<dispose_objects_for_map>),
	built("dispose_action_queue_for_map", "action queue", call<dispose_action_queue_for_map>),
	built("dispose_string_definitions_for_map", "string lists", call<dispose_string_definitions_for_map>),
	built("dispose_fonts_for_map", "fonts", call<dispose_fonts_for_map>),
	built("dispose_shapes_for_map", "shape collections", call<dispose_shapes_for_map>),
	built("dispose_interface_for_map", "interface", call<dispose_interface_for_map>),
	built("dispose_console_for_map", "console", call<dispose_console_for_map>),
	built("dispose_render_for_map", "scene renderer", call<dispose_render_for_map>),
	built("dispose_game_data", "game data", call<dispose_game_data>),
	not_built_yet("warn_about_open_dialogs", "bitmap dialogs"),
	built("handle_error", "error manager", handle_error_at_dispose),
};
}

void enter_exclusive_mode_or_halt(void)
{
	// A second copy of any of the programs that share the application folder
	// holds the exclusive-mode file.
	if (exclusive_mode_is_held() || enter_exclusive_mode()) return;
	char message[TEMPORARY_TEXT_SIZE];
	if (exclusive_mode_held_elsewhere())
		bounded_sprintf(message, "%s", ALREADY_RUNNING_MESSAGE);
	else
		bounded_sprintf(message, LOCK_FILE_UNAVAILABLE_MESSAGE, "local\\vorn2", get_exclusive_mode_failure_text());
	// Owned by the desktop: the program has no window yet. Nothing is logged:
	// the log may be the running copy's.
	show_platform_message_box(nullptr, message, ALREADY_RUNNING_CAPTION, _message_box_icon_error);
	halt(-1);
}

bool initialize_vorn(void)
{
	vorn_globals.state = _vorn_started;
	run_steps(startup_steps, nullptr);
	return vorn_globals.startup_result;
}

void count_vorn_startup_steps(int32_t *built, int32_t *not_built_yet)
{
	*built = int32_t(std::count_if(std::begin(startup_steps), std::end(startup_steps),
		[](const vorn_step &step) { return step.kind == _step_built; }));
	*not_built_yet = int32_t(number_of_elements(startup_steps)) - *built;
}

bool initialize_vorn_for_new_map(const new_game_data *new_game)
{
	vassert(vorn_globals.state == _vorn_started, "vorn_globals.state==_vorn_started");
	vorn_globals.state = _vorn_map_entered;
	bool completed = run_steps(new_map_steps, new_game);
	bool no_error_pending = run_step(final_handle_error_step, new_game);
	return completed && no_error_pending;
}

bool dispose_vorn_for_map(void)
{
	vassert(vorn_globals.state != _vorn_not_started, "vorn_globals.state!=_vorn_not_started");
	run_steps(dispose_steps, nullptr);
	vorn_globals.state = _vorn_started;
	// The next map is edited unless its program plays it.
	vorn_globals.map_played = false;
	return vorn_globals.dispose_result;
}
