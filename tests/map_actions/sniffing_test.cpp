// The command sniffer: an armed sniff lets through what it waits for (and
// tells the action once), swallows everything else, and reminds the player
// at most once per reminder delay; the game's outgoing command step drops
// what it swallows.
#include "map_actions/map_action_engine_fixture.h"

#include "engine/lifecycle/game_clock.h"
#include "engine/services/action_flags.h"
#include "engine/simulation/commands.h"
#include "engine/simulation/units/monster_commands.h"
#include "map_actions/engine/sniffing.h"

namespace
{
// Builds a general command for the single unit 1. The pieces go in as verb, data record, then unit
// array. The type is the record's second field, and the first stays 0.
command_buffer general_command(int16_t type)
{
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, _general_command);
	general_command_data data = {0, type};
	encode_command_data(&cursor, sizeof(data), &data, general_command_data_bs_data);
	const int16_t units[] = {1};
	encode_command_array(&cursor, 1, 2, units, identifier_bs_data);
	return buffer;
}

// Flags and formation are the two fields the tests vary. The formation number only counts together
// with flag 0x8: the rows below expect type 162 to refuse formation 2 sent with flags 0.
command_buffer movement_command(int16_t flags, int16_t formation)
{
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, _movement_command);
	movement_command_data data = {flags, formation, 0, 0};
	encode_command_data(&cursor, sizeof(data), &data, movement_command_data_bs_data);
	const int16_t units[] = {1};
	encode_command_array(&cursor, 1, 2, units, identifier_bs_data);
	return buffer;
}

// Writes the aggressors before the targets. Both arrays are encoded in the same way, so only this
// order tells who attacks from who is attacked; the special attack rows depend on it.
command_buffer target_command(int16_t flags, std::vector<int16_t> aggressors, std::vector<int16_t> targets)
{
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, _target_command);
	encode_command_data(&cursor, sizeof(flags), &flags, flags_command_data_bs_data);
	encode_command_array(&cursor, int16_t(aggressors.size()), 2, aggressors.data(), identifier_bs_data);
	encode_command_array(&cursor, int16_t(targets.size()), 2, targets.data(), identifier_bs_data);
	return buffer;
}

// Encodes the verb and nothing after it, which is enough for the sync and null commands.
command_buffer bare_command(int8_t verb)
{
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, verb);
	return buffer;
}

command_buffer chat_command(void)
{
	command_buffer buffer;
	command_cursor cursor;
	begin_command_encoding(&cursor, &buffer, _chat_command);
	int16_t flags = 0;
	encode_command_data(&cursor, sizeof(flags), &flags, flags_command_data_bs_data);
	encode_command_string(&cursor, "hello", MAXIMUM_CHAT_COMMAND_LENGTH);
	return buffer;
}

// Time and mouse_x get values other than zero, so a blanked entry differs from an untouched one
// even when no flag or key is set.
action_queue_entry input_with(std::vector<int16_t> flags, int16_t key_code = int16_t(NONE))
{
	action_queue_entry entry = {};
	entry.time = 77;
	entry.mouse_x = 10;
	// Absent keys are NONE and not 0, because 0 is itself a key code.
	entry.character = int16_t(NONE);
	entry.key_code = key_code;
	for (int16_t flag : flags) set_action_flag(&entry, flag, true);
	return entry;
}
} // namespace

// Gives each test an action to wait on, with a second action that the first one's error list
// activates and its success list deactivates.
class SniffingTest : public MapActionEngineTest
{
  protected:
	void SetUp() override
	{
		MapActionEngineTest::SetUp();
		lesson = add_action("lesson");
		reminder = add_action("reminder");
		set_list(lesson, MAP_ACTION_ACTIVATE_ON_ERROR, {reminder});
		set_list(lesson, MAP_ACTION_DEACTIVATE_ON_SUCCESS, {reminder});
	}

	void TearDown() override
	{
		// The armed sniff and the map query are set through free functions, so they would outlive
		// the fixture and reach the next test.
		stop_sniff();
		install_sniffing_overhead_map_query(nullptr);
		MapActionEngineTest::TearDown();
	}

	// Arms a command or input sniff on the lesson. By default it disarms at the first match and
	// may remind at once, then every 100 ticks.
	void arm(int16_t type, int32_t flags = _sniff_clears_after_match_flag, int32_t first_delay = 0, int32_t delay = 100)
	{
		// A success left from an earlier arming would make has_succeeded true for a row that
		// matched nothing.
		get_map_action(lesson)->flags &= ~_map_action_succeeded_flag;
		// The sniff names its action by identifier, while lesson is the index add_action returned.
		const sniff_definition definition = {flags, get_map_action_identifier(lesson), type, first_delay, delay, 0};
		EXPECT_EQ(start_sniff(&definition), 0);
	}

