// Damage to units on the sample map (warriors of team 0 against archers of
// team 1): timed states, parrying, difficulty, the killer's experience, what
// a dead unit leaves, conversion to the attacker's side, what the others
// forget when a unit leaves play, and area damage that spares units.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "engine/data/game_data.h"
#include "engine/map/objects.h"
#include "engine/simulation/projectiles/damage.h"
#include "engine/simulation/units/monster_actions.h"
#include "engine/simulation/units/monster_damage.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/units/unit_definitions.h"
#include "engine/simulation/unit_game_fixture.h"
#include "expect_fatal.h"

namespace
{
// Runs the damage, death and unit action code against real units on a freshly opened map. The
// fixture sorts the units in play into friends (team 0) and enemies, and installs hooks that only
// append to the global lists here, so a test sees what the damage code asked for while the owner
// or target change itself does not happen. Most tests walk a table of cases: put a unit into a
// known state, strike it through hit or kill it, then read its action, vitality, flags or
// experience. Unit types are shared between units, so values written into them outlive the unit
// they were written through.
struct owner_change
{
	int16_t unit, player;
};
std::vector<owner_change> owner_changes;
std::vector<int16_t> flags_hit;
struct target_request
{
	int16_t unit, target;
	uint16_t options;
};
std::vector<target_request> target_requests;
// What the stubbed target search returns, NONE meaning that it finds nobody. The hook reads it at
// each call, so a test may change it after SetUp, but must do so before the kill that starts the
// search.
int16_t search_answer = int16_t(NONE);

class UnitDamage : public UnitGameTest
{
  protected:
	void SetUp() override
	{
		UnitGameTest::SetUp();
		open_map();
		// Slots are visited in ascending order, so index 0 of either list is the unit in the
		// lowest slot. Any team other than 0 counts as an enemy.
		for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
			if (const monster_data *unit = get_monster_data_if_used(i))
				(unit->team_index == 0 ? friends : enemies).push_back(i);
		owner_changes.clear();
		flags_hit.clear();
		target_requests.clear();
		search_answer = int16_t(NONE);
		monster_damage_hooks hooks = {};
		// Records the request only: a converted unit keeps its owner in these tests, and the third
		// argument is ignored.
		hooks.change_monster_owner = [](int16_t unit, int16_t player, bool) {
			owner_changes.push_back({unit, player});
		};
		// Returning true reports the request as accepted, yet the unit's target index stays as the
		// damage code left it. The test of forgotten targets relies on that.
		hooks.set_monster_target = [](int16_t unit, int16_t target, uint16_t options)
		{
			target_requests.push_back({unit, target, options});
			return true;
		};
		hooks.search_monster_targets = [](int16_t, int16_t) { return search_answer; };
		install_monster_damage_hooks(&hooks);
		// Records one entry for each flag object that damage reaches, which lets the area test
		// count the hits.
		damage_hooks flag_hooks = {
			[](const damage_definition_data *, damage_data *, int16_t flag) { flags_hit.push_back(flag); }};
		install_damage_hooks(&flag_hooks);
	}

	void TearDown() override
	{
		// The hooks go before the base fixture tears down the game, so that closing the map does
		// not call into the lists of this file.
		install_monster_damage_hooks(nullptr);
		install_damage_hooks(nullptr);
		UnitGameTest::TearDown();
	}

	// Vitality, radius and location live in the unit's object and not in its monster record. Look
	// the unit up with get_monster_data_if_used first when it may have died, because a death frees
	// its slot.
	static object_data *body(int16_t unit)
	{
		return get_object(get_monster_data(unit)->object_index);
	}

