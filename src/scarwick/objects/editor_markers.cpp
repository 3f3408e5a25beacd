/*
 * Keeps the map's marker list and marker palette, and gives markers their objects in the world
 * while the map is edited. initialize_editor_markers puts the editor's own resolve, create and
 * delete procedures in place for four marker types, and dispose_editor_markers puts the former
 * ones back. place_marker appends a marker and then asks for its object, whose index and
 * identifier take_object writes into the marker. Both lists are changed by building a new array
 * and setting it whole, so pointers into them must be fetched again after a change. Palette
 * indices count entries of one type, and the tool lists number the same entries from 1.
 */
#include "scarwick/objects/editor_markers.h"

#include <algorithm>
#include <bitset>
#include <cstring>
#include <iterator>

#include "engine/data/definitions.h"
#include "engine/errors/error_manager.h"
#include "engine/graphics/collection_references.h"
#include "engine/graphics/shapes.h"
#include "engine/map/mesh.h"
#include "engine/map/object_shapes.h"
#include "engine/map/objects.h"
#include "engine/simulation/world_effects/effect_definitions.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monster_queries.h"
#include "engine/simulation/units/unit_definitions.h"
#include "scarwick/mesh_tools/mesh_editor.h"
#include "scarwick/mesh_tools/terrain_utils.h"
#include "scarwick/pictures/overhead_view.h"
#include "sound/sound_vorn.h"
#include "sound_utils/ambient_sound_definitions.h"
#include "tag_files/tag_files.h"
#include "scarwick/scarwick_shell.h"
#include "scarwick/screen_layer.h"

