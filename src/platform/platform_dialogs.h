// The system's file dialogs and the desktop's document opener.
//
// The engine asks for a file through a hook: the editor's window shell installs
// a real file dialog at start-up; without one (no window system, tests) every
// dialog answers "cancelled".
#pragma once

#include <cstddef>
#include <cstdint>

enum platform_file_dialog_kind
{
	_platform_file_dialog_open,
	_platform_file_dialog_save
};

struct platform_file_dialog_request
{
	platform_file_dialog_kind kind;
	void *owner; // the main window, or null
	void *instance; // the program's instance handle, or null
	const char *title; // null for the dialog's own
	// Pairs of description and pattern, each ending in a zero byte, the list
	// ending in an empty text ("Text Files (*.TXT)\0*.TXT\0\0"); null for none.
	const char *filter;
	const char *default_extension; // null for none
	bool must_exist; // the chosen file and its folder must exist
};

// Shows the dialog with the path buffer as its starting point (a spoken path,
// "\" separators) and writes the chosen path there; false when cancelled. The
// chosen path must fit in the buffer's size.
typedef bool (*platform_file_dialog_hook)(const platform_file_dialog_request *request, char *path, size_t size);

bool show_platform_file_dialog(const platform_file_dialog_request *request, char *path, size_t size);
// Null restores the default, which cancels.
void set_platform_file_dialog_hook(platform_file_dialog_hook hook);

// Opens an existing file with the desktop's standard opener, in the file's
// folder. The path reaches the opener as one argument of its own (absolute,
// so it never reads as an option) and never passes through a shell. Only
// paths the user chose belong here. Waits for the opener to return; 0 on
// success, else an error code of the file layer (2 missing file, 1155 when
// the opener found no program for it).
int16_t platform_open_document(const char *path);
// The opener program, looked up on the search path; null restores "xdg-open".
void set_platform_document_opener(const char *program);
