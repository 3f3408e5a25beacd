/*
 * Spreads a circular ridge, or a trough when inverted, outward from a mesh vertex by rewriting
 * cell heights a little each game tick, and keeps a journal of the touched cells so that they can
 * be put back. A tag is loaded and checked as a definition, an effect is created from the
 * definition's index, and each tick then moves the ridge and brings resting objects, normals and
 * media terrain types along. Projectile code reaches loading and creation through installed hooks.
 * The slots and the definition group must be allocated once before the per-map initializer runs,
 * and a loaded mesh is needed to create or update anything.
 */
#include "engine/simulation/world_effects/mesh_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/graphics/collection_references.h"
#include "engine/camera/observer.h"
#include "engine/graphics/shapes.h"
#include "engine/graphics/view.h"
#include "engine/map/mesh.h"
#include "engine/map/mesh_lod.h"
#include "engine/map/objects.h"
#include "engine/simulation/units/monster_definitions.h"
#include "engine/simulation/units/monsters.h"
#include "engine/simulation/projectiles/projectile_group_definitions.h"
#include "engine/simulation/projectiles/projectiles.h"

// The definition further down omits the keyword static but keeps the internal linkage given here.
static bool postprocess_mesh_effect_record(mesh_effect_definition *definition, tag_index index);

