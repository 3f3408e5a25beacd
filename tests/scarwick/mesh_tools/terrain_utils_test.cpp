// The current tool: what switching does to the selection, the drag and the
// view, and the palette grid.
#include <QWidget>

#include "scarwick/mesh_editor_fixture.h"
#include "engine/map/markers.h"
#include "qt_test_support.h"
#include "scarwick/objects/editor_markers.h"
#include "WinScarwick/screen_layer.h"
#include "expect_fatal.h"
#include "render/render_wireframe.h"
#include "scarwick/mesh_tools/terrain_utils.h"

namespace
{
// The five numbers of expected are filled by position, so the rows below depend on the declaration
// order of view_preferences; reordering its members changes what each row means.
struct tool_view_case
{
	int16_t tool;
	view_preferences expected;
};

TEST(ToolViewPreferences, EachToolSetsTheViewItWorksIn)
{
	// The first number of a row is the tool and the first of the inner five its wireframe mode.
	// The row {9, {3, 0, 0, 1, 0}} thus expects mode 3, with media and objects hidden, models
	// shown and full detail.
	const tool_view_case cases[] = {{0, {-1, 1, 1, 1, 1}}, {1, {0, 0, 0, 0, 0}}, {2, {-1, 0, 1, 1, 0}},
		{3, {1, 0, 0, 0, 0}}, {4, {2, 1, 1, 1, 1}}, {5, {-1, 0, 1, 1, 1}}, {6, {1, 1, 1, 1, 0}}, {7, {-1, 0, 1, 1, 1}},
		{8, {-1, 0, 1, 1, 1}}, {9, {3, 0, 0, 1, 0}}, {10, {-1, 0, 1, 1, 1}}, {11, {-1, 0, 1, 1, 1}},
		{12, {-1, 1, 1, 1, 1}}, {13, {-1, 0, 1, 1, 1}}, {14, {1, 1, 1, 1, 0}}, {15, {7, 1, 0, 1, 0}}};
	// Ties the table to the tool count, so a tool added without a row fails here. The check covers
	// the number of rows, not that their tool numbers differ.
	ASSERT_EQ(std::size(cases), size_t(NUMBER_OF_MESH_TOOLS));
	for (const tool_view_case &c : cases)
	{
		view_preferences found = get_tool_view_preferences(c.tool);
		EXPECT_EQ(found.wireframe_mode, c.expected.wireframe_mode) << "tool " << c.tool;
		EXPECT_EQ(found.show_media, c.expected.show_media) << "tool " << c.tool;
		EXPECT_EQ(found.show_objects, c.expected.show_objects) << "tool " << c.tool;
		EXPECT_EQ(found.show_models, c.expected.show_models) << "tool " << c.tool;
		EXPECT_EQ(found.reduced_lod, c.expected.reduced_lod) << "tool " << c.tool;
	}
}

TEST(ToolPreferences, OnlyThePainterAndPlacementToolsHavePreferences)
{
	// Indexed by tool number: 2, 5, 6, 7, 11 and 14 have preferences.
	const bool expected[NUMBER_OF_MESH_TOOLS] = {
		false, false, true, false, false, true, true, true, false, false, false, true, false, false, true, false};
	for (int16_t tool = 0; tool < NUMBER_OF_MESH_TOOLS; ++tool)
	{
		// The query takes no tool argument and answers for the current one, so the switch has to
		// come first.
		set_current_mesh_tool(tool);
		EXPECT_EQ(current_tool_has_preferences(), expected[tool]) << tool;
	}
	// The current tool is shared by the whole process. Going back to preview keeps this loop's
	// last tool, 15, from leaking into later tests, and gives the dialog call a tool for which it
	// must return false.
	set_current_mesh_tool(_mesh_tool_preview);
	EXPECT_FALSE(run_tool_preferences_dialog());
}

TEST(ToolSelectionDeath, AToolOutsideTheSixteenHalts)
{
	// 16 is the first index past the valid range 0 to 15. The second argument is the text of the
	// failing condition, so rewording that check means changing this string too.
	EXPECT_FATAL(set_current_mesh_tool(16), "tool_index>=0 && tool_index<NUMBER_OF_MESH_TOOLS");
}

struct palette_point_case
{
	int32_t x, y;
	int16_t answer;
};

TEST(ToolPalette, APointSelectsTheButtonUnderIt)
{
	// Buttons are 23 wide and 20 high, four to a row. Point 46,40 is column 46/23 = 2 and row
	// 40/20 = 2, hence 2*4+2 = 10. The last two points lie just past the right and bottom edges.
	const palette_point_case cases[] = {{0, 0, 0}, {22, 19, 0}, {23, 0, 1}, {91, 0, 3}, {0, 20, 4}, {46, 40, 10},
		{69, 60, 15}, {46, 60, 14}, {92, 0, 15}, {0, 80, 15}};
	for (const palette_point_case &c : cases)
	{
		// Restarting from the same known tool makes a click that changes nothing tell apart from
		// one that selects.
		set_current_mesh_tool(_mesh_tool_submesh);
		EXPECT_EQ(select_tool_at_palette_point(c.x, c.y), c.answer) << c.x << "," << c.y;
		// 15 is the answer both for the last button and for points outside the grid, and in either
		// case the current tool stays as it was.
		EXPECT_EQ(get_current_mesh_tool(), c.answer == 15 ? int16_t(_mesh_tool_submesh) : c.answer)
			<< c.x << "," << c.y;
	}
	set_current_mesh_tool(_mesh_tool_preview);
}

TEST_F(MeshEditorFixture, SwitchingToolsClearsTheSelectionEndsTheDragAndResetsTheView)
{
	render_frame();
	set_current_mesh_tool(_mesh_tool_select_vertex);
	int16_t x = 0, y = 0;
	ASSERT_TRUE(find_vertex_point(&x, &y));
	mesh_editor_mouse_down(fake_input.tick, 0, x, y);
	// The clock is moved on by the drag delay between press and move, so that the movement counts
	// as a drag.
	fake_input.tick += MESH_EDITOR_DRAG_DELAY;
	mesh_editor_mouse_drag(0, int16_t(x + 40), int16_t(y + 20));
	// Both states must really hold before the switch; otherwise the two EXPECT_FALSE checks after
	// it would pass without proving anything.
	ASSERT_TRUE(get_mesh_editor_drag_state().dragging);
	ASSERT_TRUE(mesh_selection_exists());
	get_view_preferences()->wireframe_mode = _wireframe_submeshes;

	set_current_mesh_tool(_mesh_tool_terrain_painting);
	EXPECT_FALSE(mesh_selection_exists());
	EXPECT_FALSE(get_mesh_editor_drag_state().dragging);
	EXPECT_EQ(get_view_preferences()->wireframe_mode, 3);
	EXPECT_EQ(get_view_preferences()->show_objects, 0);
	// The release comes after the checks, so it is the tool switch, not the mouse button, that is
	// seen to end the drag.
	mesh_editor_mouse_up(0);
}

TEST_F(MeshEditorFixture, ANewMapStartsWithThePreviewToolAndItsView)
{
	// Starts from a tool with another wireframe mode, so the -1 below can come only from the
	// reset.
	set_current_mesh_tool(_mesh_tool_reflection_painting);
	EXPECT_EQ(get_view_preferences()->wireframe_mode, 7);
	initialize_mesh_editor_for_new_map();
	EXPECT_EQ(get_current_mesh_tool(), _mesh_tool_preview);
	EXPECT_EQ(get_view_preferences()->wireframe_mode, -1);
	EXPECT_EQ(get_mesh_editor_drag_state().world_point.x, NONE);
	// The shell reaches the tools through the routes the editor installed.
	ASSERT_NE(get_mesh_tool_procedures()->set_current_mesh_tool, nullptr);
	get_mesh_tool_procedures()->set_current_mesh_tool(_mesh_tool_select_cell);
	EXPECT_EQ(get_current_mesh_tool_or_none(), _mesh_tool_select_cell);
}
}