	// A blow of the type and amount from the aggressor (NONE: none).
	static void hit(int16_t unit, int16_t type, int16_t amount, uint16_t flags = 0, int16_t aggressor = int16_t(NONE),
		damage_data *out = nullptr)
	{
		// The definition carries only the type and flags. The strength of the blow is set directly
		// in the damage record, so no base or random part of the definition enters into it.
		damage_definition_data definition = {};
		definition.type = type;
		definition.flags = flags;
		damage_data damage;
		initialize_damage_data(&damage, &body(unit)->location.location);
		if (aggressor != NONE)
		{
			const monster_data *attacker = get_monster_data(aggressor);
			damage.aggressor_type = attacker->unit_definition_index;
			// The attacker is named by slot index and identifier together, since a slot can be
			// taken again by another unit.
			damage.aggressor_monster_index = aggressor;
			damage.aggressor_monster_identifier = attacker->identifier;
		}
		damage.amount = amount;
		damage_monster(&definition, &damage, unit);
		// damage_monster writes its result flags into the damage record, so the copy is taken
		// after the call.
		if (out) *out = damage;
	}

	// Writes a big-endian word into the unit type's unconverted value block.
	static void set_type_value(int16_t unit, int32_t offset, int16_t value)
	{
		// Offsets count from the start of the definition, while the block begins at 540. Writing
		// -20 at 588 puts 0xFF into raw_540[48] and 0xEC into raw_540[49]. The definition belongs
		// to the type, so all units of that type see the new value.
		monster_definition *definition = get_monster_definition(get_monster_data(unit)->monster_definition_index);
		definition->raw_540[offset - 540] = uint8_t(uint16_t(value) >> 8);
		definition->raw_540[offset - 540 + 1] = uint8_t(value);
	}

