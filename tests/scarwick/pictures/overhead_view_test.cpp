// The overhead view over the sample map (4 x 4 tiles of 32 x 32 cells): its
// zoom, the mapping between its pixels and the world, the selection drag,
// the tiles of its landscape and what it draws over them.
#include <cmath>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/errors/error_manager.h"
#include "engine/graphics/bitmaps.h"
#include "engine/camera/observer.h"
#include "engine/graphics/shapes.h"
#include "scarwick/mesh_editor_fixture.h"
#include "scarwick/document/commands.h"
#include "scarwick/pictures/overhead_view.h"
#include "scarwick/document/scarwick_preferences.h"
#include "sample_map.h"

namespace
{
// One thing the overhead was told to draw.
struct drawn
{
	char kind; // 'c' circle, 'l' line, 's' square, 'f' frame
	// What these hold depends on the kind: centre x, y and radius for a circle, x and y for a
	// square, with the places left over set to 0, and both end points for a line or frame. An
	// expected record must use the same zeros to compare equal.
	int32_t a, b, c, d;
	uint32_t color;
	bool filled;

	// Orders by all seven fields, so a multiset of these compares drawings regardless of order but
	// still counts duplicates. A new field has to join both ties, or the tests would ignore
	// differences in it.
	bool operator<(const drawn &other) const
	{
		return std::tie(kind, a, b, c, d, color, filled) <
			std::tie(other.kind, other.a, other.b, other.c, other.d, other.color, other.filled);
	}
	// Built on the ordering above, so the two cannot disagree. Vector comparisons and std::count
	// rely on it.
	bool operator==(const drawn &other) const
	{
		return !(*this < other) && !(other < *this);
	}
};

// The painter's callbacks capture nothing and ignore their context pointer, so what they record
// has to live outside them.
std::vector<drawn> drawing;

const overhead_painter recording_painter = {
	[](void *, int32_t x, int32_t y, int32_t r, uint32_t color, bool filled) {
		drawing.push_back({'c', x, y, r, 0, color, filled});
	},
	[](void *, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color) {
		drawing.push_back({'l', x0, y0, x1, y1, color, false});
	},
	[](void *, int32_t x, int32_t y, uint32_t color) {
		// The square callback gets no filled argument; the record says true, and the squares
		// expected by the tests must say so too.
		drawing.push_back({'s', x, y, 0, 0, color, true});
	},
	[](void *, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t color) {
		drawing.push_back({'f', x0, y0, x1, y1, color, false});
	},
};

struct window_record
{
	// The desktop size reported to the overhead. With the sample map's 4 x 4 tiles it gives the
	// starting zoom of 0.28125 that several tests count from.
	int32_t desktop_width = 1024, desktop_height = 768;
	int zoom_changes = 0, prepares = 0, redraws = 0;
};

window_record window;

const overhead_window_procedures recording_window = {[](int32_t *width, int32_t *height)
	{ *width = window.desktop_width, *height = window.desktop_height; },
	[] { window.prepares += 1; }, [] { window.zoom_changes += 1; }, [] { window.redraws += 1; }};

std::vector<drawn> draw_now(void)
{
	// Emptied first, so the result is one pass of the overlays and not a sum over earlier calls.
	drawing.clear();
	draw_overhead_overlays(&recording_painter, nullptr);
	return drawing;
}

// Keeps the order of drawing, which the tests that take the last line or compare joined segments
// depend on.
std::vector<drawn> of_kind(const std::vector<drawn> &all, char kind)
{
	std::vector<drawn> some;
	for (const drawn &one : all)
		if (one.kind == kind) some.push_back(one);
	return some;
}
} // namespace

// Gives each test a loaded sample map, an overhead at its starting zoom and a window that counts
// its calls. The overhead's tool points, colours and procedures are shared state, so whatever a
// test changes among them is put back in TearDown.
class OverheadViewFixture : public MeshEditorFixture
{
  protected:
	void SetUp() override
	{
		MeshEditorFixture::SetUp();
		// Cleared before the procedures are installed, so the counts include the calls made by the
		// rest of this set-up: one prepare and one zoom change.
		window = window_record{};
		install_overhead_window_procedures(&recording_window);
		initialize_overhead_view();
		// The map action tool's last drawing may have left its points.
		empty_overhead_map_action_points();
		ASSERT_TRUE(load_scarwick_preferences());
		initialize_overhead_view_for_map();
	}

