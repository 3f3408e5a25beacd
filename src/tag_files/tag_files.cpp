// The tag store: start-up, opening and closing, the headers and their
// shadowing, lookups, searches and reading. Archives are read and written in
// tag_files_monolithic.cpp, local tags live in tag_files_local.cpp.
#include "tag_files/tag_files.h"

#include <algorithm>
#include <cstdarg>
#include <cstring>

#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "tag_files/tag_files_private.h"
#include "tag_files/x_files_windows.h"

// Keeps every known tag as a header in one slot array, beside a map from each group and subgroup
// pair to the slots that hold it. Adding or removing a header updates that map and recomputes
// which header of the pair is visible, so lookups, searches and reads agree on one copy.
// Initialization must come first; opening then closes what was open, loads foundation files,
// plugins and local tags in turn, and allows lookups. Reads go to a single file for a local tag
// and otherwise to the archive named by the header's owner index. All of this shares the one
// global record, including the read-ahead window and the currently open single file.
tag_file_globals_record tag_file_globals;

// Only locations other than the application folder are tested for availability. On false the
// reference is left untouched.
bool get_foundation_file_reference(int16_t location, int16_t index, file_reference *reference)
{
	if (location != _file_reference_application_relative && !file_location_available(location)) return false;
	file_reference_initialize(reference, location);
	file_reference_add_directory(reference, get_tag_file_string(_tag_file_string_tags));
	file_reference_set_name(reference, get_tag_file_string(_tag_file_string_first_foundation_file + index));
	return true;
}

