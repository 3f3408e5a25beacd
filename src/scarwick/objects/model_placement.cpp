/*
 * Works out where a model may stand on the mesh, shows that place as a box and arrow, and creates,
 * moves, turns and deletes the markers behind models and model animations. One shared record keeps
 * both selections and both placements. A pointer pick gives a ground point, the tool's palette
 * selection gives the definition, and together they fill a placement's point, corners and valid
 * flag. Drawing reads that placement, and placing tests it again before a marker is made. Moving
 * and turning delete the old marker and make a new one, so held indices may go stale.
 */
#include "scarwick/objects/model_placement.h"

#include <algorithm>
#include <cstring>

#include "engine/graphics/view.h"
#include "engine/map/geometry_definitions.h"
#include "engine/map/markers.h"
#include "engine/map/mesh.h"
#include "engine/map/model_animation_definitions.h"
#include "engine/map/model_animations.h"
#include "engine/map/model_definitions.h"
#include "engine/map/models.h"
#include "render/pick.h"
#include "render/render.h"
#include "render/render_wireframe.h"
#include "scarwick/document/commands.h"
#include "scarwick/objects/editor_markers.h"
#include "scarwick/mesh_tools/mesh_editor.h"
#include "scarwick/mesh_tools/mesh_utilities.h"
#include "scarwick/mesh_tools/overlays.h"
#include "scarwick/document/scarwick_preferences.h"
#include "scarwick/mesh_tools/terrain_utils.h"
#include "scarwick/scarwick_shell.h"
#include "scarwick/screen_layer.h"

