/*
 * Turns a damage description into amounts on world objects, by one of three routes: one object, an
 * area at once, or an explosion kept in a slot array and advanced tick by tick. The routes meet in
 * damage_object, which rolls the amount, calls the procedure for the object's owner type and notes
 * which object answered with an effect group. Area routes list their objects first and look each
 * one up again before using it, since damage can delete objects. Projectile detonations enter
 * through a hook and get that answer copied into their request. The explosion array must be
 * allocated, then initialized for the map, before explosions start.
 */
#include "engine/simulation/projectiles/damage.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cseries/cseries.h"
#include "engine/errors/error_manager.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_damage.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/world_effects/scenery.h"
#include "platform/hook_tables.h"

namespace
{
data_array explosion_array = {"explosion", 0, MAXIMUM_EXPLOSIONS_PER_MAP, int16_t(sizeof(explosion_data)), 0};

// Object flags that keep an object out of damage's way, and the flag that
// lets an object displace others from a full explosion's list.
enum : uint32_t
{
	// Either bit alone is enough to exclude an object from gathering.
	_object_not_damageable_flags = _object_invisible_flag | _object_no_collisions_flag,
	_object_takes_explosion_precedence_flag = 0x400000
};

// Module state shared by nested calls: damage_object writes the reported object, and
// cause_projectile_damage saves and restores it around its own damage.
struct damage_globals_data
{
	damage_hooks hooks;
	// The object whose damage procedure last answered with an effect group
	// (the projectile's detonation shows it there).
	int16_t reported_object_index;
};
damage_globals_data damage_globals = {{}, int16_t(NONE)};

// Candidates are gathered from the cell window before any is damaged: damage
// deletes and makes objects, rewriting the very lists being walked, and can
// detonate projectiles that deal area damage of their own in the middle of
// this one (so each call keeps its own list).
struct damage_candidate
{
	int16_t object_index;
	// Compared on lookup, so a slot freed and reused since gathering does not pass for the
	// original object.
	int16_t object_identifier;
};

// Saturates instead of wrapping: 40000 becomes 32767, where a plain cast would turn it negative.
int16_t clamp16(int64_t value)
{
	return int16_t(std::clamp<int64_t>(value, INT16_MIN, INT16_MAX));
}

// The random part of a base-and-delta value: 0 .. delta - 1.
int32_t random_part(int16_t delta)
{
	// A delta below 1 returns before drawing, so fixed values do not advance the random sequence.
	if (delta < 1) return 0;
	uint32_t draw = global_random();
	// Fixed-point scaling of a 16-bit draw: delta 10 with draw 0x8000 gives 327680 >> 16 = 5.
	return int32_t((uint32_t(delta) * draw) >> 16);
}

explosion_data *explosion_if_used(int32_t index)
{
	return static_cast<explosion_data *>(get_datum_if_used(&explosion_array, index));
}

// The types accepted here match the cases of damage_object's switch. A type added here alone would
// be gathered, and could take up an explosion reference, yet receive nothing.
bool owner_type_is_damaged(int8_t owner, bool units_only)
{
	if (units_only) return owner == _object_is_unit;
	switch (owner)
	{
	case _object_is_scenery:
	case _object_is_unit:
	case _object_is_projectile:
	case _object_is_dormant_projectile:
	case _object_is_game_flag: return true;
	default: return false;
	}
}

bool object_is_candidate(
	const object_data *object, const damage_definition_data *definition, const damage_data *damage, bool units_only)
{
	if (object->flags & _object_not_damageable_flags) return false;
	if (!owner_type_is_damaged(object->owner, units_only)) return false;
	// The index comparison is only the first test. The monster's identifier must match too, so a
	// different monster that has since taken over the aggressor's slot is not spared.
	if ((definition->flags & _damage_spares_aggressor_flag) && object->owner == _object_is_unit &&
		object->owner_index == damage->aggressor_monster_index && damage->aggressor_monster_index != NONE)
	{
		const data_array *units = get_monster_data_array();
		const monster_data *aggressor =
			units->count != NONE && units->data && damage->aggressor_monster_index < MAXIMUM_MONSTERS_PER_MAP
			? get_monster_data_if_used(damage->aggressor_monster_index)
			: nullptr;
		if (aggressor && aggressor->identifier == damage->aggressor_monster_identifier) return false;
	}
	return true;
}

// Gathers the candidates of the cell window of radius `r` around the point,
// in cell order (rows, then columns) and list order.
std::vector<damage_candidate> gather_candidates(const world_point3d *location, int32_t r,
	const damage_definition_data *definition, const damage_data *damage, bool units_only)
{
	std::vector<damage_candidate> candidates;
	if (!mesh_is_loaded()) return candidates;
	int64_t x = location->x, y = location->y;
	int64_t width = get_mesh_width(), height = get_mesh_height();
	// Cells are 512 units wide, and the upper bound rounds up so that a partly covered cell
	// counts. With x = 1000 and r = 600 the columns run from 400 >> 9 = 0 to 2111 >> 9 = 4, then
	// are cut to the mesh. The window is only a coarse filter; callers still test the real
	// distance.
	int64_t x0 = std::max<int64_t>(0, (x - r) >> 9), x1 = std::min<int64_t>(width - 1, (x + r + 511) >> 9);
	int64_t y0 = std::max<int64_t>(0, (y - r) >> 9), y1 = std::min<int64_t>(height - 1, (y + r + 511) >> 9);
	for (int64_t cy = y0; cy <= y1; ++cy)
		for (int64_t cx = x0; cx <= x1; ++cx)
		{
			const mesh_cell *cell = get_mesh_cell(int32_t(cx), int32_t(cy));
			// Following next_object is sound here because nothing is damaged during the walk, so
			// the lists stay unchanged.
			for (int16_t i = cell->object_list_head; i != NONE; i = get_object(i)->next_object)
			{
				const object_data *object = get_object(i);
				if (object_is_candidate(object, definition, damage, units_only))
					candidates.push_back({i, object->identifier});
			}
		}
	return candidates;
}

// The object of a gathered candidate, when it is still the same one.
object_data *candidate_object(const damage_candidate &candidate)
{
	return static_cast<object_data *>(
		get_datum_with_identifier(get_object_data_array(), candidate.object_index, candidate.object_identifier));
}

// Full damage at the centre falling to a quarter at the radius (0 beyond).
int16_t scale_at_distance(int32_t distance, int32_t radius)
{
	if (radius <= 0) return 0;
	// Subtracts three quarters of the distance as a share of the radius. At distance 512 of 1024:
	// 512 - 128 = 384, 384 * 256 / 1024 = 96, leaving a scale of 160. At the full radius 192 is
	// subtracted, leaving 64, a quarter.
	int64_t scale = DAMAGE_SCALE_ONE - (int64_t(distance - (distance >> 2)) * DAMAGE_SCALE_ONE) / radius;
	return int16_t(std::clamp<int64_t>(scale, 0, DAMAGE_SCALE_ONE));
}

void damage_area_at_once(const damage_definition_data *definition, damage_data *damage)
{
	int32_t r = definition->radius_lower_bound;
	r += random_part(definition->radius_delta);
	// The cell window uses the unclamped r, while the distance test and the falloff use the
	// clamped radius. A roll of 5000 searches 5000 units out but damages only objects nearer than
	// 4096.
	int32_t radius = std::clamp<int32_t>(r, 0, MAXIMUM_DAMAGE_RADIUS);
	bool units_only = definition->type == _damage_type_area_units_only;
	for (const damage_candidate &candidate : gather_candidates(&damage->location, r, definition, damage, units_only))
	{
		const object_data *object = candidate_object(candidate);
		// An earlier object's damage in this same loop may have removed this one.
		if (!object) continue;
		int32_t w = distance3d(&damage->location, &object->location.location);
		if (w >= radius) continue;
		// Set afresh for every object, because damage_object may overwrite the scale with a
		// speed-scaled one.
		damage->scale = scale_at_distance(w, radius);
		damage_object(candidate.object_index, definition, damage);
	}
}

// Records the objects in reach and their distances but damages nothing; that is left to
// update_explosions. Objects which enter the area later are therefore not hit, and a listed object
// keeps its starting distance even if it moves.
void start_explosion(const damage_definition_data *definition, const damage_data *damage)
{
	int32_t r = definition->radius_lower_bound;
	r += random_part(definition->radius_delta);
	int32_t radius = std::clamp<int32_t>(r, 0, MAXIMUM_DAMAGE_RADIUS);
	// An explosion of no radius reaches nothing; keeping it would only hold
	// a slot (and a zero radius to divide by).
	if (radius < 1) return;

	int32_t index = new_datum(&explosion_array);
	if (index == NONE)
	{
		// With every slot taken, the explosion nearest completion gives up its place, and its
		// objects not yet reached go undamaged.
		delete_most_advanced_explosion();
		index = new_datum(&explosion_array);
	}
	assertion(index != NONE);
	auto *explosion = static_cast<explosion_data *>(get_datum(&explosion_array, index));
	// The identifier tells this use of the slot from earlier ones, and update_explosions relies on
	// it, so it has to survive the clearing.
	int16_t identifier = explosion->identifier;
	std::memset(explosion, 0, sizeof(*explosion));
	explosion->identifier = identifier;

	int16_t references = 0;
	int32_t search = 0;
	bool searched_out = false;
	// Passing false for units_only means the units-only damage type does not narrow an explosion's
	// targets.
	for (const damage_candidate &candidate : gather_candidates(&damage->location, r, definition, damage, false))
	{
		const object_data *object = candidate_object(candidate);
		if (!object) continue;
		int32_t w = distance3d(&damage->location, &object->location.location);
		if (w >= radius) continue;
		int32_t place = NONE;
		if (references < MAXIMUM_OBJECT_REFERENCES_PER_EXPLOSION)
			place = references++;
		else if (!searched_out && (object->flags & _object_takes_explosion_precedence_flag))
		{
			// The list is full, so an object with precedence replaces the next held one without
			// it. The cursor only moves forward: every place behind it already holds an object
			// with precedence. Once it reaches the end, searched_out stops further attempts.
			for (; search < MAXIMUM_OBJECT_REFERENCES_PER_EXPLOSION; ++search)
			{
				const object_data *held = get_object(explosion->object_references[search].object_index);
				if (!(held->flags & _object_takes_explosion_precedence_flag)) break;
			}
			if (search < MAXIMUM_OBJECT_REFERENCES_PER_EXPLOSION)
				place = search++;
			else
				searched_out = true;
		}
		if (place == NONE) continue;
		vassert(place >= 0 && place < MAXIMUM_OBJECT_REFERENCES_PER_EXPLOSION,
			"object_reference_index>=0 && object_reference_index<MAXIMUM_OBJECT_REFERENCES_PER_EXPLOSION");
		explosion_object_reference &reference = explosion->object_references[place];
		reference.object_index = candidate.object_index;
		reference.object_identifier = object->identifier;
		// Fits 16 bits and cannot equal EXPLOSION_REFERENCE_DONE, since w is below a radius of at
		// most 4096.
		reference.distance = int16_t(w);
	}
	explosion->object_reference_count = references;
	explosion->current_radius = 0;
	explosion->radius = int16_t(radius);
	// Both records are copied because the explosion outlives this call, and
	// cause_projectile_damage passes locals of its own.
	explosion->definition = *definition;
	explosion->damage = *damage;
}

void describe_damage_hooks(hook_entry_visitor visitor, void *context)
{
	const char *table = "damage_hooks";
	DESCRIBE_HOOK_ENTRY(visitor, context, table, damage_globals.hooks, damage_flag_object);
}

// Initializing this constant performs the registration at program start; its value is not read.
[[maybe_unused]] const bool damage_hooks_described = register_hook_table(describe_damage_hooks);
} // namespace

