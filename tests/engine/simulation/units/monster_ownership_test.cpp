// Pick-up, change of owner, marker activation and hiding on the sample map.
// The map's projectile marker leaves a stone lying on the ground; the tests
// give the warrior type an ammunition projectile, a carry class and a maximum
// in memory, and add a second projectile (a spark) and an artifact as local
// tags, so that each rule of the pick-up can be seen to decide.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/graphics/collection_references.h"
#include "engine/map/markers.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/artifacts.h"
#include "engine/simulation/units/monster_attacks.h"
#include "engine/simulation/commands.h"
#include "engine/simulation/units/monster_commands.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_ownership.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/units/unit_definitions.h"
#include "engine/simulation/unit_game_fixture.h"
#include "tag_files/tag_files.h"

namespace
{
// Runs pick-up, artifact use, owner change, marker activation and hiding against a loaded map and
// reads the results back from the live records. The base fixture finds a stone and a warrior,
// strips the warrior's type of its reasons to take anything, and installs hooks that append to the
// three lists declared here. A test then turns on the rule it checks, by editing definitions in
// memory or loading a tag it has written, and typically asks the query before it performs the
// action. The lists outlive a single test, so SetUp empties them before the hooks go in.
std::vector<int16_t> sounds;
std::vector<int16_t> departed;

void record_sound(int16_t sound)
{
	sounds.push_back(sound);
}

// Besides noting the unit, this fails the running test if a departure is reported as a death.
void record_departure(int16_t monster_index, bool died)
{
	EXPECT_FALSE(died);
	departed.push_back(monster_index);
}

// Identifiers of the map actions reported as done, in the order the hook receives them.
std::vector<int16_t> successes;

void record_success(int16_t map_action_identifier)
{
	successes.push_back(map_action_identifier);
}

// Writes the bytes as they are from offset 0, so the caller must have put them in stored byte
// order already. The tag returned is what the load functions take; NONE means that the file could
// not be created or written.
tag write_tag(tag group_tag, const char *name, int16_t version, const void *data, int32_t size)
{
	tag_index index = tag_file_create(group_tag, name, version);
	if (index == NONE || !tag_file_write(&index, 0, size, data)) return tag(NONE);
	return tag_file_get_subgroup_tag(index);
}

// The tests edit definitions that units and objects share, so a change to the warrior's type holds
// for each unit of that type, not just for the warrior. That is why the type is saved whole and
// put back.
class Ownership : public UnitGameTest
{
  protected:
	// The map has to be open before markers and units can be looked up. A failed ASSERT ends SetUp
	// at that point and leaves the later fields at their NONE or null defaults.
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
		sounds.clear();
		departed.clear();
		successes.clear();
		monster_ownership_hooks hooks = {record_sound, record_departure, record_success};
		install_monster_ownership_hooks(&hooks);

		marker_iterator markers;
		marker_iterator_new(&markers, _marker_projectile, int16_t(NONE), int16_t(NONE));
		const marker_data *marker = marker_iterator_next(&markers);
		ASSERT_NE(marker, nullptr);
		stone = marker->object_index;
		ASSERT_NE(stone, NONE);
		ASSERT_EQ(get_object(stone)->owner, _object_is_dormant_projectile);
		// While an object is a dormant projectile, its owner_index holds a projectile definition
		// index, not that of a unit or a live projectile.
		stone_definition = get_object(stone)->owner_index;

