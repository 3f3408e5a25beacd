/*
 * Keeps the placed models and ties them to the mesh beneath them. new_model builds the matrices
 * and bounds, update_model_mesh_cells marks blocked cells and claims covered ones, and
 * snap_mesh_heights_to_model pulls the ground to the model. A per-cell table holds the claimant
 * and the flags from before the marks, and a registration per model lists what to undo, so the two
 * must change together. Segment and trajectory tests find candidate models through the claims,
 * then try the bounds and at last the faces in geometry space. The cell table is dropped between
 * maps; the normal table stays.
 */
#include "engine/map/models.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cseries/assertions.h"
#include "cseries/formatting.h"
#include "cseries/memory.h"
#include "engine/errors/error_manager.h"
#include "engine/map/mesh.h"
#include "engine/map/model_definitions.h"

namespace
{
enum
{
	// Sets both the spacing of the rings and how many normals a ring gets, so changing it also
	// changes the count that NUMBER_OF_PRECALCULATED_MODEL_NORMALS has to match.
	NORMAL_RING_ELEVATION_STEP = 728,
	// The flags of a cell a model's marking saves and gives back.
	RESTORED_CELL_FLAGS = _mesh_cell_terrain_mask | _mesh_cell_blocked_by_model_flag,
	// A world normal z at or above this is near-level ground: no push-off.
	LEVEL_GROUND_NORMAL_Z = 0x3F38,
	// Throws shorter than this are walked as one straight segment.
	SHORT_TRAJECTORY_DISTANCE = 2048
};

// What the models did to one mesh cell: the lowest model claiming it, how
// many model cells marked it (solid ones apart) and what it held before the
// first of them.
struct model_cell_record
{
	// The lowest index among the models whose claimed rectangles cover the cell, or NONE. A claim
	// does not imply a mark.
	int16_t model;
	uint16_t marks;
	uint16_t solid_marks;
	// Meaningful while marks is above 0; the first mark writes it.
	uint16_t original_flags;
};

struct marked_cell
{
	// Row by row: y * mesh width + x. The index is tied to the width of the mesh it was made for.
	int32_t cell;
	bool solid;
};

// Half open, in cells.
struct cell_rectangle
{
	int32_t x0, y0, x1, y1;
};

// What a registered model changed, so that removing it undoes exactly that,
// wherever the model has moved since.
struct model_registration
{
	bool registered;
	// One entry per marking, so a cell that two model cells land on is listed twice and its
	// counters are taken down twice.
	std::vector<marked_cell> marks;
	cell_rectangle claimed;
};

struct models_globals
{
	// Built once and kept across maps; forget_cell_lookup leaves it alone.
	world_vector3d *normals; // NUMBER_OF_PRECALCULATED_MODEL_NORMALS, from the guarded heap
	// Sized to the loaded mesh when first needed; empty between maps.
	int32_t lookup_width, lookup_height;
	std::vector<model_cell_record> cells;
	// Indexed by the model's slot, not by its identifier.
	model_registration registrations[MAXIMUM_MODELS_PER_MAP];
	// The rectangle around every registered model's claimed cells, worked
	// out again when a registration has changed since.
	bool claimed_extent_current;
	bool anything_claimed;
	// Holds a usable rectangle when claimed_extent_current and anything_claimed are both true.
	cell_rectangle claimed_extent;
};

models_globals models_module;

data_array model_array = {"model", 0, MAXIMUM_MODELS_PER_MAP, SIZEOF_STRUCT_MODEL_DATA, 0};

model_data *model_of(int16_t model_index)
{
	return static_cast<model_data *>(get_datum(&model_array, model_index));
}

const geometry_definition *geometry_of(const model_data *model)
{
	return get_geometry_definition(get_model_definition(model->definition)->geometry_index);
}

// The shift rounds down rather than toward zero, so a coordinate of -1 lands in cell -1, off the
// map, and not in cell 0.
int32_t shift_to_cell(int64_t world)
{
	return int32_t(world >> MESH_CELL_SHIFT);
}

bool cell_in_map(int32_t x, int32_t y)
{
	return x >= 0 && x < get_mesh_width() && y >= 0 && y < get_mesh_height();
}

void forget_cell_lookup(void)
{
	// Swapping with an empty vector releases the storage, which clear would keep. The mesh's flags
	// are not restored here; unregister_model does that.
	std::vector<model_cell_record>().swap(models_module.cells);
	models_module.lookup_width = models_module.lookup_height = 0;
	for (model_registration &registration : models_module.registrations) registration = model_registration{};
	models_module.claimed_extent_current = false;
}

// The lookup for the loaded mesh, or false without one.
bool ready_cell_lookup(void)
{
	if (!mesh_is_loaded()) return false;
	int32_t width = get_mesh_width(), height = get_mesh_height();
	// A table of the right size is taken as current. A new map of the same size therefore relies
	// on forget_cell_lookup having run in between.
	if (models_module.lookup_width == width && models_module.lookup_height == height && !models_module.cells.empty())
		return true;
	// The registrations go too, because their cell indices were worked out with the old width.
	forget_cell_lookup();
	models_module.cells.assign(size_t(int64_t(width) * height), model_cell_record{int16_t(NONE), 0, 0, 0});
	models_module.lookup_width = width;
	models_module.lookup_height = height;
	return true;
}

model_cell_record &cell_record(int32_t x, int32_t y)
{
	// Does no range check: callers clip or test the coordinates first.
	return models_module.cells[size_t(int64_t(y) * models_module.lookup_width + x)];
}

cell_rectangle clip_to_map(cell_rectangle r)
{
	// A rectangle wholly off the map comes out empty or inverted, and loops over it then do
	// nothing.
	return {std::max(r.x0, 0), std::max(r.y0, 0), std::min(r.x1, get_mesh_width()), std::min(r.y1, get_mesh_height())};
}

// The cells from the bounds' smaller corner to the cell holding the larger
// corner less one unit, in x and y.
cell_rectangle bounds_rectangle(const model_data *model)
{
	const world_point3d &a = model->bounds[0], &b = model->bounds[1];
	int64_t lx = std::min(a.x, b.x), hx = std::max(a.x, b.x), ly = std::min(a.y, b.y), hy = std::max(a.y, b.y);
	// Taking one unit off the high side keeps a box that ends exactly on a cell edge out of the
	// next cell. The inner maximum keeps a flat box one cell wide.
	return {shift_to_cell(lx), shift_to_cell(ly), shift_to_cell(std::max(lx, hx - 1)) + 1,
		shift_to_cell(std::max(ly, hy - 1)) + 1};
}

void claim_cells(int16_t model_index, cell_rectangle r)
{
	r = clip_to_map(r);
	for (int32_t y = r.y0; y < r.y1; ++y)
		for (int32_t x = r.x0; x < r.x1; ++x)
		{
			int16_t &claimant = cell_record(x, y).model;
			// The lowest index wins whatever the order of the claims, so the result does not
			// depend on when the models were placed.
			if (claimant == NONE || model_index < claimant) claimant = model_index;
		}
}

// Gives the model's cells to the other models that claim them too.
void release_cells(int16_t model_index, cell_rectangle r)
{
	r = clip_to_map(r);
	// Clears the cells first, then lets the others claim again where they overlap. If models 2, 5
	// and 7 share a cell and 2 leaves, 5 gets it.
	for (int32_t y = r.y0; y < r.y1; ++y)
		for (int32_t x = r.x0; x < r.x1; ++x)
			if (cell_record(x, y).model == model_index) cell_record(x, y).model = int16_t(NONE);
	for (int16_t other = 0; other < MAXIMUM_MODELS_PER_MAP; ++other)
	{
		const model_registration &registration = models_module.registrations[other];
		// The leaving model is still registered at this point, so it has to be skipped by index.
		if (other == model_index || !registration.registered) continue;
		const cell_rectangle &c = registration.claimed;
		claim_cells(other, {std::max(r.x0, c.x0), std::max(r.y0, c.y0), std::min(r.x1, c.x1), std::min(r.y1, c.y1)});
	}
}

void set_cell_terrain(mesh_cell *cell, int16_t terrain)
{
	// Multiplying by 17 writes the same value into both halves of a byte: 3 becomes 51, or 0x33.
	// The terrain value has to fit in four bits.
	cell->flags = uint16_t((cell->flags & ~_mesh_cell_terrain_mask) | uint16_t(terrain * 17));
}

// Undoes the model's marks: a cell gets back its own terrain and solid flag
// once no model marks it any more.
void unregister_model(int16_t model_index)
{
	model_registration &registration = models_module.registrations[model_index];
	if (!registration.registered) return;
	mesh_cell *cells = get_mesh_cells();
	// The two restorations are independent. If a solid and a non-solid mark share a cell and the
	// solid one goes, the blocked flag returns to its original state while the terrain waits for
	// the last mark. Until then the terrain keeps the value written last.
	for (const marked_cell &mark : registration.marks)
	{
		model_cell_record &record = models_module.cells[size_t(mark.cell)];
		mesh_cell *cell = &cells[mark.cell];
		record.marks -= 1;
		// The short circuit matters: solid_marks goes down for solid marks alone, matching how
		// mark_cell counted them.
		if (mark.solid && --record.solid_marks == 0)
			cell->flags = uint16_t((cell->flags & ~_mesh_cell_blocked_by_model_flag) |
				(record.original_flags & _mesh_cell_blocked_by_model_flag));
		if (record.marks == 0)
			cell->flags =
				uint16_t((cell->flags & ~_mesh_cell_terrain_mask) | (record.original_flags & _mesh_cell_terrain_mask));
		// Turns the index back into coordinates: with a width of 100, cell 250 is x 50, y 2.
		notify_mesh_cell_blocking_changed(mark.cell % get_mesh_width(), mark.cell / get_mesh_width());
	}
	release_cells(model_index, registration.claimed);
	// Reset after the marks and the claimed rectangle have been used. Dropping the registration
	// also makes the combined extent out of date.
	registration = model_registration{};
	models_module.claimed_extent_current = false;
}

void mark_cell(int16_t model_index, int32_t x, int32_t y, uint16_t model_cell_flags)
{
	bool solid = model_cell_flags & _model_cell_solid_flag;
	bool impassable = model_cell_flags & (_model_cell_impassable_flag | _model_cell_impassable_second_kind_flag);
	// A cell with none of these flags leaves no mark, so there is nothing to undo for it later.
	if (!solid && !impassable) return;
	// The second impassable kind decides the terrain even on a solid cell. The first kind shares
	// the solid terrain type but does not set the blocked flag.
	int16_t terrain = (model_cell_flags & _model_cell_impassable_second_kind_flag) ? MODEL_IMPASSABLE_TERRAIN_TYPE
																				   : MODEL_SOLID_TERRAIN_TYPE;
	model_cell_record &record = cell_record(x, y);
	mesh_cell *cell = get_mesh_cell(x, y);
	// Saved on the first mark only. A later save would take another model's mark for the cell's
	// own state and make it permanent.
	if (record.marks == 0 && record.solid_marks == 0)
		record.original_flags = uint16_t(cell->flags & RESTORED_CELL_FLAGS);
	record.marks += 1;
	record.solid_marks += solid;
	if (solid) cell->flags |= _mesh_cell_blocked_by_model_flag;
	set_cell_terrain(cell, terrain);
	notify_mesh_cell_blocking_changed(x, y);
	// Recorded with the mesh width, which ready_cell_lookup has made equal to the table's width,
	// so the index fits both arrays.
	models_module.registrations[model_index].marks.push_back({int32_t(int64_t(y) * get_mesh_width() + x), solid});
}

bool model_is_reflective(const model_data *model, const geometry_definition *geometry)
{
	// Reflective when a reflective mesh cell lies under the bounds, or when a face of the geometry
	// carries the first-pass flag.
	cell_rectangle r = clip_to_map(bounds_rectangle(model));
	for (int32_t y = r.y0; y < r.y1; ++y)
		for (int32_t x = r.x0; x < r.x1; ++x)
			if (get_mesh_cell(x, y)->flags & _mesh_cell_reflective_flag) return true;
	for (int16_t s = 0; s < geometry->surface_count; ++s)
		if (get_geometry_surface(geometry, s)->flags & _geometry_surface_first_pass_flag) return true;
	return false;
}

int32_t sign_of(int64_t value)
{
	return (value > 0) - (value < 0);
}

int64_t shifted_toward_zero(int64_t value, int shift)
{
	// A plain shift would round negative values down: -300 >> 8 is -2, while this gives -1, the
	// mirror of 300 >> 8.
	return value < 0 ? -(-value >> shift) : value >> shift;
}

// Segment walks along a trajectory leg.
struct trajectory_leg
{
	world_point3d from, to;
};

bool cell_model_is_hit(int32_t x, int32_t y, const world_point2d *, const world_point2d *, void *data)
{
	const trajectory_leg *leg = static_cast<const trajectory_leg *>(data);
	int16_t model_index = get_mesh_cell_model(x, y);
	if (model_index == NONE) return false;
	// The intersection test moves its end point to the hit, so it gets a copy and the leg stays
	// whole for the cells that follow. The full leg is tested, not just the part inside this cell.
	world_point3d to = leg->to;
	world_vector3d normal;
	return model_segment_intersection(model_index, &leg->from, &to, &normal, 0);
}

void refresh_claimed_extent(void)
{
	models_module.anything_claimed = false;
	cell_rectangle &extent = models_module.claimed_extent;
	for (const model_registration &registration : models_module.registrations)
	{
		// The first registered model sets the extent and later ones widen it, so a stale rectangle
		// never leaks in.
		if (!registration.registered) continue;
		const cell_rectangle &c = registration.claimed;
		if (!models_module.anything_claimed)
			extent = c;
		else
			extent = {std::min(extent.x0, c.x0), std::min(extent.y0, c.y0), std::max(extent.x1, c.x1),
				std::max(extent.y1, c.y1)};
		models_module.anything_claimed = true;
	}
	models_module.claimed_extent_current = true;
}

// A leg's cells lie between its ends' cells: only a leg whose span meets the
// models' claimed cells can cross one. Most shots on a battlefield are far
// from any building.
bool leg_may_cross_models(const world_point3d &from, const world_point3d &to)
{
	if (!models_module.claimed_extent_current) refresh_claimed_extent();
	if (!models_module.anything_claimed) return false;
	const cell_rectangle &c = models_module.claimed_extent;
	const int32_t x0 = shift_to_cell(std::min(from.x, to.x)), x1 = shift_to_cell(std::max(from.x, to.x));
	const int32_t y0 = shift_to_cell(std::min(from.y, to.y)), y1 = shift_to_cell(std::max(from.y, to.y));
	// The leg's cells are inclusive and the extent is half open, hence the mixed comparisons. With
	// an extent of 10 to 20, a leg ending in cell 10 passes and one starting in cell 20 does not.
	return x0 < c.x1 && x1 >= c.x0 && y0 < c.y1 && y1 >= c.y0;
}

bool walk_leg(const world_point3d &from, const world_point3d &to)
{
	if (!leg_may_cross_models(from, to)) return false;
	// A leg of no length (a shot at its own origin, the level run of a throw
	// straight up) crosses no surface, and the box test needs a direction.
	if (from.x == to.x && from.y == to.y && from.z == to.z) return false;
	trajectory_leg leg = {from, to};
	world_point2d p0 = {from.x, from.y}, p1 = {to.x, to.y};
	return for_each_mesh_cell_on_line(&p0, &p1, cell_model_is_hit, &leg);
}
}

