// Local tags: one tag per file in its group's folder, the only tags that can
// be written. Also the local scan, ids made from names, the one local file
// held open at a time, and the exclusive-mode file that keeps a second copy of
// the program from running.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "platform/platform_files.h"
#include "tag_files/tag_files.h"
#include "tag_files/tag_files_private.h"

namespace
{
constexpr uint32_t flag(int bit)
{
	return uint32_t(1) << bit;
}

constexpr uint32_t READ_PERMISSION = flag(_permission_read_bit);
constexpr uint32_t FILE_NAME_PARTS = flag(_name_filename_bit) | flag(_name_extension_bit);
constexpr uint8_t SHADOWED_FLAG = uint8_t(1) << _tag_header_is_shadowed_bit;
const char *const EXCLUSIVE_MODE_FILE_NAME = "vorn2";
// Saves of an earlier version wrote their new files under this prefix, in
// "local" (or the application folder, for the groups kept outside it).
const char *const OLDER_SAVING_FILE_PREFIX = "~saving ";

// Only these groups' local tags are taken in restricted mode (the list ends
// with NONE).
const tag restricted_mode_groups[] = {
	four_cc("obpc"), four_cc("form"), four_cc("stli"), four_cc("pref"), four_cc("reco"), four_cc("save"), tag(NONE)};

bool is_restricted_mode_group(tag group_tag)
{
	for (const tag *group = restricted_mode_groups; *group != tag(NONE); ++group)
		if (*group == group_tag) return true;
	return false;
}

bool is_shadowed(const tag_header *header)
{
	return header->flags & SHADOWED_FLAG;
}

void get_tag_group_folder(const tag_group *group, file_reference *folder)
{
	file_reference_initialize(folder, _file_reference_application_relative);
	if (!tag_group_has_flag(group, _tag_group_outside_local_folder_bit))
		file_reference_add_directory(folder, get_tag_file_string(_tag_file_string_local));
	file_reference_add_directory(folder, group->name);
}

void get_local_tag_file(const tag_header *header, file_reference *file)
{
	get_tag_group_folder(get_tag_group(header->group_tag), file);
	file_reference_set_name(file, header->name);
}

const char *reference_path(const file_reference *reference, char *path)
{
	return tag_file_reference_path(reference, path);
}

bool create_folder_when_missing(file_reference *folder)
{
	return file_reference_exists(folder) || file_create(folder);
}

bool delete_local_tag_file(const tag_header *header)
{
	file_reference file;
	get_local_tag_file(header, &file);
	if (file_delete(&file)) return true;
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	report_error_here(_error_file_system_create, "couldn't delete local tag file '%s'", reference_path(&file, path));
	return false;
}

// Removes a local tag's file and header (the tag it shadowed reappears).
void delete_local_tag(tag_index index)
{
	single_file_close();
	delete_local_tag_file(get_tag_header(index));
	remove_tag_header(index);
}

tag make_unique_subgroup_tag(tag group_tag, tag subgroup_tag)
{
	// The id is a 32-bit number here: its last character advances.
	while (tag_file_find(group_tag, subgroup_tag) != NONE) subgroup_tag = tag(subgroup_tag + 1);
	return subgroup_tag;
}

// The acceptance rule for one file of a group folder; fills the header. A
// file that fails it gets the reason, and `unreadable` tells a file the
// system would not let us read (its bytes unknown) from a damaged one.
bool read_local_tag_file(
	file_reference *file, const tag_group *group, tag_header *header, char *reason, bool *unreadable)
{
	*unreadable = true;
	if (!file_open(file, READ_PERMISSION))
	{
		bounded_sprintf(reason, "it couldn't be opened (%s)", last_file_failure_text());
		return false;
	}
	uint64_t length = 0;
	bool sized = file_get_length(file, &length);
	bool fits = sized && length >= sizeof(tag_header) && length <= uint64_t(INT32_MAX);
	bool read = fits && file_read_from_position(file, 0, sizeof(*header), header);
	// The reason is the system's before the close can change it.
	char failure[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(failure, "%s", last_file_failure_text());
	file_close(file);
	if (!sized)
	{
		bounded_sprintf(reason, "its size couldn't be read (%s)", failure);
		return false;
	}
	*unreadable = false;
	if (length < sizeof(tag_header))
	{
		bounded_sprintf(reason, "it is shorter than a tag header (#%d bytes)", int(length));
		return false;
	}
	if (length > uint64_t(INT32_MAX))
	{
		bounded_sprintf(reason, "it is larger than a tag can be (#%llu bytes, at most #%d)",
			static_cast<unsigned long long>(length), int(INT32_MAX));
		return false;
	}
	if (!read)
	{
		*unreadable = true;
		bounded_sprintf(reason, "its header couldn't be read (%s)", failure);
		return false;
	}

	byte_swap_data("tag_header", header, sizeof(*header), 1, tag_header_bs_data);
	char whole[MAXIMUM_FILENAME_LENGTH + 1];
	file_reference_get_name(file, FILE_NAME_PARTS, whole);
	copy_tag_name(header->name, whole);
	header->size = int32_t(length) - int32_t(sizeof(tag_header));
	if (sanitize_tag_name(header->name) || !header->name[0])
		bounded_sprintf(reason, "its name is not a tag name");
	else if (header->signature != TAG_HEADER_SIGNATURE)
		bounded_sprintf(reason, "its header's signature is not 'vrn2'");
	else if (header->group_tag != group->group_tag)
		bounded_sprintf(reason, "its header names group '%s', not '%s'", tag_to_string(header->group_tag),
			tag_to_string(group->group_tag));
	else if (header->type != _tag_file_type_local)
		bounded_sprintf(reason, "its header's type is #%d, not a local tag's", int(header->type));
	else if (header->offset != int32_t(sizeof(tag_header)))
		bounded_sprintf(reason, "its header's data offset is #%d, not 64", int(header->offset));
	else if (header->owner_index != NONE)
		bounded_sprintf(reason, "its header names an archive (#%d) as its owner", int(header->owner_index));
	else if (header->foundation_file_index != NONE &&
		(header->foundation_file_index < 0 || header->foundation_file_index >= NUMBER_OF_FOUNDATION_FILES))
		bounded_sprintf(reason, "its foundation file index #%d is not 0..4", int(header->foundation_file_index));
	else
		return true;
	return false;
}

// Writes the whole file of a local tag (its header, then `size` bytes of
// data) and puts it in place of the target, which keeps its old contents
// until the new ones are complete. False, with the system's reason, when the
// target was not replaced.
bool write_local_tag_file(
	file_reference *target, const tag_header *header, const void *data, int32_t size, int16_t *failure)
{
	// A held handle on the target would keep the old bytes in view and bar the move.
	single_file_close();
	file_reference saving;
	if (!begin_saving_file(target, &saving, failure)) return false;
	tag_header stored = *header;
	byte_swap_data("tag_header", &stored, sizeof(stored), 1, tag_header_bs_data);
	bool written = file_write_to_position(&saving, 0, sizeof(stored), &stored) &&
		(!size || file_write_to_position(&saving, sizeof(stored), size, data));
	return finish_saving_file(&saving, target, written, failure);
}

// A new guarded block with the tag's data and room for `size` bytes; null,
// with the error reported, when the data cannot be read.
uint8_t *read_whole_tag(tag_index index, int32_t size)
{
	const tag_header *header = get_tag_header(index);
	int32_t old_size = header->size;
	auto *data = static_cast<uint8_t *>(new_checked_pointer_here(std::max(size, old_size) + 1));
	if (!data)
		report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes for local tag '%s'",
			std::max(size, old_size), header->name);
	std::memset(data, 0, size_t(std::max(size, old_size)));
	if (old_size && !tag_file_read(index, 0, old_size, data))
	{
		dispose_checked_pointer_here(data);
		return nullptr;
	}
	return data;
}

// The group folder exists (and "local" first, where the group needs it).
bool make_tag_group_folder(const tag_group *group, file_reference *folder)
{
	get_tag_group_folder(group, folder);
	if (!tag_group_has_flag(group, _tag_group_outside_local_folder_bit))
	{
		file_reference local;
		file_reference_initialize(&local, _file_reference_application_relative);
		file_reference_add_directory(&local, get_tag_file_string(_tag_file_string_local));
		create_folder_when_missing(&local);
	}
	if (create_folder_when_missing(folder)) return true;
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	report_error_here(_error_file_system_create, "couldn't create tag subfolder '%s': %s", reference_path(folder, path),
		last_file_failure_text());
	return false;
}

// Puts the tag's whole contents in place: `size` bytes of data under the
// version, user value and foundation file index of `fields`. A local tag's
// file is written anew; a tag of an archive gets a local copy, written whole
// before it shadows the archive's tag (the caller's index becomes the
// copy's). On a failure nothing changes and the message says what could not
// be done (`what`: "replace" gives "couldn't replace local tag ...").
bool put_whole_tag(tag_index *index, const tag_header *fields, const void *data, int32_t size, const char *what)
{
	tag_header *header = get_tag_header(*index);
	bool archived = header->owner_index != NONE;
	if (archived && find_tag_by_name(header->group_tag, header->name, true) != NONE)
	{
		report_error_here(_error_warning,
			"can't copy monolithic tag '%s' to local folder because a local tag already has the same name.",
			header->name);
		return false;
	}
	tag_header stored = *header;
	stored.version = fields->version;
	stored.user_value = fields->user_value;
	stored.foundation_file_index = fields->foundation_file_index;
	stored.size = size;
	file_reference file;
	if (archived)
	{
		vassert(header->type != _tag_file_type_local, "header->type!=_tag_file_type_local");
		stored.identifier = 0;
		stored.flags = 0;
		stored.type = _tag_file_type_local;
		stored.owner_index = int8_t(NONE);
		stored.offset = sizeof(tag_header);
		if (!make_tag_group_folder(get_tag_group(stored.group_tag), &file)) return false;
		file_reference_set_name(&file, stored.name);
	}
	else
	{
		get_local_tag_file(header, &file);
	}
	int16_t failure;
	if (!write_local_tag_file(&file, &stored, data, size, &failure))
	{
		char path[MAXIMUM_FILENAME_LENGTH + 1];
		report_error_here(_error_file_system_write, "couldn't %s local tag '%s': %s", what, reference_path(&file, path),
			platform_error_text(failure));
		return false;
	}
	if (!archived)
	{
		*header = stored;
		return true;
	}
	tag_index copy = add_tag_header(&stored);
	if (copy == NONE)
	{
		file_delete(&file);
		return false;
	}
	vassert(!is_shadowed(get_tag_header(copy)), "!TEST_FLAG(new_header->flags, _tag_header_is_shadowed_bit)");
	*index = copy;
	return true;
}

// The system's reason when the group's folder exists but could not be
// listed (its path in `folder_path`), else 0.
int16_t scan_local_group(const tag_group *group, char *folder_path)
{
	file_reference folder;
	get_tag_group_folder(group, &folder);
	std::vector<file_reference> files;
	file_reference found;
	find_files_start(0, &folder);
	while (find_files_next(&found)) files.push_back(found);
	int16_t failure = find_files_listing_failure();
	if (failure) reference_path(&folder, folder_path);
	// Name order keeps header slots (and so which of two equal ids wins) the
	// same whatever order the system lists the folder in.
	std::sort(files.begin(), files.end(),
		[](const file_reference &a, const file_reference &b)
		{
			int order = compare_strings_ignoring_case(a.path_name, b.path_name);
			return order ? order < 0 : std::strcmp(a.path_name, b.path_name) < 0;
		});

	for (file_reference &file : files)
	{
		char name[MAXIMUM_FILENAME_LENGTH + 1];
		file_reference_get_name(&file, FILE_NAME_PARTS, name);
		if (std::strcmp(name, "vssver.scc") == 0 || is_saving_file_name(name)) continue;
		tag_header header;
		char reason[TEMPORARY_TEXT_SIZE];
		bool unreadable = false;
		if (!read_local_tag_file(&file, group, &header, reason, &unreadable))
		{
			char path[MAXIMUM_FILENAME_LENGTH + 1];
			reference_path(&file, path);
			log_skipped_file(
				&file, "the local tag file '%s' %s: %s", path, unreadable ? "couldn't be read" : "is damaged", reason);
			// A build must not go on as if the tag did not exist.
			if (unreadable) tag_file_globals.unreadable_local_tags.push_back({group->group_tag, path, name, reason});
			continue;
		}
		if (tag_group_has_flag(group, _tag_group_unique_subgroup_tags_bit))
			header.subgroup_tag = make_unique_subgroup_tag(group->group_tag, header.subgroup_tag);
		add_tag_header(&header);
	}
	return failure;
}

void exit_exclusive_mode_at_exit(void)
{
	if (tag_file_globals.exclusive_mode_file) exit_exclusive_mode();
}

bool is_older_saving_file_name(const char *name)
{
	return std::strncmp(name, OLDER_SAVING_FILE_PREFIX, std::strlen(OLDER_SAVING_FILE_PREFIX)) == 0;
}

// Removes the files of the folder that saves left behind; with `older` also
// those of the earlier naming.
void remove_saving_files(const file_reference *folder, bool older)
{
	std::vector<file_reference> files;
	file_reference found;
	find_files_start(0, folder);
	while (find_files_next(&found)) files.push_back(found);
	for (file_reference &file : files)
	{
		char name[MAXIMUM_FILENAME_LENGTH + 1];
		file_reference_get_name(&file, FILE_NAME_PARTS, name);
		if (!is_saving_file_name(name) && !(older && is_older_saving_file_name(name))) continue;
		char path[MAXIMUM_FILENAME_LENGTH + 1];
		reference_path(&file, path);
		// The file it was to replace is as it was before that save began.
		if (file_delete(&file))
			log_message(nullptr, -1, "removed '%s', left behind by a save that did not finish", path);
		else
			log_message(nullptr, -1, "couldn't remove '%s', left behind by a save that did not finish: %s", path,
				last_file_failure_text());
	}
}

void application_folder(file_reference *folder, int16_t string_index)
{
	file_reference_initialize(folder, _file_reference_application_relative);
	if (string_index != NONE) file_reference_add_directory(folder, get_tag_file_string(string_index));
}
}