		// Takes the first used slot whose unit is on team 0; the loop condition ends the search as
		// soon as warrior is set.
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP && warrior == NONE; ++i)
			if (const monster_data *unit = get_monster_data_if_used(i); unit && unit->team_index == 0) warrior = i;
		ASSERT_NE(warrior, NONE);
		type = get_monster_definition(unit()->monster_definition_index);
		// Copied by value before the first edit, as type points at the live definition.
		saved_type = *type;
		// With no ammunition projectile, no carry class and a maximum of 0, the type has no claim
		// on the stone, so a later "allowed" comes from what the test itself turned on.
		type->projectile_index = int16_t(NONE);
		type->item_kind = int16_t(NONE);
		type->value_410 = 0;
	}
	void TearDown() override
	{
		// type is null if SetUp stopped before finding it, or if a test cleared it to keep this
		// restore from running.
		if (type) *type = saved_type;
		install_monster_ownership_hooks(nullptr);
		UnitGameTest::TearDown();
	}

	monster_data *unit(void)
	{
		return get_monster_data(warrior);
	}
	// Asks with the object's current identifier, so the identifier check passes and the other
	// rules decide. The result is a set of bits, and 0 means refused.
	uint16_t may_pick_up(int16_t object)
	{
		return monster_can_pick_up_object(warrior, object, get_object(object)->identifier);
	}
	// A second projectile type, loaded for the map.
	int16_t load_spark(int16_t carry_class)
	{
		// Starts from the stone's own definition, so that the spark is a valid projectile that
		// differs from it in carry class.
		projectile_definition spark = *get_projectile_definition(stone_definition);
		spark.class_ = carry_class;
		projectile_definition stored = spark;
		// The stone's run-time words came from its tag: write the stored form.
		stored.collection_tag = get_projectile_definition(stone_definition)->collection_tag;
		// Swaps the copy in place into stored byte order. It has to be the last step before
		// writing, because a field set afterwards would be stored in the wrong order.
		byte_swap_data("projectile", &stored, sizeof(stored), 1, projectile_definition_bs_data);
		tag id = write_tag(PROJECTILE_DEFINITION_GROUP_TAG, "ownership spark", PROJECTILE_DEFINITION_VERSION, &stored,
			int32_t(sizeof(stored)));
		EXPECT_NE(id, tag(NONE));
		return load_projectile_definition(id);
	}

	int16_t stone = int16_t(NONE);
	int16_t stone_definition = int16_t(NONE);
	int16_t warrior = int16_t(NONE);
	// Points at the live definition, so an edit through it counts from the next query on.
	monster_definition *type = nullptr;
	monster_definition saved_type = {};
};

TEST_F(Ownership, AmmunitionIsTakenUpToTheMaximumAndTheRoundDisappears)
{
	type->projectile_index = stone_definition;
	// Leaves room for exactly one round: with 3 rounds in hand the maximum becomes 4, and the
	// pick-up must end at 4.
	type->value_410 = int16_t(unit()->ammunition_count + 1);
	int8_t before = unit()->ammunition_count;
	EXPECT_EQ(may_pick_up(stone), _pick_up_allowed_bit | _pick_up_ammunition_bit);
	// Cleared first so that the flags can be compared for equality below, which shows that the
	// pick-up marks the ammunition and nothing else.
	unit()->display_dirty_flags = 0;
	EXPECT_EQ(monster_pick_up_object(warrior, stone), _pick_up_allowed_bit | _pick_up_ammunition_bit);
	EXPECT_EQ(unit()->ammunition_count, before + 1);
	EXPECT_EQ(unit()->display_dirty_flags, _monster_ammunition_changed_flag);
	// Ammunition turns into a count: the object leaves the world and the unit's hands stay empty.
	EXPECT_EQ(get_object_if_used(stone), nullptr);
	EXPECT_EQ(unit()->carried_object_index, NONE);
}

