/*
 * Moves an airborne object by one tick, takes damage from an object's vitality, and finds the
 * nearest solid object along a ray. A tick works on an airborne_step: horizontal move and edge
 * fold, ground lookup, vertical move, ground, ceiling and media tests, then models and other
 * objects, and last the bounce. Each stage reads what earlier ones left in the step, so their
 * order matters. The object is written at the end, by commit_motion or, for a cancelled step, by
 * cancel_motion. Motion and damage report through bit flags and leave the consequences to the
 * caller.
 */
#include "engine/map/object_motion.h"

#include <algorithm>
#include <cstdlib>

#include "engine/map/mesh.h"
#include "engine/map/models.h"
#include "engine/map/objects.h"

namespace
{
// The map flag that gives the map a ceiling at the header's ceiling height.
constexpr uint32_t MAP_HAS_CEILING_FLAG = _map_objects_in_the_air_flag;

// What one tick of motion gathers before it commits.
struct airborne_step
{
	world_point3d old_point;
	world_point3d point;
	// Wider than the object's 16-bit velocity while gravity and bouncing work on it; commit_motion
	// narrows it.
	int32_t velocity[3];
	world_vector3d normal;
	int32_t ground;
	int32_t height_above_ground;
	bool in_media_region;
	bool ground_is_media;
	bool hit;
	bool cancelled;
	int16_t touched;
	// State bits built afresh each tick; commit_motion puts them in place of the object's old
	// ones.
	uint32_t state;
	uint32_t events;
};

int32_t cell_index_of(const world_point3d &p)
{
	return (p.y >> MESH_CELL_SHIFT) * get_mesh_width() + (p.x >> MESH_CELL_SHIFT);
}

world_point2d point2d_of(const world_point3d &p)
{
	return {p.x, p.y};
}

// Folds a coordinate back inside the edge margin, reversing its velocity.
void keep_inside_margin(int32_t *coordinate, int32_t *velocity, int32_t size, uint32_t *events)
{
	// With a size of 10240, a coordinate of 900 becomes 992 and one of 9300 becomes 9247.
	if (*coordinate < OBJECT_EDGE_MARGIN)
		*coordinate = OBJECT_EDGE_MARGIN;
	else if (*coordinate >= size - OBJECT_EDGE_MARGIN)
		*coordinate = size - OBJECT_EDGE_MARGIN - 1;
	else
		return;
	*velocity = -*velocity;
	*events |= _motion_bounced_off_edge_event;
}

// The ground is the terrain, unless the object floats and media covers the point; then the media
// height takes its place. So check_ground_and_ceiling stops a floating object at the media, while
// others sink to the terrain.
void find_ground(const object_data *object, airborne_step *step)
{
	world_point2d point = point2d_of(step->point);
	const mesh_cell *cell = get_mesh_cell(step->point.x >> MESH_CELL_SHIFT, step->point.y >> MESH_CELL_SHIFT);
	step->ground = get_mesh_point_height(&point, _mesh_height_ground);
	step->in_media_region = (cell->flags & _mesh_cell_media_flags) && object_point_in_media_coverage(&point);
	step->ground_is_media = false;
	if (step->in_media_region && (object->flags & _object_floats_flag))
	{
		step->ground = get_mesh_point_height(&point, _mesh_height_media);
		step->ground_is_media = step->ground == cell->media_height;
	}
}

void move_vertically(const object_data *object, const object_definition *definition, airborne_step *step)
{
	int32_t z = object->location.location.z;
	// Ground followers ignore gravity and velocity and close the gap to their target by at most 32
	// a tick: from 100 to a target of 180 they pass 132 and 164. A blocked surface gives no
	// target, so the height is held.
	if (definition->flags & _object_definition_follows_ground_flag)
	{
		world_point2d point = point2d_of(step->point);
		int16_t surface = get_mesh_point_height(&point, _mesh_height_surface);
		int16_t target = surface == BLOCKED_MESH_CELL_HEIGHT ? int16_t(z) : int16_t(surface + object->ground_offset);
		int32_t difference = int32_t(target) - int16_t(z);
		step->point.z =
			z + std::clamp<int32_t>(difference, -OBJECT_GROUND_FOLLOWING_SPEED, OBJECT_GROUND_FOLLOWING_SPEED);
		return;
	}
	// Gravity is added while the velocity is above the terminal one, so it can overshoot by part
	// of a step: with terminal -100 and gravity -8, -96 becomes -104 and then stays. A terminal
	// velocity of 0 means no limit.
	if (definition->terminal_velocity == 0 || definition->terminal_velocity < step->velocity[2])
		step->velocity[2] += definition->gravity;
	step->point.z = z + step->velocity[2];
}

void check_ground_and_ceiling(const mesh_cell *cell, airborne_step *step)
{
	if (step->point.z < step->ground)
	{
		if (step->in_media_region && step->ground == cell->media_height)
		{
			step->normal = {0, 0, int16_t(-TRIG_MAGNITUDE)};
		}
		else
		{
			world_point2d point = point2d_of(step->point);
			const precalculated_normal *normal = get_mesh_point_normal(&point);
			step->normal = {normal->i, normal->j, normal->k};
		}
		step->point.z = step->ground;
		step->events |= _motion_hit_ground_event;
		if (step->in_media_region) step->state |= _object_in_media_flag;
		step->hit = true;
		return;
	}
	const mesh_header *header = get_mesh_header();
	if ((header->map_flags & MAP_HAS_CEILING_FLAG) && step->point.z > header->ceiling_height)
	{
		step->normal = {0, 0, int16_t(TRIG_MAGNITUDE)};
		step->point.z = header->ceiling_height;
		step->events |= _motion_hit_ceiling_event;
		step->hit = true;
	}
}

void check_media(const object_data *object, const mesh_cell *cell, airborne_step *step)
{
	// The object's flag still holds the last committed state, while this tick's goes to
	// step->state; comparing the two gives the events.
	bool was_in_media = object->flags & _object_in_media_flag;
	if (step->in_media_region && step->point.z < cell->media_height)
	{
		step->state |= _object_in_media_flag;
		if (!was_in_media) step->events |= _motion_entered_media_event;
		// Submerged means the top is under as well: with media at 300, an object at 200 with top
		// 80 reaches 280 and counts, but with top 120 it doesn't.
		if (int64_t(step->point.z) + object->top < cell->media_height) step->state |= _object_submerged_flag;
	}
	else if (was_in_media)
	{
		step->events |= _motion_left_media_event;
	}
}

void check_models(const object_data *object, airborne_step *step)
{
	world_vector3d normal;
	int16_t model_index;
	if (!find_model_collision(&step->old_point, &step->point, &normal, &model_index, object->radius)) return;
	step->normal = normal;
	// A model hit counts as a ground hit, so an object can come to rest on a model too.
	step->events |= _motion_hit_ground_event;
	step->hit = true;
	world_point2d point = point2d_of(step->point);
	if (step->point.z < get_mesh_point_height(&point, _mesh_height_ground)) step->cancelled = true;
}

// Tests one other object; true ends the search.
bool check_object(int16_t object_index, const object_data *object, int16_t other_index, airborne_step *step)
{
	const object_data *other = get_object(other_index);
	if (!object_may_stop(object_index, object, other_index, other)) return false;
	const world_point3d &p = other->location.location;
	int64_t dx = int64_t(step->point.x) - p.x, dy = int64_t(step->point.y) - p.y;
	int64_t r = int64_t(other->radius) + object->radius;
	int64_t height = int64_t(p.z) - step->point.z;
	if (std::llabs(dx) >= r || std::llabs(dy) >= r || dx * dx + dy * dy >= r * r) return false;
	// The vertical extents must overlap. An object at 50 with bottom 0 and top 100, against one at
	// 0 with bottom 0 and top 80, gives height -50, which lies between -80 and 100.
	if (!(object->bottom - other->top < height && height < object->top - other->bottom)) return false;

	// The first touch has already moved the point, so overlapping another object from there
	// cancels the step instead of pushing again.
	if (step->touched != NONE)
	{
		step->events |= _motion_touched_second_object_event;
		step->cancelled = true;
		return true;
	}
	step->touched = other_index;
	// The height at the start of the tick tells the side. Continuing the example, a start at 90
	// gives -90, below -80: the object came from above and is set on top at 80. If the extents
	// already overlapped, the hit is sideways.
	int64_t old_height = int64_t(p.z) - step->old_point.z;
	if (old_height < object->bottom - other->top)
	{
		step->normal = {0, 0, int16_t(TRIG_MAGNITUDE)};
		step->point.z = p.z + other->top;
	}
	else if (old_height > object->top - other->bottom)
	{
		step->normal = {0, 0, int16_t(-TRIG_MAGNITUDE)};
		step->point.z = p.z + other->bottom;
	}
	else
	{
		// The direction runs from the other object to this one, so the push leads away from it.
		// Radii adding to 60 put the point about 92 from the other's centre.
		angle direction = arctangent(int32_t(dx), int32_t(dy));
		step->normal = {cosine(direction), sine(direction), 0};
		int64_t distance = r + OBJECT_PUSH_OUT_MARGIN;
		step->point.x = int32_t(p.x + ((distance * step->normal.x) >> 14));
		step->point.y = int32_t(p.y + ((distance * step->normal.y) >> 14));
	}
	step->events |= _motion_hit_object_event | (uint32_t(uint16_t(other_index)) << MOTION_OBJECT_INDEX_SHIFT);
	if ((object->flags | other->flags) & _object_does_not_bounce_flag) step->events |= _motion_no_bounce_event;
	step->hit = true;
	if (other->owner == _object_is_projectile)
	{
		step->cancelled = true;
		return true;
	}
	return false;
}

void check_objects(int16_t object_index, const object_data *object, airborne_step *step)
{
	int32_t width = get_mesh_width(), height = get_mesh_height();
	int32_t x = step->point.x >> MESH_CELL_SHIFT, y = step->point.y >> MESH_CELL_SHIFT;
	// Picks the neighbours on the side of the cell's half the point is in: x 700 is 188 into cell
	// 1, so cell 0 is searched too. The four cells cover every centre within 256 on either axis.
	int32_t sx = (step->point.x & 511) >= 256 ? 1 : -1;
	int32_t sy = (step->point.y & 511) < 256 ? -1 : 1;
	const int32_t cells[STOPPER_CELLS][2] = {{x, y}, {x + sx, y}, {x, y + sy}, {x + sx, y + sy}};
	int16_t heads[STOPPER_CELLS];
	for (int32_t c = 0; c < STOPPER_CELLS; ++c)
	{
		vassert(cells[c][0] >= 0 && cells[c][0] < width && cells[c][1] >= 0 && cells[c][1] < height,
			"cell>=mesh_cells && cell<mesh_cells+mesh_width*mesh_height");
		heads[c] = get_mesh_cell(cells[c][0], cells[c][1])->object_list_head;
	}
	// The first object touched decides where the motion ends: the tests run
	// in the cells' order and each list's.
	cell_stoppers stoppers;
	if (gather_cell_stoppers(heads, STOPPER_CELLS, object_index, object, &stoppers))
	{
		for (int32_t c = 0; c < STOPPER_CELLS; ++c)
			for (int32_t k = 0; k < stoppers.count[c]; ++k)
				if (check_object(object_index, object, stoppers.index[c][k], step)) return;
		return;
	}
	for (int16_t head : heads)
		for (int16_t other = head; other != NONE; other = get_object(other)->next_object)
			if (check_object(object_index, object, other, step)) return;
}

void respond_to_hit(const object_definition *definition, const mesh_cell *cell, airborne_step *step)
{
	if (!(step->events & _motion_no_bounce_event))
	{
		// Steeper surfaces move a low elasticity towards 192: with elasticity 64 and normal_z
		// 1024, 128 * 1024 >> 11 adds 64 and gives 128. Hits on objects keep the definition's
		// value.
		int32_t elasticity = definition->elasticity;
		int32_t normal_z = std::abs(int32_t(step->normal.z));
		if (!(step->events & _motion_hit_object_event) && normal_z < STEEP_SURFACE_NORMAL_Z &&
			elasticity < STEEP_SURFACE_ELASTICITY)
			elasticity += ((STEEP_SURFACE_ELASTICITY - elasticity) * (STEEP_SURFACE_NORMAL_Z - normal_z)) >> 11;
		world_vector3d velocity = {int16_t(step->velocity[0]), int16_t(step->velocity[1]), int16_t(step->velocity[2])};
		world_vector3d reflected;
		reflect_world_vector3d(&velocity, &step->normal, &reflected);
		step->velocity[0] = (int32_t(reflected.x) * elasticity) >> 8;
		step->velocity[1] = (int32_t(reflected.y) * elasticity) >> 8;
		step->velocity[2] = (int32_t(reflected.z) * elasticity) >> 8;
	}
	// Components of 1, -1 and 2 add to 4 and come to rest; 2, -1 and 2 add to 5 and keep moving. A
	// ceiling or object hit alone doesn't bring rest.
	if ((step->events & _motion_hit_ground_event) &&
		std::abs(step->velocity[0]) + std::abs(step->velocity[1]) + std::abs(step->velocity[2]) < OBJECT_REST_SPEED)
	{
		step->velocity[0] = step->velocity[1] = step->velocity[2] = 0;
		step->state |= _object_on_ground_flag | _object_came_to_rest_flag;
		if (step->in_media_region && step->ground == cell->media_height) step->state |= _object_resting_on_media_flag;
	}
}

// Leaves x and y as they were, so the object stays in its cell's list and needs no relinking.
void cancel_motion(object_data *object)
{
	world_point2d point = point2d_of(object->location.location);
	object->location.location.z = get_mesh_point_height(&point, _mesh_height_surface);
	object->location.velocity = {0, 0, 0};
}

void commit_motion(int16_t object_index, object_data *object, airborne_step *step)
{
	int32_t old_cell = cell_index_of(object->location.location);
	int32_t new_cell = cell_index_of(step->point);
	// Unlinking comes before the location changes and linking after it, so each call runs while
	// the object's location is in the cell concerned.
	if (old_cell != new_cell) remove_object_from_mesh(object_index);
	object->location.location = step->point;
	object->location.velocity = {int16_t(step->velocity[0]), int16_t(step->velocity[1]), int16_t(step->velocity[2])};
	object->location.height_above_ground = int16_t(step->height_above_ground);
	if (object->parasitic_object_index != NONE) get_object(object->parasitic_object_index)->location = object->location;
	if (old_cell != new_cell)
	{
		add_object_to_mesh(object_index);
		step->events |= _motion_changed_cell_event;
	}
	object->flags = (object->flags & ~uint32_t(_object_motion_state_flags)) | step->state;
}
} // namespace

