/*
 * Gives the program numbered files on top of the platform layer, along with path building and the
 * two file dialogs. Opening stores the platform handle in a fixed table and returns its index; the
 * read, write, position and length calls look the handle up by that index, and closing frees the
 * entry for reuse. Using an index that is out of range or already closed is fatal, while ordinary
 * disk errors come back as codes. The functions that return such a code clear the platform's last
 * error on the way out, so callers must act on the returned value. Path functions write into
 * caller buffers of MAXIMUM_FILE_PATH_SIZE.
 */
#include "cseries/files.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "cseries/core_hooks.h"
#include "platform/platform_dialogs.h"
#include "platform/platform_files.h"

namespace
{
enum
{
	FILE_TYPE_FILTER_SIZE = 256,
	FILE_EXTENSION_SIZE = 16
};

// What get_file_position answers when the position cannot be read or does not fit below this
// value.
const uint32_t UNKNOWN_FILE_POSITION = 0xFFFFFFFF;
// What a file of 4 GB or more reports as its length: the largest value that
// is not the "cannot tell" answer.
const uint32_t LARGEST_FILE_LENGTH = 0xFFFFFFFE;

// An entry's index in the table is the file_refnum callers hold. The in_use flag decides whether
// the entry is valid; the handle is not consulted.
struct open_file_entry
{
	bool in_use;
	platform_file *handle;
};

struct files_globals
{
	open_file_entry files[MAXIMUM_OPEN_FILES];
	// Entries ever used; a free entry below it is reused before the table grows.
	int16_t maximum_file_handle;
};

files_globals globals;

// Operations leave no stale error behind for a later, unrelated one.
int16_t finish(int16_t error)
{
	// The code being returned was taken before this line, so clearing the platform's copy loses
	// nothing.
	platform_set_last_error(0);
	return error;
}

// Takes the lowest free entry. With 0, 1 and 2 open, closing 1 makes the next open return 1 again,
// so a number kept after closing may come to mean another file.
file_refnum new_file_entry(platform_file *handle)
{
	file_refnum refnum = NONE;
	for (int16_t index = 0; index < globals.maximum_file_handle; ++index)
	{
		if (!globals.files[index].in_use)
		{
			refnum = index;
			break;
		}
	}
	if (refnum == NONE)
	{
		vassert(globals.maximum_file_handle + 1 < MAXIMUM_OPEN_FILES, "maximum_file_handle<MAXIMUM_OPEN_FILES");
		refnum = globals.maximum_file_handle++;
	}
	globals.files[refnum] = {true, handle};
	return refnum;
}

// The two checks give separate reports: a number that was not handed out yet, and one whose file
// has been closed.
open_file_entry &get_file_entry(file_refnum refnum)
{
	char reason[TEMPORARY_TEXT_SIZE];
	if (refnum < 0 || refnum >= globals.maximum_file_handle)
	{
		std::snprintf(reason, sizeof(reason), "refnum: %d not in [0, %d)", refnum, globals.maximum_file_handle);
		vhalt(reason);
	}
	if (!globals.files[refnum].in_use)
	{
		std::snprintf(reason, sizeof(reason), "refnum: %d not valid", refnum);
		vhalt(reason);
	}
	return globals.files[refnum];
}

platform_file *get_file_handle(file_refnum refnum)
{
	return get_file_entry(refnum).handle;
}

bool is_path_separator(char c)
{
	return c == '\\' || c == '/';
}

// The last component: what follows the last separator.
const char *file_name_in_path(const char *path)
{
	// A path without separators is all name, and one that ends in a separator has an empty name.
	const char *name = path;
	for (const char *cursor = path; *cursor; ++cursor)
		if (is_path_separator(*cursor)) name = cursor + 1;
	return name;
}

bool fits_in_path_buffer(const char *text)
{
	// The scan stops at the buffer size, and the strict comparison leaves room for the terminator.
	return strnlen(text, MAXIMUM_FILE_PATH_SIZE) < MAXIMUM_FILE_PATH_SIZE;
}

// Folds the letters A to Z and leaves other characters, accented ones included, as they are.
char fold_case(char c)
{
	return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

int16_t existence_code(const char *path)
{
	return file_exists(path) ? _platform_error_none : _platform_error_file_not_found;
}

// Empties the output along with the error, so a caller that ignores the code does not go on with a
// stale or partial path.
int16_t refuse_path(char *out)
{
	out[0] = 0;
	return finish(_platform_error_filename_too_long);
}
}

int16_t open_file_for_reading(const char *name, file_refnum *refnum)
{
	return open_file_for_writing(name, refnum, _file_access_read);
}

int16_t open_file_for_write_only(const char *name, file_refnum *refnum)
{
	return open_file_for_writing(name, refnum, _file_access_write);
}

int16_t open_file_for_read_write(const char *name, file_refnum *refnum)
{
	return open_file_for_writing(name, refnum, _file_access_read_write);
}

// Despite its name this is the general opener; the three functions above differ just in the mode
// they pass. The file must already exist, so a new one goes through create_file first.
int16_t open_file_for_writing(const char *name, file_refnum *refnum, int16_t access_mode)
{
	assertion(access_mode >= _file_access_read && access_mode <= _file_access_read_write);
	// A read-only file (say, one copied from a CD) becomes writable when it is
	// opened for writing. Opening only to read leaves the disk untouched.
	if (access_mode & _file_access_write) platform_make_file_writable(name);

	platform_file *handle;
	// The mode is handed over unconverted, so the _file_access values must stay equal to the
	// platform's own. No sharing is asked for, which calculate_file_crc relies on for a steady
	// length.
	int16_t error = platform_open_file(name, access_mode, _platform_share_none, _platform_open_existing, &handle);
	if (error)
	{
		print_debug_message("OpenFile(%s)==#%d;g;", name, error);
		*refnum = NONE;
		return finish(error);
	}
	*refnum = new_file_entry(handle);
	vassert(*refnum != NONE, "*file_id!=NONE");
	return finish(_platform_error_none);
}

// Leaves the file closed, so callers open it afterwards to write. The type is ignored.
int16_t create_file(const char *name, tag file_type)
{
	(void)file_type;
	platform_file *handle;
	int16_t error =
		platform_open_file(name, _platform_access_write, _platform_share_none, _platform_create_always, &handle);
	// Closing is tried just when the open gave a handle, and a failed close becomes the result.
	if (!error) error = platform_close_file(handle);
	return finish(error);
}

int16_t close_file(file_refnum refnum)
{
	open_file_entry &entry = get_file_entry(refnum);
	int16_t error = platform_close_file(entry.handle);
	if (error) print_debug_message("Error CloseHandle: %d", error);
	// The entry is freed even if the close failed, so the number is invalid afterwards whatever
	// the result.
	entry = {false, nullptr};
	return finish(error);
}

uint32_t get_file_position(file_refnum refnum)
{
	uint64_t position;
	int16_t error = platform_get_file_position(get_file_handle(refnum), &position);
	finish(error);
	// The error is tested first because position holds nothing usable after a failure. Larger
	// offsets are reported as unknown instead of being cut to their low 32 bits.
	return (error || position >= UNKNOWN_FILE_POSITION) ? UNKNOWN_FILE_POSITION : uint32_t(position);
}

int16_t set_file_position(file_refnum refnum, uint32_t position)
{
	return finish(platform_set_file_position(get_file_handle(refnum), position));
}

int16_t set_file_length(file_refnum refnum, uint32_t length)
{
	return finish(platform_set_file_length(get_file_handle(refnum), length));
}

uint32_t get_file_length(file_refnum refnum)
{
	uint64_t length;
	int16_t error = platform_get_file_length(get_file_handle(refnum), &length);
	finish(error);
	// Unlike an unreadable position, an unreadable length is fatal, so callers need no check for
	// it.
	vassert(!error, "file_length != 0xffffffff");
	// A 5 GB file reports 0xFFFFFFFE here; callers that loop over the length cover that much and
	// no more.
	return length > LARGEST_FILE_LENGTH ? LARGEST_FILE_LENGTH : uint32_t(length);
}

int16_t read_file(file_refnum refnum, uint32_t count, void *buffer, uint32_t *bytes_read)
{
	// Starting from 0 gives bytes_read a defined value even when the read fails. A count lower
	// than asked for is not turned into an error here; callers that need all bytes compare the
	// two, as calculate_file_crc does.
	uint32_t received = 0;
	int16_t error = platform_read_file(get_file_handle(refnum), buffer, count, &received);
	if (error)
		print_debug_message("read_file: GetLastError: %d Ref: %d Buffer: %p Count: %u", error, refnum, buffer, count);
	if (bytes_read) *bytes_read = received;
	return finish(error);
}

int16_t write_file(file_refnum refnum, uint32_t count, const void *buffer)
{
	return finish(platform_write_file(get_file_handle(refnum), buffer, count));
}

int16_t read_file_at_offset(file_refnum refnum, uint32_t position, uint32_t count, void *buffer, uint32_t *bytes_read)
{
	// Cleared up front because a failed seek returns without reaching read_file.
	if (bytes_read) *bytes_read = 0;
	int16_t error = set_file_position(refnum, position);
	return error ? error : read_file(refnum, count, buffer, bytes_read);
}

// The position is moved and not put back, so a plain read or write afterwards continues from
// there.
int16_t write_file_at_offset(file_refnum refnum, uint32_t position, uint32_t count, const void *buffer)
{
	int16_t error = set_file_position(refnum, position);
	return error ? error : write_file(refnum, count, buffer);
}

int16_t create_directory(const char *path)
{
	return finish(platform_create_directory(path));
}

int16_t delete_file(const char *name)
{
	// A read-only file can be deleted here as it is, so its mode stays.
	return finish(platform_delete_file(name));
}

bool rename_file(const char *path, const char *new_name)
{
	char new_path[MAXIMUM_FILE_PATH_SIZE];
	bool renamed = false;
	// The new name is one component: it never moves the file elsewhere.
	if (fits_in_path_buffer(path) && !std::strpbrk(new_name, "\\/") && *new_name)
	{
		// Works on a copy, as the platform call needs the old path and the new one together.
		// "C:\maps\old.map" with "new.map" becomes "C:\maps\new.map".
		std::strcpy(new_path, path);
		renamed = replace_file_name_in_path(new_path, new_name) && platform_rename_file(path, new_path) == 0;
	}
	finish(0);
	return renamed;
}

int16_t copy_file(const char *existing_name, const char *new_name)
{
	return finish(platform_copy_file(existing_name, new_name));
}

// Folders count as well, since the status is not examined for its kind; get_windows_directory_path
// depends on that.
bool file_exists(const char *name)
{
	platform_file_status status;
	int16_t error = platform_get_file_status(name, &status);
	finish(0);
	// Something there that may not be read now still exists.
	return error == _platform_error_none || error == _platform_error_access_denied ||
		error == _platform_error_sharing_violation;
}

int16_t get_file_creation_time(const char *name, uint32_t *creation_time)
{
	platform_file_status status;
	int16_t error = platform_find_first_file_status(name, &status);
	// Written on success alone, so the caller's value stays as it was after an error.
	if (!error) *creation_time = uint32_t(status.creation_time);
	return finish(error);
}

bool get_free_disk_space(const char *path, uint64_t *free_bytes)
{
	int16_t error = platform_get_free_disk_space(path, free_bytes);
	// A caller that ignores the result sees a full disk and not an unset number.
	if (error) *free_bytes = 0;
	finish(0);
	return !error;
}

// Reading also clears, so a second call in a row reports no error.
int16_t get_file_error(void)
{
	int16_t error = platform_get_last_error();
	platform_set_last_error(0);
	return error;
}

void clear_file_error(const char *operation, const char *name)
{
	(void)operation;
	(void)name;
	platform_set_last_error(0);
}

int16_t noop_file_operation(int32_t first, int32_t second)
{
	(void)first;
	(void)second;
	return 0;
}

int16_t short_identity(int16_t value)
{
	return value;
}

const char *file_name_identity(const char *name)
{
	return name;
}

bool get_application_path(char *path)
{
	return platform_get_application_path(path, MAXIMUM_FILE_PATH_SIZE);
}

bool get_windows_directory_path(char *path)
{
	if (!platform_get_system_folder(path, MAXIMUM_FILE_PATH_SIZE)) return false;
	size_t length = std::strlen(path);
	// A drive root such as "C:\" already ends in a separator and must not get a second one.
	if (length == 0 || path[length - 1] != '\\')
	{
		// Both the separator and the terminator have to fit behind the present text.
		if (length + 1 >= MAXIMUM_FILE_PATH_SIZE) return false;
		path[length] = '\\';
		path[length + 1] = 0;
	}
	return file_exists(path);
}

void get_file_name_from_path(const char *path, char *name)
{
	if (!fits_in_path_buffer(path))
	{
		name[0] = 0;
		return;
	}
	// A move and not a copy, so that name may be the same buffer as path.
	std::memmove(name, file_name_in_path(path), std::strlen(file_name_in_path(path)) + 1);
}

bool replace_file_name_in_path(char *path, const char *new_name)
{
	if (!fits_in_path_buffer(path)) return false;
	char *name = const_cast<char *>(file_name_in_path(path));
	size_t folder_length = size_t(name - path);
	// Refused before anything is written, so the path is intact after a false answer. For
	// "C:\maps\a.map" the folder part counts 8 characters.
	if (folder_length + std::strlen(new_name) >= MAXIMUM_FILE_PATH_SIZE) return false;
	std::memmove(name, new_name, std::strlen(new_name) + 1);
	return true;
}

bool equal_file_names(const char *first, const char *second)
{
	return std::strcmp(first, second) == 0;
}

bool equal_file_names_ignoring_case(const char *first, const char *second)
{
	for (; *first && *second; ++first, ++second)
		if (fold_case(*first) != fold_case(*second)) return false;
	// One of the names has ended here. They are equal if both did: "map" against "maps" compares
	// the terminator with "s" and fails.
	return *first == *second;
}

int16_t join_path(const char *folder, const char *relative_path, char *out)
{
	std::string path(folder);
	// Guarantees one separator between the parts, together with the removal of leading colons and
	// backslashes below. Folder "C:\game" and relative path ":maps:a.map" give
	// "C:\game\maps\a.map" before the case is settled.
	if (path.empty() || path.back() != '\\') path += '\\';
	while (*relative_path == ':') ++relative_path;
	while (*relative_path == '\\') ++relative_path;
	for (const char *cursor = relative_path; *cursor; ++cursor)
		path += (*cursor == ':' || *cursor == '\\') ? '\\' : *cursor;
	if (path.size() >= MAXIMUM_FILE_PATH_SIZE) return refuse_path(out);
	// Upper-cased as the engine always showed it, but never at the cost of
	// reaching an existing file: those keep their spelling on the disk.
	if (!platform_path_as_on_disk(path.c_str(), out, MAXIMUM_FILE_PATH_SIZE, true)) return refuse_path(out);
	// A not-found code still comes with a complete path in out, so a caller about to create the
	// file can use it.
	return finish(existence_code(out));
}

int16_t get_path_in_current_directory(const char *relative_path, char *out)
{
	char folder[MAXIMUM_FILE_PATH_SIZE];
	if (!platform_get_current_directory(folder, sizeof(folder))) return refuse_path(out);
	return join_path(folder, relative_path, out);
}

int16_t make_path_from_colon_path(const char *path, char *out)
{
	vassert(std::strlen(path) > 2, "strlen(path)>2");
	if (!fits_in_path_buffer(path)) return refuse_path(out);
	std::strcpy(out, path);
	// Starts behind the drive letter and its colon, which must survive: "C:\maps:a.map" becomes
	// "C:\maps\a.map". The length assertion above keeps this start inside the string.
	for (char *cursor = out + 2; *cursor; ++cursor)
		if (*cursor == ':') *cursor = '\\';
	return finish(existence_code(out));
}

bool find_drive_by_volume_label(const char *volume_label, char *drive)
{
	bool found = platform_find_volume_by_label(volume_label, drive, MAXIMUM_FILE_PATH_SIZE);
	finish(0);
	return found;
}

bool choose_file_to_save(char *path, const char *title, const char *default_name, bool *exists)
{
	// The path comes in as a folder plus any name and gets the default name as the dialog's
	// suggestion. That change remains if the user cancels.
	if (!replace_file_name_in_path(path, default_name)) return false;
	platform_file_dialog_request request = {
		_platform_file_dialog_save, main_window_handle, module_instance_handle, title, nullptr, nullptr, false};
	char chosen[MAXIMUM_FILE_PATH_SIZE];
	std::strcpy(chosen, path);
	// The choice is made in a separate buffer, so a cancelled dialog or an overlong answer does
	// not reach the caller's path.
	if (!show_platform_file_dialog(&request, chosen, sizeof(chosen)) || !fits_in_path_buffer(chosen)) return false;
	std::strcpy(path, chosen);
	*exists = file_exists(path);
	return true;
}

bool choose_file_to_open(char *path, tag file_type)
{
	// Without a shell to name the type's filter, the dialog lists every file.
	char filter[FILE_TYPE_FILTER_SIZE] = "";
	char extension[FILE_EXTENSION_SIZE] = "";
	get_core_file_type_filter(file_type, filter, extension);
	platform_file_dialog_request request = {
		_platform_file_dialog_open, main_window_handle, module_instance_handle, nullptr, filter, extension, true};
	char chosen[MAXIMUM_FILE_PATH_SIZE] = "";
	// Differs from saving: the caller's path is emptied first and stays empty unless a file is
	// chosen.
	path[0] = 0;
	if (!show_platform_file_dialog(&request, chosen, sizeof(chosen)) || !fits_in_path_buffer(chosen)) return false;
	// Whatever dialog is installed, the answer is an existing file.
	platform_file_status status;
	// Folders are turned down, and so is a file whose status cannot be read, which makes this
	// stricter than file_exists.
	bool chosen_file_exists = platform_get_file_status(chosen, &status) == 0 && !status.is_folder;
	finish(0);
	if (!chosen_file_exists) return false;
	std::strcpy(path, chosen);
	return true;
}

int16_t open_document(const char *path)
{
	return finish(platform_open_document(path));
}