// Lifecycle -------------------------------------------------------------------

void initialize_models(void)
{
	// Existing storage means this has already run, so a second call does nothing.
	if (model_array.data) return;
	allocate_data_array(&model_array);
	build_precalculated_model_normal_table();
}

void initialize_models_for_new_map(void)
{
	if (model_array.count != NONE) invalidate_data_array(&model_array);
	initialize_data_array(&model_array);
	// The old table and registrations describe models that no longer exist, and a mesh of equal
	// size would otherwise reuse them.
	forget_cell_lookup();
}

void dispose_models_for_map(void)
{
	if (model_array.data) invalidate_data_array(&model_array);
	forget_cell_lookup();
}

data_array *get_model_data_array(void)
{
	return &model_array;
}

model_data *get_model_data(int16_t model_index)
{
	return model_of(model_index);
}

// Placing and removing ---------------------------------------------------------

int16_t new_model(const model_placement *placement)
{
	// Having no definition or no free slot gives NONE before anything on the map has changed.
	if (placement->definition == NONE) return int16_t(NONE);
	int32_t index = new_datum(&model_array);
	if (index == NONE) return int16_t(NONE);
	auto model_index = int16_t(index);
	model_data *model = model_of(model_index);
	model->definition = placement->definition;
	model->permutation = placement->permutation;
	model->location = placement->location;

	fixed_matrix3d rotation;
	build_rotation_matrix(&rotation, placement->facing, angle(placement->elevation));
	model->forward = {rotation.m[0], rotation.m[3], rotation.m[6]};
	model->up = {rotation.m[2], rotation.m[5], rotation.m[8]};
	model->scale = {GEOMETRY_MATRIX_ONE, GEOMETRY_MATRIX_ONE, GEOMETRY_MATRIX_ONE};
	model->facing = placement->facing;
	model->elevation = placement->elevation;
	model->first_fade_shade = 0;
	// The order from here on matters: the matrix places the bounds, and the bounds decide which
	// cells are claimed.
	build_geometry_transform(&model->forward, &model->up, &model->scale, &model->matrix, &model->inverse);

	const geometry_definition *geometry = geometry_of(model);
	// The two corners are turned with the model, so bounds[0] need not be the smaller one
	// afterwards. Code that reads the bounds sorts them per axis.
	for (int i = 0; i < 2; ++i)
		transform_geometry_point(
			&model->location, &geometry->origin, &geometry->bounds[i], &model->matrix, &model->bounds[i]);
	update_model_mesh_cells(model_index, true);

	model->fade_permutation = placement->permutation;
	model->second_fade_shade = 0;
	model->model_animation = placement->model_animation;
	snap_mesh_heights_to_model(model_index);
	return model_index;
}

