// The control-type registry: each control type is a handler procedure under
// a four-character code. The built-in types are registered at start-up; the
// game shell adds its own after them. Types are never removed.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

enum
{
	NUMBER_OF_BUILTIN_CONTROL_TYPES = 16
};

// A code already registered keeps its first handler and succeeds; false when
// the table cannot grow (it then stays as it was).
bool add_dialog_control_type(tag type, control_handler_proc handler);
control_handler_proc find_dialog_control_handler(tag type);
// The toolkit's own sixteen types in their order, stopping at the first
// failure.
bool register_builtin_control_types(void);
int16_t count_dialog_control_types(void);

// Create: a heap copy of the text; dispose: frees the extra data; click: the
// default mouse tracking (a release over the control is a hit); other verbs
// answer 0; an unknown verb halts.
intptr_t default_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);

// Null for a missing item.
void *get_dialog_item_extra_data(const dialog_data *dialog, int16_t item);
void set_dialog_item_value(dialog_data *dialog, int16_t item, int32_t value);
// 0 for a missing item.
int32_t get_dialog_item_value(const dialog_data *dialog, int16_t item);
