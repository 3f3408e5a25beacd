/*
 * Turns mouse, key and idle events over the map view into edits by the current tool, and draws
 * that tool's overlays. A press picks what lies under the pointer, acts by tool and kind of hit,
 * and may arm a drag with a deadline; drag events past the deadline become drag steps, and the
 * release ends them. One global record holds the drag, the hover highlight and the clock and
 * pointer sources. The shell reaches the handlers through procedure tables installed at start, and
 * each map has its own set-up and disposal. Picking needs a loaded map and a rendered frame.
 */
#include "scarwick/mesh_tools/mesh_editor.h"

#include <algorithm>
#include <cstdlib>

#include "cseries/cseries.h"
#include "engine/data/data.h"
#include "engine/graphics/editor_services.h"
#include "engine/graphics/view.h"
#include "engine/interface/console.h"
#include "engine/lifecycle/vorn.h"
#include "engine/map/markers.h"
#include "engine/map/model_animations.h"
#include "engine/map/mesh.h"
#include "engine/map/models.h"
#include "engine/map/objects.h"
#include "render/pick.h"
#include "render/render.h"
#include "render/render_surfaces.h"
#include "render/render_wireframe.h"
#include "scarwick/document/commands.h"
#include "scarwick/document/map_document.h"
#include "scarwick/mesh_tools/height_painter.h"
#include "scarwick/map_action_editing/map_actions_dialogs.h"
#include "scarwick/map_action_editing/map_actions_window.h"
#include "scarwick/objects/connecting.h"
#include "scarwick/objects/edit_marker.h"
#include "scarwick/objects/editor_markers.h"
#include "scarwick/objects/model_placement.h"
#include "scarwick/objects/object_selection.h"
#include "scarwick/pictures/shadow_tool_popup.h"
#include "scarwick/document/scarwick_preferences.h"
#include "scarwick/mesh_tools/mesh_commands.h"
#include "scarwick/document/prompts.h"
#include "scarwick/mesh_tools/mesh_selection.h"
#include "scarwick/mesh_tools/mesh_utilities.h"
#include "scarwick/mesh_tools/overlays.h"
#include "scarwick/mesh_tools/painters.h"
#include "scarwick/mesh_tools/terrain_painter.h"
#include "scarwick/mesh_tools/terrain_window.h"
#include "scarwick/scarwick_shell.h"
#include "scarwick/screen_layer.h"

