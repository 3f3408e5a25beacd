// The sample data of the dialog lists and menus: one 'bina' resource per
// group of list and menu controls, the key-name list 'inkn', the player
// list's pictures 'nepi' (icons, the selection frame, badges, status icons),
// the game's own list and menu control types registered as the game does,
// and a little state per dialog so that every look of every control shows.
#pragma once

#include <vector>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "engine/simulation/players/players.h"
#include "sample_dialog_data.h"

// A list control (item 1, with a focus ring) and a button (item 2).
inline constexpr tag SAMPLE_LIST_DIALOG = four_cc("slis");
// A string list (item 1) and a tag list (item 2).
inline constexpr tag SAMPLE_STRING_LIST_DIALOG = four_cc("sstl");
// A player list (item 1), a buddy list (item 2) and an order list (item 3).
inline constexpr tag SAMPLE_PLAYER_LIST_DIALOG = four_cc("sply");
// A popup menu (item 1), a map popup (item 2) and an icon popup (item 3).
inline constexpr tag SAMPLE_POPUP_DIALOG = four_cc("spop");
// Two key binding fields (items 1, 2), a password field (3), a plug-in list (4).
inline constexpr tag SAMPLE_KEYBINDING_DIALOG = four_cc("skey");
// The strings the sample string list and popup are filled from.
inline constexpr tag SAMPLE_LIST_STRINGS_TAG = four_cc("insl");

enum
{
	NUMBER_OF_SAMPLE_PLAYER_ICONS = 10,
	NUMBER_OF_SAMPLE_BADGES = 4
};

std::vector<sample_dialog_resource> make_sample_list_dialog_resources(void);
// The key names, the sample strings and the 'nepi' collection.
std::vector<sample_tag> make_sample_list_dialog_tags(void);
// The game's list and menu types ('lstg', 'lstp', 'plli', 'pbli', 'poli',
// 'keyb', 'popm', 'ipop'), as the game registers them; false when the
// registry is full.
bool register_sample_list_control_types(void);
// Fills the sample dialog's controls (no effect on other dialogs).
void give_sample_list_dialog_state(dialog_data *dialog, tag id);
// A player's record as the lists take it.
new_player_data make_sample_list_player(
	int32_t player_id, int32_t captain_id, const char *name, const char *team_name, int16_t icon, int16_t badge);
