// The map-action engine: when actions trigger, what their results and lists
// do to other actions, how deactivation modes end them, and how a demo game
// and the editor's clock keep the script from running.
#include "map_actions/map_action_engine_fixture.h"

#include "engine/map/model_effects.h"
#include "engine/simulation/groups/attack_ai.h"
#include "engine/simulation/projectiles/projectile_group_definitions.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/world_effects/scenery.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/units/monster_ownership.h"
#include "engine/simulation/units/monster_state_effects.h"
#include "sample_map.h"

namespace
{
enum result_kind
{
	_refused, // an inhibitor stops the trigger
	_failed,
	_succeeded,
	_finished_succeeded,
	_finished_failed
};
} // namespace

// Each deactivation mode against each kind of trigger outcome: whether the
// action is still active after the update.
TEST_F(MapActionEngineTest, DeactivationModesAgainstEveryOutcome)
{
	struct row
	{
		int16_t mode;
		result_kind outcome;
		bool still_active;
	};
	const row rows[] = {
		{_deactivate_on_trigger, _refused, false},
		{_deactivate_on_trigger, _failed, false},
		{_deactivate_on_trigger, _succeeded, false},
		{_deactivate_on_execution, _refused, true},
		{_deactivate_on_execution, _failed, false},
		{_deactivate_on_execution, _succeeded, false},
		{_deactivate_on_successful_execution, _refused, true},
		{_deactivate_on_successful_execution, _failed, true},
		{_deactivate_on_successful_execution, _succeeded, false},
		{_deactivate_never, _refused, true},
		{_deactivate_never, _failed, true},
		{_deactivate_never, _succeeded, true},
		{_deactivate_never, _finished_succeeded, false},
		{_deactivate_never, _finished_failed, false},
		{_deactivate_on_failed_execution, _refused, true},
		{_deactivate_on_failed_execution, _failed, false},
		{_deactivate_on_failed_execution, _succeeded, true},
	};
	int32_t time = 0;
	for (const row &r : rows)
	{
		SCOPED_TRACE(testing::Message() << "mode " << r.mode << " outcome " << int(r.outcome));
		int16_t action = add_action("under test", r.mode);
		get_map_action(action)->trigger_time_lower_bound = 0;
		if (r.outcome == _refused)
		{
			int16_t blocker = add_action("blocker");
			get_map_action(blocker)->flags |= _map_action_succeeded_flag;
			set_list(action, MAP_ACTION_INHIBITORS, {blocker});
		}
		const int32_t results[] = {0, 0, _map_action_execution_succeeded_flag,
			_map_action_finished_flag | _map_action_execution_succeeded_flag, _map_action_finished_flag};
		set_result(action, results[r.outcome]);
		activate_map_action(action);
		time += MAP_ACTION_UPDATE_PERIOD;
		executions().clear();
		update_at(time);
		EXPECT_EQ(executions().size(), r.outcome == _refused ? 0u : 1u);
		EXPECT_EQ(is_active(action), r.still_active);
		// An action still active is due again at once (no delay).
		if (r.still_active)
		{
			EXPECT_EQ(get_map_action(action)->next_trigger_time, time);
		}
		EXPECT_EQ(has_succeeded(action), r.outcome == _succeeded || r.outcome == _finished_succeeded);
		for (int16_t i = 0; i < get_map_action_count(); ++i)
			if (get_map_action_if_used(i)) delete_map_action(i);
	}
}

