/*
 * Keeps the selection of world objects and applies edits to it, writing each change to the object
 * and to the marker behind it. The selection itself is a flag on each object; the globals only
 * cache how many objects carry it and where their centre lies, so code that sets or clears the
 * flag has to keep the count in step. Most edits walk the selection through
 * for_each_selected_object, which pairs an object with its marker, and those that change a place
 * end in move_object. Duplicating instead lists the selected indexes first, because placing copies
 * adds objects during the work.
 */
#include "scarwick/objects/object_selection.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/map/objects.h"
#include "engine/simulation/projectiles/local_projectiles.h"
#include "engine/simulation/world_effects/scenery.h"
#include "scarwick/document/commands.h"
#include "scarwick/objects/connecting.h"
#include "scarwick/objects/editor_markers.h"

namespace
{
struct object_selection_globals_data
{
	// Must equal the number of used objects that carry _object_selected_flag, since
	// update_selection_center divides by it.
	int16_t selected_object_count = 0;
	// Dragging measures its offset from this point and rotating turns about it.
	world_point2d selection_center = {0, 0};
};

object_selection_globals_data object_selection_globals;

data_array *objects(void)
{
	return get_object_data_array();
}

// Visits every used, selected object in index order with its marker; one
// without a marker is passed over with a debug line.
template <typename visitor> void for_each_selected_object(visitor visit)
{
	data_array *array = objects();
	// A table without data, or with a count of NONE, is treated as empty.
	if (!array->data || array->count == NONE) return;
	for (int16_t i = 0; i < array->count; ++i)
	{
		object_data *object = get_object_if_used(i);
		if (!object || !(object->flags & _object_selected_flag)) continue;
		marker_data *marker = find_object_marker(i);
		if (!marker)
		{
			print_debug_message("didn't find marker for object #%d", i);
			continue;
		}
		// Nothing touches the object or marker after this call, so a visitor may delete both, as
		// delete_selected_objects does.
		visit(i, object, marker);
	}
}

// The highest coordinate allowed is the last unit of the next to last cell: on a mesh 64 cells
// wide it is 64 * 512 - 513 = 32255, and 32255 >> 9 is cell 62. The mesh must be at least 2 cells
// wide, because std::clamp needs an upper limit that is not below 0.
int32_t clamp_x(int32_t x)
{
	return std::clamp(x, 0, get_mesh_width() * 512 - 513);
}

int32_t clamp_y(int32_t y)
{
	return std::clamp(y, 0, get_mesh_height() * 512 - 513);
}

// Expects a point already clamped to the map, because x >> 9 and y >> 9 (a division by 512) pick
// the mesh cell directly: x = 1300 lies in column 2.
int16_t ground_height(const object_data *object, int32_t x, int32_t y)
{
	const mesh_cell *cell = get_mesh_cell(x >> 9, y >> 9);
	// In a cell blocked by a model the object keeps its present height and the mesh height is not
	// asked for.
	if (cell->flags & _mesh_cell_blocked_by_model_flag) return int16_t(object->location.location.z);
	world_point2d point = {x, y};
	// The media height is used only when both sides agree: the cell has media and the object
	// floats. Anything else stands on the ground.
	bool on_media = (cell->flags & _mesh_cell_media_flags) && (object->flags & _object_floats_flag);
	return get_mesh_point_height(&point, on_media ? _mesh_height_media : _mesh_height_ground);
}

// Averages the places of the flagged objects, so the flags and the count must both be up to date
// before the call. With nothing selected the centre is left at zero.
void update_selection_center(void)
{
	object_selection_globals_data &g = object_selection_globals;
	g.selection_center = {0, 0};
	if (g.selected_object_count < 1) return;
	data_array *array = objects();
	for (int16_t i = 0; array->count != NONE && i < array->count; ++i)
	{
		const object_data *object = get_object_if_used(i);
		if (!object || !(object->flags & _object_selected_flag)) continue;
		// Each coordinate is divided before it is added, which keeps the running sum no larger
		// than a single coordinate. The division drops fractions: three objects at x = 100 give 33
		// + 33 + 33 = 99.
		g.selection_center.x += object->location.location.x / g.selected_object_count;
		g.selection_center.y += object->location.location.y / g.selected_object_count;
	}
}

// A local projectile group's placeholder carries its group along; the group
// stays where it was when the point lies off the map.
void move_placeholders_local_projectile_group(const object_data *object, const world_point3d &to)
{
	if (object->owner != _object_is_local_projectile_group_marker || object->owner_index == NONE) return;
	if (!local_projectile_groups_are_ready()) return;
	int64_t width = int64_t(get_mesh_width()) * WORLD_UNITS_PER_MESH_CELL;
	int64_t height = int64_t(get_mesh_height()) * WORLD_UNITS_PER_MESH_CELL;
	if (to.x < 0 || to.y < 0 || to.x >= width || to.y >= height) return;
	move_local_projectile_group(object->owner_index, &to);
}

// The one order every move takes, so that blocked cells, the marker and the
// cell lists all follow the object.
void move_object(int16_t object_index, object_data *object, marker_data *marker, const world_point3d &to)
{
	// A radius of 0 means that the object blocks no cells, and both flag updates below are
	// skipped.
	int16_t radius = get_scenery_blocking_radius(object_index);
	world_point2d old_point = {object->location.location.x, object->location.location.y};
	remove_object_from_mesh(object_index);
	// Clearing needs the place the cells were blocked from, so the old point was copied before the
	// location is overwritten.
	if (radius) update_scenery_mesh_cell_flags(&old_point, radius, false);
	object->location.location = to;
	world_point2d new_point = {to.x, to.y};
	if (radius) update_scenery_mesh_cell_flags(&new_point, radius, true);
	marker->location = to;
	move_placeholders_local_projectile_group(object, to);
	// This comes last because the object joins the list of the cell under its new location.
	add_object_to_mesh(object_index);
}

// The marker keeps the facing in placement[0]; writing both here keeps the saved map in agreement
// with the object on screen.
void set_facing(object_data *object, marker_data *marker, angle facing)
{
	object->location.facing = facing;
	marker->placement[0] = int16_t(facing);
}
} // namespace

