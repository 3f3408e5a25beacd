// Units made from the sample map's markers: counts per team, positions and
// facings; the per-player coloured unit types; the markers that make nothing;
// names that cycle through the type's list; identifiers and list filters.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/graphics/collection_references.h"
#include "engine/map/mesh.h"
#include "engine/map/objects.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/projectiles/projectile_group_definitions.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/units/monster_attacks.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_queries.h"
#include "engine/simulation/players/alliances.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/units/unit_definitions.h"
#include "engine/simulation/unit_game_fixture.h"
#include "engine/simulation/world_checksum.h"
#include "engine/map/model_animations.h"
#include "world_drawing/unit_selection_styles.h"

namespace
{
// Gives the slots in use in ascending order, so `front()` is the lowest used slot and the tests
// can pick units by position. The list is a snapshot: a unit made or deleted afterwards doesn't
// change a vector already taken, so tests that make or remove units call this again when they need
// the new state.
std::vector<int16_t> used_units(void)
{
	std::vector<int16_t> units;
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
		if (get_monster_data_if_used(i)) units.push_back(i);
	return units;
}

// Counts only the added placements. The warrior and the archer built into the map aren't in this
// table, so a caller that wants a team's total adds one for them.
int32_t placements_of_palette(int16_t palette_index)
{
	return int32_t(std::count_if(std::begin(sample_unit_placements), std::end(sample_unit_placements),
		[&](const sample_unit_placement &unit) { return unit.palette_index == palette_index; }));
}

// Every test here starts with the sample map already open. A test that needs other players or
// other marker procedures has to close the map, change the set-up and open it again.
class Units : public UnitGameTest
{
  protected:
	// The base set-up has to come first, since it prepares what `open_map` works from.
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
	}
};

TEST_F(Units, TheSampleMapsMarkersMakeOneUnitEachOnTheirTeam)
{
	// The warrior and the archer the map is built with, and the added ones.
	const int32_t expected[2] = {1 + placements_of_palette(0), 1 + placements_of_palette(1)};
	// Pins the sample data itself: three added placements on palette entry 0 and two on entry 1,
	// with one built-in unit each. If someone edits the placements, the test stops here instead of
	// comparing against a wrong total further down.
	ASSERT_EQ(expected[0], 4);
	ASSERT_EQ(expected[1], 3);
	int32_t per_team[2] = {};
	int32_t markers_seen = 0;
	marker_iterator iterator;
	// Both filters stay at NONE, so the walk takes in the unit markers of both palette entries.
	// The count of markers seen is later held against the sum of the two teams.
	marker_iterator_new(&iterator, _marker_unit, int16_t(NONE), int16_t(NONE));
	while (const marker_data *marker = marker_iterator_next(&iterator))
	{
		++markers_seen;
		// Has to be an assertion that stops the test, because the lines below use this index to
		// look the unit up.
		ASSERT_NE(marker->object_index, NONE) << "marker " << marker->identifier;
		const monster_data *unit = get_monster_data(marker->object_index);
		EXPECT_EQ(unit->identifier, marker->identifier);
		EXPECT_EQ(marker->object_identifier, marker->identifier);
		EXPECT_EQ(unit->team_index, marker->palette_index);
		// The team becomes an index into `per_team` on the next line, so a unit left with NONE
		// must end the test before that.
		ASSERT_GE(unit->team_index, 0);
		per_team[unit->team_index] += 1;
		const object_data *body = get_object(unit->object_index);
		EXPECT_EQ(body->owner, _object_is_unit);
		// The links are checked in a circle: marker to unit, unit to body, and the body's owner
		// index back to the same unit slot.
		EXPECT_EQ(body->owner_index, marker->object_index);
		EXPECT_EQ(body->location.location.x, marker->location.x);
		EXPECT_EQ(body->location.location.y, marker->location.y);
		EXPECT_EQ(body->location.facing, angle(marker->placement[0]));
		EXPECT_EQ(unit->facing, uint16_t(marker->placement[0]));
		EXPECT_TRUE(body->flags & _object_solid_flag);
		EXPECT_EQ(unit->action, _monster_action_idle);
		EXPECT_EQ(unit->owner_player_index, get_team_data(unit->team_index)->captain);
		EXPECT_EQ(unit->display_dirty_flags, 0xFF);
	}
	EXPECT_EQ(markers_seen, expected[0] + expected[1]);
	EXPECT_EQ(per_team[0], expected[0]);
	EXPECT_EQ(per_team[1], expected[1]);
	// Catches units that no marker accounts for. The loop above starts from markers, so it would
	// never meet such a unit.
	EXPECT_EQ(int32_t(used_units().size()), expected[0] + expected[1]);
	EXPECT_EQ(get_marker_palette_entry(_marker_unit, 0)->instance_count, expected[0]);
	EXPECT_EQ(get_marker_palette_entry(_marker_unit, 1)->instance_count, expected[1]);
	// The facings the placements asked for are all among the units.
	for (const sample_unit_placement &placement : sample_unit_placements)
	{
		// Position and facing must match on the same unit. Slot order isn't assumed to follow the
		// order of the placements, so each placement is searched for among all the units.
		bool found = false;
		for (int16_t unit : used_units())
		{
			const object_data *body = get_object(get_monster_data(unit)->object_index);
			found |= body->location.location.x == placement.x && body->location.location.y == placement.y &&
				body->location.facing == placement.facing;
		}
		EXPECT_TRUE(found) << placement.x << "," << placement.y;
	}
}

