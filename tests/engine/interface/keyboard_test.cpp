/*
 * Follows keys and buttons from the platform's state to the action queue entry. Each poll reads
 * the devices, raises the action flags of the bindings in force and delivers at most one typed key
 * from a small ring, so a count of polls serves as the clock for key repeat. Some tests fill or
 * empty the ring directly instead. Those that start the input task in this process also dispose
 * it, because its state would outlast them.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "cseries/assertions.h"
#include "engine/graphics/screen.h"
#include "expect_fatal.h"
#include "input_fixture.h"

namespace
{
// A key without a character, such as Return, has -1 as its character and is known by its key code
// alone.
struct typed
{
	int16_t character;
	int16_t key_code;
};
}

class Keyboard : public InputTest
{
  protected:
	// The typed keys of `count` polls, with the poll number of each.
	static std::vector<std::pair<int, typed>> typed_over(int count)
	{
		std::vector<std::pair<int, typed>> result;
		for (int i = 0; i < count; ++i)
		{
			action_queue_entry entry = poll();
			// A poll with nothing typed leaves the key code at NONE; such polls are skipped but
			// still counted, which keeps the poll numbers true.
			if (entry.key_code != NONE) result.push_back({i, {entry.character, entry.key_code}});
		}
		return result;
	}
};

TEST_F(Keyboard, ShiftTwoTypesAnAtSignThenRepeatsAfterFourteenPollsAndEveryThird)
{
	hold({_key_shift});
	EXPECT_EQ(poll().key_code, _key_shift) << "Shift goes down first and is typed itself";
	hold({_key_2});
	// The 24 polls are numbered 0 to 23. The press comes in poll 0, the first repeat 14 polls
	// later, and the rest 3 apart at 17, 20 and 23, making five.
	auto keys = typed_over(24);
	ASSERT_EQ(keys.size(), 5u);
	int expected_polls[] = {0, 14, 17, 20, 23};
	for (size_t i = 0; i < keys.size(); ++i)
	{
		EXPECT_EQ(keys[i].first, expected_polls[i]);
		EXPECT_EQ(keys[i].second.character, '@');
		EXPECT_EQ(keys[i].second.key_code, _key_2);
	}
	hold({_key_2}, false);
	EXPECT_TRUE(typed_over(10).empty()) << "releasing ends the repeat";
}

TEST_F(Keyboard, ReturnNeverRepeats)
{
	hold({_key_return});
	// Forty polls go well past the 14 after which another held key would repeat.
	auto keys = typed_over(40);
	ASSERT_EQ(keys.size(), 1u);
	EXPECT_EQ(keys[0].second.key_code, _key_return);
	EXPECT_EQ(keys[0].second.character, -1);
}

TEST_F(Keyboard, TheRightHandTwinCountsAsTheKey)
{
	hold({_platform_right_shift_key});
	action_queue_entry entry = poll();
	EXPECT_TRUE(test_action_flag(&entry, _shift_modifier_action_flag));
	// The state is kept under the left-hand key's code as well, so code that asks for Shift need
	// not know about the twin.
	EXPECT_TRUE(key_is_down(_key_shift));
}

TEST_F(Keyboard, ATapBetweenTwoPollsStillCounts)
{
	platform_set_key_down(_key_w, true);
	// The key is up again before any poll, so a look at the present state alone would miss it. The
	// press has to be remembered until one poll has seen it, and only one.
	platform_set_key_down(_key_w, false);
	action_queue_entry entry = poll();
	EXPECT_TRUE(test_action_flag(&entry, _move_forward_action_flag));
	EXPECT_EQ(entry.character, 'w');
	entry = poll();
	EXPECT_FALSE(test_action_flag(&entry, _move_forward_action_flag));
}

TEST_F(Keyboard, MouseButtonsReachTheEntry)
{
	platform_set_mouse_button_down(_platform_left_mouse_button, true);
	platform_set_mouse_position(100, 50);
	set_mouse_position_offset(3, -2);
	action_queue_entry entry = poll();
	EXPECT_TRUE(test_action_flag(&entry, _left_button_action_flag));
	EXPECT_FALSE(test_action_flag(&entry, _right_button_action_flag));
	// The offset is added to the platform's position: 100 + 3 and 50 - 2.
	EXPECT_EQ(entry.mouse_x, 103);
	EXPECT_EQ(entry.mouse_y, 48);
	// Put back to zero so that the offset does not shift the mouse for a later test in the same
	// process.
	set_mouse_position_offset(0, 0);
}

TEST_F(Keyboard, TheFirstBoundDigitGivesTheValue)
{
	hold({_key_1 + 2, _key_1 + 4}); // "3" and "5"
	action_queue_entry entry = poll();
	// A digit's value is one less than the digit, so "3" gives 2, and 0 comes last with 9. With
	// "3" and "5" both held the earlier binding wins and the two are not combined.
	EXPECT_EQ(get_action_flag_value(&entry, _number_key_action_flag, NUMBER_KEY_VALUE_BITS), 2);
	hold({_key_1 + 2, _key_1 + 4}, false);
	hold({_key_0});
	entry = poll();
	EXPECT_EQ(get_action_flag_value(&entry, _number_key_action_flag, NUMBER_KEY_VALUE_BITS), 9);
}

TEST_F(Keyboard, PausedDevicesReadEveryKeyAsUp)
{
	hold({_key_w});
	pause_input_devices(true);
	// The key is pressed again during the pause to show that a new press is ignored as well as an
	// old one. It stays held, so the first poll after the pause sees it.
	hold({_key_w});
	action_queue_entry entry = poll();
	EXPECT_FALSE(test_action_flag(&entry, _move_forward_action_flag));
	pause_input_devices(false);
	entry = poll();
	EXPECT_TRUE(test_action_flag(&entry, _move_forward_action_flag));
}

TEST_F(Keyboard, AFullRingDropsTheNewestKeyAndKeepsTheRest)
{
	// Twenty different codes, 31 to 50, are more than the ring takes. It holds one fewer than its
	// size, and whatever comes after that is dropped, so the codes delivered run from 31 without a
	// gap.
	for (int16_t code = 31; code < 31 + 20; ++code) add_typed_key(code, false, false);
	std::vector<int16_t> delivered;
	for (int i = 0; i < 20; ++i)
	{
		action_queue_entry entry = {};
		get_typed_key(&entry);
		if (entry.key_code != NONE) delivered.push_back(entry.key_code);
	}
	ASSERT_EQ(delivered.size(), size_t(TYPED_KEY_RING_SIZE - 1));
	for (size_t i = 0; i < delivered.size(); ++i) EXPECT_EQ(delivered[i], 31 + int16_t(i));
}

TEST_F(Keyboard, TurningQueueingOffAndOnDropsUndeliveredKeys)
{
	initialize_keyboard();
	ASSERT_TRUE(keyboard_task_installed());
	add_typed_key(_key_q, false, false);
	add_typed_key(_key_w, false, false);
	// Switching the queue off empties it, so neither of the two waiting keys reaches the next
	// poll.
	set_keyboard_queue_enabled(false);
	action_queue_entry entry = poll();
	EXPECT_EQ(entry.key_code, NONE);
	dispose_keyboard();
	EXPECT_FALSE(keyboard_task_installed());
}

TEST_F(Keyboard, StartingAgainAndAgainRegistersItsExitProcedureOnce)
{
	// A registration per start would fill the small exit table and halt; this
	// runs in a fresh copy of the program so that such a fault stays there.
	auto start_and_stop_again_and_again = []
	{
		// Twice as many starts as the exit table has places, so even one registration for every
		// second start would fill it.
		for (int i = 0; i < 2 * MAXIMUM_ATEXIT_FUNCTIONS; ++i)
		{
			initialize_keyboard();
			dispose_keyboard();
		}
		// Ends the child process at once, without exit procedures or static destructors, so code 0
		// shows only that the loop finished.
		std::_Exit(0);
	};
	EXPECT_EXIT(start_and_stop_again_and_again(), testing::ExitedWithCode(0), "");
}

// A halt while the input task's timer thread runs (as in a benchmark that
// halts in the middle of its run) ends with the halt's message and its code:
// the process must not go on into static destructors under the live thread.
TEST_F(Keyboard, AHaltWhileTheInputTaskRunsEndsWithItsMessageAndCode)
{
	auto halt_with_the_task_running = []
	{
		initialize_keyboard();
		set_keyboard_queue_enabled(true);
		// The task is installed at this point, so the condition is false and the halt is certain.
		vassert(!keyboard_task_installed(), "!keyboard_task_installed()");
	};
	EXPECT_FATAL(halt_with_the_task_running(), "!keyboard_task_installed\\(\\)");
}

TEST_F(Keyboard, AStartAfterADisposeBeginsWithNothingTypedAndNoKeyRemembered)
{
	add_typed_key(_key_q, false, false);
	add_typed_key(_key_a, false, false);
	hold({_key_w});
	// One poll delivers one key, so the second typed key is still waiting in the ring when the
	// keyboard is disposed.
	EXPECT_EQ(poll().key_code, _key_q);
	dispose_keyboard();
	initialize_input_devices();
	// The keys typed before the dispose are gone, and the key still held has
	// just gone down as far as the new start knows.
	EXPECT_EQ(poll().key_code, _key_w);
	EXPECT_EQ(poll().key_code, NONE);
}

TEST_F(Keyboard, CharactersFollowShiftAndOptionLayers)
{
	struct
	{
		int16_t key;
		bool shift, option;
		// Characters above 127 are carried sign-extended: 0x8C arrives as -116 and 0x81 as -127,
		// which is why the table casts through int8_t. A comparison with the plain byte value
		// would fail.
		int16_t character;
	} cases[] = {{_key_a, false, false, 'a'}, {_key_a, true, false, 'A'}, {_key_a, false, true, int16_t(int8_t(0x8C))},
		{_key_a, true, true, int16_t(int8_t(0x81))}, {_key_space, true, true, ' '}, {_key_up_arrow, false, false, -1},
		{_key_keypad_8, true, false, '8'}};
	for (const auto &c : cases)
	{
		add_typed_key(c.key, c.shift, c.option);
		action_queue_entry entry = {};
		get_typed_key(&entry);
		EXPECT_EQ(entry.character, c.character) << c.key;
		EXPECT_EQ(entry.key_code, c.key);
	}
}

TEST_F(Keyboard, SelectingTheLeftHandedSetMovesForwardOnTheKeypad)
{
	select_input_set(_set_1);
	// The left-handed set has forward on keypad 8, so W must no longer raise it. W is then
	// released, leaving the keypad key alone to account for the flag.
	hold({_key_w});
	action_queue_entry entry = poll();
	EXPECT_FALSE(test_action_flag(&entry, _move_forward_action_flag));
	hold({_key_w}, false);
	hold({_key_keypad_8});
	entry = poll();
	EXPECT_TRUE(test_action_flag(&entry, _move_forward_action_flag));
	EXPECT_EQ(get_current_input_set_index(), _set_1);
}

TEST_F(Keyboard, AnInactiveWindowSuspendsInputUnlessANetworkGameRuns)
{
	initialize_keyboard();
	set_keyboard_queue_enabled(true);
	struct
	{
		int16_t game_type;
		bool suspended;
	} cases[] = {{_game_type_local, true}, {_game_type_network, false}};
	for (const auto &c : cases)
	{
		// The game type has to be set before the window is deactivated, because the handler
		// decides by it whether to suspend.
		get_game_data()->type = c.game_type;
		set_game_window_inactive(false);
		handle_game_window_activation(false);
		// Inactive and suspended are separate states: the window is inactive in both cases, but a
		// network game goes on reading input and keeps its queue.
		EXPECT_TRUE(game_window_inactive());
		EXPECT_EQ(game_window_suspended(), c.suspended) << c.game_type;
		EXPECT_EQ(keyboard_queue_enabled(), !c.suspended) << c.game_type;
		hold({_key_w});
		action_queue_entry entry = poll();
		EXPECT_EQ(test_action_flag(&entry, _move_forward_action_flag), !c.suspended) << c.game_type;
		// Activating the window again ends the suspension and turns the queue back on, so the next
		// case starts from the same state.
		handle_game_window_activation(true);
		EXPECT_FALSE(game_window_suspended());
		EXPECT_TRUE(keyboard_queue_enabled());
	}
	set_keyboard_queue_enabled(false);
	dispose_keyboard();
}

TEST_F(Keyboard, ModifierKeysReadEitherHand)
{
	struct
	{
		std::vector<int16_t> keys;
		// Each modifier key adds its own bit, so Alt and Escape together give two, 0x900. Other
		// keys, such as W, add nothing.
		uint16_t modifiers;
	} cases[] = {{{}, 0}, {{_key_control}, 0x1000}, {{_platform_right_shift_key}, 0x200},
		{{_platform_right_alt_key, _key_escape}, 0x900}, {{_key_w}, 0}};
	for (const auto &c : cases)
	{
		// Keys from the case before would add their bits to this one.
		platform_release_all_input();
		for (int16_t key : c.keys) platform_set_key_down(key, true);
		EXPECT_EQ(get_modifier_keys(), c.modifiers);
	}
}
