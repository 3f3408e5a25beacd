// Templates and keywords: the keyword positions, the name and comment fields
// of a template line, lookups through the action's template and 'defa', the
// default deactivation mode (the last mode included), required parameters
// added once, and the missing-template warning told once per type.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scarwick/map_action_editor_fixture.h"
#include "scarwick/map_action_editing/map_action_templates.h"
#include "scarwick/map_action_editing/map_action_ui.h"

namespace
{
// Reads template tags such as 'wait' through the lookup calls and checks what comes back for good,
// partial and unknown input. The calls take an action's type, an action or a raw line, and a miss
// comes back as nullptr, NONE or a fixed fallback text, depending on the call. Problems with a
// template collect in shown_warnings(), which keeps growing through a test, so the expected lists
// depend on the order of the calls.
struct line_case
{
	const char *line;
	const char *name;
	const char *comment;
};
}

TEST_F(MapActionEditorTest, TheNameAndCommentFieldsOfATemplateLine)
{
	// A missing field and an empty one differ: with no second slash the comment is
	// NO_COMMENT_TEXT, but "Stop now / " has the slash and gives an empty comment. When the name
	// itself is absent, even after a lone slash, both fields get NO_NAME_OR_COMMENT_TEXT.
	const line_case cases[] = {
		{"required integer coun / Count / How many", "Count", "How many"},
		{"required integer coun / Count", "Count", NO_COMMENT_TEXT},
		{"required integer coun", NO_NAME_OR_COMMENT_TEXT, NO_NAME_OR_COMMENT_TEXT},
		{"required integer coun /", NO_NAME_OR_COMMENT_TEXT, NO_NAME_OR_COMMENT_TEXT},
		{"optional flag stop / Stop now / ", "Stop now", ""},
	};
	for (const line_case &c : cases)
	{
		SCOPED_TRACE(c.line);
		char name[256], comment[256];
		get_template_line_name(c.line, name, sizeof(name));
		get_template_line_comment(c.line, comment, sizeof(comment));
		EXPECT_STREQ(name, c.name);
		EXPECT_STREQ(comment, c.comment);
	}
}

TEST_F(MapActionEditorTest, KeywordsAreFoundByPosition)
{
	EXPECT_EQ(find_map_action_keyword("required"), 0);
	EXPECT_EQ(find_map_action_keyword("optional"), 1);
	EXPECT_EQ(find_parameter_type_keyword("world_point2d"), _parameter_world_point2d);
	EXPECT_EQ(find_parameter_type_keyword("flag"), _parameter_flag);
	EXPECT_STREQ(get_deactivation_keyword(_deactivate_never), "never");
	EXPECT_EQ(find_deactivation_keyword("never"), _deactivate_never);
	// The word "flag" stands in two lists, as a parameter type above and as a deactivation mode
	// here, so the list that is searched decides its meaning. "optional" belongs to another list
	// and is not found in this one.
	EXPECT_EQ(find_deactivation_keyword("flag"), _deactivate_on_failed_execution);
	EXPECT_EQ(find_deactivation_keyword("optional"), NONE);
	EXPECT_EQ(find_map_action_keyword("nothing"), NONE);
}

TEST_F(MapActionEditorTest, TemplatesGiveNamesDefaultsAndRequiredState)
{
	EXPECT_STREQ(get_map_action_template_name(four_cc("wait")), "Wait");
	EXPECT_EQ(get_map_action_template_name(four_cc("none")), nullptr);
	EXPECT_EQ(find_map_action_type_by_template_name("Excluded teams"), four_cc("prta"));
	EXPECT_EQ(find_map_action_type_by_template_name("No such"), tag(NONE));
	EXPECT_EQ(get_template_deactivation_mode(four_cc("wait")), _deactivate_on_successful_execution);
	EXPECT_EQ(get_template_deactivation_mode(four_cc("prta")), _deactivate_never);
	// The last mode's keyword is the one the flag type shares.
	EXPECT_EQ(get_template_deactivation_mode(four_cc("fail")), _deactivate_on_failed_execution);
	EXPECT_TRUE(shown_warnings().empty());
	EXPECT_EQ(count_template_parameters(four_cc("wait")), 3);

	char text[256];
	get_template_parameter_name(four_cc("wait"), four_cc("coun"), _parameter_integer, text, sizeof(text));
	EXPECT_STREQ(text, "Count");
	get_template_parameter_comment(four_cc("wait"), four_cc("wher"), _parameter_world_point2d, text, sizeof(text));
	EXPECT_STREQ(text, "Points on the ground to watch");
	// A parameter is known by its field and its type together: 'coun' exists as an integer, so
	// asking for it as a fixed finds nothing.
	get_template_parameter_name(four_cc("wait"), four_cc("coun"), _parameter_fixed, text, sizeof(text));
	EXPECT_STREQ(text, NO_PARAMETER_INFORMATION_TEXT);
	EXPECT_TRUE(is_template_parameter_required(four_cc("wait"), four_cc("coun"), _parameter_integer));
	EXPECT_FALSE(is_template_parameter_required(four_cc("wait"), four_cc("wher"), _parameter_world_point2d));

	bool required = false;
	int16_t type = int16_t(NONE);
	tag field = tag(NONE);
	// Parameters count from 0, so 1 is the second, 'wher'. A result of 0 means the line was
	// understood.
	EXPECT_EQ(parse_template_parameter(four_cc("wait"), 1, &required, &type, &field, text, sizeof(text)), 0);
	EXPECT_FALSE(required);
	EXPECT_EQ(type, _parameter_world_point2d);
	EXPECT_EQ(field, four_cc("wher"));
	EXPECT_STREQ(text, "Where");
}

