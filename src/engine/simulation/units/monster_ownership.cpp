/*
 * Handles what units hold and who holds them: picking up and using objects, changing a unit's
 * owner, bringing units in and out through their map markers, and hiding them. Picking up runs in
 * two steps, first a test that answers with bits describing how the object would be taken, then
 * the action, which repeats the test and follows those bits. Markers and pick-up orders store an
 * index with an identifier, and both are compared before use, since a slot can be reused. Sounds,
 * departures and finished map actions are reported through a table of hooks, where a null entry is
 * skipped.
 */
#include "engine/simulation/units/monster_ownership.h"

#include <algorithm>

#include "engine/data/world.h"
#include "engine/graphics/collection_references.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/objects.h"
#include "engine/services/simulation_services.h"
#include "engine/simulation/units/artifacts.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/units/monster_attacks.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/players/players.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "engine/simulation/units/unit_definitions.h"
#include "platform/hook_tables.h"

namespace
{
enum
{
	PLAYER_HAS_COLORS_FLAG = 0x1,
	SHORT_EFFECT_TICKS = 30,
	LONG_EFFECT_TICKS = 60,
	ARRIVAL_DELAY_RANGE = 60,
	DEPARTURE_PHASE_RANGE = 30,
	PLAIN_COPY_TICKS_BASE = 30,
	PLAIN_COPY_TICKS_RANGE = 30,
	// A round of ammunition lying in this state is not taken.
	UNTAKEN_OBJECT_STATE = 1,
	// The low three bits of an object's permutation hold its state; the bits above them select its
	// shading table.
	OBJECT_STATE_MASK = 0x7
};

struct monster_ownership_globals
{
	monster_ownership_hooks hooks;
};
monster_ownership_globals ownership;

// Scales a 16-bit random value to 0 up to range - 1: with a range of 60, a value of 32768 gives
// 30. A range below 1 gives 0 and draws nothing from the shared random sequence.
int16_t random_below(int32_t range)
{
	return range < 1 ? int16_t(0) : int16_t((range * int32_t(global_random())) >> 16);
}

const monster_definition *definition_of(const monster_data *monster)
{
	return get_monster_definition(monster->monster_definition_index);
}

tag monster_tag_of(const monster_data *monster)
{
	return get_definition_subgroup_tag(get_monster_definition_group(), monster->monster_definition_index);
}

// What owner_index means depends on the object's owner kind: for a live projectile it is a
// projectile slot that leads to the definition, for a dormant one it is the definition index
// itself. Any other object has no projectile definition.
int16_t projectile_definition_of_object(const object_data *object)
{
	if (object->owner == _object_is_projectile)
	{
		const projectile_data *projectile = get_projectile_if_used(object->owner_index);
		return projectile ? projectile->definition_index : int16_t(NONE);
	}
	if (object->owner == _object_is_dormant_projectile) return object->owner_index;
	return int16_t(NONE);
}

// An artifact without a restricting tag fits every unit; otherwise the unit's own tag must match.
bool artifact_fits(int16_t artifact_index, const monster_data *monster)
{
	if (artifact_index == NONE) return false;
	tag restricted = get_artifact_definition(artifact_index)->restricted_monster_tag;
	return restricted == tag(NONE) || restricted == monster_tag_of(monster);
}

// Whether the object is in its cell's list (a unit that started off the map
// has its body out of the lists).
bool object_is_linked(int16_t object_index)
{
	const object_data *object = get_object(object_index);
	const mesh_cell *cell =
		get_mesh_cell(object->location.location.x >> MESH_CELL_SHIFT, object->location.location.y >> MESH_CELL_SHIFT);
	for (int16_t link = cell->object_list_head; link != NONE; link = get_object(link)->next_object)
		if (link == object_index) return true;
	return false;
}

void queue_sound(int16_t sound_index)
{
	if (ownership.hooks.queue_game_sound) ownership.hooks.queue_game_sound(sound_index);
}

// The request names the unit as owner and its body as source, but takes the marker's location, so
// the group starts at the marker even if the body is elsewhere.
void fire_group_at_marker(int16_t group_index, const marker_data *marker, int16_t monster_index)
{
	if (group_index == NONE) return;
	const monster_data *monster = get_monster_data(monster_index);
	projectile_group_request request;
	initialize_projectile_group_request(&request, group_index);
	request.source_object_index = request.place_object_index = monster->object_index;
	request.owner_unit_index = monster_index;
	request.location = marker->location;
	new_projectile_group(&request);
}

// A copy of the unit's body made a timed effect owned by the unit; false when
// there is none (a copy that can't become an effect is deleted).
bool start_copy_effect(int16_t monster_index, int16_t mode, int16_t delay, int16_t ticks)
{
	int16_t copy = copy_object(get_monster_data(monster_index)->object_index);
	if (copy == NONE) return false;
	int16_t effect = new_object_effect_projectile(mode, copy, delay, ticks);
	if (effect == NONE)
	{
		delete_object(copy);
		return false;
	}
	get_projectile(effect)->owner_unit_index = monster_index;
	return true;
}

// For a unit marker, object_index is a unit index. The identifier shows whether the slot still
// holds the marker's own unit; if another unit has taken it over, the answer is null.
monster_data *marker_unit(const marker_data *marker)
{
	if (marker->object_index == NONE) return nullptr;
	monster_data *monster = get_monster_data_if_used(marker->object_index);
	return monster && monster->identifier == marker->object_identifier ? monster : nullptr;
}

void describe_monster_ownership_hooks(hook_entry_visitor visitor, void *context)
{
	const char *table = "monster_ownership_hooks";
	DESCRIBE_HOOK_ENTRY(visitor, context, table, ownership.hooks, queue_game_sound);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, ownership.hooks, monster_died);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, ownership.hooks, map_action_succeeded);
}