TEST_F(Units, EachPlayerOfATeamGetsAColouredCopyOfItsUnitTypes)
{
	// The set-up has already opened the map with the usual players. The players are read when the
	// map opens, so it has to be closed before `new_game` changes.
	close_map();
	// Three players: the first and the third on one team under the first.
	new_game.player_count = 3;
	// Copies the whole first player, then replaces what must differ: identifier, name and primary
	// colour. The captain identifier is set to the first player's own identifier, which puts the
	// third player on that player's team.
	new_game.players[2] = new_game.players[0];
	new_game.players[2].player_identifier = 102;
	new_game.players[2].captain_identifier = new_game.players[0].player_identifier;
	std::strcpy(new_game.players[2].appearance.name, "player 3");
	set_rgb_color(&new_game.players[2].appearance.primary_color, 0xFFFF, 0xFFFF, 0);
	open_map();

	const tag warrior = subgroup_tag_from_name(SAMPLE_WARRIOR_NAME);
	int32_t shared = find_definition(get_unit_definition_group(), warrior);
	ASSERT_NE(shared, NONE);
	EXPECT_EQ(get_unit_definition(shared)->owner_player_index, NONE);
	std::vector<int32_t> copies;
	for (int32_t i = 0; i < get_unit_definition_count(); ++i)
	{
		// Slots in the definition group may be unloaded, so the lookup can return null and is
		// tested before its fields are read.
		const auto *definition =
			static_cast<unit_definition *>(get_definition_if_loaded(get_unit_definition_group(), i));
		// The shared definition and the coloured copies carry the same tag; only the owner tells
		// them apart. The shared one has owner NONE and is left out here.
		if (definition && definition->unit_tag == int32_t(warrior) && definition->owner_player_index != NONE)
			copies.push_back(i);
	}
	// Two copies, one each for players 0 and 2, who share team 0. Player 1 is on the other team
	// and gets no copy of the warrior.
	ASSERT_EQ(copies.size(), 2u);
	std::vector<int16_t> owners;
	for (int32_t copy : copies)
	{
		const unit_definition *definition = get_unit_definition(copy);
		owners.push_back(definition->owner_player_index);
		EXPECT_EQ(get_player_data(definition->owner_player_index)->team_index, 0);
		EXPECT_EQ(definition->monster_definition_index, get_unit_definition(shared)->monster_definition_index);
		// Re-coloured: a reference of its own, one permutation of the player's colours.
		EXPECT_NE(definition->collection_reference_index, get_unit_definition(shared)->collection_reference_index);
		EXPECT_EQ(get_collection_reference_definition(definition->collection_reference_index)->permutation_count, 1);
	}
	// Sorted so that the test doesn't depend on the order in which the copies were made.
	std::sort(owners.begin(), owners.end());
	EXPECT_EQ(owners, (std::vector<int16_t>{0, 2}));
	// The loop only compared each copy with the shared definition. This makes sure that the two
	// players don't share one recoloured reference between them, which would show both in the same
	// colours.
	EXPECT_NE(get_unit_definition(copies[0])->collection_reference_index,
		get_unit_definition(copies[1])->collection_reference_index);
	// The team's units use the captain's copy.
	int16_t captain = get_team_data(0)->captain;
	const marker_palette_entry *entry = get_marker_palette_entry(_marker_unit, 0);
	EXPECT_EQ(get_unit_definition(entry->definition_index)->owner_player_index, captain);
}

// With null for both colours there is nothing to recolour, so the copy is a new definition that
// still points at the source's collection reference.
TEST_F(Units, AColouredCopyWithoutColoursKeepsTheSourcesReference)
{
	const tag archer = subgroup_tag_from_name(SAMPLE_ARCHER_NAME);
	int32_t shared = load_unit_definition(archer);
	int32_t copy = new_unit_definition_with_colors(archer, nullptr, nullptr);
	ASSERT_NE(copy, NONE);
	EXPECT_NE(copy, shared);
	EXPECT_EQ(
		get_unit_definition(copy)->collection_reference_index, get_unit_definition(shared)->collection_reference_index);
	EXPECT_EQ(get_unit_definition(copy)->unit_tag, int32_t(archer));
	// A look-up by tag still finds the shared definition.
	EXPECT_EQ(load_unit_definition(archer), shared);
}

// Each case turns on one reason for refusal and leaves the other fields at values that refuse
// nothing, so a failure names the rule that broke.
struct refused_marker_case
{
	const char *name;
	uint32_t marker_flags;
	int16_t minimum_difficulty;
	int16_t entry_flags;
	bool entry_without_team;
};

