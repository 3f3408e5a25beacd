/*
 * Checks how the program ends, warns and logs: exit procedures, assertions, debug output, message
 * boxes and user alerts. Code that must halt runs in a child process through EXPECT_EXIT, which
 * compares the exit code and what the child wrote to standard error; where the log matters, the
 * parent then reads the file the child left behind. Warnings, debug messages and message boxes run
 * in the test process itself. Those share the pending error, the debug switch and the hooks, so
 * the tests put back what a later one could trip over.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>

#include "cseries/cseries.h"
#include "engine/graphics/editor_services.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "platform/platform_message_box.h"
#include "test_support.h"

namespace
{
// Starts the log afresh with an opening line of its own. Tests of a halt call it inside the child,
// so that the child is the one writing the file.
void start_log()
{
	get_system_version();
	initialize_error_manager("scarwick");
}

// The three procedures write to standard error because that is the stream EXPECT_EXIT matches; the
// order of the words gives the order of the calls.
void say_first()
{
	std::fputs("first ", stderr);
}
void say_second()
{
	std::fputs("second ", stderr);
}
void say_third()
{
	std::fputs("third ", stderr);
}
// An exit procedure that halts while a halt is already running the procedures.
void halt_with_five()
{
	halt(5);
}
// Differs from every numbered procedure below, so registering it asks for a new entry.
void do_nothing()
{
}
}

TEST(ExitProcedures, RunFromLastRegisteredToFirst)
{
	EXPECT_EXIT(
		{
			register_exit_procedure_here(say_first);
			register_exit_procedure_here(say_second);
			register_exit_procedure_here(say_third);
			halt(3);
		},
		testing::ExitedWithCode(3), "third second first");
}

// What a halt leaves half changed (a timer thread still running, state in
// the middle of a change) must not be met by the static destructors a
// normal exit runs: the halt ends the process after its exit procedures.
TEST(ExitProcedures, HaltRunsTheExitProceduresButNoStaticDestructor)
{
	// The static object is built in the child before the halt, so a normal exit would destroy it
	// and print after "first ", which the anchored pattern refuses.
	struct says_when_destroyed
	{
		~says_when_destroyed()
		{
			std::fputs("destroyed", stderr);
		}
	};
	EXPECT_EXIT(
		{
			static says_when_destroyed object;
			(void)object;
			register_exit_procedure_here(say_first);
			halt(4);
		},
		testing::ExitedWithCode(4), "^first $");
}

// Each N gives a function with its own address. One function registered many times would take a
// single entry and never fill the table.
template <int N> void numbered_exit_procedure()
{
}

template <int... N> void register_numbered_exit_procedures(std::integer_sequence<int, N...>)
{
	(register_exit_procedure_here(numbered_exit_procedure<N>), ...);
}

TEST(ExitProcedures, AllButOneEntryFitAndTheNextHalts)
{
	// With a limit of M, the check count + 1 < M passes at count M - 2, the last one that fits,
	// and fails at count M - 1. The printed line shows that the halt came from the extra procedure
	// and not from an earlier one.
	EXPECT_EXIT(
		{
			register_numbered_exit_procedures(std::make_integer_sequence<int, MAXIMUM_ATEXIT_FUNCTIONS - 1>());
			std::fputs("all registered\n", stderr);
			register_exit_procedure_here(do_nothing);
		},
		testing::ExitedWithCode(255),
		"all registered\n.*atexit_data.count>=0 && atexit_data.count\\+1<MAXIMUM_ATEXIT_FUNCTIONS");
}

// Modules that start again (a second map, another hardware device) register
// their procedure again: it takes no second entry and runs once.
TEST(ExitProcedures, AProcedureRegisteredAgainRunsOnce)
{
	// Twice as many calls as the table has entries, so a second entry for a repeated procedure
	// would end in the full-table halt and exit code 255 instead of 6.
	EXPECT_EXIT(
		{
			for (int i = 0; i < MAXIMUM_ATEXIT_FUNCTIONS; ++i)
			{
				register_exit_procedure_here(say_first);
				register_exit_procedure_here(say_second);
			}
			halt(6);
		},
		testing::ExitedWithCode(6), "^second first $");
}

TEST(ExitProcedures, HaltingAgainKeepsTheSecondExitCodeAndSkipsTheRest)
{
	// The last registered runs first, so halt_with_five halts again before say_first is reached.
	// Its 5 replaces the 9, and standard error stays empty: the complaint goes only to the log.
	EXPECT_EXIT(
		{
			start_log();
			set_debug_output(true);
			register_exit_procedure_here(say_first);
			register_exit_procedure_here(halt_with_five);
			halt(9);
		},
		testing::ExitedWithCode(5), "^$");
	std::string log = read_whole_file(LOG_FILE_NAME);
	EXPECT_NE(log.find("exit() is not reentrant-> an atexit function must have asserted.  Getting out.\n"),
		std::string::npos);
}

TEST(Assertions, FatalAssertionWithoutReasonLogsAHaltLine)
{
	int line = 0;
	EXPECT_EXIT(
		{
			start_log();
			line = __LINE__ + 1;
			vassert(false, nullptr);
		},
		testing::ExitedWithCode(255), "<no reason given>");
	std::string log = read_whole_file(LOG_FILE_NAME);
	(void)line;
	// `line` was set in the child, whose memory the parent does not share, so the text is matched
	// only up to the number.
	EXPECT_NE(log.find("halt in assertions_test.cpp, line #"), std::string::npos) << log;
	EXPECT_NE(log.find(": <no reason given>\n\n"), std::string::npos) << log;
}

TEST(Assertions, ConditionTextIsTheReasonAndPercentSignsStayPlain)
{
	// The condition holds a percent sign on purpose. Passed on as a format string, "%2 =" would be
	// taken for a conversion and the text would come out changed.
	EXPECT_EXIT(
		{
			start_log();
			int number_of_ADPCM_samples = 3;
			assertion(number_of_ADPCM_samples%2 == 0);
		},
		testing::ExitedWithCode(255), "number_of_ADPCM_samples%2 == 0");
	EXPECT_NE(read_whole_file(LOG_FILE_NAME).find(": number_of_ADPCM_samples%2 == 0\n"), std::string::npos);
}

TEST(Assertions, WarningIsLoggedAndExecutionGoesOn)
{
	start_log();
	// __LINE__ + 1 is the line of the vwarn call, so the two statements must stay next to each
	// other.
	int line = __LINE__ + 1;
	vwarn(false, "the view is upside down");
	EXPECT_EQ(get_pending_error(), _error_warning);

	std::string expected =
		"Error: Warning in assertions_test.cpp, line #" + std::to_string(line) + ": the view is upside down\n\n";
	EXPECT_NE(read_whole_file(LOG_FILE_NAME).find(expected), std::string::npos);
	// The warning left an error pending in the test process itself.
	clear_error();
}

TEST(DebugOutput, WritesOnlyWhenOnOrForcedOnce)
{
	start_log();
	// A switch file left from elsewhere would keep the output on and spoil the zeros expected
	// below.
	std::remove("debugger");
	set_debug_output(false);
	EXPECT_EQ(print_debug_message("hidden %d", 1), 0);

	// The force is used up by one message: the next call is silent again.
	force_next_debug_message();
	// The result counts the characters of the formatted text, "forced 2", without the newline the
	// log adds.
	EXPECT_EQ(print_debug_message("forced %d", 2), 8);
	EXPECT_EQ(print_debug_message("hidden again"), 0);

	set_debug_output(true);
	EXPECT_EQ(print_debug_message("shown"), 5);

	std::string log = read_whole_file(LOG_FILE_NAME);
	// The log's opening line is skipped; the rest must match exactly, so a hidden message that
	// slipped through would show.
	std::string after_first_line = log.substr(log.find('\n') + 1);
	EXPECT_EQ(after_first_line, "forced 2\nshown\n");
}

TEST(DebugOutput, SwitchFileKeepsItOn)
{
	// An empty file is enough: its presence alone keeps the output on against
	// set_debug_output(false).
	FILE *switch_file = std::fopen("debugger", "w");
	ASSERT_NE(switch_file, nullptr);
	std::fclose(switch_file);
	set_debug_output(false);
	EXPECT_TRUE(debug_output_on());
	std::remove("debugger");
	set_debug_output(false);
	EXPECT_FALSE(debug_output_on());
}

namespace
{
// One recorded call. The texts are copied into strings because the formatted buffers need not last
// beyond the call.
struct shown_message
{
	void *owner;
	std::string text;
	std::string caption;
	int icon;
};
std::vector<shown_message> shown_messages;
std::string message_order;

// Stands in for the platform's box. The 7 is arbitrary, which lets the test see that
// show_warning_message hands the box's result back.
int record_message_box(void *owner, const char *text, const char *caption, int icon)
{
	shown_messages.push_back({owner, text, caption, icon});
	message_order += "box ";
	return 7;
}
void before_message()
{
	message_order += "before ";
}
void after_message()
{
	message_order += "after ";
}
}

TEST(MessageBoxes, WarningIsOwnedByTheMainWindowAndSystemMessagesRunTheirHooks)
{
	// Only the address matters: it is passed through as an opaque owner and compared.
	int window = 0;
	main_window_handle = &window;
	set_platform_message_box_hook(record_message_box);
	set_system_message_callbacks(before_message, after_message);
	shown_messages.clear();
	message_order.clear();

	EXPECT_EQ(show_warning_message("cannot load %s", "mesh"), 7);
	show_system_message("disk %d is full", 2);

	ASSERT_EQ(shown_messages.size(), 2u);
	EXPECT_EQ(shown_messages[0].owner, &window);
	EXPECT_EQ(shown_messages[0].text, "cannot load mesh");
	EXPECT_EQ(shown_messages[0].icon, _message_box_icon_exclamation);
	EXPECT_EQ(shown_messages[1].owner, nullptr);
	EXPECT_EQ(shown_messages[1].text, "disk 2 is full");
	// The first "box" is the warning, which runs no callbacks; the system message then gives
	// "before box after".
	EXPECT_EQ(message_order, "box before box after ");

	// The handle points at a local variable and must not survive the test.
	set_platform_message_box_hook(nullptr);
	set_system_message_callbacks(nullptr, nullptr);
	main_window_handle = nullptr;
}

TEST(AlertUser, ContinueReturnsQuitRunsExitProceduresOnceAndOthersHalt)
{
	// Runs in the test process itself: if it did not return, the whole test program would end
	// here.
	alert_user(_alert_continue, 128, 1, 0);
	// halt_with_five runs first and halts again, so its 5 wins and "first" is never printed.
	// Without it, as in the next case, quitting ends with 255 after say_first.
	EXPECT_EXIT(
		{
			register_exit_procedure_here(say_first);
			register_exit_procedure_here(halt_with_five);
			alert_user(_alert_quit, 128, 1, 0);
		},
		testing::ExitedWithCode(5), "^$");
	EXPECT_EXIT(
		{
			register_exit_procedure_here(say_first);
			alert_user(_alert_quit, 128, 1, 0);
		},
		testing::ExitedWithCode(255), "first");
	EXPECT_EXIT(alert_user(2, 128, 1, 0), testing::ExitedWithCode(255), "<no reason given>");
}

TEST(CseriesFlag, TogglesBetweenStates)
{
	// The starting state is not assumed; only two calls in a row must differ.
	bool first = toggle_cseries_flag();
	EXPECT_NE(toggle_cseries_flag(), first);
}
