/*
 * Adds the game's control types to the dialog toolkit from one constant table of type codes and
 * handlers. Registration walks the table from top to bottom, and the two queries read the same
 * rows, so a row's position is both its place in the registration order and its index for callers.
 * The table is the only data kept here, so the queries give the same answers before registration
 * as after it.
 */
#include "engine/shell/game_controls.h"

#include "bitmap_dialogs/banner_control.h"
#include "bitmap_dialogs/bitmap_controls.h"
#include "bitmap_dialogs/carnage_graph_control.h"
#include "bitmap_dialogs/carnage_header_control.h"
#include "bitmap_dialogs/carnage_stats_list_control.h"
#include "bitmap_dialogs/chat_list_control.h"
#include "bitmap_dialogs/entry_point_list_control.h"
#include "bitmap_dialogs/game_graphic_control.h"
#include "bitmap_dialogs/game_list_control.h"
#include "bitmap_dialogs/game_list_pref_control.h"
#include "bitmap_dialogs/icon_popup_control.h"
#include "bitmap_dialogs/keybinding_control.h"
#include "bitmap_dialogs/map_popup_control.h"
#include "bitmap_dialogs/monster_status_control.h"
#include "bitmap_dialogs/player_list_control.h"
#include "bitmap_dialogs/plugin_list_control.h"
#include "bitmap_dialogs/postgame_report_control.h"
#include "bitmap_dialogs/prologue_control.h"
#include "bitmap_dialogs/room_list_control.h"
#include "bitmap_dialogs/snapshot_control.h"
#include "bitmap_dialogs/tag_list_control.h"
#include "cseries/assertions.h"

namespace
{
// A null handler is what marks a row as waiting. A row missing from the initializer would be
// zero-filled, and so would count as waiting with type 0.
struct game_control_type
{
	tag type;
	control_handler_proc handler; // null: its control is not built yet
};

// In the order they are registered.
const game_control_type game_control_types[NUMBER_OF_GAME_CONTROL_TYPES] = {
	{CHAT_LIST_CONTROL_TYPE, chat_list_control_handler},
	{PLAYER_LIST_CONTROL_TYPE, player_list_control_handler},
	{PLAYER_LIST_BUDDY_CONTROL_TYPE, player_list_buddy_control_handler},
	{PLAYER_LIST_ORDER_CONTROL_TYPE, player_list_order_control_handler},
	{four_cc("bann"), banner_control_handler},
	{CARNAGE_GRAPH_CONTROL_TYPE, carnage_graph_control_handler},
	{CARNAGE_STATS_LIST_CONTROL_TYPE, carnage_stats_list_control_handler},
	{CARNAGE_HEADER_CONTROL_TYPE, carnage_header_control_handler},
	{ROOM_LIST_CONTROL_TYPE, room_list_control_handler},
	{GAME_GRAPHIC_CONTROL_TYPE, game_graphic_control_handler},
	{MAP_CONTROL_TYPE, map_control_handler},
	{MAP_POPUP_CONTROL_TYPE, map_popup_control_handler},
	{NETWORK_GAME_LIST_CONTROL_TYPE, network_game_list_control_handler},
	{NETWORK_GAME_PREF_LIST_CONTROL_TYPE, network_game_pref_list_control_handler},
	{SNAPSHOT_CONTROL_TYPE, snapshot_control_handler},
	{ICON_POPUP_CONTROL_TYPE, icon_popup_control_handler},
	{MONSTER_STATUS_CONTROL_TYPE, monster_status_control_handler},
	{PROLOGUE_CONTROL_TYPE, prologue_control_handler},
	{KEYBINDING_CONTROL_TYPE, keybinding_control_handler},
	{TAG_LIST_CONTROL_TYPE, tag_list_control_handler},
	{POSTGAME_REPORT_CONTROL_TYPE, postgame_report_control_handler},
	{PLUGIN_LIST_CONTROL_TYPE, plugin_list_control_handler},
	{ENTRY_POINT_LIST_CONTROL_TYPE, entry_point_list_control_handler},
};
}

bool register_game_control_types(void)
{
	bool result = register_builtin_control_types();
	// A row without a handler is skipped and leaves `result` as the previous registration set it.
	for (const game_control_type &row : game_control_types)
		if (row.handler) result = add_dialog_control_type(row.type, row.handler);
	return result;
}

tag get_game_control_type(int16_t index)
{
	// The index goes straight into the array, so its range is checked first: 0 gives the chat
	// list's code, 22 the entry point list's.
	assertion(index >= 0 && index < NUMBER_OF_GAME_CONTROL_TYPES);
	return game_control_types[index].type;
}

tag get_waiting_game_control_type(int16_t index)
{
	int16_t waiting = 0;
	// The `&&` stops before the increment on rows that have a handler, so `waiting` counts null
	// rows alone. With nulls in rows 3 and 7, index 1 passes row 3 and returns row 7's type.
	for (const game_control_type &row : game_control_types)
		if (!row.handler && waiting++ == index) return row.type;
	// Also the answer for a negative index, which no count matches.
	return tag(NONE);
}
