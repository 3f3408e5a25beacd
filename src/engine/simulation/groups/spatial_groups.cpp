#include "engine/simulation/groups/spatial_groups.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <bitset>
#include <cstdlib>

#include "engine/map/mesh.h"
#include "engine/map/mesh_tag.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monsters.h"
#include "platform/hook_tables.h"

namespace
{
enum
{
	CELL_SHIFT = 9,
	SCAN_SIZE = 3,
	// Units of this class are left out of every group.
	UNGROUPED_MONSTER_CLASS = 5,
	// Only groups of this class are found in a direction.
	FRONT_LINE_MONSTER_CLASS = 0,
	SEARCH_HALF_ANGLE = 0x2000
};

struct spatial_groups_globals
{
	std::array<spatial_group, MAXIMUM_MONSTERS_PER_MAP> groups;
	std::array<spatial_supergroup, MAXIMUM_MONSTERS_PER_MAP> supergroups;
	// Every unit is a member of at most one group: one table holds them all.
	std::array<int16_t, MAXIMUM_MONSTERS_PER_MAP> members;
	// By group index (the groups' list order is their order in the table):
	// the next group of the same team, and the next of the same team whose
	// type differs from the group's; NONE past the last. A supergroup looks
	// only at its own team's groups of other types than its seed's, and the
	// second link steps over a run of the seed's type at once.
	std::array<int16_t, MAXIMUM_MONSTERS_PER_MAP> next_of_team;
	std::array<int16_t, MAXIMUM_MONSTERS_PER_MAP> next_of_team_of_other_type;
	int32_t group_count;
	int32_t supergroup_count;
	int32_t member_count;
	spatial_group *first_group;
	spatial_supergroup *first_supergroup;
	std::bitset<MAXIMUM_MONSTERS_PER_MAP> grouped;
	spatial_group_hooks hooks;
};
spatial_groups_globals spatial_groups_module;

bool teams_are_allied(int16_t a, int16_t b)
{
	if (a == b) return true;
	return spatial_groups_module.hooks.teams_are_allied && spatial_groups_module.hooks.teams_are_allied(a, b);
}

const monster_definition *definition_of(int16_t type)
{
	return get_monster_definition(type);
}

// Whether a unit may stand in a group at all (the seed's test; members are
// of the seed's type, so its class is already known).
bool unit_is_groupable(int16_t monster_index, const monster_data *monster, const object_data **body)
{
	if (monster->extra_flags & _monster_is_not_targeted_flag) return false;
	*body = get_object_if_used(monster->object_index);
	if (!*body || ((*body)->flags & _object_invisible_flag)) return false;
	return !spatial_groups_module.grouped.test(size_t(monster_index));
}

int32_t scan_start(int32_t cell, int32_t size)
{
	return std::clamp(cell - 1, 0, std::max(0, size - SCAN_SIZE));
}

void flood_fill(spatial_group *group, int16_t seed)
{
	spatial_groups_globals &m = spatial_groups_module;
	int16_t *members = &m.members[size_t(m.member_count)];
	group->members = members;
	m.grouped.set(size_t(seed));
	members[0] = seed;
	int16_t count = 1;
	int32_t width = get_mesh_width(), height = get_mesh_height();
	const mesh_cell_units *cells = get_mesh_cell_units();
	for (int16_t k = 0; k < count && count < SPATIAL_GROUP_MEMBER_LIMIT; ++k)
	{
		const object_data *body = get_object(get_monster_data(members[k])->object_index);
		int32_t x0 = scan_start(body->location.location.x >> CELL_SHIFT, width);
		int32_t y0 = scan_start(body->location.location.y >> CELL_SHIFT, height);
		for (int32_t y = y0; y < std::min(y0 + SCAN_SIZE, height); ++y)
			for (int32_t x = x0; x < std::min(x0 + SCAN_SIZE, width); ++x)
			{
				visit_cell_unit_bodies(cells[int64_t(y) * width + x],
					[&](int16_t, const object_data *object)
					{
						if (object->flags & _object_invisible_flag) return;
						int16_t unit = object->owner_index;
						const monster_data *other = get_monster_data_if_used(unit);
						if (!other || m.grouped.test(size_t(unit)) ||
							(other->extra_flags & _monster_is_not_targeted_flag))
							return;
						if (other->team_index != group->team || other->monster_definition_index != group->type) return;
						m.grouped.set(size_t(unit));
						members[count++] = unit;
					});
			}
	}
	group->member_count = count;
	m.member_count += count;
}

void compute_group_extent(spatial_group *group)
{
	int64_t sum_x = 0, sum_y = 0, sum_vx = 0, sum_vy = 0, sum_cos = 0, sum_sin = 0;
	int32_t min_x = INT32_MAX, max_x = INT32_MIN, min_y = INT32_MAX, max_y = INT32_MIN;
	for (int16_t i = 0; i < group->member_count; ++i)
	{
		const object_data *body = get_object(get_monster_data(group->members[i])->object_index);
		const world_location &where = body->location;
		sum_x += where.location.x;
		sum_y += where.location.y;
		sum_vx += where.velocity.x;
		sum_vy += where.velocity.y;
		sum_cos += cosine(where.facing);
		sum_sin += sine(where.facing);
		min_x = std::min(min_x, where.location.x);
		max_x = std::max(max_x, where.location.x);
		min_y = std::min(min_y, where.location.y);
		max_y = std::max(max_y, where.location.y);
	}
	int64_t n = group->member_count;
	group->x = int32_t(sum_x / n);
	group->y = int32_t(sum_y / n);
	group->radius = std::max({max_x - group->x, group->x - min_x, group->y - min_y, max_y - group->y});
	// At most 400 members of magnitude 0x4000: the sums fit in 32 bits.
	group->facing = arctangent(int32_t(sum_cos), int32_t(sum_sin));
	group->velocity = {int16_t(sum_vx / n), int16_t(sum_vy / n)};
	const monster_definition *definition = definition_of(group->type);
	group->strength = int32_t(n * definition->strength);
	group->reach = get_monster_definition_reach(group->type);
}

int64_t squared_distance(int64_t dx, int64_t dy)
{
	return dx * dx + dy * dy;
}

int64_t centre_distance(int64_t x0, int64_t y0, int64_t x1, int64_t y1)
{
	return integer_square_root64(uint64_t(squared_distance(x1 - x0, y1 - y0)));
}

bool members_are_close(const spatial_group *a, const spatial_group *b)
{
	for (int16_t i = 0; i < a->member_count; ++i)
	{
		const world_point3d &p = get_object(get_monster_data(a->members[i])->object_index)->location.location;
		for (int16_t j = 0; j < b->member_count; ++j)
		{
			const world_point3d &q = get_object(get_monster_data(b->members[j])->object_index)->location.location;
			int64_t dx = std::llabs(int64_t(p.x) - q.x), dy = std::llabs(int64_t(p.y) - q.y);
			if (std::max(dx, dy) + std::min(dx, dy) / 2 < SUPERGROUP_MEMBER_GAP) return true;
		}
	}
	return false;
}

// The direction of a large vector: both parts shifted alike into 32 bits.
angle direction_of(int64_t x, int64_t y)
{
	while (x > INT32_MAX / 2 || x < INT32_MIN / 2 || y > INT32_MAX / 2 || y < INT32_MIN / 2)
	{
		x /= 2;
		y /= 2;
	}
	return arctangent(int32_t(x), int32_t(y));
}

// Links each group to the next of its team, and to the next of its team of
// another type, by one pass from the end of the list.
void link_groups_of_each_team(void)
{
	spatial_groups_globals &m = spatial_groups_module;
	// The nearest group seen so far (from the end) of each team met.
	std::array<int16_t, MAXIMUM_MONSTERS_PER_MAP> team_of_slot, nearest_in_slot;
	int32_t slot_count = 0;
	for (int32_t i = m.group_count - 1; i >= 0; --i)
	{
		const spatial_group &group = m.groups[size_t(i)];
		int32_t slot = 0;
		while (slot < slot_count && team_of_slot[size_t(slot)] != group.team) ++slot;
		if (slot == slot_count)
		{
			team_of_slot[size_t(slot_count)] = group.team;
			nearest_in_slot[size_t(slot_count++)] = NONE;
		}
		int16_t next = nearest_in_slot[size_t(slot)];
		m.next_of_team[size_t(i)] = next;
		// A run of the group's own type is stepped over to the first after it.
		bool next_is_of_same_type = next != NONE && m.groups[size_t(next)].type == group.type;
		m.next_of_team_of_other_type[size_t(i)] =
			next_is_of_same_type ? m.next_of_team_of_other_type[size_t(next)] : next;
		nearest_in_slot[size_t(slot)] = int16_t(i);
	}
}

int16_t index_of_group(const spatial_group *group)
{
	return int16_t(group - spatial_groups_module.groups.data());
}

void build_supergroup(spatial_supergroup *super, spatial_group *seed)
{
	spatial_groups_globals &m = spatial_groups_module;
	*super = {};
	super->team = seed->team;
	super->first_unit = seed->members[0];
	seed->flags |= _spatial_group_joined_flag;
	seed->supergroup = super;
	std::array<spatial_group *, MAXIMUM_SUPERGROUP_QUEUE> queue;
	int32_t queued = 0;
	queue[size_t(queued++)] = seed;
	int64_t strength = 0, sum_x = 0, sum_y = 0, sum_vx = 0, sum_vy = 0, sum_cos = 0, sum_sin = 0;
	int32_t members = 0;
	for (int32_t i = 0; i < queued; ++i)
	{
		spatial_group *q = queue[size_t(i)];
		members += q->member_count;
		strength += q->strength;
		sum_x += int64_t(q->x) * q->strength;
		sum_y += int64_t(q->y) * q->strength;
		sum_vx += int64_t(q->velocity.x) * q->strength;
		sum_vy += int64_t(q->velocity.y) * q->strength;
		sum_cos += int64_t(cosine(q->facing)) * q->strength;
		sum_sin += int64_t(sine(q->facing)) * q->strength;
		// The later groups of the seed's team (every queued group is of it)
		// but not of its type, in list order.
		for (int16_t next = m.next_of_team[size_t(index_of_group(q))]; next != NONE;)
		{
			spatial_group *r = &m.groups[size_t(next)];
			if (r->type == seed->type)
			{
				next = m.next_of_team_of_other_type[size_t(next)];
				continue;
			}
			next = m.next_of_team[size_t(next)];
			if (r->flags & _spatial_group_joined_flag) continue;
			int64_t gap = centre_distance(q->x, q->y, r->x, r->y) - q->radius - r->radius;
			if (gap >= SUPERGROUP_CENTRE_GAP || !members_are_close(q, r)) continue;
			r->flags |= _spatial_group_joined_flag;
			r->supergroup = super;
			if (queued < MAXIMUM_SUPERGROUP_QUEUE) queue[size_t(queued++)] = r;
		}
	}
	super->member_count = int16_t(members);
	super->strength = int32_t(strength);
	if (strength == 0) return;
	super->x = int32_t(sum_x / strength);
	super->y = int32_t(sum_y / strength);
	super->velocity = {int16_t(sum_vx / strength), int16_t(sum_vy / strength)};
	super->facing = direction_of(sum_cos, sum_sin);
	int64_t radius = 0, reach = 0;
	for (int32_t i = 0; i < queued; ++i)
	{
		const spatial_group *q = queue[size_t(i)];
		int64_t distance = centre_distance(super->x, super->y, q->x, q->y);
		radius = std::max(radius, distance + q->radius);
		reach = std::max(reach, distance + q->reach);
	}
	super->radius = int32_t(radius);
	super->reach = int32_t(reach);
}
} // namespace

