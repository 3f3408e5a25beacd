/*
 * Changes a colour table by a strength that moves over time, and passes the result to the screen.
 * One shared record remembers the fade in progress, its start time, the lasting wash and the
 * caller's two tables. `start_fade` fills it, `update_fades` works out each later strength, and
 * both go through `recalculate_fade_colors`, which starts again from the original table so that
 * steps do not pile up. `initialize_fades` must succeed before a fade or wash is set, while
 * `transform_color_table` and `gamma_correct_color_table` need no record.
 */
#include "engine/shell/fades.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "cseries/memory.h"
#include "cseries/system_utilities.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/screen.h"

namespace
{
enum : uint16_t
{
	FADE_RUNNING_FLAG = 0x8000
};

enum : int32_t
{
	// One more than a 16-bit component can hold, so that `strength >> 8` gives exactly 0x100 and a
	// full tint lands on the target colour itself.
	FULL_STRENGTH = 0x10000
};

// The wash strength of the fade effects.
enum : int32_t
{
	FADE_EFFECT_STRENGTH = 0xC000
};

// Each transformation writes red, green and blue of every entry and leaves
// its flags word alone.
template <typename component_procedure>
void transform_entries(const color_table *source, color_table *destination, component_procedure component)
{
	// A negative count visits no entries and an oversized one stops at the table's maximum.
	int32_t count = std::clamp<int32_t>(source->color_count, 0, MAXIMUM_COLORS_PER_TABLE);
	destination->color_count = source->color_count;
	for (int32_t i = 0; i < count; ++i)
	{
		const rgb_color &in = source->colors[i];
		rgb_color &out = destination->colors[i];
		// Source and destination may be the same table, so `in` can alias `out`. The largest
		// component has to be taken before anything is written.
		uint16_t largest = std::max({in.red, in.green, in.blue});
		// A result beyond the 16-bit range stays at its end instead of
		// wrapping round (black would turn white).
		auto clamped = [](int32_t v) { return uint16_t(std::clamp<int32_t>(v, 0, 0xFFFF)); };
		// All three results are computed before the first store. In an in-place pass, storing red
		// early would change what the later components read.
		uint16_t red = clamped(component(in.red, 0, largest)), green = clamped(component(in.green, 1, largest)),
				 blue = clamped(component(in.blue, 2, largest));
		out.red = red;
		out.green = green;
		out.blue = blue;
	}
}

uint16_t color_component(const rgb_color *color, int channel)
{
	return channel == 0 ? color->red : channel == 1 ? color->green : color->blue;
}

void tint_color_table(const color_table *source, color_table *destination, const rgb_color *color, int32_t strength)
{
	// Eight bits of strength keep the product within 32 bits. For example, 0x8000 tinted towards 0
	// at strength 0xC000 uses s = 0xC0 and gives 0x8000 - 0x6000 = 0x2000.
	int32_t s = strength >> 8;
	transform_entries(source, destination,
		[&](uint16_t v, int channel, uint16_t)
		{
			int32_t f = color_component(color, channel);
			return int32_t(v) + (((f - int32_t(v)) * s) >> 8);
		});
}

// The fades' own 16-bit shift-register random source.
uint16_t fade_random_state = 1;

uint16_t next_fade_random(void)
{
	// The state must never be zero, since zero would only shift to zero. From a non-zero seed it
	// cannot get there: an odd state gains bit 15 from the XOR, and an even one still has a bit
	// left after the shift.
	fade_random_state =
		(fade_random_state & 1) ? uint16_t((fade_random_state >> 1) ^ 0xB400) : uint16_t(fade_random_state >> 1);
	return fade_random_state;
}

void randomize_color_table(const color_table *source, color_table *destination, const rgb_color *, int32_t strength)
{
	uint32_t t = uint32_t(std::clamp<int32_t>(strength, 0, 0xFFFF));
	// Grows to the smallest all-ones value not below the strength: 0x3000 gives 0x3FFF, full
	// strength gives 0xFFFF, and 0 gives no noise.
	uint32_t mask = 0;
	while (mask < t) mask = (mask << 1) | 1;
	// The inner cast makes the sum wrap at 16 bits before the clamp sees it, so a bright component
	// can come out dark.
	transform_entries(source, destination,
		[&](uint16_t v, int, uint16_t) { return int32_t(uint16_t(v + (next_fade_random() & mask))); });
}

void negate_color_table(const color_table *source, color_table *destination, const rgb_color *color, int32_t strength)
{
	// The distance still to go to the full negative; it is 0 at full strength.
	int32_t d = FULL_STRENGTH - strength;
	transform_entries(source, destination,
		[&](uint16_t v, int channel, uint16_t)
		{
			// Dark components can only rise towards the XORed value and bright ones only fall.
			// With channel colour 0xFFFF, 0x2000 has x = 0xDFFF: it becomes 0xDFFF at full
			// strength, 0x5FFF at 0x8000, and stays 0x2000 at 0. A channel colour of 0 leaves the
			// component unchanged.
			int32_t x = int32_t(v ^ color_component(color, channel));
			if (v <= 0x8000) return std::max<int32_t>(v, x - d);
			return std::min<int32_t>(v, x + d);
		});
}

void dodge_color_table(const color_table *source, color_table *destination, const rgb_color *color, int32_t strength)
{
	transform_entries(source, destination,
		[&](uint16_t v, int channel, uint16_t)
		{
			int32_t f = color_component(color, channel) ^ 0xFFFF;
			// The product of two 16-bit values can pass the signed 32-bit range, hence the 64-bit
			// step. At full strength e is below zero for every component, and the clamp in
			// `transform_entries` makes that black.
			int32_t e = 0xFFFF - int32_t((int64_t(f) * v) >> 16) - strength;
			return std::min<int32_t>(v, e);
		});
}

void burn_color_table(const color_table *source, color_table *destination, const rgb_color *color, int32_t strength)
{
	transform_entries(source, destination,
		[&](uint16_t v, int channel, uint16_t)
		{
			// Full strength multiplies the component by the colour. Less strength lifts the
			// ceiling: 0xC000 with channel colour 0 gives 0 at full strength, 0x8000 at half, and
			// is untouched at 0.
			int32_t e = int32_t((int64_t(color_component(color, channel)) * v) >> 16) + FULL_STRENGTH - strength;
			return std::min<int32_t>(v, e);
		});
}

void soft_tint_color_table(
	const color_table *source, color_table *destination, const rgb_color *color, int32_t strength)
{
	int32_t s = strength >> 8;
	transform_entries(source, destination,
		[&](uint16_t v, int channel, uint16_t largest)
		{
			int32_t m = largest >> 8;
			// The colour is scaled by the entry's own brightness, so black stays black and shading
			// survives. An entry whose largest component is 0x8000 aims at 0x7FFF in a channel of
			// colour 0xFFFF.
			int32_t target = (m * int32_t(color_component(color, channel))) >> 8;
			return int32_t(v) + ((s * (target - int32_t(v))) >> 8);
		});
}

#define TINT tint_color_table
#define RANDOMIZE randomize_color_table
#define NEGATE negate_color_table
#define DODGE dodge_color_table
#define BURN burn_color_table
#define SOFT soft_tint_color_table

// The row number is the fade type, so the order must match the type constants, and
// `fade_effect_definitions` refers to rows 28 to 31 by number. Row 5, for example, tints red from
// strength 0xC000 down to 0 in 250 ms at priority 0. Row 4 has strength 0 and no period, which
// puts the original colours back at once.
const fade_definition fade_definitions[NUMBER_OF_FADE_TYPES] = {
	{TINT, {0, 0, 0, 0}, 0x10000, 0x10000, 0, 1, 0},
	{TINT, {0, 0, 0, 0}, 0x10000, 0, 500, 1, 0},
	{TINT, {0, 0, 0, 0}, 0x10000, 0, 1500, 1, 0},
	{TINT, {0, 0, 0, 0}, 0, 0x10000, 500, 1, 0},
	{TINT, {0, 0, 0, 0}, 0, 0, 0, 1, 0},
	{TINT, {0xFFFF, 0, 0, 0}, 0xC000, 0, 250, 0, 0},
	{TINT, {0xFFFF, 0, 0, 0}, 0x10000, 0, 750, 0, 25},
	{TINT, {0, 0xFFFF, 0, 0}, 0x8000, 0, 250, 0, 0},
	{TINT, {0xFFFF, 0xFFFF, 0xC350, 0}, 0x10000, 0, 333, 0, 0},
	{TINT, {0xFFFF, 0xFFFF, 0xC350, 0}, 0x10000, 0, 4000, 0, 100},
	{TINT, {0xFFFF, 0xFFFF, 0, 0}, 0x10000, 0, 500, 0, 50},
	{TINT, {0xFFFF, 0xFFFF, 0, 0}, 0x10000, 0, 1000, 0, 75},
	{TINT, {0xD700, 0x6B00, 0xFFFF, 0}, 0xC000, 0, 250, 0, 0},
	{TINT, {0xA900, 0xFFFF, 0xE000, 0}, 0xC000, 0, 500, 0, 0},
	{TINT, {0xFFFF, 0xFFFF, 0xFFFF, 0}, 0x8000, 0, 250, 0, 0},
	{TINT, {0xFFFF, 0xFFFF, 0xFFFF, 0}, 0x10000, 0, 500, 0, 25},
	{TINT, {0xFFFF, 0x8000, 0, 0}, 0x10000, 0, 250, 0, 0},
	{TINT, {0xFFFF, 0x8000, 0, 0}, 0x4000, 0, 3000, 0, 25},
	{TINT, {0, 0xFFFF, 0, 0}, 0xC000, 0, 500, 0, 0},
	{TINT, {0xFFFF, 0, 0xFFFF, 0}, 0x4000, 0, 3000, 0, 25},
	{RANDOMIZE, {0, 0, 0, 0}, 0x10000, 0, 375, 0, 0},
	{NEGATE, {0xFFFF, 0xFFFF, 0xFFFF, 0}, 0x10000, 0, 500, 0, 0},
	{NEGATE, {0xFFFF, 0xFFFF, 0xFFFF, 0}, 0x10000, 0, 1500, 0, 25},
	{NEGATE, {0, 0xFFFF, 0, 0}, 0x10000, 0, 500, 2, 0},
	{DODGE, {0, 0xFFFF, 0, 0}, 0x10000, 0, 750, 0, 0},
	{BURN, {0, 0xFFFF, 0xFFFF, 0}, 0x10000, 0, 1000, 0, 0},
	{DODGE, {0, 0, 0xFFFF, 0}, 0x10000, 0, 1500, 0, 0},
	{BURN, {0, 0xFFFF, 0, 0}, 0x10000, 0, 2000, 0, 0},
	{SOFT, {0x8900, 0, 0x8900, 0}, 0x10000, 0, 2000, 0, 0},
	{SOFT, {0, 0, 0xFFFF, 0}, 0x10000, 0, 2000, 0, 0},
	{SOFT, {0xFFFF, 0x4000, 0, 0}, 0x10000, 0, 2000, 0, 0},
	{SOFT, {0x8000, 0xFFFF, 0, 0}, 0x10000, 0, 2000, 0, 0},
};

#undef TINT
#undef RANDOMIZE
#undef NEGATE
#undef DODGE
#undef BURN
#undef SOFT

// Each wash borrows a soft tint row for its colour and transformation but uses its own constant
// strength; that row's strengths and period play no part.
const fade_effect_definition fade_effect_definitions[NUMBER_OF_FADE_EFFECT_TYPES] = {
	{29, FADE_EFFECT_STRENGTH}, {30, FADE_EFFECT_STRENGTH}, {31, FADE_EFFECT_STRENGTH}, {28, FADE_EFFECT_STRENGTH}};

// Exponents above 1 darken and those below 1 brighten, so a higher level is a brighter picture;
// level 2 is the neutral one.
const float gamma_exponents[NUMBER_OF_GAMMA_LEVELS] = {1.3f, 1.15f, 1.0f, 0.95f, 0.9f, 0.85f, 0.77f, 0.7f};

// Owned here, from `initialize_fades` to `dispose_fades`; the tables it points to are not.
fades_data *fades = nullptr;
fade_clock_procedure fade_clock = nullptr;

uint32_t fade_now(void)
{
	return fade_clock ? fade_clock() : machine_tick_count();
}

fades_data *checked_fades(void)
{
	vassert(fades, "fades");
	return fades;
}

// Applies a strength: the wash first (when one is set), then the type; the
// result goes to the screen.
bool recalculate_fade_colors(int16_t type, int32_t strength, color_table *original, color_table *animated)
{
	// With a wash, the type's transformation then runs in place on the animated table. With
	// neither wash nor type, the animated table is shown as it stands. The record is read
	// unchecked, so callers go through `checked_fades` first.
	const color_table *source = original;
	if (fades->fade_effect_type != NONE)
	{
		const fade_effect_definition *effect = get_fade_effect_definition(fades->fade_effect_type);
		transform_color_table(effect->fade_type, effect->strength, original, animated);
		source = animated;
	}
	bool full_screen = false;
	if (type != NONE) full_screen = transform_color_table(type, strength, source, animated);
	set_screen_color_table(animated);
	return full_screen;
}
}