TEST_F(Ownership, APickUpMatrixOfAmmunitionCarryClassesAndCarriedObjects)
{
	type->projectile_index = stone_definition;
	// The stone now has carry class 7, so a type can carry it only if its item_kind is 7 as well.
	get_projectile_definition(stone_definition)->class_ = 7;
	struct pick_up_case
	{
		const char *what;
		int16_t ammunition_short; // rounds below the maximum
		int16_t carry_class;
		bool carrying;
		uint16_t expected;
	};
	// Two separate claims are tried. Being below the maximum is enough for ammunition, even with
	// something in hand; carrying needs the same class and empty hands. So a full unit of class 7
	// gets the allowed bit alone, class 6 gets 0, and class 7 with an object in hand gets 0 too.
	const pick_up_case cases[] = {
		{"full, no carry class", 0, int16_t(NONE), false, 0},
		{"one short", 1, int16_t(NONE), false, _pick_up_allowed_bit | _pick_up_ammunition_bit},
		{"full, same carry class", 0, 7, false, _pick_up_allowed_bit},
		{"full, other carry class", 0, 6, false, 0},
		{"full, same class but carrying", 0, 7, true, 0},
		{"one short while carrying", 1, 7, true, _pick_up_allowed_bit | _pick_up_ammunition_bit},
	};
	for (const pick_up_case &c : cases)
	{
		type->value_410 = int16_t(unit()->ammunition_count + c.ammunition_short);
		type->item_kind = c.carry_class;
		// Only the index is set, and the stone stays visible on the ground, so a refusal comes
		// from the full hands and not from an invisible object.
		unit()->carried_object_index = c.carrying ? stone : int16_t(NONE);
		EXPECT_EQ(may_pick_up(stone), c.expected) << c.what;
	}
	// The last row leaves the unit carrying and with a matching class; both are undone so that the
	// checks below rest on ammunition alone.
	unit()->carried_object_index = int16_t(NONE);
	type->item_kind = int16_t(NONE);

	// Only a visible object with its own identifier, and lying as it should.
	type->value_410 = int16_t(unit()->ammunition_count + 1);
	// An object index can be used again for another object, so the identifier must match as well;
	// one off is refused even though the stone could be taken.
	EXPECT_EQ(monster_can_pick_up_object(warrior, stone, int16_t(get_object(stone)->identifier + 1)), 0);
	// The low three bits of permutation hold the state and the bits above them the shading table.
	// Masking with ~7 before setting 1 keeps the upper part: 42 becomes 40, then 41.
	get_object(stone)->permutation = uint8_t((get_object(stone)->permutation & ~7) | 1);
	EXPECT_EQ(may_pick_up(stone), 0) << "a round in state 1 is not ammunition to take";
	get_object(stone)->permutation &= uint8_t(~7);
	get_object(stone)->flags |= _object_invisible_flag;
	EXPECT_EQ(may_pick_up(stone), 0);
	get_object(stone)->flags &= ~uint32_t(_object_invisible_flag);
	// The type is still one round short here, yet the result has the game flag bit and no
	// ammunition bit: this flag decides before the ammunition rule.
	get_object(stone)->flags |= _object_picked_up_at_once_flag;
	EXPECT_EQ(may_pick_up(stone), _pick_up_allowed_bit | _pick_up_game_flag_bit);
	// A unit body is nothing to pick up.
	EXPECT_EQ(
		monster_can_pick_up_object(warrior, unit()->object_index, get_object(unit()->object_index)->identifier), 0);
}

TEST_F(Ownership, ACarriedObjectVanishesAndTheExpiryFormCountsInTheSecondRound)
{
	// The type carries class 3, which the spark has and the stone lacks, so the stone is refused
	// until its definition names the spark as its expiry form.
	type->item_kind = 3;
	int16_t spark = load_spark(3);
	ASSERT_NE(spark, NONE);
	EXPECT_EQ(may_pick_up(stone), 0);
	get_projectile_definition(stone_definition)->expiry_projectile_index = spark;
	EXPECT_EQ(may_pick_up(stone), _pick_up_allowed_bit | _pick_up_expiry_form_bit);

	// Set beforehand so that the pick-up can be seen to clear the selection.
	get_object(stone)->flags |= _object_selected_flag;
	unit()->display_dirty_flags = 0;
	EXPECT_EQ(monster_pick_up_object(warrior, stone), _pick_up_allowed_bit | _pick_up_expiry_form_bit);
	const object_data *object = get_object(stone);
	// The object keeps its index and changes definition in place, which is why stone is still the
	// right index for the carried object.
	EXPECT_EQ(object->owner_index, spark) << "the object becomes its expiry form";
	EXPECT_TRUE(object->flags & _object_invisible_flag);
	EXPECT_FALSE(object->flags & _object_selected_flag);
	EXPECT_EQ(unit()->carried_object_index, stone);
	EXPECT_EQ(unit()->artifact_index, NONE);
	EXPECT_EQ(unit()->display_dirty_flags, _monster_carried_object_changed_flag);
	// Carried: invisible, so no one picks it up again.
	EXPECT_EQ(may_pick_up(stone), 0);
}

