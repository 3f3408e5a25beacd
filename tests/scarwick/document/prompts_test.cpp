// What the prompt dialogs decide without the toolkit: numbers typed, bounds,
// cells and world units, and which stored tag a new tag's name replaces.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/data/engine_tag_fixture.h"
#include "scarwick/document/prompts.h"

// Both bounds are themselves accepted, and blanks around a number are ignored. Hex, "nan" and
// "inf" count as not a number although the C library's strtod would read them, while 1e300, too
// large for a float, is reported as out of bounds.
TEST(PromptValue, TypedTextsAreCheckedAgainstTheBounds)
{
	struct value_case
	{
		const char *typed;
		prompt_value_check expected;
		float value;
	};
	const value_case cases[] = {
		{"-10", _prompt_value_accepted, -10.0f},
		{"10", _prompt_value_accepted, 10.0f},
		{"  1.5 ", _prompt_value_accepted, 1.5f},
		{"0.00", _prompt_value_accepted, 0.0f},
		{"+2e0", _prompt_value_accepted, 2.0f},
		{"10.001", _prompt_value_out_of_bounds, 0},
		{"-10.5", _prompt_value_out_of_bounds, 0},
		{"1e300", _prompt_value_out_of_bounds, 0},
		{"abc", _prompt_value_not_a_number, 0},
		{"", _prompt_value_not_a_number, 0},
		{"   ", _prompt_value_not_a_number, 0},
		{"1.5x", _prompt_value_not_a_number, 0},
		{"0x10", _prompt_value_not_a_number, 0},
		{"nan", _prompt_value_not_a_number, 0},
		{"inf", _prompt_value_not_a_number, 0},
		{"1 2", _prompt_value_not_a_number, 0},
	};
	for (const value_case &one : cases)
	{
		SCOPED_TRACE(one.typed);
		// 1234 lies outside the bounds, so no accepted text could produce it, and finding it
		// afterwards proves the value was not written.
		float value = 1234.0f;
		char message[TEMPORARY_TEXT_SIZE];
		EXPECT_EQ(check_prompt_value(one.typed, -10.0f, 10.0f, &value, message), one.expected);
		if (one.expected == _prompt_value_accepted)
		{
			EXPECT_EQ(value, one.value);
			EXPECT_STREQ(message, "");
		}
		else
		{
			// A refused text leaves the value alone and names both bounds.
			EXPECT_EQ(value, 1234.0f);
			EXPECT_NE(std::string(message).find("Please enter a value between -10.000 and 10.000\n"), std::string::npos)
				<< message;
		}
	}
}

TEST(PromptValue, TheOutOfBoundsMessageIsExactlyTheDialogs)
{
	float value = 0;
	char message[TEMPORARY_TEXT_SIZE];
	ASSERT_EQ(check_prompt_value("361", -360.0f, 360.0f, &value, message), _prompt_value_out_of_bounds);
	// The message prints its bounds with three decimals, unlike the two decimals used for a value
	// shown in the dialog.
	EXPECT_STREQ(message, "Please enter a value between -360.000 and 360.000\n");
}

TEST(PromptValue, ValuesAreShownWithTwoDecimals)
{
	// The last pair shows that extra digits are rounded, not cut: 123.456 becomes 123.46.
	const std::pair<float, const char *> cases[] = {
		{1.5f, "1.50"}, {-10.0f, "-10.00"}, {0.0f, "0.00"}, {123.456f, "123.46"}};
	for (const auto &[value, shown] : cases)
	{
		char text[PROMPT_NUMBER_TEXT_SIZE];
		format_prompt_value(value, text);
		EXPECT_STREQ(text, shown);
	}
}

TEST(PromptLocation, CellsBecomeWorldUnitsTruncatedTowardZero)
{
	struct location_case
	{
		const char *typed;
		bool accepted;
		int32_t units;
	};
	// The large rows sit on either side of the int32_t limit: 4194303 * 512 = 2147483136 still
	// fits, while 5000000 * 512 = 2560000000 does not and must be refused instead of wrapping.
	const location_case cases[] = {
		{"1.5", true, 768},
		{"-1.5", true, -768},
		{"0.001", true, 0},
		{"-0.003", true, -1},
		{"2", true, 1024},
		{"4194303", true, 2147483136},
		{"5000000", false, 0},
		{"-5000000", false, 0},
		{"x", false, 0},
		{"", false, 0},
	};
	for (const location_case &one : cases)
	{
		SCOPED_TRACE(one.typed);
		// 77 is not the result of any row, so a refused text that still wrote to the output would
		// be noticed.
		int32_t units = 77;
		char message[TEMPORARY_TEXT_SIZE];
		EXPECT_EQ(check_prompt_location_coordinate(one.typed, &units, message), one.accepted);
		EXPECT_EQ(units, one.accepted ? one.units : 77);
		if (!one.accepted)
		{
			EXPECT_STRNE(message, "");
		}
	}
	char text[PROMPT_NUMBER_TEXT_SIZE];
	// The way back divides by 512: -768 / 512 = -1.5, shown with two decimals.
	format_prompt_location_coordinate(-768, text);
	EXPECT_STREQ(text, "-1.50");
}

