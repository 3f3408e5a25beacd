// The front end's one waiting dialog, with or without a bar and a cancel
// button: a download's progress, a saved game being restored, a map being
// loaded. It draws itself through the frame when no game frame runs.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"
#include "engine/data/preferences.h"

struct dialog_data;

enum progress_dialog_command_code : int16_t
{
	_progress_open_with_bar,
	_progress_open_without_bar,
	_progress_open_with_delayed_bar, // drawn only after 5 seconds, without a cancel button
	_progress_close,
	_progress_event_pass, // answers 1 when the cancel button was hit
	_progress_set_bar, // value 0..256
	_progress_set_text,
	_progress_draw,
	NUMBER_OF_PROGRESS_DIALOG_COMMANDS
};

enum
{
	PROGRESS_TEXT_ITEM = 1,
	PROGRESS_CANCEL_ITEM = 2,
	PROGRESS_BAR_ITEM = 3,
	PROGRESS_HINT_ITEM = 4,
	PROGRESS_BAR_MAXIMUM = 256,
	PROGRESS_DRAW_DELAY_MILLISECONDS = 5000,
	DEFAULT_PROGRESS_STEP_COUNT = 41,
	PROGRESS_TEXT_SIZE = 256,
	SIZEOF_STRUCT_PROGRESS_PREFERENCES = 8
};

inline constexpr tag PROGRESS_BAR_DIALOG = four_cc("prdb");
inline constexpr tag PROGRESS_DIALOG = four_cc("prdn");
inline constexpr tag PROGRESS_BAR_BACKGROUND = four_cc("inep");
inline constexpr tag PROGRESS_BACKGROUND = four_cc("innb");
inline constexpr tag PROGRESS_TEXTS = four_cc("in05");

struct progress_bar_globals_data
{
	dialog_data *dialog; // null while closed
	bool has_bar;
	bool no_bar; // the current progress knows no step count
	int32_t steps;
	uint32_t start_time;
	int16_t expected_steps;
	int32_t last_duration;
	int32_t delayed_open_time; // NONE unless opened with a delayed draw
	float shown_fraction;
	int32_t download_total;
	char last_text[PROGRESS_TEXT_SIZE];
};
extern progress_bar_globals_data progress_bar_globals;

// The "progress" preferences: what the last map load took.
struct progress_preferences
{
	int16_t expected_steps;
	int16_t reserved;
	int32_t duration; // milliseconds
};
static_assert(sizeof(progress_preferences) == SIZEOF_STRUCT_PROGRESS_PREFERENCES);
preferences_definition *get_progress_preferences_definition(void);

// Answers 1 when the player cancelled (command 4), else 0.
int32_t progress_dialog_command(int16_t command, const char *text, int32_t value);

// A download (the lobby's update client).
void open_progress_bar_dialog(const char *caption, int32_t total);
int32_t update_progress_bar_dialog(int32_t done, const char *text);
void close_progress_bar_dialog(void);

// A saved game played back to its moment.
void open_replay_progress(int32_t steps);
void step_replay_progress(void);
void close_replay_progress(void);

// A map being loaded: learns its step count from the last load.
void open_map_loading_progress(tag map_id, bool show_hint);
void reset_map_loading_progress(void);
void step_map_loading_progress(void);
void close_map_loading_progress(void);

// The clock the delayed draw is measured on (tests replace it).
typedef uint32_t (*progress_clock_procedure)(void);
void set_progress_dialog_clock(progress_clock_procedure clock);