namespace
{
// The order must match the string constants, and the foundation file names must stand next to each
// other, because a file's index is added to the constant of the first one.
const char *const tag_file_strings[NUMBER_OF_TAG_FILE_STRINGS] = {
	"local",
	"plugins",
	"tags",
	"small install",
	"medium install",
	"large install",
	"international small install",
	"international large install",
	"vorn2",
	"A file the program needs is missing or damaged. Please reinstall the program from its installation CD.",
};

constexpr uint8_t SHADOWED_FLAG = uint8_t(1) << _tag_header_is_shadowed_bit;
// Beyond this many skipped files a run stops remembering what it logged.
constexpr size_t MAXIMUM_REMEMBERED_SKIPPED_FILES = 4096;

// The group fills the upper 32 bits and the subgroup the lower: group 1 with subgroup 2 gives
// 0x0000000100000002. The same subgroup in two groups therefore never collides.
uint64_t pair_key(tag group_tag, tag subgroup_tag)
{
	return (uint64_t(group_tag) << 32) | subgroup_tag;
}

// A handle holds its slot in the low 16 bits and the identifier above them, so 0x00050003 lies in
// slot 3. The identifier is not checked here.
int32_t slot_of(tag_index index)
{
	return int16_t(uint16_t(uint32_t(index) & 0xFFFF));
}

bool is_local(const tag_header *header)
{
	return header->owner_index == NONE;
}

void assert_open(void)
{
	vassert(tag_file_globals.open, "tag_file_globals.open");
}

// Makes exactly one header of the pair visible: the last local one in slot
// order, else the one from the highest file slot (the first of that file in
// slot order).
void update_tag_shadowing(tag group_tag, tag subgroup_tag)
{
	// Owners 1, 3 and 3 in slots 2, 4 and 6 make slot 4 visible: 3 beats 1, and the second 3 is
	// not greater than the first. A local tag in slot 7 would then win over all of them.
	auto found = tag_file_globals.pairs.find(pair_key(group_tag, subgroup_tag));
	if (found == tag_file_globals.pairs.end()) return;

	tag_header *winner = nullptr;
	int32_t winner_slot = NONE;
	for (int16_t slot : found->second.slots)
	{
		tag_header *header = get_tag_header_at_slot(slot);
		// Every header is shadowed first and the winner cleared after the loop, so the previous
		// winner cannot stay visible beside the new one.
		header->flags |= SHADOWED_FLAG;
		// Once a local header leads, only another local one can replace it, whatever the owner
		// index of an archive header.
		bool replaces = !winner || is_local(header) || (!is_local(winner) && header->owner_index > winner->owner_index);
		if (replaces)
		{
			winner = header;
			winner_slot = slot;
		}
	}
	// The winner is never null, since a pair is erased together with its last slot and the first
	// header examined always becomes the winner.
	winner->flags &= uint8_t(~SHADOWED_FLAG);
	found->second.visible = get_tag_index_at_slot(winner_slot);
}

void forget_readahead_window(void)
{
	tag_file_globals.readahead_file_index = int16_t(NONE);
	tag_file_globals.readahead_start = 0;
}

// Offset and size must lie inside the tag's data; computed in 64 bits.
bool read_range_is_inside(const tag_header *header, int32_t offset, int32_t size, const char *operation)
{
	// The end itself is allowed: in a tag of 100 bytes, offset 60 with size 40 passes and size 41
	// fails, and a read of 0 bytes at offset 100 passes. The readers below rely on this check for
	// their bounds.
	if (offset >= 0 && size >= 0 && int64_t(offset) + size <= header->size) return true;
	report_error_here(_error_data_corrupted, "%s() of #%d bytes at offset #%d is outside tag '%s' (#%d bytes)",
		operation, size, offset, header->name, header->size);
	return false;
}

bool read_local_tag(tag_index index, int32_t offset, int32_t size, void *destination)
{
	if (!single_file_open(index)) return false;
	// A single file starts with its tag_header, so offset 0 of the data lies sizeof(tag_header)
	// bytes into the file.
	if (single_file_read(int32_t(sizeof(tag_header)) + offset, size, destination)) return true;
	report_error_here(_error_warning, "single_file_read() failed in tag_file_read()");
	return false;
}

bool read_at(tag_file *file, int64_t position, int64_t size, void *destination, const char *operation)
{
	if (file_read_from_position(&file->reference, int32_t(position), int32_t(size), destination)) return true;
	report_error_here(_error_warning, "file_read_from_position() failed in %s()", operation);
	// The window's start is moved before the buffer is filled, so after a failed read the two may
	// disagree. Forgetting the window makes the next call fill it afresh.
	forget_readahead_window();
	return false;
}

// Reads through the window of 16 KB over one archive at a time.
bool read_through_window(tag_header *header, int32_t offset, int32_t size, uint8_t *destination)
{
	vassert(tag_file_globals.readahead_buffer, "tag_file_globals.readahead_buffer");
	tag_file *file = get_tag_file(header->owner_index);
	uint8_t *buffer = tag_file_globals.readahead_buffer;
	int64_t file_size = file->header.size;
	int64_t position = int64_t(header->offset) + offset;
	const int64_t window_size = TAG_FILE_READAHEAD_BUFFER_SIZE;
	// What one fill from this position could supply: a whole window, or only the rest of the
	// archive near its end.
	int64_t available = position + window_size < file_size ? window_size : file_size - position;

	// A request larger than a fill goes straight to the destination and leaves the window as it
	// was.
	if (size > available) return read_at(file, position, size, destination, "tag_file_read");

	// The window only moves forward. Another archive or a position before its start means that
	// nothing buffered can be used, so it begins again at this position.
	if (tag_file_globals.readahead_file_index != header->owner_index ||
		position < int64_t(tag_file_globals.readahead_start))
	{
		tag_file_globals.readahead_file_index = header->owner_index;
		tag_file_globals.readahead_start = uint32_t(position);
		if (!read_at(file, position, available, buffer, "tag_file_read")) return false;
	}

	int64_t start = tag_file_globals.readahead_start;
	// position is not before start here, so the fill at start could reach at least as far as
	// available. Every byte up to end is therefore really in the buffer.
	int64_t end = start + available;
	if (position + size < end)
	{
		std::memcpy(destination, buffer + (position - start), size_t(size));
	}
	else if (position < end)
	{
		// The request runs up to or over the end, so the buffered head is copied before the refill
		// overwrites it. With a window of 16384 starting at 1000, the end is 17384; 500 bytes at
		// 17000 take 384 from the old window and 116 from the next.
		int64_t head = end - position;
		std::memcpy(destination, buffer + (position - start), size_t(head));
		tag_file_globals.readahead_start = uint32_t(end);
		int64_t next = std::min(window_size, file_size - end);
		if (!read_at(file, end, next, buffer, "tag_file_read_ahead")) return false;
		std::memcpy(destination + head, buffer, size_t(size - head));
	}
	else
	{
		// The position lies beyond the buffered bytes, so the window jumps there instead of
		// reading what lies between.
		tag_file_globals.readahead_start = uint32_t(position);
		if (!read_at(file, position, available, buffer, "tag_file_read_ahead")) return false;
		std::memcpy(destination, buffer, size_t(size));
	}
	return true;
}

// Finds each foundation file in the application folder, then on the CD.
void find_foundation_files(void)
{
	tag_file_globals.all_foundation_files_found = true;
	// The checksum starts from the seed and each loaded file's checksum is XORed in, so the result
	// does not depend on the order of the files. A missing file simply adds nothing.
	tag_file_globals.tag_data_checksum = get_tag_data_checksum_seed();
	for (int16_t index = 0; index < NUMBER_OF_FOUNDATION_FILES; ++index)
	{
		bool loaded = false;
		for (int16_t location = _file_reference_application_relative;
			 !loaded && location < NUMBER_OF_FILE_REFERENCE_LOCATIONS; ++location)
		{
			file_reference reference;
			// A location that is not available ends the search for this file; later locations are
			// not tried.
			if (!get_foundation_file_reference(location, index, &reference)) break;
			tag_file_header header;
			// The order matters: the type is tested before the tags are read, so an archive of
			// another type adds no headers under a foundation file's name.
			loaded = read_archive_header(&reference, &header, _archive_problems_are_warnings) &&
				header.type == _tag_file_type_foundation &&
				read_archive_tags(&reference, &header, false, _archive_problems_are_warnings);
			if (loaded)
			{
				tag_file_globals.tag_data_checksum ^= header.checksum;
				// The maps of a foundation file are listed once per run.
				if (!tag_file_globals.foundation_entry_points_read[index])
				{
					// The reference still holds the handle the loaded file took over.
					read_archive_entry_points(&reference, &header, int16_t(NONE), _archive_problems_are_warnings);
					tag_file_globals.foundation_entry_points_read[index] = true;
				}
			}
		}
		// A missing file does not stop the others from loading; callers learn of it through
		// tag_files_have_all_foundation_files.
		if (!loaded) tag_file_globals.all_foundation_files_found = false;
	}
}

void close_tag_files_at_exit(void)
{
	tag_files_close();
}
}