namespace
{
// The marker types whose things the editor makes itself (placeholders, or
// groups tied to a placeholder) in place of the simulation's.
constexpr int16_t editor_marker_types[] = {
	_marker_observer, _marker_unit, _marker_sound_source, _marker_local_projectile_group};
constexpr size_t NUMBER_OF_EDITOR_MARKER_TYPES = std::size(editor_marker_types);

struct editor_markers_globals_data
{
	editor_unit_queries unit_queries = {};
	tool_palette_list_procedures lists = {};
	bool tool_palette_lists_filled = false;
	// While the editor's rows are in place: what they replaced, given back
	// when the editor is taken down.
	bool rows_installed = false;
	// Row i belongs to editor_marker_types[i], so both are walked with the same index.
	installed_marker_procedures replaced_rows[NUMBER_OF_EDITOR_MARKER_TYPES] = {};
};

editor_markers_globals_data editor_markers_globals;

const char *map_name(void)
{
	tag_index index = get_mesh_tag_index();
	return index == NONE ? "<no map>" : tag_file_get_name(index);
}

// A pool whose count is NONE is not reported as full; the caller then goes on and the object's
// creation decides.
bool object_pool_is_full(void)
{
	const data_array *objects = get_object_data_array();
	return objects->count != NONE && objects->actual_count >= objects->maximum_count;
}

// Types whose markers make a world object in the editor.
bool type_makes_object(int16_t type)
{
	// place_marker checks for room in the object pool only for these types. Others, models and
	// model animations among them, can be placed while the pool is full.
	switch (type)
	{
	case _marker_observer:
	case _marker_scenery:
	case _marker_unit:
	case _marker_sound_source:
	case _marker_projectile:
	case _marker_local_projectile_group: return true;
	default: return false;
	}
}

// The count goes up when a marker gets an object and down in delete_marker. A marker whose palette
// entry can't be found is not counted.
void count_instance(const marker_data *marker)
{
	if (marker_palette_entry *entry = get_marker_palette_entry(marker->type, marker->palette_index))
		entry->instance_count += 1;
}

// Gives the owner kind by which a placeholder is known later: get_tool_of_object_owner leads from
// it back to the tool. Types without a placeholder of their own give NONE, on which
// new_editor_marker_object asserts.
int16_t placeholder_owner(int16_t type)
{
	switch (type)
	{
	case _marker_observer: return _object_is_observer_marker;
	case _marker_sound_source: return _object_is_sound_source_marker;
	case _marker_local_projectile_group: return _object_is_local_projectile_group_marker;
	default: return int16_t(NONE);
	}
}

int16_t placeholder_sequence(int16_t type)
{
	switch (type)
	{
	case _marker_observer: return _placeholder_observer_sequence;
	case _marker_sound_source: return _placeholder_sound_source_sequence;
	case _marker_local_projectile_group: return _placeholder_local_projectile_group_sequence;
	default: return _placeholder_unit_sequence;
	}
}

// A placeholder object of the 'plac' collection; NONE when it can't be made.
int16_t new_placeholder(const marker_data *marker, int8_t owner, int16_t sequence, uint32_t extra_flags)
{
	int16_t collection = load_collection(PLACEHOLDER_COLLECTION_TAG);
	int32_t definition = load_object_definition(PLACEHOLDER_OBJECT_DEFINITION_TAG);
	// Both the collection and the definition are needed; when either fails to load, no object is
	// asked for and the marker stays without one.
	if (collection == NONE || definition == NONE) return int16_t(NONE);
	new_object_data request;
	std::memset(&request, 0, sizeof(request));
	request.definition = int16_t(definition);
	request.owner = owner;
	request.owner_index = int16_t(NONE);
	request.scale = OBJECT_FACTOR_ONE;
	request.location.location = marker->location;
	request.location.facing = angle(marker->placement[0]);
	request.collection = collection;
	int16_t object_index = new_object(&request);
	if (object_index == NONE) return int16_t(NONE);
	object_data *object = get_object(object_index);
	object->flags |= _object_solid_flag | extra_flags;
	// A collection with too few sequences leaves the object in the shape new_object gave it,
	// rather than setting a sequence that isn't there.
	if (sequence < get_collection_sequence_count(collection))
		set_object_shape(object_index, sequence, SHAPE_RATE_ONE, 0, 0, 0);
	return object_index;
}

void take_object(marker_data *marker, int16_t object_index)
{
	// Index and identifier are stored as a pair, because a slot can be used again:
	// update_marker_object in the Edit Marker code changes the object only if both still agree.
	// Passing NONE clears the pair and counts nothing.
	marker->object_index = object_index;
	marker->object_identifier = object_index == NONE ? int16_t(NONE) : get_object(object_index)->identifier;
	if (object_index != NONE) count_instance(marker);
}

// The observer needs no definition; the placeholders of local projectile
// groups need none either (their projectile groups are resolved by the effect
// modules).
void resolve_observer_palette_entry(marker_palette_entry *entry)
{
	entry->definition_index = int16_t(NONE);
}

// A sound source shows the radii of its ambient sound: the entry takes the
// 'amso' definition when the game data has it.
void resolve_sound_source_palette_entry_for_editor(marker_palette_entry *entry)
{
	// The entry starts out unresolved, so each early return below leaves NONE and not an index
	// from an earlier map.
	entry->definition_index = int16_t(NONE);
	const definition_group *ambient = get_ambient_sound_definition_group();
	if (!ambient->definitions || ambient->count == NONE ||
		tag_file_find(AMBIENT_SOUND_DEFINITION_GROUP_TAG, entry->definition_tag) == NONE)
		return;
	add_sound_source_palette_entry(entry);
}

// The overhead view's rings: the ambient sound's near and far distances.
bool get_sound_source_radii(int16_t definition_index, int32_t *inner, int32_t *outer)
{
	const definition_group *ambient = get_ambient_sound_definition_group();
	// The range is checked before the definition is looked up. On false neither distance has been
	// written, so the caller must not use them.
	if (definition_index < 0 || !ambient->definitions || ambient->count == NONE || definition_index >= ambient->count ||
		!get_definition_if_loaded(get_ambient_sound_definition_group(), definition_index))
		return false;
	const ambient_sound_definition *definition = get_ambient_sound_definition(definition_index);
	*inner = definition->near_distance;
	*outer = definition->far_distance;
	return true;
}

std::string tag_name(tag group_tag, tag subgroup_tag)
{
	tag_index index = tag_file_find(group_tag, subgroup_tag);
	return index == NONE ? std::string("<unknown>") : std::string(tag_file_get_name(index));
}
} // namespace

