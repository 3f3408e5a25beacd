/*
 * Runs the lifecycle's tables: run_vorn_steps picks the rows that apply to this record and this
 * map, and run_vorn_step carries out one row and turns its result into go on or stop. A hook, when
 * set, is asked before each such row, and its answer may replace the call. An untested row cannot
 * make an order fail.
 */
#include "engine/lifecycle/vorn_steps.h"

#include "engine/errors/error_manager.h"
#include "engine/lifecycle/game_clock.h"
#include "engine/lifecycle/vorn.h"

namespace
{
struct vorn_steps_globals_data
{
	vorn_step_hook step_hook = nullptr;
};

vorn_steps_globals_data vorn_steps_globals;
} // namespace

bool run_vorn_step(const vorn_step &step, const new_game_data *new_game)
{
	bool built = step.kind == _step_built;
	vorn_step_answer answer = vorn_steps_globals.step_hook ? vorn_steps_globals.step_hook(step.name, step.module, built)
														   : _vorn_step_as_built;
	bool tested = (step.flags & (_step_result_tested | _step_stops_on_pending_error)) != 0;

	bool result;
	// A hook's failure answer counts only for tested steps; an untested built step still runs.
	if (answer == _vorn_step_fails && tested)
		result = false;
	else if (answer == _vorn_step_stand_in_succeeds)
		result = true; // the test stands in for the step
	else if (built)
		result = step.procedure(new_game);
	else
		result = false; // a module not built yet does nothing
	if (!tested || result) return true;

	// A handle_error that stopped the order has logged and cleared its error.
	if ((step.flags & _step_stops_on_pending_error) || get_pending_error() != _error_none) return false;
	if (built)
		report_error_here(_error_unknown, "%s failed.", step.name);
	else
		report_error_here(_error_unknown, "%s: the %s module is not built yet.", step.name, step.module);
	return false;
}

bool run_vorn_steps(std::span<const vorn_step> steps, const new_game_data *new_game)
{
	bool skipping_record_steps = false;
	for (const vorn_step &step : steps)
	{
		if ((step.flags & _step_only_with_record) && (!new_game || skipping_record_steps)) continue;
		if ((step.flags & _step_only_without_record) && new_game) continue;
		if ((step.flags & _step_only_when_played) && !map_is_played()) continue;
		if ((step.flags & _step_only_when_edited) && map_is_played()) continue;
		// The record is read here without a null test, so a row with this flag must be one that a
		// null record never reaches.
		if ((step.flags & _step_unless_keeping_monster_initializers) &&
			(new_game->parameters.option_flags & _game_option_keep_monster_initializers_flag))
			continue;
		if (step.kind == _step_end_without_record)
		{
			if (!new_game) return true;
			continue;
		}
		if (run_vorn_step(step, new_game)) continue;
		// This flag takes effect only beside a tested one, since run_vorn_step returns true for an
		// untested step.
		if (!(step.flags & _step_failure_skips_record_steps)) return false;
		skipping_record_steps = true;
	}
	return true;
}

void set_vorn_step_hook(vorn_step_hook hook)
{
	vorn_steps_globals.step_hook = hook;
}
