// Fades: timed effects on the screen's colour table (a red flash, a fade to
// black, a negative, a soft wash). Each fade type is a row of a fixed table;
// starting one applies its first strength at once, and `update_fades`, called
// every frame, interpolates the strength over the fade's period in wall-clock
// milliseconds and hands every recomputed table to the screen. The gamma
// correction of a colour table lives here too.
#pragma once

#include <cstdint>

#include "engine/graphics/bitmaps.h"

enum
{
	NUMBER_OF_FADE_TYPES = 32,
	NUMBER_OF_FADE_EFFECT_TYPES = 4,
	NUMBER_OF_GAMMA_LEVELS = 8,
	// A running fade of the same type is not restarted this soon.
	FADE_RESTART_MILLISECONDS = 500,
	// The first strength stays up this long before the fade animates.
	FADE_FIRST_STEP_MILLISECONDS = 125
};

enum : int16_t
{
	_fade_to_black_at_once = 0,
	_fade_from_black = 1,
	_fade_from_black_slowly = 2,
	_fade_to_black = 3,
	_fade_to_normal_at_once = 4,
	_fade_red_flash = 5
};

// Fade definition flags.
enum : uint16_t
{
	_full_screen_fade_flag = 0x1,
	_random_fade_strength_flag = 0x2
};

typedef void (*fade_transformation_procedure)(
	const color_table *source, color_table *destination, const rgb_color *color, int32_t strength);

struct fade_definition
{
	fade_transformation_procedure transformation;
	rgb_color color;
	int32_t initial_strength; // 0x10000 = full
	int32_t final_strength;
	int16_t period; // milliseconds; 0: applied once
	uint16_t flags;
	int16_t priority;
};

struct fade_effect_definition
{
	int16_t fade_type;
	int32_t strength;
};

// Memory only (the tables are the caller's; 32 bytes with this platform's pointers).
struct fades_data
{
	uint16_t flags; // bit 15: a fade is running
	int16_t type;
	int16_t fade_effect_type; // NONE: no wash
	uint32_t start_time;
	uint32_t last_update_time;
	color_table *original_color_table;
	color_table *animated_color_table;
};

// False (error 8 reported) when the record cannot be had.
bool initialize_fades(void);
void dispose_fades(void);

void start_fade(int16_t type, color_table *original_color_table, color_table *animated_color_table);
// True while a fade is still running.
bool update_fades(void);
void stop_fade(void);
bool fade_finished(void);
void full_screen_fade(int16_t type, color_table *table);
int16_t get_fade_period(int16_t type);
void set_fade_effect(int16_t fade_effect_type);

void gamma_correct_color_table(const color_table *source, color_table *destination, int16_t level);

const fade_definition *get_fade_definition(int16_t index);
const fade_effect_definition *get_fade_effect_definition(int16_t index);

// One transformation of a table at a strength, as the fades apply it (the
// type's table row, no effect wash). True for a full-screen fade type.
bool transform_color_table(int16_t type, int32_t strength, const color_table *source, color_table *destination);

// The clock the fades read; tests replace it (null restores the machine's).
typedef uint32_t (*fade_clock_procedure)(void);
void set_fade_clock(fade_clock_procedure clock);
