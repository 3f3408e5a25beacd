// The map-action text format: a map using every parameter type (negative
// values, nesting, a separator, an untyped action, links) exports, imports
// and exports again to the same text; line ends of every kind; the last line
// without a line end; the warnings of malformed lines with their line
// numbers; links by name; the files and their dialogs.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform_dialogs.h"
#include "scarwick/map_action_editor_fixture.h"
#include "scarwick/map_action_editing/map_action_text.h"
#include "scarwick/map_action_editing/map_action_ui.h"
#include "test_support.h"

namespace
{
// Writes the map's actions out as text, reads text back in their place and compares the two.
// exported_text() and import_text() are the two directions, and the round trips chain them, so a
// loss in either shows as a difference. build_every_type() fills the map with four fixed actions,
// whose tags and markers SetUp() must have created first. Messages collect in shown_warnings()
// until a test clears it. A line that cannot be read costs a warning and the import goes on, while
// a text that ends too early or does not fit is refused and leaves the map as it was.
std::string exported_text(void)
{
	begin_text_output();
	write_map_action_text();
	std::string text(get_text_output(), size_t(get_text_output_length()));
	end_text_output();
	return text;
}

// Returns whether the actions were replaced, not whether the text was faultless: a text with too
// many links warns and still gives true.
bool import_text(const std::string &text)
{
	return replace_map_actions_from_text(text.data(), int32_t(text.size()));
}

// Zeroes the whole record first, so fields not set here hold 0; object_index is NONE because 0
// could be a real object.
marker_data make_marker(int16_t type, int16_t identifier)
{
	marker_data marker;
	std::memset(&marker, 0, sizeof(marker));
	marker.type = type;
	marker.identifier = identifier;
	marker.object_index = int16_t(NONE);
	return marker;
}

// One marker kind for each identifier type that build_every_type() uses. A new identifier type
// there needs its marker kind here, or its element would point at a marker that does not exist.
const int16_t marker_types[] = {_marker_unit, _marker_projectile, _marker_model, _marker_sound_source,
	_marker_local_projectile_group, _marker_model_animation, _marker_scenery};
}

class MapActionTextTest : public MapActionEditorTest
{
  protected:
	// Places a marker of each kind with identifier 1000 plus its type, and creates one tag per
	// group. The base class sets up before either is added.
	void SetUp() override
	{
		MapActionEditorTest::SetUp();
		std::vector<marker_data> markers;
		for (int16_t type : marker_types) markers.push_back(make_marker(type, int16_t(1000 + type)));
		ASSERT_TRUE(set_mesh_markers(markers.data(), int32_t(markers.size())));
		// build_every_type() picks these by position, tags[0] for 'prgr' up to tags[4] for 'scen',
		// so the order of the groups must stay.
		for (tag group : {four_cc("prgr"), four_cc("stli"), four_cc("soun"), four_cc("proj"), four_cc("scen")})
		{
			std::string name = std::string("sample ") + tag_to_string(group);
			tag_index index = tag_file_create(group, name.c_str(), 1);
			ASSERT_NE(index, NONE);
			tags.push_back(tag_file_get_subgroup_tag(index));
		}
	}

