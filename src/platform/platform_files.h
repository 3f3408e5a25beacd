// Files and folders on a POSIX system, spoken to in the engine's own terms.
//
// Paths: the engine writes paths with "\" separators (a "/" is accepted too).
// A leading "\" or a drive prefix such as "C:" names the root of the one file
// system; anything else is relative to the working folder. Each component is
// matched against the real folder ignoring case (ASCII letters), so a name
// reaches an existing entry whatever its case; an exact match wins when a
// folder holds several spellings. A new file or folder gets the case given.
// Paths of 256 characters or more are refused, never cut.
//
// Sharing: a file opened without sharing cannot be opened again, by this
// process or another, until it is closed. An in-process table by device and
// inode catches this process; an exclusive flock (shared for read-sharing
// opens) catches other processes. The refusal is the sharing violation (32).
//
// Errors are the codes the engine's callers and messages know (the Windows
// system error numbers); each failing call also sets the platform's last
// error, which stays until someone clears it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// Error codes.
inline constexpr int16_t _platform_error_none = 0;
inline constexpr int16_t _platform_error_file_not_found = 2;
inline constexpr int16_t _platform_error_path_not_found = 3;
inline constexpr int16_t _platform_error_too_many_open_files = 4;
inline constexpr int16_t _platform_error_access_denied = 5;
inline constexpr int16_t _platform_error_invalid_handle = 6;
inline constexpr int16_t _platform_error_not_enough_memory = 8;
inline constexpr int16_t _platform_error_not_same_device = 17;
inline constexpr int16_t _platform_error_write_protect = 19;
inline constexpr int16_t _platform_error_general_failure = 31;
inline constexpr int16_t _platform_error_sharing_violation = 32;
inline constexpr int16_t _platform_error_handle_eof = 38;
inline constexpr int16_t _platform_error_file_exists = 80;
inline constexpr int16_t _platform_error_invalid_parameter = 87;
inline constexpr int16_t _platform_error_disk_full = 112;
inline constexpr int16_t _platform_error_invalid_name = 123;
inline constexpr int16_t _platform_error_directory_not_empty = 145;
inline constexpr int16_t _platform_error_already_exists = 183;
inline constexpr int16_t _platform_error_filename_too_long = 206;
inline constexpr int16_t _platform_error_io_device = 1117;
inline constexpr int16_t _platform_error_no_association = 1155;

enum
{
	// Every path the engine passes or receives fits in this many bytes,
	// terminating zero included.
	PLATFORM_PATH_SIZE = 256
};

// The fixed folder of ours that stands where the engine asks for the system's
// own folder.
#define PLATFORM_SYSTEM_FOLDER "/usr/share/scarwick"

enum
{
	_platform_access_read = 1,
	_platform_access_write = 2
};

enum platform_share_mode
{
	_platform_share_none,
	_platform_share_read
};

enum platform_open_disposition
{
	_platform_open_existing,
	// Creates the file, or empties an existing one once it is safely held.
	_platform_create_always
};

// An open file; null when none.
struct platform_file;

int16_t platform_get_last_error(void);
void platform_set_last_error(int16_t error);
int16_t platform_error_from_errno(int error_number);
// What an error code means, in a few words ("access denied"), for messages
// that must say why something failed.
const char *platform_error_text(int16_t error);

// Resolves a spoken path to the real one. Returns 0 when it exists, 2 when
// only its last component is missing and 3 when a folder on the way is
// missing; out then holds the path as far as it was found, with the missing
// components as given. 206 for an overlong path (out left empty).
int16_t platform_resolve_path(const char *path, std::string *out);
// Writes the spoken path with each existing component spelt as on the disk
// and, when asked, the missing ones upper-cased; "\" separators. False when
// the path is overlong or the result does not fit.
bool platform_path_as_on_disk(const char *path, char *buffer, size_t size, bool upper_case_missing);

int16_t platform_open_file(const char *path, int access, platform_share_mode share,
	platform_open_disposition disposition, platform_file **file);
int16_t platform_close_file(platform_file *file);
// Reads up to the count; fewer bytes arrive at the end of the file.
int16_t platform_read_file(platform_file *file, void *buffer, uint32_t count, uint32_t *bytes_read);
int16_t platform_write_file(platform_file *file, const void *buffer, uint32_t count);
// Puts the file's bytes on the disk before it returns.
int16_t platform_sync_file(platform_file *file);
int16_t platform_get_file_position(platform_file *file, uint64_t *position);
int16_t platform_set_file_position(platform_file *file, uint64_t position);
int16_t platform_get_file_length(platform_file *file, uint64_t *length);
// Cuts or extends the file; the position moves to the new end.
int16_t platform_set_file_length(platform_file *file, uint64_t length);

