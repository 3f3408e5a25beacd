// The mesh editor's input: what each tool picks, when a press turns into a
// drag, vertical drags, rubber bands, keys and the hover highlight, over
// frames of the sample map.
#include <algorithm>
#include <iterator>
#include <set>
#include <utility>
#include <vector>

#include "scarwick/mesh_editor_fixture.h"
#include "engine/graphics/view.h"
#include "engine/interface/console.h"
#include "engine/map/markers.h"
#include "engine/map/objects.h"
#include "expect_fatal.h"
#include "platform/platform_screen.h"
#include "render/render_wireframe.h"
#include "scarwick/mesh_tools/overlays.h"
#include "scarwick/mesh_tools/terrain_utils.h"
#include "scarwick/document/map_document.h"
#include "scarwick/pictures/shadow_editor.h"
#include "scarwick/pictures/shadow_tool_popup.h"

namespace
{
struct pick_mask_case
{
	int16_t tool;
	int32_t mask;
};

// Each row names its tool, so the order of the rows does not matter; what matters is that no tool
// is left out.
TEST(MeshToolTable, EachToolPicksTheKindsItActsOn)
{
	const int32_t objects = _pick_mesh_triangles_flag | _pick_model_triangles_flag | _pick_objects_flag;
	const int32_t vertices = _pick_mesh_vertices_flag | _pick_mesh_triangles_flag;
	const int32_t ground = _pick_mesh_triangles_flag;
	const int32_t placement = _pick_mesh_triangles_flag | _pick_objects_flag;
	const pick_mask_case cases[] = {{_mesh_tool_preview, objects}, {_mesh_tool_select_vertex, vertices},
		{_mesh_tool_height_painter, ground}, {_mesh_tool_select_cell, vertices}, {_mesh_tool_submesh, ground},
		{_mesh_tool_place_scenery, placement}, {_mesh_tool_place_model, objects}, {_mesh_tool_place_unit, placement},
		{_mesh_tool_place_observer, placement}, {_mesh_tool_terrain_painting, ground},
		{_mesh_tool_place_projectile, placement}, {_mesh_tool_place_sound_source, placement},
		// Without a parameter selected in the Map Actions window it picks nothing.
		{_mesh_tool_map_actions, 0}, {_mesh_tool_place_local_projectile_group, objects},
		{_mesh_tool_place_model_animation, objects}, {_mesh_tool_reflection_painting, ground}};
	// A tool added to the enumeration without a row here stops the test before any mask is
	// compared.
	ASSERT_EQ(std::size(cases), size_t(NUMBER_OF_MESH_TOOLS));
	for (const pick_mask_case &c : cases) EXPECT_EQ(get_mesh_tool_pick_mask(c.tool), c.mask) << "tool " << c.tool;
}

// Tools with a palette are checked against literal rows, and every other index up to
// NUMBER_OF_MESH_TOOLS must answer NONE from both getters.
TEST(MeshToolTable, PalettesAndMarkerTypesByTool)
{
	struct row
	{
		int16_t tool, marker_type, palette;
	};
	// The tools and marker types are plain numbers, so renumbering either one fails here. Tool 8
	// answers marker type 0: zero is a real type, and only NONE means a tool has none.
	const row rows[] = {
		{5, 1, 130}, {6, 6, 131}, {7, 3, 132}, {8, 0, 133}, {10, 9, 139}, {11, 5, 138}, {13, 10, 148}, {14, 11, 150}};
	std::set<int16_t> with_palette;
	for (const row &r : rows)
	{
		EXPECT_EQ(get_mesh_tool_marker_type(r.tool), r.marker_type) << r.tool;
		EXPECT_EQ(get_mesh_tool_palette_number(r.tool), r.palette) << r.tool;
		with_palette.insert(r.tool);
	}
	// Walks the whole range rather than a second list, so a new tool that is missing from the rows
	// above is held to NONE.
	for (int16_t tool = 0; tool < NUMBER_OF_MESH_TOOLS; ++tool)
	{
		if (with_palette.count(tool)) continue;
		EXPECT_EQ(get_mesh_tool_marker_type(tool), NONE) << tool;
		EXPECT_EQ(get_mesh_tool_palette_number(tool), NONE) << tool;
	}
}

TEST(MeshToolTableDeath, AToolOutsideTheTableHalts)
{
	// The two calls try both ends of the range, 16 being the first index past the table and -1 the
	// last one before it.
	EXPECT_FATAL(get_mesh_tool_marker_type(16), "tool_index>=0 && tool_index<NUMBER_OF_MESH_TOOLS");
	EXPECT_FATAL(get_mesh_tool_palette_number(-1), "tool_index>=0 && tool_index<NUMBER_OF_MESH_TOOLS");
}

// Presses, drags and releases ----------------------------------------------------

bool same_row(const installed_marker_procedures &a, const installed_marker_procedures &b)
{
	// Rows are compared by the identity of their three functions, which is why the lower row below
	// needs functions of its own that nobody else installs.
	return a.addition == b.addition && a.creation == b.creation && a.destructor == b.destructor;
}

// Rows that a layer below the editor installed: the editor's must not outlive it.
void add_nothing(marker_palette_entry *)
{
}
int16_t make_nothing(marker_data *)
{
	return int16_t(NONE);
}
void delete_nothing(int16_t)
{
}

// The editor is taken down and started over a known row, with each call made twice, to show that
// it saves the rows under it once and gives back exactly those.
TEST_F(MeshEditorFixture, LeavingTheEditorGivesItsMarkerRowsBackAsTheyWere)
{
	const int16_t editor_types[] = {
		_marker_observer, _marker_unit, _marker_sound_source, _marker_local_projectile_group};
	for (int16_t type : editor_types) EXPECT_TRUE(marker_type_procedures_installed(type)) << type;
	// The simulation's start-up made the local projectile groups' row: the
	// editor taken down leaves the sparks to it again, not to nothing.
	dispose_mesh_editor();
	EXPECT_TRUE(marker_type_procedures_installed(_marker_local_projectile_group));
	// Read while the editor is down, so these are the rows from beneath it and not the editor's
	// own. They are put back at the end of the test.
	installed_marker_procedures simulation_rows[std::size(editor_types)];
	for (size_t i = 0; i < std::size(editor_types); ++i)
		simulation_rows[i] = get_installed_marker_type_procedures(editor_types[i]);

	const installed_marker_procedures lower_row = {add_nothing, make_nothing, delete_nothing};
	for (int16_t type : editor_types)
		install_marker_type_procedures(type, lower_row.addition, lower_row.creation, lower_row.destructor);
	// The editor must find the lower row already in place here, since whatever it replaces is what
	// it later restores.
	initialize_mesh_editor();
	// A second start-up must not take the editor's rows for the ones to give back.
	initialize_mesh_editor();
	for (int16_t type : editor_types)
	{
		EXPECT_TRUE(marker_type_procedures_installed(type)) << type;
		// Being installed is not enough, because the lower row counts as installed too; the row
		// must also have changed.
		EXPECT_FALSE(same_row(get_installed_marker_type_procedures(type), lower_row)) << type;
	}
	dispose_mesh_editor();
	for (int16_t type : editor_types)
		EXPECT_TRUE(same_row(get_installed_marker_type_procedures(type), lower_row)) << type;
	// Taken down twice, the rows stay as they were given back.
	dispose_mesh_editor();
	for (int16_t type : editor_types)
		EXPECT_TRUE(same_row(get_installed_marker_type_procedures(type), lower_row)) << type;

	// The simulation's rows go back before the editor starts again. In the other order the editor
	// would save the do-nothing functions and hand them back when it is next taken down.
	for (size_t i = 0; i < std::size(editor_types); ++i)
	{
		const installed_marker_procedures &row = simulation_rows[i];
		install_marker_type_procedures(editor_types[i], row.addition, row.creation, row.destructor);
	}
	initialize_mesh_editor();
}

TEST_F(MeshEditorFixture, AClickShorterThanTheDelayNeverDrags)
{
	render_frame();
	set_current_mesh_tool(_mesh_tool_select_vertex);
	int16_t x = 0, y = 0;
	ASSERT_TRUE(find_vertex_point(&x, &y));
	// A press is given its tick, but a drag takes no time argument. The test therefore moves the
	// fake clock before each drag call.
	uint32_t pressed = fake_input.tick;
	mesh_editor_mouse_down(pressed, 0, x, y);
	ASSERT_EQ(get_mesh_editor_drag_state().deadline, pressed + MESH_EDITOR_DRAG_DELAY);
	// Stops one tick short of the deadline. Every step reports the pointer 20 pixels above the
	// press, so distance alone is shown not to start a drag.
	for (uint32_t t = 1; t < MESH_EDITOR_DRAG_DELAY; ++t)
	{
		fake_input.tick = pressed + t;
		mesh_editor_mouse_drag(0, x, int16_t(y - 20));
		EXPECT_FALSE(get_mesh_editor_drag_state().dragging) << t;
	}
	mesh_editor_mouse_up(0);
	// After the release the deadline is gone: time alone never starts a drag.
	fake_input.tick = pressed + 50;
	mesh_editor_mouse_drag(0, x, int16_t(y - 20));
	EXPECT_FALSE(get_mesh_editor_drag_state().dragging);
	// A deadline of zero stands for no press waiting to become a drag.
	EXPECT_EQ(get_mesh_editor_drag_state().deadline, 0u);
}

// Tests the tick before the deadline and the deadline itself: the drag starts when the clock
// reaches the deadline, not one tick later. The pointer stays where it was pressed, so no movement
// is needed.
TEST_F(MeshEditorFixture, HoldingTheButtonDragsAfterFiveTicks)
{
	render_frame();
	set_current_mesh_tool(_mesh_tool_select_vertex);
	int16_t x = 0, y = 0;
	ASSERT_TRUE(find_vertex_point(&x, &y));
	uint32_t pressed = fake_input.tick;
	mesh_editor_mouse_down(pressed, 0, x, y);
	fake_input.tick = pressed + MESH_EDITOR_DRAG_DELAY - 1;
	mesh_editor_mouse_drag(0, x, y);
	EXPECT_FALSE(get_mesh_editor_drag_state().dragging);
	fake_input.tick = pressed + MESH_EDITOR_DRAG_DELAY;
	mesh_editor_mouse_drag(0, x, y);
	EXPECT_TRUE(get_mesh_editor_drag_state().dragging);
	mesh_editor_mouse_up(0);
	EXPECT_FALSE(get_mesh_editor_drag_state().dragging);
	// The release also forgets the world point of the press, with NONE in x as the mark.
	EXPECT_EQ(get_mesh_editor_drag_state().world_point.x, NONE);
}

TEST_F(MeshEditorFixture, APressOnAModelDragsAfterTenTicks)
{
	render_frame();
	set_current_mesh_tool(_mesh_tool_preview);
	// A screen point whose first Preview hit is a model triangle.
	bool found = false;
	int16_t x = 0, y = 0;
	// Searches the view on a grid of 4 pixels. Both loops test the found flag, so x and y keep the
	// first point that matches.
	for (int16_t sy = 8; sy < 416 && !found; sy += 4)
	{
		for (int16_t sx = 8; sx < 640 && !found; sx += 4)
		{
			pick_data pick;
			// Uses the tool's own mask, so that the hit found here is of the kind the press will
			// act on. Only the first hit is looked at.
			start_pick_by_point(&pick, sx, sy, get_mesh_tool_pick_mask(_mesh_tool_preview));
			if (pick_next(&pick) == _pick_model_triangle) found = true, x = sx, y = sy;
		}
	}
	ASSERT_TRUE(found) << "no placed model in view";
	uint32_t pressed = fake_input.tick;
	mesh_editor_mouse_down(pressed, 0, x, y);
	// The model delay is added to the ordinary one and does not replace it.
	EXPECT_EQ(get_mesh_editor_drag_state().deadline, pressed + MESH_EDITOR_DRAG_DELAY + MESH_EDITOR_MODEL_DRAG_DELAY);
	// The literal 9 and 10 pin the sum of the two delays at ten ticks, so changing either constant
	// alone fails here.
	fake_input.tick = pressed + 9;
	mesh_editor_mouse_drag(0, x, y);
	EXPECT_FALSE(get_mesh_editor_drag_state().dragging);
	fake_input.tick = pressed + 10;
	mesh_editor_mouse_drag(0, x, y);
	EXPECT_TRUE(get_mesh_editor_drag_state().dragging);
	mesh_editor_mouse_up(0);
}

// The press selects the vertex, the first move after the deadline settles the direction, and later
// moves add height by the change in pointer row.
TEST_F(MeshEditorFixture, AMostlyVerticalDragFromAVertexRaisesTheSelectionTenUnitsAPixel)
{
	render_frame();
	set_current_mesh_tool(_mesh_tool_select_vertex);
	int16_t x = 0, y = 0;
	ASSERT_TRUE(find_vertex_point(&x, &y));
	mesh_editor_mouse_down(fake_input.tick, 0, x, y);
	ASSERT_TRUE(get_mesh_editor_drag_state().pressed_on_vertex);
	ASSERT_EQ(selected_vertex_count(), 1);
	mesh_vertex vertex = get_current_mesh_vertex();
	ASSERT_TRUE(mesh_vertex_is_selected(vertex.x, vertex.y));
	// Kept from before the drag, because the heights below are all measured from it.
	int16_t before = get_mesh_cell(vertex.x, vertex.y)->height;

	fake_input.tick += MESH_EDITOR_DRAG_DELAY;
	// Up 3 and across 1: vertical. Each step raises by the pixels moved since the last.
	mesh_editor_mouse_drag(0, int16_t(x + 1), int16_t(y - 3));
	ASSERT_TRUE(get_mesh_editor_drag_state().vertical_drag);
	// Three pixels up at ten units each make 30.
	EXPECT_EQ(get_mesh_cell(vertex.x, vertex.y)->height, before + 30);
	mesh_editor_mouse_drag(0, int16_t(x + 1), int16_t(y - 5));
	// From 3 above the press to 5 above it is two more pixels, so 20 are added to the 30. Counting
	// from the press again would add 50 and give 80.
	EXPECT_EQ(get_mesh_cell(vertex.x, vertex.y)->height, before + 50);
	mesh_editor_mouse_drag(0, int16_t(x + 1), int16_t(y + 2));
	// From 5 above the press to 2 below it is seven pixels down, so 50 - 70 = -20. The vertex may
	// go below the height it started from.
	EXPECT_EQ(get_mesh_cell(vertex.x, vertex.y)->height, before - 20);
	mesh_editor_mouse_up(0);
	EXPECT_EQ(selected_vertex_count(), 1);
}

TEST_F(MeshEditorFixture, AMostlySidewaysFirstMoveFromAVertexIsARubberBand)
{
	render_frame();
	set_current_mesh_tool(_mesh_tool_select_vertex);
	int16_t x = 0, y = 0;
	ASSERT_TRUE(find_vertex_point(&x, &y));
	mesh_editor_mouse_down(fake_input.tick, 0, x, y);
	mesh_vertex vertex = get_current_mesh_vertex();
	int16_t before = get_mesh_cell(vertex.x, vertex.y)->height;
	fake_input.tick += MESH_EDITOR_DRAG_DELAY;
	// Thirty across against ten up is mostly sideways. Taken for a vertical drag, the same move
	// would have raised the vertex by 100.
	mesh_editor_mouse_drag(0, int16_t(x + 30), int16_t(y - 10));
	EXPECT_TRUE(get_mesh_editor_drag_state().dragging);
	EXPECT_FALSE(get_mesh_editor_drag_state().vertical_drag);
	EXPECT_EQ(get_mesh_cell(vertex.x, vertex.y)->height, before);
	mesh_editor_mouse_up(0);
}

// The vertices a rectangle pick reports, as the selection should hold them.
std::set<std::pair<int32_t, int32_t>> vertices_in_rectangle(int16_t left, int16_t top, int16_t right, int16_t bottom)
{
	// A set, so a vertex reported twice counts once and the result compares directly with the
	// fixture's set of selected vertices.
	std::set<std::pair<int32_t, int32_t>> vertices;
	rectangle2d rectangle;
	set_rectangle2d(&rectangle, left, top, right, bottom);
	pick_data pick;
	start_pick_by_rectangle(&pick, &rectangle, _pick_mesh_vertices_flag);
	// Each call moves on to the next hit and returns its kind; zero ends the walk. The vertex is
	// read from the pick before the next call.
	while (int32_t kind = pick_next(&pick))
		if (kind == _pick_mesh_vertex) vertices.insert({pick.picked_vertex[0], pick.picked_vertex[1]});
	return vertices;
}

// One way of dragging a band, told as what was selected before it and what should be left after
// it.
struct rubber_band_case
{
	const char *name;
	uint32_t modifiers;
	bool keeps_outside; // the vertex selected before, outside the band
	bool band_selected; // the band's vertices end up selected
	bool band_selected_first; // the band's vertices were selected before the drag
};

TEST_F(MeshEditorFixture, ASelectVertexRubberBandReplacesAddsOrRemoves)
{
	// The Alt row starts with the band's vertices selected, as otherwise their removal could not
	// be seen. The plain row expects the outside vertex to be dropped.
	const rubber_band_case cases[] = {
		{"plain", 0, false, true, false},
		{"shift", _modifier_shift_bit, true, true, false},
		{"alt", _modifier_alt_bit, true, false, true},
	};
	render_frame();
	int16_t x = 0, y = 0;
	ASSERT_TRUE(find_open_ground_point(&x, &y));
	// The limits keep the far corner inside the view when the ground point lies near its edge:
	// with x at 600, 690 is cut to 630.
	int16_t right = int16_t(std::min(x + 90, 630)), bottom = int16_t(std::min(y + 60, 400));
	// The expected vertices come from a rectangle pick over the final band, so the test holds no
	// coordinates of the sample map.
	std::set<std::pair<int32_t, int32_t>> band = vertices_in_rectangle(x, y, right, bottom);
	ASSERT_FALSE(band.empty());
	// A vertex well away from the band.
	std::pair<int32_t, int32_t> outside = {NONE, NONE};
	// Any vertex that is not in the band will do. Both loops stop as soon as one is found.
	for (int32_t vy = 0; vy < get_mesh_height() && outside.first == NONE; vy += 7)
		for (int32_t vx = 0; vx < get_mesh_width() && outside.first == NONE; vx += 7)
			if (!band.count({vx, vy})) outside = {vx, vy};

	for (const rubber_band_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		set_current_mesh_tool(_mesh_tool_select_vertex);
		select_mesh_vertex({int16_t(outside.first), int16_t(outside.second)}, 0);
		// Shift adds the band to the outside vertex instead of replacing it, so the Alt drag has
		// both to work on.
		if (c.band_selected_first)
			for (auto [vx, vy] : band) select_mesh_vertex({int16_t(vx), int16_t(vy)}, _modifier_shift_bit);

		mesh_editor_mouse_down(fake_input.tick, c.modifiers, x, y);
		// The press must miss every vertex, since a drag that begins on one may move heights
		// instead of drawing a band.
		ASSERT_FALSE(get_mesh_editor_drag_state().pressed_on_vertex);
		fake_input.tick += MESH_EDITOR_DRAG_DELAY;
		// Two steps: the selection follows the rectangle each time.
		mesh_editor_mouse_drag(c.modifiers, int16_t(x + 10), int16_t(y + 10));
		mesh_editor_mouse_drag(c.modifiers, right, bottom);
		// The release passes no modifiers even in the Shift and Alt rows; what counts is what was
		// held at the press and during the drags.
		mesh_editor_mouse_up(0);

		std::set<std::pair<int32_t, int32_t>> expected;
		if (c.keeps_outside) expected.insert(outside);
		if (c.band_selected) expected.insert(band.begin(), band.end());
		EXPECT_EQ(MeshEditorFixture::selected_vertices(), expected);
	}
}

// Keys -----------------------------------------------------------------------------

struct wireframe_key_case
{
	uint8_t key;
	int16_t mode;
	const char *text;
};

TEST_F(MeshEditorFixture, AltAndADigitSetTheWireframeModeAndSaySo)
{
	// The key '1' comes last on purpose. It leaves the mode at -1, so the final check would notice
	// if '3' without Alt still set mode 1.
	const wireframe_key_case cases[] = {{'2', 0, "Wireframe mode: Triangles"}, {'3', 1, "Wireframe mode: Cells"},
		{'4', 2, "Wireframe mode: Submeshes"}, {'5', 3, "Wireframe mode: Terrain-filled triangles"},
		{'6', 7, "Wireframe mode: Reflection-filled triangles"}, {'1', -1, "Wireframe mode: None"}};
	for (const wireframe_key_case &c : cases)
	{
		mesh_editor_key_down(c.key, c.key, _modifier_alt_bit);
		EXPECT_EQ(get_view_preferences()->wireframe_mode, c.mode) << c.key;
		ASSERT_GT(get_console_line_count(), 0);
		EXPECT_EQ(std::string(get_console_line_text(0)).find(c.text), 0u) << get_console_line_text(0);
	}
	// Without Alt a digit changes nothing.
	mesh_editor_key_down('3', '3', 0);
	EXPECT_EQ(get_view_preferences()->wireframe_mode, -1);
}

TEST_F(MeshEditorFixture, AltLFlipsReducedDetail)
{
	// Set outright, so that the two presses have a known order: off first, then on.
	get_view_preferences()->reduced_lod = 1;
	mesh_editor_key_down(_editor_key_l, _editor_key_l, _modifier_alt_bit);
	EXPECT_EQ(get_view_preferences()->reduced_lod, 0);
	EXPECT_STREQ(get_console_line_text(0), "Reduced LOD: OFF\n\r");
	mesh_editor_key_down(_editor_key_l, _editor_key_l, _modifier_alt_bit);
	EXPECT_EQ(get_view_preferences()->reduced_lod, 1);
	EXPECT_STREQ(get_console_line_text(0), "Reduced LOD: ON\n\r");
}

TEST_F(MeshEditorFixture, SpaceTogglesBetweenSelectVertexAndPreview)
{
	// Starts from a third tool, to show that Space goes to Select Vertex first and reaches Preview
	// only from there.
	set_current_mesh_tool(_mesh_tool_height_painter);
	mesh_editor_key_down(_editor_key_space, _editor_key_space, 0);
	EXPECT_EQ(get_current_mesh_tool(), _mesh_tool_select_vertex);
	mesh_editor_key_down(_editor_key_space, _editor_key_space, 0);
	EXPECT_EQ(get_current_mesh_tool(), _mesh_tool_preview);
}

TEST_F(MeshEditorFixture, ArrowKeysRaiseAndLowerTheSelectionAndHTellsItsHeight)
{
	select_mesh_vertex({10, 12}, 0);
	set_current_mesh_vertex({10, 12});
	int16_t before = get_mesh_cell(10, 12)->height;
	mesh_editor_key_down(_editor_key_up, _editor_key_up, 0);
	EXPECT_EQ(get_mesh_cell(10, 12)->height, before + MESH_EDITOR_KEY_RAISE);
	// Lowering twice after raising once ends one step under the start: before + r - 2r = before -
	// r.
	mesh_editor_key_down(_editor_key_down, _editor_key_down, 0);
	mesh_editor_key_down(_editor_key_down, _editor_key_down, 0);
	EXPECT_EQ(get_mesh_cell(10, 12)->height, before - MESH_EDITOR_KEY_RAISE);
	mesh_editor_key_down(_editor_key_h, _editor_key_h, 0);
	char expected[64];
	// A height of 512 reads as 1.00 and one of 256 as 0.50. Dividing by 512.0 keeps the fraction
	// that an integer division would lose.
	std::snprintf(expected, sizeof(expected), "Vertex height %.2f\n\r", (before - MESH_EDITOR_KEY_RAISE) / 512.0);
	EXPECT_STREQ(get_console_line_text(0), expected);
	// The grave key clears the selection, which sets up the check below.
	mesh_editor_key_down(_editor_key_grave, _editor_key_grave, 0);
	EXPECT_FALSE(mesh_selection_exists());
	// With nothing selected the arrows change nothing.
	mesh_editor_key_down(_editor_key_up, _editor_key_up, 0);
	EXPECT_EQ(get_mesh_cell(10, 12)->height, before - MESH_EDITOR_KEY_RAISE);
}

// The frame hooks ----------------------------------------------------------------------

struct prepare_case
{
	int32_t media, objects, models;
	uint32_t set, cleared;
};

TEST_F(MeshEditorFixture, TheViewPreferencesSetTheViewsDrawingFlags)
{
	// The media preference drives two flags, which are set and cleared together.
	const uint32_t media = _view_media_hidden_flag | _view_media_does_not_reflect_flag;
	// One row with everything shown, one for each preference turned off alone, and one with all
	// three off. A preference wired to the wrong flag fails in a single-off row.
	const prepare_case cases[] = {
		{1, 1, 1, 0, media | _view_objects_hidden_flag | _view_models_hidden_flag},
		{0, 1, 1, media, _view_objects_hidden_flag | _view_models_hidden_flag},
		{1, 0, 1, _view_objects_hidden_flag, media | _view_models_hidden_flag},
		{1, 1, 0, _view_models_hidden_flag, media | _view_objects_hidden_flag},
		{0, 0, 0, media | _view_objects_hidden_flag | _view_models_hidden_flag, 0},
	};
	for (const prepare_case &c : cases)
	{
		view_preferences *preferences = get_view_preferences();
		preferences->show_media = c.media, preferences->show_objects = c.objects, preferences->show_models = c.models;
		// Starting from all bits clear shows that flags get set, and starting from all bits set
		// shows that they get cleared. Either start alone would miss one of the two.
		for (uint32_t start : {0u, 0xFFFFFFFFu})
		{
			view_data view = {};
			view.flags = start;
			mesh_editor_prepare_render(&view);
			EXPECT_EQ(view.flags & c.set, c.set);
			EXPECT_EQ(view.flags & c.cleared, 0u);
			// Bits outside the two masks must come through as they were, from both starting
			// values.
			EXPECT_EQ(view.flags & ~(c.set | c.cleared), start & ~(c.set | c.cleared));
		}
	}
}

TEST_F(MeshEditorFixture, TheRubberBandIsInTheFrameTheWindowIsShown)
{
	// What the window is given, at the moment it is given it.
	static std::vector<uint16_t> presented;
	// The hook is a plain function pointer, so its lambda can capture nothing. That is why the
	// copy of the pixels lives in a static.
	static const platform_screen_hooks hooks = {[](const uint8_t *pixels)
		{
			const uint16_t *words = reinterpret_cast<const uint16_t *>(pixels);
			// The pixels are copied out as 16-bit words, one to a pixel, so that they can be
			// examined after the frame has finished.
			presented.assign(words, words + PLATFORM_SCREEN_WIDTH * PLATFORM_SCREEN_HEIGHT);
		},
		nullptr, nullptr};
	render_frame();
	set_current_mesh_tool(_mesh_tool_select_vertex);
	// The wireframe is turned off so that its lines are not drawn into the frame whose pixels are
	// counted.
	get_view_preferences()->wireframe_mode = _wireframe_none;
	int16_t x = 0, y = 0;
	ASSERT_TRUE(find_open_ground_point(&x, &y));
	mesh_editor_mouse_down(fake_input.tick, 0, x, y);
	fake_input.tick += MESH_EDITOR_DRAG_DELAY;
	// The fake pointer and the drag call get the same point, so the row read below is the band's
	// bottom edge.
	fake_input.x = int16_t(x + 80), fake_input.y = int16_t(y + 50);
	mesh_editor_mouse_drag(0, fake_input.x, fake_input.y);
	ASSERT_TRUE(get_mesh_editor_drag_state().dragging);

	// The hooks are installed only around the frame of interest, so the setup frames are not
	// captured.
	set_platform_screen_hooks(&hooks);
	render_frame();
	set_platform_screen_hooks(nullptr);
	// Shows that the hook ran, and keeps the indexing below inside the vector.
	ASSERT_EQ(presented.size(), size_t(PLATFORM_SCREEN_WIDTH * PLATFORM_SCREEN_HEIGHT));
	// Yellow in 5-5-5: the dashes along the bottom edge, 18 of every 24 pixels.
	const uint16_t yellow = 0x7FE0;
	int32_t on_bottom = 0;
	for (int16_t px = x; px <= fake_input.x; ++px)
		on_bottom += presented[fake_input.y * PLATFORM_SCREEN_WIDTH + px] == yellow;
	// For an edge 80 pixels wide, 80 * 18 / 24 = 60, less an allowance of 18 for where the dashes
	// happen to begin: at least 42 must be yellow.
	EXPECT_GE(on_bottom, (fake_input.x - x) * DRAG_RECTANGLE_DASH_LENGTH / DRAG_RECTANGLE_DASH_PERIOD - 18);
	// The loop covers 81 pixels, both ends included. Fewer than 81 yellow ones means the line has
	// gaps.
	EXPECT_LT(on_bottom, fake_input.x - x + 1);
	mesh_editor_mouse_up(0);

	// Released, the next frame has no rectangle.
	set_platform_screen_hooks(&hooks);
	render_frame();
	set_platform_screen_hooks(nullptr);
	int32_t after = 0;
	for (int16_t px = x; px <= fake_input.x; ++px)
		after += presented[fake_input.y * PLATFORM_SCREEN_WIDTH + px] == yellow;
	// Fewer, not zero, because the scene itself may hold pixels of the same yellow.
	EXPECT_LT(after, on_bottom);
}

// Hover ------------------------------------------------------------------------------------

TEST_F(MeshEditorFixture, HoverHighlightsAnUnselectedObjectAndForgetsItWhenThePointerLeaves)
{
	ASSERT_TRUE(write_sample_sprite_tags());
	render_frame();
	const view_data *view = get_render_view();
	world_point3d origin = view->eye.location;
	ASSERT_EQ(place_sample_objects(&origin, view->eye.facing, 1), 1);
	// Drawn again now that the object exists, before the screen is searched for it.
	render_frame();

	// Find the object on screen.
	int16_t ox = NONE, oy = NONE, object = NONE;
	for (int16_t sy = 0; sy < 416 && object == NONE; sy += 2)
		for (int16_t sx = 0; sx < 640 && object == NONE; sx += 2)
		{
			pick_data pick;
			start_pick_by_point(&pick, sx, sy, _pick_objects_flag);
			// The point and the object's index are taken together, since the index is compared
			// with the highlighted one below.
			if (pick_next(&pick) == _pick_object) ox = sx, oy = sy, object = pick.object;
		}
	ASSERT_NE(object, NONE);

	set_current_mesh_tool(_mesh_tool_preview);
	fake_input.x = ox, fake_input.y = oy;
	// Moving the clock on by a full period makes the next idle call pick again.
	fake_input.tick += MESH_EDITOR_HOVER_PERIOD;
	mesh_editor_idle();
	EXPECT_EQ(get_highlighted_object(), object);
	EXPECT_TRUE(get_object(object)->flags & _object_highlighted_flag);

	// Within the hover period nothing is picked again.
	fake_input.x = 0, fake_input.y = 0;
	// One tick short of a period, the old highlight stays although the pointer has already left.
	// The single tick added next completes the period.
	fake_input.tick += MESH_EDITOR_HOVER_PERIOD - 1;
	mesh_editor_idle();
	EXPECT_EQ(get_highlighted_object(), object);
	fake_input.tick += 1;
	mesh_editor_idle();
	EXPECT_EQ(get_highlighted_object(), NONE);
	// The highlight is kept in two places, the editor's index and the object's own flag, and both
	// must be cleared.
	EXPECT_FALSE(get_object(object)->flags & _object_highlighted_flag);

	// A selected object is never highlighted.
	get_object(object)->flags |= _object_selected_flag;
	fake_input.x = ox, fake_input.y = oy;
	fake_input.tick += MESH_EDITOR_HOVER_PERIOD;
	mesh_editor_idle();
	EXPECT_EQ(get_highlighted_object(), NONE);
	EXPECT_FALSE(get_object(object)->flags & _object_highlighted_flag);
}

TEST_F(MeshEditorFixture, WithoutAnOpenMapIdleClearsTheSelection)
{
	select_mesh_vertex({3, 4}, 0);
	// The count of open documents is set to zero after the selection is made, so it is the idle
	// call that has to clear it.
	open_document_count = 0;
	mesh_editor_idle();
	EXPECT_FALSE(mesh_selection_exists());
}

TEST_F(MeshEditorFixture, LeavingTheMapFreesItsSelectionAndAKeyThenMakesOneForTheMap)
{
	select_mesh_vertex({3, 4}, 0);
	dispose_mesh_editor_for_map();
	// No selection is left at all here, so the query, the clear and the idle call that follow must
	// each cope with a null one.
	EXPECT_EQ(get_mesh_selection(), nullptr);
	EXPECT_FALSE(mesh_selection_exists());
	clear_mesh_selection();
	mesh_editor_idle();
	// A map opened by a road that skipped the editor's set-up still gets a
	// selection of its own size before a key acts on it.
	int16_t before = get_mesh_cell(3, 4)->height;
	mesh_editor_key_down(_editor_key_up, _editor_key_up, 0);
	// The selection has one row of bits more than the map is high: a map of 64 by 64 would need 64
	// * 65 = 4160.
	EXPECT_EQ(get_mesh_selection_bit_count(), uint32_t(get_mesh_width() * (get_mesh_height() + 1)));
	// The new selection starts out empty, so the key that caused it to be made raises nothing.
	EXPECT_EQ(get_mesh_cell(3, 4)->height, before);
}
}