int64_t integer_square_root64_of_large_value(uint64_t value)
{
	// The hardware's square root (correctly rounded) lies within one of the
	// answer; the integer steps make it exact, so every machine agrees.
	constexpr uint64_t largest_root = 0xFFFFFFFFu;
	uint64_t root = std::min<uint64_t>(uint64_t(std::sqrt(double(value))), largest_root);
	while (root > 0 && root * root > value) --root;
	while (root < largest_root && (root + 1) * (root + 1) <= value) ++root;
	return int64_t(root);
}

namespace
{
void describe_spatial_group_hooks(hook_entry_visitor visitor, void *context)
{
	const char *table = "spatial_group_hooks";
	DESCRIBE_HOOK_ENTRY(visitor, context, table, spatial_groups_module.hooks, teams_are_allied);
}

[[maybe_unused]] const bool spatial_group_hooks_described = register_hook_table(describe_spatial_group_hooks);
} // namespace

void install_spatial_group_hooks(const spatial_group_hooks *hooks)
{
	spatial_groups_module.hooks = hooks ? *hooks : spatial_group_hooks{};
}

int32_t get_monster_definition_reach(int16_t monster_definition_index)
{
	return definition_of(monster_definition_index)->value_496;
}

void initialize_spatial_groups(void)
{
	spatial_groups_module.first_group = nullptr;
	spatial_groups_module.first_supergroup = nullptr;
}

