#include "engine/map/objects.h"
#include "platform/hook_tables.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <vector>

#include "cseries/formatting.h"
#include "engine/errors/error_manager.h"
#include "engine/map/media_coverage.h"
#include "engine/map/mesh.h"

data_array object_array = {"object", 0, MAXIMUM_OBJECTS_PER_MAP, SIZEOF_STRUCT_OBJECT_DATA, 0};

namespace
{
struct objects_globals_data
{
	object_owner_hooks owner_hooks;
	object_sound_procedure play_sound;
	// The units in each cell's list, for the cells they were counted in: a
	// map loaded or resized since is counted again from its lists.
	std::vector<mesh_cell_units> cell_units;
	const mesh_cell *counted_cells;
};

objects_globals_data objects_globals = {};

definition_group object_definition_group = {"object", OBJECT_DEFINITION_GROUP_TAG, OBJECT_DEFINITION_VERSION,
	MAXIMUM_OBJECT_DEFINITIONS, SIZEOF_STRUCT_OBJECT_DEFINITION, nullptr, postprocess_object_definition, nullptr,
	nullptr, object_definition_bs_data, DEFINITION_GROUP_VERSION_CODE};

object_definition make_default_object_definition(void)
{
	object_definition definition;
	std::memset(&definition, 0, sizeof(definition));
	definition.gravity = -2;
	definition.elasticity = 128;
	definition.vitality_base = OBJECT_FACTOR_ONE;
	definition.scale_base = OBJECT_FACTOR_ONE;
	std::fill(
		std::begin(definition.damage_modifiers), std::end(definition.damage_modifiers), int16_t(OBJECT_FACTOR_ONE));
	return definition;
}

const object_definition default_object_definition = make_default_object_definition();

// Objects take the 16-bit negation of the pool's identifier.
int16_t negated_identifier(int16_t identifier)
{
	return int16_t(uint16_t(0u - uint16_t(identifier)));
}

mesh_cell *cell_under(const object_data *object)
{
	return get_mesh_cell(
		object->location.location.x >> MESH_CELL_SHIFT, object->location.location.y >> MESH_CELL_SHIFT);
}

int64_t mesh_cell_count(void)
{
	return int64_t(get_mesh_width()) * get_mesh_height();
}

// The first unit's body at or after `index` in a list, or NONE.
int16_t first_unit_from(int16_t index)
{
	while (index != NONE)
	{
		const uint8_t *slot = datum_slot_if_in_range(&object_array, index);
		if (!slot || !datum_slot_is_used(slot)) break;
		const auto *object = reinterpret_cast<const object_data *>(slot);
		if (object->owner == _object_is_unit) return index;
		index = object->next_object;
	}
	return int16_t(NONE);
}

mesh_cell_units count_units_in_list(const mesh_cell *cell)
{
	mesh_cell_units units = {0, first_unit_from(cell->object_list_head)};
	for (int16_t index = units.first_object_index; index != NONE;)
	{
		const uint8_t *slot = datum_slot_if_in_range(&object_array, index);
		if (!slot || !datum_slot_is_used(slot)) break;
		const auto *object = reinterpret_cast<const object_data *>(slot);
		if (object->owner == _object_is_unit && units.count < UINT16_MAX) ++units.count;
		index = object->next_object;
	}
	return units;
}

// The counts, counted again from the lists when the map's cells are not
// those they were counted for.
std::vector<mesh_cell_units> &cell_units(void)
{
	const mesh_cell *cells = get_mesh_cells();
	std::vector<mesh_cell_units> &units = objects_globals.cell_units;
	if (cells != objects_globals.counted_cells || int64_t(units.size()) != mesh_cell_count())
	{
		units.assign(size_t(mesh_cell_count()), {0, int16_t(NONE)});
		for (size_t i = 0; i < units.size(); ++i) units[i] = count_units_in_list(&cells[i]);
		objects_globals.counted_cells = cells;
	}
	return units;
}

mesh_cell_units &units_of(const mesh_cell *cell)
{
	std::vector<mesh_cell_units> &units = cell_units();
	return units[size_t(cell - objects_globals.counted_cells)];
}

// A unit's body pushed on a list's head is its first unit.
void count_unit_pushed(const mesh_cell *cell, int16_t object_index, const object_data *object)
{
	if (object->owner != _object_is_unit) return;
	mesh_cell_units &units = units_of(cell);
	if (units.count < UINT16_MAX) ++units.count;
	units.first_object_index = object_index;
}

// A unit's body linked in behind another object: the first unit is looked
// for again, since it may have been linked in front of it.
void count_unit_linked_behind(const mesh_cell *cell, const object_data *object)
{
	if (object->owner != _object_is_unit) return;
	mesh_cell_units &units = units_of(cell);
	if (units.count < UINT16_MAX) ++units.count;
	units.first_object_index = first_unit_from(cell->object_list_head);
}

// A unit's body unlinked (its link still names what followed it). When it
// was the first unit, everything in front of it was not a unit, so the next
// one is found behind it.
void count_unit_leaving(const mesh_cell *cell, int16_t object_index, const object_data *object)
{
	if (object->owner != _object_is_unit) return;
	mesh_cell_units &units = units_of(cell);
	if (units.count > 0) --units.count;
	if (units.first_object_index == object_index) units.first_object_index = first_unit_from(object->next_object);
}

bool is_listed_in(const mesh_cell *cell, int16_t object_index)
{
	int32_t walked = 0;
	for (int16_t index = cell->object_list_head; index != NONE && walked <= MAXIMUM_OBJECTS_PER_MAP; ++walked)
	{
		if (index == object_index) return true;
		const object_data *entry = get_object_if_used(index);
		if (!entry) break;
		index = entry->next_object;
	}
	return false;
}

void push_on_cell(int16_t object_index, object_data *object)
{
	mesh_cell *cell = cell_under(object);
	units_of(cell);
	object->next_object = cell->object_list_head;
	cell->object_list_head = object_index;
	count_unit_pushed(cell, object_index, object);
}

// Where a request must stand: inside the map, the record corrected in place.
void clamp_request_into_map(new_object_data *data)
{
	int32_t width = get_mesh_width() * 512, height = get_mesh_height() * 512;
	world_point3d &p = data->location.location;
	if (p.x < 0 || p.x >= width || p.y < 0 || p.y >= height)
	{
		p.x = std::clamp(p.x, 0, width - 1);
		p.y = std::clamp(p.y, 0, height - 1);
	}
}

void set_initial_media_state(object_data *object)
{
	world_point2d point = {object->location.location.x, object->location.location.y};
	const mesh_cell *cell = cell_under(object);
	if (object->location.location.z < cell->media_height && (cell->flags & _mesh_cell_media_flags) &&
		object_point_in_media_coverage(&point))
	{
		object->flags |= _object_in_media_flag;
		if (int64_t(object->location.location.z) + object->top < cell->media_height)
			object->flags |= _object_submerged_flag;
	}
}
} // namespace