// Success runs 'acos' and 'deos', failure 'acof', an error 'acer' and 'deer';
// activation 'acoa' and 'deoa', deactivation 'acod' and 'deod'. A chain: the
// first succeeds and starts the second, which fails and starts the third.
TEST_F(MapActionEngineTest, OutcomeListsChainSuccessAndFailure)
{
	int16_t first = add_action("first", _deactivate_on_successful_execution);
	int16_t second = add_action("second", _deactivate_on_execution);
	int16_t third = add_action("third");
	int16_t stopped_on_success = add_action("stopped on success");
	int16_t started_on_deactivation = add_action("started on deactivation");
	set_result(first, _map_action_execution_succeeded_flag);
	set_result(second, 0);
	set_list(first, MAP_ACTION_ACTIVATE_ON_SUCCESS, {second});
	set_list(first, MAP_ACTION_DEACTIVATE_ON_SUCCESS, {stopped_on_success});
	set_list(second, MAP_ACTION_ACTIVATE_ON_FAILURE, {third});
	set_list(second, MAP_ACTION_ACTIVATE_ON_DEACTIVATION, {started_on_deactivation});
	activate_map_action(stopped_on_success);
	activate_map_action(first);

	update_at(32);
	EXPECT_FALSE(is_active(first));
	EXPECT_TRUE(has_succeeded(first));
	EXPECT_FALSE(is_active(stopped_on_success));
	// Activated during the pass with higher indices and due now: they ran in
	// it (the third and the one started on deactivation, by the second).
	EXPECT_EQ(executions(), (std::vector<int16_t>{first, second, third, started_on_deactivation}));
	EXPECT_FALSE(is_active(second));
	EXPECT_FALSE(has_succeeded(second));
	EXPECT_TRUE(is_active(third));
	EXPECT_TRUE(is_active(started_on_deactivation));

	// An error starts and stops its lists and leaves the flags alone.
	int16_t erring = add_action("erring");
	int16_t started_on_error = add_action("started on error");
	set_list(erring, MAP_ACTION_ACTIVATE_ON_ERROR, {started_on_error});
	set_list(erring, MAP_ACTION_DEACTIVATE_ON_ERROR, {third});
	uint32_t before = flags_of(erring);
	map_action_had_error(erring);
	EXPECT_EQ(flags_of(erring), before);
	EXPECT_TRUE(is_active(started_on_error));
	EXPECT_FALSE(is_active(third));
	EXPECT_EQ(count_lines_with("had an error"), 1);

	// Activation's own lists.
	int16_t starter = add_action("starter");
	set_list(starter, MAP_ACTION_ACTIVATE_ON_ACTIVATION, {third});
	set_list(starter, MAP_ACTION_DEACTIVATE_ON_ACTIVATION, {started_on_error});
	activate_map_action(starter);
	EXPECT_TRUE(is_active(third));
	EXPECT_FALSE(is_active(started_on_error));
}

// Lists that name their own action, or actions that name each other, end
// instead of running forever.
// An event's lists run in the order of the action's parameters, whichever
// kind they are: a deactivation stored first and an activation after it leave
// the listed action active, and the other way round inactive.
TEST_F(MapActionEngineTest, AnEventsListsRunInTheOrderOfTheParameters)
{
	struct
	{
		bool deactivation_first;
		bool listed_active_after;
	} cases[] = {{true, true}, {false, false}};
	for (const auto &c : cases)
	{
		int16_t owner = add_action("owner");
		int16_t listed = add_action("listed");
		if (c.deactivation_first) set_list(owner, MAP_ACTION_DEACTIVATE_ON_ACTIVATION, {listed});
		set_list(owner, MAP_ACTION_ACTIVATE_ON_ACTIVATION, {listed});
		if (!c.deactivation_first) set_list(owner, MAP_ACTION_DEACTIVATE_ON_ACTIVATION, {listed});
		activate_map_action(owner);
		EXPECT_EQ(is_active(listed), c.listed_active_after) << "deactivation first: " << c.deactivation_first;
	}
}

TEST_F(MapActionEngineTest, ListsThatCycleEnd)
{
	int16_t a = add_action("a");
	int16_t b = add_action("b");
	set_list(a, MAP_ACTION_ACTIVATE_ON_ACTIVATION, {b, a});
	set_list(b, MAP_ACTION_ACTIVATE_ON_ACTIVATION, {a});
	set_list(a, MAP_ACTION_DEACTIVATE_ON_DEACTIVATION, {b, a});
	set_list(b, MAP_ACTION_DEACTIVATE_ON_DEACTIVATION, {a});
	activate_map_action(a);
	EXPECT_TRUE(is_active(a));
	EXPECT_TRUE(is_active(b));
	deactivate_map_action(a);
	EXPECT_FALSE(is_active(a));
	EXPECT_FALSE(is_active(b));
}

