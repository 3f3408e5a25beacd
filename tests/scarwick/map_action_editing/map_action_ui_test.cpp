// The map action editing services: list texts, moving and removing actions,
// the editable settings, parameters and elements as text, choices, and the
// view tool's markers, locations and angles.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "scarwick/map_action_editor_fixture.h"
#include "engine/map/markers.h"
#include "engine/simulation/units/unit_definitions.h"
#include "scarwick/map_document_fixture.h"
#include "scarwick/objects/editor_markers.h"
#include "scarwick/map_action_editing/map_action_ui.h"
#include "scarwick/map_action_editing/map_action_values.h"

namespace
{
// Edits actions, their parameters and their elements by index and reads the result back as the
// text an editor would show. The list builders hand out one text at a time through a callback with
// a data pointer, and action_list() and element_list() gather these into vectors to compare. A
// parameter gets its type before its elements are filled, since the type decides how their text,
// choices or markers are read. Calls that select or place an element give its index, or NONE when
// there is none to give.
std::vector<std::string> action_list(void)
{
	std::vector<std::string> texts;
	build_map_action_list(
		[](void *data, const char *text) { static_cast<std::vector<std::string> *>(data)->push_back(text); }, &texts);
	return texts;
}

std::vector<std::string> element_list(int16_t action, int16_t parameter)
{
	std::vector<std::string> texts;
	build_map_action_element_list(
		action, parameter,
		[](tag, void *data, const char *text) { static_cast<std::vector<std::string> *>(data)->push_back(text); },
		&texts);
	return texts;
}

// Other fields stay 0. The object index ties the marker to the map object that the toggle calls
// take.
marker_data make_marker(int16_t type, int16_t identifier, int16_t object_index)
{
	marker_data marker;
	std::memset(&marker, 0, sizeof(marker));
	marker.type = type;
	marker.identifier = identifier;
	marker.object_index = object_index;
	return marker;
}
}

TEST_F(MapActionEditorTest, TheListShowsActivityNestingTypeAndName)
{
	int16_t a = add_action("plain");
	int16_t b = add_action("typed", four_cc("wait"));
	int16_t c = add_action("deep");
	get_map_action(b)->indent = 2;
	get_map_action(c)->indent = 7;
	get_map_action(c)->flags |= _map_action_initially_active_flag;
	int16_t d = add_action("nested");
	get_map_action(d)->indent = 7;
	EXPECT_EQ(a, 0);
	// A line starts with two spaces, plus two for each level: 6 for level 2, and 12 for "nested",
	// whose level 7 counts as 5. The action that is active from the start shows byte 165 in place
	// of all its spaces, though its level is 7 too.
	EXPECT_EQ(action_list(),
		(std::vector<std::string>{
			"  plain", "      WAIT.typed", std::string(1, char(165)) + "deep", std::string(12, ' ') + "nested"}));
	// A level beyond the deepest comes back to it at once.
	adjust_map_action_indent(d, true);
	EXPECT_EQ(get_map_action_indent(d), 5);
	// true lowers the level; one already at 0 stays there.
	adjust_map_action_indent(a, true);
	EXPECT_EQ(get_map_action_indent(a), 0);
}