	std::vector<int16_t> friends, enemies;
};

TEST_F(UnitDamage, TimedStatesHoldAndDrainTheUnit)
{
	ASSERT_GE(friends.size(), 2u);
	// The hold time scales with the amount, 256 giving the full 30: an amount of 128 gives 30 *
	// 128 / 256 = 15.
	const struct
	{
		int16_t type, amount;
		int8_t action;
		int16_t timer; // NONE: not checked
	} cases[] = {
		{_damage_type_holds, 256, _monster_action_held, 30},
		{_damage_type_holds, 128, _monster_action_held, 15},
		{_damage_type_drains, 10, _monster_action_drain, int16_t(NONE)},
	};
	for (const auto &c : cases)
	{
		const int16_t unit = friends[0];
		// The cases share one unit, and a unit that is already held ignores a new hold, so each
		// case has to start from idle.
		set_monster_action(unit, _monster_action_idle, 0);
		int16_t vitality = body(unit)->vitality;
		damage_data damage;
		hit(unit, c.type, c.amount, 0, int16_t(NONE), &damage);
		EXPECT_EQ(get_monster_data(unit)->action, c.action) << "type " << c.type;
		if (c.timer != NONE)
		{
			EXPECT_EQ(get_monster_data(unit)->action_timer, c.timer) << "amount " << c.amount;
		}
		EXPECT_EQ(body(unit)->vitality, vitality) << "timed states take no vitality";
		EXPECT_TRUE(damage.flags & _damage_reported_flag);
	}
	// A held unit is not held again: its time runs on.
	const int16_t unit = friends[1];
	hit(unit, _damage_type_holds, 256);
	// 7 differs from the 30 that a fresh hold of 256 would set, so a restarted timer would show.
	get_monster_data(unit)->action_timer = 7;
	hit(unit, _damage_type_holds, 256);
	EXPECT_EQ(get_monster_data(unit)->action_timer, 7);
}

TEST_F(UnitDamage, ADrainRunsTheBodyDownOrBackUpAndADrainWithoutRecoveryKills)
{
	// The type's recovery share (1/256) and the drainer's reward, in its value block.
	const int32_t recovery_offset = 592, worth_offset = 588;
	const struct
	{
		const char *name;
		int16_t recovery;
		bool lasting; // marked lasting after the drain started
		bool dies;
	} cases[] = {
		{"no recovery: run down and killed", 0, false, true},
		{"recovers to half its maximum", 128, false, false},
		{"recovers to all of it", 256, false, false},
		{"a lasting drain does not recover", 128, true, false},
	};
	ASSERT_GE(friends.size(), std::size(cases));
	ASSERT_FALSE(enemies.empty());
	const int16_t drainer = enemies[0];
	size_t n = 0;
	for (const auto &c : cases)
	{
		// Each case takes a new unit, because the first case kills its own.
		const int16_t unit = friends[n++];
		set_type_value(unit, recovery_offset, c.recovery);
		// The worth is stored negative but counts by its size: the drainer goes from 10 to 30 when
		// the victim dies.
		set_type_value(unit, worth_offset, -20);
		get_monster_data(drainer)->experience = 10;
		const int32_t maximum = body(unit)->maximum_vitality;
		ASSERT_GE(maximum, 4) << c.name;
		// A quarter of the maximum leaves room to move both ways. With a maximum of 40 the body
		// starts at 10, and a share of 128 brings it back to 20.
		body(unit)->vitality = int16_t(maximum / 4);
		hit(unit, _damage_type_drains, 10, 0, drainer);
		ASSERT_EQ(get_monster_data(unit)->action, _monster_action_drain) << c.name;
		// A type without a recovery share gets the lasting flag as soon as the drain starts; the
		// other types do not.
		EXPECT_EQ((get_monster_data(unit)->flags & _monster_state_is_lasting_flag) != 0, c.recovery == 0) << c.name;
		// Setting the flag by hand on a type that could recover shows that the flag alone stops
		// the recovery.
		if (c.lasting) get_monster_data(unit)->flags |= _monster_state_is_lasting_flag;
		// Kept so that a new unit in the same slot is not mistaken for the drained one.
		const int16_t identifier = get_monster_data(unit)->identifier;
		// The share is in 256ths of the maximum: 128 gives half, 256 all of it, 0 nothing.
		const int32_t level = maximum * c.recovery / 256;
		int32_t previous = body(unit)->vitality, ticks = 0;
		// The limit of 400 ends the loop if the drain never does, and the check after the loop
		// then fails.
		for (; ticks < 400; ++ticks)
		{
			const monster_data *drained = get_monster_data_if_used(unit);
			if (!drained || drained->identifier != identifier || drained->action != _monster_action_drain) break;
			update_monster_actions(unit);
			// The update itself can kill the unit, after which its body must not be read. Leaving
			// here skips the increment, so the fatal update is not counted in ticks.
			if (!get_monster_data_if_used(unit)) break;
			const int32_t vitality = body(unit)->vitality;
			// A body being run down must lose vitality at every tick until it stands at -1, where
			// it may wait for the drain to end. A recovering body likewise rises until it stands
			// at its level.
			if (c.recovery == 0)
				EXPECT_TRUE(vitality < previous || vitality == -1) << c.name << " tick " << ticks;
			else if (c.lasting)
				EXPECT_EQ(vitality, previous) << c.name << " tick " << ticks;
			else
				EXPECT_TRUE(vitality > previous || vitality == level) << c.name << " tick " << ticks;
			previous = vitality;
		}
		EXPECT_LT(ticks, 400) << c.name << ": the drain never ended";
		// However fast the body drains or recovers, the drain lasts its 75 ticks.
		EXPECT_GE(ticks, 75) << c.name;
		const monster_data *after = get_monster_data_if_used(unit);
		const bool gone = !after || after->identifier != identifier;
		EXPECT_EQ(gone, c.dies) << c.name;
		if (c.dies)
		{
			EXPECT_EQ(get_monster_data(drainer)->experience, 30) << "the drainer earns the victim's worth";
			continue;
		}
		EXPECT_NE(after->action, _monster_action_drain) << c.name;
		// The lasting drain neither took nor gave back anything, so its body still has the quarter
		// it started with.
		EXPECT_EQ(body(unit)->vitality, c.lasting ? maximum / 4 : level) << c.name;
		EXPECT_EQ(get_monster_data(drainer)->experience, 10) << c.name;
		// The values belong to the shared type and are put back to 0. The fatal case leaves
		// through continue before this, but the next case overwrites both values.
		set_type_value(unit, recovery_offset, 0);
		set_type_value(unit, worth_offset, 0);
	}
}

TEST_F(UnitDamage, BracingParriesOrHalvesABlowFromItsTarget)
{
	ASSERT_FALSE(friends.empty());
	ASSERT_GE(enemies.size(), 2u);
	const int16_t unit = friends[0], target = enemies[0], other = enemies[1];
	// A bracing unit turns aside only blows from its own target. The same blow of 40 costs nothing
	// when parried, 20 when the definition asks for halving, and the full 40 when it comes from
	// someone else.
	const struct
	{
		const char *name;
		int16_t aggressor;
		uint16_t flags;
		int32_t loss;
	} cases[] = {
		{"parried", target, 0, 0},
		{"halved", target, _damage_halved_while_bracing_flag, 20},
		{"not its target", other, 0, 40},
	};
	for (const auto &c : cases)
	{
		set_monster_action(unit, _monster_action_brace, 30);
		monster_data *monster = get_monster_data(unit);
		// The target index counts only together with these flags, so all three are set by hand to
		// make the enemy the braced unit's target.
		monster->flags |= _monster_has_valid_target_index_flag | _monster_has_target_flag;
		monster->target_monster_index = target;
		// With vitality at 100 the loss can be read off directly, whatever maximum the type has.
		body(unit)->vitality = body(unit)->maximum_vitality = 100;
		damage_data damage;
		hit(unit, 0, 40, c.flags, c.aggressor, &damage);
		EXPECT_EQ(100 - body(unit)->vitality, c.loss) << c.name;
		if (c.aggressor == target)
		{
			EXPECT_TRUE(damage.flags & _damage_reported_flag) << c.name;
		}
	}
}

TEST_F(UnitDamage, TheBodysModifiersGiveImmunitiesAndVulnerabilitiesByType)
{
	ASSERT_FALSE(friends.empty());
	const int16_t unit = friends[0];
	// This points into the object definition, which other bodies share, so the last line of the
	// test puts every modifier back to one.
	int16_t *modifiers = get_object_definition(body(unit)->definition)->damage_modifiers;
	// The loss is 40 * modifier / 256, so 128 gives 20, 384 gives 60 and 512 gives 80. Type 0
	// reads slot 2 and type 1 slot 4, while type 4 reads slot 1 for a missile and slot 0
	// otherwise. With a threshold of 0 even an immune body flinches, though it loses nothing.
	const struct
	{
		const char *name;
		int16_t type;
		uint16_t flags;
		int16_t slot, modifier; // the modifier the type reads
		uint16_t flinch_threshold;
		int32_t loss;
		bool flinches;
	} cases[] = {
		{"plain", 0, 0, 2, 256, 0, 40, true},
		{"immune", 0, 0, 2, 0, 0, 0, true},
		{"vulnerable", 0, 0, 2, 512, 0, 80, true},
		{"second type", 1, 0, 4, 0, 0, 0, true},
		{"other type, second modifier", 4, _damage_is_missile_flag, 1, 128, 0, 20, true},
		{"other type, first modifier", 4, 0, 0, 384, 0, 60, true},
		{"below the flinch threshold", 0, 0, 2, 256, 0xFFFF, 40, false},
		{"causes no flinch", 0, _damage_causes_no_flinch_flag, 2, 256, 0, 40, false},
	};
	for (const auto &c : cases)
	{
		// All other slots stand at one, so reading the wrong slot would give a loss of 40 and fail
		// the cases that change a modifier.
		std::fill(modifiers, modifiers + NUMBER_OF_DAMAGE_MODIFIERS, int16_t(OBJECT_FACTOR_ONE));
		modifiers[c.slot] = c.modifier;
		// The threshold is a 16-bit word. 0xFFFF becomes -1 in the cast, but the bytes stored are
		// still FF FF, far above a blow of 40.
		set_type_value(unit, 580, int16_t(c.flinch_threshold));
		// Without this a flinch left from the case before would pass for a new one.
		set_monster_action(unit, _monster_action_idle, 0);
		body(unit)->vitality = body(unit)->maximum_vitality = 100;
		hit(unit, c.type, 40, c.flags);
		EXPECT_EQ(100 - body(unit)->vitality, c.loss) << c.name;
		EXPECT_EQ(get_monster_data(unit)->action == _monster_action_flinch, c.flinches) << c.name;
	}
	std::fill(modifiers, modifiers + NUMBER_OF_DAMAGE_MODIFIERS, int16_t(OBJECT_FACTOR_ONE));
}

TEST_F(UnitDamage, DifficultyEasesTheBlowsOfControlledUnits)
{
	ASSERT_FALSE(friends.empty());
	const int16_t unit = friends[0];
	const monster_data *monster = get_monster_data(unit);
	// Preconditions of the easing: the unit has an owner, is under control, and its player's entry
	// value is 0. If the sample map changed, these would fail before the losses below could
	// mislead.
	ASSERT_NE(monster->owner_player_index, NONE);
	ASSERT_FALSE(monster->flags & _monster_is_uncontrollable_flag);
	ASSERT_EQ(get_player_data(monster->owner_player_index)->entry_value, 0);
	// Difficulty 0 lets half of the 40 through, 1 three quarters and 2 all of it. With the option
	// off, even difficulty 0 takes the full 40.
	const struct
	{
		uint32_t options;
		int16_t difficulty;
		int32_t loss;
	} cases[] = {
		{_game_option_difficulty_scales_damage_flag, 0, 20},
		{_game_option_difficulty_scales_damage_flag, 1, 30},
		{_game_option_difficulty_scales_damage_flag, 2, 40},
		{0, 0, 40},
	};
	game_data *game = get_game_data();
	for (const auto &c : cases)
	{
		game->option_flags = c.options;
		game->difficulty_level = c.difficulty;
		body(unit)->vitality = body(unit)->maximum_vitality = 100;
		hit(unit, 0, 40);
		EXPECT_EQ(100 - body(unit)->vitality, c.loss) << "difficulty " << c.difficulty << ", options " << c.options;
	}
}

TEST_F(UnitDamage, AKillerGainsTheVictimsWorthUpTo127)
{
	// 120 + 20 would be 140 and stops at 127, the most an int8_t holds. A negative worth counts by
	// its size, so 5 and -30 give 35.
	const struct
	{
		int8_t experience;
		int16_t worth;
		int8_t expected;
	} cases[] = {{120, 20, 127}, {100, 20, 120}, {5, -30, 35}};
	ASSERT_GE(enemies.size(), std::size(cases));
	ASSERT_FALSE(friends.empty());
	const int16_t killer = friends[0];
	size_t n = 0;
	for (const auto &c : cases)
	{
		const int16_t victim = enemies[n++];
		set_type_value(victim, 588, c.worth);
		monster_data *aggressor = get_monster_data(killer);
		aggressor->experience = c.experience;
		// Cleared so that the changed flag seen afterwards can only come from this kill.
		aggressor->display_dirty_flags = 0;
		// One point of vitality makes the blow of 50 fatal for any type.
		body(victim)->vitality = 1;
		hit(victim, 0, 50, 0, killer);
		EXPECT_EQ(get_monster_data_if_used(victim), nullptr) << "the victim's slot is freed";
		EXPECT_EQ(get_monster_data(killer)->experience, c.expected) << "worth " << c.worth;
		EXPECT_TRUE(get_monster_data(killer)->display_dirty_flags & _monster_experience_changed_flag);
	}

	// A unit of the killer's own team is worth nothing.
	ASSERT_GE(friends.size(), 2u);
	const int16_t comrade = friends[1];
	// The comrade has a real worth of 20, so an unchanged experience of 10 comes from the team
	// rule and not from a worthless victim.
	set_type_value(comrade, 588, 20);
	get_monster_data(killer)->experience = 10;
	body(comrade)->vitality = 1;
	hit(comrade, 0, 50, 0, killer);
	EXPECT_EQ(get_monster_data_if_used(comrade), nullptr);
	EXPECT_EQ(get_monster_data(killer)->experience, 10);
}

TEST_F(UnitDamage, ADeadUnitReleasesItsAmmunitionAtTheDeathPoint)
{
	int16_t stone = load_projectile_definition(subgroup_tag_from_name(SAMPLE_PROJECTILE_NAME));
	ASSERT_NE(stone, NONE);
	// A victim that carries three rounds drops all three, unless its type keeps ammunition for
	// bursts only; then it drops none.
	const struct
	{
		uint32_t type_flags;
		int32_t released;
	} cases[] = {{0, 3}, {_monster_definition_ammunition_only_in_bursts_flag, 0}};
	ASSERT_GE(enemies.size(), std::size(cases));
	size_t n = 0;
	for (const auto &c : cases)
	{
		// The stones in flight, by slot.
		auto stones = [&]()
		{
			std::vector<int16_t> found;
			data_array *array = get_projectile_data_array();
			for (int16_t i = 0; i < array->count; ++i)
				if (const projectile_data *p = get_projectile_if_used(i); p && p->definition_index == stone)
					found.push_back(i);
			return found;
		};
		const int16_t victim = enemies[n++];
		monster_definition *type = get_monster_definition(get_monster_data(victim)->monster_definition_index);
		type->projectile_index = stone;
		// The type is shared with the victims still to come, so its flags are saved here and
		// restored right after the kill.
		const uint32_t saved_flags = type->flags;
		type->flags = (type->flags & ~_monster_definition_ammunition_only_in_bursts_flag) | c.type_flags;
		get_monster_data(victim)->ammunition_count = 3;
		// Position and radius are copied now, because the body cannot be asked once the unit is
		// dead.
		const world_point3d where = body(victim)->location.location;
		const int32_t radius = body(victim)->radius;
		const std::vector<int16_t> before = stones();

		damage_definition_data definition = {};
		damage_data damage;
		initialize_damage_data(&damage, &where);
		damage.amount = 100;
		kill_monster(victim, &definition, &damage, _monster_death_ordinary);
		type->flags = saved_flags;
		EXPECT_EQ(get_monster_data_if_used(victim), nullptr);
		const std::vector<int16_t> after = stones();
		EXPECT_EQ(after.size() - before.size(), size_t(c.released)) << "type flags " << c.type_flags;
		for (int16_t i : after)
		{
			// Stones that were already in flight lie elsewhere, so only slots that are new since
			// the kill are measured.
			if (std::find(before.begin(), before.end(), i) != before.end()) continue;
			const world_point3d &at = get_object(get_projectile(i)->object_index)->location.location;
			// A stone may start anywhere within the body's radius of the death point on each axis,
			// with 64 units to spare.
			EXPECT_LE(std::abs(at.x - where.x), radius + 64);
			EXPECT_LE(std::abs(at.y - where.y), radius + 64);
		}
	}
}

TEST_F(UnitDamage, AConvertedUnitTakesAFreshIdentifierAndTheOthersForgetIt)
{
	ASSERT_GE(friends.size(), 2u);
	ASSERT_FALSE(enemies.empty());
	const int16_t unit = friends[0], watcher = friends[1], converter = enemies[0];
	// The new owner is the one in the converter's unit definition. The two assertions below make
	// sure that it exists and differs from the present owner, otherwise the conversion would prove
	// nothing.
	const int16_t new_owner =
		get_unit_definition(get_monster_data(converter)->unit_definition_index)->owner_player_index;
	ASSERT_NE(new_owner, NONE);
	ASSERT_NE(new_owner, get_monster_data(unit)->owner_player_index);
	monster_data *looking = get_monster_data(watcher);
	// The watcher is given the unit as its target, so that the conversion has something to make it
	// forget.
	looking->flags |= _monster_has_valid_target_index_flag | _monster_has_target_flag;
	looking->target_monster_index = unit;
	const int16_t old_identifier = get_monster_data(unit)->identifier;

	damage_data damage;
	// The amount is 0: a blow of this type converts by its type alone and needs no strength.
	hit(unit, 11, 0, 0, converter, &damage);
	EXPECT_NE(get_monster_data(unit)->identifier, old_identifier);
	int16_t found = 0;
	EXPECT_EQ(translate_monster_identifiers_to_indices(&old_identifier, &found, 1), 0)
		<< "a command naming the old identifier no longer reaches the unit";
	ASSERT_EQ(owner_changes.size(), 1u);
	EXPECT_EQ(owner_changes[0].unit, unit);
	EXPECT_EQ(owner_changes[0].player, new_owner);
	// A conversion leaves the reported flag clear, unlike the holds and drains above.
	EXPECT_FALSE(damage.flags & _damage_reported_flag);
	EXPECT_EQ(get_monster_data(watcher)->target_monster_index, NONE);
	EXPECT_FALSE(get_monster_data(watcher)->flags & _monster_has_valid_target_index_flag);
}

TEST_F(UnitDamage, UnitsForgetAUnitThatLeavesPlay)
{
	ASSERT_GE(friends.size(), 2u);
	ASSERT_GE(enemies.size(), 3u);
	const struct
	{
		const char *name;
		int16_t next_target; // index into enemies, NONE for none
	} cases[] = {{"no other target", int16_t(NONE)}, {"another target", 2}};
	size_t n = 0;
	for (const auto &c : cases)
	{
		// The cases use up enemies 0 and 1, so enemy 2 is still in play to serve as the next
		// target.
		const int16_t unit = friends[n], gone = enemies[n];
		++n;
		target_requests.clear();
		search_answer = c.next_target == NONE ? int16_t(NONE) : enemies[size_t(c.next_target)];
		set_monster_action(unit, _monster_action_pursue, 0);
		monster_data *monster = get_monster_data(unit);
		// Every flag that ties the unit to its target is set, so the check after the kill shows
		// that each one is cleared.
		monster->flags |= _monster_has_valid_target_index_flag | _monster_has_target_flag |
			_monster_avoids_target_flag | _monster_has_ordered_target_flag;
		monster->target_monster_index = gone;
		monster->last_aggressor_index = gone;
		monster->waypoint_count = 2;

		// A removal has no blow behind it, so both the definition and the damage are null.
		kill_monster(gone, nullptr, nullptr, _monster_death_removed);
		monster = get_monster_data(unit);
		// NONE is expected even when another target is found, because the hook records the request
		// without setting the target.
		EXPECT_EQ(monster->target_monster_index, NONE) << c.name;
		EXPECT_EQ(monster->last_aggressor_index, NONE) << c.name;
		EXPECT_FALSE(monster->flags &
			(_monster_has_valid_target_index_flag | _monster_has_target_flag | _monster_avoids_target_flag |
				_monster_has_ordered_target_flag))
			<< c.name;
		EXPECT_TRUE(monster->flags & _monster_target_unaimed_flag) << c.name;
		// With nobody else to fight, the unit drops its waypoints and falls idle. Otherwise
		// exactly one request with no options goes out for the unit that the search named.
		if (c.next_target == NONE)
		{
			EXPECT_EQ(monster->action, _monster_action_idle) << c.name;
			EXPECT_EQ(monster->waypoint_count, 0) << c.name;
			EXPECT_TRUE(target_requests.empty()) << c.name;
		}
		else
		{
			ASSERT_EQ(target_requests.size(), 1u) << c.name;
			EXPECT_EQ(target_requests[0].unit, unit);
			EXPECT_EQ(target_requests[0].target, search_answer);
			EXPECT_EQ(target_requests[0].options, 0);
		}
	}
}

TEST_F(UnitDamage, ATeamsUnitsAreRemovedWithIt)
{
	ASSERT_FALSE(friends.empty());
	ASSERT_FALSE(enemies.empty());
	kill_monsters_of_team(1);
	for (int16_t unit : enemies) EXPECT_EQ(get_monster_data_if_used(unit), nullptr);
	for (int16_t unit : friends) EXPECT_NE(get_monster_data_if_used(unit), nullptr);
}

TEST_F(UnitDamage, AreaDamageSparesUnitsOrTheAggressorAsAsked)
{
	ASSERT_GE(friends.size(), 1u);
	const int16_t unit = friends[0];
	const world_point3d centre = body(unit)->location.location;
	new_object_data request = {};
	request.definition = body(unit)->definition;
	// The object belongs to the game and not to a unit, so damage to it arrives through the flag
	// hook.
	request.owner = _object_is_game_flag;
	request.owner_index = 4;
	request.scale = OBJECT_FACTOR_ONE;
	// 100 units from the centre is well inside the radius of 1000 used below, so every case
	// reaches both the flag and the unit.
	request.location.location = {centre.x + 100, centre.y, centre.z};
	request.collection = body(unit)->collection;
	const int16_t flag_object = new_object(&request);
	ASSERT_NE(flag_object, NONE);

	const struct
	{
		const char *name;
		uint16_t flags;
		bool aggressor_is_unit;
		bool unit_hurt;
	} cases[] = {
		{"everything", 0, false, true},
		{"units spared", _damage_spares_units_flag, false, false},
		{"aggressor spared", _damage_spares_aggressor_flag, true, false},
		{"another aggressor", _damage_spares_aggressor_flag, false, true},
	};
	for (const auto &c : cases)
	{
		flags_hit.clear();
		body(unit)->vitality = body(unit)->maximum_vitality = 100;
		damage_definition_data definition = {};
		definition.flags = uint16_t(_damage_is_area_at_once_flag | c.flags);
		definition.damage_base = 30;
		definition.radius_lower_bound = 1000;
		damage_data damage;
		initialize_damage_data(&damage, &centre);
		// In the other cases no aggressor is named, so the flag that spares the aggressor finds
		// nobody to spare and the unit is hurt.
		if (c.aggressor_is_unit)
		{
			damage.aggressor_monster_index = unit;
			damage.aggressor_monster_identifier = get_monster_data(unit)->identifier;
		}
		cause_area_damage(int16_t(NONE), &definition, &damage);
		EXPECT_EQ(body(unit)->vitality < 100, c.unit_hurt) << c.name;
		EXPECT_EQ(flags_hit.size(), 1u) << c.name << ": the flag is always hurt";
		// The blow may have changed the unit's action; the next case starts from idle again.
		set_monster_action(unit, _monster_action_idle, 0);
	}
}

// Each N makes a function with its own address, so the nine registrations below are nine different
// procedures.
template <int N> void died_procedure(int16_t, bool)
{
}

// Eight procedures fit; the ninth must halt with the message instead of writing past the table.
TEST(MonsterDiedProcedures, ANinthRegistrationHalts)
{
	EXPECT_FATAL(
		{
			register_monster_died_procedure(died_procedure<0>);
			register_monster_died_procedure(died_procedure<1>);
			register_monster_died_procedure(died_procedure<2>);
			register_monster_died_procedure(died_procedure<3>);
			register_monster_died_procedure(died_procedure<4>);
			register_monster_died_procedure(died_procedure<5>);
			register_monster_died_procedure(died_procedure<6>);
			register_monster_died_procedure(died_procedure<7>);
			register_monster_died_procedure(died_procedure<8>);
		},
		"tried to register more than #8 monster_died procedures\\.");
}
} // namespace