// Internal operations ------------------------------------------------------

tag_header *get_tag_header(tag_index index)
{
	return static_cast<tag_header *>(drem_datum_get(tag_file_globals.headers, index));
}

// Accepts NONE and calls made before initialization, answering null, where get_tag_header expects
// the index of an existing header.
tag_header *try_get_tag_header(tag_index index)
{
	if (index == NONE || !tag_file_globals.initialized) return nullptr;
	return static_cast<tag_header *>(drem_datum_try_get(tag_file_globals.headers, index));
}

tag_header *get_tag_header_at_slot(int32_t slot)
{
	tag_header *header = static_cast<tag_header *>(tag_file_globals.headers->data) + slot;
	// An identifier of 0 marks a free slot, so loops over the extent must test for null. The slot
	// number itself is not checked against the array.
	return header->identifier ? header : nullptr;
}

tag_index get_tag_index_at_slot(int32_t slot)
{
	tag_header *header = get_tag_header_at_slot(slot);
	assertion(header);
	// Identifier 5 in slot 3 gives 0x00050003, which slot_of splits again. The cast to uint16_t
	// keeps a negative identifier from spreading its sign bits.
	return tag_index((uint32_t(uint16_t(header->identifier)) << 16) | uint32_t(slot));
}

int32_t get_tag_header_slot_extent(void)
{
	return tag_file_globals.headers->extent;
}

int32_t get_free_tag_header_count(void)
{
	return tag_file_globals.headers->maximum_count - tag_file_globals.headers->count;
}

bool tag_header_is_shadowed(const tag_header *header)
{
	return header->flags & SHADOWED_FLAG;
}

tag_file *get_tag_file(int16_t file_index)
{
	return static_cast<tag_file *>(drem_datum_get(tag_file_globals.files, file_index));
}

// Returns the bare slot number without the identifier, because headers store their owner in 16
// bits.
int16_t new_tag_file(void)
{
	datum_handle handle = drem_datum_new(tag_file_globals.files);
	return handle == NONE ? int16_t(NONE) : int16_t(slot_of(handle));
}

void unload_tag_file(int16_t file_index)
{
	tag_file *file = get_tag_file(file_index);
	for (int32_t slot = 0; slot < get_tag_header_slot_extent(); ++slot)
	{
		tag_header *header = get_tag_header_at_slot(slot);
		// Removing headers one at a time lets update_tag_shadowing uncover a copy in another
		// archive. It has to happen before the file's record is deleted, since the headers refer
		// to it by slot.
		if (header && header->owner_index == file_index) remove_tag_header(get_tag_index_at_slot(slot));
	}
	file_close(&file->reference);
	drem_datum_delete(tag_file_globals.files, file_index);
	// The window must not serve the next file to take this slot.
	if (tag_file_globals.readahead_file_index == file_index) forget_readahead_window();
}

