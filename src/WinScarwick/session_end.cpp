#include "WinScarwick/session_end.h"

#include <cerrno>
#include <csignal>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QSessionManager>
#include <QSocketNotifier>

#include "engine/errors/error_manager.h"
#include "scarwick/scarwick_shell.h"

namespace
{
const int ENDING_SIGNALS[] = {SIGTERM, SIGHUP};

struct session_end_globals_data
{
	// The signal handler writes to [1]; the main loop reads [0].
	int signal_pipe[2] = {-1, -1};
	QSocketNotifier *notifier = nullptr;
	QMetaObject::Connection commit_data;
	bool asking = false;
	session_end_counts counts = {0, 0};
};

session_end_globals_data session_end_globals;

// Only what is safe in a signal handler: one write, errno kept.
void note_ending_signal(int)
{
	int saved = errno;
	char byte = 1;
	[[maybe_unused]] ssize_t written = write(session_end_globals.signal_pipe[1], &byte, 1);
	errno = saved;
}

// Quit, as the menu command does it: false when the user keeps the map open.
bool ask_to_quit(void)
{
	// A second request while the save question is up is the same request.
	if (session_end_globals.asking) return false;
	session_end_globals.asking = true;
	session_end_globals.counts.quits_asked += 1;
	bool quitting = quit_editor();
	session_end_globals.asking = false;
	return quitting;
}

void answer_ending_signals(void)
{
	char bytes[16];
	while (read(session_end_globals.signal_pipe[0], bytes, sizeof(bytes)) > 0)
		session_end_globals.counts.signals_received += 1;
	log_message(nullptr, -1, "asked to end from outside");
	ask_to_quit();
}

// The session manager asks every program to save before a log-out; a user
// who keeps the map open cancels the log-out.
void commit_session_data(QSessionManager &manager)
{
	if (!manager.allowsInteraction()) return;
	bool quitting = ask_to_quit();
	manager.release();
	if (!quitting) manager.cancel();
}

void set_ending_signal_action(void (*handler)(int))
{
	struct sigaction action = {};
	action.sa_handler = handler;
	sigemptyset(&action.sa_mask);
	action.sa_flags = SA_RESTART;
	for (int signal_number : ENDING_SIGNALS) sigaction(signal_number, &action, nullptr);
}
}

void install_session_end_handling(void)
{
	if (session_end_globals.notifier) return;
	session_end_globals.counts = {0, 0};
	if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, session_end_globals.signal_pipe) != 0)
	{
		log_message(nullptr, -1, "the editor cannot hear SIGTERM or SIGHUP (errno %d)", errno);
		session_end_globals.signal_pipe[0] = session_end_globals.signal_pipe[1] = -1;
	}
	else
	{
		session_end_globals.notifier = new QSocketNotifier(session_end_globals.signal_pipe[0], QSocketNotifier::Read);
		QObject::connect(session_end_globals.notifier, &QSocketNotifier::activated, answer_ending_signals);
		set_ending_signal_action(note_ending_signal);
	}
	if (auto *application = qobject_cast<QGuiApplication *>(QCoreApplication::instance()))
		session_end_globals.commit_data =
			QObject::connect(application, &QGuiApplication::commitDataRequest, commit_session_data);
}

void remove_session_end_handling(void)
{
	QObject::disconnect(session_end_globals.commit_data);
	if (!session_end_globals.notifier) return;
	set_ending_signal_action(SIG_DFL);
	delete session_end_globals.notifier;
	session_end_globals.notifier = nullptr;
	for (int &descriptor : session_end_globals.signal_pipe)
	{
		close(descriptor);
		descriptor = -1;
	}
}

session_end_counts get_session_end_counts(void)
{
	return session_end_globals.counts;
}