	void TearDown() override
	{
		// Ends a drag that a failed assertion may have left active, since an ASSERT leaves the
		// test body before its own mouse up.
		overhead_mouse_up();
		empty_overhead_map_action_points();
		set_overhead_sound_radii_procedure(nullptr);
		set_overhead_observer_color(DEFAULT_OVERHEAD_OBSERVER_COLOR);
		set_overhead_point_color(DEFAULT_OVERHEAD_POINT_COLOR);
		install_overhead_window_procedures(nullptr);
		get_menu_state_queries()->get_overhead_zoom = nullptr;
		// Saving also lets go of the loaded preferences, as
		// NothingIsDrawnWithoutTheEditorsPreferences shows, so this pairs with the load in SetUp.
		save_scarwick_preferences();
		MeshEditorFixture::TearDown();
	}

	// The pixel a world point is drawn at.
	static std::pair<int32_t, int32_t> at(int32_t x, int32_t y)
	{
		overhead_point p = overhead_point_from_world(x, y);
		return {p.x, p.y};
	}
};

// The base zoom is the smaller of two fits, at 256 pixels to a tile. For 1024 x 768 the height
// left is 768 - 480 = 288, or 72 for each of 4 tiles, and 72 / 256 = 0.28125; the width would
// allow 1024 / 4 / 256 = 1.0. For 2048 x 1504 with 8 x 2 tiles the width decides: 2048 / 8 / 256 =
// 1.0 against 2.0 for the height.
TEST(OverheadZoom, TheStartingZoomComesFromTheDesktopAndTheMapsTiles)
{
	struct zoom_case
	{
		int32_t width, height, across, down;
		float base;
	};
	const zoom_case cases[] = {
		{1024, 768, 4, 4, 0.28125f},
		// Height left below the 3D view decides here, width there.
		{1280, 1024, 4, 4, 0.53125f},
		{1024, 2528, 4, 4, 1.0f},
		{2048, 1504, 8, 2, 1.0f},
		// No height left at all, or no map: the smallest zoom.
		{1024, 480, 4, 4, 0.1f},
		{1024, 300, 4, 4, 0.1f},
		{0, 768, 4, 4, 0.1f},
		{1024, 768, 0, 0, 0.1f},
	};
	for (const zoom_case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.width) + " x " + std::to_string(c.height));
		overhead_zoom_range range = compute_overhead_zoom_range(c.width, c.height, c.across, c.down);
		EXPECT_FLOAT_EQ(range.base, c.base);
		// The limits follow from the base alone: three halvings below it and two doublings above
		// it.
		EXPECT_FLOAT_EQ(range.minimum, c.base / 8);
		EXPECT_FLOAT_EQ(range.maximum, c.base * 4);
	}
}

TEST_F(OverheadViewFixture, ANewMapTakesItsZoomFromA1024By768Desktop)
{
	float zoom, minimum, maximum;
	ASSERT_TRUE(get_overhead_zoom_limits(&zoom, &minimum, &maximum));
	EXPECT_FLOAT_EQ(zoom, 0.28125f);
	EXPECT_FLOAT_EQ(minimum, 0.03515625f);
	EXPECT_FLOAT_EQ(maximum, 1.125f);
	// 256 pixels x 0.28125 is exactly 72, so the picture of 4 tiles is 288 pixels each way.
	EXPECT_EQ(get_overhead_tile_size(), 72);
	int32_t width, height;
	get_overhead_picture_size(&width, &height);
	EXPECT_EQ(width, 4 * 72);
	EXPECT_EQ(height, 4 * 72);
	EXPECT_EQ(window.prepares, 1);
	EXPECT_EQ(window.zoom_changes, 1);
}