namespace
{
std::string shown_palette_label;
const void *shown_palette_box = nullptr;
}

// A tool with a palette shows the scenery window (when hidden) with its own
// box under its marker type's name; a tool without one hides the window.
TEST_F(MeshEditorFixture, AToolWithAPaletteShowsTheSceneryWindowWithItsBox)
{
	// Qt requires an application object before a QWidget is constructed.
	ensure_qt_application();
	QWidget scenery;
	register_shell_window(_shell_scenery_window, &scenery);
	// These lambdas capture nothing, so they convert to plain function pointers; that is why they
	// record into namespace variables rather than locals.
	static const tool_palette_list_procedures lists = {[](void *, const std::vector<std::string> &, bool) {},
		[](void *box, const char *label)
		{
			shown_palette_box = box;
			shown_palette_label = label;
		},
		nullptr};
	install_tool_palette_list_procedures(&lists);
	// The values are unused: the address of an element serves as the box handle and tells which
	// tool it belongs to.
	int boxes[NUMBER_OF_MESH_TOOLS] = {};
	for (int16_t tool = 0; tool < NUMBER_OF_MESH_TOOLS; ++tool)
		if (get_mesh_tool_palette_number(tool) != NONE) set_mesh_tool_popup(tool, &boxes[tool]);

	for (int16_t tool : {_mesh_tool_place_scenery, _mesh_tool_preview, _mesh_tool_place_unit, _mesh_tool_submesh,
			 _mesh_tool_place_model_animation})
	{
		SCOPED_TRACE(tool);
		bool has_palette = get_mesh_tool_palette_number(tool) != NONE;
		shown_palette_label = "unset";
		set_current_mesh_tool(tool);
		EXPECT_EQ(scenery.isVisible(), has_palette);
		if (!has_palette) continue;
		EXPECT_EQ(shown_palette_box, &boxes[tool]);
		EXPECT_EQ(shown_palette_label, std::string(get_marker_type_name(get_mesh_tool_marker_type(tool))) + ":");
		// Closed by the designer, the window comes back with the box.
		scenery.hide();
		// Reset once more, because the box pointer still holds its value from the switch; the
		// changed label is what proves that the box was shown again.
		shown_palette_label = "unset";
		show_scenery_window();
		EXPECT_TRUE(scenery.isVisible());
		EXPECT_EQ(shown_palette_box, &boxes[tool]);
		EXPECT_NE(shown_palette_label, "unset");
	}
	// The registrations outlive this test while boxes and scenery are locals, so both must be
	// unregistered before they go out of scope.
	for (int16_t tool = 0; tool < NUMBER_OF_MESH_TOOLS; ++tool) set_mesh_tool_popup(tool, nullptr);
	install_tool_palette_list_procedures(nullptr);
	register_shell_window(_shell_scenery_window, nullptr);
}
