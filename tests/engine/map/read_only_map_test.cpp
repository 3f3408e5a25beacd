// Reading a local map takes its file read-only and shares it with other
// readers: a map another program is reading, or one the user may only read,
// opens. A map that cannot be read says why.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <grp.h>
#include <string>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "mesh_fixture.h"

namespace
{
const char *const MAP_FILE = "local/meshes/sample map";

class ReadOnlyMap : public MeshTest
{
  protected:
	void SetUp() override
	{
		MeshTest::SetUp();
		ASSERT_STREQ(SAMPLE_MAP_NAME, "sample map");
		map = build_sample_map();
		ASSERT_NE(map, tag(NONE));
		// The store holds no file of the map now.
		tag_files_flush();
	}

	tag map = tag(NONE);
};

// A descriptor of the file holding a lock of its own, as another program's.
struct outside_holder
{
	int descriptor;
	outside_holder(const char *path, int open_mode, int lock)
	{
		descriptor = open(path, open_mode | O_CLOEXEC);
		if (descriptor >= 0 && flock(descriptor, lock | LOCK_NB) != 0)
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

TEST_F(ReadOnlyMap, AMapAnotherProgramReadsOpensAndOneItWritesSaysWhy)
{
	{
		outside_holder reader(MAP_FILE, O_RDONLY, LOCK_SH);
		ASSERT_GE(reader.descriptor, 0);
		EXPECT_TRUE(open_map(map)) << log_text();
		close_map();
		tag_files_flush();
	}
	{
		outside_holder writer(MAP_FILE, O_RDWR, LOCK_EX);
		ASSERT_GE(writer.descriptor, 0);
		clear_error();
		EXPECT_FALSE(open_map(map));
		EXPECT_TRUE(logged("couldn't open local tag file 'local\\meshes\\sample map': another program holds the file."))
			<< log_text();
	}
	clear_error();
	EXPECT_TRUE(open_map(map)) << log_text();
}

// The copy that may only read: this test binary started again on a disabled
// test, which gives up the superuser's rights (when it has them) before it
// opens the store.
const char *const CHILD_FOLDER_VARIABLE = "SCARWICK_READER_FOLDER";
const char *const CHILD_MAP_VARIABLE = "SCARWICK_READER_MAP";
const uid_t NOBODY = 65534;

TEST(ReadOnlyMapChild, DISABLED_OpensTheMapItMayOnlyRead)
{
	const char *folder = std::getenv(CHILD_FOLDER_VARIABLE);
	const char *map_text = std::getenv(CHILD_MAP_VARIABLE);
	ASSERT_TRUE(folder && map_text);
	tag map = tag(std::strtoul(map_text, nullptr, 16));
	std::filesystem::current_path(folder);
	if (geteuid() == 0)
	{
		ASSERT_EQ(setgroups(0, nullptr), 0);
		ASSERT_EQ(setgid(NOBODY), 0);
		ASSERT_EQ(setuid(NOBODY), 0);
	}
	ASSERT_NE(access(MAP_FILE, W_OK), 0) << "the map must not be writable here";
	ASSERT_EQ(access(MAP_FILE, R_OK), 0);

	get_system_version();
	initialize_error_manager("reader");
	initialize_tag_files();
	ASSERT_TRUE(tag_files_open(false, nullptr, 0, int16_t(NONE)));
	initialize_sample_map_modules();
	EXPECT_TRUE(open_sample_map(map)) << read_whole_file(LOG_FILE_NAME);
	EXPECT_EQ(get_mesh_width(), SAMPLE_MAP_WIDTH * 32);
	close_sample_map();

	// Saving is what it may not do, and the message says why.
	tag_index index = tag_file_find(MESH_DEFINITION_GROUP_TAG, map);
	ASSERT_NE(index, NONE);
	EXPECT_FALSE(tag_file_write(&index, 0, 4, "none"));
	EXPECT_NE(read_whole_file(LOG_FILE_NAME).find("local\\meshes\\sample map': access denied"), std::string::npos)
		<< read_whole_file(LOG_FILE_NAME);
	tag_files_close();
}

TEST_F(ReadOnlyMap, AMapTheUserMayOnlyReadOpens)
{
	tag_files_close();
	const std::filesystem::path folder = std::filesystem::current_path();
	// The map's files may be read by anyone and written by no one; the
	// folders on the way may be entered; the log may be written.
	for (const auto &entry : std::filesystem::recursive_directory_iterator(folder / "local"))
		if (entry.is_regular_file()) std::filesystem::permissions(entry.path(), std::filesystem::perms(0444));
	for (std::filesystem::path up = folder; up != up.parent_path() && up != std::filesystem::temp_directory_path();
		 up = up.parent_path())
		std::filesystem::permissions(up, std::filesystem::perms(0755));
	std::filesystem::permissions(LOG_FILE_NAME, std::filesystem::perms(0666));

	char map_text[16];
	std::snprintf(map_text, sizeof(map_text), "%08x", unsigned(map));
	child_options options;
	options.settings = {
		std::string(CHILD_FOLDER_VARIABLE) + "=" + folder.string(), std::string(CHILD_MAP_VARIABLE) + "=" + map_text};
	options.dropped_prefix = "SCARWICK_READER_";
	EXPECT_EQ(run_disabled_test_in_child("ReadOnlyMapChild.DISABLED_OpensTheMapItMayOnlyRead", options), 0);
	EXPECT_TRUE(tag_files_open(false, nullptr, 0, int16_t(NONE)));
}
}
