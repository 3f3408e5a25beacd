// The "Overhead View" window over the sample map on a fixed 1024 x 768
// desktop: its size from the zoom, its landscape picture, what a grab of it
// shows, and the pointer as a person would use it.
#include <cstring>
#include <functional>
#include <utility>

#include <QApplication>
#include <QImage>
#include <QMouseEvent>

#include "engine/camera/observer.h"
#include "engine/graphics/shapes.h"
#include "qt_test_support.h"
#include "scarwick/mesh_tools/mesh_editor.h"
#include "scarwick/pictures/overhead_view.h"
#include "scarwick/pictures/shadow_editor.h"
#include "scarwick/pictures/shadow_map_utils.h"
#include "scarwick/document/scarwick_preferences.h"
#include "WinScarwick/overhead_window.h"
#include "WinScarwick/screen_layer.h"
#include "scarwick/mesh_editor_fixture.h"

namespace
{
// Lets Qt widen the 5-bit channels, so expected colours are rounded the same way as any 555
// picture Qt converts. The result is opaque, as qRgb values are, so the two compare directly.
QRgb rgb_of_555(uint16_t pixel)
{
	QImage one(1, 1, QImage::Format_RGB555);
	*reinterpret_cast<uint16_t *>(one.bits()) = pixel;
	return one.convertToFormat(QImage::Format_RGB32).pixel(0, 0);
}

// `buttons` is what is held after the event: the left button for a press or a drag, none for a
// release. sendEvent delivers synchronously, so a test can check the result on the next line.
void send_mouse(
	QWidget *widget, QEvent::Type type, QPoint point, Qt::MouseButtons buttons, Qt::KeyboardModifiers modifiers)
{
	// A move is caused by no button; Qt reports the held ones only through `buttons`.
	Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
	QMouseEvent event(type, QPointF(point), widget->mapToGlobal(QPointF(point)), button, buttons, modifiers);
	QApplication::sendEvent(widget, &event);
}
} // namespace

class OverheadWindowFixture : public MeshEditorFixture
{
  protected:
	void SetUp() override
	{
		ensure_qt_application();
		MeshEditorFixture::SetUp();
		// Set before the window and the view exist, so sizes never depend on the display of the
		// machine running the tests.
		set_overhead_desktop_size_procedure([](int32_t *width, int32_t *height) { *width = 1024, *height = 768; });
		window = create_overhead_window(nullptr);
		ASSERT_TRUE(load_scarwick_preferences());
		initialize_overhead_view_for_map();
	}

	// Also runs when SetUp stops at its assertion, or when a failed test leaves a drag open; the
	// drag is ended while the window still exists. The default observer colour goes back before
	// the preferences are saved, so a test's colour does not outlive it.
	void TearDown() override
	{
		overhead_mouse_up();
		delete window;
		set_overhead_desktop_size_procedure(nullptr);
		set_overhead_observer_color(DEFAULT_OVERHEAD_OBSERVER_COLOR);
		save_scarwick_preferences();
		MeshEditorFixture::TearDown();
	}

	// Owned by the fixture and deleted in TearDown; null until SetUp creates it, which keeps that
	// delete harmless.
	COverheadFrameWnd *window = nullptr;
};

TEST_F(OverheadWindowFixture, TheWindowIsTheMapsTilesAtTheZoom)
{
	EXPECT_EQ(window->windowTitle(), "Overhead View");
	EXPECT_EQ(get_overhead_window(), window);
	EXPECT_EQ(get_shell_window(_shell_overhead_window), window);
	struct size_case
	{
		void (*command)(void);
		int width;
	};
	// The cases build on each other, so their order matters: the starting size 288, doubled to
	// 576, back to 288, then halved to 144. The null command checks the zoom the window opens
	// with.
	const size_case cases[] = {
		{nullptr, 288}, {zoom_overhead_in, 576}, {zoom_overhead_out, 288}, {zoom_overhead_out, 144}};
	for (const size_case &c : cases)
	{
		if (c.command) c.command();
		EXPECT_EQ(window->size(), QSize(c.width, c.width));
		EXPECT_EQ(window->landscape_picture().size(), QSize(c.width, c.width));
	}
}

