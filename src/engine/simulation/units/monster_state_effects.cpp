/*
 * Shows changes in a unit's state through projectile groups, fading copies of its body and marks
 * on the ground, and chooses where a confused or fleeing unit goes. load_monster_state_effects
 * fills a shared table of groups; until it has run the entries are NONE and playing them does
 * nothing. An overlay is a timed copy attached to the body and found again through the body's
 * parasitic_object_index. That index can outlive the copy, so it is checked for staleness before
 * an old overlay is removed or a new one attached.
 */
#include "engine/simulation/units/monster_state_effects.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "engine/map/media_definitions.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/object_shapes.h"
#include "engine/map/objects.h"
#include "engine/simulation/players/alliances.h"
#include "engine/simulation/units/monster_actions.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_orders.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/projectiles/projectile_group_definitions.h"
#include "engine/simulation/projectiles/projectiles.h"
#include "tag_files/tag_files.h"
#include "platform/hook_tables.h"

namespace
{
enum
{
	// Positions are shifted by 9 to get a mesh cell of 512 world units, and by 6 to get a shadow
	// pixel of 64, which makes 8 pixels along a cell's edge.
	CELL_SHIFT = 9,
	SHADOW_PIXEL_SHIFT = 6,
	GROUND_MARK_MEDIA_GROUP = 6,
	GROUND_MARK_LIGHTEST_SHADOW = 80,
	GROUND_MARK_DARKENING = 6,
	GROUND_MARK_DARKENING_RANGE = 4,
	FRIEND_REPULSION = 256,
	// An enemy pushes a retreating unit four times as hard as a friend does.
	ENEMY_REPULSION = 1024,
	RETREAT_POINT_REPULSION = 1024,
	// How far the flight may turn from straight away from the given point.
	RETREAT_MAXIMUM_TURN = 10922,
	// The period is stored in an int8_t, whose largest value this is.
	MAXIMUM_TRANSFER_PERIOD = 127
};

// The position in this list is the effect's index, so the order must agree with the state effect
// constants: 9 and 10 are the short arrival and departure, while 11 and 12, the long ones, share
// one tag.
constexpr std::array<tag, NUMBER_OF_MONSTER_STATE_EFFECTS> state_effect_tags = {four_cc("inhs"), four_cc("inhe"),
	four_cc("inps"), four_cc("inpe"), four_cc("inpd"), four_cc("inss"), four_cc("inse"), four_cc("insi"),
	four_cc("insd"), four_cc("inti"), four_cc("into"), four_cc("inte"), four_cc("inte"), four_cc("in01")};

struct monster_state_effects_globals
{
	std::array<int16_t, NUMBER_OF_MONSTER_STATE_EFFECTS> effects;
	monster_movement_hooks hooks;
};
monster_state_effects_globals state_effects_globals = {
	{int16_t(NONE), int16_t(NONE), int16_t(NONE), int16_t(NONE), int16_t(NONE), int16_t(NONE), int16_t(NONE),
		int16_t(NONE), int16_t(NONE), int16_t(NONE), int16_t(NONE), int16_t(NONE), int16_t(NONE), int16_t(NONE)},
	{}};

// Takes 64-bit coordinates so that a point computed beyond an edge is rejected before it is
// narrowed to 32 bits.
bool inside_mesh(int64_t x, int64_t y)
{
	return get_mesh_cells() && x >= 0 && y >= 0 && (x >> CELL_SHIFT) < get_mesh_width() &&
		(y >> CELL_SHIFT) < get_mesh_height();
}

// A copy of the body that fades out over the ticks as an effect object;
// NONE (and no copy) when either cannot be made.
int16_t new_timed_copy(int16_t object_index, int16_t ticks)
{
	int16_t copy = copy_object(object_index);
	if (copy == NONE) return int16_t(NONE);
	object_data *object = get_object(copy);
	object->transfer_mode = _transfer_mode_runs_once;
	object->transfer_phase = 0;
	// Keeps the period between 1 and 127: a request for 200 ticks runs for 127, and one for 0
	// becomes 1.
	object->transfer_period = int8_t(std::clamp<int32_t>(ticks, 1, MAXIMUM_TRANSFER_PERIOD));
	// The effect projectile is what carries the copy. If none can be had, the copy is deleted at
	// once so that it does not stay on the map with no projectile behind it.
	if (new_object_effect_projectile(1, copy, 0, 0) == NONE)
	{
		delete_object(copy);
		return int16_t(NONE);
	}
	return copy;
}

void describe_monster_movement_hooks(hook_entry_visitor visitor, void *context)
{
	const char *table = "monster_movement_hooks";
	DESCRIBE_HOOK_ENTRY(visitor, context, table, state_effects_globals.hooks, run_monster_died_procedures);
	DESCRIBE_HOOK_ENTRY(visitor, context, table, state_effects_globals.hooks, map_action_succeeded);
}

// The variable exists for its initializer, which registers the hook table during static
// initialization.
[[maybe_unused]] const bool monster_movement_hooks_described = register_hook_table(describe_monster_movement_hooks);
} // namespace