int16_t new_model_from_marker(marker_data *marker)
{
	marker_palette_entry *entry = get_marker_palette_entry(_marker_model, marker->palette_index);
	int16_t model_index = int16_t(NONE);
	if (entry && entry->definition_index != NONE)
	{
		model_placement placement;
		// Copied as bytes because the marker's user data is raw storage with no promise of type or
		// alignment.
		std::memcpy(&placement.permutation, marker->user_data, sizeof(placement.permutation));
		placement.definition = entry->definition_index;
		placement.location = marker->location;
		placement.facing = angle(marker->placement[0]);
		placement.elevation = marker->placement[1];
		placement.model_animation = int16_t(NONE);
		model_index = new_model(&placement);
		if (model_index != NONE)
		{
			// A marker without an identifier keeps the slot's own: 0 would free it.
			set_datum_identifier(&model_array, model_index, marker->identifier);
			// Counts successful placements only.
			entry->instance_count += 1;
		}
	}
	// Written on failure too, so a marker that could not be placed holds NONE in both fields
	// instead of an old model.
	marker->object_index = model_index;
	marker->object_identifier = model_index == NONE ? int16_t(NONE) : model_of(model_index)->identifier;
	return model_index;
}

void add_model_palette_entry(marker_palette_entry *entry)
{
	// The map says which team; a model belongs to none. Anything but 0 or
	// NONE is a damaged entry, named and then treated as NONE.
	if (entry->team_index == 0) entry->team_index = int16_t(NONE);
	warning_assertion(entry->team_index==NONE);
	entry->team_index = int16_t(NONE);
	// A definition that can't be loaded leaves NONE here, and new_model_from_marker then places
	// nothing for its markers.
	entry->definition_index = get_model_definition_index(entry->definition_tag);
}