namespace
{
// Unit markers are drawn with their unit type's own sprite and editor
// sequence, in the type's first colouring. Where the unit types are not
// ready for a map (an engine started without them), the placeholder shows.
bool definition_group_is_ready(const definition_group *group)
{
	return group->definitions && group->count != NONE;
}

bool unit_types_are_ready(void)
{
	return definition_group_is_ready(get_unit_definition_group()) &&
		definition_group_is_ready(get_monster_definition_group());
}

int16_t load_unit_definition_for_editor(tag subgroup_tag)
{
	// Loading is not tried before both the unit and the monster definitions are there, since the
	// appearance needs the one through the other.
	if (!unit_types_are_ready()) return int16_t(NONE);
	int32_t index = load_unit_definition(subgroup_tag);
	return index == NONE ? int16_t(NONE) : int16_t(index);
}

bool get_unit_appearance_for_editor(
	int16_t definition_index, int16_t *object_definition, int16_t *collection, int16_t *shading, int16_t *sequence)
{
	// A definition index of NONE is not caught by this test; new_editor_unit_object refuses it
	// before calling.
	if (!unit_types_are_ready() || definition_index >= get_unit_definition_count()) return false;
	const unit_definition *unit = get_unit_definition(definition_index);
	// The look is gathered from two places: the monster gives the object definition and the
	// sequence, the unit's collection reference gives the sprites. A missing link in either ends
	// the search before the outputs are written.
	if (unit->monster_definition_index == NONE || unit->collection_reference_index == NONE) return false;
	const monster_definition *monster = get_monster_definition(unit->monster_definition_index);
	const collection_reference_definition *colors =
		get_collection_reference_definition(unit->collection_reference_index);
	if (monster->object_definition_index == NONE || colors->collection_index == NONE) return false;
	*object_definition = monster->object_definition_index;
	*collection = colors->collection_index;
	*shading = 0;
	*sequence = get_monster_editor_sequence(unit->monster_definition_index);
	// By now the four outputs are filled in, even if the missing sequence makes the result false,
	// so they count only when true is returned.
	return *sequence != NONE;
}

const editor_unit_queries simulation_unit_queries = {load_unit_definition_for_editor, get_unit_appearance_for_editor};

// Local projectile group markers show their placeholder and run their group,
// which follows the placeholder as it is moved; the placeholder keeps the
// group's index as its owner index.

void resolve_editor_local_projectile_group_entry(marker_palette_entry *entry)
{
	if (local_projectile_groups_are_ready())
		resolve_local_projectile_group_palette_entry(entry);
	else
		entry->definition_index = int16_t(NONE);
}

int16_t new_editor_local_projectile_group_marker(marker_data *marker)
{
	// The group is made before its placeholder. It may be NONE when the groups are not ready, and
	// the marker then shows a placeholder with no group behind it.
	int16_t group =
		local_projectile_groups_are_ready() ? new_local_projectile_group_from_marker(marker) : int16_t(NONE);
	int16_t object_index = new_editor_marker_object(marker);
	if (object_index == NONE)
	{
		// Without a placeholder no object would hold the group's index, and the delete procedure
		// could not find the group again, so it is taken down here.
		if (group != NONE) delete_local_projectile_group(group);
		return object_index;
	}
	// This is the only link from the object to its group;
	// delete_editor_local_projectile_group_marker reads it back. The other direction is set next,
	// by index and identifier.
	get_object(object_index)->owner_index = group;
	if (group != NONE)
		set_local_projectile_group_central_object(group, object_index, get_object(object_index)->identifier);
	return object_index;
}

void delete_editor_local_projectile_group_marker(int16_t object_index)
{
	if (object_index == NONE || !get_object_if_used(object_index)) return;
	// The group index lives in the object, so it has to be read before delete_object gives the
	// slot up.
	int16_t group = get_object(object_index)->owner_index;
	if (group != NONE && local_projectile_groups_are_ready()) delete_local_projectile_group(group);
	delete_object(object_index);
}
} // namespace

bool local_projectile_groups_are_ready(void)
{
	const data_array *groups = get_local_projectile_group_data_array();
	return groups->data && groups->count != NONE &&
		definition_group_is_ready(get_local_projectile_group_definition_group());
}