void install_damage_hooks(const damage_hooks *hooks)
{
	// The table is copied, so the caller's need not persist. Null clears the hooks, after which
	// flag objects take no damage.
	damage_globals.hooks = hooks ? *hooks : damage_hooks{};
}

void initialize_damage(void)
{
	static_assert(sizeof(damage_definition_data) == SIZEOF_STRUCT_DAMAGE_DEFINITION);
	static_assert(sizeof(damage_data) == SIZEOF_STRUCT_DAMAGE_DATA);
	static_assert(sizeof(explosion_data) == SIZEOF_STRUCT_EXPLOSION_DATA);
	// Allocates only while the array has neither count nor storage, so calling again keeps the
	// existing storage.
	if (explosion_array.count == 0 && !explosion_array.data) allocate_data_array(&explosion_array);
	// Projectiles' detonations deal their damage here; the hook's other
	// entries belong to other modules and stay as they are.
	projectile_hooks hooks = *get_projectile_hooks();
	hooks.cause_area_damage = cause_projectile_damage;
	install_projectile_hooks(&hooks);
}

void initialize_damage_for_new_map(void)
{
	if (explosion_array.count != NONE) invalidate_data_array(&explosion_array);
	initialize_data_array(&explosion_array);
}

void dispose_damage_for_map(void)
{
	if (explosion_array.data) invalidate_data_array(&explosion_array);
}