class MarkersThatMakeNothing : public Units, public testing::WithParamInterface<refused_marker_case>
{
};

TEST_P(MarkersThatMakeNothing, StoreNoneAndLeaveNoUnit)
{
	const refused_marker_case &c = GetParam();
	marker_palette_entry *entry = get_marker_palette_entry(_marker_unit, 0);
	// The palette entry is changed in place before the marker is tried, because the refusal is
	// decided from the entry as well as from the marker. Each test opens the map afresh in its
	// set-up.
	entry->flags = c.entry_flags;
	if (c.entry_without_team) entry->team_index = int16_t(NONE);
	std::vector<int16_t> before = used_units();
	int16_t instances = entry->instance_count;
	marker_data marker = unit_marker(0, 512 * 60, 512 * 60);
	marker.flags = c.marker_flags;
	marker.minimum_difficulty_level = c.minimum_difficulty;
	marker.identifier = 1999;
	// Refusal has to show in three places: the return value, the marker's own object index, and
	// the set of used slots, which must be exactly what it was before.
	EXPECT_EQ(new_monster_from_marker(&marker), NONE);
	EXPECT_EQ(marker.object_index, NONE);
	EXPECT_EQ(used_units(), before);
	// Only a unit placed dead was made (and killed at once).
	EXPECT_EQ(entry->instance_count, instances + ((c.marker_flags & _unit_marker_placed_dead_flag) ? 1 : 0));
}

// The first case asks for difficulty 3 while the game runs at 2, as
// AMarkerAtTheGamesDifficultyMakesItsUnit asserts. That test covers the boundary: a minimum equal
// to the game's level is let through.
INSTANTIATE_TEST_SUITE_P(Cases, MarkersThatMakeNothing,
	testing::Values(refused_marker_case{"above_the_games_difficulty", 0, 3, 0, false},
		refused_marker_case{"hidden_without_needing_a_veteran", _unit_marker_hidden_flag, 0, 0, false},
		refused_marker_case{"needing_a_veteran_there_is_none_of", 0, 0, _unit_palette_needs_initializer_flag, false},
		refused_marker_case{"of_an_entry_without_a_team", 0, 0, 0, true},
		refused_marker_case{"placed_dead", _unit_marker_placed_dead_flag, 0, 0, false}),
	[](const testing::TestParamInfo<refused_marker_case> &info) { return std::string(info.param.name); });

// The sample stone's projectiles in play.
int32_t stones_in_play(void)
{
	// Counts by definition, so projectiles of other kinds don't disturb the result. Stones may
	// already be in play, so callers compare a count taken before with one taken after.
	const int16_t stone = load_projectile_definition(subgroup_tag_from_name(SAMPLE_PROJECTILE_NAME));
	int32_t count = 0;
	data_array *array = get_projectile_data_array();
	for (int16_t i = 0; i < array->count; ++i)
		if (const projectile_data *projectile = get_projectile_if_used(i);
			projectile && projectile->definition_index == stone)
			++count;
	return count;
}

TEST_F(Units, AUnitPlacedDeadDiesTheViolentDeath)
{
	// A burst of one stone beside the sample's burst of three: the ordinary
	// death throws three, the violent one a single stone.
	projectile_group_definition pebble = *get_default_projectile_group_definition();
	pebble.number_of_parts = 1;
	pebble.parts[0].projectile_tag = subgroup_tag_from_name(SAMPLE_PROJECTILE_NAME);
	pebble.parts[0].count_base = 1;
	// The tag record holds only a pointer into this vector, so the vector has to stay alive and
	// unchanged until the tag has been written.
	std::vector<uint8_t> bytes = write_projectile_group_definition_tag_data(pebble);
	sample_tag sample = {
		PROJECTILE_GROUP_DEFINITION_GROUP_TAG, "sample pebble", bytes.data(), int32_t(bytes.size()), int16_t(NONE)};
	ASSERT_NE(write_sample_local_tag(&sample), NONE);
	const int16_t one = load_projectile_group_definition(subgroup_tag_from_name("sample pebble"));
	const int16_t three = load_projectile_group_definition(subgroup_tag_from_name(SAMPLE_PROJECTILE_GROUP_NAME));
	ASSERT_NE(one, NONE);
	ASSERT_NE(three, NONE);
	const int16_t type_index =
		get_unit_definition(get_marker_palette_entry(_marker_unit, 0)->definition_index)->monster_definition_index;
	monster_definition *type = get_monster_definition(type_index);
	// The two deaths get bursts of different sizes so that the number of new stones tells which
	// one ran: 1 for the violent death, 3 for the ordinary one, 4 if both did.
	type->projectile_group_indices[_monster_group_404] = three;
	type->projectile_group_indices[_monster_group_416] = one;
	const int32_t before = stones_in_play();
	marker_data marker = unit_marker(0, 512 * 60, 512 * 60);
	marker.flags = _unit_marker_placed_dead_flag;
	EXPECT_EQ(new_monster_from_marker(&marker), NONE);
	EXPECT_EQ(stones_in_play() - before, 1);
	// Both slots are emptied again, so no later death of this type throws stones.
	type->projectile_group_indices[_monster_group_404] = type->projectile_group_indices[_monster_group_416] =
		int16_t(NONE);
}

