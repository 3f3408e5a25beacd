// The front end's states as a table: what enters each one, what the player
// then meets (the front-end dialog, a map or none, a live world), and what
// leaves it, walked in one run of the real engine on the sample data.
#include "front_end_fixture.h"
#include "test_support.h"

#include <chrono>
#include <fstream>
#include <functional>
#include <thread>

#include "bitmap_dialogs/entry_point_list_control.h"
#include "engine/shell/control_bar.h"
#include "engine/graphics/screen.h"
#include "engine/graphics/shapes.h"
#include "engine/shell/epilogue.h"
#include "engine/shell/main_menu.h"
#include "engine/lifecycle/game_clock.h"
#include "engine/lifecycle/recording.h"
#include "engine/map/objects.h"
#include "engine/services/action_flags.h"
#include "engine/simulation/units/monster_commands.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/engine/sniffing.h"
#include "map_actions/map_actions.h"
#include "engine/shell/status_bar.h"
#include "platform/platform_screen.h"
#include "sample_movies.h"

namespace
{
enum screen_kind
{
	_no_dialog,
	_front_end_dialog, // the picture dialog or the main menu
	_bars, // play: the status bar and the control bar alone
	_quit_dialog_open // over the bars
};

int count_open_dialogs(void)
{
	int count = 0;
	for (dialog_data *dialog = get_first_dialog(); dialog; dialog = dialog->next) ++count;
	return count;
}

struct transition_case
{
	const char *what;
	std::function<void()> enter;
	int16_t state;
	screen_kind screen;
	bool map_loaded;
	bool world_live;
};
}

class FrontEndStates : public FrontEndTest
{
};

TEST_F(FrontEndStates, EveryStateIsEnteredAndLeftAsTheTableSays)
{
	const auto next = [this](int16_t state)
	{
		return [this, state]
		{
			set_next_state(state);
			pass();
		};
	};
	const transition_case cases[] = {
		{"the start-up: the start-up picture, map-less", [this] { pass(); }, _startup_picture_state, _front_end_dialog,
			true, false},
		{"past 500 ms the first run goes through the intro to the menu in one pass",
			[this]
			{
				std::this_thread::sleep_for(std::chrono::milliseconds(STARTUP_PICTURE_MILLISECONDS + 50));
				pass();
			},
			_main_menu_state, _front_end_dialog, true, false},
		{"the end picture", next(_end_picture_state), _end_picture_state, _front_end_dialog, true, false},
		{"clicking the end picture: the menu", [this] { click_and_pass(1); }, _main_menu_state, _front_end_dialog, true,
			false},
		{"the start picture", next(_start_picture_state), _start_picture_state, _front_end_dialog, true, false},
		{"clicking it on the first run: the intro, then the menu", [this] { click_and_pass(1); }, _main_menu_state,
			_front_end_dialog, true, false},
		{"network set-up (not available) goes back to the menu", next(_network_setup_state), _main_menu_state,
			_front_end_dialog, true, false},
		{"joining a network game goes back to the menu", next(_join_network_game_state), _main_menu_state,
			_front_end_dialog, true, false},
		{"the intro movie goes on to the menu", next(_intro_movie_state), _main_menu_state, _front_end_dialog, true,
			false},
		{"the preferences state stays", next(_preferences_state), _preferences_state, _no_dialog, false, false},
		{"state 8 has nothing of its own", next(_unused_front_end_state), _unused_front_end_state, _no_dialog, false,
			false},
		{"back to the menu", next(_main_menu_state), _main_menu_state, _front_end_dialog, true, false},
		{"a single-player game through its prologue (the map has none) into play",
			[this]
			{
				ASSERT_TRUE(start_new_single_player_game(scripted_map, false));
				EXPECT_EQ(get_next_state(), _level_prologue_state);
				pass();
			},
			_game_in_progress_state, _bars, true, true},
		{"Escape in play: the status bar's quit button, and the quit dialog over the paused game",
			[this]
			{
				escape_to_quit_dialog();
				EXPECT_TRUE(get_game_data()->flags.load() & _game_paused_flag);
			},
			_game_in_progress_state, _quit_dialog_open, true, true},
		{"Quit in the quit dialog: back to the menu",
			[this] { click_and_pass(_quit_dialog_quit_item, topmost_dialog()); }, _main_menu_state, _front_end_dialog,
			true, false},
		{"a retry goes straight into play",
			[this]
			{
				ASSERT_TRUE(start_new_single_player_game(scripted_map, true));
				EXPECT_EQ(get_next_state(), _game_in_progress_state);
				pass();
				EXPECT_TRUE(get_current_new_game_data()->parameters.option_flags & 0x20000);
			},
			_game_in_progress_state, _bars, true, true},
		{"Control and keypad plus win the level: its epilogue (no pictures) continues to the menu",
			[this]
			{
				action_queue_entry win = key_entry(97, true);
				pass(1, &win);
				EXPECT_TRUE(get_game_data()->flags.load() & (_game_won_flag | _game_ended_flag));
				for (int i = 0; i < 10 && get_front_end_state() == _game_in_progress_state; ++i) pass(30);
			},
			_main_menu_state, _front_end_dialog, true, false},
		{"quit requested: quitting in the same pass, everything closed", next(_quit_requested_state), _quitting_state,
			_no_dialog, false, false},
	};
	for (const transition_case &one : cases)
	{
		SCOPED_TRACE(one.what);
		one.enter();
		if (HasFatalFailure()) return;
		EXPECT_EQ(get_front_end_state(), one.state);
		EXPECT_EQ(get_next_state(), NONE);
		EXPECT_EQ(get_front_end_dialog() != nullptr, one.screen == _front_end_dialog);
		EXPECT_EQ(quit_dialog_is_open(), one.screen == _quit_dialog_open);
		if (one.screen == _no_dialog) EXPECT_EQ(get_first_dialog(), nullptr);
		const bool bars = one.screen == _bars || one.screen == _quit_dialog_open;
		EXPECT_EQ(get_status_bar_dialog() != nullptr, bars);
		EXPECT_EQ(get_control_bar_dialog() != nullptr, bars);
		if (one.screen == _bars) EXPECT_EQ(count_open_dialogs(), 2);
		EXPECT_EQ(front_end_map_is_loaded(), one.map_loaded);
		EXPECT_EQ(world_view_is_live(), one.world_live);
	}
}