data_array *get_explosion_data_array(void)
{
	return &explosion_array;
}

void initialize_damage_data(damage_data *damage, const world_point3d *location)
{
	// Clearing comes first: fields not set below, such as velocity, flags and amounts, start at
	// zero, and so does the location when none is given.
	std::memset(damage, 0, sizeof(*damage));
	damage->aggressor_type = damage->aggressor_monster_index = damage->aggressor_monster_identifier = int16_t(NONE);
	damage->unused_6 = int16_t(NONE);
	if (location) damage->location = *location;
	damage->scale = DAMAGE_SCALE_ONE;
	damage->effect_group_index = int16_t(NONE);
}

bool damage_definition_is_valid(const damage_definition_data *definition, const char *owner)
{
	// Type none is accepted whatever the other fields hold.
	if (definition->type == _damage_type_none) return true;
	const char *problem = nullptr;
	// The chain stops at the first problem, so a record with several reports one. The growth rate
	// is checked only when the at-once flag is clear, because cause_area_damage tests that flag
	// first and the rate then goes unused.
	if (definition->type < 0)
		problem = "a damage type below none";
	else if (definition->damage_range < 0)
		problem = "a negative damage delta";
	else if (definition->radius_lower_bound < 0 || definition->radius_delta < 0)
		problem = "a negative radius";
	else if (definition->secondary_factor < 0)
		problem = "a negative secondary factor";
	else if ((definition->flags & _damage_is_explosion_flag) && !(definition->flags & _damage_is_area_at_once_flag) &&
		definition->rate_of_expansion < 1)
		problem = "an explosion that does not grow";
	if (!problem) return true;
	report_error_here(_error_data_corrupted, "'%s' has %s (type %d, damage %d+%d, radius %d+%d, rate %d).",
		owner ? owner : "?", problem, definition->type, definition->damage_base, definition->damage_range,
		definition->radius_lower_bound, definition->radius_delta, definition->rate_of_expansion);
	return false;
}

