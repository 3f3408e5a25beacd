// The view's Map Actions tool with the Map Actions window: a parameter
// selected in the window, then a marker, a ground location or an angle picked
// in the rendered view, and the commands of the Selection menu that make
// ready-made actions from the selected objects and the observer.
#include <QItemSelectionModel>
#include <QListWidget>

#include <memory>
#include <vector>

#include "scarwick/mesh_editor_fixture.h"
#include "engine/data/data.h"
#include "engine/camera/observer.h"
#include "engine/map/objects.h"
#include "map_actions/map_actions.h"
#include "platform/platform_message_box.h"
#include "platform/qt/platform_qt.h"
#include "qt_test_support.h"
#include "scarwick/map_action_editing/map_action_templates.h"
#include "scarwick/map_action_editing/map_action_ui.h"
#include "scarwick/map_action_editing/map_actions_dialogs.h"
#include "scarwick/map_action_editing/map_actions_window.h"
#include "scarwick/document/commands.h"
#include "scarwick/document/map_document.h"
#include "scarwick/mesh_tools/overlays.h"
#include "scarwick/document/prompts.h"
#include "scarwick/document/scarwick_preferences.h"
#include "scarwick/mesh_tools/terrain_utils.h"
#include "scarwick/pictures/overhead_view.h"
#include "WinScarwick/map_actions_window.h"

namespace
{
// The answer to the next name prompt, with null meaning Cancel. Only the pointer is kept, so it
// must name text that outlives the command, as a string literal does.
const char *typed_name = nullptr;

bool answer_name(char *name)
{
	// False with the buffer untouched is how the prompt reports Cancel.
	if (!typed_name) return false;
	// The copy is bounded and terminated: a longer name is cut to PROMPT_NAME_BUFFER_SIZE - 1
	// characters.
	std::snprintf(name, PROMPT_NAME_BUFFER_SIZE, "%s", typed_name);
	return true;
}

// Joins the rendered view of MeshEditorFixture to a Map Actions window, with name prompts and
// message boxes answered by hooks so that no test waits for a person. The tests select a parameter
// in the window, send mouse input to the view and read the result back from the stored map
// actions.
class MapActionToolFixture : public MeshEditorFixture
{
  protected:
	void SetUp() override
	{
		// Qt needs its application object before the first widget is made, so this comes ahead of
		// everything else.
		ensure_qt_application();
		MeshEditorFixture::SetUp();
		load_map_action_keywords();
		install_platform_qt_hooks();
		set_platform_message_box_hook([](void *, const char *, const char *, int) { return int(_message_box_ok); });
		// Static, so the address handed over stays valid after SetUp has returned. Only the name
		// prompt has an answer here.
		static const editor_prompt_procedures prompts = {nullptr, nullptr, answer_name, nullptr, nullptr, nullptr};
		install_editor_prompt_procedures(&prompts);
		typed_name = nullptr;
		owner = std::make_unique<QWidget>();
		window = create_map_actions_window(owner.get());
		set_current_mesh_tool(_mesh_tool_map_actions);
		// Comes after the setup steps, so that a later document_changed() speaks only of what the
		// test itself did.
		set_document_changed(false);
		// The object selection's own answer comes with the object tools.
		get_menu_state_queries()->objects_are_selected = []
		{
			data_array *objects = get_object_data_array();
			// Walks the slots up to the array's count. Unused slots give null and are passed over,
			// and the first selected object settles the answer.
			for (int16_t i = 0; objects->data && i < objects->count; ++i)
				if (object_data *object = get_object_if_used(i); object && (object->flags & _object_selected_flag))
					return true;
			return false;
		};
	}

	void TearDown() override
	{
		install_editor_prompt_procedures(nullptr);
		get_menu_state_queries()->objects_are_selected = nullptr;
		// The window goes while the Qt hooks are still installed; they are removed only
		// afterwards, and the base fixture is torn down last.
		owner.reset();
		remove_platform_qt_hooks();
		set_document_changed(false);
		MeshEditorFixture::TearDown();
	}