void remove_interrupted_saves(void)
{
	file_reference folder;
	application_folder(&folder, int16_t(NONE));
	remove_saving_files(&folder, true);
	application_folder(&folder, _tag_file_string_local);
	remove_saving_files(&folder, true);
	application_folder(&folder, _tag_file_string_plugins);
	remove_saving_files(&folder, false);
	application_folder(&folder, _tag_file_string_tags);
	remove_saving_files(&folder, false);
	for (const tag_group *group = get_next_tag_group(nullptr); group; group = get_next_tag_group(group))
	{
		get_tag_group_folder(group, &folder);
		remove_saving_files(&folder, false);
	}
}

// The held-open local file -------------------------------------------------

bool single_file_open(tag_index index)
{
	tag_header *header = get_tag_header(index);
	vassert(header->owner_index == NONE, "header->owner_index==NONE");
	if (tag_file_globals.single_file_tag_index == index) return true;
	single_file_close();

	// Read only, shared with other readers: a map the user may only read
	// opens, and a second reader never stands in the way. Writers replace the
	// file whole instead of writing into it.
	get_local_tag_file(header, &tag_file_globals.single_file);
	if (!file_open(&tag_file_globals.single_file, READ_PERMISSION))
	{
		char path[MAXIMUM_FILENAME_LENGTH + 1];
		report_error_here(_error_file_system_open, "couldn't open local tag file '%s': %s.",
			reference_path(&tag_file_globals.single_file, path), last_file_failure_text());
		return false;
	}
	tag_file_globals.single_file_tag_index = index;
	return true;
}