void install_monster_movement_state_hooks(const monster_movement_hooks *hooks)
{
	// The table is copied whole, so the caller need not keep its own, and null clears every hook.
	state_effects_globals.hooks = hooks ? *hooks : monster_movement_hooks{};
}

const monster_movement_hooks *get_monster_movement_state_hooks(void)
{
	return &state_effects_globals.hooks;
}

tag get_monster_state_effect_tag(int16_t entry)
{
	return entry >= 0 && entry < NUMBER_OF_MONSTER_STATE_EFFECTS ? state_effect_tags[entry] : tag(NONE);
}

void load_monster_state_effects(void)
{
	// Each effect is optional: a store without its tag plays nothing, and
	// asking for a missing tag would leave an error pending.
	bool ready = get_projectile_group_definition_group()->count != NONE;
	// Every entry is written, present or not, so loading again leaves no index from an earlier
	// load.
	for (int16_t entry = 0; entry < NUMBER_OF_MONSTER_STATE_EFFECTS; ++entry)
	{
		tag effect = state_effect_tags[entry];
		bool present = ready && tag_file_find(PROJECTILE_GROUP_DEFINITION_GROUP_TAG, effect) != NONE;
		state_effects_globals.effects[entry] = present ? load_projectile_group_definition(effect) : int16_t(NONE);
	}
}

int16_t get_monster_state_effect(int16_t entry)
{
	return entry >= 0 && entry < NUMBER_OF_MONSTER_STATE_EFFECTS ? state_effects_globals.effects[entry] : int16_t(NONE);
}

void play_monster_state_effect(int16_t monster_index, int16_t entry)
{
	int16_t group = get_monster_state_effect(entry);
	const monster_data *monster = get_monster_data(monster_index);
	// Stops when the effect was not loaded or the unit has no body, since the body supplies both
	// the place and the source of the group.
	if (group == NONE || !get_object_if_used(monster->object_index)) return;
	projectile_group_request request;
	initialize_projectile_group_request(&request, group);
	get_object_point(_object_point_location, monster->object_index, &request.location);
	request.strength = 0;
	request.source_object_index = request.place_object_index = monster->object_index;
	request.owner_unit_index = monster_index;
	new_projectile_group(&request);
}

