// The map action store: new actions and copies, block resizing and its
// offsets, a nearly full buffer, parameters of every type through the typed
// readers, string padding, the search with its flags and links, the stored
// form (saved, loaded, damaged) and shifting points.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "expect_fatal.h"
#include "map_actions/map_action_fixture.h"

namespace
{
// Field names are only labels: the tests below store strings, flags, integers and points alike
// under WHERE_FIELD, and the element type is passed separately in each call.
const tag COUNT_FIELD = four_cc("coun");
const tag WHERE_FIELD = four_cc("wher");

// Returns the offsets in the order of the given indexes, not in buffer order, so a result such as
// {0, 24, 16} shows directly which block has moved behind the others.
std::vector<int32_t> offsets_of(const std::vector<int16_t> &actions)
{
	std::vector<int32_t> offsets;
	for (int16_t index : actions) offsets.push_back(get_map_action(index)->parameters_offset);
	return offsets;
}
}

TEST_F(MapActionTest, ANewActionHasAnEmptyBlockAtTheEndOfTheRun)
{
	int16_t first = add_action("first");
	// Measured once the first action's name is stored, so this is the end of the run and the place
	// where the next empty block must start.
	int32_t used = get_map_action_parameter_buffer_size();
	// NONE as the source asks for an empty action; an index there asks for a copy of that action.
	int16_t second = new_map_action(int16_t(NONE));
	const map_action *action = get_map_action(second);
	EXPECT_EQ(action->type, tag(NONE));
	EXPECT_EQ(action->parameter_count, 0);
	EXPECT_EQ(action->parameters_size, 0);
	EXPECT_EQ(action->parameters_offset, used);
	EXPECT_NE(action->identifier, get_map_action_identifier(first));
	// No name parameter is stored for it (its parameter count is 0), so the name lookup has to
	// fall back to the fixed text.
	EXPECT_STREQ(get_map_action_name(second), UNNAMED_MAP_ACTION_NAME);
	EXPECT_EQ(find_map_action_by_identifier(action->identifier), second);

	// Deleting the empty one leaves the others where they were.
	int32_t first_offset = get_map_action(first)->parameters_offset;
	delete_map_action(second);
	EXPECT_EQ(get_map_action(first)->parameters_offset, first_offset);
	EXPECT_EQ(get_map_action_parameter_buffer_size(), used);
}

TEST_F(MapActionTest, ACopyTakesTheWholeRecordAndBlockWithItsOwnIdentifier)
{
	int16_t source = add_action("source", four_cc("mele"));
	set_map_action_trigger_time(source, 45, 15);
	// The name takes 8 header bytes and 8 for its padded text, and the two integers take 8 and 8
	// more, so the copy has a 32-byte block to reproduce.
	set_elements<int32_t>(source, COUNT_FIELD, _parameter_integer, {7, -8});
	int16_t copy = new_map_action(source);
	ASSERT_NE(copy, NONE);
	const map_action *a = get_map_action(source), *b = get_map_action(copy);
	EXPECT_NE(a->identifier, b->identifier);
	EXPECT_NE(a->parameters_offset, b->parameters_offset);
	EXPECT_EQ(b->type, a->type);
	EXPECT_EQ(b->trigger_time_lower_bound, 45);
	EXPECT_EQ(b->parameters_size, a->parameters_size);
	// Compares raw block bytes, so parameter headers, elements and string padding must all match
	// and not just the values the readers give back.
	EXPECT_EQ(std::memcmp(get_map_action_parameter_buffer(a->parameters_offset),
				  get_map_action_parameter_buffer(b->parameters_offset), size_t(a->parameters_size)),
		0);
	EXPECT_STREQ(get_map_action_name(copy), "source");
}

// Three actions of 16, 24 and 8 bytes laid out in that order; one resize.
struct resize_case
{
	const char *name;
	// Position in creation order, 0 to 2, used to index the list of the three actions.
	int16_t which;
	// Whole block size in bytes, headers included, since the resize works below the level of
	// parameters.
	int32_t new_size;
	std::vector<int32_t> offsets; // of the three afterwards
	// Length of the run afterwards, which is 48 less the old size plus the new one: growing 24 to
	// 40 gives 64.
	int32_t used;
};

TEST_F(MapActionTest, ResizingMovesTheBlockToTheEndAndLowersTheBlocksAfterIt)
{
	// The starting offsets are 0, 16 and 40. When the middle block grows, its 24 bytes are closed
	// up first, which lowers the last block from 40 to 16 and the end of the run to 24; the block
	// then goes in at 24 with 40 bytes. Even a resize to the same size moves the block to the end,
	// and a block of no bytes still gets the end of the run as its offset.
	const resize_case cases[] = {
		{"the first to its own size", 0, 16, {32, 0, 24}, 48},
		{"the middle one grows", 1, 40, {0, 24, 16}, 64},
		{"the middle one shrinks", 1, 8, {0, 24, 16}, 32},
		{"the last to its own size", 2, 8, {0, 16, 40}, 48},
		{"the first to nothing", 0, 0, {32, 0, 24}, 32},
	};
	for (const resize_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		// Each case starts from an empty store. Without this the blocks of the previous case would
		// shift all the expected offsets.
		dispose_map_actions_for_map();
		initialize_map_actions_for_new_map();
		std::vector<int16_t> actions;
		for (int32_t size : {16, 24, 8})
		{
			int16_t index = new_map_action(int16_t(NONE));
			ASSERT_TRUE(resize_map_action_parameters(index, size));
			actions.push_back(index);
		}
		// Checks the starting layout, as the expected offsets mean nothing unless the blocks begin
		// at 0, 16 and 40.
		ASSERT_EQ(offsets_of(actions), (std::vector<int32_t>{0, 16, 40}));
		ASSERT_TRUE(resize_map_action_parameters(actions[size_t(c.which)], c.new_size));
		EXPECT_EQ(offsets_of(actions), c.offsets);
		EXPECT_EQ(get_map_action(actions[size_t(c.which)])->parameters_size, c.new_size);
		EXPECT_EQ(get_map_action_parameter_buffer_size(), c.used);
	}
}