void single_file_close(void)
{
	if (tag_file_globals.single_file_tag_index == NONE) return;
	file_close(&tag_file_globals.single_file);
	tag_file_globals.single_file_tag_index = NONE;
}

int32_t single_file_get_size(void)
{
	vassert(tag_file_globals.single_file_tag_index != NONE, "single_file_tag_index!=NONE");
	return file_get_eof(&tag_file_globals.single_file) - int32_t(sizeof(tag_header));
}

bool single_file_read(int32_t offset, int32_t count, void *buffer)
{
	vassert(tag_file_globals.single_file_tag_index != NONE, "single_file_tag_index!=NONE");
	if (file_read_from_position(&tag_file_globals.single_file, offset, count, buffer)) return true;
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	report_error_here(_error_file_system_read, "couldn't read #%d bytes from offset #%d in local tag '%s': %s", count,
		offset, reference_path(&tag_file_globals.single_file, path), last_file_failure_text());
	return false;
}

// Folders and the scan -----------------------------------------------------

void create_tag_folders(void)
{
	const int16_t folders[] = {_tag_file_string_local, _tag_file_string_plugins, _tag_file_string_tags};
	for (int16_t string_index : folders)
	{
		file_reference folder;
		file_reference_initialize(&folder, _file_reference_application_relative);
		file_reference_add_directory(&folder, get_tag_file_string(string_index));
		if (create_folder_when_missing(&folder)) continue;
		char path[MAXIMUM_FILENAME_LENGTH + 1];
		report_error_here(
			_error_file_system_create, "couldn't create tags folder '%s'.", reference_path(&folder, path));
	}
}