bool gather_cell_stoppers(const int16_t *list_heads, int32_t cell_count, int16_t mover_index, const object_data *mover,
	cell_stoppers *stoppers)
{
	vassert(cell_count >= 0 && cell_count <= STOPPER_CELLS, "cell_count>=0 && cell_count<=STOPPER_CELLS");
	int16_t next[STOPPER_CELLS];
	int32_t walking = 0;
	for (int32_t c = 0; c < cell_count; ++c)
	{
		next[c] = list_heads[c];
		stoppers->count[c] = 0;
		walking += next[c] != NONE;
	}
	while (walking > 0)
		for (int32_t c = 0; c < cell_count; ++c)
		{
			const int16_t index = next[c];
			if (index == NONE) continue;
			const uint8_t *slot = datum_slot_if_in_range(&object_array, index);
			const auto *object =
				slot && datum_slot_is_used(slot) ? reinterpret_cast<const object_data *>(slot) : nullptr;
			next[c] = object ? object->next_object : int16_t(NONE);
			walking -= next[c] == NONE;
			if (!object || !object_may_stop(mover_index, mover, index, object)) continue;
			if (stoppers->count[c] == STOPPERS_PER_CELL) return false;
			stoppers->index[c][stoppers->count[c]++] = index;
		}
	return true;
}

// Media --------------------------------------------------------------------------

bool object_point_in_media_coverage(const world_point2d *point)
{
	if (media_coverage_loaded()) return point_in_media_coverage(point->x >> 6, point->y >> 6);
	return mesh_point_is_under_media(point);
}

