// The edit-text control ('edit'): one edit-text engine record as a dialog
// control. It takes the focus when clicked, hands keys to the engine (each
// key the engine takes is a hit of the item), blinks the caret from its idle
// verb and draws a focus frame. The password control ('pass') is the same
// with the password flag.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/bitmap_edittext.h"

enum
{
	EDITTEXT_CARET_PERIOD = 1000, // milliseconds
	EDITTEXT_CARET_VISIBLE_TIME = 500
};

intptr_t edittext_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
intptr_t password_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);

void set_edittext_control_text(dialog_data *dialog, int16_t item, const char *text);
void get_edittext_control_text(const dialog_data *dialog, int16_t item, char *buffer, int32_t length);
void set_edittext_control_selection(dialog_data *dialog, int16_t item, int32_t start, int32_t end);
void set_edittext_control_flags(dialog_data *dialog, int16_t item, uint32_t flags, bool set);
void set_edittext_control_text_flags(dialog_data *dialog, int16_t item, uint32_t text_flags, bool set);

// The millisecond clock the caret blinks by; tests set their own (null: the machine's).
typedef uint32_t (*edittext_clock_procedure)(void);
void set_edittext_control_clock(edittext_clock_procedure clock);
