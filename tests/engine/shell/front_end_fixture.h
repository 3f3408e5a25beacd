// The game's front end on the sample data without a window: a fresh
// application folder with the sample data, the scripted map and the
// single-player level, the engine started as the game starts it (its drawing,
// the dialogs and the game's control types, the map procedures), and the
// front end's first state pending. The input task is not asked to queue: each
// pass queues the entries it is given, as polls would, and runs one
// `main_idle_procedure`.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "bitmap_dialogs/bitmap_dialogs.h"
#include "engine/data/game_data.h"
#include "engine/errors/error_manager.h"
#include "engine/interface/action_queue.h"
#include "engine/interface/keyboard.h"
#include "engine/lifecycle/vorn.h"
#include "engine/map/markers.h"
#include "engine/shell/epilogue.h"
#include "engine/shell/front_end.h"
#include "engine/shell/game_controls.h"
#include "engine/simulation/units/monsters.h"
#include "map_actions/engine/map_action_procedures.h"
#include "map_actions/procedures/game_action_procedures.h"
#include "sample_folder.h"
#include "sample_front_end_data.h"
#include "tag_files/tag_files.h"
#include "world_drawing/world_drawing.h"

class FrontEndTest : public testing::Test
{
  protected:
	void SetUp() override
	{
		parent_folder = std::filesystem::current_path();
		scripted_map = enter_sample_level_folder(&level);
		ASSERT_NE(scripted_map, tag(NONE));
		ASSERT_NE(level, tag(NONE));
		install_engine_drawing();
		initialize_vorn();
		started = true;
		initialize_bitmap_dialogs();
		register_game_control_types();
		install_unit_marker_procedures();
		register_game_map_action_procedures();
		initialize_front_end();
	}

	void TearDown() override
	{
		if (started)
		{
			dispose_front_end();
			install_marker_type_procedures(_marker_unit, nullptr, nullptr, nullptr);
			initialize_map_action_procedures();
			exit_exclusive_mode();
			dispose_keyboard();
		}
		tag_files_close();
		std::filesystem::current_path(parent_folder);
	}

	// One pass of the heartbeat after `entries` polls, each a copy of `entry`
	// (a blank poll when none is given).
	void pass(int32_t entries = 1, const action_queue_entry *entry = nullptr)
	{
		for (int32_t i = 0; i < entries; ++i)
		{
			action_queue_entry poll = entry ? *entry : blank_entry();
			queue_action(&poll);
		}
		main_idle_procedure();
	}

	static action_queue_entry blank_entry(void)
	{
		action_queue_entry entry = {};
		entry.character = entry.key_code = int16_t(NONE);
		entry.mouse_x = 600;
		entry.mouse_y = 400;
		return entry;
	}

	static action_queue_entry key_entry(int16_t key_code, bool control = false)
	{
		action_queue_entry entry = blank_entry();
		entry.key_code = key_code;
		entry.character = 0;
		if (control) set_action_flag(&entry, _control_modifier_action_flag, true);
		return entry;
	}

	// The dialog drawn over all the others (the last opened), or null.
	static dialog_data *topmost_dialog(void)
	{
		dialog_data *top = get_first_dialog();
		while (top && top->next) top = top->next;
		return top;
	}

	// Escape in play, as a player presses it: it reaches the status bar's quit
	// button once the button the bar pressed as play began has finished its
	// flash (a dialog takes no key during one), and the button opens the quit
	// dialog. The quit dialog, or null.
	dialog_data *escape_to_quit_dialog(void)
	{
		pass(12);
		action_queue_entry escape = key_entry(0);
		pass(1, &escape);
		for (int i = 0; i < 5 && !quit_dialog_is_open(); ++i) pass();
		return quit_dialog_is_open() ? topmost_dialog() : nullptr;
	}

	// Clicks an item of the front end's dialog (or of `dialog`) and passes
	// until the state moves or 20 passes went by.
	void click_and_pass(int16_t item, dialog_data *dialog = nullptr)
	{
		if (!dialog) dialog = get_front_end_dialog();
		ASSERT_NE(dialog, nullptr);
		int16_t before = get_front_end_state();
		ASSERT_TRUE(click_dialog_item(dialog, nullptr, item)) << "item " << item;
		for (int i = 0; i < 20 && get_front_end_state() == before; ++i) pass();
	}

	std::filesystem::path parent_folder;
	tag scripted_map = tag(NONE);
	tag level = tag(NONE);
	bool started = false;
};
