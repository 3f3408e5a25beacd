// Format texts that come with the data are used only when their conversions
// are those the caller hands: anything else is shown as plain text.
#include <gtest/gtest.h>

#include <string>

#include "cseries/checked_formatting.h"

TEST(CheckedFormatting, OnlyTheExpectedConversionsAreTaken)
{
	const struct
	{
		const char *format;
		const char *kinds;
		bool matches;
	} cases[] = {
		{"%d units", "d", true},
		{"%d:%02d", "dd", true},
		{"%2.2f", "f", true},
		{"%.0f%%", "f", true},
		{"%s the %s", "ss", true},
		{"100%% done", "", true},
		{"no conversions", "d", false},
		{"%d", "f", false},
		{"%s", "d", false},
		{"%d %d", "d", false},
		{"%n", "d", false},
		{"%*d", "d", false},
		{"%ld", "d", false},
		{"%p", "d", false},
		{"trailing %", "", false},
	};
	for (const auto &one : cases)
		EXPECT_EQ(format_conversions_match(one.format, one.kinds), one.matches) << one.format << " / " << one.kinds;
}

TEST(CheckedFormatting, AForeignFormatIsShownAsItsText)
{
	char buffer[32];
	EXPECT_STREQ(format_data_text(buffer, sizeof(buffer), "%d of %d", "dd", 3, 7), "3 of 7");
	EXPECT_STREQ(format_data_text(buffer, sizeof(buffer), "%s%s%s", "d", 3), "%s%s%s");
	EXPECT_STREQ(format_data_text(buffer, sizeof(buffer), nullptr, "d", 3), "");
	char small[6];
	EXPECT_STREQ(format_data_text(small, sizeof(small), "%d units", "d", 12345), "12345");
}