// The object must not be on the ground. Once respond_to_hit has brought it to rest, the on-ground
// flag has to be cleared before the next call.
uint32_t update_airborne_object(int16_t object_index)
{
	object_data *object = get_object(object_index);
	vassert(!(object->flags & _object_on_ground_flag), "!(object->flags&_object_on_ground_flag)");
	const object_definition *definition = get_object_definition(object->definition);

	airborne_step step = {};
	step.old_point = step.point = object->location.location;
	step.velocity[0] = object->location.velocity.x;
	step.velocity[1] = object->location.velocity.y;
	step.velocity[2] = object->location.velocity.z;
	// NONE has to be set by hand, because the zero from the initialiser would read as a touched
	// object 0.
	step.touched = int16_t(NONE);

	step.point.x += step.velocity[0];
	step.point.y += step.velocity[1];
	keep_inside_margin(&step.point.x, &step.velocity[0], get_mesh_width() * 512, &step.events);
	keep_inside_margin(&step.point.y, &step.velocity[1], get_mesh_height() * 512, &step.events);

	find_ground(object, &step);
	move_vertically(object, definition, &step);
	const mesh_cell *cell = get_mesh_cell(step.point.x >> MESH_CELL_SHIFT, step.point.y >> MESH_CELL_SHIFT);
	check_ground_and_ceiling(cell, &step);
	step.height_above_ground = step.point.z - step.ground;
	check_media(object, cell, &step);

	bool moved =
		step.point.x != step.old_point.x || step.point.y != step.old_point.y || step.point.z != step.old_point.z;
	if (!(definition->flags & _object_definition_never_collides_flag) &&
		!(object->flags & _object_no_collisions_flag) && moved)
	{
		check_models(object, &step);
		if (!step.cancelled) check_objects(object_index, object, &step);
	}
	if (step.cancelled)
	{
		cancel_motion(object);
		return step.events;
	}
	// A collision may have moved the point into another cell, so the media height must be read
	// again.
	cell = get_mesh_cell(step.point.x >> MESH_CELL_SHIFT, step.point.y >> MESH_CELL_SHIFT);
	if (step.hit) respond_to_hit(definition, cell, &step);
	commit_motion(object_index, object, &step);
	return step.events;
}