void initialize_object_selection(void)
{
	// The menu state asks this function whether there is a selection, so menu items need not know
	// this module.
	get_menu_state_queries()->objects_are_selected = objects_are_selected;
	// Only the cached count and centre are reset; the flags on the objects are not touched.
	object_selection_globals = {};
}

// Game flags share the scenery marker type, so the mapping cannot be reversed to find an owner
// type from a marker type.
int16_t get_object_owner_marker_type(int8_t owner)
{
	switch (owner)
	{
	case _object_is_scenery:
	case _object_is_game_flag: return _marker_scenery;
	case _object_is_dormant_projectile: return _marker_projectile;
	case _object_is_unit_preview: return _marker_unit;
	case _object_is_local_projectile_group_marker: return _marker_local_projectile_group;
	case _object_is_sound_source_marker: return _marker_sound_source;
	case _object_is_observer_marker: return _marker_observer;
	default: return int16_t(NONE);
	}
}

// Searches the markers of the type that matches the object's owner and takes the first one that
// refers to this index. The object must be in use, and callers must be ready for a null result.
marker_data *find_object_marker(int16_t object_index)
{
	const object_data *object = get_object(object_index);
	int16_t type = get_object_owner_marker_type(object->owner);
	if (type == NONE)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "what kind of object owner is #%d?", object->owner);
		vhalt(reason);
	}
	marker_iterator iterator;
	marker_iterator_new(&iterator, type, int16_t(NONE), object_index);
	if (marker_data *marker = marker_iterator_next(&iterator)) return marker;
	print_debug_message("Failed to find marker of type %d and object index %d", type, object_index);
	return nullptr;
}

bool object_is_selected(int16_t object_index)
{
	const object_data *object = get_object_if_used(object_index);
	return object && (object->flags & _object_selected_flag);
}

bool objects_are_selected(void)
{
	return object_selection_globals.selected_object_count > 0;
}

int16_t count_selected_objects(void)
{
	return object_selection_globals.selected_object_count;
}

// Selecting an object twice counts it once, but while connectors are being drawn the object is
// handed to the connector each time, so a repeated click still reaches it. NONE is ignored.
void select_object(int16_t object_index)
{
	if (object_index == NONE) return;
	object_data *object = get_object(object_index);
	if (!(object->flags & _object_selected_flag)) object_selection_globals.selected_object_count += 1;
	object->flags |= _object_selected_flag;
	update_selection_center();
	if (is_connecting()) add_object_to_connector(object_index);
}

void deselect_object(int16_t object_index)
{
	if (object_index == NONE) return;
	object_data *object = get_object(object_index);
	// The count drops only if the flag was set, so deselecting an unselected object does no harm
	// to it.
	if (object->flags & _object_selected_flag) object_selection_globals.selected_object_count -= 1;
	object->flags &= ~_object_selected_flag;
	update_selection_center();
}

// Sets the count and centre directly instead of calling deselect_object for each index, which
// would work out the centre again every time.
void deselect_all_objects(void)
{
	data_array *array = objects();
	for (int16_t i = 0; array->data && array->count != NONE && i < array->count; ++i)
		if (object_data *object = get_object_if_used(i)) object->flags &= ~_object_selected_flag;
	object_selection_globals.selected_object_count = 0;
	object_selection_globals.selection_center = {0, 0};
}