bool initialize_fades(void)
{
	if (!fades)
	{
		fades = new (std::nothrow) fades_data{};
		if (!fades)
		{
			report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for fades", int(sizeof(fades_data)));
			return false;
		}
	}
	// A second call keeps the record but drops the running fade and the wash. The wash must be set
	// to NONE explicitly, because the zero of a fresh record is the index of the first effect.
	fades->flags &= uint16_t(~FADE_RUNNING_FLAG);
	fades->fade_effect_type = int16_t(NONE);
	return true;
}

void dispose_fades(void)
{
	delete fades;
	fades = nullptr;
}

const fade_definition *get_fade_definition(int16_t index)
{
	vassert(index >= 0 && index < NUMBER_OF_FADE_TYPES, "index>=0 && index<NUMBER_OF_FADE_TYPES");
	return &fade_definitions[index];
}

const fade_effect_definition *get_fade_effect_definition(int16_t index)
{
	vassert(index >= 0 && index < NUMBER_OF_FADE_EFFECT_TYPES, "index>=0 && index<NUMBER_OF_FADE_EFFECT_TYPES");
	return &fade_effect_definitions[index];
}

bool transform_color_table(int16_t type, int32_t strength, const color_table *source, color_table *destination)
{
	const fade_definition *definition = get_fade_definition(type);
	definition->transformation(source, destination, &definition->color, strength);
	return (definition->flags & _full_screen_fade_flag) != 0;
}

