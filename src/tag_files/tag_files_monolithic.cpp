// Archives (monolithic files): the tag-name rule, reading and checking an
// archive's header and tag headers (and its map entry points), and writing an
// archive.
#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstring>
#include <vector>

#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "cseries/text_characters.h"
#include "tag_files/tag_crc.h"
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

bool is_forbidden_name_character(char character)
{
	return character && std::strchr("\\/|\"<>*?:", character);
}

// Characters are read as the text layer reads them: a "|" and the byte after
// it form one markup character. A "|" before a forbidden character stays a
// character of its own (and so becomes "_"): a pair must never carry a path
// separator into a file name. Double-byte characters join this rule when the
// text layer chooses a double-byte character set.
// Names are walked as the text layer walks text (double-byte characters of the
// character set in force, mark-up pairs). A pair whose second byte would be a
// forbidden character is taken apart, so no separator reaches a file name.
int tag_name_character_length(const char *text)
{
	if (character_is_two_bytes(text) && !is_forbidden_name_character(text[1])) return 2;
	return 1;
}

// The archive's file name with its extension, cut to 31 characters.
void get_file_name(const file_reference *reference, char *name)
{
	char whole[MAXIMUM_FILENAME_LENGTH + 1];
	file_reference_get_name(reference, FILE_NAME_PARTS, whole);
	copy_tag_name(name, whole);
}

bool header_is_good(const tag_header *header, int64_t data_offset, int64_t file_size)
{
	char name[MAXIMUM_TAG_NAME_LENGTH + 1];
	if (!std::memchr(header->name, 0, sizeof(header->name))) return false;
	std::memcpy(name, header->name, sizeof(name));
	return !sanitize_tag_name(name) && name[0] && header->signature == TAG_HEADER_SIGNATURE && header->size >= 0 &&
		header->size <= MAXIMUM_TAG_SIZE && header->offset >= data_offset &&
		int64_t(header->offset) + header->size <= file_size;
}

// The verified archives a run remembers; the oldest is forgotten first.
constexpr size_t MAXIMUM_VERIFIED_ARCHIVES = 64;

// Tells what is wrong with an archive the way the caller wants it told.
void archive_problem(const file_reference *file, archive_problem_handling handling, error_code code, const char *format,
	...) __attribute__((format(printf, 4, 5)));
void archive_problem(
	const file_reference *file, archive_problem_handling handling, error_code code, const char *format, ...)
{
	char message[TEMPORARY_TEXT_SIZE];
	va_list arguments;
	va_start(arguments, format);
	bounded_vsprintf(message, BOUNDED_SPRINTF_LIMIT, format, arguments);
	va_end(arguments);
	if (handling == _archive_problems_are_warnings)
		log_skipped_file(file, "%s", message);
	else
		report_error_here(code, "%s", message);
}

// A file changed twice within one tick of the file system's clock can look
// unchanged; only a file left alone for longer than that is remembered as
// checked.
bool has_settled(const platform_file_identity &identity)
{
	constexpr int64_t SETTLED_NANOSECONDS = 2000000000;
	int64_t now =
		std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
			.count();
	return now - identity.change_time > SETTLED_NANOSECONDS && now - identity.modification_time > SETTLED_NANOSECONDS;
}

bool same_identity(const platform_file_identity &a, const platform_file_identity &b)
{
	return a.device == b.device && a.inode == b.inode && a.size == b.size &&
		a.modification_time == b.modification_time && a.change_time == b.change_time;
}