// An action that lists itself in 'trsi' is refused on the inner trigger; a
// chain of five is refused at the fifth.
TEST_F(MapActionEngineTest, TriggerRecursionIsRefused)
{
	int16_t self = add_action("self");
	set_list(self, MAP_ACTION_TRIGGER_SIMULTANEOUSLY, {self});
	EXPECT_EQ(trigger_map_action(self), _map_action_executed_flag);
	EXPECT_EQ(executions(), std::vector<int16_t>{self});
	EXPECT_EQ(count_lines_with("no trigger recursion"), 1);

	executions().clear();
	std::vector<int16_t> chain;
	for (int i = 0; i < 5; ++i) chain.push_back(add_action("link"));
	for (size_t i = 0; i + 1 < chain.size(); ++i) set_list(chain[i], MAP_ACTION_TRIGGER_SIMULTANEOUSLY, {chain[i + 1]});
	activate_map_action(chain[0]);
	update_at(32);
	// The inner triggers run first ('trsi' comes before the execution).
	EXPECT_EQ(executions(), (std::vector<int16_t>{chain[3], chain[2], chain[1], chain[0]}));
	EXPECT_EQ(count_lines_with("recursion limit is #4"), 1);
}

// 'inhi' refuses the trigger when a listed action has succeeded and runs
// 'acin'; 'prer' refuses it unless one has, and runs 'acmp'.
TEST_F(MapActionEngineTest, InhibitorsAndPrerequisites)
{
	int16_t done = add_action("done");
	int16_t pending = add_action("pending");
	get_map_action(done)->flags |= _map_action_succeeded_flag;
	struct row
	{
		tag list;
		int16_t named;
		bool accepted;
		const char *line;
	};
	const row rows[] = {
		{MAP_ACTION_INHIBITORS, done, false, "inhibited"},
		{MAP_ACTION_INHIBITORS, pending, true, nullptr},
		{MAP_ACTION_PREREQUISITES, done, true, nullptr},
		{MAP_ACTION_PREREQUISITES, pending, false, "missing prerequisites"},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.line ? r.line : "accepted");
		int16_t action = add_action("guarded");
		int16_t on_inhibited = add_action("on inhibited");
		int16_t on_missing = add_action("on missing");
		int16_t on_trigger = add_action("on trigger");
		set_list(action, r.list, {r.named});
		set_list(action, MAP_ACTION_ACTIVATE_IF_INHIBITED, {on_inhibited});
		set_list(action, MAP_ACTION_ACTIVATE_IF_MISSING_PREREQUISITES, {on_missing});
		set_list(action, MAP_ACTION_ACTIVATE_ON_TRIGGER, {on_trigger});
		lines().clear();
		EXPECT_EQ(trigger_map_action(action), r.accepted ? _map_action_executed_flag : 0);
		EXPECT_EQ(is_active(on_trigger), r.accepted);
		EXPECT_EQ(is_active(on_inhibited), !r.accepted && r.list == MAP_ACTION_INHIBITORS);
		EXPECT_EQ(is_active(on_missing), !r.accepted && r.list == MAP_ACTION_PREREQUISITES);
		if (r.line)
		{
			EXPECT_EQ(count_lines_with(r.line), 1);
		}
	}
}