void delete_model(int16_t model_index)
{
	// The marks are undone while the slot is still valid, because the update reads the model's
	// definition and location.
	update_model_mesh_cells(model_index, false);
	delete_datum(&model_array, model_index);
}

int16_t find_model(int16_t identifier)
{
	for (int32_t i = 0; i < model_array.count; ++i)
	{
		auto *model = static_cast<model_data *>(get_datum_if_used(&model_array, i));
		if (model && model->identifier == identifier) return int16_t(i);
	}
	return int16_t(NONE);
}

int16_t get_model_indices(const int16_t *identifiers, int16_t *indices, int16_t count)
{
	int16_t found = 0;
	// Identifiers without a model are skipped and the results packed: three identifiers with the
	// second missing give two indices. Positions in the two arrays therefore need not match, and
	// indices needs room for count entries.
	for (int16_t i = 0; i < count; ++i)
	{
		int16_t index = find_model(identifiers[i]);
		if (index != NONE) indices[found++] = index;
	}
	return found;
}

void get_model_origin(int16_t model_index, world_point2d *origin)
{
	const model_data *model = model_of(model_index);
	const geometry_definition *geometry = geometry_of(model);
	// Adds the geometry's origin without turning it. The sum is done unsigned so that an extreme
	// location wraps instead of overflowing a signed value.
	origin->x = int32_t(uint32_t(model->location.x) + uint32_t(int32_t(geometry->origin.x)));
	origin->y = int32_t(uint32_t(model->location.y) + uint32_t(int32_t(geometry->origin.y)));
}