// Whether the data section of the open archive has the CRC its header gives.
// An archive found good before and unchanged since is not read again.
bool archive_data_is_intact(
	file_reference *reference, const tag_file_header *header, const char *path, archive_problem_handling handling)
{
	platform_file_identity identity;
	bool identified = file_get_identity(reference, &identity);
	if (identified)
	{
		for (const verified_archive &verified : tag_file_globals.verified_archives)
			if (verified.checksum == header->checksum && same_identity(verified.identity, identity)) return true;
	}

	int64_t offset, size;
	get_monolithic_file_section(header, 3, &offset, &size);
	int32_t buffer_size = int32_t(std::min<int64_t>(size, MONOLITHIC_COPY_BUFFER_SIZE)) + 1;
	auto *buffer = static_cast<uint8_t *>(new_checked_pointer_here(buffer_size));
	if (!buffer) report_error_here(_error_out_of_memory, "couldn't allocate memory to check '%s'", path);
	uint32_t crc;
	crc32_new(&crc);
	bool read = true;
	for (int64_t done = 0; read && done < size;)
	{
		int32_t chunk = int32_t(std::min<int64_t>(size - done, MONOLITHIC_COPY_BUFFER_SIZE));
		read = file_read_from_position(reference, int32_t(offset + done), chunk, buffer);
		if (read) crc32_checksum_buffer(&crc, buffer, chunk);
		done += chunk;
	}
	dispose_checked_pointer_here(buffer);

	if (!read)
	{
		archive_problem(reference, handling, _error_data_corrupted,
			"couldn't read the data of the monolithic file '%s' (%s)", path, last_file_failure_text());
		return false;
	}
	if (crc != header->checksum)
	{
		// A mismatch is told as a warning: the archive is refused all the same.
		archive_problem(reference, handling, _error_warning,
			"the data of the monolithic file '%s' does not match its checksum (0x%08X, stored 0x%08X)", path,
			unsigned(crc), unsigned(header->checksum));
		return false;
	}
	if (identified && has_settled(identity))
	{
		std::vector<verified_archive> &verified = tag_file_globals.verified_archives;
		if (verified.size() == MAXIMUM_VERIFIED_ARCHIVES) verified.erase(verified.begin());
		verified.push_back({identity, crc});
	}
	return true;
}

bool write_failed(const char *path)
{
	report_error_here(
		_error_file_system_write, "failed to write to new monolithic file '%s': %s", path, last_file_failure_text());
	return false;
}

// Copies the tags' data behind the headers, filling the header block.
bool write_monolithic_data(file_reference *reference, const char *path, const std::vector<tag_index> &tags,
	int16_t type, tag_header *block, uint8_t *buffer, int64_t data_offset, uint32_t *crc, uint32_t *file_flags)
{
	for (size_t i = 0; i < tags.size(); ++i)
	{
		const tag_header *header = get_tag_header(tags[i]);
		if (tag_group_has_flag(get_tag_group(header->group_tag), _tag_group_game_data_bit))
			*file_flags |= flag(_tag_file_has_game_data_bit);
		if (data_offset + header->size > INT32_MAX)
		{
			report_error_here(_error_file_system_write, "new monolithic file '%s' would pass 2 GB", path);
			return false;
		}
		block[i] = *header;
		block[i].type = int8_t(type);
		block[i].offset = int32_t(data_offset);
		vassert(data_offset == file_get_eof(reference), "offset==file_get_eof(monolithic_file_reference)");

		for (int32_t done = 0; done < header->size;)
		{
			int32_t chunk = std::min<int32_t>(MONOLITHIC_COPY_BUFFER_SIZE, header->size - done);
			if (!tag_file_read(tags[i], done, chunk, buffer))
			{
				report_error_here(_error_file_system_read,
					"couldn't read tag '%s' ('%s') for new monolithic file '%s' (%s)", header->name,
					tag_to_string(header->group_tag), path, last_file_failure_text());
				return false;
			}
			crc32_checksum_buffer(crc, buffer, chunk);
			if (!file_write(reference, chunk, buffer)) return write_failed(path);
			done += chunk;
		}
		data_offset += header->size;
	}
	return true;
}
}

// Tag names ----------------------------------------------------------------

void copy_tag_name(char *destination, const char *source)
{
	size_t length = strnlen(source, MAXIMUM_TAG_NAME_LENGTH);
	std::memset(destination, 0, MAXIMUM_TAG_NAME_LENGTH + 1);
	std::memcpy(destination, source, length);
}

bool sanitize_tag_name(char *name)
{
	bool changed = false;
	size_t position = 0;
	size_t kept = 0; // the end of the name without its trailing blanks and dots
	while (name[position])
	{
		int length = tag_name_character_length(name + position);
		if (position + length > MAXIMUM_TAG_NAME_LENGTH)
		{
			name[position] = 0;
			changed = true;
			break;
		}
		if (length == 1 && is_forbidden_name_character(name[position]))
		{
			name[position] = '_';
			changed = true;
		}
		bool blank_or_dot = length == 1 && (name[position] == ' ' || name[position] == '.');
		position += length;
		if (!blank_or_dot) kept = position;
	}
	name[kept] = 0;
	return changed;
}

bool tag_name_is_valid(const char *name)
{
	char copy[MAXIMUM_TAG_NAME_LENGTH + 1];
	if (!std::memchr(name, 0, sizeof(copy))) return false;
	std::strcpy(copy, name);
	return !sanitize_tag_name(copy) && copy[0] && std::strcmp(copy, name) == 0;
}

