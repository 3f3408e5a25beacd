// The two dialogs of the preferences' lock: choosing a password (typed twice)
// and giving it back to unlock. The password is kept only as its salted
// digest in the game preferences.
#pragma once

#include "cseries/cseries.h"

enum
{
	LOCK_PASSWORD_OK_ITEM = 1,
	LOCK_PASSWORD_CANCEL_ITEM = 2,
	LOCK_PASSWORD_FIELD_ITEM = 3,
	LOCK_PASSWORD_CONFIRM_ITEM = 4,
	LOCK_PASSWORD_LENGTH = 64
};

inline constexpr tag SET_PASSWORD_DIALOG = four_cc("nobp");
inline constexpr tag SET_PASSWORD_BACKGROUND = four_cc("innc");
inline constexpr tag CHECK_PASSWORD_DIALOG = four_cc("nobu");
inline constexpr tag CHECK_PASSWORD_BACKGROUND = four_cc("innb");

// True when a password was typed twice alike and stored (an empty one clears it).
bool set_preferences_password(void);
// True when the typed password matches the stored one.
bool check_preferences_password(void);