void scan_local_tags(void)
{
	tag_file_globals.unreadable_local_tags.clear();
	// A folder that cannot be listed would leave all its tags silently missing,
	// and a map that needs one refused with no word of why. When descriptors
	// run out every folder fails alike: the first one is told, with a count.
	int16_t first_failure = _platform_error_none, failed_folders = 0;
	char first_folder[MAXIMUM_FILENAME_LENGTH + 1] = "";
	const char *first_group = "";
	for (const tag_group *group = get_next_tag_group(nullptr); group; group = get_next_tag_group(group))
	{
		if (tag_file_globals.restricted && !is_restricted_mode_group(group->group_tag)) continue;
		char folder[MAXIMUM_FILENAME_LENGTH + 1];
		int16_t failure = scan_local_group(group, folder);
		if (!failure) continue;
		if (!failed_folders++)
		{
			first_failure = failure;
			first_group = group->name;
			std::strcpy(first_folder, folder);
		}
	}
	if (failed_folders)
		report_error_here(_error_file_system_open, "couldn't list the local %s tags in '%s' (%d folder(s) in all): %s",
			first_group, first_folder, int(failed_folders), platform_error_text(first_failure));
}

bool local_tags_complete_for_archive(const char *archive)
{
	for (const unreadable_local_tag &missing : tag_file_globals.unreadable_local_tags)
	{
		// A tag of that name written since then is in the store after all.
		char name[MAXIMUM_TAG_NAME_LENGTH + 1];
		copy_tag_name(name, missing.file_name.c_str());
		sanitize_tag_name(name);
		if (find_tag_by_name(missing.group_tag, name, true) != NONE) continue;
		report_error_here(_error_file_system_read,
			"couldn't build %s: the local tag '%s' couldn't be read when the tags were opened: %s; the new "
			"archive would lack it, so the old one is kept",
			archive, missing.path.c_str(), missing.reason.c_str());
		return false;
	}
	return true;
}