// Archives -----------------------------------------------------------------

void get_monolithic_file_section(const tag_file_header *header, int16_t section, int64_t *offset, int64_t *size)
{
	int64_t entry_points = int64_t(header->entry_point_count) * int64_t(sizeof(tag_file_entry_point));
	int64_t headers = int64_t(header->tag_count) * int64_t(sizeof(tag_header));
	int64_t data = int64_t(sizeof(tag_file_header)) + entry_points + headers;
	switch (section)
	{
	case 0: *offset = 0, *size = sizeof(tag_file_header); break;
	case 1: *offset = sizeof(tag_file_header), *size = entry_points; break;
	case 2: *offset = int64_t(sizeof(tag_file_header)) + entry_points, *size = headers; break;
	case 3: *offset = data, *size = int64_t(header->size) - data; break;
	default: vhalt("invalid monolithic file section");
	}
}

bool read_archive_header(file_reference *reference, tag_file_header *header, archive_problem_handling handling)
{
	if (!file_open(reference, READ_PERMISSION)) return false;
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	tag_file_reference_path(reference, path);

	bool good = false;
	if (!file_read_from_position(reference, 0, sizeof(*header), header))
	{
		archive_problem(reference, handling, _error_data_corrupted, "the monolithic file '%s' has no header", path);
	}
	else
	{
		byte_swap_data("tag_file_header", header, sizeof(*header), 1, tag_file_header_bs_data);
		header->url[MONOLITHIC_URL_LENGTH] = 0;
		get_file_name(reference, header->name);
		if (sanitize_tag_name(header->name) || !header->name[0])
		{
			archive_problem(
				reference, handling, _error_data_corrupted, "the monolithic file '%s' has a bad name", path);
		}
		else
		{
			int64_t length = file_get_eof(reference);
			int64_t sections = int64_t(sizeof(tag_file_header)) +
				int64_t(header->entry_point_count) * int64_t(sizeof(tag_file_entry_point)) +
				int64_t(header->tag_count) * int64_t(sizeof(tag_header));
			// The entry point count places the later sections, so it is
			// checked like the tag count.
			good = header->tag_count >= 0 && header->tag_count <= MAXIMUM_MONOLITHIC_TAG_COUNT &&
				header->signature == TAG_FILE_HEADER_SIGNATURE &&
				header->size > uint32_t(header->tag_count) * sizeof(tag_header) && length >= 0 &&
				int64_t(header->size) == length && header->entry_point_count >= 0 &&
				header->entry_point_count <= MAXIMUM_TAG_FILE_ENTRY_POINTS && sections <= length;
			if (!good)
				archive_problem(
					reference, handling, _error_data_corrupted, "the monolithic file '%s' had a bad header", path);
		}
	}
	file_close(reference);
	header->header_checksum = 0;
	return good;
}

bool read_monolithic_file_header(file_reference *reference, tag_file_header *header)
{
	return read_archive_header(reference, header, _archive_problems_are_errors);
}

bool read_archive_tags(
	file_reference *reference, const tag_file_header *header, bool check_only, archive_problem_handling handling)
{
	if (get_free_tag_header_count() < header->tag_count) return false;
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	tag_file_reference_path(reference, path);

	int64_t headers_offset, headers_size, data_offset, data_size;
	get_monolithic_file_section(header, 2, &headers_offset, &headers_size);
	get_monolithic_file_section(header, 3, &data_offset, &data_size);
	// One byte at least, so an archive without tags still gets a block.
	auto *headers = static_cast<tag_header *>(new_checked_pointer_here(int32_t(headers_size) + 1));
	if (!headers) report_error_here(_error_out_of_memory, "couldn't allocate memory for the tags of '%s'", path);

	bool good = file_open(reference, READ_PERMISSION) &&
		file_read_from_position(reference, int32_t(headers_offset), int32_t(headers_size), headers);
	if (!good)
	{
		archive_problem(
			reference, handling, _error_data_corrupted, "couldn't read tags from the monolithic file '%s'", path);
	}
	else
	{
		byte_swap_data("tag_header", headers, sizeof(tag_header), header->tag_count, tag_header_bs_data);
		for (int16_t i = 0; i < header->tag_count; ++i)
		{
			if (header_is_good(&headers[i], data_offset, header->size)) continue;
			archive_problem(
				reference, handling, _error_data_corrupted, "found an invalid tag in the monolithic file '%s'", path);
			good = false;
			// A warning tells of the file once.
			if (handling == _archive_problems_are_warnings) break;
		}
		good = good && archive_data_is_intact(reference, header, path, handling);
	}

	if (good && !check_only)
	{
		int16_t file_index = new_tag_file();
		if (file_index == NONE)
		{
			report_error_here(_error_array_full, "there are no more free tag files for '%s'", path);
			good = false;
		}
		else
		{
			tag_file *file = get_tag_file(file_index);
			file->header = *header;
			// The loaded file takes over the open reference.
			std::memcpy(&file->reference, reference, sizeof(file->reference));
			for (int16_t i = 0; i < header->tag_count; ++i)
			{
				sanitize_tag_name(headers[i].name);
				headers[i].owner_index = int8_t(file_index);
				// A tag is of its file's type, whatever the header says.
				headers[i].type = int8_t(header->type);
				add_tag_header(&headers[i]);
			}
		}
	}
	if (!good) file_close(reference);
	dispose_checked_pointer_here(headers);
	return good;
}