tag_index find_tag_by_name(tag group_tag, const char *name, bool local_only)
{
	tag_index found = NONE;
	for (int32_t slot = 0; slot < get_tag_header_slot_extent(); ++slot)
	{
		tag_header *header = get_tag_header_at_slot(slot);
		if (!header || header->group_tag != group_tag || tag_header_is_shadowed(header)) continue;
		if (local_only && !is_local(header)) continue;
		// The scan does not stop at a match, so of several visible tags with one name the last in
		// slot order is returned. Case is ignored.
		if (compare_strings_ignoring_case(header->name, name) == 0) found = get_tag_index_at_slot(slot);
	}
	return found;
}

// Falls back to the reference's own path when no full one can be made, so path always holds some
// text. It returns the buffer so that the call can stand inside a message's arguments.
const char *tag_file_reference_path(const file_reference *reference, char *path)
{
	if (!file_reference_full_path(reference, path)) std::strcpy(path, reference->path_name);
	return path;
}

void log_skipped_file(const file_reference *file, const char *format, ...)
{
	char message[TEMPORARY_TEXT_SIZE];
	va_list arguments;
	va_start(arguments, format);
	bounded_vsprintf(message, BOUNDED_SPRINTF_LIMIT, format, arguments);
	va_end(arguments);
	// The same file as it was then: a file written again is told of again.
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	platform_file_status status = {};
	platform_get_file_status(tag_file_reference_path(file, path), &status);
	// Clears any error the status query left behind, such as that of a file that no longer exists,
	// so later code does not take it for its own.
	platform_set_last_error(0);
	std::string key =
		std::string(message) + '\n' + std::to_string(status.size) + '\n' + std::to_string(status.modification_time);
	std::unordered_set<std::string> &said = tag_file_globals.skipped_file_messages;
	if (said.count(key)) return;
	// Once the set is full, a message that is not in it is logged every time it comes up; those
	// already remembered stay quiet.
	if (said.size() < MAXIMUM_REMEMBERED_SKIPPED_FILES) said.insert(key);
	log_message(nullptr, -1, "warning: %s; it is left out", message);
}

void forget_skipped_and_verified_files(void)
{
	tag_file_globals.skipped_file_messages.clear();
	tag_file_globals.verified_archives.clear();
}

const char *last_file_failure_text(void)
{
	return platform_error_text(file_get_last_system_error());
}

// Saves ----------------------------------------------------------------------

bool is_saving_file_name(const char *name)
{
	// sizeof counts the terminating NUL, so one is taken off to compare just the prefix. The
	// comparison is case-sensitive.
	return std::strncmp(name, SAVING_FILE_PREFIX, sizeof(SAVING_FILE_PREFIX) - 1) == 0;
}

// Opens a file beside the target, under the target's name with a prefix, so that the target stays
// whole until finish_saving_file replaces it. On true the caller writes to saving and must then
// call finish_saving_file, also when the writing failed.
bool begin_saving_file(const file_reference *target, file_reference *saving, int16_t *failure)
{
	*failure = _platform_error_none;
	const char *separator = std::strrchr(target->path_name, '\\');
	const char *name = separator ? separator + 1 : target->path_name;
	file_reference_copy(saving, target);
	// The new reference must not carry the target's handle, or closing one would close the file
	// under the other.
	saving->handle = nullptr;
	// This check also bounds the strcpy and strcat below, because the bare name is never longer
	// than the path it comes from.
	if (std::strlen(target->path_name) + sizeof(SAVING_FILE_PREFIX) - 1 > MAXIMUM_FILENAME_LENGTH)
	{
		*failure = _platform_error_filename_too_long;
		return false;
	}
	char saving_name[MAXIMUM_FILENAME_LENGTH + 1];
	std::strcpy(saving_name, SAVING_FILE_PREFIX);
	std::strcat(saving_name, name);
	file_reference_set_name(saving, saving_name);
	// Creating empties a saving file an earlier run left behind.
	constexpr uint32_t read_write = (uint32_t(1) << _permission_read_bit) | (uint32_t(1) << _permission_write_bit);
	if (file_create(saving) && file_open(saving, read_write)) return true;
	*failure = file_get_last_system_error();
	// A create can make the file and still fail, and the open after it can
	// fail: what this save made goes at once, not at the next start. A file
	// another save holds open is refused by the delete and stays.
	if (file_reference_exists(saving)) file_delete(saving);
	return false;
}

