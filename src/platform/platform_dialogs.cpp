/*
 * Answers file dialog requests through one installable hook, and opens documents by running an
 * opener program as a child process. An open request resolves the path to a real, absolute one,
 * starts the opener with it, waits for the exit and turns the exit code into an error of the file
 * layer. The hook and the opener's name live in one set of globals that the setters replace.
 */
#include "platform/platform_dialogs.h"
#include "platform/hook_tables.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform_files.h"

extern char **environ;

namespace
{
const char *const DEFAULT_DOCUMENT_OPENER = "xdg-open";

// Exit codes of the standard opener.
enum
{
	_opener_bad_arguments = 1,
	_opener_file_missing = 2,
	_opener_no_program = 3
};

struct platform_dialogs_globals
{
	platform_file_dialog_hook file_dialog = nullptr;
	std::string document_opener = DEFAULT_DOCUMENT_OPENER;
};

platform_dialogs_globals globals;

// A child ended by a signal has no exit code to read, so it counts as a general failure.
int16_t error_from_opener_status(int status)
{
	if (!WIFEXITED(status)) return _platform_error_general_failure;
	switch (WEXITSTATUS(status))
	{
	case 0: return _platform_error_none;
	case _opener_bad_arguments: return _platform_error_invalid_parameter;
	case _opener_file_missing: return _platform_error_file_not_found;
	case _opener_no_program: return _platform_error_no_association;
	default: return _platform_error_general_failure;
	}
}

// With "/home/a" as working folder, "b.txt" becomes "/home/a/b.txt". An empty result means the
// working folder could not be read.
std::string absolute_path(const std::string &real)
{
	if (!real.empty() && real[0] == '/') return real;
	char *folder = getcwd(nullptr, 0);
	if (!folder) return std::string();
	std::string result = std::string(folder) + "/" + real;
	free(folder);
	return result;
}
}

bool show_platform_file_dialog(const platform_file_dialog_request *request, char *path, size_t size)
{
	if (!globals.file_dialog) return false;
	return globals.file_dialog(request, path, size);
}

void set_platform_file_dialog_hook(platform_file_dialog_hook hook)
{
	globals.file_dialog = hook;
}

int16_t platform_open_document(const char *path)
{
	std::string real;
	int16_t status = platform_resolve_path(path, &real);
	if (status) return status;
	real = absolute_path(real);
	if (real.empty()) return _platform_error_path_not_found;
	// The slash is kept, so "/b.txt" gives "/" and not an empty folder name.
	std::string folder = real.substr(0, real.rfind('/') + 1);

	posix_spawn_file_actions_t actions;
	if (posix_spawn_file_actions_init(&actions) != 0) return _platform_error_not_enough_memory;
	int error = posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
	pid_t child = 0;
	if (error == 0)
	{
		// The argument array needs writable character pointers, hence data() here and c_str() for
		// the program's name.
		char *arguments[] = {globals.document_opener.data(), real.data(), nullptr};
		error = posix_spawnp(&child, globals.document_opener.c_str(), &actions, nullptr, arguments, environ);
	}
	posix_spawn_file_actions_destroy(&actions);
	// No opener on this system: nothing can open the document.
	if (error == ENOENT) return _platform_error_no_association;
	if (error) return platform_error_from_errno(error);

	int child_status = 0;
	// A signal can interrupt the wait; trying again keeps the child from being left unreaped.
	while (waitpid(child, &child_status, 0) < 0)
	{
		if (errno != EINTR) return platform_error_from_errno(errno);
	}
	return error_from_opener_status(child_status);
}

void set_platform_document_opener(const char *program)
{
	globals.document_opener = program ? program : DEFAULT_DOCUMENT_OPENER;
}

namespace
{
void describe_platform_file_dialog_hook(hook_entry_visitor visitor, void *context)
{
	visitor("platform_file_dialog_hook", "run_file_dialog", globals.file_dialog != nullptr, context);
}

// Initialising this constant makes the registration run without a call from elsewhere.
[[maybe_unused]] const bool file_dialog_hook_described = register_hook_table(describe_platform_file_dialog_hook);
}