// Starts at 0.28125, so two steps in reach the maximum of 1.125 and five steps out from there
// reach the minimum of 0.03515625. A step at a limit leaves the zoom as it is and does not tell
// the window.
TEST_F(OverheadViewFixture, ZoomingDoublesOrHalvesWithinTheLimits)
{
	struct step
	{
		void (*command)(void);
		float zoom;
		bool window_told;
	};
	const step steps[] = {
		{zoom_overhead_in, 0.5625f, true},
		{zoom_overhead_in, 1.125f, true},
		{zoom_overhead_in, 1.125f, false},
		{zoom_overhead_out, 0.5625f, true},
		{zoom_overhead_out, 0.28125f, true},
		{zoom_overhead_out, 0.140625f, true},
		{zoom_overhead_out, 0.0703125f, true},
		{zoom_overhead_out, 0.03515625f, true},
		{zoom_overhead_out, 0.03515625f, false},
	};
	int i = 0;
	for (const step &s : steps)
	{
		SCOPED_TRACE(i++);
		// The count is taken before each command because set-up and the earlier steps have already
		// added to it.
		int before = window.zoom_changes;
		s.command();
		EXPECT_FLOAT_EQ(get_overhead_zoom(), s.zoom);
		EXPECT_EQ(window.zoom_changes - before, s.window_told ? 1 : 0);
	}
}

TEST_F(OverheadViewFixture, ZoomCommandsAreEnabledUntilTheirLimit)
{
	open_document_count = 1;
	set_overhead_zoom(1.125f);
	// At the maximum, command 32829, which zooms in, is disabled while 32830, which zooms out,
	// still works.
	EXPECT_FALSE(menu_command_is_enabled(32829));
	EXPECT_TRUE(menu_command_is_enabled(32830));
	EXPECT_TRUE(handle_menu_command(32830));
	EXPECT_FLOAT_EQ(get_overhead_zoom(), 0.5625f);
	EXPECT_TRUE(menu_command_is_enabled(32829));
	set_overhead_zoom(0.03515625f);
	EXPECT_FALSE(menu_command_is_enabled(32830));
	// A disabled command is also refused when it is sent directly, and the zoom stays at the
	// minimum.
	EXPECT_FALSE(handle_menu_command(32830));
	EXPECT_FLOAT_EQ(get_overhead_zoom(), 0.03515625f);
}

// At zoom 1 a pixel covers 64 world units, with x measured back from the map's right edge at 128 x
// 512 = 65536. World x 512 x 40 = 20480 gives (65536 - 20480) / 64 = 704, and 704 x 0.28125 = 198.
// Fractions are dropped: y 448 at zoom 0.5 is 3.5 and becomes 3.
TEST_F(OverheadViewFixture, PixelsAndWorldPointsMapBothWaysMirroredInX)
{
	const int32_t right = get_mesh_width() * 512;
	struct mapping_case
	{
		float zoom;
		int32_t world_x, world_y;
		int32_t px, py;
	};
	const mapping_case cases[] = {
		// The leftmost column shows the map's highest x.
		{1.0f, right, 0, 0, 0},
		{1.0f, 0, 0, right / 64, 0},
		{1.0f, right - 64 * 10, 64 * 7, 10, 7},
		{0.5f, right - 64 * 10, 64 * 7, 5, 3},
		{0.28125f, 512 * 40, 512 * 40, 198, 90},
	};
	for (const mapping_case &c : cases)
	{
		SCOPED_TRACE(std::to_string(c.world_x) + ", " + std::to_string(c.world_y) + " at " + std::to_string(c.zoom));
		set_overhead_zoom(c.zoom);
		overhead_point p = overhead_point_from_world(c.world_x, c.world_y);
		EXPECT_EQ(p.x, c.px);
		EXPECT_EQ(p.y, c.py);
	}
	// Back from pixels at zoom 1: every 64-unit point comes back whole.
	set_overhead_zoom(1.0f);
	// Pixel 2047 lies beyond the 1024-pixel picture and maps to a negative world x, 65536 - 2047 x
	// 64 = -65472. The conversion therefore does not clamp; keeping to the map is left to its
	// callers.
	for (int32_t px : {0, 1, 100, 2047})
		for (int32_t py : {0, 5, 2047})
		{
			world_point2d world = world_point_from_overhead(px, py);
			EXPECT_EQ(world.x, right - px * 64) << px;
			EXPECT_EQ(world.y, py * 64) << py;
			overhead_point back = overhead_point_from_world(world.x, world.y);
			EXPECT_EQ(back.x, px);
			EXPECT_EQ(back.y, py);
		}
	// Cell columns count down from the left edge's; rows count up.
	EXPECT_EQ(overhead_cell_column(0), get_mesh_width());
	// A cell is 8 pixels wide at zoom 1 and the column is 128 - px / 8: pixel 8 gives 127 and
	// pixel 1023 gives 1. Pixels 0 to 7 give 128, one past the last cell, so code that indexes
	// cells must limit it.
	EXPECT_EQ(overhead_cell_column(8), get_mesh_width() - 1);
	EXPECT_EQ(overhead_cell_column(1023), 1);
	EXPECT_EQ(overhead_cell_row(15), 1);
	EXPECT_EQ(overhead_cell_row(16), 2);
}