world_point2d get_selection_center(void)
{
	return object_selection_globals.selection_center;
}

// Goes by the lowest object index, not by the order of selection. A selected object without a
// marker does not end the search.
marker_data *get_first_selected_marker(void)
{
	marker_data *first = nullptr;
	data_array *array = objects();
	for (int16_t i = 0; !first && array->count != NONE && i < array->count; ++i)
		if (object_is_selected(i)) first = find_object_marker(i);
	return first;
}

void delete_selected_objects(void)
{
	for_each_selected_object(
		[](int16_t index, object_data *object, marker_data *marker)
		{
			// The radius, the point and the owner are read before the deletions, because the
			// object cannot be relied on afterwards.
			int16_t radius = get_scenery_blocking_radius(index);
			world_point2d point = {object->location.location.x, object->location.location.y};
			if (object->owner == _object_is_scenery) remove_object_from_connectors(index);
			delete_marker_instance(marker);
			delete_marker(marker);
			// Other solid scenery nearby marks its cells again, so the object
			// must be gone first.
			if (radius) update_scenery_mesh_cell_flags(&point, radius, false);
		});
	// The visitor does not lower the count for each deleted object, so the selection is reset as a
	// whole here. Objects passed over for lack of a marker stay on the map but are deselected too.
	deselect_all_objects();
}

// Moves the selection by the distance from its centre to the target, so the objects keep their
// spacing unless the map edge clamps some of them. Off the ground, each object takes the target's
// height.
world_point3d drag_selected_objects(const world_point3d *target, bool on_ground)
{
	world_point2d &center = object_selection_globals.selection_center;
	int32_t dx = target->x - center.x, dy = target->y - center.y;
	for_each_selected_object(
		[&](int16_t index, object_data *object, marker_data *marker)
		{
			int32_t x = clamp_x(object->location.location.x + dx), y = clamp_y(object->location.location.y + dy);
			int32_t z = on_ground ? ground_height(object, x, y) : target->z;
			move_object(index, object, marker, {x, y, z});
		});
	// The centre becomes the target itself, so the next step of a drag measures only the distance
	// moved since this one.
	center = {target->x, target->y};
	return *target;
}

// Adding 256 before the remainder makes a half round up: 300 gives 556 % 512 = 44 and 300 - 44 +
// 256 = 512, while 200 gives 456 and 200 - 456 + 256 = 0. The rule holds for coordinates that are
// not negative.
int32_t snap_world_coordinate_to_grid(int32_t value)
{
	return value - (value + 256) % 512 + 256;
}

void set_selected_object_positions(uint16_t flags, int32_t dx, int32_t dy, int32_t dz)
{
	// Only one way applies per call. If several flags are set, the marker wins over the offset and
	// the offset over the grid; with none of them the coordinates stay as they are.
	uint16_t way = (flags & _position_from_marker) ? _position_from_marker
		: (flags & _position_by_offset)            ? _position_by_offset
		: (flags & _position_snap_to_grid)         ? _position_snap_to_grid
												   : 0;
	auto coordinate = [way](int32_t value, int32_t stored, int32_t offset, int32_t (*clamp)(int32_t))
	{
		switch (way)
		{
		case _position_from_marker: return clamp(stored);
		case _position_by_offset: return clamp(value + offset);
		case _position_snap_to_grid: return clamp(snap_world_coordinate_to_grid(value));
		default: return value;
		}
	};
	for_each_selected_object(
		[&](int16_t index, object_data *object, marker_data *marker)
		{
			world_point3d to = object->location.location;
			if (flags & _position_change_x) to.x = coordinate(to.x, marker->location.x, dx, clamp_x);
			if (flags & _position_change_y) to.y = coordinate(to.y, marker->location.y, dy, clamp_y);
			if (flags & _position_change_height)
			{
				// Heights are not snapped: with the grid way and the height flag, z stays
				// unchanged.
				if (way == _position_from_marker) to.z = marker->location.z;
				if (way == _position_by_offset) to.z += dz;
			}
			else if (way == _position_from_marker || way == _position_snap_to_grid)
			{
				// Without the height flag, a marker or grid move puts the object on the ground at
				// its new x and y. An offset move keeps the old height instead.
				to.z = ground_height(object, to.x, to.y);
			}
			move_object(index, object, marker, to);
		});
}