// Ids from names -----------------------------------------------------------

tag subgroup_tag_from_name(const char *name)
{
	char text[MAXIMUM_TAG_NAME_LENGTH + 1] = {};
	std::strncpy(text, name, MAXIMUM_TAG_NAME_LENGTH);
	for (char &character : text) character = char(std::tolower(uint8_t(character)));

	char id[4] = {' ', ' ', ' ', ' '};
	int position = 0;
	bool first_word = true;
	const char *delimiters = " \t\n()[]{}?!:;-";
	for (const char *word = text; *word && position < 4;)
	{
		size_t skipped = std::strspn(word, delimiters);
		word += skipped;
		size_t length = std::strcspn(word, delimiters);
		if (!length) break;
		size_t copied = std::min<size_t>(length, size_t(4 - position));
		std::memcpy(id + position, word, copied);
		position = first_word ? 2 : position + 1;
		first_word = false;
		word += length;
	}
	return (uint32_t(uint8_t(id[0])) << 24) | (uint32_t(uint8_t(id[1])) << 16) | (uint32_t(uint8_t(id[2])) << 8) |
		uint32_t(uint8_t(id[3]));
}

// Creating, writing, changing, deleting ------------------------------------

namespace
{
// The unshadowed local tags of the group with that name (ignoring case), in slot order.
std::vector<tag_index> local_tags_named(tag group_tag, const char *name)
{
	std::vector<tag_index> found;
	for (int32_t slot = 0; slot < get_tag_header_slot_extent(); ++slot)
	{
		tag_header *header = get_tag_header_at_slot(slot);
		if (!header || header->group_tag != group_tag || header->owner_index != NONE || is_shadowed(header)) continue;
		if (compare_strings_ignoring_case(header->name, name) == 0) found.push_back(get_tag_index_at_slot(slot));
	}
	return found;
}
}