namespace
{
enum
{
	// 'mons' flag of units that fly: a shock wave does not carry them.
	_monster_definition_flies_flag = 0x8
};

// Creation, updating and restoring all take a count of NONE to mean that the slots are not ready,
// and leave them alone.
data_array mesh_effect_array = {"mesh effect", 0, MAXIMUM_MESH_EFFECTS_PER_MAP, int16_t(sizeof(mesh_effect_data)), 0};

definition_group mesh_effect_definitions = {"mesh_effect", MESH_EFFECT_DEFINITION_GROUP_TAG,
	MESH_EFFECT_DEFINITION_VERSION, MAXIMUM_MESH_EFFECT_DEFINITIONS, SIZEOF_STRUCT_MESH_EFFECT_DEFINITION,
	mesh_effect_definition_references, postprocess_mesh_effect_definition, nullptr, nullptr,
	mesh_effect_definition_bs_data, DEFINITION_GROUP_VERSION_CODE};

// The memset leaves flags and start radius at zero, so the default is an invisible, upright wave
// that starts at its center. Fields where zero would be a real index or kind are set to NONE
// explicitly.
mesh_effect_definition make_default_mesh_effect(void)
{
	mesh_effect_definition definition;
	std::memset(&definition, 0, sizeof(definition));
	definition.amplitude = 409;
	definition.maximum_radius = 2048;
	definition.sharpness = 256;
	definition.speed = 102;
	definition.shake_kind = int16_t(NONE);
	definition.collection_reference_tag = tag(NONE);
	definition.sequence = int16_t(NONE);
	definition.number_of_radial_points = 32;
	definition.ring_width = 512;
	definition.ring_height = 512;
	return definition;
}

const mesh_effect_definition default_mesh_effect_definition = make_default_mesh_effect();

// Whether each slot's postprocess accepted it: the group keeps a slot whose
// postprocess failed, and the loader drops it.
bool mesh_effect_accepted[MAXIMUM_MESH_EFFECT_DEFINITIONS];

// What the effects changed since the map was loaded, cell by cell in the
// order of their first change: the cell's first vertex heights and media
// terrain types, and what the effects left there last. Only what still holds
// what the effects left is put back, so an edit made since is kept.
struct changed_cell
{
	int32_t x, y;
	int16_t height, media_height;
	uint16_t terrain;
	int16_t left_height, left_media_height;
	uint16_t left_terrain;
};

// The grid size is the one change_index was built for. Journal entries are found only through that
// index, so the two vectors and the size must be reset together. hooks_installed is apart from
// this and outlives every map.
struct mesh_effect_globals_data
{
	std::vector<changed_cell> changes;
	std::vector<int32_t> change_index; // per cell, row by row; NONE for none
	int32_t width = 0, height = 0;
	bool hooks_installed = false;
};

mesh_effect_globals_data mesh_effect_globals;

// With a size of zero, find_changed_cell answers null for every coordinate, and the next
// remember_cell sees a different grid and builds the index again.
void forget_mesh_effect_changes(void)
{
	mesh_effect_globals.changes = {};
	mesh_effect_globals.change_index = {};
	mesh_effect_globals.width = mesh_effect_globals.height = 0;
}

// Null for a cell outside the journal's grid as well as for one never changed, so callers may pass
// a rectangle that overhangs the edge. The pointer goes into a growing vector: do not hold it
// across a call to remember_cell.
changed_cell *find_changed_cell(int32_t x, int32_t y)
{
	mesh_effect_globals_data &globals = mesh_effect_globals;
	if (x < 0 || y < 0 || x >= globals.width || y >= globals.height) return nullptr;
	// Row by row: on a grid 128 wide, cell (3, 2) is entry 2 * 128 + 3 = 259.
	int32_t index = globals.change_index[size_t(y) * size_t(globals.width) + size_t(x)];
	return index == NONE ? nullptr : &globals.changes[size_t(index)];
}

// The cell's values before the effects first change it; `terrain` is its
// terrain byte before this change.
void remember_cell(int32_t x, int32_t y, uint16_t terrain)
{
	// Must run before the caller writes a new height, because the heights are read from the cell
	// itself. The terrain comes as an argument since one caller only learns that it changed after
	// the fact.
	mesh_effect_globals_data &globals = mesh_effect_globals;
	if (globals.width != get_mesh_width() || globals.height != get_mesh_height())
	{
		// The first change on this grid.
		forget_mesh_effect_changes();
		globals.width = get_mesh_width();
		globals.height = get_mesh_height();
		globals.change_index.assign(size_t(globals.width) * size_t(globals.height), int32_t(NONE));
	}
	int32_t &index = globals.change_index[size_t(y) * size_t(globals.width) + size_t(x)];
	// Only the first change counts. A later effect, or a later tick, must not replace the original
	// values with already deformed ones.
	if (index != NONE) return;
	index = int32_t(globals.changes.size());
	const mesh_cell *cell = get_mesh_cell(x, y);
	// The left values are placeholders until note_left_values fills them at the end of the same
	// tick.
	changed_cell change = {
		x, y, cell->height, cell->media_height, uint16_t(terrain & _mesh_cell_terrain_mask), 0, 0, 0};
	globals.changes.push_back(change);
}

// What the effects left in the changed cells of the rectangle (inclusive).
void note_left_values(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
	for (int32_t y = y0; y <= y1; ++y)
		for (int32_t x = x0; x <= x1; ++x)
			if (changed_cell *change = find_changed_cell(x, y))
			{
				const mesh_cell *cell = get_mesh_cell(x, y);
				change->left_height = cell->height;
				change->left_media_height = cell->media_height;
				change->left_terrain = uint16_t(cell->flags & _mesh_cell_terrain_mask);
			}
}

int16_t clamp_height(int64_t height)
{
	return int16_t(std::clamp<int64_t>(height, INT16_MIN, INT16_MAX));
}

// The ridge's height at a distance e from its crest, of crest height a.
int64_t ridge_height(int64_t a, int64_t e, int64_t sharpness)
{
	// The distance is squared, so both sides of the crest slope alike, and ground beyond the foot
	// gets 0 and not a dip. With a = 409 and sharpness 256, e = 256 gives 409 - 128 = 281, while e
	// = 512 gives 409 - 512, hence 0.
	return std::max<int64_t>(0, a - sharpness * ((e * e) / 512) / 256);
}

// A × (1 − r / R), never below 0; r × 65536 is taken wide.
int64_t ridge_amplitude(int64_t amplitude, int64_t r, int64_t maximum_radius)
{
	// The fraction is 16.16 fixed point. Halfway out, r = 1024 of 2048, it is 32768, and an
	// amplitude of 409 becomes 204. The radius must not be 0; update_mesh_effect deletes such
	// effects before it gets here.
	int64_t fraction = std::max<int64_t>(0, 65536 - r * 65536 / maximum_radius);
	return amplitude * fraction / 65536;
}

int16_t hook_new_mesh_effect_index(tag mesh_effect_tag)
{
	return int16_t(load_mesh_effect_definition(mesh_effect_tag));
}

void hook_new_mesh_effect(int16_t definition_index, const world_point2d *point)
{
	new_mesh_effect(definition_index, point);
}

// Each hook table is copied, given one new entry and installed again, so entries that other
// modules set earlier survive.
void install_hooks(void)
{
	if (mesh_effect_globals.hooks_installed) return;
	mesh_effect_globals.hooks_installed = true;
	projectile_group_hooks group_hooks = *get_projectile_group_hooks();
	group_hooks.load_mesh_effect = hook_new_mesh_effect_index;
	install_projectile_group_hooks(&group_hooks);
	projectile_hooks hooks = *get_projectile_hooks();
	hooks.new_mesh_effect = hook_new_mesh_effect;
	install_projectile_hooks(&hooks);
}

// Needs a grid of at least one cell each way, as std::clamp requires its low bound not to exceed
// its high one.
void clamp_window(int32_t *x0, int32_t *y0, int32_t *x1, int32_t *y1)
{
	int32_t last_x = get_mesh_width() - 1, last_y = get_mesh_height() - 1;
	*x0 = std::clamp(*x0, 0, last_x);
	*x1 = std::clamp(*x1, 0, last_x);
	*y0 = std::clamp(*y0, 0, last_y);
	*y1 = std::clamp(*y1, 0, last_y);
}

// The cells whose triangles use the vertices x0..x1 by y0..y1 (inclusive)
// get their normals again.
void update_normals_around_vertices(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
	update_mesh_cell_normals(x0 - 1, y0 - 1, x1 + 1, y1 + 1);
}

// The media depth of the cells whose triangles use the vertices x0..x1 by
// y0..y1 (inclusive) may have changed: their depth terrain types follow, as
// they do when the editor changes a height.
void measure_media_terrain_around_vertices(int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
	// A cell also uses the vertices one step to its right and below, so the cells one before x0
	// and y0 are affected too. The upper ends need no widening.
	for (int32_t y = std::max(0, y0 - 1); y <= y1; ++y)
		for (int32_t x = std::max(0, x0 - 1); x <= x1; ++x)
		{
			uint16_t before = get_mesh_cell(x, y)->flags;
			update_cell_media_terrain_types(x, y);
			// Remembering after the update still records original heights: a cell whose height
			// this tick changed is in the journal already, and the call then does nothing.
			if ((get_mesh_cell(x, y)->flags ^ before) & _mesh_cell_terrain_mask) remember_cell(x, y, before);
		}
}

// Frees the slot only. The heights and the journal keep what the effect did, so that it can still
// be restored later.
void delete_mesh_effect(int16_t effect_index)
{
	delete_datum(&mesh_effect_array, effect_index);
}

// One tick of one effect; false when it was deleted.
bool update_mesh_effect(int16_t effect_index)
{
	mesh_effect_data *effect = get_mesh_effect(effect_index);
	const mesh_effect_definition *definition = get_mesh_effect_definition(effect->definition_index);
	int64_t maximum_radius = definition->maximum_radius;
	// new_mesh_effect skips the LOD invalidation for such a radius, so there is no LOD update to
	// make here either.
	if (maximum_radius <= 0)
	{
		delete_mesh_effect(effect_index);
		return false;
	}
	// Rounded up to whole cells: 2048 gives 4, a window of 9 by 9 vertices, and 2049 gives 5.
	int32_t w = int32_t((maximum_radius + 511) / 512);
	int32_t x0 = effect->center_x - w, y0 = effect->center_y - w, x1 = effect->center_x + w, y1 = effect->center_y + w;
	clamp_window(&x0, &y0, &x1, &y1);
	int64_t speed = definition->speed;
	// The age is raised at the end of the tick, so the first tick shows the ridge at the start
	// radius.
	int64_t r = int64_t(definition->start_radius) + speed * effect->age;
	// With the default definition the radius is 2040 at age 20 and would be 2142 at age 21, where
	// the effect ends. This tick changes no heights; it makes the LOD update that answers the
	// invalidation in new_mesh_effect, over the same cells.
	if (r > maximum_radius)
	{
		update_mesh_lod_data(x0 - 1, y0 - 1, x1 + 1, y1 + 1);
		delete_mesh_effect(effect_index);
		return false;
	}
	// On the first tick there is no earlier ridge to take away. An old amplitude of 0 makes the
	// old height 0, so the whole new ridge is added.
	int64_t a0 = 0, r0 = r;
	if (effect->age != 0)
	{
		r0 = r - speed;
		a0 = ridge_amplitude(definition->amplitude, r0, maximum_radius);
	}
	int64_t a1 = ridge_amplitude(definition->amplitude, r, maximum_radius);
	bool inverted = (definition->flags & _mesh_effect_is_inverted_flag) != 0;
	bool changed = false;
	for (int32_t y = y0; y <= y1; ++y)
		for (int32_t x = x0; x <= x1; ++x)
		{
			int64_t dx = int64_t(x - effect->center_x) * 512, dy = int64_t(y - effect->center_y) * 512;
			// The sum is formed in 64 bits and capped, because the square root takes an unsigned
			// 32-bit value and a wrapped sum would put a far vertex near the center.
			int64_t d = integer_square_root(uint32_t(std::min<int64_t>(dx * dx + dy * dy, UINT32_MAX)));
			int64_t h0 = ridge_height(a0, r0 - d, definition->sharpness);
			int64_t h1 = ridge_height(a1, r - d, definition->sharpness);
			// Only the difference is applied, so overlapping effects add up and the ground's own
			// shape is kept. With the defaults, a vertex 512 from the center at age 6 (r = 612,
			// previously 510) goes from ridge height 307 to 267, a change of -40.
			int64_t change = inverted ? h0 - h1 : h1 - h0;
			if (change != 0)
			{
				mesh_cell *cell = get_mesh_cell(x, y);
				remember_cell(x, y, cell->flags);
				// Where a cell has media the wave runs through the media's surface and leaves the
				// ground below it alone.
				if (cell->flags & _mesh_cell_media_flags)
					cell->media_height = clamp_height(cell->media_height + change);
				else
					cell->height = clamp_height(cell->height + change);
				changed = true;
			}
			// Done for unchanged cells too, since an object there may stand on a triangle whose
			// other vertices moved.
			settle_objects_in_cell(x, y);
		}
	if (changed)
	{
		update_normals_around_vertices(x0, y0, x1, y1);
		// Must come before note_left_values. It can change terrain types and add cells to the
		// journal, and their final state has to be what is noted.
		measure_media_terrain_around_vertices(x0, y0, x1, y1);
		// Reaches one cell further at the low side to take in the cells that the media measurement
		// may have added. Coordinates of -1 are harmless, as find_changed_cell rejects them.
		note_left_values(x0 - 1, y0 - 1, x1, y1);
	}
	effect->age++;
	return true;
}

// The ring's next frame: a frame lasts its ticks per frame + 1 ticks.
void animate_mesh_effect(mesh_effect_data *effect, const mesh_effect_definition *definition)
{
	if (definition->collection_index == NONE || definition->sequence == NONE) return;
	const sequence_data *sequence = get_collection_sequence(definition->collection_index, definition->sequence);
	if (!sequence) return;
	if (effect->tick_in_frame < sequence->ticks_per_frame)
	{
		effect->tick_in_frame++;
		return;
	}
	effect->tick_in_frame = 0;
	// After the last frame the sequence starts over: with 4 frames, frame 3 is followed by 0.
	effect->frame = int16_t(effect->frame + 1 >= sequence->frames_per_view ? 0 : effect->frame + 1);
}
} // namespace

