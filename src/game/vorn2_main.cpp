// The game's entry point. As in the editor, the single-instance check comes
// first, before the log is created and the store is read, so a copy turned
// away leaves the running copy's files alone. Without a display the game says
// so in one line and how to run it under a virtual X server.
#include <cstdio>
#include <cstdlib>

#include <QApplication>

#include "cseries/assertions.h"
#include "engine/lifecycle/vorn.h"
#include "game/game_window.h"
#include "platform/platform_system.h"
#include "platform/qt/platform_qt.h"

namespace
{
bool game_ended = false;

// A halt takes the toolkit down first, while everything it holds is alive.
// After the game has ended the program closes down in order instead.
void dispose_window_system_at_halt(void)
{
	if (game_ended || !qApp) return;
	dispose_game_window();
	remove_platform_qt_hooks();
	delete qApp;
}
}

int main(int argc, char **argv)
{
	set_debug_output(true);
	char reason[128] = "";
	const char *platform = std::getenv("QT_QPA_PLATFORM");
	bool display = (platform && *platform) || platform_display_available(reason, sizeof(reason));

	QApplication *application = display ? new QApplication(argc, argv) : nullptr;
	if (application)
	{
		register_exit_procedure_here(dispose_window_system_at_halt);
		install_platform_qt_hooks();
	}
	enter_exclusive_mode_or_halt();
	if (!application)
	{
		std::fprintf(stderr,
			"vorn2: no display to open the game's window on (%s); to run it without one: xvfb-run -a bash "
			"scripts/run_game.sh\n",
			reason);
		return 1;
	}
	int exit_code = run_game(argc, argv);
	// Leaves the way a halt does: the log and the tag store close, and the
	// lock that keeps a second copy out is released.
	game_ended = true;
	run_exit_procedures();
	remove_platform_qt_hooks();
	delete application;
	return exit_code;
}
