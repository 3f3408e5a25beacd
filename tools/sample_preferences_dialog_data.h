// The sample data of the game's preferences: the preferences dialog 'pref'
// (game, sound, screen and input settings), the lock password dialogs 'nobp'
// and 'nobu', the progress dialogs 'prdb' (with a bar) and 'prdn', the
// keyboard preferences dialog 'kepd', their backgrounds, and the string lists
// they name (the difficulties' descriptions 'in04', lock labels 'innb', progress
// texts 'in05', the key conflict message 'inps', action names 'inan').
#pragma once

#include <vector>

#include "sample_data.h"
#include "sample_dialog_data.h"

std::vector<sample_dialog_resource> make_sample_preferences_dialog_resources(void);
const std::vector<sample_tag> &get_sample_preferences_dialog_tags(void);