// Nothing reads the value: initializing it registers the table for description when the program
// starts.
[[maybe_unused]] const bool monster_ownership_hooks_described = register_hook_table(describe_monster_ownership_hooks);
} // namespace

void install_monster_ownership_hooks(const monster_ownership_hooks *hooks)
{
	// The table is copied, so the caller's structure need not live on. Null empties every entry.
	ownership.hooks = hooks ? *hooks : monster_ownership_hooks{};
}

const monster_ownership_hooks *get_monster_ownership_hooks(void)
{
	return &ownership.hooks;
}

int16_t get_monster_definition_carry_class(int16_t monster_definition_index)
{
	return get_monster_definition(monster_definition_index)->item_kind;
}

int16_t get_monster_definition_maximum_ammunition(int16_t monster_definition_index)
{
	// The same field limits ammunition in monster_can_pick_up_object.
	return get_monster_definition(monster_definition_index)->value_410;
}

// Answers 0 when the unit may not take the object, otherwise the allowed bit with bits that tell
// monster_pick_up_object how. The identifier must match, and invisible objects, which include
// those already carried, are refused.
uint16_t monster_can_pick_up_object(int16_t monster_index, int16_t object_index, int16_t object_identifier)
{
	const monster_data *monster = get_monster_data(monster_index);
	const object_data *object = object_index == NONE ? nullptr : get_object_if_used(object_index);
	if (!object || object->identifier != object_identifier || (object->flags & _object_invisible_flag)) return 0;
	// Such objects are open to any unit, so neither ammunition nor free hands are looked at.
	if (object->flags & _object_picked_up_at_once_flag) return _pick_up_allowed_bit | _pick_up_game_flag_bit;
	const monster_definition *definition = definition_of(monster);
	int16_t projectile_index = projectile_definition_of_object(object);
	uint16_t round_bits = 0;
	// The first round tests the projectile the object is now, the second the one it turns into on
	// expiry, marked by its own bit. Stopping at NONE also keeps an object without a projectile
	// from matching a unit that has no ammunition type.
	for (int16_t round = 0; round < 2 && projectile_index != NONE; ++round)
	{
		const projectile_definition *projectile = get_projectile_definition(projectile_index);
		// Ammunition comes before carrying and doesn't need free hands. A unit with 4 of at most 5
		// rounds takes one more; with 5 it goes on to the carrying test.
		if (projectile_index == definition->projectile_index &&
			(object->permutation & OBJECT_STATE_MASK) != UNTAKEN_OBJECT_STATE &&
			monster->ammunition_count < definition->value_410)
			return uint16_t(_pick_up_allowed_bit | _pick_up_ammunition_bit | round_bits);
		if (monster->carried_object_index == NONE)
		{
			// An object can be carried for its class or for its artifact. An item kind of NONE is
			// ruled out first, so that it can't match a projectile class of NONE.
			bool carried = definition->item_kind != NONE && definition->item_kind == projectile->class_;
			if (carried || artifact_fits(projectile->artifact_index, monster))
				return uint16_t(_pick_up_allowed_bit | round_bits);
		}
		projectile_index = projectile->expiry_projectile_index;
		round_bits = _pick_up_expiry_form_bit;
	}
	return 0;
}