void initialize_editor_markers(void)
{
	// The order matters below: the present rows are copied before the first install overwrites
	// them. The flag then stops a repeated call from saving the editor's rows as the ones to
	// restore.
	install_editor_unit_queries(&simulation_unit_queries);
	// A second start-up keeps what the first replaced: the rows in place now
	// are the editor's own.
	if (!editor_markers_globals.rows_installed)
		for (size_t i = 0; i < NUMBER_OF_EDITOR_MARKER_TYPES; ++i)
			editor_markers_globals.replaced_rows[i] = get_installed_marker_type_procedures(editor_marker_types[i]);
	editor_markers_globals.rows_installed = true;
	install_marker_type_procedures(
		_marker_observer, resolve_observer_palette_entry, new_editor_marker_object, delete_editor_marker_object);
	install_marker_type_procedures(
		_marker_unit, resolve_unit_palette_entry_for_editor, new_editor_unit_object, delete_editor_marker_object);
	install_marker_type_procedures(_marker_sound_source, resolve_sound_source_palette_entry_for_editor,
		new_editor_marker_object, delete_editor_marker_object);
	set_overhead_sound_radii_procedure(get_sound_source_radii);
	install_marker_type_procedures(_marker_local_projectile_group, resolve_editor_local_projectile_group_entry,
		new_editor_local_projectile_group_marker, delete_editor_local_projectile_group_marker);
}

// The simulation's rows (the units', the local projectile groups') were
// installed once at its start-up and are not installed again before the
// next map, so they are put back as they were rather than emptied: a map
// opened after the editor is taken down makes its units and sparks.
void dispose_editor_markers(void)
{
	// With no rows installed there is nothing saved to give back; going on would install empty
	// rows over the simulation's.
	if (!editor_markers_globals.rows_installed) return;
	for (size_t i = 0; i < NUMBER_OF_EDITOR_MARKER_TYPES; ++i)
	{
		const installed_marker_procedures &row = editor_markers_globals.replaced_rows[i];
		install_marker_type_procedures(editor_marker_types[i], row.addition, row.creation, row.destructor);
	}
	editor_markers_globals.rows_installed = false;
}

// The marker list -------------------------------------------------------------

int16_t next_marker_identifier(int16_t type)
{
	// Identifiers are unique within a type, not across types. The usual answer is one above the
	// highest in use: with 10004 as the highest, 10005. Gaps below are left alone, and identifiers
	// under the first editor identifier have no effect.
	int32_t count;
	const marker_data *markers = get_mesh_markers(&count);
	int32_t next = FIRST_EDITOR_MARKER_IDENTIFIER;
	for (int32_t i = 0; i < count; ++i)
		if (markers[i].type == type && markers[i].identifier >= next) next = markers[i].identifier + 1;
	// The sum is kept in 32 bits, so a highest identifier of 32767 gives 32768 here and falls
	// through to the search instead of wrapping to a negative number.
	if (next <= INT16_MAX) return int16_t(next);
	// The top is taken: the lowest free identifier from 10000 keeps them unique.
	std::bitset<INT16_MAX + 1> in_use;
	for (int32_t i = 0; i < count; ++i)
		if (markers[i].type == type && markers[i].identifier >= 0) in_use.set(size_t(markers[i].identifier));
	for (int32_t id = FIRST_EDITOR_MARKER_IDENTIFIER; id <= INT16_MAX; ++id)
		if (!in_use.test(size_t(id))) return int16_t(id);
	return int16_t(NONE);
}

marker_data *add_marker(const marker_data *marker)
{
	// The identifier in the caller's record is ignored and a new one given. The record is copied,
	// so the caller's can be a local variable, as in place_marker.
	int16_t identifier = next_marker_identifier(marker->type);
	if (identifier == NONE)
	{
		report_error_here(_error_array_full, "couldn't add marker for %s: every %s identifier is in use.", map_name(),
			get_marker_type_name(marker->type));
		return nullptr;
	}
	int32_t count;
	const marker_data *markers = get_mesh_markers(&count);
	std::vector<marker_data> grown(markers, markers + count);
	grown.push_back(*marker);
	grown.back().identifier = identifier;
	if (!set_mesh_markers(grown.data(), int32_t(grown.size()))) return nullptr;
	// The list is read again after the set, which also brings count up to date: the new marker is
	// the last one. Marker pointers taken before this call should not be used after it.
	marker_data *list = get_mesh_markers(&count);
	return &list[count - 1];
}

bool delete_marker(marker_data *victim)
{
	int32_t count;
	marker_data *markers = get_mesh_markers(&count);
	vassert(count > 0, "marker_count>0");
	vassert(victim >= markers && victim < markers + count, "(victim >= markers) && (victim < (markers+marker_count))");
	// victim points into the list about to be replaced, so what is needed afterwards is copied
	// first.
	marker_data removed = *victim;
	std::vector<marker_data> kept(markers, victim);
	kept.insert(kept.end(), victim + 1, markers + count);
	if (!set_mesh_markers(kept.data(), int32_t(kept.size())))
	{
		report_error_here(_error_out_of_memory, "couldn't delete marker");
		return false;
	}
	marker_palette_entry *entry = get_marker_palette_entry(removed.type, removed.palette_index);
	// Takes back what take_object counted, and so only for a marker that had an object. The object
	// itself is not removed here; delete_marker_palette_entry calls delete_marker_instance for
	// that beforehand.
	if (entry && removed.object_index != NONE && entry->instance_count > 0) entry->instance_count -= 1;
	return true;
}