	void select_row(int16_t item, int row)
	{
		QListWidget *list = window->list(item);
		// Going through the selection model makes the list report the change as it would for a
		// click. ClearAndSelect drops the earlier row, so one row is selected afterwards.
		list->selectionModel()->select(list->model()->index(row, 0), QItemSelectionModel::ClearAndSelect);
	}

	// Selects the action and its parameter in the window.
	void select_parameter(int16_t action, int16_t parameter)
	{
		// Tests add parameters straight to the map, so the lists must catch up before a row is
		// selected. The action comes first because the parameter list shows the parameters of the
		// selected action.
		refresh_map_actions_window();
		select_row(MAP_ACTION_LIST_ITEM, action);
		select_row(PARAMETER_LIST_ITEM, parameter);
		// A failed ASSERT leaves only this helper, not the test that called it.
		ASSERT_EQ(get_selected_map_action_parameter(), parameter);
	}

	static bool ground_point_at(int16_t x, int16_t y, world_point2d *point)
	{
		pick_data pick;
		start_pick_by_point(&pick, x, y, _pick_mesh_triangles_flag);
		// Only the first hit counts. If it is not a mesh triangle the result is false and the
		// point is left as it was.
		if (pick_next(&pick) != _pick_mesh_triangle) return false;
		*point = pick.mesh_hit_point;
		return true;
	}

	// Places `count` sample objects in front of the observer; their indices.
	static std::vector<int16_t> place_objects(int32_t count)
	{
		// Stays empty on each early return, so a caller finds a failure by checking the size
		// against the number it asked for.
		std::vector<int16_t> placed;
		if (!write_sample_sprite_tags()) return placed;
		render_frame();
		const view_data *view = get_render_view();
		world_point3d origin = view->eye.location;
		// Records which slots are in use over the whole table, because placing reports only a
		// number. A slot that was free before and is used afterwards holds a new object, wherever
		// in the table it lies.
		std::vector<bool> before(size_t(get_object_data_array()->maximum_count));
		for (int16_t i = 0; i < int16_t(before.size()); ++i) before[size_t(i)] = get_object_if_used(i) != nullptr;
		if (place_sample_objects(&origin, view->eye.facing, count) != count) return placed;
		for (int16_t i = 0; i < int16_t(before.size()); ++i)
			if (!before[size_t(i)] && get_object_if_used(i)) placed.push_back(i);
		// Draws a frame with the new objects in it before a test looks for them in the view.
		render_frame();
		return placed;
	}

	// Unit markers standing for the objects, as the editor makes them for
	// a map's unit markers; their identifiers.
	static std::vector<int16_t> make_unit_markers(const std::vector<int16_t> &objects)
	{
		int32_t count;
		marker_data *markers = get_mesh_markers(&count);
		// The longer list is built in a copy and handed over whole at the end.
		std::vector<marker_data> list(markers, markers + count);
		// The last unit marker found serves as the pattern for the new ones, while the highest
		// unit identifier sets the numbering: with 4 and 9 in the map, the new markers get 10, 11
		// and so on. Without a unit marker the pattern stays zeroed and numbering starts at 1.
		marker_data unit = {};
		int16_t highest = 0;
		for (const marker_data &marker : list)
			if (marker.type == _marker_unit)
			{
				unit = marker;
				highest = std::max(highest, marker.identifier);
			}
		std::vector<int16_t> identifiers;
		for (int16_t object : objects)
		{
			marker_data marker = unit;
			marker.identifier = ++highest;
			// Marker and object are tied from both sides: the marker holds the object's index and
			// identifier, and the object's owner field says it is a unit preview.
			marker.object_index = object;
			marker.object_identifier = get_object(object)->identifier;
			get_object(object)->owner = _object_is_unit_preview;
			list.push_back(marker);
			identifiers.push_back(marker.identifier);
		}
		// If the markers are not stored, an empty result makes the caller's size check fail.
		if (!set_mesh_markers(list.data(), int32_t(list.size()))) identifiers.clear();
		return identifiers;
	}

