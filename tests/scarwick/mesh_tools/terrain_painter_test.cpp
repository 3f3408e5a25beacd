// The terrain painter, its fill and the Terrain Types window's logic over the
// sample map: strokes against the cells computed here, undo, the single
// triangle and the fill surviving later strokes and undo, the fill's spread
// and its limit, keys, swatches and rows.
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "scarwick/mesh_editor_fixture.h"
#include "engine/interface/console.h"
#include "scarwick/mesh_tools/terrain_painter.h"
#include "scarwick/mesh_tools/terrain_utils.h"
#include "scarwick/mesh_tools/terrain_window.h"

namespace
{
// Terrain types as they are stored in a cell, four bits for each triangle. The three values
// differ, so a test can tell painted, filled and untouched triangles apart.
enum : int16_t
{
	ROCKY = 8,
	MARSH = 9,
	STEEP = 5
};

class TerrainPainterFixture : public MeshEditorFixture
{
  protected:
	void SetUp() override
	{
		MeshEditorFixture::SetUp();
		set_current_mesh_tool(_mesh_tool_terrain_painting);
		// A failed ASSERT in SetUp keeps the test body from running, so no test goes on without an
		// active painter.
		ASSERT_TRUE(terrain_painter_is_active());
		width = get_mesh_width();
		height = get_mesh_height();
	}

	void TearDown() override
	{
		// The current type outlasts a single test, so it is put back before the next one reads it.
		set_current_terrain_type(DEFAULT_TERRAIN_TYPE);
		MeshEditorFixture::TearDown();
	}

	// A snapshot in row order, cell (column, row) at row * width + column. It keeps all 16 bits,
	// so a change to the high byte is caught as well as a change of type.
	std::vector<uint16_t> flags(void) const
	{
		std::vector<uint16_t> all;
		for (int32_t row = 0; row < height; ++row)
			for (int32_t column = 0; column < width; ++column) all.push_back(get_mesh_cell(column, row)->flags);
		return all;
	}

	// Triangle A's type goes into bits 4 to 7 and B's into bits 0 to 3, while the high byte is
	// kept. Types 8 and 9 give a low byte of 0x89. Both must lie in 0 to 15, or they would spill
	// into other bits.
	static void set_cell_types(int32_t column, int32_t row, int32_t a, int32_t b)
	{
		mesh_cell *cell = get_mesh_cell(column, row);
		cell->flags = uint16_t((cell->flags & 0xFF00) | (a << 4) | b);
	}

	// A rectangle of cells of one type in both triangles, then a fresh painter
	// that reads them.
	void fill_rectangle(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t type)
	{
		// The upper bounds are exclusive: 30 to 33 fills cells 30, 31 and 32.
		for (int32_t row = y0; row < y1; ++row)
			for (int32_t column = x0; column < x1; ++column) set_cell_types(column, row, type, type);
		set_current_mesh_tool(_mesh_tool_terrain_painting);
	}

	// Both types in one byte, to be compared with a << 4 | b.
	static int32_t types_of(int32_t column, int32_t row)
	{
		return get_mesh_cell(column, row)->flags & 0xFF;
	}

	int32_t width = 0, height = 0;
};

// x, y and radius are in cells, unlike the mouse points further down, which are in world units of
// 512 to a cell.
struct stroke_case
{
	const char *name;
	int16_t brush;
	float radius, x, y;
};

// Radius 0.4 at (60.5, 60.5) paints nothing: the nearest cell points are about 0.71 away, and the
// range runs from trunc(61.1) = 61 up to trunc(61.9) = 61, which is empty. At (60, 60) the same
// radius covers just cell (60, 60).
const stroke_case stroke_cases[] = {
	{"circle", _brush_circle, 2.5f, 40.3f, 50.6f},
	{"square", _brush_square, 1.5f, 20.5f, 30.5f},
	{"circle between points", _brush_circle, 0.4f, 60.5f, 60.5f},
	{"circle on a point", _brush_circle, 0.4f, 60, 60},
	{"over the far corner", _brush_square, 3.0f, 127.5f, 127.5f},
};
}