namespace
{
enum : uint16_t
{
	// Geometry with this bit is turned by 0x4000 a step instead of 4096, and a turning drag gives
	// it a multiple of 0x4000.
	_geometry_quarter_turns_flag = 0x1,
	// Either bit is enough; a cell with neither is left out of the fit test and of the height
	// average.
	_model_cell_carries_ground_flags = 0x3
};

struct model_placement_globals_data
{
	int16_t selected_model = int16_t(NONE);
	int32_t selected_model_animation = NONE;
	// Zeroed, a placement counts as standing at (0, 0); only a reset gives it the (-1, -1) that
	// means no point yet.
	model_placement_data model = {};
	model_placement_data animation = {};
	// Null until the window shell installs one, and show_model_permutation_popup asserts that it
	// has.
	model_permutation_menu_procedure permutation_menu = nullptr;
};

model_placement_globals_data model_placement_globals;

// Passes the index on unchecked, so a tool's definition index has to be tested against NONE first.
const geometry_definition *geometry_of_definition(int16_t definition_index)
{
	return get_geometry_definition(get_model_definition(definition_index)->geometry_index);
}

// The box corners, the fit test and the height average all use this matrix, so what is drawn and
// what is tested turn alike.
fixed_matrix3d placement_matrix(const model_placement_data *placement)
{
	fixed_matrix3d matrix;
	build_rotation_matrix(&matrix, placement->facing, angle(placement->pitch));
	scale_down_geometry_matrix(&matrix);
	return matrix;
}

// The placement stores no height, so it is read from the mesh at each call and follows terrain
// edited since the last update.
world_point3d placement_location(const model_placement_data *placement)
{
	world_point2d point = placement->point;
	return {point.x, point.y, get_mesh_point_height(&point, _mesh_height_ground)};
}

// The palette entry of a tool's current selection, or NULL.
const marker_palette_entry *tool_entry(int16_t tool, int16_t type)
{
	// Tool selections count from 1 and palette entries from 0: selection 3 is entry 2, and
	// anything below 1 or past the last entry gives NULL.
	int16_t selection = get_mesh_tool_palette_selection(tool);
	if (selection < 1 || selection > count_marker_palette_entries(type)) return nullptr;
	return get_marker_palette_entry(type, int16_t(selection - 1));
}

// Sets the point and corners only; valid is left to the caller. With no definition the placement
// stays as it was.
void update_placement_at(
	model_placement_data *placement, int16_t definition_index, const world_point2d *ground, bool snap)
{
	if (definition_index == NONE) return;
	const geometry_definition *geometry = geometry_of_definition(definition_index);
	world_point3d location = {ground->x, ground->y, get_mesh_point_height(ground, _mesh_height_ground)};
	fixed_matrix3d matrix = placement_matrix(placement);
	// Turning can swap the two bounds, so corners[0] need not hold the smaller x or y.
	for (int i = 0; i < 2; ++i)
		transform_geometry_point(&location, &geometry->origin, &geometry->bounds[i], &matrix, &placement->corners[i]);
	if (snap)
	{
		// Snapping puts the geometry's local zero, not the pointer, on a cell corner. With o.x at
		// 1300, 1300 & ~511 is 1024, so dx is -276; the masking always moves towards lower
		// coordinates.
		geometry_vertex zero = {0, 0, 0};
		world_point3d o;
		transform_geometry_point(&location, &geometry->origin, &zero, &matrix, &o);
		int32_t dx = (o.x & ~511) - o.x, dy = (o.y & ~511) - o.y;
		for (world_point3d &corner : placement->corners) corner.x += dx, corner.y += dy;
		// The point takes the same shift as the corners, or the fit test would look at other cells
		// than the box shows.
		location.x += dx, location.y += dy;
	}
	placement->point = {location.x, location.y};
}

// Only both coordinates at NONE mean no point, so a single -1 is still a position.
bool placement_has_point(const model_placement_data *placement)
{
	return placement->point.x != NONE || placement->point.y != NONE;
}

void reset(model_placement_data *placement, angle facing)
{
	placement->point = {NONE, NONE};
	placement->facing = facing;
	// Three quarters of a full turn, held as -16384 in the signed field and cast back to an angle
	// in placement_matrix.
	placement->pitch = int16_t(0xC000);
	placement->moved_index = NONE;
	placement->valid = false;
	placement->corners[0] = placement->corners[1] = {0, 0, 0};
}

bool snap_flag(uint16_t flags)
{
	return flags & 0x2;
}

// Converts the cursor from window to view coordinates and picks mesh triangles only, looking at
// the first hit alone. On false, *ground is not written, so callers must not read it.
bool ground_point_under_pointer(world_point2d *ground)
{
	if (!render_is_initialized() || !get_render_view()) return false;
	view_point cursor;
	get_cursor_window_point(&cursor);
	view_point point;
	window_point_to_view_point_for_view(cursor.x, cursor.y, get_render_view()->flags, &point);
	pick_data pick;
	start_pick_by_point(&pick, point.x, point.y, _pick_mesh_triangles_flag);
	if (pick_next(&pick) != _pick_mesh_triangle) return false;
	*ground = {pick.mesh_hit_point.x, pick.mesh_hit_point.y};
	return true;
}

bool cell_is_free(int32_t x, int32_t y, int32_t moved_model)
{
	int32_t w = get_mesh_width(), h = get_mesh_height();
	// This also keeps get_mesh_cell within the mesh, so it must come first. On a mesh 64 cells
	// wide, x may run from 2 to 61.
	if (x < MODEL_PLACEMENT_EDGE_CELLS || y < MODEL_PLACEMENT_EDGE_CELLS || x >= w - MODEL_PLACEMENT_EDGE_CELLS ||
		y >= h - MODEL_PLACEMENT_EDGE_CELLS)
		return false;
	const mesh_cell *cell = get_mesh_cell(x, y);
	if (cell->flags & _mesh_cell_blocked_by_scenery_flag) return false;
	if (cell->flags & _mesh_cell_blocked_by_model_flag)
	{
		int16_t owner = get_mesh_cell_model(x, y);
		// When nothing is being moved, moved_model is NONE too, and an unowned blocked cell would
		// compare equal; the first test keeps it blocked.
		if (owner == NONE || owner != moved_model) return false;
	}
	return true;
}

uint16_t preference_flags(bool animation)
{
	const scarwick_preferences *preferences = get_scarwick_preferences();
	// Without preferences no flag is set, so moving a selection does not snap.
	if (!preferences) return 0;
	return animation ? preferences->model_animation_tool_flags : preferences->model_tool_flags;
}
} // namespace

void initialize_model_placement(void)
{
	// The menus ask through these two functions, so they follow the selection without being told
	// of each change.
	menu_state_queries *queries = get_menu_state_queries();
	queries->model_is_selected = model_is_selected;
	queries->model_animation_is_selected = model_animation_is_selected;
}