int32_t get_marker_index(const marker_data *marker)
{
	// The pointer must lie in the present list; this is plain pointer subtraction with no check.
	int32_t count;
	const marker_data *markers = get_mesh_markers(&count);
	return int32_t(marker - markers);
}

// The palette ------------------------------------------------------------------

marker_palette_entry *find_or_add_marker_palette_entry(const marker_palette_entry *entry)
{
	marker_palette_iterator iterator;
	marker_palette_iterator_new(&iterator, entry->type, entry->definition_tag);
	// Type and tag are matched by the iterator, team and flags here. The same unit for another
	// team therefore gets an entry of its own.
	while (marker_palette_entry *found = marker_palette_iterator_next(&iterator))
		if (found->team_index == entry->team_index && found->flags == entry->flags) return found;
	int32_t count;
	const marker_palette_entry *entries = get_mesh_marker_palette(&count);
	std::vector<marker_palette_entry> grown(entries, entries + count);
	grown.push_back(*entry);
	if (!set_mesh_marker_palette(grown.data(), int32_t(grown.size())))
	{
		report_error_here(_error_out_of_memory, "couldn't add marker palette entry");
		return nullptr;
	}
	marker_palette_entry *list = get_mesh_marker_palette(&count);
	return &list[count - 1];
}

int16_t get_marker_palette_index(const marker_palette_entry *entry)
{
	int32_t count;
	const marker_palette_entry *entries = get_mesh_marker_palette(&count);
	// An entry from outside the present list, such as a local copy, gives NONE.
	if (entry < entries || entry >= entries + count) return int16_t(NONE);
	int16_t index = 0;
	// Only entries of the same type are counted. In a palette of unit, scenery, unit, the third
	// entry has position 2 but palette index 1.
	for (const marker_palette_entry *e = entries; e < entry; ++e) index += e->type == entry->type;
	return index;
}

// Takes the entry together with the markers that use it. index is the entry's number within its
// type, as get_marker_palette_index gives it, and must belong to victim; the place in the whole
// palette is worked out separately.
bool delete_marker_palette_entry(marker_palette_entry *victim, int16_t index)
{
	int32_t count;
	marker_palette_entry *entries = get_mesh_marker_palette(&count);
	vassert(count > 0, "count>0");
	vassert(victim >= entries && victim < entries + count,
		"(victim >= marker_palette) && (victim < (marker_palette+count))");
	int32_t position = int32_t(victim - entries);
	int16_t type = victim->type;
	marker_iterator iterator;
	for (;;)
	{
		// Each round starts a new iterator, because delete_marker replaces the list under the old
		// one. The palette entry is still in place meanwhile, so delete_marker can find it to
		// lower its count.
		marker_iterator_new(&iterator, type, index, int16_t(NONE));
		marker_data *marker = marker_iterator_next(&iterator);
		if (!marker) break;
		delete_marker_instance(marker);
		delete_marker(marker);
	}
	int32_t marker_count;
	marker_data *markers = get_mesh_markers(&marker_count);
	// Later entries of this type move down by one, and their markers must follow: after entry 2 is
	// taken out, a marker with index 3 gets 2. Markers of other types have their own numbering and
	// stay as they are.
	for (int32_t i = 0; i < marker_count; ++i)
		if (markers[i].type == type && markers[i].palette_index > index) markers[i].palette_index -= 1;
	entries = get_mesh_marker_palette(&count);
	std::vector<marker_palette_entry> kept(entries, entries + position);
	kept.insert(kept.end(), entries + position + 1, entries + count);
	if (!set_mesh_marker_palette(kept.data(), int32_t(kept.size())))
	{
		report_error_here(_error_out_of_memory, "couldn't delete marker palette entry");
		return false;
	}
	return true;
}

