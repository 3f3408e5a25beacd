/*
 * Turns file references into full paths and carries out the disk operations on them through the
 * platform layer. An operation typically checks the reference, builds the path or uses the open
 * handle, and passes its outcome to one recording function, which keeps the module's last error
 * and the system's reason. The reference owns its handle from open or lock until close or release.
 * A single search, held in the shared state, walks folders with a stack of open directories. That
 * state has no locking, so calls from several threads need their own ordering.
 */
#include "tag_files/x_files_windows.h"

#include <cstring>

#include "cseries/memory.h"
#include "platform/platform_files.h"

namespace
{
enum
{
	// The starting folder takes level 0, so folders down to seven levels below it are searched.
	MAXIMUM_SEARCH_DEPTH = 8
};

// Stands before volume paths until file_location_available has found the volume, so a full path
// can be built earlier too.
const char *const UNKNOWN_DRIVE_PREFIX = "?:\\";

// The path names the folder at the current depth, and handles[depth] is that folder's open
// directory, or null when it has been entered but not opened yet. Path and depth have to change
// together, or names would be joined to the wrong folder.
struct find_files_state
{
	uint32_t flags;
	int16_t location;
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	int16_t depth; // -1 when no search runs
	platform_directory *handles[MAXIMUM_SEARCH_DEPTH];
	// Why the first folder that exists could not be listed; 0 when none.
	int16_t listing_failure;
};

struct x_files_windows_globals
{
	// The mount point of the location 1 volume, empty until it is found.
	char volume_drive[MAXIMUM_FILENAME_LENGTH + 1];
	// Reading this through file_get_last_error resets it, whereas the system code below stays
	// until another failure replaces it.
	error_code last_error;
	int16_t last_system_error;
	find_files_state search = {0, 0, "", -1, {}, 0};
};

x_files_windows_globals globals;

constexpr uint32_t flag(int bit)
{
	return uint32_t(1) << bit;
}

// Records the operation's error code (0 after success) and clears the
// system's own.
bool record(bool success, error_code failure_code)
{
	globals.last_error = success ? error_code(_error_none) : failure_code;
	// The system's code must be taken before the next line clears it. Callers should therefore
	// record a failure before making further platform calls that could change the code.
	if (!success) globals.last_system_error = platform_get_last_error();
	platform_set_last_error(0);
	return success;
}

bool has_file_name(const file_reference *info)
{
	return info->flags & flag(_file_reference_has_filename_bit);
}

void close_search_levels(void)
{
	for (platform_directory *&handle : globals.search.handles)
	{
		// Unused levels hold null and are passed as well. Setting the slot to null afterwards
		// matters: a stale handle would make the next search read a closed directory instead of
		// opening its own.
		platform_close_directory(handle);
		handle = nullptr;
	}
}

bool is_dot_entry(const char *name)
{
	return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0;
}

// The full path of the search's current folder.
bool search_folder_path(char *path)
{
	file_reference folder;
	file_reference_initialize(&folder, globals.search.location);
	std::strcpy(folder.path_name, globals.search.path);
	return file_reference_full_path(&folder, path);
}
}

// The path buffer needs MAXIMUM_FILENAME_LENGTH + 1 characters and is empty when the result is
// false. Application paths stay relative and so depend on the working folder. For a volume found
// at "D:", the reference path "maps\a.txt" becomes "D:\maps\a.txt".
bool file_reference_full_path(const file_reference *info, char *path)
{
	file_reference_verify(info);
	path[0] = 0;
	if (info->location == _file_reference_application_relative)
	{
		std::strcpy(path, info->path_name);
		return true;
	}
	// One character more than a usual path buffer: a mount point of 255 characters may still get a
	// separator before the length is checked.
	char drive[MAXIMUM_FILENAME_LENGTH + 2];
	std::strcpy(drive, *globals.volume_drive ? globals.volume_drive : UNKNOWN_DRIVE_PREFIX);
	size_t drive_length = std::strlen(drive);
	// The drive is not empty at this point, because the prefix replaces an empty mount point, so
	// indexing its last character is valid. The increment counts the added separator for the
	// length check.
	if (drive[drive_length - 1] != '\\') std::strcpy(drive + drive_length++, "\\");
	// A long mount point can leave too little room: refuse, never cut.
	if (drive_length + std::strlen(info->path_name) > MAXIMUM_FILENAME_LENGTH) return false;
	std::strcpy(path, drive);
	std::strcat(path, info->path_name);
	return true;
}