void start_fade(int16_t type, color_table *original_color_table, color_table *animated_color_table)
{
	fades_data *state = checked_fades();
	const fade_definition *definition = get_fade_definition(type);
	uint32_t now = fade_now();
	bool may_start = true;
	if (state->flags & FADE_RUNNING_FLAG)
	{
		// An equal or higher priority replaces the running fade. A priority 25 fade holds off a
		// red flash of priority 0 but gives way to one of 100.
		may_start = definition->priority >= get_fade_definition(state->type)->priority;
		// Unsigned subtraction keeps the elapsed time right when the millisecond counter wraps.
		if (now - state->start_time < FADE_RESTART_MILLISECONDS && type == state->type) may_start = false;
	}
	if (!may_start) return;

	// Cleared before the period is looked at, so a fade with no period also ends the one it
	// replaces.
	state->flags &= uint16_t(~FADE_RUNNING_FLAG);
	recalculate_fade_colors(type, definition->initial_strength, original_color_table, animated_color_table);
	if (definition->period != 0)
	{
		state->type = type;
		state->start_time = state->last_update_time = now;
		// Only the pointers are kept, so both tables must outlive the fade.
		state->original_color_table = original_color_table;
		state->animated_color_table = animated_color_table;
		state->flags |= FADE_RUNNING_FLAG;
	}
}