// A charm of 5 uses, with the default attack, that the stone carries.
int32_t load_charm(int16_t stone_definition)
{
	artifact_definition artifact = *get_default_artifact_definition();
	// A tag that is not the warrior's type, so the charm starts out refused.
	artifact.restricted_monster_tag = tag(0x12345678);
	// With a range of 0 there is nothing to add to the base, so the count after pick-up is exactly
	// 5.
	artifact.uses_base = 5;
	artifact.uses_range = 0;
	artifact.collection_tag = get_projectile_definition(stone_definition)->collection_tag;
	artifact.sequences[0] = 0;
	artifact.attack = *get_default_monster_attack();
	artifact.string_list_tag = 0;
	// The attack inside the record has its own field table and is swapped separately from the
	// artifact around it. Both swaps must be done before the bytes are written.
	byte_swap_data("monster attack", &artifact.attack, sizeof(artifact.attack), 1, monster_attack_definition_bs_data);
	byte_swap_data("artifact", &artifact, sizeof(artifact), 1, artifact_definition_bs_data);
	tag id = write_tag(ARTIFACT_DEFINITION_GROUP_TAG, "ownership charm", ARTIFACT_DEFINITION_VERSION, &artifact,
		int32_t(sizeof(artifact)));
	int32_t charm = load_artifact_definition(id);
	// Ties the charm to the stone's projectile definition, which makes the stone an artifact for
	// the pick-up rules. After a failed load the definition is left alone.
	if (charm != NONE) get_projectile_definition(stone_definition)->artifact_index = int16_t(charm);
	return charm;
}

TEST_F(Ownership, AnArtifactIsCarriedOnlyByTheTypeItIsRestrictedToAndGetsItsUses)
{
	int32_t charm = load_charm(stone_definition);
	ASSERT_NE(charm, NONE);
	// Reads the record back after its trip through the tag: 5 survives both byte swaps, and the
	// string list and the attack's projectile come back as NONE.
	EXPECT_EQ(get_artifact_definition(charm)->uses_base, 5);
	EXPECT_EQ(get_artifact_definition(charm)->string_list_index, NONE);
	EXPECT_EQ(get_artifact_definition(charm)->attack.projectile_index, NONE);

	EXPECT_EQ(may_pick_up(stone), 0) << "restricted to another type";
	// Looks up the tag of the warrior's own type from its definition index, so the restriction now
	// names the unit that asks. The type still has no carry class: an artifact is allowed without
	// one.
	get_artifact_definition(charm)->restricted_monster_tag =
		get_definition_subgroup_tag(get_monster_definition_group(), unit()->monster_definition_index);
	EXPECT_EQ(may_pick_up(stone), _pick_up_allowed_bit);
	// NONE as the restriction lets the warrior's type carry the charm without being named.
	get_artifact_definition(charm)->restricted_monster_tag = tag(NONE);
	EXPECT_EQ(may_pick_up(stone), _pick_up_allowed_bit);

	// The object has no use count while it lies on the ground; the pick-up fills it in from the
	// definition.
	ASSERT_EQ(get_object(stone)->artifact_count, NONE);
	EXPECT_EQ(monster_pick_up_object(warrior, stone), _pick_up_allowed_bit);
	EXPECT_EQ(unit()->artifact_index, charm);
	EXPECT_EQ(get_object(stone)->artifact_count, 5);
}