// A type without a procedure, a waiting procedure and a NULL action all
// execute as failures: 'acof' runs, the debug line says why.
TEST_F(MapActionEngineTest, AnActionWithoutAProcedureExecutesAsAFailure)
{
	ASSERT_TRUE(register_waiting_map_action_procedure(four_cc("tWai"), "waiting_action_proc", "a subsystem"));
	struct row
	{
		tag type;
		const char *line;
	};
	const row rows[] = {
		{TEST_UNKNOWN_TYPE, "couldn't locate action tag 'tUnk'."},
		{four_cc("tWai"), "procedure 'waiting_action_proc' of action tag 'tWai' waits for a subsystem."},
		{tag(NONE), "can't execute NULL actions"},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.line);
		int16_t action = add_action("typeless", _deactivate_never, r.type);
		int16_t on_failure = add_action("on failure");
		set_list(action, MAP_ACTION_ACTIVATE_ON_FAILURE, {on_failure});
		get_map_action(action)->flags |= _map_action_succeeded_flag;
		activate_map_action(action);
		lines().clear();
		update_at(get_game_data()->game_time + MAP_ACTION_UPDATE_PERIOD);
		EXPECT_TRUE(is_active(on_failure));
		EXPECT_FALSE(has_succeeded(action));
		EXPECT_EQ(count_lines_with(r.line), 1);
		// A waiting procedure is named once per map.
		lines().clear();
		update_at(get_game_data()->game_time + MAP_ACTION_UPDATE_PERIOD);
		EXPECT_EQ(count_lines_with(r.line), r.type == four_cc("tWai") ? 0 : 1);
		deactivate_map_action(action);
	}
}

// Once an action with `activates_only_once` has been active, activating it
// again does nothing; without the flag it starts again.
TEST_F(MapActionEngineTest, ActivatesOnlyOnce)
{
	for (bool once : {true, false})
	{
		SCOPED_TRACE(once);
		int16_t action = add_action(
			"once", _deactivate_never, TEST_PROCEDURE_TYPE, once ? uint32_t(_map_action_activates_only_once_flag) : 0u);
		activate_map_action(action);
		EXPECT_TRUE(is_active(action));
		deactivate_map_action(action);
		EXPECT_FALSE(is_active(action));
		activate_map_action(action);
		EXPECT_EQ(is_active(action), !once);
	}
}

// Nothing runs between multiples of 32; with a lower bound of 300 the first
// trigger comes 300 ticks after activation (at the update after) unless
// `no_initial_delay`, and the later ones 300 apart unless `only_initial_delay`.
TEST_F(MapActionEngineTest, TriggerTimesAndInitialDelays)
{
	struct row
	{
		uint32_t flags;
		int32_t first_trigger, second_trigger;
	};
	const row rows[] = {
		{0, 320, 640},
		// Activated by the update at 0, due at once: it runs in that update.
		{_map_action_no_initial_delay_flag, 0, 320},
		{_map_action_only_initial_delay_flag, 320, 352},
	};
	for (const row &r : rows)
	{
		SCOPED_TRACE(r.flags);
		int16_t action = add_action("timed", _deactivate_never, TEST_PROCEDURE_TYPE, r.flags);
		set_map_action_trigger_time(action, 300, 0);
		get_map_action(action)->flags |= _map_action_initially_active_flag;
		// A new map: the first update activates it at time 0.
		initialize_map_action_engine_for_new_map();
		executions().clear();
		std::vector<int32_t> runs;
		for (int32_t time = 0; time <= 700 && runs.size() < 2; ++time)
		{
			size_t before = executions().size();
			update_at(time);
			if (executions().size() > before) runs.push_back(time);
		}
		ASSERT_EQ(runs.size(), 2u);
		EXPECT_EQ(runs[0], r.first_trigger);
		EXPECT_EQ(runs[1], r.second_trigger);
		delete_map_action(action);
	}
	// An action whose trigger time is 40 triggers at 64.
	int16_t action = add_action("at 40");
	activate_map_action(action);
	get_map_action(action)->next_trigger_time = 40;
	executions().clear();
	for (int32_t time = 33; time < 64; ++time) update_at(time);
	EXPECT_TRUE(executions().empty());
	update_at(64);
	EXPECT_EQ(executions(), std::vector<int16_t>{action});
}

