// The lifecycle's orders as tables of steps.
//
// Each order (start-up, new map, leave map, a game tick, a frame) is one table
// read from top to bottom. A row is a call that is built, or a call into a
// module that is not built yet: such a row names the module and does nothing
// (and, where the order tests its result, fails), so the table already holds
// the whole order and each module fills its own rows.
#pragma once

#include <cstdint>
#include <span>

#include "engine/lifecycle/new_game.h"

typedef bool (*vorn_step_procedure)(const new_game_data *new_game);

enum vorn_step_kind : uint8_t
{
	_step_built,
	_step_not_built_yet,
	// Without a new-game record the new-map order ends here.
	_step_end_without_record
};

enum : uint8_t
{
	// A false result stops the order; the pending error says why.
	_step_result_tested = 0x1,
	_step_only_with_record = 0x2,
	_step_only_without_record = 0x4,
	_step_unless_keeping_monster_initializers = 0x8,
	// A handle_error that stops the order when an error was pending.
	_step_stops_on_pending_error = 0x10,
	// A tick's step of a game: a map that is only edited never runs it.
	_step_only_when_played = 0x20,
	// A tick's step of a map that is only edited.
	_step_only_when_edited = 0x40,
	// A failure skips the record's remaining steps instead of stopping the
	// order; the error stays pending for the next handle_error, which stops it.
	_step_failure_skips_record_steps = 0x80
};

struct vorn_step
{
	vorn_step_kind kind;
	const char *name;
	const char *module;
	vorn_step_procedure procedure;
	uint8_t flags;
};

constexpr vorn_step built(const char *name, const char *module, vorn_step_procedure procedure, uint8_t flags = 0)
{
	return vorn_step{_step_built, name, module, procedure, flags};
}

constexpr vorn_step not_built_yet(const char *name, const char *module, uint8_t flags = 0)
{
	return vorn_step{_step_not_built_yet, name, module, nullptr, flags};
}

// A step of a procedure without arguments or result.
template <void (*procedure)(void)> bool call(const new_game_data *)
{
	procedure();
	return true;
}

// Runs one step; false only when a tested step failed.
bool run_vorn_step(const vorn_step &step, const new_game_data *new_game);
// Runs the steps in order and stops at the first tested step that fails (false).
bool run_vorn_steps(std::span<const vorn_step> steps, const new_game_data *new_game);