uint16_t monster_pick_up_object(int16_t monster_index, int16_t object_index)
{
	object_data *object = get_object_if_used(object_index);
	if (!object) return 0;
	uint16_t flags = monster_can_pick_up_object(monster_index, object_index, object->identifier);
	if (!flags) return 0;
	monster_data *monster = get_monster_data(monster_index);
	// The code below reads owner_index as a definition index, which holds only for a dormant
	// projectile, so a live one is made dormant first.
	if (object->owner == _object_is_projectile) make_projectile_dormant(object->owner_index);
	// The object was accepted for its expiry form, so it becomes that form before its artifact is
	// looked up.
	if ((flags & _pick_up_expiry_form_bit) && object->owner == _object_is_dormant_projectile)
		object->owner_index = get_projectile_definition(object->owner_index)->expiry_projectile_index;
	if (flags & _pick_up_ammunition_bit)
	{
		monster->ammunition_count = int8_t(monster->ammunition_count + 1);
		monster->display_dirty_flags |= _monster_ammunition_changed_flag;
		// A round only raises the count. Its object is used up here, and what the unit carries
		// stays as it was.
		delete_object(object_index);
		return flags;
	}
	monster->carried_object_index = object_index;
	monster->display_dirty_flags |= _monster_carried_object_changed_flag;
	// Reset first, so that an object without an artifact doesn't leave an earlier artifact's index
	// behind.
	monster->artifact_index = int16_t(NONE);
	if (object->owner == _object_is_dormant_projectile)
	{
		monster->artifact_index = get_projectile_definition(object->owner_index)->artifact_index;
		// The number of uses is rolled once, while it is still NONE, and stays with the object:
		// later owners get what is left. A base of 3 and a range of 4 give 3 to 6 uses.
		if (monster->artifact_index != NONE && object->artifact_count == NONE)
		{
			const artifact_definition *artifact = get_artifact_definition(monster->artifact_index);
			object->artifact_count = int8_t(artifact->uses_base + random_below(artifact->uses_range));
		}
	}
	// A carried object stays in existence but is invisible, which also makes
	// monster_can_pick_up_object refuse it to others. The selection is dropped because it can no
	// longer be seen.
	object->flags = (object->flags | _object_invisible_flag) & ~uint32_t(_object_selected_flag);
	return flags;
}