TEST_F(TerrainPainterFixture, AStrokePaintsWholeCellsWithinTheRadiusAndUndoRestoresThem)
{
	set_current_terrain_type(MARSH);
	for (const stroke_case &one : stroke_cases)
	{
		SCOPED_TRACE(one.name);
		// Selecting the tool again gives each case a fresh painter that reads the cells as the
		// previous case left them.
		set_current_mesh_tool(_mesh_tool_terrain_painting);
		terrain_painter_preferences p;
		default_terrain_painter_preferences(&p);
		p.brush_type = one.brush;
		p.radius = one.radius;
		set_terrain_painter_preferences(&p);
		// Taken inside the loop, because each case ends with its stroke redone and so leaves its
		// paint on the map.
		std::vector<uint16_t> before = flags();
		terrain_painter_stroke(one.x, one.y, 100);
		terrain_painter_end_stroke();
		std::vector<uint16_t> after = flags();
		for (int32_t row = 0; row < height; ++row)
		{
			for (int32_t column = 0; column < width; ++column)
			{
				size_t i = size_t(row * width + column);
				double dx = one.x - column, dy = one.y - row;
				// A square measures the larger of the two axis distances, a circle the straight
				// line.
				double d = one.brush == _brush_square ? std::max(std::fabs(dx), std::fabs(dy)) : std::hypot(dx, dy);
				// The step covers trunc(v - R + 1) up to trunc(v + R + 1), and the
				// mesh's last row and column are never written.
				bool covered = row >= std::trunc(one.y - one.radius + 1) && row < std::trunc(one.y + one.radius + 1) &&
					column >= std::trunc(one.x - one.radius + 1) && column < std::trunc(one.x + one.radius + 1);
				// Both tests are needed, because the range leaves out its low edge. For the square
				// of radius 1.5 at x 20.5 the range is columns 20 to 22. Column 19 is also exactly
				// 1.5 away, but it isn't painted.
				bool painted = covered && d <= one.radius && row < height - 1 && column < width - 1;
				uint16_t expected = painted ? uint16_t((before[i] & 0xFF00) | (MARSH << 4) | MARSH) : before[i];
				ASSERT_EQ(after[i], expected) << column << "," << row;
			}
		}
		terrain_painter_undo();
		EXPECT_EQ(flags(), before);
		// A second undo works as a redo, so the painted cells come back.
		terrain_painter_undo();
		EXPECT_EQ(flags(), after);
	}
}

// Each triangle keeps its own type, so the right button must change one half of the cell and leave
// the other half and the neighbouring cell as they were.
TEST_F(TerrainPainterFixture, TheRightButtonPaintsTheTriangleUnderThePoint)
{
	set_current_terrain_type(MARSH);
	fill_rectangle(30, 30, 33, 33, ROCKY);
	// Two points of cell (31, 31), one on each side of its diagonal.
	const world_point2d points[] = {{31 * 512 + 100, 31 * 512 + 400}, {31 * 512 + 400, 31 * 512 + 100}};
	std::set<int32_t> seen;
	for (const world_point2d &point : points)
	{
		// Both triangles are reset for each point, or the second pass would find the first one's
		// paint still there.
		set_cell_types(31, 31, ROCKY, ROCKY);
		terrain_painter_mouse(true, &point, 1000);
		// The low bit of the triangle index picks the half: 1 for B in the low four bits, 0 for A
		// in the high four. With b set, the cell becomes 0x89.
		bool b = get_mesh_point_triangle(point.x, point.y) & 1;
		seen.insert(b);
		EXPECT_EQ(types_of(31, 31), b ? (ROCKY << 4 | MARSH) : (MARSH << 4 | ROCKY));
		// Reading the type back through the point checks that the painter and the lookup agree on
		// which side of the diagonal it lies.
		EXPECT_EQ(get_mesh_point_terrain_type(&point), MARSH);
		EXPECT_EQ(types_of(30, 31), ROCKY << 4 | ROCKY);
	}
	EXPECT_EQ(seen.size(), 2u) << "the two points lie in different triangles";
}

