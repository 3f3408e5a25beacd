// The list controls' and the check-box dialog's decisions: shortened row
// texts, the current selection of a multiple-selection list, and the tool
// preference flags.
#include <string>
#include <vector>

#include "expect_fatal.h"
#include "scarwick/document/list_controls.h"
#include "scarwick/document/scarwick_preferences.h"
#include "scarwick/mesh_tools/terrain_utils.h"

namespace
{
// Every character is 5 units wide.
int32_t five_per_character(const std::string &text, void *)
{
	return int32_t(text.size()) * 5;
}

struct ellipsis_case
{
	std::string text;
	int32_t width, offset;
	std::string shown;
};

TEST(ListControls, ARowTextTooWideShowsItsLongestFittingPrefixAndAnEllipsis)
{
	const std::string long_text(600, 'a');
	// The room is the width less the offset, at 5 units a character. 44 - 4 = 40 holds all eight
	// letters; 39 does not, so four letters and three dots take 35. 1004 - 4 = 1000 holds 197
	// letters and the dots. Even with negative room, 10 - 12, one letter is kept.
	const ellipsis_case cases[] = {
		{"", 10, 4, ""},
		{"fits", 24, 4, "fits"},
		{"abcdefgh", 44, 4, "abcdefgh"},
		{"abcdefgh", 43, 4, "abcd..."},
		{"abcdefgh", 10, 12, "a..."},
		{long_text, 1004, 4, std::string(197, 'a') + "..."},
	};
	for (const ellipsis_case &c : cases)
		EXPECT_EQ(ellipsize_text(c.text, c.width, c.offset, five_per_character, nullptr), c.shown)
			<< c.text.size() << " in " << c.width;
}

struct selection_case
{
	std::vector<int32_t> selected;
	int32_t current, single;
};

TEST(ListControls, TheCurrentSelectionOfAListThatHoldsSeveral)
{
	// None selected gives -1 and several give -2 as the current selection, while the single item
	// is -1 for both.
	const selection_case cases[] = {{{}, -1, -1}, {{3}, 3, 3}, {{1, 4}, -2, -1}, {{0, 1, 2}, -2, -1}};
	for (const selection_case &c : cases)
	{
		EXPECT_EQ(get_list_current_selection(c.selected), c.current);
		EXPECT_EQ(get_single_selected_item(c.selected), c.single);
	}
}

TEST(ListControls, UncheckingABoxClearsOnlyItsMask)
{
	uint16_t word = 0x3;
	// A label pairs with the mask at the same position, and the null ends the list.
	multi_checkbox_description description = {
		"Model Tool Preferences", &word, {"Show All", "Constrain to Grid", nullptr}, {0x1, 0x2}};
	std::vector<bool> states = get_multi_checkbox_states(description);
	EXPECT_EQ(states, (std::vector<bool>{true, true}));
	set_multi_checkbox_flags(description, {true, false});
	EXPECT_EQ(word, 0x1);
	set_multi_checkbox_flags(description, {false, true});
	EXPECT_EQ(word, 0x2);
	// The masks need not rise with the labels: 0x4 belongs to the second one, so just the middle
	// box is checked.
	uint16_t sound = 0x4;
	multi_checkbox_description radii = {"Sound Source Tool Preferences", &sound,
		{"Show Inner Radii", "Show Outer Radii", "Show All", nullptr}, {0x2, 0x4, 0x1}};
	EXPECT_EQ(get_multi_checkbox_states(radii), (std::vector<bool>{false, true, false}));
}

TEST(ListControls, FourLabelsAreAProgrammingError)
{
	uint16_t word = 0;
	multi_checkbox_description description = {"four", &word,
		{
			"a",
			"b",
			"c",
			"d",
		},
		{1, 2, 4}};
	// There are masks for three labels, so the call has to stop at the fourth instead of going on
	// without one.
	EXPECT_FATAL(get_multi_checkbox_states(description), "i<MAXIMUM_MULTI_CHECKBOX_LABELS");
}
}