TEST_F(MapActionEditorTest, NamesAreLookedUpInTheActionsTemplateThenInTheDefaults)
{
	int16_t action = add_action("waiting", four_cc("wait"));
	int16_t type;
	tag field;
	find_template_parameter_by_name(action, "Where", &type, &field);
	EXPECT_EQ(type, _parameter_world_point2d);
	EXPECT_EQ(field, four_cc("wher"));
	find_template_parameter_by_name(action, "Links", &type, &field);
	EXPECT_EQ(type, _parameter_action_identifier);
	EXPECT_EQ(field, MAP_ACTION_LINK_FIELD);
	// Names match by case, and a miss sets both outputs to NONE, so they do not keep the values of
	// the lookup before.
	find_template_parameter_by_name(action, "where", &type, &field);
	EXPECT_EQ(type, NONE);
	EXPECT_EQ(field, tag(NONE));
}

TEST_F(MapActionEditorTest, RequiredParametersAreAddedOnlyOnce)
{
	int16_t action = add_action("waiting", four_cc("wait"));
	add_missing_required_parameters(action);
	add_missing_required_parameters(action);
	EXPECT_EQ(count_map_action_parameters(action, nullptr, nullptr), 2); // the name and the count
	map_action_parameter parameter;
	EXPECT_TRUE(find_map_action_parameter(
		&parameter, action, _map_action_iterator_include_empty_flag, four_cc("coun"), _parameter_integer));
	// Unlike the call above, this one does not look for what is there already: a required
	// parameter is added again and the total goes from 2 to 3.
	add_required_parameters(action);
	EXPECT_EQ(count_map_action_parameters(action, nullptr, nullptr), 3);
}

TEST_F(MapActionEditorTest, AMissingTemplateIsToldOncePerType)
{
	int16_t first = add_action("one", four_cc("gone"));
	int16_t second = add_action("two", four_cc("gone"));
	int16_t third = add_action("three", four_cc("lost"));
	// Five visits with two calls each give ten chances to warn, yet two warnings are expected: one
	// for 'gone', which two actions share, and one for 'lost'.
	for (int16_t action : {first, second, first, third, third})
	{
		EXPECT_FALSE(map_action_has_template(action));
		add_missing_required_parameters(action);
	}
	EXPECT_EQ(shown_warnings(),
		(std::vector<std::string>{
			"Couldn't find the template tag for 'gone'", "Couldn't find the template tag for 'lost'"}));
	char text[256];
	get_template_parameter_name(four_cc("gone"), four_cc("coun"), _parameter_integer, text, sizeof(text));
	EXPECT_STREQ(text, NO_TEMPLATE_TEXT);

	// A document opened anew tells it again.
	load_map_action_keywords();
	EXPECT_FALSE(map_action_has_template(first));
	// Two warnings from before plus 'gone' told again; the list was not cleared in between.
	EXPECT_EQ(shown_warnings().size(), 3u);
}

TEST_F(MapActionEditorTest, UnknownKeywordsOfATemplateLineWarnAndCountAsOptional)
{
	// The lines are the template's name, its deactivation keyword, then one parameter each. A bad
	// word stands in three different places, so that the three warnings can be told apart.
	sample_tag broken = sample_text_tag(MAP_ACTION_TEMPLATE_GROUP_TAG, "bad1",
		"Broken\r\nsometimes\r\nmaybe integer coun / Count\r\nrequired whatever wher / Where\r\n");
	ASSERT_NE(write_sample_local_tag(&broken), NONE);
	EXPECT_FALSE(is_template_parameter_required(four_cc("bad1"), four_cc("coun"), _parameter_integer));
	bool required = true;
	// Seeded with a type the line does not name, so the check below shows that an unknown type
	// leaves it alone while the call returns 1.
	int16_t type = _parameter_fixed;
	tag field;
	EXPECT_EQ(parse_template_parameter(four_cc("bad1"), 1, &required, &type, &field, nullptr, 0), 1);
	EXPECT_EQ(type, _parameter_fixed);
	EXPECT_TRUE(required);
	EXPECT_EQ(get_template_deactivation_mode(four_cc("bad1")), 0);
	EXPECT_EQ(shown_warnings(),
		(std::vector<std::string>{"Parameter required 'maybe' not found in keyword list",
			"type 'whatever' not found in keyword list", "Got unknown deactivation keyword 'sometimes'"}));
}
