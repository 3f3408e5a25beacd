// The engine's top level: the lifecycle.
//
// Every engine module lives through three steps (start-up, new map, leave
// map), and `initialize_vorn`, `initialize_vorn_for_new_map` and
// `dispose_vorn_for_map` run them for all modules in one fixed order. The
// record that opens a map, the game clock and the preferences' lock password
// are modules of their own beside it.
#pragma once

#include <cstdint>

#include "engine/lifecycle/game_clock.h"
#include "engine/lifecycle/new_game.h"
#include "engine/lifecycle/preferences_password.h"

// The lifecycle -----------------------------------------------------------------

// Takes the single-instance lock, or tells why it cannot and halts with -1:
// another copy is running, or the lock file could not be created or locked
// (with the system's reason). A program calls it first of all, before its log
// is created and before the tag store is scanned, so that a copy turned away
// leaves the running copy's files alone. Once held it does nothing.
void enter_exclusive_mode_or_halt(void);
// Returns the result of the dispose_vorn_for_map it ends with. Its first step
// is the single-instance check, for programs that did not make it themselves.
bool initialize_vorn(void);
// A null record readies the front end without a map. False when a step
// failed; the caller then leaves the map with dispose_vorn_for_map.
bool initialize_vorn_for_new_map(const new_game_data *new_game);
// Safe without a map. Returns the final handle_error's result.
bool dispose_vorn_for_map(void);
// How many steps of the start-up order are built and how many wait for
// modules not built yet.
void count_vorn_startup_steps(int32_t *built, int32_t *not_built_yet);

// The message of a second running copy.
#define ALREADY_RUNNING_CAPTION "Error"
#define ALREADY_RUNNING_MESSAGE \
	"Vorn II, Qualmer, or Scarwick is already running. Please exit the other application and try again."
// The message when the lock file itself fails: its path and the system's reason.
#define LOCK_FILE_UNAVAILABLE_MESSAGE \
	"Vorn II, Qualmer, or Scarwick could not create or lock the file '%s' that keeps a second copy from " \
	"running (%s). Please check that folder and try again."

// Steps of the orders above (and the clock's calls into other modules) are
// either built, or marked as belonging to a module that is not built yet and
// doing nothing. A hook sees each step as it is reached; tests use it to
// record the order and to stand in for steps.
enum vorn_step_answer : int8_t
{
	// A built step runs; a step not built does nothing, and when its result
	// is tested it fails with an error.
	_vorn_step_as_built,
	// A test's stand-in for a step reports success; the step itself (built
	// or not) is not run.
	_vorn_step_stand_in_succeeds,
	// The step is not run and fails (for tested steps; others ignore it).
	_vorn_step_fails
};
typedef vorn_step_answer (*vorn_step_hook)(const char *step, const char *module, bool built);
void set_vorn_step_hook(vorn_step_hook hook);