// A stroke's rectangle holds cells that the stroke itself doesn't paint. If undo or a later stroke
// wrote old contents back over the whole rectangle, edits made there by other means would be lost,
// so the two corner cells are changed by the right button and by a fill.
TEST_F(TerrainPainterFixture, RightButtonEditsAndFillsSurviveALaterStrokeAndAnUndo)
{
	set_current_terrain_type(MARSH);
	fill_rectangle(20, 20, 40, 40, ROCKY);
	// A stroke at (30, 30) of radius 2.5: its rectangle runs from 28 to 32,
	// and the corner cells (28, 28) and (32, 32) lie beyond the radius.
	terrain_painter_stroke(30, 30, 100);
	terrain_painter_end_stroke();
	ASSERT_EQ(types_of(28, 28), ROCKY << 4 | ROCKY);
	ASSERT_EQ(types_of(30, 28), MARSH << 4 | MARSH);

	set_current_terrain_type(STEEP);
	world_point2d corner = {28 * 512 + 256, 28 * 512 + 300};
	terrain_painter_mouse(true, &corner, 2000);
	// Just one triangle has changed, and which one depends on the diagonal, so the check asks no
	// more than that the cell differs.
	ASSERT_NE(types_of(28, 28), ROCKY << 4 | ROCKY);
	// The fill of the rocky cells around the stroke, from a corner.
	fill_terrain(32, 32, uint16_t(~(1u << ROCKY)));
	ASSERT_EQ(types_of(32, 32), STEEP << 4 | STEEP);
	ASSERT_EQ(types_of(36, 36), STEEP << 4 | STEEP) << "the fill spreads over the rocky block";
	// Read after the fill, which may also have changed the triangle of this cell that was still
	// rocky.
	int32_t edited = types_of(28, 28);

	// Undo over the stroke's rectangle, then redo, then a new stroke whose
	// rectangle covers both cells.
	terrain_painter_undo();
	EXPECT_EQ(types_of(28, 28), edited);
	EXPECT_EQ(types_of(32, 32), STEEP << 4 | STEEP);
	terrain_painter_undo();
	// The type has been STEEP since the right button edit. Going back to MARSH makes a wrongly
	// painted corner show up.
	set_current_terrain_type(MARSH);
	terrain_painter_stroke(30, 30, 5000);
	terrain_painter_end_stroke();
	EXPECT_EQ(types_of(28, 28), edited);
	EXPECT_EQ(types_of(32, 32), STEEP << 4 | STEEP);
	terrain_painter_undo();
	EXPECT_EQ(types_of(28, 28), edited);
	EXPECT_EQ(types_of(32, 32), STEEP << 4 | STEEP);
}

namespace
{
// The start cell's parity, which of its triangles are rocky, and the neighbours a fill from it
// must then reach.
struct spread_case
{
	const char *name;
	bool even;
	bool a_matches, b_matches;
	std::set<std::pair<int32_t, int32_t>> reached; // neighbours (dx, dy) that change
};

// Each triangle owns two sides of its cell. A has the (0, -1) side and B the (0, 1) side for
// either parity, but the diagonal turns with column + row, so the (1, 0) and (-1, 0) sides change
// owners: (1, 0) belongs to A in even cells and to B in odd ones.
const spread_case spread_cases[] = {
	{"even, both", true, true, true, {{0, 1}, {1, 0}, {0, -1}, {-1, 0}}},
	{"even, A", true, true, false, {{1, 0}, {0, -1}}},
	{"even, B", true, false, true, {{0, 1}, {-1, 0}}},
	{"odd, both", false, true, true, {{0, 1}, {1, 0}, {0, -1}, {-1, 0}}},
	{"odd, A", false, true, false, {{0, -1}, {-1, 0}}},
	{"odd, B", false, false, true, {{0, 1}, {1, 0}}},
	{"even, neither", true, false, false, {}},
};
}