// Looks for the first entry with the same type and tag, whatever its team and flags, so the entry
// passed in need not be in the palette.
int16_t get_old_marker_palette_index(const marker_palette_entry *entry)
{
	int32_t count;
	const marker_palette_entry *entries = get_mesh_marker_palette(&count);
	int16_t index = 0;
	for (int32_t i = 0; i < count; ++i)
	{
		if (entries[i].type != entry->type) continue;
		if (entries[i].definition_tag == entry->definition_tag) return index;
		index += 1;
	}
	// With no match this is the number of entries of the type, one past the last index: three
	// entries of other tags give 3.
	return index;
}

bool marker_palette_lacks_tag(tag subgroup_tag, int16_t type)
{
	marker_palette_iterator iterator;
	marker_palette_iterator_new(&iterator, type, subgroup_tag);
	return marker_palette_iterator_next(&iterator) == nullptr;
}

// Placing --------------------------------------------------------------------------

int16_t place_marker(
	int16_t type, int16_t number, const world_point3d *point, angle facing, bool random_facing, bool on_ground)
{
	// number is a line of the tool's list, counted from 1; NONE means nothing is chosen.
	if (number == NONE) return int16_t(NONE);
	// A thing the object pool has no room for would leave a marker nobody sees.
	if (type_makes_object(type) && object_pool_is_full())
	{
		report_error_here(_error_array_full, "couldn't add marker for %s: the map holds no more objects.", map_name());
		return int16_t(NONE);
	}
	marker_data marker;
	std::memset(&marker, 0, sizeof(marker));
	marker.type = type;
	marker.palette_index = int16_t(number - 1);
	// Zero is a usable object index, so the cleared record has to say NONE until an object is
	// made.
	marker.object_index = marker.object_identifier = int16_t(NONE);
	world_point2d ground = {point->x, point->y};
	marker.location = {point->x, point->y, on_ground ? get_mesh_point_height(&ground, _mesh_height_ground) : point->z};
	marker.placement[0] = int16_t(random_facing ? angle(global_random()) : facing);
	marker.placement[1] = int16_t(type == _marker_model_animation ? 0xC000 : 0);
	marker_data *added = add_marker(&marker);
	if (!added) return int16_t(NONE);
	// A model gets no instance here, so NONE can also come back for a marker that was added. The
	// marker stays in the list and the document counts as changed in either case.
	int16_t index = type == _marker_model ? int16_t(NONE) : new_marker_instance(type, added);
	mark_document_changed();
	return index;
}

int16_t place_marker_with_tool(int16_t tool, const world_point3d *point, angle facing, bool on_ground)
{
	return place_marker(
		get_mesh_tool_marker_type(tool), get_mesh_tool_palette_selection(tool), point, facing, false, on_ground);
}

// The editor's marker procedures ---------------------------------------------------

void install_editor_unit_queries(const editor_unit_queries *queries)
{
	// Null empties the queries. Unit entries then resolve to NONE and unit markers show the
	// placeholder.
	editor_markers_globals.unit_queries = queries ? *queries : editor_unit_queries{};
}

void resolve_unit_palette_entry_for_editor(marker_palette_entry *entry)
{
	const editor_unit_queries &queries = editor_markers_globals.unit_queries;
	entry->definition_index =
		queries.load_unit_definition ? queries.load_unit_definition(entry->definition_tag) : int16_t(NONE);
}

int16_t get_editor_unit_transfer_mode(const marker_data *marker)
{
	// Later tests override earlier ones: a marker with both the stone and the detonates flag gets
	// 1, not 6. The values fit the three low bits that the object's transfer mode keeps for them.
	int16_t mode = 0;
	if (marker->minimum_difficulty_level == 3) mode = 5;
	if ((marker->flags & _marker_detonates_immediately_flag) || marker->minimum_difficulty_level == 4) mode = 6;
	if (marker->flags & _marker_stone_flag) mode = 1;
	return mode;
}