TEST_F(Units, AUnitTypesCompanionEffectGoesWithEachOfItsUnits)
{
	local_projectile_group_definition glow = make_sample_local_projectile_group();
	std::vector<uint8_t> bytes = write_local_projectile_group_tag_data(glow);
	sample_tag sample = {
		LOCAL_PROJECTILE_GROUP_DEFINITION_GROUP_TAG, "sample glow", bytes.data(), int32_t(bytes.size()), int16_t(NONE)};
	ASSERT_NE(write_sample_local_tag(&sample), NONE);
	const int32_t glow_index = load_local_projectile_group_definition(subgroup_tag_from_name("sample glow"));
	ASSERT_NE(glow_index, NONE);
	const int16_t type_index =
		get_unit_definition(get_marker_palette_entry(_marker_unit, 0)->definition_index)->monster_definition_index;
	monster_definition *type = get_monster_definition(type_index);
	// The groups following each body, by the body's object index.
	auto groups_following = [](int16_t object_index)
	{
		int32_t count = 0;
		data_array *array = get_local_projectile_group_data_array();
		for (int16_t i = 0; i < array->count; ++i)
			if (get_datum_if_used(array, i) && get_local_projectile_group(i)->central_object_index == object_index)
				++count;
		return count;
	};
	const struct
	{
		int16_t companion;
		int32_t expected;
	} cases[] = {{int16_t(NONE), 0}, {int16_t(glow_index), 1}};
	int32_t y = 60;
	for (const auto &c : cases)
	{
		// Set on the type before the marker makes its unit, since the effect is checked as
		// something that starts when the unit is made. `y++` gives each unit a place of its own,
		// at rows 60 and 61.
		type->local_projectile_group_index = c.companion;
		marker_data marker = unit_marker(0, 512 * 62, 512 * y++);
		const int16_t unit = new_monster_from_marker(&marker);
		ASSERT_NE(unit, NONE);
		const int16_t body = get_monster_data(unit)->object_index;
		EXPECT_EQ(groups_following(body), c.expected) << "companion " << c.companion;
	}
	type->local_projectile_group_index = int16_t(NONE);
}

TEST_F(Units, TheSpecialAbilityStateSaysWhetherTheUnitCanUseItNow)
{
	marker_data marker = unit_marker(0, 512 * 60, 512 * 64);
	const int16_t unit = new_monster_from_marker(&marker);
	ASSERT_NE(unit, NONE);
	monster_definition *type = get_monster_definition(get_monster_data(unit)->monster_definition_index);
	ASSERT_GE(type->attack_count, 1);
	// A reference into the type's definition, which all units of that type share. The copy on the
	// next line is what the test puts back at the end.
	monster_attack_definition &attack = type->attacks[0];
	const monster_attack_definition saved = attack;
	// The type's special-ability icon is the word at 596 of its value block.
	type->raw_540[596 - 540] = 0;
	// The word is stored high byte first, 0 at offset 596 and 7 at 597, so it reads as 0 × 256 + 7
	// = 7. That is the icon expected below.
	type->raw_540[597 - 540] = 7;
	const struct
	{
		int16_t flags, mana_cost;
		int8_t ammunition;
		int16_t mana, state;
	} cases[] = {
		{0, 0, 0, 0, int16_t(NONE)},
		{_attack_special_ability_flag, 0, 0, 0, _special_ability_needs_target},
		{_attack_special_ability_flag | _attack_needs_no_target_flag, 0, 0, 0, _special_ability_needs_no_target},
		{_attack_special_ability_flag | _attack_uses_ammunition_flag, 0, 0, 0, _special_ability_unusable_now},
		{_attack_special_ability_flag | _attack_uses_ammunition_flag, 0, 1, 0, _special_ability_needs_target},
		{_attack_special_ability_flag | _attack_throws_carried_object_flag, 0, 0, 0, _special_ability_unusable_now},
		{_attack_special_ability_flag, 5, 0, 4, _special_ability_unusable_now},
		{_attack_special_ability_flag, 5, 0, 5, _special_ability_needs_target},
	};
	for (const auto &c : cases)
	{
		attack.flags = c.flags;
		attack.values_44[7] = c.mana_cost;
		get_monster_data(unit)->ammunition_count = c.ammunition;
		get_monster_data(unit)->mana = c.mana;
		// Reset on each pass, so that a 7 left over from the case before can't satisfy the icon
		// check. When the state is NONE, the icon isn't checked at all.
		int16_t icon = int16_t(NONE);
		EXPECT_EQ(get_monster_special_ability_state(unit, &icon), c.state)
			<< "flags " << c.flags << " cost " << c.mana_cost << " mana " << c.mana;
		if (c.state != NONE)
		{
			EXPECT_EQ(icon, 7);
		}
	}
	attack = saved;
	type->raw_540[597 - 540] = 0;
}

