// Archives under faults: a write that the system fails, or a process that ends,
// at any point leaves the old archive as it was; what an interrupted write
// left is removed when the store next opens; files in the store's folders
// that are not good archives (stray text, cut short, data that does not match
// its CRC) are told of once in the log and never leave an error pending.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "file_faults.h"
#include "plugin_fixture.h"

namespace
{
const char *const PLUGIN_PATH = "plugins/plugin a";
const char *const LEFTOVER_PATH = "plugins/~saving:plugin a";

void write_bytes(const char *path, const std::string &bytes)
{
	std::ofstream stream(path, std::ios::binary | std::ios::trunc);
	stream.write(bytes.data(), std::streamsize(bytes.size()));
}

size_t count_of(const std::string &text, const std::string &part)
{
	size_t count = 0;
	for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
	return count;
}

bool saving_files_left(const char *folder)
{
	for (const auto &entry : std::filesystem::directory_iterator(folder))
		if (entry.path().filename().string().starts_with("~")) return true;
	return false;
}

// The old archive holds one small tag; the new one holds every local tag: a
// large one (more than one copy buffer) and a small one.
class ArchiveWriter : public PluginTest
{
  protected:
	void SetUp() override
	{
		PluginTest::SetUp();
		write_plugin("plugin a", _tag_file_type_plugin, 1, {text_tag("green hill", "the old text")});
		old_archive = read_whole_file(PLUGIN_PATH);
		large.assign(MONOLITHIC_COPY_BUFFER_SIZE + 1000, 'L');
		sample_tag samples[] = {sample_tag{four_cc("text"), "large", large.data(), int32_t(large.size()), 0},
			text_tag("green hill", "the new text")};
		for (const sample_tag &sample : samples) ASSERT_NE(write_sample_local_tag(&sample), NONE);
	}

	// Writes "plugin a" anew from the local tags.
	static bool write_new_archive(void)
	{
		return build_plugin_file("plugin a", "example.org/a", false, 2, nullptr, nullptr);
	}

	// How many tags the archive in place holds; -1 when it cannot be read.
	static int archive_tag_count(void)
	{
		file_reference reference;
		plugin_reference("plugin a", &reference);
		tag_file_header header;
		return read_monolithic_file_header(&reference, &header) ? header.tag_count : -1;
	}