// The carrier fights with the charm's attack while the charm overrides its
// own and has uses left; each shot spends one, and a charm that goes when
// used up is dropped from the carrier's hands and the world.
TEST_F(Ownership, ACarriedArtifactsAttackLastsAsLongAsItsUses)
{
	int32_t charm = load_charm(stone_definition);
	ASSERT_NE(charm, NONE);
	artifact_definition *artifact = get_artifact_definition(charm);
	artifact->restricted_monster_tag = tag(NONE);
	EXPECT_EQ(get_carried_artifact_attack(warrior), nullptr) << "carries nothing";
	ASSERT_EQ(monster_pick_up_object(warrior, stone), _pick_up_allowed_bit);
	EXPECT_EQ(get_carried_artifact_attack(warrior), nullptr) << "doesn't override the carrier's attacks";
	artifact->flags |= _artifact_overrides_owner_attack_flag;
	// The result points into the definition itself and is not a copy.
	EXPECT_EQ(get_carried_artifact_attack(warrior), &artifact->attack);

	// Kept when used up: no attack at 0, and no use below 0.
	for (int32_t uses = 4; uses >= 0; --uses)
	{
		unit()->display_dirty_flags = 0;
		spend_carried_artifact_use(warrior);
		EXPECT_EQ(get_object(stone)->artifact_count, uses);
		EXPECT_EQ(unit()->display_dirty_flags, _monster_carried_object_changed_flag);
	}
	EXPECT_EQ(get_carried_artifact_attack(warrior), nullptr);
	// A sixth call, after the five in the loop have gone from 4 to 0: the count stays at 0 and the
	// charm stays in hand.
	spend_carried_artifact_use(warrior);
	EXPECT_EQ(get_object(stone)->artifact_count, 0);
	EXPECT_EQ(unit()->carried_object_index, stone);

	// Discarded when used up, mid-attack.
	artifact->flags |= _artifact_discarded_when_used_up_flag;
	get_object(stone)->artifact_count = 1;
	// Puts the unit in the middle of an attack with the charm. Once the charm is gone that index
	// would refer to an attack the unit no longer has, so it must fall back to -1.
	unit()->action_parameter = MONSTER_ARTIFACT_ATTACK_INDEX;
	spend_carried_artifact_use(warrior);
	EXPECT_EQ(unit()->carried_object_index, NONE);
	EXPECT_EQ(unit()->artifact_index, NONE);
	EXPECT_EQ(unit()->action_parameter, -1);
	EXPECT_EQ(get_object_if_used(stone), nullptr);
	EXPECT_EQ(get_carried_artifact_attack(warrior), nullptr);
}

TEST_F(Ownership, ThePickUpActionTakesTheObjectWithinReachAndTellsTheOrderingAction)
{
	type->item_kind = 4;
	get_projectile_definition(stone_definition)->class_ = 4;
	// A pending pick-up is an index and an identifier together, set here by hand in place of an
	// order.
	unit()->pick_up_object_index = stone;
	unit()->pick_up_object_identifier = get_object(stone)->identifier;
	unit()->map_action_identifier = 31;
	unit()->flags |= _monster_has_waypoints_flag;
	// Shows that the rules permit the pick-up, so distance alone accounts for the refusal that
	// follows.
	ASSERT_NE(may_pick_up(stone), 0);
	EXPECT_FALSE(monster_pick_up_object_within_reach(warrior)) << "the stone lies across the map";
	monster_pick_up_key_frame(warrior);
	EXPECT_EQ(unit()->carried_object_index, NONE);

	// The reach is a fixed distance, whatever the sizes of the body and the
	// object: laid just out of it, just within it, and within it but flagged
	// to be taken at once.
	const object_data *body = get_object(unit()->object_index);
	// The stone is taken off the mesh before its coordinates change and put back afterwards, so
	// that the mesh files it under its new place and not the old one.
	auto lay_stone = [&](int32_t dx)
	{
		remove_object_from_mesh(stone);
		get_object(stone)->location.location.x = body->location.location.x + dx;
		get_object(stone)->location.location.y = body->location.location.y;
		add_object_to_mesh(stone);
	};
	// The limit itself is out of reach on both sides: a distance of exactly MONSTER_PICK_UP_REACH
	// fails and one unit less succeeds. The last row leaves the stone in reach and unflagged,
	// which the checks after the loop depend on, so it must stay last.
	const struct
	{
		int32_t dx;
		uint32_t flags;
		bool in_reach;
	} cases[] = {{MONSTER_PICK_UP_REACH, 0, false}, {-MONSTER_PICK_UP_REACH, 0, false},
		{MONSTER_PICK_UP_REACH - 1, _object_picked_up_at_once_flag, false}, {-(MONSTER_PICK_UP_REACH - 1), 0, true},
		{MONSTER_PICK_UP_REACH - 1, 0, true}};
	for (const auto &c : cases)
	{
		lay_stone(c.dx);
		// Replaces the taken-at-once bit alone and keeps the stone's other flags.
		get_object(stone)->flags = (get_object(stone)->flags & ~uint32_t(_object_picked_up_at_once_flag)) | c.flags;
		EXPECT_EQ(monster_object_is_in_reach(warrior, stone), c.in_reach) << "dx " << c.dx << " flags " << c.flags;
	}
	EXPECT_FALSE(monster_object_is_in_reach(warrior, int16_t(NONE)));
	EXPECT_TRUE(monster_pick_up_object_within_reach(warrior));
	monster_pick_up_key_frame(warrior);
	EXPECT_EQ(unit()->carried_object_index, stone);
	// The pick-up reports the identifier stored on the unit, 31, exactly once.
	EXPECT_EQ(successes, std::vector<int16_t>{31});
}

