#include "engine/lifecycle/vorn.h"
#include "engine/lifecycle/vorn_steps.h"
#include "engine/lifecycle/lifecycle_render_hooks.h"
#include "engine/lifecycle/recording.h"
#include "platform/hook_tables.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "cseries/memory.h"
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
#include "hardware/hardware_rasterizers.h"
#include "engine/map/model_animations.h"
#include "engine/map/model_definitions.h"
#include "engine/map/model_effects.h"
#include "engine/map/models.h"
#include "engine/map/objects.h"
#include "engine/services/network_services.h"
#include "engine/lifecycle/lifecycle_network_hooks.h"
#include "engine/services/shell_services.h"
#include "engine/map/mesh_tag.h"
#include "engine/camera/observer.h"
#include "engine/interface/action_queue.h"
#include "engine/interface/camera_modes.h"
#include "engine/interface/console.h"
#include "engine/interface/console_popup.h"
#include "engine/interface/interface.h"
#include "engine/interface/keyboard_configurations.h"
#include "engine/camera/observer_constants.h"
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
#include "engine/lifecycle/dialog_hooks.h"
#include "engine/simulation/units/artifacts.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/routes/path.h"
#include "engine/simulation/simulation_hooks.h"
#include "engine/simulation/world_model_hooks.h"
#include "engine/graphics/shape_caches.h"
#include "engine/simulation/groups/spatial_groups.h"
#include "engine/simulation/players/player_statistics.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/world_effects/scenery.h"
#include "engine/simulation/world_effects/particle_systems.h"
#include "engine/simulation/world_effects/wind.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/engine/sniffing.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/observer_movement_action_proc.h"
#include "platform/platform_message_box.h"
#include "cd_audio/cd_audio.h"
#include "sound/sound_manager.h"
#include "tag_files/tag_files.h"

namespace
{
enum vorn_state : int8_t
{
	_vorn_not_started,
	_vorn_started,
	_vorn_map_entered // a new map was begun; dispose_vorn_for_map leaves it, whatever its result
};

struct vorn_globals_data
{
	vorn_state state = _vorn_not_started;
	// The new game's plug-ins, as the tag store knows them.
	int16_t plugin_indexes[MAXIMUM_ENCODED_PLUGINS] = {};
	int16_t plugin_count = 0;
	bool dispose_result = false;
	bool startup_result = false;
};

vorn_globals_data vorn_globals;

game_data *game(void)
{
	game_data *data = get_game_data();
	vassert(data, "game_data");
	return data;
}
} // namespace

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
	return initialize_render_for_new_map_when_drawn();
}

bool reset_sync_countdown(const new_game_data *)
{
	game()->sync_countdown = SYNCHRONIZATION_COUNTDOWN_TICKS;
	return true;
}

// No sound starts while the map is being set up; once its things are placed
// the game may be heard.
bool mute_sound_while_loading(const new_game_data *)
{
	set_sound_manager_muted(true);
	return true;
}

