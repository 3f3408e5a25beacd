/*
 * Builds, checks and splits file references, and keeps the volume names of the locations. A
 * reference is initialised first, then given folders, then a file name; a flag marks that the last
 * component of its path is a file, and renaming, splitting and the disk operations rely on it.
 * Reading a name back asks the system half for the full path and cuts up a local copy, so the
 * reference itself stays whole. The path helpers at the end work on plain strings and are shared
 * by both halves.
 */
#include "tag_files/x_files.h"

#include <cstring>

#include "cseries/text_characters.h"
#include "tag_files/x_files_windows.h"

namespace
{
struct x_files_globals
{
	// Static storage starts zeroed, so an empty string means that no name has been set. Row 0, the
	// application folder, stays empty because both setters refuse it.
	char file_location_volume_names[NUMBER_OF_FILE_REFERENCE_LOCATIONS][MAXIMUM_FILENAME_LENGTH + 1];
};

x_files_globals globals;

constexpr uint32_t flag(int bit)
{
	return uint32_t(1) << bit;
}

constexpr bool valid_flags(uint32_t flags, int count)
{
	// With a count of 1, flag(1) - 1 is 1, so flags 0 and 1 pass and 2 fails. The count must stay
	// below 32 for the shift to be defined.
	return (flags & ~(flag(count) - 1)) == 0;
}

// Paths are walked as the text layer walks text, so a separator or a dot is
// found only where a character begins: the second byte of a double-byte
// character may have the value of "\\".
char *next_character(char *cursor)
{
	return cursor + (character_is_two_bytes(cursor) ? 2 : 1);
}

char *last_separator(char *path)
{
	char *separator = nullptr;
	for (char *cursor = path; *cursor; cursor = next_character(cursor))
		if (*cursor == '\\') separator = cursor;
	return separator;
}

char *last_dot(char *name)
{
	char *dot = nullptr;
	for (char *cursor = name; *cursor; cursor = next_character(cursor))
		if (*cursor == '.') dot = cursor;
	return dot;
}

void check_location(int16_t location)
{
	vassert(location > 0 && location < NUMBER_OF_FILE_REFERENCE_LOCATIONS,
		"location>0 && location<NUMBER_OF_FILE_REFERENCE_LOCATIONS");
}
}

void file_location_set_volume_name(int16_t location, const char *volume_name)
{
	check_location(location);
	char *name = globals.file_location_volume_names[location];
	// A location takes its name once; further components go through file_location_add_volume_name,
	// which in turn needs this call first.
	vassert(std::strlen(name) == 0, "strlen(file_location_volume_names[location])==0");
	vassert(std::strlen(volume_name) <= MAXIMUM_FILENAME_LENGTH, "strlen(volume_name)<=MAXIMUM_FILENAME_LENGTH");
	std::strcpy(name, volume_name);
}

void file_location_add_volume_name(int16_t location, const char *name)
{
	check_location(location);
	char *volume_name = globals.file_location_volume_names[location];
	vassert(std::strlen(volume_name) > 0, "strlen(file_location_volume_names[location])>0");
	path_append(volume_name, name);
}

const char *file_location_get_volume_name(int16_t location)
{
	assertion(location >= 0 && location < NUMBER_OF_FILE_REFERENCE_LOCATIONS);
	return globals.file_location_volume_names[location];
}

void file_reference_verify(const file_reference *info)
{
	vassert(info, "info");
	vassert(info->signature == FILE_REFERENCE_SIGNATURE, "info->signature==FILE_REFERENCE_SIGNATURE");
	vassert(valid_flags(info->flags, NUMBER_OF_REFERENCE_INFO_FLAGS),
		"VALID_FLAGS(info->flags, NUMBER_OF_REFERENCE_INFO_FLAGS)");
	vassert(info->location >= 0 && info->location < NUMBER_OF_FILE_REFERENCE_LOCATIONS,
		"info->location>=0 && info->location<NUMBER_OF_FILE_REFERENCE_LOCATIONS");
}

file_reference *file_reference_initialize(file_reference *info, int16_t location)
{
	// This also nulls the handle without closing it, so info must not hold an open file.
	std::memset(info, 0, sizeof(*info));
	info->signature = FILE_REFERENCE_SIGNATURE;
	info->location = location;
	file_reference_verify(info);
	return info;
}