// Lifecycle -------------------------------------------------------------------------

void initialize_mesh_effects(void)
{
	// The checks make a repeated call harmless: storage is allocated once and kept from map to
	// map.
	if (!mesh_effect_array.data) allocate_data_array(&mesh_effect_array);
	if (!mesh_effect_definitions.definitions) initialize_definition_group(&mesh_effect_definitions);
	install_hooks();
}

void initialize_mesh_effects_for_new_map(void)
{
	// Slots still active from an earlier map are invalidated before they are readied again.
	if (mesh_effect_array.count != NONE) invalidate_data_array(&mesh_effect_array);
	initialize_data_array(&mesh_effect_array);
	initialize_definition_group_for_new_map(&mesh_effect_definitions);
	// The journal describes the previous map's cells. A new map of the same size would pass the
	// size check in remember_cell, so it has to be emptied here.
	forget_mesh_effect_changes();
}

void dispose_mesh_effects_for_map(void)
{
	if (mesh_effect_array.data) invalidate_data_array(&mesh_effect_array);
	if (mesh_effect_definitions.definitions && mesh_effect_definitions.count != NONE)
		dispose_definition_group_for_map(&mesh_effect_definitions);
	forget_mesh_effect_changes();
}

data_array *get_mesh_effect_data_array(void)
{
	return &mesh_effect_array;
}

