// Reading 'bina' resources: the controls they make and in which order, the
// texts with and without a 'ditl' list, and the damaged resources refused
// with error 10 and no control made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap_dialogs/dialog_resources.h"
#include "bitmap_dialogs/static_text_control.h"
#include "dialog_fixture.h"

namespace
{
// A control type that records what its verbs were handed.
struct recorded_control
{
	int16_t item;
	uint16_t options;
	std::string text;
};
// Shared by the handler and the tests. Entries are in the order the controls were created, and
// they pile up until someone clears them, so a test that opens several dialogs must clear between
// them.
std::vector<recorded_control> recorded;

// Notes the create verb and then passes every verb on to the default handler, so the controls
// behave as plain ones and the recording changes nothing the tests look at.
intptr_t recording_control_handler(int16_t verb, dialog_data *dialog, int16_t item, void *data)
{
	if (verb == _control_verb_create)
	{
		// The data pointer is read as creation data under this verb only. Options and text are
		// copied into the record, so the checks can run after new_dialog has returned.
		const control_create_data *create = static_cast<control_create_data *>(data);
		recorded.push_back({item, create->definition->options, create->text});
	}
	return default_control_handler(verb, dialog, item, data);
}

const tag RECORDING_TYPE = four_cc("reco");

std::vector<int16_t> items_in_list_order(const dialog_data *dialog)
{
	std::vector<int16_t> items;
	for (const control_data *control = get_dialog_controls(dialog); control; control = control->next)
		items.push_back(control->item);
	return items;
}

const char *control_text(const dialog_data *dialog, int16_t item)
{
	return static_cast<const char *>(get_dialog_item_extra_data(dialog, item));
}
} // namespace

// Adds a control type whose creation can be observed. A resource that names it shows both what
// reached a control and whether any control was made at all.
class DialogResources : public DialogTest
{
  protected:
	void SetUp() override
	{
		DialogTest::SetUp();
		// The type has to be known before a dialog naming it is opened, since an unregistered type
		// makes the whole resource refused. The toolkit is started once per process but this runs
		// for each test, so adding the type again must also succeed.
		ASSERT_TRUE(add_dialog_control_type(RECORDING_TYPE, recording_control_handler));
		recorded.clear();
	}
};

TEST_F(DialogResources, AnEmptyResourceOpensAnEmptyDialogWithItsBounds)
{
	write_resource(four_cc("empt"), {10, 20, 110, 220}, {});
	dialog_data *dialog = new_dialog(four_cc("empt"), nullptr, nullptr, int16_t(NONE), 0);
	ASSERT_NE(dialog, nullptr);
	EXPECT_EQ(count_dialog_controls(dialog), 0);
	const rectangle2d expected = {10, 20, 110, 220};
	EXPECT_TRUE(equal_rectangle2d(&dialog->bounds, &expected));
	EXPECT_EQ(get_pending_error(), _error_none);
}

TEST_F(DialogResources, ControlsAreListedLastFirstWithTheirTextsAndOptions)
{
	// The fourth value of an entry is the control's starting pressed state: it is 1 for item 2
	// alone, which the last check reads back.
	write_resource(four_cc("thre"), {0, 0, 100, 100},
		{{RECORDING_TYPE, 1, 0x5, 0, {0, 0, 10, 10}, "first"}, {RECORDING_TYPE, 2, 0, 1, {10, 0, 20, 10}, "second"},
			{RECORDING_TYPE, 3, 0x40, 0, {20, 0, 30, 10}, ""}});
	dialog_data *dialog = new_dialog(four_cc("thre"), nullptr, nullptr, int16_t(NONE), 0);
	ASSERT_NE(dialog, nullptr);
	// Each new control goes to the front of the list, so items 1, 2, 3 are walked as 3, 2, 1. The
	// records below keep the order of creation instead: recorded[0] is item 1 and recorded[2] is
	// item 3.
	EXPECT_EQ(items_in_list_order(dialog), (std::vector<int16_t>{3, 2, 1}));
	ASSERT_EQ(recorded.size(), 3u);
	EXPECT_EQ(recorded[0].options, 0x5);
	EXPECT_EQ(recorded[2].options, 0x40);
	EXPECT_STREQ(control_text(dialog, 1), "first");
	EXPECT_STREQ(control_text(dialog, 3), "");
	// The options reached the create verb; the control's flags start clear of
	// them (item 1 is not disabled by its option 0x1, item 3 keeps no 0x40).
	EXPECT_FALSE(get_dialog_control(dialog, 1)->flags & (_control_disabled_flag | 0x4));
	EXPECT_FALSE(get_dialog_control(dialog, 3)->flags & _control_redraws_background_flag);
	EXPECT_TRUE(dialog_item_is_enabled(dialog, 1));
	EXPECT_EQ(get_dialog_control(dialog, 2)->pressed, 1);
}