TEST_F(FrontEndStates, OnlyTheLastPendingStateIsEntered)
{
	pass();
	ASSERT_EQ(get_front_end_state(), _startup_picture_state);
	set_next_state(_end_picture_state);
	set_next_state(_main_menu_state);
	pass();
	EXPECT_EQ(get_front_end_state(), _main_menu_state);
	EXPECT_NE(get_front_end_picture_collection(), NONE);
}

TEST_F(FrontEndStates, TheStartupPictureWaitsHalfASecond)
{
	pass();
	ASSERT_EQ(get_front_end_state(), _startup_picture_state);
	// A pass well within the half second leaves it up.
	pass();
	EXPECT_EQ(get_front_end_state(), _startup_picture_state);
	std::this_thread::sleep_for(std::chrono::milliseconds(STARTUP_PICTURE_MILLISECONDS + 50));
	pass();
	EXPECT_EQ(get_front_end_state(), _main_menu_state);
}

TEST_F(FrontEndStates, QuittingAGameGoesWhereItsTypeSays)
{
	struct quit_case
	{
		int16_t type;
		uint16_t shell_flags;
		int16_t next;
		const char *logged;
	};
	const quit_case cases[] = {
		{_game_type_playback, 0, _main_menu_state, "Quitting replay..."},
		{_game_type_local, 0, _main_menu_state, "Quitting demo..."},
		{_game_type_local_synchronized, 0, _main_menu_state, "Quitting single player game..."},
		{_game_type_local_synchronized, _shell_quit_after_single_player_game_flag, _quit_requested_state,
			"Quitting single player game..."},
	};
	for (const quit_case &one : cases)
	{
		SCOPED_TRACE(one.logged);
		get_game_data()->type = one.type;
		set_shell_flags(one.shell_flags);
		set_next_state(NONE);
		quit_game();
		EXPECT_EQ(get_next_state(), one.next);
		EXPECT_NE(read_whole_file(LOG_FILE_NAME).find(one.logged), std::string::npos);
	}
	set_shell_flags(0);
	set_next_state(NONE);
}