TEST_F(Units, AMarkerAtTheGamesDifficultyMakesItsUnit)
{
	ASSERT_EQ(get_game_data()->difficulty_level, 2);
	marker_data marker = unit_marker(1, 512 * 60, 512 * 61, 0x4000);
	marker.minimum_difficulty_level = 2;
	int16_t unit = new_monster_from_marker(&marker);
	ASSERT_NE(unit, NONE);
	EXPECT_EQ(marker.object_index, unit);
	EXPECT_EQ(get_monster_data(unit)->team_index, 1);
}

TEST_F(Units, AnUncontrollableEntryMakesUnitsWithoutSightOrCommand)
{
	get_marker_palette_entry(_marker_unit, 0)->flags = _unit_palette_uncontrollable_flag;
	marker_data marker = unit_marker(0, 512 * 60, 512 * 62);
	int16_t unit = new_monster_from_marker(&marker);
	ASSERT_NE(unit, NONE);
	EXPECT_TRUE(get_monster_data(unit)->flags & _monster_is_uncontrollable_flag);
	EXPECT_TRUE(get_monster_data(unit)->extra_flags & _monster_has_no_sight_flag);
	// Owned by the local player, who leads the team, but not commandable.
	EXPECT_EQ(get_monster_control_flags(unit), _monster_on_local_or_allied_team | _monster_owned_by_local_player);
}

TEST_F(Units, TwentyUnitsOfOneTypeCycleThroughItsFiveNames)
{
	std::vector<int16_t> units;
	for (int32_t i = 0; i < 20; ++i)
	{
		// Steps of 300 along x keep the twenty units on separate spots in one row.
		marker_data marker = unit_marker(0, 512 * 50 + 300 * i, 512 * 70);
		int16_t unit = new_monster_from_marker(&marker);
		ASSERT_NE(unit, NONE);
		units.push_back(unit);
	}
	const int32_t names = int32_t(number_of_elements(SAMPLE_WARRIOR_PERSONAL_NAMES));
	ASSERT_EQ(names, 5);
	// The cycle's starting point isn't fixed, because the map's own warriors may already have
	// taken names. The test reads where the first new unit landed and only demands that the rest
	// follow on. If it starts at 3, the next ones are 4, 0, 1 and 2.
	int32_t first = get_monster_data(units[0])->name_index;
	ASSERT_GE(first, 0);
	ASSERT_LT(first, names);
	for (size_t i = 0; i < units.size(); ++i)
	{
		int32_t expected = (first + int32_t(i)) % names;
		EXPECT_EQ(get_monster_data(units[i])->name_index, expected);
		EXPECT_STREQ(get_monster_name(units[i]), SAMPLE_WARRIOR_PERSONAL_NAMES[expected]);
	}
	// A name given by a command wins over the list.
	std::strcpy(get_monster_data(units[3])->name, "Hereward");
	EXPECT_STREQ(get_monster_name(units[3]), "Hereward");
}

TEST_F(Units, TypeNamesAreSingularForOneAndPluralOtherwise)
{
	int16_t unit = used_units().front();
	int16_t definition = get_monster_data(unit)->monster_definition_index;
	const char *singular = get_monster_type_name(definition, 1);
	const char *plural = get_monster_type_name(definition, 2);
	// The unit in the lowest slot may be a warrior or an archer, so either pair of names is
	// accepted, but singular and plural must come from the same type.
	EXPECT_TRUE((!std::strcmp(singular, "Warrior") && !std::strcmp(plural, "Warriors")) ||
		(!std::strcmp(singular, "Archer") && !std::strcmp(plural, "Archers")))
		<< singular << " / " << plural;
	// Only a count of exactly one gives the singular; zero takes the plural.
	EXPECT_STREQ(get_monster_type_name(definition, 0), plural);
}

// A unit of the local player's team and one of the other side.
void find_own_and_enemy_units(int16_t *own, int16_t *enemy)
{
	// Each unit overwrites one of the two outputs, so the last match of each side wins. An output
	// with no match is left untouched, which is why the callers start both at NONE and assert
	// afterwards. Player 0 stands for the local player.
	for (int16_t unit : used_units())
		(get_monster_data(unit)->team_index == get_player_data(0)->team_index ? *own : *enemy) = unit;
}

TEST_F(Units, ControlFlagsFollowTeamOwnerAndCaptain)
{
	int16_t own = NONE, enemy = NONE;
	find_own_and_enemy_units(&own, &enemy);
	ASSERT_NE(own, NONE);
	ASSERT_NE(enemy, NONE);
	EXPECT_EQ(get_monster_control_flags(own),
		_monster_commandable_by_local_player | _monster_on_local_or_allied_team | _monster_owned_by_local_player);
	EXPECT_EQ(get_monster_control_flags(enemy), 0);
}

