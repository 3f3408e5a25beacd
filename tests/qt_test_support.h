// The toolkit for tests: one application per test process on Qt's offscreen
// platform (no display needed), with its settings kept in the test's own
// working folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QCoreApplication>

#include "cseries/assertions.h"
#include "test_support.h"

inline QApplication *qt_test_application = nullptr;

// Frees the application, and with it what the toolkit holds (its font caches
// among them), while everything static is still alive: after the last test,
// and in a test that halts before its process ends.
inline void dispose_qt_test_application(void)
{
	delete qt_test_application;
	qt_test_application = nullptr;
}

inline QApplication *ensure_qt_application(void)
{
	QApplication *&application = qt_test_application;
	if (!application)
	{
		// The per-user settings go to the test's temporary folder.
		std::string folder = std::filesystem::current_path().string();
		setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
		setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
		// The platform is the application's own argument, not the
		// environment, which the programs the tests start would inherit.
		static int argc = 3;
		static char name[] = "scarwick_tests";
		static char platform_option[] = "-platform";
		static char platform[] = "offscreen";
		static char *argv[] = {name, platform_option, platform, nullptr};
		application = new QApplication(argc, argv);
		test_process_cleanup = dispose_qt_test_application;
		register_exit_procedure_here(dispose_qt_test_application);
	}
	return application;
}

// Delivers what is pending now, without waiting.
inline void process_pending_qt_events(void)
{
	QCoreApplication::processEvents(QEventLoop::AllEvents);
}