// The order is sync, close, replace: the data reaches the disk before the target's name is given
// to it. If any step fails, the saving file is deleted, failure holds a reason where the system
// gave one, and the target is not reported as saved.
bool finish_saving_file(file_reference *saving, file_reference *target, bool written, int16_t *failure)
{
	// A write that failed before this left its reason.
	*failure = written ? int16_t(_platform_error_none) : file_get_last_system_error();
	written = written && file_sync(saving);
	// Closed whether or not the write succeeded, since a file still open could not be replaced or
	// deleted on Windows under ordinary sharing.
	bool closed = !saving->handle || file_close(saving);
	written = written && closed && file_replace(saving, target);
	if (!written)
	{
		if (!*failure) *failure = file_get_last_system_error();
		file_delete(saving);
		return false;
	}
	// By now the replacement has happened, so a failed folder sync is only reported and the save
	// still counts as done.
	if (!file_sync_folder(target))
	{
		char path[MAXIMUM_FILENAME_LENGTH + 1];
		report_error_here(_error_file_system_write,
			"'%s' was replaced, but its folder couldn't be synced (%s): the change may not survive a crash",
			tag_file_reference_path(target, path), last_file_failure_text());
	}
	return true;
}

// Start-up, opening and closing ------------------------------------------

void initialize_tag_files(void)
{
	// Start-up runs once per run; a repeated call only makes sure the folders
	// exist and rescans the plugins (what tests that build several folders in
	// one process need).
	if (!tag_file_globals.initialized)
	{
		file_location_set_volume_name(
			_file_reference_volume_relative, get_tag_file_string(_tag_file_string_cd_volume_name));
	}
	create_tag_folders();
	// A new application folder lists its own maps and has its own files to tell of.
	if (tag_file_globals.initialized)
	{
		// The old entries go before the plugin scan below, so maps of the previous folder do not
		// mix with those of the new one.
		reset_entry_points();
		forget_skipped_and_verified_files();
	}
	if (!tag_file_globals.initialized)
	{
		tag_file_globals.headers = new_drem_data_array("tag header", MAXIMUM_TAG_HEADERS, sizeof(tag_header));
		tag_file_globals.files = new_drem_data_array("tag file", MAXIMUM_TAG_FILES, sizeof(tag_file));
		tag_file_globals.plugins =
			new_drem_data_array("tag file plugin", MAXIMUM_TAG_FILE_PLUGINS, sizeof(tag_file_plugin));
		tag_file_globals.entry_points = new_drem_data_array(
			"tag file entry points", MAXIMUM_TAG_FILE_ENTRY_POINTS, sizeof(tag_file_entry_point_slot));
		if (!tag_file_globals.headers || !tag_file_globals.files || !tag_file_globals.plugins ||
			!tag_file_globals.entry_points)
			report_error_here(_error_out_of_memory, "couldn't allocate memory for tag file globals");
		drem_data_make_valid(tag_file_globals.headers);
		drem_data_make_valid(tag_file_globals.files);
		drem_data_make_valid(tag_file_globals.plugins);
		drem_data_make_valid(tag_file_globals.entry_points);
		forget_readahead_window();
		// Slot 0 is a valid index, so these fields need NONE explicitly; left at zero they would
		// name a real entry.
		tag_file_globals.single_file_tag_index = NONE;
		tag_file_globals.temporary_plugin_file_index = int16_t(NONE);
		tag_file_globals.temporary_plugin_index = int16_t(NONE);
		tag_file_globals.requested_patch_version = int16_t(NONE);
		tag_file_globals.initialized = true;
		// Registered inside the first-run branch, so repeated initialization does not add a second
		// exit call.
		register_exit_procedure_here(close_tag_files_at_exit);
	}
	// Plugins (and their maps) are known before the store first opens; the
	// patches this loads are dropped again by that opening's close.
	scan_plugin_files();
}

bool tag_files_open(bool restricted, const int16_t *plugin_indexes, int16_t plugin_count, int16_t patch_version)
{
	// Network games make their plugins visible as temporary plugins instead.
	(void)plugin_indexes;
	(void)plugin_count;
	assertion(tag_file_globals.initialized);

	// Opening always starts from an empty store, so a second open reloads everything and tag
	// indexes from before it must not be used again.
	tag_files_close();
	tag_file_globals.readahead_buffer =
		static_cast<uint8_t *>(new_checked_pointer_here(TAG_FILE_READAHEAD_BUFFER_SIZE));
	if (!tag_file_globals.readahead_buffer)
		report_error_here(_error_out_of_memory, "couldn't allocate %d bytes for readahead buffer",
			int(TAG_FILE_READAHEAD_BUFFER_SIZE));

	// NONE asks for the newest patch. The plugin records survive tag_files_close, so those of the
	// earlier scan are still there to choose from.
	tag_file_globals.requested_patch_version = patch_version == NONE ? get_latest_patch_version() : patch_version;
	remove_interrupted_saves();
	find_foundation_files();
	// Set before the steps below because build_local_entry_points searches the headers, and the
	// search asserts an open store.
	tag_file_globals.open = true;
	tag_file_globals.restricted = restricted;
	scan_plugin_files();
	scan_local_tags();
	// Built at the first unrestricted opening and kept across later ones until reset_entry_points
	// clears the flag. It must follow scan_local_tags, which supplies the headers it lists.
	if (!restricted && !tag_file_globals.local_entry_points_built) build_local_entry_points();
	return true;
}