namespace
{
enum : uint32_t
{
	// Also the mask of a double click, except with the two painters.
	PRESS_MASK_OBJECTS = _pick_mesh_triangles_flag | _pick_model_triangles_flag | _pick_objects_flag,
	// Triangles are kept beside vertices so that a press that finds no vertex still has a ground
	// point to start a drag from.
	PRESS_MASK_VERTICES = _pick_mesh_vertices_flag | _pick_mesh_triangles_flag,
	PRESS_MASK_GROUND = _pick_mesh_triangles_flag,
	// What get_mesh_tool_pick_mask gives the tools it doesn't list.
	PRESS_MASK_PLACEMENT = _pick_mesh_triangles_flag | _pick_objects_flag,
	// The wireframe leaves out reflected surfaces.
	WIREFRAME_SURFACE_MASK = 0x4,
	// View flags each view preference switches.
	MEDIA_VIEW_FLAGS = _view_media_hidden_flag | _view_media_does_not_reflect_flag
};

// Runs parallel to wireframe_modes_by_key: alt_key uses one index for both, so entries must be
// added or moved in the two together.
const char *const wireframe_mode_texts[] = {"Wireframe mode: None\n", "Wireframe mode: Triangles\n",
	"Wireframe mode: Cells\n", "Wireframe mode: Submeshes\n", "Wireframe mode: Terrain-filled triangles\n",
	"Wireframe mode: Reflection-filled triangles\n"};
constexpr int16_t wireframe_modes_by_key[] = {_wireframe_none, _wireframe_triangles, _wireframe_cells,
	_wireframe_submeshes, _wireframe_terrain_filled_triangles, _wireframe_reflection_filled_triangles};

// The row number is the tool number, so the rows must stay in the order of the tool constants.
// NONE in the first column marks a tool with no marker type. The popup and the palette selection
// change while the program runs, through the setters at the end.
mesh_tool mesh_tool_table[NUMBER_OF_MESH_TOOLS] = {
	{int16_t(NONE), 0, nullptr, int16_t(NONE), int16_t(NONE)},
	{int16_t(NONE), 0, nullptr, int16_t(NONE), int16_t(NONE)},
	{int16_t(NONE), 0, nullptr, int16_t(NONE), int16_t(NONE)},
	{int16_t(NONE), 0, nullptr, int16_t(NONE), int16_t(NONE)},
	{int16_t(NONE), 0, nullptr, int16_t(NONE), int16_t(NONE)},
	{_marker_scenery, 0, nullptr, 130, int16_t(NONE)},
	{_marker_model, 0, nullptr, 131, int16_t(NONE)},
	{_marker_unit, 0, nullptr, 132, int16_t(NONE)},
	{_marker_observer, 0, nullptr, 133, int16_t(NONE)},
	{int16_t(NONE), 0, nullptr, int16_t(NONE), int16_t(NONE)},
	{_marker_projectile, 0, nullptr, 139, int16_t(NONE)},
	{_marker_sound_source, 0, nullptr, 138, int16_t(NONE)},
	{int16_t(NONE), 0, nullptr, int16_t(NONE), int16_t(NONE)},
	{_marker_local_projectile_group, 0, nullptr, 148, int16_t(NONE)},
	{_marker_model_animation, 0, nullptr, 150, int16_t(NONE)},
	{int16_t(NONE), 0, nullptr, int16_t(NONE), int16_t(NONE)},
};

uint32_t default_tick(void)
{
	return get_editor_tick();
}

void default_pointer(int16_t *x, int16_t *y)
{
	view_point point;
	get_cursor_window_point(&point);
	*x = point.x, *y = point.y;
}

struct mesh_editor_globals_data
{
	// The press position is in window points and world_point in world units; a world_point of NONE
	// means the press gave no ground point.
	mesh_editor_drag_state drag = {0, 0, {NONE, NONE}, 0, 0, false, false, _drag_mode_none, false, false};
	uint32_t last_hover_tick = 0;
	int16_t highlighted_object = int16_t(NONE);
	// Kept with the index because an object slot can be reused: the pair tells whether the
	// highlighted object is still the same one.
	int16_t highlighted_identifier = int16_t(NONE);
	mesh_editor_input_sources sources = {default_tick, default_pointer};
	// Null until set_mesh_tool_popup_selector is called; selections are then recorded without
	// telling a popup.
	void (*popup_selector)(void *popup, int16_t item) = nullptr;
};

mesh_editor_globals_data mesh_editor_globals;

mesh_tool *get_tool(int16_t tool)
{
	vassert(tool >= 0 && tool < NUMBER_OF_MESH_TOOLS, "tool_index>=0 && tool_index<NUMBER_OF_MESH_TOOLS");
	return &mesh_tool_table[tool];
}

uint32_t now(void)
{
	return mesh_editor_globals.sources.tick();
}

bool shift_held(uint32_t modifiers)
{
	return modifiers & _modifier_shift_bit;
}

bool alt_held(uint32_t modifiers)
{
	return modifiers & _modifier_alt_bit;
}

bool control_held(uint32_t modifiers)
{
	return modifiers & _modifier_control_bit;
}

// The drag state keeps window points while picks take view points, so positions pass through here
// just before a pick. Without a render view the conversion uses flags of 0.
view_point to_view_point(int16_t x, int16_t y)
{
	view_point point;
	const view_data *view = render_is_initialized() ? get_render_view() : nullptr;
	window_point_to_view_point_for_view(x, y, view ? view->flags : 0, &point);
	return point;
}

// The mouse and hover handlers ask this before they pick. A surface list that exists but has no
// first surface counts as no frame.
bool frame_was_rendered(void)
{
	return render_is_initialized() && get_render_view() && get_render_surface_list() &&
		get_render_surface_list()->first_surface;
}

// Objects --------------------------------------------------------------------------

void deselect_everything(void)
{
	deselect_all_objects();
	deselect_model();
	deselect_model_animation();
}

// "Constrain to Grid" of the Model or Model Animation Tool preferences.
bool model_tool_snaps(bool animation)
{
	const scarwick_preferences *preferences = get_scarwick_preferences();
	if (!preferences) return false;
	return (animation ? preferences->model_animation_tool_flags : preferences->model_tool_flags) & 0x2;
}

// The model and model animation tools are left out: they place through their own placement state,
// and their things are selected as models, not as objects.
bool tool_places_markers(int16_t tool)
{
	switch (tool)
	{
	case _mesh_tool_place_scenery:
	case _mesh_tool_place_unit:
	case _mesh_tool_place_observer:
	case _mesh_tool_place_projectile:
	case _mesh_tool_place_sound_source:
	case _mesh_tool_place_local_projectile_group: return true;
	default: return false;
	}
}

// A plain press on an object already selected leaves the selection alone, so that a group can be
// dragged by any of its members; with Shift it drops that object. On an unselected one, a plain
// press replaces the selection and Shift adds to it. The preview tool accepts any marker, a
// placing tool only markers of its own type, and the Map Actions tool toggles the object in its
// element instead.
void press_on_object(int16_t tool, int16_t object_index, uint32_t tick, uint32_t modifiers, int16_t x, int16_t y)
{
	object_data *object = get_object(object_index);
	if (object->flags & _object_selected_flag)
	{
		if (shift_held(modifiers)) deselect_object(object_index);
	}
	else if (tool == _mesh_tool_map_actions)
	{
		if (get_map_action_tool_mode() == _map_action_tool_objects)
			map_action_tool_toggle_marker(object_index, alt_held(modifiers));
	}
	else
	{
		// Objects that stand for no marker (a unit body of a game) can't be edited.
		marker_data *marker =
			get_object_owner_marker_type(object->owner) == NONE ? nullptr : find_object_marker(object_index);
		if (!shift_held(modifiers)) deselect_everything();
		if (!marker)
		{
			print_debug_message("weird... couldn't find marker for object %d", object_index);
		}
		else if (tool == _mesh_tool_preview ||
			(tool_places_markers(tool) && marker->type == get_tool(tool)->marker_type))
		{
			select_object(object_index);
			select_palette_entry_of_object(object->owner, marker);
		}
	}
	// The anchor is the object's own location, not the point clicked, since drag_turning measures
	// the new facing from it.
	world_point2d point = {object->location.location.x, object->location.location.y};
	mesh_editor_begin_drag(x, y, &point, tick);
}

// Only the preview tool selects models. A model that belongs to a model animation stands for the
// whole animation, so the animation is selected in its place. The hit point isn't used: the drag
// is anchored on the model's origin or the animation marker's location.
void press_on_model(int16_t tool, int16_t model_index, const world_point2d *, uint32_t tick, int16_t x, int16_t y)
{
	if (tool != _mesh_tool_preview) return;
	clear_mesh_selection();
	deselect_everything();
	world_point2d anchor;
	int16_t animation = get_model_data(model_index)->model_animation;
	if (animation == NONE)
	{
		set_selected_model(model_index);
		// Palette selections count from 1 and palette indexes from 0: index 3 is stored as 4, and
		// set_mesh_tool_palette_selection hands the popup item 3 again.
		set_mesh_tool_palette_selection(
			_mesh_tool_place_model, int16_t(find_model_marker(model_index)->palette_index + 1));
		get_selected_model_origin(&anchor);
	}
	else
	{
		set_selected_model_animation(animation);
		const marker_data *marker = find_model_animation_marker(animation);
		set_mesh_tool_palette_selection(_mesh_tool_place_model_animation, int16_t(marker->palette_index + 1));
		anchor = {marker->location.x, marker->location.y};
	}
	mesh_editor_begin_drag(x, y, &anchor, tick);
	// Must follow mesh_editor_begin_drag, which overwrites the deadline. Models thus need a longer
	// hold than objects before they turn or move.
	mesh_editor_globals.drag.deadline += MESH_EDITOR_MODEL_DRAG_DELAY;
}

void press_on_mesh_triangle(
	int16_t tool, const world_point2d *point, uint32_t tick, uint32_t modifiers, int16_t x, int16_t y)
{
	switch (tool)
	{
	case _mesh_tool_preview:
		// Tested before the deselection below; the other way round, a plain press would always
		// find nothing selected and start a rubber band. As it stands, a press on the ground with
		// objects selected only drops them, or with Shift keeps them.
		if (!objects_are_selected())
		{
			// mesh_editor_begin_drag leaves the mode alone, so it can be set first.
			mesh_editor_globals.drag.drag_mode = _drag_mode_rubber_band;
			mesh_editor_begin_drag(x, y, point, tick);
		}
		if (!shift_held(modifiers)) deselect_everything();
		break;
	case _mesh_tool_place_scenery:
	case _mesh_tool_place_unit:
	case _mesh_tool_place_observer:
	case _mesh_tool_place_projectile:
	case _mesh_tool_place_sound_source:
	case _mesh_tool_place_local_projectile_group:
	{
		// A ground hit passes height 0 and true; a hit on a model, in mesh_editor_mouse_down,
		// passes the full point and false.
		world_point3d where = {point->x, point->y, 0};
		place_marker_with_tool(tool, &where, 0, true);
		break;
	}
	case _mesh_tool_place_model:
		// Moves the placement to the press point first, so the model doesn't land where the last
		// idle step left it.
		update_model_placement_at(point, model_tool_snaps(false));
		place_model();
		break;
	case _mesh_tool_place_model_animation:
		update_model_animation_placement_at(point, model_tool_snaps(true));
		place_model_animation();
		break;
	// The press itself does nothing for these two; the vertex rectangle or the Shadow Tool popup
	// starts once the button has been held past the deadline.
	case _mesh_tool_select_vertex:
	case _mesh_tool_submesh: mesh_editor_begin_drag(x, y, point, tick); break;
	case _mesh_tool_height_painter:
		// The first stroke step happens at the press, so a click too short to become a drag still
		// paints.
		if (height_painter_is_active()) height_painter_mouse(shift_held(modifiers), point, tick);
		mesh_editor_begin_drag(x, y, point, tick);
		break;
	case _mesh_tool_terrain_painting:
		if (shift_held(modifiers))
		{
			// The fill replaces the type under the pointer; no drag follows.
			int16_t type = get_mesh_point_terrain_type(point);
			// For type 3 the mask is 0xFFF7, with every bit set but that type's own. The shifts
			// turn world units into cell numbers.
			fill_terrain(point->x >> MESH_CELL_SHIFT, point->y >> MESH_CELL_SHIFT, uint16_t(~(1u << type)));
			mark_document_changed();
			break;
		}
		if (terrain_painter_is_active()) terrain_painter_mouse(modifiers & _modifier_right_button_bit, point, tick);
		mesh_editor_begin_drag(x, y, point, tick);
		break;
	case _mesh_tool_select_cell:
		select_cell_corners(point, modifiers);
		mesh_editor_begin_drag(x, y, point, tick);
		break;
	// mesh_editor_mouse_drag has no step for this tool, so the flag is toggled at the press only,
	// however long the button is held.
	case _mesh_tool_reflection_painting:
		toggle_triangle_media_flag(modifiers & _modifier_shift_bit, point, tick);
		mesh_editor_begin_drag(x, y, point, tick);
		break;
	case _mesh_tool_map_actions:
		// A location is placed at once. An angle only records its centre here; dragging turns it
		// and the release places it.
		if (get_map_action_tool_mode() == _map_action_tool_locations)
			map_action_tool_place_location(point, control_held(modifiers));
		else if (get_map_action_tool_mode() == _map_action_tool_angles)
			mesh_editor_begin_drag(x, y, point, tick);
		break;
	default: break;
	}
}

// The Map Actions tool on a model: a model marker, or the model animation
// whose frame the model is.
void press_on_model_for_map_action(int16_t model_index, uint32_t modifiers)
{
	switch (get_map_action_tool_mode())
	{
	case _map_action_tool_models: map_action_tool_toggle_marker(model_index, alt_held(modifiers)); break;
	case _map_action_tool_model_animations:
		// A model that is no animation's frame is ignored in this mode.
		if (int16_t animation = find_model_animation_by_model(model_index); animation != NONE)
			map_action_tool_toggle_marker(animation, alt_held(modifiers));
		break;
	default: break;
	}
}

// Turning an angle element: the facing from the pointer's ground point
// towards the press point, reversed.
void drag_map_action_angle(int16_t x, int16_t y)
{
	mesh_editor_drag_state &drag = mesh_editor_globals.drag;
	// Without a ground point from the press there is no centre to measure from.
	if (get_map_action_tool_mode() != _map_action_tool_angles || drag.world_point.x == NONE) return;
	view_point point = to_view_point(x, y);
	pick_data pick;
	start_pick_by_point(&pick, point.x, point.y, _pick_mesh_triangles_flag);
	if (pick_next(&pick) != _pick_mesh_triangle) return;
	angle facing = arctangent(drag.world_point.x - pick.mesh_hit_point.x, drag.world_point.y - pick.mesh_hit_point.y);
	// Adds half a turn in 16-bit angles, giving the direction from the press point to the pointer.
	// The unsigned arithmetic wraps: 0x9000 becomes 0x1000, and 0x1000 becomes 0x9000.
	drag.facing = angle(int16_t(uint16_t(facing) - 0x8000u));
	drag.drag_mode = _drag_mode_turning;
}

void press_on_vertex(int16_t tool, const pick_data *pick, uint32_t tick, uint32_t modifiers, int16_t x, int16_t y)
{
	mesh_vertex vertex = {pick->picked_vertex[0], pick->picked_vertex[1]};
	// Vertices are numbered x + y * width with one row more than the mesh's height, so y may equal
	// the height but x may not equal the width: at width 64, (64, 2) would be number 192, which is
	// vertex (0, 3).
	bool in_vector = vertex.x >= 0 && vertex.x < get_mesh_width() && vertex.y >= 0 && vertex.y <= get_mesh_height();
	if (tool == _mesh_tool_select_vertex && in_vector)
	{
		select_mesh_vertex(vertex, modifiers);
		set_current_mesh_vertex(vertex);
	}
	// Lets mesh_editor_mouse_drag choose a vertical drag, which raises the selection instead of
	// drawing a rectangle.
	mesh_editor_globals.drag.pressed_on_vertex = true;
	mesh_editor_begin_drag(x, y, nullptr, tick);
}

// Drag steps ------------------------------------------------------------------------

rectangle2d drag_rectangle(int16_t x, int16_t y)
{
	// Sorting the corners lets the drag go in any direction: a press at (300, 200) with the
	// pointer at (100, 250) gives the corners (100, 200) and (300, 250).
	const mesh_editor_drag_state &drag = mesh_editor_globals.drag;
	view_point a = to_view_point(std::min(x, drag.press_x), std::min(y, drag.press_y));
	view_point b = to_view_point(std::max(x, drag.press_x), std::max(y, drag.press_y));
	rectangle2d rectangle;
	set_rectangle2d(&rectangle, a.x, a.y, b.x, b.y);
	return rectangle;
}

// Only adds: an object stays selected when the rectangle shrinks away from it. A plain press has
// already cleared the old selection.
void drag_rubber_band_objects(int16_t x, int16_t y)
{
	rectangle2d rectangle = drag_rectangle(x, y);
	pick_data pick;
	start_pick_by_rectangle(&pick, &rectangle, _pick_objects_flag);
	while (int32_t kind = pick_next(&pick))
	{
		if (kind != _pick_object) continue;
		// The pick can name an object that is gone by now, hence the check that its slot is in
		// use.
		if (get_object_if_used(pick.object) && !object_is_selected(pick.object)) select_object(pick.object);
	}
}

// Takes only the first hit along the ray; the caller reads its kind from last_kind.
bool pick_at(int16_t x, int16_t y, uint32_t mask, pick_data *pick)
{
	view_point point = to_view_point(x, y);
	start_pick_by_point(pick, point.x, point.y, mask);
	return pick_next(pick) != 0;
}

// Selected objects follow any triangle, so they can be set on top of models, while a selected
// model or animation follows the ground only. When the pointer hits nothing suitable the step is
// dropped and the selection waits where it was.
void drag_moving(int16_t x, int16_t y)
{
	mesh_editor_drag_state &drag = mesh_editor_globals.drag;
	pick_data pick;
	bool moved = false;
	if (objects_are_selected() && pick_at(x, y, _pick_triangle_flags, &pick))
	{
		bool on_ground = pick.last_kind == _pick_mesh_triangle;
		world_point3d target =
			on_ground ? world_point3d{pick.mesh_hit_point.x, pick.mesh_hit_point.y, 0} : pick.model_hit_point;
		drag_selected_objects(&target, on_ground);
		// Keeps the anchor with the moved objects, so that letting go of Control in the same drag
		// turns them about their new place.
		drag.world_point = {target.x, target.y};
		moved = true;
	}
	else if ((model_is_selected() || model_animation_is_selected()) &&
		pick_at(x, y, _pick_mesh_triangles_flag, &pick) && pick.last_kind == _pick_mesh_triangle)
	{
		world_point2d ground = {pick.mesh_hit_point.x, pick.mesh_hit_point.y};
		if (model_is_selected())
			move_selected_model(&ground);
		else
			move_selected_model_animation(&ground);
		drag.world_point = ground;
		moved = true;
	}
	if (!moved) return;
	// Replaces a turning mode left by an earlier step, so that the release doesn't turn a model
	// that was moved last.
	drag.drag_mode = _drag_mode_moving;
	drag.press_x = x, drag.press_y = y;
	mark_document_changed();
}

void drag_permutation(int16_t x, int16_t y)
{
	int16_t model = get_selected_model();
	if (model == NONE) return;
	// 0 means that nothing was chosen, and the model keeps its permutation.
	int32_t chosen = show_model_permutation_popup(x, y, model, _model_popup_permutation);
	if (chosen) set_model_permutation_from_popup(chosen, model, _model_popup_permutation);
	// Both flags must go: the deadline has passed and stays set, so with the button still marked
	// down the next drag event would start the drag and the popup again.
	mesh_editor_globals.drag.button_down = false;
	mesh_editor_globals.drag.dragging = false;
}

// The Submesh tool's held press: the Shadow Tool popup for the submesh
// pressed on. The popup takes the release, so the drag ends here.
void drag_shadow_tool(int16_t x, int16_t y)
{
	mesh_editor_drag_state &drag = mesh_editor_globals.drag;
	world_point2d point = drag.world_point;
	// Cleared before the popup runs, and also when there is no ground point, so one press opens it
	// at most once.
	drag.button_down = false;
	drag.dragging = false;
	if (point.x == NONE) return;
	shadow_tool_result result = run_shadow_tool_popup(x, y, &point);
	if (result.lighting_changed) set_lighting_changed(true);
	if (result.map_changed) mark_document_changed();
}

// Objects turn toward the pointer as seen from the drag's anchor, and a model takes its facing
// from get_model_drag_facing. A model animation takes neither branch and isn't turned. For a model
// this is only the shown facing; mesh_editor_mouse_up applies the final one.
void drag_turning(int16_t x, int16_t y)
{
	mesh_editor_drag_state &drag = mesh_editor_globals.drag;
	pick_data pick;
	if (!pick_at(x, y, _pick_mesh_triangles_flag, &pick) || pick.last_kind != _pick_mesh_triangle) return;
	world_point2d q = {pick.mesh_hit_point.x, pick.mesh_hit_point.y};
	angle facing;
	if (objects_are_selected())
	{
		// The arctangent is of the pointer-to-anchor direction; half a turn more points it from
		// the anchor to the pointer.
		facing = angle(arctangent(drag.world_point.x - q.x, drag.world_point.y - q.y) + 0x8000);
		set_selected_facings(facing);
	}
	else if (model_is_selected())
	{
		facing = get_model_drag_facing(&q);
		set_selected_facings(facing);
	}
	else
	{
		return;
	}
	drag.facing = facing;
	drag.drag_mode = _drag_mode_turning;
	mark_document_changed();
}

void drag_vertex_rectangle(uint32_t modifiers, int16_t x, int16_t y)
{
	// A plain drag starts from an empty selection at each step, so the selection follows the
	// rectangle as it shrinks. With Shift vertices are added and with Alt removed, and neither is
	// taken back within the drag.
	if (!shift_held(modifiers) && !alt_held(modifiers)) clear_mesh_selection();
	rectangle2d rectangle = drag_rectangle(x, y);
	pick_data pick;
	start_pick_by_rectangle(&pick, &rectangle, _pick_mesh_vertices_flag);
	bit_vector *selection = get_mesh_selection();
	while (int32_t kind = pick_next(&pick))
	{
		if (kind != _pick_mesh_vertex) continue;
		int32_t vx = pick.picked_vertex[0], vy = pick.picked_vertex[1];
		// The same limits as in press_on_vertex; beyond them the number below would name another
		// vertex or none.
		if (vx < 0 || vx >= get_mesh_width() || vy < 0 || vy > get_mesh_height()) continue;
		// At width 64, vertex (5, 3) has the number 197.
		uint32_t bit = uint32_t(vx + vy * get_mesh_width());
		if (alt_held(modifiers))
			clear_bit(selection, bit);
		else
			select_mesh_vertex_index(bit);
	}
}

// Every mesh triangle along the ray under the pointer takes a painter step;
// after the first, steps in the same tick change nothing.
void drag_painter(int16_t tool, uint32_t modifiers, int16_t x, int16_t y, uint32_t tick)
{
	view_point point = to_view_point(x, y);
	pick_data pick;
	start_pick_by_point(&pick, point.x, point.y, _pick_mesh_triangles_flag);
	while (int32_t kind = pick_next(&pick))
	{
		if (kind != _pick_mesh_triangle) continue;
		if (!height_painter_is_active() && !terrain_painter_is_active()) return;
		if (tool == _mesh_tool_height_painter)
			height_painter_mouse(shift_held(modifiers), &pick.mesh_hit_point, tick);
		else
			terrain_painter_mouse(modifiers & _modifier_right_button_bit, &pick.mesh_hit_point, tick);
	}
}

void drag_vertical(int16_t x, int16_t y)
{
	mesh_editor_drag_state &drag = mesh_editor_globals.drag;
	if (!mesh_selection_exists()) return;
	// Window y grows downward, so moving the pointer up raises: from 200 to 190 is 10 pixels'
	// worth.
	raise_selected_vertices((int32_t(drag.press_y) - y) * MESH_EDITOR_RAISE_PER_PIXEL);
	// The next step must measure from here; measured from the first press, the distance already
	// covered would be raised again.
	drag.press_x = x, drag.press_y = y;
	mark_document_changed();
}

// Hover -------------------------------------------------------------------------------

void set_highlight(int16_t object_index, bool on)
{
	// An object that no longer exists is passed over.
	if (object_data *object = get_object_if_used(object_index))
	{
		if (on)
			object->flags |= _object_highlighted_flag;
		else
			object->flags &= ~_object_highlighted_flag;
	}
}

void update_hover_highlight(void)
{
	mesh_editor_globals_data &globals = mesh_editor_globals;
	int16_t x, y;
	globals.sources.pointer(&x, &y);
	view_point point = to_view_point(x, y);
	pick_data pick;
	start_pick_by_point(&pick, point.x, point.y, _pick_objects_flag);
	int16_t candidate = int16_t(NONE);
	// Selected objects get no hover highlight, and one that has just been selected loses it,
	// because the candidate is then NONE.
	if (pick_next(&pick) == _pick_object && !object_is_selected(pick.object))
	{
		candidate = pick.object;
		set_highlight(candidate, true);
	}
	if (candidate == NONE || candidate != globals.highlighted_object)
	{
		// Clears the old flag only if the slot still holds the object that was highlighted; a
		// newcomer in a reused slot keeps its own flags.
		if (globals.highlighted_object != NONE &&
			get_datum_with_identifier(
				get_object_data_array(), globals.highlighted_object, globals.highlighted_identifier))
			set_highlight(globals.highlighted_object, false);
		globals.highlighted_object = candidate;
		globals.highlighted_identifier = candidate == NONE ? int16_t(NONE) : get_object(candidate)->identifier;
	}
}

// Overlays ----------------------------------------------------------------------------

void draw_model_outlines(void)
{
	data_array *models = get_model_data_array();
	// A map without model data, or with a count of NONE, has nothing to outline.
	if (!models->data || models->count == NONE) return;
	int16_t mode = get_view_preferences()->wireframe_mode;
	// With no wireframe (or a filled one) only a selection is outlined.
	bool all = !(mode == _wireframe_none || mode == _wireframe_terrain_filled_triangles ||
		mode == _wireframe_reflection_filled_triangles);
	int16_t selected = get_selected_model();
	// The array can have unused slots, so each is checked before it is drawn.
	for (int32_t i = 0; i < models->count; ++i)
		if (get_datum_if_used(models, i) && (all || i == selected)) draw_model_bounds(int16_t(i), i == selected);
}

void draw_sound_source_labels(view_data *view)
{
	int32_t count;
	marker_data *markers = get_mesh_markers(&count);
	for (int32_t i = 0; i < count; ++i)
	{
		if (markers[i].type != _marker_sound_source) continue;
		const marker_palette_entry *entry = get_marker_palette_entry(_marker_sound_source, markers[i].palette_index);
		// A marker whose palette entry can't be found goes without a label.
		if (entry) draw_marker_label(view, tag_to_string(entry->definition_tag), &markers[i].location);
	}
}

void alt_key(uint8_t key)
{
	view_preferences *preferences = get_view_preferences();
	if (key >= '1' && key <= '6')
	{
		// Key 3 gives index 2, the cells mode and its text.
		int index = key - '1';
		preferences->wireframe_mode = wireframe_modes_by_key[index];
		console_printf(true, "%s", wireframe_mode_texts[index]);
	}
	else if (key == _editor_key_l)
	{
		preferences->reduced_lod = !preferences->reduced_lod;
		console_printf(true, "Reduced LOD: %s\n", preferences->reduced_lod ? "ON" : "OFF");
	}
}

void raise_by_key(int32_t delta)
{
	ensure_mesh_selection_for_map();
	// Without selected vertices the map isn't touched, so it isn't marked changed either.
	if (!mesh_selection_exists()) return;
	raise_selected_vertices(delta);
	mark_document_changed();
}

// Filled by position, as are the two tables below: the order must match the members of the
// structure.
const mesh_editor_input_procedures mesh_editor_input = {mesh_editor_mouse_down, mesh_editor_mouse_up,
	mesh_editor_mouse_drag, mesh_editor_double_click, mesh_editor_key_down, mesh_editor_idle};

int16_t current_tool_for_shell(void)
{
	return get_current_mesh_tool();
}

const mesh_tool_procedures mesh_tool_selection = {
	current_tool_for_shell, set_current_mesh_tool, edit_current_tool_marker_palette};

const editor_view_hooks mesh_editor_view_hooks = {mesh_editor_prepare_render, mesh_editor_draw_overlays};

void enter_tool(int16_t tool)
{
	// Each of the two placing tools starts with its placement reset, so nothing is left over from
	// its last use.
	if (tool == _mesh_tool_place_model) reset_model_placement();
	if (tool == _mesh_tool_place_model_animation) reset_model_animation_placement();
	if (mesh_is_loaded()) show_current_tool_palette();
}

const tool_change_procedures object_tool_changes = {deselect_everything, nullptr, enter_tool};
}

