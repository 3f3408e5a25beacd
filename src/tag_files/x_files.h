// Portable file references: a location (the application folder, or a CD or
// DVD found by its volume name) and a relative path of components joined by
// "\". This half builds and takes references apart; the system half
// (x_files_windows) finds locations and does the file operations. Each file
// operation records an error code of the error manager as the module's last
// error (0 after success).
#pragma once

#include <cstddef>
#include <cstdint>

#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "platform/platform_files.h"

inline constexpr tag FILE_REFERENCE_SIGNATURE = four_cc("filo");

enum
{
	MAXIMUM_FILENAME_LENGTH = 255
};

// Reference flags (bit numbers).
enum
{
	_file_reference_has_filename_bit,
	NUMBER_OF_REFERENCE_INFO_FLAGS
};

enum
{
	// The application folder: the working folder the program starts in (and
	// keeps; nothing changes it).
	_file_reference_application_relative,
	_file_reference_volume_relative,
	NUMBER_OF_FILE_REFERENCE_LOCATIONS
};

// Parts of a name (bit numbers).
enum
{
	_name_directory_bit,
	_name_filename_bit,
	_name_extension_bit,
	NUMBER_OF_NAME_FLAGS
};

// Permissions of an open (bit numbers).
enum
{
	_permission_read_bit,
	_permission_write_bit,
	_permission_append_bit,
	NUMBER_OF_PERMISSION_FLAGS
};

// Search flags (bit numbers).
enum
{
	_find_files_recursive_bit,
	NUMBER_OF_FIND_FILES_FLAGS
};

struct file_reference
{
	uint32_t signature;
	uint16_t flags;
	int16_t location;
	char path_name[MAXIMUM_FILENAME_LENGTH + 1];
	platform_file *handle; // null when closed
};
static_assert(offsetof(file_reference, flags) == 4);
static_assert(offsetof(file_reference, location) == 6);
static_assert(offsetof(file_reference, path_name) == 8);

// Locations.
void file_location_set_volume_name(int16_t location, const char *volume_name);
void file_location_add_volume_name(int16_t location, const char *name);
const char *file_location_get_volume_name(int16_t location);
bool file_location_available(int16_t location);

// Building and taking apart.
void file_reference_verify(const file_reference *info);
file_reference *file_reference_initialize(file_reference *info, int16_t location);
file_reference *file_reference_copy(file_reference *destination, const file_reference *source);
file_reference *file_reference_add_directory(file_reference *info, const char *directory);
file_reference *file_reference_set_name(file_reference *info, const char *name);
int16_t file_reference_get_location(const file_reference *info);
// The chosen parts (flags from the name bits) of the full path; empty when
// the full path cannot be built.
char *file_reference_get_name(const file_reference *info, uint32_t flags, char *name);

// File operations (x_files_windows).
bool file_reference_exists(file_reference *info);
bool file_create(file_reference *info);
bool file_delete(file_reference *info);
bool file_rename(file_reference *info, const char *new_name);
// Moves the closed file onto the target's path, replacing the target in one
// step once the file's bytes are on the disk (same file system only). The
// move survives a crash once the folder is synced (file_sync_folder).
bool file_replace(file_reference *info, file_reference *target);
// Puts the open file's bytes on the disk.
bool file_sync(file_reference *info);
// Puts the entries of the folder holding the file on the disk.
bool file_sync_folder(file_reference *info);
// The single-instance lock: creates the file when missing and holds it, shared
// with nobody; fails while another holder has it. Releasing removes the file
// while it is still held, then closes it.
bool file_hold_lock(file_reference *info);
bool file_release_lock(file_reference *info);
// What tells this state of the open file from a changed one.
bool file_get_identity(file_reference *info, platform_file_identity *identity);
bool file_open(file_reference *info, uint32_t permissions);
bool file_close(file_reference *info);
int32_t file_get_position(file_reference *info);
bool file_set_position(file_reference *info, int32_t position);
int32_t file_get_eof(file_reference *info);
// The open file's whole length, however large; false with the system's reason
// (file_get_last_system_error) when it cannot be had.
bool file_get_length(file_reference *info, uint64_t *length);
bool file_set_eof(file_reference *info, int32_t length);
// True only when exactly that many bytes moved.
bool file_read(file_reference *info, int32_t count, void *buffer);
bool file_write(file_reference *info, int32_t count, const void *buffer);
bool file_read_from_position(file_reference *info, int32_t position, int32_t count, void *buffer);
bool file_write_to_position(file_reference *info, int32_t position, int32_t count, const void *buffer);
// A new guarded-heap block with the whole file, or null.
void *file_read_whole(file_reference *info, int32_t *size);
// One search at a time for the whole program; starting one ends the last.
void find_files_start(uint32_t flags, const file_reference *directory);
bool find_files_next(file_reference *info);
// The system's reason (platform_files.h) why a folder of the running search
// that exists could not be listed (no descriptor left, no permission), or 0:
// the search then found less than there is.
int16_t find_files_listing_failure(void);
error_code file_get_last_error(void);
// The system's error code (platform_files.h) of the last operation that
// failed, kept until the next one fails: the reason a message gives.
int16_t file_get_last_system_error(void);

// Path helpers.
void path_append(char *path, const char *name);
void path_remove_last(char *path);
// Cuts the path at its last "\" and the file name at its last "."; returns the
// folder (empty when there is no "\"). The outputs point into the path.
const char *path_split(char *path, char **file_name, char **extension);