TEST_F(MapActionEditorTest, ActionsMoveKeepingTheirIdentifiersAndAreRemovedInOrder)
{
	int16_t a = add_action("a");
	add_action("b");
	int16_t c = add_action("c");
	int16_t id_a = get_map_action_identifier(a), id_c = get_map_action_identifier(c);
	// true moves towards the front and false towards the end. The first and last actions have
	// nowhere to go, so NONE comes back; otherwise the result is the new index.
	EXPECT_EQ(move_map_action(a, true), NONE);
	EXPECT_EQ(move_map_action(c, false), NONE);
	EXPECT_EQ(move_map_action(a, false), 1);
	EXPECT_EQ(action_list(), (std::vector<std::string>{"  b", "  a", "  c"}));
	EXPECT_EQ(get_map_action_identifier(1), id_a);
	remove_map_action(0);
	EXPECT_EQ(action_list(), (std::vector<std::string>{"  a", "  c"}));
	EXPECT_EQ(get_map_action_identifier(1), id_c);
	// Given an action, the new one is a copy with an identifier of its own, so links to the
	// original do not reach it; given NONE, it starts with the default name.
	int16_t copy = add_map_action(0);
	EXPECT_STREQ(get_map_action_name(copy), "a");
	EXPECT_NE(get_map_action_identifier(copy), id_a);
	EXPECT_STREQ(get_map_action_name(add_map_action(int16_t(NONE))), NEW_MAP_ACTION_NAME);
}

TEST_F(MapActionEditorTest, SettingsGoToAndFromTheEditableRecord)
{
	int16_t action = add_action("timed");
	map_action_info info = {};
	// Beyond the last mode; it is stored as 5.
	info.deactivation_mode = 7;
	info.activates_only_once = 1;
	info.only_initial_delay = 1;
	std::strcpy(info.name, "renamed");
	std::strcpy(info.type, "WAIT");
	std::strcpy(info.trigger_time_lower_bound, "1.5");
	std::strcpy(info.trigger_time_upper_bound, "2");
	// Set beforehand to see that the call replaces the other flags and carries these through.
	get_map_action(action)->flags |= MAP_ACTION_RUN_TIME_FLAGS;
	set_map_action_info(action, &info);
	const map_action *record = get_map_action(action);
	EXPECT_EQ(record->deactivation_mode, 5);
	EXPECT_EQ(record->flags,
		_map_action_activates_only_once_flag | _map_action_only_initial_delay_flag | MAP_ACTION_RUN_TIME_FLAGS);
	EXPECT_EQ(record->type, four_cc("wait"));
	// Times become ticks, 30 a second: 1.5 gives 45, 2 gives 60, and the upper bound is kept as
	// the difference, 15.
	EXPECT_EQ(record->trigger_time_lower_bound, 45);
	EXPECT_EQ(record->trigger_time_delta, 15);
	map_action_info read = {};
	get_map_action_info(action, &read);
	EXPECT_STREQ(read.name, "renamed");
	EXPECT_STREQ(read.type, "wait");
	EXPECT_STREQ(read.trigger_time_lower_bound, "1.50");
	EXPECT_STREQ(read.trigger_time_upper_bound, "2.00");
	EXPECT_EQ(read.activates_only_once, 1);
	EXPECT_EQ(read.initially_active, 0);
}

struct element_text_case
{
	int16_t type;
	const char *text; // read into a fresh element
	const char *displayed; // shown afterwards
};

TEST_F(MapActionEditorTest, ElementsReadFromTextAndShowAsText)
{
	// 0.001953125 is 1/512, the smallest distance, and shows as 0.002. 270 degrees is a negative
	// number in a signed 16-bit angle, yet must show as 270 and not as -90. A field name typed
	// here loses its capitals.
	const element_text_case cases[] = {
		{_parameter_flag, "T", "true"},
		{_parameter_flag, "false", "false"},
		{_parameter_integer, "-42", "-42"},
		{_parameter_world_distance, "1.5", "1.500"},
		{_parameter_world_distance, "-0.001953125", "-0.002"},
		// Half the last place away from zero, so that the reader's truncation
		// gives back the value.
		{_parameter_fixed, "-0.5", "-0.50001"},
		{_parameter_fixed, "0.25", "0.25000"},
		{_parameter_field_name, "Abcd", "abcd"},
		{_parameter_angle, "90", "90.00"},
		{_parameter_angle, "270", "270.00"},
	};
	int16_t action = add_action("values");
	for (const element_text_case &c : cases)
	{
		SCOPED_TRACE(c.text);
		// The cases add their parameters to the same action, some with the same type and field as
		// before; they stay apart because these calls go by the parameter's index.
		int16_t parameter = add_map_action_parameter(action);
		map_action_parameter_info info = {c.type, "valu"};
		set_map_action_parameter_info(action, parameter, &info);
		ASSERT_EQ(add_map_action_element(action, parameter, nullptr), 0);
		set_map_action_element_from_text(action, parameter, 0, c.text);
		EXPECT_STREQ(get_map_action_element_text(action, parameter, 0), c.displayed);
		EXPECT_STREQ(get_map_action_element_text(action, parameter, 1), ELEMENT_ERROR_TEXT);
	}

	// A word that is no flag leaves the flag as it was.
	int16_t flag = add_map_action_parameter(action);
	ASSERT_EQ(add_map_action_element(action, flag, nullptr), 0);
	// Set to true first, so that a word wrongly read as false would show.
	set_map_action_element_from_text(action, flag, 0, "T");
	set_map_action_element_from_text(action, flag, 0, "yes");
	EXPECT_STREQ(get_map_action_element_text(action, flag, 0), "true");
}

