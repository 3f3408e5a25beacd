// The lock: keys turning on and off run their own actions, a changed count
// runs the transition named for it unless its inhibition succeeds, its state
// record carries over and a damaged one is rebuilt, and a lock whose lists do
// not fit its keys, or name missing actions, is refused.
#include "map_actions/procedures/script_procedure_fixture.h"

#include <cstring>

#include "map_actions/procedures/lock_action_proc.h"

namespace
{
class Lock : public MapActionProcedureTest
{
  protected:
	// A key is a score test: on without parameters, off while it asks for a
	// patch level the game lacks.
	static int16_t add_key(void)
	{
		return add_action("key", four_cc("scte"));
	}
	static void set_key(int16_t key, bool on)
	{
		set(key, "patc", _parameter_integer, on ? std::vector<int32_t>{} : std::vector<int32_t>{99});
	}
	// An action whose trigger turns its witness active.
	struct witnessed
	{
		int16_t action, witness;
	};
	static witnessed add_witnessed(const char *name)
	{
		witnessed w = {add_action(name, four_cc("null")), add_action("witness", four_cc("null"))};
		set(w.action, "acoe", _parameter_action_identifier, std::vector<int16_t>{id(w.witness)});
		return w;
	}
	static std::vector<bool> triggered(std::vector<witnessed> &actions)
	{
		std::vector<bool> states;
		for (witnessed &w : actions)
		{
			states.push_back(active(w.witness));
			deactivate_map_action(w.witness);
		}
		return states;
	}
	static lock_data stored_state(int16_t lock)
	{
		lock_data state = {};
		EXPECT_TRUE(
			get_map_action_string_parameter(lock, four_cc("#sta"), sizeof(state), reinterpret_cast<char *>(&state)));
		return state;
	}
};

TEST_F(Lock, AKeyThatTurnsRunsItsOwnAction)
{
	int16_t lock = add_action("lock", four_cc("lock"));
	std::vector<int16_t> keys = {add_key(), add_key(), add_key()};
	for (int16_t key : keys) set_key(key, false);
	std::vector<witnessed> on = {add_witnessed("on 0"), add_witnessed("on 1"), add_witnessed("on 2")};
	std::vector<witnessed> off = {add_witnessed("off 0"), add_witnessed("off 1"), add_witnessed("off 2")};
	set(lock, "keys", _parameter_action_identifier, ids(keys));
	set(lock, "acti", _parameter_action_identifier,
		std::vector<int16_t>{id(on[0].action), id(on[1].action), id(on[2].action)});
	set(lock, "deac", _parameter_action_identifier,
		std::vector<int16_t>{id(off[0].action), id(off[1].action), id(off[2].action)});
	set_flag(lock, "reqs");

	EXPECT_EQ(lock_action_proc(lock), 0);
	EXPECT_EQ(triggered(on), (std::vector<bool>{false, false, false}));
	lock_data state = stored_state(lock);
	EXPECT_EQ(state.key_count, 3);
	EXPECT_EQ(state.flags, _lock_requires_flag);

	set_key(keys[1], true);
	EXPECT_EQ(lock_action_proc(lock), 0);
	EXPECT_EQ(triggered(on), (std::vector<bool>{false, true, false}));
	EXPECT_EQ(triggered(off), (std::vector<bool>{false, false, false}));
	EXPECT_TRUE(shown("changing state of lock 1 to 1"));
	EXPECT_EQ(stored_state(lock).key_states[1], 1);

	EXPECT_EQ(lock_action_proc(lock), 0);
	EXPECT_EQ(triggered(on), (std::vector<bool>{false, false, false})) << "a key that stays on runs nothing";

	set_key(keys[1], false);
	lock_action_proc(lock);
	EXPECT_EQ(triggered(off), (std::vector<bool>{false, true, false}));
}

TEST_F(Lock, ACountRunsTheTransitionNamedForItOnly)
{
	int16_t lock = add_action("lock", four_cc("lock"));
	std::vector<int16_t> keys = {add_key(), add_key(), add_key()};
	for (int16_t key : keys) set_key(key, false);
	std::vector<witnessed> transitions = {add_witnessed("none on"), add_witnessed("one on"), add_witnessed("two on")};
	set(lock, "keys", _parameter_action_identifier, ids(keys));
	for (int count = 0; count < 3; ++count)
		set(lock, std::to_string(count).c_str(), _parameter_action_identifier,
			std::vector<int16_t>{id(transitions[size_t(count)].action)});

	lock_action_proc(lock);
	EXPECT_EQ(triggered(transitions), (std::vector<bool>{true, false, false})) << "the first execution sees a change";
	EXPECT_TRUE(shown("key count changed from -1 to 0, triggered '0'"));
	lock_action_proc(lock);
	EXPECT_EQ(triggered(transitions), (std::vector<bool>{false, false, false}));

	set_key(keys[0], true);
	set_key(keys[2], true);
	lock_action_proc(lock);
	EXPECT_EQ(triggered(transitions), (std::vector<bool>{false, false, true}));
	EXPECT_EQ(stored_state(lock).last_count, 2);

	// A count without a transition leaves the last count where it was.
	set_key(keys[1], true);
	shown_lines().clear();
	lock_action_proc(lock);
	EXPECT_TRUE(shown("no state transition action specified"));
	EXPECT_EQ(stored_state(lock).last_count, 2);
}

TEST_F(Lock, ASucceedingInhibitionHoldsTheTransitionBack)
{
	int16_t lock = add_action("lock", four_cc("lock"));
	int16_t key = add_key();
	int16_t inhibition = add_key(); // succeeds while "on"
	std::vector<witnessed> transition = {add_witnessed("one on")};
	set(lock, "keys", _parameter_action_identifier, std::vector<int16_t>{id(key)});
	set(lock, "1", _parameter_action_identifier, std::vector<int16_t>{id(transition[0].action), id(inhibition)});
	for (int execution = 0; execution < 3; ++execution)
	{
		shown_lines().clear();
		lock_action_proc(lock);
		EXPECT_TRUE(shown("inhibition not met")) << execution;
		EXPECT_EQ(triggered(transition), std::vector<bool>{false}) << execution;
	}
	set_key(inhibition, false);
	lock_action_proc(lock);
	EXPECT_EQ(triggered(transition), std::vector<bool>{true});
	EXPECT_EQ(stored_state(lock).last_count, 1);
}

TEST_F(Lock, ADamagedStateRecordIsRebuilt)
{
	int16_t lock = add_action("lock", four_cc("lock"));
	int16_t key = add_key();
	set(lock, "keys", _parameter_action_identifier, std::vector<int16_t>{id(key)});
	lock_data damaged = {};
	const int16_t bad_counts[][3] = {{9, 0, 0}, {0, 0, 0}, {1, 3, 0}, {1, 0, 0}};
	for (const int16_t *bad : bad_counts)
	{
		std::memset(&damaged, 0, sizeof(damaged));
		damaged.key_count = bad[0];
		damaged.on_action_count = bad[1];
		damaged.last_count = int16_t(bad[0] == 1 && bad[1] == 0 ? 7 : 0); // a count beyond the keys
		ASSERT_TRUE(
			set_map_action_parameter(lock, four_cc("#sta"), _parameter_string, int16_t(sizeof(damaged)), &damaged));
		EXPECT_EQ(lock_action_proc(lock), 0);
		lock_data state = stored_state(lock);
		EXPECT_EQ(state.key_count, 1);
		EXPECT_EQ(state.keys[0], id(key));
		EXPECT_EQ(state.key_states[0], 1);
	}
}

TEST_F(Lock, ListsThatDoNotFitTheKeysOrNameMissingActionsAreRefused)
{
	struct refusal
	{
		const char *name;
		int on_count, off_count;
		bool missing_key;
		const char *line;
	};
	const refusal refusals[] = {
		{"on actions without off actions", 3, 0, false, "activation count != deactivation count"},
		{"two on and off actions for three keys", 2, 2, false, "activation count != deactivation count"},
		{"a missing key", 0, 0, true, "which doesn't exist"},
		{"no keys", -1, 0, false, "no keys found"},
	};
	for (const refusal &r : refusals)
	{
		SCOPED_TRACE(r.name);
		shown_lines().clear();
		int16_t lock = add_action("lock", four_cc("lock"));
		int16_t witness = add_error_witness(lock);
		std::vector<int16_t> keys = ids({add_key(), add_key(), add_key()});
		if (r.missing_key) keys[2] = missing_identifier();
		if (r.on_count >= 0) set(lock, "keys", _parameter_action_identifier, keys);
		std::vector<int16_t> actions = ids(add_null_actions(3));
		if (r.on_count > 0)
			set(lock, "acti", _parameter_action_identifier,
				std::vector<int16_t>(actions.begin(), actions.begin() + r.on_count));
		if (r.off_count > 0)
			set(lock, "deac", _parameter_action_identifier,
				std::vector<int16_t>(actions.begin(), actions.begin() + r.off_count));
		EXPECT_EQ(lock_action_proc(lock), 0);
		EXPECT_TRUE(active(witness));
		EXPECT_TRUE(shown(r.line));
	}
}
}