void install_object_owner_hooks(const object_owner_hooks *hooks)
{
	objects_globals.owner_hooks = hooks ? *hooks : object_owner_hooks{};
}

const object_owner_hooks *get_object_owner_hooks(void)
{
	return &objects_globals.owner_hooks;
}

// Lifecycle -------------------------------------------------------------------

void initialize_objects(void)
{
	if (!object_array.data) allocate_data_array(&object_array);
	if (!object_definition_group.definitions) initialize_definition_group(&object_definition_group);
}

// The cells of an open map hold indices into the pool: once the pool is
// emptied, an index left in a cell would name whatever object takes that slot
// next, and lists built over stale links can meet in a circle.
static void empty_cell_lists_of_open_map(void)
{
	if (get_mesh_cells()) clear_mesh_object_lists(0, 0, get_mesh_width(), get_mesh_height());
}

void initialize_objects_for_new_map(void)
{
	empty_cell_lists_of_open_map();
	if (object_array.count != NONE) invalidate_data_array(&object_array);
	initialize_data_array(&object_array);
	initialize_definition_group_for_new_map(&object_definition_group);
	objects_globals.counted_cells = nullptr;
}

void dispose_objects_for_map(void)
{
	empty_cell_lists_of_open_map();
	if (object_array.data && object_array.count != NONE) invalidate_data_array(&object_array);
	dispose_definition_group_for_map(&object_definition_group);
	objects_globals.cell_units = {};
	objects_globals.counted_cells = nullptr;
}

data_array *get_object_data_array(void)
{
	return &object_array;
}

definition_group *get_object_definition_group(void)
{
	return &object_definition_group;
}

// Definitions ------------------------------------------------------------------

int32_t load_object_definition(tag subgroup_tag)
{
	int32_t index = load_definition(&object_definition_group, subgroup_tag);
	if (index == NONE) return NONE;
	// A record its postprocess refused is dropped: no object is made from it.
	if (!object_definition_valid(get_object_definition(index), nullptr, 0))
	{
		remove_definition(&object_definition_group, index);
		return NONE;
	}
	return index;
}

object_definition *get_object_definition(int32_t definition_index)
{
	return static_cast<object_definition *>(get_definition(&object_definition_group, definition_index));
}

const object_definition *get_default_object_definition(void)
{
	return &default_object_definition;
}

int16_t get_default_object_definition_query(int16_t)
{
	return int16_t(NONE);
}

bool object_definition_valid(const object_definition *definition, char *reason, size_t reason_size)
{
	// New objects draw scale and vitality from these; a negative scale is a
	// broken invariant of the pool and a negative range an empty draw.
	const char *broken = nullptr;
	if (definition->scale_base < 0 || definition->scale_range < 0)
		broken = "negative scale";
	else if (definition->vitality_range < 0)
		broken = "negative vitality range";
	if (broken && reason) std::snprintf(reason, reason_size, "%s", broken);
	return !broken;
}

bool postprocess_object_definition(definition_group *group, int32_t definition_index, tag_index, void *definition)
{
	char reason[TEMPORARY_TEXT_SIZE];
	if (object_definition_valid(static_cast<const object_definition *>(definition), reason, sizeof(reason)))
		return true;
	report_error_here(_error_data_corrupted, "object definition '%s' refused: %s.",
		get_definition_name(group, definition_index), reason);
	return false;
}

// The pool -----------------------------------------------------------------------

