/*
 * Shows the front end's menu over a running demo game or a still picture, and turns hits on its
 * items into program states. One table ties each button to its picture, key, enabling test and
 * action; building the dialog, reporting the rows and handling hits all walk it. Idle calls count
 * up in the shared menu record to fade the buttons, until the mouse moves. Game records for single
 * play get their level first and their options afterwards, because filling in a level wipes the
 * record. Network play goes through function pointers that may be null, so each call is guarded.
 */
#include "engine/shell/main_menu.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "bitmap_dialogs/bitmap_item_control.h"
#include "bitmap_dialogs/button_control.h"
#include "bitmap_dialogs/entry_point_list_control.h"
#include "bitmap_dialogs/list_control.h"
#include "bitmap_dialogs/static_text_control.h"
#include "bitmap_dialogs/string_list_control.h"
#include "cseries/assertions.h"
#include "cutscenes/cutscenes.h"
#include "cseries/files.h"
#include "engine/lifecycle/recording.h"
#include "cseries/system_utilities.h"
#include "engine/data/game_data.h"
#include "engine/data/world.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/shapes.h"
#include "engine/interface/action_queue.h"
#include "engine/interface/interface.h"
#include "engine/interface/keyboard.h"
#include "engine/lifecycle/game_clock.h"
#include "engine/shell/front_end.h"
#include "engine/shell/preferences_dialog.h"
#include "engine/shell/recording_dialogs.h"
#include "sound/sound_manager.h"
#include "platform/hook_tables.h"
#include "tag_files/tag_files.h"