// Hands a unit to another player who takes part and has a team. The new owner must have a unit
// definition for the same kind of monster, and the first one found is used; without one the unit
// stays with its owner. With `quiet` no sound is queued.
void change_monster_owner(int16_t monster_index, int16_t player_index, bool quiet)
{
	monster_data *monster = get_monster_data(monster_index);
	if (player_index == NONE || player_index == monster->owner_player_index) return;
	if (player_index < 0 || player_index >= get_player_count()) return;
	const player_data *player = get_player_data(player_index);
	if ((player->flags & _player_takes_no_part_flag) || player->team_index < 0) return;

	int32_t new_unit_index = NONE;
	definition_group *group = get_unit_definition_group();
	for (int32_t i = 0; i < get_unit_definition_count() && new_unit_index == NONE; ++i)
	{
		// Definitions that aren't loaded come back null and are passed over.
		const auto *unit = static_cast<const unit_definition *>(get_definition_if_loaded(group, i));
		if (unit && unit->owner_player_index == player_index &&
			unit->monster_definition_index == monster->monster_definition_index)
			new_unit_index = i;
	}
	if (new_unit_index == NONE || new_unit_index == monster->unit_definition_index) return;

	int16_t local_player = get_local_player_index();
	int16_t sound = int16_t(NONE);
	// Chosen while the record still names the old owner. Players who neither lose nor gain the
	// unit hear nothing.
	if (monster->owner_player_index == local_player)
		sound = _game_sound_unit_lost;
	else if (player_index == local_player)
		sound = _game_sound_unit_gained;

	object_data *body = get_object_if_used(monster->object_index);
	if ((player->flags & PLAYER_HAS_COLORS_FLAG) && body)
	{
		int16_t old_reference = get_unit_definition(monster->unit_definition_index)->collection_reference_index;
		int16_t new_reference = get_unit_definition(new_unit_index)->collection_reference_index;
		// Colours are carried over by position: the old reference tells which position the body's
		// shading table has, and the new reference gives the table at that position. If it gives 6
		// and the state bits are 2, the permutation becomes 6 * 8 + 2 = 50. A position out of
		// range leaves the colours alone. This must run before the unit definition changes below,
		// since it reads the old one.
		int16_t position = get_collection_reference_permutation(old_reference, int16_t(body->permutation >> 3));
		const collection_reference_definition *colors = get_collection_reference_definition(new_reference);
		int16_t count = std::min<int16_t>(colors->permutation_count, MAXIMUM_COLLECTION_REFERENCE_PERMUTATIONS);
		if (position >= 0 && position < count)
			body->permutation = uint8_t((colors->shading_table_indexes[position] << 3) | (body->permutation & 7));
	}
	// Definition, owner and team change together, because the definition itself names an owner and
	// the team comes from that player.
	monster->unit_definition_index = int16_t(new_unit_index);
	monster->owner_player_index = int8_t(player_index);
	monster->team_index = int8_t(player->team_index);
	if (!quiet && sound != NONE) queue_sound(sound);
}

// Brings a marker's unit into play and answers its index. The unit is made if the marker never had
// one, or woken if it is still the marker's own. NONE means there is no such marker, no unit could
// be made, or the marker's unit is gone.
int16_t activate_monster_marker(int16_t marker_identifier, int16_t arrival_effect)
{
	marker_data *marker = find_marker(_marker_unit, marker_identifier);
	if (!marker) return int16_t(NONE);
	marker->flags &= ~uint32_t(_unit_marker_hidden_flag);
	int16_t monster_index = int16_t(NONE);
	if (marker->object_index == NONE)
		monster_index = new_monster_from_marker(marker);
	else if (monster_data *monster = marker_unit(marker))
	{
		monster_index = marker->object_index;
		monster->flags &= ~uint32_t(_monster_is_inactive_flag);
		// A unit that started off the map has no entry in a cell list yet. One that left through
		// deactivate_monster_marker was not taken out of the lists here, and adding it again would
		// link it twice.
		if (!object_is_linked(monster->object_index)) add_object_to_mesh(monster->object_index);
		get_object(monster->object_index)->flags &= ~uint32_t(_object_invisible_flag);
	}
	// Without an effect, or at a marker off the map, the unit is simply there.
	if (monster_index == NONE || arrival_effect == NONE || (marker->flags & _unit_marker_off_map_flag))
		return monster_index;

	bool started = false;
	switch (arrival_effect)
	{
	case _arrival_projectile_group:
	{
		int16_t group = definition_of(get_monster_data(monster_index))->projectile_group_indices[_monster_group_484];
		fire_group_at_marker(group, marker, monster_index);
		// A unit kind without this projectile group has nothing to show, so the unit must not be
		// held back for it.
		started = group != NONE;
		break;
	}
	case _arrival_materialize_short:
	case _arrival_materialize_long:
	{
		int16_t delay = random_below(ARRIVAL_DELAY_RANGE);
		// The copy is made while the body is still as it was; hiding the body comes only
		// afterwards.
		started = start_copy_effect(monster_index, 0, delay,
			arrival_effect == _arrival_materialize_short ? SHORT_EFFECT_TICKS : LONG_EFFECT_TICKS);
		break;
	}
	default: break; // an effect no one knows brings the unit in at once
	}
	// With an effect running, the real unit waits: invisible, inactive and set on the ground at
	// its spot with its first frame. If the effect could not start, this is skipped and the unit
	// is in play at once.
	if (started)
	{
		monster_data *monster = get_monster_data(monster_index);
		object_data *body = get_object(monster->object_index);
		body->flags |= uint32_t(_object_invisible_flag) | uint32_t(_object_on_ground_flag);
		world_point2d ground = {body->location.location.x, body->location.location.y};
		body->location.location.z = get_mesh_point_height(&ground, 0);
		body->frame = 0;
		monster->flags |= uint32_t(_monster_is_inactive_flag) | uint32_t(_monster_flag_0x2000000);
	}
	return monster_index;
}