int16_t new_object(new_object_data *data)
{
	int32_t index = new_datum(&object_array);
	vassert(data->owner >= 0, "data->owner>=0");
	vassert(data->scale >= 0, "data->scale>=0");
	if (index == NONE) return int16_t(NONE);
	auto object_index = int16_t(index);

	const object_definition *definition = get_object_definition(data->definition);
	clamp_request_into_map(data);

	object_data *object = get_object(object_index);
	object->identifier = negated_identifier(object->identifier);
	object->definition = int8_t(data->definition);
	object->importance = uint8_t(data->importance);
	object->owner = int8_t(data->owner);
	object->owner_index = data->owner_index;
	object->scale = data->scale;
	object->geometry = int8_t(NONE);
	object->artifact_count = int8_t(NONE);
	object->location = data->location;
	object->parasitic_object_index = int16_t(NONE);
	object->collection = int8_t(data->collection);
	object->permutation = uint8_t(data->permutation * 8);
	object->ignored_object = int16_t(NONE);
	object->location.height_above_ground = 0;

	vassert(!(data->flags & _new_object_relative_to_ground_flag),
		"_new_object_relative_to_ground_flag is no longer supported (and shouldn't be necessary)");
	if (data->flags & _new_object_on_ground_flag) object->flags |= _object_on_ground_flag;
	if (definition->flags & _object_definition_follows_ground_flag)
	{
		world_point2d point = {object->location.location.x, object->location.location.y};
		object->ground_offset =
			int16_t(int64_t(object->location.location.z) - get_mesh_point_height(&point, _mesh_height_surface));
	}
	set_initial_media_state(object);
	if (data->collection == NONE) object->flags |= _object_invisible_flag;
	push_on_cell(object_index, object);

	int16_t vitality = definition->vitality_base;
	if (definition->vitality_range >= 1)
		vitality = int16_t(vitality + ((int32_t(definition->vitality_range) * int32_t(global_random())) >> 16));
	object->vitality = object->maximum_vitality = vitality;
	return object_index;
}

void delete_object(int16_t object_index)
{
	remove_object_from_mesh(object_index);
	object_data *object = get_object(object_index);
	if (object->parasitic_object_index != NONE) delete_datum(&object_array, object->parasitic_object_index);
	delete_datum(&object_array, object_index);
}

void play_object_sound(int16_t sound_index, const object_data *object)
{
	if (objects_globals.play_sound) objects_globals.play_sound(sound_index, &object->location.location);
}

void set_object_sound_procedure(object_sound_procedure procedure)
{
	objects_globals.play_sound = procedure;
}

int16_t copy_object(int16_t object_index)
{
	object_data *source = get_object(object_index);
	int32_t index = new_datum(&object_array);
	if (index == NONE) return int16_t(NONE);
	auto copy_index = int16_t(index);
	object_data *copy = get_object(copy_index);
	// The copy keeps an identifier of its own: two live objects answering to
	// one identifier would make lookups by identifier depend on slot order.
	int16_t identifier = negated_identifier(copy->identifier);
	*copy = *source;
	copy->identifier = identifier;
	copy->parasitic_object_index = int16_t(NONE);
	const mesh_cell *cell = cell_under(source);
	units_of(cell);
	copy->next_object = source->next_object;
	source->next_object = copy_index;
	count_unit_linked_behind(cell, copy);
	copy->flags &= ~uint32_t(_object_selection_flags);
	return copy_index;
}

void set_object_owner(int16_t object_index, int16_t owner, int16_t owner_index)
{
	object_data *object = get_object(object_index);
	const bool was_unit = object->owner == _object_is_unit;
	object->owner = int8_t(owner);
	object->owner_index = owner_index;
	if (was_unit == (owner == _object_is_unit) || !get_mesh_cells()) return;
	// Rare (a copy of a body becoming an effect): the cell is counted again.
	const mesh_cell *cell = cell_under(object);
	if (!(object->flags & _object_parasitic_flag) && is_listed_in(cell, object_index))
		units_of(cell) = count_units_in_list(cell);
}

void replace_object(int16_t target_index, int16_t source_index)
{
	vassert(target_index != source_index, "target_index!=source_index");
	object_data saved = *get_object(source_index);
	// The source's parasite moves with it rather than being freed with the
	// source, and the target's own parasite is freed rather than lost.
	int16_t moved_parasite = saved.parasitic_object_index;
	get_object(source_index)->parasitic_object_index = int16_t(NONE);
	delete_object(source_index);

	object_data *target = get_object(target_index);
	saved.identifier = target->identifier;
	remove_object_from_mesh(target_index);
	if (target->parasitic_object_index != NONE) delete_datum(&object_array, target->parasitic_object_index);
	*target = saved;
	target->parasitic_object_index = moved_parasite;
	push_on_cell(target_index, target);
}

void attach_parasitic_object(int16_t parent_index, int16_t object_index)
{
	object_data *parent = get_object(parent_index);
	vassert(parent->parasitic_object_index == NONE, "parent_object->parasitic_object_index==NONE");
	remove_object_from_mesh(object_index);
	parent->parasitic_object_index = object_index;
	get_object(object_index)->flags |= _object_parasitic_flag;
}