definition_group *get_mesh_effect_definition_group(void)
{
	return &mesh_effect_definitions;
}

// Definitions -------------------------------------------------------------------------

int32_t load_mesh_effect_definition(tag subgroup_tag)
{
	// A program that never readied the group loads none.
	if (!mesh_effect_definitions.definitions || mesh_effect_definitions.count == NONE) return NONE;
	int32_t index = load_definition(&mesh_effect_definitions, subgroup_tag);
	// The verdict was stored by the postprocess during the load. The range checks come first so
	// that the verdict table is not read with NONE or an index past the group's count.
	if (index == NONE || index >= mesh_effect_definitions.count || mesh_effect_accepted[index]) return index;
	remove_definition(&mesh_effect_definitions, index);
	return NONE;
}

mesh_effect_definition *get_mesh_effect_definition(int32_t definition_index)
{
	return static_cast<mesh_effect_definition *>(get_definition(&mesh_effect_definitions, definition_index));
}

const mesh_effect_definition *get_default_mesh_effect_definition(void)
{
	return &default_mesh_effect_definition;
}

void mesh_effect_definition_references(void *, void *, void *record, definition_reference_visitor visitor)
{
	auto *definition = static_cast<mesh_effect_definition *>(record);
	visitor(
		COLLECTION_REFERENCE_GROUP_TAG, definition->collection_reference_tag, &definition->collection_reference_tag, 0);
}