// Can be called before initialization or on a closed store, as tag_files_open and the exit
// procedure do. The plugin records and entry points are kept, so maps can still be listed while
// the store is closed.
void tag_files_close(void)
{
	if (!tag_file_globals.initialized) return;
	single_file_close();
	for (int16_t file_index = 0; file_index < tag_file_globals.files->extent; ++file_index)
	{
		tag_file *file = static_cast<tag_file *>(drem_datum_try_get(tag_file_globals.files, file_index));
		// The handles are closed before the records are deleted, as the records hold the only
		// references to them here.
		if (file) file_close(&file->reference);
	}
	drem_data_delete_all(tag_file_globals.files);
	drem_data_delete_all(tag_file_globals.headers);
	// The headers were deleted in bulk without remove_tag_header, so the pairs must be cleared
	// with them or lookups would return indexes of freed slots.
	tag_file_globals.pairs.clear();
	tag_file_globals.loaded_patch_count = 0;
	tag_file_globals.open = false;
	tag_file_globals.all_foundation_files_found = false;
	tag_file_globals.temporary_plugin_file_index = int16_t(NONE);
	tag_file_globals.temporary_plugin_index = int16_t(NONE);
	forget_readahead_window();
	dispose_and_clear_pointer_from(tag_file_globals.readahead_buffer, SOURCE_MODULE, __LINE__);
}

bool tag_files_is_open(void)
{
	return tag_file_globals.open;
}

bool tag_files_have_all_foundation_files(void)
{
	assert_open();
	return tag_file_globals.all_foundation_files_found;
}

bool tag_files_cd_volume_present(void)
{
	assert_open();
	return file_location_available(_file_reference_volume_relative);
}

void tag_files_flush(void)
{
	assert_open();
	// Only the open single file is closed; archives, headers and the read-ahead window stay as
	// they are.
	single_file_close();
}

void tag_files_empty_hook(void)
{
}

const char *get_tag_file_string(int16_t string_index)
{
	vassert(string_index >= 0 && string_index < NUMBER_OF_TAG_FILE_STRINGS,
		"string_index>=0 && string_index<NUMBER_OF_TAG_FILE_STRINGS");
	return tag_file_strings[string_index];
}

// Headers ------------------------------------------------------------------

tag_index add_tag_header(tag_header *header)
{
	datum_handle handle = drem_datum_new(tag_file_globals.headers);
	if (handle == NONE)
	{
		report_error_here(_error_array_full, "there are no more free tag_headers for '%s'", header->name);
		return NONE;
	}
	int32_t slot = slot_of(handle);
	// The identifier goes into the caller's header before the copy, because the copy overwrites
	// the whole record, including the identifier the array gave it. Any flags passed in are
	// dropped, since shadowing is decided below.
	header->identifier = int16_t(uint32_t(handle) >> 16);
	header->flags = 0;
	std::memcpy(get_tag_header(handle), header, sizeof(tag_header));

	std::vector<int16_t> &slots = tag_file_globals.pairs[pair_key(header->group_tag, header->subgroup_tag)].slots;
	// Keeps the slots ascending: adding 4 to 2 and 7 gives 2, 4, 7. Freed slots can be reused out
	// of order, and update_tag_shadowing breaks ties by this order.
	slots.insert(std::upper_bound(slots.begin(), slots.end(), int16_t(slot)), int16_t(slot));
	update_tag_shadowing(header->group_tag, header->subgroup_tag);
	// The new header can be shadowed from the start, in which case its index is valid but reads
	// through it return false.
	return handle;
}

