// The game picture ('game'): one network game shown as its map's preview
// picture with text over it (the game's name, type and map, then a block of
// lines about its options and limits). The dialogs that show a game hand it
// the game's description whenever the game changes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "engine/lifecycle/net_game_description_record.h"

inline constexpr tag GAME_GRAPHIC_CONTROL_TYPE = four_cc("game");
inline constexpr tag GAME_GRAPHIC_FALLBACK_COLLECTION_TAG = four_cc("insr");

enum
{
	GAME_GRAPHIC_INFO_TEXT_SIZE = 1024
};

// Memory only.
struct game_graphic_data
{
	net_game_description description; // the in-progress flag cleared
	int16_t picture_collection; // the map's preview, NONE for none
	int16_t unused;
	int16_t map_team_count;
	int16_t plugin_index; // the plug-in that holds the map, NONE for none
};
static_assert(sizeof(game_graphic_data) == 720);

// Whether the players present in the network set-up suffice to start the
// game; the network layer installs it. Without it the answer is no.
struct game_graphic_hooks
{
	bool (*net_game_has_enough_players)(void);
};
void install_game_graphic_hooks(const game_graphic_hooks *hooks);

intptr_t game_graphic_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data);
// `plugin_index` is the plug-in that holds the map, or NONE to take the last
// of the description's list.
void set_game_graphic_description(
	dialog_data *dialog, int16_t item, const net_game_description *description, int16_t plugin_index);
// The game a control holds (null without one), for the tests.
const game_graphic_data *get_game_graphic_data(const dialog_data *dialog, int16_t item);

// The lines about the game's options and limits, as the picture shows them
// below its name, type and map (empty when option 0x80 hides them).
void build_game_graphic_info_text(
	const net_game_description *description, int16_t map_team_count, bool enough_players, char *text, size_t size);