// Used both to place a model and to remove it. Old marks are undone in either case; with add false
// the covered rectangle and the reflective flag are still worked out, but nothing is marked or
// claimed.
bool update_model_mesh_cells(int16_t model_index, bool add)
{
	model_data *model = model_of(model_index);
	const model_definition *definition = get_model_definition(model->definition);
	const geometry_definition *geometry = get_geometry_definition(definition->geometry_index);
	bool have_mesh = ready_cell_lookup();
	// Undoing first makes repeated calls for one model harmless: its marks are replaced and not
	// counted twice.
	if (have_mesh) unregister_model(model_index);

	// The covered rectangle holds the location's cell and every model cell,
	// in whichever direction they lie from it.
	int32_t x0 = shift_to_cell(model->location.x), y0 = shift_to_cell(model->location.y);
	// The ends are one past the last cell, so the rectangle starts as the single cell under the
	// location.
	int32_t x1 = x0 + 1, y1 = y0 + 1;
	bool outside_reported = false;
	for (int16_t i = 0; have_mesh && i < definition->model_cell_count; ++i)
	{
		const model_cell *cell = get_model_cell(definition, i);
		// The cell's centre is transformed, not its corner: a corner lies on the border of four
		// cells, where rounding after a turn could pick a neighbour. Cell 2 gives two and a half
		// cells, cell -1 minus half a cell.
		geometry_vertex centre = {int16_t(cell->x * WORLD_UNITS_PER_MESH_CELL + WORLD_UNITS_PER_MESH_CELL / 2),
			int16_t(cell->y * WORLD_UNITS_PER_MESH_CELL + WORLD_UNITS_PER_MESH_CELL / 2), 0};
		world_point3d world;
		transform_geometry_point(&model->location, &geometry->origin, &centre, &model->matrix, &world);
		int32_t cx = shift_to_cell(world.x), cy = shift_to_cell(world.y);
		if (!cell_in_map(cx, cy))
		{
			// A model standing partly off the map marks what lies on it.
			if (!outside_reported)
				report_assertion_failure(
					"x>=0 && x<mesh_width && y>=0 && y<mesh_height", SOURCE_MODULE, __LINE__, false);
			outside_reported = true;
			continue;
		}
		if (add) mark_cell(model_index, cx, cy, cell->flags);
		x0 = std::min(x0, cx), y0 = std::min(y0, cy), x1 = std::max(x1, cx + 1), y1 = std::max(y1, cy + 1);
	}
	model->covered_cells[_covered_x_first] = x0;
	// Despite the name this is one past the last covered cell, as is the y value below.
	model->covered_cells[_covered_x_last] = x1;
	model->covered_cells[_covered_y_first] = y0;
	model->covered_cells[_covered_y_last] = y1;

	if (have_mesh && add)
	{
		model_registration &registration = models_module.registrations[model_index];
		cell_rectangle bounds = bounds_rectangle(model);
		// Claims the union of the marked cells and the bounds, so parts that overhang unmarked
		// cells are still found by the segment tests. It may reach off the map; claim_cells clips
		// it.
		registration.claimed = {
			std::min(x0, bounds.x0), std::min(y0, bounds.y0), std::max(x1, bounds.x1), std::max(y1, bounds.y1)};
		registration.registered = true;
		models_module.claimed_extent_current = false;
		claim_cells(model_index, registration.claimed);
	}

	// Worked out afresh on every call, and cleared when no mesh is loaded.
	bool reflective = have_mesh && model_is_reflective(model, geometry);
	model->flags =
		uint16_t(reflective ? model->flags | _model_reflective_flag : model->flags & ~_model_reflective_flag);
	return true;
}

void snap_mesh_heights_to_model(int16_t model_index)
{
	const model_data *model = model_of(model_index);
	const model_definition *definition = get_model_definition(model->definition);
	const geometry_definition *geometry = get_geometry_definition(definition->geometry_index);
	// Vertex flags are looked up by geometry vertex number, so differing counts would pair flags
	// with the wrong vertices or read past their end. The model stays placed; just the snapping is
	// skipped.
	if (definition->model_geometry_vertex_count != geometry->vertex_count)
	{
		char reason[TEMPORARY_TEXT_SIZE];
		bounded_sprintf(reason, "model '%s' vertex count %d != geometry '%s' vertex_count %d",
			tag_to_string(definition->geometry_tag), definition->model_geometry_vertex_count,
			tag_to_string(definition->geometry_tag), geometry->vertex_count);
		report_assertion_failure(reason, SOURCE_MODULE, __LINE__, false);
		return;
	}
	if (!mesh_is_loaded()) return;
	for (int16_t i = 0; i < geometry->vertex_count; ++i)
	{
		if (!(*get_model_vertex_flags(definition, i) & _model_vertex_sets_mesh_height_flag)) continue;
		world_point3d world;
		transform_geometry_point(
			&model->location, &geometry->origin, get_geometry_vertex(geometry, i), &model->matrix, &world);
		// A mesh height belongs to a grid corner, so a vertex counts only when it lies exactly on
		// one after the transform. The mask works because the cell size is a power of two.
		if ((world.x & (WORLD_UNITS_PER_MESH_CELL - 1)) || (world.y & (WORLD_UNITS_PER_MESH_CELL - 1))) continue;
		int32_t x = shift_to_cell(world.x), y = shift_to_cell(world.y);
		if (!cell_in_map(x, y)) continue;
		// The old height is not recorded, so deleting the model does not bring it back.
		get_mesh_cell(x, y)->height = int16_t(uint16_t(uint32_t(world.z)));
		// The ground's slope around the moved point follows it.
		update_mesh_cell_normals(x - 1, y - 1, x + 1, y + 1);
	}
}

int16_t get_mesh_cell_model(int32_t x, int32_t y)
{
	// Checked against the table's own size, so it answers NONE off the map and while no table
	// exists.
	if (models_module.cells.empty() || x < 0 || x >= models_module.lookup_width || y < 0 ||
		y >= models_module.lookup_height)
		return int16_t(NONE);
	return cell_record(x, y).model;
}

// The unit normal table ----------------------------------------------------------