// A player may pick an 800 x 600 or 1024 x 768 mode; the menu of that size
// must be there when the front end comes back to it, or the program stops.
TEST_F(FrontEndStates, EveryScreenSizeHasAMenuToComeBackTo)
{
	pass();
	ASSERT_EQ(get_front_end_state(), _startup_picture_state);
	struct restore_code
	{
		int16_t code = active_screen.resolution_code;
		~restore_code()
		{
			active_screen.resolution_code = code;
		}
	} restore;
	for (int16_t code = 0; code < NUMBER_OF_SUPPORTED_RESOLUTIONS; ++code)
	{
		SCOPED_TRACE(code);
		const tag id = get_main_menu_dialog_id(code);
		ASSERT_NE(tag_file_find(DIALOG_RESOURCE_GROUP_TAG, id), NONE);
		ASSERT_NE(tag_file_find(COLLECTION_GROUP_TAG, id), NONE);
		active_screen.resolution_code = code;
		set_next_state(_end_picture_state);
		pass();
		set_next_state(_main_menu_state);
		pass();
		EXPECT_EQ(get_front_end_state(), _main_menu_state);
		dialog_data *menu = get_front_end_dialog();
		ASSERT_NE(menu, nullptr);
		EXPECT_NE(get_dialog_control(menu, MAIN_MENU_QUIT_ITEM), nullptr);
	}
}

// The first menu of a run reads every level's map header into the entry point
// cache, so the level choosers find the scripted level there, with no plug-in.
TEST_F(FrontEndStates, TheFirstMenuReadsEveryLevelIntoTheEntryPointCache)
{
	if (entry_point_cache_is_built()) dispose_entry_point_cache();
	for (int i = 0; i < 20 && get_front_end_state() != _main_menu_state; ++i)
	{
		std::this_thread::sleep_for(std::chrono::milliseconds(STARTUP_PICTURE_MILLISECONDS / 4));
		pass();
	}
	ASSERT_EQ(get_front_end_state(), _main_menu_state);
	ASSERT_TRUE(entry_point_cache_is_built());
	bool listed = false;
	for (int16_t i = 0; i < get_entry_point_cache_count(); ++i)
		if (const entry_point_data *entry = get_entry_point_cache_entry(i)) listed |= entry->map_tag == scripted_map;
	EXPECT_TRUE(listed);
	EXPECT_EQ(find_entry_point_plugin_index(scripted_map), NONE);
}

// The intro state plays "prologue.smk" from the cutscenes folder over the
// whole screen, and the menu follows.
namespace
{
std::vector<uint16_t> intro_centre_pixels;

void record_intro_present(const uint8_t *pixels)
{
	uint16_t centre;
	std::memcpy(&centre, pixels + 208 * PLATFORM_SCREEN_BYTES_PER_ROW + 320 * 2, 2);
	intro_centre_pixels.push_back(centre);
}
}

TEST_F(FrontEndStates, TheIntroStatePlaysTheIntroMovieThenTheMenu)
{
	sample_movie movie = make_sample_movie(3, 320, 208, true);
	std::vector<uint8_t> bytes = write_sample_movie_data(movie);
	std::filesystem::create_directories("cutscenes");
	std::ofstream(std::string("cutscenes/") + INTRO_MOVIE_NAME, std::ios::binary)
		.write(reinterpret_cast<const char *>(bytes.data()), std::streamsize(bytes.size()));

	intro_centre_pixels.clear();
	const platform_screen_hooks hooks = {record_intro_present, nullptr, nullptr};
	set_platform_screen_hooks(&hooks);
	set_next_state(_intro_movie_state);
	pass();
	set_platform_screen_hooks(nullptr);
	EXPECT_EQ(get_front_end_state(), _main_menu_state);
	// The centre of the picture is the title bar, shown doubled.
	const uint32_t title = get_sample_movie_color(movie, movie.frames[0][104 * 320 + 160]);
	const uint16_t title_555 =
		uint16_t(((title >> 19) & 0x1F) << 10 | ((title >> 11) & 0x1F) << 5 | ((title >> 3) & 0x1F));
	EXPECT_EQ(std::count(intro_centre_pixels.begin(), intro_centre_pixels.end(), title_555), 3)
		<< "one present a picture";
	ASSERT_FALSE(intro_centre_pixels.empty());
	EXPECT_EQ(intro_centre_pixels.back(), 0) << "black after the movie";
}