// Takes a marker's unit out of play but keeps its record and body, so activate_monster_marker can
// bring it back. A marker that never had a unit is left unchanged; one whose unit is gone is only
// marked hidden.
void deactivate_monster_marker(int16_t marker_identifier, int16_t departure_effect)
{
	marker_data *marker = find_marker(_marker_unit, marker_identifier);
	if (!marker || marker->object_index == NONE) return;
	marker->flags |= _unit_marker_hidden_flag;
	monster_data *monster = marker_unit(marker);
	if (!monster) return;
	int16_t monster_index = marker->object_index;
	switch (departure_effect)
	{
	case _departure_projectile_group:
		fire_group_at_marker(
			definition_of(monster)->projectile_group_indices[_monster_group_488], marker, monster_index);
		break;
	case _departure_vanish_short:
	case _departure_vanish_long:
	{
		// A random starting tick from 0 to 29 lets units that leave together play out of step.
		int16_t phase = random_below(DEPARTURE_PHASE_RANGE);
		int16_t copy = copy_object(monster->object_index);
		if (copy == NONE) break;
		object_data *copied = get_object(copy);
		copied->transfer_phase = 0;
		copied->frame_tick = int8_t(phase);
		int16_t effect = new_object_effect_projectile(
			1, copy, 0, departure_effect == _departure_vanish_short ? SHORT_EFFECT_TICKS : LONG_EFFECT_TICKS);
		// A copy that got no effect would stay behind on the map, so it is deleted.
		if (effect == NONE)
			delete_object(copy);
		else
			get_projectile(effect)->owner_unit_index = monster_index;
		break;
	}
	case _departure_plain_copy:
		// Lasts from 30 to 59 ticks.
		start_copy_effect(monster_index, 1, 0, int16_t(PLAIN_COPY_TICKS_BASE + random_below(PLAIN_COPY_TICKS_RANGE)));
		break;
	default: break; // no effect, or one no one knows: the unit just leaves
	}
	// A unit leaving the map takes its confusion's effect with it.
	if (monster->confusion_effect_index != NONE) end_local_projectile_group(monster->confusion_effect_index);
	// Forgetting the index keeps a later departure from ending the same effect again.
	monster->confusion_effect_index = int16_t(NONE);
	monster->flags |= _monster_is_inactive_flag;
	monster->flags &= ~uint32_t(_monster_has_target_flag | _monster_has_valid_target_index_flag);
	// The body is hidden only now, after the departure effect has made its copy from it.
	get_object(monster->object_index)->flags |= _object_invisible_flag;
	// A departure uses the same hook as a death, with false as the second argument. It is called
	// last, when the unit is already inactive and without a target.
	if (ownership.hooks.monster_died) ownership.hooks.monster_died(monster_index, false);
}

void set_monster_hidden(int16_t monster_index, bool hide)
{
	monster_data *monster = get_monster_data(monster_index);
	object_data *body = get_object(monster->object_index);
	// All three bits are cleared first, so a unit hidden again after changing teams doesn't keep
	// the bit of its former side.
	body->flags &= ~uint32_t(_object_hidden_flag | _object_hidden_to_own_side_flag | _object_hidden_to_other_side_flag);
	// Hiding also stops the unit from choosing targets and from being targeted. Showing it clears
	// all three flags, even if one had been set for another reason.
	const uint16_t hiding_flags =
		_monster_is_hidden_flag | _monster_ignores_targets_flag | _monster_is_not_targeted_flag;
	if (hide)
	{
		body->flags |= _object_hidden_flag;
		monster->extra_flags |= hiding_flags;
		// Which side's bit is set depends on the local team, so the body's flags can differ
		// between machines in the same game.
		body->flags |= monster->team_index == get_local_team_index() ? uint32_t(_object_hidden_to_own_side_flag)
																	 : uint32_t(_object_hidden_to_other_side_flag);
	}
	else
		monster->extra_flags &= uint16_t(~hiding_flags);
}