void remove_monster_state_overlay(int16_t monster_index)
{
	// Must come first: it drops an index whose slot now holds some other object, which would
	// otherwise be deleted below, and it moves a live copy to the body's place.
	forget_finished_monster_state_overlay(monster_index);
	const monster_data *monster = get_monster_data(monster_index);
	object_data *body = get_object_if_used(monster->object_index);
	if (!body || body->parasitic_object_index == NONE) return;
	// Deleting the copy lets it go from the body (found through the body's cell).
	int16_t parasite_index = body->parasitic_object_index;
	const object_data *parasite = get_object(parasite_index);
	// When the owning projectile still refers to this copy, the copy is removed through the
	// projectile, so that none is left pointing at a deleted object. Otherwise only the object
	// itself goes.
	if (parasite->owner == _object_is_special_projectile && get_projectile_if_used(parasite->owner_index) &&
		get_projectile(parasite->owner_index)->object_index == parasite_index)
		delete_object_effect_projectile(parasite->owner_index);
	else
		delete_object(parasite_index);
	body = get_object(monster->object_index);
	body->parasitic_object_index = int16_t(NONE);
}

void forget_finished_monster_state_overlay(int16_t monster_index)
{
	const monster_data *monster = get_monster_data(monster_index);
	if (object_data *body = get_object_if_used(monster->object_index)) forget_finished_body_overlay(body);
}

// Afterwards the index is either NONE or names a live overlay copy standing at the body's
// location. The functions that delete or replace overlays rely on this.
void forget_finished_body_overlay(object_data *body)
{
	if (body->parasitic_object_index == NONE) return;
	// The slot of a copy that is gone may since hold an object that is no
	// overlay of anyone.
	object_data *parasite = get_object_if_used(body->parasitic_object_index);
	if (!parasite || !(parasite->flags & _object_parasitic_flag) || parasite->owner != _object_is_special_projectile)
	{
		body->parasitic_object_index = int16_t(NONE);
		return;
	}
	// Wherever the body was put, the copy is with it: deleting it finds it
	// through the body's cell.
	parasite->location.location = body->location.location;
}

void apply_monster_state_overlay(int16_t monster_index, int16_t kind, int16_t ticks)
{
	monster_data *monster = get_monster_data(monster_index);
	if (!get_object_if_used(monster->object_index)) return;
	forget_finished_monster_state_overlay(monster_index);
	// A body carries one overlay at a time, so the old copy goes before the new one is made.
	remove_monster_state_overlay(monster_index);
	int16_t copy = new_timed_copy(monster->object_index, ticks);
	// Failing to make a copy does not stop the change of state: the dirty flag and the body's
	// overlay kind are still set below.
	if (copy != NONE) attach_parasitic_object(monster->object_index, copy);
	monster->display_dirty_flags |= _monster_state_overlay_changed_flag;
	object_data *body = get_object(monster->object_index);
	// Replaces only the kind bits and keeps the rest of the permutation byte. It runs after the
	// copy was taken, so the new kind reaches the body and not the copy.
	body->permutation = uint8_t((body->permutation & ~STATE_OVERLAY_KIND_MASK) | (kind & STATE_OVERLAY_KIND_MASK));
}

void report_monster_map_action_success(const monster_data *monster)
{
	// Silent for a unit that no map action ordered, and when no hook is installed.
	if (monster->map_action_identifier != NONE && state_effects_globals.hooks.map_action_succeeded)
		state_effects_globals.hooks.map_action_succeeded(monster->map_action_identifier);
}

void show_monster_action_state_overlay(int16_t monster_index, int8_t action)
{
	monster_data *monster = get_monster_data(monster_index);
	object_data *body = get_object_if_used(monster->object_index);
	if (!body) return;
	switch (action)
	{
	case _monster_action_knocked_down:
		apply_monster_state_overlay(monster_index, _state_overlay_knocked_down, KNOCKED_DOWN_OVERLAY_TICKS);
		break;
	case _monster_action_dying:
		apply_monster_state_overlay(monster_index, _state_overlay_dying, DYING_OVERLAY_TICKS);
		break;
	case _monster_action_drain:
		// Only a body whose overlay kind is non-zero is returned to normal and marked as lasting;
		// for any other body the action changes nothing here.
		if (body->permutation & STATE_OVERLAY_KIND_MASK)
		{
			monster->flags |= _monster_state_is_lasting_flag;
			apply_monster_state_overlay(monster_index, _state_overlay_normal, DRAINED_OVERLAY_TICKS);
		}
		break;
	default: break;
	}
}