// Lifecycle ------------------------------------------------------------------------------

namespace
{
// The height commands ask through the editor's value prompt, which holds
// the bounds and refuses what is not a number.
bool ask_for_cells(const char *, double initial, double minimum, double maximum, double *value)
{
	// The value prompt works in floats and takes the maximum before the minimum. The caption isn't
	// passed on, and value is written only on OK.
	float cells = float(initial);
	if (!run_value_prompt(&cells, float(maximum), float(minimum))) return false;
	*value = cells;
	return true;
}
}

void initialize_mesh_editor(void)
{
	install_mesh_editor_input_procedures(&mesh_editor_input);
	install_mesh_tool_procedures(&mesh_tool_selection);
	install_editor_view_hooks(&mesh_editor_view_hooks);
	install_mesh_value_prompt(ask_for_cells);
	install_tool_change_procedures(&object_tool_changes);
	// The tools' parts: markers and their placeholders, the object and model
	// selections, connectors.
	initialize_editor_markers();
	initialize_object_selection();
	initialize_model_placement();
	initialize_connecting();
	// A map action's marker element is edited in the Edit Marker dialog.
	install_map_action_marker_editor(edit_marker);
	// Lets the menus ask whether vertices are selected without depending on the selection code.
	get_menu_state_queries()->mesh_selection_exists = mesh_selection_exists;
	initialize_painters();
}