TEST_F(DialogResources, ADialogStringListReplacesTheTexts)
{
	write_resource(four_cc("list"), {0, 0, 100, 100},
		{{RECORDING_TYPE, 1, 0, 0, {0, 0, 10, 10}, "own one"}, {RECORDING_TYPE, 3, 0, 0, {0, 0, 10, 10}, ""},
			{RECORDING_TYPE, 9, 0, 0, {0, 0, 10, 10}, "own nine"}});
	// The list is found by having the same name as the dialog resource. Item n takes line n - 1:
	// item 1 gets "zero" and item 3 gets "two".
	write_text_tag(DIALOG_STRING_LIST_GROUP_TAG, "list", "zero\none\ntwo");
	dialog_data *dialog = new_dialog(four_cc("list"), nullptr, nullptr, int16_t(NONE), 0);
	ASSERT_NE(dialog, nullptr);
	EXPECT_STREQ(control_text(dialog, 1), "zero");
	EXPECT_STREQ(control_text(dialog, 3), "two");
	EXPECT_STREQ(control_text(dialog, 9), MISSING_STRING);
}

TEST_F(DialogResources, TheSampleListedDialogTakesItsTextsFromItsList)
{
	dialog_data *with_list = new_dialog(SAMPLE_LISTED_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	ASSERT_NE(with_list, nullptr);
	char text[256];
	get_static_text(with_list, 1, text, sizeof(text));
	EXPECT_STREQ(text, "FROM THE LIST");
	// Opened while the first dialog is still there; the fixture's TearDown disposes of both.
	dialog_data *without = new_dialog(SAMPLE_STATIC_TEXT_DIALOG, nullptr, nullptr, int16_t(NONE), 0);
	ASSERT_NE(without, nullptr);
	get_static_text(without, 1, text, sizeof(text));
	EXPECT_STREQ(text, "THE BATTLE BEGINS AT DAWN.");
}

TEST_F(DialogResources, AppendedResourcesNumberTheirItemsAfterTheOnesThere)
{
	write_resource(four_cc("base"), {0, 0, 50, 50}, {{RECORDING_TYPE, 1, 0, 0, {0, 0, 10, 10}, "a"}});
	write_resource(four_cc("more"), {0, 0, 50, 50},
		{{RECORDING_TYPE, 1, 0, 0, {0, 0, 10, 10}, "b"}, {RECORDING_TYPE, 2, 0, 0, {0, 0, 10, 10}, "c"}});
	dialog_data *dialog = new_dialog(four_cc("base"), nullptr, nullptr, int16_t(NONE), 0);
	// The appended resource numbers its items from 1 again. They are moved up by the one item
	// already present, so "b" becomes item 2 and "c" item 3.
	append_dialog_resource(dialog, four_cc("more"));
	EXPECT_EQ(items_in_list_order(dialog), (std::vector<int16_t>{3, 2, 1}));
	EXPECT_STREQ(control_text(dialog, 3), "c");
	remove_dialog_controls_after(dialog, 1);
	EXPECT_EQ(items_in_list_order(dialog), (std::vector<int16_t>{1}));
}

// No tag of this name is written. The caller still gets a dialog, just an empty one, so a non-null
// result does not prove that the resource was read.
TEST_F(DialogResources, AMissingResourceOpensADialogWithoutControls)
{
	dialog_data *dialog = new_dialog(four_cc("none"), nullptr, nullptr, int16_t(NONE), 0);
	ASSERT_NE(dialog, nullptr);
	EXPECT_EQ(count_dialog_controls(dialog), 0);
}

// Damaged resources: each is refused with error 10 and makes no control.
struct damaged_resource_case
{
	const char *name;
	// A function rather than the bytes themselves, so the table holds only pointers and each case
	// builds its bytes when it runs.
	std::vector<uint8_t> (*make)(void);
};

// The undamaged starting point. Both controls use the registered type, so a refusal can come only
// from the byte a case changes.
std::vector<uint8_t> good_bytes(void)
{
	return write_dialog_resource_tag_data({0, 0, 50, 50},
		{{four_cc("reco"), 1, 0, 0, {0, 0, 10, 10}, "one"}, {four_cc("reco"), 2, 0, 0, {0, 0, 10, 10}, "two"}});
}

// Works on its own copy and does not check the position, which must lie inside the bytes.
std::vector<uint8_t> set_byte(std::vector<uint8_t> bytes, size_t at, uint8_t value)
{
	bytes[at] = value;
	return bytes;
}

// The offsets follow the layout, high byte first: version at 0, control count at 2, dialog bounds
// at 4 as top, left, bottom, right, then from byte 12 a 24-byte record per control with its item
// number at 6 and its bounds at 16, and the texts last. So 0x80 at byte 8 makes the dialog's
// bottom negative, above its top, and 12 + 24 + 7 is the low byte of the second control's item
// number.
const damaged_resource_case damaged_resources[] = {
	{"shorter than its header",
		[] {
			// Version 1 and half of the control count.
			return std::vector<uint8_t>{0, 1, 0};
		}},
	{"version 2", [] { return set_byte(good_bytes(), 1, 2); }},
	{"a negative control count", [] { return set_byte(good_bytes(), 2, 0x80); }},
	{"more controls than bytes", [] { return set_byte(good_bytes(), 3, 40); }},
	{"inverted dialog bounds", [] { return set_byte(good_bytes(), 8, 0x80); }},
	{"inverted control bounds", [] { return set_byte(good_bytes(), 12 + 16 + 4, 0x80); }},
	{"texts ending early",
		[]
		{
			std::vector<uint8_t> bytes = good_bytes();
			// Cuts into the last text while the header and both control records stay whole.
			bytes.resize(bytes.size() - 2);
			return bytes;
		}},
	{"an item number below 1", [] { return set_byte(good_bytes(), 12 + 7, 0); }},
	{"two controls of one item number", [] { return set_byte(good_bytes(), 12 + 24 + 7, 1); }},
	{"a control type nobody registered",
		[]
		{
			// The first control is good and only the second has an unknown type. As nothing may be
			// recorded, the types must be checked before the first control is created.
			return write_dialog_resource_tag_data(
				{0, 0, 50, 50}, {{four_cc("reco"), 1, 0, 0, {0, 0, 10, 10}, ""}, {four_cc("zzzz"), 2, 0, 0, {}, ""}});
		}},
};

TEST_F(DialogResources, DamagedResourcesAreRefusedWithoutAControl)
{
	for (const damaged_resource_case &damaged : damaged_resources)
	{
		SCOPED_TRACE(damaged.name);
		std::vector<uint8_t> bytes = damaged.make();
		write_tag(DIALOG_RESOURCE_GROUP_TAG, "dmgd", bytes.data(), int32_t(bytes.size()), 1);
		// An error left by the case before would otherwise pass for this one's.
		clear_error();
		recorded.clear();
		dialog_data *dialog = new_dialog(four_cc("dmgd"), nullptr, nullptr, int16_t(NONE), 0);
		ASSERT_NE(dialog, nullptr);
		EXPECT_EQ(count_dialog_controls(dialog), 0);
		// Stronger than the count above: the create verb never ran, so no control was made and
		// then taken away again.
		EXPECT_TRUE(recorded.empty());
		EXPECT_EQ(get_pending_error(), _error_data_corrupted);
		dispose_dialog(dialog);
		// All cases share one tag name, so the tag is removed before the next case writes its own.
		ASSERT_TRUE(tag_file_delete(tag_file_find(DIALOG_RESOURCE_GROUP_TAG, four_cc("dmgd"))));
	}
	clear_error();
}

// The counterpart of the damaged cases: the same bytes unchanged are accepted. Texts are kept
// apart from the definitions, at the same index.
TEST_F(DialogResources, TheParserReadsTheGoodBytesBack)
{
	std::vector<uint8_t> bytes = good_bytes();
	dialog_resource resource;
	ASSERT_TRUE(parse_dialog_resource("good", bytes.data(), int32_t(bytes.size()), &resource));
	ASSERT_EQ(resource.definitions.size(), 2u);
	EXPECT_EQ(resource.definitions[1].item, 2);
	EXPECT_EQ(resource.definitions[0].bounds.bottom, 10);
	EXPECT_EQ(resource.texts, (std::vector<std::string>{"one", "two"}));
}