bool read_monolithic_file_tags(file_reference *reference, const tag_file_header *header, bool check_only)
{
	return read_archive_tags(reference, header, check_only, _archive_problems_are_errors);
}

bool read_archive_entry_points(
	file_reference *reference, const tag_file_header *header, int16_t plugin_index, archive_problem_handling handling)
{
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	tag_file_reference_path(reference, path);
	int64_t offset, size;
	get_monolithic_file_section(header, 1, &offset, &size);
	auto *entry_points = static_cast<tag_file_entry_point *>(new_checked_pointer_here(int32_t(size) + 1));
	if (!entry_points) report_error_here(_error_out_of_memory, "couldn't allocate memory for the maps of '%s'", path);

	bool opened_here = !reference->handle;
	bool good = (reference->handle || file_open(reference, READ_PERMISSION)) &&
		file_read_from_position(reference, int32_t(offset), int32_t(size), entry_points);
	if (good)
	{
		byte_swap_data("tag_file_entry_point", entry_points, sizeof(tag_file_entry_point), header->entry_point_count,
			tag_file_entry_point_bs_data);
		add_entry_points(entry_points, header->entry_point_count, plugin_index, false);
	}
	else
	{
		archive_problem(reference, handling, _error_data_corrupted,
			"couldn't read entry points from the monolithic file '%s'", path);
	}
	if (opened_here) file_close(reference);
	dispose_checked_pointer_here(entry_points);
	return good;
}

bool read_monolithic_file_entry_points(file_reference *reference, const tag_file_header *header, int16_t plugin_index)
{
	return read_archive_entry_points(reference, header, plugin_index, _archive_problems_are_errors);
}

namespace
{
// The header of a new archive, native order; the data CRC, flags and size
// come from the writing.
void fill_new_archive_header(tag_file_header *header, const file_reference *reference, const char *url, int16_t type,
	int16_t version, int32_t tag_count, int16_t entry_point_count)
{
	std::memset(header, 0, sizeof(*header));
	header->type = type;
	header->version = version;
	header->tag_count = int16_t(tag_count);
	header->entry_point_count = entry_point_count;
	header->signature = TAG_FILE_HEADER_SIGNATURE;
	// The name of the file it becomes, not of the file it is written as.
	get_file_name(reference, header->name);
	sanitize_tag_name(header->name);
	std::strncpy(header->url, url ? url : "", MONOLITHIC_URL_LENGTH);
}

// Byte-swaps the header to its stored form and stores its own CRC in it.
void seal_archive_header(tag_file_header *header)
{
	byte_swap_data("tag_file_header", header, sizeof(*header), 1, tag_file_header_bs_data);
	uint32_t header_crc;
	crc32_new(&header_crc);
	crc32_checksum_buffer(&header_crc, header, sizeof(*header));
	uint8_t *stored = reinterpret_cast<uint8_t *>(header) + offsetof(tag_file_header, header_checksum);
	for (int byte = 0; byte < 4; ++byte) stored[byte] = uint8_t(header_crc >> (24 - 8 * byte));
}
}