	std::string old_archive;
	std::string large;
};

// The local tags the new archive is built from: "large" and "green hill".
const int LOCAL_TAG_COUNT = 2;
const char *const GREEN_HILL_PATH = "local/text/green hill";

// A descriptor of a file holding a lock of its own, as another program's.
struct outside_holder
{
	int descriptor;
	explicit outside_holder(const char *path)
	{
		descriptor = open(path, O_RDWR | O_CLOEXEC);
		if (descriptor >= 0 && flock(descriptor, LOCK_EX | LOCK_NB) != 0)
		{
			close(descriptor);
			descriptor = -1;
		}
	}
	~outside_holder()
	{
		if (descriptor >= 0) close(descriptor);
	}
};

TEST_F(ArchiveWriter, AWriteFailingAtAnyPointLeavesTheOldArchiveAsItWas)
{
	std::vector<file_fault_point> points = count_file_fault_points([] { ASSERT_TRUE(write_new_archive()); });
	const std::string new_archive = read_whole_file(PLUGIN_PATH);
	ASSERT_NE(new_archive, old_archive);
	// At least the header, the data in two chunks and the headers again; the
	// file's sync, the sync in the replace and the folder's; the move.
	ASSERT_GE(points.size(), 8u);

	for (const file_fault_point &point : points)
	{
		SCOPED_TRACE(describe(point));
		write_bytes(PLUGIN_PATH, old_archive);
		initialize_error_manager("scarwick");
		fail_file_operation(point);
		bool written = write_new_archive();
		clear_file_faults();

		// Only the folder's sync comes after the new archive took the old one's place.
		bool in_place = point.operation == _platform_fault_sync && point.call == point.of_calls;
		EXPECT_EQ(written, in_place);
		EXPECT_TRUE(read_whole_file(PLUGIN_PATH) == (in_place ? new_archive : old_archive));
		EXPECT_FALSE(saving_files_left("plugins"));
		EXPECT_EQ(get_pending_error(), _error_file_system_write);
		EXPECT_NE(log_text().find("the disk is full"), std::string::npos) << log_text();
		clear_error();
	}

	// The store reads the old archive as the plugin it was.
	write_bytes(PLUGIN_PATH, old_archive);
	ASSERT_TRUE(tag_file_delete(tag_file_find(four_cc("text"), subgroup_tag_from_name("green hill"))));
	open_store();
	int16_t plugin = plugin_index("plugin a");
	ASSERT_NE(plugin, NONE);
	load_temporary_plugin(plugin);
	EXPECT_EQ(visible_text("green hill"), "the old text");
	EXPECT_EQ(get_pending_error(), _error_none);
}

TEST_F(ArchiveWriter, AnOpenFailingAfterTheNewArchiveWasMadeLeavesNothingBehind)
{
	uint32_t before = platform_count_file_opens();
	ASSERT_TRUE(write_new_archive());
	uint32_t opens = platform_count_file_opens() - before;
	ASSERT_GE(opens, 2u) << "the new archive's create and open";
	for (uint32_t open = 1; open <= opens; ++open)
	{
		SCOPED_TRACE("open " + std::to_string(open) + " of " + std::to_string(opens));
		write_bytes(PLUGIN_PATH, old_archive);
		platform_set_file_open_fault(open, _platform_error_io_device);
		bool written = write_new_archive();
		platform_set_file_open_fault(0, 0);
		EXPECT_FALSE(written);
		EXPECT_TRUE(read_whole_file(PLUGIN_PATH) == old_archive);
		// Gone at once, not when the store next opens.
		EXPECT_FALSE(saving_files_left("plugins"));
		EXPECT_NE(get_pending_error(), _error_none);
		clear_error();
	}
}

TEST_F(ArchiveWriter, ABuildThatCannotReadATagFailsNamingItAndKeepsTheOldArchive)
{
	// The reads of a build, once the first has read what it keeps.
	ASSERT_TRUE(write_new_archive());
	uint32_t before = platform_count_file_reads();
	ASSERT_TRUE(write_new_archive());
	uint32_t reads = platform_count_file_reads() - before;
	ASSERT_EQ(archive_tag_count(), LOCAL_TAG_COUNT);
	ASSERT_GE(reads, 3u) << "the large tag in two pieces and the small one";
	for (uint32_t read = 1; read <= reads; ++read)
	{
		SCOPED_TRACE("read " + std::to_string(read) + " of " + std::to_string(reads));
		write_bytes(PLUGIN_PATH, old_archive);
		initialize_error_manager("scarwick");
		platform_set_file_read_fault(read, _platform_error_io_device);
		bool written = write_new_archive();
		platform_set_file_read_fault(0, 0);
		EXPECT_FALSE(written);
		EXPECT_TRUE(read_whole_file(PLUGIN_PATH) == old_archive);
		EXPECT_FALSE(saving_files_left("plugins"));
		EXPECT_EQ(get_pending_error(), _error_file_system_read);
		EXPECT_NE(log_text().find("' ('text') for new monolithic file 'plugins\\plugin a' (an input/output error of "
								  "the device)"),
			std::string::npos)
			<< log_text();
		clear_error();
	}
}

TEST_F(ArchiveWriter, ATagAnotherProgramHeldWhenTheTagsOpenedFailsTheBuild)
{
	{
		outside_holder holder(GREEN_HILL_PATH);
		ASSERT_GE(holder.descriptor, 0);
		open_store();
	}
	// It is free now, but the store never read it: an archive built now
	// would lack it.
	EXPECT_FALSE(write_new_archive());
	EXPECT_TRUE(read_whole_file(PLUGIN_PATH) == old_archive);
	EXPECT_FALSE(saving_files_left("plugins"));
	EXPECT_EQ(get_pending_error(), _error_file_system_read);
	EXPECT_NE(log_text().find("couldn't build 'plugins\\plugin a': the local tag 'local\\text\\green hill' couldn't "
							  "be read when the tags were opened: it couldn't be opened (another program holds the "
							  "file)"),
		std::string::npos)
		<< log_text();
	clear_error();
	// The foundation files are not built either.
	EXPECT_FALSE(build_foundation_files());
	EXPECT_EQ(get_pending_error(), _error_file_system_read);
	clear_error();

	// Opened again, the store holds every tag and the archive is whole.
	open_store();
	EXPECT_TRUE(write_new_archive()) << log_text();
	EXPECT_EQ(archive_tag_count(), LOCAL_TAG_COUNT);
}

TEST_F(ArchiveWriter, AReadFailingWhileTheTagsOpenNeverGivesAnArchiveThatLacksATag)
{
	tag_files_close();
	uint32_t before = platform_count_file_reads();
	open_store();
	uint32_t reads = platform_count_file_reads() - before;
	ASSERT_GE(reads, uint32_t(LOCAL_TAG_COUNT));
	int refused = 0;
	for (uint32_t read = 1; read <= reads; ++read)
	{
		SCOPED_TRACE("read " + std::to_string(read) + " of " + std::to_string(reads));
		write_bytes(PLUGIN_PATH, old_archive);
		tag_files_close();
		platform_set_file_read_fault(read, _platform_error_io_device);
		open_store();
		platform_set_file_read_fault(0, 0);
		clear_error();
		if (write_new_archive())
		{
			EXPECT_EQ(archive_tag_count(), LOCAL_TAG_COUNT);
			continue;
		}
		++refused;
		EXPECT_TRUE(read_whole_file(PLUGIN_PATH) == old_archive);
		EXPECT_EQ(get_pending_error(), _error_file_system_read);
		EXPECT_NE(
			log_text().find("couldn't be read when the tags were opened: its header couldn't be read (an input/output "
							"error of the device)"),
			std::string::npos)
			<< log_text();
		clear_error();
	}
	// One failing read for each local tag's header at least.
	EXPECT_GE(refused, LOCAL_TAG_COUNT);
}

TEST_F(ArchiveWriter, ALocalFileThatIsNoTagIsLeftOutAndTheBuildGoesOn)
{
	write_bytes("local/text/readme", "Local tags go in these folders.\n");
	open_store();
	EXPECT_TRUE(write_new_archive()) << log_text();
	EXPECT_EQ(archive_tag_count(), LOCAL_TAG_COUNT);
	EXPECT_NE(log_text().find("the local tag file 'local\\text\\readme' is damaged"), std::string::npos) << log_text();
}

TEST_F(ArchiveWriter, AFullFileSystemLeavesTheOldArchiveAsItWas)
{
	// A real limit of the system: no file of this process may grow past 64 KB.
	rlimit old_limit;
	ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
	void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
	rlimit limit = {64 * 1024, old_limit.rlim_max};
	ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
	bool written = write_new_archive();
	setrlimit(RLIMIT_FSIZE, &old_limit);
	std::signal(SIGXFSZ, old_handler);

	EXPECT_FALSE(written);
	EXPECT_TRUE(read_whole_file(PLUGIN_PATH) == old_archive);
	EXPECT_FALSE(saving_files_left("plugins"));
	EXPECT_NE(log_text().find("failed to write to new monolithic file 'plugins\\plugin a': the disk is full"),
		std::string::npos)
		<< log_text();
	clear_error();
}

// A process that ends in the middle of the write: this test binary started
// again on a disabled test, which writes the archive and ends at the call the
// parent names.
const char *const CHILD_FOLDER_VARIABLE = "SCARWICK_ARCHIVE_FOLDER";
const char *const CHILD_POINT_VARIABLE = "SCARWICK_ARCHIVE_POINT";

int run_writer_that_ends(const std::filesystem::path &folder, const file_fault_point &point)
{
	child_options options;
	options.settings = {std::string(CHILD_FOLDER_VARIABLE) + "=" + folder.string(),
		std::string(CHILD_POINT_VARIABLE) + "=" + std::to_string(int(point.operation)) + " " +
			std::to_string(point.call)};
	options.dropped_prefix = "SCARWICK_ARCHIVE_";
	return run_disabled_test_in_child("ArchiveWriterChild.DISABLED_EndsAtTheCallItIsGiven", options);
}

TEST(ArchiveWriterChild, DISABLED_EndsAtTheCallItIsGiven)
{
	const char *folder = std::getenv(CHILD_FOLDER_VARIABLE);
	const char *point = std::getenv(CHILD_POINT_VARIABLE);
	ASSERT_TRUE(folder && point);
	int operation = 0;
	unsigned call = 0;
	ASSERT_EQ(std::sscanf(point, "%d %u", &operation, &call), 2);
	std::filesystem::current_path(folder);
	get_system_version();
	initialize_error_manager("scarwick");
	initialize_tag_files();
	ASSERT_TRUE(tag_files_open(false, nullptr, 0, int16_t(NONE)));
	platform_set_file_fault(platform_file_fault_operation(operation), call, _platform_fault_ends_process);
	build_plugin_file("plugin a", "example.org/a", false, 2, nullptr, nullptr);
	// Reached only when the process was not ended.
	std::exit(1);
}

TEST_F(ArchiveWriter, AProcessEndingAtAnyPointLeavesTheOldArchiveAndTheNextOpeningRemovesWhatItLeft)
{
	std::vector<file_fault_point> points = count_file_fault_points([] { ASSERT_TRUE(write_new_archive()); });
	tag_files_close();
	for (const file_fault_point &point : points)
	{
		SCOPED_TRACE(describe(point));
		write_bytes(PLUGIN_PATH, old_archive);
		ASSERT_EQ(run_writer_that_ends(application_folder, point), PLATFORM_FAULT_EXIT_CODE);

		// Ended after the move (at the folder's sync) the new archive is in
		// place, whole: the store below takes it without a warning.
		bool in_place = point.operation == _platform_fault_sync && point.call == point.of_calls;
		EXPECT_EQ(read_whole_file(PLUGIN_PATH) == old_archive, !in_place);
		EXPECT_EQ(std::filesystem::exists(LEFTOVER_PATH), !in_place);

		initialize_error_manager("scarwick");
		open_store();
		EXPECT_FALSE(saving_files_left("plugins"));
		const char *removal = "removed 'plugins\\~saving:plugin a', left behind by a save that did not finish";
		EXPECT_EQ(count_of(log_text(), removal), in_place ? 0u : 1u) << log_text();
		EXPECT_NE(plugin_index("plugin a"), NONE);
		EXPECT_EQ(log_text().find("warning"), std::string::npos) << log_text();
		EXPECT_EQ(get_pending_error(), _error_none);
		tag_files_close();
	}
}

// Files in "plugins" and "tags" that are not good archives.
using StrayArchives = PluginTest;

TEST_F(StrayArchives, FilesThatAreNotGoodArchivesAreToldOfOnceAndLeaveNothingPending)
{
	write_plugin("good plugin", _tag_file_type_plugin, 1, {text_tag("green hill", "good")});
	write_foundation_file(1, {text_tag("medium", "medium text")});
	const std::string good = read_whole_file("plugins/good plugin");
	tag_files_close();

	std::string bad_data = good;
	bad_data.back() ^= 0x20;
	std::string cut_short = good.substr(0, good.size() - 3);
	struct stray
	{
		const char *path;
		std::string bytes;
		const char *reason;
	};
	const stray strays[] = {
		{"plugins/readme.txt", "Put plug-ins in this folder.\n", "has no header"},
		{"plugins/half a plugin", cut_short, "had a bad header"},
		{"plugins/empty", "", "has no header"},
		{"plugins/damaged plugin", bad_data, "does not match its checksum"},
		{"tags/small install", bad_data.substr(0, 100), "has no header"},
	};
	for (const stray &file : strays) write_bytes(file.path, file.bytes);

	// The folder is read when the store starts and at every opening.
	initialize_error_manager("scarwick");
	initialize_tag_files();
	for (int opening = 0; opening < 3; ++opening)
	{
		open_store();
		EXPECT_EQ(get_pending_error(), _error_none);
	}
	const std::string log = log_text();
	for (const stray &file : strays)
	{
		SCOPED_TRACE(file.path);
		std::string spoken = file.path;
		spoken.replace(spoken.find('/'), 1, "\\");
		EXPECT_EQ(count_of(log, "'" + spoken + "'"), 1u) << log;
		size_t line = log.find("'" + spoken + "'");
		ASSERT_NE(line, std::string::npos);
		size_t start = log.rfind('\n', line) + 1;
		std::string text = log.substr(start, log.find('\n', line) - start);
		EXPECT_TRUE(text.starts_with("warning: ")) << text;
		EXPECT_NE(text.find(file.reason), std::string::npos) << text;
		EXPECT_NE(text.find("it is left out"), std::string::npos) << text;
	}
	// The good ones are all there.
	EXPECT_EQ(tag_file_get_plugins(nullptr), 1);
	EXPECT_NE(plugin_index("good plugin"), NONE);
	EXPECT_NE(tag_file_find(four_cc("text"), subgroup_tag_from_name("medium")), NONE);
	EXPECT_FALSE(tag_files_have_all_foundation_files());
}

TEST_F(StrayArchives, AnArchiveWhoseDataWasChangedIsRefusedUntilItIsWhole)
{
	write_foundation_file(0, {text_tag("alpha", "first text"), text_tag("omega", "last text")});
	ASSERT_NE(tag_file_find(four_cc("text"), four_cc("alph")), NONE);
	tag_files_close();
	const std::string good = read_whole_file("tags/small install");
	std::string changed = good;
	changed[changed.size() - 2] = 'X';
	write_bytes("tags/small install", changed);

	open_store();
	EXPECT_EQ(tag_file_find(four_cc("text"), four_cc("alph")), NONE);
	EXPECT_EQ(get_pending_error(), _error_none);
	EXPECT_NE(log_text().find("warning: the data of the monolithic file 'tags\\small install' does not match its "
							  "checksum"),
		std::string::npos)
		<< log_text();

	// Asked for by name it is an error, told as a warning.
	file_reference reference;
	file_reference_initialize(&reference, _file_reference_application_relative);
	file_reference_add_directory(&reference, "tags");
	file_reference_set_name(&reference, "small install");
	tag_file_header header;
	ASSERT_TRUE(read_monolithic_file_header(&reference, &header));
	EXPECT_FALSE(read_monolithic_file_tags(&reference, &header, true));
	EXPECT_EQ(get_pending_error(), _error_warning);
	clear_error();

	tag_files_close();
	write_bytes("tags/small install", good);
	open_store();
	EXPECT_EQ(tag_data(tag_file_find(four_cc("text"), four_cc("omeg"))), "last text");
}
}