TEST_F(MapActionEditorTest, NumbersOutOfRangeAreRefused)
{
	// Known bytes, so that a refused number that still wrote something would show in the first
	// byte.
	uint8_t element[4] = {1, 2, 3, 4};
	// 5000000 is refused although it fits 32 bits itself: times 512 it is 2560000000, above
	// 2147483647.
	for (const char *text : {"5000000", "1e300", "-1e20", "inf"})
	{
		SCOPED_TRACE(text);
		EXPECT_FALSE(parse_map_action_element(_parameter_world_distance, text, element));
		EXPECT_EQ(element[0], 1);
	}
	EXPECT_FALSE(parse_map_action_element(_parameter_integer, "99999999999", element));
	EXPECT_TRUE(parse_map_action_element(_parameter_integer, "-2147483648", element));
	int32_t ticks = 5;
	EXPECT_FALSE(parse_map_action_seconds("1e9", &ticks));
}

TEST_F(MapActionEditorTest, ANewActionReferenceNamesItsOwnAction)
{
	int16_t action = add_action("self");
	int16_t other = add_action("other");
	int16_t parameter = add_map_action_parameter(action);
	map_action_parameter_info info = {_parameter_action_identifier, "actv"};
	set_map_action_parameter_info(action, parameter, &info);
	EXPECT_EQ(get_map_action_parameter_editing_mode(action, parameter), _edit_by_list);
	// Without a given value, a reference starts with the identifier of the action that holds it.
	ASSERT_EQ(add_map_action_element(action, parameter, nullptr), 0);
	EXPECT_EQ(element_list(action, parameter), (std::vector<std::string>{"self"}));

	std::vector<std::string> choices;
	int16_t selected = build_map_action_element_choices(
		action, parameter, 0,
		[](void *data, const char *text) { static_cast<std::vector<std::string> *>(data)->push_back(text); }, &choices);
	// The first two entries are the empty choice and the separator, so action n stands at choice n
	// + 2: "self" at 2 and "other" at 3.
	EXPECT_EQ(choices, (std::vector<std::string>{NO_CHOICE_TEXT, CHOICE_SEPARATOR_TEXT, "  self", "  other"}));
	EXPECT_EQ(selected, 2);
	set_map_action_element_from_choice(action, parameter, 0, 3);
	EXPECT_STREQ(get_map_action_element_text(action, parameter, 0), "other");
	// Removing an action leaves the references to it in place; they show as deleted.
	remove_map_action(other);
	EXPECT_STREQ(get_map_action_element_text(action, parameter, 0), DELETED_ACTION_TEXT);
	set_map_action_element_from_choice(action, parameter, 0, 0);
	EXPECT_EQ(build_map_action_element_choices(
				  action, parameter, 0, [](void *, const char *) {}, nullptr),
		0);
}