TEST_F(OverheadViewFixture, AShiftDragWithSelectCellSelectsExactlyTheCellsRows)
{
	set_overhead_zoom(1.0f);
	const int32_t width = get_mesh_width();
	// Columns 10 to 12 (x from 951 down to 930) and rows 20 and 21.
	struct drag_case
	{
		const char *name;
		int16_t tool;
		// The modifiers of the move, not those of the press, decide whether the earlier selection
		// is kept; each case presses with shift held.
		uint32_t move_modifiers;
		bool earlier_kept;
		// False for a tool that does not select: the press is refused and the later move leaves
		// the selection alone.
		bool drags;
	};
	const drag_case cases[] = {
		{"select cell, shift held", _mesh_tool_select_cell, _modifier_shift_bit, true, true},
		{"select vertex, shift released on the move", _mesh_tool_select_vertex, 0, false, true},
		{"preview tool", _mesh_tool_preview, _modifier_shift_bit, true, false},
	};
	for (const drag_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		set_current_mesh_tool(c.tool);
		clear_mesh_selection();
		// Vertex (3, 5) is selected beforehand, indexed by rows as x + y * width, and lies outside
		// the dragged cells so that its survival can be told apart.
		select_mesh_vertex_index(uint32_t(3 + 5 * width));
		// Pixel 950 is column 128 - 118 = 10 and y 163 is row 20; the move to 930 and 174 reaches
		// column 12 and row 21. Both end cells are included, which makes six.
		EXPECT_EQ(overhead_mouse_down(950, 8 * 20 + 3, _modifier_shift_bit), c.drags);
		EXPECT_EQ(overhead_drag_is_active(), c.drags);
		overhead_mouse_move(930, 8 * 21 + 6, c.move_modifiers);
		std::set<std::pair<int32_t, int32_t>> expected;
		if (c.earlier_kept) expected.insert({3, 5});
		if (c.drags)
			for (int32_t y : {20, 21})
				for (int32_t x : {10, 11, 12}) expected.insert({x, y});
		EXPECT_EQ(selected_vertices(), expected);
		overhead_mouse_up();
		EXPECT_FALSE(overhead_drag_is_active());
	}
}

TEST_F(OverheadViewFixture, ADragPastTheEdgesStopsAtTheMapsLastCells)
{
	set_overhead_zoom(1.0f);
	set_current_mesh_tool(_mesh_tool_select_cell);
	clear_mesh_selection();
	ASSERT_TRUE(overhead_mouse_down(-40, -40, _modifier_shift_bit));
	overhead_mouse_move(6, 12, _modifier_shift_bit);
	// x -40 and 6 both lie left of column 127's pixels; y -40 is row 0.
	std::set<std::pair<int32_t, int32_t>> expected = {{127, 0}, {127, 1}};
	EXPECT_EQ(selected_vertices(), expected);
	// The far corner limits to column 0 and row 127, so with the start at column 127 and row 0 the
	// drag covers the whole mesh.
	overhead_mouse_move(100000, 100000, 0);
	EXPECT_EQ(selected_vertex_count(), get_mesh_width() * get_mesh_height());
}

// The expected position is not written out. The same move is made directly from the same starting
// state, and the two results are compared.
TEST_F(OverheadViewFixture, APlainClickMovesTheObserverToLookAtThePoint)
{
	set_overhead_zoom(1.0f);
	int32_t x, y;
	angle facing;
	get_observer_position(&x, &y, &facing);
	// A copy, because get_observer points at the live observer that the click is about to change.
	observer_data before = *get_observer();
	// False means that no drag began, although the click was acted on.
	EXPECT_FALSE(overhead_mouse_down(100, 300, 0));
	EXPECT_FALSE(overhead_drag_is_active());
	observer_data clicked = *get_observer();
	// The same move made directly, from where the observer was.
	*get_observer() = before;
	// Pixel (100, 300) converted by hand: x is 65536 - 6400 = 59136 and y is 19200. The facing is
	// the one held before the click, which must not turn the observer.
	observer_point target = {get_mesh_width() * 512 - 100 * 64, 300 * 64, facing};
	move_observer_to_point(&target);
	EXPECT_EQ(clicked.location.location.x, get_observer()->location.location.x);
	EXPECT_EQ(clicked.location.location.y, get_observer()->location.location.y);
	EXPECT_EQ(clicked.location.facing, facing);
	// Without this the test would also pass if neither move did anything.
	EXPECT_NE(clicked.location.location.x, before.location.location.x);
}