tag_index tag_file_create(tag group_tag, const char *name, int16_t version)
{
	vassert(tag_file_globals.open, "tag_file_globals.open");
	const tag_group *group = get_tag_group(group_tag);
	vassert(group, "group");
	if (!name[0]) return NONE;
	char tag_name[MAXIMUM_TAG_NAME_LENGTH + 1] = {};
	std::strncpy(tag_name, name, MAXIMUM_TAG_NAME_LENGTH);
	sanitize_tag_name(tag_name);
	// A name made only of blanks and dots has nothing left to name a file.
	if (!tag_name[0]) return NONE;

	tag subgroup_tag;
	tag_index same_name = find_tag_by_name(group_tag, tag_name, false);
	if (same_name != NONE)
		subgroup_tag = get_tag_header(same_name)->subgroup_tag;
	else
		subgroup_tag = make_unique_subgroup_tag(group_tag, subgroup_tag_from_name(tag_name));

	file_reference folder;
	if (!make_tag_group_folder(group, &folder)) return NONE;
	// The new empty tag takes the place of the last local tag of that name,
	// whose file stays as it was until the new one is complete.
	std::vector<tag_index> replaced = local_tags_named(group_tag, tag_name);
	file_reference file = folder;
	file_reference_set_name(&file, replaced.empty() ? tag_name : get_tag_header(replaced.back())->name);

	tag_header header = {};
	std::memcpy(header.name, tag_name, sizeof(header.name));
	header.group_tag = group_tag;
	header.subgroup_tag = subgroup_tag;
	header.version = version;
	header.owner_index = int8_t(NONE);
	header.foundation_file_index = int8_t(group->default_foundation_file_index);
	header.type = _tag_file_type_local;
	header.signature = TAG_HEADER_SIGNATURE;
	header.offset = sizeof(tag_header);
	int16_t failure;
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	if (!write_local_tag_file(&file, &header, nullptr, 0, &failure))
	{
		report_error_here(_error_file_system_create, "couldn't create local tag file '%s': %s",
			reference_path(&file, path), platform_error_text(failure));
		return NONE;
	}

	if (!replaced.empty())
	{
		remove_tag_header(replaced.back());
		replaced.pop_back();
		// A name that changes only in case: the file takes the new spelling.
		if (std::strcmp(file.path_name + std::strlen(folder.path_name) + 1, tag_name) != 0 &&
			!file_rename(&file, tag_name))
			copy_tag_name(header.name, file.path_name + std::strlen(folder.path_name) + 1);
	}
	// Others of the name (differing only in case) go.
	for (tag_index other : replaced) delete_local_tag(other);

	tag_index index = add_tag_header(&header);
	// No half-made tag stays behind.
	if (index == NONE) file_delete(&file);
	return index;
}