// Adds the means to give player 1 a unit type matching the warrior's; without one, a change of
// owner to that player leaves the unit as it was.
class OwnerChanges : public Ownership
{
  protected:
	// A unit definition of the warrior's kind owned by player 1 (of team 1).
	int32_t give_player_one_the_kind(void)
	{
		// Uses the same unit tag with player 1's colours, then marks the new definition as that
		// player's. It returns NONE if no definition could be made.
		const unit_definition *own = get_unit_definition(unit()->unit_definition_index);
		const player_data *player = get_player_data(1);
		int32_t copy = new_unit_definition_with_colors(
			tag(own->unit_tag), &player->appearance.primary_color, &player->appearance.secondary_color);
		if (copy != NONE) get_unit_definition(copy)->owner_player_index = 1;
		return copy;
	}
};

TEST_F(OwnerChanges, NothingChangesWithoutAPlayerThatCanTakeTheUnit)
{
	// A full copy of the record, compared byte by byte, so that a change to any field at all would
	// show.
	monster_data before = *unit();
	change_monster_owner(warrior, int16_t(NONE), false);
	change_monster_owner(warrior, unit()->owner_player_index, false);
	change_monster_owner(warrior, 1, false); // player 1 has no unit type of this kind
	change_monster_owner(warrior, 9, false); // no such player
	EXPECT_EQ(std::memcmp(&before, unit(), sizeof(before)), 0);
	ASSERT_NE(give_player_one_the_kind(), NONE);
	// Player 1 now has a matching type, so this flag is the one thing left to refuse the change.
	get_player_data(1)->flags |= _player_takes_no_part_flag;
	change_monster_owner(warrior, 1, false);
	EXPECT_EQ(std::memcmp(&before, unit(), sizeof(before)), 0);
	EXPECT_TRUE(sounds.empty());
}