bool update_fades(void)
{
	fades_data *state = checked_fades();
	if (!(state->flags & FADE_RUNNING_FLAG)) return false;
	const fade_definition *definition = get_fade_definition(state->type);
	uint32_t now = fade_now();
	// Elapsed time past the signed 16-bit range (updates held back for over
	// half a minute) counts as the fade's end, never as a jump back.
	uint32_t elapsed = now - state->start_time;
	if (elapsed >= uint32_t(definition->period))
	{
		// The end uses the exact final strength, not an interpolated one, however late the call
		// comes. This same call already returns false.
		state->flags &= uint16_t(~FADE_RUNNING_FLAG);
		recalculate_fade_colors(
			state->type, definition->final_strength, state->original_color_table, state->animated_color_table);
	}
	else if (now - state->last_update_time >= FADE_FIRST_STEP_MILLISECONDS)
	{
		// `last_update_time` is set only when a fade starts, so the wait happens once and every
		// later call recomputes. At 125 ms of a 250 ms fade from 0xC000 to 0, the strength is
		// 0x6000. The signed 64-bit product keeps a falling range negative.
		int32_t range = definition->final_strength - definition->initial_strength;
		int32_t strength =
			definition->initial_strength + int32_t(int64_t(elapsed) * range / int32_t(definition->period));
		if (definition->flags & _random_fade_strength_flag)
		{
			int32_t remaining = definition->final_strength - strength;
			// The remainder takes the sign of the random value, so the jitter is added upwards
			// even in a falling fade, and its span shrinks as the end nears. The test above avoids
			// dividing by zero.
			if (remaining != 0) strength += int32_t(next_fade_random()) % remaining;
		}
		recalculate_fade_colors(state->type, strength, state->original_color_table, state->animated_color_table);
	}
	return (state->flags & FADE_RUNNING_FLAG) != 0;
}

