// The editor's entry point: without a display it says so in one line and how
// to run it under a virtual X server, instead of failing in the toolkit.
#include <cstdio>

#include <QApplication>

#include "platform/platform_system.h"
#include "WinScarwick/scarwick_application.h"

int main(int argc, char **argv)
{
	char reason[128] = "";
	const char *platform = std::getenv("QT_QPA_PLATFORM");
	bool own_platform = platform && *platform;
	if (!own_platform && !platform_display_available(reason, sizeof(reason)))
	{
		std::fprintf(stderr,
			"scarwick: no display to open the editor's window on (%s); to run it without one: xvfb-run -a bash "
			"scripts/run.sh\n",
			reason);
		return 1;
	}
	// On the heap: a halt takes it down before the process ends.
	QApplication *application = new QApplication(argc, argv);
	int exit_code = 0;
	{
		CScarwickApp editor;
		exit_code = editor.InitInstance(argc, argv);
	}
	delete application;
	return exit_code;
}