TEST_F(OwnerChanges, TheUnitTakesTheNewOwnersTypeTeamAndColours)
{
	int32_t theirs = give_player_one_the_kind();
	ASSERT_NE(theirs, NONE);
	get_player_data(1)->flags |= 0x1; // its own colours
	object_data *body = get_object(unit()->object_index);
	const collection_reference_definition *old_colors = get_collection_reference_definition(
		get_unit_definition(unit()->unit_definition_index)->collection_reference_index);
	// Finds which entry of the old colour table the body uses, by matching the bits above the
	// three state bits: a permutation of 26 gives table 3. The new owner's colours are then
	// expected at the same position.
	int16_t position = NONE;
	for (int16_t i = 0; i < old_colors->permutation_count && position == NONE; ++i)
		if (old_colors->shading_table_indexes[i] == body->permutation >> 3) position = i;
	ASSERT_NE(position, NONE);
	const collection_reference_definition *new_colors =
		get_collection_reference_definition(get_unit_definition(theirs)->collection_reference_index);
	// If both tables held the same value here, the colour check below would pass even with the
	// body unchanged.
	ASSERT_NE(new_colors->shading_table_indexes[position], old_colors->shading_table_indexes[position]);

	change_monster_owner(warrior, 1, false);
	EXPECT_EQ(unit()->unit_definition_index, theirs);
	EXPECT_EQ(unit()->owner_player_index, 1);
	EXPECT_EQ(unit()->team_index, get_player_data(1)->team_index);
	EXPECT_EQ(body->permutation >> 3, new_colors->shading_table_indexes[position]);
	EXPECT_EQ(sounds, std::vector<int16_t>{_game_sound_unit_lost}) << "the local player lost it";

	// Back to player 0, quietly.
	change_monster_owner(warrior, 0, true);
	// The change back also switches team, but the quiet argument keeps the sound list at the one
	// entry from before.
	EXPECT_EQ(unit()->owner_player_index, 0);
	EXPECT_EQ(unit()->team_index, 0);
	EXPECT_EQ(sounds.size(), 1u);
}

TEST_F(OwnerChanges, ADetachRecordHandsTheUnitsToTheReceivingPlayer)
{
	// Has to come before the command, since the handover needs a type that player 1 owns.
	int32_t theirs = give_player_one_the_kind();
	ASSERT_NE(theirs, NONE);
	detach_command_data data = {0, 1};
	ASSERT_TRUE(issue_detach_command(-2, &data, 1, &warrior));
	EXPECT_EQ(unit()->owner_player_index, 1);
	EXPECT_EQ(unit()->unit_definition_index, theirs);
	EXPECT_EQ(unit()->team_index, 1);
}

class MarkerActivation : public Ownership
{
  protected:
	// A unit and its marker share an identifier, so the marker is found from the unit's record.
	marker_data *warrior_marker(void)
	{
		return find_marker(_marker_unit, unit()->identifier);
	}
};

TEST_F(MarkerActivation, DeactivatingTakesTheUnitOffAndActivatingBringsItBack)
{
	marker_data *marker = warrior_marker();
	ASSERT_NE(marker, nullptr);
	int16_t identifier = marker->identifier;
	// Gives the unit a target first, so that deactivation can be seen to drop it.
	unit()->flags |= _monster_has_target_flag | _monster_has_valid_target_index_flag;
	deactivate_monster_marker(identifier, int16_t(NONE));
	EXPECT_TRUE(marker->flags & _unit_marker_hidden_flag);
	EXPECT_TRUE(unit()->flags & _monster_is_inactive_flag);
	EXPECT_FALSE(unit()->flags & (_monster_has_target_flag | _monster_has_valid_target_index_flag));
	EXPECT_TRUE(get_object(unit()->object_index)->flags & _object_invisible_flag);
	EXPECT_EQ(departed, std::vector<int16_t>{warrior});

	// The same index comes back: deactivation kept the unit's record, and activation reuses it.
	EXPECT_EQ(activate_monster_marker(identifier, int16_t(NONE)), warrior);
	EXPECT_FALSE(marker->flags & _unit_marker_hidden_flag);
	EXPECT_FALSE(unit()->flags & _monster_is_inactive_flag);
	EXPECT_FALSE(get_object(unit()->object_index)->flags & _object_invisible_flag);
	// An identifier that belongs to no unit marker gives NONE.
	EXPECT_EQ(activate_monster_marker(int16_t(identifier + 5000), 0), NONE);
}