// Gives the owner write permission back: the counterpart of clearing a
// read-only attribute. Does nothing to files owned by someone else.
int16_t platform_make_file_writable(const char *path);
// True when the folder exists and this process can create files in it: it
// makes one and removes it again.
bool platform_folder_is_writable(const char *path);
// Refuse with 32 while the file is open anywhere without sharing deletion
// (as every open of the engine is).
int16_t platform_delete_file(const char *path);
int16_t platform_rename_file(const char *path, const char *new_path);
// Moves the file onto the new path in one step, replacing a file already
// there: the file's bytes reach the disk first, so a reader of the new path
// sees the old file or the whole new one, never a mixture. Refuses with 32
// while either file is held open. The two paths lie on one file system. The
// move itself survives a crash only once the folder is synced (below).
// Refuses, as a direct write would (5, or 19 on a read-only file system),
// to replace a file this process may not write; a replaced file keeps its
// mode, and its owner and group where the system allows.
int16_t platform_replace_file(const char *path, const char *new_path);
// Puts the entries of the folder holding the path (a file or folder there)
// on the disk: what makes a rename or a new file in it survive a crash.
int16_t platform_sync_folder_of(const char *path);
// Replaces an existing target.
int16_t platform_copy_file(const char *path, const char *new_path);
int16_t platform_create_directory(const char *path);
int16_t platform_remove_directory(const char *path);

// The single-instance lock: creates the file when missing and holds it
// exclusively. Refuses with 32 while another holder (here or in another
// process) has it. The file held is the one the path names once the lock is
// taken: a file removed or replaced in the meantime is taken anew.
int16_t platform_hold_lock_file(const char *path, platform_file **file);
// Removes the file while still holding it (when the path still names it),
// then lets it go: no one can take the lock of a file that is about to go.
int16_t platform_release_lock_file(platform_file *file, const char *path);

// What tells one state of an open file from another: a file that was
// written, replaced, renamed or had its mode changed differs in one field.
struct platform_file_identity
{
	uint64_t device;
	uint64_t inode;
	uint64_t size;
	int64_t modification_time; // nanoseconds
	int64_t change_time; // nanoseconds
};
int16_t platform_get_file_identity(platform_file *file, platform_file_identity *identity);

// For tests of what a writer does when the system fails it: the nth call
// from now (1 is the next) of one of these operations fails with the error,
// as a full disk or a failing device would. A failing write writes part of
// its bytes first. Calls are counted whether or not a failure is set.
enum platform_file_fault_operation
{
	_platform_fault_write, // platform_write_file
	_platform_fault_sync, // platform_sync_file, and the syncs of a replace and of a folder
	_platform_fault_rename, // platform_rename_file, platform_replace_file
	NUMBER_OF_PLATFORM_FAULT_OPERATIONS
};
// A count of 0 clears the operation's failure. With this error the call ends
// the process at once instead (after the part of a write), as a kill would.
inline constexpr int16_t _platform_fault_ends_process = -1;
inline constexpr int PLATFORM_FAULT_EXIT_CODE = 137;
void platform_set_file_fault(platform_file_fault_operation operation, uint32_t nth_call, int16_t error);
uint32_t platform_count_file_operations(platform_file_fault_operation operation);
// Reads fail the same way (the nth from now, after part of the bytes
// arrived), counted apart from the operations above so that the walks over
// a writer's fault points leave its reads alone. A count of 0 clears it.
void platform_set_file_read_fault(uint32_t nth_call, int16_t error);
uint32_t platform_count_file_reads(void);
// Opens (platform_open_file) fail the same way, counted on their own: the
// file is opened, and created when asked, before the call fails, as when the
// lock or the status read that follows the system's open fails.
void platform_set_file_open_fault(uint32_t nth_call, int16_t error);
uint32_t platform_count_file_opens(void);

struct platform_file_status
{
	bool is_folder;
	uint64_t size;
	// 100-nanosecond intervals since 1601-01-01: birth time where the file
	// system keeps one, else the last modification.
	uint64_t creation_time;
	// The same for the last change of its contents.
	uint64_t modification_time;
};

int16_t platform_get_file_status(const char *path, platform_file_status *status);
// The status of the first entry of the folder matching the last component,
// which may hold the wildcards "*" and "?" ("*.*" matches every name).
int16_t platform_find_first_file_status(const char *pattern, platform_file_status *status);
// Bytes free for an ordinary user on the file system holding the path (or its
// nearest existing folder).
int16_t platform_get_free_disk_space(const char *path, uint64_t *free_bytes);

// These write spoken paths ("\" separators); false when the path does not fit.
bool platform_get_application_path(char *buffer, size_t size);
bool platform_get_current_directory(char *buffer, size_t size);
bool platform_get_system_folder(char *buffer, size_t size);
// Converts a real path to its spoken form; false when it does not fit.
bool platform_spoken_path(const char *real_path, char *buffer, size_t size);

// Folder listings, "." and ".." included, in the order the system gives.
struct platform_directory;
struct platform_directory_entry
{
	char name[PLATFORM_PATH_SIZE];
	bool is_folder;
};

int16_t platform_open_directory(const char *path, platform_directory **directory);
// False when the listing is exhausted. Names that do not fit are skipped.
bool platform_read_directory(platform_directory *directory, platform_directory_entry *entry);
void platform_close_directory(platform_directory *directory);

// Finds a mounted CD or DVD file system (iso9660, udf) whose volume label
// equals the given one ignoring case, and writes its mount point as a spoken
// path. The mount table and the folder of label links are read from
// /proc/self/mounts and /dev/disk/by-label unless set otherwise.
bool platform_find_volume_by_label(const char *label, char *mount_point, size_t size);
// Null restores a default; for tests and unusual systems.
void platform_set_volume_sources(const char *mount_table, const char *label_folder);