int16_t new_editor_unit_object(marker_data *marker)
{
	// Cleared first, so each failure below leaves the marker without an object instead of with an
	// old index.
	marker->object_index = marker->object_identifier = int16_t(NONE);
	const marker_palette_entry *entry = get_marker_palette_entry(_marker_unit, marker->palette_index);
	if (!entry) return int16_t(NONE);
	const editor_unit_queries &queries = editor_markers_globals.unit_queries;
	int16_t object_index = int16_t(NONE);
	int16_t shading = 0;
	if (queries.get_unit_appearance)
	{
		int16_t definition, collection, sequence;
		// Once an appearance query is installed, a unit it can't describe gets no object at all;
		// the placeholder branch is for when there is no such query.
		if (entry->definition_index == NONE ||
			!queries.get_unit_appearance(entry->definition_index, &definition, &collection, &shading, &sequence))
			return int16_t(NONE);
		new_object_data request;
		std::memset(&request, 0, sizeof(request));
		request.definition = definition;
		request.owner = _object_is_unit_preview;
		request.owner_index = int16_t(NONE);
		const object_definition *physics = get_object_definition(definition);
		request.scale = physics->scale_base;
		// The random 16 bits are a fraction of the range: base 200, range 50 and 0x8000 give 200 +
		// (50 * 32768 >> 16) = 225. The result stays below base plus range.
		if (physics->scale_range >= 1)
			request.scale = int16_t(physics->scale_base + ((physics->scale_range * (global_random() & 0xFFFF)) >> 16));
		request.location.location = marker->location;
		request.location.facing = angle(marker->placement[0]);
		request.collection = collection;
		object_index = new_object(&request);
		if (object_index == NONE) return int16_t(NONE);
		set_object_shape(object_index, sequence, SHAPE_RATE_ONE, 0, 0, 0);
		get_object(object_index)->flags |= _object_solid_flag;
	}
	else
	{
		object_index = new_placeholder(marker, _object_is_unit_preview, _placeholder_unit_sequence, 0);
		if (object_index == NONE) return int16_t(NONE);
	}
	object_data *object = get_object(object_index);
	// The shading goes above the three mode bits: shading 2 with mode 6 gives 22.
	// update_marker_object later changes the mode and keeps the shading.
	object->transfer_mode = int8_t((shading << 3) | get_editor_unit_transfer_mode(marker));
	take_object(marker, object_index);
	return object_index;
}

int16_t new_editor_marker_object(marker_data *marker)
{
	marker->object_index = marker->object_identifier = int16_t(NONE);
	int16_t owner = placeholder_owner(marker->type);
	assertion(owner != NONE);
	// The sound source's placeholder follows the media surface when moved.
	uint32_t extra = marker->type == _marker_sound_source ? uint32_t(_object_floats_flag) : 0;
	int16_t object_index = new_placeholder(marker, int8_t(owner), placeholder_sequence(marker->type), extra);
	// Called for a failed placeholder too: it then leaves NONE in the marker and doesn't raise the
	// instance count.
	take_object(marker, object_index);
	return object_index;
}

void delete_editor_marker_object(int16_t object_index)
{
	// An index that is NONE or no longer in use is passed over. The marker's own fields are not
	// changed here.
	if (object_index == NONE || !get_object_if_used(object_index)) return;
	delete_object(object_index);
}

// Tool palette lists -----------------------------------------------------------------

void install_tool_palette_list_procedures(const tool_palette_list_procedures *procedures)
{
	// Null empties the set; the callers test each procedure before using it, so the lists can also
	// be worked out with no window attached.
	editor_markers_globals.lists = procedures ? *procedures : tool_palette_list_procedures{};
}

std::vector<std::string> get_tool_palette_lines(int16_t tool)
{
	// Lines come in palette order with other types left out, so line n stands for palette index n
	// - 1 of the tool's type. Skipping or sorting lines would make place_marker use the wrong
	// entry.
	std::vector<std::string> lines;
	int16_t type = get_mesh_tool_marker_type(tool);
	if (type == NONE || !mesh_is_loaded()) return lines;
	tag group = get_marker_type_group_tag(type);
	int32_t count;
	const marker_palette_entry *entries = get_mesh_marker_palette(&count);
	char line[TEMPORARY_TEXT_SIZE];
	for (int32_t i = 0; i < count; ++i)
	{
		const marker_palette_entry &entry = entries[i];
		if (entry.type != type) continue;
		switch (type)
		{
		case _marker_observer: bounded_sprintf(line, "Team %d", entry.team_index); break;
		case _marker_scenery:
		case _marker_unit:
			bounded_sprintf(line, "%s (team %d)", tag_name(group, entry.definition_tag).c_str(), entry.team_index);
			break;
		default: bounded_sprintf(line, "%s", tag_name(group, entry.definition_tag).c_str()); break;
		}
		lines.emplace_back(line);
	}
	return lines;
}