	// Counts log lines, since the succeeded flag looks the same after one success as after two.
	int successes(void)
	{
		return count_lines_with("succeeded");
	}

	int16_t lesson = int16_t(NONE);
	int16_t reminder = int16_t(NONE);
};

TEST_F(SniffingTest, ACommandSniffLetsThroughOnlyWhatItWaitsFor)
{
	struct row
	{
		int16_t type;
		const char *what;
		command_buffer command;
		bool passes;
	};
	// Flag 0x2 marks the special attack. Types 150 and 151 split it by whether the aggressors are
	// all among the targets: {1, 2} within {1, 2, 3} is an attack on itself, while {1, 3} lacks 2
	// and is an attack on another.
	const row rows[] = {
		{105, "chat", chat_command(), false},
		{105, "sync", bare_command(_sync_command), true},
		{105, "null", bare_command(_null_command), true},
		{105, "movement", movement_command(0, 0), true},
		{100, "stop", general_command(_general_command_stop), true},
		{100, "scatter", general_command(_general_command_scatter), false},
		{104, "stand ground", general_command(_general_command_stand_ground), true},
		{106, "target", target_command(0, {1}, {2}), true},
		{106, "movement", movement_command(0, 0), false},
		{109, "stop", general_command(_general_command_stop), true},
		{109, "retreat", general_command(_general_command_retreat), false},
		{109, "target", target_command(0, {1}, {2}), true},
		{150, "special attack on itself", target_command(0x2, {1, 2}, {1, 2, 3}), true},
		{150, "special attack on another", target_command(0x2, {1, 2}, {1, 3}), false},
		{151, "special attack on another", target_command(0x2, {1, 2}, {1, 3}), true},
		{151, "special attack on itself", target_command(0x2, {4}, {4}), false},
		{152, "plain target", target_command(0, {1}, {2}), false},
		{152, "special attack", target_command(0x2, {1}, {2}), true},
		{160, "formation 2", movement_command(0x8, 2), true},
		{160, "formation 8", movement_command(0x8, 8), false},
		{161, "formation 8", movement_command(0x8, 8), true},
		{162, "no formation", movement_command(0, 2), false},
		{162, "formation 5", movement_command(0x8, 5), true},
		{120, "movement", movement_command(0, 0), false},
		{120, "null", bare_command(_null_command), true},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(testing::Message() << r.type << " " << r.what);
		arm(r.type);
		command_buffer original = r.command;
		lines().clear();
		EXPECT_EQ(sniff_command(r.command.header()), r.passes);
		// The caller's record is never touched.
		EXPECT_EQ(std::memcmp(original.bytes, r.command.bytes, r.command.header()->size), 0);
		// Null and sync pass every command sniff without counting as a match, so the expectation
		// needs both a pass and a verb above _sync_command. The row "sync" passes, yet the lesson
		// must not succeed and type 105 must stay armed.
		bool matched = r.passes && r.command.header()->verb > _sync_command;
		EXPECT_EQ(has_succeeded(lesson), matched);
		// The match disarms (flag 0x1); a mere pass-through does not.
		EXPECT_EQ(get_sniff_type(), matched ? int16_t(_sniff_disarmed) : r.type);
	}
}

// Without flag 0x1 the sniff stays armed: a second match passes without a
// second success, a wrong command is still dropped.
TEST_F(SniffingTest, AMatchTellsTheActionOnce)
{
	arm(105, 0);
	command_buffer move = movement_command(0, 0);
	EXPECT_TRUE(sniff_command(move.header()));
	EXPECT_TRUE(sniff_command(move.header()));
	EXPECT_EQ(successes(), 1);
	EXPECT_EQ(get_sniff_type(), 105);
	command_buffer chat = chat_command();
	EXPECT_FALSE(sniff_command(chat.header()));
	// Disarmed, everything passes.
	arm(0);
	EXPECT_TRUE(sniff_command(chat.header()));
}

// Reminders run the action's error lists at most once per delay, and never
// before the first delay has passed; after a match they stop unless flag 0x2.
TEST_F(SniffingTest, RemindersComeAtMostOncePerDelay)
{
	// The clock is set before arming, because the first delay of 50 runs from the time the sniff
	// starts.
	get_game_data()->game_time = 1000;
	arm(105, 0, 50, 100);
	command_buffer chat = chat_command();
	auto reminders = [&](void) { return count_lines_with("had an error"); };
	lines().clear();
	for (int32_t time = 1000; time < 1300; time += 5)
	{
		get_game_data()->game_time = time;
		// Two wrong commands in the same tick must give one reminder at most, so the second call
		// checks that the delay restarts at once.
		EXPECT_FALSE(sniff_command(chat.header()));
		EXPECT_FALSE(sniff_command(chat.header()));
	}
	// Due after 1050, then 100 ticks after each: 1055, 1160, 1265.
	EXPECT_EQ(reminders(), 3);
	EXPECT_TRUE(is_active(reminder));

	for (int32_t flags : {0, int32_t(_sniff_reminds_after_match_flag)})
	{
		SCOPED_TRACE(flags);
		arm(105, flags, 0, 10);
		command_buffer move = movement_command(0, 0);
		EXPECT_TRUE(sniff_command(move.header()));
		lines().clear();
		// 50 ticks are well past the delay of 10, so only flag 0x2 decides whether a reminder
		// comes. Neither round disarms on its match, so the chat is still dropped.
		get_game_data()->game_time += 50;
		EXPECT_FALSE(sniff_command(chat.header()));
		EXPECT_EQ(reminders(), flags ? 1 : 0);
	}
}

