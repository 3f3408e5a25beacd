// The Terrain Types window on the offscreen platform: its size, swatches and
// inverted current row, clicks on selectable and unused rows, and its showing
// with the Terrain Painting tool.
#include <QFontDatabase>
#include <QFontMetrics>
#include <QImage>
#include <QMouseEvent>

#include "qt_test_support.h"
#include "scarwick/mesh_editor_fixture.h"
#include "engine/graphics/editor_services.h"
#include "scarwick/mesh_tools/terrain_utils.h"
#include "scarwick/mesh_tools/terrain_window.h"
#include "WinScarwick/screen_layer.h"
#include "WinScarwick/terrain_types_window.h"

namespace
{
// Only y varies, as the row is what a click chooses. sendEvent delivers the press before it
// returns, so the caller can check the result on its next line.
void click_at(QWidget *window, int y)
{
	QPointF point(40, y);
	QMouseEvent press(
		QEvent::MouseButtonPress, point, window->mapToGlobal(point), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
	QApplication::sendEvent(window, &press);
}

// RGB32 pixels read back with alpha 0xFF, which lets them be compared directly with qRgb values.
QImage shown(QWidget *window)
{
	return window->grab().toImage().convertToFormat(QImage::Format_RGB32);
}
}

TEST(TerrainTypesWindow, ItsClientAreaIsTheSwatchBitmapOfSixteenRows)
{
	ensure_qt_application();
	// The current type is shared state outside the window, so it is set before the window is made
	// and drawn.
	set_current_terrain_type(DEFAULT_TERRAIN_TYPE);
	CTerrainWnd window(nullptr);
	EXPECT_EQ(window.windowTitle(), "Terrain Types");
	QFontMetrics metrics(QFontDatabase::systemFont(QFontDatabase::GeneralFont));
	int widest = 0;
	// The width follows from the longest name in the system font, measured with the two leading
	// spaces, plus the left edge of the text.
	for (int16_t type = 0; type < NUMBER_OF_TERRAIN_TYPES; ++type)
		widest = std::max(widest, metrics.horizontalAdvance(QString("  ") + get_terrain_type_name(type)));
	EXPECT_EQ(window.width(), widest + TERRAIN_WINDOW_TEXT_LEFT);
	EXPECT_EQ(window.height(), TERRAIN_WINDOW_ROW_HEIGHT * 16);
	EXPECT_EQ(window.size(), window.swatches().size());

	QImage image = shown(&window);
	QImage bitmap = window.swatches().toImage().convertToFormat(QImage::Format_RGB32);
	for (int16_t type = 0; type < NUMBER_OF_TERRAIN_TYPES; ++type)
	{
		terrain_swatch_color swatch = get_terrain_type_swatch_color(type);
		// Rows are 12 pixels high and this samples the middle: type 9 covers y 108 to 119 and is
		// read at 114.
		EXPECT_EQ(image.pixel(10, type * 12 + 6), qRgb(swatch.red, swatch.green, swatch.blue)) << type;
		// The names' area: the current type's row inverted, the others as drawn.
		int y = type * 12 + 1;
		QRgb drawn = bitmap.pixel(TERRAIN_WINDOW_TEXT_LEFT + 1, y);
		// The complement flips the alpha byte too, so it is set again: white 0xFFFFFFFF becomes
		// 0x00000000, then opaque black 0xFF000000.
		QRgb expected = type == DEFAULT_TERRAIN_TYPE ? (~drawn | 0xFF000000u) : drawn;
		EXPECT_EQ(image.pixel(TERRAIN_WINDOW_TEXT_LEFT + 1, y), expected) << type;
	}
	// Some name is drawn in black on the white rows.
	bool ink = false;
	// Looks through row 0 of the bitmap, not of the window, so the inverted current row cannot
	// pass for ink. It stops at the first pixel that is not white.
	for (int x = TERRAIN_WINDOW_TEXT_LEFT; x < bitmap.width() && !ink; ++x)
		for (int y = 0; y < 12 && !ink; ++y) ink = bitmap.pixel(x, y) != qRgb(255, 255, 255);
	EXPECT_TRUE(ink);
}

TEST(TerrainTypesWindow, AClickOnARowChoosesItsTypeUnlessItIsUnused)
{
	ensure_qt_application();
	set_current_terrain_type(DEFAULT_TERRAIN_TYPE);
	CTerrainWnd window(nullptr);
	window.show();
	// y is 112, and 112 / 12 gives row 9.
	click_at(&window, 9 * 12 + 4);
	EXPECT_EQ(get_current_terrain_type(), 9);
	QImage after = shown(&window);
	QImage bitmap = window.swatches().toImage().convertToFormat(QImage::Format_RGB32);
	// The bitmap keeps its plain colours after the choice; only the window's picture of row 9 is
	// inverted.
	EXPECT_EQ(after.pixel(TERRAIN_WINDOW_TEXT_LEFT + 1, 9 * 12 + 1),
		~bitmap.pixel(TERRAIN_WINDOW_TEXT_LEFT + 1, 9 * 12 + 1) | 0xFF000000u);
	EXPECT_EQ(
		after.pixel(TERRAIN_WINDOW_TEXT_LEFT + 1, 6 * 12 + 1), bitmap.pixel(TERRAIN_WINDOW_TEXT_LEFT + 1, 6 * 12 + 1));
	// Rows 12 and 13 are unused, so presses at y 148 and 160 must leave type 9 chosen.
	click_at(&window, 12 * 12 + 4);
	click_at(&window, 13 * 12 + 4);
	EXPECT_EQ(get_current_terrain_type(), 9);
	set_current_terrain_type(DEFAULT_TERRAIN_TYPE);
}

class TerrainWindowToolFixture : public MeshEditorFixture
{
  protected:
	void SetUp() override
	{
		// Qt needs its application object before any widget is made.
		ensure_qt_application();
		MeshEditorFixture::SetUp();
	}
};

TEST_F(TerrainWindowToolFixture, TheWindowIsShownOnlyWithTheTerrainPaintingTool)
{
	CTerrainWnd window(nullptr);
	register_shell_window(_shell_terrain_window, &window);
	struct tool_case
	{
		int16_t tool;
		bool shown;
	};
	// Painting comes twice, so the window must also return after being hidden, not just appear the
	// first time.
	const tool_case cases[] = {{_mesh_tool_terrain_painting, true}, {_mesh_tool_height_painter, false},
		{_mesh_tool_terrain_painting, true}, {_mesh_tool_preview, false}};
	for (const tool_case &one : cases)
	{
		set_current_mesh_tool(one.tool);
		EXPECT_EQ(window.isVisible(), one.shown) << one.tool;
		EXPECT_EQ(terrain_window_is_wanted(), one.shown) << one.tool;
	}
	// The window is a local, so its registration is cleared before it is destroyed and no pointer
	// to it stays behind.
	register_shell_window(_shell_terrain_window, nullptr);
}
