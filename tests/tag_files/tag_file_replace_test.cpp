// Replacing a local tag whole: the new contents take the old file's place in
// one step, and a tag that shrinks keeps nothing of its old tail.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine/data/engine_tag_fixture.h"

namespace
{
class TagFileReplace : public EngineTagTest
{
};

TEST_F(TagFileReplace, NewContentsAndVersionReplaceTheOldWhole)
{
	const std::string long_text(5000, 'x');
	tag_index index = write_tag(four_cc("text"), "note", long_text.data(), int32_t(long_text.size()), 1);
	const std::string short_text = "short";
	ASSERT_TRUE(tag_file_replace_data(&index, 3, int32_t(short_text.size()), short_text.data()));
	EXPECT_EQ(tag_file_get_size(index), 5);
	EXPECT_EQ(tag_file_get_version(index), 3);
	char read[6] = {};
	ASSERT_TRUE(tag_file_read(index, 0, 5, read));
	EXPECT_STREQ(read, "short");
	EXPECT_EQ(std::filesystem::file_size("local/text/note"), 64u + 5u);

	// A fresh scan of the folder finds the tag as replaced, and nothing else.
	tag_files_close();
	ASSERT_TRUE(tag_files_open(false, nullptr, 0, int16_t(NONE)));
	index = tag_file_find(four_cc("text"), tag_file_get_subgroup_tag(index));
	ASSERT_NE(index, NONE);
	EXPECT_EQ(tag_file_get_size(index), 5);
	EXPECT_EQ(tag_file_get_version(index), 3);
	for (const auto &entry : std::filesystem::directory_iterator("local"))
		EXPECT_FALSE(entry.path().filename().string().starts_with("~")) << entry.path();
}

TEST_F(TagFileReplace, ImpossibleSizesAreRefusedAndTheTagKept)
{
	tag_index index = write_tag(four_cc("text"), "kept", "abc", 3, 1);
	clear_error();
	EXPECT_FALSE(tag_file_replace_data(&index, 1, -1, "x"));
	EXPECT_FALSE(tag_file_replace_data(&index, 1, MAXIMUM_TAG_SIZE + 1, "x"));
	EXPECT_EQ(get_pending_error(), _error_file_system_write);
	EXPECT_EQ(tag_file_get_size(index), 3);
}
}