// The selections are indices into the map's models and animations, so keeping them would point
// into the new map's data.
void initialize_model_placement_for_new_map(void)
{
	deselect_model();
	deselect_model_animation();
	reset_model_placement();
	reset_model_animation_placement();
}

int16_t get_selected_model(void)
{
	return model_placement_globals.selected_model;
}

void set_selected_model(int16_t model_index)
{
	model_placement_globals.selected_model = model_index;
}

void deselect_model(void)
{
	model_placement_globals.selected_model = int16_t(NONE);
}

bool model_is_selected(void)
{
	return model_placement_globals.selected_model != NONE;
}

int32_t get_selected_model_animation(void)
{
	return model_placement_globals.selected_model_animation;
}

void set_selected_model_animation(int32_t model_animation_index)
{
	model_placement_globals.selected_model_animation = model_animation_index;
}

void deselect_model_animation(void)
{
	model_placement_globals.selected_model_animation = NONE;
}

bool model_animation_is_selected(void)
{
	return model_placement_globals.selected_model_animation != NONE;
}

// An entry without a tag counts as no selection. The entry's own definition_index can still be
// NONE, which callers test for in the same way.
int16_t get_model_tool_definition_index(void)
{
	const marker_palette_entry *entry = tool_entry(_mesh_tool_place_model, _marker_model);
	if (!entry || entry->definition_tag == tag(NONE)) return int16_t(NONE);
	return entry->definition_index;
}

const model_definition *get_model_tool_definition(void)
{
	int16_t index = get_model_tool_definition_index();
	return index == NONE ? nullptr : get_model_definition(index);
}

// The model of frame 0 stands for the whole animation, both in the box and in the fit test.
int16_t get_model_animation_tool_model_definition_index(void)
{
	const marker_palette_entry *entry = tool_entry(_mesh_tool_place_model_animation, _marker_model_animation);
	if (!entry || entry->definition_tag == tag(NONE) || entry->definition_index == NONE) return int16_t(NONE);
	const model_animation_frame *frame = get_model_animation_frame_definition(entry->definition_index, 0);
	return frame ? frame->model_index : int16_t(NONE);
}

bool dropping_models(void)
{
	return get_current_mesh_tool() == _mesh_tool_place_model && get_model_tool_definition_index() != NONE;
}

bool dropping_model_animations(void)
{
	return get_current_mesh_tool() == _mesh_tool_place_model_animation &&
		get_model_animation_tool_model_definition_index() != NONE;
}

model_placement_data *get_model_placement(void)
{
	return &model_placement_globals.model;
}

model_placement_data *get_model_animation_placement(void)
{
	return &model_placement_globals.animation;
}

void reset_model_placement(void)
{
	reset(&model_placement_globals.model, 0x4000);
}

void reset_model_animation_placement(void)
{
	reset(&model_placement_globals.animation, 0);
}

// Tests the centre of each ground cell after turning, so the cells checked are those the turned
// model would cover. A NONE definition, a placement without a point or an unloaded mesh never
// fits.
bool model_definition_fits(int16_t definition_index, const model_placement_data *placement, int32_t moved_model)
{
	if (definition_index == NONE || !placement_has_point(placement) || !mesh_is_loaded()) return false;
	const model_definition *definition = get_model_definition(definition_index);
	const geometry_definition *geometry = geometry_of_definition(definition_index);
	world_point3d location = placement_location(placement);
	fixed_matrix3d matrix = placement_matrix(placement);
	for (int16_t i = 0; i < definition->model_cell_count; ++i)
	{
		const model_cell *cell = get_model_cell(definition, i);
		if (!(cell->flags & _model_cell_carries_ground_flags)) continue;
		// Cells are 512 units wide, so cell (3, -1) has its centre at (1792, -256). Cell
		// coordinates from -64 to 63 stay within int16_t here.
		geometry_vertex centre = {int16_t(cell->x * 512 + 256), int16_t(cell->y * 512 + 256), 0};
		world_point3d world;
		transform_geometry_point(&location, &geometry->origin, &centre, &matrix, &world);
		// Shifting by 9 divides by 512, so 1300 falls in cell 2.
		if (world.x < 0 || world.y < 0 || !cell_is_free(world.x >> 9, world.y >> 9, moved_model)) return false;
	}
	// The cell under its point is the model's too, ground cells or not.
	return cell_is_free(location.x >> 9, location.y >> 9, moved_model);
}