// Damage -------------------------------------------------------------------------

int16_t get_damage_type_modifier(int16_t damage_type, uint16_t damage_flags)
{
	// The result indexes the modifier table, except NONE for type 11, which apply_object_damage
	// handles without asking here.
	switch (damage_type)
	{
	case 0: return 2;
	case 1: return 4;
	case 8: return 3;
	case 9: return 4;
	case 10: return 7;
	case 11: return int16_t(NONE);
	default: return damage_flags & _damage_uses_second_modifier_flag ? 1 : 0;
	}
}

// Returns whether the object is destroyed, but doesn't remove it. Report bits are added to what
// report_flags already holds, so the caller must initialise it; damage_dealt is overwritten.
// Either pointer may be null.
bool apply_object_damage(int16_t object_index, const damage_definition *damage, int32_t amount, uint16_t chance,
	uint32_t *report_flags, int32_t *damage_dealt)
{
	object_data *object = get_object(object_index);
	const object_definition *definition = get_object_definition(object->definition);
	const int16_t *modifiers = definition->damage_modifiers;
	const object_owner_hooks *hooks = get_object_owner_hooks();
	if (object->owner == _object_is_unit && hooks->get_unit_artifact_damage_modifiers)
	{
		if (const int16_t *artifact = hooks->get_unit_artifact_damage_modifiers(object->owner_index))
			modifiers = artifact;
	}

	uint32_t reports = 0;
	if ((damage->flags & _damage_reports_fifth_modifier_flag) && modifiers[5] != 0)
		reports |= _damage_report_fifth_modifier;
	if ((damage->flags & _damage_reports_eighth_modifier_flag) && modifiers[8] != 0)
		reports |= _damage_report_eighth_modifier;
	if (damage->flags & _damage_reported_back_flag) reports |= _damage_report_reported_back;

	// Modifiers are fractions of 256: an amount of 40 with modifier 128 becomes 20.
	auto scaled = [&](int16_t modifier)
	{ return int32_t(std::clamp<int64_t>((int64_t(amount) * modifiers[modifier]) >> 8, INT32_MIN, INT32_MAX)); };
	bool ignored = false;
	switch (damage->type)
	{
	case 0:
	case 1:
	case 8:
	case 9:
	case 10: amount = scaled(get_damage_type_modifier(damage->type, damage->flags)); break;
	case 11:
		amount = 0;
		if (modifiers[8] != 0) reports |= _damage_report_converted;
		break;
	default:
		// The chance is out of 65536, so 0 never ignores the damage. The draw is made even when
		// the amount is 0; moving it would change the random sequence for later callers.
		ignored = uint16_t(global_random()) < chance;
		if (!ignored && amount != 0)
		{
			amount = scaled(get_damage_type_modifier(damage->type, damage->flags));
			ignored = amount == 0;
		}
		break;
	}
	if (amount <= definition->damage_threshold) ignored = true;

	bool destroyed = false;
	if (ignored)
	{
		amount = 0;
		reports |= _damage_report_ignored;
	}
	else
	{
		// An object already at or below nothing has nothing left to lose (and
		// is never healed by a negative remainder).
		amount = std::min<int32_t>(amount, std::max<int32_t>(object->vitality, 0));
		if (damage->flags & _damage_is_permanent_flag)
			object->maximum_vitality = int16_t(object->maximum_vitality - amount);
		object->vitality = int16_t(object->vitality - amount);
		// With vitality 30, an amount of 50 is cut to 30 and leaves 0, which destroys. An object
		// already at 0 reports destroyed again on each hit that isn't ignored.
		destroyed = object->vitality < 1;
	}
	// Such a projectile still loses the vitality; just the result is changed.
	if (destroyed && object->owner == _object_is_projectile && hooks->projectile_is_indestructible &&
		hooks->projectile_is_indestructible(object->owner_index))
		destroyed = false;

	if (report_flags) *report_flags |= reports;
	if (damage_dealt) *damage_dealt = amount;
	return destroyed;
}