// Adding the integers to b moves its block behind c, and adding one to a then moves that block
// behind b. The run ends up in the order c, b, a, so every block has been shifted or moved at
// least once before its content is read.
TEST_F(MapActionTest, ResizingKeepsTheContentOfEveryBlock)
{
	int16_t a = add_action("alpha"), b = add_action("beta"), c = add_action("gamma");
	set_elements<int32_t>(b, COUNT_FIELD, _parameter_integer, {1, 2, 3});
	set_elements<int32_t>(a, COUNT_FIELD, _parameter_integer, {4});
	EXPECT_STREQ(get_map_action_name(a), "alpha");
	EXPECT_STREQ(get_map_action_name(b), "beta");
	EXPECT_STREQ(get_map_action_name(c), "gamma");
	int32_t value = 0;
	// Element numbers start at 0, so 2 asks for the last of the three integers.
	EXPECT_TRUE(get_map_action_long_parameter(b, COUNT_FIELD, _parameter_integer, &value, 2));
	EXPECT_EQ(value, 3);
	EXPECT_TRUE(get_map_action_long_parameter(a, COUNT_FIELD, _parameter_integer, &value, 0));
	EXPECT_EQ(value, 4);
}

TEST_F(MapActionTest, ANearlyFullBufferStillShrinksAndKeepsWhatDoesNotFit)
{
	// Blocks of one 100-character string (112 bytes) until the next kilobyte
	// would not fit, then one block that leaves 12 bytes free.
	std::string text(100, 'x');
	int16_t last = int16_t(NONE);
	// Stopping here leaves more than 912 and at most 1024 bytes free, because each pass adds 112
	// bytes and runs only while more than 1024 are free. The one block made next can then take up
	// the rest.
	while (get_map_action_parameter_buffer_size() + 1024 < PARAMETER_BUFFER_SIZE)
	{
		last = new_map_action(int16_t(NONE));
		ASSERT_TRUE(
			set_map_action_parameter(last, WHERE_FIELD, _parameter_string, int16_t(text.size() + 1), text.c_str()));
	}
	int16_t tight = new_map_action(int16_t(NONE));
	// Of the 20 bytes held back, 8 go to the parameter's header and 12 stay free. A flag element
	// is one byte, so the element count is also the byte count.
	std::vector<uint8_t> filler(size_t(PARAMETER_BUFFER_SIZE - get_map_action_parameter_buffer_size() - 20), 1);
	ASSERT_TRUE(set_map_action_parameter(tight, WHERE_FIELD, _parameter_flag, int16_t(filler.size()), filler.data()));
	ASSERT_EQ(get_map_action_parameter_buffer_size(), PARAMETER_BUFFER_SIZE - 12);

	// Shrinking one parameter gives its old size back before asking for the new.
	map_action_parameter parameter;
	ASSERT_TRUE(find_map_action_parameter(&parameter, last, 0, WHERE_FIELD, _parameter_string));
	ASSERT_TRUE(set_map_action_parameter_data(&parameter, 3, "ab"));
	// The old text took 101 bytes with its terminator, padded to 104; the new one takes 3, padded
	// to 4. The header stays, so exactly 100 bytes come back.
	EXPECT_EQ(get_map_action_parameter_buffer_size(), PARAMETER_BUFFER_SIZE - 12 - 100);
	char read[3];
	EXPECT_TRUE(get_map_action_string_parameter(last, WHERE_FIELD, 3, read));
	EXPECT_STREQ(read, "ab");

	// A value that does not fit leaves the old one where it was.
	set_elements<int32_t>(last, COUNT_FIELD, _parameter_integer, {77});
	int32_t used = get_map_action_parameter_buffer_size();
	// 250 integers need 1000 bytes. Even with the 4 bytes of the old value given back, only 104
	// would be available.
	std::vector<int32_t> big(250, 2);
	EXPECT_FALSE(set_map_action_parameter(last, COUNT_FIELD, _parameter_integer, 250, big.data()));
	int32_t value = 0;
	EXPECT_TRUE(get_map_action_long_parameter(last, COUNT_FIELD, _parameter_integer, &value, 0));
	EXPECT_EQ(value, 77);
	EXPECT_EQ(get_map_action_parameter_buffer_size(), used);
	map_action_parameter grown;
	ASSERT_TRUE(find_map_action_parameter(&grown, last, 0, COUNT_FIELD, _parameter_integer));
	// Appending has to fail in the same way as replacing: 800 more bytes do not fit, and the
	// length of the run must not change.
	EXPECT_FALSE(append_map_action_parameter_elements(&grown, 200, nullptr));
	EXPECT_EQ(get_map_action_parameter_buffer_size(), used);

	// A copy that cannot take its source's block is no action at all.
	int16_t count = get_map_action_count();
	// The source's block is over 900 bytes and about 100 are free. The record made for the copy
	// has to be taken out again when its block cannot be had, which the unchanged count confirms.
	EXPECT_EQ(new_map_action(tight), NONE);
	EXPECT_EQ(get_map_action_count(), count);
	EXPECT_EQ(get_map_action_parameter_buffer_size(), used);
}

TEST_F(MapActionTest, ABlockNeverGrowsBeyondItsLimit)
{
	int16_t index = new_map_action(int16_t(NONE));
	// With the 8 bytes of the parameter's header this fills the block to the limit exactly, so the
	// limit itself is allowed and 4 bytes more are not.
	std::vector<uint8_t> bytes(MAXIMUM_MAP_ACTION_PARAMETERS_SIZE - 8, 3);
	EXPECT_TRUE(set_map_action_parameter(index, WHERE_FIELD, _parameter_flag, int16_t(bytes.size()), bytes.data()));
	EXPECT_FALSE(set_map_action_name(index, "no room"));
	EXPECT_FALSE(resize_map_action_parameters(index, MAXIMUM_MAP_ACTION_PARAMETERS_SIZE + 4));
	// Both refused calls must leave the block as it was; a name header left behind without its
	// text would show up here as a larger size.
	EXPECT_EQ(get_map_action(index)->parameters_size, MAXIMUM_MAP_ACTION_PARAMETERS_SIZE);
}

