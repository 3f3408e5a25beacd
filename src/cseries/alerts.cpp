/*
 * Shows modal alerts from registered big-endian templates, using the platform's dialog hooks.
 * show_alert finds the template by id, converts a copy to native order and passes its bounds and
 * position to run_alert_dialog. That packs them with the parameter texts into a record, which
 * comes back as the context of initialize_alert_dialog, where the dialog is placed and the markers
 * in its items are replaced. Templates must be registered before they are shown.
 */
#include "cseries/alerts.h"

#include <cstring>

#include "cseries/assertions.h"
#include "cseries/cseries.h"
#include "cseries/dialog_controls.h"

namespace
{
enum
{
	MAXIMUM_ALERT_TEMPLATES = 32
};

struct stored_alert_template
{
	int16_t id;
	// Only the pointer is kept, so the registered bytes must stay in place for as long as the
	// alert may be shown.
	const uint8_t *data;
	size_t size;
};

struct alert_globals_data
{
	int16_t template_count;
	stored_alert_template templates[MAXIMUM_ALERT_TEMPLATES];
};

alert_globals_data alert_globals;

// What the dialog's set-up needs.
struct alert_record
{
	platform_control_rectangle bounds;
	int16_t position;
	const char *const *parameters;
};

// The first match wins, so registering an id again does not replace the earlier template.
const stored_alert_template *find_alert_template(int16_t alert_id)
{
	for (int16_t i = 0; i < alert_globals.template_count; ++i)
		if (alert_globals.templates[i].id == alert_id) return &alert_globals.templates[i];
	return nullptr;
}

// Called for each item of the dialog, with the alert_record as context. The text starts zeroed, so
// an item that gives none reads as empty.
bool substitute_alert_parameters(void *dialog, int16_t item, void *context)
{
	const alert_record *alert = static_cast<const alert_record *>(context);
	char text[DIALOG_ITEM_TEXT_SIZE] = {};
	char result[DIALOG_ITEM_TEXT_SIZE];
	get_platform_dialog_control_hooks()->get_item_text(dialog, item, text, sizeof(text));
	substitute_alert_text(text, alert->parameters, result);
	get_platform_dialog_control_hooks()->set_item_text(dialog, item, result);
	return true;
}

void initialize_alert_dialog(void *dialog, void *context)
{
	const alert_record *alert = static_cast<const alert_record *>(context);
	const platform_control_rectangle screen = {0, 0, ALERT_SCREEN_WIDTH, ALERT_SCREEN_HEIGHT};
	int16_t mode = 0;
	// Only the masked bits choose the placement: 0x300A & 0x3800 is 0x3000, the alert position.
	// Any other masked value halts.
	switch (alert->position & ALERT_POSITION_MASK)
	{
	case _alert_position_centered: mode = _position_centered; break;
	case _alert_position_alert: mode = _position_alert; break;
	default: vhalt(nullptr);
	}
	platform_control_rectangle placed;
	position_rectangle(&screen, &alert->bounds, &placed, mode);
	get_platform_dialog_control_hooks()->move_dialog(dialog, &placed);
	get_platform_dialog_control_hooks()->for_each_item(dialog, substitute_alert_parameters, context);
}
}

void register_alert_template(int16_t alert_id, const uint8_t *data, size_t size)
{
	assertion(alert_globals.template_count < MAXIMUM_ALERT_TEMPLATES);
	alert_globals.templates[alert_globals.template_count++] = {alert_id, data, size};
}

int16_t show_alert(
	int16_t alert_id, const char *parameter0, const char *parameter1, const char *parameter2, const char *parameter3)
{
	const stored_alert_template *stored = find_alert_template(alert_id);
	bool success = stored && stored->data;
	assertion(success);
	// The exact size is checked before the copy below, which always reads a whole alert_template.
	vassert(sizeof(struct alert_template) == stored->size,
		"(DWORD) sizeof(struct alert_template)==SizeofResource(NULL, resource_data)");

	alert_template alert;
	// The swap is done on a copy. Swapping the registered bytes in place would turn them back
	// again at the next showing.
	std::memcpy(&alert, stored->data, sizeof(alert));
	byte_swap_data("alert template", &alert, sizeof(alert), 1, alert_template_bs_data);
	// The template stores top before left, while the rectangle takes left first.
	const platform_control_rectangle bounds = {alert.left, alert.top, alert.right, alert.bottom};
	const char *const parameters[NUMBER_OF_ALERT_PARAMETERS] = {parameter0, parameter1, parameter2, parameter3};
	return run_alert_dialog(alert.item_list, &bounds, alert.position, parameters);
}

int16_t run_alert_dialog(int16_t dialog_template_id, const platform_control_rectangle *bounds, int16_t position,
	const char *const parameters[NUMBER_OF_ALERT_PARAMETERS])
{
	// The record lives on this stack frame, and the dialog's set-up reads it while
	// run_modal_dialog is running.
	alert_record alert = {*bounds, position, parameters};
	return get_platform_dialog_control_hooks()->run_modal_dialog(dialog_template_id, initialize_alert_dialog, &alert);
}

// Only the rectangle's size counts; its own corner is ignored. A 300 x 120 alert on the 640 x 480
// screen gets left 170, and top 180 when centred or 120 in alert position. One larger than the
// frame starts outside it.
void position_rectangle(const platform_control_rectangle *frame, const platform_control_rectangle *rectangle,
	platform_control_rectangle *result, int16_t mode)
{
	int32_t frame_width = frame->right - frame->left, frame_height = frame->bottom - frame->top;
	int32_t width = rectangle->right - rectangle->left, height = rectangle->bottom - rectangle->top;
	int32_t left = frame->left + (frame_width - width) / 2;
	int32_t top = 0;
	switch (mode)
	{
	case _position_centered: top = frame->top + (frame_height - height) / 2; break;
	case _position_alert: top = frame->top + (frame_height - height) / 3; break;
	default: vhalt(nullptr);
	}
	*result = {left, top, left + width, top + height};
}

// Inserted text is not scanned again, so a parameter containing "^1" appears as it is. "Open ^0?"
// with "map" gives "Open map?".
void substitute_alert_text(const char *text, const char *const parameters[NUMBER_OF_ALERT_PARAMETERS], char *result)
{
	const size_t limit = DIALOG_ITEM_TEXT_SIZE - 1;
	size_t length = 0;
	for (size_t i = 0; text[i] && i < limit && length < limit; ++i)
	{
		// Looking one character ahead stays within the string, because text[i] is not its end.
		if (text[i] == '^' && text[i + 1] >= '0' && text[i + 1] < char('0' + NUMBER_OF_ALERT_PARAMETERS))
		{
			const char *parameter = parameters[text[i + 1] - '0'];
			for (size_t j = 0; parameter && parameter[j] && length < limit; ++j) result[length++] = parameter[j];
			// Steps over the digit; the loop's own step passes the "^".
			i += 1;
			continue;
		}
		result[length++] = text[i];
	}
	// Both loops stop at 255 characters, which leaves room for this terminator.
	result[length] = 0;
}
