// Local tags: creating, writing, changing and deleting them, the local scan,
// restricted mode and the exclusive-mode file.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <fstream>
#include <string>
#include <unistd.h>

#include <fcntl.h>
#include <sys/resource.h>

#include "child_process.h"
#include "platform/platform_files.h"
#include "tag_store_fixture.h"

namespace
{
const tag TEXT = four_cc("text");

using LocalTags = TagStoreTest;

std::string file_bytes(const char *path)
{
	return read_whole_file(path);
}

void write_file(const std::string &path, const std::string &bytes)
{
	std::ofstream stream(path, std::ios::binary | std::ios::trunc);
	stream.write(bytes.data(), std::streamsize(bytes.size()));
}

TEST_F(LocalTags, CreatingANameTwiceGivesTheSameIdAndAnEmptyTag)
{
	open_store();
	tag_index first = tag_file_create(TEXT, "green hill", 1);
	ASSERT_NE(first, NONE);
	// The tag gets some data so that the zero size after the second create shows it was emptied.
	ASSERT_TRUE(tag_file_write(&first, 0, 10, "0123456789"));
	// The id takes the first two letters of each of the two words, "gr" and "hi".
	EXPECT_EQ(tag_file_get_subgroup_tag(first), four_cc("grhi"));
	EXPECT_EQ(tag_file_get_foundation_file_index(first), 0);

	// Names are compared without regard to case, so this replaces the first tag. The id stays, the
	// spelling becomes the new one, and the old index no longer names a tag.
	tag_index again = tag_file_create(TEXT, "Green Hill", 1);
	ASSERT_NE(again, NONE);
	EXPECT_EQ(tag_file_get_subgroup_tag(again), four_cc("grhi"));
	EXPECT_EQ(tag_file_get_size(again), 0);
	EXPECT_STREQ(tag_file_get_name(again), "Green Hill");
	EXPECT_STREQ(tag_file_get_name(first), "<unknown>");
	tag_files_flush();
	// An empty tag's file is just its 64-byte header.
	EXPECT_EQ(std::filesystem::file_size("local/text/Green Hill"), 64u);

	// A different name with the same derived id gets the next id.
	tag_index other = tag_file_create(TEXT, "great hills", 1);
	// "great hills" also derives "grhi", which is taken, so the last letter moves on to "j".
	EXPECT_EQ(tag_file_get_subgroup_tag(other), four_cc("grhj"));
	// Names are cut and cleaned; an empty one makes nothing.
	tag_index cleaned = tag_file_create(TEXT, "what? a name: 40 characters long, surely", 1);
	// The characters '?' and ':' become underscores, and the name is cut to 31 characters.
	EXPECT_STREQ(tag_file_get_name(cleaned), "what_ a name_ 40 characters lon");
	EXPECT_EQ(tag_file_create(TEXT, "", 1), NONE);
	// Cleaning leaves nothing of a name made of spaces and a dot, so it is refused like the empty
	// one.
	EXPECT_EQ(tag_file_create(TEXT, " . ", 1), NONE);
}

TEST_F(LocalTags, WritesNeverShortenATagAndSurviveReopening)
{
	open_store();
	tag_index index = tag_file_create(TEXT, "notes", 1);
	std::string hundred(100, 'h');
	ASSERT_TRUE(tag_file_write(&index, 0, 100, hundred.data()));
	// Writing 10 bytes over the start of 100 replaces those bytes and keeps the other 90.
	ASSERT_TRUE(tag_file_write(&index, 0, 10, "0123456789"));
	EXPECT_EQ(tag_file_get_size(index), 100);
	EXPECT_EQ(tag_data(index), "0123456789" + std::string(90, 'h'));

	open_store();
	// The tag is looked up again by its id, which for a name of one word is its first four
	// letters.
	index = tag_file_find(TEXT, four_cc("note"));
	EXPECT_EQ(tag_file_get_size(index), 100);
	EXPECT_EQ(tag_data(index).substr(0, 10), "0123456789");
	EXPECT_FALSE(tag_file_write(&index, -1, 1, "x"));
	// The end of this write, 2147483632 + 100, is past the largest int32_t, so it must be refused
	// before the sum can wrap.
	EXPECT_FALSE(tag_file_write(&index, 0x7FFFFFF0, 100, hundred.data()));
}

TEST_F(LocalTags, WriteByteSwappedStoresBigEndianAndRestoresTheRecords)
{
	struct record
	{
		int16_t a;
		int16_t b;
		int32_t c;
	};
	// The codes cover 2 + 2 + 4 = 8 bytes, the size of one record.
	static const bs_data record_bs_data[] = {_bs_array_start, 1, _2byte, _2byte, _4byte, _bs_array_end};
	record records[2] = {{0x0102, 0x0304, 0x05060708}, {-1, 2, 3}};
	open_store();
	tag_index index = tag_file_create(TEXT, "records", 1);
	ASSERT_TRUE(tag_file_write_byte_swapped(&index, 0, sizeof(record), 2, records, record_bs_data));
	// The caller's records are in native order again after the call, so they can go on being used.
	EXPECT_EQ(records[0].c, 0x05060708);
	std::string data = tag_data(index);
	ASSERT_EQ(data.size(), 16u);
	// The last byte is written in hexadecimal because 8 is not an octal digit.
	EXPECT_EQ(data.substr(0, 8), std::string("\1\2\3\4\5\6\7\x08", 8));
}

TEST_F(LocalTags, SettingInformationAndRenaming)
{
	open_store();
	tag_index alpha = tag_file_create(TEXT, "alpha", 1);
	ASSERT_TRUE(tag_file_write(&alpha, 0, 5, "alpha"));
	tag_index beta = tag_file_create(TEXT, "beta", 1);

	// A name another tag of the group has (in any case), or the tag's own in
	// another case, cannot be taken.
	EXPECT_FALSE(tag_file_rename(&alpha, "BETA"));
	// A rename that changes nothing but case is refused as well, and the file keeps its name.
	EXPECT_FALSE(tag_file_rename(&alpha, "Alpha"));
	EXPECT_STREQ(tag_file_get_name(alpha), "alpha");
	EXPECT_TRUE(std::filesystem::exists("local/text/alpha"));

	ASSERT_TRUE(tag_file_rename(&alpha, "gamma:ray"));
	EXPECT_STREQ(tag_file_get_name(alpha), "gamma_ray");
	EXPECT_FALSE(std::filesystem::exists("local/text/alpha"));
	// The same index variable still reaches the data after the file has moved to its new name.
	EXPECT_EQ(tag_data(alpha), "alpha");
	// The id stays the one derived from the first name, so lookups by id survive a rename.
	EXPECT_EQ(tag_file_get_subgroup_tag(alpha), four_cc("alph"));

	ASSERT_TRUE(tag_file_set_user_value(&beta, 256));
	ASSERT_TRUE(tag_file_set_foundation_file_index(&beta, 4));
	// Reopening makes the checks below read the values and the new name back from the files.
	open_store();
	tag_index reopened = tag_file_find(TEXT, four_cc("beta"));
	EXPECT_EQ(tag_file_get_user_value(reopened), 256);
	EXPECT_EQ(tag_file_get_foundation_file_index(reopened), 4);
	EXPECT_STREQ(tag_file_get_name(tag_file_find(TEXT, four_cc("alph"))), "gamma_ray");
}

TEST_F(LocalTags, ArchiveTagsAreCopiedBeforeChangesAndNeverDeleted)
{
	// This helper leaves the store open, so the search can follow at once.
	write_foundation_file(0, {text_tag("old mill", "archived")});
	tag_index archived = tag_file_find(TEXT, four_cc("olmi"));
	ASSERT_NE(archived, NONE);
	EXPECT_FALSE(tag_file_delete(archived));
	EXPECT_NE(log_text().find("can't delete 'old mill' because it is not a local tag."), std::string::npos);

	// A change to an archive's tag writes the index of the new local copy through the pointer, so
	// the archive's own index is kept in a second variable.
	tag_index copy = archived;
	ASSERT_TRUE(tag_file_set_user_value(&copy, 7));
	EXPECT_NE(copy, archived);
	EXPECT_EQ(tag_file_get_type(copy), _tag_file_type_local);
	EXPECT_EQ(tag_file_get_user_value(copy), 7);
	EXPECT_EQ(tag_data(copy), "archived");
	// While the local copy exists it hides the archive's tag, whose index then gives no size.
	EXPECT_EQ(tag_file_get_size(archived), NONE);
	ASSERT_TRUE(tag_file_delete(copy));
	// With the copy deleted, the same id finds the archive's tag again under its old index.
	EXPECT_EQ(tag_file_find(TEXT, four_cc("olmi")), archived);
}

TEST_F(LocalTags, RestrictedModeTakesOnlyItsGroups)
{
	open_store();
	sample_tag mesh = sample_tag{four_cc("mesh"), "map", "mesh", 4, int16_t(NONE)};
	sample_tag preferences = sample_text_tag(four_cc("pref"), "screen", "pref");
	ASSERT_NE(write_sample_local_tag(&mesh), NONE);
	ASSERT_NE(write_sample_local_tag(&preferences), NONE);
	// Tags of this group go to a folder of their own and not under "local".
	EXPECT_TRUE(std::filesystem::exists("preferences/screen"));

	open_store(true);
	// The id of a name shorter than four letters is padded with spaces, hence "map " here.
	EXPECT_EQ(tag_file_find(four_cc("mesh"), four_cc("map ")), NONE);
	EXPECT_NE(tag_file_find(four_cc("pref"), four_cc("scre")), NONE);
	open_store(false);
	// Restricted mode merely leaves the mesh tag out. Its file stays and is found by the next
	// unrestricted opening.
	EXPECT_NE(tag_file_find(four_cc("mesh"), four_cc("map ")), NONE);
}

TEST_F(LocalTags, TheScanSkipsFilesThatAreNotLocalTags)
{
	open_store();
	sample_tag model = text_tag("model", "data");
	ASSERT_NE(write_sample_local_tag(&model), NONE);
	// The store is closed before the file is read, and these bytes then serve as the correct tag
	// that the cases alter.
	tag_files_close();
	const std::string good = file_bytes("local/text/model");

	// A file left out is told of in the log with its reason; "vssver.scc" is
	// passed over in silence.
	const struct
	{
		const char *name;
		// Where in the header the value is written over the correct bytes. An empty value changes
		// nothing, so those cases test the file name alone.
		size_t field;
		// Values with zero bytes are built with an explicit length, since a plain literal would
		// end at the first zero. The data offset is big-endian: 00 00 00 41 is 65.
		std::string value;
		bool accepted;
		// Empty where the log must not mention the file, whether it is accepted or passed over.
		const char *reason;
	} cases[] = {
		{"wrong signature", 60, "vrn3", false, "its header's signature is not 'vrn2'"},
		{"wrong group", 36, "stli", false, "its header names group 'stli', not 'text'"},
		{"wrong offset", 44, std::string("\0\0\0\x41", 4), false, "its header's data offset is #65, not 64"},
		{"wrong type", 3, "\1", false, "its header's type is #1, not a local tag's"},
		{"owned", 59, std::string("\0", 1), false, "its header names an archive (#0) as its owner"},
		{"bad foundation", 58, "\7", false, "its foundation file index #7 is not 0..4"},
		{"no foundation", 58, "\xFF", true, ""},
		{"vssver.scc", 0, "", false, ""},
		{"trailing dot.", 0, "", true, ""},
	};
	char id = 'a';
	for (const auto &test : cases)
	{
		std::string bytes = good;
		bytes.replace(test.field, test.value.size(), test.value);
		// Ids of their own, so that no file hides another.
		bytes.replace(40, 4, std::string("id_") + id++);
		write_file(std::string("local/text/") + test.name, bytes);
	}
	// One byte less than the 64-byte header.
	write_file("local/text/too short", good.substr(0, 63));
	write_file("local/text/what?", good);
	open_store();
	// The second opening scans the same files again, which lets the test check that no warning is
	// repeated.
	open_store();

	const std::string log = log_text();
	for (const auto &test : cases)
	{
		SCOPED_TRACE(test.name);
		tag_file_info filter;
		tag_file_initialize_filter(&filter);
		std::strcpy(filter.name, test.name);
		// Tags are listed under their cleaned names, so the filter is cleaned in the same way.
		// This matters for "trailing dot.".
		sanitize_tag_name(filter.name);
		// With no result array the search just counts the matches.
		EXPECT_EQ(tag_file_search(&filter, nullptr, NONE), test.accepted ? 1 : 0);
		std::string path = std::string("'local\\text\\") + test.name + "'";
		if (*test.reason)
			EXPECT_NE(
				log.find("warning: the local tag file " + path + " is damaged: " + test.reason + "; it is left out\n"),
				std::string::npos)
				<< log;
		else
			EXPECT_EQ(log.find(path), std::string::npos) << log;
	}
	// Once each, however often the store opens.
	EXPECT_EQ(log.find("wrong group", log.find("wrong group") + 1), std::string::npos) << log;
	EXPECT_NE(
		log.find("'local\\text\\too short' is damaged: it is shorter than a tag header (#63 bytes)"), std::string::npos)
		<< log;
	EXPECT_NE(log.find("'local\\text\\what?' is damaged: its name is not a tag name"), std::string::npos) << log;
	tag_file_info filter;
	tag_file_initialize_filter(&filter);
	std::strcpy(filter.name, "too short");
	EXPECT_EQ(tag_file_search(&filter, nullptr, NONE), 0);
	// Damaged files lead to warnings in the log but leave no pending error.
	EXPECT_EQ(get_pending_error(), _error_none);
}

// A file the system would not let the scan read is not called damaged, and a
// file too large for a tag is not called short: each is told with its own
// reason, the system's where it gave one.
// No more than `free_count` file descriptors left to the process while it
// lasts: the limit is put just above the highest one in use and the gaps
// under it are filled.
class few_descriptors
{
  public:
	explicit few_descriptors(int free_count)
	{
		getrlimit(RLIMIT_NOFILE, &saved);
		// The listing has a descriptor of its own open, which may be the highest one found. It is
		// closed after the loop and becomes one more gap to fill.
		int highest = 0;
		for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd"))
			highest = std::max(highest, std::atoi(entry.path().filename().c_str()));
		rlimit limit = saved;
		// The limit is one more than the highest number allowed: with 7 in use and none to spare
		// it becomes 8. The hard limit is left alone so that the destructor can raise the soft one
		// again.
		limit.rlim_cur = rlim_t(highest + 1 + free_count);
		setrlimit(RLIMIT_NOFILE, &limit);
		// Opening goes on until the system refuses, which shows that every number under the limit
		// is taken.
		for (int descriptor; (descriptor = open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;)
			fillers.push_back(descriptor);
		// Closing this many of the fillers again leaves that number of descriptors for the code
		// under test.
		for (int i = 0; i < free_count && !fillers.empty(); ++i)
		{
			close(fillers.back());
			fillers.pop_back();
		}
	}
	~few_descriptors()
	{
		// The fillers are closed first, then the process gets its former limit back.
		for (int descriptor : fillers) close(descriptor);
		setrlimit(RLIMIT_NOFILE, &saved);
	}

  private:
	rlimit saved = {};
	std::vector<int> fillers;
};

TEST_F(LocalTags, AFolderTheScanCannotListIsReportedWithTheSystemsReason)
{
	open_store();
	sample_tag model = text_tag("model", "data");
	tag_index written = write_sample_local_tag(&model);
	ASSERT_NE(written, NONE);
	const tag model_tag = tag_file_get_subgroup_tag(written);
	tag_files_close();
	const struct
	{
		int free_descriptors; // NONE: no limit
		bool listed;
	} cases[] = {{NONE, true}, {0, false}};
	for (const auto &c : cases)
	{
		SCOPED_TRACE(c.free_descriptors);
		clear_error();
		{
			// The limit lasts for this block alone, so it covers the opening of the store and is
			// gone before the test goes on. The case without a limit creates no object.
			std::unique_ptr<few_descriptors> limit;
			if (c.free_descriptors != NONE) limit = std::make_unique<few_descriptors>(c.free_descriptors);
			tag_files_open(false, nullptr, 0, int16_t(NONE));
		}
		std::string errors = get_error_text();
		// With no descriptor to spare the folder cannot be listed, so its tag is missing although
		// the file is intact.
		EXPECT_EQ(tag_file_find(TEXT, model_tag) != NONE, c.listed);
		EXPECT_EQ(errors.find("couldn't list the local ") != std::string::npos, !c.listed) << errors;
		EXPECT_EQ(errors.find("): too many open files") != std::string::npos, !c.listed) << errors;
		tag_files_close();
	}
}

TEST_F(LocalTags, TheScanTellsAFileItCouldNotReadFromADamagedOne)
{
	open_store();
	sample_tag model = text_tag("model", "data");
	ASSERT_NE(write_sample_local_tag(&model), NONE);
	tag_files_close();
	const std::string good = file_bytes("local/text/model");
	// The intact tag is removed so that each case has just its own file in the folder.
	std::filesystem::remove("local/text/model");

	enum setting
	{
		_three_gigabytes,
		_held_by_another,
		_read_fails
	};
	const struct
	{
		const char *name;
		setting how;
		const char *line;
	} cases[] = {
		{"huge", _three_gigabytes,
			"the local tag file 'local\\text\\huge' is damaged: it is larger than a tag can be (#3221225472 bytes, "
			"at most #2147483647); it is left out"},
		{"held", _held_by_another,
			"the local tag file 'local\\text\\held' couldn't be read: it couldn't be opened (another program holds "
			"the file); it is left out"},
		{"failing", _read_fails,
			"the local tag file 'local\\text\\failing' couldn't be read: its header couldn't be read (an "
			"input/output error of the device); it is left out"},
	};
	for (const auto &test : cases)
	{
		SCOPED_TRACE(test.name);
		std::string path = std::string("local/text/") + test.name;
		// The content starts out correct, so whatever is reported comes from the size, the holder
		// or the read fault.
		write_file(path, good);
		platform_file *holder = nullptr;
		// 3 << 30 is 3221225472, more than the 2147483647 bytes a signed 32-bit size can express.
		if (test.how == _three_gigabytes)
			std::filesystem::resize_file(path, 3ull << 30); // sparse: nothing is written
		else if (test.how == _held_by_another)
			ASSERT_EQ(platform_open_file(
						  path.c_str(), _platform_access_write, _platform_share_none, _platform_open_existing, &holder),
				_platform_error_none);
		else
			platform_set_file_read_fault(1, _platform_error_io_device);
		// The holder or the fault must be in place during this opening, because this is when the
		// scan reads the files.
		open_store();
		// Clearing the fault here keeps it from hitting a later read, such as that of the log.
		platform_set_file_read_fault(0, 0);
		if (holder) platform_close_file(holder);
		EXPECT_NE(log_text().find(test.line), std::string::npos) << log_text();
		tag_file_info filter;
		tag_file_initialize_filter(&filter);
		std::strcpy(filter.name, test.name);
		EXPECT_EQ(tag_file_search(&filter, nullptr, NONE), 0);
		tag_files_close();
		std::filesystem::remove(path);
	}
	// A file whose size was never learned must not be reported with a size of -1.
	EXPECT_EQ(log_text().find("#-1 bytes"), std::string::npos) << log_text();
}

TEST_F(LocalTags, CreateFailsWhenTheGroupFolderCannotBeMade)
{
	open_store();
	// A plain file under the folder's name makes it impossible to create the folder.
	write_file("local/text", "a file where the folder should be");
	EXPECT_EQ(tag_file_create(TEXT, "nowhere", 1), NONE);
	EXPECT_EQ(get_pending_error(), _error_file_system_create);
	EXPECT_NE(log_text().find("couldn't create local tag file 'local\\text\\nowhere'"), std::string::npos)
		<< log_text();
	tag_file_info filter;
	tag_file_initialize_filter(&filter);
	// The filter names no tag, so a count of zero means the failed create left no entry in the
	// store.
	EXPECT_EQ(tag_file_search(&filter, nullptr, NONE), 0);
}

// The second running copy: this test binary started again on one disabled
// test, in the folder and with the answer the parent gives.
const char *const CHILD_FOLDER_VARIABLE = "SCARWICK_EXCLUSIVE_FOLDER";
const char *const CHILD_MODE_VARIABLE = "SCARWICK_EXCLUSIVE_MODE";

// Returns the child's exit status: 0 when its checks passed, or in "crash" mode 3 if it got in and
// 4 if it did not.
int run_second_copy(const std::filesystem::path &folder, const char *mode)
{
	child_options options;
	options.settings = {
		std::string(CHILD_FOLDER_VARIABLE) + "=" + folder.string(), std::string(CHILD_MODE_VARIABLE) + "=" + mode};
	options.dropped_prefix = "SCARWICK_EXCLUSIVE_";
	return run_disabled_test_in_child("ExclusiveModeChild.DISABLED_SecondCopy", options);
}

// The DISABLED_ prefix keeps this out of ordinary runs. It needs the two variables set by
// run_second_copy.
TEST(ExclusiveModeChild, DISABLED_SecondCopy)
{
	const char *folder = std::getenv(CHILD_FOLDER_VARIABLE);
	const char *mode = std::getenv(CHILD_MODE_VARIABLE);
	ASSERT_TRUE(folder && mode);
	std::filesystem::current_path(folder);
	get_system_version();
	initialize_error_manager("second copy");
	initialize_tag_files();
	bool entered = enter_exclusive_mode();
	// _exit skips destructors and exit handlers, so the lock file is left behind as after a real
	// crash.
	if (std::strcmp(mode, "crash") == 0) _exit(entered ? 3 : 4);
	// Any mode other than "expect entry" that reaches this line expects to be refused.
	EXPECT_EQ(entered, std::strcmp(mode, "expect entry") == 0);
}

TEST_F(LocalTags, ExclusiveModeKeepsASecondCopyOut)
{
	ASSERT_TRUE(enter_exclusive_mode());
	EXPECT_TRUE(std::filesystem::exists("local/vorn2"));
	EXPECT_EQ(run_second_copy(application_folder, "expect refusal"), 0);
	exit_exclusive_mode();
	EXPECT_FALSE(std::filesystem::exists("local/vorn2"));

	// Once released, another copy gets in.
	EXPECT_EQ(run_second_copy(application_folder, "expect entry"), 0);

	// A copy that dies holding the file leaves it behind; the next run takes it.
	EXPECT_EQ(run_second_copy(application_folder, "crash"), 3);
	EXPECT_TRUE(std::filesystem::exists("local/vorn2"));
	// The file's presence does not keep a copy out. What counts is whether a running process holds
	// it, and the holder has died.
	ASSERT_TRUE(enter_exclusive_mode());
	exit_exclusive_mode();
}

// Leaving removes the file while it is still held, and only the file this
// copy holds: one that took its place meanwhile (another copy's) stays.
TEST_F(LocalTags, LeavingExclusiveModeRemovesOnlyItsOwnFile)
{
	ASSERT_TRUE(enter_exclusive_mode());
	EXPECT_TRUE(exclusive_mode_is_held());
	// A second holder, even in this process, is refused.
	file_reference lock;
	file_reference_initialize(&lock, _file_reference_application_relative);
	file_reference_add_directory(&lock, "local");
	file_reference_set_name(&lock, "vorn2");
	// The lock is tried directly, without enter_exclusive_mode, to show that the hold works within
	// one process too.
	EXPECT_FALSE(file_hold_lock(&lock));
	EXPECT_EQ(file_get_last_system_error(), _platform_error_sharing_violation);
	write_file("local/another copy's lock", "");
	// The rename puts another file under the lock's name while this copy still holds the first
	// one, so leaving must not go by the name alone.
	std::filesystem::rename("local/another copy's lock", "local/vorn2");
	exit_exclusive_mode();
	EXPECT_FALSE(exclusive_mode_is_held());
	EXPECT_TRUE(std::filesystem::exists("local/vorn2"));

	// "local" may not be there yet when the lock is first taken.
	std::filesystem::remove_all("local");
	// Entering has to create the "local" folder as well as the file.
	ASSERT_TRUE(enter_exclusive_mode());
	EXPECT_TRUE(std::filesystem::exists("local/vorn2"));
	exit_exclusive_mode();
	EXPECT_FALSE(std::filesystem::exists("local/vorn2"));
}
}