TEST_F(Units, UnitsOfATeamAlliedWithTheLocalOneAreMarkedAllied)
{
	int16_t own = NONE, enemy = NONE;
	find_own_and_enemy_units(&own, &enemy);
	ASSERT_NE(enemy, NONE);
	int16_t local_team = get_local_team_index(), other_team = get_monster_data(enemy)->team_index;
	// The game must allow alliances before the one set below can count, so this bit goes in first.
	get_game_data()->option_flags |= _game_option_alliances_allowed_flag;
	// A captain commands every unit of the teams on its side; no one owns them.
	uint16_t commanded = local_player_is_captain() ? uint16_t(_monster_commandable_by_local_player) : uint16_t(0);
	struct
	{
		bool allied;
		uint16_t flags;
	} cases[] = {{true, uint16_t(_monster_on_local_or_allied_team | commanded)}, {false, 0}};
	for (const auto &c : cases)
	{
		set_alliance(other_team, local_team, c.allied);
		EXPECT_EQ(get_monster_control_flags(enemy), c.flags) << c.allied;
		EXPECT_EQ(get_monster_control_flags(own),
			_monster_commandable_by_local_player | _monster_on_local_or_allied_team | _monster_owned_by_local_player);
	}
	clear_alliances();
}

// The renderer boxes units by their relation to the local player.
TEST_F(Units, SelectionBoxesFollowTheRelationToTheLocalPlayer)
{
	int16_t own = NONE, enemy = NONE;
	find_own_and_enemy_units(&own, &enemy);
	ASSERT_NE(own, NONE);
	ASSERT_NE(enemy, NONE);
	struct style_case
	{
		const char *name;
		bool own;
		uint16_t extra_flags;
		uint32_t flags;
		int16_t net_game_type;
		int16_t color;
		bool marked;
	};
	// Colour 2 is an own unit under control, 3 a hostile one, and 4 covers the units out of the
	// player's hands and the enemy shown as a friend. Palette flag b changes the colour only in
	// game type 12, as the pair with 11 shows. The mark needs an own objective unit in type 10 or
	// 11; type 9 and enemy objectives get none.
	const style_case cases[] = {
		{"own", true, 0, 0, 0, 2, false},
		{"own, routed", true, _monster_is_routed_flag, 0, 0, 4, false},
		{"own, confused", true, _monster_is_confused_flag, 0, 0, 4, false},
		{"own, out of control", true, 0, _monster_is_uncontrollable_flag, 0, 4, false},
		{"enemy", false, 0, 0, 0, 3, false},
		{"enemy shown as a friend", false, _monster_palette_flag_a, 0, 0, 4, false},
		{"routed, shown hostile when hunting", true, _monster_is_routed_flag | _monster_palette_flag_b, 0, 12, 3,
			false},
		{"palette flag b, not hunting", true, _monster_is_routed_flag | _monster_palette_flag_b, 0, 11, 4, false},
		{"own objective, stampede", true, _monster_is_objective_flag, 0, 10, 2, true},
		{"own objective, assassination", true, _monster_is_objective_flag, 0, 11, 2, true},
		{"own objective, king of the hill", true, _monster_is_objective_flag, 0, 9, 2, false},
		{"enemy objective, assassination", false, _monster_is_objective_flag, 0, 11, 3, false},
	};
	game_data *game = get_game_data();
	ASSERT_NE(game, nullptr);
	int16_t net_game_type = game->net_game_type;
	for (const style_case &c : cases)
	{
		monster_data *unit = get_monster_data(c.own ? own : enemy);
		// The cases add bits to live units, so both flag words are saved and put back on every
		// pass. Otherwise a routed bit from one case would change the colour in the next.
		uint16_t extra_flags = unit->extra_flags;
		uint32_t flags = unit->flags;
		unit->extra_flags |= c.extra_flags;
		unit->flags |= c.flags;
		game->net_game_type = c.net_game_type;
		unit_selection_style style = get_monster_selection_style(c.own ? own : enemy);
		EXPECT_EQ(style.color_index, c.color) << c.name;
		EXPECT_EQ(style.marked, c.marked) << c.name;
		unit->extra_flags = extra_flags;
		unit->flags = flags;
	}
	game->net_game_type = net_game_type;
	// The last slot holds no unit on this small map, so it serves as the empty slot, which has a
	// colour of its own.
	EXPECT_EQ(get_monster_selection_style(int16_t(MAXIMUM_MONSTERS_PER_MAP - 1)).color_index, 5) << "no unit";
}

