// Saves and the rights on the file they replace: a save writes a new file and
// moves it onto the old one, and the move must not do what a direct write
// could not. A file the user may not write is refused with the system's
// reason and stays as it was; a file that is replaced keeps its mode (and its
// owner and group where the system lets the saver give them).
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <grp.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "tag_store_fixture.h"

namespace
{
const tag TEXT = four_cc("text");
const uid_t NOBODY = 65534;

bool saving_files_left(const char *folder)
{
	for (const auto &entry : std::filesystem::directory_iterator(folder))
		if (entry.path().filename().string().starts_with("~")) return true;
	return false;
}

struct stat status_of(const std::string &path)
{
	struct stat status = {};
	EXPECT_EQ(stat(path.c_str(), &status), 0) << path;
	return status;
}

std::string local_text_path(const char *name)
{
	return std::string("local/text/") + name;
}

class SavePermissions : public TagStoreTest
{
  protected:
	// A local text tag of that name, whose file then gets the mode.
	static void make_tag(const char *name, mode_t mode)
	{
		sample_tag sample = text_tag(name, "the old text");
		ASSERT_NE(write_sample_local_tag(&sample), NONE);
		ASSERT_EQ(chmod(local_text_path(name).c_str(), mode), 0);
	}

	static bool save_new_text(const char *name)
	{
		tag_index index = tag_file_find(TEXT, subgroup_tag_from_name(name));
		EXPECT_NE(index, NONE) << name;
		return index != NONE && tag_file_replace_data(&index, 1, 8, "new text");
	}
};

TEST_F(SavePermissions, AReplacedFileKeepsItsMode)
{
	struct mode_case
	{
		const char *name;
		mode_t mode;
	};
	// Modes the owner may write, none of them what a new file gets.
	const mode_case cases[] = {
		{"private", 0600}, {"group reads", 0640}, {"group writes", 0660}, {"all read", 0664}, {"odd", 0604}};
	open_store();
	for (const mode_case &test : cases) make_tag(test.name, test.mode);
	for (const mode_case &test : cases)
	{
		SCOPED_TRACE(test.name);
		ASSERT_TRUE(save_new_text(test.name)) << log_text();
		EXPECT_EQ(status_of(local_text_path(test.name)).st_mode & 07777, test.mode);
		EXPECT_EQ(tag_data(tag_file_find(TEXT, subgroup_tag_from_name(test.name))), "new text");
	}
	EXPECT_FALSE(saving_files_left("local/text"));
}

TEST_F(SavePermissions, TheSuperuserReplacesAReadOnlyFileAndItStaysReadOnly)
{
	// A direct write by the superuser goes through a mode of 444, so the save
	// does too; what it must not do is leave the file writable.
	if (geteuid() != 0) GTEST_SKIP() << "only the superuser may write a file of mode 444";
	open_store();
	make_tag("read only", 0444);
	ASSERT_TRUE(save_new_text("read only")) << log_text();
	EXPECT_EQ(status_of(local_text_path("read only")).st_mode & 07777, 0444u);
	EXPECT_EQ(tag_data(tag_file_find(TEXT, subgroup_tag_from_name("read only"))), "new text");
}

// The saves an ordinary user makes: this test binary started again on a
// disabled test, which gives up the superuser's rights (when it has them)
// and saves each tag the parent prepared; the parent then looks at the files.
const char *const CHILD_FOLDER_VARIABLE = "SCARWICK_SAVER_FOLDER";
const char *const CHILD_REFUSED_VARIABLE = "SCARWICK_SAVER_REFUSED";
const char *const CHILD_REPLACED_VARIABLE = "SCARWICK_SAVER_REPLACED";

// A ":"-separated list of names from a variable.
std::vector<std::string> names_in(const char *variable)
{
	std::vector<std::string> names;
	const char *text = std::getenv(variable);
	std::string all = text ? text : "";
	for (size_t start = 0; start < all.size();)
	{
		size_t end = all.find(':', start);
		if (end == std::string::npos) end = all.size();
		if (end > start) names.push_back(all.substr(start, end - start));
		start = end + 1;
	}
	return names;
}

TEST(SavePermissionsChild, DISABLED_SavesAsAnOrdinaryUser)
{
	const char *folder = std::getenv(CHILD_FOLDER_VARIABLE);
	ASSERT_TRUE(folder);
	std::filesystem::current_path(folder);
	if (geteuid() == 0)
	{
		ASSERT_EQ(setgroups(0, nullptr), 0);
		ASSERT_EQ(setgid(NOBODY), 0);
		ASSERT_EQ(setuid(NOBODY), 0);
	}
	get_system_version();
	initialize_error_manager("saver");
	initialize_tag_files();
	ASSERT_TRUE(tag_files_open(false, nullptr, 0, int16_t(NONE)));
	for (const std::string &name : names_in(CHILD_REFUSED_VARIABLE))
	{
		SCOPED_TRACE(name);
		ASSERT_NE(access(local_text_path(name.c_str()).c_str(), W_OK), 0) << "the file must not be writable here";
		clear_error();
		tag_index index = tag_file_find(TEXT, subgroup_tag_from_name(name.c_str()));
		ASSERT_NE(index, NONE);
		EXPECT_FALSE(tag_file_replace_data(&index, 1, 8, "new text"));
		EXPECT_EQ(get_pending_error(), _error_file_system_write);
		std::string said = "couldn't replace local tag 'local\\text\\" + name + "': access denied";
		EXPECT_NE(read_whole_file(LOG_FILE_NAME).find(said), std::string::npos) << read_whole_file(LOG_FILE_NAME);
		// The store still reads the old tag.
		EXPECT_EQ(tag_file_get_size(index), int32_t(std::strlen("the old text")));
	}
	for (const std::string &name : names_in(CHILD_REPLACED_VARIABLE))
	{
		SCOPED_TRACE(name);
		clear_error();
		tag_index index = tag_file_find(TEXT, subgroup_tag_from_name(name.c_str()));
		ASSERT_NE(index, NONE);
		EXPECT_TRUE(tag_file_replace_data(&index, 1, 8, "new text")) << read_whole_file(LOG_FILE_NAME);
	}
	EXPECT_FALSE(saving_files_left("local/text"));
	tag_files_close();
}

TEST_F(SavePermissions, AFileTheUserMayNotWriteIsRefusedAndStaysAsItWas)
{
	const bool superuser = geteuid() == 0;
	struct user_case
	{
		const char *name;
		mode_t mode;
		bool owned_by_another; // only the superuser can make such a file for the test
		bool refused;
	};
	const user_case cases[] = {
		{"mine", 0444, false, true},
		{"theirs", 0644, true, true},
		{"group", 0664, true, true},
		{"public", 0666, true, false},
	};
	open_store();
	std::string refused, replaced;
	for (const user_case &test : cases)
	{
		if (test.owned_by_another && !superuser) continue; // said in the table's comment
		make_tag(test.name, test.mode);
		(test.refused ? refused : replaced) += std::string(test.name) + ":";
	}
	tag_files_close();

	// As an ordinary user in a folder of its own: every file the user's,
	// except those of another (the superuser's, here).
	const std::filesystem::path folder = std::filesystem::current_path();
	if (superuser)
	{
		for (std::filesystem::path up = folder; up != up.parent_path() && up != std::filesystem::temp_directory_path();
			 up = up.parent_path())
			std::filesystem::permissions(up, std::filesystem::perms(0755));
		ASSERT_EQ(chown(folder.c_str(), NOBODY, NOBODY), 0);
		for (const auto &entry : std::filesystem::recursive_directory_iterator(folder))
		{
			ASSERT_EQ(lchown(entry.path().c_str(), NOBODY, NOBODY), 0) << entry.path();
		}
		for (const user_case &test : cases)
		{
			if (test.owned_by_another)
			{
				ASSERT_EQ(chown(local_text_path(test.name).c_str(), 0, 0), 0);
			}
		}
	}
	std::vector<std::string> before;
	for (const user_case &test : cases)
		before.push_back(std::filesystem::exists(local_text_path(test.name))
				? read_whole_file(local_text_path(test.name).c_str())
				: std::string());

	child_options options;
	options.settings = {std::string(CHILD_FOLDER_VARIABLE) + "=" + folder.string(),
		std::string(CHILD_REFUSED_VARIABLE) + "=" + refused, std::string(CHILD_REPLACED_VARIABLE) + "=" + replaced};
	options.dropped_prefix = "SCARWICK_SAVER_";
	EXPECT_EQ(run_disabled_test_in_child("SavePermissionsChild.DISABLED_SavesAsAnOrdinaryUser", options), 0);

	for (size_t i = 0; i < std::size(cases); ++i)
	{
		const user_case &test = cases[i];
		if (test.owned_by_another && !superuser) continue;
		SCOPED_TRACE(test.name);
		const std::string path = local_text_path(test.name);
		struct stat status = status_of(path);
		EXPECT_EQ(status.st_mode & 07777, test.mode);
		if (test.refused)
		{
			EXPECT_EQ(read_whole_file(path.c_str()), before[i]);
			EXPECT_EQ(status.st_uid, test.owned_by_another ? 0u : (superuser ? NOBODY : geteuid()));
		}
		else
		{
			EXPECT_NE(read_whole_file(path.c_str()), before[i]);
			EXPECT_NE(read_whole_file(path.c_str()).find("new text"), std::string::npos);
		}
	}
	EXPECT_FALSE(saving_files_left("local/text"));
}
}
