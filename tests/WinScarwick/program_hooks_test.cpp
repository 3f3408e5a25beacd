// Every hook table the lower layers own, checked in the programs as they
// start: each entry is installed by the program's own start-up, or it waits
// for a subsystem that is not built yet and is on the one list below. Each
// program starts in a process of its own, so no hook a test left behind
// stands in for one the program forgot.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "engine/lifecycle/lifecycle_render_hooks.h"
#include "engine/lifecycle/vorn.h"
#include "engine/shell/front_end.h"
#include "game/game_window.h"
#include "game_host.h"
#include "platform/hook_tables.h"
#include "platform/qt/platform_qt.h"
#include "qt_test_support.h"
#include "sample_folder.h"
#include "sample_map.h"
#include "tag_files/tag_files.h"
#include "test_support.h"
#include "WinScarwick/scarwick_application.h"
#include "WinScarwick/scarwick_frame.h"
#include "WinScarwick/scarwick_input.h"
#include "WinScarwick/screen_layer.h"

namespace
{
enum : uint8_t
{
	_editor = 0x1,
	_game_host = 0x2,
	_game = 0x4,
	_both_programs = _editor | _game_host,
	_every_program = _editor | _game_host | _game
};

// Entries no program installs yet, each with the subsystem that will, and the
// programs it is missing from.
struct waiting_entry
{
	const char *table;
	const char *entry;
	const char *subsystem;
	uint8_t programs;
};

const waiting_entry waiting_entries[] = {
	{"model_animation_event_procedure", "animation_event", "map-action scripting", _every_program},
	{"marker_type_procedures", "Observer", "game program", _game_host | _game},
	{"platform_screen_hooks", "present", "game program", _game_host},
	{"platform_screen_hooks", "redraw_overhead_window", "game program", _game_host},
	{"platform_screen_hooks", "set_windows_visible", "game program", _game_host},
	{"platform_message_box_hook", "show_message_box", "game program", _game_host},
	{"platform_file_dialog_hook", "run_file_dialog", "game program", _game_host},
	{"platform_dialog_control_hooks", "controls", "bitmap dialogs", _game_host},
	{"platform_input_hook", "take_event", "game program", _game_host},
	{"platform_cursor_hooks", "change_display_count", "game program", _game_host},
	{"platform_cursor_hooks", "set_arrow_cursor", "game program", _game_host},
	{"platform_cursor_hooks", "set_cursor_position", "game program", _game_host},
	{"platform_cursor_hooks", "set_shaped_cursor", "game program", _game_host},
	{"platform_screen_saver_hooks", "query_active", "game program", _game_host},
	{"platform_screen_saver_hooks", "set_active", "game program", _game_host},
	{"input_action_hook", "handle_input_action", "game shell", _game_host},
	{"editor_view_hooks", "prepare_view", "game shell", _game_host | _game},
	{"editor_view_hooks", "draw_view_overlays", "game shell", _game_host | _game},
	// The simulation's records of what its neighbours above answer.
	{"monster_damage_hooks", "remains_are_shown", "game shell", _every_program},
	{"player_statistics_hooks", "local_team_eliminated", "game shell", _every_program},
	// The sketch and preset records act through the game's interface, which
	// only the game program runs.
	{"command_shell_hooks", "add_overhead_map_sketch_points", "game shell", _both_programs},
	{"command_shell_hooks", "open_overhead_map", "game shell", _both_programs},
	{"command_shell_hooks", "clear_overhead_map_sketch", "game shell", _both_programs},
	{"command_shell_hooks", "set_selection_preset", "game shell", _both_programs},
	// The game's interface answers whether the overhead map is open (the
	// game's front end installs it).
	{"sniffing_overhead_map_query", "overhead_map_is_open", "game shell", _both_programs},
	// The score overlay goes below the game's status bar (the game's front
	// end installs the query).
	{"score_overlay_cover_query", "covered_height", "game shell", _both_programs},
	// The console stands above the game's control bar (the game's front end
	// installs the query).
	{"console_cover_query", "covered_height", "game shell", _both_programs},
	// The game's main-loop step that a modal bitmap dialog pumps.
	{"dialog_main_idle_procedure", "main_idle_procedure", "game shell", _both_programs},
	// The progress dialog of the map list's cache.
	{"entry_point_cache_hooks", "progress_dialog_command", "game shell", _every_program},
	// The transports start with the engine in a program that plays network games.
	{"lifecycle_network_hooks", "initialize_network", "game program", _both_programs},
	// The lobby's game lists ping the games through the network layer.
	// The game picture asks the network set-up whether its players suffice.
	{"game_graphic_hooks", "net_game_has_enough_players", "game program", _both_programs},
	{"game_list_ping_hooks", "start_ping", "game program", _both_programs},
	{"game_list_ping_hooks", "stop_ping", "game program", _both_programs},
	{"game_list_ping_hooks", "ping_started", "game program", _both_programs},
	{"game_list_ping_hooks", "send_ping_request", "game program", _both_programs},
	// The player lists' questions to the online lobby, which only the game
	// program runs.
	{"player_list_lobby_hooks", "request_buddy_list", "game program", _both_programs},
	{"player_list_lobby_hooks", "request_order_list", "game program", _both_programs},
	{"player_list_lobby_hooks", "get_player_buddy_state", "game program", _both_programs},
	{"player_list_lobby_hooks", "get_order_icon", "game program", _both_programs},
	{"room_list_lobby_hooks", "room_exists", "game program", _both_programs},
	{"room_list_lobby_hooks", "get_room_counts", "game program", _both_programs},
	{"room_list_lobby_hooks", "get_room_limit", "game program", _both_programs},
	{"room_list_lobby_hooks", "get_room_table_size", "game program", _both_programs},
	{"room_list_lobby_hooks", "join_room", "game program", _both_programs},
	{"game_list_pref_lobby_hooks", "set_preferences", "game program", _both_programs},
	{"game_list_pref_lobby_hooks", "send_preferences", "game program", _both_programs},
	{"network_setup_hooks", "run_network_setup", "game program", _both_programs},
	{"network_setup_hooks", "networking_available", "game program", _both_programs},
	{"network_setup_hooks", "start_network_play", "game program", _both_programs},
	{"network_setup_hooks", "idle_network_play", "game program", _both_programs},
	{"network_setup_hooks", "network_game_decided", "game program", _both_programs},
	{"network_setup_hooks", "end_network_game", "game program", _both_programs},
	// The network set-up's questions to the online lobby.
	{"network_lobby_hooks", "get_log_in", "game program", _both_programs},
	{"network_lobby_hooks", "store_log_in", "game program", _both_programs},
	{"network_lobby_hooks", "log_in", "game program", _both_programs},
	{"network_lobby_hooks", "enter_lobby", "game program", _both_programs},
	{"network_lobby_hooks", "disconnect", "game program", _both_programs},
	{"network_lobby_hooks", "connected", "game program", _both_programs},
	{"network_lobby_hooks", "keep_alive", "game program", _both_programs},
	{"network_lobby_hooks", "idle", "game program", _both_programs},
	{"network_lobby_hooks", "in_restricted_room", "game program", _both_programs},
	// The hardware back ends: the editor always draws in software; the game
	// program offers the Direct3D, 3dfx and Rendition back ends and scans for
	// their devices.
	{"hardware_rasterizer_back_ends", "3dfx", "game program", _both_programs},
	{"hardware_rasterizer_back_ends", "direct3d", "game program", _both_programs},
	{"hardware_rasterizer_back_ends", "rendition", "game program", _both_programs},
	{"hardware_rasterizer_hooks", "scan_devices", "game program", _both_programs},
	// The game's front end hands its bars to the back end and says where they
	// are shown.
	{"hardware_rasterizer_hooks", "upload_interface_bars", "game shell", _both_programs},
	{"hardware_rasterizer_hooks", "get_status_bar_rectangle", "game shell", _both_programs},
	{"hardware_rasterizer_hooks", "get_control_bar_rectangle", "game shell", _both_programs},
};

// Tables of the editor's own modules: the test program links them, the game
// host does not, so the host's check leaves them out.
const char *const EDITOR_ONLY_TABLES[] = {"shell_window_procedures"};

bool table_is_editor_only(const std::string &table)
{
	return std::any_of(
		std::begin(EDITOR_ONLY_TABLES), std::end(EDITOR_ONLY_TABLES), [&](const char *name) { return table == name; });
}

// Tables the renderer owns: the test program links the renderer, the headless
// game host does not, so the host's check leaves them out.
const char *const RENDERER_TABLES[] = {
	"render_scene_hooks", "render_object_hooks", "animated_scenery_state_procedure", "pick_object_reader"};

bool table_is_the_renderers(const std::string &table)
{
	return std::any_of(
		std::begin(RENDERER_TABLES), std::end(RENDERER_TABLES), [&](const char *name) { return table == name; });
}

// Entries that only the drawing side fills (the renderer in the lifecycle,
// and what the renderer's start puts below it; a null entry is the whole
// table). The editor installs them; the headless host draws nothing, so in
// it they stay empty, and the check holds it to that.
struct drawing_entry
{
	const char *table;
	const char *entry;
};

const drawing_entry DRAWING_SIDE_ENTRIES[] = {
	{"lifecycle_render_hooks", nullptr},
	{"mesh_render_hooks", nullptr},
};

bool entry_is_the_drawing_sides(const std::string &table, const std::string &entry)
{
	return std::any_of(std::begin(DRAWING_SIDE_ENTRIES), std::end(DRAWING_SIDE_ENTRIES),
		[&](const drawing_entry &one) { return table == one.table && (!one.entry || entry == one.entry); });
}

const char *const NAMED_SUBSYSTEMS[] = {"map-action scripting", "map-action procedures", "bitmap dialogs", "game shell",
	"network", "lobby", "hardware back ends", "game program"};

const waiting_entry *find_waiting_entry(const std::string &table, const std::string &entry, uint8_t program)
{
	for (const waiting_entry &waiting : waiting_entries)
		if (table == waiting.table && entry == waiting.entry && (waiting.programs & program)) return &waiting;
	return nullptr;
}

struct described_entry
{
	std::string table, entry;
	bool installed;
};

void collect_entry(const char *table, const char *entry, bool installed, void *context)
{
	static_cast<std::vector<described_entry> *>(context)->push_back({table, entry, installed});
}

std::vector<described_entry> describe_every_hook(void)
{
	std::vector<described_entry> entries;
	describe_hook_tables(collect_entry, &entries);
	return entries;
}

// The check a program's child makes once it has started as it does.
void expect_every_hook_installed_or_waiting(uint8_t program)
{
	const std::vector<described_entry> entries = describe_every_hook();
	ASSERT_FALSE(entries.empty());
	int drawing_side_entries = 0;
	for (const described_entry &one : entries)
	{
		if (program != _editor && table_is_editor_only(one.table)) continue;
		if (program == _game_host && table_is_the_renderers(one.table)) continue;
		if (program == _game_host && entry_is_the_drawing_sides(one.table, one.entry))
		{
			EXPECT_FALSE(one.installed) << one.table << "." << one.entry
										<< " is installed in the headless host, which draws nothing";
			++drawing_side_entries;
			continue;
		}
		const waiting_entry *waiting = find_waiting_entry(one.table, one.entry, program);
		if (one.installed)
			EXPECT_EQ(waiting, nullptr) << one.table << "." << one.entry
										<< " is installed now: take it off the waiting list";
		else
			EXPECT_NE(waiting, nullptr) << one.table << "." << one.entry
										<< " is not installed and waits for no named subsystem";
	}
	// The drawing side's entries are still described, so the check above saw them.
	if (program == _game_host)
	{
		EXPECT_GE(drawing_side_entries, int(std::size(DRAWING_SIDE_ENTRIES)));
	}
	// Every entry of the list is one the tables still describe.
	for (const waiting_entry &waiting : waiting_entries)
	{
		if (!(waiting.programs & program)) continue;
		bool described = false;
		for (const described_entry &one : entries)
			described |= one.table == waiting.table && one.entry == waiting.entry;
		EXPECT_TRUE(described) << waiting.table << "." << waiting.entry << " is listed but no table describes it";
	}
}

const char *const PROGRAM_FOLDER_VARIABLE = "SCARWICK_PROGRAM_HOOKS_FOLDER";

// Runs one of the disabled tests below in a child started in a folder of its own.
void expect_child_passes(const char *test_name)
{
	const std::filesystem::path folder = std::filesystem::current_path();
	child_options options;
	options.settings = {std::string(PROGRAM_FOLDER_VARIABLE) + "=" + folder.string()};
	options.dropped_prefix = PROGRAM_FOLDER_VARIABLE;
	options.output_file = (folder / (std::string(test_name) + ".txt")).string();
	options.output_too = true;
	options.time_limit_seconds = 300;
	int result = run_disabled_test_in_child(test_name, options);
	EXPECT_EQ(result, 0) << read_whole_file(options.output_file.c_str());
}

void enter_program_folder(void)
{
	const char *folder = std::getenv(PROGRAM_FOLDER_VARIABLE);
	ASSERT_TRUE(folder);
	std::filesystem::current_path(folder);
}
} // namespace