TEST_F(MapActionTest, AStringOfFiveCharactersIsPaddedWithZeros)
{
	int16_t index = new_map_action(int16_t(NONE));
	// Dirty bytes where the block will go.
	int16_t scratch = new_map_action(int16_t(NONE));
	// Both blocks are empty at first, so the scratch block lies at offset 0. Once it shrinks to
	// nothing the run is empty again, and the name's block is placed over the same 0xEE bytes.
	// Only then do the zeros checked below prove that the padding is written and not just left
	// over from a clean buffer.
	ASSERT_TRUE(resize_map_action_parameters(scratch, 64));
	std::memset(get_map_action_parameter_buffer(get_map_action(scratch)->parameters_offset), 0xEE, 64);
	ASSERT_TRUE(resize_map_action_parameters(scratch, 0));
	ASSERT_TRUE(set_map_action_name(index, "hello"));
	const map_action *action = get_map_action(index);
	EXPECT_EQ(action->parameters_size, 16);
	// Skips the parameter's 8-byte header, which lies in front of the elements.
	const uint8_t *text = get_map_action_parameter_buffer(action->parameters_offset) + 8;
	EXPECT_EQ(std::string(reinterpret_cast<const char *>(text)), "hello");
	// Bytes 0 to 5 hold the five characters and the terminator. Bytes 6 and 7 fill the text up to
	// a multiple of four and would still be 0xEE if they were not cleared.
	EXPECT_EQ(text[6], 0);
	EXPECT_EQ(text[7], 0);
	char read[6];
	// The size counts the terminator, so five characters need room for six; a smaller buffer gets
	// false and no shortened text.
	EXPECT_FALSE(get_map_action_string_parameter(index, MAP_ACTION_NAME_FIELD, 5, read));
	EXPECT_TRUE(get_map_action_string_parameter(index, MAP_ACTION_NAME_FIELD, 6, read));
	EXPECT_STREQ(read, "hello");
}

// One element of each type, written as bytes and read back through the
// reader that type's size calls for.
TEST_F(MapActionTest, EveryParameterTypeReadsBackThroughItsReader)
{
	int16_t index = new_map_action(int16_t(NONE));
	for (int16_t type = 0; type < NUMBER_OF_MAP_ACTION_PARAMETER_TYPES; ++type)
	{
		SCOPED_TRACE(type);
		int32_t size = get_parameter_definition(type)->size;
		// Adding the type number to the tag gives each type a field name of its own, so all the
		// parameters can sit side by side in one action.
		tag field = four_cc("fl00") + uint32_t(type);
		std::vector<uint8_t> elements(size_t(2 * size));
		// The bytes rise through both elements and start elsewhere for each type. With type 3 and
		// four-byte elements, the second would begin with 0x80 + 21 + 4 = 0x99, so reading the
		// first element or a neighbouring parameter would not compare equal.
		for (size_t n = 0; n < elements.size(); ++n) elements[n] = uint8_t(0x80 + 7 * type + n);
		ASSERT_TRUE(set_map_action_parameter(index, field, type, 2, elements.data()));
		const uint8_t *second = elements.data() + size;
		std::vector<uint8_t> read(size_t(size), 0);
		bool found = false;
		switch (type)
		{
		case _parameter_world_point2d:
			found = get_map_action_point2d_parameter(index, field, reinterpret_cast<world_point2d *>(read.data()), 1);
			break;
		case _parameter_world_rectangle2d:
			found = get_map_action_rectangle2d_parameter(
				index, field, reinterpret_cast<world_rectangle2d *>(read.data()), 1);
			break;
		case _parameter_world_point3d:
			found = get_map_action_point3d_parameter(index, field, reinterpret_cast<world_point3d *>(read.data()), 1);
			break;
		// The other types are read by size alone. A type whose elements are not 1, 2 or 4 bytes
		// needs a case of its own above; without one, found stays false and the test fails.
		default:
			if (size == 1) found = get_map_action_byte_parameter(index, field, type, read.data(), 1);
			if (size == 2)
				found = get_map_action_short_parameter(index, field, type, reinterpret_cast<int16_t *>(read.data()), 1);
			if (size == 4)
				found = get_map_action_long_parameter(index, field, type, reinterpret_cast<int32_t *>(read.data()), 1);
			break;
		}
		EXPECT_TRUE(found);
		EXPECT_EQ(read, std::vector<uint8_t>(second, second + size));
	}
	// Asked for the element at the count, a reader answers false and leaves its value.
	int32_t untouched = 12345;
	EXPECT_FALSE(
		get_map_action_long_parameter(index, four_cc("fl00") + _parameter_integer, _parameter_integer, &untouched, 2));
	EXPECT_EQ(untouched, 12345);
	world_point3d point = {1, 2, 3};
	// A field that no parameter has is treated like an element out of range: the reader answers
	// false and the point keeps its values.
	EXPECT_FALSE(get_map_action_point3d_parameter(index, four_cc("none"), &point, 0));
	EXPECT_EQ(point.z, 3);
}

TEST_F(MapActionTest, ATypedReaderOfTheWrongSizeHalts)
{
	int16_t index = new_map_action(int16_t(NONE));
	int16_t value;
	// The integer type has four-byte elements and this reader insists on two. The expected text is
	// a pattern matched against the halt message, hence the escaped parentheses, and it has to
	// follow the wording of the store's check.
	EXPECT_FATAL(get_map_action_short_parameter(index, COUNT_FIELD, _parameter_integer, &value, 0),
		"get_parameter_definition\\(type\\)->size==2");
}