void dispose_mesh_editor(void)
{
	dispose_editor_markers();
	install_editor_view_hooks(nullptr);
	install_mesh_tool_procedures(nullptr);
	install_mesh_editor_input_procedures(nullptr);
}

// Runs for each map, after initialize_mesh_editor. The drag's mode and facing need no reset: each
// press sets the mode, and mesh_editor_begin_drag the facing.
void initialize_mesh_editor_for_new_map(void)
{
	deselect_all_objects();
	initialize_model_placement_for_new_map();
	invalidate_tool_palette_lists();
	allocate_mesh_selection_for_map();
	reset_current_mesh_tool();
	mesh_editor_drag_state &drag = mesh_editor_globals.drag;
	drag.pressed_on_vertex = false;
	drag.deadline = 0;
	drag.dragging = false;
	drag.vertical_drag = false;
	drag.button_down = false;
	drag.world_point = {NONE, NONE};
	mesh_editor_globals.highlighted_object = mesh_editor_globals.highlighted_identifier = int16_t(NONE);
	// A new map hovers at once, whatever the clock read when the last one did.
	mesh_editor_globals.last_hover_tick = now() - MESH_EDITOR_HOVER_PERIOD;
}

void dispose_mesh_editor_for_map(void)
{
	// The painters are sized for the map.
	dispose_height_painter();
	dispose_terrain_painter();
	// The selection belongs to the map; nothing of it outlives the map.
	dispose_mesh_selection();
	mesh_editor_end_drag();
	// mesh_editor_end_drag clears only the dragging flag. With the deadline and button left set, a
	// drag event on the next map could resume this one.
	mesh_editor_globals.drag.deadline = 0;
	mesh_editor_globals.drag.button_down = false;
	// Object indexes mean nothing once their map has gone.
	mesh_editor_globals.highlighted_object = mesh_editor_globals.highlighted_identifier = int16_t(NONE);
}