// In a demo game no action triggers, but the initially active ones are still
// activated, and the attack AI takes the teams in turn.
TEST_F(MapActionEngineTest, ADemoGameRunsNoActionAndTurnsTheAttackAiOverTheTeams)
{
	int16_t action = add_action("never runs", _deactivate_never, TEST_PROCEDURE_TYPE,
		_map_action_initially_active_flag | _map_action_no_initial_delay_flag);
	get_game_data()->type = _game_type_local;
	ASSERT_GT(get_team_count(), 0);
	for (int32_t time = 0; time <= 96; time += MAP_ACTION_UPDATE_PERIOD)
	{
		update_at(time);
		EXPECT_TRUE(is_active(action));
		EXPECT_EQ(get_attack_ai_request_count(), 1) << time;
	}
	EXPECT_TRUE(executions().empty());
	// A single-player game runs it, and files no request of its own.
	get_game_data()->type = _game_type_local_synchronized;
	update_at(128);
	EXPECT_EQ(executions(), std::vector<int16_t>{action});
	EXPECT_EQ(get_attack_ai_request_count(), 0);
}

// The state record rule: rebuilt (zeroed, written back) when missing, of the
// wrong length or at the first execution after an activation; read as stored
// otherwise; a procedure reading it twice in one execution sees its own write.
TEST_F(MapActionEngineTest, AStateRecordIsRebuiltWhenMissingDamagedOrFresh)
{
	struct record
	{
		int32_t count;
		int16_t indices[6];
	};
	static_assert(sizeof(record) == 16);
	constexpr tag FIELD = four_cc("#sta");
	int16_t action = add_action("stateful");

	record read;
	// Missing: rebuilt and stored at its size.
	EXPECT_TRUE(get_map_action_state_record(action, FIELD, sizeof(record), &read));
	EXPECT_EQ(read.count, 0);
	map_action_parameter parameter;
	ASSERT_TRUE(find_map_action_parameter(
		&parameter, action, _map_action_iterator_include_empty_flag, FIELD, _parameter_string));
	EXPECT_EQ(parameter.count, int16_t(sizeof(record)));

	// As stored.
	record written = {7, {1, 2, 3, 4, 5, 6}};
	ASSERT_TRUE(set_map_action_state_record(action, FIELD, sizeof(record), &written));
	EXPECT_FALSE(get_map_action_state_record(action, FIELD, sizeof(record), &read));
	EXPECT_EQ(std::memcmp(&read, &written, sizeof(record)), 0);

	// Damaged: a stored record one byte short, or one byte long, is never read.
	for (int16_t length : {int16_t(sizeof(record) - 1), int16_t(sizeof(record) + 1), int16_t(0)})
	{
		SCOPED_TRACE(length);
		std::vector<uint8_t> bytes(size_t(length), 0x7F);
		ASSERT_TRUE(set_map_action_parameter(action, FIELD, _parameter_string, length, bytes.data()));
		EXPECT_TRUE(get_map_action_state_record(action, FIELD, sizeof(record), &read));
		EXPECT_EQ(read.count, 0);
		EXPECT_FALSE(get_map_action_state_record(action, FIELD, sizeof(record), &read));
	}

	// Fresh: the first execution after an activation starts from a new
	// record, once; a second read in that execution sees what it wrote.
	ASSERT_TRUE(set_map_action_state_record(action, FIELD, sizeof(record), &written));
	static std::vector<int32_t> seen;
	seen.clear();
	ASSERT_TRUE(register_map_action_procedure(four_cc("tSta"), "state_procedure",
		[](int16_t index) -> int32_t
		{
			record r;
			bool rebuilt = get_map_action_state_record(index, four_cc("#sta"), sizeof(r), &r);
			seen.push_back(rebuilt ? -1 : r.count);
			r.count += 1;
			set_map_action_state_record(index, four_cc("#sta"), sizeof(r), &r);
			get_map_action_state_record(index, four_cc("#sta"), sizeof(r), &r);
			seen.push_back(r.count);
			return 0;
		}));
	set_map_action_type(action, four_cc("tSta"));
	get_map_action(action)->flags |= _map_action_no_initial_delay_flag;
	activate_map_action(action);
	update_at(32);
	update_at(64);
	EXPECT_EQ(seen, (std::vector<int32_t>{-1, 1, 1, 2}));
}