void build_precalculated_model_normal_table(void)
{
	if (models_module.normals) return;
	int32_t size = int32_t(sizeof(world_vector3d)) * NUMBER_OF_PRECALCULATED_MODEL_NORMALS;
	models_module.normals = static_cast<world_vector3d *>(new_checked_pointer_here(size));
	// On failure the pointer stays null, and looking up a normal later stops at an assertion.
	if (!models_module.normals)
	{
		report_error_here(
			_error_out_of_memory, "couldn't allocate #%d bytes for precalculated model normal table.", size);
		return;
	}
	int32_t count = 0;
	// Walks rings of equal elevation from the top pole to the bottom one.
	for (int32_t e = TRIG_MAGNITUDE; e >= -TRIG_MAGNITUDE; e -= NORMAL_RING_ELEVATION_STEP)
	{
		int32_t ring_cosine = cosine(angle(e));
		// The number of normals follows the ring's circumference, which keeps their spacing
		// roughly even. A ring cosine of 0 gives one normal; 16384 gives 65536 / 728 + 1 = 91.
		int32_t n = ring_cosine * 4 / NORMAL_RING_ELEVATION_STEP + 1;
		int32_t delta = NUMBER_OF_ANGLES / n;
		// Tested before the ring is written, so a mismatched constant stops here and not after
		// writing past the table.
		if (count + n > NUMBER_OF_PRECALCULATED_MODEL_NORMALS)
		{
			char reason[TEMPORARY_TEXT_SIZE];
			bounded_sprintf(reason, "ring normal count: %d elevation: %d, direction delta: %d", n, e, delta);
			vhalt(reason);
		}
		// The ring's cosine shortens the horizontal part, and the shift by 14 brings the product
		// of two such values back to one scale.
		for (int32_t i = 0, d = 0; i < n; ++i, d += delta)
			models_module.normals[count++] = {int16_t((ring_cosine * cosine(angle(d))) >> 14),
				int16_t((ring_cosine * sine(angle(d))) >> 14), sine(angle(e))};
	}
	assertion(count==NUMBER_OF_PRECALCULATED_MODEL_NORMALS);
}

int16_t find_nearest_model_normal(const world_vector3d *vector)
{
	vassert(models_module.normals, "precalculated_model_normal_table");
	int16_t best = 0;
	int64_t best_distance = INT64_MAX;
	// A full search by squared distance, in 64 bits so the squares can't overflow. On a tie the
	// lower index stays. The vector should have the table's length, since distance and not
	// direction is compared.
	for (int16_t i = 0; i < NUMBER_OF_PRECALCULATED_MODEL_NORMALS; ++i)
	{
		const world_vector3d &n = models_module.normals[i];
		int64_t dx = int64_t(n.x) - vector->x, dy = int64_t(n.y) - vector->y, dz = int64_t(n.z) - vector->z;
		int64_t distance = dx * dx + dy * dy + dz * dz;
		if (distance < best_distance) best = i, best_distance = distance;
	}
	return best;
}

void get_model_normal(int16_t normal_index, world_vector3d *normal)
{
	assertion(normal_index>=0 && normal_index<NUMBER_OF_PRECALCULATED_MODEL_NORMALS);
	vassert(models_module.normals, "precalculated_model_normal_table");
	*normal = models_module.normals[normal_index];
}

// Segment tests ----------------------------------------------------------------

bool find_model_collision(
	const world_point3d *from, world_point3d *to, world_vector3d *normal, int16_t *model_index, int32_t radius)
{
	// Looks up models at the two end cells only, so a model claiming just cells in between is not
	// found. This suits short steps.
	int32_t fx = shift_to_cell(from->x), fy = shift_to_cell(from->y);
	int32_t tx = shift_to_cell(to->x), ty = shift_to_cell(to->y);
	int16_t first = get_mesh_cell_model(fx, fy);
	if (first != NONE && model_segment_intersection(first, from, to, normal, radius))
	{
		*model_index = first;
		return true;
	}
	// The end point is unchanged here, because the intersection test writes it only on a hit.
	if (fx == tx && fy == ty) return false;
	int16_t second = get_mesh_cell_model(tx, ty);
	// A model claiming both cells has already been tested and missed.
	if (second == NONE || second == first || !model_segment_intersection(second, from, to, normal, radius))
		return false;
	*model_index = second;
	return true;
}

void test_models_along_trajectory(
	const world_point3d *from, const world_point3d *to, angle launch_angle, bool *first_leg_hit, bool *second_leg_hit)
{
	*first_leg_hit = *second_leg_hit = false;
	int32_t distance = distance3d(from, to);
	// Below this distance the two end legs would be longer than the throw itself, so both answers
	// come from one straight walk.
	if (distance < SHORT_TRAJECTORY_DISTANCE)
	{
		*first_leg_hit = *second_leg_hit = walk_leg(*from, *to);
		return;
	}
	// Scales the throw to a leg of 2048 units, as 0x8000000 >> 16 is 2048. At distance 4096, k is
	// 32768 and an x difference of 4096 becomes 2048.
	int64_t k = 0x8000000 / distance;
	// Halved as a signed value, so a downward launch stays downward: 0xFFF6 is -10 and gives -5,
	// not a large positive angle.
	auto half_angle = angle(int16_t(launch_angle) / 2);
	int64_t hx = (k * (int64_t(to->x) - from->x)) >> 16, hy = (k * (int64_t(to->y) - from->y)) >> 16;
	uint64_t squared = uint64_t(hx * hx + hy * hy);
	int64_t horizontal = integer_square_root(uint32_t(std::min<uint64_t>(squared, UINT32_MAX)));
	// A throw straight up has no level run: its rise is taken over a cosine of one.
	int64_t rise = horizontal * sine(half_angle) / std::max<int32_t>(cosine(half_angle), 1);
	auto wrap = [](int64_t value) { return int32_t(uint32_t(uint64_t(value))); };
	// The first leg climbs from the start and the second comes down to the target from the same
	// rise above it. Whatever lies between the two legs is not tested.
	world_point3d first_end = {wrap(from->x + hx), wrap(from->y + hy), wrap(from->z + rise)};
	world_point3d second_start = {wrap(to->x - hx), wrap(to->y - hy), wrap(to->z + rise)};
	*first_leg_hit = walk_leg(*from, first_end);
	*second_leg_hit = walk_leg(second_start, *to);
}