// Input ------------------------------------------------------------------------------------

int32_t get_mesh_tool_pick_mask(int16_t tool)
{
	// get_tool asserts the range, and subtracting the start of the table gives the tool number
	// back.
	switch (get_tool(tool) - mesh_tool_table)
	{
	case _mesh_tool_preview:
	case _mesh_tool_place_model:
	case _mesh_tool_place_local_projectile_group:
	case _mesh_tool_place_model_animation: return PRESS_MASK_OBJECTS;
	case _mesh_tool_select_vertex:
	case _mesh_tool_select_cell: return PRESS_MASK_VERTICES;
	case _mesh_tool_height_painter:
	case _mesh_tool_submesh:
	case _mesh_tool_terrain_painting:
	case _mesh_tool_reflection_painting: return PRESS_MASK_GROUND;
	case _mesh_tool_map_actions:
		// A press can only hit what the mode works on; any other mode has an empty mask.
		switch (get_map_action_tool_mode())
		{
		case 0: return _pick_objects_flag;
		case 1:
		case 2: return _pick_model_triangles_flag;
		case 3:
		case 4: return _pick_mesh_triangles_flag;
		default: return 0;
		}
	// These include the scenery, unit and observer tools. With no model bit, their presses hit
	// objects or the ground, never a model.
	default: return PRESS_MASK_PLACEMENT;
	}
}