// Measures along the ground only; height doesn't count, and a distance equal to the reach is too
// far. Objects that are picked up at once are not in reach by this test.
bool monster_object_is_in_reach(int16_t monster_index, int16_t object_index)
{
	const object_data *object = object_index == NONE ? nullptr : get_object_if_used(object_index);
	const object_data *body = get_object_if_used(get_monster_data(monster_index)->object_index);
	if (!object || !body || (object->flags & _object_picked_up_at_once_flag)) return false;
	world_point2d here = {body->location.location.x, body->location.location.y};
	world_point2d there = {object->location.location.x, object->location.location.y};
	return distance2d(&here, &there) < MONSTER_PICK_UP_REACH;
}

// Only tests whether the ordered object can be taken now; monster_pick_up_key_frame does the
// taking. The pick-up rules are checked again because another unit may have taken the object, or
// this one filled its hands, since the order was given.
bool monster_pick_up_object_within_reach(int16_t monster_index)
{
	const monster_data *monster = get_monster_data(monster_index);
	const object_data *object =
		monster->pick_up_object_index == NONE ? nullptr : get_object_if_used(monster->pick_up_object_index);
	if (!object || object->identifier != monster->pick_up_object_identifier) return false;
	if (!monster_can_pick_up_object(monster_index, monster->pick_up_object_index, monster->pick_up_object_identifier))
		return false;
	return monster_object_is_in_reach(monster_index, monster->pick_up_object_index);
}

void monster_pick_up_key_frame(int16_t monster_index)
{
	if (!monster_pick_up_object_within_reach(monster_index)) return;
	const monster_data *monster = get_monster_data(monster_index);
	if (!monster_pick_up_object(monster_index, monster->pick_up_object_index)) return;
	// A map action is told of success only after the object was really taken. Only the unit's
	// record is read here, since an object taken as ammunition has already been deleted.
	if ((monster->flags & _monster_has_waypoints_flag) && monster->map_action_identifier != NONE &&
		ownership.hooks.map_action_succeeded)
		ownership.hooks.map_action_succeeded(monster->map_action_identifier);
}

// The result points into the artifact's definition, so it is shared by all its carriers and must
// not be changed. Null means the unit fights with its own attacks: no artifact, one that doesn't
// replace them, or one whose uses have run out.
const monster_attack_definition *get_carried_artifact_attack(int16_t monster_index)
{
	const monster_data *monster = get_monster_data(monster_index);
	if (monster->artifact_index == NONE) return nullptr;
	const artifact_definition *artifact = get_artifact_definition(monster->artifact_index);
	if (!(artifact->flags & _artifact_overrides_owner_attack_flag)) return nullptr;
	// An object whose uses were never set doesn't count them.
	const object_data *carried =
		monster->carried_object_index == NONE ? nullptr : get_object_if_used(monster->carried_object_index);
	if (carried && carried->artifact_count != NONE && carried->artifact_count <= 0) return nullptr;
	return &artifact->attack;
}

void spend_carried_artifact_use(int16_t monster_index)
{
	monster_data *monster = get_monster_data(monster_index);
	object_data *carried =
		monster->carried_object_index == NONE ? nullptr : get_object_if_used(monster->carried_object_index);
	// An unset count of NONE is below zero as well, so an artifact that doesn't count its uses is
	// never worn down.
	if (!carried || carried->artifact_count <= 0) return;
	carried->artifact_count = int8_t(carried->artifact_count - 1);
	monster->display_dirty_flags |= _monster_carried_object_changed_flag;
	// Going from 2 to 1 ends here. Going from 1 to 0 continues, and the artifact is discarded if
	// its definition says so; otherwise it stays carried at 0 and get_carried_artifact_attack no
	// longer offers its attack.
	if (carried->artifact_count > 0 || monster->artifact_index == NONE) return;
	if (!(get_artifact_definition(monster->artifact_index)->flags & _artifact_discarded_when_used_up_flag)) return;
	delete_object(monster->carried_object_index);
	// Both indexes are cleared with the object, so the unit has free hands again and nothing
	// refers to the deleted slot.
	monster->carried_object_index = int16_t(NONE);
	monster->artifact_index = int16_t(NONE);
	// The action in progress may still name the artifact's attack, which went with the object.
	if (monster->action_parameter == MONSTER_ARTIFACT_ATTACK_INDEX) monster->action_parameter = -1;
}
