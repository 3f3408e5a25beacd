// The file layer: open files named by small reference numbers into a fixed
// table, files and folders by name, paths, the file dialogs and opening a
// document with the desktop's opener.
//
// Operations that can fail return the system error code as a signed 16-bit
// value, 0 for success (2 file not found, 3 path not found, 5 access denied,
// 32 sharing violation, 206 path too long); every operation leaves the
// system's last error cleared. Every open is without sharing: a file open
// here cannot be opened again, by this process or another, until it is closed.
//
// Paths are spoken with "\" separators, at most 255 characters, and reach
// existing files whatever their case (see platform/platform_files.h). A path
// that would not fit in its 256-byte buffer is refused, never cut.
#pragma once

#include <cstdint>

#include "cseries/cseries.h"

typedef int16_t file_refnum;

enum
{
	MAXIMUM_OPEN_FILES = 32,
	// Size of every path buffer, terminating zero included.
	MAXIMUM_FILE_PATH_SIZE = 256
};

// Access modes of the open worker.
enum
{
	_file_access_read = 1,
	_file_access_write = 2,
	_file_access_read_write = _file_access_read | _file_access_write
};

// Open files.
int16_t open_file_for_reading(const char *name, file_refnum *refnum);
int16_t open_file_for_write_only(const char *name, file_refnum *refnum);
int16_t open_file_for_read_write(const char *name, file_refnum *refnum);
int16_t open_file_for_writing(const char *name, file_refnum *refnum, int16_t access_mode);
// Creates the file, or empties an existing one, and closes it again. The type
// does not change the name.
int16_t create_file(const char *name, tag file_type);
int16_t close_file(file_refnum refnum);
// 0xFFFFFFFF when the system cannot tell or the position does not fit.
uint32_t get_file_position(file_refnum refnum);
int16_t set_file_position(file_refnum refnum, uint32_t position);
int16_t set_file_length(file_refnum refnum, uint32_t length);
// Files of 4 GB and more answer 0xFFFFFFFE.
uint32_t get_file_length(file_refnum refnum);
// Reading past the end is not an error: fewer bytes arrive, counted in
// bytes_read when given.
int16_t read_file(file_refnum refnum, uint32_t count, void *buffer, uint32_t *bytes_read = nullptr);
int16_t write_file(file_refnum refnum, uint32_t count, const void *buffer);
int16_t read_file_at_offset(
	file_refnum refnum, uint32_t position, uint32_t count, void *buffer, uint32_t *bytes_read = nullptr);
int16_t write_file_at_offset(file_refnum refnum, uint32_t position, uint32_t count, const void *buffer);

// Files and folders by name.
int16_t create_directory(const char *path);
int16_t delete_file(const char *name);
// Moves the file to the same folder under the new last component.
bool rename_file(const char *path, const char *new_name);
// Replaces an existing target.
int16_t copy_file(const char *existing_name, const char *new_name);
// True also while the file is held open without sharing; a folder counts.
bool file_exists(const char *name);
// The low 32 bits of the creation time (100 ns units since 1601) of the first
// file matching the name; the last component may hold "*" and "?".
int16_t get_file_creation_time(const char *name, uint32_t *creation_time);
// Free bytes on the file system holding the path; 0 and false on failure.
bool get_free_disk_space(const char *path, uint64_t *free_bytes);
int16_t get_file_error(void);
void clear_file_error(const char *operation, const char *name);
int16_t noop_file_operation(int32_t first, int32_t second);
int16_t short_identity(int16_t value);
const char *file_name_identity(const char *name);

// Paths. Every out buffer holds MAXIMUM_FILE_PATH_SIZE bytes.
bool get_application_path(char *path);
// Our fixed system folder with a trailing "\"; whether it exists.
bool get_windows_directory_path(char *path);
void get_file_name_from_path(const char *path, char *name);
// False, leaving the path as it was, when the result would not fit.
bool replace_file_name_in_path(char *path, const char *new_name);
bool equal_file_names(const char *first, const char *second);
// Neither text is changed.
bool equal_file_names_ignoring_case(const char *first, const char *second);
// The folder and the relative path (colons or backslashes) joined with "\".
// Components that exist keep their spelling on the disk; the rest are
// upper-cased. 0 when the result exists, 2 when it does not, 206 (out empty)
// when it would not fit.
int16_t join_path(const char *folder, const char *relative_path, char *out);
int16_t get_path_in_current_directory(const char *relative_path, char *out);
// Every colon after the first two characters (a drive prefix such as "D:")
// becomes "\". 0 when the result exists, else 2.
int16_t make_path_from_colon_path(const char *path, char *out);
// The mount point of the CD or DVD whose label equals the given one,
// ignoring case.
bool find_drive_by_volume_label(const char *volume_label, char *drive);

// Dialogs and the desktop.
// The path's last component is replaced by the default name to start from;
// the chosen path comes back in it, and whether that file exists.
bool choose_file_to_save(char *path, const char *title, const char *default_name, bool *file_exists);
// True when the user chose an existing file.
bool choose_file_to_open(char *path, tag file_type);
// Opens a file the user chose with its associated program. 0 on success.
int16_t open_document(const char *path);