TEST_F(MapActionTest, ParametersAreInsertedDeletedAndRetyped)
{
	int16_t index = new_map_action(int16_t(NONE));
	// These references record an element count and are checked against the stored header when
	// used. After another parameter of the action has changed, the test fetches a reference again
	// by position before using it.
	map_action_parameter a, b, c;
	ASSERT_TRUE(new_map_action_parameter(&a, index, four_cc("aaaa"), _parameter_integer));
	ASSERT_TRUE(new_map_action_parameter(&b, index, four_cc("bbbb"), _parameter_angle));
	ASSERT_TRUE(new_map_action_parameter(&c, index, four_cc("cccc"), _parameter_world_point2d));
	int32_t numbers[] = {5, 6, 7};
	ASSERT_TRUE(set_map_action_parameter_data(&a, 3, numbers));
	// The three integers just given to a push the later parameters 12 bytes along, so c is fetched
	// again before it is used.
	get_map_action_parameter(&c, index, 2);
	world_point2d where = {100, 200};
	ASSERT_TRUE(append_map_action_parameter_elements(&c, 1, &where));
	// Without a source the new elements are zeros, which is why points[1].x is expected to be 0
	// below.
	ASSERT_TRUE(append_map_action_parameter_elements(&c, 1, nullptr));
	EXPECT_EQ(c.count, 2);
	// In order: a with three integers (8 + 12), b with only its header (8), and c with two points
	// of 8 bytes (8 + 16).
	EXPECT_EQ(get_map_action(index)->parameters_size, 8 + 12 + 8 + 8 + 16);

	get_map_action_parameter(&b, index, 1);
	// Removing b closes the gap, so c drops from position 2 to position 1 and must be looked up
	// there.
	delete_map_action_parameter(&b);
	EXPECT_EQ(get_map_action(index)->parameter_count, 2);
	get_map_action_parameter(&c, index, 1);
	EXPECT_EQ(c.field_name, four_cc("cccc"));
	const auto *points = static_cast<const world_point2d *>(get_map_action_parameter_data(&c));
	EXPECT_EQ(points[0].y, 200);
	EXPECT_EQ(points[1].x, 0);

	// Another type empties it; another name keeps the elements.
	get_map_action_parameter(&a, index, 0);
	set_map_action_parameter_field_name(&a, four_cc("dddd"));
	EXPECT_EQ(get_map_action_parameter_header(index, 0)->field_name, four_cc("dddd"));
	EXPECT_EQ(a.count, 3);
	// The elements are dropped rather than converted. The reference passed in is brought up to
	// date too, so its count can be read at once without fetching it again.
	set_map_action_parameter_type(&a, _parameter_fixed);
	EXPECT_EQ(a.count, 0);
	EXPECT_EQ(get_map_action_parameter_header(index, 0)->type, _parameter_fixed);
	// Only the header of a is left (8), followed by c with its two points (8 + 16).
	EXPECT_EQ(get_map_action(index)->parameters_size, 8 + 8 + 16);

	// The copy takes the source's count and elements.
	map_action_parameter d;
	ASSERT_TRUE(new_map_action_parameter(&d, index, four_cc("eeee"), _parameter_world_point2d));
	get_map_action_parameter(&c, index, 1);
	// The source comes first and the destination second. The destination has the same type and was
	// empty, and its reference is updated along with the stored header.
	ASSERT_TRUE(copy_map_action_parameter_data(&c, &d));
	EXPECT_EQ(d.count, 2);
	EXPECT_EQ(static_cast<const world_point2d *>(get_map_action_parameter_data(&d))[0].x, 100);
}

TEST_F(MapActionTest, AnOutOfDateReferenceHalts)
{
	int16_t index = new_map_action(int16_t(NONE));
	map_action_parameter parameter, stale;
	ASSERT_TRUE(new_map_action_parameter(&parameter, index, COUNT_FIELD, _parameter_integer));
	// The plain copy keeps a count of 0, while appending through the original raises both the
	// stored header and the original reference to 2. That difference is what the check catches.
	stale = parameter;
	ASSERT_TRUE(append_map_action_parameter_elements(&parameter, 2, nullptr));
	EXPECT_FATAL(get_map_action_parameter_data(&stale), "header->count==parameter->count");
}

struct search_case
{
	const char *name;
	// Iterator flags; 0 follows links, passes over empty parameters and accepts single elements.
	int32_t flags;
	// NONE accepts parameters of any name, though link parameters are then followed and not
	// reported.
	tag field_name;
	// NONE accepts any type. The field name and type limit only what is reported: links are
	// followed even when the filter would not match them.
	int16_t type;
	// Compared in order and with repeats, so a case also fixes the order of the search and how
	// often an action is visited.
	std::vector<std::string> found; // "<action>.<field>"
};

TEST_F(MapActionTest, TheSearchFollowsLinksAndHonoursItsFlags)
{
	// root: a one-element count, an empty flag, a link to itself, to b and to a
	// missing action; b: two counts and a link back to root; c reached from b.
	int16_t root = add_action("root"), b = add_action("b"), c = add_action("c"), gone = add_action("gone");
	set_elements<int32_t>(root, COUNT_FIELD, _parameter_integer, {1});
	map_action_parameter empty;
	ASSERT_TRUE(new_map_action_parameter(&empty, root, four_cc("empt"), _parameter_flag));
	// A link stores identifiers, not indexes. Deleting the action afterwards leaves an identifier
	// in the list that matches nothing, and the search has to pass over it.
	link(root, {root, b, gone});
	delete_map_action(gone);
	set_elements<int32_t>(b, COUNT_FIELD, _parameter_integer, {2, 3});
	link(b, {root, c});
	set_elements<int32_t>(c, WHERE_FIELD, _parameter_integer, {4});

	// In the first case the search list grows to root, root, b, b, c, c: both root entries add b,
	// and both b entries add c. That is why each of these actions is reported twice. The empty
	// flag and the link parameters do not appear unless a case asks for them.
	const search_case cases[] = {
		// The self-link puts root in the list again while root is being
		// searched, and each root entry lists b (b, like c after it, was not
		// searched before that entry); links back to the first root are skipped.
		{"everything", 0, tag(NONE), int16_t(NONE),
			{"root.name", "root.coun", "root.name", "root.coun", "b.name", "b.coun", "b.name", "b.coun", "c.name",
				"c.wher", "c.name", "c.wher"}},
		{"counts", 0, COUNT_FIELD, _parameter_integer, {"root.coun", "root.coun", "b.coun", "b.coun"}},
		{"with empty ones", _map_action_iterator_include_empty_flag, tag(NONE), _parameter_flag,
			{"root.empt", "root.empt"}},
		{"without single elements", _map_action_iterator_skip_single_flag, tag(NONE), _parameter_integer,
			{"b.coun", "b.coun"}},
		{"without links", _map_action_iterator_no_links_flag, tag(NONE), _parameter_integer, {"root.coun"}},
		{"links themselves", _map_action_iterator_no_links_flag, MAP_ACTION_LINK_FIELD, int16_t(NONE), {"root.link"}},
	};
	for (const search_case &s : cases)
	{
		SCOPED_TRACE(s.name);
		map_action_parameter_iterator iterator;
		new_map_action_parameter_iterator(&iterator, root, s.flags, s.field_name, s.type);
		std::vector<std::string> found;
		map_action_parameter parameter;
		while (map_action_parameter_iterator_next(&iterator, &parameter))
			found.push_back(
				std::string(get_map_action_name(parameter.action_index)) + "." + tag_to_string(parameter.field_name));
		EXPECT_EQ(found, s.found);
	}

	int32_t counts[8];
	// The elements of every matching parameter are joined in search order: 1 for each of the two
	// root entries, then 2 and 3 for each b entry, six in all.
	EXPECT_EQ(get_map_action_parameter_array(root, COUNT_FIELD, _parameter_integer, counts, 8), 6);
	EXPECT_EQ(std::vector<int32_t>(counts, counts + 6), (std::vector<int32_t>{1, 1, 2, 3, 2, 3}));
	// The last argument is the room in the array. The copy stops there and the answer is the
	// number written, not the number available.
	EXPECT_EQ(get_map_action_parameter_array(root, COUNT_FIELD, _parameter_integer, counts, 3), 3);
	// Unlike the iterator, the array reader does not take NONE as any type and gives back nothing.
	EXPECT_EQ(get_map_action_parameter_array(root, COUNT_FIELD, int16_t(NONE), counts, 3), 0);
}