TEST_F(TerrainPainterFixture, TheFillSpreadsThroughTheSidesOfMatchingTriangles)
{
	set_current_terrain_type(MARSH);
	for (const spread_case &one : spread_cases)
	{
		SCOPED_TRACE(one.name);
		// Steep all around; the start cell's four neighbours rocky.
		int32_t column = one.even ? 50 : 51, row = 50;
		// A block of 7 by 7 cells is rewritten for each case, which also clears what the previous
		// case left, as the blocks overlap.
		fill_rectangle(column - 3, row - 3, column + 4, row + 4, STEEP);
		const std::pair<int32_t, int32_t> sides[] = {{0, 1}, {1, 0}, {0, -1}, {-1, 0}};
		// The diagonal cells stay steep, so the rocky neighbours don't touch one another. A
		// neighbour that changes must therefore have been reached from the start cell.
		for (auto [dx, dy] : sides) set_cell_types(column + dx, row + dy, ROCKY, ROCKY);
		set_cell_types(column, row, one.a_matches ? ROCKY : STEEP, one.b_matches ? ROCKY : STEEP);

		// A set bit in the mask holds back the type of that number. Here just bit 8 is clear,
		// giving 0xFEFF, so rocky triangles are filled and all others stop the spread.
		fill_terrain(column, row, uint16_t(~(1u << ROCKY)));
		EXPECT_EQ(types_of(column, row), (one.a_matches ? MARSH : STEEP) << 4 | (one.b_matches ? MARSH : STEEP));
		for (auto side : sides)
		{
			bool reached = one.reached.count(side) != 0;
			// A reached neighbour changes in both triangles, since both of them are rocky.
			EXPECT_EQ(
				types_of(column + side.first, row + side.second), reached ? (MARSH << 4 | MARSH) : (ROCKY << 4 | ROCKY))
				<< side.first << "," << side.second;
		}
	}
}

TEST_F(TerrainPainterFixture, AFillWithinItsLimitCoversTheAreaAndStopsAtItsEdge)
{
	set_current_terrain_type(MARSH);
	fill_rectangle(10, 10, 40, 40, STEEP);
	// Leaves a steep border five cells wide around a block of 20 by 20, so the fill can't leak
	// into the map's own terrain.
	fill_rectangle(15, 15, 35, 35, ROCKY); // 400 cells
	std::vector<uint16_t> before = flags();
	// A marker line: if the fill prints nothing, this is still the newest console line at the end.
	console_printf(true, "before");
	// The 400 rocky cells and the steep cells beside them are listed.
	int32_t listed = fill_terrain(20, 22, uint16_t(~(1u << ROCKY)));
	EXPECT_GE(listed, 400);
	// 400 rocky cells and at most 4 * 20 = 80 steep ones along their sides make 480, which is
	// under the limit of 512.
	EXPECT_LT(listed, MAXIMUM_TERRAIN_FILL_CELLS);
	std::vector<uint16_t> after = flags();
	for (int32_t row = 0; row < height; ++row)
	{
		for (int32_t column = 0; column < width; ++column)
		{
			size_t i = size_t(row * width + column);
			// The bounds are exclusive at the top, like those of fill_rectangle, so the steep
			// cells that were listed must be unchanged.
			bool inside = column >= 15 && column < 35 && row >= 15 && row < 35;
			ASSERT_EQ(after[i], inside ? uint16_t((before[i] & 0xFF00) | (MARSH << 4) | MARSH) : before[i])
				<< column << "," << row;
		}
	}
	EXPECT_EQ(std::string(get_console_line_text(0)), "before\r");
}

TEST_F(TerrainPainterFixture, AFillAtItsLimitStopsPartlyDoneAndSaysSo)
{
	set_current_terrain_type(MARSH);
	// With the whole map rocky there is no edge to stop at, so it is the limit that ends the fill.
	fill_rectangle(0, 0, width, height, ROCKY);
	int32_t listed = fill_terrain(64, 64, uint16_t(~(1u << ROCKY)));
	EXPECT_EQ(listed, MAXIMUM_TERRAIN_FILL_CELLS);
	int32_t changed = 0;
	for (int32_t row = 0; row < height; ++row)
		for (int32_t column = 0; column < width; ++column) changed += types_of(column, row) == (MARSH << 4 | MARSH);
	// Cells listed but not yet taken keep their types.
	EXPECT_GT(changed, 0);
	// The limit counts listed cells, and those still waiting when it is hit aren't painted, so
	// fewer than 512 have changed.
	EXPECT_LT(changed, MAXIMUM_TERRAIN_FILL_CELLS);
	EXPECT_EQ(types_of(64, 64), MARSH << 4 | MARSH);
	ASSERT_GT(get_console_line_count(), 0);
	EXPECT_NE(std::string(get_console_line_text(0)).find("stopped at 512 cells"), std::string::npos);

	// Filling again from the edge of what was done goes on.
	int32_t again = 0;
	// Takes the first cell in row order that is still rocky in both triangles. A fill that lists
	// anything makes again nonzero, which ends both loops.
	for (int32_t row = 0; row < height && !again; ++row)
		for (int32_t column = 0; column < width && !again; ++column)
			if (types_of(column, row) == (ROCKY << 4 | ROCKY))
				again = fill_terrain(column, row, uint16_t(~(1u << ROCKY)));
	int32_t changed_again = 0;
	for (int32_t row = 0; row < height; ++row)
		for (int32_t column = 0; column < width; ++column)
			changed_again += types_of(column, row) == (MARSH << 4 | MARSH);
	EXPECT_GT(changed_again, changed);
}