void initialize_spatial_groups_for_new_map(void)
{
	spatial_groups_module.first_group = nullptr;
	spatial_groups_module.first_supergroup = nullptr;
	spatial_groups_module.group_count = spatial_groups_module.supergroup_count = 0;
	spatial_groups_module.member_count = 0;
}

void dispose_spatial_groups_for_map(void)
{
	// The lists point at units of the map being left.
	initialize_spatial_groups_for_new_map();
}

void build_spatial_groups(void)
{
	spatial_groups_globals &m = spatial_groups_module;
	m.first_group = nullptr;
	m.first_supergroup = nullptr;
	m.group_count = m.supergroup_count = m.member_count = 0;
	m.grouped.reset();
	// No units to group while no map is being played (the editor's ticks).
	data_array *units = get_monster_data_array();
	if (units->count == NONE || !units->data) return;

	spatial_group **group_link = &m.first_group;
	for (int16_t i = 0; i < MAXIMUM_MONSTERS_PER_MAP; ++i)
	{
		const monster_data *monster = get_monster_data_if_used(i);
		const object_data *body = nullptr;
		if (!monster || !unit_is_groupable(i, monster, &body)) continue;
		if (definition_of(monster->monster_definition_index)->monster_class == UNGROUPED_MONSTER_CLASS) continue;
		spatial_group *group = &m.groups[size_t(m.group_count++)];
		*group = {};
		group->team = monster->team_index;
		group->type = monster->monster_definition_index;
		flood_fill(group, i);
		compute_group_extent(group);
		*group_link = group;
		group_link = &group->next;
	}

	link_groups_of_each_team();
	spatial_supergroup **super_link = &m.first_supergroup;
	for (spatial_group *group = m.first_group; group; group = group->next)
	{
		if (group->flags & _spatial_group_joined_flag) continue;
		spatial_supergroup *super = &m.supergroups[size_t(m.supergroup_count++)];
		build_supergroup(super, group);
		*super_link = super;
		super_link = &super->next;
	}
}

const spatial_group *get_first_spatial_group(void)
{
	return spatial_groups_module.first_group;
}

const spatial_supergroup *get_first_spatial_supergroup(void)
{
	return spatial_groups_module.first_supergroup;
}

const spatial_group *find_spatial_group_in_direction(
	const world_point2d *point, const spatial_group *group, int16_t team)
{
	int64_t d2 = squared_distance(int64_t(point->x) - group->x, int64_t(point->y) - group->y);
	angle theta = direction_of(int64_t(point->x) - group->x, int64_t(point->y) - group->y);
	for (const spatial_group *p = get_first_spatial_group(); p; p = p->next)
	{
		if (p == group || p->team != group->team || teams_are_allied(p->team, team)) continue;
		if (definition_of(p->type)->monster_class != FRONT_LINE_MONSTER_CLASS) continue;
		int64_t dx = int64_t(point->x) - p->x, dy = int64_t(point->y) - p->y;
		// The radius is taken as it is, against a squared distance.
		if (squared_distance(dx, dy) - p->radius >= d2) continue;
		if (absolute_angle_difference(direction_of(dx, dy), theta) < SEARCH_HALF_ANGLE) return p;
	}
	return nullptr;
}