namespace
{
inline constexpr tag SAVED_GAME_GROUP = four_cc("save");
inline constexpr tag RECORDING_GROUP = four_cc("reco");

enum
{
	MAIN_MENU_STATIC_BACKGROUND_SEQUENCE = 9,
	MAIN_MENU_LIVE_BACKGROUND_SEQUENCE = 8,
	VERSION_TEXT_FONT = 4,
	DEMO_PLAYER_COUNT = 4,
	SINGLE_PLAYER_SIDE_COUNT = 3,
	// Single-player option bits.
	SINGLE_PLAYER_CLEARED_OPTIONS = 0x20000,
	SINGLE_PLAYER_OPTIONS = 0x4 | 0x8 | 0x80 | 0x4000 | 0x40000,
	// A replay watched with the automatic camera.
	REPLAY_AUTO_CAMERA_OPTION = 0x400,
	MAP_OWN_SCORING = 13,
	ENTRY_POINT_OPTION = 0x40,
	LEVEL_LIST_ITEM = 3,
	LEVEL_PICTURE_ITEM = 4
};

typedef bool (*menu_row_test)(void);
typedef void (*menu_row_action)(void);

// One button. When the enabled test is null, enabled_constant decides instead, so a row without a
// condition needs no function of its own.
struct main_menu_row
{
	int16_t item;
	int16_t sequence;
	int16_t key;
	menu_row_test enabled;
	bool enabled_constant;
	menu_row_action action;
};

// A sound's weight is its share of the draw among the sounds that may come next, not a percentage:
// the four weights add up to 70.
struct weighted_sound
{
	tag sound;
	int16_t weight;
};

const weighted_sound menu_sounds[NUMBER_OF_MENU_SOUNDS] = {
	{four_cc("mamm"), 20}, {four_cc("mamn"), 20}, {four_cc("mamo"), 10}, {four_cc("mamp"), 20}};

// State that outlives a single showing of the menu. Closing it clears only the dialog; the rest
// stays until initialize_main_menu resets it.
struct main_menu_globals_data
{
	dialog_data *dialog;
	int16_t collection;
	// Taken from the world after the map is entered, so it tells what is really behind the menu.
	// It decides the dialog's flags and whether the buttons fade.
	bool static_background;
	// Idle calls since the menu was shown or, over a live world, since the mouse last moved.
	int32_t idle_ticks;
	int16_t last_sound;
	// Both start at -1, so a first reading elsewhere on the screen counts as a movement.
	int16_t last_mouse_x, last_mouse_y;
	bool reopen_replay_picker;
	bool map_entered_once;
	new_game_data demo;
};

// Serves both as the initial value and as the reset value, so a field added to the record must get
// its starting value here.
constexpr main_menu_globals_data MAIN_MENU_GLOBALS_AT_START = {
	nullptr, int16_t(NONE), true, 0, int16_t(NONE), -1, -1, false, false, {}};
main_menu_globals_data menu = MAIN_MENU_GLOBALS_AT_START;

struct network_setup_globals
{
	network_setup_hooks hooks;
};
network_setup_globals network_setup = {};

// Names each pointer of the hook table to a visitor. A hook added to network_setup_hooks needs its
// own entry here to be described.
void describe_network_setup_hooks(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(visitor, context, "network_setup_hooks", network_setup.hooks, run_network_setup);
	DESCRIBE_HOOK_ENTRY(visitor, context, "network_setup_hooks", network_setup.hooks, networking_available);
	DESCRIBE_HOOK_ENTRY(visitor, context, "network_setup_hooks", network_setup.hooks, start_network_play);
	DESCRIBE_HOOK_ENTRY(visitor, context, "network_setup_hooks", network_setup.hooks, idle_network_play);
	DESCRIBE_HOOK_ENTRY(visitor, context, "network_setup_hooks", network_setup.hooks, network_game_decided);
	DESCRIBE_HOOK_ENTRY(visitor, context, "network_setup_hooks", network_setup.hooks, end_network_game);
}
// The registration runs as a side effect of initializing this constant, before main. Nothing reads
// the value, hence the attribute.
[[maybe_unused]] const bool network_setup_hooks_described = register_hook_table(describe_network_setup_hooks);

// Room for one result is enough, since only the existence of a tag of the group matters.
bool tag_of_group_exists(tag group_tag)
{
	tag_file_info filter;
	tag_file_initialize_filter(&filter);
	filter.group_tag = group_tag;
	tag_index found;
	return tag_file_search(&filter, &found, 1) > 0;
}

bool continue_enabled(void)
{
	return tag_of_group_exists(SAVED_GAME_GROUP) && !(get_shell_flags() & _shell_single_player_disabled_flag);
}

// Passes false so that asking for the row's state does not write a log line each time.
bool network_enabled(void)
{
	return check_network_play_available(false);
}

bool new_game_enabled(void)
{
	return !(get_shell_flags() & _shell_single_player_disabled_flag);
}

bool replay_enabled(void)
{
	return tag_of_group_exists(RECORDING_GROUP);
}

bool intro_movie_enabled(void)
{
	return cutscene_movie_exists(INTRO_MOVIE_NAME);
}

void continue_action(void)
{
	continue_saved_game();
}

void network_action(void)
{
	flush_queued_actions();
	set_next_state(_network_setup_state);
}

void new_game_action(void)
{
	// A new game leaves the saved game of the last one behind.
	forget_last_saved_game();
	// NONE names no level here, whereas the tutorial passes its own map.
	start_new_single_player_game(tag(NONE), false);
}

void replay_action(void)
{
	run_replay_picker();
}

void tutorial_action(void)
{
	forget_last_saved_game();
	start_new_single_player_game(TUTORIAL_MAP, false);
}

void intro_movie_action(void)
{
	set_next_state(_intro_movie_state);
}

void preferences_action(void)
{
	// When the dialog changed the choice of background the menu is rebuilt.
	show_preferences_dialog();
	bool static_menu = get_game_preferences()->flags & _game_preference_static_menu_flag;
	// Equality means a mismatch: a static menu is wanted while the world is live (true, true), or
	// the demo is wanted while none runs (false, false). Entering the menu state again then
	// rebuilds it.
	if (static_menu == world_view_is_live()) set_next_state(_main_menu_state);
	flush_queued_actions();
}

void quit_action(void)
{
	set_next_state(_quit_requested_state);
}

// The rows in the order get_main_menu_rows reports them. Items and sequences must agree with the
// dialog and its collection; a row whose item the dialog lacks is skipped when the menu is built.
const main_menu_row main_menu_rows[NUMBER_OF_MAIN_MENU_ROWS] = {
	{4, 1, 'C', continue_enabled, false, continue_action},
	{3, 2, 'G', network_enabled, false, network_action},
	{2, 0, 'N', new_game_enabled, false, new_game_action},
	{5, 3, 'F', replay_enabled, false, replay_action},
	{6, 4, 'T', nullptr, true, tutorial_action},
	{7, 5, 'I', intro_movie_enabled, false, intro_movie_action},
	{8, 6, 'P', nullptr, true, preferences_action},
	{MAIN_MENU_QUIT_ITEM, 7, 'Q', nullptr, true, quit_action},
};

uint32_t millisecond_seed(void)
{
	return machine_tick_count();
}

void set_player_colors(new_player_data *player, const uint16_t primary[3], const uint16_t secondary[3])
{
	player->appearance.primary_color = {primary[0], primary[1], primary[2], 0};
	player->appearance.secondary_color = {secondary[0], secondary[1], secondary[2], 0};
}

// Starts the record afresh for one level. Everything the caller had set in it is lost, so options
// and players have to be filled in after this call.
void fill_level_record(new_game_data *record, tag id, int16_t plugin_index)
{
	std::memset(record, 0, sizeof(*record));
	set_default_new_game_data(&record->parameters, _game_type_local_synchronized, id);
	record->parameters.difficulty_level = get_game_preferences()->difficulty_level;
	// With no plugin the encoded list stays as the defaults left it.
	if (plugin_index != NONE) encode_plugin_list(&plugin_index, 1, record->parameters.encoded_plugin_list);
}

// The single-player levels a player may choose: entry points marked for
// single play that the player has reached.
std::vector<tag_file_entry_point_info> reached_levels(void)
{
	std::vector<tag_file_entry_point_info> levels;
	// A null buffer asks only for the count; the second call fills a buffer of that size and its
	// own count bounds the loop.
	int32_t count = tag_files_get_entry_points(nullptr);
	if (count <= 0) return levels;
	std::vector<tag_file_entry_point_info> all(static_cast<size_t>(count));
	count = tag_files_get_entry_points(all.data());
	for (int32_t i = 0; i < count; ++i)
		if ((all[size_t(i)].user_value & SINGLE_PLAYER_ENTRY_POINT_FLAG) &&
			entry_point_was_reached(all[size_t(i)].subgroup_tag))
			levels.push_back(all[size_t(i)]);
	return levels;
}

// Uses the cache when it is built and otherwise searches the entry points themselves. An unknown
// id gives NONE, which fill_level_record takes as no plugin.
int16_t plugin_of_entry_point(tag id)
{
	if (entry_point_cache_is_built()) return find_entry_point_plugin_index(id);
	int32_t count = tag_files_get_entry_points(nullptr);
	// A negative count turned into size_t would ask for an enormous vector, so it is raised to 0
	// first.
	std::vector<tag_file_entry_point_info> all(size_t(std::max<int32_t>(count, 0)));
	if (count > 0) count = tag_files_get_entry_points(all.data());
	for (int32_t i = 0; i < count; ++i)
		if (all[size_t(i)].subgroup_tag == id) return all[size_t(i)].plugin_index;
	return int16_t(NONE);
}
}