void remove_tag_header(tag_index index)
{
	tag_header *header = get_tag_header(index);
	// Both tags are copied because the header's record is gone by the time the shadowing is
	// updated.
	tag group_tag = header->group_tag;
	tag subgroup_tag = header->subgroup_tag;
	// The single file is tied to this index, so it is closed while the header still exists.
	if (tag_file_globals.single_file_tag_index == index) single_file_close();

	auto found = tag_file_globals.pairs.find(pair_key(group_tag, subgroup_tag));
	assertion(found != tag_file_globals.pairs.end());
	std::vector<int16_t> &slots = found->second.slots;
	slots.erase(std::find(slots.begin(), slots.end(), int16_t(slot_of(index))));
	drem_datum_delete(tag_file_globals.headers, index);
	// An empty pair must go, since update_tag_shadowing needs at least one header to choose.
	// Otherwise the next best copy becomes visible, for instance an archive's tag after its local
	// override is removed.
	if (slots.empty())
		tag_file_globals.pairs.erase(found);
	else
		update_tag_shadowing(group_tag, subgroup_tag);
}

// Lookups and searches -----------------------------------------------------

tag_index tag_file_find(tag group_tag, tag subgroup_tag)
{
	assert_open();
	auto found = tag_file_globals.pairs.find(pair_key(group_tag, subgroup_tag));
	// The visible index is kept current by every add and removal, so no header has to be examined
	// here.
	return found == tag_file_globals.pairs.end() ? NONE : found->second.visible;
}

void tag_file_initialize_filter(tag_file_info *filter)
{
	assert_open();
	// The zeroed name is empty and so matches every name; in the fields set to NONE below, that
	// value means no condition.
	std::memset(filter, 0, sizeof(*filter));
	filter->user_value = NONE;
	filter->version = int16_t(NONE);
	filter->foundation_file_index = int16_t(NONE);
	filter->type = int16_t(NONE);
	filter->size = NONE;
	filter->group_tag = tag(NONE);
	filter->subgroup_tag = tag(NONE);
}

bool match_tag_file_filter(const tag_header *header, void *data)
{
	const tag_file_info *filter = static_cast<const tag_file_info *>(data);
	if (tag_header_is_shadowed(header)) return false;
	if (filter->name[0] && compare_strings_ignoring_case(filter->name, header->name) != 0) return false;
	if (filter->group_tag != tag(NONE) && filter->group_tag != header->group_tag) return false;
	if (filter->subgroup_tag != tag(NONE) && filter->subgroup_tag != header->subgroup_tag) return false;
	// The version is a minimum, unlike the other fields, which must be equal: a filter of 3
	// accepts 3 and 5 but not 2.
	if (filter->version != NONE && header->version < filter->version) return false;
	if (filter->type != NONE && filter->type != header->type) return false;
	if (filter->foundation_file_index != NONE && filter->foundation_file_index != header->foundation_file_index)
		return false;
	if (filter->size != NONE && filter->size != header->size) return false;
	if (filter->user_value != NONE && uint32_t(filter->user_value) != header->user_value) return false;
	return true;
}

// Visits visible headers in slot order and returns how many passed the test. A null list only
// counts, and a maximum of NONE lifts the limit, so a list given with NONE must have room for
// every match.
int32_t tag_file_list_matching(tag_header_test_procedure procedure, void *data, tag_index *list, int32_t maximum)
{
	assert_open();
	vassert(procedure, "pfn");
	int32_t count = 0;
	for (int32_t slot = 0; slot < get_tag_header_slot_extent() && (maximum == NONE || count < maximum); ++slot)
	{
		tag_header *header = get_tag_header_at_slot(slot);
		if (!header || tag_header_is_shadowed(header) || !procedure(header, data)) continue;
		if (list) list[count] = get_tag_index_at_slot(slot);
		++count;
	}
	return count;
}

int32_t tag_file_search(const tag_file_info *filter, tag_index *list, int32_t maximum)
{
	// The cast only fits the procedure's signature; match_tag_file_filter reads the filter and
	// does not change it.
	return tag_file_list_matching(match_tag_file_filter, const_cast<tag_file_info *>(filter), list, maximum);
}

bool tag_in_list(const tag_header *header, const tag_index *list)
{
	// The list ends with a 0, which cannot be a real index because a used slot has a nonzero
	// identifier.
	for (; *list; ++list)
	{
		const tag_header *listed = get_tag_header(*list);
		// Compares the pair and not the index, so a shadowed copy of a listed tag counts as listed
		// too.
		if (listed->group_tag == header->group_tag && listed->subgroup_tag == header->subgroup_tag) return true;
	}
	return false;
}

// Information --------------------------------------------------------------

