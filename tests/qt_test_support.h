// The toolkit for tests: one application per test process on Qt's offscreen
// platform (no display needed), with its settings kept in the test's own
// working folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>
#include <QCoreApplication>

#include "test_support.h"

inline QApplication *ensure_qt_application(void)
{
	static QApplication *application = nullptr;
	if (!application)
	{
		setenv("QT_QPA_PLATFORM", "offscreen", 1);
		// The per-user settings go to the test's temporary folder.
		std::string folder = std::filesystem::current_path().string();
		setenv("XDG_CONFIG_HOME", folder.c_str(), 1);
		setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
		static int argc = 1;
		static char name[] = "scarwick_tests";
		static char *argv[] = {name, nullptr};
		application = new QApplication(argc, argv);
		// The toolkit frees what it holds (its font caches among them) with
		// the application, which goes before the process's exit.
		test_process_cleanup = [] {
			delete application;
			application = nullptr;
		};
	}
	return application;
}

// Delivers what is pending now, without waiting.
inline void process_pending_qt_events(void)
{
	QCoreApplication::processEvents(QEventLoop::AllEvents);
}