// The menu -------------------------------------------------------------------------------

uint32_t get_main_menu_button_intensity(int32_t idle_ticks)
{
	// The fade is linear. At 300 ticks the result is still 0, at 375 it is 75 * 65536 / 150 =
	// 32768, and from 450 on it stays at 0xFFFF, so the value always fits 16 bits.
	if (idle_ticks <= MAIN_MENU_FADE_START_TICKS) return 0;
	int32_t fading = idle_ticks - MAIN_MENU_FADE_START_TICKS;
	if (fading < MAIN_MENU_FADE_TICKS) return uint32_t((int64_t(fading) * 65536) / MAIN_MENU_FADE_TICKS);
	return 0xFFFF;
}

// Draws by weight among the sounds other than the last one, so none comes twice running. After
// sound 0 the total is 50; a random value of 0x8000 gives r = 25, the running sum goes 20, then
// 30, and sound 2 is picked.
int16_t pick_main_menu_sound(int16_t last, uint16_t random)
{
	int32_t total = 0;
	for (int16_t i = 0; i < NUMBER_OF_MENU_SOUNDS; ++i)
		if (i != last) total += menu_sounds[i].weight;
	// Scaling by 65536 keeps r below the total, so the loop below finds a sound whenever the total
	// is not 0.
	int32_t r = total ? (int32_t(random) * total) >> 16 : 0;
	int32_t sum = 0;
	for (int16_t i = 0; i < NUMBER_OF_MENU_SOUNDS; ++i)
	{
		if (i == last) continue;
		sum += menu_sounds[i].weight;
		if (sum > r) return i;
	}
	// Reached only when no other sound has any weight.
	return last;
}