// Resets the drag, picks with the tool's mask and hands the hit to the function for its kind. The
// deadline isn't set here: a press arms a drag only if that function calls mesh_editor_begin_drag.
void mesh_editor_mouse_down(uint32_t tick, uint32_t modifiers, int16_t x, int16_t y)
{
	mesh_editor_drag_state &drag = mesh_editor_globals.drag;
	drag.pressed_on_vertex = false;
	drag.drag_mode = _drag_mode_none;
	drag.button_down = true;
	int16_t tool = get_current_mesh_tool();
	if (!mesh_is_loaded() || !frame_was_rendered())
	{
		update_menus();
		return;
	}
	ensure_mesh_selection_for_map();

	view_point point = to_view_point(x, y);
	pick_data pick;
	start_pick_by_point(&pick, point.x, point.y, get_mesh_tool_pick_mask(tool));
	int32_t kind = pick_next(&pick);
	if (tool == _mesh_tool_select_vertex && kind == _pick_mesh_triangle)
	{
		// A vertex behind the triangles in front of it wins; without one the
		// first triangle is the hit.
		pick_data first = pick;
		while (kind == _pick_mesh_triangle) kind = pick_next(&pick);
		// The loop ends on a vertex or, with 0, when the ray has no more hits. By then the pick
		// record has moved on, so the record and the kind are both put back from the copy.
		if (kind != _pick_mesh_vertex)
		{
			pick = first;
			kind = first.last_kind;
		}
	}

	switch (kind)
	{
	case _pick_mesh_vertex: press_on_vertex(tool, &pick, tick, modifiers, x, y); break;
	case _pick_mesh_triangle: press_on_mesh_triangle(tool, &pick.mesh_hit_point, tick, modifiers, x, y); break;
	case _pick_model_triangle:
	{
		world_point2d point = {pick.model_hit_point.x, pick.model_hit_point.y};
		// This is the one placing tool whose markers go onto a model at the height that was hit.
		if (tool == _mesh_tool_place_local_projectile_group)
		{
			world_point3d where = pick.model_hit_point;
			place_marker_with_tool(tool, &where, 0, false);
		}
		else if (tool == _mesh_tool_map_actions)
		{
			press_on_model_for_map_action(pick.model, modifiers);
		}
		else
		{
			press_on_model(tool, pick.model, &point, tick, x, y);
		}
		break;
	}
	case _pick_object: press_on_object(tool, pick.object, tick, modifiers, x, y); break;
	default: break;
	}
	update_menus();
}