void leave_monster_afterimage(int16_t monster_index)
{
	const monster_data *monster = get_monster_data(monster_index);
	if (!get_object_if_used(monster->object_index)) return;
	// Unlike an overlay, this copy is not attached to the body, so it does not become the body's
	// parasitic object and a later overlay does not remove it.
	int16_t copy = new_timed_copy(monster->object_index, AFTERIMAGE_TICKS);
	// An image only: nothing walks into it.
	if (copy != NONE) get_object(copy)->flags &= ~uint32_t(_object_solid_flag | 0x800000u);
}

void leave_monster_ground_mark(int16_t object_index, int16_t terrain_type)
{
	const object_data *object = get_object_if_used(object_index);
	if (!object) return;
	// Odd and even frames put the mark on opposite sides of the body, a quarter turn (0x4000 of
	// 0x10000) from its facing.
	angle side = angle(object->location.facing + ((object->frame & 1) ? 0x4000 : -0x4000));
	int32_t half = object->radius / 2;
	// Sine and cosine are scaled by 16384, hence the shift by 14. With a radius of 64 the half is
	// 32, and a full cosine of 16384 gives an offset of 32 units.
	int64_t x = object->location.location.x + ((int64_t(half) * cosine(side)) >> 14);
	int64_t y = object->location.location.y + ((int64_t(half) * sine(side)) >> 14);
	if (!inside_mesh(x, y)) return;
	world_point2d point = {int32_t(x), int32_t(y)};
	// Wading means in the media but not under it. Such a unit makes a splash at the media's
	// surface instead of a print.
	bool wading = (object->flags & _object_in_media_flag) && !(object->flags & _object_submerged_flag);
	if (wading && object_point_in_media_coverage(&point))
	{
		int16_t group = get_media_projectile_group(GROUND_MARK_MEDIA_GROUP);
		// Without a splash group the wading unit leaves nothing, not even a print.
		if (group == NONE) return;
		projectile_group_request request;
		initialize_projectile_group_request(&request, group);
		request.location = {
			point.x, point.y, get_mesh_cell(point.x >> CELL_SHIFT, point.y >> CELL_SHIFT)->media_height};
		request.source_object_index = object_index;
		new_projectile_group(&request);
		return;
	}
	// Only terrain types 7, 9 and 10 take prints, and a bobbing object leaves none.
	if ((terrain_type != 7 && terrain_type != 9 && terrain_type != 10) || (object->flags & _object_bobbing_flag))
		return;
	uint8_t *pixel = get_mesh_shadow_pixel_address(point.x >> SHADOW_PIXEL_SHIFT, point.y >> SHADOW_PIXEL_SHIFT);
	// Pixels at 80 or below are left alone, so repeated steps cannot darken a spot without end.
	// Each mark takes off 6 to 9, so the darkest result is 81 - 9 = 72 and the byte cannot wrap.
	if (pixel && *pixel > GROUND_MARK_LIGHTEST_SHADOW)
	{
		int32_t darkening =
			GROUND_MARK_DARKENING + int32_t(((local_random() & 0xFFFF) * GROUND_MARK_DARKENING_RANGE) >> 16);
		*pixel = uint8_t(*pixel - darkening);
	}
}