// Besides answering, this stores the mount point that later volume paths are built from, so call
// it before using files of that location. The volume is looked up anew on each call; when it is
// not found, the earlier mount point stays. The module's last error is not touched.
bool file_location_available(int16_t location)
{
	assertion(location >= 0 && location < NUMBER_OF_FILE_REFERENCE_LOCATIONS);
	const char *volume_name = file_location_get_volume_name(location);
	vassert(location == _file_reference_application_relative || std::strlen(volume_name) > 0,
		"location==_file_reference_application_relative || strlen(file_location_volume_names[location])>0");
	if (location == _file_reference_application_relative) return true;

	char drive[MAXIMUM_FILENAME_LENGTH + 1];
	if (!platform_find_volume_by_label(volume_name, drive, sizeof(drive))) return false;
	std::strcpy(globals.volume_drive, drive);
	return true;
}

bool file_reference_exists(file_reference *info)
{
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	platform_file_status status;
	// The status is not looked at, so a folder counts as existing too. A missing file is recorded
	// as an error like any other failure.
	bool exists = file_reference_full_path(info, path) && platform_get_file_status(path, &status) == 0;
	return record(exists, _error_file_system_general);
}

bool file_create(file_reference *info)
{
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	bool created = false;
	if (file_reference_full_path(info, path))
	{
		// The flag in the reference decides between a file and a folder. A new file is closed at
		// once, so the reference stays closed and needs file_open before use; a failing close
		// counts as a failed creation.
		if (has_file_name(info))
		{
			platform_file *handle;
			created = platform_open_file(
						  path, _platform_access_write, _platform_share_none, _platform_create_always, &handle) == 0 &&
				platform_close_file(handle) == 0;
		}
		else
		{
			created = platform_create_directory(path) == 0;
		}
	}
	return record(created, _error_file_system_create);
}

bool file_delete(file_reference *info)
{
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	// The filename flag, not what is on the disk, chooses between deleting a file and removing a
	// folder.
	bool deleted = false;
	// Deleting needs no write permission on the file here, so its mode stays.
	if (file_reference_full_path(info, path))
		deleted = (has_file_name(info) ? platform_delete_file(path) : platform_remove_directory(path)) == 0;
	return record(deleted, _error_file_system_general);
}

bool file_rename(file_reference *info, const char *new_name)
{
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	bool renamed = false;
	// The new name stays in the same folder.
	if (file_reference_full_path(info, path) && *new_name && !std::strpbrk(new_name, "\\/"))
	{
		char new_path[MAXIMUM_FILENAME_LENGTH + 1];
		char new_path_name[MAXIMUM_FILENAME_LENGTH + 1];
		std::strcpy(new_path, path);
		// Two paths are edited side by side: the full one for the system and the relative one for
		// the reference. For a volume they differ by the mount point, so both lengths are checked
		// as well.
		std::strcpy(new_path_name, info->path_name);
		path_remove_last(new_path);
		path_remove_last(new_path_name);
		bool fits = std::strlen(new_path) + 1 + std::strlen(new_name) <= MAXIMUM_FILENAME_LENGTH &&
			std::strlen(new_path_name) + 1 + std::strlen(new_name) <= MAXIMUM_FILENAME_LENGTH;
		if (fits)
		{
			path_append(new_path, new_name);
			path_append(new_path_name, new_name);
			renamed = platform_rename_file(path, new_path) == 0;
			// The reference follows the file only after the system has renamed it; after a failure
			// it still names the old path, which is still right.
			if (renamed) std::strcpy(info->path_name, new_path_name);
		}
	}
	return record(renamed, _error_file_system_general);
}

