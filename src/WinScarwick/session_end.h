// The end of the editor asked from outside: a log-out through the session
// manager, or a SIGTERM or SIGHUP (a shutdown, a closed terminal, `kill`).
// Each goes the way Quit goes, so unsaved edits are offered for saving
// first; the signals are only noted where they arrive and answered in the
// main loop, never in the middle of writing a file.
#pragma once

// Start-up, once Quit can close the map document.
void install_session_end_handling(void);
// The editor's exit: the signals end the process by their default again.
void remove_session_end_handling(void);

// What the handling has seen so far (for the log and the tests).
struct session_end_counts
{
	int signals_received;
	int quits_asked;
};
session_end_counts get_session_end_counts(void);