// The list itself: every subsystem it names is one of those not built yet,
// and no entry is listed twice for a program.
TEST(ProgramHooks, TheWaitingListNamesOnlySubsystemsNotBuiltYet)
{
	for (const waiting_entry &waiting : waiting_entries)
	{
		SCOPED_TRACE(std::string(waiting.table) + "." + waiting.entry);
		EXPECT_TRUE(std::any_of(std::begin(NAMED_SUBSYSTEMS), std::end(NAMED_SUBSYSTEMS),
			[&](const char *name) { return std::strcmp(name, waiting.subsystem) == 0; }))
			<< waiting.subsystem;
		EXPECT_NE(waiting.programs, 0);
		int listed = 0;
		for (const waiting_entry &other : waiting_entries)
			listed += std::strcmp(other.table, waiting.table) == 0 && std::strcmp(other.entry, waiting.entry) == 0 &&
				(other.programs & waiting.programs);
		EXPECT_EQ(listed, 1);
	}
}

// A table whose entry is empty is seen as such: the check cannot pass on a
// table that only claims to be installed.
TEST(ProgramHooks, AnEntryRemovedReadsAsNotInstalled)
{
	auto installed = [](const char *table, const char *entry)
	{
		for (const described_entry &one : describe_every_hook())
			if (one.table == table && one.entry == entry) return one.installed;
		ADD_FAILURE() << table << "." << entry << " is not described";
		return false;
	};
	install_editor_view_hooks(nullptr);
	EXPECT_FALSE(installed("editor_view_hooks", "prepare_view"));
	const editor_view_hooks hooks = {[](view_data *) {}, nullptr};
	install_editor_view_hooks(&hooks);
	EXPECT_TRUE(installed("editor_view_hooks", "prepare_view"));
	EXPECT_FALSE(installed("editor_view_hooks", "draw_view_overlays"));
	install_editor_view_hooks(nullptr);
}

