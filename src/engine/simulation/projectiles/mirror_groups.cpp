/*
 * Keeps the map's pool of mirrors and turns each one's state and tick count into an opacity. A
 * mirror is made in the starting state, fades in, runs until its lifetime is spent or
 * end_mirror_group is called, then fades out and gives up its slot; update_mirror_groups drives
 * all of this once per tick. A mirror refers to its local projectile group by index alone, so when
 * a group is deleted its mirrors should go with it through
 * delete_mirror_groups_of_local_projectile_group, or they would show whichever group takes the
 * slot next.
 */
#include "engine/simulation/projectiles/mirror_groups.h"

#include <cstring>

#include "cseries/assertions.h"
#include "engine/graphics/view.h"
#include "engine/map/mesh.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "platform/hook_tables.h"

namespace
{
data_array mirror_group_array = {"mirror groups", 0, MAXIMUM_MIRROR_GROUPS_PER_MAP, SIZEOF_STRUCT_MIRROR_GROUP_DATA, 0};
mirror_group_hooks mirror_hooks = {};

constexpr int32_t FULL_FADE = 65535;

// Entry points test this first, so a call made before the array is allocated, or while its count
// reads NONE, does nothing.
bool array_ready(void)
{
	return mirror_group_array.data && mirror_group_array.count != NONE;
}

mirror_group_data *mirror_if_used(int16_t index)
{
	return static_cast<mirror_group_data *>(get_datum_if_used(&mirror_group_array, index));
}

// The group a mirror shows, when it still exists.
const local_projectile_group_data *shown_group(const mirror_group_data *mirror)
{
	data_array *groups = get_local_projectile_group_data_array();
	// The index is checked against the array's limit before the lookup, so NONE or an odd value in
	// a request ends as null.
	if (!groups->data || groups->count == NONE || mirror->group < 0 || mirror->group >= groups->maximum_count)
		return nullptr;
	return static_cast<const local_projectile_group_data *>(get_datum_if_used(groups, mirror->group));
}

void delete_mirror(int16_t index)
{
	delete_datum(&mirror_group_array, index);
}

void describe_mirror_group_hooks(hook_entry_visitor visitor, void *context)
{
	const char *table = "mirror_group_hooks";
	DESCRIBE_HOOK_ENTRY(visitor, context, table, mirror_hooks, extinguish_fire_cell);
}

[[maybe_unused]] const bool mirror_group_hooks_described = register_hook_table(describe_mirror_group_hooks);
} // namespace

void install_mirror_group_hooks(const mirror_group_hooks *hooks)
{
	// The table is copied, so the caller's need not outlive the call; null puts back an empty
	// table.
	mirror_hooks = hooks ? *hooks : mirror_group_hooks{};
}

void initialize_mirror_groups(void)
{
	if (!mirror_group_array.data) allocate_data_array(&mirror_group_array);
}

void initialize_mirror_groups_for_new_map(void)
{
	if (mirror_group_array.data) initialize_data_array(&mirror_group_array);
}

void dispose_mirror_groups_for_map(void)
{
	if (mirror_group_array.data) invalidate_data_array(&mirror_group_array);
}

data_array *get_mirror_group_data_array(void)
{
	return &mirror_group_array;
}

mirror_group_data *get_mirror_group(int16_t mirror_index)
{
	return static_cast<mirror_group_data *>(get_datum(&mirror_group_array, mirror_index));
}

int16_t new_mirror_group(const new_mirror_group_data *data)
{
	if (!array_ready()) return int16_t(NONE);
	// shown_group reads only the group of the record it is given, so a temporary one lets the
	// request pass the same test that later lookups use, before a slot is taken.
	mirror_group_data probe = {};
	probe.group = data->group;
	// A starter whose group could not be made goes without a mirror.
	if (!shown_group(&probe)) return int16_t(NONE);
	int32_t index = new_datum(&mirror_group_array);
	if (index == NONE) return int16_t(NONE);
	auto *mirror = static_cast<mirror_group_data *>(get_datum(&mirror_group_array, index));
	// The identifier belongs to the slot, not to the request, so it is carried over the clearing.
	int16_t identifier = mirror->identifier;
	std::memset(mirror, 0, sizeof(*mirror));
	mirror->identifier = identifier;
	mirror->group = data->group;
	mirror->location = data->location;
	mirror->lifetime = data->lifetime;
	mirror->startup_transition_time = data->startup_transition_time;
	mirror->ending_transition_time = data->ending_transition_time;
	mirror->decals_left = MAXIMUM_MIRROR_GROUP_DECALS;
	mirror->state = _mirror_group_starting;
	mirror->ticks_in_state = 0;
	return int16_t(index);
}