void wander_confused_monster(int16_t monster_index)
{
	monster_data *monster = get_monster_data(monster_index);
	const object_data *object = get_object_if_used(monster->object_index);
	if (!object) return;
	// The present target is dropped first, so that the unit does not go on with it while it
	// wanders.
	if ((monster->flags & _monster_has_valid_target_index_flag) && monster->target_monster_index != NONE)
		clear_monster_target(monster);
	bool attack = false;
	// On half of the calls the unit looks for an attack whose projectile detonates as soon as it
	// is created; finding one makes it attack the random point instead of walking there.
	if (global_random() & 1)
	{
		const monster_definition *definition = get_monster_definition(monster->monster_definition_index);
		// Keeps a bad attack count in the definition from running past the attack array.
		int16_t count = std::clamp<int16_t>(definition->attack_count, 0, MAXIMUM_ATTACKS_PER_MONSTER);
		for (int16_t i = 0; i < count && !attack; ++i)
		{
			int16_t projectile = definition->attacks[i].projectile_index;
			attack = projectile != NONE &&
				(get_projectile_definition(projectile)->flags & _projectile_detonates_when_created_flag);
		}
	}
	angle direction = angle(global_random());
	int32_t width = get_mesh_width() << CELL_SHIFT, height = get_mesh_height() << CELL_SHIFT;
	// The goal is held inside the mesh in world units, so a unit near an edge may get a shorter
	// walk or one along the edge.
	world_point2d goal = {
		std::clamp<int32_t>(
			object->location.location.x + ((CONFUSED_WANDER_DISTANCE * cosine(direction)) >> 14), 0, width - 1),
		std::clamp<int32_t>(
			object->location.location.y + ((CONFUSED_WANDER_DISTANCE * sine(direction)) >> 14), 0, height - 1)};
	if (attack)
	{
		// The attack needs a full 3D point, so the surface height at the goal is looked up;
		// waypoints need only x and y.
		world_point3d point = {goal.x, goal.y, get_mesh_point_height(&goal, _mesh_height_surface)};
		set_monster_attack_location(monster_index, &point, 0);
	}
	else
		set_monster_waypoints(monster_index, 1, &goal, 0, angle(global_random()));
}