bool model_placement_is_valid(const model_placement_data *placement)
{
	// Passing moved_index lets a model overlap the cells it already covers while it is being
	// moved.
	return model_definition_fits(get_model_tool_definition_index(), placement, placement->moved_index);
}

bool model_animation_placement_is_valid(const model_placement_data *placement)
{
	// Mesh cells record the model that covers them, not the animation, so the moved animation's
	// index is exchanged for its frame_model before the test.
	int32_t moved = NONE;
	if (placement->moved_index != NONE)
		if (const model_animation_data *animation = get_model_animation(int16_t(placement->moved_index)))
			moved = animation->frame_model;
	return model_definition_fits(get_model_animation_tool_model_definition_index(), placement, moved);
}

void update_model_placement_at(const world_point2d *ground, bool snap)
{
	model_placement_data *placement = &model_placement_globals.model;
	update_placement_at(placement, get_model_tool_definition_index(), ground, snap);
	placement->valid = model_placement_is_valid(placement);
}

void update_model_animation_placement_at(const world_point2d *ground, bool snap)
{
	model_placement_data *placement = &model_placement_globals.animation;
	update_placement_at(placement, get_model_animation_tool_model_definition_index(), ground, snap);
	placement->valid = model_animation_placement_is_valid(placement);
}

void update_model_placement(bool snap)
{
	world_point2d ground;
	if (get_model_tool_definition_index() == NONE) return;
	if (ground_point_under_pointer(&ground)) update_model_placement_at(&ground, snap);
	// Runs even when the pick missed: the old point stays, but the definition or the mesh under it
	// may have changed since.
	model_placement_globals.model.valid = model_placement_is_valid(&model_placement_globals.model);
}

void update_model_animation_placement(bool snap)
{
	world_point2d ground;
	if (get_model_animation_tool_model_definition_index() == NONE) return;
	if (ground_point_under_pointer(&ground)) update_model_animation_placement_at(&ground, snap);
	model_placement_globals.animation.valid = model_animation_placement_is_valid(&model_placement_globals.animation);
}

void draw_model_placement(const view_data *view)
{
	const model_placement_data &placement = model_placement_globals.model;
	if (get_model_tool_definition_index() == NONE || !placement_has_point(&placement)) return;
	rgb_color yellow = {0xFFFF, 0xFFFF, 0, 0}, grey = {0x8000, 0x8000, 0x8000, 0};
	// Grey tells the user that a click here would place nothing.
	draw_world_box(view, &placement.corners[0], &placement.corners[1], placement.valid ? &yellow : &grey);
	draw_facing_arrow(view, &placement.point, angle(placement.facing - 0x8000));
}

void draw_model_animation_placement(const view_data *view)
{
	const model_placement_data &placement = model_placement_globals.animation;
	if (get_model_animation_tool_model_definition_index() == NONE || !placement_has_point(&placement)) return;
	world_point2d point = placement.point;
	// Over blocked ground neither box nor arrow is drawn. Elsewhere the box is yellow whether or
	// not the animation fits.
	if (get_mesh_point_height(&point, _mesh_height_ground) == BLOCKED_MESH_CELL_HEIGHT) return;
	rgb_color yellow = {0xFFFF, 0xFFFF, 0, 0};
	draw_world_box(view, &placement.corners[0], &placement.corners[1], &yellow);
	// Averaging the corners gives the middle whichever way turning has ordered them.
	world_point2d middle = {
		(placement.corners[0].x + placement.corners[1].x) / 2, (placement.corners[0].y + placement.corners[1].y) / 2};
	draw_facing_arrow(view, &middle, angle(placement.facing - 0x8000));
}