bool unmute_sound_once_loaded(const new_game_data *)
{
	set_sound_manager_muted(false);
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

// Who holds the camera, from the game's options; no scripted shot left
// over from the last map.
bool start_camera_modes_for_new_map(const new_game_data *)
{
	reset_observer_movement();
	initialize_camera_mode_for_new_map();
	return true;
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
// The check follows the store's opening, whose local folder holds the lock
// file; every program makes it itself before its log is created, so a copy
// turned away has still written nothing.
const vorn_step startup_steps[] = {
	built("initialize_windows_utilities", "system utilities", start_windows_utilities),
	built("initialize_definition_groups", "definition groups", call<initialize_definition_groups>),
	built("initialize_shapes", "shape collections", call<initialize_shapes>),
	built("initialize_string_definitions", "string lists", call<initialize_string_definitions>),
	built("initialize_fonts", "fonts", call<initialize_fonts>),
	built("initialize_game_data", "game data", call<initialize_game_data>),
	built("initialize_tag_files", TAG_STORE, call<initialize_tag_files>),
	built("tag_files_open", TAG_STORE, open_tag_store_at_startup),
	built("enter_exclusive_mode", "local tags", check_single_instance),
	built("initialize_keyboard_configurations", "key bindings", call<initialize_keyboard_configurations>),
	built("initialize_world_math", "world math", call<initialize_world_math>),
	built("initialize_floating_point_constants", "floating-point math", call<initialize_floating_point_constants>),
	// The renderer and the world drawing are the drawing side's (installed
	// before start-up); a program that never draws has neither.
	built("initialize_render", "scene renderer", call<initialize_render_when_drawn>),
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
	// Every simulation module has started: each is put in its neighbours' hooks,
	// then in those of the world model below.
	built("install_simulation_hooks", "simulation", call<install_simulation_hooks>),
	built("install_world_model_hooks", "simulation", call<install_world_model_hooks>),
	// The recorder hears every command executed and answers unit placement.
	built("initialize_recording", "recordings", call<initialize_recording>),
	// The renderer draws what the simulation keeps through the world drawing.
	built("install_world_drawing_hooks", "world drawing", call<install_world_drawing_when_drawn>),
	// The script's engine puts itself in the hooks of the simulation and the
	// world model that report to the actions; its procedure table starts empty.
	built("initialize_map_action_engine", "map actions", call<initialize_map_action_engine>),
	built("initialize_sniffing", "command sniffer", call<initialize_sniffing>),
	built("initialize_screen", "screen", start_screen),
	built("initialize_action_queue", "action queue", start_action_queue),
	built("initialize_observer", "observer", call<initialize_observer>),
	built("initialize_sound_manager", "sound", call<initialize_sound_manager>),
	built("initialize_cd_audio", "CD audio", call<initialize_cd_audio>),
	// The transports, where the program plays network games.
	built("initialize_uber", "network", call<initialize_network_when_linked>),
	built("kill_screen_saver", "system utilities", call<kill_screen_saver>),
	built("show_cursor", "system utilities", call<show_cursor>),
	built("handle_error", "error manager", handle_error_at_startup),
	built("dispose_vorn_for_map", "engine lifecycle", leave_map_at_startup),
};

// New map. Steps marked with a record run only for a new game; a failing
// tested step stops the order with its error pending.
constexpr uint8_t RECORD = _step_only_with_record;
constexpr uint8_t TESTED = _step_result_tested;
constexpr uint8_t SKIPS_RECORD = _step_result_tested | _step_failure_skips_record_steps;
const vorn_step new_map_steps[] = {
	built("verify_checked_pointers", "guarded heap", call<verify_checked_pointers>),
	built("initialize_string_definitions_for_new_map", "string lists", call<initialize_string_definitions_for_new_map>),

	// A new game: its record is checked before anything acts on it. A record
	// refused, plug-ins missing or a store that does not reopen skip the rest
	// of the record's steps, so nothing of the new game is taken; the error
	// they leave pending stops the order at the handle_error below.
	built("validate_new_game_data", "game data", validate_new_game_data, RECORD | SKIPS_RECORD),
	built("decode_plugin_list", "plug-ins", decode_new_game_plugin_list, RECORD | SKIPS_RECORD),
	// With the record's patch level and, for a network game while the lobby
	// connection stands, restricted.
	built("tag_files_open", TAG_STORE, reopen_tag_store_for_new_game, RECORD | SKIPS_RECORD),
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
	built("initialize_sound_manager_for_new_map", "sound", call<initialize_sound_manager_for_new_map>),
	built("initialize_action_queue_for_new_map", "action queue", call<initialize_action_queue_for_new_map>),
	built("initialize_interface_for_new_map", "interface", load_interface_for_new_map, TESTED),
	built("initialize_command_queues_for_new_map", "command queues", call<initialize_command_queues_for_new_map>),
	built("initialize_formations_for_new_game", "formations", call<initialize_formations_for_new_game>),
	built("flush_action_queue", "action queue", call<flush_queued_actions>),
	built("handle_error", "error manager", stop_if_error_was_pending, _step_stops_on_pending_error),
	{_step_end_without_record, "done without a record", "engine lifecycle", nullptr, 0},

	built("initialize_render_for_new_map", "scene renderer", start_render_for_new_map, TESTED),
	built("sync_countdown = 170", "game data", reset_sync_countdown),
	built("set_sound_manager_muted (true)", "sound", mute_sound_while_loading),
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
	built("initialize_map_action_engine_for_new_map", "map actions", call<initialize_map_action_engine_for_new_map>),
	built("stop_sniff", "command sniffer", call<stop_sniff>),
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
	// A running hardware back end drops the last map's textures (their
	// bitmaps are gone) and takes the fog of the mesh just loaded.
	built("initialize_hardware_rasterizer_for_new_map", "hardware rasterizers",
		call<initialize_hardware_rasterizer_for_new_map>),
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
	// Where the observer now stands, the landscape's textures are read ahead.
	built("preload_submesh_textures", "shape caches", call<preload_submesh_textures>),
	built("handle_error", "error manager", stop_if_error_was_pending, _step_stops_on_pending_error),
	built("build_initial_monster_visibility", "units", call<build_initial_monster_visibility>),
	built("initialize_camera_mode_for_new_map", "camera modes", start_camera_modes_for_new_map),
	built("place_connectors", "connectors", call<place_connectors>),
	built("set_sound_manager_muted (false)", "sound", unmute_sound_once_loaded),
};

// Whatever happened, the new-map order ends by handling the pending error.
const vorn_step final_handle_error_step =
	built("handle_error", "error manager", stop_if_error_was_pending, _step_stops_on_pending_error);

// Leaving a map; each step is safe without one.
const vorn_step dispose_steps[] = {
	built("verify_checked_pointers", "guarded heap", call<verify_checked_pointers>),
	built("dispose_sound_manager_for_map", "sound", call<dispose_sound_manager_for_map>),
	built("dispose_observer_for_map", "observer", call<dispose_observer_for_map>),
	built("dispose_camera_mode_for_map", "camera modes", call<dispose_camera_mode_for_map>),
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
	built("dispose_map_action_engine_for_map", "map actions", call<dispose_map_action_engine_for_map>),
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
	built("dispose_render_for_map", "scene renderer", call<dispose_render_for_map_when_drawn>),
	built("dispose_game_data", "game data", call<dispose_game_data>),
	built("warn_about_open_dialogs", "bitmap dialogs", call<warn_about_open_dialogs_at_dispose>),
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
	run_vorn_steps(startup_steps, nullptr);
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
	bool completed = run_vorn_steps(new_map_steps, new_game);
	bool no_error_pending = run_vorn_step(final_handle_error_step, new_game);
	return completed && no_error_pending;
}

bool dispose_vorn_for_map(void)
{
	vassert(vorn_globals.state != _vorn_not_started, "vorn_globals.state!=_vorn_not_started");
	run_vorn_steps(dispose_steps, nullptr);
	vorn_globals.state = _vorn_started;
	// The next map is edited unless its program plays it.
	set_map_played(false);
	return vorn_globals.dispose_result;
}
