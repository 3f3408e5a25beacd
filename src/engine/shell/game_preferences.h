// The game's own settings remembered between runs (the "game" preferences
// record): option flags, the difficulty, the levels reached, how often the game
// was started, the last tip shown and the preferences' lock password. Loaded at
// the front end's start and saved whenever a front-end choice changes them.
// Also the system language tests, answered from the process locale.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "cseries/cseries.h"
#include "engine/data/game_data.h"

enum : uint32_t
{
	_game_preference_restricted_content_flag = 0x1, // locked by the password
	_game_preference_static_menu_flag = 0x2, // the main menu without the live demo (set at every load)
	_game_preference_game_option_flag = 0x4,
	_game_preference_network_notice_flag = 0x8,
	_game_preference_status_bar_flag = 0x10,
	_game_preference_control_bar_flag = 0x20,
	_game_preference_auto_camera_flag = 0x80, // replays and eliminated players watch through the auto camera
	_game_preference_hide_game_information_flag = 0x100
};

enum
{
	GAME_PREFERENCES_VERSION = 1,
	SIZEOF_STRUCT_GAME_PREFERENCES = 1276,
	MAXIMUM_REACHED_ENTRY_POINTS = 300,
	DEFAULT_GAME_PREFERENCE_FLAGS = 0x13E,
	DEFAULT_DIFFICULTY_LEVEL = 2,
	MAXIMUM_DIFFICULTY_LEVEL = 4
};

inline constexpr tag FIRST_LEVEL = four_cc("l1  ");

struct game_preferences
{
	uint32_t flags;
	int16_t difficulty_level; // 0..4
	int16_t reached_entry_point_count; // 0..300
	tag reached_entry_points[MAXIMUM_REACHED_ENTRY_POINTS];
	int16_t run_count;
	int16_t last_tip_index;
	uint8_t password[PREFERENCES_PASSWORD_FIELD_SIZE]; // a salted digest, see preferences_password.h
};
static_assert(sizeof(game_preferences) == SIZEOF_STRUCT_GAME_PREFERENCES);
static_assert(offsetof(game_preferences, run_count) == 1208);
static_assert(offsetof(game_preferences, password) == 1212);

inline constexpr bs_data game_preferences_bs_data[] = {_bs_array_start, 1, _4byte, _2byte, _2byte, _bs_array_start,
	MAXIMUM_REACHED_ENTRY_POINTS, _4byte, _bs_array_end, _2byte, _2byte, PREFERENCES_PASSWORD_FIELD_SIZE,
	_bs_array_end};

// Loads the record (the defaults when none is stored or the stored one is not
// taken), counts this start and saves it.
void initialize_game_preferences(void);
// Saves and forgets the record.
void dispose_game_preferences(void);
void save_game_preferences(void);
// The record in use; the defaults while none is loaded.
game_preferences *get_game_preferences(void);
void set_game_preferences_to_defaults(game_preferences *preferences);
// Repairs the record as every load does; false refuses it (a password field
// that is not one of ours).
bool validate_game_preferences(void *block);

bool entry_point_was_reached(tag entry_point);
// Stores a newly reached entry point (while fewer than 300 are stored) and saves.
void mark_entry_point_reached(tag entry_point);

// The system's language, from the process locale (LC_ALL, LC_MESSAGES, LANG):
// a Windows-style locale identifier, 0 when the locale names no language known here.
int32_t get_system_locale_identifier(void);
bool system_language_is_german(void);
bool system_language_is_japanese(void);
