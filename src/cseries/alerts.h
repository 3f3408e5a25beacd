// Modal alerts described by a small big-endian alert template of ours: the
// dialog template to show, its bounds, and where on a 640 x 480 screen it is
// placed. Up to four parameter texts replace the markers "^0".."^3" in the
// texts of the dialog's controls; buttons 1 and 2 close it.
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/byte_swapping.h"
#include "platform/platform_dialog_controls.h"

// 14 bytes, big-endian where it is stored.
struct alert_template
{
	int16_t top, left, bottom, right;
	int16_t item_list; // the dialog template to show
	int16_t stages; // not used
	int16_t position;
};
static_assert(sizeof(alert_template) == 14);

inline constexpr bs_data alert_template_bs_data[] = {
	_bs_array_start, 1, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _2byte, _bs_array_end};

enum : int16_t
{
	ALERT_POSITION_MASK = 0x3800,
	_alert_position_centered = 0x2800,
	_alert_position_alert = 0x3000
};

enum
{
	NUMBER_OF_ALERT_PARAMETERS = 4,
	ALERT_SCREEN_WIDTH = 640,
	ALERT_SCREEN_HEIGHT = 480
};

enum
{
	_position_centered = 0,
	// Centred across, one third down.
	_position_alert = 1
};

// The editor registers its alert templates (stored bytes) by id at start-up.
void register_alert_template(int16_t alert_id, const uint8_t *data, size_t size);

// Loads the template, converts it and runs the alert; the result is the
// button that closed it. A missing template or one not 14 bytes long is fatal.
int16_t show_alert(
	int16_t alert_id, const char *parameter0, const char *parameter1, const char *parameter2, const char *parameter3);
// Runs the dialog template modally; the bounds are left, top, right, bottom.
int16_t run_alert_dialog(int16_t dialog_template_id, const platform_control_rectangle *bounds, int16_t position,
	const char *const parameters[NUMBER_OF_ALERT_PARAMETERS]);

// Moves `rectangle` inside `frame` (mode 0 centred, mode 1 centred across and
// a third down); any other mode is fatal.
void position_rectangle(const platform_control_rectangle *frame, const platform_control_rectangle *rectangle,
	platform_control_rectangle *result, int16_t mode);
// Copies text (at most 255 characters) into result (256 bytes) with "^0".."^3"
// replaced by the parameter texts (null reads as empty); "^" before anything
// else stays. The result is cut at 255 characters.
void substitute_alert_text(const char *text, const char *const parameters[NUMBER_OF_ALERT_PARAMETERS], char *result);