// Rays -----------------------------------------------------------------------------

int16_t find_object_along_ray(
	int16_t ignored_object_index, const world_point3d *start, angle facing, int16_t elevation, int32_t extra_radius)
{
	// Clamping to the second and the second-last cell keeps the three by three block inside the
	// map. The mesh must be at least 3 cells each way.
	int32_t cx = std::clamp<int32_t>(start->x >> MESH_CELL_SHIFT, 1, get_mesh_width() - 2);
	int32_t cy = std::clamp<int32_t>(start->y >> MESH_CELL_SHIFT, 1, get_mesh_height() - 2);
	int64_t cs = cosine(facing), sn = sine(facing);
	int64_t elevation_sine = sine(angle(elevation)), elevation_cosine = cosine(angle(elevation));
	if (elevation_cosine == 0) elevation_cosine = 1;

	int16_t best = int16_t(NONE);
	int64_t best_along = 0;
	for (int32_t y = cy - 1; y <= cy + 1; ++y)
	{
		for (int32_t x = cx - 1; x <= cx + 1; ++x)
		{
			for (int16_t i = get_mesh_cell(x, y)->object_list_head; i != NONE; i = get_object(i)->next_object)
			{
				const object_data *p = get_object(i);
				if (i == ignored_object_index || !(p->flags & _object_solid_flag) ||
					(p->flags & _object_invisible_flag))
					continue;
				int64_t dx = int64_t(p->location.location.x) - start->x,
						dy = int64_t(p->location.location.y) - start->y;
				// Distance along the ray by projection; what is left of the squared distance is
				// the squared sideways miss. For an offset of 300 ahead and 100 aside, along is
				// 300 and the miss 100, within a reach of 30 + 170.
				int64_t along = (cs * dx + sn * dy) >> 14;
				if (along <= 0 || along >= RAY_REACH) continue;
				int64_t reach = int64_t(p->radius) + RAY_MARGIN + extra_radius;
				if (dx * dx + dy * dy - along * along >= reach * reach) continue;
				// The ray's height is taken at the object's near side, one radius before its
				// centre. The extra radius widens the sideways test but not this one.
				int64_t z = start->z + ((along - p->radius) * elevation_sine) / elevation_cosine;
				int64_t pz = p->location.location.z;
				if (z < pz + p->bottom - RAY_MARGIN || z > pz + p->top + RAY_MARGIN) continue;
				// On a tie the object met first is kept.
				if (best == NONE || along < best_along)
				{
					best = i;
					best_along = along;
				}
			}
		}
	}
	return best;
}