// Changes the facing alone; the corners and valid still describe the old facing until the next
// update. The tool must have a model chosen, which the assertion checks.
void turn_model_placement(bool right)
{
	vassert(dropping_models(), "dropping_models()");
	const geometry_definition *geometry = geometry_of_definition(get_model_tool_definition_index());
	// A full circle is 0x10000, so this is a quarter turn or a sixteenth: four or sixteen steps go
	// round.
	int32_t step = (geometry->flags & _geometry_quarter_turns_flag) ? 0x4000 : 4096;
	model_placement_data &placement = model_placement_globals.model;
	placement.facing = angle(placement.facing + (right ? step : -step));
}

// Makes the marker first and the model from it, and answers the model's index. Both callers check
// the fit beforehand, which matters because the cells are looked up here without bounds tests.
int16_t new_model_marker(const model_placement_data *placement, int16_t palette_index)
{
	if (!placement_has_point(placement)) return int16_t(NONE);
	const marker_palette_entry *entry = get_marker_palette_entry(_marker_model, palette_index);
	if (!entry || entry->definition_index == NONE) return int16_t(NONE);
	const model_definition *definition = get_model_definition(entry->definition_index);
	const geometry_definition *geometry = geometry_of_definition(entry->definition_index);
	marker_data marker;
	// Clears whatever is not set below, user_data included, where set_model_permutation stores the
	// permutation.
	std::memset(&marker, 0, sizeof(marker));
	marker.type = _marker_model;
	marker.palette_index = palette_index;
	marker.object_index = marker.object_identifier = int16_t(NONE);
	marker.placement[0] = int16_t(placement->facing);
	marker.placement[1] = placement->pitch;
	// The height is filled in after the loop; until then only the transformed x and y are used.
	world_point3d location = {placement->point.x, placement->point.y, 0};
	fixed_matrix3d matrix = placement_matrix(placement);
	int64_t sum = 0;
	int32_t cells = 0;
	for (int16_t i = 0; i < definition->model_cell_count; ++i)
	{
		const model_cell *cell = get_model_cell(definition, i);
		if (!(cell->flags & _model_cell_carries_ground_flags)) continue;
		geometry_vertex centre = {int16_t(cell->x * 512 + 256), int16_t(cell->y * 512 + 256), 0};
		world_point3d world;
		transform_geometry_point(&location, &geometry->origin, &centre, &matrix, &world);
		const mesh_cell *under = get_mesh_cell(world.x >> 9, world.y >> 9);
		// A cell with media counts at its media height. Ground cells at 100, 100 and 160 give 360
		// / 3, so the model stands at 120.
		sum += (under->flags & _mesh_cell_media_flags) ? under->media_height : under->height;
		cells += 1;
	}
	// A model without ground cells would divide by zero, so it takes the height of the cell under
	// its point.
	location.z = cells ? int32_t(sum / cells) : get_mesh_cell(location.x >> 9, location.y >> 9)->height;
	marker.location = location;
	marker_data *added = add_marker(&marker);
	if (!added) return int16_t(NONE);
	int16_t model_index = new_model_from_marker(added);
	if (model_index == NONE)
	{
		// Without this a marker would stay behind with no model to show for it.
		delete_marker(added);
		return int16_t(NONE);
	}
	rebuild_mesh_lod_data();
	mark_document_changed();
	return model_index;
}

int16_t place_model(void)
{
	model_placement_data &placement = model_placement_globals.model;
	// The stored flag dates from the last pointer update, so the test is repeated against the mesh
	// as it is now.
	placement.valid = model_placement_is_valid(&placement);
	if (!placement.valid) return int16_t(NONE);
	return new_model_marker(&placement, int16_t(get_mesh_tool_palette_selection(_mesh_tool_place_model) - 1));
}

int16_t place_model_animation(void)
{
	model_placement_data &placement = model_placement_globals.animation;
	placement.valid = model_animation_placement_is_valid(&placement);
	if (!placement.valid) return int16_t(NONE);
	world_point3d point = placement_location(&placement);
	// The marker comes from the shared tool path here, so the height is the ground under the
	// point, not an average over cells.
	int16_t index = place_marker_with_tool(_mesh_tool_place_model_animation, &point, placement.facing, true);
	return index;
}

