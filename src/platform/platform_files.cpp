/*
 * Gives the engine file and folder operations on a Linux system while its paths may use drive
 * prefixes, backslashes and any letter case. A path normally passes through the resolver first,
 * which finds the spelling on the disk, and the system calls then work on that real path. Open
 * files sit in a process-wide list and also carry a flock lock, and opening, deleting, renaming
 * and replacing consult both before they touch a file. Failures become error codes that are
 * returned and also kept per thread. Counters in the shared globals let a chosen call fail on
 * purpose.
 */
#include "platform/platform_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "platform/platform_process.h"

// One open file and a link of the list of open files. Device and inode identify it, so two
// different paths to the same file still meet in the sharing check. The values are those read when
// the file was opened.
struct platform_file
{
	int descriptor;
	dev_t device;
	ino_t inode;
	platform_share_mode share;
	platform_file *next;
};

// The path is kept beside the listing because entries whose type the listing doesn't tell must be
// looked up by their full path.
struct platform_directory
{
	DIR *listing;
	std::string path;
};

namespace
{
const char *const DEFAULT_MOUNT_TABLE = "/proc/self/mounts";
const char *const DEFAULT_LABEL_FOLDER = "/dev/disk/by-label";
// Seconds from 1601-01-01 (the engine's time base for file times) to 1970-01-01.
const uint64_t FILE_TIME_EPOCH_OFFSET = 11644473600ull;
const size_t COPY_BUFFER_SIZE = 64 * 1024;

// Lock files taken anew when their path changed hands while they were locked.
const int LOCK_FILE_ATTEMPTS = 8;

struct file_fault
{
	uint32_t calls; // made so far
	uint32_t failing_call; // the call that fails; 0 when none
	int16_t error;
};

struct platform_files_globals
{
	// Every file this process holds open, for the in-process sharing rule.
	platform_file *open_files = nullptr;
	std::string mount_table = DEFAULT_MOUNT_TABLE;
	std::string label_folder = DEFAULT_LABEL_FOLDER;
	// Indexed by operation. Reads and opens have their own counters below, outside this array.
	file_fault faults[NUMBER_OF_PLATFORM_FAULT_OPERATIONS] = {};
	file_fault read_fault = {};
	file_fault open_fault = {};
};

platform_files_globals globals;
// One value per thread. It changes on a failure or through the setter; a success leaves the
// earlier error in place, so it means something only after a call that reported failure.
thread_local int16_t last_error = 0;

// Returns its argument so that callers can record and return an error in one statement.
int16_t fail(int16_t error)
{
	last_error = error;
	return error;
}

// Must come directly after the failing call, before anything else can change errno.
int16_t fail_from_errno(void)
{
	return fail(platform_error_from_errno(errno));
}

// Counts the call; true (with the error) when a test set it to fail. A
// failure that ends the process ends it here (a write first writes its part).
bool fault_injected(platform_file_fault_operation operation, int16_t *error)
{
	// The count goes up whether or not a failure is set, since the failing call is stored as an
	// absolute number of this same counter.
	file_fault &fault = globals.faults[operation];
	++fault.calls;
	if (!fault.failing_call || fault.calls != fault.failing_call) return false;
	// Cleared before reporting, so a set failure strikes once and later calls work again.
	fault.failing_call = 0;
	*error = fault.error;
	// A write is left to its caller, which first puts half of the bytes in the file and then ends
	// the process itself.
	if (fault.error == _platform_fault_ends_process && operation != _platform_fault_write)
		platform_exit_immediately(PLATFORM_FAULT_EXIT_CODE);
	return true;
}

bool is_separator(char c)
{
	return c == '\\' || c == '/';
}

char fold(char c)
{
	// Folds ASCII letters only and ignores the locale, so other bytes, such as those of UTF-8
	// letters, must match exactly.
	return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}

bool equal_ignoring_case(std::string_view a, std::string_view b)
{
	if (a.size() != b.size()) return false;
	for (size_t i = 0; i < a.size(); ++i)
		if (fold(a[i]) != fold(b[i])) return false;
	return true;
}

// An empty folder stands for the working folder and adds nothing, so a relative path stays
// relative. A folder ending in a slash gets no second one: "/" and "a" give "/a".
std::string join_real(const std::string &folder, std::string_view name)
{
	if (folder.empty()) return std::string(name);
	if (folder.back() == '/') return folder + std::string(name);
	return folder + "/" + std::string(name);
}

// The entry of the folder whose name equals the given one ignoring case; the
// smallest such name when there are several, so the choice never depends on
// the order of the listing. A folder that cannot be listed (no descriptor
// left, no permission) is no answer about the name: its reason goes to
// `listing_error`, which stays 0 otherwise.
bool find_entry_ignoring_case(
	const std::string &folder, std::string_view name, std::string *match, int16_t *listing_error)
{
	*listing_error = _platform_error_none;
	DIR *listing = opendir(folder.empty() ? "." : folder.c_str());
	if (!listing)
	{
		// A missing folder, or a file in its place, simply means there is no such entry; it is not
		// reported as a listing error.
		if (errno != ENOENT && errno != ENOTDIR) *listing_error = platform_error_from_errno(errno);
		return false;
	}
	bool found = false;
	while (dirent *entry = readdir(listing))
	{
		std::string_view candidate(entry->d_name);
		if (!equal_ignoring_case(candidate, name)) continue;
		// The comparison is by bytes, so upper case sorts first: with "README" and "readme" both
		// present, "ReadMe" finds "README".
		if (!found || candidate < std::string_view(*match))
		{
			*match = std::string(candidate);
			found = true;
		}
	}
	closedir(listing);
	return found;
}

// Resolves and keeps the status; an overlong or missing path is refused here.
int16_t resolve_existing(const char *path, std::string *real)
{
	// The plain resolver only returns its status. Going through here also records it as the
	// thread's last error.
	int16_t status = platform_resolve_path(path, real);
	return status ? fail(status) : 0;
}

// With any_share set, every holder of the file counts. Otherwise two openers get along only when
// both share for reading, so the result is true as soon as either side asks for more.
bool is_held_in_process(dev_t device, ino_t inode, platform_share_mode share, bool any_share)
{
	for (platform_file *file = globals.open_files; file; file = file->next)
	{
		if (file->device != device || file->inode != inode) continue;
		if (any_share || share != _platform_share_read || file->share != _platform_share_read) return true;
	}
	return false;
}

// Whether some opener, here or in another process, holds the file.
bool file_in_use(const std::string &real)
{
	struct stat status;
	// Only regular files can be in use here; a folder, or a name that can't be looked up, answers
	// false.
	if (stat(real.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return false;
	if (is_held_in_process(status.st_dev, status.st_ino, _platform_share_none, true)) return true;
	// O_NONBLOCK keeps the probe from waiting should the name lead to something like a pipe by
	// now. A file that can't be opened counts as not in use, and the caller's own operation then
	// reports the reason.
	int descriptor = open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
	if (descriptor < 0) return false;
	// An exclusive lock is refused while anyone holds a shared or exclusive one, so this finds
	// holders of both kinds. It sees only openers that take flock locks. A lock gained by the
	// probe goes away with the close below.
	bool in_use = flock(descriptor, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
	close(descriptor);
	return in_use;
}

// Counts units of 100 nanoseconds since 1601. Second 0 of 1970 gives 11644473600 * 10000000 =
// 116444736000000000, and 1500 nanoseconds add 15. Seconds before 1970 are negative and wrap in
// the unsigned cast, but adding the offset wraps them back for times from 1601 on.
uint64_t file_time(int64_t seconds, uint32_t nanoseconds)
{
	return (uint64_t(seconds) + FILE_TIME_EPOCH_OFFSET) * 10000000ull + nanoseconds / 100;
}

int16_t status_of_real_path(const std::string &real, platform_file_status *result)
{
	struct statx status;
	if (statx(AT_FDCWD, real.c_str(), 0, STATX_TYPE | STATX_SIZE | STATX_MTIME | STATX_BTIME, &status) != 0)
		return fail_from_errno();
	result->is_folder = S_ISDIR(status.stx_mode);
	result->size = status.stx_size;
	// Not every file system records a creation time. The mask tells whether this one did; without
	// it the modification time stands in.
	const statx_timestamp &time = (status.stx_mask & STATX_BTIME) ? status.stx_btime : status.stx_mtime;
	result->creation_time = file_time(time.tv_sec, time.tv_nsec);
	result->modification_time = file_time(status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec);
	return 0;
}

// "*" matches any run of characters, "?" any one; letters match ignoring case.
bool wildcard_match(const char *pattern, const char *name)
{
	// The last "*" seen and the place in the name where its run currently ends. Going back to the
	// last star alone is enough, since an earlier one can gain nothing by taking more.
	const char *star = nullptr;
	const char *resume = nullptr;
	while (*name)
	{
		if (*pattern == '*')
		{
			star = pattern++;
			resume = name;
		}
		else if (*pattern == '?' || (*pattern && fold(*pattern) == fold(*name)))
		{
			++pattern;
			++name;
		}
		else if (star)
		{
			// The star takes one more character and matching starts over behind it. For "*.txt"
			// and "a.b.txt" the first dot matches but "b" is not "t", so the star grows until it
			// covers "a.b".
			pattern = star + 1;
			name = ++resume;
		}
		else
		{
			return false;
		}
	}
	while (*pattern == '*') ++pattern;
	// The name is used up, so only stars, which match nothing as well, may remain in the pattern.
	return *pattern == 0;
}

// The closing zero must fit too: a text of 3 characters needs a size of 4. A text that doesn't fit
// is never cut short; the buffer becomes empty, and with size 0 it isn't touched at all.
bool copy_text(const std::string &text, char *buffer, size_t size)
{
	if (text.size() >= size)
	{
		if (size) buffer[0] = 0;
		return false;
	}
	std::memcpy(buffer, text.c_str(), text.size() + 1);
	return true;
}

// Mount tables escape blanks and the like as "\040"; udev escapes label
// links as "\x20".
std::string decode_escapes(std::string_view text, bool hexadecimal)
{
	std::string result;
	for (size_t i = 0; i < text.size(); ++i)
	{
		if (text[i] == '\\' && hexadecimal && i + 3 < text.size() && text[i + 1] == 'x')
		{
			unsigned value;
			if (std::sscanf(std::string(text.substr(i + 2, 2)).c_str(), "%2x", &value) == 1)
			{
				result += char(value);
				i += 3;
				continue;
			}
		}
		// The first digit may be at most 3 so that the value fits in one byte: "\377" is 255, the
		// largest.
		auto octal = [&](size_t at, char highest) { return text[at] >= '0' && text[at] <= highest; };
		if (text[i] == '\\' && !hexadecimal && i + 3 < text.size() && octal(i + 1, '3') && octal(i + 2, '7') &&
			octal(i + 3, '7'))
		{
			// Three bits for each digit: "\040" gives 0 + (4 << 3) + 0 = 32, a blank.
			result += char(((text[i + 1] - '0') << 6) | ((text[i + 2] - '0') << 3) | (text[i + 3] - '0'));
			i += 3;
			continue;
		}
		// A backslash that starts no valid escape is kept as an ordinary character.
		result += text[i];
	}
	return result;
}

std::string real_path_of(const std::string &path)
{
	// Follows all links to an absolute path in memory from the C library, which must be freed
	// here. An empty result means the path could not be resolved.
	char *real = realpath(path.c_str(), nullptr);
	if (!real) return std::string();
	std::string result(real);
	free(real);
	return result;
}

// Whether one of the label links with that label (ignoring case) leads to the device.
bool device_has_label(const std::string &device, const char *label)
{
	DIR *listing = opendir(globals.label_folder.c_str());
	if (!listing) return false;
	bool found = false;
	while (dirent *entry = readdir(listing))
	{
		if (!equal_ignoring_case(decode_escapes(entry->d_name, true), label)) continue;
		// The device must already be a fully resolved path, since it is compared as text with
		// where the link leads. Several links can match when case is ignored, so a wrong device
		// doesn't end the search.
		if (real_path_of(join_real(globals.label_folder, entry->d_name)) == device)
		{
			found = true;
			break;
		}
	}
	closedir(listing);
	return found;
}
}

int16_t platform_get_last_error(void)
{
	return last_error;
}

void platform_set_last_error(int16_t error)
{
	last_error = error;
}

// Several system errors share one code, so the way back to errno is lost. EWOULDBLOCK is how flock
// refuses a lock that someone else holds, hence the sharing violation. Numbers not listed become a
// general failure.
int16_t platform_error_from_errno(int error_number)
{
	switch (error_number)
	{
	case 0: return _platform_error_none;
	case ENOENT: return _platform_error_file_not_found;
	case ENOTDIR:
	case ELOOP: return _platform_error_path_not_found;
	case EMFILE:
	case ENFILE: return _platform_error_too_many_open_files;
	case EACCES:
	case EPERM:
	case EISDIR: return _platform_error_access_denied;
	case EBADF: return _platform_error_invalid_handle;
	case ENOMEM: return _platform_error_not_enough_memory;
	case EXDEV: return _platform_error_not_same_device;
	case EROFS: return _platform_error_write_protect;
	case EWOULDBLOCK: return _platform_error_sharing_violation;
	case EEXIST: return _platform_error_file_exists;
	case EINVAL: return _platform_error_invalid_parameter;
	case ENOSPC:
	case EDQUOT:
	case EFBIG: return _platform_error_disk_full;
	case ENOTEMPTY: return _platform_error_directory_not_empty;
	case ENAMETOOLONG: return _platform_error_filename_too_long;
	case EIO: return _platform_error_io_device;
	default: return _platform_error_general_failure;
	}
}

const char *platform_error_text(int16_t error)
{
	switch (error)
	{
	case _platform_error_none: return "no error";
	case _platform_error_file_not_found: return "the file does not exist";
	case _platform_error_path_not_found: return "a folder on its path is missing or not a folder";
	case _platform_error_too_many_open_files: return "too many open files";
	case _platform_error_access_denied: return "access denied";
	case _platform_error_invalid_handle: return "the file is not open";
	case _platform_error_not_enough_memory: return "not enough memory";
	case _platform_error_not_same_device: return "not on the same device";
	case _platform_error_write_protect: return "the file system is read-only";
	case _platform_error_sharing_violation: return "another program holds the file";
	case _platform_error_handle_eof: return "the file ends before the bytes asked for";
	case _platform_error_file_exists:
	case _platform_error_already_exists: return "the file already exists";
	case _platform_error_invalid_parameter: return "an invalid request";
	case _platform_error_disk_full: return "the disk is full";
	case _platform_error_invalid_name: return "an invalid name";
	case _platform_error_directory_not_empty: return "the folder is not empty";
	case _platform_error_filename_too_long: return "the path is too long";
	case _platform_error_io_device: return "an input/output error of the device";
	case _platform_error_no_association: return "no program is associated with the file";
	default: return "a failure of the system";
	}
}

namespace
{
struct path_component
{
	std::string spelling; // as on the disk when found, else as given
	bool found;
};

// The worker of the path resolution; also gives each component's spelling.
// (One-character paths are set with assign(): GCC 12 warns wrongly about
// assigning short literals to a string at -O2.)
int16_t resolve_path(const char *path, std::string *out, std::string *prefix, std::vector<path_component> *components)
{
	// Cleared first, so a null or overlong path leaves an empty result. In other failures the path
	// is still built to its end, which lets callers create the missing entry or walk up from it.
	out->clear();
	if (!path) return _platform_error_invalid_parameter;
	// The limit includes the closing zero, so the longest path accepted is one character shorter
	// than the size. The bounded length call never reads past that limit.
	if (strnlen(path, PLATFORM_PATH_SIZE) >= PLATFORM_PATH_SIZE) return _platform_error_filename_too_long;

	const char *cursor = path;
	std::string result;
	// A drive letter stands for the root whatever the letter is: "C:\Maps" and "D:\Maps" both lead
	// to "/Maps". A drive without a separator does too, so "C:a" becomes "/a".
	if (((cursor[0] >= 'A' && cursor[0] <= 'Z') || (cursor[0] >= 'a' && cursor[0] <= 'z')) && cursor[1] == ':')
	{
		result.assign(1, '/');
		cursor += 2;
	}
	if (is_separator(*cursor))
	{
		result.assign(1, '/');
		++cursor;
	}
	// Taken exactly as given, "c:/" for example, and empty for a relative path.
	if (prefix) prefix->assign(path, size_t(cursor - path));

	int16_t status = _platform_error_none;
	while (*cursor)
	{
		while (is_separator(*cursor)) ++cursor;
		if (!*cursor) break;
		const char *end = cursor;
		while (*end && !is_separator(*end)) ++end;
		std::string_view component(cursor, size_t(end - cursor));
		const char *next = end;
		while (is_separator(*next)) ++next;
		// Trailing separators are skipped before the test, so in "maps\" the component "maps"
		// still counts as the last.
		bool last = *next == 0;
		cursor = end;

		std::string spelling(component);
		// After the first failure nothing more is looked up and the remaining components are added
		// as given. "." and ".." also pass through unchanged, for the system to interpret.
		if (status == _platform_error_none && component != "." && component != "..")
		{
			std::string candidate = join_real(result, component);
			struct stat ignored;
			std::string match;
			int16_t listing_error;
			// The exact spelling wins, and the folder is searched only when it is missing. With
			// lstat a link whose target is gone still counts as an existing entry.
			if (lstat(candidate.c_str(), &ignored) != 0)
			{
				if (find_entry_ignoring_case(result, component, &match, &listing_error))
					spelling = match;
				else if (listing_error != _platform_error_none)
					status = listing_error;
				else
					status = last ? _platform_error_file_not_found : _platform_error_path_not_found;
			}
		}
		// The spelling found on the disk goes into the path, so the next component is looked up in
		// the real folder. If the disk holds "/Maps/One.txt", "C:\MAPS\ONE.TXT" becomes "/Maps"
		// and then "/Maps/One.txt".
		result = join_real(result, spelling);
		// A component is marked as found only while no earlier one has failed.
		if (components) components->push_back({spelling, status == _platform_error_none});
	}
	*out = result.empty() ? std::string(".") : result;
	return status;
}
}

int16_t platform_resolve_path(const char *path, std::string *out)
{
	return resolve_path(path, out, nullptr, nullptr);
}

bool platform_path_as_on_disk(const char *path, char *buffer, size_t size, bool upper_case_missing)
{
	std::string real, prefix;
	std::vector<path_component> components;
	// Other failures, such as a missing file, still give components to spell. "c:/maps/new.txt"
	// with only a folder "Maps" on the disk gives "C:\Maps\NEW.TXT" when missing parts go to upper
	// case.
	int16_t status = resolve_path(path, &real, &prefix, &components);
	if (status == _platform_error_filename_too_long || status == _platform_error_invalid_parameter)
	{
		copy_text(std::string(), buffer, size);
		return false;
	}
	auto upper_case = [](std::string &text)
	{
		std::transform(text.begin(), text.end(), text.begin(),
			[](char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; });
	};
	// The drive prefix names no entry on the disk.
	std::string spoken = prefix;
	std::replace(spoken.begin(), spoken.end(), '/', '\\');
	if (upper_case_missing) upper_case(spoken);
	for (size_t i = 0; i < components.size(); ++i)
	{
		std::string spelling = components[i].spelling;
		if (!components[i].found && upper_case_missing) upper_case(spelling);
		// The prefix brings its own separator, so one is added only between components.
		if (i) spoken += '\\';
		spoken += spelling;
	}
	size_t length = std::strlen(path);
	// A trailing separator isn't part of any component and is put back here. With no components at
	// all the prefix already holds it.
	if (!components.empty() && length && is_separator(path[length - 1])) spoken += '\\';
	return copy_text(spoken, buffer, size);
}

int16_t platform_open_file(const char *path, int access, platform_share_mode share,
	platform_open_disposition disposition, platform_file **file)
{
	*file = nullptr;
	// At least one of the two access bits is needed; without either the request is refused before
	// the disk is touched.
	if (!(access & (_platform_access_read | _platform_access_write))) return fail(_platform_error_invalid_parameter);

	std::string real;
	int16_t status = platform_resolve_path(path, &real);
	// A missing file is acceptable only when it is about to be created, and only as the last
	// component. A missing folder on the way is always refused.
	if (status && !(status == _platform_error_file_not_found && disposition == _platform_create_always))
		return fail(status);

	int flags = O_CLOEXEC;
	if ((access & _platform_access_read) && (access & _platform_access_write))
		flags |= O_RDWR;
	else
		flags |= (access & _platform_access_write) ? O_WRONLY : O_RDONLY;
	// Never O_TRUNC: a file held by another opener must keep its contents.
	if (disposition == _platform_create_always) flags |= O_CREAT;

	// Opening comes before the sharing checks because the lock and the device and inode numbers
	// need a descriptor. The mode is reduced by the process's umask.
	int descriptor = open(real.c_str(), flags, 0666);
	if (descriptor < 0) return fail_from_errno();

	// The order of this chain matters: a folder can be opened for reading and must be refused,
	// then the process's own list and the lock are asked, and only a file that is now ours is
	// emptied. The first error found ends the chain.
	struct stat file_status;
	int16_t error = _platform_error_none;
	if (fstat(descriptor, &file_status) != 0)
		error = platform_error_from_errno(errno);
	else if (S_ISDIR(file_status.st_mode))
		error = _platform_error_access_denied;
	else if (is_held_in_process(file_status.st_dev, file_status.st_ino, share, false))
		error = _platform_error_sharing_violation;
	else if (flock(descriptor, (share == _platform_share_read ? LOCK_SH : LOCK_EX) | LOCK_NB) != 0)
		error = platform_error_from_errno(errno);
	else if (disposition == _platform_create_always && ftruncate(descriptor, 0) != 0)
		error = platform_error_from_errno(errno);
	// Counts the opens that got as far as a descriptor; those refused earlier are not included. A
	// real error takes precedence over the injected one, but the injected one is used up all the
	// same.
	file_fault &fault = globals.open_fault;
	if (++fault.calls == fault.failing_call)
	{
		fault.failing_call = 0;
		if (!error) error = fault.error;
	}
	if (error)
	{
		close(descriptor);
		return fail(error);
	}

	*file = new platform_file{descriptor, file_status.st_dev, file_status.st_ino, share, globals.open_files};
	// The new file becomes the head of the list, which makes it visible to every later sharing
	// check.
	globals.open_files = *file;
	return _platform_error_none;
}

int16_t platform_close_file(platform_file *file)
{
	if (!file) return fail(_platform_error_invalid_handle);
	// Walks the links themselves instead of the files, so removing the head needs no special case.
	// The entry must leave the list before it is deleted.
	for (platform_file **link = &globals.open_files; *link; link = &(*link)->next)
	{
		if (*link == file)
		{
			*link = file->next;
			break;
		}
	}
	// There is no separate unlock: the flock lock goes when the last copy of the descriptor is
	// closed. The file object is gone afterwards even if this reports an error.
	int result = close(file->descriptor);
	// Saved at once, because freeing the object may change errno.
	int close_errno = errno;
	delete file;
	return result == 0 ? _platform_error_none : fail(platform_error_from_errno(close_errno));
}

int16_t platform_read_file(platform_file *file, void *buffer, uint32_t count, uint32_t *bytes_read)
{
	*bytes_read = 0;
	file_fault &fault = globals.read_fault;
	if (++fault.calls == fault.failing_call)
	{
		// As a failing device: part of the bytes arrive first.
		fault.failing_call = 0;
		ssize_t part = read(file->descriptor, buffer, count / 2);
		(void)part;
		return fail(fault.error);
	}
	// One read may deliver less than asked, so the loop goes on until the count is met or the file
	// ends. Reaching the end is a success with bytes_read below the count; callers must compare
	// the two to notice it.
	while (*bytes_read < count)
	{
		ssize_t result = read(file->descriptor, static_cast<char *>(buffer) + *bytes_read, count - *bytes_read);
		if (result < 0 && errno == EINTR) continue;
		if (result < 0) return fail_from_errno();
		if (result == 0) break;
		*bytes_read += uint32_t(result);
	}
	return _platform_error_none;
}

int16_t platform_write_file(platform_file *file, const void *buffer, uint32_t count)
{
	int16_t injected;
	// A call with a count of 0 is counted here too, although it writes nothing.
	if (fault_injected(_platform_fault_write, &injected))
	{
		// As a disk that fills up: part of the bytes get there.
		ssize_t ignored = write(file->descriptor, buffer, count / 2);
		(void)ignored;
		if (injected == _platform_fault_ends_process) platform_exit_immediately(PLATFORM_FAULT_EXIT_CODE);
		return fail(injected);
	}
	uint32_t written = 0;
	// The system may accept only part of the bytes; each round continues behind those already
	// written. After an error the part written so far stays in the file.
	while (written < count)
	{
		ssize_t result = write(file->descriptor, static_cast<const char *>(buffer) + written, count - written);
		if (result < 0 && errno == EINTR) continue;
		if (result < 0) return fail_from_errno();
		written += uint32_t(result);
	}
	return _platform_error_none;
}

int16_t platform_sync_file(platform_file *file)
{
	int16_t injected;
	if (fault_injected(_platform_fault_sync, &injected)) return fail(injected);
	return fsync(file->descriptor) == 0 ? _platform_error_none : fail_from_errno();
}

int16_t platform_get_file_position(platform_file *file, uint64_t *position)
{
	off_t result = lseek(file->descriptor, 0, SEEK_CUR);
	if (result < 0) return fail_from_errno();
	*position = uint64_t(result);
	return _platform_error_none;
}

int16_t platform_set_file_position(platform_file *file, uint64_t position)
{
	// The system's offset is signed, and a larger value would turn negative in the cast. A
	// position beyond the end of the file is allowed.
	if (position > uint64_t(INT64_MAX)) return fail(_platform_error_invalid_parameter);
	return lseek(file->descriptor, off_t(position), SEEK_SET) < 0 ? fail_from_errno() : _platform_error_none;
}

int16_t platform_get_file_length(platform_file *file, uint64_t *length)
{
	struct stat status;
	if (fstat(file->descriptor, &status) != 0) return fail_from_errno();
	*length = uint64_t(status.st_size);
	return _platform_error_none;
}

int16_t platform_set_file_length(platform_file *file, uint64_t length)
{
	if (length > uint64_t(INT64_MAX)) return fail(_platform_error_invalid_parameter);
	if (ftruncate(file->descriptor, off_t(length)) != 0) return fail_from_errno();
	// Changing the length alone leaves the position where it was, so it is moved to the new end
	// here. Bytes gained by a longer length read as zero.
	return platform_set_file_position(file, length);
}

int16_t platform_make_file_writable(const char *path)
{
	std::string real;
	if (int16_t error = resolve_existing(path, &real)) return error;
	struct stat status;
	if (stat(real.c_str(), &status) != 0) return fail_from_errno();
	// Anything that isn't a regular file of this user lacking the write bit is left alone and
	// counts as success.
	if (!S_ISREG(status.st_mode) || status.st_uid != geteuid() || (status.st_mode & S_IWUSR)) return 0;
	// Adds the owner's write bit and keeps all others: mode 0444 becomes 0644.
	return chmod(real.c_str(), (status.st_mode & 07777) | S_IWUSR) == 0 ? _platform_error_none : fail_from_errno();
}

int16_t platform_delete_file(const char *path)
{
	std::string real;
	if (int16_t error = resolve_existing(path, &real)) return error;
	struct stat status;
	// A link is judged as itself, not as what it leads to, which fits unlink: it removes the link
	// and leaves the target.
	if (lstat(real.c_str(), &status) != 0) return fail_from_errno();
	if (S_ISDIR(status.st_mode)) return fail(_platform_error_access_denied);
	if (file_in_use(real)) return fail(_platform_error_sharing_violation);
	return unlink(real.c_str()) == 0 ? _platform_error_none : fail_from_errno();
}

int16_t platform_rename_file(const char *path, const char *new_path)
{
	std::string real;
	if (int16_t error = resolve_existing(path, &real)) return error;
	std::string new_real;
	int16_t new_status = platform_resolve_path(new_path, &new_real);
	// The new name may be missing, which is the usual case, but its folder must exist.
	if (new_status != _platform_error_none && new_status != _platform_error_file_not_found) return fail(new_status);

	struct stat old_status, existing_status;
	if (lstat(real.c_str(), &old_status) != 0) return fail_from_errno();
	// Since names are resolved ignoring case, renaming "Save.txt" to "SAVE.TXT" finds the old file
	// itself under the new name. Comparing device and inode tells this from a different file in
	// the way.
	if (new_status == _platform_error_none)
	{
		// An entry of that name in any case: only the file itself may hold it,
		// as when a name changes case alone.
		if (lstat(new_real.c_str(), &existing_status) != 0) return fail_from_errno();
		if (existing_status.st_dev != old_status.st_dev || existing_status.st_ino != old_status.st_ino)
			return fail(_platform_error_already_exists);
		// The new name as given, in its folder as found.
		const char *given = new_path + std::strlen(new_path);
		while (given > new_path && !is_separator(given[-1])) --given;
		size_t slash = new_real.rfind('/');
		// The resolver replaced the new name by the old spelling, so the last part is taken from
		// the caller again. For "/a/Save.txt" and the given "SAVE.TXT" this makes "/a/SAVE.TXT".
		// If the result equals the old path there is nothing to do.
		new_real = (slash == std::string::npos ? std::string() : new_real.substr(0, slash + 1)) + given;
		if (new_real == real) return _platform_error_none;
	}
	if (file_in_use(real)) return fail(_platform_error_sharing_violation);
	int16_t injected;
	if (fault_injected(_platform_fault_rename, &injected)) return fail(injected);
	// The kernel refuses the rename itself if an entry has appeared under the new name since the
	// check above.
	if (renameat2(AT_FDCWD, real.c_str(), AT_FDCWD, new_real.c_str(), RENAME_NOREPLACE) == 0)
		return _platform_error_none;
	if (errno != EINVAL && errno != ENOSYS) return fail_from_errno();
	// File systems without the no-replace form: the existence check above holds.
	return rename(real.c_str(), new_real.c_str()) == 0 ? _platform_error_none : fail_from_errno();
}

namespace
{
// Puts a closed file's bytes (or a folder's entries) on the disk.
int16_t synchronize_real_path(const std::string &real, bool folder)
{
	int16_t injected;
	// Shares its counter with platform_sync_file, so a set failure can strike in either of them.
	if (fault_injected(_platform_fault_sync, &injected)) return fail(injected);
	int descriptor = open(real.c_str(), (folder ? O_RDONLY | O_DIRECTORY : O_RDONLY) | O_CLOEXEC);
	if (descriptor < 0) return fail_from_errno();
	// The error is recorded before the descriptor is closed, since closing may change errno.
	int16_t error = fsync(descriptor) == 0 ? _platform_error_none : fail_from_errno();
	close(descriptor);
	return error;
}
}

namespace
{
// A replace must not do what a write could not: a file this process may not
// write (by its mode, its owner, its access list) is refused as opening it
// for writing would be refused. The superuser may write any file here, so for
// it only what the system itself refuses (a read-only or immutable file) is.
int16_t check_target_writable(const std::string &target)
{
	return faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) == 0 ? _platform_error_none : fail_from_errno();
}

// The new file takes the mode of the one it replaces, and its owner and group
// where the system lets this process give them (the superuser, or a group the
// user belongs to), so a replace never opens a file up or takes it over.
// The set-id bits are never copied onto a new file.
int16_t keep_target_attributes(const std::string &source, const struct stat &target)
{
	struct stat status;
	if (stat(source.c_str(), &status) != 0) return fail_from_errno();
	// The second attempt, with an owner of -1, leaves the owner as it is and changes only the
	// group.
	if (status.st_uid != target.st_uid || status.st_gid != target.st_gid)
	{
		// Where neither is allowed the new file stays the saver's.
		bool given = chown(source.c_str(), target.st_uid, target.st_gid) == 0 ||
			chown(source.c_str(), uid_t(-1), target.st_gid) == 0;
		(void)given;
	}
	// Keeps the permission bits and the sticky bit: a target of mode 04755 gives 0755.
	mode_t mode = target.st_mode & (S_IRWXU | S_IRWXG | S_IRWXO | S_ISVTX);
	if (chmod(source.c_str(), mode) == 0) return _platform_error_none;
	// File systems that keep no modes of their own (shared folders mounted
	// with fixed ones) refuse any change; the file then has the folder's.
	if (errno == EPERM || errno == EOPNOTSUPP) return _platform_error_none;
	return fail_from_errno();
}
}

// Puts a finished file in the place of another in one rename, so the name leads to either the old
// contents or the new. The new file first takes the old one's mode, and its bytes are forced to
// the disk before the rename, or the new name could survive a crash without its contents. The
// folder's entry isn't forced out here; platform_sync_folder_of does that.
int16_t platform_replace_file(const char *path, const char *new_path)
{
	std::string real;
	if (int16_t error = resolve_existing(path, &real)) return error;
	std::string new_real;
	int16_t new_status = platform_resolve_path(new_path, &new_real);
	if (new_status != _platform_error_none && new_status != _platform_error_file_not_found) return fail(new_status);

	struct stat status;
	if (lstat(real.c_str(), &status) != 0) return fail_from_errno();
	// A link is refused as well as a folder, because lstat doesn't follow it.
	if (!S_ISREG(status.st_mode)) return fail(_platform_error_access_denied);
	// Both ends must be free: the file that moves and, when there is one, the file that it
	// replaces.
	if (file_in_use(real) || (new_status == _platform_error_none && file_in_use(new_real)))
		return fail(_platform_error_sharing_violation);
	struct stat target;
	// A target that doesn't exist has no attributes to keep, and the new file goes in with its
	// own.
	if (new_status == _platform_error_none && stat(new_real.c_str(), &target) == 0)
	{
		if (int16_t error = check_target_writable(new_real)) return error;
		if (int16_t error = keep_target_attributes(real, target)) return error;
	}
	if (int16_t error = synchronize_real_path(real, false)) return error;
	int16_t injected;
	if (fault_injected(_platform_fault_rename, &injected)) return fail(injected);
	return rename(real.c_str(), new_real.c_str()) == 0 ? _platform_error_none : fail_from_errno();
}

int16_t platform_sync_folder_of(const char *path)
{
	std::string real;
	int16_t status = platform_resolve_path(path, &real);
	// The file itself may be gone, so this also works after a delete. Only its folder has to be
	// there.
	if (status != _platform_error_none && status != _platform_error_file_not_found) return fail(status);
	size_t slash = real.rfind('/');
	// "/a/b.txt" gives "/a/", and a name without a slash gives the working folder.
	std::string folder = slash == std::string::npos ? std::string(".") : real.substr(0, slash + 1);
	return synchronize_real_path(folder, true);
}

namespace
{
bool same_file(const struct stat &a, const struct stat &b)
{
	return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Lock files join the same list as ordinary open files but share with nobody, so a second hold
// within this process is refused.
platform_file *hold_descriptor(int descriptor, const struct stat &status)
{
	platform_file *file =
		new platform_file{descriptor, status.st_dev, status.st_ino, _platform_share_none, globals.open_files};
	globals.open_files = file;
	return file;
}
}

// Takes an exclusive lock on a file made for the purpose, creating it if needed, and doesn't wait
// when another holds it. The file's contents are left alone. It is meant to be paired with
// platform_release_lock_file, which removes the name again.
int16_t platform_hold_lock_file(const char *path, platform_file **file)
{
	*file = nullptr;
	std::string real;
	// Resolved once for all attempts; a missing last component is fine because the open creates
	// it.
	int16_t status = platform_resolve_path(path, &real);
	if (status && status != _platform_error_file_not_found) return fail(status);
	for (int attempt = 0; attempt < LOCK_FILE_ATTEMPTS; ++attempt)
	{
		int descriptor = open(real.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
		// A lock file made by someone else may be read-only; a lock needs no
		// writing. When there is no file to fall back on, the reason is that
		// it may not be created here.
		if (descriptor < 0 && errno == EACCES)
		{
			descriptor = open(real.c_str(), O_RDONLY | O_CLOEXEC);
			if (descriptor < 0 && errno == ENOENT) errno = EACCES;
		}
		if (descriptor < 0) return fail_from_errno();
		// The file actually locked and the file its name leads to now. Say we open inode 10, its
		// holder removes it, and someone creates inode 11 under the same name: our lock on 10
		// would exclude nobody, so the two must agree.
		struct stat held, named;
		int16_t error = _platform_error_none;
		if (fstat(descriptor, &held) != 0)
			error = platform_error_from_errno(errno);
		else if (is_held_in_process(held.st_dev, held.st_ino, _platform_share_none, true))
			error = _platform_error_sharing_violation;
		else if (flock(descriptor, LOCK_EX | LOCK_NB) != 0)
			error = platform_error_from_errno(errno);
		if (error)
		{
			close(descriptor);
			return fail(error);
		}
		// The holder before us may have removed the file between our open and
		// our lock: then the lock is on a file no one else will ever look at.
		if (stat(real.c_str(), &named) == 0 && same_file(held, named))
		{
			*file = hold_descriptor(descriptor, held);
			return _platform_error_none;
		}
		// The name has moved on to another file or is gone. The useless lock is dropped and the
		// next attempt opens whatever the name leads to.
		close(descriptor);
	}
	// A name that keeps changing hands is treated as held by someone else.
	return fail(_platform_error_sharing_violation);
}

// The name is removed while the lock is still held. Were the file closed first, another process
// could lock it in between and lose its lock file to this unlink. The handle is closed in every
// case, even when removing the name fails.
int16_t platform_release_lock_file(platform_file *file, const char *path)
{
	if (!file) return fail(_platform_error_invalid_handle);
	std::string real;
	int16_t error = _platform_error_none;
	struct stat named;
	// The name is removed only if it still leads to the very file we hold. One that is missing or
	// leads elsewhere is left alone without an error.
	if (platform_resolve_path(path, &real) == _platform_error_none && stat(real.c_str(), &named) == 0 &&
		named.st_dev == file->device && named.st_ino == file->inode && unlink(real.c_str()) != 0)
		error = platform_error_from_errno(errno);
	int16_t close_error = platform_close_file(file);
	if (error) return fail(error);
	return close_error;
}

int16_t platform_get_file_identity(platform_file *file, platform_file_identity *identity)
{
	struct stat status;
	if (fstat(file->descriptor, &status) != 0) return fail_from_errno();
	identity->device = uint64_t(status.st_dev);
	identity->inode = uint64_t(status.st_ino);
	identity->size = uint64_t(status.st_size);
	// Nanoseconds since 1970 in one number: 2 seconds and 5 nanoseconds make 2000000005.
	identity->modification_time = int64_t(status.st_mtim.tv_sec) * 1000000000 + status.st_mtim.tv_nsec;
	identity->change_time = int64_t(status.st_ctim.tv_sec) * 1000000000 + status.st_ctim.tv_nsec;
	return _platform_error_none;
}

void platform_set_file_fault(platform_file_fault_operation operation, uint32_t nth_call, int16_t error)
{
	file_fault &fault = globals.faults[operation];
	// The caller counts from now, the counter from the start: after 5 calls, an nth_call of 2
	// makes call 7 fail. Zero removes a failure that was set.
	fault.failing_call = nth_call ? fault.calls + nth_call : 0;
	fault.error = error;
}

void platform_set_file_read_fault(uint32_t nth_call, int16_t error)
{
	file_fault &fault = globals.read_fault;
	fault.failing_call = nth_call ? fault.calls + nth_call : 0;
	fault.error = error;
}

uint32_t platform_count_file_reads(void)
{
	return globals.read_fault.calls;
}

void platform_set_file_open_fault(uint32_t nth_call, int16_t error)
{
	file_fault &fault = globals.open_fault;
	fault.failing_call = nth_call ? fault.calls + nth_call : 0;
	fault.error = error;
}

uint32_t platform_count_file_opens(void)
{
	return globals.open_fault.calls;
}

uint32_t platform_count_file_operations(platform_file_fault_operation operation)
{
	return globals.faults[operation].calls;
}

int16_t platform_copy_file(const char *path, const char *new_path)
{
	platform_file *source;
	// Sharing for reading lets other readers keep the source open. Copying a file onto itself is
	// refused, since the target is asked for without sharing while the source is held; this
	// happens before the target is emptied.
	if (int16_t error =
			platform_open_file(path, _platform_access_read, _platform_share_read, _platform_open_existing, &source))
		return error;
	platform_file *target;
	if (int16_t error = platform_open_file(
			new_path, _platform_access_write, _platform_share_none, _platform_create_always, &target))
	{
		platform_close_file(source);
		// Recorded again because closing the source may have left another error in its place.
		return fail(error);
	}

	std::vector<char> buffer(COPY_BUFFER_SIZE);
	int16_t error = _platform_error_none;
	for (;;)
	{
		uint32_t count;
		error = platform_read_file(source, buffer.data(), uint32_t(buffer.size()), &count);
		// A count of 0 without an error is the end of the source.
		if (error || count == 0) break;
		error = platform_write_file(target, buffer.data(), count);
		if (error) break;
	}
	platform_close_file(source);
	int16_t close_error = platform_close_file(target);
	// Some file systems report a failed write only on closing, so the target's close counts as
	// part of the copy. An earlier error takes precedence.
	if (!error) error = close_error;
	return error ? fail(error) : _platform_error_none;
}

int16_t platform_create_directory(const char *path)
{
	std::string real;
	int16_t status = platform_resolve_path(path, &real);
	// Names count as equal ignoring case, so an existing "Maps" prevents a new "maps".
	if (status == _platform_error_none) return fail(_platform_error_already_exists);
	// Only the last component may be missing; parent folders are not created on the way.
	if (status != _platform_error_file_not_found) return fail(status);
	return mkdir(real.c_str(), 0777) == 0 ? _platform_error_none : fail_from_errno();
}

int16_t platform_remove_directory(const char *path)
{
	std::string real;
	if (int16_t error = resolve_existing(path, &real)) return error;
	// Removes empty folders only; the system refuses any other.
	return rmdir(real.c_str()) == 0 ? _platform_error_none : fail_from_errno();
}

int16_t platform_get_file_status(const char *path, platform_file_status *status)
{
	std::string real;
	if (int16_t error = resolve_existing(path, &real)) return error;
	return status_of_real_path(real, status);
}

int16_t platform_find_first_file_status(const char *pattern, platform_file_status *status)
{
	if (!pattern) return fail(_platform_error_invalid_parameter);
	const char *name = pattern + std::strlen(pattern);
	while (name > pattern && !is_separator(name[-1])) --name;
	// Without a wildcard in the last part this is a plain status request. Wildcards in the folder
	// part are not expanded but taken as ordinary characters.
	if (!std::strpbrk(name, "*?")) return platform_get_file_status(pattern, status);

	// Keeps the separator: "maps\*.txt" splits into "maps\" and "*.txt".
	std::string folder_path(pattern, size_t(name - pattern));
	if (folder_path.empty()) folder_path.assign(1, '.');
	std::string folder;
	if (int16_t error = resolve_existing(folder_path.c_str(), &folder))
		return fail(error == _platform_error_file_not_found ? _platform_error_path_not_found : error);
	// Every name matches "*.*", with or without a dot.
	std::string wildcard = std::strcmp(name, "*.*") == 0 ? std::string("*") : std::string(name);

	DIR *listing = opendir(folder.c_str());
	if (!listing) return fail_from_errno();
	std::string first;
	while (dirent *entry = readdir(listing))
	{
		std::string_view candidate(entry->d_name);
		if (candidate == "." || candidate == "..") continue;
		if (!wildcard_match(wildcard.c_str(), entry->d_name)) continue;
		// The smallest name by bytes is chosen, so the answer doesn't depend on the order of the
		// listing. An empty text can mean "none yet" because no entry has an empty name.
		if (first.empty() || candidate < std::string_view(first)) first = std::string(candidate);
	}
	closedir(listing);
	if (first.empty()) return fail(_platform_error_file_not_found);
	return status_of_real_path(join_real(folder, first), status);
}

int16_t platform_get_free_disk_space(const char *path, uint64_t *free_bytes)
{
	*free_bytes = 0;
	std::string real;
	int16_t status = platform_resolve_path(path, &real);
	if (status == _platform_error_filename_too_long || status == _platform_error_invalid_parameter) return fail(status);
	struct statvfs file_system;
	// A path that doesn't exist yet is answered by its nearest existing folder. For "/a/b/c" with
	// only "/a" present this asks for "/a/b/c", then "/a/b", then "/a".
	while (statvfs(real.c_str(), &file_system) != 0)
	{
		size_t slash = real.rfind('/');
		if (errno != ENOENT && errno != ENOTDIR) return fail_from_errno();
		if (slash == std::string::npos)
			real.assign(1, '.');
		else if (slash == 0)
			real.assign(1, '/');
		else
			real.resize(slash);
	}
	uint64_t bytes;
	// Counts the blocks open to ordinary users, without those reserved for the superuser. A
	// product too large for 64 bits becomes the largest value instead of wrapping to a small one.
	if (__builtin_mul_overflow(uint64_t(file_system.f_bavail), uint64_t(file_system.f_frsize), &bytes))
		bytes = UINT64_MAX;
	*free_bytes = bytes;
	return _platform_error_none;
}

bool platform_spoken_path(const char *real_path, char *buffer, size_t size)
{
	std::string spoken(real_path);
	std::replace(spoken.begin(), spoken.end(), '/', '\\');
	return copy_text(spoken, buffer, size);
}

bool platform_get_application_path(char *buffer, size_t size)
{
	// A link kept by the kernel to the running program, so the answer doesn't depend on how the
	// program was started.
	std::string real = real_path_of("/proc/self/exe");
	if (real.empty())
	{
		copy_text(std::string(), buffer, size);
		return false;
	}
	return platform_spoken_path(real.c_str(), buffer, size);
}

bool platform_get_current_directory(char *buffer, size_t size)
{
	// With a null buffer the C library allocates one of the right size, which is freed below.
	char *folder = getcwd(nullptr, 0);
	if (!folder)
	{
		copy_text(std::string(), buffer, size);
		return false;
	}
	bool result = platform_spoken_path(folder, buffer, size);
	free(folder);
	return result;
}

bool platform_get_system_folder(char *buffer, size_t size)
{
	return platform_spoken_path(PLATFORM_SYSTEM_FOLDER, buffer, size);
}

int16_t platform_open_directory(const char *path, platform_directory **directory)
{
	*directory = nullptr;
	std::string real;
	int16_t status = platform_resolve_path(path, &real);
	// A missing folder is reported as a missing path even when it is the last component, unlike a
	// missing file.
	if (status) return fail(status == _platform_error_file_not_found ? _platform_error_path_not_found : status);
	DIR *listing = opendir(real.c_str());
	if (!listing) return fail(errno == ENOTDIR ? _platform_error_path_not_found : platform_error_from_errno(errno));
	*directory = new platform_directory{listing, real};
	return _platform_error_none;
}

bool platform_read_directory(platform_directory *directory, platform_directory_entry *entry)
{
	// The entries "." and ".." are delivered like any other, so callers must skip them where they
	// matter.
	while (dirent *next = readdir(directory->listing))
	{
		// A name too long for the entry's buffer is passed over, not cut short.
		if (!copy_text(next->d_name, entry->name, sizeof(entry->name))) continue;
		if (next->d_type == DT_DIR || next->d_type == DT_REG)
		{
			entry->is_folder = next->d_type == DT_DIR;
		}
		else
		{
			// Links, and file systems that give no type in the listing, need a look at the target.
			// A link to a folder thus counts as a folder, and one that leads nowhere as a file.
			struct stat status;
			entry->is_folder =
				stat(join_real(directory->path, next->d_name).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
		}
		return true;
	}
	return false;
}

void platform_close_directory(platform_directory *directory)
{
	if (!directory) return;
	closedir(directory->listing);
	delete directory;
}

// Looks through the mounted disc file systems for one whose device carries the label. The mount
// table gives device and folder, and the label links give the device of each label; the two meet
// in the resolved device path. The mount point is empty unless one is found.
bool platform_find_volume_by_label(const char *label, char *mount_point, size_t size)
{
	if (size) mount_point[0] = 0;
	FILE *table = std::fopen(globals.mount_table.c_str(), "re");
	if (!table) return false;
	bool found = false;
	char line[4096];
	while (!found && std::fgets(line, sizeof(line), table))
	{
		char device[1024], folder[1024], type[64];
		if (std::sscanf(line, "%1023s %1023s %63s", device, folder, type) != 3) continue;
		// Other kinds of file system are ignored even if their label matches.
		if (std::strcmp(type, "iso9660") != 0 && std::strcmp(type, "udf") != 0) continue;
		// The table may name the device through a link, so it is resolved the same way as the
		// label links.
		std::string device_path = real_path_of(decode_escapes(device, false));
		if (device_path.empty() || !device_has_label(device_path, label)) continue;
		// A mount point too long for the buffer counts as not found, and the search goes on.
		found = platform_spoken_path(decode_escapes(folder, false).c_str(), mount_point, size);
	}
	std::fclose(table);
	return found;
}

void platform_set_volume_sources(const char *mount_table, const char *label_folder)
{
	// The texts are copied into the globals, so the caller's need not outlive the call.
	globals.mount_table = mount_table ? mount_table : DEFAULT_MOUNT_TABLE;
	globals.label_folder = label_folder ? label_folder : DEFAULT_LABEL_FOLDER;
}

bool platform_folder_is_writable(const char *path)
{
	// Asking access() is not enough: it answers yes for root everywhere and for
	// a folder that was removed while a process still stands in it. Making a
	// file there and removing it again is the answer that holds.
	std::string probe = std::string(path) + "/.write-probe-XXXXXX";
	// The call replaces the six X characters in the text itself, so the probe then holds the name
	// to remove. The path is used as it stands, without the resolver, and must be a real one.
	int descriptor = mkstemp(probe.data());
	if (descriptor < 0) return false;
	close(descriptor);
	unlink(probe.c_str());
	return true;
}