bool model_segment_intersection(
	int16_t model_index, const world_point3d *from, world_point3d *to, world_vector3d *normal, int32_t radius)
{
	// A cheap rejection before the faces are tried. It also requires that from and to differ.
	if (!model_bounds_intersect_segment(model_index, from, to)) return false;
	const model_data *model = model_of(model_index);
	const geometry_definition *geometry = geometry_of(model);
	geometry_vertex p, q, hit;
	// The segment is taken into geometry space, so the faces need no transform. Here p is the far
	// end and q the start, the order geometry_segment_intersection expects for finding the hit
	// nearest the start.
	inverse_transform_geometry_point(&model->location, &geometry->origin, to, &model->inverse, &p);
	inverse_transform_geometry_point(&model->location, &geometry->origin, from, &model->inverse, &q);
	int16_t surface_index = geometry_segment_intersection(geometry, &p, &q, &hit);
	if (surface_index == NONE) return false;

	const world_vector3d &n = get_geometry_surface(geometry, surface_index)->normal;
	const int16_t *m = model->matrix.m;
	int64_t world_normal[3];
	// Turns the face's normal into world space with the same matrix that places the points.
	for (int i = 0; i < 3; ++i)
		world_normal[i] =
			(int64_t(n.x) * m[i] + int64_t(n.y) * m[3 + i] + int64_t(n.z) * m[6 + i]) >> GEOMETRY_MATRIX_SHIFT;
	*normal = {int16_t(world_normal[0]), int16_t(world_normal[1]), int16_t(world_normal[2])};

	// Pushes the hit off a steep face by the radius, along the normal in geometry space. A
	// component of 8192 with a radius of 100 moves it 50 units.
	if (radius != 0 && normal->z < LEVEL_GROUND_NORMAL_Z)
	{
		hit.x = int16_t(hit.x + ((int64_t(n.x) * radius) >> 14));
		hit.y = int16_t(hit.y + ((int64_t(n.y) * radius) >> 14));
		hit.z = int16_t(hit.z + ((int64_t(n.z) * radius) >> 14));
	}
	// The caller's end point is replaced by the hit, so a caller that needs the original must keep
	// a copy.
	transform_geometry_point(&model->location, &geometry->origin, &hit, &model->matrix, to);
	return true;
}

int16_t geometry_segment_intersection(
	const geometry_definition *geometry, const geometry_vertex *p, const geometry_vertex *q, geometry_vertex *hit)
{
	// Points from q to p, so t is 0 at q and GEOMETRY_MATRIX_ONE at p, and the smallest t is the
	// hit nearest q.
	const int64_t d[3] = {int64_t(p->x) - q->x, int64_t(p->y) - q->y, int64_t(p->z) - q->z};
	int16_t best = int16_t(NONE);
	int64_t best_t = 0;
	for (int16_t s = 0; s < geometry->surface_count; ++s)
	{
		const geometry_surface *surface = get_geometry_surface(geometry, s);
		if (surface->flags & _geometry_surface_ignored_by_segments_flag) continue;
		int64_t value_q = distance_to_plane3d(&surface->normal, surface->plane_offset, &q->x);
		int64_t value_p = distance_to_plane3d(&surface->normal, surface->plane_offset, &p->x);
		int64_t n_dot_d = surface->normal.x * d[0] + surface->normal.y * d[1] + surface->normal.z * d[2];
		// Ends on the same side can't cross the plane. An end lying exactly on it has sign 0 and
		// counts as crossing, unless both ends do, which means the segment runs within the plane.
		if (sign_of(value_q) == sign_of(value_p) || n_dot_d == 0) continue;
		int64_t numerator = -value_q, denominator = n_dot_d;
		// Large values give up eight bits on both sides of the fraction, which leaves the ratio
		// nearly unchanged. A small denominator can become 0 this way, hence the second test
		// below.
		if (std::llabs(value_q) > 0x400000)
			numerator = shifted_toward_zero(numerator, 8), denominator = shifted_toward_zero(denominator, 8);
		if (denominator == 0) continue;
		int64_t t = numerator * GEOMETRY_MATRIX_ONE / denominator;
		// A plane no nearer than the best hit is dropped before the costlier test of the face's
		// edges. On equal t the lower face number stays.
		if (t < 0 || t > GEOMETRY_MATRIX_ONE || (best != NONE && t >= best_t)) continue;
		geometry_vertex point = {int16_t(q->x + ((d[0] * t) >> GEOMETRY_MATRIX_SHIFT)),
			int16_t(q->y + ((d[1] * t) >> GEOMETRY_MATRIX_SHIFT)),
			int16_t(q->z + ((d[2] * t) >> GEOMETRY_MATRIX_SHIFT))};
		if (!point_in_geometry_surface(&point, geometry, s)) continue;
		best = s, best_t = t, *hit = point;
	}
	return best;
}

bool model_bounds_intersect_segment(int16_t model_index, const world_point3d *from, const world_point3d *to)
{
	const model_data *model = model_of(model_index);
	const world_point3d &a = model->bounds[0], &b = model->bounds[1];
	const int32_t low[3] = {std::min(a.x, b.x), std::min(a.y, b.y), std::min(a.z, b.z)};
	const int32_t high[3] = {std::max(a.x, b.x), std::max(a.y, b.y), std::max(a.z, b.z)};
	const int32_t start[3] = {from->x, from->y, from->z};
	// World coordinates stay far inside 32 bits, so their differences do too.
	const int32_t d[3] = {
		int32_t(int64_t(to->x) - from->x), int32_t(int64_t(to->y) - from->y), int32_t(int64_t(to->z) - from->z)};
	// A segment without length has no direction to clip, so callers have to rule it out first.
	vassert(d[0] != 0 || d[1] != 0 || d[2] != 0, "d.x!= 0 || d.y!= 0 || d.z!= 0");
	int32_t t_enter = 0, t_exit = MODEL_CLIP_PARAMETER_ONE;
	// Narrows the interval of the segment that lies between the box's sides, axis by axis. From 0
	// with d 100 against a side pair at 25 and 50, it enters at 16384 and leaves at 32768 in
	// 16.16. The high side is the same test with both signs turned.
	for (int i = 0; i < 3; ++i)
	{
		if (!clip_segment_parameter(d[i], int32_t(int64_t(low[i]) - start[i]), &t_enter, &t_exit)) return false;
		if (!clip_segment_parameter(-d[i], int32_t(int64_t(start[i]) - high[i]), &t_enter, &t_exit)) return false;
	}
	return true;
}