bool postprocess_mesh_effect_definition(definition_group *, int32_t definition_index, tag_index index, void *record)
{
	// The verdict is both returned to the group and stored by slot for
	// load_mesh_effect_definition, which removes a refused definition.
	bool accepted = postprocess_mesh_effect_record(static_cast<mesh_effect_definition *>(record), index);
	if (definition_index >= 0 && definition_index < MAXIMUM_MESH_EFFECT_DEFINITIONS)
		mesh_effect_accepted[definition_index] = accepted;
	return accepted;
}

bool postprocess_mesh_effect_record(mesh_effect_definition *definition, tag_index index)
{
	const char *name = index == NONE ? "<unknown>" : tag_file_get_name(index);
	// Cleared before the checks, so a refused record holds no stale indexes. The cheap checks also
	// run before the collection reference is loaded, and a record they refuse loads none.
	definition->collection_reference_index = definition->collection_index = definition->color_table_index =
		int16_t(NONE);
	// A wave that never grows would hold its slot for the rest of the map, and
	// a ring of more points than the drawing holds can't be drawn: refused.
	if (definition->maximum_radius > 0 && definition->speed < 1)
	{
		report_error_here(_error_data_corrupted, "mesh effect '%s' has speed %d.", name, definition->speed);
		return false;
	}
	if ((definition->flags & _mesh_effect_is_visible_flag) &&
		(definition->number_of_radial_points < 1 || definition->number_of_radial_points + 1 >= MAXIMUM_RADIAL_POINTS))
	{
		report_error_here(
			_error_data_corrupted, "mesh effect '%s' has %d radial points.", name, definition->number_of_radial_points);
		return false;
	}
	if (definition->shake_kind != NONE &&
		(definition->shake_kind < 0 || definition->shake_kind >= NUMBER_OF_OBSERVER_SHAKE_KINDS))
	{
		report_error_here(_error_data_corrupted, "mesh effect '%s' has shake kind %d.", name, definition->shake_kind);
		return false;
	}
	int16_t reference = load_collection_reference(definition->collection_reference_tag);
	if (reference == NONE) return false;
	const collection_reference_definition *colors = get_collection_reference_definition(reference);
	definition->collection_reference_index = reference;
	definition->collection_index = colors->collection_index;
	definition->color_table_index = colors->shading_table_indexes[0];
	return collection_sequence_valid(definition->collection_index, definition->sequence);
}

