/*
 * Turns the action's parameters into one sniff definition and passes it to the sniffer, which does
 * the waiting. A missing or unknown test case and negative reminder times are refused before the
 * definition is built, so a bad script arms nothing. No state is kept here; the action identifier
 * in the definition ties the sniff to its action.
 */
#include "map_actions/procedures/tutorial_test_action_proc.h"

#include "map_actions/engine/sniffing.h"
#include "map_actions/engine/map_action_engine.h"
#include "map_actions/map_actions.h"
#include "map_actions/procedures/map_action_parameter_checks.h"

namespace
{
enum
{
	DEFAULT_REMINDER_DELAY = 150, // ticks
	DEFAULT_FIRST_REMINDER_DELAY = 150,
	// The test case is a sniff type: 0 disarms, 1 asks whether the overhead
	// map is open, 50..162 arm a watch.
	MAXIMUM_TEST_CASE = LAST_COMMAND_SNIFF_TYPE
};

constexpr tag TEST_CASE_FIELD = four_cc("case");
constexpr tag REMINDER_TIMES_FIELD = four_cc("time");
constexpr tag FIRST_REMINDER_FIELD = four_cc("inde");
constexpr tag KEEP_ARMED_FIELD = four_cc("nclr");
constexpr tag KEEP_REMINDING_FIELD = four_cc("keep");

const map_action_parameter_expectation tutorial_test_rules[] = {{TEST_CASE_FIELD, _parameter_integer, int16_t(NONE)},
	{REMINDER_TIMES_FIELD, _parameter_integer, int16_t(NONE)},
	{FIRST_REMINDER_FIELD, _parameter_integer, int16_t(NONE)}, {KEEP_ARMED_FIELD, _parameter_flag, int16_t(NONE)},
	{KEEP_REMINDING_FIELD, _parameter_flag, int16_t(NONE)}};

// The reminder delay and its random part; only a pair of values is taken.
void read_reminder_times(int16_t index, int32_t *delay, int32_t *delta)
{
	int32_t times[3];
	*delay = DEFAULT_REMINDER_DELAY;
	*delta = 0;
	// Any count other than two keeps the defaults of 150 and 0 set above.
	if (get_map_action_parameter_array(index, REMINDER_TIMES_FIELD, _parameter_integer, times, 3) != 2) return;
	*delay = times[0];
	*delta = times[1];
}
}

int32_t tutorial_test_action_proc(int16_t index)
{
	if (!check_map_action_parameters(index, tutorial_test_rules, int32_t(number_of_elements(tutorial_test_rules))))
		return 0;
	int32_t test_case;
	if (!get_map_action_long_parameter(index, TEST_CASE_FIELD, _parameter_integer, &test_case, 0))
	{
		map_action_debug_message(index, "missing test case");
		return 0;
	}
	// The sniffer keeps the case in 16 bits; a value beyond the sniff types
	// would arm a watch nobody asked for.
	if (test_case < 0 || test_case > MAXIMUM_TEST_CASE)
	{
		report_map_action_parameter_error(index, "test case #%d is not a sniff type", int(test_case));
		return 0;
	}
	int32_t delay, delta;
	read_reminder_times(index, &delay, &delta);
	if (delay < 0 || delta < 0)
	{
		report_map_action_parameter_error(
			index, "reminder times #%d and #%d must not be negative", int(delay), int(delta));
		return 0;
	}
	int32_t first_delay = DEFAULT_FIRST_REMINDER_DELAY;
	// The result goes untested because the default already in first_delay serves when 'inde' is
	// absent.
	get_map_action_long_parameter(index, FIRST_REMINDER_FIELD, _parameter_integer, &first_delay, 0);

	sniff_definition definition = {};
	// The two flags work in opposite senses: leaving out 'nclr' sets the clearing bit, while
	// giving 'keep' sets the reminding bit.
	definition.flags = (map_action_has_flag(index, KEEP_ARMED_FIELD) ? 0 : _sniff_clears_after_match_flag) |
		(map_action_has_flag(index, KEEP_REMINDING_FIELD) ? _sniff_reminds_after_match_flag : 0);
	definition.action_identifier = get_map_action_identifier(index);
	// The range check above makes this narrowing lossless.
	definition.type = int16_t(test_case);
	definition.first_reminder_delay = first_delay;
	definition.reminder_delay = delay;
	definition.reminder_delay_delta = delta;
	return start_sniff(&definition) ? _map_action_execution_succeeded_flag : 0;
}