bool tag_file_get_info(tag_index index, tag_file_info *info)
{
	const tag_header *header = get_tag_header(index);
	// A shadowed tag gives false and leaves info unwritten, so the getters below read their local
	// info only after true and answer NONE otherwise.
	if (tag_header_is_shadowed(header)) return false;
	std::memset(info, 0, sizeof(*info));
	std::memcpy(info->name, header->name, sizeof(info->name));
	info->user_value = int32_t(header->user_value);
	info->version = header->version;
	info->foundation_file_index = header->foundation_file_index;
	info->type = header->type;
	info->size = header->size;
	info->group_tag = header->group_tag;
	info->subgroup_tag = header->subgroup_tag;
	return true;
}

// Unlike the getters that go through tag_file_get_info, this accepts NONE and also names shadowed
// tags. The text belongs to the header, so it must not be used after that header is removed or the
// store closed.
const char *tag_file_get_name(tag_index index)
{
	const tag_header *header = try_get_tag_header(index);
	return header ? header->name : "<unknown>";
}

tag tag_file_get_group_tag(tag_index index)
{
	tag_file_info info;
	return tag_file_get_info(index, &info) ? info.group_tag : tag(NONE);
}

tag tag_file_get_subgroup_tag(tag_index index)
{
	tag_file_info info;
	return tag_file_get_info(index, &info) ? info.subgroup_tag : tag(NONE);
}

int32_t tag_file_get_size(tag_index index)
{
	tag_file_info info;
	return tag_file_get_info(index, &info) ? info.size : NONE;
}

int32_t tag_file_get_user_value(tag_index index)
{
	tag_file_info info;
	return tag_file_get_info(index, &info) ? info.user_value : NONE;
}

int16_t tag_file_get_version(tag_index index)
{
	tag_file_info info;
	return tag_file_get_info(index, &info) ? info.version : int16_t(NONE);
}

int16_t tag_file_get_type(tag_index index)
{
	tag_file_info info;
	return tag_file_get_info(index, &info) ? info.type : int16_t(NONE);
}

int16_t tag_file_get_foundation_file_index(tag_index index)
{
	tag_file_info info;
	return tag_file_get_info(index, &info) ? info.foundation_file_index : int16_t(NONE);
}

int32_t tag_file_get_offset(tag_index index)
{
	// Reads the header directly, so it answers for shadowed tags as well.
	return get_tag_header(index)->offset;
}

int32_t tag_file_list_group(tag group_tag, tag_index list[MAXIMUM_TAGS_PER_GROUP_LIST])
{
	tag_file_info filter;
	tag_file_initialize_filter(&filter);
	filter.group_tag = group_tag;
	return tag_file_search(&filter, list, MAXIMUM_TAGS_PER_GROUP_LIST);
}

// Each call searches the whole group again, so walking it by n costs one scan per step. An n that
// is negative or past the listed tags gives NONE.
tag_index tag_file_get_nth_in_group(tag group_tag, int32_t n)
{
	static tag_index list[MAXIMUM_TAGS_PER_GROUP_LIST];
	int32_t count = tag_file_list_group(group_tag, list);
	return n >= 0 && n < count ? list[n] : NONE;
}

int32_t tag_file_count_group(tag group_tag)
{
	// The null list only counts, but the limit of tag_file_list_group still applies, so a larger
	// group is reported as MAXIMUM_TAGS_PER_GROUP_LIST.
	return tag_file_list_group(group_tag, nullptr);
}

// Reading ------------------------------------------------------------------

bool tag_file_read(tag_index index, int32_t offset, int32_t size, void *destination)
{
	tag_header *header = get_tag_header(index);
	if (tag_header_is_shadowed(header)) return false;
	if (!read_range_is_inside(header, offset, size, "tag_file_read")) return false;
	if (is_local(header)) return read_local_tag(index, offset, size, destination);

	tag_file *file = get_tag_file(header->owner_index);
	// An archive tag's data begins at the header's offset, so the position in the tag is added to
	// it. This path neither uses nor disturbs the read-ahead window.
	if (file_read_from_position(&file->reference, header->offset + offset, size, destination)) return true;
	report_error_here(_error_warning, "file_read_from_position() failed in tag_file_read()");
	return false;
}

// Gives the same bytes as tag_file_read, but archive tags go through the shared window, which pays
// off for small reads in rising order. Switching between archives or going backwards refills it.
// Local tags bypass it.
bool tag_file_read_ahead(tag_index index, int32_t offset, int32_t size, void *destination)
{
	tag_header *header = get_tag_header(index);
	if (tag_header_is_shadowed(header)) return false;
	if (!read_range_is_inside(header, offset, size, "tag_file_read_ahead")) return false;
	if (is_local(header)) return read_local_tag(index, offset, size, destination);
	return read_through_window(header, offset, size, static_cast<uint8_t *>(destination));
}