TEST_F(MarkerActivation, AMaterialisingArrivalKeepsTheUnitOutUntilTheEffectEnds)
{
	int16_t identifier = warrior_marker()->identifier;
	deactivate_monster_marker(identifier, int16_t(NONE));
	EXPECT_EQ(activate_monster_marker(identifier, _arrival_materialize_short), warrior);
	// The call returns the unit, but the unit is still inactive and its body invisible; a caller
	// can't take the returned index to mean that it is in play.
	EXPECT_TRUE(unit()->flags & _monster_is_inactive_flag);
	EXPECT_TRUE(unit()->flags & _monster_flag_0x2000000);
	EXPECT_TRUE(get_object(unit()->object_index)->flags & _object_invisible_flag);
	// Searches for a projectile that the warrior owns and that has no definition, which is how the
	// effect is told from an ordinary shot.
	int16_t effect = int16_t(NONE);
	for (int16_t i = 0; i < MAXIMUM_PROJECTILES_PER_MAP && effect == NONE; ++i)
		if (const projectile_data *projectile = get_projectile_if_used(i);
			projectile && projectile->owner_unit_index == warrior && projectile->definition_index == NONE)
			effect = i;
	ASSERT_NE(effect, NONE) << "the materialising copy is an effect owned by the unit";
	EXPECT_EQ(get_object(get_projectile(effect)->object_index)->owner, _object_is_special_projectile);
	// Ends the wait directly, with no ticks run; the unit is found through the effect's owner.
	activate_monster_after_effect(effect);
	EXPECT_FALSE(unit()->flags & (_monster_is_inactive_flag | _monster_flag_0x2000000));
	EXPECT_FALSE(get_object(unit()->object_index)->flags & _object_invisible_flag);
}

TEST_F(MarkerActivation, DeactivatingTheMarkerOfADeadUnitOnlyHidesTheMarker)
{
	// Marker and identifier are fetched before the unit is deleted, since the lookup goes through
	// the unit's record.
	marker_data *marker = warrior_marker();
	int16_t identifier = marker->identifier;
	delete_monster(warrior, true);
	// Drops whatever the deletion itself reported, so the empty list below speaks for the
	// deactivation alone.
	departed.clear();
	deactivate_monster_marker(identifier, _departure_vanish_long);
	EXPECT_TRUE(marker->flags & _unit_marker_hidden_flag);
	EXPECT_TRUE(departed.empty());
	type = nullptr; // the type outlives the unit; keep it as the test left it
}

TEST_F(MarkerActivation, AHiddenUnitIsShownToItsOwnSideOnly)
{
	int16_t other = int16_t(NONE);
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP && other == NONE; ++i)
		if (const monster_data *u = get_monster_data_if_used(i); u && u->team_index == 1) other = i;
	ASSERT_NE(other, NONE);
	const uint16_t hiding = _monster_is_hidden_flag | _monster_ignores_targets_flag | _monster_is_not_targeted_flag;
	// Runs for one unit of each team, so that both outcomes of the side test are covered.
	for (int16_t index : {warrior, other})
	{
		set_monster_hidden(index, true);
		const object_data *body = get_object(get_monster_data(index)->object_index);
		EXPECT_TRUE(body->flags & _object_hidden_flag);
		EXPECT_EQ((get_monster_data(index)->extra_flags & hiding), hiding);
		bool own = get_monster_data(index)->team_index == get_local_team_index();
		// Exactly one of the two side flags goes with the general hidden flag, chosen by comparing
		// the unit's team with the local one: a unit of the local team gets the own-side flag, the
		// other unit the other-side flag.
		EXPECT_EQ((body->flags & _object_hidden_to_own_side_flag) != 0, own);
		EXPECT_EQ((body->flags & _object_hidden_to_other_side_flag) != 0, !own);
		// Showing the unit again must clear all three body flags and all three hiding bits on the
		// unit, whichever side it is on.
		set_monster_hidden(index, false);
		EXPECT_FALSE(
			body->flags & (_object_hidden_flag | _object_hidden_to_own_side_flag | _object_hidden_to_other_side_flag));
		EXPECT_EQ(get_monster_data(index)->extra_flags & hiding, 0);
	}
}
}