void mesh_editor_mouse_drag(uint32_t modifiers, int16_t x, int16_t y)
{
	mesh_editor_drag_state &drag = mesh_editor_globals.drag;
	uint32_t tick = now();
	// A deadline of 0 means that no drag is armed. Until the deadline passes, drag events do
	// nothing, which keeps a short click from turning or moving anything.
	if (!drag.dragging && drag.button_down && drag.deadline != 0 && tick >= drag.deadline)
	{
		drag.dragging = true;
		// Decided once, as the drag starts, and kept until the release. From (100, 100) to (103,
		// 96) is 4 down the screen's y against 3 across, so it is vertical; a pointer that hasn't
		// moved counts as vertical too.
		drag.vertical_drag = drag.pressed_on_vertex && std::abs(drag.press_y - y) >= std::abs(drag.press_x - x);
	}
	if (!drag.dragging || !mesh_is_loaded() || !frame_was_rendered()) return;

	switch (get_current_mesh_tool())
	{
	case _mesh_tool_preview:
	case _mesh_tool_place_scenery:
	case _mesh_tool_place_model:
	case _mesh_tool_place_unit:
	case _mesh_tool_place_observer:
	case _mesh_tool_place_sound_source:
	case _mesh_tool_place_local_projectile_group:
	case _mesh_tool_place_model_animation:
		// The press fixes a rubber band for the whole drag. The modifiers are read at each step,
		// so one drag can change between moving and turning.
		if (drag.drag_mode == _drag_mode_rubber_band)
			drag_rubber_band_objects(x, y);
		else if (modifiers & _modifier_control_bit)
			drag_moving(x, y);
		else if (alt_held(modifiers))
			drag_permutation(x, y);
		else
			drag_turning(x, y);
		break;
	case _mesh_tool_select_vertex:
	case _mesh_tool_select_cell:
		if (drag.vertical_drag)
			drag_vertical(x, y);
		else
			drag_vertex_rectangle(modifiers, x, y);
		break;
	case _mesh_tool_height_painter:
	case _mesh_tool_terrain_painting: drag_painter(get_current_mesh_tool(), modifiers, x, y, tick); break;
	case _mesh_tool_map_actions: drag_map_action_angle(x, y); break;
	case _mesh_tool_submesh: drag_shadow_tool(x, y); break;
	default: break;
	}
}

void mesh_editor_mouse_up(uint32_t)
{
	mesh_editor_drag_state &drag = mesh_editor_globals.drag;
	int16_t tool = get_current_mesh_tool();
	// Outside the dragging test, because the press has already begun a stroke even if no drag
	// followed.
	if (tool == _mesh_tool_height_painter && height_painter_is_active()) height_painter_end_stroke();
	if (tool == _mesh_tool_terrain_painting && terrain_painter_is_active()) terrain_painter_end_stroke();
	if (drag.dragging)
	{
		update_menus();
		drag.dragging = false;
		if (get_current_mesh_tool() == _mesh_tool_map_actions && drag.drag_mode == _drag_mode_turning)
			map_action_tool_place_angle(drag.facing, false);
		// A model turns once, when the drag that showed its new facing ends:
		// turning it is placing it anew.
		else if (drag.drag_mode == _drag_mode_turning && !objects_are_selected() && model_is_selected())
			set_selected_model_facing(drag.facing);
		// Reset only after the branches above have used the facing.
		drag.facing = 0;
		drag.world_point = {NONE, NONE};
	}
	// Done for every release, so an armed press let go early can't turn into a drag later.
	drag.deadline = 0;
	drag.button_down = false;
}

void mesh_editor_double_click(uint32_t modifiers, int16_t x, int16_t y)
{
	mesh_editor_drag_state &drag = mesh_editor_globals.drag;
	drag.pressed_on_vertex = false;
	drag.drag_mode = _drag_mode_none;
	int16_t tool = get_current_mesh_tool();
	if (!mesh_is_loaded() || !frame_was_rendered()) return;
	// With a painter the mask holds no objects, so a double click there can't open the Edit Marker
	// dialog.
	uint32_t mask = (tool == _mesh_tool_height_painter || tool == _mesh_tool_terrain_painting)
		? uint32_t(_pick_mesh_triangles_flag)
		: uint32_t(PRESS_MASK_OBJECTS);
	pick_data pick;
	if (pick_at(x, y, mask, &pick) && pick.last_kind == _pick_object && !shift_held(modifiers) &&
		objects_are_selected())
		handle_menu_command(_command_edit_marker);
}

// One key can act more than once: first for the editor, then as an Alt command, then for the
// active painter.
void mesh_editor_key_down(uint8_t key, uint8_t raw_key, uint32_t modifiers)
{
	switch (key)
	{
	case _editor_key_space:
		// From any tool but the vertex tool Space goes to the vertex tool, and from there to the
		// preview tool.
		set_current_mesh_tool(
			get_current_mesh_tool() != _mesh_tool_select_vertex ? _mesh_tool_select_vertex : _mesh_tool_preview);
		break;
	case _editor_key_left:
	case _editor_key_right:
		if (dropping_models()) turn_model_placement(key == _editor_key_right);
		break;
	case _editor_key_delete:
		// One press deletes one kind of thing, objects before a model and a model before an
		// animation. With none selected the break skips the two calls below, so the map isn't
		// marked changed.
		if (objects_are_selected())
			delete_selected_objects();
		else if (model_is_selected())
			delete_selected_model();
		else if (model_animation_is_selected())
			delete_selected_model_animation();
		else
			break;
		mark_document_changed();
		update_menus();
		break;
	case _editor_key_up: raise_by_key(MESH_EDITOR_KEY_RAISE); break;
	case _editor_key_down: raise_by_key(-MESH_EDITOR_KEY_RAISE); break;
	case _editor_key_h:
		// Shown in cells: a height of 768 prints as 1.50.
		if (mesh_selection_exists()) console_printf(true, "Vertex height %.2f\n", get_current_height() / 512.0);
		break;
	case _editor_key_numeric_pad_0:
	case _editor_key_grave: clear_mesh_selection(); break;
	default: break;
	}
	if (alt_held(modifiers)) alt_key(key);
	// Read again here, since Space may just have changed the tool.
	int16_t tool = get_current_mesh_tool();
	if (tool == _mesh_tool_height_painter && height_painter_is_active()) height_painter_key(key, raw_key);
	if (tool == _mesh_tool_terrain_painting && terrain_painter_is_active()) terrain_painter_key(key, raw_key);
}