// An input sniff blanks every player input but the one it waits for; typed
// keys 0 to 15 are no player input.
TEST_F(SniffingTest, AnInputSniffBlanksEverythingButItsControls)
{
	struct row
	{
		int16_t type;
		const char *what;
		action_queue_entry entry;
		bool blanked, matched;
	};
	// Key 5 is left alone and key 16 is blanked, which fixes the edge of the typed keys. An entry
	// with no input is neither blanked nor a match.
	const row rows[] = {
		{50, "move forward", input_with({_action_move_forward}), true, false},
		{50, "overhead map", input_with({OVERHEAD_MAP_ACTION_FLAG}), false, true},
		{50, "key 5", input_with({}, 5), false, false},
		{50, "key 16", input_with({}, 16), true, false},
		{50, "nothing", input_with({}), false, false},
		{51, "orbit", input_with({_action_orbit_positive}), false, true},
		{52, "backward", input_with({_action_move_backward}), false, true},
		{53, "turn", input_with({_action_turn_negative}), false, true},
		{54, "sideways", input_with({_action_sideways_positive}), false, true},
		{55, "zoom", input_with({_action_zoom_negative}), false, true},
		{55, "flag 31", input_with({31}), true, false},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(testing::Message() << r.type << " " << r.what);
		arm(r.type);
		// The sniffer writes into the entry it is given, so the row's own copy is kept for the
		// comparison.
		action_queue_entry entry = r.entry;
		sniff_player_input(&entry);
		if (r.blanked)
		{
			// Blanking resets the whole entry, time and mouse included, and puts NONE in both key
			// fields.
			action_queue_entry blank = {};
			blank.character = blank.key_code = int16_t(NONE);
			EXPECT_EQ(std::memcmp(&entry, &blank, sizeof(entry)), 0);
		}
		else
		{
			EXPECT_EQ(std::memcmp(&entry, &r.entry, sizeof(entry)), 0);
		}
		EXPECT_EQ(has_succeeded(lesson), r.matched);
	}
	// A command sniff leaves input alone, and an input sniff commands.
	arm(105);
	action_queue_entry entry = input_with({_action_move_forward});
	sniff_player_input(&entry);
	EXPECT_TRUE(test_action_flag(&entry, _action_move_forward));
	arm(50);
	command_buffer chat = chat_command();
	EXPECT_TRUE(sniff_command(chat.header()));
}

// Type 1 only asks whether the overhead map is open; an armed sniff stays.
TEST_F(SniffingTest, TheOverheadMapQueryArmsNothing)
{
	arm(105);
	const sniff_definition query = {0, get_map_action_identifier(lesson), _sniff_overhead_map_query, 0, 0, 0};
	// For this type the result is the answer itself: 0 while no query is installed, 1 once the
	// installed one says the map is open.
	EXPECT_EQ(start_sniff(&query), 0);
	install_sniffing_overhead_map_query([]() { return true; });
	EXPECT_EQ(start_sniff(&query), 1);
	EXPECT_EQ(get_sniff_type(), 105);
}

// The game's outgoing step: what the sniffer swallows never reaches
// "incoming"; what it lets through does.
TEST_F(SniffingTest, TheOutgoingCommandStepDropsSwallowedCommands)
{
	// The incoming queue is shared, and a command left in it would show up among the verbs
	// compared below.
	flush_incoming_command_queue();
	arm(105, 0);
	command_buffer chat = chat_command();
	command_buffer move = movement_command(0, 0);
	ASSERT_TRUE(queue_outgoing_command(chat.header()));
	ASSERT_TRUE(queue_outgoing_command(move.header()));
	// Queueing accepts both commands; the chat is dropped only in this step. It was queued first,
	// so it meets the sniff before the movement has matched.
	send_local_commands(1);
	command_buffer taken;
	std::vector<int8_t> verbs;
	while (dequeue_incoming_command(COMMAND_ANY_TIME, &taken)) verbs.push_back(taken.header()->verb);
	// Comparing the whole list also catches a command that arrives twice.
	EXPECT_EQ(verbs, std::vector<int8_t>{_movement_command});
	EXPECT_TRUE(has_succeeded(lesson));
}