// The simulation's and the model effects' reports reach the engine: the
// hooks are installed by the engine's start-up.
TEST_F(MapActionEngineTest, UnitsAndModelEffectsReportToTheirAction)
{
	int16_t action = add_action("ordered", _deactivate_on_successful_execution);
	activate_map_action(action);
	int16_t identifier = get_map_action_identifier(action);
	ASSERT_TRUE(get_monster_movement_state_hooks()->map_action_succeeded);
	get_monster_movement_state_hooks()->map_action_succeeded(identifier);
	EXPECT_TRUE(has_succeeded(action));
	EXPECT_FALSE(is_active(action));

	int16_t on_error = add_action("on error");
	set_list(action, MAP_ACTION_ACTIVATE_ON_ERROR, {on_error});
	ASSERT_TRUE(get_model_effect_procedures()->report_error);
	get_model_effect_procedures()->report_error(identifier);
	EXPECT_TRUE(is_active(on_error));
	// An identifier that names no action does nothing.
	get_model_effect_procedures()->report_success(0x7FFF);
	get_monster_ownership_hooks()->map_action_succeeded(-5);
}

// The debug line: shown while debugging is on or for an action with 'debg';
// the plain message always, both cut at 255 characters.
TEST_F(MapActionEngineTest, DebugLinesAndMessages)
{
	int16_t quiet = add_action("quiet");
	int16_t chatty = add_action("chatty");
	ASSERT_TRUE(set_map_action_parameter(chatty, MAP_ACTION_DEBUG_FIELD, _parameter_flag, 0, nullptr));
	set_map_action_debugging(_map_action_debugging_off);
	lines().clear();
	map_action_debug_message(quiet, "hidden %d", 1);
	map_action_debug_message(chatty, "shown %d", 2);
	map_action_debug_message(int16_t(NONE), "hidden too");
	map_action_message(quiet, "always %s", "shown");
	EXPECT_EQ(lines(),
		(std::vector<std::string>{"### map action \x91"
								  "chatty\x92 shown 2",
			"### map action \x91quiet\x92 always shown"}));
	lines().clear();
	set_map_action_debugging(_map_action_debugging_toggle);
	EXPECT_TRUE(map_action_debugging_is_on());
	EXPECT_EQ(lines(), std::vector<std::string>{"### map action debugging on"});
	lines().clear();
	map_action_message(int16_t(NONE), "%s", std::string(400, 'x').c_str());
	ASSERT_EQ(lines().size(), 1u);
	EXPECT_EQ(lines()[0].size(), 255u);
}