// Adds up pushes away from the given point and from nearby units, then projects a point along the
// resulting heading. The point and facing are filled in even when nothing pushed; the return value
// tells the two cases apart.
bool compute_monster_retreat_point(
	int16_t monster_index, const world_point2d *from, world_point2d *point, uint16_t *facing)
{
	const monster_data *monster = get_monster_data(monster_index);
	const object_data *object = get_object(monster->object_index);
	const int64_t ux = object->location.location.x, uy = object->location.location.y;
	int64_t sx = 0, sy = 0;
	bool pushed = false;
	// The given point may be null, and one exactly at the unit's own position gives no direction,
	// so both are passed over here and again when the turn is limited.
	if (from && (from->x != ux || from->y != uy))
	{
		int64_t dx = ux - from->x, dy = uy - from->y;
		// The squared distance is capped before it is narrowed to 32 bits, so a far point cannot
		// wrap round and look near.
		int64_t d = integer_square_root(uint32_t(std::min<int64_t>(UINT32_MAX, dx * dx + dy * dy)));
		if (d == 0) d = 1;
		// Dividing by the distance gives a push of the same strength however far the point is.
		// With the unit 300 and 400 units away along the axes, the distance is 500 and the push is
		// 614 and 819.
		sx += dx * RETREAT_POINT_REPULSION / d;
		sy += dy * RETREAT_POINT_REPULSION / d;
		pushed = true;
	}
	int32_t width = get_mesh_width(), height = get_mesh_height();
	// The search window is centred on the unit and slid back inside the mesh near an edge; on a
	// mesh smaller than the window it starts at 0.
	int32_t x0 = std::clamp<int32_t>(int32_t(ux >> CELL_SHIFT) - MONSTER_RETREAT_SEARCH_CELLS / 2, 0,
		std::max(0, width - MONSTER_RETREAT_SEARCH_CELLS));
	int32_t y0 = std::clamp<int32_t>(int32_t(uy >> CELL_SHIFT) - MONSTER_RETREAT_SEARCH_CELLS / 2, 0,
		std::max(0, height - MONSTER_RETREAT_SEARCH_CELLS));
	for (int32_t y = y0; y < std::min(height, y0 + MONSTER_RETREAT_SEARCH_CELLS); ++y)
		for (int32_t x = x0; x < std::min(width, x0 + MONSTER_RETREAT_SEARCH_CELLS); ++x)
			for (int16_t index = get_mesh_cell(x, y)->object_list_head; index != NONE;)
			{
				const object_data *other = get_object_if_used(index);
				if (!other) break;
				// The next index is read before the tests, because each continue below relies on
				// the loop having already moved on.
				index = other->next_object;
				// Only visible, solid units push; scenery, hidden units and bodies that do not
				// block are ignored.
				if (other->owner != _object_is_unit || (other->flags & _object_invisible_flag) ||
					!(other->flags & _object_solid_flag))
					continue;
				const monster_data *near = get_monster_data_if_used(other->owner_index);
				if (!near) continue;
				int64_t dx = ux - other->location.location.x, dy = uy - other->location.location.y;
				int64_t d = integer_square_root(uint32_t(std::min<int64_t>(UINT32_MAX, dx * dx + dy * dy)));
				// Avoids dividing by zero, and also leaves out the fleeing unit itself, which is
				// found in this search at distance 0.
				if (d == 0) continue;
				int64_t weight = monsters_are_friendly(monster, near) ? FRIEND_REPULSION : ENEMY_REPULSION;
				sx += dx * weight / d;
				sy += dy * weight / d;
				pushed = true;
			}
	// When nothing pushed or the pushes cancel out, the unit gets a heading along positive x, so
	// that the arctangent never sees two zeros.
	if (sx == 0 && sy == 0) sx = 1;
	// The sum stays small (at most a few hundred thousand), but keep the
	// arctangent's arguments in range whatever crowds there are.
	while (std::abs(sx) > INT32_MAX / 2 || std::abs(sy) > INT32_MAX / 2) sx /= 2, sy /= 2;
	int32_t flee = arctangent(int32_t(sx), int32_t(sy));
	if (from && (from->x != ux || from->y != uy))
	{
		int32_t away = arctangent(int32_t(ux - from->x), int32_t(uy - from->y));
		int32_t g = flee - away;
		// Brings the difference to the short way round the circle. A flight heading of 1000
		// against 65000 gives -64000, which becomes a turn of 1536.
		if (g >= 32768) g -= 65536;
		if (g <= -32768) g += 65536;
		// The limit of 10922 is a sixth of the 65536-unit circle, or 60 degrees. Nearby units can
		// bend the flight that far from straight away but cannot send it back towards the point: a
		// difference of 20000 is cut to 10922.
		if (g < -RETREAT_MAXIMUM_TURN) flee = away - RETREAT_MAXIMUM_TURN;
		if (g > RETREAT_MAXIMUM_TURN) flee = away + RETREAT_MAXIMUM_TURN;
	}
	// The narrowing wraps a heading that the limit pushed below 0 or past 65535 back onto the
	// circle.
	angle heading = angle(flee);
	// The limit is the near edge of the last cell, so the point always falls in a real cell: a
	// width of 64 cells allows x up to 63 * 512 = 32256.
	int64_t limit_x = int64_t(std::max(0, width - 1)) << CELL_SHIFT;
	int64_t limit_y = int64_t(std::max(0, height - 1)) << CELL_SHIFT;
	point->x =
		int32_t(std::clamp<int64_t>(ux + ((int64_t(MONSTER_RETREAT_DISTANCE) * cosine(heading)) >> 14), 0, limit_x));
	point->y =
		int32_t(std::clamp<int64_t>(uy + ((int64_t(MONSTER_RETREAT_DISTANCE) * sine(heading)) >> 14), 0, limit_y));
	*facing = heading;
	// True when the given point or at least one unit pushed, even if the pushes then cancelled
	// out.
	return pushed;
}