void remove_object_from_mesh(int16_t object_index)
{
	object_data *object = get_object(object_index);
	mesh_cell *cell = cell_under(object);
	units_of(cell);
	int16_t *link = &cell->object_list_head;
	while (*link != NONE)
	{
		object_data *entry = get_object(*link);
		if (*link == object_index)
		{
			*link = entry->next_object;
			count_unit_leaving(cell, object_index, entry);
			return;
		}
		// A parasite shares its parent's location: it is found, and let go,
		// through the parent in the parent's cell.
		if (entry->parasitic_object_index == object_index)
		{
			entry->parasitic_object_index = int16_t(NONE);
			return;
		}
		link = &entry->next_object;
	}
	char reason[TEMPORARY_TEXT_SIZE];
	bounded_sprintf(reason, "couldn't find object #%d in mesh", int(object_index));
	vhalt(reason);
}

void add_object_to_mesh(int16_t object_index)
{
	push_on_cell(object_index, get_object(object_index));
}

void rebuild_object_mesh_lists(void)
{
	clear_mesh_object_lists(0, 0, get_mesh_width(), get_mesh_height());
	// Counted again, from the emptied lists, by the first push.
	objects_globals.counted_cells = nullptr;
	for (int32_t i = 0; i < object_array.count; ++i)
	{
		auto *object = static_cast<object_data *>(get_datum_if_used(&object_array, i));
		// Parasites stay out of the lists: they are reached through their parent.
		if (object && !(object->flags & _object_parasitic_flag)) push_on_cell(int16_t(i), object);
	}
}

void relink_objects_in_cells(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
	if (!object_array.data || object_array.count == NONE) return;
	// The emptied cells' counts start again from their lists.
	std::vector<mesh_cell_units> &units = cell_units();
	const int32_t width = get_mesh_width();
	for (int32_t y = std::max(y0, 0); y < std::min(y1, get_mesh_height()); ++y)
		for (int32_t x = std::max(x0, 0); x < std::min(x1, width); ++x)
		{
			const int64_t i = int64_t(y) * width + x;
			units[size_t(i)] = count_units_in_list(&objects_globals.counted_cells[i]);
		}
	for (int32_t i = 0; i < object_array.count; ++i)
	{
		auto *object = static_cast<object_data *>(get_datum_if_used(&object_array, i));
		if (!object || (object->flags & _object_parasitic_flag)) continue;
		int32_t x = object->location.location.x >> MESH_CELL_SHIFT, y = object->location.location.y >> MESH_CELL_SHIFT;
		if (x >= x0 && x < x1 && y >= y0 && y < y1) push_on_cell(int16_t(i), object);
	}
}

const mesh_cell_units *get_mesh_cell_units(void)
{
	return get_mesh_cells() ? cell_units().data() : nullptr;
}

world_point3d *get_object_point(int16_t mode, int16_t object_index, world_point3d *point)
{
	const object_data *object = get_object(object_index);
	*point = object->location.location;
	switch (mode)
	{
	case _object_point_location: break;
	case _object_point_middle:
		point->z = pin_world_coordinate(int64_t(point->z) + ((object->bottom + object->top) >> 1));
		break;
	default:
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "what is get_object_point() mode #%d?", int(mode));
		vhalt(reason);
	}
	}
	return point;
}

int16_t get_object_indices(const int16_t *identifiers, int16_t *indices, int16_t count)
{
	int16_t written = 0;
	for (int16_t n = 0; n < count; ++n)
	{
		for (int32_t i = 0; i < object_array.count; ++i)
		{
			auto *object = static_cast<object_data *>(get_datum_if_used(&object_array, i));
			if (object && object->identifier == identifiers[n] && !(object->flags & _object_invisible_flag))
			{
				indices[written++] = int16_t(i);
				break;
			}
		}
	}
	return written;
}

namespace
{
void describe_object_hooks(hook_entry_visitor visitor, void *context)
{
	DESCRIBE_HOOK_ENTRY(
		visitor, context, "object_owner_hooks", objects_globals.owner_hooks, get_unit_artifact_damage_modifiers);
	DESCRIBE_HOOK_ENTRY(
		visitor, context, "object_owner_hooks", objects_globals.owner_hooks, projectile_is_indestructible);
	visitor("object_sound_procedure", "play_sound", objects_globals.play_sound != nullptr, context);
}

[[maybe_unused]] const bool object_hooks_described = register_hook_table(describe_object_hooks);
}