TEST(PromptQuestions, WithoutDialogsEveryQuestionIsCancelled)
{
	// With no procedures installed, callers must still get an answer that changes nothing: NONE,
	// false, or the refusing button.
	install_editor_prompt_procedures(nullptr);
	float value = 3;
	char name[PROMPT_NAME_BUFFER_SIZE] = "kept";
	world_point3d point = {1, 2, 3};
	EXPECT_EQ(run_get_tag_dialog("Select a mesh:", four_cc("mesh"), nullptr, nullptr), NONE);
	EXPECT_EQ(run_put_tag_dialog("Name the mesh:", four_cc("mesh"), "new mesh", 11), NONE);
	EXPECT_FALSE(run_value_prompt(&value, 10, -10));
	EXPECT_FALSE(run_name_prompt(name));
	EXPECT_FALSE(run_location_prompt(&point));
	EXPECT_EQ(ask_prompt_question("Save?", "Warning", _prompt_buttons_yes_no_cancel), _prompt_answer_cancel);
	// With no cancel button among the choices, the fallback is "no", so a caller never receives an
	// answer that its buttons could not give.
	EXPECT_EQ(ask_prompt_question("Replace?", "Warning", _prompt_buttons_yes_no), _prompt_answer_no);
	EXPECT_EQ(value, 3);
	EXPECT_STREQ(name, "kept");
	EXPECT_EQ(point.z, 3);
}

class PutTagNames : public EngineTagTest
{
};

// The lookup made before storing must agree with the store itself, or the designer would be told
// of the wrong tag or of none. Names match without regard to case but must match whole, so "green
// hills" does not find "Green Hill".
TEST_F(PutTagNames, ANameReplacesTheTagTheStoreWouldReplace)
{
	const tag mesh = four_cc("mesh");
	tag_index stored = write_tag(mesh, "Green Hill", "x", 1, 11);
	write_tag(mesh, "river", "x", 1, 11);
	struct name_case
	{
		const char *typed;
		const char *name;
		bool replaces_green_hill;
	};
	// Outer blanks are trimmed while the typed case is kept, so "  GREEN HILL  " yields the name
	// "GREEN HILL" and still replaces the stored tag.
	const name_case cases[] = {
		{"Green Hill", "Green Hill", true},
		{"green hill", "green hill", true},
		{"  GREEN HILL  ", "GREEN HILL", true},
		{"green hills", "green hills", false},
		{"new mesh", "new mesh", false},
	};
	for (const name_case &one : cases)
	{
		SCOPED_TRACE(one.typed);
		char name[MAXIMUM_TAG_NAME_LENGTH + 1];
		ASSERT_TRUE(put_tag_name_from_text(one.typed, name));
		EXPECT_STREQ(name, one.name);
		tag_index replaced = find_tag_replaced_by_name(mesh, name);
		EXPECT_EQ(replaced, one.replaces_green_hill ? stored : tag_index(NONE));
		// Names that replace nothing are not created, which keeps the group's count at 2 for the
		// whole loop.
		if (!one.replaces_green_hill) continue;
		// What the store then does: the same tag, under the same id.
		tag stored_id = tag_file_get_subgroup_tag(stored);
		tag_index created = tag_file_create(mesh, name, 11);
		ASSERT_NE(created, NONE);
		EXPECT_EQ(tag_file_get_subgroup_tag(created), stored_id);
		EXPECT_EQ(tag_file_count_group(mesh), 2);
		// The replacement keeps its subgroup tag but may be found under another index, so the next
		// row must be compared with the newest one.
		stored = created;
	}
}

TEST_F(PutTagNames, NamesAreTrimmedCutAndMadeValid)
{
	char name[MAXIMUM_TAG_NAME_LENGTH + 1];
	EXPECT_FALSE(put_tag_name_from_text("   ", name));
	EXPECT_FALSE(put_tag_name_from_text("", name));
	// A name that is too long is cut to the maximum length and accepted, unlike a blank one, which
	// is refused. The buffers have one more byte for the terminator.
	std::string long_name(40, 'a');
	ASSERT_TRUE(put_tag_name_from_text(long_name.c_str(), name));
	EXPECT_EQ(std::strlen(name), size_t(MAXIMUM_TAG_NAME_LENGTH));
	ASSERT_TRUE(put_tag_name_from_text("a:b", name));
	char expected[MAXIMUM_TAG_NAME_LENGTH + 1] = "a:b";
	// The expected text goes through the same sanitizing function, so the test holds whatever that
	// function does with the colon.
	sanitize_tag_name(expected);
	EXPECT_STREQ(name, expected);
}

TEST_F(PutTagNames, ThePickerListsWhatTheFilterKeeps)
{
	const tag mesh = four_cc("mesh");
	tag_index first = write_tag(mesh, "first", "x", 1, 11);
	tag_index second = write_tag(mesh, "second", "xy", 2, 11);
	tag_index list[8];
	// A null filter keeps every tag of the group, so this count of 2 shows that the shorter list
	// below is due to the filter alone.
	int32_t count = list_prompt_tags(mesh, nullptr, nullptr, list, 8);
	ASSERT_EQ(count, 2);
	// The two tags differ in size, 1 byte and 2 bytes, which is what the filter tells them apart
	// by. It captures nothing, so it converts to a plain function pointer, and its context
	// argument goes unused.
	auto only_two_bytes = [](tag_index index, void *) { return tag_file_get_size(index) == 2; };
	count = list_prompt_tags(mesh, only_two_bytes, nullptr, list, 8);
	ASSERT_EQ(count, 1);
	EXPECT_EQ(list[0], second);
	EXPECT_NE(list[0], first);
}
