// The running game: `game_data` describes the game (its kind, difficulty,
// options, clocks, speed, phase and synchronisation). The lifecycle runs it;
// the record lives here, below the modules that read it every frame (the
// observer, the screen, the renderer's overlays).
#pragma once

#include <atomic>
#include <cstdint>

enum
{
	NUMBER_OF_GAME_TYPES = 4,
	NUMBER_OF_DIFFICULTY_LEVELS = 5,
	NUMBER_OF_ENDGAME_STATES = 4,
	NUMBER_OF_GAME_SPEEDS = 10,
	NORMAL_GAME_SPEED_INDEX = 5,
	GAME_TICKS_PER_SECOND = 30,

	MAXIMUM_PLAYERS_PER_GAME = 16,
	NEW_PLAYER_DATA_SIZE = 124,

	DEFAULT_STALL_THRESHOLD = 5,
	STALL_WINDOW_TICKS = 600,
	STALLS_BEFORE_THRESHOLD_RAISE = 12,
	STALL_THRESHOLD_RAISE = 2,
	SYNCHRONIZATION_COUNTDOWN_TICKS = 170,
	SEED_VERIFICATION_PERIOD = 512,
	VICTORY_PHASE_COUNTDOWN = 1,
	GAME_OVER_PHASE_COUNTDOWN = 300,
	GAME_SPEED_POPUP_TICKS = 15,

	// The lock password's place in the game preferences.
	PREFERENCES_PASSWORD_FIELD_SIZE = 64
};

enum game_type : int16_t
{
	_game_type_playback, // commands come from elsewhere: no stamping, no synchronisation
	_game_type_network, // commands come through the network layer
	_game_type_local_synchronized, // local commands stamped and queued; synchronisation commands sent
	// Local, without synchronisation commands: the demo game, in which the
	// computer commands every team and the map's script does not run.
	_game_type_local
};

enum game_phase : int16_t
{
	_game_phase_placement,
	_game_phase_untimed,
	_game_phase_timed,
	_game_phase_other, // shown as its own text by the interface
	_game_phase_won,
	_game_phase_over
};

// `game_data` flags.
enum : uint32_t
{
	_game_won_flag = 0x1,
	_game_ended_flag = 0x2,
	_game_next_end_is_victory_flag = 0x4,
	_game_out_of_sync_flag = 0x8,
	_game_front_end_without_map_flag = 0x10,
	_game_paused_flag = 0x800,
	_game_local_time_frozen_flag = 0x1000
};

// Option flags used by the engine.
enum : uint32_t
{
	_game_option_cleared_at_end_flag = 0x4,
	_game_option_kept_at_end_flag = 0x80,
	_game_option_keep_monster_initializers_flag = 0x40,
	_game_option_automatic_camera_flag = 0x400,
	// Bits 18 and 19: the patch level minus 2.
	GAME_OPTION_PATCH_LEVEL_SHIFT = 18,
	GAME_OPTION_PATCH_LEVEL_MASK = 3
};

enum
{
	MINIMUM_GAME_PATCH_LEVEL = 2
};

// The patch level that option flags carry.
inline int16_t patch_level_from_options(uint32_t option_flags)
{
	return int16_t(
		MINIMUM_GAME_PATCH_LEVEL + ((option_flags >> GAME_OPTION_PATCH_LEVEL_SHIFT) & GAME_OPTION_PATCH_LEVEL_MASK));
}

// The running game. One record, made at start-up. Lives only in memory.
struct game_data
{
	int16_t front_end_state; // -1 until the first game; 2 while the editor has a map open, 5 to quit
	int16_t saved_front_end_state;
	int16_t difficulty_level;
	int16_t type;
	int16_t net_game_type;
	int16_t team_setup_value;
	int16_t team_setup_limit;
	// The input thread reads the frozen flag, so the word is shared.
	std::atomic<uint32_t> flags;
	uint32_t option_flags;
	// Written by the input thread only, read by the main thread.
	std::atomic<int32_t> local_time;
	int16_t speed_index;
	int16_t maximum_ticks_per_frame;
	int16_t tick_fraction; // 1/256 ticks, 0..255
	int32_t ticks_elapsed;
	int32_t game_time;
	int32_t time_limit;
	int32_t phase_countdown;
	int16_t game_phase;
	int32_t target_time;
	int16_t waiting_for_commands;
	int16_t stall_threshold;
	int32_t stall_window_start;
	int16_t stall_count;
	int16_t winning_team_index;
	int16_t endgame_state;
	uint32_t random_seed;
	int32_t last_synchronization_verification_time;
	int32_t sync_countdown;
};
static_assert(std::atomic<int32_t>::is_always_lock_free && std::atomic<uint32_t>::is_always_lock_free);

// Makes the record at start-up; a second start-up (tests) begins from the same
// state as the first.
void initialize_game_data(void);
// Null before start-up.
game_data *get_game_data(void);
// Called by the input thread once a poll; nothing while local time is frozen.
void increment_local_time(void);
