// The engine's top level.
//
// The lifecycle: every engine module lives through three steps (start-up,
// new map, leave map), and `initialize_vorn`, `initialize_vorn_for_new_map`
// and `dispose_vorn_for_map` run them for all modules in one fixed order.
//
// The running game: `game_data` describes the game (its kind, difficulty,
// options, clocks, speed, phase and synchronisation); `new_game_data` is the
// big-endian record that starts a game or opens a map, built by the editor,
// the front end, recordings and the network. The game clock
// `update_game_time` turns elapsed real ticks into game ticks (30 a second)
// and `render_game_frame` draws the 3D view once.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "tag_files/tag_files.h"

#include "engine/data/game_data.h"
#include "engine/simulation/players/players.h"

// The new-game parameters: the first 556 bytes of `new_game_data`.
struct new_game_parameter_data
{
	int16_t type;
	int16_t net_game_type;
	uint32_t option_flags;
	int32_t time_limit; // ticks; less than 1 for none
	tag scenario_tag; // the map's mesh
	int16_t difficulty_level;
	int16_t unused_18;
	int16_t team_setup_value;
	int16_t team_setup_limit;
	uint32_t random_seed;
	int32_t placement_time; // ticks; less than 1 for none
	uint8_t carried[8]; // passed on as they are
	int16_t unused_40;
	int16_t unused_42;
	uint8_t encoded_plugin_list[ENCODED_PLUGIN_LIST_SIZE];
};
static_assert(sizeof(new_game_parameter_data) == 556);
static_assert(offsetof(new_game_parameter_data, option_flags) == 4);
static_assert(offsetof(new_game_parameter_data, scenario_tag) == 12);
static_assert(offsetof(new_game_parameter_data, difficulty_level) == 16);
static_assert(offsetof(new_game_parameter_data, team_setup_value) == 20);
static_assert(offsetof(new_game_parameter_data, random_seed) == 24);
static_assert(offsetof(new_game_parameter_data, carried) == 32);
static_assert(offsetof(new_game_parameter_data, unused_40) == 40);
static_assert(offsetof(new_game_parameter_data, encoded_plugin_list) == 44);

// 2,556 bytes, big-endian on the wire and in recordings.
struct new_game_data
{
	new_game_parameter_data parameters;
	int16_t player_count; // 1..16
	int16_t local_player_index; // NONE or 0..player_count-1
	new_player_data players[MAXIMUM_PLAYERS_PER_GAME];
	uint32_t carried[3]; // passed on as they are
};
static_assert(sizeof(new_game_data) == 2556);
static_assert(offsetof(new_game_data, player_count) == 556);
static_assert(offsetof(new_game_data, local_player_index) == 558);
static_assert(offsetof(new_game_data, players) == 560);
static_assert(offsetof(new_game_data, carried) == 2544);

// Swaps the 44-byte head; bytes 32..39 and the plug-in list are left alone
// (they are measured as skipped bytes, so the descriptor covers all 556).
inline constexpr bs_data new_game_parameter_data_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, _4byte, _4byte,
	_4byte, _2byte, _2byte, _2byte, _2byte, _4byte, _4byte, 8, _2byte, _2byte, ENCODED_PLUGIN_LIST_SIZE, _bs_array_end};

// Game data -------------------------------------------------------------------

// Checks a record from outside (a recording, a peer, a map chooser) before the
// engine acts on it. False, with error 10 reported, for a bad type,
// difficulty, player count or local player index.
bool validate_new_game_data(const new_game_data *new_game);
// The record must have passed validate_new_game_data.
void initialize_game_data_for_new_game(const new_game_data *new_game);
void dispose_game_data(void);

int16_t get_game_type(void);
int16_t get_game_patch_level(void);
bool game_patch_level_at_least(int16_t level);
// The patch level and restricted switch a record opens the tag store with.
int16_t get_new_game_patch_level(const new_game_parameter_data *parameters);
bool new_game_opens_restricted(const new_game_parameter_data *parameters);

void set_maximum_ticks_per_frame(int16_t ticks);
void set_game_paused(bool paused);
void set_game_time_frozen(bool frozen);
void set_game_out_of_sync(void);
void set_game_victory_flag(bool victory);
void update_game_option_flags(void);
void end_game(void);
void change_game_speed(bool faster, bool to_extreme);
int32_t get_game_speed_factor(void);