tag get_main_menu_sound_tag(int16_t index)
{
	assertion(index >= 0 && index < NUMBER_OF_MENU_SOUNDS);
	return menu_sounds[index].sound;
}

tag get_main_menu_dialog_id(int16_t resolution_code)
{
	// Codes other than 1 and 2, out-of-range ones included, get the same dialog as code 0.
	switch (resolution_code)
	{
	case 1: return four_cc("imm8");
	case 2: return four_cc("imm1");
	default: return four_cc("imm6");
	}
}

// Runs the tests anew on each call, so the answer can differ from the buttons' state, which was
// set when the menu was shown.
void get_main_menu_rows(main_menu_row_state rows[NUMBER_OF_MAIN_MENU_ROWS])
{
	for (int16_t i = 0; i < NUMBER_OF_MAIN_MENU_ROWS; ++i)
	{
		const main_menu_row &row = main_menu_rows[i];
		rows[i] = {row.item, row.sequence, char(row.key), row.enabled ? row.enabled() : row.enabled_constant};
	}
}

// Returns false before touching the record when the demo map's tag is not found; show_main_menu
// then enters the front end without a demo.
bool build_main_menu_demo_game(new_game_data *record)
{
	if (tag_file_find(four_cc("mesh"), DEMO_MAP) == NONE) return false;
	std::memset(record, 0, sizeof(*record));
	set_default_new_game_data(&record->parameters, _game_type_local, DEMO_MAP);
	// Four players are set up below, but none of them is the local one.
	record->local_player_index = int16_t(NONE);
	record->parameters.net_game_type = 0;
	record->parameters.random_seed = millisecond_seed();
	record->parameters.team_setup_value = int16_t(millisecond_seed());
	record->parameters.option_flags |= _game_option_automatic_camera_flag;
	static const uint16_t colors[DEMO_PLAYER_COUNT][2][3] = {
		{{0xE000, 0xD000, 0xFFFF}, {0xFFFF, 0xFFFF, 0xFFFF}},
		{{0x2000, 0x4000, 0x8000}, {0x3000, 0xC000, 0x8000}},
		{{0x8000, 0x2000, 0x0000}, {0x4000, 0x0000, 0x4000}},
		{{0x0000, 0x5000, 0x2000}, {0x5000, 0x5000, 0x5000}},
	};
	record->player_count = DEMO_PLAYER_COUNT;
	for (int16_t i = 0; i < DEMO_PLAYER_COUNT; ++i)
	{
		new_player_data &player = record->players[i];
		std::snprintf(player.appearance.name, sizeof(player.appearance.name), "Player %d", int(i));
		player.preferred_team_index = int16_t(NONE);
		player.flags = 1;
		player.unused_6 = 1;
		player.captain_identifier = NONE;
		player.player_identifier = i;
		set_player_colors(&player, colors[i][0], colors[i][1]);
	}
	return true;
}