	static bool find_object_on_screen(int16_t object, int16_t *x, int16_t *y)
	{
		// Tries every second pixel of a 640 by 416 area, up to 320 * 208 = 66560 picks, and stops
		// at the first one whose front object is the wanted one. If none matches, x and y keep
		// their values.
		for (int16_t sy = 0; sy < 416; sy += 2)
			for (int16_t sx = 0; sx < 640; sx += 2)
			{
				pick_data pick;
				start_pick_by_point(&pick, sx, sy, _pick_objects_flag);
				if (pick_next(&pick) == _pick_object && pick.object == object)
				{
					*x = sx, *y = sy;
					return true;
				}
			}
		return false;
	}

	// The elements of the action's own parameter, links not followed.
	static std::vector<int16_t> identifiers_of(int16_t action, tag field_name, int16_t type)
	{
		// Reads the elements as int16_t, so it suits identifier types only. If several parameters
		// match, the last one replaces the earlier ones; if none does, the result is empty.
		std::vector<int16_t> identifiers;
		for (int16_t n = 0; n < count_map_action_parameters(action, nullptr, nullptr); ++n)
		{
			map_action_parameter parameter;
			get_map_action_parameter(&parameter, action, n);
			if (parameter.field_name != field_name || parameter.type != type) continue;
			const int16_t *elements = static_cast<const int16_t *>(get_map_action_parameter_data(&parameter));
			identifiers.assign(elements, elements + parameter.count);
		}
		return identifiers;
	}