TEST_F(MapActionTest, TheSearchListHoldsSixtyFourActions)
{
	int16_t root = add_action("root");
	std::vector<int16_t> targets;
	// More targets than the search list can hold, so that the links at the end of the list have to
	// be left out.
	for (int32_t n = 0; n < 70; ++n)
	{
		int16_t target = add_action(("t" + std::to_string(n)).c_str());
		set_elements<int32_t>(target, COUNT_FIELD, _parameter_integer, {n});
		targets.push_back(target);
	}
	link(root, targets);
	int32_t values[100];
	int32_t found = get_map_action_parameter_array(root, COUNT_FIELD, _parameter_integer, values, 100);
	// The root takes one of the 64 entries and has no count of its own, leaving 63 targets with
	// one value each. They hold 0 to 62, so the last value found is 62.
	EXPECT_EQ(found, MAXIMUM_MAP_ACTION_ITERATOR_ENTRIES - 1);
	EXPECT_EQ(values[found - 1], MAXIMUM_MAP_ACTION_ITERATOR_ENTRIES - 2);
}

TEST_F(MapActionTest, SavingThenLoadingGivesTheSameBytesWithGapsInTheArray)
{
	std::vector<int16_t> actions;
	for (int32_t n = 0; n < 6; ++n)
	{
		int16_t index = add_action(("action " + std::to_string(n)).c_str(), four_cc("test"));
		set_elements<int32_t>(index, COUNT_FIELD, _parameter_integer, {n, -n});
		// The negative coordinate goes through saving and loading as well, so losing the sign in
		// the conversion would be noticed.
		set_elements<world_point2d>(index, WHERE_FIELD, _parameter_world_point2d, {{512 * n, -7}});
		get_map_action(index)->indent = int16_t(n % 3);
		actions.push_back(index);
	}
	link(actions[0], {actions[4], actions[5]});
	delete_map_action(actions[1]);
	delete_map_action(actions[3]);
	// Taken in index order while the gaps at 1 and 3 are still there. Loading must give the same
	// identifiers at 0 to 3, since links depend on them while indexes may change.
	std::vector<int16_t> identifiers;
	for (int16_t index : {actions[0], actions[2], actions[4], actions[5]})
		identifiers.push_back(get_map_action_identifier(index));

	int32_t count = 0;
	std::vector<uint8_t> saved = stored_actions(&count);
	EXPECT_EQ(count, 4);
	int32_t run = get_map_action_parameter_buffer_size();
	// The stored block is one 64-byte record for each live action followed by the used part of the
	// parameter buffer. Deleted actions leave no record.
	EXPECT_EQ(saved.size(), size_t(4 * 64 + run));

	ASSERT_TRUE(load_map_actions(count, int32_t(saved.size()), saved.data(), true));
	EXPECT_EQ(get_map_action_count(), 4);
	for (int16_t index = 0; index < 4; ++index) EXPECT_EQ(get_map_action_identifier(index), identifiers[size_t(index)]);
	// Packing turns the old indexes 0, 2, 4 and 5 into 0, 1, 2 and 3. So 3 is now "action 5", 2 is
	// "action 4" with indent 4 % 3 = 1, and 1 is "action 2" with the values 2 and -2.
	EXPECT_STREQ(get_map_action_name(3), "action 5");
	EXPECT_EQ(get_map_action(2)->indent, 1);
	int32_t value = 0;
	EXPECT_TRUE(get_map_action_long_parameter(1, COUNT_FIELD, _parameter_integer, &value, 1));
	EXPECT_EQ(value, -2);
	int16_t counts[2] = {};
	// The search follows link parameters instead of reporting them, so asking for the link field
	// this way finds nothing even though the links are there.
	EXPECT_EQ(get_map_action_parameter_array(0, MAP_ACTION_LINK_FIELD, _parameter_action_identifier, counts, 2), 0);
	int32_t linked[6];
	// The links still work after the renumbering of indexes: action 0 gives {0, 0}, then come {4,
	// -4} and {5, -5}, which puts -4 at position 3.
	EXPECT_EQ(get_map_action_parameter_array(0, COUNT_FIELD, _parameter_integer, linked, 6), 6);
	EXPECT_EQ(linked[3], -4);
	int32_t again_count = 0;
	// Saving what was loaded must give identical bytes, so loading may neither reorder blocks nor
	// change a record.
	EXPECT_EQ(stored_actions(&again_count), saved);

	// The stored records are big-endian.
	EXPECT_EQ(saved[4] << 24 | saved[5] << 16 | saved[6] << 8 | saved[7], int32_t(four_cc("test")));
}