TEST_F(OverheadViewFixture, TheObserverIsACircleWithALineAlongItsFacing)
{
	struct facing_case
	{
		angle facing;
		// The line's end relative to the centre, 7 pixels long. A full turn is 65536, so 8192 is
		// 45 degrees and each part is 7 x 0.707 = 4.95, cut to 4.
		int32_t dx, dy;
	};
	// Mirrored in x: facing +x points left on the overhead.
	const facing_case cases[] = {{0, -7, 0}, {16384, 0, 7}, {0x8000, 7, 0}, {8192, -4, 4}};
	set_overhead_zoom(1.0f);
	for (const facing_case &c : cases)
	{
		SCOPED_TRACE(c.facing);
		observer_point point = {512 * 30, 512 * 50, c.facing};
		set_observer_position(&point, nullptr);
		int32_t x, y;
		angle facing;
		get_observer_position(&x, &y, &facing);
		auto [px, py] = at(x, y);
		std::vector<drawn> all = draw_now();
		drawn circle = {'c', px, py, 2, 0, DEFAULT_OVERHEAD_OBSERVER_COLOR, true};
		drawn line = {'l', px, py, px + c.dx, py + c.dy, DEFAULT_OVERHEAD_OBSERVER_COLOR, false};
		EXPECT_EQ(std::count(all.begin(), all.end(), circle), 1);
		EXPECT_EQ(std::count(all.begin(), all.end(), line), 1);
	}
	set_overhead_observer_color(0x123456);
	// Takes the last line drawn, so the observer's line has to come after any other line.
	EXPECT_EQ(of_kind(draw_now(), 'l').back().color, 0x123456u);
}

TEST_F(OverheadViewFixture, UnitMarkersAreSquaresGreenForTeam0AndRedForTheOthers)
{
	set_overhead_zoom(1.0f);
	scarwick_preferences *preferences = get_scarwick_preferences();
	// The warrior (team 0) at cell (40, 40), the archer (team 1) at cell
	// (80, 90), and the sample map's further unit markers of both entries.
	std::vector<drawn> warriors, archers;
	// Palette index 0 is the friendly entry here and index 1 the enemy one; the index chooses both
	// the list and the colour.
	auto add_square = [&](int16_t palette_index, int32_t x, int32_t y)
	{
		auto [square_x, square_y] = at(x, y);
		(palette_index == 0 ? warriors : archers)
			.push_back({'s', square_x, square_y, 0, 0,
				palette_index == 0 ? OVERHEAD_FRIENDLY_UNIT_COLOR : OVERHEAD_ENEMY_UNIT_COLOR, true});
	};
	add_square(0, 512 * 40, 512 * 40);
	add_square(1, 512 * 80, 512 * 90);
	for (const sample_unit_placement &unit : sample_unit_placements) add_square(unit.palette_index, unit.x, unit.y);
	std::vector<drawn> everyone = warriors;
	everyone.insert(everyone.end(), archers.begin(), archers.end());
	struct unit_case
	{
		const char *name;
		bool show_all;
		// One more than the palette index: 2 chooses the archers of index 1, and 1 the warriors of
		// index 0. NONE chooses nothing, so without the show-all flag no square is drawn.
		int16_t palette_selection;
		std::vector<drawn> squares;
	};
	const unit_case cases[] = {
		{"show all", true, int16_t(NONE), everyone},
		{"the archers' entry", false, 2, archers},
		{"the warriors' entry", false, 1, warriors},
		{"nothing chosen", false, int16_t(NONE), {}},
	};
	for (const unit_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		preferences->unit_tool_flags = c.show_all ? _tool_show_all_flag : 0;
		set_mesh_tool_palette_selection(_mesh_tool_place_unit, c.palette_selection);
		std::vector<drawn> squares = of_kind(draw_now(), 's');
		// Compared without order but with duplicates, so a marker drawn twice fails.
		EXPECT_EQ(std::multiset<drawn>(squares.begin(), squares.end()),
			std::multiset<drawn>(c.squares.begin(), c.squares.end()));
	}
}