file_reference *file_reference_copy(file_reference *destination, const file_reference *source)
{
	file_reference_verify(source);
	// The destination keeps its own handle, so two references never end up owning one open file.
	// The handle is read here, so the destination must have been initialised before.
	platform_file *handle = destination->handle;
	std::memcpy(destination, source, sizeof(*destination));
	destination->handle = handle;
	return destination;
}

file_reference *file_reference_add_directory(file_reference *info, const char *directory)
{
	file_reference_verify(info);
	vassert(!(info->flags & flag(_file_reference_has_filename_bit)), "!TEST_FLAG(info->flags, has_filename_bit)");
	path_append(info->path_name, directory);
	return info;
}

file_reference *file_reference_set_name(file_reference *info, const char *name)
{
	file_reference_verify(info);
	// A second name replaces the first: "maps\a.txt" given "b.txt" becomes "maps\b.txt". One
	// component is removed, so a name should hold no separator of its own.
	if (info->flags & flag(_file_reference_has_filename_bit)) path_remove_last(info->path_name);
	path_append(info->path_name, name);
	info->flags |= flag(_file_reference_has_filename_bit);
	return info;
}

int16_t file_reference_get_location(const file_reference *info)
{
	file_reference_verify(info);
	return info->location;
}

// The name buffer needs room for MAXIMUM_FILENAME_LENGTH + 1 characters. For "maps\a.txt" the
// directory is "maps", directory with filename is "maps\a", and all three parts give the whole
// path again.
char *file_reference_get_name(const file_reference *info, uint32_t flags, char *name)
{
	file_reference_verify(info);
	vassert(flags & (flag(_name_directory_bit) | flag(_name_filename_bit) | flag(_name_extension_bit)),
		"flags & (FLAG(_name_directory_bit)|FLAG(_name_filename_bit)|FLAG(_name_extension_bit))");
	vassert(flags != (flag(_name_directory_bit) | flag(_name_extension_bit)),
		"flags!=(FLAG(_name_directory_bit)|FLAG(_name_extension_bit))");

	char path[MAXIMUM_FILENAME_LENGTH + 1];
	name[0] = 0;
	if (!file_reference_full_path(info, path)) return name;

	const char *directory = path;
	char *file_name = nullptr;
	char *extension = nullptr;
	// Without a file name the whole path counts as directory, and the two null pointers make the
	// other parts come out empty.
	if (info->flags & flag(_file_reference_has_filename_bit)) directory = path_split(path, &file_name, &extension);

	if (flags & flag(_name_directory_bit)) std::strcpy(name, directory);
	if ((flags & flag(_name_filename_bit)) && file_name && *file_name) path_append(name, file_name);
	if ((flags & flag(_name_extension_bit)) && extension && *extension)
	{
		// The dot was cut away by the split and returns only between a name and its extension; the
		// extension alone is "txt", not ".txt".
		if (flags & flag(_name_filename_bit)) std::strcat(name, ".");
		std::strcat(name, extension);
	}
	return name;
}

void path_append(char *path, const char *name)
{
	size_t length = std::strlen(path);
	// One character is counted for the separator even when the path is empty and gets none, so a
	// first component may have at most 254 characters.
	vassert(length + 1 + std::strlen(name) <= MAXIMUM_FILENAME_LENGTH,
		"strlen(path)+1+strlen(name)<=MAXIMUM_FILENAME_LENGTH");
	if (length) path[length++] = '\\';
	std::strcpy(path + length, name);
}

void path_remove_last(char *path)
{
	char *separator = last_separator(path);
	if (separator)
		*separator = 0;
	else
		path[0] = 0;
}

const char *path_split(char *path, char **file_name, char **extension)
{
	const char *directory = "";
	char *separator = last_separator(path);
	*file_name = path;
	if (separator)
	{
		*separator = 0;
		directory = path;
		*file_name = separator + 1;
	}
	// The search starts at the file name, so a dot in a folder name is not taken for an extension.
	// "a.b\c.d.txt" gives "a.b", "c.d" and "txt".
	char *dot = last_dot(*file_name);
	if (dot)
	{
		*dot = 0;
		*extension = dot + 1;
	}
	else
	{
		*extension = *file_name + std::strlen(*file_name);
	}
	return directory;
}
