// The mesh selection: the click rules, the height operations and their
// bounds, and the marks drawn over the frame.
#include <set>
#include <utility>

#include "scarwick/mesh_editor_fixture.h"
#include "engine/graphics/bitmaps.h"
#include "engine/graphics/view.h"
#include "expect_fatal.h"
#include "render/render_wireframe.h"

namespace
{
using vertex_set = std::set<std::pair<int32_t, int32_t>>;

// Selects vertices of the fixture's map by clicks and by index, then compares the selection with
// an expected set of (x, y) pairs, so the order of selecting does not matter. The height tests
// select first and read the cells afterwards, because the operations act on whatever is selected.
// A plain click replaces the selection, which lets the cases of one test share a map. The drawing
// test counts pixels of one colour to see the marks.
struct vertex_click_case
{
	const char *name;
	uint32_t modifiers;
	mesh_vertex clicked;
	vertex_set expected;
};

TEST_F(MeshEditorFixture, AVertexClickReplacesShiftAddsAltRemoves)
{
	const vertex_click_case cases[] = {
		{"plain on a third", 0, {7, 7}, {{7, 7}}},
		{"shift on a third", _modifier_shift_bit, {7, 7}, {{3, 3}, {5, 5}, {7, 7}}},
		{"alt on one of the two", _modifier_alt_bit, {3, 3}, {{5, 5}}},
		{"right button and ctrl are ignored", _modifier_control_bit | _modifier_right_button_bit, {7, 7}, {{7, 7}}},
	};
	// Each case starts from (3, 3) and (5, 5): the plain click drops whatever the case before
	// left, and the shift click adds to it. Shift on (7, 7) then gives three vertices, and alt on
	// (3, 3) leaves (5, 5) alone.
	for (const vertex_click_case &c : cases)
	{
		select_mesh_vertex({3, 3}, 0);
		select_mesh_vertex({5, 5}, _modifier_shift_bit);
		select_mesh_vertex(c.clicked, c.modifiers);
		EXPECT_EQ(selected_vertices(), c.expected) << c.name;
	}
}

struct cell_click_case
{
	const char *name;
	uint32_t modifiers;
	bool keeps_other;
	bool corners_selected;
};

TEST_F(MeshEditorFixture, ACellClickAppliesTheRuleToItsFourCorners)
{
	const cell_click_case cases[] = {
		{"plain", 0, false, true}, {"shift", _modifier_shift_bit, true, true}, {"alt", _modifier_alt_bit, true, false}};
	const vertex_set corners = {{10, 20}, {11, 20}, {10, 21}, {11, 21}};
	// A cell is 512 units wide, so this is (5220, 10540): 100 and 300 units into cell (10, 20).
	world_point2d inside = {10 * 512 + 100, 20 * 512 + 300};
	for (const cell_click_case &c : cases)
	{
		// Alt is tried on corners that were selected, the others on corners that were not.
		select_mesh_vertex({40, 40}, 0);
		if (!c.corners_selected)
			for (auto [x, y] : corners) select_mesh_vertex({int16_t(x), int16_t(y)}, _modifier_shift_bit);
		select_cell_corners(&inside, c.modifiers);
		vertex_set expected;
		if (c.keeps_other) expected.insert({40, 40});
		if (c.corners_selected) expected.insert(corners.begin(), corners.end());
		EXPECT_EQ(selected_vertices(), expected) << c.name;
		// The clicked cell's low corner becomes the current vertex even under alt, which has just
		// deselected that vertex.
		EXPECT_EQ(get_current_mesh_vertex().x, 10);
		EXPECT_EQ(get_current_mesh_vertex().y, 20);
	}
}

TEST_F(MeshEditorFixture, ATriangleClickSelectsItsThreeVertices)
{
	world_point2d inside = {10 * 512 + 100, 20 * 512 + 300};
	select_triangle_vertices(&inside, 0);
	EXPECT_EQ(selected_vertices().size(), 3u);
	for (auto [x, y] : selected_vertices())
	{
		EXPECT_GE(x, 10);
		EXPECT_LE(x, 11);
		EXPECT_GE(y, 20);
		EXPECT_LE(y, 21);
	}
}

TEST_F(MeshEditorFixture, ACellOnTheLastColumnSelectsNoVertexOfTheNextRow)
{
	// Vertices are numbered x + y * width, so a corner at x = width in row 5 would have the number
	// of vertex (0, 6). The two corners beyond the last column must therefore be dropped, not
	// turned into numbers.
	int32_t last = get_mesh_width() - 1;
	world_point2d inside = {last * 512 + 100, 5 * 512 + 100};
	select_cell_corners(&inside, 0);
	EXPECT_EQ(selected_vertices(), (vertex_set{{last, 5}, {last, 6}}));
}

TEST_F(MeshEditorFixture, RaisingChangesOnlySelectedVerticesAndClampsAtThe16BitRange)
{
	struct raise_case
	{
		int16_t start;
		int32_t delta;
		int16_t expected;
	};
	// 32760 + 30 is 32790 and stops at 32767, while 32000 + 767 reaches 32767 exactly. The last
	// case shows that a vertex at the limit can still come down.
	const raise_case cases[] = {
		{32760, 30, 32767}, {32000, 767, 32767}, {-32760, -30, -32768}, {100, -250, -150}, {32767, -10, 32757}};
	for (const raise_case &c : cases)
	{
		get_mesh_cell(20, 30)->height = c.start;
		int16_t neighbour = get_mesh_cell(21, 30)->height;
		select_mesh_vertex({20, 30}, 0);
		raise_selected_vertices(c.delta);
		EXPECT_EQ(get_mesh_cell(20, 30)->height, c.expected) << c.start << " + " << c.delta;
		EXPECT_EQ(get_mesh_cell(21, 30)->height, neighbour);
	}
}

TEST_F(MeshEditorFixture, SetHeightsClampAndMoveTheCurrentVertex)
{
	select_mesh_vertex({4, 6}, 0);
	select_mesh_vertex({9, 2}, _modifier_shift_bit);
	set_selected_heights(40000);
	EXPECT_EQ(get_mesh_cell(4, 6)->height, 32767);
	EXPECT_EQ(get_mesh_cell(9, 2)->height, 32767);
	// The last vertex in bit order: (4, 6) comes after (9, 2).
	EXPECT_EQ(get_current_mesh_vertex().x, 4);
	EXPECT_EQ(get_current_mesh_vertex().y, 6);
	set_selected_media_heights(-1024);
	EXPECT_EQ(get_mesh_cell(9, 2)->media_height, -1024);
	EXPECT_EQ(get_current_media_height(), -1024);

	// With nothing selected, setting heights must leave both the current vertex and the cell under
	// it as they were.
	clear_mesh_selection();
	set_current_mesh_vertex({1, 1});
	int16_t before = get_mesh_cell(1, 1)->height;
	set_selected_heights(0);
	EXPECT_EQ(get_current_mesh_vertex().x, 1);
	EXPECT_EQ(get_mesh_cell(1, 1)->height, before);
}

TEST_F(MeshEditorFixture, JitterStaysWithinItsAmountAndWithinRange)
{
	struct jitter_case
	{
		int16_t start;
		int32_t amount;
		int32_t lowest, highest;
	};
	// The offset runs from -amount up to amount - 1: 500 with 100 gives 400 to 599. 32700 with
	// 30000 could reach 62699, which stops at 32767, and -32700 could fall to -62700, which stops
	// at -32768.
	const jitter_case cases[] = {{500, 0, 500, 500}, {500, 1, 499, 500}, {500, 100, 400, 599},
		{32700, 30000, 2700, 32767}, {-32700, 30000, -32768, -2701}};
	for (const jitter_case &c : cases)
	{
		for (int round = 0; round < 40; ++round)
		{
			// The heights are reset in every round, or the jitter of one round would add to the
			// next and leave the allowed range.
			for (int16_t x = 0; x < 8; ++x) get_mesh_cell(x, 9)->height = c.start;
			select_mesh_vertex({0, 9}, 0);
			for (int16_t x = 1; x < 8; ++x) select_mesh_vertex({x, 9}, _modifier_shift_bit);
			jitter_selected_vertices(c.amount);
			for (int16_t x = 0; x < 8; ++x)
			{
				int16_t height = get_mesh_cell(x, 9)->height;
				EXPECT_GE(height, c.lowest) << c.start << " jittered by " << c.amount;
				EXPECT_LE(height, c.highest) << c.start << " jittered by " << c.amount;
			}
		}
	}
}

TEST_F(MeshEditorFixture, ASelectedVertexOfTheExtraRowIsPassedOver)
{
	int32_t width = get_mesh_width(), height = get_mesh_height();
	// Row number height exists in the selection but has no cell, so the index is built by hand to
	// select vertex (5, height).
	select_mesh_vertex_index(uint32_t(5 + height * width));
	select_mesh_vertex({5, int16_t(height - 1)}, _modifier_shift_bit);
	int16_t before = get_mesh_cell(5, height - 1)->height;
	raise_selected_vertices(10);
	jitter_selected_vertices(0);
	set_selected_heights(before + 10);
	EXPECT_EQ(get_mesh_cell(5, height - 1)->height, before + 10);
	EXPECT_TRUE(mesh_vertex_is_selected(5, height));
}

TEST_F(MeshEditorFixture, TheSelectionIsSizedForTheMapWithOneExtraRow)
{
	EXPECT_EQ(get_mesh_selection_bit_count(), uint32_t(get_mesh_width() * (get_mesh_height() + 1)));
	EXPECT_FALSE(mesh_selection_exists());
	// The highest index is the last vertex of the extra row, so this shows that the whole count is
	// usable.
	select_mesh_vertex_index(get_mesh_selection_bit_count() - 1);
	EXPECT_TRUE(mesh_selection_exists());
	clear_mesh_selection();
	EXPECT_FALSE(mesh_selection_exists());
}

TEST(MeshSelectionDeath, AModeOutsideTheTwoHalts)
{
	EXPECT_FATAL(set_mesh_selection_mode(2), "mode>=0 && mode<NUMBER_OF_SELECTION_MODES");
	EXPECT_FATAL(set_mesh_selection_mode(-1), "mode>=0 && mode<NUMBER_OF_SELECTION_MODES");
}

// Drawing ---------------------------------------------------------------------------

TEST_F(MeshEditorFixture, TheSelectionIsDrawnOverAWireframeOnly)
{
	render_frame();
	int16_t x = 0, y = 0;
	ASSERT_TRUE(find_vertex_point(&x, &y));
	set_current_mesh_tool(_mesh_tool_select_vertex);
	click(0, x, y);
	ASSERT_EQ(selected_vertices().size(), 1u);
	vertex_set chosen = selected_vertices();

	struct drawing_case
	{
		int16_t wireframe;
		bool selected;
	};
	auto yellow_in_frame = [&](drawing_case c)
	{
		get_view_preferences()->wireframe_mode = c.wireframe;
		clear_mesh_selection();
		if (c.selected)
			for (auto [vx, vy] : chosen) select_mesh_vertex({int16_t(vx), int16_t(vy)}, _modifier_shift_bit);
		return count_presented_pixels(0x7FE0);
	};
	// The same frame is counted with and without the selection, because other things in it may
	// have the same colour; the difference is what belongs to the marks.
	int32_t wireframe_selected = yellow_in_frame({_wireframe_triangles, true});
	int32_t wireframe_alone = yellow_in_frame({_wireframe_triangles, false});
	int32_t plain_selected = yellow_in_frame({_wireframe_none, true});
	int32_t plain_alone = yellow_in_frame({_wireframe_none, false});
	EXPECT_GT(wireframe_selected, wireframe_alone);
	// Stubs reach halfway along the edges at one vertex: a short mark.
	EXPECT_LT(wireframe_selected - wireframe_alone, 2000);
	EXPECT_EQ(plain_selected, plain_alone);
}
}