// The order matters: the map is entered first, because whether the world is live decides the
// dialog's flags, its background and the fading. Returns false when the map, the dialog, its
// collection or its quit item is lacking.
bool show_main_menu(void)
{
	// 1, 2. The demo behind the menu, or the static background.
	bool entered;
	if (build_main_menu_demo_game(&menu.demo))
	{
		bool static_menu = get_game_preferences()->flags & _game_preference_static_menu_flag;
		// The demo record is passed only when the preferences ask for a moving background; null
		// enters the map without it.
		entered = enter_front_end_map(static_menu ? nullptr : &menu.demo);
		if (entered && !static_menu) set_map_played(true);
	}
	else
	{
		handle_error();
		entered = enter_front_end_map(nullptr);
	}
	if (!entered) return false;
	// A later menu passes this by unless the cache is no longer built.
	if (!menu.map_entered_once || !entry_point_cache_is_built())
	{
		// Every map's header is read once, while the first menu comes up;
		// the level choosers list from the cache after that.
		tag_files_empty_hook();
		build_entry_point_cache();
	}
	menu.map_entered_once = true;
	menu.static_background = !world_view_is_live();

	// 3. The dialog and its collection, by the screen's resolution.
	tag id = get_main_menu_dialog_id(active_screen.resolution_code);
	// The dialog and its pictures share one id, so a single tag picks both for the resolution.
	menu.collection = load_collection(id);
	// Over a live world the dialog must let the demo show through; over the still picture it
	// clears the screen once instead.
	uint16_t flags = menu.static_background
		? uint16_t(_dialog_is_centered_flag | _dialog_clears_screen_once_flag)
		: uint16_t(_dialog_is_transparent_flag | _dialog_has_no_background_flag | _dialog_is_centered_flag);
	menu.dialog = new_dialog(id, main_menu_dialog_proc, nullptr, 0, flags);
	if (!menu.dialog || menu.collection == NONE || !get_dialog_control(menu.dialog, MAIN_MENU_QUIT_ITEM))
	{
		// Without its dialog or its pictures the menu cannot be shown.
		return false;
	}
	set_front_end_dialog(menu.dialog);
	set_dialog_cancel_item(menu.dialog, MAIN_MENU_QUIT_ITEM);

	// 4. The version line.
	rectangle2d version_bounds = {0, 0, 60, 640};
	char version[64];
	std::snprintf(version, sizeof(version), "|iv1.3.1 |p (%s)", "Aug 31 2001");
	// The version item is added while the program runs. Its number, 1000, is above those of the
	// table's rows, so it cannot be taken for a button.
	if (add_dialog_control(menu.dialog, four_cc("stat"), MAIN_MENU_VERSION_ITEM, &version_bounds, version))
		set_static_text_style(
			menu.dialog, MAIN_MENU_VERSION_ITEM, get_interface_font(VERSION_TEXT_FONT), 0, nullptr, -1);

	// 5. The background.
	if (menu.static_background)
	{
		set_dialog_background(menu.dialog, menu.collection, MAIN_MENU_STATIC_BACKGROUND_SEQUENCE);
		// Here the picture is the dialog's own background, so the item that carries it over the
		// demo is hidden.
		set_dialog_item_visible(menu.dialog, MAIN_MENU_BACKGROUND_ITEM, false);
	}
	else
	{
		set_bitmap_item_shape(
			menu.dialog, MAIN_MENU_BACKGROUND_ITEM, menu.collection, MAIN_MENU_LIVE_BACKGROUND_SEQUENCE, 0);
	}

	// 6. The buttons.
	for (const main_menu_row &row : main_menu_rows)
	{
		if (!get_dialog_control(menu.dialog, row.item)) continue;
		set_button_shape(menu.dialog, row.item, menu.collection, row.sequence);
		set_dialog_item_key(menu.dialog, row.item, row.key, _command_modifier_action_flag);
		set_dialog_item_enabled(menu.dialog, row.item, row.enabled ? row.enabled() : row.enabled_constant);
		// Intensity 0 is fully shown, so a rebuilt menu does not begin half faded.
		set_button_intensity(menu.dialog, row.item, 0);
	}

	// 7.
	set_front_end_picture_collection(menu.collection);
	menu.idle_ticks = 0;
	// Called for its log line alone: with true it notes once per showing why network play is
	// missing. The row's own test stays silent.
	check_network_play_available(true);
	return true;
}

void initialize_main_menu(void)
{
	// A fresh start of the front end: no replay picker left to reopen from a
	// replay of the last run, no cache of the last run's entry points.
	assertion(!menu.dialog);
	menu = MAIN_MENU_GLOBALS_AT_START;
}

// Does nothing when no menu is open, so it may be called twice. The front end's pointer is cleared
// before the dialog is disposed of, or it would be left pointing at a dead dialog.
void close_main_menu(void)
{
	if (!menu.dialog) return;
	if (get_front_end_dialog() == menu.dialog) set_front_end_dialog(nullptr);
	dispose_dialog(menu.dialog);
	menu.dialog = nullptr;
	set_front_end_picture_collection(int16_t(NONE));
}