TEST_F(OverheadWindowFixture, TheLandscapesLeftmostColumnIsTheMapsHighestX)
{
	// At zoom 1 a tile is drawn at its own size, pixel for pixel, each
	// texel under the light the map's lighting left on it.
	set_overhead_zoom(1.0f);
	const QImage &picture = window->landscape_picture();
	ASSERT_EQ(picture.width(), 1024);
	const uint16_t *shades = static_cast<const uint16_t *>(
		get_collection_brightest_shading_table(get_mesh_header()->landscape_collection_index, 0));
	// Eight texels a cell make 1024 across, so highest is 1023: picture column 0 reads texel
	// column 1023, and column 1023 reads texel 0. Rows are not mirrored. Columns 255 and 256 lie
	// on either side of a tile seam.
	const int32_t highest = get_mesh_width() * 8 - 1;
	for (int32_t y : {0, 77, 300, 1023})
		for (int32_t x : {0, 1, 255, 256, 700, 1023})
			EXPECT_EQ(picture.pixel(x, y),
				rgb_of_555(lit_overhead_color(
					shades[get_mesh_texture_pixel(highest - x, y)], get_mesh_shadow_pixel(highest - x, y))))
				<< x << ", " << y;
}

TEST_F(OverheadWindowFixture, AGrabShowsTheObserverCircleAtTheObserversPlace)
{
	set_overhead_zoom(1.0f);
	observer_point point = {512 * 30, 512 * 50, 0};
	set_observer_position(&point, nullptr);
	int32_t x, y;
	angle facing;
	// Read back rather than assumed, so the expected pixel comes from the position the observer
	// really holds.
	get_observer_position(&x, &y, &facing);
	overhead_point p = overhead_point_from_world(x, y);
	struct colour_case
	{
		uint32_t color;
		QRgb shown;
	};
	const colour_case cases[] = {{DEFAULT_OVERHEAD_OBSERVER_COLOR, qRgb(255, 255, 0)}, {0xFF00FF, qRgb(255, 0, 255)}};
	for (const colour_case &c : cases)
	{
		set_overhead_observer_color(c.color);
		QImage grab = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
		EXPECT_EQ(grab.pixel(p.x, p.y), c.shown);
		// The facing line runs 7 pixels left of the mirrored picture.
		EXPECT_EQ(grab.pixel(p.x - 5, p.y), c.shown);
		// Five pixels right and five pixels below stay clear, which shows that the line runs one
		// way only and that the circle is not filled.
		EXPECT_NE(grab.pixel(p.x + 5, p.y), c.shown);
		EXPECT_NE(grab.pixel(p.x, p.y + 5), c.shown);
	}
}