	// Every parameter type on a few actions.
	void build_every_type(void)
	{
		// Tests refer to the actions by index: 0 is this one, 1 is "second", 2 the separator and 3
		// the one without a template.
		int16_t first = add_action("first action", four_cc("wait"));
		map_action *record = get_map_action(first);
		record->flags = _map_action_initially_active_flag | _map_action_no_initial_delay_flag;
		record->deactivation_mode = _deactivate_on_successful_execution;
		// The second number is added to the first: at least 46 ticks and at most 46 + 31 = 77, at
		// 30 ticks a second.
		set_map_action_trigger_time(first, 46, 31);
		set_elements<int32_t>(first, four_cc("coun"), _parameter_integer, {-5, 7, INT32_MIN});
		set_elements<world_point2d>(first, four_cc("wher"), _parameter_world_point2d, {{-1000, 2000}, {-1, 1}});
		set_elements<int16_t>(first, four_cc("faci"), _parameter_angle, {0x4000, -0x4000, 0});

		// Without a type there is no template of its own to name the fields, so parameters that
		// the defaults do not name are written with labels such as (dist, world_distance).
		int16_t second = add_action("second", tag(NONE));
		get_map_action(second)->indent = 2;
		set_elements<uint8_t>(second, four_cc("flgs"), _parameter_flag, {1, 0});
		map_action_parameter empty;
		ASSERT_TRUE(new_map_action_parameter(&empty, second, four_cc("none"), _parameter_flag));
		const char text[] = "hello, world";
		// sizeof counts the closing zero as part of the stored string. The comma in the text must
		// not be taken for a separator.
		ASSERT_TRUE(set_map_action_parameter(second, four_cc("mesg"), _parameter_string, sizeof(text), text));
		set_elements<int32_t>(second, four_cc("dist"), _parameter_world_distance, {-1, 1, -513, 1234567, 0});
		set_elements<tag>(second, four_cc("fiel"), _parameter_field_name, {four_cc("abcd")});
		set_elements<int32_t>(second, four_cc("fixd"), _parameter_fixed, {-1, 98304, -100000, 1});
		set_elements<world_rectangle2d>(
			second, four_cc("rect"), _parameter_world_rectangle2d, {{-512, -1, 513, 100000}});
		set_elements<world_point3d>(second, four_cc("p3dd"), _parameter_world_point3d, {{-1, -2, -3}});
		set_elements<tag>(second, four_cc("prgr"), _parameter_projectile_group_tag, {tags[0], tag(NONE)});
		set_elements<tag>(second, four_cc("stli"), _parameter_string_list_tag, {tags[1]});
		set_elements<tag>(second, four_cc("soun"), _parameter_sound_tag, {tags[2]});
		set_elements<tag>(second, four_cc("proj"), _parameter_projectile_tag, {tags[3]});
		set_elements<tag>(second, four_cc("scen"), _parameter_scenery_tag, {tags[4]});
		const int16_t identifier_types[] = {_parameter_monster_identifier, _parameter_object_identifier,
			_parameter_model_identifier, _parameter_sound_source_identifier,
			_parameter_local_projectile_group_identifier, _parameter_model_animation_identifier,
			_parameter_scenery_identifier};
		for (int16_t type : identifier_types)
		{
			int16_t identifier = int16_t(1000 + get_marker_type_for_parameter_type(type));
			// Adding the type gives the seven parameters different fields. The identifier is the
			// one SetUp() gave the marker of the matching kind.
			set_elements<int16_t>(second, four_cc("mkaa") + uint32_t(type), type, {identifier});
		}
		set_elements<int16_t>(second, four_cc("actv"), _parameter_action_identifier,
			{get_map_action_identifier(first), get_map_action_identifier(second)});

		add_action("", tag(NONE)); // a separator
		int16_t untemplated = add_action("no template", four_cc("mele"));
		get_map_action(untemplated)->deactivation_mode = _deactivate_on_failed_execution;
		set_elements<int32_t>(untemplated, four_cc("coun"), _parameter_integer, {3});
		link(untemplated, {first});
	}

	std::vector<tag> tags;
};

TEST_F(MapActionTextTest, EveryParameterTypeComesBackTheSame)
{
	build_every_type();
	std::string first = exported_text();
	import_text(first);
	// Only the type without a template is told, once.
	EXPECT_EQ(shown_warnings(), std::vector<std::string>{"Couldn't find the template tag for 'mele'"});
	EXPECT_EQ(get_map_action_count(), 4);
	std::string second = exported_text();
	EXPECT_EQ(second, first);

	// The values themselves, negative ones included.
	int32_t value = 0;
	EXPECT_TRUE(get_map_action_long_parameter(1, four_cc("dist"), _parameter_world_distance, &value, 0));
	EXPECT_EQ(value, -1);
	EXPECT_TRUE(get_map_action_long_parameter(1, four_cc("dist"), _parameter_world_distance, &value, 2));
	// -513 / 512 is -1.00195, written as -1.002. Reading gives -1.002 * 512 = -513.02, which cuts
	// to -513; had the writer cut to -1.001, -512 would come back.
	EXPECT_EQ(value, -513);
	EXPECT_TRUE(get_map_action_long_parameter(1, four_cc("fixd"), _parameter_fixed, &value, 2));
	EXPECT_EQ(value, -100000);
	EXPECT_TRUE(get_map_action_long_parameter(0, four_cc("coun"), _parameter_integer, &value, 2));
	EXPECT_EQ(value, INT32_MIN);
	world_rectangle2d rectangle;
	EXPECT_TRUE(get_map_action_rectangle2d_parameter(1, four_cc("rect"), &rectangle, 0));
	EXPECT_EQ(rectangle.y0, -1);
	EXPECT_EQ(rectangle.y1, 100000);
	const map_action *action = get_map_action(0);
	EXPECT_EQ(action->trigger_time_lower_bound, 46);
	// The text holds the upper bound, not the delta: 2.57 seconds are 77.1 ticks, cut to 77, and
	// 77 - 46 is 31.
	EXPECT_EQ(action->trigger_time_delta, 31);
	EXPECT_EQ(action->deactivation_mode, _deactivate_on_successful_execution);
	EXPECT_EQ(get_map_action(1)->indent, 2);
	EXPECT_EQ(get_map_action(3)->type, four_cc("mele"));
	EXPECT_EQ(get_map_action(3)->deactivation_mode, _deactivate_on_failed_execution);
	int16_t linked = 0;
	EXPECT_TRUE(get_map_action_short_parameter(1, four_cc("actv"), _parameter_action_identifier, &linked, 0));
	// Compared with the identifier the action has now, since the link went through the text as a
	// name.
	EXPECT_EQ(linked, get_map_action_identifier(0));
	EXPECT_STREQ(get_map_action_name(2), "");
}