namespace
{
TEST_F(MeshEditorFixture, SelectVertexOnOpenGroundTakesTheTriangleAndSelectsNothing)
{
	render_frame();
	set_current_mesh_tool(_mesh_tool_select_vertex);
	int16_t x = 0, y = 0;
	ASSERT_TRUE(find_open_ground_point(&x, &y));
	pick_data pick;
	// The same point is picked separately, for triangles only, to learn which ground position the
	// press should record.
	start_pick_by_point(&pick, x, y, _pick_mesh_triangles_flag);
	ASSERT_EQ(pick_next(&pick), _pick_mesh_triangle);
	mesh_editor_mouse_down(fake_input.tick, 0, x, y);
	mesh_editor_drag_state drag = get_mesh_editor_drag_state();
	EXPECT_FALSE(drag.pressed_on_vertex);
	EXPECT_EQ(drag.world_point.x, pick.mesh_hit_point.x);
	EXPECT_EQ(drag.world_point.y, pick.mesh_hit_point.y);
	EXPECT_FALSE(mesh_selection_exists());
	mesh_editor_mouse_up(0);
}

// Objects placed where the observer looks, and the frame that shows them.
std::vector<int16_t> objects_in_view(int32_t count)
{
	// An empty list means that the setup failed, which is why the callers assert that it is not
	// empty.
	if (!write_sample_sprite_tags()) return {};
	// A frame is drawn before the placement because the objects are placed from that view's eye
	// and facing.
	render_game_frame(1);
	const view_data *view = get_render_view();
	world_point3d origin = view->eye.location;
	if (place_sample_objects(&origin, view->eye.facing, count) != count) return {};
	render_game_frame(1);
	std::vector<int16_t> placed;
	data_array *objects = get_object_data_array();
	// Walks every slot and skips the unused ones. The list holds all objects in use, including
	// those that were there before this call.
	for (int32_t i = 0; i < objects->count; ++i)
		if (get_object_if_used(int16_t(i))) placed.push_back(int16_t(i));
	return placed;
}

TEST_F(MeshEditorFixture, APreviewRubberBandOverOpenGroundSelectsTheObjectsItCovers)
{
	std::vector<int16_t> placed = objects_in_view(20);
	ASSERT_FALSE(placed.empty());
	set_current_mesh_tool(_mesh_tool_preview);
	// The band covers the whole view; it starts on ground no object hides.
	int16_t x = 2, y = 2;
	bool ground = false;
	// Searches down the left edge in steps of 6. The break leaves before the step is added, so y
	// is still the row where ground was found.
	for (; y < 400 && !ground; y += 6)
	{
		pick_data pick;
		start_pick_by_point(&pick, x, y, get_mesh_tool_pick_mask(_mesh_tool_preview));
		ground = pick_next(&pick) == _pick_mesh_triangle;
		if (ground) break;
	}
	ASSERT_TRUE(ground);
	mesh_editor_mouse_down(fake_input.tick, 0, x, y);
	EXPECT_EQ(get_mesh_editor_drag_state().drag_mode, _drag_mode_rubber_band);
	fake_input.tick += MESH_EDITOR_DRAG_DELAY;
	mesh_editor_mouse_drag(0, 638, 414);
	mesh_editor_mouse_up(0);
	// Counts any selected object, as some of those listed may lie outside the view.
	int32_t selected = 0;
	for (int16_t object : placed) selected += bool(get_object(object)->flags & _object_selected_flag);
	EXPECT_GT(selected, 0);

	// A plain press on the ground deselects them again.
	mesh_editor_mouse_down(fake_input.tick, 0, x, y);
	mesh_editor_mouse_up(0);
	for (int16_t object : placed) EXPECT_FALSE(get_object(object)->flags & _object_selected_flag) << object;
}

TEST_F(MeshEditorFixture, ToolsThatDoNotPlaceOrPickObjectsHighlightNothing)
{
	std::vector<int16_t> placed = objects_in_view(40);
	ASSERT_FALSE(placed.empty());
	int16_t ox = NONE, oy = NONE;
	for (int16_t sy = 0; sy < 416 && ox == NONE; sy += 2)
		for (int16_t sx = 0; sx < 640 && ox == NONE; sx += 2)
		{
			pick_data pick;
			start_pick_by_point(&pick, sx, sy, _pick_objects_flag);
			if (pick_next(&pick) == _pick_object) ox = sx, oy = sy;
		}
	ASSERT_NE(ox, NONE);
	fake_input.x = ox, fake_input.y = oy;
	// These tools are tried with the pointer resting on an object, and each gets a full hover
	// period so that its idle call is not skipped.
	for (int16_t tool : {_mesh_tool_select_vertex, _mesh_tool_select_cell, _mesh_tool_submesh, _mesh_tool_map_actions,
			 _mesh_tool_reflection_painting})
	{
		set_current_mesh_tool(tool);
		fake_input.tick += MESH_EDITOR_HOVER_PERIOD;
		mesh_editor_idle();
		EXPECT_EQ(get_highlighted_object(), NONE) << "tool " << tool;
	}
	// The same point with a placing tool does highlight, which shows that the tools above declined
	// and the pointer had not missed the object.
	set_current_mesh_tool(_mesh_tool_place_unit);
	fake_input.tick += MESH_EDITOR_HOVER_PERIOD;
	mesh_editor_idle();
	EXPECT_NE(get_highlighted_object(), NONE);
}
}