// List helpers: at most 30 identifiers, unknown ones as NONE; "any" and "all".
TEST_F(MapActionEngineTest, ListHelpers)
{
	std::vector<int16_t> actions;
	for (int i = 0; i < 32; ++i) actions.push_back(add_action("listed"));
	std::vector<int16_t> identifiers;
	for (int16_t action : actions) identifiers.push_back(get_map_action_identifier(action));
	identifiers[1] = 0x7FFF;
	static std::vector<int16_t> visited;
	visited.clear();
	apply_to_map_action_list(
		[](int16_t index) { visited.push_back(index); }, identifiers.data(), int32_t(identifiers.size()));
	ASSERT_EQ(visited.size(), 30u);
	EXPECT_EQ(visited[0], actions[0]);
	EXPECT_EQ(visited[1], NONE);
	EXPECT_EQ(visited[29], actions[29]);

	struct row
	{
		std::vector<bool> succeeded;
		bool any, all;
	};
	const row rows[] = {
		{{}, false, true}, {{false, false}, false, false}, {{true, false}, true, false}, {{true, true}, true, true}};
	for (const row &r : rows)
	{
		std::vector<int16_t> listed;
		for (size_t i = 0; i < r.succeeded.size(); ++i)
		{
			uint32_t &flags = get_map_action(actions[i])->flags;
			flags = r.succeeded[i] ? (flags | _map_action_succeeded_flag) : (flags & ~_map_action_succeeded_flag);
			listed.push_back(get_map_action_identifier(actions[i]));
		}
		// An identifier of no action is skipped either way.
		listed.push_back(0x7FFF);
		EXPECT_EQ(map_action_list_succeeded(listed.data(), int32_t(listed.size()), false), r.any);
		EXPECT_EQ(map_action_list_succeeded(listed.data(), int32_t(listed.size()), true), r.all);
	}

	// The named list, links followed.
	set_list(actions[2], MAP_ACTION_LINK_FIELD, {actions[3]});
	set_list(actions[3], four_cc("alli"), {actions[4], actions[5]});
	visited.clear();
	EXPECT_TRUE(
		apply_to_listed_map_actions([](int16_t index) { visited.push_back(index); }, actions[2], four_cc("alli")));
	EXPECT_EQ(visited, (std::vector<int16_t>{actions[4], actions[5]}));
	EXPECT_FALSE(apply_to_listed_map_actions([](int16_t) {}, actions[2], four_cc("none")));
}

// Tag parameters become definition indices: projectiles, projectile groups
// and scenery are loaded, string lists become NONE and sounds 0; other types
// are left alone.
TEST_F(MapActionEngineTest, ResolvingTagParametersLoadsTheirDefinitions)
{
	int16_t action = add_action("tagged");
	const tag projectile = subgroup_tag_from_name(SAMPLE_PROJECTILE_NAME);
	const tag group = subgroup_tag_from_name(SAMPLE_PROJECTILE_GROUP_NAME);
	const tag scenery = subgroup_tag_from_name(SAMPLE_ANIMATED_SCENERY_NAME);
	const tag projectiles[] = {projectile, projectile};
	ASSERT_TRUE(set_map_action_parameter(action, four_cc("proj"), _parameter_projectile_tag, 2, projectiles));
	ASSERT_TRUE(set_map_action_parameter(action, four_cc("prgr"), _parameter_projectile_group_tag, 1, &group));
	ASSERT_TRUE(set_map_action_parameter(action, four_cc("scen"), _parameter_scenery_tag, 1, &scenery));
	ASSERT_TRUE(set_map_action_parameter(action, four_cc("stli"), _parameter_string_list_tag, 1, &group));
	ASSERT_TRUE(set_map_action_parameter(action, four_cc("soun"), _parameter_sound_tag, 1, &group));
	const int32_t count = 12345;
	ASSERT_TRUE(set_map_action_parameter(action, four_cc("coun"), _parameter_integer, 1, &count));
	resolve_map_action_tag_parameters();
	struct row
	{
		tag field;
		int16_t type;
		int32_t expected;
	};
	const row rows[] = {
		{four_cc("proj"), _parameter_projectile_tag, load_projectile_definition(projectile)},
		{four_cc("prgr"), _parameter_projectile_group_tag, load_projectile_group_definition(group)},
		{four_cc("scen"), _parameter_scenery_tag, load_scenery_definition(scenery)},
		{four_cc("stli"), _parameter_string_list_tag, NONE},
		{four_cc("soun"), _parameter_sound_tag, 0},
		{four_cc("coun"), _parameter_integer, count},
	};
	for (const row &r : rows)
	{
		int32_t value = -7;
		EXPECT_TRUE(get_map_action_long_parameter(action, r.field, r.type, &value, 0));
		EXPECT_EQ(value, r.expected) << r.type;
	}
	EXPECT_NE(load_projectile_definition(projectile), NONE);
	int32_t second = -7;
	EXPECT_TRUE(get_map_action_long_parameter(action, four_cc("proj"), _parameter_projectile_tag, &second, 1));
	EXPECT_EQ(second, load_projectile_definition(projectile));
}