TEST_F(MapActionTextTest, TheTextReadsAsADesignerWouldWriteIt)
{
	build_every_type();
	std::string text = exported_text();
	// 46 ticks are 1.533 seconds and show as 1.54, because 1.54 * 30 is 46.2 and cuts to 46, where
	// 1.53 * 30 is 45.9 and would lose a tick. "Count" stands in for 'coun' because the 'wait'
	// template names it. Lines end in LF CR.
	EXPECT_NE(text.find("first action [Wait]\n\r\tinitially_active, no_initial_delay\n\r\ton_successful_execution\n\r"
						"\t1.54, 2.57\n\r{\n\r\tCount\n\r\t\t-5\n\r"),
		std::string::npos);
	// A parameter has one tab and an element two; this action's indent of 2 adds two more to its
	// lines, so the elements here have four.
	EXPECT_NE(text.find("\t\t(dist, world_distance)\n\r\t\t\t\t-0.002\n\r\t\t\t\t0.002\n\r"), std::string::npos);
	EXPECT_NE(text.find("\t\t\t\t-0.002, -0.004, -0.006\n\r"), std::string::npos);
	EXPECT_NE(text.find(std::string(MAP_ACTION_SEPARATOR_LENGTH, '-') + "\n\r\n\r"), std::string::npos);
	EXPECT_NE(text.find("no template [mele]\n\r"), std::string::npos);
	EXPECT_NE(text.find("\t\t\tActivates\n\r\t\t\t\tfirst action\n\r\t\t\t\tsecond\n\r"), std::string::npos);
	// The name is the header's, not a parameter of its own.
	EXPECT_EQ(text.find("(name, string)"), std::string::npos);
}

TEST_F(MapActionTextTest, EveryKindOfLineEndReadsAlike)
{
	const std::string lines[] = {"waiting [Wait]", "\ton_trigger", "\t1.00, 2.00", "{", "\tCount", "\t\t12", "}", ""};
	std::vector<std::string> exports;
	// LF CR and CR LF must each count as one line end. An import replaces the action of the round
	// before, so the count stays 1.
	for (const char *end : {"\n\r", "\r\n", "\n", "\r"})
	{
		// The std::string makes this compare the characters; two literals would compare addresses.
		SCOPED_TRACE(end == std::string("\n\r") ? "LF CR" : end == std::string("\r\n") ? "CR LF" : "one byte");
		std::string text;
		for (const std::string &line : lines) text += line + end;
		import_text(text);
		EXPECT_TRUE(shown_warnings().empty());
		ASSERT_EQ(get_map_action_count(), 1);
		int32_t count = 0;
		EXPECT_TRUE(get_map_action_long_parameter(0, four_cc("coun"), _parameter_integer, &count, 0));
		EXPECT_EQ(count, 12);
		exports.push_back(exported_text());
	}
	for (const std::string &text : exports) EXPECT_EQ(text, exports[0]);
}

TEST_F(MapActionTextTest, TheLastLineIsReadWithoutALineEnd)
{
	// The closing brace is the last line; were it lost, the text would end
	// inside the action and be refused.
	EXPECT_TRUE(import_text("waiting [Wait]\n{\n\tCount\n\t\t5\n\t\t6\n}"));
	ASSERT_EQ(get_map_action_count(), 1);
	int32_t value = 0;
	EXPECT_TRUE(get_map_action_long_parameter(0, four_cc("coun"), _parameter_integer, &value, 1));
	EXPECT_EQ(value, 6);
	EXPECT_TRUE(shown_warnings().empty());
}

