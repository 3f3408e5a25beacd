// The game picture ('game'): one network game shown as its map's preview
// picture with text over it (the game's name, type and map, then a block of
// lines about its options and limits). The dialogs that show a game hand it
// the game's 712-byte description whenever the game changes: the network
// layer and the lobby keep that record under two names of their own, with
// the same bytes at every offset this control reads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "bitmap_dialogs/bitmap_dialogs.h"

inline constexpr tag GAME_GRAPHIC_CONTROL_TYPE = four_cc("game");
inline constexpr tag GAME_GRAPHIC_FALLBACK_COLLECTION_TAG = four_cc("insr");

enum
{
	SIZEOF_GAME_GRAPHIC_DESCRIPTION = 712,
	GAME_GRAPHIC_INFO_TEXT_SIZE = 1024
};

// The fields read, by their offsets in the description.
enum
{
	_game_graphic_name_offset = 0,
	_game_graphic_map_name_offset = 32,
	_game_graphic_net_game_type_offset = 130,
	_game_graphic_option_flags_offset = 132,
	_game_graphic_time_limit_offset = 136,
	_game_graphic_map_tag_offset = 140,
	_game_graphic_difficulty_offset = 144,
	_game_graphic_team_count_offset = 150,
	_game_graphic_second_time_offset = 156,
	_game_graphic_plugin_count_offset = 170,
	_game_graphic_plugins_offset = 172,
	_game_graphic_plugins_size = 512,
	_game_graphic_game_flags_offset = 694
};

// Memory only.
struct game_graphic_data
{
	uint8_t description[SIZEOF_GAME_GRAPHIC_DESCRIPTION]; // game flag 0x1 cleared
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
// `description` is SIZEOF_GAME_GRAPHIC_DESCRIPTION bytes; `plugin_index` the
// plug-in that holds the map, or NONE to take the last of the description's
// list.
void set_game_graphic_description(dialog_data *dialog, int16_t item, const void *description, int16_t plugin_index);
// The game a control holds (null without one), for the tests.
const game_graphic_data *get_game_graphic_data(const dialog_data *dialog, int16_t item);

// The lines about the game's options and limits, as the picture shows them
// below its name, type and map (empty when option 0x80 hides them).
void build_game_graphic_info_text(
	const void *description, int16_t map_team_count, bool enough_players, char *text, size_t size);