void stop_fade(void)
{
	fades_data *state = checked_fades();
	if (!(state->flags & FADE_RUNNING_FLAG)) return;
	// Stopping jumps to the fade's end, so the screen is not left at a halfway strength.
	recalculate_fade_colors(state->type, get_fade_definition(state->type)->final_strength, state->original_color_table,
		state->animated_color_table);
	state->flags &= uint16_t(~FADE_RUNNING_FLAG);
}

bool fade_finished(void)
{
	return !(checked_fades()->flags & FADE_RUNNING_FLAG);
}

void full_screen_fade(int16_t type, color_table *table)
{
	// The record still points to this table after the return, so it has static storage.
	static color_table animated;
	std::memcpy(&animated, table, sizeof(animated));
	start_fade(type, table, &animated);
	// Blocks until the fade ends, and so relies on a clock that advances. If `start_fade` refused
	// the type, this plays out the fade already running.
	while (update_fades())
	{
	}
}

int16_t get_fade_period(int16_t type)
{
	return get_fade_definition(type)->period;
}

void set_fade_effect(int16_t fade_effect_type)
{
	// Called only for its range check. The new wash shows from the next recalculation; nothing is
	// redrawn here.
	if (fade_effect_type != NONE) get_fade_effect_definition(fade_effect_type);
	checked_fades()->fade_effect_type = fade_effect_type;
}

void gamma_correct_color_table(const color_table *source, color_table *destination, int16_t level)
{
	vassert(level >= 0 && level < NUMBER_OF_GAMMA_LEVELS, "gamma_level>=0 && gamma_level<NUMBER_OF_GAMMA_LEVELS");
	const float exponent = gamma_exponents[level];
	int32_t count = std::clamp<int32_t>(source->color_count, 0, MAXIMUM_COLORS_PER_TABLE);
	destination->color_count = source->color_count;
	// Scales to 0..1, applies the exponent and truncates back. Black and full white stay fixed
	// while the values between them move: at level 7 a half-bright component rises to about 0.62
	// of full.
	auto correct = [&](uint16_t v) { return uint16_t(float(std::pow(float(v) / 65535.0f, exponent)) * 65535.0f); };
	for (int32_t i = 0; i < count; ++i)
	{
		destination->colors[i].red = correct(source->colors[i].red);
		destination->colors[i].green = correct(source->colors[i].green);
		destination->colors[i].blue = correct(source->colors[i].blue);
	}
}

void set_fade_clock(fade_clock_procedure clock)
{
	fade_clock = clock;
}