TEST_F(MapActionEditorTest, StringsAndRemovedElements)
{
	int16_t action = add_action("strings");
	int16_t text = add_map_action_parameter(action);
	map_action_parameter_info info = {_parameter_string, "mesg"};
	set_map_action_parameter_info(action, text, &info);
	// A string parameter with nothing in it still lists one line, unlike a number parameter, whose
	// list is empty when it has no elements.
	EXPECT_EQ(element_list(action, text), (std::vector<std::string>{NO_STRING_TEXT}));
	ASSERT_TRUE(set_map_action_string(action, text, "hello there"));
	EXPECT_EQ(element_list(action, text), (std::vector<std::string>{"hello there"}));

	int16_t numbers = add_map_action_parameter(action);
	info = {_parameter_integer, "nums"};
	set_map_action_parameter_info(action, numbers, &info);
	for (int32_t value : {10, 20, 30}) add_map_action_element(action, numbers, &value);
	remove_map_action_element(action, numbers, 1);
	EXPECT_EQ(element_list(action, numbers), (std::vector<std::string>{"10", "30"}));
	map_action_parameter_info read;
	get_map_action_parameter_info(action, numbers, &read);
	EXPECT_EQ(read.type, _parameter_integer);
	EXPECT_STREQ(read.field_name, "nums");
	// Removing down to no element leaves the parameter, empty.
	int16_t parameters = count_map_action_parameters(action, nullptr, nullptr);
	// The higher index goes first, because removing 0 first would leave no index 1.
	remove_map_action_element(action, numbers, 1);
	remove_map_action_element(action, numbers, 0);
	EXPECT_TRUE(element_list(action, numbers).empty());
	EXPECT_EQ(count_map_action_parameters(action, nullptr, nullptr), parameters);
}

TEST_F(MapActionEditorTest, ThePickedLocationSelectsANearbyPointOrPlacesOne)
{
	int16_t action = add_action("points");
	int16_t parameter = add_map_action_parameter(action);
	map_action_parameter_info info = {_parameter_world_point2d, "wher"};
	set_map_action_parameter_info(action, parameter, &info);
	world_point2d first = {5000, 5000};
	EXPECT_EQ(place_map_action_location_element(action, parameter, int16_t(NONE), &first, false), 0);
	// 50 units from the first point still selects it; 51 places a new one.
	world_point2d near = {5050, 5000}, far = {5051, 5000};
	EXPECT_EQ(place_map_action_location_element(action, parameter, int16_t(NONE), &near, false), 0);
	EXPECT_EQ(place_map_action_location_element(action, parameter, int16_t(NONE), &far, false), 1);
	world_point2d moved = {9000, 100};
	// true moves an element instead of placing one, so it needs one to be selected; with NONE
	// nothing is moved.
	EXPECT_EQ(place_map_action_location_element(action, parameter, int16_t(NONE), &moved, true), NONE);
	EXPECT_EQ(place_map_action_location_element(action, parameter, 1, &moved, true), 1);
	// 9000 / 512 is 17.578125 and shows as 17.579, and 100 / 512 is 0.1953125 and shows as 0.196.
	// The last digit goes up so that cutting 17.579 * 512 = 9000.4 gives 9000 back.
	EXPECT_EQ(element_list(action, parameter), (std::vector<std::string>{"#1 (9.766,9.766)", "#2 (17.579,0.196)"}));

	std::vector<world_point3d> located;
	iterate_map_action_location_elements(
		action, parameter,
		[](void *data, int16_t, const world_point3d *point)
		{ static_cast<std::vector<world_point3d> *>(data)->push_back(*point); },
		&located);
	ASSERT_EQ(located.size(), 2u);
	EXPECT_EQ(located[1].x, 9000);
	EXPECT_EQ(located[1].z, 0); // a flat new map

	int16_t facing = add_map_action_parameter(action);
	info = {_parameter_angle, "faci"};
	set_map_action_parameter_info(action, facing, &info);
	// Angles are 16 bits to the full turn: 0x4000 is 90 degrees and 0x8000 is 180. The last
	// argument works as it does for locations.
	EXPECT_EQ(place_map_action_angle_element(action, facing, int16_t(NONE), 0x4000, false), 0);
	EXPECT_EQ(place_map_action_angle_element(action, facing, 0, 0x8000, true), 0);
	EXPECT_EQ(place_map_action_angle_element(action, facing, int16_t(NONE), 0x8000, true), NONE);
	EXPECT_STREQ(get_map_action_element_text(action, facing, 0), "180.00");
}