// A text of one action named x and the whole list of warnings it must give, no more and no fewer.
struct malformed_case
{
	const char *name;
	std::string text;
	std::vector<std::string> warnings;
};

TEST_F(MapActionTextTest, MalformedLinesAreToldWithTheirLineNumbers)
{
	// Lines count from 1 at the header x. Limits are tested from beyond: 99999999999 is above
	// 2147483647, 300 letters exceed a line's 255, and 200 letters fit a line but not the 115 of a
	// link's name. In "no start brace" the times have been read, so the next line has to be the
	// brace; "stuff" in "no upper bound" is still taken for the times.
	const malformed_case cases[] = {
		{"no element type", "x\n{\n(abcd)\n}\n", {"Line 3: Couldn't read element type for parameter."}},
		{"unknown element type", "x\n{\n(abcd, nonsense)\n}\n", {"Line 3: Invalid element type for parameter."}},
		{"an element without a parameter", "x\n{\n7\n}\n", {"Line 3: Tried to read element without a parameter."}},
		{"a brace too soon", "x\n}\n", {"Line 2: Unexpected end brace."}},
		{"no upper bound", "x\nstuff\n{\n}\n", {"Line 2: Couldn't read trigger time upper bound."}},
		{"no start brace", "x\n1, 2\nfoo\n}\n", {"Line 3: Expected start brace."}},
		{"an integer beyond 32 bits", "x\n{\n(abcd, integer)\n99999999999\n}\n", {"Line 4: Number out of range."}},
		{"a distance beyond 32 bits", "x\n{\n(abcd, world_distance)\n1e300\n}", {"Line 4: Number out of range."}},
		{"seconds beyond 32 bits", "x\n1e12, 1\n{\n}\n", {"Line 2: Number out of range."}},
		{"a missing coordinate", "x\n{\n(abcd, world_point2d)\n1.5\n}\n",
			{"Line 4: Missing y component of world_point2d."}},
		{"an unknown link", "x\n{\n(abcd, action_identifier)\nnobody\n}\n", {"Line 4: Couldn't resolve named link."}},
		{"an unknown sound", "x\n{\n(abcd, sound_tag)\nno such sound\n}\n", {"Line 4: Couldn't find named sound tag."}},
		{"an unknown scenery tag", "x\n{\n(abcd, scenery_tag)\nnone such\n}\n",
			{"Line 4: Couldn't find named scenery tag."}},
		{"an over-long line", "x\n{\n(abcd, string)\n" + std::string(300, 'a') + "\n}\n",
			{"Line 4: The line is longer than 255 characters."}},
		{"an over-long link name", "x\n{\n(abcd, action_identifier)\n" + std::string(200, 'a') + "\n}\n",
			{"Line 4: The linked action's name is longer than 115 characters."}},
	};
	for (const malformed_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		shown_warnings().clear();
		import_text(c.text);
		EXPECT_EQ(shown_warnings(), c.warnings);
		EXPECT_EQ(get_map_action_count(), 1);
		EXPECT_STREQ(get_map_action_name(0), "x");
	}
}

TEST_F(MapActionTextTest, LinksResolveToTheFirstActionOfTheName)
{
	import_text("twin\n{\n}\n\ntwin\n{\n}\n\nlinker\n{\n\tLinks\n\t\ttwin\n\t\ttwin\n}\n");
	ASSERT_EQ(get_map_action_count(), 3);
	int16_t identifiers[2] = {};
	map_action_parameter parameter;
	ASSERT_TRUE(find_map_action_parameter(
		&parameter, 2, _map_action_iterator_no_links_flag, MAP_ACTION_LINK_FIELD, _parameter_action_identifier));
	ASSERT_EQ(parameter.count, 2);
	std::memcpy(identifiers, get_map_action_parameter_data(&parameter), sizeof(identifiers));
	EXPECT_EQ(identifiers[0], get_map_action_identifier(0));
	EXPECT_EQ(identifiers[1], get_map_action_identifier(0));
	// A deleted action is written as such and does not come back.
	delete_map_action(0);
	std::string text = exported_text();
	// Links to a deleted action do not move over to the second twin, though it still has the name.
	EXPECT_NE(text.find("\t\t<deleted action>"), std::string::npos);
	import_text(text);
	EXPECT_EQ(shown_warnings(),
		(std::vector<std::string>{"Line 8: Couldn't resolve named link.", "Line 9: Couldn't resolve named link."}));
}