// Effects -------------------------------------------------------------------------------

int16_t new_mesh_effect(int16_t definition_index, const world_point2d *point)
{
	if (definition_index == NONE || mesh_effect_array.count == NONE || !mesh_is_loaded()) return int16_t(NONE);
	const mesh_effect_definition *definition = get_mesh_effect_definition(definition_index);
	int32_t slot = new_datum(&mesh_effect_array);
	if (slot == NONE) return int16_t(NONE);
	auto effect_index = int16_t(slot);
	mesh_effect_data *effect = get_mesh_effect(effect_index);
	// new_datum has just given the slot its identifier, which the memset would wipe, so it is
	// carried across. Everything else, the age included, starts at 0.
	int16_t identifier = effect->identifier;
	std::memset(effect, 0, sizeof(*effect));
	effect->identifier = identifier;
	effect->definition_index = definition_index;
	// Rounds to the nearest vertex, 512 units apart: x = 700 gives (700 + 256) >> 9 = 1, and x =
	// 800 gives 2. Points off the map are pulled to its edge, so the center is always a real cell.
	effect->center_x = int16_t(std::clamp((point->x + 256) >> 9, 0, get_mesh_width() - 1));
	effect->center_y = int16_t(std::clamp((point->y + 256) >> 9, 0, get_mesh_height() - 1));
	effect->ground_height = get_mesh_point_height(point, _mesh_height_surface);

	// Only a program with a camera shakes it (the headless host has none).
	if (definition->shake_kind != NONE && observer_exists()) shake_observer(definition->shake_kind, -1, -1);
	if (definition->maximum_radius > 0)
	{
		// The same reach as in update_mesh_effect plus one cell of margin, matching the widened
		// rectangle that is updated when the effect ends.
		int32_t w = (int32_t(definition->maximum_radius) + 511) / 512;
		int32_t x0 = effect->center_x - w - 1, y0 = effect->center_y - w - 1, x1 = effect->center_x + w + 1,
				y1 = effect->center_y + w + 1;
		clamp_window(&x0, &y0, &x1, &y1);
		invalidate_mesh_lod_data(x0, y0, x1, y1);
	}
	return effect_index;
}

mesh_effect_data *get_mesh_effect(int16_t effect_index)
{
	return static_cast<mesh_effect_data *>(get_datum(&mesh_effect_array, effect_index));
}

void update_mesh_effects(void)
{
	if (mesh_effect_array.count == NONE || !mesh_is_loaded()) return;
	for (int16_t i = 0; i < mesh_effect_array.count; ++i)
	{
		if (!get_datum_if_used(&mesh_effect_array, i)) continue;
		// False means the slot was freed, so the effect must not be looked up or animated after
		// it.
		if (!update_mesh_effect(i)) continue;
		mesh_effect_data *effect = get_mesh_effect(i);
		const mesh_effect_definition *definition = get_mesh_effect_definition(effect->definition_index);
		if (definition->flags & _mesh_effect_is_visible_flag) animate_mesh_effect(effect, definition);
	}
}

