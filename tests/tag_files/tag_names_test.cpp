// The tag-name rule, ids made from names and the group table.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "expect_fatal.h"
#include "cseries/text_characters.h"
#include "tag_files/tag_files.h"
#include "tag_files/tag_groups.h"

namespace
{
struct name_case
{
	const char *name;
	const char *expected;
	bool changed;
};

TEST(TagNames, SanitizeTable)
{
	const std::string thirty(30, 'a');
	const std::string forty(40, 'b');
	const std::string thirty_one(31, 'b');
	const std::string straddle = thirty + "|b";
	const std::string pair_inside = std::string(29, 'a') + "|b";
	const name_case cases[] = {
		{"green hill", "green hill", false},
		{"a\\b/c\"e<f>g*h?i:j", "a_b_c_e_f_g_h_i_j", true},
		// "|" and the byte after it are one (markup) character.
		{"a|b", "a|b", false},
		// Only the mark-up letters make a pair; any other "|" is forbidden.
		{"a|x", "a_x", true},
		{forty.c_str(), thirty_one.c_str(), true},
		// Trailing blanks and dots go without counting as a change.
		{"the old mill.", "the old mill", false},
		{"map . .", "map", false},
		// A markup pair that would end past byte 31 goes whole.
		{straddle.c_str(), thirty.c_str(), true},
		{pair_inside.c_str(), pair_inside.c_str(), false},
		// A "|" never carries a separator into a name.
		{"|\\x", "__x", true},
		{"ends in |", "ends in _", true},
	};
	for (const name_case &test : cases)
	{
		SCOPED_TRACE(test.name);
		char name[64];
		std::strcpy(name, test.name);
		EXPECT_EQ(sanitize_tag_name(name), test.changed);
		EXPECT_STREQ(name, test.expected);
		// The rule leaves its own result as it is.
		EXPECT_FALSE(sanitize_tag_name(name));
	}
}

TEST(TagNames, DoubleByteCharactersAreWalkedWhole)
{
	set_text_character_set(_character_set_shift_jis);
	const std::string thirty(30, 'a');
	const std::string straddle = thirty + "\x82\xA0";
	const name_case cases[] = {
		// A lead byte and its trail byte are one character: the pair stays.
		{"\x82\xA0x", "\x82\xA0x", false},
		// A pair that would end past byte 31 goes whole.
		{straddle.c_str(), thirty.c_str(), true},
		// A trail byte with the value of a separator never reaches a file name.
		{"\x83\\x", "\x83_x", true},
	};
	for (const name_case &test : cases)
	{
		char name[64];
		std::strcpy(name, test.name);
		EXPECT_EQ(sanitize_tag_name(name), test.changed) << test.expected;
		EXPECT_STREQ(name, test.expected);
	}
	set_text_character_set(_character_set_single_byte);
}

TEST(TagNames, Validity)
{
	EXPECT_TRUE(tag_name_is_valid("green hill"));
	EXPECT_FALSE(tag_name_is_valid("green hill."));
	EXPECT_FALSE(tag_name_is_valid("a:b"));
	EXPECT_FALSE(tag_name_is_valid(""));
	EXPECT_FALSE(tag_name_is_valid(std::string(32, 'a').c_str()));
}

TEST(TagNames, IdsFromNames)
{
	const struct
	{
		const char *name;
		tag id;
	} cases[] = {
		{"green hill", four_cc("grhi")},
		{"the old mill", four_cc("thom")},
		{"map", four_cc("map ")},
		{"Green-Hill", four_cc("grhi")},
		{"  (a) [b] {c}  d", four_cc("a bc")},
		{"", four_cc("    ")},
		{"observer", four_cc("obse")},
	};
	for (const auto &test : cases)
	{
		SCOPED_TRACE(test.name);
		EXPECT_EQ(subgroup_tag_from_name(test.name), test.id);
	}
}

TEST(TagGroups, Table)
{
	EXPECT_EQ(get_tag_group_count(), 38);
	tag tags[NUMBER_OF_TAG_GROUPS];
	get_tag_group_tags(tags);
	EXPECT_EQ(tags[0], four_cc("amso"));
	EXPECT_EQ(tags[15], four_cc("mesh"));
	EXPECT_EQ(tags[37], four_cc("form"));

	int rows = 0;
	for (const tag_group *group = get_next_tag_group(nullptr); group; group = get_next_tag_group(group))
	{
		EXPECT_EQ(group->group_tag, tags[rows]);
		++rows;
	}
	EXPECT_EQ(rows, NUMBER_OF_TAG_GROUPS);

	EXPECT_EQ(get_tag_group_version(four_cc("mesh")), 11);
	EXPECT_EQ(get_tag_group_version(four_cc(".256")), 4);
	EXPECT_STREQ(get_tag_group_name(four_cc("stli")), "string lists");
	EXPECT_STREQ(get_tag_group_name(four_cc("zzzz")), "<invalid group>");
	EXPECT_EQ(get_tag_group(four_cc("zzzz")), nullptr);
	const tag_group *saved_games = get_tag_group(four_cc("save"));
	EXPECT_TRUE(tag_group_has_flag(saved_games, _tag_group_outside_local_folder_bit));
	EXPECT_TRUE(tag_group_has_flag(saved_games, _tag_group_unique_subgroup_tags_bit));
	EXPECT_EQ(get_tag_group(four_cc("geom"))->default_foundation_file_index, 1);
}

TEST(TagGroupsDeathTest, BadIndexes)
{
	EXPECT_FATAL(
		get_tag_file_string(NUMBER_OF_TAG_FILE_STRINGS), "string_index>=0 && string_index<NUMBER_OF_TAG_FILE_STRINGS");
	static const tag_group outside = {};
	EXPECT_FATAL(get_next_tag_group(&outside), "index>=0 && index<NUMBER_OF_TAG_GROUPS");
}
}
