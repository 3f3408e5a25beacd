// Unit types as tags: a 'mons' record's attack count, attacks, sequence mask
// and string lists at load; a 'unit' whose two halves name different
// collections; the built-in defaults.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/errors/error_manager.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/unit_definitions.h"
#include "engine/simulation/unit_game_fixture.h"

namespace
{
// Fixture for the tests that load tags: each starts with the sample map open, takes a good record
// from sample(), spoils or marks a few fields, and passes it through load_as() so the real loader
// judges it.
class UnitTypes : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
	}

	// Returned by value, so a test may change the fields it is about while the rest stays
	// loadable; a refusal then points to the changed field.
	static monster_definition sample(void)
	{
		return make_sample_monster_definition(
			subgroup_tag_from_name("warrior names"), subgroup_tag_from_name("warrior types"), 1);
	}

	// Writes the record as a local 'mons' tag of that name and loads it.
	static int32_t load_as(const char *name, const monster_definition &definition)
	{
		// The tag below only points at these bytes, so the vector must stay alive until the write
		// is done.
		std::vector<uint8_t> bytes = write_monster_definition_tag_data(definition);
		sample_tag stored = {MONSTER_DEFINITION_GROUP_TAG, name, bytes.data(), int32_t(bytes.size()), int16_t(NONE)};
		EXPECT_NE(write_sample_local_tag(&stored), NONE);
		// Clears whatever was pending before the load, so that the error a test reads afterwards
		// comes from this load alone. The index or NONE goes back to the caller unchecked, since
		// refusal is often the expected result.
		clear_error();
		return load_monster_definition(subgroup_tag_from_name(name));
	}
};

TEST_F(UnitTypes, AnAttackCountAboveFourIsRefusedAsCorrupt)
{
	// The first count past the four slots, a negative one, and the largest int16_t: a check of the
	// upper bound alone would let -1 through.
	for (int16_t count : {int16_t(5), int16_t(-1), int16_t(0x7FFF)})
	{
		monster_definition definition = sample();
		definition.attack_count = count;
		// Gives each count its own tag, such as "bad attacks 5" and "bad attacks -1", so no case
		// depends on a record stored by another.
		std::string name = "bad attacks " + std::to_string(count);
		EXPECT_EQ(load_as(name.c_str(), definition), NONE) << count;
		EXPECT_EQ(get_pending_error(), _error_data_corrupted) << count;
		// The same error code could come from other damage; the text shows that the attack count
		// was the reason.
		EXPECT_NE(std::string(get_error_text()).find("attack count"), std::string::npos) << get_error_text();
	}
}

TEST_F(UnitTypes, OnlyTheCountedAttacksAreCheckedButAllFourAreConverted)
{
	monster_definition definition = sample();
	definition.attack_count = 2;
	for (int16_t i = 0; i < MAXIMUM_ATTACKS_PER_MONSTER; ++i)
	{
		definition.attacks[i] = *get_default_monster_attack();
		// The two bytes differ and each attack gets its own number, so a value left in file order
		// shows up (0x1234 would read as 0x3412) and so does one read from the wrong slot.
		definition.attacks[i].values_8[0] = int16_t(0x1234 + i);
		// Attacks 2 and 3 name sequences the collection lacks: not read.
		for (monster_attack_sequence &sequence : definition.attacks[i].sequences)
			sequence.sequence = int16_t(i < 2 ? 1 : 200);
	}
	int32_t index = load_as("two attacks", definition);
	ASSERT_NE(index, NONE) << get_error_text();
	const monster_definition *loaded = get_monster_definition(index);
	// Runs over all four slots although attack_count is 2, because the bytes of the uncounted
	// attacks must be converted too.
	for (int16_t i = 0; i < MAXIMUM_ATTACKS_PER_MONSTER; ++i)
	{
		EXPECT_EQ(loaded->attacks[i].values_8[0], 0x1234 + i);
		// Not set above, so this is the default attack's own value after a trip through the stored
		// form.
		EXPECT_EQ(loaded->attacks[i].values_8[1], 512);
	}
	// The default attack names no projectile tag, and that absence must come through as NONE
	// rather than as an index.
	EXPECT_EQ(loaded->attacks[0].projectile_index, NONE);

	// Slot 1 is inside the count of 2, so the same sequence 200 that passed in slots 2 and 3 now
	// refuses the whole type.
	definition.attacks[1].sequences[2].sequence = 200;
	EXPECT_EQ(load_as("a counted attack with a bad sequence", definition), NONE);
}