TEST_F(MapActionEditorTest, MarkerElementsFollowTheMapsMarkers)
{
	// A scenery marker and the unit share identifier 1001, because an identifier has to be looked
	// up among markers of the parameter's own kind.
	marker_data markers[] = {make_marker(_marker_scenery, 1001, 7), make_marker(_marker_scenery, 1002, 8),
		make_marker(_marker_unit, 1001, 9)};
	markers[2].minimum_difficulty_level = 4;
	ASSERT_TRUE(set_mesh_markers(markers, 3));
	int16_t action = add_action("markers");
	int16_t scenery = add_map_action_parameter(action);
	map_action_parameter_info info = {_parameter_scenery_identifier, "scen"};
	set_map_action_parameter_info(action, scenery, &info);
	EXPECT_EQ(add_map_action_marker_element(action, scenery, 1002), 0);
	EXPECT_EQ(add_map_action_marker_element(action, scenery, 4444), NONE);
	// Toggling goes by object index, not identifier: object 7 is marker 1001, not listed yet, so
	// it is added at 1. Object 8 is marker 1002, listed already, so its index 0 is returned.
	EXPECT_EQ(toggle_map_action_marker_element(action, scenery, 7, false), 1);
	EXPECT_EQ(toggle_map_action_marker_element(action, scenery, 8, false), 0);
	EXPECT_EQ(get_map_action_element_marker(action, scenery, 1)->identifier, 1001);
	EXPECT_EQ(toggle_map_action_marker_element(action, scenery, 8, true), NONE);
	EXPECT_EQ(element_list(action, scenery), (std::vector<std::string>{"#1 " UNKNOWN_TYPE_TEXT}));
	EXPECT_EQ(toggle_map_action_marker_element(action, scenery, 99, false), NONE);

	int16_t units = add_map_action_parameter(action);
	info = {_parameter_monster_identifier, "unit"};
	set_map_action_parameter_info(action, units, &info);
	EXPECT_EQ(add_map_action_marker_element(action, units, 1001), 0);
	// The difficulty level of 4 set above puts the words in brackets after the name.
	EXPECT_EQ(element_list(action, units), (std::vector<std::string>{"#1 " UNKNOWN_TYPE_TEXT " (TOTAL CARNAGE)"}));
	std::vector<int16_t> objects;
	iterate_map_action_marker_elements(
		action, units,
		[](void *data, int16_t, int16_t object) { static_cast<std::vector<int16_t> *>(data)->push_back(object); },
		&objects);
	// Object 9 is the unit's; object 7 would mean that the scenery with the same identifier was
	// found.
	EXPECT_EQ(objects, (std::vector<int16_t>{9}));
}

