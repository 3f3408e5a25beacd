// The preferences' lock password.
#pragma once

#include <cstdint>

#include "engine/data/game_data.h"

// The lock password of the preferences, kept in the 64-byte field of the game
// preferences as a salted SHA-256 digest, never as text. An all-zero field
// means no password; storing an empty text clears it. The toolkit's 'nobp'
// and 'nobu' dialogs call these.
void store_preferences_password(uint8_t field[PREFERENCES_PASSWORD_FIELD_SIZE], const char *password);
bool preferences_password_is_set(const uint8_t field[PREFERENCES_PASSWORD_FIELD_SIZE]);
bool preferences_password_matches(const uint8_t field[PREFERENCES_PASSWORD_FIELD_SIZE], const char *password);
// Whether the field holds no password or a digest this module wrote; any
// other content (text, damage) could never be matched again.
bool preferences_password_field_is_valid(const uint8_t field[PREFERENCES_PASSWORD_FIELD_SIZE]);