TEST_F(TerrainPainterFixture, ATypeThatCannotBeChosenWritesNothing)
{
	std::vector<uint16_t> before = flags();
	// 12 and 13 fit in four bits but can't be chosen, while -1 and 16 lie outside the range 0 to
	// 15.
	for (int32_t type : {12, 13, -1, 16})
	{
		SCOPED_TRACE(type);
		set_current_terrain_type(type);
		EXPECT_FALSE(current_terrain_type_is_selectable());
		terrain_painter_stroke(40, 40, 100);
		terrain_painter_end_stroke();
		world_point2d point = {20 * 512 + 100, 20 * 512 + 100};
		terrain_painter_mouse(true, &point, 100);
		// A mask of 0 holds back no type, so the result of 0 comes from the refused current type
		// and not from the cells.
		EXPECT_EQ(fill_terrain(20, 20, 0), 0);
		EXPECT_EQ(flags(), before);
	}
}

TEST_F(TerrainPainterFixture, KeysChangeTheBrushAndDeleteUndoes)
{
	struct key_case
	{
		const char *name;
		uint8_t key;
		int16_t brush_type;
		float radius_before, radius_after;
		const char *message; // null: nothing printed
	};
	// The radius moves in steps of 0.25 and stops at 0.25. From 0.4, F9 would give 0.15, so it is
	// held at 0.25 and the change is reported; at 0.25 nothing changes and nothing is printed.
	const key_case cases[] = {
		{"F8", 0x77, _brush_square, 2.5f, 2.5f, "Square Brush"},
		{"F9", 0x78, _brush_circle, 2.5f, 2.25f, "Decreased brush radius to 2.250"},
		{"F9 at a quarter", 0x78, _brush_circle, 0.25f, 0.25f, nullptr},
		{"F9 near a quarter", 0x78, _brush_circle, 0.4f, 0.25f, "Decreased brush radius to 0.250"},
		{"F10", 0x79, _brush_circle, 2.5f, 2.75f, "Increased brush radius to 2.750"},
		{"F1 is not the terrain painter's", 0x70, _brush_circle, 2.5f, 2.5f, nullptr},
	};
	for (const key_case &one : cases)
	{
		SCOPED_TRACE(one.name);
		terrain_painter_preferences p;
		default_terrain_painter_preferences(&p);
		p.radius = one.radius_before;
		set_terrain_painter_preferences(&p);
		// Serves as the newest line for the keys that should print nothing.
		console_printf(true, "before");
		terrain_painter_key(one.key, one.key);
		terrain_painter_preferences now;
		get_terrain_painter_preferences(&now);
		EXPECT_EQ(now.brush_type, one.brush_type);
		// Exact comparison works because quarters have an exact binary form.
		EXPECT_EQ(now.radius, one.radius_after);
		EXPECT_EQ(std::string(get_console_line_text(0)), std::string(one.message ? one.message : "before") + "\r");
	}
	std::vector<uint16_t> before = flags();
	set_current_terrain_type(MARSH);
	terrain_painter_stroke(40, 40, 100);
	terrain_painter_end_stroke();
	// Makes sure that the stroke changed something, so that Delete has an effect to show.
	ASSERT_NE(flags(), before);
	terrain_painter_key(0x2E, 0x2E);
	EXPECT_EQ(flags(), before);
}