TEST_F(UnitTypes, TheSequenceMaskComesFromTheMarksTopBits)
{
	monster_definition definition = sample();
	// Three cases for the top bit: 0x80 has it alone, 0x7F has every other bit but not it, and
	// 0xC1 has it among others. Marks 3 and 15 must therefore set their mask bits and mark 7 must
	// not, giving 0x8008.
	definition.sequence_marks[3] = 0x80;
	definition.sequence_marks[7] = 0x7F;
	definition.sequence_marks[15] = 0xC1;
	int32_t index = load_as("marked", definition);
	ASSERT_NE(index, NONE) << get_error_text();
	// Bit 15 is the sign bit of a 16-bit value; without the cast, a signed mask would widen to a
	// negative number and not equal 0x8008.
	EXPECT_EQ(uint16_t(get_monster_definition(index)->sequence_mask), (1u << 3) | (1u << 15));
}

TEST_F(UnitTypes, AStringListTagOfZeroIsNoneOnlyWhereTheLayoutSaysSo)
{
	monster_definition definition = sample();
	definition.string_list_524 = 0;
	int32_t index = load_as("zero at 524", definition);
	ASSERT_NE(index, NONE) << get_error_text();
	EXPECT_EQ(get_monster_definition(index)->string_list_524_index, NONE);
	EXPECT_EQ(get_monster_definition(index)->name_counter, NONE);

	// The zero in string_list_524 is still there and was just accepted, so the refusal can only
	// come from the personal name list.
	definition.string_list_tags[_monster_personal_name_list] = 0;
	EXPECT_EQ(load_as("zero at 424", definition), NONE);
}

TEST_F(UnitTypes, AMissingOneOfTheFirst18SequencesRefusesTheType)
{
	monster_definition definition = sample();
	// Slot 17 is the last of the 18 that must be present, and 18 is one past the collection's last
	// sequence, 17: the nearest bad value in the last checked slot.
	definition.sequences[17] = 18; // the soldier has 18 sequences
	EXPECT_EQ(load_as("short of sequences", definition), NONE);
	EXPECT_NE(get_pending_error(), _error_none);
	// NONE is no way out for these slots: an absent sequence is refused just like one out of
	// range.
	definition.sequences[17] = int16_t(NONE);
	EXPECT_EQ(load_as("without sequence 17", definition), NONE);
	// Sequences after the first 18 may be anything.
	definition.sequences[17] = 17;
	// Slot 20 lies past the required ones, so even 99, which the collection lacks, does not stop
	// the load.
	definition.sequences[20] = 99;
	EXPECT_NE(load_as("with a spare sequence", definition), NONE);
}