bool tag_file_write(tag_index *index, int32_t offset, int32_t count, const void *data)
{
	tag_header *header = get_tag_header(*index);
	if (is_shadowed(header)) return false;
	int64_t position = int64_t(sizeof(tag_header)) + offset;
	int64_t end = int64_t(offset) + count;
	char what[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(what, "write #%d bytes to offset #%d in", count, int32_t(std::min<int64_t>(position, INT32_MAX)));
	if (offset < 0 || count < 0 || end > MAXIMUM_TAG_SIZE)
	{
		report_error_here(_error_file_system_write, "couldn't %s local tag '%s'", what, header->name);
		return false;
	}
	// The tag is written anew with the bytes in it. A write never shortens a tag.
	int32_t size = int32_t(std::max<int64_t>(header->size, end));
	uint8_t *contents = read_whole_tag(*index, size);
	if (!contents) return false;
	if (count) std::memcpy(contents + offset, data, size_t(count));
	tag_header fields = *header;
	bool written = put_whole_tag(index, &fields, contents, size, what);
	dispose_checked_pointer_here(contents);
	return written;
}

bool tag_file_write_byte_swapped(
	tag_index *index, int32_t offset, int32_t record_size, int32_t record_count, void *records, const bs_data *codes)
{
	if (codes) byte_swap_data("tag_file_write_byte_swapped", records, record_size, record_count, codes);
	bool written = tag_file_write(index, offset, int32_t(int64_t(record_size) * record_count), records);
	if (codes) byte_swap_data("tag_file_write_byte_swapped", records, record_size, record_count, codes);
	return written;
}

bool tag_file_replace_data(tag_index *index, int16_t version, int32_t size, const void *data)
{
	tag_header *header = get_tag_header(*index);
	if (is_shadowed(header)) return false;
	if (size < 0 || int64_t(size) > MAXIMUM_TAG_SIZE)
	{
		report_error_here(_error_file_system_write, "couldn't write #%d bytes to local tag '%s'", size, header->name);
		return false;
	}
	tag_header fields = *header;
	fields.version = version;
	return put_whole_tag(index, &fields, data, size, "replace");
}

bool tag_file_delete(tag_index index)
{
	tag_header *header = get_tag_header(index);
	if (is_shadowed(header)) return false;
	if (header->owner_index != NONE)
	{
		report_error_here(_error_warning, "can't delete '%s' because it is not a local tag.", header->name);
		return false;
	}
	delete_local_tag(index);
	return true;
}

bool tag_file_set_info(tag_index *index, tag_file_info *info)
{
	if (is_shadowed(get_tag_header(*index))) return false;
	vassert(get_tag_header(*index)->group_tag == info->group_tag, "header->group_tag==info->group_tag");
	// A name another tag of the group has (in any case) is refused before anything changes.
	info->name[MAXIMUM_TAG_NAME_LENGTH] = 0;
	sanitize_tag_name(info->name);
	bool renamed = std::strcmp(info->name, get_tag_header(*index)->name) != 0;
	if (renamed && (!info->name[0] || find_tag_by_name(info->group_tag, info->name, false) != NONE)) return false;

	tag_header fields = *get_tag_header(*index);
	fields.user_value = uint32_t(info->user_value);
	fields.version = info->version;
	fields.foundation_file_index = int8_t(info->foundation_file_index);
	// The header is part of the file: the file is written anew around it
	// (for a tag of an archive, as its local copy).
	bool fields_change = fields.user_value != get_tag_header(*index)->user_value ||
		fields.version != get_tag_header(*index)->version ||
		fields.foundation_file_index != get_tag_header(*index)->foundation_file_index;
	if (fields_change || get_tag_header(*index)->owner_index != NONE)
	{
		uint8_t *data = read_whole_tag(*index, fields.size);
		if (!data) return false;
		bool written = put_whole_tag(index, &fields, data, fields.size, "change the header of");
		dispose_checked_pointer_here(data);
		if (!written) return false;
	}
	tag_header *header = get_tag_header(*index);
	vassert(header->owner_index == NONE, "header->owner_index==NONE");
	if (!renamed) return true;
	single_file_close();
	file_reference file;
	get_local_tag_file(header, &file);
	if (!file_rename(&file, info->name)) return false;
	std::memset(header->name, 0, sizeof(header->name));
	std::strcpy(header->name, info->name);
	return true;
}

bool tag_file_set_user_value(tag_index *index, int32_t user_value)
{
	tag_file_info info;
	if (!tag_file_get_info(*index, &info)) return false;
	info.user_value = user_value;
	return tag_file_set_info(index, &info);
}

bool tag_file_set_version(tag_index *index, int16_t version)
{
	tag_file_info info;
	if (!tag_file_get_info(*index, &info)) return false;
	info.version = version;
	return tag_file_set_info(index, &info);
}

bool tag_file_set_foundation_file_index(tag_index *index, int16_t foundation_file_index)
{
	tag_file_info info;
	if (!tag_file_get_info(*index, &info)) return false;
	info.foundation_file_index = foundation_file_index;
	return tag_file_set_info(index, &info);
}

bool tag_file_rename(tag_index *index, const char *name)
{
	tag_file_info info;
	if (!tag_file_get_info(*index, &info)) return false;
	std::memset(info.name, 0, sizeof(info.name));
	std::strncpy(info.name, name, MAXIMUM_TAG_NAME_LENGTH);
	return tag_file_set_info(index, &info);
}

// Exclusive mode -----------------------------------------------------------

bool enter_exclusive_mode(void)
{
	vassert(!tag_file_globals.exclusive_mode_file, "!exclusive_mode_file");
	auto *file = static_cast<file_reference *>(new_checked_pointer_here(sizeof(file_reference)));
	if (!file) report_error_here(_error_out_of_memory, "couldn't allocate the exclusive mode file");
	// The lock comes before the store is first opened: "local" may not be there yet.
	file_reference_initialize(file, _file_reference_application_relative);
	file_reference_add_directory(file, get_tag_file_string(_tag_file_string_local));
	create_folder_when_missing(file);
	file_reference_set_name(file, EXCLUSIVE_MODE_FILE_NAME);

	if (!tag_file_globals.exclusive_mode_exit_registered)
	{
		register_exit_procedure_here(exit_exclusive_mode_at_exit);
		tag_file_globals.exclusive_mode_exit_registered = true;
	}
	// Held shared with nobody; a file left by a crashed run is simply taken.
	if (file_hold_lock(file))
	{
		tag_file_globals.exclusive_mode_file = file;
		tag_file_globals.exclusive_mode_error = _platform_error_none;
		return true;
	}
	tag_file_globals.exclusive_mode_error = file_get_last_system_error();
	dispose_checked_pointer_here(file);
	return false;
}

bool exclusive_mode_is_held(void)
{
	return tag_file_globals.exclusive_mode_file != nullptr;
}

bool exclusive_mode_held_elsewhere(void)
{
	return tag_file_globals.exclusive_mode_error == _platform_error_sharing_violation;
}

const char *get_exclusive_mode_failure_text(void)
{
	return platform_error_text(tag_file_globals.exclusive_mode_error);
}

void exit_exclusive_mode(void)
{
	vassert(tag_file_globals.exclusive_mode_file, "exclusive_mode_file");
	file_reference *file = tag_file_globals.exclusive_mode_file;
	// Removed while still held: no other copy can have taken it in between.
	file_release_lock(file);
	dispose_checked_pointer_here(file);
	tag_file_globals.exclusive_mode_file = nullptr;
}