TEST_F(TerrainPainterFixture, BadBlocksGiveTheDefaultsAndAHugeRadiusIsHeld)
{
	struct block_case
	{
		const char *name;
		int16_t brush_type;
		float radius;
		float expected_radius;
		int32_t expected_join;
	};
	// One bad field discards the whole block: brush type 2 comes with a valid radius of 4, yet the
	// radius becomes 2.5 and join_strokes turns from 0 to 1. A finite radius that is too large is
	// just held at the maximum and the other fields stay.
	const block_case cases[] = {
		{"valid", _brush_square, 4, 4, 0},
		{"brush type 2", 2, 4, 2.5f, 1},
		{"radius 0", _brush_circle, 0, 2.5f, 1},
		{"radius not a number", _brush_circle, NAN, 2.5f, 1},
		{"infinite radius", _brush_circle, INFINITY, 2.5f, 1},
		{"huge radius", _brush_circle, 1e30f, float(MAXIMUM_PAINTER_BRUSH_EXTENT), 0},
	};
	for (const block_case &one : cases)
	{
		SCOPED_TRACE(one.name);
		terrain_painter_preferences p = {0, one.brush_type, 0, one.radius};
		set_terrain_painter_preferences(&p);
		terrain_painter_preferences now;
		get_terrain_painter_preferences(&now);
		EXPECT_EQ(now.radius, one.expected_radius);
		EXPECT_EQ(now.join_strokes, one.expected_join);
		// No result is checked here. The stroke runs the painter with each radius that came out,
		// the maximum included.
		terrain_painter_stroke(64, 64, 100);
		terrain_painter_end_stroke();
	}
}

TEST(TerrainWindow, AClickChoosesTheRowOfASelectableType)
{
	struct row_case
	{
		int32_t y;
		bool chosen;
		int32_t current; // afterwards
	};
	// Rows are 12 pixels high, so y 83 falls in row 83 / 12 = 6. The order matters, as a refused
	// click must keep the type chosen by an earlier case. -3 needs a check of its own, because
	// integer division would turn it into row 0.
	const row_case cases[] = {
		{0, true, 0},
		{6 * 12 + 11, true, 6},
		{12 * 12, false, 6},
		{13 * 12 + 5, false, 6},
		{14 * 12, true, 14},
		{15 * 12 + 11, true, 15},
		{16 * 12, false, 15},
		{-3, false, 15},
	};
	set_current_terrain_type(DEFAULT_TERRAIN_TYPE);
	for (const row_case &one : cases)
	{
		EXPECT_EQ(select_terrain_type_row(one.y), one.chosen) << one.y;
		EXPECT_EQ(get_current_terrain_type(), one.current) << one.y;
	}
	// There is no fixture here to restore the current type, so the test does it.
	set_current_terrain_type(DEFAULT_TERRAIN_TYPE);
}

TEST(TerrainWindow, SwatchesAreDimmedAndLiftedByTheOverlayValue)
{
	struct swatch_case
	{
		int16_t type;
		terrain_swatch_color expected;
	};
	// Worked by hand from the colours and overlay values: lift = o x 255 >> 16,
	// each channel (c / 256) x (65536 - o) >> 16 plus the lift.
	const swatch_case cases[] = {
		{0, {31, 31, 254}}, // 0x1FFF over blue
		{4, {191, 127, 127}}, // 0x8000 over half red
		{6, {255, 255, 255}}, // grass: overlay 0 leaves black, shown white
		{12, {255, 255, 255}}, // unused: overlay 0 dims to nothing
		{15, {31, 254, 31}},
	};
	for (const swatch_case &one : cases)
	{
		// Type 0: the lift is 8191 * 255 >> 16 = 31, and full blue gives 255 * 57345 >> 16 = 223,
		// so blue is 223 + 31 = 254. Type 4: the lift is 127 and half red gives 128 * 32768 >> 16
		// = 64, so red is 191. A result of pure black is shown as white.
		terrain_swatch_color swatch = get_terrain_type_swatch_color(one.type);
		EXPECT_EQ(swatch.red, one.expected.red) << one.type;
		EXPECT_EQ(swatch.green, one.expected.green) << one.type;
		EXPECT_EQ(swatch.blue, one.expected.blue) << one.type;
	}
	EXPECT_STREQ(get_terrain_type_name(6), "grass");
	EXPECT_STREQ(get_terrain_type_name(14), "walking impassable");
	EXPECT_FALSE(terrain_type_is_selectable(12));
	EXPECT_FALSE(terrain_type_is_selectable(13));
	// Type 11 lies just below the two that can't be chosen, which pins the lower edge of the gap.
	EXPECT_TRUE(terrain_type_is_selectable(11));
}
