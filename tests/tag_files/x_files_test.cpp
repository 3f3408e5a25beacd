/*
 * Checks file references against real files in the working folder: how a path is built from
 * folders, name and extension, and how create, open, read, write, rename, delete, search and
 * volume lookup behave. The helpers build a reference, read its name back and collect the files a
 * search finds. Reference paths separate their parts with backslashes, while the standard library
 * calls that prepare or verify files use forward slashes. Paths on disk are mostly relative and
 * assume that nothing with those names exists beforehand. Failures are read through
 * file_get_last_error, which clears the error as it returns it, so the order of those checks
 * matters.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include <sys/wait.h>
#include <unistd.h>

#include "cseries/memory.h"
#include "cseries/text_characters.h"
#include "engine/errors/error_manager.h"
#include "engine/errors/system_version.h"
#include "platform/platform_files.h"
#include "tag_files/tag_files.h"
#include "tag_files/x_files.h"
#include "tag_files/x_files_windows.h"
#include "test_support.h"

namespace
{
// Turns a bit number into its mask, so bit 2 gives 4. The shift is made on an unsigned 32-bit one,
// so the bit number must lie between 0 and 31.
constexpr uint32_t flag(int bit)
{
	return uint32_t(1) << bit;
}

const uint32_t READ = flag(_permission_read_bit);
const uint32_t WRITE = flag(_permission_write_bit);
const uint32_t APPEND = flag(_permission_append_bit);

// A bare name such as "shared.tag" has an empty parent path, so "." takes its place. Existing
// contents are replaced, which the volume test needs when it writes "mounts" a second time, and
// the stream closes on return, before the engine opens the file.
void write_contents(const std::string &path, const std::string &contents)
{
	std::filesystem::create_directories(std::filesystem::path(path).parent_path().empty()
			? std::filesystem::path(".")
			: std::filesystem::path(path).parent_path());
	std::ofstream stream(path, std::ios::binary | std::ios::trunc);
	stream << contents;
}

// The folders go in before the name, because adding a directory to a reference that already has a
// name halts. A null name leaves a reference to the folder itself.
file_reference reference_to(
	const char *folders, const char *name, int16_t location = _file_reference_application_relative)
{
	file_reference info;
	file_reference_initialize(&info, location);
	// Without this check, empty folders would still run the loop once and add an empty directory.
	if (*folders)
	{
		std::string copy(folders);
		// For "local\\sounds" the first pass adds characters 0 to 4 and moves start to 6. The
		// second finds no backslash, so end becomes the size, 12, and start becomes 13, which ends
		// the loop.
		for (size_t start = 0; start <= copy.size();)
		{
			size_t end = std::min(copy.find('\\', start), copy.size());
			file_reference_add_directory(&info, copy.substr(start, end - start).c_str());
			start = end + 1;
		}
	}
	if (name) file_reference_set_name(&info, name);
	return info;
}

// The result becomes a std::string on return, so callers can keep it after the local buffer is
// gone.
std::string name_of(const file_reference &info, uint32_t flags)
{
	char name[MAXIMUM_FILENAME_LENGTH + 1];
	return file_reference_get_name(&info, flags, name);
}

// A search is not held in an object: start and next share it behind the calls, so only one can run
// at a time. The set makes the order in which files turn up irrelevant.
std::set<std::string> found_files(uint32_t flags, const file_reference &folder)
{
	std::set<std::string> found;
	find_files_start(flags, &folder);
	file_reference info;
	while (find_files_next(&info)) found.insert(info.path_name);
	return found;
}
}

TEST(FileReferences, NamesFromTheirParts)
{
	// Flag 1 asks for the folders, 2 for the name and 4 for the extension, so 6 gives name and
	// extension and 7 the whole path. The extension begins after the last dot of the name:
	// "x.tar.gz" splits into "x.tar" and "gz". The dot in the folder "old.ones" starts no
	// extension.
	struct
	{
		const char *folders, *name;
		uint32_t flags;
		const char *expected;
	} cases[] = {
		{"local\\sounds", "abc", 6, "abc"},
		{"local\\sounds", "abc", 7, "local\\sounds\\abc"},
		{"local\\sounds", "abc", 1, "local\\sounds"},
		{"local\\sounds", "abc", 4, ""},
		{"local", "x.tar.gz", 6, "x.tar.gz"},
		{"local", "x.tar.gz", 4, "gz"},
		{"local", "x.tar.gz", 2, "x.tar"},
		{"local", "x.tar.gz", 3, "local\\x.tar"},
		{"", "plain.map", 7, "plain.map"},
		{"saved games\\old.ones", nullptr, 1, "saved games\\old.ones"},
		{"saved games\\old.ones", nullptr, 7, "saved games\\old.ones"},
	};
	for (auto &test_case : cases)
	{
		file_reference info = reference_to(test_case.folders, test_case.name);
		EXPECT_EQ(name_of(info, test_case.flags), test_case.expected)
			<< test_case.folders << " " << (test_case.name ? test_case.name : "") << " " << test_case.flags;
	}
}

TEST(FileReferences, SettingTheNameTwiceReplacesIt)
{
	// Only the part after the folder is replaced; the second name is not appended to the first. A
	// copy carries both the path and the location.
	file_reference info = reference_to("local", "first.tag");
	file_reference_set_name(&info, "second.tag");
	EXPECT_STREQ(info.path_name, "local\\second.tag");
	file_reference copy;
	file_reference_copy(&copy, &info);
	EXPECT_STREQ(copy.path_name, "local\\second.tag");
	EXPECT_EQ(file_reference_get_location(&copy), _file_reference_application_relative);
}

TEST(FileReferences, PathsSplitOnlyWhereCharactersBegin)
{
	// 0x83 0x5C is one Shift-JIS character whose second byte has the value of "\\".
	set_text_character_set(_character_set_shift_jis);
	// The hex escape ends at the backslash, so the bytes are 0x83, 0x5C, then "x". Read as
	// Shift-JIS, the only separator is the one after "dir".
	char path[] = "dir\\\x83\\x.txt";
	char *name, *extension;
	EXPECT_STREQ(path_split(path, &name, &extension), "dir");
	EXPECT_STREQ(name, "\x83\\x");
	EXPECT_STREQ(extension, "txt");

	// The same bytes now split at the last backslash, since 0x83 stands alone. This also leaves
	// the single-byte set in force when the test ends.
	set_text_character_set(_character_set_single_byte);
	char single_byte_path[] = "dir\\\x83\\x.txt";
	EXPECT_STREQ(path_split(single_byte_path, &name, &extension), "dir\\\x83");
	EXPECT_STREQ(name, "x");
}

TEST(FileReferences, PathHelpers)
{
	char path[MAXIMUM_FILENAME_LENGTH + 1] = "";
	// Appending to an empty path adds no separator; the second append puts a backslash first.
	path_append(path, "a");
	path_append(path, "b.c");
	EXPECT_STREQ(path, "a\\b.c");
	char *name, *extension;
	const char *folder = path_split(path, &name, &extension);
	EXPECT_STREQ(folder, "a");
	EXPECT_STREQ(name, "b");
	EXPECT_STREQ(extension, "c");

	// Parts that are absent come back as empty strings, not null pointers.
	char bare[] = "file";
	folder = path_split(bare, &name, &extension);
	EXPECT_STREQ(folder, "");
	EXPECT_STREQ(name, "file");
	EXPECT_STREQ(extension, "");

	char removable[] = "a\\b\\c";
	path_remove_last(removable);
	EXPECT_STREQ(removable, "a\\b");
	char single[] = "single";
	path_remove_last(single);
	EXPECT_STREQ(single, "");
}

TEST(FileReferencesDeathTest, MisuseHalts)
{
	// 200 characters, a separator and 54 more make 255, which passes. One more name needs 255+1+1
	// = 257 and halts. The line printed before it proves that the first two appends were accepted.
	EXPECT_EXIT(
		{
			char path[MAXIMUM_FILENAME_LENGTH + 1] = "";
			path_append(path, std::string(200, 'a').c_str());
			path_append(path, std::string(54, 'b').c_str());
			std::fputs("255 fit\n", stderr);
			path_append(path, "c");
		},
		testing::ExitedWithCode(255), "255 fit\n.*strlen\\(path\\)\\+1\\+strlen\\(name\\)<=MAXIMUM_FILENAME_LENGTH");
	EXPECT_EXIT(
		{
			file_reference info = reference_to("", "name");
			file_reference_add_directory(&info, "late");
		},
		testing::ExitedWithCode(255), "!TEST_FLAG\\(info->flags, has_filename_bit\\)");
	EXPECT_EXIT(
		{
			file_reference info = reference_to("", "name");
			file_open(&info, READ | APPEND);
		},
		testing::ExitedWithCode(255), "TEST_FLAG\\(flags, _permission_write_bit\\)");
	// A reference with a wrong signature is treated as a programming error and halts, where a
	// missing file merely returns false.
	EXPECT_EXIT(
		{
			file_reference info = reference_to("", "name");
			info.signature = 0;
			file_reference_exists(&info);
		},
		testing::ExitedWithCode(255), "info->signature==FILE_REFERENCE_SIGNATURE");
}

TEST(FileReferences, CreateWriteReadAndAppend)
{
	file_reference folder = reference_to("local\\sounds", nullptr);
	EXPECT_FALSE(file_create(&folder)) << "folders are made one level at a time";
	EXPECT_EQ(file_get_last_error(), _error_file_system_create);
	file_reference parent = reference_to("local", nullptr);
	EXPECT_TRUE(file_create(&parent));
	EXPECT_TRUE(file_create(&folder));
	EXPECT_TRUE(file_reference_exists(&folder));

	// The folders are found whatever their case, so the file lands in the existing "local/sounds",
	// while its own name keeps the case it was given.
	file_reference info = reference_to("LOCAL\\Sounds", "Boom.snd");
	ASSERT_TRUE(file_create(&info));
	EXPECT_TRUE(std::filesystem::exists("local/sounds/Boom.snd"));
	ASSERT_TRUE(file_open(&info, READ | WRITE));
	EXPECT_TRUE(file_write(&info, 6, "abcdef"));
	EXPECT_EQ(file_get_position(&info), 6);
	// Moving the end to 4 cuts "abcdef" down to "abcd", which the reads below depend on.
	EXPECT_TRUE(file_set_eof(&info, 4));
	EXPECT_EQ(file_get_eof(&info), 4);
	char buffer[8] = {};
	// Three bytes from position 1 are "bcd"; the zeroed buffer supplies the terminator.
	EXPECT_TRUE(file_read_from_position(&info, 1, 3, buffer));
	EXPECT_STREQ(buffer, "bcd");
	EXPECT_FALSE(file_read_from_position(&info, 2, 3, buffer)) << "only two bytes remain";
	EXPECT_EQ(file_get_last_error(), _error_file_system_read);
	EXPECT_EQ(file_get_last_error(), _error_none) << "reading the error clears it";
	EXPECT_TRUE(file_close(&info));

	// With append the write begins at the end, giving "abcdyz"; from the start it would have given
	// "yzcd".
	ASSERT_TRUE(file_open(&info, WRITE | APPEND));
	EXPECT_TRUE(file_write(&info, 2, "yz"));
	EXPECT_TRUE(file_close(&info));
	int32_t size = 0;
	// The file is closed here: the call reads it from the reference alone. The caller owns the
	// returned block, and its length comes from size, not from a terminator.
	char *whole = static_cast<char *>(file_read_whole(&info, &size));
	ASSERT_TRUE(whole);
	EXPECT_EQ(std::string(whole, size_t(size)), "abcdyz");
	dispose_checked_pointer_here(whole);

	EXPECT_FALSE(file_close(&info)) << "already closed";
	EXPECT_EQ(file_get_last_error(), _error_file_system_general);
	file_reference missing = reference_to("local", "missing");
	EXPECT_FALSE(file_open(&missing, READ));
	EXPECT_EQ(file_get_last_error(), _error_file_system_open);
	EXPECT_FALSE(file_read_whole(&missing, &size));
	EXPECT_FALSE(file_reference_exists(&missing));
	EXPECT_EQ(file_get_last_error(), _error_file_system_general);
	EXPECT_EQ(platform_get_last_error(), 0);
}

TEST(FileReferences, RenameAndDelete)
{
	write_contents("renames/old.tag", "x");
	write_contents("renames/taken.tag", "y");
	file_reference info = reference_to("renames", "old.tag");
	// The new name collides with "taken.tag" although the case differs. A refused rename leaves
	// the reference as it was; a successful one updates its path, so the delete below reaches the
	// renamed file.
	EXPECT_FALSE(file_rename(&info, "TAKEN.TAG"));
	EXPECT_STREQ(info.path_name, "renames\\old.tag");
	EXPECT_TRUE(file_rename(&info, "new.tag"));
	EXPECT_STREQ(info.path_name, "renames\\new.tag");
	EXPECT_TRUE(std::filesystem::exists("renames/new.tag"));
	EXPECT_TRUE(file_delete(&info));
	EXPECT_FALSE(std::filesystem::exists("renames/new.tag"));
	EXPECT_FALSE(file_delete(&info));
	EXPECT_EQ(file_get_last_error(), _error_file_system_general);

	file_reference folder = reference_to("renames", nullptr);
	EXPECT_FALSE(file_delete(&folder)) << "a folder with a file in it stays";
	std::filesystem::remove("renames/taken.tag");
	EXPECT_TRUE(file_delete(&folder));
}

TEST(FileReferences, AWriterSharesWithNobodyAndReadersShareWithReaders)
{
	write_contents("shared.tag", "contents");
	file_reference writer = reference_to("", "shared.tag");
	// The different spelling shows that sharing is decided by the file, not by the text of its
	// name.
	file_reference reader = reference_to("", "SHARED.TAG");
	file_reference second_reader = reference_to("", "shared.tag");

	ASSERT_TRUE(file_open(&writer, WRITE));
	EXPECT_FALSE(file_open(&reader, READ));
	EXPECT_EQ(file_get_last_error(), _error_file_system_open);
	// Another copy of the program, whose own entries are gone, meets the lock.
	pid_t child = fork();
	if (child == 0)
	{
		// The child drops its inherited copy of the writer, so only the parent's hold can refuse
		// the open. It exits with 0 when refused, and _exit keeps it from running the parent's
		// exit handlers.
		file_close(&writer);
		_exit(file_open(&reader, READ) ? 1 : 0);
	}
	int status = 0;
	// The writer must stay open until the child has finished, or the child could find the file
	// free.
	waitpid(child, &status, 0);
	EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other process must be refused";
	EXPECT_TRUE(file_close(&writer));

	ASSERT_TRUE(file_open(&reader, READ));
	EXPECT_FALSE(file_open(&reader, READ)) << "a reference holds one handle";
	EXPECT_TRUE(file_open(&second_reader, READ));
	EXPECT_FALSE(file_open(&writer, WRITE));
	EXPECT_TRUE(file_close(&second_reader));
	EXPECT_TRUE(file_close(&reader));
	EXPECT_TRUE(file_open(&writer, WRITE));
	EXPECT_TRUE(file_close(&writer));
}

TEST(FileReferences, SearchesListFilesAndRecurseWhenAsked)
{
	write_contents("tree/a.tag", "");
	write_contents("tree/b.tag", "");
	write_contents("tree/sub/c.tag", "");
	write_contents("tree/sub/deeper/d.tag", "");
	write_contents("other/e.tag", "");
	std::filesystem::create_directories("empty");

	file_reference tree = reference_to("tree", nullptr);
	// Without the recursive flag, subfolders are neither entered nor listed themselves.
	EXPECT_EQ(found_files(0, tree), (std::set<std::string>{"tree\\a.tag", "tree\\b.tag"}));
	EXPECT_EQ(found_files(flag(_find_files_recursive_bit), tree),
		(std::set<std::string>{"tree\\a.tag", "tree\\b.tag", "tree\\sub\\c.tag", "tree\\sub\\deeper\\d.tag"}));

	// A new search in the middle of another lists only the new folder.
	find_files_start(flag(_find_files_recursive_bit), &tree);
	file_reference info;
	ASSERT_TRUE(find_files_next(&info));
	// The search of "tree" had given one of its four files; none of the other three may appear
	// here.
	EXPECT_EQ(found_files(0, reference_to("other", nullptr)), (std::set<std::string>{"other\\e.tag"}));

	file_reference empty = reference_to("empty", nullptr);
	find_files_start(0, &empty);
	EXPECT_FALSE(find_files_next(&info));
	file_reference missing = reference_to("missing", nullptr);
	find_files_start(0, &missing);
	EXPECT_FALSE(find_files_next(&info));
}

TEST(FileReferences, TheVolumeLocationIsFoundByItsLabelWhateverItsCase)
{
	std::string folder = std::filesystem::current_path().string();
	// An ordinary file plays the device, "mounts" the mount table and "by-label" the folder of
	// links from label to device.
	write_contents("sr0", "");
	write_contents("disc/tags/x.tag", "on the disc");
	std::filesystem::create_directories("by-label");
	write_contents("mounts", "");
	platform_set_volume_sources("mounts", "by-label");
	// The volume is named once a run, by the tag store's start-up.
	get_system_version();
	initialize_error_manager("scarwick");
	initialize_tag_files();
	ASSERT_STREQ(file_location_get_volume_name(_file_reference_volume_relative), "vorn2");

	file_reference info = reference_to("tags", "x.tag", _file_reference_volume_relative);
	EXPECT_FALSE(file_location_available(_file_reference_volume_relative));
	EXPECT_FALSE(file_reference_exists(&info));
	// Until a run finds the volume its names begin with "?:"; a run remembers
	// the mount point it found, so this is seen in a fresh copy of the program.
	auto name_before_any_volume_is_found = [&info]
	{
		std::string name = name_of(info, 7);
		std::fprintf(stderr, "name %s\n", name.c_str());
		std::_Exit(name == "?:\\tags\\x.tag" ? 0 : 1);
	};
	// This must come before the link is made, since afterwards the volume could be found. The exit
	// code carries the verdict, and the printed name shows what was seen if it is wrong.
	EXPECT_EXIT(name_before_any_volume_is_found(), testing::ExitedWithCode(0), "name");

	// The target is relative to the link's own folder, so it leads to "sr0" beside "by-label". The
	// label differs from "vorn2" only in case.
	std::filesystem::create_symlink("../sr0", "by-label/Vorn2");
	// The line gives the device first and its mount point second; the device must match where the
	// link leads.
	write_contents("mounts", folder + "/sr0 " + folder + "/disc udf ro 0 0\n");
	ASSERT_TRUE(file_location_available(_file_reference_volume_relative));
	std::string spoken = folder + "/disc/tags/x.tag";
	std::replace(spoken.begin(), spoken.end(), '/', '\\');
	EXPECT_EQ(name_of(info, 7), spoken);
	int32_t size = 0;
	char *whole = static_cast<char *>(file_read_whole(&info, &size));
	ASSERT_TRUE(whole);
	EXPECT_EQ(std::string(whole, size_t(size)), "on the disc");
	dispose_checked_pointer_here(whole);
	EXPECT_TRUE(file_location_available(_file_reference_application_relative));
	// The sources named above lie in this test's folder, so they must not stay in use after it.
	platform_set_volume_sources(nullptr, nullptr);
}