void randomize_selected_facings(
	bool set_facing_flag, angle facing, int32_t facing_range, bool set_pitch, angle pitch, int32_t pitch_range)
{
	// Draws from value - range up to value + range - 1. With a range of 100, r = 0 gives -100, r =
	// 32768 gives 0 and r = 65535 gives floor(199.99) - 100 = 99. A range of 0 returns the value
	// itself.
	auto spread = [](angle value, int32_t range)
	{
		double r = double(global_random() & 0xFFFF);
		return angle(int32_t(value) + int32_t(std::floor(r * (2.0 * range / 65536.0))) - range);
	};
	for_each_selected_object(
		[&](int16_t, object_data *object, marker_data *marker)
		{
			// Each object gets its own draw, and facing and pitch are drawn separately.
			if (set_facing_flag) set_facing(object, marker, spread(facing, facing_range));
			if (set_pitch)
			{
				angle value = spread(pitch, pitch_range);
				object->location.elevation = int16_t(value);
				// The pitch goes to placement[1], beside the facing in placement[0].
				marker->placement[1] = int16_t(value);
			}
		});
}

void set_selected_facings(angle facing)
{
	for_each_selected_object(
		[facing](int16_t, object_data *object, marker_data *marker) { set_facing(object, marker, facing); });
}

// Each object turns on its own spot; rotate_selection is the one that also carries objects around
// the centre.
void turn_selected_objects(angle delta)
{
	for_each_selected_object([delta](int16_t, object_data *object, marker_data *marker)
		{ set_facing(object, marker, angle(object->location.facing + delta)); });
}

// Takes each object's distance and bearing from the centre, lowers the bearing by delta and
// converts back to x and y. The facing is lowered by the same delta, so an object keeps its side
// towards the centre. One exactly at the centre has distance 0 and only turns.
void rotate_selection(angle delta)
{
	world_point2d center = object_selection_globals.selection_center;
	for_each_selected_object(
		[&](int16_t index, object_data *object, marker_data *marker)
		{
			world_point2d point = {object->location.location.x, object->location.location.y};
			int32_t d = distance2d(&center, &point);
			angle theta = angle(arctangent(point.x - center.x, point.y - center.y) - delta);
			// cosine and sine return integers scaled by TRIG_MAGNITUDE, so the product is divided
			// only after multiplying by the distance.
			int32_t x = clamp_x(center.x + d * cosine(theta) / TRIG_MAGNITUDE);
			int32_t y = clamp_y(center.y + d * sine(theta) / TRIG_MAGNITUDE);
			// The common move order: blocked cells and the marker's height
			// follow the object as in every other move.
			move_object(index, object, marker, {x, y, ground_height(object, x, y)});
			set_facing(object, marker, angle(object->location.facing - delta));
		});
}

void duplicate_selected_objects(void)
{
	// Copies are flagged only after the loop, once the sources have given up their selection.
	std::vector<int16_t> copies;
	std::vector<int16_t> sources;
	data_array *array = objects();
	// Listing the sources first keeps a new copy from being taken for another source.
	for (int16_t i = 0; array->count != NONE && i < array->count; ++i)
		if (object_is_selected(i)) sources.push_back(i);
	for (int16_t index : sources)
	{
		object_data *object = get_object_if_used(index);
		marker_data *marker = object ? find_object_marker(index) : nullptr;
		if (!marker)
		{
			print_debug_message("didn't find marker for object #%d", index);
			continue;
		}
		bool random_facing = false;
		if (object->owner == _object_is_scenery)
			if (const scenery_definition *definition =
					object->owner_index == NONE ? nullptr : get_scenery_definition(object->owner_index))
				random_facing = definition->flags & _scenery_random_facing_flag;
		// The copy goes one cell further along both axes (512 units), limited to the map, at the
		// source's height.
		world_point3d place = {clamp_x(object->location.location.x + 512), clamp_y(object->location.location.y + 512),
			object->location.location.z};
		// place_marker is given the palette number one higher than the stored index: palette_index
		// 0 is passed as 1.
		int16_t type = marker->type, number = int16_t(marker->palette_index + 1);
		angle facing = angle(marker->placement[0]);
		int16_t copy = place_marker(type, number, &place, facing, random_facing, true);
		// The list may have moved: the source is found again by its index.
		if (object_data *source = get_object_if_used(index))
			if (source->flags & _object_selected_flag)
			{
				source->flags &= ~_object_selected_flag;
				object_selection_globals.selected_object_count -= 1;
			}
		// A copy that could not be placed is left out, though its source has already been
		// deselected.
		if (copy != NONE) copies.push_back(copy);
	}
	for (int16_t copy : copies)
		if (object_data *object = get_object_if_used(copy))
		{
			object->flags |= _object_selected_flag;
			object_selection_globals.selected_object_count += 1;
		}
}

void snap_selected_markers_to_grid(void)
{
	set_selected_object_positions(_position_snap_to_grid | _position_change_x | _position_change_y, 0, 0, 0);
}