TEST_F(MapActionTest, AnEmptySetSavesToNothing)
{
	// Starts at a wrong value so that the save has to write the zero itself.
	int32_t count = 5;
	EXPECT_TRUE(stored_actions(&count).empty());
	EXPECT_EQ(count, 0);
	// No records and no bytes is a valid stored form, and a null pointer is accepted with it.
	EXPECT_TRUE(load_map_actions(0, 0, nullptr, true));
	EXPECT_EQ(get_map_action_count(), 0);
}

namespace
{
// Changes one stored record (in native order) or the run.
void change_record(std::vector<uint8_t> *bytes, int32_t n, void (*change)(map_action *))
{
	// Works on a copy of the record: the first swap brings it to native order for the change, and
	// the same swap applied again puts it back into stored order.
	map_action record;
	std::memcpy(&record, bytes->data() + 64 * n, sizeof(record));
	byte_swap_data("map action", &record, sizeof(record), 1, map_action_bs_data);
	change(&record);
	byte_swap_data("map action", &record, sizeof(record), 1, map_action_bs_data);
	std::memcpy(bytes->data() + 64 * n, &record, sizeof(record));
}

void put_big_16(std::vector<uint8_t> *bytes, size_t offset, int16_t value)
{
	(*bytes)[offset] = uint8_t(uint16_t(value) >> 8);
	(*bytes)[offset + 1] = uint8_t(value);
}

struct damage_case
{
	const char *name;
	// For instance, -3 turns the good count of 2 into -1.
	int32_t count_change; // added to the stored count
	int32_t size_change; // added to the stored size (bytes are kept)
	// Null when only the count or size passed to the load is wrong and the bytes themselves stay
	// good.
	void (*damage)(std::vector<uint8_t> *bytes);
};
}

TEST_F(MapActionTest, ADamagedStoredBlockIsRefusedWithNothingTaken)
{
	// Two actions: "first" with a name and a count, "second" with a name.
	int16_t first = add_action("first");
	set_elements<int32_t>(first, COUNT_FIELD, _parameter_integer, {9});
	add_action("second");
	int32_t count = 0;
	// The block is 172 bytes: two records (128), then 28 for "first" (name 16, count 12) and 16
	// for "second". In the overlapping case the second block moves onto the first one's name,
	// which is also 16 bytes, so it still reads as one whole parameter and the check has to
	// compare the blocks with each other.
	const std::vector<uint8_t> good = stored_actions(&count);
	ASSERT_EQ(count, 2);
	// The run starts at 128: "first"'s block is at 0 of the run (name, then count).

	const damage_case cases[] = {
		{"more records than bytes", 200, 0, nullptr},
		{"a negative count", -3, 0, nullptr},
		{"a size below the records", 0, -int32_t(good.size()), nullptr},
		{"an unknown parameter type", 0, 0, [](std::vector<uint8_t> *b) { put_big_16(b, 128, 23); }},
		{"a negative element count", 0, 0, [](std::vector<uint8_t> *b) { put_big_16(b, 130, -1); }},
		{"elements past the run", 0, 0, [](std::vector<uint8_t> *b) { put_big_16(b, 130, 4000); }},
		{"a header cut by the end", 0, -4, nullptr},
		{"a block past the run", 0, 0,
			[](std::vector<uint8_t> *b) { change_record(b, 0, [](map_action *a) { a->parameters_offset = 60000; }); }},
		{"a negative block offset", 0, 0,
			[](std::vector<uint8_t> *b) { change_record(b, 1, [](map_action *a) { a->parameters_offset = -8; }); }},
		{"a block bigger than allowed", 0, 0,
			[](std::vector<uint8_t> *b) { change_record(b, 0, [](map_action *a) { a->parameters_size = 2000; }); }},
		{"a block whose parameters overrun it", 0, 0,
			[](std::vector<uint8_t> *b) { change_record(b, 0, [](map_action *a) { a->parameter_count = 3; }); }},
		{"a block larger than its parameters", 0, 0,
			[](std::vector<uint8_t> *b) { change_record(b, 0, [](map_action *a) { a->parameter_count = 1; }); }},
		{"a misaligned block", 0, 0,
			[](std::vector<uint8_t> *b) { change_record(b, 1, [](map_action *a) { a->parameters_offset += 2; }); }},
		{"bytes of the run no block holds", 0, 0,
			[](std::vector<uint8_t> *b) {
				// Lengthens the run from 44 to 52 bytes while the two blocks still account for 44.
				b->insert(b->end(), {0, 0, 0, 0, 0, 0, 0, 0});
			}},
		{"overlapping blocks", 0, 0,
			[](std::vector<uint8_t> *b)
			{ change_record(b, 1, [](map_action *a) { a->parameters_offset = 0, a->parameter_count = 1; }); }},
		{"an action without an identifier", 0, 0,
			[](std::vector<uint8_t> *b) { change_record(b, 1, [](map_action *a) { a->identifier = 0; }); }},
		{"two actions with one identifier", 0, 0,
			[](std::vector<uint8_t> *b)
			{
				change_record(b, 1, [](map_action *a) { a->identifier = 0x1234; });
				change_record(b, 0, [](map_action *a) { a->identifier = 0x1234; });
			}},
	};
	for (const damage_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		// Each case damages a fresh copy, so exactly one kind of damage is present at a time.
		std::vector<uint8_t> bytes = good;
		if (c.damage) c.damage(&bytes);
		int32_t size = int32_t(bytes.size()) + c.size_change;
		// An error left by the previous case would otherwise satisfy the check below, whatever
		// this load did.
		clear_error();
		EXPECT_FALSE(load_map_actions(count + c.count_change, size, bytes.data(), true));
		EXPECT_EQ(get_pending_error(), _error_data_corrupted);
		// On the first pass the store still holds the two actions made above. A refused load
		// therefore also drops what was there before, and leaves an empty store rather than the
		// old set or part of the new one.
		EXPECT_EQ(get_map_action_count(), 0);
		EXPECT_EQ(get_map_action_parameter_buffer_size(), 0);
	}
	clear_error();
	// The undamaged bytes still load after all the refusals, so the cases fail because of their
	// damage and a refusal leaves the store usable.
	EXPECT_TRUE(load_map_actions(count, int32_t(good.size()), good.data(), true));
	EXPECT_EQ(get_map_action_count(), 2);
}

