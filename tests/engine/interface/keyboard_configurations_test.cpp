/*
 * Checks the stored key bindings: the defaults of a first run, the repair of a damaged record, the
 * refusal of another version, and saving and naming the sets. The tests go through the real
 * preferences file. They write a record in the file's byte order or call the saving functions,
 * then load it again and look at what comes back or at what a poll makes of the held keys.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/errors/error_manager.h"
#include "input_fixture.h"

namespace
{
input_preferences default_record(void)
{
	input_preferences record = {};
	default_input_preferences(&record);
	return record;
}

// Stores the record as the user's "input" file, big-endian.
void store_record(input_preferences record, int16_t version = INPUT_PREFERENCES_VERSION)
{
	// Swapped in place, which is harmless to the caller because the record was passed by value.
	byte_swap_data("input", &record, sizeof(record), 1, input_preferences_bs_data);
	// The version is a parameter so that a test can store a record that the loader has to refuse.
	tag_index index = tag_file_create(four_cc("pref"), "input", version);
	ASSERT_NE(index, NONE);
	ASSERT_TRUE(tag_file_write(&index, 0, int32_t(sizeof(record)), &record));
}

input_preferences load_record(void)
{
	input_preferences record;
	// The record is copied out before the preferences are disposed, since the pointer must not be
	// used afterwards.
	std::memcpy(&record, load_preferences(get_input_preferences_definition()), sizeof(record));
	dispose_preferences(get_input_preferences_definition());
	return record;
}
}

class KeyBindings : public InputTest
{
};

TEST_F(KeyBindings, TheDescriptorMeasuresTheRecord)
{
	int32_t size = 0, codes = 0;
	// With no data the call only measures the descriptor, which must cover the whole record, or
	// bindings would be stored partly unswapped.
	byte_swap_bs_array("input", nullptr, input_preferences_bs_data, &size, &codes);
	EXPECT_EQ(size, SIZEOF_STRUCT_INPUT_PREFERENCES);
}

TEST_F(KeyBindings, AFirstRunGetsTheFiveDefaultSets)
{
	input_preferences record = load_record();
	EXPECT_EQ(record.selected_set_index, 0);
	const char *names[] = {"Right Handed", "Left Handed", "User 1", "User 2", "User 3"};
	for (int i = 0; i < NUMBER_OF_INPUT_SETS; ++i)
	{
		EXPECT_STREQ(record.sets[i].name, names[i]);
		EXPECT_TRUE(record.sets[i].flags & _input_definition_built_in_flag);
		EXPECT_EQ(record.mouse[i].flags, DEFAULT_MOUSE_CONTROL_FLAGS);
		for (const input_control &control : record.sets[i].controls) EXPECT_TRUE(input_control_is_valid(&control));
	}
	// Only bindings 8..17 differ between the two hands.
	for (int c = 0; c < MAXIMUM_INPUT_CONTROLS; ++c)
		EXPECT_EQ(std::memcmp(&record.sets[0].controls[c], &record.sets[1].controls[c], sizeof(input_control)) != 0,
			c >= 8 && c <= 17)
			<< c;
	EXPECT_EQ(record.sets[1].controls[8].code, _key_keypad_8);
	EXPECT_EQ(record.sets[0].controls[8].code, _key_w);
	// The number keys begin at binding 37, and each carries its value in its modifiers beside the
	// flag saying that it has one. The third of them gives 2.
	EXPECT_EQ(record.sets[0].controls[37 + 2].modifiers, _input_control_has_value_flag | 2);
	EXPECT_EQ(get_current_input_set_index(), 0);
	EXPECT_TRUE(get_current_mouse_controls()->flags & _mouse_edge_scrolling_flag);
}

TEST_F(KeyBindings, ADamagedRecordIsRepairedBindingByBinding)
{
	input_preferences record = default_record();
	// There are five sets, so 7 is out of range and has to fall back to 0.
	record.selected_set_index = 7;
	// Fills the name to its last byte, leaving no terminator; the repair has to cut it by one
	// character to close it.
	std::memset(record.sets[2].name, 'x', INPUT_SET_NAME_LENGTH);
	record.sets[3].set_index = 99;
	// Each entry breaks one binding, for example with a key code of 250, a negative one, or a
	// device numbered 7. The repair turns such a binding off by setting its device to none and
	// leaves its neighbours as they were.
	struct
	{
		int set, binding;
		input_control control;
	} damage[] = {{0, 8, {_input_device_keyboard, 250, 2, 0}}, {0, 9, {_input_device_keyboard, 46, 90, 0}},
		{1, 0, {_input_device_mouse, 9, 34, 0}}, {2, 4, {7, 70, 40, 0}},
		{4, 37, {_input_device_keyboard, 17, 30, 0x20}}, {4, 38, {_input_device_keyboard, -5, 25, 0x21}}};
	for (const auto &d : damage) record.sets[d.set].controls[d.binding] = d.control;
	store_record(record);

	input_preferences loaded = load_record();
	EXPECT_EQ(loaded.selected_set_index, 0);
	EXPECT_EQ(std::strlen(loaded.sets[2].name), size_t(INPUT_SET_NAME_LENGTH - 1));
	EXPECT_EQ(loaded.sets[3].set_index, 3);
	for (const auto &d : damage)
		EXPECT_EQ(loaded.sets[d.set].controls[d.binding].device, _input_device_none) << d.set << "/" << d.binding;
	EXPECT_EQ(loaded.sets[0].controls[10].code, 58) << "the good bindings stay";
	// A repair is reported as a warning, and the record is still used.
	EXPECT_EQ(get_pending_error(), _error_warning);

	// And the damaged set in force never reaches outside a table.
	select_input_set(_set_0);
	hold({_key_w, _key_1});
	action_queue_entry entry = poll();
	EXPECT_FALSE(test_action_flag(&entry, _move_forward_action_flag));
}

TEST_F(KeyBindings, ARecordOfAnotherVersionGivesTheDefaults)
{
	input_preferences record = default_record();
	std::strcpy(record.sets[0].name, "mine");
	// The record itself is sound and only its version differs. It is dropped whole, so the changed
	// name is gone.
	store_record(record, 1);
	EXPECT_STREQ(load_record().sets[0].name, "Right Handed");
}

TEST_F(KeyBindings, SavedSetsComeBackUnderTheirNumberedNames)
{
	input_definition sets[NUMBER_OF_INPUT_SETS];
	mouse_controls mouse[NUMBER_OF_INPUT_SETS];
	ASSERT_TRUE(load_input_sets(sets, mouse));
	sets[3].controls[8].code = 40;
	mouse[3].flags = 0;
	// The last argument is the set to select, stored along with the sets. Starting the
	// configurations again makes set 3 the current one from the file.
	ASSERT_TRUE(save_input_sets(sets, mouse, 3));
	initialize_keyboard_configurations();
	EXPECT_EQ(get_current_input_set_index(), 3);
	EXPECT_EQ(get_current_input_definition()->controls[8].code, 40);
	EXPECT_EQ(get_current_mouse_controls()->flags, 0u);
	// Set indexes start at 0 with the two handed sets, so index 3 is "User 2".
	EXPECT_STREQ(get_current_input_definition()->name, "User 2");

	// Puts the default bindings in force without changing which set is selected: the index stays
	// 3, and the restore brings back the changed code 40.
	swap_in_default_input_set();
	EXPECT_EQ(get_current_input_definition()->controls[8].code, _key_w);
	EXPECT_EQ(get_current_input_set_index(), 3);
	restore_swapped_input_set();
	EXPECT_EQ(get_current_input_definition()->controls[8].code, 40);
}

TEST_F(KeyBindings, SetNamesAndTheBuiltInBit)
{
	input_set_name names[NUMBER_OF_INPUT_SETS];
	// The names are read first and changed in place, because the call that sets them takes the
	// whole array.
	ASSERT_TRUE(get_input_set_names(names));
	EXPECT_TRUE(names[4].built_in);
	std::strcpy(names[4].name, "Mine");
	names[4].built_in = 0;
	ASSERT_TRUE(set_input_set_names(names));
	input_preferences record = load_record();
	EXPECT_STREQ(record.sets[4].name, "Mine");
	// The built-in mark is stored as a flag bit of the set, so clearing the field in the name
	// entry has to clear that bit in the record.
	EXPECT_FALSE(record.sets[4].flags & _input_definition_built_in_flag);
}