TEST(ProgramHooks, TheEditorInstallsEveryHookNotWaiting)
{
	expect_child_passes("ProgramHooksChild.DISABLED_Editor");
}

TEST(ProgramHooks, TheGameHostInstallsEveryHookNotWaiting)
{
	expect_child_passes("ProgramHooksChild.DISABLED_GameHost");
}

TEST(ProgramHooks, TheGameInstallsEveryHookNotWaiting)
{
	expect_child_passes("ProgramHooksChild.DISABLED_Game");
}

// The editor as its start-up goes: the window system's pieces, the frame and
// its screen layer, the engine with the editor's modules, the input hook and
// the dialogs.
TEST(ProgramHooksChild, DISABLED_Editor)
{
	enter_program_folder();
	ensure_qt_application();
	SetSplashEnabled(false);
	tag map = enter_sample_map_folder();
	ASSERT_NE(map, tag(NONE));
	install_platform_qt_hooks();
	CScarwickFrameWnd frame;
	frame.LoadMenuAndAccelerators();
	initialize_editor_screen_layer(frame.view());
	enter_exclusive_mode_or_halt();
	get_system_version();
	initialize_error_manager("scarwick");
	initialize_editor_modules();
	scarwick_input_feed input_feed(frame.view());
	install_editor_input_and_dialogs();
	expect_every_hook_installed_or_waiting(_editor);
}