TEST_F(Units, GroupCentreIsTheMeanPositionWithTheLargestAxisDistance)
{
	std::vector<int16_t> units = used_units();
	world_point2d centre;
	// An empty group has no mean. The extent is 0, as it also is for a single unit, so the centre
	// set to NONE on both axes is what tells the two apart.
	EXPECT_EQ(compute_monster_group_center(0, units.data(), &centre), 0);
	EXPECT_EQ(centre.x, NONE);
	EXPECT_EQ(centre.y, NONE);

	const world_point3d &p = get_object(get_monster_data(units[0])->object_index)->location.location;
	EXPECT_EQ(compute_monster_group_center(1, units.data(), &centre), 0);
	EXPECT_EQ(centre.x, p.x);
	EXPECT_EQ(centre.y, p.y);

	// The warrior at cell (40, 40) and the archer at cell (80, 90).
	marker_data *first = find_marker(_marker_unit, 1000);
	marker_data *second = nullptr;
	marker_iterator iterator;
	// Filters on palette entry 1, so the first marker returned is one of the other team's.
	// Identifier 1000 above is the warrior's.
	marker_iterator_new(&iterator, _marker_unit, 1, int16_t(NONE));
	second = marker_iterator_next(&iterator);
	ASSERT_TRUE(first && second);
	int16_t pair[2] = {first->object_index, second->object_index};
	int32_t extent = compute_monster_group_center(2, pair, &centre);
	EXPECT_EQ(centre.x, (first->location.x + second->location.x) / 2);
	EXPECT_EQ(centre.y, (first->location.y + second->location.y) / 2);
	// Halfway between cells (40, 40) and (80, 90) is (60, 65), so the distances are 20 along x and
	// 25 along y, and y decides. Measuring from the second unit is enough: its coordinates are the
	// larger ones and the mean rounds down, so the first unit is never farther away.
	EXPECT_EQ(extent, std::max(std::abs(second->location.x - centre.x), std::abs(second->location.y - centre.y)));
}

TEST_F(Units, UnitMarkersAreDrawnWithTheEditorSequence)
{
	const marker_palette_entry *entry = get_marker_palette_entry(_marker_unit, 0);
	int16_t collection, sequence, color_table;
	ASSERT_TRUE(get_unit_marker_appearance(entry, &collection, &sequence, &color_table));
	const unit_definition *unit = get_unit_definition(entry->definition_index);
	EXPECT_EQ(collection, get_collection_reference_definition(unit->collection_reference_index)->collection_index);
	EXPECT_EQ(sequence, _monster_sequence_editor);
	monster_definition *definition = get_monster_definition(unit->monster_definition_index);
	// A type without an editor sequence falls back to its first sequence. The appearance was
	// already checked with the sequence present, so this change has to come after it.
	definition->sequences[_monster_sequence_editor] = int16_t(NONE);
	EXPECT_EQ(get_monster_editor_sequence(unit->monster_definition_index), definition->sequences[0]);

	// Works on a copy, so the map's own palette entry stays usable. With the index at NONE and a
	// tag that names nothing, neither way of finding the definition succeeds.
	marker_palette_entry unknown = *entry;
	unknown.definition_index = int16_t(NONE);
	unknown.definition_tag = subgroup_tag_from_name("no such unit");
	EXPECT_FALSE(get_unit_marker_appearance(&unknown, &collection, &sequence, &color_table));
	// The failed look-up leaves an error behind, which would otherwise carry over into whatever
	// checks for errors next.
	clear_error();
}

TEST_F(Units, IdentifiersTranslateAndFreedSlotsDropOut)
{
	std::vector<int16_t> units = used_units();
	ASSERT_GE(units.size(), 3u);
	int16_t identifiers[3];
	translate_monster_indices_to_identifiers(units.data(), identifiers, 3);
	for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(identifiers[i], get_monster_data(units[i])->identifier);
	// Deleted after its identifier was taken, so the list now holds one that no unit carries.
	delete_monster(units[1], false);
	// Filled with -7, a value neither a slot nor NONE, so that an entry the call never wrote can't
	// pass for a result.
	int16_t indices[3] = {-7, -7, -7};
	EXPECT_EQ(translate_monster_identifiers_to_indices(identifiers, indices, 3), 2);
	EXPECT_EQ(indices[0], units[0]);
	// The found indices are packed together: the third identifier's unit lands in entry 1, not
	// entry 2. The return value, 2, says how many entries count.
	EXPECT_EQ(indices[1], units[2]);
}

TEST_F(Units, AFreshIdentifierIsTheSmallestNoSlotCarries)
{
	std::vector<int16_t> units = used_units();
	// The map's units carry their markers' identifiers (1000 up): 0x8000 is free.
	assign_fresh_monster_identifier(units[0]);
	// The identifier is held in a signed word, where 0x8000 is negative, so it is cast to unsigned
	// before the comparison.
	EXPECT_EQ(uint16_t(get_monster_data(units[0])->identifier), 0x8000);
	assign_fresh_monster_identifier(units[1]);
	EXPECT_EQ(uint16_t(get_monster_data(units[1])->identifier), 0x8001);
	// Its own identifier counts too: whatever held the old one loses the unit.
	assign_fresh_monster_identifier(units[0]);
	// The unit holds 0x8000 and the other one 0x8001, so the smallest free value is 0x8002. A
	// search that skipped the unit's own slot would hand 0x8000 back to it.
	EXPECT_EQ(uint16_t(get_monster_data(units[0])->identifier), 0x8002);
}