TEST_F(OverheadWindowFixture, AGrabShowsEachUnitAsATwoPixelSquareInItsTeamsColour)
{
	// The sample map's warrior (team 0) stands at cell (40, 40), its archer
	// (team 1) at cell (80, 90); the observer is kept well away from both.
	set_overhead_zoom(1.0f);
	observer_point away = {512 * 10, 512 * 10, 0};
	set_observer_position(&away, nullptr);
	// This points at the live preferences, so the flags and the palette selection are saved here
	// and put back at the end, before TearDown writes the preferences out.
	scarwick_preferences *preferences = get_scarwick_preferences();
	const uint16_t saved_flags = preferences->unit_tool_flags;
	const int16_t saved_selection = get_mesh_tool_palette_selection(_mesh_tool_place_unit);
	const QRgb green = qRgb(0, 255, 0), red = qRgb(255, 0, 0);
	struct unit_case
	{
		const char *name;
		bool show_all;
		int16_t palette_selection;
		bool warrior_shown, archer_shown;
	};
	const unit_case cases[] = {
		{"show all", true, int16_t(NONE), true, true},
		{"the warriors' entry", false, 1, true, false},
		{"the archers' entry", false, 2, false, true},
		{"nothing chosen", false, int16_t(NONE), false, false},
	};
	struct unit_place
	{
		int32_t x, y;
		QRgb color;
		// Names the field of unit_case that says whether this unit should show, so one loop can
		// check both units in each case.
		bool unit_case::*shown;
	};
	const unit_place places[] = {
		{512 * 40, 512 * 40, green, &unit_case::warrior_shown}, {512 * 80, 512 * 90, red, &unit_case::archer_shown}};
	for (const unit_case &c : cases)
	{
		SCOPED_TRACE(c.name);
		preferences->unit_tool_flags = c.show_all ? _tool_show_all_flag : 0;
		set_mesh_tool_palette_selection(_mesh_tool_place_unit, c.palette_selection);
		QImage grab = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
		for (const unit_place &place : places)
		{
			overhead_point p = overhead_point_from_world(place.x, place.y);
			// Comparing the colour match with the expected flag covers both outcomes: all four
			// pixels have the team's colour when the unit is shown, and none of them when it is
			// hidden.
			for (auto [dx, dy] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 1}})
				EXPECT_EQ(grab.pixel(p.x + dx, p.y + dy) == place.color, c.*place.shown)
					<< p.x + dx << ", " << p.y + dy;
			// Two pixels across, not more.
			EXPECT_NE(grab.pixel(p.x + 2, p.y), place.color);
			EXPECT_NE(grab.pixel(p.x, p.y + 2), place.color);
		}
	}
	preferences->unit_tool_flags = saved_flags;
	set_mesh_tool_palette_selection(_mesh_tool_place_unit, saved_selection);
}

TEST_F(OverheadWindowFixture, ShiftDraggingWithSelectCellSelectsThreeColumnsOfTwoRows)
{
	set_overhead_zoom(1.0f);
	set_current_mesh_tool(_mesh_tool_select_cell);
	clear_mesh_selection();
	// At 8 pixels a cell, x 950 and 930 fall in screen columns 118 and 116; mirrored across 128
	// cells these are 10 and 12. y 163 and 174 fall in rows 20 and 21.
	send_mouse(window, QEvent::MouseButtonPress, QPoint(950, 163), Qt::LeftButton, Qt::ShiftModifier);
	send_mouse(window, QEvent::MouseMove, QPoint(930, 174), Qt::LeftButton, Qt::ShiftModifier);
	// The rubber band shows while the button is held.
	QImage grab = window->grab().toImage().convertToFormat(QImage::Format_RGB32);
	// This pixel lies on the band's top edge: y is the press point's, and x is between the two
	// ends of the drag.
	EXPECT_EQ(grab.pixel(940, 163), qRgb(255, 255, 0));
	send_mouse(window, QEvent::MouseButtonRelease, QPoint(930, 174), Qt::NoButton, Qt::ShiftModifier);
	std::set<std::pair<int32_t, int32_t>> expected;
	for (int32_t row : {20, 21})
		for (int32_t column : {10, 11, 12}) expected.insert({column, row});
	EXPECT_EQ(selected_vertices(), expected);
	EXPECT_FALSE(overhead_drag_is_active());
}

TEST_F(OverheadWindowFixture, AClickWithoutShiftMovesTheObserver)
{
	set_overhead_zoom(1.0f);
	set_current_mesh_tool(_mesh_tool_select_cell);
	// A copy, because get_observer returns a pointer to data that the click changes.
	observer_data before = *get_observer();
	// The right button does nothing here.
	QMouseEvent right(QEvent::MouseButtonPress, QPointF(100, 300), window->mapToGlobal(QPointF(100, 300)),
		Qt::RightButton, Qt::RightButton, Qt::NoModifier);
	QApplication::sendEvent(window, &right);
	EXPECT_EQ(get_observer()->location.location.x, before.location.location.x);
	send_mouse(window, QEvent::MouseButtonPress, QPoint(100, 300), Qt::LeftButton, Qt::NoModifier);
	send_mouse(window, QEvent::MouseButtonRelease, QPoint(100, 300), Qt::NoButton, Qt::NoModifier);
	EXPECT_FALSE(overhead_drag_is_active());
	EXPECT_EQ(selected_vertex_count(), 0);
	EXPECT_NE(get_observer()->location.location.x, before.location.location.x);
	EXPECT_EQ(get_observer()->location.facing, before.location.facing);
}

