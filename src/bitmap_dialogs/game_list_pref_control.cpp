/*
 * Runs the game list that also keeps the lobby supplied with search preferences, as a thin layer
 * over the network game list. The handler passes its verbs to handle_game_list_verb with its own
 * set-up and idle procedures. Set-up hands the lobby a freshly built record, and idle asks for the
 * stored record to be sent again once the interval has passed. Both go through the installed hooks
 * and share one time stamp, so the interval is kept for the whole program and not per dialog item.
 * The row functions forward straight to the network game list.
 */
#include "bitmap_dialogs/game_list_pref_control.h"

#include <cstring>

#include "bitmap_dialogs/list_control.h"
#include "platform/hook_tables.h"

namespace
{
struct game_list_pref_globals
{
	game_list_pref_lobby_hooks lobby;
	uint32_t last_preferences_time;
};
game_list_pref_globals game_pref_lists = {};

void describe_game_list_pref_lobby_hooks(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(visitor, context, "game_list_pref_lobby_hooks", game_pref_lists.lobby, set_preferences);
	DESCRIBE_HOOK_ENTRY(visitor, context, "game_list_pref_lobby_hooks", game_pref_lists.lobby, send_preferences);
}
[[maybe_unused]] const bool game_list_pref_hooks_described = register_hook_table(describe_game_list_pref_lobby_hooks);

void hand_initial_preferences(void)
{
	// Stamped even when no hook is installed, so the first repeat send waits a full interval from
	// this moment.
	game_pref_lists.last_preferences_time = get_list_control_time();
	if (!game_pref_lists.lobby.set_preferences) return;
	uint8_t record[SIZEOF_GAME_LIST_PREFERENCES];
	build_initial_game_list_preferences(record);
	game_pref_lists.lobby.set_preferences(record, sizeof(record));
}

void set_up_pref_list(dialog_data *dialog, int16_t item)
{
	initialize_network_game_pref_list(dialog, item);
	hand_initial_preferences();
}
} // namespace

void install_game_list_pref_lobby_hooks(const game_list_pref_lobby_hooks *hooks)
{
	// The hooks are copied, so the caller's structure need not outlive this call; null clears
	// both.
	game_pref_lists.lobby = hooks ? *hooks : game_list_pref_lobby_hooks{};
}

void build_initial_game_list_preferences(uint8_t record[SIZEOF_GAME_LIST_PREFERENCES])
{
	// Seven shorts fill the first 14 bytes in the machine's byte order, and the other 98 stay
	// zero.
	std::memset(record, 0, SIZEOF_GAME_LIST_PREFERENCES);
	const int16_t shorts[7] = {int16_t(NONE), 5, 1, 1, 1, 1, 1};
	std::memcpy(record, shorts, sizeof(shorts));
}

void idle_network_game_pref_list(dialog_data *dialog, int16_t item)
{
	const uint32_t now = get_list_control_time();
	idle_network_game_pref_list_rows(dialog, item, now);
	// Unsigned subtraction survives the clock's wrap: from 4294967000 to 9800 is 10096
	// milliseconds, which is past 10000 and sends.
	if (now - game_pref_lists.last_preferences_time > GAME_LIST_PREFERENCES_INTERVAL)
	{
		game_pref_lists.last_preferences_time = now;
		if (game_pref_lists.lobby.send_preferences) game_pref_lists.lobby.send_preferences();
	}
}

intptr_t network_game_pref_list_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	// Dispose leaves the ping service to the game list that started it.
	static const game_list_procedures procedures = {set_up_pref_list, idle_network_game_pref_list};
	return handle_game_list_verb(verb, dialog, item, data, &procedures);
}

bool add_network_game_pref_list_game(dialog_data *dialog, int16_t item, const net_game_description *description)
{
	return add_network_game_list_game(dialog, item, description);
}

void update_network_game_pref_list_game(dialog_data *dialog, int16_t item, const net_game_description *description)
{
	update_network_game_list_game(dialog, item, description);
}

void remove_network_game_pref_list_game(dialog_data *dialog, int16_t item, int32_t game_key)
{
	remove_network_game_list_game(dialog, item, game_key);
}

void select_network_game_pref_list_game(dialog_data *dialog, int16_t item, int32_t game_key)
{
	select_network_game_list_game(dialog, item, game_key);
}

bool get_selected_net_game_pref_description(const dialog_data *dialog, int16_t item, net_game_description *description)
{
	return get_selected_net_game_description(dialog, item, description);
}

void clear_network_game_pref_list(dialog_data *dialog, int16_t item)
{
	clear_network_game_list(dialog, item);
}

int16_t find_network_game_pref_list_row(const dialog_data *dialog, int16_t item, int32_t game_key)
{
	return find_network_game_list_row(dialog, item, game_key);
}