void end_mirror_group(int16_t mirror_index)
{
	mirror_group_data *mirror = array_ready() ? mirror_if_used(mirror_index) : nullptr;
	// A second call must not reset the tick count, or a mirror already fading out would begin its
	// fade again.
	if (!mirror || mirror->state == _mirror_group_ending) return;
	mirror->state = _mirror_group_ending;
	mirror->ticks_in_state = 0;
}

void issue_mirror_group_effects(int16_t group_index, const world_point3d *offset)
{
	if (!array_ready()) return;
	const local_projectile_group_data *group = get_local_projectile_group(group_index);
	const local_projectile_group_definition *definition =
		get_local_projectile_group_definition(group->definition_index);
	if (!definition || definition->decal_sequence == NONE) return;
	for (int16_t i = 0; i < mirror_group_array.count; ++i)
	{
		mirror_group_data *mirror = mirror_if_used(i);
		// Each stamp uses up one of the mirror's decals, so a long-lived mirror stops marking the
		// ground.
		if (!mirror || mirror->group != group_index || mirror->decals_left <= 0) continue;
		// The particle's offset from its own group's centre is applied to the mirror's location
		// instead; only x and y matter for a decal.
		world_point2d point = {
			int32_t(int64_t(mirror->location.x) + offset->x), int32_t(int64_t(mirror->location.y) + offset->y)};
		stamp_local_mesh_decal(definition->collection_index, definition->decal_sequence, &point);
		mirror->decals_left -= 1;
	}
}

// These mirrors vanish at once, with no ending fade and no call to put out a fire.
void delete_mirror_groups_of_local_projectile_group(int16_t group_index)
{
	if (!array_ready()) return;
	for (int16_t i = 0; i < mirror_group_array.count; ++i)
	{
		const mirror_group_data *mirror = mirror_if_used(i);
		if (mirror && mirror->group == group_index) delete_mirror(i);
	}
}

void update_mirror_groups(void)
{
	if (!array_ready()) return;
	for (int16_t i = 0; i < mirror_group_array.count; ++i)
	{
		mirror_group_data *mirror = mirror_if_used(i);
		if (!mirror) continue;
		int32_t fade = 0;
		switch (mirror->state)
		{
		case _mirror_group_running:
			// The count is lowered before the test: a lifetime of 2 goes 1, 0, -1, and the third
			// running tick starts the ending. The final -1 equals NONE but is not read again, as
			// the state has changed.
			if (mirror->lifetime != NONE)
			{
				mirror->lifetime -= 1;
				if (mirror->lifetime < 0) end_mirror_group(i);
			}
			break;
		case _mirror_group_starting:
			mirror->ticks_in_state += 1;
			// With a time of 4, tick 1 gives a fade of 65535 - 16384 = 49151 and an opacity of
			// 16383. A time of 0 fails the comparison, so the division is not reached.
			if (mirror->ticks_in_state < mirror->startup_transition_time)
				fade = FULL_FADE - int32_t(int64_t(mirror->ticks_in_state) * 65536 / mirror->startup_transition_time);
			else
			{
				mirror->state = _mirror_group_running;
				mirror->ticks_in_state = 0;
			}
			break;
		case _mirror_group_ending:
			mirror->ticks_in_state += 1;
			if (mirror->ticks_in_state < mirror->ending_transition_time)
				fade = int32_t(int64_t(mirror->ticks_in_state) * 65536 / mirror->ending_transition_time);
			else
			{
				// The group's flag and the location are read before the deletion, since the slot
				// is free afterwards.
				const local_projectile_group_data *group = shown_group(mirror);
				bool mirrored = group && (group->flags & _local_projectile_group_mirrored_flag);
				world_point3d location = mirror->location;
				delete_mirror(i);
				if (mirrored && mirror_hooks.extinguish_fire_cell)
					mirror_hooks.extinguish_fire_cell(location.x / 512, location.y / 512);
				// Skips the opacity write below, which would land in the freed slot.
				continue;
			}
			break;
		default: break;
		}
		mirror->opacity = uint16_t(int64_t(FULL_FADE - fade) * 65535 / 65536);
	}
}

const local_projectile_group_data *get_mirror_group_shown_group(const mirror_group_data *mirror)
{
	return shown_group(mirror);
}