// The game host as the headless host starts it, with the sample map open:
// without the engine's drawing, which the test program installs for its
// other tests and the headless host never links.
TEST(ProgramHooksChild, DISABLED_GameHost)
{
	enter_program_folder();
	install_lifecycle_render_hooks(nullptr);
	ASSERT_NE(enter_sample_map_folder(), tag(NONE));
	std::string reason;
	ASSERT_TRUE(start_game_host_engine(&reason)) << reason;
	new_game_data new_game;
	fill_game_host_new_game_data(&new_game, subgroup_tag_from_name(SAMPLE_MAP_NAME));
	ASSERT_TRUE(start_game_host(&new_game));
	expect_every_hook_installed_or_waiting(_game_host);
	stop_game_host();
}

// The game as its program starts it: the window system's pieces, its window,
// the engine with the game's modules, and the front end in its first state.
TEST(ProgramHooksChild, DISABLED_Game)
{
	enter_program_folder();
	ensure_qt_application();
	ASSERT_NE(enter_sample_map_folder(), tag(NONE));
	install_platform_qt_hooks();
	enter_exclusive_mode_or_halt();
	ASSERT_NE(create_game_window(), nullptr);
	start_game_engine();
	initialize_front_end();
	expect_every_hook_installed_or_waiting(_game);
	dispose_front_end();
	dispose_game_window();
}
