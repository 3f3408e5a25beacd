// The game's front end: a small state machine whose state lives in the first
// field of `game_data`. Nothing enters a state directly: whoever wants another
// screen records a pending state with `set_next_state`, and the idle procedure
// enters pending states between frames. The same idle procedure is what every
// modal dialog pumps while it waits, so the state machine, the game clock,
// drawing and the dialogs all advance inside whatever modal loop runs.
#pragma once

#include <cstdint>

#include "engine/lifecycle/new_game.h"
#include "engine/services/action_flags.h"

enum : int16_t
{
	_front_end_no_state = -1,
	_start_picture_state = 0, // 'prsc'
	_main_menu_state = 1,
	_game_in_progress_state = 2, // single player, network, replay, demo
	_end_picture_state = 3, // 'inee'
	_quit_requested_state = 4,
	_quitting_state = 5, // the host loop ends the program
	_modal_dialog_state = 6, // set by the dialog toolkit around a modal run
	_network_setup_state = 7,
	_unused_front_end_state = 8,
	_preferences_state = 9,
	_join_network_game_state = 10,
	_level_prologue_state = 11,
	_level_epilogue_state = 12,
	_intro_movie_state = 13,
	_startup_picture_state = 14,
	NUMBER_OF_FRONT_END_STATES = 15
};

// Shell flags.
enum : uint16_t
{
	_shell_quit_after_single_player_game_flag = 0x1,
	_shell_network_at_startup_flag = 0x2,
	_shell_quit_after_game_mask = 0x3,
	_shell_single_player_disabled_flag = 0x4,
	_shell_no_network_flags = 0x30
};

enum
{
	// The start-up picture moves on once this much time has passed.
	STARTUP_PICTURE_MILLISECONDS = 500,
	// A saved game is replayed this many ticks a frame.
	SAVED_GAME_RESTORE_TICKS = 1800,
	// After a level has ended the front end waits this long before its epilogue.
	LEVEL_END_DELAY_TICKS = 60,
	// A replay stopped on a fault stays this long, with the reason shown,
	// before the front end leaves it.
	REPLAY_FAILURE_NOTICE_TICKS = 150
};

inline constexpr tag START_PICTURE_COLLECTION = four_cc("prsc");
inline constexpr tag END_PICTURE_COLLECTION = four_cc("inee");
inline constexpr tag PICTURE_DIALOG = four_cc("imdc");
inline constexpr char INTRO_MOVIE_NAME[] = "prologue.smk";

void set_next_state(int16_t state);
int16_t get_next_state(void);
int16_t get_front_end_state(void);
new_game_data *get_current_new_game_data(void);
uint16_t get_shell_flags(void);
void set_shell_flags(uint16_t flags);

// The heartbeat: pump window messages, enter pending states, drain the action
// queue into the game's input procedure and draw one frame of the elapsed ticks.
void main_idle_procedure(void);
void main_frame_procedure(int16_t ticks);
void redraw_frame_now(void);
// The game's input procedure for one drained action-queue entry; true when a
// dialog, the overhead map or the selection took it (the camera then leaves
// it alone).
bool handle_game_input_action(const action_queue_entry *entry);
bool world_view_is_live(void);
// Key presses and left-button presses the input procedure has seen, counted;
// the prologue and epilogue stop on one.
uint32_t get_front_end_press_count(void);

void quit_game(void);
bool resume_last_saved_game(void);
bool continue_saved_game(void);
void restart_current_map(void);
bool start_new_single_player_game(tag entry_point, bool straight_to_play);
void finish_game(void);

// The host's side: the window's close button asks the front end to end the
// program; every loop of the front end (pictures, prologue, epilogue) gives
// way to it, and the host then enters the quit states.
void request_front_end_quit(void);
bool front_end_quit_requested(void);

// The host's start-up and end: readies the module, installs the idle
// procedure into the dialogs and the input procedure into the action queue,
// and sets the first pending state (the start-up picture).
void initialize_front_end(void);
void dispose_front_end(void);

// Whether the front-end map of the current state is loaded, and the
// front-end dialog shown (the picture dialog or the main menu), for the host
// and its checks.
bool front_end_map_is_loaded(void);
struct dialog_data;
dialog_data *get_front_end_dialog(void);
void set_front_end_dialog(dialog_data *dialog);
int16_t get_front_end_picture_collection(void);
void set_front_end_picture_collection(int16_t collection);
void reset_front_end_idle_ticks(void);

// Enters a map for play or for a front-end screen (none: map-less); false
// when the engine could not set it up.
bool enter_front_end_map(const new_game_data *new_game);
void leave_front_end_map(void);
