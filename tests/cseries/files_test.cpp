/*
 * Runs the file layer against real files in the working directory, with backslash paths whose case
 * need not match the disk. Tests on the fixture record the reference numbers they open, so that
 * its teardown can close what is left. Some of them assert exact numbers counted from zero, so
 * each test must start with no file open. Halts are checked in child processes by their exit code
 * 255 and message, and file locks by a forked copy or a descriptor opened outside the layer. The
 * dialog hook, volume sources and document opener are shared by the whole process, so a test that
 * replaces one must put it back.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <fcntl.h>
#include <unistd.h>

#include "engine/services/shell_services.h"
#include "cseries/files.h"
#include "engine/errors/error_manager.h"
#include "engine/services/shell_services.h"
#include "engine/errors/system_version.h"
#include "platform/platform_dialogs.h"
#include "platform/platform_files.h"
#include "test_support.h"

namespace
{
void write_contents(const std::string &path, const std::string &contents)
{
	std::ofstream stream(path, std::ios::binary | std::ios::trunc);
	stream << contents;
}

std::string current_folder()
{
	// Asked from the platform layer, so that it has the form in which
	// get_path_in_current_directory starts its result.
	char folder[MAXIMUM_FILE_PATH_SIZE];
	EXPECT_TRUE(platform_get_current_directory(folder, sizeof(folder)));
	return folder;
}

// Runs the procedure in a forked copy of this process and returns its exit
// code: the copy shares nothing with us but what the system shares.
template <typename procedure> int in_another_process(procedure body)
{
	pid_t child = fork();
	// _exit skips the exit handlers and stream buffers copied from the parent, so the test
	// program's own output and cleanup do not run twice. An exit code carries eight bits, so the
	// body must return 0 to 255.
	if (child == 0) _exit(body());
	int status = 0;
	waitpid(child, &status, 0);
	// A copy ended by a signal gives -1, which no exit code can equal.
	return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FileLayer : public testing::Test
{
  protected:
	void TearDown() override
	{
		// Runs even when an assertion ended the test early, so no reference number or lock reaches
		// the next test.
		for (file_refnum refnum : opened) close_file(refnum);
	}

	file_refnum open_for_reading(const char *name)
	{
		file_refnum refnum = NONE;
		EXPECT_EQ(open_file_for_reading(name, &refnum), 0) << name;
		// A failed open leaves NONE, which must not reach TearDown as a number to close.
		if (refnum != NONE) opened.push_back(refnum);
		return refnum;
	}

	void close(file_refnum refnum)
	{
		EXPECT_EQ(close_file(refnum), 0);
		// The number must leave the list, or TearDown would close it a second time, perhaps after
		// another open has been given it.
		std::erase(opened, refnum);
	}

	std::vector<file_refnum> opened;
};
}

TEST_F(FileLayer, FreedReferenceNumbersAreReusedBeforeTheTableGrows)
{
	for (const char *name : {"zero", "one", "two", "three"}) write_contents(name, name);
	EXPECT_EQ(open_for_reading("zero"), 0);
	EXPECT_EQ(open_for_reading("one"), 1);
	EXPECT_EQ(open_for_reading("two"), 2);
	close(1);
	// Number 1 is the freed slot, so it is given out before 3. Reading through it then shows that
	// it stands for the new file and not the old one.
	EXPECT_EQ(open_for_reading("three"), 1);
	char text[8] = {};
	EXPECT_EQ(read_file(1, 5, text), 0);
	EXPECT_STREQ(text, "three");
}

TEST_F(FileLayer, ReadingPastTheEndSucceedsWithFewerBytes)
{
	std::string contents;
	for (int i = 0; i < 120; ++i) contents += char('A' + i % 26);
	write_contents("hundred and twenty", contents);
	file_refnum refnum = open_for_reading("hundred and twenty");

	char buffer[100];
	uint32_t bytes_read = 0;
	// Of the 100 bytes asked for at offset 90, the 120-byte file has 30. The call still answers 0,
	// so the count is what tells a caller that the data ended, and the position stops at 120.
	EXPECT_EQ(read_file_at_offset(refnum, 90, sizeof(buffer), buffer, &bytes_read), 0);
	EXPECT_EQ(bytes_read, 30u);
	EXPECT_EQ(std::string(buffer, 30), contents.substr(90));
	EXPECT_EQ(get_file_position(refnum), 120u);
	EXPECT_EQ(get_file_length(refnum), 120u);
}

TEST_F(FileLayer, MissingFilesAnswerTwoOrThreeAndNameTheFileInTheLog)
{
	get_system_version();
	initialize_error_manager("scarwick");
	set_debug_output(true);
	// Starting from 7 proves that a failed open overwrites the caller's number with NONE.
	file_refnum refnum = 7;
	EXPECT_EQ(open_file_for_reading("no such file", &refnum), _platform_error_file_not_found);
	EXPECT_EQ(refnum, NONE);
	// A missing folder on the way gives a different code from a missing file in an existing
	// folder.
	EXPECT_EQ(open_file_for_read_write("no such folder\\file", &refnum), _platform_error_path_not_found);
	EXPECT_EQ(get_file_error(), 0) << "the open must leave no error behind";
	close_error_log();
	std::string log = read_whole_file(LOG_FILE_NAME);
	EXPECT_NE(log.find("OpenFile(no such file)==#2;g;"), std::string::npos) << log;
}

TEST_F(FileLayer, AFileOpenHereCannotBeOpenedAgainButStillExists)
{
	write_contents("held", "held");
	file_refnum held = open_for_reading("held");
	file_refnum second = 5;
	// The other spelling leads to the same file on the disk, so it is refused just as "held" would
	// be.
	EXPECT_EQ(open_file_for_reading("HELD", &second), _platform_error_sharing_violation);
	EXPECT_EQ(second, NONE);
	EXPECT_EQ(create_file("held", four_cc("TEXT")), _platform_error_sharing_violation);
	EXPECT_EQ(delete_file("held"), _platform_error_sharing_violation);
	EXPECT_TRUE(file_exists("held"));
	close(held);
	// The refusal has to come before the file is truncated; otherwise the contents would be lost
	// although create_file reported an error.
	EXPECT_EQ(read_whole_file("held"), "held") << "a refused create must not empty the file";
	EXPECT_NE(open_for_reading("held"), NONE);
}

TEST_F(FileLayer, AnotherProcessIsRefusedWithTheSharingViolation)
{
	write_contents("shared", "shared");
	file_refnum held = open_for_reading("shared");
	int child_code = in_another_process(
		[held]
		{
			// The copy drops its own entry for the file; the lock stays with us.
			close_file(held);
			// 100 marks a failed existence check and stays apart from the sharing violation
			// expected as the exit code.
			if (!file_exists("shared")) return 100;
			file_refnum refnum;
			return int(open_file_for_reading("shared", &refnum));
		});
	EXPECT_EQ(child_code, _platform_error_sharing_violation);

	close(held);
	// Once the parent has closed the file, the lock is gone and even an open for both reading and
	// writing succeeds.
	EXPECT_EQ(in_another_process(
				  []
				  {
					  file_refnum refnum;
					  return int(open_file_for_read_write("shared", &refnum));
				  }),
		0);
}

TEST_F(FileLayer, AFileAnotherProgramLocksExclusivelyStillExists)
{
	write_contents("locked", "locked");
	int descriptor = ::open("locked", O_RDONLY);
	// flock treats separately opened descriptors as rivals even within one process, so this
	// descriptor can play the other program.
	ASSERT_EQ(flock(descriptor, LOCK_EX), 0);
	file_refnum refnum;
	EXPECT_EQ(open_file_for_reading("locked", &refnum), _platform_error_sharing_violation);
	// The existence check must not depend on getting the lock, or a busy file would look missing.
	EXPECT_TRUE(file_exists("locked"));
	::close(descriptor);
	EXPECT_NE(open_for_reading("locked"), NONE);
}

TEST_F(FileLayer, OpeningForWritingMakesAReadOnlyFileWritableAndReadingLeavesIt)
{
	write_contents("read only", "data");
	chmod("read only", 0444);
	file_refnum refnum = open_for_reading("read only");
	struct stat status;
	stat("read only", &status);
	// The mask drops the file type bits that st_mode also holds.
	EXPECT_EQ(status.st_mode & 0777, 0444u);
	close(refnum);

	ASSERT_EQ(open_file_for_write_only("read only", &refnum), 0);
	// Opened without the fixture's helper, which opens for reading, so the number is recorded by
	// hand for TearDown.
	opened.push_back(refnum);
	stat("read only", &status);
	EXPECT_TRUE(status.st_mode & S_IWUSR);
}

TEST_F(FileLayer, WritesLengthsAndPositions)
{
	write_contents("old", "old contents");
	ASSERT_EQ(create_file("old", four_cc("TEXT")), 0);
	EXPECT_EQ(read_whole_file("old"), "") << "create empties an existing file";
	ASSERT_EQ(create_file("New Name.Dat", four_cc("TEXT")), 0);
	EXPECT_TRUE(std::filesystem::exists("New Name.Dat")) << "the name is used exactly as given";

	file_refnum refnum;
	// The file keeps the name "New Name.Dat" on the disk, yet another spelling opens it.
	ASSERT_EQ(open_file_for_read_write("NEW NAME.DAT", &refnum), 0);
	opened.push_back(refnum);
	EXPECT_EQ(write_file(refnum, 6, "abcdef"), 0);
	// The first write fills bytes 0 to 5, and this one starts at 10, beyond the end. The length
	// becomes 12, with a gap at 6 to 9.
	EXPECT_EQ(write_file_at_offset(refnum, 10, 2, "xy"), 0);
	EXPECT_EQ(get_file_length(refnum), 12u);
	EXPECT_EQ(set_file_length(refnum, 4), 0);
	// Changing the length also moves the position to the new end.
	EXPECT_EQ(get_file_position(refnum), 4u);
	EXPECT_EQ(set_file_length(refnum, 8), 0);
	char buffer[8];
	EXPECT_EQ(read_file_at_offset(refnum, 0, 8, buffer), 0);
	// Growing from 4 to 8 fills the new bytes with zeros. The explicit lengths are needed because
	// a plain string would end at the first zero.
	EXPECT_EQ(std::string(buffer, 8), std::string("abcd\0\0\0\0", 8));
	EXPECT_EQ(set_file_position(refnum, 2), 0);
	EXPECT_EQ(get_file_position(refnum), 2u);
}

TEST(FileLayerDeathTest, TheThirtySecondOpenFileHalts)
{
	// The opens run in a child process, so its full table does not touch later tests. The line on
	// stderr proves that the halt came from the last open, and a failure within the loop exits
	// with 1 instead of 255.
	EXPECT_EXIT(
		{
			file_refnum refnum;
			for (int i = 0; i < MAXIMUM_OPEN_FILES - 1; ++i)
			{
				std::string name = "file " + std::to_string(i);
				write_contents(name, "");
				if (open_file_for_reading(name.c_str(), &refnum) != 0 || refnum != i) std::exit(1);
			}
			std::fputs("thirty-one open\n", stderr);
			write_contents("one too many", "");
			open_file_for_reading("one too many", &refnum);
		},
		testing::ExitedWithCode(255), "thirty-one open\n.*maximum_file_handle<MAXIMUM_OPEN_FILES");
}

TEST(FileLayerDeathTest, ReferenceNumbersOutOfRangeOrClosedHalt)
{
	// With nothing opened the range of valid numbers is empty. A number that was opened and
	// closed, as below, is still in range but fails as not valid.
	EXPECT_EXIT(get_file_length(3), testing::ExitedWithCode(255), "refnum: 3 not in \\[0, 0\\)");
	EXPECT_EXIT(
		{
			write_contents("closed", "");
			file_refnum refnum;
			open_file_for_reading("closed", &refnum);
			close_file(refnum);
			read_file(refnum, 1, &refnum);
		},
		testing::ExitedWithCode(255), "refnum: 0 not valid");
}

TEST_F(FileLayer, DeleteRenameAndCopy)
{
	write_contents("first", "first");
	write_contents("second", "second");
	// The disk could hold both spellings, but the layer treats them as one name and must not let
	// two files share it.
	EXPECT_FALSE(rename_file("first", "SECOND")) << "another file holds that name in another case";
	EXPECT_FALSE(rename_file("first", "sub\\moved")) << "the new name is one component";
	// Here the name found in the other case is the file itself, so the rename is allowed.
	EXPECT_TRUE(rename_file("first", "First")) << "a change of case alone";
	EXPECT_TRUE(std::filesystem::exists("First"));
	EXPECT_FALSE(std::filesystem::exists("first"));
	EXPECT_TRUE(rename_file("FIRST", "third"));
	EXPECT_EQ(read_whole_file("third"), "first");

	EXPECT_EQ(copy_file("third", "SECOND"), 0);
	// The copy went into the existing "second"; the spelling "SECOND" did not make another file.
	EXPECT_EQ(read_whole_file("second"), "first") << "the copy replaces the target it finds";
	EXPECT_EQ(copy_file("missing", "fourth"), _platform_error_file_not_found);

	EXPECT_EQ(delete_file("Third"), 0);
	EXPECT_FALSE(file_exists("third"));
	EXPECT_EQ(delete_file("third"), _platform_error_file_not_found);
	EXPECT_EQ(create_directory("folder"), 0);
	EXPECT_EQ(create_directory("FOLDER"), _platform_error_already_exists);
	EXPECT_TRUE(file_exists("Folder")) << "a folder counts as existing";
	// Failures reach the caller through the return values and leave no file error pending.
	EXPECT_EQ(get_file_error(), 0);
}

TEST_F(FileLayer, CreationTimeOfTheFirstMatchingFile)
{
	write_contents("b.txt", "");
	write_contents("a.txt", "");
	// The two start with different values, so their equality below cannot come from both being
	// left untouched.
	uint32_t exact = 0, matched = 1;
	ASSERT_EQ(get_file_creation_time("A.TXT", &exact), 0);
	ASSERT_EQ(get_file_creation_time("*.TXT", &matched), 0);
	platform_file_status status;
	ASSERT_EQ(platform_get_file_status("a.txt", &status), 0);
	EXPECT_EQ(exact, uint32_t(status.creation_time));
	EXPECT_EQ(matched, exact);
	EXPECT_EQ(get_file_creation_time("*.map", &matched), _platform_error_file_not_found);
}

TEST(FileLayerSpace, FreeSpaceIsCountedInSixtyFourBits)
{
	uint64_t free_bytes = 0;
	// The path does not exist, so the answer is for the working directory, the nearest folder that
	// does.
	ASSERT_TRUE(get_free_disk_space("not yet made\\below", &free_bytes)) << "the nearest existing folder counts";
	struct statvfs file_system;
	ASSERT_EQ(statvfs(".", &file_system), 0);
	// The cast comes before the multiplication, so the product is formed in 64 bits.
	uint64_t expected = uint64_t(file_system.f_bavail) * file_system.f_frsize;
	// Others may write meanwhile; a 32-bit product would be off by gigabytes.
	EXPECT_LT(free_bytes > expected ? free_bytes - expected : expected - free_bytes, expected / 100 + (1u << 20));
}

TEST(FileLayerPaths, JoinPathAndColonPaths)
{
	// None of these folders exists, so their names are turned to upper case. Colons become
	// backslashes, and extra separators at the joint collapse: "\\no\\such" with "::a\\b:c" gives
	// "\\NO\\SUCH\\A\\B\\C".
	struct
	{
		const char *folder, *relative, *joined;
	} cases[] = {
		{"C:\\game", ":tags:local", "C:\\GAME\\TAGS\\LOCAL"},
		{"C:\\game\\", "\\\\saved games\\x", "C:\\GAME\\SAVED GAMES\\X"},
		{"\\no\\such", "::a\\b:c", "\\NO\\SUCH\\A\\B\\C"},
	};
	for (auto &test_case : cases)
	{
		char out[MAXIMUM_FILE_PATH_SIZE];
		// The error says that the target does not exist yet; the path is filled in all the same
		// and can be used to create it.
		EXPECT_EQ(join_path(test_case.folder, test_case.relative, out), _platform_error_file_not_found);
		EXPECT_STREQ(out, test_case.joined);
	}

	char out[MAXIMUM_FILE_PATH_SIZE];
	EXPECT_EQ(make_path_from_colon_path("D:foo:bar", out), _platform_error_file_not_found);
	// The colon after a drive letter stays, and the others become backslashes. Unlike join_path,
	// this keeps the case of missing names.
	EXPECT_STREQ(out, "D:foo\\bar");
	std::filesystem::create_directories("tags/local");
	EXPECT_EQ(make_path_from_colon_path("tags:local", out), 0);
	EXPECT_STREQ(out, "tags\\local");
}

TEST(FileLayerPaths, JoinPathFindsFoldersWhateverTheirCase)
{
	std::filesystem::create_directories("tags/local");
	std::filesystem::create_directories("Data");
	// Both spellings can exist side by side only on a case-sensitive file system, which this test
	// needs.
	std::filesystem::create_directories("DATA");
	write_contents("Data/inside", "lower");
	write_contents("DATA/inside", "upper");

	char out[MAXIMUM_FILE_PATH_SIZE];
	EXPECT_EQ(get_path_in_current_directory(":TAGS:LOCAL", out), 0);
	EXPECT_EQ(std::string(out), current_folder() + "\\tags\\local");
	EXPECT_EQ(get_path_in_current_directory(":tags:local:New", out), _platform_error_file_not_found);
	// Parts found on the disk take its spelling, and the missing last part becomes upper case, so
	// the file created next is "tags/local/NEW".
	EXPECT_EQ(std::string(out), current_folder() + "\\tags\\local\\NEW");
	ASSERT_EQ(create_file(out, four_cc("TEXT")), 0);
	EXPECT_TRUE(std::filesystem::exists("tags/local/NEW"));

	// Two spellings on the disk: each stays reachable by its own.
	for (const char *name : {"Data", "DATA"})
	{
		EXPECT_EQ(get_path_in_current_directory(name, out), 0);
		std::string path = std::string(out) + "\\inside";
		file_refnum refnum;
		ASSERT_EQ(open_file_for_reading(path.c_str(), &refnum), 0);
		char text[5];
		read_file(refnum, 5, text);
		close_file(refnum);
		// The five bytes have no terminator, so the length is given.
		EXPECT_EQ(std::string(text, 5), std::string(name) == "Data" ? "lower" : "upper");
	}
}

TEST(FileLayerPaths, OverlongPathsAreRefusedNeverCut)
{
	std::string long_name(300, 'x');
	char out[MAXIMUM_FILE_PATH_SIZE] = "unchanged";
	EXPECT_EQ(join_path("folder", long_name.c_str(), out), _platform_error_filename_too_long);
	// A refused join empties the output, so the old text cannot be taken for a result.
	EXPECT_STREQ(out, "");
	// Each part would fit alone, but 250 + 1 + 6 characters together do not.
	EXPECT_EQ(join_path(std::string(250, 'f').c_str(), "abcdef", out), _platform_error_filename_too_long);
	EXPECT_EQ(make_path_from_colon_path(long_name.c_str(), out), _platform_error_filename_too_long);

	file_refnum refnum;
	EXPECT_EQ(create_file(long_name.c_str(), four_cc("TEXT")), _platform_error_filename_too_long);
	// A file under the first 255 characters, the usual limit for one name, would mean that the
	// long name had been cut.
	EXPECT_FALSE(std::filesystem::exists(long_name.substr(0, 255)));
	EXPECT_EQ(open_file_for_reading(long_name.c_str(), &refnum), _platform_error_filename_too_long);

	char path[MAXIMUM_FILE_PATH_SIZE];
	std::string folder = std::string(200, 'd') + "\\old";
	std::strcpy(path, folder.c_str());
	// 200 + 1 + 60 characters are too many. The path stays as it was, because here it is the input
	// as well as the output.
	EXPECT_FALSE(replace_file_name_in_path(path, std::string(60, 'n').c_str()));
	EXPECT_EQ(std::string(path), folder);
	EXPECT_TRUE(replace_file_name_in_path(path, "new"));
	EXPECT_EQ(std::string(path), std::string(200, 'd') + "\\new");
}

TEST(FileLayerPaths, NamesInPaths)
{
	char name[MAXIMUM_FILE_PATH_SIZE];
	get_file_name_from_path("C:\\game\\tags\\mesh.map", name);
	EXPECT_STREQ(name, "mesh.map");
	get_file_name_from_path("plain", name);
	EXPECT_STREQ(name, "plain");
	char path[MAXIMUM_FILE_PATH_SIZE] = "plain";
	// Without a separator the whole path is the file name and is replaced entirely.
	EXPECT_TRUE(replace_file_name_in_path(path, "other"));
	EXPECT_STREQ(path, "other");

	// Literals live in read-only memory: a write would crash here.
	EXPECT_TRUE(equal_file_names_ignoring_case("C:\\Game\\MESH.map", "c:\\game\\mesh.MAP"));
	EXPECT_FALSE(equal_file_names_ignoring_case("mesh.map", "mesh.mapx"));
	EXPECT_FALSE(equal_file_names_ignoring_case("mesh.map", "mess.map"));
	// This comparison respects case, unlike the one above.
	EXPECT_TRUE(equal_file_names("a\\b", "a\\b"));
	EXPECT_FALSE(equal_file_names("a\\b", "A\\b"));
}

TEST(FileLayerPaths, ApplicationAndSystemFolders)
{
	char path[MAXIMUM_FILE_PATH_SIZE];
	ASSERT_TRUE(get_application_path(path));
	EXPECT_EQ(path[0], '\\');
	EXPECT_TRUE(std::string(path).ends_with("\\scarwick_tests")) << path;
	EXPECT_TRUE(file_exists(path));
	// The result tells whether the folder exists; the path is filled in either way.
	EXPECT_EQ(get_windows_directory_path(path), std::filesystem::is_directory(PLATFORM_SYSTEM_FOLDER));
	EXPECT_STREQ(path, "\\usr\\share\\scarwick\\");
}

TEST(FileLayerVolumes, FindsAMountedDiscByItsLabelIgnoringCase)
{
	std::string folder = std::filesystem::current_path().string();
	std::filesystem::create_directories("by-label");
	write_contents("sr0", "");
	write_contents("sda1", "");
	// Plain files stand in for the devices. The links are relative to by-label, as the targets'
	// leading ".." shows, and each link's name is the volume's label.
	std::filesystem::create_symlink("../sr0", "by-label/VORN2");
	std::filesystem::create_symlink("../sda1", "by-label/data");
	// Each line gives device, mount point and file system type. A space in a mount point is
	// written as the octal escape \040, so the disc's folder must come back as "my disc".
	write_contents("mounts",
		folder + "/sda1 " + folder + "/media/data ext4 rw 0 0\n" + folder + "/sr0 " + folder +
			"/media/my\\040disc iso9660 ro 0 0\n");
	platform_set_volume_sources("mounts", "by-label");

	char drive[MAXIMUM_FILE_PATH_SIZE];
	ASSERT_TRUE(find_drive_by_volume_label("vorn2", drive));
	std::string expected = folder + "/media/my disc";
	std::replace(expected.begin(), expected.end(), '/', '\\');
	EXPECT_EQ(std::string(drive), expected);
	EXPECT_FALSE(find_drive_by_volume_label("data", drive)) << "only CD and DVD file systems count";
	EXPECT_FALSE(find_drive_by_volume_label("other", drive));
	// Null puts the usual sources back for later tests.
	platform_set_volume_sources(nullptr, nullptr);
}

namespace
{
// The test sets answer and confirm to steer the dialog; the other fields record what the dialog
// was given.
struct dialog_record
{
	platform_file_dialog_request request;
	std::string starting_path;
	std::string filter;
	std::string answer;
	bool confirm;
	// The request's strings live only as long as the call.
	std::string default_extension;
};
dialog_record dialog;

bool recording_dialog(const platform_file_dialog_request *request, char *path, size_t size)
{
	dialog.request = *request;
	dialog.starting_path = path;
	// The filter has zeros inside it, so it is copied by length: 18 characters and a zero, 5
	// characters and a zero, and a final zero make 26.
	dialog.filter = request->filter ? std::string(request->filter, 26) : std::string();
	dialog.default_extension = request->default_extension ? request->default_extension : "";
	// An answer as long as the buffer is refused too, since its terminator would not fit.
	if (!dialog.confirm || dialog.answer.size() >= size) return false;
	std::strcpy(path, dialog.answer.c_str());
	return true;
}
}

TEST(FileLayerDialogs, WithoutAWindowSystemEveryDialogIsCancelled)
{
	char path[MAXIMUM_FILE_PATH_SIZE] = "somewhere\\old.map";
	bool exists = true;
	EXPECT_FALSE(choose_file_to_save(path, "Save", "new.map", &exists));
	EXPECT_FALSE(choose_file_to_open(path, four_cc("TEXT")));
	// After cancelled dialogs the path is empty and no longer names the old file.
	EXPECT_STREQ(path, "");
}

TEST(FileLayerDialogs, TheInstalledDialogGetsTheRequestAndOnlyExistingFilesOpen)
{
	write_contents("notes.txt", "");
	set_platform_file_dialog_hook(recording_dialog);

	char path[MAXIMUM_FILE_PATH_SIZE] = "maps\\old.map";
	bool exists = false;
	dialog = {{}, "", "", "NOTES.TXT", true, ""};
	EXPECT_TRUE(choose_file_to_save(path, "Save the map", "new.map", &exists));
	// The dialog starts in the old path's folder with the suggested name in place of the old one.
	EXPECT_EQ(dialog.starting_path, "maps\\new.map");
	EXPECT_STREQ(dialog.request.title, "Save the map");
	EXPECT_EQ(dialog.request.kind, _platform_file_dialog_save);
	EXPECT_STREQ(path, "NOTES.TXT");
	// The answer's spelling differs from "notes.txt" on the disk, yet the file counts as existing,
	// so a caller can ask before overwriting it.
	EXPECT_TRUE(exists);

	install_shell_services();
	EXPECT_TRUE(choose_file_to_open(path, four_cc("TEXT")));
	EXPECT_EQ(dialog.request.kind, _platform_file_dialog_open);
	EXPECT_TRUE(dialog.request.must_exist);
	EXPECT_EQ(dialog.filter, std::string("Text Files (*.TXT)\0*.TXT\0\0", 26));
	EXPECT_EQ(dialog.default_extension, "TXT");

	dialog.answer = "missing.txt";
	// The dialog confirmed this name, but choose_file_to_open checks the disk itself and rejects a
	// file that is not there.
	EXPECT_FALSE(choose_file_to_open(path, four_cc("TEXT")));
	dialog.confirm = false;
	EXPECT_FALSE(choose_file_to_save(path, "Save the map", "new.map", &exists));
	set_platform_file_dialog_hook(nullptr);
}

TEST(FileLayerDialogsDeathTest, AnUnknownFileTypeHalts)
{
	// The halt's message spells the type out as its four characters.
	EXPECT_EXIT(
		{
			char path[MAXIMUM_FILE_PATH_SIZE];
			install_shell_services();
			choose_file_to_open(path, four_cc("mesh"));
		},
		testing::ExitedWithCode(255), "What is type: mesh");
}

TEST(FileLayerDocuments, ThePathReachesTheOpenerIntactWithoutAShell)
{
	std::string folder = std::filesystem::current_path().string();
	std::string opener = folder + "/opener";
	// The script writes down its working folder, the number of arguments and each argument in
	// brackets, so a split or altered path would show.
	write_contents(opener,
		"#!/bin/sh\npwd -P > '" + folder + "/opener folder'\nprintf '%s\\n' \"$#\" > '" + folder +
			"/opener arguments'\nfor a in \"$@\"; do printf '[%s]\\n' \"$a\" >> '" + folder +
			"/opener arguments'; done\n");
	chmod(opener.c_str(), 0755);
	set_platform_document_opener(opener.c_str());

	// A shell would act on these characters and create the PWNED files; passed directly, they are
	// just part of a name.
	const std::string name = "a b;touch PWNED;$(touch PWNED2)'\"&|*.txt";
	std::filesystem::create_directories("docs");
	write_contents("docs/" + name, "");
	std::string spoken = "DOCS\\" + name;
	EXPECT_EQ(open_document(spoken.c_str()), 0);
	// One argument arrives: the full path with the folder as spelled on the disk, "docs", although
	// "DOCS" was asked for.
	EXPECT_EQ(read_whole_file("opener arguments"), "1\n[" + folder + "/docs/" + name + "]\n");
	EXPECT_EQ(read_whole_file("opener folder"), folder + "/docs\n");
	// Both folders are checked because the opener runs in the document's folder and not in the
	// test's.
	EXPECT_FALSE(std::filesystem::exists("PWNED") || std::filesystem::exists("docs/PWNED"));
	EXPECT_FALSE(std::filesystem::exists("PWNED2") || std::filesystem::exists("docs/PWNED2"));

	// The earlier record is removed so that a new one could only come from another run.
	std::filesystem::remove("opener arguments");
	EXPECT_EQ(open_document("docs\\missing.txt"), _platform_error_file_not_found);
	EXPECT_FALSE(std::filesystem::exists("opener arguments")) << "nothing runs for a missing file";

	// An opener that fails and one that cannot be started give the same error.
	write_contents(opener, "#!/bin/sh\nexit 3\n");
	EXPECT_EQ(open_document(spoken.c_str()), _platform_error_no_association);
	set_platform_document_opener((folder + "/no such opener").c_str());
	EXPECT_EQ(open_document(spoken.c_str()), _platform_error_no_association);
	set_platform_document_opener(nullptr);
}