void cause_area_damage(int16_t object_index, const damage_definition_data *definition, damage_data *damage)
{
	// The at-once flag wins when both area flags are set.
	if (definition->flags & _damage_is_area_at_once_flag)
		damage_area_at_once(definition, damage);
	else if (definition->flags & _damage_is_explosion_flag)
		start_explosion(definition, damage);
	else
	{
		const object_data *object = object_index == NONE ? nullptr : get_object_if_used(object_index);
		// Direct damage tests only invisibility. The no-collisions flag and the sparing of the
		// aggressor apply to gathered objects alone.
		if (!object || (object->flags & _object_invisible_flag)) return;
		damage->scale = DAMAGE_SCALE_ONE;
		damage_object(object_index, definition, damage);
	}
}

// Expects an object in use and a scale set for this call. Later steps depend on earlier ones:
// speed changes the scale, the scale gives the amount, and the amount gives the secondary amount.
void damage_object(int16_t object_index, const damage_definition_data *definition, damage_data *damage)
{
	int32_t amount = definition->damage_base;
	amount += random_part(definition->damage_range);
	// A speed of 256 leaves the scale alone; 128 halves a full scale to 128, so a rolled 40
	// becomes (40 * 128) >> 8 = 20.
	if (definition->flags & _damage_scaled_by_speed_flag)
		damage->scale = clamp16((int64_t(world_vector3d_magnitude(&damage->velocity)) * damage->scale) >> 8);
	int64_t scaled = (int64_t(amount) * damage->scale) >> 8;
	// A negative result becomes 0, so damage never turns into a negative amount.
	damage->amount = int16_t(std::clamp<int64_t>(scaled, 0, INT16_MAX));
	// Damage dealt at once over an area keeps the secondary amount the caller supplied. Otherwise
	// an amount of 20 with factor 2048 gives (20 * 2048) >> 12 = 10.
	if (!(definition->flags & _damage_is_area_at_once_flag))
		damage->secondary_amount = int16_t(std::clamp<int64_t>(
			(int64_t(damage->amount) * definition->secondary_factor) >> 12, 0, MAXIMUM_SECONDARY_DAMAGE));

	object_data *object = get_object(object_index);
	uint16_t reported_before = damage->flags & _damage_reported_flag;
	switch (object->owner)
	{
	case _object_is_scenery:
	case _object_is_projectile:
	case _object_is_dormant_projectile:
	{
		// Scenery and projectiles take a different record, so the occasion is copied into it and
		// any answer is copied back below.
		object_damage_record record = {};
		record.damage = definition;
		record.amount = damage->amount;
		record.location = damage->location;
		record.impulse = damage->amount;
		record.aggressor_type = damage->aggressor_type;
		record.group_index = int16_t(NONE);
		if (object->owner == _object_is_scenery)
			damage_scenery(definition, &record, object_index);
		else
			accelerate_projectile(&record, object_index);
		if (record.flags & 0x1)
		{
			damage->flags |= _damage_reported_flag;
			damage->effect_group_index = record.group_index;
		}
		break;
	}
	case _object_is_unit:
		if (!(definition->flags & _damage_spares_units_flag)) damage_monster(definition, damage, object->owner_index);
		break;
	case _object_is_game_flag:
		if (damage_globals.hooks.damage_flag_object)
			damage_globals.hooks.damage_flag_object(definition, damage, object->owner_index);
		break;
	default: break;
	}
	// Stored only when the flag goes from clear to set during this call, so objects damaged later
	// with the same record do not replace the one noted.
	if (!reported_before && (damage->flags & _damage_reported_flag))
		damage_globals.reported_object_index = object_index;
}