// Gives 1 for contact with a y side, 0 for an x side, and NONE for a miss. A corner counts as a y
// side because y is tested first.
int16_t intersect_segment_with_rectangle(int32_t x0, int32_t x1, int32_t y0, int32_t y1, const world_point2d *from,
	const world_point2d *to, world_point2d *contact)
{
	int32_t dx = int32_t(int64_t(to->x) - from->x), dy = int32_t(int64_t(to->y) - from->y);
	if (dx == 0 && dy == 0) return int16_t(NONE);
	int32_t t_enter = 0, t_exit = MODEL_CLIP_PARAMETER_ONE;
	if (!clip_segment_parameter(dx, int32_t(int64_t(x0) - from->x), &t_enter, &t_exit) ||
		!clip_segment_parameter(-dx, int32_t(int64_t(from->x) - x1), &t_enter, &t_exit) ||
		!clip_segment_parameter(dy, int32_t(int64_t(y0) - from->y), &t_enter, &t_exit) ||
		!clip_segment_parameter(-dy, int32_t(int64_t(from->y) - y1), &t_enter, &t_exit))
		return int16_t(NONE);
	// The contact is the entry point. A segment starting well inside has t_enter 0, so the contact
	// is its own start, which touches no side and gives NONE.
	contact->x = int32_t(from->x + ((int64_t(dx) * t_enter) >> 16));
	contact->y = int32_t(from->y + ((int64_t(dy) * t_enter) >> 16));
	// The fixed-point parameter is cut short, so the contact may fall a unit away from the side it
	// belongs to.
	auto near = [](int32_t a, int32_t b) { return std::llabs(int64_t(a) - b) <= 1; };
	if (near(contact->y, y0) || near(contact->y, y1)) return 1;
	if (near(contact->x, x0) || near(contact->x, x1)) return 0;
	return int16_t(NONE);
}

// Exact in 64 bits: a 16.16 parameter of any 32-bit n and d needs no
// pre-shift, which would lose a short segment's direction far from a slab.
bool clip_segment_parameter(int32_t d, int32_t n, int32_t *t_enter, int32_t *t_exit)
{
	// Keeps the part of the interval where d * t >= n. With d 0 the condition does not depend on
	// t: it holds everywhere or nowhere.
	if (d == 0) return n <= 0;
	int64_t t = (int64_t(n) * FIXED_ONE) / d;
	if (d < 0)
	{
		// A negative d makes t an upper limit, a positive one a lower limit. Leaving early when
		// the interval empties also keeps the stored value between the old limits, so it fits in
		// 32 bits.
		if (t < *t_enter) return false;
		*t_exit = int32_t(std::min<int64_t>(*t_exit, t));
	}
	else
	{
		if (t > *t_exit) return false;
		*t_enter = int32_t(std::max<int64_t>(*t_enter, t));
	}
	return true;
}

// Each edge's cross product with the point must not point against the
// surface normal; exact in 64 bits, so large geometries do not wrap.
bool point_in_geometry_surface(const geometry_vertex *point, const geometry_definition *geometry, int16_t surface_index)
{
	const geometry_surface *surface = get_geometry_surface(geometry, surface_index);
	const geometry_vertex *v[3];
	for (int i = 0; i < 3; ++i) v[i] = get_geometry_vertex(geometry, surface->corners[i].vertex_index);
	for (int i = 0; i < 3; ++i)
	{
		// The corners have to run counterclockwise about the normal for the sign to mean inside.
		const geometry_vertex *start = v[i], *end = v[(i + 1) % 3];
		int64_t a[3] = {int64_t(point->x) - start->x, int64_t(point->y) - start->y, int64_t(point->z) - start->z};
		int64_t b[3] = {int64_t(end->x) - start->x, int64_t(end->y) - start->y, int64_t(end->z) - start->z};
		int64_t c[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
		// Zero counts as inside, so a point on an edge shared by two faces belongs to both and a
		// segment can't slip between them.
		if (c[0] * surface->normal.x + c[1] * surface->normal.y + c[2] * surface->normal.z < 0) return false;
	}
	return true;
}

uint16_t get_mesh_cell_flags_without_models(int32_t cell_index, uint16_t flags)
{
	// A table left from another map says nothing about this one.
	if (models_module.lookup_width != get_mesh_width() || models_module.lookup_height != get_mesh_height() ||
		cell_index < 0 || size_t(cell_index) >= models_module.cells.size())
		return flags;
	const model_cell_record &record = models_module.cells[size_t(cell_index)];
	uint16_t restored = flags;
	// Applies the same two restorations as unregister_model, but to the flags passed in; neither
	// the mesh nor the record changes. Terrain returns when there are marks, the blocked flag when
	// there are solid ones.
	if (record.marks > 0)
		restored = uint16_t((restored & ~_mesh_cell_terrain_mask) | (record.original_flags & _mesh_cell_terrain_mask));
	if (record.solid_marks > 0)
		restored = uint16_t((restored & ~_mesh_cell_blocked_by_model_flag) |
			(record.original_flags & _mesh_cell_blocked_by_model_flag));
	return restored;
}