// Handles idle calls, where the item is NONE, and hits on items. An idle call ends before the
// table of actions is searched.
void main_menu_dialog_proc(dialog_data *dialog, int16_t item)
{
	if (item == NONE)
	{
		menu.idle_ticks += 1;
		if (!sound_is_playing(int16_t(NONE)))
			menu.last_sound = pick_main_menu_sound(menu.last_sound, uint16_t(local_random()));
		// Over the still background the buttons do not fade, so the mouse need not be watched.
		if (menu.static_background) return;
		uint32_t intensity = get_main_menu_button_intensity(menu.idle_ticks);
		int16_t x, y;
		get_mouse_position(&x, &y);
		// A movement overrides the intensity worked out above, so faded buttons come back in the
		// same call and not one tick later.
		if (x != menu.last_mouse_x || y != menu.last_mouse_y)
		{
			menu.idle_ticks = 0;
			menu.last_mouse_x = x;
			menu.last_mouse_y = y;
			intensity = 0;
		}
		for (const main_menu_row &row : main_menu_rows)
			if (get_dialog_control(dialog, row.item)) set_button_intensity(dialog, row.item, intensity);
		return;
	}
	// These two items belong to the dialog but have no row; without this line a hit on them would
	// end in the halt below.
	if (item == MAIN_MENU_BACKGROUND_ITEM || item == MAIN_MENU_VERSION_ITEM) return;
	for (const main_menu_row &row : main_menu_rows)
		if (row.item == item)
		{
			row.action();
			return;
		}
	// An item that is neither a row nor one of the two above means the dialog and the table
	// disagree, which stops the program.
	char reason[64];
	std::snprintf(reason, sizeof(reason), "What is item: %d", int(item));
	vhalt(reason);
}

// Works on the current new-game record. The dialog's result is kept, so replay_picker_reopens
// answers true after a replay was chosen and false after the picker was left without one.
void run_replay_picker(void)
{
	new_game_data *record = get_current_new_game_data();
	menu.reopen_replay_picker = run_replay_dialog(record);
	if (menu.reopen_replay_picker)
	{
		if (get_game_preferences()->flags & _game_preference_auto_camera_flag)
			record->parameters.option_flags |= REPLAY_AUTO_CAMERA_OPTION;
		set_next_state(_game_in_progress_state);
	}
	else
		clear_error();
	// Done on both paths, so actions queued while the picker was up do not reach what follows.
	flush_queued_actions();
}

bool replay_picker_reopens(void)
{
	return menu.reopen_replay_picker;
}

// Completes a record for single play: a level, the options, and three sides of which the first is
// the local player. Returns false, with no sides filled in, when no level was chosen.
bool build_single_player_game(new_game_data *record, tag entry_point)
{
	if (!choose_single_player_level(record, entry_point)) return false;
	new_game_parameter_data &parameters = record->parameters;
	// The options are changed only now, because choosing the level zeroes the record and sets its
	// defaults.
	parameters.option_flags &= ~uint32_t(SINGLE_PLAYER_CLEARED_OPTIONS);
	parameters.option_flags |= SINGLE_PLAYER_OPTIONS;
	parameters.net_game_type = MAP_OWN_SCORING;
	parameters.time_limit = 0;
	parameters.random_seed = millisecond_seed();
	parameters.team_setup_value = int16_t(millisecond_seed());
	parameters.difficulty_level = get_game_preferences()->difficulty_level;
	record->local_player_index = 0;
	record->player_count = SINGLE_PLAYER_SIDE_COUNT;
	static const char *const names[SINGLE_PLAYER_SIDE_COUNT] = {"Light", "Dark", "Neutral"};
	static const uint16_t colors[SINGLE_PLAYER_SIDE_COUNT][3] = {
		{0xFFFF, 0xFFFF, 0xFFFF}, {0x4000, 0x4000, 0x4000}, {0x4000, 0x0000, 0x0000}};
	for (int16_t i = 0; i < SINGLE_PLAYER_SIDE_COUNT; ++i)
	{
		new_player_data &side = record->players[i];
		// Each side is cleared first, so fields not named below are 0.
		std::memset(&side, 0, sizeof(side));
		std::snprintf(side.appearance.name, sizeof(side.appearance.name), "%s", names[i]);
		set_player_colors(&side, colors[i], colors[i]);
		// Sides 0, 1 and 2 prefer teams 0, 1 and 2; only side 0, the local player, has its flags
		// at 0.
		side.preferred_team_index = i;
		side.flags = i == 0 ? 0 : 1;
		side.unused_6 = 0;
		side.captain_identifier = NONE;
	}
	return true;
}

