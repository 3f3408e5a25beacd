// Saves of local tags under faults: every change to a tag's file writes the
// file anew beside it and puts it in place only when complete, so a write,
// sync or rename that fails leaves the old file byte for byte and the store's
// view of the tag as it was. What an interrupted save left is removed when
// the store opens.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "file_faults.h"
#include "tag_store_fixture.h"

namespace
{
const tag TEXT = four_cc("text");
const char *const NOTES_PATH = "local/text/notes";
const char *const NOTES_TEXT = "the notes as they were";

void write_file(const std::string &path, const std::string &bytes)
{
	std::ofstream stream(path, std::ios::binary | std::ios::trunc);
	stream.write(bytes.data(), std::streamsize(bytes.size()));
}

bool saving_files_left(const char *folder)
{
	for (const auto &entry : std::filesystem::directory_iterator(folder))
		if (entry.path().filename().string().starts_with("~")) return true;
	return false;
}

struct local_change
{
	const char *what;
	// Makes the change; true when it says it succeeded.
	std::function<bool(void)> change;
	// What a failed change reports.
	error_code failure;
};

class LocalSaves : public TagStoreTest
{
  protected:
	void SetUp() override
	{
		TagStoreTest::SetUp();
		write_foundation_file(0, {text_tag("old mill", "archived")});
		sample_tag notes = text_tag("notes", NOTES_TEXT);
		ASSERT_NE(write_sample_local_tag(&notes), NONE);
		tag_files_close();
		notes_file = read_whole_file(NOTES_PATH);
	}

	// The folder as SetUp left it, and the store opened on it.
	void restore(void)
	{
		tag_files_close();
		std::filesystem::remove_all("local/text");
		std::filesystem::create_directories("local/text");
		write_file(NOTES_PATH, notes_file);
		open_store();
	}

	static tag_index notes(void)
	{
		return tag_file_find(TEXT, four_cc("note"));
	}

	// Every kind of change to a local tag, each made once.
	static std::vector<local_change> local_changes(void);

	std::string notes_file;
};

std::vector<local_change> LocalSaves::local_changes(void)
{
	return {
		{"write into it",
			[]
			{
				tag_index index = notes();
				return tag_file_write(&index, 4, 5, "XXXXX");
			},
			_error_file_system_write},
		{"write past its end",
			[]
			{
				tag_index index = notes();
				return tag_file_write(&index, 30, 3, "end");
			},
			_error_file_system_write},
		{"replace its data",
			[]
			{
				tag_index index = notes();
				return tag_file_replace_data(&index, 2, 3, "new");
			},
			_error_file_system_write},
		{"change its header",
			[]
			{
				tag_index index = notes();
				return tag_file_set_user_value(&index, 99);
			},
			_error_file_system_write},
		{"create it anew", [] { return tag_file_create(TEXT, "notes", 1) != NONE; }, _error_file_system_create},
		{"copy an archive's tag",
			[]
			{
				tag_index index = tag_file_find(TEXT, subgroup_tag_from_name("old mill"));
				return tag_file_write(&index, 0, 3, "new");
			},
			_error_file_system_write},
	};
}

TEST_F(LocalSaves, AChangeFailingAtAnyPointLeavesTheTagAsItWas)
{
	for (const local_change &change : local_changes())
	{
		SCOPED_TRACE(change.what);
		restore();
		std::vector<file_fault_point> points = count_file_fault_points([&] { ASSERT_TRUE(change.change()); });
		ASSERT_FALSE(points.empty());
		for (const file_fault_point &point : points)
		{
			SCOPED_TRACE(describe(point));
			restore();
			fail_file_operation(point);
			bool changed = change.change();
			clear_file_faults();

			// Only the folder's sync comes after the new file took the old one's place.
			bool in_place = point.operation == _platform_fault_sync && point.call == point.of_calls;
			EXPECT_EQ(changed, in_place);
			EXPECT_EQ(get_pending_error(), in_place ? error_code(_error_file_system_write) : change.failure);
			clear_error();
			EXPECT_FALSE(saving_files_left("local/text"));
			if (in_place) continue;
			EXPECT_EQ(read_whole_file(NOTES_PATH), notes_file);
			EXPECT_FALSE(std::filesystem::exists("local/text/old mill"));
			// The store, and a store opened anew, see the tags as they were.
			for (int opening = 0; opening < 2; ++opening)
			{
				EXPECT_EQ(tag_data(notes()), NOTES_TEXT);
				EXPECT_EQ(tag_file_get_user_value(notes()), 0);
				EXPECT_EQ(tag_data(tag_file_find(TEXT, subgroup_tag_from_name("old mill"))), "archived");
				open_store();
			}
		}
	}
}

TEST_F(LocalSaves, AnOpenFailingAfterTheSavingFileWasMadeLeavesNothingBehind)
{
	// Each open the change makes fails in turn, after the system made or
	// opened the file: the create of the saving file and the open that
	// follows it among them. What the save made goes at once.
	for (const local_change &change : local_changes())
	{
		SCOPED_TRACE(change.what);
		restore();
		uint32_t before = platform_count_file_opens();
		ASSERT_TRUE(change.change());
		uint32_t opens = platform_count_file_opens() - before;
		ASSERT_GE(opens, 2u) << "the saving file's create and open";
		int failed_changes = 0;
		for (uint32_t open = 1; open <= opens; ++open)
		{
			SCOPED_TRACE("open " + std::to_string(open) + " of " + std::to_string(opens));
			restore();
			platform_set_file_open_fault(open, _platform_error_io_device);
			bool changed = change.change();
			platform_set_file_open_fault(0, 0);
			clear_error();
			EXPECT_FALSE(saving_files_left("local/text"));
			if (changed) continue;
			++failed_changes;
			EXPECT_EQ(read_whole_file(NOTES_PATH), notes_file);
			EXPECT_FALSE(std::filesystem::exists("local/text/old mill"));
		}
		EXPECT_GE(failed_changes, 2);
	}
}

TEST_F(LocalSaves, WhatAnInterruptedSaveLeftIsRemovedWhenTheStoreOpens)
{
	const std::string archive = read_whole_file("tags/small install");
	// Left by saves cut short, in the folder of the file each was to replace,
	// and two of the naming of an earlier version.
	const char *const leftovers[] = {"local/text/~saving:notes", "tags/~saving:small install",
		"plugins/~saving:a plug-in", "preferences/~saving:screen", "local/~saving text.notes",
		"~saving preferences.screen"};
	std::filesystem::create_directories("preferences");
	for (const char *path : leftovers) write_file(path, notes_file.substr(0, 70));
	// Not a save's: a name of the earlier kind in a folder where no save put one.
	write_file("plugins/~saving notes", "a note");

	initialize_error_manager("scarwick");
	open_store();
	const std::string log = log_text();
	for (const char *path : leftovers)
	{
		SCOPED_TRACE(path);
		EXPECT_FALSE(std::filesystem::exists(path));
		std::string spoken = path;
		std::replace(spoken.begin(), spoken.end(), '/', '\\');
		EXPECT_NE(log.find("removed '" + spoken + "', left behind by a save that did not finish\n"), std::string::npos)
			<< log;
	}
	EXPECT_TRUE(std::filesystem::exists("plugins/~saving notes"));
	// What they were to replace is as it was.
	EXPECT_EQ(read_whole_file(NOTES_PATH), notes_file);
	EXPECT_EQ(read_whole_file("tags/small install"), archive);
	EXPECT_EQ(tag_data(notes()), NOTES_TEXT);
	EXPECT_EQ(get_pending_error(), _error_none);
}
}