namespace
{
// What moving a selected model or model animation takes of its kind.
struct moving_kind
{
	model_placement_data *placement;
	int16_t tool;
	bool animation;
	// Must fill the same placement that place reads, or the move would be tested in one spot and
	// made in another.
	void (*update_at)(const world_point2d *ground, bool snap);
	void (*remove)(void);
	int16_t (*place)(void);
};

// Re-placed at the ground point with its marker's facing and entry when the
// placement is valid there; the new index, or NONE when it stayed.
int16_t move_selected(const moving_kind &kind, int32_t selected, const marker_data *marker, const world_point2d *ground)
{
	// Everything needed from the marker is copied before kind.remove, which deletes it.
	model_placement_data &placement = *kind.placement;
	placement.facing = angle(marker->placement[0]);
	placement.pitch = marker->placement[1];
	placement.moved_index = selected;
	// The model's own entry, whatever the tool shows.
	set_mesh_tool_palette_selection(kind.tool, int16_t(marker->palette_index + 1));
	// Must follow the palette selection above, since the update takes its definition from the
	// tool.
	kind.update_at(ground, snap_flag(preference_flags(kind.animation)));
	// Nothing has been deleted yet, so a refused move leaves the model and its selection alone.
	if (!placement.valid) return int16_t(NONE);
	kind.remove();
	// The old index is gone, so the test inside place must not excuse cells on its account.
	placement.moved_index = NONE;
	return kind.place();
}
} // namespace

void move_selected_model(const world_point2d *ground)
{
	int16_t model_index = model_placement_globals.selected_model;
	if (model_index == NONE) return;
	const moving_kind kind = {&model_placement_globals.model, _mesh_tool_place_model, false, update_model_placement_at,
		delete_selected_model, place_model};
	int16_t placed = move_selected(kind, model_index, find_model_marker(model_index), ground);
	// Removing cleared the selection, and the new model may have another index, so it is selected
	// afresh.
	if (placed != NONE) set_selected_model(placed);
}

void move_selected_model_animation(const world_point2d *ground)
{
	int32_t index = model_placement_globals.selected_model_animation;
	if (index == NONE) return;
	const moving_kind kind = {&model_placement_globals.animation, _mesh_tool_place_model_animation, true,
		update_model_animation_placement_at, delete_selected_model_animation, place_model_animation};
	int16_t placed = move_selected(kind, index, find_model_animation_marker(index), ground);
	if (placed != NONE) set_selected_model_animation(placed);
}

void delete_selected_model(void)
{
	int16_t model_index = model_placement_globals.selected_model;
	if (model_index == NONE)
	{
		print_debug_message("tried to delete a model when none was selected");
		return;
	}
	marker_iterator iterator;
	marker_iterator_new(&iterator, _marker_model, int16_t(NONE), model_index);
	marker_data *marker = marker_iterator_next(&iterator);
	if (!marker)
	{
		print_debug_message("didn't find marker for model #%d", model_index);
		return;
	}
	// The selection goes first so that it never names a deleted model.
	deselect_model();
	// Takes the marker, so it has to run while the marker still exists.
	delete_marker_instance(marker);
	delete_marker(marker);
	rebuild_mesh_lod_data();
	mark_document_changed();
}

int16_t set_selected_model_facing(angle arrow_facing)
{
	int16_t model_index = model_placement_globals.selected_model;
	if (model_index == NONE) return int16_t(NONE);
	const marker_data *marker = find_model_marker(model_index);
	const marker_palette_entry *entry = get_marker_palette_entry(_marker_model, marker->palette_index);
	if (!entry) return int16_t(NONE);
	// A local placement, so that turning a selected model leaves the tool's own facing and point
	// alone.
	model_placement_data placement = {};
	placement.point = {marker->location.x, marker->location.y};
	// A model faces away from its placement arrow (which is drawn half a
	// turn round): the model then faces where the drag's arrow pointed.
	placement.facing = angle(arrow_facing + 0x8000);
	placement.pitch = marker->placement[1];
	placement.moved_index = model_index;
	// Turned, the model may cover other cells: where it does not fit it stays.
	if (!model_definition_fits(entry->definition_index, &placement, model_index)) return int16_t(NONE);
	// Saved now because delete_selected_model deletes the marker it is read from.
	int16_t palette_index = marker->palette_index;
	delete_selected_model();
	int16_t turned = new_model_marker(&placement, palette_index);
	if (turned != NONE) set_selected_model(turned);
	return turned;
}

