// The tutorial test: its parameters become the sniffer's watch for its own
// action, the overhead map query answers at once, and cases that are no
// sniff type are refused.
#include "map_actions/procedures/script_procedure_fixture.h"

#include "map_actions/engine/sniffing.h"
#include "game_host.h"
#include "map_actions/procedures/tutorial_test_action_proc.h"

namespace
{
// The state lives outside the fixture because the query installed in the sniffer is a plain
// function, with no object to read it from.
bool overhead_map_open = false;
bool is_overhead_map_open(void)
{
	return overhead_map_open;
}

class TutorialTest : public MapActionProcedureTest
{
  protected:
	void SetUp() override
	{
		MapActionProcedureTest::SetUp();
		// The flag outlives each test, so it is closed again here before the query is installed.
		overhead_map_open = false;
		install_sniffing_overhead_map_query(is_overhead_map_open);
	}
	void TearDown() override
	{
		// The armed sniff and the installed query belong to the sniffer, not to the fixture. Both
		// are dropped here so that the next test does not inherit them.
		stop_sniff();
		install_sniffing_overhead_map_query(nullptr);
		MapActionProcedureTest::TearDown();
	}
};

TEST_F(TutorialTest, ArmsTheSnifferForItsOwnAction)
{
	struct armed_case
	{
		int32_t test_case;
		int16_t armed; // the sniff type afterwards
	};
	// 162 is the highest case accepted, as 163 is refused further down. Case 0 is accepted too,
	// but leaves nothing armed, even though a sniff was armed just before.
	for (const armed_case &c : {armed_case{105, 105}, armed_case{50, 50}, armed_case{162, 162}, armed_case{0, 0}})
	{
		const sniff_definition earlier = {0, 1, 105, 0, 0, 0}; // another sniff armed before
		start_sniff(&earlier);
		int16_t action = add_action("lesson", four_cc("tute"));
		set(action, "case", _parameter_integer, std::vector<int32_t>{c.test_case});
		EXPECT_EQ(tutorial_test_action_proc(action), 0) << c.test_case;
		EXPECT_EQ(get_sniff_type(), c.armed) << c.test_case;
	}
}

TEST_F(TutorialTest, TheOverheadMapQuerySucceedsOnlyWhileTheMapIsOpen)
{
	int16_t lesson = add_action("armed lesson", four_cc("tute"));
	set(lesson, "case", _parameter_integer, std::vector<int32_t>{108});
	// Arms 108 first, so that the end of the test can tell whether the query, case 1, disturbs a
	// sniff that is already waiting.
	tutorial_test_action_proc(lesson);
	int16_t query = add_action("query", four_cc("tute"));
	set(query, "case", _parameter_integer, std::vector<int32_t>{1});
	EXPECT_EQ(tutorial_test_action_proc(query), 0);
	overhead_map_open = true;
	EXPECT_EQ(tutorial_test_action_proc(query), 2);
	EXPECT_EQ(get_sniff_type(), 108) << "an armed sniff stays armed";
}

TEST_F(TutorialTest, AWatchedMatchSucceedsTheActionThroughTheSniffer)
{
	// A movement command is the expected one: the action succeeds, and
	// without 'nclr' the sniff disarms.
	int16_t lesson = add_action("move them", four_cc("tute"));
	int16_t on_success = add_action("next lesson", four_cc("null"));
	set(lesson, "case", _parameter_integer, std::vector<int32_t>{105});
	set(lesson, "acos", _parameter_action_identifier, std::vector<int16_t>{id(on_success)});
	tutorial_test_action_proc(lesson);
	command_buffer buffer;
	std::string reason;
	ASSERT_TRUE(parse_game_host_command("0 0 move units=1 waypoints=100:100", &buffer, &reason)) << reason;
	// The sniffer, not the procedure, completes the action here: the matching command activates
	// what 'acos' lists.
	EXPECT_TRUE(sniff_command(buffer.header()));
	EXPECT_TRUE(active(on_success));
	EXPECT_EQ(get_sniff_type(), 0);

	// With 'nclr' it stays armed.
	set_flag(lesson, "nclr");
	// The match above disarmed the sniff, so the procedure must run again to arm it, this time
	// with 'nclr' present.
	tutorial_test_action_proc(lesson);
	EXPECT_TRUE(sniff_command(buffer.header()));
	EXPECT_EQ(get_sniff_type(), 105);
}

TEST_F(TutorialTest, WithoutACaseOrWithOneNoSniffKnowsNothingIsArmed)
{
	int16_t missing = add_action("no case", four_cc("tute"));
	EXPECT_EQ(tutorial_test_action_proc(missing), 0);
	EXPECT_TRUE(shown("missing test case"));
	EXPECT_EQ(get_sniff_type(), 0);
	// -1 and 163 lie just outside the accepted range. 0x10069 shows that the range is checked on
	// the full 32-bit value, before it is narrowed to a sniff type.
	for (int32_t test_case : {-1, 163, 0x10069}) // the last would be 105 in 16 bits
	{
		int16_t action = add_action("bad case", four_cc("tute"));
		// The witness becomes active when the action reports an error, which sets a refused case
		// apart from a quiet result of 0.
		int16_t witness = add_error_witness(action);
		set(action, "case", _parameter_integer, std::vector<int32_t>{test_case});
		EXPECT_EQ(tutorial_test_action_proc(action), 0) << test_case;
		EXPECT_EQ(get_sniff_type(), 0) << test_case;
		EXPECT_TRUE(active(witness)) << test_case;
	}
}
}