// The clock. Each game tick advances the scenery, the wind and the model
// animations of the open map. A map is only edited until the program that
// opened it says it plays it: the tick then also runs the game (the due
// commands, units, projectiles, explosions, lightning, waves, fire, weather,
// mirror groups, the script pass and the statistics) in one fixed order. An
// edited map runs none of that and drops the commands that fall due. Leaving
// the map (dispose_vorn_for_map) makes the next one edited again.
void set_map_played(bool played);
bool map_is_played(void);
void update_game_time(int16_t real_ticks);
void send_local_commands(int16_t ticks);
void update_game_synchronization(int16_t ticks);
void render_game_frame(int16_t real_ticks);

// The editor's two steps of every frame: before the scene is drawn (the view's
// drawing flags) and after it, into the frame's bitmap before it is presented
// (the editor's overlays). Without them the frame is drawn as it is.
struct view_data;
struct editor_view_hooks
{
	void (*prepare_view)(view_data *view);
	void (*draw_view_overlays)(view_data *view);
};
// NULL removes them.
void install_editor_view_hooks(const editor_view_hooks *hooks);

void byte_swap_new_game_parameter_data(new_game_parameter_data *parameters);
void byte_swap_new_game_data(new_game_data *new_game);
void set_default_new_game_data(new_game_parameter_data *parameters, int16_t type, tag scenario_tag);

// The lock password of the preferences, kept in the 64-byte field of the game
// preferences as a salted SHA-256 digest, never as text. An all-zero field
// means no password; storing an empty text clears it. The toolkit's 'nobp'
// and 'nobu' dialogs call these.
void store_preferences_password(uint8_t field[PREFERENCES_PASSWORD_FIELD_SIZE], const char *password);
bool preferences_password_is_set(const uint8_t field[PREFERENCES_PASSWORD_FIELD_SIZE]);
bool preferences_password_matches(const uint8_t field[PREFERENCES_PASSWORD_FIELD_SIZE], const char *password);

// The lifecycle -----------------------------------------------------------------

// Takes the single-instance lock, or tells why it cannot and halts with -1:
// another copy is running, or the lock file could not be created or locked
// (with the system's reason). A program calls it first of all, before its log
// is created and before the tag store is scanned, so that a copy turned away
// leaves the running copy's files alone. Once held it does nothing.
void enter_exclusive_mode_or_halt(void);
// Returns the result of the dispose_vorn_for_map it ends with. Its first step
// is the single-instance check, for programs that did not make it themselves.
bool initialize_vorn(void);
// A null record readies the front end without a map. False when a step
// failed; the caller then leaves the map with dispose_vorn_for_map.
bool initialize_vorn_for_new_map(const new_game_data *new_game);
// Safe without a map. Returns the final handle_error's result.
bool dispose_vorn_for_map(void);
// How many steps of the start-up order are built and how many wait for
// modules not built yet.
void count_vorn_startup_steps(int32_t *built, int32_t *not_built_yet);

// The message of a second running copy.
#define ALREADY_RUNNING_CAPTION "Error"
#define ALREADY_RUNNING_MESSAGE \
	"Vorn II, Qualmer, or Scarwick is already running. Please exit the other application and try again."
// The message when the lock file itself fails: its path and the system's reason.
#define LOCK_FILE_UNAVAILABLE_MESSAGE \
	"Vorn II, Qualmer, or Scarwick could not create or lock the file '%s' that keeps a second copy from " \
	"running (%s). Please check that folder and try again."

// Steps of the orders above (and the clock's calls into other modules) are
// either built, or marked as belonging to a module that is not built yet and
// doing nothing. A hook sees each step as it is reached; tests use it to
// record the order and to stand in for steps.
enum vorn_step_answer : int8_t
{
	// A built step runs; a step not built does nothing, and when its result
	// is tested it fails with an error.
	_vorn_step_as_built,
	// A test's stand-in for a step reports success; the step itself (built
	// or not) is not run.
	_vorn_step_stand_in_succeeds,
	// The step is not run and fails (for tested steps; others ignore it).
	_vorn_step_fails
};
typedef vorn_step_answer (*vorn_step_hook)(const char *step, const char *module, bool built);
void set_vorn_step_hook(vorn_step_hook hook);