TEST_F(UnitTypes, AUnitWhoseHalvesNameDifferentCollectionsIsRefused)
{
	// The reference is sound in itself and names the sprite collection, while the warrior's
	// monster uses the soldier's. Only the pairing in the unit is wrong.
	collection_reference_definition colors = {};
	colors.collection_tag = subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME);
	colors.permutation_count = 1;
	std::vector<uint8_t> reference = write_collection_reference_tag_data(colors);
	sample_tag reference_tag = {
		COLLECTION_REFERENCE_GROUP_TAG, "blob colours", reference.data(), int32_t(reference.size()), int16_t(NONE)};
	ASSERT_NE(write_sample_local_tag(&reference_tag), NONE);
	unit_definition unit = *get_default_unit_definition();
	unit.monster_tag = subgroup_tag_from_name(SAMPLE_WARRIOR_NAME);
	unit.collection_reference_tag = subgroup_tag_from_name("blob colours");
	std::vector<uint8_t> bytes = write_unit_definition_tag_data(unit);
	sample_tag unit_tag = {UNIT_DEFINITION_GROUP_TAG, "mismatched", bytes.data(), int32_t(bytes.size()), int16_t(NONE)};
	ASSERT_NE(write_sample_local_tag(&unit_tag), NONE);

	clear_error();
	EXPECT_EQ(load_unit_definition(subgroup_tag_from_name("mismatched")), NONE);
	// A mismatch, not corruption: both halves can be read, but they disagree.
	EXPECT_EQ(get_pending_error(), _error_data_mismatch);
	std::string text = get_error_text();
	EXPECT_NE(text.find("mismatched unit definition has mismatched collection reference"), std::string::npos) << text;
	// Each tag's text is copied before tag_to_string is called again, so the expected message does
	// not rely on an earlier result staying intact. Eight bytes hold a four-character tag and its
	// terminator.
	char blob[8], soldier[8];
	std::snprintf(blob, sizeof(blob), "%s", tag_to_string(subgroup_tag_from_name(SAMPLE_SPRITE_COLLECTION_NAME)));
	std::snprintf(soldier, sizeof(soldier), "%s", tag_to_string(subgroup_tag_from_name(SAMPLE_SOLDIER_NAME)));
	// The order matters: the reference's collection comes first, then the monster's.
	EXPECT_NE(text.find(std::string("(") + blob + ") and monster (" + soldier + ")"), std::string::npos) << text;
}

TEST_F(UnitTypes, ALoadedUnitKnowsItsOwnTagAndHasNoOwner)
{
	const tag warrior = subgroup_tag_from_name(SAMPLE_WARRIOR_NAME);
	int32_t index = load_unit_definition(warrior);
	ASSERT_NE(index, NONE);
	const unit_definition *unit = get_unit_definition(index);
	EXPECT_EQ(unit->unit_tag, int32_t(warrior));
	EXPECT_EQ(unit->owner_player_index, NONE);
	// The warrior's unit and monster records share one name in different groups, so the monster
	// found through the unit has the same subgroup tag as the unit.
	EXPECT_EQ(get_definition_subgroup_tag(get_monster_definition_group(), unit->monster_definition_index), warrior);
}

// Uses no fixture: the built-in records must be readable with no map open and no tag loaded.
TEST(UnitTypeDefaults, AreTheBuiltInRecords)
{
	const monster_definition *definition = get_default_monster_definition();
	EXPECT_EQ(definition->attack_count, 0);
	EXPECT_EQ(definition->value_90, 51);
	EXPECT_EQ(definition->values_108[1], 1024);
	EXPECT_EQ(definition->values_108[6], 2048);
	EXPECT_EQ(definition->speed, 546);
	EXPECT_EQ(definition->point_cost, -32768);
	// The two projectile group fields start from different values, -2 here and 0 below, so neither
	// can stand in for the other.
	EXPECT_EQ(definition->projectile_group_516, tag(-2));
	EXPECT_EQ(definition->projectile_group_528, tag(0));
	for (int16_t sequence : definition->sequences) EXPECT_EQ(sequence, NONE);
	const monster_attack_definition *attack = get_default_monster_attack();
	EXPECT_EQ(attack->projectile_tag, tag(NONE));
	EXPECT_EQ(attack->sequences[3].value_0, 1);
	EXPECT_EQ(attack->sequences[3].sequence, NONE);
	EXPECT_EQ(attack->values_44[1], 25);
	EXPECT_EQ(attack->values_44[5], 3);
	const unit_definition *unit = get_default_unit_definition();
	EXPECT_EQ(unit->monster_tag, tag(NONE));
	EXPECT_EQ(unit->collection_reference_tag, tag(NONE));
	EXPECT_EQ(get_default_monster_definition_query(0), NONE);
	EXPECT_EQ(get_default_unit_definition_query(0), NONE);
}
}