// Moves each front outward, then damages the references it has passed. With radius 1000 and rate
// 300 the front stands at 300, 600, 900 and 1000, and an object at distance 600 is hit on the
// third tick, as the front must exceed its distance.
void update_explosions(void)
{
	data_array *objects = get_object_data_array();
	for (int32_t index = 0; index < explosion_array.count; ++index)
	{
		explosion_data *explosion = explosion_if_used(index);
		if (!explosion) continue;
		const int16_t identifier = explosion->identifier;
		int32_t grown =
			int32_t(explosion->current_radius) + std::max<int16_t>(explosion->definition.rate_of_expansion, 0);
		// A front that does not move (a definition the load check would have
		// refused) reaches its radius at once rather than holding the slot.
		if (explosion->definition.rate_of_expansion < 1) grown = explosion->radius;
		explosion->current_radius = int16_t(std::min<int32_t>(grown, explosion->radius));

		bool same = true;
		for (int32_t n = 0; n < explosion->object_reference_count; ++n)
		{
			explosion_object_reference &reference = explosion->object_references[n];
			int32_t d = reference.distance;
			if (d == EXPLOSION_REFERENCE_DONE || d >= explosion->current_radius) continue;
			// An object that no longer exists skips the damage but is still marked done below.
			if (get_datum_with_identifier(objects, reference.object_index, reference.object_identifier))
			{
				// Damage can start or free explosions, this slot among them:
				// the procedures get copies, never the slot itself.
				damage_definition_data definition = explosion->definition;
				damage_data damage = explosion->damage;
				damage.scale = scale_at_distance(d, explosion->radius);
				int16_t object_index = reference.object_index;
				damage_object(object_index, &definition, &damage);
				// The slot is fetched again after the damage. A missing datum or a changed
				// identifier means this explosion is gone, and nothing more may be written to the
				// slot.
				explosion = explosion_if_used(index);
				if (!explosion || explosion->identifier != identifier)
				{
					same = false;
					break;
				}
				// Carries the procedures' answers on to the remaining references; the scale is
				// recomputed for each.
				explosion->damage = damage;
			}
			explosion->object_references[n].distance = EXPLOSION_REFERENCE_DONE;
		}
		// Listed distances are all below the radius, so at full radius no reference is left
		// waiting and the slot can be freed.
		if (same && explosion->current_radius >= explosion->radius) delete_datum(&explosion_array, index);
	}
}