// The sample's tutorial, as the menu's Tutorial starts it (straight to play
// here; its prologue waits for a real click): the first lesson lets nothing
// through but the overhead map's key, the second drops every order but a move,
// and a few seconds after the move the front end is back at the menu. A
// tutorial is neither recorded nor saved.
TEST_F(FrontEndStates, TheTutorialTeachesTheOverheadMapAndAMoveOrder)
{
	set_next_state(_main_menu_state);
	pass();
	ASSERT_TRUE(start_new_single_player_game(TUTORIAL_MAP, true));
	pass();
	ASSERT_EQ(get_front_end_state(), _game_in_progress_state);
	EXPECT_EQ(get_recording_state(), _state_uninitialized);
	EXPECT_FALSE(can_save_game());
	// Passes of a second's ticks each (a frame draws at most four unless told
	// otherwise, and the drawing is what costs); the script's passes are about
	// a second apart, so the lessons arm within a few.
	set_maximum_ticks_per_frame(GAME_TICKS_PER_SECOND);
	const auto pass_for_ticks = [this](int32_t ticks, const std::function<bool()> &done)
	{
		const int32_t end = get_game_data()->game_time + ticks;
		for (int i = 0; i < 100 && !done() && get_game_data()->game_time < end; ++i) pass(GAME_TICKS_PER_SECOND);
	};
	const auto pass_until_armed = [&](int16_t type)
	{ pass_for_ticks(3 * MAP_ACTION_UPDATE_PERIOD, [type] { return get_sniff_type() == type; }); };
	pass_until_armed(FIRST_INPUT_SNIFF_TYPE);
	ASSERT_EQ(get_sniff_type(), FIRST_INPUT_SNIFF_TYPE);

	// The light's warriors, and a place ahead of the first.
	std::vector<int16_t> warriors;
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		if (const monster_data *unit = get_monster_data_if_used(i); unit && unit->team_index == 0)
			warriors.push_back(i);
	ASSERT_FALSE(warriors.empty());
	const world_point3d start = get_object(get_monster_data(warriors[0])->object_index)->location.location;
	const world_point2d destination = {start.x + 2048, start.y};
	const movement_command_data move = {0, 0, 0, 0};
	const general_command_data stop = {0, _general_command_stop};

	action_queue_entry tab = blank_entry();
	set_action_flag(&tab, OVERHEAD_MAP_ACTION_FLAG, true);
	pass(1, &tab);
	pass_until_armed(FIRST_COMMAND_SNIFF_TYPE + 5);
	ASSERT_EQ(get_sniff_type(), FIRST_COMMAND_SNIFF_TYPE + 5) << "the overhead map's key did not end the first lesson";

	// Any other order is dropped and the lesson goes on.
	ASSERT_TRUE(issue_general_command(PLAYER_COMMAND_ISSUER, &stop, int16_t(warriors.size()), warriors.data()));
	pass_for_ticks(MAP_ACTION_UPDATE_PERIOD, [] { return false; });
	EXPECT_EQ(get_sniff_type(), FIRST_COMMAND_SNIFF_TYPE + 5);

	ASSERT_TRUE(issue_movement_command(
		PLAYER_COMMAND_ISSUER, &move, int16_t(warriors.size()), warriors.data(), 1, &destination));
	pass_for_ticks(2 * GAME_TICKS_PER_SECOND, [] { return get_front_end_state() != _game_in_progress_state; });
	ASSERT_EQ(get_front_end_state(), _game_in_progress_state) << "the tutorial ends while the warriors march";
	const world_point3d marched = get_object(get_monster_data(warriors[0])->object_index)->location.location;
	EXPECT_GT(marched.x, start.x) << "the move order did not reach the warriors";
	pass_for_ticks(8 * GAME_TICKS_PER_SECOND, [] { return get_front_end_state() != _game_in_progress_state; });
	for (int i = 0; i < 20 && get_front_end_state() != _main_menu_state; ++i) pass();
	EXPECT_EQ(get_front_end_state(), _main_menu_state);
	EXPECT_EQ(get_epilogue_outcome(), 1) << "the tutorial was not won";
	EXPECT_FALSE(any_replays_exist());
}
