// The key binding field ('keyb'): an edit-text control that takes no typed
// text. A key pressed while it has the focus shows that key's name (string n
// of the key-name list 'inkn' names key code n) and moves the focus on, so a
// key configuration dialog fills in by pressing keys one after another.
#pragma once

#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

inline constexpr tag KEY_NAME_STRING_LIST_TAG = four_cc("inkn");
inline constexpr tag KEYBINDING_CONTROL_TYPE = four_cc("keyb");

intptr_t keybinding_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
// Shows the name of the key code without moving the focus.
void set_keybinding_key_name(dialog_data *dialog, int16_t item, int16_t key_code);