bool file_replace(file_reference *info, file_reference *target)
{
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	char target_path[MAXIMUM_FILENAME_LENGTH + 1];
	// The order matters, since a later step runs only if the earlier ones succeed and both paths
	// are built before the platform call. Neither reference is changed, so info still names the
	// path that its file has left.
	bool replaced = has_file_name(info) && has_file_name(target) && file_reference_full_path(info, path) &&
		file_reference_full_path(target, target_path) && platform_replace_file(path, target_path) == 0;
	return record(replaced, _error_file_system_general);
}

bool file_sync(file_reference *info)
{
	file_reference_verify(info);
	return record(info->handle && platform_sync_file(info->handle) == 0, _error_file_system_write);
}

bool file_sync_folder(file_reference *info)
{
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	bool synced = file_reference_full_path(info, path) && platform_sync_folder_of(path) == 0;
	return record(synced, _error_file_system_write);
}

bool file_hold_lock(file_reference *info)
{
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	// The reference must be closed, because the lock is kept in its handle. It stays there until
	// file_release_lock, and file_open refuses the reference meanwhile.
	bool held = !info->handle && has_file_name(info) && file_reference_full_path(info, path) &&
		platform_hold_lock_file(path, &info->handle) == 0;
	return record(held, _error_file_system_open);
}

bool file_release_lock(file_reference *info)
{
	file_reference_verify(info);
	if (!info->handle) return record(false, _error_file_system_general);
	// A path that cannot be built leaves the file in place; it is let go all the same.
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	// The result can be ignored because a failed build leaves an empty string in the buffer, not
	// uninitialised bytes.
	file_reference_full_path(info, path);
	bool released = platform_release_lock_file(info->handle, path) == 0;
	// The handle is dropped even when the release reports failure, so a second call fails at the
	// check above instead of using it again.
	info->handle = nullptr;
	return record(released, _error_file_system_general);
}

bool file_get_identity(file_reference *info, platform_file_identity *identity)
{
	file_reference_verify(info);
	return record(info->handle && platform_get_file_identity(info->handle, identity) == 0, _error_file_system_general);
}

// Opens an existing file; a missing one is a failure, not created. Append is allowed only together
// with write and merely places the position at the end once, so a later file_set_position can
// still move writes elsewhere.
bool file_open(file_reference *info, uint32_t permissions)
{
	file_reference_verify(info);
	vassert(
		(permissions & ~(flag(NUMBER_OF_PERMISSION_FLAGS) - 1)) == 0, "VALID_FLAGS(flags, NUMBER_OF_PERMISSION_FLAGS)");
	vassert(permissions & (flag(_permission_read_bit) | flag(_permission_write_bit)),
		"flags & (FLAG(_permission_read_bit)|FLAG(_permission_write_bit))");
	bool write = permissions & flag(_permission_write_bit);
	vassert(write || !(permissions & flag(_permission_append_bit)),
		"TEST_FLAG(flags, _permission_write_bit) || !TEST_FLAG(flags, _permission_append_bit)");

	// A reference holds one handle: a second open would lose the first, and
	// with it the means to release the file.
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	if (info->handle || !file_reference_full_path(info, path)) return record(false, _error_file_system_open);
	int access =
		(permissions & flag(_permission_read_bit) ? _platform_access_read : 0) | (write ? _platform_access_write : 0);
	// Readers share with readers; a writer shares with nobody.
	platform_share_mode share = write ? _platform_share_none : _platform_share_read;
	// The handle stays local until the append step has succeeded too, so a failed open leaves the
	// reference closed.
	platform_file *handle;
	if (platform_open_file(path, access, share, _platform_open_existing, &handle) != 0)
		return record(false, _error_file_system_open);

	if (permissions & flag(_permission_append_bit))
	{
		uint64_t length;
		if (platform_get_file_length(handle, &length) != 0 || platform_set_file_position(handle, length) != 0)
		{
			platform_close_file(handle);
			return record(false, _error_file_system_open);
		}
	}
	info->handle = handle;
	return record(true, _error_file_system_open);
}

bool file_close(file_reference *info)
{
	file_reference_verify(info);
	bool closed = info->handle && platform_close_file(info->handle) == 0;
	// The reference counts as closed even if the system reports an error, so closing is not
	// retried. Closing a reference that is already closed returns false and records an error.
	info->handle = nullptr;
	return record(closed, _error_file_system_general);
}

