// A single-player level's frame: the prologue before it (the level's name
// over its pictures), the epilogue after it (its outcome, and continue, retry,
// reload or quit), the campaign's ending, and the quit dialog during play.
// The prologue and epilogue are animations paced by the game's local time.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

struct dialog_data;

inline constexpr tag PROLOGUE_DIALOG = four_cc("prdi");
inline constexpr tag EPILOGUE_DIALOG = four_cc("epdi");
inline constexpr tag QUIT_DIALOG = four_cc("qudi");
inline constexpr tag QUIT_DIALOG_COLLECTION = four_cc("ingp");
inline constexpr tag CAMPAIGN_ENDING_DIALOG = four_cc("inge");
inline constexpr tag CAMPAIGN_ENDING_TEXT = four_cc("epil");
inline constexpr tag VICTORY_AMBIENT_SOUND = four_cc("wisc");
inline constexpr tag DEFEAT_AMBIENT_SOUND = four_cc("losc");

enum
{
	MAXIMUM_PROLOGUE_PAGES = 19,
	PROLOGUE_TITLE_PAUSE_STEPS = 150,
	NUMBER_OF_EPILOGUE_OUTCOMES = 3
};

enum : int16_t
{
	_epilogue_outcome_won = 1,
	_epilogue_outcome_won_alternative = 2,
	_epilogue_outcome_lost = 3
};

// Quit dialog items.
enum : int16_t
{
	_quit_dialog_quit_item = 1,
	_quit_dialog_resume_item = 2,
	_quit_dialog_reload_item = 3,
	_quit_dialog_restart_item = 4,
	_quit_dialog_save_item = 5,
	_quit_dialog_network_creator_item = 6,
	_quit_dialog_load_item = 7,
	_quit_dialog_network_joiner_item = 8,
	_quit_dialog_picture_item = 9
};

struct animation_context
{
	dialog_data *dialog;
	int16_t collection;
	int16_t hit_item;
	bool done;
};
typedef void (*animation_step_procedure)(animation_context *context, int16_t step);

void show_level_prologue(tag map);
void show_epilogue(tag map);
void show_campaign_ending(void);
void set_epilogue_outcome(int16_t outcome);
int16_t get_epilogue_outcome(void);

void show_quit_dialog(void);
void close_quit_dialog(void);
bool quit_dialog_is_open(void);
void quit_dialog_proc(dialog_data *dialog, int16_t item);
// The quit dialog's visible items for a game type (bit i: item i).
uint32_t get_quit_dialog_item_mask(int16_t game_type);

void run_prologue_animation(animation_context *context, int16_t steps, int16_t ticks_per_step,
	animation_step_procedure step, bool stop_on_click);
void run_epilogue_animation(animation_context *context, int16_t steps, int16_t ticks_per_step,
	animation_step_procedure step, bool stop_on_click);
void run_epilogue_dialog_animation(
	animation_context *context, int16_t steps, int16_t ticks_per_step, animation_step_procedure step);

// Page times of the prologue from a sequence name ("5,12,20"): cumulative
// milliseconds, at most MAXIMUM_PROLOGUE_PAGES; the count.
int16_t parse_prologue_page_times(const char *name, int32_t times[MAXIMUM_PROLOGUE_PAGES]);
// The page due `elapsed` milliseconds in.
int16_t get_prologue_page_due(const int32_t *times, int16_t count, int32_t elapsed);

// The epilogue's choice for an outcome: (picture sequence, cutscene, default
// next action), and whether it takes the retry layout.
struct epilogue_choice
{
	int16_t picture_sequence;
	int16_t cutscene;
	int16_t default_action;
	bool retry_layout;
};
epilogue_choice choose_epilogue(int16_t outcome, bool map_names_alternative);
