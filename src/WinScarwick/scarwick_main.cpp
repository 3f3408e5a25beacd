// The editor's entry point. The single-instance check comes first, before the
// log is created and the store is read, so a copy turned away leaves the
// running copy's files alone; its message is a box when there is a display.
// Without a display the editor says so in one line and how to run it under a
// virtual X server, instead of failing in the toolkit.
#include <cstdio>
#include <cstdlib>

#include <QApplication>

#include "cseries/assertions.h"
#include "engine/lifecycle/vorn.h"
#include "platform/platform_system.h"
#include "platform/qt/platform_qt.h"
#include "WinScarwick/scarwick_application.h"

int main(int argc, char **argv)
{
	// Debug lines always reach the editor's log.
	set_debug_output(true);
	char reason[128] = "";
	const char *platform = std::getenv("QT_QPA_PLATFORM");
	bool display = (platform && *platform) || platform_display_available(reason, sizeof(reason));

	// On the heap: a halt takes it down before the process ends.
	QApplication *application = display ? new QApplication(argc, argv) : nullptr;
	if (application)
	{
		register_window_system_halt_procedure();
		install_platform_qt_hooks();
	}
	enter_exclusive_mode_or_halt();
	if (!application)
	{
		std::fprintf(stderr,
			"scarwick: no display to open the editor's window on (%s); to run it without one: xvfb-run -a bash "
			"scripts/run.sh\n",
			reason);
		return 1;
	}

	int exit_code = 0;
	{
		CScarwickApp editor;
		exit_code = editor.InitInstance(argc, argv);
	}
	delete application;
	return exit_code;
}