TEST_F(OverheadViewFixture, EachPlacingToolShowsItsOwnMarkers)
{
	set_overhead_zoom(1.0f);
	get_scarwick_preferences()->scenery_tool_flags = _tool_show_all_flag;
	// With show-all cleared the model tool is expected to draw no circles, which sets it apart
	// from the scenery tool.
	get_scarwick_preferences()->model_tool_flags = 0;
	struct tool_case
	{
		int16_t tool;
		int16_t marker_type;
		int32_t radius;
		bool every_marker;
	};
	const tool_case cases[] = {
		{_mesh_tool_place_scenery, _marker_scenery, 1, true},
		{_mesh_tool_place_observer, _marker_observer, 2, true},
		{_mesh_tool_place_model, _marker_model, 2, false},
		{_mesh_tool_preview, int16_t(NONE), 0, false},
	};
	for (const tool_case &c : cases)
	{
		SCOPED_TRACE(c.tool);
		set_current_mesh_tool(c.tool);
		std::multiset<drawn> expected;
		if (c.marker_type != NONE && c.every_marker)
		{
			marker_iterator iterator;
			marker_iterator_new(&iterator, c.marker_type, int16_t(NONE), int16_t(NONE));
			while (marker_data *marker = marker_iterator_next(&iterator))
			{
				auto [px, py] = at(marker->location.x, marker->location.y);
				expected.insert({'c', px, py, c.radius, 0, DEFAULT_OVERHEAD_POINT_COLOR, true});
			}
			// Makes sure the map has markers of this type; otherwise two empty sets would match
			// and prove nothing.
			EXPECT_FALSE(expected.empty());
		}
		// Everything but the observer's own circle.
		std::multiset<drawn> circles;
		for (const drawn &one : of_kind(draw_now(), 'c'))
			if (one.color == DEFAULT_OVERHEAD_POINT_COLOR) circles.insert(one);
		EXPECT_EQ(circles, expected);
	}
}

TEST_F(OverheadViewFixture, SoundSourcesShowTheirRadiiAsRingsWhenAsked)
{
	set_overhead_zoom(0.5f);
	set_current_mesh_tool(_mesh_tool_place_sound_source);
	// Fixed radii stand in for the sound's own: 64 x 40 units are 40 pixels at zoom 1 and 20 at
	// the zoom of 0.5 used here, and 64 x 100 become 50.
	set_overhead_sound_radii_procedure(
		[](int16_t, int32_t *inner, int32_t *outer)
		{
			*inner = 64 * 40;
			*outer = 64 * 100;
			return true;
		});
	auto [px, py] = at(512 * 64, 512 * 64);
	const drawn source = {'c', px, py, 2, 0, DEFAULT_OVERHEAD_POINT_COLOR, true};
	const drawn inner = {'c', px, py, 20, 0, OVERHEAD_INNER_RADIUS_COLOR, false};
	const drawn outer = {'c', px, py, 50, 0, OVERHEAD_OUTER_RADIUS_COLOR, false};
	struct radii_case
	{
		// The ring flags add to a source that is shown. In the last case neither show-all nor a
		// palette choice shows the source, so the outer flag alone draws nothing.
		uint16_t flags;
		std::vector<drawn> circles;
	};
	const radii_case cases[] = {
		{_tool_show_all_flag, {source}},
		{_tool_show_all_flag | _tool_show_inner_radii_flag, {source, inner}},
		{_tool_show_all_flag | _tool_show_inner_radii_flag | _tool_show_outer_radii_flag, {source, inner, outer}},
		{_tool_show_outer_radii_flag, {}},
	};
	for (const radii_case &c : cases)
	{
		SCOPED_TRACE(c.flags);
		get_scarwick_preferences()->sound_source_tool_flags = c.flags;
		set_mesh_tool_palette_selection(_mesh_tool_place_sound_source, int16_t(NONE));
		std::multiset<drawn> circles;
		for (const drawn &one : of_kind(draw_now(), 'c'))
			if (one.color != DEFAULT_OVERHEAD_OBSERVER_COLOR) circles.insert(one);
		EXPECT_EQ(circles, std::multiset<drawn>(c.circles.begin(), c.circles.end()));
	}
}

