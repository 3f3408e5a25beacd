// A fixture for the input modules: an application folder with the tag store
// (the key bindings live in a preferences record), the game data (local time)
// and the key bindings started; the devices read the platform's key state,
// which the tests set directly. No input task runs unless a test starts one.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "engine/data/engine_tag_fixture.h"
#include "engine/data/game_data.h"
#include "engine/interface/action_queue.h"
#include "engine/interface/keyboard.h"
#include "engine/interface/keyboard_configurations.h"
#include "platform/platform_keyboard.h"

class InputTest : public EngineTagTest
{
  protected:
	void SetUp() override
	{
		EngineTagTest::SetUp();
		// The keyboard as a start finds it: the engine's start-up (an earlier
		// test of this process) leaves its input task running until exit, and
		// tests leave keys typed; these tests start their own task.
		dispose_keyboard();
		initialize_game_data();
		initialize_keyboard_configurations();
		initialize_input_devices();
		reset_derived_action_flags();
		platform_release_all_input();
	}

	static void hold(std::initializer_list<int16_t> keys, bool down = true)
	{
		for (int16_t key : keys) platform_set_key_down(key, down);
	}

	static action_queue_entry poll(void)
	{
		action_queue_entry entry = {};
		poll_input(&entry);
		return entry;
	}

	static action_queue_entry entry_with(std::initializer_list<int16_t> flags)
	{
		action_queue_entry entry = {};
		for (int16_t flag : flags) set_action_flag(&entry, flag, true);
		return entry;
	}
};