TEST_F(MapActionTextTest, TooManyLinkRequestsAreTold)
{
	std::string text = "x\n{\n(link, action_identifier)\n";
	for (int32_t n = 0; n <= MAXIMUM_MAP_ACTION_LINK_REQUESTS; ++n) text += "x\n";
	EXPECT_TRUE(import_text(text + "}\n"));
	ASSERT_EQ(shown_warnings().size(), 1u);
	EXPECT_EQ(shown_warnings()[0],
		"Line " + std::to_string(4 + MAXIMUM_MAP_ACTION_LINK_REQUESTS) + ": Exceeded maximum number of link requests.");
}

TEST_F(MapActionTextTest, NoActionsWriteNothing)
{
	EXPECT_EQ(exported_text(), "");
}

namespace
{
const std::string UNCHANGED = " Nothing was imported: the map's actions stay as they were.";

// The line (from 1) on which the byte at `position` of a written text lies.
int32_t line_at(const std::string &text, size_t position)
{
	// Counts the line ends that start before the position, each two bytes long, so a position at
	// the start of a line gives that line.
	int32_t line = 1;
	for (size_t at = text.find("\n\r"); at != std::string::npos && at < position; at = text.find("\n\r", at + 2))
		line += 1;
	return line;
}

// The first number is the line where the text ran out, the second the header of the action left
// open; they are equal when the cut is in the header itself.
std::string ends_inside(int32_t line, int32_t header_line)
{
	return "Line " + std::to_string(line) + ": The text ends inside the map action that begins on line " +
		std::to_string(header_line) + "." + UNCHANGED;
}

struct refused_text_case
{
	std::string name;
	std::string text;
	std::string refusal;
};
}

TEST_F(MapActionTextTest, ATextThatIsCutShortOrNamesNoActionIsRefusedAndTheActionsStay)
{
	build_every_type();
	const std::string whole = exported_text();
	int32_t count = 0;
	const std::vector<uint8_t> before = stored_actions(&count);

	const size_t second = whole.find("second");
	const size_t first_brace = whole.find("{\n\r") + 3;
	const size_t last_brace = whole.rfind("}");
	const std::string no_action = "Line 1: The text ends without naming a map action." + UNCHANGED;
	// A cut header such as "sec" is still a name, so it opens an action that never gets its body.
	// The same holds for "left over". Without the last brace the text ends right after a line end,
	// so the line that counts is the one before the brace, hence the - 1.
	const refused_text_case cases[] = {
		{"an empty file", "", no_action},
		{"blank lines", "\t\n\r  \n\r", "Line 2: The text ends without naming a map action." + UNCHANGED},
		{"cut inside the second header", whole.substr(0, second + 3),
			ends_inside(line_at(whole, second), line_at(whole, second))},
		{"cut after the first open brace", whole.substr(0, first_brace),
			ends_inside(line_at(whole, first_brace - 3), 1)},
		{"without the last closing brace", whole.substr(0, last_brace),
			ends_inside(line_at(whole, last_brace) - 1, line_at(whole, whole.find("no template")))},
		{"a stray line after the last block", whole + "left over",
			ends_inside(line_at(whole, whole.size()), line_at(whole, whole.size()))},
	};
	for (const refused_text_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		shown_warnings().clear();
		EXPECT_FALSE(import_text(c.text));
		ASSERT_FALSE(shown_warnings().empty());
		// The refusal comes last; lines read before the end may have given warnings of their own.
		EXPECT_EQ(shown_warnings().back(), c.refusal);
		int32_t after_count = 0;
		EXPECT_EQ(stored_actions(&after_count), before);
		EXPECT_EQ(after_count, count);
		EXPECT_EQ(exported_text(), whole);
	}

	// The file command says no in the same way, and the whole text still reads.
	std::string path = (std::filesystem::current_path() / "cut actions.txt").string();
	{
		// Binary mode keeps the LF CR pairs as they are, and the block closes the file so that the
		// import finds it complete.
		std::ofstream file(path, std::ios::binary);
		file << whole.substr(0, second + 3);
	}
	shown_warnings().clear();
	EXPECT_FALSE(import_map_actions_from_file(path.c_str()));
	EXPECT_EQ(shown_warnings().back(), ends_inside(line_at(whole, second), line_at(whole, second)));
	EXPECT_EQ(exported_text(), whole);
	EXPECT_TRUE(import_text(whole));
	EXPECT_EQ(exported_text(), whole);
}