// The sample map's sound source names the lake shore's ambient sound: its
// rings are that definition's near and far distances (6144 and 10240).
TEST_F(OverheadViewFixture, TheSampleMapsSoundSourceShowsItsAmbientSoundsDistances)
{
	set_overhead_zoom(0.5f);
	set_current_mesh_tool(_mesh_tool_place_sound_source);
	get_scarwick_preferences()->sound_source_tool_flags =
		_tool_show_all_flag | _tool_show_inner_radii_flag | _tool_show_outer_radii_flag;
	set_mesh_tool_palette_selection(_mesh_tool_place_sound_source, int16_t(NONE));
	auto [px, py] = at(512 * 64, 512 * 64);
	// No radii procedure is installed by this test. At zoom 0.5 the distance 6144 becomes 6144 /
	// 64 / 2 = 48 pixels, and 10240 becomes 80.
	const std::multiset<drawn> expected = {{'c', px, py, 2, 0, DEFAULT_OVERHEAD_POINT_COLOR, true},
		{'c', px, py, 48, 0, OVERHEAD_INNER_RADIUS_COLOR, false},
		{'c', px, py, 80, 0, OVERHEAD_OUTER_RADIUS_COLOR, false}};
	std::multiset<drawn> circles;
	for (const drawn &one : of_kind(draw_now(), 'c'))
		if (one.color != DEFAULT_OVERHEAD_OBSERVER_COLOR) circles.insert(one);
	EXPECT_EQ(circles, expected);
}

TEST_F(OverheadViewFixture, MapActionPointsAreKeptTo128AndJoinedInOrder)
{
	set_overhead_zoom(1.0f);
	set_current_mesh_tool(_mesh_tool_map_actions);
	for (int16_t i = 0; i < MAXIMUM_OVERHEAD_MAP_ACTION_POINTS; ++i)
		EXPECT_EQ(add_overhead_map_action_point(64 * i, 64 * 2 * i), i);
	// All 128 places are taken, with indices 0 to 127; one more point is turned away with NONE and
	// the count does not grow.
	EXPECT_EQ(add_overhead_map_action_point(0, 0), NONE);
	EXPECT_EQ(get_overhead_map_action_point_count(), MAXIMUM_OVERHEAD_MAP_ACTION_POINTS);
	empty_overhead_map_action_points();
	const int32_t right = get_mesh_width() * 512;
	// Placed to land on round pixels at zoom 1: (10, 5), (20, 10) and (30, 15).
	for (int32_t i = 0; i < 3; ++i) add_overhead_map_action_point(right - 64 * 10 * (i + 1), 64 * 5 * (i + 1));
	// Keeps lines in the point colour, which leaves out the observer's facing line.
	auto lines = [](void)
	{
		std::vector<drawn> found;
		for (const drawn &one : of_kind(draw_now(), 'l'))
			if (one.color == DEFAULT_OVERHEAD_POINT_COLOR) found.push_back(one);
		return found;
	};
	std::vector<drawn> circles;
	for (const drawn &one : of_kind(draw_now(), 'c'))
		if (one.color == DEFAULT_OVERHEAD_POINT_COLOR) circles.push_back(one);
	ASSERT_EQ(circles.size(), 3u);
	EXPECT_EQ(circles[1], (drawn{'c', 20, 10, 2, 0, DEFAULT_OVERHEAD_POINT_COLOR, true}));
	EXPECT_TRUE(lines().empty());
	set_overhead_map_action_points_joined(true);
	// Three points give two segments and the last is not joined back to the first. Comparing
	// vectors also checks the order and the direction of each segment.
	std::vector<drawn> joined = {{'l', 10, 5, 20, 10, DEFAULT_OVERHEAD_POINT_COLOR, false},
		{'l', 20, 10, 30, 15, DEFAULT_OVERHEAD_POINT_COLOR, false}};
	EXPECT_EQ(lines(), joined);
}