void delete_most_advanced_explosion(void)
{
	int32_t best = NONE;
	int64_t best_progress = -1;
	for (int32_t index = 0; index < explosion_array.count; ++index)
	{
		const explosion_data *explosion = explosion_if_used(index);
		if (!explosion) continue;
		// Progress is a 16-bit fraction, which compares explosions of different sizes: 300 of 600
		// gives 0x8000 and beats 300 of 1200 at 0x4000. On a tie the lower slot is chosen.
		int64_t progress = explosion->radius > 0 ? (int64_t(explosion->current_radius) * 0x10000) / explosion->radius
												 : int64_t(0x10000);
		if (progress > best_progress)
		{
			best = index;
			best_progress = progress;
		}
	}
	if (best != NONE) delete_datum(&explosion_array, best);
}

void cause_projectile_damage(projectile_damage_request *request)
{
	// The projectile's damage scale scales the damage it describes.
	damage_definition_data definition = *request->damage;
	// Works on the local copy, so the projectile's shared definition stays unchanged. A scale of
	// 128 turns 50 + 20 into 25 + 10, while the radius is not scaled.
	if (request->damage_scale != DAMAGE_SCALE_ONE)
	{
		definition.damage_base = clamp16((int64_t(definition.damage_base) * request->damage_scale) >> 8);
		definition.damage_range =
			int16_t(std::max<int64_t>(0, (int64_t(definition.damage_range) * request->damage_scale) >> 8));
	}
	damage_data damage;
	initialize_damage_data(&damage, &request->location);
	damage.aggressor_type = request->aggressor_type;
	damage.aggressor_monster_index = request->owner_unit_index;
	damage.aggressor_monster_identifier = request->owner_unit_identifier;
	damage.velocity = request->velocity;
	// A detonation inside another's damage keeps the outer one's answer.
	const int16_t outer_reported_object = damage_globals.reported_object_index;
	damage_globals.reported_object_index = int16_t(NONE);
	cause_area_damage(request->object_index, &definition, &damage);
	// Without an answer the request is left as it came. A newly started explosion gives none here,
	// because its objects are damaged in later ticks.
	if (damage.flags & _damage_reported_flag)
	{
		request->flags |= 0x1;
		request->group_index = damage.effect_group_index;
		request->place_object_index = damage_globals.reported_object_index;
	}
	damage_globals.reported_object_index = outer_reported_object;
}
