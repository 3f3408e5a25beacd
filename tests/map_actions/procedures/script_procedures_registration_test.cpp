// The procedures of the script's logic are in the game's table under the type
// tags the editor's templates give them, and a played map runs them from
// there: an action of each type executes its own procedure.
#include "map_actions/procedures/script_procedure_fixture.h"

#include "map_actions/procedures/activate_others_action_proc.h"
#include "map_actions/procedures/game_state_test_action_proc.h"
#include "map_actions/procedures/lock_action_proc.h"
#include "map_actions/procedures/null_action_proc.h"
#include "map_actions/procedures/player_count_test_action_proc.h"
#include "map_actions/procedures/score_test_action_proc.h"
#include "map_actions/procedures/staggered_release_action_proc.h"
#include "map_actions/procedures/tutorial_test_action_proc.h"
#include "map_actions/procedures/victory_action_proc.h"
#include "scarwick/map_action_editing/map_action_templates.h"

namespace
{
class ScriptProcedures : public MapActionProcedureTest
{
};

struct registered_procedure
{
	const char *type;
	map_action_procedure procedure;
	const char *template_name;
};

const registered_procedure script_procedures[] = {
	{"acto", activate_others_action_proc, "Activate others"},
	{"tute", tutorial_test_action_proc, "Tutorial test"},
	{"stag", staggered_release_action_proc, "Staggered release"},
	{"vict", victory_action_proc, "Victory"},
	{"scte", score_test_action_proc, "Score test"},
	{"gste", game_state_test_action_proc, "Game state test"},
	{"pcte", player_count_test_action_proc, "Player count test"},
	{"null", null_action_proc, "Null"},
	{"lock", lock_action_proc, "Lock"},
};

TEST_F(ScriptProcedures, AreRegisteredUnderTheirTemplatesTypes)
{
	for (const registered_procedure &row : script_procedures)
	{
		SCOPED_TRACE(row.type);
		tag type = string_to_tag(row.type);
		EXPECT_EQ(get_map_action_procedure(type), row.procedure);
		EXPECT_EQ(find_map_action_type_by_template_name(row.template_name), type);
	}
}

TEST_F(ScriptProcedures, ATriggeredActionRunsItsProcedure)
{
	// A score test without parameters succeeds; the engine reports the trigger
	// accepted and the procedure's success.
	int16_t test = add_action("holds", four_cc("scte"));
	EXPECT_EQ(trigger_map_action(test), _map_action_executed_flag | _map_action_execution_succeeded_flag);
	int16_t nothing = add_action("nothing", four_cc("null"));
	EXPECT_EQ(trigger_map_action(nothing), _map_action_executed_flag);
}
}
