/*
 * Checks the input path from raw flags to the game view: flag derivation and packing, the ring of
 * queued actions, edge scrolling, and the translation of an entry for the view. The queue tests
 * share one global record, filled by an input hook and two camera procedures that the fixture
 * installs, so what a drain did can be read back afterwards. Entries go in through queue_action or
 * the input task and come out when the main thread calls process_queued_actions. Tests that run
 * the real task swap in their own clock before the keyboard is initialized and take both down
 * again before they return.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "cseries/timer_task.h"
#include "expect_fatal.h"
#include "input_fixture.h"

namespace
{
// One poll of the input. Flags named in neither expected list go unchecked, so a case states just
// what it is about.
struct derived_step
{
	std::vector<int16_t> held;
	std::vector<int16_t> expected_set;
	std::vector<int16_t> expected_clear;
};

struct derived_case
{
	const char *name;
	std::vector<derived_step> steps;
};

// Polls with nothing held, used to let time pass between two presses. Each also requires that 35
// and 36 stay clear, so a late press edge or double click would fail in the gap itself.
std::vector<derived_step> idle_polls(int count)
{
	return std::vector<derived_step>(size_t(count), derived_step{{}, {}, {35, 36}});
}

// Splices single steps and runs of idle polls into one sequence, in the order given. The double
// click case becomes five steps this way: one press, three idle polls and the second press.
std::vector<derived_step> join(std::initializer_list<std::vector<derived_step>> parts)
{
	std::vector<derived_step> all;
	for (const auto &part : parts) all.insert(all.end(), part.begin(), part.end());
	return all;
}

const derived_step left_press_alone = {{34}, {34, 35}, {36}};
const derived_step left_held = {{34}, {34}, {35, 36}};

// The steps of a case build on one another, because derivation depends on earlier polls. In the
// right button case 37 is held, released and held again: the first press gives 38 alone, the
// second gives 38 and 39. The two left button cases differ just in the gap, where three idle polls
// still make a double click and ten do not.
std::vector<derived_case> derived_cases(void)
{
	return {
		{"press_edge_then_held_then_released", {left_press_alone, left_held, left_held, {{}, {}, {34, 35}}}},
		{"double_click_three_polls_after_release",
			join({{left_press_alone}, idle_polls(3), {{{34}, {34, 35, 36}, {}}}})},
		{"no_double_click_ten_polls_after_release",
			join({{left_press_alone}, idle_polls(10), {{{34}, {34, 35}, {36}}}})},
		{"right_button_double_click", {{{37}, {38}, {39}}, {{}, {}, {38}}, {{37}, {38, 39}, {}}}},
		{"space_only_when_it_goes_down", {{{12}, {12}, {}}, {{12}, {}, {12}}, {{12}, {}, {12}}}},
		{"backspace_stays_while_held", {{{14}, {14}, {}}, {{14}, {14}, {}}, {{14}, {14}, {}}}},
		{"alt_held_gives_command_mode_0_once", {{{15}, {15, 45}, {}}, {{15}, {15}, {45}}}},
		{"number_key_pressed_once", {{{25}, {25, 44}, {}}, {{25}, {25}, {44}}}},
		{"keypad_0_turns_forward_into_zoom", {{{48, 2, 3, 4, 5}, {8, 9, 0, 1, 48}, {2, 3, 4, 5}}}},
		{"no_remap_without_keypad_0", {{{2, 4}, {2, 4}, {8, 0}}}},
	};
}
}

// Combines the fixture with WithParamInterface rather than TestWithParam, since InputTest already
// brings in testing::Test and a second copy of that base would be ambiguous.
class DerivedFlags : public InputTest, public testing::WithParamInterface<derived_case>
{
};

TEST_P(DerivedFlags, FollowTheEntrySequence)
{
	int step_number = 0;
	for (const derived_step &step : GetParam().steps)
	{
		action_queue_entry entry = {};
		// The held flags stand for the raw poll. derive_action_flags then edits the same entry in
		// place, so a held flag can also be taken away: space keeps 12 on its first poll and loses
		// it on the next, though it is still held.
		for (int16_t flag : step.held) set_action_flag(&entry, flag, true);
		derive_action_flags(&entry);
		for (int16_t flag : step.expected_set)
			EXPECT_TRUE(test_action_flag(&entry, flag)) << "step " << step_number << " flag " << flag;
		for (int16_t flag : step.expected_clear)
			EXPECT_FALSE(test_action_flag(&entry, flag)) << "step " << step_number << " flag " << flag;
		++step_number;
	}
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// and underscores, or GoogleTest rejects them.
INSTANTIATE_TEST_SUITE_P(Sequences, DerivedFlags, testing::ValuesIn(derived_cases()),
	[](const testing::TestParamInfo<derived_case> &info) { return std::string(info.param.name); });

TEST_F(InputTest, FlagValuesKeepTheFirstValueAndCheckTheirRoom)
{
	action_queue_entry entry = {};
	// With nothing stored the answer is NONE rather than 0, so a reader can tell a missing value
	// from a real one.
	EXPECT_EQ(get_action_flag_value(&entry, _number_key_action_flag, NUMBER_KEY_VALUE_BITS), NONE);
	set_action_flag_value(&entry, _number_key_action_flag, 2);
	// The second store is ignored: 2 went in first, so the 4 neither replaces it nor mixes its
	// bits into it.
	set_action_flag_value(&entry, _number_key_action_flag, 4);
	EXPECT_EQ(get_action_flag_value(&entry, _number_key_action_flag, NUMBER_KEY_VALUE_BITS), 2);
	EXPECT_FALSE(test_action_flag(&entry, 30)) << "the value stays in flags 26..29";
	// Four bits starting at flag 29 would end at 33, past the long that holds them, so the read
	// stops fatally instead of returning a cut-off value.
	EXPECT_FATAL(get_action_flag_value(&entry, 29, 4), "valid_bit\\+number_of_bits<LONG_BITS");
	EXPECT_FATAL(set_action_flag(&entry, 53, true), "flag>=0 && flag<NUMBER_OF_ACTION_FLAGS");
	EXPECT_FATAL(clear_action_flag(&entry, -1), "flag>=0 && flag<NUMBER_OF_ACTION_FLAGS");
}

TEST_F(InputTest, MovementAxesComeFromFlagPairs)
{
	// Each axis is its positive flag minus its negative one. Both orbit flags are set here, so
	// orbit cancels to 0, while turn left alone gives -1.
	action_queue_entry entry = entry_with({_move_forward_action_flag, _turn_left_action_flag, _orbit_left_action_flag,
		_orbit_right_action_flag, _zoom_out_action_flag, _slide_right_action_flag});
	action_movement_axes axes = get_action_movement_axes(&entry);
	EXPECT_EQ(axes.forward, 1.0f);
	EXPECT_EQ(axes.turn, -1.0f);
	EXPECT_EQ(axes.orbit, 0.0f);
	EXPECT_EQ(axes.zoom, -1.0f);
	EXPECT_EQ(axes.slide, 1.0f);

	action_queue_entry written = {};
	// The members are forward, slide, turn, orbit and zoom. Flags keep just the sign: -0.5 forward
	// becomes move backward, 0.25 slide becomes slide right at full strength, and the zero turn
	// sets neither of its flags.
	action_movement_axes some = {-0.5f, 0.25f, 0.0f, 1.0f, 0.0f};
	set_action_movement_flags(&written, &some);
	EXPECT_TRUE(test_action_flag(&written, _move_backward_action_flag));
	EXPECT_TRUE(test_action_flag(&written, _slide_right_action_flag));
	EXPECT_TRUE(test_action_flag(&written, _orbit_right_action_flag));
	EXPECT_FALSE(
		test_action_flag(&written, _turn_left_action_flag) || test_action_flag(&written, _turn_right_action_flag));
}

// The queue ---------------------------------------------------------------------------------

namespace
{
struct drain_record
{
	std::vector<action_queue_entry> offered;
	int32_t camera_moves = 0;
	// What the hook answers. True means the entry was taken, and the camera procedure is then not
	// called for it.
	bool swallow = false;
};

// Global because the hook and the camera procedures are plain functions with no context argument
// through which a test could hand them its own record.
drain_record drained;

bool record_offer(const action_queue_entry *entry)
{
	drained.offered.push_back(*entry);
	return drained.swallow;
}

action_movement_axes last_speeds;

void note_speeds(const action_movement_axes *axes)
{
	last_speeds = *axes;
}

void count_camera_move(const action_queue_entry *)
{
	++drained.camera_moves;
}

const action_camera_procedures test_camera = {note_speeds, count_camera_move};
}

class ActionQueue : public InputTest
{
  protected:
	// The queue is created once and then shared by later tests, so entries left by an earlier one
	// are flushed before the record is cleared and the hook goes in.
	void SetUp() override
	{
		InputTest::SetUp();
		if (!action_queue_exists()) initialize_action_queue();
		flush_queued_actions();
		drained = {};
		set_input_action_hook(record_offer);
		set_action_camera_procedures(&test_camera);
	}

	// The hook and camera pointers are cleared first, so no later test reports into this record.
	// Tests that run the input task have already disposed of the keyboard by now, so this call may
	// be the second.
	void TearDown() override
	{
		set_input_action_hook(nullptr);
		set_action_camera_procedures(nullptr);
		dispose_keyboard();
		InputTest::TearDown();
	}

	// Numbers the entries from 0 in mouse_x, so that a test can tell which ones came through and
	// in what order.
	static void queue_sequence(int32_t count)
	{
		for (int32_t i = 0; i < count; ++i)
		{
			action_queue_entry entry = {};
			entry.mouse_x = int16_t(i);
			queue_action(&entry);
		}
	}
};

TEST_F(ActionQueue, AnEmptyDrainTouchesNothing)
{
	EXPECT_EQ(process_queued_actions(), 0);
	EXPECT_TRUE(drained.offered.empty());
	EXPECT_EQ(drained.camera_moves, 0);
}

TEST_F(ActionQueue, AFullQueueDropsTheNewEntryButTheClockStillTicks)
{
	int32_t start = get_game_data()->local_time.load();
	// One more than the ring holds. The clock moves by 31 although 30 entries are kept, so local
	// time counts attempts to queue, not entries stored.
	queue_sequence(31);
	EXPECT_EQ(get_game_data()->local_time.load(), start + 31);
	EXPECT_EQ(process_queued_actions(), 30);
	ASSERT_EQ(drained.offered.size(), 30u);
	EXPECT_EQ(drained.offered.back().mouse_x, 29) << "the 31st was dropped";
	EXPECT_EQ(drained.offered[3].time, start + 3) << "stamped with the local time when queued";
	EXPECT_EQ(drained.camera_moves, 30);
}

TEST_F(ActionQueue, TheFirstEntryOfEachDrainIsMarkedWhetherOrNotItIsTaken)
{
	drained.swallow = true;
	for (int drain = 0; drain < 2; ++drain)
	{
		queue_sequence(3);
		EXPECT_EQ(process_queued_actions(), 3);
	}
	ASSERT_EQ(drained.offered.size(), 6u);
	// The record runs on across both drains, so the first entries of the batches sit at indexes 0
	// and 3.
	for (size_t i = 0; i < 6; ++i)
		EXPECT_EQ(test_action_flag(&drained.offered[i], _first_action_of_batch_action_flag), i % 3 == 0) << i;
	EXPECT_EQ(drained.camera_moves, 0) << "taken entries do not move the camera";
}

TEST_F(ActionQueue, FlushDropsWhatWaits)
{
	queue_sequence(5);
	flush_queued_actions();
	EXPECT_EQ(process_queued_actions(), 0);
}

// The ring with a real second thread: the reader sees entries in order, each
// once, whatever the interleaving (run under ThreadSanitizer too).
TEST_F(ActionQueue, OneWriterAndOneReaderShareTheRing)
{
	enum
	{
		COUNT = 20000
	};
	std::atomic<bool> done = false;
	std::thread writer(
		[&]
		{
			for (int32_t i = 0; i < COUNT; ++i)
			{
				action_queue_entry entry = {};
				// Splits the counter over two 16-bit fields, the low 15 bits in mouse_x so that it
				// never turns negative. Entry 32768 would be mouse_x 0 and mouse_y 1; with COUNT
				// at 20000 the upper part stays 0.
				entry.mouse_x = int16_t(i & 0x7FFF);
				entry.mouse_y = int16_t(i >> 15);
				queue_action(&entry);
				if (i % 64 == 0) std::this_thread::yield();
			}
			done.store(true);
		});
	// Starts below the first number, so that entry 0 passes the strict comparison.
	int32_t last = -1;
	bool in_order = true;
	// The hook runs inside process_queued_actions, so the record is touched by the reading thread
	// alone and needs no lock.
	auto check = [&]
	{
		process_queued_actions();
		for (const action_queue_entry &entry : drained.offered)
		{
			int32_t value = entry.mouse_x | (int32_t(entry.mouse_y) << 15);
			// Strictly greater catches a repeated entry as well as a swapped one. Gaps are
			// allowed, because a full ring drops new entries.
			in_order &= value > last;
			last = value;
		}
		drained.offered.clear();
	};
	while (!done.load()) check();
	writer.join();
	// The writer may queue its last entries after the final pass of the loop and before setting
	// done, so one more drain is needed once it has been joined.
	check();
	EXPECT_TRUE(in_order);
	EXPECT_GE(last, 0);
	// Dropped entries tick the clock too, so the total is exact however the threads interleave.
	EXPECT_EQ(get_game_data()->local_time.load(), COUNT);
}

// Edge scrolling ------------------------------------------------------------------------

namespace
{
struct edge_case
{
	const char *name;
	int16_t x = 0, y = 0;
	uint32_t flags;
	action_movement_axes expected; // forward, slide, turn, orbit, zoom
};

const rectangle2d edge_view = {0, 0, 416, 640}; // top, left, bottom, right

// The flag values differ by single bits. 0xF adds the bit worth 2 to 0xD, and the right edge then
// slides left, as the left edge does under 0xD. 0x9 lacks the bit worth 4, and the corner then
// moves and slides at full strength instead of turning. Strength falls off inward: 1 at the top
// edge, 0.6 two units below it.
const edge_case edge_cases[] = {
	{"middle_does_nothing", 320, 208, 0xD, {0, 0, 0, 0, 0}},
	{"top_edge_moves_forward", 320, 0, 0xD, {1, 0, 0, 0, 0}},
	{"bottom_edge_moves_backward", 320, 416, 0xD, {-1, 0, 0, 0, 0}},
	{"left_edge_slides_left", 0, 208, 0xD, {0, -1, 0, 0, 0}},
	{"right_edge_reversed_slides_left", 640, 208, 0xF, {0, -1, 0, 0, 0}},
	{"top_left_corner_turns_and_moves", 40, 0, 0xD, {0.5f, 0, -0.375f, 0, 0}},
	{"top_left_corner_without_turning", 0, 0, 0x9, {1, -1, 0, 0, 0}},
	{"bottom_right_corner_orbits", 640, 416, 0xD, {0, 0, 0, 0.75f, 0}},
	{"halfway_into_the_edge", 320, 2, 0xD, {0.6f, 0, 0, 0, 0}},
};
}

class EdgeScrolling : public testing::TestWithParam<edge_case>
{
};

TEST_P(EdgeScrolling, AddsTheEdgesContributions)
{
	const edge_case &c = GetParam();
	// The contributions are added to what the axes already hold, so they start at zero here. Zoom
	// is compared with a plain 0, since edges never contribute to it; the expected zoom in the
	// table is not read.
	action_movement_axes axes = {};
	add_edge_scrolling(&axes, &edge_view, c.x, c.y, c.flags);
	EXPECT_NEAR(axes.forward, c.expected.forward, 1e-5f);
	EXPECT_NEAR(axes.slide, c.expected.slide, 1e-5f);
	EXPECT_NEAR(axes.turn, c.expected.turn, 1e-5f);
	EXPECT_NEAR(axes.orbit, c.expected.orbit, 1e-5f);
	EXPECT_EQ(axes.zoom, 0.0f);
}

INSTANTIATE_TEST_SUITE_P(Pointers, EdgeScrolling, testing::ValuesIn(edge_cases),
	[](const testing::TestParamInfo<edge_case> &info) { return std::string(info.param.name); });

// The real input task on its own thread, on a clock that runs as fast as the
// task sleeps: it polls the held key and queues while the main thread drains.
namespace
{
std::atomic<uint64_t> fake_milliseconds = 0;

uint64_t read_fake_clock(void)
{
	return fake_milliseconds.load();
}

void advance_fake_clock(uint32_t milliseconds)
{
	// A sleep of 0 still adds 1, so the clock cannot stand still while the task waits on it.
	fake_milliseconds.fetch_add(milliseconds ? milliseconds : 1);
	std::this_thread::yield();
}
}

TEST_F(ActionQueue, TheInputTaskFeedsTheQueueWhileTheMainThreadDrains)
{
	dispose_keyboard();
	const timer_task_clock clock = {read_fake_clock, advance_fake_clock};
	set_timer_task_clock(&clock);
	initialize_keyboard();
	// The key goes down before queueing is switched on, which is why the very first entry, like
	// the rest, must carry the forward flag.
	hold({_key_w});
	set_keyboard_queue_enabled(true);
	size_t with_forward = 0;
	// The main thread sleeps now and then, so that the task gets its turns
	// even when both threads share one core.
	const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
	// Ends at 200 entries or after 30 real seconds, so a task that never queues fails the test
	// instead of hanging it.
	for (int turn = 0; drained.offered.size() < 200 && std::chrono::steady_clock::now() < give_up; ++turn)
	{
		process_queued_actions();
		if (turn % 64 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200));
	}
	for (const action_queue_entry &entry : drained.offered)
		with_forward += test_action_flag(&entry, _move_forward_action_flag);
	// The clock structure lives in this function, so the task is stopped and the clock pointer
	// reset before the test returns.
	set_keyboard_queue_enabled(false);
	dispose_keyboard();
	set_timer_task_clock(nullptr);
	EXPECT_GE(drained.offered.size(), 200u);
	EXPECT_EQ(with_forward, drained.offered.size());
	EXPECT_GE(get_game_data()->local_time.load(), int32_t(drained.offered.size()));
}

// The game view step ----------------------------------------------------------------------

TEST_F(ActionQueue, EdgeScrollingWaitsUntilThePointerWasInsideOnce)
{
	const rectangle2d view = {0, 0, 416, 640};
	const point2d origin = {0, 0};
	// Runs one pointer position through the view step and returns the changed entry. last_speeds
	// is cleared first, so a speed left from an earlier call cannot be mistaken for this one's.
	auto at = [&](int16_t x, int16_t y)
	{
		action_queue_entry entry = {};
		entry.mouse_x = x;
		entry.mouse_y = y;
		last_speeds = {};
		translate_action_for_game_view(&entry, &origin, &view, true, false);
		return entry;
	};
	flush_queued_actions();
	action_queue_entry entry = at(320, 0);
	EXPECT_EQ(last_speeds.forward, 0.0f) << "not armed after the flush";
	EXPECT_FALSE(test_action_flag(&entry, _move_forward_action_flag));
	// A pointer well inside the view arms scrolling; the same edge position that did nothing
	// before then moves forward at full speed.
	at(320, 200);
	entry = at(320, 0);
	EXPECT_EQ(last_speeds.forward, 1.0f);
	EXPECT_TRUE(test_action_flag(&entry, _move_forward_action_flag)) << "written back into the flags";

	action_queue_entry held = {};
	set_action_flag(&held, _left_button_action_flag, true);
	held.mouse_y = 0;
	last_speeds = {};
	translate_action_for_game_view(&held, &origin, &view, true, false);
	EXPECT_EQ(last_speeds.forward, 0.0f) << "not while the left button is held";
}

TEST_F(ActionQueue, ThePointerBecomesWindowRelativeAndHalvedOnAPixelDoubledScreen)
{
	const rectangle2d view = {0, 0, 416, 640};
	const point2d origin = {10, 20};
	struct
	{
		int16_t x = 0, y = 0;
		bool full_resolution;
		int16_t expected_x, expected_y;
	} cases[] = {{110, 220, true, 100, 200}, {111, 220, false, 50, 100}, {9, 17, false, -1, -3}};
	// Subtracting the origin (10, 20) comes first, then the halving: (111, 220) becomes (101, 200)
	// and then (50, 100). A pointer left of and above the origin keeps its negative offsets
	// unhalved, so (9, 17) gives (-1, -3).
	for (const auto &c : cases)
	{
		action_queue_entry entry = {};
		entry.mouse_x = c.x;
		entry.mouse_y = c.y;
		translate_action_for_game_view(&entry, &origin, &view, c.full_resolution, true);
		EXPECT_EQ(entry.mouse_x, c.expected_x);
		EXPECT_EQ(entry.mouse_y, c.expected_y);
	}

	action_queue_entry moving = entry_with({_move_forward_action_flag, _turn_left_action_flag, _zoom_in_action_flag});
	translate_action_for_game_view(&moving, &origin, &view, true, true);
	EXPECT_FALSE(
		test_action_flag(&moving, _move_forward_action_flag) || test_action_flag(&moving, _turn_left_action_flag));
	EXPECT_TRUE(test_action_flag(&moving, _zoom_in_action_flag)) << "zoom survives suppressed movement";
}

// Auto-repeat on the real input task, its clock stepped one poll period at a
// time by the test: the typed key comes in the first entry and again 14, 17
// and 20 polls later, whatever the thread's timing.
namespace
{
std::atomic<uint64_t> stepped_milliseconds = 0;

uint64_t read_stepped_clock(void)
{
	return stepped_milliseconds.load();
}

// Ignores the requested sleep and leaves the time alone, so it moves only when the test stores a
// new value. The task may wake as often as it likes without an extra poll falling due.
void wait_for_next_step(uint32_t)
{
	std::this_thread::yield();
}
}

TEST_F(ActionQueue, AutoRepeatOnTheInputTaskFollowsItsClock)
{
	dispose_keyboard();
	const timer_task_clock clock = {read_stepped_clock, wait_for_next_step};
	set_timer_task_clock(&clock);
	initialize_keyboard();
	hold({_key_2});
	set_keyboard_queue_enabled(true);
	// Each step of the clock makes the task due one more poll; the test
	// drains what came and steps again until 30 entries are in. The entries
	// are the polls in order, whenever the thread gets to them.
	for (uint64_t step = 1; step <= 400 && drained.offered.size() < 30; ++step)
	{
		// The first time at which step × 30 / 1000 calls are due.
		stepped_milliseconds.store((step * 1000 + 29) / 30);
		// Waits for the step's entry before moving the clock again. The first steps store 34, 67
		// and 100 milliseconds. The turn limit lets the outer loop run out if no entry arrives.
		size_t before = drained.offered.size();
		for (int turn = 0; turn < 100000 && drained.offered.size() == before; ++turn)
		{
			process_queued_actions();
			std::this_thread::yield();
		}
	}
	set_keyboard_queue_enabled(false);
	dispose_keyboard();
	set_timer_task_clock(nullptr);

	ASSERT_GE(drained.offered.size(), 30u);
	std::vector<size_t> typed;
	for (size_t i = 0; i < drained.offered.size(); ++i)
		if (drained.offered[i].key_code == _key_2) typed.push_back(i);
	ASSERT_GE(typed.size(), 4u);
	EXPECT_EQ(drained.offered[typed[0]].character, '2');
	// Distances are counted from the first typed entry, not from the previous repeat: a wait of 14
	// polls, then one repeat every 3.
	EXPECT_EQ(typed[1] - typed[0], 14u);
	EXPECT_EQ(typed[2] - typed[0], 17u);
	EXPECT_EQ(typed[3] - typed[0], 20u);
}