void fill_tool_palette_list(int16_t tool)
{
	void *popup = get_mesh_tool_popup(tool);
	// Tools without a popup have no list to fill, and their selection is not touched.
	if (!popup) return;
	std::vector<std::string> lines = get_tool_palette_lines(tool);
	const tool_palette_list_procedures &lists = editor_markers_globals.lists;
	// The fill runs for an empty list as well, with false as its last argument, so that old lines
	// don't stay in the popup.
	if (lists.fill) lists.fill(popup, lines, !lines.empty());
	if (lines.empty()) return;
	int16_t selection = get_mesh_tool_palette_selection(tool);
	// A selection past the end, as after entries were deleted, goes back to the first line: 5 with
	// three lines left becomes 1. With no lines at all the selection is kept as it was.
	if (selection == NONE || selection > int16_t(lines.size())) selection = 1;
	set_mesh_tool_palette_selection(tool, selection);
}

void update_tool_palette_list(int16_t tool, bool repaint)
{
	fill_tool_palette_list(tool);
	if (repaint && editor_markers_globals.lists.repaint) editor_markers_globals.lists.repaint();
}

void update_tool_palette_lists(void)
{
	// The lists are filled on the first call and again only after invalidate_tool_palette_lists;
	// the repaint below runs on each call.
	if (!editor_markers_globals.tool_palette_lists_filled)
	{
		for (int16_t tool = 0; tool < NUMBER_OF_MESH_TOOLS; ++tool) fill_tool_palette_list(tool);
		editor_markers_globals.tool_palette_lists_filled = true;
	}
	if (editor_markers_globals.lists.repaint) editor_markers_globals.lists.repaint();
}

void refresh_palette_lists_of_type(int16_t type)
{
	// More than one tool may place the same type, so the search goes on after a match. These lists
	// are refilled at once, whether or not the filled flag is set.
	for (int16_t tool = 0; tool < NUMBER_OF_MESH_TOOLS; ++tool)
		if (get_mesh_tool_marker_type(tool) == type && get_mesh_tool_palette_number(tool) != NONE)
			update_tool_palette_list(tool, true);
}

void invalidate_tool_palette_lists(void)
{
	// Nothing is refilled here; the next update_tool_palette_lists does it for each tool.
	editor_markers_globals.tool_palette_lists_filled = false;
}

void show_current_tool_palette(void)
{
	int16_t tool = get_current_mesh_tool();
	// A tool without a palette passes null and an empty label to the show procedure, which is
	// called all the same so that the window follows the change of tool.
	void *popup = current_tool_has_palette() ? get_mesh_tool_popup(tool) : nullptr;
	char label[TEMPORARY_TEXT_SIZE] = "";
	if (popup) bounded_sprintf(label, "%s:", get_marker_type_name(get_mesh_tool_marker_type(tool)));
	if (editor_markers_globals.lists.show) editor_markers_globals.lists.show(popup, label);
	update_tool_palette_lists();
}

void show_scenery_window(void)
{
	show_window_if_hidden(_shell_scenery_window);
	// Without a map the window is shown but its lists are left alone.
	if (mesh_is_loaded()) show_current_tool_palette();
}

bool current_tool_has_palette(void)
{
	return get_mesh_tool_palette_number(get_current_mesh_tool()) != NONE;
}

int16_t get_tool_of_object_owner(int8_t owner)
{
	// Maps an object's owner kind to the tool that places such objects; game flags share the
	// scenery tool. An owner kind not listed halts with its number in the message, so a new kind
	// of editor object needs a case here.
	switch (owner)
	{
	case _object_is_scenery:
	case _object_is_game_flag: return _mesh_tool_place_scenery;
	case _object_is_dormant_projectile: return _mesh_tool_place_projectile;
	case _object_is_unit_preview: return _mesh_tool_place_unit;
	case _object_is_local_projectile_group_marker: return _mesh_tool_place_local_projectile_group;
	case _object_is_sound_source_marker: return _mesh_tool_place_sound_source;
	case _object_is_observer_marker: return _mesh_tool_place_observer;
	default:
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "what kind of object owner is #%d?", owner);
		vhalt(reason);
	}
	}
	return int16_t(NONE);
}

void select_palette_entry_of_object(int8_t owner, const marker_data *marker)
{
	set_mesh_tool_palette_selection(get_tool_of_object_owner(owner), int16_t(marker->palette_index + 1));
}