bool write_monolithic_file(file_reference *reference, const char *url, int16_t type, int16_t version,
	const tag_index *tag_indexes, int32_t tag_count)
{
	char path[MAXIMUM_FILENAME_LENGTH + 1];
	tag_file_reference_path(reference, path);

	std::vector<tag_index> tags;
	for (int32_t i = 0; i < tag_count; ++i)
	{
		const tag_group *group = get_tag_group(get_tag_header(tag_indexes[i])->group_tag);
		if (!group || !tag_group_has_flag(group, _tag_group_outside_local_folder_bit)) tags.push_back(tag_indexes[i]);
	}
	// Readers refuse more tags than this; so does the writer.
	if (tags.size() > MAXIMUM_MONOLITHIC_TAG_COUNT)
	{
		report_error_here(
			_error_array_full, "too many tags (#%d) for new monolithic file '%s'", int(tags.size()), path);
		return false;
	}
	int32_t headers_size = int32_t(tags.size() * sizeof(tag_header));
	auto *buffer = static_cast<uint8_t *>(new_checked_pointer_here(MONOLITHIC_COPY_BUFFER_SIZE));
	auto *block = static_cast<tag_header *>(new_checked_pointer_here(headers_size + 1));
	if (!buffer || !block)
		report_error_here(_error_out_of_memory, "couldn't allocate memory for new monolithic file '%s'", path);
	std::memset(block, 0, size_t(headers_size));

	// The archive lists its maps; readers take no more than the list holds.
	int32_t map_count;
	tag_file_entry_point *entry_points = make_entry_points(tags.data(), int32_t(tags.size()), &map_count);
	if (map_count > MAXIMUM_TAG_FILE_ENTRY_POINTS)
	{
		log_message(SOURCE_MODULE, __LINE__, "new monolithic file '%s' lists #%d of its #%d maps", path,
			int(MAXIMUM_TAG_FILE_ENTRY_POINTS), int(map_count));
		map_count = MAXIMUM_TAG_FILE_ENTRY_POINTS;
	}
	int16_t entry_point_count = int16_t(map_count);
	int32_t entry_points_size = entry_point_count * int32_t(sizeof(tag_file_entry_point));
	if (entry_points)
		byte_swap_data("tag_file_entry_point", entry_points, sizeof(tag_file_entry_point), entry_point_count,
			tag_file_entry_point_bs_data);

	// The new archive is written whole beside the old one, which it replaces
	// only once it is complete and on the disk.
	file_reference saving;
	int16_t failure;
	bool good = begin_saving_file(reference, &saving, &failure);
	if (!good)
	{
		report_error_here(_error_file_system_write, "couldn't create and open new monolithic file '%s': %s", path,
			platform_error_text(failure));
	}
	else
	{
		tag_file_header header = {};
		good = file_write(&saving, sizeof(header), &header) &&
			(!entry_points_size || file_write(&saving, entry_points_size, entry_points)) &&
			file_write(&saving, headers_size, block);
		if (!good)
			report_error_here(_error_file_system_write,
				"couldn't write default header for new monolithic file '%s': %s", path, last_file_failure_text());
		uint32_t crc;
		uint32_t file_flags = 0;
		crc32_new(&crc);
		int64_t headers_offset = int64_t(sizeof(tag_file_header)) + entry_points_size;
		int64_t data_offset = headers_offset + headers_size;
		good = good && write_monolithic_data(&saving, path, tags, type, block, buffer, data_offset, &crc, &file_flags);
		if (good)
		{
			fill_new_archive_header(&header, reference, url, type, version, int32_t(tags.size()), entry_point_count);
			header.flags = file_flags;
			header.size = uint32_t(file_get_eof(&saving));
			header.checksum = crc;
			seal_archive_header(&header);
			byte_swap_data("tag_header", block, sizeof(tag_header), int32_t(tags.size()), tag_header_bs_data);
			good = file_write_to_position(&saving, 0, sizeof(header), &header) &&
				file_write_to_position(&saving, int32_t(headers_offset), headers_size, block);
			if (!good)
				report_error_here(_error_file_system_write, "couldn't rewrite headers for new monolithic file '%s': %s",
					path, last_file_failure_text());
		}
		bool written = good;
		good = finish_saving_file(&saving, reference, written, &failure);
		if (written && !good)
			report_error_here(_error_file_system_write, "couldn't put new monolithic file '%s' in place: %s", path,
				platform_error_text(failure));
	}
	if (entry_points) dispose_checked_pointer_here(entry_points);
	dispose_checked_pointer_here(block);
	dispose_checked_pointer_here(buffer);
	return good;
}