// Works like delete_selected_model, but leaves the mesh LOD data as it is.
void delete_selected_model_animation(void)
{
	int32_t index = model_placement_globals.selected_model_animation;
	if (index == NONE)
	{
		print_debug_message("tried to delete a model animation when none was selected");
		return;
	}
	marker_iterator iterator;
	marker_iterator_new(&iterator, _marker_model_animation, int16_t(NONE), int16_t(index));
	marker_data *marker = marker_iterator_next(&iterator);
	if (!marker)
	{
		print_debug_message("didn't find marker for model animation #%d", int(index));
		return;
	}
	deselect_model_animation();
	delete_marker_instance(marker);
	delete_marker(marker);
	mark_document_changed();
}

// A missing marker is an assertion here, while the delete functions report it and return; use this
// only for a model known to have one.
marker_data *find_model_marker(int16_t model_index)
{
	marker_iterator iterator;
	marker_iterator_new(&iterator, _marker_model, int16_t(NONE), model_index);
	marker_data *marker = marker_iterator_next(&iterator);
	vassert(marker, "marker");
	return marker;
}

marker_data *find_model_animation_marker(int32_t model_animation_index)
{
	marker_iterator iterator;
	marker_iterator_new(&iterator, _marker_model_animation, int16_t(NONE), int16_t(model_animation_index));
	marker_data *marker = marker_iterator_next(&iterator);
	vassert(marker, "marker");
	return marker;
}

// Needs a selected model, as the index is used without a test for NONE.
void get_selected_model_origin(world_point2d *origin)
{
	const model_data *model = get_model_data(model_placement_globals.selected_model);
	const geometry_definition *geometry = geometry_of_definition(model->definition);
	*origin = {model->location.x + geometry->origin.x, model->location.y + geometry->origin.y};
}

angle get_model_drag_facing(const world_point2d *point)
{
	world_point2d origin;
	get_selected_model_origin(&origin);
	// The arctangent runs from the pointer to the origin; half a turn more makes it point from the
	// origin to the pointer.
	angle facing = angle(arctangent(origin.x - point->x, origin.y - point->y) + 0x8000);
	const model_data *model = get_model_data(model_placement_globals.selected_model);
	if (geometry_of_definition(model->definition)->flags & _geometry_quarter_turns_flag)
		facing = angle(((uint16_t(facing - 0x2000)) >> 14) << 14);
	return facing;
}

void install_model_permutation_menu(model_permutation_menu_procedure procedure)
{
	model_placement_globals.permutation_menu = procedure;
}

int32_t show_model_permutation_popup(int16_t x, int16_t y, int16_t model_index, int16_t kind)
{
	vassert(kind == _model_popup_permutation, "what_to_show==_model_popup_permutation");
	vassert(model_placement_globals.permutation_menu, "menu");
	const model_data *model = get_model_data(model_index);
	const model_definition *definition = get_model_definition(model->definition);
	// The checked permutation counts from 0, while the id that comes back counts from 1.
	return model_placement_globals.permutation_menu(x, y, definition->model_permutation_count, model->permutation);
}

void set_model_permutation_from_popup(int32_t id, int16_t model_index, int16_t kind)
{
	vassert(kind == _model_popup_permutation, "what_to_show==_model_popup_permutation");
	// Id 0 means nothing was chosen, and id 3 sets permutation 2.
	if (id < 1) return;
	set_model_permutation(model_index, int16_t(id - 1));
	mark_document_changed();
}

void set_model_permutation(int16_t model_index, int16_t permutation)
{
	model_data *model = get_model_data(model_index);
	const model_definition *definition = get_model_definition(model->definition);
	// A permutation the definition does not have is ignored, leaving both model and marker as they
	// were.
	if (permutation < 0 || permutation >= definition->model_permutation_count) return;
	// Both fields change together, so the two never differ after a choice.
	model->permutation = model->fade_permutation = permutation;
	marker_data *marker = find_model_marker(model_index);
	// The marker keeps its copy in the first two bytes of user_data.
	std::memcpy(marker->user_data, &permutation, sizeof(permutation));
}