TEST_F(MapActionTextTest, AnImportTheStoreCannotHoldIsRefusedWhole)
{
	add_action("kept");
	const std::string kept = exported_text();
	std::string text;
	// Each dashed line is a separator, an action in one line, so the one that no longer fits
	// begins on the maximum plus 1.
	for (int32_t n = 0; n <= MAXIMUM_MAP_ACTIONS_PER_MAP; ++n) text += "-----\n";
	shown_warnings().clear();
	EXPECT_FALSE(import_text(text));
	ASSERT_EQ(shown_warnings().size(), 1u);
	EXPECT_EQ(shown_warnings()[0],
		"Line " + std::to_string(MAXIMUM_MAP_ACTIONS_PER_MAP + 1) +
			": The map has no room for the action that begins here." + UNCHANGED);
	EXPECT_EQ(exported_text(), kept);
}

TEST_F(MapActionTextTest, FieldNamesAndTypesWithCapitalsComeBackAsTheyWere)
{
	// No template names these, so the text carries them by their tags.
	int16_t action = add_action("capitals", four_cc("MeLe"));
	set_elements<int32_t>(action, four_cc("Coun"), _parameter_integer, {4});
	// The field holds the same comma and space that divide it from the type in a label, and must
	// still come back whole.
	set_elements<int32_t>(action, four_cc("a, b"), _parameter_integer, {5});
	// The space at the end of "x Y " belongs to the tag; trimming the line would lose it.
	set_elements<tag>(action, four_cc("fiel"), _parameter_field_name, {four_cc("ABcd"), four_cc("x Y ")});
	const std::string text = exported_text();
	EXPECT_NE(text.find("capitals [MeLe]\n\r"), std::string::npos);
	EXPECT_NE(text.find("\t(Coun, integer)\n\r"), std::string::npos);

	ASSERT_TRUE(import_text(text));
	ASSERT_EQ(get_map_action_count(), 1);
	EXPECT_EQ(get_map_action_type(0), four_cc("MeLe"));
	int32_t value = 0;
	EXPECT_TRUE(get_map_action_long_parameter(0, four_cc("Coun"), _parameter_integer, &value, 0));
	EXPECT_EQ(value, 4);
	EXPECT_TRUE(get_map_action_long_parameter(0, four_cc("a, b"), _parameter_integer, &value, 0));
	EXPECT_EQ(value, 5);
	tag fields[2] = {};
	ASSERT_EQ(get_map_action_parameter_array(0, four_cc("fiel"), _parameter_field_name, fields, 2), 2);
	EXPECT_EQ(fields[0], four_cc("ABcd"));
	EXPECT_EQ(fields[1], four_cc("x Y "));
	EXPECT_EQ(exported_text(), text);
	// A label written by hand with spaces about its field still reads.
	ASSERT_TRUE(import_text("hand\n{\n( Coun ,  integer )\n7\n}\n"));
	EXPECT_TRUE(get_map_action_long_parameter(0, four_cc("Coun"), _parameter_integer, &value, 0));
	EXPECT_EQ(value, 7);
}

TEST_F(MapActionTextTest, TheCommandsWriteAndReadFiles)
{
	build_every_type();
	std::string expected = exported_text();
	// Static because the hook below captures nothing and could not reach an ordinary local
	// variable.
	static std::string chosen;
	chosen = (std::filesystem::current_path() / "exported actions.txt").string();
	set_platform_file_dialog_hook(
		[](const platform_file_dialog_request *, char *path, size_t size)
		{
			std::snprintf(path, size, "%s", chosen.c_str());
			return true;
		});
	EXPECT_TRUE(export_map_actions());
	EXPECT_EQ(read_whole_file(chosen.c_str()), expected);
	// A fifth action, gone again after the import, which shows that the file replaces the map's
	// actions and does not add to them.
	add_action("dropped by the import");
	EXPECT_TRUE(import_map_actions());
	EXPECT_EQ(get_map_action_count(), 4);
	EXPECT_EQ(exported_text(), expected);

	set_platform_file_dialog_hook(nullptr); // cancels
	EXPECT_FALSE(export_map_actions());
	EXPECT_FALSE(import_map_actions());
	EXPECT_EQ(get_map_action_count(), 4);
}