TEST_F(OverheadViewFixture, TheRubberBandIsDrawnOnlyWhileDragging)
{
	set_overhead_zoom(1.0f);
	set_current_mesh_tool(_mesh_tool_select_vertex);
	EXPECT_TRUE(of_kind(draw_now(), 'f').empty());
	ASSERT_TRUE(overhead_mouse_down(40, 50, _modifier_shift_bit));
	overhead_mouse_move(10, 90, _modifier_shift_bit);
	std::vector<drawn> frames = of_kind(draw_now(), 'f');
	ASSERT_EQ(frames.size(), 1u);
	// The frame keeps the pressed corner first and the current one second, unsorted, so its x runs
	// from 40 back to 10. A painter has to accept corners in either order.
	EXPECT_EQ(frames[0], (drawn{'f', 40, 50, 10, 90, OVERHEAD_RUBBER_BAND_COLOR, false}));
	EXPECT_GT(window.redraws, 0);
	overhead_mouse_up();
	EXPECT_TRUE(of_kind(draw_now(), 'f').empty());
}

TEST_F(OverheadViewFixture, NothingIsDrawnWithoutTheEditorsPreferences)
{
	EXPECT_FALSE(draw_now().empty());
	save_scarwick_preferences();
	EXPECT_TRUE(draw_now().empty());
	// Loaded again so that TearDown has preferences to save.
	ASSERT_TRUE(load_scarwick_preferences());
}

// The first argument is the row and the second the column from the left, and the tile is row * 4 +
// 3 - column. Entry 12 is row 3, column 0, which gives tile 15.
TEST_F(OverheadViewFixture, TilesAreDrawnRightToLeftThroughTheBrightestShadesUnderTheirLight)
{
	// Row 0 of the overhead shows tiles 3, 2, 1, 0 from the left; row 3 tiles 15 .. 12.
	const int32_t expected_tiles[][2] = {{0, 3}, {3, 0}, {12, 15}, {15, 12}};
	for (const auto &pair : expected_tiles)
		EXPECT_EQ(get_overhead_tile_index(pair[0] / 4, pair[0] % 4), pair[1]) << pair[0];

	std::vector<uint16_t> pixels(256 * 256);
	ASSERT_TRUE(build_overhead_tile(5, pixels.data()));
	const uint8_t *texels = get_mesh_texture_tile(5);
	// Each texel is darkened by the light the map's lighting left on it.
	const uint8_t *light = get_mesh_shadow_tile(5);
	ASSERT_NE(light, nullptr);
	const uint16_t *shades = static_cast<const uint16_t *>(
		get_collection_brightest_shading_table(get_mesh_header()->landscape_collection_index, 0));
	int32_t differing = 0;
	// Steps of 17 check 16 rows, from 0 to 255 with both edges included.
	for (int32_t y = 0; y < 256; y += 17)
		for (int32_t x = 0; x < 256; ++x)
		{
			// Texel and light are read at the same mirrored place, 255 - x, so pixel 0 shows texel
			// 255 under texel 255's light.
			EXPECT_EQ(pixels[size_t(y * 256 + x)],
				lit_overhead_color(shades[texels[y * 256 + 255 - x]], light[y * 256 + 255 - x]))
				<< x << ", " << y;
			differing += pixels[size_t(y * 256 + x)] != pixels[size_t(y * 256 + 255 - x)];
		}
	// The sample landscape is not symmetric, so the reversal is seen.
	EXPECT_GT(differing, 0);
}

TEST_F(OverheadViewFixture, ATileOfAnotherSizeIsReportedAndDrawnEmpty)
{
	// Tile 6 is drawn from bitmap 12 of the landscape collection, twice its tile index.
	bitmap_definition *bitmap = get_collection_bitmap(get_mesh_header()->landscape_collection_index, 2 * 6);
	int16_t width = bitmap->width;
	bitmap->width = 128;
	// Filled with a value other than 0, so the zeros found later must have been written by the
	// failed build.
	std::vector<uint16_t> pixels(256 * 256, 0x7FFF);
	clear_error();
	EXPECT_FALSE(build_overhead_tile(6, pixels.data()));
	// Put back before the checks: the bitmap belongs to the loaded collection, and the last build
	// of this test needs its real width.
	bitmap->width = width;
	EXPECT_EQ(get_pending_error(), _error_data_corrupted);
	EXPECT_NE(std::string(get_error_text()).find("tile #6"), std::string::npos);
	for (uint16_t pixel : pixels) ASSERT_EQ(pixel, 0);
	clear_error();
	EXPECT_TRUE(build_overhead_tile(6, pixels.data()));
}
