/*
 * Checks string lookup, the user name, input waiting, the cursor, memory sizes and the screen
 * saver. Where the real platform would get in the way, a fixture or helper installs hook functions
 * that act on file-level fake records, and the tests set those records up and read them back. The
 * fixtures clear their record before installing the hooks and take the hooks out afterwards, so
 * tests don't affect one another. Calls that halt the program run inside EXPECT_EXIT, in a child
 * process whose exit code and stderr are checked.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <deque>
#include <pwd.h>
#include <string>
#include <unistd.h>

#include "cseries/cseries.h"
#include "cseries/system_utilities.h"
#include "platform/platform_input.h"
#include "platform/platform_system.h"

// --- The string table -------------------------------------------------------

TEST(StringTable, ListSizes)
{
	// The valid indices of list 128 are therefore 0 to 37; the halting test below uses 38 as the
	// first one past the end.
	EXPECT_EQ(countstr(128), 38);
	EXPECT_EQ(countstr(129), 0);
	EXPECT_EQ(countstr(127), 0);
}

TEST(StringTable, EntriesTheirUsersReadVerbatim)
{
	struct
	{
		int16_t index;
		const char *text;
	} cases[] = {
		{0, "Scarwick"},
		{1, "vorn2"},
		{2, "tags"},
		{8, "Right Handed"},
		{9, "Left Handed"},
		{10, "User 1"},
		{11, "User 2"},
		{12, "User 3"},
		{13, "Are you sure you want to replace \xD2%s\xD3?"},
		{14, "Are you sure you want to delete \xD2%s\xD3?"},
	};
	// The comparison includes the literal %s: fetching a string must not expand it, since that is
	// left to whoever formats the text.
	for (auto &test_case : cases)
	{
		char buffer[RESOURCE_STRING_BUFFER_SIZE];
		EXPECT_STREQ(get_resource_string(buffer, 128, test_case.index), test_case.text) << test_case.index;
	}
}

TEST(StringTable, PascalAndTerminatedFormsAgreeForEveryEntry)
{
	for (int16_t index = 0; index < countstr(128); ++index)
	{
		unsigned char pascal[RESOURCE_STRING_BUFFER_SIZE];
		char text[RESOURCE_STRING_BUFFER_SIZE];
		// A nonzero fill makes leftovers visible: a call that wrote nothing would leave a length
		// byte of 0x55, or 85, instead of a harmless-looking zero.
		std::memset(pascal, 0x55, sizeof(pascal));
		get_resource_pascal_string(pascal, 128, index);
		get_resource_string(text, 128, index);
		// The first byte holds the length. Requiring it to be above zero keeps two empty results
		// from counting as agreement.
		ASSERT_GT(pascal[0], 0) << index;
		// Builds the string from the length byte alone, so the Pascal form needs no terminator.
		EXPECT_EQ(std::string(reinterpret_cast<char *>(pascal + 1), pascal[0]), std::string(text)) << index;
		EXPECT_EQ(std::strlen(text), size_t(pascal[0])) << index;
	}
}

TEST(StringTableDeathTest, MissingStringsHalt)
{
	struct
	{
		int16_t list, index;
		const char *message;
	} cases[] = {
		{128, 38, "Trying for string: 128 38, got nothing"},
		// Past a list's room of 140: never the next list's entry.
		{127, 140, "Trying for string: 127 140, got nothing"},
		{128, -1, "Trying for string: 128 -1, got nothing"},
	};
	for (auto &test_case : cases)
	{
		char buffer[RESOURCE_STRING_BUFFER_SIZE];
		// The message is matched as a regular expression against the child's stderr, and 255 is
		// the exit code expected of a failed lookup.
		EXPECT_EXIT(get_resource_string(buffer, test_case.list, test_case.index), testing::ExitedWithCode(255),
			test_case.message);
	}
}

// --- User name ----------------------------------------------------------------

TEST(SystemUtilities, NameFromSystemIsTheLoginNameCutToFit)
{
	passwd *entry = getpwuid(geteuid());
	// Falls back to the fixed name when the effective user has no password entry or an empty login
	// name.
	std::string expected = entry && entry->pw_name[0] ? entry->pw_name : "Quillbin";

	char name[64];
	get_name_from_system(name, sizeof(name));
	EXPECT_EQ(std::string(name), expected.substr(0, sizeof(name) - 1));

	char short_name[4];
	// With no zero bytes in the buffer beforehand, a missing terminator can't go unnoticed.
	std::memset(short_name, 'x', sizeof(short_name));
	get_name_from_system(short_name, sizeof(short_name));
	// Four bytes hold three characters and the terminator, so a login of "abcdef" reads back as
	// "abc". A shorter login is expected whole, because substr stops at the end.
	EXPECT_EQ(std::string(short_name), expected.substr(0, 3));
}

// --- Waiting for a click or a key ---------------------------------------------------

namespace
{
struct queued_input
{
	int16_t kind;
	int32_t key_code;
};

struct fake_input_queue
{
	std::deque<queued_input> events;
	// Counts queries for the left button only. The tests rely on the wait asking for that button
	// once per pass, which makes this the number of passes.
	int polls;
	// Events stay hidden until this many polls of the left button have passed.
	int hidden_until_poll;
};

fake_input_queue fake_input;

// Stands in for the platform's input hook: removes the oldest queued event of the asked kind and
// hands back its key code. Events of other kinds stay where they are, which lets the tests see
// what the wait left behind.
bool take_fake_input(int16_t kind, int32_t *key_code)
{
	if (kind == _input_event_left_button_down) ++fake_input.polls;
	// With hidden_until_poll at 5, polls 1 to 5 find nothing and poll 6 is the first to see the
	// queue. Other kinds asked for in the same pass are hidden by the same count.
	if (fake_input.polls <= fake_input.hidden_until_poll) return false;
	for (auto event = fake_input.events.begin(); event != fake_input.events.end(); ++event)
	{
		if (event->kind != kind) continue;
		*key_code = event->key_code;
		// Erasing invalidates the iterator, so the key code is copied out first and the function
		// returns straight after.
		fake_input.events.erase(event);
		return true;
	}
	return false;
}

class WaitForClickOrKeypress : public testing::Test
{
  protected:
	void SetUp() override
	{
		fake_input = {};
		set_platform_input_hook(take_fake_input);
	}
	void TearDown() override
	{
		set_platform_input_hook(nullptr);
	}
};
}

TEST_F(WaitForClickOrKeypress, TakesButtonsFirstThenKeysAndLeavesTheRestQueued)
{
	const int32_t KEY_A = 0x41, KEY_F4 = 0x73;
	struct
	{
		const char *name;
		std::deque<queued_input> queued;
		// The key code taken, or -1 when a button, a Windows key or the time limit ended the wait.
		int32_t result;
		// Tells a consumed event from an ignored one: the Windows keys give -1 but still leave the
		// queue empty.
		size_t left_queued;
	} cases[] = {
		{"nothing queued", {}, -1, 0},
		{"a key", {{_input_event_key_down, KEY_A}}, KEY_A, 0},
		{"a key behind a left button", {{_input_event_key_down, KEY_A}, {_input_event_left_button_down, 0}}, -1, 1},
		{"right button", {{_input_event_right_button_down, 0}}, -1, 0},
		{"a key before a system key", {{_input_event_system_key_down, KEY_F4}, {_input_event_key_down, KEY_A}}, KEY_A,
			1},
		{"system key", {{_input_event_system_key_down, KEY_F4}}, KEY_F4, 0},
		{"left Windows key", {{_input_event_system_key_down, KEY_CODE_LEFT_WINDOWS}}, -1, 0},
		{"right Windows key", {{_input_event_system_key_down, KEY_CODE_RIGHT_WINDOWS}}, -1, 0},
	};
	for (auto &test_case : cases)
	{
		fake_input = {test_case.queued, 0, 0};
		// A limit of 0 allows a single pass, confirmed by the poll count below. In the third case
		// the left button wins although the key was queued first, and the key remains.
		EXPECT_EQ(wait_for_click_or_keypress(0), test_case.result) << test_case.name;
		EXPECT_EQ(fake_input.events.size(), test_case.left_queued) << test_case.name;
		EXPECT_EQ(fake_input.polls, 1) << test_case.name;
	}
}

TEST_F(WaitForClickOrKeypress, WithoutTimeOutWaitsUntilAKeyComes)
{
	fake_input = {{{_input_event_key_down, 0x20}}, 0, 5};
	EXPECT_EQ(wait_for_click_or_keypress(-1), 0x20);
	EXPECT_EQ(fake_input.polls, 6);
}

TEST_F(WaitForClickOrKeypress, TimesOutAfterTheTimeHasPassed)
{
	uint32_t start = machine_tick_count();
	EXPECT_EQ(wait_for_click_or_keypress(2), -1);
	// Unsigned subtraction gives the right difference even if the tick count wraps between the two
	// reads.
	EXPECT_GE(machine_tick_count() - start, 2u);
	EXPECT_GE(fake_input.polls, 1);
}

TEST(WaitForClickOrKeypressHeadless, ReturnsAtOnceEvenWithoutTimeOut)
{
	set_platform_input_hook(nullptr);
	// With no hook installed no event could ever arrive, so -1 must not mean an endless wait here.
	EXPECT_EQ(wait_for_click_or_keypress(-1), -1);
}

// --- The cursor ---------------------------------------------------------------------

namespace
{
struct fake_cursor_record
{
	// The cursor counts as visible at zero or above, and each show or hide moves the count by one.
	int32_t display_count;
	int arrow_settings;
	int16_t x = 0, y = 0;
	// Makes the position hook report failure, though it still records the coordinates.
	bool position_fails;
};

fake_cursor_record fake_cursor;

int32_t fake_change_display_count(bool show)
{
	fake_cursor.display_count += show ? 1 : -1;
	return fake_cursor.display_count;
}
bool fake_set_arrow_cursor(void)
{
	++fake_cursor.arrow_settings;
	return true;
}
bool fake_set_cursor_position(int16_t x, int16_t y)
{
	fake_cursor.x = x;
	fake_cursor.y = y;
	return !fake_cursor.position_fails;
}

const platform_cursor_hooks fake_cursor_hooks = {
	fake_change_display_count, fake_set_arrow_cursor, fake_set_cursor_position, nullptr};

class Cursor : public testing::Test
{
  protected:
	void SetUp() override
	{
		fake_cursor = {};
		set_platform_cursor_hooks(&fake_cursor_hooks);
	}
	void TearDown() override
	{
		set_platform_cursor_hooks(nullptr);
	}
};
}

TEST_F(Cursor, HidingTwiceAndShowingOnceLeavesItVisible)
{
	hide_cursor();
	EXPECT_EQ(fake_cursor.display_count, -1);
	hide_cursor();
	EXPECT_EQ(fake_cursor.display_count, -2);
	// One show must raise the count as often as it takes to reach zero, here twice from -2, while
	// the arrow is set just once.
	show_cursor();
	EXPECT_EQ(fake_cursor.display_count, 0);
	EXPECT_EQ(fake_cursor.arrow_settings, 1);
}

TEST_F(Cursor, ShowingAVisibleCursorRaisesItOnceAndSetsTheArrow)
{
	fake_cursor.display_count = 2;
	// Even a cursor that is already visible gets one raise, from 2 to 3.
	show_cursor();
	EXPECT_EQ(fake_cursor.display_count, 3);
	EXPECT_EQ(fake_cursor.arrow_settings, 1);
}

TEST_F(Cursor, PositionIsPassedOnAndAFailureHalts)
{
	set_cursor_position(320, -7);
	EXPECT_EQ(fake_cursor.x, 320);
	EXPECT_EQ(fake_cursor.y, -7);

	fake_cursor.position_fails = true;
	// The halt happens in the child process. The pattern accepts any error number, negative ones
	// included.
	EXPECT_EXIT(
		set_cursor_position(1, 2), testing::ExitedWithCode(255), "SetCursorPos\\(\\) failed with error -?[0-9]+");
}

// --- Memory -------------------------------------------------------------------------

TEST(SystemUtilities, MemorySizesClampTo32Bits)
{
	struct
	{
		uint64_t size;
		// Plain truncation would turn both 0x100000000 and 16 << 30 into 0; clamping gives
		// 0xFFFFFFFF instead.
		uint32_t clamped;
	} cases[] = {{0, 0}, {64ull << 20, 64u << 20}, {0xFFFFFFFFull, 0xFFFFFFFFu}, {0x100000000ull, 0xFFFFFFFFu},
		{16ull << 30, 0xFFFFFFFFu}};
	for (auto &test_case : cases) EXPECT_EQ(clamp_memory_size_to_32_bits(test_case.size), test_case.clamped);

	uint64_t physical = get_physical_memory_size_64();
	EXPECT_GT(physical, 0u);
	EXPECT_EQ(get_physical_memory_size(), clamp_memory_size_to_32_bits(physical));
	EXPECT_EQ(get_usable_memory_size(), get_physical_memory_size());
	EXPECT_TRUE(memory_is_physical());
}

// --- The screen saver ---------------------------------------------------------------

namespace
{
bool fake_screen_saver_active;
bool fake_screen_saver_refuses_off;

bool fake_query_active(bool *active)
{
	*active = fake_screen_saver_active;
	return true;
}
bool fake_set_active(bool active)
{
	// Goes to stderr because that is the stream EXPECT_EXIT matches. It is written before the
	// refusal check, so a refused attempt shows in the trace too.
	std::fprintf(stderr, "[saver %s]", active ? "on" : "off");
	if (!active && fake_screen_saver_refuses_off) return false;
	fake_screen_saver_active = active;
	return true;
}

const platform_screen_saver_hooks fake_screen_saver_hooks = {fake_query_active, fake_set_active};

void say_exit()
{
	std::fputs("[exit]", stderr);
}

// Kills the saver twice, then halts: the exit procedures show what was registered.
void kill_screen_saver_and_halt(bool active, bool refuses_off = false)
{
	fake_screen_saver_active = active;
	fake_screen_saver_refuses_off = refuses_off;
	set_platform_screen_saver_hooks(&fake_screen_saver_hooks);
	// Registered before the saver is killed, yet "[exit]" is expected after "[saver on]": exit
	// procedures run last registered first.
	register_exit_procedure_here(say_exit);
	std::fputs("[begin]", stderr);
	kill_screen_saver();
	// The second call shows that repeating is harmless: a saver already off is not switched off
	// again, nor restored twice.
	kill_screen_saver();
	std::fputs("[halt]", stderr);
	// A code of 3 sets this planned end apart from the 255 of a failure halt.
	halt(3);
}
}

TEST(ScreenSaverDeathTest, AnActiveSaverIsSwitchedOffAndRestoredOnceAtExit)
{
	EXPECT_EXIT(kill_screen_saver_and_halt(true), testing::ExitedWithCode(3),
		"^\\[begin\\]\\[saver off\\]\\[halt\\]\\[saver on\\]\\[exit\\]$");
}

TEST(ScreenSaverDeathTest, AnInactiveSaverIsLeftAloneAtStartAndExit)
{
	EXPECT_EXIT(kill_screen_saver_and_halt(false), testing::ExitedWithCode(3), "^\\[begin\\]\\[halt\\]\\[exit\\]$");
}

// A saver that stayed on was never switched off by us: nothing to switch back on at exit.
TEST(ScreenSaverDeathTest, ASaverThatCouldNotBeSwitchedOffIsNotSwitchedOnAtExit)
{
	// Both calls try to switch the saver off because it is still active the second time.
	EXPECT_EXIT(kill_screen_saver_and_halt(true, true), testing::ExitedWithCode(3),
		"^\\[begin\\]\\[saver off\\]\\[saver off\\]\\[halt\\]\\[exit\\]$");
}