// The Submesh tool's held press opens the Shadow Tool popup once, for the
// submesh pressed on, and carries out the chosen item there; the release
// belongs to the popup.
namespace
{
// The answer goes in before the press; the other fields record what the editor did with the popup
// and the document.
struct shadow_tool_menu_record
{
	uint16_t answer = 0;
	int calls = 0;
	world_point2d point = {NONE, NONE};
	bool document_changed = false;
};

shadow_tool_menu_record shadow_tool_menu;

// Stands in for the popup. It takes no context argument, so it reports through the record above,
// and it copies the point so that the test can compare it later.
uint16_t answer_shadow_tool_menu(int16_t, int16_t, const world_point2d *point)
{
	shadow_tool_menu.calls += 1;
	shadow_tool_menu.point = *point;
	return shadow_tool_menu.answer;
}
}

TEST_F(MeshEditorFixture, HoldingTheSubmeshToolOpensTheShadowToolPopupForThatSubmesh)
{
	static const map_document_procedures document = {
		nullptr, [](bool changed) { shadow_tool_menu.document_changed = changed; }};
	install_map_document_procedures(&document);
	install_shadow_tool_menu(answer_shadow_tool_menu);
	struct popup_case
	{
		const char *name;
		uint16_t item;
		bool shadows_cleared, protection_flipped, document_changed, lighting_changed;
	};
	// Both items change the document, but only No Shadows touches the lighting. Dismissing the
	// popup must leave everything alone.
	const popup_case cases[] = {
		{"dismissed", 0, false, false, false, false},
		{"No Shadows", 32871, true, false, true, true},
		{"Protected", 32870, false, true, true, false},
	};
	render_frame();
	set_current_mesh_tool(_mesh_tool_submesh);
	int16_t x = 0, y = 0;
	ASSERT_TRUE(find_open_ground_point(&x, &y));
	for (const popup_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		shadow_tool_menu = shadow_tool_menu_record{};
		shadow_tool_menu.answer = c.item;
		// Cleared for each case, so that a flag set at the end was set by this case.
		set_lighting_changed(false);
		uint32_t pressed = fake_input.tick;
		mesh_editor_mouse_down(pressed, 0, x, y);
		world_point2d point = get_mesh_editor_drag_state().world_point;
		ASSERT_NE(point.x, NONE);
		// A submesh is 1 << 14 = 16384 world units on a side, so x = 40000 falls in column 2.
		int32_t column = point.x >> 14, row = point.y >> 14;
		// Tiles are numbered row by row, with 32 cells to a submesh. On a map 128 cells wide there
		// are four to a row, so column 1 of row 2 is tile 9.
		int32_t tile = row * (get_mesh_width() / 32) + column;
		// Darker than "no shadow" everywhere, so that clearing shows.
		std::memset(get_mesh_shadow_tile(tile, true), 100, 65536);
		// Remembered because the Protected item flips the state, so the result depends on what it
		// was.
		bool was_protected = submesh_shadow_map_is_protected(column, row);

		fake_input.tick = pressed + MESH_EDITOR_DRAG_DELAY - 1;
		mesh_editor_mouse_drag(0, x, y);
		EXPECT_EQ(shadow_tool_menu.calls, 0) << "before the delay";
		fake_input.tick = pressed + MESH_EDITOR_DRAG_DELAY;
		mesh_editor_mouse_drag(0, x, y);
		// A second drag past the deadline, with the button still held, must not open the popup
		// again.
		mesh_editor_mouse_drag(0, x, y);
		EXPECT_EQ(shadow_tool_menu.calls, 1);
		EXPECT_EQ(shadow_tool_menu.point.x, point.x);
		EXPECT_EQ(shadow_tool_menu.point.y, point.y);
		EXPECT_FALSE(get_mesh_editor_drag_state().dragging);
		mesh_editor_mouse_up(0);
		fake_input.tick += 100;

		const uint8_t *shadows = get_mesh_shadow_tile(tile);
		// True only if all 65536 bytes are 255. The tile was filled with 100, so the cases that
		// clear nothing give false.
		EXPECT_EQ(std::all_of(shadows, shadows + 65536, [](uint8_t p) { return p == 255; }), c.shadows_cleared);
		// Comparing with != flips the expected state when the case calls for it: protected before
		// and flipped gives false, protected and not flipped gives true.
		EXPECT_EQ(submesh_shadow_map_is_protected(column, row), was_protected != c.protection_flipped);
		EXPECT_EQ(shadow_tool_menu.document_changed, c.document_changed);
		EXPECT_EQ(lighting_changed(), c.lighting_changed);
		// Flipped back, so that the next case and the map are left with the protection they had.
		if (c.protection_flipped) toggle_submesh_shadow_map_protection(column, row);
	}
	// The changed flag, the menu and the document procedures outlive the test body, so all three
	// are reset here for whatever runs next.
	set_lighting_changed(false);
	install_shadow_tool_menu(nullptr);
	install_map_document_procedures(nullptr);
}
