// The number control ('numb'): an integer in a dark box with a pair of
// up/down arrows at its right. Holding the mouse on the upper or lower half
// steps the value, again every 16 ticks while the button stays down; Shift
// jumps to the maximum or minimum. A table of thresholds lets the step grow
// with the value, and a formatting procedure decides how it is shown.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

inline constexpr uint32_t DOUBLE_ARROW_COOKIE = four_cc("zipp");

enum
{
	DOUBLE_ARROW_SEQUENCE = 15,
	// Ticks between two steps while the button is held.
	DOUBLE_ARROW_REPEAT_TICKS = 16,
	// The arrows' width, kept clear of the text box.
	DOUBLE_ARROW_WIDTH = 20,
	// format_time's limit, 99:59 at 30 ticks a second.
	MAXIMUM_FORMATTED_TIME = 179970,
	FORMATTED_NUMBER_SIZE = 32
};

enum : int32_t
{
	_double_arrow_none = 0,
	_double_arrow_up,
	_double_arrow_down
};

struct double_arrow_step
{
	int32_t threshold;
	int32_t step;
};

// Writes the shown text of a value into a buffer of FORMATTED_NUMBER_SIZE.
typedef void (*double_arrow_formatter)(char *buffer, int32_t value);

// Memory only.
struct double_arrow_data
{
	uint32_t cookie;
	int32_t last_step_time;
	int32_t arrow;
	int32_t minimum, maximum, value;
	int16_t arrows_collection, arrows_sequence;
	int16_t step_count;
	const double_arrow_step *steps; // the caller's, not copied
	rectangle2d bounds;
	double_arrow_formatter format;
};

intptr_t double_arrow_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
// Each argument other than -1 is stored; the maximum is then raised to the
// minimum and the value clamped between them.
void set_double_arrow_values(dialog_data *dialog, int16_t item, int32_t minimum, int32_t maximum, int32_t value);
int32_t get_double_arrow_value(const dialog_data *dialog, int16_t item);
// Rows in ascending threshold order; the table is the caller's and must
// outlive the control.
void set_double_arrow_steps(dialog_data *dialog, int16_t item, int16_t row_count, const double_arrow_step *steps);
void set_double_arrow_formatter(dialog_data *dialog, int16_t item, double_arrow_formatter format);

void format_number(char *buffer, int32_t value);
// Ticks as minutes and seconds, "m:ss", at most 99:59.
void format_time(char *buffer, int32_t ticks);

// The value one step up or down from `value` (a jump goes to the end),
// clamped into [minimum, maximum].
int32_t step_double_arrow_value(const double_arrow_data *data, bool up, bool jump);