// A filter works in place: it moves the kept entries to the front of the list and returns how many
// there are. `mark` puts a unit into the state that its filter removes.
struct filter_case
{
	const char *name;
	int16_t (*filter)(int16_t *, int16_t);
	void (*mark)(monster_data *);
};

class ListFilters : public Units, public testing::WithParamInterface<filter_case>
{
};

TEST_P(ListFilters, KeepTheUnmarkedInOrder)
{
	std::vector<int16_t> units = used_units();
	ASSERT_GE(units.size(), 5u);
	// Marks the second and fourth of five, so the survivors have to close two separate gaps and
	// keep their order: slots 0, 2, 4 of the original list.
	GetParam().mark(get_monster_data(units[1]));
	GetParam().mark(get_monster_data(units[3]));
	// The filter writes into this copy, so `units` keeps the original order to compare with.
	std::vector<int16_t> list(units.begin(), units.begin() + 5);
	EXPECT_EQ(GetParam().filter(list.data(), 5), 3);
	EXPECT_EQ(list[0], units[0]);
	EXPECT_EQ(list[1], units[2]);
	EXPECT_EQ(list[2], units[4]);
	EXPECT_EQ(GetParam().filter(list.data(), 0), 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, ListFilters,
	testing::Values(filter_case{"dying", remove_dying_monsters_from_list,
						[](monster_data *unit) { unit->action = _monster_action_dying; }},
		filter_case{"player_commanded", remove_player_commanded_monsters_from_list,
			[](monster_data *unit) { unit->flags |= _monster_is_player_commanded_flag; }},
		filter_case{"inactive", remove_inactive_monsters_from_list,
			[](monster_data *unit) { unit->flags |= _monster_is_inactive_flag; }}),
	[](const testing::TestParamInfo<filter_case> &info) { return std::string(info.param.name); });

TEST_F(Units, ClearingATargetDropsEveryTargetBitAndMarksItUnaimed)
{
	monster_data *unit = get_monster_data(used_units().front());
	// With every bit set beforehand, any bit the call clears shows up, and so does any bit it
	// clears by mistake.
	unit->flags = 0xFFFFFFFF;
	unit->extra_flags = 0xFFFF;
	unit->target_monster_index = 3;
	clear_monster_target(unit);
	// Leaves 0xDE7EFFE0: bits 0 to 4, 16, 23, 24 and 29 go and the others stay. In the second word
	// 0x8220 goes, which leaves 0x7DDF.
	EXPECT_EQ(unit->flags, 0xFFFFFFFFu & ~0x2181001Fu);
	EXPECT_EQ(unit->extra_flags, 0xFFFF & ~0x8220);
	EXPECT_EQ(unit->target_monster_index, NONE);
}

TEST_F(Units, TheWorldChecksumFollowsTheWorldButNotMemoryAddresses)
{
	const uint32_t start = compute_world_checksum();
	EXPECT_EQ(compute_world_checksum(), start);
	monster_data *unit = get_monster_data(used_units().front());
	unit->experience += 1;
	EXPECT_NE(compute_world_checksum(), start);
	// Undoing the change must bring the first value back, which shows that the checksum depends on
	// the present state alone and not on what happened before.
	unit->experience -= 1;
	EXPECT_EQ(compute_world_checksum(), start);
	int marker = 0;
	// A pointer differs from machine to machine even when the worlds agree, so it must stay out of
	// the checksum. A local variable's address serves as any non-null pointer.
	unit->ambient_action_data = &marker;
	EXPECT_EQ(compute_world_checksum(), start);
	unit->ambient_action_data = nullptr;
	// The beacon's saved landscape is the module's memory, not the record's:
	// the record, checksum and all, is the same on every machine.
	ASSERT_GT(get_model_animation_data_array()->count, 0);
	EXPECT_EQ(get_model_animation(0)->saved_shadow_maps_slot, 0u);
	get_model_animation(0)->frame_tick += 1;
	EXPECT_NE(compute_world_checksum(), start);
	get_model_animation(0)->frame_tick -= 1;
	EXPECT_EQ(compute_world_checksum(), start);
	// The clock and the synchronised generator are part of it.
	global_random();
	EXPECT_NE(compute_world_checksum(), start);
}

TEST_F(Units, LeavingTheMapEndsEveryUnitAndTheNextMapStartsEmpty)
{
	ASSERT_FALSE(used_units().empty());
	close_map();
	// Without the game's procedures, the markers make no units.
	install_marker_type_procedures(_marker_unit, nullptr, nullptr, nullptr);
	open_map();
	EXPECT_TRUE(used_units().empty());
	// Stricter than the line above: the array itself must be empty, not just hold slots that are
	// all free.
	EXPECT_EQ(get_monster_data_array()->count, 0);
}
}
