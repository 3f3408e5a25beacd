/*
 * Checks how text tags become numbered strings. The two splitters are first tried on bare buffers;
 * the fixture's tests then write tags, load them into slots and ask for strings by list and
 * number, covering slot reuse, unloading and a full group. The last tests read the sample
 * application folder and check its entry counts, some texts and their format conversions. The
 * character set is shared state, so tests that change it have it set back, by hand or in TearDown.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/data/definitions.h"
#include "engine/data/string_definitions.h"
#include "cseries/checked_formatting.h"
#include "cseries/text_characters.h"
#include "engine/data/engine_tag_fixture.h"
#include "expect_fatal.h"

namespace
{
std::vector<std::string> split(const std::string &data, bool dialog)
{
	// Exactly the data and the one byte for the terminator, as the loader has it.
	std::vector<char> buffer(data.begin(), data.end());
	buffer.push_back(0);
	// The size leaves out the terminator byte, so the splitter is told about the text alone.
	int32_t size = int32_t(data.size());
	auto splitter = dialog ? split_dialog_string_list : split_string_list;
	// Without an array the splitter just counts. The second call runs over the same buffer, so
	// counting must not disturb the text, and both calls have to agree on the count.
	int32_t count = splitter(buffer.data(), size, nullptr);
	// One slot more than counted: the data() of an empty vector may be null, and the second call
	// would then count again instead of filling.
	std::vector<char *> strings(size_t(count) + 1);
	EXPECT_EQ(splitter(buffer.data(), size, strings.data()), count);
	return std::vector<std::string>(strings.begin(), strings.begin() + count);
}

typedef std::vector<std::string> strings;

class StringDefinitions : public EngineTagTest
{
  protected:
	void SetUp() override
	{
		EngineTagTest::SetUp();
		initialize_definition_groups();
		initialize_string_definitions();
		initialize_string_definitions_for_new_map();
	}
	void TearDown() override
	{
		dispose_string_definitions_for_map();
		set_text_character_set(_character_set_single_byte);
		EngineTagTest::TearDown();
	}

	// NONE has a count of 0, so a load that failed gives an empty result here.
	static strings list_strings(int32_t list)
	{
		strings result;
		for (int32_t n = 0; n < get_string_list_count(list); ++n) result.push_back(get_string_from_list(list, n));
		return result;
	}
};
}

TEST(StringListSplitting, ListsAndDialogListsSplitByTheirOwnRules)
{
	// A plain list treats a run of line breaks as one separator and drops empty strings. A dialog
	// list ends a string at each CR and each LF, so "a\r\nb" has an empty string in the middle and
	// empty data still gives one string. A zero byte separates strings in a plain list but ends a
	// dialog list. In dialog lists "|r" turns into a line break, while "|R" and a bar at the end
	// stay as they are.
	struct
	{
		std::string data;
		strings list;
		strings dialog;
	} cases[] = {
		{"a\r\nb", {"a", "b"}, {"a", "", "b"}},
		{"one\ntwo\n", {"one", "two"}, {"one", "two", ""}},
		{"\r\n\r\nx", {"x"}, {"", "", "", "", "x"}},
		{std::string("a\0b", 3), {"a", "b"}, {"a"}},
		{"", {}, {""}},
		{"say|rhi", {"say|rhi"}, {"say\r\nhi"}},
		{"say|Rhi", {"say|Rhi"}, {"say|Rhi"}},
		{"end|", {"end|"}, {"end|"}},
		{"|\r|r", {"|", "|r"}, {"|", "\r\n"}},
	};
	for (auto &test_case : cases)
	{
		EXPECT_EQ(split(test_case.data, false), test_case.list) << test_case.data;
		EXPECT_EQ(split(test_case.data, true), test_case.dialog) << test_case.data;
	}
}

TEST(StringListSplitting, DialogListsReadTwoByteCharacters)
{
	// In Shift-JIS 0x83 0x7C is one character whose second byte is "|", and
	// 0x83 0x0D is a lone lead byte followed by a line break.
	const std::string data = "\x83|r\r\x83\rz\x83";
	set_text_character_set(_character_set_single_byte);
	// Read byte by byte, the bar is a character of its own, so "|r" after 0x83 becomes a line
	// break.
	EXPECT_EQ(split(data, true), (strings{"\x83\r\n", "\x83", "z\x83"}));
	set_text_character_set(_character_set_shift_jis);
	// The bar now belongs to the character before it and the "r" stays. The lead byte at the very
	// end has no second byte and must not swallow the terminator.
	EXPECT_EQ(split(data, true), (strings{"\x83|r", "\x83", "z\x83"}));
	// Set back by hand, since a plain TEST has no TearDown to do it.
	set_text_character_set(_character_set_single_byte);
}

TEST_F(StringDefinitions, ListsLoadSplitAndAnswerByNumber)
{
	write_text_tag(four_cc("stli"), "menu", "open\r\nsave\r\n\r\nquit\r\n");
	int32_t list = load_string_list(four_cc("menu"));
	ASSERT_NE(list, NONE);
	// The blank line is dropped, so "quit" is number 2 and number 3 is the first one past the end.
	EXPECT_EQ(list_strings(list), (strings{"open", "save", "quit"}));
	EXPECT_STREQ(get_string_from_list(list, 3), MISSING_STRING);
	EXPECT_STREQ(get_string_from_list(list, -1), MISSING_STRING);
	EXPECT_STREQ(get_string_from_list(list, NONE), MISSING_STRING);
	EXPECT_STREQ(get_string_from_list(NONE, 0), MISSING_STRING);
	EXPECT_EQ(get_string_list_count(NONE), 0);
	// Loading the same id again returns the slot it already has.
	EXPECT_EQ(load_string_list(four_cc("menu")), list);
	EXPECT_EQ(get_pending_error(), _error_none);
}

TEST_F(StringDefinitions, DialogListsKeepEmptyStringsAndLineBreaks)
{
	write_text_tag(four_cc("ditl"), "asks", "Sure?|rReally?\r\nyes\r\n|Rno");
	int32_t list = load_dialog_string_list(four_cc("asks"));
	ASSERT_NE(list, NONE);
	// Each "\r\n" counts as two breaks and leaves an empty string, so "yes" is number 2 and "|Rno"
	// number 4.
	EXPECT_EQ(list_strings(list), (strings{"Sure?\r\nReally?", "", "yes", "", "|Rno"}));
}

TEST_F(StringDefinitions, ListsEndingInALeadByteOrBarStayInside)
{
	// 0x81 has to count as a lead byte here: taking a second byte for it, or looking for an "r"
	// after the last bar, would run past the end of the text.
	set_text_character_set(_character_set_big5);
	write_text_tag(four_cc("ditl"), "lead", "ab\r\x81");
	write_text_tag(four_cc("ditl"), "bars", "ab\n|");
	write_text_tag(four_cc("stli"), "tail", "ab\n\x81");
	EXPECT_EQ(list_strings(load_dialog_string_list(four_cc("lead"))), (strings{"ab", "\x81"}));
	EXPECT_EQ(list_strings(load_dialog_string_list(four_cc("bars"))), (strings{"ab", "|"}));
	EXPECT_EQ(list_strings(load_string_list(four_cc("tail"))), (strings{"ab", "\x81"}));
}

TEST_F(StringDefinitions, TextsLoadWhole)
{
	write_text_tag(four_cc("text"), "note", std::string("hello\nworld\0tail", 16));
	int32_t text = load_text(four_cc("note"));
	ASSERT_NE(text, NONE);
	// Starts at a value no text can have, so a length that was not filled in would show.
	int16_t length = -1;
	EXPECT_STREQ(get_text(text, &length), "hello\nworld");
	// 5 + 1 + 5 characters: the length stops at the zero byte, and the "tail" behind it is not
	// counted.
	EXPECT_EQ(length, 11);
	EXPECT_STREQ(get_text(NONE, nullptr), MISSING_STRING);
}

TEST_F(StringDefinitions, TheListGroupIsKeyedByIdAlone)
{
	write_text_tag(four_cc("stli"), "help", "from the list");
	write_text_tag(four_cc("temp"), "help", "from the templates");
	int32_t list = load_string_list(four_cc("help"));
	// The lookup goes by id, whatever the group, so the list loaded first answers for the
	// templates too and their text is not used.
	EXPECT_EQ(load_templates(four_cc("help")), list);
	EXPECT_STREQ(get_string_from_list(list, 0), "from the list");
}

TEST_F(StringDefinitions, MissingListsGiveNone)
{
	// Comes first, while no error is pending; the plain list below leaves one behind.
	EXPECT_EQ(load_dialog_string_list(four_cc("gone")), NONE);
	EXPECT_EQ(get_pending_error(), _error_none) << "a missing dialog list is silent";

	EXPECT_EQ(load_string_list(four_cc("gone")), NONE);
	EXPECT_EQ(get_pending_error(), _error_file_system_read);
	EXPECT_TRUE(logged("couldn't read tag header for string 'gone'."));
	EXPECT_EQ(load_string_list(tag(NONE)), NONE);
}

TEST_F(StringDefinitions, UnloadingAndInvalidating)
{
	write_text_tag(four_cc("stli"), "alfa", "a");
	write_text_tag(four_cc("stli"), "brav", "b");
	write_text_tag(four_cc("stli"), "char", "c");
	int32_t first = load_string_list(four_cc("alfa"));
	int32_t second = load_string_list(four_cc("brav"));

	// The last slot is given back at once and the next list takes it.
	unload_string_list(second);
	EXPECT_EQ(load_string_list(four_cc("char")), second);
	EXPECT_STREQ(get_string_from_list(second, 0), "c");

	// An inner list is no longer found, but its strings stay until the map ends.
	unload_string_list(first);
	EXPECT_STREQ(get_string_from_list(first, 0), "a");
	// The unloaded slot is passed over, so the same tag is read into a new one.
	int32_t reloaded = load_string_list(four_cc("alfa"));
	EXPECT_NE(reloaded, first);

	invalidate_string_list(reloaded);
	// reloaded was the latest slot to be taken, yet invalidating does not give it back as
	// unloading would: the next load lands elsewhere.
	EXPECT_NE(load_string_list(four_cc("alfa")), reloaded);
	unload_string_list(NONE);
	invalidate_string_list(NONE);
}

TEST_F(StringDefinitions, AFullGroupGivesNone)
{
	for (int n = 0; n < MAXIMUM_TEXT_DEFINITIONS; ++n)
	{
		std::string name = "note " + std::to_string(n);
		tag_index index = write_text_tag(four_cc("text"), name.c_str(), name);
		// The id is taken from the tag file, since these names are longer than the four characters
		// an id holds.
		ASSERT_NE(load_text(tag_file_get_subgroup_tag(index)), NONE) << name;
	}
	tag_index extra = write_text_tag(four_cc("text"), "extra", "one too many");
	// The tag exists, so NONE comes from the full group; the error below tells this from a failed
	// read.
	EXPECT_EQ(load_text(tag_file_get_subgroup_tag(extra)), NONE);
	EXPECT_EQ(get_pending_error(), _error_array_full);
}

TEST_F(StringDefinitions, OnlyTheFourGroupsAreStrings)
{
	// An unknown group halts instead of returning NONE as a missing tag does.
	EXPECT_FATAL(load_string_definition(four_cc("mesh"), four_cc("abcd"), false), "what is group mesh\\?");
}

TEST_F(StringDefinitions, TheSampleFoldersEarlyListsLoad)
{
	ASSERT_TRUE(build_sample_application_folder());
	int32_t language = load_string_list(four_cc("in#1"));
	ASSERT_NE(language, NONE);
	EXPECT_EQ(get_string_list_count(language), 7);
	EXPECT_STREQ(get_string_from_list(language, 0), "0");
	EXPECT_STREQ(get_string_from_list(language, 1), "...");
	// Number 6 is the last of the seven, so an entry lost or added on the way would show in these
	// checks.
	EXPECT_STREQ(get_string_from_list(language, 6), "0");
	EXPECT_EQ(get_string_list_count(load_string_list(four_cc("inrs"))), 11);
	EXPECT_STREQ(get_string_from_list(load_string_list(four_cc("ince")), 0), "The game is out of sync.");
	EXPECT_EQ(get_pending_error(), _error_none);
}

// The game lists and the game picture format these entries with their own
// arguments; an entry whose conversions do not match would be shown as the
// raw format, and a missing entry would shift every later text.
TEST_F(StringDefinitions, TheSampleGameTextsTakeTheArgumentsTheirReadersGive)
{
	ASSERT_TRUE(build_sample_application_folder());
	const int32_t game_texts = load_string_list(four_cc("ingo"));
	ASSERT_EQ(get_string_list_count(game_texts), 36);
	static const struct
	{
		int16_t entry;
		// One letter for each argument the entry takes, in order: "d" for an integer, "f" for a
		// floating-point number, "s" for a string. "dd" means two integers.
		const char *kinds;
	} formatted[] = {{0, "d"}, {1, "f"}, {2, "s"}, {3, "s"}, {7, "d"}, {14, "dd"}, {15, "d"}, {16, "d"}, {17, "d"},
		{27, "d"}, {28, "d"}, {29, "d"}, {30, "d"}, {31, "s"}, {32, "d"}};
	for (const auto &text : formatted)
		EXPECT_TRUE(format_conversions_match(get_string_from_list(game_texts, text.entry), text.kinds))
			<< "entry " << text.entry << ": " << get_string_from_list(game_texts, text.entry);
	char line[64];
	// The entry itself sets the two decimals and the unit: 1.234 comes out as "1.23 s".
	EXPECT_STREQ(format_data_text(line, sizeof(line), get_string_from_list(game_texts, 1), "f", 1.234), "1.23 s");
	const int32_t difficulties = load_string_list(four_cc("indl"));
	ASSERT_EQ(get_string_list_count(difficulties), 5);
	EXPECT_STREQ(get_string_from_list(difficulties, 2), "Normal");
	EXPECT_EQ(get_pending_error(), _error_none);
}