int32_t file_get_position(file_reference *info)
{
	file_reference_verify(info);
	uint64_t position = 0;
	// Positions above 2147483647 do not fit the result and are reported as -1 with an error, just
	// like a closed file.
	bool known = info->handle && platform_get_file_position(info->handle, &position) == 0 && position <= INT32_MAX;
	record(known, _error_file_system_general);
	return known ? int32_t(position) : -1;
}

bool file_set_position(file_reference *info, int32_t position)
{
	file_reference_verify(info);
	// A negative position is refused before the cast, which would otherwise turn -1 into a huge
	// unsigned offset.
	bool moved = info->handle && position >= 0 && platform_set_file_position(info->handle, uint64_t(position)) == 0;
	return record(moved, _error_file_system_general);
}

bool file_get_length(file_reference *info, uint64_t *length)
{
	file_reference_verify(info);
	*length = 0;
	return record(info->handle && platform_get_file_length(info->handle, length) == 0, _error_file_system_general);
}

int32_t file_get_eof(file_reference *info)
{
	file_reference_verify(info);
	uint64_t length = 0;
	// A file longer than 2147483647 bytes gives -1 here although its length is known;
	// file_get_length returns it in full.
	bool known = info->handle && platform_get_file_length(info->handle, &length) == 0 && length <= INT32_MAX;
	record(known, _error_file_system_general);
	return known ? int32_t(length) : -1;
}

bool file_set_eof(file_reference *info, int32_t length)
{
	file_reference_verify(info);
	bool set = info->handle && length >= 0 && platform_set_file_length(info->handle, uint64_t(length)) == 0;
	return record(set, _error_file_system_write);
}

bool file_read(file_reference *info, int32_t count, void *buffer)
{
	file_reference_verify(info);
	vassert(buffer, "buffer");
	uint32_t bytes_read = 0;
	bool read =
		info->handle && count >= 0 && platform_read_file(info->handle, buffer, uint32_t(count), &bytes_read) == 0;
	// A short read counts as failure: asking for 100 bytes with 60 left gives false, though the
	// buffer may already hold those 60. A count of 0 succeeds when the platform call does.
	if (read && bytes_read != uint32_t(count))
	{
		// The file ends before the bytes asked for: that is the reason.
		platform_set_last_error(_platform_error_handle_eof);
		read = false;
	}
	return record(read, _error_file_system_read);
}

bool file_write(file_reference *info, int32_t count, const void *buffer)
{
	file_reference_verify(info);
	vassert(buffer, "buffer");
	bool written = info->handle && count >= 0 && platform_write_file(info->handle, buffer, uint32_t(count)) == 0;
	return record(written, _error_file_system_write);
}

bool file_read_from_position(file_reference *info, int32_t position, int32_t count, void *buffer)
{
	// The position is moved and not put back afterwards. If the move fails nothing is read, and
	// the recorded error is that of the move.
	return file_set_position(info, position) && file_read(info, count, buffer);
}

bool file_write_to_position(file_reference *info, int32_t position, int32_t count, const void *buffer)
{
	return file_set_position(info, position) && file_write(info, count, buffer);
}

// Takes a closed reference and closes it again on each path after a successful open. The caller
// owns the returned block and must dispose of it; on null the size is 0.
void *file_read_whole(file_reference *info, int32_t *size)
{
	*size = 0;
	if (!file_open(info, flag(_permission_read_bit))) return nullptr;
	void *data = nullptr;
	int32_t length = file_get_eof(info);
	if (length >= 0)
	{
		// A zero-byte file still gets a block of its own.
		data = new_checked_pointer_here(length ? length : 1);
		if (data && !file_read(info, length, data))
		{
			dispose_checked_pointer_here(data);
			data = nullptr;
		}
	}
	// Closing records its own outcome over the last error, so the outcome of the reading steps is
	// saved first and put back when there is no data to return.
	error_code error = globals.last_error;
	file_close(info);
	if (!data)
	{
		globals.last_error = error;
		return nullptr;
	}
	*size = length;
	return data;
}