void mesh_editor_idle(void)
{
	if (open_document_count < 1 || !mesh_is_loaded())
	{
		clear_mesh_selection();
		return;
	}
	set_mesh_selection_mode(0);
	switch (get_current_mesh_tool())
	{
	case _mesh_tool_preview:
	case _mesh_tool_place_scenery:
	case _mesh_tool_place_unit:
	case _mesh_tool_place_observer:
	case _mesh_tool_place_projectile:
	case _mesh_tool_place_sound_source:
	case _mesh_tool_place_local_projectile_group:
	{
		uint32_t tick = now();
		// The unsigned difference stays right when the tick counter wraps. Just after a new map it
		// is exactly the period, so the first idle step can hover.
		if (tick - mesh_editor_globals.last_hover_tick >= MESH_EDITOR_HOVER_PERIOD && frame_was_rendered())
		{
			update_hover_highlight();
			mesh_editor_globals.last_hover_tick = tick;
		}
		break;
	}
	case _mesh_tool_place_model:
		// The pending model follows the pointer from idle steps, without a button held.
		if (frame_was_rendered()) update_model_placement(model_tool_snaps(false));
		break;
	case _mesh_tool_place_model_animation:
		if (frame_was_rendered()) update_model_animation_placement(model_tool_snaps(true));
		break;
	default: break;
	}
}

// Sets or clears the bits on each call, so switching a preference back on shows its things again;
// the view's other flags are kept.
void mesh_editor_prepare_render(view_data *view)
{
	const view_preferences *preferences = get_view_preferences();
	auto apply = [view](bool shown, uint32_t flags)
	{
		if (shown)
			view->flags &= ~flags;
		else
			view->flags |= flags;
	};
	apply(preferences->show_media, MEDIA_VIEW_FLAGS);
	apply(preferences->show_objects, _view_objects_hidden_flag);
	apply(preferences->show_models, _view_models_hidden_flag);
}

void mesh_editor_draw_overlays(view_data *view)
{
	if (!view || !view->screen || !mesh_is_loaded()) return;
	const view_preferences *preferences = get_view_preferences();
	if (preferences->show_models) draw_model_outlines();
	if (preferences->wireframe_mode != _wireframe_none)
	{
		draw_wireframe(view->screen, WIREFRAME_SURFACE_MASK, preferences->wireframe_mode);
		// The selected vertices are drawn only while some wireframe mode is on.
		if (get_mesh_selection()) draw_mesh_selection(view->screen);
	}
	int16_t tool = get_current_mesh_tool();
	if (tool == _mesh_tool_place_sound_source) draw_sound_source_labels(view);
	if (tool == _mesh_tool_height_painter && height_painter_is_active()) draw_height_painter_brush(view);
	if (tool == _mesh_tool_terrain_painting && terrain_painter_is_active()) draw_terrain_painter_brush(view);
	if (tool == _mesh_tool_map_actions) map_action_tool_draw_marks(view);
	if (tool == _mesh_tool_place_model) draw_model_placement(view);
	if (tool == _mesh_tool_place_model_animation) draw_model_animation_placement(view);

	const mesh_editor_drag_state &drag = mesh_editor_globals.drag;
	if (!drag.dragging) return;
	if (drag.drag_mode == _drag_mode_turning) draw_facing_arrow(view, &drag.world_point, drag.facing);
	// A vertical drag raises vertices and so shows no rectangle; nor does a preview drag that
	// moves or turns.
	bool rubber_band = (tool == _mesh_tool_preview && drag.drag_mode == _drag_mode_rubber_band) ||
		((tool == _mesh_tool_select_vertex || tool == _mesh_tool_select_cell) && !drag.vertical_drag);
	if (drag.button_down && rubber_band)
	{
		int16_t x, y;
		// Reads the pointer now instead of at the last drag event, so the rectangle keeps up
		// between events.
		mesh_editor_globals.sources.pointer(&x, &y);
		draw_drag_rectangle(view, {drag.press_x, drag.press_y}, {x, y});
	}
}

// Only arms the drag; mesh_editor_mouse_drag starts it at the deadline. A null world_point is
// stored as NONE, which the angle and shadow drags check before they use it.
void mesh_editor_begin_drag(int16_t x, int16_t y, const world_point2d *world_point, uint32_t tick)
{
	mesh_editor_drag_state &drag = mesh_editor_globals.drag;
	drag.press_x = x, drag.press_y = y;
	drag.facing = 0;
	drag.world_point = world_point ? *world_point : world_point2d{NONE, NONE};
	drag.deadline = tick + MESH_EDITOR_DRAG_DELAY;
}

void mesh_editor_end_drag(void)
{
	mesh_editor_globals.drag.dragging = false;
}

// Returns a copy, so changing it doesn't affect the drag.
mesh_editor_drag_state get_mesh_editor_drag_state(void)
{
	return mesh_editor_globals.drag;
}

int16_t get_highlighted_object(void)
{
	return mesh_editor_globals.highlighted_object;
}

void get_mesh_editor_pointer(int16_t *x, int16_t *y)
{
	mesh_editor_globals.sources.pointer(x, y);
}

// The structure is copied, and null restores the editor's own clock and pointer. Both procedures
// must be set, because they are called without a check.
void set_mesh_editor_input_sources(const mesh_editor_input_sources *sources)
{
	mesh_editor_globals.sources = sources ? *sources : mesh_editor_input_sources{default_tick, default_pointer};
}

// The tool table ------------------------------------------------------------------------------

int16_t get_mesh_tool_marker_type(int16_t tool)
{
	return get_tool(tool)->marker_type;
}

int16_t get_mesh_tool_palette_number(int16_t tool)
{
	return get_tool(tool)->palette_number;
}

void *get_mesh_tool_popup(int16_t tool)
{
	return get_tool(tool)->popup;
}

void set_mesh_tool_popup(int16_t tool, void *popup)
{
	get_tool(tool)->popup = popup;
}

int16_t get_mesh_tool_palette_selection(int16_t tool)
{
	return get_tool(tool)->palette_selection;
}

// n counts from 1 and the popup's items from 0. Without a popup or a selector only the table row
// changes.
void set_mesh_tool_palette_selection(int16_t tool, int16_t n)
{
	mesh_tool *row = get_tool(tool);
	if (row->popup && mesh_editor_globals.popup_selector)
		mesh_editor_globals.popup_selector(row->popup, int16_t(n - 1));
	row->palette_selection = n;
}

int16_t find_mesh_tool_by_popup(const void *popup)
{
	for (int16_t tool = 0; tool < NUMBER_OF_MESH_TOOLS; ++tool)
		if (popup && mesh_tool_table[tool].popup == popup) return tool;
	return int16_t(NONE);
}

void set_mesh_tool_popup_selector(void (*selector)(void *popup, int16_t item))
{
	mesh_editor_globals.popup_selector = selector;
}