TEST_F(OverheadWindowFixture, AChangeToTheMapsPicturesShowsAtTheNextRepaint)
{
	// At zoom 1 tile t of row 0 is drawn at x = (tiles across - 1 - t) x 256.
	set_overhead_zoom(1.0f);
	// The window must be visible for repaint() to paint, and handling the pending events first
	// gets the initial paint out of the way.
	window->show();
	process_pending_qt_events();
	const int32_t tile = 1, across = get_mesh_width() / OVERHEAD_TILE_CELLS;
	// With four tiles across, tile 1 starts at (4 - 1 - 1) x 256 = 512, so the point is (612,
	// 100).
	const QPoint inside((across - 1 - tile) * 256 + 100, 100);
	const uint16_t *shades = static_cast<const uint16_t *>(
		get_collection_brightest_shading_table(get_mesh_header()->landscape_collection_index, 0));
	// The same point within the tile: row 100, and column 155 because x is mirrored, giving texel
	// 25755.
	const int32_t texel = 100 * 256 + (255 - 100);
	const struct
	{
		const char *name;
		std::function<void(void)> change;
		uint8_t light;
	} changes[] = {
		{"the tile darkened, as a lighting does",
			[]
			{
				std::memset(get_mesh_shadow_tile(tile, true), 0, 256 * 256);
				// The shadow bytes are written directly, so the change is reported separately; for
				// tile 1 the index is 3.
				mark_landscape_bitmap_changed(2 * tile + 1);
			},
			0},
		{"No Shadows", [] { ASSERT_TRUE(clear_shadow_maps(-1, -1)); }, 255},
	};
	// The order matters: the first change leaves the tile at light 0, so the second must really
	// bring it back to 255.
	for (const auto &one : changes)
	{
		SCOPED_TRACE(one.name);
		one.change();
		// repaint() paints before it returns, unlike update(), so the picture can be read straight
		// away.
		window->repaint();
		uint16_t color = shades[get_mesh_texture_tile(tile)[texel]];
		EXPECT_EQ(window->landscape_picture().pixel(inside), rgb_of_555(lit_overhead_color(color, one.light)));
		EXPECT_FALSE(overhead_landscape_is_stale());
	}
}

// Each 5-bit channel is scaled by light / 255 and rounded to nearest. At light 64, red 31 gives
// 7.78, so 8, and green 16 gives 4.02, so 4.
TEST(OverheadLight, AColourIsDarkenedInProportionToItsLight)
{
	const struct
	{
		uint16_t color;
		uint8_t light;
		uint16_t lit;
	} cases[] = {
		{0x7FFF, 255, 0x7FFF},
		{0x7FFF, 0, 0x0000},
		// 31 x 128 / 255 rounds to 16 in every channel.
		{0x7FFF, 128, uint16_t((16 << 10) | (16 << 5) | 16)},
		// Channels stay apart: red full, green half, blue none.
		{uint16_t((31 << 10) | (16 << 5)), 255, uint16_t((31 << 10) | (16 << 5))},
		{uint16_t((31 << 10) | (16 << 5)), 64, uint16_t((8 << 10) | (4 << 5))},
	};
	for (const auto &one : cases)
		EXPECT_EQ(lit_overhead_color(one.color, one.light), one.lit)
			<< std::hex << one.color << " at " << std::dec << int(one.light);
}