namespace
{
// A stored section a fuzzer found: a two-byte action count, then five records
// and no run. Three records have no identifier and one has 0xFFFF, after
// which the array's counter handed a record without one the identifier an
// earlier record had been given, and every save and load renumbered again.
const uint8_t unnumbered_section[] = {0x00, 0x05, 0x00, 0x00, 0x00, 0xda, 0x4b, 0x02, 0x00, 0x20, 0x61, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0xff,
	0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x09, 0x00, 0x00, 0x00, 0x00, 0x00, 0x25, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x80,
	0x00, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xfb, 0x00, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x02, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0xcf, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80, 0x01, 0x00, 0x00, 0xff, 0xff, 0xff, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x24, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x6c, 0x69, 0x6e,
	0x6b, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
	0x00, 0x00, 0x00, 0x00, 0x00};

// Reads the first two bytes of each 64-byte record, high byte first, without going through the
// store. This gives the tests a view of the identifiers that does not depend on the loader.
std::vector<int16_t> stored_identifiers(const std::vector<uint8_t> &records, int32_t count)
{
	std::vector<int16_t> identifiers;
	for (int32_t n = 0; n < count; ++n)
		identifiers.push_back(int16_t(records[size_t(64 * n)] << 8 | records[size_t(64 * n + 1)]));
	return identifiers;
}

// Walks the indexes from 0 up to the count, which suits a freshly loaded store, since loading
// leaves no gaps in the array.
std::vector<int16_t> loaded_identifiers(void)
{
	std::vector<int16_t> identifiers;
	for (int16_t index = 0; index < get_map_action_count(); ++index)
		identifiers.push_back(get_map_action_identifier(index));
	return identifiers;
}

struct stored_identifier_case
{
	const char *name;
	// Unsigned because several values have the top bit set; they are cast to int16_t when written
	// into the records.
	std::vector<uint16_t> identifiers; // given to the fuzzer's five records in turn
};
}

TEST_F(MapActionTest, ASectionWithoutIdentifiersIsRefused)
{
	int32_t count = unnumbered_section[0] << 8 | unnumbered_section[1];
	clear_error();
	// The loader takes the count as an argument, so the section's own two count bytes are left off
	// both the pointer and the size.
	EXPECT_FALSE(load_map_actions(count, int32_t(sizeof(unnumbered_section) - 2), unnumbered_section + 2, true));
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	EXPECT_EQ(get_map_action_count(), 0);
	// The refusal leaves its error pending, so it is cleared before the test ends.
	clear_error();
}

TEST_F(MapActionTest, StoredIdentifiersSurviveSavingAndLoadingAndNewActionsNeverShareThem)
{
	const stored_identifier_case cases[] = {
		// The counter ends after 0x7FFF, at 0x8000, which a record holds.
		{"a counter that comes round to a held identifier", {0x1234, 0x0001, 0xFFFF, 0x8000, 0x7FFF}},
		// The counter ends at 0xFFFF, which a link holds for "no action".
		{"a counter that stops at NONE", {0x8001, 0xFFFE, 0x0002, 0x8003, 0x9000}},
	};
	for (const stored_identifier_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		std::vector<uint8_t> section(unnumbered_section + 2, unnumbered_section + sizeof(unnumbered_section));
		// The identifier is the first field of a record, so writing at 64 * n replaces it and
		// leaves the rest of the record alone. The values in a case are nonzero and distinct, as
		// the loader requires.
		for (size_t n = 0; n < c.identifiers.size(); ++n) put_big_16(&section, 64 * n, int16_t(c.identifiers[n]));
		const int32_t count = int32_t(c.identifiers.size());
		const std::vector<int16_t> expected = stored_identifiers(section, count);

		clear_error();
		ASSERT_TRUE(load_map_actions(count, int32_t(section.size()), section.data(), true));
		// Loading must keep the stored identifiers exactly. Giving out new ones would break links
		// that refer to the old.
		EXPECT_EQ(loaded_identifiers(), expected);
		int32_t saved_count = 0;
		std::vector<uint8_t> saved = stored_actions(&saved_count);
		ASSERT_EQ(saved_count, count);
		EXPECT_EQ(stored_identifiers(saved, saved_count), expected);
		ASSERT_TRUE(load_map_actions(saved_count, int32_t(saved.size()), saved.data(), true));
		int32_t again_count = 0;
		EXPECT_EQ(stored_actions(&again_count), saved);

		// New actions and copies take identifiers of their own, so the map
		// still saves and loads.
		int16_t fresh = new_map_action(int16_t(NONE));
		// Here 0 is an index, so this copies the first loaded action; the copy must still get a
		// new identifier.
		int16_t copy = new_map_action(0);
		ASSERT_NE(fresh, NONE);
		ASSERT_NE(copy, NONE);
		std::vector<int16_t> all = loaded_identifiers();
		// Sorting puts equal identifiers next to each other for adjacent_find. The unsorted list
		// is kept because the last check compares by index.
		std::vector<int16_t> sorted = all;
		std::sort(sorted.begin(), sorted.end());
		EXPECT_EQ(std::adjacent_find(sorted.begin(), sorted.end()), sorted.end());
		EXPECT_NE(get_map_action_identifier(fresh), int16_t(NONE));
		EXPECT_NE(get_map_action_identifier(copy), int16_t(NONE));
		saved = stored_actions(&saved_count);
		// A shared or zero identifier among the seven actions would make the loader refuse the
		// block, so this load also tests the two new identifiers.
		EXPECT_TRUE(load_map_actions(saved_count, int32_t(saved.size()), saved.data(), true));
		EXPECT_EQ(loaded_identifiers(), all);
	}
	clear_error();
}