TEST_F(MapActionEditorTest, TagElementsAreChosenByName)
{
	for (const char *name : {"alpha burst", "beta burst"})
	{
		tag_index index = tag_file_create(four_cc("prgr"), name, 1);
		ASSERT_NE(index, NONE);
	}
	int16_t action = add_action("tags");
	int16_t parameter = add_map_action_parameter(action);
	map_action_parameter_info info = {_parameter_projectile_group_tag, "prgr"};
	set_map_action_parameter_info(action, parameter, &info);
	ASSERT_EQ(add_map_action_element(action, parameter, nullptr), 0);
	EXPECT_STREQ(get_map_action_element_text(action, parameter, 0), NO_CHOICE_TEXT);
	std::vector<std::string> choices;
	EXPECT_EQ(build_map_action_element_choices(
				  action, parameter, 0,
				  [](void *data, const char *text) { static_cast<std::vector<std::string> *>(data)->push_back(text); },
				  &choices),
		0);
	// The empty choice, the separator and the two tags, so choice 3 is the second tag in the list.
	// The checks use choices[3] and do not depend on how the names are sorted.
	ASSERT_EQ(choices.size(), 4u);
	set_map_action_element_from_choice(action, parameter, 0, 3);
	EXPECT_EQ(get_map_action_element_text(action, parameter, 0), choices[3]);
	EXPECT_EQ(
		find_map_action_tag_by_name(four_cc("prgr"), choices[3].c_str()), subgroup_tag_from_name(choices[3].c_str()));
	// A tag that names nothing is told apart from no tag at all, which showed as NO_CHOICE_TEXT.
	tag missing = four_cc("miss");
	add_map_action_element(action, parameter, &missing);
	EXPECT_STREQ(get_map_action_element_text(action, parameter, 1), INVALID_TAG_TEXT);
}

// A unit element is named by the monster its palette entry's unit definition
// makes, not by the unit tag: here a "spearman" unit makes the sample warrior.
TEST_F(MapDocumentFixture, AUnitElementIsNamedByTheMonsterItsUnitMakes)
{
	ASSERT_TRUE(open_sample_map_document());
	unit_definition spearman = *get_default_unit_definition();
	spearman.monster_tag = spearman.collection_reference_tag = subgroup_tag_from_name(SAMPLE_WARRIOR_NAME);
	std::vector<uint8_t> bytes = write_unit_definition_tag_data(spearman);
	// Holds a pointer into bytes, which must therefore outlive the write below.
	const sample_tag unit_tag = {
		UNIT_DEFINITION_GROUP_TAG, "spearman", bytes.data(), int32_t(bytes.size()), int16_t(NONE)};
	ASSERT_NE(write_sample_local_tag(&unit_tag), NONE);

	struct unit_case
	{
		const char *name;
		bool loaded;
		std::string expected;
	};
	const unit_case cases[] = {
		{"a loaded unit", true, SAMPLE_WARRIOR_NAME},
		{"a unit whose definition did not load", false, UNKNOWN_TYPE_TEXT},
	};
	for (const unit_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		marker_palette_entry wanted = {};
		wanted.type = _marker_unit;
		wanted.definition_tag = subgroup_tag_from_name("spearman");
		wanted.team_index = 0;
		marker_palette_entry *entry = find_or_add_marker_palette_entry(&wanted);
		ASSERT_NE(entry, nullptr);
		// Set in both cases, because both rounds ask for the same palette entry and the second
		// must not keep the index that the first one loaded.
		entry->definition_index = c.loaded ? int16_t(load_unit_definition(wanted.definition_tag)) : int16_t(NONE);
		ASSERT_EQ(entry->definition_index == NONE, !c.loaded);
		// A marker holds its palette position, not a pointer, so the entry is searched for by
		// address; the loop ends because the entry came from this palette.
		int16_t palette_index = 0;
		while (get_marker_palette_entry(_marker_unit, palette_index) != entry) ++palette_index;
		marker_data marker = {};
		marker.type = _marker_unit;
		marker.palette_index = palette_index;
		marker.location = {5000, 5000, 0};
		marker.object_index = marker.object_identifier = int16_t(NONE);
		const marker_data *added = add_marker(&marker);
		ASSERT_NE(added, nullptr);
		// The identifier is taken from the added marker, since the record passed in left it at 0.
		EXPECT_EQ(get_marker_element_definition_name(_parameter_monster_identifier, added->identifier), c.expected);
	}
}
