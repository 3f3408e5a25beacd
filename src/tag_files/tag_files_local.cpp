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
#include "tag_files/tag_files.h"
#include "tag_files/tag_files_private.h"

namespace
{
constexpr uint32_t flag(int bit)
{
	return uint32_t(1) << bit;
}

constexpr uint32_t READ_PERMISSION = flag(_permission_read_bit);
constexpr uint32_t HOLD_PERMISSIONS =
	flag(_permission_read_bit) | flag(_permission_write_bit) | flag(_permission_append_bit);
constexpr uint32_t FILE_NAME_PARTS = flag(_name_filename_bit) | flag(_name_extension_bit);
constexpr uint8_t SHADOWED_FLAG = uint8_t(1) << _tag_header_is_shadowed_bit;
const char *const EXCLUSIVE_MODE_FILE_NAME = "vorn2";

// Only these groups' local tags are taken in restricted mode (the list ends
// with NONE).
const tag restricted_mode_groups[] = {four_cc("obpc"), four_cc("form"), four_cc("stli"), four_cc("pref"),
	four_cc("reco"), four_cc("save"), tag(NONE)};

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

bool write_tag_header(const tag_header *header)
{
	tag_header stored = *header;
	byte_swap_data("tag_header", &stored, sizeof(stored), 1, tag_header_bs_data);
	return single_file_write(0, sizeof(stored), &stored);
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

// The acceptance rule for one file of a group folder; fills the header.
bool read_local_tag_file(file_reference *file, const tag_group *group, tag_header *header)
{
	if (!file_open(file, READ_PERMISSION)) return false;
	int32_t length = file_get_eof(file);
	bool good = length >= int32_t(sizeof(tag_header)) && file_read_from_position(file, 0, sizeof(*header), header);
	file_close(file);
	if (!good) return false;

	byte_swap_data("tag_header", header, sizeof(*header), 1, tag_header_bs_data);
	char whole[MAXIMUM_FILENAME_LENGTH + 1];
	file_reference_get_name(file, FILE_NAME_PARTS, whole);
	copy_tag_name(header->name, whole);
	header->size = length - int32_t(sizeof(tag_header));
	return !sanitize_tag_name(header->name) && header->name[0] && header->offset == int32_t(sizeof(tag_header)) &&
		header->owner_index == NONE &&
		(header->foundation_file_index == NONE ||
			(header->foundation_file_index >= 0 && header->foundation_file_index < NUMBER_OF_FOUNDATION_FILES)) &&
		header->type == _tag_file_type_local && header->group_tag == group->group_tag &&
		header->signature == TAG_HEADER_SIGNATURE;
}

bool copy_tag_to_local(tag_index *index)
{
	tag_header *header = get_tag_header(*index);
	if (header->owner_index == NONE) return true;
	vassert(header->type != _tag_file_type_local, "header->type!=_tag_file_type_local");

	if (find_tag_by_name(header->group_tag, header->name, true) != NONE)
	{
		report_error_here(_error_warning,
			"can't copy monolithic tag '%s' to local folder because a local tag already has the same name.",
			header->name);
		return false;
	}
	tag_header old = *header;
	auto *data = static_cast<uint8_t *>(new_checked_pointer_here(old.size + 1));
	if (!data) report_error_here(_error_out_of_memory, "couldn't allocate #%d bytes to '%s' to local folder.", old.size,
		old.name);

	bool copied = false;
	if (tag_file_read(*index, 0, old.size, data))
	{
		tag_index new_index = tag_file_create(old.group_tag, old.name, old.version);
		if (new_index != NONE)
		{
			tag_header *new_header = get_tag_header(new_index);
			vassert(new_header->owner_index == NONE, "new_header->owner_index==NONE");
			vassert(new_header->type == _tag_file_type_local, "new_header->type==_tag_file_type_local");
			vassert(new_header->group_tag == old.group_tag, "new_header->group_tag==header->group_tag");
			vassert(!compare_strings_ignoring_case(new_header->name, old.name),
				"!strcasecmp(new_header->name, header->name)");
			vassert(!is_shadowed(new_header), "!TEST_FLAG(new_header->flags, _tag_header_is_shadowed_bit)");

			tag_file_info info;
			tag_file_get_info(new_index, &info);
			info.foundation_file_index = old.foundation_file_index;
			info.user_value = int32_t(old.user_value);
			info.version = old.version;
			copied = tag_file_set_info(&new_index, &info) && tag_file_write(&new_index, 0, old.size, data);
			// A half-made copy would hide the archive's tag: take it away again.
			if (copied)
				*index = new_index;
			else
				delete_local_tag(new_index);
		}
	}
	dispose_checked_pointer_here(data);
	return copied;
}

void scan_local_group(const tag_group *group)
{
	file_reference folder;
	get_tag_group_folder(group, &folder);
	std::vector<file_reference> files;
	file_reference found;
	find_files_start(0, &folder);
	while (find_files_next(&found)) files.push_back(found);
	// Name order keeps header slots (and so which of two equal ids wins) the
	// same whatever order the system lists the folder in.
	std::sort(files.begin(), files.end(), [](const file_reference &a, const file_reference &b) {
		int order = compare_strings_ignoring_case(a.path_name, b.path_name);
		return order ? order < 0 : std::strcmp(a.path_name, b.path_name) < 0;
	});

	for (file_reference &file : files)
	{
		char name[MAXIMUM_FILENAME_LENGTH + 1];
		file_reference_get_name(&file, FILE_NAME_PARTS, name);
		if (std::strcmp(name, "vssver.scc") == 0) continue;
		tag_header header;
		if (!read_local_tag_file(&file, group, &header)) continue;
		if (tag_group_has_flag(group, _tag_group_unique_subgroup_tags_bit))
			header.subgroup_tag = make_unique_subgroup_tag(group->group_tag, header.subgroup_tag);
		add_tag_header(&header);
	}
}

void exit_exclusive_mode_at_exit(void)
{
	if (tag_file_globals.exclusive_mode_file) exit_exclusive_mode();
}
}

// The held-open local file -------------------------------------------------

bool single_file_open(tag_index index)
{
	tag_header *header = get_tag_header(index);
	vassert(header->owner_index == NONE, "header->owner_index==NONE");
	if (tag_file_globals.single_file_tag_index == index) return true;
	single_file_close();

	get_local_tag_file(header, &tag_file_globals.single_file);
	if (!file_open(&tag_file_globals.single_file, HOLD_PERMISSIONS))
	{
		char path[MAXIMUM_FILENAME_LENGTH + 1];
		report_error_here(_error_file_system_open, "couldn't open local tag file '%s'.",
			reference_path(&tag_file_globals.single_file, path));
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
	report_error_here(_error_file_system_read, "couldn't read #%d bytes from offset #%d in local tag '%s'", count,
		offset, reference_path(&tag_file_globals.single_file, path));
	return false;
}

bool single_file_write(int32_t offset, int32_t count, const void *buffer)
{
	vassert(tag_file_globals.single_file_tag_index != NONE, "single_file_tag_index!=NONE");
	if (file_write_to_position(&tag_file_globals.single_file, offset, count, buffer)) return true;
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	report_error_here(_error_file_system_write, "couldn't write #%d bytes to offset #%d in local tag '%s'", count,
		offset, reference_path(&tag_file_globals.single_file, path));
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
		report_error_here(_error_file_system_create, "couldn't create tags folder '%s'.", reference_path(&folder, path));
	}
}

void scan_local_tags(void)
{
	for (const tag_group *group = get_next_tag_group(nullptr); group; group = get_next_tag_group(group))
		if (!tag_file_globals.restricted || is_restricted_mode_group(group->group_tag)) scan_local_group(group);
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
	{
		subgroup_tag = get_tag_header(same_name)->subgroup_tag;
		for (tag_index local; (local = find_tag_by_name(group_tag, tag_name, true)) != NONE;) delete_local_tag(local);
	}
	else
	{
		subgroup_tag = make_unique_subgroup_tag(group_tag, subgroup_tag_from_name(tag_name));
	}

	file_reference folder;
	get_tag_group_folder(group, &folder);
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	if (!tag_group_has_flag(group, _tag_group_outside_local_folder_bit))
	{
		file_reference local;
		file_reference_initialize(&local, _file_reference_application_relative);
		file_reference_add_directory(&local, get_tag_file_string(_tag_file_string_local));
		create_folder_when_missing(&local);
	}
	if (!create_folder_when_missing(&folder))
	{
		report_error_here(_error_file_system_create, "couldn't create tag subfolder '%s'", reference_path(&folder, path));
		return NONE;
	}
	file_reference file = folder;
	file_reference_set_name(&file, tag_name);
	if (!file_create(&file))
	{
		report_error_here(_error_file_system_create, "couldn't create local tag file '%s'", reference_path(&file, path));
		return NONE;
	}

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
	tag_index index = add_tag_header(&header);
	if (index != NONE && single_file_open(index) && write_tag_header(get_tag_header(index))) return index;

	// No half-made tag stays behind: neither its header nor its file.
	if (index != NONE) remove_tag_header(index);
	file_delete(&file);
	return NONE;
}

bool tag_file_write(tag_index *index, int32_t offset, int32_t count, const void *data)
{
	if (is_shadowed(get_tag_header(*index))) return false;
	if (!copy_tag_to_local(index)) return false;
	tag_header *header = get_tag_header(*index);
	vassert(header->owner_index == NONE, "header->owner_index==NONE");
	if (!single_file_open(*index)) return false;

	int64_t position = int64_t(sizeof(tag_header)) + offset;
	if (offset < 0 || count < 0 || position + count > INT32_MAX)
	{
		char path[MAXIMUM_FILENAME_LENGTH + 1];
		report_error_here(_error_file_system_write, "couldn't write #%d bytes to offset #%d in local tag '%s'", count,
			int32_t(std::min<int64_t>(position, INT32_MAX)), reference_path(&tag_file_globals.single_file, path));
		return false;
	}
	if (!single_file_write(int32_t(position), count, data)) return false;
	header->size = single_file_get_size();
	return true;
}

bool tag_file_write_byte_swapped(tag_index *index, int32_t offset, int32_t record_size, int32_t record_count,
	void *records, const bs_data *codes)
{
	if (codes) byte_swap_data("tag_file_write_byte_swapped", records, record_size, record_count, codes);
	bool written = tag_file_write(index, offset, int32_t(int64_t(record_size) * record_count), records);
	if (codes) byte_swap_data("tag_file_write_byte_swapped", records, record_size, record_count, codes);
	return written;
}

namespace
{
// Where a tag's new contents are written before they replace it: beside its
// group's folder, under a name the local scan never reads.
void get_tag_replacement_file(const tag_header *header, file_reference *file)
{
	const tag_group *group = get_tag_group(header->group_tag);
	file_reference_initialize(file, _file_reference_application_relative);
	if (!tag_group_has_flag(group, _tag_group_outside_local_folder_bit))
		file_reference_add_directory(file, get_tag_file_string(_tag_file_string_local));
	char name[MAXIMUM_FILENAME_LENGTH + 1];
	bounded_sprintf(name, "~saving %s.%s", group->name, header->name);
	file_reference_set_name(file, name);
}

bool write_replacement_file(file_reference *file, const tag_header *header, int32_t size, const void *data)
{
	tag_header stored = *header;
	byte_swap_data("tag_header", &stored, sizeof(stored), 1, tag_header_bs_data);
	if (!file_create(file)) return false;
	if (!file_open(file, HOLD_PERMISSIONS)) return false;
	bool written = file_write_to_position(file, 0, sizeof(stored), &stored) &&
		(!size || file_write_to_position(file, sizeof(stored), size, data));
	return file_close(file) && written;
}
}

bool tag_file_replace_data(tag_index *index, int16_t version, int32_t size, const void *data)
{
	if (is_shadowed(get_tag_header(*index))) return false;
	if (size < 0 || int64_t(size) > MAXIMUM_TAG_SIZE)
	{
		report_error_here(_error_file_system_write, "couldn't write #%d bytes to local tag '%s'", size,
			get_tag_header(*index)->name);
		return false;
	}
	if (!copy_tag_to_local(index)) return false;
	tag_header *header = get_tag_header(*index);
	vassert(header->owner_index == NONE, "header->owner_index==NONE");

	tag_header replacement = *header;
	replacement.version = version;
	replacement.size = size;
	file_reference file, target;
	get_tag_replacement_file(header, &file);
	get_local_tag_file(header, &target);
	bool replaced = write_replacement_file(&file, &replacement, size, data);
	if (replaced)
	{
		// The held handle would keep the old file's bytes in view.
		single_file_close();
		replaced = file_replace(&file, &target);
	}
	if (!replaced)
	{
		file_close(&file);
		file_delete(&file);
		char path[MAXIMUM_FILENAME_LENGTH + 1];
		report_error_here(_error_file_system_write, "couldn't replace local tag file '%s'", reference_path(&target, path));
		return false;
	}
	header->version = version;
	header->size = size;
	return true;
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
	if (!copy_tag_to_local(index)) return false;
	tag_header *header = get_tag_header(*index);
	vassert(header->owner_index == NONE, "header->owner_index==NONE");
	vassert(header->group_tag == info->group_tag, "header->group_tag==info->group_tag");

	info->name[MAXIMUM_TAG_NAME_LENGTH] = 0;
	sanitize_tag_name(info->name);
	if (std::strcmp(info->name, header->name) != 0)
	{
		if (!info->name[0] || find_tag_by_name(header->group_tag, info->name, false) != NONE) return false;
		single_file_close();
		file_reference file;
		get_local_tag_file(header, &file);
		if (!file_rename(&file, info->name)) return false;
		std::memset(header->name, 0, sizeof(header->name));
		std::strcpy(header->name, info->name);
	}
	header->user_value = uint32_t(info->user_value);
	header->version = info->version;
	header->foundation_file_index = int8_t(info->foundation_file_index);
	return single_file_open(*index) && write_tag_header(header);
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
	file_reference_initialize(file, _file_reference_application_relative);
	file_reference_add_directory(file, get_tag_file_string(_tag_file_string_local));
	file_reference_set_name(file, EXCLUSIVE_MODE_FILE_NAME);
	tag_file_globals.exclusive_mode_file = file;

	// Replaces a file left by a crashed run; fails while another copy holds it.
	file_create(file);
	if (!tag_file_globals.exclusive_mode_exit_registered)
	{
		register_exit_procedure_here(exit_exclusive_mode_at_exit);
		tag_file_globals.exclusive_mode_exit_registered = true;
	}
	// Opened for writing, the file is shared with nobody.
	return file_open(file, flag(_permission_write_bit));
}

void exit_exclusive_mode(void)
{
	vassert(tag_file_globals.exclusive_mode_file, "exclusive_mode_file");
	file_reference *file = tag_file_globals.exclusive_mode_file;
	bool held = file->handle != nullptr;
	if (held) file_close(file);
	// Another copy's file is left to that copy.
	if (held) file_delete(file);
	dispose_checked_pointer_here(file);
	tag_file_globals.exclusive_mode_file = nullptr;
}