	// A bare widget in the place of the editor's frame window.
	std::unique_ptr<QWidget> owner;
	// Not owned through this pointer; it must not be used once owner has been reset.
	CMapActionsWnd *window = nullptr;
};

TEST_F(MapActionToolFixture, TheToolModeFollowsTheSelectedParameter)
{
	// The tool is chosen but no parameter is selected yet: it is active and still has no mode.
	EXPECT_EQ(get_map_action_tool_mode(), NONE);
	EXPECT_TRUE(map_action_tool_is_active());
	// Parameters are looked up by field name, so the test does not depend on their order. NONE
	// left over means the action has no such parameter.
	int16_t where = NONE, count = NONE;
	for (int16_t n = 0; n < count_map_action_parameters(0, nullptr, nullptr); ++n)
	{
		map_action_parameter parameter;
		get_map_action_parameter(&parameter, 0, n);
		if (parameter.field_name == four_cc("wher")) where = n;
		if (parameter.field_name == four_cc("coun")) count = n;
	}
	ASSERT_NE(where, NONE);
	ASSERT_NE(count, NONE);
	select_parameter(0, where);
	EXPECT_EQ(get_map_action_tool_mode(), _map_action_tool_locations);
	// The mask follows the mode: a location needs the ground under the pointer, whereas an integer
	// has nothing to pick and gives 0.
	EXPECT_EQ(get_mesh_tool_pick_mask(_mesh_tool_map_actions), _pick_mesh_triangles_flag);
	select_parameter(0, count);
	EXPECT_EQ(get_map_action_tool_mode(), NONE);
	EXPECT_EQ(get_mesh_tool_pick_mask(_mesh_tool_map_actions), 0);
	// The window's selection stays as it is; choosing another tool is enough to make this one
	// inactive.
	set_current_mesh_tool(_mesh_tool_preview);
	EXPECT_FALSE(map_action_tool_is_active());
}

// The window's selection may outlive what it names (actions changed under
// it, or another map's left behind): the tool then has nothing to work on.
TEST_F(MapActionToolFixture, ASelectionThatNamesNothingHereGivesTheToolNothing)
{
	// Selecting the last parameter makes the index stale at the first removal: of two parameters
	// index 1 is selected, and after one removal only index 0 exists.
	int16_t last = int16_t(count_map_action_parameters(0, nullptr, nullptr) - 1);
	ASSERT_GE(last, 0);
	select_parameter(0, last);
	while (count_map_action_parameters(0, nullptr, nullptr) > 0) remove_map_action_parameter(0, 0);
	EXPECT_EQ(get_map_action_tool_mode(), NONE);
	EXPECT_EQ(get_mesh_tool_pick_mask(_mesh_tool_map_actions), 0);
	// Again without a refresh, so the window's selection still dates from before the action was
	// deleted.
	delete_map_action(0);
	EXPECT_EQ(get_map_action_tool_mode(), NONE);
	EXPECT_EQ(get_mesh_tool_pick_mask(_mesh_tool_map_actions), 0);
}

TEST_F(MapActionToolFixture, AClickOnTheGroundAddsALocationWhereItHit)
{
	int16_t where = NONE;
	for (int16_t n = 0; n < count_map_action_parameters(0, nullptr, nullptr); ++n)
	{
		map_action_parameter parameter;
		get_map_action_parameter(&parameter, 0, n);
		if (parameter.field_name == four_cc("wher")) where = n;
	}
	ASSERT_NE(where, NONE);
	select_parameter(0, where);
	render_frame();
	int16_t x = 0, y = 0;
	ASSERT_TRUE(find_open_ground_point(&x, &y));
	world_point2d expected;
	// Taken before the click, with the same kind of pick the tool uses, so the stored point can be
	// compared exactly.
	ASSERT_TRUE(ground_point_at(x, y, &expected));
	click(0, x, y);

	// Room for four where three are expected, so a click that added two locations would show as 4.
	world_point2d points[4];
	ASSERT_EQ(get_map_action_parameter_array(0, four_cc("wher"), _parameter_world_point2d, points, 4), 3);
	EXPECT_EQ(points[2].x, expected.x);
	EXPECT_EQ(points[2].y, expected.y);
	EXPECT_EQ(get_selected_map_action_element(), 2);
	EXPECT_EQ(window->list(ELEMENT_LIST_ITEM)->count(), 3);
	EXPECT_TRUE(document_changed());

	// The next frame numbers every location of the parameter.
	static std::vector<world_point3d> marked;
	// The recorder is a lambda without captures, so what it fills has to be static. Static
	// contents survive a repeated run in the same process, hence the clear.
	marked.clear();
	set_overlay_point_recorder([](const world_point3d *point) { marked.push_back(*point); });
	render_frame();
	set_overlay_point_recorder(nullptr);
	ASSERT_EQ(marked.size(), 3u);
	EXPECT_EQ(marked[2].x, expected.x);
	EXPECT_EQ(marked[2].y, expected.y);

	// The overhead view shows the same three locations, joined in order.
	EXPECT_EQ(get_overhead_map_action_point_count(), 3);
	static std::vector<overhead_point> circles;
	static int lines;
	circles.clear();
	lines = 0;
	const overhead_painter recorder = {[](void *, int32_t x, int32_t y, int32_t r, uint32_t color, bool)
		{
			// Radius and colour together single out the circles of map action points from whatever
			// else the overhead view draws.
			if (r == 2 && color == get_overhead_point_color()) circles.push_back({x, y});
		},
		[](void *, int32_t, int32_t, int32_t, int32_t, uint32_t color)
		{
			if (color == get_overhead_point_color()) lines += 1;
		},
		[](void *, int32_t, int32_t, uint32_t) {}, [](void *, int32_t, int32_t, int32_t, int32_t, uint32_t) {}};
	// The overhead view draws once the editor's preferences are loaded.
	ASSERT_TRUE(load_scarwick_preferences());
	initialize_overhead_view_for_map();
	draw_overhead_overlays(&recorder, nullptr);
	save_scarwick_preferences();
	overhead_point last = overhead_point_from_world(expected.x, expected.y);
	ASSERT_EQ(circles.size(), 3u);
	EXPECT_EQ(circles[2].x, last.x);
	EXPECT_EQ(circles[2].y, last.y);
	// Three points joined in order need 3 - 1 = 2 lines; a closed loop would give 3.
	EXPECT_EQ(lines, 2);
}

TEST_F(MapActionToolFixture, PickingAMarkerInTheViewFillsTheParameterAndAltTakesItOut)
{
	std::vector<int16_t> objects = place_objects(1);
	ASSERT_EQ(objects.size(), 1u);
	std::vector<int16_t> markers = make_unit_markers(objects);
	ASSERT_EQ(markers.size(), 1u);
	int16_t units = add_map_action_parameter_of_type(1, _parameter_monster_identifier, four_cc("subj"));
	ASSERT_NE(units, NONE);
	select_parameter(1, units);
	EXPECT_EQ(get_map_action_tool_mode(), _map_action_tool_objects);
	int16_t x = 0, y = 0;
	ASSERT_TRUE(find_object_on_screen(objects[0], &x, &y));

	click(0, x, y);
	// The parameter holds the marker's identifier, not the index of the object that was clicked.
	EXPECT_EQ(identifiers_of(1, four_cc("subj"), _parameter_monster_identifier), markers);
	EXPECT_EQ(get_selected_map_action_element(), 0);
	ASSERT_EQ(window->list(ELEMENT_LIST_ITEM)->count(), 1);
	EXPECT_TRUE(document_changed());
	// The same marker again is not added twice.
	click(0, x, y);
	EXPECT_EQ(identifiers_of(1, four_cc("subj"), _parameter_monster_identifier).size(), 1u);
	click(_modifier_alt_bit, x, y);
	EXPECT_TRUE(identifiers_of(1, four_cc("subj"), _parameter_monster_identifier).empty());
}

TEST_F(MapActionToolFixture, DraggingFromAPointSetsTheAngleItFaces)
{
	int16_t facing = add_map_action_parameter_of_type(0, _parameter_angle, four_cc("faci"));
	ASSERT_NE(facing, NONE);
	select_parameter(0, facing);
	EXPECT_EQ(get_map_action_tool_mode(), _map_action_tool_angles);
	render_frame();
	int16_t x = 0, y = 0;
	ASSERT_TRUE(find_open_ground_point(&x, &y));
	int16_t to_x = int16_t(x + 40), to_y = int16_t(y + 20);
	world_point2d from, to;
	ASSERT_TRUE(ground_point_at(x, y, &from));
	// The end of the drag, 40 pixels right and 20 down, must hit the ground too, or there is no
	// direction to compare with.
	ASSERT_TRUE(ground_point_at(to_x, to_y, &to));

	fake_input.x = x, fake_input.y = y;
	mesh_editor_mouse_down(fake_input.tick, 0, x, y);
	// The clock is moved on by the drag delay between the press and the movement, so that the
	// movement is taken as a drag.
	fake_input.tick += MESH_EDITOR_DRAG_DELAY;
	mesh_editor_mouse_drag(0, to_x, to_y);
	mesh_editor_mouse_up(0);

	angle stored[2];
	ASSERT_EQ(get_map_action_parameter_array(0, four_cc("faci"), _parameter_angle, stored, 2), 1);
	// The arctangent of from - to points backwards, and subtracting 0x8000, half of the 65536
	// units in a circle, turns it round. The result wraps to 16 bits: 0x2000 becomes 0xA000, which
	// is -24576 as an int16_t.
	angle expected = angle(int16_t(uint16_t(arctangent(from.x - to.x, from.y - to.y)) - 0x8000u));
	EXPECT_EQ(stored[0], expected);
	EXPECT_TRUE(document_changed());
}

TEST_F(MapActionToolFixture, CreateSquadMakesADataContainerOfTheSelectedUnitsAndTheSquad)
{
	std::vector<int16_t> objects = place_objects(3);
	ASSERT_EQ(objects.size(), 3u);
	std::vector<int16_t> markers = make_unit_markers(objects);
	ASSERT_EQ(markers.size(), 3u);
	int32_t x = 0, y = 0;
	for (int16_t object : objects)
	{
		get_object(object)->flags |= _object_selected_flag;
		// Each coordinate is divided before it is added, so every term is cut separately: 10, 11
		// and 12 give 3 + 3 + 4 = 10, not 11. The squad's centre is compared exactly and must be
		// computed the same way.
		x += get_object(object)->location.location.x / 3;
		y += get_object(object)->location.location.y / 3;
	}
	int16_t before = get_map_action_count();

	// Cancel makes nothing and leaves the map unchanged.
	create_squad();
	// typed_name is still null here, so the name prompt was cancelled.
	EXPECT_EQ(get_map_action_count(), before);
	EXPECT_FALSE(document_changed());

	typed_name = "guards";
	ASSERT_TRUE(handle_menu_command(32824));
	ASSERT_EQ(get_map_action_count(), before + 2);
	// Both actions are appended, the container first and the squad right after it.
	int16_t container = before, squad = int16_t(before + 1);
	EXPECT_STREQ(get_map_action_name(container), "guards");
	EXPECT_EQ(get_map_action_type(container), tag(NONE));
	EXPECT_EQ(identifiers_of(container, four_cc("subj"), _parameter_monster_identifier), markers);
	EXPECT_STREQ(get_map_action_name(squad), "guards squad");
	EXPECT_EQ(get_map_action_type(squad), four_cc("squa"));
	EXPECT_EQ(identifiers_of(squad, MAP_ACTION_LINK_FIELD, _parameter_action_identifier),
		(std::vector<int16_t>{get_map_action_identifier(squad)}));
	angle facing;
	ASSERT_EQ(get_map_action_parameter_array(squad, four_cc("faci"), _parameter_angle, &facing, 1), 1);
	EXPECT_EQ(facing, 0);
	world_point2d center;
	ASSERT_EQ(get_map_action_parameter_array(squad, four_cc("cent"), _parameter_world_point2d, &center, 1), 1);
	EXPECT_EQ(center.x, x);
	EXPECT_EQ(center.y, y);
	int32_t formation;
	ASSERT_EQ(get_map_action_parameter_array(squad, four_cc("form"), _parameter_integer, &formation, 1), 1);
	EXPECT_EQ(formation, 2);
	EXPECT_TRUE(document_changed());
}

TEST_F(MapActionToolFixture, AnObserverMovementGoesWhereTheObserverStandsAndFaces)
{
	// Points at the observer's live location, so the next line really turns the observer, and the
	// later comparisons read the same place.
	world_location *observer = get_observer_location();
	observer->facing = angle(16384);
	typed_name = "look east";
	int16_t before = get_map_action_count();
	ASSERT_TRUE(handle_menu_command(32825));
	ASSERT_EQ(get_map_action_count(), before + 1);
	EXPECT_STREQ(get_map_action_name(before), "look east");
	EXPECT_EQ(get_map_action_type(before), four_cc("obmo"));
	int32_t mode;
	ASSERT_EQ(get_map_action_parameter_array(before, four_cc("mode"), _parameter_integer, &mode, 1), 1);
	EXPECT_EQ(mode, 1);
	world_point2d destination;
	ASSERT_EQ(get_map_action_parameter_array(before, four_cc("dest"), _parameter_world_point2d, &destination, 1), 1);
	EXPECT_EQ(destination.x, observer->location.x);
	EXPECT_EQ(destination.y, observer->location.y);
	angle facing;
	ASSERT_EQ(get_map_action_parameter_array(before, four_cc("faci"), _parameter_angle, &facing, 1), 1);
	EXPECT_EQ(facing, 16384);
	// The element text is asked for by parameter index, so the field has to be found first. The
	// angle 16384 of 65536 is a quarter turn, shown as 90.00.
	int16_t faci = NONE;
	for (int16_t n = 0; n < count_map_action_parameters(before, nullptr, nullptr); ++n)
	{
		map_action_parameter parameter;
		get_map_action_parameter(&parameter, before, n);
		if (parameter.field_name == four_cc("faci")) faci = n;
	}
	EXPECT_STREQ(get_map_action_element_text(before, faci, 0), "90.00");
	EXPECT_TRUE(document_changed());
}

TEST_F(MapActionToolFixture, ADataContainerTakesOnlyUnitMarkersOfTheSelection)
{
	std::vector<int16_t> objects = place_objects(2);
	ASSERT_EQ(objects.size(), 2u);
	// Only the first object gets a marker, though both are selected below. The second has no
	// identifier to store and must be left out.
	std::vector<int16_t> markers = make_unit_markers({objects[0]});
	ASSERT_EQ(markers.size(), 1u);
	for (int16_t object : objects) get_object(object)->flags |= _object_selected_flag;
	typed_name = "the one";
	int16_t before = get_map_action_count();
	ASSERT_TRUE(handle_menu_command(32823));
	ASSERT_EQ(get_map_action_count(), before + 1);
	EXPECT_EQ(identifiers_of(before, four_cc("subj"), _parameter_monster_identifier), markers);
}
}