// A given entry point is taken without asking whether it was reached. With NONE the choice is made
// among the reached levels, and the dialog appears only when there is not exactly one.
bool choose_single_player_level(new_game_data *record, tag entry_point)
{
	// Done before any choice, so the bit is off even when the player cancels and the rest of the
	// record stays as it was.
	record->parameters.option_flags &= ~uint32_t(ENTRY_POINT_OPTION);
	if (entry_point != tag(NONE))
	{
		fill_level_record(record, entry_point, plugin_of_entry_point(entry_point));
		// Must follow fill_level_record, which would wipe the bit.
		record->parameters.option_flags |= ENTRY_POINT_OPTION;
		return true;
	}
	std::vector<tag_file_entry_point_info> levels = reached_levels();
	if (levels.size() == 1)
	{
		// The one level there is (not a fixed id: a single entry named
		// otherwise is still the level to start).
		fill_level_record(record, levels[0].subgroup_tag, levels[0].plugin_index);
		return true;
	}
	dialog_data *dialog = new_dialog(LEVEL_CHOOSER_DIALOG, nullptr, nullptr, int16_t(NONE), uint16_t(0x18));
	if (!dialog) return false;
	bool chosen = false;
	// With no reached level, or no list in the dialog, the loop is skipped and the result is
	// false.
	if (get_dialog_control(dialog, LEVEL_LIST_ITEM) && !levels.empty())
	{
		fill_level_chooser(dialog, levels.data(), int32_t(levels.size()));
		set_dialog_focus_item(dialog, LEVEL_LIST_ITEM);
		set_dialog_default_item(dialog, 1);
		set_dialog_cancel_item(dialog, 2);
		for (;;)
		{
			// Hits on other items, such as the list, just go round again. The loop ends on item 1,
			// item 2, NONE or a request to quit.
			int16_t hit = run_modal_dialog();
			if (hit == 1)
			{
				int32_t row = get_selected_string_list_value(dialog, LEVEL_LIST_ITEM);
				// The row's value is used as an index into levels, so it is checked first. A value
				// outside the range closes the dialog with nothing chosen.
				if (row >= 0 && row < int32_t(levels.size()))
				{
					fill_level_record(record, levels[size_t(row)].subgroup_tag, levels[size_t(row)].plugin_index);
					chosen = true;
				}
				break;
			}
			if (hit == 2 || hit == NONE || front_end_quit_requested()) break;
		}
	}
	dispose_dialog(dialog);
	return chosen;
}

void fill_level_chooser(dialog_data *dialog, const tag_file_entry_point_info *levels, int32_t count)
{
	// In the order the levels are reached; each row's value is its level.
	set_string_list_sorted(dialog, LEVEL_LIST_ITEM, false);
	// The value i is what choose_single_player_level reads back as its index, so the array passed
	// here must be the one it indexes.
	for (int32_t i = 0; i < count; ++i) add_string_list_string(dialog, LEVEL_LIST_ITEM, levels[i].title, i, true);
}

bool check_network_play_available(bool show_notice)
{
	// Network play is the layer above's: without it, none is offered.
	if (!network_setup.hooks.run_network_setup || !network_setup.hooks.networking_available) return false;
	// Zeroed, so that a hook which gives no reason leaves an empty text and nothing is logged.
	char reason[256] = {};
	if (network_setup.hooks.networking_available(reason, sizeof(reason))) return true;
	if (show_notice && reason[0]) log_message(nullptr, -1, "Network play is not available: %s", reason);
	return false;
}

// The table is copied, so the caller's own need not outlive the call. Null empties it, and network
// play is then no longer offered.
void install_network_setup_hooks(const network_setup_hooks *hooks)
{
	network_setup.hooks = hooks ? *hooks : network_setup_hooks{};
}

int16_t run_installed_network_setup(new_game_data *new_game)
{
	if (!network_setup.hooks.run_network_setup) return 0;
	return network_setup.hooks.run_network_setup(new_game);
}

// False without the hook, just as when the start itself fails.
bool start_installed_network_play(void)
{
	return network_setup.hooks.start_network_play && network_setup.hooks.start_network_play();
}

void idle_installed_network_play(void)
{
	if (network_setup.hooks.idle_network_play) network_setup.hooks.idle_network_play();
}

void installed_network_game_decided(const new_game_data *new_game)
{
	if (network_setup.hooks.network_game_decided) network_setup.hooks.network_game_decided(new_game);
}

// Without the hook the answer is false: no next game is in the record.
bool end_installed_network_game(new_game_data *new_game, int16_t endgame_state, bool quitting)
{
	return network_setup.hooks.end_network_game &&
		network_setup.hooks.end_network_game(new_game, endgame_state, quitting);
}