void settle_objects_in_cell(int32_t x, int32_t y)
{
	const mesh_cell *cell = get_mesh_cell(x, y);
	bool covered = (cell->flags & _mesh_cell_media_flags) != 0;
	// Only z is written. The objects keep their x and y and therefore their place in this cell's
	// list.
	for (int16_t object_index = cell->object_list_head; object_index != NONE;)
	{
		object_data *object = get_object(object_index);
		int16_t next = object->next_object;
		bool rests = (object->flags & _object_on_ground_flag) && !(object->flags & _object_invisible_flag);
		if (rests && object->owner == _object_is_unit)
		{
			// A unit without monster data in use, or without a definition, is treated like any
			// other resting object.
			const monster_data *unit = get_monster_data_if_used(object->owner_index);
			if (unit && unit->monster_definition_index >= 0)
			{
				const monster_definition *definition = get_monster_definition(unit->monster_definition_index);
				if (definition && (definition->flags & _monster_definition_flies_flag)) rests = false;
			}
		}
		if (rests)
		{
			world_point2d point = {object->location.location.x, object->location.location.y};
			// Both conditions are needed for the media surface: a floating object over dry ground,
			// and a sinking one in a covered cell, are set on the ground.
			int16_t mode = covered && (object->flags & _object_floats_flag) ? _mesh_height_media : _mesh_height_ground;
			object->location.location.z = get_mesh_point_height(&point, mode);
		}
		object_index = next;
	}
}

bool restore_mesh_effect_changes(void)
{
	// Live effects go first. Their next tick would subtract a ridge that is no longer in the
	// ground and leave a dent.
	if (mesh_effect_array.count != NONE)
		for (int16_t i = 0; i < mesh_effect_array.count; ++i)
			if (get_datum_if_used(&mesh_effect_array, i)) delete_mesh_effect(i);
	mesh_effect_globals_data &globals = mesh_effect_globals;
	// Changes made on a grid the editor has since resized name other cells.
	bool same_grid = mesh_is_loaded() && globals.width == get_mesh_width() && globals.height == get_mesh_height();
	if (globals.changes.empty() || !same_grid)
	{
		forget_mesh_effect_changes();
		return false;
	}
	bool restored = false;
	// An inside-out rectangle: it stays that way, and x0 <= x1 stays false, until some height has
	// been put back.
	int32_t x0 = INT32_MAX, y0 = INT32_MAX, x1 = INT32_MIN, y1 = INT32_MIN;
	std::vector<bool> terrain_put_back(globals.changes.size(), false);
	for (size_t i = 0; i < globals.changes.size(); ++i)
	{
		const changed_cell &change = globals.changes[i];
		mesh_cell *cell = get_mesh_cell(change.x, change.y);
		bool moved = false;
		// A cell raised from 100 to 180 that still holds 180 returns to 100; one since edited to
		// 200 keeps 200. Ground height, media height and terrain are each judged alone, so an edit
		// to one does not stop the others from being restored.
		if (cell->height == change.left_height && cell->height != change.height)
			cell->height = change.height, moved = true;
		if (cell->media_height == change.left_media_height && cell->media_height != change.media_height)
			cell->media_height = change.media_height, moved = true;
		if ((cell->flags & _mesh_cell_terrain_mask) == change.left_terrain)
		{
			// Writing back an equal terrain is not counted as a restoration, so the result is true
			// only if some value really changed.
			restored = restored || change.left_terrain != change.terrain;
			cell->flags = uint16_t((cell->flags & ~_mesh_cell_terrain_mask) | change.terrain);
			terrain_put_back[i] = true;
		}
		// A cell that only got its terrain back does not widen the rectangle, since normals,
		// object heights and LOD data are redone for moved heights only.
		if (!moved) continue;
		restored = true;
		x0 = std::min(x0, change.x), y0 = std::min(y0, change.y);
		x1 = std::max(x1, change.x), y1 = std::max(y1, change.y);
	}
	if (x0 <= x1)
	{
		update_normals_around_vertices(x0, y0, x1, y1);
		// A cell whose terrain was changed since (painted, or measured by an
		// edit) keeps its types, measured again from the heights it now has.
		for (size_t i = 0; i < globals.changes.size(); ++i)
			if (!terrain_put_back[i]) update_cell_media_terrain_types(globals.changes[i].x, globals.changes[i].y);
		// Runs after every height is back, so no object is set on a half-restored triangle.
		for (int32_t y = y0; y <= y1; ++y)
			for (int32_t x = x0; x <= x1; ++x) settle_objects_in_cell(x, y);
		update_mesh_lod_data(x0 - 1, y0 - 1, x1 + 1, y1 + 1);
	}
	forget_mesh_effect_changes();
	return restored;
}