TEST_F(MapActionTest, ARunTooLargeForTheBufferIsRefused)
{
	// With a record count of 0 the whole size passed counts as the run.
	std::vector<uint8_t> bytes(PARAMETER_BUFFER_SIZE, 0);
	EXPECT_FALSE(load_map_actions(0, PARAMETER_BUFFER_SIZE, bytes.data(), true));
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
}

TEST_F(MapActionTest, ShiftingPointsClampsOnlyTwoDimensionalPoints)
{
	// The limits for shifted points come from the size of the open map, here 32 by 64 cells of 512
	// units. The map is opened before the action is added, because opening a map replaces the
	// actions with its stored ones.
	tag map = new_map("shifted", 1, 2);
	ASSERT_TRUE(open_map(map));
	int16_t index = add_action("points");
	set_elements<world_point2d>(index, WHERE_FIELD, _parameter_world_point2d, {{1000, 2000}, {16000, 32000}});
	set_elements<world_point3d>(index, four_cc("p3d "), _parameter_world_point3d, {{1000, 2000, 3}});
	set_elements<world_rectangle2d>(index, four_cc("rect"), _parameter_world_rectangle2d, {{1, 2, 3, 4}});

	// The first x goes from 1000 to 1500. The second would reach 16500 and is held at 32 * 512 -
	// 513 = 15871. Both y values fall below zero and are held at 0.
	offset_map_action_points(500, -100000);
	world_point2d point;
	ASSERT_TRUE(get_map_action_point2d_parameter(index, WHERE_FIELD, &point, 0));
	EXPECT_EQ(point.x, 1500);
	EXPECT_EQ(point.y, 0);
	ASSERT_TRUE(get_map_action_point2d_parameter(index, WHERE_FIELD, &point, 1));
	EXPECT_EQ(point.x, 32 * 512 - 513);
	EXPECT_EQ(point.y, 0);
	// The y values are 0 after the first shift, so this large step does not overflow, and it ends
	// at the upper limit of 64 * 512 - 513 = 32255.
	offset_map_action_points(0, 1 << 30);
	ASSERT_TRUE(get_map_action_point2d_parameter(index, WHERE_FIELD, &point, 1));
	EXPECT_EQ(point.y, 64 * 512 - 513);
	world_point3d point3d;
	ASSERT_TRUE(get_map_action_point3d_parameter(index, four_cc("p3d "), &point3d, 0));
	// Points with three coordinates and rectangles keep their stored values through both shifts;
	// only the two-dimensional points are moved.
	EXPECT_EQ(point3d.y, 2000);
	world_rectangle2d rectangle;
	ASSERT_TRUE(get_map_action_rectangle2d_parameter(index, four_cc("rect"), &rectangle, 0));
	EXPECT_EQ(rectangle.x1, 3);
}

TEST_F(MapActionTest, TheMapSavesAndReloadsItsActions)
{
	tag map = new_map("scripted", 1, 1);
	ASSERT_TRUE(open_map(map));
	int16_t a = add_action("wait", four_cc("test"));
	set_elements<int32_t>(a, COUNT_FIELD, _parameter_integer, {3, -3});
	int16_t b = add_action("go");
	link(b, {a});
	// Leaves a deleted action in the store at the time of writing, which must not be counted in
	// the map's header.
	delete_map_action(add_action("dropped"));
	ASSERT_TRUE(write_mesh());
	std::vector<uint8_t> first = stored_map(map);
	mesh_header header = stored_header(first);
	EXPECT_EQ(header.map_action_count, 2);

	// Opening the map again replaces the actions in memory, so the checks that follow read what
	// was stored and not what was built above.
	ASSERT_TRUE(open_map(map));
	EXPECT_EQ(get_map_action_count(), 2);
	EXPECT_STREQ(get_map_action_name(1), "go");
	int32_t value = 0;
	EXPECT_TRUE(get_map_action_long_parameter(1, COUNT_FIELD, _parameter_integer, &value, 1));
	EXPECT_EQ(value, -3);
	ASSERT_TRUE(write_mesh());
	// Writing straight after loading must reproduce the whole stored map byte for byte, not only
	// the part with the actions.
	EXPECT_EQ(stored_map(map), first);
}

TEST_F(MapActionTest, AMapWithDamagedActionsIsRefused)
{
	tag map = new_map("damaged script", 1, 1);
	ASSERT_TRUE(open_map(map));
	set_elements<int32_t>(add_action("one"), COUNT_FIELD, _parameter_integer, {1});
	ASSERT_TRUE(write_mesh());
	// Closed before its stored bytes are changed, so that the open below has to read the damaged
	// version.
	close_map();
	std::vector<uint8_t> bytes = stored_map(map);
	mesh_header header = stored_header(bytes);
	// The offset in the header counts from the end of the mesh header. The 64 skips the single
	// action record, which leads to the first parameter header in the run.
	size_t run = size_t(SIZEOF_STRUCT_MESH_HEADER + header.map_actions_offset + 64);
	put_big_16(&bytes, run, 99); // the name's type
	restore_map(map, bytes);
	clear_error();
	EXPECT_FALSE(open_map(map));
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	// Damaged actions cause the whole map to be refused; it is not opened with an empty set of
	// actions instead.
	EXPECT_FALSE(mesh_is_loaded());
}

TEST_F(MapActionTest, TheSampleMapCarriesItsActions)
{
	tag map = build_sample_map();
	ASSERT_NE(map, tag(NONE));
	// Clears whatever is still pending from building the map, so that opening starts without an
	// error.
	clear_error();
	ASSERT_TRUE(open_map(map));
	ASSERT_EQ(get_map_action_count(), 3);
	EXPECT_STREQ(get_map_action_name(0), "watch the lake");
	EXPECT_EQ(get_map_action_type(1), four_cc("prta"));
	// The last action reaches the first one's count through its link.
	int32_t count = 0;
	// The typed readers search through links as the iterator does, so the value can come from
	// another action than the one asked.
	EXPECT_TRUE(get_map_action_long_parameter(2, four_cc("coun"), _parameter_integer, &count, 0));
	EXPECT_EQ(count, 3);
	world_point2d point;
	EXPECT_TRUE(get_map_action_point2d_parameter(0, four_cc("wher"), &point, 1));
	EXPECT_EQ(point.x, 24 * 512);
}