void find_files_start(uint32_t flags, const file_reference *directory)
{
	file_reference_verify(directory);
	vassert((flags & ~(flag(NUMBER_OF_FIND_FILES_FLAGS) - 1)) == 0, "VALID_FLAGS(flags, NUMBER_OF_FIND_FILES_FLAGS)");
	vassert(!has_file_name(directory), "!TEST_FLAG(info->flags, has_filename_bit)");
	// An unfinished search may still have folders open, so they are closed before its state is
	// overwritten. No folder is opened here: the first find_files_next does that, and a folder
	// that cannot be listed shows up only then.
	close_search_levels();
	globals.search.flags = flags;
	globals.search.location = directory->location;
	std::strcpy(globals.search.path, directory->path_name);
	globals.search.depth = 0;
	globals.search.listing_failure = _platform_error_none;
}

int16_t find_files_listing_failure(void)
{
	// The value is complete once find_files_next has returned false, and it stays readable until
	// the next search starts.
	return globals.search.listing_failure;
}

// Walks depth first and returns one file per call, keeping its place in the shared state. From
// "maps", meeting the folder "a" makes the path "maps\a" at depth 1; once that is read to its end,
// the path is "maps" again and its listing goes on where it stopped. The reference passed in is
// initialised anew, so it must not hold an open file.
bool find_files_next(file_reference *info)
{
	find_files_state &search = globals.search;
	while (search.depth >= 0)
	{
		// The reference is bound again on each turn, since the depth may have changed in the turn
		// before.
		platform_directory *&level = search.handles[search.depth];
		if (!level)
		{
			char path[MAXIMUM_FILENAME_LENGTH + 1];
			int16_t status = search_folder_path(path) ? platform_open_directory(path, &level) : _platform_error_none;
			if (!level)
			{
				// A folder that is not there has nothing in it; one that is
				// there but cannot be read leaves the search short, and says so.
				if (status != _platform_error_none && status != _platform_error_path_not_found &&
					status != _platform_error_file_not_found && search.listing_failure == _platform_error_none)
					search.listing_failure = status;
				level = nullptr;
				path_remove_last(search.path);
				// Leaving level 0 makes the depth -1, which ends the loop; further calls then
				// return false until a new search is started.
				--search.depth;
				continue;
			}
		}

		platform_directory_entry entry;
		if (!platform_read_directory(level, &entry))
		{
			// The slot must be null again before the level is left, because the next folder
			// entered at this depth opens its directory only when it finds null.
			platform_close_directory(level);
			level = nullptr;
			path_remove_last(search.path);
			--search.depth;
			continue;
		}

		// A name from the disk that would overflow the path is passed over.
		bool fits = std::strlen(search.path) + 1 + std::strlen(entry.name) <= MAXIMUM_FILENAME_LENGTH;
		if (!entry.is_folder)
		{
			if (!fits) continue;
			file_reference_initialize(info, search.location);
			std::strcpy(info->path_name, search.path);
			file_reference_set_name(info, entry.name);
			// Clears the system's error code that listing may have left; the module's last error
			// is not set by a search.
			platform_set_last_error(0);
			return true;
		}
		// Deeper than the stack of levels, folders are not entered.
		if (fits && !is_dot_entry(entry.name) && (search.flags & flag(_find_files_recursive_bit)) &&
			search.depth + 1 < MAXIMUM_SEARCH_DEPTH)
		{
			// Only path and depth move here; the next turn finds the new level's slot null and
			// opens the folder. The parent's directory stays open to be continued. From depth 6 a
			// folder is still entered, from depth 7 no longer.
			path_append(search.path, entry.name);
			++search.depth;
		}
	}
	platform_set_last_error(0);
	return false;
}

int16_t file_get_last_system_error(void)
{
	// Success does not clear this, so it explains a failure only when read after an operation that
	// has returned one.
	return globals.last_system_error;
}

error_code file_get_last_error(void)
{
	error_code error = globals.last_error;
	// Reading takes the error away: a second call in a row returns _error_none, so a caller that
	// needs the code twice must keep it.
	globals.last_error = _error_none;
	return error;
}
